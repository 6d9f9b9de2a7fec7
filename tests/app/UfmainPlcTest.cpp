#include <gtest/gtest.h>

#include "common/FakeDialogs.h"
#include "common/TestUtil.h"
#include "maps/Mapslist.h"
#include "maps/PlacedCheck.h"
#include "maps/Ufrmap.h"
#include "maps/Ufselmap.h"
#include "maps/Umapbutton.h"
#include "maps/Umapcaption.h"
#include "maps/Unstack.h"
#include "params/Tparam.h"
#include "params/Tparamlist.h"
#include "plc/Plc.h"
#include "plc/Ufplc.h"
#include "shell/Codepage.h"
#include "shell/Dirs.h"
#include "shell/Settings.h"
#include "app/Ufmain.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

using kortest::TFakeDialogs;
using kortest::WriteAll;

// What the test wants of the next controller dialog, and what it saw there.
struct TPlcAnswer
{
    TPlcAnswer(QString name_, QString folder_) : name(std::move(name_)), folder(std::move(folder_)) {}

    QString name;
    QString folder;
    bool ok = true;
    // Seen when the dialog came up.
    bool shown = false;
    QString presetIp;
    int presetType = -1;
};

// Answers the next modal controller dialog on the event loop it runs.
void AnswerPlcDialog(TPlcAnswer &answer)
{
    QTimer::singleShot(0, [&answer] {
        if (!FormPlc) {
            ADD_FAILURE() << "no controller dialog open";
            return;
        }
        answer.shown = true;
        answer.presetIp = FormPlc->EditIp->text();
        answer.presetType = FormPlc->RadioGroupType->ItemIndex();
        FormPlc->EditName->setText(answer.name);
        FormPlc->EditDir->setText(answer.folder);
        bool ok = answer.ok;
        if (ok && !FormPlc->ButtonOk->isEnabled()) {
            ADD_FAILURE() << "OK is disabled";
            ok = false;
        }
        (ok ? FormPlc->ButtonOk : FormPlc->ButtonCancel)->click();
    });
}

using kortest::WhenModal;

// A key press (and its release) delivered to widget the way the application
// delivers keys: through the application's filters, on to the parents while
// a control ignores it.
void PressKey(QWidget *widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(widget, &release);
}

bool StackIsEmpty()
{
    for (int i = 0; i < TUndoStack::kStepCount; ++i)
        if (UndoStack.Step(i).Kind != ukNone || !UndoStack.Step(i).Entries.empty())
            return false;
    return true;
}

// The main window on a temporary data root. A project "Two" with the maps
// "Цех 1" and "Цех 2" is opened when the test writes it before Start(),
// otherwise an automatic project with one map.
class MainWindowPlc : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_docs.isValid());
        SetDocumentsDirSource([this] { return m_docs.path(); });
        SetDataRootDir(QString());
        SetCurrentProjectName(QString());
        TMapsList::SetModified(false);
        ResetUndoStack();
    }
    void TearDown() override
    {
        m_form.reset();
        ResetUndoStack();
        MapsList.Clear();
        CloseParamsIni();
        CloseSettingsIni();
        SetDocumentsDirSource({});
        SetDataRootDir(QString());
        SetCurrentProjectName(QString());
    }

    static void ResetUndoStack()
    {
        UndoStack.ClearFrom(0);
        while (UndoStack.CanUndo())
            UndoStack.Undo();
    }

    QString Root() const { return m_docs.path() + QStringLiteral("/KorPlcStudio/"); }

    void Start()
    {
        m_form = std::make_unique<TFormKorPlcMain>();
        ASSERT_EQ(FormKorPlcMain, m_form.get());
    }

    void WriteTwoMapProject()
    {
        const QString dir = Root() + QStringLiteral("Projects/Two/");
        ASSERT_TRUE(QDir().mkpath(dir + "m1"));
        ASSERT_TRUE(QDir().mkpath(dir + "m2"));
        ASSERT_TRUE(WriteAll(Root() + "KorPlcStudio.ini", "[Setup]\r\nProjectName=Two\r\n"));
        ASSERT_TRUE(WriteAll(dir + "project.ini", "[PROJECT]\r\nVersion=1.0\r\n[MAPS]\r\n0=m1\r\n1=m2\r\n"));
        ASSERT_TRUE(WriteAll(dir + "m1/map.ini", "[MAP]\r\nName=" + StringToAnsi(QStringLiteral("Цех 1")) + "\r\n"));
        ASSERT_TRUE(WriteAll(dir + "m2/map.ini", "[MAP]\r\nName=" + StringToAnsi(QStringLiteral("Цех 2")) + "\r\n"));
    }

    // A controller added through the main window's service, confirmed in
    // its dialog.
    TPlc *AddFbd(const QString &ip, const QString &folder)
    {
        TPlcAnswer answer{folder, folder};
        AnswerPlcDialog(answer);
        TPlc *plc = m_form->AddFbdPlcToCurrentMap(ip);
        EXPECT_TRUE(answer.shown);
        return plc;
    }

    TPlcList *CurrentPlcs() const
    {
        TMapItem *map = m_form->GetCurrentMap();
        return map ? map->Plcs() : nullptr;
    }

    // A control deep inside the active map page: key presses that it
    // ignores travel up through the page to the window.
    QWidget *DeepControl() const
    {
        TMapItem *map = m_form->GetCurrentMap();
        return map && map->Frame() ? map->Frame()->ScrollBox1->viewport() : m_form.get();
    }

    void DeleteMap(int index)
    {
        WhenModal([index](QWidget *modal) {
            auto *dialog = qobject_cast<TFormSelMap *>(modal);
            ASSERT_NE(dialog, nullptr);
            dialog->ListBox1->setCurrentRow(index);
            dialog->done(mrOk);
        });
        m_form->mDeleteMapClick();
    }

    QTemporaryDir m_docs;
    TFakeDialogs m_dialogs;
    std::unique_ptr<TFormKorPlcMain> m_form;
};

TEST_F(MainWindowPlc, AddedControllerLandsOnTheCurrentMapWithItsKindAndAddress)
{
    Start();
    ASSERT_FALSE(TMapsList::GetModified());

    const struct {
        const char *name;
        int kind;
        QString ip;
    } kCases[] = {
        {"FBD", ptFbd, QStringLiteral("127.0.0.41")},
        {"KOR", ptKor, QStringLiteral("127.0.0.42")},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        TPlcAnswer answer{QStringLiteral("Котёл ") + c.ip, QStringLiteral("k") + c.ip.section('.', 3)};
        AnswerPlcDialog(answer);
        TPlc *plc = c.kind == ptKor ? m_form->AddKorPlcToCurrentMap(c.ip) : m_form->AddFbdPlcToCurrentMap(c.ip);
        ASSERT_TRUE(answer.shown);
        EXPECT_EQ(answer.presetIp, c.ip);
        EXPECT_EQ(answer.presetType, c.kind);
        ASSERT_NE(plc, nullptr);
        EXPECT_EQ(CurrentPlcs()->FindByIp(c.ip), plc);
        EXPECT_EQ(plc->Type(), c.kind);
        EXPECT_EQ(plc->Name(), answer.name);
        EXPECT_TRUE(TMapsList::GetModified());
    }
    EXPECT_EQ(CurrentPlcs()->Count(), 2);
    EXPECT_EQ(MapsList.CountFbdPlcs(), 1);
    EXPECT_EQ(MapsList.CountKorPlcs(), 1);
    // Each creation is its own undo step.
    EXPECT_EQ(UndoStack.Current(), 2);
}

// The device search's "Добавить PLC FBD" and the KOR-500 search's "Добавить
// PLC" add through the main window: two in a row, on a map whose corner
// already holds a box, are both seen, on nothing else.
TEST_F(MainWindowPlc, ControllersAddedFromTheSearchesAreSeenApart)
{
    Start();
    m_form->resize(1000, 700);
    m_form->show();
    TFrameMap *frame = m_form->GetCurrentMap()->Frame();
    frame->NewParam();

    TPlcAnswer fbd{QStringLiteral("A"), QStringLiteral("a")};
    AnswerPlcDialog(fbd);
    TPlc *first = m_form->AddFbdPlcToCurrentMap(QStringLiteral("127.0.0.41"));
    TPlcAnswer cscript{QStringLiteral("B"), QStringLiteral("b")};
    AnswerPlcDialog(cscript);
    TPlc *second = m_form->AddPlcToCurrentMap(QStringLiteral("127.0.0.42"), ptCScript);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(kortest::SeenAndApart(
        *frame, {dynamic_cast<QWidget *>(first->Icon()), dynamic_cast<QWidget *>(second->Icon())}));
}

TEST_F(MainWindowPlc, CancelledDialogAddsNothing)
{
    Start();
    TPlcAnswer answer{QStringLiteral("X"), QStringLiteral("x")};
    answer.ok = false;
    AnswerPlcDialog(answer);
    EXPECT_EQ(m_form->AddKorPlcToCurrentMap(QStringLiteral("127.0.0.43")), nullptr);
    EXPECT_TRUE(answer.shown);
    EXPECT_EQ(CurrentPlcs()->Count(), 0);
    EXPECT_FALSE(TMapsList::GetModified());
    EXPECT_FALSE(UndoStack.CanUndo());
}

TEST_F(MainWindowPlc, CtrlZUndoesTheCreationAndCtrlShiftZRedoesIt)
{
    Start();
    const QString ip = QStringLiteral("127.0.0.44");
    TPlc *plc = AddFbd(ip, QStringLiteral("a"));
    ASSERT_NE(plc, nullptr);
    const std::uint64_t id = plc->State()->Id();

    PressKey(m_form.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(CurrentPlcs()->FindByIp(ip), nullptr);
    EXPECT_EQ(MapsList.FindPlcById(id), nullptr);
    EXPECT_FALSE(UndoStack.CanUndo());

    // Nothing more to undo: a second Ctrl+Z changes nothing.
    PressKey(m_form.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(CurrentPlcs()->Count(), 0);

    PressKey(m_form.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_NE(CurrentPlcs()->FindByIp(ip), nullptr);
    EXPECT_EQ(CurrentPlcs()->FindByIp(ip)->State()->Id(), id);
    EXPECT_TRUE(UndoStack.CanUndo());
    EXPECT_TRUE(TMapsList::GetModified());

    // Nothing left to redo.
    PressKey(m_form.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(CurrentPlcs()->Count(), 1);
    EXPECT_EQ(UndoStack.Current(), 1);
}

TEST_F(MainWindowPlc, OnePressUndoesOneStepWhereverItIsDelivered)
{
    Start();
    ASSERT_NE(AddFbd(QStringLiteral("127.0.0.45"), QStringLiteral("a")), nullptr);
    ASSERT_NE(AddFbd(QStringLiteral("127.0.0.46"), QStringLiteral("b")), nullptr);
    ASSERT_EQ(CurrentPlcs()->Count(), 2);

    // The page's controls ignore Ctrl+Z, so the press travels up to the
    // window; it is still one press.
    PressKey(DeepControl(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(CurrentPlcs()->Count(), 1);
    EXPECT_NE(CurrentPlcs()->FindByIp(QStringLiteral("127.0.0.45")), nullptr);

    // The same key under the Russian layout.
    PressKey(DeepControl(), 0x042F, Qt::ControlModifier);
    EXPECT_EQ(CurrentPlcs()->Count(), 0);

    // Z alone, and presses in another window, undo nothing.
    PressKey(m_form.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(CurrentPlcs()->Count(), 1);
    PressKey(m_form.get(), Qt::Key_Z);
    QLineEdit elsewhere;
    PressKey(&elsewhere, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(CurrentPlcs()->Count(), 1);
}

TEST_F(MainWindowPlc, DeletingAMapEmptiesTheUndoStack)
{
    WriteTwoMapProject();
    Start();
    ASSERT_EQ(MapsList.Count(), 2);
    ASSERT_EQ(m_form->GetCurrentMap(), MapsList.Get(1));
    TPlc *plc = AddFbd(QStringLiteral("127.0.0.47"), QStringLiteral("a"));
    ASSERT_NE(plc, nullptr);
    ASSERT_FALSE(StackIsEmpty());

    // The first map goes; the controller's map moves to index 0.
    DeleteMap(0);
    ASSERT_EQ(MapsList.Count(), 1);
    EXPECT_TRUE(StackIsEmpty());

    // No key reaches the controller through the dropped history.
    PressKey(m_form.get(), Qt::Key_Z, Qt::ControlModifier);
    PressKey(m_form.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(MapsList.Get(0)->Plcs()->FindByIp(QStringLiteral("127.0.0.47")), plc);
}

TEST_F(MainWindowPlc, DeleteKeyDeletesTheSelectionElseTheFramedBoxInOneStep)
{
    Start();
    TFrameMap *frame = m_form->GetCurrentMap()->Frame();
    ASSERT_NE(frame, nullptr);
    TParameterList *params = frame->Params();
    TParameter *first = frame->NewParam();
    TParameter *second = frame->NewParam();
    TParameter *third = frame->NewParam();
    ASSERT_EQ(params->Count(), 3);
    TMapsList::SetModified(false);

    // Nothing selected, nothing framed: the key deletes nothing.
    PressKey(DeepControl(), Qt::Key_Delete);
    EXPECT_EQ(params->Count(), 3);
    EXPECT_FALSE(TMapsList::GetModified());

    // Two selected boxes go in one step; one undo brings both back.
    first->SetSelected(true);
    third->SetSelected(true);
    const int before = UndoStack.Current();
    PressKey(DeepControl(), Qt::Key_Delete);
    EXPECT_EQ(params->Count(), 1);
    EXPECT_EQ(params->Get(0), second);
    EXPECT_EQ(UndoStack.Current(), before + 1);
    EXPECT_TRUE(TMapsList::GetModified());
    PressKey(m_form.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(params->Count(), 3);

    // No selection: the box the selection frame marks.
    for (int i = 0; i < params->Count(); ++i)
        params->Get(i)->SetSelected(false);
    frame->FrameElement(second, ssParam);
    frame->CurrentParam = second;
    PressKey(DeepControl(), Qt::Key_Delete);
    EXPECT_EQ(params->Count(), 2);
    EXPECT_EQ(params->IndexOf(second), -1);
    EXPECT_EQ(frame->CurrentParam, nullptr);
}

TEST_F(MainWindowPlc, DeleteKeyTakesSelectedButtonsAndCaptionsElseTheFramedOne)
{
    Start();
    TFrameMap *frame = m_form->GetCurrentMap()->Frame();
    ASSERT_NE(frame, nullptr);
    frame->MousePoint = QPoint(10, 10);
    frame->pmCreateButton->trigger();
    frame->MousePoint = QPoint(10, 100);
    frame->pmCreateText->trigger();
    frame->MousePoint = QPoint(200, 10);
    frame->pmCreateButton->trigger();
    TMapButton *button = frame->Buttons()->Get(0);
    TMapCaption *caption = frame->Captions()->Get(0);
    TMapButton *framed = frame->Buttons()->Get(1);

    // A selection of a button and a caption goes in one step.
    button->SetSelected(true);
    caption->SetSelected(true);
    const int before = UndoStack.Current();
    PressKey(DeepControl(), Qt::Key_Delete);
    EXPECT_EQ(frame->Buttons()->Count(), 1);
    EXPECT_EQ(frame->Captions()->Count(), 0);
    EXPECT_EQ(UndoStack.Current(), before + 1);
    PressKey(m_form.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(frame->Buttons()->Count(), 2);
    EXPECT_EQ(frame->Captions()->Count(), 1);

    // Nothing selected: the button the frame marks.
    frame->FrameElement(framed->SpeedButton(), ssButton);
    frame->CurrentButton = framed;
    PressKey(DeepControl(), Qt::Key_Delete);
    EXPECT_EQ(frame->Buttons()->IndexOf(framed), -1);
    EXPECT_EQ(frame->CurrentButton, nullptr);
    EXPECT_EQ(frame->Captions()->Count(), 1);
}

TEST_F(MainWindowPlc, WithoutAMapPageNothingIsAddedAndKeysDoNothing)
{
    Start();
    DeleteMap(0);
    ASSERT_EQ(MapsList.Count(), 0);
    ASSERT_EQ(m_form->GetCurrentMap(), nullptr);

    // No dialog comes up; one that did would be cancelled here.
    bool dialogShown = false;
    WhenModal([&dialogShown](QWidget *modal) {
        dialogShown = true;
        modal->close();
    });
    EXPECT_EQ(m_form->AddFbdPlcToCurrentMap(QStringLiteral("127.0.0.48")), nullptr);
    EXPECT_EQ(m_form->AddPlcToCurrentMap(QStringLiteral("127.0.0.48"), ptCScript), nullptr);
    PressKey(m_form.get(), Qt::Key_Delete);
    PressKey(m_form.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    PressKey(m_form.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_FALSE(dialogShown);
    EXPECT_EQ(FormPlc, nullptr);
}

TEST_F(MainWindowPlc, ClosingTheProjectOrTheWindowEmptiesTheUndoStack)
{
    WriteTwoMapProject();
    Start();
    // An undone creation: the stack holds the controller off its map, its
    // icon still on the page.
    ASSERT_NE(AddFbd(QStringLiteral("127.0.0.49"), QStringLiteral("a")), nullptr);
    PressKey(m_form.get(), Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(CurrentPlcs()->Count(), 0);
    ASSERT_FALSE(StackIsEmpty());

    // Another project: the history of the old one is gone, and the redo
    // key cannot bring its controller into the new one.
    ASSERT_TRUE(m_form->OpenProject(QStringLiteral("Two")));
    EXPECT_TRUE(StackIsEmpty());
    PressKey(m_form.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(MapsList.CountFbdPlcs(), 0);

    // The same when the window closes: the held controller is destroyed
    // while its page still exists.
    ASSERT_NE(AddFbd(QStringLiteral("127.0.0.50"), QStringLiteral("b")), nullptr);
    PressKey(m_form.get(), Qt::Key_Z, Qt::ControlModifier);
    ASSERT_FALSE(StackIsEmpty());
    m_form->FormClose();
    EXPECT_TRUE(StackIsEmpty());
    EXPECT_TRUE(MainFormClosing);

    // Keys after the close reach nothing.
    PressKey(m_form.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(MapsList.Count(), 0);
}

} // namespace

/*
 * Exercises controller icons on a map page through the map frame: creating controllers through the
 * dialog, dragging icons, the controller popup menu, deleting with undo and redo, and moving a
 * controller to another map. Each test builds a map with the fixture. It places controllers
 * directly with PutPlc or through a dialog answered by AnswerPlcDialog. It then drives the frame's
 * menu handlers and mouse events and checks the controller list, the icon widgets, the shared undo
 * stack and the modified flag. Tests that need network traffic start TSimPair, whose thread setup
 * hook points every map thread at two simulated controllers on one port. The undo stack, the
 * development-environment opener and the thread setup hook are shared by all tests, so SetUp and
 * TearDown reset them.
 */
#include <gtest/gtest.h>

#include "common/MouseInput.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <vector>

#include "common/FakeDialogs.h"
#include "maps/MapsFixture.h"
#include "maps/Ufrmap.h"
#include "maps/Ufselmap.h"
#include "maps/Unstack.h"
#include "params/Tparam.h"
#include "params/Tparamlist.h"
#include "plc/Plc.h"
#include "plc/Ufplc.h"
#include "plc/Ufplcicon.h"
#include "plc/Umapthread.h"
#include "plc/Workerresults.h"
#include "shell/SettingsUi.h"
#include "sim/SimController.h"

using kortest::TFakeDialogs;
using kortest::WaitUntil;

namespace {

using kortest::SendMouse;

// Returns the controller's icon as a widget, or null for a null controller or an icon that is no
// QWidget. The cast lets tests call widget methods such as pos, isHidden and mapFrom on it.
QWidget *IconOf(const TPlc *plc)
{
    return plc ? dynamic_cast<QWidget *>(plc->Icon()) : nullptr;
}

// A press on the icon at grab, the pointer moved through the canvas points
// (the icon has the mouse, as a widget does while its button is held), then
// the release at the last point.
void DragIcon(TFrameMap *frame, QWidget *icon, QPoint grab, const std::vector<QPoint> &canvasPoints,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // The press goes to the icon in its own coordinates.
    SendMouse(icon, QEvent::MouseButtonPress, grab, Qt::LeftButton, Qt::LeftButton, modifiers);
    QPoint last = grab;
    for (const QPoint &point : canvasPoints) {
        // Each canvas point is mapped into icon coordinates just before it is sent. If the icon
        // has already moved under an earlier move, later points are mapped from its new place, as
        // a real pointer would be.
        last = icon->mapFrom(frame->Canvas, point);
        SendMouse(icon, QEvent::MouseMove, last, Qt::NoButton, Qt::LeftButton, modifiers);
    }
    // The release reuses the last mapped point, or the grab point when no canvas points were
    // given.
    SendMouse(icon, QEvent::MouseButtonRelease, last, Qt::LeftButton, Qt::NoButton, modifiers);
}

// Answers the next modal controller dialog on the event loop it runs.
void AnswerPlcDialog(std::function<void(TFormPlc &)> fill, bool ok = true)
{
    // Queued with a zero timer because the dialog is modal: the caller next runs the code that
    // opens it, and the lambda fires inside the dialog's own event loop. ok is captured mutable so
    // the lambda can switch to Cancel.
    QTimer::singleShot(0, [fill = std::move(fill), ok]() mutable {
        // FormPlc is read only when the timer fires, after the dialog is open; with no dialog by
        // then the test fails and nothing is clicked.
        if (!FormPlc) {
            ADD_FAILURE() << "no controller dialog open";
            return;
        }
        fill(*FormPlc);
        // A disabled OK is a failure, but Cancel is clicked instead so the modal loop still ends
        // and the test does not hang.
        if (ok && !FormPlc->ButtonOk->isEnabled()) {
            ADD_FAILURE() << "OK is disabled";
            ok = false;
        }
        (ok ? FormPlc->ButtonOk : FormPlc->ButtonCancel)->click();
    });
}

class FrameMapPlc_ : public kortest::TMapsFixture
{
protected:
    void SetUp() override
    {
        TMapsFixture::SetUp();
        // Steps left from an earlier test would spoil the CanUndo and Current checks, so each test
        // starts with an empty stack.
        ResetUndoStack();
        // Replaces the development-environment opener with a recorder, so tests see which
        // controllers it was asked to open without starting anything.
        SetDevEnvOpener([this](QWidget *, TPlc *plc) { m_devEnvCalls.push_back(plc); });
    }

    void TearDown() override
    {
        // Steps, maps and both hooks are cleared so the next test sees none of this test's
        // controllers, openers or thread setup.
        ResetUndoStack();
        MapsList.Clear();
        SetDevEnvOpener({});
        // TSimPair installs a hook that captures a TSimPair living on a test's stack, so the hook
        // must not outlive the test.
        SetMapThreadSetup({});
        TMapsFixture::TearDown();
    }

    static void ResetUndoStack()
    {
        // Whatever ClearFrom(0) leaves is then undone until CanUndo reports nothing, so the stack
        // ends with nothing to undo.
        UndoStack.ClearFrom(0);
        while (UndoStack.CanUndo())
            UndoStack.Undo();
    }

    // A controller placed on the page without the dialog.
    static TPlc *PutPlc(TFrameMap *frame, const QString &ip, int type, const QString &folder, QPoint at)
    {
        // Goes straight to the frame's controller list, so no dialog opens, no thread starts and,
        // as the drag tests check, no undo step is recorded. The folder doubles as the name.
        TPlc *plc = frame->Plcs()->FindOrAddByIp(ip);
        plc->SetName(folder);
        plc->SetFolder(folder);
        plc->SetType(type);
        plc->SetPosition(at.x(), at.y());
        return plc;
    }

    // Every controller handed to the development-environment opener, in call order.
    std::vector<TPlc *> m_devEnvCalls;
};

// Two simulated FBD controllers on their own loopback addresses, one port,
// and the result routing the main window installs on every map thread.
struct TSimPair
{
    TSimController first;
    TSimController second;
    quint16 port = 0;
    TWorkerResults results;

    bool Start()
    {
        // Port 0 lets the first simulator choose a port. Port() reads the one it got, and the
        // second binds that same number on its own loopback address, so one Modbus port setting
        // reaches both.
        if (!first.Start(QStringLiteral("127.0.0.21"), 0))
            return false;
        port = first.Port();
        if (!second.Start(QStringLiteral("127.0.0.22"), port))
            return false;
        // Worker results are routed to controllers found through MapsList.
        results.SetPlcFinder(&MapsList);
        // The hook captures this, so the TSimPair must outlive every map thread started while the
        // hook is installed; the fixture's TearDown removes it.
        SetMapThreadSetup([this](TMapThread &thread) {
            thread.SetModbusPort(port);
            // A short cycle keeps polling frequent enough for the WaitUntil checks to see state
            // changes quickly.
            thread.SetCycleTime(100);
            results.Connect(&thread);
        });
        return true;
    }
};

} // namespace

// ---------------------------------------------------------------------------
// Creating

TEST_F(FrameMapPlc_, CreatedControllersGetASessionAndTurnReachable)
{
    TSimPair sims;
    ASSERT_TRUE(sims.Start()) << sims.first.LastError().toStdString();
    TMapItem *map = AddMap(QStringLiteral("m"), QStringLiteral("m"));
    TFrameMap *frame = map->Frame();

    // Cancelled: nothing is made, no thread, no step.
    AnswerPlcDialog([](TFormPlc &) {}, false);
    // CreatePlc opens the dialog and the queued answer cancels it. The call returns null without
    // adding a controller, starting a thread or recording a step.
    EXPECT_EQ(frame->CreatePlc(QStringLiteral("127.0.0.21"), 0), nullptr);
    EXPECT_EQ(frame->Plcs()->Count(), 0);
    EXPECT_EQ(frame->Thread(), nullptr);
    EXPECT_FALSE(UndoStack.CanUndo());

    // The first controller gives the page its thread.
    frame->MousePoint = QPoint(40, 50);
    QString proposedIp;
    AnswerPlcDialog([&](TFormPlc &dialog) {
        proposedIp = dialog.EditIp->text();
        dialog.EditName->setText(QStringLiteral("Котельная"));
        dialog.EditUser->setText(QStringLiteral("  Иванов  "));
    });
    // The dialog was filled with a name and a user padded with spaces. The checks below expect the
    // name to be used as the folder too, the user trimmed to Иванов, and the type ptFbd.
    TPlc *a = frame->CreatePlc(QStringLiteral("127.0.0.21"), 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(proposedIp, QStringLiteral("127.0.0.21"));
    EXPECT_EQ(a->Name(), QStringLiteral("Котельная"));
    EXPECT_EQ(a->Folder(), QStringLiteral("Котельная"));
    EXPECT_EQ(a->User(), QStringLiteral("Иванов"));
    EXPECT_EQ(a->Type(), int(ptFbd));
    EXPECT_EQ(QPoint(a->Icon()->Left(), a->Icon()->Top()), QPoint(40, 50));
    // The icon starts grey and switches to the normal FBD picture once the thread reaches the
    // first simulator.
    EXPECT_EQ(a->Icon()->Picture(), QStringLiteral("PNG_FBD_GRAY_0"));
    EXPECT_TRUE(TMapsList::GetModified());
    ASSERT_NE(frame->Thread(), nullptr);
    EXPECT_TRUE(frame->Thread()->isRunning());
    EXPECT_EQ(UndoStack.Current(), 1);
    EXPECT_EQ(UndoStack.Step(0).Kind, ukCreate);
    EXPECT_TRUE(WaitUntil([&] { return a->Icon()->Picture() == QStringLiteral("PNG_FBD_0"); }));

    // A second one joins the running thread as a new session.
    QPointer<TMapThread> thread = frame->Thread();
    frame->MousePoint = QPoint(300, 60);
    AnswerPlcDialog([](TFormPlc &dialog) { dialog.EditName->setText(QStringLiteral("Насосная")); });
    TPlc *b = frame->CreatePlc(QStringLiteral("127.0.0.22"), 3);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(frame->Thread(), thread.data());
    EXPECT_TRUE(WaitUntil([&] { return b->Icon()->Picture() == QStringLiteral("PNG_FBD_0"); }));
    // AcceptedCount counts connections the second simulator took, showing the new session really
    // connected.
    EXPECT_GE(sims.second.AcceptedCount(), 1u);
    EXPECT_EQ(UndoStack.Current(), 2);

    // Undoing the creation takes it off the page; redo puts it back and it
    // is polled again.
    ASSERT_TRUE(UndoStack.Undo());
    EXPECT_EQ(frame->Plcs()->IndexOf(b), -1);
    EXPECT_TRUE(IconOf(b)->isHidden());
    ASSERT_EQ(UndoStack.Redo(), 2);
    EXPECT_EQ(frame->Plcs()->IndexOf(b), 1);
    EXPECT_FALSE(IconOf(b)->isHidden());
    // Counters are reset so only requests made after the redo count.
    sims.second.ResetCounters();
    EXPECT_TRUE(WaitUntil([&] { return sims.second.TotalRequests() > 0; }));
}

// ---------------------------------------------------------------------------
// Dragging

TEST_F(FrameMapPlc_, CtrlPressOpensTheDevelopmentEnvironmentAndStartsNoDrag)
{
    TFrameMap *frame = AddMap(QStringLiteral("m"), QStringLiteral("m"))->Frame();
    TPlc *plc = PutPlc(frame, QStringLiteral("127.0.0.31"), ptFbd, QStringLiteral("A"), QPoint(100, 100));
    QWidget *icon = IconOf(plc);

    // With Ctrl held, the press only calls the opener. The moves do not drag, and neither an undo
    // step nor the modified flag follows.
    DragIcon(frame, icon, QPoint(10, 10), {QPoint(120, 130), QPoint(150, 160)}, Qt::ControlModifier);
    EXPECT_EQ(icon->pos(), QPoint(100, 100));
    EXPECT_EQ(m_devEnvCalls, std::vector<TPlc *>{plc});
    EXPECT_FALSE(UndoStack.CanUndo());
    EXPECT_FALSE(TMapsList::GetModified());

    // A double click opens it as well; the right button does nothing.
    SendMouse(icon, QEvent::MouseButtonDblClick, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(m_devEnvCalls.size(), 2u);
    SendMouse(icon, QEvent::MouseButtonPress, QPoint(5, 5), Qt::RightButton, Qt::RightButton,
              Qt::ControlModifier);
    EXPECT_EQ(m_devEnvCalls.size(), 2u);
}

TEST_F(FrameMapPlc_, DragsUnderFivePixelsOrBackToTheStartRecordNothing)
{
    TFrameMap *frame = AddMap(QStringLiteral("m"), QStringLiteral("m"))->Frame();
    TPlc *plc = PutPlc(frame, QStringLiteral("127.0.0.31"), ptFbd, QStringLiteral("A"), QPoint(100, 100));
    QWidget *icon = IconOf(plc);
    const QPoint grab(20, 15);
    // The press point in canvas coordinates: icon at (100, 100) plus grab (20, 15) gives (120,
    // 115).
    const QPoint pressed = QPoint(100, 100) + grab;   // canvas

    // 4 pixels each way: no drag.
    DragIcon(frame, icon, grab, {pressed + QPoint(4, -4)});
    EXPECT_EQ(icon->pos(), QPoint(100, 100));
    EXPECT_FALSE(UndoStack.CanUndo());

    // Out and back: a drag that ends where it began.
    DragIcon(frame, icon, grab, {pressed + QPoint(30, 0), pressed});
    EXPECT_EQ(icon->pos(), QPoint(100, 100));
    EXPECT_FALSE(UndoStack.CanUndo());

    // A real drag: one step, undone to the start.
    DragIcon(frame, icon, grab, {pressed + QPoint(5, 0), pressed + QPoint(60, 40)});
    EXPECT_EQ(icon->pos(), QPoint(160, 140));
    EXPECT_TRUE(TMapsList::GetModified());
    ASSERT_EQ(UndoStack.Current(), 1);
    EXPECT_EQ(UndoStack.Step(0).Kind, ukMove);
    ASSERT_TRUE(UndoStack.Undo());
    EXPECT_EQ(icon->pos(), QPoint(100, 100));
    UndoStack.Redo();
    EXPECT_EQ(icon->pos(), QPoint(160, 140));
}

TEST_F(FrameMapPlc_, GrabPointStaysUnderThePointerOnAScrolledMap)
{
    ASSERT_TRUE(QDir().mkpath(GetProjectSubDir(QStringLiteral("Pictures"))));
    // A 2000x1500 white picture makes the canvas larger than the 400x300 window, so it can scroll.
    QImage picture(2000, 1500, QImage::Format_RGB32);
    picture.fill(Qt::white);
    ASSERT_TRUE(picture.save(GetProjectSubDir(QStringLiteral("Pictures")) + QStringLiteral("big.png"), "PNG"));
    TFrameMap *frame = AddMap(QStringLiteral("m"), QStringLiteral("m"))->Frame();
    ASSERT_TRUE(frame->SetBackground(QStringLiteral("big.png"), 100));
    m_tabs.resize(400, 300);
    m_tabs.show();
    // Lets the shown window lay out so the scroll bars have ranges before their values are set.
    QCoreApplication::processEvents();
    frame->ScrollBox1->horizontalScrollBar()->setValue(700);
    frame->ScrollBox1->verticalScrollBar()->setValue(500);
    ASSERT_EQ(frame->ScrollBox1->horizontalScrollBar()->value(), 700);
    ASSERT_EQ(frame->ScrollBox1->verticalScrollBar()->value(), 500);

    // Placed at (750, 550), inside the area left visible after scrolling to (700, 500).
    TPlc *plc = PutPlc(frame, QStringLiteral("127.0.0.31"), ptFbd, QStringLiteral("A"), QPoint(750, 550));
    QWidget *icon = IconOf(plc);
    const QPoint grab(12, 8);
    // The final pointer position: 90 right and 70 down from the grab point, in screen coordinates.
    const QPoint globalPointer = icon->mapToGlobal(grab) + QPoint(90, 70);

    // The pointer crosses the background picture: each step sees the
    // position where the icon is now.
    SendMouse(icon, QEvent::MouseButtonPress, grab, Qt::LeftButton, Qt::LeftButton);
    const QPoint startGlobal = icon->mapToGlobal(grab);
    for (const QPoint step : {QPoint(30, 20), QPoint(60, 50), QPoint(90, 70)}) {
        const QPoint local = icon->mapFromGlobal(startGlobal + step);
        SendMouse(icon, QEvent::MouseMove, local, Qt::NoButton, Qt::LeftButton);
        EXPECT_EQ(icon->mapFromGlobal(startGlobal + step), grab);
    }
    SendMouse(icon, QEvent::MouseButtonRelease, icon->mapFromGlobal(globalPointer), Qt::LeftButton, Qt::NoButton);
    // 750 + 90 and 550 + 70: the icon moves by exactly the pointer's travel, undisturbed by the
    // scroll offset.
    EXPECT_EQ(icon->pos(), QPoint(840, 620));
    EXPECT_EQ(icon->mapFromGlobal(globalPointer), grab);
    EXPECT_EQ(UndoStack.Current(), 1);
}

// ---------------------------------------------------------------------------
// Controller menu

TEST_F(FrameMapPlc_, MenuShowsTheItemsOfTheControllerKind)
{
    TMapItem *map = AddMap(QStringLiteral("m"), QStringLiteral("m"));
    TFrameMap *frame = map->Frame();
    TPlc *plcs[3] = {
        PutPlc(frame, QStringLiteral("127.0.0.31"), ptFbd, QStringLiteral("F"), QPoint(0, 0)),
        PutPlc(frame, QStringLiteral("127.0.0.32"), ptCScript, QStringLiteral("C"), QPoint(300, 0)),
        PutPlc(frame, QStringLiteral("127.0.0.33"), ptKor, QStringLiteral("K"), QPoint(600, 0)),
    };

    // Each row names a menu action and says, for each of the three kinds in plcs order, whether it
    // is shown. 1 means shown, 0 hidden and -1 skips the check. enabled is the state expected when
    // the item is shown.
    const struct {
        const char *item;
        QAction *action;
        int visible[3];   // FBD, Z-Urirez, KOR; -1: not looked at
        bool enabled;
    } kRows[] = {
        {"pmDevelop", frame->pmDevelop, {1, 1, 0}, true},
        {"pmProperty", frame->pmProperty, {1, 1, 1}, true},
        {"pmVars", frame->pmVars, {0, 1, 0}, true},
        {"pmFbdWp", frame->pmFbdWp, {1, 0, 0}, false},
        {"pmLmsProperties", frame->pmLmsProperties, {0, 0, 1}, false},
        {"pmWriteProg", frame->pmWriteProg, {1, 0, 0}, false},   // no scheme.fbdbin yet
        {"pmWeb", frame->pmWeb, {1, 1, 1}, true},
        {"pmImport", frame->pmImport, {1, 1, 1}, true},
        {"mFbdVersion", frame->mFbdVersion, {1, 0, 0}, true},
        {"pmFbdParams", frame->pmFbdParams->menuAction(), {1, 0, 1}, true},
        {"pmFbdNtp", frame->pmFbdNtp, {1, -1, 1}, true},
        {"pmUserTable", frame->pmUserTable, {1, -1, 0}, true},
        {"pmFilter", frame->pmFilter, {1, -1, 0}, true},
        {"pmFbdNetVars", frame->pmFbdNetVars, {1, -1, 0}, false},
        {"pmFbdEvents", frame->pmFbdEvents, {1, -1, 0}, false},
        {"pmPlcDelete", frame->pmPlcDelete, {1, 1, 1}, true},
        {"pmReadflash", frame->pmReadflash, {0, 0, 0}, false},
        {"pmMoveToMap", frame->pmMoveToMap, {1, 1, 1}, false},   // one map
        {"pmUpdateParams", frame->pmUpdateParams, {1, 1, 0}, true},
    };
    // For each kind, the popup is aimed at that controller's icon and aboutToShow is emitted by
    // hand; the test relies on this to update the items without opening the menu.
    for (int kind = 0; kind < 3; ++kind) {
        frame->PopupComponent = IconOf(plcs[kind]);
        emit frame->PopupMenuPlc->aboutToShow();
        for (const auto &row : kRows) {
            SCOPED_TRACE(std::string(row.item) + " kind " + std::to_string(kind));
            if (row.visible[kind] >= 0) {
                EXPECT_EQ(row.action->isVisible(), row.visible[kind] == 1);
            }
            // Enablement is checked only where the item is expected to be shown.
            if (row.visible[kind] == 1) {
                EXPECT_EQ(row.action->isEnabled(), row.enabled);
            }
        }
    }
    // The captions are the program's own.
    EXPECT_EQ(frame->pmFbdWp->text(), QStringLiteral("Точки контроля/регулирования  ..."));
    EXPECT_EQ(frame->pmMoveToMap->text(), QStringLiteral("Перенести на другую карту ..."));
    EXPECT_EQ(frame->pmFbdParams->title(), QStringLiteral("Параметры"));

    // "Записать программу ..." once the folder holds the compiled program,
    // and the move with a second map.
    ASSERT_TRUE(QDir().mkpath(plcs[0]->GetFolderPath()));
    ASSERT_TRUE(kortest::WriteAll(plcs[0]->GetFolderPath() + QStringLiteral("scheme.fbdbin"), "fbdbin"));
    AddMap(QStringLiteral("n"), QStringLiteral("n"));
    frame->PopupComponent = IconOf(plcs[0]);
    emit frame->PopupMenuPlc->aboutToShow();
    EXPECT_TRUE(frame->pmWriteProg->isEnabled());
    EXPECT_TRUE(frame->pmMoveToMap->isEnabled());

    // Opened on something that is no controller: the kind items go, every
    // command does nothing.
    frame->PopupComponent = frame->Image1;
    emit frame->PopupMenuPlc->aboutToShow();
    EXPECT_FALSE(frame->pmDevelop->isVisible());
    EXPECT_FALSE(frame->pmFbdParams->menuAction()->isVisible());
    EXPECT_FALSE(frame->pmMoveToMap->isEnabled());
    frame->pmPlcDeleteClick();
    frame->pmDevelopClick();
    EXPECT_EQ(frame->Plcs()->Count(), 3);
    EXPECT_TRUE(m_devEnvCalls.empty());
}

TEST_F(FrameMapPlc_, WriteProgramChecksTheFileFirst)
{
    // Records message boxes instead of showing them, so the test can check kind and caption.
    TFakeDialogs dialogs;
    TFrameMap *frame = AddMap(QStringLiteral("m"), QStringLiteral("m"))->Frame();
    TPlc *plc = PutPlc(frame, QStringLiteral("127.0.0.31"), ptFbd, QStringLiteral("F"), QPoint(0, 0));
    // The thread is started so the check below can ask it whether a program write is queued.
    frame->RestartMapThread();
    frame->PopupComponent = IconOf(plc);
    ASSERT_TRUE(QDir().mkpath(plc->GetFolderPath()));
    // The file exists but does not hold a program. The write is refused with an error box and
    // nothing is queued on the thread.
    ASSERT_TRUE(kortest::WriteAll(plc->GetFolderPath() + QStringLiteral("scheme.fbdbin"), "not a program"));

    frame->pmWriteProgClick();
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].kind, TFakeDialogs::TKind::MessageError);
    EXPECT_EQ(dialogs.calls[0].caption, QStringLiteral("Ошибка"));
    EXPECT_FALSE(frame->Thread()->Tasks().IsProgramWriteOutstanding());
}

TEST_F(FrameMapPlc_, PropertiesActOnTheControllerThatIsStillThere)
{
    TSimPair sims;
    ASSERT_TRUE(sims.Start());
    TFrameMap *frame = AddMap(QStringLiteral("m"), QStringLiteral("m"))->Frame();
    TPlc *plc = PutPlc(frame, QStringLiteral("127.0.0.21"), ptFbd, QStringLiteral("A"), QPoint(10, 10));
    frame->RestartMapThread();
    ASSERT_TRUE(WaitUntil([&] { return sims.first.TotalRequests() > 0; }));

    // A new address: the thread swaps that controller's session and talks
    // to the new one.
    frame->PopupComponent = IconOf(plc);
    bool typeEnabled = true;
    AnswerPlcDialog([&](TFormPlc &dialog) {
        // The type choice is disabled when editing an existing controller. The new address is then
        // served by the same thread, with only this controller's session replaced.
        typeEnabled = dialog.RadioGroupType->isEnabled();
        dialog.EditIp->setText(QStringLiteral("127.0.0.22"));
    });
    QPointer<TMapThread> oldThread = frame->Thread();
    frame->pmPropertyClick();
    EXPECT_FALSE(typeEnabled);
    EXPECT_EQ(plc->Ip(), QStringLiteral("127.0.0.22"));
    EXPECT_EQ(frame->Thread(), oldThread.data());
    sims.second.ResetCounters();
    EXPECT_TRUE(WaitUntil([&] { return sims.second.TotalRequests() > 0; }));

    // Deleted while the dialog is open: its OK changes nothing.
    AnswerPlcDialog([&](TFormPlc &dialog) {
        // The delete runs while the dialog is open. The test expects the later OK to leave the
        // deleted controller untouched, so its User stays empty.
        frame->pmPlcDeleteClick();
        dialog.EditUser->setText(QStringLiteral("Петров"));
    });
    frame->pmPropertyClick();
    EXPECT_EQ(frame->Plcs()->IndexOf(plc), -1);
    EXPECT_TRUE(plc->User().isEmpty());
}

// Changing, deleting or restoring one controller leaves the others'
// sessions alone: no reconnection, and their icons never turn grey.
TEST_F(FrameMapPlc_, AChangeToOneControllerLeavesTheOthersAlone)
{
    TFakeDialogs dialogs;
    TSimPair sims;
    ASSERT_TRUE(sims.Start());
    TFrameMap *frame = AddMap(QStringLiteral("m"), QStringLiteral("m"))->Frame();
    TPlc *a = PutPlc(frame, QStringLiteral("127.0.0.21"), ptFbd, QStringLiteral("A"), QPoint(10, 10));
    TPlc *b = PutPlc(frame, QStringLiteral("127.0.0.22"), ptFbd, QStringLiteral("B"), QPoint(300, 10));
    frame->RestartMapThread();
    ASSERT_TRUE(WaitUntil([&] { return a->Reachable() && b->Reachable(); }));
    // The second simulator's connection count at this point; any later rise means B's session was
    // rebuilt.
    const quint32 acceptedB = sims.second.AcceptedCount();
    bool bWentGrey = false;
    // Waits the given time with a predicate that never succeeds, sampling B on each check and
    // latching bWentGrey if B is ever unreachable.
    const auto watchB = [&](std::chrono::milliseconds time) {
        WaitUntil([&] {
            bWentGrey = bWentGrey || !b->Reachable();
            return false;
        }, time);
    };

    // A gets an address where nobody answers: A turns grey, B stays.
    frame->PopupComponent = IconOf(a);
    AnswerPlcDialog([](TFormPlc &dialog) { dialog.EditIp->setText(QStringLiteral("127.0.0.23")); });
    frame->pmPropertyClick();
    ASSERT_EQ(a->Ip(), QStringLiteral("127.0.0.23"));
    EXPECT_FALSE(a->Reachable());
    watchB(std::chrono::milliseconds(400));
    EXPECT_FALSE(a->Reachable());

    // Deleted, then back by undo.
    frame->PopupComponent = IconOf(a);
    frame->pmPlcDeleteClick();
    watchB(std::chrono::milliseconds(200));
    ASSERT_TRUE(UndoStack.Undo());
    watchB(std::chrono::milliseconds(300));

    EXPECT_FALSE(bWentGrey);
    EXPECT_EQ(sims.second.AcceptedCount(), acceptedB) << "B was connected again";
}

TEST_F(FrameMapPlc_, WebPageOfTheController)
{
    TFrameMap *frame = AddMap(QStringLiteral("m"), QStringLiteral("m"))->Frame();
    TPlc *plc = PutPlc(frame, QStringLiteral("127.0.0.31"), ptKor, QStringLiteral("K"), QPoint(0, 0));
    std::vector<QUrl> opened;
    // The URL opener is swapped for a recorder and restored right after the click; a KOR
    // controller's page is expected as plain http on its address.
    SetUrlOpener([&](const QUrl &url) {
        opened.push_back(url);
        return true;
    });
    frame->PopupComponent = IconOf(plc);
    frame->pmWebClick();
    SetUrlOpener({});
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl(QStringLiteral("http://127.0.0.31")));
}

// ---------------------------------------------------------------------------
// Deleting

TEST_F(FrameMapPlc_, DeleteUndoRedo)
{
    TSimPair sims;
    ASSERT_TRUE(sims.Start());
    TFrameMap *frame = AddMap(QStringLiteral("m"), QStringLiteral("m"))->Frame();
    TPlc *a = PutPlc(frame, QStringLiteral("127.0.0.21"), ptFbd, QStringLiteral("A"), QPoint(10, 20));
    PutPlc(frame, QStringLiteral("127.0.0.22"), ptFbd, QStringLiteral("B"), QPoint(300, 20));
    frame->RestartMapThread();
    ASSERT_TRUE(WaitUntil([&] { return sims.first.TotalRequests() > 0; }));

    frame->PopupComponent = IconOf(a);
    frame->pmPlcDeleteClick();
    EXPECT_EQ(frame->Plcs()->Count(), 1);
    EXPECT_EQ(frame->Plcs()->IndexOf(a), -1);
    EXPECT_TRUE(IconOf(a)->isHidden());
    EXPECT_TRUE(a->State()->Removed);
    EXPECT_TRUE(TMapsList::GetModified());
    ASSERT_EQ(UndoStack.Current(), 1);
    EXPECT_EQ(UndoStack.Step(0).Kind, ukDelete);
    // The session went: the controller hears nothing more.
    ASSERT_TRUE(WaitUntil([&] { return frame->Thread()->Tasks().Count() == 0; }));
    WaitUntil([] { return false; }, std::chrono::milliseconds(250));
    sims.first.ResetCounters();
    WaitUntil([] { return false; }, std::chrono::milliseconds(350));
    EXPECT_EQ(sims.first.TotalRequests(), 0u);

    // Undo: the icon is back at its place, in the list, and polled again.
    TMapsList::SetModified(false);
    QPointer<TMapThread> oldThread = frame->Thread();
    ASSERT_TRUE(UndoStack.Undo());
    // Index 1: the restored controller is placed after B, not back in its first place, but its
    // icon returns to (10, 20).
    EXPECT_EQ(frame->Plcs()->IndexOf(a), 1);
    EXPECT_FALSE(IconOf(a)->isHidden());
    EXPECT_EQ(IconOf(a)->pos(), QPoint(10, 20));
    EXPECT_FALSE(a->State()->Removed);
    EXPECT_EQ(frame->Thread(), oldThread.data());
    EXPECT_TRUE(TMapsList::GetModified());
    EXPECT_TRUE(WaitUntil([&] { return sims.first.TotalRequests() > 0; }));

    // Redo deletes it again.
    EXPECT_EQ(UndoStack.Redo(), 1);
    EXPECT_EQ(frame->Plcs()->IndexOf(a), -1);
    EXPECT_TRUE(IconOf(a)->isHidden());
    EXPECT_TRUE(a->State()->Removed);
}

// ---------------------------------------------------------------------------
// Moving to another map

class FrameMapMove_ : public FrameMapPlc_
{
protected:
    void SetUp() override
    {
        FrameMapPlc_::SetUp();
        // The source map uses folder ceh. The controller's folder P holds scheme.fbd, so a move
        // can be seen on disk.
        m_source = AddMap(QStringLiteral("Цех"), QStringLiteral("ceh"));
        m_plc = PutPlc(m_source->Frame(), QStringLiteral("127.0.0.41"), ptFbd, QStringLiteral("P"),
                       QPoint(70, 80));
        ASSERT_TRUE(QDir().mkpath(m_plc->GetFolderPath()));
        ASSERT_TRUE(kortest::WriteAll(m_plc->GetFolderPath() + QStringLiteral("scheme.fbd"), "scheme"));
        // Every move test opens the menu on this controller's icon.
        m_source->Frame()->PopupComponent = IconOf(m_plc);
    }

    TMapItem *m_source = nullptr;
    TPlc *m_plc = nullptr;
};

TEST_F(FrameMapMove_, WithTwoMapsTheControllerMovesWithItsFolder)
{
    // With exactly two maps the move asks no question: the other map takes the controller.
    TMapItem *other = AddMap(QStringLiteral("Склад"), QStringLiteral("sklad"));
    // Tells whether the old icon widget was destroyed by the move.
    QPointer<QWidget> oldIcon = IconOf(m_plc);
    m_source->Frame()->pmMoveToMapClick();

    EXPECT_EQ(m_source->Plcs()->Count(), 0);
    EXPECT_TRUE(oldIcon.isNull());
    ASSERT_EQ(other->Plcs()->Count(), 1);
    TPlc *moved = other->Plcs()->Get(0);
    EXPECT_EQ(moved->Ip(), QStringLiteral("127.0.0.41"));
    EXPECT_EQ(moved->Name(), QStringLiteral("P"));
    EXPECT_EQ(QPoint(moved->Icon()->Left(), moved->Icon()->Top()), QPoint(70, 80));
    // The new icon belongs to the destination canvas, at the same position.
    EXPECT_EQ(IconOf(moved)->parentWidget(), static_cast<QWidget *>(other->Frame()->Canvas));
    EXPECT_EQ(kortest::ReadAll(GetProjectDir() + QStringLiteral("sklad/P/scheme.fbd")), QByteArray("scheme"));
    // The folder is moved, not copied: it exists only under the destination map, and plc.ini still
    // lists the address.
    EXPECT_FALSE(QFileInfo::exists(GetProjectDir() + QStringLiteral("ceh/P")));
    ASSERT_NE(other->Frame()->Thread(), nullptr);
    EXPECT_TRUE(other->Frame()->Thread()->isRunning());
    EXPECT_TRUE(kortest::ReadAll(GetDataRootFile(QStringLiteral("plc.ini"))).contains("IP=127.0.0.41"));
}

// The moved controller is a new object: boxes that showed the old one follow
// it by its address, and its log switch goes along.
TEST_F(FrameMapMove_, BoxesAndTheLogFollowTheMovedController)
{
    TMapItem *other = AddMap(QStringLiteral("Склад"), QStringLiteral("sklad"));
    TControlPoint point;
    point.Divider = 1;
    point.Caption = QStringLiteral("Т подачи");
    // The box shows a control point of m_plc. After the move it is expected to refer to the new
    // object.
    TParameter *box = m_source->Frame()->AddControlPointParam(m_plc, point, 0);
    ASSERT_NE(box, nullptr);
    m_plc->SetUseLog(true);

    m_source->Frame()->pmMoveToMapClick();
    ASSERT_EQ(other->Plcs()->Count(), 1);
    TPlc *moved = other->Plcs()->Get(0);
    EXPECT_EQ(box->Plc(), moved);
    EXPECT_TRUE(moved->UseLog());
    EXPECT_TRUE(moved->State()->UseLog);

    // Marked reachable so CollectReads includes it; the single read must target the moved object,
    // not the deleted one.
    moved->SetReachable(true);
    const auto reads = m_source->Frame()->Params()->CollectReads();
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].Plc, moved);
}

TEST_F(FrameMapMove_, WithThreeMapsTheChosenMapTakesIt)
{
    AddMap(QStringLiteral("Склад"), QStringLiteral("sklad"));
    TMapItem *third = AddMap(QStringLiteral("Двор"), QStringLiteral("dvor"));

    // Cancelled: nothing moves.
    QTimer::singleShot(0, [] {
        if (FormSelMap)
            FormSelMap->reject();
    });
    m_source->Frame()->pmMoveToMapClick();
    EXPECT_EQ(m_source->Plcs()->Count(), 1);

    QTimer::singleShot(0, [] {
        if (!FormSelMap)
            return;
        // The test expects row 2 to pick the third map, Двор.
        FormSelMap->ListBox1->setCurrentRow(2);
        FormSelMap->ButtonOk->click();
    });
    m_source->Frame()->pmMoveToMapClick();
    EXPECT_EQ(m_source->Plcs()->Count(), 0);
    ASSERT_EQ(third->Plcs()->Count(), 1);
    EXPECT_TRUE(QFileInfo::exists(GetProjectDir() + QStringLiteral("dvor/P/scheme.fbd")));
}

TEST_F(FrameMapMove_, AnExistingDestinationFolderIsRefused)
{
    TFakeDialogs dialogs;
    TMapItem *other = AddMap(QStringLiteral("Склад"), QStringLiteral("sklad"));
    // A folder P already exists at the destination with its own file. The move is refused with an
    // error, and both folders and both controller lists stay as they were.
    ASSERT_TRUE(QDir().mkpath(GetProjectDir() + QStringLiteral("sklad/P")));
    ASSERT_TRUE(kortest::WriteAll(GetProjectDir() + QStringLiteral("sklad/P/keep.txt"), "keep"));

    m_source->Frame()->pmMoveToMapClick();
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].kind, TFakeDialogs::TKind::MessageError);
    EXPECT_TRUE(dialogs.calls[0].text.contains(QStringLiteral("уже существует")));
    EXPECT_EQ(m_source->Plcs()->IndexOf(m_plc), 0);
    EXPECT_EQ(other->Plcs()->Count(), 0);
    EXPECT_TRUE(QFileInfo::exists(GetProjectDir() + QStringLiteral("ceh/P/scheme.fbd")));
    EXPECT_EQ(kortest::ReadAll(GetProjectDir() + QStringLiteral("sklad/P/keep.txt")), QByteArray("keep"));
    EXPECT_FALSE(QFileInfo::exists(GetProjectDir() + QStringLiteral("sklad/P/scheme.fbd")));
}

TEST_F(FrameMapMove_, UndoStepsOfTheMovedControllerDoNothing)
{
    TMapItem *other = AddMap(QStringLiteral("Склад"), QStringLiteral("sklad"));
    TFrameMap *frame = m_source->Frame();
    QWidget *icon = IconOf(m_plc);
    // Press point is (70, 80) + (5, 5) = (75, 85); moving to +40 right takes the icon to (110, 80)
    // and records one ukMove step.
    DragIcon(frame, icon, QPoint(5, 5), {QPoint(75, 85) + QPoint(40, 0)});
    ASSERT_EQ(UndoStack.Current(), 1);

    frame->pmMoveToMapClick();
    ASSERT_EQ(other->Plcs()->Count(), 1);
    TPlc *moved = other->Plcs()->Get(0);
    const QPoint at(moved->Icon()->Left(), moved->Icon()->Top());
    EXPECT_EQ(at, QPoint(110, 80));
    // That step belongs to the old controller object, so undo and redo leave the moved controller
    // where it is.
    UndoStack.Undo();
    UndoStack.Redo();
    EXPECT_EQ(QPoint(moved->Icon()->Left(), moved->Icon()->Top()), at);
}

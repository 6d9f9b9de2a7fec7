/*
 * Tests the shell's modal dialog helpers by driving the real forms with Qt events, and also covers
 * the fake dialog service, the file version helpers, and the splash and about windows. A call
 * under test blocks inside the dialog's own event loop, so each test first arms WhenShown.
 * WhenShown's timer polls the form's global pointer from inside that loop, then clicks, types or
 * closes. Once the call returns, the test checks the result and that the global pointer is null
 * again. The Dialogs fixture points the data root at a temporary folder and opens the settings and
 * params ini files there, so stored window places and the password go into throwaway files.
 */
#include <gtest/gtest.h>

#include "common/FakeDialogs.h"
#include "common/TestUtil.h"
#include "shell/Dialogs.h"
#include "shell/Dirs.h"
#include "shell/Fastini.h"
#include "shell/Fileversion.h"
#include "shell/Settings.h"
#include "shell/SettingsUi.h"
#include "shell/Ufabout.h"
#include "shell/Ufexit.h"
#include "shell/Ufexit1.h"
#include "shell/Ufinptext.h"
#include "shell/Ufmsg.h"
#include "shell/Ufpassword.h"
#include "shell/Ufsplash.h"
#include "shell/Ufyesno.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextDocument>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>

namespace {

using kortest::TFakeDialogs;

// One key press and release, as a user types it.
void KeyClick(QWidget *w, int key, const QString &text = QString())
{
    // sendEvent delivers the event synchronously to w itself, without going through focus, so the
    // widget has handled the key before KeyClick returns. The release follows so that widgets
    // reacting to either event see a whole click.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &release);
}

// Each character becomes its own click. The key code is the upper-case Unicode value, which
// matches the Qt::Key values for Latin letters and digits, while the event text keeps the original
// case. For example, "b1" gives Key_B with text "b", then Key_1 with text "1".
void Type(QWidget *w, const QString &text)
{
    for (const QChar c : text)
        KeyClick(w, c.toUpper().unicode(), QString(c));
}

// Acts on the dialog that the code under test shows modally next: polls in
// the dialog's event loop until get() gives a visible dialog, then runs act.
// After 2 s it closes whatever modal window is open, so that a test that went
// wrong fails instead of hanging.
template <class TForm>
void WhenShown(TForm *const &global, std::function<void(TForm *)> act)
{
    // The timer has no parent and deletes itself with deleteLater once it acts or gives up. It
    // fires from whatever event loop is running, which is the modal dialog's exec loop once the
    // call under test blocks.
    auto *timer = new QTimer;
    // Shared so that every copy of the lambda reads the same start time.
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    // global is captured by reference so each tick reads the pointer's current value. Its value
    // when WhenShown is called, before the dialog exists, would always be null.
    QObject::connect(timer, &QTimer::timeout, [timer, clock, &global, act] {
        TForm *form = global;
        // Waiting for visibility as well as a non-null pointer means act only runs on a form that
        // is on screen and inside its modal loop.
        if (form && form->isVisible()) {
            // Stopped before act runs, because act may process events itself (one test calls
            // processEvents); a tick during that nested loop would otherwise run act a second
            // time.
            timer->stop();
            timer->deleteLater();
            act(form);
        } else if (clock->elapsed() > 2000) {
            timer->stop();
            timer->deleteLater();
            // Non-fatal, so closing the modal window below still runs and the blocked call returns
            // to the test.
            ADD_FAILURE() << "the dialog was never shown";
            if (QWidget *modal = QApplication::activeModalWidget())
                modal->close();
        }
    });
    // Polls every 5 ms, so the 2000 ms limit is reached after about 400 ticks.
    timer->start(5);
}

class Dialogs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The data root must point at the temporary folder before the ini files are opened under
        // it. An ASSERT here stops the test before any dialog opens.
        ASSERT_TRUE(m_root.isValid());
        SetDataRootDir(m_root.path());
        // The settings file is opened by its bare name, and the params file by the full path from
        // GetDataRootFile. The password test writes Setup/Pass to the first, and the place tests
        // read form sections from the second.
        ASSERT_TRUE(OpenSettingsIni(QStringLiteral("KorPlcStudio.ini")));
        ASSERT_TRUE(OpenParamsIni(GetDataRootFile(QStringLiteral("params.ini"))));
    }
    void TearDown() override
    {
        // Runs in the reverse order of SetUp, so both files are closed before the data root is
        // cleared. The projects-folder setting is reset so that a later test starts without one.
        CloseParamsIni();
        CloseSettingsIni();
        SetProjectsDirSetting({});
        SetDataRootDir(QString());
    }
    // Removed with the files in it when the fixture is destroyed, after TearDown has closed them.
    QTemporaryDir m_root;
    // Owner passed to every dialog; the tests never show it.
    QWidget m_owner;
};

// TFakeDialogs stands in for the dialog service for its scope. It answers each kind of call from
// its own queue in order and records every call with its owner, text and caption.
TEST(FakeDialogs, RecordsAndAnswersInOrder)
{
    QWidget owner;
    {
        TFakeDialogs fake;
        fake.yesNoAnswers = {true, false};
        fake.inputAnswers = {{true, QStringLiteral("Карта 2")}};
        fake.exitAnswers = {mrYes};

        ShowMessageError(&owner, QStringLiteral("Нет связи"), QStringLiteral("Ошибка"));
        EXPECT_TRUE(AskYesNo(&owner, QStringLiteral("Удалить?"), QStringLiteral("Внимание")));
        EXPECT_FALSE(AskYesNo(&owner, QStringLiteral("Ещё?"), QStringLiteral("Внимание")));
        // The yes/no queue is empty by now, so the fake answers as if cancelled.
        EXPECT_FALSE(AskYesNo(&owner, QStringLiteral("Не готов ответ"), QString())) << "unprepared: cancelled";
        QString text = QStringLiteral("Карта 1");
        EXPECT_TRUE(InputText(&owner, text, QStringLiteral("Имя карты")));
        EXPECT_EQ(text, QStringLiteral("Карта 2"));
        // With the input queue empty the answer is false, and text keeps the value the previous
        // answer gave it.
        EXPECT_FALSE(InputText(&owner, text, QStringLiteral("Имя карты")));
        EXPECT_EQ(text, QStringLiteral("Карта 2"));
        EXPECT_EQ(ExecFormExit(&owner), mrYes);
        // No exit1 or password answers were prepared, so both calls give mrCancel.
        EXPECT_EQ(ExecFormExit1(&owner), mrCancel);
        EXPECT_EQ(ExecFormPassword(&owner), mrCancel);

        // Nine calls: one message, three yes/no, two inputs and three exec forms. Index 4 is the
        // first InputText.
        ASSERT_EQ(fake.calls.size(), 9u);
        EXPECT_EQ(fake.calls[0].kind, TFakeDialogs::TKind::MessageError);
        EXPECT_EQ(fake.calls[0].text, QStringLiteral("Нет связи"));
        EXPECT_EQ(fake.calls[0].caption, QStringLiteral("Ошибка"));
        EXPECT_EQ(fake.calls[0].owner, &owner);
        EXPECT_EQ(fake.calls[4].kind, TFakeDialogs::TKind::InputText);
        // The recorded text is the value passed in, before the fake wrote its answer back into
        // text.
        EXPECT_EQ(fake.calls[4].text, QStringLiteral("Карта 1")) << "the text as it came in";
        EXPECT_EQ(fake.calls[4].caption, QStringLiteral("Имя карты"));
    }
    // Once the fake is destroyed at the end of the block, the service is expected to be the
    // form-based one again.
    EXPECT_NE(dynamic_cast<TFormDialogService *>(&DialogService()), nullptr) << "real dialogs again";
}

TEST_F(Dialogs, MessageBoxesShowTextCaptionAndPicture)
{
    // Armed before the blocking call. After the call returns, FormMsg must be null, so the form is
    // gone by the time the call gives control back.
    WhenShown<TFormMsg>(FormMsg, [](TFormMsg *form) {
        EXPECT_EQ(form->objectName(), QStringLiteral("FormMsg"));
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Сообщение"));
        EXPECT_EQ(form->Label1->text(), QStringLiteral("Проект сохранён"));
        // ShowMessageOk shows the OK picture only; ShowMessageError shows the error picture only.
        EXPECT_TRUE(form->ImageOk->isVisible());
        EXPECT_FALSE(form->ImageError->isVisible());
        EXPECT_EQ(form->ButtonOk->text(), QStringLiteral("OK"));
        EXPECT_TRUE(form->ButtonOk->isDefault());
        form->ButtonOk->click();
    });
    ShowMessageOk(&m_owner, QStringLiteral("Проект сохранён"), QStringLiteral("Сообщение"));
    EXPECT_EQ(FormMsg, nullptr);

    WhenShown<TFormMsg>(FormMsg, [](TFormMsg *form) {
        EXPECT_TRUE(form->windowTitle().isEmpty()) << "an empty caption leaves it untitled";
        EXPECT_FALSE(form->ImageOk->isVisible());
        EXPECT_TRUE(form->ImageError->isVisible());
        // Esc answers the error box; the call returns just as it does for OK.
        KeyClick(form, Qt::Key_Escape);
    });
    ShowMessageError(&m_owner, QStringLiteral("Нет связи"), QString());
    EXPECT_EQ(FormMsg, nullptr);

    // The text can be clicked into to select it; Enter then still answers.
    WhenShown<TFormMsg>(FormMsg, [](TFormMsg *form) {
        // The focus the box starts with; whether the window is active yet is
        // up to the window system.
        EXPECT_EQ(form->focusWidget(), form->ButtonOk);
        // Moving focus into the message text sends the Return to the label rather than to the
        // default button.
        form->Label1->setFocus();
        KeyClick(form->Label1, Qt::Key_Return);
        EXPECT_FALSE(form->isVisible()) << "Enter in the text closes the box";
        // The poll has already stopped, so if Enter did not close the box, this click is what lets
        // the modal call return instead of hanging.
        if (form->isVisible())
            form->ButtonOk->click();
    });
    ShowMessageError(&m_owner, QStringLiteral("Нет связи"), QString());
    EXPECT_EQ(FormMsg, nullptr);
}

// A box shown during a long step is answered with the pointer: the hourglass
// set for the step is put aside while the box waits, and back afterwards.
TEST_F(Dialogs, BoxesShowThePointerNotTheHourglass)
{
    // Two overrides are stacked, busy under wait, to check that the box puts back the whole stack
    // and not just its top.
    QApplication::setOverrideCursor(Qt::BusyCursor);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    bool overridden = true;
    WhenShown<TFormMsg>(FormMsg, [&overridden](TFormMsg *form) {
        // Read inside the modal loop: while the box waits, no override cursor should be set at
        // all.
        overridden = QApplication::overrideCursor() != nullptr;
        form->ButtonOk->click();
    });
    ShowMessageError(&m_owner, QStringLiteral("Не удаётся открыть файл"), QStringLiteral("Ошибка"));
    EXPECT_FALSE(overridden);
    // After the call returns, the stack is as it was: wait on top, then busy once wait is
    // restored, then nothing.
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    QApplication::restoreOverrideCursor();
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
    QApplication::restoreOverrideCursor();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(Dialogs, AskYesNoIsTrueOnlyForYes)
{
    // Only the Да button gives true. Нет, Esc and closing by the window frame all give false.
    const struct { const char *name; std::function<void(TFormYesNo *)> act; bool want; } kCases[] = {
        {"Да", [](TFormYesNo *f) { f->BitBtnOk->click(); }, true},
        {"Нет", [](TFormYesNo *f) { f->BitBtnCancel->click(); }, false},
        {"Esc", [](TFormYesNo *f) { KeyClick(f, Qt::Key_Escape); }, false},
        {"window frame", [](TFormYesNo *f) { f->close(); }, false},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // c refers to an element of kCases, which outlives the blocking call below, so the
        // reference is still valid when act runs.
        WhenShown<TFormYesNo>(FormYesNo, [&c](TFormYesNo *form) {
            EXPECT_EQ(form->objectName(), QStringLiteral("FormYesNo"));
            EXPECT_EQ(form->windowTitle(), QStringLiteral("Внимание"));
            EXPECT_EQ(form->Label1->text(), QStringLiteral("Удалить карту?"));
            // The button texts carry their leading spaces as they stand.
            EXPECT_EQ(form->BitBtnOk->text(), QStringLiteral("  Да"));
            EXPECT_EQ(form->BitBtnCancel->text(), QStringLiteral("  Нет"));
            c.act(form);
        });
        EXPECT_EQ(AskYesNo(&m_owner, QStringLiteral("Удалить карту?"), QStringLiteral("Внимание")), c.want);
        EXPECT_EQ(FormYesNo, nullptr);
    }
}

TEST_F(Dialogs, InputTextHandsBackTheFieldWhateverTheAnswer)
{
    // Every case first edits the field from "Project 1" to "Project 2" and then answers. Only OK
    // and Enter in the field give true.
    const struct { const char *name; std::function<void(TFormInputText *)> act; bool want; } kCases[] = {
        {"OK", [](TFormInputText *f) { f->ButtonOk->click(); }, true},
        {"Enter in the field", [](TFormInputText *f) { KeyClick(f->EditText, Qt::Key_Return); }, true},
        {"Отмена", [](TFormInputText *f) { f->ButtonCancel->click(); }, false},
        {"Esc", [](TFormInputText *f) { KeyClick(f->EditText, Qt::Key_Escape); }, false},
        {"window frame", [](TFormInputText *f) { f->close(); }, false},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        WhenShown<TFormInputText>(FormInputText, [&c](TFormInputText *form) {
            EXPECT_EQ(form->objectName(), QStringLiteral("FormInputText"));
            EXPECT_TRUE(form->windowTitle().isEmpty());
            EXPECT_EQ(form->LabelHdr->text(), QStringLiteral("Имя проекта"));
            EXPECT_EQ(form->EditText->text(), QStringLiteral("Project 1"));
            EXPECT_EQ(form->ButtonCancel->text(), QStringLiteral("Отмена"));
            // End clears the selection and puts the cursor last; Backspace removes "1", and typing
            // "2" gives "Project 2".
            KeyClick(form->EditText, Qt::Key_End); // the text comes selected
            KeyClick(form->EditText, Qt::Key_Backspace);
            Type(form->EditText, QStringLiteral("2"));
            c.act(form);
        });
        QString text = QStringLiteral("Project 1");
        EXPECT_EQ(InputText(&m_owner, text, QStringLiteral("Имя проекта")), c.want);
        // Expected for every case, including cancels: the field's text is handed back into text
        // whatever the answer.
        EXPECT_EQ(text, QStringLiteral("Project 2"));
        EXPECT_EQ(FormInputText, nullptr);
    }
}

TEST_F(Dialogs, ExitDialogsGiveTheirResults)
{
    // Save gives mrYes, "don't save" gives mrOk, and cancel or Esc gives mrCancel.
    const struct { const char *name; std::function<void(TFormExit *)> act; int want; } kExit[] = {
        {"Сохранить", [](TFormExit *f) { f->BitBtnSave->click(); }, mrYes},
        {"Отмена", [](TFormExit *f) { f->BitBtnCancel->click(); }, mrCancel},
        {"Не сохранять", [](TFormExit *f) { f->BitBtnOk->click(); }, mrOk},
        {"Esc keeps the program", [](TFormExit *f) { KeyClick(f, Qt::Key_Escape); }, mrCancel},
    };
    for (const auto &c : kExit) {
        SCOPED_TRACE(c.name);
        WhenShown<TFormExit>(FormExit, [&c](TFormExit *form) {
            EXPECT_EQ(form->objectName(), QStringLiteral("FormExit"));
            EXPECT_EQ(form->windowTitle(), QStringLiteral("Предупреждение"));
            // The window has no close button, so the frame cannot be used to answer.
            EXPECT_FALSE(form->windowFlags() & Qt::WindowCloseButtonHint);
            EXPECT_EQ(form->Label1->text(), QStringLiteral("ВНИМАНИЕ !"));
            EXPECT_EQ(form->Label2->text(), QStringLiteral("Данные проекта изменены !"));
            EXPECT_EQ(form->BitBtnSave->text(), QStringLiteral("      Сохранить"));
            EXPECT_EQ(form->BitBtnCancel->text(), QStringLiteral("Отмена"));
            EXPECT_EQ(form->BitBtnOk->text(), QStringLiteral("Не сохранять"));
            // The buttons run left to right: save, cancel, don't save.
            EXPECT_LT(form->BitBtnSave->x(), form->BitBtnCancel->x());
            EXPECT_LT(form->BitBtnCancel->x(), form->BitBtnOk->x());
            c.act(form);
        });
        EXPECT_EQ(ExecFormExit(&m_owner), c.want);
        EXPECT_EQ(FormExit, nullptr);
    }

    // sBitBtn1 gives mrOk, and it is also the default button; sBitBtn2 and Esc give mrCancel.
    const struct { const char *name; std::function<void(TFormExit1 *)> act; int want; } kExit1[] = {
        {"Да", [](TFormExit1 *f) { f->sBitBtn1->click(); }, mrOk},
        {"Нет", [](TFormExit1 *f) { f->sBitBtn2->click(); }, mrCancel},
        {"Esc", [](TFormExit1 *f) { KeyClick(f, Qt::Key_Escape); }, mrCancel},
    };
    for (const auto &c : kExit1) {
        SCOPED_TRACE(c.name);
        WhenShown<TFormExit1>(FormExit1, [&c](TFormExit1 *form) {
            EXPECT_EQ(form->objectName(), QStringLiteral("FormExit1"));
            EXPECT_EQ(form->windowTitle(), QStringLiteral("Подтверждение выхода..."));
            EXPECT_FALSE(form->windowFlags() & Qt::WindowCloseButtonHint);
            EXPECT_EQ(form->Label3->text(), QStringLiteral("Выйти из программы?"));
            EXPECT_TRUE(form->sBitBtn1->isDefault());
            c.act(form);
        });
        EXPECT_EQ(ExecFormExit1(&m_owner), c.want);
    }
}

TEST_F(Dialogs, PasswordOpensOnlyOnTheExactText)
{
    // The password the form compares against. The refused "ab1" case below shows that letter case
    // matters.
    SettingsIni()->WriteString(QStringLiteral("Setup"), QStringLiteral("Pass"), QStringLiteral("Ab1"));

    {
        SCOPED_TRACE("letter by letter");
        // Created directly and shown without a modal loop, so typing happens in the test's own
        // flow and isVisible tells whether the form closed.
        TFormPassword form(&m_owner);
        form.show();
        EXPECT_EQ(form.objectName(), QStringLiteral("FormPassword"));
        EXPECT_EQ(form.Label2->text(), QStringLiteral("Пароль"));
        EXPECT_EQ(form.EditPassword->echoMode(), QLineEdit::Normal);
        // "Ab" is only the start of the password, so the form stays open. The final "1" completes
        // it, and the form closes with mrOk at once, without Enter.
        Type(form.EditPassword, QStringLiteral("Ab"));
        EXPECT_TRUE(form.isVisible());
        Type(form.EditPassword, QStringLiteral("1"));
        EXPECT_FALSE(form.isVisible());
        EXPECT_EQ(form.result(), mrOk);
    }
    {
        SCOPED_TRACE("wrong letter corrected");
        TFormPassword form(&m_owner);
        form.show();
        Type(form.EditPassword, QStringLiteral("Ax"));
        // Backspace after "Ax" leaves "A", and "b1" then makes "Ab1". The match is on the field's
        // current text, not on the keys typed.
        KeyClick(form.EditPassword, Qt::Key_Backspace);
        Type(form.EditPassword, QStringLiteral("b1"));
        EXPECT_FALSE(form.isVisible());
        EXPECT_EQ(form.result(), mrOk);
    }
    // Enter or Esc closes the form with mrCancel unless the text matches. "ab1" differs from the
    // password only in case.
    const struct { const char *name; QString typed; int key; } kRefused[] = {
        {"Enter on the right text's start", QStringLiteral("Ab"), Qt::Key_Return},
        {"Enter on a wrong text", QStringLiteral("ab1"), Qt::Key_Enter},
        {"Esc", QString(), Qt::Key_Escape},
    };
    for (const auto &c : kRefused) {
        SCOPED_TRACE(c.name);
        TFormPassword form(&m_owner);
        form.show();
        Type(form.EditPassword, c.typed);
        EXPECT_TRUE(form.isVisible()) << "letter case counts";
        KeyClick(form.EditPassword, c.key);
        EXPECT_FALSE(form.isVisible());
        EXPECT_EQ(form.result(), mrCancel);
    }

    // ExecFormPassword runs the same form modally: typing the password gives mrOk, and closing by
    // the frame gives mrCancel.
    WhenShown<TFormPassword>(FormPassword, [](TFormPassword *form) { Type(form->EditPassword, "Ab1"); });
    EXPECT_EQ(ExecFormPassword(&m_owner), mrOk);
    WhenShown<TFormPassword>(FormPassword, [](TFormPassword *form) { form->close(); });
    EXPECT_EQ(ExecFormPassword(&m_owner), mrCancel);
}

TEST_F(Dialogs, BoxesReturnWhereTheyWereLeft)
{
    // The params ini holds each form's place in a section named after its object name.
    TFastIni &ini = *ParamsIni();
    ini.WriteInteger(QStringLiteral("FormYesNo"), QStringLiteral("Left"), 20);
    ini.WriteInteger(QStringLiteral("FormYesNo"), QStringLiteral("Top"), 30);
    ini.WriteInteger(QStringLiteral("FormYesNo"), QStringLiteral("Width"), 600);
    ini.WriteInteger(QStringLiteral("FormYesNo"), QStringLiteral("Height"), 300);
    // Left and Top are the frame's corner, Width and Height the client area.
    QRect shown;
    WhenShown<TFormYesNo>(FormYesNo, [&shown](TFormYesNo *form) {
        // Position from the frame and size from the client area, matching how the stored values
        // are read.
        shown = QRect(form->frameGeometry().topLeft(), form->size());
        form->BitBtnCancel->click();
    });
    // The answer is ignored; only the place the box opened at matters.
    AskYesNo(&m_owner, QStringLiteral("?"), QString());
    EXPECT_EQ(shown, QRect(20, 30, 600, 300));

    // Every remembering box stores its place under its own name when closed.
    WhenShown<TFormMsg>(FormMsg, [&shown](TFormMsg *form) {
        shown = QRect(form->frameGeometry().topLeft(), form->size());
        form->ButtonOk->click();
    });
    ShowMessageOk(&m_owner, QStringLiteral("!"), QString());
    // No FormMsg section was written in this test, so the box opened at a place of its own. The
    // values stored on close must match where it was.
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("FormMsg"), QStringLiteral("Left"), -99), shown.x());
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("FormMsg"), QStringLiteral("Width"), -99), shown.width());
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("FormMsg"), QStringLiteral("Height"), -99), shown.height());

    WhenShown<TFormInputText>(FormInputText, [](TFormInputText *form) { form->ButtonCancel->click(); });
    QString text;
    InputText(&m_owner, text, QString());
    // Even a cancelled input stores its place. FormExit was never shown, so it has no section.
    EXPECT_TRUE(ini.ValueExists(QStringLiteral("FormInputText"), QStringLiteral("Left")));
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("FormExit")));
}

// Each form is shown without a modal loop and resized to two widths. The message's OK button stays
// centred in its bottom panel, the yes/no buttons split the width in half, and the input buttons
// sit 16 px either side of the panel's centre.
TEST_F(Dialogs, ButtonsFollowTheWindowWidth)
{
    TFormMsg msg(&m_owner);
    // 400 'w's with every second one turned into a space give 200 words "w ", a long text that has
    // to wrap.
    msg.Label1->setText(QString(400, QLatin1Char('w')).replace(QStringLiteral("ww"), QStringLiteral("w ")));
    msg.show();
    TFormYesNo yesNo(&m_owner);
    yesNo.show();
    TFormInputText input(&m_owner);
    input.show();
    for (const int width : {500, 901}) {
        SCOPED_TRACE(width);
        msg.resize(width, 400);
        yesNo.resize(width, 300);
        input.resize(width, 250);
        // Resizes arrive as events, and processing them lets the layouts place the buttons before
        // the checks.
        QApplication::processEvents();
        EXPECT_EQ(msg.ButtonOk->x(), (msg.PanelBot->width() - msg.ButtonOk->width()) / 2);
        EXPECT_LE(msg.Label1->width(), msg.PanelMsg1->width()) << "a long message wraps";
        // At width 901 the Да button is 450 px wide and Нет starts at 450 and ends at the panel's
        // right edge, so Нет takes the odd pixel.
        EXPECT_EQ(yesNo.BitBtnOk->width(), yesNo.width() / 2);
        EXPECT_EQ(yesNo.BitBtnCancel->x(), yesNo.width() / 2);
        EXPECT_EQ(yesNo.BitBtnCancel->geometry().right() + 1, yesNo.PanelBot->width());
        // h is the panel's centre. OK must end 16 px left of it, and Cancel must begin 16 px right
        // of it.
        const int h = input.PanelBot->width() / 2;
        EXPECT_EQ(input.ButtonOk->x(), h - input.ButtonOk->width() - 16);
        EXPECT_EQ(input.ButtonCancel->x(), h + 16);
    }
}

// A message never sizes its box: the box opens at its own size or the one it
// was left at, within the screen, whatever the text. A word-wrapped label
// asked the layout for its longest word: a refusal naming an entry of 260
// bytes gave a box 2,657 px wide on the 800 px offscreen screen.
TEST_F(Dialogs, MessageBoxKeepsItsSizeWhateverTheText)
{
    // The available geometry is the screen area the window system leaves for windows.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // 130 Cyrillic letters take two UTF-8 bytes each, giving the 260-byte name the comment above
    // describes.
    const QString refusal = QStringLiteral("Не удалось импортировать проект из ZIP файла:\n"
                                           "Архив содержит недопустимый элемент \"")
                            + QString(130, QChar(u'ж')) + QStringLiteral("\":\nимя длиннее 255 байт");
    // The refusal of a path of 32,766 components, named whole: 65,593
    // characters.
    const QString deep = QStringLiteral("Архив содержит недопустимый элемент \"")
                         + QStringLiteral("a/").repeated(32765) + QStringLiteral("a\":\nпуть длиннее 4095 байт");
    // 32,765 "a/" pairs plus a final "a" make 32,766 components. This checks that the whole
    // message has the length the comment gives.
    ASSERT_EQ(deep.size(), 65593);
    const struct
    {
        const char *what;
        QString text;
        QSize stored;  // empty: none stored
        bool scrolls;  // the text is longer than the box
    } cases[] = {
        {"a short text", QStringLiteral("Проект сохранён"), {}, false},
        {"a name of 260 bytes", refusal, {}, false},
        {"a path of 32,766 components", deep, {}, true},
        {"a name of 260 bytes in a small stored size", refusal, {420, 300}, true},
        {"a stored size wider than the screen", refusal, {screen.width() + 500, 300}, false},
    };
    TFastIni &ini = *ParamsIni();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with no stored place, because the box writes its own place on close and
        // that place would otherwise carry into the next case.
        ini.EraseSection(QStringLiteral("FormMsg"));
        // The size the box opens at when nothing is stored. A stored size is clipped to the
        // screen, one dimension at a time, so a stored width of screen width + 500 gives the
        // screen width.
        QSize want(634, 396);
        if (!c.stored.isEmpty()) {
            ini.WriteInteger(QStringLiteral("FormMsg"), QStringLiteral("Left"), screen.x());
            ini.WriteInteger(QStringLiteral("FormMsg"), QStringLiteral("Top"), screen.y());
            ini.WriteInteger(QStringLiteral("FormMsg"), QStringLiteral("Width"), c.stored.width());
            ini.WriteInteger(QStringLiteral("FormMsg"), QStringLiteral("Height"), c.stored.height());
            want = c.stored.boundedTo(screen.size());
        }
        QRect shown;
        QSize frame;  // what the frame adds to the client area
        WhenShown<TFormMsg>(FormMsg, [&shown, &frame, &c](TFormMsg *form) {
            // Lets the layout settle so the geometry and the scroll range are final before they
            // are read.
            QApplication::processEvents();
            shown = form->geometry();
            frame = form->frameGeometry().size() - shown.size();
            TMessageText *text = form->Label1;
            EXPECT_EQ(text->text(), c.text);
            // idealWidth is the width the text needs. If it exceeds the viewport, some word did
            // not break and would run off the side.
            EXPECT_LE(text->document()->idealWidth(), text->viewport()->width())
                << "a word too long for a line breaks inside itself";
            // A non-zero maximum means the text is taller than its viewport.
            const bool scrolls = text->verticalScrollBar()->maximum() > 0;
            EXPECT_EQ(scrolls, c.scrolls) << "a text longer than the box scrolls in it";
            // A short text is centred vertically, so its viewport starts below the top. A
            // scrolling text fills the height from 0.
            EXPECT_EQ(text->viewport()->y() > 0, !scrolls) << "a text shorter than its place sits in the middle";
            form->ButtonOk->click();
        });
        ShowMessageError(&m_owner, c.text, QStringLiteral("Ошибка"));
        // The expected client size is also bounded by the screen minus the frame, so the frame
        // fits on the screen too: a stored width of screen width + 500 ends up as the screen width
        // minus the frame width.
        EXPECT_EQ(shown.size(), want.boundedTo(screen.size() - frame)) << "the frame fits on the screen too";
        EXPECT_LE(shown.width() + frame.width(), screen.width());
    }
}

TEST(FileVersion, OnlyTheProgramItselfHasOne)
{
    // The running program's version must match the build's version macros, read both through
    // ProgramVersion and from the executable file itself.
    const TFileVersion own = ProgramVersion();
    EXPECT_EQ(FormatFullVersion(own), QStringLiteral(KOR_VERSION_TEXT));
    // Seeded with 7 so a call that writes nothing leaves every number at 7.
    quint16 a = 7, b = 7, c = 7, d = 7;
    EXPECT_TRUE(GetFileVersionNumbers(QCoreApplication::applicationFilePath(), a, b, c, d));
    EXPECT_EQ(a, KOR_VERSION_MAJOR);
    EXPECT_EQ(b, KOR_VERSION_MINOR);
    EXPECT_EQ(c, KOR_VERSION_PATCH);
    EXPECT_EQ(d, KOR_VERSION_TWEAK);

    QTemporaryDir dir;
    const QString other = dir.filePath("other.exe");
    // A two-byte file that starts like an executable but carries no version. It is checked
    // alongside a missing file and an empty path.
    ASSERT_TRUE(kortest::WriteAll(other, "MZ"));
    for (const QString &file : {other, dir.filePath("missing.exe"), QString()}) {
        a = b = c = d = 7;
        EXPECT_FALSE(GetFileVersionNumbers(file, a, b, c, d));
        // 4 × 7 = 28, so none of the outputs were written on failure.
        EXPECT_EQ(a + b + c + d, 28) << "left untouched";
    }

    // The short format uses the first three numbers and the full format all four, joined by dots.
    const TFileVersion v{2, 0, 5, 17};
    EXPECT_EQ(QLatin1Char('v') + FormatShortVersion(v), QStringLiteral("v2.0.5"));
    EXPECT_EQ(QStringLiteral("Версия: ") + FormatFullVersion(v), QStringLiteral("Версия: 2.0.5.17"));
}

TEST(Splash, TitleShowsShortVersionAndSizeFollowsPicture)
{
    // With no picture given, the splash is 640×480, stays on top, and its title is "v" followed by
    // the short version.
    TFormSplash splash;
    EXPECT_EQ(splash.windowTitle(), QLatin1Char('v') + FormatShortVersion(ProgramVersion()));
    EXPECT_EQ(splash.size(), QSize(640, 480));
    EXPECT_TRUE(splash.windowFlags() & Qt::WindowStaysOnTopHint);

    QPixmap picture(300, 200);
    picture.fill(Qt::darkBlue);
    // With a picture, the window and its image both take the picture's size once shown and laid
    // out.
    TFormSplash small(nullptr, picture);
    small.show();
    QApplication::processEvents();
    EXPECT_EQ(small.size(), QSize(300, 200));
    EXPECT_EQ(small.Image1->size(), QSize(300, 200));
}

TEST(About, ShowsVersionOpensLinksAndClosesOnAnyKey)
{
    std::vector<QUrl> opened;
    // Installs a recorder, so link clicks land in opened and report success instead of going to
    // the system.
    SetUrlOpener([&](const QUrl &url) {
        opened.push_back(url);
        return true;
    });
    {
        TFormAbout about;
        EXPECT_EQ(about.windowTitle(), QStringLiteral("О программе"));
        EXPECT_EQ(about.LabelVer->text(), QStringLiteral("Версия: ") + FormatFullVersion(ProgramVersion()));
        EXPECT_TRUE(about.ButtonOk->isDefault());
        about.show();
        QApplication::processEvents();
        EXPECT_EQ(about.ButtonOk->x(), (about.width() - about.ButtonOk->width()) / 2);

        for (QLabel *link : {about.LabelKorPlc, about.Labelwww, about.LabelVideo}) {
            SCOPED_TRACE(link->objectName().toStdString());
            // Hovering colours a link blue; leaving gives it back the window's own text colour.
            QEvent enter(QEvent::Enter);
            QApplication::sendEvent(link, &enter);
            EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor(Qt::blue));
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(link, &leave);
            EXPECT_EQ(link->palette().color(QPalette::WindowText), about.palette().color(QPalette::WindowText));
            // Only a left-button release is sent, with no press, so the release alone is what
            // opens a link.
            QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), link->mapToGlobal(QPointF(2, 2)),
                                Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(link, &release);
        }
        ASSERT_EQ(opened.size(), 3u);
        // The first two links open the URL built from the text they show; the video link opens
        // kAboutVideoChannel.
        EXPECT_EQ(opened[0], QUrl::fromUserInput(about.LabelKorPlc->text())) << "opens what it shows";
        EXPECT_EQ(opened[1], QUrl::fromUserInput(about.Labelwww->text()));
        EXPECT_EQ(opened[2], QUrl(QString::fromLatin1(kAboutVideoChannel)));
    }
    // Cleared while opened is still alive, because the installed lambda refers to it by reference.
    SetUrlOpener({});

    const struct { const char *name; int key; QString text; } kKeys[] = {
        {"letter", Qt::Key_A, QStringLiteral("a")},
        {"Esc", Qt::Key_Escape, QString()},
        {"Enter", Qt::Key_Return, QString()},
        {"Shift", Qt::Key_Shift, QString()},
    };
    for (const auto &k : kKeys) {
        SCOPED_TRACE(k.name);
        TFormAbout about;
        about.show();
        // Any key on the OK button closes the window, even Shift alone with no text.
        KeyClick(about.ButtonOk, k.key, k.text);
        EXPECT_FALSE(about.isVisible());
    }
}

} // namespace

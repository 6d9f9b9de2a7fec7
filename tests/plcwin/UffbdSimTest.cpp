// The FBD controller window against a simulated controller: the main window
// with a project whose map holds the controller, its map thread on a short
// cycle, and the results routed to the window as in the program.

#include "app/MainSetupFixture.h"

#include "maps/Umapbutton.h"
#include "params/Tparamlist.h"
#include "plc/Plc.h"
#include "plc/Umapthread.h"
#include "plc/Workerresults.h"
#include "plcwin/SimFaultTable.h"
#include "plcwin/Uffbd.h"
#include "params/Uffbdsetpoint.h"
#include "shell/Codepage.h"
#include "shell/Fastini.h"
#include "shell/Formatmask.h"
#include "shell/Settings.h"
#include "sim/SimController.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QStatusBar>
#include <QTreeWidget>

#include <functional>
#include <memory>

namespace {

// Drives the FBD controller window end to end against a simulated controller on a loopback
// address. The fixture loads the simulator with inputs, control points, set points and a
// channel-name record, then writes a project holding that controller. It starts the main window
// and points the map threads at the simulator's port. Each test opens the window through the map
// page's popup command and waits until both lists are filled. It then acts through the window's
// commands and checks what the simulator received, which message boxes the fake dialogs logged and
// what the window shows.
[[maybe_unused]] auto *const gGuard = kortest::AddLoopbackGuard();

// Loopback address the simulator listens on and that the project's controller is given; the other
// controllers in the geometry test sit at neighbouring addresses.
const QString kHost = QStringLiteral("127.0.20.1");
// The shared helpers' usual wait, to which each fault row adds its reconnect time.
constexpr auto kWait = kortest::kEventTimeout;

// Controller texts and INI files hold captions as ANSI bytes, so UTF-8 literals pass through
// StringToAnsi before they reach the simulator or a file; the window shows them decoded again.
QByteArray Ansi(const char *utf8)
{
    return StringToAnsi(QString::fromUtf8(utf8));
}

// Expected numbers are written with a point and turned to the locale's decimal point, since the
// lists format values with it.
QString Shown(const char *text)
{
    QString s = QString::fromLatin1(text);
    s.replace(QLatin1Char('.'), QLocale().decimalPoint());
    return s;
}

// Windows freed with deleteLater only go once DeferredDelete events are delivered; after this call
// a QPointer to a closed window is null at once.
void FlushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Start of the text in status panel 1 for every failed poll; a colon and the reason may follow.
const QString kPollError = QStringLiteral("Ошибка опроса контроллера");

// Column 2 holds the values in both lists.
QStringList ValueColumn(const QTreeWidget *list)
{
    QStringList texts;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        texts << list->topLevelItem(i)->text(2);
    return texts;
}

// An empty list would equal a list of zero "?" texts, so it is refused explicitly: a window whose
// rows were cleared does not pass as showing unknowns.
bool AllUnknown(const QStringList &texts)
{
    return !texts.isEmpty() && texts == QStringList(texts.size(), QStringLiteral("?"));
}

// Holds the simulator for the whole test; m_polls is raised through m_pollCounter each time the
// map thread reports a poll, and SettlePolls waits on it.
class FbdWindowSim : public kortest::TMainSetupFixture
{
protected:
    void SetUp() override
    {
        // The simulator starts before the project is written, because the map threads later need
        // m_sim.Port(). Port 0 is passed here and the port actually used is read back through
        // m_sim.Port().
        TMainSetupFixture::SetUp();
        InstallFbdWindows();
        ASSERT_TRUE(m_sim.Start(kHost, 0)) << m_sim.LastError().toStdString();
        // Input and output state the lamps and labels are checked against: the first test expects
        // lamps 0 and 1 on from diBits 3, lamps 10 and 12 on from doBits 5, T5 as ERR with this
        // fault mask, and the clock as 12:30:05 on 15/03/2024.
        TSimIoState io;
        io.diBits = 3;
        io.doBits = 5;
        io.t[4] = 60.0f;
        io.faultBits = 0x10;
        io.day = 15;
        io.month = 3;
        io.year = 2024;
        io.hour = 12;
        io.minute = 30;
        io.second = 5;
        m_sim.SetIoState(io);
        // Rows are divider, ANSI caption and value; divider 10 shows one decimal ("65.4") and
        // divider 100 two ("2.35").
        m_sim.SetControlPoints({
            {10, Ansi("Температура подачи"), 65.4f},
            {10, Ansi("Температура обратки"), 48.1f},
            {100, Ansi("Давление, бар"), 2.35f},
            {1, Ansi("Наружная температура"), -7.0f},
        });
        // Rows are divider, low limit, upper limit, caption and value, with limits scaled by the
        // divider: 300 and 900 over 10 show as 30.0 and 90.0. The write tests use row 3, limits
        // 0.0 to 10.0. Row 1 accepts only 0 to 1, so a loaded 5 falls outside it.
        m_sim.SetSetPoints({
            {10, 300, 900, Ansi("Уставка подачи"), 70.0f},
            {1, 0, 1, Ansi("Режим лето"), 0.0f},
            {100, 50, 600, Ansi("Давление max"), 4.5f},
            {10, 0, 100, Ansi("Уставка 4"), 1.0f},
            {10, 0, 100, Ansi("Уставка 5"), 2.0f},
        });
        // Supplies the channel names; OpenAndFill waits until DI1's header has left its default
        // text, and the first test expects "DI1: Насос".
        m_sim.SetFileRecord(0xFFFE, 256, Ansi("Насос"));

        // Written while the simulator runs and before Start, so the main window loads a project
        // whose first map holds this controller.
        WriteProjectWithController(QStringLiteral("Plant"), kHost);
        StartAgainstTheSimulator();
    }

    // The main window on the project; the map's thread again, talking to
    // the simulator's port on a short cycle.
    void StartAgainstTheSimulator()
    {
        Start();
        // The threads are pointed at the simulator's port before RestartMapThread, so the thread
        // it starts polls the simulator and reports each poll to m_pollCounter.
        kortest::UseSimulatorMapThreads(m_sim.Port(), m_pollCounter, m_polls);
        // Also called after the main form is closed and reset, so m_frame and m_plc are read
        // afresh each time; pointers from the previous form would be stale.
        m_frame = MapsList.Get(0)->Frame();
        m_frame->RestartMapThread();
        m_plc = m_frame->Plcs()->Get(0);
        ASSERT_NE(m_plc, nullptr);
    }

    void TearDown() override
    {
        // A controller taken off its map goes before the map's page, which
        // holds its icon.
        m_held.reset();
        // Stop closes the main window while the simulator still answers; the FBD windows are then
        // closed and their deletes flushed before the simulator stops.
        Stop();
        CloseAllAndFreeFbdWindows();
        FlushDeletes();
        m_sim.Stop();
        TMainSetupFixture::TearDown();
    }

    // Opened as the map page's command does, then filled by the thread.
    TFormFbd *OpenAndFill()
    {
        // The popup handler acts on the component the menu was opened over, so the controller's
        // icon is set as PopupComponent first; the handler then sets up the FBD item, which is
        // checked as visible and enabled.
        m_frame->PopupComponent = dynamic_cast<QWidget *>(m_plc->Icon());
        m_frame->PopupMenuPlcPopup();
        EXPECT_TRUE(m_frame->pmFbdWp->isVisible());
        EXPECT_TRUE(m_frame->pmFbdWp->isEnabled());
        m_frame->pmFbdWp->trigger();
        // The window is found through the controller, which holds its FBD window; a null result
        // ends the helper and the caller's ASSERT fails.
        auto *window = qobject_cast<TFormFbd *>(m_plc->FbdWindow());
        if (!window)
            return nullptr;
        // Ready means four control rows and five set point rows, a value in the last control row,
        // set point 4 known and DI1's header renamed, so every kind of read has come back at least
        // once.
        EXPECT_TRUE(kortest::WaitUntil(
            [&] {
                return window->ListViewWP->topLevelItemCount() == 4 && window->ListViewSP->topLevelItemCount() == 5
                       && !window->ListViewWP->topLevelItem(3)->text(2).isEmpty()
                       && window->IsSetPointValueKnown(4) && window->LabelHdrDI[0]->text() != QStringLiteral("DI 1");
            }));
        return window;
    }

    void Select(TFormFbd *window, int row)
    {
        // Both the current item and the selection are set, so the row counts whichever of the two
        // a command looks at.
        window->ListViewSP->setCurrentItem(window->ListViewSP->topLevelItem(row));
        window->ListViewSP->topLevelItem(row)->setSelected(true);
    }

    // The set point dialog, answered with text and OK; during runs first.
    void AnswerSetPointDialog(const QString &text, std::function<void()> during = {})
    {
        // Registered before the command that opens the dialog, since the modal dialog blocks that
        // command until it is closed.
        kortest::WhenModal([text, during](QWidget *modal) {
            auto *dialog = qobject_cast<TFormFbdSetPoint *>(modal);
            ASSERT_NE(dialog, nullptr);
            // FormFbdSetPoint is the global set point dialog, so the modal seen must be that one.
            ASSERT_EQ(dialog, FormFbdSetPoint);
            // `during` may remove or delete the controller; when that has already taken the dialog
            // away, FormFbdSetPoint is null and nothing is typed or clicked.
            if (during)
                during();
            if (!FormFbdSetPoint)
                return;
            dialog->Edit1->setText(text);
            dialog->Button1->click();
        });
    }

    std::vector<kortest::TFakeDialogs::TCall> Boxes() const
    {
        std::vector<kortest::TFakeDialogs::TCall> boxes;
        // Only OK and error message boxes count; file dialog calls in the same log are left out.
        for (const auto &call : m_dialogs.calls)
            if (call.kind == kortest::TFakeDialogs::TKind::MessageOk
                || call.kind == kortest::TFakeDialogs::TKind::MessageError)
                boxes.push_back(call);
        return boxes;
    }

    // Lets a few more cycles pass (results that should not come): four
    // register reads, or four seconds where nothing reads registers.
    void Settle()
    {
        // Code 3 requests counted before the wait; the wait ends after four more or at four
        // seconds. Its result is ignored, since only the pause is needed.
        const quint32 polls = m_sim.RequestCount(3);
        kortest::WaitUntil([&] { return m_sim.RequestCount(3) >= polls + 4; }, std::chrono::milliseconds(4000));
    }

    // Waits until the map thread has reported n more polls, answered or not.
    void SettlePolls(int n)
    {
        // Polls seen so far; failed polls are reported too, so this also advances while nothing
        // answers.
        const int seen = m_polls;
        EXPECT_TRUE(kortest::WaitUntil([&] { return m_polls >= seen + n; }));
    }

    // Panel 0 carries the update count, panel 1 the poll status.
    static QString Status(const TFormFbd *window, int panel) { return window->StatusPanels[size_t(panel)]->text(); }

    // Every value, lamp and reading of the window unknown, and why.
    static bool ShowsNothingAsLive(const TFormFbd *window)
    {
        // Every lamp must be unknown, not merely off.
        for (int state : window->LampStates)
            if (state != kLampUnknown)
                return false;
        // One label from each group: a temperature, an analog input and output, the battery
        // voltage and the clock.
        for (const QLabel *label : {window->LabelT[0], window->LabelAI[0], window->LabelAO[1], window->LabelUBat,
                                    window->LabelDate, window->LabelTime})
            if (label->text() != QStringLiteral("?"))
                return false;
        return AllUnknown(ValueColumn(window->ListViewWP)) && AllUnknown(ValueColumn(window->ListViewSP))
               && Status(window, 1).startsWith(kPollError);
    }

    // Live means both lists complete with no "?" or empty value, DI1's lamp on from diBits 3, the
    // simulator's clock shown and status OK.
    static bool ShowsLiveValues(const TFormFbd *window)
    {
        const QStringList wp = ValueColumn(window->ListViewWP);
        const QStringList sp = ValueColumn(window->ListViewSP);
        return wp.size() == 4 && sp.size() == 5 && !wp.contains(QStringLiteral("?")) && !wp.contains(QString())
               && !sp.contains(QStringLiteral("?")) && window->LampStates[0] == kLampOn
               && window->LabelTime->text() == QStringLiteral("12:30:05") && Status(window, 1) == QStringLiteral("OK");
    }

    TSimController m_sim;
    QObject m_pollCounter;
    int m_polls = 0;
    // Taken from the main window's map list; valid only until m_form is reset.
    TFrameMap *m_frame = nullptr;
    TPlc *m_plc = nullptr;
    // Receives a controller taken off its map by Plcs()->Remove, keeping it alive until TearDown
    // resets it first.
    std::unique_ptr<TPlc> m_held;
};

TEST_F(FbdWindowSim, OpensFromTheMapAndShowsTheController)
{
    TFormFbd *window = OpenAndFill();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->ListViewWP->topLevelItem(0)->text(1), QStringLiteral("Температура подачи"));
    // Row 2 has divider 100, so 2.35 keeps two decimals.
    EXPECT_EQ(window->ListViewWP->topLevelItem(2)->text(2), Shown("2.35"));
    EXPECT_EQ(window->ListViewSP->topLevelItem(0)->text(2), Shown("70.0"));
    // Limits scaled by divider 10: 300 / 10 = 30.0 and 900 / 10 = 90.0.
    EXPECT_EQ(window->ListViewSP->topLevelItem(0)->text(3), Shown("30.0"));
    EXPECT_EQ(window->ListViewSP->topLevelItem(0)->text(4), Shown("90.0"));
    EXPECT_EQ(window->LabelHdrDI[0]->text(), QStringLiteral("DI1: Насос"));
    EXPECT_EQ(window->LabelSPCount->text(), QStringLiteral("Точек регулирования: 5"));
    // The clock is waited for rather than read at once, since OpenAndFill did not wait on it.
    ASSERT_TRUE(kortest::WaitUntil([&] { return window->LabelTime->text() == QStringLiteral("12:30:05"); }));
    EXPECT_EQ(window->LabelDate->text(), QStringLiteral("15/03/2024"));
    // The fault mask from SetUp marks T5 ERR although t[4] holds 60.0.
    EXPECT_EQ(window->LabelT[4]->text(), QStringLiteral("ERR"));
    // diBits 3 lights lamps 0 and 1; doBits 5 lights lamps 10 and 12.
    EXPECT_EQ(window->LampStates[0], kLampOn);
    EXPECT_EQ(window->LampStates[1], kLampOn);
    EXPECT_EQ(window->LampStates[2], kLampOff);
    EXPECT_EQ(window->LampStates[10], kLampOn);
    EXPECT_EQ(window->LampStates[12], kLampOn);

    // The command again: the same window asks for everything anew.
    m_frame->pmFbdWp->trigger();
    // The command reuses the controller's window; the list of FBD windows still holds one.
    EXPECT_EQ(m_plc->FbdWindow(), window);
    EXPECT_EQ(FormFbdList->Count(), 1);
    // The set points come back in full, so the repeated command asked for them anew.
    ASSERT_TRUE(kortest::WaitUntil([&] { return m_plc->SetPoints().Count() == 5 && window->IsSetPointValueKnown(4); }));
}

TEST_F(FbdWindowSim, OneSetPointIsWrittenAndTheValuesReadAgain)
{
    TFormFbd *window = OpenAndFill();
    ASSERT_NE(window, nullptr);
    // Row 3 is "Уставка 4": divider 10, limits 0.0 to 10.0, so 2.5 is accepted.
    Select(window, 3);
    // Typed with a comma; the dialog reads it as 2.5.
    AnswerSetPointDialog(QStringLiteral("2,5"));
    window->pmSpEditClick();
    // Set point registers start at 0x2800, two per float, so row 3 is 0x2800 + 3 × 2 = 0x2806.
    // 2.5f is 0x40200000 as an IEEE 754 single: high word 0x4020, low word 0x0000.
    EXPECT_EQ(window->PendingWrite.Address, 0x2806);
    EXPECT_EQ(window->PendingWrite.ValueLow, 0x0000);
    EXPECT_EQ(window->PendingWrite.ValueHigh, 0x4020);

    // The success box appears only once the simulator has answered the write.
    ASSERT_TRUE(kortest::WaitUntil([&] { return !Boxes().empty(); }));
    EXPECT_EQ(m_sim.Bytes(0x2806, 2).toHex(' '), QByteArray("00 00 20 40"));
    // Exactly one code 16 request: one write for one set point.
    EXPECT_EQ(m_sim.RequestCount(16), 1u);
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, kortest::TFakeDialogs::TKind::MessageOk);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Точка регулирования \"Уставка 4\" успешно записана в контроллер ..."));
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Сообщение"));
    // Auto refresh is off: only the write asks for the values again.
    ASSERT_TRUE(kortest::WaitUntil([&] { return window->ListViewSP->topLevelItem(3)->text(2) == Shown("2.5"); }));
}

TEST_F(FbdWindowSim, AnExceptionAnswerGivesOneErrorBox)
{
    TFormFbd *window = OpenAndFill();
    ASSERT_NE(window, nullptr);
    // Exception 4 only for code 16 requests, so reads keep answering and only the write is
    // refused.
    m_sim.SetException(4);
    m_sim.SetFaultFilter(16);
    Select(window, 3);
    AnswerSetPointDialog(QStringLiteral("3"));
    window->pmSpEditClick();
    ASSERT_TRUE(kortest::WaitUntil([&] { return !Boxes().empty(); }));
    // More cycles pass, so a second box raised by later polls would be seen.
    Settle();
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, kortest::TFakeDialogs::TKind::MessageError);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Не удалось записать значение точки регулирования \"Уставка 4\" ..."));
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Ошибка"));
}

// One value unread, one outside its limits, one refused by the controller:
// the rest is written, and one report names them all.
TEST_F(FbdWindowSim, WriteAllReportsOnceWhenEveryWriteHasAnswered)
{
    TFormFbd *window = OpenAndFill();
    ASSERT_NE(window, nullptr);
    // A single write first: its answer is its own, and the later write of
    // the same words by the whole run reports only in the run's report.
    Select(window, 3);
    // Writes 2.0f at 0x2806; the run below writes the same value there again.
    AnswerSetPointDialog(QStringLiteral("2"));
    window->pmSpEditClick();
    ASSERT_TRUE(kortest::WaitUntil([&] { return Boxes().size() == 1; }));
    m_dialogs.calls.clear();

    // The values can no longer be read: none is known.
    m_sim.SetException(4);
    m_sim.SetFaultFilter(3);
    m_sim.SetFaultAddress(0x2800);
    window->BitBtnRenewClick();
    ASSERT_TRUE(kortest::WaitUntil([&] { return !window->IsSetPointValueKnown(0); }));

    const QString file = Docs() + QStringLiteral("sp.ini");
    // Captions match rows by name: rows 0 to 3 get 75, 5, 3 and 2, while "Другая" matches none.
    // Four are read and "Уставка 5" stays unknown.
    ASSERT_TRUE(kortest::WriteAll(file, "[SP_LIST]\r\nCount=5\r\n"
                                        "[0]\r\nCaption=" + Ansi("Уставка подачи") + "\r\nValue=75\r\n"
                                        "[1]\r\nCaption=" + Ansi("Режим лето") + "\r\nValue=5\r\n"
                                        "[2]\r\nCaption=" + Ansi("Давление max") + "\r\nValue=3\r\n"
                                        "[3]\r\nCaption=" + Ansi("Уставка 4") + "\r\nValue=2\r\n"
                                        "[4]\r\nCaption=" + Ansi("Другая") + "\r\nValue=9\r\n"));
    m_dialogs.fileAnswers.push_back(file);
    window->pmLoadFromFileClick();
    // Loading is synchronous: its box is there without waiting.
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, QStringLiteral("Прочитано 4 точек регулирования ..."));
    EXPECT_EQ(window->ListViewSP->topLevelItem(0)->text(2), Shown("75.0"));
    m_dialogs.calls.clear();

    // Now writes to 0x2804, row 2's registers, are refused, while reads answer again.
    m_sim.SetFaultFilter(16);
    m_sim.SetFaultAddress(0x2804);
    // Counters cleared so code 16 counts only this run's writes.
    m_sim.ResetCounters();
    window->pmWriteAllClick();
    ASSERT_TRUE(kortest::WaitUntil([&] { return !Boxes().empty(); }));
    Settle();
    const auto boxes = Boxes();
    // Row 0 (75, within 30 to 90) and row 3 (2) are written, and row 2 (3, within 0.5 to 6.0) is
    // refused. Row 4 is skipped as never read, and row 1 (5, above its limit of 1) as out of
    // limits. Three writes go out, for rows 0, 2 and 3.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, kortest::TFakeDialogs::TKind::MessageError);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Записано точек регулирования: 2\n"
                                            "Не удалось записать: \"Давление max\"\n"
                                            "Пропущены (значение не прочитано): \"Уставка 5\"\n"
                                            "Пропущены (значение вне пределов): \"Режим лето\""));
    EXPECT_EQ(m_sim.RequestCount(16), 3u);
    // 0x2802 and 0x2808 keep the simulator's own 0.0 and 2.0.
    EXPECT_EQ(m_sim.Float(0x2800), 75.0f);
    EXPECT_EQ(m_sim.Float(0x2806), 2.0f);
    EXPECT_EQ(m_sim.Float(0x2802), 0.0f) << "out of limits: not written";
    EXPECT_EQ(m_sim.Float(0x2808), 2.0f) << "never read: not written as 0";
}

TEST_F(FbdWindowSim, AControllerTakenOffItsMapDuringTheDialogGetsNothing)
{
    TFormFbd *window = OpenAndFill();
    ASSERT_NE(window, nullptr);
    Select(window, 3);
    m_sim.ResetCounters();
    // Remove hands the controller out as a unique_ptr while the dialog is open; m_held keeps it
    // alive, so the window and m_plc stay valid.
    AnswerSetPointDialog(QStringLiteral("3"), [this] { m_held = m_frame->Plcs()->Remove(m_plc); });
    window->pmSpEditClick();
    // The box is raised before pmSpEditClick returns, so no wait is needed.
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Контроллер больше не на карте: значение не записано."));
    // Cycles pass and still no code 16 request has gone out.
    Settle();
    EXPECT_EQ(m_sim.RequestCount(16), 0u);
    EXPECT_EQ(m_plc->FbdWindow(), window) << "the window stays with its last display";
}

TEST_F(FbdWindowSim, AControllerDestroyedDuringTheDialogClosesItsWindowSafely)
{
    // A QPointer, since the window is freed during the test.
    QPointer<TFormFbd> window = OpenAndFill();
    ASSERT_FALSE(window.isNull());
    Select(window, 3);
    m_sim.ResetCounters();
    // DeletePlc destroys the controller while the dialog is open; the helper's null check then
    // skips typing into the dialog.
    AnswerSetPointDialog(QStringLiteral("3"), [this] { m_frame->Plcs()->DeletePlc(m_plc); });
    window->pmSpEditClick();
    // No box at all: the deletion ends the edit silently.
    EXPECT_TRUE(Boxes().empty());
    FlushDeletes();
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(FormFbdList->Count(), 0);
    EXPECT_EQ(m_sim.RequestCount(16), 0u);
}

TEST_F(FbdWindowSim, SetPointFiles)
{
    TFormFbd *window = OpenAndFill();
    ASSERT_NE(window, nullptr);

    // Saved and loaded back into the rows of the same captions.
    const QString file = Docs() + QStringLiteral("saved.ini");
    // Queues the path the fake save dialog answers with.
    m_dialogs.saveFileAnswers.push_back(file);
    window->pmSetPointsToFileClick();
    EXPECT_TRUE(Boxes().empty());
    // The save dialog was started in the controller's folder.
    EXPECT_EQ(m_dialogs.CallsOf(kortest::TFakeDialogs::TKind::SaveFile).back().text, m_plc->GetFolderPath());
    const QByteArray saved = kortest::ReadAll(file);
    // Header of the set point file, with the count of all five rows.
    EXPECT_TRUE(saved.contains("[SP_LIST]\r\nCount=5\r\n")) << saved.toStdString();

    // A file that cannot be written is reported; the old one stays.
    {
        // The limit holds only inside this block. Writing past 16 bytes fails, so the save is
        // reported and the earlier file keeps its bytes.
        kortest::TFileSizeLimit limit(16);
        m_dialogs.saveFileAnswers.push_back(file);
        window->pmSetPointsToFileClick();
    }
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].kind, kortest::TFakeDialogs::TKind::MessageError);
    EXPECT_TRUE(Boxes()[0].text.startsWith(QStringLiteral("Не удалось сохранить точки регулирования в файл \"")));
    EXPECT_EQ(kortest::ReadAll(file), saved);
    m_dialogs.calls.clear();

    // Captions match by name only. In the first case x, y and z match no row, so two points are
    // read. A file without Count is refused outright, and files matching nothing raise no box.
    const struct
    {
        const char *name;
        QByteArray text;
        QString box;   // empty: no box
    } kCases[] = {
        {"two of five match", "[SP_LIST]\r\nCount=5\r\n[0]\r\nCaption=" + Ansi("Уставка 5") + "\r\nValue=7\r\n"
                              "[1]\r\nCaption=x\r\n[2]\r\nCaption=" + Ansi("Режим лето") + "\r\nValue=1\r\n"
                              "[3]\r\nCaption=y\r\n[4]\r\nCaption=z\r\n",
         QStringLiteral("Прочитано 2 точек регулирования ...")},
        {"none matches", "[SP_LIST]\r\nCount=1\r\n[0]\r\nCaption=x\r\nValue=1\r\n", QString()},
        {"an empty caption never matches", "[SP_LIST]\r\nCount=1\r\n[0]\r\nCaption=\r\nValue=1\r\n", QString()},
        {"no count", "[SP_LIST]\r\n[0]\r\nCaption=x\r\n", QStringLiteral("не содержит точки регулирования !")},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        const QString path = Docs() + QStringLiteral("load.ini");
        ASSERT_TRUE(kortest::WriteAll(path, c.text));
        // Log cleared per case so Boxes() shows only this load.
        m_dialogs.calls.clear();
        m_dialogs.fileAnswers.push_back(path);
        window->pmLoadFromFileClick();
        const auto boxes = Boxes();
        if (c.box.isEmpty()) {
            EXPECT_TRUE(boxes.empty());
            continue;
        }
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes[0].text.endsWith(c.box)) << boxes[0].text.toStdString();
    }
    // After all cases the first case's values remain: "Уставка 5" is row 4 with divider 10,
    // showing 7.0, and "Режим лето" row 1 holds 1.
    EXPECT_EQ(window->ListViewSP->topLevelItem(4)->text(2), Shown("7.0"));
    EXPECT_EQ(m_plc->SetPoints().Get(1)->Value, 1.0f);

    // A name that does not exist.
    m_dialogs.calls.clear();
    m_dialogs.fileAnswers.push_back(Docs() + QStringLiteral("missing.ini"));
    window->pmLoadFromFileClick();
    ASSERT_EQ(Boxes().size(), 1u);
    // The missing file's message carries its whole path.
    EXPECT_EQ(Boxes()[0].text, QStringLiteral("Файл\"") + Docs() + QStringLiteral("missing.ini\" не найден !"));
    // The open dialog starts in the controller's folder too.
    EXPECT_EQ(m_dialogs.CallsOf(kortest::TFakeDialogs::TKind::OpenFile).back().text, m_plc->GetFolderPath());
}

TEST_F(FbdWindowSim, MapCommandsAndTheButton)
{
    TFormFbd *window = OpenAndFill();
    ASSERT_NE(window, nullptr);
    // Map parameters counted before three are added: one from set point row 2, one from control
    // point row 1 and one from channel 61.
    const int boxes = m_frame->Params()->Count();
    Select(window, 2);
    window->pmAddSpParameterClick();
    window->ListViewWP->setCurrentItem(window->ListViewWP->topLevelItem(1));
    window->ListViewWP->topLevelItem(1)->setSelected(true);
    window->pmAddWpParameterClick();
    window->SetPopupChannel(61);
    window->pmAddParamInOutClick();
    EXPECT_EQ(m_frame->Params()->Count(), boxes + 3);

    const int buttons = m_frame->Buttons()->Count();
    Select(window, 2);   // Divider 100
    // The button keeps the typed value, with the format's decimal separator, rather than writing
    // it.
    AnswerSetPointDialog(QStringLiteral("2,5"));
    window->pmCreateButtonClick();
    ASSERT_EQ(m_frame->Buttons()->Count(), buttons + 1);
    TMapButton *button = m_frame->Buttons()->Get(buttons);
    EXPECT_EQ(button->SpeedButton()->Caption(), QStringLiteral("Давление max"));
    // The new button is placed at (10, 10) on the map.
    EXPECT_EQ(button->SpeedButton()->geometry().topLeft(), QPoint(10, 10));
    ASSERT_EQ(button->Actions.Count(), 1);
    const TButtonAction *action = button->Actions.Get(0);
    EXPECT_EQ(action->Kind, akWriteSetPoint);
    EXPECT_EQ(action->PlcName, m_plc->Name());
    EXPECT_EQ(action->PointName, QStringLiteral("Давление max"));
    EXPECT_EQ(action->Value, QStringLiteral("2") + DefaultFormatSettings().DecimalSeparator + QStringLiteral("5"));
    // Adding a button marks the project modified, yet nothing is sent to the controller.
    EXPECT_TRUE(TMapsList::GetModified());
    EXPECT_EQ(m_sim.RequestCount(16), 0u) << "nothing written now";
}

// The window is saved with the project and opened again with it.
TEST_F(FbdWindowSim, ReopenedWithTheProject)
{
    TFormFbd *window = OpenAndFill();
    ASSERT_NE(window, nullptr);
    // Auto refresh ticked here must survive the round trip.
    window->CheckBoxAuto->setChecked(true);
    TMapsList::SetModified(false);
    m_form->close();   // saves the list, then closes its windows
    FlushDeletes();
    EXPECT_EQ(FormFbdList->Count(), 0);
    // m_form is freed before StartAgainstTheSimulator builds a new main window, which also renews
    // m_frame and m_plc.
    m_form.reset();

    StartAgainstTheSimulator();
    ASSERT_NE(ParamsIni(), nullptr);
    // The saved section for the first FBD window names its controller by address.
    EXPECT_EQ(ParamsIni()->ReadString(QStringLiteral("FBD_FORM_0"), QStringLiteral("Ip"), QString()), kHost);
    // Restore opens the window from the saved list against the new form's controller.
    RegisteredWindowList(TWindowListKind::Fbd)->Restore();
    auto *again = qobject_cast<TFormFbd *>(m_plc->FbdWindow());
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->CheckBoxAuto->isChecked());
    EXPECT_TRUE(again->isVisible());
    ASSERT_TRUE(kortest::WaitUntil([&] { return again->ListViewSP->topLevelItemCount() == 5; }));
    // Restoring again reuses it.
    RegisteredWindowList(TWindowListKind::Fbd)->Restore();
    EXPECT_EQ(FormFbdList->Count(), 1);
}

// However the controller stops answering, the window shows nothing as live:
// every value "?" with the reason in the status line, and refreshes that
// bring nothing back are not counted. Once it answers again, the values come
// back without a press.
TEST_F(FbdWindowSim, AControllerThatStopsAnsweringShowsNothingAsLive)
{
    TFormFbd *window = OpenAndFill();
    ASSERT_NE(window, nullptr);
    // Each row of kSimFaultRows gives a way to stop answering, how to turn it on, the status text
    // expected and the extra time a reconnect may take.
    for (const kortest::TSimFaultRow &fault : kortest::kSimFaultRows) {
        SCOPED_TRACE(fault.name);
        // Live values first, so each row starts from a controller that answers.
        window->BitBtnRenewClick();
        ASSERT_TRUE(kortest::WaitUntil([&] { return ShowsLiveValues(window); }));

        fault.on(m_sim);
        ASSERT_TRUE(kortest::WaitUntil([&] { return ShowsNothingAsLive(window); }))
            << ValueColumn(window->ListViewWP).join('|').toStdString() << " "
            << Status(window, 1).toStdString();
        // The status line names the fault: the first failed poll of a
        // refused link still sees the connection closed.
        EXPECT_TRUE(kortest::WaitUntil([&] { return Status(window, 1) == QString::fromUtf8(fault.status); }))
            << Status(window, 1).toStdString();
        EXPECT_FALSE(window->IsSetPointValueKnown(0)) << "nothing left to write back";
        // Refreshes pressed while nothing answers must not raise the count.
        const std::uint32_t counted = window->RequestCount;
        window->BitBtnRenewClick();
        // Three more polls pass, each one failing.
        SettlePolls(3);
        EXPECT_EQ(window->RequestCount, counted);
        EXPECT_TRUE(ShowsNothingAsLive(window));

        // Back to answering; the wait allows the row's reconnect time on top of the usual.
        kortest::AnswerAgain(m_sim);
        EXPECT_TRUE(kortest::WaitUntil([&] { return ShowsLiveValues(window) && window->IsSetPointValueKnown(4); },
                                       kWait + fault.reconnect));
        EXPECT_GT(window->RequestCount, counted) << "the refresh asked meanwhile counts once it came";
        // Panel 0 reads "Обновление" followed by the same count.
        EXPECT_EQ(Status(window, 0), QStringLiteral("Обновление ") + QString::number(window->RequestCount));
    }
}

// The program starts again while the controller does not answer: the
// reopened window says so and counts no refresh until it answers.
TEST_F(FbdWindowSim, AWindowReopenedForASilentControllerShowsNothingAsLive)
{
    // The window is open when the main form closes, so it is saved and Restore finds it.
    ASSERT_NE(OpenAndFill(), nullptr);
    m_form->close();
    FlushDeletes();
    m_form.reset();
    // Silent before the new form starts, so the reopened window never sees an answer.
    m_sim.SetSilent(true);

    StartAgainstTheSimulator();
    RegisteredWindowList(TWindowListKind::Fbd)->Restore();
    auto *window = qobject_cast<TFormFbd *>(m_plc->FbdWindow());
    ASSERT_NE(window, nullptr);
    // The prefix, a colon and the reason for a timeout.
    const QString noAnswer = kPollError + QStringLiteral(": нет ответа за время ожидания");
    ASSERT_TRUE(kortest::WaitUntil([&] { return Status(window, 1) == noAnswer; }));
    window->BitBtnRenew->click();
    SettlePolls(3);
    EXPECT_EQ(Status(window, 1), noAnswer);
    // No refresh counted while nothing answers, and the lamp stays unknown rather than off.
    EXPECT_EQ(window->RequestCount, 0u);
    EXPECT_EQ(window->LampStates[0], kLampUnknown);

    // The values and the count of the refresh come in answers of their own.
    m_sim.ClearFaults();
    EXPECT_TRUE(kortest::WaitUntil([&] { return ShowsLiveValues(window) && window->RequestCount >= 1u; }))
        << window->RequestCount;
}

// Each FBD window reopens where it stood, not where the last one closed.
TEST_F(FbdWindowSim, WindowsReopenWhereTheyStood)
{
    // A second controller added by address, so two FBD windows can be open at once.
    TPlc *second = m_frame->Plcs()->FindOrAddByIp(QStringLiteral("127.0.20.2"));
    ASSERT_NE(second, nullptr);
    const struct
    {
        TPlc *plc;
        QRect bounds;
    } kWindows[] = {
        {m_plc, QRect(40, 30, 700, 400)},
        {second, QRect(90, 120, 650, 380)},
    };
    for (const auto &w : kWindows) {
        TFormFbd *window = OpenFbdWindow(m_form.get(), w.plc);
        ASSERT_NE(window, nullptr);
        window->setGeometry(w.bounds);
    }
    TFastIni *ini = ParamsIni();
    ASSERT_NE(ini, nullptr);
    // Each window's bounds are saved before all are closed and freed.
    FormFbdList->SaveToIni(*ini);
    FormFbdList->CloseAllWindows();
    FlushDeletes();
    ASSERT_TRUE(ini->ValueExists(QStringLiteral("FormFbd"), QStringLiteral("Left")))
        << "closing keeps the place every new FBD window takes";

    // Restore opens both again, each with its own bounds.
    FormFbdList->Restore();
    ASSERT_EQ(FormFbdList->Count(), 2);
    for (const auto &w : kWindows) {
        auto *window = qobject_cast<TFormFbd *>(w.plc->FbdWindow());
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->geometry(), w.bounds) << w.plc->Ip().toStdString();
    }

    // A window the user opens anew takes the place the last one closed left.
    qobject_cast<TFormFbd *>(second->FbdWindow())->close();
    FlushDeletes();
    TPlc *third = m_frame->Plcs()->FindOrAddByIp(QStringLiteral("127.0.20.3"));
    // A third controller's window, opened afresh, lands on the second window's bounds.
    TFormFbd *anew = OpenFbdWindow(m_form.get(), third);
    ASSERT_NE(anew, nullptr);
    EXPECT_EQ(anew->geometry(), kWindows[1].bounds);
}

} // namespace

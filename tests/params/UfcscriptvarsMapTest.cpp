/*
 * Tests the C-script variables window as it is reached from a controller's icon on a real map
 * page, using the program's own look-ups. The fixture adds one map and puts C-script controllers
 * on its frame. It writes each controller's main.map and drives the icon's popup menu. The
 * selection dialog is answered through a modal hook that counts each time it appears. The tests
 * check how the menu gates the window, how boxes are added to the current map, and the live values
 * a map thread polls from a simulator. TearDown closes every window and stops the thread before
 * the base fixture tears the maps down.
 */
#include <gtest/gtest.h>

#include "common/FakeDialogs.h"
#include "common/TestUtil.h"
#include "maps/MapsFixture.h"
#include "maps/Ufrmap.h"
#include "maps/Unstack.h"
#include "params/Tparamlist.h"
#include "params/CScriptVarsFixture.h"
#include "params/Ufcscriptvars.h"
#include "params/Ufselectvars.h"
#include "plc/Plc.h"
#include "plc/Umapthread.h"
#include "plc/Workerresults.h"
#include "sim/SimCScript.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>

using kortest::TFakeDialogs;
using kortest::WaitUntil;

namespace {

// Built during static initialisation, so the guard exists before any test of this file runs;
// [[maybe_unused]] keeps the unread pointer from drawing a warning.
[[maybe_unused]] auto *const gGuard = kortest::AddLoopbackGuard(true);

// The variables window opened from a controller on a real map page, with the
// program's own look-ups (MapsList).
class CScriptVarsOnMap : public kortest::TMapsFixture
{
protected:
    void SetUp() override
    {
        TMapsFixture::SetUp();
        // Clears any hooks an earlier test set, such as the CurrentMapPage hook of
        // AddsBoxesToTheCurrentMapForItsOwnController, so each test starts with none.
        SetCScriptVarsHooks({});
        m_map = AddMap(QStringLiteral("m"), QStringLiteral("m"));
        m_frame = m_map->Frame();
    }

    // The order matters: the variables windows go first, then any other visible top-level widget,
    // then the deletions they queued are run, all before the map thread stops and the undo history
    // is unwound.
    void TearDown() override
    {
        CloseCScriptVarForms(CScriptVarForms);
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (window->isVisible())
                window->close();
        }
        // Closing only schedules deletion; running the DeferredDelete events now destroys those
        // windows while their map page still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (m_frame)
            m_frame->StopMapThread();
        // The simulator test's setup hook captures its local TWorkerResults by reference;
        // resetting the hook keeps a later thread start from reaching that destroyed object.
        SetMapThreadSetup({});
        UndoStack.ClearFrom(0);
        // Undoes every step still undoable before the base fixture tears down.
        while (UndoStack.CanUndo())
            UndoStack.Undo();
        TMapsFixture::TearDown();
    }

    // Finds the controller by address or adds it, so a second call with the same address
    // reconfigures the same controller. EXPECT_TRUE is used because gtest's ASSERT macros only
    // work in functions returning void.
    TPlc *PutPlc(const QString &ip, const QString &folder)
    {
        TPlc *plc = m_frame->Plcs()->FindOrAddByIp(ip);
        plc->SetName(folder);
        plc->SetFolder(folder);
        plc->SetType(ptCScript);
        plc->SetPosition(20, 20);
        EXPECT_TRUE(QDir().mkpath(plc->GetFolderPath()));
        return plc;
    }

    void WriteMainMap(TPlc *plc)
    {
        // A failing ASSERT here returns only from this helper; the calling test carries on and
        // then fails on its own checks.
        ASSERT_TRUE(kortest::WriteAll(plc->GetFolderPath() + QStringLiteral("main.map"), kortest::kMainMapFixture));
    }

    // "Переменные ..." on the controller's icon.
    void MenuVars(TPlc *plc)
    {
        // The frame's controller menu acts on PopupComponent. Emitting aboutToShow lets the menu
        // set up its items as it does when it opens, without a real popup. The command is
        // triggered only after it proves visible and enabled.
        m_frame->PopupComponent = dynamic_cast<QWidget *>(plc->Icon());
        emit m_frame->PopupMenuPlc->aboutToShow();
        ASSERT_TRUE(m_frame->pmVars->isVisible());
        ASSERT_TRUE(m_frame->pmVars->isEnabled());
        m_frame->pmVars->trigger();
    }

    // The selection dialog, when it comes: marks lines, then OK or Отмена.
    void AnswerSelection(std::vector<int> marks, bool ok)
    {
        // The handler runs later, inside the menu command, so marks and ok are captured by value.
        // It counts the dialog in m_selections before touching it.
        kortest::WhenModal([marks, ok, this](QWidget *) {
            ++m_selections;
            ASSERT_NE(FormSelectVars, nullptr);
            for (int line : marks)
                FormSelectVars->SetMarked(line, true);
            (ok ? FormSelectVars->ButtonOk : FormSelectVars->ButtonCancel)->click();
        });
    }

    static TFormCScriptVars *WindowOf(const TPlc *plc)
    {
        return qobject_cast<TFormCScriptVars *>(plc->CScriptVarsWindow());
    }

    TMapItem *m_map = nullptr;
    TFrameMap *m_frame = nullptr;
    // Records each message box the code asks for, with kind, text, caption and owner, in calls.
    TFakeDialogs m_dialogs;
    int m_selections = 0;
};

} // namespace

TEST_F(CScriptVarsOnMap, MenuChecksTheMapFileAndAsksForVariablesFirst)
{
    TPlc *plc = PutPlc(QStringLiteral("127.0.13.60"), QStringLiteral("C1"));

    // No main.map: the message, nothing else.
    MenuVars(plc);
    // Without main.map the command shows exactly one message, owned by the frame.
    ASSERT_EQ(m_dialogs.calls.size(), 1u);
    EXPECT_EQ(m_dialogs.calls[0].kind, TFakeDialogs::TKind::MessageOk);
    EXPECT_EQ(m_dialogs.calls[0].text, QStringLiteral("Не найден map файл контроллера !\nВызовите среду разработки "
                                                      "C-скрипт и выполните компиляцию программы ..."));
    EXPECT_EQ(m_dialogs.calls[0].caption, QStringLiteral("Внимание"));
    EXPECT_EQ(m_dialogs.calls[0].owner, m_frame);
    EXPECT_EQ(WindowOf(plc), nullptr);

    // An empty watch list: the selection dialog first; cancelled, no window.
    WriteMainMap(plc);
    AnswerSelection({1}, false);
    MenuVars(plc);
    EXPECT_EQ(m_selections, 1);
    EXPECT_EQ(WindowOf(plc), nullptr);
    EXPECT_EQ(CScriptVarForms.Count(), 0);
    EXPECT_EQ(plc->WatchList().Count(), 0);

    // Confirmed: the window comes with the variables chosen.
    AnswerSelection({2, 0}, true);
    MenuVars(plc);
    EXPECT_EQ(m_selections, 2);
    TFormCScriptVars *form = WindowOf(plc);
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(CScriptVarForms.Count(), 1);
    ASSERT_EQ(form->ListView1->topLevelItemCount(), 2);
    EXPECT_EQ(form->ListView1->topLevelItem(0)->text(0), QStringLiteral("counter"));
    EXPECT_EQ(form->ListView1->topLevelItem(1)->text(0), QStringLiteral("flags"));
    EXPECT_TRUE(TMapsList::GetModified());

    // Again: the same window, refreshed, no dialog.
    TCScriptVarList more;
    // Appends a char variable at address 32 to a copy of the list. The reopened window must show
    // three rows, and m_selections stays 2 because a non-empty list skips the dialog.
    more.Assign(plc->WatchList());
    TCScriptVar letter;
    letter.Name = QStringLiteral("letter");
    letter.Type = ctChar;
    letter.Adr = 32;
    more.AddCopy(letter);
    plc->SetWatchList(more);
    MenuVars(plc);
    EXPECT_EQ(m_selections, 2);
    EXPECT_EQ(WindowOf(plc), form);
    EXPECT_EQ(CScriptVarForms.Count(), 1);
    EXPECT_EQ(form->ListView1->topLevelItemCount(), 3);

    // A watch list that is not empty opens the window at once.
    CloseCScriptVarForms(CScriptVarForms);
    // The deferred deletion is run so the controller's slot is empty again and the menu has to
    // make a new window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    MenuVars(plc);
    EXPECT_EQ(m_selections, 2);
    ASSERT_NE(WindowOf(plc), nullptr);
    EXPECT_EQ(WindowOf(plc)->ListView1->topLevelItemCount(), 3);
}

TEST_F(CScriptVarsOnMap, AddsBoxesToTheCurrentMapForItsOwnController)
{
    TPlc *plc = PutPlc(QStringLiteral("127.0.13.61"), QStringLiteral("C1"));
    WriteMainMap(plc);
    TCScriptVarList all;
    all.LoadMapFile(plc->GetFolderPath() + QStringLiteral("main.map"));
    plc->SetWatchList(all);
    TCScriptVarsHooks hooks;
    // Makes this frame the current map page for the window's add-parameter commands.
    hooks.CurrentMapPage = [this] { return m_frame; };
    SetCScriptVarsHooks(hooks);

    TFormCScriptVars *form = AddCScriptVarForm(CScriptVarForms, nullptr, plc, QString());
    const int boxes = m_frame->Params()->Count();
    form->pmAddParamClick();
    EXPECT_EQ(m_frame->Params()->Count(), boxes) << "no row selected";
    form->ListView1->setCurrentItem(form->ListView1->topLevelItem(2));
    form->pmAddParamClick();
    // The in/out command acts on PopupInOutControl; DoLamps[1] is the DO2 lamp.
    form->PopupInOutControl = form->DoLamps[1];
    form->pmAddParamInOutClick();
    ASSERT_EQ(m_frame->Params()->Count(), boxes + 2);

    // Once the controller is off its map (deleted; undo keeps it), nothing.
    m_frame->PopupComponent = dynamic_cast<QWidget *>(plc->Icon());
    // Deleting through the icon's menu detaches the controller from the window, and both commands
    // then add no box.
    m_frame->pmPlcDeleteClick();
    EXPECT_EQ(form->Plc(), nullptr);
    form->pmAddParamClick();
    form->pmAddParamInOutClick();
    EXPECT_EQ(m_frame->Params()->Count(), boxes + 2);
}

// Against the simulator: the map thread polls it, the main window's result
// routing hands the records to the window.
TEST_F(CScriptVarsOnMap, ShowsTheSimulatorLiveAndNothingAsLiveWhenItStopsAnswering)
{
    const QString host = QStringLiteral("127.0.13.62");
    // Each test uses its own loopback address; a port of 0 fails the test before the simulator
    // starts.
    const quint16 port = SimFreeUdpPort({host});
    ASSERT_NE(port, 0);
    TSimCScriptController sim;
    sim.LoadDemo();
    ASSERT_TRUE(sim.Start(host, port)) << sim.LastError().toStdString();

    TWorkerResults results;
    results.SetPlcFinder(&MapsList);
    constexpr int kCycleMs = 100;
    // Runs for each map thread the frame starts. kCycleMs is constexpr, so the lambda reads it
    // without capturing it.
    SetMapThreadSetup([&results, port](TMapThread &thread) {
        thread.SetUdpPort(port);
        thread.SetCycleTime(kCycleMs);
        results.Connect(&thread);
    });
    TPlc *plc = PutPlc(host, QStringLiteral("C1"));
    WriteMainMap(plc);
    TCScriptVarList all;
    all.LoadMapFile(plc->GetFolderPath() + QStringLiteral("main.map"));
    plc->SetWatchList(all);
    // Restarted only after the controller and its watch list exist, so the hook above configures
    // the running thread.
    m_frame->RestartMapThread();

    MenuVars(plc);
    TFormCScriptVars *form = WindowOf(plc);
    ASSERT_NE(form, nullptr);
    // The demo: counters 1234 and 86400, flags 1 and 2, "Korvel"; DI1, DI3;
    // DO1, DO2.
    const QStringList want = {"1234", "86400", "1,2", "75", "111"};
    const auto values = [form] {
        QStringList texts;
        for (int i = 0; i < form->ListView1->topLevelItemCount(); ++i)
            texts << form->ValueText(i);
        return texts;
    };
    const auto started = std::chrono::steady_clock::now();
    // Lamp state 1 is lit. On timeout the message shows the texts actually seen.
    ASSERT_TRUE(WaitUntil([&] { return values() == want && form->LampStates[0] == 1; }))
        << values().join('|').toStdString();
    EXPECT_LE(kortest::MsSince(started), 2 * kCycleMs + 500) << "within two cycles";
    // Lamps 0 to 9 are DI1 to DI10 and 10 to 20 are DO1 to DO11, so 0, 2, 10 and 11 are lit.
    const int lamps[21] = {1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 21; ++i)
        EXPECT_EQ(form->LampStates[size_t(i)], lamps[i]) << i;
    EXPECT_EQ(form->TLabels[0]->text(), QStringLiteral("T1:  21.50 °С"));
    EXPECT_EQ(form->LabelMode->text(), QStringLiteral("Режим работы: Выполняется программа без отладки"));
    EXPECT_TRUE(form->LabelTime->text().startsWith(QStringLiteral("Время работы: 03:25:")));
    EXPECT_TRUE(form->StatusPanels[0]->text().startsWith(QStringLiteral("Обновление ")));
    // The counter runs with time on the simulator: from the second record on
    // the speed shows.
    EXPECT_TRUE(WaitUntil([&] { return form->LabelInstr->text().endsWith(QStringLiteral(" инстр/с")); }));

    // A controller that stops answering shows nothing as live: with the
    // poll failed every value is unknown; with only the variables' read
    // failing, those. The counter stands until a read succeeds again.
    const QStringList unknown(want.size(), QStringLiteral("?"));
    const struct
    {
        const char *name;
        int command;   // the requests that go unanswered (-1: all)
        // When false, the lamps must show unknown (2) and T1 must show "?".
        bool inputsLive;
        QString why;
    } kFaults[] = {
        {"silent", -1, false, QStringLiteral("Ошибка опроса контроллера: нет ответа за время ожидания")},
        {"variables unanswered", TSimCScriptController::kCmdRead, true, QStringLiteral("Ошибка чтения значений")},
    };
    for (const auto &fault : kFaults) {
        SCOPED_TRACE(fault.name);
        // Each case first waits for a healthy state, so it is not judged on what the previous case
        // left.
        ASSERT_TRUE(WaitUntil([&] { return values() == want && form->StatusPanels[1]->text() == QStringLiteral("ОK"); }));
        // The filter picks which requests go unanswered once the simulator falls silent.
        sim.SetFaultFilter(fault.command);
        sim.SetSilent(true);
        ASSERT_TRUE(WaitUntil([&] { return values() == unknown && form->StatusPanels[1]->text() == fault.why; }))
            << values().join('|').toStdString() << " " << form->StatusPanels[1]->text().toStdString();
        EXPECT_EQ(form->LampStates[0], fault.inputsLive ? 1 : 2);
        EXPECT_EQ(form->TLabels[0]->text(), fault.inputsLive ? QStringLiteral("T1:  21.50 °С") : QStringLiteral("T1:  ?"));
        // Three more status polls must pass without the update counter moving or any value coming
        // back.
        const int counted = form->UpdateCount;
        const quint32 polls = sim.RequestCount(TSimCScriptController::kCmdStatus);
        EXPECT_TRUE(WaitUntil([&] { return sim.RequestCount(TSimCScriptController::kCmdStatus) >= polls + 3; }));
        EXPECT_EQ(form->UpdateCount, counted);
        EXPECT_EQ(values(), unknown);

        sim.ClearFaults();
        EXPECT_TRUE(WaitUntil([&] { return values() == want && form->UpdateCount > counted; }));
        EXPECT_EQ(form->LampStates[0], 1);
    }
    // Stopped while sim and results, locals of this test, still exist.
    m_frame->StopMapThread();
}

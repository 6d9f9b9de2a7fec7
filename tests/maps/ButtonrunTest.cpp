// Running a map button: every action in order against the controllers of
// the project's maps, the set point kinds through the map thread of the
// controller's own map to simulated controllers on loopback.

#include <gtest/gtest.h>

#include <chrono>

#include "common/FakeDialogs.h"
#include "common/TestUtil.h"
#include "maps/Buttonrun.h"
#include "maps/MapElementsFixture.h"
#include "maps/MapsFixture.h"
#include "maps/Ufrmap.h"
#include "maps/Umapbutton.h"
#include "plc/Plc.h"
#include "plc/Umapthread.h"
#include "plc/Workerresults.h"
#include "shell/Codepage.h"
#include "shell/Formatmask.h"
#include "sim/SimController.h"

namespace {

using kortest::MakeAction;
using kortest::TFakeDialogs;
using kortest::WaitUntil;
using namespace std::chrono_literals;

// Registered at namespace scope, so the guard is in place before the first test. With true,
// numbers are formatted with a "." separator.
[[maybe_unused]] auto *const gGuard = kortest::AddLoopbackGuard(true);

// Two maps, a and b, with the button on b, so actions can name controllers on a map other than the
// button's own.
class ButtonRun_ : public kortest::TMapsFixture
{
protected:
    void SetUp() override
    {
        TMapsFixture::SetUp();
        // MapsList serves the worker results both as the finder of controllers and as the receiver
        // of parameters.
        m_results.SetPlcFinder(&MapsList);
        m_results.SetParamReceiver(&MapsList);
        m_a = AddMap(QStringLiteral("a"), QStringLiteral("a"));
        m_b = AddMap(QStringLiteral("b"), QStringLiteral("b"));
        m_button = std::make_unique<TMapButton>(m_b->Frame(), 0, 0, QStringLiteral("Пуск"));
    }
    void TearDown() override
    {
        // The button goes first, then the maps. The map thread setup is reset last, so maps made
        // in a later test do not inherit this test's port or results connection.
        m_button.reset();
        MapsList.Clear();
        SetMapThreadSetup({});
        TMapsFixture::TearDown();
    }

    // The controllers answer on sims started on 127.0.0.N, all on one port
    // (a map thread has one Modbus port for every session).
    TSimController *StartSim(const QString &host)
    {
        // Every sim uses m_port. The first one starts with 0, and the port it reports is passed to
        // each later sim.
        auto sim = std::make_unique<TSimController>(TSimKind::Fbd);
        const bool started = sim->Start(host, m_port);
        EXPECT_TRUE(started) << sim->LastError().toStdString();
        if (!started)
            return nullptr;
        if (m_port == 0) {
            m_port = sim->Port();
            const quint16 port = m_port;
            // Installed once, at the first sim. Each map thread made afterwards gets that port, a
            // cycle time of 100 and a connection to m_results. The port is captured by value.
            SetMapThreadSetup([this, port](TMapThread &thread) {
                thread.SetModbusPort(port);
                thread.SetCycleTime(100);
                m_results.Connect(&thread);
            });
        }
        // The tests rely on S starting at 98 and T at 0, with results held between 0 and 100.
        sim->SetSetPoints({{1, 0, 100, "S", 98.0f}, {1, 0, 100, "T", 0.0f}});
        m_sims.push_back(std::move(sim));
        return m_sims.back().get();
    }

    // withThread: the map's thread runs with a session for the controller.
    TPlc *AddPlc(TMapItem *map, const QString &ip, const QString &name, bool withThread = true)
    {
        // The name is what actions look the controller up by.
        TPlc *plc = map->Plcs()->FindOrAddByIp(ip);
        plc->SetName(name);
        plc->SetType(ptFbd);
        if (withThread)
            map->Frame()->AddPlcSession(plc);
        return plc;
    }

    void SetActions(std::initializer_list<TButtonAction> actions)
    {
        // Each call replaces the button's actions rather than appending to them.
        m_button->Actions.Clear();
        for (const TButtonAction &a : actions)
            m_button->Actions.Add(a);
    }

    void Run()
    {
        // Cleared before each run, so GetModified afterwards reflects only that run.
        TMapsList::SetModified(false);
        RunButtonActions(*m_button, &m_owner);
    }

    std::vector<TFakeDialogs::TCall> Boxes() const
    {
        std::vector<TFakeDialogs::TCall> out;
        // Only message boxes count here, out of every call the fake dialogs recorded.
        for (const auto &call : m_dialogs.calls)
            if (call.kind == TFakeDialogs::TKind::MessageOk || call.kind == TFakeDialogs::TKind::MessageError)
                out.push_back(call);
        return out;
    }

    QWidget m_owner;
    TFakeDialogs m_dialogs;
    TWorkerResults m_results;
    TMapItem *m_a = nullptr;
    TMapItem *m_b = nullptr;
    std::unique_ptr<TMapButton> m_button;
    std::vector<std::unique_ptr<TSimController>> m_sims;
    quint16 m_port = 0;
};

TEST_F(ButtonRun_, SwitchingAndAddressesActAtOnceAndMarkTheMapsModified)
{
    TPlc *plc = AddPlc(m_a, QStringLiteral("127.0.0.65"), QStringLiteral("Котёл"), false);

    SetActions({MakeAction(akPlcOff, QStringLiteral("Котёл"), {}, QStringLiteral("0"))});
    Run();
    EXPECT_FALSE(plc->Active());
    EXPECT_TRUE(TMapsList::GetModified());

    SetActions({MakeAction(akPlcOn, QStringLiteral("Котёл"), {}, QStringLiteral("0"))});
    Run();
    EXPECT_TRUE(plc->Active());
    EXPECT_TRUE(TMapsList::GetModified());

    SetActions({MakeAction(akSetPlcIp, QStringLiteral("Котёл"), {}, QStringLiteral("127.000.000.066"))});
    Run();
    EXPECT_EQ(plc->Ip(), QStringLiteral("127.0.0.66")) << "leading zeros dropped";
    EXPECT_TRUE(TMapsList::GetModified());

    // An unknown kind is skipped, the run goes on.
    SetActions({MakeAction(9, QStringLiteral("Котёл"), {}, {}), MakeAction(akPlcOff, QStringLiteral("Котёл"), {}, {})});
    Run();
    EXPECT_FALSE(plc->Active());
    EXPECT_TRUE(Boxes().empty());

    // Blanks around the controller's name in an action do not count.
    SetActions({MakeAction(akPlcOn, QStringLiteral(" Котёл "), {}, {})});
    Run();
    EXPECT_TRUE(plc->Active());
    EXPECT_TRUE(Boxes().empty());
}

// The run stops at the unknown name. The first action's off stays in effect and marks the project
// modified, and the third action never switches the controller back on.
TEST_F(ButtonRun_, MissingControllerStopsTheRunAfterTheEarlierActions)
{
    TPlc *plc = AddPlc(m_a, QStringLiteral("127.0.0.65"), QStringLiteral("Котёл"), false);
    SetActions({MakeAction(akPlcOff, QStringLiteral("Котёл"), {}, {}),
                MakeAction(akPlcOn, QStringLiteral("Нет такого"), {}, {}),
                MakeAction(akPlcOn, QStringLiteral("Котёл"), {}, {})});
    Run();
    EXPECT_FALSE(plc->Active());
    EXPECT_TRUE(TMapsList::GetModified());
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].kind, TFakeDialogs::TKind::MessageError);
    EXPECT_EQ(Boxes()[0].text, QStringLiteral("Не найден PLC с названием \"Нет такого\" !"));
    EXPECT_EQ(Boxes()[0].caption, QStringLiteral("Ошибка"));
    // The box is owned by the widget passed to RunButtonActions.
    EXPECT_EQ(Boxes()[0].owner, &m_owner);
}

// Every bad value is refused before anything changes: the following off action never runs, the
// address stays, and the project is not modified. Leading zeros were accepted above, but a blank
// inside the address is not.
TEST_F(ButtonRun_, BadAddressOrNumberStopsTheRunAndChangesNothing)
{
    TPlc *plc = AddPlc(m_a, QStringLiteral("127.0.0.65"), QStringLiteral("Котёл"), false);
    const struct {
        const char *name;
        int kind;
        const char *value;
        const char *box;
    } kCases[] = {
        {"blank in the address", akSetPlcIp, "127.0. 0.7", "Строка \"127.0. 0.7\" не является IP адресом !"},
        {"fifth part", akSetPlcIp, "127.0.0.7.1", "Строка \"127.0.0.7.1\" не является IP адресом !"},
        {"part of 256", akSetPlcIp, "127.0.0.256", "Строка \"127.0.0.256\" не является IP адресом !"},
        {"empty address", akSetPlcIp, "", "Строка \"\" не является IP адресом !"},
        {"value of letters", akWriteSetPoint, "abc", "Строка \"abc\" не является числом !"},
        {"empty step", akIncSetPoint, "", "Строка \"\" не является числом !"},
        {"step with two separators", akDecSetPoint, "1,2,3", "Строка \"1,2,3\" не является числом !"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so Boxes holds only this case's box.
        m_dialogs.calls.clear();
        SetActions({MakeAction(c.kind, QStringLiteral("Котёл"), QStringLiteral("S"), QString::fromUtf8(c.value)),
                    MakeAction(akPlcOff, QStringLiteral("Котёл"), {}, {})});
        Run();
        EXPECT_EQ(plc->Ip(), QStringLiteral("127.0.0.65"));
        EXPECT_TRUE(plc->Active()) << "the run ended before the next action";
        EXPECT_FALSE(TMapsList::GetModified());
        ASSERT_EQ(Boxes().size(), 1u);
        EXPECT_EQ(Boxes()[0].kind, TFakeDialogs::TKind::MessageError);
        EXPECT_EQ(Boxes()[0].text, QString::fromUtf8(c.box));
        EXPECT_EQ(Boxes()[0].caption, QStringLiteral("Ошибка"));
    }
}

// Set point actions are queued on the thread of the controller's map a, so no box appears at the
// click. One box per write arrives later, in order. S goes from 98 + 5 = 103, held at 100. T is
// written as 12.5, then 12.5 - 20 = -7.5 is held at 0.
TEST_F(ButtonRun_, SetPointActionsOfOneRunAreAllWrittenInOrderOnTheControllersOwnMap)
{
    // The button lies on map b, the controller on map a.
    TSimController *sim = StartSim(QStringLiteral("127.0.0.61"));
    ASSERT_TRUE(sim);
    TPlc *plc = AddPlc(m_a, QStringLiteral("127.0.0.61"), QStringLiteral("Котёл"));
    // Waiting until the controller is reachable ensures its session is up before writes are
    // queued.
    ASSERT_TRUE(WaitUntil([&] { return plc->Reachable(); }));
    ASSERT_EQ(m_b->Frame()->Thread(), nullptr);

    SetActions({MakeAction(akIncSetPoint, QStringLiteral("Котёл"), QStringLiteral("S"), QStringLiteral("5")),
                MakeAction(akWriteSetPoint, QStringLiteral("Котёл"), QStringLiteral("T"), QStringLiteral("12,5")),
                MakeAction(akDecSetPoint, QStringLiteral("Котёл"), QStringLiteral("T"), QStringLiteral("20"))});
    Run();
    EXPECT_TRUE(Boxes().empty()) << "nothing is shown at the click";
    // Set point writes do not mark the project modified.
    EXPECT_FALSE(TMapsList::GetModified());
    ASSERT_TRUE(WaitUntil([&] { return Boxes().size() >= 3; }));
    const QString prefix = QStringLiteral("Значение точки регулирования ");
    EXPECT_EQ(Boxes()[0].text, prefix + QStringLiteral("\"S\" успешно записано в контроллер ...\nНовое значение: 100"))
        << "98 + 5 stops at the upper limit";
    // The expected number goes through FormatFloatMask with the mask "0.##" instead of being
    // written as a literal.
    EXPECT_EQ(Boxes()[1].text.section(u'\n', 1), QStringLiteral("Новое значение: ") + FormatFloatMask(QStringLiteral("0.##"), 12.5));
    EXPECT_EQ(Boxes()[2].text.section(u'\n', 1), QStringLiteral("Новое значение: 0")) << "12.5 - 20 stops at the lower limit";
    EXPECT_FLOAT_EQ(sim->Float(0x2800), 100.0f);
    EXPECT_FLOAT_EQ(sim->Float(0x2802), 0.0f);
    EXPECT_EQ(m_b->Frame()->Thread(), nullptr) << "the page of the button needs no thread";
}

// First, 1 is written at the old address; then the address changes; then 2 is written at the new
// one. The queued first write still goes to the first sim, while the same thread carries on with a
// new session.
TEST_F(ButtonRun_, AddressChangeInARunTakesEffectAfterTheWritesBeforeIt)
{
    TSimController *first = StartSim(QStringLiteral("127.0.0.62"));
    TSimController *second = StartSim(QStringLiteral("127.0.0.63"));
    ASSERT_TRUE(first && second);
    TPlc *plc = AddPlc(m_a, QStringLiteral("127.0.0.62"), QStringLiteral("Котёл"));
    ASSERT_TRUE(WaitUntil([&] { return plc->Reachable(); }));
    TMapThread *thread = m_a->Frame()->Thread();

    SetActions({MakeAction(akWriteSetPoint, QStringLiteral("Котёл"), QStringLiteral("T"), QStringLiteral("1")),
                MakeAction(akSetPlcIp, QStringLiteral("Котёл"), {}, QStringLiteral("127.0.0.63")),
                MakeAction(akWriteSetPoint, QStringLiteral("Котёл"), QStringLiteral("T"), QStringLiteral("2"))});
    Run();
    EXPECT_TRUE(TMapsList::GetModified());
    EXPECT_EQ(m_a->Frame()->Thread(), thread) << "the sessions are swapped, the thread goes on";
    ASSERT_TRUE(WaitUntil([&] { return Boxes().size() >= 2; }));
    for (const auto &box : Boxes())
        EXPECT_EQ(box.kind, TFakeDialogs::TKind::MessageOk) << box.text.toStdString();
    EXPECT_FLOAT_EQ(first->Float(0x2802), 1.0f);
    EXPECT_FLOAT_EQ(second->Float(0x2802), 2.0f);
}

// Writes a button queued on a map whose thread is still busy (here waiting
// for a controller that never answers) and that stops before it gets to
// them, as its map or the project closes: each is told as not written, with
// its controller's name, in one box.
TEST_F(ButtonRun_, WritesStillQueuedWhenTheMapStopsAreReportedAsNotWritten)
{
    // Two passes, each on its own host with a new map c: one closes the map alone, the other
    // clears the whole project.
    for (const bool projectClosed : {false, true}) {
        SCOPED_TRACE(projectClosed ? "project closed" : "map closed");
        m_dialogs.calls.clear();
        const QString host = projectClosed ? QStringLiteral("127.0.0.68") : QStringLiteral("127.0.0.67");
        TSimController *sim = StartSim(host);
        ASSERT_TRUE(sim);
        // A silent sim never answers, so the thread stays in its first request for the whole
        // answer timeout of 10000.
        sim->SetSilent(true);
        // The first request waits far longer than this test takes.
        SetMapThreadSetup([this](TMapThread &thread) {
            thread.SetModbusPort(m_port);
            thread.SetCycleTime(100);
            thread.SetAnswerTimeout(10000);
            m_results.Connect(&thread);
        });
        TMapItem *map = AddMap(QStringLiteral("c"), QStringLiteral("c"));
        AddPlc(map, host, QStringLiteral("Котёл"));
        // Waiting for a first request ensures the thread is already busy before the writes are
        // queued behind it.
        ASSERT_TRUE(WaitUntil([&] { return sim->TotalRequests() > 0; }));

        SetActions({MakeAction(akWriteSetPoint, QStringLiteral("Котёл"), QStringLiteral("S"), QStringLiteral("12")),
                    MakeAction(akIncSetPoint, QStringLiteral("Котёл"), QStringLiteral("T"), QStringLiteral("5"))});
        Run();
        EXPECT_TRUE(Boxes().empty()) << "queued, nothing to tell yet";

        if (projectClosed) {
            // The button is released before the maps are cleared, in the same order as TearDown.
            m_button.reset();
            MapsList.Clear();
        } else {
            MapsList.Delete(MapsList.IndexOf(map));
        }
        ASSERT_TRUE(WaitUntil([&] { return !Boxes().empty(); }));
        ASSERT_EQ(Boxes().size(), 1u);
        EXPECT_EQ(Boxes()[0].kind, TFakeDialogs::TKind::MessageError);
        // One box lists every write: the written value 12 for the first, and "прибавить 5" for the
        // increment.
        EXPECT_EQ(Boxes()[0].text, QStringLiteral("Карта остановлена, запись в контроллер не выполнена:\n"
                                                  "  контроллер \"Котёл\", точка регулирования \"S\": значение 12\n"
                                                  "  контроллер \"Котёл\", точка регулирования \"T\": прибавить 5"));
        // No request of code 0x10 reached the sim.
        EXPECT_EQ(sim->RequestCount(0x10), 0u) << "no write reached the controller";
    }
}

// The thread is stopped, so its queue never drains. Filling it to kMaxButtonOperations - 1 leaves
// one slot: the first write takes it, and the second is refused with the busy box. The run ends
// there, so the off action never runs.
TEST_F(ButtonRun_, FullQueueRefusesWithTheBusyBox)
{
    TPlc *plc = AddPlc(m_a, QStringLiteral("127.0.0.64"), QStringLiteral("Котёл"));
    TMapThread *thread = m_a->Frame()->Thread();
    ASSERT_TRUE(thread);
    // Stopped: nothing is taken from the queue any more.
    thread->Stop();
    for (int i = 0; i < TMapThread::kMaxButtonOperations - 1; ++i)
        ASSERT_TRUE(thread->SetPendingSetPoint(plc->State(), QStringLiteral("S"), 1.0f, 0));

    SetActions({MakeAction(akWriteSetPoint, QStringLiteral("Котёл"), QStringLiteral("S"), QStringLiteral("1")),
                MakeAction(akWriteSetPoint, QStringLiteral("Котёл"), QStringLiteral("S"), QStringLiteral("2")),
                MakeAction(akPlcOff, QStringLiteral("Котёл"), {}, {})});
    Run();
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].kind, TFakeDialogs::TKind::MessageOk);
    EXPECT_EQ(Boxes()[0].text, QStringLiteral("В настоящее время запись в PLC невозможна ...\nПорпобуйте позже ...!"));
    EXPECT_EQ(Boxes()[0].caption, QStringLiteral("Сообщение"));
    EXPECT_TRUE(plc->Active()) << "the run ended at the refused action";
}

} // namespace

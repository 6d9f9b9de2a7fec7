// Chart lines polled through real map threads against simulated controllers
// on loopback: reads for reachable lines only, answers reaching their line
// by Id, values held sampled, at most one read out per line, and a
// controller moved to another map while its reads were out.

#include <gtest/gtest.h>

#include "charts/ChartFixture.h"
#include "common/TestUtil.h"
#include "plc/Umapthread.h"
#include "plc/Workerresults.h"
#include "sim/SimCScript.h"
#include "sim/SimController.h"

#include <QCoreApplication>

#include <chrono>

namespace {

using namespace charttest;
using namespace std::chrono_literals;

[[maybe_unused]] auto *const gGuard = kortest::AddLoopbackGuard(true);

const QString kFbdIp = QStringLiteral("127.0.28.21");
const QString kGoneIp = QStringLiteral("127.0.28.22");
const QString kCIp = QStringLiteral("127.0.28.23");
constexpr int kCycleMs = 20;
// Under a sanitizer on a machine loaded many times over, a thread that is
// ready to run may wait ten seconds and more for a processor: the waits for
// a map thread to reach its controllers are given far longer than that.
// Only a failing test waits them out.
constexpr auto kReachWait = 60s;

// The chart list's part: values and relinks for the lines of one list.
class TLinesReceiver : public TChartValueReceiver
{
public:
    explicit TLinesReceiver(TChartLineList &lines) : m_lines(lines) {}
    void SetFloatValue(std::int32_t id, float value) override { m_lines.SetFloatValue(id, value); }
    void SetCVarValue(std::int32_t id, quint32 raw) override { m_lines.SetCVarValue(id, raw); }
    void SetLmrValue(std::int32_t id, float value) override { m_lines.SetLmrValue(id, value); }
    void RelinkControlPoints(TPlc *plc, const TControlPointList &points) override
    {
        m_lines.RelinkControlPoints(*plc, points);
    }
    void RelinkSetPoints(TPlc *plc, const TSetPointList &points) override { m_lines.RelinkSetPoints(*plc, points); }

private:
    TChartLineList &m_lines;
};

class TChartPollTest : public ::testing::Test
{
protected:
    TChartPollTest() : m_lines(&m_maps), m_receiver(m_lines) {}

    void SetUp() override
    {
        ASSERT_TRUE(m_fbd.Start(kFbdIp, 0)) << m_fbd.LastError().toStdString();
        m_fbd.SetControlPoints({{1, "T0", 1.0f}, {1, "T1", 21.5f}});
        m_fbd.SetSetPoints({{10, 0, 1000, "S0", 60.0f}});
        TSimIoState io;
        io.ai1 = 4.25f;
        m_fbd.SetIoState(io);
        const quint16 udp = SimFreeUdpPort({kCIp});
        ASSERT_NE(udp, 0);
        ASSERT_TRUE(m_c.Start(kCIp, udp)) << m_c.LastError().toStdString();
        TSimCScriptStatus status;
        status.doBits = 0x0004;   // DO3
        m_c.SetStatus(status);
        ASSERT_TRUE(m_c.SetMemoryU32(100, 0xFFFFFFFEu));

        m_results.SetPlcFinder(&m_finder);
        m_results.SetChartReceiver(&m_receiver);
        m_thread = StartThread(0, udp);

        m_plc = m_maps.AddPlc(kFbdIp, ptFbd, false);
        m_gone = m_maps.AddPlc(kGoneIp, ptFbd, false);   // on the map, never answers
        m_cplc = m_maps.AddPlc(kCIp, ptCScript, false);
        for (TPlc *plc : {m_plc, m_cplc})
            m_thread->AddPlc(plc->State());
        m_thread->start();
        ASSERT_TRUE(kortest::WaitUntil(
            [&] { return m_plc->Reachable() && m_plc->IoStateValid() && m_cplc->Reachable(); }, kReachWait));
        m_udp = udp;
    }
    void TearDown() override
    {
        for (auto &thread : m_threads)
            thread->Stop();
    }

    TMapThread *StartThread(int map, quint16 udp)
    {
        m_threads.push_back(std::make_unique<TMapThread>());
        TMapThread *thread = m_threads.back().get();
        thread->SetModbusPort(m_fbd.Port());
        thread->SetUdpPort(udp);
        thread->SetCycleTime(kCycleMs);
        // The controllers' answer times (20 ms over Modbus, 50 ms over UDP)
        // are too short for a sanitized build on a busy machine: a late
        // answer fails the poll, and the Modbus link is set up again. These
        // tests are about the lines, not the answer time.
        thread->SetAnswerTimeout(2000);
        thread->SetUdpTimeout(2000);
        m_results.Connect(thread);
        m_maps.Map(map).Queue = &thread->Tasks();
        return thread;
    }

    // Ticks of the chart's timer, every cycle of the map thread.
    void Tick(int ticks)
    {
        for (int i = 0; i < ticks; ++i) {
            m_lines.Poll();
            kortest::WaitUntil([] { return false; }, std::chrono::milliseconds(kCycleMs));
        }
        QCoreApplication::processEvents();
    }

    // The controllers on "the maps": found by id through the fake maps.
    class TFinder : public TPlcFinder
    {
    public:
        explicit TFinder(TFakeMaps &maps) : m_maps(maps) {}
        TPlc *FindPlcById(std::uint64_t id) override { return m_maps.FindPlcById(id); }

    private:
        TFakeMaps &m_maps;
    };

    TSimController m_fbd;
    TSimCScriptController m_c;
    quint16 m_udp = 0;
    TFakeMaps m_maps;
    TFinder m_finder{m_maps};
    TChartLineList m_lines;
    TLinesReceiver m_receiver;
    TWorkerResults m_results;
    std::vector<std::unique_ptr<TMapThread>> m_threads;
    TMapThread *m_thread = nullptr;
    TPlc *m_plc = nullptr;
    TPlc *m_gone = nullptr;
    TPlc *m_cplc = nullptr;
};

TEST_F(TChartPollTest, AnswersReachTheirLinesAndHeldValuesAreSampled)
{
    TChartLine *cp = m_lines.AddWp(nullptr, *m_plc, ControlPoint("T1"), 1);
    TChartLine *sp = m_lines.AddSp(nullptr, *m_plc, SetPoint("S0", 0, 10));
    TChartLine *gone = m_lines.AddWp(nullptr, *m_gone, ControlPoint("T1"), 1);
    TChartLine *noIndex = m_lines.AddSp(nullptr, *m_plc, SetPoint("?", -1));
    TChartLine *ai = m_lines.AddInOut(nullptr, *m_plc, 41, QStringLiteral("AI1"));
    TChartLine *cvar = m_lines.AddCVar(nullptr, *m_cplc, CVar("v", ctInt, 100));
    TChartLine *badVar = m_lines.AddCVar(nullptr, *m_cplc, CVar("far", ctInt, 0x3FFE));
    TChartLine *dout = m_lines.AddInOut(nullptr, *m_cplc, 13, QStringLiteral("DO3"));
    cp->Mul = 2;

    Tick(15);
    // A held value is sampled at a tick only while its controller's state is
    // known, and a read line asks again only at a tick after its answer came:
    // on a busy machine late answers cost ticks, so the wait goes on ticking.
    const auto sampled = [&] {
        return ai->Points.Count() >= 15 && dout->Points.Count() >= 15 && cp->Points.Count() >= 3
               && sp->Points.Count() >= 3 && cvar->Points.Count() >= 3;
    };
    for (int i = 0; i < 500 && !sampled(); ++i)
        Tick(1);
    ASSERT_GE(cp->Points.Count(), 3);
    ASSERT_GE(sp->Points.Count(), 3);
    ASSERT_GE(cvar->Points.Count(), 3);
    EXPECT_EQ(cp->Points.Y(0), 43.0) << "21.5 x Mul 2";
    EXPECT_EQ(sp->Points.Y(0), 60.0);
    EXPECT_EQ(cvar->Points.Y(0), -2.0);
    EXPECT_EQ(gone->Points.Count(), 0);
    EXPECT_EQ(noIndex->Points.Count(), 0);
    EXPECT_EQ(badVar->Points.Count(), 0);
    ASSERT_GE(ai->Points.Count(), 15);
    EXPECT_EQ(ai->Points.Y(0), 4.25);
    ASSERT_GE(dout->Points.Count(), 15);
    EXPECT_EQ(dout->Points.Y(0), 1.0);
    EXPECT_FALSE(m_thread->Tasks().IsReadOutstanding(tkReadChartSetPoint, noIndex->Id));
    EXPECT_FALSE(m_thread->Tasks().IsReadOutstanding(tkReadChartCVar, badVar->Id));
}

// While the controller is silent the lines' reads stay out and the poll adds
// no second one: the queue never grows beyond one read per line.
TEST_F(TChartPollTest, ASilentControllerHoldsOneReadPerLine)
{
    m_lines.AddWp(nullptr, *m_plc, ControlPoint("T0"), 0);
    m_lines.AddWp(nullptr, *m_plc, ControlPoint("T1"), 1);
    m_lines.AddSp(nullptr, *m_plc, SetPoint("S0", 0));
    m_fbd.SetSilent(true);
    for (int i = 0; i < 20; ++i) {
        Tick(1);
        EXPECT_LE(m_thread->Tasks().Count(), 3);
    }
    m_fbd.SetSilent(false);
}

// The controller leaves its map while reads of its lines are out and comes
// back on another map as a new object: late answers are harmless, and the
// lines are polled through the new map's thread. AddressSanitizer watches the
// freed controller.
TEST_F(TChartPollTest, AControllerMovedToAnotherMapKeepsItsLines)
{
    TChartLine *cp = m_lines.AddWp(nullptr, *m_plc, ControlPoint("T1"), 1);
    TChartLine *ai = m_lines.AddInOut(nullptr, *m_plc, 41, QStringLiteral("AI1"));
    Tick(3);
    m_maps.Map(0).Plcs->DeletePlc(m_plc);
    m_plc = nullptr;
    Tick(5);
    QCoreApplication::processEvents();
    const int before = cp->Points.Count();
    const int aiBefore = ai->Points.Count();

    m_maps.AddMap();
    TPlc *moved = m_maps.AddPlc(kFbdIp, ptFbd, false, 1);
    TMapThread *second = StartThread(1, m_udp);
    second->AddPlc(moved->State());
    second->start();
    ASSERT_TRUE(kortest::WaitUntil([&] { return moved->Reachable() && moved->IoStateValid(); }, kReachWait));
    // Points come at ticks only: the wait ticks, as long as a busy machine
    // needs.
    Tick(10);
    for (int i = 0; i < 500 && (cp->Points.Count() <= before + 2 || ai->Points.Count() <= aiBefore); ++i)
        Tick(1);
    ASSERT_GT(cp->Points.Count(), before + 2);
    EXPECT_GT(ai->Points.Count(), aiBefore);
    EXPECT_EQ(cp->PlcId, moved->State()->Id());
}

} // namespace

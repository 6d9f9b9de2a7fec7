// The local interface of a running map thread: a new address reaches the
// links opened after it, the open ones keep theirs, and nothing queued is
// lost. Also run under ThreadSanitizer.

#include <gtest/gtest.h>

#include "common/TestUtil.h"
#include "plc/Umapthread.h"
#include "sim/SimController.h"

#include <QObject>

#include <chrono>
#include <memory>

namespace {

using namespace std::chrono_literals;

[[maybe_unused]] auto *const gGuard = kortest::AddLoopbackGuard(true);

constexpr int kCycleMs = 40;
// Under a sanitizer on a machine loaded many times over, a thread that is
// ready to run may wait ten seconds and more for a processor: the waits for
// the map thread's work are given far longer than that. Only a failing test
// waits them out.
constexpr auto kWait = 60s;

std::shared_ptr<TPlcSharedState> FbdState(const QString &ip)
{
    auto state = std::make_shared<TPlcSharedState>();
    state->SetIp(ip);
    state->Type = 0;
    return state;
}

// Counts the successful polls and register writes the thread reports.
struct TCounts : QObject
{
    int polledOk = 0;
    int written = 0;
    int writtenOk = 0;

    void Attach(TMapThread &thread)
    {
        connect(&thread, &TMapThread::OnPlcPolled, this,
                [this](quint64, bool ok, const QByteArray &) { polledOk += ok; }, Qt::QueuedConnection);
        connect(&thread, &TMapThread::OnRegisterWritten, this,
                [this](quint64, bool ok) {
                    ++written;
                    writtenOk += ok;
                },
                Qt::QueuedConnection);
    }
};

TEST(MapThreadLocalInterface, NewAddressServesTheNextConnectionAndKeepsTheOpenOne)
{
    const QString host = QStringLiteral("127.0.31.4");
    TSimController sim;
    ASSERT_TRUE(sim.Start(host, 0)) << sim.LastError().toStdString();
    TMapThread thread;
    TCounts counts;
    counts.Attach(thread);
    thread.SetModbusPort(sim.Port());
    thread.SetCycleTime(kCycleMs);
    // The controllers' 20 ms answer time is too short for a sanitized build
    // on a busy machine: a late answer fails the write and drops the link,
    // and the reconnection would hide whether the new address caused one.
    thread.SetAnswerTimeout(2000);
    thread.SetLocalInterfaceAddress(QStringLiteral("127.0.0.1"));
    const auto plc = FbdState(host);
    thread.AddPlc(plc);
    thread.start();
    ASSERT_TRUE(kortest::WaitUntil([&] { return counts.polledOk >= 1; }, kWait));
    EXPECT_EQ(sim.LastPeerHost(), QStringLiteral("127.0.0.1"));

    // Set while the thread runs, with a task queued right after: the open
    // link carries on, the task is carried out on it.
    thread.SetLocalInterfaceAddress(QStringLiteral("127.0.0.23"));
    ASSERT_TRUE(thread.Tasks().AddWriteRegister(plc, 0x0120, 0x0102));
    ASSERT_TRUE(kortest::WaitUntil([&] { return counts.written >= 1; }, kWait));
    EXPECT_EQ(counts.writtenOk, 1);
    const int polls = counts.polledOk;
    ASSERT_TRUE(kortest::WaitUntil([&] { return counts.polledOk >= polls + 3; }, kWait));
    EXPECT_EQ(sim.AcceptedCount(), 1u) << "nothing reconnected";

    // The next link comes from the new address.
    sim.CloseConnections();
    ASSERT_TRUE(kortest::WaitUntil([&] { return sim.AcceptedCount() >= 2; }, kWait));
    EXPECT_EQ(sim.LastPeerHost(), QStringLiteral("127.0.0.23"));
    // Requests counted from now on come over the new link: it is up.
    const auto requests = sim.TotalRequests();
    ASSERT_TRUE(kortest::WaitUntil([&] { return sim.TotalRequests() > requests; }, kWait));
    ASSERT_TRUE(thread.Tasks().AddWriteRegister(plc, 0x0121, 0x0304));
    ASSERT_TRUE(kortest::WaitUntil([&] { return counts.written >= 2; }, kWait));
    EXPECT_EQ(counts.writtenOk, 2);
    thread.Stop();
}

TEST(MapThreadLocalInterface, AThreadWaitingForItsSocketTakesTheNewAddress)
{
    const QString host = QStringLiteral("127.0.31.5");
    TSimController sim;
    ASSERT_TRUE(sim.Start(host, 0)) << sim.LastError().toStdString();
    TMapThread thread;
    thread.SetModbusPort(sim.Port());
    thread.SetCycleTime(kCycleMs);
    // No interface here has this address: the UDP socket cannot be bound
    // and the thread polls nothing until the address changes.
    thread.SetLocalInterfaceAddress(QStringLiteral("192.0.2.1"));
    thread.AddPlc(FbdState(host));
    thread.start();
    kortest::WaitUntil([] { return false; }, 100ms);
    EXPECT_EQ(sim.AcceptedCount(), 0u);

    thread.SetLocalInterfaceAddress(QStringLiteral("127.0.0.24"));
    EXPECT_TRUE(kortest::WaitUntil([&] { return sim.AcceptedCount() >= 1; }, kWait));
    EXPECT_EQ(sim.LastPeerHost(), QStringLiteral("127.0.0.24"));
    thread.Stop();
}

} // namespace

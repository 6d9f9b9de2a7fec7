#include <gtest/gtest.h>

#include "common/TestUtil.h"
#include "plc/Broadcast.h"
#include "plc/Localaddr.h"
#include "search/Ethsearchthread.h"
#include "search/Findv2.h"
#include "shell/Codepage.h"
#include "sim/SimCScript.h"
#include "sim/SimFind.h"

#include <QCoreApplication>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// The search workers against simulated devices on loopback: the search goes
// from 127.0.0.1 to 127.255.255.255 at a free port, where the devices
// listen. Nothing leaves loopback.

namespace {

using kortest::MsSince;
using kortest::WaitUntil;

// Kept only for the side effect of calling AddLoopbackGuard during static initialization;
// [[maybe_unused]] silences the warning for the pointer no code reads.
[[maybe_unused]] auto *const gGuard = kortest::AddLoopbackGuard();

const QString kDevA = QStringLiteral("127.0.0.2");
const QString kDevB = QStringLiteral("127.0.0.3");

// Copies the simulator's MAC bytes into the program's MAC type so a write request can name a
// simulated device; TSimMac must hold no more bytes than mac.b.
TMacAddress ToMac(const TSimMac &m)
{
    TMacAddress mac;
    std::copy(m.begin(), m.end(), mac.b.begin());
    return mac;
}

// A plain UDP socket on 127.0.0.4 that sends straight to a worker's port.
class TSender
{
public:
    TSender()
    {
        m_fd = TSimFd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(0x7F000004u);
        ::bind(m_fd.Get(), reinterpret_cast<const sockaddr *>(&sa), sizeof sa);
    }
    // True only when sendto reports the whole datagram written; a failure returns -1, which never
    // equals a size, while an empty datagram sends 0 bytes and counts as sent.
    bool Send(const QByteArray &bytes, quint16 port)
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(0x7F000001u);
        to.sin_port = htons(port);
        return ::sendto(m_fd.Get(), bytes.constData(), size_t(bytes.size()), 0,
                        reinterpret_cast<const sockaddr *>(&to), sizeof to)
            == bytes.size();
    }

private:
    TSimFd m_fd;
};

class EthSearch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_port = SimFreeUdpPort({kDevA, kDevB, QStringLiteral("127.255.255.255")});
        ASSERT_NE(m_port, 0);
        // Copied into a local so the lambda keeps the port by value instead of capturing this.
        const quint16 port = m_port;
        // Whatever target is asked for, the map returns the loopback broadcast at the chosen port.
        SetBroadcastTargetMap([port](const TSocketAddress &) {
            return TSocketAddress{TIpAddress{{127, 255, 255, 255}}, port};
        });
        TNetAdapter lo;
        lo.Name = QStringLiteral("lo");
        lo.Addresses = {{TIpAddress{{127, 0, 0, 1}}, TIpAddress{{255, 0, 0, 0}}}};
        SetAdapterProvider([lo] { return std::vector<TNetAdapter>{lo}; });
        SimLoadDemoFind(m_a, kDevA, QStringLiteral("KOR50-FBD"), 100001);
        SimLoadDemoFind(m_b, kDevB, QStringLiteral("MP-KOR"), 100002);
        // A failed ASSERT in SetUp skips the test body; the device's last error explains why it
        // could not start.
        ASSERT_TRUE(m_a.Start(kDevA, m_port)) << m_a.LastError().toStdString();
        ASSERT_TRUE(m_b.Start(kDevB, m_port)) << m_b.LastError().toStdString();
    }

    // Workers go before the devices they talk to, and the broadcast map and adapter provider are
    // cleared last so later tests see none of this fixture's overrides.
    void TearDown() override
    {
        m_list.Free();
        m_a.Stop();
        m_b.Stop();
        SetBroadcastTargetMap({});
        SetAdapterProvider({});
    }

    // Creates a worker named after a local address and sets its logging flag before start, so even
    // its first lines follow the flag. With start false the worker only exists, which lets a test
    // set limits or queue items before it runs.
    EthSearchThread *Add(const QByteArray &name, bool log = true, bool start = true)
    {
        EthSearchThread *t = m_list.Add(name);
        t->UseLog.store(log);
        t->OnReceive = [this](int index, const QByteArray &d) { m_got.push_back({index, d}); };
        t->OnLog = [this](const QByteArray &line) { m_log.push_back(line); };
        if (start)
            t->start();
        return t;
    }

    // Counts exact matches, so a line logged twice shows as 2, not as present.
    int LogCount(const QByteArray &line) const
    {
        return int(std::count(m_log.begin(), m_log.end(), line));
    }
    // Matches by prefix, for lines whose tail is a system error text.
    bool LogHas(const QByteArray &start) const
    {
        return std::any_of(m_log.begin(), m_log.end(), [&](const QByteArray &l) { return l.startsWith(start); });
    }

    quint16 m_port = 0;
    TSimFindDevice m_a;
    TSimFindDevice m_b;
    TEthSearchThreadList m_list;
    // Pairs of the worker index passed to OnReceive and the datagram, in delivery order.
    std::vector<std::pair<int, QByteArray>> m_got;
    std::vector<QByteArray> m_log;
};

// The first search is sent when the worker starts, without QueueSearch, so both devices answer
// with nothing queued.
TEST_F(EthSearch, FirstSearchFindsEveryDeviceAndLogsTheRequestAndEachAnswerInHex)
{
    Add("127.0.0.1");
    ASSERT_TRUE(WaitUntil([&] { return m_got.size() >= 2; }));
    // Each answer is logged as it came: the devices' answers carry their
    // clock, so they are compared as received, not as a device would answer
    // now.
    for (const auto &[index, d] : m_got) {
        // Index 0: the only worker is the first in the list.
        EXPECT_EQ(index, 0);
        const TFindV2Head head = CheckFindAnswer(d);
        EXPECT_EQ(head.Check, TFindV2Check::Ok);
        EXPECT_EQ(LogCount("INF: Thread 127.0.0.1: Received (datalen=" + QByteArray::number(d.size())
                           + "):" + SearchHexText(d.constData(), int(d.size()))),
                  1);
    }
    // The search request is logged once, by name, not in hex.
    EXPECT_EQ(LogCount("INF: Thread 127.0.0.1: sent \"KOR_FIND_V2\""), 1);
    // Each byte becomes two upper-case hex digits with commas only between bytes; zero bytes give
    // an empty text.
    EXPECT_EQ(SearchHexText("\x0F\x00\x00", 3), "0F,00,00");
    EXPECT_EQ(SearchHexText("", 0), "");
}

// Each device answers the start search once, then three queued searches make 4 each, and 2 devices
// times 4 searches give 8 answers.
TEST_F(EthSearch, ThreeQueuedSearchesSendThreeRequests)
{
    EthSearchThread *t = Add("127.0.0.1");
    ASSERT_TRUE(WaitUntil([&] { return m_a.SearchesAnswered() == 1 && m_b.SearchesAnswered() == 1; }));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(t->QueueSearch());
    ASSERT_TRUE(WaitUntil([&] { return m_a.SearchesAnswered() == 4 && m_b.SearchesAnswered() == 4; }));
    ASSERT_TRUE(WaitUntil([&] { return m_got.size() == 8; }));
    EXPECT_EQ(LogCount("INF: Thread 127.0.0.1: sent \"KOR_FIND_V2\""), 4);
}

// Lengths 0, -1 and kMaxDatagram + 1 are refused while 1 and kMaxDatagram are taken, so two items
// wait. Searches then fill the queue to kMaxQueued, after which both kinds of item are refused and
// ClearQueue empties it.
TEST_F(EthSearch, QueueTakesOnlyLengthsItCanSendAndHoldsItsBound)
{
    EthSearchThread *t = Add("127.0.0.1", true, false); // not started: nothing is taken out
    // One buffer of kMaxDatagram + 1 bytes serves every case, so no length reads past real bytes.
    const QByteArray big(EthSearchThread::kMaxDatagram + 1, 'x');
    struct TCase
    {
        int Length;
        bool Taken;
    } cases[] = {{0, false}, {-1, false}, {EthSearchThread::kMaxDatagram + 1, false}, {1, true},
                 {EthSearchThread::kMaxDatagram, true}};
    for (const TCase &c : cases)
        EXPECT_EQ(t->QueueDatagram(big.constData(), c.Length), c.Taken) << c.Length;
    EXPECT_EQ(t->QueuedCount(), 2);
    while (t->QueuedCount() < EthSearchThread::kMaxQueued)
        ASSERT_TRUE(t->QueueSearch());
    EXPECT_FALSE(t->QueueSearch());
    EXPECT_FALSE(t->QueueDatagram("a", 1));
    EXPECT_EQ(t->QueuedCount(), EthSearchThread::kMaxQueued);
    t->ClearQueue();
    EXPECT_EQ(t->QueuedCount(), 0);
}

TEST_F(EthSearch, WriteRequestReachesTheDeviceByteForByte)
{
    EthSearchThread *t = Add("127.0.0.1");
    ASSERT_TRUE(WaitUntil([&] { return m_got.size() >= 2; }));
    // Addressed by device A's MAC.
    TSearchV2WriteRequest request(ToMac(m_a.Mac()));
    ASSERT_TRUE(request.AddUtf8Text(ftDescription, QStringLiteral("Насосная №3"), QStringLiteral("Описание")));
    request.AddIp(ftCfgGateway, TIpAddress{{127, 0, 0, 9}});
    QByteArray bytes;
    // Flags 0 and no password: a request built this way carries no password item.
    ASSERT_TRUE(request.Build(0, QString(), bytes));
    ASSERT_TRUE(t->QueueDatagram(bytes.constData(), int(bytes.size())));
    // Waits up to 2000 ms for A's first write, then compares it byte for byte with what was
    // queued.
    ASSERT_TRUE(m_a.WaitWrites(1, 2000));
    EXPECT_EQ(m_a.Writes().front(), bytes);
    // The description is stored on the device as its UTF-8 bytes.
    EXPECT_EQ(m_a.Tag(ftDescription), QStringLiteral("Насосная №3").toUtf8());
    // The device answers a write with its flags: the answer comes back here.
    ASSERT_TRUE(WaitUntil([&] { return m_got.size() >= 3; }));
    // A queued datagram is logged in hex after "sent:", unlike the search request, which is logged
    // by name.
    EXPECT_EQ(LogCount("INF: Thread 127.0.0.1 sent: " + SearchHexText(bytes.constData(), int(bytes.size()))), 1);
}

TEST_F(EthSearch, EmptyAndOverlongDatagramsAreDroppedAloneAndTheNextArrives)
{
    // Both devices are silent, so only the sender's datagrams reach the worker.
    m_a.SetFault(TSimFindFault::Silent);
    m_b.SetFault(TSimFindFault::Silent);
    EthSearchThread *t = Add("127.0.0.1");
    // Waiting for a port and a first log line ensures the socket is bound before anything is sent.
    ASSERT_TRUE(WaitUntil([&] { return t->LocalPort() != 0 && !m_log.empty(); }));
    // Sent back to back: when they wait together, the usable one must not be
    // discarded along with the long one.
    TSender sender;
    const QByteArray valid = SimBuildFindAnswer(m_a.Mac(), {{ftFlags, QByteArray(1, '\0')}});
    ASSERT_TRUE(sender.Send(QByteArray(), t->LocalPort()));
    ASSERT_TRUE(sender.Send(QByteArray(20000, '\x55'), t->LocalPort()));
    ASSERT_TRUE(sender.Send(valid, t->LocalPort()));
    // Only the valid answer is handed over: the empty datagram gives nothing and the 20000-byte
    // one only a log line.
    ASSERT_TRUE(WaitUntil([&] { return m_got.size() == 1; }));
    EXPECT_EQ(m_got.front().second, valid);
    EXPECT_EQ(LogCount("ERR: TOO LONG Thread 127.0.0.1: Received (datalen=20000)"), 1);
    // The longest datagram taken: exactly 16384 bytes.
    const QByteArray longest(EthSearchThread::kMaxDatagram, '\x01');
    ASSERT_TRUE(sender.Send(longest, t->LocalPort()));
    // One byte over the limit is refused and logged with datalen 16385.
    ASSERT_TRUE(sender.Send(QByteArray(EthSearchThread::kMaxDatagram + 1, '\x02'), t->LocalPort()));
    ASSERT_TRUE(WaitUntil([&] {
        return m_got.size() == 2 && LogCount("ERR: TOO LONG Thread 127.0.0.1: Received (datalen=16385)") == 1;
    }));
    EXPECT_EQ(m_got.back().second, longest);
}

TEST_F(EthSearch, DatagramsKeepTheirOrderAndTheWorkerStopsReadingWhileTheWindowIsBehind)
{
    m_a.SetFault(TSimFindFault::Silent);
    m_b.SetFault(TSimFindFault::Silent);
    EthSearchThread *t = m_list.Add("127.0.0.1");
    // At most 10 datagrams may be handed over and not yet delivered.
    t->SetMaxInFlight(10);
    t->OnReceive = [this](int index, const QByteArray &d) { m_got.push_back({index, d}); };
    t->start(); // logging off: datagrams alone count
    ASSERT_TRUE(WaitUntil([&] { return t->LocalPort() != 0; }));
    TSender sender;
    // Each datagram carries its own index as text, so any reordering shows below.
    constexpr int kCount = 100;
    for (int i = 0; i < kCount; ++i)
        ASSERT_TRUE(sender.Send(QByteArray::number(i), t->LocalPort()));
    // The window is busy: no events run. The worker hands over up to its
    // bound and leaves the rest in the socket.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Between 8 and 10 in flight after 200 ms without events: the bound holds.
    EXPECT_LE(t->InFlight(), 10);
    EXPECT_GE(t->InFlight(), 8);
    // All 100 still arrive, so the datagrams held back in the socket are not lost.
    ASSERT_TRUE(WaitUntil([&] { return int(m_got.size()) == kCount; }));
    for (int i = 0; i < kCount; ++i)
        EXPECT_EQ(m_got[size_t(i)].second, QByteArray::number(i));
    // Logging was never switched on for this worker.
    EXPECT_TRUE(m_log.empty());
}

TEST_F(EthSearch, AnAddressTheMachineLacksIsLoggedAndTheOtherThreadsGoOn)
{
    // An address no local adapter has, so this worker fails to bind while the loopback one runs.
    Add("192.0.2.77");
    Add("127.0.0.1");
    ASSERT_TRUE(WaitUntil([&] { return m_got.size() >= 2; }));
    ASSERT_TRUE(WaitUntil([&] { return LogHas("ERR: Thread 192.0.2.77"); }));
    // The error text comes from the errno value for an address not available, converted by
    // StringToAnsi.
    EXPECT_EQ(LogCount("ERR: Thread 192.0.2.77: Unable start search (Error: "
                       + StringToAnsi(WinsockErrorText(EADDRNOTAVAIL)) + ")"),
              1);
    // Every answer came through worker 1, the loopback one.
    for (const auto &[index, d] : m_got)
        EXPECT_EQ(index, 1);
    EXPECT_TRUE(m_list.At(0)->wait(2000)); // it has ended
    // Items queued on it later are never sent, and freeing still works.
    EXPECT_TRUE(m_list.At(0)->QueueSearch());
}

TEST_F(EthSearch, WithLoggingOffNoLineIsMadeEvenForFailures)
{
    // Both workers log nothing, the failing one included.
    Add("192.0.2.77", false);
    EthSearchThread *t = Add("127.0.0.1", false);
    ASSERT_TRUE(WaitUntil([&] { return m_got.size() >= 2 && t->LocalPort() != 0; }));
    TSender sender;
    // An overlong datagram, which is logged as TOO LONG when logging is on.
    ASSERT_TRUE(sender.Send(QByteArray(20000, '\x55'), t->LocalPort()));
    t->QueueSearch();
    // Two answers from the start search and two from the queued one.
    ASSERT_TRUE(WaitUntil([&] { return m_got.size() >= 4; }));
    EXPECT_TRUE(m_log.empty());
    // Switched on while running: from the next line on.
    t->UseLog.store(true);
    t->QueueSearch();
    // Exactly one sent line: the searches before the switch left none.
    ASSERT_TRUE(WaitUntil([&] { return LogCount("INF: Thread 127.0.0.1: sent \"KOR_FIND_V2\"") == 1; }));
}

TEST_F(EthSearch, StopIsQuickWhileTheWindowRunsNoEvents)
{
    // The workers' waits are far longer than the test: only the stop's
    // wake-up ends them.
    for (const char *name : {"127.0.0.1", "127.0.0.1", "127.0.0.1"}) {
        EthSearchThread *t = Add(name, true, false);
        // An idle wait of 60000 ms, far beyond the 5000 ms allowed for Free below.
        t->SetIdleWait(60000);
        t->start();
    }
    // Answers and log lines pile up as queued calls that never run.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto start = std::chrono::steady_clock::now();
    m_list.Free();
    // Free must end all three well before their idle waits would.
    EXPECT_LT(MsSince(start), 5000);
    EXPECT_EQ(m_list.Count(), 0);
    // Their calls were dropped with them.
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_got.empty());
    EXPECT_TRUE(m_log.empty());
}

TEST_F(EthSearch, LoopbackOptionSearchesFrom127001To127255255255At1030)
{
    // Clears the fixture's map so the loopback option's own targets are seen.
    SetBroadcastTargetMap({});
    UseLoopbackSearch();
    EXPECT_EQ(SearchLocalAddresses(), QStringList{QStringLiteral("127.0.0.1")});
    // kFindV2Port is the find protocol's port; the option sends it to the loopback broadcast at
    // that same port.
    const TSocketAddress search = BroadcastTarget(kFindV2Port);
    EXPECT_EQ(IpToDottedText(search.Ip), QStringLiteral("127.255.255.255"));
    EXPECT_EQ(search.Port, kFindV2Port);
    // Other protocols keep their own target.
    EXPECT_EQ(IpToDottedText(BroadcastTarget(3301).Ip), QStringLiteral("255.255.255.255"));
    SetSearchAddressProvider({});
}

} // namespace

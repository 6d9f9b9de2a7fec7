#include <gtest/gtest.h>

#include "common/TestUtil.h"
#include "params/Viewnetvarthread.h"
#include "plc/Broadcast.h"
#include "plc/Localaddr.h"
#include "shell/Codepage.h"
#include "shell/Dirs.h"
#include "shell/Fastini.h"
#include "shell/Settings.h"
#include "sim/SimNetVar.h"

#include <QTemporaryDir>

#include <chrono>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using TClock = std::chrono::steady_clock;
using kortest::MsSince;
using kortest::WaitUntil;

// Nothing here may leave loopback.
[[maybe_unused]] auto *const gGuard = kortest::AddLoopbackGuard();

// Address the peer sends from, which received entries must report as their SenderIp.
const QString kPeerHost = QStringLiteral("127.0.0.2");

// A UDP socket on 0.0.0.0 at a port of the system's choice, held while
// ports are handed out so that two calls never give the same port.
class TPortPicker
{
public:
    // Sockets are closed only when the picker goes, so every port it handed out stays reserved
    // until then and two calls cannot repeat a port.
    ~TPortPicker()
    {
        for (int fd : m_fds)
            ::close(fd);
    }
    quint16 Next()
    {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        socklen_t len = sizeof sa;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0
            || ::getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len) != 0)
            return 0;
        m_fds.push_back(fd);
        return ntohs(sa.sin_port);
    }

private:
    std::vector<int> m_fds;
};

class NetVarThread : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_logPath = m_dir.filePath(QStringLiteral("netvars.log"));
        {
            // The picker lives only inside these braces, so its sockets close before the peer and
            // the thread bind the two ports.
            TPortPicker ports;
            m_port = ports.Next();
            m_peerPort = ports.Next();
        }
        ASSERT_NE(m_port, 0);
        ASSERT_NE(m_peerPort, 0);
        // The peer sends to the thread's port and listens on a port of its
        // own, where the thread's broadcasts are pointed.
        m_peer.SetGroup(1);
        m_peer.SetSerial(1234567);
        // The peer targets the thread's port and receives on its own port.
        ASSERT_TRUE(m_peer.Start(kPeerHost, m_port, m_peerPort)) << m_peer.LastError().toStdString();
        const quint16 peerPort = m_peerPort;
        SetBroadcastTargetMap([peerPort](const TSocketAddress &) {
            return TSocketAddress{TIpAddress{{127, 255, 255, 255}}, peerPort};
        });
        TNetAdapter lo;
        lo.Name = QStringLiteral("lo");
        lo.Addresses = {{TIpAddress{{127, 0, 0, 1}}, TIpAddress{{255, 0, 0, 0}}}};
        SetAdapterProvider([lo] { return std::vector<TNetAdapter>{lo}; });
        NetVarPacketCount = 0;
    }

    // Empty functions clear the overrides set in SetUp, so later tests start without them.
    void TearDown() override
    {
        m_peer.Stop();
        SetBroadcastTargetMap({});
        SetAdapterProvider({});
    }

    // Every thread uses the same port and group 1. The fixed clock 09:05:07.089 starts each timed
    // log line with "09:05:07.0089". The signal is queued onto m_context in the test's thread, so
    // m_signals rises only while events are processed, as inside WaitUntil.
    std::unique_ptr<TViewNetVarsThread> MakeThread(bool useLog = false, const QString &iface = QString())
    {
        TNetVarsThreadSettings s;
        s.UseLog = useLog;
        s.Interface = iface;
        s.LogPath = m_logPath;
        auto thread = std::make_unique<TViewNetVarsThread>(s);
        thread->SetPort(m_port);
        thread->SetGroup(1);
        thread->SetLogClock([] { return QTime(9, 5, 7, 89); });
        QObject::connect(thread.get(), &TViewNetVarsThread::NetVarsReceived, &m_context, [this] { ++m_signals; },
                         Qt::QueuedConnection);
        return thread;
    }

    // Takes entries, running the event loop, until keys different keys have
    // come (or the usual wait passed).
    std::vector<TNetVarReceived> TakeKeys(TViewNetVarsThread &thread, size_t keys)
    {
        // Collects batches until at least keys entries are in or WaitUntil gives up, and returns
        // whatever came, so callers assert the size.
        std::vector<TNetVarReceived> all;
        WaitUntil([&] {
            for (TNetVarReceived &r : thread.TakeReceived())
                all.push_back(std::move(r));
            return all.size() >= keys;
        });
        return all;
    }

    QStringList LogLines() const
    {
        const QByteArray bytes = kortest::ReadAll(m_logPath);
        if (bytes.isEmpty())
            return {};
        // Every log line ends in CRLF, so splitting leaves an empty last item, removed below.
        EXPECT_TRUE(bytes.endsWith("\r\n"));
        QStringList lines = AnsiToString(bytes).split(QStringLiteral("\r\n"));
        lines.removeLast();
        return lines;
    }

    static QByteArray Packet(quint16 group, quint32 serial, const std::vector<TSimNetVarEntry> &entries)
    {
        return SimBuildNetVarPacket(group, serial, 0, entries);
    }

    QTemporaryDir m_dir;
    QString m_logPath;
    quint16 m_port = 0;
    quint16 m_peerPort = 0;
    TSimNetVarPeer m_peer;
    QObject m_context;
    int m_signals = 0;
};

// Formats bytes as upper-case two-digit hex joined by commas, the form of the "->" and "<-" log
// lines; bytes 0x4E and 0x45 give "4E,45".
QString HexLine(const QByteArray &bytes)
{
    QStringList parts;
    for (const char c : bytes)
        parts << QStringLiteral("%1").arg(uint(uchar(c)), 2, 16, QLatin1Char('0')).toUpper();
    return parts.join(u',');
}

} // namespace

TEST_F(NetVarThread, EntriesComeWithTheSendersAddressAndTheirPacketsCount)
{
    auto thread = MakeThread();
    ASSERT_TRUE(thread->OpenSocket()) << thread->LastError().toStdString();
    thread->start();
    m_peer.SetEntries({{5, -1}, {6, 7}});
    ASSERT_TRUE(m_peer.SendNow());
    const std::vector<TNetVarReceived> got = TakeKeys(*thread, 2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].Index, 5);
    EXPECT_EQ(got[0].Value, -1);
    EXPECT_EQ(got[0].Group, 1);
    EXPECT_EQ(got[0].Serial, 1234567u);
    EXPECT_EQ(got[0].SenderIp, kPeerHost);
    // Updates counts packets that carried this key, one so far.
    EXPECT_EQ(got[0].Updates, 1u);
    EXPECT_EQ(got[1].Index, 6);
    EXPECT_EQ(got[1].Value, 7);
    EXPECT_EQ(NetVarPacketCount.load(), 1u);
    EXPECT_TRUE(WaitUntil([&] { return m_signals >= 1; }));

    // Another group is not taken; an empty packet of ours counts all the same.
    ASSERT_TRUE(m_peer.SendRaw(Packet(2, 1, {{8, 8}}) + Packet(1, 1, {})));
    ASSERT_TRUE(WaitUntil([] { return NetVarPacketCount.load() == 2; }));
    // The group-2 entry was dropped and the empty packet of group 1 gave none, though both counts
    // rose.
    EXPECT_TRUE(thread->TakeReceived().empty());
}

TEST_F(NetVarThread, QueuedDatagramsAreTakenInOrderAndAnEmptyOneBlocksNothing)
{
    auto thread = MakeThread(true);
    ASSERT_TRUE(thread->OpenSocket());
    // All three wait in the socket before the thread runs.
    ASSERT_TRUE(m_peer.SendRaw(QByteArray()));
    ASSERT_TRUE(m_peer.SendRaw(Packet(1, 10, {{1, 100}})));
    ASSERT_TRUE(m_peer.SendRaw(Packet(1, 20, {{2, 200}, {1, 101}})));
    // The empty datagram is read first and must not stop the two behind it from being taken.
    thread->start();
    // Taken once both are in: the window fell behind by one datagram.
    ASSERT_TRUE(WaitUntil([] { return NetVarPacketCount.load() == 2; }));
    // A packet is counted before its entries are handed over; the thread
    // ends only after the pass that does both.
    thread->Stop();
    // Taken after Stop, so both packets are handed over. Key 1 keeps its first position, with the
    // later value and serial, and Updates counts both arrivals.
    const std::vector<TNetVarReceived> got = thread->TakeReceived();
    ASSERT_EQ(got.size(), 2u);
    // Key 1 first (it came first), with the later value and both counted.
    EXPECT_EQ(got[0].Index, 1);
    EXPECT_EQ(got[0].Value, 101);
    EXPECT_EQ(got[0].Serial, 20u);
    EXPECT_EQ(got[0].Updates, 2u);
    EXPECT_EQ(got[1].Index, 2);
    EXPECT_EQ(NetVarPacketCount.load(), 2u);
    // The empty datagram left no trace; the other two in the order sent.
    const QStringList received = LogLines().filter(QStringLiteral(" -> "));
    ASSERT_EQ(received.size(), 2);
    EXPECT_TRUE(received[0].endsWith(HexLine(Packet(1, 10, {{1, 100}}))));
    EXPECT_TRUE(received[1].endsWith(HexLine(Packet(1, 20, {{2, 200}, {1, 101}}))));
}

TEST_F(NetVarThread, ALargeDatagramIsReadWhole)
{
    std::vector<TSimNetVarEntry> entries;
    // A datagram near 60000 bytes; every entry must come back in order, which holds only if the
    // datagram is read whole.
    for (int i = 0; i < (60000 - 32) / 8; ++i)
        entries.push_back({i, -i});
    QByteArray datagram = SimBuildNetVarPacket(1, 5, 0, entries);
    datagram.resize(60000, 'x'); // a tail that is no packet: reported, the packet kept
    auto thread = MakeThread();
    ASSERT_TRUE(thread->OpenSocket());
    thread->start();
    ASSERT_TRUE(m_peer.SendRaw(datagram)) << m_peer.LastError().toStdString();
    const std::vector<TNetVarReceived> got = TakeKeys(*thread, entries.size());
    ASSERT_EQ(got.size(), entries.size());
    for (size_t i = 0; i < got.size(); ++i) {
        if (got[i].Index != entries[i].index || got[i].Value != entries[i].value) {
            ADD_FAILURE() << "entry " << i;
            break;
        }
    }
    EXPECT_EQ(NetVarPacketCount.load(), 1u);
}

TEST_F(NetVarThread, EachSendIsOnePacketOfFortyBytesThatWalksClean)
{
    auto thread = MakeThread();
    ASSERT_TRUE(thread->OpenSocket());
    thread->start();
    TNetVar var;
    var.Index = 5;
    var.Group = 1;
    var.Value = -1;
    var.Serial = 999999;
    var.Description = QStringLiteral("not sent");
    ASSERT_TRUE(thread->Send(var));
    var.Value = 2;
    ASSERT_TRUE(thread->Send(var));
    var.Index = 6;
    var.Group = 3;
    ASSERT_TRUE(thread->Send(var));
    ASSERT_TRUE(m_peer.WaitArrivals(3, 2000));
    // Waits briefly to catch any unexpected fourth datagram.
    QThread::msleep(20); // nothing more follows
    const std::vector<TSimNetVarArrival> arrivals = m_peer.Arrivals();
    ASSERT_EQ(arrivals.size(), 3u);
    const struct
    {
        int index, group, value;
    } want[] = {{5, 1, -1}, {5, 1, 2}, {6, 3, 2}};
    for (size_t i = 0; i < arrivals.size(); ++i) {
        SCOPED_TRACE(i);
        // One entry per packet gives 40 bytes; the description is not sent, and group and serial
        // come from the variable.
        EXPECT_EQ(arrivals[i].bytes.size(), 40);
        EXPECT_EQ(arrivals[i].fromPort, m_port) << "sent from the thread's own socket";
        std::vector<TSimNetVarPacket> packets;
        QString why;
        ASSERT_TRUE(SimParseNetVarDatagram(arrivals[i].bytes, packets, why)) << why.toStdString();
        ASSERT_EQ(packets.size(), 1u);
        EXPECT_EQ(packets[0].group, want[i].group);
        EXPECT_EQ(packets[0].serial, 999999u);
        ASSERT_EQ(packets[0].entries.size(), 1u);
        EXPECT_EQ(packets[0].entries[0], (TSimNetVarEntry{want[i].index, want[i].value}));
    }
}

// Send fails with no socket. Once open, up to kMaxPendingSends are queued even before start, and
// one more is refused; after start the queue drains to the peer and Send is accepted again.
TEST_F(NetVarThread, SendsWaitForNoOpenSocketAndAreBounded)
{
    auto thread = MakeThread();
    TNetVar var;
    EXPECT_FALSE(thread->Send(var)) << "no socket yet";
    ASSERT_TRUE(thread->OpenSocket());
    // Not started: the sends wait, up to the bound.
    for (int i = 0; i < TViewNetVarsThread::kMaxPendingSends; ++i)
        ASSERT_TRUE(thread->Send(var));
    EXPECT_FALSE(thread->Send(var));
    thread->start();
    ASSERT_TRUE(m_peer.WaitArrivals(TViewNetVarsThread::kMaxPendingSends, 2000));
    ASSERT_TRUE(WaitUntil([&] { return thread->Send(var); }));
}

TEST_F(NetVarThread, StopsAtOnceWhileTheUserInterfaceHandlesNoEvents)
{
    // Waits a missing wake-up would sit out, far longer than the test.
    constexpr int kLongWaitMs = 60000;
    constexpr long long kPromptMs = 5000;
    auto thread = MakeThread();
    // With so long an idle wait, Stop finishes promptly only if it wakes the thread itself instead
    // of waiting out the timer.
    thread->SetIdleWait(kLongWaitMs);
    ASSERT_TRUE(thread->OpenSocket());
    thread->start();
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(m_peer.SendRaw(Packet(1, 1, {{i, i}})));
    // No event is processed here: the hand-over fills and its signal waits.
    const auto deadline = TClock::now() + kortest::kEventTimeout;
    // Sleeps without processing events, so queued signals pile up and the hand-over stays full.
    while (NetVarPacketCount.load() < 200 && TClock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(NetVarPacketCount.load(), 200u);
    const auto start = TClock::now();
    thread->Stop();
    EXPECT_LT(MsSince(start), kPromptMs);
    EXPECT_TRUE(thread->isFinished());
    // Stop does not drop what was already handed over.
    EXPECT_EQ(thread->TakeReceived().size(), 200u) << "what was handed over stays for the window";

    // Idle, it stops as fast.
    thread.reset();
    auto idle = MakeThread();
    idle->SetIdleWait(kLongWaitMs);
    ASSERT_TRUE(idle->OpenSocket());
    idle->start();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const auto idleStart = TClock::now();
    idle->Stop();
    EXPECT_LT(MsSince(idleStart), kPromptMs);
    // A second Stop on a stopped thread must return without harm.
    idle->Stop(); // twice is fine
}

TEST_F(NetVarThread, TheHandOverKeepsTheNewestValuePerKeyAndIsBounded)
{
    auto thread = MakeThread();
    ASSERT_TRUE(thread->OpenSocket());
    thread->start();
    // Fifty packets for key 7 merge into one entry holding the last value 50, serial 50 and
    // Updates 50.
    for (int i = 1; i <= 50; ++i)
        ASSERT_TRUE(m_peer.SendRaw(Packet(1, quint32(i), {{7, i}})));
    // A packet is counted before its entries are handed over: once a marker
    // packet after them is counted, all fifty are in.
    ASSERT_TRUE(m_peer.SendRaw(Packet(1, 1, {{8, 0}})));
    ASSERT_TRUE(WaitUntil([] { return NetVarPacketCount.load() == 51; }));
    std::vector<TNetVarReceived> got = thread->TakeReceived();
    ASSERT_GE(got.size(), 1u);
    EXPECT_EQ(got[0].Index, 7);
    EXPECT_EQ(got[0].Value, 50);
    EXPECT_EQ(got[0].Serial, 50u);
    EXPECT_EQ(got[0].Updates, 50u);

    // More different keys than the hand-over holds while nobody takes them.
    const int perPacket = (65507 - 32) / 8; // as many as one IPv4 datagram holds
    const int packets = TViewNetVarsThread::kMaxPendingKeys / perPacket + 1;
    for (int p = 0; p < packets; ++p) {
        std::vector<TSimNetVarEntry> entries;
        for (int i = 0; i < perPacket; ++i)
            entries.push_back({p * perPacket + i, 1});
        ASSERT_TRUE(m_peer.SendRaw(Packet(1, 1, entries)));
        // Waits for each packet to be counted before sending the next, so none is lost in the
        // socket.
        ASSERT_TRUE(WaitUntil([&] { return NetVarPacketCount.load() == quint64(52 + p); }));
    }
    // A packet is counted before its entries are handed over: the last
    // one's are in once its overflow is counted as lost.
    const quint64 lost = quint64(packets * perPacket - TViewNetVarsThread::kMaxPendingKeys);
    EXPECT_TRUE(WaitUntil([&] { return thread->LostEntries() >= lost; }));
    got = thread->TakeReceived();
    EXPECT_EQ(int(got.size()), TViewNetVarsThread::kMaxPendingKeys);
    EXPECT_EQ(thread->LostEntries(), lost);
}

TEST_F(NetVarThread, LogLinesInTheirOrderAndFormat)
{
    auto thread = MakeThread(true);
    ASSERT_TRUE(thread->OpenSocket());
    thread->start();
    QByteArray tampered = Packet(1, 999999, {{1, 1}});
    // Changing byte 17 makes the signature check reject this packet, while the packets around it
    // are still read.
    tampered[17] = 'x';
    const QByteArray good = Packet(1, 999999, {{5, -1}});
    // A single datagram holds four parts: a packet of another group, the tampered one, a good one
    // and a two-byte tail that is no packet.
    ASSERT_TRUE(m_peer.SendRaw(Packet(4, 1, {}) + tampered + good + "NE"));
    ASSERT_EQ(TakeKeys(*thread, 1).size(), 1u);
    TNetVar var;
    var.Index = 5;
    var.Group = 1;
    var.Value = -1;
    var.Serial = 999999;
    ASSERT_TRUE(thread->Send(var));
    ASSERT_TRUE(m_peer.WaitArrivals(1, 2000));
    thread->Stop();
    const QString port = QString::number(m_port);
    const QStringList lines = LogLines();
    // OpenSocket logs the interface line. Each datagram logs a header and its hex, then one
    // untimed, two-space-indented line per finding. Each send logs a header and its hex.
    ASSERT_EQ(lines.size(), 11) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("09:05:07.0089    Локальный сетевой интерфейс: 0.0.0.0:") + port);
    EXPECT_EQ(lines[1], QStringLiteral("09:05:07.0089    Принят пакет: "));
    EXPECT_EQ(lines[2], QStringLiteral("09:05:07.0089 -> ") + HexLine(Packet(4, 1, {}) + tampered + good + "NE"));
    // These are the per-part findings in datagram order: the wrong group, the bad signature, then
    // the good packet's group, its serial padded to seven digits and its variable, then the
    // discarded tail, followed by the send header.
    EXPECT_EQ(lines.mid(3, 7), QStringList({
                                   QStringLiteral("  Несовпала группа: 4"),
                                   QStringLiteral("  Ошибка подписи пакета ..."),
                                   QStringLiteral("  Группа: 1"),
                                   QStringLiteral("  Серийный номер отправителя: 0999999"),
                                   QStringLiteral("  Переменная 5:-1"),
                                   QStringLiteral("  Неизвестный пакет отброшен ..."),
                                   QStringLiteral("09:05:07.0089    Посылка пакета: "),
                               }));
    // The sent packet of group 1: magic, length 40, group, then the rest.
    EXPECT_TRUE(lines[10].startsWith(QStringLiteral("09:05:07.0089 <- 4E,45,54,56,28,00,01,00,E7,03,63,09,")))
        << lines[10].toStdString();
    // The logged bytes are exactly those the peer received.
    EXPECT_EQ(lines[10], QStringLiteral("09:05:07.0089 <- ") + HexLine(m_peer.Arrivals().at(0).bytes));
}

TEST_F(NetVarThread, NoLogWhileUseLogIsOffWhateverHappens)
{
    auto thread = MakeThread(false);
    ASSERT_TRUE(thread->OpenSocket());
    thread->start();
    // Junk, a foreign group, a send and a failed open below all happen with the log off, and none
    // may create the file.
    ASSERT_TRUE(m_peer.SendRaw(Packet(1, 1, {{1, 1}}) + "junk"));
    ASSERT_TRUE(m_peer.SendRaw(Packet(9, 1, {{1, 1}})));
    ASSERT_TRUE(thread->Send(TNetVar()));
    ASSERT_TRUE(m_peer.WaitArrivals(1, 2000));
    ASSERT_TRUE(WaitUntil([] { return NetVarPacketCount.load() == 1; }));
    auto refused = MakeThread(false, QStringLiteral("127.0.0.77"));
    EXPECT_FALSE(refused->OpenSocket());
    // Destroying the thread before the check leaves no later write pending.
    thread.reset();
    EXPECT_FALSE(QFile::exists(m_logPath));

    // Switched on while it runs: from then on.
    auto later = MakeThread(false);
    ASSERT_TRUE(later->OpenSocket());
    later->start();
    // Switched on after OpenSocket, so the log starts at the first received packet and has no
    // interface line.
    later->SetUseLog(true);
    ASSERT_TRUE(m_peer.SendRaw(Packet(1, 1, {{2, 2}})));
    ASSERT_EQ(TakeKeys(*later, 1).size(), 1u);
    later->Stop();
    const QStringList lines = LogLines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines[0], QStringLiteral("09:05:07.0089    Принят пакет: "));
}

TEST_F(NetVarThread, OpenFailuresSayWhy)
{
    // An address the machine does not have (127.0.0.77 would bind on Linux,
    // but no adapter holds it).
    auto missing = MakeThread(true, QStringLiteral("127.0.0.77"));
    EXPECT_FALSE(missing->OpenSocket());
    EXPECT_FALSE(missing->IsOpen());
    // The port taken by another exchange.
    auto first = MakeThread(true);
    ASSERT_TRUE(first->OpenSocket());
    auto second = MakeThread(true);
    EXPECT_FALSE(second->OpenSocket());
    const QString port = QString::number(m_port);
    // The window shows these beside its port: in Russian, naming the reason.
    EXPECT_EQ(missing->LastError(), QStringLiteral("Не удалось открыть UDP порт ") + port
                                        + QStringLiteral(" (127.0.0.77):\nни у одного сетевого интерфейса нет этого адреса"));
    EXPECT_EQ(second->LastError(), QStringLiteral("Не удалось открыть UDP порт ") + port
                                       + QStringLiteral(" (0.0.0.0):\nUDP: привязка к адресу 0.0.0.0:") + port
                                       + QStringLiteral(": адрес уже используется"));
    const QStringList lines = LogLines();
    ASSERT_EQ(lines.size(), 5) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("09:05:07.0089    Локальный сетевой интерфейс: 127.0.0.77:") + port);
    EXPECT_EQ(lines[1], QStringLiteral("09:05:07.0089    Не удалось открыть UDP порт ") + port
                            + QStringLiteral(" (127.0.0.77)...") + WinsockErrorText(EADDRNOTAVAIL));
    EXPECT_EQ(lines[2], QStringLiteral("09:05:07.0089    Локальный сетевой интерфейс: 0.0.0.0:") + port);
    EXPECT_EQ(lines[3], lines[2]);
    EXPECT_EQ(lines[4], QStringLiteral("09:05:07.0089    Не удалось открыть UDP порт ") + port
                            + QStringLiteral(" (0.0.0.0)...") + WinsockErrorText(EADDRINUSE));

    // Port 0 is the standard port; the open is tried there (and may find it
    // taken on this machine: the port is what matters here).
    auto standard = MakeThread();
    // Port 0 is replaced by NetVarDefaultPort. The open result is ignored, since that port may be
    // busy on this machine.
    standard->SetPort(0);
    standard->OpenSocket();
    EXPECT_EQ(standard->Port(), NetVarDefaultPort);
}

TEST_F(NetVarThread, OnTheLoopbackInterfaceDatagramsOfItAreTaken)
{
    auto thread = MakeThread(false, QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(thread->OpenSocket()) << thread->LastError().toStdString();
    thread->start();
    ASSERT_TRUE(m_peer.SendRaw(Packet(1, 1, {{3, 3}})));
    const std::vector<TNetVarReceived> got = TakeKeys(*thread, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].SenderIp, kPeerHost);
    // Sent from the interface's address.
    ASSERT_TRUE(thread->Send(TNetVar()));
    ASSERT_TRUE(m_peer.WaitArrivals(1, 2000));
    EXPECT_EQ(m_peer.Arrivals().at(0).from, QStringLiteral("127.0.0.1"));
}

TEST_F(NetVarThread, AFailedSendIsLoggedAndReported)
{
    // Pointed beyond loopback, where the test guard refuses every send.
    SetBroadcastTargetMap([](const TSocketAddress &standard) { return standard; });
    auto thread = MakeThread(true);
    QString reported;
    QObject::connect(thread.get(), &TViewNetVarsThread::SendFailed, &m_context,
                     [&](const QString &why) { reported = why; }, Qt::QueuedConnection);
    ASSERT_TRUE(thread->OpenSocket());
    thread->start();
    ASSERT_TRUE(thread->Send(TNetVar()));
    ASSERT_TRUE(WaitUntil([&] { return !reported.isEmpty(); }));
    thread->Stop();
    EXPECT_EQ(reported, WinsockErrorText(EPERM));
    const QStringList lines = LogLines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last(), QStringLiteral("09:05:07.0089    Не удалось передать пакет...") + WinsockErrorText(EPERM));
}

TEST(NetVarThreadSettings, ReadFromTheProjectAndTheDataRoot)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString oldRoot = DataRootDir();
    SetDataRootDir(dir.path() + u'/');
    ASSERT_TRUE(OpenParamsIni(dir.filePath(QStringLiteral("params.ini"))));
    TNetVarsThreadSettings s = ReadNetVarsThreadSettings();
    EXPECT_FALSE(s.UseLog);
    EXPECT_EQ(s.Interface, QStringLiteral("0.0.0.0"));
    EXPECT_EQ(s.LogPath, dir.path() + QStringLiteral("/Log/netvars.log"));
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("Log"))).isDir());

    ParamsIni()->WriteBool(QStringLiteral("NETVARS"), QStringLiteral("UseLog"), true);
    ParamsIni()->WriteString(QStringLiteral("NETVARS"), QStringLiteral("Interface"), QStringLiteral("192.168.5.7"));
    s = ReadNetVarsThreadSettings();
    EXPECT_TRUE(s.UseLog);
    EXPECT_EQ(s.Interface, QStringLiteral("192.168.5.7"));
    // A default-constructed thread reads the same settings itself and has port 0 until one is set.
    TViewNetVarsThread thread; // reads them too
    EXPECT_TRUE(thread.UseLog());
    EXPECT_EQ(thread.Port(), 0);
    // Closes the INI and restores the data root, since both are global.
    CloseParamsIni();
    SetDataRootDir(oldRoot);
}

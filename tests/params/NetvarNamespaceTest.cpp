#include <gtest/gtest.h>

#include "common/Netns.h"
#include "common/TestUtil.h"
#include "params/Viewnetvarthread.h"
#include "plc/Socket.h"
#include "sim/SimNetVar.h"


#include <chrono>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// Network variables over a real link: two network namespaces joined by a veth
// pair, the exchange thread in one (A), the simulated peer in the other (B).
// Each side runs as a child process of this program inside its namespace:
// the parent's tests below start them with a role in KOR_NETVAR_NS_ROLE, and
// a child runs the one test NetVarNamespaceChild.Run, which exists only then.

using kortest::TNetnsPair;

namespace {

// The parent sends nothing; a child outside a namespace of ours must not either.
[[maybe_unused]] auto *const gGuard = kortest::AddLoopbackGuard();

const char *const kRoleVariable = "KOR_NETVAR_NS_ROLE";
constexpr quint16 kPort = 3301; // each namespace has its own ports
// The longest a child may take; children beside the one under test run until
// their input closes, so a busy machine starting them slowly needs room.
constexpr int kChildMs = 30000;

QString Env(const char *name)
{
    return qEnvironmentVariable(name);
}

// ---------------------------------------------------------------------------
// The children.

// Broadcasts inside the namespaces are fine; anything else stays refused.
void AllowTheNamespaceLink()
{
    ASSERT_TRUE(SimInTestNetworkNamespace()) << "not inside a namespace of the test";
    SetSendGuard([](const TSocketAddress &to) {
        const quint32 ip = to.Ip.ToHostOrder();
        return ip == 0xFFFFFFFFu || (ip & 0xFFFFFF00u) == 0x0AFE1200u || LoopbackOnly(to);
    });
}

// A plain loopback datagram from inside namespace A: it arrives on lo.
void SendOnLoopback(const QByteArray &bytes, quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::sendto(fd, bytes.constData(), size_t(bytes.size()), 0, reinterpret_cast<sockaddr *>(&to), sizeof to),
              ssize_t(bytes.size()));
    ::close(fd);
}

// Exchange thread in A: takes the peer's entry (index 1); with a loopback
// probe sent first, the probe's entry (index 666) must not come.
void ThreadReceive()
{
    TNetVarsThreadSettings settings;
    settings.Interface = Env("KOR_NETVAR_NS_IFACE");
    TViewNetVarsThread thread(settings);
    thread.SetPort(kPort);
    thread.SetGroup(1);
    ASSERT_TRUE(thread.OpenSocket()) << thread.LastError().toStdString();
    thread.start();
    if (Env("KOR_NETVAR_NS_PROBE") == QLatin1String("1"))
        SendOnLoopback(SimBuildNetVarPacket(1, 1, 0, {{666, 666}}), kPort);
    std::printf("READY\n");
    std::fflush(stdout);
    std::vector<TNetVarReceived> got;
    const bool came = kortest::WaitUntil(
        [&] {
            for (TNetVarReceived &r : thread.TakeReceived())
                got.push_back(std::move(r));
            return std::any_of(got.begin(), got.end(), [](const TNetVarReceived &r) { return r.Index == 1; });
        },
        std::chrono::milliseconds(kChildMs / 2));
    thread.Stop();
    ASSERT_TRUE(came) << "nothing from the peer";
    for (const TNetVarReceived &r : got) {
        EXPECT_NE(r.Index, 666) << "the loopback datagram was taken";
        if (r.Index == 1) {
            EXPECT_EQ(r.SenderIp, Env("KOR_NETVAR_NS_FROM"));
            EXPECT_EQ(r.Serial, 7654321u);
            EXPECT_EQ(r.Value, 11);
        }
    }
}

// Exchange thread in A: one "Передать".
void ThreadSend()
{
    AllowTheNamespaceLink();
    TNetVarsThreadSettings settings;
    settings.Interface = Env("KOR_NETVAR_NS_IFACE");
    TViewNetVarsThread thread(settings);
    thread.SetPort(kPort);
    QString failed;
    QObject::connect(&thread, &TViewNetVarsThread::SendFailed, &thread, [&](const QString &why) { failed = why; });
    ASSERT_TRUE(thread.OpenSocket()) << thread.LastError().toStdString();
    thread.start();
    TNetVar var;
    var.Index = 42;
    var.Group = 1;
    var.Value = -42;
    var.Serial = 999999;
    ASSERT_TRUE(thread.Send(var));
    kortest::WaitUntil([] { return false; }, std::chrono::milliseconds(300));
    thread.Stop();
    EXPECT_TRUE(failed.isEmpty()) << failed.toStdString();
}

// The peer in B: its packets every 50 ms until its input closes.
void PeerSend()
{
    TSimNetVarPeer peer;
    peer.SetGroup(1);
    peer.SetSerial(7654321);
    peer.SetEntries({{1, 11}});
    peer.SetPeriodMs(50);
    ASSERT_TRUE(peer.StartInNamespace(kPort)) << peer.LastError().toStdString();
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(kChildMs)) {
        pollfd in{0, POLLIN, 0};
        char c;
        if (::poll(&in, 1, 50) > 0 && ::read(0, &c, 1) <= 0)
            break;
    }
    peer.Stop();
    EXPECT_GT(peer.DatagramsSent(), 0u);
}

// The peer in B: the one packet the thread sends, exactly 40 clean bytes.
void PeerListen()
{
    TSimNetVarPeer peer;
    ASSERT_TRUE(peer.StartInNamespace(kPort)) << peer.LastError().toStdString();
    std::printf("READY\n");
    std::fflush(stdout);
    const QString from = Env("KOR_NETVAR_NS_FROM");
    std::vector<TSimNetVarArrival> mine;
    const auto start = std::chrono::steady_clock::now();
    while (mine.empty() && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(kChildMs / 2)) {
        peer.WaitArrivals(1, 50);
        for (TSimNetVarArrival &a : peer.TakeArrivals()) {
            if (a.from == from)
                mine.push_back(std::move(a));
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (TSimNetVarArrival &a : peer.TakeArrivals()) {
        if (a.from == from)
            mine.push_back(std::move(a));
    }
    peer.Stop();
    ASSERT_EQ(mine.size(), 1u) << "datagrams from " << from.toStdString();
    EXPECT_EQ(mine[0].bytes.size(), 40);
    EXPECT_EQ(mine[0].fromPort, kPort);
    std::vector<TSimNetVarPacket> packets;
    QString why;
    ASSERT_TRUE(SimParseNetVarDatagram(mine[0].bytes, packets, why)) << why.toStdString();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].group, 1);
    EXPECT_EQ(packets[0].serial, 999999u);
    EXPECT_EQ(packets[0].entries, (std::vector<TSimNetVarEntry>{{42, -42}}));
}

// In A: what Linux does with a socket bound to the interface's address.
void MeasureBoundSocket()
{
    const auto bound = [](quint32 ip) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(kPort);
        sa.sin_addr.s_addr = ip;
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
        return fd;
    };
    in_addr own{};
    ASSERT_EQ(::inet_pton(AF_INET, Env("KOR_NETVAR_NS_OWN").toLatin1().constData(), &own), 1);
    const int one = bound(own.s_addr);
    const int any = bound(htonl(INADDR_ANY));
    std::printf("READY\n");
    std::fflush(stdout);
    pollfd p{any, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, kChildMs / 2), 1) << "the socket on 0.0.0.0 got no broadcast";
    pollfd q{one, POLLIN, 0};
    EXPECT_EQ(::poll(&q, 1, 200), 0) << "the socket bound to the address got a broadcast";
    ::close(one);
    ::close(any);
}

class TChild : public ::testing::Test
{
    void TestBody() override
    {
        const QString role = Env(kRoleVariable);
        if (role == QLatin1String("thread-receive"))
            ThreadReceive();
        else if (role == QLatin1String("thread-send"))
            ThreadSend();
        else if (role == QLatin1String("peer-send"))
            PeerSend();
        else if (role == QLatin1String("peer-listen"))
            PeerListen();
        else if (role == QLatin1String("measure-bound"))
            MeasureBoundSocket();
        else
            FAIL() << "unknown role " << role.toStdString();
    }
};

[[maybe_unused]] const bool gChildRegistered = [] {
    if (!qEnvironmentVariableIsSet(kRoleVariable))
        return false;
    ::testing::RegisterTest("NetVarNamespaceChild", "Run", nullptr, nullptr, __FILE__, __LINE__,
                            []() -> ::testing::Test * { return new TChild; });
    return true;
}();

// ---------------------------------------------------------------------------
// The parent.

class NetVarNamespaces : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const QString why = TNetnsPair::Unavailable(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        m_pair = std::make_unique<TNetnsPair>();
        ASSERT_TRUE(m_pair->Ok()) << m_pair->Error().toStdString();
    }

    // This program again, inside the side's namespace, in a role.
    std::unique_ptr<QProcess> Child(const TNetnsPair::TSide &side, const QString &role, kortest::TChildEnv env = {})
    {
        return kortest::StartChild(*m_pair, side, QStringLiteral("NetVarNamespaceChild.Run"), kRoleVariable, role,
                                   env);
    }

    static bool Ready(QProcess &child, QByteArray &output) { return kortest::WaitReady(child, output, kChildMs); }

    // true when the child ended well.
    static bool Passed(QProcess &child, QByteArray &output) { return kortest::FinishChild(child, output, kChildMs); }

    std::unique_ptr<TNetnsPair> m_pair;
};

} // namespace

TEST_F(NetVarNamespaces, ThePeersBroadcastReachesTheThread)
{
    QByteArray threadOut, peerOut;
    auto thread = Child(m_pair->A(), QStringLiteral("thread-receive"), {{"KOR_NETVAR_NS_FROM", m_pair->B().Address}});
    ASSERT_TRUE(Ready(*thread, threadOut)) << threadOut.toStdString();
    auto peer = Child(m_pair->B(), QStringLiteral("peer-send"));
    EXPECT_TRUE(Passed(*thread, threadOut)) << threadOut.toStdString();
    EXPECT_TRUE(Passed(*peer, peerOut)) << peerOut.toStdString();
}

TEST_F(NetVarNamespaces, TheThreadsBroadcastReachesThePeer)
{
    // With the interface left open, and set to the link's address (sent from
    // that address and out through that interface).
    for (const QString &iface : {QString(), m_pair->A().Address}) {
        SCOPED_TRACE(iface.toStdString());
        QByteArray peerOut, threadOut;
        auto peer = Child(m_pair->B(), QStringLiteral("peer-listen"), {{"KOR_NETVAR_NS_FROM", m_pair->A().Address}});
        ASSERT_TRUE(Ready(*peer, peerOut)) << peerOut.toStdString();
        auto thread = Child(m_pair->A(), QStringLiteral("thread-send"), {{"KOR_NETVAR_NS_IFACE", iface}});
        EXPECT_TRUE(Passed(*thread, threadOut)) << threadOut.toStdString();
        EXPECT_TRUE(Passed(*peer, peerOut)) << peerOut.toStdString();
    }
}

TEST_F(NetVarNamespaces, OnTheLinksInterfaceALoopbackDatagramIsNotTaken)
{
    QByteArray threadOut, peerOut;
    auto thread = Child(m_pair->A(), QStringLiteral("thread-receive"),
                        {{"KOR_NETVAR_NS_IFACE", m_pair->A().Address},
                         {"KOR_NETVAR_NS_FROM", m_pair->B().Address},
                         {"KOR_NETVAR_NS_PROBE", QStringLiteral("1")}});
    ASSERT_TRUE(Ready(*thread, threadOut)) << threadOut.toStdString();
    auto peer = Child(m_pair->B(), QStringLiteral("peer-send"));
    EXPECT_TRUE(Passed(*thread, threadOut)) << threadOut.toStdString();
    EXPECT_TRUE(Passed(*peer, peerOut)) << peerOut.toStdString();
}

// Why the thread binds 0.0.0.0: a socket bound to the interface's own address
// gets no 255.255.255.255 broadcast, where one on 0.0.0.0 does.
TEST_F(NetVarNamespaces, ASocketBoundToItsAddressGetsNoBroadcast)
{
    QByteArray measureOut, peerOut;
    auto measure = Child(m_pair->A(), QStringLiteral("measure-bound"), {{"KOR_NETVAR_NS_OWN", m_pair->A().Address}});
    ASSERT_TRUE(Ready(*measure, measureOut)) << measureOut.toStdString();
    auto peer = Child(m_pair->B(), QStringLiteral("peer-send"));
    EXPECT_TRUE(Passed(*measure, measureOut)) << measureOut.toStdString();
    EXPECT_TRUE(Passed(*peer, peerOut)) << peerOut.toStdString();
}

#include <gtest/gtest.h>

#include "common/Netns.h"
#include "common/TestUtil.h"
#include "plc/Socket.h"
#include "search/Ethsearchthread.h"
#include "search/Findv2.h"
#include "sim/SimFind.h"
#include "sim/SimNetVar.h"


#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// The device search over real links, in network namespaces this test makes:
//
//   host (A)  10.254.18.1 --veth-- switch (B, a bridge)  device 10.254.18.2
//                                        \--veth-- device on a foreign
//                                                  subnet (D) 192.168.77.5,
//                                                  no route to the host
//   host (A)  10.254.19.1 --veth-- C: a listener; the host's default route
//
// The host searches from both addresses with one worker each. The request of
// 10.254.18.1 must leave through its own link although the default route
// points at C; the device beside it answers by unicast; the foreign device's
// unicast fails (no route) and it answers by broadcast, which only a socket
// on 0.0.0.0 receives. Each side runs as a child process of this program
// inside its namespace, in the role named by KOR_FIND_NS_ROLE.

using kortest::TNetnsPair;

namespace {

[[maybe_unused]] auto *const gGuard = kortest::AddLoopbackGuard();

const char *const kRoleVariable = "KOR_FIND_NS_ROLE";
// The longest a child may take; children beside the one under test run until
// their input closes, so a busy machine starting them slowly needs room.
constexpr int kChildMs = 30000;
const TSimMac kNearMac{0x02, 0x4B, 0x52, 0x00, 0x00, 0x01};
const TSimMac kForeignMac{0x02, 0x4B, 0x52, 0x00, 0x00, 0x02};

QString Env(const char *name)
{
    return qEnvironmentVariable(name);
}

void Say(const QByteArray &line)
{
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
}

// ---------------------------------------------------------------------------
// The children.

// A UDP socket on 0.0.0.0:1030 that hears broadcasts.
int ListenSocket()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(kFindV2Port);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0) << std::strerror(errno);
    return fd;
}

// Until stdin closes or time runs out: every search heard is reported with
// its sender, and answered as the role says.
void Device(bool foreign)
{
    ASSERT_TRUE(SimInTestNetworkNamespace()) << "not inside a namespace of the test";
    const int fd = ListenSocket();
    Say("READY");
    const QByteArray answer = SimBuildFindAnswer(foreign ? kForeignMac : kNearMac,
                                                 {{ftFlags, QByteArray(1, '\0')}, {ftTypeName, "KOR50"}});
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(kChildMs)) {
        pollfd p[2] = {{fd, POLLIN, 0}, {0, POLLIN, 0}};
        if (::poll(p, 2, 50) <= 0)
            continue;
        char c;
        if ((p[1].revents & (POLLIN | POLLHUP)) && ::read(0, &c, 1) <= 0)
            break;
        if (!(p[0].revents & POLLIN))
            continue;
        char buffer[2048];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &len);
        if (n != 11 || std::memcmp(buffer, "KOR_FIND_V2", 11) != 0)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
        Say(QByteArray("SEARCH FROM ") + text);
        if (Env("KOR_FIND_NS_ANSWER") != QLatin1String("1"))
            continue;
        const ssize_t unicast = ::sendto(fd, answer.constData(), size_t(answer.size()), 0,
                                         reinterpret_cast<sockaddr *>(&from), sizeof from);
        if (unicast == answer.size()) {
            Say("UNICAST OK");
            continue;
        }
        Say(QByteArray("UNICAST FAILED ") + (errno == ENETUNREACH ? "ENETUNREACH" : std::strerror(errno)));
        // Out through its one interface, as a device with a single port does.
        const QByteArray device = Env("KOR_FIND_NS_DEVICE").toLatin1();
        ::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, device.constData(), socklen_t(device.size()));
        sockaddr_in all = from;
        all.sin_addr.s_addr = htonl(INADDR_BROADCAST);
        const ssize_t broadcast =
            ::sendto(fd, answer.constData(), size_t(answer.size()), 0, reinterpret_cast<sockaddr *>(&all), sizeof all);
        Say(broadcast == answer.size() ? "BROADCAST OK" : QByteArray("BROADCAST FAILED ") + std::strerror(errno));
    }
    ::close(fd);
}

// The host: one worker per address; reports what each found.
void Host()
{
    ASSERT_TRUE(SimInTestNetworkNamespace()) << "not inside a namespace of the test";
    SetSendGuard([](const TSocketAddress &to) {
        const quint32 ip = to.Ip.ToHostOrder();
        return ip == 0xFFFFFFFFu || LoopbackOnly(to);
    });
    TEthSearchThreadList list;
    std::vector<std::pair<int, QByteArray>> got;
    std::vector<QByteArray> log;
    for (const QString &address : Env("KOR_FIND_NS_ADDRESSES").split(u',')) {
        EthSearchThread *t = list.Add(address.toLatin1());
        t->UseLog.store(true);
        t->OnReceive = [&](int index, const QByteArray &d) { got.push_back({index, d}); };
        t->OnLog = [&](const QByteArray &line) { log.push_back(line); };
        t->start();
    }
    const auto found = [&](int index, const TSimMac &mac) {
        return std::any_of(got.begin(), got.end(), [&](const auto &g) {
            const TFindV2Head head = CheckFindAnswer(g.second);
            return g.first == index && head.Check == TFindV2Check::Ok
                && std::equal(mac.begin(), mac.end(), head.Mac.b.begin());
        });
    };
    kortest::WaitUntil([&] { return found(0, kNearMac) && found(0, kForeignMac); },
                       std::chrono::milliseconds(kChildMs / 2));
    kortest::WaitUntil([] { return false; }, std::chrono::milliseconds(200)); // anything late
    list.Free();
    for (const QByteArray &line : log)
        Say("LOG " + line);
    EXPECT_TRUE(found(0, kNearMac)) << "the device beside the first address was not found";
    EXPECT_TRUE(found(0, kForeignMac)) << "the device on the foreign subnet was not found";
    for (const auto &g : got)
        EXPECT_EQ(g.first, 0) << "an answer reached the worker of the other interface";
}

class TChild : public ::testing::Test
{
    void TestBody() override
    {
        const QString role = Env(kRoleVariable);
        if (role == QLatin1String("host"))
            Host();
        else if (role == QLatin1String("device"))
            Device(false);
        else if (role == QLatin1String("foreign"))
            Device(true);
        else
            FAIL() << "unknown role " << role.toStdString();
    }
};

[[maybe_unused]] const bool gChildRegistered = [] {
    if (!qEnvironmentVariableIsSet(kRoleVariable))
        return false;
    ::testing::RegisterTest("EthsearchNamespaceChild", "Run", nullptr, nullptr, __FILE__, __LINE__,
                            []() -> ::testing::Test * { return new TChild; });
    return true;
}();

// ---------------------------------------------------------------------------
// The parent.

class EthsearchNamespaces : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const QString why = TNetnsPair::Unavailable(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        m_pair = std::make_unique<TNetnsPair>();
        ASSERT_TRUE(m_pair->Ok()) << m_pair->Error().toStdString();
        // Names beside the pair's, so that they are told apart from another
        // run's; removed by TearDown.
        const QString base = m_pair->A().Namespace.chopped(1);
        m_c = {base + u'c', QStringLiteral("kf") + QString::number(::getpid() % 100000) + QStringLiteral("c"),
               QStringLiteral("10.254.19.2")};
        m_d = {base + u'd', QStringLiteral("kf") + QString::number(::getpid() % 100000) + QStringLiteral("d"),
               QStringLiteral("192.168.77.5")};
        const QString &a = m_pair->A().Namespace;
        const QString &b = m_pair->B().Namespace;
        const QString devB = m_pair->B().Device;
        const QString hostC = m_c.Device + QStringLiteral("h");
        const QString swD = m_d.Device + QStringLiteral("s");
        const QString br = QStringLiteral("kfbr");
        const auto ip = [](const QString &line) { return line.split(u' '); };
        const QStringList steps[] = {
            ip(QStringLiteral("netns add ") + m_c.Namespace),
            ip(QStringLiteral("netns add ") + m_d.Namespace),
            // B becomes a switch: its end of the pair and the foreign device's
            // link on one bridge; the near device's address on the bridge; no
            // default route there.
            ip(QStringLiteral("-n %1 route del default").arg(b)),
            ip(QStringLiteral("-n %1 addr flush dev %2").arg(b, devB)),
            ip(QStringLiteral("-n %1 link add %2 type bridge").arg(b, br)),
            ip(QStringLiteral("-n %1 link set %2 master %3").arg(b, devB, br)),
            ip(QStringLiteral("-n %1 addr add %2/24 dev %3").arg(b, m_pair->B().Address, br)),
            ip(QStringLiteral("-n %1 link set %2 up").arg(b, br)),
            ip(QStringLiteral("-n %1 link add %2 type veth peer name %3 netns %4").arg(b, swD, m_d.Device, m_d.Namespace)),
            ip(QStringLiteral("-n %1 link set %2 master %3").arg(b, swD, br)),
            ip(QStringLiteral("-n %1 link set %2 up").arg(b, swD)),
            ip(QStringLiteral("-n %1 addr add %2/24 dev %3").arg(m_d.Namespace, m_d.Address, m_d.Device)),
            ip(QStringLiteral("-n %1 link set %2 up").arg(m_d.Namespace, m_d.Device)),
            ip(QStringLiteral("-n %1 link set lo up").arg(m_d.Namespace)),
            // The host's second link, which carries its default route.
            ip(QStringLiteral("-n %1 link add %2 type veth peer name %3 netns %4").arg(a, hostC, m_c.Device, m_c.Namespace)),
            ip(QStringLiteral("-n %1 addr add 10.254.19.1/24 dev %2").arg(a, hostC)),
            ip(QStringLiteral("-n %1 link set %2 up").arg(a, hostC)),
            ip(QStringLiteral("-n %1 addr add %2/24 dev %3").arg(m_c.Namespace, m_c.Address, m_c.Device)),
            ip(QStringLiteral("-n %1 link set %2 up").arg(m_c.Namespace, m_c.Device)),
            ip(QStringLiteral("-n %1 route replace default dev %2").arg(a, hostC)),
        };
        for (const QStringList &step : steps) {
            QString out;
            ASSERT_TRUE(TNetnsPair::Ip(step, &out)) << "ip " << step.join(u' ').toStdString() << ": "
                                                    << out.toStdString();
        }
        // The bridge forwards at once (no spanning tree), but its ports come
        // up asynchronously.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }

    void TearDown() override
    {
        for (const QString &ns : {m_c.Namespace, m_d.Namespace}) {
            if (!ns.isEmpty())
                TNetnsPair::Ip({QStringLiteral("netns"), QStringLiteral("delete"), ns});
        }
        m_pair.reset();
    }

    std::unique_ptr<QProcess> Child(const TNetnsPair::TSide &side, const QString &role, kortest::TChildEnv env = {})
    {
        return kortest::StartChild(*m_pair, side, QStringLiteral("EthsearchNamespaceChild.Run"), kRoleVariable, role,
                                   env);
    }

    static bool Ready(QProcess &child, QByteArray &output) { return kortest::WaitReady(child, output, kChildMs); }

    // true when the child ended well.
    static bool Passed(QProcess &child, QByteArray &output) { return kortest::FinishChild(child, output, kChildMs); }

    std::unique_ptr<TNetnsPair> m_pair;
    TNetnsPair::TSide m_c;
    TNetnsPair::TSide m_d;
};

} // namespace

TEST_F(EthsearchNamespaces, EachRequestLeavesByItsOwnLinkAndTheForeignDeviceIsFound)
{
    QByteArray nearOut, foreignOut, listenOut, hostOut;
    auto near = Child(m_pair->B(), QStringLiteral("device"), {{"KOR_FIND_NS_ANSWER", QStringLiteral("1")}});
    ASSERT_TRUE(Ready(*near, nearOut)) << nearOut.toStdString();
    auto foreign = Child(m_d, QStringLiteral("foreign"),
                         {{"KOR_FIND_NS_ANSWER", QStringLiteral("1")}, {"KOR_FIND_NS_DEVICE", m_d.Device}});
    ASSERT_TRUE(Ready(*foreign, foreignOut)) << foreignOut.toStdString();
    auto listener = Child(m_c, QStringLiteral("device"));
    ASSERT_TRUE(Ready(*listener, listenOut)) << listenOut.toStdString();
    auto host = Child(m_pair->A(), QStringLiteral("host"),
                      {{"KOR_FIND_NS_ADDRESSES", m_pair->A().Address + QStringLiteral(",10.254.19.1")}});
    const bool hostPassed = Passed(*host, hostOut);
    EXPECT_TRUE(Passed(*near, nearOut)) << nearOut.toStdString();
    EXPECT_TRUE(Passed(*foreign, foreignOut)) << foreignOut.toStdString();
    EXPECT_TRUE(Passed(*listener, listenOut)) << listenOut.toStdString();
    EXPECT_TRUE(hostPassed) << hostOut.toStdString();

    // Each request left by its own link, from its own address.
    EXPECT_TRUE(nearOut.contains("SEARCH FROM " + m_pair->A().Address.toLatin1())) << nearOut.toStdString();
    EXPECT_FALSE(nearOut.contains("SEARCH FROM 10.254.19.1")) << nearOut.toStdString();
    EXPECT_TRUE(listenOut.contains("SEARCH FROM 10.254.19.1")) << listenOut.toStdString();
    EXPECT_FALSE(listenOut.contains("SEARCH FROM " + m_pair->A().Address.toLatin1())) << listenOut.toStdString();
    // The device beside answered by unicast; the foreign one could not.
    EXPECT_TRUE(nearOut.contains("UNICAST OK")) << nearOut.toStdString();
    EXPECT_TRUE(foreignOut.contains("UNICAST FAILED ENETUNREACH")) << foreignOut.toStdString();
    EXPECT_TRUE(foreignOut.contains("BROADCAST OK")) << foreignOut.toStdString();
}

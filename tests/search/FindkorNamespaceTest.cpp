#include <gtest/gtest.h>

#include "common/Netns.h"
#include "common/TestUtil.h"
#include "maps/Mapslist.h"
#include "plc/Socket.h"
#include "search/Uffindkor.h"
#include "app/Ufmain.h"
#include "sim/SimKor500.h"
#include "sim/SimNetVar.h"

#include <QComboBox>
#include <QTableWidget>

#include <chrono>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// The KOR-500 search over a real link, in two network namespaces this test
// makes: the window in A searches from A's address by the limited broadcast
// 255.255.255.255:1030 and writes to the unit by broadcast; the unit in B
// answers by unicast. Each side runs as a child process of this program in
// the role named by KOR_FINDKOR_NS_ROLE.

using kortest::TNetnsPair;

namespace {

[[maybe_unused]] auto *const gGuard = kortest::AddLoopbackGuard();

const char *const kRoleVariable = "KOR_FINDKOR_NS_ROLE";
// The longest a child may take; children beside the one under test run until
// their input closes, so a busy machine starting them slowly needs room.
constexpr int kChildMs = 30000;

void Say(const QByteArray &line)
{
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
}

// The unit: 0.0.0.0:1030, answers every datagram the simulated unit answers,
// by unicast to the sender, until stdin closes or time runs out.
void Unit()
{
    ASSERT_TRUE(SimInTestNetworkNamespace()) << "not inside a namespace of the test";
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(1030);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0) << std::strerror(errno);
    TSimKorUnit unit;
    unit.LoadDemo(QStringLiteral("127.0.0.77"), 77);
    Say("READY");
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
        if (n <= 0)
            continue;
        Say(QByteArray("HEARD ") + char(buffer[0]) + ' ' + QByteArray::number(qint64(n)));
        for (const TSimKorAnswer &a : unit.Handle(QByteArrayView(buffer, qsizetype(n))))
            ::sendto(fd, a.bytes.constData(), size_t(a.bytes.size()), 0, reinterpret_cast<sockaddr *>(&from), sizeof from);
    }
    Say("WRITES " + QByteArray::number(qint64(unit.Writes().size())));
    ::close(fd);
}

// The window, searching from the address given.
void Host()
{
    ASSERT_TRUE(SimInTestNetworkNamespace()) << "not inside a namespace of the test";
    SetSendGuard([](const TSocketAddress &to) { return to.Ip.ToHostOrder() == 0xFFFFFFFFu || LoopbackOnly(to); });
    LocalInterfaceAddress = qEnvironmentVariable("KOR_FINDKOR_NS_ADDRESS");
    TFormFindKor form;
    ASSERT_EQ(form.ComboBox1->currentText(), LocalInterfaceAddress);
    ASSERT_TRUE(kortest::WaitUntil([&] { return form.UnitCount == 1; }));
    Say("FOUND " + form.Cell(3, 1).toLatin1() + ' ' + form.Cell(4, 1).toLatin1());
    form.SetCurrentRow(1);
    ASSERT_TRUE(form.SendKorWrite(1, TKorCommandPacket::Network(form.RowRecord(1)->Mac(), TKorNetSettings{
        TIpAddress{{10, 1, 1, 5}}, TIpAddress{{255, 255, 255, 0}}, TIpAddress{{10, 1, 1, 1}}, TIpAddress{}, false})));
    Say("WRITTEN " + IpToText(form.RowRecord(1)->Ip()));
}

class TChild : public ::testing::Test
{
    void TestBody() override
    {
        const QString role = qEnvironmentVariable(kRoleVariable);
        if (role == QLatin1String("host"))
            Host();
        else if (role == QLatin1String("unit"))
            Unit();
        else
            FAIL() << "unknown role " << role.toStdString();
    }
};

[[maybe_unused]] const bool gChildRegistered = [] {
    if (!qEnvironmentVariableIsSet(kRoleVariable))
        return false;
    ::testing::RegisterTest("FindkorNamespaceChild", "Run", nullptr, nullptr, __FILE__, __LINE__,
                            []() -> ::testing::Test * { return new TChild; });
    return true;
}();

class FindkorNamespaces : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const QString why = TNetnsPair::Unavailable(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        m_pair = std::make_unique<TNetnsPair>();
        ASSERT_TRUE(m_pair->Ok()) << m_pair->Error().toStdString();
    }

    std::unique_ptr<QProcess> Child(const TNetnsPair::TSide &side, const QString &role)
    {
        return kortest::StartChild(*m_pair, side, QStringLiteral("FindkorNamespaceChild.Run"), kRoleVariable, role,
                                   {{"KOR_FINDKOR_NS_ADDRESS", m_pair->A().Address},
                                    {"QT_QPA_PLATFORM", QStringLiteral("offscreen")}});
    }

    static bool Finish(QProcess &child, QByteArray &output) { return kortest::FinishChild(child, output, kChildMs); }

    std::unique_ptr<TNetnsPair> m_pair;
};

} // namespace

TEST_F(FindkorNamespaces, LimitedBroadcastFindsAndWritesTheUnit)
{
    QByteArray unitOut, hostOut;
    auto unit = Child(m_pair->B(), QStringLiteral("unit"));
    ASSERT_TRUE(kortest::WaitReady(*unit, unitOut, kChildMs)) << unitOut.toStdString();
    auto host = Child(m_pair->A(), QStringLiteral("host"));
    const bool hostPassed = Finish(*host, hostOut);
    EXPECT_TRUE(Finish(*unit, unitOut)) << unitOut.toStdString();
    ASSERT_TRUE(hostPassed) << hostOut.toStdString();
    EXPECT_TRUE(hostOut.contains("FOUND 02-4B-35-00-00-4D 127.0.0.77")) << hostOut.toStdString();
    EXPECT_TRUE(hostOut.contains("WRITTEN 10.1.1.5")) << hostOut.toStdString();
    EXPECT_TRUE(unitOut.contains("HEARD K 12")) << unitOut.toStdString();
    EXPECT_TRUE(unitOut.contains("HEARD W 28")) << unitOut.toStdString();
    EXPECT_TRUE(unitOut.contains("WRITES 1")) << unitOut.toStdString();
}

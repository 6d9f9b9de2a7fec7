#include <gtest/gtest.h>

#include "common/TestUtil.h"
#include "search/Korunit.h"
#include "sim/SimCScript.h"
#include "sim/SimKor500.h"

#include <QRandomGenerator>

#include <chrono>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

// The simulated KOR-500 units as korsim runs them: beside a Z-Urirez
// controller on its own socket, and at the loopback broadcast. What they
// send is read with the program's codec, and the program's packets are sent
// to them.

namespace {

// Kept only so the call runs at static initialization; the pointer is never read.
[[maybe_unused]] auto *const gGuard = kortest::AddLoopbackGuard();

// Same address as 0x7F00005F, which the tests use to reach the unit directly.
const QString kHost = QStringLiteral("127.0.0.95");

// A plain UDP socket that plays the program's side: it sends raw datagrams and takes replies one
// at a time.
class TProbe
{
public:
    TProbe()
    {
        // Non-blocking, so Next polls before it calls recv instead of hanging.
        m_fd = TSimFd(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        // Lets Send target 0x7FFFFFFF, the loopback broadcast used by the search tests.
        const int on = 1;
        ::setsockopt(m_fd.Get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        // Port is left 0, so the kernel picks a free port, and replies come back to it.
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(0x7F000001u);
        ::bind(m_fd.Get(), reinterpret_cast<const sockaddr *>(&sa), sizeof sa);
    }
    void Send(const QByteArray &bytes, uint32_t ip, uint16_t port)
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(ip);
        to.sin_port = htons(port);
        ::sendto(m_fd.Get(), bytes.constData(), size_t(bytes.size()), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
    }
    // The next datagram within timeoutMs; empty when none.
    QByteArray Next(int timeoutMs = 500)
    {
        pollfd p{m_fd.Get(), POLLIN, 0};
        // A timeout (0) and a poll error (-1) both give an empty result, so callers can't tell
        // them apart.
        if (::poll(&p, 1, timeoutMs) <= 0)
            return {};
        char buffer[4096];
        // A datagram longer than the 4096-byte buffer comes back truncated.
        const ssize_t n = ::recv(m_fd.Get(), buffer, sizeof buffer, 0);
        return n < 0 ? QByteArray() : QByteArray(buffer, qsizetype(n));
    }

private:
    TSimFd m_fd;
};

class KorsimUnit : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_unit.LoadDemo(kHost, 5);
        // Frames on the controller's socket go to the unit, and each answer is moved out with its
        // delay.
        m_controller.SetOtherHandler([this](QByteArrayView d) {
            std::vector<std::pair<QByteArray, int>> out;
            for (TSimKorAnswer &a : m_unit.Handle(d))
                out.emplace_back(std::move(a.bytes), a.delayMs);
            return out;
        });
        // Random ports in 20000..59999, up to 20 tries. The loop stops once m_port is set.
        for (int attempt = 0; attempt < 20 && m_port == 0; ++attempt) {
            const auto port = uint16_t(20000 + QRandomGenerator::global()->bounded(40000));
            // With &&, the unit is never started on a port the controller failed to get.
            if (m_controller.Start(kHost, port) && m_unit.Start(kHost, port, false))
                m_port = port;
            else {
                // Stops both before the next port is tried, so a half-started pair doesn't hold a
                // socket.
                m_controller.Stop();
                m_unit.Stop();
            }
        }
        // All 20 tries failed, and the test ends here.
        ASSERT_NE(m_port, 0);
    }
    void TearDown() override
    {
        m_controller.Stop();
        m_unit.Stop();
    }
    // Sends one search request to ip and decodes the first reply within the default 500 ms.
    TKorStatusRecord Search(uint32_t ip)
    {
        m_probe.Send(KorSearchRequest(), ip, m_port);
        TKorStatusRecord r;
        // EXPECT rather than ASSERT, so on failure a default record is still returned and later
        // checks run against it.
        EXPECT_TRUE(KorRecordFromDatagram(m_probe.Next(), r));
        return r;
    }

    TSimKorUnit m_unit;
    TSimCScriptController m_controller;
    uint16_t m_port = 0;
    TProbe m_probe;
};

TEST_F(KorsimUnit, AnswersSearchByBroadcastAndOnTheControllersSocket)
{
    const TKorStatusRecord byBroadcast = Search(0x7FFFFFFFu);
    // The MAC ends in 0x5F, which is also the last byte of kHost (95).
    EXPECT_EQ(MacToText(byBroadcast.Mac()), QStringLiteral("02-4B-35-00-00-5F"));
    EXPECT_EQ(IpToStr(byBroadcast.CurIp()), kHost);
    const TKorStatusRecord byAddress = Search(0x7F00005Fu);
    // The broadcast and direct answers must match byte for byte, and both count as searches.
    EXPECT_EQ(byAddress.b, byBroadcast.b);
    EXPECT_EQ(m_unit.Searches(), 2);
    // The controller's own frames are still served there.
    QByteArray status("\x5A" "M\x04\x00\x00\x00\x00\x00", 8);
    // Closes the 8-byte frame with its checksum, making 9 bytes.
    status.append(char(KorChecksum(status)));
    m_probe.Send(status, 0x7F00005Fu, m_port);
    const QByteArray answer = m_probe.Next();
    // The controller's 53-byte reply, not a 130-byte unit record, shows that the frame was not
    // treated as a unit packet.
    ASSERT_EQ(answer.size(), 53);
    EXPECT_EQ(uint8_t(answer[0]), 0xA5);
}

TEST_F(KorsimUnit, PasswordIsKeptScrambledAndReadBack)
{
    // The empty password, a one-character password and a mixed one each go through a search and
    // back.
    for (const QByteArray &password : {QByteArray(), QByteArray("1"), QByteArray("Secret_09")}) {
        m_unit.SetPassword(password);
        const TKorStatusRecord r = Search(0x7F00005Fu);
        EXPECT_EQ(r.Password(), password);
        if (!password.isEmpty()) {
            // The raw bytes at offset 121 must differ from the plain text, while Password() still
            // decodes to it.
            EXPECT_NE(QByteArray(reinterpret_cast<const char *>(r.b.data()) + 121, int(password.size())), password);
        }
    }
}

TEST_F(KorsimUnit, WritesAreAppliedOnlyForItsMacAndARightChecksum)
{
    const TKorStatusRecord before = Search(0x7F00005Fu);
    TKorNetSettings s;
    s.Ip = TIpAddress{{10, 0, 0, 5}};
    s.Mask = TIpAddress{{255, 255, 255, 0}};
    TMacAddress other = before.Mac();
    // Flipping the low bit of the last byte gives a MAC one off from the unit's own.
    other.b[5] ^= 1;
    QByteArray badSum = TKorCommandPacket::Network(before.Mac(), s);
    // Byte 27 is the checksum closing the 28-byte network packet. Adding 1 leaves the byte sum at
    // 1 instead of 0.
    badSum[27] = char(badSum[27] + 1);
    for (const QByteArray &ignored : {TKorCommandPacket::Network(other, s), badSum}) {
        m_probe.Send(ignored, 0x7FFFFFFFu, m_port);
        // The short 150 ms wait is enough because no answer is expected.
        EXPECT_TRUE(m_probe.Next(150).isEmpty());
    }
    EXPECT_TRUE(m_unit.Writes().empty());

    m_probe.Send(TKorCommandPacket::Network(before.Mac(), s), 0x7FFFFFFFu, m_port);
    TKorStatusRecord after;
    ASSERT_TRUE(KorRecordFromDatagram(m_probe.Next(), after));
    EXPECT_EQ(after.Ip(), s.Ip);
    EXPECT_EQ(after.Mask(), s.Mask);
    EXPECT_EQ(after.CurIp(), before.CurIp()); // in use until a restart

    TKorSetup setup;
    setup.GroupAddress = 9;
    setup.ModbusAddress = 17;
    setup.Name = "Boiler";
    setup.Comment = "c";
    // Built from the record just read, so the version and serial bytes are echoed back and
    // VersionText stays the same.
    m_probe.Send(TKorCommandPacket::Setup(after, setup), 0x7F00005Fu, m_port);
    ASSERT_TRUE(KorRecordFromDatagram(m_probe.Next(), after));
    EXPECT_EQ(after.GroupAddress(), 9);
    EXPECT_EQ(after.ModbusAddress(), 17);
    EXPECT_EQ(after.NameBytes(), QByteArray("Boiler"));
    EXPECT_EQ(after.VersionText(), before.VersionText());
    // Only the two accepted writes are counted. The wrong-MAC and bad-checksum packets are not.
    EXPECT_EQ(m_unit.Writes().size(), 2u);
}

TEST_F(KorsimUnit, EchoesAndFaults)
{
    const TKorStatusRecord rec = Search(0x7F00005Fu);
    const QByteArray echo = TKorCommandPacket::Echo(rec.Mac(), 256);
    m_probe.Send(echo, 0x7F00005Fu, m_port);
    // With no fault set, one echo gets one answer that matches the packet sent.
    EXPECT_TRUE(IsKorEchoAnswer(m_probe.Next(), echo));

    m_unit.SetFault(TSimKorFault::DoubleEcho);
    m_probe.Send(echo, 0x7F00005Fu, m_port);
    EXPECT_TRUE(IsKorEchoAnswer(m_probe.Next(), echo));
    // DoubleEcho answers the same echo twice, so two matching datagrams must arrive.
    EXPECT_TRUE(IsKorEchoAnswer(m_probe.Next(), echo));

    // Each fault bends the search answer, and the codec's check must name the problem. Sizes are
    // 129 and 131 around the valid 130, and NoKor keeps 130 bytes with a wrong head.
    const struct {
        TSimKorFault fault;
        TKorRecordCheck check;
        int size;
    } cases[] = {
        {TSimKorFault::Short, TKorRecordCheck::WrongLength, 129},
        {TSimKorFault::Long, TKorRecordCheck::WrongLength, 131},
        {TSimKorFault::NoKor, TKorRecordCheck::NotKor, 130},
    };
    for (const auto &c : cases) {
        m_unit.SetFault(c.fault);
        m_probe.Send(KorSearchRequest(), 0x7FFFFFFFu, m_port);
        const QByteArray got = m_probe.Next();
        EXPECT_EQ(got.size(), c.size);
        EXPECT_EQ(CheckKorRecord(got), c.check);
    }
    // Silent gives no answer at all, so the short wait returns empty.
    m_unit.SetFault(TSimKorFault::Silent);
    m_probe.Send(KorSearchRequest(), 0x7FFFFFFFu, m_port);
    EXPECT_TRUE(m_probe.Next(150).isEmpty());
}

} // namespace

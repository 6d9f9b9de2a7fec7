#include <gtest/gtest.h>

#include "search/Findv2.h"
#include "search/Founddevice.h"
#include "sim/SimCScript.h"
#include "sim/SimFind.h"

#include <QStringEncoder>

#include <chrono>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

// The simulated devices of korsim answer over loopback; what they send is read
// with the program's check and decoder, and the program's write requests are
// sent to them. Broadcasts go to 127.255.255.255 only.

namespace {

// Separate loopback addresses let the senders of the answers tell the two devices apart.
const QString kHostA = QStringLiteral("127.0.0.61");
const QString kHostB = QStringLiteral("127.0.0.62");

// A plain UDP socket on 127.0.0.1 that broadcasts on loopback and collects
// what comes back, with every wait bounded.
class TProbe
{
public:
    TProbe()
    {
        m_fd = TSimFd(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        // SO_BROADCAST is set because the destination is a broadcast address, which sendto
        // otherwise refuses.
        const int on = 1;
        ::setsockopt(m_fd.Get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(0x7F000001u);
        ::bind(m_fd.Get(), reinterpret_cast<const sockaddr *>(&sa), sizeof sa);
    }
    // True only when the whole datagram was sent.
    bool Broadcast(const QByteArray &bytes, uint16_t port)
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(0x7FFFFFFFu);
        to.sin_port = htons(port);
        return ::sendto(m_fd.Get(), bytes.constData(), size_t(bytes.size()), 0, reinterpret_cast<const sockaddr *>(&to),
                        sizeof to)
            == bytes.size();
    }
    // Datagrams that arrive until count are in or timeoutMs has passed; with
    // count 0 it waits the whole time.
    std::vector<QByteArray> Collect(size_t count, int timeoutMs, std::vector<QString> *senders = nullptr)
    {
        std::vector<QByteArray> got;
        // The deadline is fixed once, so the total wait is bounded however many datagrams arrive.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (count == 0 || got.size() < count) {
            // The time left is recomputed on every pass; at zero or below the loop ends, which is
            // the only way out when count is 0.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            if (left <= 0)
                break;
            pollfd p{m_fd.Get(), POLLIN, 0};
            // A poll timeout or error just goes round to check the deadline again.
            if (::poll(&p, 1, int(left)) <= 0)
                continue;
            // 65536 bytes hold any UDP datagram over IPv4, so nothing received is cut.
            char buffer[65536];
            sockaddr_in from{};
            socklen_t size = sizeof from;
            const ssize_t n = ::recvfrom(m_fd.Get(), buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &size);
            // A failed read is skipped rather than stored as an empty datagram.
            if (n < 0)
                continue;
            got.emplace_back(buffer, qsizetype(n));
            // The sender's address is turned into text only when the caller asked for senders.
            if (senders) {
                char text[INET_ADDRSTRLEN] = {};
                ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
                senders->push_back(QString::fromLatin1(text));
            }
        }
        return got;
    }

private:
    TSimFd m_fd;
};

// Copies the simulator's MAC into the program's MAC type for FindByMac; TSimMac must hold no more
// bytes than mac.b.
TMacAddress ToMac(const TSimMac &m)
{
    TMacAddress mac;
    std::copy(m.begin(), m.end(), mac.b.begin());
    return mac;
}

class FindSim : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The port must be free on both device addresses and on the loopback broadcast, where the
        // probe sends.
        m_port = SimFreeUdpPort({kHostA, kHostB, QStringLiteral("127.255.255.255")});
        ASSERT_NE(m_port, 0);
        // Each device gets its own type name and demo data, so records can be told apart after
        // decoding.
        SimLoadDemoFind(m_a, kHostA, QStringLiteral("Korvel-PLC FBD"), 100001);
        SimLoadDemoFind(m_b, kHostB, QStringLiteral("Korvel-PLC KOR"), 100002);
        ASSERT_TRUE(m_a.Start(kHostA, m_port)) << m_a.LastError().toStdString();
        ASSERT_TRUE(m_b.Start(kHostB, m_port)) << m_b.LastError().toStdString();
    }

    // One search; the answers accepted into list.
    std::vector<TFindV2Head> Search(TFoundDeviceList &list, size_t expect, int timeoutMs = 2000)
    {
        std::vector<TFindV2Head> heads;
        EXPECT_TRUE(m_probe.Broadcast(FindV2SearchRequest(), m_port));
        for (const QByteArray &d : m_probe.Collect(expect, timeoutMs)) {
            TFindV2Head head;
            AcceptFindAnswer(list, d, "127.0.0.1", head);
            heads.push_back(head);
        }
        return heads;
    }

    // A write; the first answer back, accepted into list.
    TFoundDevice *Write(TFoundDeviceList &list, const QByteArray &request)
    {
        EXPECT_TRUE(m_probe.Broadcast(request, m_port));
        const std::vector<QByteArray> got = m_probe.Collect(1, 2000);
        if (got.empty())
            return nullptr;
        TFindV2Head head;
        return AcceptFindAnswer(list, got.front(), "127.0.0.1", head);
    }

    uint16_t m_port = 0;
    TSimFindDevice m_a;
    TSimFindDevice m_b;
    TProbe m_probe;
};

TEST_F(FindSim, OneBroadcastReachesEveryDeviceAndDecodesToItsValues)
{
    // Tag 18 is read back as the UTF-8 description.
    m_a.SetTag(18, QStringLiteral("Котельная №2").toUtf8());
    QStringEncoder cp1251("windows-1251");
    // Tag 17 is kept as raw code page 1251 bytes, as the NetName check below shows.
    m_a.SetTag(17, cp1251.encode(QStringLiteral("Котёл")));
    m_a.SetClock(1700000000u);

    TFoundDeviceList list;
    std::vector<QString> senders;
    ASSERT_TRUE(m_probe.Broadcast(FindV2SearchRequest(), m_port));
    const std::vector<QByteArray> answers = m_probe.Collect(2, 2000, &senders);
    ASSERT_EQ(answers.size(), 2u);
    for (const QByteArray &d : answers) {
        TFindV2Head head;
        EXPECT_NE(AcceptFindAnswer(list, d, "127.0.0.1", head), nullptr);
    }
    // Answers arrive in any order, so the senders are sorted before comparing.
    std::sort(senders.begin(), senders.end());
    EXPECT_EQ(senders, (std::vector<QString>{kHostA, kHostB}));
    ASSERT_EQ(list.Count(), 2);

    const TFoundDevice *a = list.FindByMac(ToMac(m_a.Mac()));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(IpHolderText(a->Ip), "127.0.0.61");
    EXPECT_EQ(IpHolderText(a->Mask), "255.0.0.0");
    EXPECT_EQ(MacHolderText(a->Mac), "02-4B-52-00-00-3D");
    EXPECT_EQ(a->TypeName.Value, QStringLiteral("Korvel-PLC FBD"));
    EXPECT_EQ(a->Description.Value, QStringLiteral("Котельная №2"));
    EXPECT_EQ(a->NetName.Value, cp1251.encode(QStringLiteral("Котёл")));
    EXPECT_EQ(AnsiHolderText(a->TimeZone), "Europe/Moscow");
    EXPECT_EQ(a->Flags.Value, 0);
    EXPECT_TRUE(a->State.Present);
    // The clock runs on from where it was set.
    EXPECT_GE(a->Clock.Value, 1700000000u);
    EXPECT_LE(a->Clock.Value, 1700000003u);

    const TFoundDevice *b = list.FindByMac(ToMac(m_b.Mac()));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(IpHolderText(b->Ip), "127.0.0.62");
    EXPECT_EQ(b->TypeName.Value, QStringLiteral("Korvel-PLC KOR"));
    EXPECT_EQ(m_a.SearchesAnswered(), 1);
    EXPECT_EQ(m_b.SearchesAnswered(), 1);
}

TEST_F(FindSim, FaultsAsTheProgramSeesThem)
{
    // B stays silent so each search gets only A's answers.
    m_b.SetFault(TSimFindFault::Silent);
    const struct
    {
        TSimFindFault fault;
        TFindV2Check check;
        int records;   // after the one answer (or two, for duplicate)
    } cases[] = {
        {TSimFindFault::LengthPlus, TFindV2Check::BadLength, 0},
        {TSimFindFault::LengthMinus, TFindV2Check::BadLength, 0},
        {TSimFindFault::Kind, TFindV2Check::BadKind, 0},
        {TSimFindFault::ShortHead, TFindV2Check::Short, 0},
        {TSimFindFault::Overrun, TFindV2Check::Ok, 1},
        {TSimFindFault::UnknownTags, TFindV2Check::Ok, 1},
        {TSimFindFault::Duplicate, TFindV2Check::Ok, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(SimFindFaultName(c.fault).toStdString());
        m_a.SetFault(c.fault);
        // A fresh list per case, so counts do not carry over.
        TFoundDeviceList list;
        // The Duplicate fault sends two answers to one search, and both merge into one record.
        const size_t expect = c.fault == TSimFindFault::Duplicate ? 2 : 1;
        const std::vector<TFindV2Head> heads = Search(list, expect);
        ASSERT_EQ(heads.size(), expect);
        for (const TFindV2Head &h : heads)
            EXPECT_EQ(h.Check, c.check);
        // Answers with a bad length, kind or short head make no record.
        EXPECT_EQ(list.Count(), c.records);
        if (c.records == 1) {
            // Whatever the fault, the items before it are decoded.
            EXPECT_EQ(IpHolderText(list.At(0)->Ip), "127.0.0.61");
            EXPECT_EQ(list.At(0)->TypeName.Value, QStringLiteral("Korvel-PLC FBD"));
        }
    }
    // The silent one never answered.
    EXPECT_EQ(m_b.SearchesAnswered(), 0);
    m_a.SetFault(TSimFindFault::Silent);
    TFoundDeviceList list;
    // With A silent as well, 300 ms pass with no answer at all.
    EXPECT_TRUE(Search(list, 0, 300).empty());
}

TEST_F(FindSim, WritesWithAndWithoutThePassword)
{
    m_a.SetPassword("секрет");   // UTF-8 bytes: not what the program sends
    TFoundDeviceList list;
    ASSERT_EQ(Search(list, 2).size(), 2u);
    TFoundDevice *a = list.FindByMac(ToMac(m_a.Mac()));
    ASSERT_NE(a, nullptr);
    // Flags 1 on a search: the device has a password.
    ASSERT_EQ(a->Flags.Value, 1);

    QStringEncoder cp1251("windows-1251");
    // Now the device's password bytes match the code page 1251 text the request sends.
    m_a.SetPassword(cp1251.encode(QStringLiteral("секрет")));

    // A wrong password: refused, flags 0x03.
    {
        TSearchV2WriteRequest request(a->Key);
        request.AddRestart();
        QByteArray bytes;
        // The current flags are passed to Build so the request carries a password item.
        ASSERT_TRUE(request.Build(a->Flags.Value, QStringLiteral("неверный"), bytes));
        ASSERT_EQ(Write(list, bytes), a);
        // 0x03 is read as refused for a wrong password, and the device did not restart.
        EXPECT_EQ(a->Flags.Value, 0x03);
        EXPECT_EQ(FindV2WriteOutcome(a->Flags.Value), TFindV2WriteOutcome::RefusedWrongPassword);
        EXPECT_EQ(m_a.Restarts(), 0);
    }
    // Network settings with the right one: taken, a restart needed; the
    // other device, named by another MAC, stays silent and unchanged.
    {
        TSearchV2WriteRequest request(a->Key);
        request.AddIp(ftCfgIp, TIpAddress{{127, 0, 0, 99}});
        ASSERT_TRUE(request.AddUtf8Text(ftDescription, QStringLiteral("Насосная"), QStringLiteral("Описание")));
        QByteArray bytes;
        // The right password: the network settings and description are taken.
        ASSERT_TRUE(request.Build(a->Flags.Value, QStringLiteral("секрет"), bytes));
        ASSERT_EQ(Write(list, bytes), a);
        EXPECT_EQ(FindV2WriteOutcome(a->Flags.Value), TFindV2WriteOutcome::TakenNeedsRestart);
        EXPECT_EQ(IpHolderText(a->CfgIp), "127.0.0.99");
        EXPECT_EQ(a->Description.Value, QStringLiteral("Насосная"));
        // B saw no write, though the request was broadcast.
        EXPECT_TRUE(m_b.Writes().empty());
    }
    // The clock and a new, empty password; then a restart without one.
    {
        TSearchV2WriteRequest request(a->Key);
        // A clock near the top of the 32-bit range.
        request.AddU32(ftClock, 0xFFFFFFF0u);
        ASSERT_TRUE(request.AddAnsiText(ftNewPassword, QString(), QStringLiteral("Новый пароль")));
        QByteArray bytes;
        ASSERT_TRUE(request.Build(a->Flags.Value, QStringLiteral("секрет"), bytes));
        ASSERT_EQ(Write(list, bytes), a);
        EXPECT_GE(a->Clock.Value, 0xFFFFFFF0u);
        EXPECT_EQ(a->Flags.Value, 0x04);   // no password any more, restart still needed

        TSearchV2WriteRequest restart(a->Key);
        restart.AddRestart();
        // Flags 0 leave out the password: 9 head bytes plus tag 255 with its length byte make 11.
        ASSERT_TRUE(restart.Build(0, QString(), bytes));
        EXPECT_EQ(bytes.size(), 11);
        ASSERT_EQ(Write(list, bytes), a);
        EXPECT_EQ(a->Flags.Value, 0x00);
        EXPECT_EQ(m_a.Restarts(), 1);
    }
    // Four writes reached A: the wrong password, the network settings, the clock with new
    // password, and the restart.
    EXPECT_EQ(m_a.Writes().size(), 4u);
}

} // namespace

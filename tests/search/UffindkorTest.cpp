/*
 * Drives the unit search window end to end against two simulated KOR-500 units and hand-made
 * datagrams. The tests check its grid, message list, network and setup writes, password prompt,
 * link-test window and neighbour-table clearing. FindKor starts both units on one shared random
 * port, pins the adapter list to loopback and redirects every broadcast to loopback; each test
 * then opens the window through Open, which points it at that port. ArpClear adds a temporary PATH
 * holding a scripted "ip". KorEthTest hands the search window's unit socket to a link-test window
 * whose timer is stopped, so each test calls the ticks by hand. Answers arrive asynchronously, so
 * tests poll with WaitUntil instead of sleeping for fixed times.
 */
#include <gtest/gtest.h>

#include "common/FakeDialogs.h"
#include "common/TestUtil.h"
#include "maps/MapsFixture.h"
#include "maps/Ufrmap.h"
#include "plc/Broadcast.h"
#include "plc/Localaddr.h"
#include "plc/Plc.h"
#include "search/Uffindkor.h"
#include "search/Ufkoreth.h"
#include "search/Ufkorpass.h"
#include "shell/Fastini.h"
#include "shell/Settings.h"
#include "app/Ufmain.h"
#include "sim/SimKor500.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStatusBar>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSlider>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <cerrno>
#include <csignal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

// The KOR-500 search window against simulated units on loopback: searches
// by broadcast (127.255.255.255 in place of 255.255.255.255) and at an
// address, writes, the access password, the link test and the neighbour
// table clearing (a fake "ip" first on PATH: the real one is never run).

namespace {

// The call runs while the test binary loads, before any test starts; the pointer is kept only so
// that the call is made.
[[maybe_unused]] auto *const gGuard = kortest::AddLoopbackGuard();

using namespace std::chrono_literals;

// Two distinct loopback hosts let both simulated units bind the same port, and searches at an
// address can reach one without the other.
const QString kHostA = QStringLiteral("127.0.0.91");
const QString kHostB = QStringLiteral("127.0.0.92");

// A plain socket for datagrams of our own making.
class TRawSender
{
public:
    TRawSender()
    {
        // SOCK_CLOEXEC keeps the descriptor out of child processes started during a test, such as
        // the fake "ip" scripts.
        m_fd = TSimFd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(0x7F000001u);
        ::bind(m_fd.Get(), reinterpret_cast<const sockaddr *>(&sa), sizeof sa);
    }
    // Sends the bytes as one datagram to the given port on 127.0.0.1. The result of sendto is not
    // looked at, so tests learn of delivery only from what the window shows afterwards.
    void Send(const QByteArray &bytes, uint16_t port)
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(0x7F000001u);
        to.sin_port = htons(port);
        ::sendto(m_fd.Get(), bytes.constData(), size_t(bytes.size()), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
    }

private:
    TSimFd m_fd;
};

// Returns the port a socket is bound to, or 0 if getsockname fails; callers assert a nonzero port
// before aiming datagrams at the window's socket.
uint16_t LocalPort(int fd)
{
    sockaddr_in sa{};
    socklen_t size = sizeof sa;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &size) != 0)
        return 0;
    return ntohs(sa.sin_port);
}

// Builds a 130-byte unit record that differs only in its MAC: "KOR-500" at offset 0, the MAC at
// 8..13 and four bytes at 104, the in-use address. Byte 7 stays zero, so the model text is
// followed by a NUL.
QByteArray RecordWithMac(int i)
{
    // 130 is the length the window expects; the reports for 129 and 131 bytes say "Ждали=130".
    QByteArray r(130, '\0');
    r.replace(0, 7, "KOR-500");
    // The last two MAC bytes carry the low 16 bits of i. For example, i = 300 gives 0x01 0x2C, so
    // i from 1 to 300 yields 300 distinct MACs, and 9998 and 9999 fall outside that range.
    const char mac[6] = {0x02, 0x4B, 0x36, 0, char(i >> 8), char(i & 0xFF)};
    r.replace(8, 6, QByteArray(mac, 6));
    r.replace(104, 4, QByteArray("\x0A\x00\x00\x01", 4));
    return r;
}

class FindKor : public kortest::TMapsFixture
{
protected:
    void SetUp() override
    {
        TMapsFixture::SetUp();
        // The settings file holds the remembered password and the chosen interface; the tests
        // below read both back.
        ASSERT_TRUE(OpenSettingsIni(QStringLiteral("KorPlcStudio.ini")));
        // The params file keeps the window's last search address and log choice, which
        // ClosingKeepsAddressAndLogChoice reads back.
        ASSERT_TRUE(OpenParamsIni(GetProjectDir() + QStringLiteral("params.ini")));
        LocalInterfaceAddress = QStringLiteral("0.0.0.0");
        SetAdapterProvider([] {
            TNetAdapter lo;
            lo.Name = QStringLiteral("lo");
            lo.Type = kAdapterLoopback;
            lo.Addresses.push_back({TIpAddress{{127, 0, 0, 1}}, TIpAddress{{255, 0, 0, 0}}});
            return std::vector<TNetAdapter>{lo};
        });
        // Two units at one port that no one else uses.
        for (int attempt = 0; attempt < 20 && m_port == 0; ++attempt) {
            // bounded(40000) yields 0..39999, so the port falls in 20000..59999.
            const auto port = uint16_t(20000 + QRandomGenerator::global()->bounded(40000));
            // Both units must bind the same port. If either fails, both are stopped so that no
            // half-started unit keeps a port into the next attempt; after 20 failures m_port stays
            // 0 and the assertion below ends the test.
            if (m_a.Start(kHostA, port) && m_b.Start(kHostB, port))
                m_port = port;
            else {
                m_a.Stop();
                m_b.Stop();
            }
        }
        ASSERT_NE(m_port, 0);
        m_a.LoadDemo(kHostA, 1);
        m_b.LoadDemo(kHostB, 2);
        const uint16_t port = m_port;
        SetBroadcastTargetMap([port](const TSocketAddress &) {
            return TSocketAddress{TIpAddress{{127, 255, 255, 255}}, port};
        });
    }
    // The window goes first, while the hooks and units it may still use are in place; only then
    // are the hooks cleared, the units stopped and the ini files closed.
    void TearDown() override
    {
        m_form.reset();
        SetBroadcastTargetMap({});
        SetAdapterProvider({});
        m_a.Stop();
        m_b.Stop();
        CloseParamsIni();
        CloseSettingsIni();
        TMapsFixture::TearDown();
    }

    // Replaces any earlier window. As the tests show, the units answer a search once the window is
    // open, without a further click.
    TFormFindKor &Open()
    {
        m_form = std::make_unique<TFormFindKor>();
        m_form->SetUnitPort(m_port);
        return *m_form;
    }
    // Matches by prefix anywhere in the message list, so a message counts no matter when it was
    // added.
    bool HasMessage(const QString &start) const
    {
        for (int i = 0; i < m_form->ListBox1->count(); ++i)
            if (m_form->ListBox1->item(i)->text().startsWith(start))
                return true;
        return false;
    }
    // Row 0 is the header, so rows 1..UnitCount are scanned, with column 3 holding the MAC as
    // text. The first match wins, which matters when one unit has two rows; 0 means not found.
    int RowOfMac(const std::array<uint8_t, 6> &mac) const
    {
        TMacAddress m;
        std::copy(mac.begin(), mac.end(), m.b.begin());
        for (int row = 1; row <= m_form->UnitCount; ++row)
            if (m_form->Cell(3, row) == MacToText(m))
                return row;
        return 0;
    }
    // Finds both units by broadcast and shows unit A.
    int FindBothShowA()
    {
        TFormFindKor &f = Open();
        // EXPECT rather than ASSERT is used because gtest's ASSERT macros may only be used in
        // functions returning void.
        EXPECT_TRUE(kortest::WaitUntil([&] { return f.UnitCount == 2; }));
        const int row = RowOfMac(m_a.Mac());
        // Selecting the row loads that unit's values into the edit fields, so later edits are
        // compared against them.
        f.SetCurrentRow(row);
        return row;
    }

    TSimKorUnit m_a;
    TSimKorUnit m_b;
    // Stays 0 until both units have started on the same port.
    uint16_t m_port = 0;
    std::unique_ptr<TFormFindKor> m_form;
};

TEST_F(FindKor, BroadcastSearchListsRefreshesAndAddsChangedUnits)
{
    // With both answers 300 ms late, the checks right after Open see the window before anything is
    // found.
    m_a.SetFault(TSimKorFault::Late);
    m_a.SetLateMs(300);
    m_b.SetFault(TSimKorFault::Late);
    m_b.SetLateMs(300);
    TFormFindKor &f = Open();
    // Before any unit is listed the grid has 256 rows; past that it holds the header plus one row
    // per unit (see the 300-unit test).
    EXPECT_EQ(f.GridRowCount(), 256);
    EXPECT_EQ(f.LabelCurIP->text(), QStringLiteral("---"));
    EXPECT_EQ(f.LabelLink->text(), QStringLiteral("---"));
    EXPECT_FALSE(f.ButtonOK->isEnabled());
    ASSERT_TRUE(kortest::WaitUntil([&] { return f.UnitCount == 2; }));
    const int rowA = RowOfMac(m_a.Mac());
    ASSERT_GT(rowA, 0);
    EXPECT_EQ(f.Cell(1, rowA), QStringLiteral("KOR-500"));
    EXPECT_EQ(f.Cell(2, rowA), QStringLiteral("Unit 91"));
    EXPECT_EQ(f.Cell(4, rowA), kHostA);
    // A unit found by broadcast carries no found-at-address mark.
    EXPECT_FALSE(f.RowFoundByIp(rowA));
    EXPECT_EQ(f.StatusPanel0->text(), QStringLiteral("Найденo: 2"));

    // A new name only: the same row, refreshed.
    QByteArray rec = m_a.Record();
    // Offsets 40..55 hold the name, padded with NULs to 16 bytes. Changing only the name makes the
    // answer count as a repeat, so the same row is refreshed.
    rec.replace(40, 16, QByteArray("Renamed").leftJustified(16, '\0'));
    m_a.SetRecord(rec);
    f.pmStartFindClick();
    ASSERT_TRUE(kortest::WaitUntil([&] { return f.Cell(2, rowA) == QStringLiteral("Renamed"); }));
    EXPECT_EQ(f.UnitCount, 2);
    EXPECT_TRUE(HasMessage(QStringLiteral("Повторный ответ от ")));

    // A new configured address: a second row for the same unit.
    rec.replace(14, 4, QByteArray("\x0A\x01\x02\x03", 4));
    // A new configured address (offset 14) makes the same MAC a new entry: it lands in row 3, next
    // to rowA, with an equal MAC cell.
    m_a.SetRecord(rec);
    f.pmStartFindClick();
    ASSERT_TRUE(kortest::WaitUntil([&] { return f.UnitCount == 3; }));
    EXPECT_EQ(f.Cell(3, 3), f.Cell(3, rowA));
}

TEST_F(FindKor, EveryAnswerOfOneSearchIsListedAndBadOnesReported)
{
    // Both units are silent, so only the hand-made datagrams below reach the window.
    m_a.SetFault(TSimKorFault::Silent);
    m_b.SetFault(TSimKorFault::Silent);
    TFormFindKor &f = Open();
    // The reply port of the window's own socket, where the unit answers would arrive.
    const uint16_t port = LocalPort(f.Udp.Socket());
    ASSERT_NE(port, 0);
    TRawSender sender;
    // One byte short and one byte long: each is reported with its length and never listed.
    sender.Send(RecordWithMac(9999).left(129), port);
    sender.Send(RecordWithMac(9999) + 'x', port);
    QByteArray noKor = RecordWithMac(9998);
    // A wrong first byte fails the model check and gets the "не КОР-xxx" report.
    noKor[0] = 'X';
    sender.Send(noKor, port);
    // More than the 100 ticks of a search could take one at a time.
    for (int i = 1; i <= 300; ++i)
        sender.Send(RecordWithMac(i), port);
    // All 300 well-formed records are listed; the three bad ones add no rows.
    ASSERT_TRUE(kortest::WaitUntil([&] { return f.UnitCount == 300; })) << f.UnitCount;
    // The 256th unit added a row.
    EXPECT_EQ(f.GridRowCount(), 301);
    // Column 0 holds the row's number as text.
    EXPECT_EQ(f.Cell(0, 300), QStringLiteral("300"));
    EXPECT_TRUE(HasMessage(QStringLiteral("Ответило неизвестное устройство ...Байтов=129 Ждали=130")));
    EXPECT_TRUE(HasMessage(QStringLiteral("Ответило неизвестное устройство ...Байтов=131 Ждали=130")));
    EXPECT_TRUE(HasMessage(QStringLiteral("Данные непонятного содержания ... (не КОР-xxx) ...")));
}

TEST_F(FindKor, SearchByAddressUsesAConnectedSocketAndParsesStrictly)
{
    // The fake dialogs answer each input prompt from inputAnswers, in order.
    kortest::TFakeDialogs dialogs;
    TFormFindKor &f = Open();
    ASSERT_TRUE(kortest::WaitUntil([&] { return f.UnitCount == 2; }));
    const int messages = f.ListBox1->count();
    const int searchesB = m_b.Searches();
    // Each rejected text is dropped without a message, which the unchanged message count below
    // confirms.
    for (const char *bad : {"300.1.1.1", "0.1.2.3", "abc", "127.0.0"}) {
        dialogs.inputAnswers.push_back({true, QString::fromLatin1(bad)});
        f.pmFindByIPClick();
    }
    EXPECT_EQ(f.ListBox1->count(), messages);

    dialogs.inputAnswers.push_back({true, kHostB});
    const int searchesA = m_a.Searches();
    f.pmFindByIPClick();
    // A search at an address names the address in the message list, and only unit B counts it as a
    // search.
    EXPECT_TRUE(HasMessage(QStringLiteral("Доступ к КОР-500 по IP адресу: 127.0.0.92")));
    ASSERT_TRUE(kortest::WaitUntil([&] { return m_b.Searches() == searchesB + 1; }));
    // B was already listed by the opening broadcast, so its answer is reported as a repeat.
    ASSERT_TRUE(kortest::WaitUntil([&] { return HasMessage(QStringLiteral("Повторный ответ от ")); }));
    EXPECT_EQ(m_a.Searches(), searchesA);   // unicast: A heard nothing
    EXPECT_EQ(f.SearchIp, (TIpAddress{{127, 0, 0, 92}}));

    // A changed mask lists it again, now marked as found at its address
    // (yellow MAC).
    m_b.SetRecord(m_b.Record().replace(18, 4, QByteArray("\xFF\xFF\x00\x00", 4)));
    dialogs.inputAnswers.push_back({true, kHostB});
    f.pmFindByIPClick();
    ASSERT_TRUE(kortest::WaitUntil([&] { return f.UnitCount == 3; }));
    EXPECT_TRUE(f.RowFoundByIp(3));
}

TEST_F(FindKor, NetworkWriteIsAnsweredAndShown)
{
    const int row = FindBothShowA();
    TFormFindKor &f = *m_form;
    // Save stays disabled until a field differs from the unit's values.
    EXPECT_FALSE(f.ButtonSaveNet->isEnabled());
    f.EditGateway->setText(QStringLiteral("127.0.0.254"));
    f.CheckBoxDHCP->setChecked(true);
    ASSERT_TRUE(f.ButtonSaveNet->isEnabled());
    // The write completes inside click, since its effects are checked at once without waiting.
    f.ButtonSaveNet->click();
    ASSERT_EQ(m_a.Writes().size(), 1u);
    EXPECT_TRUE(m_b.Writes().empty());
    // After the answer, the row's stored record holds the written gateway and DHCP flag.
    const TKorStatusRecord *rec = f.RowRecord(row);
    EXPECT_EQ(IpToStr(rec->Gateway()), QStringLiteral("127.0.0.254"));
    EXPECT_EQ(rec->Dhcp(), 1);
    EXPECT_FALSE(f.ButtonSaveNet->isEnabled());
    // The unit socket is closed once the write ends.
    EXPECT_FALSE(f.Udp.IsOpen());
    EXPECT_FALSE(HasMessage(QStringLiteral("Сетевые настройки НЕ ЗАПИСАНЫ")));

    // Setup: name of 5 letters, group and Modbus address.
    f.EditName->setText(QStringLiteral("Pump1"));
    f.EditGroupAdr->setText(QStringLiteral("7"));
    // The comment is stored with CR LF line ends, as the record check below shows.
    f.MemoComment->setPlainText(QStringLiteral("line1\nline2"));
    ASSERT_TRUE(f.ButtonWriteSetup->isEnabled());
    f.ButtonWriteSetup->click();
    ASSERT_EQ(m_a.Writes().size(), 2u);
    EXPECT_EQ(f.RowRecord(row)->NameBytes(), QByteArray("Pump1"));
    EXPECT_EQ(f.RowRecord(row)->GroupAddress(), 7);
    EXPECT_EQ(f.RowRecord(row)->CommentBytes(), QByteArray("line1\r\nline2"));
    EXPECT_EQ(f.Cell(2, row), QStringLiteral("Pump1"));
    EXPECT_FALSE(f.ButtonWriteSetup->isEnabled());
}

TEST_F(FindKor, WriteAnswerFromAnotherUnitIsNotTaken)
{
    const int row = FindBothShowA();
    TFormFindKor &f = *m_form;
    // B answers writes meant for others while A answers 300 ms late. The row keeps A's MAC and
    // gets A's values, so B's answer was not taken as A's.
    m_b.SetFault(TSimKorFault::AnswerOthers);
    m_a.SetFault(TSimKorFault::Late);
    m_a.SetLateMs(300);
    const QByteArray macA = f.Cell(3, row).toLatin1();
    f.EditDNS->setText(QStringLiteral("127.0.0.53"));
    f.ButtonSaveNet->click();
    EXPECT_EQ(f.Cell(3, row).toLatin1(), macA);
    EXPECT_EQ(IpToStr(f.RowRecord(row)->Dns()), QStringLiteral("127.0.0.53"));
}

TEST_F(FindKor, SilentUnitEndsTheWriteAfterTwoSeconds)
{
    const int row = FindBothShowA();
    TFormFindKor &f = *m_form;
    // With A silent the click blocks until the write gives up. The 1900..6000 ms window around the
    // two-second limit allows for scheduling delays.
    m_a.SetFault(TSimKorFault::Silent);
    const QByteArray before(reinterpret_cast<const char *>(f.RowRecord(row)->b.data()), 130);
    f.EditDNS->setText(QStringLiteral("127.0.0.53"));
    const auto start = std::chrono::steady_clock::now();
    f.ButtonSaveNet->click();
    const long long ms = kortest::MsSince(start);
    EXPECT_GE(ms, 1900);
    EXPECT_LT(ms, 6000);
    EXPECT_TRUE(HasMessage(QStringLiteral("Не удалось запиcать - не получен ответ от КОР-ХХХ ...")));
    EXPECT_TRUE(HasMessage(QStringLiteral("Сетевые настройки НЕ ЗАПИСАНЫ! ...")));
    // The row's 130-byte record is unchanged after a failed write.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(f.RowRecord(row)->b.data()), 130), before);
    EXPECT_FALSE(f.Udp.IsOpen());
}

// A unit found at an address is written where its answer came from, whatever
// its record claims; one found by broadcast is written by broadcast.
TEST_F(FindKor, UnitIsWrittenWhereItsAnswerCameFrom)
{
    kortest::TFakeDialogs dialogs;
    // Each case changes four record bytes of unit B and says whether B is found at its address or
    // by broadcast.
    const struct {
        const char *name;
        int offset;        // the record's bytes changed: 14 configured, 104 in use
        const char *bytes; // four of them
        bool byAddress;
    } kCases[] = {
        {"configured for another address", 14, "\x0A\x09\x09\x09", true},
        {"in use claimed 0.0.0.0", 104, "\x00\x00\x00\x00", true},
        {"in use claimed another unit's host", 104, "\x7F\x00\x00\x5B", true},
        {"in use claimed a host nobody has", 104, "\x7F\x00\x00\x5D", true},
        {"in use claimed 0.0.0.0, found by broadcast", 104, "\x00\x00\x00\x00", false},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // B is reloaded each round so that earlier cases' changes do not carry over.
        m_b.LoadDemo(kHostB, 2);
        m_b.SetRecord(m_b.Record().replace(c.offset, 4, QByteArray(c.bytes, 4)));
        // A stays silent throughout, so unit B is the only row and row 1.
        m_a.SetFault(TSimKorFault::Silent);
        // For address cases B stays silent while the window opens, so the opening broadcast lists
        // nothing. It answers again before the address search.
        m_b.SetFault(c.byAddress ? TSimKorFault::Silent : TSimKorFault::None);
        TFormFindKor &f = Open();
        m_b.SetFault(TSimKorFault::None);
        if (c.byAddress) {
            dialogs.inputAnswers.push_back({true, kHostB});
            f.pmFindByIPClick();
        }
        ASSERT_TRUE(kortest::WaitUntil([&] { return f.UnitCount == 1; }));
        EXPECT_EQ(f.RowFoundByIp(1), c.byAddress);
        f.SetCurrentRow(1);
        const size_t writesB = m_b.Writes().size();
        const int messages = f.ListBox1->count();
        // The name field holds 16 bytes, so the case name is cut to 16 characters.
        f.EditName->setText(QString::fromLatin1(c.name).left(16));
        f.ButtonWriteSetup->click();
        ASSERT_EQ(m_b.Writes().size(), writesB + 1);
        EXPECT_EQ(f.RowRecord(1)->NameBytes(), QByteArray(c.name).left(16));
        QStringList said;
        for (int i = messages; i < f.ListBox1->count(); ++i)
            said << f.ListBox1->item(i)->text();
        EXPECT_EQ(said.contains(QStringLiteral("Доступ к КОР-500 по IP адресу: 127.0.0.92")), c.byAddress)
            << said.join(QLatin1Char('|')).toStdString();
        // No access message may name any host but B's, so the addresses claimed in the record are
        // never used as the target.
        for (const QString &line : said)
            EXPECT_FALSE(line.startsWith(QStringLiteral("Доступ к КОР-500 по IP адресу: ")) && !line.endsWith(kHostB))
                << line.toStdString();
    }
    EXPECT_TRUE(m_a.Writes().empty());
}

// A unit on DHCP reports 0.0.0.0 as its configured address and mask; its
// page is still written as shown, while text that is no address is refused.
TEST_F(FindKor, DhcpUnitWithZeroAddressAndMaskIsWritable)
{
    // Offsets 14..21 (address and mask) are zeroed, and byte 30 set to 1 makes the DHCP box
    // checked.
    QByteArray rec = m_a.Record();
    rec.replace(14, 8, QByteArray(8, '\0'));
    rec[30] = 1;
    m_a.SetRecord(rec);
    FindBothShowA();
    TFormFindKor &f = *m_form;
    EXPECT_EQ(f.EditIp->text(), QStringLiteral("0.0.0.0"));
    EXPECT_EQ(f.EditMask->text(), QStringLiteral("0.0.0.0"));
    EXPECT_TRUE(f.CheckBoxDHCP->isChecked());
    EXPECT_FALSE(f.ButtonSaveNet->isEnabled()); // nothing changed yet

    const struct {
        QLineEdit *edit;
        const char *text;
        bool valid;
    } kEdits[] = {
        {f.EditIp, "0.0.0", false},
        {f.EditMask, "0.0.0.0.0", false},
        {f.EditIp, "0.0.0.0", true},
        {f.EditMask, "0.0.0.0", true},
    };
    for (const auto &e : kEdits) {
        SCOPED_TRACE(e.text);
        // Reloading the unit's values before each edit means only the DNS change and the one
        // edited field differ.
        f.StringGrid1Click();
        f.EditDNS->setText(QStringLiteral("127.0.0.53"));
        e.edit->setText(QString::fromLatin1(e.text));
        EXPECT_EQ(f.ButtonSaveNet->isEnabled(), e.valid);
    }
    f.ButtonSaveNet->click();
    ASSERT_EQ(m_a.Writes().size(), 1u);
    const QByteArray w = m_a.Writes().front();
    // In the written datagram, address and mask sit at 9..16, DNS at 21..24 and the DHCP flag at
    // 25.
    EXPECT_EQ(w.mid(9, 8), QByteArray(8, '\0'));          // address and mask as shown
    EXPECT_EQ(w.mid(21, 4), QByteArray("\x7F\x00\x00\x35", 4));
    EXPECT_EQ(w[25], '\1');
    EXPECT_FALSE(HasMessage(QStringLiteral("Неверный адрес")));
}

TEST_F(FindKor, InvalidFieldsKeepWriteDisabledAndAreNamed)
{
    FindBothShowA();
    TFormFindKor &f = *m_form;
    struct Case {
        QLineEdit *edit;
        QString text;
        QPushButton *button;
        QString named;
    } cases[] = {
        {f.EditIp, QStringLiteral("192.168.1"), f.ButtonSaveNet, QStringLiteral("\"IP адрес:\"")},
        {f.EditIp, QStringLiteral("0.0.0.0"), f.ButtonSaveNet, QStringLiteral("\"IP адрес:\"")},
        {f.EditMask, QStringLiteral("255.255.255.256"), f.ButtonSaveNet, QStringLiteral("\"Маска:\"")},
        {f.EditGateway, QStringLiteral(""), f.ButtonSaveNet, QStringLiteral("\"Шлюз:\"")},
        {f.EditDNS, QStringLiteral("8.8.8.8x"), f.ButtonSaveNet, QStringLiteral("\"DNS сервер:\"")},
        {f.EditGroupAdr, QStringLiteral("300"), f.ButtonWriteSetup, QStringLiteral("\"Груп. адрес:\"")},
        {f.EditMBAdr, QStringLiteral("-1"), f.ButtonWriteSetup, QStringLiteral("\"Адрес MB:\"")},
        {f.EditMBAdr, QStringLiteral("1a"), f.ButtonWriteSetup, QStringLiteral("\"Адрес MB:\"")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Each case starts from the unit's own values, so exactly one field is wrong.
        f.StringGrid1Click(); // the unit's values again
        c.edit->setText(c.text);
        EXPECT_FALSE(c.button->isEnabled());
        const int before = f.ListBox1->count();
        // The handlers are called directly because Qt ignores click() on a disabled button, and
        // each handler call must add exactly one message naming the field's label.
        if (c.button == f.ButtonSaveNet)
            f.ButtonSaveNetClick();
        else
            f.ButtonWriteSetupClick();
        ASSERT_EQ(f.ListBox1->count(), before + 1);
        EXPECT_TRUE(f.ListBox1->item(before)->text().contains(c.named)) << f.ListBox1->item(before)->text().toStdString();
    }
    EXPECT_TRUE(m_a.Writes().empty());
}

TEST_F(FindKor, PasswordIsAskedOnceAndMustMatch)
{
    m_a.SetPassword("Ab9");
    const int row = FindBothShowA();
    TFormFindKor &f = *m_form;
    // Queues a handler for the next modal window: it types the text and presses OK or Cancel.
    const auto answer = [](const QString &text, bool ok) {
        kortest::WhenModal([text, ok](QWidget *modal) {
            auto *pass = qobject_cast<TFormKorPass *>(modal);
            ASSERT_NE(pass, nullptr);
            pass->Edit1->setText(text);
            (ok ? pass->Button1 : pass->Button2)->click();
        });
    };
    f.EditDNS->setText(QStringLiteral("127.0.0.53"));

    // A case mismatch is refused with no write and no message.
    answer(QStringLiteral("ab9"), true); // letter case counts
    const int messages = f.ListBox1->count();
    f.ButtonSaveNet->click();
    EXPECT_TRUE(m_a.Writes().empty());
    EXPECT_EQ(f.ListBox1->count(), messages);

    answer(QStringLiteral("Ab9"), false); // cancelled; the text is still kept
    f.ButtonSaveNet->click();
    EXPECT_TRUE(m_a.Writes().empty());
    // The typed text is remembered in the settings even when the prompt is cancelled.
    EXPECT_EQ(SettingsIni()->ReadString(QStringLiteral("FormKorPass"), QStringLiteral("Pass"), QString()),
              QStringLiteral("Ab9"));
    EXPECT_FALSE(f.RowAccess(row));

    // A matching password marks the row as having access, and the write goes out.
    answer(QStringLiteral("Ab9"), true);
    f.ButtonSaveNet->click();
    EXPECT_EQ(m_a.Writes().size(), 1u);
    EXPECT_TRUE(f.RowAccess(row));

    // Not asked again: no dialog comes up, the write goes at once.
    f.EditName->setText(QStringLiteral("Again"));
    f.ButtonWriteSetup->click();
    EXPECT_EQ(m_a.Writes().size(), 2u);

    // A unit without password is written without a prompt.
    const int rowB = RowOfMac(m_b.Mac());
    f.SetCurrentRow(rowB);
    f.EditName->setText(QStringLiteral("NoPass"));
    f.ButtonWriteSetup->click();
    EXPECT_EQ(m_b.Writes().size(), 1u);
    EXPECT_TRUE(f.RowAccess(rowB));
}

// The search goes on while the prompt is open: here 300 more units answer
// meanwhile and the row list grows (and moves). The answer still marks the
// unit's own row, and the write goes to that unit.
TEST_F(FindKor, PasswordPromptAnsweredWhileTheRowListGrows)
{
    m_a.SetPassword("Ab9");
    const int row = FindBothShowA();
    TFormFindKor &f = *m_form;
    f.EditDNS->setText(QStringLiteral("127.0.0.53"));
    bool grew = false;
    // The handler runs while the prompt is open. It restarts the search, sends 300 more records to
    // the window's port and waits up to 4 s for 302 units before answering the prompt.
    kortest::WhenModal([&](QWidget *modal) {
        auto *pass = qobject_cast<TFormKorPass *>(modal);
        ASSERT_NE(pass, nullptr);
        f.pmStartFindClick();
        const uint16_t port = LocalPort(f.Udp.Socket());
        TRawSender sender;
        for (int i = 1; i <= 300; ++i)
            sender.Send(RecordWithMac(i), port);
        grew = kortest::WaitUntil([&] { return f.UnitCount == 302; }, 4000ms);
        pass->Edit1->setText(QStringLiteral("Ab9"));
        pass->Button1->click();
    });
    f.ButtonSaveNet->click();
    ASSERT_TRUE(grew) << f.UnitCount;
    EXPECT_EQ(f.GridRowCount(), 303);
    // Unit A is still found at the row it had before the prompt.
    EXPECT_EQ(RowOfMac(m_a.Mac()), row);
    ASSERT_EQ(m_a.Writes().size(), 1u);
    EXPECT_EQ(IpToStr(f.RowRecord(row)->Dns()), QStringLiteral("127.0.0.53"));
    EXPECT_TRUE(f.RowAccess(row));

    // The mark held: the next write goes without a prompt.
    f.SetCurrentRow(row);
    f.EditName->setText(QStringLiteral("Again"));
    f.ButtonWriteSetup->click();
    EXPECT_EQ(m_a.Writes().size(), 2u);
}

// --- the neighbour table clearing, against a fake "ip" alone on PATH

class ArpClear : public FindKor
{
protected:
    void SetUp() override
    {
        FindKor::SetUp();
        // The temporary directory must exist, since it becomes the whole PATH.
        ASSERT_TRUE(m_tools.isValid());
        m_oldPath = qgetenv("PATH");
        // With PATH reduced to this directory, the window can find only the fake "ip"; the old
        // value is restored in TearDown.
        qputenv("PATH", QFile::encodeName(m_tools.path()));
    }
    void TearDown() override
    {
        // The window is destroyed before PATH is restored, so any "ip" it still runs ends first.
        m_form.reset();
        qputenv("PATH", m_oldPath);
        FindKor::TearDown();
    }
    // The fake "ip": body runs with the system's tools at hand.
    void MakeIp(const QByteArray &body)
    {
        const QString path = m_tools.filePath(QStringLiteral("ip"));
        // The script sets its own PATH so the shell tools it calls are found, even though the
        // window runs it from the reduced PATH.
        ASSERT_TRUE(kortest::WriteAll(path, "#!/bin/sh\nPATH=/usr/bin:/bin\nexport PATH\n" + body + "\n"));
        // Owner-only read, write and execute permissions are enough for the test process to run
        // the script.
        ASSERT_TRUE(QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    // A fake "ip" that hangs; its process id is written to "pid".
    void MakeHangingIp()
    {
        // exec replaces the shell with sleep under the same process id, so the id written to "pid"
        // is the process that must be stopped.
        MakeIp("echo $$ > '" + QFile::encodeName(m_tools.filePath(QStringLiteral("pid"))) + "'\nexec sleep 30");
    }
    // The hanging fake's process id once it has started, else 0.
    pid_t HangingPid()
    {
        const QString path = m_tools.filePath(QStringLiteral("pid"));
        // The file is read only after its trailing newline is there, so a partly written id is
        // never parsed; 0 is returned after 2 s.
        if (!kortest::WaitUntil([&] { return kortest::ReadAll(path).endsWith('\n'); }, 2000ms))
            return 0;
        return pid_t(kortest::ReadAll(path).trimmed().toInt());
    }
    // kill with signal 0 only checks whether the process exists. A process that has exited but has
    // not been reaped still exists, so Gone is true only once it is fully gone.
    static bool Gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }
    // Messages added since the given count, in order.
    QStringList MessagesAfter(int before) const
    {
        QStringList out;
        for (int i = before; i < m_form->ListBox1->count(); ++i)
            out << m_form->ListBox1->item(i)->text();
        return out;
    }

    QTemporaryDir m_tools;
    QByteArray m_oldPath;
};

TEST_F(ArpClear, ReportsOnlyFailures)
{
    FindBothShowA();
    TFormFindKor &f = *m_form;
    const QByteArray args = QFile::encodeName(m_tools.filePath(QStringLiteral("args")));
    const struct {
        const char *name;
        QByteArray body; // empty: no "ip" at all
        QString message; // empty: none
    } kCases[] = {
        {"done", "echo \"$@\" > '" + args + "'", {}},
        {"refused", "echo 'RTNETLINK answers: Operation not permitted' >&2\nexit 2",
         QStringLiteral("Не удалось очистить таблицу MAC-адресов (код 2): RTNETLINK answers: Operation not permitted")},
        {"killed by a signal", "kill -KILL $$", QStringLiteral("Не удалось очистить таблицу MAC-адресов (код -1): ")},
        {"not there", {}, QStringLiteral("Не удалось очистить таблицу MAC-адресов: \"ip\" не запущен (")},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // Removed before every case, so "not there" finds nothing and each other case gets a fresh
        // script.
        QFile::remove(m_tools.filePath(QStringLiteral("ip")));
        if (!c.body.isEmpty())
            MakeIp(c.body);
        const int before = f.ListBox1->count();
        f.mARPdClick();
        // Its end is seen and reported in one step.
        ASSERT_TRUE(kortest::WaitUntil([&] { return !f.ArpRunning(); }));
        const QStringList said = MessagesAfter(before);
        if (c.message.isEmpty()) {
            EXPECT_TRUE(said.isEmpty()) << said.join(QLatin1Char('|')).toStdString();
        } else {
            ASSERT_EQ(said.size(), 1);
            EXPECT_TRUE(said[0].startsWith(c.message)) << said[0].toStdString();
        }
    }
    // Only the "done" case writes "args", so this checks the window's arguments: "neigh flush
    // all".
    EXPECT_EQ(kortest::ReadAll(QString::fromLocal8Bit(args)), QByteArray("neigh flush all\n"));
}

TEST_F(ArpClear, HangingIpIsStoppedAfterTheLimit)
{
    FindBothShowA();
    TFormFindKor &f = *m_form;
    MakeHangingIp();
    // A 200 ms limit, reported as "0.2 с" in the message.
    f.SetArpTimeLimit(200ms);
    const int before = f.ListBox1->count();
    const auto start = std::chrono::steady_clock::now();
    f.mARPdClick();
    const pid_t pid = HangingPid();
    ASSERT_GT(pid, 0);
    // While the first "ip" still runs, this click starts nothing; the single message below
    // confirms it.
    f.mARPdClick(); // one at a time: this one is not started
    // The fake would hang for 30 s; the message below names the limit used.
    ASSERT_TRUE(kortest::WaitUntil([&] { return !f.ArpRunning(); }, 10000ms));
    EXPECT_LT(kortest::MsSince(start), 10000);
    // The hanging process was stopped, not left running.
    EXPECT_TRUE(Gone(pid));
    EXPECT_EQ(MessagesAfter(before), QStringList{QStringLiteral(
                                         "Не удалось очистить таблицу MAC-адресов: \"ip\" не завершился за 0.2 с и остановлен")});
}

TEST_F(ArpClear, ClosingTheWindowNeverWaitsForAHangingIp)
{
    FindBothShowA();
    TFormFindKor &f = *m_form;
    MakeHangingIp();
    // With a 60 s limit, only closing the window can end the 30 s hang early.
    f.SetArpTimeLimit(60s); // far longer than the fake's 30 s hang
    f.mARPdClick();
    const pid_t pid = HangingPid();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(f.ArpRunning());
    const auto start = std::chrono::steady_clock::now();
    f.done(mrCancel);
    m_form.reset();
    // Closing and destroying the window takes well under the hang, and the process is gone
    // afterwards.
    EXPECT_LT(kortest::MsSince(start), 5000);
    EXPECT_TRUE(Gone(pid));
}

TEST_F(FindKor, AddButtonOnlyForAnAddressOnNoMap)
{
    TMapItem *map = AddMap(QStringLiteral("m"), QStringLiteral("m"));
    // B's address is on a map, so OK is enabled only for A, whose address is on no map.
    map->Frame()->Plcs()->FindOrAddByIp(kHostB);
    TFormFindKor &f = Open();
    ASSERT_TRUE(kortest::WaitUntil([&] { return f.UnitCount == 2; }));
    f.SetCurrentRow(RowOfMac(m_a.Mac()));
    EXPECT_TRUE(f.ButtonOK->isEnabled());
    // Choosing A's row also sets the static SelectedIp.
    EXPECT_EQ(TFormFindKor::SelectedIp, (TIpAddress{{127, 0, 0, 91}}));
    f.SetCurrentRow(RowOfMac(m_b.Mac()));
    EXPECT_FALSE(f.ButtonOK->isEnabled());
}

TEST_F(FindKor, ChoosingAnInterfaceSetsItAndSearchesFromIt)
{
    TFormFindKor &f = Open();
    ASSERT_EQ(f.ComboBox1->count(), 2);
    EXPECT_EQ(f.ComboBox1->currentText(), QStringLiteral("0.0.0.0"));
    ASSERT_TRUE(kortest::WaitUntil([&] { return f.UnitCount == 2; }));
    // Changes four bytes at offset 22 of A's record, so A's next answer is a new entry.
    m_a.SetRecord(m_a.Record().replace(22, 4, QByteArray("\x7F\x00\x00\x02", 4)));
    // Choosing an interface stores it in the global and the settings, reports it and starts a new
    // search, and that search adds a third row.
    f.ComboBox1->setCurrentIndex(1);
    EXPECT_EQ(LocalInterfaceAddress, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(SettingsIni()->ReadString(QStringLiteral("Setup"), QStringLiteral("LocalNetInterface"), QString()),
              QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(HasMessage(QStringLiteral("Локальный сетевой интерфейс: 127.0.0.1")));
    ASSERT_TRUE(kortest::WaitUntil([&] { return f.UnitCount == 3; }));
    // The global outlives the test, so it is reset here.
    LocalInterfaceAddress = QStringLiteral("0.0.0.0");
}

TEST_F(FindKor, ClosingKeepsAddressAndLogChoice)
{
    TFormFindKor &f = Open();
    // The address and the log toggle are written to the params file when the window closes.
    f.SearchIp = TIpAddress{{10, 1, 2, 3}};
    f.mLog->trigger();
    f.done(mrCancel);
    EXPECT_EQ(ParamsIni()->ReadString(QStringLiteral("FormFindKor"), QStringLiteral("IP"), QString()),
              QStringLiteral("10.1.2.3"));
    EXPECT_EQ(ParamsIni()->ReadInteger(QStringLiteral("FormFindKor"), QStringLiteral("Log"), 0), 1);
    EXPECT_FALSE(f.Udp.IsOpen());
}

// --- the link test, driven tick by tick

class KorEthTest : public FindKor
{
protected:
    void SetUp() override
    {
        FindKor::SetUp();
        // Russian number formatting produces the "100,0 %" comma decimals expected below; TearDown
        // returns to the C locale.
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        FindBothShowA();
        // Opens the unit socket for A's row, which the link-test window then uses.
        ASSERT_TRUE(m_form->OpenKorSocketForRow(m_form->CurrentRow()));
        m_test = std::make_unique<TFormKorEthTest>(m_form.get());
        // The window's timer is stopped so that only the test's own Timer1Timer calls drive the
        // ticks.
        m_test->Timer1->stop();
        // The link-test window uses the search window's socket. TearDown destroys m_test before
        // the fixture destroys m_form, which owns that socket.
        m_test->Udp = &m_form->Udp;
        m_test->Mac = m_form->RowRecord(m_form->CurrentRow())->Mac();
    }
    void TearDown() override
    {
        m_test.reset();
        QLocale::setDefault(QLocale::c());
        FindKor::TearDown();
    }
    // One tick once the unit's echo to the last packet is in (or 300 ms).
    void TickAfterEcho(int echoes)
    {
        // The result is ignored: after 300 ms the tick runs anyway. The extra 20 ms gives the echo
        // time to reach the window's socket before the tick reads it.
        kortest::WaitUntil([&] { return m_a.Echoes() >= echoes; }, 300ms);
        std::this_thread::sleep_for(20ms);
        m_test->Timer1Timer();
    }
    std::unique_ptr<TFormKorEthTest> m_test;
};

TEST_F(KorEthTest, SecondTickShowsFullQuality)
{
    // The first tick has nothing to count yet; the second shows one sent, one received and 64
    // bytes of data.
    m_test->Timer1Timer();
    EXPECT_EQ(m_test->LabelS->text(), QStringLiteral("---"));
    EXPECT_EQ(m_test->LabelQ->text(), QStringLiteral("---"));
    TickAfterEcho(1);
    EXPECT_EQ(m_test->LabelS->text(), QStringLiteral("1"));
    EXPECT_EQ(m_test->LabelR->text(), QStringLiteral("1"));
    EXPECT_EQ(m_test->LabelQ->text(), QStringLiteral("100,0 %"));
    EXPECT_EQ(m_test->StatusBar1->currentMessage(), QStringLiteral("Получено данных: 64"));
}

// After some ticks against the unit; with KOR_SHOT_DIR set the window's
// picture is kept there as 34-linktest-window.png.
TEST_F(KorEthTest, WindowAfterSomeTicks)
{
    // Eight ticks with seven echoes awaited give 7 × 64 = 448 bytes received.
    m_test->Timer1Timer();
    for (int i = 2; i <= 8; ++i)
        TickAfterEcho(i - 1);
    EXPECT_EQ(m_test->LabelQ->text(), QStringLiteral("100,0 %"));
    EXPECT_EQ(m_test->StatusBar1->currentMessage(), QStringLiteral("Получено данных: 448"));
    if (const QByteArray dir = qgetenv("KOR_SHOT_DIR"); !dir.isEmpty()) {
        m_test->show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(m_test->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/34-linktest-window.png")));
    }
}

TEST_F(KorEthTest, StrayDatagramsAndDoubleEchoesDoNotShiftTheCount)
{
    // The unit was found by broadcast: the socket takes datagrams from
    // anyone, so a stray one can come before each answer.
    m_a.SetFault(TSimKorFault::DoubleEcho);
    // The stray sender uses a different source socket from the unit, so its datagrams are not the
    // unit's echoes.
    TRawSender stray;
    const uint16_t port = LocalPort(m_form->Udp.Socket());
    ASSERT_NE(port, 0);
    // 67 bytes that are not an answer from the unit.
    QByteArray wrongEcho("L\0\x40", 3);
    wrongEcho += QByteArray(64, '\x55');
    m_test->Timer1Timer();
    for (int i = 2; i <= 6; ++i) {
        stray.Send(wrongEcho, port);
        stray.Send("noise", port);
        TickAfterEcho(i - 1);
    }
    // Six ticks show 5 sent, one less than the ticks (see SecondTickShowsFullQuality). Five
    // received means neither the strays nor the second echoes were counted.
    EXPECT_EQ(m_test->LabelS->text(), QStringLiteral("5"));
    EXPECT_EQ(m_test->LabelR->text(), QStringLiteral("5"));
    EXPECT_EQ(m_test->LabelQ->text(), QStringLiteral("100,0 %"));
}

TEST_F(KorEthTest, LateUnitLowersTheQuality)
{
    m_a.SetFault(TSimKorFault::Late);
    m_a.SetLateMs(150);
    // Ticks come 40 ms apart while echoes lag 150 ms, so no echo is counted by any of the five
    // ticks: 4 sent, 0 received, 0 %.
    m_test->Timer1Timer();
    for (int i = 0; i < 4; ++i) {
        std::this_thread::sleep_for(40ms);
        QCoreApplication::processEvents();
        m_test->Timer1Timer();
    }
    EXPECT_EQ(m_test->LabelS->text(), QStringLiteral("4"));
    EXPECT_EQ(m_test->LabelR->text(), QStringLiteral("0"));
    EXPECT_EQ(m_test->LabelQ->text(), QStringLiteral("0,0 %"));
}

TEST_F(KorEthTest, PeriodFollowsTheUser)
{
    // Moving the slider and triggering SliderMove counts as the user, so the period and tooltip
    // follow.
    m_test->TrackBar1->setSliderPosition(250);
    m_test->TrackBar1->triggerAction(QAbstractSlider::SliderMove);
    EXPECT_EQ(m_test->Timer1->interval(), 250);
    EXPECT_EQ(m_test->TrackBar1->toolTip(), QStringLiteral("250 мс"));
    // Set by the program, not by the user: the period stays.
    m_test->TrackBar1->setValue(40);
    EXPECT_EQ(m_test->Timer1->interval(), 250);
}

TEST_F(KorEthTest, WithoutSocketOnlyTheStatusSays)
{
    // Without a socket the tick only reports the error in the status bar and sends nothing.
    m_test->Udp = nullptr;
    m_test->Timer1Timer();
    EXPECT_EQ(m_test->StatusBar1->currentMessage(), QStringLiteral("Ошибка UDP ..."));
    EXPECT_EQ(m_test->SentCount, 0u);
    m_test->Udp = &m_form->Udp;
    m_test->Timer1Timer();
    // After one tick that sends, a closed socket is reported and the sent count stays at 1.
    m_form->Udp.Close();
    m_test->Timer1Timer();
    EXPECT_EQ(m_test->StatusBar1->currentMessage(), QStringLiteral("UDP не открыт..."));
    EXPECT_EQ(m_test->SentCount, 1u);
}

} // namespace

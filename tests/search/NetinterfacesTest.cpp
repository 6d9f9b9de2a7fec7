/*
 * Checks the network adapter report and the window that shows it. TFakeAdapters puts a fixed
 * adapter list behind SetAdapterProvider for one test, and four builder functions make the adapter
 * kinds the report tells apart. ReportNetAdapterLines, AdapterTypeLine and SplitAlignedReportLine
 * are compared line by line with expected text. FormatAnsiText is checked against printf-style
 * formats, and LeasedAddressesFromNetlink against a netlink dump built byte by byte, including
 * every cut of it. The window tests open TFormNetInterfaces through ShowFormNetInterfaces and
 * check when it reads the adapters, how its lines are copied and what happens to it when its owner
 * goes.
 */
#include <gtest/gtest.h>

#include "plc/Ansiformat.h"
#include "plc/Localaddr.h"
#include "search/Netreport.h"
#include "search/Ufnetinterfaces.h"

#include <QApplication>
#include <QClipboard>
#include <QListWidget>

#include <cstring>

#include <sys/socket.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

namespace {

// Builds an address from its four octets in written order, so Ip(192, 168, 1, 10) holds the bytes
// 192, 168, 1, 10.
TIpAddress Ip(quint8 a, quint8 b, quint8 c, quint8 d) { return TIpAddress{{a, b, c, d}}; }

// A fixed adapter list in place of the system's for one test; the list can
// change while it is in place.
class TFakeAdapters
{
public:
    // The list is held in a shared pointer. The provider lambda captures a copy of that pointer,
    // not of the vector, so Add after construction changes what the next provider call returns.
    explicit TFakeAdapters(std::vector<TNetAdapter> adapters) : m_adapters(std::make_shared<std::vector<TNetAdapter>>(std::move(adapters)))
    {
        auto list = m_adapters;
        SetAdapterProvider([list] { return *list; });
    }
    // Clears the provider so later tests do not get this list; the lambda's copy of the shared
    // pointer goes with it.
    ~TFakeAdapters() { SetAdapterProvider({}); }
    void Add(TNetAdapter a) { m_adapters->push_back(std::move(a)); }

private:
    std::shared_ptr<std::vector<TNetAdapter>> m_adapters;
};

// Has two addresses, a gateway and a DHCP server; the expected report shows only the first address
// and its mask.
TNetAdapter Ethernet()
{
    TNetAdapter a;
    a.Name = QStringLiteral("eth0");
    a.Description = QStringLiteral("eth0");
    a.HardwareAddress = QByteArray::fromHex("001a2b3c4d5e");
    a.Type = kAdapterEthernet;
    a.Addresses = {{Ip(192, 168, 1, 10), Ip(255, 255, 255, 0)}, {Ip(10, 0, 0, 5), Ip(255, 0, 0, 0)}};
    a.Gateway = Ip(192, 168, 1, 1);
    a.DhcpEnabled = true;
    a.DhcpServer = Ip(192, 168, 1, 1);
    return a;
}

TNetAdapter Wireless()
{
    TNetAdapter a;
    a.Name = QStringLiteral("wlan0");
    a.Description = QStringLiteral("wlan0");
    a.HardwareAddress = QByteArray::fromHex("0a0b0c0d0e0f");
    a.Type = kAdapterWireless;
    a.Addresses = {{Ip(172, 16, 0, 7), Ip(255, 255, 0, 0)}};
    a.DhcpEnabled = true;   // the server is not known
    return a;
}

// Has no hardware address, so the report's address line has nothing after its blanks.
TNetAdapter Loopback()
{
    TNetAdapter a;
    a.Name = QStringLiteral("lo");
    a.Description = QStringLiteral("lo");
    a.Type = kAdapterLoopback;
    a.Addresses = {{Ip(127, 0, 0, 1), Ip(255, 0, 0, 0)}};
    return a;
}

// Has no addresses at all but has WINS servers, so the report is expected to show zero address and
// mask and add the two WINS lines.
TNetAdapter Unplugged()
{
    TNetAdapter a;
    a.Name = QStringLiteral("eth1");
    a.Description = QStringLiteral("eth1");
    a.HardwareAddress = QByteArray::fromHex("02fc00000002");
    a.Type = kAdapterEthernet;
    a.HaveWins = true;
    a.PrimaryWins = Ip(10, 1, 1, 1);
    a.SecondaryWins = Ip(10, 1, 1, 2);
    return a;
}

// The separator the report puts after each adapter's block, the last one included.
const QString kStars(60, QLatin1Char('*'));

TEST(NetReport, LinesOfEveryKindOfAdapter)
{
    // Together the four adapters cover every named type used here, an empty hardware address, no
    // addresses, DHCP on and off, and WINS present and absent.
    const QStringList lines = ReportNetAdapterLines({Ethernet(), Wireless(), Loopback(), Unplugged()});
    // The blanks after each label are part of the expected text. The DHCP-on line ends in a line
    // feed that the DHCP-off line lacks. The DHCP server line appears only when DHCP is on, and is
    // left empty when the server is unknown.
    const QStringList want = {
        QStringLiteral("Описание: eth0"),
        QStringLiteral("Название: eth0"),
        QStringLiteral("Адрес:      00-1A-2B-3C-4D-5E"),
        QStringLiteral("Тип:         Ethernet"),
        QStringLiteral("IP адрес:  192.168.1.10"),   // the first address only
        QStringLiteral("IP маска:   255.255.255.0"),
        QStringLiteral("Шлюз:      192.168.1.1"),
        QStringLiteral("DHCP включён: Yes\n"),
        QStringLiteral("DHCP сервер:   192.168.1.1"),
        QStringLiteral("Have Wins: No"),
        kStars,
        QStringLiteral("Описание: wlan0"),
        QStringLiteral("Название: wlan0"),
        QStringLiteral("Адрес:      0A-0B-0C-0D-0E-0F"),
        QStringLiteral("Тип:         Unknown type 71"),
        QStringLiteral("IP адрес:  172.16.0.7"),
        QStringLiteral("IP маска:   255.255.0.0"),
        QStringLiteral("Шлюз:      0.0.0.0"),
        QStringLiteral("DHCP включён: Yes\n"),
        QStringLiteral("DHCP сервер:   "),
        QStringLiteral("Have Wins: No"),
        kStars,
        QStringLiteral("Описание: lo"),
        QStringLiteral("Название: lo"),
        QStringLiteral("Адрес:      "),
        QStringLiteral("Тип:         Lookback"),
        QStringLiteral("IP адрес:  127.0.0.1"),
        QStringLiteral("IP маска:   255.0.0.0"),
        QStringLiteral("Шлюз:      0.0.0.0"),
        QStringLiteral("DHCP включён: No"),
        QStringLiteral("Have Wins: No"),
        kStars,
        QStringLiteral("Описание: eth1"),
        QStringLiteral("Название: eth1"),
        QStringLiteral("Адрес:      02-FC-00-00-00-02"),
        QStringLiteral("Тип:         Ethernet"),
        QStringLiteral("IP адрес:  0.0.0.0"),
        QStringLiteral("IP маска:   0.0.0.0"),
        QStringLiteral("Шлюз:      0.0.0.0"),
        QStringLiteral("DHCP включён: No"),
        QStringLiteral("Have Wins: Yes"),
        QStringLiteral("Первичный Wins сервер:    10.1.1.1"),
        QStringLiteral("Вторичный Wins сервер:  10.1.1.2"),
        kStars,
    };
    EXPECT_EQ(lines, want);
}

TEST(NetReport, TypeLinesAndNoAdapter)
{
    const struct
    {
        int type;
        const char *text;
    } cases[] = {{1, "Other"}, {6, "Ethernet"}, {9, "Token Ring"}, {15, "FDDI"}, {23, "PPP"},
                 {24, "Lookback"}, {28, "Slip"}, {71, "Unknown type 71"}, {0, "Unknown type 0"}};
    for (const auto &c : cases)
        EXPECT_EQ(AdapterTypeLine(c.type), QStringLiteral("Тип:         ") + QLatin1String(c.text)) << c.type;
    // An empty adapter list gives a single error line and no adapter block.
    EXPECT_EQ(ReportNetAdapterLines({}), QStringList{QStringLiteral("GetAdaptersInfo failed with error: 232")});
}

TEST(NetReport, LabelsWhoseBlanksAlignAValue)
{
    const struct
    {
        const char *line;
        bool aligned;
        const char *label;
        const char *value;
    } cases[] = {
        {"Адрес:      00-1A", true, "Адрес:", "00-1A"},
        {"Адрес:      ", true, "Адрес:", ""},
        {"IP адрес:  10.0.0.1", true, "IP адрес:", "10.0.0.1"},
        {"Тип:         Unknown type 71", true, "Тип:", "Unknown type 71"},
        {"Вторичный Wins сервер:  10.1.1.2", true, "Вторичный Wins сервер:", "10.1.1.2"},
        {"Описание: eth0: uplink  x", false, "", ""},
        {"DHCP включён: Yes\n", false, "", ""},
        {"Have Wins: No", false, "", ""},
        {"************", false, "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        QString label, value;
        EXPECT_EQ(SplitAlignedReportLine(QString::fromUtf8(c.line), label, value), c.aligned);
        // Label and value are compared only when the split succeeds; on false their contents are
        // not checked.
        if (c.aligned) {
            EXPECT_EQ(label, QString::fromUtf8(c.label));
            EXPECT_EQ(value, QString::fromUtf8(c.value));
        }
    }
}

TEST(AnsiFormat, FormatsOfTheProgram)
{
    EXPECT_EQ(FormatAnsiText("%.2X", 10), "0A");
    // The byte is passed as an int holding 255, so %.2X prints two digits, FF.
    EXPECT_EQ(FormatAnsiText("%.2X", int(quint8(0xFF))), "FF");
    EXPECT_EQ(FormatAnsiText("Unknown type %d", 71), "Unknown type 71");
    EXPECT_EQ(FormatAnsiText("ERR:Thread %s: Error packet len=%d != (len=%d)", "127.0.0.1", 41, 40),
              "ERR:Thread 127.0.0.1: Error packet len=41 != (len=40)");
    EXPECT_EQ(FormatAnsiText("100%%"), "100%");
    // No length limit.
    const QByteArray longText(70000, 'x');
    // 70000 characters plus the two brackets gives 70002, so the result is not cut at some fixed
    // buffer size.
    EXPECT_EQ(FormatAnsiText("[%s]", longText.constData()).size(), 70002);
}

// --- Leased addresses from a netlink dump -----------------------------------

void AppendAddress(QByteArray &dump, int index, const TIpAddress &ip, quint8 flags, int extendedFlags = -1)
{
    // Builds one RTM_NEWADDR message. It holds an ifaddrmsg with a /24 prefix, then IFA_ADDRESS
    // and IFA_LOCAL with the same four address bytes. An IFA_FLAGS attribute is added only when
    // extendedFlags is not negative, and the default of -1 leaves it out.
    QByteArray body(int(sizeof(ifaddrmsg)), '\0');
    ifaddrmsg m{};
    m.ifa_family = AF_INET;
    m.ifa_prefixlen = 24;
    m.ifa_flags = flags;
    m.ifa_index = unsigned(index);
    std::memcpy(body.data(), &m, sizeof m);
    // Each attribute is an rtattr header, then its payload, then zero bytes up to RTA_ALIGN of
    // rta_len. For a 4-byte payload RTA_LENGTH gives 8, which is already aligned, so no padding is
    // added.
    auto attribute = [&body](int type, const void *data, int size) {
        rtattr a{};
        a.rta_len = quint16(RTA_LENGTH(size));
        a.rta_type = quint16(type);
        body.append(reinterpret_cast<const char *>(&a), sizeof a);
        body.append(static_cast<const char *>(data), size);
        body.append(QByteArray(int(RTA_ALIGN(a.rta_len) - a.rta_len), '\0'));
    };
    attribute(IFA_ADDRESS, ip.b.data(), 4);
    attribute(IFA_LOCAL, ip.b.data(), 4);
    if (extendedFlags >= 0) {
        const quint32 f = quint32(extendedFlags);
        attribute(IFA_FLAGS, &f, 4);
    }
    nlmsghdr h{};
    // nlmsg_len covers the aligned header and the body. The header is padded with zero bytes up to
    // NLMSG_HDRLEN so the body starts where NLMSG_DATA looks for it.
    h.nlmsg_len = quint32(NLMSG_HDRLEN + body.size());
    h.nlmsg_type = RTM_NEWADDR;
    dump.append(reinterpret_cast<const char *>(&h), sizeof h);
    dump.append(QByteArray(int(NLMSG_HDRLEN - sizeof h), '\0'));
    dump.append(body);
}

TEST(LeasedAddresses, OnlyAddressesWithoutThePermanentFlag)
{
    QByteArray dump;
    // There are four messages: permanent in the 8-bit field, no flag at all, permanent only in the
    // 32-bit attribute, and permanent in the 8-bit field but cleared by the attribute. Only
    // interfaces 4 and 6 are expected back, in dump order.
    AppendAddress(dump, 1, Ip(127, 0, 0, 1), IFA_F_PERMANENT);
    AppendAddress(dump, 4, Ip(192, 168, 1, 10), 0);
    // The 32-bit flags attribute holds over the 8-bit field.
    AppendAddress(dump, 5, Ip(10, 0, 0, 2), 0, IFA_F_PERMANENT);
    AppendAddress(dump, 6, Ip(10, 0, 0, 3), IFA_F_PERMANENT, 0);
    std::vector<TLeasedAddress> leased = LeasedAddressesFromNetlink(dump);
    ASSERT_EQ(leased.size(), 2u);
    EXPECT_EQ(leased[0].InterfaceIndex, 4);
    EXPECT_EQ(leased[0].Address, Ip(192, 168, 1, 10));
    EXPECT_EQ(leased[1].InterfaceIndex, 6);
    // A dump cut anywhere never reads past its end.
    for (qsizetype cut = 0; cut < dump.size(); ++cut) {
        // Every prefix, from empty to one byte short of the whole, is copied into its own
        // exact-size vector. A read past the cut then falls outside that allocation instead of
        // into the dump's remaining bytes. A cut dump may lose addresses but never yields more
        // than the whole one.
        const QByteArray part = dump.left(cut);
        std::vector<char> exact(part.begin(), part.end());
        const auto got = LeasedAddressesFromNetlink(QByteArrayView(exact.data(), qsizetype(exact.size())));
        EXPECT_LE(got.size(), 2u);
    }
}

// --- The window ---------------------------------------------------------------

QStringList ListLines(const TFormNetInterfaces *form)
{
    // Reads the item texts of the window's list in display order, for comparison with report
    // lines.
    QStringList lines;
    for (int i = 0; i < form->ListBox1->count(); ++i)
        lines.append(form->ListBox1->item(i)->text());
    return lines;
}

TEST(FormNetInterfaces, OneWindowReportTakenAfreshOnEachOpen)
{
    // The provider starts with Ethernet only. Wireless is added later to show when the window
    // reads the adapter list again.
    TFakeAdapters fake({Ethernet()});
    QWidget owner;
    TFormNetInterfaces *form = ShowFormNetInterfaces(&owner);
    // ShowFormNetInterfaces records the window it shows in FormNetInterfaces.
    ASSERT_EQ(form, FormNetInterfaces.data());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Сетевые интерфейсы"));
    EXPECT_EQ(ListLines(form), ReportNetAdapterLines({Ethernet()}));

    // A second command brings the same window forward, report unchanged.
    fake.Add(Wireless());
    // The adapter added before this call is not listed, so an open window is brought forward
    // without rebuilding its report.
    EXPECT_EQ(ShowFormNetInterfaces(&owner), form);
    EXPECT_EQ(ListLines(form), ReportNetAdapterLines({Ethernet()}));

    // Closed and opened again: the adapter that appeared meanwhile is there.
    QPointer<TFormNetInterfaces> closed = form;
    // Closing clears FormNetInterfaces at once. The widget itself is destroyed only when deferred
    // deletes run, which sendPostedEvents forces here.
    form->close();
    EXPECT_TRUE(FormNetInterfaces.isNull());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closed.isNull());
    // The window shown now is a new one, and it reads the provider again, which now returns both
    // adapters.
    form = ShowFormNetInterfaces(&owner);
    EXPECT_EQ(ListLines(form), ReportNetAdapterLines({Ethernet(), Wireless()}));
    EXPECT_TRUE(ListLines(form).contains(QStringLiteral("Тип:         Unknown type 71")));
    form->close();
}

TEST(FormNetInterfaces, CopyGivesCrLfLines)
{
    TFakeAdapters fake({Loopback()});
    QWidget owner;
    TFormNetInterfaces *form = ShowFormNetInterfaces(&owner);
    // pmCopyClick puts every list line on the clipboard, each followed by CR LF, including the
    // loopback's address line that has nothing after its blanks.
    form->pmCopyClick();
    const QString text = QGuiApplication::clipboard()->text();
    QString want;
    for (const QString &line : ReportNetAdapterLines({Loopback()}))
        want += line + QStringLiteral("\r\n");
    EXPECT_EQ(text, want);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Описание: lo\r\nНазвание: lo\r\nАдрес:      \r\n")));
    form->close();
}

TEST(FormNetInterfaces, DhcpLineKeepsItsLineFeedAndIsTwoLinesHigh)
{
    TFakeAdapters fake({Ethernet()});
    QWidget owner;
    TFormNetInterfaces *form = ShowFormNetInterfaces(&owner);
    // The DHCP-on line keeps its trailing line feed in the item text, so it is found by the full
    // string.
    const int row = int(ListLines(form).indexOf(QStringLiteral("DHCP включён: Yes\n")));
    ASSERT_GE(row, 0);
    // That row is drawn two text lines high, 42 pixels against 21 for an ordinary row such as the
    // first.
    EXPECT_EQ(form->ListBox1->visualItemRect(form->ListBox1->item(row)).height(), 42);
    EXPECT_EQ(form->ListBox1->visualItemRect(form->ListBox1->item(0)).height(), 21);
    form->close();
}

TEST(FormNetInterfaces, OwnerGoneTakesTheWindow)
{
    TFakeAdapters fake({Loopback()});
    auto owner = std::make_unique<QWidget>();
    // The owner is the window's parent here, so destroying the owner destroys the window, and
    // FormNetInterfaces then reads null.
    ShowFormNetInterfaces(owner.get());
    QPointer<TFormNetInterfaces> form = FormNetInterfaces.data();
    owner.reset();
    EXPECT_TRUE(form.isNull());
    EXPECT_TRUE(FormNetInterfaces.isNull());
}

} // namespace

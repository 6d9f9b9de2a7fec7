/*
 * Tests local network address discovery by swapping the system adapter list for fixed ones through
 * SetAdapterProvider. The Ethernet list keeps one address per real wired adapter. The SNMP lists
 * keep every address in ascending order, each paired with its mask, taken from one snapshot and
 * capped in count. The remaining tests cover reading the default gateway from route-table text,
 * mapping hardware codes to adapter types, dotted-quad and error texts, Russian socket reasons,
 * and a run against the real system list.
 */
#include <gtest/gtest.h>

#include "plc/Localaddr.h"
#include "plc/Socket.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>

#include <net/if_arp.h>

namespace {

// Octets in dotted order: Ip(192, 168, 1, 10) is 192.168.1.10.
TIpAddress Ip(quint8 a, quint8 b, quint8 c, quint8 d) { return TIpAddress{{a, b, c, d}}; }

TNetAdapter Adapter(const char *name, int type, std::vector<TIfAddress> addresses,
                    const char *description = nullptr)
{
    TNetAdapter a;
    a.Name = QString::fromLatin1(name);
    // The description defaults to the name, so only the adapters that pass one are told apart by
    // it.
    a.Description = description ? QString::fromLatin1(description) : a.Name;
    a.Type = type;
    a.Addresses = std::move(addresses);
    return a;
}

// Puts a fixed adapter list in place of the system's for one test.
class TFakeAdapters
{
public:
    explicit TFakeAdapters(std::vector<TNetAdapter> adapters)
    {
        // The lambda holds its own copy of the list and returns that copy on every call.
        SetAdapterProvider([adapters] { return adapters; });
    }
    // An empty provider goes back to the system's list, which SystemListHasLoopback relies on;
    // restoring it in the destructor keeps a fake from leaking into later tests.
    ~TFakeAdapters() { SetAdapterProvider({}); }
};

std::vector<TNetAdapter> Office()
{
    const TIpAddress mask24 = Ip(255, 255, 255, 0);
    return {
        Adapter("lo", kAdapterLoopback, {{Ip(127, 0, 0, 1), Ip(255, 0, 0, 0)}}),
        Adapter("eth0", kAdapterEthernet, {{Ip(192, 168, 1, 10), mask24}, {Ip(192, 168, 1, 77), mask24}}),
        Adapter("wlan0", kAdapterWireless, {{Ip(10, 0, 0, 5), Ip(255, 0, 0, 0)}}),
        Adapter("vboxnet0", kAdapterEthernet, {{Ip(192, 168, 56, 1), mask24}}),
        Adapter("eth5", kAdapterEthernet, {{Ip(192, 168, 57, 1), mask24}}, "VirtualBox Host-Only Ethernet Adapter"),
        Adapter("eth1", kAdapterEthernet, {}),
        Adapter("eth2", kAdapterEthernet, {{Ip(0, 0, 0, 0), Ip(0, 0, 0, 0)}, {Ip(172, 20, 0, 1), mask24}}),
        Adapter("eth3", kAdapterEthernet, {{Ip(172, 16, 0, 2), Ip(255, 255, 0, 0)}}),
    };
}

} // namespace

TEST(Localaddr, EthernetAddressesOfRealAdapters)
{
    TFakeAdapters fake(Office());
    EXPECT_EQ(ListLocalEthernetAddresses(), (QStringList{QStringLiteral("192.168.1.10"), QStringLiteral("172.16.0.2")}))
        << "loopback, wireless, VirtualBox, unaddressed adapters and second addresses are left out";
}

TEST(Localaddr, SnmpAddressesPairWithMasks)
{
    {
        TFakeAdapters fake({Adapter("eth0", kAdapterEthernet, {{Ip(192, 168, 1, 10), Ip(255, 255, 255, 0)}}),
                            Adapter("lo", kAdapterLoopback, {{Ip(127, 0, 0, 1), Ip(255, 0, 0, 0)}})});
        TSnmpLocalAddresses snmp;
        snmp.Init();
        std::vector<TIpAddress> addresses, masks;
        ASSERT_TRUE(snmp.GetAddresses(addresses));
        ASSERT_TRUE(snmp.GetMasks(masks));
        // Sorted ascending, not in adapter order: lo came second in the list but its address comes
        // first, and each mask follows its address.
        EXPECT_EQ(addresses, (std::vector<TIpAddress>{Ip(127, 0, 0, 1), Ip(192, 168, 1, 10)}));
        EXPECT_EQ(masks, (std::vector<TIpAddress>{Ip(255, 0, 0, 0), Ip(255, 255, 255, 0)}));
    }
    {
        // Both lists come from the snapshot Init took, whatever happens after.
        TFakeAdapters fake(Office());
        TSnmpLocalAddresses snmp;
        snmp.Init();
        SetAdapterProvider([] { return std::vector<TNetAdapter>{}; });
        std::vector<TIpAddress> addresses, masks;
        snmp.GetAddresses(addresses);
        snmp.GetMasks(masks);
        ASSERT_EQ(addresses.size(), 9u) << "each address once, 0.0.0.0 included as the table has it";
        ASSERT_EQ(masks.size(), addresses.size());
        EXPECT_EQ(addresses.front(), Ip(0, 0, 0, 0));
        EXPECT_EQ(addresses[1], Ip(10, 0, 0, 5));
        EXPECT_EQ(masks[1], Ip(255, 0, 0, 0));
        EXPECT_EQ(addresses.back(), Ip(192, 168, 57, 1));
    }
}

TEST(Localaddr, SnmpCountLimits)
{
    std::vector<TIfAddress> many;
    for (int i = 0; i < 25; ++i)
        many.push_back({Ip(10, 1, 0, quint8(i + 1)), Ip(255, 255, 0, 0)});
    {
        TFakeAdapters fake({Adapter("eth0", kAdapterEthernet, many)});
        TSnmpLocalAddresses snmp;
        std::vector<TIpAddress> addresses;
        ASSERT_TRUE(snmp.GetAddresses(addresses)); // without Init: takes its snapshot itself
        ASSERT_EQ(addresses.size(), 20u);
        EXPECT_EQ(addresses.back(), Ip(10, 1, 0, 20));
        snmp.GetAddresses(addresses, 1);
        EXPECT_EQ(addresses.size(), 1u);
    }
    {
        TFakeAdapters none({});
        TSnmpLocalAddresses snmp;
        snmp.Init();
        // The stale entry proves that GetAddresses replaces the vector's contents rather than
        // appending, and succeeds on an empty list.
        std::vector<TIpAddress> addresses{Ip(1, 2, 3, 4)};
        EXPECT_TRUE(snmp.GetAddresses(addresses));
        EXPECT_TRUE(addresses.empty());
        EXPECT_TRUE(ListLocalEthernetAddresses().isEmpty());
    }
}

TEST(Localaddr, RouteTableGateway)
{
    // Fields follow the kernel route table text: hex values in little-endian byte order, so
    // 0101A8C0 is 192.168.1.1. A default route needs destination and mask of zero and flags
    // carrying the 0x2 gateway bit; 0003 has it and 0001 does not.
    const QByteArray table =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
        "eth0\t0001A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
        "eth1\t00000000\t0102A8C0\t0001\t0\t0\t0\t00000000\t0\t0\t0\n"   // no gateway flag
        "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
        "eth2\t0000000A\t0100000A\t0003\t0\t0\t0\t000000FF\t0\t0\t0\n";   // not a default route
    EXPECT_EQ(DefaultGatewayFromRouteTable(table, QStringLiteral("eth0")), Ip(192, 168, 1, 1));
    EXPECT_EQ(DefaultGatewayFromRouteTable(table, QStringLiteral("eth1")), Ip(0, 0, 0, 0));
    EXPECT_EQ(DefaultGatewayFromRouteTable(table, QStringLiteral("eth2")), Ip(0, 0, 0, 0));
    // An unknown interface and unparsable text both give 0.0.0.0.
    EXPECT_EQ(DefaultGatewayFromRouteTable(table, QStringLiteral("eth9")), Ip(0, 0, 0, 0));
    EXPECT_EQ(DefaultGatewayFromRouteTable("garbage\nno numbers here at all\n", QStringLiteral("no")), Ip(0, 0, 0, 0));
}

TEST(Localaddr, AdapterTypes)
{
    const struct {
        int hardware;
        bool wireless;
        int want;
    } kCases[] = {
        {ARPHRD_ETHER, false, kAdapterEthernet}, {ARPHRD_ETHER, true, kAdapterWireless},
        {ARPHRD_LOOPBACK, false, kAdapterLoopback}, {ARPHRD_PPP, false, kAdapterPpp},
        {ARPHRD_NONE, false, kAdapterOther},       {-1, false, kAdapterOther},
    };
    for (const auto &c : kCases)
        EXPECT_EQ(AdapterTypeFromHardware(c.hardware, c.wireless), c.want) << c.hardware << " " << c.wireless;
}

TEST(Localaddr, DottedTextAndErrorTexts)
{
    EXPECT_EQ(IpToDottedText(quint32(0)), QStringLiteral("0.0.0.0"));
    EXPECT_EQ(IpToDottedText(quint32(0xFFFFFFFF)), QStringLiteral("255.255.255.255"));
    const quint8 bytes[4] = {192, 168, 1, 1};
    quint32 value = 0;
    // The integer holds the octets in memory order, first octet first, whatever the host's byte
    // order.
    std::memcpy(&value, bytes, 4);
    EXPECT_EQ(IpToDottedText(value), QStringLiteral("192.168.1.1"));
    EXPECT_EQ(IpToDottedText(Ip(10, 0, 0, 5)), QStringLiteral("10.0.0.5"));

    const QString refused = WinsockErrorText(ECONNREFUSED);
    EXPECT_FALSE(refused.isEmpty());
    EXPECT_FALSE(refused.endsWith(QLatin1Char('\n')));
    // For a known code the two texts are the same and carry no trailing newline.
    EXPECT_EQ(refused, ErrnoText(ECONNREFUSED));
    errno = ETIMEDOUT;
    // -1 means "take errno", so the text is the one for ETIMEDOUT.
    EXPECT_EQ(WinsockErrorText(-1), ErrnoText(ETIMEDOUT)) << "-1: the thread's last error";
    EXPECT_TRUE(WinsockErrorText(50000).isEmpty()) << "no text for it";
}

// What a socket or a host-name look-up meets reads in Russian whatever the
// locale, as the messages and logs around it do.
TEST(Localaddr, SocketReasonsAreToldInRussian)
{
    const struct
    {
        int code;
        const char *text;
    } cases[] = {
        {ECONNREFUSED, "соединение отвергнуто"},
        {EADDRINUSE, "адрес уже используется"},
        {EADDRNOTAVAIL, "адрес недоступен на этом компьютере"},
        {EHOSTUNREACH, "нет пути к узлу"},
        {ETIMEDOUT, "время ожидания истекло"},
        {EAI_NONAME, "имя узла не найдено"},
        {EAI_AGAIN, "имя узла сейчас не удаётся найти, попробуйте позже"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ErrnoText(c.code), QString::fromUtf8(c.text)) << c.code;
    TIpAddress ip;
    int code = 0;
    QString why;
    // A blank address fails before any look-up, with its own reason text.
    EXPECT_FALSE(ResolveIpv4(QStringLiteral("  "), ip, code, why));
    EXPECT_EQ(why, QStringLiteral("адрес не задан"));
    // A look-up code without its own text falls back to a generic text that carries the code.
    EXPECT_TRUE(ErrnoText(EAI_SERVICE).startsWith(QStringLiteral("ошибка поиска имени узла %1 (").arg(EAI_SERVICE)))
        << ErrnoText(EAI_SERVICE).toStdString();
}

TEST(Localaddr, SystemListHasLoopback)
{
    SetAdapterProvider({});
    const std::vector<TNetAdapter> adapters = LocalAdapters();
    const TNetAdapter *lo = nullptr;
    for (const TNetAdapter &a : adapters)
        if (a.Type == kAdapterLoopback)
            lo = &a;
    ASSERT_NE(lo, nullptr);
    EXPECT_EQ(lo->HardwareType, ARPHRD_LOOPBACK);
    ASSERT_FALSE(lo->Addresses.empty());
    EXPECT_EQ(lo->Addresses.front().Address, Ip(127, 0, 0, 1));
    EXPECT_EQ(lo->Addresses.front().Mask, Ip(255, 0, 0, 0));
    EXPECT_FALSE(ListLocalEthernetAddresses().contains(QStringLiteral("127.0.0.1")));

    TSnmpLocalAddresses snmp;
    snmp.Init();
    std::vector<TIpAddress> addresses;
    snmp.GetAddresses(addresses);
    // The SNMP list keeps the loopback that the Ethernet list leaves out.
    EXPECT_NE(std::find(addresses.begin(), addresses.end(), Ip(127, 0, 0, 1)), addresses.end());
}

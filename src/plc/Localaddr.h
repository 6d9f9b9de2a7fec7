#pragma once

#include "shell/Funcval.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <vector>

// The PC's own network adapters and IPv4 addresses, and the small address and
// error-text routines shared by the settings dialog, the device search, the
// map threads and the network-variable exchange.
//
// Every list of adapters comes from one replaceable provider: the system's
// (getifaddrs(), /sys/class/net, /proc/net/route) unless a test has put its
// own in place, so that no test ever sees or uses a real interface.

// Adapter types as the adapter report shows them.
enum : int {
    kAdapterOther = 1,
    kAdapterEthernet = 6,
    kAdapterTokenRing = 9,
    kAdapterFddi = 15,
    kAdapterPpp = 23,
    kAdapterLoopback = 24,
    kAdapterSlip = 28,
    kAdapterWireless = 71,
};

struct TIfAddress
{
    TIpAddress Address;
    TIpAddress Mask;
    friend bool operator==(const TIfAddress &, const TIfAddress &) = default;
};

struct TNetAdapter
{
    QString Name;                     // interface name: "eth0"
    QString Description;              // the interface name here; the report shows it
    QByteArray HardwareAddress;       // MAC bytes in wire order; empty when none
    int HardwareType = 0;             // ARPHRD_* of /sys/class/net/<name>/type
    int Type = kAdapterOther;         // kAdapter...
    std::vector<TIfAddress> Addresses; // IPv4, in the system's order; the first is the main one
    TIpAddress Gateway;               // default gateway through this adapter; 0.0.0.0 none
    // The main address was leased: the system keeps it for a lifetime only
    // (an address set by hand is permanent).
    bool DhcpEnabled = false;
    TIpAddress DhcpServer;            // 0.0.0.0: not known
    bool HaveWins = false;            // never on this system
    TIpAddress PrimaryWins;
    TIpAddress SecondaryWins;
};

using TAdapterProvider = std::function<std::vector<TNetAdapter>()>;

// Puts provider in place of the system's list; an empty one restores it.
void SetAdapterProvider(TAdapterProvider provider);
// The adapters, from the provider in place. Any thread.
std::vector<TNetAdapter> LocalAdapters();
// The system's adapters in interface order, those without IPv4 included.
std::vector<TNetAdapter> ReadSystemAdapters();

// The kAdapter... type of an interface from its ARPHRD_* type.
int AdapterTypeFromHardware(int hardwareType, bool wireless);
// The IPv4 addresses that the system keeps for a lifetime only (leased, as
// by DHCP), from a dump of a netlink RTM_GETADDR request: the interface index
// and the address of each address message without IFA_F_PERMANENT. Messages
// that do not fit the bytes are passed over.
struct TLeasedAddress
{
    int InterfaceIndex = 0;
    TIpAddress Address;
};
std::vector<TLeasedAddress> LeasedAddressesFromNetlink(QByteArrayView dump);

// The default gateway of interface name in the text of /proc/net/route;
// 0.0.0.0 when it has none.
TIpAddress DefaultGatewayFromRouteTable(QByteArrayView routeTable, const QString &name);

// The PC's own IPv4 addresses and their masks, loopback included, ordered by
// address (as the IP address table of an SNMP agent lists them), each address
// once. Make one on the stack, Init, read addresses and masks: the two lists
// come from the same snapshot, so entry i of the masks belongs to entry i of
// the addresses.
class TSnmpLocalAddresses
{
public:
    static constexpr int kMaxAddresses = 20;

    // Takes the snapshot. Returns 0; callers may ignore it.
    int Init();
    // At most maxCount (at least 1) values; always true, values empty when
    // there is no address at all.
    bool GetAddresses(std::vector<TIpAddress> &values, int maxCount = kMaxAddresses);
    bool GetMasks(std::vector<TIpAddress> &values, int maxCount = kMaxAddresses);

private:
    std::vector<TIfAddress> m_table;
    bool m_loaded = false;
};

// The main IPv4 address of every real Ethernet adapter, in adapter order:
// type Ethernet, an address other than 0.0.0.0, and not a VirtualBox
// host-only adapter. Further addresses of an adapter are not considered.
QStringList ListLocalEthernetAddresses();

// The text of an error code of our sockets in the user's language, without a
// line end: an errno value, a negative host-name look-up code, or -1 for the
// calling thread's errno. Empty for a code the system has no text for
// (our own 50000..50002 included).
QString WinsockErrorText(int code);

// Dotted text of a 32-bit address whose lowest byte is the first octet: the
// value whose bytes in memory are 192, 168, 1, 1 (in_addr::s_addr on this
// little-endian machine) gives "192.168.1.1".
QString IpToDottedText(quint32 value);
QString IpToDottedText(const TIpAddress &ip);

// The local IPv4 address (dotted text) from which controllers are reached;
// "0.0.0.0" = any interface. Read from the settings at start. UI thread only:
// map threads get their own copy (ApplyLocalInterfaceAddress in
// maps/Mapshost.h hands it to them).
extern QString LocalInterfaceAddress;

/*
 * Builds the list of the PC's network adapters and their IPv4 addresses, and offers helpers that
 * turn addresses and error codes into text. The system list merges getifaddrs() entries by
 * interface name, then adds hardware type, MAC address, wireless state and default gateway from
 * /sys/class/net and /proc/net/route. A netlink address dump marks an adapter as DHCP-leased when
 * its first address has no permanent flag. LocalAdapters() returns this list unless
 * SetAdapterProvider has installed a provider, and TSnmpLocalAddresses turns whatever list it gets
 * into one table sorted by address.
 */
#include "plc/Localaddr.h"

#include "plc/Socket.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <net/route.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

QString LocalInterfaceAddress = QStringLiteral("0.0.0.0");

namespace {

// Guards gProvider. An empty std::function in gProvider means the system list is used.
std::mutex gProviderMutex;
TAdapterProvider gProvider;

// A file that cannot be opened gives the same empty result as an empty file, and callers handle
// both as "no value".
QByteArray ReadSmallFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The four bytes of sin_addr are copied as they are, in network order, so b[0] is the first octet.
// A null or non-IPv4 sockaddr gives a default-constructed TIpAddress.
TIpAddress FromInAddr(const sockaddr *sa)
{
    TIpAddress ip;
    if (sa && sa->sa_family == AF_INET)
        std::memcpy(ip.b.data(), &reinterpret_cast<const sockaddr_in *>(sa)->sin_addr.s_addr, 4);
    return ip;
}

// "aa:bb:cc:dd:ee:ff" -> 6 bytes; empty for anything else or all zeros
// (the loopback interface has no hardware address worth showing).
QByteArray ParseMac(QByteArrayView text)
{
    // Each part must be exactly two hex digits, so "0:1a:..." is refused. "00:00:00:00:00:00"
    // parses but then returns empty, because no byte is nonzero.
    const QList<QByteArray> parts = text.trimmed().toByteArray().split(':');
    QByteArray out;
    bool any = false;
    for (const QByteArray &part : parts) {
        bool ok = false;
        const uint value = part.toUInt(&ok, 16);
        if (!ok || part.size() != 2)
            return {};
        out.append(char(value));
        any = any || value != 0;
    }
    return any ? out : QByteArray();
}

// One column of the address table (addresses or masks), in its order, at
// most maxCount of them.
void CopyColumn(const std::vector<TIfAddress> &table, TIpAddress TIfAddress::*column, int maxCount,
                std::vector<TIpAddress> &values)
{
    values.clear();
    for (const TIfAddress &a : table) {
        // A maxCount of zero or less leaves values empty.
        if (int(values.size()) >= maxCount)
            break;
        values.push_back(a.*column);
    }
}

// Asks the kernel for all IPv4 addresses (RTM_GETADDR dump) and returns the
// answer's bytes; empty when the socket cannot be had or the kernel is slow.
// Every wait is bounded.
QByteArray ReadAddressDump()
{
    // SOCK_CLOEXEC keeps the descriptor out of any child process started later.
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return {};
    struct
    {
        nlmsghdr header;
        ifaddrmsg message;
    } request{};
    // The message length covers the header plus one ifaddrmsg. NLM_F_DUMP asks for every address,
    // and ifa_family limits the dump to IPv4.
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ifaddrmsg));
    request.header.nlmsg_type = RTM_GETADDR;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.message.ifa_family = AF_INET;
    // A zeroed sockaddr_nl has nl_pid 0, which addresses the kernel.
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    QByteArray dump;
    // A short send counts as failure and leaves the dump empty.
    if (::sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel)
        == ssize_t(request.header.nlmsg_len)) {
        std::vector<char> buffer(32768);
        // Each round receives one datagram of up to 32768 bytes and waits at most 500 ms for it.
        // There are at most 256 rounds, so the total wait is also bounded.
        for (int round = 0; round < 256; ++round) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 500) <= 0)
                break;
            const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (got <= 0)
                break;
            dump.append(buffer.data(), got);
            // The dump ends with NLMSG_DONE (or an error) in the last part.
            bool done = false;
            // Only the datagram just received is scanned, because earlier ones were already
            // checked for the end marker.
            const auto *h = reinterpret_cast<const nlmsghdr *>(buffer.data());
            int left = int(got);
            for (; NLMSG_OK(h, left); h = NLMSG_NEXT(h, left))
                if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR)
                    done = true;
            if (done)
                break;
        }
    }
    ::close(fd);
    return dump;
}

} // namespace

std::vector<TLeasedAddress> LeasedAddressesFromNetlink(QByteArrayView dump)
{
    std::vector<TLeasedAddress> leased;
    // An aligned copy: the headers are read in place.
    std::vector<quint64> storage((size_t(dump.size()) + 7) / 8 + 1);
    if (!dump.isEmpty())
        std::memcpy(storage.data(), dump.data(), size_t(dump.size()));
    const auto *h = reinterpret_cast<const nlmsghdr *>(storage.data());
    // The cap keeps the conversion to int from overflowing on a huge view.
    int left = int(std::min<qsizetype>(dump.size(), 1 << 30));
    for (; NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
        if (h->nlmsg_type == NLMSG_DONE)
            break;
        // Messages too short to hold an ifaddrmsg are skipped, so reading *message stays inside
        // the message.
        if (h->nlmsg_type != RTM_NEWADDR || h->nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg)))
            continue;
        const auto *message = static_cast<const ifaddrmsg *>(NLMSG_DATA(h));
        if (message->ifa_family != AF_INET)
            continue;
        // ifa_flags holds only 8 bits. An IFA_FLAGS attribute, when present, carries the full
        // 32-bit flags and replaces it.
        quint32 flags = message->ifa_flags;
        TIpAddress local, address;
        bool haveLocal = false, haveAddress = false;
        // The attributes take up the rest of the message after the ifaddrmsg.
        int attributesLeft = int(h->nlmsg_len - NLMSG_LENGTH(sizeof(ifaddrmsg)));
        for (const rtattr *a = IFA_RTA(message); RTA_OK(a, attributesLeft); a = RTA_NEXT(a, attributesLeft)) {
            const int payload = int(RTA_PAYLOAD(a));
            if (a->rta_type == IFA_FLAGS && payload >= 4)
                std::memcpy(&flags, RTA_DATA(a), 4);
            else if (a->rta_type == IFA_LOCAL && payload >= 4) {
                std::memcpy(local.b.data(), RTA_DATA(a), 4);
                haveLocal = true;
            } else if (a->rta_type == IFA_ADDRESS && payload >= 4) {
                std::memcpy(address.b.data(), RTA_DATA(a), 4);
                haveAddress = true;
            }
        }
        // IFA_LOCAL is preferred because on point-to-point links IFA_ADDRESS holds the peer's
        // address. Entries with neither attribute, or with IFA_F_PERMANENT set, are not leased.
        if ((!haveLocal && !haveAddress) || (flags & IFA_F_PERMANENT))
            continue;
        leased.push_back({int(message->ifa_index), haveLocal ? local : address});
    }
    return leased;
}

// Wired and wireless Ethernet share ARPHRD_ETHER, so the wireless flag decides between them. A
// type of -1 (unreadable) falls to kAdapterOther.
int AdapterTypeFromHardware(int hardwareType, bool wireless)
{
    switch (hardwareType) {
    case ARPHRD_ETHER:
        return wireless ? kAdapterWireless : kAdapterEthernet;
    case ARPHRD_LOOPBACK:
        return kAdapterLoopback;
    case ARPHRD_PPP:
        return kAdapterPpp;
    case ARPHRD_SLIP:
        return kAdapterSlip;
    case ARPHRD_IEEE802_TR:
        return kAdapterTokenRing;
    case ARPHRD_FDDI:
        return kAdapterFddi;
    case ARPHRD_IEEE80211:
        return kAdapterWireless;
    default:
        return kAdapterOther;
    }
}

TIpAddress DefaultGatewayFromRouteTable(QByteArrayView routeTable, const QString &name)
{
    // Iface Destination Gateway Flags RefCnt Use Metric Mask MTU Window IRTT
    // Addresses are the kernel's 32-bit words in hexadecimal, in the
    // machine's byte order: their bytes in memory are the address's bytes.
    const QList<QByteArray> lines = routeTable.toByteArray().split('\n');
    // Starts at 1 to skip the column header line.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // simplified() collapses the tabs and runs of spaces, so splitting on one space yields the
        // columns.
        const QList<QByteArray> f = lines[i].simplified().split(' ');
        if (f.size() < 4 || QString::fromLocal8Bit(f[0]) != name)
            continue;
        bool okDest = false, okGw = false, okFlags = false;
        const quint32 dest = f[1].toUInt(&okDest, 16);
        const quint32 gateway = f[2].toUInt(&okGw, 16);
        const uint flags = f[3].toUInt(&okFlags, 16);
        // Only a default route (destination 0) with RTF_UP and RTF_GATEWAY counts, and the first
        // such line wins. For example, "eth0 00000000 0101A8C0 0003" on a little-endian machine
        // stores bytes C0 A8 01 01, which is 192.168.1.1.
        if (!okDest || !okGw || !okFlags || dest != 0 || !(flags & RTF_GATEWAY) || !(flags & RTF_UP))
            continue;
        TIpAddress ip;
        std::memcpy(ip.b.data(), &gateway, 4);
        return ip;
    }
    return {};
}

std::vector<TNetAdapter> ReadSystemAdapters()
{
    std::vector<TNetAdapter> adapters;
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0)
        return adapters;

    // Adapters keep the order in which names first appear. The returned reference is used only
    // before the next call, because push_back may reallocate the vector.
    const auto find = [&adapters](const QString &name) -> TNetAdapter & {
        for (auto &a : adapters)
            if (a.Name == name)
                return a;
        TNetAdapter a;
        a.Name = name;
        a.Description = name;
        adapters.push_back(std::move(a));
        return adapters.back();
    };
    // getifaddrs lists one entry per address and family, so names without IPv4 still create an
    // adapter. Several IPv4 entries of one name are appended in the system's order.
    for (const ifaddrs *it = list; it; it = it->ifa_next) {
        if (!it->ifa_name)
            continue;
        TNetAdapter &adapter = find(QString::fromLocal8Bit(it->ifa_name));
        if (it->ifa_addr && it->ifa_addr->sa_family == AF_INET)
            adapter.Addresses.push_back({FromInAddr(it->ifa_addr), FromInAddr(it->ifa_netmask)});
    }
    ::freeifaddrs(list);

    // The route table and the netlink dump are read once and shared by all adapters.
    const QByteArray routes = ReadSmallFile(QStringLiteral("/proc/net/route"));
    const std::vector<TLeasedAddress> leased = LeasedAddressesFromNetlink(ReadAddressDump());
    for (auto &adapter : adapters) {
        // Only the first address is compared against the leased list. An index of 0 means
        // if_nametoindex failed, and then nothing matches.
        if (!adapter.Addresses.empty()) {
            const int index = int(::if_nametoindex(adapter.Name.toLocal8Bit().constData()));
            for (const TLeasedAddress &l : leased)
                if (index != 0 && l.InterfaceIndex == index && l.Address == adapter.Addresses.front().Address)
                    adapter.DhcpEnabled = true;
        }
        const QString dir = QStringLiteral("/sys/class/net/") + adapter.Name + QLatin1Char('/');
        bool ok = false;
        // A missing or unreadable type file fails toInt, and -1 is stored in its place.
        adapter.HardwareType = ReadSmallFile(dir + QStringLiteral("type")).trimmed().toInt(&ok);
        if (!ok)
            adapter.HardwareType = -1;
        adapter.HardwareAddress = ParseMac(ReadSmallFile(dir + QStringLiteral("address")));
        // Either sysfs entry marks the interface as wireless.
        const bool wireless = QFileInfo::exists(dir + QStringLiteral("wireless"))
            || QFileInfo::exists(dir + QStringLiteral("phy80211"));
        adapter.Type = AdapterTypeFromHardware(adapter.HardwareType, wireless);
        adapter.Gateway = DefaultGatewayFromRouteTable(routes, adapter.Name);
    }
    return adapters;
}

void SetAdapterProvider(TAdapterProvider provider)
{
    std::lock_guard lock(gProviderMutex);
    gProvider = std::move(provider);
}

// The provider is copied under the lock and called outside it. A slow provider therefore never
// holds the mutex, and a provider may itself call SetAdapterProvider.
std::vector<TNetAdapter> LocalAdapters()
{
    TAdapterProvider provider;
    {
        std::lock_guard lock(gProviderMutex);
        provider = gProvider;
    }
    return provider ? provider() : ReadSystemAdapters();
}

// ---------------------------------------------------------------------------

int TSnmpLocalAddresses::Init()
{
    // Clearing first lets a second Init replace the snapshot instead of adding to it.
    m_table.clear();
    for (const TNetAdapter &adapter : LocalAdapters())
        for (const TIfAddress &a : adapter.Addresses)
            m_table.push_back(a);
    // The agent's table is indexed by address: ascending, each address once.
    std::stable_sort(m_table.begin(), m_table.end(), [](const TIfAddress &x, const TIfAddress &y) {
        return x.Address.ToHostOrder() < y.Address.ToHostOrder();
    });
    m_table.erase(std::unique(m_table.begin(), m_table.end(),
                              [](const TIfAddress &x, const TIfAddress &y) { return x.Address == y.Address; }),
                  m_table.end());
    m_loaded = true;
    return 0;
}

// The table is loaded on first use when Init was not called.
bool TSnmpLocalAddresses::GetAddresses(std::vector<TIpAddress> &values, int maxCount)
{
    if (!m_loaded)
        Init();
    // Addresses and masks are copied from the same m_table, so their entries line up.
    CopyColumn(m_table, &TIfAddress::Address, maxCount, values);
    return true;
}

bool TSnmpLocalAddresses::GetMasks(std::vector<TIpAddress> &values, int maxCount)
{
    if (!m_loaded)
        Init();
    CopyColumn(m_table, &TIfAddress::Mask, maxCount, values);
    return true;
}

// ---------------------------------------------------------------------------

QStringList ListLocalEthernetAddresses()
{
    QStringList list;
    for (const TNetAdapter &adapter : LocalAdapters()) {
        // Only each adapter's first address is considered.
        if (adapter.Type != kAdapterEthernet || adapter.Addresses.empty())
            continue;
        const TIpAddress &ip = adapter.Addresses.front().Address;
        if (ip.IsZero())
            continue;
        // VirtualBox host-only adapters: by description, as that system names
        // them, and by the interface name they get here.
        if (adapter.Description.contains(QLatin1String("VirtualBox"))
            || adapter.Name.startsWith(QLatin1String("vboxnet")))
            continue;
        list.append(IpToDottedText(ip));
    }
    return list;
}

QString WinsockErrorText(int code)
{
    // errno is read here, so the caller must pass -1 before any other call can change it.
    if (code == -1)
        code = errno;
    // strerrorname_np returns null for a code the C library has no name for. Negative codes skip
    // this test and go straight to ErrnoText.
    if (code >= 0 && !::strerrorname_np(code))
        return {}; // no text for it: the system would say "Unknown error"
    return ErrnoText(code);
}

QString IpToDottedText(quint32 value)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(value & 0xFF)
        .arg((value >> 8) & 0xFF)
        .arg((value >> 16) & 0xFF)
        .arg(value >> 24);
}

QString IpToDottedText(const TIpAddress &ip)
{
    // The int casts make each byte print as a decimal number.
    return QStringLiteral("%1.%2.%3.%4").arg(int(ip.b[0])).arg(int(ip.b[1])).arg(int(ip.b[2])).arg(int(ip.b[3]));
}

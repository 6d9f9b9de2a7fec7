/*
 * Implements the network-variable peer and its packets. Packets are written little-endian and
 * signed with an MD5 over the packet, with the key placed in its last 16 bytes; parsing repeats
 * that signing step. TSimNetVarPeer opens its UDP sockets in Start or StartInNamespace and hands
 * them to StartSockets, which stores them under m_mutex and then starts Run. Run sends on the
 * period and polls the wake eventfd and the receiving socket; Receive queues arrivals and signals
 * WaitArrivals. Stop joins the thread before closing the sockets, because Run uses them without
 * m_mutex.
 */
#include "sim/SimNetVar.h"

// The key both sides must hold; nothing else of the program is used here.
#include "../../src/params/Netvarkey.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kMinPacket = 32;

// Writes little-endian into bytes that already exist: b must be at least at + 2 long (at + 4 for
// Put32), since nothing is appended.
void Put16(QByteArray &b, int at, uint16_t v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
}

void Put32(QByteArray &b, int at, uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        b[at + k] = char((v >> (8 * k)) & 0xFF);
}

uint16_t Get16(const uchar *p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

uint32_t Get32(const uchar *p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

QByteArray Key()
{
    return QByteArray(reinterpret_cast<const char *>(kNetVarPacketKey.data()), int(kNetVarPacketKey.size()));
}

// The packet is taken by value: its 16 signature bytes are swapped for the key before hashing.
// Build and parse therefore hash the same input, and the caller's copy keeps its bytes.
QByteArray Signature(QByteArray packet)
{
    packet.replace(packet.size() - 16, 16, Key());
    return QCryptographicHash::hash(packet, QCryptographicHash::Md5);
}

QString Errno(const char *what, int error)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(error)));
}

TSimFd UdpSocket(uint32_t ip, uint16_t port, bool broadcast, QString &why)
{
    // The error text names whichever step failed, and the empty TSimFd that is returned closes the
    // socket.
    TSimFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.Valid()) {
        why = Errno("socket", errno);
        return {};
    }
    const int on = 1;
    // SO_BROADCAST is set only when asked for; Start asks for it on the sending socket, not on the
    // listener.
    if (broadcast && ::setsockopt(fd.Get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        why = Errno("SO_BROADCAST", errno);
        return {};
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = ip;
    sa.sin_port = htons(port);
    if (::bind(fd.Get(), reinterpret_cast<const sockaddr *>(&sa), sizeof sa) != 0) {
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &sa.sin_addr, text, sizeof text);
        why = QStringLiteral("bind %1:%2: %3").arg(QLatin1String(text)).arg(port).arg(QString::fromLocal8Bit(std::strerror(errno)));
        return {};
    }
    return fd;
}

} // namespace

QByteArray SimBuildNetVarPacket(uint16_t group, uint32_t serial, uint32_t tick,
                                const std::vector<TSimNetVarEntry> &entries)
{
    // 32 bytes of header and signature plus 8 per entry: 4 entries give 64 bytes, with the
    // signature at bytes 48..63.
    const int length = kMinPacket + 8 * int(entries.size());
    QByteArray p(length, '\0');
    p.replace(0, 4, QByteArrayView("NETV"));
    Put16(p, 4, uint16_t(length));
    Put16(p, 6, group);
    // The serial is split in three: 1000001 stores 1 in bytes 8-9, 0 in byte 10 and 10 in byte 11.
    // Byte 11 holds at most 255, so serials up to 25599999 survive the round trip.
    Put16(p, 8, uint16_t(serial % 1000));
    p[10] = char((serial / 1000) % 100);
    p[11] = char((serial / 100000) & 0xFF);
    Put32(p, 12, tick);
    int at = 16;
    for (const TSimNetVarEntry &e : entries) {
        Put32(p, at, uint32_t(e.index));
        Put32(p, at + 4, uint32_t(e.value));
        at += 8;
    }
    p.replace(length - 16, 16, Signature(p));
    return p;
}

bool SimParseNetVarDatagram(QByteArrayView datagram, std::vector<TSimNetVarPacket> &packets, QString &why)
{
    // The vector is cleared first; on false, packets still holds the ones read before the bad
    // packet.
    packets.clear();
    if (datagram.isEmpty()) {
        why = QStringLiteral("empty datagram");
        return false;
    }
    const auto *d = reinterpret_cast<const uchar *>(datagram.data());
    qsizetype pos = 0;
    while (pos < datagram.size()) {
        const qsizetype remain = datagram.size() - pos;
        // Fewer than 32 bytes left also catches trailing bytes: a packet followed by 5 stray bytes
        // fails here at the 5-byte remainder.
        if (remain < kMinPacket || std::memcmp(d + pos, "NETV", 4) != 0) {
            why = QStringLiteral("no packet at byte %1").arg(pos);
            return false;
        }
        const int length = Get16(d + pos + 4);
        // The length must be at least 32, fit in what is left and equal 32 + 8 n; e.g. a length of
        // 16, or one 8 beyond the datagram, fails.
        if (length < kMinPacket || length > remain || (length - kMinPacket) % 8 != 0) {
            why = QStringLiteral("length %1 at byte %2 of %3").arg(length).arg(pos).arg(datagram.size());
            return false;
        }
        const QByteArray packet(reinterpret_cast<const char *>(d + pos), length);
        // The hash covers exactly this packet's length, so packets back to back are checked one by
        // one.
        if (Signature(packet) != packet.right(16)) {
            why = QStringLiteral("bad signature at byte %1").arg(pos);
            return false;
        }
        TSimNetVarPacket p;
        p.group = Get16(d + pos + 6);
        // Inverse of the split in SimBuildNetVarPacket: 10 * 100000 + 0 * 1000 + 1 = 1000001.
        p.serial = uint32_t(d[pos + 11]) * 100000u + uint32_t(d[pos + 10]) * 1000u + Get16(d + pos + 8);
        p.tick = Get32(d + pos + 12);
        // Entries run from byte 16 up to the signature: a length of 64 reads entries at 16, 24, 32
        // and 40.
        for (int at = 16; at + 8 <= length - 16; at += 8)
            p.entries.push_back({int32_t(Get32(d + pos + at)), int32_t(Get32(d + pos + at + 4))});
        packets.push_back(std::move(p));
        pos += length;
    }
    return true;
}

namespace {

// One table serves both directions, so a fault missing here has no name and cannot be chosen by
// name.
const struct {
    TSimNetVarFault fault;
    const char *name;
} kFaultNames[] = {
    {TSimNetVarFault::None, "none"},
    {TSimNetVarFault::WrongGroup, "group"},
    {TSimNetVarFault::BadSignature, "signature"},
    {TSimNetVarFault::OverrunLength, "overrun"},
    {TSimNetVarFault::ShortLength, "short"},
    {TSimNetVarFault::Empty, "empty"},
    {TSimNetVarFault::TrailingGarbage, "garbage"},
    {TSimNetVarFault::TwoPackets, "two"},
};

} // namespace

bool SimParseNetVarFault(const QString &name, TSimNetVarFault &out)
{
    for (const auto &f : kFaultNames) {
        if (name == QLatin1String(f.name)) {
            out = f.fault;
            return true;
        }
    }
    return false;
}

QString SimNetVarFaultName(TSimNetVarFault fault)
{
    for (const auto &f : kFaultNames) {
        if (f.fault == fault)
            return QLatin1String(f.name);
    }
    return {};
}

bool SimInTestNetworkNamespace()
{
    struct stat self{};
    // Two paths name the same namespace when their device and inode match; each file in /run/netns
    // with the test prefix is compared with this process's /proc/self/ns/net.
    if (::stat("/proc/self/ns/net", &self) != 0)
        return false;
    const QDir named(QStringLiteral("/run/netns"));
    const QStringList names =
        named.entryList({QLatin1String(kSimTestNamespacePrefix) + u'*'}, QDir::Files | QDir::System);
    for (const QString &name : names) {
        struct stat ns{};
        if (::stat(QFile::encodeName(named.filePath(name)).constData(), &ns) == 0 && ns.st_ino == self.st_ino
            && ns.st_dev == self.st_dev)
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------

TSimNetVarPeer::TSimNetVarPeer() = default;

TSimNetVarPeer::~TSimNetVarPeer()
{
    Stop();
}

bool TSimNetVarPeer::Start(const QString &host, uint16_t targetPort, uint16_t listenPort)
{
    QString why;
    in_addr ip{};
    // Each failure is stored under m_mutex, because LastError may be read from another thread.
    if (Running()) {
        std::lock_guard lock(m_mutex);
        m_lastError = QStringLiteral("already running");
        return false;
    }
    if (!SimParseLoopback(host, ip, why)) {
        std::lock_guard lock(m_mutex);
        m_lastError = why;
        return false;
    }
    // The send socket is bound to host at a kernel-picked port. The listener is tried only once
    // that worked, so why names the first failure.
    TSimFd send = UdpSocket(ip.s_addr, 0, true, why);
    TSimFd listen;
    if (send.Valid() && listenPort != 0)
        listen = UdpSocket(htonl(0x7FFFFFFFu), listenPort, false, why);
    if (!send.Valid() || (listenPort != 0 && !listen.Valid())) {
        std::lock_guard lock(m_mutex);
        m_lastError = why;
        return false;
    }
    return StartSockets(std::move(send), std::move(listen), host, htonl(0x7FFFFFFFu), targetPort);
}

bool TSimNetVarPeer::StartInNamespace(uint16_t port)
{
    QString why;
    if (Running())
        why = QStringLiteral("already running");
    else if (!SimInTestNetworkNamespace())
        why = QStringLiteral("not inside a network namespace of a test: loopback only");
    TSimFd fd;
    if (why.isEmpty())
        fd = UdpSocket(htonl(INADDR_ANY), port, true, why);
    if (!fd.Valid()) {
        std::lock_guard lock(m_mutex);
        m_lastError = why;
        return false;
    }
    return StartSockets(std::move(fd), TSimFd(), QStringLiteral("0.0.0.0"), htonl(INADDR_BROADCAST), port);
}

bool TSimNetVarPeer::StartSockets(TSimFd send, TSimFd listen, const QString &host, uint32_t target,
                                  uint16_t targetPort)
{
    QString why;
    // The eventfd is made before the lock, and nothing is stored unless it succeeds, so a failed
    // start leaves the peer stopped.
    TSimFd wake = SimMakeWake(why);
    std::lock_guard lock(m_mutex);
    if (!wake.Valid()) {
        m_lastError = why;
        return false;
    }
    m_send = std::move(send);
    m_listen = std::move(listen);
    m_wake = std::move(wake);
    m_host = host;
    m_target = target;
    m_targetPort = targetPort;
    // With a listener, this is its bound port. In a namespace it is the target port, which Run
    // reads as the sign that m_send also receives. Otherwise it is 0, meaning send only.
    m_listenPort.store(m_listen.Valid() ? SimLocalPort(m_listen.Get()) : (target == htonl(INADDR_BROADCAST) ? targetPort : 0));
    m_start = TSimClock::now();
    m_stop.store(false);
    m_lastError.clear();
    // The thread starts last, after all the state Run reads is in place.
    m_thread = std::thread([this] { Run(); });
    return true;
}

void TSimNetVarPeer::Stop()
{
    if (!m_thread.joinable())
        return;
    // The flag is set first, then the wake, so poll returns at once instead of after up to 200 ms.
    m_stop.store(true);
    Wake();
    m_thread.join();
    std::lock_guard lock(m_mutex);
    // The sockets are closed under the lock, so a later SendBytes sees an invalid m_send and
    // reports "not running".
    m_send.Reset();
    m_listen.Reset();
    m_wake.Reset();
}

QString TSimNetVarPeer::LastError() const
{
    std::lock_guard lock(m_mutex);
    return m_lastError;
}

void TSimNetVarPeer::Wake()
{
    SimWake(m_wake);
}

void TSimNetVarPeer::SetGroup(uint16_t group)
{
    std::lock_guard lock(m_mutex);
    m_group = group;
}

void TSimNetVarPeer::SetSerial(uint32_t serial)
{
    std::lock_guard lock(m_mutex);
    m_serial = serial;
}

void TSimNetVarPeer::SetEntries(const std::vector<TSimNetVarEntry> &entries)
{
    std::lock_guard lock(m_mutex);
    m_entries = entries;
}

void TSimNetVarPeer::SetPeriodMs(int periodMs)
{
    {
        std::lock_guard lock(m_mutex);
        // Negative periods become 0; the wake makes Run read the new period now, not after its
        // current poll.
        m_periodMs = std::max(periodMs, 0);
    }
    Wake();
}

void TSimNetVarPeer::SetMoving(bool on)
{
    std::lock_guard lock(m_mutex);
    m_moving = on;
}

void TSimNetVarPeer::SetFault(TSimNetVarFault fault)
{
    std::lock_guard lock(m_mutex);
    m_fault = fault;
}

std::vector<TSimNetVarEntry> TSimNetVarPeer::CurrentEntries() const
{
    std::vector<TSimNetVarEntry> entries = m_entries;
    // Whole seconds since start are added with unsigned wrap: a value of 10 after 3.7 s sends 13.
    if (m_moving) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(TSimClock::now() - m_start).count();
        for (TSimNetVarEntry &e : entries)
            e.value = int32_t(uint32_t(e.value) + uint32_t(seconds));
    }
    return entries;
}

QByteArray TSimNetVarPeer::Datagram() const
{
    std::lock_guard lock(m_mutex);
    const std::vector<TSimNetVarEntry> entries = CurrentEntries();
    const auto tick = uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(TSimClock::now() - m_start).count());
    QByteArray d;
    switch (m_fault) {
    case TSimNetVarFault::Empty:
        return d;
    case TSimNetVarFault::WrongGroup:
        return SimBuildNetVarPacket(uint16_t(m_group + 1), m_serial, tick, entries);
    case TSimNetVarFault::TwoPackets: {
        // The first packet takes the larger half: 5 entries split 3 + 2, and 0 entries give two
        // empty 32-byte packets.
        const auto half = entries.begin() + std::ptrdiff_t((entries.size() + 1) / 2);
        return SimBuildNetVarPacket(m_group, m_serial, tick, {entries.begin(), half})
            + SimBuildNetVarPacket(m_group, m_serial, tick, {half, entries.end()});
    }
    default:
        break;
    }
    d = SimBuildNetVarPacket(m_group, m_serial, tick, entries);
    switch (m_fault) {
    case TSimNetVarFault::BadSignature:
        d[d.size() - 1] = char(d[d.size() - 1] ^ 0x5A);
        break;
    case TSimNetVarFault::OverrunLength:
        // The length field now says 8 more than the datagram holds, so the parser's length check
        // fails.
        Put16(d, 4, uint16_t(d.size() + 8));
        break;
    case TSimNetVarFault::ShortLength:
        Put16(d, 4, 16);
        break;
    case TSimNetVarFault::TrailingGarbage:
        d += "JUNK!";
        break;
    default:
        break;
    }
    return d;
}

bool TSimNetVarPeer::SendNow()
{
    // Datagram and SendBytes each lock m_mutex, which is not recursive, so SendNow holds no lock
    // itself.
    return SendBytes(Datagram());
}

bool TSimNetVarPeer::SendRaw(QByteArrayView bytes)
{
    return SendBytes(bytes);
}

bool TSimNetVarPeer::SendBytes(QByteArrayView bytes)
{
    std::lock_guard lock(m_mutex);
    if (!m_send.Valid()) {
        m_lastError = QStringLiteral("not running");
        return false;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = m_target;
    to.sin_port = htons(m_targetPort);
    const ssize_t rc = ::sendto(m_send.Get(), bytes.data(), size_t(bytes.size()), MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr *>(&to), sizeof to);
    // A short send is reported as EMSGSIZE; m_sent counts only datagrams sent whole.
    if (rc != ssize_t(bytes.size())) {
        m_lastError = Errno("sendto", rc < 0 ? errno : EMSGSIZE);
        return false;
    }
    m_sent.fetch_add(1);
    return true;
}

void TSimNetVarPeer::Receive(int fd)
{
    // Bounded: a flood cannot hold the thread.
    for (int round = 0; round < 256; ++round) {
        QByteArray buffer(65536, Qt::Uninitialized);
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        const ssize_t rc = ::recvfrom(fd, buffer.data(), size_t(buffer.size()), MSG_DONTWAIT,
                                      reinterpret_cast<sockaddr *>(&from), &fromLen);
        // The loop ends when the socket is empty (the non-blocking read fails) or after 256
        // datagrams.
        if (rc < 0)
            return;
        buffer.truncate(qsizetype(rc));
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
        std::lock_guard lock(m_mutex);
        m_arrivals.push_back({buffer, QString::fromLatin1(text), ntohs(from.sin_port)});
        // At most kMaxArrivals are kept, oldest dropped first, while m_arrivalCount keeps counting
        // every arrival.
        if (m_arrivals.size() > kMaxArrivals)
            m_arrivals.pop_front();
        ++m_arrivalCount;
        m_arrived.notify_all();
    }
}

std::vector<TSimNetVarArrival> TSimNetVarPeer::Arrivals() const
{
    std::lock_guard lock(m_mutex);
    return {m_arrivals.begin(), m_arrivals.end()};
}

bool TSimNetVarPeer::WaitArrivals(size_t count, int timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    // count is compared with arrivals since the last ClearArrivals, not with what the capped deque
    // holds; a negative timeout only checks once.
    return m_arrived.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                              [&] { return m_arrivalCount >= count; });
}

void TSimNetVarPeer::ClearArrivals()
{
    std::lock_guard lock(m_mutex);
    m_arrivals.clear();
    // Resets the count that WaitArrivals compares with; TakeArrivals does not reset it.
    m_arrivalCount = 0;
}

std::vector<TSimNetVarArrival> TSimNetVarPeer::TakeArrivals()
{
    std::lock_guard lock(m_mutex);
    std::vector<TSimNetVarArrival> taken(m_arrivals.begin(), m_arrivals.end());
    m_arrivals.clear();
    return taken;
}

void TSimNetVarPeer::Run()
{
    // nextSend starts at now, so with a period set the first datagram goes out at once.
    auto nextSend = TSimClock::now();
    while (!m_stop.load()) {
        int periodMs = 0;
        {
            std::lock_guard lock(m_mutex);
            periodMs = m_periodMs;
        }
        const auto now = TSimClock::now();
        if (periodMs > 0 && now >= nextSend) {
            SendNow();
            nextSend = now + std::chrono::milliseconds(periodMs);
        }
        int timeoutMs = 200;
        if (periodMs > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(nextSend - TSimClock::now()).count();
            // Poll waits until the next send, but at most 200 ms, so m_stop is seen even without a
            // wake. With a 1000 ms period it waits 200 ms at a time, then the remainder.
            timeoutMs = int(std::clamp<long long>(left, 0, 200));
        }
        // The receiving socket: the listener on loopback, the one socket in a
        // namespace; none when the peer only sends.
        const int receiving = m_listen.Valid() ? m_listen.Get() : (m_listenPort.load() != 0 ? m_send.Get() : -1);
        pollfd fds[2] = {{m_wake.Get(), POLLIN, 0}, {receiving, POLLIN, 0}};
        const int ready = ::poll(fds, receiving >= 0 ? 2 : 1, timeoutMs);
        // On a timeout or a signal, the loop runs again and rechecks m_stop and the period.
        if (ready <= 0)
            continue;
        // The drain stops the eventfd being readable, so the next poll waits again.
        if (fds[0].revents & POLLIN)
            SimDrainWake(m_wake);
        if (receiving >= 0 && (fds[1].revents & POLLIN))
            Receive(receiving);
    }
}

// ---------------------------------------------------------------------------

int SimParseNetVarOption(const QString &option, const QString &value, TSimNetVarOptions &out, QString &why)
{
    // The value is accepted only inside [low, high]; otherwise why names the option and range, and
    // out is left as it was.
    const auto number = [&](long long low, long long high, long long &n) {
        bool ok = false;
        n = value.toLongLong(&ok);
        if (ok && n >= low && n <= high)
            return true;
        why = QStringLiteral("%1 wants a number from %2 to %3").arg(option).arg(low).arg(high);
        return false;
    };
    long long n = 0;
    if (option == QLatin1String("--nv-port")) {
        if (!number(1, 65535, n))
            return -1;
        out.port = uint16_t(n);
    } else if (option == QLatin1String("--nv-group")) {
        if (!number(0, 65535, n))
            return -1;
        out.group = uint16_t(n);
    } else if (option == QLatin1String("--nv-serial")) {
        if (!number(0, 25599999, n))
            return -1;
        out.serial = uint32_t(n);
    } else if (option == QLatin1String("--nv-entries")) {
        if (!number(0, kSimNetVarMaxEntries, n))
            return -1;
        out.entries = int(n);
    } else if (option == QLatin1String("--nv-period")) {
        if (!number(10, 60000, n))
            return -1;
        out.periodMs = int(n);
    } else if (option == QLatin1String("--nv-listen")) {
        if (!number(1, 65535, n))
            return -1;
        out.listenPort = uint16_t(n);
    } else if (option == QLatin1String("--nv-fault")) {
        if (!SimParseNetVarFault(value, out.fault)) {
            why = QStringLiteral("--nv-fault wants group, signature, overrun, short, empty, garbage or two");
            return -1;
        }
    } else {
        // Not an option of the peers: out and why are left untouched.
        return 0;
    }
    return 1;
}

QString SimNetVarArrivalText(const TSimNetVarArrival &arrival)
{
    QString text = QStringLiteral("%1:%2  %3 bytes").arg(arrival.from).arg(arrival.fromPort).arg(arrival.bytes.size());
    std::vector<TSimNetVarPacket> packets;
    QString why;
    // A datagram that does not parse is described by its first error only, with no partial packet
    // list.
    if (!SimParseNetVarDatagram(arrival.bytes, packets, why))
        return text + QStringLiteral(", not a clean datagram (") + why + u')';
    for (const TSimNetVarPacket &p : packets) {
        text += QStringLiteral(", group %1 serial %2:").arg(p.group).arg(p.serial);
        for (const TSimNetVarEntry &e : p.entries)
            text += QStringLiteral(" %1=%2").arg(e.index).arg(e.value);
    }
    return text;
}

/*
 * Wraps one non-blocking IPv4 datagram socket: OpenSocket resolves the addresses, creates the
 * socket, binds it and optionally connects it; SendTo and ReceiveOne go through sendmsg and
 * recvmsg, with IP_PKTINFO ancillary data to choose the source address and interface of sends and
 * to learn the arrival interface of receives. BytesAvailable, Flush and WaitDatagram look at and
 * empty the receive queue. Each public operation except SetSendSource and Flush begins with
 * ClearError, and each failure goes through Fail, so the error kind, code and text describe only
 * the latest call. WaitDatagram relies on BytesAvailable setting the error kind to tell an empty
 * queue from a failed one.
 */
#include "plc/Udp.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using TClock = std::chrono::steady_clock;

// Bounds on loops over queued datagrams: a flood cannot hold a thread.
constexpr int kMaxFlushed = 4096;
// After this many empty datagrams are dropped in one call, BytesAvailable returns 0 even if more
// datagrams are queued.
constexpr int kMaxEmptyDropped = 64;

// Compares the whole address as one 32-bit number in host order.
bool IsLimitedBroadcast(const TIpAddress &ip)
{
    return ip.ToHostOrder() == 0xFFFFFFFFu;
}

} // namespace

void TUDP::ClearError()
{
    m_errorKind = 0;
    m_errorCode = 0;
}

// Three private codes get fixed texts, any other non-zero code is an errno rendered by ErrnoText,
// and 0 leaves the message as what alone; it always returns false so that callers can write return
// Fail(...).
bool TUDP::Fail(int kind, int code, const QString &what)
{
    m_errorKind = kind;
    m_errorCode = code;
    if (code == kNoSocketCode)
        m_lastError = what + QStringLiteral(": сокет не открыт или аргументы неверны");
    else if (code == kEmptyDatagramCode)
        m_lastError = what + QStringLiteral(": пустой пакет");
    else if (code == kIncompleteCode)
        m_lastError = what + QStringLiteral(": пакет короче запрошенного");
    else if (code != 0)
        m_lastError = what + QStringLiteral(": ") + ErrnoText(code);
    else
        m_lastError = what;
    return false;
}

bool TUDP::Open(const QString &localHost, quint16 localPort, const QString &remoteHost, quint16 remotePort)
{
    return OpenSocket(localHost, localPort, remoteHost, remotePort, false);
}

bool TUDP::OpenConnected(const QString &localHost, quint16 localPort, const QString &remoteHost,
                         quint16 remotePort)
{
    return OpenSocket(localHost, localPort, remoteHost, remotePort, true);
}

// The kind numbers the step that failed: 1 bad arguments or a socket already open, 2 local
// address, 3 remote address, 4 socket creation, 6 bind, 7 connect, 8 getsockname.
bool TUDP::OpenSocket(const QString &localHost, quint16 localPort, const QString &remoteHost, quint16 remotePort,
                      bool connected)
{
    ClearError();
    if (remoteHost.isEmpty() || m_fd.Valid())
        return Fail(1, kNoSocketCode, QStringLiteral("UDP: открытие сокета"));

    TSocketAddress local;
    TSocketAddress remote;
    int code = 0;
    QString why;
    if (!ResolveIpv4(localHost.isEmpty() ? QStringLiteral("0.0.0.0") : localHost, local.Ip, code, why))
        return Fail(2, code, QStringLiteral("UDP: локальный адрес ") + localHost);
    if (!ResolveIpv4(remoteHost, remote.Ip, code, why))
        return Fail(3, code, QStringLiteral("UDP: адрес получателя ") + remoteHost);
    local.Port = localPort;
    remote.Port = remotePort;

    // m_fd is assigned only once every step has succeeded, so after a failure no socket is open
    // and the object can be opened again.
    TFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.Valid())
        return Fail(4, errno, QStringLiteral("UDP: создание сокета"));
    // These are set before bind and connect, so after a failed bind or connect they already hold
    // the new addresses.
    m_local = local;
    m_remote = remote;

    // 255.255.255.255 as the local address: leave the socket unbound; the
    // system binds it on its first send. A connected socket is always bound.
    if (connected || !IsLimitedBroadcast(local.Ip)) {
        const sockaddr_in sa = ToSockaddr(local);
        if (::bind(fd.Get(), reinterpret_cast<const sockaddr *>(&sa), sizeof sa) != 0)
            return Fail(6, errno, QStringLiteral("UDP: привязка к адресу ") + local.ToText());
    }
    if (connected) {
        // A remote port of 0 skips connect: the socket is only bound.
        if (remote.Port != 0) {
            const sockaddr_in sa = ToSockaddr(remote);
            if (::connect(fd.Get(), reinterpret_cast<const sockaddr *>(&sa), sizeof sa) != 0)
                return Fail(7, errno, QStringLiteral("UDP: соединение с ") + remote.ToText());
        }
        // Reads the address the system actually bound: with local port 0, m_local gets the port
        // the system chose instead of 0.
        sockaddr_in bound{};
        socklen_t len = sizeof bound;
        if (::getsockname(fd.Get(), reinterpret_cast<sockaddr *>(&bound), &len) != 0)
            return Fail(8, errno, QStringLiteral("UDP: чтение своего адреса"));
        m_local = FromSockaddr(bound);
    }
    m_fd = std::move(fd);
    return true;
}

// Closing a socket that is not open succeeds; Reset returns a non-zero error code when closing
// fails.
bool TUDP::Close()
{
    ClearError();
    if (!m_fd.Valid())
        return true;
    if (const int error = m_fd.Reset())
        return Fail(1, error, QStringLiteral("UDP: закрытие сокета"));
    return true;
}

bool TUDP::SetBroadcast(bool on)
{
    ClearError();
    if (!m_fd.Valid())
        return Fail(1, kNoSocketCode, QStringLiteral("UDP: разрешение широковещания"));
    const int value = on ? 1 : 0;
    if (::setsockopt(m_fd.Get(), SOL_SOCKET, SO_BROADCAST, &value, sizeof value) != 0)
        return Fail(2, errno, QStringLiteral("UDP: разрешение широковещания"));
    return true;
}

bool TUDP::SetPacketInfo(bool on)
{
    ClearError();
    if (!m_fd.Valid())
        return Fail(1, kNoSocketCode, QStringLiteral("UDP: приём адреса получателя"));
    const int value = on ? 1 : 0;
    if (::setsockopt(m_fd.Get(), IPPROTO_IP, IP_PKTINFO, &value, sizeof value) != 0)
        return Fail(2, errno, QStringLiteral("UDP: приём адреса получателя"));
    m_packetInfo = on;
    return true;
}

void TUDP::SetSendSource(const TIpAddress &source, int interfaceIndex)
{
    m_sendSource = source;
    // Zero or a negative index both mean that no interface is named.
    m_sendInterface = interfaceIndex > 0 ? interfaceIndex : 0;
}

bool TUDP::SendTo(const void *data, int length, const TSocketAddress &to)
{
    ClearError();
    const QString what = QStringLiteral("UDP: передача на ") + to.ToText();
    // A length of 0 with null data is allowed and sends an empty datagram.
    if (!m_fd.Valid() || length < 0 || (length > 0 && !data))
        return Fail(1, kNoSocketCode, what);
    // A destination refused by SendAllowed fails with EPERM as its code, and nothing is sent.
    if (!SendAllowed(to))
        return Fail(2, EPERM, what);
    sockaddr_in sa = ToSockaddr(to);
    iovec iov{const_cast<void *>(data), size_t(length)};
    msghdr msg{};
    msg.msg_name = &sa;
    msg.msg_namelen = sizeof sa;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    // The source address and interface travel with each datagram.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    // The ancillary block is attached only when a source address or an interface is set; otherwise
    // the system picks both from its routes.
    if (!m_sendSource.IsZero() || m_sendInterface != 0) {
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr *c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = IPPROTO_IP;
        c->cmsg_type = IP_PKTINFO;
        c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info{};
        info.ipi_ifindex = m_sendInterface;
        // s_addr is in network order, so the 4 bytes in b are copied unchanged in the order they
        // are stored.
        std::memcpy(&info.ipi_spec_dst.s_addr, m_sendSource.b.data(), 4);
        std::memcpy(CMSG_DATA(c), &info, sizeof info);
    }
    ssize_t rc;
    do {
        rc = ::sendmsg(m_fd.Get(), &msg, MSG_NOSIGNAL);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0)
        return Fail(2, errno, what);
    // A partial send fails with kind 3 and code 0, and its text gives both counts.
    if (rc < length)
        return Fail(3, 0, QStringLiteral("%1: передано %2 байт из %3").arg(what).arg(rc).arg(length));
    // Only whole sends are counted; the counter wraps at 2^32.
    m_bytesSent += quint32(length);
    return true;
}

bool TUDP::Receive(void *buffer, int size, bool peek)
{
    return ReceiveOne(buffer, size, nullptr, peek, 0);
}

bool TUDP::ReceiveFrom(void *buffer, int size, TSocketAddress &sender, bool peek)
{
    // A datagram shorter than the buffer is reported here as kIncompleteCode, while Receive
    // reports it with code 0 and the bare text.
    return ReceiveOne(buffer, size, &sender, peek, kIncompleteCode);
}

// Reading one byte with MSG_TRUNC discards the entire head datagram, whatever its length; errors
// are ignored.
void TUDP::DropHead()
{
    char scratch;
    ::recv(m_fd.Get(), &scratch, 1, MSG_DONTWAIT | MSG_TRUNC);
}

bool TUDP::ReceiveOne(void *buffer, int size, TSocketAddress *sender, bool peek, int incompleteCode)
{
    ClearError();
    m_lastReceived = 0;
    const QString what = QStringLiteral("UDP: приём");
    if (size < 1 || !buffer || !m_fd.Valid())
        return Fail(1, kNoSocketCode, what);
    // On Linux, FIONREAD on a UDP socket gives the size of the next datagram. For example, with
    // size 12 and an 8-byte datagram at the head, the call fails with kind 3 and leaves the
    // datagram queued; an empty queue fails the same way.
    if (m_waitWholeDatagram) {
        int queued = 0;
        if (::ioctl(m_fd.Get(), FIONREAD, &queued) != 0)
            return Fail(2, errno, what);
        if (queued < size)
            return Fail(3, incompleteCode, what);
    }

    // MSG_TRUNC makes recvfrom return the datagram's real length even when
    // the buffer is smaller: a cut datagram is never taken for a whole one.
    sockaddr_in from{};
    iovec iov{buffer, size_t(size)};
    msghdr msg{};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
    ssize_t rc;
    do {
        // The header is rebuilt on each retry because recvmsg overwrites msg_namelen and
        // msg_controllen.
        msg = msghdr{};
        msg.msg_name = &from;
        msg.msg_namelen = sizeof from;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        if (m_packetInfo) {
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
        }
        rc = ::recvmsg(m_fd.Get(), &msg, MSG_TRUNC | (peek ? MSG_PEEK : 0));
    } while (rc < 0 && errno == EINTR);
    if (rc < 0)
        return Fail(4, errno, what);
    // Stays 0 unless packet info is on and a matching block arrived; if several blocks match, the
    // last one wins.
    m_lastArrivalInterface = 0;
    for (cmsghdr *c = m_packetInfo ? CMSG_FIRSTHDR(&msg) : nullptr; c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO && c->cmsg_len >= CMSG_LEN(sizeof(in_pktinfo))) {
            in_pktinfo info;
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            m_lastArrivalInterface = info.ipi_ifindex;
        }
    }
    m_lastDatagramLength = int(rc);
    // An empty datagram fails with kind 5. After a peek it would stay at the head of the queue, so
    // it is dropped; a plain receive has already consumed it.
    if (rc == 0) {
        if (peek)
            DropHead();
        return Fail(5, kEmptyDatagramCode, what);
    }
    // For example, a 300-byte datagram read into 256 bytes fails with EMSGSIZE while
    // m_lastDatagramLength keeps 300; a peek also drops it so that the queue moves on.
    if (rc > size) {
        if (peek)
            DropHead();
        return Fail(4, EMSGSIZE, QStringLiteral("UDP: приём: пакет %1 байт, места %2 байт").arg(rc).arg(size));
    }
    m_lastReceived = int(rc);
    m_bytesReceived += quint32(rc);
    if (sender)
        *sender = FromSockaddr(from);
    return true;
}

// Returns the size of the head datagram, or 0 either when the queue is empty or on an error, which
// is recorded.
int TUDP::BytesAvailable()
{
    ClearError();
    if (!m_fd.Valid()) {
        Fail(1, kNoSocketCode, QStringLiteral("UDP: размер принятого"));
        return 0;
    }
    for (int dropped = 0;; ++dropped) {
        int queued = 0;
        if (::ioctl(m_fd.Get(), FIONREAD, &queued) != 0) {
            Fail(1, errno, QStringLiteral("UDP: размер принятого"));
            return 0;
        }
        if (queued > 0 || dropped >= kMaxEmptyDropped)
            return queued;
        // 0 is also what an empty datagram at the head reports: drop it, or
        // the datagrams behind it would never be seen.
        char scratch;
        // A 1-byte peek with MSG_TRUNC returns the full length of the head datagram: 0 means an
        // empty datagram, and -1 means an empty queue or an error, for which 0 is returned.
        const ssize_t rc = ::recv(m_fd.Get(), &scratch, 1, MSG_PEEK | MSG_DONTWAIT | MSG_TRUNC);
        if (rc != 0)
            return 0;
        DropHead();
    }
}

// Discards at most kMaxFlushed datagrams and returns how many it discarded, with their total
// length in m_flushedBytes; it never records an error.
int TUDP::Flush()
{
    m_flushedBytes = 0;
    int count = 0;
    if (!m_fd.Valid())
        return 0;
    for (int round = 0; round < kMaxFlushed; ++round) {
        char scratch;
        const ssize_t rc = ::recv(m_fd.Get(), &scratch, 1, MSG_DONTWAIT | MSG_TRUNC);
        if (rc >= 0) {
            ++count;
            m_flushedBytes += quint32(rc);
            continue;
        }
        if (errno == EINTR || errno == ECONNREFUSED)
            continue; // a signal, or an ICMP error reported once: look again
        break;        // EAGAIN: nothing left
    }
    return count;
}

TWaitResult TUDP::WaitDatagram(int timeoutMs, const TStopFlag &stop)
{
    if (!m_fd.Valid()) {
        Fail(1, kNoSocketCode, QStringLiteral("UDP: ожидание пакета"));
        return TWaitResult::Error;
    }
    // A negative time-out counts as 0, so there is one check with no waiting.
    const auto deadline = TClock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        // The stop flag is checked before the queue, so a raised stop wins over a datagram that is
        // already waiting.
        if (stop.Raised())
            return TWaitResult::Stopped;
        if (BytesAvailable() > 0)
            return TWaitResult::Ready;
        if (m_errorKind != 0)
            return TWaitResult::Error;
        // The deadline is checked only after the queue, so a datagram that is present at the
        // deadline still returns Ready.
        if (TClock::now() >= deadline)
            return TWaitResult::Timeout;
        pollfd p{m_fd.Get(), POLLIN, 0};
        // The poll result is not used beyond its errors: each slice loops back to BytesAvailable,
        // so an interrupted poll or an empty datagram at the head is handled there. The stop flag
        // is seen at most kWaitSliceMs late.
        if (::poll(&p, 1, kWaitSliceMs) < 0 && errno != EINTR) {
            Fail(1, errno, QStringLiteral("UDP: ожидание пакета"));
            return TWaitResult::Error;
        }
    }
}

#include "sim/SimNet.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

// Closes what this held and takes other's descriptor, leaving other at -1 so its destructor closes
// nothing.
TSimFd &TSimFd::operator=(TSimFd &&other) noexcept
{
    if (this != &other)
        Reset(other.Release());
    return *this;
}

int TSimFd::Release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

// Reset() with no argument only closes the descriptor; the destructor relies on that.
void TSimFd::Reset(int fd)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

namespace {

QString ErrnoText(const char *what, const QString &host, uint16_t port, int error)
{
    return QStringLiteral("%1 %2:%3: %4")
        .arg(QLatin1String(what), host)
        .arg(port)
        .arg(QString::fromLocal8Bit(std::strerror(error)));
}

sockaddr_in MakeAddress(const in_addr &ip, uint16_t port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr = ip;
    sa.sin_port = htons(port);
    return sa;
}

// A bound (not listening) TCP socket on ip:port, or an invalid one.
TSimFd BindTcp(const in_addr &ip, uint16_t port, int &error)
{
    // On a failure below, returning an empty TSimFd lets fd close the socket as it goes out of
    // scope.
    TSimFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.Valid()) {
        error = errno;
        return {};
    }
    const int one = 1;
    ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const sockaddr_in sa = MakeAddress(ip, port);
    if (::bind(fd.Get(), reinterpret_cast<const sockaddr *>(&sa), sizeof sa) != 0) {
        error = errno;
        return {};
    }
    return fd;
}

} // namespace

bool SimParseLoopback(const QString &host, in_addr &out, QString &why)
{
    const QByteArray text = host.toLatin1();
    in_addr ip{};
    if (::inet_pton(AF_INET, text.constData(), &ip) != 1) {
        why = QStringLiteral("%1: not an IPv4 address").arg(host);
        return false;
    }
    if ((ntohl(ip.s_addr) >> 24) != 127) {
        why = QStringLiteral("%1: not a loopback address (127.0.0.0/8)").arg(host);
        return false;
    }
    out = ip;
    return true;
}

QString SimLoopbackPlus(const QString &host, uint32_t n)
{
    in_addr ip{};
    QString why;
    if (!SimParseLoopback(host, ip, why))
        return {};
    const uint64_t value = uint64_t(ntohl(ip.s_addr)) + n;
    // Stay strictly inside 127/8 and off its network and broadcast addresses.
    if (value <= 0x7F000000u || value >= 0x7FFFFFFFu)
        return {};
    in_addr next{};
    next.s_addr = htonl(uint32_t(value));
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &next, text, sizeof text);
    return QString::fromLatin1(text);
}

bool SimLoopbackUsable(const QString &host)
{
    in_addr ip{};
    QString why;
    if (!SimParseLoopback(host, ip, why))
        return false;
    int error = 0;
    // The probe binds port 0 and closes when the temporary is destroyed, so nothing stays held.
    return BindTcp(ip, 0, error).Valid();
}

uint16_t SimFreePort(const QStringList &hosts)
{
    return SimFreePortFor(hosts, BindTcp);
}

uint16_t SimFreePortFor(const QStringList &hosts, TSimBind bind)
{
    if (hosts.isEmpty())
        return 0;
    std::vector<in_addr> ips;
    for (const QString &host : hosts) {
        in_addr ip{};
        QString why;
        if (!SimParseLoopback(host, ip, why))
            return 0;
        ips.push_back(ip);
    }
    // The kernel picks a free port on the first host; the others are tried on
    // that port while the first socket still holds it. Bounded attempts.
    for (int attempt = 0; attempt < 50; ++attempt) {
        int error = 0;
        TSimFd first = bind(ips[0], 0, error);
        if (!first.Valid())
            return 0;
        const uint16_t port = SimLocalPort(first.Get());
        bool all = port != 0;
        // Each socket is held to the end of the attempt, so every later host binds while the
        // earlier ones still own the port. One failure closes them all, and the next attempt gets
        // a new port.
        std::vector<TSimFd> others;
        for (size_t i = 1; all && i < ips.size(); ++i) {
            TSimFd other = bind(ips[i], port, error);
            all = other.Valid();
            others.push_back(std::move(other));
        }
        // All sockets close when the attempt ends, so the returned port is free but not reserved.
        if (all)
            return port;
    }
    return 0;
}

TSimFd SimMakeWake(QString &why)
{
    TSimFd wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!wake.Valid())
        why = QStringLiteral("eventfd: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    return wake;
}

void SimWake(const TSimFd &wake)
{
    if (wake.Valid()) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake.Get(), &one, sizeof one);
    }
}

void SimDrainWake(const TSimFd &wake)
{
    uint64_t count = 0;
    // One 8-byte read returns and resets the whole counter, however many wakes came; a failed read
    // here is ignored.
    [[maybe_unused]] const ssize_t n = ::read(wake.Get(), &count, sizeof count);
}

QString SimBindFailureText(const QString &why, uint16_t port)
{
    // Every bind failure text ends with strerror() of its errno.
    const bool refused = why.endsWith(QString::fromLocal8Bit(std::strerror(EACCES)))
                         || why.endsWith(QString::fromLocal8Bit(std::strerror(EPERM)));
    // EACCES on port 80 gets the hint; EADDRINUSE on port 80, or EACCES on port 8080, is returned
    // unchanged.
    if (port >= 1024 || !refused)
        return why;
    return why + QStringLiteral(" (ports below 1024 need root: run korsim as root, or with sudo)");
}

TSimFd SimListenTcp(const QString &host, uint16_t port, QString &why)
{
    in_addr ip{};
    if (!SimParseLoopback(host, ip, why))
        return {};
    int error = 0;
    TSimFd fd = BindTcp(ip, port, error);
    if (!fd.Valid()) {
        why = ErrnoText("bind", host, port, error);
        return {};
    }
    if (::listen(fd.Get(), 16) != 0) {
        why = ErrnoText("listen", host, port, errno);
        return {};
    }
    return fd;
}

uint16_t SimLocalPort(int fd)
{
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len) != 0)
        return 0;
    return ntohs(sa.sin_port);
}

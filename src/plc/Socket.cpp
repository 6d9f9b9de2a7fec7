/*
 * Implements the helpers that both socket kinds share: an eventfd that wakes a polling worker,
 * conversions between TSocketAddress and sockaddr_in, IPv4 resolution, the process-wide send guard
 * and Russian error texts. The guard is one global function object behind a mutex. SendAllowed
 * copies it out under the lock and calls the copy outside it, so a slow guard does not block
 * SetSendGuard on another thread.
 */
#include "plc/Socket.h"

#include "shell/Syserror.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

TWakeEvent::TWakeEvent() : m_fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

void TWakeEvent::Wake()
{
    if (!m_fd.Valid())
        return;
    const quint64 one = 1;
    // The eventfd counter is only raised; a failed write is ignored, since any nonzero count
    // already keeps the descriptor readable.
    [[maybe_unused]] const ssize_t rc = ::write(m_fd.Get(), &one, sizeof one);
}

int TWakeEvent::WaitReadable(int socket, int timeoutMs)
{
    pollfd fds[2] = {{socket, POLLIN, 0}, {m_fd.Get(), POLLIN, 0}};
    // Without an eventfd only the socket is polled, so a Wake cannot cut this wait short.
    const nfds_t count = m_fd.Valid() ? 2 : 1;
    const int rc = ::poll(fds, count, timeoutMs);
    // One read resets the eventfd counter to zero, so it takes every Wake made so far and the next
    // wait blocks again.
    if (rc > 0 && count > 1 && (fds[1].revents & POLLIN)) {
        quint64 value = 0;
        [[maybe_unused]] const ssize_t n = ::read(m_fd.Get(), &value, sizeof value);
    }
    return rc;
}

QString TSocketAddress::ToText() const
{
    return IpToStr(Ip) + QLatin1Char(':') + QString::number(Port);
}

sockaddr_in ToSockaddr(const TSocketAddress &address)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(address.Port);
    std::memcpy(&sa.sin_addr.s_addr, address.Ip.b.data(), 4); // network order = dotted order
    return sa;
}

TSocketAddress FromSockaddr(const sockaddr_in &address)
{
    TSocketAddress out;
    std::memcpy(out.Ip.b.data(), &address.sin_addr.s_addr, 4);
    out.Port = ntohs(address.sin_port);
    return out;
}

bool ResolveIpv4(const QString &host, TIpAddress &out, int &errorCode, QString &why)
{
    errorCode = 0;
    const QByteArray text = host.trimmed().toLatin1();
    if (text.isEmpty()) {
        errorCode = EINVAL;
        why = QStringLiteral("адрес не задан");
        return false;
    }
    in_addr addr{};
    // Dotted text is taken as it stands, with no name look-up.
    if (::inet_pton(AF_INET, text.constData(), &addr) == 1) {
        std::memcpy(out.b.data(), &addr.s_addr, 4);
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo *found = nullptr;
    // A name goes to the look-up in the local 8-bit encoding; the hints ask for IPv4 only, and
    // only the first result is used.
    const int rc = ::getaddrinfo(host.trimmed().toLocal8Bit().constData(), nullptr, &hints, &found);
    if (rc != 0 || !found) {
        // A look-up that returns 0 but no list is still reported as a name not found.
        errorCode = rc != 0 ? rc : EAI_NONAME;
        why = host + QStringLiteral(": ") + ErrnoText(errorCode);
        if (found)
            ::freeaddrinfo(found);
        return false;
    }
    const auto *sa = reinterpret_cast<const sockaddr_in *>(found->ai_addr);
    std::memcpy(out.b.data(), &sa->sin_addr.s_addr, 4);
    ::freeaddrinfo(found);
    return true;
}

namespace {

std::mutex gGuardMutex;
TSendGuard gGuard;

} // namespace

void SetSendGuard(TSendGuard guard)
{
    std::lock_guard lock(gGuardMutex);
    gGuard = std::move(guard);
}

bool SendAllowed(const TSocketAddress &to)
{
    TSendGuard guard;
    {
        std::lock_guard lock(gGuardMutex);
        guard = gGuard;
    }
    return !guard || guard(to);
}

bool LoopbackOnly(const TSocketAddress &to)
{
    // Any 127.x.x.x address passes, whatever the port: only the first dotted byte is tested.
    return to.Ip.b[0] == 127;
}

QString ErrnoText(int code)
{
    // Codes below -1 are read as look-up codes, positive ones as errno values with the program's
    // own texts; 0 and -1 go to the library's text.
    if (code < -1) { // a failed host-name look-up (EAI_...)
        switch (code) {
        case EAI_NONAME: return QStringLiteral("имя узла не найдено");
        case EAI_AGAIN: return QStringLiteral("имя узла сейчас не удаётся найти, попробуйте позже");
        case EAI_FAIL: return QStringLiteral("служба имён не ответила");
        case EAI_NODATA: return QStringLiteral("у имени узла нет адреса");
        case EAI_ADDRFAMILY: return QStringLiteral("у имени узла нет адреса IPv4");
        case EAI_MEMORY: return SystemErrorText(ENOMEM);
        default:
            return QStringLiteral("ошибка поиска имени узла %1 (%2)")
                .arg(code)
                .arg(QString::fromLocal8Bit(::gai_strerror(code)));
        }
    }
    if (code > 0)
        return SystemErrorText(code);
    char buffer[256] = {};
    // GNU strerror_r: returns the text, which need not be in buffer.
    const char *text = ::strerror_r(code, buffer, sizeof buffer);
    QString out = QString::fromLocal8Bit(text ? text : "");
    // Trailing line ends are cut so the text fits on one status line.
    while (out.endsWith(QLatin1Char('\n')) || out.endsWith(QLatin1Char('\r')))
        out.chop(1);
    return out;
}

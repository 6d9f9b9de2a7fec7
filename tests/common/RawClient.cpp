/*
 * A TCP client built on raw sockets. Connect opens a fresh non-blocking socket and waits for the
 * connection with poll, reading the result from SO_ERROR. Receive gathers bytes in short poll
 * slices until it has enough, the time is up, or the peer closes, and records the read count and
 * close state for Reads() and Closed(). Exchange is one Send followed by Receive.
 */
#include "common/RawClient.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>

namespace kortest {

int TRawClient::Connect(const QString &host, uint16_t port, int timeoutMs)
{
    // Each Connect starts on a new socket held in m_fd.
    m_fd.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!m_fd.Valid())
        return errno;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    ::inet_pton(AF_INET, host.toLatin1().constData(), &sa.sin_addr);
    // A connection can finish at once, for example over loopback.
    if (::connect(m_fd.Get(), reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0)
        return 0;
    if (errno != EINPROGRESS)
        return errno;
    pollfd p{m_fd.Get(), POLLOUT, 0};
    // Both a time-out and a poll error are reported as ETIMEDOUT.
    if (::poll(&p, 1, timeoutMs) != 1)
        return ETIMEDOUT;
    int error = 0;
    socklen_t len = sizeof error;
    ::getsockopt(m_fd.Get(), SOL_SOCKET, SO_ERROR, &error, &len);
    return error;
}

bool TRawClient::Send(const QByteArray &bytes)
{
    // This is a single send call, so a partial write counts as failure.
    return ::send(m_fd.Get(), bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
}

QByteArray TRawClient::Receive(int want, int timeoutMs)
{
    using std::chrono::milliseconds;
    QByteArray got;
    // The counters describe only this call.
    m_reads = 0;
    m_closed = false;
    const auto deadline = std::chrono::steady_clock::now() + milliseconds(timeoutMs);
    // The result can hold more than want bytes, because one read takes up to 512.
    while (got.size() < want) {
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{m_fd.Get(), POLLIN, 0};
        // Slices of at most 10 ms keep the deadline checked often; a time-out or an interrupted
        // poll just loops.
        if (::poll(&p, 1, int(std::min<long long>(left.count(), 10))) <= 0)
            continue;
        char buffer[512];
        const ssize_t n = ::recv(m_fd.Get(), buffer, sizeof buffer, 0);
        // Zero means an orderly close; a receive error is recorded as a close too.
        if (n <= 0) {
            m_closed = true;
            break;
        }
        ++m_reads;
        got.append(buffer, n);
    }
    return got;
}

QByteArray TRawClient::Exchange(const QByteArray &request, int want, int timeoutMs)
{
    if (!Send(request))
        return {};
    return Receive(want, timeoutMs);
}

} // namespace kortest

/*
 * Implements the non-blocking TCP client. BeginConnect resolves, binds and starts the connect, and
 * PollConnect completes it. SendAll, WaitAvailable or ReceiveAvailable, ReceiveExactly and
 * DrainInput then carry the exchanges, and Disconnect or CheckAlive close the socket. m_state
 * moves from None to Connecting to Connected, or to Failed with the errno kept in m_connectError,
 * so every later PollConnect repeats that error. Most operations begin with ClearError and report
 * through Fail, which also builds LastError from a context text and ErrnoText. Waits run in short
 * poll() slices against a steady-clock deadline and check the stop flag between slices.
 */
#include "plc/Tcp.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using TClock = std::chrono::steady_clock;

// Milliseconds to deadline, rounded up; 0 once it has passed.
int RemainingMs(TClock::time_point deadline)
{
    // Rounding up keeps a wait with a fraction of a millisecond left from becoming poll(0); for
    // example, 2.1 ms left gives 3.
    const auto left = deadline - TClock::now();
    // Returning exactly 0 once the deadline is past lets ReceiveAvailable treat left == 0 as its
    // last look.
    if (left <= TClock::duration::zero())
        return 0;
    return int(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

} // namespace

// Only the kind and code are reset; LastError keeps the previous text until the next failure
// replaces it.
void TTcpClient::ClearError()
{
    m_errorKind = kNoError;
    m_errorCode = 0;
}

bool TTcpClient::Fail(int kind, int code, const QString &what)
{
    m_errorKind = kind;
    m_errorCode = code;
    // A zero code (a short transfer, for example) gives the context text alone; otherwise the
    // context is followed by ": " and the errno's words.
    m_lastError = code != 0 ? what + QStringLiteral(": ") + ErrnoText(code) : what;
    return false;
}

void TTcpClient::CloseSocket()
{
    // Shutting the write side first sends the peer the end of the stream before the descriptor
    // goes. A nonzero value from Reset is kept as the error code, and the kind is left as it was.
    if (m_fd.Valid()) {
        ::shutdown(m_fd.Get(), SHUT_WR);
        if (const int error = m_fd.Reset())
            m_errorCode = error;
    }
}

bool TTcpClient::Disconnect()
{
    // The code is cleared before the close so that a close error from CloseSocket remains visible.
    // The kind is reset afterwards, so ErrorCode can be nonzero while ErrorKind is 0.
    m_errorCode = 0;
    CloseSocket();
    m_state = TState::None;
    m_errorKind = kNoError;
    return true;
}

bool TTcpClient::BeginConnect(const QString &localHost, quint16 localPort, const QString &remoteHost,
                              quint16 remotePort)
{
    ClearError();
    TSocketAddress local;
    TSocketAddress remote;
    int code = 0;
    QString why;
    // An empty local host binds to any interface. The why text is dropped here; Fail builds its
    // own from the code.
    if (!ResolveIpv4(localHost.isEmpty() ? QStringLiteral("0.0.0.0") : localHost, local.Ip, code, why))
        return Fail(kSystemError, code, QStringLiteral("локальный адрес \"%1\"").arg(localHost));
    if (!ResolveIpv4(remoteHost, remote.Ip, code, why))
        return Fail(kSystemError, code, QStringLiteral("адрес контроллера \"%1\"").arg(remoteHost));
    local.Port = localPort;
    remote.Port = remotePort;
    const QString what = QStringLiteral("соединение с ") + remote.ToText();
    // The guard refuses before any socket exists, and the refusal is reported as EPERM.
    if (!SendAllowed(remote))
        return Fail(kSystemError, EPERM, what);

    // A held socket is closed only after both addresses resolve and the guard allows them, so a
    // failure before this point leaves an existing connection untouched.
    CloseSocket();
    m_state = TState::None;
    m_connectError = 0;
    m_bytesSent = 0;
    m_bytesReceived = 0;

    // The socket is non-blocking from the start, so connect returns at once and every later step
    // polls instead of blocking.
    TFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.Valid())
        return Fail(kSystemError, errno, QStringLiteral("создание сокета"));
    const sockaddr_in localSa = ToSockaddr(local);
    // On a failed bind the new socket stays local to this call: m_fd is left empty and m_state
    // stays None.
    if (::bind(fd.Get(), reinterpret_cast<const sockaddr *>(&localSa), sizeof localSa) != 0)
        return Fail(kSystemError, errno, QStringLiteral("привязка к адресу ") + local.ToText());
    // Modbus exchanges are one small request each: send it at once.
    const int one = 1;
    ::setsockopt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    m_local = local;
    m_remote = remote;
    const sockaddr_in remoteSa = ToSockaddr(remote);
    const int rc = ::connect(fd.Get(), reinterpret_cast<const sockaddr *>(&remoteSa), sizeof remoteSa);
    // 0: completed at once (possible on loopback); PollConnect finds the
    // socket writable and finishes. EINPROGRESS / EINTR: under way.
    if (rc != 0 && errno != EINPROGRESS && errno != EINTR) {
        // m_fd is still empty here. Failed, together with m_connectError, makes the next
        // PollConnect report this same error without waiting.
        const int error = errno;
        m_state = TState::Failed;
        m_connectError = error;
        return Fail(kSystemError, error, what);
    }
    m_fd = std::move(fd);
    m_state = TState::Connecting;
    return true;
}

bool TTcpClient::PollConnect(int ms)
{
    ClearError();
    const QString what = QStringLiteral("соединение с ") + m_remote.ToText();
    switch (m_state) {
    case TState::Connected:
        return true;
    case TState::Failed:
        return Fail(kSystemError, m_connectError, what);
    case TState::None:
        // None means never started, or closed by Disconnect or CheckAlive; ENOTSOCK tells the
        // caller there is nothing to wait for.
        return Fail(kSystemError, ENOTSOCK, what);
    case TState::Connecting:
        break;
    }

    pollfd p{m_fd.Get(), POLLOUT, 0};
    // A negative ms becomes a non-blocking check. When no event comes, the state stays Connecting,
    // so the caller can poll again until its own deadline.
    const int rc = ::poll(&p, 1, ms < 0 ? 0 : ms);
    if (rc <= 0)
        return Fail(kSystemError, ETIMEDOUT, what);

    // Linux reports a refused or unreachable connect as a writable socket:
    // the outcome is in SO_ERROR.
    int error = 0;
    socklen_t len = sizeof error;
    if (::getsockopt(m_fd.Get(), SOL_SOCKET, SO_ERROR, &error, &len) != 0)
        error = errno;
    sockaddr_in peer{};
    socklen_t peerLen = sizeof peer;
    // With no pending error, getpeername confirms that the connection exists. ENOTCONN from it
    // means the connect never completed, and it is reported as ECONNREFUSED.
    if (error == 0 && ::getpeername(m_fd.Get(), reinterpret_cast<sockaddr *>(&peer), &peerLen) != 0)
        error = errno == ENOTCONN ? ECONNREFUSED : errno;
    if (error != 0) {
        CloseSocket();
        m_state = TState::Failed;
        m_connectError = error;
        return Fail(kSystemError, error, what);
    }

    sockaddr_in local{};
    socklen_t localLen = sizeof local;
    if (::getsockname(m_fd.Get(), reinterpret_cast<sockaddr *>(&local), &localLen) != 0)
        return Fail(kSystemError, errno, QStringLiteral("чтение своего адреса"));
    m_local = FromSockaddr(local);
    m_state = TState::Connected;
    return true;
}

bool TTcpClient::CheckAlive()
{
    ClearError();
    if (m_state != TState::Connected)
        return false;
    // POLLRDHUP reports the peer's close even with nothing queued; the zero time-out makes this an
    // instant snapshot.
    pollfd p{m_fd.Get(), POLLIN | POLLRDHUP, 0};
    const int rc = ::poll(&p, 1, 0);
    // A failing poll still counts the connection as alive; only errno is recorded.
    if (rc < 0) {
        m_errorCode = errno;
        return true;
    }
    if (rc == 0)
        return true;
    // Bytes still queued are worth reading even when the peer has closed
    // after sending them; readable with nothing queued, a hang-up or a
    // pending error means the connection is gone.
    if (!(p.revents & (POLLERR | POLLNVAL)) && BytesAvailable() > 0)
        return true;
    // The state becomes None, so IsConnected turns false and later calls fail for want of a
    // socket. The close message goes into LastError with kind 0.
    CloseSocket();
    m_state = TState::None;
    m_errorKind = kNoError;
    m_lastError = QStringLiteral("соединение с %1 закрыто другой стороной").arg(m_remote.ToText());
    return false;
}

bool TTcpClient::SendAll(const void *data, int length, int timeoutMs, const TStopFlag &stop)
{
    ClearError();
    // The texts are made on failure only: a send is made for every exchange.
    const auto what = [this] { return QStringLiteral("передача на ") + m_remote.ToText(); };
    if (!m_fd.Valid()) {
        m_lastCount = -1;
        return Fail(kSystemError, ENOTSOCK, what());
    }
    const auto *bytes = static_cast<const char *>(data);
    // The deadline is fixed once, so every retry after EAGAIN shares the one budget of timeoutMs
    // (1000 ms by default).
    const auto deadline = TClock::now() + std::chrono::milliseconds(timeoutMs);
    int sent = 0;
    while (sent < length) {
        // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE in
        // the process.
        const ssize_t rc = ::send(m_fd.Get(), bytes + sent, size_t(length - sent), MSG_NOSIGNAL);
        if (rc > 0) {
            sent += int(rc);
            continue;
        }
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A time-out or stop leaves the loop with sent < length. That is reported below as a
            // short transfer, with the bytes already sent counted.
            if (TClock::now() >= deadline || stop.Raised())
                break;
            // The poll result is not checked: the next send shows whether room appeared.
            pollfd p{m_fd.Get(), POLLOUT, 0};
            ::poll(&p, 1, kWaitSliceMs);
            continue;
        }
        // A send that returns 0 with bytes still to go is treated as a broken connection (EPIPE).
        const int error = rc < 0 ? errno : EPIPE;
        m_lastCount = -1;
        return Fail(kSocketError, error, what());
    }
    // m_lastCount holds the bytes actually sent, even on a short transfer; it is -1 only when the
    // socket failed.
    m_lastCount = sent;
    m_bytesSent += quint32(sent);
    if (sent < length)
        return Fail(kShortTransfer, 0, QStringLiteral("%1: передано %2 байт из %3").arg(what()).arg(sent).arg(length));
    return true;
}

bool TTcpClient::ReceiveExactly(void *buffer, int n)
{
    ClearError();
    const auto what = [this] { return QStringLiteral("приём от ") + m_remote.ToText(); };
    if (!m_fd.Valid()) {
        m_lastCount = -1;
        return Fail(kSystemError, ENOTSOCK, what());
    }
    if (n <= 0) {
        m_lastCount = -1;
        return Fail(kSystemError, EINVAL, what());
    }
    ssize_t rc;
    do {
        // A single recv on a non-blocking socket takes at most n queued bytes and never waits, so
        // the caller must already have seen them queued, for example through WaitAvailable.
        rc = ::recv(m_fd.Get(), buffer, size_t(n), 0);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        const int error = errno;
        m_lastCount = -1;
        return Fail(kSocketError, error, what());
    }
    // EAGAIN counts as zero bytes, and so does a peer's close (rc 0). Both end as a short transfer
    // of 0 of n, not as a socket error.
    const int got = rc < 0 ? 0 : int(rc);
    m_lastCount = got;
    m_bytesReceived += quint32(got);
    if (got < n)
        return Fail(kShortTransfer, 0, QStringLiteral("%1: принято %2 байт из %3").arg(what()).arg(got).arg(n));
    return true;
}

int TTcpClient::BytesAvailable()
{
    ClearError();
    if (!m_fd.Valid()) {
        Fail(kSystemError, ENOTSOCK, QStringLiteral("размер принятого"));
        return 0;
    }
    int n = 0;
    if (::ioctl(m_fd.Get(), FIONREAD, &n) != 0) {
        Fail(kSystemError, errno, QStringLiteral("размер принятого"));
        return 0;
    }
    return n;
}

void TTcpClient::DrainInput()
{
    if (!m_fd.Valid())
        return;
    // A few rounds at most: a peer that keeps sending cannot hold us here.
    // The socket is non-blocking: an empty queue ends the loop at once. A
    // peer's close is left for the next receive to see.
    std::array<char, 4096> scratch;
    // At most 16 × 4096 = 65536 bytes are thrown away per call.
    for (int round = 0; round < 16; ++round) {
        const ssize_t rc = ::recv(m_fd.Get(), scratch.data(), scratch.size(), 0);
        if (rc < 0 && errno == EINTR)
            continue;
        // A close (0) or an error other than EINTR stops the drain; EAGAIN is the normal end of an
        // empty queue.
        if (rc <= 0)
            return;
        m_bytesReceived += quint32(rc);
        // A read shorter than the buffer means the queue is now empty, which saves one more recv.
        if (size_t(rc) < scratch.size())
            return;
    }
}

TWaitResult TTcpClient::ReceiveAvailable(void *buffer, int capacity, int &got, TClock::time_point deadline,
                                         const TStopFlag &stop)
{
    got = 0;
    ClearError();
    if (!m_fd.Valid() || m_state != TState::Connected) {
        Fail(kSystemError, ENOTCONN, QStringLiteral("приём от %1").arg(m_remote.ToText()));
        return TWaitResult::Error;
    }
    if (capacity <= 0) {
        Fail(kSystemError, EINVAL, QStringLiteral("приём от %1").arg(m_remote.ToText()));
        return TWaitResult::Error;
    }
    for (;;) {
        if (stop.Raised())
            return TWaitResult::Stopped;
        // left is taken before the poll, so a slice made with left == 0 is the last look. With 25
        // ms left, for example, the polls run 10, 10, 5 ms and then one poll(0) before Timeout.
        const int left = RemainingMs(deadline);
        pollfd p{m_fd.Get(), POLLIN, 0};
        const int rc = ::poll(&p, 1, std::min(left, kAnswerSliceMs));
        if (rc < 0) {
            if (errno == EINTR)
                continue;
            Fail(kSystemError, errno, QStringLiteral("ожидание событий сокета"));
            return TWaitResult::Error;
        }
        if (rc == 0) {
            if (left == 0)
                return TWaitResult::Timeout;
            continue;
        }
        // Readable, hung up or failed: the receive tells which. Bytes the
        // peer sent before closing come first; the close is the 0 after them.
        ssize_t n;
        do {
            n = ::recv(m_fd.Get(), buffer, size_t(capacity), 0);
        } while (n < 0 && errno == EINTR);
        if (n > 0) {
            got = int(n);
            m_lastCount = got;
            m_bytesReceived += quint32(n);
            return TWaitResult::Ready;
        }
        // Readable, yet nothing to read, counts as no input; the loop goes on until the deadline.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (left == 0)
                return TWaitResult::Timeout;
            continue;
        }
        // A recv of 0 is an orderly close with code 0; a negative result keeps its errno, such as
        // ECONNRESET.
        const int error = n < 0 ? errno : 0;
        Fail(kSocketError, error, QStringLiteral("соединение с %1 закрыто другой стороной").arg(m_remote.ToText()));
        return TWaitResult::Closed;
    }
}

bool TTcpClient::Wait(bool read, bool write, int ms)
{
    ClearError();
    if (!m_fd.Valid())
        return Fail(kSystemError, ENOTSOCK, QStringLiteral("ожидание"));
    // A negative ms becomes a non-blocking check. A time-out returns false with kind and code
    // still 0; only a poll failure sets the code.
    pollfd p{m_fd.Get(), short((read ? POLLIN : 0) | (write ? POLLOUT : 0)), 0};
    const int rc = ::poll(&p, 1, ms < 0 ? 0 : ms);
    if (rc < 0) {
        m_errorCode = errno;
        return false;
    }
    return rc > 0;
}

TWaitResult TTcpClient::WaitAvailable(int count, int timeoutMs, const TStopFlag &stop)
{
    ClearError();
    if (!m_fd.Valid() || m_state != TState::Connected) {
        Fail(kSystemError, ENOTCONN, QStringLiteral("ожидание ответа %1").arg(m_remote.ToText()));
        return TWaitResult::Error;
    }
    // A negative time-out becomes 0, so the queue is still checked once before Timeout is
    // returned.
    const auto deadline = TClock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    const auto closed = [this](int code) {
        Fail(kSocketError, code, QStringLiteral("соединение с %1 закрыто другой стороной").arg(m_remote.ToText()));
        return TWaitResult::Closed;
    };
    for (;;) {
        if (stop.Raised())
            return TWaitResult::Stopped;
        int n = 0;
        // The queue is measured before each slice, so enough bytes already queued return Ready
        // without any poll.
        if (::ioctl(m_fd.Get(), FIONREAD, &n) != 0) {
            Fail(kSystemError, errno, QStringLiteral("размер принятого"));
            return TWaitResult::Error;
        }
        if (n >= count)
            return TWaitResult::Ready;
        if (TClock::now() >= deadline)
            return TWaitResult::Timeout;

        // With part of the answer queued the socket stays readable: wait for
        // a hang-up only, so that the slice passes without spinning.
        pollfd p{m_fd.Get(), short(n > 0 ? POLLRDHUP : (POLLIN | POLLRDHUP)), 0};
        const int rc = ::poll(&p, 1, kWaitSliceMs);
        if (rc < 0) {
            if (errno == EINTR)
                continue;
            Fail(kSystemError, errno, QStringLiteral("ожидание событий сокета"));
            return TWaitResult::Error;
        }
        if (rc == 0)
            continue;
        // On POLLERR or POLLNVAL the socket's pending error, or ECONNRESET when none is set,
        // becomes the close code.
        if (p.revents & (POLLERR | POLLNVAL)) {
            int error = 0;
            socklen_t len = sizeof error;
            ::getsockopt(m_fd.Get(), SOL_SOCKET, SO_ERROR, &error, &len);
            return closed(error != 0 ? error : ECONNRESET);
        }
        if (p.revents & (POLLIN | POLLHUP | POLLRDHUP)) {
            // Measuring the queue again after the wake catches bytes that came during this slice;
            // a failing query counts as an empty queue.
            if (::ioctl(m_fd.Get(), FIONREAD, &n) != 0)
                n = 0;
            if (n >= count)
                return TWaitResult::Ready;
            // Readable with nothing queued, or the peer's end seen before the
            // whole answer: no more bytes will come.
            if (n == 0 || (p.revents & (POLLHUP | POLLRDHUP)))
                return closed(0);
        }
    }
}

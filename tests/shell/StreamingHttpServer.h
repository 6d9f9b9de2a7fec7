#pragma once

// An HTTP server on a thread of its own that answers one GET on 127.0.0.1
// with a large body, chunked, made as it goes out (TGeneratedBody) and sent
// as fast as the client takes it. THttpTestServer writes only when the
// test's event loop runs, which is also the loop that takes the body in, so
// it can never outrun the client; this one is held back by nothing but the
// connection, as a real server on a fast network. It holds one piece of the
// body at a time, whatever the body's size. Told to, it compresses the body
// with gzip whenever the request accepts that, as web servers do.

#include "shell/GzipWriter.h"
#include "sim/SimNet.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kortest {

// The body the server sends: a block of kPeriod bytes over and over. In
// each 64 bytes one is scrambled and the rest count up modulo 251, so that
// gzip makes it about 19 times smaller: a highly compressible body, yet below
// the 40:1 at which Qt takes a gzip answer for a bomb and gives it up. The
// period is longer than gzip's 32 KiB window, so the compressor never sees
// the block repeat.
class TGeneratedBody
{
public:
    static constexpr qint64 kPeriod = 65521;

    // Any stretch of the body up to longest bytes can be taken.
    explicit TGeneratedBody(qint64 longest) : m_bytes(longest + kPeriod, Qt::Uninitialized)
    {
        for (qint64 i = 0; i < m_bytes.size(); ++i) {
            const quint32 at = quint32(i % kPeriod);
            m_bytes[i] = at % 64 == 0 ? char((at * 2654435761u) >> 13) : char(at % 251);
        }
    }
    // size (at most longest) bytes of the body from offset on.
    QByteArrayView At(qint64 offset, qint64 size) const
    {
        return QByteArrayView(m_bytes).sliced(offset % kPeriod, size);
    }

private:
    QByteArray m_bytes;
};

class TStreamingHttpServer
{
public:
    enum class TEncoding {
        Plain,            // the body as it is, whatever the request accepts
        GzipWhenAccepted  // gzip when the request's Accept-Encoding allows it
    };

    // A body of bodySize bytes in chunks of (before any compression) piece
    // bytes.
    explicit TStreamingHttpServer(qint64 bodySize, TEncoding encoding = TEncoding::Plain,
                                  qint64 piece = 1024 * 1024)
        : m_bodySize(bodySize), m_encoding(encoding), m_piece(piece)
    {
        TSimFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (!fd.Valid() || ::bind(fd.Get(), reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || ::listen(fd.Get(), 1) != 0
            || ::getsockname(fd.Get(), reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_listen = std::move(fd);
        m_thread = std::thread([this] { Run(); });
    }
    ~TStreamingHttpServer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    TStreamingHttpServer(const TStreamingHttpServer &) = delete;
    TStreamingHttpServer &operator=(const TStreamingHttpServer &) = delete;

    bool IsListening() const { return m_listen.Valid(); }
    // "address:port", as the "UpdateHost" setting takes it.
    QString Host() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }

private:
    // Every wait is a poll in short slices that look at the stop flag, and
    // the whole answer has a deadline: a client that neither reads nor
    // closes cannot hold the test's end.
    static constexpr int kSliceMs = 50;
    static constexpr std::chrono::seconds kDeadline{120};

    bool Wait(int fd, short events)
    {
        while (!m_stop && std::chrono::steady_clock::now() < m_end) {
            pollfd p{fd, events, 0};
            const int n = ::poll(&p, 1, kSliceMs);
            if (n > 0)
                return true;
            if (n < 0 && errno != EINTR)
                return false;
        }
        return false;
    }

    bool SendAll(int fd, const char *data, qint64 size)
    {
        while (size > 0) {
            if (!Wait(fd, POLLOUT))
                return false;
            const ssize_t n = ::send(fd, data, std::size_t(size), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                    continue;
                return false;  // the client gave up (closed or reset)
            }
            data += n;
            size -= n;
        }
        return true;
    }

    // Whether the request's Accept-Encoding lets the answer come as gzip: it
    // names gzip (or any coding, "*") with a weight above zero.
    static bool AcceptsGzip(const QByteArray &head)
    {
        for (const QByteArray &line : head.split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon < 0 || line.left(colon).trimmed().toLower() != "accept-encoding")
                continue;
            for (const QByteArray &item : line.mid(colon + 1).split(',')) {
                const QList<QByteArray> parts = item.split(';');
                const QByteArray coding = parts.first().trimmed().toLower();
                if (coding != "gzip" && coding != "x-gzip" && coding != "*")
                    continue;
                const bool refused = std::any_of(parts.begin() + 1, parts.end(), [](const QByteArray &parameter) {
                    const QByteArray p = parameter.trimmed().toLower();
                    return p.startsWith("q=") && p.mid(2).toDouble() == 0;
                });
                if (!refused)
                    return true;
            }
        }
        return false;
    }

    void Run()
    {
        m_end = std::chrono::steady_clock::now() + kDeadline;
        if (!Wait(m_listen.Get(), POLLIN))
            return;
        TSimFd client(::accept4(m_listen.Get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!client.Valid())
            return;
        QByteArray head;
        char buffer[4096];
        while (!head.contains("\r\n\r\n")) {
            if (!Wait(client.Get(), POLLIN))
                return;
            const ssize_t n = ::recv(client.Get(), buffer, sizeof buffer, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                return;
            if (n > 0)
                head.append(buffer, n);
        }
        const bool gzip = m_encoding == TEncoding::GzipWhenAccepted && AcceptsGzip(head);
        const QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                                  + QByteArray(gzip ? "Content-Encoding: gzip\r\n" : "")
                                  + "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
        if (!SendAll(client.Get(), answer.constData(), answer.size()))
            return;
        const TGeneratedBody body(m_piece);
        TGzipWriter writer;
        if (gzip && !writer.IsOk())
            return;
        const auto sendChunk = [&](QByteArrayView data) {
            if (data.isEmpty())
                return true;  // an empty chunk would end the body
            const QByteArray size16 = QByteArray::number(data.size(), 16) + "\r\n";
            return SendAll(client.Get(), size16.constData(), size16.size())
                   && SendAll(client.Get(), data.data(), data.size()) && SendAll(client.Get(), "\r\n", 2);
        };
        for (qint64 sent = 0; sent < m_bodySize;) {
            const qint64 size = std::min(m_piece, m_bodySize - sent);
            const QByteArrayView piece = body.At(sent, size);
            const QByteArray packed = gzip ? writer.Add(piece) : QByteArray();
            if (!sendChunk(gzip ? QByteArrayView(packed) : piece))
                return;
            sent += size;
        }
        if (gzip && !sendChunk(writer.Add({}, true)))
            return;
        SendAll(client.Get(), "0\r\n\r\n", 5);
        ::shutdown(client.Get(), SHUT_WR);
        // The client closes once it has read the end.
        while (Wait(client.Get(), POLLIN) && ::recv(client.Get(), buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
        }
    }

    const qint64 m_bodySize;
    const TEncoding m_encoding;
    const qint64 m_piece;
    TSimFd m_listen;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::chrono::steady_clock::time_point m_end;  // server thread only
    std::thread m_thread;
};

} // namespace kortest

/*
 * Exercises TTcpClient against a loopback server built from raw POSIX sockets. TTestServer binds a
 * port the system picks, and Connect drives BeginConnect followed by PollConnect in 1 ms slices
 * for up to a second. Write and Read move raw bytes on the server side, and TLink pairs a
 * connected client with its accepted peer. The tests cover exchanges and byte counters, short
 * receives and draining, refused and pending connects, timeouts, peer close and reset, stop flags,
 * reconnecting on the same client, bind failures and the results of ReceiveAvailable. A guard
 * installed at startup refuses any target outside loopback.
 */
#include <gtest/gtest.h>

#include "common/TestUtil.h"
#include "plc/Tcp.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using TClock = std::chrono::steady_clock;

using kortest::MsSince;

// No test here may reach beyond loopback.
[[maybe_unused]] auto *const gGuard = kortest::AddLoopbackGuard();

// A TCP socket on 127.0.0.1 with a port of the system's choice; listening
// unless told otherwise (a bound socket that does not listen refuses).
class TTestServer
{
public:
    explicit TTestServer(bool listening = true, int backlog = 4)
    {
        // SOCK_CLOEXEC keeps the descriptor from leaking into any child process.
        m_fd = TFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(m_fd.Get(), reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
        // The address was zeroed, so the bind used port 0 and the system chose the port;
        // getsockname reads back which one.
        socklen_t len = sizeof sa;
        ::getsockname(m_fd.Get(), reinterpret_cast<sockaddr *>(&sa), &len);
        m_port = ntohs(sa.sin_port);
        if (listening) {
            // With a backlog of 0 the accept queue fills at once, which the pending-connect test
            // relies on.
            EXPECT_EQ(::listen(m_fd.Get(), backlog), 0);
        }
    }
    quint16 Port() const { return m_port; }

    // Waits up to timeoutMs for an incoming connection and returns an invalid TFd on timeout or
    // poll failure, so callers must check Valid.
    TFd Accept(int timeoutMs = 1000)
    {
        pollfd p{m_fd.Get(), POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) != 1)
            return TFd();
        return TFd(::accept4(m_fd.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    }

private:
    TFd m_fd;
    quint16 m_port = 0;
};

// Returns true once PollConnect reports the connection is up. It returns false if BeginConnect
// fails, if the connect stops being under way (a refusal, say) or if a second passes.
bool Connect(TTcpClient &client, quint16 port, const QString &local = QString())
{
    if (!client.BeginConnect(local, 0, QStringLiteral("127.0.0.1"), port))
        return false;
    const auto start = TClock::now();
    while (MsSince(start) < 1000) {
        if (client.PollConnect(1))
            return true;
        if (!client.IsConnecting())
            return false;
    }
    return false;
}

void Write(const TFd &fd, const QByteArray &bytes)
{
    // MSG_NOSIGNAL makes a send to a closed connection fail with an error instead of raising
    // SIGPIPE and ending the test process, and the whole buffer must go in one call.
    ASSERT_EQ(::send(fd.Get(), bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL), bytes.size());
}

// Collects up to n bytes, waiting up to a second for each chunk, and stops early on a timeout, end
// of stream (recv returning 0) or an error. It returns only what arrived: asking for 8 bytes when
// 7 were sent before a close yields those 7.
QByteArray Read(const TFd &fd, int n)
{
    QByteArray out(n, '\0');
    int got = 0;
    while (got < n) {
        pollfd p{fd.Get(), POLLIN, 0};
        if (::poll(&p, 1, 1000) != 1)
            break;
        const ssize_t rc = ::recv(fd.Get(), out.data() + got, size_t(n - got), 0);
        if (rc <= 0)
            break;
        got += int(rc);
    }
    out.truncate(got);
    return out;
}

// A connected client and the server's end of it.
struct TLink
{
    TTestServer server;
    TTcpClient client;
    TFd peer;

    void Open()
    {
        ASSERT_TRUE(Connect(client, server.Port())) << client.LastError().toStdString();
        // The client's connect has completed, so the server's queue already holds this connection
        // and Accept returns without waiting out its timeout.
        peer = server.Accept();
        ASSERT_TRUE(peer.Valid());
    }
};

} // namespace

TEST(TcpClient, ConnectsAndExchanges)
{
    TLink link;
    link.Open();
    TTcpClient &c = link.client;
    EXPECT_TRUE(c.IsConnected());
    EXPECT_TRUE(c.PollConnect(0)) << "already connected: true without waiting";
    EXPECT_EQ(c.LocalAddress().Ip, (TIpAddress{{127, 0, 0, 1}}));
    EXPECT_NE(c.LocalAddress().Port, 0) << "the port the system gave";
    EXPECT_EQ(c.RemoteAddress().Port, link.server.Port());

    // A 12-byte request; the peer must receive exactly these bytes in order.
    const QByteArray request = QByteArray::fromHex("000100000006000300000029");
    ASSERT_TRUE(c.SendAll(request.constData(), int(request.size())));
    EXPECT_EQ(Read(link.peer, 12), request);

    const QByteArray answer = QByteArray::fromHex("000100000003008302");
    Write(link.peer, answer);
    ASSERT_EQ(c.WaitAvailable(9, 1000), TWaitResult::Ready);
    char buf[9];
    ASSERT_TRUE(c.ReceiveExactly(buf, 9));
    EXPECT_EQ(QByteArray(buf, 9), answer);
    // The counters hold payload bytes in each direction: 12 sent, 9 received.
    EXPECT_EQ(c.BytesSent(), 12u);
    EXPECT_EQ(c.BytesReceived(), 9u);
    EXPECT_TRUE(c.CheckAlive());
}

TEST(TcpClient, ShortReceiveAndDrain)
{
    TLink link;
    link.Open();
    TTcpClient &c = link.client;

    Write(link.peer, QByteArray(9, 'a'));
    ASSERT_EQ(c.WaitAvailable(9, 1000), TWaitResult::Ready);
    EXPECT_TRUE(c.CheckAlive()) << "unread input: alive";
    char buf[300];
    // Asking for 12 bytes when only 9 are queued fails with kShortTransfer. LastCount reports the
    // 9 that were read, and they are still added to BytesReceived.
    EXPECT_FALSE(c.ReceiveExactly(buf, 12));
    EXPECT_EQ(c.ErrorKind(), TTcpClient::kShortTransfer);
    EXPECT_EQ(c.LastCount(), 9);
    EXPECT_EQ(c.BytesReceived(), 9u);

    Write(link.peer, QByteArray(300, 'b'));
    ASSERT_EQ(c.WaitAvailable(300, 1000), TWaitResult::Ready);
    c.DrainInput();
    EXPECT_EQ(c.BytesAvailable(), 0);
    // The 300 drained bytes count as received, taking the total from 9 to 309.
    EXPECT_EQ(c.BytesReceived(), 309u);
    c.DrainInput(); // nothing queued: nothing happens
    EXPECT_EQ(c.BytesReceived(), 309u);
    EXPECT_TRUE(c.IsConnected());
}

TEST(TcpClient, RefusedConnectReportsErrnoQuickly)
{
    TTestServer closedPort(false); // bound, not listening: the port refuses
    TTcpClient c;
    const auto start = TClock::now();
    EXPECT_FALSE(Connect(c, closedPort.Port()));
    // The refusal must be reported at once, well before Connect's one-second loop would give up.
    EXPECT_LT(MsSince(start), 500);
    EXPECT_EQ(c.ErrorCode(), ECONNREFUSED);
    EXPECT_EQ(c.ErrorKind(), TTcpClient::kSystemError);
    // The message names the target as address:port.
    EXPECT_EQ(c.LastError(), QStringLiteral("соединение с 127.0.0.1:%1: соединение отвергнуто").arg(closedPort.Port()));
    EXPECT_FALSE(c.IsConnecting());
    EXPECT_FALSE(c.IsConnected());
    EXPECT_EQ(c.Socket(), -1);
    // Asked again, it keeps saying why instead of waiting for a deadline.
    EXPECT_FALSE(c.PollConnect(1));
    EXPECT_EQ(c.ErrorCode(), ECONNREFUSED);
    EXPECT_FALSE(c.CheckAlive());
}

TEST(TcpClient, PendingConnectTimesOutEachPoll)
{
    // A listener whose accept queue is full drops further connection
    // requests: the connect stays under way.
    TTestServer server(true, 0);
    // With a zero backlog some of the first connects may still complete, so up to three clients
    // are tried. The loop stops at the first one still under way after 50 ms.
    TTcpClient clients[3];
    TTcpClient *pendingClient = nullptr;
    for (TTcpClient &c : clients) {
        ASSERT_TRUE(c.BeginConnect(QString(), 0, QStringLiteral("127.0.0.1"), server.Port()));
        const auto start = TClock::now();
        while (MsSince(start) < 50 && !c.PollConnect(1) && c.IsConnecting()) {
        }
        if (c.IsConnecting()) {
            pendingClient = &c;
            break;
        }
    }
    ASSERT_NE(pendingClient, nullptr) << "every connect completed";
    TTcpClient &pending = *pendingClient;
    for (int i = 0; i < 3; ++i) {
        const auto start = TClock::now();
        // Each 5 ms poll ends with ETIMEDOUT but leaves the connect under way; the bound of 4 ms
        // allows for clock rounding.
        EXPECT_FALSE(pending.PollConnect(5));
        EXPECT_EQ(pending.ErrorCode(), ETIMEDOUT);
        EXPECT_GE(MsSince(start), 4);
        EXPECT_TRUE(pending.IsConnecting());
    }
    EXPECT_FALSE(pending.CheckAlive()) << "not connected yet";
}

TEST(TcpClient, SilentPeerTimesOut)
{
    TLink link;
    link.Open();
    const auto start = TClock::now();
    EXPECT_EQ(link.client.WaitAvailable(1, 30), TWaitResult::Timeout);
    const auto ms = MsSince(start);
    // The wait must last its whole 30 ms, but must not drift far beyond it.
    EXPECT_GE(ms, 30);
    EXPECT_LT(ms, 500);
    EXPECT_TRUE(link.client.CheckAlive()) << "a silent peer keeps its connection";

    // Part of an answer: the wait ends at its time, with the part queued.
    Write(link.peer, QByteArray(5, 'x'));
    EXPECT_EQ(link.client.WaitAvailable(9, 30), TWaitResult::Timeout);
    // The wait for 9 bytes times out, while the 5 that did arrive stay queued for reading.
    EXPECT_EQ(link.client.BytesAvailable(), 5);
}

TEST(TcpClient, PeerCloseDetected)
{
    {
        TLink link;
        link.Open();
        link.peer.Reset();
        EXPECT_EQ(link.client.WaitAvailable(9, 1000), TWaitResult::Closed);
        bool alive = true;
        // Detecting the close can take more than one call, so CheckAlive is retried up to 100
        // times. Once it reports the link dead, the socket is closed and reads as -1.
        for (int i = 0; i < 100 && alive; ++i)
            alive = link.client.CheckAlive();
        EXPECT_FALSE(alive);
        EXPECT_EQ(link.client.Socket(), -1);
        EXPECT_FALSE(link.client.IsConnected());
    }
    {
        // Five bytes, then the close: they can still be read, but the nine
        // waited for will never come.
        TLink link;
        link.Open();
        Write(link.peer, QByteArray(5, 'x'));
        link.peer.Reset();
        const auto start = TClock::now();
        EXPECT_EQ(link.client.WaitAvailable(9, 1000), TWaitResult::Closed);
        // The close is seen at once, not after the full second of waiting for bytes that cannot
        // come.
        EXPECT_LT(MsSince(start), 500);
        EXPECT_TRUE(link.client.CheckAlive()) << "bytes queued: alive until read";
    }
    // A client that never connected is never alive.
    TTcpClient never;
    EXPECT_FALSE(never.CheckAlive());
}

// Both waits watch the flag while nothing comes: the answer wait in its
// longer slices as well.
TEST(TcpClient, StopFlagEndsWait)
{
    TLink link;
    link.Open();

    // Each entry wraps one kind of wait, so both run under the same flag timing.
    const struct {
        const char *name;
        std::function<TWaitResult(const std::atomic<bool> &stop)> wait;
    } kWaits[] = {
        {"bytes available", [&](const std::atomic<bool> &stop) { return link.client.WaitAvailable(1, 5000, &stop); }},
        {"answer receive",
         [&](const std::atomic<bool> &stop) {
             char buffer[16];
             int got = -1;
             const TWaitResult r = link.client.ReceiveAvailable(buffer, int(sizeof buffer), got,
                                                                TClock::now() + std::chrono::seconds(5), &stop);
             // A wait ended by the flag reads nothing.
             EXPECT_EQ(got, 0);
             return r;
         }},
    };
    for (const auto &w : kWaits) {
        SCOPED_TRACE(w.name);
        std::atomic<bool> stop{false};
        std::atomic<long long> raisedAt{0};
        const auto start = TClock::now();
        // Raises the flag after 30 ms and notes when, so the delay before the wait notices it can
        // be measured.
        std::thread raiser([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            raisedAt = MsSince(start);
            stop = true;
        });
        const TWaitResult result = w.wait(stop);
        const long long endedAt = MsSince(start);
        raiser.join();
        EXPECT_EQ(result, TWaitResult::Stopped);
        EXPECT_LT(endedAt - raisedAt, 50 + TTcpClient::kAnswerSliceMs)
            << "the wait must notice the flag within a slice or two";
    }

    int checks = 0;
    // The callable form of the stop check is called on each slice and returns true on its fourth
    // call, so the wait ends with exactly 4 calls.
    EXPECT_EQ(link.client.WaitAvailable(1, 5000, [&] { return ++checks > 3; }), TWaitResult::Stopped);
    EXPECT_EQ(checks, 4);
}

TEST(TcpClient, BeginConnectAgainClosesTheOldSocket)
{
    TLink link;
    link.Open();
    const QByteArray bytes(7, 'r');
    ASSERT_TRUE(link.client.SendAll(bytes.constData(), 7));
    EXPECT_EQ(link.client.BytesSent(), 7u);

    // Connecting again on the same client resets both counters to zero and closes the old socket.
    ASSERT_TRUE(Connect(link.client, link.server.Port()));
    EXPECT_EQ(link.client.BytesSent(), 0u);
    EXPECT_EQ(link.client.BytesReceived(), 0u);
    // The old connection ended: its peer reads the 7 bytes, then the end.
    EXPECT_EQ(Read(link.peer, 8), bytes);
    TFd second = link.server.Accept();
    EXPECT_TRUE(second.Valid());
}

TEST(TcpClient, LocalAddressAndRefusedTargets)
{
    TTestServer server;
    TTcpClient c;
    ASSERT_TRUE(Connect(c, server.Port(), QStringLiteral("127.0.0.1")));
    EXPECT_EQ(c.LocalAddress().Ip, (TIpAddress{{127, 0, 0, 1}}));

    // An address that is not ours cannot be bound: nothing is sent.
    TTcpClient notOurs;
    EXPECT_FALSE(notOurs.BeginConnect(QStringLiteral("192.0.2.1"), 0, QStringLiteral("127.0.0.1"), server.Port()));
    EXPECT_EQ(notOurs.ErrorCode(), EADDRNOTAVAIL);
    EXPECT_EQ(notOurs.Socket(), -1);

    // Outside loopback the test guard refuses before any packet.
    TTcpClient outside;
    EXPECT_FALSE(outside.BeginConnect(QString(), 0, QStringLiteral("10.1.2.3"), 502));
    EXPECT_EQ(outside.ErrorCode(), EPERM);
    EXPECT_EQ(outside.Socket(), -1);

    TTcpClient noHost;
    // An empty host fails at once as a system error.
    EXPECT_FALSE(noHost.BeginConnect(QString(), 0, QString(), 502));
    EXPECT_EQ(noHost.ErrorKind(), TTcpClient::kSystemError);

    // A client that never connected: SendAll fails, nothing is available, waits return Error, and
    // Disconnect still reports success.
    TTcpClient none;
    char buf[1] = {};
    EXPECT_FALSE(none.SendAll(buf, 1));
    EXPECT_EQ(none.ErrorKind(), TTcpClient::kSystemError);
    EXPECT_EQ(none.BytesAvailable(), 0);
    EXPECT_EQ(none.WaitAvailable(1, 10), TWaitResult::Error);
    EXPECT_TRUE(none.Disconnect());
}

// The receive of an exchange: what the peer did decides what each call gives.
TEST(TcpClient, ReceiveAvailableTakesWhatIsQueued)
{
    enum TPeer { kNothing, kSend9, kSend300, kSend5ThenClose, kReset };
    struct TStep
    {
        TWaitResult result;
        int got;
    };
    // Each case lists the results of successive ReceiveAvailable calls in order. Because the
    // buffer holds 260 bytes, 300 queued bytes arrive as 260 and then 40.
    const struct {
        const char *name;
        TPeer peer;
        bool stop;
        std::vector<TStep> steps;
    } kCases[] = {
        {"a whole answer", kSend9, false, {{TWaitResult::Ready, 9}}},
        {"more than the room", kSend300, false, {{TWaitResult::Ready, 260}, {TWaitResult::Ready, 40}}},
        {"nothing comes", kNothing, false, {{TWaitResult::Timeout, 0}}},
        {"bytes, then the close", kSend5ThenClose, false, {{TWaitResult::Ready, 5}, {TWaitResult::Closed, 0}}},
        {"reset by the peer", kReset, false, {{TWaitResult::Closed, 0}}},
        {"stop raised: nothing is read", kSend9, true, {{TWaitResult::Stopped, 0}}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        TLink link;
        link.Open();
        QByteArray sent;
        switch (c.peer) {
        case kNothing:
            break;
        case kSend9:
            sent = QByteArray::fromHex("000100000003008302");
            break;
        case kSend300:
            sent = QByteArray(300, 'b');
            break;
        case kSend5ThenClose:
            sent = QByteArray(5, 'x');
            break;
        case kReset: {
            // A close with the linger time 0 resets the connection.
            const linger off{1, 0};
            ::setsockopt(link.peer.Get(), SOL_SOCKET, SO_LINGER, &off, sizeof off);
            link.peer.Reset();
            break;
        }
        }
        if (!sent.isEmpty())
            Write(link.peer, sent);
        // The close comes after the write, so the 5 bytes reach the client before the end of the
        // stream.
        if (c.peer == kSend5ThenClose)
            link.peer.Reset();

        QByteArray received;
        for (const TStep &step : c.steps) {
            char buffer[260];
            int got = -1;
            // A flag already raised before the call makes ReceiveAvailable return Stopped without
            // reading, so the bytes stay queued (checked below).
            std::atomic<bool> stop{c.stop};
            // Only the case where nothing comes waits out its deadline, so it gets 30 ms; the
            // others get a second.
            const auto deadline = TClock::now() + std::chrono::milliseconds(c.peer == kNothing ? 30 : 1000);
            EXPECT_EQ(link.client.ReceiveAvailable(buffer, int(sizeof buffer), got, deadline, &stop), step.result);
            EXPECT_EQ(got, step.got);
            if (got > 0)
                received.append(buffer, got);
        }
        if (c.stop)
            EXPECT_EQ(link.client.BytesAvailable(), int(sent.size())) << "left queued";
        else
            EXPECT_EQ(received, sent);
        if (c.peer == kReset) {
            EXPECT_EQ(link.client.ErrorCode(), ECONNRESET);
        }
        // BytesReceived counts exactly what was delivered to the caller, which is 0 when the stop
        // flag prevented any read.
        EXPECT_EQ(link.client.BytesReceived(), quint32(c.stop ? 0 : sent.size()));
    }

    TTcpClient none;
    char buffer[1];
    int got = -1;
    // Without a socket the call returns Error and still sets got to 0.
    EXPECT_EQ(none.ReceiveAvailable(buffer, 1, got, TClock::now()), TWaitResult::Error);
    EXPECT_EQ(got, 0);
}

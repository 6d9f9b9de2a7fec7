/*
 * Exercises the TUDP datagram socket entirely over loopback: send and receive with the sender's
 * address, peeking, arrival interface and chosen send source, over-long and empty datagrams,
 * flushing, whole-datagram waits, open and close checks, connected filtering, the send guard and
 * stoppable waits. Most tests build a TPair whose socket b sends to a, then call WaitDatagram so
 * that a read which does not block never races delivery. The outcome of each call is read back
 * through LastReceived, ErrorKind and ErrorCode, while the byte counters add up across calls.
 */
#include <gtest/gtest.h>

#include "common/TestUtil.h"
#include "plc/Udp.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

using TClock = std::chrono::steady_clock;

using kortest::MsSince;

// No test here may send beyond loopback.
[[maybe_unused]] auto *const gGuard = kortest::AddLoopbackGuard();

// Both ends use this address so that all traffic stays on this host, as the guard above requires.
const QString kLoopback = QStringLiteral("127.0.0.1");

// Two sockets on 127.0.0.1, each bound to a port of the system's choice.
struct TPair
{
    // The receiving side; only this socket gets the waitWhole flag.
    TUDP a;
    // The sending side.
    TUDP b;

    // EXPECT is used rather than ASSERT because gtest's fatal assertions cannot be used in a
    // constructor; a failed open still fails the test.
    explicit TPair(bool waitWhole = false) : a(waitWhole)
    {
        EXPECT_TRUE(a.OpenConnected(kLoopback, 0, kLoopback, 0)) << a.LastError().toStdString();
        EXPECT_TRUE(b.OpenConnected(kLoopback, 0, kLoopback, 0)) << b.LastError().toStdString();
    }
    // b sends to a; true once a has it queued.
    bool Send(const QByteArray &bytes)
    {
        // The && short-circuits, so a failed send skips the wait, and the wait is capped at 1000
        // ms.
        return b.SendTo(bytes.constData(), int(bytes.size()), a.LocalAddress())
            && a.WaitDatagram(1000) == TWaitResult::Ready;
    }
    // b sends an empty datagram to a (nothing waits for it: it carries no data).
    void SendEmpty()
    {
        // A fatal assertion here only returns from this helper, not from the calling test.
        ASSERT_TRUE(b.SendTo(nullptr, 0, a.LocalAddress()));
    }
};

} // namespace

TEST(Udp, SendAndReceiveWithSender)
{
    TPair p;
    EXPECT_EQ(p.a.LocalAddress().Ip, (TIpAddress{{127, 0, 0, 1}}));
    ASSERT_NE(p.a.LocalAddress().Port, 0);

    // Five bytes, so every counter checked below should read 5.
    const QByteArray frame = QByteArray::fromHex("0102030405");
    ASSERT_TRUE(p.Send(frame));
    EXPECT_EQ(p.a.BytesAvailable(), 5);
    char buf[64];
    TSocketAddress sender;
    // The last argument false reads the datagram off the queue instead of peeking.
    ASSERT_TRUE(p.a.ReceiveFrom(buf, sizeof buf, sender, false));
    EXPECT_EQ(p.a.LastReceived(), 5);
    EXPECT_EQ(QByteArray(buf, 5), frame);
    // The sender is b's own bound address, because b sent with no source set.
    EXPECT_EQ(sender, p.b.LocalAddress());
    EXPECT_EQ(p.a.BytesReceived(), 5u);
    EXPECT_EQ(p.b.BytesSent(), 5u);
    EXPECT_EQ(p.a.BytesAvailable(), 0);

    // Nothing queued: a receive fails at once instead of blocking.
    EXPECT_FALSE(p.a.Receive(buf, sizeof buf, false));
    // Kind 4 with EAGAIN is how an empty queue reads back.
    EXPECT_EQ(p.a.ErrorKind(), 4);
    EXPECT_EQ(p.a.ErrorCode(), EAGAIN);
}

TEST(Udp, ArrivalInterfaceAndSendSource)
{
    // Bound to 0.0.0.0 as the broadcast protocols' sockets are.
    TUDP any;
    // Packet info is turned on below so that the arrival interface is recorded.
    ASSERT_TRUE(any.OpenConnected(QStringLiteral("0.0.0.0"), 0, kLoopback, 0)) << any.LastError().toStdString();
    ASSERT_TRUE(any.SetPacketInfo(true));
    TUDP from;
    ASSERT_TRUE(from.OpenConnected(kLoopback, 0, kLoopback, 0));
    const TSocketAddress to{TIpAddress{{127, 0, 0, 1}}, any.LocalAddress().Port};
    // if_nametoindex returns 0 for an unknown name, which the next check rejects.
    const int loopback = int(if_nametoindex("lo"));
    ASSERT_GT(loopback, 0);

    char buf[16];
    TSocketAddress sender;
    // The plain send: from the bound address.
    ASSERT_TRUE(from.SendTo("a", 1, to));
    ASSERT_EQ(any.WaitDatagram(1000), TWaitResult::Ready);
    ASSERT_TRUE(any.ReceiveFrom(buf, sizeof buf, sender, false));
    EXPECT_EQ(sender.Ip, (TIpAddress{{127, 0, 0, 1}}));
    EXPECT_EQ(any.LastArrivalInterface(), loopback);

    // With a source and an interface: the datagram says it came from there.
    from.SetSendSource(TIpAddress{{127, 0, 0, 9}}, loopback);
    ASSERT_TRUE(from.SendTo("b", 1, to)) << from.LastError().toStdString();
    ASSERT_EQ(any.WaitDatagram(1000), TWaitResult::Ready);
    ASSERT_TRUE(any.ReceiveFrom(buf, sizeof buf, sender, false));
    EXPECT_EQ(sender.Ip, (TIpAddress{{127, 0, 0, 9}}));
    EXPECT_EQ(buf[0], 'b');
    EXPECT_EQ(any.LastArrivalInterface(), loopback);

    // Back to the plain send.
    from.SetSendSource(TIpAddress(), 0);
    // An empty address with interface 0 restores sending from the bound address.
    ASSERT_TRUE(from.SendTo("c", 1, to));
    ASSERT_EQ(any.WaitDatagram(1000), TWaitResult::Ready);
    ASSERT_TRUE(any.ReceiveFrom(buf, sizeof buf, sender, false));
    EXPECT_EQ(sender.Ip, (TIpAddress{{127, 0, 0, 1}}));

    // Packet info off: the interface is not known.
    ASSERT_TRUE(any.SetPacketInfo(false));
    ASSERT_TRUE(from.SendTo("d", 1, to));
    ASSERT_EQ(any.WaitDatagram(1000), TWaitResult::Ready);
    ASSERT_TRUE(any.ReceiveFrom(buf, sizeof buf, sender, false));
    // With packet info off, the arrival interface reads back as 0.
    EXPECT_EQ(any.LastArrivalInterface(), 0);
}

TEST(Udp, PeekLeavesTheDatagram)
{
    TPair p;
    // The literal becomes a six-byte QByteArray with no terminating zero.
    ASSERT_TRUE(p.Send("abcdef"));
    char buf[16];
    ASSERT_TRUE(p.a.Receive(buf, sizeof buf, true));
    EXPECT_EQ(p.a.LastReceived(), 6);
    EXPECT_EQ(p.a.BytesAvailable(), 6);
    // Peeked bytes are counted too, which is why peeking and then reading the same six bytes gives
    // 12.
    EXPECT_EQ(p.a.BytesReceived(), 6u) << "peeks count";
    ASSERT_TRUE(p.a.Receive(buf, sizeof buf, false));
    EXPECT_EQ(QByteArray(buf, 6), "abcdef");
    EXPECT_EQ(p.a.BytesReceived(), 12u);
    EXPECT_EQ(p.a.BytesAvailable(), 0);
}

TEST(Udp, OverLongDatagramIsDetectedAndDropped)
{
    TPair p;
    char buf[10];
    // The same sequence runs once peeking and once receiving; each pass must leave the queue empty
    // for the next.
    for (bool peek : {true, false}) {
        SCOPED_TRACE(peek ? "peek" : "receive");
        // A 100-byte datagram goes into a 10-byte buffer, with a short "ok" queued behind it.
        ASSERT_TRUE(p.Send(QByteArray(100, 'L')));
        ASSERT_TRUE(p.b.SendTo("ok", 2, p.a.LocalAddress()));
        TSocketAddress sender;
        EXPECT_FALSE(p.a.ReceiveFrom(buf, sizeof buf, sender, peek));
        EXPECT_EQ(p.a.ErrorKind(), 4);
        EXPECT_EQ(p.a.ErrorCode(), EMSGSIZE);
        EXPECT_EQ(p.a.LastReceived(), 0);
        // The rejected call still leaves the datagram's full length readable.
        EXPECT_EQ(p.a.LastDatagramLength(), 100) << "the real length, not the buffer's";
        // The cut datagram is gone; the one behind it is whole.
        ASSERT_EQ(p.a.WaitDatagram(1000), TWaitResult::Ready);
        ASSERT_TRUE(p.a.Receive(buf, sizeof buf, false));
        // LastReceived is 2 here, so the array holds exactly "ok".
        EXPECT_EQ(QByteArray(buf, p.a.LastReceived()), "ok");
    }
}

TEST(Udp, EmptyDatagramsAreDropped)
{
    TPair p;
    p.SendEmpty();
    ASSERT_TRUE(p.Send("xyz")); // waits until a datagram with data is queued
    p.SendEmpty();
    // BytesAvailable skips the empty datagram in front and reports the 3 bytes behind it.
    EXPECT_EQ(p.a.BytesAvailable(), 3) << "the empty one in front is dropped";
    char buf[8];
    ASSERT_TRUE(p.a.Receive(buf, sizeof buf, false));
    EXPECT_EQ(QByteArray(buf, 3), "xyz");

    // Met by a receive, an empty datagram is reported and dropped.
    ASSERT_TRUE(p.Send("1"));
    p.SendEmpty();
    p.SendEmpty();
    ASSERT_TRUE(p.a.Receive(buf, sizeof buf, false));
    const auto start = TClock::now();
    // The two empty datagrams may not be queued yet, so the read is retried for up to a second
    // while it still reports kind 4 (nothing queued).
    while (MsSince(start) < 1000 && !p.a.Receive(buf, sizeof buf, false) && p.a.ErrorKind() == 4) {
    }
    EXPECT_EQ(p.a.ErrorKind(), 5);
    EXPECT_EQ(p.a.ErrorCode(), TUDP::kEmptyDatagramCode);
    // Each empty datagram costs its own failed call.
    EXPECT_FALSE(p.a.Receive(buf, sizeof buf, false));
    EXPECT_EQ(p.a.ErrorKind(), 5) << "the second empty one";
    EXPECT_FALSE(p.a.Receive(buf, sizeof buf, false));
    EXPECT_EQ(p.a.ErrorCode(), EAGAIN) << "and then nothing";
}

TEST(Udp, FlushCountsDatagrams)
{
    TPair p;
    // Flushing an empty queue discards nothing.
    EXPECT_EQ(p.a.Flush(), 0);
    EXPECT_EQ(p.a.FlushedBytes(), 0u);

    ASSERT_TRUE(p.Send("one"));
    p.SendEmpty();
    ASSERT_TRUE(p.b.SendTo("three", 5, p.a.LocalAddress()));
    ASSERT_TRUE(p.b.SendTo("four", 4, p.a.LocalAddress()));
    // Loopback delivers at once, but give the last one a moment all the same.
    const auto start = TClock::now();
    int flushed = 0;
    quint32 bytes = 0;
    // The expected totals are 3+0+5+4 = 12 bytes over four datagrams; the empty one counts as a
    // datagram with no bytes.
    while (flushed < 4 && MsSince(start) < 1000) {
        flushed += p.a.Flush();
        bytes += p.a.FlushedBytes();
    }
    EXPECT_EQ(flushed, 4);
    EXPECT_EQ(bytes, 12u);
    EXPECT_EQ(p.a.BytesAvailable(), 0);
}

TEST(Udp, WholeDatagramWait)
{
    // Only socket a waits for whole datagrams.
    TPair p(true);
    ASSERT_TRUE(p.Send(QByteArray(10, 'w')));
    char buf[53];
    TSocketAddress sender;
    // Asking for 53 bytes when only 10 are queued fails with kind 3 and leaves the data in place.
    EXPECT_FALSE(p.a.ReceiveFrom(buf, 53, sender, false));
    EXPECT_EQ(p.a.ErrorKind(), 3);
    EXPECT_EQ(p.a.ErrorCode(), TUDP::kIncompleteCode);
    EXPECT_EQ(p.a.BytesAvailable(), 10) << "nothing was read";
    // A plain Receive reports the same kind but with code 0.
    EXPECT_FALSE(p.a.Receive(buf, 53, false));
    EXPECT_EQ(p.a.ErrorKind(), 3);
    EXPECT_EQ(p.a.ErrorCode(), 0);
    // Asking for no more than the queued length succeeds.
    EXPECT_TRUE(p.a.Receive(buf, 10, false));
}

TEST(Udp, OpenCloseAndArguments)
{
    TUDP u;
    char buf[4] = {};
    // Closing an object that was never opened still returns true.
    EXPECT_TRUE(u.Close()) << "nothing open";
    // Any use before opening fails with kNoSocketCode and kind 1.
    EXPECT_FALSE(u.SendTo(buf, 1, TSocketAddress{{{127, 0, 0, 1}}, 9}));
    EXPECT_EQ(u.ErrorCode(), TUDP::kNoSocketCode);
    EXPECT_EQ(u.ErrorKind(), 1);
    EXPECT_FALSE(u.SetBroadcast(true));
    EXPECT_EQ(u.ErrorCode(), TUDP::kNoSocketCode);

    // Unbound until the first send.
    ASSERT_TRUE(u.Open(QStringLiteral("255.255.255.255"), 0, kLoopback, 1030));
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    ASSERT_EQ(::getsockname(u.Socket(), reinterpret_cast<sockaddr *>(&sa), &len), 0);
    EXPECT_EQ(sa.sin_port, 0);
    EXPECT_EQ(u.RemoteAddress().Port, 1030);

    const int first = u.Socket();
    // A second Open on an open object fails, and the existing socket is kept.
    EXPECT_FALSE(u.Open(kLoopback, 0, kLoopback, 1030)) << "already open";
    EXPECT_EQ(u.ErrorCode(), TUDP::kNoSocketCode);
    EXPECT_EQ(u.Socket(), first) << "the first socket stays open";
    EXPECT_TRUE(u.SetBroadcast(true));
    // A zero-length buffer is refused with the same code, even though the socket is open.
    EXPECT_FALSE(u.Receive(buf, 0, false));
    EXPECT_EQ(u.ErrorCode(), TUDP::kNoSocketCode);
    ASSERT_TRUE(u.Close());
    EXPECT_FALSE(u.IsOpen());

    // "0.0.0.0" binds to every interface; a port of the system's choice.
    ASSERT_TRUE(u.Open(QStringLiteral("0.0.0.0"), 0, QStringLiteral("0.0.0.0"), 1030));
    len = sizeof sa;
    ASSERT_EQ(::getsockname(u.Socket(), reinterpret_cast<sockaddr *>(&sa), &len), 0);
    EXPECT_NE(sa.sin_port, 0);
    EXPECT_TRUE(u.Close());

    // Failed opens leave no socket.
    EXPECT_FALSE(u.Open(QStringLiteral("192.0.2.1"), 0, kLoopback, 1030));
    EXPECT_EQ(u.ErrorKind(), 6);
    EXPECT_EQ(u.ErrorCode(), EADDRNOTAVAIL);
    EXPECT_EQ(u.LastError(), QStringLiteral("UDP: привязка к адресу 192.0.2.1:0: адрес недоступен на этом компьютере"));
    EXPECT_FALSE(u.IsOpen());
    // An empty remote address is rejected with kind 1.
    EXPECT_FALSE(u.Open(kLoopback, 0, QString(), 1030));
    EXPECT_EQ(u.ErrorKind(), 1);
}

TEST(Udp, ConnectedSocketHearsItsPeerOnly)
{
    TUDP peer;
    ASSERT_TRUE(peer.OpenConnected(kLoopback, 0, kLoopback, 0));
    TUDP other;
    ASSERT_TRUE(other.OpenConnected(kLoopback, 0, kLoopback, 0));
    TUDP u;
    // u is connected to peer's port; other sends first, so if the filter let its datagram through,
    // that one would be read first.
    ASSERT_TRUE(u.OpenConnected(kLoopback, 0, kLoopback, peer.LocalAddress().Port));

    ASSERT_TRUE(other.SendTo("no", 2, u.LocalAddress()));
    ASSERT_TRUE(peer.SendTo("yes", 3, u.LocalAddress()));
    ASSERT_EQ(u.WaitDatagram(1000), TWaitResult::Ready);
    char buf[8];
    ASSERT_TRUE(u.Receive(buf, sizeof buf, false));
    EXPECT_EQ(QByteArray(buf, u.LastReceived()), "yes");
}

TEST(Udp, SendGuardAndWaits)
{
    TPair p;
    EXPECT_FALSE(p.b.SendTo("x", 1, TSocketAddress{{{10, 0, 0, 1}}, 1030}));
    EXPECT_EQ(p.b.ErrorKind(), 2);
    EXPECT_EQ(p.b.ErrorCode(), EPERM);
    EXPECT_EQ(p.b.BytesSent(), 0u);

    auto start = TClock::now();
    // A 20 ms wait must time out no earlier than 20 ms and well before 500 ms.
    EXPECT_EQ(p.a.WaitDatagram(20), TWaitResult::Timeout);
    EXPECT_GE(MsSince(start), 20);
    EXPECT_LT(MsSince(start), 500);

    std::atomic<bool> stop{false};
    std::atomic<long long> raisedAt{0};
    start = TClock::now();
    // The thread raises stop after 30 ms, and the wait must notice it far sooner than its 5000 ms
    // limit.
    std::thread raiser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        raisedAt = MsSince(start);
        stop = true;
    });
    const TWaitResult result = p.a.WaitDatagram(5000, &stop);
    const long long endedAt = MsSince(start);
    // Joining first makes raisedAt final before it is compared.
    raiser.join();
    EXPECT_EQ(result, TWaitResult::Stopped);
    EXPECT_LT(endedAt - raisedAt, 50);
}

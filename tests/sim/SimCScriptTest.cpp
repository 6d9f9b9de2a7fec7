// The simulated Z-Urirez controller, driven by a bare POSIX UDP client written
// here: nothing of the program's own frame code takes part, so these tests pin
// the wire as the simulator speaks it.

#include "sim/SimCScript.h"
#include "sim/SimFault.h"
#include "sim/SimNet.h"

#include "common/TestUtil.h"
#include "plc/Cscriptvars.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

namespace {

const QString kHost = QStringLiteral("127.0.0.2");
// A second loopback address, used only when two controllers share one port number.
const QString kHost2 = QStringLiteral("127.0.0.3");

using std::chrono::milliseconds;
using TSim = TSimCScriptController;

// QByteArray::fromHex skips characters that are not hex digits, so the literals may group bytes
// with spaces.
QByteArray Hex(const char *hex)
{
    return QByteArray::fromHex(hex);
}

// Byte comparisons go through this text so that a failing expectation prints both frames byte by
// byte.
std::string HexText(const QByteArray &b)
{
    return b.toHex(' ').toStdString();
}

// The sum wraps modulo 256; a frame whose checksum is right sums to 0 here.
uint8_t ByteSum(const QByteArray &b)
{
    uint8_t sum = 0;
    for (char c : b)
        sum = uint8_t(sum + uint8_t(c));
    return sum;
}

// Little-endian 16-bit read; at and at + 1 must both lie inside b.
uint16_t Le16(const QByteArray &b, int at)
{
    return uint16_t(uint8_t(b[at]) | (uint8_t(b[at + 1]) << 8));
}

// Built from two 16-bit halves, low half first: the bytes 04 03 02 01 give 0x01020304.
uint32_t Le32(const QByteArray &b, int at)
{
    return uint32_t(Le16(b, at)) | (uint32_t(Le16(b, at + 2)) << 16);
}

// Reinterprets the little-endian word's bits as a float through memcpy, as SetMemoryFloat stores
// them.
float FloatAt(const QByteArray &b, int at)
{
    const uint32_t bits = Le32(b, at);
    float f = 0;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// A frame as the program would send it, with knobs to break it.
QByteArray Frame(uint8_t command, const QByteArray &data, uint8_t marker = 0x5A, int lengthDelta = 0,
                 int checksumDelta = 0)
{
    QByteArray f;
    // lengthDelta changes only the length field; the data appended below keeps its real size, so
    // the field and the datagram disagree by exactly the delta.
    const int length = int(data.size()) + lengthDelta;
    f.append(char(marker));
    f.append(char(command));
    f.append(char(length & 0xFF));
    f.append(char((length >> 8) & 0xFF));
    f.append(data);
    // The checksum is minus the sum of the bytes so far, plus checksumDelta: for the status
    // request 0x5A + 0x4D + 0x04 = 0xAB, so the checksum is 0x55 and the whole frame sums to 0; a
    // delta of 1 leaves a sum of 1.
    f.append(char(uint8_t(0u - ByteSum(f) + uint8_t(checksumDelta))));
    return f;
}

// Builds the 8 data bytes of a read in wire order (sequence, length, offset, all little-endian),
// so the frame's length field is 8.
QByteArray ReadRequest(uint16_t sequence, uint16_t length, uint32_t offset)
{
    QByteArray data;
    data.append(char(sequence & 0xFF)).append(char(sequence >> 8));
    data.append(char(length & 0xFF)).append(char(length >> 8));
    for (int i = 0; i < 4; ++i)
        data.append(char((offset >> (8 * i)) & 0xFF));
    return Frame('a', data);
}

// Marker, 'M', length 4, four zero data bytes, and 0x55, since 0x5A + 0x4D + 0x04 = 0xAB and 0xAB
// + 0x55 wraps to 0.
const char *const kStatusRequest = "5a 4d 0400 00000000 55";

// got stays false when nothing arrived before the timeout or when Exchange could not send.
struct TDatagram {
    bool got = false;
    QByteArray bytes;
    QString fromHost;
    uint16_t fromPort = 0;
};

// A UDP client on 127.0.0.1: sends one datagram and takes the next one that
// arrives, with poll() in short slices.
class TUdpClient {
public:
    TUdpClient()
    {
        // Non-blocking, so a recvfrom with nothing queued fails at once instead of hanging the
        // test.
        m_fd.Reset(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 in sa lets the kernel pick the client's port; a failed bind resets m_fd, which
        // SetUp checks through Valid().
        if (m_fd.Valid() && ::bind(m_fd.Get(), reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0)
            m_fd.Reset();
    }

    bool Valid() const { return m_fd.Valid(); }

    // Returns true only when the whole datagram went out in one sendto.
    bool Send(const QString &host, uint16_t port, const QByteArray &bytes)
    {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        if (::inet_pton(AF_INET, host.toLatin1().constData(), &sa.sin_addr) != 1)
            return false;
        if ((ntohl(sa.sin_addr.s_addr) >> 24) != 127)
            return false;   // tests talk to loopback only
        return ::sendto(m_fd.Get(), bytes.constData(), size_t(bytes.size()), 0, reinterpret_cast<sockaddr *>(&sa),
                        sizeof sa) == bytes.size();
    }

    TDatagram Receive(int timeoutMs = 1000)
    {
        TDatagram d;
        const auto deadline = std::chrono::steady_clock::now() + milliseconds(timeoutMs);
        // Loops until the deadline; poll waits at most 10 ms per slice, and a poll timeout or
        // error simply starts the next slice.
        for (;;) {
            const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return d;
            pollfd p{m_fd.Get(), POLLIN, 0};
            if (::poll(&p, 1, int(std::min<long long>(left.count(), 10))) <= 0)
                continue;
            char buffer[2048];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            // With MSG_TRUNC recvfrom returns the datagram's real length even when it exceeds the
            // 2048-byte buffer, so n can be larger than what was stored.
            const ssize_t n = ::recvfrom(m_fd.Get(), buffer, sizeof buffer, MSG_TRUNC,
                                         reinterpret_cast<sockaddr *>(&from), &len);
            // A failed recvfrom, such as one with nothing queued on the non-blocking socket, is
            // retried until the deadline rather than reported.
            if (n < 0)
                continue;
            d.got = true;
            // The copy is clamped to the buffer, so a datagram over 2048 bytes arrives cut.
            d.bytes = QByteArray(buffer, std::min<qsizetype>(n, qsizetype(sizeof buffer)));
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
            d.fromHost = QString::fromLatin1(text);
            d.fromPort = ntohs(from.sin_port);
            return d;
        }
    }

    // Sends, then takes the next datagram to arrive; any earlier answer still queued would be
    // taken instead, which the tests rely on for ordering.
    TDatagram Exchange(const QString &host, uint16_t port, const QByteArray &request, int timeoutMs = 1000)
    {
        // A refused send returns at once with got false, without waiting out the timeout.
        if (!Send(host, port, request))
            return {};
        return Receive(timeoutMs);
    }

private:
    TSimFd m_fd;
};

// A controller on 127.0.0.2 (a port of the kernel's choice) and one client.
class SimCScriptTest : public ::testing::Test {
protected:
    // Every test gets a fresh controller on a kernel-chosen port; the ASSERTs end the test before
    // its body when the client or the server cannot start.
    void SetUp() override
    {
        ASSERT_TRUE(m_client.Valid());
        ASSERT_TRUE(m_sim.Start(kHost, 0)) << m_sim.LastError().toStdString();
        ASSERT_NE(m_sim.Port(), 0);
    }

    TDatagram Ask(const QByteArray &request, int timeoutMs = 1000)
    {
        return m_client.Exchange(kHost, m_sim.Port(), request, timeoutMs);
    }

    TSim m_sim;
    TUdpClient m_client;
};

// SetStatus must write only the named fields and leave the raw bytes set before it in place.
TEST_F(SimCScriptTest, StatusAnswerCarriesTheRecord)
{
    // Bytes 0 and 47 are among those TSimCScriptStatus does not name.
    QByteArray raw(48, '\0');
    raw[0] = 0x11;    // not interpreted; must survive SetStatus
    raw[47] = 0x22;
    m_sim.SetStatusBytes(raw);
    TSimCScriptStatus s;
    s.runMode = 3;
    s.uptimeMs = 0x01020304;
    s.instructions = 7;
    s.diBits = 0x0201;
    s.t[2] = -1234;
    s.ai2 = 250;
    s.doBits = 0x0400;
    s.ao2 = -5;
    m_sim.SetStatus(s);

    const TDatagram d = Ask(Hex(kStatusRequest));
    ASSERT_TRUE(d.got);
    const QByteArray &a = d.bytes;
    // 53 bytes = 4 header bytes + 48 record bytes + 1 checksum.
    ASSERT_EQ(a.size(), 53);
    EXPECT_EQ(uint8_t(a[0]), 0xA5);
    EXPECT_EQ(a[1], 'M');
    EXPECT_EQ(Le16(a, 2), 48);
    EXPECT_EQ(ByteSum(a), 0);
    EXPECT_EQ(d.fromHost, kHost);
    EXPECT_EQ(d.fromPort, m_sim.Port());

    const QByteArray rec = a.mid(4, 48);
    EXPECT_EQ(rec, m_sim.StatusBytes());
    EXPECT_EQ(uint8_t(rec[0]), 0x11);
    EXPECT_EQ(rec[1], 3);
    // Uptime 0x01020304 stored little-endian as 04 03 02 01, then the instruction counter 7 as 07
    // 00 00 00.
    EXPECT_EQ(rec.mid(4, 8), Hex("04030201 07000000"));
    EXPECT_EQ(rec.mid(24, 2), Hex("0102"));
    // T3 is t[2] at bytes 26 + 2 * 2 = 30; -1234 is 0xFB2E as a 16-bit value, so 2e fb.
    EXPECT_EQ(rec.mid(30, 2), Hex("2efb")) << "T3 = -12.34";
    EXPECT_EQ(rec.mid(38, 2), Hex("fa00"));
    // doBits 0x0400 is bit 10, DO11, stored as 00 04.
    EXPECT_EQ(rec.mid(40, 2), Hex("0004")) << "DO11";
    // ao2 = -5 is 0xFFFB at 44..45, then byte 46 is still zero and byte 47 keeps its raw 0x22.
    EXPECT_EQ(rec.mid(44, 4), Hex("fbff 0022"));

    EXPECT_EQ(m_sim.Status().t[2], -1234);
    EXPECT_EQ(m_sim.Status().doBits, 0x0400);
    EXPECT_EQ(m_sim.RequestCount('M'), 1u);
    EXPECT_EQ(m_sim.RequestCount('a'), 0u);
    EXPECT_EQ(m_sim.LastRequest(), Hex(kStatusRequest));

    // Live: the uptime runs on from the value set.
    m_sim.SetUptimeMs(1000);
    m_sim.SetLive(true);
    std::this_thread::sleep_for(milliseconds(30));
    const QByteArray live = Ask(Hex(kStatusRequest)).bytes;
    ASSERT_EQ(live.size(), 53);
    // The uptime sits at answer bytes 8..11: record bytes 4..7 behind the 4-byte header.
    const uint32_t uptime = uint32_t(Le16(live, 8)) | (uint32_t(Le16(live, 10)) << 16);
    // At least 30 ms passed since SetLive from 1000, so the uptime is at least 1030; the upper
    // bound leaves room for a slow machine.
    EXPECT_GE(uptime, 1030u);
    EXPECT_LT(uptime, 1000u + 2000u);
    EXPECT_EQ(ByteSum(live), 0);
}

TEST_F(SimCScriptTest, MemoryReadAnswersFromTheImage)
{
    QByteArray image(TSim::kImageBytes, '\0');
    // The pattern i * 7 + 3 wraps modulo 256, so neighbouring bytes differ and a shifted block
    // would not compare equal.
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(i * 7 + 3);
    ASSERT_TRUE(m_sim.SetMemory(0, image));
    EXPECT_EQ(m_sim.Memory(0, TSim::kImageBytes), image);

    const QByteArray request = ReadRequest(0x1234, 512, 100);
    const TDatagram d = Ask(request);
    ASSERT_TRUE(d.got);
    const QByteArray &a = d.bytes;
    // 525 = 4 header + 8 echoed request bytes + 512 image bytes + 1 checksum; the length field
    // counts the 520 in between.
    ASSERT_EQ(a.size(), 525);
    EXPECT_EQ(uint8_t(a[0]), 0xA5);
    EXPECT_EQ(a[1], 'a');
    EXPECT_EQ(Le16(a, 2), 520);
    EXPECT_EQ(a.mid(4, 8), request.mid(4, 8)) << "the request head is echoed";
    EXPECT_EQ(a.mid(12, 512), image.mid(100, 512));
    EXPECT_EQ(ByteSum(a), 0);

    // The read request of a zero sequence number, 512 bytes from offset 0.
    const QByteArray first = Ask(Hex("5a 61 0800 0000 0002 00000000 3b")).bytes;
    ASSERT_EQ(first.size(), 525);
    EXPECT_EQ(first.mid(12, 512), image.left(512));

    // The image's last four bytes.
    const QByteArray last = Ask(ReadRequest(9, 4, 16380)).bytes;
    ASSERT_EQ(last.size(), 17);
    EXPECT_EQ(last.mid(12, 4), image.right(4));
    EXPECT_EQ(m_sim.RequestCount('a'), 3u);
}

TEST_F(SimCScriptTest, SequenceNumbersAreEchoedAndRecorded)
{
    // An area of 1300 bytes from 2000, read as the map thread does.
    const struct { uint16_t seq, len; uint32_t offset; } kBlocks[] = {{0, 512, 2000}, {1, 512, 2512}, {2, 276, 3024}};
    for (const auto &b : kBlocks) {
        SCOPED_TRACE(b.seq);
        const QByteArray a = Ask(ReadRequest(b.seq, b.len, b.offset)).bytes;
        // 13 = 4 header bytes + 8 echoed request bytes + 1 checksum.
        ASSERT_EQ(a.size(), 13 + b.len);
        EXPECT_EQ(Le16(a, 4), b.seq);
        EXPECT_EQ(Le16(a, 6), b.len);
    }
    EXPECT_EQ(m_sim.SequenceNumbers(), (std::vector<uint16_t>{0, 1, 2}));
    const auto reads = m_sim.Reads();
    ASSERT_EQ(reads.size(), 3u);
    EXPECT_EQ(reads[2].length, 276);
    EXPECT_EQ(reads[2].offset, 3024u);
    EXPECT_EQ(m_sim.RequestCount('a'), 3u);

    // ResetCounters clears the recorded reads along with the per-command and total counts.
    m_sim.ResetCounters();
    EXPECT_TRUE(m_sim.SequenceNumbers().empty());
    EXPECT_EQ(m_sim.RequestCount('a'), 0u);
    EXPECT_EQ(m_sim.TotalRequests(), 0u);
}

TEST_F(SimCScriptTest, MalformedRequestsGoUnanswered)
{
    const QByteArray status = Hex(kStatusRequest);
    // Each case breaks exactly one rule of the frame or of the command's data.
    const struct { const char *name; QByteArray request; } kCases[] = {
        {"checksum off by one", Frame('M', QByteArray(4, '\0'), 0x5A, 0, 1)},
        {"answer marker", Frame('M', QByteArray(4, '\0'), 0xA5)},
        {"length field one over", Frame('M', QByteArray(4, '\0'), 0x5A, 1)},
        {"length field one under", Frame('M', QByteArray(4, '\0'), 0x5A, -1)},
        {"status data not zero", Frame('M', Hex("01000000"))},
        {"status with 8 data bytes", Frame('M', QByteArray(8, '\0'))},
        {"read of 0 bytes", ReadRequest(0, 0, 0)},
        {"read of 513 bytes", ReadRequest(0, 513, 0)},
        {"read past the image", ReadRequest(0, 4, 16381)},
        {"offset that wraps", ReadRequest(0, 16, 0xFFFFFFF8u)},
        {"read with 7 data bytes", Frame('a', Hex("00000400000000"))},
        {"unknown command", Frame('W', QByteArray(4, '\0'))},
        {"header only", Hex("5a4d0000")},
        {"empty datagram", QByteArray()},
        {"over-long datagram", QByteArray(3000, 'Z')},
    };
    uint32_t bad = 0;
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // Send alone, then a good status request: datagrams from one sender arrive in order, so
        // the answer seen must belong to the good request.
        ASSERT_TRUE(m_client.Send(kHost, m_sim.Port(), c.request));
        // Datagrams from one sender arrive in order: the first answer seen
        // must be the one to the good request that follows.
        const TDatagram d = Ask(status);
        ASSERT_TRUE(d.got);
        EXPECT_EQ(d.bytes.size(), 53);
        // BadRequests grows by exactly one per case.
        EXPECT_EQ(m_sim.BadRequests(), ++bad);
    }
    // Only the good status requests count for 'M'; the malformed ones with command 'M' do not.
    EXPECT_EQ(m_sim.RequestCount('M'), uint32_t(std::size(kCases)));
    // TotalRequests counts bad and good datagrams alike, two per case.
    EXPECT_EQ(m_sim.TotalRequests(), 2 * uint32_t(std::size(kCases)));
    EXPECT_EQ(m_sim.AnswersSent(), uint32_t(std::size(kCases)));
}

TEST_F(SimCScriptTest, SilentAndLate)
{
    m_sim.SetSilent(true);
    // A silenced request is still counted as well-formed.
    EXPECT_FALSE(Ask(Hex(kStatusRequest), 100).got);
    EXPECT_EQ(m_sim.RequestCount('M'), 1u);
    m_sim.SetSilent(false);
    EXPECT_EQ(Ask(Hex(kStatusRequest)).bytes.size(), 53);
    // Confirms the silent request's answer is not merely delayed.
    EXPECT_FALSE(m_client.Receive(30).got) << "the silent request stays unanswered";

    m_sim.SetLateMs(150);
    const auto start = std::chrono::steady_clock::now();
    // The 100 ms wait ends before the 150 ms delay, so Ask sees nothing and the Receive below
    // catches the late answer.
    EXPECT_FALSE(Ask(ReadRequest(4, 4, 0), 100).got);
    const TDatagram late = m_client.Receive(1000);
    ASSERT_TRUE(late.got);
    EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(150));
    EXPECT_EQ(late.bytes.size(), 17);
    // The echoed sequence 4 shows the late datagram answers this read.
    EXPECT_EQ(Le16(late.bytes, 4), 4);
}

// korsim's --fault for this kind: silent and late map onto its switches,
// exception and close (Modbus TCP only) are refused and change nothing.
TEST_F(SimCScriptTest, FaultOptions)
{
    const auto parsed = [](const char *text) {
        TSimFaultOption fault;
        QString why;
        EXPECT_TRUE(ParseFaultOption(QString::fromLatin1(text), fault, why)) << why.toStdString();
        return fault;
    };
    // ApplyFault returns false for these two here, and the read below shows nothing changed.
    EXPECT_FALSE(ApplyFault(m_sim, parsed("exception@127.0.0.2")));
    EXPECT_FALSE(ApplyFault(m_sim, parsed("close@127.0.0.2")));
    EXPECT_EQ(Ask(ReadRequest(1, 4, 0), 500).bytes.size(), 17) << "answered as before";

    ASSERT_TRUE(ApplyFault(m_sim, parsed("silent@127.0.0.2")));
    EXPECT_FALSE(Ask(Hex(kStatusRequest), 100).got);
    // Cleared before the late case so silence does not hide the late answer.
    m_sim.ClearFaults();

    ASSERT_TRUE(ApplyFault(m_sim, parsed("late:150@127.0.0.2")));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Ask(Hex(kStatusRequest), 100).got);
    EXPECT_EQ(m_client.Receive(1000).bytes.size(), 53);
    EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(150));
}

// The demo moves while motion is on: the C variables (a temperature, the
// outdoor one, two counters), the status record's analogue values, and the
// uptime keeps running under it.
TEST_F(SimCScriptTest, DemoMovesWhileMotionIsOn)
{
    m_sim.LoadDemo();
    // 16 bytes from 0 hold the floats at 0 and 4 and the counters at 8 and 12; mid(12, 16) skips
    // the header and the echoed request.
    const auto read = [&](uint16_t sequence) { return Ask(ReadRequest(sequence, 16, 0), 500).bytes.mid(12, 16); };
    const auto status = [&] { return Ask(Hex(kStatusRequest), 500).bytes.mid(4, 48); };
    const QByteArray fixed = read(1);
    ASSERT_EQ(fixed.size(), 16);
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_EQ(HexText(read(2)), HexText(fixed)) << "without motion the variables stand still";

    // Steps every 20 ms with seed 4.
    m_sim.SetMotion(true, 20, 4);
    const QByteArray vars1 = read(3);
    const QByteArray status1 = status();
    ASSERT_EQ(vars1.size(), 16);
    ASSERT_EQ(status1.size(), 48);
    QByteArray vars2, status2;
    uint16_t sequence = 4;
    const auto moved = [&] {
        vars2 = read(sequence++);
        status2 = status();
        if (vars2.size() != 16 || status2.size() != 48)
            return false;
        // Both counters must have advanced since the first sample taken with motion on.
        const bool counted = Le32(vars2, 8) > Le32(vars1, 8) && Le32(vars2, 12) > Le32(vars1, 12);
        // Each temperature drifts with noise of its own, so one of them may
        // stand on its value for a step or two: wait until all have moved.
        bool allTemperatures = true;
        // T1..T5 sit at record bytes 26..35, two bytes each.
        for (int i = 0; i < 5; ++i)
            allTemperatures = allTemperatures && Le16(status2, 26 + 2 * i) != Le16(status1, 26 + 2 * i);
        return counted && vars2.left(8) != vars1.left(8) && allTemperatures;
    };
    // vars2 and status2 keep the values from the last call of moved, which the checks below use.
    EXPECT_TRUE(kortest::WaitUntil(moved, milliseconds(2000)));
    EXPECT_NEAR(FloatAt(vars2, 0), 23.5f, 2.0f) << "the temperature at 0 drifts around the demo's value";
    EXPECT_NEAR(FloatAt(vars2, 4), -5.0f, 9.0f) << "outdoor";
    // Both counters advance together, so their distances from the demo values 1234 and 86400 are
    // equal.
    EXPECT_EQ(Le32(vars2, 8) - 1234u, Le32(vars2, 12) - 86400u) << "both count seconds from their demo values";
    EXPECT_GT(Le32(status2, 4), Le32(status1, 4)) << "uptime still running";
    for (int i = 0; i < 5; ++i)
        EXPECT_NE(Le16(status2, 26 + 2 * i), Le16(status1, 26 + 2 * i)) << "T" << i + 1;

    // DO1 shows the burner (DI3), DO2 blinks with the seconds.
    const auto outputsFollow = [&] {
        const QByteArray s = status();
        if (s.size() != 48)
            return false;
        // DI3 is bit 2 (0x0004) of the DI word at 24; DO1 and DO2 are bits 0 and 1 of the DO word
        // at 40.
        const bool burner = (Le16(s, 24) & 0x0004) != 0;
        const uint16_t outputs = Le16(s, 40);
        // DO2 blinks, so the check waits for a sample where DO2 is on and DO1 equals DI3.
        return ((outputs & 0x0001) != 0) == burner && (outputs & 0x0002) != 0;
    };
    EXPECT_TRUE(kortest::WaitUntil(outputsFollow, milliseconds(3000)));
}

TEST_F(SimCScriptTest, FramesBrokenOnPurpose)
{
    ASSERT_TRUE(m_sim.SetMemory(8, Hex("11223344")));
    const QByteArray request = ReadRequest(5, 4, 8);
    // Length 0x000C = 8 echoed bytes + 4 image bytes.
    const char *const kNormal = "a5 61 0c00 0500 0400 08000000 11223344 33";
    ASSERT_EQ(HexText(Ask(request).bytes), HexText(Hex(kNormal)));

    const struct { const char *name; std::function<void(TSim &)> set; const char *want; } kCases[] = {
        {"wrong sequence number", [](TSim &s) { s.SetWrongSequence(true); },
         "a5 61 0c00 0600 0400 08000000 11223344 32"},
        {"bad checksum", [](TSim &s) { s.SetBadChecksum(true); }, "a5 61 0c00 0500 0400 08000000 11223344 34"},
        {"length field one over", [](TSim &s) { s.SetWrongLength(1); },
         "a5 61 0d00 0500 0400 08000000 11223344 32"},
        {"short datagram", [](TSim &s) { s.SetShortBy(3); }, "a5 61 0c00 0500 0400 08000000 1122"},
        {"over-long datagram", [](TSim &s) { s.SetExtraBytes(2); },
         "a5 61 0c00 0500 0400 08000000 11223344 33 eeee"},
        {"empty datagram", [](TSim &s) { s.SetShortBy(100); }, ""},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        c.set(m_sim);
        const TDatagram d = Ask(request);
        ASSERT_TRUE(d.got);
        EXPECT_EQ(HexText(d.bytes), HexText(Hex(c.want)));
        EXPECT_EQ(d.fromHost, kHost);
        // Faults are cleared after each case, and the exchange below proves the normal answer
        // returns before the next case.
        m_sim.ClearFaults();
        EXPECT_EQ(HexText(Ask(request).bytes), HexText(Hex(kNormal))) << "cleared";
    }

    // On the status answer the length field says 49 while 53 bytes come.
    m_sim.SetWrongLength(1);
    const QByteArray status = Ask(Hex(kStatusRequest)).bytes;
    ASSERT_EQ(status.size(), 53);
    EXPECT_EQ(Le16(status, 2), 49);
    EXPECT_EQ(ByteSum(status), 0);
}

TEST_F(SimCScriptTest, AnswerFromAnotherSender)
{
    m_sim.SetForeignSender(TSimForeign::OtherAddress);
    const TDatagram other = Ask(Hex(kStatusRequest));
    ASSERT_TRUE(other.got) << m_sim.LastError().toStdString();
    EXPECT_EQ(other.fromHost, QStringLiteral("127.0.0.102"));
    EXPECT_EQ(other.bytes.size(), 53);
    EXPECT_EQ(ByteSum(other.bytes), 0);

    m_sim.SetForeignSender(TSimForeign::OtherPort);
    const TDatagram port = Ask(Hex(kStatusRequest));
    ASSERT_TRUE(port.got) << m_sim.LastError().toStdString();
    EXPECT_EQ(port.fromHost, kHost);
    // Same address, another socket, so another port.
    EXPECT_NE(port.fromPort, m_sim.Port());
    EXPECT_EQ(port.bytes.size(), 53);

    m_sim.SetForeignSender(TSimForeign::Off);
    const TDatagram own = Ask(Hex(kStatusRequest));
    EXPECT_EQ(own.fromHost, kHost);
    EXPECT_EQ(own.fromPort, m_sim.Port());
}

TEST_F(SimCScriptTest, FaultFilterPicksCommandAndSequence)
{
    // Command filter 'a' with any sequence: silence hits reads only, status still answers.
    m_sim.SetFaultFilter('a');
    m_sim.SetSilent(true);
    EXPECT_EQ(Ask(Hex(kStatusRequest)).bytes.size(), 53);
    EXPECT_FALSE(Ask(ReadRequest(0, 4, 0), 100).got);

    // Only the second block of an area read gets a wrong echo.
    m_sim.ClearFaults();
    // Only reads with sequence number 1 are affected.
    m_sim.SetFaultFilter('a', 1);
    m_sim.SetWrongSequence(true);
    std::vector<uint16_t> echoed;
    for (uint16_t seq = 0; seq < 3; ++seq) {
        const QByteArray a = Ask(ReadRequest(seq, 512, 512u * seq)).bytes;
        ASSERT_EQ(a.size(), 525);
        echoed.push_back(Le16(a, 4));
    }
    // Sequence 1 is echoed as 1 + 1 = 2; the others come back unchanged.
    EXPECT_EQ(echoed, (std::vector<uint16_t>{0, 2, 2}));
    // The silent read of sequence 0 above is still recorded: ClearFaults leaves the read list
    // alone.
    EXPECT_EQ(m_sim.SequenceNumbers(), (std::vector<uint16_t>{0, 0, 1, 2})) << "as received";
}

TEST_F(SimCScriptTest, MemoryAndStatusSetters)
{
    // 16383 + 2 = 16385, one byte over.
    EXPECT_FALSE(m_sim.SetMemory(16383, Hex("0102"))) << "one byte over the end";
    EXPECT_FALSE(m_sim.SetMemory(0xFFFFFFFFu, Hex("01")));
    EXPECT_TRUE(m_sim.SetMemory(16383, Hex("7f")));
    // Only bytes 16380..16383 exist, so 4 of the 10 asked come back; the rest of the image is
    // still zero.
    EXPECT_EQ(m_sim.Memory(16380, 10), Hex("0000007f")) << "cut at the end of the image";
    // An offset at the image end yields nothing.
    EXPECT_TRUE(m_sim.Memory(16384, 1).isEmpty());

    ASSERT_TRUE(m_sim.SetMemoryU32(40, 0x11223344));
    ASSERT_TRUE(m_sim.SetMemoryFloat(44, 1.0f));
    // 0x11223344 little-endian is 44 33 22 11; 1.0f has the IEEE bits 0x3F800000, stored as 00 00
    // 80 3f.
    EXPECT_EQ(m_sim.Memory(40, 8), Hex("44332211 0000803f"));
    // 16381 + 4 = 16385, past the end.
    EXPECT_FALSE(m_sim.SetMemoryU32(16381, 1));

    // Two bytes are zero-filled to 48; byte 1 = 4 is read back as runMode 4.
    m_sim.SetStatusBytes(Hex("00 04"));
    EXPECT_EQ(m_sim.StatusBytes().size(), 48);
    EXPECT_EQ(m_sim.Status().runMode, 4);
    m_sim.SetRunMode(2);
    EXPECT_EQ(uint8_t(m_sim.StatusBytes()[1]), 2);
}

// What korsim --write-main-map writes, read as the program reads main.map,
// finds the demo's values where they are, also while they move.
TEST_F(SimCScriptTest, MainMapDescribesTheDemoVariablesAsTheyMove)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("main.map"));
    ASSERT_TRUE(kortest::WriteAll(path, TSim::MainMapText()));
    TCScriptVarList vars;
    vars.LoadMapFile(path);
    // The map names seven variables.
    ASSERT_EQ(vars.Count(), 7);

    TSim &sim = m_sim;
    sim.LoadDemo();
    const auto check = [&](const QByteArray &image) {
        const auto value = [&](const char *name) {
            const TCScriptVar *var = vars.FindByName(QString::fromLatin1(name));
            EXPECT_NE(var, nullptr) << name;
            if (!var)
                return 0.0;
            EXPECT_TRUE(var->IsValidForWatch()) << name;
            // Each variable is decoded from the little-endian 32-bit word at its Adr.
            return var->DecodeRaw(Le32(image, var->Adr));
        };
        // The tenths copies must equal the floats times ten, rounded.
        EXPECT_EQ(value("temperature_x10"), std::round(FloatAt(image, 0) * 10.0f));
        EXPECT_EQ(value("outdoor_x10"), std::round(FloatAt(image, 4) * 10.0f));
        EXPECT_EQ(value("pressure_x10"), std::round(FloatAt(image, 1024) * 10.0f));
        EXPECT_EQ(value("counter1"), double(Le32(image, 8)));
        EXPECT_EQ(value("counter2"), double(Le32(image, 12)));
    };
    const QByteArray still = sim.Memory(0, 1100);
    check(still);
    EXPECT_EQ(Le32(still, 48) & 0xFFFF, 235u);

    sim.SetMotion(true, 20, 4);
    QByteArray moved;
    ASSERT_TRUE(kortest::WaitUntil(
        [&] {
            moved = sim.Memory(0, 1100);
            // Waits until the counter at 8 has advanced and bytes 48..51 have changed, so check
            // runs on an image that motion has stepped.
            return Le32(moved, 8) > Le32(still, 8) && moved.mid(48, 4) != still.mid(48, 4);
        },
        milliseconds(5000)));
    check(moved);
}

TEST(SimCScript, TwoControllersOnTheirOwnAddresses)
{
    // One port number free on both addresses, so both controllers can bind it.
    const uint16_t port = SimFreeUdpPort({kHost, kHost2});
    ASSERT_NE(port, 0);
    TSim first, second;
    // Different run modes tell the two answers apart: answer byte 5 is record byte 1.
    first.SetRunMode(1);
    second.SetRunMode(2);
    ASSERT_TRUE(first.SetMemory(0, Hex("aa")));
    ASSERT_TRUE(second.SetMemory(0, Hex("bb")));
    ASSERT_TRUE(first.Start(kHost, port)) << first.LastError().toStdString();
    ASSERT_TRUE(second.Start(kHost2, port)) << second.LastError().toStdString();

    // Both asked at once from one socket; each answers from its own address.
    TUdpClient client;
    // Both requests leave before either answer is read, so the answers may come in either order;
    // seen records each as a bit.
    ASSERT_TRUE(client.Send(kHost, port, Hex(kStatusRequest)));
    ASSERT_TRUE(client.Send(kHost2, port, Hex(kStatusRequest)));
    int seen = 0;
    for (int i = 0; i < 2; ++i) {
        const TDatagram d = client.Receive();
        ASSERT_TRUE(d.got);
        ASSERT_EQ(d.bytes.size(), 53);
        EXPECT_EQ(d.fromPort, port);
        if (d.fromHost == kHost) {
            EXPECT_EQ(d.bytes[5], 1);
            seen |= 1;
        } else if (d.fromHost == kHost2) {
            EXPECT_EQ(d.bytes[5], 2);
            seen |= 2;
        }
    }
    EXPECT_EQ(seen, 3);
    // Byte 12 is the first image byte, after 4 header bytes and 8 echoed request bytes.
    EXPECT_EQ(uint8_t(client.Exchange(kHost, port, ReadRequest(0, 1, 0)).bytes[12]), 0xAA);
    EXPECT_EQ(uint8_t(client.Exchange(kHost2, port, ReadRequest(0, 1, 0)).bytes[12]), 0xBB);
    // One status request and one read each.
    EXPECT_EQ(first.TotalRequests(), 2u);
    EXPECT_EQ(second.TotalRequests(), 2u);
}

TEST(SimCScript, ServesOnlyOnLoopbackAndOwnsItsPort)
{
    TSim sim;
    EXPECT_FALSE(sim.Start(QStringLiteral("192.0.2.1"), 0));
    EXPECT_TRUE(sim.LastError().contains(QStringLiteral("loopback")));

    ASSERT_TRUE(sim.Start(kHost, 0)) << sim.LastError().toStdString();
    const uint16_t port = sim.Port();
    TSim twin;
    EXPECT_FALSE(twin.Start(kHost, port)) << "a bound port is not shared";
    EXPECT_FALSE(twin.LastError().isEmpty());

    // Stopping frees the port, even with an answer still waiting.
    TUdpClient client;
    // The delay keeps the answer queued for far longer than the Stop timing below allows.
    sim.SetLateMs(5000);
    ASSERT_TRUE(client.Send(kHost, port, Hex(kStatusRequest)));
    // Waits until the request is counted, so an answer is known to be waiting when Stop runs.
    ASSERT_TRUE(kortest::WaitUntil([&] { return sim.RequestCount('M') == 1; }, milliseconds(1000)));
    const auto start = std::chrono::steady_clock::now();
    sim.Stop();
    // Stop returns without sending or waiting for the queued answer.
    EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(500));
    EXPECT_FALSE(sim.Running());
    // The port is free again, so the twin can now bind it and answer.
    ASSERT_TRUE(twin.Start(kHost, port)) << twin.LastError().toStdString();
    EXPECT_EQ(client.Exchange(kHost, port, Hex(kStatusRequest)).bytes.size(), 53);
}

} // namespace

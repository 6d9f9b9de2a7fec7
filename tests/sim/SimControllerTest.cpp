// The simulated controller, driven by a bare POSIX socket client (kortest::TRawClient):
// nothing of the program's own Modbus code takes part, so these tests pin the
// wire as the simulator speaks it.

#include "common/RawClient.h"
#include "common/TestUtil.h"
#include "sim/SimController.h"
#include "sim/SimNet.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <chrono>
#include <thread>

namespace {

const QString kHost = QStringLiteral("127.0.0.2");
const QString kHost2 = QStringLiteral("127.0.0.3");

using std::chrono::milliseconds;

// QByteArray::fromHex skips characters that are not hex digits, so the spaces that group fields in
// the request and answer strings are ignored.
QByteArray Hex(const char *hex)
{
    return QByteArray::fromHex(hex);
}

// Frames are compared as space-separated hex text so that a failing EXPECT_EQ prints both frames
// readably rather than as raw bytes.
std::string HexText(const QByteArray &b)
{
    return b.toHex(' ').toStdString();
}

// A user-function request in the write form: id, 0x68, command, data.
QByteArray UserWrite(const QByteArray &id, uint8_t command, const QByteArray &data)
{
    // The transaction id is followed by protocol id 0 and a two-byte length whose high byte is 0.
    // Its low byte counts the unit id, the function and the command plus the data, so this helper
    // serves data of at most 252 bytes. With the 30 settings bytes used below, the length byte is
    // 33.
    QByteArray frame = id;
    frame.append(Hex("0000 00"));
    frame.append(char(3 + data.size()));
    // Unit id 0, then function 0x68, the user function.
    frame.append(Hex("00 68"));
    frame.append(char(command));
    frame.append(data);
    return frame;
}

using kortest::TRawClient;

// A float as the image holds it: low word first, each word low byte first.
float FloatAt(const QByteArray &b, int at)
{
    // Bytes are folded from at+3 down to at, so the byte at `at` ends up lowest. For 00 00 48 41
    // that gives 0x41480000, and the memcpy reinterprets it as 12.5f. Four bytes from `at` must
    // exist.
    uint32_t u = 0;
    for (int i = 3; i >= 0; --i)
        u = (u << 8) | uint8_t(b[at + i]);
    float f = 0;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

uint32_t U32At(const QByteArray &b, int at)
{
    // This uses the same byte order as FloatAt without the reinterpretation. The bytes 80 51 01 00
    // give 0x00015180, that is 86400.
    uint32_t u = 0;
    for (int i = 3; i >= 0; --i)
        u = (u << 8) | uint8_t(b[at + i]);
    return u;
}

// Function 3 of count registers from address: their bytes, or empty when the
// answer is not a whole one.
QByteArray ReadRegisters(TRawClient &client, uint16_t address, int count)
{
    // Transaction 0, protocol 0, length 6, unit 0, function 3, then the start address high byte
    // first. The count goes out as one byte after a zero high byte, so it must stay below 256.
    QByteArray request = Hex("0000 0000 0006 00 03");
    request.append(char(address >> 8)).append(char(address & 0xFF));
    request.append(char(0)).append(char(count));
    // A whole answer is 9 header bytes (7 of MBAP, the function and the byte count) plus 2 per
    // register. The 41-register I/O block gives 91. A 9-byte exception answer therefore fails the
    // size check and yields an empty array.
    const QByteArray answer = client.Exchange(request, 9 + 2 * count, 500);
    return answer.size() == 9 + 2 * count ? answer.mid(9) : QByteArray();
}

// A controller on 127.0.0.2 (a port of the kernel's choice) with one client.
class SimControllerTest : public ::testing::Test {
protected:
    // Port 0 lets the kernel pick a free port, read back through Port(). Connect returns 0 on
    // success and an errno value otherwise, as the refused-connection case checks against
    // ECONNREFUSED.
    void SetUp() override
    {
        ASSERT_TRUE(m_sim.Start(kHost, 0)) << m_sim.LastError().toStdString();
        ASSERT_NE(m_sim.Port(), 0);
        ASSERT_EQ(m_client.Connect(kHost, m_sim.Port()), 0);
    }

    // Members are destroyed in reverse order, so the client's socket goes before the controller it
    // is connected to.
    TSimController m_sim;
    TRawClient m_client;
};

// Function 3 of 0x24 = 36 registers from 0x0400 is the 72-byte identification block. Its answer is
// 9 + 72 = 81 bytes, the size the later cases wait for.
const char *const kReadIdent = "0000 0000 0006 00 03 0400 0024";

TEST_F(SimControllerTest, IdentificationCarriesTheSerial)
{
    TSimIdent ident;
    ident.firmwareMajor = 2;
    ident.firmwareMinor = 7;
    ident.serial = 123456;
    ident.typeText = "PLC-TEST";
    ASSERT_TRUE(m_sim.SetIdent(ident));
    // 25600000 / 100000 = 256, one past what a byte holds.
    EXPECT_FALSE(m_sim.SetSerial(25600000)) << "high part must fit one byte";

    const QByteArray answer = m_client.Exchange(Hex(kReadIdent), 9 + 72);
    ASSERT_EQ(answer.size(), 9 + 72) << HexText(answer);
    EXPECT_TRUE(m_client.Receive(1, 20).isEmpty()) << "nothing after the frame";
    // A length of 0x4b = 75 covers unit, function, byte count and the 72 data bytes. The byte
    // count is 0x48 = 72.
    EXPECT_EQ(answer.left(9), Hex("0000 0000 004b 00 03 48"));
    const QByteArray ident72 = answer.mid(9);
    // After firmware 2.7, serial 123456 appears as 01 (the hundred-thousands), 0x17 = 23 (the
    // thousands) and then 0x01c8 = 456.
    EXPECT_EQ(ident72.left(6), Hex("02 07 01 17 c8 01")) << "1 × 100000 + 23 × 1000 + 456, low byte first";
    // Bytes 8 to 23 hold the type text, padded with NULs to 16 bytes.
    EXPECT_EQ(ident72.mid(8, 16), QByteArray("PLC-TEST").leftJustified(16, '\0'));
    EXPECT_EQ(m_sim.Serial(), 123456u);
}

// Content set through the API and what each request gets back.
TEST_F(SimControllerTest, AnswersEachFunctionFromTheImage)
{
    // The first case reads 10 coils from 0x0200 (512). Coils 1 and 4 make the first byte 0x12, and
    // coil 9 is bit 1 of the second byte, 0x02.
    m_sim.SetCoil(TSimController::kEventCoilBase + 1, true);
    m_sim.SetCoil(TSimController::kEventCoilBase + 4, true);
    m_sim.SetCoil(TSimController::kEventCoilBase + 9, true);
    // Discrete input 5 is bit 5 of the first byte, 0x20.
    m_sim.SetDiscreteInput(5, true);
    // Register values travel raw, so 0x1234 goes out as 34 12. The same case uses transaction 7
    // and unit 5, and both must be echoed.
    m_sim.SetRegister(0x0100, 0x1234);
    m_sim.SetControlPoints({{10, "A", 1.0f}, {100, "B", 2.0f}});
    // Record 256 of file 0xFFFE: 40 registers come back as "Text" and zeros up to 80 bytes. The
    // lengths are 0x51 = 81 (reference type plus data), 0x52 = 82 for the whole response, and 0x55
    // = 85 in the MBAP header.
    m_sim.SetFileRecord(0xFFFE, 256, "Text");
    m_sim.SetUserBlock(TSimController::kCmdRunMode, Hex("01 02 03"));

    // All cases share one connection and run in order, so state carries over: the coil written in
    // the fourth case is checked after the loop. The answers with the top bit of the function set
    // carry codes 1 (unknown function or command), 2 (address or index out of range) and 3 (bad
    // value or length). Counts in user answers are 32-bit and low byte first, as in 02000000 for
    // the two control points.
    const struct {
        const char *name, *request, *answer;
    } kCases[] = {
        {"event coils from 512", "0000 0000 0006 00 01 0200 000a", "0000 0000 0005 00 01 02 12 02"},
        {"discrete inputs", "0000 0000 0006 00 02 0000 0008", "0000 0000 0004 00 02 01 20"},
        {"register raw, low byte first", "0007 0000 0006 05 03 0100 0001", "0007 0000 0005 05 03 02 3412"},
        {"write coil echoes", "0000 0000 0006 00 05 0010 ff00", "0000 0000 0006 00 05 0010 ff00"},
        {"write coil bad value", "0000 0000 0006 00 05 0010 1234", "0000 0000 0003 00 85 03"},
        {"file record", "0000 0000 000a 00 14 07 06 fffe 0100 0028",
         "0000 0000 0055 00 14 52 51 06 54657874"
         "0000000000000000000000000000000000000000000000000000000000000000000000000000"
         "0000000000000000000000000000000000000000000000000000000000000000000000000000"},
        {"file record unknown", "0000 0000 000a 00 14 07 06 0001 0000 0028", "0000 0000 0003 00 94 02"},
        {"run mode", "0000 0000 0003 00 68 01", "0000 0000 0006 00 68 01 010203"},
        {"control point count", "0000 0000 0003 00 68 02", "0000 0000 0007 00 68 02 02000000"},
        {"set point count", "0000 0000 0003 00 68 03", "0000 0000 0007 00 68 03 00000000"},
        {"description index out of range", "0000 0000 0005 00 68 04 0200", "0000 0000 0003 00 e8 02"},
        {"command with stray data", "0000 0000 0004 00 68 02 00", "0000 0000 0003 00 e8 03"},
        {"unknown user command", "0000 0000 0003 00 68 63", "0000 0000 0003 00 e8 01"},
        {"unknown function", "0000 0000 0006 00 04 0000 0001", "0000 0000 0003 00 84 01"},
        {"too many registers", "0000 0000 0006 00 03 0000 007e", "0000 0000 0003 00 83 03"},
        {"past the last register", "0000 0000 0006 00 03 ffff 0002", "0000 0000 0003 00 83 02"},
        {"write byte count wrong", "0000 0000 0009 00 10 2800 0001 04 0000", "0000 0000 0003 00 90 03"},
    };
    for (const auto &c : kCases) {
        // Failures are labelled with the case name, since all cases share this one EXPECT.
        SCOPED_TRACE(c.name);
        const QByteArray want = Hex(c.answer);
        // A longer answer would show up at the front of the next case's.
        const QByteArray got = m_client.Exchange(Hex(c.request), int(want.size()), 500);
        EXPECT_EQ(HexText(got), HexText(want));
    }
    // Coil 0x0010 was set by the echoing write. The bad-value write that followed it changed
    // nothing.
    EXPECT_TRUE(m_sim.Coil(0x0010));
    // Frames of another protocol are dropped unanswered.
    EXPECT_TRUE(m_client.Exchange(Hex("0000 0001 0006 00 03 0000 0001"), 1, 50).isEmpty());
}

TEST_F(SimControllerTest, Fc16WriteLandsLowWordFirst)
{
    // 12.5f is 0x41480000: in memory 00 00 48 41, sent in that order.
    const QByteArray answer = m_client.Exchange(Hex("0000 0000 000b 00 10 2802 0002 04 00004841"), 12);
    EXPECT_EQ(HexText(answer), HexText(Hex("0000 0000 0006 00 10 2802 0002")));
    // Each register takes its two data bytes low byte first, so 00 00 lands in 0x2802 as 0x0000
    // and 48 41 lands in 0x2803 as 0x4148.
    EXPECT_EQ(m_sim.Register(0x2802), 0x0000);
    EXPECT_EQ(m_sim.Register(0x2803), 0x4148);
    EXPECT_EQ(m_sim.Float(0x2802), 12.5f);

    // And the other way: a value set in the image reads back in that order.
    m_sim.SetFloat(0x2000, 12.5f);
    // Two registers make 9 + 4 = 13 bytes.
    const QByteArray read = m_client.Exchange(Hex("0000 0000 0006 00 03 2000 0002"), 13);
    EXPECT_EQ(HexText(read), HexText(Hex("0000 0000 0007 00 03 04 00004841")));
}

TEST_F(SimControllerTest, PointDescriptionsAndKorChannels)
{
    m_sim.SetControlPoints({{10, "First", 0}, {1000, "Second", 0}});
    m_sim.SetSetPoints({{100, -50, 900, "Limit", 1.5f}});
    m_sim.SetKorChannels({{0x1000, 0x1001, "Name", 3, 8, 2, 3}, {5, 0, "Pump", 7, 1, 0, 1}});

    // Command 4 with index 0100, that is 1, asks for the second control point. Its answer holds
    // the address 1000 (e8030000) and an 82-byte name, and the MBAP length is 0x59 = 89.
    const QByteArray cp = m_client.Exchange(Hex("0000 0000 0005 00 68 04 0100"), 9 + 86);
    ASSERT_EQ(cp.size(), 9 + 86);
    EXPECT_EQ(cp.left(9), Hex("0000 0000 0059 00 68 04"));
    EXPECT_EQ(cp.mid(9, 4), Hex("e8030000"));
    EXPECT_EQ(cp.mid(13, 82), QByteArray("Second").leftJustified(82, '\0'));

    // For set point 0, the answer holds 100, -50 (ceffffff) and 900 (0x384) as 32-bit values, then
    // an 80-byte name. The point's value 1.5 sits as a float at kSetPointBase.
    const QByteArray sp = m_client.Exchange(Hex("0000 0000 0005 00 68 05 0000"), 9 + 94);
    ASSERT_EQ(sp.size(), 9 + 94);
    EXPECT_EQ(sp.mid(9, 12), Hex("64000000 ceffffff 84030000"));
    EXPECT_EQ(sp.mid(21, 80), QByteArray("Limit").leftJustified(80, '\0'));
    EXPECT_EQ(m_sim.Float(TSimController::kSetPointBase), 1.5f);

    const QByteArray count = m_client.Exchange(Hex("0000 0000 0006 00 03 4000 0001"), 11);
    EXPECT_EQ(count.mid(9), Hex("0200")) << "channel count low byte first";
    // 0x4011 with 16 registers returns the second channel's 32 bytes. They are words 5 and 0,
    // "Pump" padded with NULs to 23 bytes, bytes 7 and 1, a zero word and 1.
    const QByteArray item = m_client.Exchange(Hex("0000 0000 0006 00 03 4011 0010"), 9 + 32);
    ASSERT_EQ(item.size(), 9 + 32);
    EXPECT_EQ(HexText(item.mid(9)),
              HexText(Hex("0500 0000 50756d70 00000000000000000000000000000000000000 07 01 0000 01")));
}

TEST_F(SimControllerTest, IoBlockLayout)
{
    TSimIoState io;
    io.doBits = 0x0401;
    io.t[4] = 1.0f;
    io.faultBits = 0x0041;
    io.ao2 = -2.0f;
    io.day = 31;
    io.year = 2025;
    io.hour = 23;
    io.ubat = 3.5f;
    m_sim.SetIoState(io);

    // 0x29 = 41 registers is the whole 82-byte block. The offsets used below are T1..T5 at 32..51,
    // fault bits at 60, AO1 at 62 (register 31), AO2 at 66, the clock at 70 and UBAT at 78.
    const QByteArray answer = m_client.Exchange(Hex("0000 0000 0006 00 03 0000 0029"), 9 + 82);
    ASSERT_EQ(answer.size(), 9 + 82);
    const QByteArray b = answer.mid(9);
    EXPECT_EQ(b.mid(0, 2), Hex("0104"));
    EXPECT_EQ(b.mid(48, 4), Hex("0000803f")) << "T5";
    EXPECT_EQ(b.mid(60, 2), Hex("4100")) << "fault bits";
    EXPECT_EQ(b.mid(66, 4), Hex("000000c0")) << "AO2";
    // 2025 is 0x07e9 and hour 23 is 0x0017, each two bytes low first. The month was not set here
    // and reads 1.
    EXPECT_EQ(b.mid(70, 8), Hex("1f 01 e907 00 00 1700")) << "day, month, year, second, minute, hour";
    // 3.5f is 0x40600000, and -2.0f above is 0xc0000000.
    EXPECT_EQ(b.mid(78, 4), Hex("00006040")) << "UBAT";
}

TEST_F(SimControllerTest, UserWriteEchoesItsIdAndStoresTheBlock)
{
    const QByteArray before = m_sim.UserBlock(TSimController::kCmdReadNtp);
    // replace(2, 8, …) overwrites 8 bytes in place, so the block stays 30 bytes with 1 in byte 0
    // and the name from byte 2.
    QByteArray settings(30, '\0');
    settings[0] = 1;
    settings.replace(2, 8, "ntp.test");
    const QByteArray request = UserWrite(Hex("3412"), TSimController::kCmdWriteNtp, settings);

    // The answer echoes transaction 3412 and the command byte 0x2d, then 3 bytes whose first is
    // the write result. That result is 1 until SetWriteResult changes it.
    EXPECT_EQ(HexText(m_client.Exchange(request, 12)), HexText(Hex("3412 0000 0006 00 68 2d 010000")));
    const QByteArray after = m_sim.UserBlock(TSimController::kCmdReadNtp);
    EXPECT_EQ(after.left(30), settings);
    EXPECT_EQ(after.mid(30), before.mid(30)) << "the last two bytes are never written";

    m_sim.SetWriteResult(0);
    EXPECT_EQ(HexText(m_client.Exchange(request, 12)), HexText(Hex("3412 0000 0006 00 68 2d 000000")));
    // A write of the wrong size changes nothing.
    EXPECT_EQ(HexText(m_client.Exchange(UserWrite(Hex("3412"), TSimController::kCmdWriteNtp, settings.left(29)), 9)),
              HexText(Hex("3412 0000 0003 00 e8 03")));
}

TEST_F(SimControllerTest, ExceptionSwitch)
{
    m_sim.SetException(2);
    // Waiting for 91 bytes within 100 ms shows that the exception answer is all that arrives, even
    // though 91 bytes would be a full I/O-block answer.
    const QByteArray got = m_client.Exchange(Hex("0000 0000 0006 00 03 0000 0029"), 91, 100);
    EXPECT_EQ(HexText(got), HexText(Hex("0000 0000 0003 00 83 02"))) << "9 bytes and no more";

    // Limited to one user command, the others are answered as usual.
    m_sim.SetFaultFilter(TSimController::kUserFunction, TSimController::kCmdControlPointCount);
    // Command 2 falls under the filter and gets e8 02. Command 3 is not filtered and gets its
    // normal 13-byte count answer.
    EXPECT_EQ(HexText(m_client.Exchange(Hex("0000 0000 0003 00 68 02"), 9)),
              HexText(Hex("0000 0000 0003 00 e8 02")));
    EXPECT_EQ(m_client.Exchange(Hex("0000 0000 0003 00 68 03"), 13).size(), 13);
}

// Limited to one start address: one set point's write fails, its
// neighbour's is written; requests without an address never fail.
TEST_F(SimControllerTest, FaultLimitedToOneAddress)
{
    m_sim.SetException(4);
    m_sim.SetFaultFilter(16);
    m_sim.SetFaultAddress(0x2806);
    // 00002040 is 2.5f (0x40200000). Only the FC16 write starting at 0x2806 fails, and 0x2806
    // keeps 0.0.
    EXPECT_EQ(HexText(m_client.Exchange(Hex("0000 0000 000b 00 10 2806 0002 04 00002040"), 9)),
              HexText(Hex("0000 0000 0003 00 90 04")));
    EXPECT_EQ(HexText(m_client.Exchange(Hex("0000 0000 000b 00 10 2804 0002 04 00002040"), 12)),
              HexText(Hex("0000 0000 0006 00 10 2804 0002")));
    EXPECT_EQ(m_sim.Float(0x2804), 2.5f);
    EXPECT_EQ(m_sim.Float(0x2806), 0.0f);

    // With no function filter but the address still set, the read at 0x2806 now fails too. The
    // user command carries no start address and is answered.
    m_sim.SetFaultFilter();
    EXPECT_EQ(HexText(m_client.Exchange(Hex("0000 0000 0006 00 03 2806 0002"), 9)),
              HexText(Hex("0000 0000 0003 00 83 04")));
    EXPECT_EQ(m_client.Exchange(Hex("0000 0000 0003 00 68 02"), 13).size(), 13) << "no address: answered";

    m_sim.ClearFaults();
    EXPECT_EQ(m_client.Exchange(Hex("0000 0000 0006 00 03 2806 0002"), 13).size(), 13);
}

TEST_F(SimControllerTest, WrongTransactionIdSwitch)
{
    m_sim.SetWrongTransactionId(true);
    const QByteArray got = m_client.Exchange(Hex("1234 0000 0003 00 68 02"), 13);
    ASSERT_EQ(got.size(), 13);
    // Only the first two bytes, the transaction id, are altered. The rest of the count answer must
    // match.
    EXPECT_NE(got[0], '\x12');
    EXPECT_NE(got[1], '\x34');
    EXPECT_EQ(got.mid(2), Hex("0000 0007 00 68 02 00000000"));
}

TEST_F(SimControllerTest, SilentSwitchSendsNothing)
{
    m_sim.SetSilent(true);
    EXPECT_TRUE(m_client.Exchange(Hex(kReadIdent), 1, 100).isEmpty());
    EXPECT_FALSE(m_client.Closed());
    // The unanswered request is still counted, and the connection stays open.
    EXPECT_EQ(m_sim.RequestCount(3), 1u);

    m_sim.SetSilent(false);
    EXPECT_EQ(m_client.Exchange(Hex(kReadIdent), 81).size(), 81);
    // Turning the switch off answers new requests only; no late answer arrives for the silenced
    // one.
    EXPECT_TRUE(m_client.Receive(1, 50).isEmpty()) << "the silent request stays unanswered";
}

TEST_F(SimControllerTest, LateShortLongAndSplitAnswers)
{
    m_sim.SetLateMs(150);
    const auto start = std::chrono::steady_clock::now();
    // The 100 ms wait gives up before the 150 ms delay. The full 81 bytes arrive later on the same
    // connection, at least 150 ms after the send.
    EXPECT_TRUE(m_client.Exchange(Hex(kReadIdent), 81, 100).isEmpty());
    EXPECT_EQ(m_client.Receive(81, 1000).size(), 81);
    EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(150));
    m_sim.SetLateMs(0);

    m_sim.SetShortBy(1);
    EXPECT_EQ(m_client.Exchange(Hex(kReadIdent), 81, 100).size(), 80);
    m_sim.SetShortBy(0);

    m_sim.SetExtraBytes(9);
    const QByteArray longer = m_client.Exchange(Hex(kReadIdent), 91, 200);
    // 81 bytes plus the 9 extra make 90, so a wait for 91 ends on the timeout with 90.
    EXPECT_EQ(longer.size(), 90);
    EXPECT_EQ(longer.left(9), Hex("0000 0000 004b 00 03 48")) << "the frame itself is unchanged";
    m_sim.SetExtraBytes(0);

    m_sim.SetSplitReply(true, 2);
    const auto splitStart = std::chrono::steady_clock::now();
    const QByteArray split = m_client.Exchange(Hex("0000 0000 0006 00 05 0001 ff00"), 12);
    EXPECT_EQ(HexText(split), HexText(Hex("0000 0000 0006 00 05 0001 ff00")));
    // The 12-byte echo must come in more than one read and no sooner than 22 ms after the send.
    EXPECT_GT(m_client.Reads(), 1);
    EXPECT_GE(std::chrono::steady_clock::now() - splitStart, milliseconds(22));
}

TEST_F(SimControllerTest, CloseMidFrameAndCloseConnections)
{
    m_sim.SetCloseMidFrame(true);
    const QByteArray half = m_client.Exchange(Hex(kReadIdent), 81);
    // Some bytes, but fewer than the 81 of a whole frame, arrive before the close.
    EXPECT_GT(half.size(), 0);
    EXPECT_LT(half.size(), 81);
    EXPECT_TRUE(m_client.Closed()) << "the end of the connection follows the half frame";

    m_sim.ClearFaults();
    TRawClient other;
    ASSERT_EQ(other.Connect(kHost, m_sim.Port()), 0);
    EXPECT_EQ(other.Exchange(Hex(kReadIdent), 81).size(), 81);
    // The controller closes every open connection. The next receive sees the end of the stream,
    // not data.
    m_sim.CloseConnections();
    EXPECT_TRUE(other.Receive(1, 500).isEmpty());
    EXPECT_TRUE(other.Closed());
}

TEST_F(SimControllerTest, RefusedConnectionsAndSeveralClients)
{
    ASSERT_TRUE(m_sim.SetRefuseConnections(true));
    TRawClient refused;
    // Refusing new connections leaves the one made in SetUp open.
    EXPECT_EQ(refused.Connect(kHost, m_sim.Port()), ECONNREFUSED);
    EXPECT_EQ(m_client.Exchange(Hex(kReadIdent), 81).size(), 81) << "open connections keep working";

    ASSERT_TRUE(m_sim.SetRefuseConnections(false)) << m_sim.LastError().toStdString();
    TRawClient second, third;
    ASSERT_EQ(second.Connect(kHost, m_sim.Port()), 0);
    ASSERT_EQ(third.Connect(kHost, m_sim.Port()), 0);
    ASSERT_TRUE(second.Send(Hex("0001 0000 0006 00 03 0400 0001")));
    ASSERT_TRUE(third.Send(Hex("0002 0000 0006 00 03 0400 0001")));
    // Both requests are in flight before either answer is read. Reading third first shows that
    // each connection gets its own answer, matched by its transaction id.
    EXPECT_EQ(third.Receive(11).left(2), Hex("0002"));
    EXPECT_EQ(second.Receive(11).left(2), Hex("0001"));
    // The three are m_client, second and third; the refused attempt does not count. The three
    // function-3 requests are m_client's identification read and the two above.
    EXPECT_EQ(m_sim.ConnectionCount(), 3);
    EXPECT_EQ(m_sim.RequestCount(3), 3u);
    EXPECT_EQ(m_sim.LastRequest().size(), 12);
}

TEST_F(SimControllerTest, FrameLengthNoModbusFrameHasClosesTheConnection)
{
    // A length field of 0 cannot hold even the unit id, so nothing is answered and the connection
    // is closed.
    EXPECT_TRUE(m_client.Exchange(Hex("0000 0000 0000 00 03"), 1, 500).isEmpty());
    EXPECT_TRUE(m_client.Closed());
}

// Motion is off until asked for; on, the demo's values move over the wire,
// the clock shows the local time, outputs follow a set point written by a
// client, and off again everything stands still.
TEST_F(SimControllerTest, DemoMovesOnlyWhileMotionIsOn)
{
    using namespace std::chrono_literals;
    m_sim.LoadDemo();
    // With motion off, the demo image is fixed, so two reads 100 ms apart must give equal bytes.
    const QByteArray fixedIo = ReadRegisters(m_client, 0, TSimController::kIoStateRegisters);
    ASSERT_EQ(fixedIo.size(), 82);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(HexText(ReadRegisters(m_client, 0, TSimController::kIoStateRegisters)), HexText(fixedIo))
        << "without motion nothing moves";

    m_sim.SetMotion(true, 20, 3);
    // 8 registers are the first four control-point floats.
    const QByteArray points1 = ReadRegisters(m_client, TSimController::kControlPointBase, 8);
    const QByteArray io1 = ReadRegisters(m_client, 0, TSimController::kIoStateRegisters);
    ASSERT_EQ(points1.size(), 16);
    ASSERT_EQ(io1.size(), 82);
    QByteArray points2, io2;
    // The measuring noise alone changes every value at every step.
    const auto allMoved = [&] {
        points2 = ReadRegisters(m_client, TSimController::kControlPointBase, 8);
        io2 = ReadRegisters(m_client, 0, TSimController::kIoStateRegisters);
        if (points2.size() != 16 || io2.size() != 82)
            return false;
        for (int i = 0; i < 4; ++i) {
            if (FloatAt(points2, 4 * i) == FloatAt(points1, 4 * i))
                return false;
        }
        // A single reading that leaves any one of these values unchanged makes WaitUntil try
        // again.
        for (int at = 32; at < 60; at += 4) {   // T1..T5, AI1, AI2
            if (FloatAt(io2, at) == FloatAt(io1, at))
                return false;
        }
        return true;
    };
    EXPECT_TRUE(kortest::WaitUntil(allMoved));
    // Offset 0 is the first control point and offset 8 is the third.
    EXPECT_NEAR(FloatAt(points2, 0), 65.4f, 7.0f) << "supply, from the demo's value";
    EXPECT_NEAR(FloatAt(points2, 8), 3.2f, 1.6f) << "pressure, bar";
    EXPECT_EQ(HexText(io2.mid(60, 2)), HexText(fixedIo.mid(60, 2))) << "fault bits are left alone";
    EXPECT_EQ(HexText(io2.mid(78, 4)), HexText(fixedIo.mid(78, 4))) << "UBAT is left alone";

    // Day, month, year, second, minute, hour: the local time, within a step.
    const QByteArray clock = io2.mid(70, 8);
    // The date comes from year bytes 2–3 (low first), month byte 1 and day byte 0. The time comes
    // from hour bytes 6–7, minute byte 5 and second byte 4. An invalid date or time fails the
    // ASSERT before the comparison.
    const QDateTime shown(QDate(uint8_t(clock[2]) | (uint8_t(clock[3]) << 8), uint8_t(clock[1]), uint8_t(clock[0])),
                          QTime(uint8_t(clock[6]) | (uint8_t(clock[7]) << 8), uint8_t(clock[5]), uint8_t(clock[4])));
    ASSERT_TRUE(shown.isValid()) << HexText(clock);
    EXPECT_LE(std::abs(shown.secsTo(QDateTime::currentDateTime())), 2);

    // AO1 starts at the demo's 55 and heads for set point 0 (70); a client
    // writes 30, and it turns round.
    const float ao1AtWrite = FloatAt(ReadRegisters(m_client, 31, 2), 0);
    EXPECT_EQ(HexText(m_client.Exchange(Hex("0000 0000 000b 00 10 2800 0002 04 0000f041"), 12)),
              HexText(Hex("0000 0000 0006 00 10 2800 0002")));
    float ao1 = ao1AtWrite;
    EXPECT_TRUE(kortest::WaitUntil(
        [&] {
            const QByteArray b = ReadRegisters(m_client, 31, 2);
            ao1 = b.size() == 4 ? FloatAt(b, 0) : ao1;
            return ao1 < ao1AtWrite - 0.1f;
        }))
        << "AO1 " << ao1 << ", " << ao1AtWrite << " when set point 0 became 30";
    // AO1 must have fallen at least 0.1 below its value at the write, yet still be above 30.
    EXPECT_GT(ao1, 30.0f) << "a lag, not a jump";

    m_sim.SetMotion(false);
    // After motion is switched off, two reads 100 ms apart must be byte for byte equal.
    const QByteArray frozen = ReadRegisters(m_client, 0, TSimController::kIoStateRegisters);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(HexText(ReadRegisters(m_client, 0, TSimController::kIoStateRegisters)), HexText(frozen));
}

// The KOR demo: the air temperature moves, the running seconds count and AO1
// follows the word set point at 0x1002.
TEST(SimController, KorDemoMovesAndFollowsItsWordSetPoint)
{
    using namespace std::chrono_literals;
    // Setup before Start is allowed: the demo and motion are set before the controller serves.
    TSimController sim(TSimKind::Kor);
    sim.LoadDemo();
    sim.SetMotion(true, 20, 1);
    ASSERT_TRUE(sim.Start(kHost, 0)) << sim.LastError().toStdString();
    TRawClient client;
    ASSERT_EQ(client.Connect(kHost, sim.Port()), 0);

    // 0x1000 float, 0x1002 set point, 0x1003 seconds.
    const QByteArray first = ReadRegisters(client, 0x1000, 5);
    ASSERT_EQ(first.size(), 10);
    EXPECT_GE(U32At(first, 6), 86400u);
    // 0x0016 = 22, low byte first.
    EXPECT_EQ(HexText(first.mid(4, 2)), HexText(Hex("1600"))) << "the demo's set point, 22";
    QByteArray later;
    EXPECT_TRUE(kortest::WaitUntil(
        [&] {
            later = ReadRegisters(client, 0x1000, 5);
            return later.size() == 10 && U32At(later, 6) > U32At(first, 6) && FloatAt(later, 0) != FloatAt(first, 0);
        }));
    EXPECT_NEAR(FloatAt(later, 0), 22.0f, 3.0f) << "air temperature";

    // AO1 starts at 55 and heads for 22; set point 90 turns it upwards.
    const float ao1AtWrite = FloatAt(ReadRegisters(client, 31, 2), 0);
    // FC16 of one register with byte count 2 writes 5a00, that is 90, to 0x1002.
    EXPECT_EQ(client.Exchange(Hex("0000 0000 0009 00 10 1002 0001 02 5a00"), 12).size(), 12);
    EXPECT_TRUE(kortest::WaitUntil(
        [&] {
            const QByteArray b = ReadRegisters(client, 31, 2);
            return b.size() == 4 && FloatAt(b, 0) > ao1AtWrite + 0.1f;
        }));
}

TEST(SimController, TwoControllersOnTheirOwnAddresses)
{
    // SimFreePort returns a port free on both addresses, or 0 when it finds none. Both controllers
    // then bind that same port, each on its own address.
    const uint16_t port = SimFreePort({kHost, kHost2});
    ASSERT_NE(port, 0);
    TSimController first, second(TSimKind::Kor);
    ASSERT_TRUE(first.SetSerial(200001));
    ASSERT_TRUE(second.SetSerial(300002));
    ASSERT_TRUE(first.Start(kHost, port)) << first.LastError().toStdString();
    ASSERT_TRUE(second.Start(kHost2, port)) << second.LastError().toStdString();

    TRawClient a, b;
    ASSERT_EQ(a.Connect(kHost, port), 0);
    ASSERT_EQ(b.Connect(kHost2, port), 0);
    const QByteArray identA = a.Exchange(Hex(kReadIdent), 81);
    const QByteArray identB = b.Exchange(Hex(kReadIdent), 81);
    ASSERT_EQ(identA.size(), 81);
    ASSERT_EQ(identB.size(), 81);
    // Bytes 11 to 14 are identification bytes 2 to 5: the hundred-thousands, the thousands and the
    // rest low byte first. 200001 gives 2, 0, 1.
    EXPECT_EQ(identA.mid(11, 4), Hex("02 00 0100")) << "200001";
    EXPECT_EQ(identB.mid(11, 4), Hex("03 00 0200")) << "300002";
    // One request each shows that each controller served only the client on its own address.
    EXPECT_EQ(first.TotalRequests(), 1u);
    EXPECT_EQ(second.TotalRequests(), 1u);
}

TEST(SimController, ServesOnlyOnLoopback)
{
    TSimController sim;
    EXPECT_FALSE(sim.Start(QStringLiteral("192.0.2.1"), 0));
    EXPECT_TRUE(sim.LastError().contains(QStringLiteral("loopback")));
    EXPECT_FALSE(SimLoopbackUsable(QStringLiteral("192.0.2.1")));
    EXPECT_TRUE(SimLoopbackUsable(kHost));
    EXPECT_EQ(SimLoopbackPlus(kHost, 1), kHost2);
    EXPECT_TRUE(SimLoopbackPlus(QStringLiteral("127.255.255.254"), 1).isEmpty());

    // A port that is taken is reported, not served twice.
    ASSERT_TRUE(sim.Start(kHost, 0));
    TSimController twin;
    // Binding the same address and port a second time fails, and the error text is kept.
    EXPECT_FALSE(twin.Start(kHost, sim.Port()));
    EXPECT_FALSE(twin.LastError().isEmpty());
}

// korsim adds the hint about root to a failed bind only when the failure was
// a refused permission: beside another simulator on the same address the
// port is simply in use, and root would not help.
TEST(SimController, BindFailureNamesTheRealCause)
{
    TSimController sim, twin;
    ASSERT_TRUE(sim.Start(kHost, 0)) << sim.LastError().toStdString();
    ASSERT_FALSE(twin.Start(kHost, sim.Port()));
    // The twin's bind failed because the port was in use, so the error keeps that errno text and
    // gets no hint about root.
    const QString inUse = SimBindFailureText(twin.LastError(), 502);
    EXPECT_TRUE(inUse.contains(QString::fromLocal8Bit(std::strerror(EADDRINUSE)))) << inUse.toStdString();
    EXPECT_FALSE(inUse.contains(QStringLiteral("root"))) << inUse.toStdString();

    const QString refused = QStringLiteral("bind 127.0.0.2:502: ") + QString::fromLocal8Bit(std::strerror(EACCES));
    // 502 is below 1024, where binding needs privilege on Unix. The same EACCES text for port 5020
    // comes back unchanged.
    EXPECT_TRUE(SimBindFailureText(refused, 502).contains(QStringLiteral("need root"))) << "a refused low port";
    EXPECT_EQ(SimBindFailureText(refused, 5020), refused) << "a high port needs no root";
}

} // namespace

// The chart demo switch: off by default; on, control point 1 runs a slow
// sine within 40..60 and DI1 of the I/O block changes every 5 s.
TEST(SimController, ChartDemoShapes)
{
    using namespace std::chrono_literals;
    TSimController sim(TSimKind::Fbd);
    sim.LoadDemo();
    sim.SetMotion(true, 20, 1);
    ASSERT_TRUE(sim.Start(kHost, 0)) << sim.LastError().toStdString();
    TRawClient client;
    ASSERT_EQ(client.Connect(kHost, sim.Port()), 0);
    // With the chart demo off, the first control point keeps the plant model's value near 65.4.
    std::this_thread::sleep_for(100ms);
    EXPECT_NEAR(FloatAt(ReadRegisters(client, TSimController::kControlPointBase, 2), 0), 65.4f, 7.0f)
        << "off: the plant's supply temperature";

    sim.SetChartDemo(true);
    std::this_thread::sleep_for(100ms);   // a few steps of 20 ms
    bool seen[2] = {false, false};
    float low = 1e9f, high = -1e9f;
    EXPECT_TRUE(kortest::WaitUntil(
        [&] {
            const QByteArray point = ReadRegisters(client, TSimController::kControlPointBase, 2);
            // Register 1 holds the DI bits low byte first, so bit 0 of the first byte is DI1. Its
            // value indexes seen[] directly.
            const QByteArray di = ReadRegisters(client, 1, 1);   // DI bits, low byte first
            if (point.size() == 4) {
                low = std::min(low, FloatAt(point, 0));
                high = std::max(high, FloatAt(point, 0));
            }
            if (di.size() == 2)
                seen[uint8_t(di[0]) & 1] = true;
            return seen[0] && seen[1];
        },
        7000ms))
        << "DI1 toggles";
    // The minimum and maximum span every reading taken while waiting, and none may leave 40..60.
    EXPECT_GE(low, 40.0f);
    EXPECT_LE(high, 60.0f);
}

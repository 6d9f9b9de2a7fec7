/*
 * Checks Kor500 frames byte for byte: the requests the builders produce, which received answers
 * CheckAnswer accepts, and how status and read answers are decoded. A frame is a marker, a command
 * byte, a 16-bit little-endian data length, the data and a final byte that makes all bytes sum to
 * zero modulo 256. Requests use marker 0x5A and answers use 0xA5. The last two tests decode the
 * channel, counter and run-mode fields of a TCScriptStatus.
 */
#include <gtest/gtest.h>

#include "plc/Kor500.h"

namespace {

// An answer frame as a controller sends it: marker, command, L, data, checksum.
QByteArray Answer(char command, const QByteArray &data)
{
    QByteArray f;
    f.append(char(0xA5));
    f.append(command);
    // Length low byte first, then high byte.
    f.append(char(data.size() & 0xFF));
    f.append(char(data.size() >> 8));
    f.append(data);
    quint8 sum = 0;
    for (char c : f)
        sum = quint8(sum + quint8(c));
    // The two's complement makes the sum come to zero: for command 'a' (0x61) with no data, the
    // sum is 0xA5 + 0x61 = 0x106, which is 0x06 modulo 256, so the checksum byte is 0xFA.
    f.append(char(quint8(-sum)));
    return f;
}

QByteArray StatusData()
{
    QByteArray d(TCScriptStatus::kSize, '\0');
    // Run mode 3, which the decode test reads back through GetRunMode.
    d[1] = 3;
    return d;
}

// Takes the frame by value, so the caller's copy stays intact and cases can be nested.
QByteArray WithByte(QByteArray f, int index, quint8 value)
{
    f[index] = char(value);
    return f;
}

} // namespace

TEST(Kor500Frame, RequestsAreByteExact)
{
    // The bytes sum to zero: 0x5A + 0x4D + 0x04 + 0x55 = 0x100.
    EXPECT_EQ(BuildKor500StatusRequest().toHex(' '), QByteArray("5a 4d 04 00 00 00 00 00 55"));

    TKor500ReadRequest r;
    r.SequenceNumber = 0;
    r.Length = 512;
    r.Offset = 0;
    // Data is sequence number (2 bytes), length (2) and offset (4), each little-endian: 512 gives
    // 00 02. Checksum: 0x5A + 0x61 + 0x08 + 0x02 + 0x3B = 0x100.
    EXPECT_EQ(BuildKor500ReadRequest(r).toHex(' '), QByteArray("5a 61 08 00 00 00 00 02 00 00 00 00 3b"));

    r.SequenceNumber = 0x0102;
    r.Length = 276;
    r.Offset = 0x00003FFF;
    const QByteArray f = BuildKor500ReadRequest(r);
    ASSERT_EQ(f.size(), 13);
    // 0x0102 gives 02 01, 276 (0x114) gives 14 01 and 0x3FFF gives ff 3f 00 00.
    EXPECT_EQ(f.mid(4, 8).toHex(' '), QByteArray("02 01 14 01 ff 3f 00 00"));
    quint8 sum = 0;
    for (char c : f)
        sum = quint8(sum + quint8(c));
    EXPECT_EQ(sum, 0);

    // A read that would need a larger answer than the protocol allows is not built.
    r.Length = 513;
    // Both a length above 512 and a length of zero give an empty frame rather than a request.
    EXPECT_TRUE(BuildKor500ReadRequest(r).isEmpty());
    r.Length = 0;
    EXPECT_TRUE(BuildKor500ReadRequest(r).isEmpty());
    EXPECT_EQ(GetKor500ReadRequestSize(), 8);

    TKor500Frame frame;
    // A rejected header leaves the frame empty.
    EXPECT_FALSE(frame.SetHeader('a', TKor500Frame::kMaxDataLength + 1));
    EXPECT_EQ(frame.GetSize(), 0);
    ASSERT_TRUE(frame.SetHeader('a', TKor500Frame::kMaxDataLength));
    EXPECT_EQ(frame.GetSize(), TKor500Frame::kMaxSize);
}

TEST(Kor500Frame, AnswerAcceptance)
{
    const QByteArray good = Answer('M', StatusData());
    // 53 bytes = 4 header bytes + kSize + 1 checksum byte, so kSize is 48 here; the 47- and
    // 49-byte decodes below fall one byte either side of it.
    ASSERT_EQ(good.size(), 53);
    QByteArray longL = Answer('a', QByteArray(TKor500Frame::kMaxDataLength + 1, '\0'));
    // Only the length bytes change, to 0xFFFF. The checksum is left as it was, so acceptance must
    // stay false whatever order the length and sum checks run in.
    QByteArray hugeL = WithByte(WithByte(good, 2, 0xFF), 3, 0xFF);  // L = 65535 on 53 bytes

    const struct { const char *name; QByteArray frame; char command; bool ok; } kCases[] = {
        {"status answer", good, 'M', true},
        {"checksum off by one", WithByte(good, 52, quint8(good[52]) + 1), 'M', false},
        {"request marker", Answer('M', StatusData()).replace(0, 1, "\x5a"), 'M', false},
        {"other command", good, 'a', false},
        {"command byte changed", WithByte(good, 1, 'N'), 'M', false},
        {"one byte short", good.left(52), 'M', false},
        {"one byte over", good + QByteArray(1, '\0'), 'M', false},
        {"head only", good.left(4), 'M', false},
        {"empty", QByteArray(), 'M', false},
        {"L above maximum", longL, 'a', false},
        {"L far above the bytes", hugeL, 'M', false},
        {"largest read answer", Answer('a', QByteArray(TKor500Frame::kMaxDataLength, '\x11')), 'a', true},
        {"empty data", Answer('a', QByteArray()), 'a', true},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TKor500Frame::FromReceived(c.frame).CheckAnswer(quint8(c.command)), c.ok);
    }

    // The request marker check alone: a correct sum with marker 0x5A.
    QByteArray asRequest = good;
    // With the checksum raised by the same 0x4B the marker dropped, the sum is still zero, so only
    // the marker check can refuse the frame.
    asRequest[0] = char(0x5A);
    asRequest[52] = char(quint8(good[52]) + 0x4B);  // 0xA5 - 0x5A, sum still 0
    EXPECT_FALSE(TKor500Frame::FromReceived(asRequest).CheckAnswer('M'));
}

TEST(Kor500Frame, StatusAndReadAnswers)
{
    TCScriptStatus status;
    EXPECT_TRUE(DecodeKor500StatusAnswer(Answer('M', StatusData()), status));
    EXPECT_EQ(status.GetRunMode(), 3);
    TCScriptStatus untouched;
    // The status data must be exactly kSize bytes. A refused decode leaves the output equal to a
    // default object.
    EXPECT_FALSE(DecodeKor500StatusAnswer(Answer('M', QByteArray(47, '\0')), untouched));
    EXPECT_FALSE(DecodeKor500StatusAnswer(Answer('M', QByteArray(49, '\0')), untouched));
    EXPECT_EQ(untouched, TCScriptStatus());

    TKor500ReadRequest request;
    request.SequenceNumber = 2;
    request.Length = 4;
    request.Offset = 100;
    // A read answer repeats the 8 encoded request bytes ahead of the block.
    const auto echoed = [](const TKor500ReadRequest &r, const QByteArray &block) {
        const TKor500ReadRequest::TBytes b = r.Encode();
        return Answer('a', QByteArray(reinterpret_cast<const char *>(b.data()), 8) + block);
    };
    TKor500ReadRequest echo;
    QByteArray block;
    ASSERT_TRUE(DecodeKor500ReadAnswer(echoed(request, "\x01\x02\x03\x04"), request, echo, block));
    EXPECT_EQ(echo, request);
    EXPECT_EQ(block, QByteArray("\x01\x02\x03\x04"));

    TKor500ReadRequest other = request;
    other.SequenceNumber = 1;
    // The repeated sequence number must match the request that was sent.
    EXPECT_FALSE(DecodeKor500ReadAnswer(echoed(other, "\x01\x02\x03\x04"), request, echo, block))
        << "an answer to an older request";
    other = request;
    other.Length = 5;  // more than the data that came
    EXPECT_FALSE(DecodeKor500ReadAnswer(echoed(other, "\x01\x02\x03\x04"), request, echo, block));
    other.Length = 600;  // more than a block
    EXPECT_FALSE(DecodeKor500ReadAnswer(echoed(other, QByteArray(512, 'x')), request, echo, block));
    // Seven data bytes are too few to hold the 8-byte repeated request.
    EXPECT_FALSE(DecodeKor500ReadAnswer(Answer('a', QByteArray(7, '\0')), request, echo, block))
        << "no room for the repeated request";
    // Cutting to 16 bytes drops the checksum byte of the 17-byte frame.
    EXPECT_FALSE(DecodeKor500ReadAnswer(echoed(request, "\x01\x02\x03\x04").left(16), request, echo, block));
    // The block copied is the repeated length, also when less than came.
    other = request;
    other.Length = 2;
    ASSERT_TRUE(DecodeKor500ReadAnswer(echoed(other, "\x01\x02\x03\x04"), request, echo, block));
    EXPECT_EQ(block, QByteArray("\x01\x02"));
}

TEST(CScriptStatus, ChannelValues)
{
    QByteArray d(TCScriptStatus::kSize, '\0');
    // Status words are little-endian 16-bit values. Bit 0 of the word at 24 is channel 1, and the
    // 0x02 at 25 sets bit 9, which the cases read as channel 10.
    d[24] = char(0x01);  // DI1
    d[25] = char(0x02);  // DI10
    d[30] = char(0x2E);  // T3 = -1234 hundredths
    d[31] = char(0xFB);
    d[36] = char(0x10);  // AI1 = 10000 / 100
    d[37] = char(0x27);
    d[38] = char(0xFF);  // AI2 = -1 / 100
    d[39] = char(0xFF);
    d[40] = char(0x00);  // DO11
    d[41] = char(0x04);
    d[42] = char(0xFF);  // AO1 = 32767 / 100
    d[43] = char(0x7F);
    d[44] = char(0x00);  // AO2 = -32768 / 100
    d[45] = char(0x80);
    d[4] = char(0x78);   // uptime 0x12345678 ms
    d[5] = char(0x56);
    d[6] = char(0x34);
    d[7] = char(0x12);
    // Only the top byte of the counter at bytes 8..11 is set, so the expected 0xFF000000 shows the
    // field is read unsigned.
    d[11] = char(0xFF);  // instruction counter, unsigned
    TCScriptStatus s;
    ASSERT_TRUE(TCScriptStatus::Decode(d, s));
    EXPECT_EQ(s.GetUptimeMs(), 0x12345678u);
    EXPECT_EQ(s.GetInstructionCounter(), 0xFF000000u);

    // Worked values: 0xFB2E is -1234 as a signed word, so channel 33 reads -12.34. The word 0x0400
    // at 40 sets bit 10, read as channel 21. The extremes 0x7FFF and 0x8000 give 327.67 and
    // -327.68. Channels outside the decoded groups return false.
    const struct { TIoChannel channel; bool ok; double value; } kCases[] = {
        {1, true, 1.0}, {2, true, 0.0}, {10, true, 1.0},
        {11, true, 0.0}, {21, true, 1.0},
        {31, true, 0.0}, {33, true, -12.34},
        {41, true, 100.0}, {42, true, -0.01}, {51, true, 327.67}, {52, true, -327.68},
        {61, false, 0}, {0, false, 0}, {-7, false, 0}, {22, false, 0}, {36, false, 0}, {43, false, 0}, {53, false, 0},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.channel);
        // The sentinel shows that a refused channel leaves the output value untouched.
        double v = -999;
        EXPECT_EQ(s.GetChannelValue(c.channel, v), c.ok);
        EXPECT_DOUBLE_EQ(v, c.ok ? c.value : -999);
    }
}

TEST(CScriptStatus, RunModeTexts)
{
    // Modes 0 to 4 have their own texts; any other mode gets a text carrying its number.
    const struct { int mode; const char16_t *text; } kCases[] = {
        {0, u"Программа не найдена"},
        {1, u"Выполняется программа без отладки"},
        {2, u"Программа остановлена"},
        {3, u"Выполняется программа с контролем точек останова"},
        {4, u"При выполнении программы произошла ошибка"},
        {7, u"Режим 7"},
        {255, u"Режим 255"},
    };
    for (const auto &c : kCases)
        EXPECT_EQ(GetRunModeText(std::uint8_t(c.mode)), QString::fromUtf16(c.text)) << c.mode;
}

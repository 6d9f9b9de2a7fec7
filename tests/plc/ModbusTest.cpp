/*
 * Tests the Modbus TCP layer declared in plc/Modbus.h. Builders are checked byte for byte against
 * hex frames, and requests that no single frame can carry are refused with a reason. The tests
 * also cover reading a frame's length from its MBAP header, matching answers to the request that
 * produced them, keeping point indexes inside their register areas, and round-tripping
 * little-endian register images and records. Table-driven tests run each row under SCOPED_TRACE,
 * so a failure names its row. The helpers Hex, Answer and Bytes convert between hex text,
 * TModbusAdu and raw bytes.
 */
#include <gtest/gtest.h>

#include "plc/Modbus.h"
#include "shell/Codepage.h"

#include <functional>

namespace {

// QByteArray::fromHex skips characters that are not hex digits, so the spaces in the case strings
// only group fields for the reader: transaction id, protocol id, MBAP length, unit id, then the
// PDU.
QByteArray Hex(const char *hex) { return QByteArray::fromHex(hex); }

// Wraps received bytes as an answer. A failed Assign is recorded as a test failure but still
// returns the adu, which then has Length 0 and reads as empty.
TModbusAdu Answer(const QByteArray &bytes)
{
    TModbusAdu adu;
    EXPECT_TRUE(adu.Assign(bytes));
    return adu;
}

QByteArray Bytes(const TModbusAdu &adu) { return adu.View().toByteArray(); }

} // namespace

// ---------------------------------------------------------------------------
// Builders

TEST(ModbusBuild, RequestsByteForByte)
{
    quint8 floatBytes[4];
    // Holds the register image of 12.5f, which the set-point row sends; ModbusData shows it is
    // 00004841.
    PutRegisterData(12.5f, floatBytes);

    // Each row pairs a builder call with its whole expected frame. The MBAP length counts the unit
    // id and PDU, so a read is always 0006. In the first row, ControlPointRegister(30) gives
    // 0x2000 + 2*30 = 0x203c, and 60 registers at two per point cover points 30..59. Addresses and
    // counts are big-endian. The file record row reads record 0x0100 = 256 of file 0xfffe,
    // defaulting to 0x28 = 40 registers. User-function rows carry the command after 0x68; the
    // index and the data go out little-endian as given.
    const struct {
        const char *name;
        std::function<bool(TModbusAdu &)> build;
        const char *hex;
    } kCases[] = {
        {"holding registers: control points 30..59",
         [](TModbusAdu &a) { return BuildRead(a, 0x1234, kFnReadHoldingRegisters, *ControlPointRegister(30), 60); },
         "1234 0000 0006 00 03 203c 003c"},
        {"identification block",
         [](TModbusAdu &a) { return BuildRead(a, 7, kFnReadHoldingRegisters, kIdentAddress, kIdentRegisters); },
         "0007 0000 0006 00 03 0400 0024"},
        {"event coils",
         [](TModbusAdu &a) { return BuildRead(a, 0xfffe, kFnReadCoils, kEventCoilBase + 5, 16); },
         "fffe 0000 0006 00 01 0205 0010"},
        {"discrete inputs",
         [](TModbusAdu &a) { return BuildRead(a, 1, kFnReadDiscreteInputs, 0, 1); },
         "0001 0000 0006 00 02 0000 0001"},
        {"coil on", [](TModbusAdu &a) { return BuildWriteCoil(a, 0x0a0b, 0x0201, true); },
         "0a0b 0000 0006 00 05 0201 ff00"},
        {"coil off", [](TModbusAdu &a) { return BuildWriteCoil(a, 0x0a0b, 0x0201, false); },
         "0a0b 0000 0006 00 05 0201 0000"},
        {"one register, value big-endian",
         [](TModbusAdu &a) { return BuildWriteOneRegister(a, 2, 0x0010, 0xabcd); },
         "0002 0000 0009 00 10 0010 0001 02 abcd"},
        {"set point 12.5 as raw register data",
         [&](TModbusAdu &a) {
             // [&] captures floatBytes, which go into the frame unchanged after byte count 04. So
             // 12.5f appears as 00004841 while the address 2808 and count 0002 are big-endian. The
             // length is 0x0b = unit + function + address + count + byte count + 4 data bytes.
             return BuildWriteRegisters(a, 3, *SetPointRegister(4), QByteArrayView(floatBytes, 4));
         },
         "0003 0000 000b 00 10 2808 0002 04 00004841"},
        {"file record of the project texts",
         [](TModbusAdu &a) { return BuildReadFileRecord(a, 9, 0xfffe, 256); },
         "0009 0000 000a 00 14 07 06 fffe 0100 0028"},
        {"user command",
         [](TModbusAdu &a) { return BuildUserCommand(a, 0x4455, kCmdReadProjectInfo); },
         "4455 0000 0003 00 68 3c"},
        {"user command, index little-endian",
         [](TModbusAdu &a) { return BuildUserCommandIndexed(a, 5, kCmdReadControlPoint, 0x0102); },
         "0005 0000 0005 00 68 04 0201"},
        {"user write, flash address little-endian",
         [](TModbusAdu &a) { return BuildUserWrite(a, 0xbeef, kCmdReadFlashBlock, QByteArrayView(Hex("00100000"))); },
         "beef 0000 0007 00 68 d2 00100000"},
        {"user write without data",
         [](TModbusAdu &a) { return BuildUserWrite(a, 1, kCmdWriteNtp, QByteArrayView()); },
         "0001 0000 0003 00 68 2d"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        TModbusAdu adu;
        // Prefilling with 0xaa proves the builder clears the whole buffer, not just the bytes it
        // writes; the loop below checks every byte from Length up to kAduSize is zero.
        adu.Bytes.fill(0xaa); // leftovers of an earlier frame must not survive
        ASSERT_TRUE(c.build(adu));
        EXPECT_EQ(Bytes(adu).toHex(), Hex(c.hex).toHex());
        for (int i = adu.Length; i < kAduSize; ++i)
            ASSERT_EQ(adu.Bytes[i], 0) << "byte " << i;
    }
}

TEST(ModbusBuild, RefusesWhatNoFrameCanCarry)
{
    // 246 bytes are 123 registers, the most BuildWriteRegisters accepts here; the row with 248
    // bytes (124 registers) must be refused.
    const QByteArray regs123(246, '\x11');
    // Limits exercised: 125 registers read but not 126, 2000 coils but not 2001 inputs, and 247
    // user bytes but not 248. The row starting at 0xfffe with count 2 ends exactly on 0xFFFF;
    // count 3 would need register 0x10000. Zero counts, odd byte counts, empty data and function 4
    // are refused.
    const struct {
        const char *name;
        std::function<bool(TModbusAdu &, QString *)> build;
        bool want;
    } kCases[] = {
        {"125 registers", [](TModbusAdu &a, QString *w) { return BuildRead(a, 1, 3, 0, 125, w); }, true},
        {"126 registers", [](TModbusAdu &a, QString *w) { return BuildRead(a, 1, 3, 0, 126, w); }, false},
        {"127 registers", [](TModbusAdu &a, QString *w) { return BuildRead(a, 1, 3, 0, 127, w); }, false},
        {"no register", [](TModbusAdu &a, QString *w) { return BuildRead(a, 1, 3, 0, 0, w); }, false},
        {"2000 coils", [](TModbusAdu &a, QString *w) { return BuildRead(a, 1, 1, 0, 2000, w); }, true},
        {"2001 inputs", [](TModbusAdu &a, QString *w) { return BuildRead(a, 1, 2, 0, 2001, w); }, false},
        {"function 4 is not ours", [](TModbusAdu &a, QString *w) { return BuildRead(a, 1, 4, 0, 1, w); }, false},
        {"last register 0xFFFF", [](TModbusAdu &a, QString *w) { return BuildRead(a, 1, 3, 0xfffe, 2, w); }, true},
        {"read past 0xFFFF", [](TModbusAdu &a, QString *w) { return BuildRead(a, 1, 3, 0xfffe, 3, w); }, false},
        {"123 registers written",
         [&](TModbusAdu &a, QString *w) { return BuildWriteRegisters(a, 1, 0, QByteArrayView(regs123), w); }, true},
        {"124 registers written",
         [](TModbusAdu &a, QString *w) { return BuildWriteRegisters(a, 1, 0, QByteArray(248, 'x'), w); }, false},
        {"odd data byte count",
         [](TModbusAdu &a, QString *w) { return BuildWriteRegisters(a, 1, 0, QByteArray(3, 'x'), w); }, false},
        {"no data to write",
         [](TModbusAdu &a, QString *w) { return BuildWriteRegisters(a, 1, 0, QByteArrayView(), w); }, false},
        {"write past 0xFFFF",
         [](TModbusAdu &a, QString *w) { return BuildWriteRegisters(a, 1, 0xffff, QByteArray(4, 'x'), w); }, false},
        {"247 user bytes",
         [](TModbusAdu &a, QString *w) { return BuildUserWrite(a, 1, 57, QByteArray(247, 'x'), w); }, true},
        {"248 user bytes",
         [](TModbusAdu &a, QString *w) { return BuildUserWrite(a, 1, 57, QByteArray(248, 'x'), w); }, false},
        {"file record whose answer overflows",
         [](TModbusAdu &a, QString *w) { return BuildReadFileRecord(a, 1, 1, 0, 125, w); }, false},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        TModbusAdu adu;
        QString why;
        // The reason pointer is optional. Other tests call the same builders without it.
        EXPECT_EQ(c.build(adu, &why), c.want);
        if (c.want) {
            EXPECT_LE(adu.Length, kAduSize);
        } else {
            // A refused build must leave the adu empty, so a stale frame cannot be sent by
            // mistake, and must say why.
            EXPECT_EQ(adu.Length, 0);
            EXPECT_FALSE(why.isEmpty());
        }
    }
    // The largest reads we allow are answered within one frame.
    EXPECT_LE(ReadAnswerLength(kFnReadHoldingRegisters, kMaxReadRegisters), kAduSize);
    EXPECT_LE(ReadAnswerLength(kFnReadCoils, kMaxReadBits), kAduSize);
    // The largest user data allowed must also fit its answer into one frame.
    EXPECT_LE(UserAnswerLength(kMaxUserData), kAduSize);
}

// ---------------------------------------------------------------------------
// Framing

TEST(ModbusFrame, LengthFromTheHeader)
{
    // DecodeFrameLength returns 6 header bytes plus the MBAP length. For example 0003 gives 9 and
    // 00fe gives 260, the largest frame; 00ff would be 261 and is Bad. Six header bytes are enough
    // to decide, fewer give NeedMore. A length of 1 leaves room for the unit id only, with no
    // function code, so it is Bad.
    const struct {
        const char *name, *hex;
        TDecode want;
        int length;
    } kCases[] = {
        {"exception answer", "0001 0000 0003 00 83 02", TDecode::Ok, 9},
        {"header alone is enough", "0001 0000 0007", TDecode::Ok, 13},
        {"largest frame", "0001 0000 00fe", TDecode::Ok, 260},
        {"header cut", "0001 0000 00", TDecode::NeedMore, 0},
        {"nothing yet", "", TDecode::NeedMore, 0},
        {"protocol id not 0", "0001 0001 0006 00 03", TDecode::Bad, 0},
        {"length high byte set", "0001 0000 0106 00 03", TDecode::Bad, 0},
        {"length over the largest frame", "0001 0000 00ff", TDecode::Bad, 0},
        {"no function code", "0001 0000 0001 00", TDecode::Bad, 0},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        int length = 0;
        QString why;
        // The length is compared only for Ok rows, and a reason is required only for Bad ones;
        // NeedMore is not an error.
        EXPECT_EQ(DecodeFrameLength(Hex(c.hex), length, why), c.want);
        if (c.want == TDecode::Ok) {
            EXPECT_EQ(length, c.length);
        }
        if (c.want == TDecode::Bad) {
            EXPECT_FALSE(why.isEmpty());
        }
    }
}

TEST(ModbusFrame, AssignRefusesOverLongFrame)
{
    TModbusAdu adu;
    // A frame of exactly kAduSize is accepted. One byte more is refused and leaves Length 0, so
    // Slice returns nothing rather than the earlier bytes.
    EXPECT_TRUE(adu.Assign(QByteArray(kAduSize, 'x')));
    EXPECT_FALSE(adu.Assign(QByteArray(kAduSize + 1, 'x')));
    EXPECT_EQ(adu.Length, 0);
    EXPECT_TRUE(adu.Slice(0, 1).isEmpty());
}

// ---------------------------------------------------------------------------
// Checks

struct TCheckCase
{
    // Shared row shape for the answer-checker tables: a label, the answer in hex and whether the
    // checker must accept it.
    const char *name;
    const char *answer;
    bool want;
};

// Two registers are requested, so the answer needs 9 + 4 = 13 bytes. The accepted rows show which
// fields the check leaves alone: the byte count field, the MBAP length low byte and the unit id.
// Bytes after the data are ignored. The transaction id, protocol id, length high byte and function
// must match.
TEST(ModbusCheck, ReadHoldingRegisters)
{
    TModbusAdu request;
    ASSERT_TRUE(BuildRead(request, 0x0102, kFnReadHoldingRegisters, 0x2000, 2));
    const TCheckCase kCases[] = {
        {"answer", "0102 0000 0007 00 03 04 11223344", true},
        {"wrong byte count is not examined", "0102 0000 0007 00 03 09 11223344", true},
        {"wrong MBAP length low byte is not examined", "0102 0000 0009 00 03 04 11223344", true},
        {"bytes beyond the data are ignored", "0102 0000 0009 00 03 04 11223344 5566", true},
        {"any unit id", "0102 0000 0007 07 03 04 11223344", true},
        {"another transaction id", "0103 0000 0007 00 03 04 11223344", false},
        {"transaction id bytes swapped", "0201 0000 0007 00 03 04 11223344", false},
        {"protocol id not 0", "0102 0001 0007 00 03 04 11223344", false},
        {"length high byte set", "0102 0000 0107 00 03 04 11223344", false},
        {"another function", "0102 0000 0007 00 04 04 11223344", false},
        {"exception answer", "0102 0000 0003 00 83 02", false},
        {"one data byte missing", "0102 0000 0007 00 03 04 112233", false},
        {"header only", "0102 0000 0007", false},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        QString why;
        // The reason text is printed on failure to show which field was rejected.
        EXPECT_EQ(CheckReadAnswer(request, Answer(Hex(c.answer)), &why), c.want) << why.toStdString();
    }
    // The data is taken from offset 9 whatever the byte count says.
    const TModbusAdu answer = Answer(Hex("0102 0000 0007 00 03 09 11223344"));
    // The byte count says 9 but only 4 bytes are taken, so the amount of data read comes from the
    // request, not from the answer.
    EXPECT_EQ(answer.Slice(9, 4).toByteArray(), Hex("11223344"));
}

TEST(ModbusCheck, ExceptionAnswer)
{
    TModbusAdu request;
    ASSERT_TRUE(BuildRead(request, 0x00aa, kFnReadHoldingRegisters, 0, 41));
    quint8 code = 0;
    // An exception answer matches when the transaction id is the request's and the function is the
    // request's with 0x80 set, here 0x83 for function 3. The exception code is then read into
    // code; an answer cut before the code is not an exception answer.
    EXPECT_TRUE(IsExceptionAnswer(request, Answer(Hex("00aa 0000 0003 00 83 02")), code));
    EXPECT_EQ(code, 2);
    EXPECT_FALSE(IsExceptionAnswer(request, Answer(Hex("00ab 0000 0003 00 83 02")), code)) << "another request's";
    EXPECT_FALSE(IsExceptionAnswer(request, Answer(Hex("00aa 0000 0003 00 81 02")), code)) << "another function";
    EXPECT_FALSE(IsExceptionAnswer(request, Answer(Hex("00aa 0000 0003 00 03 02")), code)) << "no exception flag";
    EXPECT_FALSE(IsExceptionAnswer(request, Answer(Hex("00aa 0000 0003 00 83")), code)) << "cut";
}

TEST(ModbusCheck, ReadCoilsAndBits)
{
    TModbusAdu request;
    ASSERT_TRUE(BuildRead(request, 3, kFnReadCoils, kEventCoilBase, 10));
    // Bit answers need 9 + ceil(n/8) bytes: 10 coils give 9 + 2 = 11 and 8 coils give 9 + 1 = 10.
    // 41 registers give 9 + 82 = 91.
    EXPECT_EQ(ReadAnswerLength(kFnReadCoils, 10), 11);
    EXPECT_EQ(ReadAnswerLength(kFnReadCoils, 8), 10);
    EXPECT_EQ(ReadAnswerLength(kFnReadHoldingRegisters, 41), 91);

    // Bits are taken least significant first. 0xa5 gives bits 0..7 as 1,0,1,0,0,1,0,1, and 0x02
    // gives bit 8 = 0 and bit 9 = 1.
    const TModbusAdu answer = Answer(Hex("0003 0000 0005 00 01 02 a5 02"));
    EXPECT_TRUE(CheckReadAnswer(request, answer));
    const int want[10] = {1, 0, 1, 0, 0, 1, 0, 1, 0, 1};
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(GetBit(answer, quint16(k)), want[k]) << "bit " << k;
    // Bit 16 would be in byte 11, which is past the 11-byte answer, so GetBit returns 0 instead of
    // reading beyond Length.
    EXPECT_EQ(GetBit(answer, 16), 0) << "a bit beyond the answer reads 0";

    // Ten coils need two data bytes, so an answer carrying one is refused.
    EXPECT_FALSE(CheckReadAnswer(request, Answer(Hex("0003 0000 0004 00 01 01 a5"))));
    TModbusAdu inputs;
    ASSERT_TRUE(BuildRead(inputs, 3, kFnReadDiscreteInputs, 0, 10));
    EXPECT_FALSE(CheckReadAnswer(inputs, answer)) << "function 1 answer to function 2";
}

TEST(ModbusCheck, WriteCoilEchoEveryByte)
{
    TModbusAdu request;
    ASSERT_TRUE(BuildWriteCoil(request, 0x1357, 0x0203, true));
    TModbusAdu echo = request;
    // A write-coil answer must be the request's exact echo. Flipping any single byte up to
    // kWriteAnswerSize, the unit id included, makes it fail, unlike the read checks.
    EXPECT_TRUE(CheckWriteCoilAnswer(request, echo));
    for (int i = 0; i < kWriteAnswerSize; ++i) {
        TModbusAdu bad = request;
        bad.Bytes[i] ^= 0x01;
        EXPECT_FALSE(CheckWriteCoilAnswer(request, bad)) << "byte " << i;
    }
    TModbusAdu cut = request;
    // Cutting the echo short by setting Length is enough to fail, even though the bytes themselves
    // still match.
    cut.Length = 11;
    EXPECT_FALSE(CheckWriteCoilAnswer(request, cut));
}

TEST(ModbusCheck, WriteRegisters)
{
    TModbusAdu request;
    // 8 data bytes are 4 registers, so the expected answer echoes address 0x2808 and quantity
    // 0004.
    ASSERT_TRUE(BuildWriteRegisters(request, 0x2222, 0x2808, QByteArray(8, 'x')));
    // The second row shows that only the low byte of the echoed quantity is compared. Byte 10, its
    // high byte, may differ, while the address and the rest of the header must match.
    const TCheckCase kCases[] = {
        {"answer", "2222 0000 0006 00 10 2808 0004", true},
        {"byte 10 alone differs", "2222 0000 0006 00 10 2808 0104", true},
        {"another quantity", "2222 0000 0006 00 10 2808 0005", false},
        {"another address", "2222 0000 0006 00 10 2809 0004", false},
        {"another transaction id", "2223 0000 0006 00 10 2808 0004", false},
        {"another function", "2222 0000 0006 00 06 2808 0004", false},
        {"exception answer", "2222 0000 0003 00 90 04", false},
        {"cut", "2222 0000 0006 00 10 2808 00", false},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CheckWriteAnswer(request, Answer(Hex(c.answer))), c.want);
    }
}

TEST(ModbusCheck, ReadFileRecord)
{
    TModbusAdu request;
    ASSERT_TRUE(BuildReadFileRecord(request, 0x0400, 0xffff, 266));
    // MBAP length 0x55 = 85 gives 91 bytes in all. 0x52 = 82 bytes follow, then the sub-response
    // length 0x51 = 81 (the reference type plus 80 record bytes), then reference type 06 at offset
    // 10. The 80 text bytes start at offset 11.
    QByteArray good = Hex("0400 0000 0055 00 14 52 51 06");
    good.append(QByteArray(80, 'T'));
    ASSERT_EQ(good.size(), kFileRecordAnswerSize);

    EXPECT_TRUE(CheckReadFileRecordAnswer(request, Answer(good)));
    QByteArray otherType = good;
    // Offset 10 is the reference type, which must stay 6.
    otherType[10] = 5;
    EXPECT_FALSE(CheckReadFileRecordAnswer(request, Answer(otherType)));
    EXPECT_FALSE(CheckReadFileRecordAnswer(request, Answer(good.left(90)))) << "cut";
    QByteArray otherTid = good;
    // Offset 1 is the transaction id's low byte.
    otherTid[1] = 1;
    EXPECT_FALSE(CheckReadFileRecordAnswer(request, Answer(otherTid)));
    // ZeroPaddedText stops at a zero byte. With none in the record, all 80 bytes become text.
    EXPECT_EQ(ZeroPaddedText(Answer(good).Slice(11, kFileRecordBytes)), QString(80, QLatin1Char('T')))
        << "a record without a zero byte is all text";
}

TEST(ModbusCheck, UserFunction)
{
    TModbusAdu command;
    ASSERT_TRUE(BuildUserCommand(command, 0x0011, kCmdReadRunMode));
    TModbusAdu write;
    ASSERT_TRUE(BuildUserWrite(write, 0x7788, kCmdWriteNtp, QByteArray(30, '\0')));

    // The table holds references to command and write, which outlive it in this scope. The last
    // argument 3 below is the expected data length d. An answer is accepted only when its MBAP
    // length low byte equals d + 3 (unit, function and command), its command and function match,
    // its transaction id matches and all d bytes are present.
    const struct {
        const char *name;
        const TModbusAdu &request;
        const char *answer;
        bool want;
    } kCases[] = {
        {"command answer", command, "0011 0000 0006 00 68 01 01 0000", true},
        {"command answer, another id", command, "0012 0000 0006 00 68 01 01 0000", false},
        {"length low byte not d + 3", command, "0011 0000 0007 00 68 01 01 0000 00", false},
        {"another command", command, "0011 0000 0006 00 68 02 01 0000", false},
        {"another function", command, "0011 0000 0006 00 67 01 01 0000", false},
        {"data cut", command, "0011 0000 0006 00 68 01 01 00", false},
        {"exception answer", command, "0011 0000 0003 00 e8 01", false},
        {"write answer", write, "7788 0000 0006 00 68 2d 01 0000", true},
        {"write answer, another id", write, "7789 0000 0006 00 68 2d 01 0000", false},
        {"write answer, id of 0", write, "0000 0000 0006 00 68 2d 01 0000", false},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CheckUserWriteAnswer(c.request, Answer(Hex(c.answer)), 3), c.want);
    }
    // With d = 248 the check refuses even a well-formed answer.
    EXPECT_FALSE(CheckUserAnswer(command, Answer(Hex("0011 0000 0006 00 68 01 01 0000")), 248))
        << "more data than a frame holds";
}

TEST(ModbusCheck, CommandTable)
{
    // Commands sent in the write form, and the data both ways within a frame.
    const quint8 writes[] = {kCmdWriteNtp, kCmdWriteUserTable, kCmdWriteSensorFilter,
                             kCmdWritePicturesFlash, kCmdWriteProgramFlash, kCmdReadFlashBlock};
    // Every command sent in the write form has a timeout set.
    for (quint8 cmd : writes) {
        const TUserCommandInfo *info = FindUserCommand(cmd);
        ASSERT_NE(info, nullptr) << int(cmd);
        EXPECT_EQ(info->Form, TUserForm::Write) << int(cmd);
        EXPECT_NE(info->TimeoutMs, 0) << int(cmd);
    }
    const quint8 all[] = {1, 2, 3, 4, 5, 13, 45, 56, 57, 58, 59, 60, 192, 193, 208, 209, 210, 212};
    // Every listed command is known, its request data fits kMaxUserData, and its answer data fits
    // a frame.
    for (quint8 cmd : all) {
        const TUserCommandInfo *info = FindUserCommand(cmd);
        ASSERT_NE(info, nullptr) << int(cmd);
        EXPECT_LE(info->RequestData, kMaxUserData);
        EXPECT_LE(UserAnswerLength(info->AnswerData), kAduSize);
    }
    EXPECT_EQ(FindUserCommand(kCmdReadControlPoint)->Form, TUserForm::Indexed);
    EXPECT_EQ(FindUserCommand(kCmdReadFlashBlock)->AnswerData, 130);
    EXPECT_EQ(FindUserCommand(kCmdReadUserTable)->AnswerData, 134);
    EXPECT_EQ(FindUserCommand(kCmdWriteNtp)->TimeoutMs, kUserWriteTimeoutMs);
    EXPECT_EQ(FindUserCommand(kCmdRestartFbd)->TimeoutMs, kFlashTimeoutMs);
    // An unknown command gives nullptr, so callers must check before dereferencing.
    EXPECT_EQ(FindUserCommand(99), nullptr);
}

// A point index comes from a controller or a map file. Past its area it
// would address the next area, and 16 bits on, the I/O registers from 0.
TEST(ModbusMap, PointRegistersStayInsideTheirAreas)
{
    // Control points map to 0x2000 + 2*index for 0..1023, ending at 0x27FE. Set points map to
    // 0x2800 + 2*index for 0..3071, ending at 0x3FFE. The wrap rows show why the range is checked:
    // 0x2800 + 2*27648 = 0x10000 would be register 0 in 16 bits. The index is qint64, so negative
    // values and values with bit 31 set reach the check intact.
    const struct {
        const char *name;
        bool setPoint;
        qint64 index;
        int want;   // the first register; -1 refused
    } kCases[] = {
        {"control point 0", false, 0, 0x2000},
        {"control point 60", false, 60, 0x2078},
        {"last control point", false, 1023, 0x27FE},
        {"first past the control points", false, 1024, -1},
        {"control point that wraps to register 0", false, 28672, -1},
        {"set point number as a control point", false, 3071, -1},
        {"negative control point", false, -1, -1},
        {"set point 0", true, 0, 0x2800},
        {"last set point", true, 3071, 0x3FFE},
        {"first past the set points (KOR channel count)", true, 3072, -1},
        {"set point that wraps to register 0", true, 27648, -1},
        {"set point that wraps to register 2", true, 27649, -1},
        {"negative set point", true, -1, -1},
        {"index with bit 31 set", true, 0x80000000LL, -1},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // An empty optional means refused; the row then expects -1.
        const std::optional<quint16> got = c.setPoint ? SetPointRegister(c.index) : ControlPointRegister(c.index);
        EXPECT_EQ(got ? int(*got) : -1, c.want);
    }
    EXPECT_EQ(kMaxControlPoints, 1024);
    EXPECT_EQ(kMaxSetPoints, 3072);
}

// SetPointAtRegister inverts SetPointRegister. Only even offsets from 0x2800 up to 0x3FFE name a
// set point, so 0x2801 (a pair's second register), 0x27FE (control point area) and 0x4000 give
// none.
TEST(ModbusMap, SetPointAtRegisterOnlyForTheFirstOfAPair)
{
    const struct {
        quint16 address;
        int want;   // the set point; -1 none
    } kCases[] = {
        {0x2800, 0}, {0x2802, 1}, {0x3FFE, 3071},
        {0x2801, -1}, {0x3FFF, -1}, {0x27FE, -1}, {0x4000, -1}, {0x0000, -1}, {0xFFFE, -1},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.address);
        const std::optional<int> got = SetPointAtRegister(c.address);
        EXPECT_EQ(got ? *got : -1, c.want);
    }
}

TEST(ModbusMap, AddressesAndProjectTexts)
{
    EXPECT_EQ(KorChannelAddress(2), 0x4021);
    EXPECT_EQ(kProjectTextRecords[0].File, 0xfffe);
    EXPECT_EQ(kProjectTextRecords[10].File, 0xffff);
    // Record 266 matches the file record read in ModbusCheck.ReadFileRecord.
    EXPECT_EQ(kProjectTextRecords[20].Record, 266);
    EXPECT_EQ(kProjectTextRecords[21].File, 16);
    EXPECT_EQ(kProjectTextRecords[29].File, 33);
}

// ---------------------------------------------------------------------------
// Register data and records

TEST(ModbusData, LittleEndianImageBothWays)
{
    quint8 buf[8] = {};
    // Register data keeps the value's little-endian memory image. 12.5f is 00 00 48 41, 0x11223344
    // is 44 33 22 11, qint16 -2 is fe ff, and -1.5 ends in f8 bf. Each Get reverses its Put
    // exactly.
    PutRegisterData(12.5f, buf);
    EXPECT_EQ(QByteArray(reinterpret_cast<char *>(buf), 4).toHex(), "00004841");
    EXPECT_EQ(GetRegisterData<float>(buf), 12.5f);

    PutRegisterData(quint32(0x11223344), buf);
    EXPECT_EQ(QByteArray(reinterpret_cast<char *>(buf), 4).toHex(), "44332211");
    EXPECT_EQ(GetRegisterData<quint32>(buf), 0x11223344u);

    PutRegisterData(qint16(-2), buf);
    EXPECT_EQ(QByteArray(reinterpret_cast<char *>(buf), 2).toHex(), "feff");
    EXPECT_EQ(GetRegisterData<qint16>(buf), -2);

    PutRegisterData(-1.5, buf);
    EXPECT_EQ(QByteArray(reinterpret_cast<char *>(buf), 8).toHex(), "000000000000f8bf");
    EXPECT_EQ(GetRegisterData<double>(buf), -1.5);

    // A value read is written back with the same bytes, NaN payloads included.
    const quint8 odd[4] = {0x01, 0x00, 0xc0, 0x7f};
    PutRegisterData(GetRegisterData<float>(odd), buf);
    EXPECT_EQ(QByteArray(reinterpret_cast<char *>(buf), 4), QByteArray(reinterpret_cast<const char *>(odd), 4));
}

TEST(ModbusRecords, NtpSettings)
{
    // Record layout traced here: 2-byte enabled flag 0100 (1, little-endian), 24-byte zero-padded
    // server name, 4-byte time zone, and 2 reserved bytes. abcd is read as 0xcdab, giving kSize
    // 32.
    QByteArray data = Hex("0100");
    data.append("pool.ntp.org");
    data.append(QByteArray(24 - 12, '\0'));
    data.append(Hex("b0b9ffff")); // -18000 s
    data.append(Hex("abcd"));
    ASSERT_EQ(data.size(), TNtpSettings::kSize);

    TNtpSettings ntp;
    ASSERT_TRUE(DecodeNtpSettings(data, ntp));
    EXPECT_TRUE(ntp.Enabled);
    EXPECT_EQ(ntp.Server, QStringLiteral("pool.ntp.org"));
    EXPECT_EQ(ntp.TimeZoneSeconds, -18000);
    EXPECT_EQ(ntp.Reserved, 0xcdab);

    QByteArray written;
    ASSERT_TRUE(EncodeNtpSettings(ntp, written));
    // Encoding produces only the first kWriteSize bytes of the record, the same bytes that were
    // decoded.
    EXPECT_EQ(written, data.left(TNtpSettings::kWriteSize));

    // A name that fills all 24 bytes reads whole; one over 23 is not written.
    QByteArray full = data;
    // A name filling all 24 bytes has no terminating zero. It still decodes as 24 characters, but
    // encoding refuses it; the reason names both 24 and the limit 23.
    full.replace(2, 24, QByteArray(24, 'n'));
    ASSERT_TRUE(DecodeNtpSettings(full, ntp));
    EXPECT_EQ(ntp.Server.size(), 24);
    QString why;
    EXPECT_FALSE(EncodeNtpSettings(ntp, written, &why));
    EXPECT_EQ(why, QStringLiteral("имя NTP сервера из 24 символов, допустимо не больше 23"));
    ntp.Server.chop(1);
    EXPECT_TRUE(EncodeNtpSettings(ntp, written));

    // Decoding needs exactly kSize bytes: 31 and 33 are both refused.
    EXPECT_FALSE(DecodeNtpSettings(data.left(31), ntp)) << "cut";
    EXPECT_FALSE(DecodeNtpSettings(data + '\0', ntp)) << "over-long";
}

TEST(ModbusRecords, SensorFilter)
{
    TSensorFilter filter;
    for (int k = 0; k < TSensorFilter::kInputs; ++k) {
        filter.Filter[k] = 0.5f * float(k + 1);
        filter.CorrectionOhm[k] = -k * 1000;
    }
    const QByteArray written = EncodeSensorFilter(filter);
    ASSERT_EQ(written.size(), TSensorFilter::kWriteSize);
    // Filters are little-endian floats from offset 0. The correction of input 1, -1000, sits at
    // offset 36 as 18fcffff.
    EXPECT_EQ(written.mid(0, 4).toHex(), "0000003f");  // 0.5f
    EXPECT_EQ(written.mid(36, 4).toHex(), "18fcffff"); // -1000

    TSensorFilter read;
    // A read answer is the 64 written bytes plus 2 reserved bytes, here 0102, read as 0x0201. The
    // written image alone is refused.
    ASSERT_TRUE(DecodeSensorFilter(written + Hex("0102"), read));
    EXPECT_EQ(read.Filter, filter.Filter);
    EXPECT_EQ(read.CorrectionOhm, filter.CorrectionOhm);
    EXPECT_EQ(read.Reserved, 0x0201);
    EXPECT_FALSE(DecodeSensorFilter(written, read)) << "64 bytes are not an answer";
}

TEST(ModbusRecords, ProjectInfo)
{
    QByteArray data(TFbdProjectInfo::kSize, '\0');
    // The name is stored through StringToAnsi at offset 0. The version at 32 fills its 8 bytes
    // with no zero byte yet must decode whole, and the date starts at 40.
    const QByteArray name = StringToAnsi(QStringLiteral("Котельная №2"));
    data.replace(0, name.size(), name);
    data.replace(32, 8, "1.2.3.45");          // fills its field, no zero byte
    data.replace(40, 10, "2024-05-01");
    TFbdProjectInfo info;
    ASSERT_TRUE(DecodeFbdProjectInfo(data, info));
    EXPECT_EQ(info.Name, QStringLiteral("Котельная №2"));
    EXPECT_EQ(info.Version, QStringLiteral("1.2.3.45"));
    EXPECT_EQ(info.Date, QStringLiteral("2024-05-01"));
    // Any size short of kSize is refused, as 65 bytes show.
    EXPECT_FALSE(DecodeFbdProjectInfo(data.left(65), info));
}

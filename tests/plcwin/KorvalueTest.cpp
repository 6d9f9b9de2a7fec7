// The writes a KOR channel's new value becomes: every one the exact inverse
// of the map thread's reading (plc/Modbus.h), strings refused rather than
// cut or sent as zero registers, and the limits and presets of the dialogs.

#include <gtest/gtest.h>

#include "plc/Modbus.h"
#include "plc/Utask.h"
#include "plcwin/Korvalue.h"

#include <bit>
#include <memory>

namespace {

// The read address 0x0999 differs from the write address, so the tests show that writes go to
// AddressWrite. Access 3 makes the channel changeable. Mask picks the byte half for byte types and
// gives the register count for strings.
TLmrItem Channel(std::uint8_t dataType, quint16 mask = 0, quint16 address = 0x1234)
{
    TLmrItem item;
    item.AddressRead = 0x0999;
    item.AddressWrite = address;
    item.DataType = dataType;
    item.Mask = mask;
    item.Access = 3;
    return item;
}

QByteArray Hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Byte types carry one byte: Mask 0 chooses the first half of the register and any other Mask the
// second. Words carry two bytes and double words four, least significant first. For example, 1234
// is 0x04D2, giving "d204", and 3000000000 is 0xB2D05E00, giving "005ed0b2".
TEST(KorValue, IntegerWritesByTypeAndByteHalf)
{
    const struct
    {
        std::uint8_t type;
        quint16 mask;
        qint64 value;
        TMapTaskKind kind;
        const char *data;
    } kCases[] = {
        {ldtSignedByte, 0, -5, tkWriteFirstByte, "fb"},
        {ldtSignedByte, 1, -5, tkWriteSecondByte, "fb"},
        {ldtByte, 0, 255, tkWriteFirstByte, "ff"},
        {ldtByte, 7, 1, tkWriteSecondByte, "01"},          // any Mask but 0: the second byte
        {ldtTwByte, 0, 200, tkWriteFirstByte, "c8"},
        {ldtTwSignedByte, 1, -1, tkWriteSecondByte, "ff"},
        {ldtWord, 0, 1234, tkWriteRegister, "d204"},
        {ldtSignedWord, 0, -2, tkWriteRegister, "feff"},
        // The dialog gives a double word sign-extended from 32 bits.
        {ldtDoubleWord, 0, qint64(qint32(quint32(3000000000u))), tkWriteTwoRegisters, "005ed0b2"},
        {ldtSignedDoubleWord, 0, -2, tkWriteTwoRegisters, "feffffff"},
        {ldtSignedDoubleWord, 0, 0x12345678, tkWriteTwoRegisters, "78563412"},
    };
    for (const auto &c : kCases) {
        const TKorWrite w = KorIntegerWrite(Channel(c.type, c.mask), c.value);
        EXPECT_EQ(w.Kind, c.kind) << int(c.type) << " " << c.value;
        EXPECT_EQ(w.Address, 0x1234);
        EXPECT_EQ(w.Data.toHex(), QByteArray(c.data)) << int(c.type) << " " << c.value;
    }
}

// The bytes written read back, through the thread's own reading, as the
// value that was typed.
TEST(KorValue, WritesAreTheInverseOfTheRead)
{
    // Reading the bytes back as quint32 yields the unsigned 3000000000 that the sign-extended
    // -1294967296 came from.
    const TKorWrite dword = KorIntegerWrite(Channel(ldtDoubleWord), qint64(qint32(quint32(3000000000u))));
    EXPECT_EQ(GetRegisterData<quint32>(reinterpret_cast<const quint8 *>(dword.Data.constData())), 3000000000u);

    const TKorWrite single = KorFloatWrite(Channel(ldtFloat), 1.5);
    EXPECT_EQ(single.Kind, tkWriteTwoRegisters);
    // 1.5f is 0x3FC00000, so the low register 0x0000 comes first, then 0x3FC0. The double 1.0,
    // 0x3FF0000000000000, fills four registers the same way.
    EXPECT_EQ(single.Registers(), (std::vector<std::uint16_t>{0x0000, 0x3FC0}));
    EXPECT_EQ(GetRegisterData<float>(reinterpret_cast<const quint8 *>(single.Data.constData())), 1.5f);

    const TKorWrite dbl = KorFloatWrite(Channel(ldtDouble), 1.0);
    EXPECT_EQ(dbl.Kind, tkWriteFourRegisters);
    EXPECT_EQ(dbl.Registers(), (std::vector<std::uint16_t>{0x0000, 0x0000, 0x0000, 0x3FF0}));

    TSetTimeRecord clock;
    clock.Day = 5;
    clock.Month = 3;
    clock.Year = 2024;
    clock.Hour = 7;
    clock.Minute = 4;
    clock.Second = 9;
    const TKorWrite time = KorTimeWrite(Channel(ldtTime), clock);
    EXPECT_EQ(time.Kind, tkWriteFourRegisters);
    // The bytes are day 05, then month 03, then year 2024 = 0x07E8 low byte first (e8 07). Second
    // 09, minute 04, hour 07 and a zero byte follow.
    EXPECT_EQ(time.Data.toHex(), QByteArray("0503e80709040700")) << "the record's bytes 0..7 in order";

    const TKorWrite on = KorBitWrite(Channel(ldtBit), true);
    EXPECT_EQ(on.Kind, tkWriteCoil);
    EXPECT_EQ(on.Data, Hex("01"));
    EXPECT_EQ(KorBitWrite(Channel(ldtBit), false).Data, Hex("00"));
}

TEST(KorValue, StringsFillTheirRegistersOrAreRefused)
{
    TKorWrite w;
    QString why;
    // The text is stored one byte per character in code page 1251 and padded with zeros to 2 x
    // Mask bytes. So "abc" in four registers fills eight bytes.
    ASSERT_TRUE(KorStringWrite(Channel(ldtString, 4), QStringLiteral("abc"), w, why));
    EXPECT_EQ(w.Kind, tkWriteRegisters);
    EXPECT_EQ(w.Data.toHex(), QByteArray("6162630000000000"));
    ASSERT_TRUE(KorStringWrite(Channel(ldtString, 4), QStringLiteral("Котёл123"), w, why));
    EXPECT_EQ(w.Data.size(), 8) << "exactly 2 x Mask bytes: no terminating zero";
    // An empty text in the largest channel, 123 registers, is 246 zero bytes.
    ASSERT_TRUE(KorStringWrite(Channel(ldtString, 123), QString(), w, why));
    EXPECT_EQ(w.Data, QByteArray(246, '\0'));

    const struct
    {
        quint16 mask;
        QString text;
        QString why;
    } kRefused[] = {
        {0, "", "Строку этого канала записать нельзя: число регистров - 0, допустимо от 1 до 123 !"},
        {124, "a", "Строку этого канала записать нельзя: число регистров - 124, допустимо от 1 до 123 !"},
        {4, "123456789", "Слишком длинная строка...\nДопустимая длина строки - 8 символов !"},
        {4, QStringLiteral("\u20AC\u2603"), "Строка содержит символы, которых нет в кодировке Windows-1251 !"},
    };
    // A refusal returns a reason and leaves the output write untouched, as the Address preset to 7
    // shows. Refusals come from a Mask outside 1..123, more characters than 2 x Mask, or a
    // character that code page 1251 lacks.
    for (const auto &c : kRefused) {
        TKorWrite untouched;
        untouched.Address = 7;
        QString reason;
        EXPECT_FALSE(KorStringWrite(Channel(ldtString, c.mask), c.text, untouched, reason)) << c.mask;
        EXPECT_EQ(reason, c.why);
        EXPECT_EQ(untouched.Address, 7);
    }
}

TEST(KorValue, LimitsPresetsAndWhichTypesHaveAWrite)
{
    const struct
    {
        std::uint8_t type;
        qint64 minimum;
        qint64 maximum;
    } kLimits[] = {
        {ldtByte, 0, 255},           {ldtTwByte, 0, 255},
        {ldtSignedByte, -128, 127},  {ldtTwSignedByte, -128, 127},
        {ldtWord, 0, 65535},         {ldtSignedWord, -32768, 32767},
        {ldtDoubleWord, 0, 4294967295LL}, {ldtSignedDoubleWord, -2147483648LL, 2147483647LL},
    };
    for (const auto &c : kLimits) {
        // lo starts above hi, so a call that left the limits alone would fail both comparisons.
        qint64 lo = 1, hi = 0;
        ASSERT_TRUE(KorIntegerLimits(c.type, lo, hi)) << int(c.type);
        EXPECT_EQ(lo, c.minimum);
        EXPECT_EQ(hi, c.maximum);
    }
    qint64 lo = 0, hi = 0;
    EXPECT_FALSE(KorIntegerLimits(ldtFloat, lo, hi));

    const struct
    {
        std::uint8_t type;
        const char *shown;
        qint64 preset;
    } kPresets[] = {
        {ldtByte, "200", 200},       {ldtByte, "-1", 255},           {ldtSignedByte, "", 0},
        {ldtSignedByte, "251", -5},  {ldtWord, "70000", 4464},        {ldtSignedWord, "65535", -1},
        {ldtDoubleWord, "3000000000", 3000000000LL},                  {ldtSignedDoubleWord, "3000000000", -1294967296LL},
        {ldtSignedDoubleWord, " -7x", -7},
    };
    // The preset is the shown text read as a number and cut to the channel's width. So "-1" as a
    // byte is 255, and 70000 as a word is 70000 - 65536 = 4464. As a signed double word,
    // 3000000000 becomes 3000000000 - 4294967296. Empty text gives 0, and " -7x" gives -7.
    for (const auto &c : kPresets)
        EXPECT_EQ(KorIntegerPreset(c.type, QString::fromLatin1(c.shown)), c.preset) << int(c.type) << " " << c.shown;

    // With Access 3, only types 1 through 13 are changeable; with Access 1, none is.
    for (int type = 0; type < 256; ++type) {
        TLmrItem item = Channel(std::uint8_t(type));
        EXPECT_EQ(IsKorChannelChangeable(item), type >= 1 && type <= 13) << type;
        item.Access = 1;
        EXPECT_FALSE(IsKorChannelChangeable(item)) << "read-only " << type;
    }
}

// Queued, each write's bytes stand in the task as they will travel.
TEST(KorValue, QueuedTasksCarryTheBytesInWireOrder)
{
    // All writes go to one shared controller state. Take returns the tasks in the order they were
    // queued.
    TMapTaskQueue queue;
    const auto plc = std::make_shared<TPlcSharedState>();
    const TKorWrite writes[] = {
        KorIntegerWrite(Channel(ldtDoubleWord), qint64(qint32(quint32(3000000000u)))),
        KorFloatWrite(Channel(ldtDouble), 1.0),
        KorIntegerWrite(Channel(ldtWord), 1234),
        KorIntegerWrite(Channel(ldtSignedByte, 1), -5),
        KorBitWrite(Channel(ldtBit), true),
    };
    for (const TKorWrite &w : writes)
        ASSERT_TRUE(QueueKorWrite(queue, plc, w)) << queue.LastError().toStdString();
    TKorWrite text;
    QString why;
    ASSERT_TRUE(KorStringWrite(Channel(ldtString, 2), QStringLiteral("ab"), text, why));
    ASSERT_TRUE(QueueKorWrite(queue, plc, text));

    TMapTask task;
    // Each task holds the write address as its first 16-bit value and the data from byte 2 on, in
    // the order the Kor*Write functions produced it.
    const auto next = [&](TMapTaskKind kind, int bytes) {
        EXPECT_TRUE(queue.Take(task));
        EXPECT_EQ(task.Kind, kind);
        EXPECT_EQ(task.GetU16(0), 0x1234);
        return task.GetBytes(2, bytes).toHex();
    };
    EXPECT_EQ(next(tkWriteTwoRegisters, 4), QByteArray("005ed0b2"));
    EXPECT_EQ(next(tkWriteFourRegisters, 8), QByteArray("000000000000f03f"));
    EXPECT_EQ(next(tkWriteRegister, 2), QByteArray("d204"));
    EXPECT_EQ(next(tkWriteSecondByte, 1), QByteArray("fb"));
    EXPECT_EQ(next(tkWriteCoil, 1), QByteArray("01"));
    // A multi-register task holds its register count at offset 2, ahead of the data: "ab" in two
    // registers becomes 61 62 00 00.
    EXPECT_TRUE(queue.Take(task));
    EXPECT_EQ(task.Kind, tkWriteRegisters);
    EXPECT_EQ(task.GetU16(2), 2);
    EXPECT_EQ(task.GetRegisterData().toHex(), QByteArray("61620000"));

    // A refusal of the queue is a false, with the queue's reason.
    EXPECT_FALSE(QueueKorWrite(queue, nullptr, writes[0]));
    EXPECT_FALSE(queue.LastError().isEmpty());
}

} // namespace

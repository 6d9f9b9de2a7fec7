/*
 * Turns a value typed for a KOR channel into a TKorWrite and queues it. KorEditKind and
 * KorIntegerLimits pick the dialog and its bounds from the channel's data type, and
 * KorIntegerPreset fills the dialog from the value shown. The Kor*Write functions pack the answer
 * into bytes, with the task kind that its width needs. QueueKorWrite then reads those bytes back
 * as 16-bit words and passes them to the queue's adder of that kind, so nothing is queued until it
 * is called.
 */
#include "plcwin/Korvalue.h"

#include "plc/Modbus.h"
#include "plc/Utask.h"
#include "shell/Codepage.h"

#include <array>

namespace {

// The value's bytes as the thread reads them back.
template <class T>
QByteArray RegisterBytes(T value)
{
    // A zero-filled array of exactly sizeof(T) bytes that PutRegisterData fills in place, so the
    // result is 2 bytes for quint16, 4 for float and 8 for double, the lengths that
    // QueueKorWrite's need checks expect.
    std::array<quint8, sizeof(T)> bytes{};
    PutRegisterData<T>(value, bytes.data());
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

TKorWrite Write(TMapTaskKind kind, const TLmrItem &item, QByteArray data)
{
    TKorWrite w;
    w.Kind = kind;
    w.Address = item.AddressWrite;
    w.Data = std::move(data);
    return w;
}

// The text's 32-bit reading: blanks, an optional sign, then decimal digits
// taken modulo 2^32 up to the first other character; no digits give 0.
quint32 Text32(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    quint32 value = 0;
    // Unsigned arithmetic wraps, so long digit runs are taken modulo 2^32, and the loop stops at
    // the first non-digit: "12ab" gives 12, "abc" gives 0.
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        value = value * 10u + quint32(text[i].unicode() - u'0');
    // Negating in unsigned arithmetic keeps the two's complement bits: "-1" gives 0 - 1 =
    // 4294967295.
    return negative ? 0u - value : value;
}

std::uint16_t Word(const QByteArray &data, int at)
{
    // The byte at at is the low one: 0x34 then 0x12 give 0x1234.
    return std::uint16_t(quint8(data[at]) | (quint8(data[at + 1]) << 8));
}

} // namespace

TKorEditKind KorEditKind(std::uint8_t dataType)
{
    switch (dataType) {
    case ldtBit:
        return TKorEditKind::Switch;
    case ldtByte:
    case ldtSignedByte:
    case ldtWord:
    case ldtSignedWord:
    case ldtDoubleWord:
    case ldtSignedDoubleWord:
    case ldtTwByte:
    case ldtTwSignedByte:
        return TKorEditKind::Integer;
    case ldtFloat:
    case ldtDouble:
        return TKorEditKind::Float;
    case ldtString:
        return TKorEditKind::String;
    case ldtTime:
        return TKorEditKind::Time;
    default:
        return TKorEditKind::None;
    }
}

bool IsKorChannelChangeable(const TLmrItem &item)
{
    return item.IsWritable() && KorEditKind(item.DataType) != TKorEditKind::None;
}

bool KorIntegerLimits(std::uint8_t dataType, qint64 &minimum, qint64 &maximum)
{
    switch (dataType) {
    case ldtByte:
    case ldtTwByte:
        minimum = 0;
        maximum = 255;
        return true;
    case ldtSignedByte:
    case ldtTwSignedByte:
        minimum = -128;
        maximum = 127;
        return true;
    case ldtWord:
        minimum = 0;
        maximum = 65535;
        return true;
    case ldtSignedWord:
        minimum = -32768;
        maximum = 32767;
        return true;
    case ldtDoubleWord:
        minimum = 0;
        maximum = 4294967295LL;
        return true;
    case ldtSignedDoubleWord:
        minimum = -2147483648LL;
        maximum = 2147483647LL;
        return true;
    default:
        return false;
    }
}

qint64 KorIntegerPreset(std::uint8_t dataType, const QString &current)
{
    // Read modulo 2^32: a double word shown as 3000000000 opens with that,
    // not with a reading clamped to the int range.
    const quint32 bits = Text32(current);
    // The 32 bits are cut to the type's width and read with its sign: "200" for a signed byte
    // gives -56, and "3000000000" for a signed double word gives -1294967296. Non-integer types
    // get 0.
    switch (dataType) {
    case ldtByte:
    case ldtTwByte:
        return quint8(bits);
    case ldtSignedByte:
    case ldtTwSignedByte:
        return qint8(quint8(bits));
    case ldtWord:
        return quint16(bits);
    case ldtSignedWord:
        return qint16(quint16(bits));
    case ldtDoubleWord:
        return bits;
    case ldtSignedDoubleWord:
        return qint32(bits);
    default:
        return 0;
    }
}

std::vector<std::uint16_t> TKorWrite::Registers() const
{
    std::vector<std::uint16_t> words;
    // Coil and byte kinds carry single bytes, not registers; for the other kinds an odd last byte
    // forms no word.
    if (Kind == tkWriteCoil || Kind == tkWriteFirstByte || Kind == tkWriteSecondByte)
        return words;
    for (int i = 0; i + 1 < Data.size(); i += 2)
        words.push_back(Word(Data, i));
    return words;
}

TKorWrite KorBitWrite(const TLmrItem &item, bool on)
{
    return Write(tkWriteCoil, item, QByteArray(1, on ? '\1' : '\0'));
}

TKorWrite KorIntegerWrite(const TLmrItem &item, qint64 value)
{
    // Going through quint64, a negative value keeps its two's complement bits (-1 becomes
    // 0xFFFFFFFF), and each case takes its width's low bits from there: -1 for a word writes
    // 65535.
    const quint32 bits = quint32(quint64(value));
    switch (item.DataType) {
    case ldtByte:
    case ldtSignedByte:
    case ldtTwByte:
    case ldtTwSignedByte:
        // A byte channel writes half a register: Mask 0 chooses the first byte, any other Mask the
        // second.
        return Write(item.Mask == 0 ? tkWriteFirstByte : tkWriteSecondByte, item, QByteArray(1, char(quint8(bits))));
    case ldtWord:
    case ldtSignedWord:
        return Write(tkWriteRegister, item, RegisterBytes<quint16>(quint16(bits)));
    default:
        // Double words as they are read: low word first.
        return Write(tkWriteTwoRegisters, item, RegisterBytes<quint32>(bits));
    }
}

TKorWrite KorFloatWrite(const TLmrItem &item, double value)
{
    // Only data type 13 is sent as an 8-byte double; every other type is narrowed to a 4-byte
    // float.
    if (item.DataType == ldtDouble)
        return Write(tkWriteFourRegisters, item, RegisterBytes<double>(value));
    return Write(tkWriteTwoRegisters, item, RegisterBytes<float>(float(value)));
}

TKorWrite KorTimeWrite(const TLmrItem &item, const TSetTimeRecord &record)
{
    // The record's bytes 0..7 in order, as the thread reads a time back.
    const TSetTimeRecord::TBytes bytes = record.Encode();
    return Write(tkWriteFourRegisters, item,
                 QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size())));
}

bool KorStringWrite(const TLmrItem &item, const QString &text, TKorWrite &out, QString &why)
{
    // For a string channel, Mask is read as its register count.
    const int registers = item.Mask;
    if (registers == 0 || registers > kMaxKorStringRegisters) {
        why = QStringLiteral("Строку этого канала записать нельзя: число регистров - ") + QString::number(registers)
              + QStringLiteral(", допустимо от 1 до ") + QString::number(kMaxKorStringRegisters) + QStringLiteral(" !");
        return false;
    }
    const QByteArray bytes = StringToAnsi(text);
    // A text that does not come back unchanged from the code page round trip holds characters the
    // page lacks, and it is refused rather than written altered.
    if (AnsiToString(bytes) != text) {
        why = QStringLiteral("Строка содержит символы, которых нет в кодировке Windows-1251 !");
        return false;
    }
    // Two bytes per register: Mask 4 gives room 8, so "abc" goes as its 3 bytes followed by 5 zero
    // bytes.
    const int room = 2 * registers;
    if (bytes.size() > room) {
        why = QStringLiteral("Слишком длинная строка...\nДопустимая длина строки - ") + QString::number(room)
              + QStringLiteral(" символов !");
        return false;
    }
    QByteArray data = bytes;
    data.append(QByteArray(room - bytes.size(), '\0'));
    out = Write(tkWriteRegisters, item, data);
    return true;
}

bool QueueKorWrite(TMapTaskQueue &tasks, const TPlcSharedStatePtr &plc, const TKorWrite &write)
{
    const QByteArray &d = write.Data;
    const auto need = [&](qsizetype n) { return d.size() >= n; };
    switch (write.Kind) {
    case tkWriteCoil:
        return need(1) && tasks.AddWriteCoil(plc, write.Address, d[0] != 0);
    case tkWriteFirstByte:
        return need(1) && tasks.AddWriteFirstByte(plc, write.Address, quint8(d[0]));
    case tkWriteSecondByte:
        return need(1) && tasks.AddWriteSecondByte(plc, write.Address, quint8(d[0]));
    case tkWriteRegister:
        return need(2) && tasks.AddWriteRegister(plc, write.Address, Word(d, 0));
    case tkWriteTwoRegisters:
        // The address goes in the low 16 bits of the first argument with word 0 in the high 16,
        // and word 1 goes separately. Four registers continue the same packing, with words 1 and 2
        // in one argument and word 3 alone.
        return need(4)
               && tasks.AddWriteTwoRegisters(plc, std::int32_t(quint32(write.Address) | (quint32(Word(d, 0)) << 16)),
                                             Word(d, 2));
    case tkWriteFourRegisters:
        return need(8)
               && tasks.AddWriteFourRegisters(plc, std::int32_t(quint32(write.Address) | (quint32(Word(d, 0)) << 16)),
                                              std::int32_t(quint32(Word(d, 2)) | (quint32(Word(d, 4)) << 16)),
                                              Word(d, 6));
    case tkWriteRegisters:
        // The register count is half the byte count, which KorStringWrite makes exactly Mask.
        return tasks.AddWriteRegisters(plc, write.Address, std::uint16_t(d.size() / 2), d);
    default:
        return false;
    }
}

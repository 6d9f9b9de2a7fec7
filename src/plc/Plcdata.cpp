/*
 * Converts the built-in I/O register block and the identification block of FBD and KOR controllers
 * between raw bytes and plain structs, names channels for menus and titles, and reads one
 * channel's value. The byte helpers of plcbytes do every multi-byte read and write. Decode
 * validates the length first and fills a local copy, so out is assigned whole or not at all.
 * Encode writes the same offsets back, so a decoded block encodes to the same bytes. Channel
 * numbers follow the grouping of Plcdata.h: DI, DO and T are ranges, and the others are single
 * values.
 */
#include "plc/Plcdata.h"

#include "plc/Recordbytes.h"

#include <cstring>

using namespace plcbytes;

namespace {

// Returns whether bit `bit` of `word` is set; for example, word 0x0005 and bit 2 gives true.
bool Bit(std::uint16_t word, int bit)
{
    return (word >> bit) & 1u;
}

// Channel wording; `digital` and `temperature` are followed by the channel's
// own number.
struct TChannelWords
{
    const char16_t *di, *dout, *t, *ai1, *ai2, *ao1, *ao2, *ubat;
};

// Numbers inside each range from 1: channel 13 gives the DO word plus "3", and channel 33 gives
// the T word plus "3". Numbers in the gaps, such as 22..30 or 36..40, fall to the default and give
// an empty text.
QString ChannelText(TIoChannel channel, const TChannelWords &w)
{
    if (channel >= 1 && channel <= 10)
        return QString::fromUtf16(w.di) + QString::number(channel);
    if (channel >= 11 && channel <= 21)
        return QString::fromUtf16(w.dout) + QString::number(channel - 10);
    if (channel >= 31 && channel <= 35)
        return QString::fromUtf16(w.t) + QString::number(channel - 30);
    switch (channel) {
    case kIoChannelAi1: return QString::fromUtf16(w.ai1);
    case kIoChannelAi2: return QString::fromUtf16(w.ai2);
    case kIoChannelAo1: return QString::fromUtf16(w.ao1);
    case kIoChannelAo2: return QString::fromUtf16(w.ao2);
    case kIoChannelUbat: return QString::fromUtf16(w.ubat);
    default: return {};
    }
}

// This is the wording used in menus, and the title set below is the same wording capitalised; both
// tables must keep the field order of TChannelWords.
constexpr TChannelWords kMenuWords = {u"вход DI", u"выход DO", u"температуру T", u"вход AI1",
                                      u"вход AI2", u"выход AO1", u"выход AO2",
                                      u"напряжение батареи UBAT"};
constexpr TChannelWords kTitleWords = {u"Вход DI", u"Выход DO", u"Температура T", u"Вход AI1",
                                       u"Вход AI2", u"Выход AO1", u"Выход AO2",
                                       u"Напряжение батареи UBAT"};

} // namespace

QString GetIoChannelMenuName(TIoChannel channel)
{
    return ChannelText(channel, kMenuWords);
}

QString GetIoChannelTitle(TIoChannel channel)
{
    return ChannelText(channel, kTitleWords);
}

// ---------------------------------------------------------------------------

bool TPlcIoState::Decode(QByteArrayView in, TPlcIoState &out)
{
    // Returning before anything is written keeps out untouched on short input. Bytes beyond kSize
    // are ignored.
    if (in.size() < kSize)
        return false;
    const std::uint8_t *p = Bytes(in);
    TPlcIoState s;
    s.DoBits = Get16(p + 0);
    s.DiBits = Get16(p + 2);
    std::memcpy(s.Reserved.data(), p + 4, s.Reserved.size());
    // T1..T5 sit at 32, 36, 40, 44 and 48; the last one ends at 52, where AI1 begins.
    for (int i = 0; i < 5; ++i)
        s.T[i] = GetFloat(p + 32 + 4 * i);
    s.Ai1 = GetFloat(p + 52);
    s.Ai2 = GetFloat(p + 56);
    s.FaultBits = Get16(p + 60);
    s.Ao1 = GetFloat(p + 62);
    s.Ao2 = GetFloat(p + 66);
    s.Day = p[70];
    s.Month = p[71];
    s.Year = Get16(p + 72);
    s.Second = p[74];
    s.Minute = p[75];
    s.Hour = Get16(p + 76);
    s.Ubat = GetFloat(p + 78);
    out = s;
    return true;
}

TPlcIoState::TBytes TPlcIoState::Encode() const
{
    // The fields cover all 82 bytes (Reserved fills 4..31, and UBAT ends at 82), so the zero fill
    // only sets a start value.
    TBytes b{};
    std::uint8_t *p = b.data();
    Put16(p + 0, DoBits);
    Put16(p + 2, DiBits);
    std::memcpy(p + 4, Reserved.data(), Reserved.size());
    for (int i = 0; i < 5; ++i)
        PutFloat(p + 32 + 4 * i, T[i]);
    PutFloat(p + 52, Ai1);
    PutFloat(p + 56, Ai2);
    Put16(p + 60, FaultBits);
    PutFloat(p + 62, Ao1);
    PutFloat(p + 66, Ao2);
    p[70] = Day;
    p[71] = Month;
    Put16(p + 72, Year);
    p[74] = Second;
    p[75] = Minute;
    Put16(p + 76, Hour);
    PutFloat(p + 78, Ubat);
    return b;
}

bool TPlcIoState::GetChannelValue(TIoChannel channel, double &value) const
{
    // DI1..DI10 map to bits 0..9, so channel 3 tests bit 2; DO1..DO11 map to bits 0..10 of DoBits.
    if (channel >= 1 && channel <= 10) {
        value = Bit(DiBits, channel - 1) ? 1.0 : 0.0;
        return true;
    }
    if (channel >= 11 && channel <= 21) {
        value = Bit(DoBits, channel - 11) ? 1.0 : 0.0;
        return true;
    }
    // Fault bits 0..4 belong to T1..T5. Channel 33 tests fault bit 2, and if it is set the method
    // returns false with value unchanged.
    if (channel >= 31 && channel <= 35) {
        if (Bit(FaultBits, channel - 31))
            return false;
        value = T[channel - 31];
        return true;
    }
    switch (channel) {
    // AI1 and AI2 use fault bits 5 and 6. AO1, AO2 and UBAT have no fault bit, so they always
    // yield a value.
    case kIoChannelAi1:
        if (Bit(FaultBits, 5))
            return false;
        value = Ai1;
        return true;
    case kIoChannelAi2:
        if (Bit(FaultBits, 6))
            return false;
        value = Ai2;
        return true;
    case kIoChannelAo1: value = Ao1; return true;
    case kIoChannelAo2: value = Ao2; return true;
    case kIoChannelUbat: value = Ubat; return true;
    default: return false;
    }
}

// ---------------------------------------------------------------------------

bool TPlcIdent::Decode(QByteArrayView in, TPlcIdent &out)
{
    // Uses the same pattern as the I/O state: the length check comes first, then a local struct is
    // filled and moved into out.
    if (in.size() < kSize)
        return false;
    const std::uint8_t *p = Bytes(in);
    TPlcIdent d;
    d.FirmwareMajor = p[0];
    d.FirmwareMinor = p[1];
    d.SerialHigh = p[2];
    d.SerialMid = p[3];
    d.SerialLow = Get16(p + 4);
    std::memcpy(d.Reserved1.data(), p + 6, d.Reserved1.size());
    d.TypeText = GetText(p + 8, kTypeTextSize);
    std::memcpy(d.Reserved2.data(), p + 24, d.Reserved2.size());
    out = std::move(d);
    return true;
}

TPlcIdent::TBytes TPlcIdent::Encode() const
{
    TBytes b{};
    std::uint8_t *p = b.data();
    p[0] = FirmwareMajor;
    p[1] = FirmwareMinor;
    p[2] = SerialHigh;
    p[3] = SerialMid;
    Put16(p + 4, SerialLow);
    std::memcpy(p + 6, Reserved1.data(), Reserved1.size());
    PutText(p + 8, kTypeTextSize, kTypeTextSize, TypeText);
    std::memcpy(p + 24, Reserved2.data(), Reserved2.size());
    return b;
}

std::uint32_t TPlcIdent::GetSerialNumber() const
{
    // The byte fields promote to unsigned arithmetic; for example, High 1, Mid 23 and Low 456 give
    // 100000 + 23000 + 456 = 123456.
    return SerialHigh * 100000u + SerialMid * 1000u + SerialLow;
}

#pragma once

// Changing the value of a KOR channel, without widgets: which dialog a data
// type takes with which limits and preset, and the write a typed answer
// becomes. A write is the exact inverse of the map thread's read of the
// channel (plc/Modbus.h, PutRegisterData): the value's little-endian bytes
// from AddressWrite on, each register low byte first, so that a value
// written and read back shows what was typed.

#include "plc/Lmritem.h"
#include "plc/Plcstate.h"
#include "plc/Utask.h"
#include "plcwin/Settime.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

// The dialog a data type asks its new value with.
enum class TKorEditKind {
    None,      // 0 and 14..255: no write exists
    Switch,    // 1 "Бит"
    Integer,   // 2..7, 10, 11
    Float,     // 8 "float", 13 "double"
    String,    // 9 "Строка"
    Time,      // 12 "Время"
};

TKorEditKind KorEditKind(std::uint8_t dataType);

// The channel can be changed: writable (Access bit 1) and of a data type
// that has a write.
bool IsKorChannelChangeable(const TLmrItem &item);

// Integer types: the limits of the value dialog (false for other types).
bool KorIntegerLimits(std::uint8_t dataType, qint64 &minimum, qint64 &maximum);
// The dialog's preset from the value text shown: the text's 32-bit reading
// cut to the type's width, unsigned or signed as the type is (an empty text
// gives 0).
qint64 KorIntegerPreset(std::uint8_t dataType, const QString &current);

// One write: the task kind and the bytes in the order in which they travel
// to the controller. Coil: Data[0] not 0 = on. Byte kinds: Data[0] the new
// byte. Register kinds: 2 x the register count.
struct TKorWrite
{
    TMapTaskKind Kind = tkWriteRegister;
    std::uint16_t Address = 0;
    QByteArray Data;

    // The register values, each as the 16-bit number its two bytes form
    // (low byte first); empty for the coil and byte kinds.
    std::vector<std::uint16_t> Registers() const;
};

TKorWrite KorBitWrite(const TLmrItem &item, bool on);
// value: the dialog's integer, of which the type's width is taken (two's
// complement for negative values).
TKorWrite KorIntegerWrite(const TLmrItem &item, qint64 value);
// 8: a 32-bit float, 13: a 64-bit double.
TKorWrite KorFloatWrite(const TLmrItem &item, double value);
TKorWrite KorTimeWrite(const TLmrItem &item, const TSetTimeRecord &record);

// The most registers a string channel may have: one Modbus write.
constexpr int kMaxKorStringRegisters = TMapTaskQueue::kMaxWriteRegisters;

// A string channel's write: Mask registers holding the text's code page 1251
// bytes and zeros up to 2 x Mask bytes. False (why says it, as the message
// box shows it) for a channel whose Mask is 0 or more than one Modbus write
// carries, for text code page 1251 cannot hold, and for text longer than
// 2 x Mask bytes.
bool KorStringWrite(const TLmrItem &item, const QString &text, TKorWrite &out, QString &why);

// Queues the write with the adder of its kind; false when the queue refused
// it (its LastError says why).
bool QueueKorWrite(TMapTaskQueue &tasks, const TPlcSharedStatePtr &plc, const TKorWrite &write);

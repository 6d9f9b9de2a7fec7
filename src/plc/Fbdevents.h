#pragma once

#include <QString>

#include <array>
#include <cstdint>

#include "plc/Recordlist.h"

// The event elements of an FBD scheme: a name, a message text, a kind and a
// condition with a compare value. Event e of a controller's list is its
// event coil 0x0200 + e; the coil states are kept bit-packed, event e in bit
// (e mod 8) of byte (e div 8), for at most 280 events.

constexpr int kMaxFbdEvents = 280;
constexpr int kFbdEventBitsSize = kMaxFbdEvents / 8;  // 35
constexpr std::uint16_t kFbdEventCoilStart = 0x0200;
using TFbdEventBits = std::array<std::uint8_t, kFbdEventBitsSize>;

// False for an event outside 0..279: the bits hold no more.
bool IsFbdEventActive(const TFbdEventBits &bits, int event);

struct TFbdEvent
{
    QString Name;
    QString Text;
    std::uint8_t Kind = 0;       // 0 information, 1 notification, 2 warning, 3 error
    std::uint8_t Condition = 0;  // 0 ==, 1 !=, 2 >, 3 <
    std::int32_t Value = 0;

    // "Информация", "Уведомление", "Предупреждение", "Ошибка"; empty for
    // any other kind.
    QString GetKindText() const;
    // "== 5", "!= 5", "> -5", "< 5"; empty for any other condition.
    QString GetConditionText() const;
};

// The events of one controller's scheme, in scheme order. Used on the
// user-interface thread by the window that owns it.
class TFbdEventList : public TRecordList<TFbdEvent>
{
public:
    // A new empty event, appended, for the caller to fill.
    TFbdEvent &Add() { return Append(TFbdEvent()); }
    // How many event coils to ask for: the events, at most 280.
    int GetCoilCount() const;
};

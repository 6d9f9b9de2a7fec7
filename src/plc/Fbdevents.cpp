/*
 * Tells whether an event's bit is set in a packed bit array, gives the display texts for an
 * event's kind and condition, and caps the number of coils by kMaxFbdEvents.
 */
#include "plc/Fbdevents.h"

#include <algorithm>

bool IsFbdEventActive(const TFbdEventBits &bits, int event)
{
    if (event < 0 || event >= kMaxFbdEvents)
        return false;
    // Event k is bit k % 8 of byte k / 8, counted from the lowest bit: event 10 reads bit 2 of
    // byte 1.
    return (bits[static_cast<size_t>(event / 8)] >> (event % 8)) & 1u;
}

QString TFbdEvent::GetKindText() const
{
    switch (Kind) {
    case 0: return QStringLiteral("Информация");
    case 1: return QStringLiteral("Уведомление");
    case 2: return QStringLiteral("Предупреждение");
    case 3: return QStringLiteral("Ошибка");
    default: return {};
    }
}

QString TFbdEvent::GetConditionText() const
{
    const char *op = nullptr;
    switch (Condition) {
    case 0: op = "== "; break;
    case 1: op = "!= "; break;
    case 2: op = "> "; break;
    case 3: op = "< "; break;
    default: return {};
    }
    // The text is the operator, a blank and the value, such as "> 25".
    return QLatin1StringView(op) + QString::number(Value);
}

int TFbdEventList::GetCoilCount() const
{
    return std::min(Count(), kMaxFbdEvents);
}

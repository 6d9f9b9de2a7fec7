#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <cstdint>

struct TSetPoint;

// What the set point dialog does with the text the user typed, kept apart
// from the widgets so that it can be checked without a display.

// Reads the text as the new value of the set point, in shown units (a
// decimal comma or point, an optional exponent, blanks around). True when it
// is a number within the set point's limits (LowLimit and UpperLimit divided
// by Divider, 0 counting as 1); then raw is the 32-bit register value the
// controller takes: the bit pattern of the value as an IEEE single (low word
// first on the wire), and value, when given, the number itself. A negative
// zero is written as plain zero. False for an empty text, a text that is not
// wholly one number, a value outside the limits, or limits with MIN above MAX;
// why then says which, in words for the user, and raw and value are left as
// they were.
bool ParseSetPointInput(const TSetPoint &setPoint, QStringView text, quint32 &raw, QString &why,
                        double *value = nullptr);

// One step of the dialog's arrows from the shown value: value × Divider
// rounded to the nearest raw unit (a half to the even neighbour), one up
// (direction > 0) or down (direction <= 0), then kept within UpperLimit and
// then LowLimit (so LowLimit wins when the limits are the wrong way round).
// Any value works, infinite and NaN (taken as 0) included: a huge value ends
// at the limit instead of overflowing the 32-bit raw value.
std::int32_t StepSetPointRaw(const TSetPoint &setPoint, double value, int direction);

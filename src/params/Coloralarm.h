#pragma once

#include "shell/Colors.h"

#include <QString>
#include <QtGlobal>

#include <memory>
#include <vector>

class TFastIni;

// Colour alarms of a parameter box: conditions on the box's value, each with
// a colour that the value area takes while the condition holds. The first
// condition that holds decides. Stored as keys "O<n>", "V<n>", "C<n>" in the
// box's "Param" section of map.ini, and in "ColorAlarms" of params.ini when
// the properties dialog copies a list.

// Stored as a 32-bit integer; numbers outside 0..6 are kept as they are and
// never hold.
enum TColorAlarmOp : qint32
{
    coNone = 0,
    coEqual = 1,
    coNotEqual = 2,
    coGreater = 3,
    coGreaterOrEqual = 4,
    coLess = 5,
    coLessOrEqual = 6,
};
constexpr int kColorAlarmOpCount = 7;

// The symbol of the dialog's operation list: "Нет", "=", "!=", ">", ">=",
// "<", "<="; empty for a number outside 0..6.
QString ColorAlarmOpText(int op);

struct TColorAlarm
{
    double Value = 0.0;
    qint32 Operation = coNone;
    TColor Color = clWhite;

    // Whether x meets the condition. When x or Value is NaN only coNotEqual
    // holds; coNone and unknown numbers never hold.
    bool Holds(double x) const;
};

class TColorAlarmList
{
public:
    TColorAlarmList() = default;
    TColorAlarmList(const TColorAlarmList &) = delete;
    TColorAlarmList &operator=(const TColorAlarmList &) = delete;

    int Count() const { return int(m_items.size()); }
    // Null for a negative or too large index.
    TColorAlarm *Get(int index) const;
    // A new condition (0.0, coNone, white) at the end.
    TColorAlarm *Add();
    // Nothing happens for an index out of range.
    void Delete(int index);
    void Clear() { m_items.clear(); }

    // Copies of every condition of other, in order. Assigning a list to
    // itself keeps it as it is.
    void Assign(const TColorAlarmList &other);
    // Same count and, position by position, equal value (NaN is never equal),
    // operation and colour.
    bool Equals(const TColorAlarmList &other) const;
    // Swaps two conditions; only when both positions exist and neither
    // condition is coNone, else nothing changes and the result is false.
    bool Exchange(int i, int j);

    // Writes the keys of every condition. Nothing is removed: a caller that
    // reuses a section erases it first.
    void Save(TFastIni &ini, const QString &section) const;
    // Empties the list, then reads conditions while "O<n>" exists; a missing
    // "V<n>" or "C<n>" gives 0.0 or white.
    void Load(const TFastIni &ini, const QString &section);

    // The colour of the first condition that holds for x, else def.
    TColor ColorFor(double x, TColor def) const;

private:
    std::vector<std::unique_ptr<TColorAlarm>> m_items;
};

#pragma once

// The clock record of a KOR channel of data type "Время" and the check of
// the six fields the date and time dialog asks for. No widgets here.

#include <QString>

#include <array>
#include <cstdint>

class QDateTime;

// 8 bytes, little-endian, the layout in which the map thread reads a time
// channel and in which it is written back:
//
//  off  size  field
//    0   u8   day
//    1   u8   month
//    2   u16  year
//    4   u8   second
//    5   u8   minute
//    6   u16  hour
struct TSetTimeRecord
{
    static constexpr int kSize = 8;
    using TBytes = std::array<std::uint8_t, kSize>;

    std::uint8_t Day = 0;
    std::uint8_t Month = 0;
    std::uint16_t Year = 0;
    std::uint8_t Second = 0;
    std::uint8_t Minute = 0;
    std::uint16_t Hour = 0;

    TBytes Encode() const;
    static TSetTimeRecord Decode(const TBytes &bytes);

    friend bool operator==(const TSetTimeRecord &, const TSetTimeRecord &) = default;
};

// The six texts of the dialog, as typed.
struct TSetTimeTexts
{
    QString Day, Month, Year, Hour, Minute, Second;
};

// The texts as plain decimal numbers without leading zeros, as the dialog
// shows a clock reading.
TSetTimeTexts SetTimeTextsOf(const QDateTime &when);

// True when every field is a whole number (blanks around allowed, a leading
// "+" too), the day, month and year form a date that exists (year 1 to
// 65535, the record's 16 bits) and hour, minute and second a time of day
// (0..23, 0..59, 0..59); out is then the record. Otherwise false and why
// names the first field that is wrong; out is left alone.
bool ParseSetTime(const TSetTimeTexts &texts, TSetTimeRecord &out, QString &why);

#pragma once

#include "shell/Formatmask.h"

#include <QDateTime>
#include <QString>

#include <functional>

// A point in time as the program stores it in record files, chart points and
// controller time channels: days since 1899-12-30 00:00 local time, the
// fraction of the day being the time of day. Before that day the whole part is
// negative and the fraction still counts forward from midnight: -1.25 is
// 1899-12-29 06:00.
using TDateTime = double;

constexpr TDateTime kUnixEpochDateTime = 25569.0;  // 1970-01-01 00:00

struct TDateTimeParts {
    int Year = 1899;
    int Month = 12;
    int Day = 30;
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
    int MSec = 0;
};

// Year 1..9999 and a valid calendar date and time of day; false leaves `out`
// as it was (a controller's time bytes may be anything).
bool TryEncodeDateTime(const TDateTimeParts &parts, TDateTime &out);
// Splits to the nearest millisecond (23:59:59.9996 is the next day's
// midnight); false for NaN, infinities and values outside years 1..9999.
bool DecodeDateTime(TDateTime value, TDateTimeParts &parts);

// Local time both ways. An invalid QDateTime gives 0; a value that does not
// decode gives an invalid QDateTime.
TDateTime QDateTimeToDateTime(const QDateTime &dateTime);
QDateTime DateTimeToQDateTime(TDateTime value);

// Seconds since 1970-01-01 00:00 counted as days of 86400 seconds, with no
// time-zone conversion either way. To seconds the value is cut toward zero
// after it has been taken to the millisecond, so 12:00:01 stored as a
// fraction of a day never comes out as 12:00:00.
TDateTime UnixSecondsToDateTime(qint64 seconds);
qint64 DateTimeToUnixSeconds(TDateTime value);

// The present local time. Tests replace the clock: SetNowClock with a function
// that returns the time to use; an empty function restores the system clock.
// Safe from any thread.
using TNowClock = std::function<QDateTime()>;
TDateTime Now();
void SetNowClock(TNowClock clock);

// Sets a clock for the lifetime of the object and puts the previous one back.
class TScopedNowClock {
public:
    explicit TScopedNowClock(TNowClock clock);
    ~TScopedNowClock();
    TScopedNowClock(const TScopedNowClock &) = delete;
    TScopedNowClock &operator=(const TScopedNowClock &) = delete;

private:
    TNowClock m_previous;
};

// A date and time formatted by a mask of the run-time library's
// FormatDateTime language (letters in either case):
//   "yy" two-digit year, "yyyy" (three or more) four digits;
//   "m" "mm" month, "mmm" short and "mmmm" long month name; "m" and "mm" are
//   the minutes when the letter before them was "h"/"hh" ("hh:mm") or the
//   next letter after them is "s"/"ss" ("mm:ss");
//   "n" "nn" minutes, "d" "dd" day, "ddd" "dddd" short and long day name,
//   "h" "hh" hour (24 hours), "s" "ss" seconds, "z" "zz" "zzz" milliseconds;
//   "/" the date separator and ":" the time separator of the settings;
//   text in '...' or "..." and every other character written as it is.
// A TDateTime that does not decode gives an empty text. A QDateTime is
// formatted as it holds its date and time (no time-zone conversion).
QString FormatDateTimeMask(const QString &mask, TDateTime value);
QString FormatDateTimeMask(const QString &mask, TDateTime value, const TFormatSettings &settings);
QString FormatDateTimeMask(const QString &mask, const QDateTime &value);
QString FormatDateTimeMask(const QString &mask, const QDateTime &value, const TFormatSettings &settings);

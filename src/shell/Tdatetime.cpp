/*
 * Converts between the stored day-count value, calendar parts, QDateTime and Unix seconds, and
 * formats parts by a mask. Every path goes through TDateTimeParts. Encoding checks the parts and
 * counts days from DayZero. Decoding rounds to the millisecond and rebuilds the date. The mask
 * formatter reads only parts, so a TDateTime is decoded first and a QDateTime is split as it
 * stands. Now reads a replaceable clock kept in one slot that gClockMutex guards.
 */
#include "shell/Tdatetime.h"

#include <cmath>
#include <mutex>

namespace {

constexpr qint64 kMSecsPerDay = 86400000;
constexpr int kMinYear = 1;
constexpr int kMaxYear = 9999;

const QDate &DayZero()
{
    static const QDate day(1899, 12, 30);
    return day;
}

// TDateTime of 0001-01-01 and of the day after 9999-12-31.
constexpr double kMinDays = -693593.0;
// Decoding accepts values above kMinDays - 1 because a time on day -693593 is stored below
// kMinDays, since encoding subtracts it. Decoding stops before kEndDays.
constexpr double kEndDays = 2958466.0;

// Guards only the clock slot. Now copies the function under it and calls the copy after unlocking,
// so a clock may itself call SetNowClock without deadlock.
std::mutex gClockMutex;

TNowClock &ClockSlot()
{
    static TNowClock clock;
    return clock;
}

TDateTimeParts PartsOf(const QDate &date, const QTime &time)
{
    TDateTimeParts p;
    p.Year = date.year();
    p.Month = date.month();
    p.Day = date.day();
    p.Hour = time.hour();
    p.Minute = time.minute();
    p.Second = time.second();
    p.MSec = time.msec();
    return p;
}

QString Number(int value, int width)
{
    return QStringLiteral("%1").arg(value, width, 10, QChar(u'0'));
}

QString NameAt(const QStringList &names, int index)
{
    return index >= 0 && index < names.size() ? names[index] : QString();
}

bool IsAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

char Upper(QChar c)
{
    return static_cast<char>(c.toLatin1() & ~0x20);
}

bool IsQuote(QChar c)
{
    return c == u'\'' || c == u'"';
}

// True when the next letter after `from` (before any quoted text) is an "s".
bool SecondsFollow(QStringView mask, qsizetype from)
{
    for (qsizetype i = from; i < mask.size(); ++i) {
        if (IsQuote(mask[i]))
            return false;
        if (IsAsciiLetter(mask[i]))
            return Upper(mask[i]) == 'S';
    }
    return false;
}

int DayOfWeekFromSunday(const TDateTimeParts &p)
{
    // Qt's Sunday is 7, so % 7 makes Sunday 0 and Saturday 6: day-name lists are indexed from
    // Sunday.
    return QDate(p.Year, p.Month, p.Day).dayOfWeek() % 7;  // Qt: Monday 1 .. Sunday 7
}

QString FormatParts(QStringView mask, const TDateTimeParts &p, const TFormatSettings &settings)
{
    QString out;
    // The last date or time letter seen. Separators and quoted text do not reset it, so in "hh:mm"
    // the "mm" still follows "H".
    char lastToken = ' ';
    qsizetype i = 0;
    while (i < mask.size()) {
        const QChar c = mask[i];
        if (IsQuote(c)) {
            // An unclosed quote takes the rest of the mask as literal text.
            const qsizetype close = mask.indexOf(c, i + 1);
            const qsizetype end = close < 0 ? mask.size() : close;
            out += mask.mid(i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        if (!IsAsciiLetter(c)) {
            if (c == u'/') {
                if (!settings.DateSeparator.isNull())
                    out += settings.DateSeparator;
            } else if (c == u':') {
                if (!settings.TimeSeparator.isNull())
                    out += settings.TimeSeparator;
            } else {
                out += c;
            }
            ++i;
            continue;
        }

        char token = Upper(c);
        qsizetype count = 1;
        // A run of one letter in either case is one token, e.g. "Mmm" is a month token with count
        // 3.
        while (i + count < mask.size() && IsAsciiLetter(mask[i + count]) && Upper(mask[i + count]) == token)
            ++count;
        // "hh:mm" and "mm:ss" mean minutes.
        if (token == 'M' && count <= 2 && (lastToken == 'H' || SecondsFollow(mask, i + count)))
            token = 'N';
        // In "dd/mm/yy" the "mm" follows "D" and the next letter is "y", so it stays the month. In
        // "mm:ss" it becomes minutes.
        lastToken = token;

        switch (token) {
        case 'Y':
            // One or two letters give the year modulo 100 on two digits (2005 gives "05"). Three
            // or more give four digits.
            out += count <= 2 ? Number(p.Year % 100, 2) : Number(p.Year, 4);
            break;
        case 'M':
            if (count <= 2)
                out += Number(p.Month, static_cast<int>(count));
            else
                out += NameAt(count == 3 ? settings.ShortMonthNames : settings.LongMonthNames, p.Month - 1);
            break;
        case 'D':
            if (count <= 2)
                out += Number(p.Day, static_cast<int>(count));
            else
                out += NameAt(count == 3 ? settings.ShortDayNames : settings.LongDayNames, DayOfWeekFromSunday(p));
            break;
        case 'H':
            out += Number(p.Hour, static_cast<int>(std::min<qsizetype>(count, 2)));
            break;
        case 'N':
            out += Number(p.Minute, static_cast<int>(std::min<qsizetype>(count, 2)));
            break;
        case 'S':
            out += Number(p.Second, static_cast<int>(std::min<qsizetype>(count, 2)));
            break;
        case 'Z':
            // Widths are capped at the field's size, so "zzzz" still writes three digits. A single
            // letter adds no padding.
            out += Number(p.MSec, static_cast<int>(std::min<qsizetype>(count, 3)));
            break;
        default:
            out += mask.mid(i, count);
            break;
        }
        i += count;
    }
    return out;
}

} // namespace

bool TryEncodeDateTime(const TDateTimeParts &p, TDateTime &out)
{
    if (p.Year < kMinYear || p.Year > kMaxYear || !QDate::isValid(p.Year, p.Month, p.Day))
        return false;
    if (p.Hour < 0 || p.Hour > 23 || p.Minute < 0 || p.Minute > 59 || p.Second < 0 || p.Second > 59 ||
        p.MSec < 0 || p.MSec > 999)
        return false;
    const double days = static_cast<double>(DayZero().daysTo(QDate(p.Year, p.Month, p.Day)));
    const double time = static_cast<double>(((p.Hour * 60 + p.Minute) * 60 + p.Second) * 1000 + p.MSec) /
                        static_cast<double>(kMSecsPerDay);
    // Before day zero the time of day is subtracted from the negative whole part: 1899-12-29 06:00
    // is days -1 and time 0.25, stored as -1.25.
    out = days < 0 ? days - time : days + time;
    return true;
}

bool DecodeDateTime(TDateTime value, TDateTimeParts &parts)
{
    if (!std::isfinite(value) || value <= kMinDays - 1 || value >= kEndDays)
        return false;
    const double whole = std::trunc(value);
    qint64 days = static_cast<qint64>(whole);
    // Taking the absolute value undoes that subtraction: -1.25 gives days -1 and msecs 21600000,
    // which is 06:00.
    qint64 msecs = std::llround(std::fabs(value - whole) * static_cast<double>(kMSecsPerDay));
    if (msecs >= kMSecsPerDay) {  // rounded up to the next midnight, on either side of day zero
        // E.g. 0.9999999999 rounds to 86400000 ms and becomes day 1 at 00:00. Likewise
        // -1.9999999999 becomes day 0 at 00:00.
        msecs -= kMSecsPerDay;
        ++days;
    }
    const QDate date = DayZero().addDays(days);
    // Rounding up can push the last day of the range into year 10000, so the year is checked
    // again.
    if (!date.isValid() || date.year() < kMinYear || date.year() > kMaxYear)
        return false;
    parts = PartsOf(date, QTime::fromMSecsSinceStartOfDay(static_cast<int>(msecs)));
    return true;
}

TDateTime QDateTimeToDateTime(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return 0.0;
    const QDateTime local = dateTime.toLocalTime();
    TDateTime value = 0.0;
    // A local time outside years 1..9999 does not encode and gives 0, the same as an invalid
    // input.
    return TryEncodeDateTime(PartsOf(local.date(), local.time()), value) ? value : 0.0;
}

QDateTime DateTimeToQDateTime(TDateTime value)
{
    TDateTimeParts p;
    if (!DecodeDateTime(value, p))
        return {};
    return QDateTime(QDate(p.Year, p.Month, p.Day), QTime(p.Hour, p.Minute, p.Second, p.MSec), Qt::LocalTime);
}

TDateTime UnixSecondsToDateTime(qint64 seconds)
{
    return kUnixEpochDateTime + static_cast<double>(seconds) / 86400.0;
}

qint64 DateTimeToUnixSeconds(TDateTime value)
{
    const double msecs = (value - kUnixEpochDateTime) * static_cast<double>(kMSecsPerDay);
    if (!std::isfinite(msecs) || std::fabs(msecs) > 9.0e18)
        return 0;
    // E.g. 12:00:01 as a fraction gives about 43200999.99 or 43201000.00 ms, both rounding to
    // 43201000, so 43201 s. Before 1970, -1500 ms gives -1 s.
    return std::llround(msecs) / 1000;  // integer division cuts toward zero
}

TDateTime Now()
{
    TNowClock clock;
    {
        const std::lock_guard<std::mutex> lock(gClockMutex);
        clock = ClockSlot();
    }
    return QDateTimeToDateTime(clock ? clock() : QDateTime::currentDateTime());
}

void SetNowClock(TNowClock clock)
{
    const std::lock_guard<std::mutex> lock(gClockMutex);
    ClockSlot() = std::move(clock);
}

TScopedNowClock::TScopedNowClock(TNowClock clock)
{
    const std::lock_guard<std::mutex> lock(gClockMutex);
    // Exchanging under one lock saves exactly the clock that was in the slot. Nested scopes must
    // end in reverse order, since each destructor puts back its own saved clock.
    m_previous = std::exchange(ClockSlot(), std::move(clock));
}

TScopedNowClock::~TScopedNowClock()
{
    SetNowClock(std::move(m_previous));
}

QString FormatDateTimeMask(const QString &mask, TDateTime value)
{
    return FormatDateTimeMask(mask, value, DefaultFormatSettings());
}

QString FormatDateTimeMask(const QString &mask, TDateTime value, const TFormatSettings &settings)
{
    TDateTimeParts p;
    if (!DecodeDateTime(value, p))
        return {};
    return FormatParts(mask, p, settings);
}

QString FormatDateTimeMask(const QString &mask, const QDateTime &value)
{
    return FormatDateTimeMask(mask, value, DefaultFormatSettings());
}

QString FormatDateTimeMask(const QString &mask, const QDateTime &value, const TFormatSettings &settings)
{
    if (!value.isValid())
        return {};
    return FormatParts(mask, PartsOf(value.date(), value.time()), settings);
}

/*
 * Checks the conversion between calendar parts and a day count held in a double, where 0.0 is
 * midnight of day zero (1899-12-30), the whole part counts days and the fraction is the time of
 * day. It also covers the conversions to and from QDateTime and Unix seconds, the replaceable
 * clock behind Now(), and mask formatting with its settings. Small helpers build parts, compare
 * all seven fields, print them for failure messages and encode while expecting success, so each
 * test states its cases as a table and loops over it. Encoding and decoding are checked together
 * in most cases, so a fault in either shows as a mismatch of parts.
 */
#include <gtest/gtest.h>

#include "shell/Tdatetime.h"

#include <cmath>
#include <limits>

namespace {

// Time fields default to zero, so a date alone means midnight; the values go into TDateTimeParts
// in the order year, month, day, hour, minute, second, millisecond.
TDateTimeParts Parts(int y, int m, int d, int h = 0, int n = 0, int s = 0, int ms = 0)
{
    return TDateTimeParts{y, m, d, h, n, s, ms};
}

// Field-by-field equality over all seven parts, so the tests compare decoded parts without relying
// on any operator of the type.
bool SameParts(const TDateTimeParts &a, const TDateTimeParts &b)
{
    return a.Year == b.Year && a.Month == b.Month && a.Day == b.Day && a.Hour == b.Hour &&
           a.Minute == b.Minute && a.Second == b.Second && a.MSec == b.MSec;
}

// Renders parts without padding, only for failure messages: 2024-8-5 14:3:9.45 is what the mask
// test's time would print.
std::string Text(const TDateTimeParts &p)
{
    return QStringLiteral("%1-%2-%3 %4:%5:%6.%7")
        .arg(p.Year).arg(p.Month).arg(p.Day).arg(p.Hour).arg(p.Minute).arg(p.Second).arg(p.MSec)
        .toStdString();
}

TDateTime Encode(const TDateTimeParts &p)
{
    // Starts as NaN, so a refused encode, which the EXPECT reports, also leaves a value that
    // matches no expected day count.
    TDateTime value = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(TryEncodeDateTime(p, value)) << Text(p);
    return value;
}

// Separators vary per test while the names stay fixed; day names begin with Sunday at index 0, so
// a Monday picks "Пн" and "понедельник".
TFormatSettings Settings(QChar dateSeparator, QChar timeSeparator)
{
    TFormatSettings s;
    s.DateSeparator = dateSeparator;
    s.TimeSeparator = timeSeparator;
    s.ShortMonthNames = QStringList{"янв", "фев", "мар", "апр", "май", "июн",
                                    "июл", "авг", "сен", "окт", "ноя", "дек"};
    s.LongMonthNames = QStringList{"Январь", "Февраль", "Март", "Апрель", "Май", "Июнь",
                                   "Июль", "Август", "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};
    s.ShortDayNames = QStringList{"Вс", "Пн", "Вт", "Ср", "Чт", "Пт", "Сб"};
    s.LongDayNames = QStringList{"воскресенье", "понедельник", "вторник", "среда",
                                 "четверг", "пятница", "суббота"};
    return s;
}

} // namespace

// Each case is checked both ways: encoding the parts must give the value, and decoding the value
// must give the parts back. Worked numbers: 1970-01-01 is 25569 days after day zero, 2000-01-01
// 06:00 is 36526 + 6/24 = 36526.25, and before day zero the whole part still names the date while
// the fraction adds time forward, so -1.25 is the 29th at 06:00 and -36522.75 is 1800-01-01 at
// 18:00.
TEST(Tdatetime, KnownDatesEncodeDecodeAndRoundTrip)
{
    const struct { const char *name; TDateTimeParts parts; double value; } kCases[] = {
        {"day zero",                 Parts(1899, 12, 30),               0.0},
        {"noon of day zero",         Parts(1899, 12, 30, 12),           0.5},
        {"1900-01-01",               Parts(1900, 1, 1),                 2.0},
        {"unix epoch",               Parts(1970, 1, 1),                 25569.0},
        {"2000-01-01 06:00",         Parts(2000, 1, 1, 6),              36526.25},
        {"leap day",                 Parts(2024, 2, 29, 18),            45351.75},
        {"day before day zero",      Parts(1899, 12, 29),               -1.0},
        {"time counts forward before day zero", Parts(1899, 12, 29, 6), -1.25},
        {"1800-01-01 18:00",         Parts(1800, 1, 1, 18),             -36522.75},
        {"first day of year 1",      Parts(1, 1, 1),                    -693593.0},
        {"last day of year 9999",    Parts(9999, 12, 31),               2958465.0},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(Encode(c.parts), c.value);
        TDateTimeParts back;
        // An ASSERT inside the loop ends the test at the first value that cannot be decoded,
        // because the comparison after it would read unset parts.
        ASSERT_TRUE(DecodeDateTime(c.value, back));
        EXPECT_TRUE(SameParts(back, c.parts)) << Text(back);
    }
}

TEST(Tdatetime, EveryMillisecondPatternRoundTrips)
{
    // The step is 86400000 / 997 + 13 = 86659 + 13 = 86672 ms, which gives 997 times across one
    // day with every field varying, instead of all 86.4 million milliseconds.
    for (int ms = 0; ms < 86400000; ms += 86400000 / 997 + 13) {
        // Splits the millisecond of the day into fields: for ms = 86672 that is 00:01:26.672.
        const TDateTimeParts p = Parts(2024, 8, 5, ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
        TDateTimeParts back;
        ASSERT_TRUE(DecodeDateTime(Encode(p), back));
        ASSERT_TRUE(SameParts(back, p)) << Text(p) << " came back as " << Text(back);
    }
}

TEST(Tdatetime, DecodeRoundsToTheMillisecondAcrossMidnight)
{
    TDateTimeParts p;
    // 45509 is midnight of 2024-08-05, and 1e-10 of a day is about 8.6 microseconds, so the value
    // is 23:59:59.99999 of the 4th and must round up into the next date, not show a 24th hour or
    // 1000 ms.
    ASSERT_TRUE(DecodeDateTime(45509.0 - 1e-10, p));
    EXPECT_TRUE(SameParts(p, Parts(2024, 8, 5))) << Text(p);
    // The same rounding near day zero: a value just under 1.0 becomes 1899-12-31 00:00.
    ASSERT_TRUE(DecodeDateTime(1.0 - 1e-10, p));
    EXPECT_TRUE(SameParts(p, Parts(1899, 12, 31))) << Text(p);
    // Before day zero the fraction still counts forward: 23:59:59.9999 of the
    // 29th rounds to midnight of the 30th.
    ASSERT_TRUE(DecodeDateTime(-1.0 - (1.0 - 1e-10), p));
    EXPECT_TRUE(SameParts(p, Parts(1899, 12, 30))) << Text(p);
}

TEST(Tdatetime, InvalidInputIsRefused)
{
    // Each set breaks one rule: month 13 or 0, 29 February in a common year, 31 April, year 0 or
    // 10000, hour 24 or -1, minute or second 60, millisecond 1000.
    const TDateTimeParts kBad[] = {
        Parts(2024, 13, 1), Parts(2023, 2, 29), Parts(2024, 4, 31), Parts(0, 1, 1), Parts(10000, 1, 1),
        Parts(2024, 1, 1, 24), Parts(2024, 1, 1, 0, 60), Parts(2024, 1, 1, 0, 0, 60),
        Parts(2024, 1, 1, 0, 0, 0, 1000), Parts(2024, 1, 1, -1), Parts(2024, 0, 1),
    };
    for (const auto &p : kBad) {
        // A sentinel value shows that a refused encode leaves its output untouched.
        TDateTime value = 7.0;
        EXPECT_FALSE(TryEncodeDateTime(p, value)) << Text(p);
        EXPECT_EQ(value, 7.0);
    }
    // NaN, infinity, a value far out of range, and the first value past each end of the calendar:
    // 2958466 is one day after 9999-12-31 (2958465), and -693594 is one day before 0001-01-01
    // (-693593). Formatting gives an empty string and the QDateTime conversion an invalid value
    // for the same inputs.
    const double kUndecodable[] = {std::numeric_limits<double>::quiet_NaN(),
                                   std::numeric_limits<double>::infinity(), -1e9, 2958466.0, -693594.0};
    for (double v : kUndecodable) {
        TDateTimeParts p;
        EXPECT_FALSE(DecodeDateTime(v, p)) << v;
        EXPECT_TRUE(FormatDateTimeMask(QStringLiteral("dd/mm/yyyy"), v).isEmpty()) << v;
        EXPECT_FALSE(DateTimeToQDateTime(v).isValid()) << v;
    }
    // An invalid QDateTime converts to 0.0, day zero, rather than being refused.
    EXPECT_EQ(QDateTimeToDateTime(QDateTime()), 0.0);
}

TEST(Tdatetime, LocalQDateTimeBothWays)
{
    const QDateTime local(QDate(2024, 8, 5), QTime(14, 3, 59, 123), Qt::LocalTime);
    const TDateTime value = QDateTimeToDateTime(local);
    // Expected value: 45509 days plus (14*3600 + 3*60 + 59.123) / 86400 = 50639.123 / 86400 of a
    // day; the tolerance of 1e-9 day is under a tenth of a millisecond.
    EXPECT_NEAR(value, 45509.0 + (14 * 3600 + 3 * 60 + 59.123) / 86400.0, 1e-9);
    EXPECT_EQ(DateTimeToQDateTime(value), local);
    // Another time zone is taken to local time first.
    EXPECT_DOUBLE_EQ(QDateTimeToDateTime(local.toUTC()), value);
    // A negative value converts with the same forward-counting fraction as DecodeDateTime.
    EXPECT_EQ(DateTimeToQDateTime(-1.25),
              QDateTime(QDate(1899, 12, 29), QTime(6, 0), Qt::LocalTime));
}

TEST(Tdatetime, UnixSecondsWithoutTimeZone)
{
    // Unix seconds map to day counts without any time zone shift: second 0 is the day count 25569.
    EXPECT_EQ(UnixSecondsToDateTime(0), 25569.0);
    TDateTimeParts p;
    // 2*86400 + 3600 + 61 seconds is two days, one hour, one minute and one second past
    // 1970-01-01.
    ASSERT_TRUE(DecodeDateTime(UnixSecondsToDateTime(2 * 86400 + 3600 + 61), p));
    EXPECT_TRUE(SameParts(p, Parts(1970, 1, 3, 1, 1, 1))) << Text(p);
    // 4294967295, the largest unsigned 32-bit count, lands in 2106 without wrapping.
    ASSERT_TRUE(DecodeDateTime(UnixSecondsToDateTime(4294967295LL), p));
    EXPECT_TRUE(SameParts(p, Parts(2106, 2, 7, 6, 28, 15))) << Text(p);

    // 1722859201 is the day start 1722816000 used below plus 12 hours (43200 s) and one second.
    EXPECT_EQ(DateTimeToUnixSeconds(Encode(Parts(2024, 8, 5, 12, 0, 1))), 1722859201);
    EXPECT_EQ(DateTimeToUnixSeconds(Encode(Parts(1969, 12, 31, 23, 59, 59))), -1);
    // Fractions of a second are cut toward zero on both sides of 1970.
    EXPECT_EQ(DateTimeToUnixSeconds(25569.0 + 1.6 / 86400), 1);
    EXPECT_EQ(DateTimeToUnixSeconds(25569.0 - 1.6 / 86400), -1);
    // NaN gives 0 seconds instead of an error.
    EXPECT_EQ(DateTimeToUnixSeconds(std::numeric_limits<double>::quiet_NaN()), 0);

    // Whole seconds stored as a fraction of a day never lose a second.
    const qint64 dayStart = 1722816000;  // 2024-08-05 00:00
    // Covers all 86400 seconds of one day in both directions: from encoded parts to Unix seconds,
    // and from Unix seconds through a day count back to the same second.
    for (int s = 0; s < 86400; ++s) {
        const TDateTime value = Encode(Parts(2024, 8, 5, s / 3600, s / 60 % 60, s % 60));
        ASSERT_EQ(DateTimeToUnixSeconds(value), dayStart + s) << s;
        ASSERT_EQ(DateTimeToUnixSeconds(UnixSecondsToDateTime(dayStart + s)), dayStart + s) << s;
    }
}

TEST(Tdatetime, NowFollowsTheInjectedClock)
{
    const QDateTime fixed(QDate(2024, 8, 5), QTime(14, 3, 59), Qt::LocalTime);
    {
        // The clock object replaces the source of Now() for its lifetime. An inner one takes over,
        // and when it goes out of scope the outer one is back, so the replacements nest like a
        // stack.
        const TScopedNowClock clock([fixed] { return fixed; });
        EXPECT_DOUBLE_EQ(Now(), QDateTimeToDateTime(fixed));
        {
            const TScopedNowClock inner([] { return QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::LocalTime); });
            // 36526 is midnight of 2000-01-01.
            EXPECT_DOUBLE_EQ(Now(), 36526.0);
        }
        EXPECT_DOUBLE_EQ(Now(), QDateTimeToDateTime(fixed));
    }
    // With both replacements gone, Now() follows the system clock again; the tolerance is one
    // minute expressed as a fraction of a day.
    const TDateTime system = QDateTimeToDateTime(QDateTime::currentDateTime());
    EXPECT_NEAR(Now(), system, 60.0 / 86400);
}

// The same time is formatted with each mask and settings pair, once from a day count and once from
// a QDateTime, so both overloads must agree. The cases show these rules. A '/' or ':' in the mask
// becomes the settings' date or time separator, while '.', '_', '[' and spaces stay. 'm' means
// minutes when the nearest specifier before it is an hour or the next one after it is seconds, and
// the month otherwise; a quoted 'hh' counts as no hour. 'z' gives unpadded milliseconds and 'zzz'
// three digits. Specifiers ignore case, and quoted text is copied without its quotes, with an
// unclosed quote running to the end.
TEST(Tdatetime, MaskTable)
{
    // 2024-08-05 is a Monday.
    const TDateTime when = Encode(Parts(2024, 8, 5, 14, 3, 9, 45));
    // The odd settings put '-' and '.' in place of the usual separators, which shows that the
    // mask's '/' and ':' are replaced rather than kept.
    const TFormatSettings slash = Settings(u'/', u':');
    const TFormatSettings dot = Settings(u'.', u':');
    const TFormatSettings odd = Settings(u'-', u'.');
    const struct { const char *mask; const TFormatSettings *settings; const char *want; } kCases[] = {
        // The masks the program uses.
        {"hh:nn:ss  dd/mm/yyyy",  &slash, "14:03:09  05/08/2024"},
        {"hh:nn:ss  dd/mm/yyyy",  &dot,   "14:03:09  05.08.2024"},
        {"hh:nn:ss  dd.mm.yyyy",  &slash, "14:03:09  05.08.2024"},
        {"_dd_mm_yyyy",           &slash, "_05_08_2024"},
        {"dd mmm yyyy hh_nn_ss",  &dot,   "05 авг 2024 14_03_09"},
        {"ss",                    &slash, "09"},
        {"nn:ss",                 &slash, "03:09"},
        {"hh:nn:ss",              &slash, "14:03:09"},
        // "m" as minutes: after an hour, or before seconds.
        {"hh:mm",                 &slash, "14:03"},
        {"h:m",                   &slash, "14:3"},
        {"hh mm",                 &slash, "14 03"},
        {"mm:ss",                 &slash, "03:09"},
        {"m:s",                   &slash, "3:9"},
        {"hh dd mm",              &slash, "14 05 08"},
        {"mm/dd/yy",              &slash, "08/05/24"},
        {"d/m/y",                 &slash, "5/8/24"},
        {"yyyymmdd",              &slash, "20240805"},
        {"yyyymmddhhnnss",        &slash, "20240805140309"},
        // Other specifiers, case, separators and literals.
        {"HH:NN DD/MM/YYYY",      &slash, "14:03 05/08/2024"},
        {"hh:nn:ss.zzz",          &slash, "14:03:09.045"},
        {"s.z",                   &slash, "9.45"},
        {"mmmm",                  &slash, "Август"},
        {"ddd dddd",              &slash, "Пн понедельник"},
        {"hh:nn dd/mm",           &odd,   "14.03 05-08"},
        {"'dd' dd \"mm\" mm",     &slash, "dd 05 mm 08"},
        {"'hh'mm",                &slash, "hh08"},
        {"'open dd",              &slash, "open dd"},
        {"[dd] x",                &slash, "[05] x"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.mask);
        const QString mask = QString::fromUtf8(c.mask);
        EXPECT_EQ(FormatDateTimeMask(mask, when, *c.settings), QString::fromUtf8(c.want));
        EXPECT_EQ(FormatDateTimeMask(mask, DateTimeToQDateTime(when), *c.settings), QString::fromUtf8(c.want));
    }
}

TEST(Tdatetime, MaskEdgesOfTheCalendar)
{
    const TFormatSettings s = Settings(u'/', u':');
    const QString mask = QStringLiteral("dd/mm/yyyy hh:nn:ss");
    EXPECT_EQ(FormatDateTimeMask(mask, 0.0, s), QStringLiteral("30/12/1899 00:00:00"));
    EXPECT_EQ(FormatDateTimeMask(mask, -1.25, s), QStringLiteral("29/12/1899 06:00:00"));
    // -0.5 has a whole part of 0, so it is day zero itself, and its fraction counts forward to
    // 12:00.
    EXPECT_EQ(FormatDateTimeMask(mask, -0.5, s), QStringLiteral("30/12/1899 12:00:00"));
    // The first day of year 1 shows its year as "01" under 'yy'.
    EXPECT_EQ(FormatDateTimeMask(QStringLiteral("d/m/yy"), -693593.0, s), QStringLiteral("1/1/01"));
    // 999/1000 of half a millisecond, 0.4995 ms past midnight, rounds down to 00:00:00.
    EXPECT_EQ(FormatDateTimeMask(QStringLiteral("hh:nn:ss"), 0.5 / 86400 / 1000 * 999, s),
              QStringLiteral("00:00:00"));
    // A time span shown as a time of day (recording time since its start).
    EXPECT_EQ(FormatDateTimeMask(QStringLiteral("hh:nn:ss"), (3600 + 2 * 60 + 3) / 86400.0, s),
              QStringLiteral("01:02:03"));
}

TEST(Tdatetime, DefaultSettingsGiveTheSeparators)
{
    // The default settings are process-wide, so they are saved here and put back at the end for
    // the tests that run after this one; a failed EXPECT does not skip the restore.
    const TFormatSettings saved = DefaultFormatSettings();
    // With '.' as the default date separator, the overloads without settings turn the mask's '/'
    // into '.'.
    SetDefaultFormatSettings(Settings(u'.', u':'));
    const TDateTime when = Encode(Parts(2024, 8, 5, 14, 3, 9));
    EXPECT_EQ(FormatDateTimeMask(QStringLiteral("hh:nn:ss  dd/mm/yyyy"), when),
              QStringLiteral("14:03:09  05.08.2024"));
    EXPECT_EQ(FormatDateTimeMask(QStringLiteral("dd mmm"), DateTimeToQDateTime(when)),
              QStringLiteral("05 авг"));
    SetDefaultFormatSettings(saved);
}

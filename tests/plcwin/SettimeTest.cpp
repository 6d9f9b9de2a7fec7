// The clock record of a time channel and the check of the six fields of the
// date and time dialog: whole numbers that form a date that exists and a
// time of day, or a reason.

#include <gtest/gtest.h>

#include "plcwin/Settime.h"

#include <QDateTime>

namespace {

// The six field texts in the dialog's order: day, month, year, hour, minute, second.
TSetTimeTexts Texts(const char *day, const char *month, const char *year, const char *hour, const char *minute,
                    const char *second)
{
    return {QString::fromUtf8(day),  QString::fromUtf8(month),  QString::fromUtf8(year),
            QString::fromUtf8(hour), QString::fromUtf8(minute), QString::fromUtf8(second)};
}

// The eight bytes are day, month, year low byte first (2024 = 0x07E8, giving e8 07), second,
// minute, hour and a zero. Decode turns them back into an equal record.
TEST(SetTime, RecordLayout)
{
    TSetTimeRecord r;
    r.Day = 5;
    r.Month = 3;
    r.Year = 2024;
    r.Second = 9;
    r.Minute = 4;
    r.Hour = 7;
    const TSetTimeRecord::TBytes bytes = r.Encode();
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(bytes.data()), 8).toHex(), QByteArray("0503e80709040700"));
    EXPECT_EQ(TSetTimeRecord::Decode(bytes), r);
}

TEST(SetTime, AcceptedFields)
{
    const struct
    {
        TSetTimeTexts texts;
        TSetTimeRecord want;
    } kCases[] = {
        {Texts("05", "3", "2024", "7", "04", "9"), {5, 3, 2024, 9, 4, 7}},
        {Texts("29", "2", "2024", "0", "0", "0"), {29, 2, 2024, 0, 0, 0}},
        {Texts(" 31 ", "12", "65535", "23", "59", "59"), {31, 12, 65535, 59, 59, 23}},
        {Texts("+1", "1", "1", "12", "30", "5"), {1, 1, 1, 5, 30, 12}},
    };
    // Record initializers run Day, Month, Year, Second, Minute, Hour, so the hour comes last.
    // Blanks around a number, leading zeros and a plus sign are all accepted. So are 29 February
    // in a leap year and the year 65535.
    for (const auto &c : kCases) {
        TSetTimeRecord r;
        QString why;
        EXPECT_TRUE(ParseSetTime(c.texts, r, why)) << why.toStdString();
        EXPECT_EQ(r, c.want);
    }
}

TEST(SetTime, RefusedFieldsSayWhy)
{
    const struct
    {
        TSetTimeTexts texts;
        const char *why;
    } kCases[] = {
        {Texts("31", "2", "2024", "7", "4", "9"), "Такой даты нет"},
        {Texts("29", "2", "2023", "7", "4", "9"), "Такой даты нет"},
        {Texts("31", "4", "2024", "7", "4", "9"), "Такой даты нет"},
        {Texts("5", "3", "2024", "24", "4", "9"), "Часы: допустимо от 0 до 23"},
        {Texts("5", "3", "2024", "7", "60", "9"), "Минуты: допустимо от 0 до 59"},
        {Texts("5", "3", "2024", "7", "4", "60"), "Секунды: допустимо от 0 до 59"},
        {Texts("0", "3", "2024", "7", "4", "9"), "День: допустимо от 1 до 31"},
        {Texts("5", "13", "2024", "7", "4", "9"), "Месяц: допустимо от 1 до 12"},
        {Texts("5", "3", "0", "7", "4", "9"), "Год: допустимо от 1 до 65535"},
        {Texts("5", "3", "65536", "7", "4", "9"), "Год: допустимо от 1 до 65535"},
        {Texts("5", "3", "2024", "", "4", "9"), "Часы: нужно целое число"},
        {Texts("5", "3", "2024", "7", "4,5", "9"), "Минуты: нужно целое число"},
        {Texts("5", "3", "2024", "7", "4", "-1"), "Секунды: нужно целое число"},
        {Texts("5x", "3", "2024", "7", "4", "9"), "День: нужно целое число"},
        {Texts("5", "3", "99999999999", "7", "4", "9"), "Год: нужно целое число"},
    };
    // A refusal leaves the record untouched, as the Day preset to 77 shows. A date that does not
    // exist has its own reason. A minus sign, a comma, an empty field, trailing letters or a
    // number too large count as not a whole number rather than out of range.
    for (const auto &c : kCases) {
        TSetTimeRecord r;
        r.Day = 77;
        QString why;
        EXPECT_FALSE(ParseSetTime(c.texts, r, why)) << c.why;
        EXPECT_EQ(why, QString::fromUtf8(c.why));
        EXPECT_EQ(r.Day, 77) << "left alone";
    }
}

TEST(SetTime, ClockTextsHaveNoLeadingZeros)
{
    // Fields are plain decimal numbers, so 5 March 07:04:09 gives 5, 3, 2024, 7, 4 and 9.
    const TSetTimeTexts t = SetTimeTextsOf(QDateTime(QDate(2024, 3, 5), QTime(7, 4, 9)));
    EXPECT_EQ(QStringList({t.Day, t.Month, t.Year, t.Hour, t.Minute, t.Second}),
              QStringList({"5", "3", "2024", "7", "4", "9"}));
}

} // namespace

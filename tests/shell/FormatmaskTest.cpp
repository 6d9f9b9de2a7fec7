/*
 * Tests FormatFloatMask, which writes a double through a format mask. Masks are built from digit
 * placeholders, decimal and thousand separators, semicolon-separated sections for positive,
 * negative and zero, quoted or plain literals, and an exponent part. TFormatSettings supplies the
 * separators; the Settings helper builds them from one decimal character, so each table row picks
 * its region with one char. The other tests cover a missing thousand separator and the
 * process-wide default settings that the two-argument call uses. They also cover the separators
 * and names read from the system and from a given locale.
 */
#include <gtest/gtest.h>

#include "shell/Formatmask.h"

#include <cmath>
#include <limits>

namespace {

// NaN and infinity check that values which are not numbers bypass the mask.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A point region groups with ",", a comma region (Russian) with a no-break space.
TFormatSettings Settings(char decimal)
{
    TFormatSettings s;
    s.DecimalSeparator = QChar::fromLatin1(decimal);
    // U+00A0 is the no-break space, so grouped numbers in a comma region do not wrap between
    // groups.
    s.ThousandSeparator = decimal == ',' ? QChar(0x00A0) : QChar(u',');
    return s;
}

} // namespace

TEST(Formatmask, MaskTable)
{
    // Each row holds a mask, a value, the decimal separator and the expected text. Rounding is
    // half away from zero on the decimal digits shown. For example, 2.675 is stored a little below
    // 2.675 but still gives "2.68". With "0", 1e17 prints in full while 1e18 switches to the
    // exponent form, as 1e20 does under "0.00". The empty mask gives up to 15 significant digits.
    // Below 0.0001 it changes to E notation, which is why 0.0001 prints plainly and 0.00001 gives
    // "1E-5".
    const struct { const char *mask; double value; char sep; const char *want; } kCases[] = {
        // The default mask of value boxes and chart windows.
        {"0.###",          12,              '.', "12"},
        {"0.###",          12.5,            '.', "12.5"},
        {"0.###",          12.5,            ',', "12,5"},
        {"0.###",          1.0 / 3,         '.', "0.333"},
        {"0.###",          2.0 / 3,         ',', "0,667"},
        {"0.###",          300 + -273.15,   ',', "26,85"},
        {"0.###",          0.0004,          '.', "0"},
        {"0.###",          -0.0004,         '.', "0"},
        {"0.###",          -1234.5678,      '.', "-1234.568"},
        {"0.###",          0.1f,            '.', "0.1"},
        // Fixed decimals: divider masks and dialog masks.
        {"0",              12.345,          '.', "12"},
        {"0.0",            -5,              '.', "-5.0"},
        {"0.00",           12.345,          '.', "12.35"},
        {"0.00",           12.345f,         ',', "12,35"},
        {"0.000",          0,               '.', "0.000"},
        {"0.0000",         1.23456,         '.', "1.2346"},
        {"0.##",           7.0,             '.', "7"},
        {"0.##",           -7.125,          ',', "-7,13"},
        {"0.0##",          2,               '.', "2.0"},
        {"0.0##",          1.23456,         '.', "1.235"},
        // Rounding half away from zero, on the digits the user reads.
        {"0",              0.5,             '.', "1"},
        {"0",              -0.5,            '.', "-1"},
        {"0",              1.5,             '.', "2"},
        {"0",              2.5,             '.', "3"},
        {"0",              -2.5,            '.', "-3"},
        {"0",              0.49999,         '.', "0"},
        {"0.00",           2.675,           '.', "2.68"},
        {"0.00",           1.005,           '.', "1.01"},
        {"0.00",           -2.675,          '.', "-2.68"},
        {"0.0",            0.05,            '.', "0.1"},
        {"0.0",            9.96,            '.', "10.0"},
        {"0.0",            -0.04,           '.', "0.0"},
        // Placeholders: forced and optional digits, extra integer digits.
        {"#.##",           0.5,             '.', ".5"},
        {"#.##",           3,               '.', "3"},
        {"000",            7,               '.', "007"},
        {"00.0",           123.45,          '.', "123.5"},
        {"#0#",            5,               '.', "05"},
        {"0.#0",           1.5,             '.', "1.50"},
        {".00",            5.25,            '.', "5.25"},
        {"0.0.0",          1.25,            '.', "1.25"},
        // Thousands.
        {"#,##0.00",       1234567.891,     '.', "1,234,567.89"},
        {"#,##0.00",       1234567.891,     ',', "1\u00A0234\u00A0567,89"},
        {"#,##0",          999.5,           '.', "1,000"},
        {"#,##0",          -1234,           '.', "-1,234"},
        {"#,##0",          123,             '.', "123"},
        {"0,000",          5,               '.', "0,005"},
        {"0.0,00",         1234.5,          '.', "1234.500"},
        // Sections.
        {"0.0;(0.0);'zero'",  5,            '.', "5.0"},
        {"0.0;(0.0);'zero'",  -5,           '.', "(5.0)"},
        {"0.0;(0.0);'zero'",  0,            '.', "zero"},
        {"0.0;(0.0);'zero'",  0.01,         '.', "zero"},
        {"0.0;(0.0);'zero'",  -0.01,        '.', "zero"},
        {"0.0;(0.0)",         -0.01,        '.', "(0.0)"},
        {"0;;'nil'",          -3,           '.', "-3"},
        {"0;;'nil'",          0,            '.', "nil"},
        {"0.00;'minus '0.00", -2.5,         ',', "minus 2,50"},
        {"0;-0;",             0,            '.', "0"},
        {"0;-0;0;junk",       -4,           '.', "-4"},
        // Literals.
        {"0.00 °С",        21.456,          '.', "21.46 °С"},
        {"0.00 °С",        -12.34,          ',', "-12,34 °С"},
        {"0.00 В",         12.3,            ',', "12,30 В"},
        {"0.0 %",          97.46,           ',', "97,5 %"},
        {"'T='0",          -5,              '.', "-T=5"},
        {"\"#0.\"0",       1,               '.', "#0.1"},
        {"0' ;'",          5,               '.', "5 ;"},
        {"'open",          5,               '.', "open"},
        {"0e",             5,               '.', "5e"},
        {"x0x",            5,               '.', "x5x"},
        // Exponent.
        {"0.00E+00",       12345,           '.', "1.23E+04"},
        {"0.00E+00",       0.000123,        ',', "1,23E-04"},
        {"0.00E-00",       12345,           '.', "1.23E04"},
        {"0.00e-0",        0.00123,         '.', "1.23e-3"},
        {"0.00E+00",       0,               '.', "0.00E+00"},
        {"0.00E+00",       -12345,          '.', "-1.23E+04"},
        {"0.###E+0",       1500,            '.', "1.5E+3"},
        {"00.0E+0",        12345,           '.', "12.3E+3"},
        {"0.0E+0",         9.96,            '.', "1.0E+1"},
        {"0E+000000",      1e300,           '.', "1E+0300"},
        // General form: empty mask or empty first section.
        {"",               1.0 / 3,         '.', "0.333333333333333"},
        {"",               12,              '.', "12"},
        {"",               -1.5,            ',', "-1,5"},
        {"",               0,               '.', "0"},
        {"",               0.0001,          '.', "0.0001"},
        {"",               0.00001,         '.', "1E-5"},
        {"",               -2.5e-7,         ',', "-2,5E-7"},
        {"",               123456789012345, '.', "123456789012345"},
        {"",               1e15,            '.', "1E15"},
        {"",               1000000000000005,'.', "1.00000000000001E15"},
        {";0",             3.25,            '.', "3.25"},
        {"0.00",           1e20,            '.', "1E20"},
        {"0",              1e17,            '.', "100000000000000000"},
        {"0",              1e18,            '.', "1E18"},
        // Values that are no numbers.
        {"0.###",          kNan,            '.', "NAN"},
        {"0.###",          kInf,            '.', "INF"},
        {"",               -kInf,           '.', "-INF"},
    };
    for (const auto &c : kCases) {
        // The trace shows the mask, value and separator, so a failing row can be found in the
        // table.
        SCOPED_TRACE(testing::Message() << "mask \"" << c.mask << "\" value " << c.value << " sep " << c.sep);
        // The masks are decoded as UTF-8 because some literals hold the degree sign and Cyrillic
        // letters.
        EXPECT_EQ(FormatFloatMask(QString::fromUtf8(c.mask), c.value, Settings(c.sep)), QString::fromUtf8(c.want));
    }
}

TEST(Formatmask, NoThousandSeparatorMeansNoGrouping)
{
    TFormatSettings s = Settings(',');
    // With a null thousand separator, "," in the mask groups nothing. 1234567.25 to one decimal
    // gives "1234567,3".
    s.ThousandSeparator = QChar();
    EXPECT_EQ(FormatFloatMask(QStringLiteral("#,##0.0"), 1234567.25, s), QStringLiteral("1234567,3"));
}

TEST(Formatmask, DefaultSettingsAreProcessWide)
{
    // The defaults are shared by the whole process, so the test restores them before it ends.
    const TFormatSettings saved = DefaultFormatSettings();
    SetDefaultFormatSettings(Settings(','));
    EXPECT_EQ(FormatFloatMask(QStringLiteral("0.###"), 12.5), QStringLiteral("12,5"));
    // An empty mask also takes the default decimal separator in its general form.
    EXPECT_EQ(FormatFloatMask(QString(), 0.25), QStringLiteral("0,25"));
    SetDefaultFormatSettings(Settings('.'));
    EXPECT_EQ(FormatFloatMask(QStringLiteral("0.###"), 12.5), QStringLiteral("12.5"));
    SetDefaultFormatSettings(saved);
}

TEST(Formatmask, SystemSettingsHaveSeparatorsAndNames)
{
    const TFormatSettings s = SystemFormatSettings();
    // Only the presence of separators and the counts of names are checked, because the values
    // depend on the machine's locale.
    EXPECT_FALSE(s.DecimalSeparator.isNull());
    EXPECT_FALSE(s.DateSeparator.isNull());
    EXPECT_FALSE(s.TimeSeparator.isNull());
    EXPECT_EQ(s.ShortMonthNames.size(), 12);
    EXPECT_EQ(s.LongMonthNames.size(), 12);
    EXPECT_EQ(s.ShortDayNames.size(), 7);
    EXPECT_EQ(s.LongDayNames.size(), 7);
}

TEST(Formatmask, DateSeparatorIsNeverABlank)
{
    // The C locale writes dates as "d MMM yyyy"; stored dates must still
    // read "12/12/2026", not "12 12 2026".
    const struct { QLocale locale; QChar date, time; } kCases[] = {
        {QLocale(QLocale::C), u'/', u':'},
        {QLocale(QLocale::Russian, QLocale::Russia), u'.', u':'},
        {QLocale(QLocale::German, QLocale::Germany), u'.', u':'},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        // Each locale's date separator must be a real character, not the blank its written date
        // format uses.
        const TFormatSettings s = FormatSettingsOf(c.locale);
        EXPECT_EQ(s.DateSeparator, c.date);
        EXPECT_EQ(s.TimeSeparator, c.time);
    }
}

/*
 * Tests for the value helpers in Funcval: loose and strict IPv4 parsing, address texts and
 * comparison, reading integers and floats from text, swapping a decimal point for a comma, storing
 * multi-line text as one ini value, and abbreviating names. Most tests are tables of cases, each
 * run under SCOPED_TRACE so that a failure names its case. Each parse starts from kStale. A parser
 * that left part of its output untouched would then show nines instead of the expected zeros.
 */
#include <gtest/gtest.h>

#include "shell/Funcval.h"

#include <climits>

namespace {

// Each part is cast to quint8, so the tables pass only values from 0 to 255.
TIpAddress Ip(int a, int b, int c, int d)
{
    return TIpAddress{{quint8(a), quint8(b), quint8(c), quint8(d)}};
}

// Anything but zero, to see that a parse really resets its output.
const TIpAddress kStale = Ip(9, 9, 9, 9);

} // namespace

TEST(Funcval, ParseIpLooseReadsWhateverItFinds)
{
    // Loose parsing keeps the low 8 bits of each part. For example, 300 becomes 44, 256 becomes 0,
    // -1 becomes 255 and 511 becomes 255. 4294967340 is 2^32 + 44, so it also gives 44. Missing
    // parts read as 0, and text after the fourth part is ignored.
    const struct { const char *name; QByteArray text; TIpAddress want; } kCases[] = {
        {"plain",                 "192.168.1.10",       Ip(192, 168, 1, 10)},
        {"broadcast",             "255.255.255.255",    Ip(255, 255, 255, 255)},
        {"empty",                 "",                   Ip(0, 0, 0, 0)},
        {"junk",                  "abc",                Ip(0, 0, 0, 0)},
        {"three parts",           "192.168.1",          Ip(192, 168, 1, 0)},
        {"five parts",            "1.2.3.4.5",          Ip(1, 2, 3, 4)},
        {"low 8 bits kept",       "300.256.-1.511",     Ip(44, 0, 255, 255)},
        {"beyond 32 bits",        "4294967340.1.2.3",   Ip(44, 1, 2, 3)},
        {"trailing dot",          "1.2.",               Ip(1, 2, 0, 0)},
        {"doubled dot",           "1..3.4",             Ip(1, 0, 3, 4)},
        {"leading blanks",        " 10.0.0.5",          Ip(10, 0, 0, 5)},
        {"blanks after dots",     "10. 1. 2. 3",        Ip(10, 1, 2, 3)},
        {"leading zeros",         "010.001.2.3",        Ip(10, 1, 2, 3)},
        {"junk after parts",      "1x.2y.3z.4w",        Ip(1, 2, 3, 4)},
        {"ends at a NUL byte",    QByteArray("1.2\0.3.4", 8), Ip(1, 2, 0, 0)},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        TIpAddress ip = kStale;
        ParseIpLoose(ip, c.text);
        // The byte parser is checked through IpToText and the Ansi variant by direct comparison.
        // Both are held to the same expected address.
        EXPECT_EQ(IpToText(ip), IpToText(c.want));
        ip = kStale;
        ParseIpLooseAnsi(ip, c.text);
        EXPECT_EQ(ip, c.want);
    }
}

TEST(Funcval, ParseIpLooseFromUnicodeText)
{
    TIpAddress ip = kStale;
    ParseIpLooseStr(ip, u"172.16.0.1");
    EXPECT_EQ(ip, Ip(172, 16, 0, 1));
    ip = kStale;
    ParseIpLooseStr(ip, QString());
    EXPECT_EQ(ip, Ip(0, 0, 0, 0));
    ip = kStale;
    // The first part starts with letters, so it reads as 0 even though a digit follows later in
    // that part.
    ParseIpLooseStr(ip, u"адрес 1.2.3.4");
    EXPECT_EQ(ip, Ip(0, 2, 3, 4));
}

TEST(Funcval, ParseIpStrictAcceptsOnlyFourDottedBytes)
{
    // "1.2.3." plus 56 zeros and "4" is 63 characters, which is accepted. One more character makes
    // 64, which is rejected. The "cut at 63" case checks that the whole text is judged, because
    // its first 63 characters alone would parse as a valid address.
    const QByteArray zeros56(56, '0');
    const struct { const char *name; QByteArray text; bool ok; TIpAddress want; } kCases[] = {
        {"all zero",              "0.0.0.0",            true,  Ip(0, 0, 0, 0)},
        {"all ones",              "255.255.255.255",    true,  Ip(255, 255, 255, 255)},
        {"plain",                 "192.168.1.10",       true,  Ip(192, 168, 1, 10)},
        {"leading zeros",         "010.001.000.9",      true,  Ip(10, 1, 0, 9)},
        {"63 characters",         "1.2.3." + zeros56 + "4", true, Ip(1, 2, 3, 4)},
        {"64 characters",         "1.2.3.0" + zeros56 + "4", false, {}},
        {"cut at 63 would pass",  "1.2.3." + zeros56 + "45", false, {}},
        {"empty",                 "",                   false, {}},
        {"part of 256",           "256.1.1.1",          false, {}},
        {"last part of 256",      "1.1.1.256",          false, {}},
        {"wraps to 1 in 32 bits", "1.2.3.4294967297",   false, {}},
        {"zeros then 300",        "1.2.3.0000000300",   false, {}},
        {"three parts",           "1.2.3",              false, {}},
        {"trailing dot",          "1.2.3.4.",           false, {}},
        {"leading dot",           ".1.2.3",             false, {}},
        {"doubled dot",           "1..2.3",             false, {}},
        {"five parts",            "1.2.3.4.5",          false, {}},
        {"leading blank",         " 1.2.3.4",           false, {}},
        {"trailing blank",        "1.2.3.4 ",           false, {}},
        {"letter",                "1.2.3.a",            false, {}},
        {"sign",                  "1.2.3.-4",           false, {}},
        {"only dots",             "...",                false, {}},
        {"NUL byte",              QByteArray("1.2.3.4\0", 8), false, {}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        TIpAddress ip = kStale;
        EXPECT_EQ(ParseIpStrict(ip, c.text), c.ok);
        // A rejected text must still reset the output to the zero address, not leave kStale in
        // place.
        EXPECT_EQ(ip, c.want);
    }
}

TEST(Funcval, AddressTextsAndComparison)
{
    EXPECT_EQ(IpToText(Ip(10, 0, 0, 5)), QByteArray("10.0.0.5"));
    EXPECT_EQ(IpToText(Ip(0, 0, 0, 0)), QByteArray("0.0.0.0"));
    EXPECT_EQ(IpToStr(Ip(255, 255, 255, 255)), QStringLiteral("255.255.255.255"));
    EXPECT_EQ(Ip(192, 168, 1, 10).ToHostOrder(), 0xC0A8010Au);
    EXPECT_EQ(TIpAddress::FromHostOrder(0xC0A8010Au), Ip(192, 168, 1, 10));

    EXPECT_TRUE(SameIp(Ip(10, 0, 0, 1), Ip(10, 0, 0, 1)));
    EXPECT_FALSE(NotSameIp(Ip(10, 0, 0, 1), Ip(10, 0, 0, 1)));
    EXPECT_FALSE(SameIp(Ip(10, 0, 0, 1), Ip(1, 0, 0, 10)));
    EXPECT_TRUE(NotSameIp(Ip(10, 0, 0, 1), Ip(10, 0, 0, 2)));

    const TMacAddress mac{{0, 10, 255, 1, 2, 3}};
    // Each MAC byte is written as two upper-case hex digits, and the bytes are joined by hyphens.
    EXPECT_EQ(MacToText(mac), QStringLiteral("00-0A-FF-01-02-03"));
    EXPECT_EQ(MacToText(TMacAddress{}), QStringLiteral("00-00-00-00-00-00"));
    TMacAddress other = mac;
    EXPECT_TRUE(SameMac(mac, other));
    EXPECT_FALSE(NotSameMac(mac, other));
    other.b[5] = 4;
    EXPECT_FALSE(SameMac(mac, other));
    EXPECT_TRUE(NotSameMac(mac, other));
    other = mac;
    // The last byte and then the first byte are changed, so a comparison that skips either end of
    // the address would fail.
    other.b[0] = 1;
    EXPECT_TRUE(NotSameMac(mac, other));
}

TEST(Funcval, TextToIntReadsTheLeadingInteger)
{
    // Leading blanks and tabs are skipped, then an optional sign is read, then digits. A sign
    // followed by a blank gives 0. Overflow saturates at INT_MAX or INT_MIN rather than wrapping,
    // so 4294967297 (2^32 + 1) does not come back as 1.
    const struct { const char16_t *text; int want; } kCases[] = {
        {u"", 0},
        {u"0", 0},
        {u"42", 42},
        {u"  -17x", -17},
        {u"\t+5", 5},
        {u"abc", 0},
        {u"12abc", 12},
        {u"- 5", 0},
        {u"1.9", 1},
        {u"12 кг", 12},
        {u"2147483647", INT_MAX},
        {u"-2147483648", INT_MIN},
        {u"2147483648", INT_MAX},
        {u"4294967297", INT_MAX},
        {u"-99999999999999999999999999", INT_MIN},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
        EXPECT_EQ(TextToInt(QStringView(c.text)), c.want);
    }
}

TEST(Funcval, TextToFloatTakesCommaOrPoint)
{
    // A comma and a point both count as the decimal separator, but only the first one does:
    // "1,234.5" gives 1.234. A blank ends the number, so "1 234,5" gives 1. An exponent with no
    // digits is ignored. Hex, inf and nan all read as 0.
    const struct { QString text; double want; } kCases[] = {
        {u"1,5"_qs, 1.5},
        {u"1.5"_qs, 1.5},
        {u"-0,5"_qs, -0.5},
        {u"1 234,5"_qs, 1.0},
        {u"1,234.5"_qs, 1.234},
        {u"1.5,7"_qs, 1.5},
        {u"1,5,7"_qs, 1.5},
        {u""_qs, 0.0},
        {u"abc"_qs, 0.0},
        {u","_qs, 0.0},
        {u"-"_qs, 0.0},
        {u"2,5e3"_qs, 2500.0},
        {u"2,5E-1"_qs, 0.25},
        {u"1e"_qs, 1.0},
        {u"1e+"_qs, 1.0},
        {u",5"_qs, 0.5},
        {u"5,"_qs, 5.0},
        {u"  +3,25 В"_qs, 3.25},
        {u"0x10"_qs, 0.0},
        {u"inf"_qs, 0.0},
        {u"nan"_qs, 0.0},
        {QString(125, u' ') + u"12345"_qs, 12.0},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_DOUBLE_EQ(TextToFloat(c.text), c.want);
    }
}

TEST(Funcval, PointToCommaChangesOnlyTheFirstPoint)
{
    // Only the first point is replaced: "1.2.3" becomes "1,2.3". Text without a point is left as
    // it is.
    const struct { const char *in, *want; } kCases[] = {
        {"12.5", "12,5"}, {"12", "12"}, {"12,5", "12,5"}, {"1.2.3", "1,2.3"}, {"", ""}, {".", ","},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.in);
        QByteArray bytes(c.in);
        PointToComma(bytes);
        EXPECT_EQ(bytes, QByteArray(c.want));
        QString text = QString::fromLatin1(c.in);
        PointToComma(text);
        EXPECT_EQ(text, QString::fromLatin1(c.want));
    }
}

TEST(Funcval, MultiLineTextsAsOneIniValue)
{
    // CRLF and a lone LF both become '$', and a lone CR is dropped. On the way back each '$'
    // becomes CRLF. A literal '$' in the text therefore returns as a line break, as "cost $5"
    // shows.
    const struct { const char *lines, *ini, *back; } kCases[] = {
        {"a\r\nb", "a$b", "a\r\nb"},
        {"a\nb", "a$b", "a\r\nb"},
        {"a\rb", "ab", "ab"},
        {"\r\n\r\n", "$$", "\r\n\r\n"},
        {"cost $5", "cost $5", "cost \r\n5"},
        {"", "", ""},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.lines);
        const QByteArray ini = LinesToIniText(QByteArray(c.lines));
        EXPECT_EQ(ini, QByteArray(c.ini));
        // Whatever the input, the stored value must not contain CR or LF, so that it fits on one
        // ini line.
        EXPECT_FALSE(ini.contains('\n') || ini.contains('\r'));
        EXPECT_EQ(IniTextToLines(ini), QByteArray(c.back));
    }
    const QString text = QStringLiteral("Котёл №1\r\nцех 2\n");
    const QString ini = LinesToIniText(text);
    EXPECT_EQ(ini, QStringLiteral("Котёл №1$цех 2$"));
    EXPECT_EQ(IniTextToLines(ini), QStringLiteral("Котёл №1\r\nцех 2\r\n"));
}

TEST(Funcval, AbbreviateTakesWordStartsAndDigits)
{
    // Each word gives its first letter, upper-cased, and every digit is kept. Letters that come
    // after a digit in the same word are dropped, so "T1a" gives "T1". Blanks, underscores,
    // brackets, hyphens, points, commas and tabs separate words. A lower-case ё is kept
    // lower-case, and a backtick counts as a word's first character.
    const struct { const char16_t *text, *want; } kCases[] = {
        {u"", u""},
        {u"12", u"12"},
        {u"ab cd", u"AC"},
        {u"Температура 2 котла", u"Т2К"},
        {u"T1a", u"T1"},
        {u"насос12b", u"Н12"},
        {u"давление_масла", u"ДМ"},
        {u"x[y]z", u"XYZ"},
        {u"a-b.c,d\te", u"ABCDE"},
        {u"ёлка", u"ё"},
        {u"Ёж", u"Ё"},
        {u"`quote", u"`"},
        {u"яблоко груша", u"ЯГ"},
        {u"  lead  and trail  ", u"LAT"},
        {u"1a 2b", u"12"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
        EXPECT_EQ(Abbreviate(QStringView(c.text)), QString::fromUtf16(c.want));
    }
}

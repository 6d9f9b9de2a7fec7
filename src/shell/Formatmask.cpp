#include "shell/Formatmask.h"

#include <QLocale>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Digits the general form shows; also the precision every value is taken to
// before it is rounded to a mask's decimals.
constexpr int kGeneralDigits = 15;
// A fixed mask for a number with more integer digits falls back to the
// general form, as the run-time library does.
constexpr int kMaxFixedIntegerDigits = 18;
constexpr int kMaxExponentDigits = 4;

// A non-negative number as decimal digits: value = 0.Digits x 10^Exponent.
// Digits has no leading and no trailing zeros; empty means zero.
struct TDecimal {
    std::string Digits;
    int Exponent = 0;
    bool IsZero() const { return Digits.empty(); }
};

void StripTrailingZeros(TDecimal &d)
{
    while (!d.Digits.empty() && d.Digits.back() == '0')
        d.Digits.pop_back();
    if (d.Digits.empty())
        d.Exponent = 0;
}

// Keeps the first `keep` digits, rounding half away from zero on the digit
// that follows (a 5 rounds up whatever follows it, so one digit decides).
void RoundAt(TDecimal &d, int keep)
{
    if (keep >= static_cast<int>(d.Digits.size()))
        return;
    if (keep < 0) {
        d = TDecimal{};
        return;
    }
    const bool up = d.Digits[static_cast<size_t>(keep)] >= '5';
    d.Digits.resize(static_cast<size_t>(keep));
    if (up) {
        int i = keep - 1;
        while (i >= 0 && d.Digits[static_cast<size_t>(i)] == '9') {
            d.Digits[static_cast<size_t>(i)] = '0';
            --i;
        }
        if (i < 0) {
            d.Digits.insert(d.Digits.begin(), '1');
            ++d.Exponent;
        } else {
            ++d.Digits[static_cast<size_t>(i)];
        }
    }
    StripTrailingZeros(d);
}

// The exact leading digits of a finite positive double (to_chars is correctly
// rounded and ignores the C locale, which Qt sets from the environment).
TDecimal ScientificDigits(double value, int precision)
{
    std::vector<char> buffer(static_cast<size_t>(precision) + 32);
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::scientific, precision);
    const std::string text(buffer.data(), result.ptr);
    const size_t e = text.find('e');
    TDecimal d;
    for (size_t i = 0; i < e; ++i) {
        if (text[i] >= '0' && text[i] <= '9')
            d.Digits.push_back(text[i]);
    }
    d.Exponent = std::stoi(text.substr(e + 1)) + 1;
    return d;
}

// A finite non-negative value taken to 15 significant digits. The deciding
// digit (the 16th) is read from 41 printed digits. Printing rounds at the
// 41st: a printed "5" followed only by zeros may stand for 4999...; then the
// value is printed in full (no double has more than 767 digits).
TDecimal ToDecimal(double value)
{
    if (value == 0.0)
        return {};
    TDecimal d = ScientificDigits(value, 40);
    if (d.Digits[kGeneralDigits] == '5' &&
        d.Digits.find_first_not_of('0', kGeneralDigits + 1) == std::string::npos)
        d = ScientificDigits(value, 780);
    RoundAt(d, kGeneralDigits);
    StripTrailingZeros(d);
    return d;
}

QString FormatGeneral(double value, const TFormatSettings &settings)
{
    const TDecimal d = ToDecimal(std::fabs(value));
    if (d.IsZero())
        return QStringLiteral("0");
    const QString digits = QString::fromLatin1(d.Digits.data(), static_cast<qsizetype>(d.Digits.size()));
    QString out;
    if (value < 0)
        out += u'-';
    const int e = d.Exponent;
    if (e > kGeneralDigits || e < -3) {
        out += digits.front();
        if (digits.size() > 1)
            out += settings.DecimalSeparator + digits.mid(1);
        out += u'E';
        if (e - 1 < 0)
            out += u'-';
        out += QString::number(std::abs(e - 1));
    } else if (e <= 0) {
        out += u'0';
        out += settings.DecimalSeparator;
        out += QString(-e, u'0') + digits;
    } else {
        out += digits.left(e);
        if (digits.size() < e)
            out += QString(e - digits.size(), u'0');
        if (digits.size() > e)
            out += settings.DecimalSeparator + digits.mid(e);
    }
    return out;
}

bool IsQuote(QChar c)
{
    return c == u'\'' || c == u'"';
}

// Index just past the quoted text that starts at `open` (an unclosed quote
// runs to the end).
qsizetype SkipQuoted(QStringView text, qsizetype open)
{
    const qsizetype close = text.indexOf(text[open], open + 1);
    return close < 0 ? text.size() : close + 1;
}

bool IsExponentAt(QStringView text, qsizetype i)
{
    return (text[i] == u'E' || text[i] == u'e') && i + 1 < text.size() &&
           (text[i + 1] == u'+' || text[i + 1] == u'-');
}

// Up to three sections; a ";" inside quotes does not split.
std::vector<QStringView> SplitSections(QStringView mask)
{
    std::vector<QStringView> sections;
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < mask.size() && sections.size() < 2) {
        if (IsQuote(mask[i])) {
            i = SkipQuoted(mask, i);
        } else if (mask[i] == u';') {
            sections.push_back(mask.mid(start, i - start));
            start = ++i;
        } else {
            ++i;
        }
    }
    qsizetype end = mask.size();
    for (qsizetype j = start; j < mask.size(); ++j) {  // a fourth section is ignored
        if (IsQuote(mask[j])) {
            j = SkipQuoted(mask, j) - 1;
        } else if (mask[j] == u';') {
            end = j;
            break;
        }
    }
    sections.push_back(mask.mid(start, end - start));
    return sections;
}

// What a section asks for, counted in digit placeholders.
struct TSectionPlan {
    int DigitCount = 0;     // "0" and "#" placeholders (exponent digits excluded)
    int DecimalIndex = -1;  // placeholders before the first "."
    int FirstZero = INT_MAX;
    int LastZero = 0;       // one past the last "0"
    bool Grouping = false;
    bool Scientific = false;

    int Decimals() const { return DigitCount - DecimalIndex; }
    int ForcedIntegerDigits() const { return FirstZero < DecimalIndex ? DecimalIndex - FirstZero : 0; }
    int ForcedDecimals() const { return LastZero > DecimalIndex ? LastZero - DecimalIndex : 0; }
};

TSectionPlan ScanSection(QStringView section)
{
    TSectionPlan plan;
    qsizetype i = 0;
    while (i < section.size()) {
        const QChar c = section[i];
        if (c == u'#') {
            ++plan.DigitCount;
        } else if (c == u'0') {
            plan.FirstZero = std::min(plan.FirstZero, plan.DigitCount);
            plan.LastZero = ++plan.DigitCount;
        } else if (c == u'.') {
            if (plan.DecimalIndex < 0)
                plan.DecimalIndex = plan.DigitCount;
        } else if (c == u',') {
            if (plan.DecimalIndex < 0)
                plan.Grouping = true;
        } else if (IsQuote(c)) {
            i = SkipQuoted(section, i);
            continue;
        } else if (IsExponentAt(section, i)) {
            plan.Scientific = true;
            i += 2;
            while (i < section.size() && section[i] == u'0')
                ++i;
            continue;
        }
        ++i;
    }
    if (plan.DecimalIndex < 0)
        plan.DecimalIndex = plan.DigitCount;
    return plan;
}

// The digits to place: integer digits (padded to the forced ones), decimals
// (trailing zeros beyond the forced ones dropped) and, for a scientific mask,
// the exponent.
struct TPlacedNumber {
    QString Integer;
    QString Fraction;
    int Exponent = 0;
};

QString DigitRange(const TDecimal &d, int from, int count)
{
    QString out;
    out.reserve(count);
    for (int i = from; i < from + count; ++i) {
        const bool present = i >= 0 && i < static_cast<int>(d.Digits.size());
        out += present ? QChar::fromLatin1(d.Digits[static_cast<size_t>(i)]) : u'0';
    }
    return out;
}

TPlacedNumber PlaceDigits(const TDecimal &d, const TSectionPlan &plan)
{
    TPlacedNumber placed;
    if (plan.Scientific) {
        placed.Integer = DigitRange(d, 0, plan.DecimalIndex);
        placed.Fraction = DigitRange(d, plan.DecimalIndex, plan.Decimals());
        placed.Exponent = d.IsZero() ? 0 : d.Exponent - plan.DecimalIndex;
    } else {
        if (d.Exponent > 0)
            placed.Integer = DigitRange(d, 0, d.Exponent);
        placed.Fraction = DigitRange(d, d.Exponent, plan.Decimals());
        const int forced = plan.ForcedIntegerDigits();
        if (placed.Integer.size() < forced)
            placed.Integer.prepend(QString(forced - placed.Integer.size(), u'0'));
    }
    const int forcedDecimals = plan.ForcedDecimals();
    while (placed.Fraction.size() > forcedDecimals && placed.Fraction.back() == u'0')
        placed.Fraction.chop(1);
    return placed;
}

// Walks the section and writes digits into its placeholders. Integer digits
// beyond the placeholders all go into the first one; the decimal separator
// follows the units digit when decimals follow.
QString RenderSection(QStringView section, const TSectionPlan &plan, const TPlacedNumber &number,
                      bool minus, const TFormatSettings &settings)
{
    const bool grouping = plan.Grouping && !plan.Scientific && !settings.ThousandSeparator.isNull();
    const QString &integer = number.Integer;
    const int integerLength = static_cast<int>(integer.size());
    QString out;
    if (minus)
        out += u'-';

    // The integer digit at `position` (0 = units), with the group separator
    // that follows it.
    auto putIntegerDigit = [&](int position) {
        out += integer[integerLength - 1 - position];
        if (grouping && position > 0 && position % 3 == 0)
            out += settings.ThousandSeparator;
    };
    auto putDecimalSeparator = [&] {
        if (!number.Fraction.isEmpty())
            out += settings.DecimalSeparator;
    };

    int slot = 0;
    qsizetype i = 0;
    while (i < section.size()) {
        const QChar c = section[i];
        if (c == u'0' || c == u'#') {
            if (slot < plan.DecimalIndex) {
                const int position = plan.DecimalIndex - 1 - slot;
                const int highest = slot == 0 ? integerLength - 1 : position;
                for (int p = highest; p >= position; --p) {
                    if (p < integerLength)
                        putIntegerDigit(p);
                }
                if (position == 0)
                    putDecimalSeparator();
            } else {
                if (slot == 0) {  // no integer placeholder: the integer digits go here
                    for (int p = integerLength - 1; p >= 0; --p)
                        putIntegerDigit(p);
                    putDecimalSeparator();
                }
                const int j = slot - plan.DecimalIndex;
                if (j < number.Fraction.size())
                    out += number.Fraction[j];
            }
            ++slot;
            ++i;
        } else if (c == u'.' || c == u',') {
            ++i;
        } else if (IsQuote(c)) {
            const qsizetype close = section.indexOf(c, i + 1);
            const qsizetype end = close < 0 ? section.size() : close;
            out += section.mid(i + 1, end - i - 1);
            i = end + 1;
        } else if (IsExponentAt(section, i)) {
            out += c;
            const bool alwaysSign = section[i + 1] == u'+';
            i += 2;
            int zeros = 0;
            while (i < section.size() && section[i] == u'0') {
                ++zeros;
                ++i;
            }
            if (number.Exponent < 0)
                out += u'-';
            else if (alwaysSign)
                out += u'+';
            const int width = std::clamp(zeros, 1, kMaxExponentDigits);
            out += QStringLiteral("%1").arg(std::abs(number.Exponent), width, 10, QChar(u'0'));
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

TFormatSettings &DefaultSlot()
{
    static TFormatSettings settings = SystemFormatSettings();
    return settings;
}

std::mutex gDefaultMutex;

QChar FirstSeparatorOf(const QString &format, QChar fallback)
{
    bool quoted = false;
    for (const QChar c : format) {
        if (c == u'\'') {
            quoted = !quoted;
        } else if (!quoted && c.isPunct()) {
            // Blanks do not count: the C locale's "d MMM yyyy" would give a
            // blank date separator and "12 12 2026" in stored dates.
            return c;
        }
    }
    return fallback;
}

QChar FirstChar(const QString &text, QChar fallback)
{
    return text.isEmpty() ? fallback : text.front();
}

} // namespace

TFormatSettings SystemFormatSettings()
{
    return FormatSettingsOf(QLocale::system());
}

TFormatSettings FormatSettingsOf(const QLocale &locale)
{
    TFormatSettings s;
    s.DecimalSeparator = FirstChar(locale.decimalPoint(), u'.');
    s.ThousandSeparator = FirstChar(locale.groupSeparator(), QChar());
    s.DateSeparator = FirstSeparatorOf(locale.dateFormat(QLocale::ShortFormat), u'/');
    s.TimeSeparator = FirstSeparatorOf(locale.timeFormat(QLocale::ShortFormat), u':');
    for (int month = 1; month <= 12; ++month) {
        s.ShortMonthNames << locale.monthName(month, QLocale::ShortFormat);
        s.LongMonthNames << locale.monthName(month, QLocale::LongFormat);
    }
    for (int i = 0; i < 7; ++i) {
        const int day = i == 0 ? 7 : i;  // Qt counts Monday as 1, the masks start on Sunday
        s.ShortDayNames << locale.dayName(day, QLocale::ShortFormat);
        s.LongDayNames << locale.dayName(day, QLocale::LongFormat);
    }
    return s;
}

TFormatSettings DefaultFormatSettings()
{
    const std::lock_guard<std::mutex> lock(gDefaultMutex);
    return DefaultSlot();
}

void SetDefaultFormatSettings(const TFormatSettings &settings)
{
    const std::lock_guard<std::mutex> lock(gDefaultMutex);
    DefaultSlot() = settings;
}

QString FormatFloatMask(const QString &mask, double value)
{
    return FormatFloatMask(mask, value, DefaultFormatSettings());
}

QString FormatFloatMask(const QString &mask, double value, const TFormatSettings &settings)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");

    const std::vector<QStringView> sections = SplitSections(mask);
    if (sections[0].isEmpty())
        return FormatGeneral(value, settings);

    auto usable = [&](size_t index) { return index < sections.size() && !sections[index].isEmpty(); };
    size_t index = 0;
    if (value < 0 && usable(1))
        index = 1;
    else if (value == 0 && usable(2))
        index = 2;

    TSectionPlan plan = ScanSection(sections[index]);
    TDecimal d = ToDecimal(std::fabs(value));
    if (plan.Scientific) {
        RoundAt(d, std::max(plan.DigitCount, 1));
    } else {
        if (d.Exponent > kMaxFixedIntegerDigits)
            return FormatGeneral(value, settings);
        RoundAt(d, d.Exponent + plan.Decimals());
    }
    if (d.IsZero() && index != 2 && usable(2)) {
        index = 2;
        plan = ScanSection(sections[index]);
    }
    const bool minus = value < 0 && index == 0 && !d.IsZero();
    return RenderSection(sections[index], plan, PlaceDigits(d, plan), minus, settings);
}

#include "shell/Funcval.h"

#include "shell/Codepage.h"

#include <QRegularExpression>

#include <climits>
#include <locale.h>
#include <stdlib.h>
#include <string>

namespace {

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The integer reading of 8-bit text, computed in 64 bits and saturated there,
// so that neither the sign nor a long run of digits can overflow.
struct TIntReading
{
    qint64 value = 0;    // saturated at +-2^62, far outside int
    quint32 low32 = 0;   // the value modulo 2^32, two's complement
};

TIntReading ReadInteger(QByteArrayView text)
{
    constexpr qint64 kSaturate = qint64(1) << 62;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && IsSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    qint64 magnitude = 0;
    quint32 low = 0;
    for (; i < n && IsDigit(text[i]); ++i) {
        const int digit = text[i] - '0';
        low = low * 10u + quint32(digit);
        magnitude = magnitude <= (kSaturate - digit) / 10 ? magnitude * 10 + digit : kSaturate;
    }
    TIntReading r;
    r.value = negative ? -magnitude : magnitude;
    r.low32 = negative ? quint32(0u - low) : low;
    return r;
}

// The text up to its first NUL byte: the 8-bit address texts come from C
// strings and fixed-size records as well as from QByteArray.
QByteArrayView UpToNul(QByteArrayView text)
{
    const qsizetype nul = text.indexOf('\0');
    return nul < 0 ? text : text.first(nul);
}

// strtod() follows LC_NUMERIC, which QCoreApplication sets from the user's
// environment; a number read here always has "." as its decimal point.
locale_t CLocale()
{
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return loc;
}

// Length of the longest prefix of text (after leading white space, which is
// counted) in plain decimal floating-point notation, or 0 when there is none.
qsizetype DecimalNumberLength(QByteArrayView text)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && IsSpace(text[i]))
        ++i;
    if (i < n && (text[i] == '+' || text[i] == '-'))
        ++i;
    qsizetype digits = 0;
    while (i < n && IsDigit(text[i])) {
        ++i;
        ++digits;
    }
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && IsDigit(text[i])) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return 0;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        qsizetype j = i + 1;
        if (j < n && (text[j] == '+' || text[j] == '-'))
            ++j;
        if (j < n && IsDigit(text[j])) {
            while (j < n && IsDigit(text[j]))
                ++j;
            i = j;
        }
    }
    return i;
}

template<typename Text, typename Char>
Text LinesToIni(const Text &in)
{
    Text out;
    out.reserve(in.size());
    for (const auto c : in) {
        if (c == Char('\r'))
            continue;
        out.append(c == Char('\n') ? Char('$') : c);
    }
    return out;
}

template<typename Text, typename Char>
Text IniToLines(const Text &in)
{
    Text out;
    out.reserve(in.size());
    for (const auto c : in) {
        if (c == Char('$')) {
            out.append(Char('\r'));
            out.append(Char('\n'));
        } else {
            out.append(c);
        }
    }
    return out;
}

} // namespace

// ---------------------------------------------------------------------------
// Addresses

void ParseIpLoose(TIpAddress &out, QByteArrayView text)
{
    out = TIpAddress{};
    text = UpToNul(text);
    if (text.isEmpty())
        return;
    out.b[0] = quint8(ReadInteger(text).low32);
    qsizetype from = 0;
    for (int k = 1; k < 4; ++k) {
        const qsizetype dot = text.indexOf('.', from);
        if (dot < 0 || dot + 1 >= text.size())
            return;
        from = dot + 1;
        out.b[k] = quint8(ReadInteger(text.sliced(from)).low32);
    }
}

void ParseIpLooseAnsi(TIpAddress &out, const QByteArray &text)
{
    ParseIpLoose(out, text);
}

void ParseIpLooseStr(TIpAddress &out, QStringView text)
{
    ParseIpLoose(out, StringToAnsi(text));
}

bool ParseIpStrict(TIpAddress &out, QByteArrayView text)
{
    constexpr qsizetype kMaxText = 63;
    out = TIpAddress{};
    // A longer text is refused rather than cut: cutting could turn
    // "...1.2.3.45" into an accepted "...1.2.3.4".
    if (text.isEmpty() || text.size() > kMaxText)
        return false;
    TIpAddress ip;
    int part = 0;
    int value = 0;
    int digits = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool end = i == text.size();
        const char c = end ? '.' : text[i];
        if (IsDigit(c)) {
            // Counting digits after the leading zeros keeps "0000000300"
            // and "4294967297" from reading as small values.
            value = value * 10 + (c - '0');
            if (value > 255)
                return false;
            ++digits;
        } else if (c == '.') {
            if (digits == 0 || part > 3)
                return false;
            ip.b[part++] = quint8(value);
            value = 0;
            digits = 0;
        } else {
            return false;
        }
    }
    if (part != 4)
        return false;
    out = ip;
    return true;
}

QByteArray IpToText(const TIpAddress &ip)
{
    QByteArray text;
    for (int k = 0; k < 4; ++k) {
        if (k > 0)
            text.append('.');
        text.append(QByteArray::number(ip.b[k]));
    }
    return text;
}

QString IpToStr(const TIpAddress &ip)
{
    return QString::fromLatin1(IpToText(ip));
}

bool SameIp(const TIpAddress &a, const TIpAddress &b)
{
    return a.ToHostOrder() == b.ToHostOrder();
}

bool NotSameIp(const TIpAddress &a, const TIpAddress &b)
{
    return !SameIp(a, b);
}

QString MacToText(const TMacAddress &mac)
{
    static const char kHex[] = "0123456789ABCDEF";
    QString text;
    text.reserve(17);
    for (int k = 0; k < 6; ++k) {
        if (k > 0)
            text.append(QLatin1Char('-'));
        text.append(QLatin1Char(kHex[mac.b[k] >> 4]));
        text.append(QLatin1Char(kHex[mac.b[k] & 0x0F]));
    }
    return text;
}

bool SameMac(const TMacAddress &a, const TMacAddress &b)
{
    return a.b == b.b;
}

bool NotSameMac(const TMacAddress &a, const TMacAddress &b)
{
    return !SameMac(a, b);
}

// ---------------------------------------------------------------------------
// Numbers in text

int AnsiToInt(QByteArrayView text)
{
    const qint64 v = ReadInteger(text).value;
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return int(v);
}

int TextToInt(QStringView text)
{
    return AnsiToInt(StringToAnsi(text));
}

double TextToFloat(QStringView text)
{
    constexpr qsizetype kMaxText = 127;
    QByteArray ansi = StringToAnsi(text);
    if (ansi.size() > kMaxText)
        ansi.truncate(kMaxText);
    // Only the first separator found can be the decimal point; a comma there
    // becomes the point. Later ones end the number.
    for (char &c : ansi) {
        if (c == '.')
            break;
        if (c == ',') {
            c = '.';
            break;
        }
    }
    const qsizetype length = DecimalNumberLength(ansi);
    if (length == 0)
        return 0.0;
    const std::string number(ansi.constData(), size_t(length));
    return strtod_l(number.c_str(), nullptr, CLocale());
}

bool IsNumberText(QStringView text)
{
    static const QRegularExpression kNumber(
        QStringLiteral("^[+-]?([0-9]+([.,][0-9]*)?|[.,][0-9]+)([eE][+-]?[0-9]+)?$"));
    return kNumber.match(text.toString()).hasMatch();
}

void PointToComma(QByteArray &text)
{
    const qsizetype dot = text.indexOf('.');
    if (dot >= 0)
        text[dot] = ',';
}

void PointToComma(QString &text)
{
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        text[dot] = QLatin1Char(',');
}

// ---------------------------------------------------------------------------
// Multi-line texts in one ini value

QByteArray LinesToIniText(QByteArrayView text)
{
    return LinesToIni<QByteArray, char>(text.toByteArray());
}

QString LinesToIniText(QStringView text)
{
    return LinesToIni<QString, QChar>(text.toString());
}

QByteArray IniTextToLines(QByteArrayView text)
{
    return IniToLines<QByteArray, char>(text.toByteArray());
}

QString IniTextToLines(QStringView text)
{
    return IniToLines<QString, QChar>(text.toString());
}

// ---------------------------------------------------------------------------
// Typed names and addresses

QString TrimControl(QStringView text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first).unicode() <= 0x20)
        ++first;
    while (last > first && text.at(last - 1).unicode() <= 0x20)
        --last;
    return text.sliced(first, last - first).toString();
}

// ---------------------------------------------------------------------------
// Short names

QString Abbreviate(QStringView text)
{
    const QByteArray ansi = StringToAnsi(text);
    QByteArray result;
    bool insideWord = false;
    for (const char ch : ansi) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= '0' && c <= '9') {
            result.append(char(c));
            insideWord = true;
        } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == 0x60 || c >= 0x80) {
            if (!insideWord) {
                // Upper case fixed to code page 1251 and Latin, independent of
                // the regional settings; "ё" and the other upper bytes stay.
                unsigned char upper = c;
                if (c >= 0xE0)
                    upper = static_cast<unsigned char>(c - 0x20);
                else if (c >= 'a' && c <= 'z')
                    upper = static_cast<unsigned char>(c - 0x20);
                result.append(char(upper));
                insideWord = true;
            }
        } else {
            insideWord = false;
        }
    }
    return AnsiToString(result);
}

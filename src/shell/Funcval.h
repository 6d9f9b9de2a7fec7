#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <array>

// Small stateless helpers shared by windows of every kind: IPv4 and Ethernet
// address values, numbers typed with a decimal comma or point, one-line ini
// forms of multi-line texts and short names. Nothing here keeps state, so all
// of it may be called from any thread (the device search threads use the
// address functions).
//
// 8-bit texts are code page 1251 and taken as they are; UTF-16 texts are
// converted to code page 1251 first.

// ---------------------------------------------------------------------------
// Addresses

// An IPv4 address as the bytes of its dotted text: "192.168.1.10" is
// b = {192, 168, 1, 10}, which is also network byte order. "No address" is
// all zero bytes.
struct TIpAddress
{
    std::array<quint8, 4> b{};

    // b[0] in the high byte, as QHostAddress(quint32) and ntohl() expect.
    quint32 ToHostOrder() const
    {
        return (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]);
    }
    static TIpAddress FromHostOrder(quint32 value)
    {
        return TIpAddress{{quint8(value >> 24), quint8(value >> 16), quint8(value >> 8), quint8(value)}};
    }
    bool IsZero() const { return ToHostOrder() == 0; }

    friend bool operator==(const TIpAddress &, const TIpAddress &) = default;
};

// An Ethernet address: bytes in wire order, which is also the order of its text.
struct TMacAddress
{
    std::array<quint8, 6> b{};

    friend bool operator==(const TMacAddress &, const TMacAddress &) = default;
};

// Reads whatever it finds and never fails: byte 0 is the low 8 bits of the
// integer reading of the whole text, byte k (k = 1..3) that of the text after
// the k-th "." when something follows it; missing parts stay 0.
// "300" gives 44.0.0.0, "192.168.1" gives 192.168.1.0, "abc" gives 0.0.0.0.
// The text ends at its first NUL byte, as a C string would.
void ParseIpLoose(TIpAddress &out, QByteArrayView text);
void ParseIpLooseAnsi(TIpAddress &out, const QByteArray &text);
void ParseIpLooseStr(TIpAddress &out, QStringView text);

// Checks an address typed by the user: only digits and ".", exactly four
// parts of at least one digit each, every part below 256 (leading zeros are
// allowed). Texts longer than 63 characters are refused. On failure out is
// 0.0.0.0 and the result false.
bool ParseIpStrict(TIpAddress &out, QByteArrayView text);

// "10.0.0.5": byte 0 first, decimal, no padding.
QByteArray IpToText(const TIpAddress &ip);
QString IpToStr(const TIpAddress &ip);

bool SameIp(const TIpAddress &a, const TIpAddress &b);
bool NotSameIp(const TIpAddress &a, const TIpAddress &b);

// "00-1A-2B-3C-4D-5E": upper-case hexadecimal, "-" between bytes.
QString MacToText(const TMacAddress &mac);

bool SameMac(const TMacAddress &a, const TMacAddress &b);
bool NotSameMac(const TMacAddress &a, const TMacAddress &b);

// ---------------------------------------------------------------------------
// Numbers in text

// The integer reading of 8-bit text: leading white space skipped, optional
// "+" or "-", decimal digits up to the first other character. No number gives
// 0. A value outside int is clamped to INT_MIN / INT_MAX.
int AnsiToInt(QByteArrayView text);

// AnsiToInt of the text in code page 1251.
int TextToInt(QStringView text);

// A number typed with a decimal comma or point: the first "." or "," found is
// the decimal point ("1,5" and "1.5" both give 1.5); the longest decimal
// number at the start is read whatever the regional settings are ("1 234,5"
// gives 1.0, "1,234.5" gives 1.234). Only the first 127 characters count.
// No number gives 0.0.
double TextToFloat(QStringView text);

// The whole text is one number as TextToFloat reads it, nothing before or
// after: an optional sign, digits with at most one decimal comma or point, an
// optional exponent ("1,5", "-.5", "2e3"). Blanks count as other characters;
// callers trim first. Text typed where a number belongs is checked with this
// before it is read, so that "12abc" is refused instead of read as 12.
bool IsNumberText(QStringView text);

// The first "." becomes ","; nothing else changes. Used where numbers are
// shown or exported with a decimal comma.
void PointToComma(QByteArray &text);
void PointToComma(QString &text);

// ---------------------------------------------------------------------------
// Multi-line texts in one ini value

// Every CR is dropped and every LF becomes "$": "a\r\nb" -> "a$b".
QByteArray LinesToIniText(QByteArrayView text);
QString LinesToIniText(QStringView text);

// Every "$" becomes CR LF. There is no escape: a "$" typed by the user comes
// back as a line break.
QByteArray IniTextToLines(QByteArrayView text);
QString IniTextToLines(QStringView text);

// ---------------------------------------------------------------------------
// Typed names and addresses

// text without the blanks and control characters (codes up to 0x20) at both
// ends. Other white space (a no-break space, say) stays, unlike
// QString::trimmed.
QString TrimControl(QStringView text);

// ---------------------------------------------------------------------------
// Short names

// The first letter of every word in upper case, and every digit:
// "Температура 2 котла" -> "Т2К". A digit also starts a word, so a letter right
// after a digit is not taken ("T1a" -> "T1"). Letters are Latin letters, the
// grave accent and every byte from 0x80 up in code page 1251.
QString Abbreviate(QStringView text);

static_assert(sizeof(TIpAddress) == 4 && sizeof(TMacAddress) == 6);

/*
 * Formats values scaled by a divider, compares captions in the form they take once stored, and
 * converts control points, set points and the user table between their byte records and fields.
 * Each Decode checks the length, fills a fresh record through the shared description helpers and
 * only then moves it into out, so a short input leaves out as it was. The point lists build
 * records from descriptions only, with the value part 0, and find records through SameCaption. The
 * set point list also saves and loads the set point file through TFastIni. The user table edits
 * keep R and T aligned and Count within 0..32.
 */
#include "plc/Fbd.h"

#include "plc/Recordbytes.h"
#include "shell/Fastini.h"

#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace plcbytes;

// ---------------------------------------------------------------------------
// Divider formatting

int GetDividerDecimals(std::uint32_t divider)
{
    // Only these four powers of ten give decimals: a divider of 1, 20 or 0 gives 0 decimals, so
    // the value shows as a plain integer.
    switch (divider) {
    case 10: return 1;
    case 100: return 2;
    case 1000: return 3;
    case 10000: return 4;
    default: return 0;
    }
}

QString GetDividerMask(std::uint32_t divider)
{
    const int decimals = GetDividerDecimals(divider);
    // Divider 100 gives 2 decimals, so the mask is "0." followed by "00", which is "0.00".
    return decimals == 0 ? QStringLiteral("0") : QStringLiteral("0.") + QString(decimals, u'0');
}

double DivideByDivider(double raw, std::uint32_t divider)
{
    // A zero divider would divide by zero, so it counts as 1 and the raw value comes back
    // unchanged.
    return raw / static_cast<double>(divider == 0 ? 1u : divider);
}

QString FormatFixed(double value, int decimals, QStringView decimalSeparator)
{
    // The clamp keeps a negative or huge count out of the left and leftJustified calls that size
    // the fraction.
    decimals = std::clamp(decimals, 0, 15);
    // NaN and the infinities have no digits to round, so they go out as QString::number writes
    // them.
    if (!std::isfinite(value))
        return QString::number(value);

    // Round the shortest decimal text that reads back as the value, not the
    // binary value itself: 2.675 (binary 2.67499...) shows as 2.68 with two
    // decimals, as a user who typed 2.675 expects.
    const QString shortest = QString::number(std::fabs(value), 'f', QLocale::FloatingPointShortest);
    // The 'f' form has no exponent, so the text is the integer digits, then optionally a point and
    // the fraction digits.
    const qsizetype point = shortest.indexOf(u'.');
    QString digits = point < 0 ? shortest : shortest.left(point);  // integer digits
    const int intLength = static_cast<int>(digits.size());
    QString fraction = point < 0 ? QString() : shortest.mid(point + 1);
    // Only the first dropped digit decides: 2.675 with 2 decimals has the fraction "675", whose
    // character at index 2 is '5', so it rounds up. The magnitude is rounded and the sign is added
    // later, which makes the rounding go half away from zero.
    const bool roundUp = fraction.size() > decimals && fraction.at(decimals) >= u'5';
    // The fraction is cut or padded to exactly decimals digits: "5" with 3 decimals becomes "500".
    fraction = fraction.left(decimals).leftJustified(decimals, u'0');
    // The integer and fraction digits are joined so that one carry pass can run across the decimal
    // point.
    digits += fraction;

    // The carry runs leftward from the last digit: each 9 becomes 0 until a digit below 9 is
    // raised by one.
    if (roundUp) {
        qsizetype i = digits.size() - 1;
        for (; i >= 0; --i) {
            if (digits.at(i) == u'9') {
                digits[i] = u'0';
            } else {
                digits[i] = QChar(digits.at(i).unicode() + 1);
                break;
            }
        }
        // All digits were 9. For example, 9.996 with 2 decimals gives the digits "999", which
        // become "000"; the prepended 1 makes "1000", and the text reads "10.00".
        if (i < 0)
            digits.prepend(u'1');
    }
    // A carry can only lengthen the integer part, so the fraction is always the last decimals
    // digits.
    const qsizetype intDigits = digits.size() - decimals;
    Q_ASSERT(intDigits >= intLength);
    QString text = digits.left(intDigits);
    if (decimals > 0)
        text += decimalSeparator.toString() + digits.mid(intDigits);

    // A value that rounds to all zeros gets no minus sign: -0.004 with 2 decimals shows as "0.00",
    // not "-0.00".
    const bool zero = std::all_of(digits.cbegin(), digits.cend(), [](QChar c) { return c == u'0'; });
    if (value < 0 && !zero)
        text.prepend(u'-');
    return text;
}

QString FormatDividerValue(double value, std::uint32_t divider)
{
    // The separator comes from the default QLocale, so the text follows the user's number
    // settings.
    return FormatFixed(value, GetDividerDecimals(divider), QLocale().decimalPoint());
}

// ---------------------------------------------------------------------------
// Captions

namespace {

// A character as an ini file gives it back: a line break was written as a
// blank.
QChar StoredChar(QChar c)
{
    // Both \r and \n map to a blank, so a caption that holds a line break matches its stored form.
    return c == u'\r' || c == u'\n' ? QChar(u' ') : c;
}

// The length of text once stored: cut, then without the blanks at its end.
qsizetype StoredCaptionLength(QStringView text)
{
    // The text is cut first and the trailing blanks are dropped after: an 80-character caption
    // whose 79th character is a blank counts as 78.
    qsizetype n = std::min<qsizetype>(text.size(), kMaxStoredCaption);
    while (n > 0 && StoredChar(text[n - 1]) == u' ')
        --n;
    return n;
}

} // namespace

bool SameCaption(QStringView a, QStringView b)
{
    const qsizetype n = StoredCaptionLength(a);
    // A different stored length settles the answer at once. After that, characters are compared in
    // stored form, so a "\n" on one side matches a blank on the other.
    if (StoredCaptionLength(b) != n)
        return false;
    for (qsizetype i = 0; i < n; ++i)
        if (StoredChar(a[i]) != StoredChar(b[i]))
            return false;
    return true;
}

// ---------------------------------------------------------------------------
// TControlPoint

namespace {

// Both Decode and DecodeDescription read through this helper, so the two readings of a record
// always agree on where the divider and caption lie.
void DecodeControlPointDescription(const std::uint8_t *p, TControlPoint &c)
{
    c.Divider = Get32(p + 0);
    c.Caption = GetText(p + 4, TControlPoint::kCaptionSize);
}

void EncodeControlPointDescription(const TControlPoint &c, std::uint8_t *p)
{
    Put32(p + 0, c.Divider);
    // The caption goes into its fixed 82-byte field at offset 4. Both callers pass a zero-filled
    // buffer.
    PutText(p + 4, TControlPoint::kCaptionSize, TControlPoint::kCaptionSize, c.Caption);
}

void DecodeSetPointDescription(const std::uint8_t *p, TSetPoint &s)
{
    s.Divider = Get32(p + 0);
    s.LowLimit = static_cast<std::int32_t>(Get32(p + 4));
    s.UpperLimit = static_cast<std::int32_t>(Get32(p + 8));
    s.Caption = GetText(p + 12, TSetPoint::kCaptionSize);
    // Bytes 92..93, right after the 80-byte caption, are kept in Reserved so that encoding writes
    // them back unchanged.
    s.Reserved = Get16(p + 92);
}

void EncodeSetPointDescription(const TSetPoint &s, std::uint8_t *p)
{
    Put32(p + 0, s.Divider);
    Put32(p + 4, static_cast<std::uint32_t>(s.LowLimit));
    Put32(p + 8, static_cast<std::uint32_t>(s.UpperLimit));
    PutText(p + 12, TSetPoint::kCaptionSize, TSetPoint::kCaptionSize, s.Caption);
    Put16(p + 92, s.Reserved);
}

// Copies only the description fields. Value, and for a set point Index, keep their default of 0,
// which the list Add and Assign rely on.
TControlPoint DescriptionOf(const TControlPoint &c)
{
    TControlPoint d;
    d.Divider = c.Divider;
    d.Caption = c.Caption;
    return d;
}

TSetPoint DescriptionOf(const TSetPoint &s)
{
    TSetPoint d;
    d.Divider = s.Divider;
    d.LowLimit = s.LowLimit;
    d.UpperLimit = s.UpperLimit;
    d.Caption = s.Caption;
    d.Reserved = s.Reserved;
    return d;
}

} // namespace

bool TControlPoint::DecodeDescription(QByteArrayView in, TControlPoint &out)
{
    // The size is checked before any byte is read, and out is assigned only after the whole record
    // has been decoded.
    if (in.size() < kDescriptionSize)
        return false;
    TControlPoint c;
    DecodeControlPointDescription(Bytes(in), c);
    out = std::move(c);
    return true;
}

TControlPoint::TDescriptionBytes TControlPoint::EncodeDescription() const
{
    // The buffer is zero-filled, so any byte the encoder does not write goes out as 0.
    TDescriptionBytes b{};
    EncodeControlPointDescription(*this, b.data());
    return b;
}

bool TControlPoint::Decode(QByteArrayView in, TControlPoint &out)
{
    if (in.size() < kSize)
        return false;
    TControlPoint c;
    DecodeControlPointDescription(Bytes(in), c);
    // The value is a float at bytes 86..89, right after the 86-byte description.
    c.Value = GetFloat(Bytes(in) + 86);
    out = std::move(c);
    return true;
}

TControlPoint::TBytes TControlPoint::Encode() const
{
    TBytes b{};
    EncodeControlPointDescription(*this, b.data());
    PutFloat(b.data() + 86, Value);
    return b;
}

QString TControlPoint::FormatValue() const
{
    return FormatDividerValue(Value, Divider);
}

// ---------------------------------------------------------------------------
// TSetPoint

bool TSetPoint::DecodeDescription(QByteArrayView in, TSetPoint &out)
{
    if (in.size() < kDescriptionSize)
        return false;
    TSetPoint s;
    DecodeSetPointDescription(Bytes(in), s);
    out = std::move(s);
    return true;
}

TSetPoint::TDescriptionBytes TSetPoint::EncodeDescription() const
{
    TDescriptionBytes b{};
    EncodeSetPointDescription(*this, b.data());
    return b;
}

bool TSetPoint::Decode(QByteArrayView in, TSetPoint &out)
{
    if (in.size() < kSize)
        return false;
    TSetPoint s;
    DecodeSetPointDescription(Bytes(in), s);
    // Value sits at bytes 94..97 and Index at bytes 98..101, right after the 94-byte description.
    s.Value = GetFloat(Bytes(in) + 94);
    s.Index = static_cast<std::int32_t>(Get32(Bytes(in) + 98));
    out = std::move(s);
    return true;
}

TSetPoint::TBytes TSetPoint::Encode() const
{
    TBytes b{};
    EncodeSetPointDescription(*this, b.data());
    PutFloat(b.data() + 94, Value);
    Put32(b.data() + 98, static_cast<std::uint32_t>(Index));
    return b;
}

QString TSetPoint::GetValueFormat() const
{
    return GetDividerMask(Divider);
}

QString TSetPoint::FormatValue() const
{
    return FormatDividerValue(Value, Divider);
}

QString TSetPoint::FormatLowLimit() const
{
    return FormatDividerValue(GetLowLimitValue(), Divider);
}

QString TSetPoint::FormatUpperLimit() const
{
    return FormatDividerValue(GetUpperLimitValue(), Divider);
}

QString TSetPoint::FormatRaw(std::int32_t raw) const
{
    // With divider 100, a raw value of 1234 becomes 12.34 and shows as "12.34", with the user's
    // separator.
    return FormatDividerValue(DivideByDivider(raw, Divider), Divider);
}

double TSetPoint::GetLowLimitValue() const
{
    return DivideByDivider(LowLimit, Divider);
}

double TSetPoint::GetUpperLimitValue() const
{
    return DivideByDivider(UpperLimit, Divider);
}

bool TSetPoint::CaptionEquals(QStringView text) const
{
    // An empty text never matches, not even an empty Caption.
    return !text.isEmpty() && text == Caption;
}

// ---------------------------------------------------------------------------
// Lists

template <class T>
T *TFbdPointList<T>::Add(QByteArrayView description)
{
    T record;
    // When the description is too short, nothing is appended.
    if (!T::DecodeDescription(description, record))
        return nullptr;
    return &this->Append(std::move(record));
}

template <class T>
T &TFbdPointList<T>::Add(const T &description)
{
    // Only the description part is copied; the value part of the new record stays 0.
    return this->Append(DescriptionOf(description));
}

template <class T>
void TFbdPointList<T>::Assign(const TFbdPointList &other)
{
    // Clearing first would destroy the source. Instead, each item drops its value part in place,
    // which gives the same result as copying the descriptions.
    if (&other == this) {
        for (auto &item : this->m_items)
            *item = DescriptionOf(*item);
        return;
    }
    this->Clear();
    this->m_items.reserve(other.m_items.size());
    for (const auto &item : other.m_items)
        this->Append(DescriptionOf(*item));
}

template <class T>
T *TFbdPointList<T>::FindByCaption(QStringView text)
{
    // The first match in list order wins.
    for (auto &item : this->m_items)
        if (SameCaption(item->Caption, text))
            return item.get();
    return nullptr;
}

// The template bodies are in this file, so these two lines produce the list types that the header
// declares extern.
template class TFbdPointList<TControlPoint>;
template class TFbdPointList<TSetPoint>;

namespace {

const QString kSpListSection = QStringLiteral("SP_LIST");
const QString kCountKey = QStringLiteral("Count");
const QString kCaptionKey = QStringLiteral("Caption");
const QString kValueKey = QStringLiteral("Value");
const QString kDividerKey = QStringLiteral("Divider");
const QString kLowLimitKey = QStringLiteral("LowLimit");
const QString kUpperLimitKey = QStringLiteral("UpperLimit");

} // namespace

bool TSetPointList::SaveToFile(const QString &path, QString *error) const
{
    // Built whole in memory and written through a temporary file: the old
    // file stays until its replacement exists.
    TFastIni ini(path, true);
    // Count comes first; LoadFromFile reads it to know how many numbered sections to look for.
    ini.WriteInteger(kSpListSection, kCountKey, Count());
    for (int i = 0; i < Count(); ++i) {
        const TSetPoint &p = *m_items[static_cast<size_t>(i)];
        const QString section = QString::number(i);
        ini.WriteString(section, kCaptionKey, p.Caption);
        ini.WriteFloat(section, kValueKey, p.Value);
        // The unsigned divider is stored through the signed integer writer, and LoadFromFile casts
        // it back to unsigned.
        ini.WriteInteger(section, kDividerKey, static_cast<std::int32_t>(p.Divider));
        ini.WriteInteger(section, kLowLimitKey, p.LowLimit);
        ini.WriteInteger(section, kUpperLimitKey, p.UpperLimit);
    }
    if (ini.Save())
        return true;
    // The error text is filled in only when the caller passes a pointer.
    if (error)
        *error = ini.LastError();
    return false;
}

int TSetPointList::LoadFromFile(const QString &path)
{
    // Clearing first means that every early return leaves the list empty.
    Clear();
    if (!QFileInfo(path).isFile())
        return kLoadNoFile;
    const TFastIni ini(path);
    if (!ini.ValueExists(kSpListSection, kCountKey))
        return kLoadNoCount;
    // A Count of 0 or below skips the loop, so the result is an empty list with kLoadOk.
    const int count = ini.ReadInteger(kSpListSection, kCountKey, 0);
    for (int i = 0; i < count; ++i) {
        const QString section = QString::number(i);
        // The first section without a caption ends the reading, even when Count promises more.
        if (!ini.ValueExists(section, kCaptionKey))
            break;
        TSetPoint p;
        // The caption field holds 80 bytes; 79 keep room for its zero byte.
        p.Caption = AnsiToString(StringToAnsi(ini.ReadString(section, kCaptionKey, {})).left(kMaxFileCaption));
        // A missing divider reads as 1, so the values show without decimals.
        p.Divider = static_cast<std::uint32_t>(ini.ReadInteger(section, kDividerKey, 1));
        p.LowLimit = ini.ReadInteger(section, kLowLimitKey, 0);
        p.UpperLimit = ini.ReadInteger(section, kUpperLimitKey, 0);
        // Add copies only the description, so the value is set on the returned record afterwards.
        Add(p).Value = static_cast<float>(ini.ReadFloat(section, kValueKey, 0.0));
    }
    return kLoadOk;
}

// ---------------------------------------------------------------------------
// TUserTable

bool TUserTable::Decode(QByteArrayView in, TUserTable &out)
{
    if (in.size() < kSize)
        return false;
    const std::uint8_t *p = Bytes(in);
    TUserTable t;
    t.Header = Get16(p + 0);
    // All 32 slots are read whatever Count says, so unused slots keep the bytes the controller
    // sent.
    t.Count = std::min<std::uint16_t>(Get16(p + 2), kMaxPoints);
    for (int i = 0; i < kMaxPoints; ++i) {
        t.R[i] = Get16(p + 4 + 2 * i);
        t.T[i] = static_cast<std::int16_t>(Get16(p + 68 + 2 * i));
    }
    t.Trailer = Get16(p + 132);
    out = t;
    return true;
}

TUserTable::TBytes TUserTable::Encode() const
{
    TBytes b{};
    std::uint8_t *p = b.data();
    Put16(p + 0, Header);
    // Count is written capped at 32, which matches the points that are sent.
    Put16(p + 2, static_cast<std::uint16_t>(UsedCount()));
    for (int i = 0; i < kMaxPoints; ++i) {
        Put16(p + 4 + 2 * i, R[i]);
        Put16(p + 68 + 2 * i, static_cast<std::uint16_t>(T[i]));
    }
    Put16(p + 132, Trailer);
    return b;
}

void TUserTable::DeleteRow(int row)
{
    const int count = UsedCount();
    if (row < 0 || row >= count)
        return;
    // The shift runs over all the slots above row, not only the used ones, and the freed last slot
    // is zeroed.
    for (int i = row; i < kMaxPoints - 1; ++i) {
        R[i] = R[i + 1];
        T[i] = T[i + 1];
    }
    R[kMaxPoints - 1] = 0;
    T[kMaxPoints - 1] = 0;
    Count = static_cast<std::uint16_t>(count - 1);
}

void TUserTable::InsertRow(int row)
{
    const int count = UsedCount();
    if (row < 0 || row >= count)
        return;
    const std::uint16_t r0 = R[row];
    const std::int16_t t0 = T[row];
    // Inserting after the last used point extrapolates a new point instead of interpolating.
    if (row == count - 1) {
        if (count == kMaxPoints)
            return;
        // Near the top of a field the new point stops at its limit instead
        // of wrapping round to a small or negative number.
        R[count] = static_cast<std::uint16_t>(std::min(int(r0) + 10, 65535));
        T[count] = static_cast<std::int16_t>(std::min(int(t0) + 10, 32767));
        Count = static_cast<std::uint16_t>(count + 1);
        return;
    }
    // The neighbours are read before the shift overwrites row + 1.
    const std::uint16_t r1 = R[row + 1];
    const std::int16_t t1 = T[row + 1];
    // The shift runs from the top down, so each value moves before its slot is overwritten. When
    // the table is full, the point in slot 31 is lost.
    for (int i = kMaxPoints - 1; i > row + 1; --i) {
        R[i] = R[i - 1];
        T[i] = T[i - 1];
    }
    // Sums in int: no 16-bit overflow; int division rounds toward zero.
    R[row + 1] = static_cast<std::uint16_t>((int(r0) + int(r1)) / 2);
    T[row + 1] = static_cast<std::int16_t>((int(t0) + int(t1)) / 2);
    // In a full table Count stays 32, because the shift dropped the old last point.
    Count = static_cast<std::uint16_t>(count < kMaxPoints ? count + 1 : kMaxPoints);
}

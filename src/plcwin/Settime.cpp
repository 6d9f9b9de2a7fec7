/*
 * Converts the clock record of a time channel to and from its 8 bytes, and checks the six texts of
 * the date and time dialog. ParseSetTime reads each text with WholeNumber and checks its range,
 * then checks the date as a whole. It fills the record only when all checks pass.
 */
#include "plcwin/Settime.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <optional>

namespace {

// A sign-less whole decimal number (a "+" allowed), blanks around; none for
// anything else and for more than 9 digits, which no field can hold.
std::optional<int> WholeNumber(const QString &text)
{
    QString t = text.trimmed();
    if (t.startsWith(u'+'))
        t.remove(0, 1);
    // At most nine digits keep value below 10^9, inside int, so the loop cannot overflow; " +07 "
    // gives 7 and "-3" gives none.
    if (t.isEmpty() || t.size() > 9)
        return std::nullopt;
    int value = 0;
    for (const QChar c : t) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

} // namespace

TSetTimeRecord::TBytes TSetTimeRecord::Encode() const
{
    // The 16-bit fields go low byte first: year 300 (0x012C) is stored as 0x2C, 0x01.
    return {Day, Month, std::uint8_t(Year & 0xFF), std::uint8_t(Year >> 8),
            Second, Minute, std::uint8_t(Hour & 0xFF), std::uint8_t(Hour >> 8)};
}

TSetTimeRecord TSetTimeRecord::Decode(const TBytes &b)
{
    TSetTimeRecord r;
    r.Day = b[0];
    r.Month = b[1];
    r.Year = std::uint16_t(b[2] | (b[3] << 8));
    r.Second = b[4];
    r.Minute = b[5];
    r.Hour = std::uint16_t(b[6] | (b[7] << 8));
    return r;
}

TSetTimeTexts SetTimeTextsOf(const QDateTime &when)
{
    const QDate d = when.date();
    const QTime t = when.time();
    // QString::number gives no leading zeros: 7 minutes show as "7", which WholeNumber reads back
    // as 7.
    return {QString::number(d.day()),  QString::number(d.month()),  QString::number(d.year()),
            QString::number(t.hour()), QString::number(t.minute()), QString::number(t.second())};
}

bool ParseSetTime(const TSetTimeTexts &texts, TSetTimeRecord &out, QString &why)
{
    struct TField
    {
        const QString *Text;
        const char16_t *Name;
        int Minimum;
        int Maximum;
    };
    // The fields are checked in this order, hour first and year last, so why names the first
    // failing field in that order; values keeps the same indexes.
    const TField fields[] = {
        {&texts.Hour, u"Часы", 0, 23},  {&texts.Minute, u"Минуты", 0, 59}, {&texts.Second, u"Секунды", 0, 59},
        {&texts.Day, u"День", 1, 31},   {&texts.Month, u"Месяц", 1, 12},  {&texts.Year, u"Год", 1, 65535},
    };
    int values[6] = {};
    for (int i = 0; i < 6; ++i) {
        const TField &f = fields[i];
        const QString name = QString::fromUtf16(f.Name);
        const std::optional<int> v = WholeNumber(*f.Text);
        if (!v) {
            why = name + QStringLiteral(": нужно целое число");
            return false;
        }
        if (*v < f.Minimum || *v > f.Maximum) {
            why = name + QStringLiteral(": допустимо от %1 до %2").arg(f.Minimum).arg(f.Maximum);
            return false;
        }
        values[i] = *v;
    }
    // The range checks alone let 31 February through; QDate::isValid(year, month, day) rejects it.
    if (!QDate::isValid(values[5], values[4], values[3])) {
        why = QStringLiteral("Такой даты нет");
        return false;
    }
    out.Hour = std::uint16_t(values[0]);
    out.Minute = std::uint8_t(values[1]);
    out.Second = std::uint8_t(values[2]);
    out.Day = std::uint8_t(values[3]);
    out.Month = std::uint8_t(values[4]);
    out.Year = std::uint16_t(values[5]);
    return true;
}

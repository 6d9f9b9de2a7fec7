/*
 * Checks the texts typed in the sensor filter dialog and moves them to and from an ini filter file
 * with one section per sensor, T1 in "FILTER1". The coefficient is first checked as number text
 * and then as a value from 0 to 1; the correction goes through ReadWholeNumber, which import also
 * uses to normalise what it reads. Export writes both keys of every sensor and saves once; import
 * replaces only the texts whose key exists.
 */
#include "plcwin/Fbdfilter.h"

#include "shell/Fastini.h"
#include "shell/Funcval.h"

#include <limits>

namespace {

// TextToFloat reads no more than this; a longer text would be cut silently.
constexpr qsizetype kMaxNumberText = 127;

const QString kKeyCoefficient = QStringLiteral("KF");
const QString kKeyCorrection = QStringLiteral("R");

QString SectionName(int sensor)
{
    return QStringLiteral("FILTER%1").arg(sensor + 1);
}

// Digits only after an optional sign; the value in 32 bits.
bool ReadWholeNumber(QStringView text, qint32 &out)
{
    // The sign is stripped only for the digit and length checks; the conversion below reads the
    // whole text, sign included.
    const QStringView digits = text.startsWith(u'+') || text.startsWith(u'-') ? text.sliced(1) : text;
    if (digits.isEmpty())
        return false;
    for (QChar c : digits)
        if (c < u'0' || c > u'9')
            return false;
    // Leading zeros do not count against the length.
    qsizetype first = 0;
    // Stops one short of the end so that "000" keeps one digit. Example: "-0000000000012" gives 13
    // digits, first = 11, 2 counted, value -12.
    while (first < digits.size() - 1 && digits[first] == u'0')
        ++first;
    // Ten digits at most keep the value well inside 64 bits, so the conversion cannot overflow;
    // "2147483648" passes here and is refused by the range check below.
    if (digits.size() - first > 10)
        return false;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    if (!ok || value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
        return false;
    out = qint32(value);
    return true;
}

} // namespace

bool ParseFilterCoefficient(QStringView text, float &out, QString &why)
{
    const QStringView typed = text.trimmed();
    if (typed.isEmpty()) {
        why = QStringLiteral("введите число от 0 до 1");
        return false;
    }
    // The length is checked before TextToFloat, so a long text is refused instead of being cut.
    if (typed.size() > kMaxNumberText || !IsNumberText(typed)) {
        why = QStringLiteral("не является числом");
        return false;
    }
    const double value = TextToFloat(typed);
    // Written negated so that a NaN fails as well; "1.5" or "-0.1" end here.
    if (!(value >= 0.0 && value <= 1.0)) {
        why = QStringLiteral("должен быть от 0 до 1");
        return false;
    }
    // Narrowed to float only after the range check; on every false path out is untouched.
    out = float(value);
    why.clear();
    return true;
}

bool ParseCorrectionOhm(QStringView text, qint32 &out, QString &why)
{
    const QStringView typed = text.trimmed();
    if (typed.isEmpty()) {
        why = QStringLiteral("введите целое число");
        return false;
    }
    qint32 value = 0;
    // One reason covers non-digits, more than ten significant digits and values outside 32 bits.
    if (!ReadWholeNumber(typed, value)) {
        why = QStringLiteral("должна быть целым числом от -2147483648 до 2147483647");
        return false;
    }
    out = value;
    why.clear();
    return true;
}

bool ExportFilterFile(const QString &path, const TFilterTexts &texts, QString &error)
{
    TFastIni ini(path, true);
    for (int i = 0; i < kFilterSensors; ++i) {
        ini.WriteString(SectionName(i), kKeyCoefficient, texts.Coefficient[size_t(i)]);
        // The correction is converted by TextToInt and written as a number, while the coefficient
        // is written as typed.
        ini.WriteInteger(SectionName(i), kKeyCorrection, TextToInt(texts.Correction[size_t(i)]));
    }
    if (ini.Save())
        return true;
    error = ini.LastError();
    // A failed save must not be tried again, half-heartedly, when the object
    // goes.
    ini.DiscardChanges();
    return false;
}

void ImportFilterFile(const QString &path, TFilterTexts &texts)
{
    const TFastIni ini(path);
    for (int i = 0; i < kFilterSensors; ++i) {
        const QString section = SectionName(i);
        if (ini.ValueExists(section, kKeyCoefficient))
            texts.Coefficient[size_t(i)] = ini.ReadString(section, kKeyCoefficient, {});
        if (ini.ValueExists(section, kKeyCorrection)) {
            const QString value = ini.ReadString(section, kKeyCorrection, {});
            qint32 number = 0;
            // A valid trimmed value is rewritten in decimal (" +007 " becomes "7"); anything else
            // stays raw so the dialog's check refuses it.
            texts.Correction[size_t(i)] = ReadWholeNumber(value.trimmed(), number) ? QString::number(number) : value;
        }
    }
}

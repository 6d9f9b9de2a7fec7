#include "params/Usertable.h"

#include "params/Decimaltext.h"
#include "shell/Fastini.h"
#include "shell/Syserror.h"

#include <QFile>

#include <algorithm>
#include <limits>
#include <optional>

namespace {

const QString kSection = QStringLiteral("USERTABLE");

QString DataSection(int i)
{
    return QStringLiteral("DATA") + QString::number(i);
}

// A sign and decimal digits, blanks around allowed; none for anything else.
// Magnitudes beyond 32 bits are held at 2^32, which lies outside every field
// (and clamps a Count the same way).
std::optional<qint64> ParseInteger(const QString &text)
{
    constexpr quint64 kHeld = quint64(1) << 32;
    const std::optional<TDecimalText> parsed = ParseDecimalText(text, kHeld);
    if (!parsed)
        return std::nullopt;
    const qint64 magnitude = qint64(parsed->Magnitude);
    return parsed->Negative ? -magnitude : magnitude;
}

} // namespace

bool SaveUserTableFile(const QString &path, const TUserTable &table, QString &error)
{
    TFastIni ini(path, true);
    const int count = table.UsedCount();
    ini.WriteInteger(kSection, QStringLiteral("Count"), count);
    for (int i = 0; i < count; ++i) {
        ini.WriteInteger(DataSection(i), QStringLiteral("T"), table.T[size_t(i)]);
        ini.WriteInteger(DataSection(i), QStringLiteral("R"), table.R[size_t(i)]);
    }
    if (ini.Save())
        return true;
    error = ini.LastError();
    // The destructor must not try again behind the caller's back.
    ini.DiscardChanges();
    return false;
}

bool LoadUserTableFile(const QString &path, TUserTable &out, QString &error)
{
    {
        // TFastIni reads an unreadable file as an empty one; say so instead.
        QFile probe(path);
        if (!probe.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("Не удалось открыть файл\n%1\n%2").arg(path, FileErrorText(probe));
            return false;
        }
    }
    const TFastIni ini(path);

    // Reads one key; a missing key is 0, a bad one sets error.
    const auto read = [&](const QString &section, const QString &key, qint64 low, qint64 high,
                          qint64 &value) -> bool {
        value = 0;
        if (!ini.ValueExists(section, key))
            return true;
        const QString text = ini.ReadString(section, key, QString());
        const std::optional<qint64> number = ParseInteger(text);
        QString why;
        if (!number)
            why = QStringLiteral("не число");
        else if (*number < low || *number > high)
            why = QStringLiteral("вне диапазона %1 .. %2").arg(low).arg(high);
        if (why.isEmpty()) {
            value = *number;
            return true;
        }
        error = QStringLiteral("Таблица не загружена из файла\n%1\n\n[%2] %3=%4: %5")
                    .arg(path, section, key, text, why);
        return false;
    };

    TUserTable table;
    table.Header = 32;
    qint64 count = 0;
    if (!read(kSection, QStringLiteral("Count"), std::numeric_limits<qint64>::min(),
              std::numeric_limits<qint64>::max(), count))
        return false;
    table.Count = std::uint16_t(std::clamp<qint64>(count, 0, TUserTable::kMaxPoints));
    for (int i = 0; i < table.Count; ++i) {
        qint64 t = 0;
        qint64 r = 0;
        if (!read(DataSection(i), QStringLiteral("T"), -32768, 32767, t)
            || !read(DataSection(i), QStringLiteral("R"), 0, 65535, r))
            return false;
        table.T[size_t(i)] = std::int16_t(t);
        table.R[size_t(i)] = std::uint16_t(r);
    }
    out = table;
    return true;
}

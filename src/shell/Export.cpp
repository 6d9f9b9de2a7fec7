/*
 * Turns tables of cell texts into the bytes of an export file. ExportTexts supplies the per-format
 * constants, separator included. ExportCell escapes one cell through the helpers below. Both
 * formatters join cells into CR LF lines and convert the whole text with StringToAnsi only at the
 * end.
 */
#include "shell/Export.h"

#include "shell/Codepage.h"
#include "shell/Funcval.h"

namespace {

const QString kLineEnd = QStringLiteral("\r\n");

// Only these four characters force quotes; a cell with leading blanks or commas is written as it
// is.
bool NeedsQuotes(QStringView cell)
{
    for (const QChar c : cell) {
        if (c == QLatin1Char(';') || c == QLatin1Char('"') || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            return true;
    }
    return false;
}

// Each quote is doubled inside the outer pair. Example: a"b gives "a""b".
QString QuoteCsvCell(QStringView cell)
{
    QString out;
    out.reserve(cell.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : cell) {
        if (c == QLatin1Char('"'))
            out += QLatin1Char('"');
        out += c;
    }
    out += QLatin1Char('"');
    return out;
}

// Example: "a\r\nb\tc" gives "a b c": the CR before LF is skipped, the LF and the tab become
// blanks. A lone CR also becomes a blank.
QString FlattenTextCell(QStringView cell)
{
    QString out;
    out.reserve(cell.size());
    for (qsizetype i = 0; i < cell.size(); ++i) {
        const QChar c = cell[i];
        if (c == QLatin1Char('\r') && i + 1 < cell.size() && cell[i + 1] == QLatin1Char('\n'))
            continue; // the LF of the pair gives the one blank
        if (c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            out += QLatin1Char(' ');
        else
            out += c;
    }
    return out;
}

} // namespace

const TExportTexts &ExportTexts(bool csv)
{
    // Function-local statics are built once, so the returned references stay valid for the
    // program's lifetime.
    static const TExportTexts kCsv{
        QStringLiteral("Экспорт данных в CSV файл"),
        QStringLiteral("Файл экспорта (*.csv)|*.csv"),
        QStringLiteral("csv"),
        QStringLiteral(";"),
        QStringLiteral("Таблица сохранена в виде файла \nдля Microsoft Excel или OpenOffice...\nОткрыть сохраненный файл ?"),
    };
    static const TExportTexts kText{
        QStringLiteral("Экспорт данных в текстовый файл"),
        QStringLiteral("Текстовый файл (*.txt)|*.txt"),
        QStringLiteral("txt"),
        QStringLiteral("\t"),
        QStringLiteral("Таблица сохранена в виде текстового файла...\nОткрыть сохраненный файл ?"),
    };
    return csv ? kCsv : kText;
}

// Only the even-indexed parts are kept. Example: "A (*.csv)|*.csv|B (*.txt)|*.txt" gives "A
// (*.csv);;B (*.txt)". An unpaired last part also counts as a name.
QString SaveDialogFilter(const QString &filter)
{
    // Pairs of shown name and pattern; Qt reads the patterns from the name.
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList names;
    for (qsizetype i = 0; i < parts.size(); i += 2)
        names.append(parts[i]);
    return names.join(QStringLiteral(";;"));
}

QString ExportCell(QStringView cell, bool csv)
{
    if (csv)
        return NeedsQuotes(cell) ? QuoteCsvCell(cell) : cell.toString();
    return FlattenTextCell(cell);
}

QByteArray FormatListViewExport(const QString &header, const TExportTable &rows, bool csv)
{
    const QString &separator = ExportTexts(csv).separator;
    QString text = header + kLineEnd;
    for (const QStringList &row : rows) {
        for (const QString &cell : row) {
            text += ExportCell(cell, csv);
            // The separator follows every cell, so each row ends with one before CR LF.
            text += separator;
        }
        text += kLineEnd;
    }
    return StringToAnsi(text);
}

QByteArray FormatStringGridExport(const TExportTable &rows, bool csv)
{
    const QString &separator = ExportTexts(csv).separator;
    QString text;
    for (const QStringList &row : rows) {
        for (qsizetype i = 0; i < row.size(); ++i) {
            if (i > 0)
                text += separator;
            QString cell = row[i];
            // PointToComma works on a copy before escaping. In CSV the comma it brings never
            // forces quotes, since the separator is ";".
            PointToComma(cell);
            text += ExportCell(cell, csv);
        }
        text += kLineEnd;
    }
    return StringToAnsi(text);
}

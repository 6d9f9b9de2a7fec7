#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <vector>

// Table export without widgets: a table of cell texts becomes the bytes of a
// CSV file (separator ";") or a text file (separator TAB) in code page 1251,
// lines ended by CR LF. The windows' export commands (ExportUi.h) collect the
// cells of their list view or grid and call these.

// What the export shows and writes; the first set for CSV, the second for text.
struct TExportTexts
{
    QString title;            // the save dialog's title
    QString filter;           // "name (*.ext)|*.ext"
    QString defaultExtension; // without the dot
    QString separator;
    QString question;         // asked after saving, with the file's path as caption
};
const TExportTexts &ExportTexts(bool csv);

// The dialog filter "name (*.ext)|*.ext|..." as Qt's "name (*.ext);;...".
QString SaveDialogFilter(const QString &filter);

// One table: rows of cell texts. Rows may differ in length.
using TExportTable = std::vector<QStringList>;

// A cell as written. CSV: a cell holding ";", a double quote, CR or LF is put
// in double quotes with its quotes doubled, so that a spreadsheet reads it
// back as one cell. Text: each TAB, CR, LF and CR LF pair becomes one blank,
// so that the cell stays one column of one line. Otherwise unchanged.
QString ExportCell(QStringView cell, bool csv);

// A list view: the header line given by the caller (written as it is; an
// empty header gives an empty first line), then one line per row, every cell
// followed by the separator, the last one included: "a;b;c;".
QByteArray FormatListViewExport(const QString &header, const TExportTable &rows, bool csv);

// A string grid: every row, no header line; in every cell the first "."
// becomes "," (numbers for a spreadsheet with decimal commas); the separator
// stands between cells only: "1,5;x;2,25.3".
QByteArray FormatStringGridExport(const TExportTable &rows, bool csv);

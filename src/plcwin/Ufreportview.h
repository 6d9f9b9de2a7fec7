#pragma once

#include <QIcon>
#include <QString>

#include <vector>

class QTableWidget;
class QWidget;

// The read-only lists of the controller windows that show one record per
// row (the events of a scheme, its network variables): grid lines, whole
// rows selected, the selection kept visible when the list loses focus, no
// editing, no row numbers at the side, and a first narrow column that holds
// only the row's picture. UI thread only.

struct TReportColumn
{
    QString Caption;
    int Width = kDefaultWidth;
    bool Centred = false;

    static constexpr int kDefaultWidth = 50;
};

// A list named name (its objectName, which the saved column widths use).
QTableWidget *MakeReportView(QWidget *parent, const QString &name, const std::vector<TReportColumn> &columns);

// The text of one cell, aligned as its column's caption is; the cell is made
// when missing. Items are never editable.
void SetReportCell(QTableWidget *view, int row, int column, const QString &text);
// The picture of a row (in its first cell) and its index in the window's
// picture set; index -1 (or a null icon) takes it away.
void SetReportPicture(QTableWidget *view, int row, int index, const QIcon &icon);
// The index of the row's picture; -1 for none.
int ReportPicture(const QTableWidget *view, int row);

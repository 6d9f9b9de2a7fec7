// The live chart window's page " Значения ": its rows (TChartValuesModel),
// every point of the selected line or every line's value at a cursor, and
// their export.

#include "charts/Ufchart.h"

#include "charts/Ufchartinternal.h"
#include "charts/Ufchartpanel.h"
#include "params/Kindicons.h"
#include "plc/Plc.h"
#include "shell/ExportUi.h"
#include "shell/Formatmask.h"

#include <QLabel>

using chartwindow_detail::kNumberFormat;

// ---------------------------------------------------------------------------
// Values page model

void TChartValuesModel::ShowPoints(const TChartPointStore &points, const QString &format, int kind)
{
    // Copies every point of the line into the model's own list and drops the cursor rows. The
    // reset makes attached views ask for rows, columns and headers afresh; m_pointsMode chooses
    // which list rowCount and data read.
    beginResetModel();
    m_pointsMode = true;
    m_points.clear();
    m_points.reserve(std::size_t(points.Count()));
    for (int i = 0; i < points.Count(); ++i)
        m_points.push_back(points.At(i));
    m_format = format;
    m_kind = kind;
    m_rows.clear();
    endResetModel();
}

void TChartValuesModel::ShowCursorRows(std::vector<TCursorRow> rows)
{
    beginResetModel();
    m_pointsMode = false;
    m_points.clear();
    // Gives back the points' memory rather than only emptying the list.
    m_points.shrink_to_fit();
    m_rows = std::move(rows);
    endResetModel();
}

int TChartValuesModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: no item has children.
    if (parent.isValid())
        return 0;
    return m_pointsMode ? int(m_points.size()) : int(m_rows.size());
}

int TChartValuesModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant TChartValuesModel::data(const QModelIndex &index, int role) const
{
    // An index past the current list gets no data.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const int row = index.row();
    if (role == Qt::DecorationRole && index.column() == 0)
        return ValueKindIcon((m_pointsMode ? m_kind : m_rows[std::size_t(row)].Kind) + 1);
    if (role != Qt::DisplayRole)
        return {};
    if (m_pointsMode) {
        const TChartPoint &p = m_points[std::size_t(row)];
        switch (index.column()) {
        // Rows are numbered from 1.
        case 0: return QString::number(row + 1);
        case 1: return FormatDateTimeMask(QStringLiteral("hh:nn:ss"), p.X);
        default: return FormatFloatMask(m_format, p.Y);
        }
    }
    const TCursorRow &r = m_rows[std::size_t(row)];
    switch (index.column()) {
    // At a cursor, the number is the line's position within its own chart.
    case 0: return QString::number(r.Number);
    case 1: return r.Name;
    default: return r.Value;
    }
}

QVariant TChartValuesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case 0: return QStringLiteral("№");
    // Column 1 holds the time in points mode and the line's name at a cursor.
    case 1: return m_pointsMode ? QStringLiteral("Время") : QStringLiteral("Название");
    default: return QStringLiteral("Значение");
    }
}

// ---------------------------------------------------------------------------
// The page

void TFormChart::FillValuesOfLine(TChartLine *line)
{
    // The header is the line's name, plus the PLC's title in brackets for lines other than
    // pkNetVar when the line's frame finds one. A line with no frame formats its values with
    // kNumberFormat.
    TChartFrame *frame = FrameOfLine(line);
    QString header = line->DisplayName();
    if (line->Type() != pkNetVar) {
        if (const TPlc *plc = frame ? frame->Lines().FindPlc(*line) : nullptr)
            header += QStringLiteral(" (") + plc->GetTitle() + u')';
    }
    LabelValHdr->setText(header);
    ValuesModel->ShowPoints(line->Points, frame ? frame->GetYFormat() : kNumberFormat, line->KindCode());
}

void TFormChart::ShowValuesAt(TDateTime x)
{
    // The cursor is set first, also for x == 0, which only sets the cursor and leaves the list as
    // it was.
    Frames->SetCursor(x);
    if (x == 0)
        return;
    LabelValHdr->setText(CursorValuesHeader(x));
    std::vector<TChartValuesModel::TCursorRow> rows;
    for (int i = 0; i < Frames->Count(); ++i) {
        const TChartFrame *frame = Frames->Get(i);
        const TChartLineList &lines = frame->Lines();
        for (int k = 0; k < lines.Count(); ++k) {
            const TChartLine *line = lines.Get(k);
            TChartValuesModel::TCursorRow row;
            // Numbering restarts at 1 on each chart.
            row.Number = k + 1;
            row.Name = line->DisplayName();
            row.Value = ValueNearest(line->Points, x, frame->GetYFormat());
            row.Kind = line->KindCode();
            rows.push_back(std::move(row));
        }
    }
    ValuesModel->ShowCursorRows(std::move(rows));
}

void TFormChart::pmExportCsvClick()
{
    // Exports the header label and the model's rows; true gives CSV, and pmExportTextClick passes
    // false for plain text.
    ExportListView(this, LabelValHdr->text(), ValuesModel, true);
}

void TFormChart::pmExportTextClick()
{
    ExportListView(this, LabelValHdr->text(), ValuesModel, false);
}

#include "charts/Chartseries.h"

#include "shell/ColorPaint.h"

#include <QAbstractAxis>
#include <QChart>
#include <QLineSeries>
#include <QPen>

#include <algorithm>

namespace {
// Circles 3 pixels across.
constexpr qreal kMarkerSize = 3;
} // namespace

TChartSeries::TChartSeries(QChart *chart, QAbstractAxis *axisX, QAbstractAxis *axisY, const TChartLine &line,
                           std::function<void()> changed)
    : m_chart(chart), m_line(line), m_changed(std::move(changed))
{
    m_series = new QLineSeries;
    m_series->setName(line.Title());
    m_markersShown = line.PointsVisible();
    m_series->setPointsVisible(m_markersShown);
    m_series->setMarkerSize(kMarkerSize);
    // The series' own colour for every point.
    QPen pen(ColorToQColor(line.Color()));
    pen.setWidth(std::max(line.PenWidth(), 1));
    m_series->setPen(pen);
    m_series->setBrush(ColorToQColor(line.Color()));
    m_chart->addSeries(m_series);   // the chart owns it from here
    if (axisX)
        m_series->attachAxis(axisX);
    if (axisY)
        m_series->attachAxis(axisY);
}

TChartSeries::~TChartSeries()
{
    if (m_chart && m_series) {
        m_chart->removeSeries(m_series);
        delete m_series;
    }
}

void TChartSeries::SetRange(TDateTime minX, TDateTime maxX, int columns)
{
    m_minX = minX;
    m_maxX = maxX;
    m_columns = std::max(columns, 1);
    m_pending = true;
    Changed();
}

void TChartSeries::Rebuild()
{
    m_pending = true;
    m_mustRebuild = true;
    Changed();
}

void TChartSeries::Changed()
{
    if (m_changed)
        m_changed();
}

void TChartSeries::ClearShown()
{
    if (m_series->count() > 0) {
        m_series->clear();
        m_dirty = true;
    }
}

bool TChartSeries::Flush()
{
    if (m_pending) {
        if (m_mustRebuild || !m_reduction.Shift(m_line.Points, m_minX, m_maxX, m_columns))
            m_reduction.Rebuild(m_line.Points, m_minX, m_maxX, m_columns);
        m_pending = false;
        m_mustRebuild = false;
        m_dirty = true;
    }
    if (!m_dirty)
        return false;
    m_dirty = false;
    UpdateMarkers();
    m_series->replace(m_reduction.Points());
    return true;
}

// Markers are drawn while the points lie about 4 pixels apart or more. On a
// denser line the 3-pixel circles merge into a thicker line and cost far more
// to draw than the line itself (a chart of 100 000 points would spend most of
// a frame on them); the line's own setting is kept and applies again as soon
// as its points spread out.
void TChartSeries::UpdateMarkers()
{
    const bool show = m_line.PointsVisible() && m_reduction.Points().size() * 4 <= m_columns;
    if (show != m_markersShown) {
        m_markersShown = show;
        m_series->setPointsVisible(show);
    }
}
void TChartSeries::SetColor(TColor color)
{
    QPen pen = m_series->pen();
    pen.setColor(ColorToQColor(color));
    m_series->setPen(pen);
    m_series->setBrush(ColorToQColor(color));
}

void TChartSeries::SetPenWidth(int width)
{
    QPen pen = m_series->pen();
    pen.setWidth(std::max(width, 1));
    m_series->setPen(pen);
}

void TChartSeries::SetPointsVisible(bool)
{
    m_dirty = true;
    Changed();
}

void TChartSeries::PointAdded(int index)
{
    if (m_pending) {
        Changed();
        return;
    }
    if (m_reduction.PointAdded(m_line.Points, index)) {
        m_dirty = true;
        Changed();
    }
}

void TChartSeries::PointsDeleted(TDateTime x)
{
    // Points gone from before the range (or at its start) leave its columns
    // as they were.
    if (!(x <= m_minX))
        m_mustRebuild = true;
    m_pending = true;
    Changed();
}

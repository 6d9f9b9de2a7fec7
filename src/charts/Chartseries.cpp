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
    m_series->setPointsVisible(line.PointsVisible());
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
    SetRangeLater(minX, maxX, columns);
    Rebuild();
}

void TChartSeries::SetRangeLater(TDateTime minX, TDateTime maxX, int columns)
{
    m_minX = minX;
    m_maxX = maxX;
    m_columns = std::max(columns, 1);
    m_pending = true;
}

void TChartSeries::Rebuild()
{
    m_reduction.Rebuild(m_line.Points, m_minX, m_maxX, m_columns);
    m_pending = false;
    Push();
}

void TChartSeries::Push()
{
    m_series->replace(m_reduction.Points());
    if (m_changed)
        m_changed();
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

void TChartSeries::SetPointsVisible(bool on)
{
    m_series->setPointsVisible(on);
}

void TChartSeries::PointAdded(int index)
{
    if (m_pending) {
        Rebuild();
        return;
    }
    if (m_reduction.PointAdded(m_line.Points, index))
        Push();
}

void TChartSeries::PointsDeleted()
{
    Rebuild();
}

#pragma once

#include "charts/Chartline.h"

#include <functional>

class QAbstractAxis;
class QChart;
class QLineSeries;

// The series of one chart line in a Qt chart. It draws the min/max reduction
// of the line's store over the visible time range (TChartReduction): a
// change of the range or of the plot's width rebuilds it, a new point only
// redoes the last column, and each change reaches the series in one
// replace(). The series belongs to the chart and leaves it with this object.
// User-interface thread only.
class TChartSeries : public TChartSeriesView
{
public:
    // changed: called after every change of what the series shows (the
    // frame rescales its value axis then).
    TChartSeries(QChart *chart, QAbstractAxis *axisX, QAbstractAxis *axisY, const TChartLine &line,
                 std::function<void()> changed);
    ~TChartSeries() override;
    TChartSeries(const TChartSeries &) = delete;
    TChartSeries &operator=(const TChartSeries &) = delete;

    QLineSeries *Series() const { return m_series; }
    const TChartLine &Line() const { return m_line; }
    const TChartReduction &Reduction() const { return m_reduction; }

    // The visible range and the plot's width in pixels; the reduction is
    // rebuilt at once.
    void SetRange(TDateTime minX, TDateTime maxX, int columns);
    // Only remembers the range; the next Rebuild (or PointsDeleted) uses it.
    void SetRangeLater(TDateTime minX, TDateTime maxX, int columns);
    void Rebuild();
    bool RebuildPending() const { return m_pending; }
    // Lowest and highest value inside the range; false when none.
    bool VisibleRange(double &low, double &high) const { return m_reduction.VisibleRange(low, high); }

    void SetColor(TColor color) override;
    void SetPenWidth(int width) override;
    void SetPointsVisible(bool on) override;
    void PointAdded(int index) override;
    void PointsDeleted() override;

private:
    void Push();

    QChart *m_chart = nullptr;
    QLineSeries *m_series = nullptr;
    const TChartLine &m_line;
    std::function<void()> m_changed;
    TChartReduction m_reduction;
    TDateTime m_minX = 0;
    TDateTime m_maxX = 0;
    int m_columns = 1;
    bool m_pending = false;
};

#pragma once

#include "charts/Chartline.h"

#include <functional>

class QAbstractAxis;
class QChart;
class QLineSeries;

// The series of one chart line in a Qt chart. It draws the min/max reduction
// of the line's store over the visible time range (TChartReduction): a
// change of the range or of the plot's width rebuilds it, a new point only
// redoes the last column. What changed reaches the series in one replace()
// at the next Flush, however many points came meanwhile: the chart lays out
// every point of a series again on each replace, so the values of one tick
// cost one layout per line. The series belongs to the chart and leaves it
// with this object. User-interface thread only.
class TChartSeries : public TChartSeriesView
{
public:
    // changed: called when the series has something to flush (the frame
    // schedules one Flush for all its series).
    TChartSeries(QChart *chart, QAbstractAxis *axisX, QAbstractAxis *axisY, const TChartLine &line,
                 std::function<void()> changed);
    ~TChartSeries() override;
    TChartSeries(const TChartSeries &) = delete;
    TChartSeries &operator=(const TChartSeries &) = delete;

    QLineSeries *Series() const { return m_series; }
    const TChartLine &Line() const { return m_line; }
    const TChartReduction &Reduction() const { return m_reduction; }

    // The visible range and the plot's width in pixels; the reduction
    // follows at the next Flush (a range moved later keeps its inner
    // columns, TChartReduction::Shift).
    void SetRange(TDateTime minX, TDateTime maxX, int columns);
    // The reduction is made again from the whole store at the next Flush.
    void Rebuild();
    bool RebuildPending() const { return m_pending; }
    // Brings the series up to date: the reduction rebuilt when that is
    // pending, then one replace() when anything changed. True when it did.
    bool Flush();
    // Empties the series itself (the store and the reduction stay), so that
    // a change of the axes does not lay out points about to be replaced.
    void ClearShown();
    // Lowest and highest value inside the range; false when none.
    bool VisibleRange(double &low, double &high) const { return m_reduction.VisibleRange(low, high); }

    void SetColor(TColor color) override;
    void SetPenWidth(int width) override;
    void SetPointsVisible(bool on) override;
    void PointAdded(int index) override;
    using TChartSeriesView::PointsDeleted;
    void PointsDeleted(TDateTime x) override;

private:
    void Changed();
    // Markers only while the points lie apart (see the .cpp).
    void UpdateMarkers();

    QChart *m_chart = nullptr;
    QLineSeries *m_series = nullptr;
    const TChartLine &m_line;
    std::function<void()> m_changed;
    TChartReduction m_reduction;
    TDateTime m_minX = 0;
    TDateTime m_maxX = 0;
    int m_columns = 1;
    bool m_pending = false;
    bool m_mustRebuild = false;   // points left from inside the range
    bool m_dirty = false;
    bool m_markersShown = true;
};

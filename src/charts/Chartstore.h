#pragma once

#include "shell/Tdatetime.h"

#include <QPointF>
#include <QList>

#include <cstddef>
#include <vector>

// The points of one chart line and what its drawing is made from.
//
// A line keeps every point it was given in its own store: two doubles per
// point (the time as a TDateTime, the plotted value), in time order. Values
// shown, the nearest point, deletion and recording all read the store. The
// chart never gets the store itself: a live chart may hold 100 000 points per
// line, far more than a chart widget redraws in a frame, so its series gets a
// reduction of the visible range instead, at most two real samples per pixel
// column (the lowest and the highest, in time order), and a new point only
// touches the last column. User-interface thread only.

struct TChartPoint
{
    TDateTime X = 0;
    double Y = 0;
};

// The dates a chart can show: from 0001-01-01 up to, not including, the day
// after 9999-12-31, the years a time label is written for. A point at
// another time (or at no number) has no place on a time axis: the stores and
// readers drop it, and the conversions below never turn it into an integer.
constexpr TDateTime kChartTimeFirst = -693593.0;
constexpr TDateTime kChartTimeEnd = 2958466.0;
inline bool IsChartTime(TDateTime x) { return x >= kChartTimeFirst && x < kChartTimeEnd; }

class TChartPointStore
{
public:
    int Count() const { return int(m_points.size()); }
    bool IsEmpty() const { return m_points.empty(); }
    const TChartPoint &At(int index) const { return m_points[std::size_t(index)]; }
    TDateTime X(int index) const { return At(index).X; }
    double Y(int index) const { return At(index).Y; }
    const TChartPoint &Last() const { return m_points.back(); }

    // Appends (x, y); a time earlier than the last point's (the clock was set
    // back) is put in its place, so the store stays ordered. Returns the
    // point's index.
    int Add(TDateTime x, double y);
    // Every point whose time is at or before x leaves, in one step; returns
    // how many left.
    int DeleteOlder(TDateTime x);
    // The store becomes points, in one step: a point whose value is no
    // finite number, or whose time is none a chart can show, is dropped, and
    // points out of time order are put in order (the earlier of two equal
    // times first), so that a stored record costs no insertion per point.
    // Returns how many were dropped.
    qsizetype Assign(std::vector<TChartPoint> points);
    void Clear() { m_points.clear(); }
    // The first point whose time is greater than x; Count() when none.
    int FirstAfter(TDateTime x) const;
    // The first point whose time is x or later; Count() when none.
    int FirstAtOrAfter(TDateTime x) const;
    // The bytes the store holds for its points, spare room included.
    std::size_t MemoryBytes() const { return m_points.capacity() * sizeof(TChartPoint); }

private:
    std::vector<TChartPoint> m_points;
};

// The nearer of the two points that bracket x, the later one on a tie;
// -1 when there is no point, x lies before the first or at or after the last.
int NearestPointIndex(const TChartPointStore &store, TDateTime x);

// TDateTime (local time) to the chart's X value, milliseconds since the epoch
// of the same local moment, so that a date-time axis labels a point with the
// local time that was stored. Taking the zone's offset once for a range keeps
// a rebuild of thousands of points cheap; a range across a change of the
// offset (daylight saving) converts each point on its own.
class TChartTimeMapper
{
public:
    void SetRange(TDateTime first, TDateTime last);
    double ToMSecs(TDateTime x) const;
    // Both map every time alike.
    bool SameAs(const TChartTimeMapper &other) const
    {
        return m_linear && other.m_linear && m_offsetMSecs == other.m_offsetMSecs;
    }

private:
    bool m_linear = false;
    double m_offsetMSecs = 0;   // local minus UTC, in ms
};
double DateTimeToChartMSecs(TDateTime x);
// No time (0) for a value that is no number or lies hundreds of thousands of
// years away from any date a chart shows.
TDateTime ChartMSecsToDateTime(double msecs);
// x as the whole milliseconds of a date-time axis' end. A time outside the
// dates a chart can show is taken as the nearer of their ends (no number as
// the first), so that any value gives an integer in range.
qint64 ChartAxisMSecs(TDateTime x);

// The min/max reduction of one line for one visible range and a number of
// pixel columns. Every point emitted is a real sample of the store: for each
// column holding points, its lowest and highest (one point when they are the
// same sample), in time order; and the last point before the range and the
// first after it, so that the line runs on to the plot's edges. Columns are
// one pixel's width of time counted from a fixed origin, not from the
// range's start, so that when the range moves by a little the columns inside
// it stay as they were and only its ends are made again.
class TChartReduction
{
public:
    // Rebuilds the whole reduction from the store. columns below 1 count as 1;
    // an empty or reversed range emits nothing.
    void Rebuild(const TChartPointStore &store, TDateTime minX, TDateTime maxX, int columns);
    // The range moved later by some columns, its width and the columns the
    // same, and the store lost only points before the new range: keeps the
    // columns that lie wholly inside both ranges and makes the ends again.
    // False, nothing changed, when that does not hold (then Rebuild).
    bool Shift(const TChartPointStore &store, TDateTime minX, TDateTime maxX, int columns);
    // The store got a new point at index (normally its last): true when the
    // reduction changed. A point in the last column or past it touches only
    // the tail; one that went in among earlier points rebuilds.
    bool PointAdded(const TChartPointStore &store, int index);

    // Chart points (X in ms, see TChartTimeMapper), ready for one replace().
    const QList<QPointF> &Points() const { return m_out; }
    // Lowest and highest value of the points inside the range; false when the
    // range holds none.
    bool VisibleRange(double &low, double &high) const;

    TDateTime MinX() const { return m_minX; }
    TDateTime MaxX() const { return m_maxX; }
    int Columns() const { return m_columns; }

private:
    struct TColumn
    {
        qint64 Index;     // column number from the origin
        qsizetype Out;    // its first point in m_out
        int Start;        // its first point in the store
    };

    qint64 ColumnOf(TDateTime x) const;
    // The first of [from, to) whose column is not below column; to when none.
    int ColumnEnd(const TChartPointStore &store, int from, int to, qint64 column) const;
    // Emits the columns of the store points [from, to).
    void EmitRange(const TChartPointStore &store, int from, int to);
    // Emits one column, whose store points are [from, to).
    void EmitColumn(const TChartPointStore &store, int from, int to);
    void Emit(const TChartPointStore &store, int index);
    void UpdateVisible(double y);
    void Reset();

    TDateTime m_minX = 0;
    TDateTime m_maxX = 0;
    int m_columns = 1;
    double m_width = 0;    // of a column, in days
    bool m_valid = false;
    TChartTimeMapper m_time;
    QList<QPointF> m_out;
    std::vector<TColumn> m_table;   // the columns emitted, in order
    bool m_hasBefore = false;
    // The point after the range has been emitted (it closes the output).
    bool m_hasAfter = false;
    double m_low = 0;
    double m_high = 0;
    bool m_hasVisible = false;
};

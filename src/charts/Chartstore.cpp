/*
 * Keeps each line's points sorted by time in a vector and reduces the visible part to at most two
 * real samples per pixel column for the chart. TChartPointStore is the ordered source that every
 * reader searches by bisection, so every search here depends on that order. TChartTimeMapper turns
 * TDateTime days into chart milliseconds, using one offset when both ends of the range share a UTC
 * offset. TChartReduction builds m_out and a table of columns (number, first output point, first
 * store point) in Rebuild. It then keeps that output current: Shift handles a range moved later
 * and returns false for the caller to Rebuild, while PointAdded handles a new point and rebuilds
 * by itself when it must.
 */
#include "charts/Chartstore.h"

#include <algorithm>
#include <cmath>

namespace {

// TDateTime counts days, so a difference in days times this gives milliseconds.
constexpr double kMSecsPerDay = 86400000.0;

// XBefore is the element-before-value test for lower_bound; XAfter is the value-before-element
// test for upper_bound.
bool XBefore(const TChartPoint &p, TDateTime x) { return p.X < x; }
bool XAfter(TDateTime x, const TChartPoint &p) { return x < p.X; }

} // namespace

// ---------------------------------------------------------------------------
// TChartPointStore

int TChartPointStore::Add(TDateTime x, double y)
{
    // A time equal to the last one is appended too, so equal times keep the order they came in.
    if (m_points.empty() || !(x < m_points.back().X)) {
        m_points.push_back({x, y});
        return Count() - 1;
    }
    // upper_bound places the point after every point with the same time: with times 1, 2, 2, 3,
    // adding 2 returns index 3.
    const auto at = std::upper_bound(m_points.begin(), m_points.end(), x, XAfter);
    const int index = int(at - m_points.begin());
    m_points.insert(at, {x, y});
    return index;
}

qsizetype TChartPointStore::Assign(std::vector<TChartPoint> points)
{
    // Bad points are removed before sorting, so a NaN time never reaches the comparator, where it
    // would break the strict weak ordering that sorting needs.
    const qsizetype dropped = qsizetype(
        std::erase_if(points, [](const TChartPoint &p) { return !IsChartTime(p.X) || !std::isfinite(p.Y); }));
    const auto earlier = [](const TChartPoint &a, const TChartPoint &b) { return a.X < b.X; };
    // An already ordered record skips the sort; stable_sort keeps equal times in the order given.
    if (!std::is_sorted(points.begin(), points.end(), earlier))
        std::stable_sort(points.begin(), points.end(), earlier);
    // Asks to drop spare capacity, so that MemoryBytes reports close to what the points need.
    points.shrink_to_fit();
    m_points = std::move(points);
    return dropped;
}

int TChartPointStore::DeleteOlder(TDateTime x)
{
    // FirstAfter(x) equals the number of points at or before x, so one value is both the erase end
    // and the count returned.
    const int count = FirstAfter(x);
    if (count > 0)
        m_points.erase(m_points.begin(), m_points.begin() + count);
    return count;
}

int TChartPointStore::FirstAfter(TDateTime x) const
{
    return int(std::upper_bound(m_points.begin(), m_points.end(), x, XAfter) - m_points.begin());
}

int TChartPointStore::FirstAtOrAfter(TDateTime x) const
{
    return int(std::lower_bound(m_points.begin(), m_points.end(), x, XBefore) - m_points.begin());
}

int NearestPointIndex(const TChartPointStore &store, TDateTime x)
{
    // -1 when x lies before the first point, so i - 1 below is never negative.
    if (store.IsEmpty() || store.X(0) > x)
        return -1;
    const int i = store.FirstAfter(x);
    // No point after x: x is at or after the last point.
    if (i >= store.Count())
        return -1;
    // i > 0 here: point 0 is not after x.
    return store.X(i) - x > x - store.X(i - 1) ? i - 1 : i;
}

// ---------------------------------------------------------------------------
// Time mapping

double DateTimeToChartMSecs(TDateTime x)
{
    // When the local conversion fails, x is taken as days from the epoch without any zone offset.
    const QDateTime local = DateTimeToQDateTime(x);
    if (local.isValid())
        return double(local.toMSecsSinceEpoch());
    return (x - kUnixEpochDateTime) * kMSecsPerDay;
}

TDateTime ChartMSecsToDateTime(double msecs)
{
    // About 285 000 years: far beyond the dates a chart shows, far within
    // what a 64-bit integer holds.
    constexpr double kFar = 9.0e15;
    // The negated test also catches NaN and infinities before llround, whose result would not fit
    // in qint64.
    if (!(std::abs(msecs) < kFar))
        return 0;
    return QDateTimeToDateTime(QDateTime::fromMSecsSinceEpoch(qint64(std::llround(msecs))));
}

qint64 ChartAxisMSecs(TDateTime x)
{
    // NaN fails both tests and becomes kChartTimeFirst; 3e6 is at or past kChartTimeEnd and
    // becomes kChartTimeEnd.
    const TDateTime t = IsChartTime(x) ? x : x >= kChartTimeEnd ? kChartTimeEnd : kChartTimeFirst;
    return qint64(std::llround(DateTimeToChartMSecs(t)));
}

void TChartTimeMapper::SetRange(TDateTime first, TDateTime last)
{
    const QDateTime a = DateTimeToQDateTime(first);
    const QDateTime b = DateTimeToQDateTime(last);
    // Linear only when both ends convert and have the same offset; otherwise each time goes
    // through DateTimeToChartMSecs.
    m_linear = a.isValid() && b.isValid() && a.offsetFromUtc() == b.offsetFromUtc();
    m_offsetMSecs = m_linear ? a.offsetFromUtc() * 1000.0 : 0;
}

double TChartTimeMapper::ToMSecs(TDateTime x) const
{
    // The wall-clock milliseconds minus the offset: at +3 h, 10 800 000 ms are subtracted.
    if (m_linear)
        return (x - kUnixEpochDateTime) * kMSecsPerDay - m_offsetMSecs;
    return DateTimeToChartMSecs(x);
}

// ---------------------------------------------------------------------------
// TChartReduction

qint64 TChartReduction::ColumnOf(TDateTime x) const
{
    // A time far outside the range (or no number, or a width too fine for
    // it) is held to the first or last column a 64-bit number can count:
    // columns only need to keep their order there.
    constexpr double kLastColumn = 4611686018427387904.0;   // 2^62
    // Columns are counted from day 0, not from minX: with a width of 0.001 day, x = 45000.0125
    // falls in column 45000012 whatever the range.
    const double column = std::floor(x / m_width);
    if (column >= kLastColumn)
        return qint64(kLastColumn);
    if (!(column > -kLastColumn))
        return -qint64(kLastColumn);
    return qint64(column);
}

int TChartReduction::ColumnEnd(const TChartPointStore &store, int from, int to, qint64 column) const
{
    // The bisection is valid because the store is sorted and floor of x / width never decreases
    // with x.
    while (from < to) {
        const int mid = from + (to - from) / 2;
        if (ColumnOf(store.X(mid)) < column)
            from = mid + 1;
        else
            to = mid;
    }
    return from;
}

void TChartReduction::Emit(const TChartPointStore &store, int index)
{
    const TChartPoint &p = store.At(index);
    m_out.append(QPointF(m_time.ToMSecs(p.X), p.Y));
}

void TChartReduction::UpdateVisible(double y)
{
    if (!m_hasVisible) {
        m_low = m_high = y;
        m_hasVisible = true;
        return;
    }
    m_low = std::min(m_low, y);
    m_high = std::max(m_high, y);
}

void TChartReduction::EmitColumn(const TChartPointStore &store, int from, int to)
{
    int low = from;
    int high = from;
    // A single pass keeps the indexes of the lowest and highest value; strict comparisons keep the
    // earliest of equal values.
    for (int i = from + 1; i < to; ++i) {
        const double y = store.Y(i);
        if (y < store.Y(low))
            low = i;
        if (y > store.Y(high))
            high = i;
    }
    // The entry is recorded before emitting, so Out is the output index of the column's first
    // point.
    m_table.push_back({ColumnOf(store.X(from)), m_out.size(), from});
    // The smaller index goes out first to keep time order: for y values 5, 1, 9 at indexes 10, 11,
    // 12, indexes 11 then 12 are emitted and 10 is dropped.
    Emit(store, std::min(low, high));
    if (low != high)
        Emit(store, std::max(low, high));
    // Only in-range columns feed the visible range; the points before and after the range bypass
    // UpdateVisible.
    UpdateVisible(store.Y(low));
    UpdateVisible(store.Y(high));
}

void TChartReduction::EmitRange(const TChartPointStore &store, int from, int to)
{
    // Each column's end found by bisection: the column of a point is taken
    // only O(log n) times per column, not once per point.
    while (from < to) {
        // Point from belongs to its own column, so the search starts at from + 1 and stops at the
        // first point in any later column; empty columns are skipped.
        const int end = ColumnEnd(store, from + 1, to, ColumnOf(store.X(from)) + 1);
        EmitColumn(store, from, end);
        from = end;
    }
}

void TChartReduction::Reset()
{
    // m_low and m_high stay as they were, but clearing m_hasVisible makes the next UpdateVisible
    // overwrite both.
    m_out.clear();
    m_table.clear();
    m_hasBefore = false;
    m_hasAfter = false;
    m_hasVisible = false;
}

void TChartReduction::Rebuild(const TChartPointStore &store, TDateTime minX, TDateTime maxX, int columns)
{
    m_minX = minX;
    m_maxX = maxX;
    m_columns = std::max(columns, 1);
    Reset();
    // NaN ends fail both tests; an invalid range leaves the output empty, and Shift and PointAdded
    // then return false.
    m_valid = minX < maxX && std::isfinite(minX) && std::isfinite(maxX);
    if (!m_valid)
        return;
    // In days: a one-hour range over 600 columns gives 1/14400 day, or 6 s per column.
    m_width = (maxX - minX) / m_columns;
    m_time.SetRange(minX, maxX);

    const int first = store.FirstAtOrAfter(minX);
    const int end = store.FirstAfter(maxX);
    // Reserves at most two points per column, or the points in range when there are fewer.
    m_out.reserve(qsizetype(std::min(end - first, 2 * m_columns)) + 6);
    // The last point before the range lets the line reach the plot's left edge.
    if (first > 0) {
        Emit(store, first - 1);
        m_hasBefore = true;
    }
    EmitRange(store, first, end);
    // The first point past maxX closes the output; PointAdded checks m_hasAfter for it.
    if (end < store.Count()) {
        Emit(store, end);
        m_hasAfter = true;
    }
}

bool TChartReduction::Shift(const TChartPointStore &store, TDateTime minX, TDateTime maxX, int columns)
{
    // The range may only move later, with the same column count and at least two columns already
    // emitted.
    if (!m_valid || columns != m_columns || !(minX >= m_minX) || !(minX < maxX) || m_table.size() < 2)
        return false;
    const double width = (maxX - minX) / columns;
    // A relative tolerance absorbs rounding in the division; any real change of width would
    // renumber every column.
    if (std::abs(width - m_width) > m_width * 1e-9)
        return false;
    TChartTimeMapper time;
    time.SetRange(minX, maxX);
    // The copied X values were converted with the old mapper, so they stay correct only when both
    // map times alike.
    if (!time.SameAs(m_time))
        return false;
    const qint64 firstColumn = ColumnOf(minX);
    // Kept: the columns after the range's first one, up to but not including
    // the old last column (it may have been cut at the old end).
    std::size_t keepFrom = 0;
    // Columns at or before the new first column are skipped, because minX may now cut into them.
    while (keepFrom < m_table.size() && m_table[keepFrom].Index <= firstColumn)
        ++keepFrom;
    const std::size_t last = m_table.size() - 1;
    // Nothing lies between the skipped head and the old last column, so nothing can be kept.
    if (keepFrom >= last)
        return false;

    const int count = store.Count();
    const int first = store.FirstAtOrAfter(minX);
    const int end = store.FirstAfter(maxX);
    // The store lost only points before the range, so the kept columns start
    // where their first point is now, all indexes moved by the same number;
    // anything else (a point gone from inside) rebuilds.
    const int keptStart = ColumnEnd(store, first, count, m_table[keepFrom].Index);
    // How many points left the store: an old Start of 500 that is now at 380 gives 120.
    const int shiftBy = m_table[keepFrom].Start - keptStart;
    const int tailStart = m_table[last].Start - shiftBy;
    // The kept head and the shifted start of the old last column must each be a column's first
    // point in the expected column; otherwise points changed inside the range.
    if (keptStart >= count || ColumnOf(store.X(keptStart)) != m_table[keepFrom].Index || tailStart < keptStart
        || tailStart >= count || ColumnOf(store.X(tailStart)) != m_table[last].Index
        || (tailStart > 0 && ColumnOf(store.X(tailStart - 1)) >= m_table[last].Index))
        return false;

    // Copies are taken because Reset clears m_out and m_table; m_columns, m_width and m_time stay,
    // since they were checked equal.
    const QList<QPointF> old = m_out;
    const std::vector<TColumn> oldTable = m_table;
    m_minX = minX;
    m_maxX = maxX;
    Reset();
    if (first > 0) {
        Emit(store, first - 1);
        m_hasBefore = true;
    }
    // The new head columns, from the range's first point up to the kept ones.
    EmitRange(store, first, keptStart);
    for (std::size_t k = keepFrom; k < last; ++k) {
        const TColumn &column = oldTable[k];
        // Each kept column gets its new output position and its store start moved by shiftBy.
        m_table.push_back({column.Index, m_out.size(), column.Start - shiftBy});
        // A column's output ends at the next entry's Out; k < last keeps k + 1 in the table.
        for (qsizetype i = column.Out; i < oldTable[k + 1].Out; ++i) {
            m_out.append(old[i]);
            UpdateVisible(old[i].y());
        }
    }
    // The old last column and any later points are made again from the store.
    EmitRange(store, tailStart, end);
    if (end < count) {
        Emit(store, end);
        m_hasAfter = true;
    }
    return true;
}

bool TChartReduction::PointAdded(const TChartPointStore &store, int index)
{
    if (!m_valid)
        return false;
    const auto rebuild = [&] {
        Rebuild(store, m_minX, m_maxX, m_columns);
        return true;
    };
    // A point inserted among earlier ones moves every later index, so the whole reduction is
    // rebuilt.
    if (index != store.Count() - 1)
        return rebuild();
    const TDateTime x = store.X(index);
    // Only the first point past the range is emitted; later ones do not change the output, so
    // false.
    if (x > m_maxX) {
        if (m_hasAfter)
            return false;
        Emit(store, index);
        m_hasAfter = true;
        return true;
    }
    // A new last point before the range replaces the point before it, so the reduction is rebuilt.
    if (x < m_minX || m_hasAfter)
        return rebuild();
    const qint64 c = ColumnOf(x);
    // Same column as the last one emitted: its output is cut off and the column is made again from
    // its first store point through the new one.
    if (!m_table.empty() && c == m_table.back().Index) {
        const TColumn column = m_table.back();
        m_table.pop_back();
        m_out.resize(column.Out);
        EmitColumn(store, column.Start, index + 1);
        return true;
    }
    // A later column adds a column of one point.
    if (m_table.empty() || c > m_table.back().Index) {
        EmitColumn(store, index, index + 1);
        return true;
    }
    return rebuild();
}

bool TChartReduction::VisibleRange(double &low, double &high) const
{
    if (!m_hasVisible)
        return false;
    low = m_low;
    high = m_high;
    return true;
}

#include "charts/Chartstore.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kMSecsPerDay = 86400000.0;

bool XBefore(const TChartPoint &p, TDateTime x) { return p.X < x; }
bool XAfter(TDateTime x, const TChartPoint &p) { return x < p.X; }

} // namespace

// ---------------------------------------------------------------------------
// TChartPointStore

int TChartPointStore::Add(TDateTime x, double y)
{
    if (m_points.empty() || !(x < m_points.back().X)) {
        m_points.push_back({x, y});
        return Count() - 1;
    }
    const auto at = std::upper_bound(m_points.begin(), m_points.end(), x, XAfter);
    const int index = int(at - m_points.begin());
    m_points.insert(at, {x, y});
    return index;
}

int TChartPointStore::DeleteOlder(TDateTime x)
{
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
    if (store.IsEmpty() || store.X(0) > x)
        return -1;
    const int i = store.FirstAfter(x);
    if (i >= store.Count())
        return -1;
    // i > 0 here: point 0 is not after x.
    return store.X(i) - x > x - store.X(i - 1) ? i - 1 : i;
}

// ---------------------------------------------------------------------------
// Time mapping

double DateTimeToChartMSecs(TDateTime x)
{
    const QDateTime local = DateTimeToQDateTime(x);
    if (local.isValid())
        return double(local.toMSecsSinceEpoch());
    return (x - kUnixEpochDateTime) * kMSecsPerDay;
}

TDateTime ChartMSecsToDateTime(double msecs)
{
    if (!std::isfinite(msecs))
        return 0;
    return QDateTimeToDateTime(QDateTime::fromMSecsSinceEpoch(qint64(std::llround(msecs))));
}

void TChartTimeMapper::SetRange(TDateTime first, TDateTime last)
{
    const QDateTime a = DateTimeToQDateTime(first);
    const QDateTime b = DateTimeToQDateTime(last);
    m_linear = a.isValid() && b.isValid() && a.offsetFromUtc() == b.offsetFromUtc();
    m_offsetMSecs = m_linear ? a.offsetFromUtc() * 1000.0 : 0;
}

double TChartTimeMapper::ToMSecs(TDateTime x) const
{
    if (m_linear)
        return (x - kUnixEpochDateTime) * kMSecsPerDay - m_offsetMSecs;
    return DateTimeToChartMSecs(x);
}

// ---------------------------------------------------------------------------
// TChartReduction

int TChartReduction::ColumnOf(TDateTime x) const
{
    const double f = (x - m_minX) / (m_maxX - m_minX) * m_columns;
    if (!(f > 0))
        return 0;
    return std::min(int(f), m_columns - 1);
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
    for (int i = from + 1; i < to; ++i) {
        const double y = store.Y(i);
        if (y < store.Y(low))
            low = i;
        if (y > store.Y(high))
            high = i;
    }
    m_lastColumnStart = from;
    m_lastColumnOut = m_out.size();
    m_lastColumn = ColumnOf(store.X(from));
    Emit(store, std::min(low, high));
    if (low != high)
        Emit(store, std::max(low, high));
    UpdateVisible(store.Y(low));
    UpdateVisible(store.Y(high));
}

void TChartReduction::Rebuild(const TChartPointStore &store, TDateTime minX, TDateTime maxX, int columns)
{
    m_minX = minX;
    m_maxX = maxX;
    m_columns = std::max(columns, 1);
    m_out.clear();
    m_lastColumn = -1;
    m_lastColumnStart = 0;
    m_lastColumnOut = 0;
    m_hasAfter = false;
    m_hasVisible = false;
    m_valid = minX < maxX;
    if (!m_valid)
        return;
    m_time.SetRange(minX, maxX);

    const int first = store.FirstAtOrAfter(minX);
    const int end = store.FirstAfter(maxX);
    m_out.reserve(qsizetype(std::min(end - first, 2 * m_columns)) + 2);
    if (first > 0)
        Emit(store, first - 1);
    // Each column's end found by bisection: the column of a point is taken
    // only O(log n) times per column, not once per point.
    for (int from = first; from < end;) {
        const int column = ColumnOf(store.X(from));
        int lo = from + 1;
        int hi = end;
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            if (ColumnOf(store.X(mid)) <= column)
                lo = mid + 1;
            else
                hi = mid;
        }
        EmitColumn(store, from, lo);
        from = lo;
    }
    if (end < store.Count()) {
        Emit(store, end);
        m_hasAfter = true;
    }
}

bool TChartReduction::PointAdded(const TChartPointStore &store, int index)
{
    if (!m_valid)
        return false;
    const auto rebuild = [&] {
        Rebuild(store, m_minX, m_maxX, m_columns);
        return true;
    };
    if (index != store.Count() - 1)
        return rebuild();
    const TDateTime x = store.X(index);
    if (x > m_maxX) {
        if (m_hasAfter)
            return false;
        Emit(store, index);
        m_hasAfter = true;
        return true;
    }
    if (x < m_minX || m_hasAfter)
        return rebuild();
    const int c = ColumnOf(x);
    if (c == m_lastColumn && m_lastColumn >= 0) {
        m_out.resize(m_lastColumnOut);
        EmitColumn(store, m_lastColumnStart, index + 1);
        return true;
    }
    if (c > m_lastColumn) {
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

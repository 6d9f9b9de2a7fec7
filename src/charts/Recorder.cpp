#include "charts/Recorder.h"

#include "charts/Recordfile.h"

#include <QtEndian>

#include <algorithm>
#include <climits>
#include <new>

namespace {

qint64 g_capacityLimit = 0;

} // namespace

void TSeriesBuffer::SetCapacityLimitForTests(qint64 points)
{
    g_capacityLimit = points;
}

void TSeriesBuffer::Init()
{
    Clear();
    m_active = false;
    m_dropped = 0;
}

void TSeriesBuffer::Clear()
{
    std::vector<TChartPoint>().swap(m_points);
}

bool TSeriesBuffer::Grow(qint64 n)
{
    if (n <= 0)
        return true;
    const qint64 capacity = qint64(m_points.capacity()) + n;
    // Count() is an int and a record stores the count in 32 bits.
    if (capacity > INT_MAX || (g_capacityLimit > 0 && capacity > g_capacityLimit))
        return false;
    try {
        m_points.reserve(std::size_t(capacity));
    } catch (const std::bad_alloc &) {
        return false;
    } catch (const std::length_error &) {
        return false;
    }
    return true;
}

void TSeriesBuffer::Add(TDateTime x, double y)
{
    if (!m_active)
        return;
    if (m_points.size() == m_points.capacity()) {
        const qint64 step = qMax<qint64>(kStep, qint64(m_points.capacity()) / 2);
        // Near the limit a smaller step may still fit.
        if (!Grow(step) && !Grow(1)) {
            ++m_dropped;
            return;
        }
    }
    // Oldest first, as a record holds them: a time before the last one (the
    // clock was set back) goes in its place, as in the line's own store.
    if (m_points.empty() || !(x < m_points.back().X)) {
        m_points.push_back(TChartPoint{x, y});
        return;
    }
    const auto at = std::upper_bound(m_points.begin(), m_points.end(), x,
                                     [](TDateTime t, const TChartPoint &p) { return t < p.X; });
    m_points.insert(at, TChartPoint{x, y});
}

void TSeriesBuffer::SetActive(bool on)
{
    if (on == m_active)
        return;
    m_active = on;
    Clear();
    m_dropped = 0;
    if (on)
        Grow(kStep);
}

void TSeriesBuffer::WriteToFile(TRecordOut &out) const
{
    static_assert(sizeof(TChartPoint) == 16, "a point is two doubles without padding");
    if (m_points.empty())
        return;
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
        // The points' memory is already the file's byte image.
        out.Write(m_points.data(), qint64(m_points.size()) * 16);
    } else {
        for (const TChartPoint &p : m_points) {
            out.F64(p.X);
            out.F64(p.Y);
        }
    }
}

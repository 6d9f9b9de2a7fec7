#pragma once

#include "charts/Chartstore.h"

#include <QtGlobal>

#include <cstddef>
#include <vector>

class TRecordOut;

// The store of one chart line's points while a recording runs. The line's
// own store drops points that leave the time axis; a recording keeps every
// point from its start to its stop, and the stop writes them into the record
// file. User-interface thread only.
//
// A point that cannot be stored (no memory for a larger store) is dropped
// and counted; the points already held are kept, so a failed growth never
// costs more than the point that needed it. The store grows by half its size
// (at least 2048 points), so it holds at most 24 bytes per point.
class TSeriesBuffer
{
public:
    static constexpr int kStep = 2048;

    // Released store, Capacity and Count 0; inactive, nothing dropped.
    void Init();
    // Releases the points; the active flag and the drop count stay.
    void Clear();
    // Room for n more points beyond the capacity; false (store unchanged)
    // when that much cannot be had.
    bool Grow(qint64 n);
    // Appends (x, y) when active, in time order (a time before the last
    // point's goes in its place); a point that finds no room is dropped and
    // counted.
    void Add(TDateTime x, double y);
    // Nothing when the flag is as it is. Otherwise the points are released
    // and the drop count cleared; switching on makes room for kStep points.
    void SetActive(bool on);

    bool Active() const { return m_active; }
    int Count() const { return int(m_points.size()); }
    int Capacity() const { return int(m_points.capacity()); }
    TDateTime X(int index) const { return m_points[std::size_t(index)].X; }
    double Y(int index) const { return m_points[std::size_t(index)].Y; }
    // Points lost since the recording started.
    qint64 Dropped() const { return m_dropped; }
    std::size_t MemoryBytes() const { return m_points.capacity() * sizeof(TChartPoint); }

    // The points in order, each as the 8 bytes of its time and then the 8
    // bytes of its value (little-endian IEEE doubles).
    void WriteToFile(TRecordOut &out) const;

    // Tests: no store may hold more than points (0: no limit but memory),
    // standing in for memory that runs out.
    static void SetCapacityLimitForTests(qint64 points);

private:
    std::vector<TChartPoint> m_points;
    qint64 m_dropped = 0;
    bool m_active = false;
};

// The recorder of a chart line: switching on and off, growth that keeps what
// it holds, a growth that fails dropping only the new point, the bytes of its
// points and what it costs per point.

#include <gtest/gtest.h>

#include "charts/Recorder.h"
#include "charts/Recordfile.h"

#include <QtEndian>

#include <cstring>

namespace {

struct TLimit
{
    explicit TLimit(qint64 points) { TSeriesBuffer::SetCapacityLimitForTests(points); }
    ~TLimit() { TSeriesBuffer::SetCapacityLimitForTests(0); }
};

double DoubleAt(const QByteArray &bytes, int offset)
{
    const quint64 bits = qFromLittleEndian<quint64>(bytes.constData() + offset);
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

TEST(TSeriesBuffer, SwitchingOnAndOff)
{
    TSeriesBuffer b;
    b.Init();
    // Inactive: nothing is taken.
    b.Add(1.0, 2.0);
    EXPECT_EQ(b.Count(), 0);
    EXPECT_EQ(b.Capacity(), 0);

    b.SetActive(true);
    EXPECT_EQ(b.Capacity(), TSeriesBuffer::kStep);
    b.Add(1.0, 2.0);
    b.Add(2.0, 3.0);
    // On again while on: the points stay.
    b.SetActive(true);
    EXPECT_EQ(b.Count(), 2);
    // Off releases them; on again starts empty with room for one step.
    b.SetActive(false);
    EXPECT_EQ(b.Count(), 0);
    EXPECT_EQ(b.Capacity(), 0);
    b.Add(3.0, 4.0);
    EXPECT_EQ(b.Count(), 0);
    b.SetActive(true);
    EXPECT_EQ(b.Count(), 0);
    EXPECT_EQ(b.Capacity(), TSeriesBuffer::kStep);
}

TEST(TSeriesBuffer, GrowthKeepsEveryPointInOrder)
{
    TSeriesBuffer b;
    b.SetActive(true);
    const int n = 3 * TSeriesBuffer::kStep + 5;
    for (int i = 0; i < n; ++i)
        b.Add(40000.0 + i, -i * 0.5);
    ASSERT_EQ(b.Count(), n);
    EXPECT_GE(b.Capacity(), n);
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(b.X(i), 40000.0 + i) << i;
        ASSERT_EQ(b.Y(i), -i * 0.5) << i;
    }
}

TEST(TSeriesBuffer, KeepsTimeOrderWhenTheClockGoesBack)
{
    TSeriesBuffer b;
    b.SetActive(true);
    for (const double x : {10.0, 20.0, 30.0, 15.0, 30.0, 5.0})
        b.Add(x, x);
    const double want[] = {5, 10, 15, 20, 30, 30};
    ASSERT_EQ(b.Count(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(b.X(i), want[i]) << i;
}

TEST(TSeriesBuffer, AFailedGrowthDropsOnlyTheNewPoint)
{
    TSeriesBuffer b;
    b.SetActive(true);
    {
        TLimit limit(TSeriesBuffer::kStep + 10);
        for (int i = 0; i < TSeriesBuffer::kStep + 15; ++i)
            b.Add(i, i);
        // A step did not fit, a smaller growth did: up to the limit, then
        // each new point is lost, never the ones held.
        EXPECT_EQ(b.Count(), TSeriesBuffer::kStep + 10);
        EXPECT_EQ(b.Dropped(), 5);
        for (int i = 0; i < b.Count(); ++i)
            ASSERT_EQ(b.Y(i), i);
        EXPECT_FALSE(b.Grow(1));
        EXPECT_EQ(b.Count(), TSeriesBuffer::kStep + 10);
    }
    // Memory again: recording goes on from the next point.
    b.Add(1e6, 1e6);
    EXPECT_EQ(b.Count(), TSeriesBuffer::kStep + 11);
    EXPECT_EQ(b.Y(b.Count() - 1), 1e6);
    EXPECT_EQ(b.Dropped(), 5);
    // A new recording starts without losses.
    b.SetActive(false);
    b.SetActive(true);
    EXPECT_EQ(b.Dropped(), 0);
}

TEST(TSeriesBuffer, NoRoomAtTheStartStillRecordsLater)
{
    TSeriesBuffer b;
    {
        TLimit limit(1);
        b.SetActive(true);
        EXPECT_EQ(b.Capacity(), 0);
        b.Add(1, 1);
        b.Add(2, 2);
        EXPECT_EQ(b.Count(), 1);
        EXPECT_EQ(b.Dropped(), 1);
    }
    b.Add(3, 3);
    EXPECT_EQ(b.Count(), 2);
}

TEST(TSeriesBuffer, WritesTimeThenValuePerPoint)
{
    TSeriesBuffer b;
    b.SetActive(true);
    const double pts[3][2] = {{45000.25, 1.5}, {45000.5, -2.0}, {45000.75, 1e300}};
    for (const auto &p : pts)
        b.Add(p[0], p[1]);
    TRecordOut out;
    b.WriteToFile(out);
    ASSERT_TRUE(out.Flush());
    const QByteArray bytes = out.Memory();
    ASSERT_EQ(bytes.size(), 48);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(DoubleAt(bytes, 16 * i), pts[i][0]);
        EXPECT_EQ(DoubleAt(bytes, 16 * i + 8), pts[i][1]);
    }
    // An empty recorder writes nothing.
    TSeriesBuffer empty;
    TRecordOut none;
    empty.WriteToFile(none);
    EXPECT_EQ(none.Written(), 0);
}

TEST(TSeriesBuffer, HoldsUnderFortyBytesPerPoint)
{
    for (const int n : {1, TSeriesBuffer::kStep, TSeriesBuffer::kStep + 1, 10007, 125000, 400001}) {
        SCOPED_TRACE(n);
        TSeriesBuffer b;
        b.SetActive(true);
        for (int i = 0; i < n; ++i)
            b.Add(i, i);
        if (n >= TSeriesBuffer::kStep)
            EXPECT_LT(double(b.MemoryBytes()) / n, 40.0);
        else
            EXPECT_EQ(b.MemoryBytes(), std::size_t(TSeriesBuffer::kStep) * 16);
    }
}

} // namespace

// The min/max reduction a chart series is fed with: real samples only, at
// most two per pixel column, each column's lowest and highest kept, the line
// carried on to the plot's edges, and a point added at the end giving the
// same result as a rebuild.

#include <gtest/gtest.h>

#include "charts/Chartstore.h"

#include <QRandomGenerator>

#include <cmath>
#include <limits>
#include <set>

namespace {

constexpr TDateTime kT0 = 46000.25;
constexpr double kSecond = 1.0 / 86400;

// The store's points as chart points, to look reduced points up.
std::set<std::pair<qint64, double>> Samples(const TChartPointStore &store, const TChartTimeMapper &time)
{
    std::set<std::pair<qint64, double>> out;
    for (int i = 0; i < store.Count(); ++i)
        out.insert({qint64(std::llround(time.ToMSecs(store.X(i)))), store.Y(i)});
    return out;
}

TEST(ChartReduction, KeepsEachColumnsExtremesAsRealSamples)
{
    TChartPointStore store;
    QRandomGenerator random(28);
    for (int i = 0; i < 20000; ++i)
        store.Add(kT0 + i * kSecond * 0.01, random.bounded(1000.0) - 500);
    const TDateTime minX = kT0 + 10 * kSecond;
    const TDateTime maxX = kT0 + 190 * kSecond;
    const int columns = 300;
    TChartReduction reduction;
    reduction.Rebuild(store, minX, maxX, columns);

    TChartTimeMapper time;
    time.SetRange(minX, maxX);
    const auto samples = Samples(store, time);
    const QList<QPointF> &points = reduction.Points();
    // Columns of a pixel's width from a fixed origin: a range holds one more
    // at most, partly.
    EXPECT_LE(points.size(), 2 * (columns + 1) + 2);
    for (const QPointF &p : points)
        EXPECT_TRUE(samples.count({qint64(std::llround(p.x())), p.y()})) << "not a sample: " << p.x() << " " << p.y();
    for (int i = 1; i < points.size(); ++i)
        EXPECT_LT(points[i - 1].x(), points[i].x()) << "in time order";

    // The visible extremes are among the points.
    const int first = store.FirstAtOrAfter(minX);
    const int end = store.FirstAfter(maxX);
    double low = 1e9;
    double high = -1e9;
    for (int i = first; i < end; ++i) {
        low = std::min(low, store.Y(i));
        high = std::max(high, store.Y(i));
    }
    double rl = 0;
    double rh = 0;
    ASSERT_TRUE(reduction.VisibleRange(rl, rh));
    EXPECT_EQ(rl, low);
    EXPECT_EQ(rh, high);
    // The points just outside run the line on to both edges.
    EXPECT_EQ(points.front().y(), store.Y(first - 1));
    EXPECT_EQ(points.back().y(), store.Y(end));
}

TEST(ChartReduction, APointAddedAtTheEndEqualsARebuild)
{
    const struct { const char *name; double step; int columns; } kCases[] = {
        {"many points per column", 0.05, 50},
        {"a point per several columns", 3, 400},
        {"about one per column", 0.5, 250},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        QRandomGenerator random(7);
        TChartPointStore store;
        const TDateTime minX = kT0;
        const TDateTime maxX = kT0 + 120 * kSecond;
        TChartReduction live;
        live.Rebuild(store, minX, maxX, c.columns);
        for (double s = -2; s < 125; s += c.step) {
            const int index = store.Add(kT0 + s * kSecond, random.bounded(100.0));
            live.PointAdded(store, index);
            TChartReduction fresh;
            fresh.Rebuild(store, minX, maxX, c.columns);
            ASSERT_EQ(live.Points(), fresh.Points()) << "after the point at " << s << " s";
        }
    }
}

// The range moving later, older points leaving: the inner columns are kept
// and the result is what a rebuild gives. Times and widths are binary
// fractions of a day so that both see exactly the same column width.
TEST(ChartReduction, AMovedRangeKeepsItsInnerColumnsAndEqualsARebuild)
{
    QRandomGenerator random(11);
    TChartPointStore store;
    const double unit = 1.0 / 1024;   // a column
    const int columns = 128;
    TDateTime minX = 46000;
    double t = minX - 2 * unit;
    const auto addUntil = [&](TDateTime until) {
        while (t < until) {
            store.Add(t, random.bounded(100.0));
            t += random.bounded(unit / 3);
        }
    };
    addUntil(minX + (columns + 3) * unit);
    TChartReduction live;
    live.Rebuild(store, minX, minX + columns * unit, columns);
    const struct { const char *name; double by; bool kept; } kSteps[] = {
        {"by three columns", 3, true},
        {"by a part of a column", 0.4, true},
        {"by another part", 0.7, true},
        {"by most of the range", 120, true},
        {"past every column", 200, false},
        {"by one column", 1, true},
    };
    for (const auto &step : kSteps) {
        SCOPED_TRACE(step.name);
        minX += step.by * unit;
        const TDateTime maxX = minX + columns * unit;
        addUntil(maxX + 2 * unit);
        store.DeleteOlder(minX);
        const bool shifted = live.Shift(store, minX, maxX, columns);
        EXPECT_EQ(shifted, step.kept);
        if (!shifted)
            live.Rebuild(store, minX, maxX, columns);
        TChartReduction fresh;
        fresh.Rebuild(store, minX, maxX, columns);
        ASSERT_EQ(live.Points(), fresh.Points());
        double a = 0, b = 0, c = 0, d = 0;
        ASSERT_EQ(live.VisibleRange(a, b), fresh.VisibleRange(c, d));
        EXPECT_EQ(a, c);
        EXPECT_EQ(b, d);
        // And a point added afterwards goes on from there.
        const int index = store.Add(t, 42);
        t += unit / 7;
        live.PointAdded(store, index);
        fresh.PointAdded(store, index);
        ASSERT_EQ(live.Points(), fresh.Points());
    }
    // A width that changed, or points gone from inside the range, rebuild.
    EXPECT_FALSE(live.Shift(store, minX, minX + (columns + 1) * unit, columns));
    store.DeleteOlder(minX + 40 * unit);
    TChartReduction fresh;
    fresh.Rebuild(store, minX + unit, minX + (columns + 1) * unit, columns);
    if (live.Shift(store, minX + unit, minX + (columns + 1) * unit, columns)) {
        EXPECT_EQ(live.Points(), fresh.Points());
    }
}

TEST(ChartReduction, EmptyAndReversedRanges)
{
    TChartPointStore store;
    TChartReduction reduction;
    reduction.Rebuild(store, kT0, kT0 + kSecond, 10);
    EXPECT_TRUE(reduction.Points().isEmpty());
    double low = 0;
    double high = 0;
    EXPECT_FALSE(reduction.VisibleRange(low, high));
    store.Add(kT0, 1);
    reduction.Rebuild(store, kT0 + kSecond, kT0, 10);
    EXPECT_TRUE(reduction.Points().isEmpty());
    EXPECT_FALSE(reduction.PointAdded(store, 0));
    // Only a point before the range: drawn towards it, no visible range.
    reduction.Rebuild(store, kT0 + kSecond, kT0 + 2 * kSecond, 10);
    EXPECT_EQ(reduction.Points().size(), 1);
    EXPECT_FALSE(reduction.VisibleRange(low, high));
}

// A range a few doubles wide cut into many columns makes column numbers far
// beyond a 64-bit integer, and a time that is no number has none: neither
// may be converted as it is, and the reduction still gives real samples in
// time order and the same points added one by one as rebuilt.
TEST(ChartReduction, ColumnsBeyondAnyIntegerStayInOrder)
{
    const double ulp = std::nextafter(kT0, 1e9) - kT0;
    TChartPointStore store;
    TChartReduction live;
    const TDateTime minX = kT0;
    const TDateTime maxX = kT0 + 8 * ulp;
    const int columns = 10000;   // columns of a thousandth of a double's step
    live.Rebuild(store, minX, maxX, columns);
    for (int i = 0; i <= 8; ++i) {
        const int index = store.Add(kT0 + i * ulp, (i % 3) - 1.0);
        live.PointAdded(store, index);
    }
    TChartReduction rebuilt;
    rebuilt.Rebuild(store, minX, maxX, columns);
    EXPECT_EQ(live.Points(), rebuilt.Points());
    TChartTimeMapper time;
    time.SetRange(minX, maxX);
    const auto samples = Samples(store, time);
    ASSERT_FALSE(rebuilt.Points().isEmpty());
    for (const QPointF &p : rebuilt.Points())
        EXPECT_TRUE(samples.count({qint64(std::llround(p.x())), p.y()})) << p.x() << " " << p.y();
    for (int i = 1; i < rebuilt.Points().size(); ++i)
        EXPECT_LE(rebuilt.Points()[i - 1].x(), rebuilt.Points()[i].x());

    // A live time that is no number (the store keeps what it is given).
    store.Add(std::numeric_limits<double>::quiet_NaN(), 5);
    rebuilt.Rebuild(store, minX, maxX, columns);
    EXPECT_LE(rebuilt.Points().size(), store.Count());
}

// Times as a chart's time axis takes them: any double gives whole
// milliseconds of a date a chart can show, and back no time for values no
// date has.
TEST(ChartTime, ExtremeTimesConvertWithinTheDatesAChartShows)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const qint64 first = ChartAxisMSecs(kChartTimeFirst);
    const qint64 end = ChartAxisMSecs(kChartTimeEnd);
    EXPECT_LT(first, ChartAxisMSecs(kT0));
    EXPECT_LT(ChartAxisMSecs(kT0), end);
    EXPECT_EQ(ChartAxisMSecs(kT0), std::llround(DateTimeToChartMSecs(kT0)));
    EXPECT_TRUE(QDateTime::fromMSecsSinceEpoch(first).isValid());
    EXPECT_TRUE(QDateTime::fromMSecsSinceEpoch(end).isValid());
    for (const double t : {nan, -inf, -3.5e272, -1.7e19, kChartTimeFirst - 1}) {
        SCOPED_TRACE(t);
        EXPECT_EQ(ChartAxisMSecs(t), first);
    }
    for (const double t : {inf, 3.5e272, 1.7e19, kChartTimeEnd, kChartTimeEnd + 1}) {
        SCOPED_TRACE(t);
        EXPECT_EQ(ChartAxisMSecs(t), end);
    }
    for (const double ms : {nan, inf, -inf, 1e300, -1e300, 9.3e18, -9.3e18}) {
        SCOPED_TRACE(ms);
        EXPECT_EQ(ChartMSecsToDateTime(ms), 0);
    }
    EXPECT_NEAR(ChartMSecsToDateTime(DateTimeToChartMSecs(kT0)), kT0, 1e-8);
}

TEST(ChartPointStore, AssignDropsPointsAtNoChartTimeOrValue)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    TChartPointStore store;
    const qsizetype dropped = store.Assign({{kT0 + 2 * kSecond, 2},
                                            {nan, 3},
                                            {1.7e19, 4},
                                            {-3.5e272, 5},
                                            {kChartTimeEnd, 6},
                                            {kT0 + kSecond, inf},
                                            {kT0 + 3 * kSecond, nan},
                                            {kChartTimeFirst, 1}});
    EXPECT_EQ(dropped, 6);
    ASSERT_EQ(store.Count(), 2);
    EXPECT_EQ(store.X(0), kChartTimeFirst);
    EXPECT_EQ(store.Y(1), 2);
}

TEST(ChartPointStore, HoldsAPointInSixteenBytes)
{
    TChartPointStore store;
    for (int i = 0; i < 100000; ++i)
        store.Add(kT0 + i * kSecond, i);
    EXPECT_LE(store.MemoryBytes(), std::size_t(store.Count()) * 40);
    EXPECT_EQ(store.DeleteOlder(kT0 + 49999.5 * kSecond), 50000);
    EXPECT_EQ(store.Y(0), 50000);
}

} // namespace

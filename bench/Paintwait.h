#pragma once

// What the chart benchmarks share: a tick is timed until the widgets it
// changed have been painted, not until one pass of the event loop is over.
// Qt paints in a later pass than the one that asks for the paint (a chart
// view repaints after its scene has told it what changed), so a single
// processEvents() can end before the paint and charge it to the next tick.

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace benchpaint {

// CPU time of the calling thread in milliseconds: on a busy machine the wall
// clock also counts the time other programs had the processor.
inline double ThreadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

inline void PrintLoad()
{
    double load[3] = {};
    if (::getloadavg(load, 3) == 3)
        std::printf("  load average: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
}

// Counts the paint events of the widgets it watches, each apart.
class TPaintCounter : public QObject
{
public:
    void Watch(QWidget *widget)
    {
        m_widgets.push_back(widget);
        m_paints.push_back(0);
        widget->installEventFilter(this);
    }
    int Watched() const { return int(m_widgets.size()); }
    // The paints of each widget so far.
    std::vector<long long> Paints() const { return m_paints; }
    // Every widget watched has been painted since `before` was taken.
    bool AllPaintedSince(const std::vector<long long> &before) const
    {
        for (std::size_t i = 0; i < m_paints.size(); ++i)
            if (m_paints[i] == before[i])
                return false;
        return true;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            const auto it = std::find(m_widgets.begin(), m_widgets.end(), watched);
            if (it != m_widgets.end())
                ++m_paints[std::size_t(it - m_widgets.begin())];
        }
        return false;
    }

private:
    std::vector<QObject *> m_widgets;
    std::vector<long long> m_paints;
};

// Runs the event loop until every widget the counter watches has been
// painted since before was taken, sleeping while nothing is to be done, for
// at most limitMs. false: the limit came first.
inline bool RunUntilPainted(const TPaintCounter &counter, const std::vector<long long> &before, int limitMs = 1000)
{
    QElapsedTimer clock;
    clock.start();
    // Wakes the wait now and then, so that the limit is seen.
    QTimer guard;
    guard.start(10);
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    while (!counter.AllPaintedSince(before)) {
        if (clock.elapsed() >= limitMs)
            return false;
        dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Median, nearest-rank 95th percentile and maximum of the values.
struct TSpread
{
    double Median = 0;
    double P95 = 0;
    double Max = 0;
};

inline TSpread Spread(std::vector<double> v)
{
    TSpread s;
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    s.Median = v[v.size() / 2];
    const std::size_t rank = std::size_t(std::ceil(0.95 * double(v.size())));
    s.P95 = v[std::clamp<std::size_t>(rank, 1, v.size()) - 1];
    s.Max = v.back();
    return s;
}

inline void PrintSpread(const char *what, const std::vector<double> &v)
{
    const TSpread s = Spread(v);
    std::printf("  %s: median %.2f ms, p95 %.2f ms, max %.2f ms\n", what, s.Median, s.P95, s.Max);
}

} // namespace benchpaint

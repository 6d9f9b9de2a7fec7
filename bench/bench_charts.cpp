// bench_charts: the user-interface cost of live charts with long lines.
//
// Two chart frames with four lines each, every line holding 100 000 points
// inside the visible time range (one every 10 ms over 1000 s). One update is
// what a tick of a chart window does: a new value for every line, every fifth
// update a shift of the time axis (older points leave), then the event loop
// runs until both charts (1000 x 700, shown on the offscreen platform) have
// been painted: their views count their paint events, and an update ends
// only once each has been painted since it began (one pass of the event loop
// is not enough: a chart view paints in a later pass than the one that
// changed its scene). Each update is timed on the user-interface thread, its
// CPU time and the wall clock; median, p95 and max are reported. The targets:
// a median and a maximum CPU time under 16 ms (the wall clock of a busy
// machine also counts the time other programs had the processor), and a
// point store under 40 bytes per point.
//
//   bench_charts [--updates N] [--points N] [--png file] [--no-markers]
//
// Build in Release (-DKOR_BENCH=ON) and run with QT_QPA_PLATFORM=offscreen.

#include "Paintwait.h"

#include "charts/Chartframelist.h"
#include "charts/Chartseries.h"

#include <QApplication>
#include <QChartView>
#include <QElapsedTimer>
#include <QLineSeries>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int kFrames = 2;
constexpr int kLinesPerFrame = 4;
constexpr double kStepDays = 0.010 / 86400;   // 10 ms

double Value(int line, long long i)
{
    const double t = double(i) * 0.010;
    return 50 + 20 * std::sin(t / (7.0 + line)) + 5 * std::sin(t * 3.1 + line) + ((i * 7919 + line * 104729) % 101) / 25.0;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    int updates = 300;
    int points = 100000;
    QString png;
    bool markers = true;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QStringLiteral("--updates"))
            updates = std::max(args[++i].toInt(), 1);
        else if (args[i] == QStringLiteral("--points"))
            points = std::max(args[++i].toInt(), 1);
        else if (args[i] == QStringLiteral("--png"))
            png = args[++i];
    }
    if (args.contains(QStringLiteral("--no-markers")))
        markers = false;

    QWidget window;
    window.resize(1000, 700);
    auto *box = new QWidget(&window);
    auto *column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(box);
    TChartFrameList frames(nullptr);
    const TDateTime start = 46368.5;
    TDateTime last = start + (points - 1) * kStepDays;
    TDateTime minX = start - kStepDays / 2;
    TDateTime maxX = last + 5 * kStepDays;
    for (int f = 0; f < kFrames; ++f) {
        TChartFrame *frame = frames.Add(box, QStringLiteral("График %1").arg(f + 1));
        frame->setFixedHeight(345);
        for (int l = 0; l < kLinesPerFrame; ++l) {
            TChartLine *line = frame->AddNetVar(f * 10 + l, 1, QStringLiteral("Линия %1").arg(l + 1));
            line->SetPointsVisible(markers);
            for (int i = 0; i < points; ++i)
                line->Points.Add(start + i * kStepDays, Value(f * kLinesPerFrame + l, i));
        }
    }
    window.show();
    QApplication::processEvents();
    frames.SetTimeRange(minX, maxX);
    QApplication::processEvents();

    // The charts' views: an update is over once each has been painted.
    benchpaint::TPaintCounter paints;
    for (QChartView *view : window.findChildren<QChartView *>())
        if (view->isVisible())
            paints.Watch(view->viewport());

    std::vector<double> times;      // wall clock
    std::vector<double> cpuTimes;   // the user-interface thread's CPU time
    std::vector<double> shiftTimes;
    std::vector<double> plainTimes;
    int lateForOnePass = 0;         // not painted after one processEvents()
    int unpainted = 0;              // not painted within a second
    long long next = points;
    QElapsedTimer timer;
    for (int u = 0; u < updates; ++u) {
        const std::vector<long long> before = paints.Paints();
        const double cpuStart = benchpaint::ThreadCpuMs();
        timer.start();
        const TDateTime t = start + next * kStepDays;
        for (int f = 0; f < kFrames; ++f)
            for (int l = 0; l < kLinesPerFrame; ++l)
                frames.Get(f)->Lines().Get(l)->AddPoint(t, Value(f * kLinesPerFrame + l, next));
        ++next;
        const bool shift = u % 5 == 4;
        if (shift) {
            minX += 5 * kStepDays;
            maxX += 5 * kStepDays;
            frames.SetTimeRange(minX, maxX);
        }
        // The values' flush and the paint both happen in the event loop.
        QApplication::processEvents();
        lateForOnePass += paints.AllPaintedSince(before) ? 0 : 1;
        unpainted += benchpaint::RunUntilPainted(paints, before) ? 0 : 1;
        times.push_back(timer.nsecsElapsed() / 1e6);
        cpuTimes.push_back(benchpaint::ThreadCpuMs() - cpuStart);
        (shift ? shiftTimes : plainTimes).push_back(cpuTimes.back());
    }

    std::size_t bytes = 0;
    long long stored = 0;
    int reduced = 0;
    for (int f = 0; f < kFrames; ++f)
        for (int l = 0; l < kLinesPerFrame; ++l) {
            const TChartLine *line = frames.Get(f)->Lines().Get(l);
            bytes += line->Points.MemoryBytes();
            stored += line->Points.Count();
            reduced = std::max(reduced, int(frames.Get(f)->SeriesOf(*line)->Series()->count()));
        }
    if (!png.isEmpty())
        window.grab().save(png);

    const benchpaint::TSpread cpu = benchpaint::Spread(cpuTimes);
    std::printf("bench_charts: %d frames x %d lines x %d points, %d updates, render %dx%d, %d chart views watched\n",
                kFrames, kLinesPerFrame, points, updates, window.width(), window.height(), paints.Watched());
    std::printf("  updates whose paint came after the first event-loop pass: %d of %d; not painted within 1 s: %d\n",
                lateForOnePass, updates, unpainted);
    benchpaint::PrintSpread("update until painted, UI thread CPU time", cpuTimes);
    benchpaint::PrintSpread("update until painted, wall clock        ", times);
    benchpaint::PrintSpread("CPU time of updates without a shift     ", plainTimes);
    benchpaint::PrintSpread("CPU time of updates with an axis shift  ", shiftTimes);
    std::printf("  series points after reduction: at most %d per line\n", reduced);
    std::printf("  point store: %lld points, %.1f bytes per point\n", stored, double(bytes) / double(stored));
    benchpaint::PrintLoad();
    const bool ok = unpainted == 0 && cpu.Median < 16 && cpu.Max < 16 && double(bytes) / double(stored) < 40;
    std::printf("  %s (targets: every update painted, its CPU time median and max under 16 ms, under 40 bytes per "
                "point)\n",
                ok ? "OK" : "OVER");
    return ok ? 0 : 1;
}

// bench_chartwindow: a whole live chart window under load.
//
// One window of the chart window list with two charts of four lines each
// (8 lines), every line holding 100 000 points inside the visible time range
// (one every 10 ms over 1000 s; the window is 20 minutes wide). One tick is
// what the program does each second: the map threads' answers reach every
// line through FormChartList by their Ids, the window's timer runs (poll and
// time axis, a shift every fifth tick as the clock reaches the axis' end),
// then the event loop runs until both charts (1100 x 750, offscreen) have
// been painted: their views count their paint events, and a tick ends only
// once each has been painted since the tick began (one pass of the event
// loop is not enough: a chart view paints in a later pass than the one that
// changed its scene). Each tick is timed on the user-interface thread, its
// CPU time and the wall clock; median, p95 and max are reported, and the
// target is a maximum CPU time under 16 ms (the wall clock of a busy machine
// also counts the time other programs had the processor). Then a click on a
// line of 100 000 points fills the values page, shown: the target is under
// 100 ms.
//
//   bench_chartwindow [--ticks N] [--points N] [--png file]
//
// Build in Release (-DKOR_BENCH=ON) and run with QT_QPA_PLATFORM=offscreen.

#include "Paintwait.h"

#include "charts/Chartframelist.h"
#include "charts/Formchartlist.h"
#include "charts/Ufchart.h"
#include "plc/Plc.h"
#include "shell/Tdatetime.h"

#include <QApplication>
#include <QChartView>
#include <QElapsedTimer>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr double kSec = 1.0 / 86400;
constexpr double kStep = 0.010 * kSec;   // 10 ms

// One controller on no map thread: the lines find it, their poll queues
// nothing (the answers come from the bench).
class TBenchMaps : public TChartEnvironment
{
public:
    TBenchMaps()
    {
        plc = plcs.FindOrAddByIp(QStringLiteral("127.0.29.1"));
        plc->SetType(ptFbd);
    }
    TPlc *FindPlcById(std::uint64_t id) override { return plcs.FindById(id); }
    TPlc *FindPlcByIp(const QString &ip) override { return plcs.FindByIp(ip); }
    TMapTaskQueue *PlcTasks(TPlc *) override { return nullptr; }
    const TNetVar *FindNetVar(qint32, quint16) override { return nullptr; }

    TPlcList plcs{nullptr};
    TPlc *plc = nullptr;
};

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
    int ticks = 60;
    int points = 100000;
    QString png;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QStringLiteral("--ticks"))
            ticks = std::max(args[++i].toInt(), 1);
        else if (args[i] == QStringLiteral("--points"))
            points = std::max(args[++i].toInt(), 1);
        else if (args[i] == QStringLiteral("--png"))
            png = args[++i];
    }

    TDateTimeParts parts;
    parts.Year = 2026;
    parts.Month = 3;
    parts.Day = 2;
    parts.Hour = 12;
    TDateTime start = 0;
    TryEncodeDateTime(parts, start);
    TDateTime now = start + points * kStep;
    SetNowClock([&now] { return DateTimeToQDateTime(now); });

    TBenchMaps maps;
    auto list = std::make_unique<TFormChartList>(&maps);
    FormChartList = list.get();
    TFormChart *window = list->Add(nullptr, QStringLiteral("Окно графиков 1"));
    window->resize(1100, 750);
    window->show();
    window->UpDownWidthMin->setValue(20);
    window->WidthSec = 20 * 60;
    window->Timer1->stop();   // the bench ticks itself

    std::vector<TChartLine *> lines;
    for (int f = 0; f < 2; ++f) {
        TChartFrame *frame = nullptr;
        for (int k = 0; k < 4; ++k) {
            TControlPoint point;
            point.Caption = QStringLiteral("Точка %1").arg(f * 4 + k + 1);
            TChartLine *line = window->AddWpToFrame(frame, *maps.plc, point, f * 4 + k);
            frame = window->Frames->Get(f);
            line->SetPointsVisible(false);
            lines.push_back(line);
        }
        frame->setFixedHeight(300);
    }
    // The points, then the window's range over all of them.
    for (int l = 0; l < int(lines.size()); ++l)
        for (long long i = 0; i < points; ++i)
            lines[std::size_t(l)]->Points.Add(start + double(i) * kStep, Value(l, i));
    window->AxisMin = start - kSec;
    window->AxisMax = now + 5 * kSec;
    window->Frames->SetTimeRange(window->AxisMin, window->AxisMax);
    QApplication::processEvents();

    // The charts' views: a tick is over once each has been painted.
    benchpaint::TPaintCounter paints;
    for (QChartView *view : window->findChildren<QChartView *>())
        if (view->isVisible())
            paints.Watch(view->viewport());

    std::vector<double> times;      // wall clock
    std::vector<double> cpuTimes;   // the user-interface thread's CPU time
    std::vector<double> shiftTimes;
    std::vector<double> plainTimes;
    int lateForOnePass = 0;         // not painted after one processEvents()
    int unpainted = 0;              // not painted within a second
    QElapsedTimer clock;
    for (int t = 0; t < ticks; ++t) {
        now += kSec;
        const std::vector<long long> before = paints.Paints();
        const double cpuStart = benchpaint::ThreadCpuMs();
        clock.start();
        for (int l = 0; l < int(lines.size()); ++l)
            list->SetFloatValue(lines[std::size_t(l)]->Id, float(Value(l, points + t * 100)));
        const TDateTime axisBefore = window->AxisMin;
        window->Timer1Timer();
        QApplication::processEvents();
        lateForOnePass += paints.AllPaintedSince(before) ? 0 : 1;
        unpainted += benchpaint::RunUntilPainted(paints, before) ? 0 : 1;
        times.push_back(clock.nsecsElapsed() / 1e6);
        cpuTimes.push_back(benchpaint::ThreadCpuMs() - cpuStart);
        (window->AxisMin != axisBefore ? shiftTimes : plainTimes).push_back(cpuTimes.back());
    }
    const benchpaint::TSpread cpu = benchpaint::Spread(cpuTimes);

    // A click on the first line: the values page lists its points.
    window->PageControl1->setCurrentWidget(window->TabSheetValues);
    QApplication::processEvents();
    clock.start();
    QTreeWidgetItem *row = window->ListViewLines->topLevelItem(0);
    window->ListViewLines->setCurrentItem(row);
    row->setSelected(true);
    QApplication::processEvents();
    const double clickMs = clock.nsecsElapsed() / 1e6;
    const int listed = window->ValuesModel->rowCount();

    if (!png.isEmpty())
        window->grab().save(png);

    std::printf("bench_chartwindow: 8 lines x %d points, %d ticks, %d chart views watched\n", points, ticks,
                paints.Watched());
    std::printf("  ticks whose paint came after the first event-loop pass: %d of %d; not painted within 1 s: %d\n",
                lateForOnePass, ticks, unpainted);
    benchpaint::PrintSpread("tick until painted, UI thread CPU time", cpuTimes);
    benchpaint::PrintSpread("tick until painted, wall clock        ", times);
    benchpaint::PrintSpread("CPU time of ticks without a shift     ", plainTimes);
    benchpaint::PrintSpread("CPU time of ticks with an axis shift  ", shiftTimes);
    std::printf("  click on a line: %d rows on the values page in %.2f ms\n", listed, clickMs);
    benchpaint::PrintLoad();
    const bool ok = unpainted == 0 && cpu.Max < 16 && clickMs < 100;
    std::printf("  %s (targets: every tick painted, its CPU time at most under 16 ms; click under 100 ms)\n",
                ok ? "OK" : "OVER");
    list.reset();
    FormChartList = nullptr;
    SetNowClock({});
    return ok ? 0 : 1;
}

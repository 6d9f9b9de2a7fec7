// bench_chartwindow: a whole live chart window under load.
//
// One window of the chart window list with two charts of four lines each
// (8 lines), every line holding 100 000 points inside the visible time range
// (one every 10 ms over 1000 s; the window is 20 minutes wide). One tick is
// what the program does each second: the map threads' answers reach every
// line through FormChartList by their Ids, the window's timer runs (poll and
// time axis, a shift every fifth tick as the clock reaches the axis' end),
// then the event loop runs until the window (1100 x 750, offscreen) has been
// painted. The time of each tick on the user-interface thread is measured;
// the target is under 16 ms. Then a click on a line of 100 000 points fills
// the values page, shown: the target is under 100 ms.
//
//   bench_chartwindow [--ticks N] [--points N] [--png file]
//
// Build in Release (-DKOR_BENCH=ON) and run with QT_QPA_PLATFORM=offscreen.

#include "charts/Chartframelist.h"
#include "charts/Formchartlist.h"
#include "charts/Ufchart.h"
#include "plc/Plc.h"
#include "shell/Tdatetime.h"

#include <QApplication>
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

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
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

    std::vector<double> times;
    std::vector<double> shiftTimes;
    std::vector<double> plainTimes;
    QElapsedTimer clock;
    for (int t = 0; t < ticks; ++t) {
        now += kSec;
        clock.start();
        for (int l = 0; l < int(lines.size()); ++l)
            list->SetFloatValue(lines[std::size_t(l)]->Id, float(Value(l, points + t * 100)));
        const TDateTime before = window->AxisMin;
        window->Timer1Timer();
        QApplication::processEvents();
        times.push_back(clock.nsecsElapsed() / 1e6);
        (window->AxisMin != before ? shiftTimes : plainTimes).push_back(times.back());
    }
    const double tickMedian = Median(times);
    const double tickMax = *std::max_element(times.begin(), times.end());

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

    std::printf("bench_chartwindow: 8 lines x %d points, %d ticks\n", points, ticks);
    std::printf("  tick through FormChartList (values, timer, paint): median %.2f ms, max %.2f ms\n", tickMedian,
                tickMax);
    std::printf("  ticks without a shift: median %.2f ms, max %.2f ms\n", Median(plainTimes),
                plainTimes.empty() ? 0.0 : *std::max_element(plainTimes.begin(), plainTimes.end()));
    std::printf("  ticks with an axis shift: median %.2f ms, max %.2f ms\n", Median(shiftTimes),
                shiftTimes.empty() ? 0.0 : *std::max_element(shiftTimes.begin(), shiftTimes.end()));
    std::printf("  click on a line: %d rows on the values page in %.2f ms\n", listed, clickMs);
    const bool ok = tickMax < 16 && clickMs < 100;
    std::printf("  %s (targets: tick under 16 ms, click under 100 ms)\n", ok ? "OK" : "OVER");
    list.reset();
    FormChartList = nullptr;
    SetNowClock({});
    return ok ? 0 : 1;
}

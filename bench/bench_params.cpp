// The per-second value refresh of a map full of parameter boxes: the time the
// user-interface thread spends in one tick to queue the reads of every box,
// and to take the values the map thread posts back (every box a new value)
// and repaint what shows.
//
//   bench_params [boxes [ticks]]      (default: 1000, then 5000 boxes;
//                                      20 ticks)
//
// The UI thread may spend 5 ms per tick on 1000 boxes (25 ms on 5000): the
// program exits with 1 when a median is over that.
//
// One map page in a 1280 x 800 window, one reachable FBD controller that
// nobody polls (its thread is stopped, so the queue keeps the reads; it is
// emptied between ticks so every tick queues them all). The values go the way
// the map thread's messages go: through the worker-results router to the
// maps list and on to the boxes. Runs on the offscreen platform unless
// QT_QPA_PLATFORM says otherwise.

#include "maps/Mapslist.h"
#include "maps/Ufrmap.h"
#include "params/Tparam.h"
#include "params/Tparamlist.h"
#include "plc/Plc.h"
#include "plc/Umapthread.h"
#include "plc/Workerresults.h"
#include "shell/Dirs.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTabWidget>
#include <QTemporaryDir>

#include <time.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// CPU time of the calling thread in milliseconds: on a busy machine the wall
// clock also counts the time other programs had the processor.
double ThreadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

double Min(const std::vector<double> &v)
{
    return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}

double Max(const std::vector<double> &v)
{
    return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
}

// The UI thread's CPU time per tick allowed for that many boxes.
double TargetMs(int boxes)
{
    return 5.0 * boxes / 1000.0;
}

// One map of that many boxes refreshed for that many ticks; false when the
// refresh did not queue a read per box or the median is over its target.
bool Run(int boxes, int ticks)
{
    QTabWidget window;
    window.resize(1280, 800);
    auto *sheet = new QWidget;
    window.addTab(sheet, QStringLiteral("Карта"));
    TMapItem *map = MapsList.FindOrAdd(sheet, QStringLiteral("Карта"));
    map->SetFolder(QStringLiteral("Map1"));
    map->SetPage(sheet);
    TFrameMap *frame = map->Frame();

    TPlc *plc = frame->Plcs()->FindOrAddByIp(QStringLiteral("127.0.0.61"));
    plc->SetType(ptFbd);
    plc->SetPosition(5, 5);
    plc->SetReachable(true);
    frame->RestartMapThread();
    frame->Thread()->Stop();   // the queue keeps what it gets
    TMapTaskQueue &tasks = frame->Thread()->Tasks();

    // Boxes in columns of 40, as an engineer lays out a busy map.
    std::vector<qint32> ids;
    for (int i = 0; i < boxes; ++i) {
        TControlPoint point;
        point.Divider = 1;
        point.Caption = QStringLiteral("Температура ") + QString::number(i);
        TParameter *box = frame->AddControlPointParam(plc, point, i % 64);
        box->move(10 + (i / 40) * 180, 40 + (i % 40) * 22);
        ids.push_back(box->Id());
    }
    window.show();
    QApplication::processEvents();

    TWorkerResults results;
    results.SetPlcFinder(&MapsList);
    results.SetParamReceiver(&MapsList);
    const quint64 plcId = plc->State()->Id();

    std::vector<double> queueMs;
    std::vector<double> applyMs;
    std::vector<double> cpuMs;
    QElapsedTimer clock;
    for (int t = 0; t < ticks; ++t) {
        tasks.Clear();
        const double cpuStart = ThreadCpuMs();
        clock.start();
        MapsList.RequestParamValues();
        queueMs.push_back(double(clock.nsecsElapsed()) / 1e6);
        if (tasks.Count() != boxes) {
            std::fprintf(stderr, "tick %d queued %d reads for %d boxes\n", t, tasks.Count(), boxes);
            MapsList.Clear();
            return false;
        }

        // Every box gets a value whose text differs from the last one.
        clock.start();
        for (int i = 0; i < boxes; ++i) {
            const float value = float(t * 1.25 + i * 0.5);
            results.HandleWorkerMessage(plcId, WM_PARAM_CONTROL_POINT_VALUE, ids[size_t(i)],
                                        TWorkerValue::FromRaw(std::bit_cast<quint32>(value)));
        }
        // The window's update request: every box that shows is painted.
        QApplication::processEvents();
        applyMs.push_back(double(clock.nsecsElapsed()) / 1e6);
        cpuMs.push_back(ThreadCpuMs() - cpuStart);
    }

    const double queueMedian = Median(queueMs);
    const double applyMedian = Median(applyMs);
    std::printf("boxes: %d on one map, %d ticks\n", boxes, ticks);
    std::printf("queue the reads:              median %.2f ms, min %.2f ms, max %.2f ms\n", queueMedian,
                Min(queueMs), Max(queueMs));
    std::printf("apply the values and repaint: median %.2f ms, min %.2f ms, max %.2f ms\n", applyMedian,
                Min(applyMs), Max(applyMs));
    std::printf("one tick, wall clock:         median %.2f ms\n", queueMedian + applyMedian);
    std::printf("one tick, UI thread CPU time: median %.2f ms, min %.2f ms, max %.2f ms  (target <= %.0f ms)\n\n",
                Median(cpuMs), Min(cpuMs), Max(cpuMs), TargetMs(boxes));
    std::fflush(stdout);

    MapsList.Clear();
    return Median(cpuMs) <= TargetMs(boxes);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::vector<int> sizes = {1000, 5000};
    if (argc > 1)
        sizes = {std::atoi(argv[1])};
    const int ticks = argc > 2 ? std::atoi(argv[2]) : 20;
    for (int boxes : sizes) {
        if (boxes < 1 || boxes > 100000 || ticks < 1 || ticks > 10000) {
            std::fprintf(stderr, "usage: bench_params [boxes [ticks]]\n");
            return 2;
        }
    }

    QTemporaryDir root;
    if (!root.isValid())
        return 1;
    SetDataRootDir(root.path());
    SetCurrentProjectName(QStringLiteral("Bench"));
    QDir().mkpath(GetProjectDir());

    bool met = true;
    for (int boxes : sizes)
        met = Run(boxes, ticks) && met;

    SetCurrentProjectName(QString());
    SetDataRootDir(QString());
    return met ? 0 : 1;
}

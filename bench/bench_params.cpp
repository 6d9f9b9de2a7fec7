// The per-second value refresh of a map full of parameter boxes: the time the
// user-interface thread spends in one tick to queue the reads of every box,
// and to take the values the map thread posts back (every box a new value)
// and repaint what shows.
//
//   bench_params [boxes [ticks]]      (default: 1000, then 5000 boxes;
//                                      100 ticks)
//
// The UI thread may spend 5 ms per tick on 1000 boxes (25 ms on 5000), p95 of
// the ticks: the program exits with 1 when a p95 is over that.
//
// One map page in a 1280 x 800 window, one reachable FBD controller that
// nobody polls (its thread is stopped, so the queue keeps the reads; it is
// emptied between ticks so every tick queues them all). The values come the
// way the map thread sends them: a thread of the benchmark emits the map
// thread's result signal once per value, which reaches the worker-results
// router as a queued call on the UI thread, and goes on to the maps list and
// the boxes. A tick ends once every value has been taken and the page has
// been painted after the last one; the UI thread's CPU time over the tick is
// the figure (the wall clock on a busy machine also counts the time other
// programs had the processor). Runs on the offscreen platform unless
// QT_QPA_PLATFORM says otherwise.

#include "maps/Mapslist.h"
#include "maps/Ufrmap.h"
#include "params/Tparam.h"
#include "params/Tparamlist.h"
#include "plc/Plc.h"
#include "plc/Umapthread.h"
#include "plc/Workerresults.h"
#include "shell/Dirs.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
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

double Max(const std::vector<double> &v)
{
    return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
}

void PrintLoad()
{
    double load[3] = {};
    if (::getloadavg(load, 3) == 3)
        std::printf("load average: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
}

// The UI thread's CPU time per tick allowed for that many boxes.
double TargetMs(int boxes)
{
    return 5.0 * boxes / 1000.0;
}

// The percentile p (0..100) of the values, the nearest rank.
double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    const size_t rank = size_t(std::ceil(p / 100.0 * double(v.size())));
    return v[std::clamp<size_t>(rank, 1, v.size()) - 1];
}

// Stands in for the map thread: takes the read tasks from the queue in
// turn, posts a value for each the way the thread does (TMapThread::Post),
// and finishes the task, as the thread does after a read.
class TFakeMapThread
{
public:
    TFakeMapThread(TMapThread &thread, TMapTaskQueue &tasks, quint64 plcId)
        : m_thread(thread), m_tasks(tasks), m_plcId(plcId), m_worker([this] { Work(); })
    {
    }
    ~TFakeMapThread()
    {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_one();
        m_worker.join();
    }
    // Posts one value per queued read, each value a new one for its tick.
    void Serve(int tick)
    {
        {
            std::lock_guard lock(m_mutex);
            m_tick = tick;
        }
        m_wake.notify_one();
    }
    // Waits until the reads of that tick are all finished (a box whose read
    // is still outstanding gets no new one), for at most 10 s.
    bool WaitServed(int tick)
    {
        std::unique_lock lock(m_mutex);
        return m_served.wait_for(lock, std::chrono::seconds(10), [&] { return m_done == tick; });
    }

private:
    void Work()
    {
        int served = -1;
        for (;;) {
            int tick = 0;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [&] { return m_quit || m_tick != served; });
                if (m_quit)
                    return;
                tick = m_tick;
            }
            TMapTask task;
            while (m_tasks.Take(task)) {
                qint32 id = 0;
                if (task.GetReadTargetId(id)) {
                    const float value = float(tick * 1.25 + id * 0.5);
                    m_thread.Post(m_plcId, WM_PARAM_CONTROL_POINT_VALUE, id,
                                  TWorkerValue::FromRaw(std::bit_cast<quint32>(value)));
                }
                m_tasks.FinishTask(task);
            }
            served = tick;
            {
                std::lock_guard lock(m_mutex);
                m_done = tick;
            }
            m_served.notify_one();
        }
    }

    TMapThread &m_thread;
    TMapTaskQueue &m_tasks;
    const quint64 m_plcId;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_served;
    int m_tick = -1;
    int m_done = -1;
    bool m_quit = false;
    std::thread m_worker; // last: starts once the rest is set
};

// Passes the values on to the maps list and keeps count: of the values
// taken, and of the boxes that show whose value changed and that have not
// been painted since. The counting costs the UI thread a hash look-up per
// value and per paint.
class TTickWatch : public QObject, public TParamValueReceiver
{
public:
    explicit TTickWatch(TParamValueReceiver &next) : m_next(next) {}

    // The boxes that show: only they are painted.
    void Watch(const std::vector<TParameter *> &boxes)
    {
        for (TParameter *box : boxes) {
            if (box->visibleRegion().isEmpty())
                continue;
            m_seen.emplace(box->Id(), box);
            box->installEventFilter(this);
        }
    }
    int Seen() const { return int(m_seen.size()); }
    void StartTick()
    {
        m_taken = 0;
        m_paints = 0;
        m_unpainted.clear();
    }
    int Taken() const { return m_taken; }
    int Paints() const { return m_paints; }
    bool Unpainted() const { return !m_unpainted.empty(); }

    void SetParamFloatById(std::int32_t id, float value) override
    {
        Took(id);
        m_next.SetParamFloatById(id, value);
    }
    void SetParamCVarRawById(std::int32_t id, quint32 raw) override
    {
        Took(id);
        m_next.SetParamCVarRawById(id, raw);
    }
    void SetParamLmrRawById(std::int32_t id, quint32 raw) override
    {
        Took(id);
        m_next.SetParamLmrRawById(id, raw);
    }
    void SetParamDoubleById(std::int32_t id, double value) override
    {
        Took(id);
        m_next.SetParamDoubleById(id, value);
    }
    void SetParamTextById(std::int32_t id, const QString &text) override
    {
        Took(id);
        m_next.SetParamTextById(id, text);
    }
    void SetParamUnknownById(std::int32_t id) override
    {
        Took(id);
        m_next.SetParamUnknownById(id);
    }
    void RelinkControlPoints(TPlc *plc, const TControlPointList &points) override
    {
        m_next.RelinkControlPoints(plc, points);
    }
    void RelinkSetPoints(TPlc *plc, const TSetPointList &points) override { m_next.RelinkSetPoints(plc, points); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++m_paints;
            m_unpainted.erase(static_cast<TParameter *>(watched));
        }
        return false;
    }

private:
    void Took(std::int32_t id)
    {
        ++m_taken;
        if (const auto it = m_seen.find(id); it != m_seen.end())
            m_unpainted.insert(it->second);
    }

    TParamValueReceiver &m_next;
    std::unordered_map<std::int32_t, TParameter *> m_seen;
    std::unordered_set<TParameter *> m_unpainted;
    int m_taken = 0;
    int m_paints = 0;
};

bool Refresh(TFrameMap &frame, TPlc &plc, const std::vector<TParameter *> &shown, int ticks);

// One map of that many boxes refreshed for that many ticks; false when the
// refresh did not queue a read per box, a tick did not end, or the p95 is
// over its target.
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
    frame->Thread()->Stop(); // the benchmark's own thread takes the reads

    // Boxes in columns of 40, as an engineer lays out a busy map.
    std::vector<TParameter *> shown;
    for (int i = 0; i < boxes; ++i) {
        TControlPoint point;
        point.Divider = 1;
        point.Caption = QStringLiteral("Температура ") + QString::number(i);
        TParameter *box = frame->AddControlPointParam(plc, point, i % 64);
        box->move(10 + (i / 40) * 180, 40 + (i % 40) * 22);
        shown.push_back(box);
    }
    window.show();
    QApplication::processEvents();

    // The stand-in thread, the router and the watch go before the map page.
    const bool met = Refresh(*frame, *plc, shown, ticks);
    MapsList.Clear();
    return met;
}

// The ticks of Run.
bool Refresh(TFrameMap &frame, TPlc &plc, const std::vector<TParameter *> &shown, int ticks)
{
    const int boxes = int(shown.size());
    TMapTaskQueue &tasks = frame.Thread()->Tasks();
    TTickWatch watch(MapsList);
    watch.Watch(shown);
    TWorkerResults results;
    results.SetPlcFinder(&MapsList);
    results.SetParamReceiver(&watch);
    results.Connect(frame.Thread());
    TFakeMapThread mapThread(*frame.Thread(), tasks, plc.State()->Id());

    // Wakes the UI thread's wait now and then, so that a tick that never
    // ends is seen.
    QTimer guard;
    guard.start(100);
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();

    std::vector<double> queueMs;
    std::vector<double> wallMs;
    std::vector<double> cpuMs;
    std::vector<double> paints;
    QElapsedTimer clock;
    bool ended = true;
    for (int t = 0; t < ticks && ended; ++t) {
        tasks.Clear();
        watch.StartTick();
        const double cpuStart = ThreadCpuMs();
        clock.start();
        MapsList.RequestParamValues();
        queueMs.push_back(double(clock.nsecsElapsed()) / 1e6);
        if (tasks.Count() != boxes) {
            std::fprintf(stderr, "tick %d queued %d reads for %d boxes\n", t, tasks.Count(), boxes);
            return false;
        }
        mapThread.Serve(t);
        // The UI thread sleeps until something comes, as in the program.
        while ((watch.Taken() < boxes || watch.Unpainted()) && clock.elapsed() < 10000)
            dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        wallMs.push_back(double(clock.nsecsElapsed()) / 1e6);
        cpuMs.push_back(ThreadCpuMs() - cpuStart);
        if (!mapThread.WaitServed(t)) {
            std::fprintf(stderr, "tick %d: the reads were not finished in 10 s\n", t);
            return false;
        }
        paints.push_back(watch.Paints());

        if (watch.Taken() < boxes || watch.Unpainted()) {
            std::fprintf(stderr, "tick %d did not end in 10 s: %d of %d values taken, boxes left unpainted: %s\n", t,
                         watch.Taken(), boxes, watch.Unpainted() ? "yes" : "no");
            ended = false;
        }
    }

    const double p95 = Percentile(cpuMs, 95);
    std::printf("boxes: %d on one map (%d of them show), %d ticks\n", boxes, watch.Seen(), ticks);
    std::printf("queue the reads:               median %.2f ms, max %.2f ms\n", Median(queueMs), Max(queueMs));
    std::printf("box paints per tick:           median %.0f, max %.0f\n", Median(paints), Max(paints));
    std::printf("one tick, wall clock:          median %.2f ms, p95 %.2f ms, max %.2f ms\n", Median(wallMs),
                Percentile(wallMs, 95), Max(wallMs));
    std::printf("one tick, UI thread CPU time:  median %.2f ms, p95 %.2f ms, max %.2f ms  (target: p95 <= %.0f ms)\n",
                Median(cpuMs), p95, Max(cpuMs), TargetMs(boxes));
    PrintLoad();
    std::printf("\n");
    std::fflush(stdout);
    return ended && p95 <= TargetMs(boxes);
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
    const int ticks = argc > 2 ? std::atoi(argv[2]) : 100;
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

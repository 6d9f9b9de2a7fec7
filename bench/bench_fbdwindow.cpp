// The FBD controller window with long point lists: the time the
// user-interface thread spends on one refresh, that is one values result for
// the control points, one for the set points (every value new) and an I/O
// state that did not change, and on repainting what shows.
//
//   bench_fbdwindow [points [rounds]]   (default: 2000 control points and
//                                        2000 set points, 20 rounds)
//
// The target is 10 ms per refresh: the program exits with 1 when the median
// is over it. The results go the way the map thread's results go, through
// the worker-results router to the controller's window. Runs on the
// offscreen platform unless QT_QPA_PLATFORM says otherwise.

#include "plc/Plc.h"
#include "plc/Workerresults.h"
#include "plcwin/Uffbd.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTreeWidget>

#include <time.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <memory>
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

class TOneFinder : public TPlcFinder
{
public:
    explicit TOneFinder(TPlc *plc) : m_plc(plc) {}
    TPlc *FindPlcById(std::uint64_t id) override { return id == m_plc->State()->Id() ? m_plc : nullptr; }

private:
    TPlc *m_plc;
};

QByteArray IoBlock()
{
    TPlcIoState io;
    io.DiBits = 0x0155;
    io.DoBits = 0x0333;
    io.T = {21.5f, 45.0f, 38.2f, -7.4f, 60.1f};
    io.FaultBits = 0x10;
    io.Day = 15;
    io.Month = 3;
    io.Year = 2024;
    io.Hour = 12;
    io.Minute = 30;
    io.Second = 5;
    io.Ubat = 3.05f;
    const TPlcIoState::TBytes bytes = io.Encode();
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), int(bytes.size()));
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int points = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 20;
    if (points < 1 || points > 100000 || rounds < 1 || rounds > 10000) {
        std::fprintf(stderr, "usage: bench_fbdwindow [points [rounds]]\n");
        return 2;
    }

    auto plc = std::make_unique<TPlc>(nullptr);
    plc->SetName(QStringLiteral("Bench"));
    plc->SetIp(QStringLiteral("127.0.0.1"));
    const quint64 id = plc->State()->Id();
    TOneFinder finder(plc.get());
    TWorkerResults results;
    results.SetPlcFinder(&finder);

    auto *window = new TFormFbd(nullptr, plc.get());
    window->resize(884, 600);
    window->show();
    QApplication::processEvents();

    TControlPointList controlPoints;
    TSetPointList setPoints;
    for (int i = 0; i < points; ++i) {
        TControlPoint cp;
        cp.Divider = 100;
        cp.Caption = QStringLiteral("Точка контроля %1").arg(i + 1);
        controlPoints.Add(cp);
        TSetPoint sp;
        sp.Divider = 10;
        sp.LowLimit = -10000;
        sp.UpperLimit = 10000;
        sp.Caption = QStringLiteral("Точка регулирования %1").arg(i + 1);
        setPoints.Add(sp);
    }
    QElapsedTimer fill;
    fill.start();
    results.OnControlPointListRead(id, true, controlPoints);
    results.OnSetPointListRead(id, true, setPoints);
    const QByteArray io = IoBlock();
    results.OnIoStateRead(id, true, io);
    QApplication::processEvents();
    std::printf("descriptions of %d + %d points: %lld ms\n", points, points, (long long)fill.elapsed());

    std::vector<double> applyCpu;
    std::vector<double> withPaintCpu;
    std::vector<double> withPaintWall;
    TRawValues cpValues(static_cast<size_t>(points), 0);
    TRawValues spValues(static_cast<size_t>(points), 0);
    const int lampsBefore = window->LampPictureChanges;
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < points; ++i) {
            cpValues[size_t(i)] = std::bit_cast<quint32>(float(round * 0.37 + i * 0.01));
            spValues[size_t(i)] = std::bit_cast<quint32>(float(round * 0.5 + i * 0.1));
        }
        QElapsedTimer wall;
        wall.start();
        const double start = ThreadCpuMs();
        results.OnControlPointValuesRead(id, true, cpValues);
        results.OnSetPointValuesRead(id, true, spValues);
        results.OnIoStateRead(id, true, io);
        const double applied = ThreadCpuMs();
        QApplication::processEvents();
        const double painted = ThreadCpuMs();
        withPaintWall.push_back(double(wall.nsecsElapsed()) / 1e6);
        applyCpu.push_back(applied - start);
        withPaintCpu.push_back(painted - start);
    }
    const bool steady = window->LampPictureChanges == lampsBefore;
    const double median = Median(withPaintCpu);
    std::printf("one refresh, %d control points + %d set points + unchanged I/O state, %d rounds:\n", points, points,
                rounds);
    std::printf("  apply:          median %.2f ms (thread CPU)\n", Median(applyCpu));
    std::printf("  apply + paint:  median %.2f ms (thread CPU), %.2f ms wall; target under 10 ms\n", median,
                Median(withPaintWall));
    std::printf("  lamps redrawn by the unchanged I/O states: %d\n", window->LampPictureChanges - lampsBefore);

    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    plc.reset();
    return median < 10.0 && steady ? 0 : 1;
}

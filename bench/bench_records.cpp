// Stopping a recording: 8 chart lines of 125 000 recorded points each (10^6
// points) written as one record file into a Records folder, as the chart
// window's "Завершить" does on the user-interface thread (temporary file,
// sync, rename without replacing), then read back and checked.
//
//   bench_records [lines [points] [runs]]    (default: 8 lines, 125000 points, 5 runs)
//
// The stop may take 1 s of wall time, and the recorders may hold 40 bytes per
// point: the program exits with 1 when a figure is over. The temporary
// folder is removed at the end.
//
// Then the record viewer opens records of 10^6 points, one line alone and
// 4 charts x 2 lines x 125 000 points: reading, building the charts and the
// first paint of the window together may take 1 s, and the resident memory
// may grow by 100 bytes per point (offscreen platform).

#include "charts/Chartline.h"
#include "charts/Recordfile.h"
#include "charts/Ufchartview.h"

#include <QApplication>
#include <QPixmap>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cmath>

#include <malloc.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr double kLimitSeconds = 1.0;
constexpr double kLimitBytesPerPoint = 40.0;

constexpr double kOpenLimitSeconds = 1.0;
constexpr double kOpenLimitBytesPerPoint = 100.0;

double ResidentBytes()
{
    long pages = 0;
    long resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE));
}

// A record of frames x lines x points (one point a second), written as the
// chart window writes one; its path, empty when it could not be written.
QString WriteViewerRecord(const QString &folder, int frames, int lines, int points)
{
    QString path;
    QString error;
    const TDateTime start = 46000.0;
    const bool saved = SaveRecordFile(folder, start + frames + lines / 86400.0, [&](TRecordOut &out) {
        WriteRecordHeader(out, start, 2, frames);
        for (int f = 0; f < frames; ++f) {
            TRecordFrameHead head;
            head.Caption = QStringLiteral("График %1").arg(f + 1);
            head.ValueFormat = QStringLiteral("0.###");
            head.Height = 150;
            WriteRecordFrame(out, head, lines);
            for (int l = 0; l < lines; ++l) {
                TRecordLineHead line;
                line.Name = QStringLiteral("Линия %1").arg(l + 1);
                TSeriesBuffer buffer;
                buffer.SetActive(true);
                for (int i = 0; i < points; ++i)
                    buffer.Add(start + i / 86400.0, std::sin(i / 500.0) * 100 + l);
                WriteRecordLine(out, line, buffer);
            }
        }
    }, &path, &error);
    if (!saved)
        std::fprintf(stderr, "record not written: %s\n", qPrintable(error));
    return saved ? path : QString();
}

double ThreadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int lines = argc > 1 ? std::atoi(argv[1]) : 8;
    const int points = argc > 2 ? std::atoi(argv[2]) : 125000;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 5;
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 2;
    }
    const QString records = dir.filePath(QStringLiteral("Records"));

    std::vector<double> wall;
    std::vector<double> cpu;
    double bytesPerPoint = 0;
    qint64 fileSize = 0;
    bool ok = true;
    for (int run = 0; run < runs; ++run) {
        TChartLineList list;
        for (int l = 0; l < lines; ++l)
            list.AddNetVar(nullptr, l, 1, QStringLiteral("Линия %1").arg(l + 1));
        list.StartRecord();
        // One point a second, as a chart polled every second for 35 hours.
        const TDateTime start = 46000.0;
        for (int i = 0; i < points; ++i)
            for (int l = 0; l < lines; ++l)
                list.Get(l)->AddPoint(start + i / 86400.0, l * 1000.0 + i * 0.001);
        std::size_t held = 0;
        for (int l = 0; l < lines; ++l)
            held += list.Get(l)->Recorder.MemoryBytes();
        bytesPerPoint = double(held) / (double(lines) * points);

        QElapsedTimer timer;
        timer.start();
        const double cpu0 = ThreadCpuSeconds();
        QString path;
        QString error;
        const bool saved = SaveRecordFile(records, start + 2.0 + run / 86400.0, [&](TRecordOut &out) {
            WriteRecordHeader(out, start, 2, 1);
            WriteRecordFrame(out, TRecordFrameHead(), list.Count());
            list.WriteRecord(out);
        }, &path, &error);
        if (saved)
            list.StopRecord();
        wall.push_back(double(timer.nsecsElapsed()) / 1e9);
        cpu.push_back(ThreadCpuSeconds() - cpu0);
        if (!saved) {
            std::fprintf(stderr, "save failed: %s\n", qPrintable(error));
            return 2;
        }

        // The file holds what was recorded.
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "%s: cannot be read\n", qPrintable(path));
            return 2;
        }
        const QByteArray bytes = file.readAll();
        fileSize = bytes.size();
        TRecord r;
        const TRecordReadResult res = ReadRecord(bytes, r);
        const bool whole = res.IsWhole() && res.Offset == bytes.size() && r.Frames.size() == 1
                           && int(r.Frames[0].Lines.size()) == lines
                           && std::all_of(r.Frames[0].Lines.begin(), r.Frames[0].Lines.end(),
                                          [&](const TRecordLine &line) { return int(line.Points.size()) == points; })
                           && (lines == 0 || points == 0
                               || r.Frames[0].Lines[lines - 1].Points[points - 1].Y
                                      == (lines - 1) * 1000.0 + (points - 1) * 0.001);
        if (!whole) {
            std::fprintf(stderr, "run %d: the record read back differs (%s)\n", run + 1, qPrintable(res.Why));
            ok = false;
        }
        QFile::remove(path);
    }

    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    std::printf("record of %d lines x %d points: %lld bytes\n", lines, points, static_cast<long long>(fileSize));
    std::printf("stop (write, sync, rename): median %.3f s, worst %.3f s wall; median %.3f s, worst %.3f s thread CPU"
                " (limit %.1f s)\n",
                wall[wall.size() / 2], wall.back(), cpu[cpu.size() / 2], cpu.back(), kLimitSeconds);
    std::printf("recorders: %.1f bytes per point (limit %.0f)\n", bytesPerPoint, kLimitBytesPerPoint);

    // The viewer: open and first paint.
    struct TShape
    {
        int frames, lines, points;
    } shapes[] = {{1, 1, 1000000}, {4, 2, 125000}};
    bool openOver = false;
    for (const TShape &shape : shapes) {
        const QString path = WriteViewerRecord(records, shape.frames, shape.lines, shape.points);
        if (path.isEmpty())
            return 2;
        std::vector<double> times;
        double growth = 0;
        for (int run = 0; run < std::max(runs, 1); ++run) {
            auto *viewer = new TFormChartView(nullptr);
            viewer->resize(1200, 800);
            viewer->show();
            (void)viewer->grab();
            QCoreApplication::processEvents();
            // Freed heap (the recorders above, the last run) goes back first,
            // so that the growth is what the record itself takes.
            malloc_trim(0);
            const double before = ResidentBytes();
            QElapsedTimer timer;
            timer.start();
            viewer->LoadRecord(path);
            QCoreApplication::processEvents();
            const QPixmap shot = viewer->grab();
            times.push_back(double(timer.nsecsElapsed()) / 1e9);
            const double total = double(shape.frames) * shape.lines * shape.points;
            growth = std::max(growth, (ResidentBytes() - before) / total);
            int shown = 0;
            for (int f = 0; f < viewer->Frames->Count(); ++f)
                for (int l = 0; l < viewer->Frames->Get(f)->LineCount(); ++l)
                    shown += viewer->Frames->Get(f)->Line(l)->Points.Count();
            if (shown != int(total) || shot.isNull()) {
                std::fprintf(stderr, "viewer showed %d of %.0f points\n", shown, total);
                ok = false;
            }
            viewer->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        std::sort(times.begin(), times.end());
        std::printf("viewer, %d chart(s) x %d line(s) x %d points: open + first paint median %.3f s, worst %.3f s"
                    " (limit %.1f s); resident growth %.1f bytes per point (limit %.0f)\n",
                    shape.frames, shape.lines, shape.points, times[times.size() / 2], times.back(),
                    kOpenLimitSeconds, growth, kOpenLimitBytesPerPoint);
        openOver = openOver || times.back() > kOpenLimitSeconds || growth > kOpenLimitBytesPerPoint;
        QFile::remove(path);
    }
    if (wall.back() > kLimitSeconds || bytesPerPoint > kLimitBytesPerPoint || !ok || openOver) {
        std::printf("OVER\n");
        return 1;
    }
    return 0;
}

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
//
// Last, records of many blocks: a damaged or crafted record of 1600 empty
// frames (221 KB), more than a chart window holds, must open its first
// kMaxChartFrames charts with one message naming what was left out, within
// 1 s; and the largest record a chart window makes,
// kMaxChartFrames charts of kMaxChartLines lines, is opened and painted
// within its own limit. Each is opened repeatedly; the median, 95th
// percentile and worst time are printed with the load average of the machine
// at the start and the end, since other work on it lengthens them.

#include "charts/Chartline.h"
#include "charts/Recordfile.h"
#include "charts/Ufchartview.h"
#include "shell/Dialogs.h"

#include <QApplication>
#include <QPixmap>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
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

// A record of many empty frames: its first kMaxChartFrames opened, with a
// message, within this.
constexpr int kManyFrames = 1600;
constexpr double kManyFramesLimitSeconds = 1.0;
// The largest record a window makes, with this many points per line.
constexpr int kFullPoints = 100;
constexpr double kFullLimitSeconds = 2.0;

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

// Messages are counted, never shown: the viewer refuses a record with one.
class TCountingDialogs : public TDialogService
{
public:
    int messages = 0;
    void MessageOk(QWidget *, const QString &, const QString &) override { ++messages; }
    void MessageError(QWidget *, const QString &, const QString &) override { ++messages; }
    bool YesNo(QWidget *, const QString &, const QString &) override { return false; }
    bool InputText(QWidget *, QString &, const QString &) override { return false; }
    int Exit(QWidget *) override { return mrCancel; }
    int Exit1(QWidget *) override { return mrCancel; }
    int Password(QWidget *) override { return mrCancel; }
    bool ChooseColor(QWidget *, TColor &) override { return false; }
    bool ChooseFont(QWidget *, TFontChoice &) override { return false; }
    QString ChooseFolder(QWidget *, const QString &, const QString &) override { return {}; }
    QString ChooseOpenFile(QWidget *, const QString &, const QString &, const QString &) override { return {}; }
    QString ChooseSaveFile(QWidget *, const QString &, const QString &, const QString &, const QString &) override
    {
        return {};
    }
};

QString LoadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    const QList<QByteArray> parts = file.readAll().split(' ');
    return parts.size() >= 3 ? QString::fromLatin1(parts[0] + ' ' + parts[1] + ' ' + parts[2]) : QStringLiteral("?");
}

// The p-th fraction of sorted times (nearest rank).
double Percentile(const std::vector<double> &sorted, double p)
{
    if (sorted.empty())
        return 0;
    const std::size_t rank = std::size_t(std::ceil(p * double(sorted.size())));
    return sorted[std::min(sorted.size() - 1, rank > 0 ? rank - 1 : 0)];
}

struct TOpenTimes
{
    std::vector<double> seconds;   // sorted
    int frames = 0;                // shown by the last open
    int messages = 0;              // of the last open
    double growth = 0;             // the most resident bytes an open added
};

// Opens path runs times, each in a new viewer, to its first paint.
TOpenTimes OpenRepeatedly(const QString &path, int runs)
{
    TOpenTimes out;
    TCountingDialogs dialogs;
    SetDialogService(&dialogs);
    for (int run = 0; run < runs; ++run) {
        auto *viewer = new TFormChartView(nullptr);
        viewer->resize(1200, 800);
        viewer->show();
        (void)viewer->grab();
        QCoreApplication::processEvents();
        malloc_trim(0);
        const double before = ResidentBytes();
        dialogs.messages = 0;
        QElapsedTimer timer;
        timer.start();
        viewer->LoadRecord(path);
        QCoreApplication::processEvents();
        (void)viewer->grab();
        out.seconds.push_back(double(timer.nsecsElapsed()) / 1e9);
        out.growth = std::max(out.growth, ResidentBytes() - before);
        out.frames = viewer->Frames->Count();
        out.messages = dialogs.messages;
        viewer->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    SetDialogService(nullptr);
    std::sort(out.seconds.begin(), out.seconds.end());
    return out;
}

void PrintTimes(const char *what, const TOpenTimes &t, double limit)
{
    std::printf("%s: median %.3f s, p95 %.3f s, worst %.3f s over %zu opens (limit %.2f s); %d chart(s) shown,"
                " %d message(s), resident growth %.1f MB\n",
                what, Percentile(t.seconds, 0.5), Percentile(t.seconds, 0.95), t.seconds.back(), t.seconds.size(),
                limit, t.frames, t.messages, t.growth / 1e6);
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
    // Records of many blocks.
    {
        const QString loadBefore = LoadAverage();
        const QString many = WriteViewerRecord(records, kManyFrames, 0, 0);
        const QString full = WriteViewerRecord(records, kMaxChartFrames, kMaxChartLines, kFullPoints);
        if (many.isEmpty() || full.isEmpty())
            return 2;
        std::printf("record of %d empty frames: %lld bytes; largest record a window makes (%d x %d lines x %d"
                    " points): %lld bytes\n",
                    kManyFrames, static_cast<long long>(QFileInfo(many).size()), kMaxChartFrames, kMaxChartLines,
                    kFullPoints, static_cast<long long>(QFileInfo(full).size()));
        const TOpenTimes manyTimes = OpenRepeatedly(many, std::max(runs, 1) * 4);
        const double manyLimit = kManyFramesLimitSeconds;
        PrintTimes("1600 empty frames, the first 64 opened", manyTimes, manyLimit);
        const TOpenTimes fullTimes = OpenRepeatedly(full, std::max(runs, 1));
        PrintTimes("largest record a window makes", fullTimes, kFullLimitSeconds);
        std::printf("load average before %s, after %s (%d cores)\n", qPrintable(loadBefore),
                    qPrintable(LoadAverage()), int(sysconf(_SC_NPROCESSORS_ONLN)));
        if (manyTimes.frames != std::min(kManyFrames, kMaxChartFrames) || manyTimes.messages != 1) {
            std::fprintf(stderr, "1600 empty frames: %d shown, %d messages\n", manyTimes.frames, manyTimes.messages);
            ok = false;
        }
        if (fullTimes.frames != kMaxChartFrames) {
            std::fprintf(stderr, "largest record: %d charts shown\n", fullTimes.frames);
            ok = false;
        }
        openOver = openOver || manyTimes.seconds.back() > manyLimit || fullTimes.seconds.back() > kFullLimitSeconds;
        QFile::remove(many);
        QFile::remove(full);
    }
    if (wall.back() > kLimitSeconds || bytesPerPoint > kLimitBytesPerPoint || !ok || openOver) {
        std::printf("OVER\n");
        return 1;
    }
    return 0;
}

// Opening a big project in the main window: the time from the start of the
// open to every map page shown once, the time to close it again (every map
// thread stopped and joined), and the peak memory of the process.
//
//   bench_project [maps [controllers]]      (default 20 maps x 50 controllers)
//
// The project is written into a temporary data root. Its controllers stand on
// loopback addresses nobody answers on (127.0.200.1 onward, Modbus port 502),
// so the map threads poll and fail the whole time, as with controllers that
// are switched off. Runs on the offscreen platform unless QT_QPA_PLATFORM
// says otherwise.

#include "maps/Mapslist.h"
#include "shell/Codepage.h"
#include "shell/Dirs.h"
#include "shell/Ufmain.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTabWidget>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

namespace {

bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// maps x controllers FBD controllers, each map its own 127.0.(200 + m / 5)
// block so that no address repeats.
bool WriteProject(const QString &dir, int maps, int controllers)
{
    if (!QDir().mkpath(dir))
        return false;
    QByteArray project = "[PROJECT]\r\nDisplayName=Bench\r\nUser=\r\nCreated=\r\nVersion=1.0\r\nDescription=\r\n"
                         "Pict=0\r\n[MAPS]\r\n";
    int address = 0;
    for (int m = 0; m < maps; ++m) {
        const QByteArray folder = "Map" + QByteArray::number(m + 1);
        project += QByteArray::number(m) + "=" + folder + "\r\n";
        if (!QDir().mkpath(dir + folder))
            return false;
        QByteArray map = "[MAP]\r\nName=" + StringToAnsi(QStringLiteral("Карта ")) + QByteArray::number(m + 1)
                         + "\r\n";
        for (int p = 0; p < controllers; ++p, ++address) {
            const QByteArray ip = "127.0." + QByteArray::number(200 + address / 250) + "."
                                  + QByteArray::number(address % 250 + 1);
            map += "[PLC" + QByteArray::number(p) + "]\r\nName=PLC " + QByteArray::number(p + 1) + "\r\nIP=" + ip
                   + "\r\nX=" + QByteArray::number(20 + (p % 10) * 90) + "\r\nY="
                   + QByteArray::number(20 + (p / 10) * 70) + "\r\nDir=\r\nType=FBD\r\nActive=1\r\nScale=3\r\n";
        }
        if (!WriteFile(dir + folder + "/map.ini", map))
            return false;
    }
    return WriteFile(dir + "project.ini", project);
}

long PeakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int maps = argc > 1 ? std::atoi(argv[1]) : 20;
    const int controllers = argc > 2 ? std::atoi(argv[2]) : 50;
    if (maps < 1 || controllers < 0 || controllers > 1000) {
        std::fprintf(stderr, "usage: bench_project [maps [controllers]]\n");
        return 2;
    }

    QTemporaryDir docs;
    if (!docs.isValid())
        return 1;
    SetDocumentsDirSource([&docs] { return docs.path(); });
    const QString projects = docs.path() + QStringLiteral("/KorPlcStudio/Projects/");
    if (!WriteProject(projects + QStringLiteral("Bench/"), maps, controllers)) {
        std::fprintf(stderr, "cannot write the project\n");
        return 1;
    }
    const long before = PeakKilobytes();

    // The window starts with an automatic project, then opens the big one as
    // the menu command would.
    auto form = std::make_unique<TFormKorPlcMain>();
    form->FormShow();
    form->show();
    QApplication::processEvents();
    const long started = PeakKilobytes();

    QElapsedTimer clock;
    clock.start();
    if (!form->OpenProject(QStringLiteral("Bench"))) {
        std::fprintf(stderr, "cannot open the project\n");
        return 1;
    }
    const qint64 opened = clock.elapsed();
    for (int i = 0; i < form->PageControl1->count(); ++i) {
        SetActivePageIndex(i);
        form->PageControl1->currentWidget()->repaint();
        QApplication::processEvents();
    }
    const qint64 shown = clock.elapsed();
    QApplication::processEvents();
    const int pages = form->PageControl1->count();
    const int plcs = MapsList.CountFbdPlcs();

    // A few seconds of polling: threads, sockets and results at work.
    QElapsedTimer run;
    run.start();
    while (run.elapsed() < 3000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    const long polling = PeakKilobytes();

    clock.restart();
    form->close();
    const qint64 closed = clock.elapsed();
    form.reset();

    std::printf("project: %d maps x %d controllers (%d pages, %d controllers loaded)\n", maps, controllers, pages,
                plcs);
    std::printf("open (files read, pages made, threads started): %lld ms\n", static_cast<long long>(opened));
    std::printf("open to all pages shown:                        %lld ms  (target < 1000 ms)\n",
                static_cast<long long>(shown));
    std::printf("close (every map thread stopped and joined):    %lld ms\n", static_cast<long long>(closed));
    std::printf("peak memory: before window %ld KiB, with empty project %ld KiB, after 3 s polling %ld KiB\n",
                before, started, polling);
    SetDocumentsDirSource({});
    return shown < 1000 ? 0 : 1;
}

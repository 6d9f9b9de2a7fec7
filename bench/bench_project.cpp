// Opening a big project in the main window: the time from the start of the
// open to every map page shown once, the time to close it again (every map
// thread stopped and joined), and the peak memory of the process.
//
//   bench_project [maps [controllers]]      (default 20 maps x 50 controllers)
//
// Every map also holds 50 buttons with three actions each and 50 captions of
// two lines, every other one opaque and coloured.
//
// The project is written into a temporary data root. Its controllers stand on
// loopback addresses nobody answers on (127.0.200.1 onward, Modbus port 502),
// so the map threads poll and fail the whole time, as with controllers that
// are switched off. Runs on the offscreen platform unless QT_QPA_PLATFORM
// says otherwise.

#include "maps/Mapslist.h"
#include "maps/Umapbutton.h"
#include "maps/Umapcaption.h"
#include "shell/Codepage.h"
#include "shell/Dirs.h"
#include "app/Ufmain.h"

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

constexpr int kButtonsPerMap = 50;
constexpr int kCaptionsPerMap = 50;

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
        // Below the controllers: rows of buttons, then rows of captions.
        for (int b = 0; b < kButtonsPerMap; ++b) {
            const QByteArray n = QByteArray::number(b + 1);
            map += "[Btn" + QByteArray::number(b) + "]\r\nCaption=" + StringToAnsi(QStringLiteral("Насос ")) + n
                   + "\r\nX=" + QByteArray::number(20 + (b % 10) * 100) + "\r\nY="
                   + QByteArray::number(400 + (b / 10) * 40) + "\r\nW=96\r\nH=32\r\nFS=10\r\n"
                   + (b % 3 == 0 ? "Bold=1\r\n" : "") + "Ii=" + QByteArray::number(b % 8) + "\r\n"
                   + "A0=0;PLC 1;" + StringToAnsi(QStringLiteral("Уставка ")) + n + ";12,5;\r\n"
                   + "A1=1;PLC 1;" + StringToAnsi(QStringLiteral("Уставка ")) + n + ";1;\r\n"
                   + "A2=4;PLC 2;;0;\r\n";
        }
        for (int c = 0; c < kCaptionsPerMap; ++c) {
            map += "[Cap" + QByteArray::number(c) + "]\r\nCaption=" + StringToAnsi(QStringLiteral("Участок "))
                   + QByteArray::number(c + 1) + "\\n" + StringToAnsi(QStringLiteral("линия подачи")) + "\r\nX="
                   + QByteArray::number(20 + (c % 10) * 100) + "\r\nY=" + QByteArray::number(620 + (c / 10) * 50)
                   + "\r\nW=96\r\nH=40\r\nFS=9\r\n"
                   + (c % 2 == 0 ? "Transparent=0\r\nAlignment=2\r\nColor=12648447\r\n" : "");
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
    int buttons = 0;
    int captions = 0;
    for (int i = 0; i < MapsList.Count(); ++i) {
        buttons += MapsList.Get(i)->Buttons()->Count();
        captions += MapsList.Get(i)->Captions()->Count();
    }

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

    std::printf("project: %d maps x %d controllers, %d buttons, %d captions (%d pages, %d controllers, %d buttons, "
                "%d captions loaded)\n",
                maps, controllers, kButtonsPerMap, kCaptionsPerMap, pages, plcs, buttons, captions);
    std::printf("open (files read, pages made, threads started): %lld ms\n", static_cast<long long>(opened));
    std::printf("open to all pages shown:                        %lld ms  (target < 1000 ms)\n",
                static_cast<long long>(shown));
    std::printf("close (every map thread stopped and joined):    %lld ms\n", static_cast<long long>(closed));
    std::printf("peak memory: before window %ld KiB, with empty project %ld KiB, after 3 s polling %ld KiB\n",
                before, started, polling);
    SetDocumentsDirSource({});
    return shown < 1000 ? 0 : 1;
}

// A project packed into a ZIP archive and unpacked again: a generated project
// of project.ini and 2000 files, 200 MB in 20 folders (half of the files text
// that deflates well, half random bytes that do not), exported, then imported as a
// new project; the import is checked byte for byte against the original.
//
//   bench_zip [files [megabytes]]    (default: 2000 files, 200 MB)
//
// Each step may take 10 s, and the import may raise the process's peak
// resident memory by at most 100 MB (the entries stream to disk): the program
// exits with 1 when a figure is over. Temporary folders are removed at the end.

#include "shell/Zipproject.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

constexpr double kLimitSeconds = 10.0;
constexpr double kLimitMemoryMb = 100.0;

// A field of /proc/self/status in kB ("VmHWM", "VmRSS"); -1 when unknown.
long StatusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// Sets the peak resident size back to the present one, so that the next
// peak belongs to what runs next (Linux 4.0 and later).
bool ResetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

QString FileName(int index)
{
    return QStringLiteral("Карта %1/Контроллер %2/файл %3.%4")
        .arg(index % 20)
        .arg(index % 7)
        .arg(index, 4, 10, QLatin1Char('0'))
        .arg(index % 2 ? QStringLiteral("dat") : QStringLiteral("ini"));
}

bool MakeProject(const QString &root, int files, qint64 bytes)
{
    std::mt19937 random(20250305);
    const qint64 each = bytes / files;
    QByteArray text;
    while (text.size() < each)
        text += "[PLC" + QByteArray::number(text.size()) + "]\r\nName=Насос\r\nIP=127.0.0.2\r\nActive=1\r\n";
    text.truncate(each);
    QByteArray noise(each, '\0');
    for (int i = 0; i < files; ++i) {
        const QString path = root + FileName(i);
        if (!QDir().mkpath(QFileInfo(path).path()))
            return false;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        if (i % 2) {
            for (char &c : noise)
                c = char(random());
            if (file.write(noise) != noise.size())
                return false;
        } else if (file.write(text) != text.size()) {
            return false;
        }
    }
    // An archive without project.ini is no project and is refused.
    QFile ini(root + QStringLiteral("project.ini"));
    return ini.open(QIODevice::WriteOnly) && ini.write("[PROJECT]\r\nName=Станция\r\n") > 0;
}

bool SameFiles(const QString &a, const QString &b, int files)
{
    for (int i = 0; i < files; ++i) {
        QFile left(a + FileName(i));
        QFile right(b + FileName(i));
        if (!left.open(QIODevice::ReadOnly) || !right.open(QIODevice::ReadOnly) || left.readAll() != right.readAll())
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    const int files = argc > 1 ? std::atoi(argv[1]) : 2000;
    const qint64 megabytes = argc > 2 ? std::atoll(argv[2]) : 200;
    if (files < 1 || megabytes < 1) {
        std::fprintf(stderr, "usage: bench_zip [files [megabytes]]\n");
        return 2;
    }
    QTemporaryDir dir;
    if (!dir.isValid())
        return 2;
    const QString source = dir.path() + QStringLiteral("/Projects/Станция/");
    const QString zip = dir.path() + QStringLiteral("/Станция.zip");
    std::printf("generating %d files, %lld MB ...\n", files, static_cast<long long>(megabytes));
    if (!MakeProject(source, files, megabytes * 1024 * 1024)) {
        std::fprintf(stderr, "cannot generate the project\n");
        return 2;
    }

    QString error;
    QElapsedTimer timer;
    timer.start();
    if (!ExportFolderToZip(source, zip, &error)) {
        std::fprintf(stderr, "export failed: %s\n", qPrintable(error));
        return 2;
    }
    const double exportSeconds = timer.nsecsElapsed() / 1e9;
    const double archiveMb = QFileInfo(zip).size() / 1048576.0;

    const bool peakReset = ResetPeak();
    const long rssBeforeKb = StatusKb("VmRSS");
    timer.restart();
    if (!ImportZipAsFolder(zip, dir.path() + QStringLiteral("/Projects/"), QStringLiteral("Копия"), &error)) {
        std::fprintf(stderr, "import failed: %s\n", qPrintable(error));
        return 2;
    }
    const double importSeconds = timer.nsecsElapsed() / 1e9;
    const long peakKb = StatusKb("VmHWM");
    const double peakRiseMb = (peakKb - rssBeforeKb) / 1024.0;

    const bool same = SameFiles(source, dir.path() + QStringLiteral("/Projects/Копия/"), files);
    std::printf("export: %.2f s (archive %.1f MB)\n", exportSeconds, archiveMb);
    std::printf("import: %.2f s, peak resident %.1f MB (%+.1f MB over the %.1f MB before%s)\n", importSeconds,
                peakKb / 1024.0, peakRiseMb, rssBeforeKb / 1024.0, peakReset ? "" : "; peak not reset");
    std::printf("imported files %s\n", same ? "identical" : "DIFFER");
    const bool ok = same && exportSeconds < kLimitSeconds && importSeconds < kLimitSeconds
                    && peakRiseMb < kLimitMemoryMb;
    std::printf("%s (limits: %.0f s per step, %.0f MB)\n", ok ? "OK" : "OVER", kLimitSeconds, kLimitMemoryMb);
    return ok ? 0 : 1;
}

// Filling a folder window's list: the project documents window on a folder
// of many files (twenty kinds of file, so the type names and icons are looked
// up more than once), in each view style, until the list has been laid out
// and painted once.
//
//   bench_folderview [files [rounds]]    (default: 5000 files, 5 rounds)
//
// A fill may take 1 s: the program exits with 1 when the slowest first fill
// or a median is over that. The first fill of the run also looks up the
// types; later ones find them in the cache. Runs on the offscreen platform
// unless QT_QPA_PLATFORM says otherwise.

#include "shell/Dirs.h"
#include "shell/Folderview.h"
#include "shell/Ufdocuments.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr double kLimitMs = 1000.0;

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

bool MakeFiles(const QString &folder, int count)
{
    static const char *const kTypes[] = {"txt", "pdf", "png", "jpg", "doc", "docx", "xls", "xlsx", "c",    "h",
                                         "fbd", "zip", "csv", "dat", "bmp", "gif", "html", "xml", "odt", "ini"};
    if (!QDir().mkpath(folder))
        return false;
    for (int i = 0; i < count; ++i) {
        QFile file(folder + QStringLiteral("file %1.%2").arg(i, 5, 10, QLatin1Char('0')).arg(QLatin1String(kTypes[i % 20])));
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(i % 200, 'x')) != i % 200)
            return false;
    }
    return true;
}

// One fill and the first layout and paint of what it shows.
double FillOnce(TFormDocuments &form)
{
    QElapsedTimer timer;
    timer.start();
    form.FillFileList();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    form.repaint();
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int files = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    if (files < 1 || files > 200000 || rounds < 1 || rounds > 1000) {
        std::fprintf(stderr, "usage: bench_folderview [files [rounds]]\n");
        return 2;
    }

    QTemporaryDir root;
    if (!root.isValid())
        return 1;
    SetDataRootDir(root.path());
    SetCurrentProjectName(QStringLiteral("Bench"));
    if (!MakeFiles(GetProjectSubDir(QStringLiteral("Documents")), files)) {
        std::fprintf(stderr, "cannot make the files\n");
        return 1;
    }

    bool met = true;
    {
        TFormDocuments form;
        form.resize(956, 517);
        form.show();
        QCoreApplication::processEvents();
        std::printf("folder of %d files, %d rounds per view\n", files, rounds);
        const struct {
            const char *name;
            int style;
        } kViews[] = {{"table", fvsReport}, {"large icons", fvsLargeIcons}, {"small icons", fvsSmallIcons},
                      {"list", fvsList}};
        bool first = true;
        for (const auto &view : kViews) {
            form.ListView1->SetViewStyle(view.style);
            std::vector<double> times;
            for (int i = 0; i < rounds; ++i)
                times.push_back(FillOnce(form));
            const double slowest = *std::max_element(times.begin(), times.end());
            const double median = Median(times);
            std::printf("  %-12s first %7.1f ms  median %7.1f ms  slowest %7.1f ms  (%d entries)\n", view.name,
                        times.front(), median, slowest, form.ListView1->Count());
            if (median > kLimitMs || (first && times.front() > kLimitMs))
                met = false;
            first = false;
        }
        form.done(0);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::printf("limit %.0f ms per fill: %s\n", kLimitMs, met ? "met" : "NOT met");

    SetCurrentProjectName(QString());
    SetDataRootDir(QString());
    return met ? 0 : 1;
}

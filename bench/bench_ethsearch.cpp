// The Ethernet search window against 250 simulated devices on loopback
// (127.0.0.2 .. 127.0.0.251), all answering the one search the window sends
// when it opens.
//
//   bench_ethsearch [rounds]      (default 5)
//
// Measured per round (a new window each time): the time from making the
// window to its 250th row, and whether every device was listed. Target:
// every device listed, the last row within 1 s (median and maximum). The
// program exits with 1 when a round misses either.
//
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.

#include "plc/Broadcast.h"
#include "search/Ethsearchthread.h"
#include "search/Ufethfind.h"
#include "shell/Dirs.h"
#include "shell/Settings.h"
#include "sim/SimCScript.h"
#include "sim/SimFind.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int kDevices = 250;
constexpr double kTargetMs = 1000.0;

QString Host(int i)
{
    return QStringLiteral("127.0.%1.%2").arg((i + 2) / 256).arg((i + 2) % 256);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    QTemporaryDir root;
    SetDataRootDir(root.path() + QLatin1Char('/'));
    OpenParamsIni(root.filePath(QStringLiteral("params.ini")));

    QStringList hosts;
    for (int i = 0; i < kDevices; ++i)
        hosts << Host(i);
    const quint16 port = SimFreeUdpPort(hosts + QStringList{QStringLiteral("127.255.255.255")});
    if (port == 0) {
        std::fprintf(stderr, "no free port\n");
        return 2;
    }
    SetBroadcastTargetMap([port](const TSocketAddress &) {
        return TSocketAddress{TIpAddress{{127, 255, 255, 255}}, port};
    });
    SetSearchAddressProvider([] { return QStringList{QStringLiteral("127.0.0.1")}; });

    std::vector<std::unique_ptr<TSimFindDevice>> devices;
    for (int i = 0; i < kDevices; ++i) {
        auto d = std::make_unique<TSimFindDevice>();
        SimLoadDemoFind(*d, hosts[i], QStringLiteral("KOR50-FBD"), 100000u + uint32_t(i));
        if (!d->Start(hosts[i], port)) {
            std::fprintf(stderr, "device %s: %s\n", qPrintable(hosts[i]), qPrintable(d->LastError()));
            return 2;
        }
        devices.push_back(std::move(d));
    }

    std::vector<double> times;
    bool allListed = true;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer timer;
        timer.start();
        auto form = std::make_unique<TFormEthFind>(nullptr);
        form->show();
        double lastRowMs = -1;
        while (timer.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (form->ListView1->topLevelItemCount() >= kDevices) {
                lastRowMs = double(timer.nsecsElapsed()) / 1e6;
                break;
            }
        }
        const int rows = form->ListView1->topLevelItemCount();
        std::printf("round %d: %d of %d devices listed, last row after %.1f ms\n", r + 1, rows, kDevices,
                    lastRowMs);
        if (rows < kDevices)
            allListed = false;
        times.push_back(lastRowMs < 0 ? 5000.0 : lastRowMs);
        form->close();
        form.reset();
    }
    for (auto &d : devices)
        d->Stop();
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    const double worst = times.back();
    std::printf("time to the last row: median %.1f ms, max %.1f ms (target < %.0f ms); all listed: %s\n", median,
                worst, kTargetMs, allListed ? "yes" : "no");
    SetBroadcastTargetMap({});
    SetSearchAddressProvider({});
    CloseParamsIni();
    return allListed && worst < kTargetMs ? 0 : 1;
}

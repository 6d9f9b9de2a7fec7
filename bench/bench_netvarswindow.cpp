// The network variables window under load: a simulated controller on
// loopback broadcasts 200 variables ten times a second (2000 entries a
// second) while the window runs its exchange and shows them.
//
//   bench_netvars [seconds]      (default 60)
//
// Measured: the user-interface thread's CPU time as a share of one core; how
// long after a datagram left the peer its newest value stands in the grid
// (every datagram carries a new value for every variable); the resident
// memory after the first five seconds and at the end. Targets: under 20 % of
// one core, the newest value within 200 ms (the 95th percentile), memory flat
// (under 2 MB of growth). The program exits with 1 when one is missed.
//
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise; the
// window is shown there and paints as it would on a screen.

#include "params/Ufviewnetvars.h"
#include "params/Viewnetvar.h"
#include "plc/Broadcast.h"
#include "shell/Dirs.h"
#include "shell/Fastini.h"
#include "shell/Settings.h"
#include "sim/SimNetVar.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kVariables = 200;
constexpr int kPeriodMs = 100;
constexpr double kCpuTargetPercent = 20.0;
constexpr double kLatencyTargetMs = 200.0;
constexpr double kMemoryGrowthTargetKb = 2048.0;

double ThreadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Resident set size in kB.
double ResidentKb()
{
    long pages = 0;
    long resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / 1024.0;
}

quint16 FreeUdpPort()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    socklen_t len = sizeof sa;
    quint16 port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len) == 0)
        port = ntohs(sa.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 60;

    QTemporaryDir root;
    SetDataRootDir(root.path());
    SetCurrentProjectName(QStringLiteral("Bench"));
    QDir().mkpath(GetProjectDir());
    OpenParamsIni(GetProjectDir() + QStringLiteral("params.ini"));
    const quint16 port = FreeUdpPort();
    ParamsIni()->WriteInteger(QStringLiteral("FormViewNetVars"), QStringLiteral("Port"), port);
    // Nothing is sent by the window here; should it send, loopback only.
    SetBroadcastTargetMap([](const TSocketAddress &standard) {
        return TSocketAddress{TIpAddress{{127, 255, 255, 255}}, standard.Port};
    });

    TSimNetVarPeer peer;
    peer.SetGroup(1);
    peer.SetSerial(1000001);
    if (!peer.Start(QStringLiteral("127.0.0.2"), port)) {
        std::fprintf(stderr, "peer: %s\n", qPrintable(peer.LastError()));
        return 1;
    }

    ShowNetVarsWindow();
    TFormViewNetVars *form = FormViewNetVars;
    form->resize(1061, 600);
    if (!form->Thread) {
        std::fprintf(stderr, "the exchange did not start on port %u\n", unsigned(port));
        return 1;
    }

    // The sender: every datagram gives every variable the value seq; the
    // time it left is kept per seq.
    using TClock = std::chrono::steady_clock;
    const TClock::time_point start = TClock::now();
    std::mutex sentMutex;
    std::vector<double> sentAt;   // ms since start, index = seq
    std::atomic<bool> stop{false};
    std::thread sender([&] {
        for (int seq = 0; !stop.load(); ++seq) {
            std::vector<TSimNetVarEntry> entries;
            entries.reserve(kVariables);
            for (int i = 1; i <= kVariables; ++i)
                entries.push_back({i, seq});
            peer.SetEntries(entries);
            {
                std::lock_guard lock(sentMutex);
                sentAt.push_back(std::chrono::duration<double, std::milli>(TClock::now() - start).count());
            }
            peer.SendNow();
            std::this_thread::sleep_until(start + std::chrono::milliseconds(kPeriodMs * (seq + 1)));
        }
    });

    // Watches the last row: when its value cell changes, the datagram whose
    // seq it shows is in the grid (the last variable of a datagram is the
    // last one to get there).
    std::vector<double> latencies;
    int lastShown = -1;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const QTableWidget *grid = form->StringGrid1;
        if (grid->rowCount() < kVariables)
            return;
        const QTableWidgetItem *item = grid->item(kVariables - 1, 4);
        bool ok = false;
        const int seq = item ? item->text().toInt(&ok) : -1;
        if (!ok || seq == lastShown)
            return;
        lastShown = seq;
        const double now = std::chrono::duration<double, std::milli>(TClock::now() - start).count();
        std::lock_guard lock(sentMutex);
        if (seq >= 0 && seq < int(sentAt.size()))
            latencies.push_back(now - sentAt[size_t(seq)]);
    });
    watch.start();

    // Five seconds to settle, then the measured part.
    double memoryStart = 0.0;
    double cpuStart = 0.0;
    QElapsedTimer measured;
    QTimer::singleShot(5000, [&] {
        memoryStart = ResidentKb();
        cpuStart = ThreadCpuMs();
        measured.start();
        latencies.clear();
    });
    // The end is taken while the window still runs: quitting closes every
    // window, and with it the exchange.
    double cpuMs = 0.0;
    double wallMs = 0.0;
    double memoryEnd = 0.0;
    quint64 lost = 0;
    quint64 packets = 0;
    QTimer::singleShot(5000 + seconds * 1000, [&] {
        cpuMs = ThreadCpuMs() - cpuStart;
        wallMs = double(measured.elapsed());
        memoryEnd = ResidentKb();
        lost = form->Thread ? form->Thread->LostEntries() : 0;
        packets = NetVarPacketCount.load();
        QApplication::quit();
    });
    app.exec();

    stop = true;
    sender.join();
    CloseNetVarsWindow();
    peer.Stop();
    CloseParamsIni();

    const double cpuPercent = wallMs > 0 ? 100.0 * cpuMs / wallMs : 0.0;
    const double p50 = Percentile(latencies, 0.5);
    const double p95 = Percentile(latencies, 0.95);
    const double worst = Percentile(latencies, 1.0);
    const double growth = memoryEnd - memoryStart;
    std::printf("network variables window: %d variables, %d entries/s, %d s measured\n", kVariables,
                kVariables * 1000 / kPeriodMs, seconds);
    std::printf("  UI thread CPU      %6.2f %% of one core   (target < %.0f %%)\n", cpuPercent, kCpuTargetPercent);
    std::printf("  newest value shown %6.1f ms median, %.1f ms 95th, %.1f ms worst over %zu datagrams "
                "(target 95th < %.0f ms)\n",
                p50, p95, worst, latencies.size(), kLatencyTargetMs);
    std::printf("  resident memory    %8.0f kB -> %.0f kB (%+.0f kB; target < %.0f kB)\n", memoryStart, memoryEnd,
                growth, kMemoryGrowthTargetKb);
    std::printf("  packets taken      %llu, entries dropped by the hand-over %llu\n",
                static_cast<unsigned long long>(packets), static_cast<unsigned long long>(lost));
    const bool ok = cpuPercent < kCpuTargetPercent && p95 < kLatencyTargetMs && growth < kMemoryGrowthTargetKb
                    && latencies.size() > size_t(seconds) * 5;
    std::printf("%s\n", ok ? "OK" : "MISSED");
    return ok ? 0 : 1;
}

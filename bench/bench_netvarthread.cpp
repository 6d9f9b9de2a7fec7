// Network-variable exchange thread benchmark.
//
//   bench_netvarthread [--seconds S]
//
// 1. A simulated peer on 127.0.0.2 sends one-entry packets (40 bytes, 100
//    keys in turn) to the exchange thread at rising rates for S seconds each
//    (default 1), then as fast as it can. For each rate: how many datagrams
//    the thread accepted and handed over to this (user-interface) thread,
//    which takes them on every signal, and how many were lost. The figure is
//    the highest rate handed over without loss (target: at least 20 000/s).
// 2. With the peer gone and nothing arriving, the CPU the running thread
//    uses over 5 S seconds, as a share of one core (target: below 0.5 %).
//
// Loopback only: the thread binds 0.0.0.0 at a port of the system's choice
// and hears only what the peer sends it; nothing is broadcast.

#include "params/Viewnetvarthread.h"
#include "plc/Broadcast.h"
#include "plc/Socket.h"
#include "sim/SimNetVar.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using TClock = std::chrono::steady_clock;

double CpuSeconds()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Nanoseconds on a CPU of the thread named name (its first 15 characters,
// as the system keeps them), from /proc; -1 when not found.
long long ThreadCpuNs(const char *name)
{
    QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != QByteArray(name).left(15))
            continue;
        QFile stat(tasks.filePath(tid + QStringLiteral("/schedstat")));
        if (!stat.open(QIODevice::ReadOnly))
            return -1;
        return stat.readAll().split(' ').value(0).toLongLong();
    }
    return -1;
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

// Runs events until nothing more is accepted for 200 ms (at most 5 s).
void Settle()
{
    quint64 last = NetVarPacketCount.load();
    auto still = TClock::now();
    const auto end = TClock::now() + std::chrono::seconds(5);
    while (TClock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        const quint64 now = NetVarPacketCount.load();
        if (now != last) {
            last = now;
            still = TClock::now();
        } else if (TClock::now() - still > std::chrono::milliseconds(200)) {
            return;
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int seconds = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--seconds" && i + 1 < argc) {
            seconds = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: %s [--seconds S]\n", argv[0]);
            return 1;
        }
    }
    SetSendGuard(LoopbackOnly);
    SetBroadcastTargetMap([](const TSocketAddress &standard) {
        return TSocketAddress{TIpAddress{{127, 255, 255, 255}}, standard.Port};
    });

    const quint16 port = FreeUdpPort();
    TSimNetVarPeer peer;
    if (port == 0 || !peer.Start(QStringLiteral("127.0.0.2"), port)) {
        std::fprintf(stderr, "peer: %s\n", qPrintable(peer.LastError()));
        return 1;
    }
    TNetVarsThreadSettings settings; // no log
    TViewNetVarsThread thread(settings);
    thread.SetPort(port);
    thread.SetGroup(1);
    long long handed = 0;
    QObject::connect(&thread, &TViewNetVarsThread::NetVarsReceived, &app, [&] {
        for (const TNetVarReceived &r : thread.TakeReceived())
            handed += r.Updates;
    });
    if (!thread.OpenSocket()) {
        std::fprintf(stderr, "open: %s\n", qPrintable(thread.LastError()));
        return 1;
    }
    thread.start();

    // The datagrams, made once: the peer's own packets, 100 keys in turn.
    std::vector<QByteArray> packets;
    for (int i = 0; i < 100; ++i)
        packets.push_back(SimBuildNetVarPacket(1, 1000001, 0, {{i, i * 3}}));

    std::printf("Network variables on loopback, one-entry packets of %d bytes, %d s per rate:\n",
                int(packets[0].size()), seconds);
    long long best = 0;
    for (const long long rate : {10000LL, 20000LL, 40000LL, 80000LL, 160000LL, 320000LL, 0LL}) {
        NetVarPacketCount = 0;
        handed = 0;
        std::atomic<long long> sent{0};
        const auto start = TClock::now();
        const auto end = start + std::chrono::seconds(seconds);
        // Bursts of 10 at the pace of the rate: the sender's sleeps are far
        // coarser than one datagram's share of a second.
        std::thread sender([&] {
            constexpr int kBurst = 10;
            long long k = 0;
            for (;;) {
                const auto now = TClock::now();
                if (now >= end)
                    break;
                if (rate > 0) {
                    const auto due = start + std::chrono::nanoseconds(k * kBurst * 1000000000LL / rate);
                    if (due > now) {
                        std::this_thread::sleep_until(due);
                        continue;
                    }
                }
                for (int b = 0; b < kBurst; ++b) {
                    if (peer.SendRaw(packets[size_t((k * kBurst + b) % 100)]))
                        sent.fetch_add(1);
                }
                ++k;
            }
        });
        while (TClock::now() < end)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        sender.join();
        const double elapsed = std::chrono::duration<double>(TClock::now() - start).count();
        Settle();
        const long long lost = sent.load() - handed;
        const double perSecond = double(handed) / elapsed;
        if (rate > 0)
            std::printf("  offered %7lld/s: sent %8lld, handed over %8lld (%8.0f/s), lost %lld\n", rate, sent.load(),
                        handed, perSecond, lost);
        else
            std::printf("  as fast as the peer can: sent %8lld, handed over %8lld (%8.0f/s), lost %lld\n",
                        sent.load(), handed, perSecond, lost);
        // A rate counts when all of it was offered and none was lost.
        if (lost == 0 && (rate == 0 || sent.load() >= rate * seconds))
            best = std::max(best, rate > 0 ? rate : (long long)perSecond);
    }
    std::printf("Highest rate handed over without loss: %lld datagrams/s (target: at least 20000/s)%s\n", best,
                best >= 20000 ? "" : "  BELOW TARGET");
    std::printf("Entries lost by the hand-over: %llu\n", (unsigned long long)thread.LostEntries());

    // Idle: the peer gone, nothing arrives; this thread sleeps. The worker's
    // own CPU, and the whole program's.
    peer.Stop();
    std::fflush(stdout);
    const int idleSeconds = 5 * seconds;
    const double cpu0 = CpuSeconds();
    const long long thread0 = ThreadCpuNs("TViewNetVarsThread");
    const auto idleStart = TClock::now();
    std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
    const double cpu = CpuSeconds() - cpu0;
    const long long threadNs = ThreadCpuNs("TViewNetVarsThread") - thread0;
    const double wall = std::chrono::duration<double>(TClock::now() - idleStart).count();
    const double threadShare = 100.0 * double(threadNs) / 1e9 / wall;
    std::printf("Idle for %d s: the exchange thread %.3f ms CPU, %.4f %% of one core (target: below 0.5 %%)%s;\n"
                "  the whole program %.4f %% of one core\n",
                idleSeconds, double(threadNs) / 1e6, threadShare,
                threadShare < 0.5 && thread0 >= 0 ? "" : "  ABOVE TARGET", 100.0 * cpu / wall);

    const auto stopStart = TClock::now();
    thread.Stop();
    std::printf("Stop: %.2f ms\n", std::chrono::duration<double, std::milli>(TClock::now() - stopStart).count());
    return best >= 20000 && threadShare < 0.5 ? 0 : 1;
}

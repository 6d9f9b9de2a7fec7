// Map thread benchmark.
//
//   bench_mapthread [first-address] [count] [--no-sim] [--port N] [--seconds S]
//
// 1. One map thread polls `count` simulated FBD controllers (default 200 at
//    127.0.0.2 ... 127.0.0.201): how long the polling part of its cycle takes.
//    Then the same with one controller (the middle one) answering every
//    request with a Modbus exception: an exception answer must end its
//    exchange at once, so this figure stays close to the healthy one rather
//    than growing by an answer time-out per cycle. Simulated controllers
//    only; --no-sim leaves it out.
// 2. The same controllers as 10 maps (10 map threads, count / 10 controllers
//    each) with the real cycle of 1000 ms: the CPU time the map threads use,
//    measured over S seconds (default 10) and given per minute.
//
// The simulated controllers run in a child process, so that the CPU time
// measured here is the map threads' alone. --no-sim starts none: the
// controllers (korsim, say) must then already listen on the addresses, on
// --port (default 502). Only loopback addresses are accepted.

#include "plc/Socket.h"
#include "plc/Umapthread.h"
#include "sim/SimController.h"
#include "sim/SimNet.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <numeric>
#include <vector>

#include <csignal>
#include <poll.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using TClock = std::chrono::steady_clock;

struct TOptions
{
    QString first = QStringLiteral("127.0.0.2");
    int count = 200;
    bool sim = true;
    quint16 port = 0;  // 0: a free port (with the simulator) or 502
    int seconds = 10;
};

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double MsBetween(TClock::time_point a, TClock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// What the parent asks of the simulator process, one byte each on its pipe;
// the child acknowledges each on the ready pipe.
constexpr char kTurnExceptionOn = 'e';
constexpr char kTurnExceptionOff = 'h';
constexpr char kDone = 'a';
constexpr quint8 kExceptionCode = 4; // server device failure

// The simulator process: serves every host until its parent closes the pipe.
// On kTurnExceptionOn, the controller at faulty answers every request with
// an exception until kTurnExceptionOff.
[[noreturn]] void RunSimulators(const QStringList &hosts, quint16 port, int readyFd, int quitFd, int faulty)
{
    std::vector<std::unique_ptr<TSimController>> sims;
    for (const QString &host : hosts) {
        auto sim = std::make_unique<TSimController>(TSimKind::Fbd);
        if (!sim->Start(host, port)) {
            std::fprintf(stderr, "simulator %s:%u: %s\n", qPrintable(host), port, qPrintable(sim->LastError()));
            _exit(2);
        }
        sim->LoadDemo();
        sims.push_back(std::move(sim));
    }
    const char ready = 'r';
    if (::write(readyFd, &ready, 1) != 1)
        _exit(3);
    char byte;
    while (::read(quitFd, &byte, 1) > 0) {
        if ((byte == kTurnExceptionOn || byte == kTurnExceptionOff) && faulty >= 0 && faulty < int(sims.size())) {
            sims[size_t(faulty)]->SetException(byte == kTurnExceptionOn ? kExceptionCode : 0);
            if (::write(readyFd, &kDone, 1) != 1)
                _exit(3);
        }
    }
    for (auto &sim : sims)
        sim->Stop();
    _exit(0);
}

// Records, on the map thread itself, when each controller's poll ended.
class TPollClock
{
public:
    explicit TPollClock(const std::vector<std::shared_ptr<TPlcSharedState>> &states)
        : m_first(states.front()->Id()), m_last(states.back()->Id())
    {
    }
    void Attach(TMapThread &thread)
    {
        QObject::connect(&thread, &TMapThread::OnPlcPolled, [this](quint64 id, bool ok, const QByteArray &) {
            std::lock_guard lock(m_mutex);
            const auto now = TClock::now();
            if (id == m_first) {
                m_cycleStart = now;
                m_okInCycle = 0;
                m_firstSeen = true;
            }
            m_okInCycle += ok;
            if (id == m_last && m_firstSeen) {
                m_spans.push_back(MsBetween(m_cycleStart, now));
                m_okCounts.push_back(m_okInCycle);
            }
        });
    }
    std::vector<double> Spans() const
    {
        std::lock_guard lock(m_mutex);
        return m_spans;
    }
    std::vector<int> OkCounts() const
    {
        std::lock_guard lock(m_mutex);
        return m_okCounts;
    }

private:
    const quint64 m_first;
    const quint64 m_last;
    mutable std::mutex m_mutex;
    TClock::time_point m_cycleStart;
    bool m_firstSeen = false;
    int m_okInCycle = 0;
    std::vector<double> m_spans;
    std::vector<int> m_okCounts;
};

std::vector<std::shared_ptr<TPlcSharedState>> MakeStates(const QStringList &hosts)
{
    std::vector<std::shared_ptr<TPlcSharedState>> states;
    for (const QString &host : hosts) {
        auto state = std::make_shared<TPlcSharedState>();
        state->SetIp(host);
        state->Type = 0;
        states.push_back(state);
    }
    return states;
}

bool WaitAllReachable(const TPollClock &clock, int count, int timeoutMs)
{
    const auto deadline = TClock::now() + std::chrono::milliseconds(timeoutMs);
    while (TClock::now() < deadline) {
        const auto ok = clock.OkCounts();
        if (!ok.empty() && ok.back() == count)
            return true;
        ::usleep(20000);
    }
    return false;
}

struct TPollingFigures
{
    double Median = 0; // ms, the polls of a cycle, scaled to all of them
    double Min = 0;
    double Max = 0;
    size_t Cycles = 0;
    double CpuPercent = 0;
};

// One map thread polls every host: the time its polls take in 5 cycles, once okWanted
// controllers answer in a cycle.
bool MeasurePolling(const QStringList &hosts, quint16 port, int okWanted, TPollingFigures &out)
{
    const int count = int(hosts.size());
    const auto states = MakeStates(hosts);
    TMapThread thread;
    thread.SetModbusPort(port);
    for (const auto &state : states)
        thread.AddPlc(state);
    TPollClock clock(states);
    clock.Attach(thread);
    thread.start();
    if (!WaitAllReachable(clock, okWanted, 15000)) {
        thread.Stop();
        return false;
    }
    const size_t before = clock.Spans().size();
    const double cpu0 = CpuSeconds();
    const auto t0 = TClock::now();
    while (clock.Spans().size() < before + 5)
        ::usleep(20000);
    const double cpu = CpuSeconds() - cpu0;
    const double wall = MsBetween(t0, TClock::now()) / 1000.0;
    thread.Stop();
    auto spans = clock.Spans();
    spans.erase(spans.begin(), spans.begin() + long(before));
    std::sort(spans.begin(), spans.end());
    // The span runs from the end of the first poll to the end of the
    // last: scale it to all polls.
    const double scale = count > 1 ? double(count) / double(count - 1) : 1.0;
    out.Median = spans[spans.size() / 2] * scale;
    out.Min = spans.front() * scale;
    out.Max = spans.back() * scale;
    out.Cycles = spans.size();
    out.CpuPercent = 100.0 * cpu / wall;
    return true;
}

int Run(const TOptions &opt)
{
    QStringList hosts;
    for (int i = 0; i < opt.count; ++i) {
        const QString host = SimLoopbackPlus(opt.first, quint32(i));
        if (host.isEmpty()) {
            std::fprintf(stderr, "%s + %d leaves 127.0.0.0/8\n", qPrintable(opt.first), i);
            return 1;
        }
        hosts << host;
    }
    SetSendGuard(LoopbackOnly);

    quint16 port = opt.port;
    pid_t child = -1;
    int quitWrite = -1;
    int readyRead = -1;
    const int faultyIndex = opt.count / 2;
    if (opt.sim) {
        if (port == 0)
            port = SimFreePort(hosts);
        if (port == 0) {
            std::fprintf(stderr, "no free port on all %d addresses\n", opt.count);
            return 1;
        }
        int ready[2];
        int quit[2];
        if (::pipe(ready) != 0 || ::pipe(quit) != 0) {
            std::perror("pipe");
            return 1;
        }
        child = ::fork();
        if (child < 0) {
            std::perror("fork");
            return 1;
        }
        if (child == 0) {
            ::close(ready[0]);
            ::close(quit[1]);
            RunSimulators(hosts, port, ready[1], quit[0], faultyIndex);
        }
        ::close(ready[1]);
        ::close(quit[0]);
        quitWrite = quit[1];
        pollfd p{ready[0], POLLIN, 0};
        char byte = 0;
        if (::poll(&p, 1, 30000) != 1 || ::read(ready[0], &byte, 1) != 1) {
            std::fprintf(stderr, "the simulators did not start\n");
            ::close(quitWrite);
            ::close(ready[0]);
            ::waitpid(child, nullptr, 0);
            return 1;
        }
        readyRead = ready[0];
    } else if (port == 0) {
        port = 502;
    }
    std::printf("%d FBD controllers %s .. %s, port %u%s\n", opt.count, qPrintable(hosts.front()),
                qPrintable(hosts.back()), port, opt.sim ? " (simulated in a child process)" : "");

    int rc = 0;
    // --- 1. one map thread, all controllers ---------------------------------
    TPollingFigures healthy;
    if (!MeasurePolling(hosts, port, opt.count, healthy)) {
        std::fprintf(stderr, "not every controller became reachable\n");
        rc = 1;
    } else {
        std::printf("1. one map thread, %d controllers: polling part of the cycle %.1f ms median "
                    "(min %.1f, max %.1f, %zu cycles), %.3f ms per controller; CPU %.1f %% of a core\n",
                    opt.count, healthy.Median, healthy.Min, healthy.Max, healthy.Cycles,
                    healthy.Median / opt.count, healthy.CpuPercent);
    }
    // Asks the simulator process to turn the faulty controller's exception
    // on or off and waits for it to be done.
    const auto switchException = [&](char command) {
        char byte = 0;
        pollfd p{readyRead, POLLIN, 0};
        if (::write(quitWrite, &command, 1) == 1 && ::poll(&p, 1, 5000) == 1 && ::read(readyRead, &byte, 1) == 1
            && byte == kDone)
            return true;
        std::fprintf(stderr, "the simulators did not take the exception switch\n");
        return false;
    };
    if (rc == 0 && opt.sim && opt.count > 1) {
        if (!switchException(kTurnExceptionOn))
            rc = 1;
        TPollingFigures faulty;
        if (rc == 0 && !MeasurePolling(hosts, port, opt.count - 1, faulty)) {
            std::fprintf(stderr, "not every healthy controller became reachable\n");
            rc = 1;
        } else if (rc == 0) {
            std::printf("1. the same, %s answering every request with exception %u: polling part %.1f ms "
                        "median (min %.1f, max %.1f, %zu cycles): %.2f x the all-healthy %.1f ms\n",
                        qPrintable(hosts[faultyIndex]), kExceptionCode, faulty.Median, faulty.Min, faulty.Max,
                        faulty.Cycles, faulty.Median / healthy.Median, healthy.Median);
        }
        if (rc == 0 && !switchException(kTurnExceptionOff))
            rc = 1;
    }

    // --- 2. 10 maps, count / 10 controllers each, the real cycle -----------
    if (rc == 0) {
        constexpr int kMaps = 10;
        const int perMap = std::max(1, opt.count / kMaps);
        std::vector<std::unique_ptr<TMapThread>> threads;
        std::vector<std::unique_ptr<TPollClock>> clocks;
        for (int m = 0; m < kMaps && m * perMap < opt.count; ++m) {
            const auto states = MakeStates(hosts.mid(m * perMap, perMap));
            auto thread = std::make_unique<TMapThread>();
            thread->SetModbusPort(port);
            for (const auto &state : states)
                thread->AddPlc(state);
            auto clock = std::make_unique<TPollClock>(states);
            clock->Attach(*thread);
            threads.push_back(std::move(thread));
            clocks.push_back(std::move(clock));
        }
        for (auto &thread : threads)
            thread->start();
        bool reachable = true;
        for (size_t m = 0; m < threads.size(); ++m)
            reachable = WaitAllReachable(*clocks[m], int(std::min<qsizetype>(perMap, hosts.size() - qsizetype(m) * perMap)), 15000) && reachable;
        if (!reachable) {
            std::fprintf(stderr, "not every controller became reachable\n");
            rc = 1;
        } else {
            const double cpu0 = CpuSeconds();
            const auto t0 = TClock::now();
            ::sleep(unsigned(opt.seconds));
            const double cpu = CpuSeconds() - cpu0;
            const double wall = MsBetween(t0, TClock::now()) / 1000.0;
            std::printf("2. %zu map threads x %d controllers, cycle 1000 ms, over %.1f s: CPU %.3f s, "
                        "%.2f s per minute, %.2f %% of a core\n",
                        threads.size(), perMap, wall, cpu, cpu / wall * 60.0, 100.0 * cpu / wall);
        }
        for (auto &thread : threads)
            thread->Stop();
    }

    if (child > 0) {
        ::close(quitWrite);
        ::close(readyRead);
        ::waitpid(child, nullptr, 0);
    }
    return rc;
}

} // namespace

int main(int argc, char **argv)
{
    TOptions opt;
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--no-sim")) {
            opt.sim = false;
        } else if (arg == QLatin1String("--port") && i + 1 < argc) {
            opt.port = quint16(std::atoi(argv[++i]));
        } else if (arg == QLatin1String("--seconds") && i + 1 < argc) {
            opt.seconds = std::max(1, std::atoi(argv[++i]));
        } else if (positional == 0) {
            opt.first = arg;
            ++positional;
        } else if (positional == 1) {
            opt.count = std::atoi(argv[i]);
            ++positional;
        } else {
            std::fprintf(stderr, "usage: %s [first-address] [count] [--no-sim] [--port N] [--seconds S]\n", argv[0]);
            return 1;
        }
    }
    if (opt.count < 1 || opt.count > 10000) {
        std::fprintf(stderr, "count must be 1 .. 10000\n");
        return 1;
    }
    if (!SimLoopbackUsable(opt.first)) {
        std::fprintf(stderr, "%s is no usable loopback address\n", qPrintable(opt.first));
        return 1;
    }
    return Run(opt);
}

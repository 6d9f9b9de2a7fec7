// Round trips per second of the controller session: one TPlcSession reading
// two holding registers again and again, then many controllers read in turn
// the way a map thread polls them.
//
//   bench_session [address [port [reads [controllers]]]] [--no-sim]
//                 [--anchor [--rounds N]] [--client session|libmodbus]
//
// By default simulated controllers are started on loopback: the first at
// address (127.0.0.2), the others at the following addresses, all on one
// port (0: a free one). With --no-sim nothing is started and the reads go to
// whatever Modbus TCP server listens at address:port (plain function 3, no
// identification read); the many-controller run then opens that many
// connections to the same server.
//
// --anchor pairs the session with a reference client, libmodbus, on the same
// server: rounds of `reads` reads by each, taking turns, and the median of
// the rounds of both rates and of their ratio. Beside the rates it gives the
// CPU time each client's thread spent per read (getrusage, user and system):
// wall time on a loaded machine tells more about the other processes than
// about the client. --client runs the reads of one client alone, once, so
// that `perf stat` can take each apart. libmodbus is a benchmark-only
// dependency (Debian: apt-get install libmodbus-dev, then configure again);
// without it the program builds all the same and says so.
//
// A read that fails is counted apart: rates are of good reads only, and a
// run or round with failures says so.

#include "plc/Thdplc.h"
#include "sim/SimController.h"
#include "sim/SimNet.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <sys/resource.h>

#ifdef KOR_BENCH_LIBMODBUS
#include <modbus.h>
#endif

namespace {

using TClock = std::chrono::steady_clock;

struct TOptions
{
    QString Address = QStringLiteral("127.0.0.2");
    quint16 Port = 0;
    int Reads = 100000;
    int Controllers = 100;
    bool Simulate = true;
    bool Anchor = false;
    int Rounds = 7;
    QString Client; // --client: only this one (session, libmodbus)
};

constexpr int kMinRounds = 5;

#ifdef KOR_BENCH_LIBMODBUS
constexpr bool kHaveLibmodbus = true;
#else
constexpr bool kHaveLibmodbus = false;
#endif

void Usage()
{
    std::fprintf(stderr,
                 "usage: bench_session [address [port [reads [controllers]]]] [--no-sim]\n"
                 "                     [--anchor [--rounds N]] [--client session|libmodbus]\n"
                 "  address      first controller (default 127.0.0.2)\n"
                 "  port         Modbus TCP port (default: a free one for the simulators, 502 with --no-sim)\n"
                 "  reads        reads of two registers per run, or per client and round (default 100000)\n"
                 "  controllers  controllers read in turn in the second run (default 100; 0 skips it)\n"
                 "  --no-sim     use the server at address:port instead of simulated controllers\n"
                 "  --anchor     instead of the two runs: the session and the libmodbus client take\n"
                 "               turns on one server, N rounds (default 7, least %d); medians of\n"
                 "               both rates, of their ratio and of each client's CPU time per read\n"
                 "  --client     instead of the two runs: one run of reads by that client alone\n"
                 "               (for perf stat)\n"
                 "libmodbus (the reference client of --anchor and --client libmodbus) is %s\n",
                 kMinRounds,
                 kHaveLibmodbus ? "built in"
                                : "not built in: install Debian's libmodbus-dev\n"
                                  "(apt-get install libmodbus-dev) and configure the build again");
}

bool ParseOptions(int argc, char **argv, TOptions &options)
{
    QStringList positional;
    bool portGiven = false;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--no-sim")) {
            options.Simulate = false;
        } else if (arg == QLatin1String("--anchor")) {
            options.Anchor = true;
        } else if (arg == QLatin1String("--client") && i + 1 < argc) {
            options.Client = QString::fromLocal8Bit(argv[++i]);
            if (options.Client != QLatin1String("session") && options.Client != QLatin1String("libmodbus"))
                return false;
        } else if (arg == QLatin1String("--rounds") && i + 1 < argc) {
            bool ok = false;
            options.Rounds = QString::fromLocal8Bit(argv[++i]).toInt(&ok);
            if (!ok || options.Rounds < kMinRounds || options.Rounds > 1000)
                return false;
        } else if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            return false;
        } else {
            positional << arg;
        }
    }
    if (positional.size() > 4)
        return false;
    bool ok = true;
    if (positional.size() > 0)
        options.Address = positional[0];
    if (positional.size() > 1) {
        const uint port = positional[1].toUInt(&ok);
        if (!ok || port > 65535)
            return false;
        options.Port = quint16(port);
        portGiven = true;
    }
    if (positional.size() > 2) {
        options.Reads = positional[2].toInt(&ok);
        if (!ok || options.Reads < 1)
            return false;
    }
    if (positional.size() > 3) {
        options.Controllers = positional[3].toInt(&ok);
        if (!ok || options.Controllers < 0 || options.Controllers > 10000)
            return false;
    }
    if (!options.Simulate && !portGiven)
        options.Port = TPlcSession::kModbusPort;
    return true;
}

std::shared_ptr<TPlcSharedState> MakeState(const QString &ip, bool identified)
{
    auto state = std::make_shared<TPlcSharedState>();
    state->SetIp(ip);
    if (identified) {
        // A known serial number: the link comes up without the vendor's
        // identification block, which other servers do not have.
        TPlcSharedState::TIdentBytes ident{};
        ident[4] = 1;
        state->SetIdent(ident);
    }
    return state;
}

// Steps the link until it is up, for at most 3 s.
bool BringUp(TPlcSession &session)
{
    const auto deadline = TClock::now() + std::chrono::seconds(3);
    while (TClock::now() < deadline)
        if (session.UpdateLink())
            return true;
    return false;
}

// CPU time of the calling thread, user and system, in seconds. The thread's
// own: the simulated controllers answer from threads of their own.
struct TCpu
{
    double User = 0;
    double System = 0;
};

TCpu ThreadCpu()
{
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

struct TResult
{
    int Reads = 0;    // good reads
    int Failures = 0; // reads that failed (no link, no answer, a bad answer)
    double Seconds = 0;
    TCpu Cpu; // spent by the reading thread during the run

    int Attempts() const { return Reads + Failures; }
    double PerSecond() const { return Seconds > 0 ? Reads / Seconds : 0; }
    // CPU microseconds per read tried, user + system, and each apart.
    double CpuUsPerRead() const { return Attempts() > 0 ? (Cpu.User + Cpu.System) * 1e6 / Attempts() : 0; }
    double UserUsPerRead() const { return Attempts() > 0 ? Cpu.User * 1e6 / Attempts() : 0; }
    double SystemUsPerRead() const { return Attempts() > 0 ? Cpu.System * 1e6 / Attempts() : 0; }
};

// Measures one run of reads: wall time and the thread's CPU time.
template <class F>
TResult Measure(F run)
{
    TResult result;
    const TCpu cpu = ThreadCpu();
    const auto start = TClock::now();
    run(result);
    result.Seconds = std::chrono::duration<double>(TClock::now() - start).count();
    const TCpu after = ThreadCpu();
    result.Cpu = {after.User - cpu.User, after.System - cpu.System};
    return result;
}

void Print(const char *what, const TResult &r)
{
    std::printf("%s: %d good reads, %d failed, in %.1f ms: %.0f good reads/s (%.1f us per read); "
                "CPU %.2f us per read (user %.2f, system %.2f)%s\n",
                what, r.Reads, r.Failures, r.Seconds * 1000.0, r.PerSecond(),
                r.Reads > 0 ? r.Seconds * 1e6 / r.Reads : 0.0, r.CpuUsPerRead(), r.UserUsPerRead(),
                r.SystemUsPerRead(),
                r.Failures != 0 ? " -- READS FAILED" : "");
}

void PrintLoad()
{
    double load[3] = {};
    if (::getloadavg(load, 3) == 3)
        std::printf("load average: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
}

// reads round trips over the sessions in turn.
TResult Run(const std::vector<TPlcSession *> &sessions, int reads)
{
    return Measure([&](TResult &result) {
        std::array<quint8, 4> data{};
        for (int i = 0; i < reads; ++i) {
            TPlcSession &session = *sessions[size_t(i) % sessions.size()];
            if (session.LinkState() != TPlcSession::kConnected && !BringUp(session))
                ++result.Failures;
            else if (session.ReadHoldingRegisters(0, 2, data))
                ++result.Reads;
            else
                ++result.Failures;
        }
    });
}

#ifdef KOR_BENCH_LIBMODBUS
double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 != 0 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// The reference client: libmodbus on its own connection to the same server,
// reading the same two registers.
class TLibmodbusClient
{
public:
    ~TLibmodbusClient()
    {
        if (m_ctx) {
            modbus_close(m_ctx);
            modbus_free(m_ctx);
        }
    }
    bool Connect(const QString &address, quint16 port)
    {
        m_ctx = modbus_new_tcp(address.toLatin1().constData(), port);
        if (!m_ctx)
            return false;
        return modbus_connect(m_ctx) == 0;
    }
    const char *Error() const { return modbus_strerror(errno); }
    TResult Run(int reads)
    {
        return Measure([&](TResult &result) {
            uint16_t registers[2] = {};
            for (int i = 0; i < reads; ++i) {
                if (modbus_read_registers(m_ctx, 0, 2, registers) == 2)
                    ++result.Reads;
                else
                    ++result.Failures;
            }
        });
    }

private:
    modbus_t *m_ctx = nullptr;
};

bool Connect(const TOptions &options, TPlcSession &session, TLibmodbusClient &reference)
{
    session.SetModbusPort(options.Port);
    if (!BringUp(session)) {
        std::fprintf(stderr, "no link to %s:%u: %s\n", qPrintable(options.Address), options.Port,
                     qPrintable(session.LastError()));
        return false;
    }
    if (!reference.Connect(options.Address, options.Port)) {
        std::fprintf(stderr, "libmodbus: no link to %s:%u: %s\n", qPrintable(options.Address), options.Port,
                     reference.Error());
        return false;
    }
    return true;
}

// Rounds in which libmodbus and the session take turns on one server (which
// goes first changes every round, so that neither always meets a server
// just warmed up by the other).
int RunAnchor(const TOptions &options)
{
    TPlcSession session(MakeState(options.Address, !options.Simulate));
    TLibmodbusClient reference;
    if (!Connect(options, session, reference))
        return 1;
    Run({&session}, 1000); // warm-up
    reference.Run(1000);
    PrintLoad();

    std::vector<double> ours;
    std::vector<double> theirs;
    std::vector<double> ratios;
    std::vector<double> ourCpu;
    std::vector<double> theirCpu;
    std::vector<double> cpuRatios;
    std::vector<double> ourUser;
    std::vector<double> ourSystem;
    std::vector<double> theirUser;
    std::vector<double> theirSystem;
    int failures = 0;
    for (int round = 0; round < options.Rounds; ++round) {
        TResult a;
        TResult b;
        if (round % 2 == 0) {
            b = reference.Run(options.Reads);
            a = Run({&session}, options.Reads);
        } else {
            a = Run({&session}, options.Reads);
            b = reference.Run(options.Reads);
        }
        failures += a.Failures + b.Failures;
        ours.push_back(a.PerSecond());
        theirs.push_back(b.PerSecond());
        ratios.push_back(theirs.back() > 0 ? ours.back() / theirs.back() : 0);
        ourCpu.push_back(a.CpuUsPerRead());
        theirCpu.push_back(b.CpuUsPerRead());
        ourUser.push_back(a.UserUsPerRead());
        ourSystem.push_back(a.SystemUsPerRead());
        theirUser.push_back(b.UserUsPerRead());
        theirSystem.push_back(b.SystemUsPerRead());
        // Above 1: the session spends less CPU per read than libmodbus.
        cpuRatios.push_back(ourCpu.back() > 0 ? theirCpu.back() / ourCpu.back() : 0);
        std::printf("round %d: libmodbus %.0f reads/s, %.2f us CPU/read; session %.0f reads/s, %.2f us CPU/read; "
                    "ratio %.3f, CPU ratio %.3f",
                    round + 1, theirs.back(), theirCpu.back(), ours.back(), ourCpu.back(), ratios.back(),
                    cpuRatios.back());
        if (a.Failures + b.Failures != 0)
            std::printf(" -- READS FAILED: libmodbus %d, session %d", b.Failures, a.Failures);
        std::printf("\n");
    }
    std::printf("median of %d rounds of %d reads: libmodbus %.0f reads/s, %.2f us CPU/read; "
                "session %.0f reads/s, %.2f us CPU/read\n"
                "ratio %.3f (session / libmodbus reads/s), CPU ratio %.3f (libmodbus / session CPU per read)\n",
                options.Rounds, options.Reads, Median(theirs), Median(theirCpu), Median(ours), Median(ourCpu),
                Median(ratios), Median(cpuRatios));
    std::printf("CPU per read, medians: libmodbus user %.2f us, system %.2f us; session user %.2f us, system %.2f us\n",
                Median(theirUser), Median(theirSystem), Median(ourUser), Median(ourSystem));
    PrintLoad();
    if (failures != 0)
        std::printf("%d reads failed\n", failures);
    return failures != 0 ? 1 : 0;
}
#endif

// --client: one run of reads by one client alone.
int RunClient(const TOptions &options)
{
    TResult result;
    if (options.Client == QLatin1String("session")) {
        TPlcSession session(MakeState(options.Address, !options.Simulate));
        session.SetModbusPort(options.Port);
        if (!BringUp(session)) {
            std::fprintf(stderr, "no link to %s:%u: %s\n", qPrintable(options.Address), options.Port,
                         qPrintable(session.LastError()));
            return 1;
        }
        result = Run({&session}, options.Reads);
    } else {
#ifdef KOR_BENCH_LIBMODBUS
        TLibmodbusClient reference;
        if (!reference.Connect(options.Address, options.Port)) {
            std::fprintf(stderr, "libmodbus: no link to %s:%u: %s\n", qPrintable(options.Address), options.Port,
                         reference.Error());
            return 1;
        }
        result = reference.Run(options.Reads);
#endif
    }
    Print(qPrintable(options.Client), result);
    PrintLoad();
    return result.Failures != 0 ? 1 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    TOptions options;
    if (!ParseOptions(argc, argv, options)) {
        Usage();
        return 2;
    }

    const bool needsLibmodbus = options.Anchor || options.Client == QLatin1String("libmodbus");
    if (!kHaveLibmodbus) {
        std::printf("libmodbus not built in: no --anchor (apt-get install libmodbus-dev, then configure again)\n");
        if (needsLibmodbus)
            return 2;
    }
    // The anchor and a lone client need one server only.
    if (options.Anchor || !options.Client.isEmpty())
        options.Controllers = 1;

    // The addresses of the controllers of the second run.
    QStringList hosts{options.Address};
    if (options.Simulate) {
        SetSendGuard(LoopbackOnly);
        for (int i = 1; i < options.Controllers; ++i) {
            const QString host = SimLoopbackPlus(options.Address, uint32_t(i));
            if (host.isEmpty()) {
                std::fprintf(stderr, "no loopback address %d after %s\n", i, qPrintable(options.Address));
                return 1;
            }
            hosts << host;
        }
        if (options.Port == 0)
            options.Port = SimFreePort(hosts);
        if (options.Port == 0) {
            std::fprintf(stderr, "no free port on %s..%s\n", qPrintable(hosts.first()), qPrintable(hosts.last()));
            return 1;
        }
    }

    std::vector<std::unique_ptr<TSimController>> sims;
    if (options.Simulate) {
        for (const QString &host : hosts) {
            auto sim = std::make_unique<TSimController>();
            if (!sim->Start(host, options.Port)) {
                std::fprintf(stderr, "simulator on %s:%u: %s\n", qPrintable(host), options.Port,
                             qPrintable(sim->LastError()));
                return 1;
            }
            sim->SetU32(0, 0x12345678u);
            sims.push_back(std::move(sim));
        }
    }

    std::printf("%s at %s:%u\n", options.Simulate ? "simulated controllers" : "server", qPrintable(options.Address),
                options.Port);
    if (!options.Client.isEmpty())
        return RunClient(options);
#ifdef KOR_BENCH_LIBMODBUS
    if (options.Anchor)
        return RunAnchor(options);
#endif
    PrintLoad();
    int failures = 0;

    // One session.
    {
        TPlcSession session(MakeState(options.Address, !options.Simulate));
        session.SetModbusPort(options.Port);
        if (!BringUp(session)) {
            std::fprintf(stderr, "no link to %s:%u: %s\n", qPrintable(options.Address), options.Port,
                         qPrintable(session.LastError()));
            return 1;
        }
        Run({&session}, 200); // warm-up
        const TResult result = Run({&session}, options.Reads);
        failures += result.Failures;
        Print("one session", result);
    }

    // Many controllers, read in turn.
    if (options.Controllers > 1) {
        std::vector<std::unique_ptr<TPlcSession>> owned;
        std::vector<TPlcSession *> sessions;
        for (int i = 0; i < options.Controllers; ++i) {
            const QString &host = options.Simulate ? hosts[i] : options.Address;
            owned.push_back(std::make_unique<TPlcSession>(MakeState(host, !options.Simulate)));
            owned.back()->SetModbusPort(options.Port);
            if (!BringUp(*owned.back())) {
                std::fprintf(stderr, "no link to %s:%u: %s\n", qPrintable(host), options.Port,
                             qPrintable(owned.back()->LastError()));
                return 1;
            }
            sessions.push_back(owned.back().get());
        }
        Run(sessions, options.Controllers * 2); // warm-up
        const QByteArray what = QStringLiteral("%1 controllers in turn (%2..%3)")
                                    .arg(options.Controllers)
                                    .arg(options.Simulate ? hosts.first() : options.Address)
                                    .arg(options.Simulate ? hosts.last() : options.Address)
                                    .toLocal8Bit();
        const TResult result = Run(sessions, options.Reads);
        failures += result.Failures;
        Print(what.constData(), result);
    }
    PrintLoad();
    return failures != 0 ? 1 : 0;
}

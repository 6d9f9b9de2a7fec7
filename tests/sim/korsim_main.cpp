// korsim: simulated Korvel-PLC controllers on loopback addresses, for trying
// KorPlcStudio without hardware. Each controller gets its own address
// (127.0.0.2, 127.0.0.3, ...) and serves Modbus TCP (FBD and KOR kinds) or the
// Z-Urirez UDP protocol until Ctrl+C or SIGTERM. Their values move unless
// --static is given; --fault makes chosen ones misbehave.

#include "sim/SimArgs.h"
#include "sim/SimCScript.h"
#include "sim/SimController.h"
#include "sim/SimFault.h"
#include "sim/SimFind.h"
#include "sim/SimKor500.h"
#include "sim/SimNet.h"
#include "sim/SimNetVar.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <csignal>
#include <cstdio>
#include <memory>
#include <pthread.h>
#include <string>
#include <vector>

namespace {

// Often enough that a value shown by the program never stands still for long,
// seldom enough that 200 controllers cost next to nothing.
constexpr int kMotionPeriodMs = 250;

// The faults of the options that name host, for the start-up lines.
std::string FaultText(const std::vector<TSimFaultOption> &faults, const QString &host)
{
    // Only faults listing this host count. The first one gets the ", fault: " prefix and later
    // ones ", ", and a Late fault adds its delay in ms.
    std::string text;
    for (const TSimFaultOption &fault : faults) {
        if (!fault.hosts.contains(host))
            continue;
        text += text.empty() ? ", fault: " : ", ";
        text += SimFaultName(fault.kind).toStdString();
        if (fault.kind == TSimFaultKind::Late)
            text += " (" + std::to_string(fault.lateMs) + " ms)";
    }
    return text;
}

int Fail(const std::string &why)
{
    // Every start-up failure exits with status 2 after printing its reason.
    std::fprintf(stderr, "korsim: %s\nTry korsim --help.\n", why.c_str());
    return 2;
}

// The network-variable peers, until a stop signal; what arrives at the
// listener is printed as it comes.
int RunNetVarPeers(const std::vector<QString> &hosts, const TSimNetVarOptions &nv, bool moving,
                   const sigset_t &stopSignals)
{
    // Entry numbers run from 1 to nv.entries with values of number times 100; for example, 3 gives
    // {1,100},{2,200},{3,300}.
    std::vector<TSimNetVarEntry> entries;
    for (int i = 1; i <= nv.entries; ++i)
        entries.push_back({i, i * 100});
    std::vector<std::unique_ptr<TSimNetVarPeer>> peers;
    for (size_t i = 0; i < hosts.size(); ++i) {
        auto peer = std::make_unique<TSimNetVarPeer>();
        peer->SetGroup(nv.group);
        // Consecutive serials, one per host, starting at nv.serial.
        peer->SetSerial(nv.serial + uint32_t(i));
        peer->SetEntries(entries);
        peer->SetMoving(moving);
        peer->SetFault(nv.fault);
        peer->SetPeriodMs(nv.periodMs);
        // Only the first peer gets the listen port; the others pass 0. On failure, the peers
        // already started are released when the vector goes out of scope.
        if (!peer->Start(hosts[i], nv.port, i == 0 ? nv.listenPort : 0))
            return Fail(peer->LastError().toStdString());
        const std::string fault =
            nv.fault == TSimNetVarFault::None ? "" : ", fault: " + SimNetVarFaultName(nv.fault).toStdString();
        std::printf("%s  network-variable peer, serial %u, group %u, to 127.255.255.255:%u%s\n",
                    hosts[i].toLatin1().constData(), unsigned(nv.serial + i), unsigned(nv.group),
                    unsigned(nv.port), fault.c_str());
        peers.push_back(std::move(peer));
    }
    if (nv.listenPort != 0)
        std::printf("Listening at 127.255.255.255:%u.\n", unsigned(nv.listenPort));
    std::printf("Press Ctrl+C to stop.\n");
    std::fflush(stdout);
    // sigtimedwait returns the signal number on SIGINT or SIGTERM, and -1 when the 200 ms slice
    // runs out. Each slice then prints whatever the listening peer received.
    const timespec slice{0, 200 * 1000 * 1000};
    for (;;) {
        if (sigtimedwait(&stopSignals, nullptr, &slice) > 0)
            break;
        // Only the first peer was started with a listen port, so arrivals are taken from it alone.
        for (const TSimNetVarArrival &arrival : peers.front()->TakeArrivals())
            std::printf("%s\n", SimNetVarArrivalText(arrival).toLocal8Bit().constData());
        std::fflush(stdout);
    }
    std::printf("\nStopping.\n");
    return 0;
}

// With --find, one discovery answerer per controller address; false after
// the failure was told.
bool StartFinders(const std::vector<QString> &hosts, const TSimFindOptions &find, const char *typeName,
                  uint32_t firstSerial, std::vector<std::unique_ptr<TSimFindDevice>> &finders)
{
    // Without --find nothing is started and start-up goes on.
    if (!find.enabled)
        return true;
    for (size_t i = 0; i < hosts.size(); ++i) {
        auto device = std::make_unique<TSimFindDevice>();
        // A type name given on the command line overrides the kind's default passed in typeName.
        SimLoadDemoFind(*device, hosts[i], find.typeName.isEmpty() ? QString::fromLatin1(typeName) : find.typeName,
                        firstSerial + uint32_t(i));
        device->SetPassword(find.password);
        device->SetFault(find.fault);
        // Tag 254 carries the one-byte state from the find options.
        device->SetTag(254, QByteArray(1, char(find.state)));
        if (!device->Start(hosts[i], find.port)) {
            // Fail prints the reason; the caller turns false into exit status 2.
            Fail(SimBindFailureText(device->LastError(), find.port).toStdString());
            return false;
        }
        const TSimMac mac = device->Mac();
        std::printf("%s:%u  answers the device search as %02X-%02X-%02X-%02X-%02X-%02X%s%s\n",
                    hosts[i].toLatin1().constData(), unsigned(device->AnswerPort()), mac[0], mac[1], mac[2], mac[3],
                    mac[4], mac[5], find.password.isEmpty() ? "" : ", password set",
                    find.fault == TSimFindFault::None ? "" : (", fault: " + SimFindFaultName(find.fault).toStdString()).c_str());
        finders.push_back(std::move(device));
    }
    std::printf("Search broadcasts to 127.255.255.255:%u reach them.\n", unsigned(find.port));
    return true;
}

} // namespace

// Writes the main.map of the cscript kind's variables into folder (a
// controller's folder of a project) and says where it went.
int WriteMainMap(const QString &folder)
{
    // QSaveFile writes to a temporary file, and commit puts it in place. A failure at any step,
    // including a missing folder, stops before main.map is replaced.
    const QString path = QDir(folder).filePath(QStringLiteral("main.map"));
    QSaveFile file(path);
    // The checks short-circuit in order: folder exists, open, write, commit.
    if (!QFileInfo(folder).isDir() || !file.open(QIODevice::WriteOnly)
        || file.write(TSimCScriptController::MainMapText()) < 0 || !file.commit())
        return Fail("cannot write " + path.toStdString() + ": "
                    + (QFileInfo(folder).isDir() ? file.errorString().toStdString() : std::string("no such folder")));
    std::printf("Wrote %s: the variables of korsim --kind cscript\n", path.toLocal8Bit().constData());
    return 0;
}

int main(int argc, char **argv)
{
    TSimArgs args;
    // argv[0] is skipped; the parser sees only the options.
    if (std::string why; !SimParseArgs(std::vector<std::string>(argv + 1, argv + argc), args, why))
        return Fail(why);
    if (args.help) {
        std::fputs(SimHelpText().c_str(), stdout);
        return 0;
    }
    // Writing main.map needs no addresses or servers, so it returns before any are made.
    if (args.writeMainMap)
        return WriteMainMap(args.mainMapFolder);
    const long count = args.count;
    const long port = args.port;
    const long udpPort = args.udpPort;
    const QString &first = args.first;
    const TSimKind kind = args.kind;
    const bool cscript = args.cscript;
    const bool moving = args.moving;
    const bool chartDemo = args.chartDemo;
    const std::vector<TSimFaultOption> &faults = args.faults;
    const TSimFindOptions &find = args.find;
    std::vector<std::unique_ptr<TSimFindDevice>> finders;

    std::vector<QString> hosts;
    for (long i = 0; i < count; ++i) {
        const QString host = SimLoopbackPlus(first, uint32_t(i));
        if (host.isEmpty())
            return Fail("addresses from " + first.toStdString() + " on must stay inside 127.0.0.0/8");
        hosts.push_back(host);
    }
    // Fault options are checked against the final host list before anything binds a port.
    if (const QString why = CheckFaultOptions(faults, hosts, cscript); !why.isEmpty())
        return Fail(why.toStdString());

    // Block the stop signals before any server thread starts, so that all
    // threads inherit the mask and the main thread alone takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // The mask applies to this thread, and threads started later inherit it.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // Network-variable mode replaces the controllers entirely, so controller-only options are
    // refused rather than ignored.
    if (args.netvar) {
        if (!faults.empty())
            return Fail("--fault is for controllers; network-variable peers take --nv-fault");
        if (find.enabled)
            return Fail("--find is for controllers, not network-variable peers");
        return RunNetVarPeers(hosts, args.nv, moving, stopSignals);
    }
    if (cscript) {
        // Declared first, so that they outlive the controllers that pass
        // datagrams on to them.
        std::vector<std::unique_ptr<TSimKorUnit>> korUnits;
        std::vector<std::unique_ptr<TSimCScriptController>> units;
        for (long i = 0; i < count; ++i) {
            // Each KOR unit gets its own number, 1001 plus the index, on the same address as its
            // controller.
            auto kor = std::make_unique<TSimKorUnit>();
            kor->LoadDemo(hosts[size_t(i)], uint16_t(1001 + i));
            kor->SetPassword(args.korPassword);
            kor->SetFault(args.korFault);
            auto sim = std::make_unique<TSimCScriptController>();
            // The handler keeps a raw pointer into korUnits and turns each answer into a byte and
            // delay-in-ms pair for the controller to send.
            sim->SetOtherHandler([unit = kor.get()](QByteArrayView d) {
                std::vector<std::pair<QByteArray, int>> out;
                for (TSimKorAnswer &a : unit->Handle(d))
                    out.emplace_back(std::move(a.bytes), a.delayMs);
                return out;
            });
            sim->LoadDemo();
            // The index plus one gives each controller a different motion seed.
            if (moving)
                sim->SetMotion(true, kMotionPeriodMs, uint32_t(i + 1));
            for (const TSimFaultOption &fault : faults) {
                if (fault.hosts.contains(hosts[size_t(i)]))
                    ApplyFault(*sim, fault);   // CheckFaultOptions let only silent and late through
            }
            if (!sim->Start(hosts[size_t(i)], uint16_t(udpPort))) {
                return Fail(SimBindFailureText(sim->LastError(), uint16_t(udpPort)).toStdString());
            }
            std::printf("%s:%u  Z-Urirez controller (UDP)%s\n", hosts[size_t(i)].toLatin1().constData(),
                        unsigned(sim->Port()), FaultText(faults, hosts[size_t(i)]).c_str());
            if (!kor->Start(hosts[size_t(i)], uint16_t(udpPort), false))
                return Fail(kor->LastError().toStdString());
            units.push_back(std::move(sim));
            korUnits.push_back(std::move(kor));
        }
        // The search answerers of the cscript kind number serials from 0.
        if (!StartFinders(hosts, find, "KOR-500", 0, finders))
            return 2;
        std::printf("Each answers the status 'M' (program running, clock advancing) and memory\n"
                    "reads 'a' of its 16384-byte C variable area: floats at 0 (temperature),\n"
                    "4 (outdoor) and 1024 (air pressure, kPa), the same three in tenths as\n"
                    "short ints at 48, 50 and 52, counters at 8 and 12 (korsim --write-main-map\n"
                    "FOLDER writes the main.map that lists them).\n");
        std::fputs(moving ? "The values move (temperatures, DI3 and DO1 with the burner, DO2 blinking,\n"
                            "the counters once a second); --static keeps them still.\n"
                          : "The values stand still.\n",
                   stdout);
        std::printf("Press Ctrl+C to stop.\n");
        std::fflush(stdout);
        // sigwait blocks until SIGINT or SIGTERM; the stop signals are blocked, so only this call
        // receives them.
        int signal = 0;
        sigwait(&stopSignals, &signal);
        std::printf("\nStopping.\n");
        // Controllers are destroyed before the KOR units their handlers point at.
        units.clear();
        korUnits.clear();
        return 0;
    }

    const char *kindName = kind == TSimKind::Kor ? "KOR" : "FBD";
    std::vector<std::unique_ptr<TSimController>> controllers;
    for (long i = 0; i < count; ++i) {
        auto sim = std::make_unique<TSimController>(kind);
        sim->LoadDemo();
        // Serials start at 100001, the same base StartFinders is given below, so the search
        // answers carry the same serials.
        sim->SetSerial(uint32_t(100001 + i));
        // The chart demo needs moving values, so it turns motion on even with --static.
        if (moving || chartDemo)
            sim->SetMotion(true, kMotionPeriodMs, uint32_t(i + 1));
        sim->SetChartDemo(chartDemo);
        for (const TSimFaultOption &fault : faults) {
            if (fault.hosts.contains(hosts[size_t(i)]))
                ApplyFault(*sim, fault);
        }
        if (!sim->Start(hosts[size_t(i)], uint16_t(port))) {
            return Fail(SimBindFailureText(sim->LastError(), uint16_t(port)).toStdString());
        }
        std::printf("%s:%u  %s controller, serial %u%s\n", hosts[size_t(i)].toLatin1().constData(),
                    unsigned(sim->Port()), kindName, unsigned(sim->Serial()),
                    FaultText(faults, hosts[size_t(i)]).c_str());
        controllers.push_back(std::move(sim));
    }
    // The default search type name follows the Modbus kind.
    if (!StartFinders(hosts, find, kind == TSimKind::Kor ? "MP-KOR" : "KOR500-FBD", 100001, finders))
        return 2;
    if (kind == TSimKind::Kor)
        std::printf("Each serves the I/O block, identification and 20 KOR channels (0x4000),\n"
                    "one of every data type among them.\n");
    else
        std::printf("Each serves the I/O block, identification, 4 control points, 3 set points,\n"
                    "event coils from 512, project texts and the user function 0x68.\n");
    std::fputs(moving ? "The values move; --static keeps them still.\n" : "The values stand still.\n", stdout);
    std::printf("Press Ctrl+C to stop.\n");
    std::fflush(stdout);

    int signal = 0;
    // Servers keep running on their own threads until a stop signal arrives.
    sigwait(&stopSignals, &signal);
    std::printf("\nStopping.\n");
    // Destroying the controllers shuts their servers down before main returns.
    controllers.clear();
    return 0;
}

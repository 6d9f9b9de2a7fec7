// korsim: simulated Korvel-PLC controllers on loopback addresses, for trying
// KorPlcStudio without hardware. Each controller gets its own address
// (127.0.0.2, 127.0.0.3, ...) and serves Modbus TCP (FBD and KOR kinds) or the
// Z-Urirez UDP protocol until Ctrl+C or SIGTERM. Their values move unless
// --static is given; --fault makes chosen ones misbehave.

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

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <pthread.h>
#include <string>
#include <vector>

namespace {

constexpr int kMaxCount = 200;
// Often enough that a value shown by the program never stands still for long,
// seldom enough that 200 controllers cost next to nothing.
constexpr int kMotionPeriodMs = 250;

void PrintHelp()
{
    std::printf(
        "Usage: korsim [--count N] [--first ADDRESS] [--kind fbd|kor|cscript]\n"
        "              [--static] [--fault KIND@ADDRESS[,ADDRESS...]]...\n"
        "              [--port PORT] [--udp-port PORT]\n"
        "              [--find] [--find-port PORT] [--find-password TEXT] [--find-state CODE]\n"
        "              [--find-type TEXT] [--find-fault KIND]\n"
        "       korsim --write-main-map FOLDER\n"
        "       korsim --kind netvar [--count N] [--first ADDRESS] [--nv-port PORT]\n"
        "              [--nv-group N] [--nv-serial N] [--nv-entries N] [--nv-period MS]\n"
        "              [--nv-listen PORT] [--nv-fault KIND]\n"
        "\n"
        "Starts N simulated controllers on consecutive loopback addresses and serves\n"
        "them until Ctrl+C or SIGTERM: Modbus TCP for the FBD and KOR kinds, the\n"
        "Z-Urirez UDP protocol (status 'M', memory read 'a') for the cscript kind.\n"
        "Their values move: temperatures and pressure drift over minutes with a\n"
        "little noise and cross typical alarm limits now and then, counters count,\n"
        "inputs toggle, the clock runs, and the outputs follow a written set point.\n"
        "\n"
        "KorPlcStudio always talks to port 502 (FBD, KOR) and port 1030 (Z-Urirez),\n"
        "and ports below 1024 need root, so run korsim as root to use it with the\n"
        "program, e.g. (as root; with sudo as another user)\n"
        "  build/tests/sim/korsim --count 2\n"
        "\n"
        "  --count N        number of controllers, 1..%d (default 1)\n"
        "  --first ADDRESS  address of the first controller, inside 127.0.0.0/8\n"
        "                   (default 127.0.0.2); the next ones follow it\n"
        "  --kind KIND      controller kind: fbd, kor or cscript (Z-Urirez, KOR-500\n"
        "                   unit running a C program); default fbd\n"
        "  --static         values stand still (only what a client writes changes)\n"
        "  --chart-demo     fbd and kor: plain shapes for live charts, off by default:\n"
        "                   control point 1 (kor: the float at 0x1000) a slow sine,\n"
        "                   50 +- 10 over 60 s, and DI1 toggling every 5 s\n"
        "  --fault KIND@ADDRESS[,ADDRESS...]\n"
        "                   the controllers at these addresses misbehave; KIND is\n"
        "                     silent     take every request, never answer\n"
        "                     late       answer after %d ms, longer than the\n"
        "                                program waits; late:MS for another delay\n"
        "                                (1..%d ms)\n"
        "                     exception  Modbus exception answer, code %d\n"
        "                     close      send half of each answer, then close\n"
        "                   cscript controllers can be silent or late only. Give\n"
        "                   --fault several times for several faults, e.g.\n"
        "                     --fault late@127.0.0.3 --fault silent@127.0.0.4,127.0.0.5\n"
        "  --port PORT      Modbus TCP port of fbd and kor (default 502); other ports\n"
        "                   are for tests only: the program cannot reach them\n"
        "  --udp-port PORT  UDP port of cscript (default 1030); likewise\n"
        "  --write-main-map FOLDER\n"
        "                   writes FOLDER/main.map, the list of the cscript kind's C\n"
        "                   variables (names, types, addresses), and exits. Put it\n"
        "                   into the controller's folder of the project (the folder\n"
        "                   that the controller's \"Файлы ...\" opens) so that its\n"
        "                   \"Переменные ...\" window can list them; main.map has no\n"
        "                   float type, so the temperatures and the pressure are\n"
        "                   listed in tenths (temperature_x10 = 235 is 23.5)\n"
        "\n"
        "Network variables:\n"
        "  --kind netvar    network-variable peers in place of controllers: each sends,\n"
        "                   from its own address, a signed \"NETV\" datagram to\n"
        "                   127.255.255.255, which the network variables window of\n"
        "                   KorPlcStudio hears (it listens on 0.0.0.0 at its port);\n"
        "                   the entries are indices 1..N of its group, with values\n"
        "                   that grow by 1 each second (--static: they stand still)\n"
        "  --nv-port PORT   port the datagrams go to (default %d, the window's)\n"
        "  --nv-group N     group of the packets, 0..65535 (default 1)\n"
        "  --nv-serial N    serial number of the first peer (default 1000001; the next\n"
        "                   ones count up)\n"
        "  --nv-entries N   entries per packet, 0..%d (default 4)\n"
        "  --nv-period MS   time between datagrams, 10..60000 ms (default 1000)\n"
        "  --nv-listen PORT the first peer also receives at 127.255.255.255:PORT and\n"
        "                   prints every datagram that arrives there\n"
        "  --nv-fault KIND  every datagram misbehaves; KIND is\n"
        "                     group      signed, but for the next group\n"
        "                     signature  one signature byte wrong\n"
        "                     overrun    the length field 8 bytes past the end\n"
        "                     short      the length field 16, below a packet\n"
        "                     empty      a datagram without bytes\n"
        "                     garbage    5 bytes that are no packet after it\n"
        "                     two        the entries split over two packets\n"
        "  Example: build/tests/sim/korsim --kind netvar --count 2 --nv-entries 3\n"
        "\n"
        "Device search (discovery answerers):\n"
        "  --find           every controller, of any kind, also answers the device\n"
        "                   search \"KOR_FIND_V2\" of the Ethernet search window: it\n"
        "                   listens at 127.255.255.255:PORT (shared with the other\n"
        "                   controllers) and answers from its own address with its\n"
        "                   MAC (02-4B-52 and the address's last three bytes), address,\n"
        "                   mask 255.0.0.0, type, version, names, NTP servers, time\n"
        "                   zone, serial number and clock; it answers only senders in\n"
        "                   127.0.0.0/8. Writes to its MAC are applied: the password\n"
        "                   (tag 2) is checked (flags 0x03 when wrong), network\n"
        "                   settings ask for a restart (flags bit 2), the restart,\n"
        "                   clock and new password are taken at once\n"
        "  --find-port PORT port of the search (default 1030; implies --find)\n"
        "  --find-password TEXT  a write password is set (flags bit 0)\n"
        "  --find-type TEXT the type name of the answers (tag 16). By default fbd\n"
        "                   answers \"KOR500-FBD\" and kor \"MP-KOR\", types the search\n"
        "                   window adds to a map: a type with \"KOR50\" in it enables\n"
        "                   \"Добавить PLC FBD\" and \"Добавить PLC KOR\", one that begins\n"
        "                   with \"MP\" only \"Добавить PLC KOR\"; any other type\n"
        "                   enables neither\n"
        "  --find-state CODE the state code of the answers (tag 254; default 0);\n"
        "                   with 1 the search window searches again every 7 s\n"
        "                   while the device is selected\n"
        "  --find-fault KIND every answer misbehaves; KIND is\n"
        "                     silent     never answers\n"
        "                     length+1   the length field one more than the size\n"
        "                     length-1   one less\n"
        "                     kind       byte 2 is 2, not 0\n"
        "                     short      only 5 bytes, less than the head\n"
        "                     overrun    the last item runs past the end\n"
        "                     unknown    items of unknown tags first\n"
        "                     duplicate  every answer twice\n"
        "  Example: build/tests/sim/korsim --count 3 --first 127.0.0.40 --find\n"
        "\n"
        "KOR-500 search (cscript kind): every unit also answers \"KOR-500_FIND\"\n"
        "  from 127.255.255.255:UDP-PORT and on its own socket, takes 'W' writes to\n"
        "  its MAC (02-4B-35 and the address's last three bytes) and echoes 'L'.\n"
        "  --kor-password TEXT  the units' access password (at most 9 bytes)\n"
        "  --kor-fault KIND     silent, late, 129, 131, nokor, others (answers\n"
        "                       writes meant for other units), double (echo twice)\n"
        "\n"
        "  --help           this text\n"
        "\n"
        "Example (as root; with sudo as another user):\n"
        "  build/tests/sim/korsim --count 2 --kind fbd\n"
        "Then add controllers with the addresses 127.0.0.2 and 127.0.0.3 in KorPlcStudio.\n"
        "For a map with both protocols run a second korsim, e.g.\n"
        "  build/tests/sim/korsim --count 2 --first 127.0.0.10 --kind cscript\n",
        kMaxCount, kSimDefaultLateMs, kSimMaxLateMs, kSimFaultExceptionCode, int(TSimNetVarPeer::kPort),
        kSimNetVarMaxEntries);
}

// The faults of the options that name host, for the start-up lines.
std::string FaultText(const std::vector<TSimFaultOption> &faults, const QString &host)
{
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

bool ParseNumber(const char *text, long low, long high, long &out)
{
    char *end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < low || value > high)
        return false;
    out = value;
    return true;
}

int Fail(const std::string &why)
{
    std::fprintf(stderr, "korsim: %s\nTry korsim --help.\n", why.c_str());
    return 2;
}

// The network-variable peers, until a stop signal; what arrives at the
// listener is printed as it comes.
int RunNetVarPeers(const std::vector<QString> &hosts, const TSimNetVarOptions &nv, bool moving,
                   const sigset_t &stopSignals)
{
    std::vector<TSimNetVarEntry> entries;
    for (int i = 1; i <= nv.entries; ++i)
        entries.push_back({i, i * 100});
    std::vector<std::unique_ptr<TSimNetVarPeer>> peers;
    for (size_t i = 0; i < hosts.size(); ++i) {
        auto peer = std::make_unique<TSimNetVarPeer>();
        peer->SetGroup(nv.group);
        peer->SetSerial(nv.serial + uint32_t(i));
        peer->SetEntries(entries);
        peer->SetMoving(moving);
        peer->SetFault(nv.fault);
        peer->SetPeriodMs(nv.periodMs);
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
    const timespec slice{0, 200 * 1000 * 1000};
    for (;;) {
        if (sigtimedwait(&stopSignals, nullptr, &slice) > 0)
            break;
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
    if (!find.enabled)
        return true;
    for (size_t i = 0; i < hosts.size(); ++i) {
        auto device = std::make_unique<TSimFindDevice>();
        SimLoadDemoFind(*device, hosts[i], find.typeName.isEmpty() ? QString::fromLatin1(typeName) : find.typeName,
                        firstSerial + uint32_t(i));
        device->SetPassword(find.password);
        device->SetFault(find.fault);
        device->SetTag(254, QByteArray(1, char(find.state)));
        if (!device->Start(hosts[i], find.port)) {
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
    const QString path = QDir(folder).filePath(QStringLiteral("main.map"));
    QSaveFile file(path);
    if (!QFileInfo(folder).isDir() || !file.open(QIODevice::WriteOnly)
        || file.write(TSimCScriptController::MainMapText()) < 0 || !file.commit())
        return Fail("cannot write " + path.toStdString() + ": "
                    + (QFileInfo(folder).isDir() ? file.errorString().toStdString() : std::string("no such folder")));
    std::printf("Wrote %s: the variables of korsim --kind cscript\n", path.toLocal8Bit().constData());
    return 0;
}

int main(int argc, char **argv)
{
    long count = 1;
    long port = TSimController::kModbusPort;
    long udpPort = TSimCScriptController::kUdpPort;
    QString first = QStringLiteral("127.0.0.2");
    TSimKind kind = TSimKind::Fbd;
    bool cscript = false;   // Z-Urirez controllers in place of Modbus ones
    bool moving = true;
    bool chartDemo = false;
    std::vector<TSimFaultOption> faults;
    bool netvar = false;    // network-variable peers in place of controllers
    TSimNetVarOptions nv;
    TSimFindOptions find;   // discovery answerers beside the controllers
    std::vector<std::unique_ptr<TSimFindDevice>> finders;
    QByteArray korPassword;               // KOR-500 units (cscript kind)
    TSimKorFault korFault = TSimKorFault::None;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            PrintHelp();
            return 0;
        }
        if (arg == "--static") {
            moving = false;
            continue;
        }
        if (arg == "--chart-demo") {
            chartDemo = true;
            continue;
        }
        if (arg == "--find") {
            find.enabled = true;
            continue;
        }
        if (i + 1 >= argc)
            return Fail("unknown option or missing value: " + arg);
        const char *value = argv[++i];
        if (arg == "--write-main-map") {
            return WriteMainMap(QString::fromLocal8Bit(value));
        }
        if (arg == "--count") {
            if (!ParseNumber(value, 1, kMaxCount, count))
                return Fail("--count wants a number from 1 to " + std::to_string(kMaxCount));
        } else if (arg == "--port") {
            if (!ParseNumber(value, 1, 65535, port))
                return Fail("--port wants a number from 1 to 65535");
        } else if (arg == "--udp-port") {
            if (!ParseNumber(value, 1, 65535, udpPort))
                return Fail("--udp-port wants a number from 1 to 65535");
        } else if (arg == "--first") {
            first = QString::fromLocal8Bit(value);
        } else if (arg == "--kind") {
            cscript = std::strcmp(value, "cscript") == 0;
            netvar = std::strcmp(value, "netvar") == 0;
            if (std::strcmp(value, "fbd") == 0)
                kind = TSimKind::Fbd;
            else if (std::strcmp(value, "kor") == 0)
                kind = TSimKind::Kor;
            else if (!cscript && !netvar)
                return Fail("--kind wants fbd, kor, cscript or netvar");
        } else if (arg == "--fault") {
            TSimFaultOption fault;
            QString why;
            if (!ParseFaultOption(QString::fromLocal8Bit(value), fault, why))
                return Fail(why.toStdString());
            faults.push_back(fault);
        } else if (arg == "--kor-password") {
            korPassword = QByteArray(value).left(9);
        } else if (arg == "--kor-fault") {
            if (!SimParseKorFault(QString::fromLocal8Bit(value), korFault))
                return Fail("--kor-fault wants silent, late, 129, 131, nokor, others, double or none");
        } else if (QString findWhy; SimParseFindOption(QString::fromStdString(arg), QString::fromLocal8Bit(value), find, findWhy) != 0) {
            if (!findWhy.isEmpty())
                return Fail(findWhy.toStdString());
        } else {
            QString why;
            const int taken = SimParseNetVarOption(QString::fromStdString(arg), QString::fromLocal8Bit(value), nv, why);
            if (taken < 0)
                return Fail(why.toStdString());
            if (taken == 0)
                return Fail("unknown option: " + arg);
        }
    }

    std::vector<QString> hosts;
    for (long i = 0; i < count; ++i) {
        const QString host = SimLoopbackPlus(first, uint32_t(i));
        if (host.isEmpty())
            return Fail("addresses from " + first.toStdString() + " on must stay inside 127.0.0.0/8");
        hosts.push_back(host);
    }
    if (const QString why = CheckFaultOptions(faults, hosts, cscript); !why.isEmpty())
        return Fail(why.toStdString());

    // Block the stop signals before any server thread starts, so that all
    // threads inherit the mask and the main thread alone takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    if (netvar) {
        if (!faults.empty())
            return Fail("--fault is for controllers; network-variable peers take --nv-fault");
        if (find.enabled)
            return Fail("--find is for controllers, not network-variable peers");
        return RunNetVarPeers(hosts, nv, moving, stopSignals);
    }
    if (cscript) {
        // Declared first, so that they outlive the controllers that pass
        // datagrams on to them.
        std::vector<std::unique_ptr<TSimKorUnit>> korUnits;
        std::vector<std::unique_ptr<TSimCScriptController>> units;
        for (long i = 0; i < count; ++i) {
            auto kor = std::make_unique<TSimKorUnit>();
            kor->LoadDemo(hosts[size_t(i)], uint16_t(1001 + i));
            kor->SetPassword(korPassword);
            kor->SetFault(korFault);
            auto sim = std::make_unique<TSimCScriptController>();
            sim->SetOtherHandler([unit = kor.get()](QByteArrayView d) {
                std::vector<std::pair<QByteArray, int>> out;
                for (TSimKorAnswer &a : unit->Handle(d))
                    out.emplace_back(std::move(a.bytes), a.delayMs);
                return out;
            });
            sim->LoadDemo();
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
        int signal = 0;
        sigwait(&stopSignals, &signal);
        std::printf("\nStopping.\n");
        units.clear();
        korUnits.clear();
        return 0;
    }

    const char *kindName = kind == TSimKind::Kor ? "KOR" : "FBD";
    std::vector<std::unique_ptr<TSimController>> controllers;
    for (long i = 0; i < count; ++i) {
        auto sim = std::make_unique<TSimController>(kind);
        sim->LoadDemo();
        sim->SetSerial(uint32_t(100001 + i));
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
    sigwait(&stopSignals, &signal);
    std::printf("\nStopping.\n");
    controllers.clear();
    return 0;
}

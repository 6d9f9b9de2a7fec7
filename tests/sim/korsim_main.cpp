// korsim: simulated Korvel-PLC controllers on loopback addresses, for trying
// KorPlcStudio without hardware. Each controller gets its own address
// (127.0.0.2, 127.0.0.3, ...) and serves Modbus TCP until Ctrl+C or SIGTERM.

#include "sim/SimController.h"
#include "sim/SimNet.h"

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

void PrintHelp()
{
    std::printf(
        "Usage: korsim [--count N] [--first ADDRESS] [--port PORT] [--kind fbd|kor]\n"
        "\n"
        "Starts N simulated controllers on consecutive loopback addresses and serves\n"
        "Modbus TCP on each until Ctrl+C or SIGTERM.\n"
        "\n"
        "  --count N        number of controllers, 1..%d (default 1)\n"
        "  --first ADDRESS  address of the first controller, inside 127.0.0.0/8\n"
        "                   (default 127.0.0.2); the next ones follow it\n"
        "  --port PORT      TCP port (default 502; ports below 1024 need root,\n"
        "                   so as a user choose e.g. --port 1502)\n"
        "  --kind fbd|kor   controller kind (default fbd)\n"
        "  --help           this text\n"
        "\n"
        "Example: korsim --count 2 --first 127.0.0.2 --port 502 --kind fbd\n"
        "Then add controllers with the addresses 127.0.0.2 and 127.0.0.3 in KorPlcStudio.\n",
        kMaxCount);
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

} // namespace

int main(int argc, char **argv)
{
    long count = 1;
    long port = TSimController::kModbusPort;
    QString first = QStringLiteral("127.0.0.2");
    TSimKind kind = TSimKind::Fbd;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            PrintHelp();
            return 0;
        }
        if (i + 1 >= argc)
            return Fail("unknown option or missing value: " + arg);
        const char *value = argv[++i];
        if (arg == "--count") {
            if (!ParseNumber(value, 1, kMaxCount, count))
                return Fail("--count wants a number from 1 to " + std::to_string(kMaxCount));
        } else if (arg == "--port") {
            if (!ParseNumber(value, 1, 65535, port))
                return Fail("--port wants a number from 1 to 65535");
        } else if (arg == "--first") {
            first = QString::fromLocal8Bit(value);
        } else if (arg == "--kind") {
            if (std::strcmp(value, "fbd") == 0)
                kind = TSimKind::Fbd;
            else if (std::strcmp(value, "kor") == 0)
                kind = TSimKind::Kor;
            else
                return Fail("--kind wants fbd or kor");
        } else {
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

    // Block the stop signals before any server thread starts, so that all
    // threads inherit the mask and the main thread alone takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    const char *kindName = kind == TSimKind::Kor ? "KOR" : "FBD";
    std::vector<std::unique_ptr<TSimController>> controllers;
    for (long i = 0; i < count; ++i) {
        auto sim = std::make_unique<TSimController>(kind);
        sim->LoadDemo();
        sim->SetSerial(uint32_t(100001 + i));
        if (!sim->Start(hosts[size_t(i)], uint16_t(port))) {
            std::string why = sim->LastError().toStdString();
            if (port < 1024)
                why += " (ports below 1024 need root; choose another with --port)";
            return Fail(why);
        }
        std::printf("%s:%u  %s controller, serial %u\n", hosts[size_t(i)].toLatin1().constData(),
                    unsigned(sim->Port()), kindName, unsigned(sim->Serial()));
        controllers.push_back(std::move(sim));
    }
    if (kind == TSimKind::Kor)
        std::printf("Each serves the I/O block, identification and 5 KOR channels (0x4000).\n");
    else
        std::printf("Each serves the I/O block, identification, 4 control points, 3 set points,\n"
                    "event coils from 512, project texts and the user function 0x68.\n");
    std::printf("Press Ctrl+C to stop.\n");
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stopSignals, &signal);
    std::printf("\nStopping.\n");
    controllers.clear();
    return 0;
}

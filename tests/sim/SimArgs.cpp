/*
 * Turns a list of command-line words into a TSimArgs and builds the usage text for the simulator.
 * SimParseArgs walks the words and looks each one up in the table from SimKorsimOptions to learn
 * whether it takes a value. It handles the flags and the two options that end parsing itself.
 * Every other option, with its value, goes to TakeValue, which checks numbers and kinds and passes
 * device-search and network-variable options to their own parsers. The first error stops parsing
 * and leaves a message in why, while fields already written to out keep their values.
 */
#include "sim/SimArgs.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// Reads the whole text as a base-10 long within low..high inclusive, and writes out only on
// success. For example, "80x" fails because end stops at 'x', "" fails because end == text, and
// "70000" fails against a high of 65535. Leading spaces and a sign are accepted, as strtol allows
// them.
bool ParseNumber(const char *text, long low, long high, long &out)
{
    char *end = nullptr;
    // strtol sets errno only on overflow, so a stale nonzero errno left from an earlier call would
    // otherwise reject a valid number.
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < low || value > high)
        return false;
    out = value;
    return true;
}

// Stores the message and returns false, so that callers can report and leave in one statement.
bool Fail(std::string &why, std::string text)
{
    why = std::move(text);
    return false;
}

// Linear search by exact, case-sensitive name. The returned pointer points into the static table,
// so it stays valid for the life of the program. Returns nullptr for any name the table lacks.
const TSimOptionName *FindOption(std::string_view name)
{
    for (const TSimOptionName &option : SimKorsimOptions()) {
        if (name == option.name)
            return &option;
    }
    return nullptr;
}

// Printf-style formatting into a std::string in two passes: the first measures the result with a
// null buffer, the second writes it.
std::string Format(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    // The copy is needed because the first vsnprintf uses up args, and a va_list cannot be reused
    // after that.
    va_list again;
    va_copy(again, args);
    const int size = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // A negative size (an encoding error) gives an empty string. The string holds exactly size
    // chars, and its own terminator slot takes the '\0' that vsnprintf writes, hence the size() +
    // 1.
    std::string text(size_t(size > 0 ? size : 0), '\0');
    if (size > 0)
        std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

// One option with its value, taken by name; false: why says what is wrong.
bool TakeValue(const std::string &arg, const char *value, TSimArgs &out, std::string &why)
{
    // ParseNumber leaves the field untouched on failure, so a rejected value never overwrites a
    // default or an earlier valid value.
    if (arg == "--count") {
        if (!ParseNumber(value, 1, kSimMaxCount, out.count))
            return Fail(why, "--count wants a number from 1 to " + std::to_string(kSimMaxCount));
    } else if (arg == "--port") {
        if (!ParseNumber(value, 1, 65535, out.port))
            return Fail(why, "--port wants a number from 1 to 65535");
    } else if (arg == "--udp-port") {
        if (!ParseNumber(value, 1, 65535, out.udpPort))
            return Fail(why, "--udp-port wants a number from 1 to 65535");
    } else if (arg == "--first") {
        out.first = QString::fromLocal8Bit(value);
    } else if (arg == "--kind") {
        // Both flags are recomputed by every --kind, so the last --kind decides them. For cscript
        // or netvar, kind keeps whatever value it had before. For example, "--kind kor --kind
        // cscript" leaves kind at Kor and sets cscript to true.
        out.cscript = std::strcmp(value, "cscript") == 0;
        out.netvar = std::strcmp(value, "netvar") == 0;
        if (std::strcmp(value, "fbd") == 0)
            out.kind = TSimKind::Fbd;
        else if (std::strcmp(value, "kor") == 0)
            out.kind = TSimKind::Kor;
        else if (!out.cscript && !out.netvar)
            return Fail(why, "--kind wants fbd, kor, cscript or netvar");
    } else if (arg == "--fault") {
        // Each --fault appends one entry, so repeating the option adds several faults.
        // ParseFaultOption's own message is passed on unchanged.
        TSimFaultOption fault;
        QString faultWhy;
        if (!ParseFaultOption(QString::fromLocal8Bit(value), fault, faultWhy))
            return Fail(why, faultWhy.toStdString());
        out.faults.push_back(fault);
    } else if (arg == "--kor-password") {
        // Keeps at most the first 9 bytes of the value, and longer text is cut without an error.
        out.korPassword = QByteArray(value).left(9);
    } else if (arg == "--kor-fault") {
        if (!SimParseKorFault(QString::fromLocal8Bit(value), out.korFault))
            return Fail(why, "--kor-fault wants silent, late, 129, 131, nokor, others, double or none");
    } else {
        // The sub-parsers return 0 when the option is not theirs, a negative number when it is
        // theirs but the value is bad (with subWhy explaining why), and anything above 0 on
        // success. The find parser goes first, and the network-variable parser is tried only when
        // the find parser returns 0.
        QString subWhy;
        int taken = SimParseFindOption(QString::fromStdString(arg), QString::fromLocal8Bit(value), out.find, subWhy);
        if (taken == 0)
            taken = SimParseNetVarOption(QString::fromStdString(arg), QString::fromLocal8Bit(value), out.nv, subWhy);
        if (taken < 0)
            return Fail(why, subWhy.toStdString());
        // Only names in the option table reach this point, so this branch fires for a table entry
        // that no branch or sub-parser handles.
        if (taken == 0)
            return Fail(why, "unknown option: " + arg);
    }
    return true;
}

} // namespace

// Each entry gives an option's exact name and whether the next word is its value. An option needs
// an entry here and handling in SimParseArgs or TakeValue; without the entry it is rejected as
// unknown before any handling. The function-local static is built once, on the first call.
const std::vector<TSimOptionName> &SimKorsimOptions()
{
    static const std::vector<TSimOptionName> options = {
        {"--help", false}, {"-h", false}, {"--write-main-map", true},
        // the controllers
        {"--count", true}, {"--first", true}, {"--kind", true}, {"--static", false}, {"--chart-demo", false},
        {"--fault", true}, {"--port", true}, {"--udp-port", true},
        // the device search answerers
        {"--find", false}, {"--find-port", true}, {"--find-password", true}, {"--find-type", true},
        {"--find-state", true}, {"--find-fault", true},
        // the KOR-500 units of the cscript kind
        {"--kor-password", true}, {"--kor-fault", true},
        // the network-variable peers
        {"--nv-port", true}, {"--nv-group", true}, {"--nv-serial", true}, {"--nv-entries", true},
        {"--nv-period", true}, {"--nv-listen", true}, {"--nv-fault", true},
    };
    return options;
}

bool SimParseArgs(const std::vector<std::string> &args, TSimArgs &out, std::string &why)
{
    // An index loop is used because an option with a value also consumes the word after it.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        const TSimOptionName *option = FindOption(arg);
        if (!option)
            return Fail(why, "unknown option: " + arg);
        if (!option->takesValue) {
            // Help returns at once without looking at later words, so "--help --count x" succeeds
            // and sets only help.
            if (arg == "--help" || arg == "-h") {
                out.help = true;
                return true;
            }
            if (arg == "--static")
                out.moving = false;
            else if (arg == "--chart-demo")
                out.chartDemo = true;
            else if (arg == "--find")
                out.find.enabled = true;
            continue;
        }
        // A value-taking option given as the last word has no value to take.
        if (i + 1 >= args.size())
            return Fail(why, "missing value: " + arg);
        // The increment skips the value so that it is never looked up as an option. A value that
        // looks like an option is still taken: "--first --static" sets first to the text
        // "--static". The pointer stays valid for as long as args lives.
        const char *value = args[++i].c_str();
        // Ends parsing successfully right away, so any later words are neither applied nor
        // checked.
        if (arg == "--write-main-map") {
            out.writeMainMap = true;
            out.mainMapFolder = QString::fromLocal8Bit(value);
            return true;
        }
        // TakeValue has already filled why when it fails.
        if (!TakeValue(arg, value, out, why))
            return false;
    }
    return true;
}

// The conversions in the text take the six trailing arguments in order: the maximum count, the
// default late delay, the maximum late delay, the exception code, the network-variable port and
// the maximum number of entries. Any literal percent sign added to the text must be written as %%.
std::string SimHelpText()
{
    // The netvar port constant is cast to int because %d expects an int. Because the maximum count
    // and the fault limits come from the same constants that the checks use, the usage text and
    // the checks stay in step.
    return Format(
        "Usage: korsim [--count N] [--first ADDRESS] [--kind fbd|kor|cscript]\n"
        "              [--static] [--chart-demo] [--fault KIND@ADDRESS[,ADDRESS...]]...\n"
        "              [--port PORT] [--udp-port PORT]\n"
        "              [--find] [--find-port PORT] [--find-password TEXT] [--find-state CODE]\n"
        "              [--find-type TEXT] [--find-fault KIND]\n"
        "              [--kor-password TEXT] [--kor-fault KIND]\n"
        "       korsim --write-main-map FOLDER\n"
        "       korsim --kind netvar [--count N] [--first ADDRESS] [--static] [--nv-port PORT]\n"
        "              [--nv-group N] [--nv-serial N] [--nv-entries N] [--nv-period MS]\n"
        "              [--nv-listen PORT] [--nv-fault KIND]\n"
        "       korsim --help | -h\n"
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
        "  --help, -h       this text\n"
        "\n"
        "Example (as root; with sudo as another user):\n"
        "  build/tests/sim/korsim --count 2 --kind fbd\n"
        "Then add controllers with the addresses 127.0.0.2 and 127.0.0.3 in KorPlcStudio.\n"
        "For a map with both protocols run a second korsim, e.g.\n"
        "  build/tests/sim/korsim --count 2 --first 127.0.0.10 --kind cscript\n",
        kSimMaxCount, kSimDefaultLateMs, kSimMaxLateMs, kSimFaultExceptionCode, int(TSimNetVarPeer::kPort),
        kSimNetVarMaxEntries);
}

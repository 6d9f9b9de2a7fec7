#pragma once

#include "sim/SimCScript.h"
#include "sim/SimController.h"
#include "sim/SimFault.h"
#include "sim/SimFind.h"
#include "sim/SimKor500.h"
#include "sim/SimNetVar.h"

#include <QByteArray>
#include <QString>

#include <string>
#include <string_view>
#include <vector>

// korsim's command line: the options it takes, how it reads them and its
// help text, kept together so that the help cannot leave out an option.

constexpr int kSimMaxCount = 200;

struct TSimOptionName {
    const char *name;
    bool takesValue;   // false: a switch
};

// Every option korsim takes. The parser refuses any other, so this list is
// what the help text is checked against.
const std::vector<TSimOptionName> &SimKorsimOptions();

// What the command line asks for.
struct TSimArgs {
    bool help = false;                     // --help, -h
    bool writeMainMap = false;             // --write-main-map: write it into
    QString mainMapFolder;                 // this folder and exit
    long count = 1;                        // --count
    long port = TSimController::kModbusPort; // --port (fbd, kor)
    long udpPort = TSimCScriptController::kUdpPort;
    QString first = QStringLiteral("127.0.0.2");
    TSimKind kind = TSimKind::Fbd;
    bool cscript = false;                  // Z-Urirez controllers in place of Modbus ones
    bool netvar = false;                   // network-variable peers in place of controllers
    bool moving = true;                    // not --static
    bool chartDemo = false;
    std::vector<TSimFaultOption> faults;
    TSimNetVarOptions nv;
    TSimFindOptions find;                  // discovery answerers beside the controllers
    QByteArray korPassword;                // KOR-500 units (cscript kind)
    TSimKorFault korFault = TSimKorFault::None;
};

// Reads argv[1..argc-1] into out; false: why says what is wrong. --help and
// --write-main-map end the reading: what follows them is not looked at.
bool SimParseArgs(const std::vector<std::string> &args, TSimArgs &out, std::string &why);

// The text of korsim --help.
std::string SimHelpText();

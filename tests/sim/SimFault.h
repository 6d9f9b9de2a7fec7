#pragma once

#include <QString>
#include <QStringList>

#include <vector>

class TSimController;
class TSimCScriptController;

// Faults that korsim can give chosen controllers from its command line, so
// that the program's handling of controllers that misbehave can be tried by
// hand. Each maps onto a switch of the simulators.

enum class TSimFaultKind {
    Silent,      // takes every request, never answers
    Late,        // answers, but after the program has given up waiting
    Exception,   // Modbus exception answer, code 4 (server device failure)
    Close,       // sends half of each answer, then closes the connection
};

// The delay of `late` when the option names none: longer than the program
// waits for any answer (its longest wait, for a flash block write, is 4 s).
constexpr int kSimDefaultLateMs = 5000;
constexpr int kSimMaxLateMs = 60000;
constexpr int kSimFaultExceptionCode = 4;

struct TSimFaultOption {
    TSimFaultKind kind = TSimFaultKind::Silent;
    int lateMs = 0;       // Late only: how long each answer waits
    QStringList hosts;    // the controllers it applies to, dotted text
};

// Parses the value of one --fault option:
//   KIND@ADDRESS[,ADDRESS...]
// where KIND is silent, late, late:MS (MS from 1 to 60000), exception or
// close, and every ADDRESS lies in 127.0.0.0/8. false: why says what is wrong.
bool ParseFaultOption(const QString &text, TSimFaultOption &out, QString &why);

// What is wrong with faults for the controllers about to be started on
// hosts (an address that is none of them; exception or close for the
// cscript kind, whose UDP protocol has neither); empty when nothing is.
QString CheckFaultOptions(const std::vector<TSimFaultOption> &faults, const std::vector<QString> &hosts,
                          bool cscript);

// Turns the fault's switch on; the caller picks the controllers it names.
void ApplyFault(TSimController &sim, const TSimFaultOption &fault);
// false, nothing changed, for a fault the Z-Urirez simulator does not have.
bool ApplyFault(TSimCScriptController &sim, const TSimFaultOption &fault);

// The option's kind as written on the command line ("late", ...).
QString SimFaultName(TSimFaultKind kind);

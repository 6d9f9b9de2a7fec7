/*
 * Turns --fault option text into TSimFaultOption values, checks a set of them against the
 * simulated addresses, and applies one to a controller. ParseFaultOption takes
 * KIND[:MS]@ADDRESS[,ADDRESS...], where only late takes a delay. It stores each address once, in
 * the spelling SimLoopbackPlus(address, 0) gives, so that CheckFaultOptions can compare addresses
 * as strings with the controllers' hosts. CheckFaultOptions returns the first problem as text, or
 * an empty string. ApplyFault sets one controller switch per kind; the cscript overload accepts
 * only silent and late.
 */
#include "sim/SimFault.h"

#include "sim/SimCScript.h"
#include "sim/SimController.h"
#include "sim/SimNet.h"

#include <algorithm>
#include <iterator>

namespace {

struct TKindName {
    TSimFaultKind kind;
    const char *name;
};

// Parsing and naming both use this table. A kind missing here cannot be parsed, and SimFaultName
// gives it an empty string.
constexpr TKindName kKindNames[] = {
    {TSimFaultKind::Silent, "silent"},
    {TSimFaultKind::Late, "late"},
    {TSimFaultKind::Exception, "exception"},
    {TSimFaultKind::Close, "close"},
};

} // namespace

QString SimFaultName(TSimFaultKind kind)
{
    for (const TKindName &k : kKindNames) {
        if (k.kind == kind)
            return QLatin1String(k.name);
    }
    return {};
}

bool ParseFaultOption(const QString &text, TSimFaultOption &out, QString &why)
{
    const qsizetype at = text.indexOf(QLatin1Char('@'));
    if (at < 0 || text.indexOf(QLatin1Char('@'), at + 1) >= 0) {
        why = QStringLiteral("--fault %1: want KIND@ADDRESS[,ADDRESS...], e.g. late@127.0.0.3").arg(text);
        return false;
    }
    const QString kindText = text.left(at);
    // Text before the first ':' names the kind: "late:250" gives "late", and "exception" gives
    // itself.
    const QString kindName = kindText.section(QLatin1Char(':'), 0, 0);
    const auto known = std::find_if(std::begin(kKindNames), std::end(kKindNames),
                                     [&](const TKindName &k) { return kindName == QLatin1String(k.name); });
    if (known == std::end(kKindNames)) {
        why = QStringLiteral("--fault %1: unknown fault \"%2\" (silent, late, late:MS, exception or close)")
                  .arg(text, kindName);
        return false;
    }

    TSimFaultOption option;
    option.kind = known->kind;
    if (option.kind == TSimFaultKind::Late)
        option.lateMs = kSimDefaultLateMs;
    if (kindText.contains(QLatin1Char(':'))) {
        if (option.kind != TSimFaultKind::Late) {
            why = QStringLiteral("--fault %1: only late takes a delay").arg(text);
            return false;
        }
        bool ok = false;
        // "late:250" gives "250". "late:" gives an empty string, which the digit check rejects.
        const QString msText = kindText.mid(kindName.size() + 1);
        const int ms = msText.toInt(&ok);
        // toInt takes a sign and spaces; a delay is written as plain digits.
        const bool digits = !msText.isEmpty() &&
                            std::all_of(msText.begin(), msText.end(), [](QChar c) { return c.isDigit(); });
        // "late:+5" and "late: 5" pass toInt as 5 but fail the digit check. "late:0" fails the
        // lower bound.
        if (!ok || !digits || ms < 1 || ms > kSimMaxLateMs) {
            why = QStringLiteral("--fault %1: the delay of late is 1 to %2 ms").arg(text).arg(kSimMaxLateMs);
            return false;
        }
        option.lateMs = ms;
    }

    // Entries are trimmed, so "a, b" works. A trailing comma leaves an empty entry, reported as a
    // missing address.
    const QStringList addresses = text.mid(at + 1).split(QLatin1Char(','));
    for (const QString &raw : addresses) {
        const QString address = raw.trimmed();
        if (address.isEmpty()) {
            why = QStringLiteral("--fault %1: an address is missing").arg(text);
            return false;
        }
        in_addr ip{};
        QString bad;
        if (!SimParseLoopback(address, ip, bad)) {
            why = QStringLiteral("--fault %1: %2").arg(text, bad);
            return false;
        }
        // The same spelling as the controllers' own addresses, to compare.
        const QString canonical = SimLoopbackPlus(address, 0);
        if (canonical.isEmpty()) {
            why = QStringLiteral("--fault %1: %2 cannot be a controller's address").arg(text, address);
            return false;
        }
        if (!option.hosts.contains(canonical))
            option.hosts.append(canonical);
    }
    // out is written only on success, so a failed parse leaves the caller's option as it was.
    out = option;
    return true;
}

QString CheckFaultOptions(const std::vector<TSimFaultOption> &faults, const std::vector<QString> &hosts,
                          bool cscript)
{
    for (const TSimFaultOption &fault : faults) {
        // For the cscript kind, exception and close are rejected before any address is checked.
        if (cscript && fault.kind != TSimFaultKind::Silent && fault.kind != TSimFaultKind::Late) {
            return QStringLiteral("--fault %1: the cscript kind (UDP) has no such fault; it can be silent or late")
                .arg(SimFaultName(fault.kind));
        }
        for (const QString &host : fault.hosts) {
            if (std::find(hosts.begin(), hosts.end(), host) != hosts.end())
                continue;
            // The message names the hosts: "none is" when there are none, the single host when
            // there is one, otherwise the first to the last.
            QString simulated = QStringLiteral("none is");
            if (hosts.size() == 1)
                simulated = QStringLiteral("the only one is %1").arg(hosts.front());
            else if (hosts.size() > 1)
                simulated = QStringLiteral("they are %1 to %2").arg(hosts.front(), hosts.back());
            return QStringLiteral("--fault %1@%2: no controller is simulated there (%3)")
                .arg(SimFaultName(fault.kind), host, simulated);
        }
    }
    return {};
}

void ApplyFault(TSimController &sim, const TSimFaultOption &fault)
{
    switch (fault.kind) {
    case TSimFaultKind::Silent:
        sim.SetSilent(true);
        break;
    case TSimFaultKind::Late:
        sim.SetLateMs(fault.lateMs);
        break;
    case TSimFaultKind::Exception:
        // Every exception fault uses the same code, kSimFaultExceptionCode.
        sim.SetException(kSimFaultExceptionCode);
        break;
    case TSimFaultKind::Close:
        sim.SetCloseMidFrame(true);
        break;
    }
}

bool ApplyFault(TSimCScriptController &sim, const TSimFaultOption &fault)
{
    switch (fault.kind) {
    case TSimFaultKind::Silent:
        sim.SetSilent(true);
        return true;
    case TSimFaultKind::Late:
        sim.SetLateMs(fault.lateMs);
        return true;
    case TSimFaultKind::Exception:
    // These kinds leave the UDP controller unchanged and return false. CheckFaultOptions with
    // cscript set already reports them as errors.
    case TSimFaultKind::Close:
        break;
    }
    return false;
}

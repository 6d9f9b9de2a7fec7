/*
 * Builds a pair of network namespaces joined by a veth pair for one test, removes them again, and
 * runs commands and child test processes inside them. Every ip and nsenter call goes through Run,
 * which waits a bounded time and returns the merged output. The constructor checks what it needs,
 * deletes namespaces left by dead processes, and derives names from the process id and a serial.
 * It then adds both namespaces, creates the veth pair inside A with its peer in B, and configures
 * each side, stopping at the first failure with the reason in m_error. StartChild reruns this test
 * program inside a namespace through Start. WaitReady and FinishChild then collect that child's
 * output until it reports ready or ends.
 */
#include "common/Netns.h"

#include "sim/SimNetVar.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <atomic>
#include <cerrno>
#include <chrono>

#include <signal.h>
#include <unistd.h>

namespace kortest {

namespace {

// The prefix opens every namespace name made here, and RemoveStale matches it followed by a pid,
// 'n', a serial and 'a' or 'b'.
const QString kPrefix = QLatin1String(kSimTestNamespacePrefix);
const QString kIp = QStringLiteral("/usr/sbin/ip");
const QString kNsenter = QStringLiteral("/usr/bin/nsenter");

// nsenter switches the network namespace alone. "ip -n" and "ip netns exec"
// also make the root mount a slave and mount /sys again, which fails where
// "/" is no mount point (a build root entered by chroot).
QString NetworkNamespaceOption(const QString &name)
{
    // "ip netns add" bind-mounts each namespace at /run/netns/<name>, which is the file nsenter
    // opens here.
    return QStringLiteral("--net=/run/netns/") + name;
}

// ip arguments run inside the namespace.
QStringList InNamespace(const QString &name, const QStringList &ipArguments)
{
    // For example, name "Xa" with {"addr", "add", ...} gives {"--net=/run/netns/Xa",
    // "/usr/sbin/ip", "addr", "add", ...}.
    return QStringList{NetworkNamespaceOption(name), kIp} + ipArguments;
}

// Namespaces named after a process that no longer runs.
void RemoveStale()
{
    QString list;
    // When the list cannot be read, nothing is removed and the caller goes on.
    if (!TNetnsPair::Ip({QStringLiteral("netns"), QStringLiteral("list")}, &list))
        return;
    // MultilineOption lets ^ match at each line of the listing; capture 1 is the whole namespace
    // name and capture 2 the pid digits.
    static const QRegularExpression name(QStringLiteral("^(%1(\\d+)n\\d+[ab])\\b").arg(kPrefix),
                                         QRegularExpression::MultilineOption);
    for (auto it = name.globalMatch(list); it.hasNext();) {
        const auto m = it.next();
        const pid_t pid = pid_t(m.captured(2).toLongLong());
        // The own pid is skipped so this process's live pairs stay. Signal 0 only probes the
        // process: ESRCH means it is gone, while EPERM (it exists under another owner) keeps its
        // namespaces.
        if (pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH)
            TNetnsPair::Ip({QStringLiteral("netns"), QStringLiteral("delete"), m.captured(1)});
    }
}

} // namespace

QString TNetnsPair::Unavailable()
{
    // Checks run in this order, so only the first unmet need is reported.
    if (::geteuid() != 0)
        return QStringLiteral("network namespaces need root");
    if (!QFileInfo(kIp).isExecutable())
        return kIp + QStringLiteral(" is missing (Debian package iproute2)");
    if (!QFileInfo(kNsenter).isExecutable())
        return kNsenter + QStringLiteral(" is missing (Debian package util-linux)");
    return {};
}

bool TNetnsPair::Ip(const QStringList &arguments, QString *output)
{
    // "-n name" goes through nsenter rather than ip's own option, for the mount reason noted above
    // NetworkNamespaceOption.
    if (arguments.size() >= 2 && arguments.front() == QStringLiteral("-n"))
        return IpIn(arguments.at(1), arguments.mid(2), output);
    return Run(kIp, arguments, output);
}

bool TNetnsPair::IpIn(const QString &name, const QStringList &arguments, QString *output)
{
    return Run(kNsenter, InNamespace(name, arguments), output);
}

bool TNetnsPair::Run(const QString &program, const QStringList &arguments, QString *output)
{
    QProcess ip;
    ip.setProcessChannelMode(QProcess::MergedChannels);
    ip.start(program, arguments);
    // Allows up to 5 s to start and then 10 s to finish. On either time-out the process is killed,
    // and whatever it wrote is still returned.
    const bool done = ip.waitForStarted(5000) && ip.waitForFinished(10000);
    if (!done)
        ip.kill();
    const QString text = QString::fromLocal8Bit(ip.readAll());
    if (output)
        *output = text;
    // Success needs a normal exit with code 0, not just a finished run.
    return done && ip.exitStatus() == QProcess::NormalExit && ip.exitCode() == 0;
}

TNetnsPair::TNetnsPair()
{
    // On this path m_a and m_b keep empty names, so the destructor deletes nothing.
    if (const QString why = Unavailable(); !why.isEmpty()) {
        m_error = why;
        return;
    }
    RemoveStale();
    // The serial is shared by every pair in the process; fetch_add gives each pair its own number
    // even across threads.
    static std::atomic<int> serial{0};
    // For example, pid 1234 and the third pair give "1234n2". Side A's namespace is then the
    // prefix plus "1234n2a", and its device is "kv1234n2a".
    const QString run = QString::number(::getpid()) + u'n' + QString::number(serial.fetch_add(1));
    m_a = {kPrefix + run + u'a', QStringLiteral("kv") + run + u'a', QStringLiteral("10.254.18.1")};
    m_b = {kPrefix + run + u'b', QStringLiteral("kv") + run + u'b', QStringLiteral("10.254.18.2")};
    // Only A is checked because B's name has the same length. A 7-digit pid with a 4-digit serial
    // gives 2+7+1+4+1 = 15 characters, just inside the limit.
    if (m_a.Device.size() > 15) { // IFNAMSIZ - 1
        m_error = QStringLiteral("device name too long: ") + m_a.Device;
        return;
    }
    for (const TSide *side : {&m_a, &m_b}) {
        const QStringList step{QStringLiteral("netns"), QStringLiteral("add"), side->Namespace};
        QString out;
        // The names are set before this loop, so after a failure here the destructor still tries
        // to delete both namespaces.
        if (!Ip(step, &out)) {
            m_error = QStringLiteral("ip ") + step.join(u' ') + QStringLiteral(": ") + out.trimmed();
            return;
        }
    }
    // Made inside A with its peer inside B: never seen by the machine.
    const QStringList pair{QStringLiteral("link"), QStringLiteral("add"), m_a.Device, QStringLiteral("type"),
                           QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"), m_b.Device,
                           QStringLiteral("netns"), m_b.Namespace};
    // The "netns" argument creates the peer directly in B, so neither end ever exists in the
    // machine's own namespace.
    if (QString out; !IpIn(m_a.Namespace, pair, &out)) {
        m_error = QStringLiteral("ip (in ") + m_a.Namespace + QStringLiteral(") ") + pair.join(u' ')
            + QStringLiteral(": ") + out.trimmed();
        return;
    }
    for (const TSide *side : {&m_a, &m_b}) {
        const QStringList sideSteps[] = {
            {QStringLiteral("addr"), QStringLiteral("add"), side->Address + QStringLiteral("/24"),
             QStringLiteral("dev"), side->Device},
            {QStringLiteral("link"), QStringLiteral("set"), side->Device, QStringLiteral("up")},
            {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")},
            // As on a PC: 255.255.255.255 without a chosen source goes out here.
            {QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("default"), QStringLiteral("dev"),
             side->Device},
        };
        // Steps run in the listed order, and the first failure ends the constructor with the rest
        // undone.
        for (const QStringList &step : sideSteps) {
            QString out;
            if (!IpIn(side->Namespace, step, &out)) {
                m_error = QStringLiteral("ip (in ") + side->Namespace + QStringLiteral(") ") + step.join(u' ')
                    + QStringLiteral(": ") + out.trimmed();
                return;
            }
        }
    }
}

TNetnsPair::~TNetnsPair()
{
    // Deleting a namespace takes its end of the veth pair, and with it the pair.
    for (const TSide *side : {&m_a, &m_b}) {
        // Deletion results are ignored. A namespace that was named but never added just makes ip
        // fail.
        if (!side->Namespace.isEmpty())
            Ip({QStringLiteral("netns"), QStringLiteral("delete"), side->Namespace});
    }
}

std::unique_ptr<QProcess> TNetnsPair::Start(const TSide &side, const QString &program,
                                            const QStringList &arguments, const QProcessEnvironment &env) const
{
    auto process = std::make_unique<QProcess>();
    // Entries in env replace system variables of the same name.
    QProcessEnvironment all = QProcessEnvironment::systemEnvironment();
    all.insert(env);
    process->setProcessEnvironment(all);
    process->setProcessChannelMode(QProcess::MergedChannels);
    // The process is not waited for here; the caller checks that it started.
    process->start(kNsenter, QStringList{NetworkNamespaceOption(side.Namespace), program} + arguments);
    return process;
}

std::unique_ptr<QProcess> StartChild(const TNetnsPair &pair, const TNetnsPair::TSide &side,
                                     const QString &childTest, const char *roleVariable, const QString &role,
                                     TChildEnv env)
{
    QProcessEnvironment e;
    // The role goes in first, so an env entry with the same variable name replaces it.
    e.insert(QString::fromLatin1(roleVariable), role);
    for (const auto &[name, value] : env)
        e.insert(QString::fromLatin1(name), value);
    auto child = pair.Start(side, QCoreApplication::applicationFilePath(),
                            {QStringLiteral("--gtest_filter=") + childTest}, e);
    // The check is non-fatal: the child is returned anyway, and later waits on it then fail.
    EXPECT_TRUE(child->waitForStarted(5000)) << role.toStdString();
    return child;
}

bool WaitReady(QProcess &child, QByteArray &output, int childMs)
{
    const auto start = std::chrono::steady_clock::now();
    // Each pass waits at most 100 ms, so the loop can run up to about 100 ms past childMs. Output
    // is appended to the caller's buffer, which keeps bytes read before READY.
    while (!output.contains("READY\n") && child.state() != QProcess::NotRunning
           && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(childMs)) {
        child.waitForReadyRead(100);
        output += child.readAll();
    }
    // Checks again so that a READY line read in the last pass counts even if the child has already
    // ended.
    return output.contains("READY\n");
}

bool FinishChild(QProcess &child, QByteArray &output, int childMs)
{
    // The child's standard input is closed, so any read from it sees end of file.
    child.closeWriteChannel();
    if (!child.waitForFinished(childMs + 2000))
        child.kill();
    // After a kill this waits up to 1 s more so the exit status and remaining output can be read.
    // A killed child ends with CrashExit and so returns false.
    child.waitForFinished(1000);
    output += child.readAll();
    return child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

} // namespace kortest

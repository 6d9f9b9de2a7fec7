#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <memory>
#include <utility>

namespace kortest {

// Two network namespaces joined by a veth pair, made for one test and
// removed when the object goes, also when the test fails. A real link for
// broadcast tests that must never touch the machine's own network: nothing
// is created outside the two namespaces.
//
//   namespace A: device A.Device, address A.Address/24, lo up, default route
//   namespace B: device B.Device, address B.Address/24, lo up, default route
//
// setns() moves only the calling thread, so code runs inside a namespace as a
// child process (through nsenter, which switches the network namespace
// alone): Start().
//
// Needs root, iproute2's ip (/usr/sbin/ip) and util-linux's nsenter. Namespaces of earlier runs
// that died before they could remove theirs are removed on the way.
class TNetnsPair
{
public:
    struct TSide
    {
        QString Namespace;
        QString Device;
        QString Address; // dotted
    };

    // Why pairs cannot be made here (not root, no ip); empty when they can.
    static QString Unavailable();

    TNetnsPair();
    ~TNetnsPair();
    TNetnsPair(const TNetnsPair &) = delete;
    TNetnsPair &operator=(const TNetnsPair &) = delete;

    // false: Error() says which step failed.
    bool Ok() const { return m_error.isEmpty(); }
    const QString &Error() const { return m_error; }
    const TSide &A() const { return m_a; }
    const TSide &B() const { return m_b; }

    // Starts program with arguments inside the side's namespace, its
    // environment the test's own plus env. The caller waits for it (bounded).
    std::unique_ptr<QProcess> Start(const TSide &side, const QString &program, const QStringList &arguments,
                                    const QProcessEnvironment &env) const;

    // Runs ip with arguments (bounded); false with its output in *output.
    // "-n name ..." runs the rest inside that namespace, as IpIn.
    static bool Ip(const QStringList &arguments, QString *output = nullptr);
    // The same inside the named namespace.
    static bool IpIn(const QString &name, const QStringList &arguments, QString *output = nullptr);

private:
    static bool Run(const QString &program, const QStringList &arguments, QString *output);

    TSide m_a;
    TSide m_b;
    QString m_error;
};

// A namespace test runs its sides as child processes of the test program
// itself: the child sees its role in an environment variable and then runs
// the one child test registered for it. A child says "READY\n" once it
// listens, and ends with exit code 0 when its side went well; its output goes
// to the message of a failure.

// Variables set for a child besides its role.
using TChildEnv = std::initializer_list<std::pair<const char *, QString>>;

// This program again inside the side's namespace, running only childTest
// ("Suite.Name") with roleVariable set to role and env besides. A child that
// did not start fails the calling test (non-fatally).
std::unique_ptr<QProcess> StartChild(const TNetnsPair &pair, const TNetnsPair::TSide &side,
                                     const QString &childTest, const char *roleVariable, const QString &role,
                                     TChildEnv env = {});

// Collects the child's output into output until it holds "READY\n", the
// child ends, or childMs pass; true when the line came.
bool WaitReady(QProcess &child, QByteArray &output, int childMs);

// Waits for the child's end, childMs (the longest it may take) and 2 s more,
// then kills it; the rest of its output goes to output. true when it ended by
// itself with exit code 0.
bool FinishChild(QProcess &child, QByteArray &output, int childMs);

} // namespace kortest

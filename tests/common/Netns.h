#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>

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

} // namespace kortest

#pragma once

// An import run in a child process, for the tests that stop or kill an
// import while it writes: the test program runs itself again with only one
// child test chosen. Child tests are disabled, so that an ordinary run skips
// them, and read what to import from the environment variable
// KOR_IMPORT_CHILD, one value a line.

#include "shell/Importtemp.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace kortest {

// The entry of zeros that keeps a child writing: hundreds of milliseconds
// even on a fast disk, from an archive of half a MiB; and how much of it the
// child has written when the test catches it.
constexpr quint64 kChildEntryBytes = 512ull << 20;
constexpr qint64 kCaughtBytes = 32 << 20;

// The values a child test was given; empty in an ordinary run.
inline QStringList ImportChildJob()
{
    const QString job = qEnvironmentVariable("KOR_IMPORT_CHILD");
    return job.isEmpty() ? QStringList() : job.split(QLatin1Char('\n'));
}

// The bytes of a file, or of all files below a folder (links not followed).
inline qint64 TreeBytes(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isDir() || info.isSymLink())
        return info.exists() ? info.size() : 0;
    qint64 total = 0;
    QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

// The entries of folder that have the form of an import's temporary.
inline QStringList ImportTemps(const QString &folder)
{
    QStringList temps;
    for (const QString &name : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                      | QDir::NoDotAndDotDot)) {
        if (IsImportTempName(name))
            temps << name;
    }
    return temps;
}

// Why a file cannot be written without a name (O_TMPFILE) in folder as an
// import writes it there, for a test that needs one to skip with; empty
// when it can. Some file systems cannot (network ones among them), and a
// file so made is named through /proc, which a chroot may lack. Only the
// failures on which the import itself writes a named file instead are such
// a reason: any other (a folder that cannot be written, no descriptor left)
// fails the import, and fails the test here too rather than skip it.
inline QString WhyNoUnnamedFiles(const QString &folder)
{
    if (::access("/proc/self/fd", X_OK) != 0)
        return QStringLiteral("no /proc/self/fd to name a file without a name through");
    const int fd = ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        const int code = errno;
        const QString why = QStringLiteral("the file system of %1 makes no file without a name (O_TMPFILE): %2")
                                .arg(folder, QString::fromLocal8Bit(std::strerror(code)));
        if (!importtemp_detail::NoUnnamedFilesHere(code))
            ADD_FAILURE() << "an import would fail here rather than write a named file: " << why.toStdString();
        return why;
    }
    ::close(fd);
    return {};
}

class TImportChild
{
public:
    TImportChild() = default;
    ~TImportChild() { Kill(SIGKILL); }
    TImportChild(const TImportChild &) = delete;
    TImportChild &operator=(const TImportChild &) = delete;

    // Runs the disabled test named test ("Suite.DISABLED_Name") of this
    // program with job handed over.
    bool Start(const char *test, const QStringList &job)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KOR_IMPORT_CHILD"), job.join(QLatin1Char('\n')));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--gtest_filter=") + QString::fromLatin1(test),
                         QStringLiteral("--gtest_also_run_disabled_tests")});
        return m_process.waitForStarted(10000);
    }

    // Waits until folder holds one temporary of the import's form with at
    // least bytes in it, while the child still runs; the temporary's path,
    // or empty (with a test failure) when the child ended first or none came
    // in time. Polls, so that the child is caught in the middle of writing.
    QString WaitForTemp(const QString &folder, qint64 bytes)
    {
        QString found;
        const bool caught = PollWhileRunning([&] {
            const QStringList temps = ImportTemps(folder);
            if (temps.size() != 1 || TreeBytes(folder + temps.front()) < bytes)
                return false;
            found = folder + temps.front();
            return true;
        });
        if (!caught)
            ADD_FAILURE() << "no temporary of " << bytes << " bytes in " << folder.toStdString();
        return found;
    }

    // Waits until the child holds open a file without a name (O_TMPFILE) in
    // folder with at least bytes in it; false (with a test failure) when
    // the child ended first or none came in time.
    bool WaitForUnnamedFile(const QString &folder, qint64 bytes)
    {
        const QString fds = QStringLiteral("/proc/%1/fd/").arg(m_process.processId());
        // The kernel shows such a file as "<folder>/#<inode> (deleted)".
        const QString prefix = QFileInfo(folder).canonicalFilePath() + QStringLiteral("/#");
        const bool caught = PollWhileRunning([&] {
            for (const QString &fd : QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
                const QByteArray link = QFile::encodeName(fds + fd);
                char buffer[4096];
                const ssize_t length = ::readlink(link.constData(), buffer, sizeof buffer);
                const QString target = QFile::decodeName(QByteArray(buffer, length > 0 ? length : 0));
                struct stat st{};
                if (target.startsWith(prefix) && target.endsWith(QStringLiteral(" (deleted)"))
                    && ::stat(link.constData(), &st) == 0 && st.st_size >= bytes)
                    return true;
            }
            return false;
        });
        if (!caught)
            ADD_FAILURE() << "no file without a name of " << bytes << " bytes in " << folder.toStdString();
        return caught;
    }

    // Stops the child with SIGSTOP and waits, bounded, until the kernel
    // shows it stopped: nothing it writes changes from then on.
    bool Pause()
    {
        const pid_t pid = pid_t(m_process.processId());
        ::kill(pid, SIGSTOP);
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 10000) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (!stat.open(QIODevice::ReadOnly))
                return false;
            // "pid (name) state ...": the state follows the name's ")".
            const QByteArray line = stat.readAll();
            const qsizetype close = line.lastIndexOf(')');
            if (close >= 0 && line.size() > close + 2 && line[close + 2] == 'T')
                return true;
            QThread::usleep(200);
        }
        return false;
    }

    // Ends the child with signal (a stopped one too) and waits, bounded, for
    // it to be gone.
    void Kill(int signal)
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        const pid_t pid = pid_t(m_process.processId());
        ::kill(pid, signal);
        ::kill(pid, SIGCONT);
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    bool EndedBy(int signal) const
    {
        return m_process.state() == QProcess::NotRunning && m_process.exitStatus() == QProcess::CrashExit
               && m_process.exitCode() == signal;
    }

private:
    // Polls caught, for at most 30 s, while the child runs; false (with a
    // test failure naming what the child printed) when it ended first.
    bool PollWhileRunning(const std::function<bool()> &caught)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 30000) {
            if (m_process.state() != QProcess::Running || m_process.waitForFinished(0)) {
                ADD_FAILURE() << "the child ended before it was caught writing:\n"
                              << m_process.readAll().toStdString();
                return false;
            }
            if (caught())
                return true;
            QThread::usleep(500);
        }
        return false;
    }

    QProcess m_process;
};

} // namespace kortest

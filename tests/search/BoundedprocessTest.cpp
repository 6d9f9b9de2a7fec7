#include <gtest/gtest.h>

#include "common/TestUtil.h"
#include "search/Boundedprocess.h"

#include <QTemporaryDir>

#include <cerrno>
#include <csignal>

// A program run and watched without blocking: what it writes is taken
// however much it writes, and killing it takes whatever it started along.

namespace {

using namespace std::chrono_literals;

bool RunToEnd(TBoundedProcess &p)
{
    return kortest::WaitUntil([&] { return !p.Poll(); }, 5000ms);
}

bool Gone(pid_t pid)
{
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Gone, or dead and waiting for a parent that is not us to reap it.
bool Dead(pid_t pid)
{
    if (Gone(pid))
        return true;
    const QByteArray stat = kortest::ReadAll(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    return close < 0 || stat.mid(close + 2, 1) == "Z";
}

TEST(BoundedProcess, OutputBeyondAPipeFullIsReadAndCut)
{
    TBoundedProcess p;
    // Far more than a pipe holds: the program ends only if it is read on.
    ASSERT_TRUE(p.Start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"),
                                                    QStringLiteral("head -c 300000 /dev/zero | tr '\\0' x; echo err >&2; exit 3")}));
    ASSERT_TRUE(RunToEnd(p));
    EXPECT_EQ(p.State(), TBoundedProcess::TState::Exited);
    EXPECT_EQ(p.ExitCode(), 3);
    EXPECT_EQ(p.Output(), QByteArray(TBoundedProcess::kOutputBytes, 'x'));
}

TEST(BoundedProcess, KillTakesWhatItStartedAlong)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pidFile = dir.filePath(QStringLiteral("pid"));
    TBoundedProcess p;
    // The shell waits for a child of its own, as a wrapper script would.
    ASSERT_TRUE(p.Start(QStringLiteral("/bin/sh"),
                        {QStringLiteral("-c"), QStringLiteral("sleep 30 & echo $! > '%1'; wait").arg(pidFile)}));
    ASSERT_TRUE(kortest::WaitUntil([&] { return kortest::ReadAll(pidFile).endsWith('\n'); }));
    const pid_t child = pid_t(kortest::ReadAll(pidFile).trimmed().toInt());
    ASSERT_GT(child, 0);
    const pid_t shell = p.ProcessId();
    EXPECT_TRUE(p.Poll());
    p.Kill();
    EXPECT_EQ(p.State(), TBoundedProcess::TState::Killed);
    EXPECT_FALSE(p.Running());
    EXPECT_TRUE(Gone(shell));
    // The orphaned sleep is the system's to reap, not ours.
    EXPECT_TRUE(kortest::WaitUntil([&] { return Dead(child); }));
}

TEST(BoundedProcess, WhatItLeftRunningEndsWithIt)
{
    TBoundedProcess p;
    // The shell leaves a child in its group behind and ends at once.
    ASSERT_TRUE(p.Start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("sleep 30 & echo $!; exit 0")}));
    ASSERT_TRUE(RunToEnd(p));
    EXPECT_EQ(p.State(), TBoundedProcess::TState::Exited);
    EXPECT_EQ(p.ExitCode(), 0);
    const pid_t child = pid_t(p.Output().trimmed().toInt());
    ASSERT_GT(child, 0);
    EXPECT_TRUE(kortest::WaitUntil([&] { return Dead(child); }, 5000ms));
}

TEST(BoundedProcess, ProgramNotFoundDoesNotStart)
{
    TBoundedProcess p;
    EXPECT_FALSE(p.Start(QStringLiteral("/nonexistent/ip"), {}));
    EXPECT_EQ(p.StartError(), ENOENT);
    EXPECT_EQ(p.State(), TBoundedProcess::TState::NotStarted);
    EXPECT_FALSE(p.Poll());
}

} // namespace

#pragma once

#include "plc/Socket.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>

// A program that the user-interface thread runs and watches without ever
// blocking on it, so that a program that hangs can be given up.
//
// Start() spawns it (never through a shell; found on PATH unless its name
// holds a '/') in a process group of its own, with no standard input and
// standard output and error together in one pipe. Poll() takes what it wrote
// (the first kOutputBytes are kept) and reaps it once it has ended, ending
// whatever it left running in its group along with it. Kill() ends it and
// whatever it started. The destructor kills one still running.
// Neither Kill() nor the destructor waits for a process that does not die at
// once: it is left to the system then.
//
// The shared launcher (RunProcessOutcome) waits for a program without a
// limit; this one is for a program that must not hold anything up.
class TBoundedProcess
{
public:
    static constexpr qsizetype kOutputBytes = 4096;

    enum class TState { Idle, Running, Exited, Killed, NotStarted };

    TBoundedProcess() = default;
    ~TBoundedProcess();
    TBoundedProcess(const TBoundedProcess &) = delete;
    TBoundedProcess &operator=(const TBoundedProcess &) = delete;

    // False when it did not start: StartError() says why (an errno; ENOENT
    // for a program not found). A program still running is killed first.
    bool Start(const QString &program, const QStringList &arguments);
    // Takes what it wrote and reaps it when it has ended. True while it runs.
    bool Poll();
    // Ends it and its process group.
    void Kill();

    TState State() const { return m_state; }
    bool Running() const { return m_state == TState::Running; }
    // Exited: its exit code; -1 when a signal ended it or its end went
    // unseen.
    int ExitCode() const { return m_exitCode; }
    int StartError() const { return m_startError; }
    const QByteArray &Output() const { return m_output; }
    pid_t ProcessId() const { return m_pid; }

private:
    void Drain();
    // Running; ended and waiting to be reaped; or no longer ours to wait
    // for (reaped elsewhere). Reaps nothing.
    enum class TEnd { Running, Waiting, Gone };
    TEnd Ended() const;
    // True once the process is reaped (or can no longer be).
    bool Reap(int options);

    TState m_state = TState::Idle;
    pid_t m_pid = -1;
    TFd m_outputFd;
    QByteArray m_output;
    int m_exitCode = 0;
    int m_startError = 0;
};

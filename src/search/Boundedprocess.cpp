#include "search/Boundedprocess.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// How long a killed process is given to be reaped: SIGKILL ends a
// sleeping or running process at once; one stuck in the kernel is left.
constexpr int kReapTries = 100;
constexpr useconds_t kReapStepUs = 1000;

struct TSpawnActions
{
    posix_spawn_file_actions_t a;
    TSpawnActions() { posix_spawn_file_actions_init(&a); }
    ~TSpawnActions() { posix_spawn_file_actions_destroy(&a); }
    TSpawnActions(const TSpawnActions &) = delete;
    TSpawnActions &operator=(const TSpawnActions &) = delete;
};

struct TSpawnAttributes
{
    posix_spawnattr_t a;
    TSpawnAttributes() { posix_spawnattr_init(&a); }
    ~TSpawnAttributes() { posix_spawnattr_destroy(&a); }
    TSpawnAttributes(const TSpawnAttributes &) = delete;
    TSpawnAttributes &operator=(const TSpawnAttributes &) = delete;
};

} // namespace

TBoundedProcess::~TBoundedProcess()
{
    Kill();
}

bool TBoundedProcess::Start(const QString &program, const QStringList &arguments)
{
    Kill();
    m_state = TState::NotStarted;
    m_pid = -1;
    m_output.clear();
    m_exitCode = 0;
    m_startError = 0;

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        m_startError = errno;
        return false;
    }
    TFd readEnd(fds[0]);
    TFd writeEnd(fds[1]);
    // Only our end is read without blocking; the program writes as usual.
    ::fcntl(writeEnd.Get(), F_SETFL, 0);

    TSpawnActions actions;
    posix_spawn_file_actions_addopen(&actions.a, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions.a, writeEnd.Get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions.a, writeEnd.Get(), STDERR_FILENO);

    // A group of its own, so that Kill() reaches whatever it starts; signals
    // as a freshly started program expects them, whatever this one blocks or
    // ignores.
    TSpawnAttributes attributes;
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int s : {SIGPIPE, SIGCHLD, SIGHUP, SIGINT, SIGQUIT, SIGTERM})
        sigaddset(&defaults, s);
    posix_spawnattr_setflags(&attributes.a, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes.a, 0);
    posix_spawnattr_setsigmask(&attributes.a, &none);
    posix_spawnattr_setsigdefault(&attributes.a, &defaults);

    std::vector<QByteArray> texts;
    texts.push_back(QFile::encodeName(program));
    for (const QString &a : arguments)
        texts.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &t : texts)
        argv.push_back(t.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, argv[0], &actions.a, &attributes.a, argv.data(), environ);
    if (rc != 0) {
        m_startError = rc;
        return false;
    }
    m_pid = pid;
    m_outputFd = std::move(readEnd);
    m_state = TState::Running;
    return true;
}

void TBoundedProcess::Drain()
{
    if (!m_outputFd.Valid())
        return;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(m_outputFd.Get(), buffer, sizeof buffer);
        if (n > 0) {
            // Read on past the limit so that the program never blocks on a
            // full pipe; what is over is dropped.
            const qsizetype room = kOutputBytes - m_output.size();
            if (room > 0)
                m_output.append(buffer, std::min<qsizetype>(room, n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            m_outputFd.Reset(); // every writer is gone
        return;
    }
}

bool TBoundedProcess::Reap(int options)
{
    int status = 0;
    pid_t rc;
    do {
        rc = ::waitpid(m_pid, &status, options);
    } while (rc < 0 && errno == EINTR);
    if (rc == 0)
        return false;
    if (rc == m_pid)
        m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    else
        m_exitCode = -1; // reaped by someone else: its end is unknown
    return true;
}

TBoundedProcess::TEnd TBoundedProcess::Ended() const
{
    siginfo_t info{};
    int rc;
    do {
        rc = ::waitid(P_PID, id_t(m_pid), &info, WEXITED | WNOHANG | WNOWAIT);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0)
        return TEnd::Gone;
    return info.si_pid != 0 ? TEnd::Waiting : TEnd::Running;
}

bool TBoundedProcess::Poll()
{
    Drain();
    if (m_state != TState::Running)
        return false;
    const TEnd end = Ended();
    if (end == TEnd::Running)
        return true;
    // What it left running in its group ("sleep 30 &") ends with it. The
    // leader is not reaped yet, so its id still names this group and no
    // other process can have taken it; once reaped by someone else, it may
    // have, and the group is left alone.
    if (end == TEnd::Waiting)
        ::kill(-m_pid, SIGKILL);
    Reap(0);
    Drain();
    m_outputFd.Reset();
    m_state = TState::Exited;
    return false;
}

void TBoundedProcess::Kill()
{
    if (m_state != TState::Running)
        return;
    ::kill(-m_pid, SIGKILL);
    m_state = TState::Killed;
    m_outputFd.Reset();
    for (int i = 0; i < kReapTries; ++i) {
        if (Reap(WNOHANG))
            break;
        ::usleep(kReapStepUs);
    }
    m_exitCode = -1;
}

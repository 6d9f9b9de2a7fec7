#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>

#include <netinet/in.h>

// Socket helpers shared by the simulated controllers. Everything here works on
// loopback addresses only (127.0.0.0/8): a simulated controller must never be
// reachable from, or send to, a real network. Linux routes the whole of 127/8
// to the loopback interface, so each simulated controller can have an address
// of its own (127.0.0.2, 127.0.0.3, ...) without any set-up.

// Owner of one file descriptor: closes it in its destructor. Move-only.
class TSimFd {
public:
    TSimFd() = default;
    explicit TSimFd(int fd) : m_fd(fd) {}
    ~TSimFd() { Reset(); }
    TSimFd(TSimFd &&other) noexcept : m_fd(other.Release()) {}
    TSimFd &operator=(TSimFd &&other) noexcept;
    TSimFd(const TSimFd &) = delete;
    TSimFd &operator=(const TSimFd &) = delete;

    int Get() const { return m_fd; }
    bool Valid() const { return m_fd >= 0; }
    int Release();
    void Reset(int fd = -1);

private:
    int m_fd = -1;
};

using TSimClock = std::chrono::steady_clock;

// Parses dotted IPv4 text that lies inside 127.0.0.0/8. false (why says so)
// for anything else: the simulator refuses to serve outside loopback.
bool SimParseLoopback(const QString &host, in_addr &out, QString &why);

// The loopback address as dotted text plus n (127.0.0.2 + 1 = 127.0.0.3);
// empty when the result leaves 127.0.0.1 .. 127.255.255.254.
QString SimLoopbackPlus(const QString &host, uint32_t n);

// True when host is a loopback address that a socket can be bound to.
bool SimLoopbackUsable(const QString &host);

// A TCP port that is free on every one of hosts at the moment of the call
// (0 when none was found). Another process may still take it before it is
// used; tests that start several controllers on one port ask for all hosts
// at once.
uint16_t SimFreePort(const QStringList &hosts);

// A non-blocking, close-on-exec TCP socket listening on host:port
// (SO_REUSEADDR, so that a port left in TIME_WAIT by the last test can be used
// again). Invalid on failure, why says what failed.
TSimFd SimListenTcp(const QString &host, uint16_t port, QString &why);

// The local port a bound socket got (for listeners bound to port 0).
uint16_t SimLocalPort(int fd);

// Makes one kind of bound socket on ip:port: an invalid one on failure, with
// error = errno.
using TSimBind = TSimFd (*)(const in_addr &ip, uint16_t port, int &error);

// SimFreePort for the sockets that bind makes (TCP or UDP).
uint16_t SimFreePortFor(const QStringList &hosts, TSimBind bind);

// What korsim tells of a failed start: why, and the hint that ports below
// 1024 need root only when why is a refused permission on such a port (an
// address in use is told as it is: root would not help).
QString SimBindFailureText(const QString &why, uint16_t port);

// The eventfd that wakes a simulator's thread out of poll() (non-blocking,
// close-on-exec). Invalid on failure, why says what failed.
TSimFd SimMakeWake(QString &why);
// Makes wake readable; nothing for an invalid one.
void SimWake(const TSimFd &wake);
// Takes what SimWake put into wake, so that poll() waits again.
void SimDrainWake(const TSimFd &wake);

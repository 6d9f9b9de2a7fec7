#pragma once

#include "shell/Fd.h"
#include "shell/Funcval.h"

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <type_traits>

struct sockaddr_in;

// What the TCP client and the UDP socket share beside the descriptor owner
// (shell/Fd.h): IPv4 socket addresses, name resolution, the stop flag of
// waits and the one place that may forbid sends (tests allow loopback only).

// Wakes a worker thread out of its poll(): Wake from any thread, and the
// worker's wait returns. Without an eventfd (Valid() false) the worker only
// wakes at its wait's timeout.
class TWakeEvent
{
public:
    TWakeEvent();

    bool Valid() const { return m_fd.Valid(); }
    // Safe from any thread.
    void Wake();

    // Waits up to timeoutMs for socket (-1: none) to become readable or for a
    // Wake, and takes the wake. poll()'s result: > 0 something came, 0 the
    // time ran out, < 0 failed with errno set.
    int WaitReadable(int socket, int timeoutMs);

private:
    TFd m_fd;
};

// An IPv4 address with a port, both as numbers (the address bytes in dotted
// order, the port in host order).
struct TSocketAddress
{
    TIpAddress Ip;
    quint16 Port = 0;

    QString ToText() const; // "10.0.0.7:502"
    friend bool operator==(const TSocketAddress &, const TSocketAddress &) = default;
};

sockaddr_in ToSockaddr(const TSocketAddress &address);
TSocketAddress FromSockaddr(const sockaddr_in &address);

// Dotted IPv4 text ("255.255.255.255" included) gives its address; any other
// text is looked up as a host name and its first IPv4 address taken. false on
// an empty text (errorCode EINVAL) or a failed look-up (errorCode: the
// look-up's EAI_ code, negative; why says it in words).
bool ResolveIpv4(const QString &host, TIpAddress &out, int &errorCode, QString &why);

// A wait's way of learning that its thread is asked to stop: an atomic flag
// the thread owner sets, or any check (QThread::isInterruptionRequested).
// Empty: never stops.
class TStopFlag
{
public:
    TStopFlag() = default;
    TStopFlag(const std::atomic<bool> *flag) : m_flag(flag) {}
    template <class F, class = std::enable_if_t<std::is_invocable_r_v<bool, F &>>>
    TStopFlag(F check) : m_check(std::move(check)) {}

    bool Raised() const { return (m_flag && m_flag->load(std::memory_order_relaxed)) || (m_check && m_check()); }

private:
    const std::atomic<bool> *m_flag = nullptr;
    std::function<bool()> m_check;
};

// How a wait for input ended.
enum class TWaitResult {
    Ready,   // what was asked for is there
    Timeout, // the time ran out first
    Closed,  // the peer closed the connection (or it failed) before it came
    Stopped, // the stop flag was raised
    Error,   // the wait itself failed (no socket, poll error)
};

// The longest single poll() inside a wait: a raised stop flag is seen within it.
constexpr int kWaitSliceMs = 1;

// Every connect and every datagram goes past this guard first. Tests install
// one that allows 127.0.0.0/8 only, so that no test can reach a real network;
// the program installs none. An empty guard allows everything.
using TSendGuard = std::function<bool(const TSocketAddress &to)>;
void SetSendGuard(TSendGuard guard);
bool SendAllowed(const TSocketAddress &to);
// The guard that tests install.
bool LoopbackOnly(const TSocketAddress &to);

// The text of an errno value (or of a negative host-name look-up code, as
// ResolveIpv4 gives) in Russian, as the program's messages are, whatever the
// locale: the reasons sockets meet have texts of their own (SystemErrorText),
// any other is the library's text with its number. No line end.
QString ErrnoText(int code);

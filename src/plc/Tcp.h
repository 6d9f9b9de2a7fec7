#pragma once

#include "plc/Socket.h"

#include <QString>
#include <QtGlobal>

#include <chrono>

// The TCP client of one controller session: one IPv4 stream socket, bound to
// the chosen local interface address, connected without blocking and polled
// until the connection completes. The socket stays non-blocking for its whole
// life: reads take what is queued, waits and sends go in short poll() slices
// with a time limit, so no call can hang the map thread.
//
// Belongs to the one map thread that owns its session; nothing here locks.
//
// Every operation first clears ErrorKind and ErrorCode. A failure sets both
// (and LastError, in words) and returns false:
//   ErrorKind 1  no socket, no address, or a failing system call
//             2  a socket error during a send or receive
//             3  fewer bytes moved than asked
//   ErrorCode    the errno value (ETIMEDOUT for a connect not yet complete),
//                or a negative look-up code (EAI_...) for a host name not found;
//                WinsockErrorText turns either into text
class TTcpClient
{
public:
    enum : int { kNoError = 0, kSystemError = 1, kSocketError = 2, kShortTransfer = 3 };
    static constexpr int kSendTimeoutMs = 1000;
    // The longest single poll() of an answer wait (ReceiveAvailable). Not
    // kWaitSliceMs: a poll() whose time-out falls before the kernel's next
    // tick (4 ms at 250 Hz) makes the kernel program its timer for it and
    // again when the answer wakes it early, and under a hypervisor those two
    // timer writes cost more than the exchange itself (3 us per read on
    // loopback). A slice longer than a tick costs no timer write; a raised
    // stop flag is still seen within it, and an answer that comes wakes the
    // poll at once whatever its time-out.
    static constexpr int kAnswerSliceMs = 10;

    TTcpClient() = default;
    ~TTcpClient() { Disconnect(); }
    TTcpClient(const TTcpClient &) = delete;
    TTcpClient &operator=(const TTcpClient &) = delete;

    // Starts a connection from localHost:localPort (an empty text is
    // "0.0.0.0"; port 0 lets the system choose) to remoteHost:remotePort.
    // A socket still held is closed first and the byte counters restart.
    // true while the connection is under way (or already complete): the
    // caller then calls PollConnect.
    bool BeginConnect(const QString &localHost, quint16 localPort, const QString &remoteHost, quint16 remotePort);
    // Waits up to ms milliseconds for the connection to complete. true once
    // connected (at once when already connected). false with ETIMEDOUT while
    // still under way; false with the connect's own error (ECONNREFUSED, ...)
    // when it failed: the socket is then closed and IsConnecting() is false,
    // so the caller need not wait for its deadline.
    bool PollConnect(int ms);
    // Shuts the sending side, closes the socket. Always true.
    bool Disconnect();
    // false when the connection is gone: never connected, or the peer has
    // closed it and nothing is left to read (the socket is then closed).
    bool CheckAlive();

    // Sends all length bytes; waits for room in slices of kWaitSliceMs for at
    // most timeoutMs, watching stop. Fewer bytes sent: kind 3.
    bool SendAll(const void *data, int length, int timeoutMs = kSendTimeoutMs, const TStopFlag &stop = {});
    // One receive of n bytes that are known to be queued. Fewer: kind 3, the
    // bytes received are counted.
    bool ReceiveExactly(void *buffer, int n);
    // Bytes queued for reading; 0 when there is no socket or the query fails.
    int BytesAvailable();
    // Reads and throws away whatever is queued (a bounded amount: a peer that
    // keeps sending cannot hold the caller).
    void DrainInput();
    // The receive of an exchange: waits for input in poll() slices of at most
    // kAnswerSliceMs that check stop, until deadline (taking one last look at
    // it), then receives what is queued, at most capacity bytes, into buffer.
    // Ready: got > 0 bytes came. Closed: the peer closed or reset the
    // connection (bytes it sent before are received first). Timeout or
    // Stopped: nothing came, nothing was read. Error: no connection, or the
    // wait itself failed. One poll() and one recv() when the bytes come
    // within the first slice.
    TWaitResult ReceiveAvailable(void *buffer, int capacity, int &got, std::chrono::steady_clock::time_point deadline,
                                 const TStopFlag &stop = {});
    // Waits up to ms for the socket to become readable and/or writable; true
    // when one of them (or an error or hang-up) holds.
    bool Wait(bool read, bool write, int ms);
    // Waits until at least count bytes are queued, in poll() slices of at most
    // kWaitSliceMs that check stop. Closed: the peer closed (or reset) the
    // connection before count bytes came. Timeout: BytesAvailable() tells how
    // many did.
    TWaitResult WaitAvailable(int count, int timeoutMs, const TStopFlag &stop = {});

    int Socket() const { return m_fd.Get(); } // -1: none
    bool IsConnected() const { return m_state == TState::Connected; }
    bool IsConnecting() const { return m_state == TState::Connecting; }

    int ErrorKind() const { return m_errorKind; }
    int ErrorCode() const { return m_errorCode; }
    const QString &LastError() const { return m_lastError; }
    const TSocketAddress &LocalAddress() const { return m_local; }
    const TSocketAddress &RemoteAddress() const { return m_remote; }
    int LastCount() const { return m_lastCount; }
    quint32 BytesReceived() const { return m_bytesReceived; }
    quint32 BytesSent() const { return m_bytesSent; }

private:
    enum class TState { None, Connecting, Connected, Failed };

    void ClearError();
    bool Fail(int kind, int code, const QString &what);
    void CloseSocket();

    TFd m_fd;
    TState m_state = TState::None;
    int m_connectError = 0; // errno of the failed connect, kept while Failed
    int m_errorKind = 0;
    int m_errorCode = 0;
    QString m_lastError;
    TSocketAddress m_local;
    TSocketAddress m_remote;
    int m_lastCount = 0;
    quint32 m_bytesReceived = 0;
    quint32 m_bytesSent = 0;
};

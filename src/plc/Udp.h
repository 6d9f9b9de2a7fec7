#pragma once

#include "plc/Socket.h"

#include <QString>
#include <QtGlobal>

// The program's one UDP socket: an IPv4 datagram socket bound to a chosen
// local address (or left unbound), optionally connected to one peer, with
// broadcasting, sends to any address, and receives of one datagram at a time.
// Used by the map thread (Z-Urirez controllers), the network-variable thread
// and the device search; each object belongs to the one thread that made it.
//
// The socket is non-blocking: a receive with nothing queued fails at once
// (kind 4, EAGAIN); callers wait with WaitDatagram first.
//
// Failures set ErrorKind and ErrorCode (and LastError in words) and return
// false. ErrorCode is an errno value, a negative look-up code (EAI_...), or
// one of our own: 50000 no socket or bad arguments, 50001 an empty datagram,
// 50002 the datagram queued is smaller than a whole-datagram receive asks.
// WinsockErrorText gives the system's text of errno and look-up codes.
class TUDP
{
public:
    static constexpr int kNoSocketCode = 50000;
    static constexpr int kEmptyDatagramCode = 50001;
    static constexpr int kIncompleteCode = 50002;

    // waitWholeDatagram: a receive first requires the queued datagram to be
    // at least the asked size (no user of the program sets it).
    explicit TUDP(bool waitWholeDatagram = false) : m_waitWholeDatagram(waitWholeDatagram) {}
    ~TUDP() { Close(); }
    TUDP(const TUDP &) = delete;
    TUDP &operator=(const TUDP &) = delete;

    // An unconnected socket bound to localHost:localPort ("" is "0.0.0.0";
    // "255.255.255.255" leaves it unbound until its first send); the remote
    // address is only remembered. Kinds: 1 no remote text or already open
    // (50000), 2 local host not resolved, 3 remote host not resolved, 4 no
    // socket, 6 bind failed. A failed open leaves no socket behind.
    bool Open(const QString &localHost, quint16 localPort, const QString &remoteHost, quint16 remotePort);
    // As Open, always bound, connected to the peer when remotePort is not 0
    // (it then receives from that peer only); LocalAddress is read back.
    // Kinds as Open, and 7 connect failed, 8 the bound address not readable.
    bool OpenConnected(const QString &localHost, quint16 localPort, const QString &remoteHost, quint16 remotePort);
    // true also when nothing was open.
    bool Close();

    bool SetBroadcast(bool on);

    // Broadcast sockets are bound to 0.0.0.0: on Linux a socket bound to one
    // interface's address never receives broadcasts. These two let such a
    // socket still keep to one interface (IP_PKTINFO).
    // On: every receive learns the interface its datagram arrived on
    // (LastArrivalInterface()). Set before the first receive.
    bool SetPacketInfo(bool on);
    // Sends go out from source and through the interface interfaceIndex
    // (either may be left 0 for the system's choice); 0.0.0.0 and 0 restore
    // the plain send.
    void SetSendSource(const TIpAddress &source, int interfaceIndex);
    // One datagram of length bytes (0 allowed) to the address given by the
    // caller. Kinds: 1 no socket (50000), 2 socket error or refused by the
    // send guard (EPERM), 3 fewer bytes sent.
    bool SendTo(const void *data, int length, const TSocketAddress &to);

    // One datagram of at most size bytes; with peek it stays queued. true:
    // LastReceived() bytes are in buffer. Kinds: 1 size < 1 or no socket
    // (50000), 2 the queued-size query failed, 3 (waitWholeDatagram) the
    // datagram is smaller than size, 4 socket error: EAGAIN nothing queued,
    // EMSGSIZE the datagram was longer than size (it is dropped, its real
    // length in LastDatagramLength()), 5 an empty datagram (dropped; 50001).
    bool Receive(void *buffer, int size, bool peek);
    // As Receive, and the sender's address.
    bool ReceiveFrom(void *buffer, int size, TSocketAddress &sender, bool peek);

    // Size of the next datagram queued (Linux counts one datagram, not all of
    // them); empty datagrams at the head are dropped first. 0 when nothing is
    // queued, no socket (50000) or the query fails.
    int BytesAvailable();
    // Reads and drops every queued datagram; returns how many, their bytes in
    // FlushedBytes().
    int Flush();
    // Waits until a datagram with data is queued, in poll() slices of at most
    // kWaitSliceMs that check stop.
    TWaitResult WaitDatagram(int timeoutMs, const TStopFlag &stop = {});

    int Socket() const { return m_fd.Get(); } // -1: none
    bool IsOpen() const { return m_fd.Valid(); }
    const TSocketAddress &RemoteAddress() const { return m_remote; }
    const TSocketAddress &LocalAddress() const { return m_local; }
    quint32 BytesReceived() const { return m_bytesReceived; }
    quint32 BytesSent() const { return m_bytesSent; }
    int LastReceived() const { return m_lastReceived; }
    int LastDatagramLength() const { return m_lastDatagramLength; }
    // The interface index the last received datagram arrived on; 0 when
    // unknown (packet info off).
    int LastArrivalInterface() const { return m_lastArrivalInterface; }
    int ErrorKind() const { return m_errorKind; }
    int ErrorCode() const { return m_errorCode; }
    const QString &LastError() const { return m_lastError; }
    quint32 FlushedBytes() const { return m_flushedBytes; }

private:
    bool OpenSocket(const QString &localHost, quint16 localPort, const QString &remoteHost, quint16 remotePort,
                    bool connected);
    bool ReceiveOne(void *buffer, int size, TSocketAddress *sender, bool peek, int incompleteCode);
    void ClearError();
    bool Fail(int kind, int code, const QString &what);
    void DropHead();

    TFd m_fd;
    bool m_waitWholeDatagram = false;
    TSocketAddress m_remote;
    TSocketAddress m_local;
    quint32 m_bytesReceived = 0;
    quint32 m_bytesSent = 0;
    int m_lastReceived = 0;
    int m_lastDatagramLength = 0;
    int m_errorKind = 0;
    int m_errorCode = 0;
    QString m_lastError;
    quint32 m_flushedBytes = 0;
    bool m_packetInfo = false;
    int m_lastArrivalInterface = 0;
    TIpAddress m_sendSource;
    int m_sendInterface = 0;
};

#pragma once

#include "sim/SimNet.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

// A simulated network-variable peer: a controller that publishes network
// variables, as the program's network variables window receives them.
// Written from the wire layout alone (MD5 from Qt); the only thing it shares
// with the program is the packet key, which both sides must hold.
//
// Packet, all fields little-endian:
//   0   "NETV"        4   length L = 32 + 8 n    6   group
//   8   serial mod 1000 (2)   10  (serial / 1000) mod 100   11  serial / 100000
//   12  tick (ms)     16 + 8 i  index i, value i  (4 + 4, signed)
//   L - 16  MD5 of the L bytes taken with the key in these 16 bytes
//
// On loopback it sends from its own address 127.0.0.N to the loopback
// broadcast 127.255.255.255:port, which reaches every socket bound to
// 0.0.0.0:port on this machine, and it can listen on 127.255.255.255 at a
// port of its own (a loopback broadcast reaches it there; a socket bound to
// 127.0.0.N would not get it). Inside a network namespace that a test made it
// can instead work as a controller on a real link: bound to 0.0.0.0, sending
// to 255.255.255.255.
//
// One std::thread with poll() sends and receives; every public method may be
// called from any thread.

struct TSimNetVarEntry {
    int32_t index = 0;
    int32_t value = 0;
    friend bool operator==(const TSimNetVarEntry &, const TSimNetVarEntry &) = default;
};

// One packet as the peer reads it.
struct TSimNetVarPacket {
    uint16_t group = 0;
    uint32_t serial = 0;
    uint32_t tick = 0;
    std::vector<TSimNetVarEntry> entries;
};

// What a datagram's fault switch does to it.
enum class TSimNetVarFault {
    None,
    WrongGroup,       // the packet is signed, but for the group + 1
    BadSignature,     // one signature byte changed
    OverrunLength,    // the length field says 8 bytes more than the datagram has
    ShortLength,      // the length field says 16, below the smallest packet
    Empty,            // an empty datagram
    TrailingGarbage,  // the packet, then 5 bytes that are no packet
    TwoPackets,       // the entries split over two packets in one datagram
};

// A datagram that arrived at the listener.
struct TSimNetVarArrival {
    QByteArray bytes;
    QString from;       // dotted address of the sender
    uint16_t fromPort = 0;
};

// The packet, signed.
QByteArray SimBuildNetVarPacket(uint16_t group, uint32_t serial, uint32_t tick,
                                const std::vector<TSimNetVarEntry> &entries);
// Reads every packet of a datagram. false (why says what) unless the whole
// datagram is packets back to back, each with a good length and signature.
bool SimParseNetVarDatagram(QByteArrayView datagram, std::vector<TSimNetVarPacket> &packets, QString &why);
// "group", "signature", "overrun", "short", "empty", "garbage", "two" and
// "none"; false for another name.
bool SimParseNetVarFault(const QString &name, TSimNetVarFault &out);
QString SimNetVarFaultName(TSimNetVarFault fault);

// The names of the network namespaces tests make start with this
// (tests/common/Netns.h).
inline constexpr char kSimTestNamespacePrefix[] = "kornetns";
// True when this process runs in a network namespace that a test made (one
// of /run/netns named with kSimTestNamespacePrefix): only there may the peer
// leave loopback.
bool SimInTestNetworkNamespace();

class TSimNetVarPeer {
public:
    static constexpr uint16_t kPort = 3301;
    static constexpr size_t kMaxArrivals = 4096;

    TSimNetVarPeer();
    ~TSimNetVarPeer();
    TSimNetVarPeer(const TSimNetVarPeer &) = delete;
    TSimNetVarPeer &operator=(const TSimNetVarPeer &) = delete;

    // Sends from host (inside 127.0.0.0/8) to 127.255.255.255:targetPort;
    // with listenPort not 0 also receives at 127.255.255.255:listenPort.
    // false: LastError() says why.
    bool Start(const QString &host, uint16_t targetPort = kPort, uint16_t listenPort = 0);
    // As a controller on a real link: bound to 0.0.0.0:port, sending to
    // 255.255.255.255:port and receiving what comes to that port. Refused
    // outside a network namespace of a test.
    bool StartInNamespace(uint16_t port = kPort);
    // Stops and joins the thread, closes the sockets. Safe twice.
    void Stop();
    bool Running() const { return m_thread.joinable(); }
    QString LastError() const;
    uint16_t ListenPort() const { return m_listenPort.load(); }

    // --- What it sends (any time).
    void SetGroup(uint16_t group);
    void SetSerial(uint32_t serial);
    void SetEntries(const std::vector<TSimNetVarEntry> &entries);
    // Every periodMs one datagram goes out by itself; 0 (the default): only
    // SendNow and SendRaw send.
    void SetPeriodMs(int periodMs);
    // On: every value grows by 1 each second from the value set, as a
    // controller's counters do. Off (the default): the values stay as set.
    void SetMoving(bool on);
    void SetFault(TSimNetVarFault fault);

    // The datagram as configured (fault included), sent now. false: not
    // running or the send failed (LastError()).
    bool SendNow();
    // Any bytes as one datagram.
    bool SendRaw(QByteArrayView bytes);
    // The datagram SendNow would send now.
    QByteArray Datagram() const;
    uint32_t DatagramsSent() const { return m_sent.load(); }

    // --- What arrived at the listener (the latest kMaxArrivals).
    std::vector<TSimNetVarArrival> Arrivals() const;
    // Waits (at most timeoutMs) until count datagrams have arrived.
    bool WaitArrivals(size_t count, int timeoutMs) const;
    void ClearArrivals();
    // Arrivals() and ClearArrivals() in one step: nothing slips between.
    std::vector<TSimNetVarArrival> TakeArrivals();

private:
    bool StartSockets(TSimFd send, TSimFd listen, const QString &host, uint32_t target, uint16_t targetPort);
    void Run();
    void Receive(int fd);
    bool SendBytes(QByteArrayView bytes);
    void Wake();
    std::vector<TSimNetVarEntry> CurrentEntries() const;   // m_mutex held

    mutable std::mutex m_mutex;
    QString m_host;
    QString m_lastError;
    uint16_t m_group = 1;
    uint32_t m_serial = 0;
    std::vector<TSimNetVarEntry> m_entries;
    int m_periodMs = 0;
    bool m_moving = false;
    TSimNetVarFault m_fault = TSimNetVarFault::None;
    TSimClock::time_point m_start;
    std::deque<TSimNetVarArrival> m_arrivals;
    mutable std::condition_variable m_arrived;
    size_t m_arrivalCount = 0;

    TSimFd m_send;      // sends; in a namespace also receives
    TSimFd m_listen;    // loopback listener; invalid when none
    TSimFd m_wake;
    uint32_t m_target = 0;   // network byte order
    uint16_t m_targetPort = 0;
    std::atomic<uint16_t> m_listenPort{0};
    std::atomic<bool> m_stop{false};
    std::atomic<uint32_t> m_sent{0};
    std::thread m_thread;
};

// korsim's options of the peers ("--kind netvar").
struct TSimNetVarOptions {
    uint16_t port = TSimNetVarPeer::kPort;   // --nv-port: where the packets go
    uint16_t group = 1;                      // --nv-group
    uint32_t serial = 1000001;               // --nv-serial: of the first peer
    int entries = 4;                         // --nv-entries: indices 1..N
    int periodMs = 1000;                     // --nv-period
    uint16_t listenPort = 0;                 // --nv-listen: 0 none
    TSimNetVarFault fault = TSimNetVarFault::None; // --nv-fault
};
constexpr int kSimNetVarMaxEntries = 64;

// One option of the peers with its value: 1 taken, 0 not one of theirs, -1
// a bad value (why says what is wanted).
int SimParseNetVarOption(const QString &option, const QString &value, TSimNetVarOptions &out, QString &why);
// One line about a datagram that arrived: sender, size, and its packets or
// what is wrong with it.
QString SimNetVarArrivalText(const TSimNetVarArrival &arrival);

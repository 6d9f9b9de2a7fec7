#pragma once

#include "sim/SimNet.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

// A simulated device that answers the discovery search and takes setting
// writes, as a Korvel-PLC controller does on UDP port 1030. Written from the
// byte layout alone; it shares no code with the program.
//
// Search request: the 11 bytes "KOR_FIND_V2".
// Answer and write request (integers little-endian):
//   0  length of the datagram (2)   2  kind: 0 answer, 1 write   3  MAC (6)
//   9  items to the end: tag (1), length L (1), value (L bytes)
// Tag 1 (flags): bit 0 a write password is set, bit 1 the last write was
// refused, bit 2 it needs a restart. A write names the device by its MAC and
// ends with tag 2, the password, when the device's flags are not 0.
//
// On loopback it listens at 127.255.255.255:port (SO_REUSEADDR: several
// devices and the program's own listeners can share it, and it lives beside
// sockets bound to 127.0.0.N at the same port), so the loopback broadcast
// of a search reaches every device; it answers from its own address
// 127.0.0.N (at the same port when that is free) to the sender, and only to
// senders inside 127.0.0.0/8.
//
// One std::thread with poll(); every public method may be called from any
// thread.

using TSimMac = std::array<uint8_t, 6>;

enum class TSimFindFault {
    None,
    Silent,       // takes every datagram, never answers
    LengthPlus,   // the length field one more than the datagram
    LengthMinus,  // one less
    Kind,         // byte 2 is 2, not 0
    ShortHead,    // only the first 5 bytes of the answer
    Overrun,      // the last item says 200 bytes, 3 follow
    UnknownTags,  // items of tags 40, 100 and 253 before the real ones
    Duplicate,    // every answer sent twice
};

// "silent", "length+1", "length-1", "kind", "short", "overrun", "unknown",
// "duplicate", "none"; false for another name.
bool SimParseFindFault(const QString &name, TSimFindFault &out);
QString SimFindFaultName(TSimFindFault fault);

// An answer: the head with kind 0, the MAC, then the items in the order given.
QByteArray SimBuildFindAnswer(const TSimMac &mac, const std::vector<std::pair<uint8_t, QByteArray>> &items);

class TSimFindDevice {
public:
    static constexpr uint16_t kPort = 1030;

    TSimFindDevice();
    ~TSimFindDevice();
    TSimFindDevice(const TSimFindDevice &) = delete;
    TSimFindDevice &operator=(const TSimFindDevice &) = delete;

    // Listens at 127.255.255.255:port and answers from host (inside
    // 127.0.0.0/8). false: LastError() says why.
    bool Start(const QString &host, uint16_t port = kPort);
    // Stops and joins the thread, closes the sockets. Safe twice.
    void Stop();
    bool Running() const { return m_thread.joinable(); }
    QString LastError() const;
    // The port its own address answers from (the listening port when it was
    // free there).
    uint16_t AnswerPort() const { return m_answerPort.load(); }

    // --- What it is (any time).
    void SetMac(const TSimMac &mac);
    TSimMac Mac() const;
    // The value of a tag in its answers; tags go out in ascending order.
    // Tag 1 (flags) and tag 23 (clock) are the device's own and not set here.
    void SetTag(uint8_t tag, const QByteArray &value);
    void RemoveTag(uint8_t tag);
    QByteArray Tag(uint8_t tag) const;
    bool HasTag(uint8_t tag) const;
    // The write password as bytes; not empty sets flags bit 0.
    void SetPassword(const QByteArray &password);
    QByteArray Password() const;
    uint8_t Flags() const;
    // The device clock now, seconds since 1970 UTC; it runs on from there.
    void SetClock(uint32_t seconds);
    uint32_t Clock() const;
    void SetFault(TSimFindFault fault);

    // The answer it sends now, fault applied (for Duplicate: one copy).
    QByteArray Answer() const;

    // --- What happened.
    int SearchesAnswered() const { return m_searches.load(); }
    int Restarts() const { return m_restarts.load(); }
    // Write requests addressed to it, whole, as they came.
    std::vector<QByteArray> Writes() const;
    // Waits (at most timeoutMs) until count writes have come.
    bool WaitWrites(size_t count, int timeoutMs) const;

    // The items of a write request, or false when its head or an item is
    // malformed (the device ignores it then).
    static bool ParseWrite(QByteArrayView datagram, TSimMac &mac, std::vector<std::pair<uint8_t, QByteArray>> &items);

private:
    void Run();
    void Receive(int fd);
    // m_mutex held: applies a write, true when it was for this device.
    bool ApplyWrite(QByteArrayView datagram);
    QByteArray AnswerLocked() const;
    uint32_t ClockLocked() const;
    void SendAnswer(const sockaddr_in &to);

    mutable std::mutex m_mutex;
    QString m_lastError;
    TSimMac m_mac{};
    std::map<uint8_t, QByteArray> m_tags;
    QByteArray m_password;
    uint8_t m_flags = 0;   // bits 1 and 2; bit 0 follows the password
    uint32_t m_clockBase = 0;
    TSimClock::time_point m_clockSetAt;
    TSimFindFault m_fault = TSimFindFault::None;
    std::vector<QByteArray> m_writes;
    mutable std::condition_variable m_written;

    TSimFd m_listen;   // 127.255.255.255:port
    TSimFd m_own;      // 127.0.0.N:port or :0
    TSimFd m_wake;
    std::atomic<uint16_t> m_answerPort{0};
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_searches{0};
    std::atomic<int> m_restarts{0};
    std::thread m_thread;
};

// korsim's options of the answerers ("--find").
struct TSimFindOptions {
    bool enabled = false;                      // --find
    uint16_t port = TSimFindDevice::kPort;     // --find-port
    QByteArray password;                       // --find-password
    TSimFindFault fault = TSimFindFault::None; // --find-fault
    uint8_t state = 0;                         // --find-state: the state code (tag 254)
    QString typeName;                          // --find-type: tag 16; empty: by kind
};

// One option of the answerers with its value: 1 taken, 0 not one of theirs,
// -1 a bad value (why says what is wanted).
int SimParseFindOption(const QString &option, const QString &value, TSimFindOptions &out, QString &why);

// Fills device with what korsim's answerers show: a MAC made from host
// (02-4B-52 and its last three bytes), host as the current and configured
// address with mask 255.0.0.0, the type name typeName, version, network
// name, description, location, NTP servers, the time zone, serial number and
// date of manufacture. host must be inside 127.0.0.0/8.
void SimLoadDemoFind(TSimFindDevice &device, const QString &host, const QString &typeName, uint32_t serial);

#pragma once

#include "sim/SimNet.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

// A simulated KOR-500 unit: the small search and setup protocol that the
// Z-Urirez controllers speak beside their frames on UDP port 1030. Written
// from the byte layout alone; the only thing it shares with the program is
// the 9-byte mask with which the unit keeps its access password.
//
// Search: the 12 bytes "KOR-500_FIND" -> the 130-byte status record.
// Record (little-endian, addresses first octet first):
//    0 type "KOR-500" (8)  8 MAC (6)  14 IP  18 mask  22 gateway  26 DNS
//   30 DHCP (2)  32 version (2)  34 serial (1, 1, 2)  38 group  39 Modbus
//   40 name (16)  56 comment (48)  104 IP, 108 mask, 112 gateway, 116 DNS in
//   use  120 link state  121 password XOR mask (9)
// Commands end with a byte that makes the byte sum 0 and carry the MAC of
// the unit they are meant for in bytes 1..6:
//   'W' 28 bytes: 7 = 0x13, 8 = 0x81, 9 IP, 13 mask, 17 gateway, 21 DNS,
//       25 DHCP (2)  -> the configured values change (those in use stay
//       until a restart, which the simulation never makes)
//   'W' 82 bytes: 7 = 0x49, 8 = 0x82, 9..14 version and serial (ignored),
//       15 group, 16 Modbus, 17 name (16), 33 comment (48)
//   -> both answer with the new record.
//   'L' 73 bytes: 7 = 0x40, 8..71 data -> 'L', 0, 0x40, the 64 data bytes.
// A command with another MAC, a wrong length or checksum is not answered.

enum class TSimKorFault {
    None,
    Silent,       // answers nothing
    Late,         // every answer LateMs() later
    Short,        // records of 129 bytes
    Long,         // records of 131 bytes
    NoKor,        // records that begin "XYZ"
    AnswerOthers, // answers a 'W' meant for another unit with its own record
    DoubleEcho,   // every echo sent twice
};

// "silent", "late", "129", "131", "nokor", "others", "double", "none".
bool SimParseKorFault(const QString &name, TSimKorFault &out);

struct TSimKorAnswer {
    QByteArray bytes;
    int delayMs = 0;
};

class TSimKorUnit {
public:
    static constexpr uint16_t kPort = 1030;
    static constexpr int kRecordBytes = 130;

    TSimKorUnit();
    ~TSimKorUnit();
    TSimKorUnit(const TSimKorUnit &) = delete;
    TSimKorUnit &operator=(const TSimKorUnit &) = delete;

    // Serves on its own: unicast at host:port and the loopback broadcast at
    // 127.255.255.255:port (shared with other listeners). With
    // ownUnicast false it only listens to the broadcast and answers from
    // host at a port of the system's choice; unicast then reaches it
    // through Handle (a controller that owns host:port passes it on).
    bool Start(const QString &host, uint16_t port = kPort, bool ownUnicast = true);
    void Stop();
    QString LastError() const;

    // The answers to one datagram (thread-safe).
    std::vector<TSimKorAnswer> Handle(QByteArrayView datagram);

    // --- What it is.
    // A plausible unit at host: MAC 02-4B-35 and the host's last three
    // bytes, host as configured address and address in use, mask 255.0.0.0.
    void LoadDemo(const QString &host, uint16_t serial);
    void SetRecord(const QByteArray &record130);
    QByteArray Record() const;
    std::array<uint8_t, 6> Mac() const;
    // Stored scrambled in bytes 121..129 (at most 9 bytes).
    void SetPassword(const QByteArray &password);
    void SetFault(TSimKorFault fault);
    void SetLateMs(int ms) { m_lateMs = ms; }

    // --- What happened.
    int Searches() const { return m_searches.load(); }
    int Echoes() const { return m_echoes.load(); }
    std::vector<QByteArray> Writes() const;   // applied 'W' packets, whole

private:
    void Run();
    void Receive(int fd);
    QByteArray RecordOutLocked() const;

    mutable std::mutex m_mutex;
    QByteArray m_record;
    TSimKorFault m_fault = TSimKorFault::None;
    std::vector<QByteArray> m_writes;
    QString m_lastError;

    std::atomic<int> m_lateMs{300};
    std::atomic<int> m_searches{0};
    std::atomic<int> m_echoes{0};

    TSimFd m_own;
    TSimFd m_listen;
    TSimFd m_wake;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    struct TPending {
        QByteArray bytes;
        sockaddr_in to{};
        TSimClock::time_point due;
    };
    std::vector<TPending> m_pending;   // thread only
};

#pragma once

#include "sim/SimMotion.h"
#include "sim/SimNet.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// A simulated Z-Urirez controller (KOR-500 unit running a C program): the UDP
// side, port 1030 by default, on its own loopback address. It answers the
// status command 'M' from a 48-byte status record and the memory read 'a' from
// a 16384-byte image of the C variable area; tests set both while it runs.
// Like TSimController it is written from the wire layout alone and shares no
// code with the program's frame builders and checks.
//
// Frames, both ways (byte 0 first):
//   0      marker: 0x5A request, 0xA5 answer
//   1      command: 'M' status, 'a' memory read (the answer repeats it)
//   2..3   data length L, little-endian
//   4..    L data bytes
//   4 + L  checksum: makes the byte sum of all L + 5 bytes 0 modulo 256
//
//   'M'  request data: 4 zero bytes     answer data: the 48-byte status record
//   'a'  request data: sequence number (2), length n (2, 1..512), offset (4)
//        answer data: the 8 request bytes, then n bytes of the image
//
// A request that breaks any of these rules (marker, length field against the
// datagram's real size, checksum, the command's data, a block outside the
// image) is dropped unanswered and counted in BadRequests().
//
// The server runs on one std::thread of its own with poll(); every public
// method may be called from any thread. Answers go back to the address and
// port the request came from.

// Interpreted fields of the 48-byte status record, all little-endian. The
// bytes this struct does not name (0, 2..3, 12..23, 46..47) stay as set by
// TSimCScriptController::SetStatusBytes (zero at first).
struct TSimCScriptStatus {
    uint8_t runMode = 1;          // byte 1: 0 none, 1 running, 2 stopped, 3 breakpoints, 4 error
    uint32_t uptimeMs = 0;        // 4..7
    uint32_t instructions = 0;    // 8..11, instruction counter
    uint16_t diBits = 0;          // 24..25, DI1..DI10 = bits 0..9
    int16_t t[5] = {};            // 26..35, T1..T5 in hundredths
    int16_t ai1 = 0;              // 36..37, hundredths
    int16_t ai2 = 0;              // 38..39
    uint16_t doBits = 0;          // 40..41, DO1..DO11 = bits 0..10
    int16_t ao1 = 0;              // 42..43, hundredths
    int16_t ao2 = 0;              // 44..45
};

// One memory read as the controller received it.
struct TSimCScriptRead {
    uint16_t sequence = 0;
    uint16_t length = 0;
    uint32_t offset = 0;
};

// Where an answer comes from when SetForeignSender is on.
enum class TSimForeign {
    Off,
    OtherAddress,   // the controller's address + 100 (127.0.0.2 -> 127.0.0.102), same port if free
    OtherPort,      // the controller's own address, a port of the kernel's choice
};

class TSimCScriptController {
public:
    static constexpr uint16_t kUdpPort = 1030;
    static constexpr int kStatusBytes = 48;
    static constexpr int kImageBytes = 16384;
    static constexpr int kMaxBlock = 512;
    static constexpr uint8_t kRequestMarker = 0x5A;
    static constexpr uint8_t kAnswerMarker = 0xA5;
    static constexpr uint8_t kCmdStatus = 'M';
    static constexpr uint8_t kCmdRead = 'a';

    TSimCScriptController();
    ~TSimCScriptController();
    TSimCScriptController(const TSimCScriptController &) = delete;
    TSimCScriptController &operator=(const TSimCScriptController &) = delete;

    // Binds a UDP socket to host:port (host must lie in 127.0.0.0/8; port 0
    // lets the kernel choose, see Port()) and starts serving. false:
    // LastError() says why (a port already bound there is refused, never
    // shared). Answers still waiting (SetLateMs) are dropped by Stop().
    bool Start(const QString &host, uint16_t port = kUdpPort);
    // Stops serving, closes the sockets and joins the thread. Safe twice.
    void Stop();
    bool Running() const { return m_thread.joinable(); }

    QString Host() const;
    uint16_t Port() const { return m_port.load(); }
    QString LastError() const;

    // ---- The status record.
    void SetStatus(const TSimCScriptStatus &status);   // keeps the other bytes
    TSimCScriptStatus Status() const;
    void SetRunMode(uint8_t mode);
    void SetUptimeMs(uint32_t ms);
    // All 48 bytes raw; fewer are zero-filled, more are cut.
    void SetStatusBytes(QByteArrayView bytes);
    QByteArray StatusBytes() const;
    // On: the uptime and the instruction counter advance with real time from
    // their set values (1 ms and 1000 instructions per millisecond), as on a
    // running controller. Off (the default): they stay as set.
    void SetLive(bool on);

    // ---- The C variable area image (16384 bytes, zero at first).
    // false, nothing written, when the bytes do not fit inside the image.
    bool SetMemory(uint32_t offset, QByteArrayView bytes);
    // Bytes from offset, cut at the end of the image.
    QByteArray Memory(uint32_t offset, int count) const;
    bool SetMemoryU32(uint32_t offset, uint32_t value);   // little-endian
    bool SetMemoryFloat(uint32_t offset, float value);    // IEEE bits, little-endian
    // Plausible content for trying the program by hand (korsim).
    void LoadDemo();
    // The "main.map" that describes LoadDemo's variables as the Z-urirez
    // editor would write it: one "VAR<k>" section each with Name, Type, Size
    // (element count, 0 for a scalar) and Adr. The floats are described by
    // their copies in tenths (short int), which motion keeps up to date,
    // since main.map has no float type.
    static QByteArray MainMapText();
    // On: the demo's values move (TSimMotion), one step every periodMs taken
    // by the server thread while it serves. Status record: T1..T5, AI1, AI2,
    // AO1, AO2, DI3 and DO1 (the burner), DO2 (blinks once a second); C
    // variables: the float at 0 (a temperature), the float at 4 (outdoor),
    // the counters at 8 and 12 (one a second) and the float at 1024 (air
    // pressure, kPa). The curves start from what the record and the image
    // hold when it is turned on. The analogue outputs follow no set point:
    // this controller has none. Off (the default): every value stays as set.
    void SetMotion(bool on, int periodMs = 250, uint32_t seed = 1);

    // ---- Fault switches. They apply to the requests that pass the filter:
    // the command ('M' or 'a'; -1 = any) and, for 'a', the sequence number
    // (-1 = any).
    void SetFaultFilter(int command = -1, int sequence = -1);
    void SetSilent(bool on);                  // count the request, never answer
    void SetLateMs(int ms);                   // answer after ms milliseconds
    void SetWrongSequence(bool on);           // 'a': echo the sequence number + 1
    void SetBadChecksum(bool on);             // checksum byte + 1
    void SetForeignSender(TSimForeign from);  // answer from another socket
    // Length field + delta (0 = off); the checksum still makes the bytes
    // actually sent sum to 0, so only the field is wrong.
    void SetWrongLength(int delta);
    void SetShortBy(int bytes);               // drop the datagram's last bytes (all: empty)
    void SetExtraBytes(int bytes);            // append bytes (0xEE) after the frame
    void ClearFaults();                       // all of the above off, filter any

    // ---- Another protocol on the same socket (the KOR-500 unit protocol).
    // A datagram from loopback whose first byte is not 0x5A goes to handler
    // (called on the server thread); each (bytes, delay in ms) it returns is
    // sent back to the sender from this socket. Without a handler such a
    // datagram is a bad request.
    using TOtherHandler = std::function<std::vector<std::pair<QByteArray, int>>(QByteArrayView datagram)>;
    void SetOtherHandler(TOtherHandler handler);

    // ---- What the clients did.
    uint32_t RequestCount(uint8_t command) const;   // well-formed requests per command
    uint32_t TotalRequests() const { return m_totalRequests.load(); }
    uint32_t BadRequests() const { return m_badRequests.load(); }
    uint32_t AnswersSent() const { return m_answersSent.load(); }   // counted as they leave
    QByteArray LastRequest() const;                 // the last datagram received, as it came
    // The memory reads in the order received (the latest 4096 at most).
    std::vector<TSimCScriptRead> Reads() const;
    std::vector<uint16_t> SequenceNumbers() const;  // of those reads
    void ResetCounters();

private:
    struct TPending {
        QByteArray bytes;
        sockaddr_in to{};
        TSimClock::time_point due;
        TSimForeign from = TSimForeign::Off;
    };

    // Server thread.
    void Run();
    int StepMotion(TSimClock::time_point now);   // ms to the next step; -1: motion off
    void ApplyMotionLocked(double elapsed);
    void ReceiveAll();
    void HandleDatagram(const QByteArray &datagram, const sockaddr_in &from);
    void SendDue();
    void SendOne(const TPending &answer);
    int SocketFor(TSimForeign from);

    QByteArray AnswerLocked(uint8_t command, const QByteArray &data);
    void PutStatusLocked(const TSimCScriptStatus &status);
    bool FaultApplies(uint8_t command, int sequence) const;
    void Wake();
    void SetError(const QString &why);

    // Content, guarded by m_dataMutex.
    mutable std::mutex m_dataMutex;
    QByteArray m_status;                  // 48 bytes
    std::vector<uint8_t> m_image;         // kImageBytes
    bool m_live = false;
    TSimClock::time_point m_liveSince;
    TSimMotionRun m_motionRun;
    uint32_t m_counterStart[2] = {};      // the counters at 8 and 12 at time 0
    QByteArray m_lastRequest;
    TOtherHandler m_otherHandler;
    std::deque<TSimCScriptRead> m_reads;

    // Fault switches.
    std::atomic<int> m_filterCommand{-1};
    std::atomic<int> m_filterSequence{-1};
    std::atomic<bool> m_silent{false};
    std::atomic<int> m_lateMs{0};
    std::atomic<bool> m_wrongSequence{false};
    std::atomic<bool> m_badChecksum{false};
    std::atomic<int> m_foreign{int(TSimForeign::Off)};
    std::atomic<int> m_wrongLength{0};
    std::atomic<int> m_shortBy{0};
    std::atomic<int> m_extraBytes{0};

    // Counters.
    std::array<std::atomic<uint32_t>, 256> m_commandCounts{};
    std::atomic<uint32_t> m_totalRequests{0};
    std::atomic<uint32_t> m_badRequests{0};
    std::atomic<uint32_t> m_answersSent{0};

    // Server state: set by Start/Stop while no thread runs, else thread-only.
    mutable std::mutex m_errorMutex;
    QString m_lastError;
    QString m_host;
    std::atomic<uint16_t> m_port{0};
    TSimFd m_socket;
    TSimFd m_otherAddressSocket;          // opened on first use
    TSimFd m_otherPortSocket;             // opened on first use
    TSimFd m_wake;
    std::deque<TPending> m_pending;       // answers waiting for their time
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A UDP port that is free on every one of hosts at the moment of the call
// (0 when none was found); see SimFreePort for the TCP kind.
uint16_t SimFreeUdpPort(const QStringList &hosts);

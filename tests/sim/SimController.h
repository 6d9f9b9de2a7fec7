#pragma once

#include "sim/SimFlash.h"
#include "sim/SimMotion.h"
#include "sim/SimNet.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// A simulated FBD or KOR controller: the Modbus TCP side (port 502 by default)
// on its own loopback address. It answers from a register image of 65536
// holding registers, 65536 coils and 65536 discrete inputs, the vendor user
// function 0x68 (its flash commands from a TSimFlash image, see Flash()) and
// the project text file records, all of which tests can set and read while it
// runs. It is written from the wire layout alone, sharing no code with the
// program's own frame builders and checks, so that a fault in those shows up
// as a failed exchange rather than being mirrored here.
//
// The server runs on one std::thread of its own with poll(); every public
// method may be called from any thread. Fault switches make it misbehave the
// way real controllers and networks do.
//
// Register contents are raw bytes in wire order: the image is one of
// little-endian data, so a 16-bit value travels low byte first and a 32-bit
// value or float occupies two registers, low word first.

enum class TSimKind { Fbd, Kor };

// Identification block (36 registers from 0x0400).
struct TSimIdent {
    uint8_t firmwareMajor = 1;
    uint8_t firmwareMinor = 0;
    uint32_t serial = 100001;   // high × 100000 + mid × 1000 + low; 0 = not identified
    QByteArray typeText;        // at most 16 bytes, code page 1251
};

// Input and output state (holding registers 0 to 40).
struct TSimIoState {
    uint16_t doBits = 0;
    uint16_t diBits = 0;
    float t[5] = {};
    float ai1 = 0;
    float ai2 = 0;
    uint16_t faultBits = 0;
    float ao1 = 0;
    float ao2 = 0;
    uint8_t day = 1;
    uint8_t month = 1;
    uint16_t year = 2024;
    uint8_t second = 0;
    uint8_t minute = 0;
    uint16_t hour = 0;
    float ubat = 0;
};

// A control point: its description (user command 4) and its value (0x2000 + 2i).
struct TSimControlPoint {
    uint32_t divider = 1;
    QByteArray caption;         // at most 82 bytes, code page 1251
    float value = 0;
};

// A set point: its description (user command 5) and its value (0x2800 + 2i).
struct TSimSetPoint {
    uint32_t divider = 1;
    int32_t lowLimit = 0;
    int32_t upperLimit = 0;
    QByteArray caption;         // at most 80 bytes, code page 1251
    float value = 0;
};

// Description of one KOR channel (16 registers at 0x4001 + 16i).
struct TSimKorChannel {
    uint16_t addressRead = 0;
    uint16_t addressWrite = 0;
    QByteArray name;            // at most 23 bytes, code page 1251
    uint8_t paramType = 0;
    uint8_t dataType = 0;
    uint16_t mask = 0;
    uint8_t access = 0;
};

class TSimController {
public:
    static constexpr uint16_t kModbusPort = 502;

    static constexpr uint16_t kIoStateAddress = 0x0000;
    static constexpr uint16_t kIoStateRegisters = 41;
    static constexpr uint16_t kIdentAddress = 0x0400;
    static constexpr uint16_t kIdentRegisters = 36;
    static constexpr uint16_t kControlPointBase = 0x2000;
    static constexpr uint16_t kSetPointBase = 0x2800;
    static constexpr uint16_t kKorCountAddress = 0x4000;
    static constexpr uint16_t kKorItemBase = 0x4001;
    static constexpr uint16_t kKorItemRegisters = 16;
    static constexpr uint16_t kEventCoilBase = 0x0200;
    static constexpr int kFileRecordBytes = 80;

    static constexpr uint8_t kUserFunction = 0x68;
    static constexpr uint8_t kCmdRunMode = 1;
    static constexpr uint8_t kCmdControlPointCount = 2;
    static constexpr uint8_t kCmdSetPointCount = 3;
    static constexpr uint8_t kCmdControlPoint = 4;
    static constexpr uint8_t kCmdSetPoint = 5;
    static constexpr uint8_t kCmdReadNtp = 13;
    static constexpr uint8_t kCmdWriteNtp = 45;
    static constexpr uint8_t kCmdReadUserTable = 56;
    static constexpr uint8_t kCmdWriteUserTable = 57;
    static constexpr uint8_t kCmdReadSensorFilter = 58;
    static constexpr uint8_t kCmdWriteSensorFilter = 59;
    static constexpr uint8_t kCmdProjectInfo = 60;
    static constexpr uint8_t kCmdClearPicturesFlash = TSimFlash::kCmdClearPictures;   // 192
    static constexpr uint8_t kCmdWritePicturesFlash = TSimFlash::kCmdWritePictures;   // 193
    static constexpr uint8_t kCmdClearProgramFlash = TSimFlash::kCmdClearProgram;     // 208
    static constexpr uint8_t kCmdWriteProgramFlash = TSimFlash::kCmdWriteProgram;     // 209
    static constexpr uint8_t kCmdReadFlashBlock = TSimFlash::kCmdReadBlock;           // 210
    static constexpr uint8_t kCmdRestartFbd = TSimFlash::kCmdRestart;                 // 212

    static constexpr int kControlPointBytes = 86;
    static constexpr int kSetPointBytes = 94;

    explicit TSimController(TSimKind kind = TSimKind::Fbd);
    ~TSimController();
    TSimController(const TSimController &) = delete;
    TSimController &operator=(const TSimController &) = delete;

    // Binds host:port (host must lie in 127.0.0.0/8; port 0 lets the kernel
    // choose, see Port()) and starts serving. false: LastError() says why.
    bool Start(const QString &host, uint16_t port = kModbusPort);
    // Stops serving, closes every connection and joins the thread. Safe twice.
    void Stop();
    bool Running() const { return m_thread.joinable(); }

    TSimKind Kind() const { return m_kind; }
    QString Host() const;
    uint16_t Port() const { return m_port.load(); }
    QString LastError() const;

    // ---- Content. Each setter writes the records into the image at once.
    bool SetIdent(const TSimIdent &ident);      // false: serial out of range
    bool SetSerial(uint32_t serial);            // keeps firmware and type text
    uint32_t Serial() const;
    void SetIoState(const TSimIoState &state);
    void SetControlPoints(const std::vector<TSimControlPoint> &points);
    void SetSetPoints(const std::vector<TSimSetPoint> &points);
    void SetKorChannels(const std::vector<TSimKorChannel> &channels);
    // One project text record (function 20), at most 80 bytes, zero-padded.
    // The 30 records the program reads exist from the start, all zero.
    void SetFileRecord(uint16_t file, uint16_t record, QByteArrayView bytes);
    QByteArray FileRecord(uint16_t file, uint16_t record) const;
    // The block a user read command answers with (1 run mode, 13 NTP,
    // 56 user table, 58 sensor filter, 60 project info); bytes beyond the
    // block's size are dropped, missing ones are zero. The write commands
    // (45, 57, 59) overwrite the leading bytes of their block.
    void SetUserBlock(uint8_t readCommand, QByteArrayView bytes);
    QByteArray UserBlock(uint8_t readCommand) const;
    // First data byte of the answers to the user write commands (1 = done),
    // the flash block writes (193, 209) included; a flash block answered with
    // another value is not stored.
    void SetWriteResult(uint8_t firstByte);
    // Byte 0 of the run mode block (command 1); 1 = running FBD, the default.
    void SetRunMode(uint8_t mode);
    uint8_t RunMode() const;
    // The flash the commands 192, 193, 208, 209, 210 and 212 work on; tests
    // preset and inspect it here (it has its own lock).
    TSimFlash &Flash() { return m_flash; }
    const TSimFlash &Flash() const { return m_flash; }
    // Plausible content for trying the program by hand (korsim).
    void LoadDemo();
    // On: the demo's values move (TSimMotion), one step every periodMs taken
    // by the server thread while it serves, and the clock of the I/O block
    // follows the local time. FBD: the four control points (supply, return,
    // pressure, outdoor), following set point 0; AO2 follows set point 2.
    // KOR: the channels at 0x1000 (following the set point at 0x1002),
    // 0x1003 (counting seconds) and discrete input 5. Both: T1..T5, AI1,
    // AI2, AO1 (following what the controlled temperature follows), AO2 and
    // DI3 of the I/O block. The curves start from what the image holds when
    // it is turned on. Off (the default): every value stays as set.
    void SetMotion(bool on, int periodMs = 250, uint32_t seed = 1);
    // On (motion on as well): plain shapes for looking at live charts, in
    // place of the plant's curves where they differ: control point 1 (FBD)
    // or the float at 0x1000 (KOR) a slow sine, 50 +- 10 over 60 s, and DI1
    // of the I/O block toggling every 5 s. Off by default.
    void SetChartDemo(bool on);

    // ---- The register, coil and input image.
    void SetBytes(uint16_t firstRegister, QByteArrayView bytes);   // raw, wire order
    QByteArray Bytes(uint16_t firstRegister, int registers) const;
    void SetRegister(uint16_t address, uint16_t value);           // low byte first
    uint16_t Register(uint16_t address) const;
    void SetU32(uint16_t address, uint32_t value);                // low word first
    uint32_t U32(uint16_t address) const;
    void SetFloat(uint16_t address, float value);                 // low word first
    float Float(uint16_t address) const;
    void SetCoil(uint16_t address, bool on);
    bool Coil(uint16_t address) const;
    void SetDiscreteInput(uint16_t address, bool on);
    bool DiscreteInput(uint16_t address) const;

    // ---- Fault switches. They apply to the requests that pass the filter
    // (function code, and for 0x68 the command byte; -1 = any).
    void SetFaultFilter(int function = -1, int userCommand = -1);
    // Narrows the filter to requests whose start address is this one (the
    // register or coil a read or write begins at: functions 1 to 6, 15, 16);
    // a request without such an address never passes it. -1 = any address.
    // So one set point of several can fail.
    void SetFaultAddress(int address = -1);
    void SetSilent(bool on);                   // read the request, never answer
    void SetLateMs(int ms);                    // answer after ms milliseconds
    void SetShortBy(int bytes);                // drop the answer's last bytes
    void SetExtraBytes(int bytes);             // append bytes after the answer
    void SetWrongTransactionId(bool on);       // answer with the id inverted
    void SetException(uint8_t code);           // exception answer; 0 = off
    void SetSplitReply(bool on, int gapMs = 1); // one byte per send, gapMs apart
    void SetCloseMidFrame(bool on);            // send half the answer, then close
    void ClearFaults();                        // all of the above off, filter any
    // Closes the listening socket so that connects are refused (true), or
    // listens again (false). Returns when the change took effect; false when
    // listening again failed (LastError()).
    bool SetRefuseConnections(bool on);
    // Closes every open connection (the listener stays); returns when done.
    void CloseConnections();

    // ---- What the clients did.
    uint32_t RequestCount(uint8_t function) const;
    uint32_t UserCommandCount(uint8_t command) const;
    uint32_t TotalRequests() const;
    QByteArray LastRequest() const;            // the last whole request frame
    // The last whole frame of that user command (polls that follow it do not
    // hide it); empty before the first.
    QByteArray LastUserRequest(uint8_t command) const;
    void ResetCounters();                      // the flash's counters too
    int ConnectionCount() const { return m_connectionCount.load(); }
    uint32_t AcceptedCount() const { return m_acceptedCount.load(); }
    // The address the last accepted client connected from ("127.0.0.1");
    // empty before the first.
    QString LastPeerHost() const;

private:
    struct TConnection;
    struct TUserBlock {
        uint8_t readCommand;
        uint8_t writeCommand;   // 0: read only
        int writeBytes;
        QByteArray bytes;
    };

    // Server thread.
    void Run();
    void ApplyControl();
    void AcceptAll();
    bool ReadFrom(TConnection &conn);
    bool Flush(TConnection &conn);
    void HandleFrame(TConnection &conn, const QByteArray &request);
    int StepMotion(TSimClock::time_point now);   // ms to the next step; -1: motion off
    void ApplyMotionLocked(double elapsed);
    void ApplyChartDemoLocked(double elapsed);
    static float ChartDemoSine(double elapsed);

    // Answers (under m_dataMutex).
    QByteArray Answer(const QByteArray &request);
    QByteArray AnswerReadBits(const QByteArray &request, const std::vector<uint8_t> &bits);
    QByteArray AnswerReadRegisters(const QByteArray &request);
    QByteArray AnswerWriteCoil(const QByteArray &request);
    QByteArray AnswerWriteRegisters(const QByteArray &request);
    QByteArray AnswerReadFileRecord(const QByteArray &request);
    QByteArray AnswerUser(const QByteArray &request);
    TUserBlock *FindBlock(uint8_t command, bool write);
    const TUserBlock *FindBlock(uint8_t command) const;

    void WriteIdentLocked();
    void WriteBytesLocked(uint32_t firstRegister, QByteArrayView bytes);
    bool FaultApplies(const QByteArray &request) const;
    bool RequestControl(bool refuse, bool dropAll);
    void Wake();
    void SetError(const QString &why);

    const TSimKind m_kind;

    // Content, guarded by m_dataMutex.
    mutable std::mutex m_dataMutex;
    std::vector<uint8_t> m_registers;     // 2 bytes per register, wire order
    std::vector<uint8_t> m_coils;         // one byte (0/1) per coil
    std::vector<uint8_t> m_inputs;        // one byte (0/1) per discrete input
    TSimIdent m_ident;
    std::vector<QByteArray> m_controlPoints;
    std::vector<QByteArray> m_setPoints;
    std::map<uint32_t, QByteArray> m_fileRecords;
    std::vector<TUserBlock> m_blocks;
    uint8_t m_writeResult = 1;
    QByteArray m_lastRequest;
    std::map<uint8_t, QByteArray> m_lastUserRequests;
    TSimFlash m_flash;   // own lock, taken after m_dataMutex, never before
    TSimMotionRun m_motionRun;
    bool m_chartDemo = false;   // under m_dataMutex
    uint32_t m_counterStart = 0;          // KOR: the seconds counter at time 0

    // Fault switches.
    std::atomic<int> m_filterFunction{-1};
    std::atomic<int> m_filterCommand{-1};
    std::atomic<int> m_filterAddress{-1};
    std::atomic<bool> m_silent{false};
    std::atomic<int> m_lateMs{0};
    std::atomic<int> m_shortBy{0};
    std::atomic<int> m_extraBytes{0};
    std::atomic<bool> m_wrongId{false};
    std::atomic<int> m_exceptionCode{0};
    std::atomic<bool> m_split{false};
    std::atomic<int> m_splitGapMs{1};
    std::atomic<bool> m_closeMidFrame{false};

    // Counters.
    std::array<std::atomic<uint32_t>, 256> m_functionCounts{};
    std::array<std::atomic<uint32_t>, 256> m_commandCounts{};
    std::atomic<uint32_t> m_totalRequests{0};
    std::atomic<int> m_connectionCount{0};
    std::atomic<uint32_t> m_acceptedCount{0};

    // Requests from other threads to the server thread, acknowledged.
    std::mutex m_controlMutex;
    std::condition_variable m_controlDone;
    uint64_t m_controlRequested = 0;
    uint64_t m_controlApplied = 0;
    bool m_refuse = false;
    bool m_dropAll = false;
    bool m_controlOk = true;

    // Server state: set by Start/Stop while no thread runs, else thread-only.
    mutable std::mutex m_errorMutex;
    QString m_lastError;
    QString m_lastPeer;                   // guarded by m_errorMutex
    QString m_host;
    std::atomic<uint16_t> m_port{0};
    TSimFd m_listener;
    TSimFd m_wake;
    std::vector<std::unique_ptr<TConnection>> m_connections;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

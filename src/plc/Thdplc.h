#pragma once

#include "plc/Fbd.h"
#include "plc/Lmritem.h"
#include "plc/Modbus.h"
#include "plc/Plcdata.h"
#include "plc/Plcstate.h"
#include "plc/Pollfault.h"
#include "plc/Socket.h"
#include "plc/Tcp.h"

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class TSerLog;

// The Modbus TCP link of one map thread to one FBD or KOR controller address:
// the link state machine (connect, identify, reconnect), one transaction
// routine with its time-outs and traffic log, and one operation per kind of
// data read from or written to the controller.
//
// A session belongs to the map thread that made it; nothing here locks. The
// controller itself lives on the user-interface thread and may be deleted at
// any time, so the session sees it only through the shared state block: it
// reads the active flag and the log path there and writes the identification
// block there.
//
// Every operation returns false on failure with the reason in LastError();
// LinkState() tells whether the connection survived.
class TPlcSession
{
public:
    static constexpr quint16 kModbusPort = 502;
    static constexpr quint16 kUdpPort = 1030;
    // A connect that has not completed after this long is given up; the next
    // UpdateLink starts a new one.
    static constexpr quint32 kConnectTimeoutMs = 5000;
    static constexpr int kMinAnswerTimeoutMs = 20;

    enum : int { kNoClient = 0, kNotConnected = 1, kConnecting = 2, kConnected = 3 };

    // FindSetPoint results other than an index.
    static constexpr int kNoController = -1;
    static constexpr int kCountUnread = -2;
    static constexpr int kDescriptionUnread = -3;
    static constexpr int kNotFound = -4;

    using TNtpBytes = std::array<quint8, TNtpSettings::kSize>;
    using TSensorFilterBytes = std::array<quint8, TSensorFilter::kSize>;
    using TProjectInfoBytes = std::array<quint8, TFbdProjectInfo::kSize>;
    using TUserTableBytes = std::array<quint8, TUserTable::kSize>;
    using TFlashBlock = std::array<quint8, kFlashBlockSize>;
    using TTickSource = std::function<quint32()>;

    // Copies the controller's address, type and C variable area; the log is
    // not opened. localInterfaceAddress: the interface to connect from
    // (empty: any, "0.0.0.0").
    explicit TPlcSession(std::shared_ptr<TPlcSharedState> plc, QString localInterfaceAddress = {});
    ~TPlcSession();
    TPlcSession(const TPlcSession &) = delete;
    TPlcSession &operator=(const TPlcSession &) = delete;

    // --- set-up by the owning thread ----------------------------------------
    void SetLocalInterfaceAddress(const QString &address) { m_localAddress = address; }
    const QString &LocalInterfaceAddress() const { return m_localAddress; }
    // The controller's Modbus port; 502 unless a simulator listens elsewhere.
    void SetModbusPort(quint16 port) { m_modbusPort = port; }
    quint16 ModbusPort() const { return m_modbusPort; }
    // The thread's stop request: every answer wait watches it, and long
    // operations look at it between their exchanges.
    void SetStopFlag(TStopFlag stop) { m_stop = std::move(stop); }
    // Millisecond tick of the connect time-out; tests replace it.
    void SetTickSource(TTickSource tick);

    // --- identity -------------------------------------------------------------
    const std::shared_ptr<TPlcSharedState> &Plc() const { return m_plc; }
    const QString &Ip() const { return m_ip; }
    int PlcType() const { return m_plcType; }
    // The Z-Urirez peer: the controller's IP address, port 1030.
    const TSocketAddress &UdpAddress() const { return m_udpAddress; }
    void SetUdpAddress(const TSocketAddress &address) { m_udpAddress = address; }
    quint32 CVarAreaStart() const { return m_cvarAreaStart; }
    quint16 CVarAreaLength() const { return m_cvarAreaLength; }
    void SetCVarArea(quint32 start, quint16 length)
    {
        m_cvarAreaStart = start;
        m_cvarAreaLength = length;
    }

    // --- state ----------------------------------------------------------------
    int LinkState() const { return m_linkState; }
    bool HasClient() const { return m_client != nullptr; }
    int AnswerTimeout() const { return m_answerTimeout; }
    void SetAnswerTimeout(int ms) { m_answerTimeout = ms; }
    quint8 ExceptionCode() const { return m_exceptionCode; }
    const QString &LastError() const { return m_lastError; }
    // Why the link or the last exchange failed: each exchange starts afresh,
    // a failure names its kind (Other where no kind fits, None when the
    // failure came after a good exchange, from the answer's content). While
    // a link that went down is set up again, it keeps the reason it went.
    const TPollFault &Fault() const { return m_fault; }
    // LastError := text; also a log line while the log is on.
    void SetLastError(const QString &text);

    // --- traffic log (plc.log in the controller's folder) ---------------------
    // On opens the file named by the shared state's log path for appending
    // (nothing is written while that path is empty); off closes it.
    void SetLog(bool on);
    bool LogOn() const { return m_logOn; }
    // One time-stamped line while the log is on.
    void Log(const QString &text);

    // --- link -------------------------------------------------------------------
    // One step of the link state machine; true when the controller can be
    // polled now (connected and identified). A connection takes two calls:
    // one starts it, the next sees it complete and identifies the controller.
    bool UpdateLink();

    // --- exchange ---------------------------------------------------------------
    // Sends request and waits up to timeoutMs (0: AnswerTimeout()) for an
    // answer of expected bytes into answer. The answer is whole when its
    // MBAP length says so; true only when this request's transaction came in
    // a frame of exactly expected bytes. Its content is not checked here.
    // Answers of other transactions are dropped and the wait goes on. Our
    // frame of another length ends the wait at once and is refused: an
    // exception answer sets ExceptionCode() and says so in LastError(). On a
    // short answer expected becomes the bytes received, on none 0. A raised
    // stop flag ends the wait as an interrupted operation.
    bool Transact(const TModbusAdu &request, TModbusAdu &answer, int &expected, int timeoutMs = 0);

    // --- operations -------------------------------------------------------------
    // Register contents are copied raw, in wire order.
    bool ReadHoldingRegisters(quint16 address, int count, std::span<quint8> buffer);
    bool WriteHoldingRegisters(quint16 address, int count, QByteArrayView data, int timeoutMs = 0);
    // One byte per coil or input (0 or 1).
    bool ReadCoils(quint16 address, int count, std::span<quint8> buffer);
    bool ReadDiscreteInputs(quint16 address, int count, std::span<quint8> buffer);
    // The bits packed as received: ⌈count/8⌉ bytes.
    bool ReadCoilBits(quint16 address, int count, std::span<quint8> buffer);
    bool WriteCoil(quint16 address, bool on);
    // The 80 record bytes up to the first zero byte; empty on failure.
    bool ReadFileRecord(quint16 file, quint16 record, QString &text);
    // The d data bytes of a user-function answer into buffer.
    bool UserRead(quint8 command, std::span<quint8> buffer, int dataLength, int timeoutMs = 0);
    bool UserReadIndexed(quint8 command, quint16 index, std::span<quint8> buffer, int dataLength);

    bool ReadIoState(TPlcIoState::TBytes &state);
    // The list is emptied first; a failure leaves the points read so far.
    // A controller that announces more points than their value area holds
    // (kMaxControlPoints, kMaxSetPoints) gets a list of that many.
    bool ReadControlPointList(TControlPointList &list);
    bool ReadSetPointList(TSetPointList &list);
    // The index of the first set point whose caption is the same as caption
    // once stored (SameCaption: a name kept in a map file may have lost a
    // blank at its end), its description in description; or kCountUnread, kDescriptionUnread,
    // kNotFound, kNoController. Only set points inside the value area are
    // looked at.
    int FindSetPoint(const QString &caption, TSetPoint::TDescriptionBytes &description);
    // values[i] := the 32-bit value of point i (the bits of a float), read 30
    // points per request; values is resized to count, cut to the points the
    // value area holds: no read reaches past the area.
    bool ReadControlPointValues(int count, std::vector<quint32> &values);
    bool ReadSetPointValues(int count, std::vector<quint32> &values);
    bool ReadKorChannel(int index, TLmrItem &item);
    bool ReadRunMode(quint8 &mode);
    bool ReadProjectInfo(TProjectInfoBytes &info);
    bool ReadNtp(TNtpBytes &ntp);
    // data: at least the first 30 bytes of the NTP record.
    bool WriteNtp(QByteArrayView data);
    bool ReadUserTable(TUserTableBytes &table);
    // data: at least the first 132 bytes of the user table.
    bool WriteUserTable(QByteArrayView data);
    bool ReadSensorFilter(TSensorFilterBytes &filter);
    // data: at least the first 64 bytes of the filter record.
    bool WriteSensorFilter(QByteArrayView data);
    bool ReadFlashBlock(quint32 address, TFlashBlock &block);
    // command: kCmdWritePicturesFlash or kCmdWriteProgramFlash.
    bool WriteFlashBlock(quint8 command, quint32 address, const TFlashBlock &block);
    bool ClearPicturesFlash();
    bool ClearProgramFlash();
    bool RestartFbd();

    // The number of points that answer data of command 2 or 3 (32 bits,
    // little-endian) makes a list read fetch: at most capacity, the points
    // the list's value area holds.
    static quint32 PointCount(const std::array<quint8, 4> &data, int capacity);

private:
    bool ControllerActive() const;
    quint32 Tick() const;
    quint16 NextTransactionId() { return m_nextTransactionId++; }

    // Transact helpers.
    bool BreakLink(const QString &text, TPollFaultKind why);
    static TPollFault ConnectFault(int code);
    bool RefuseStream(TModbusAdu &answer, int &expected, int held, const QString &why);
    bool TakeAnswer(TModbusAdu &answer, int &expected, int wanted);
    bool NoAnswer(int &expected);
    bool RefuseFrame(TModbusAdu &answer, int &expected, int frame);
    bool FinishWithoutFrame(const TModbusAdu &request, TModbusAdu &answer, int &expected, int held);

    // Refusals before anything is sent.
    bool Refuse(const QString &text);
    bool Interrupted();

    bool ReadBits(quint8 function, quint16 address, int count, std::span<quint8> buffer, bool packed);
    bool UserExchange(const TModbusAdu &request, int dataLength, int timeoutMs, std::span<quint8> buffer);
    bool UserWrite(quint8 command, QByteArrayView data, int timeoutMs);
    bool ReadPointValues(std::optional<quint16> (*pointRegister)(qint64), int capacity, int count,
                         std::vector<quint32> &values);
    bool ReadUserBlock(quint8 command, std::span<quint8> buffer, const QString &failure, int timeoutMs = 0);

    // Log plumbing: opens the writer on the shared state's path, follows a
    // changed path, and reopens a file deleted while logging.
    TSerLog *LogWriter();
    void OpenLogWriter(const QString &path);
    void WriteLogLine(const QString &text);

    std::shared_ptr<TPlcSharedState> m_plc;
    std::unique_ptr<TTcpClient> m_client;
    quint32 m_connectStartTick = 0;
    int m_linkState = kNoClient;
    int m_answerTimeout = kMinAnswerTimeoutMs;
    bool m_logOn = false;
    std::unique_ptr<TSerLog> m_log;
    bool m_logFileKnown = false;  // m_logDevice/m_logInode name the file open
    quint64 m_logDevice = 0;
    quint64 m_logInode = 0;
    QString m_ip;
    QString m_lastError;
    TSocketAddress m_udpAddress;
    int m_plcType = 0;
    quint32 m_cvarAreaStart = 0;
    quint16 m_cvarAreaLength = 0;
    quint8 m_exceptionCode = 0;
    TPollFault m_fault;

    QString m_localAddress;
    quint16 m_modbusPort = kModbusPort;
    TStopFlag m_stop;
    TTickSource m_tick;
    quint16 m_nextTransactionId = 1;
};

// The sessions of one map thread, in creation order; owns them.
class TPlcSessionList
{
public:
    TPlcSessionList() = default;
    ~TPlcSessionList() { Clear(); }
    TPlcSessionList(const TPlcSessionList &) = delete;
    TPlcSessionList &operator=(const TPlcSessionList &) = delete;

    // Applied to every session, those made later included.
    void SetLocalInterfaceAddress(const QString &address);
    void SetModbusPort(quint16 port);
    void SetStopFlag(const TStopFlag &stop);
    // How long each session waits for a Modbus answer (never below the
    // controllers' minimum).
    void SetAnswerTimeout(int ms);

    int Count() const { return int(m_sessions.size()); }
    // Destroys every session, first to last.
    void Clear();
    // None when index is out of range.
    TPlcSession *Get(int index) const;
    // Destroys session when the list holds that very object; else nothing.
    void Remove(TPlcSession *session);
    // The first session made for that controller, or none.
    TPlcSession *FindByPlc(const TPlcSharedState *plc) const;
    // The first session whose address text equals ip exactly (case and
    // blanks count), or none.
    TPlcSession *FindByIp(const QString &ip) const;
    // The session with the controller's address text, or a new one appended
    // for it: two controllers with the same address share one session.
    TPlcSession *FindOrCreate(const std::shared_ptr<TPlcSharedState> &plc);

private:
    std::vector<std::unique_ptr<TPlcSession>> m_sessions;
    QString m_localAddress;
    quint16 m_modbusPort = TPlcSession::kModbusPort;
    int m_answerTimeout = TPlcSession::kMinAnswerTimeoutMs;
    TStopFlag m_stop;
};

#pragma once

#include "plc/Fbd.h"
#include "plc/Fbdfile.h"
#include "plc/Kor500.h"
#include "plc/Lmritem.h"
#include "plc/Plcstate.h"
#include "plc/Thdplc.h"
#include "plc/Udp.h"
#include "plc/Utask.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QThread>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// The messages a map thread posts to the user interface (numbers of the old
// window messages WM_USER + 1000 ..., kept because stored code and tests name
// them). 2026 and 2028 are not the thread's: the main window posts 2028 itself.
constexpr int WM_CHART_CONTROL_POINT_VALUE = 2024;
constexpr int WM_CHART_CVAR_VALUE = 2025;
constexpr int WM_FBD_WRITE_PROGRESS = 2027;
constexpr int WM_PARAM_CONTROL_POINT_VALUE = 2029;
constexpr int WM_PARAM_CVAR_VALUE = 2030;
constexpr int WM_CHART_KOR_VALUE = 2031;
constexpr int WM_PARAM_KOR_INT_VALUE = 2032;
constexpr int WM_PARAM_KOR_FLOAT_VALUE = 2033;
constexpr int WM_PARAM_KOR_TEXT_VALUE = 2034;
constexpr int WM_PARAM_READ_FAILED = 2035;
constexpr int WM_CHART_SET_POINT_VALUE = 2036;
constexpr int WM_PARAM_SET_POINT_VALUE = 2037;

// Phases of WM_FBD_WRITE_PROGRESS (its "WParam").
constexpr int kProgramWriteEnd = 0;
constexpr int kProgramWriteProgress = 1;
constexpr int kProgramWriteStart = 2;

// The value a posted message carries: the raw 32 bits (float bits, C
// variable bytes, a KOR raw value, progress counts), a double, or a text.
// Travels by value; nothing is allocated for the receiver to free.
enum class TWorkerValueKind { Raw, Double, Text };

struct TWorkerValue
{
    TWorkerValueKind Kind = TWorkerValueKind::Raw;
    quint32 Raw = 0;
    double Double = 0;
    QString Text;

    static TWorkerValue FromRaw(quint32 raw)
    {
        TWorkerValue v;
        v.Raw = raw;
        return v;
    }
    static TWorkerValue FromDouble(double value)
    {
        TWorkerValue v;
        v.Kind = TWorkerValueKind::Double;
        v.Double = value;
        return v;
    }
    static TWorkerValue FromText(QString text)
    {
        TWorkerValue v;
        v.Kind = TWorkerValueKind::Text;
        v.Text = std::move(text);
        return v;
    }
    // The raw bits taken as a 32-bit float (not converted).
    float RawAsFloat() const;
};

using TRawValues = std::vector<quint32>;

// The messages a map thread posts (values, read failures, program write
// progress) that the user-interface thread has not taken yet. The thread
// appends; the first message of a batch sends the batch to the UI thread
// (TMapThread::OnWorkerMessages), which takes what has been appended by the
// time it comes round to it: values posted close together are handed over in
// one queued call instead of one each, in the order they were posted. Take
// closes the batch; the thread then starts a new one.
class TWorkerMessageBatch
{
public:
    struct TMessage
    {
        quint64 PlcId = 0;
        int Message = 0;
        qint32 Target = 0;
        TWorkerValue Value;
    };

    // Map thread. false: the batch was taken, message is not in it.
    bool Append(TMessage message);
    // User-interface thread: every message appended so far, oldest first;
    // the batch is closed.
    std::vector<TMessage> Take();

private:
    std::mutex m_mutex;
    std::vector<TMessage> m_messages;
    bool m_closed = false;
};
using TWorkerMessageBatchPtr = std::shared_ptr<TWorkerMessageBatch>;

// A map button's set point operation that never ran: the thread stopped (its
// map or project closed) while it still waited in the FIFO.
struct TDroppedSetPoint
{
    quint64 PlcId = 0;
    QString PlcName;        // the controller's name when it was queued
    QString Ip;             // its address then
    QString SetPointName;
    float Value = 0;
    int Mode = 0;           // 0 set, 1 add, 2 subtract
};
using TDroppedSetPoints = std::vector<TDroppedSetPoint>;

Q_DECLARE_METATYPE(TWorkerValue)
Q_DECLARE_METATYPE(TWorkerMessageBatchPtr)
Q_DECLARE_METATYPE(TRawValues)
Q_DECLARE_METATYPE(TDroppedSetPoints)
Q_DECLARE_METATYPE(TControlPointList)
Q_DECLARE_METATYPE(TSetPointList)
Q_DECLARE_METATYPE(TLmrItemList)

// The worker thread of one map page: it talks to every controller of the map.
// Once per cycle it polls each controller in turn (FBD and KOR over Modbus
// TCP, Z-Urirez over UDP); in the rest of the cycle it carries out the map
// buttons' set point operations and the queued tasks, one at a time.
//
// Threads: the object itself lives on the user-interface thread, which makes
// it, calls AddPlc and the setters before start(), and later only Tasks(),
// SetAbort, SetPendingSetPoint, SetLocalInterfaceAddress and Stop. Everything
// else runs on the thread.
// The thread sees controllers only through their shared state blocks, owns
// its sessions and its UDP socket, and hands every result out as a queued
// signal carrying copies and the controller's stable id (never a pointer);
// it never waits for the user interface.
class TMapThread : public QThread
{
    Q_OBJECT
public:
    static constexpr int kDefaultCycleTimeMs = 1000;
    static constexpr int kDefaultUdpTimeoutMs = 50;
    static constexpr int kCVarImageSize = 16384;
    // The idle part of a cycle looks at the task queue this often; Stop, a
    // queued task and a map button's set point operation wake it at once.
    // Every wake-up costs CPU time: ten maps waking each millisecond would
    // take a few percent of a core doing nothing.
    static constexpr int kDefaultIdleSliceMs = 100;
    // A UDP socket that cannot be opened is tried again after this long; a
    // new interface address and Stop wake the wait at once.
    static constexpr int kDefaultUdpRetryMs = 1000;

    explicit TMapThread(QObject *parent = nullptr);
    // Stops the thread and joins it; the tasks still queued are dropped.
    ~TMapThread() override;

    // --- before start() ---------------------------------------------------------
    // The session with the controller's address, found or made (controllers
    // with the same address share one).
    TPlcSession *AddPlc(const std::shared_ptr<TPlcSharedState> &plc);
    void SetModbusPort(quint16 port);
    // How long a Modbus request waits for its answer (the controllers' 20 ms
    // unless set); simulated controllers on a busy test machine need longer.
    void SetAnswerTimeout(int ms);
    // The Z-Urirez controllers' UDP port (1030).
    void SetUdpPort(quint16 port) { m_udpPort = port; }
    void SetCycleTime(int ms) { m_cycleTimeMs = ms > 0 ? ms : 1; }
    void SetUdpTimeout(int ms) { m_udpTimeoutMs = ms > 0 ? ms : 1; }
    // The waits above, lengthened by tests so that a wake-up that does not
    // come shows as seconds rather than as a slice.
    void SetIdleSlice(int ms) { m_idleSliceMs = ms > 0 ? ms : 1; }
    void SetUdpRetryInterval(int ms) { m_udpRetryMs = ms > 0 ? ms : 1; }

    // --- any time, user-interface thread --------------------------------------
    // The interface the Modbus links and the UDP socket are opened from
    // (empty: any). While the thread runs, a new address reaches it before
    // its next poll: links opened from then on use it, a link or socket that
    // is open keeps its own; nothing is reopened and no task is dropped.
    void SetLocalInterfaceAddress(const QString &address);
    // Asks the thread to end and waits for it. Every wait inside the thread
    // looks at the request at least once per wait slice, a millisecond, or
    // TTcpClient::kAnswerSliceMs while a Modbus answer is awaited (the idle
    // part of the cycle is woken at once), so this returns within one. Safe
    // twice, and before start(). The button operations still waiting are
    // taken out and handed to OnSetPointOperationsDropped, so that none is
    // lost without a word.
    void Stop();
    TMapTaskQueue &Tasks() { return m_tasks; }
    // "Прервать": ends a running program write and any UDP exchange.
    void SetAbort();
    // A set point operation of a map button: mode 0 sets value, 1 adds it,
    // 2 subtracts it (within the set point's limits). The operations wait in
    // a FIFO of at most kMaxButtonOperations and are carried out in the order
    // given, each before any task queued after it and with the address the
    // controller had when it was queued (a session swapped by later tasks
    // does not take it over). plcName names the controller should the
    // operation be dropped at a stop. false, nothing queued, for no
    // controller or while the FIFO is full.
    bool SetPendingSetPoint(std::shared_ptr<TPlcSharedState> plc, QString setPointName, float value, int mode,
                            QString plcName = {});
    static constexpr int kMaxButtonOperations = 16;

    // --- map thread ---------------------------------------------------------------
    // A message to the user interface: OnWorkerMessage, and into the batch of
    // OnWorkerMessages.
    void Post(quint64 plcId, int message, qint32 target, const TWorkerValue &value);

signals:
    // Results, emitted on the thread; connect them queued. plcId is
    // TPlcSharedState::Id() of the controller the result belongs to.

    // After the poll of every controller. status: the 48 status bytes of a
    // Z-Urirez controller whose poll succeeded; empty otherwise. fault: why
    // a poll failed (None when it succeeded).
    void OnPlcPolled(quint64 plcId, bool ok, const QByteArray &status, const TPollFault &fault);
    // The whole 16384-byte C variable image, indexed by memory offset;
    // start and length: the area this read covered (the one the session
    // held when the read began), so that the receiver never takes a byte
    // outside it for a value, even when the watch list changed meanwhile.
    void OnCVarAreaRead(quint64 plcId, bool ok, quint32 start, quint16 length, const QByteArray &image);
    // The 82 bytes of TPlcIoState.
    void OnIoStateRead(quint64 plcId, bool ok, const QByteArray &state);
    void OnControlPointListRead(quint64 plcId, bool ok, const TControlPointList &points);
    void OnControlPointValuesRead(quint64 plcId, bool ok, const TRawValues &values);
    void OnSetPointListRead(quint64 plcId, bool ok, const TSetPointList &points);
    void OnSetPointValuesRead(quint64 plcId, bool ok, const TRawValues &values);
    // The 30 project texts (block 1: 0..9, block 2: 10..20, block 3: 21..29).
    void OnProjectTextsRead(quint64 plcId, bool ok, const QStringList &texts);
    // The event bits stand in the controller's shared state.
    void OnCoilsRead(quint64 plcId, bool ok);
    void OnKorChannelListRead(quint64 plcId, bool ok, const TLmrItemList &items);
    // One text per channel of the values read; generation: the one the
    // channel list read carried (TPlcSharedState::LmrValueItems).
    void OnKorChannelValuesRead(quint64 plcId, bool ok, const QStringList &texts, quint64 generation);
    // The 6 bytes written: register number and two data words; error: why
    // the write failed (empty on success).
    void OnFbdRegistersWritten(quint64 plcId, bool ok, const QByteArray &request, const QString &error);
    void OnRegistersWritten(quint64 plcId, bool ok);
    void OnRegisterWritten(quint64 plcId, bool ok);
    void OnCoilWritten(quint64 plcId, bool ok);
    // value: the value written (or the value/step given, on failure).
    void OnSetPointOperationDone(quint64 plcId, bool ok, float value, const QString &setPointName);
    // Not from the thread: emitted by Stop() on the user-interface thread,
    // once per stop that found button operations still waiting (in FIFO
    // order); none of them was sent.
    void OnSetPointOperationsDropped(const TDroppedSetPoints &ops);
    void OnFbdVersionRead(quint64 plcId, bool ok, const QByteArray &projectInfo);
    void OnNtpSettingsRead(quint64 plcId, bool ok, const QByteArray &ntp);
    void OnNtpSettingsWritten(quint64 plcId, bool ok, const QByteArray &ntp);
    void OnUserTableRead(quint64 plcId, bool ok, const QByteArray &table);
    void OnUserTableWritten(quint64 plcId, bool ok, const QByteArray &table);
    void OnFilterRead(quint64 plcId, bool ok, const QByteArray &filter);
    void OnFilterWritten(quint64 plcId, bool ok, const QByteArray &filter);
    // The posted messages 2024 .. 2037: message number, the parameter or
    // chart line id (or the progress phase for 2027), the value. Each one as
    // it is posted, for whoever watches them one by one.
    void OnWorkerMessage(quint64 plcId, int message, qint32 target, const TWorkerValue &value);
    // The same messages in batches: once per batch, when its first message is
    // posted (TWorkerMessageBatch). The user interface takes them so.
    void OnWorkerMessages(const TWorkerMessageBatchPtr &batch);

protected:
    void run() override;

private:
    using TClock = std::chrono::steady_clock;

    struct TPendingSetPoint
    {
        std::shared_ptr<TPlcSharedState> Plc;
        QString Ip;          // the controller's address when queued
        QString PlcName;     // and its name
        QString Name;
        float Value = 0;
        int Mode = 0;
        // The task serial that was next when this was queued: it goes before
        // every task with this serial or a higher one.
        quint64 Before = 0;
    };

    // What one read of a KOR channel brought: its bit (a discrete input or
    // coil), or its registers' bytes (none for a channel of no registers).
    struct TKorChannelData
    {
        bool IsBit = false;
        quint8 Bit = 0;
        std::array<quint8, 2 * 125> Bytes{};
        int Registers = 0;

        // The value when it is a whole number: the bit, a discrete input or
        // output's word, or the value of an integer data type. None for a
        // channel of no registers and for the other data types.
        std::optional<qint64> WholeNumber(const TLmrItem &item) const;
    };

    bool Stopping() const;
    bool StopOrAbort() const;
    // Takes a local interface address set since the last look into the
    // thread's own copy and its sessions.
    void TakeLocalInterfaceAddress();
    // Sleeps up to ms, woken by Stop and by a map button's operation.
    void IdleWait(int ms);

    // The cycle.
    bool OpenUdp();
    void RunCycle();
    void PollPlc(TPlcSession *session);
    bool PollFbd(TPlcSession *session);
    bool PollKor(TPlcSession *session);
    void ReadProjectTexts(TPlcSession *session, quint64 id);
    void ReadKorChannelList(TPlcSession *session, quint64 id, bool &pollOk);
    void ReadKorChannelValues(TPlcSession *session, quint64 id);

    // KOR channel values.
    bool ReadKorChannelData(TPlcSession *session, const std::vector<TLmrItem> &items, int index,
                            const TLmrItem &item, TKorChannelData &data);
    bool ReadKorBit(TPlcSession *session, const std::vector<TLmrItem> &items, int index, const TLmrItem &item,
                    quint8 &value);
    bool ReadKorValueText(TPlcSession *session, const std::vector<TLmrItem> &items, int index,
                          const TLmrItem &item, QString &text);
    bool ReadKorValue(TPlcSession *session, const TLmrItem &item, double &value);
    bool ReadKorRaw(TPlcSession *session, const TLmrItem &item, quint32 &raw);

    // Z-Urirez.
    TSocketAddress UdpTarget(const TPlcSession *session) const;
    // *timedOut (when given): the request went out and no answer came
    // within the time-out.
    bool UdpRequest(const TPlcSession *session, const QByteArray &request, int maxAnswer, QByteArray &answer,
                    bool *timedOut = nullptr);
    // fault: why it failed, when it did.
    bool PollCScriptStatus(TPlcSession *session, QByteArray &status, TPollFault &fault);
    void ReadCVarArea(TPlcSession *session);
    enum class TCVarRead { NotSent, NoAnswer, WrongAnswer, Ok };
    TCVarRead ReadCVar4(TPlcSession *session, quint16 offset, quint32 &value);

    // Tasks.
    bool RunNextTask();
    void RunTask(const TMapTask &task);
    // Carries out the oldest button operation, when there is one that may
    // run now: none queued after the task of serial upTo, none whose session
    // an older task may still make. false when none ran.
    bool RunSetPointOperation(std::optional<quint64> upTo = std::nullopt);
    // The session's link, connected and identified, waited for a little;
    // false when it does not come up.
    bool BringLinkUp(TPlcSession *session);
    void ReadPointTask(TPlcSession *session, const TMapTask &task, std::optional<quint16> (*pointRegister)(qint64),
                       int message, bool reportFailure);
    void WriteRegistersTask(TPlcSession *session, const TMapTask &task);
    void WriteByteTask(TPlcSession *session, const TMapTask &task, int byteIndex);
    void ReadParamKorValue(TPlcSession *session, const TMapTask &task);
    // Program write (task kind 10): loads the task's file, checks the run
    // mode and writes; always ends with exactly one end message.
    void WriteProgramTask(const TMapTask &task);
    // Pictures, program and restart, block by block, with the start and
    // progress messages. false: error says why (the session's text, or the
    // abort).
    bool WriteFbdProgram(TPlcSession *session, quint64 plcId, const TFbdBinFile &file, QString &error);
    // Writes segment in 128-byte blocks from address (the last block padded
    // with 0xFF), counting on from written; false on a failed block or abort.
    bool WriteFlashSegment(TPlcSession *session, quint64 plcId, quint8 command, quint32 address,
                           const QByteArray &segment, quint32 &written, QString &error);
    QString FailureText(const TPlcSession *session) const;
    // The end message: 1 success, 0 failure with its text.
    void PostProgramWriteEnd(quint64 plcId, bool ok, const QString &error);

    TWorkerMessageBatchPtr m_batch; // the batch Post appends to; map thread only

    // Set before start, read by the thread.
    TPlcSessionList m_sessions;
    quint16 m_udpPort = kKor500Port;
    int m_cycleTimeMs = kDefaultCycleTimeMs;
    int m_udpTimeoutMs = kDefaultUdpTimeoutMs;
    int m_idleSliceMs = kDefaultIdleSliceMs;
    int m_udpRetryMs = kDefaultUdpRetryMs;

    // Shared with the user-interface thread.
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_abort{false};
    TMapTaskQueue m_tasks;
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    std::mutex m_pendingMutex;
    std::deque<TPendingSetPoint> m_pending;   // guarded by m_pendingMutex
    std::atomic<int> m_pendingCount{0};       // its size, for the idle wait
    // The local interface address the user interface set last, and how many
    // times it set one; the thread copies the text under the lock.
    std::mutex m_localMutex;
    QString m_localWanted;            // guarded by m_localMutex
    std::atomic<quint64> m_localGeneration{0};

    // Thread only.
    QString m_localAddress;           // the copy its sockets are opened from
    quint64 m_localTaken = 0;         // m_localGeneration of that copy
    TUDP m_udp;
    QByteArray m_cvarImage;           // kCVarImageSize bytes
    quint16 m_sequenceNumber = 0;
    // Bit cache of one KOR values read: one byte (0/1) per discrete input or
    // coil from m_bitCacheStart on; at most one kind is held at a time.
    quint16 m_bitCacheStart = 0;
    int m_bitCacheInputs = 0;
    int m_bitCacheCoils = 0;
    std::array<quint8, 256> m_bitCache{};
};

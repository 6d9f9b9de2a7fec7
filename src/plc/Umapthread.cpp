#include "plc/Umapthread.h"

#include "plc/Modbus.h"
#include "plc/Recordbytes.h"
#include "shell/Codepage.h"
#include "shell/Formatmask.h"
#include "shell/Tdatetime.h"

#include <QLoggingCategory>

#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>
#include <span>

Q_LOGGING_CATEGORY(lcMapThread, "studio.plc.mapthread", QtWarningMsg)

namespace {

// Controller kinds as the shared state holds them.
constexpr int kTypeFbd = 0;
constexpr int kTypeCScript = 1;
constexpr int kTypeKor = 2;

// A map button's write waits this long at most for its controller's link
// to come up (a session made in the same run by an address change has none
// yet; the user waits for the write's box).
constexpr int kButtonLinkWaitMs = 1000;
// Answer time-out of a kind-19 register write.
constexpr int kWriteRegistersTimeoutMs = 500;
// KOR channel descriptions stand at 0x4001 + 16 i; past this count they
// would run beyond register 0xFFFF.
constexpr int kMaxKorChannels = (0x10000 - kKorChannelBase) / kKorChannelRegisters;
// A run of discrete inputs or coils read with one request (one-byte count).
constexpr int kMaxBitRun = 255;
// A string channel of more registers than this yields no text.
constexpr int kMaxStringRegisters = 127;
// C variable reads: "offset + length above this" is not read.
constexpr int kCVarLimit = 16383;

// The program write's flash (see the program write below).
constexpr quint32 kProgramFlashBase = 0x08084000;
constexpr quint32 kPicturesFlashBase = 0x080A0000;
constexpr quint32 kPicturesCheckAddress = 0x080FFF80;
constexpr int kPicturesCrcOffset = 124;
// The run mode in which a controller runs FBD programs.
constexpr quint8 kRunModeFbd = 1;

const QString kValueError = QStringLiteral("Ошибка");
// Texts of a program write that ends before or without a session error.
const QString kNoController = QStringLiteral("Контроллер не найден ...");
const QString kRunModeUnreadable = QStringLiteral("Невозможно прочитать режим работы Korvel PLC ...");
const QString kNotInFbdMode = QStringLiteral("Korvel PLC не находится в режиме FBD ...");
const QString kWriteInterrupted = QStringLiteral("Операция прервана...");
const QString kNoAnswerFromPlc = QStringLiteral("Нет ответа...");
const QString kNoLinkToPlc = QStringLiteral("нет связи с контроллером");
const QString kValueMask = QStringLiteral("0.###");

// A settings record task's result signal: success flag and the record.
using TRecordSignal = void (TMapThread::*)(quint64, bool, const QByteArray &);

// Reads a settings record into record; zeros when the read failed.
template <size_t N>
bool ReadRecord(TPlcSession &session, bool (TPlcSession::*read)(std::array<quint8, N> &), QByteArray &record)
{
    std::array<quint8, N> bytes{};
    const bool ok = (session.*read)(bytes);
    record = plcbytes::ToByteArray(bytes);
    return ok;
}

// The settings record tasks. Each either reads a record or writes the
// task's first WriteSize bytes, and answers with its signal: success and
// the record read or written.
struct TRecordTask
{
    TMapTaskKind Kind;
    TRecordSignal Done;
    bool (*Read)(TPlcSession &session, QByteArray &record);
    bool (TPlcSession::*Write)(QByteArrayView);
    int WriteSize;
};

const TRecordTask kRecordTasks[] = {
    {tkReadProjectInfo, &TMapThread::OnFbdVersionRead,
     [](TPlcSession &s, QByteArray &r) { return ReadRecord(s, &TPlcSession::ReadProjectInfo, r); }, nullptr, 0},
    {tkReadNtp, &TMapThread::OnNtpSettingsRead,
     [](TPlcSession &s, QByteArray &r) { return ReadRecord(s, &TPlcSession::ReadNtp, r); }, nullptr, 0},
    {tkWriteNtp, &TMapThread::OnNtpSettingsWritten, nullptr, &TPlcSession::WriteNtp, TNtpSettings::kSize},
    {tkReadUserTable, &TMapThread::OnUserTableRead,
     [](TPlcSession &s, QByteArray &r) { return ReadRecord(s, &TPlcSession::ReadUserTable, r); }, nullptr, 0},
    {tkWriteUserTable, &TMapThread::OnUserTableWritten, nullptr, &TPlcSession::WriteUserTable, TUserTable::kSize},
    {tkReadSensorFilter, &TMapThread::OnFilterRead,
     [](TPlcSession &s, QByteArray &r) { return ReadRecord(s, &TPlcSession::ReadSensorFilter, r); }, nullptr, 0},
    {tkWriteSensorFilter, &TMapThread::OnFilterWritten, nullptr, &TPlcSession::WriteSensorFilter,
     TSensorFilter::kSize},
};

const TRecordTask *FindRecordTask(TMapTaskKind kind)
{
    const auto it = std::ranges::find(kRecordTasks, kind, &TRecordTask::Kind);
    return it != std::end(kRecordTasks) ? &*it : nullptr;
}

void RunRecordTask(TMapThread &thread, const TRecordTask &record, quint64 id, TPlcSession &session,
                   const TMapTask &task)
{
    if (record.Write) {
        const QByteArray bytes = task.GetBytes(0, record.WriteSize);
        Q_EMIT (thread.*record.Done)(id, (session.*record.Write)(bytes), bytes);
        return;
    }
    QByteArray bytes;
    const bool ok = record.Read(session, bytes);
    Q_EMIT (thread.*record.Done)(id, ok, bytes);
}

// The reads of one kind of FBD point in a poll, each when asked for: the
// descriptions, then the values.
template <class TList>
struct TFbdPointReads
{
    std::atomic<bool> TPlcSharedState::*ReadList;
    std::atomic<int> TPlcSharedState::*ValueCount;
    bool (TPlcSession::*ReadListFrom)(TList &);
    void (TMapThread::*ListRead)(quint64, bool, const TList &);
    bool (TPlcSession::*ReadValuesFrom)(int, TRawValues &);
    void (TMapThread::*ValuesRead)(quint64, bool, const TRawValues &);
};

const TFbdPointReads<TControlPointList> kControlPointReads{
    &TPlcSharedState::ReadControlPoints,    &TPlcSharedState::ControlPointValueCount,
    &TPlcSession::ReadControlPointList,     &TMapThread::OnControlPointListRead,
    &TPlcSession::ReadControlPointValues,   &TMapThread::OnControlPointValuesRead};
const TFbdPointReads<TSetPointList> kSetPointReads{
    &TPlcSharedState::ReadSetPoints,        &TPlcSharedState::SetPointValueCount,
    &TPlcSession::ReadSetPointList,         &TMapThread::OnSetPointListRead,
    &TPlcSession::ReadSetPointValues,       &TMapThread::OnSetPointValuesRead};

// Reads of one kind of point are skipped once stopping() says so.
template <class TList, class TStopping>
void ReadFbdPoints(TMapThread &thread, TPlcSession &session, const TFbdPointReads<TList> &reads,
                   const TStopping &stopping)
{
    TPlcSharedState &plc = *session.Plc();
    const quint64 id = plc.Id();
    if (!stopping() && TPlcSharedState::TakeFlag(plc.*reads.ReadList)) {
        TList points;
        const bool ok = (session.*reads.ReadListFrom)(points);
        Q_EMIT (thread.*reads.ListRead)(id, ok, points);
        // The values follow in this very poll.
        if (ok)
            plc.*reads.ValueCount = points.Count();
    }
    if (!stopping()) {
        const int count = TPlcSharedState::TakeCount(plc.*reads.ValueCount);
        if (count > 0) {
            TRawValues values;
            const bool ok = (session.*reads.ReadValuesFrom)(count, values);
            Q_EMIT (thread.*reads.ValuesRead)(id, ok, values);
        }
    }
}

// A parameter box's read that failed: the box shows its value as unknown.
void PostReadFailed(TMapThread &thread, quint64 id, std::int32_t target)
{
    thread.Post(id, WM_PARAM_READ_FAILED, target, TWorkerValue::FromRaw(0));
}

// A task whose controller has no session on this thread (its address was
// changed, or it was never added) does nothing, but whoever waits for its
// answer hears that it failed: a write the user asked for, a settings record
// a dialog waits for, a map box that must show its value as unknown.
void ReportTaskWithoutSession(TMapThread &thread, const TMapTask &task, quint64 id)
{
    // A read answers that nothing was read, a write names the record it did
    // not write.
    if (const TRecordTask *record = FindRecordTask(task.Kind)) {
        Q_EMIT (thread.*record->Done)(id, false,
                                      record->Write ? task.GetBytes(0, record->WriteSize) : QByteArray());
        return;
    }
    std::int32_t target = 0;
    const bool hasTarget = task.GetReadTargetId(target);
    switch (task.Kind) {
    case tkWriteSetPoint:
        Q_EMIT thread.OnFbdRegistersWritten(id, false, task.GetBytes(0, 6), kNoLinkToPlc);
        break;
    case tkWriteRegister:
    case tkWriteFirstByte:
    case tkWriteSecondByte:
        Q_EMIT thread.OnRegisterWritten(id, false);
        break;
    case tkWriteTwoRegisters:
    case tkWriteFourRegisters:
    case tkWriteRegisters:
        Q_EMIT thread.OnRegistersWritten(id, false);
        break;
    case tkWriteCoil:
        Q_EMIT thread.OnCoilWritten(id, false);
        break;
    case tkReadParamControlPoint:
    case tkReadParamSetPoint:
    case tkReadParamCVar:
    case tkReadParamKorValue:
        if (hasTarget)
            PostReadFailed(thread, id, target);
        break;
    default:
        // Chart reads are simply not answered: the line gets no point.
        break;
    }
}

QByteArrayView View(const quint8 *p, int size)
{
    return QByteArrayView(reinterpret_cast<const char *>(p), size);
}

void RegisterTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        qRegisterMetaType<TWorkerValue>("TWorkerValue");
        qRegisterMetaType<TWorkerMessageBatchPtr>("TWorkerMessageBatchPtr");
        qRegisterMetaType<TRawValues>("TRawValues");
        qRegisterMetaType<TDroppedSetPoints>("TDroppedSetPoints");
        qRegisterMetaType<TControlPointList>("TControlPointList");
        qRegisterMetaType<TSetPointList>("TSetPointList");
        qRegisterMetaType<TLmrItemList>("TLmrItemList");
        qRegisterMetaType<TPollFault>("TPollFault");
    });
}

} // namespace

float TWorkerValue::RawAsFloat() const
{
    return std::bit_cast<float>(Raw);
}

// ===========================================================================
// User-interface side

TMapThread::TMapThread(QObject *parent) : QThread(parent), m_cvarImage(kCVarImageSize, '\0')
{
    RegisterTypes();
    m_sessions.SetStopFlag(TStopFlag(&m_stopping));
    // A task queued on an idle map is taken at once, not at the next slice.
    m_tasks.SetOnAdded([this] {
        std::lock_guard lock(m_wakeMutex);
        m_wake.notify_all();
    });
}

TMapThread::~TMapThread()
{
    Stop();
}

TPlcSession *TMapThread::AddPlc(const std::shared_ptr<TPlcSharedState> &plc)
{
    return m_sessions.FindOrCreate(plc);
}

void TMapThread::SetLocalInterfaceAddress(const QString &address)
{
    // The thread may be opening a link right now: it gets the text under the
    // lock, at its next look, and hands it to its sessions itself.
    {
        std::lock_guard lock(m_localMutex);
        m_localWanted = address;
        std::lock_guard wakeLock(m_wakeMutex);
        ++m_localGeneration;
    }
    // A thread waiting to retry its UDP socket tries the new address at once.
    m_wake.notify_all();
}

void TMapThread::SetModbusPort(quint16 port)
{
    m_sessions.SetModbusPort(port);
}

void TMapThread::SetAnswerTimeout(int ms)
{
    m_sessions.SetAnswerTimeout(ms);
}

void TMapThread::Stop()
{
    {
        std::lock_guard lock(m_wakeMutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    requestInterruption();
    wait();
    {
        // Pairs with the lock at the end of run(): everything the thread did
        // happens before whatever the caller does next (such as deleting
        // it), in a way that race checkers can see through Qt's own wait.
        std::lock_guard lock(m_wakeMutex);
    }
    // The user pressed a button for each of these and was told nothing yet:
    // they are reported as not written rather than dropped in silence.
    TDroppedSetPoints dropped;
    {
        std::lock_guard lock(m_pendingMutex);
        for (TPendingSetPoint &op : m_pending)
            dropped.push_back({op.Plc ? op.Plc->Id() : 0, std::move(op.PlcName), std::move(op.Ip), std::move(op.Name),
                               op.Value, op.Mode});
        m_pending.clear();
        m_pendingCount = 0;
    }
    if (!dropped.empty())
        Q_EMIT OnSetPointOperationsDropped(dropped);
}

void TMapThread::SetAbort()
{
    m_abort = true;
}

bool TMapThread::SetPendingSetPoint(std::shared_ptr<TPlcSharedState> plc, QString setPointName, float value,
                                    int mode, QString plcName)
{
    if (!plc)
        return false;
    {
        std::lock_guard lock(m_pendingMutex);
        if (int(m_pending.size()) >= kMaxButtonOperations)
            return false;
        TPendingSetPoint op;
        op.Ip = plc->Ip();
        op.PlcName = std::move(plcName);
        op.Plc = std::move(plc);
        op.Name = std::move(setPointName);
        op.Value = value;
        op.Mode = mode;
        // Read under the lock, so an address change queued by the same
        // caller right after this gets a later serial.
        op.Before = m_tasks.NextSerial();
        m_pending.push_back(std::move(op));
        std::lock_guard wakeLock(m_wakeMutex);
        m_pendingCount = int(m_pending.size());
    }
    m_wake.notify_all();
    return true;
}

// ===========================================================================
// The thread

bool TMapThread::Stopping() const
{
    return m_stopping.load() || isInterruptionRequested();
}

bool TMapThread::StopOrAbort() const
{
    return Stopping() || m_abort.load();
}

void TMapThread::TakeLocalInterfaceAddress()
{
    const quint64 generation = m_localGeneration.load();
    if (generation == m_localTaken)
        return;
    {
        std::lock_guard lock(m_localMutex);
        m_localAddress = m_localWanted;
        m_localTaken = m_localGeneration.load();
    }
    // Sessions made later (a task adds one) take it from the list.
    m_sessions.SetLocalInterfaceAddress(m_localAddress);
}

void TMapThread::IdleWait(int ms)
{
    std::unique_lock lock(m_wakeMutex);
    m_wake.wait_for(lock, std::chrono::milliseconds(ms),
                    [this] { return m_stopping.load() || m_pendingCount.load() > 0 || m_tasks.Count() > 0; });
}

void TMapThread::run()
{
    // Nothing is polled and no task runs until the UDP socket is open. A
    // retry uses the interface chosen meanwhile.
    while (!Stopping()) {
        TakeLocalInterfaceAddress();
        if (OpenUdp())
            break;
        qCDebug(lcMapThread) << "udp open:" << m_udp.LastError();
        std::unique_lock lock(m_wakeMutex);
        m_wake.wait_for(lock, std::chrono::milliseconds(m_udpRetryMs),
                        [this] { return m_stopping.load() || m_localGeneration.load() != m_localTaken; });
    }
    while (!Stopping())
        RunCycle();
    std::lock_guard lock(m_wakeMutex); // see Stop()
}

bool TMapThread::OpenUdp()
{
    m_udp.Close();
    const QString local = m_localAddress.isEmpty() ? QStringLiteral("0.0.0.0") : m_localAddress;
    // Requests go to each controller's own address; the remote address given
    // here is never used.
    return m_udp.Open(local, 0, QStringLiteral("0.0.0.0"), m_udpPort);
}

void TMapThread::RunCycle()
{
    m_abort = false;
    const auto deadline = TClock::now() + std::chrono::milliseconds(m_cycleTimeMs);

    for (int i = 0; i < m_sessions.Count() && !Stopping(); ++i) {
        // A link (re)opened by this poll comes from the interface the user
        // chose last.
        TakeLocalInterfaceAddress();
        PollPlc(m_sessions.Get(i));
    }

    // The rest of the cycle: the map buttons' set point operations and the
    // tasks. When the polls took the whole cycle, neither runs in it.
    while (!Stopping()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - TClock::now()).count();
        if (left <= 0)
            break;
        bool busy = false;
        if (m_pendingCount.load() > 0 && RunSetPointOperation())
            busy = true;
        if (!Stopping() && RunNextTask())
            busy = true;
        if (!busy)
            IdleWait(int(std::min<qint64>(left, m_idleSliceMs)));
    }
}

// ---------------------------------------------------------------------------
// Polls

void TMapThread::PollPlc(TPlcSession *session)
{
    if (!session || !session->Plc())
        return;
    const std::shared_ptr<TPlcSharedState> plc = session->Plc();
    // A controller deleted meanwhile is not polled; its session goes with the
    // next thread of the map.
    if (plc->Removed.load())
        return;
    // The controller got a new address: this session talks to the old one
    // and is about to go; what it reads is not this controller's any more.
    if (plc->Ip() != session->Ip())
        return;
    const quint64 id = plc->Id();
    switch (session->PlcType()) {
    case kTypeFbd: {
        const bool ok = PollFbd(session);
        Q_EMIT OnPlcPolled(id, ok, {}, ok ? TPollFault() : session->Fault());
        break;
    }
    case kTypeKor: {
        const bool ok = PollKor(session);
        Q_EMIT OnPlcPolled(id, ok, {}, ok ? TPollFault() : session->Fault());
        break;
    }
    case kTypeCScript: {
        QByteArray status;
        TPollFault fault;
        if (PollCScriptStatus(session, status, fault)) {
            Q_EMIT OnPlcPolled(id, true, status, {});
            if (session->CVarAreaLength() != 0)
                ReadCVarArea(session);
        } else {
            Q_EMIT OnPlcPolled(id, false, {}, fault);
        }
        break;
    }
    default:
        break;
    }
}

bool TMapThread::PollFbd(TPlcSession *session)
{
    if (!session->UpdateLink())
        return false;
    TPlcSharedState &plc = *session->Plc();
    const quint64 id = plc.Id();

    TPlcIoState::TBytes io{};
    const bool ioOk = session->ReadIoState(io);
    Q_EMIT OnIoStateRead(id, ioOk, plcbytes::ToByteArray(io));
    if (!ioOk)
        return false;

    // A failure from here on is reported by its own result and does not fail
    // the poll.
    const auto stopping = [this] { return Stopping(); };
    ReadFbdPoints(*this, *session, kControlPointReads, stopping);
    ReadFbdPoints(*this, *session, kSetPointReads, stopping);
    if (!Stopping() && TPlcSharedState::TakeFlag(plc.ReadProjectTexts))
        ReadProjectTexts(session, id);
    if (!Stopping()) {
        const int count = plc.TakeEventCount();
        if (count > 0) {
            TPlcSharedState::TEventBytes bits = plc.EventBits();
            const int n = std::min(count, TPlcSharedState::kMaxEvents);
            const bool ok = session->ReadCoilBits(kEventCoilBase, n, bits);
            if (ok)
                plc.SetEventBits(bits);
            Q_EMIT OnCoilsRead(id, ok);
        }
    }
    return true;
}

// Block 1 (texts 1-10) and block 2 (11-21) each stop at their first failure;
// of block 3 the seven records of files 16..28 stop at their first failure,
// while those of files 31 and 33 are read whatever came before.
void TMapThread::ReadProjectTexts(TPlcSession *session, quint64 id)
{
    QStringList texts;
    for (int i = 0; i < kProjectTextCount; ++i)
        texts.append(QString());
    int good = 0;
    auto readRun = [&](int first, int end) {
        for (int i = first; i < end; ++i) {
            if (Stopping() || !session->ReadFileRecord(kProjectTextRecords[size_t(i)].File,
                                                      kProjectTextRecords[size_t(i)].Record, texts[i]))
                return;
            ++good;
        }
    };
    readRun(0, 10);
    readRun(10, 21);
    readRun(21, 28);
    readRun(28, 29);
    readRun(29, 30);
    Q_EMIT OnProjectTextsRead(id, good == kProjectTextCount, texts);
}

bool TMapThread::PollKor(TPlcSession *session)
{
    if (!session->UpdateLink())
        return false;
    TPlcSharedState &plc = *session->Plc();
    const quint64 id = plc.Id();

    if (TPlcSharedState::TakeFlag(plc.ReadLmrItems)) {
        bool ok = false;
        ReadKorChannelList(session, id, ok);
        if (!ok)
            return false;
    }
    if (!Stopping() && TPlcSharedState::TakeFlag(plc.ReadLmrValues))
        ReadKorChannelValues(session, id);
    return true;
}

void TMapThread::ReadKorChannelList(TPlcSession *session, quint64 id, bool &pollOk)
{
    TLmrItemList items;
    pollOk = false;
    std::array<quint8, 2> countData{};
    if (!session->ReadHoldingRegisters(kKorChannelCountAddress, 1, countData)) {
        Q_EMIT OnKorChannelListRead(id, false, items);
        return;
    }
    const int count = plcbytes::Get16(countData.data());
    if (count > kMaxKorChannels) {
        session->SetLastError(QStringLiteral("Недопустимое количество каналов: %1").arg(count));
        Q_EMIT OnKorChannelListRead(id, false, items);
        return;
    }
    for (int i = 0; i < count; ++i) {
        TLmrItem item;
        if (Stopping() || !session->ReadKorChannel(i, item)) {
            Q_EMIT OnKorChannelListRead(id, false, items);
            return;
        }
        items.Add(item);
    }
    pollOk = true;
    Q_EMIT OnKorChannelListRead(id, true, items);
}

void TMapThread::ReadKorChannelValues(TPlcSession *session, quint64 id)
{
    // The window may replace its list at any time: work on a snapshot.
    std::uint64_t generation = 0;
    const std::vector<TPlcSharedState::TLmrItemBytes> raw = session->Plc()->LmrValueItems(&generation);
    if (raw.empty())
        return;
    std::vector<TLmrItem> items(raw.size());
    for (size_t i = 0; i < raw.size(); ++i)
        TLmrItem::Decode(View(raw[i].data(), int(raw[i].size())), items[i]);

    m_bitCacheStart = 0;
    m_bitCacheInputs = 0;
    m_bitCacheCoils = 0;
    QStringList texts;
    for (size_t i = 0; i < items.size(); ++i)
        texts.append(QString());

    bool ok = true;
    for (size_t i = 0; i < items.size(); ++i) {
        if (!items[i].IsReadable())
            continue;
        QString text;
        if (Stopping() || !ReadKorValueText(session, items, int(i), items[i], text)) {
            texts[qsizetype(i)] = kValueError;
            ok = false;
            break;
        }
        texts[qsizetype(i)] = text;
    }
    // The cache belongs to this read of this controller only.
    m_bitCacheInputs = 0;
    m_bitCacheCoils = 0;
    Q_EMIT OnKorChannelValuesRead(id, ok, texts, generation);
}

// ---------------------------------------------------------------------------
// KOR channel values

// One read of a channel: a discrete input or coil by ReadKorBit (index as
// there), any other channel by its registers. A channel of no registers
// reads nothing and succeeds; a string channel longer than one Modbus read
// is refused before anything is sent (the session says why).
bool TMapThread::ReadKorChannelData(TPlcSession *session, const std::vector<TLmrItem> &items, int index,
                                    const TLmrItem &item, TKorChannelData &data)
{
    data = TKorChannelData();
    if (item.ParamType == lptInputBit || item.ParamType == lptCoil) {
        data.IsBit = true;
        return ReadKorBit(session, items, index, item, data.Bit);
    }
    const int n = item.GetRegisterCount();
    if (n == 0)
        return true;
    if (!session->ReadHoldingRegisters(item.AddressRead, n, data.Bytes))
        return false;
    data.Registers = n;
    return true;
}

// One discrete input (ParamType 7) or coil (8). Inside a values read
// (index >= 0) the channels listed after this one that continue the run of
// addresses are read with the same request and kept in the bit cache for
// them; a channel standing alone (index -1) is read by itself and leaves the
// cache alone.
bool TMapThread::ReadKorBit(TPlcSession *session, const std::vector<TLmrItem> &items, int index,
                            const TLmrItem &item, quint8 &value)
{
    const bool input = item.ParamType == lptInputBit;
    const int a = item.AddressRead;
    auto read = [&](int count, std::span<quint8> into) {
        return input ? session->ReadDiscreteInputs(quint16(a), count, into)
                     : session->ReadCoils(quint16(a), count, into);
    };

    if (index < 0) {
        std::array<quint8, 1> one{};
        if (!read(1, one))
            return false;
        value = one[0];
        return true;
    }

    int &held = input ? m_bitCacheInputs : m_bitCacheCoils;
    (input ? m_bitCacheCoils : m_bitCacheInputs) = 0;
    if (held != 0 && a >= m_bitCacheStart && a < m_bitCacheStart + held) {
        value = m_bitCache[size_t(a - m_bitCacheStart)];
        return true;
    }

    int count = 1;
    for (size_t j = size_t(index) + 1; j < items.size() && count < kMaxBitRun; ++j) {
        if (items[j].ParamType != item.ParamType || int(items[j].AddressRead) != a + count)
            break;
        ++count;
    }
    held = 0;
    m_bitCacheStart = quint16(a);
    if (!read(count, std::span<quint8>(m_bitCache.data(), size_t(count))))
        return false;
    held = count;
    value = m_bitCache[0];
    return true;
}

// A byte channel's byte is the second one when it has a mask.
std::optional<qint64> TMapThread::TKorChannelData::WholeNumber(const TLmrItem &item) const
{
    if (IsBit)
        return Bit;
    if (Registers == 0)
        return std::nullopt;
    const quint8 *p = Bytes.data();
    const quint16 word = plcbytes::Get16(p);
    if (item.ParamType == lptDiscreteInput || item.ParamType == lptDiscreteOutput)
        return word;
    const quint8 byte = item.Mask == 0 ? p[0] : p[1];
    switch (item.DataType) {
    case ldtByte:
        return byte;
    case ldtSignedByte:
        return qint8(byte);
    case ldtWord:
        return word;
    case ldtSignedWord:
        return qint16(word);
    case ldtDoubleWord:
        return plcbytes::Get32(p);
    case ldtSignedDoubleWord:
        return qint32(plcbytes::Get32(p));
    default:
        return std::nullopt;
    }
}

bool TMapThread::ReadKorValueText(TPlcSession *session, const std::vector<TLmrItem> &items, int index,
                                  const TLmrItem &item, QString &text)
{
    text.clear();
    TKorChannelData data;
    if (!ReadKorChannelData(session, items, index, item, data))
        return false;
    if (const std::optional<qint64> number = data.WholeNumber(item)) {
        text = QString::number(*number);
        return true;
    }
    const int n = data.Registers;
    if (n == 0)
        return true;
    const quint8 *p = data.Bytes.data();
    switch (item.DataType) {
    case ldtFloat:
        text = FormatFloatMask(kValueMask, GetRegisterData<float>(p));
        break;
    case ldtString:
        if (n <= kMaxStringRegisters) {
            const QByteArrayView bytes = View(p, 2 * n);
            const qsizetype end = bytes.indexOf('\0');
            text = AnsiToString(end < 0 ? bytes : bytes.first(end));
        }
        break;
    case ldtTime:
        text = QString::asprintf("%02d/%02d/%04d  %02d:%02d:%02d", int(p[0]), int(p[1]),
                                 int(plcbytes::Get16(p + 2)), int(plcbytes::Get16(p + 6)), int(p[5]), int(p[4]));
        break;
    case ldtDouble:
        text = FormatFloatMask(kValueMask, GetRegisterData<double>(p));
        break;
    default:
        break;
    }
    return true;
}

bool TMapThread::ReadKorValue(TPlcSession *session, const TLmrItem &item, double &value)
{
    value = 0;
    TKorChannelData data;
    if (!ReadKorChannelData(session, {}, -1, item, data))
        return false;
    if (const std::optional<qint64> number = data.WholeNumber(item)) {
        value = double(*number);
        return true;
    }
    if (data.Registers == 0)
        return true;
    const quint8 *p = data.Bytes.data();
    switch (item.DataType) {
    case ldtFloat:
        value = GetRegisterData<float>(p);
        break;
    case ldtDouble:
        value = GetRegisterData<double>(p);
        break;
    case ldtTime: {
        // The controller's clock bytes may be anything: a date that does not
        // exist is a failed read, not a value.
        TDateTimeParts parts;
        parts.Day = p[0];
        parts.Month = p[1];
        parts.Year = plcbytes::Get16(p + 2);
        parts.Second = p[4];
        parts.Minute = p[5];
        parts.Hour = plcbytes::Get16(p + 6);
        TDateTime dt = 0;
        if (!TryEncodeDateTime(parts, dt)) {
            session->SetLastError(QStringLiteral("Недопустимые дата и время в канале"));
            return false;
        }
        value = dt;
        break;
    }
    default:
        break;
    }
    return true;
}

bool TMapThread::ReadKorRaw(TPlcSession *session, const TLmrItem &item, quint32 &raw)
{
    raw = 0;
    switch (item.DataType) {
    case ldtFloat:
    case ldtString:
    case ldtTime:
    case ldtDouble:
        return false;
    default:
        break;
    }
    TKorChannelData data;
    if (!ReadKorChannelData(session, {}, -1, item, data))
        return false;
    // Signed values travel sign-extended to 32 bits.
    const std::optional<qint64> number = data.WholeNumber(item);
    if (!number)
        return false;
    raw = quint32(*number);
    return true;
}

// ---------------------------------------------------------------------------
// Z-Urirez over UDP

TSocketAddress TMapThread::UdpTarget(const TPlcSession *session) const
{
    TSocketAddress to = session->UdpAddress();
    to.Port = m_udpPort;
    return to;
}

// One exchange: the request goes to the controller's own address; the answer
// is the first datagram that comes from that very address and port within the
// time-out, taken with its real length. Datagrams from anyone else (a late
// answer of another controller), empty ones and ones longer than maxAnswer
// are dropped and the wait goes on. Stop and "Прервать" end the wait within
// one slice.
bool TMapThread::UdpRequest(const TPlcSession *session, const QByteArray &request, int maxAnswer,
                            QByteArray &answer, bool *timedOut)
{
    answer.clear();
    if (timedOut)
        *timedOut = false;
    if (!m_udp.IsOpen() || StopOrAbort() || request.isEmpty())
        return false;
    const TSocketAddress target = UdpTarget(session);
    if (target.Ip.IsZero())
        return false;
    maxAnswer = std::clamp(maxAnswer, 1, int(TKor500Frame::kMaxSize));

    m_udp.Flush();
    m_udp.SendTo(request.constData(), int(request.size()), target);

    const TStopFlag stop([this] { return StopOrAbort(); });
    const auto deadline = TClock::now() + std::chrono::milliseconds(m_udpTimeoutMs);
    std::array<char, TKor500Frame::kMaxSize> buffer;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - TClock::now()).count();
        const TWaitResult waited = left > 0 ? m_udp.WaitDatagram(int(left), stop) : TWaitResult::Timeout;
        if (waited != TWaitResult::Ready) {
            if (timedOut)
                *timedOut = waited == TWaitResult::Timeout;
            return false;
        }
        TSocketAddress sender;
        if (!m_udp.ReceiveFrom(buffer.data(), maxAnswer, sender, false))
            continue;
        if (!(sender == target)) {
            qCDebug(lcMapThread) << "udp datagram from" << sender.ToText() << "dropped, waiting for"
                                 << target.ToText();
            continue;
        }
        answer = QByteArray(buffer.data(), m_udp.LastReceived());
        return true;
    }
}

bool TMapThread::PollCScriptStatus(TPlcSession *session, QByteArray &status, TPollFault &fault)
{
    status.clear();
    fault = TPollFault::Of(TPollFaultKind::Other);
    if (!session->Plc()->Active.load())
        return false;
    QByteArray answer;
    bool timedOut = false;
    if (!UdpRequest(session, BuildKor500StatusRequest(), TKor500Frame::kStatusAnswerSize, answer, &timedOut)) {
        if (timedOut)
            fault = TPollFault::Of(TPollFaultKind::Timeout);
        return false;
    }
    TCScriptStatus decoded;
    if (!DecodeKor500StatusAnswer(answer, decoded))
        return false;
    status = plcbytes::ToByteArray(decoded.Bytes);
    return true;
}

void TMapThread::ReadCVarArea(TPlcSession *session)
{
    if (StopOrAbort())
        return;
    const quint64 id = session->Plc()->Id();
    const quint32 start = session->CVarAreaStart();
    const quint32 length = session->CVarAreaLength();
    if (length == 0 || length > quint32(kCVarImageSize) || quint64(start) + length > quint64(kCVarLimit))
        return;
    m_cvarImage.fill('\0');
    m_sequenceNumber = 0;
    if (Stopping())
        return;

    quint32 offset = start;
    quint32 remaining = length;
    for (;;) {
        const quint16 n = quint16(std::min<quint32>(remaining, TKor500ReadRequest::kMaxLength));
        TKor500ReadRequest request;
        request.SequenceNumber = m_sequenceNumber;
        request.Length = n;
        request.Offset = offset;
        QByteArray answer;
        TKor500ReadRequest echo;
        QByteArray block;
        if (!UdpRequest(session, BuildKor500ReadRequest(request), TKor500Frame::kMaxSize, answer)
            || !DecodeKor500ReadAnswer(answer, request, echo, block)) {
            if (!StopOrAbort())
                Q_EMIT OnCVarAreaRead(id, false, start, quint16(length), m_cvarImage);
            return;
        }
        // The copy stays within what was asked, what came and the image.
        const qsizetype copy = std::min<qsizetype>({block.size(), qsizetype(n), kCVarImageSize - qsizetype(offset)});
        if (copy > 0)
            std::memcpy(m_cvarImage.data() + offset, block.constData(), size_t(copy));

        remaining -= n;
        if (remaining == 0) {
            if (!StopOrAbort())
                Q_EMIT OnCVarAreaRead(id, true, start, quint16(length), m_cvarImage);
            return;
        }
        ++m_sequenceNumber;
        if (Stopping())
            return;
        offset += n;
        if (m_abort.load())
            return;
    }
}

// The 4-byte reads of task kinds 8 and 14 carry the sequence number the
// last area read ended with.
TMapThread::TCVarRead TMapThread::ReadCVar4(TPlcSession *session, quint16 offset, quint32 &value)
{
    value = 0;
    if (StopOrAbort() || int(offset) + 4 > kCVarLimit)
        return TCVarRead::NotSent;
    TKor500ReadRequest request;
    request.SequenceNumber = m_sequenceNumber;
    request.Length = 4;
    request.Offset = offset;
    QByteArray answer;
    constexpr int kAnswerSize = TKor500Frame::kHeaderSize + TKor500ReadRequest::kSize + 4 + 1;  // 17
    if (!UdpRequest(session, BuildKor500ReadRequest(request), kAnswerSize, answer))
        return TCVarRead::NoAnswer;
    TKor500ReadRequest echo;
    QByteArray block;
    if (!DecodeKor500ReadAnswer(answer, request, echo, block) || block.size() < 4)
        return TCVarRead::WrongAnswer;
    value = plcbytes::Get32(plcbytes::Bytes(QByteArrayView(block).first(4)));
    return TCVarRead::Ok;
}

// ---------------------------------------------------------------------------
// Tasks

bool TWorkerMessageBatch::Append(TMessage message)
{
    std::lock_guard lock(m_mutex);
    if (m_closed)
        return false;
    m_messages.push_back(std::move(message));
    return true;
}

std::vector<TWorkerMessageBatch::TMessage> TWorkerMessageBatch::Take()
{
    std::lock_guard lock(m_mutex);
    m_closed = true;
    return std::move(m_messages);
}

void TMapThread::Post(quint64 plcId, int message, qint32 target, const TWorkerValue &value)
{
    Q_EMIT OnWorkerMessage(plcId, message, target, value);
    // A batch held by nobody else (no receiver: the signal made no queued
    // call holding it) would never be taken: it is not kept growing.
    if (m_batch && m_batch.use_count() > 1 && m_batch->Append({plcId, message, target, value}))
        return;
    m_batch = std::make_shared<TWorkerMessageBatch>();
    m_batch->Append({plcId, message, target, value});
    Q_EMIT OnWorkerMessages(m_batch);
}

bool TMapThread::RunNextTask()
{
    TMapTask task;
    if (!m_tasks.Take(task))
        return false;
    // Button operations queued before this task go first: a session swap
    // behind them must not take their controller's old session away.
    while (!Stopping() && RunSetPointOperation(task.Serial)) {
    }
    m_abort = false;
    RunTask(task);
    // Whatever came of it: a parameter box or chart line may ask again.
    m_tasks.FinishTask(task);
    return true;
}

void TMapThread::RunTask(const TMapTask &task)
{
    // The program write tells its end whatever happens: the user waits for it
    // behind the progress panel.
    if (task.Kind == tkWriteProgram) {
        WriteProgramTask(task);
        return;
    }
    // A controller deleted after its task was queued gets nothing done.
    if (task.Owner && task.Owner->Removed.load())
        return;

    switch (task.Kind) {
    case tkRemoveSession:
        if (TPlcSession *session = m_sessions.FindByIp(task.Ip))
            m_sessions.Remove(session);
        return;
    case tkCreateSession:
        if (task.Owner && !m_sessions.FindByIp(task.Owner->Ip()))
            m_sessions.FindOrCreate(task.Owner);
        return;
    case tkSetCVarArea:
        if (TPlcSession *session = m_sessions.FindByIp(task.Ip))
            session->SetCVarArea(task.GetU32(0), task.GetU16(4));
        else if (task.Owner)
            m_sessions.FindOrCreate(task.Owner);
        return;
    default:
        break;
    }

    TPlcSession *session = m_sessions.FindByIp(task.Ip);
    if (!session) {
        if (task.Owner)
            ReportTaskWithoutSession(*this, task, task.Owner->Id());
        return;
    }
    const quint64 id = task.Owner ? task.Owner->Id() : (session->Plc() ? session->Plc()->Id() : 0);
    if (const TRecordTask *record = FindRecordTask(task.Kind)) {
        RunRecordTask(*this, *record, id, *session, task);
        return;
    }
    std::int32_t target = 0;
    task.GetReadTargetId(target);

    switch (task.Kind) {
    case tkWriteSetPoint:
    case tkWriteTwoRegisters: {
        const QByteArray buffer = task.GetBytes(0, 6);
        // A set point write lands on a set point's registers or nowhere (the
        // queue refuses any other already).
        const bool inArea = task.Kind != tkWriteSetPoint || SetPointAtRegister(task.GetU16(0)).has_value();
        if (!inArea)
            session->SetLastError(QStringLiteral("Регистр %1 не принадлежит точке регулирования").arg(task.GetU16(0)));
        const bool ok = inArea && session->WriteHoldingRegisters(task.GetU16(0), 2, buffer.mid(2, 4));
        if (task.Kind == tkWriteSetPoint)
            Q_EMIT OnFbdRegistersWritten(id, ok, buffer, ok ? QString() : FailureText(session));
        else
            Q_EMIT OnRegistersWritten(id, ok);
        break;
    }
    case tkSetLog:
        session->SetLog(task.GetU8(0) != 0);
        break;
    case tkReadChartControlPoint:
        ReadPointTask(session, task, ControlPointRegister, WM_CHART_CONTROL_POINT_VALUE, false);
        break;
    case tkReadChartSetPoint:
        ReadPointTask(session, task, SetPointRegister, WM_CHART_SET_POINT_VALUE, false);
        break;
    case tkReadParamControlPoint:
        ReadPointTask(session, task, ControlPointRegister, WM_PARAM_CONTROL_POINT_VALUE, true);
        break;
    case tkReadParamSetPoint:
        ReadPointTask(session, task, SetPointRegister, WM_PARAM_SET_POINT_VALUE, true);
        break;
    case tkReadChartCVar:
    case tkReadParamCVar: {
        quint32 value = 0;
        const TCVarRead r = ReadCVar4(session, task.GetU16(4), value);
        const bool chart = task.Kind == tkReadChartCVar;
        if (r == TCVarRead::Ok)
            Post(id, chart ? WM_CHART_CVAR_VALUE : WM_PARAM_CVAR_VALUE, target, TWorkerValue::FromRaw(value));
        else if (r == TCVarRead::WrongAnswer && !chart)
            PostReadFailed(*this, id, target);
        break;
    }
    case tkReadChartKorValue: {
        TLmrItem item;
        double value = 0;
        if (task.GetLmrItem(item) && ReadKorValue(session, item, value))
            Post(id, WM_CHART_KOR_VALUE, target, TWorkerValue::FromRaw(std::bit_cast<quint32>(float(value))));
        break;
    }
    case tkReadParamKorValue:
        ReadParamKorValue(session, task);
        break;
    case tkWriteRegister:
    case tkWriteFourRegisters:
    case tkWriteRegisters:
        WriteRegistersTask(session, task);
        break;
    case tkWriteSecondByte:
        WriteByteTask(session, task, 1);
        break;
    case tkWriteFirstByte:
        WriteByteTask(session, task, 0);
        break;
    case tkWriteCoil: {
        const bool ok = session->WriteCoil(task.GetU16(0), task.GetU8(2) != 0);
        Q_EMIT OnCoilWritten(id, ok);
        break;
    }
    default:
        // Kind 11 and unknown kinds do nothing.
        break;
    }
}

// Kinds 6, 7, 12, 13: the two registers of point P[4..7]; the message
// carries their 4 data bytes as the float's bits. A point outside its value
// area is not read (the queue refuses it already): it fails like a read.
void TMapThread::ReadPointTask(TPlcSession *session, const TMapTask &task,
                               std::optional<quint16> (*pointRegister)(qint64), int message, bool reportFailure)
{
    std::int32_t target = 0;
    task.GetReadTargetId(target);
    const quint64 id = task.Owner ? task.Owner->Id() : 0;
    const std::optional<quint16> address = pointRegister(task.GetI32(4));
    std::array<quint8, 4> data{};
    if (address && session->ReadHoldingRegisters(*address, 2, data))
        Post(id, message, target, TWorkerValue::FromRaw(GetRegisterData<quint32>(data.data())));
    else if (reportFailure)
        PostReadFailed(*this, id, target);
}

// Kinds 16, 18, 19: the data bytes travel in the order in which they stand.
void TMapThread::WriteRegistersTask(TPlcSession *session, const TMapTask &task)
{
    const quint64 id = task.Owner ? task.Owner->Id() : 0;
    const quint16 address = task.GetU16(0);
    bool ok = false;
    if (task.Kind == tkWriteRegister) {
        ok = session->WriteHoldingRegisters(address, 1, task.GetBytes(2, 2));
        Q_EMIT OnRegisterWritten(id, ok);
        return;
    }
    if (task.Kind == tkWriteFourRegisters)
        ok = session->WriteHoldingRegisters(address, 4, task.GetBytes(2, 8));
    else
        ok = session->WriteHoldingRegisters(address, task.GetU16(2), task.GetRegisterData(), kWriteRegistersTimeoutMs);
    Q_EMIT OnRegistersWritten(id, ok);
}

// Kinds 20 and 21: read the register, replace one of its two data bytes (in
// the order they travel), write it back.
void TMapThread::WriteByteTask(TPlcSession *session, const TMapTask &task, int byteIndex)
{
    const quint64 id = task.Owner ? task.Owner->Id() : 0;
    const quint16 address = task.GetU16(0);
    std::array<quint8, 2> data{};
    bool ok = session->ReadHoldingRegisters(address, 1, data);
    if (ok) {
        data[size_t(byteIndex)] = task.GetU8(2);
        ok = session->WriteHoldingRegisters(address, 1, View(data.data(), 2));
    }
    Q_EMIT OnRegisterWritten(id, ok);
}

// Kind 15: exactly one message, the value by the channel's data type or
// WM_PARAM_READ_FAILED.
void TMapThread::ReadParamKorValue(TPlcSession *session, const TMapTask &task)
{
    std::int32_t target = 0;
    task.GetReadTargetId(target);
    const quint64 id = task.Owner ? task.Owner->Id() : 0;
    TLmrItem item;
    bool ok = task.GetLmrItem(item);
    int message = WM_PARAM_KOR_INT_VALUE;
    TWorkerValue value;
    if (ok) {
        switch (item.DataType) {
        case ldtFloat:
        case ldtDouble: {
            double number = 0;
            ok = ReadKorValue(session, item, number);
            message = WM_PARAM_KOR_FLOAT_VALUE;
            value = TWorkerValue::FromDouble(number);
            break;
        }
        case ldtString:
        case ldtTime: {
            QString text;
            ok = ReadKorValueText(session, {}, -1, item, text);
            message = WM_PARAM_KOR_TEXT_VALUE;
            value = TWorkerValue::FromText(text);
            break;
        }
        default:
            ok = ReadKorRaw(session, item, value.Raw);
            break;
        }
    }
    if (ok)
        Post(id, message, target, value);
    else
        PostReadFailed(*this, id, target);
}

// ---------------------------------------------------------------------------
// Program write (task kind 10)
//
// The controller's flash as the write uses it (32-bit addresses, 128-byte
// blocks, user function 0x68):
//
//   0x08084000  program, block by block (209), cleared by 208
//   0x080A0000  pictures, block by block (193), cleared by 192
//   0x080FFF80  check block (193, read by 210): 124 bytes 0xFF, then the
//               pictures CRC, 32-bit little-endian
//
// The whole write runs inside this one task: meanwhile the thread polls
// nothing. Its end message carries the failure text itself, so the user
// interface never reads a field the thread may be writing.

// A stop cuts the answer wait short: that, not the missing answer, is why.
// A link that was already down leaves no session text; the user is still
// told something.
QString TMapThread::FailureText(const TPlcSession *session) const
{
    if (Stopping())
        return kWriteInterrupted;
    return session->LastError().isEmpty() ? kNoAnswerFromPlc : session->LastError();
}

void TMapThread::PostProgramWriteEnd(quint64 plcId, bool ok, const QString &error)
{
    TWorkerValue end = TWorkerValue::FromRaw(ok ? 1 : 0);
    if (!ok)
        end.Text = error;
    Post(plcId, WM_FBD_WRITE_PROGRESS, kProgramWriteEnd, end);
}

void TMapThread::WriteProgramTask(const TMapTask &task)
{
    const quint64 id = task.Owner ? task.Owner->Id() : 0;
    // Whatever stops the task before the first block is told as a failure
    // too: the user asked for the write and would otherwise hear nothing.
    TPlcSession *session = (task.Owner && task.Owner->Removed.load()) ? nullptr : m_sessions.FindByIp(task.Ip);
    if (!session) {
        PostProgramWriteEnd(id, false, kNoController);
        return;
    }

    // Loaded here again: the file may have changed since the page checked it.
    TFbdBinFile file;
    const TFbdBinError loaded = file.LoadFromFile(task.ProgramFile);
    if (loaded != fbeNone) {
        PostProgramWriteEnd(id, false, GetFbdBinErrorText(loaded));
        return;
    }

    quint8 mode = 0;
    if (!session->ReadRunMode(mode)) {
        session->Log(QStringLiteral("ОШИБКА: ") + kRunModeUnreadable);
        PostProgramWriteEnd(id, false, kRunModeUnreadable);
        return;
    }
    if (mode != kRunModeFbd) {
        session->Log(QStringLiteral("ОШИБКА: ") + kNotInFbdMode);
        PostProgramWriteEnd(id, false, kNotInFbdMode);
        return;
    }

    QString error;
    const bool ok = WriteFbdProgram(session, id, file, error);
    PostProgramWriteEnd(id, ok, error);
}

bool TMapThread::WriteFbdProgram(TPlcSession *session, quint64 plcId, const TFbdBinFile &file, QString &error)
{
    m_abort = false;
    // Every step below ends the write at once, as a failure, on "Прервать"
    // or Stop; blocks already written stay in the flash.
    auto stopped = [&] {
        if (!StopOrAbort())
            return false;
        error = kWriteInterrupted;
        return true;
    };
    auto failed = [&] {
        error = FailureText(session);
        return false;
    };

    const QByteArray program = file.Program.value_or(QByteArray());
    const QByteArray pictures = file.Pictures.value_or(QByteArray());
    session->Log(QStringLiteral("Write FBD prog:  ") + file.FileName);
    session->Log(QStringLiteral("FBD prog size:  %1").arg(program.size()));
    session->Log(QStringLiteral("FBD pictures size:  %1").arg(pictures.size()));

    auto blocks = [](qsizetype size) { return quint32((size + kFlashBlockSize - 1) / kFlashBlockSize); };
    const quint32 total = blocks(pictures.size()) + blocks(program.size());
    Post(plcId, WM_FBD_WRITE_PROGRESS, kProgramWriteStart, TWorkerValue::FromRaw(total));
    if (stopped())
        return false;

    quint32 written = 0;
    if (!pictures.isEmpty()) {
        TPlcSession::TFlashBlock check{};
        if (!session->ReadFlashBlock(kPicturesCheckAddress, check))
            return failed();
        if (stopped())
            return false;
        // The same pictures already in the controller need no clearing; they
        // are written all the same.
        if (plcbytes::Get32(check.data() + kPicturesCrcOffset) != file.PicturesCrc && !session->ClearPicturesFlash())
            return failed();
        if (stopped())
            return false;
        if (!WriteFlashSegment(session, plcId, kCmdWritePicturesFlash, kPicturesFlashBase, pictures, written, error))
            return false;
        if (stopped())
            return false;
        check.fill(0xFF);
        for (int i = 0; i < 4; ++i)
            check[size_t(kPicturesCrcOffset + i)] = quint8(file.PicturesCrc >> (8 * i));
        if (!session->WriteFlashBlock(kCmdWritePicturesFlash, kPicturesCheckAddress, check))
            return failed();
    }

    if (stopped())
        return false;
    if (!session->ClearProgramFlash())
        return failed();
    if (stopped())
        return false;
    if (!WriteFlashSegment(session, plcId, kCmdWriteProgramFlash, kProgramFlashBase, program, written, error))
        return false;

    if (stopped())
        return false;
    if (!session->RestartFbd())
        return failed();
    return true;
}

bool TMapThread::WriteFlashSegment(TPlcSession *session, quint64 plcId, quint8 command, quint32 address,
                                   const QByteArray &segment, quint32 &written, QString &error)
{
    for (qsizetype at = 0; at < segment.size(); at += kFlashBlockSize) {
        if (StopOrAbort()) {
            error = kWriteInterrupted;
            return false;
        }
        // The last block is padded with erased flash (0xFF).
        TPlcSession::TFlashBlock block;
        block.fill(0xFF);
        const qsizetype n = std::min<qsizetype>(kFlashBlockSize, segment.size() - at);
        std::memcpy(block.data(), segment.constData() + at, size_t(n));
        if (!session->WriteFlashBlock(command, address, block)) {
            error = FailureText(session);
            return false;
        }
        ++written;
        Post(plcId, WM_FBD_WRITE_PROGRESS, kProgramWriteProgress, TWorkerValue::FromRaw(written));
        address += kFlashBlockSize;
    }
    return true;
}

// ---------------------------------------------------------------------------
// The map button's set point operation

bool TMapThread::BringLinkUp(TPlcSession *session)
{
    // UpdateLink waits at most a millisecond per call while it connects, so
    // Stop is seen within a slice.
    const auto until = TClock::now() + std::chrono::milliseconds(kButtonLinkWaitMs);
    bool started = false;
    while (!Stopping()) {
        if (session->UpdateLink())
            return true;
        const int state = session->LinkState();
        if (state == TPlcSession::kConnecting) {
            if (TClock::now() >= until)
                return false;
            continue;
        }
        // One new attempt for a link that is down; an inactive controller or
        // one that connected but did not identify itself is not waited for.
        if (started || state != TPlcSession::kNotConnected)
            return false;
        started = true;
    }
    return false;
}

bool TMapThread::RunSetPointOperation(std::optional<quint64> upTo)
{
    TPendingSetPoint op;
    TPlcSession *session = nullptr;
    {
        std::lock_guard lock(m_pendingMutex);
        if (m_pending.empty())
            return false;
        const TPendingSetPoint &next = m_pending.front();
        if (upTo && next.Before > *upTo)
            return false;
        session = m_sessions.FindByIp(next.Ip);
        // A controller that got its address in the same run: the session for
        // it is made by a task queued before this operation; wait for it.
        if (!session && m_tasks.HasTaskBefore(next.Before))
            return false;
        op = std::move(m_pending.front());
        m_pending.pop_front();
        m_pendingCount = int(m_pending.size());
    }
    if (!op.Plc || op.Plc->Removed.load() || (session && !BringLinkUp(session)))
        session = nullptr;
    const quint64 id = op.Plc ? op.Plc->Id() : 0;
    float reported = op.Value;
    bool ok = false;

    TSetPoint::TDescriptionBytes description{};
    const int index = session ? session->FindSetPoint(op.Name, description) : TPlcSession::kNoController;
    // An index past the set point area has no register: nothing is written.
    if (const std::optional<quint16> area = SetPointRegister(index)) {
        const quint16 address = *area;
        double value = op.Value;
        bool haveValue = true;
        if (op.Mode == 1 || op.Mode == 2) {
            std::array<quint8, 4> data{};
            haveValue = session->ReadHoldingRegisters(address, 2, data);
            if (haveValue) {
                TSetPoint point;
                TSetPoint::DecodeDescription(View(description.data(), int(description.size())), point);
                const double current = GetRegisterData<float>(data.data());
                if (op.Mode == 1) {
                    value = current + op.Value;
                    value = std::min(value, point.GetUpperLimitValue());
                } else {
                    value = current - op.Value;
                    value = std::max(value, point.GetLowLimitValue());
                }
                reported = float(value);
            }
        }
        if (haveValue) {
            std::array<quint8, 4> data{};
            PutRegisterData<float>(float(value), data.data());
            ok = session->WriteHoldingRegisters(address, 2, View(data.data(), 4));
        }
    }
    Q_EMIT OnSetPointOperationDone(id, ok, reported, op.Name);
    return true;
}

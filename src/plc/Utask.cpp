/*
 * Builds the map thread's tasks and queues them. Each adder fills a TMapTask through Start (kind,
 * owning controller, that controller's address at queue time, and a zeroed fixed-size Params block
 * whose fields are packed with Put16/Put32), then Push appends it under the queue's mutex with a
 * growing serial. The queue refuses a second tracked read of the same kind and target id, and a
 * second program write, while the first is queued or running; the refusal text is kept for
 * LastError. The consumer takes tasks oldest first with Take and calls FinishTask when one is
 * done, which frees its read key or program write slot; Clear drops what is still queued and frees
 * theirs.
 */
#include "plc/Utask.h"

#include "plc/Fbd.h"
#include "plc/Lmritem.h"
#include "plc/Modbus.h"
#include "plc/Recordbytes.h"
#include "shell/Funcval.h"

#include <algorithm>

using namespace plcbytes;

namespace {

// The prefix of every refusal text in this file, built from the task's kind number.
QString KindText(std::int32_t kind)
{
    return QStringLiteral("Задание %1").arg(kind);
}

} // namespace

// ---------------------------------------------------------------------------
// TMapTask

std::uint16_t TMapTask::GetU16(int at) const
{
    // Reads back a field that an adder wrote with Put16 at the same offset; GetU32 does the same
    // for Put32 fields.
    return Get16(Params.data() + at);
}

std::uint32_t TMapTask::GetU32(int at) const
{
    return Get32(Params.data() + at);
}

QByteArray TMapTask::GetBytes(int at, int count) const
{
    // Empty unless the whole range lies inside Params; the test is count > kParamsSize - at rather
    // than at + count > kParamsSize, so the sum can never overflow.
    if (at < 0 || count < 0 || at > kParamsSize || count > kParamsSize - at)
        return {};
    return QByteArray(reinterpret_cast<const char *>(Params.data() + at), count);
}

bool TMapTask::IsTrackedRead(std::int32_t kind)
{
    // Relies on the kind numbers being contiguous: every chart read from tkReadChartControlPoint
    // through tkReadChartKorValue, and every parameter read in its own range, counts as tracked.
    return (kind >= tkReadChartControlPoint && kind <= tkReadChartKorValue)
        || (kind >= tkReadParamControlPoint && kind <= tkReadParamKorValue);
}

bool TMapTask::GetReadTargetId(std::int32_t &id) const
{
    if (!IsTrackedRead(Kind))
        return false;
    // KOR reads carry the encoded TLmrItem at the front of Params, so their id sits at
    // kItemIdOffset; the other reads keep it at offset 0, where AddRead puts it.
    const bool lmr = Kind == tkReadChartKorValue || Kind == tkReadParamKorValue;
    id = GetI32(lmr ? kItemIdOffset : 0);
    return true;
}

QByteArray TMapTask::GetRegisterData() const
{
    if (Kind != tkWriteRegisters)
        return {};
    // The count is clamped, so a count beyond kMaxWriteRegisters cannot take more bytes than an
    // adder copies. Example: count 3 gives the 6 bytes from offset 4, just after the address and
    // count words.
    const int count = std::min<int>(GetU16(2), TMapTaskQueue::kMaxWriteRegisters);
    return GetBytes(4, 2 * count);
}

bool TMapTask::GetLmrItem(TLmrItem &out) const
{
    if (Kind != tkReadChartKorValue && Kind != tkReadParamKorValue)
        return false;
    return TLmrItem::Decode(GetBytes(0, TLmrItem::kSize), out);
}

bool TMapTask::GetNtpSettings(TNtpSettings &out) const
{
    // The kind is checked first, so a task of any other kind never has its bytes decoded as NTP
    // settings.
    return Kind == tkWriteNtp && DecodeNtpSettings(GetBytes(0, TNtpSettings::kSize), out);
}

bool TMapTask::GetUserTable(TUserTable &out) const
{
    return Kind == tkWriteUserTable && TUserTable::Decode(GetBytes(0, TUserTable::kSize), out);
}

bool TMapTask::GetSensorFilter(TSensorFilter &out) const
{
    return Kind == tkWriteSensorFilter && DecodeSensorFilter(GetBytes(0, TSensorFilter::kSize), out);
}

// ---------------------------------------------------------------------------
// TMapTaskQueue: the bookkeeping

bool TMapTaskQueue::Fail(QString why)
{
    // Returns false so that an adder can refuse with a single return Fail(...).
    std::lock_guard lock(m_mutex);
    m_lastError = std::move(why);
    return false;
}

QString TMapTaskQueue::LastError() const
{
    std::lock_guard lock(m_mutex);
    return m_lastError;
}

bool TMapTaskQueue::Start(TMapTask &task, TMapTaskKind kind, const TPlcSharedStatePtr &plc)
{
    // Only a null controller is refused; nothing has been queued by then.
    if (!plc)
        return Fail(KindText(kind) + QStringLiteral(": контроллер не задан"));
    task.Kind = kind;
    task.Owner = plc;
    // The address is copied now, so the task keeps the address the controller had when it was
    // queued.
    task.Ip = plc->Ip();
    // Zeroed so that every field an adder does not write reads as 0.
    task.Params.fill(0);
    return true;
}

void TMapTaskQueue::SetOnAdded(std::function<void()> onAdded)
{
    std::lock_guard lock(m_mutex);
    m_onAdded = std::move(onAdded);
}

bool TMapTaskQueue::Push(TMapTask task)
{
    std::function<void()> onAdded;
    if (!PushLocked(std::move(task), onAdded))
        return false;
    // The callback was copied under the lock and runs only after PushLocked has released it, so it
    // never runs while the queue's mutex is held.
    if (onAdded)
        onAdded();
    return true;
}

bool TMapTaskQueue::PushLocked(TMapTask task, std::function<void()> &onAdded)
{
    std::lock_guard lock(m_mutex);
    // The serial is taken before the checks, so a refused push leaves a gap in the numbering.
    // Serials still only grow, which is all HasTaskBefore needs.
    const std::uint64_t serial = m_nextSerial++;
    std::int32_t id = 0;
    if (task.GetReadTargetId(id)) {
        // The key is kind plus target id. Example: a second tkReadParamCVar for id 5, while the
        // first is still queued or running, finds the key taken and is refused.
        const auto [it, added] = m_outstandingReads.emplace(TReadKey{task.Kind, id}, serial);
        if (!added) {
            m_lastError = KindText(task.Kind) + QStringLiteral(": чтение для элемента %1 ещё не завершено").arg(id);
            return false;
        }
    } else if (task.Kind == tkWriteProgram) {
        // A nonzero serial means a program write is queued or running. Only one may exist at a
        // time.
        if (m_programWriteSerial != 0) {
            m_lastError = QStringLiteral("Запись программы уже стоит в очереди или идёт");
            return false;
        }
        m_programWriteSerial = serial;
    }
    task.Serial = serial;
    m_tasks.push_back(std::move(task));
    onAdded = m_onAdded;
    return true;
}

void TMapTaskQueue::ReleaseLocked(const TMapTask &task)
{
    // Serial 0 is taken to mean there is nothing to free.
    if (task.Serial == 0)
        return;
    std::int32_t id = 0;
    if (task.GetReadTargetId(id)) {
        const auto it = m_outstandingReads.find(TReadKey{task.Kind, id});
        // The entry is erased only when it holds this task's own serial. Finishing a stale copy of
        // an older read therefore cannot free the key of a newer read for the same target.
        if (it != m_outstandingReads.end() && it->second == task.Serial)
            m_outstandingReads.erase(it);
    } else if (task.Kind == tkWriteProgram && m_programWriteSerial == task.Serial) {
        m_programWriteSerial = 0;
    }
}

std::uint64_t TMapTaskQueue::NextSerial() const
{
    std::lock_guard lock(m_mutex);
    // The serial the next pushed task will get. A button operation records it as Before, so that
    // it runs ahead of every task from this serial on.
    return m_nextSerial;
}

bool TMapTaskQueue::HasTaskBefore(std::uint64_t serial) const
{
    // Serials grow in queue order: the oldest task has the lowest.
    std::lock_guard lock(m_mutex);
    // Example: a front serial of 7 with serial 9 gives true; a front serial of 9 gives false.
    return !m_tasks.empty() && m_tasks.front().Serial < serial;
}

bool TMapTaskQueue::Take(TMapTask &out)
{
    std::lock_guard lock(m_mutex);
    if (m_tasks.empty())
        return false;
    // The read key or program write slot stays taken while the task runs; only FinishTask frees
    // it.
    out = std::move(m_tasks.front());
    m_tasks.pop_front();
    return true;
}

void TMapTaskQueue::FinishTask(const TMapTask &task)
{
    std::lock_guard lock(m_mutex);
    ReleaseLocked(task);
}

void TMapTaskQueue::Clear()
{
    std::lock_guard lock(m_mutex);
    // Tasks already taken are no longer in m_tasks, so they keep their keys until their
    // FinishTask.
    for (const TMapTask &task : m_tasks)
        ReleaseLocked(task);
    m_tasks.clear();
}

int TMapTaskQueue::Count() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_tasks.size());
}

bool TMapTaskQueue::IsReadOutstanding(TMapTaskKind kind, std::int32_t id) const
{
    std::lock_guard lock(m_mutex);
    // True for a read that is still queued and for one that is being run.
    return m_outstandingReads.count(TReadKey{kind, id}) != 0;
}

bool TMapTaskQueue::IsProgramWriteOutstanding() const
{
    std::lock_guard lock(m_mutex);
    return m_programWriteSerial != 0;
}

// ---------------------------------------------------------------------------
// TMapTaskQueue: shared shapes of the adders

bool TMapTaskQueue::AddPlain(const TPlcSharedStatePtr &plc, TMapTaskKind kind)
{
    TMapTask task;
    // A task with no parameters: Params stays all zero.
    return Start(task, kind, plc) && Push(std::move(task));
}

bool TMapTaskQueue::AddRead(const TPlcSharedStatePtr &plc, TMapTaskKind kind, std::int32_t id, int idOffset,
                            std::uint32_t argument)
{
    TMapTask task;
    if (!Start(task, kind, plc))
        return false;
    // With idOffset 0, as every caller here passes, the id fills bytes 0..3, where GetReadTargetId
    // looks, and the argument (point index or C variable offset) fills bytes 4..7.
    Put32(task.Params.data() + idOffset, static_cast<std::uint32_t>(id));
    Put32(task.Params.data() + 4, argument);
    return Push(std::move(task));
}

bool TMapTaskQueue::AddPointRead(const TPlcSharedStatePtr &plc, TMapTaskKind kind, std::int32_t id,
                                 std::int32_t index)
{
    // Refused here, where the index still has a source to blame: past its
    // area it would name another area's registers.
    const bool control = kind == tkReadChartControlPoint || kind == tkReadParamControlPoint;
    // An empty register means the index lies outside the area; the message gives the valid range
    // as 0 to the area's size minus 1.
    if (!(control ? ControlPointRegister(index) : SetPointRegister(index)))
        return Fail(KindText(kind) + QStringLiteral(": точка %1 лежит вне области значений (от 0 до %2)")
                                         .arg(index)
                                         .arg((control ? kMaxControlPoints : kMaxSetPoints) - 1));
    return AddRead(plc, kind, id, 0, static_cast<std::uint32_t>(index));
}

bool TMapTaskQueue::AddLmrRead(const TPlcSharedStatePtr &plc, TMapTaskKind kind, std::int32_t id,
                               const TLmrItem &item)
{
    TMapTask task;
    if (!Start(task, kind, plc))
        return false;
    const TLmrItem::TBytes bytes = item.Encode();
    std::copy(bytes.begin(), bytes.end(), task.Params.begin());
    // The id is written after the encoded item has been copied in, at the offset GetReadTargetId
    // reads for KOR reads.
    Put32(task.Params.data() + TMapTask::kItemIdOffset, static_cast<std::uint32_t>(id));
    return Push(std::move(task));
}

bool TMapTaskQueue::AddRecord(const TPlcSharedStatePtr &plc, TMapTaskKind kind, QByteArrayView record)
{
    // A longer record is refused; a shorter one leaves the rest of Params zero, as Start left it.
    if (record.size() > TMapTask::kParamsSize)
        return Fail(KindText(kind) + QStringLiteral(": запись длиной %1 байт не помещается в задание").arg(record.size()));
    TMapTask task;
    if (!Start(task, kind, plc))
        return false;
    std::copy(record.begin(), record.end(), task.Params.begin());
    return Push(std::move(task));
}

// ---------------------------------------------------------------------------
// TMapTaskQueue: the adders

bool TMapTaskQueue::AddRemoveSession(const QString &ipText)
{
    // There is no controller here, so Start is not used: the task carries only its kind and the
    // trimmed address, and an address that is empty after trimming is refused.
    const QString ip = TrimControl(ipText);
    if (ip.isEmpty())
        return Fail(KindText(tkRemoveSession) + QStringLiteral(": адрес не задан"));
    TMapTask task;
    task.Kind = tkRemoveSession;
    task.Ip = ip;
    return Push(std::move(task));
}

bool TMapTaskQueue::AddCreateSession(const TPlcSharedStatePtr &plc)
{
    TMapTask task;
    if (!Start(task, tkCreateSession, plc))
        return false;
    // The thread takes the address from the controller when it creates the
    // session, so that a later change of address is seen.
    task.Ip.clear();
    return Push(std::move(task));
}

bool TMapTaskQueue::AddSetCVarArea(const TPlcSharedStatePtr &plc, std::int32_t start, std::uint16_t length)
{
    TMapTask task;
    if (!Start(task, tkSetCVarArea, plc))
        return false;
    Put32(task.Params.data(), static_cast<std::uint32_t>(start));
    Put16(task.Params.data() + 4, length);
    return Push(std::move(task));
}

bool TMapTaskQueue::AddWriteSetPoint(const TPlcSharedStatePtr &plc, std::int32_t addressAndFirstWord,
                                     std::uint16_t secondWord)
{
    // Only the low 16 bits name the register. Example: 0x12340064 gives register 100 (0x64), which
    // must belong to some set point.
    const auto address = static_cast<std::uint16_t>(addressAndFirstWord & 0xFFFF);
    if (!SetPointAtRegister(address))
        return Fail(KindText(tkWriteSetPoint) + QStringLiteral(": регистр %1 не принадлежит ни одной уставке").arg(address));
    TMapTask task;
    if (!Start(task, tkWriteSetPoint, plc))
        return false;
    // Six bytes in all: the 32 bits packed at offset 0, then the second word at offset 4.
    Put32(task.Params.data(), static_cast<std::uint32_t>(addressAndFirstWord));
    Put16(task.Params.data() + 4, secondWord);
    return Push(std::move(task));
}

bool TMapTaskQueue::AddSetLog(const TPlcSharedStatePtr &plc, bool on)
{
    TMapTask task;
    if (!Start(task, tkSetLog, plc))
        return false;
    task.Params[0] = on ? 1 : 0;
    return Push(std::move(task));
}

bool TMapTaskQueue::AddReadChartControlPoint(const TPlcSharedStatePtr &plc, std::int32_t id, std::int32_t index)
{
    return AddPointRead(plc, tkReadChartControlPoint, id, index);
}

bool TMapTaskQueue::AddReadChartSetPoint(const TPlcSharedStatePtr &plc, std::int32_t id, std::int32_t index)
{
    return AddPointRead(plc, tkReadChartSetPoint, id, index);
}

bool TMapTaskQueue::AddReadChartCVar(const TPlcSharedStatePtr &plc, std::int32_t id, std::uint16_t offset)
{
    return AddRead(plc, tkReadChartCVar, id, 0, offset);
}

bool TMapTaskQueue::AddReadChartLmrValue(const TPlcSharedStatePtr &plc, std::int32_t id, const TLmrItem &item)
{
    return AddLmrRead(plc, tkReadChartKorValue, id, item);
}

bool TMapTaskQueue::AddWriteProgram(const TPlcSharedStatePtr &plc, const QString &programFile)
{
    if (programFile.isEmpty())
        return Fail(KindText(tkWriteProgram) + QStringLiteral(": не задан файл программы"));
    TMapTask task;
    if (!Start(task, tkWriteProgram, plc))
        return false;
    task.ProgramFile = programFile;
    return Push(std::move(task));
}

bool TMapTaskQueue::AddReadParamControlPoint(const TPlcSharedStatePtr &plc, std::int32_t id, std::int32_t index)
{
    return AddPointRead(plc, tkReadParamControlPoint, id, index);
}

bool TMapTaskQueue::AddReadParamSetPoint(const TPlcSharedStatePtr &plc, std::int32_t id, std::int32_t index)
{
    return AddPointRead(plc, tkReadParamSetPoint, id, index);
}

bool TMapTaskQueue::AddReadParamCVar(const TPlcSharedStatePtr &plc, std::int32_t id, std::uint16_t offset)
{
    return AddRead(plc, tkReadParamCVar, id, 0, offset);
}

bool TMapTaskQueue::AddReadParamLmrValue(const TPlcSharedStatePtr &plc, std::int32_t id, const TLmrItem &item)
{
    return AddLmrRead(plc, tkReadParamKorValue, id, item);
}

bool TMapTaskQueue::AddWriteRegister(const TPlcSharedStatePtr &plc, std::uint16_t address, std::uint16_t value)
{
    TMapTask task;
    if (!Start(task, tkWriteRegister, plc))
        return false;
    Put16(task.Params.data(), address);
    Put16(task.Params.data() + 2, value);
    return Push(std::move(task));
}

bool TMapTaskQueue::AddWriteTwoRegisters(const TPlcSharedStatePtr &plc, std::int32_t addressAndFirstWord,
                                         std::uint16_t secondWord)
{
    TMapTask task;
    if (!Start(task, tkWriteTwoRegisters, plc))
        return false;
    Put32(task.Params.data(), static_cast<std::uint32_t>(addressAndFirstWord));
    Put16(task.Params.data() + 4, secondWord);
    return Push(std::move(task));
}

bool TMapTaskQueue::AddWriteFourRegisters(const TPlcSharedStatePtr &plc, std::int32_t addressAndWord0,
                                          std::int32_t words1And2, std::uint16_t word3)
{
    TMapTask task;
    if (!Start(task, tkWriteFourRegisters, plc))
        return false;
    // Ten bytes in all: 32 bits at 0, 32 bits at 4, then word3 at 8.
    Put32(task.Params.data(), static_cast<std::uint32_t>(addressAndWord0));
    Put32(task.Params.data() + 4, static_cast<std::uint32_t>(words1And2));
    Put16(task.Params.data() + 8, word3);
    return Push(std::move(task));
}

bool TMapTaskQueue::AddWriteRegisters(const TPlcSharedStatePtr &plc, std::uint16_t address, std::uint16_t count,
                                      QByteArrayView data)
{
    // Checked here, before the task exists: a count the wire cannot carry, or
    // data shorter than the count says, would otherwise write whatever
    // happened to follow in memory.
    if (count < 1 || count > kMaxWriteRegisters)
        return Fail(KindText(tkWriteRegisters)
                    + QStringLiteral(": регистров %1, допустимо от 1 до %2").arg(count).arg(kMaxWriteRegisters));
    // Only 2 * count bytes are copied, and any longer data is ignored. Example: count 3 with 8
    // bytes of data copies 6 bytes into offsets 4..9.
    const qsizetype bytes = 2 * qsizetype(count);
    if (data.size() < bytes)
        return Fail(KindText(tkWriteRegisters)
                    + QStringLiteral(": %1 байт данных на %2 регистров").arg(data.size()).arg(count));
    TMapTask task;
    if (!Start(task, tkWriteRegisters, plc))
        return false;
    Put16(task.Params.data(), address);
    Put16(task.Params.data() + 2, count);
    std::copy(data.begin(), data.begin() + bytes, task.Params.begin() + 4);
    return Push(std::move(task));
}

bool TMapTaskQueue::AddWriteSecondByte(const TPlcSharedStatePtr &plc, std::uint16_t address, std::uint8_t value)
{
    TMapTask task;
    if (!Start(task, tkWriteSecondByte, plc))
        return false;
    Put16(task.Params.data(), address);
    // The byte goes right after the 16-bit address, at offset 2; AddWriteFirstByte and
    // AddWriteCoil use the same layout.
    task.Params[2] = value;
    return Push(std::move(task));
}

bool TMapTaskQueue::AddWriteFirstByte(const TPlcSharedStatePtr &plc, std::uint16_t address, std::uint8_t value)
{
    TMapTask task;
    if (!Start(task, tkWriteFirstByte, plc))
        return false;
    Put16(task.Params.data(), address);
    task.Params[2] = value;
    return Push(std::move(task));
}

bool TMapTaskQueue::AddWriteCoil(const TPlcSharedStatePtr &plc, std::uint16_t address, bool on)
{
    TMapTask task;
    if (!Start(task, tkWriteCoil, plc))
        return false;
    Put16(task.Params.data(), address);
    task.Params[2] = on ? 1 : 0;
    return Push(std::move(task));
}

bool TMapTaskQueue::AddReadProjectInfo(const TPlcSharedStatePtr &plc)
{
    return AddPlain(plc, tkReadProjectInfo);
}

bool TMapTaskQueue::AddReadNtp(const TPlcSharedStatePtr &plc)
{
    return AddPlain(plc, tkReadNtp);
}

bool TMapTaskQueue::AddWriteNtp(const TPlcSharedStatePtr &plc, const TNtpSettings &settings)
{
    QByteArray record;
    QString why;
    // A refusal carries the encoder's own reason after the prefix.
    if (!EncodeNtpSettings(settings, record, &why))
        return Fail(KindText(tkWriteNtp) + QStringLiteral(": ") + why);
    // The last two bytes are never written to the controller; they are kept
    // so that the record handed back is the one given.
    record.resize(TNtpSettings::kSize);
    Put16(reinterpret_cast<std::uint8_t *>(record.data()) + TNtpSettings::kWriteSize, settings.Reserved);
    return AddRecord(plc, tkWriteNtp, record);
}

bool TMapTaskQueue::AddReadUserTable(const TPlcSharedStatePtr &plc)
{
    return AddPlain(plc, tkReadUserTable);
}

bool TMapTaskQueue::AddWriteUserTable(const TPlcSharedStatePtr &plc, const TUserTable &table)
{
    const TUserTable::TBytes bytes = table.Encode();
    // The view points into bytes, which outlives the call; AddRecord copies it into Params before
    // returning.
    return AddRecord(plc, tkWriteUserTable,
                     QByteArrayView(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size())));
}

bool TMapTaskQueue::AddReadSensorFilter(const TPlcSharedStatePtr &plc)
{
    return AddPlain(plc, tkReadSensorFilter);
}

bool TMapTaskQueue::AddWriteSensorFilter(const TPlcSharedStatePtr &plc, const TSensorFilter &filter)
{
    QByteArray record = EncodeSensorFilter(filter);
    // The resize makes the record exactly kSize long, whatever length the encoder returned, before
    // Reserved is placed at kWriteSize.
    record.resize(TSensorFilter::kSize);
    Put16(reinterpret_cast<std::uint8_t *>(record.data()) + TSensorFilter::kWriteSize, filter.Reserved);
    return AddRecord(plc, tkWriteSensorFilter, record);
}

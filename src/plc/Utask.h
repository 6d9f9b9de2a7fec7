#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include "plc/Plcstate.h"

struct TLmrItem;
struct TNtpSettings;
struct TSensorFilter;
struct TUserTable;

// The requests that the user interface puts to the controllers of one map.
// The map thread carries them out one at a time, in the order added.
enum TMapTaskKind : std::int32_t {
    tkRemoveSession = 1,
    tkCreateSession = 2,
    tkSetCVarArea = 3,
    tkWriteSetPoint = 4,
    tkSetLog = 5,
    tkReadChartControlPoint = 6,
    tkReadChartSetPoint = 7,
    tkReadChartCVar = 8,
    tkReadChartKorValue = 9,
    tkWriteProgram = 10,
    // 11 is not used.
    tkReadParamControlPoint = 12,
    tkReadParamSetPoint = 13,
    tkReadParamCVar = 14,
    tkReadParamKorValue = 15,
    tkWriteRegister = 16,
    tkWriteTwoRegisters = 17,
    tkWriteFourRegisters = 18,
    tkWriteRegisters = 19,
    tkWriteSecondByte = 20,
    tkWriteFirstByte = 21,
    tkWriteCoil = 22,
    tkReadProjectInfo = 23,
    tkReadNtp = 24,
    tkWriteNtp = 25,
    tkReadUserTable = 26,
    tkWriteUserTable = 27,
    tkReadSensorFilter = 28,
    tkWriteSensorFilter = 29,
};

// One request, held by value. Everything it needs is copied in when it is
// added (the controller's address, values, records, the program path), so
// nothing the user interface holds is touched by the thread, and a controller
// deleted meanwhile leaves no dangling pointer: `Owner` co-owns the
// controller's shared state block.
//
// Params holds the kind's parameters, little-endian (P[a..b] = bytes a to b):
//
//  kind                         parameters
//   1 RemoveSession             none (Ip = the trimmed address text)
//   2 CreateSession             none (Ip empty: the address comes from Owner)
//   3 SetCVarArea               P[0..3] start, P[4..5] length
//   4 WriteSetPoint             P[0..1] register, P[2..3] first word, P[4..5] second word
//   5 SetLog                    P[0] not 0 = on
//   6 ReadChartControlPoint     P[0..3] chart line id, P[4..7] control point index
//   7 ReadChartSetPoint         P[0..3] chart line id, P[4..7] set point index
//   8 ReadChartCVar             P[0..3] chart line id, P[4..7] byte offset (upper half 0)
//   9 ReadChartKorValue         P[0..31] TLmrItem, P[252..255] chart line id
//  10 WriteProgram              none (ProgramFile = the scheme.fbdbin to write)
//  12 ReadParamControlPoint     P[0..3] parameter id, P[4..7] control point index
//  13 ReadParamSetPoint         P[0..3] parameter id, P[4..7] set point index
//  14 ReadParamCVar             P[0..3] parameter id, P[4..7] byte offset (upper half 0)
//  15 ReadParamKorValue         P[0..31] TLmrItem, P[252..255] parameter id
//  16 WriteRegister             P[0..1] register, P[2..3] data word
//  17 WriteTwoRegisters         P[0..1] register, P[2..5] two data words
//  18 WriteFourRegisters        P[0..1] register, P[2..9] four data words
//  19 WriteRegisters            P[0..1] register, P[2..3] count (1..123), P[4..] 2 x count data bytes
//  20 WriteSecondByte           P[0..1] register, P[2] the new second data byte
//  21 WriteFirstByte            P[0..1] register, P[2] the new first data byte
//  22 WriteCoil                 P[0..1] coil, P[2] not 0 = on
//  23, 24, 26, 28 (reads)       none
//  25 WriteNtp                  P[0..31] the NTP record
//  27 WriteUserTable            P[0..133] the user table
//  29 WriteSensorFilter         P[0..65] the sensor filter record
//
// Bytes 0 to 31 and 252 to 255 are zero unless the kind stores something
// there; so are all bytes past a kind's own parameters. A data word is two
// bytes in the order in which they travel to or from the controller.
struct TMapTask
{
    static constexpr int kParamsSize = 256;
    static constexpr int kItemIdOffset = 252;   // id of kinds 9 and 15
    using TParams = std::array<std::uint8_t, kParamsSize>;

    TMapTaskKind Kind{};
    TPlcSharedStatePtr Owner;   // none for kind 1
    QString Ip;                 // copy of the controller's address when added
    TParams Params{};
    QString ProgramFile;        // kind 10 only
    // Set by the queue: tells this task apart from a later one of the same
    // read, so that finishing it frees only its own slot.
    std::uint64_t Serial = 0;

    std::uint8_t GetU8(int at) const { return Params[at]; }
    std::uint16_t GetU16(int at) const;
    std::uint32_t GetU32(int at) const;
    std::int32_t GetI32(int at) const { return static_cast<std::int32_t>(GetU32(at)); }
    // `count` bytes from `at`; empty when they do not lie inside Params.
    QByteArray GetBytes(int at, int count) const;

    // The parameter box or chart line that a value read (kinds 6 to 9 and
    // 12 to 15) is for; false for every other kind.
    bool GetReadTargetId(std::int32_t &id) const;
    static bool IsTrackedRead(std::int32_t kind);

    // Kind 19: the data bytes to write (2 x count); empty for other kinds.
    QByteArray GetRegisterData() const;

    // The records stored by kinds 9/15, 25, 27 and 29; false for another kind.
    bool GetLmrItem(TLmrItem &out) const;
    bool GetNtpSettings(TNtpSettings &out) const;
    bool GetUserTable(TUserTable &out) const;
    bool GetSensorFilter(TSensorFilter &out) const;
};

// The task queue of one map thread: a mutex-guarded FIFO of tasks held by
// value. Adders run on the user-interface thread, Take and FinishTask on the
// map thread; the lock is held only while a task is appended or moved out.
//
// Every adder takes the controller's shared state first (except
// AddRemoveSession, which takes an address text), copies what the task needs
// and returns true when the task was queued. Nothing is queued for a null
// controller. On false, LastError() says why.
//
// Bounded reads: a parameter box or chart line has at most one value read
// outstanding. A read (kinds 6 to 9 and 12 to 15) counts as outstanding from
// the moment it is queued until the map thread calls FinishTask for it after
// carrying it out (or skipping it); while one is outstanding for the same
// kind and id, the adder for another returns false and queues nothing. The
// next refresh tick simply asks again. The map thread must therefore call
// FinishTask(task) for every task that Take gave it, whatever came of it.
//
// Program write: one program write (kind 10) per queue at a time. While one
// is queued or running, AddWriteProgram returns false; FinishTask of that
// task allows the next.
//
// Clear drops the queued tasks (and frees their outstanding slots) without
// carrying any out; a task already taken stays outstanding until finished.
// Destroying the queue drops every task still in it, without results.
class TMapTaskQueue
{
public:
    // Largest count of a kind-19 write: Modbus function 16 writes at most
    // 123 registers.
    static constexpr int kMaxWriteRegisters = 123;

    TMapTaskQueue() = default;
    ~TMapTaskQueue() = default;
    TMapTaskQueue(const TMapTaskQueue &) = delete;
    TMapTaskQueue &operator=(const TMapTaskQueue &) = delete;

    // --- adders (user-interface thread) ------------------------------------
    // Ip := ipText without spaces and control characters at both ends;
    // refused when nothing is left.
    bool AddRemoveSession(const QString &ipText);
    bool AddCreateSession(const TPlcSharedStatePtr &plc);
    bool AddSetCVarArea(const TPlcSharedStatePtr &plc, std::int32_t start, std::uint16_t length);
    // Register number in the low 16 bits of the first argument, the first
    // data word in its high 16 bits; refused for a register that is not the
    // first of a set point's two (SetPointAtRegister in plc/Modbus.h).
    bool AddWriteSetPoint(const TPlcSharedStatePtr &plc, std::int32_t addressAndFirstWord,
                          std::uint16_t secondWord);
    bool AddSetLog(const TPlcSharedStatePtr &plc, bool on);

    // Point reads are refused for a point outside its value area
    // (ControlPointRegister, SetPointRegister in plc/Modbus.h).
    bool AddReadChartControlPoint(const TPlcSharedStatePtr &plc, std::int32_t id, std::int32_t index);
    bool AddReadChartSetPoint(const TPlcSharedStatePtr &plc, std::int32_t id, std::int32_t index);
    bool AddReadChartCVar(const TPlcSharedStatePtr &plc, std::int32_t id, std::uint16_t offset);
    bool AddReadChartLmrValue(const TPlcSharedStatePtr &plc, std::int32_t id, const TLmrItem &item);

    // The program file's path travels in the task itself.
    bool AddWriteProgram(const TPlcSharedStatePtr &plc, const QString &programFile);

    bool AddReadParamControlPoint(const TPlcSharedStatePtr &plc, std::int32_t id, std::int32_t index);
    bool AddReadParamSetPoint(const TPlcSharedStatePtr &plc, std::int32_t id, std::int32_t index);
    bool AddReadParamCVar(const TPlcSharedStatePtr &plc, std::int32_t id, std::uint16_t offset);
    bool AddReadParamLmrValue(const TPlcSharedStatePtr &plc, std::int32_t id, const TLmrItem &item);

    bool AddWriteRegister(const TPlcSharedStatePtr &plc, std::uint16_t address, std::uint16_t value);
    bool AddWriteTwoRegisters(const TPlcSharedStatePtr &plc, std::int32_t addressAndFirstWord,
                              std::uint16_t secondWord);
    // Words 1 and 2 in the second argument, word 1 in its low half.
    bool AddWriteFourRegisters(const TPlcSharedStatePtr &plc, std::int32_t addressAndWord0,
                               std::int32_t words1And2, std::uint16_t word3);
    // count registers (1 to 123) from address; data holds at least 2 x count
    // bytes, of which exactly 2 x count are copied.
    bool AddWriteRegisters(const TPlcSharedStatePtr &plc, std::uint16_t address, std::uint16_t count,
                           QByteArrayView data);
    bool AddWriteSecondByte(const TPlcSharedStatePtr &plc, std::uint16_t address, std::uint8_t value);
    bool AddWriteFirstByte(const TPlcSharedStatePtr &plc, std::uint16_t address, std::uint8_t value);
    bool AddWriteCoil(const TPlcSharedStatePtr &plc, std::uint16_t address, bool on);

    bool AddReadProjectInfo(const TPlcSharedStatePtr &plc);
    bool AddReadNtp(const TPlcSharedStatePtr &plc);
    // Refused when the server name does not fit the record.
    bool AddWriteNtp(const TPlcSharedStatePtr &plc, const TNtpSettings &settings);
    bool AddReadUserTable(const TPlcSharedStatePtr &plc);
    bool AddWriteUserTable(const TPlcSharedStatePtr &plc, const TUserTable &table);
    bool AddReadSensorFilter(const TPlcSharedStatePtr &plc);
    bool AddWriteSensorFilter(const TPlcSharedStatePtr &plc, const TSensorFilter &filter);

    // --- map thread ----------------------------------------------------------
    // Moves the oldest task into out; false when the queue is empty.
    bool Take(TMapTask &out);
    // The task that Take gave is done (or was skipped): its read or program
    // write is no longer outstanding. Finishing a task twice, or one that
    // was never taken, changes nothing.
    void FinishTask(const TMapTask &task);

    // --- either thread -------------------------------------------------------
    void Clear();
    int Count() const;
    // Called (outside the queue's lock, on the adding thread) after every
    // task that was queued, so an idle map thread can wake at once.
    void SetOnAdded(std::function<void()> onAdded);
    bool IsReadOutstanding(TMapTaskKind kind, std::int32_t id) const;
    bool IsProgramWriteOutstanding() const;
    QString LastError() const;
    // The serial the next task added will get: every task queued later has
    // this one or a higher one. Lets other work queued beside the tasks
    // (a map button's operations) keep its place among them.
    std::uint64_t NextSerial() const;
    // A task queued before the one that would get serial is still waiting.
    bool HasTaskBefore(std::uint64_t serial) const;

private:
    using TReadKey = std::pair<std::int32_t, std::int32_t>;   // kind, id

    bool Fail(QString why);
    // A new task for plc (refused when plc is null), Params cleared.
    bool Start(TMapTask &task, TMapTaskKind kind, const TPlcSharedStatePtr &plc);
    bool Push(TMapTask task);
    bool PushLocked(TMapTask task, std::function<void()> &onAdded);
    bool AddRead(const TPlcSharedStatePtr &plc, TMapTaskKind kind, std::int32_t id, int idOffset,
                 std::uint32_t argument);
    bool AddPointRead(const TPlcSharedStatePtr &plc, TMapTaskKind kind, std::int32_t id, std::int32_t index);
    bool AddLmrRead(const TPlcSharedStatePtr &plc, TMapTaskKind kind, std::int32_t id, const TLmrItem &item);
    bool AddRecord(const TPlcSharedStatePtr &plc, TMapTaskKind kind, QByteArrayView record);
    bool AddPlain(const TPlcSharedStatePtr &plc, TMapTaskKind kind);
    void ReleaseLocked(const TMapTask &task);

    mutable std::mutex m_mutex;
    std::deque<TMapTask> m_tasks;
    // Outstanding reads and the serial of the task that holds each.
    std::map<TReadKey, std::uint64_t> m_outstandingReads;
    std::uint64_t m_programWriteSerial = 0;   // 0: none outstanding
    std::uint64_t m_nextSerial = 1;
    QString m_lastError;
    std::function<void()> m_onAdded;
};

/*
 * Exercises TMapTaskQueue, through which the user interface hands work to a map thread as TMapTask
 * records, each with a kind, an owner, an address and a fixed-size parameter block. The tests
 * cover each adder's byte layout, refusal of null controllers and out-of-range points, copying of
 * the caller's data, one outstanding read per kind and id, one program write per queue,
 * first-in-first-out order, and a concurrent producer and consumer. Take removes the next task;
 * FinishTask, called once the thread is done with it, frees the read or program-write slot that
 * task held, and Clear drops queued tasks while taken ones keep their slots. The helpers build a
 * shared controller state, read back a parameter block and supply one fixed TLmrItem.
 */
#include <gtest/gtest.h>

#include "plc/Fbd.h"
#include "plc/Lmritem.h"
#include "plc/Modbus.h"
#include "plc/Utask.h"

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace {

// A fresh shared controller state with only its address set.
TPlcSharedStatePtr MakePlc(const QString &ip)
{
    auto plc = std::make_shared<TPlcSharedState>();
    plc->SetIp(ip);
    return plc;
}

// The whole parameter block of a task, kParamsSize bytes, as the map thread reads it.
QByteArray ParamsOf(const TMapTask &task)
{
    return task.GetBytes(0, TMapTask::kParamsSize);
}

// Takes the next task, failing the test when the queue is empty.
TMapTask TakeOne(TMapTaskQueue &queue)
{
    TMapTask task;
    EXPECT_TRUE(queue.Take(task));
    return task;
}

// Returns the same values on every call, so a fresh call is what stored items are compared with.
TLmrItem SampleItem()
{
    TLmrItem item;
    item.AddressRead = 0x1234;
    item.AddressWrite = 0x5678;
    item.LmrName = QStringLiteral("Температура");
    item.ParamType = lptVariable;
    item.DataType = ldtFloat;
    item.Mask = 0x0102;
    item.Access = 3;
    return item;
}

} // namespace

// Every adder: the kind, the address copied from the controller, and the
// parameter bytes exactly as the thread reads them, zero everywhere else.
TEST(MapTaskQueue, AddersStoreKindAddressAndParameters)
{
    const auto plc = MakePlc(QStringLiteral("127.0.0.5"));
    using TAdd = std::function<bool(TMapTaskQueue &)>;
    // Integers are stored little-endian from byte 0: area 0x01020304 with 0x0506 gives 04 03 02 01
    // 06 05, -2 gives fe ff ff ff, 70000 (0x11170) gives 70 11 01 00, and false stays a zero byte,
    // which is why the log off and coil off heads are shorter.
    const struct
    {
        const char *name;
        // Each adder is wrapped as a callable so one loop runs every case on a fresh queue.
        TAdd add;
        TMapTaskKind kind;
        const char *head;      // Params from byte 0, hex; all later bytes are 0
        std::int32_t idAt252;  // Params[252..255]
    } kCases[] = {
        {"create session", [&](TMapTaskQueue &q) { return q.AddCreateSession(plc); }, tkCreateSession, "", 0},
        {"cvar area", [&](TMapTaskQueue &q) { return q.AddSetCVarArea(plc, 0x01020304, 0x0506); },
         tkSetCVarArea, "040302010605", 0},
        {"set point", [&](TMapTaskQueue &q) { return q.AddWriteSetPoint(plc, 0x3344280A, 0x5566); },
         tkWriteSetPoint, "0a2844336655", 0},
        {"log on", [&](TMapTaskQueue &q) { return q.AddSetLog(plc, true); }, tkSetLog, "01", 0},
        {"log off", [&](TMapTaskQueue &q) { return q.AddSetLog(plc, false); }, tkSetLog, "", 0},
        {"chart control point", [&](TMapTaskQueue &q) { return q.AddReadChartControlPoint(plc, 7, 5); },
         tkReadChartControlPoint, "0700000005000000", 0},
        {"chart set point", [&](TMapTaskQueue &q) { return q.AddReadChartSetPoint(plc, -2, 300); },
         tkReadChartSetPoint, "feffffff2c010000", 0},
        // The offset takes a whole 32-bit field with its upper half zero.
        {"chart cvar", [&](TMapTaskQueue &q) { return q.AddReadChartCVar(plc, 9, 0xFFFF); },
         tkReadChartCVar, "09000000ffff0000", 0},
        {"param control point", [&](TMapTaskQueue &q) { return q.AddReadParamControlPoint(plc, 70000, 1); },
         tkReadParamControlPoint, "7011010001000000", 0},
        {"param set point", [&](TMapTaskQueue &q) { return q.AddReadParamSetPoint(plc, 1, 2); },
         tkReadParamSetPoint, "0100000002000000", 0},
        {"param cvar", [&](TMapTaskQueue &q) { return q.AddReadParamCVar(plc, 3, 16379); },
         tkReadParamCVar, "03000000fb3f0000", 0},
        {"one register", [&](TMapTaskQueue &q) { return q.AddWriteRegister(plc, 0x0100, 0xABCD); },
         tkWriteRegister, "0001cdab", 0},
        {"two registers", [&](TMapTaskQueue &q) { return q.AddWriteTwoRegisters(plc, 0x22221111, 0x3333); },
         tkWriteTwoRegisters, "111122223333", 0},
        {"four registers",
         [&](TMapTaskQueue &q) { return q.AddWriteFourRegisters(plc, 0x000A0064, 0x000C000B, 0x000D); },
         tkWriteFourRegisters, "64000a000b000c000d00", 0},
        {"second byte", [&](TMapTaskQueue &q) { return q.AddWriteSecondByte(plc, 100, 0x12); },
         tkWriteSecondByte, "640012", 0},
        {"first byte", [&](TMapTaskQueue &q) { return q.AddWriteFirstByte(plc, 100, 0x12); },
         tkWriteFirstByte, "640012", 0},
        {"coil on", [&](TMapTaskQueue &q) { return q.AddWriteCoil(plc, 0x0203, true); }, tkWriteCoil, "030201", 0},
        {"coil off", [&](TMapTaskQueue &q) { return q.AddWriteCoil(plc, 0x0203, false); }, tkWriteCoil, "0302", 0},
        {"project info", [&](TMapTaskQueue &q) { return q.AddReadProjectInfo(plc); }, tkReadProjectInfo, "", 0},
        {"read ntp", [&](TMapTaskQueue &q) { return q.AddReadNtp(plc); }, tkReadNtp, "", 0},
        {"read user table", [&](TMapTaskQueue &q) { return q.AddReadUserTable(plc); }, tkReadUserTable, "", 0},
        {"read filter", [&](TMapTaskQueue &q) { return q.AddReadSensorFilter(plc); }, tkReadSensorFilter, "", 0},
        {"write registers",
         [&](TMapTaskQueue &q) { return q.AddWriteRegisters(plc, 0x4001, 2, QByteArray::fromHex("a1a2b1b2ffff")); },
         tkWriteRegisters, "01400200a1a2b1b2", 0},
        {"chart kor value", [&](TMapTaskQueue &q) { return q.AddReadChartLmrValue(plc, 0x11223344, SampleItem()); },
         tkReadChartKorValue, "", 0x11223344},
        {"param kor value", [&](TMapTaskQueue &q) { return q.AddReadParamLmrValue(plc, -1, SampleItem()); },
         tkReadParamKorValue, "", -1},
    };
    // For the block write, address 0x4001 and count 2 give 01 40 02 00, then the 2 × 2 data bytes
    // a1 a2 b1 b2; the trailing ff ff is not stored.
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        TMapTaskQueue queue;
        // On refusal the queue's last error is printed to show why.
        ASSERT_TRUE(c.add(queue)) << queue.LastError().toStdString();
        const TMapTask task = TakeOne(queue);
        EXPECT_EQ(task.Kind, c.kind);
        EXPECT_EQ(task.Owner, plc);
        // A new session takes its address from the controller object.
        EXPECT_EQ(task.Ip, c.kind == tkCreateSession ? QString() : QStringLiteral("127.0.0.5"));

        // Built up from zeros, so a stray byte written anywhere past the expected head fails the
        // comparison.
        QByteArray want(TMapTask::kParamsSize, '\0');
        // The two LMR-value reads put the encoded item at byte 0 and the id, little-endian, at
        // bytes 252 to 255, so -1 becomes ff ff ff ff.
        if (c.kind == tkReadChartKorValue || c.kind == tkReadParamKorValue) {
            const TLmrItem::TBytes item = SampleItem().Encode();
            want.replace(0, TLmrItem::kSize, QByteArray(reinterpret_cast<const char *>(item.data()), TLmrItem::kSize));
            for (int i = 0; i < 4; ++i)
                want[252 + i] = char(std::uint32_t(c.idAt252) >> (8 * i));
        }
        const QByteArray head = QByteArray::fromHex(c.head);
        // The head is laid over last; for the LMR-value reads it is empty and changes nothing.
        want.replace(0, head.size(), head);
        EXPECT_EQ(ParamsOf(task).toHex(), want.toHex());

        std::int32_t id = 0;
        // Tracked reads report the id they were queued for, taken from byte 252 for LMR values and
        // from the 32-bit value at byte 0 otherwise; any other kind has none.
        if (TMapTask::IsTrackedRead(c.kind)) {
            ASSERT_TRUE(task.GetReadTargetId(id));
            EXPECT_EQ(id, c.kind == tkReadChartKorValue || c.kind == tkReadParamKorValue ? c.idAt252
                                                                                         : task.GetI32(0));
        } else {
            EXPECT_FALSE(task.GetReadTargetId(id));
        }
        TMapTask rest;
        EXPECT_FALSE(queue.Take(rest)) << "exactly one task per add";
    }
}

TEST(MapTaskQueue, NullControllerQueuesNothing)
{
    TMapTaskQueue queue;
    const TPlcSharedStatePtr none;
    // Each adder refuses a null controller, reads, writes and the program write alike.
    EXPECT_FALSE(queue.AddCreateSession(none));
    EXPECT_FALSE(queue.AddSetCVarArea(none, 0, 4));
    EXPECT_FALSE(queue.AddWriteSetPoint(none, 0, 0));
    EXPECT_FALSE(queue.AddReadParamControlPoint(none, 1, 0));
    EXPECT_FALSE(queue.AddReadChartLmrValue(none, 1, SampleItem()));
    EXPECT_FALSE(queue.AddWriteRegisters(none, 0, 1, QByteArray(2, 'x')));
    EXPECT_FALSE(queue.AddWriteProgram(none, QStringLiteral("/tmp/scheme.fbdbin")));
    EXPECT_FALSE(queue.AddWriteUserTable(none, TUserTable{}));
    EXPECT_FALSE(queue.LastError().isEmpty());
    EXPECT_EQ(queue.Count(), 0);
    // A refused read or program write leaves nothing outstanding behind.
    EXPECT_FALSE(queue.IsReadOutstanding(tkReadParamControlPoint, 1));
    EXPECT_FALSE(queue.IsProgramWriteOutstanding());
}

// A point number from a controller or a map file that lies past its value
// area would read another area's registers, 16 bits on the I/O registers
// from 0 (set point 27648 = registers 0 and 1, the digital outputs): such a
// read or write is refused and queues nothing.
TEST(MapTaskQueue, PointTasksStayInsideTheirValueArea)
{
    const auto plc = MakePlc(QStringLiteral("127.0.0.5"));
    // The five ranges under test; WriteSet takes a register number rather than a point number.
    enum TAdder { ParamControl, ChartControl, ParamSet, ChartSet, WriteSet };
    const struct {
        const char *name;
        TAdder adder;
        std::int32_t index;   // the point; for WriteSet its first register
        bool queued;
    } kCases[] = {
        {"param control point 0", ParamControl, 0, true},
        {"param control point 1023", ParamControl, 1023, true},
        {"param control point 1024", ParamControl, 1024, false},
        {"param control point 28672", ParamControl, 28672, false},
        {"param control point -1", ParamControl, -1, false},
        {"chart control point 1023", ChartControl, 1023, true},
        {"chart control point 1024", ChartControl, 1024, false},
        {"chart control point 28672", ChartControl, 28672, false},
        {"chart control point -2", ChartControl, -2, false},
        {"param set point 0", ParamSet, 0, true},
        {"param set point 3071", ParamSet, 3071, true},
        {"param set point 3072", ParamSet, 3072, false},
        {"param set point 27648", ParamSet, 27648, false},
        {"param set point -1", ParamSet, -1, false},
        {"chart set point 3071", ChartSet, 3071, true},
        {"chart set point 3072", ChartSet, 3072, false},
        {"chart set point 27648", ChartSet, 27648, false},
        {"chart set point with bit 31", ChartSet, std::int32_t(0x80000000u), false},
        {"write set point 0", WriteSet, 0x2800, true},
        {"write set point 3071", WriteSet, 0x3FFE, true},
        {"write at the KOR channel count", WriteSet, 0x4000, false},
        {"write between two set points", WriteSet, 0x2801, false},
        {"write at the last control point", WriteSet, 0x27FE, false},
        {"write at the digital outputs", WriteSet, 0x0000, false},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        TMapTaskQueue queue;
        bool added = false;
        switch (c.adder) {
        case ParamControl: added = queue.AddReadParamControlPoint(plc, 1, c.index); break;
        case ChartControl: added = queue.AddReadChartControlPoint(plc, 1, c.index); break;
        case ParamSet: added = queue.AddReadParamSetPoint(plc, 1, c.index); break;
        case ChartSet: added = queue.AddReadChartSetPoint(plc, 1, c.index); break;
        // The upper half is filled to show the range check looks only at the low 16 bits, so
        // 0x12342800 is taken as set point 0; set points start at register 0x2800 and use two
        // registers each, so set point 3071 is 0x2800 + 2 × 3071 = 0x3FFE and the odd 0x2801 falls
        // between two.
        case WriteSet: added = queue.AddWriteSetPoint(plc, c.index | 0x12340000, 0x5678); break;
        }
        EXPECT_EQ(added, c.queued);
        EXPECT_EQ(queue.Count(), c.queued ? 1 : 0);
        if (!c.queued) {
            EXPECT_FALSE(queue.LastError().isEmpty());
        }
    }
}

TEST(MapTaskQueue, RemoveSessionTrimsTheAddress)
{
    // Blanks and control characters are stripped from both ends and inner blanks kept; an address
    // left empty is refused and queues nothing.
    const struct { const char *name; QString text; QString ip; } kCases[] = {
        {"bare", QStringLiteral("127.0.0.9"), QStringLiteral("127.0.0.9")},
        {"blanks around", QStringLiteral("  127.0.0.9 \t"), QStringLiteral("127.0.0.9")},
        {"control characters", QStringLiteral("\r\n127.0.0.9\x01\x1f"), QStringLiteral("127.0.0.9")},
        {"inner blank kept", QStringLiteral(" a b "), QStringLiteral("a b")},
        {"blanks only", QStringLiteral(" \t\r\n "), QString()},
        {"empty", QString(), QString()},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        TMapTaskQueue queue;
        EXPECT_EQ(queue.AddRemoveSession(c.text), !c.ip.isEmpty());
        TMapTask task;
        ASSERT_EQ(queue.Take(task), !c.ip.isEmpty());
        if (c.ip.isEmpty())
            continue;
        EXPECT_EQ(task.Kind, tkRemoveSession);
        EXPECT_EQ(task.Ip, c.ip);
        // A remove task has no owner and an all-zero parameter block; only its address is used.
        EXPECT_EQ(task.Owner, nullptr);
        EXPECT_EQ(ParamsOf(task), QByteArray(TMapTask::kParamsSize, '\0'));
    }
}

// The task keeps its own copies: the caller's records, buffers and the
// controller's address may change or vanish after the add.
TEST(MapTaskQueue, TasksHoldCopiesNotReferences)
{
    auto plc = MakePlc(QStringLiteral("127.0.0.7"));
    TMapTaskQueue queue;

    TNtpSettings ntp;
    ntp.Enabled = true;
    ntp.Server = QStringLiteral("ntp.local");
    ntp.TimeZoneSeconds = -3 * 3600;
    ntp.Reserved = 0xBEEF;
    ASSERT_TRUE(queue.AddWriteNtp(plc, ntp));

    TUserTable table;
    table.Header = 32;
    table.Count = 2;
    table.R[0] = 100;
    table.R[1] = 138;
    table.T[0] = 0;
    table.T[1] = -100;
    table.Trailer = 0x0909;
    ASSERT_TRUE(queue.AddWriteUserTable(plc, table));

    TSensorFilter filter;
    filter.Filter[0] = 1.5f;
    filter.Filter[7] = -2.25f;
    filter.CorrectionOhm[3] = -42;
    filter.Reserved = 0x1234;
    ASSERT_TRUE(queue.AddWriteSensorFilter(plc, filter));

    TLmrItem item = SampleItem();
    ASSERT_TRUE(queue.AddReadParamLmrValue(plc, 5, item));

    QByteArray block = QByteArray::fromHex("0102030405");
    ASSERT_TRUE(queue.AddWriteRegisters(plc, 10, 2, block));

    // Everything the caller holds changes, and the caller lets go of the
    // controller.
    const TNtpSettings ntpSent = ntp;
    const TUserTable tableSent = table;
    const TSensorFilter filterSent = filter;
    ntp.Server = QStringLiteral("other");
    table.R[0] = 9999;
    filter.Filter[0] = 99.0f;
    item.AddressRead = 1;
    block.fill('\xEE');
    plc->SetIp(QStringLiteral("127.0.0.8"));
    // Watches the shared state without keeping it alive, so the test can tell when the last holder
    // lets go.
    std::weak_ptr<TPlcSharedState> watch = plc;
    plc.reset();

    TMapTask task = TakeOne(queue);
    TNtpSettings ntpBack;
    ASSERT_TRUE(task.GetNtpSettings(ntpBack));
    EXPECT_EQ(ntpBack.Enabled, ntpSent.Enabled);
    EXPECT_EQ(ntpBack.Server, ntpSent.Server);
    EXPECT_EQ(ntpBack.TimeZoneSeconds, ntpSent.TimeZoneSeconds);
    EXPECT_EQ(ntpBack.Reserved, ntpSent.Reserved);
    EXPECT_EQ(task.Ip, QStringLiteral("127.0.0.7")) << "the address as it was when the task was added";
    EXPECT_FALSE(watch.expired()) << "a queued task keeps the controller's state alive";
    ASSERT_NE(task.Owner, nullptr);
    // The owner is shared, not copied: its address shows the later change, while task.Ip keeps the
    // one from the add.
    EXPECT_EQ(task.Owner->Ip(), QStringLiteral("127.0.0.8"));
    TUserTable tableWrong;
    EXPECT_FALSE(task.GetUserTable(tableWrong)) << "records are read only from their own kind";

    task = TakeOne(queue);
    TUserTable tableBack;
    ASSERT_TRUE(task.GetUserTable(tableBack));
    EXPECT_EQ(tableBack.Header, tableSent.Header);
    EXPECT_EQ(tableBack.Count, tableSent.Count);
    EXPECT_EQ(tableBack.R, tableSent.R);
    EXPECT_EQ(tableBack.T, tableSent.T);
    EXPECT_EQ(tableBack.Trailer, tableSent.Trailer);
    EXPECT_EQ(task.GetU16(132), 0x0909) << "the whole 134-byte table is stored";

    task = TakeOne(queue);
    TSensorFilter filterBack;
    ASSERT_TRUE(task.GetSensorFilter(filterBack));
    EXPECT_EQ(filterBack.Filter, filterSent.Filter);
    EXPECT_EQ(filterBack.CorrectionOhm, filterSent.CorrectionOhm);
    EXPECT_EQ(filterBack.Reserved, filterSent.Reserved);

    task = TakeOne(queue);
    TLmrItem itemBack;
    ASSERT_TRUE(task.GetLmrItem(itemBack));
    EXPECT_EQ(itemBack, SampleItem());

    task = TakeOne(queue);
    // Five bytes were given for 2 registers and only 4 are stored, so byte 8, past the 4 header
    // bytes and the data, is zero rather than 05.
    EXPECT_EQ(task.GetRegisterData().toHex(), "01020304") << "exactly 2 x count bytes, as they were";
    EXPECT_EQ(task.GetU8(8), 0);

    task = TMapTask{};
    EXPECT_TRUE(watch.expired()) << "the last task gone, the state block goes too";
}

TEST(MapTaskQueue, NtpServerNameThatDoesNotFitIsRefused)
{
    TMapTaskQueue queue;
    TNtpSettings ntp;
    // 24 characters are refused and 23 accepted, so the server field takes at most 23.
    ntp.Server = QString(24, QLatin1Char('n'));
    EXPECT_FALSE(queue.AddWriteNtp(MakePlc(QStringLiteral("127.0.0.1")), ntp));
    EXPECT_EQ(queue.Count(), 0);
    ntp.Server.chop(1);
    EXPECT_TRUE(queue.AddWriteNtp(MakePlc(QStringLiteral("127.0.0.1")), ntp));
}

TEST(MapTaskQueue, WriteRegistersLimits)
{
    const auto plc = MakePlc(QStringLiteral("127.0.0.2"));
    // The count must be 1 to 123 and the data at least 2 × count bytes: count 3 needs 6, so 5 is
    // refused; 65535 fits the 16-bit count but is still refused.
    const struct { const char *name; int count; int dataBytes; bool queued; } kCases[] = {
        {"no register", 0, 10, false},
        {"one register", 1, 2, true},
        {"one register, longer data", 1, 7, true},
        {"data one byte short", 3, 5, false},
        {"no data", 1, 0, false},
        {"Modbus maximum", 123, 246, true},
        {"one over the maximum", 124, 248, false},
        {"largest count", 65535, 250, false},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        TMapTaskQueue queue;
        QByteArray data(c.dataBytes, '\0');
        for (int i = 0; i < data.size(); ++i)
            data[i] = char(i + 1);
        EXPECT_EQ(queue.AddWriteRegisters(plc, 0x0300, std::uint16_t(c.count), data), c.queued);
        EXPECT_EQ(queue.Count(), c.queued ? 1 : 0);
        if (!c.queued) {
            // The error starts with the task kind's number and names the count range or the data
            // length, whichever rule failed.
            EXPECT_TRUE(queue.LastError().startsWith(QStringLiteral("Задание %1: ").arg(tkWriteRegisters)))
                << queue.LastError().toStdString();
            EXPECT_TRUE(queue.LastError().contains(c.count < 1 || c.count > 123 ? QStringLiteral("допустимо от 1 до 123")
                                                                                  : QStringLiteral("байт данных")))
                << queue.LastError().toStdString();
            continue;
        }
        const TMapTask task = TakeOne(queue);
        EXPECT_EQ(task.GetU16(0), 0x0300);
        EXPECT_EQ(task.GetU16(2), c.count);
        // Only 2 × count bytes are stored: with count 1 and 7 data bytes, just the first two.
        EXPECT_EQ(task.GetRegisterData(), data.left(2 * c.count));
        // Nothing past the data: bytes the caller gave beyond the count stay
        // out of the task.
        EXPECT_EQ(task.GetBytes(4 + 2 * c.count, TMapTask::kParamsSize - 4 - 2 * c.count),
                  QByteArray(TMapTask::kParamsSize - 4 - 2 * c.count, '\0'));
    }
}

// A parameter box or chart line has at most one read queued or running.
TEST(MapTaskQueue, OneReadOutstandingPerBoxOrLine)
{
    const auto plc = MakePlc(QStringLiteral("127.0.0.3"));
    using TRead = std::function<bool(TMapTaskQueue &, std::int32_t id)>;
    const struct { const char *name; TMapTaskKind kind; TRead add; } kReads[] = {
        {"chart control point", tkReadChartControlPoint,
         [&](TMapTaskQueue &q, std::int32_t id) { return q.AddReadChartControlPoint(plc, id, 1); }},
        {"chart set point", tkReadChartSetPoint,
         [&](TMapTaskQueue &q, std::int32_t id) { return q.AddReadChartSetPoint(plc, id, 1); }},
        {"chart cvar", tkReadChartCVar, [&](TMapTaskQueue &q, std::int32_t id) { return q.AddReadChartCVar(plc, id, 8); }},
        {"chart kor", tkReadChartKorValue,
         [&](TMapTaskQueue &q, std::int32_t id) { return q.AddReadChartLmrValue(plc, id, SampleItem()); }},
        {"param control point", tkReadParamControlPoint,
         [&](TMapTaskQueue &q, std::int32_t id) { return q.AddReadParamControlPoint(plc, id, 1); }},
        {"param set point", tkReadParamSetPoint,
         [&](TMapTaskQueue &q, std::int32_t id) { return q.AddReadParamSetPoint(plc, id, 1); }},
        {"param cvar", tkReadParamCVar, [&](TMapTaskQueue &q, std::int32_t id) { return q.AddReadParamCVar(plc, id, 8); }},
        {"param kor", tkReadParamKorValue,
         [&](TMapTaskQueue &q, std::int32_t id) { return q.AddReadParamLmrValue(plc, id, SampleItem()); }},
    };
    for (const auto &r : kReads) {
        SCOPED_TRACE(r.name);
        TMapTaskQueue queue;
        // Reads are held by kind and id: id 7 keeps its slot while queued, while taken, and until
        // FinishTask.
        ASSERT_TRUE(r.add(queue, 7));
        EXPECT_TRUE(queue.IsReadOutstanding(r.kind, 7));
        EXPECT_FALSE(r.add(queue, 7)) << "still queued";
        EXPECT_TRUE(r.add(queue, 8)) << "another box or line is not held up";

        TMapTask task = TakeOne(queue);
        EXPECT_FALSE(r.add(queue, 7)) << "taken but still running";
        queue.FinishTask(task);
        EXPECT_FALSE(queue.IsReadOutstanding(r.kind, 7));
        ASSERT_TRUE(r.add(queue, 7)) << "free again once finished";

        // A stray second finish of the old task must not free the new read.
        queue.FinishTask(task);
        EXPECT_FALSE(r.add(queue, 7));
        // The queue holds the id 8 read and the new id 7 read.
        EXPECT_EQ(queue.Count(), 2);

        // Clearing drops the queued reads and their slots.
        queue.Clear();
        EXPECT_EQ(queue.Count(), 0);
        EXPECT_FALSE(queue.IsReadOutstanding(r.kind, 7));
        EXPECT_FALSE(queue.IsReadOutstanding(r.kind, 8));
        EXPECT_TRUE(r.add(queue, 7));
    }

    // The same id of another kind is another read.
    TMapTaskQueue queue;
    // The same id 1 under three kinds makes three separate reads, all queued.
    EXPECT_TRUE(queue.AddReadParamControlPoint(plc, 1, 0));
    EXPECT_TRUE(queue.AddReadParamSetPoint(plc, 1, 0));
    EXPECT_TRUE(queue.AddReadChartControlPoint(plc, 1, 0));
    // Writes are never held back.
    EXPECT_TRUE(queue.AddWriteRegister(plc, 1, 1));
    EXPECT_TRUE(queue.AddWriteRegister(plc, 1, 1));
    EXPECT_EQ(queue.Count(), 5);
}

TEST(MapTaskQueue, ClearKeepsTheRunningReadOutstanding)
{
    const auto plc = MakePlc(QStringLiteral("127.0.0.3"));
    TMapTaskQueue queue;
    ASSERT_TRUE(queue.AddReadParamCVar(plc, 4, 0));
    const TMapTask running = TakeOne(queue);
    // Clear drops only queued tasks; the read already taken keeps its slot until FinishTask.
    queue.Clear();
    EXPECT_FALSE(queue.AddReadParamCVar(plc, 4, 0)) << "the thread is still reading it";
    queue.FinishTask(running);
    EXPECT_TRUE(queue.AddReadParamCVar(plc, 4, 0));
}

TEST(MapTaskQueue, OneProgramWriteAtATime)
{
    const auto a = MakePlc(QStringLiteral("127.0.0.10"));
    const auto b = MakePlc(QStringLiteral("127.0.0.11"));
    TMapTaskQueue queue;
    EXPECT_FALSE(queue.AddWriteProgram(a, QString())) << "no file, nothing to write";
    EXPECT_FALSE(queue.IsProgramWriteOutstanding());

    ASSERT_TRUE(queue.AddWriteProgram(a, QStringLiteral("/maps/a/scheme.fbdbin")));
    EXPECT_TRUE(queue.IsProgramWriteOutstanding());
    EXPECT_FALSE(queue.AddWriteProgram(b, QStringLiteral("/maps/b/scheme.fbdbin"))) << "queued";
    // The window shows it under "Запись в PLC невозможна".
    EXPECT_EQ(queue.LastError(), QStringLiteral("Запись программы уже стоит в очереди или идёт"));

    const TMapTask task = TakeOne(queue);
    EXPECT_EQ(task.Kind, tkWriteProgram);
    EXPECT_EQ(task.ProgramFile, QStringLiteral("/maps/a/scheme.fbdbin")) << "the path travels with the task";
    EXPECT_EQ(task.Ip, QStringLiteral("127.0.0.10"));
    EXPECT_FALSE(queue.AddWriteProgram(b, QStringLiteral("/maps/b/scheme.fbdbin"))) << "running";

    // Other work is queued meanwhile.
    EXPECT_TRUE(queue.AddReadNtp(b));

    // Finishing the taken write frees the queue's single program slot for the next controller.
    queue.FinishTask(task);
    EXPECT_FALSE(queue.IsProgramWriteOutstanding());
    ASSERT_TRUE(queue.AddWriteProgram(b, QStringLiteral("/maps/b/scheme.fbdbin")));
    // The NTP read added while the write ran comes out before the newer program write: order is
    // that of adding.
    EXPECT_EQ(TakeOne(queue).Kind, tkReadNtp);
    EXPECT_EQ(TakeOne(queue).ProgramFile, QStringLiteral("/maps/b/scheme.fbdbin"));

    // Another map's queue has its own program write.
    TMapTaskQueue other;
    EXPECT_TRUE(other.AddWriteProgram(a, QStringLiteral("/maps/a/scheme.fbdbin")));

    // A dropped program write frees the slot.
    other.Clear();
    EXPECT_TRUE(other.AddWriteProgram(a, QStringLiteral("/maps/a/scheme.fbdbin")));
}

TEST(MapTaskQueue, TasksComeOutInOrderOfAdding)
{
    const auto plc = MakePlc(QStringLiteral("127.0.0.4"));
    TMapTaskQueue queue;
    TMapTask task;
    EXPECT_FALSE(queue.Take(task)) << "empty";

    ASSERT_TRUE(queue.AddWriteCoil(plc, 1, true));
    ASSERT_TRUE(queue.AddRemoveSession(QStringLiteral("127.0.0.9")));
    ASSERT_TRUE(queue.AddReadParamControlPoint(plc, 1, 0));
    ASSERT_TRUE(queue.AddWriteRegister(plc, 2, 0));
    ASSERT_TRUE(queue.AddWriteProgram(plc, QStringLiteral("/p")));
    ASSERT_TRUE(queue.AddWriteRegister(plc, 3, 0));
    ASSERT_TRUE(queue.AddCreateSession(plc));
    EXPECT_EQ(queue.Count(), 7);

    // Kinds come out exactly in the order added, the session and program tasks included.
    const TMapTaskKind kWant[] = {tkWriteCoil,   tkRemoveSession, tkReadParamControlPoint, tkWriteRegister,
                                  tkWriteProgram, tkWriteRegister, tkCreateSession};
    std::vector<std::uint16_t> registers;
    for (TMapTaskKind want : kWant) {
        ASSERT_TRUE(queue.Take(task));
        EXPECT_EQ(task.Kind, want);
        if (task.Kind == tkWriteRegister)
            registers.push_back(task.GetU16(0));
    }
    EXPECT_EQ(registers, (std::vector<std::uint16_t>{2, 3}));
    EXPECT_FALSE(queue.Take(task));
}

// The user interface adds while the map thread takes: every task arrives
// once, in order, and the reads of one box never pile up.
TEST(MapTaskQueue, ProducerAndConsumerLoseNothing)
{
    constexpr int kTasks = 10000;
    const auto plc = MakePlc(QStringLiteral("127.0.0.6"));
    TMapTaskQueue queue;
    std::atomic<bool> stop{false};
    std::atomic<int> writesTaken{0};
    std::atomic<int> readsTaken{0};
    std::vector<std::uint16_t> seen;   // consumer only, until joined
    seen.reserve(kTasks);

    // Stands in for the map thread: it takes tasks until stopped, yields when the queue is empty
    // and finishes each task so its read slot is freed.
    std::thread consumer([&] {
        TMapTask task;
        while (!stop.load()) {
            if (!queue.Take(task)) {
                std::this_thread::yield();
                continue;
            }
            if (task.Kind == tkWriteRegister) {
                seen.push_back(task.GetU16(0));
                ++writesTaken;
            } else if (task.Kind == tkReadParamControlPoint) {
                ++readsTaken;
            }
            queue.FinishTask(task);
        }
    });

    int readsAdded = 0;
    for (int i = 0; i < kTasks; ++i) {
        // Each write's register is its index i, so the consumer's record proves the order; the
        // value ~i is only filler.
        ASSERT_TRUE(queue.AddWriteRegister(plc, std::uint16_t(i), std::uint16_t(~i)));
        // The same box asks every time; it gets a read only when its last one
        // is done.
        if (queue.AddReadParamControlPoint(plc, 1, 0))
            ++readsAdded;
    }
    // A 20-second deadline makes a lost task fail the test instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Waits for every write and for the last read to be finished, so nothing is still held when
    // the consumer stops.
    while ((writesTaken.load() < kTasks || queue.IsReadOutstanding(tkReadParamControlPoint, 1))
           && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stop = true;
    consumer.join();

    ASSERT_EQ(int(seen.size()), kTasks);
    for (int i = 0; i < kTasks; ++i)
        ASSERT_EQ(seen[i], std::uint16_t(i)) << "order kept";
    // Each read that was accepted was taken exactly once, and at least one got through.
    EXPECT_EQ(readsTaken.load(), readsAdded);
    EXPECT_GE(readsAdded, 1);
    EXPECT_EQ(queue.Count(), 0);
    EXPECT_FALSE(queue.IsReadOutstanding(tkReadParamControlPoint, 1));
}

// The map polling thread against simulated controllers on loopback: the
// cycle, the FBD, KOR and Z-Urirez polls, the tasks and the set point
// operation, stopping, and what the results carry.

#include <gtest/gtest.h>

#include "common/TestUtil.h"
#include "plc/Umapthread.h"
#include "shell/Codepage.h"
#include "shell/Formatmask.h"
#include "sim/SimCScript.h"
#include "sim/SimController.h"
#include "sim/SimNet.h"

#include <QObject>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

using kortest::MsSince;

// Numbers are formatted with '.' here, whatever the locale.
[[maybe_unused]] auto *const gGuard = kortest::AddLoopbackGuard(true);

// Cycle time of the map thread in these tests. A wait of three cycles (3 * kCycleMs = 120 ms)
// gives the thread time to run more polls, so an unwanted extra result would show up.
constexpr int kCycleMs = 40;
// A wait that a missing wake-up would sit out, far longer than a test runs,
// and the bound that tells a woken wait from it even on a busy machine.
constexpr int kLongWaitMs = 60000;
// Limit for Stop or a woken wait. It is far below kLongWaitMs (60000), so staying under it shows
// the long wait was cut short, and it still leaves room for a loaded machine.
constexpr int kPromptMs = 5000;

// Everything a map thread hands out, recorded on the test's (user
// interface) thread in the order it arrived.
struct TEvent
{
    // Name is the recorder's label for the signal, not the signal's own name. The fields after
    // Bytes are filled only by the handlers of the signals that carry them; the others keep their
    // defaults.
    TEvent(QString name, quint64 id, bool ok, QByteArray bytes = {})
        : Name(std::move(name)), Id(id), Ok(ok), Bytes(std::move(bytes))
    {
    }

    QString Name;
    quint64 Id = 0;
    bool Ok = false;
    QByteArray Bytes;
    QStringList Texts;
    TRawValues Values;
    // Holds one of three things, depending on the signal: a list's length, the length of a C
    // variable area read, or a KOR catalogue generation cut down to int.
    int Count = 0;
    int Message = 0;
    // Holds either the target of a posted message or the start offset of a C variable area read.
    qint32 Target = 0;
    TWorkerValue Value;
    float Number = 0;
};

// Turns every TMapThread signal into a labelled TEvent. Attach must run before the thread starts,
// or early polls would go unrecorded.
class TRecorder : public QObject
{
public:
    // Kept in arrival order so tests can index into it and compare neighbours; Clear empties it so
    // only later events are counted.
    std::vector<TEvent> events;

    void Attach(TMapThread &t)
    {
        // Every handler is queued, so events only grows on the recorder's own thread, never from
        // the map thread while a test reads it.
        const auto q = Qt::QueuedConnection;
        // One connection per signal; the helpers below serve the signals
        // that carry the same kind of result.
        auto bytes = [this, q, &t](auto signal, const char *name) {
            connect(&t, signal, this,
                    [this, name](quint64 id, bool ok, const QByteArray &b) { Add({name, id, ok, b}); }, q);
        };
        auto flag = [this, q, &t](auto signal, const char *name) {
            connect(&t, signal, this, [this, name](quint64 id, bool ok) { Add({name, id, ok}); }, q);
        };
        auto values = [this, q, &t](auto signal, const char *name) {
            connect(&t, signal, this,
                    [this, name](quint64 id, bool ok, const TRawValues &v) {
                        TEvent e{name, id, ok};
                        e.Values = v;
                        Add(e);
                    }, q);
        };
        auto texts = [this, q, &t](auto signal, const char *name) {
            connect(&t, signal, this,
                    [this, name](quint64 id, bool ok, const QStringList &texts) {
                        TEvent e{name, id, ok};
                        e.Texts = texts;
                        Add(e);
                    }, q);
        };
        // A list: its length and the name of each item.
        auto list = [this, q, &t]<class TList, class TItem>(void (TMapThread::*signal)(quint64, bool, const TList &),
                                                              QString TItem::*itemName, const char *name) {
            connect(&t, signal, this,
                    [this, name, itemName](quint64 id, bool ok, const TList &l) {
                        TEvent e{name, id, ok};
                        e.Count = l.Count();
                        for (int i = 0; i < l.Count(); ++i)
                            e.Texts << l.Get(i)->*itemName;
                        Add(e);
                    }, q);
        };
        bytes(&TMapThread::OnPlcPolled, "polled");
        // The area read: its start in Target, its length in Count.
        connect(&t, &TMapThread::OnCVarAreaRead, this,
                [this](quint64 id, bool ok, quint32 start, quint16 length, const QByteArray &b) {
                    // Start and length go into the shared Target and Count fields, so a test can
                    // check that the image names the area it was read for.
                    TEvent e{"cvar", id, ok, b};
                    e.Target = qint32(start);
                    e.Count = length;
                    Add(e);
                }, q);
        bytes(&TMapThread::OnIoStateRead, "io");
        list(&TMapThread::OnControlPointListRead, &TControlPoint::Caption, "cplist");
        values(&TMapThread::OnControlPointValuesRead, "cpvalues");
        connect(&t, &TMapThread::OnSetPointListRead, this,
                [this](quint64 id, bool ok, const TSetPointList &l) {
                    // Only the length of the set point list is recorded; its items are not.
                    TEvent e{"splist", id, ok};
                    e.Count = l.Count();
                    Add(e);
                }, q);
        values(&TMapThread::OnSetPointValuesRead, "spvalues");
        texts(&TMapThread::OnProjectTextsRead, "texts");
        flag(&TMapThread::OnCoilsRead, "coils");
        list(&TMapThread::OnKorChannelListRead, &TLmrItem::LmrName, "korlist");
        // The catalogue generation in Count.
        connect(&t, &TMapThread::OnKorChannelValuesRead, this,
                [this](quint64 id, bool ok, const QStringList &texts, quint64 generation) {
                    TEvent e{"korvalues", id, ok};
                    e.Texts = texts;
                    e.Count = int(generation);
                    Add(e);
                }, q);
        connect(&t, &TMapThread::OnFbdRegistersWritten, this,
                [this](quint64 id, bool ok, const QByteArray &b, const QString &error) {
                    // The error text is kept as the single entry of Texts, so a failed set point
                    // write can be checked for a reason.
                    TEvent e{"fbdwritten", id, ok, b};
                    e.Texts << error;
                    Add(e);
                }, q);
        flag(&TMapThread::OnRegistersWritten, "regswritten");
        flag(&TMapThread::OnRegisterWritten, "regwritten");
        flag(&TMapThread::OnCoilWritten, "coilwritten");
        connect(&t, &TMapThread::OnSetPointOperationDone, this,
                [this](quint64 id, bool ok, float value, const QString &name) {
                    // The value that was written goes into Number and the set point name into
                    // Texts, so a test can check the order and result of button operations.
                    TEvent e{"setpointop", id, ok};
                    e.Number = value;
                    e.Texts << name;
                    Add(e);
                }, q);
        bytes(&TMapThread::OnFbdVersionRead, "version");
        bytes(&TMapThread::OnNtpSettingsRead, "ntpread");
        bytes(&TMapThread::OnNtpSettingsWritten, "ntpwritten");
        bytes(&TMapThread::OnUserTableRead, "tableread");
        bytes(&TMapThread::OnUserTableWritten, "tablewritten");
        bytes(&TMapThread::OnFilterRead, "filterread");
        bytes(&TMapThread::OnFilterWritten, "filterwritten");
        // The posted messages as the user interface takes them: in batches,
        // each message of a batch in the order it was posted.
        connect(&t, &TMapThread::OnWorkerMessages, this,
                [this](const TWorkerMessageBatchPtr &batch) {
                    // Take empties the batch. Each message becomes its own "message" event with Ok
                    // true, so a failed read shows in Message (e.g. WM_PARAM_READ_FAILED), not in
                    // Ok.
                    for (const TWorkerMessageBatch::TMessage &m : batch->Take()) {
                        TEvent e{"message", m.PlcId, true};
                        e.Message = m.Message;
                        e.Target = m.Target;
                        e.Value = m.Value;
                        Add(e);
                    }
                }, q);
    }

    // Counts every event with that label by scanning all recorded events.
    int Count(const QString &name) const
    {
        int n = 0;
        for (const TEvent &e : events)
            n += e.Name == name;
        return n;
    }
    // Like Count, but only events whose Ok matches.
    int CountOk(const QString &name, bool ok) const
    {
        int n = 0;
        for (const TEvent &e : events)
            n += e.Name == name && e.Ok == ok;
        return n;
    }
    // Scans from the back so the newest event with that label comes first. Returns nullptr when
    // none has been recorded yet.
    const TEvent *Last(const QString &name) const
    {
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->Name == name)
                return &*it;
        return nullptr;
    }
    // The newest posted message of that kind, found through its Message field, or nullptr.
    const TEvent *LastMessage(int message) const
    {
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->Name == "message" && it->Message == message)
                return &*it;
        return nullptr;
    }
    int CountMessages() const { return Count(QStringLiteral("message")); }
    // Waits for count events of that name (and ok, when given).
    bool WaitFor(const QString &name, int count = 1, int ok = -1,
                 std::chrono::milliseconds timeout = kortest::kEventTimeout)
    {
        return kortest::WaitUntil([&] { return (ok < 0 ? Count(name) : CountOk(name, ok == 1)) >= count; }, timeout);
    }
    void Clear() { events.clear(); }

private:
    void Add(TEvent e) { events.push_back(std::move(e)); }
};

// The tests pass type 0 for FBD, 2 for KOR and 1 for the UDP controllers.
std::shared_ptr<TPlcSharedState> MakeState(const QString &ip, int type)
{
    auto state = std::make_shared<TPlcSharedState>();
    state->SetIp(ip);
    state->Type = type;
    return state;
}

// The channel's name is "k" followed by the address, e.g. 40 gives "k40". Access 1 is the default;
// the test that passes 0 expects an empty text for that channel, so it is not read.
TLmrItem Channel(quint16 address, quint8 paramType, quint8 dataType, quint16 mask = 0, quint8 access = 1)
{
    TLmrItem item;
    item.AddressRead = address;
    item.ParamType = paramType;
    item.DataType = dataType;
    item.Mask = mask;
    item.Access = access;
    item.LmrName = QStringLiteral("k%1").arg(address);
    return item;
}

// Encodes each item and hands the list to the state with a generation, which a KOR values read
// returns with its texts.
void SetValueItems(TPlcSharedState &state, const std::vector<TLmrItem> &items, std::uint64_t generation = 0)
{
    std::vector<TPlcSharedState::TLmrItemBytes> bytes;
    for (const TLmrItem &item : items)
        bytes.push_back(item.Encode());
    state.SetLmrValueItems(std::move(bytes), generation);
}

QByteArray FloatBytes(float f)
{
    const quint32 u = std::bit_cast<quint32>(f);
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char(u >> (8 * i));
    return b;
}

// ===========================================================================
// Modbus controllers

// One FBD or KOR simulator, one map thread with a short cycle.
class TModbusMapTest : public ::testing::Test
{
protected:
    // One loopback address per fixture. The simulator is started on port 0, which gives it its own
    // port, and the thread is told that port.
    static constexpr const char *kHost = "127.0.13.2";

    void StartSim(TSimKind kind)
    {
        m_sim = std::make_unique<TSimController>(kind);
        ASSERT_TRUE(m_sim->Start(QString::fromLatin1(kHost), 0)) << m_sim->LastError().toStdString();
        // The state's type follows the simulator: 2 for KOR, 0 for FBD.
        m_state = MakeState(QString::fromLatin1(kHost), kind == TSimKind::Kor ? 2 : 0);
        m_thread.SetModbusPort(m_sim->Port());
        m_thread.SetCycleTime(kCycleMs);
        // The controller's default 20 ms answer time is too short for a
        // sanitized build on a loaded machine; these tests are not about it.
        // Set on the thread, it holds for sessions made later too.
        m_thread.SetAnswerTimeout(1000);
        // Added only after the answer time is set, so the session made here waits 1000 ms.
        m_thread.AddPlc(m_state);
        m_rec.Attach(m_thread);
    }
    // Starts the thread and waits until the controller answers its polls.
    void StartReachable()
    {
        m_thread.start();
        // The first successful poll means the link is up; tasks and requests are given only after
        // it.
        ASSERT_TRUE(m_rec.WaitFor("polled", 1, 1));
    }
    // Stops the thread before the members go; some tests call Stop themselves first, so a second
    // Stop must do no harm.
    void TearDown() override { m_thread.Stop(); }

    std::unique_ptr<TSimController> m_sim;
    std::shared_ptr<TPlcSharedState> m_state;
    TMapThread m_thread;
    TRecorder m_rec;
};

TEST_F(TModbusMapTest, FbdIsReachableFromTheSecondCycleAndItsIoStateArrives)
{
    StartSim(TSimKind::Fbd);
    TSimIoState io;
    // Arbitrary bits and a temperature that the decoded io state must echo.
    io.doBits = 0x0105;
    io.t[0] = 21.5f;
    m_sim->SetIoState(io);
    m_thread.start();
    // Three polls: the first fails, because it only starts the connection, and the later ones must
    // succeed. This ensures at least two successful polls to inspect.
    ASSERT_TRUE(m_rec.WaitFor("polled", 3));

    // The first poll only starts the connection; the second finds it up.
    ASSERT_GE(m_rec.events.size(), 2u);
    EXPECT_EQ(m_rec.events[0].Name, "polled");
    EXPECT_FALSE(m_rec.events[0].Ok);
    EXPECT_EQ(m_rec.events[0].Id, m_state->Id());
    int okPolls = 0;
    for (const TEvent &e : m_rec.events)
        if (e.Name == "polled" && e.Ok) {
            ++okPolls;
            EXPECT_TRUE(e.Bytes.isEmpty()) << "an FBD poll carries no Z-Urirez status";
        }
    EXPECT_GE(okPolls, 2);

    const TEvent *ioEvent = m_rec.Last("io");
    ASSERT_NE(ioEvent, nullptr);
    ASSERT_TRUE(ioEvent->Ok);
    TPlcIoState decoded;
    ASSERT_TRUE(TPlcIoState::Decode(ioEvent->Bytes, decoded));
    EXPECT_EQ(decoded.DoBits, 0x0105);
    EXPECT_FLOAT_EQ(decoded.T[0], 21.5f);
    // Bytes 2 to 4 of the ident, ORed together, are non-zero only if the thread stored an
    // identification when it connected.
    EXPECT_NE(m_state->Ident()[2] | m_state->Ident()[3] | m_state->Ident()[4], 0) << "identified on connect";
}

TEST_F(TModbusMapTest, ValueCountIsServedOnceAndAListReadBringsItsValuesInTheSamePoll)
{
    StartSim(TSimKind::Fbd);
    // Three control points whose names and floats must come back in list order.
    m_sim->SetControlPoints({{10, "first", 1.25f}, {1, "second", -2.0f}, {100, "third", 7.0f}});
    StartReachable();

    // Asks for the list. Reading the list also sets a value count, and that count is served in the
    // same poll, so the values event directly follows the list event.
    m_state->ReadControlPoints = true;
    ASSERT_TRUE(m_rec.WaitFor("cpvalues"));
    // The predicate never holds, so this waits three full cycles (120 ms), long enough for a
    // second, unwanted list or values read to show up.
    kortest::WaitUntil([] { return false; }, std::chrono::milliseconds(3 * kCycleMs));

    // The list and its values came one after the other, from one poll.
    int listAt = -1;
    int valuesAt = -1;
    for (int i = 0; i < int(m_rec.events.size()); ++i) {
        if (m_rec.events[size_t(i)].Name == "cplist")
            listAt = i;
        if (m_rec.events[size_t(i)].Name == "cpvalues" && valuesAt < 0)
            valuesAt = i;
    }
    ASSERT_GE(listAt, 0);
    // The values came right after the list, with no poll event between them, so both came from one
    // poll.
    EXPECT_EQ(valuesAt, listAt + 1);
    const TEvent &list = m_rec.events[size_t(listAt)];
    EXPECT_TRUE(list.Ok);
    EXPECT_EQ(list.Texts, QStringList({"first", "second", "third"}));
    const TEvent *values = m_rec.Last("cpvalues");
    ASSERT_TRUE(values->Ok);
    ASSERT_EQ(values->Values.size(), 3u);
    // Raw 32-bit patterns are compared, so each float must arrive bit for bit.
    EXPECT_EQ(values->Values[0], std::bit_cast<quint32>(1.25f));
    EXPECT_EQ(values->Values[1], std::bit_cast<quint32>(-2.0f));
    EXPECT_EQ(values->Values[2], std::bit_cast<quint32>(7.0f));

    // Served once: the count went back to 0 and no further values read came.
    EXPECT_EQ(m_state->ControlPointValueCount.load(), 0);
    EXPECT_EQ(m_rec.Count("cpvalues"), 1);
    EXPECT_EQ(m_rec.Count("cplist"), 1);

    // A count set by a window alone is served once as well.
    m_state->SetPointValueCount = 2;
    ASSERT_TRUE(m_rec.WaitFor("spvalues"));
    kortest::WaitUntil([] { return false; }, std::chrono::milliseconds(3 * kCycleMs));
    EXPECT_EQ(m_rec.Count("spvalues"), 1);
    EXPECT_EQ(m_rec.Last("spvalues")->Values.size(), 2u);
}

TEST_F(TModbusMapTest, ProjectTextsAndEventCoilsFollowTheirRequests)
{
    StartSim(TSimKind::Fbd);
    m_sim->SetFileRecord(0xFFFE, 256, "DI1 name");
    m_sim->SetFileRecord(0xFFFF, 266, "text 21");
    m_sim->SetFileRecord(33, 0, "last");
    m_sim->SetCoil(kEventCoilBase + 3, true);
    m_sim->SetCoil(kEventCoilBase + 9, true);
    StartReachable();

    // Both requests go out together: the project texts and the event coils, 12 of them.
    m_state->ReadProjectTexts = true;
    m_state->RequestEvents(12);
    ASSERT_TRUE(m_rec.WaitFor("texts"));
    ASSERT_TRUE(m_rec.WaitFor("coils"));
    const TEvent *texts = m_rec.Last("texts");
    EXPECT_TRUE(texts->Ok);
    ASSERT_EQ(texts->Texts.size(), 30);
    EXPECT_EQ(texts->Texts[0], "DI1 name");
    EXPECT_EQ(texts->Texts[20], "text 21");
    EXPECT_EQ(texts->Texts[29], "last");
    EXPECT_TRUE(m_rec.Last("coils")->Ok);
    // Coils 3 and 9 are set: coil 3 is bit 3 of the first byte (0x08), coil 9 is bit 1 of the
    // second byte (0x02).
    const auto bits = m_state->EventBits();
    EXPECT_EQ(bits[0], 0x08);
    EXPECT_EQ(bits[1], 0x02);
    // One file record request per text: 30 requests for 30 texts.
    EXPECT_EQ(m_sim->RequestCount(kFnReadFileRecord), 30u);
}

TEST_F(TModbusMapTest, FiveConsecutiveDiscreteInputsTakeOneRequest)
{
    StartSim(TSimKind::Kor);
    // Inputs 40 to 44 alternate true and false, giving the texts 1 0 1 0 1.
    for (int a = 0; a < 5; ++a)
        m_sim->SetDiscreteInput(quint16(40 + a), a % 2 == 0);
    std::vector<TLmrItem> items;
    for (int a = 0; a < 5; ++a)
        items.push_back(Channel(quint16(40 + a), lptInputBit, ldtBit));
    // Generation 7, which the values read must return.
    SetValueItems(*m_state, items, 7);
    StartReachable();

    // Counters are cleared after the connection is up, so only this values read's requests are
    // counted. Five consecutive inputs must take a single discrete inputs request.
    m_sim->ResetCounters();
    m_state->ReadLmrValues = true;
    ASSERT_TRUE(m_rec.WaitFor("korvalues"));
    const TEvent *values = m_rec.Last("korvalues");
    EXPECT_TRUE(values->Ok);
    EXPECT_EQ(values->Texts, QStringList({"1", "0", "1", "0", "1"}));
    EXPECT_EQ(values->Count, 7) << "the list's generation comes back with its values";
    EXPECT_EQ(m_sim->RequestCount(kFnReadDiscreteInputs), 1u);
}

// Each channel's text by its type, read in one values read. The discrete
// input listed again after register reads must come from the inputs read,
// not from register data; the string channel longer than one Modbus read is
// refused, not overrun, and ends the read.
TEST_F(TModbusMapTest, KorValueTextsByType)
{
    StartSim(TSimKind::Kor);
    m_sim->SetDiscreteInput(20, false);
    m_sim->SetDiscreteInput(21, true);
    m_sim->SetRegister(100, 0xFFFE);
    m_sim->SetRegister(101, 0xFFFE);
    m_sim->SetBytes(102, QByteArray::fromHex("3412"));
    m_sim->SetBytes(103, QByteArray::fromHex("f000"));
    m_sim->SetU32(104, 4000000000u);
    m_sim->SetU32(106, quint32(-5));
    m_sim->SetFloat(108, 1.5f);
    m_sim->SetBytes(110, QByteArray::fromHex("cff0000000ff"));         // "Пр", then a zero
    m_sim->SetBytes(120, QByteArray::fromHex("0503e8070708" "0900"));  // 05/03/2024 09:08:07
    {
        // Little-endian bytes of the double 2.25, built the same way FloatBytes builds a float's.
        QByteArray d(8, '\0');
        const double v = 2.25;
        const quint64 u = std::bit_cast<quint64>(v);
        for (int i = 0; i < 8; ++i)
            d[i] = char(u >> (8 * i));
        m_sim->SetBytes(130, d);
    }
    m_sim->SetBytes(140, QByteArray::fromHex("0700"));

    // Each channel next to the text it must produce. Order matters: the refused string channel
    // ends the read, and the channel after it must stay empty.
    const struct
    {
        TLmrItem item;
        const char *text;
    } kCases[] = {
        {Channel(20, lptInputBit, ldtBit), "0"},
        {Channel(21, lptInputBit, ldtBit), "1"},
        {Channel(100, lptVariable, ldtWord), "65534"},
        {Channel(101, lptVariable, ldtSignedWord), "-2"},
        {Channel(102, lptVariable, ldtByte, 1), "18"},
        {Channel(103, lptVariable, ldtSignedByte, 0), "-16"},
        {Channel(104, lptVariable, ldtDoubleWord), "4000000000"},
        {Channel(106, lptVariable, ldtSignedDoubleWord), "-5"},
        {Channel(108, lptVariable, ldtFloat), "1.5"},
        {Channel(110, lptVariable, ldtString, 3), "Пр"},
        {Channel(120, lptVariable, ldtTime), "05/03/2024  09:08:07"},
        {Channel(130, lptVariable, ldtDouble), "2.25"},
        {Channel(140, lptDiscreteInput, ldtFloat), "7"},
        {Channel(21, lptInputBit, ldtBit), "1"},
        {Channel(150, lptVariable, ldtWord, 0, 0), ""},  // not readable
        {Channel(151, lptVariable, ldtTwByte), ""},
        {Channel(160, lptVariable, ldtString, 200), "Ошибка"},
        {Channel(100, lptVariable, ldtWord), ""},        // after the failure: not read
    };
    std::vector<TLmrItem> items;
    for (const auto &c : kCases)
        items.push_back(c.item);
    SetValueItems(*m_state, items);
    StartReachable();

    m_sim->ResetCounters();
    m_state->ReadLmrValues = true;
    ASSERT_TRUE(m_rec.WaitFor("korvalues"));
    const TEvent *values = m_rec.Last("korvalues");
    // Ok is false because of the refused string channel. Every channel still has a text, and the
    // ones that were not read have an empty one.
    EXPECT_FALSE(values->Ok);
    ASSERT_EQ(values->Texts.size(), qsizetype(std::size(kCases)));
    for (size_t i = 0; i < std::size(kCases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(values->Texts[qsizetype(i)], QString::fromUtf8(kCases[i].text));
    }
    // Inputs 20 and 21, and the repeated 21, are all served by one discrete inputs request.
    EXPECT_EQ(m_sim->RequestCount(kFnReadDiscreteInputs), 1u);
    // The refused string channel was never sent: 12 register channels read.
    EXPECT_EQ(m_sim->RequestCount(kFnReadHoldingRegisters), 12u);
}

TEST_F(TModbusMapTest, KorChannelListIsReadWhole)
{
    StartSim(TSimKind::Kor);
    m_sim->SetKorChannels({{0x1000, 0x1000, "alpha", 3, 8, 0, 1}, {0x1002, 0, "beta", 5, 4, 0, 3}});
    StartReachable();
    m_state->ReadLmrItems = true;
    ASSERT_TRUE(m_rec.WaitFor("korlist"));
    const TEvent *list = m_rec.Last("korlist");
    EXPECT_TRUE(list->Ok);
    EXPECT_EQ(list->Texts, QStringList({"alpha", "beta"}));

    // A count whose descriptions would run past register 0xFFFF is refused
    // and fails the poll.
    m_sim->SetRegister(kKorChannelCountAddress, 5000);
    // Cleared so the failed list read is the first korlist recorded, and after() looks at what
    // followed it.
    m_rec.Clear();
    m_state->ReadLmrItems = true;
    ASSERT_TRUE(m_rec.WaitFor("korlist"));
    EXPECT_FALSE(m_rec.Last("korlist")->Ok);
    // The event right after the first korlist, or nullptr while nothing has followed it yet.
    auto after = [&]() -> const TEvent * {
        for (size_t i = 0; i + 1 < m_rec.events.size(); ++i)
            if (m_rec.events[i].Name == "korlist")
                return &m_rec.events[i + 1];
        return nullptr;
    };
    ASSERT_TRUE(kortest::WaitUntil([&] { return after() != nullptr; }));
    // The very next event is that poll's own report, and it failed.
    EXPECT_EQ(after()->Name, "polled");
    EXPECT_FALSE(after()->Ok) << "the failed catalogue read fails the poll";
}

TEST(MapThread, SilentOrAbsentControllerReportsOnlyNotPolled)
{
    const QString silentHost = QStringLiteral("127.0.13.3");
    const QString absentHost = QStringLiteral("127.0.13.4");
    // A port that is free on both addresses. The simulator listens on silentHost but never
    // answers; nothing listens on absentHost.
    const quint16 port = SimFreePort({silentHost, absentHost});
    ASSERT_NE(port, 0);
    TSimController sim;
    ASSERT_TRUE(sim.Start(silentHost, port));
    sim.SetSilent(true);

    TMapThread thread;
    TRecorder rec;
    rec.Attach(thread);
    thread.SetModbusPort(port);
    thread.SetCycleTime(kCycleMs);
    auto silent = MakeState(silentHost, 0);
    auto absent = MakeState(absentHost, 2);
    // One FBD and one KOR state, each with a request that only a live link could serve.
    silent->ReadControlPoints = true;
    absent->ReadLmrItems = true;
    thread.AddPlc(silent);
    thread.AddPlc(absent);
    thread.start();
    // Eight polls, about four per controller, and every one of them must have failed.
    ASSERT_TRUE(rec.WaitFor("polled", 8));
    thread.Stop();
    // Lets queued events from the last cycle reach rec before they are checked.
    kortest::WaitUntil([] { return false; }, 20ms);

    for (const TEvent &e : rec.events) {
        EXPECT_EQ(e.Name, "polled");
        EXPECT_FALSE(e.Ok);
    }
    // The flag stays set because no poll got through to serve it.
    EXPECT_TRUE(silent->ReadControlPoints.load()) << "a request waits for the link";
}

TEST(MapThread, WithoutItsUdpSocketNothingIsPolled)
{
    const QString host = QStringLiteral("127.0.13.5");
    TSimController sim;
    ASSERT_TRUE(sim.Start(host, 0));
    TMapThread thread;
    TRecorder rec;
    rec.Attach(thread);
    thread.SetModbusPort(sim.Port());
    thread.SetCycleTime(kCycleMs);
    // After a failed bind the thread waits a minute before trying again, so only a woken wait can
    // make Stop return in time.
    thread.SetUdpRetryInterval(kLongWaitMs);
    // A documentation address that no interface here has: the bind fails.
    thread.SetLocalInterfaceAddress(QStringLiteral("192.0.2.1"));
    thread.AddPlc(MakeState(host, 0));
    thread.start();
    // 300 ms for the bind to fail and the thread to settle into its retry wait.
    kortest::WaitUntil([] { return false; }, 300ms);
    const auto start = TClock::now();
    thread.Stop();
    EXPECT_LT(MsSince(start), kPromptMs) << "Stop wakes the wait for the next try";
    EXPECT_TRUE(rec.events.empty());
    // The simulator never accepted a connection, so nothing was tried without the UDP socket.
    EXPECT_EQ(sim.AcceptedCount(), 0u);
}

TEST(MapThread, StopReturnsWithinASliceWhenIdleOrInALongModbusWait)
{
    {
        TMapThread idle;
        // A 120 s cycle with 60 s idle slices: the thread is asleep in a slice, and Stop must wake
        // it.
        idle.SetCycleTime(2 * kLongWaitMs);
        idle.SetIdleSlice(kLongWaitMs);
        idle.start();
        kortest::WaitUntil([] { return false; }, 50ms);
        const auto start = TClock::now();
        idle.Stop();
        EXPECT_LT(MsSince(start), kPromptMs);
        // A second Stop on a stopped thread must return without effect.
        idle.Stop();  // twice is harmless
    }

    const QString host = QStringLiteral("127.0.13.6");
    TSimController sim;
    ASSERT_TRUE(sim.Start(host, 0));
    TMapThread thread;
    TRecorder rec;
    rec.Attach(thread);
    thread.SetModbusPort(sim.Port());
    thread.SetCycleTime(kCycleMs);
    // 60 s answer time: once the simulator falls silent, the next request would wait that long
    // unless Stop breaks in.
    thread.SetAnswerTimeout(kLongWaitMs);
    auto state = MakeState(host, 0);
    thread.AddPlc(state);
    thread.start();
    ASSERT_TRUE(rec.WaitFor("polled", 1, 1));

    // The controller falls silent: the next poll's request waits for an
    // answer far longer than the test.
    sim.SetSilent(true);
    // The number of requests answered so far. One more request means a request is now out and will
    // get no answer.
    const uint32_t answered = sim.TotalRequests();
    ASSERT_TRUE(kortest::WaitUntil([&] { return sim.TotalRequests() > answered; }));
    const auto start = TClock::now();
    thread.Stop();
    EXPECT_LT(MsSince(start), kPromptMs);
}

// ---------------------------------------------------------------------------
// Tasks on an FBD controller

TEST_F(TModbusMapTest, ControlAndSetPointReadsPostTheirFourBytes)
{
    StartSim(TSimKind::Fbd);
    // Below the failing part every exchange, polls included, waits out the
    // answer time: keep it short so the polls leave time for the tasks.
    m_thread.AddPlc(m_state)->SetAnswerTimeout(30);
    // Control point 5 is at 0x2000 + 2*5 = 0x200A and set point 2 is at 0x2800 + 2*2 = 0x2804;
    // each float takes two registers.
    m_sim->SetFloat(quint16(0x2000 + 2 * 5), 3.75f);
    m_sim->SetFloat(quint16(0x2800 + 2 * 2), -0.5f);
    StartReachable();

    TMapTaskQueue &tasks = m_thread.Tasks();
    // Queues one of the four reads by message kind. Ids 77 to 80 come back as the message Target.
    // Returns the queue's answer, or false for an unknown kind.
    const auto addRead = [&](int message) {
        switch (message) {
        case WM_PARAM_CONTROL_POINT_VALUE: return tasks.AddReadParamControlPoint(m_state, 77, 5);
        case WM_CHART_CONTROL_POINT_VALUE: return tasks.AddReadChartControlPoint(m_state, 78, 5);
        case WM_PARAM_SET_POINT_VALUE: return tasks.AddReadParamSetPoint(m_state, 79, 2);
        case WM_CHART_SET_POINT_VALUE: return tasks.AddReadChartSetPoint(m_state, 80, 2);
        }
        return false;
    };
    const struct
    {
        int message;
        qint32 target;
        float value;
    } kWant[] = {
        {WM_PARAM_CONTROL_POINT_VALUE, 77, 3.75f},
        {WM_CHART_CONTROL_POINT_VALUE, 78, 3.75f},
        {WM_PARAM_SET_POINT_VALUE, 79, -0.5f},
        {WM_CHART_SET_POINT_VALUE, 80, -0.5f},
    };
    for (const auto &w : kWant) {
        ASSERT_TRUE(addRead(w.message));
    }
    // On a busy machine an answer may come after the 30 ms: that read ends
    // as failed, and the test asks again, as a box or a line would (a read
    // still out is refused).
    const auto allRead = [&] {
        return std::all_of(std::begin(kWant), std::end(kWant),
                           [&](const auto &w) { return m_rec.LastMessage(w.message) != nullptr; });
    };
    // Up to 100 rounds. Each round asks again only for the reads that have no message yet and
    // waits up to 100 ms. A refused Add, for a read still out, is ignored.
    for (int i = 0; i < 100 && !allRead(); ++i) {
        for (const auto &w : kWant)
            if (!m_rec.LastMessage(w.message))
                addRead(w.message);
        kortest::WaitUntil(allRead, 100ms);
    }
    for (const auto &w : kWant) {
        SCOPED_TRACE(w.message);
        const TEvent *e = m_rec.LastMessage(w.message);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->Target, w.target);
        EXPECT_EQ(e->Id, m_state->Id());
        // Both the raw bits and their float view must match the value stored in the simulator.
        EXPECT_EQ(e->Value.Raw, std::bit_cast<quint32>(w.value));
        EXPECT_EQ(e->Value.RawAsFloat(), w.value);
    }
    // Every read is finished: the boxes and lines may ask again. A read
    // asked again above may still be out a moment; its value comes before
    // the failures below are counted.
    EXPECT_TRUE(kortest::WaitUntil([&] {
        return !tasks.IsReadOutstanding(tkReadParamControlPoint, 77)
               && !tasks.IsReadOutstanding(tkReadChartControlPoint, 78)
               && !tasks.IsReadOutstanding(tkReadParamSetPoint, 79)
               && !tasks.IsReadOutstanding(tkReadChartSetPoint, 80);
    }));
    // A short pause so a late answer to a repeated read is in before Clear.
    kortest::WaitUntil([] { return false; }, 50ms);

    // Failed reads: the parameter box is told, the chart line is not.
    m_sim->SetException(2);
    m_rec.Clear();
    ASSERT_TRUE(tasks.AddReadParamControlPoint(m_state, 81, 1));
    ASSERT_TRUE(tasks.AddReadChartControlPoint(m_state, 82, 1));
    ASSERT_TRUE(tasks.AddReadParamSetPoint(m_state, 83, 1));
    // Every exchange now ends in an exception answer, which the session only
    // takes once its answer time is up: the polls and the three reads take a
    // while.
    ASSERT_TRUE(kortest::WaitUntil(
        [&] { return m_rec.CountMessages() >= 2 && !tasks.IsReadOutstanding(tkReadParamSetPoint, 83); }, 8000ms));
    kortest::WaitUntil([] { return false; }, 50ms);
    // Exactly two messages: the parameter reads 81 and 83 report failure, and the chart read 82
    // fails silently.
    ASSERT_EQ(m_rec.CountMessages(), 2);
    for (const TEvent &e : m_rec.events)
        if (e.Name == "message") {
            EXPECT_EQ(e.Message, WM_PARAM_READ_FAILED);
            EXPECT_TRUE(e.Target == 81 || e.Target == 83);
        }
}

TEST_F(TModbusMapTest, WritesLandInTheControllerAsTheyStand)
{
    StartSim(TSimKind::Fbd);
    // Registers 100 and 101 start as ab cd, so a byte write shows which half it changed.
    m_sim->SetBytes(100, QByteArray::fromHex("abcd"));
    m_sim->SetBytes(101, QByteArray::fromHex("abcd"));
    StartReachable();
    TMapTaskQueue &tasks = m_thread.Tasks();

    // Set point 3 := 12.5: two registers at 0x2806, low word first.
    const quint32 bits = std::bit_cast<quint32>(12.5f);
    // The target packs the register address 0x2806 into its low 16 bits and the low word of the
    // float's bits into its high 16 bits; the value argument is the high word. For 12.5f
    // (0x41480000) that is low word 0 and high word 0x4148.
    ASSERT_TRUE(tasks.AddWriteSetPoint(m_state, std::int32_t((0x2800 + 2 * 3) | ((bits & 0xFFFF) << 16)),
                                       quint16(bits >> 16)));
    // The second byte of register 100 becomes 12 (ab12) and the first byte of register 101 becomes
    // 12 (12cd). Each write reports as regwritten.
    ASSERT_TRUE(tasks.AddWriteSecondByte(m_state, 100, 0x12));
    ASSERT_TRUE(tasks.AddWriteFirstByte(m_state, 101, 0x12));
    ASSERT_TRUE(tasks.AddWriteRegister(m_state, 200, 0x3412));
    ASSERT_TRUE(tasks.AddWriteRegisters(m_state, 300, 3, QByteArray::fromHex("010203040506")));
    ASSERT_TRUE(tasks.AddWriteCoil(m_state, 7, true));
    // The coil write is queued last. The checks below expect every earlier write to be done by the
    // time it reports.
    ASSERT_TRUE(m_rec.WaitFor("coilwritten"));

    EXPECT_EQ(m_sim->Bytes(0x2806, 2), FloatBytes(12.5f));
    EXPECT_FLOAT_EQ(m_sim->Float(0x2806), 12.5f);
    const TEvent *fbd = m_rec.Last("fbdwritten");
    ASSERT_NE(fbd, nullptr);
    EXPECT_TRUE(fbd->Ok);
    EXPECT_EQ(fbd->Bytes.size(), 6);
    EXPECT_EQ(m_sim->Bytes(100, 1), QByteArray::fromHex("ab12"));
    EXPECT_EQ(m_sim->Bytes(101, 1), QByteArray::fromHex("12cd"));
    EXPECT_EQ(m_sim->Register(200), 0x3412);
    EXPECT_EQ(m_sim->Bytes(300, 3), QByteArray::fromHex("010203040506"));
    EXPECT_TRUE(m_sim->Coil(7));
    // Three single-register results (the two byte writes and the register write) and one
    // multiple-register result from AddWriteRegisters; the set point write reports separately, as
    // fbdwritten.
    EXPECT_EQ(m_rec.CountOk("regwritten", true), 3);
    EXPECT_EQ(m_rec.CountOk("regswritten", true), 1);
    EXPECT_TRUE(m_rec.Last("coilwritten")->Ok);

    // Only the writes fail: the polls must go on leaving time for the task.
    m_sim->SetFaultFilter(16, -1);
    m_sim->SetException(4);
    ASSERT_TRUE(tasks.AddWriteFourRegisters(m_state, 400, 0, 0));
    ASSERT_TRUE(m_rec.WaitFor("regswritten", 2));
    // The four-register write reports through regswritten, this time as failed.
    EXPECT_FALSE(m_rec.Last("regswritten")->Ok);

    // A failed set point write says why, for the user.
    ASSERT_TRUE(tasks.AddWriteSetPoint(m_state, std::int32_t(0x2800 + 2 * 3), 0));
    ASSERT_TRUE(m_rec.WaitFor("fbdwritten", 2));
    const TEvent *failed = m_rec.Last("fbdwritten");
    EXPECT_FALSE(failed->Ok);
    ASSERT_EQ(failed->Texts.size(), 1);
    // The failure carries a non-empty error text for the user.
    EXPECT_FALSE(failed->Texts.first().isEmpty());
}

TEST_F(TModbusMapTest, SettingsRecordsAreReadAndWritten)
{
    StartSim(TSimKind::Fbd);
    // A 66-byte project info block beginning with "proj". The version result must return it
    // unchanged.
    QByteArray info(66, '\0');
    info.replace(0, 4, "proj");
    m_sim->SetUserBlock(TSimController::kCmdProjectInfo, info);
    // An NTP block with its first byte set and a name at offset 2. The NTP read must return it
    // unchanged.
    QByteArray ntp(32, '\0');
    ntp[0] = 1;
    ntp.replace(2, 4, "pool");
    m_sim->SetUserBlock(TSimController::kCmdReadNtp, ntp);
    StartReachable();
    TMapTaskQueue &tasks = m_thread.Tasks();

    ASSERT_TRUE(tasks.AddReadProjectInfo(m_state));
    ASSERT_TRUE(tasks.AddReadNtp(m_state));
    ASSERT_TRUE(tasks.AddReadUserTable(m_state));
    ASSERT_TRUE(tasks.AddReadSensorFilter(m_state));
    TNtpSettings written;
    written.Enabled = true;
    written.Server = QStringLiteral("ntp.test");
    written.TimeZoneSeconds = 10800;
    ASSERT_TRUE(tasks.AddWriteNtp(m_state, written));
    TSensorFilter filter;
    filter.Filter[0] = 0.5f;
    ASSERT_TRUE(tasks.AddWriteSensorFilter(m_state, filter));
    TUserTable table;
    table.Count = 1;
    table.R[0] = 1000;
    ASSERT_TRUE(tasks.AddWriteUserTable(m_state, table));
    // The table write is queued last. The checks below expect every earlier settings task to have
    // reported by then.
    ASSERT_TRUE(m_rec.WaitFor("tablewritten"));

    EXPECT_TRUE(m_rec.Last("version")->Ok);
    EXPECT_EQ(m_rec.Last("version")->Bytes, info);
    EXPECT_EQ(m_rec.Last("ntpread")->Bytes, ntp);
    EXPECT_TRUE(m_rec.Last("tableread")->Ok);
    // The user table read returns 134 bytes.
    EXPECT_EQ(m_rec.Last("tableread")->Bytes.size(), 134);
    EXPECT_TRUE(m_rec.Last("filterread")->Ok);
    EXPECT_TRUE(m_rec.Last("ntpwritten")->Ok);
    EXPECT_TRUE(m_rec.Last("filterwritten")->Ok);
    EXPECT_TRUE(m_rec.Last("tablewritten")->Ok);

    TNtpSettings stored;
    // The written NTP settings and sensor filter land in the simulator's stored blocks and decode
    // back to what was written.
    ASSERT_TRUE(DecodeNtpSettings(m_sim->UserBlock(TSimController::kCmdReadNtp), stored));
    EXPECT_EQ(stored.Server, QStringLiteral("ntp.test"));
    EXPECT_EQ(stored.TimeZoneSeconds, 10800);
    TSensorFilter storedFilter;
    ASSERT_TRUE(DecodeSensorFilter(m_sim->UserBlock(TSimController::kCmdReadSensorFilter), storedFilter));
    EXPECT_FLOAT_EQ(storedFilter.Filter[0], 0.5f);
}

TEST_F(TModbusMapTest, SetPointOperationKeepsToTheLimitsOnlyWhenStepping)
{
    StartSim(TSimKind::Fbd);
    // Limits 0 .. 10.0 (raw 0 .. 100, divider 10).
    m_sim->SetSetPoints({{10, 0, 100, StringToAnsi(QStringLiteral("Уставка")), 9.5f}, {1, 0, 5, "other", 1.0f}});
    StartReachable();

    // Mode 1 steps up by 2.0 from 9.5, giving 11.5, which is clamped to the upper limit 10.0.
    ASSERT_TRUE(m_thread.SetPendingSetPoint(m_state, QStringLiteral("Уставка"), 2.0f, 1));
    ASSERT_TRUE(m_rec.WaitFor("setpointop"));
    EXPECT_TRUE(m_rec.Last("setpointop")->Ok);
    EXPECT_FLOAT_EQ(m_rec.Last("setpointop")->Number, 10.0f);
    EXPECT_FLOAT_EQ(m_sim->Float(0x2800), 10.0f);

    // Retried until the call is accepted. Mode 0 writes 25 as given, even though it is above the
    // 10.0 limit.
    ASSERT_TRUE(kortest::WaitUntil([&] { return m_thread.SetPendingSetPoint(m_state, QStringLiteral("Уставка"), 25.0f, 0); }));
    ASSERT_TRUE(m_rec.WaitFor("setpointop", 2));
    EXPECT_FLOAT_EQ(m_sim->Float(0x2800), 25.0f) << "a value set is written as given";

    // Mode 2 steps down by 30 from 25, giving -5, which is clamped to the lower limit 0.
    ASSERT_TRUE(kortest::WaitUntil([&] { return m_thread.SetPendingSetPoint(m_state, QStringLiteral("Уставка"), 30.0f, 2); }));
    ASSERT_TRUE(m_rec.WaitFor("setpointop", 3));
    EXPECT_FLOAT_EQ(m_sim->Float(0x2800), 0.0f) << "stepping down stops at the low limit";

    m_sim->ResetCounters();
    // A name the controller does not have fails, carries that name, and sends no register write.
    ASSERT_TRUE(kortest::WaitUntil([&] { return m_thread.SetPendingSetPoint(m_state, QStringLiteral("nothing"), 1.0f, 0); }));
    ASSERT_TRUE(m_rec.WaitFor("setpointop", 4));
    EXPECT_FALSE(m_rec.Last("setpointop")->Ok);
    EXPECT_EQ(m_rec.Last("setpointop")->Texts, QStringList({"nothing"}));
    EXPECT_EQ(m_sim->RequestCount(kFnWriteRegisters), 0u);
}

// Map buttons: every operation of a run is carried out, in order, and only
// a full FIFO refuses one.
TEST_F(TModbusMapTest, ButtonOperationsWriteOrStepWithinTheLimits)
{
    StartSim(TSimKind::Fbd);
    // Limits 0 .. 100, divider 1.
    m_sim->SetSetPoints({{1, 0, 100, "S", 98.0f}});
    StartReachable();

    // Mode 0 writes the given value; mode 1 adds it and mode 2 subtracts it, clamped to 0 and 100.
    // For example 98 + 5 gives 100 and 3 - 5 gives 0.
    const struct {
        const char *name;
        float start;
        float given;
        int mode;
        float want;
    } kCases[] = {
        {"write", 98.0f, 42.5f, 0, 42.5f},
        {"increase within the limit", 40.0f, 5.0f, 1, 45.0f},
        {"increase clamped at the upper limit", 98.0f, 5.0f, 1, 100.0f},
        {"decrease within the limit", 40.0f, 5.0f, 2, 35.0f},
        {"decrease clamped at the lower limit", 3.0f, 5.0f, 2, 0.0f},
    };
    int done = 0;
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // Each case first sets the stored value, so the step starts from c.start.
        m_sim->SetFloat(0x2800, c.start);
        ASSERT_TRUE(m_thread.SetPendingSetPoint(m_state, QStringLiteral("S"), c.given, c.mode));
        // done counts the cases; each case adds one setpointop result.
        ASSERT_TRUE(m_rec.WaitFor("setpointop", ++done));
        EXPECT_TRUE(m_rec.Last("setpointop")->Ok);
        EXPECT_FLOAT_EQ(m_rec.Last("setpointop")->Number, c.want);
        EXPECT_FLOAT_EQ(m_sim->Float(0x2800), c.want);
    }
}

TEST_F(TModbusMapTest, ButtonOperationsOfOneRunAllArriveInOrder)
{
    StartSim(TSimKind::Fbd);
    // Two set points: S is stored at 0x2800 and T at 0x2802.
    m_sim->SetSetPoints({{1, 0, 1000, "S", 0.0f}, {1, 0, 1000, "T", 0.0f}});
    StartReachable();

    // The increase only gives 15 when it runs after the write.
    ASSERT_TRUE(m_thread.SetPendingSetPoint(m_state, QStringLiteral("S"), 10.0f, 0));
    ASSERT_TRUE(m_thread.SetPendingSetPoint(m_state, QStringLiteral("S"), 5.0f, 1));
    ASSERT_TRUE(m_thread.SetPendingSetPoint(m_state, QStringLiteral("T"), 7.0f, 0));
    ASSERT_TRUE(m_rec.WaitFor("setpointop", 3));
    std::vector<QString> names;
    std::vector<float> values;
    for (const TEvent &e : m_rec.events)
        if (e.Name == "setpointop") {
            EXPECT_TRUE(e.Ok);
            names.push_back(e.Texts.value(0));
            values.push_back(e.Number);
        }
    EXPECT_EQ(names, (std::vector<QString>{"S", "S", "T"}));
    // 10 followed by 15 proves the increase ran after the write; in the other order it would have
    // given 5.
    EXPECT_EQ(values, (std::vector<float>{10.0f, 15.0f, 7.0f}));
    EXPECT_FLOAT_EQ(m_sim->Float(0x2800), 15.0f);
    EXPECT_FLOAT_EQ(m_sim->Float(0x2802), 7.0f);
}

// A stop hands out every button operation still waiting, in FIFO order with
// what the report needs (controller, name, point, value, mode), once; one
// that ran is never among them.
TEST_F(TModbusMapTest, StopHandsOutTheButtonOperationsStillWaiting)
{
    StartSim(TSimKind::Fbd);
    m_sim->SetSetPoints({{1, 0, 1000, "S", 0.0f}});
    std::vector<TDroppedSetPoints> reports;
    // Goes before reports does: the fixture's last stop reports to nobody.
    QObject receiver;
    // Direct connection: Stop's report is stored at once, on the thread that calls Stop.
    QObject::connect(&m_thread, &TMapThread::OnSetPointOperationsDropped, &receiver,
                     [&](const TDroppedSetPoints &ops) { reports.push_back(ops); }, Qt::DirectConnection);

    StartReachable();
    // The controller name is passed for the report of a dropped operation.
    ASSERT_TRUE(m_thread.SetPendingSetPoint(m_state, QStringLiteral("S"), 3.0f, 0, QStringLiteral("Котёл")));
    ASSERT_TRUE(m_rec.WaitFor("setpointop", 1, 1));
    // The operation has already run, so this Stop has nothing to report.
    m_thread.Stop();
    EXPECT_TRUE(reports.empty()) << "the operation that ran is not reported again";

    // A stopped thread takes nothing from the FIFO: these wait for ever.
    auto other = MakeState(QStringLiteral("127.0.13.9"), 0);
    ASSERT_TRUE(m_thread.SetPendingSetPoint(m_state, QStringLiteral("S"), 12.5f, 0, QStringLiteral("Котёл")));
    ASSERT_TRUE(m_thread.SetPendingSetPoint(other, QStringLiteral("T"), 5.0f, 1, QStringLiteral("Насос")));
    ASSERT_TRUE(m_thread.SetPendingSetPoint(m_state, QStringLiteral("S"), 2.0f, 2));
    // This Stop reports all three waiting operations at once, in the order they were queued.
    m_thread.Stop();
    ASSERT_EQ(reports.size(), 1u);
    const TDroppedSetPoints &ops = reports[0];
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_EQ(ops[0].PlcId, m_state->Id());
    EXPECT_EQ(ops[0].PlcName, QStringLiteral("Котёл"));
    EXPECT_EQ(ops[0].SetPointName, QStringLiteral("S"));
    EXPECT_FLOAT_EQ(ops[0].Value, 12.5f);
    EXPECT_EQ(ops[0].Mode, 0);
    EXPECT_EQ(ops[1].PlcId, other->Id());
    EXPECT_EQ(ops[1].PlcName, QStringLiteral("Насос"));
    EXPECT_EQ(ops[1].Ip, QStringLiteral("127.0.13.9"));
    EXPECT_EQ(ops[1].Mode, 1);
    // No name was passed, so PlcName is empty; Ip is taken from the state.
    EXPECT_TRUE(ops[2].PlcName.isEmpty());
    EXPECT_EQ(ops[2].Ip, QString::fromLatin1(kHost));
    EXPECT_EQ(ops[2].Mode, 2);
    EXPECT_FLOAT_EQ(m_sim->Float(0x2800), 3.0f) << "none of them was written";

    m_thread.Stop();
    EXPECT_EQ(reports.size(), 1u) << "each is reported once";
    // The FIFO has room again.
    EXPECT_TRUE(m_thread.SetPendingSetPoint(m_state, QStringLiteral("S"), 1.0f, 0));
}

TEST_F(TModbusMapTest, FullButtonFifoRefusesAndKeepsWhatItHolds)
{
    StartSim(TSimKind::Fbd);
    m_sim->SetSetPoints({{1, 0, 1000, "S", 0.0f}});
    // Nothing is taken before the thread starts: the FIFO fills.
    for (int i = 0; i < TMapThread::kMaxButtonOperations; ++i)
        ASSERT_TRUE(m_thread.SetPendingSetPoint(m_state, QStringLiteral("S"), 1.0f, 1)) << i;
    EXPECT_FALSE(m_thread.SetPendingSetPoint(m_state, QStringLiteral("S"), 1.0f, 1));
    // A null state is refused too.
    EXPECT_FALSE(m_thread.SetPendingSetPoint(nullptr, QStringLiteral("S"), 1.0f, 0));

    StartReachable();
    ASSERT_TRUE(m_rec.WaitFor("setpointop", TMapThread::kMaxButtonOperations, 1));
    // Every step of +1 from 0 ran, so the value equals the FIFO size.
    EXPECT_FLOAT_EQ(m_sim->Float(0x2800), float(TMapThread::kMaxButtonOperations));
    // Room again once they ran.
    EXPECT_TRUE(m_thread.SetPendingSetPoint(m_state, QStringLiteral("S"), 1.0f, 1));
    ASSERT_TRUE(m_rec.WaitFor("setpointop", TMapThread::kMaxButtonOperations + 1, 1));
}

// An address change queued as tasks (remove the old session, make the new
// one) after a button operation: that operation still goes to the old
// address, one queued after the change to the new one.
TEST_F(TModbusMapTest, ButtonOperationKeepsTheAddressItWasQueuedWith)
{
    StartSim(TSimKind::Fbd);
    m_sim->SetSetPoints({{1, 0, 1000, "S", 0.0f}});
    TSimController other(TSimKind::Fbd);
    const QString otherHost = QStringLiteral("127.0.13.3");
    ASSERT_TRUE(other.Start(otherHost, m_sim->Port())) << other.LastError().toStdString();
    other.SetSetPoints({{1, 0, 1000, "S", 0.0f}});
    StartReachable();

    // Three rounds move the state back and forth between the two simulators, which share a port on
    // different addresses.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const QString oldIp = m_state->Ip();
        const QString newIp = oldIp == otherHost ? QString::fromLatin1(kHost) : otherHost;
        TSimController &before = oldIp == otherHost ? other : *m_sim;
        TSimController &after = oldIp == otherHost ? *m_sim : other;
        const float first = 10.0f + float(round);
        const float second = 20.0f + float(round);
        // Queued before the address change, so it must still reach the old address.
        ASSERT_TRUE(m_thread.SetPendingSetPoint(m_state, QStringLiteral("S"), first, 0));
        m_state->SetIp(newIp);
        // The old session is removed by its address, and a new one is made for the state, which is
        // now at newIp.
        ASSERT_TRUE(m_thread.Tasks().AddRemoveSession(oldIp));
        ASSERT_TRUE(m_thread.Tasks().AddCreateSession(m_state));
        ASSERT_TRUE(m_thread.SetPendingSetPoint(m_state, QStringLiteral("S"), second, 0));
        ASSERT_TRUE(m_rec.WaitFor("setpointop", 2 * (round + 1)));
        EXPECT_EQ(m_rec.CountOk("setpointop", false), 0);
        EXPECT_FLOAT_EQ(before.Float(0x2800), first);
        EXPECT_FLOAT_EQ(after.Float(0x2800), second);
    }
}

TEST_F(TModbusMapTest, KorValueTasksPostOneMessageEach)
{
    StartSim(TSimKind::Kor);
    m_sim->SetFloat(500, 2.5f);
    m_sim->SetBytes(510, QByteArray("txt\0", 4));
    m_sim->SetRegister(520, 0xFFF0);
    m_sim->SetBytes(530, QByteArray::fromHex("1f0ce8070000" "0000"));  // 31/12/2024: month 12 is fine
    m_sim->SetBytes(540, QByteArray::fromHex("1f0de8070000" "0000"));  // month 13: no date
    StartReachable();
    TMapTaskQueue &tasks = m_thread.Tasks();

    // Channel 600 asks for a 300-long string, which is refused; its parameter read posts
    // WM_PARAM_READ_FAILED.
    ASSERT_TRUE(tasks.AddReadParamLmrValue(m_state, 1, Channel(500, lptVariable, ldtFloat)));
    ASSERT_TRUE(tasks.AddReadParamLmrValue(m_state, 2, Channel(510, lptVariable, ldtString, 2)));
    ASSERT_TRUE(tasks.AddReadParamLmrValue(m_state, 3, Channel(520, lptVariable, ldtSignedWord)));
    ASSERT_TRUE(tasks.AddReadParamLmrValue(m_state, 4, Channel(600, lptVariable, ldtString, 300)));
    ASSERT_TRUE(tasks.AddReadChartLmrValue(m_state, 5, Channel(500, lptVariable, ldtFloat)));
    ASSERT_TRUE(tasks.AddReadChartLmrValue(m_state, 6, Channel(540, lptVariable, ldtTime)));
    ASSERT_TRUE(tasks.AddReadChartLmrValue(m_state, 7, Channel(530, lptVariable, ldtTime)));
    // Target 7 is queued last. The test waits until it is no longer outstanding, then 30 ms more
    // for queued messages.
    ASSERT_TRUE(kortest::WaitUntil([&] { return !tasks.IsReadOutstanding(tkReadChartKorValue, 7); }));
    kortest::WaitUntil([] { return false; }, 30ms);

    auto byTarget = [&](qint32 target) -> const TEvent * {
        for (const TEvent &e : m_rec.events)
            if (e.Name == "message" && e.Target == target)
                return &e;
        return nullptr;
    };
    ASSERT_NE(byTarget(1), nullptr);
    EXPECT_EQ(byTarget(1)->Message, WM_PARAM_KOR_FLOAT_VALUE);
    // A float channel's parameter read delivers the value in Double.
    EXPECT_EQ(byTarget(1)->Value.Double, 2.5);
    ASSERT_NE(byTarget(2), nullptr);
    EXPECT_EQ(byTarget(2)->Message, WM_PARAM_KOR_TEXT_VALUE);
    EXPECT_EQ(byTarget(2)->Value.Text, "txt");
    ASSERT_NE(byTarget(3), nullptr);
    EXPECT_EQ(byTarget(3)->Message, WM_PARAM_KOR_INT_VALUE);
    EXPECT_EQ(byTarget(3)->Value.Raw, 0xFFFFFFF0u) << "a signed word is sign-extended";
    ASSERT_NE(byTarget(4), nullptr);
    EXPECT_EQ(byTarget(4)->Message, WM_PARAM_READ_FAILED);
    ASSERT_NE(byTarget(5), nullptr);
    EXPECT_EQ(byTarget(5)->Message, WM_CHART_KOR_VALUE);
    EXPECT_EQ(byTarget(5)->Value.RawAsFloat(), 2.5f);
    EXPECT_EQ(byTarget(6), nullptr) << "time bytes that are no date post nothing";
    ASSERT_NE(byTarget(7), nullptr);
    // A valid date gives a chart number above 45000; only that bound is checked.
    EXPECT_GT(byTarget(7)->Value.RawAsFloat(), 45000.0f);
    // Six messages for seven tasks, because target 6 posts nothing.
    EXPECT_EQ(m_rec.CountMessages(), 6);
}

TEST_F(TModbusMapTest, TasksOfADeletedControllerAreFinishedWithoutTraffic)
{
    StartSim(TSimKind::Fbd);
    StartReachable();
    m_state->Removed = true;
    // A poll that began before the controller was removed may still be on
    // the wire (up to the 200 ms answer time): let it end before counting.
    kortest::WaitUntil([] { return false; }, std::chrono::milliseconds(400));
    m_sim->ResetCounters();
    TMapTaskQueue &tasks = m_thread.Tasks();
    // Neither the read nor the coil write may reach the simulator. Both must still leave the
    // queue, and the read must stop being outstanding.
    ASSERT_TRUE(tasks.AddReadParamControlPoint(m_state, 9, 0));
    ASSERT_TRUE(tasks.AddWriteCoil(m_state, 1, true));
    ASSERT_TRUE(kortest::WaitUntil([&] { return tasks.Count() == 0 && !tasks.IsReadOutstanding(tkReadParamControlPoint, 9); }));
    // Cleared after the queue has drained; three cycles later neither polls nor results may have
    // appeared.
    m_rec.Clear();
    kortest::WaitUntil([] { return false; }, std::chrono::milliseconds(3 * kCycleMs));
    EXPECT_EQ(m_sim->TotalRequests(), 0u) << "neither polled nor served";
    EXPECT_TRUE(m_rec.events.empty());
}

TEST_F(TModbusMapTest, TasksOfAControllerWithoutASessionAnswerAsFailures)
{
    StartSim(TSimKind::Fbd);
    StartReachable();
    // Never added to this thread: no session, so nothing can be done, but
    // everyone waiting for an answer must hear the failure.
    const auto orphan = MakeState(QStringLiteral("127.0.13.99"), 0);
    TMapTaskQueue &tasks = m_thread.Tasks();
    ASSERT_TRUE(tasks.AddWriteRegister(orphan, 200, 1));
    ASSERT_TRUE(tasks.AddWriteFirstByte(orphan, 201, 1));
    ASSERT_TRUE(tasks.AddWriteRegisters(orphan, 300, 1, QByteArray::fromHex("0102")));
    ASSERT_TRUE(tasks.AddWriteCoil(orphan, 7, true));
    ASSERT_TRUE(tasks.AddWriteSetPoint(orphan, std::int32_t(0x2806), 0));
    ASSERT_TRUE(tasks.AddReadNtp(orphan));
    TNtpSettings ntp;
    ASSERT_TRUE(tasks.AddWriteNtp(orphan, ntp));
    ASSERT_TRUE(tasks.AddReadParamControlPoint(orphan, 55, 0));
    // Waits for the control point read's failure message. The checks below expect every earlier
    // failure to have arrived by then.
    ASSERT_TRUE(m_rec.WaitFor("message"));

    const struct {
        const char *name;
        int count;
    } failures[] = {{"regwritten", 2}, {"regswritten", 1}, {"coilwritten", 1}, {"fbdwritten", 1},
                    {"ntpread", 1},    {"ntpwritten", 1}};
    for (const auto &f : failures) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(m_rec.CountOk(QString::fromLatin1(f.name), false), f.count);
        EXPECT_EQ(m_rec.CountOk(QString::fromLatin1(f.name), true), 0);
        EXPECT_EQ(m_rec.Last(QString::fromLatin1(f.name))->Id, orphan->Id());
    }
    const TEvent *param = m_rec.LastMessage(WM_PARAM_READ_FAILED);
    ASSERT_NE(param, nullptr);
    EXPECT_EQ(param->Target, 55);
    // Register 200 is still 0: the orphan's writes went nowhere.
    EXPECT_EQ(m_sim->Register(200), 0) << "nothing reached the simulated controller";
}

TEST_F(TModbusMapTest, ProgramWriteEndsAsAFailureForNow)
{
    StartSim(TSimKind::Fbd);
    StartReachable();
    // A path to no file. The write still ends with a progress message whose Target is
    // kProgramWriteEnd and whose Raw is 0.
    ASSERT_TRUE(m_thread.Tasks().AddWriteProgram(m_state, QStringLiteral("/nonexistent/scheme.fbdbin")));
    ASSERT_TRUE(kortest::WaitUntil([&] { return m_rec.LastMessage(WM_FBD_WRITE_PROGRESS) != nullptr; }));
    const TEvent *end = m_rec.LastMessage(WM_FBD_WRITE_PROGRESS);
    EXPECT_EQ(end->Target, kProgramWriteEnd);
    EXPECT_EQ(end->Value.Raw, 0u);
    // The task is finished just after its end message goes out.
    EXPECT_TRUE(kortest::WaitUntil([&] { return !m_thread.Tasks().IsProgramWriteOutstanding(); }));
}

// ===========================================================================
// Z-Urirez controllers over UDP

class TCScriptMapTest : public ::testing::Test
{
protected:
    static constexpr const char *kHostA = "127.0.13.20";
    static constexpr const char *kHostB = "127.0.13.21";

    void SetUp() override
    {
        const QString a = QString::fromLatin1(kHostA);
        const QString b = QString::fromLatin1(kHostB);
        // One UDP port free on both addresses, so both simulators listen on the same port and the
        // thread needs only one port number.
        const quint16 port = SimFreeUdpPort({a, b});
        ASSERT_NE(port, 0);
        ASSERT_TRUE(m_simA.Start(a, port)) << m_simA.LastError().toStdString();
        ASSERT_TRUE(m_simB.Start(b, port)) << m_simB.LastError().toStdString();
        m_stateA = MakeState(a, 1);
        m_stateB = MakeState(b, 1);
        m_thread.SetUdpPort(port);
        m_thread.SetCycleTime(kCycleMs);
        // The controllers' 50 ms is short for a sanitized build on a busy
        // machine; tests about the answer time set their own.
        m_thread.SetUdpTimeout(1000);
        m_rec.Attach(m_thread);
    }
    void TearDown() override { m_thread.Stop(); }

    TSimCScriptController m_simA;
    TSimCScriptController m_simB;
    std::shared_ptr<TPlcSharedState> m_stateA;
    std::shared_ptr<TPlcSharedState> m_stateB;
    TMapThread m_thread;
    TRecorder m_rec;
};

TEST_F(TCScriptMapTest, StatusPollCarriesTheStatusAndTheAreaIsReadInBlocks)
{
    // Status bytes 1 to 48, so any mix-up with other bytes would show.
    QByteArray status(48, '\0');
    for (int i = 0; i < 48; ++i)
        status[i] = char(i + 1);
    m_simA.SetStatusBytes(status);
    QByteArray memory(1300, '\0');
    // The memory byte at index i is i*7 (cut to a char), a pattern that shows misplaced blocks.
    for (int i = 0; i < memory.size(); ++i)
        memory[i] = char(i * 7);
    ASSERT_TRUE(m_simA.SetMemory(1000, memory));
    m_stateA->SetCVarArea({1000, 1300});
    m_thread.AddPlc(m_stateA);
    m_thread.start();

    ASSERT_TRUE(m_rec.WaitFor("cvar"));
    m_thread.Stop();
    const TEvent *polled = m_rec.Last("polled");
    ASSERT_TRUE(polled->Ok);
    EXPECT_EQ(polled->Bytes, status);
    const TEvent *area = m_rec.Last("cvar");
    ASSERT_TRUE(area->Ok);
    // The image is always kCVarImageSize long. The area sits at its own offset, and the bytes
    // before it stay zero.
    ASSERT_EQ(area->Bytes.size(), TMapThread::kCVarImageSize);
    EXPECT_EQ(area->Bytes.mid(1000, 1300), memory);
    EXPECT_EQ(area->Bytes.mid(0, 1000), QByteArray(1000, '\0'));
    EXPECT_EQ(area->Target, 1000) << "the image names the area it was read for";
    EXPECT_EQ(area->Count, 1300);

    const auto reads = m_simA.Reads();
    ASSERT_GE(reads.size(), 3u);
    // 1300 bytes in blocks of at most 512: 512 at 1000, 512 at 1512 and the remaining 276 at 2024,
    // with sequence numbers 0, 1, 2.
    const struct { quint16 seq, length; quint32 offset; } kBlocks[] = {{0, 512, 1000}, {1, 512, 1512}, {2, 276, 2024}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(reads[i].sequence, kBlocks[i].seq);
        EXPECT_EQ(reads[i].length, kBlocks[i].length);
        EXPECT_EQ(reads[i].offset, kBlocks[i].offset);
    }
}

TEST_F(TCScriptMapTest, AreaLimitsAndInactiveControllers)
{
    // Length 1 at 16382 is read; at 16383 it is not, and nothing is reported.
    m_stateA->SetCVarArea({16382, 1});
    m_stateB->SetCVarArea({16383, 1});
    // B is also inactive, so it must get no request at all.
    m_stateB->Active = false;
    m_thread.AddPlc(m_stateA);
    m_thread.AddPlc(m_stateB);
    m_thread.start();
    // Six polls across both controllers; B's polls must all be reported as failed.
    ASSERT_TRUE(m_rec.WaitFor("polled", 6));
    m_thread.Stop();
    EXPECT_GE(m_rec.Count("cvar"), 1);
    for (const TEvent &e : m_rec.events) {
        if (e.Name == "cvar") {
            EXPECT_EQ(e.Id, m_stateA->Id());
        }
        if (e.Name == "polled" && e.Id == m_stateB->Id()) {
            EXPECT_FALSE(e.Ok) << "an inactive controller is not polled";
        }
    }
    EXPECT_EQ(m_simB.TotalRequests(), 0u);
}

// B answers only after its own time-out, while the thread already waits for
// A: B's datagram must not be taken for A's status; answers from another
// address than the controller's are never taken either.
TEST_F(TCScriptMapTest, AnswersFromAnotherControllerOrAddressAreIgnored)
{
    QByteArray statusA(48, 'A');
    QByteArray statusB(48, 'B');
    m_simA.SetStatusBytes(statusA);
    m_simB.SetStatusBytes(statusB);
    // B answers 65 ms late, past the 50 ms timeout; A answers 25 ms late, within it. B is added
    // first, so its late answer usually arrives while the thread waits for A.
    m_simB.SetLateMs(65);
    m_simA.SetLateMs(25);
    m_thread.SetUdpTimeout(50);
    m_thread.AddPlc(m_stateB);
    m_thread.AddPlc(m_stateA);
    m_thread.start();
    ASSERT_TRUE(kortest::WaitUntil([&] { return m_rec.CountOk("polled", true) >= 3; }));
    // Normally B's answer only comes during A's wait; on a slow machine B's
    // own wait may still catch it. Either way no status goes to the wrong
    // controller.
    int okA = 0;
    for (const TEvent &e : m_rec.events) {
        if (e.Name != "polled" || !e.Ok)
            continue;
        ASSERT_TRUE(e.Id == m_stateA->Id() || e.Id == m_stateB->Id());
        EXPECT_EQ(e.Bytes, e.Id == m_stateA->Id() ? statusA : statusB);
        okA += e.Id == m_stateA->Id();
    }
    EXPECT_GE(okA, 1);
    m_thread.Stop();

    TMapThread second;
    TRecorder rec;
    rec.Attach(second);
    second.SetUdpPort(m_simA.Port());
    second.SetCycleTime(kCycleMs);
    m_simA.SetLateMs(0);
    // On the second thread, A's answers come from another address. They are dropped, so every poll
    // fails even though answers were sent.
    m_simA.SetForeignSender(TSimForeign::OtherAddress);
    second.AddPlc(m_stateA);
    second.start();
    ASSERT_TRUE(rec.WaitFor("polled", 3));
    second.Stop();
    EXPECT_GE(m_simA.AnswersSent(), 1u);
    EXPECT_EQ(rec.CountOk("polled", true), 0);
}

TEST_F(TCScriptMapTest, StopReturnsWithinASliceDuringAUdpWait)
{
    m_simA.SetSilent(true);
    m_thread.SetUdpTimeout(kLongWaitMs);
    m_thread.AddPlc(m_stateA);
    m_thread.start();
    // Once a request of that kind has reached the silent simulator, the thread is in its 60 s UDP
    // wait.
    ASSERT_TRUE(kortest::WaitUntil([&] { return m_simA.RequestCount('M') >= 1; }));
    const auto start = TClock::now();
    m_thread.Stop();
    EXPECT_LT(MsSince(start), kPromptMs);
}

TEST_F(TCScriptMapTest, FourByteReadsOfTasks)
{
    // 16379 is the highest start at which four bytes still fit (16379 + 4 = 16383), while the read
    // at 16380 is refused.
    ASSERT_TRUE(m_simA.SetMemoryU32(16379, 0x11223344));
    ASSERT_TRUE(m_simA.SetMemoryU32(200, 0xCAFEBABE));
    m_thread.AddPlc(m_stateA);
    m_thread.start();
    ASSERT_TRUE(m_rec.WaitFor("polled", 1, 1));
    TMapTaskQueue &tasks = m_thread.Tasks();

    ASSERT_TRUE(tasks.AddReadParamCVar(m_stateA, 1, 16380));  // 16380 + 4 is above 16383: not sent
    ASSERT_TRUE(tasks.AddReadParamCVar(m_stateA, 2, 16379));
    ASSERT_TRUE(tasks.AddReadChartCVar(m_stateA, 3, 200));
    ASSERT_TRUE(kortest::WaitUntil([&] { return m_rec.CountMessages() >= 2; }));
    kortest::WaitUntil([] { return false; }, 30ms);
    // Exactly two messages: the refused read at 16380 (target 1) posts nothing.
    ASSERT_EQ(m_rec.CountMessages(), 2);
    const TEvent *param = m_rec.LastMessage(WM_PARAM_CVAR_VALUE);
    ASSERT_NE(param, nullptr);
    EXPECT_EQ(param->Target, 2);
    EXPECT_EQ(param->Value.Raw, 0x11223344u);
    const TEvent *chart = m_rec.LastMessage(WM_CHART_CVAR_VALUE);
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ(chart->Target, 3);
    EXPECT_EQ(chart->Value.Raw, 0xCAFEBABEu);
    EXPECT_FALSE(tasks.IsReadOutstanding(tkReadParamCVar, 1));

    // A wrong answer tells the parameter box; no answer tells nobody.
    m_simA.SetFaultFilter('a');
    m_simA.SetWrongSequence(true);
    ASSERT_TRUE(tasks.AddReadParamCVar(m_stateA, 4, 8));
    // The third message is read 4's failure, reported to the parameter box.
    ASSERT_TRUE(m_rec.WaitFor("message", 3));
    // The status polls go on meanwhile: the failure need not be the last
    // event recorded.
    const TEvent *failed = m_rec.LastMessage(WM_PARAM_READ_FAILED);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->Target, 4);
    m_simA.ClearFaults();
    m_simA.SetFaultFilter('a');
    // Silent: read 5 gets no answer and posts nothing, so the count stays at 3.
    m_simA.SetSilent(true);
    ASSERT_TRUE(tasks.AddReadParamCVar(m_stateA, 5, 8));
    ASSERT_TRUE(kortest::WaitUntil([&] { return !tasks.IsReadOutstanding(tkReadParamCVar, 5); }));
    kortest::WaitUntil([] { return false; }, 30ms);
    EXPECT_EQ(m_rec.CountMessages(), 3);
}

} // namespace

TEST_F(TModbusMapTest, ATaskQueuedOnAnIdleMapIsTakenAtOnce)
{
    // An idle thread sleeps in long slices; a new task must wake it rather
    // than wait for the next slice or cycle.
    StartSim(TSimKind::Fbd);
    // A 120 s cycle with 60 s idle slices. Without a wake-up the task would wait a whole slice,
    // far beyond kPromptMs.
    m_thread.SetCycleTime(2 * kLongWaitMs);
    m_thread.SetIdleSlice(kLongWaitMs);
    // The first cycle's poll starts the link; the next cycle is a long way
    // off.
    m_thread.start();
    ASSERT_TRUE(m_rec.WaitFor("polled"));
    // 150 ms for the thread to finish its first cycle and fall into an idle slice.
    kortest::WaitUntil([] { return false; }, 150ms); // let the thread go idle

    // Whether the read finds the link up yet does not matter here: either
    // answer shows the task was run.
    const auto answered = [&] {
        return std::any_of(m_rec.events.begin(), m_rec.events.end(),
                           [](const TEvent &e) { return e.Name == "message" && e.Target == 90; });
    };
    const auto start = TClock::now();
    ASSERT_TRUE(m_thread.Tasks().AddReadParamControlPoint(m_state, 90, 0));
    // Any message for target 90, success or failure, shows the task ran.
    ASSERT_TRUE(kortest::WaitUntil(answered, std::chrono::milliseconds(kPromptMs)));
    EXPECT_LT(MsSince(start), kPromptMs);
}

// Routing of the map threads' results on the user-interface side: which
// receiver each posted message and each result reaches, the boxes shown, and
// that results for a controller no longer on a map are dropped. Last, the
// whole path from a running map thread to the controller object.

#include <gtest/gtest.h>

#include "common/FakeDialogs.h"
#include "common/TestUtil.h"
#include "plc/Plc.h"
#include "plc/Workerresults.h"
#include "shell/Formatmask.h"
#include "sim/SimController.h"

#include <QCoreApplication>
#include <QObject>

#include <bit>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Numbers are formatted with '.' here, whatever the locale.
[[maybe_unused]] auto *const gGuard = kortest::AddLoopbackGuard(true);

// Every receiver writes one line per call into the same log.
class TParams : public TParamValueReceiver
{
public:
    // Keeps only a reference to the shared log, so the log must outlive the receiver; the fixture
    // declares m_log first, so it is built before every receiver and destroyed after them.
    explicit TParams(QStringList &log) : m_log(log) {}
    // The float is widened to double for arg, so 1.5f prints as "1.5" and a NaN prints as "nan",
    // which are the lines the first test expects.
    void SetParamFloatById(std::int32_t id, float v) override { m_log << QStringLiteral("param.float %1 %2").arg(id).arg(v); }
    void SetParamCVarRawById(std::int32_t id, quint32 raw) override
    {
        // Base 16 with no field width gives lower-case hex without padding: 0xBEEF logs as "beef"
        // and 0xFFFFFFF0 as "fffffff0".
        m_log << QStringLiteral("param.cvar %1 %2").arg(id).arg(raw, 0, 16);
    }
    void SetParamLmrRawById(std::int32_t id, quint32 raw) override
    {
        m_log << QStringLiteral("param.lmrraw %1 %2").arg(id).arg(raw, 0, 16);
    }
    void SetParamDoubleById(std::int32_t id, double v) override { m_log << QStringLiteral("param.double %1 %2").arg(id).arg(v); }
    void SetParamTextById(std::int32_t id, const QString &t) override { m_log << QStringLiteral("param.text %1 %2").arg(id).arg(t); }
    void SetParamUnknownById(std::int32_t id) override { m_log << QStringLiteral("param.unknown %1").arg(id); }
    // Only the list's count is logged and the controller pointer is ignored, so tests can check
    // how many points were relinked but not for which controller.
    void RelinkControlPoints(TPlc *, const TControlPointList &l) override
    {
        m_log << QStringLiteral("param.relinkcp %1").arg(l.Count());
    }
    void RelinkSetPoints(TPlc *, const TSetPointList &l) override { m_log << QStringLiteral("param.relinksp %1").arg(l.Count()); }

private:
    QStringList &m_log;
};

// Writes to the same log as TParams with a "chart." prefix, so one list shows whether the param
// receiver or the chart receiver was told first.
class TCharts : public TChartValueReceiver
{
public:
    explicit TCharts(QStringList &log) : m_log(log) {}
    void SetFloatValue(std::int32_t id, float v) override { m_log << QStringLiteral("chart.float %1 %2").arg(id).arg(v); }
    void SetCVarValue(std::int32_t id, quint32 raw) override { m_log << QStringLiteral("chart.cvar %1 %2").arg(id).arg(raw, 0, 16); }
    void SetLmrValue(std::int32_t id, float v) override { m_log << QStringLiteral("chart.lmr %1 %2").arg(id).arg(v); }
    void RelinkControlPoints(TPlc *, const TControlPointList &l) override
    {
        m_log << QStringLiteral("chart.relinkcp %1").arg(l.Count());
    }
    void RelinkSetPoints(TPlc *, const TSetPointList &l) override { m_log << QStringLiteral("chart.relinksp %1").arg(l.Count()); }

private:
    QStringList &m_log;
};

// The line always ends with the error text, so an empty error leaves a trailing space; that is why
// case 2027 expects "progress 7 3 ".
class TProgress : public TProgramWriteProgress
{
public:
    explicit TProgress(QStringList &log) : m_log(log) {}
    void OnProgramWriteProgress(int phase, quint32 value, const QString &error) override
    {
        m_log << QStringLiteral("progress %1 %2 %3").arg(phase).arg(value).arg(error);
    }

private:
    QStringList &m_log;
};

// Stands in for every controller window at once.
class TWindow : public QObject,
                public TFbdWindowReceiver,
                public TKorWindowReceiver,
                public TCScriptVarsReceiver,
                public TFbdEventsReceiver
{
public:
    // One object implements all four window interfaces, so OpenWindows can register it in every
    // window slot, and every window call lands in the one log in call order.
    explicit TWindow(QStringList &log) : m_log(log) {}
    // ok prints as 1 or 0 in the expected lines, and only DoBits from the state is logged.
    void OnIoState(bool ok, const TPlcIoState &s) override { m_log << QStringLiteral("fbd.io %1 %2").arg(ok).arg(s.DoBits); }
    // The return value decides who reports the result: with true the window claims it and no box
    // is shown, with false a failure still becomes an error box, as the set point test checks.
    bool OnSetPointWritten(bool ok, const QByteArray &r) override
    {
        m_log << QStringLiteral("fbd.spwritten %1 %2").arg(ok).arg(QString::fromLatin1(r.toHex()));
        return OwnsWrites;
    }
    // False: the window leaves set point results that are not its own.
    bool OwnsWrites = true;
    void OnControlPointDescriptions(bool ok, const TControlPointList &l) override
    {
        m_log << QStringLiteral("fbd.cplist %1 %2").arg(ok).arg(l.Count());
    }
    void OnControlPointValues(bool ok, const TRawValues &v) override
    {
        m_log << QStringLiteral("fbd.cpvalues %1 %2").arg(ok).arg(v.size());
    }
    void OnSetPointDescriptions(bool ok, const TSetPointList &l) override
    {
        m_log << QStringLiteral("fbd.splist %1 %2").arg(ok).arg(l.Count());
    }
    void OnSetPointValues(bool ok, const TRawValues &v) override
    {
        m_log << QStringLiteral("fbd.spvalues %1 %2").arg(ok).arg(v.size());
    }
    void SetIoChannelNames(bool ok, const QStringList &t) override
    {
        // value(0) returns an empty string for an empty list instead of failing, and only the
        // first name is logged.
        m_log << QStringLiteral("fbd.names %1 %2").arg(ok).arg(t.value(0));
    }
    void OnLmrItems(bool ok, const TLmrItemList &l) override { m_log << QStringLiteral("kor.items %1 %2").arg(ok).arg(l.Count()); }
    void OnLmrValues(bool ok, const QStringList &v, quint64 generation) override
    {
        // The values are joined with commas and followed by the generation, so {"1","Ошибка"} with
        // generation 9 logs "kor.values 0 1,Ошибка 9".
        m_log << QStringLiteral("kor.values %1 %2 %3").arg(ok).arg(v.join(QLatin1Char(','))).arg(generation);
    }
    void ShowInOut(bool ok, const TCScriptStatus &s) override
    {
        m_log << QStringLiteral("cscript.inout %1 %2").arg(ok).arg(s.GetRunMode());
    }
    void ShowValues(bool ok, quint32 start, quint16 length, const QByteArray &image) override
    {
        // Only the image's size is logged, not its bytes, so a 16384-byte area appears as 16384.
        m_log << QStringLiteral("cscript.values %1 %2 %3 %4").arg(ok).arg(start).arg(length).arg(image.size());
    }
    void OnEventBits(bool ok) override { m_log << QStringLiteral("events %1").arg(ok); }

private:
    QStringList &m_log;
};

// Logs which settings window would open plus one field decoded from the read bytes, so tests can
// see what the bytes were parsed into.
class TOpener : public TPlcFormOpener
{
public:
    explicit TOpener(QStringList &log) : m_log(log) {}
    void OpenFbdVersion(TPlc *, const TFbdProjectInfo &i) override { m_log << QStringLiteral("open.version ") + i.Name; }
    void OpenNtpSettings(TPlc *, const TNtpSettings &n) override { m_log << QStringLiteral("open.ntp ") + n.Server; }
    void OpenUserTable(TPlc *, const TUserTable &t) override { m_log << QStringLiteral("open.table %1").arg(t.Count); }
    void OpenSensorFilter(TPlc *, const TSensorFilter &) override { m_log << QStringLiteral("open.filter"); }

private:
    QStringList &m_log;
};

// The controllers on "the maps": one list, found by id.
class TFinder : public TPlcFinder
{
public:
    explicit TFinder(TPlcList &list) : m_list(list) {}
    // TWorkerResults reaches controllers only through this lookup by id, and the test for dropped
    // results relies on it not finding a controller after DeletePlc.
    TPlc *FindPlcById(std::uint64_t id) override { return m_list.FindById(id); }

private:
    TPlcList &m_list;
};

// Builds one controller and one TWorkerResults wired to logging receivers, so each test can feed
// results by id and compare the log and the recorded boxes.
class TRoutingTest : public ::testing::Test
{
protected:
    // Members are built in declaration order: m_list is ready before m_finder binds to it, and
    // m_log before every receiver that keeps a reference to it.
    TRoutingTest()
        : m_list(nullptr), m_finder(m_list), m_params(m_log), m_charts(m_log), m_progress(m_log), m_opener(m_log),
          m_window(m_log)
    {
        // The id is read from the controller's state so that tests post results by id, the same
        // key the map thread uses.
        m_plc = m_list.FindOrAddByIp(QStringLiteral("127.0.13.40"));
        m_id = m_plc->State()->Id();
        // Only the global receivers are set here; no window is registered until a test calls
        // OpenWindows, so without it no fbd, kor, cscript or events lines can appear.
        m_results.SetPlcFinder(&m_finder);
        m_results.SetParamReceiver(&m_params);
        m_results.SetChartReceiver(&m_charts);
        m_results.SetProgressReceiver(&m_progress);
        m_results.SetFormOpener(&m_opener);
    }
    // Registers the same m_window in the controller's four window slots; results sent to any of
    // those windows then reach the log.
    void OpenWindows()
    {
        m_plc->SetFbdWindow(&m_window);
        m_plc->SetKorPropWindow(&m_window);
        m_plc->SetCScriptVarsWindow(&m_window);
        m_plc->SetFbdEventsWindow(&m_window);
    }
    // Renders each recorded dialog as kind|caption|text; every kind other than MessageOk is shown
    // as "error", so the tests tell ok boxes from error boxes only.
    QStringList Boxes() const
    {
        QStringList boxes;
        for (const auto &call : m_dialogs.calls)
            boxes << QStringLiteral("%1|%2|%3")
                         .arg(call.kind == kortest::TFakeDialogs::TKind::MessageOk ? "ok" : "error", call.caption,
                              call.text);
        return boxes;
    }

    QStringList m_log;
    // Records the message boxes instead of showing them; tests read them through Boxes() and clear
    // calls between steps.
    kortest::TFakeDialogs m_dialogs;
    TPlcList m_list;
    TFinder m_finder;
    TParams m_params;
    TCharts m_charts;
    TProgress m_progress;
    TOpener m_opener;
    TWindow m_window;
    // Declared after every receiver and the finder, so it is destroyed before any of them while
    // they are still valid.
    TWorkerResults m_results;
    // Tests set this to nullptr right after DeletePlc, so the deleted controller is never used
    // again.
    TPlc *m_plc = nullptr;
    quint64 m_id = 0;
};

TEST_F(TRoutingTest, EachPostedMessageReachesItsReceiver)
{
    // The value is passed as raw bits; the float receivers reinterpret them, so 1.5f must come
    // back as exactly "1.5".
    const quint32 bits = std::bit_cast<quint32>(1.5f);
    // Each row gives a message number, its value, and the single log line expected, or none when
    // HandleWorkerMessage should refuse it.
    const struct
    {
        int message;
        TWorkerValue value;
        const char *want;  // nullptr: not handled
    } kCases[] = {
        {2024, TWorkerValue::FromRaw(bits), "chart.float 7 1.5"},
        {2025, TWorkerValue::FromRaw(0xCAFE), "chart.cvar 7 cafe"},
        {2026, TWorkerValue::FromRaw(1), nullptr},
        {2027, TWorkerValue::FromRaw(3), "progress 7 3 "},
        {2028, TWorkerValue::FromRaw(0), nullptr},
        {2029, TWorkerValue::FromRaw(bits), "param.float 7 1.5"},
        {2030, TWorkerValue::FromRaw(0xBEEF), "param.cvar 7 beef"},
        {2031, TWorkerValue::FromRaw(bits), "chart.lmr 7 1.5"},
        {2032, TWorkerValue::FromRaw(0xFFFFFFF0u), "param.lmrraw 7 fffffff0"},
        {2033, TWorkerValue::FromDouble(2.25), "param.double 7 2.25"},
        {2034, TWorkerValue::FromText(QStringLiteral("текст")), "param.text 7 текст"},
        {2035, TWorkerValue::FromRaw(0), "param.unknown 7"},
        {2036, TWorkerValue::FromRaw(bits), "chart.float 7 1.5"},
        {2037, TWorkerValue::FromRaw(bits), "param.float 7 1.5"},
        {2038, TWorkerValue::FromRaw(0), nullptr},
    };
    // Each case clears the log, so at most one line is expected per message and a stray second
    // line would fail the comparison.
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.message);
        m_log.clear();
        // HandleWorkerMessage returns true exactly when a receiver was called; the 7 shows up in
        // the log as the id, or as the phase for progress.
        EXPECT_EQ(m_results.HandleWorkerMessage(m_id, c.message, 7, c.value), c.want != nullptr);
        EXPECT_EQ(m_log, c.want ? QStringList{QString::fromUtf8(c.want)} : QStringList{});
    }
    // Values travel by bits: a float that is no number stays that very NaN.
    m_log.clear();
    // The raw bits of a NaN go through the param float path with no float arithmetic on the way,
    // and the receiver prints the result as "nan".
    m_results.HandleWorkerMessage(m_id, 2029, 1, TWorkerValue::FromRaw(0x7FC00001u));
    EXPECT_EQ(m_log, QStringList{"param.float 1 nan"});
}

// What a map thread posts while the user interface is busy comes over in one
// queued call, in the order posted; a message posted once that call has
// taken them starts the next. Whoever watches single messages still sees
// each. The poster here stands in for the thread (which is not started).
TEST_F(TRoutingTest, PostedMessagesComeOverTogetherInTheirOrder)
{
    // The thread object is never started; its Post is called from a separate std::thread below, so
    // delivery goes through queued connections to this thread's event loop.
    TMapThread thread;
    // Connects the thread's signals to the results object; everything posted after this is routed
    // to the receivers.
    m_results.Connect(&thread);
    QObject watcher;
    int batches = 0;
    int singles = 0;
    // The watcher counts batch signals and single-message signals separately, so the test can show
    // that four posts make one batch but still four singles.
    QObject::connect(&thread, &TMapThread::OnWorkerMessages, &watcher, [&] { ++batches; }, Qt::QueuedConnection);
    QObject::connect(&thread, &TMapThread::OnWorkerMessage, &watcher, [&] { ++singles; }, Qt::QueuedConnection);
    // Runs all posts on a separate std::thread and joins it before returning; the lambda captures
    // messages by reference, which is safe because of that join.
    const auto post = [&](std::vector<std::pair<int, float>> messages) {
        std::thread poster([&] {
            for (const auto &[message, value] : messages)
                thread.Post(m_id, message, 5, TWorkerValue::FromRaw(std::bit_cast<quint32>(value)));
        });
        poster.join();
    };

    post({{WM_PARAM_CONTROL_POINT_VALUE, 1}, {WM_CHART_CONTROL_POINT_VALUE, 2}, {WM_PARAM_SET_POINT_VALUE, 3},
          {WM_PARAM_READ_FAILED, 0}});
    // The queued calls are only delivered by the event loop, so right after posting nothing has
    // been routed yet.
    EXPECT_TRUE(m_log.isEmpty()) << "nothing arrives before the event loop runs";
    // Delivers the pending queued calls; all four posts arrive here in one batch.
    QCoreApplication::processEvents();
    // The order posted is kept across both receivers, and the read-failed message reaches the
    // param receiver as an unknown value.
    EXPECT_EQ(m_log, QStringList({"param.float 5 1", "chart.float 5 2", "param.float 5 3", "param.unknown 5"}));
    EXPECT_EQ(batches, 1);
    EXPECT_EQ(singles, 4);

    m_log.clear();
    // Posted after the first batch was taken, so it starts a new batch and batches becomes 2.
    post({{WM_PARAM_CONTROL_POINT_VALUE, 4}});
    QCoreApplication::processEvents();
    EXPECT_EQ(m_log, QStringList{"param.float 5 4"});
    EXPECT_EQ(batches, 2);
}

// A thread whose batches nobody takes does not keep them: a receiver that
// comes later gets what is posted from then on, not the backlog.
TEST_F(TRoutingTest, BatchesNobodyTakesAreNotKept)
{
    TMapThread thread;
    // A thousand posts are made before any receiver is connected; the test expects none of them to
    // be delivered later.
    std::thread([&] {
        for (int i = 0; i < 1000; ++i)
            thread.Post(m_id, WM_PARAM_CONTROL_POINT_VALUE, i, TWorkerValue::FromRaw(0));
    }).join();
    // Connecting only now means only posts from here on are routed.
    m_results.Connect(&thread);
    std::thread([&] {
        thread.Post(m_id, WM_PARAM_CONTROL_POINT_VALUE, 7, TWorkerValue::FromRaw(std::bit_cast<quint32>(8.0f)));
    }).join();
    QCoreApplication::processEvents();
    // Only the single post made after Connect arrives; if the backlog were kept, a thousand lines
    // would come first.
    EXPECT_EQ(m_log, QStringList{"param.float 7 8"});
}

// The controller keeps why its last poll failed, for its windows' status
// lines, until a poll succeeds.
TEST_F(TRoutingTest, APollsFaultStaysWithTheController)
{
    // The kind and number are passed through unchanged; the test only checks that the same fault
    // is stored and later cleared.
    const TPollFault exception = TPollFault::Of(TPollFaultKind::Exception, 3);
    m_results.OnPlcPolled(m_id, false, {}, exception);
    EXPECT_FALSE(m_plc->Reachable());
    EXPECT_EQ(m_plc->PollFault(), exception);
    // A good poll clears the fault even though a fault is passed with it, so PollFault returns the
    // default value.
    m_results.OnPlcPolled(m_id, true, {}, exception);
    EXPECT_TRUE(m_plc->Reachable());
    EXPECT_EQ(m_plc->PollFault(), TPollFault()) << "a good poll has none";
}

TEST_F(TRoutingTest, PollResultsReachTheControllerAndItsWindows)
{
    OpenWindows();
    // A 48-byte zeroed status with byte 1 set to 2, which the controller then reports as run mode
    // 2.
    QByteArray status(48, '\0');
    status[1] = 2;

    m_results.OnPlcPolled(m_id, true, status);
    EXPECT_TRUE(m_plc->Reachable());
    EXPECT_EQ(m_plc->CScriptStatus().GetRunMode(), 2);
    // A poll without status (an FBD poll, a failed one) keeps the last status.
    m_results.OnPlcPolled(m_id, false, {});
    EXPECT_FALSE(m_plc->Reachable());
    EXPECT_EQ(m_plc->CScriptStatus().GetRunMode(), 2);

    TPlcIoState io;
    io.DoBits = 5;
    const auto ioBytes = io.Encode();
    // Encode's bytes are copied into a QByteArray because the result handler takes raw bytes, as
    // the worker delivers them.
    m_results.OnIoStateRead(m_id, true, QByteArray(reinterpret_cast<const char *>(ioBytes.data()), ioBytes.size()));
    EXPECT_TRUE(m_plc->IoStateValid());
    EXPECT_EQ(m_plc->IoState().DoBits, 5);
    m_results.OnIoStateRead(m_id, false, {});
    EXPECT_FALSE(m_plc->IoStateValid());
    EXPECT_EQ(m_plc->IoState().DoBits, 5) << "a failed read keeps the last state";

    TControlPointList points;
    points.Add(TControlPoint{});
    TSetPointList setPoints;
    setPoints.Add(TSetPoint{});
    setPoints.Add(TSetPoint{});
    m_results.OnControlPointListRead(m_id, true, points);
    // A failed list read still reaches the window but triggers no relink of the param or chart
    // receivers.
    m_results.OnControlPointListRead(m_id, false, points);
    m_results.OnSetPointListRead(m_id, true, setPoints);
    m_results.OnControlPointValuesRead(m_id, true, {1, 2, 3});
    m_results.OnSetPointValuesRead(m_id, false, {});
    m_results.OnProjectTextsRead(m_id, true, {"DI1"});
    m_results.OnCoilsRead(m_id, true);
    TLmrItemList items;
    items.Add(TLmrItem{});
    m_results.OnKorChannelListRead(m_id, true, items);
    m_results.OnKorChannelValuesRead(m_id, false, {"1", "Ошибка"}, 9);
    m_results.OnCVarAreaRead(m_id, true, 96, 40, QByteArray(16384, '\0'));
    // With the FBD window open, the window takes this write result, so no box is recorded (checked
    // at the end).
    m_results.OnFbdRegistersWritten(m_id, true, QByteArray::fromHex("0628000048410000"), QString());

    // Relinks go to the param receiver first, then the chart receiver, then the window is told,
    // and each result is logged in the order it was handled.
    const QStringList want = {
        "cscript.inout 1 2",
        "cscript.inout 0 2",
        "fbd.io 1 5",
        "fbd.io 0 5",
        "param.relinkcp 1",
        "chart.relinkcp 1",
        "fbd.cplist 1 1",
        "fbd.cplist 0 1",  // a failed list is not relinked
        "param.relinksp 2",
        "chart.relinksp 2",
        "fbd.splist 1 2",
        "fbd.cpvalues 1 3",
        "fbd.spvalues 0 0",
        "fbd.names 1 DI1",
        "events 1",
        "kor.items 1 1",
        "kor.values 0 1,Ошибка 9",
        "cscript.values 1 96 40 16384",
        "fbd.spwritten 1 0628000048410000",
    };
    EXPECT_EQ(m_log, want);
    // None of these results, failed or not, shows a box while the windows are open.
    EXPECT_TRUE(m_dialogs.calls.empty());
}

TEST_F(TRoutingTest, ResultsForAControllerNoLongerOnAMapAreDropped)
{
    OpenWindows();
    // Removes the controller from the list, so the finder no longer returns it for m_id.
    m_list.DeletePlc(m_plc);
    m_plc = nullptr;

    // Every result below, including failed writes and reads that would otherwise show error boxes,
    // must be dropped because the id no longer resolves.
    m_results.OnPlcPolled(m_id, true, QByteArray(48, '\1'));
    m_results.OnIoStateRead(m_id, true, QByteArray(82, '\0'));
    m_results.OnControlPointListRead(m_id, true, TControlPointList{});
    m_results.OnKorChannelValuesRead(m_id, true, {"1"});
    m_results.OnRegistersWritten(m_id, false);
    m_results.OnCoilWritten(m_id, true);
    m_results.OnFbdVersionRead(m_id, false, {});
    m_results.OnFilterWritten(m_id, true, {});
    EXPECT_TRUE(m_log.isEmpty());
    EXPECT_TRUE(m_dialogs.calls.empty());

    // The map button's set point result is told all the same.
    m_results.OnSetPointOperationDone(m_id, false, 1.0f, QStringLiteral("Уставка"));
    EXPECT_EQ(Boxes(), QStringList{"error|Ошибка|Не удалось записать значение точки регулирования \"Уставка\" в "
                                   "контроллер ..."});
}

// Button writes that a stop dropped: collected, then one box from the event
// loop (never inside the stop, which may be a map page's destruction) names
// every controller and what was not written.
TEST_F(TRoutingTest, DroppedButtonWritesAreToldInOneBoxFromTheEventLoop)
{
    // Each entry holds the controller id, name, address, point name, value and a number that picks
    // the wording of its line in the box, as the expected text shows.
    m_results.OnSetPointOperationsDropped({{m_id, QStringLiteral("Котёл"), QStringLiteral("127.0.0.5"),
                                            QStringLiteral("S"), 12.5f, 0}});
    // The second entry has an empty name, so its line names the controller by its address instead.
    m_results.OnSetPointOperationsDropped({{m_id, QStringLiteral("Насос"), QStringLiteral("127.0.0.6"),
                                            QStringLiteral("T"), 5.0f, 1},
                                           {m_id, QString(), QStringLiteral("127.0.0.7"), QStringLiteral("U"), 2.25f, 2}});
    // The box is not shown inside OnSetPointOperationsDropped; it waits for the event loop.
    EXPECT_TRUE(m_dialogs.calls.empty()) << "not while the stop runs";
    QCoreApplication::processEvents();
    // Both calls' entries end up in one box, in the order they were dropped; 12.5 and 2.25 are
    // formatted with the mask "0.##", while 5 shows as "5".
    EXPECT_EQ(Boxes(), QStringList{"error|Ошибка|Карта остановлена, запись в контроллер не выполнена:\n"
                                   "  контроллер \"Котёл\", точка регулирования \"S\": значение "
                                   + FormatFloatMask(QStringLiteral("0.##"), 12.5)
                                   + "\n  контроллер \"Насос\", точка регулирования \"T\": прибавить 5"
                                     "\n  контроллер 127.0.0.7, точка регулирования \"U\": убавить "
                                   + FormatFloatMask(QStringLiteral("0.##"), 2.25)});

    // Shown once; called directly (the program's end) with nothing waiting,
    // nothing.
    m_dialogs.calls.clear();
    // The box from the event loop emptied the pending list, so a direct call with nothing pending
    // shows nothing.
    m_results.ShowDroppedSetPoints();
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_dialogs.calls.empty());

    // Called directly before the event loop came: shown at once, and not
    // again by the event loop.
    m_results.OnSetPointOperationsDropped({{m_id, QStringLiteral("Котёл"), {}, QStringLiteral("S"), 1.0f, 0}});
    // A direct call shows the pending entries at once, outside the event loop.
    m_results.ShowDroppedSetPoints();
    EXPECT_EQ(m_dialogs.calls.size(), 1u);
    // The queued call then finds nothing pending, so the count stays at one box.
    QCoreApplication::processEvents();
    EXPECT_EQ(m_dialogs.calls.size(), 1u);
}

TEST_F(TRoutingTest, WriteAndSettingsResultsShowTheirBoxesOrOpenTheirWindows)
{
    // 66 zero bytes with "proj" at the start, which the opener receives as the project name
    // "proj".
    QByteArray info(66, '\0');
    info.replace(0, 4, "proj");
    // 32 zero bytes with "pool" at offset 2, which the opener receives as the server name "pool".
    QByteArray ntp(32, '\0');
    ntp.replace(2, 4, "pool");

    m_results.OnRegistersWritten(m_id, true);
    m_results.OnRegisterWritten(m_id, false);
    m_results.OnCoilWritten(m_id, false);
    // The value 2.345f appears in the box as 2.35.
    m_results.OnSetPointOperationDone(m_id, true, 2.345f, QStringLiteral("T"));
    m_results.OnFbdVersionRead(m_id, true, info);
    m_results.OnFbdVersionRead(m_id, false, {});
    m_results.OnNtpSettingsRead(m_id, true, ntp);
    m_results.OnNtpSettingsRead(m_id, false, {});
    m_results.OnNtpSettingsWritten(m_id, true, {});
    m_results.OnNtpSettingsWritten(m_id, false, {});
    // 134 zero bytes parse into a user table whose Count is 0.
    m_results.OnUserTableRead(m_id, true, QByteArray(134, '\0'));
    m_results.OnUserTableRead(m_id, false, {});
    m_results.OnUserTableWritten(m_id, false, {});
    m_results.OnFilterRead(m_id, true, QByteArray(66, '\0'));
    m_results.OnFilterRead(m_id, false, {});
    m_results.OnFilterWritten(m_id, true, {});
    m_results.OnFilterWritten(m_id, false, {});

    // Only successful reads open windows; failed reads and failed writes show error boxes instead.
    EXPECT_EQ(m_log, (QStringList{"open.version proj", "open.ntp pool", "open.table 0", "open.filter"}));
    // A successful NTP write shows no box, while a successful filter write shows "Записано !";
    // each failure gets its own error text.
    const QStringList want = {
        "ok|Сообщение|Успешно записано в контроллер ...",
        "error|Ошибка|Не удалось записать значение регистра(ов) в контроллер ...",
        "error|Ошибка|Не удалось записать значение coil в контроллер ...",
        "ok|Сообщение|Значение точки регулирования \"T\" успешно записано в контроллер ...\nНовое значение: 2.35",
        "error|Ошибка|Не удалось прочитать версию FBD проекта из контроллера !...",
        "error|Ошибка|Не удалось прочитать настройки NTP из контроллера !...",
        "error|Ошибка|Не удалось записать настройки NTP в контроллер !...",
        "error|Ошибка|Не удалось прочитать таблицу пользователя из контроллера !...",
        "error|Ошибка|Не удалось записать таблицу пользователя в контроллер !...",
        "error|Ошибка|Не удалось прочитать фильтрацию и коррекцию из контроллера !...",
        "ok|Сообщение|Записано !",
        "error|Ошибка|Не удалось записать фильтрацию и коррекцию в контроллер !...",
    };
    EXPECT_EQ(Boxes(), want);
}

// A set point written from a map has no window to report to: a failure
// becomes an error box naming the controller and the reason; success stays
// quiet (the box shows the value with the next read). With the FBD window
// open, the window alone is told of its own writes.
TEST_F(TRoutingTest, SetPointWriteFromAMapReportsItsFailure)
{
    // The name set here appears in quotes in the error box, followed by the controller's address
    // in brackets.
    m_plc->SetName(QStringLiteral("Котёл"));
    const QByteArray request = QByteArray::fromHex("062800004841");
    // A successful write with no window open shows nothing.
    m_results.OnFbdRegistersWritten(m_id, true, request, QString());
    m_results.OnFbdRegistersWritten(m_id, false, request, QStringLiteral("Нет ответа..."));
    // An empty reason is replaced by a default text, as the second expected box shows.
    m_results.OnFbdRegistersWritten(m_id, false, request, QString());
    EXPECT_EQ(Boxes(), (QStringList{
                           "error|Ошибка|Не удалось записать значение точки регулирования в контроллер \"Котёл\" "
                           "(127.0.13.40):\nНет ответа...",
                           "error|Ошибка|Не удалось записать значение точки регулирования в контроллер \"Котёл\" "
                           "(127.0.13.40):\nнет ответа",
                       }));

    m_dialogs.calls.clear();
    // From here on the window returns OwnsWrites (true), so it claims the failure and no box is
    // shown.
    OpenWindows();
    m_results.OnFbdRegistersWritten(m_id, false, request, QStringLiteral("Нет ответа..."));
    EXPECT_TRUE(m_dialogs.calls.empty());
    EXPECT_TRUE(m_log.contains("fbd.spwritten 0 062800004841"));

    // A write the open window did not queue itself is still reported.
    m_window.OwnsWrites = false;
    // With OwnsWrites false the failure is boxed again, and the success on the next line still
    // shows nothing.
    m_results.OnFbdRegistersWritten(m_id, false, request, QStringLiteral("Нет ответа..."));
    m_results.OnFbdRegistersWritten(m_id, true, request, QString());
    EXPECT_EQ(Boxes(), (QStringList{
                           "error|Ошибка|Не удалось записать значение точки регулирования в контроллер \"Котёл\" "
                           "(127.0.13.40):\nНет ответа...",
                       }));
}

// A running map thread's results reach the controller through queued
// calls; once the controller is deleted its results are dropped while the
// thread goes on.
TEST_F(TRoutingTest, FromARunningMapThreadToTheController)
{
    // The same m_window is registered so the thread's IO results can be checked in the log as well
    // as on the controller.
    OpenWindows();
    TSimController sim;
    // The simulator listens on the fixture controller's address; the thread is pointed at whatever
    // port sim.Port() then reports.
    ASSERT_TRUE(sim.Start(QStringLiteral("127.0.13.40"), 0));
    TSimIoState io;
    io.doBits = 9;
    sim.SetIoState(io);

    TMapThread thread;
    thread.SetModbusPort(sim.Port());
    thread.SetCycleTime(30);
    m_results.Connect(&thread);
    // The thread is handed the controller's state object, the same object whose id m_results uses
    // to find the controller.
    thread.AddPlc(m_plc->State());
    thread.start();
    // Waits until the queued poll and IO results have reached the controller on this thread.
    ASSERT_TRUE(kortest::WaitUntil([&] { return m_plc->Reachable() && m_plc->IoStateValid(); }));
    EXPECT_EQ(m_plc->IoState().DoBits, 9);
    EXPECT_TRUE(m_log.contains("fbd.io 1 9"));

    // Queues a coil write on the running thread; its success comes back as a box through the
    // queued path.
    ASSERT_TRUE(thread.Tasks().AddWriteCoil(m_plc->State(), 3, true));
    ASSERT_TRUE(kortest::WaitUntil([&] { return !m_dialogs.calls.empty(); }));
    EXPECT_EQ(Boxes(), QStringList{"ok|Сообщение|Успешно записано в контроллер ..."});

    // Deleted while its results are on their way: nothing more arrives.
    m_list.DeletePlc(m_plc);
    m_plc = nullptr;
    m_log.clear();
    // A condition that is never true makes WaitUntil run for the full 100 ms.
    kortest::WaitUntil([] { return false; }, 100ms);
    EXPECT_TRUE(m_log.isEmpty());
    // The request count is taken only after the first wait, so requests already in flight do not
    // count against the check.
    const quint32 before = sim.TotalRequests();
    kortest::WaitUntil([] { return false; }, 100ms);
    EXPECT_EQ(sim.TotalRequests(), before) << "a deleted controller is no longer polled";
    // Stops the thread before the thread object and the simulator go out of scope.
    thread.Stop();
}

} // namespace

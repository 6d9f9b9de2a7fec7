/*
 * Exercises the parameter boxes of a map page end to end: making each kind of box, the periodic
 * refresh that queues reads on map threads, routing read values to boxes by Id, writing set points
 * through a dialog, mouse drags and selection, the context menu, and saving with the map. The
 * FrameMapParam_ fixture empties the shared undo stack before and after each test and clears the
 * process-wide hooks that tests install, so each test counts undo steps from Current() and starts
 * without leftover callbacks. Tests that talk to a controller start a TSimFbd first, which points
 * every new map thread at a local simulator and routes results back into MapsList. They then wait
 * for the controller to become reachable before adding boxes. Dialog answers are scheduled with
 * zero-delay timers before the click that opens a modal dialog, so the answers run inside that
 * dialog's event loop.
 */
#include <gtest/gtest.h>

#include "common/MouseInput.h"

#include <QAction>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <bit>
#include <chrono>
#include <functional>
#include <map>
#include <vector>

#include "common/FakeDialogs.h"
#include "maps/MapsFixture.h"
#include "maps/PlacedCheck.h"
#include "maps/Ufrmap.h"
#include "maps/Unstack.h"
#include "params/Tparam.h"
#include "params/Tparamlist.h"
#include "params/Valuedrag.h"
#include "params/Viewnetvar.h"
#include "plc/Plc.h"
#include "plc/Umapthread.h"
#include "plc/Workerresults.h"
#include "params/Uffbdsetpoint.h"
#include "shell/Fastini.h"
#include "shell/Formatmask.h"
#include "shell/Settings.h"
#include "sim/SimController.h"

using kortest::WaitUntil;

namespace {

using kortest::SendMouse;
using kortest::Click;

// A press on the box at grab, the pointer moved through the canvas points
// with the button held (the box has the mouse meanwhile), the release at the
// last one.
void DragBox(TFrameMap *frame, TParameter *box, QPoint grab, const std::vector<QPoint> &canvasPoints)
{
    // The press uses grab in the box's own coordinates. Later points are given on the canvas and
    // mapped into the box one by one, because the box moves under the pointer during the drag and
    // a fixed box-local point would name a different canvas spot each time.
    SendMouse(box, QEvent::MouseButtonPress, grab, Qt::LeftButton, Qt::LeftButton);
    // With no canvas points the release comes at the grab point, so the call is a plain click
    // without movement.
    QPoint last = grab;
    for (const QPoint &point : canvasPoints) {
        last = box->mapFrom(frame->Canvas, point);
        // Move events carry NoButton as the changed button and LeftButton as the held one, which
        // is how Qt reports a drag.
        SendMouse(box, QEvent::MouseMove, last, Qt::NoButton, Qt::LeftButton);
    }
    SendMouse(box, QEvent::MouseButtonRelease, last, Qt::LeftButton, Qt::NoButton);
}

// Answers the set point dialog that the next event loop shows: the text is
// typed and OK pressed; seen tells whether a dialog was there.
void AnswerSetPointDialog(const QString &text, bool *seen)
{
    // The zero-delay timer fires on the next event loop pass. When the caller's click opens the
    // dialog modally, that pass is the dialog's own loop, so the answer arrives while the dialog
    // shows. The pointer seen is copied, so the bool it points to must outlive that loop.
    QTimer::singleShot(0, [text, seen] {
        *seen = FormFbdSetPoint != nullptr;
        // If no dialog is open when the timer fires, the click was refused; the caller checks seen
        // instead of failing here.
        if (!FormFbdSetPoint)
            return;
        FormFbdSetPoint->Edit1->setText(text);
        // A disabled OK means the typed text was not accepted as a number. Pressing Cancel closes
        // the modal dialog, so the test reports the failure instead of blocking forever.
        if (!FormFbdSetPoint->Button1->isEnabled()) {
            ADD_FAILURE() << "OK is disabled for " << text.toStdString();
            FormFbdSetPoint->Button2->click();
            return;
        }
        FormFbdSetPoint->Button1->click();
    });
}

// Builds the bytes the simulator should hold for a 32-bit float written over two registers, for
// comparison with fbd.sim.Bytes. Example: 42.5f has the IEEE bits 0x422A0000, so the result is 00
// 00 2A 42.
QByteArray FloatWireBytes(float value)
{
    // Low word first, each word low byte first.
    const quint32 bits = std::bit_cast<quint32>(value);
    QByteArray bytes;
    // Shifting by 8 * i for i from 0 to 3 takes the least significant byte first. That one order
    // gives both the low word first and the low byte first within each word.
    for (int i = 0; i < 4; ++i)
        bytes.append(char((bits >> (8 * i)) & 0xFF));
    return bytes;
}

// Shared fixture for the map page tests. m_dialogs captures the message boxes the code under test
// would show, and tests read their kind and text from m_dialogs.calls.
class FrameMapParam_ : public kortest::TMapsFixture
{
protected:
    void SetUp() override
    {
        TMapsFixture::SetUp();
        // Starts every test with an empty undo history, so counts taken from UndoStack.Current()
        // measure only that test's steps.
        ResetUndoStack();
    }

    void TearDown() override
    {
        ResetUndoStack();
        MapsList.Clear();
        // The thread setup, the properties opener and the tick source are process-wide hooks.
        // TSimFbd's setup and the properties test's opener capture objects local to one test, so
        // each hook is reset to empty before the next test runs.
        SetMapThreadSetup({});
        SetParamPropertiesOpener({});
        SetMapTickSource({});
        // NetVars is global and filled by the refresh test; clearing it keeps that test's values
        // out of later ones.
        NetVars.Clear();
        CloseSettingsIni();
        TMapsFixture::TearDown();
    }

    // After the loop CanUndo() is false, so a test can take Current() as its baseline and count
    // the steps it adds.
    static void ResetUndoStack()
    {
        UndoStack.ClearFrom(0);
        while (UndoStack.CanUndo())
            UndoStack.Undo();
    }

    // Finds the controller by address or adds it. Calling twice with one ip on one frame gives the
    // same TPlc with its name, type and reachability overwritten. Reachability is set directly
    // here; tests with a simulator pass false and wait for the map thread to report the controller
    // reachable.
    static TPlc *PutPlc(TFrameMap *frame, const QString &ip, bool reachable, int type = ptFbd)
    {
        TPlc *plc = frame->Plcs()->FindOrAddByIp(ip);
        plc->SetName(QStringLiteral("PLC ") + ip);
        plc->SetType(type);
        plc->SetReachable(reachable);
        return plc;
    }

    // Only Divider and Caption are set. The caption is the text the box header and description are
    // built from.
    static TControlPoint Point(const QString &caption)
    {
        TControlPoint point;
        point.Divider = 1;
        point.Caption = caption;
        return point;
    }

    // Index -1 marks a set point whose number is unknown; tests use it to check that such a box is
    // neither read nor written. The ±1000 limits match those given to the simulator.
    static TSetPoint SetPointAt(int index, const QString &caption = QStringLiteral("Уставка"))
    {
        TSetPoint point;
        point.Divider = 1;
        point.LowLimit = -1000;
        point.UpperLimit = 1000;
        point.Caption = caption;
        point.Index = index;
        return point;
    }

    kortest::TFakeDialogs m_dialogs;
};

// A simulated FBD controller on its own loopback address and the result
// routing the main window installs on every map thread.
struct TSimFbd
{
    // Serves Modbus requests from the map threads.
    TSimController sim;
    // Passes thread results to MapsList, which finds the controller and the box each result
    // belongs to.
    TWorkerResults results;

    // Returns false if the simulator cannot start; callers print sim.LastError() in that case.
    bool Start(const QString &host)
    {
        if (!sim.Start(host, 0))
            return false;
        results.SetPlcFinder(&MapsList);
        results.SetParamReceiver(&MapsList);
        // The port the simulator actually listens on is read back and handed to each map thread.
        const quint16 port = sim.Port();
        // Every map thread that runs this setup talks to the simulator's port, polls with cycle
        // time 100 and sends its results through results. Tests call Start before RestartMapThread
        // so the new thread gets the setup. The lambda captures this, so the TSimFbd must stay
        // alive while threads use it; TearDown clears the hook.
        SetMapThreadSetup([this, port](TMapThread &thread) {
            thread.SetModbusPort(port);
            thread.SetCycleTime(100);
            results.Connect(&thread);
        });
        return true;
    }
};

} // namespace

// ---------------------------------------------------------------------------
// Making boxes

TEST_F(FrameMapParam_, NewBoxHeightFollowsTheSettingWithinItsRange)
{
    ASSERT_TRUE(OpenSettingsIni(QStringLiteral("KorPlcStudio.ini")));
    TFrameMap *frame = AddMap(QStringLiteral("m"), QStringLiteral("m"))->Frame();

    // Stored heights below 10 become 10, heights above 100 become 100, heights in between are
    // kept, and a missing key gives 20. For example 5 gives 10, 55 gives 55 and 250 gives 100.
    const struct {
        const char *name;
        int stored;   // -1: key missing
        int height;
    } kCases[] = {
        {"missing key", -1, 20}, {"5", 5, 10}, {"9", 9, 10}, {"10", 10, 10},
        {"55", 55, 55},          {"100", 100, 100}, {"101", 101, 100}, {"250", 250, 100},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // Erasing the section before each case keeps the missing-key row, and every later row,
        // independent of writes made by earlier rows.
        SettingsIni()->EraseSection(QStringLiteral("Param"));
        if (c.stored >= 0)
            SettingsIni()->WriteInteger(QStringLiteral("Param"), QStringLiteral("Height"), c.stored);
        // Clearing the modified flag first lets the case check that NewParam sets it again.
        TMapsList::SetModified(false);
        // Each new box must add exactly one ukCreate step, at the previous Current(), so the
        // creation can be undone on its own.
        const int steps = UndoStack.Current();
        TParameter *box = frame->NewParam();
        EXPECT_EQ(box->Height(), c.height);
        // New boxes land at (10, 10) and keep kind pkNone until a kind is given.
        EXPECT_EQ(QPoint(box->Left(), box->Top()), QPoint(10, 10));
        EXPECT_EQ(box->Type(), int(pkNone));
        EXPECT_TRUE(TMapsList::GetModified());
        EXPECT_EQ(UndoStack.Current(), steps + 1);
        EXPECT_EQ(UndoStack.Step(steps).Kind, ukCreate);
    }
    // One box per case: eight rows give eight boxes.
    EXPECT_EQ(frame->Params()->Count(), 8);

    // Undoing a creation takes the box off the page; redo brings it back.
    TParameter *last = frame->Params()->Get(7);
    // Undo and redo keep the same TParameter object, so IndexOf finds it back at position 7 and
    // the box is shown again.
    ASSERT_TRUE(UndoStack.Undo());
    EXPECT_EQ(frame->Params()->IndexOf(last), -1);
    UndoStack.Redo();
    EXPECT_EQ(frame->Params()->IndexOf(last), 7);
    EXPECT_FALSE(last->isHidden());
}

// The commands of other windows put a box where the user sees it, also on
// a page scrolled far down; a value dropped onto a box stays where it was
// dropped.
TEST_F(FrameMapParam_, AddedBoxesGoInViewDroppedOnesWhereDropped)
{
    // The tabs are shown at a fixed size, so the page's viewport is smaller than its canvas and
    // gets a vertical scroll bar.
    m_tabs.resize(600, 400);
    m_tabs.show();
    TFrameMap *frame = AddMap(QStringLiteral("m"), QStringLiteral("m"))->Frame();
    // A box at y 3000 stretches the canvas, so the scroll range grows beyond 2000.
    frame->NewParam()->move(10, 3000);
    QScrollBar *bar = frame->ScrollBox1->verticalScrollBar();
    // The scroll range follows the canvas size only after layout runs in the event loop, hence the
    // wait.
    ASSERT_TRUE(kortest::WaitUntil([&] { return bar->maximum() > 2000; }));
    bar->setValue(bar->maximum());
    // After scrolling to the bottom, the visible canvas rectangle starts at the bar's value. New
    // boxes from other windows are placed relative to that rectangle.
    ASSERT_EQ(frame->VisibleCanvasRect().top(), bar->maximum());

    TParameter *first = frame->AddNetVarParam(1, 1, QStringLiteral("a"));
    TParameter *second = frame->AddNetVarParam(2, 1, QStringLiteral("b"));
    // SeenAndApart checks that the two added boxes lie in the visible part of the canvas and do
    // not overlap.
    EXPECT_TRUE(kortest::SeenAndApart(*frame, {first, second}));

    // ValueDrag is a global; resetting it first drops fields left over from earlier drags.
    ValueDrag = TValueDrag();
    ValueDrag.Kind = pkNetVar;
    ValueDrag.NetVarIndex = 3;
    ValueDrag.NetVarGroup = 1;
    // The drop point is in canvas coordinates, not view coordinates, so it is taken from the first
    // box's position shifted right by 5 pixels.
    frame->AddDraggedValue(first->x() + 5, first->y());
    EXPECT_EQ(frame->Params()->Get(frame->Params()->Count() - 1)->pos(), first->pos() + QPoint(5, 0));
}

// The cases show what the header keeps up to the first colon: Latin letters, digits and signs such
// as '!'. Spaces, tabs, Cyrillic letters and the signs above 'z' ({, |, }, ~) are dropped. A title
// that starts with a colon gives an empty header.
TEST(ParamInOutHeader, KeepsLatinSignsUpToTheColon)
{
    const struct {
        const char *name;
        QString title;
        QString header;
    } kCases[] = {
        {"name, colon, Cyrillic words", QStringLiteral("AI1: Температура котла"), QStringLiteral("AI1")},
        {"colon first", QStringLiteral(":AI1"), QString()},
        {"no colon", QStringLiteral("D O\t1!z"), QStringLiteral("DO1!z")},
        {"signs above z dropped", QStringLiteral("a{b|c}d~e"), QStringLiteral("abcde")},
        {"Cyrillic only", QStringLiteral("Вход 1"), QStringLiteral("1")},
        {"empty", QString(), QString()},
    };
    // SCOPED_TRACE labels any failure with the case name.
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParamInOutHeader(c.title), c.header);
    }
}

// Each Add... call with a controller copies the controller's address into the box data and links
// the box to that TPlc. It also builds a header and a description from the caption and the
// controller's title.
TEST_F(FrameMapParam_, EachKindFillsItsBox)
{
    TFrameMap *frame = AddMap(QStringLiteral("m"), QStringLiteral("m"))->Frame();
    TPlc *plc = PutPlc(frame, QStringLiteral("127.0.0.41"), true);
    const QString title = plc->GetTitle();

    TParameter *cp = frame->AddControlPointParam(plc, Point(QStringLiteral("Температура котла 2")), 4);
    EXPECT_EQ(cp->Type(), int(pkControlPoint));
    // The expected headers take the first letter of each word and keep a number whole:
    // "Температура котла 2" gives ТК2, and "Уставка насоса" gives УН.
    EXPECT_EQ(cp->Hdr(), QStringLiteral("ТК2"));
    EXPECT_EQ(cp->Data().WpIndex, 4);
    EXPECT_EQ(cp->Data().IP, QStringLiteral("127.0.0.41"));
    EXPECT_EQ(cp->Plc(), plc);
    EXPECT_EQ(cp->Description(), QStringLiteral("Контрольная точка FBD: \n") + title
                                     + QStringLiteral("\nТемпература котла 2"));

    TParameter *sp = frame->AddSetPointParam(plc, SetPointAt(3, QStringLiteral("Уставка насоса")));
    EXPECT_EQ(sp->Type(), int(pkSetPoint));
    EXPECT_EQ(sp->Hdr(), QStringLiteral("УН"));
    EXPECT_EQ(sp->Data().SetPoint.Index, 3);
    EXPECT_TRUE(sp->Description().startsWith(QStringLiteral("Точка регулирования FBD: \n")));

    // For inputs and outputs the header comes from ParamInOutHeader, so "DO2: Насос" gives DO2,
    // while the description keeps the full title.
    TParameter *io = frame->AddPlcInOutParam(plc, 12, QStringLiteral("DO2: Насос"));
    EXPECT_EQ(io->Type(), int(pkPlcInOut));
    EXPECT_EQ(io->Hdr(), QStringLiteral("DO2"));
    EXPECT_EQ(io->Data().KorInOut, 12);
    EXPECT_EQ(io->Description(), QStringLiteral("Входной/выходной параметр: \n") + title
                                     + QStringLiteral("\nDO2: Насос"));

    TLmrItem unnamed;
    TParameter *kor = frame->AddLmrItemParam(plc, unnamed);
    EXPECT_EQ(kor->Type(), int(pkLmrItem));
    EXPECT_EQ(kor->Hdr(), QStringLiteral("П") + QString::number(kor->Id()));   // the default header stays
    EXPECT_EQ(kor->Description(), QStringLiteral("Значение KOR: \n") + title + QStringLiteral("\nНазвание: "));

    TCScriptVar var;
    var.Name = QStringLiteral("counter");
    var.Type = ctInt;
    var.Adr = 256;
    TParameter *cv = frame->AddCScriptVarParam(plc, var);
    EXPECT_EQ(cv->Type(), int(pkCScriptVar));
    // A script variable's header is its name unchanged, and its address is stored for the read
    // task.
    EXPECT_EQ(cv->Hdr(), QStringLiteral("counter"));
    EXPECT_EQ(cv->Data().CScriptVar.Adr, 256);

    // The value drag: a network variable has no controller and lands where
    // it was dropped.
    ValueDrag = TValueDrag();
    ValueDrag.Kind = pkNetVar;
    ValueDrag.NetVarIndex = 5;
    ValueDrag.NetVarGroup = 2;
    ValueDrag.Name = QStringLiteral("Давление");
    frame->AddDraggedValue(120, 80);
    TParameter *nv = frame->Params()->Get(frame->Params()->Count() - 1);
    EXPECT_EQ(nv->Type(), int(pkNetVar));
    // A network variable's header joins its index and group with a dot: index 5 and group 2 give
    // "5.2".
    EXPECT_EQ(nv->Hdr(), QStringLiteral("5.2"));
    EXPECT_EQ(QPoint(nv->Left(), nv->Top()), QPoint(120, 80));
    EXPECT_EQ(nv->Plc(), nullptr);
    EXPECT_EQ(nv->Description(), QStringLiteral("Сетевая переменная: \nДавление"));

    // An unknown kind, and a controller that was deleted while its value was
    // on its way, make nothing.
    const int count = frame->Params()->Count();
    // 7 matches none of the kinds handled, so the drop adds no box.
    ValueDrag.Kind = 7;
    frame->AddDraggedValue(0, 0);
    ValueDrag.Kind = pkControlPoint;
    ValueDrag.SetPlc(plc);
    frame->Plcs()->DeletePlc(plc);
    frame->AddDraggedValue(0, 0);
    EXPECT_EQ(frame->Params()->Count(), count);
}

// ---------------------------------------------------------------------------
// The value refresh

TEST_F(FrameMapParam_, RefreshQueuesOneReadPerActiveReachableLinkedBox)
{
    // Three controllers: here is reachable on a, away is unreachable on a, and other is reachable
    // on b but used by a box on a.
    TFrameMap *a = AddMap(QStringLiteral("a"), QStringLiteral("a"))->Frame();
    TFrameMap *b = AddMap(QStringLiteral("b"), QStringLiteral("b"))->Frame();
    TPlc *here = PutPlc(a, QStringLiteral("127.0.0.41"), true);
    TPlc *away = PutPlc(a, QStringLiteral("127.0.0.42"), false);
    TPlc *other = PutPlc(b, QStringLiteral("127.0.0.43"), true);
    // Threads that take nothing: the queues keep what the refresh put there.
    a->RestartMapThread();
    b->RestartMapThread();
    // Stopped threads keep their queues, so the counts below show exactly what each refresh added.
    a->Thread()->Stop();
    b->Thread()->Stop();

    TCScriptVar var;
    var.Name = QStringLiteral("counter");
    var.Type = ctInt;
    var.Adr = 0x1234;
    TLmrItem item;
    item.LmrName = QStringLiteral("T1");
    item.AddressRead = 77;

    // Of the boxes below, only cp, sp, cv and kor count for map a. inactive is switched off, the
    // box on away is unreachable, the set point -1 has no number, unlinked has no controller on
    // any map, and the network variable, the input/output box and the kind 0 box add no read. That
    // gives 4 tasks on a; cross goes to b, giving 1.
    TParameter *cp = a->AddControlPointParam(here, Point(QStringLiteral("A")), 2);
    TParameter *inactive = a->AddControlPointParam(here, Point(QStringLiteral("B")), 3);
    inactive->SetActive(false);
    a->AddControlPointParam(away, Point(QStringLiteral("C")), 4);               // unreachable
    a->AddSetPointParam(here, SetPointAt(-1));                                   // number unknown
    TParameter *sp = a->AddSetPointParam(here, SetPointAt(3));
    TParameter *cv = a->AddCScriptVarParam(here, var);
    TParameter *kor = a->AddLmrItemParam(here, item);
    TParameter *unlinked = a->AddControlPointParam(nullptr, Point(QStringLiteral("D")), 1);
    unlinked->Data().IP = QStringLiteral("127.0.0.99");                          // on no map
    TParameter *cross = a->AddControlPointParam(other, Point(QStringLiteral("E")), 6);
    TParameter *nv = a->AddNetVarParam(5, 2, QStringLiteral("n"));
    a->AddPlcInOutParam(here, 1, QStringLiteral("DI1"));
    a->NewParam();                                                               // kind 0
    // Links boxes to controllers by address across all maps. The box whose address lies on no map
    // stays unlinked.
    MapsList.ResolveParamPlcs();

    NetVars.Clear();
    // The entry is keyed by index 5 and group 2, the same pair as nv.
    TNetVar *entry = NetVars.FindOrAdd(5, 2);
    entry->Value = 17;

    MapsList.RequestParamValues();
    TMapTaskQueue &qa = a->Thread()->Tasks();
    TMapTaskQueue &qb = b->Thread()->Tasks();
    EXPECT_EQ(qa.Count(), 4);
    EXPECT_EQ(qb.Count(), 1);
    // A network variable shows nothing before its first update.
    EXPECT_EQ(nv->ValueText(), kParamUnknownText.toString());

    // The next tick queues nothing while every read is outstanding.
    entry->Updates = 1;
    // Once Updates is non-zero, the refresh copies the NetVars value into the box, so nv shows 17.
    // No task is added, because every earlier read is still outstanding.
    MapsList.RequestParamValues();
    EXPECT_EQ(qa.Count(), 4);
    EXPECT_EQ(qb.Count(), 1);
    EXPECT_EQ(nv->ValueText(), QStringLiteral("17"));

    // Each task names its box and what to read.
    std::map<qint32, TMapTask> tasks;
    // Take empties qa. Tasks are keyed by the box Id from GetReadTargetId, so each box appears
    // once and the size check catches duplicates.
    TMapTask task;
    while (qa.Take(task)) {
        std::int32_t id = 0;
        ASSERT_TRUE(task.GetReadTargetId(id));
        EXPECT_EQ(task.Ip, QStringLiteral("127.0.0.41"));
        tasks[id] = task;
    }
    ASSERT_EQ(tasks.size(), 4u);
    EXPECT_EQ(tasks[cp->Id()].Kind, tkReadParamControlPoint);
    // At offset 4 the task holds what to read: a 32-bit point number for control points and set
    // points, and a 16-bit address for the script variable.
    EXPECT_EQ(tasks[cp->Id()].GetI32(4), 2);
    EXPECT_EQ(tasks[sp->Id()].Kind, tkReadParamSetPoint);
    EXPECT_EQ(tasks[sp->Id()].GetI32(4), 3);
    EXPECT_EQ(tasks[cv->Id()].Kind, tkReadParamCVar);
    EXPECT_EQ(tasks[cv->Id()].GetU16(4), 0x1234);
    EXPECT_EQ(tasks[kor->Id()].Kind, tkReadParamKorValue);
    TLmrItem sent;
    // The KOR read carries the whole item, so its read address travels with the task.
    ASSERT_TRUE(tasks[kor->Id()].GetLmrItem(sent));
    EXPECT_EQ(sent.AddressRead, 77);
    // The box whose controller lies on the other map is read by that map's
    // thread.
    ASSERT_TRUE(qb.Take(task));
    EXPECT_EQ(task.Ip, QStringLiteral("127.0.0.43"));
    EXPECT_TRUE(qb.IsReadOutstanding(tkReadParamControlPoint, cross->Id()));

    // Finished reads are asked again at the next tick.
    for (const auto &[id, t] : tasks)
        qa.FinishTask(t);
    MapsList.RequestParamValues();
    EXPECT_EQ(qa.Count(), 4);
    EXPECT_EQ(qb.Count(), 0);
}

TEST_F(FrameMapParam_, ValuesReadByTheThreadReachTheirBoxesFormattedAndColoured)
{
    TSimFbd fbd;
    ASSERT_TRUE(fbd.Start(QStringLiteral("127.0.0.51"))) << fbd.sim.LastError().toStdString();
    // The two control points hold 1.0 and 12.5, and set point 0 holds 3.25.
    fbd.sim.SetControlPoints({{1, "A", 1.0f}, {1, "B", 12.5f}});
    fbd.sim.SetSetPoints({{1, -1000, 1000, "S", 3.25f}});

    TFrameMap *a = AddMap(QStringLiteral("a"), QStringLiteral("a"))->Frame();
    TFrameMap *b = AddMap(QStringLiteral("b"), QStringLiteral("b"))->Frame();
    // Reachable starts false. The map thread sets it once it reaches the simulator, which proves
    // the connection before any box is added.
    TPlc *plc = PutPlc(a, QStringLiteral("127.0.0.51"), false);
    a->RestartMapThread();
    ASSERT_TRUE(WaitUntil([&] { return plc->Reachable(); }));

    // Control point 1 is "B" at 12.5. The format "0.00" and a red alarm for values above 10 apply
    // to it.
    TParameter *cp = a->AddControlPointParam(plc, Point(QStringLiteral("B")), 1);
    cp->Data().Format = QStringLiteral("0.00");
    TColorAlarm *alarm = cp->Data().ColorAlarms.Add();
    alarm->Operation = coGreater;
    alarm->Value = 10;
    alarm->Color = clRed;
    // A box on another map is read through the controller's own map thread.
    TParameter *sp = b->AddSetPointParam(plc, SetPointAt(0, QStringLiteral("S")));

    // One refresh queues both reads. The values come back through TSimFbd's result routing on
    // other threads, hence the waits.
    MapsList.RequestParamValues();
    EXPECT_TRUE(WaitUntil([&] { return cp->ValueText() == FormatFloatMask(QStringLiteral("0.00"), 12.5); }))
        << cp->ValueText().toStdString();
    EXPECT_EQ(cp->Data().ValueColor, clRed);
    // With no format set, the set point is shown through the mask "0.###", which gives 3.25 here.
    EXPECT_TRUE(WaitUntil([&] { return sp->ValueText() == FormatFloatMask(QStringLiteral("0.###"), 3.25); }))
        << sp->ValueText().toStdString();

    // Below the alarm the value area takes the normal colour again.
    fbd.sim.SetFloat(0x2000 + 2, 7.0f);
    // Control point 1 lies two registers after control point 0 at 0x2000, one float per two
    // registers, so this write changes "B" to 7.0. Each wait pass asks for a new refresh, because
    // a finished read is queued again only by the next refresh.
    ASSERT_TRUE(WaitUntil(
        [&] {
            MapsList.RequestParamValues();
            return cp->ValueText() == FormatFloatMask(QStringLiteral("0.00"), 7.0);
        }));
    // Below the alarm limit the value colour falls back to the box's own Color.
    EXPECT_EQ(cp->Data().ValueColor, cp->Data().Color);
}

// ---------------------------------------------------------------------------
// Values by Id

namespace {

// Every box on every map and the text it shows.
std::map<const TParameter *, QString> ShownTexts()
{
    // Keyed by box pointer, so map and box order do not matter, and the sizes can be compared
    // before and after a post.
    std::map<const TParameter *, QString> shown;
    for (int m = 0; m < MapsList.Count(); ++m) {
        const TParameterList *params = MapsList.Get(m)->Frame()->Params();
        for (int i = 0; i < params->Count(); ++i)
            shown[params->Get(i)] = params->Get(i)->ValueText();
    }
    return shown;
}

// Posts a new value for id to the maps list the way the worker-results
// router does; exactly box (none: no box at all) must show it.
void ExpectValueReachesOnly(qint32 id, const TParameter *box)
{
    // The value grows by one on each call, starting at 1001. A posted number therefore differs
    // from anything shown earlier, and a box that was reached shows a visible change.
    static int value = 1000;
    ++value;
    const auto before = ShownTexts();
    // The post goes through the TParamValueReceiver interface, the same one TSimFbd hands to
    // TWorkerResults through SetParamReceiver.
    TParamValueReceiver &receiver = MapsList;
    receiver.SetParamDoubleById(id, value);
    const auto after = ShownTexts();
    // A change in size would mean the post added or removed a box.
    ASSERT_EQ(after.size(), before.size());
    for (const auto &[shown, text] : after) {
        if (shown == box)
            EXPECT_EQ(text, QString::number(value)) << "id " << id;
        else
            EXPECT_EQ(text, before.at(shown)) << "id " << id << " reached " << shown->Id();
    }
    // A box that exists but sits on no map would pass the loop unnoticed, since the loop only
    // visits boxes in after.
    if (box) {
        EXPECT_EQ(after.count(box), 1u) << "id " << id << ": its box is on no map";
    }
}

} // namespace

// Nine boxes, three new ones on each map: boxes[0..2] on a, boxes[3..5] on b and boxes[6..8] on c.
TEST_F(FrameMapParam_, ValueReachesExactlyTheBoxOfItsIdOnAnyMap)
{
    TMapItem *maps[] = {AddMap(QStringLiteral("a"), QStringLiteral("a")), AddMap(QStringLiteral("b"), QStringLiteral("b")),
                        AddMap(QStringLiteral("c"), QStringLiteral("c"))};
    std::vector<TParameter *> boxes;
    for (TMapItem *map : maps)
        for (int i = 0; i < 3; ++i)
            boxes.push_back(map->Frame()->NewParam());
    for (const TParameter *box : boxes)
        ExpectValueReachesOnly(box->Id(), box);
    // Ids 0 and -1, and one that is 1000 above ParameterIdCounter, match no box.
    const qint32 unused = ParameterIdCounter + 1000;
    for (qint32 id : {0, -1, unused})
        ExpectValueReachesOnly(id, nullptr);

    // A deleted box waits in the undo stack: its values go nowhere until
    // undo puts it back.
    TParameter *deleted = boxes[4];
    // The deleted box keeps its text while it is off the page, which shows the post did not reach
    // it.
    const QString shownBefore = deleted->ValueText();
    maps[1]->Frame()->DeleteParam(deleted);
    ASSERT_EQ(maps[1]->Frame()->Params()->IndexOf(deleted), -1);
    ExpectValueReachesOnly(deleted->Id(), nullptr);
    EXPECT_EQ(deleted->ValueText(), shownBefore);
    // Undo puts the same object back, so its old Id reaches it again.
    ASSERT_TRUE(UndoStack.Undo());
    ASSERT_GE(maps[1]->Frame()->Params()->IndexOf(deleted), 0);
    ExpectValueReachesOnly(deleted->Id(), deleted);
    ExpectValueReachesOnly(boxes[5]->Id(), boxes[5]);

    // A deleted map takes its boxes along; the others still get theirs.
    std::vector<qint32> goneIds;
    for (int i = 0; i < 3; ++i)
        goneIds.push_back(boxes[size_t(i)]->Id());
    // Deleting map a removes boxes[0..2] along with it.
    MapsList.Delete(MapsList.IndexOf(maps[0]));
    for (qint32 id : goneIds)
        ExpectValueReachesOnly(id, nullptr);
    for (size_t i = 3; i < boxes.size(); ++i)
        ExpectValueReachesOnly(boxes[i]->Id(), boxes[i]);

    // A map reloaded from its file has new boxes with new Ids.
    ASSERT_TRUE(QDir().mkpath(maps[2]->GetFolderPath()));
    QString why;
    ASSERT_TRUE(maps[2]->SaveToFile(&why)) << why.toStdString();
    goneIds.clear();
    for (size_t i = 6; i < boxes.size(); ++i)
        goneIds.push_back(boxes[i]->Id());
    // The Ids of map c's boxes before the reload; none of them may reach the reloaded boxes.
    MapsList.Delete(MapsList.IndexOf(maps[2]));
    TMapItem *reloaded = OpenMap(QStringLiteral("c"));
    TParameterList *params = reloaded->Frame()->Params();
    ASSERT_EQ(params->Count(), 3);
    for (qint32 id : goneIds)
        ExpectValueReachesOnly(id, nullptr);
    for (int i = 0; i < params->Count(); ++i)
        ExpectValueReachesOnly(params->Get(i)->Id(), params->Get(i));
    // deleted lies on map b, which the reload leaves alone.
    ExpectValueReachesOnly(deleted->Id(), deleted);
    // FindParamById finds a reloaded box by its new Id.
    EXPECT_EQ(MapsList.FindParamById(params->Get(0)->Id()), params->Get(0));
}

// ---------------------------------------------------------------------------
// The set point

TEST_F(FrameMapParam_, CtrlClickOnASetPointWritesItLowWordFirst)
{
    TSimFbd fbd;
    ASSERT_TRUE(fbd.Start(QStringLiteral("127.0.0.52"))) << fbd.sim.LastError().toStdString();
    // Two set points at 1.0 and 2.0; the box below uses set point 1.
    fbd.sim.SetSetPoints({{1, -1000, 1000, "S0", 1.0f}, {1, -1000, 1000, "S1", 2.0f}});

    TFrameMap *frame = AddMap(QStringLiteral("m"), QStringLiteral("m"))->Frame();
    TPlc *plc = PutPlc(frame, QStringLiteral("127.0.0.52"), false);
    frame->RestartMapThread();
    ASSERT_TRUE(WaitUntil([&] { return plc->Reachable(); }));
    TParameter *box = frame->AddSetPointParam(plc, SetPointAt(1, QStringLiteral("S1")));

    bool seen = false;
    // "42,5" is typed with a comma; the dialog must take it as 42.5, since the written bytes are
    // compared with FloatWireBytes(42.5f).
    AnswerSetPointDialog(QStringLiteral("42,5"), &seen);
    // Ctrl with a left click opens the set point dialog; the press must not count as a drag of the
    // box.
    Click(box, QPoint(3, 3), Qt::LeftButton, Qt::ControlModifier);
    EXPECT_TRUE(seen);
    // After OK the dialog is gone and FormFbdSetPoint is null again.
    EXPECT_EQ(FormFbdSetPoint, nullptr);
    // Set point 1 lies at 0x2802, two registers after set point 0 at 0x2800.
    EXPECT_TRUE(WaitUntil([&] { return fbd.sim.Bytes(0x2802, 2) == FloatWireBytes(42.5f); }))
        << fbd.sim.Bytes(0x2802, 2).toHex().toStdString();
    // Set point 0 is untouched; the box is not moved by the click.
    EXPECT_FLOAT_EQ(fbd.sim.Float(0x2800), 1.0f);
    EXPECT_EQ(QPoint(box->Left(), box->Top()), QPoint(10, 10));

    // The menu command does the same.
    frame->ParamPopupComponent = box;
    // Emitting aboutToShow runs the handler that shows or hides commands for ParamPopupComponent,
    // without opening the menu.
    emit frame->PopupMenuParam->aboutToShow();
    EXPECT_TRUE(frame->pmChangeParam->isVisible());
    AnswerSetPointDialog(QStringLiteral("-3"), &seen);
    frame->pmChangeParam->trigger();
    // The second answer, "-3", is written through the same dialog from the menu command.
    EXPECT_TRUE(WaitUntil([&] { return fbd.sim.Float(0x2802) == -3.0f; }));
}

// The dialog opens at the value the box shows now, or empty with OK
// disabled while it shows none; a write that fails says so with the
// controller's name.
TEST_F(FrameMapParam_, SetPointDialogStartsFromTheValueShownAndAFailedWriteIsReported)
{
    TSimFbd fbd;
    ASSERT_TRUE(fbd.Start(QStringLiteral("127.0.0.53"))) << fbd.sim.LastError().toStdString();
    // Set point 1 holds 70, the value the box must show before the second opening.
    fbd.sim.SetSetPoints({{1, -1000, 1000, "S0", 1.0f}, {1, -1000, 1000, "S1", 70.0f}});

    TFrameMap *frame = AddMap(QStringLiteral("m"), QStringLiteral("m"))->Frame();
    TPlc *plc = PutPlc(frame, QStringLiteral("127.0.0.53"), false);
    // The name is set so that the error message below can be checked for it.
    plc->SetName(QStringLiteral("Котёл"));
    frame->RestartMapThread();
    ASSERT_TRUE(WaitUntil([&] { return plc->Reachable(); }));
    // The box's stored copy holds 0, as a map file made long ago would.
    TParameter *box = frame->AddSetPointParam(plc, SetPointAt(1, QStringLiteral("S1")));

    // Records what the dialog showed before Cancel closed it.
    struct TSeen
    {
        bool shown = false;
        QString text;
        bool okEnabled = false;
    };
    const auto openAndCancel = [&](TSeen &seen) {
        // seen is held by reference. It is a local of the test body, which outlives the timer even
        // when no dialog opens.
        QTimer::singleShot(0, [&seen] {
            if (!FormFbdSetPoint)
                return;
            seen.shown = true;
            seen.text = FormFbdSetPoint->Edit1->text();
            seen.okEnabled = FormFbdSetPoint->Button1->isEnabled();
            FormFbdSetPoint->Button2->click();
        });
        Click(box, QPoint(3, 3), Qt::LeftButton, Qt::ControlModifier);
    };

    TSeen before;
    openAndCancel(before);
    ASSERT_TRUE(before.shown);
    // Before any read the box shows no value, so the edit starts empty and OK stays disabled.
    EXPECT_EQ(before.text, QString());
    EXPECT_FALSE(before.okEnabled);

    // The refresh is repeated until the simulator's 70 reaches the box.
    ASSERT_TRUE(WaitUntil(
        [&] {
            MapsList.RequestParamValues();
            return box->ValueText() == QStringLiteral("70");
        }));
    TSeen after;
    openAndCancel(after);
    ASSERT_TRUE(after.shown);
    EXPECT_EQ(after.text, QStringLiteral("70"));
    EXPECT_TRUE(after.okEnabled);

    // The controller refuses writes: the user is told, by name and reason.
    fbd.sim.SetFaultFilter(16, -1);
    fbd.sim.SetException(4);
    m_dialogs.calls.clear();
    bool seen = false;
    AnswerSetPointDialog(QStringLiteral("42"), &seen);
    Click(box, QPoint(3, 3), Qt::LeftButton, Qt::ControlModifier);
    ASSERT_TRUE(seen);
    // The error is reported only after the thread's write fails, so the test waits for it.
    ASSERT_TRUE(WaitUntil([&] { return !m_dialogs.calls.empty(); }));
    EXPECT_EQ(m_dialogs.calls[0].kind, kortest::TFakeDialogs::TKind::MessageError);
    // The message names the controller by its name and its address.
    EXPECT_TRUE(m_dialogs.calls[0].text.startsWith(
        QStringLiteral("Не удалось записать значение точки регулирования в контроллер \"Котёл\" (127.0.0.53):\n")))
        << m_dialogs.calls[0].text.toStdString();
    // The refused write leaves set point 1 at 70.
    EXPECT_FLOAT_EQ(fbd.sim.Float(0x2802), 70.0f);
}

// A controller that stops answering: its box shows "?" with the next
// refresh after the poll that failed, never the value it read last.
TEST_F(FrameMapParam_, BoxOfAControllerThatGoesAwayShowsUnknown)
{
    TSimFbd fbd;
    ASSERT_TRUE(fbd.Start(QStringLiteral("127.0.0.54"))) << fbd.sim.LastError().toStdString();
    fbd.sim.SetControlPoints({{1, "A", 61.5f}});
    TFrameMap *frame = AddMap(QStringLiteral("m"), QStringLiteral("m"))->Frame();
    TPlc *plc = PutPlc(frame, QStringLiteral("127.0.0.54"), false);
    frame->RestartMapThread();
    ASSERT_TRUE(WaitUntil([&] { return plc->Reachable(); }));
    // Control point 0 is "A" at 61.5.
    TParameter *box = frame->AddControlPointParam(plc, Point(QStringLiteral("A")), 0);
    ASSERT_TRUE(WaitUntil(
        [&] {
            MapsList.RequestParamValues();
            return box->ValueText() == QStringLiteral("61.5");
        }));

    // Stopping the simulator makes the next poll fail, and the thread marks the controller
    // unreachable.
    fbd.sim.Stop();
    ASSERT_TRUE(WaitUntil([&] { return !plc->Reachable(); }));
    // A single refresh after that must replace 61.5 with "?".
    MapsList.RequestParamValues();
    EXPECT_EQ(box->ValueText(), QStringLiteral("?"));
}

TEST_F(FrameMapParam_, SetPointEditNeedsAReachableControllerAndANumber)
{
    TFrameMap *frame = AddMap(QStringLiteral("m"), QStringLiteral("m"))->Frame();
    TPlc *reachable = PutPlc(frame, QStringLiteral("127.0.0.41"), true);
    TPlc *unreachable = PutPlc(frame, QStringLiteral("127.0.0.42"), false);
    // The thread is started and then stopped, so any write task would stay in its queue for the
    // last check to count.
    frame->RestartMapThread();
    frame->Thread()->Stop();

    struct TRow
    {
        const char *name;
        TParameter *box;
    };
    unreachable->SetName(QStringLiteral("Котёл"));
    // kRows[i] pairs with the message kWhy[i].
    const TRow kRows[] = {
        {"unreachable", frame->AddSetPointParam(unreachable, SetPointAt(1))},
        {"no number", frame->AddSetPointParam(reachable, SetPointAt(-1))},
    };
    // The second message names the set point by its caption, the default "Уставка" from
    // SetPointAt.
    const QString kWhy[] = {
        QStringLiteral("Контроллер \"Котёл\" (127.0.0.42) недоступен: значение не записано."),
        QStringLiteral("Точка регулирования \"Уставка\" не найдена в контроллере: значение не записано."),
    };
    for (size_t i = 0; i < std::size(kRows); ++i) {
        const TRow &row = kRows[i];
        SCOPED_TRACE(row.name);
        m_dialogs.calls.clear();
        bool seen = false;
        AnswerSetPointDialog(QStringLiteral("1"), &seen);
        // Three ways to open the editor are tried: Ctrl+click, the double-click signal and
        // EditParamSetPoint directly. Each must refuse before the dialog shows.
        Click(row.box, QPoint(3, 3), Qt::LeftButton, Qt::ControlModifier);
        emit row.box->DblClick(row.box);
        frame->EditParamSetPoint(row.box);
        // processEvents lets the pending answer timer run, so a dialog opened by mistake would set
        // seen.
        QCoreApplication::processEvents();
        EXPECT_FALSE(seen);
        // Each attempt says why nothing is written.
        ASSERT_FALSE(m_dialogs.calls.empty());
        for (const auto &call : m_dialogs.calls) {
            EXPECT_EQ(call.kind, kortest::TFakeDialogs::TKind::MessageError);
            EXPECT_EQ(call.text, kWhy[i]);
        }
        // The menu command for changing the value is hidden for such a box.
        frame->ParamPopupComponent = row.box;
        emit frame->PopupMenuParam->aboutToShow();
        EXPECT_FALSE(frame->pmChangeParam->isVisible());
    }
    // No write task was queued in either row.
    EXPECT_EQ(frame->Thread()->Tasks().Count(), 0);
}

// A map file whose set point number lies past the set point area (27648:
// 0x2800 + 2 x 27648 wraps to register 0, the digital outputs). The box
// must neither read the I/O registers as its value nor write them; its
// caption finds the set point again.
TEST_F(FrameMapParam_, SetPointNumberPastItsAreaInAMapFileNeverReachesTheIoRegisters)
{
    TSimFbd fbd;
    ASSERT_TRUE(fbd.Start(QStringLiteral("127.0.0.57"))) << fbd.sim.LastError().toStdString();
    // Control point C0 holds 4.0; its value arriving marks that the earlier read has been served.
    fbd.sim.SetControlPoints({{1, "C0", 4.0f}});
    fbd.sim.SetSetPoints({{1, -1000, 1000, "S0", 1.0f}, {1, -1000, 1000, "S1", 2.0f}});
    // What a read at register 0 would show: outputs and inputs as a float.
    fbd.sim.SetFloat(0x0000, 1.5f);
    {
        // The map is built and saved in its own scope, because its pointers are stale after
        // MapsList.Clear below.
        TMapItem *map = AddMap(QStringLiteral("m"), QStringLiteral("m"));
        TPlc *plc = PutPlc(map->Frame(), QStringLiteral("127.0.0.57"), false);
        map->Frame()->AddSetPointParam(plc, SetPointAt(1, QStringLiteral("S1")));
        // Read after the set point box: its value shows the first one was served.
        map->Frame()->AddControlPointParam(plc, Point(QStringLiteral("C0")), 0);
        ASSERT_TRUE(QDir().mkpath(map->GetFolderPath()));
        QString why;
        ASSERT_TRUE(map->SaveToFile(&why)) << why.toStdString();
    }
    MapsList.Clear();
    // The saved file stores the set point number as "SpIndex=1". The test rewrites that entry to
    // 27648 and writes the file back.
    QByteArray text = kortest::ReadAll(MapFile(QStringLiteral("m")));
    ASSERT_TRUE(text.contains("SpIndex=1\r\n"));
    text.replace("SpIndex=1\r\n", "SpIndex=27648\r\n");
    WriteMapFile(QStringLiteral("m"), text);

    // A local TFakeDialogs catches the messages shown during loading and the steps after it.
    kortest::TFakeDialogs dialogs;
    TFrameMap *frame = OpenMap(QStringLiteral("m"))->Frame();
    MapsList.ResolveParamPlcs();
    ASSERT_EQ(frame->Params()->Count(), 2);
    TParameter *sp = frame->Params()->Get(0);
    TParameter *cp = frame->Params()->Get(1);
    // Loading rejects the out-of-area number and keeps -1, the unknown marker SetPointAt also
    // uses.
    EXPECT_EQ(sp->Data().SetPoint.Index, -1);
    TPlc *plc = frame->Plcs()->FindByIp(QStringLiteral("127.0.0.57"));
    ASSERT_NE(plc, nullptr);
    frame->RestartMapThread();
    ASSERT_TRUE(WaitUntil([&] { return plc->Reachable(); }));

    // The set point is not read, so its value stays unknown while the control point's 4 arrives.
    MapsList.RequestParamValues();
    ASSERT_TRUE(WaitUntil([&] { return cp->ValueText() == QStringLiteral("4"); }))
        << cp->ValueText().toStdString();
    EXPECT_TRUE(IsUnknownValue(sp->Data().Value)) << sp->ValueText().toStdString();

    bool seen = false;
    AnswerSetPointDialog(QStringLiteral("5"), &seen);
    // With no number the editor refuses before the dialog opens.
    frame->EditParamSetPoint(sp);
    QCoreApplication::processEvents();
    EXPECT_FALSE(seen) << "no set point number, no dialog";

    // The caption finds set point 1: read and written at 0x2802.
    TSetPointList list;
    list.Add(SetPointAt(0, QStringLiteral("S0")));
    list.Add(SetPointAt(1, QStringLiteral("S1")));
    // RelinkSetPoints matches the box by caption against the controller's list and gives it back
    // index 1.
    MapsList.RelinkSetPoints(plc, list);
    EXPECT_EQ(sp->Data().SetPoint.Index, 1);
    ASSERT_TRUE(WaitUntil(
        [&] {
            MapsList.RequestParamValues();
            return sp->ValueText() == QStringLiteral("2");
        }))
        << sp->ValueText().toStdString();
    AnswerSetPointDialog(QStringLiteral("42"), &seen);
    frame->EditParamSetPoint(sp);
    EXPECT_TRUE(seen);
    EXPECT_TRUE(WaitUntil([&] { return fbd.sim.Float(0x2802) == 42.0f; }));
    // Exactly one register write happened in the whole test, and register 0 still holds 1.5, so
    // the out-of-area number wrote nothing.
    EXPECT_EQ(fbd.sim.RequestCount(kFnWriteRegisters), 1u);
    EXPECT_EQ(fbd.sim.Float(0x0000), 1.5f);
}

// ---------------------------------------------------------------------------
// Mouse and menu

TEST_F(FrameMapParam_, ShiftOrMiddleClickTogglesTheSelectionAndStartsNoDrag)
{
    TFrameMap *frame = AddMap(QStringLiteral("m"), QStringLiteral("m"))->Frame();
    TParameter *box = frame->NewParam();
    const int steps = UndoStack.Current();

    // A middle press toggles the selection on, and a Shift+left press toggles it off again.
    // Neither press starts a drag, even when the pointer then moves to (60, 60), so the box stays
    // at (10, 10) and no undo step is recorded.
    SendMouse(box, QEvent::MouseButtonPress, QPoint(3, 3), Qt::MiddleButton, Qt::MiddleButton);
    SendMouse(box, QEvent::MouseMove, QPoint(60, 60), Qt::NoButton, Qt::MiddleButton);
    SendMouse(box, QEvent::MouseButtonRelease, QPoint(60, 60), Qt::MiddleButton, Qt::NoButton);
    EXPECT_TRUE(box->Selected());
    SendMouse(box, QEvent::MouseButtonPress, QPoint(3, 3), Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
    SendMouse(box, QEvent::MouseMove, QPoint(60, 60), Qt::NoButton, Qt::LeftButton, Qt::ShiftModifier);
    SendMouse(box, QEvent::MouseButtonRelease, QPoint(60, 60), Qt::LeftButton, Qt::NoButton, Qt::ShiftModifier);
    EXPECT_FALSE(box->Selected());
    EXPECT_EQ(QPoint(box->Left(), box->Top()), QPoint(10, 10));
    EXPECT_EQ(UndoStack.Current(), steps);
}

TEST_F(FrameMapParam_, DragsMoveTheBoxOrTheSelectionAsOneUndoStep)
{
    TFrameMap *frame = AddMap(QStringLiteral("m"), QStringLiteral("m"))->Frame();
    TParameter *a = frame->NewParam();
    TParameter *b = frame->NewParam();
    TParameter *c = frame->NewParam();
    a->move(10, 10);
    b->move(10, 100);
    c->move(10, 200);
    const int steps = UndoStack.Current();

    // Under five pixels, or back to the start: nothing moves, nothing is
    // recorded.
    DragBox(frame, a, QPoint(5, 5), {QPoint(17, 17)});
    // A grab at (5, 5) in a at (10, 10) is canvas (15, 15); moving to (17, 17) is only 2 pixels.
    // The second drag passes (60, 60) but ends at (15, 15), the start point, so it records no step
    // either.
    EXPECT_EQ(a->pos(), QPoint(10, 10));
    DragBox(frame, a, QPoint(5, 5), {QPoint(60, 60), QPoint(15, 15)});
    EXPECT_EQ(a->pos(), QPoint(10, 10));
    EXPECT_EQ(UndoStack.Current(), steps);

    // An unselected box moves alone; the grab point stays under the pointer.
    DragBox(frame, a, QPoint(5, 5), {QPoint(40, 40), QPoint(305, 55)});
    // The box follows the pointer minus the grab offset: (305, 55) minus (5, 5) gives (300, 50).
    EXPECT_EQ(a->pos(), QPoint(300, 50));
    EXPECT_EQ(b->pos(), QPoint(10, 100));
    EXPECT_EQ(UndoStack.Current(), steps + 1);

    // A selected box takes the selection along: one step for all of them.
    b->SetSelected(true);
    c->SetSelected(true);
    // b at (10, 100), grabbed at (5, 5), is canvas (15, 105). Ending at (115, 125) moves it by
    // (100, 20), so b goes to (110, 120) and c from (10, 200) to (110, 220). a is not selected and
    // stays.
    DragBox(frame, b, QPoint(5, 5), {QPoint(40, 120), QPoint(115, 125)});
    EXPECT_EQ(b->pos(), QPoint(110, 120));
    EXPECT_EQ(c->pos(), QPoint(110, 220));
    EXPECT_EQ(a->pos(), QPoint(300, 50));
    EXPECT_EQ(UndoStack.Current(), steps + 2);
    // One Undo puts both selected boxes back.
    ASSERT_TRUE(UndoStack.Undo());
    EXPECT_EQ(b->pos(), QPoint(10, 100));
    EXPECT_EQ(c->pos(), QPoint(10, 200));
    EXPECT_EQ(a->pos(), QPoint(300, 50));
}

TEST_F(FrameMapParam_, PropertiesOpenForOtherKindsAndCloseWithTheirBox)
{
    TFrameMap *frame = AddMap(QStringLiteral("m"), QStringLiteral("m"))->Frame();
    // A network variable box, so Ctrl+click on it does not edit a set point.
    TParameter *box = frame->AddNetVarParam(1, 1, QStringLiteral("n"));

    // Without the properties window the command is disabled and a double
    // click does nothing.
    frame->ParamPopupComponent = box;
    emit frame->PopupMenuParam->aboutToShow();
    EXPECT_FALSE(frame->pmParamProperties->isEnabled());
    Click(box, QPoint(3, 3), Qt::LeftButton, Qt::ControlModifier);

    std::vector<TParameter *> opened;
    QPointer<QWidget> window;
    // The opener gets the page as owner, the box and the page's list, and returns the window it
    // made. WA_DeleteOnClose and the QPointer let the test see when that window is destroyed.
    SetParamPropertiesOpener([&](QWidget *owner, TParameter *p, TParameterList *params) -> QWidget * {
        EXPECT_EQ(params, frame->Params());
        opened.push_back(p);
        window = new QWidget(owner, Qt::Window);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->show();
        return window;
    });
    emit frame->PopupMenuParam->aboutToShow();
    EXPECT_TRUE(frame->pmParamProperties->isEnabled());
    Click(box, QPoint(3, 3), Qt::LeftButton, Qt::ControlModifier);
    // Ctrl+click on a box that is not a set point opens its properties exactly once.
    ASSERT_EQ(opened, std::vector<TParameter *>{box});
    ASSERT_FALSE(window.isNull());
    EXPECT_TRUE(window->isVisible());

    // Deleted, the box lives on in the undo step and so does its window;
    // once the step is dropped the box is destroyed and the window closes.
    frame->DeleteParam(box);
    EXPECT_FALSE(window.isNull());
    // Dropping every undo step destroys the deleted box; its properties window then closes and
    // deletes itself. The wait allows up to one second for the deferred deletion.
    UndoStack.ClearFrom(0);
    EXPECT_TRUE(WaitUntil([&] { return window.isNull(); }, std::chrono::milliseconds(1000)));
}

TEST_F(FrameMapParam_, DeletingASelectedBoxRemovesTheSelectionInOneStep)
{
    TFrameMap *frame = AddMap(QStringLiteral("m"), QStringLiteral("m"))->Frame();
    TParameter *a = frame->NewParam();
    TParameter *b = frame->NewParam();
    TParameter *c = frame->NewParam();
    a->move(10, 10);
    b->move(20, 100);
    c->move(30, 200);
    a->SetSelected(true);
    c->SetSelected(true);
    TMapsList::SetModified(false);
    const int steps = UndoStack.Current();

    // The delete command acts on the box the menu was opened for. Since c is selected, a goes with
    // it, both in one ukDelete step with two entries.
    frame->ParamPopupComponent = c;
    frame->pmParamDel->trigger();
    EXPECT_EQ(frame->Params()->Count(), 1);
    EXPECT_EQ(frame->Params()->Get(0), b);
    EXPECT_TRUE(TMapsList::GetModified());
    EXPECT_EQ(UndoStack.Current(), steps + 1);
    EXPECT_EQ(UndoStack.Step(steps).Kind, ukDelete);
    EXPECT_EQ(UndoStack.Step(steps).Entries.size(), 2u);

    // Undo puts both back where they stood; redo takes them off again.
    ASSERT_TRUE(UndoStack.Undo());
    EXPECT_EQ(frame->Params()->Count(), 3);
    EXPECT_EQ(a->pos(), QPoint(10, 10));
    EXPECT_EQ(c->pos(), QPoint(30, 200));
    EXPECT_FALSE(a->isHidden());
    // Restored boxes come back unselected.
    EXPECT_FALSE(a->Selected());
    UndoStack.Redo();
    EXPECT_EQ(frame->Params()->Count(), 1);

    // The framed box goes alone.
    frame->ShapeSelect->setGeometry(15, 95, 30, 30);
    // After redo only b remains. The band at (15, 95), sized 30 by 30, overlaps it, and
    // EndRubberBand makes b current.
    frame->ShapeSelect->Tag = ssRubberBand;
    frame->EndRubberBand();
    ASSERT_EQ(frame->CurrentParam, b);
    // DeleteCurrentParam removes only the current box, clears CurrentParam and hides the band
    // frame.
    frame->DeleteCurrentParam();
    EXPECT_EQ(frame->Params()->Count(), 0);
    EXPECT_EQ(frame->CurrentParam, nullptr);
    EXPECT_TRUE(frame->ShapeSelect->isHidden());
    ASSERT_TRUE(UndoStack.Undo());
    EXPECT_EQ(frame->Params()->Get(0), b);
    EXPECT_EQ(b->pos(), QPoint(20, 100));
}

TEST_F(FrameMapParam_, MenuShowsArrangementOnlyForASelection)
{
    TFrameMap *frame = AddMap(QStringLiteral("m"), QStringLiteral("m"))->Frame();
    TParameter *boxes[3] = {frame->NewParam(), frame->NewParam(), frame->NewParam()};

    // Align needs at least two selected boxes, with the menu opened on a selected one; allocate
    // needs three. A menu opened on an unselected box hides both.
    const struct {
        const char *name;
        int selected;      // boxes 0 .. selected-1 are selected
        int popupOn;
        bool align, allocate;
    } kRows[] = {
        {"nothing selected", 0, 0, false, false},
        {"one selected", 1, 0, false, false},
        {"two selected", 2, 0, true, false},
        {"three selected", 3, 2, true, true},
        {"opened on an unselected box", 2, 2, false, false},
    };
    for (const auto &row : kRows) {
        SCOPED_TRACE(row.name);
        for (int i = 0; i < 3; ++i)
            boxes[i]->SetSelected(i < row.selected);
        frame->ParamPopupComponent = boxes[row.popupOn];
        emit frame->PopupMenuParam->aboutToShow();
        EXPECT_EQ(frame->pmParamLeftAlign->isVisible(), row.align);
        EXPECT_EQ(frame->pmAllocate->isVisible(), row.allocate);
        // Changing the value is hidden for kind 0 boxes, while delete is always offered.
        EXPECT_FALSE(frame->pmChangeParam->isVisible());
        EXPECT_TRUE(frame->pmParamDel->isVisible());
    }
}

// ---------------------------------------------------------------------------
// The map file

TEST_F(FrameMapParam_, BoxesAreSavedAndLoadedWithTheMap)
{
    TMapItem *map = AddMap(QStringLiteral("m"), QStringLiteral("m"));
    TPlc *plc = PutPlc(map->Frame(), QStringLiteral("127.0.0.41"), true);
    TParameter *cp = map->Frame()->AddControlPointParam(plc, Point(QStringLiteral("Давление")), 2);
    cp->move(140, 70);
    map->Frame()->AddNetVarParam(5, 2, QStringLiteral("n"))->move(30, 300);
    ASSERT_TRUE(QDir().mkpath(map->GetFolderPath()));
    QString why;
    ASSERT_TRUE(map->SaveToFile(&why)) << why.toStdString();

    MapsList.Clear();
    TMapItem *loaded = OpenMap(QStringLiteral("m"));
    // Loaded boxes are linked to controllers only by ResolveParamPlcs, which finds the controller
    // saved with the map by its address.
    MapsList.ResolveParamPlcs();
    TParameterList *params = loaded->Frame()->Params();
    ASSERT_EQ(params->Count(), 2);
    EXPECT_EQ(params->Get(0)->Type(), int(pkControlPoint));
    // The header is rebuilt from the caption "Давление" as Д.
    EXPECT_EQ(params->Get(0)->Hdr(), QStringLiteral("Д"));
    EXPECT_EQ(params->Get(0)->pos(), QPoint(140, 70));
    EXPECT_EQ(params->Get(0)->Data().WpIndex, 2);
    EXPECT_EQ(params->Get(0)->Plc(), loaded->Plcs()->FindByIp(QStringLiteral("127.0.0.41")));
    EXPECT_EQ(params->Get(1)->Hdr(), QStringLiteral("5.2"));
    EXPECT_EQ(params->Get(1)->pos(), QPoint(30, 300));
    // Loaded boxes are placed on the page's canvas widget, so their positions are canvas
    // coordinates.
    EXPECT_EQ(params->Get(0)->parentWidget(), static_cast<QWidget *>(loaded->Frame()->Canvas));
}

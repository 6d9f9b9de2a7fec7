/*
 * Tests the floating window that follows the pointer during a value drag: its size and position,
 * which releases and keys it ignores or obeys, and where a drop lands (a box on the current map
 * page, a chart window under the pointer, or a new chart window). The fixture routes the pointer
 * position, tick count, main-window check and current map page to its own fields through
 * SetDragHooks, so a test moves the pointer or clock just by assigning them before sending events.
 * TFakeCharts registers itself as the chart drop target for its lifetime and records every
 * request. Each test starts a drag with Start, sends releases timed from the window's StartTick,
 * then checks FormDrag and the page's box count, flushing deferred deletes so a closed window is
 * gone before the next case.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

#include <optional>
#include <vector>

#include "common/MouseInput.h"
#include "maps/MapsFixture.h"
#include "maps/Ufrmap.h"
#include "maps/Unstack.h"
#include "params/Chartdrop.h"
#include "params/Kindicons.h"
#include "params/Tparam.h"
#include "params/Tparamlist.h"
#include "params/Ufdrag.h"
#include "params/Valuedrag.h"
#include "shell/Dirs.h"

namespace {

// Records what the floating window asks of the chart windows; window is the
// chart window "under" every point (none: null).
class TFakeCharts : public TChartDropTarget
{
public:
    // Registration lasts exactly as long as this object, so building one inside a loop body or an
    // optional switches the chart side on and off per case.
    TFakeCharts() { RegisterChartDropTarget(this); }
    ~TFakeCharts() override { RegisterChartDropTarget(nullptr); }

    QWidget *window = nullptr;
    std::vector<QPoint> lookedAt;
    std::vector<std::pair<QWidget *, QPoint>> drops;
    int newWindows = 0;

    void AddToChart(QWidget *, const TValueDrag &) override {}
    QWidget *ChartWindowAt(QPoint screenPoint) override
    {
        // Every query is logged, which lets a test prove that a cancelled drag never looked for a
        // chart window.
        lookedAt.push_back(screenPoint);
        return window;
    }
    void DropDraggedValue(QWidget *target, QPoint screenPoint) override { drops.emplace_back(target, screenPoint); }
    void DropIntoNewWindow() override { ++newWindows; }
};

class FormDrag_ : public kortest::TMapsFixture
{
protected:
    void SetUp() override
    {
        TMapsFixture::SetUp();
        TDragHooks hooks;
        // The hooks capture this, so a later assignment to m_pointer, m_tick, m_overMain or m_page
        // is seen at the next query; TearDown clears them before the fixture is destroyed.
        hooks.CursorPos = [this] { return m_pointer; };
        hooks.TickCount = [this] { return m_tick; };
        hooks.OverMainWindow = [this](QPoint) { return m_overMain; };
        hooks.CurrentMapPage = [this] { return m_page; };
        SetDragHooks(std::move(hooks));
        ValueDrag = TValueDrag();
        // Index 7 and group 2 are what the map test later expects to find in the dropped box's
        // data.
        ValueDrag.Kind = pkNetVar;
        ValueDrag.NetVarIndex = 7;
        ValueDrag.NetVarGroup = 2;
        ValueDrag.Name = QStringLiteral("Давление в котле");
    }

    void TearDown() override
    {
        // The drag is closed and its window deleted while the hooks still answer, and only then
        // are the hooks cleared and the undo history unwound before the base fixture tears down
        // the maps.
        CloseValueDrag();
        FlushDeletes();
        SetDragHooks({});
        UndoStack.ClearFrom(0);
        while (UndoStack.CanUndo())
            UndoStack.Undo();
        TMapsFixture::TearDown();
    }

    // DeferredDelete events are otherwise delivered only by the event loop; sending them here
    // turns a QPointer to a closed window null and stops windows piling up across loop cases.
    static void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Starts a drag at the pointer, the clock standing at startTick.
    TFormDrag *Start(int fontSize = 10, quint32 startTick = 5000)
    {
        m_tick = startTick;
        StartValueDrag(fontSize);
        return FormDrag;
    }

    // A release of button ms after the start, as the grabbing window gets it.
    void Release(TFormDrag *form, quint32 ms, Qt::MouseButton button = Qt::LeftButton,
                 Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // The clock is set relative to StartTick, so ms is the delay since the drag began; with
        // startTick 0xFFFFFF00 and ms 1000 the tick wraps to 744, so the drag must measure elapsed
        // time with unsigned wraparound.
        m_tick = form->StartTick + ms;
        kortest::SendMouse(form, QEvent::MouseButtonRelease, form->mapFromGlobal(m_pointer), button, Qt::NoButton,
                           modifiers);
    }

    void Key(TFormDrag *form, int key)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(form, &press);
    }

    TFrameMap *Page()
    {
        if (!m_page)
            m_page = AddMap(QStringLiteral("m"), QStringLiteral("m"))->Frame();
        return m_page;
    }

    // Zero when no page exists, so drop tests without a map still compare cleanly.
    int BoxCount() { return m_page ? m_page->Params()->Count() : 0; }

    QPoint m_pointer{400, 300};
    quint32 m_tick = 0;
    bool m_overMain = true;
    TFrameMap *m_page = nullptr;
};

TEST_F(FormDrag_, WindowFitsTheNameAndRestsJustLeftOfThePointer)
{
    TFormDrag *form = Start(10);
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
    // Font size 10 gives a height of two font sizes, 20, with the 16 px icon centred at y 2; the
    // window sits 10 + 24 left of and 10 above the pointer, at (366, 290).
    EXPECT_EQ(form->height(), 20);
    EXPECT_EQ(form->Image1->geometry(), QRect(0, 2, 16, 16));
    EXPECT_EQ(form->Label1->text(), ValueDrag.Name);
    EXPECT_EQ(form->Image1->pixmap().toImage(), ValueKindIcon(pkNetVar).toImage());
    EXPECT_EQ(form->pos(), QPoint(400 - 10 - 24, 300 - 10));
    const int shortWidth = form->width();

    // A longer name widens the window; the pointer moving anywhere (the
    // mouse is the window's) takes it along.
    ValueDrag.Name = QString(60, QLatin1Char('W'));
    form = Start(12);
    EXPECT_EQ(form->height(), 24);
    EXPECT_GT(form->width(), shortWidth);
    EXPECT_EQ(form->Image1->y(), 4);
    m_pointer = QPoint(900, 700);
    kortest::SendMouse(form, QEvent::MouseMove, form->mapFromGlobal(m_pointer), Qt::NoButton, Qt::NoButton);
    // With font 12: 900 - 36 = 864 and 700 - 12 = 688.
    EXPECT_EQ(form->pos(), QPoint(900 - 12 - 24, 700 - 12));

    // Only one floating window at a time.
    QPointer<TFormDrag> first = form;
    form = Start(10);
    FlushDeletes();
    // Starting a second drag schedules the first window for deletion, so only after the flush does
    // the guard read null.
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(FormDrag, form);
}

TEST_F(FormDrag_, ReleasesInTheFirstSecondAreSwallowedThenTheLeftOneDrops)
{
    Page();
    const struct
    {
        const char *name;
        quint32 startTick;
    } kStarts[] = {
        {"ordinary clock", 5000},
        {"clock wraps during the drag", 0xFFFFFF00u},
    };
    for (const auto &c : kStarts) {
        SCOPED_TRACE(c.name);
        const int before = BoxCount();
        TFormDrag *form = Start(10, c.startTick);
        // The release of the double click that started the drag, and any
        // click within the first second, of any button.
        Release(form, 0);
        Release(form, 999, Qt::RightButton);
        Release(form, 999);
        EXPECT_EQ(FormDrag, form);
        EXPECT_EQ(BoxCount(), before);
        // Exactly one second after the start is the first release that drops a box.
        Release(form, 1000);
        EXPECT_EQ(FormDrag, nullptr);
        EXPECT_EQ(BoxCount(), before + 1);
        FlushDeletes();
    }
}

TEST_F(FormDrag_, OtherButtonsCancelAndPlaceNothing)
{
    Page();
    for (const Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
        TFakeCharts charts;
        charts.window = m_page;
        TFormDrag *form = Start();
        // Ctrl is held to show that even a Ctrl release with another button neither queries chart
        // windows nor opens one.
        Release(form, 1500, button, Qt::ControlModifier);
        EXPECT_EQ(FormDrag, nullptr);
        EXPECT_EQ(BoxCount(), 0);
        EXPECT_TRUE(charts.lookedAt.empty());
        EXPECT_EQ(charts.newWindows, 0);
        FlushDeletes();
    }
}

TEST_F(FormDrag_, EveryKeyButCtrlCancels)
{
    Page();
    const struct
    {
        const char *name;
        int key;
        bool closes;
    } kKeys[] = {
        {"Ctrl", Qt::Key_Control, false},
        {"Esc", Qt::Key_Escape, true},
        {"Enter", Qt::Key_Return, true},
        {"keypad Enter", Qt::Key_Enter, true},
        {"Shift", Qt::Key_Shift, true},
        {"a letter", Qt::Key_A, true},
    };
    for (const auto &c : kKeys) {
        SCOPED_TRACE(c.name);
        TFormDrag *form = Start();
        // Keys count from the first moment.
        Key(form, c.key);
        // Only Ctrl leaves the window open; every other key closes it without placing anything.
        EXPECT_EQ(FormDrag == nullptr, c.closes);
        EXPECT_EQ(BoxCount(), 0);
        FlushDeletes();
    }
}

TEST_F(FormDrag_, BoxLandsUnderThePointerOnAScrolledMap)
{
    // A 2000 x 1500 background makes the map larger than the 400 x 300 tabs, so it can scroll to
    // (700, 500).
    ASSERT_TRUE(QDir().mkpath(GetProjectSubDir(QStringLiteral("Pictures"))));
    QImage picture(2000, 1500, QImage::Format_RGB32);
    picture.fill(Qt::white);
    ASSERT_TRUE(picture.save(GetProjectSubDir(QStringLiteral("Pictures")) + QStringLiteral("big.png"), "PNG"));
    TFrameMap *page = Page();
    ASSERT_TRUE(page->SetBackground(QStringLiteral("big.png"), 100));
    m_tabs.resize(400, 300);
    m_tabs.show();
    QCoreApplication::processEvents();
    page->ScrollBox1->horizontalScrollBar()->setValue(700);
    page->ScrollBox1->verticalScrollBar()->setValue(500);
    ASSERT_EQ(page->ScrollBox1->horizontalScrollBar()->value(), 700);

    // The pointer over the map point (850, 620), which is in view.
    const QPoint mapPoint(850, 620);
    // Mapping through Canvas takes the scroll into account, so the expected box position is in map
    // coordinates, not viewport ones.
    m_pointer = page->Canvas->mapToGlobal(mapPoint);
    ASSERT_TRUE(page->ScrollBox1->viewport()->rect().contains(page->ScrollBox1->viewport()->mapFromGlobal(m_pointer)));
    TFormDrag *form = Start(10);
    Release(form, 1200);

    ASSERT_EQ(BoxCount(), 1);
    TParameter *box = page->Params()->Get(0);
    EXPECT_EQ(box->Type(), int(pkNetVar));
    EXPECT_EQ(box->Data().NvIndex, 7);
    EXPECT_EQ(box->Data().NvGroup, 2);
    // Two font sizes left of and one above the pointer, in map coordinates.
    EXPECT_EQ(box->pos(), mapPoint - QPoint(20, 10));
    EXPECT_EQ(box->parentWidget(), page->Canvas);

    // Dropped over the tabs above the map's top left corner: the box stays
    // on the map.
    page->ScrollBox1->horizontalScrollBar()->setValue(0);
    page->ScrollBox1->verticalScrollBar()->setValue(0);
    // Subtracting (20, 10) from (15, -6) gives (-5, -16); the expected (0, 0) shows the drop
    // position is clamped to the map's top left corner.
    m_pointer = page->Canvas->mapToGlobal(QPoint(15, -6));
    form = Start(10);
    Release(form, 1200);
    ASSERT_EQ(BoxCount(), 2);
    EXPECT_EQ(page->Params()->Get(1)->pos(), QPoint(0, 0));
}

TEST_F(FormDrag_, ChartWindowUnderThePointerWinsOverTheMap)
{
    Page();
    TFakeCharts charts;
    QWidget chartWindow;
    charts.window = &chartWindow;
    m_pointer = QPoint(512, 384);
    // Ctrl is tried too: with a chart window under the pointer, the drop goes there and no new
    // window is opened.
    for (const Qt::KeyboardModifiers modifiers : {Qt::KeyboardModifiers(Qt::NoModifier),
                                                  Qt::KeyboardModifiers(Qt::ControlModifier)}) {
        charts.drops.clear();
        TFormDrag *form = Start();
        Release(form, 1001, Qt::LeftButton, modifiers);
        ASSERT_EQ(charts.drops.size(), 1u);
        EXPECT_EQ(charts.drops[0].first, &chartWindow);
        EXPECT_EQ(charts.drops[0].second, QPoint(512, 384));
        EXPECT_EQ(charts.newWindows, 0);
        EXPECT_EQ(BoxCount(), 0);
        FlushDeletes();
    }
}

TEST_F(FormDrag_, CtrlDropOverTheMainWindowOpensANewChartWindow)
{
    Page();
    const struct
    {
        const char *name;
        bool charts;   // a chart side registered
        bool overMain; // the pointer over the main window
        int newWindows;
    } kCases[] = {
        {"over the main window", true, true, 1},
        {"elsewhere", true, false, 0},
        {"no chart windows in the program", false, true, 0},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // An empty optional leaves no chart target registered for the last case; an engaged one is
        // destroyed, and so unregistered, at the end of each iteration.
        std::optional<TFakeCharts> charts;
        if (c.charts)
            charts.emplace();
        m_overMain = c.overMain;
        TFormDrag *form = Start();
        Release(form, 2000, Qt::LeftButton, Qt::ControlModifier);
        EXPECT_EQ(FormDrag, nullptr);
        if (charts) {
            EXPECT_EQ(charts->newWindows, c.newWindows);
            EXPECT_TRUE(charts->drops.empty());
        }
        // Ctrl never puts a box on the map.
        EXPECT_EQ(BoxCount(), 0);
        FlushDeletes();
    }
}

TEST_F(FormDrag_, DropAwayFromTheMainWindowOrWithoutAMapOnlyCloses)
{
    // With the pointer off the main window, a left release at one second closes the drag without
    // placing a box.
    m_overMain = false;
    Page();
    TFormDrag *form = Start();
    Release(form, 1000);
    EXPECT_EQ(FormDrag, nullptr);
    EXPECT_EQ(BoxCount(), 0);
    FlushDeletes();

    m_overMain = true;
    // With no current map page, the release still closes the drag.
    m_page = nullptr;
    form = Start();
    Release(form, 1000);
    EXPECT_EQ(FormDrag, nullptr);
}

} // namespace

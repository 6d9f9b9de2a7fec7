/*
 * Tests selection on a map page with the mouse: rubber bands drawn on the canvas or the picture,
 * corner handles that resize the framed box, repeated presses on the frame that open the
 * properties, and the distribute and align menu commands. Each test builds boxes with the
 * fixture's Box helper on a 1000x800 canvas and drives the widgets with synthetic events from Band
 * and DragHandle. It then reads the boxes' selection flags, CurrentParam, the ShapeSelect frame
 * with its four handle widgets, the modified flag and the undo stack position. The undo stack is
 * global, so SetUp and TearDown both empty it, and TearDown also resets the injected properties
 * opener and tick source.
 */
#include <gtest/gtest.h>

#include "common/MouseInput.h"

#include <QAction>
#include <QCoreApplication>
#include <QMouseEvent>

#include <cstdint>
#include <vector>

#include "maps/MapsFixture.h"
#include "maps/Ufrmap.h"
#include "maps/Unstack.h"
#include "params/Tparam.h"
#include "params/Tparamlist.h"

namespace {

using kortest::SendMouse;

// A left-button gesture on the background: pressed at from, moved to to,
// released there. Positions in widget's coordinates (the canvas or the
// picture).
void Band(QWidget *widget, QPoint from, QPoint to)
{
    // The press reports the left button both as the button and as held, and the release reports it
    // as the button with nothing held, which is what Qt delivers for a real click.
    SendMouse(widget, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    // A zero-length gesture sends no move, so a plain click reaches the widget as a press and a
    // release only.
    if (to != from)
        SendMouse(widget, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    SendMouse(widget, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

// Drags a corner handle so that its centre ends at the canvas point.
void DragHandle(TFrameMap *frame, TMapShape *handle, QPoint canvasPoint)
{
    // The handle is grabbed at its local point (4,4). The tests expect each handle's position to
    // be a frame corner minus 4, so this point is the handle's centre, and the dragged centre
    // lands on canvasPoint.
    SendMouse(handle, QEvent::MouseButtonPress, QPoint(4, 4), Qt::LeftButton, Qt::LeftButton);
    // The target is mapped from the canvas into the handle's own coordinates, because the handle
    // receives its mouse events in those coordinates.
    SendMouse(handle, QEvent::MouseMove, handle->mapFrom(frame->Canvas, canvasPoint), Qt::NoButton,
              Qt::LeftButton);
    SendMouse(handle, QEvent::MouseButtonRelease, handle->mapFrom(frame->Canvas, canvasPoint), Qt::LeftButton,
              Qt::NoButton);
}

// Gives each test a fresh page named "m" whose canvas is 1000x800, which is large enough for every
// box and band used below.
class FrameMapSelect_ : public kortest::TMapsFixture
{
protected:
    void SetUp() override
    {
        TMapsFixture::SetUp();
        // With the stack emptied first, a test can compare UndoStack.Current() before and after an
        // action without entries left over from earlier tests.
        ResetUndoStack();
        m_frame = AddMap(QStringLiteral("m"), QStringLiteral("m"))->Frame();
        m_frame->Canvas->resize(1000, 800);
    }

    void TearDown() override
    {
        ResetUndoStack();
        // The empty functions put back the default hooks, so a lambda that captures a finished
        // test's locals is never called later.
        SetParamPropertiesOpener({});
        SetMapTickSource({});
        TMapsFixture::TearDown();
    }

    // ClearFrom(0) drops the entries from index 0 on, and the loop then undoes whatever still
    // reports CanUndo, leaving nothing to undo.
    static void ResetUndoStack()
    {
        UndoStack.ClearFrom(0);
        while (UndoStack.CanUndo())
            UndoStack.Undo();
    }

    // A box of fixed bounds (no width fitting).
    TParameter *Box(int left, int top, int width, int height)
    {
        TParameter *box = m_frame->NewParam();
        // With auto width off, the width given to SetBounds is kept, so the corner coordinates
        // written in the tables hold.
        box->SetAutoWidth(false);
        box->SetBounds(left, top, width, height);
        return box;
    }

    TFrameMap *m_frame = nullptr;
};

} // namespace

// The rows show the rules. A band selects every box that has a corner inside it when two or more
// boxes qualify, and frames the box when only one qualifies. A click, a 7-pixel-wide band, or a
// band lying inside a box without catching any of its corners changes nothing. "7 x 30" spans
// (95,95)-(102,125) and holds the small box's corner (100,100), yet it is ignored. "edges
// included" starts exactly on the corner (160,120) and still frames the box.
TEST_F(FrameMapSelect_, RubberBandSelectsOrFramesByCorners)
{
    TParameter *small = Box(100, 100, 60, 20);   // corners (100,100) .. (160,120)
    TParameter *other = Box(300, 100, 60, 20);
    TParameter *large = Box(500, 300, 300, 200); // corners (500,300) .. (800,500)
    // The last row draws on the picture from (350,110) to (370,140) and expects "other" to be
    // framed. That result holds because the corner (360,120) lies in that band when picture and
    // canvas coordinates coincide.
    m_frame->Image1->resize(900, 700);

    const struct {
        const char *name;
        bool onPicture;
        QPoint from, to;
        std::vector<TParameter *> selected;
        TParameter *framed;
    } kRows[] = {
        {"a click", false, QPoint(150, 110), QPoint(150, 110), {}, nullptr},
        {"7 x 30", false, QPoint(95, 95), QPoint(102, 125), {}, nullptr},
        {"one corner of one box", false, QPoint(150, 110), QPoint(170, 130), {}, small},
        {"the same from the other corner", false, QPoint(170, 130), QPoint(150, 110), {}, small},
        {"edges included", false, QPoint(160, 120), QPoint(180, 140), {}, small},
        {"corners of two boxes", false, QPoint(90, 90), QPoint(310, 130), {small, other}, nullptr},
        {"two boxes, drawn backwards", false, QPoint(310, 130), QPoint(90, 90), {small, other}, nullptr},
        {"inside a large box", false, QPoint(550, 350), QPoint(700, 450), {}, nullptr},
        {"on the picture", true, QPoint(350, 110), QPoint(370, 140), {}, other},
    };
    // All rows run on one page in order. The press of each gesture clears what the previous row
    // marked, so the rows do not depend on each other.
    for (const auto &row : kRows) {
        SCOPED_TRACE(row.name);
        // What an earlier row marked is cleared by the press.
        Band(row.onPicture ? static_cast<QWidget *>(m_frame->Image1) : m_frame->Canvas, row.from, row.to);
        // The selected boxes are collected in Params() order, and the two-box rows expect {small,
        // other}, the order in which the boxes were created.
        std::vector<TParameter *> selected;
        for (int i = 0; i < m_frame->Params()->Count(); ++i)
            if (m_frame->Params()->Get(i)->Selected())
                selected.push_back(m_frame->Params()->Get(i));
        EXPECT_EQ(selected, row.selected);
        EXPECT_EQ(m_frame->CurrentParam, row.framed);
        if (row.framed) {
            EXPECT_EQ(m_frame->ShapeSelect->Tag, ssParam);
            EXPECT_FALSE(m_frame->ShapeSelect->isHidden());
            EXPECT_FALSE(m_frame->ImageRB->isHidden());
            const QRect r = row.framed->geometry();
            // The frame grows by one pixel on the left and top only: a 60x20 box at (100,100)
            // gives a frame of (99,99,61,21).
            EXPECT_EQ(m_frame->ShapeSelect->geometry(), QRect(r.x() - 1, r.y() - 1, r.width() + 1, r.height() + 1));
        } else {
            EXPECT_EQ(m_frame->ShapeSelect->Tag, ssNone);
            EXPECT_TRUE(m_frame->ShapeSelect->isHidden());
            EXPECT_TRUE(m_frame->ImageLT->isHidden());
        }
    }
    (void)large;
}

// A press starts a band at once. The move then sizes the band's frame and handles, and a press
// with another button leaves no band.
TEST_F(FrameMapSelect_, BandShowsItselfWhileDrawn)
{
    SendMouse(m_frame->Canvas, QEvent::MouseButtonPress, QPoint(200, 150), Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(m_frame->ShapeSelect->Tag, ssRubberBand);
    SendMouse(m_frame->Canvas, QEvent::MouseMove, QPoint(120, 190), Qt::NoButton, Qt::LeftButton);
    // The band was dragged left and down, so it is normalised: x=120, width=200-120=80, y=150,
    // height=190-150=40.
    EXPECT_EQ(m_frame->ShapeSelect->geometry(), QRect(120, 150, 80, 40));
    EXPECT_FALSE(m_frame->ShapeSelect->isHidden());
    EXPECT_EQ(m_frame->ImageLT->pos(), QPoint(116, 146));
    // Each handle sits 4 pixels up and left of its corner. For the right-bottom handle this gives
    // (120+80-4, 150+40-4).
    EXPECT_EQ(m_frame->ImageRB->pos(), QPoint(196, 186));
    EXPECT_EQ(m_frame->MousePoint, QPoint(120, 190));
    // Another button starts no band.
    SendMouse(m_frame->Canvas, QEvent::MouseButtonRelease, QPoint(120, 190), Qt::LeftButton, Qt::NoButton);
    SendMouse(m_frame->Canvas, QEvent::MouseButtonPress, QPoint(10, 10), Qt::RightButton, Qt::RightButton);
    EXPECT_EQ(m_frame->ShapeSelect->Tag, ssNone);
}

// The rows show how a drag moves the box's edges. The right and bottom edges go to the handle's
// point, and the left and top edges go one pixel past it, matching the frame's extra pixel. For
// example, left top to (89,79) gives left 90, top 80, width 160-90=70 and height 120-80=40. A drag
// past the opposite edge clamps the box to kMinFramedElementSize with the opposite corner kept.
TEST_F(FrameMapSelect_, CornerHandlesResizeTheFramedBoxNeverBelowTheMinimum)
{
    const struct {
        const char *name;
        int handle;        // 1 LT, 2 RT, 3 LB, 4 RB
        QPoint to;         // where the handle's centre is dragged (canvas)
        QRect box;         // the box afterwards
    } kRows[] = {
        // The frame is (99, 99, 61, 21): corners at (99,99), (160,99), (99,120), (160,120).
        {"right bottom 20 to the right", 4, QPoint(180, 120), QRect(100, 100, 80, 20)},
        {"left top up and left", 1, QPoint(89, 79), QRect(90, 80, 70, 40)},
        {"right top up", 2, QPoint(160, 89), QRect(100, 90, 60, 30)},
        {"left bottom down", 3, QPoint(99, 140), QRect(100, 100, 60, 40)},
        {"right bottom past the left edge", 4, QPoint(20, 10),
         QRect(100, 100, kMinFramedElementSize, kMinFramedElementSize)},
        {"left top past the right edge", 1, QPoint(400, 400),
         QRect(160 - kMinFramedElementSize, 120 - kMinFramedElementSize, kMinFramedElementSize,
               kMinFramedElementSize)},
    };
    for (const auto &row : kRows) {
        SCOPED_TRACE(row.name);
        TParameter *box = Box(100, 100, 60, 20);
        // This band catches only the new box's corner (100,100), so that box is framed.
        Band(m_frame->Canvas, QPoint(95, 95), QPoint(110, 110));
        ASSERT_EQ(m_frame->CurrentParam, box);
        // The modified flag is cleared and the undo position is recorded, so the checks show that
        // a resize marks the maps modified but adds no undo step.
        TMapsList::SetModified(false);
        const int steps = UndoStack.Current();
        // The array's order matches the row's handle numbering 1..4, hence the index row.handle -
        // 1.
        TMapShape *handles[] = {m_frame->ImageLT, m_frame->ImageRT, m_frame->ImageLB, m_frame->ImageRB};
        DragHandle(m_frame, handles[row.handle - 1], row.to);
        EXPECT_EQ(box->geometry(), row.box);
        EXPECT_FALSE(box->AutoWidth());
        EXPECT_TRUE(TMapsList::GetModified());
        EXPECT_EQ(UndoStack.Current(), steps);
        EXPECT_EQ(m_frame->ActiveHandle, 0);
        // Frame and handles stay around the box.
        const QRect r = m_frame->ShapeSelect->geometry();
        EXPECT_EQ(r, QRect(row.box.x() - 1, row.box.y() - 1, row.box.width() + 1, row.box.height() + 1));
        EXPECT_EQ(m_frame->ImageRB->pos(), QPoint(r.x() + r.width() - 4, r.y() + r.height() - 4));
        EXPECT_EQ(m_frame->ImageLT->pos(), QPoint(r.x() - 4, r.y() - 4));
        // The box is deleted, so the next row's band catches only that row's own new box.
        m_frame->DeleteParam(box);
    }
}

// Tests two things on a framed box: dragging the frame does not move the box, and a second press
// on the frame soon enough opens the box's properties.
TEST_F(FrameMapSelect_, SecondPressOnTheFrameWithinASecondOpensTheProperties)
{
    TParameter *box = Box(100, 100, 60, 20);
    Band(m_frame->Canvas, QPoint(95, 95), QPoint(110, 110));
    ASSERT_EQ(m_frame->CurrentParam, box);

    std::uint32_t now = 50000;
    // The injected clock returns now, so the test sets the time of every press.
    SetMapTickSource([&] { return now; });
    int opened = 0;
    // The opener counts its calls and returns no window.
    SetParamPropertiesOpener([&](QWidget *, TParameter *p, TParameterList *) -> QWidget * {
        EXPECT_EQ(p, box);
        ++opened;
        return nullptr;
    });

    // A framed box is not moved by dragging its frame.
    QWidget *shape = m_frame->ShapeSelect;
    SendMouse(shape, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton);
    SendMouse(shape, QEvent::MouseMove, QPoint(60, 70), Qt::NoButton, Qt::LeftButton);
    SendMouse(shape, QEvent::MouseButtonRelease, QPoint(60, 70), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(box->pos(), QPoint(100, 100));
    // ShapeGrab keeps the press point in the frame's own coordinates.
    EXPECT_EQ(m_frame->ShapeGrab, QPoint(5, 5));
    EXPECT_EQ(m_frame->ShapeSelect->Tag, ssParam);

    const struct {
        const char *name;
        std::uint32_t after;
        int opened;
    } kRows[] = {
        {"1200 ms later", 1200, 0},
        {"500 ms later", 500, 1},
        {"after an opening, the next press starts anew", 100, 1},
        {"999 ms later", 999, 2},
    };
    for (const auto &row : kRows) {
        SCOPED_TRACE(row.name);
        // now accumulates, so each interval is measured from the previous press. The first row
        // comes 1200 ms after the drag's press and opens nothing, and the second row, 500 ms
        // later, opens. The third press starts a new pair even though it is 100 ms later, and the
        // fourth, 999 ms after it, opens again.
        now += row.after;
        SendMouse(shape, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton);
        SendMouse(shape, QEvent::MouseButtonRelease, QPoint(5, 5), Qt::LeftButton, Qt::NoButton);
        EXPECT_EQ(opened, row.opened);
    }
}

// The rows show that the selected boxes are ordered by top. The topmost and bottommost keep their
// places, and the ones between get even gaps. For {10,11,12,40} the span of 30 over 3 gaps gives
// 10,20,30,40. In "unsorted", the box at 17 is the middle one and moves to 20. Two boxes leave
// nothing to change.
TEST_F(FrameMapSelect_, DistributeSpacesTheSelectedBoxesEvenly)
{
    const struct {
        const char *name;
        std::vector<int> tops;
        std::vector<int> want;
    } kRows[] = {
        {"10 17 30", {10, 17, 30}, {10, 20, 30}},
        {"10 11 12 40", {10, 11, 12, 40}, {10, 20, 30, 40}},
        {"unsorted", {30, 10, 17}, {30, 10, 20}},
        {"two boxes only", {10, 17}, {10, 17}},
    };
    for (const auto &row : kRows) {
        SCOPED_TRACE(row.name);
        std::vector<TParameter *> boxes;
        for (int top : row.tops) {
            boxes.push_back(Box(50, top, 40, 10));
            boxes.back()->SetSelected(true);
        }
        // The unselected box at top 5 must stay where it is, so only selected boxes move.
        TParameter *unselected = Box(300, 5, 40, 10);
        TMapsList::SetModified(false);
        const int steps = UndoStack.Current();
        // Sets the component the way a popup menu opened on the first box would.
        m_frame->ParamPopupComponent = boxes.front();
        m_frame->pmAllocate->trigger();
        std::vector<int> tops;
        for (TParameter *box : boxes) {
            tops.push_back(box->Top());
            EXPECT_EQ(box->Left(), 50);
        }
        EXPECT_EQ(tops, row.want);
        EXPECT_EQ(unselected->Top(), 5);
        // The maps count as modified only when some top actually changed.
        EXPECT_EQ(TMapsList::GetModified(), row.tops != row.want);
        EXPECT_EQ(UndoStack.Current(), steps);
        for (TParameter *box : boxes)
            box->SetSelected(false);
        // The page is emptied so that the next row starts with only its own boxes.
        while (m_frame->Params()->Count() > 0)
            m_frame->DeleteParam(m_frame->Params()->Get(0));
    }
}

// Aligns every selected box's left edge to the box the popup was opened on. Tops and unselected
// boxes stay as they are.
TEST_F(FrameMapSelect_, AlignMovesTheSelectedBoxesToTheClickedOne)
{
    TParameter *a = Box(120, 10, 40, 10);
    TParameter *b = Box(30, 50, 40, 10);
    TParameter *c = Box(70, 90, 40, 10);
    TParameter *unselected = Box(200, 130, 40, 10);
    for (TParameter *box : {a, b, c})
        box->SetSelected(true);
    TMapsList::SetModified(false);

    // Opened on no box of this page: nothing.
    m_frame->ParamPopupComponent = m_frame->Image1;
    // The popup was opened on the picture, which is no box, so b keeps its left of 30.
    m_frame->pmParamLeftAlign->trigger();
    EXPECT_EQ(b->Left(), 30);

    m_frame->ParamPopupComponent = a;
    m_frame->pmParamLeftAlign->trigger();
    EXPECT_EQ(a->Left(), 120);
    EXPECT_EQ(b->Left(), 120);
    EXPECT_EQ(c->Left(), 120);
    EXPECT_EQ(b->Top(), 50);
    EXPECT_EQ(unselected->Left(), 200);
    EXPECT_TRUE(TMapsList::GetModified());
}

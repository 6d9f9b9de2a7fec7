/*
 * Tests how a map frame's buttons, captions and parameter boxes answer the mouse and their popup
 * menus, and how those edits reach the shared undo stack and the maps' modified flag. The fixture
 * builds one map with a 1000x800 canvas and empties the undo stack and both clipboards before and
 * after each test. It replaces the tick source with m_now, so the test sets caption press timing.
 * Elements are made through the background menu at MousePoint, the way a user makes them. Drag and
 * Band send raw press, move and release events. MenuOn opens and hides an element's menu, so later
 * commands act on that element.
 */
#include <gtest/gtest.h>

#include "common/MouseInput.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QMouseEvent>

#include <cstdint>
#include <vector>

#include "maps/MapElementsFixture.h"
#include "common/FakeDialogs.h"
#include "maps/MapsFixture.h"
#include "maps/Buttonimages.h"
#include "maps/Ufrmap.h"
#include "maps/Ufrmapelem.h"
#include "maps/Umapbutton.h"
#include "maps/Umapcaption.h"
#include "maps/Unstack.h"
#include "params/Tparam.h"
#include "params/Tparamlist.h"

using kortest::MakeAction;

namespace {

using kortest::SendMouse;
using kortest::Click;

// A left press on the control at grab, the pointer moved through the canvas
// points with the button held (the control has the mouse and moves under
// it), the release at the last one.
void Drag(TFrameMap *frame, QWidget *control, QPoint grab, const std::vector<QPoint> &canvasPoints,
          Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // The press is in the control's own coordinates; each later point is converted from canvas
    // coordinates at its own step, because the control moves under the pointer.
    SendMouse(control, QEvent::MouseButtonPress, grab, Qt::LeftButton, Qt::LeftButton, modifiers);
    // With no points, the release happens where the press did.
    QPoint last = grab;
    for (const QPoint &point : canvasPoints) {
        // Example: a control at (100,100) grabbed at (5,5) and moved to canvas (125,115) first
        // gets local (25,15); the next conversion uses its new position.
        last = control->mapFrom(frame->Canvas, point);
        SendMouse(control, QEvent::MouseMove, last, Qt::NoButton, Qt::LeftButton, modifiers);
    }
    // The release names the left button as the cause, with no buttons left held.
    SendMouse(control, QEvent::MouseButtonRelease, last, Qt::LeftButton, Qt::NoButton, modifiers);
}

// A left-button band on the canvas from one point to another.
void Band(TFrameMap *frame, QPoint from, QPoint to)
{
    // All three events are in canvas coordinates, with a single move straight to the end point.
    SendMouse(frame->Canvas, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    SendMouse(frame->Canvas, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    SendMouse(frame->Canvas, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

// Each test gets a fresh map and a clean undo stack, clipboards and hooks; elements are made
// through the frame's own commands.
class FrameMapElements_ : public kortest::TMapsFixture
{
protected:
    void SetUp() override
    {
        TMapsFixture::SetUp();
        // The undo stack outlives the test, so leftover steps from an earlier test would shift the
        // step counts checked here.
        ResetUndoStack();
        // A copy left from another test would otherwise shape the first new element.
        ButtonClipboard = TMapButtonState();
        CaptionClipboard = TMapCaptionState();
        m_map = AddMap(QStringLiteral("m"), QStringLiteral("m"));
        m_frame = m_map->Frame();
        // Large enough for every point used below, up to (600,600) plus the element size.
        m_frame->Canvas->resize(1000, 800);
        m_elements = m_frame->Elements();
        // A steady clock far from 0, so the first caption press starts a move.
        SetMapTickSource([this] { return m_now; });
    }

    void TearDown() override
    {
        ResetUndoStack();
        // The tick source captures this, so it is removed before the fixture goes away.
        SetMapTickSource({});
        SetButtonPropertiesOpener({});
        SetCaptionPropertiesOpener({});
        ButtonClipboard = TMapButtonState();
        CaptionClipboard = TMapCaptionState();
        TMapsFixture::TearDown();
    }

    static void ResetUndoStack()
    {
        // After ClearFrom(0), undoes while anything can still be undone.
        UndoStack.ClearFrom(0);
        while (UndoStack.CanUndo())
            UndoStack.Undo();
    }

    // Made by the background menu at (x, y), as the user makes them.
    TMapButton *NewButton(int x, int y)
    {
        m_frame->MousePoint = QPoint(x, y);
        m_frame->pmCreateButton->trigger();
        // The newest element is read as the last one in the frame's list.
        return m_frame->Buttons()->Get(m_frame->Buttons()->Count() - 1);
    }

    TMapCaption *NewCaption(int x, int y)
    {
        m_frame->MousePoint = QPoint(x, y);
        m_frame->pmCreateText->trigger();
        return m_frame->Captions()->Get(m_frame->Captions()->Count() - 1);
    }

    TParameter *NewBox(int x, int y)
    {
        TParameter *box = m_frame->NewParam();
        // Auto width off, so the 60x20 bounds stay as given.
        box->SetAutoWidth(false);
        box->SetBounds(x, y, 60, 20);
        return box;
    }

    // Opens the element's menu the way the right button does, then closes it
    // again; the commands act on that element afterwards.
    void MenuOn(TMapButton *button)
    {
        // A right press at (5,5) opens the menu and sets the frame's popup element; hiding the
        // menu at once lets the test trigger its actions directly.
        Click(button->SpeedButton(), QPoint(5, 5), Qt::RightButton);
        m_frame->ButtonPopupMenu->hide();
    }

    void MenuOn(TMapCaption *caption)
    {
        Click(caption->Label(), QPoint(5, 5), Qt::RightButton);
        m_frame->CaptionPopupMenu->hide();
    }

    TMapItem *m_map = nullptr;
    TFrameMap *m_frame = nullptr;
    TFrameMapElements *m_elements = nullptr;
    // Milliseconds returned by the tick source; tests advance it by hand.
    std::uint32_t m_now = 100000;
};

} // namespace

TEST_F(FrameMapElements_, NewElementsStandWhereTheMenuWasOpenedAndOneUndoTakesThemAway)
{
    EXPECT_TRUE(m_frame->pmCreateButton->isEnabled());
    EXPECT_TRUE(m_frame->pmCreateText->isEnabled());
    // The background menu's point is where the pointer last was.
    SendMouse(m_frame->Canvas, QEvent::MouseMove, QPoint(120, 80), Qt::NoButton, Qt::NoButton);
    ASSERT_EQ(m_frame->MousePoint, QPoint(120, 80));
    // The step index before creating, so each creation is checked as exactly one step.
    const int steps = UndoStack.Current();

    m_frame->pmCreateButton->trigger();
    ASSERT_EQ(m_frame->Buttons()->Count(), 1);
    TMapButton *button = m_frame->Buttons()->Get(0);
    TMapSpeedButton *speedButton = button->SpeedButton();
    // A new button is 96x32, with its top-left at the menu point.
    EXPECT_EQ(speedButton->geometry(), QRect(120, 80, 96, 32));
    EXPECT_EQ(speedButton->Caption(), QStringLiteral("Кнопка"));
    EXPECT_EQ(speedButton->FontName(), QStringLiteral("Tahoma"));
    EXPECT_EQ(speedButton->FontSize(), 10);
    // Compared by address: the button uses the shared 24-pixel image list.
    EXPECT_EQ(speedButton->Images(), &ImageList24());
    EXPECT_FALSE(button->Selected());
    EXPECT_TRUE(button->Marker()->isHidden());
    // The modified flag is static on TMapsList, one flag for all maps.
    EXPECT_TRUE(TMapsList::GetModified());
    EXPECT_EQ(UndoStack.Current(), steps + 1);

    m_frame->MousePoint = QPoint(300, 200);
    m_frame->pmCreateText->trigger();
    ASSERT_EQ(m_frame->Captions()->Count(), 1);
    TMapCaption *caption = m_frame->Captions()->Get(0);
    // A new caption is 150x48, with its top-left at the menu point.
    EXPECT_EQ(caption->Label()->geometry(), QRect(300, 200, 150, 48));
    EXPECT_EQ(caption->Label()->Text(), QStringLiteral("Новый текст"));
    EXPECT_FALSE(caption->Selected());
    EXPECT_EQ(UndoStack.Current(), steps + 2);

    // Undo takes each off the page (kept by the step); redo puts it back.
    ASSERT_TRUE(UndoStack.Undo());
    EXPECT_EQ(m_frame->Captions()->Count(), 0);
    EXPECT_TRUE(caption->Label()->isHidden());
    ASSERT_TRUE(UndoStack.Undo());
    EXPECT_EQ(m_frame->Buttons()->Count(), 0);
    EXPECT_TRUE(speedButton->isHidden());
    // Redo brings back the same object, not a new one.
    UndoStack.Redo();
    EXPECT_EQ(m_frame->Buttons()->Get(0), button);
    EXPECT_FALSE(speedButton->isHidden());
    // A button the stack put back still answers the mouse.
    Click(speedButton, QPoint(5, 5), Qt::MiddleButton);
    EXPECT_TRUE(button->Selected());
}

TEST_F(FrameMapElements_, ElementsOfAMapFileAnswerTheMouse)
{
    // A map file with one button and one caption section, giving positions only, with CRLF line
    // ends.
    WriteMapFile(QStringLiteral("f"), "[MAP]\r\nName=f\r\n[Btn0]\r\nX=10\r\nY=10\r\n"
                                      "[Cap0]\r\nX=200\r\nY=10\r\n");
    TFrameMap *frame = OpenMap(QStringLiteral("f"))->Frame();
    ASSERT_EQ(frame->Buttons()->Count(), 1);
    ASSERT_EQ(frame->Captions()->Count(), 1);
    TMapButton *button = frame->Buttons()->Get(0);
    TMapCaption *caption = frame->Captions()->Get(0);
    // Shift+left toggles selection, which shows that loaded elements get the same mouse handling
    // as created ones.
    Click(button->SpeedButton(), QPoint(5, 5), Qt::LeftButton, Qt::ShiftModifier);
    Click(caption->Label(), QPoint(5, 5), Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_TRUE(button->Selected());
    EXPECT_TRUE(caption->Selected());
    // A selected caption shows its marker.
    EXPECT_FALSE(caption->Marker()->isHidden());
}

TEST_F(FrameMapElements_, CopiedButtonServesEveryNewButtonACopiedCaptionOnlyTheNext)
{
    TMapButton *model = NewButton(10, 10);
    model->SpeedButton()->SetCaption(QStringLiteral("Пуск"));
    model->SpeedButton()->resize(140, 44);
    model->SpeedButton()->SetBold(true);
    model->Actions.Add(MakeAction(0, QStringLiteral("ПЛК"), QStringLiteral("Уставка"), QStringLiteral("5")));
    model->Actions.Add(MakeAction(3, QStringLiteral("ПЛК"), QString(), QStringLiteral("0")));
    MenuOn(model);
    m_frame->pmButtonCopy->trigger();
    // Three creations in a row: the button clipboard is not used up.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        TMapButton *button = NewButton(200, 50 * i);
        EXPECT_EQ(button->SpeedButton()->Caption(), QStringLiteral("Пуск"));
        // The copy keeps the model's size, 140x44, but takes the new menu point as its top-left.
        EXPECT_EQ(button->SpeedButton()->geometry(), QRect(200, 50 * i, 140, 44));
        EXPECT_TRUE(button->SpeedButton()->Bold());
        ASSERT_EQ(button->Actions.Count(), 2);
        // Actions are compared by value with SameButtonAction.
        EXPECT_TRUE(SameButtonAction(*button->Actions.Get(1), *model->Actions.Get(1)));
    }

    TMapCaption *text = NewCaption(10, 300);
    text->Label()->SetStrikeOut(true);
    text->Label()->resize(90, 30);
    MenuOn(text);
    m_frame->pmCapCopy->trigger();
    TMapCaption *first = NewCaption(400, 300);
    TMapCaption *second = NewCaption(400, 400);
    // The first new caption takes the copied strike-out and size, and only what the model set.
    EXPECT_TRUE(first->Label()->StrikeOut());
    EXPECT_FALSE(first->Label()->Underline());
    EXPECT_EQ(first->Label()->size(), QSize(90, 30));
    // The second new caption is back to the defaults, 150x48, so the caption clipboard serves a
    // single creation.
    EXPECT_FALSE(second->Label()->StrikeOut());
    EXPECT_EQ(second->Label()->size(), QSize(150, 48));
}

TEST_F(FrameMapElements_, PressesOnAButton)
{
    // selected is the state before the press, actions the number added, selectedAfter the state
    // after release, moves whether the press made it MovingButton, and menu whether the popup
    // showed.
    const struct {
        const char *name;
        Qt::MouseButton which;
        Qt::KeyboardModifiers modifiers;
        bool selected;
        int actions;
        bool selectedAfter;
        bool moves;
        bool menu;
        bool runs;  // the actions run: the missing controller "ПЛК" is reported
    } kRows[] = {
        {"right: the menu", Qt::RightButton, Qt::NoModifier, false, 0, false, false, true, false},
        {"middle selects", Qt::MiddleButton, Qt::NoModifier, false, 1, true, false, false, false},
        {"middle deselects", Qt::MiddleButton, Qt::NoModifier, true, 0, false, false, false, false},
        {"Shift+left selects", Qt::LeftButton, Qt::ShiftModifier, false, 1, true, false, false, false},
        {"Shift+left deselects", Qt::LeftButton, Qt::ShiftModifier, true, 0, false, false, false, false},
        {"Ctrl+left moves an unselected one", Qt::LeftButton, Qt::ControlModifier, false, 1, false, true, false,
         false},
        {"left moves a selected one", Qt::LeftButton, Qt::NoModifier, true, 1, true, true, false, false},
        {"left on an unselected one without actions", Qt::LeftButton, Qt::NoModifier, false, 0, false, false,
         false, false},
        {"left on an unselected one with actions", Qt::LeftButton, Qt::NoModifier, false, 2, false, false, false,
         true},
    };
    for (const auto &row : kRows) {
        SCOPED_TRACE(row.name);
        // A fresh fake for each row, so only this row's dialogs count.
        kortest::TFakeDialogs dialogs;
        TMapButton *button = NewButton(100, 100);
        for (int i = 0; i < row.actions; ++i)
            button->Actions.Add(MakeAction(4, QStringLiteral("ПЛК"), QString(), QStringLiteral("0")));
        button->SetSelected(row.selected);
        // Cleared so that any change made by the press would show.
        TMapsList::SetModified(false);
        const int steps = UndoStack.Current();
        QWidget *control = button->SpeedButton();

        // Press at local (10,12); no move follows, so the release lands on the same point.
        SendMouse(control, QEvent::MouseButtonPress, QPoint(10, 12), row.which, row.which, row.modifiers);
        EXPECT_EQ(m_frame->MovingButton == control, row.moves);
        if (row.moves) {
            // A moving press keeps its grab point in the element's own coordinates.
            EXPECT_EQ(m_frame->ElementGrabPoint, QPoint(10, 12));
        }
        EXPECT_EQ(m_frame->ButtonPopupMenu->isVisible(), row.menu);
        if (row.menu) {
            EXPECT_EQ(m_frame->PopupElement, control);
            // The menu opens at the press point mapped to global coordinates.
            EXPECT_EQ(m_frame->ButtonPopupMenu->pos(), control->mapToGlobal(QPoint(10, 12)));
            m_frame->ButtonPopupMenu->hide();
        }
        SendMouse(control, QEvent::MouseButtonRelease, QPoint(10, 12), row.which, Qt::NoButton, row.modifiers);
        EXPECT_EQ(m_frame->MovingButton, nullptr);
        EXPECT_EQ(button->Selected(), row.selectedAfter);
        EXPECT_EQ(button->Marker()->isHidden(), !row.selectedAfter);
        // No row moves the button, since no move event was sent.
        EXPECT_EQ(control->pos(), QPoint(100, 100));
        // A press that moved nothing records nothing and changes nothing.
        EXPECT_EQ(UndoStack.Current(), steps);
        EXPECT_FALSE(TMapsList::GetModified());
        EXPECT_EQ(!dialogs.calls.empty(), row.runs);
        // Cleared so the next row's button is the only one at (100,100).
        m_frame->Buttons()->Clear();
    }
}

TEST_F(FrameMapElements_, DraggingASelectedElementMovesTheWholeSelectionInOneStep)
{
    TParameter *box = NewBox(10, 10);
    TMapButton *button = NewButton(100, 100);
    TMapButton *other = NewButton(100, 200);
    TMapCaption *caption = NewCaption(300, 100);
    TMapButton *unselected = NewButton(500, 500);
    // Every element is selected except unselected.
    for (TMapButton *b : {button, other})
        b->SetSelected(true);
    caption->SetSelected(true);
    box->SetSelected(true);

    // An undone step can be redone after a press that moved nothing.
    TMapButton *undone = NewButton(600, 600);
    // Undoing the creation takes the button out of the list; a later left click on a selected
    // button that moves nothing must not clear this redo step.
    ASSERT_TRUE(UndoStack.Undo());
    ASSERT_EQ(m_frame->Buttons()->IndexOf(undone), -1);
    const int steps = UndoStack.Current();
    Click(button->SpeedButton(), QPoint(5, 5), Qt::LeftButton);
    EXPECT_EQ(UndoStack.Current(), steps);
    // Redo returns the new current index, one past steps.
    EXPECT_EQ(UndoStack.Redo(), steps + 1);
    EXPECT_GE(m_frame->Buttons()->IndexOf(undone), 0);
    // Undone again, so the loop's step counts start from steps.
    ASSERT_TRUE(UndoStack.Undo());

    const struct {
        const char *name;
        QWidget *control;
        QPoint to;  // where the grab point (5, 5) ends, canvas coordinates
    } kRows[] = {
        {"by a button", button->SpeedButton(), QPoint(125, 115)},
        {"by a caption", caption->Label(), QPoint(325, 135)},
        {"by a box", box, QPoint(35, 45)},
    };
    for (const auto &row : kRows) {
        SCOPED_TRACE(row.name);
        const QPoint start = row.control->pos();
        TMapsList::SetModified(false);
        // Through a point on the way: every event moves the selection on.
        const QPoint middle = start + QPoint(5, 5) + QPoint(40, -30);
        Drag(m_frame, row.control, QPoint(5, 5), {middle, row.to});
        // For the caption, (325,135) minus (5,5) minus (300,100) gives an offset of (20,30); for
        // the box, (35,45) minus (5,5) minus (10,10) gives (20,30).
        const QPoint offset = row.to - QPoint(5, 5) - start;
        EXPECT_EQ(box->pos(), QPoint(10, 10) + offset);
        EXPECT_EQ(button->SpeedButton()->pos(), QPoint(100, 100) + offset);
        EXPECT_EQ(other->SpeedButton()->pos(), QPoint(100, 200) + offset);
        EXPECT_EQ(caption->Label()->pos(), QPoint(300, 100) + offset);
        EXPECT_EQ(unselected->SpeedButton()->pos(), QPoint(500, 500));
        // One step and the modified flag for the whole drag, however many move events it had.
        EXPECT_TRUE(TMapsList::GetModified());
        EXPECT_EQ(UndoStack.Current(), steps + 1);
        // One undo puts all of them back.
        ASSERT_TRUE(UndoStack.Undo());
        EXPECT_EQ(box->pos(), QPoint(10, 10));
        EXPECT_EQ(button->SpeedButton()->pos(), QPoint(100, 100));
        EXPECT_EQ(other->SpeedButton()->pos(), QPoint(100, 200));
        EXPECT_EQ(caption->Label()->pos(), QPoint(300, 100));
        EXPECT_EQ(UndoStack.Current(), steps);
    }

    // Ctrl moves an unselected button alone and runs nothing.
    unselected->Actions.Add(MakeAction(3, QStringLiteral("ПЛК"), QString(), QStringLiteral("0")));
    // Grab (5,5) moved to canvas (45,25) puts the top-left at (40,20); the action added just
    // before does not run.
    Drag(m_frame, unselected->SpeedButton(), QPoint(5, 5), {QPoint(45, 25)}, Qt::ControlModifier);
    EXPECT_EQ(unselected->SpeedButton()->pos(), QPoint(40, 20));
    EXPECT_EQ(button->SpeedButton()->pos(), QPoint(100, 100));
    // One step above steps, because every row was undone.
    EXPECT_EQ(UndoStack.Current(), steps + 1);
    ASSERT_TRUE(UndoStack.Undo());
    EXPECT_EQ(unselected->SpeedButton()->pos(), QPoint(500, 500));
}

TEST_F(FrameMapElements_, ASecondCaptionPressWithinASecondOpensItsProperties)
{
    TMapCaption *caption = NewCaption(100, 100);
    TMapCaption *other = NewCaption(300, 100);
    std::vector<TMapCaption *> opened;
    // Records which caption the opener received instead of opening a dialog.
    SetCaptionPropertiesOpener([&](QWidget *owner, TMapCaption *c) {
        EXPECT_NE(owner, nullptr);
        opened.push_back(c);
    });

    const struct {
        const char *name;
        std::uint32_t after;   // ms since the press before
        TMapCaption *pressed;
        Qt::KeyboardModifiers modifiers;
        bool opens;
    } kRows[] = {
        {"first press: a move", 5000, caption, Qt::NoModifier, false},
        {"999 ms later: the dialog", 999, caption, Qt::NoModifier, true},
        {"at once, on another caption: still within the second", 0, other, Qt::NoModifier, true},
        {"1000 ms after the move: a move again", 1, caption, Qt::NoModifier, false},
        {"Ctrl: the dialog at once", 5000, other, Qt::ControlModifier, true},
    };
    for (const auto &row : kRows) {
        SCOPED_TRACE(row.name);
        // The clock is advanced before the press, so the press sees the new time.
        m_now += row.after;
        opened.clear();
        QWidget *label = row.pressed->Label();
        SendMouse(label, QEvent::MouseButtonPress, QPoint(4, 4), Qt::LeftButton, Qt::LeftButton, row.modifiers);
        EXPECT_EQ(opened.size(), row.opens ? 1u : 0u);
        if (row.opens) {
            EXPECT_EQ(opened.front(), row.pressed);
            // The caption whose dialog opens becomes CaptionPopupElement.
            EXPECT_EQ(m_frame->CaptionPopupElement, label);
        }
        // In every row a press either opens the dialog or starts a move.
        EXPECT_EQ(m_frame->MovingCaption == label, !row.opens);
        SendMouse(label, QEvent::MouseButtonRelease, QPoint(4, 4), Qt::LeftButton, Qt::NoButton, row.modifiers);
        EXPECT_EQ(m_frame->MovingCaption, nullptr);
    }
}

TEST_F(FrameMapElements_, DeleteTakesTheSelectionCutTakesTheOneElement)
{
    TParameter *box = NewBox(10, 10);
    TMapButton *a = NewButton(100, 100);
    TMapButton *b = NewButton(100, 200);
    TMapCaption *caption = NewCaption(300, 100);
    TMapButton *alone = NewButton(500, 100);
    box->SetSelected(true);
    a->SetSelected(true);
    b->SetSelected(true);
    caption->SetSelected(true);
    // Reset so that only the delete sets the flag.
    TMapsList::SetModified(false);
    const int steps = UndoStack.Current();

    // "&Удалить" on a selected button: every selected box, button and
    // caption in one step.
    MenuOn(a);
    m_frame->pmButtonDelete->trigger();
    EXPECT_EQ(m_frame->Params()->Count(), 0);
    ASSERT_EQ(m_frame->Buttons()->Count(), 1);
    EXPECT_EQ(m_frame->Buttons()->Get(0), alone);
    EXPECT_EQ(m_frame->Captions()->Count(), 0);
    EXPECT_TRUE(a->SpeedButton()->isHidden());
    EXPECT_TRUE(a->Marker()->isHidden());
    // Cleared so the menu no longer points at the removed button.
    EXPECT_EQ(m_frame->PopupElement, nullptr);
    EXPECT_TRUE(TMapsList::GetModified());
    EXPECT_EQ(UndoStack.Current(), steps + 1);
    ASSERT_TRUE(UndoStack.Undo());
    // One undo restores all four, with a back at its old position.
    EXPECT_EQ(m_frame->Params()->Count(), 1);
    EXPECT_EQ(m_frame->Buttons()->Count(), 3);
    EXPECT_EQ(m_frame->Captions()->Count(), 1);
    EXPECT_FALSE(a->SpeedButton()->isHidden());
    EXPECT_EQ(a->SpeedButton()->pos(), QPoint(100, 100));

    // "Вырезать" on one of a selection: that button alone, copied, as a step
    // of its own; the rest stays selected.
    b->SetSelected(true);
    caption->SetSelected(true);
    // One action, so the clipboard count shows that the cut copied b.
    b->Actions.Add(MakeAction(4, QStringLiteral("ПЛК"), QString(), QStringLiteral("0")));
    MenuOn(b);
    m_frame->pmButtonCut->trigger();
    EXPECT_EQ(m_frame->Buttons()->IndexOf(b), -1);
    EXPECT_EQ(m_frame->Buttons()->Count(), 2);
    EXPECT_TRUE(b->SpeedButton()->isHidden());
    EXPECT_TRUE(caption->Selected());
    EXPECT_EQ(ButtonClipboard.Actions.Count(), 1);
    EXPECT_EQ(UndoStack.Current(), steps + 1);
    ASSERT_TRUE(UndoStack.Undo());
    // Undo restores b at index 2 of the list.
    EXPECT_EQ(m_frame->Buttons()->IndexOf(b), 2);
    EXPECT_FALSE(b->SpeedButton()->isHidden());

    // A caption cut the same way.
    MenuOn(caption);
    m_frame->pmCapCut->trigger();
    EXPECT_EQ(m_frame->Captions()->Count(), 0);
    // The clipboard holds the cut caption's width, the default 150.
    EXPECT_EQ(CaptionClipboard.Width, 150);
    ASSERT_TRUE(UndoStack.Undo());
    EXPECT_EQ(m_frame->Captions()->Count(), 1);

    // An unselected element goes alone.
    MenuOn(alone);
    m_frame->pmButtonDelete->trigger();
    EXPECT_EQ(m_frame->Buttons()->IndexOf(alone), -1);
    EXPECT_EQ(m_frame->Buttons()->Count(), 2);
    // The selected b and caption stay on the page.
    EXPECT_EQ(m_frame->Captions()->Count(), 1);
}

// Run under AddressSanitizer: no step, frame or menu may reach a cut
// element after it is gone, nor the map after it was deleted.
TEST_F(FrameMapElements_, CutFramedButtonThroughUndoRedoAndTheMapsDeletion)
{
    TMapButton *button = NewButton(100, 100);   // step: created
    // Ctrl+drag from grab (5,5) to canvas (205,105) puts the top-left at (200,100), as one step.
    Drag(m_frame, button->SpeedButton(), QPoint(5, 5), {QPoint(205, 105)}, Qt::ControlModifier); // moved
    ASSERT_EQ(button->SpeedButton()->pos(), QPoint(200, 100));
    MenuOn(button);
    // Size frames the button, setting CurrentButton and an ssButton frame, which the cut must both
    // clear.
    m_frame->pmButtonSize->trigger();
    ASSERT_EQ(m_frame->CurrentButton, button);
    ASSERT_EQ(m_frame->ShapeSelect->Tag, ssButton);
    const int steps = UndoStack.Current();

    m_frame->pmButtonCut->trigger();
    EXPECT_EQ(m_frame->CurrentButton, nullptr);
    EXPECT_EQ(m_frame->ShapeSelect->Tag, ssNone);
    EXPECT_TRUE(m_frame->ShapeSelect->isHidden());
    EXPECT_EQ(m_frame->PopupElement, nullptr);
    // The menu's command finds nothing to act on any more.
    m_frame->pmButtonDelete->trigger();
    // The Delete key's path, called directly with nothing framed; the step count below shows it
    // records nothing.
    m_frame->DeleteCurrentButton();
    EXPECT_EQ(UndoStack.Current(), steps + 1);

    // Back through the cut, the move and the creation, and forward again.
    ASSERT_TRUE(UndoStack.Undo());
    EXPECT_EQ(m_frame->Buttons()->Get(0), button);
    ASSERT_TRUE(UndoStack.Undo());
    EXPECT_EQ(button->SpeedButton()->pos(), QPoint(100, 100));
    ASSERT_TRUE(UndoStack.Undo());
    EXPECT_EQ(m_frame->Buttons()->Count(), 0);
    // Redo creation, move and cut: the button is at (200,100) and off the page again.
    UndoStack.Redo();
    UndoStack.Redo();
    EXPECT_EQ(button->SpeedButton()->pos(), QPoint(200, 100));
    UndoStack.Redo();
    EXPECT_EQ(m_frame->Buttons()->Count(), 0);

    // The map goes while the stack holds its cut button.
    MapsList.Delete(MapsList.IndexOf(m_map));
    // Not used again after the map is deleted.
    m_frame = nullptr;
    // After the map's deletion, the first step reads as kind ukNone.
    EXPECT_EQ(UndoStack.Step(0).Kind, ukNone);
    // Undo and redo on what is left must not reach the deleted map or its button.
    while (UndoStack.CanUndo())
        UndoStack.Undo();
    UndoStack.Redo();
}

TEST_F(FrameMapElements_, BandFramesOneButtonOrCaptionForResizingAndMoving)
{
    TMapButton *button = NewButton(100, 100);   // corners (100,100) .. (196,132)
    TMapCaption *caption = NewCaption(400, 100); // corners (400,100) .. (550,148)

    // Both under the band: selected, nothing framed.
    Band(m_frame, QPoint(90, 90), QPoint(410, 110));
    EXPECT_TRUE(button->Selected());
    EXPECT_TRUE(caption->Selected());
    EXPECT_EQ(m_frame->ShapeSelect->Tag, ssNone);

    const struct {
        const char *name;
        QPoint from, to;
        int tag;
        QWidget *control;
    } kRows[] = {
        {"one corner of the button", QPoint(90, 90), QPoint(110, 110), ssButton, button->SpeedButton()},
        {"one corner of the caption", QPoint(540, 140), QPoint(560, 160), ssCaption, caption->Label()},
    };
    for (const auto &row : kRows) {
        SCOPED_TRACE(row.name);
        const QRect start = row.control->geometry();
        Band(m_frame, row.from, row.to);
        EXPECT_FALSE(button->Selected());
        EXPECT_FALSE(caption->Selected());
        EXPECT_EQ(m_frame->ShapeSelect->Tag, row.tag);
        EXPECT_EQ(m_frame->CurrentButton, row.tag == ssButton ? button : nullptr);
        EXPECT_EQ(m_frame->CurrentCaption, row.tag == ssCaption ? caption : nullptr);
        // The frame starts one pixel up and left and is one pixel wider and taller: a button at
        // (100,100,96,32) gives (99,99,97,33).
        EXPECT_EQ(m_frame->ShapeSelect->geometry(),
                  QRect(start.x() - 1, start.y() - 1, start.width() + 1, start.height() + 1));
        TMapsList::SetModified(false);
        const int steps = UndoStack.Current();

        // The right bottom handle 20 pixels right and 10 down.
        TMapShape *handle = m_frame->ImageRB;
        // The handle's position plus its centre (4,4), shifted by (20,10), all in canvas
        // coordinates.
        const QPoint centre = handle->pos() + QPoint(4, 4) + QPoint(20, 10);
        SendMouse(handle, QEvent::MouseButtonPress, QPoint(4, 4), Qt::LeftButton, Qt::LeftButton);
        // Converted from canvas coordinates, since the handle's own origin is what moves.
        SendMouse(handle, QEvent::MouseMove, handle->mapFrom(m_frame->Canvas, centre), Qt::NoButton, Qt::LeftButton);
        SendMouse(handle, QEvent::MouseButtonRelease, QPoint(4, 4), Qt::LeftButton, Qt::NoButton);
        // The resize adds 20 to the width and 10 to the height and keeps the top-left.
        EXPECT_EQ(row.control->geometry(), start.adjusted(0, 0, 20, 10));
        EXPECT_TRUE(TMapsList::GetModified());

        // The frame carries the element along while the left button is held.
        QWidget *shape = m_frame->ShapeSelect;
        SendMouse(shape, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton);
        // From (5,5) to (35,45) in the frame's coordinates is a move by (30,40).
        SendMouse(shape, QEvent::MouseMove, QPoint(35, 45), Qt::NoButton, Qt::LeftButton);
        SendMouse(shape, QEvent::MouseButtonRelease, QPoint(35, 45), Qt::LeftButton, Qt::NoButton);
        // A move with no button held after the release must not carry the element.
        SendMouse(shape, QEvent::MouseMove, QPoint(100, 100), Qt::NoButton, Qt::NoButton);
        // Moved by (30,40) with the earlier 20x10 resize kept: right +50 is 30+20 and bottom +50
        // is 40+10.
        EXPECT_EQ(row.control->geometry(), start.adjusted(30, 40, 50, 50));
        const QRect r = row.control->geometry();
        EXPECT_EQ(m_frame->ShapeSelect->geometry(), QRect(r.x() - 1, r.y() - 1, r.width() + 1, r.height() + 1));
        // The right-bottom handle is centred on the frame's outer corner, 4 pixels in from
        // right()+1 and bottom()+1.
        EXPECT_EQ(m_frame->ImageRB->pos(), QPoint(r.right() + 1 - 4, r.bottom() + 1 - 4));
        // Neither resizing nor moving by the frame is an undo step.
        EXPECT_EQ(UndoStack.Current(), steps);
    }

    // The Delete key's way: the framed caption goes, one undo brings it back.
    m_frame->DeleteCurrentCaption();
    EXPECT_EQ(m_frame->Captions()->Count(), 0);
    EXPECT_EQ(m_frame->CurrentCaption, nullptr);
    EXPECT_TRUE(m_frame->ShapeSelect->isHidden());
    ASSERT_TRUE(UndoStack.Undo());
    EXPECT_EQ(m_frame->Captions()->Get(0), caption);
}

TEST_F(FrameMapElements_, SizeFramesTheElementUnderTheMenu)
{
    TMapButton *button = NewButton(100, 100);
    TMapCaption *caption = NewCaption(400, 100);
    MenuOn(button);
    m_frame->pmButtonSize->trigger();
    EXPECT_EQ(m_frame->ShapeSelect->Tag, ssButton);
    EXPECT_EQ(m_frame->CurrentButton, button);
    EXPECT_FALSE(m_frame->ImageLT->isHidden());
    // From the button at (100,100,96,32), one pixel out on the top and left.
    EXPECT_EQ(m_frame->ShapeSelect->geometry(), QRect(99, 99, 97, 33));

    MenuOn(caption);
    m_frame->pmCapSize->trigger();
    EXPECT_EQ(m_frame->ShapeSelect->Tag, ssCaption);
    EXPECT_EQ(m_frame->CurrentButton, nullptr);
    EXPECT_EQ(m_frame->CurrentCaption, caption);
    // Framing the caption drops CurrentButton; (399,99,151,49) comes from the caption at
    // (400,100,150,48).
    EXPECT_EQ(m_frame->ShapeSelect->geometry(), QRect(399, 99, 151, 49));

    // A caption that grew keeps its frame around it.
    caption->Label()->resize(200, 60);
    // Recomputes the frame from the label's new 200x60 size, giving (399,99,201,61).
    m_frame->RefreshCaptionFrame(caption);
    EXPECT_EQ(m_frame->ShapeSelect->geometry(), QRect(399, 99, 201, 61));
    // A null caption hides the frame and clears CurrentCaption.
    m_frame->FrameCaption(nullptr);
    EXPECT_TRUE(m_frame->ShapeSelect->isHidden());
    EXPECT_EQ(m_frame->CurrentCaption, nullptr);
}

TEST_F(FrameMapElements_, MenuItemsFollowTheSelectedCount)
{
    std::vector<TMapButton *> buttons;
    std::vector<TMapCaption *> captions;
    for (int i = 0; i < 3; ++i) {
        buttons.push_back(NewButton(10, 50 * i));
        captions.push_back(NewCaption(300, 60 * i));
    }
    const struct {
        int selected;
        bool align;
        bool distribute;
    } kRows[] = {{0, false, false}, {1, false, false}, {2, true, false}, {3, true, true}};
    for (const auto &row : kRows) {
        SCOPED_TRACE(row.selected);
        for (int i = 0; i < 3; ++i) {
            // Each row selects the same number of buttons and captions.
            buttons[size_t(i)]->SetSelected(i < row.selected);
            captions[size_t(i)]->SetSelected(i < row.selected);
        }
        // Emitting the signal runs the menu's update without showing it.
        emit m_frame->ButtonPopupMenu->aboutToShow();
        EXPECT_EQ(m_frame->pmAlignButtonLeft->isVisible(), row.align);
        EXPECT_EQ(m_frame->pmBtnAllocate->isVisible(), row.distribute);
        emit m_frame->CaptionPopupMenu->aboutToShow();
        EXPECT_EQ(m_frame->pmAlignCaptionLeft->isVisible(), row.align);
        EXPECT_EQ(m_frame->pmCapAllocate->isVisible(), row.distribute);
        // These items stay visible and enabled whatever the selected count.
        for (QAction *always : {m_frame->pmButtonSize, m_frame->pmButtonDelete, m_frame->pmButtonCopy,
                                m_frame->pmButtonCut, m_frame->pmCapSize, m_frame->pmCaptionDelete,
                                m_frame->pmCapCopy, m_frame->pmCapCut}) {
            EXPECT_TRUE(always->isVisible());
            EXPECT_TRUE(always->isEnabled());
        }
    }

    // "&Свойства" opens the dialog that is installed, and only then.
    EXPECT_FALSE(m_frame->pmButtonProperty->isEnabled());
    EXPECT_FALSE(m_frame->pmCapProperty->isEnabled());
    TMapButton *openedButton = nullptr;
    // Once an opener is installed, the next menu update enables the property item.
    SetButtonPropertiesOpener([&](QWidget *, TMapButton *b) { openedButton = b; });
    MenuOn(buttons[1]);
    emit m_frame->ButtonPopupMenu->aboutToShow();
    EXPECT_TRUE(m_frame->pmButtonProperty->isEnabled());
    m_frame->pmButtonProperty->trigger();
    EXPECT_EQ(openedButton, buttons[1]);
}

TEST_F(FrameMapElements_, AlignAndDistributeMarkTheMapsModifiedWhenSomethingMoved)
{
    const struct {
        const char *name;
        bool captions;
        std::vector<int> tops;
        std::vector<int> want;
    } kRows[] = {
        {"buttons 0 10 25", false, {0, 10, 25}, {0, 12, 24}},
        {"buttons already even", false, {0, 12, 24}, {0, 12, 24}},
        {"captions 0 10 25", true, {0, 10, 25}, {0, 12, 24}},
        {"captions already even", true, {0, 10, 20}, {0, 10, 20}},
    };
    for (const auto &row : kRows) {
        SCOPED_TRACE(row.name);
        std::vector<QWidget *> controls;
        for (size_t i = 0; i < row.tops.size(); ++i) {
            const int left = 10 + 30 * int(i);
            if (row.captions) {
                TMapCaption *c = NewCaption(left, row.tops[i]);
                c->SetSelected(true);
                controls.push_back(c->Label());
            } else {
                TMapButton *b = NewButton(left, row.tops[i]);
                b->SetSelected(true);
                controls.push_back(b->SpeedButton());
            }
        }
        TMapsList::SetModified(false);
        const int steps = UndoStack.Current();
        if (row.captions) {
            MenuOn(m_frame->Captions()->Get(1));
            m_frame->pmCapAllocate->trigger();
        } else {
            MenuOn(m_frame->Buttons()->Get(1));
            m_frame->pmBtnAllocate->trigger();
        }
        std::vector<int> tops;
        for (QWidget *control : controls)
            tops.push_back(control->y());
        EXPECT_EQ(tops, row.want);
        // The flag is set only when some top changed.
        EXPECT_EQ(TMapsList::GetModified(), row.tops != row.want);
        // Distribute records no undo step.
        EXPECT_EQ(UndoStack.Current(), steps);

        // "Выровнять" takes the Left of the element under the menu.
        if (row.captions)
            m_frame->pmAlignCaptionLeft->trigger();
        else
            m_frame->pmAlignButtonLeft->trigger();
        // Every left becomes 40, the left of the element under the menu (10 + 30*1).
        for (QWidget *control : controls)
            EXPECT_EQ(control->x(), 40);
        // Set in every row, because the lefts 10, 40 and 70 always change.
        EXPECT_TRUE(TMapsList::GetModified());
        // Both lists are cleared so the next row starts with only its own elements.
        m_frame->Buttons()->Clear();
        m_frame->Captions()->Clear();
    }
}

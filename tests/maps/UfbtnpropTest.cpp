// The button property dialog: every edit lands on the live button at once,
// the action list with its selection rules, and the picture grid.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QCheckBox>
#include <QTabWidget>
#include <QLabel>
#include <QTimer>
#include <QToolButton>

#include "common/FakeDialogs.h"
#include "maps/Buttonimages.h"
#include "maps/MapElementsFixture.h"
#include "maps/MapsFixture.h"
#include "maps/Ufbtnaction.h"
#include "maps/Ufbtnprop.h"
#include "maps/Umapbutton.h"

namespace {

using kortest::MakeAction;

// Fixture with a button captioned Пуск at 40,60 on an 800 by 600 canvas. The button holds three
// switch-off actions, for controllers A, B and C.
class FormButtonProp_ : public kortest::TMapsFixture
{
protected:
    void SetUp() override
    {
        TMapsFixture::SetUp();
        m_canvas.resize(800, 600);
        m_button = std::make_unique<TMapButton>(&m_canvas, 40, 60, QStringLiteral("Пуск"));
        m_button->Actions.Add(MakeAction(akPlcOff, QStringLiteral("A"), {}, QStringLiteral("0")));
        m_button->Actions.Add(MakeAction(akPlcOff, QStringLiteral("B"), {}, QStringLiteral("0")));
        m_button->Actions.Add(MakeAction(akPlcOff, QStringLiteral("C"), {}, QStringLiteral("0")));
    }

    // Lists the actions' controller names in their current order, so delete and move results can
    // be compared as a list.
    QStringList PlcNames() const
    {
        QStringList names;
        for (int i = 0; i < m_button->Actions.Count(); ++i)
            names << m_button->Actions.Get(i)->PlcName;
        return names;
    }

    // The buttons' enabled state: delete, edit, up, down.
    static std::vector<bool> Enabled(const TFormButtonProp &d)
    {
        // The order of the values here is the order in which the tests' expected vectors read
        // them.
        return {d.ButtonDelAction->isEnabled(), d.ButtonEditAction->isEnabled(), d.ButtonUp->isEnabled(),
                d.ButtonDown->isEnabled()};
    }

    kortest::TFakeDialogs m_dialogs;
    QWidget m_canvas;
    // Declared after m_canvas, so it is destroyed first, before the canvas the button was created
    // on.
    std::unique_ptr<TMapButton> m_button;
};

// The fields copy the button: position 40,60, size 96 by 32, font 10, and the italic flag set
// before opening. List lines are numbered from 1 with the kind and the quoted controller. Filling
// the fields does not mark the maps modified.
TEST_F(FormButtonProp_, OpensOnTheFirstTabFilledWithoutMarkingAnything)
{
    m_button->SpeedButton()->SetItalic(true);
    TFormButtonProp d(nullptr, *m_button);
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Свойства кнопки"));
    EXPECT_EQ(d.PageControl1->currentIndex(), 0);
    EXPECT_EQ(d.EditCaption->text(), QStringLiteral("Пуск"));
    EXPECT_EQ(d.UpDownLeft->value(), 40);
    EXPECT_EQ(d.UpDownTop->value(), 60);
    EXPECT_EQ(d.UpDownWidth->value(), 96);
    EXPECT_EQ(d.UpDownHeight->value(), 32);
    EXPECT_EQ(d.UpDownFontSize->value(), 10);
    EXPECT_TRUE(d.CheckBoxItalicFont->isChecked());
    EXPECT_FALSE(d.CheckBoxBoldFont->isChecked());
    ASSERT_EQ(d.ListBoxActions->count(), 3);
    EXPECT_EQ(d.ListBoxActions->item(1)->text(), QStringLiteral("2. Выключить PLC \"B\""));
    EXPECT_FALSE(TMapsList::GetModified());
}

// Each edit is applied to the button at once and marks the maps modified. The spin boxes clamp:
// left stops at 2000, width at least 32, height at most 512. Rejecting undoes nothing.
TEST_F(FormButtonProp_, EveryEditLandsOnTheButtonAtOnceAndStaysAfterEsc)
{
    TFormButtonProp d(nullptr, *m_button);
    d.show();
    d.EditCaption->setText(QStringLiteral("Сто"));
    EXPECT_EQ(m_button->SpeedButton()->Caption(), QStringLiteral("Сто"));
    EXPECT_TRUE(TMapsList::GetModified());

    const struct {
        const char *name;
        QSpinBox *box;
        int typed;
        int (TMapButton::*read)() const;
        int want;
    } kCases[] = {
        {"left", d.UpDownLeft, 120, &TMapButton::Left, 120},
        {"left past the range", d.UpDownLeft, 2500, &TMapButton::Left, 2000},
        {"top", d.UpDownTop, 14, &TMapButton::Top, 14},
        {"width", d.UpDownWidth, 200, &TMapButton::Width, 200},
        {"width below the range", d.UpDownWidth, 10, &TMapButton::Width, 32},
        {"height past the range", d.UpDownHeight, 900, &TMapButton::Height, 512},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // The flag is cleared on each row so that every row proves its own edit sets it.
        TMapsList::SetModified(false);
        c.box->setValue(c.typed);
        // Reads the button through the row's member pointer, for example Left for the first two
        // rows.
        EXPECT_EQ(((*m_button).*c.read)(), c.want);
        EXPECT_TRUE(TMapsList::GetModified());
    }

    d.UpDownFontSize->setValue(14);
    EXPECT_EQ(m_button->SpeedButton()->FontSize(), 14);
    d.CheckBoxBoldFont->click();
    EXPECT_TRUE(m_button->SpeedButton()->Bold());
    d.CheckBoxBoldFont->click();
    EXPECT_FALSE(m_button->SpeedButton()->Bold());
    d.CheckBoxItalicFont->click();
    EXPECT_TRUE(m_button->SpeedButton()->Italic());

    // reject is the Esc path. The caption and the clamped left of 2000 stay on the button.
    d.reject();
    EXPECT_EQ(m_button->SpeedButton()->Caption(), QStringLiteral("Сто"));
    EXPECT_EQ(m_button->Left(), 2000);
}

// The width box shows 32 for a 20-wide button. Moving still keeps 20 by 600, and changing the
// width touches only the width, so the height stays 600.
TEST_F(FormButtonProp_, MovingKeepsASizeOutsideTheRanges)
{
    // A size the spin boxes cannot show, as an older map file may hold.
    m_button->SpeedButton()->resize(20, 600);
    TFormButtonProp d(nullptr, *m_button);
    EXPECT_EQ(d.UpDownWidth->value(), 32);
    d.UpDownLeft->setValue(50);
    d.UpDownTop->setValue(70);
    EXPECT_EQ(m_button->SpeedButton()->geometry(), QRect(50, 70, 20, 600));
    d.UpDownWidth->setValue(64);
    EXPECT_EQ(m_button->SpeedButton()->geometry(), QRect(50, 70, 64, 600));
}

// Deleting row 2 selects row 1. Deleting row 0 leaves no selection and disables all four buttons.
// The remaining action is renumbered to 1.
TEST_F(FormButtonProp_, DeleteTakesTheSelectedLineAndSelectsTheOneAbove)
{
    TFormButtonProp d(nullptr, *m_button);
    // Nothing selected: nothing deleted.
    d.ButtonDelActionClick();
    EXPECT_EQ(PlcNames(), QStringList({"A", "B", "C"}));
    EXPECT_FALSE(TMapsList::GetModified());

    d.ListBoxActions->setCurrentRow(2);
    d.ButtonDelAction->click();
    EXPECT_EQ(PlcNames(), QStringList({"A", "B"}));
    EXPECT_EQ(d.ListBoxActions->currentRow(), 1);
    EXPECT_TRUE(TMapsList::GetModified());

    d.ListBoxActions->setCurrentRow(0);
    d.ButtonDelAction->click();
    EXPECT_EQ(PlcNames(), QStringList({"B"}));
    EXPECT_EQ(d.ListBoxActions->currentRow(), -1) << "the first line deleted: no line selected";
    EXPECT_EQ(Enabled(d), (std::vector<bool>{false, false, false, false}));
    ASSERT_EQ(d.ListBoxActions->count(), 1);
    EXPECT_EQ(d.ListBoxActions->item(0)->text(), QStringLiteral("1. Выключить PLC \"B\""));
}

// Up and Down swap the selected line with its neighbour and move the selection with it. Up is
// disabled on the first row and Down on the last. Calling the handler there changes nothing and
// leaves the flag clear.
TEST_F(FormButtonProp_, UpAndDownMoveTheSelectedLineAndItsSelection)
{
    TFormButtonProp d(nullptr, *m_button);
    d.ListBoxActions->setCurrentRow(1);
    EXPECT_EQ(Enabled(d), (std::vector<bool>{true, true, true, true}));
    d.ButtonUp->click();
    EXPECT_EQ(PlcNames(), QStringList({"B", "A", "C"}));
    EXPECT_EQ(d.ListBoxActions->currentRow(), 0);
    EXPECT_EQ(Enabled(d), (std::vector<bool>{true, true, false, true}));
    EXPECT_TRUE(TMapsList::GetModified());

    // The first line cannot go up.
    TMapsList::SetModified(false);
    d.ButtonUpClick();
    EXPECT_EQ(PlcNames(), QStringList({"B", "A", "C"}));
    EXPECT_FALSE(TMapsList::GetModified());

    // B starts at row 0: B,A,C becomes A,B,C, then A,C,B, with B selected at row 2.
    d.ButtonDown->click();
    d.ButtonDown->click();
    EXPECT_EQ(PlcNames(), QStringList({"A", "C", "B"}));
    EXPECT_EQ(d.ListBoxActions->currentRow(), 2);
    EXPECT_EQ(Enabled(d), (std::vector<bool>{true, true, true, false}));
    d.ButtonDownClick();
    EXPECT_EQ(PlcNames(), QStringList({"A", "C", "B"})) << "the last line cannot go down";
}

// Add opens the action editor modally and holds it in FormBtnAction while it runs. Cancel appends
// nothing and leaves the flag clear. A new action has no kind and OK is disabled until one is
// chosen. After OK the global is null again and the action is appended as the fourth.
TEST_F(FormButtonProp_, AddAppendsWhatTheEditorGivesAndACancelAddsNothing)
{
    TFormButtonProp d(nullptr, *m_button);
    bool seen = false;
    // Queued before the click, so it runs inside the editor's modal loop, while FormBtnAction is
    // set.
    QTimer::singleShot(0, [&] {
        seen = FormBtnAction != nullptr;
        if (FormBtnAction)
            FormBtnAction->ButtonCancel->click();
    });
    d.ButtonAddAction->click();
    EXPECT_TRUE(seen);
    EXPECT_EQ(m_button->Actions.Count(), 3);
    EXPECT_FALSE(TMapsList::GetModified());

    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(FormBtnAction);
        EXPECT_EQ(FormBtnAction->ComboBoxType->currentIndex(), -1) << "a new action starts with no kind chosen";
        EXPECT_FALSE(FormBtnAction->ButtonOk->isEnabled()) << "OK waits for a kind";
        EXPECT_FALSE(FormBtnAction->LabelCheck->isHidden());
        FormBtnAction->ComboBoxType->setCurrentIndex(akIncSetPoint);
        FormBtnAction->EditPointName->setText(QStringLiteral("T"));
        FormBtnAction->EditValue->setText(QStringLiteral("0,5"));
        FormBtnAction->ButtonOk->click();
    });
    d.ButtonAddAction->click();
    EXPECT_EQ(FormBtnAction, nullptr);
    ASSERT_EQ(m_button->Actions.Count(), 4);
    const TButtonAction *added = m_button->Actions.Get(3);
    EXPECT_EQ(added->Kind, akIncSetPoint);
    EXPECT_EQ(added->PointName, QStringLiteral("T"));
    EXPECT_EQ(added->Value, QStringLiteral("0,5"));
    EXPECT_EQ(d.ListBoxActions->count(), 4);
    EXPECT_TRUE(TMapsList::GetModified());
}

// Cancel leaves action 1 as it was. OK replaces it, updates its list line and keeps row 1
// selected.
TEST_F(FormButtonProp_, EditChangesTheSelectedActionOnOkOnly)
{
    TFormButtonProp d(nullptr, *m_button);
    d.ListBoxActions->setCurrentRow(1);
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(FormBtnAction);
        FormBtnAction->ComboBoxType->setCurrentIndex(akPlcOn);
        FormBtnAction->ButtonCancel->click();
    });
    d.ButtonEditAction->click();
    EXPECT_EQ(m_button->Actions.Get(1)->Kind, akPlcOff);

    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(FormBtnAction);
        FormBtnAction->ComboBoxType->setCurrentIndex(akPlcOn);
        FormBtnAction->ButtonOk->click();
    });
    d.ButtonEditAction->click();
    EXPECT_EQ(m_button->Actions.Get(1)->Kind, akPlcOn);
    EXPECT_EQ(m_button->Actions.Get(1)->PlcName, QStringLiteral("B")) << "a name no map has is kept";
    EXPECT_EQ(d.ListBoxActions->item(1)->text(), QStringLiteral("2. Включить PLC \"B\""));
    EXPECT_EQ(d.ListBoxActions->currentRow(), 1);
    EXPECT_TRUE(TMapsList::GetModified());
}

// ShowButtonProperties opens the dialog modally, parented to owner, and holds it in FormButtonProp
// while it is open. The global is null again once it closes.
TEST_F(FormButtonProp_, ShownModallyAndHeldInItsGlobalMeanwhile)
{
    QWidget owner;
    bool seen = false;
    QTimer::singleShot(0, [&] {
        seen = FormButtonProp && &FormButtonProp->Button == m_button.get() && FormButtonProp->parentWidget() == &owner;
        if (FormButtonProp)
            FormButtonProp->ButtonOk->click();
    });
    ShowButtonProperties(&owner, m_button.get());
    EXPECT_TRUE(seen);
    EXPECT_EQ(FormButtonProp, nullptr);
}

TEST(ButtonImageBox, CellsWrapBeforeTheRightMargin)
{
    // Width 300: a row ends where the next cell would pass 276.
    const std::vector<QPoint> cells = TButtonImageBox::Cells(10, 300);
    // Cells start at 8 and step by 30 each way. Eight fit in a row, x 8 through 218, so cells 8
    // and 9 start the second row at y 38.
    ASSERT_EQ(cells.size(), 10u);
    EXPECT_EQ(cells[0], QPoint(8, 8));
    EXPECT_EQ(cells[1], QPoint(38, 8));
    EXPECT_EQ(cells[7], QPoint(218, 8));
    EXPECT_EQ(cells[8], QPoint(8, 38));
    EXPECT_EQ(cells[9], QPoint(38, 38));
}

// Picture 0 stands for none and gives image index -1. A press on a cell selects it and marks the
// maps modified. Presses in the margin or below the rows change nothing.
TEST_F(FormButtonProp_, PictureZeroMeansNoneAndAChoiceMarksTheMapsModified)
{
    // At least three pictures are needed so that index 2 exists to start from.
    ASSERT_GE(ImageList24().Count(), 3);
    m_button->SpeedButton()->SetImageIndex(2);
    TFormButtonProp d(nullptr, *m_button);
    d.PaintBox1->resize(300, 200);
    EXPECT_EQ(d.PaintBox1->Current, 2);

    // Sends a right-button press straight to the grid, handled at once, so a right click also
    // picks a picture.
    auto press = [&](QPoint at) {
        QMouseEvent event(QEvent::MouseButtonPress, QPointF(at), QPointF(d.PaintBox1->mapToGlobal(at)),
                          Qt::RightButton, Qt::RightButton, Qt::NoModifier);
        QCoreApplication::sendEvent(d.PaintBox1, &event);
    };
    press(QPoint(12, 12));
    EXPECT_EQ(m_button->SpeedButton()->ImageIndex(), -1) << "the first picture stands for none";
    EXPECT_EQ(d.PaintBox1->Current, 0);
    EXPECT_TRUE(TMapsList::GetModified());

    TMapsList::SetModified(false);
    // x 67 is 29 past the left edge of cell 1 at 38, and it still picks picture 1.
    press(QPoint(38 + 29, 8));
    EXPECT_EQ(m_button->SpeedButton()->ImageIndex(), 1);
    EXPECT_EQ(d.PaintBox1->Current, 1);
    EXPECT_TRUE(TMapsList::GetModified());

    // Between the margin and the first cell, and below the last row.
    TMapsList::SetModified(false);
    press(QPoint(4, 4));
    press(QPoint(12, 190));
    EXPECT_EQ(m_button->SpeedButton()->ImageIndex(), 1);
    EXPECT_FALSE(TMapsList::GetModified());
}

} // namespace

// The properties dialog of a parameter box on a real map page: live edits of
// the box and of the map's selection, the colour-alarm rows with their
// working copy, copy and paste through the window-state file, and the dialog
// closing when its box leaves the map.

#include <gtest/gtest.h>

#include "common/MouseInput.h"
#include "common/TestUtil.h"
#include "maps/MapsFixture.h"
#include "maps/Ufrmap.h"
#include "maps/Unstack.h"
#include "params/Tparam.h"
#include "params/Tparamlist.h"
#include "params/Ufparam.h"
#include "shell/Fastini.h"
#include "shell/Settings.h"
#include "shell/Ufselcolor.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>

#include <functional>
#include <vector>

namespace {

using kortest::SendMouse;
using kortest::WhenModal;

// Created during static initialisation, so the guard is in place before any test here runs; the
// pointer itself is never read.
[[maybe_unused]] auto *const gGuard = kortest::AddLoopbackGuard(true);

// The params.ini section that copy writes and paste reads, with one key per row (O0, O1, ...).
const QString kClip = QStringLiteral("ColorAlarms");

// The queued row messages delivered, and rows replaced by a rebuild freed.
void Flush()
{
    QCoreApplication::processEvents();
    // processEvents does not run deferred deletes. Rows that a rebuild handed to deleteLater are
    // freed only by this explicit DeferredDelete pass.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The colour palette that opens next picks swatch number k.
TColor PickSwatch(int k)
{
    TColor color = 0;
    {
        // A throwaway palette is built only to read swatch k's colour, so the expected colour
        // matches however the palette lays its swatches out.
        TFormSelColor probe(nullptr);
        color = probe.Swatches[size_t(k)]->Color();
    }
    // PickSwatch must be called before the press that opens the palette, because the callback acts
    // on the palette once it appears.
    WhenModal([k](QWidget *modal) {
        auto *palette = qobject_cast<TFormSelColor *>(modal);
        ASSERT_NE(palette, nullptr);
        palette->SwatchMouseDown(palette->Swatches[size_t(k)]);
    });
    return color;
}

void Press(QWidget *widget)
{
    // Presses and releases at (3,3), inside even small widgets; the left button is held only
    // during the press.
    SendMouse(widget, QEvent::MouseButtonPress, QPoint(3, 3), Qt::LeftButton, Qt::LeftButton);
    SendMouse(widget, QEvent::MouseButtonRelease, QPoint(3, 3), Qt::LeftButton, Qt::NoButton);
}

// The default colour is what the OK test later expects as the box's value colour.
TColorAlarm Alarm(int op, double value, TColor color = 0x0000FF)
{
    TColorAlarm a;
    a.Operation = op;
    a.Value = value;
    a.Color = color;
    return a;
}

void SetAlarms(TParameter *box, std::initializer_list<TColorAlarm> alarms)
{
    // Writes straight into the box's own list, bypassing the dialog and undo, so a test starts
    // from known conditions.
    TColorAlarmList &list = box->Data().ColorAlarms;
    list.Clear();
    for (const TColorAlarm &a : alarms)
        *list.Add() = a;
}

// "op:value" of every condition.
QStringList Describe(const TColorAlarmList &list)
{
    QStringList out;
    for (int i = 0; i < list.Count(); ++i)
        out << ColorAlarmOpText(list.Get(i)->Operation) + u':' + QString::number(list.Get(i)->Value);
    return out;
}

// What the rows show: the operation's text, "" for the first row's missing
// delete button, "x" where one shows.
QStringList Rows(const TFormParam &form)
{
    QStringList out;
    for (const TFrameColorAlarm *frame : form.Frames()) {
        QString row = frame->ComboBoxOperation->currentText();
        // The entry row hides its value edit, so it shows only the operation text.
        if (!frame->EditValue->isHidden())
            row += u' ' + frame->EditValue->text();
        if (!frame->ButtonDel->isHidden())
            row += QStringLiteral(" x");
        out << row;
    }
    return out;
}

class FormParam_ : public kortest::TMapsFixture
{
protected:
    void SetUp() override
    {
        TMapsFixture::SetUp();
        // The settings file receives the default height, and params.ini holds the dialog's state
        // and the clipboard section.
        ASSERT_TRUE(OpenSettingsIni(QStringLiteral("KorPlcStudio.ini")));
        ASSERT_TRUE(OpenParamsIni(GetProjectDir() + QStringLiteral("params.ini")));
        // The undo stack is global. It is emptied before each test so that DeleteParam and Undo
        // see no commands from earlier tests.
        ResetUndoStack();
        m_map = AddMap(QStringLiteral("m"), QStringLiteral("m"));
        NewBoxes();
    }

    // Three new boxes in place of those the map held.
    void NewBoxes()
    {
        // Clear frees the previous boxes, so their pointers in m_boxes are dropped with them.
        Params()->Clear();
        m_boxes.clear();
        for (int i = 0; i < 3; ++i) {
            TParameter *box = Params()->AddNew();
            box->SetBounds(10, 10 + 40 * i, 120, 20);
            box->SetHdr(QStringLiteral("П%1").arg(i));
            m_boxes.push_back(box);
        }
        // The modified flag is cleared after setup so a test can see whether the dialog itself
        // marked the maps as changed.
        TMapsList::SetModified(false);
    }

    void TearDown() override
    {
        // The QPointer is null for a form that already closed and freed itself, and deleting null
        // does nothing, so only live forms are freed here.
        for (const QPointer<TFormParam> &form : m_forms)
            delete form.data();
        ResetUndoStack();
        MapsList.Clear();
        // The opener is reset to empty so a later test starts with none installed.
        SetParamPropertiesOpener({});
        CloseParamsIni();
        CloseSettingsIni();
        TMapsFixture::TearDown();
    }

    static void ResetUndoStack()
    {
        // Clearing from 0 and then undoing while CanUndo holds leaves the stack with nothing to
        // undo.
        UndoStack.ClearFrom(0);
        while (UndoStack.CanUndo())
            UndoStack.Undo();
    }

    TParameterList *Params() const { return m_map->Frame()->Params(); }

    TFormParam *Open(TParameter *box)
    {
        // The form has no parent, so it is freed either by itself on close or in TearDown through
        // m_forms.
        auto *form = new TFormParam(nullptr, box, Params());
        form->show();
        m_forms.emplace_back(form);
        return form;
    }

    TMapItem *m_map = nullptr;
    std::vector<TParameter *> m_boxes;
    std::vector<QPointer<TFormParam>> m_forms;
};

// --- live edits -----------------------------------------------------------------

struct TLiveCase
{
    const char *name;
    std::function<void(TParameter *)> prepare; // on every box first
    std::function<void(TFormParam &)> act;
    // The probe turns the property into text, so before and after are compared the same way for
    // every kind of property.
    std::function<QString(TParameter *)> probe;
    // False where the edit reaches only the box the dialog was opened on.
    bool reachesSelection;
};

const std::vector<TLiveCase> &LiveCases()
{
    // The list is built once; an empty {} leaves a case without a prepare step.
    static const std::vector<TLiveCase> cases = {
        {"header", {}, [](TFormParam &f) { f.EditHdr->setText(QStringLiteral("Давление")); },
         [](TParameter *b) { return b->Hdr(); }, true},
        {"format", {}, [](TFormParam &f) { f.EditValueFormat->setText(QStringLiteral("0.0")); },
         [](TParameter *b) { return b->Data().Format; }, true},
        {"active", {}, [](TFormParam &f) { f.CheckBoxActive->click(); },
         [](TParameter *b) { return QString::number(b->Active()); }, true},
        {"italic", {}, [](TFormParam &f) { f.CheckBoxItalicFont->click(); },
         [](TParameter *b) { return QString::number(b->ItalicFont()); }, true},
        {"bold", {}, [](TFormParam &f) { f.CheckBoxBoldFont->click(); },
         [](TParameter *b) { return QString::number(b->BoldFont()); }, true},
        {"auto width off takes the width", {},
         [](TFormParam &f) {
             // Filling is set around setValue, so the width is put in as the dialog's own filling
             // rather than as an edit. It reaches the box only through the auto-width click, which
             // should give auto width off and width 250.
             f.Filling = true;
             f.UpDownWidth->setValue(250);
             f.Filling = false;
             f.CheckBoxAutoWidth->click();
         },
         [](TParameter *b) { return QStringLiteral("%1 %2").arg(b->AutoWidth()).arg(b->Width()); }, true},
        {"width", [](TParameter *b) { b->SetAutoWidth(false); },
         [](TFormParam &f) { f.UpDownWidth->setValue(330); }, [](TParameter *b) { return QString::number(b->Width()); },
         true},
        {"height", {}, [](TFormParam &f) { f.UpDownHeight->setValue(30); },
         [](TParameter *b) { return QString::number(b->Height()); }, true},
        {"background colour",
         {},
         [](TFormParam &f) {
             // The swatch is chosen first, because pressing Shape1 opens the palette modally.
             PickSwatch(42);
             Press(f.Shape1);
         },
         [](TParameter *b) { return QString::number(b->Data().Color, 16); }, true},
        {"one mask bit", {}, [](TFormParam &f) { f.FrameBitByte1->CheckBox[3]->click(); },
         [](TParameter *b) { return QStringLiteral("%1 %2").arg(b->Data().UseAndMask).arg(b->Data().AndMask, 0, 16); },
         true},
        {"mask switched on", {}, [](TFormParam &f) { f.CheckBoxUseAndMask->click(); },
         [](TParameter *b) { return QStringLiteral("%1 %2").arg(b->Data().UseAndMask).arg(b->Data().AndMask, 0, 16); },
         true},
        {"all bits", {}, [](TFormParam &f) { f.SpeedButtonSetBits->click(); },
         [](TParameter *b) { return QString::number(b->Data().AndMask, 16); }, true},
        {"added value", {}, [](TFormParam &f) { f.EditAddValue->setText(QStringLiteral("2,5")); },
         [](TParameter *b) { return QStringLiteral("%1 %2").arg(b->Data().UseAddValue).arg(b->Data().AddValue); }, true},
        {"added value switched on", {}, [](TFormParam &f) { f.CheckUseBoxAddValue->click(); },
         [](TParameter *b) { return QStringLiteral("%1 %2").arg(b->Data().UseAddValue).arg(b->Data().AddValue); }, true},
        {"hint", {}, [](TFormParam &f) { f.MemoDescription->setPlainText(QStringLiteral("строка 1\nстрока 2")); },
         [](TParameter *b) { return b->Description() + u'|' + b->toolTip(); }, false},
    };
    return cases;
}

TEST_F(FormParam_, EachControlChangesTheBoxAndTheSelectionItBelongsTo)
{
    for (const TLiveCase &c : LiveCases()) {
        // Each case runs once with the edited box selected and once without. The other boxes are
        // always selected, so the edit spreads to them only when the edited box is itself part of
        // the selection.
        for (const bool editedSelected : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (editedSelected ? ", edited box selected" : ", edited box not selected"));
            NewBoxes();
            for (TParameter *box : m_boxes) {
                if (c.prepare)
                    c.prepare(box);
                box->SetSelected(box != m_boxes[0] || editedSelected);
            }
            std::vector<std::string> before;
            for (TParameter *box : m_boxes)
                before.push_back(c.probe(box).toStdString());
            TFormParam *form = Open(m_boxes[0]);
            // Opening fills the controls, and those fills must not write anything back.
            EXPECT_FALSE(TMapsList::GetModified()) << "filling the controls changes nothing";
            c.act(*form);
            const std::string edited = c.probe(m_boxes[0]).toStdString();
            // Each action must change the probed property, or the case proves nothing.
            EXPECT_NE(edited, before[0]);
            for (size_t i = 1; i < m_boxes.size(); ++i) {
                const std::string now = c.probe(m_boxes[i]).toStdString();
                if (c.reachesSelection && editedSelected)
                    EXPECT_EQ(now, edited) << "box " << i;
                else
                    EXPECT_EQ(now, before[i]) << "box " << i;
            }
            EXPECT_TRUE(TMapsList::GetModified());
            // Closing and flushing free the form, so the next round opens a fresh dialog on new
            // boxes.
            form->close();
            Flush();
            TMapsList::SetModified(false);
        }
    }
}

TEST_F(FormParam_, HeightBecomesTheDefaultOfNewBoxes)
{
    TFormParam *form = Open(m_boxes[1]);
    // Each height change goes to the box and at once to Param/Height in the settings file, the
    // height that new boxes get by default.
    form->UpDownHeight->stepUp();
    EXPECT_EQ(m_boxes[1]->Height(), 22);
    EXPECT_EQ(SettingsIni()->ReadInteger(QStringLiteral("Param"), QStringLiteral("Height"), 0), 22);
    form->UpDownHeight->setValue(40);
    EXPECT_EQ(SettingsIni()->ReadInteger(QStringLiteral("Param"), QStringLiteral("Height"), 0), 40);
}

TEST_F(FormParam_, ColourCancelledOrUnchangedMarksNothing)
{
    // The box already has swatch 42's colour, so picking the same swatch is no change.
    m_boxes[0]->Data().Color = PickSwatch(42);
    TFormParam *form = Open(m_boxes[0]);
    Press(form->Shape1);
    EXPECT_FALSE(TMapsList::GetModified()) << "the same colour again";

    // Closing the palette without a pick counts as a cancel.
    WhenModal([](QWidget *modal) { modal->close(); });
    Press(form->Shape1);
    EXPECT_FALSE(TMapsList::GetModified());
}

TEST_F(FormParam_, AddedValueKeepsItsPrecisionWhateverTheFormat)
{
    TParameter *box = m_boxes[0];
    // Format "0" would show 0.4 as 0, but the added-value edit ignores the format.
    box->Data().Format = QStringLiteral("0");
    box->Data().AddValue = 0.4;
    TFormParam *form = Open(box);
    EXPECT_EQ(form->EditAddValue->text(), QStringLiteral("0.4"));
    form->CheckUseBoxAddValue->click();
    EXPECT_TRUE(box->Data().UseAddValue);
    EXPECT_DOUBLE_EQ(box->Data().AddValue, 0.4);
}

TEST_F(FormParam_, FillsTheControlsFromTheBox)
{
    TParameter *box = m_boxes[2];
    // 0x80402001 splits into the bytes 0x80, 0x40, 0x20 and 0x01, from byte 3 down to byte 0. Each
    // FrameBitByte holds one byte, with CheckBox[b] for its bit b.
    box->Data().AndMask = 0x80402001;
    box->Data().UseAndMask = true;
    box->SetDescription(QStringLiteral("a\nb"));
    box->SetAutoWidth(false);
    box->SetBounds(0, 0, 140, 24);
    TFormParam *form = Open(box);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Параметр"));
    EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(form->PageControl1->currentWidget(), form->TabSheetMain);
    EXPECT_EQ(form->EditHdr->text(), QStringLiteral("П2"));
    EXPECT_EQ(form->MemoDescription->toPlainText(), QStringLiteral("a\nb"));
    EXPECT_EQ(form->UpDownWidth->value(), 140);
    EXPECT_EQ(form->UpDownHeight->value(), 24);
    EXPECT_FALSE(form->CheckBoxAutoWidth->isChecked());
    EXPECT_TRUE(form->CheckBoxUseAndMask->isChecked());
    EXPECT_EQ(form->FrameBitByte3->Value, 0x80);
    EXPECT_EQ(form->FrameBitByte2->Value, 0x40);
    EXPECT_EQ(form->FrameBitByte1->Value, 0x20);
    EXPECT_EQ(form->FrameBitByte0->Value, 0x01);
    EXPECT_TRUE(form->FrameBitByte3->CheckBox[7]->isChecked());
    EXPECT_FALSE(form->FrameBitByte3->CheckBox[6]->isChecked());
    // The labels number the bits across the whole word, from byte 3's high label 31 down to byte
    // 0's low label 0.
    EXPECT_EQ(form->FrameBitByte3->LabelH->text(), QStringLiteral("31"));
    EXPECT_EQ(form->FrameBitByte0->LabelL->text(), QStringLiteral("0"));

    // Clearing the top bit of the highest byte, then all bits.
    form->FrameBitByte3->CheckBox[7]->click();
    EXPECT_EQ(box->Data().AndMask, 0x00402001u);
    // Clearing all bits also unchecks every box.
    form->SpeedButtonClearBits->click();
    EXPECT_EQ(box->Data().AndMask, 0u);
    EXPECT_FALSE(form->FrameBitByte1->CheckBox[5]->isChecked());
}

// --- colour alarms ----------------------------------------------------------------

TEST_F(FormParam_, EntryRowBecomesAConditionAndAnotherEntryRowAppears)
{
    // A new box has no conditions: just one entry row with operation none and no colour swatch.
    TFormParam *form = Open(m_boxes[0]);
    EXPECT_EQ(Rows(*form), QStringList{QStringLiteral("Нет")});
    EXPECT_TRUE(form->Frames()[0]->ShapeColor->isHidden());
    // Choosing an operation on the entry row makes it a condition with value 0 and appends a new
    // entry row. The rebuild arrives queued, hence the Flush.
    form->Frames()[0]->ComboBoxOperation->setCurrentIndex(coEqual);
    Flush();
    EXPECT_EQ(Rows(*form), (QStringList{QStringLiteral("= 0"), QStringLiteral("Нет")}))
        << "the first row has no delete button";
    EXPECT_FALSE(form->Frames()[0]->ShapeColor->isHidden());
    form->Frames()[1]->ComboBoxOperation->setCurrentIndex(coGreater);
    Flush();
    EXPECT_EQ(Rows(*form), (QStringList{QStringLiteral("= 0"), QStringLiteral("> 0 x"), QStringLiteral("Нет")}));
    // Edits go to the dialog's working copy, Alarms(), and not to the box.
    EXPECT_TRUE(m_boxes[0]->Data().ColorAlarms.Count() == 0) << "nothing reaches the box before OK";
    EXPECT_EQ(form->Frames().back()->objectName(), QStringLiteral("FrameColorAlarm6")) << "1 + 2 + 3 rows made";
}

TEST_F(FormParam_, NoneOnARowDropsTheRowsAfterIt)
{
    SetAlarms(m_boxes[0], {Alarm(coEqual, 1), Alarm(coGreater, 2), Alarm(coLess, 3)});
    TFormParam *form = Open(m_boxes[0]);
    // Three conditions plus the entry row make four rows.
    ASSERT_EQ(form->Frames().size(), 4u);
    // Setting row 1 to none ends the list there: rows 1 and 2 go, and the entry row follows row 0.
    form->Frames()[1]->ComboBoxOperation->setCurrentIndex(coNone);
    Flush();
    EXPECT_EQ(Rows(*form), (QStringList{QStringLiteral("= 1"), QStringLiteral("Нет")}));
    // OK copies the working list into the box and marks the maps as changed.
    form->ButtonOk->click();
    EXPECT_EQ(Describe(m_boxes[0]->Data().ColorAlarms), QStringList{QStringLiteral("=:1")});
    EXPECT_TRUE(TMapsList::GetModified());
}

TEST_F(FormParam_, RowButtonsAndMenuMoveAndDeleteConditions)
{
    SetAlarms(m_boxes[0], {Alarm(coEqual, 1), Alarm(coGreater, 2), Alarm(coLess, 3)});
    TFormParam *form = Open(m_boxes[0]);
    const auto order = [&] { return Describe(form->Alarms()); };
    // The entry row appears as "Нет:0", because Alarms() holds it too.
    const QStringList start{"=:1", ">:2", "<:3", "Нет:0"};

    // Moves that would leave the conditions, or would move the entry row, are ignored.
    form->Frames()[0]->pmUp->trigger();
    Flush();
    EXPECT_EQ(order(), start) << "up on the first row";
    form->Frames()[2]->pmDown->trigger();
    Flush();
    EXPECT_EQ(order(), start) << "down on the last condition above the entry row";
    form->Frames()[3]->pmUp->trigger();
    Flush();
    EXPECT_EQ(order(), start) << "the entry row does not move";

    // Down swaps a row with the next one, and up swaps it with the previous one.
    form->Frames()[0]->pmDown->trigger();
    Flush();
    EXPECT_EQ(order(), (QStringList{">:2", "=:1", "<:3", "Нет:0"}));
    form->Frames()[2]->pmUp->trigger();
    Flush();
    EXPECT_EQ(order(), (QStringList{">:2", "<:3", "=:1", "Нет:0"}));

    // ButtonDel removes its row, and the new first row loses its "x".
    form->Frames()[1]->ButtonDel->click();
    Flush();
    EXPECT_EQ(order(), (QStringList{">:2", "=:1", "Нет:0"}));
    EXPECT_EQ(Rows(*form), (QStringList{QStringLiteral("> 2"), QStringLiteral("= 1 x"), QStringLiteral("Нет")}));
}

TEST_F(FormParam_, MessageOfARowThatARebuildReplacedIsIgnored)
{
    SetAlarms(m_boxes[0], {Alarm(coEqual, 1), Alarm(coGreater, 2)});
    TFormParam *form = Open(m_boxes[0]);
    TFrameColorAlarm *old = form->Frames()[0];
    old->pmDown->trigger();     // queued
    old->ButtonDel->click();    // queued too (the first row's button is hidden, not gone)
    form->RebuildAlarmFrames(); // the row is replaced before its messages arrive
    Flush();
    // Both messages named a row no longer in Frames(), so the list keeps its order and its two
    // conditions plus the entry row.
    EXPECT_EQ(Describe(form->Alarms()), (QStringList{"=:1", ">:2", "Нет:0"}));
    EXPECT_EQ(form->Frames().size(), 3u);
}

TEST_F(FormParam_, ValueIsRoundedWhenTheMouseLeavesAndColourIsChosen)
{
    SetAlarms(m_boxes[0], {Alarm(coEqual, 1)});
    TFormParam *form = Open(m_boxes[0]);
    TFrameColorAlarm *row = form->Frames()[0];
    row->EditValue->setText(QStringLiteral("1,23456"));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(row->EditValue, &leave);
    // Leaving the edit rounds to three decimals and rewrites the text with a point: 1.23456
    // becomes "1.235".
    EXPECT_EQ(row->EditValue->text(), QStringLiteral("1.235"));
    const TColor green = PickSwatch(60);
    Press(row->ShapeColor);
    Flush();
    // The working copy gets both the rounded value and the chosen colour, and the row's swatch
    // shows the colour too.
    EXPECT_DOUBLE_EQ(form->Alarms().Get(0)->Value, 1.235);
    EXPECT_EQ(form->Alarms().Get(0)->Color, green);
    EXPECT_EQ(row->ShapeColor->Color(), green);
}

TEST_F(FormParam_, EscDropsTheAlarmEditsOnly)
{
    SetAlarms(m_boxes[0], {Alarm(coEqual, 1)});
    QPointer<TFormParam> form = Open(m_boxes[0]);
    // Row 0 becomes < and the entry row becomes a condition, so the working copy now differs from
    // the box.
    form->Frames()[0]->ComboBoxOperation->setCurrentIndex(coLess);
    form->Frames()[1]->ComboBoxOperation->setCurrentIndex(coGreater);
    Flush();
    form->EditHdr->setText(QStringLiteral("Новый"));
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Escape closes the dialog, which frees itself. The alarm working copy is dropped, while the
    // header, which was a live edit, stays on the box.
    QApplication::sendEvent(form, &esc);
    Flush();
    EXPECT_TRUE(form.isNull()) << "closed and freed";
    EXPECT_EQ(Describe(m_boxes[0]->Data().ColorAlarms), QStringList{QStringLiteral("=:1")});
    EXPECT_EQ(m_boxes[0]->Hdr(), QStringLiteral("Новый"));
    EXPECT_TRUE(ParamsIni()->SectionExists(QStringLiteral("FormParam"))) << "its place is kept";
}

TEST_F(FormParam_, OkAppliesDifferingAlarmsToTheSelectionOnly)
{
    for (TParameter *box : m_boxes)
        box->SetSelected(true);
    SetAlarms(m_boxes[0], {Alarm(coEqual, 1)});
    SetAlarms(m_boxes[1], {Alarm(coGreater, 5)});

    // Unchanged rows: no box changes, not even the selected ones.
    TFormParam *form = Open(m_boxes[0]);
    // OK with unchanged rows writes to no box, so the selected box 1 keeps ">:5" and nothing is
    // marked as changed.
    form->ButtonOk->click();
    Flush();
    EXPECT_EQ(Describe(m_boxes[1]->Data().ColorAlarms), QStringList{QStringLiteral(">:5")});
    EXPECT_FALSE(TMapsList::GetModified());

    form = Open(m_boxes[0]);
    form->Frames()[0]->EditValue->setText(QStringLiteral("7"));
    Flush();
    // Box 2 is deselected after the dialog opened; OK reads the selection at the moment it is
    // pressed.
    m_boxes[2]->SetSelected(false);
    form->ButtonOk->click();
    Flush();
    for (int i : {0, 1})
        EXPECT_EQ(Describe(m_boxes[i]->Data().ColorAlarms), QStringList{QStringLiteral("=:7")}) << i;
    EXPECT_EQ(m_boxes[2]->Data().ColorAlarms.Count(), 0) << "the selection is looked at when OK is pressed";
    EXPECT_TRUE(TMapsList::GetModified());
    // The box's value colour follows at once.
    m_boxes[1]->SetValue(7);
    // The value 7 matches the "= 7" condition, so ValueColor becomes that alarm's colour at once.
    EXPECT_EQ(m_boxes[1]->Data().ValueColor, 0x0000FFu);
}

TEST_F(FormParam_, CopyAndPasteGoThroughTheWindowStateFile)
{
    SetAlarms(m_boxes[0], {Alarm(coEqual, 1), Alarm(coGreater, 2), Alarm(coLess, 3)});
    SetAlarms(m_boxes[1], {Alarm(coNotEqual, 9, 0x00FF00)});
    // Each copy replaces the whole section. After the second copy only O0, the != condition, and
    // O1, its entry row, remain.
    Open(m_boxes[0])->ButtonCopy->click();
    Open(m_boxes[1])->ButtonCopy->click();
    EXPECT_TRUE(ParamsIni()->ValueExists(kClip, QStringLiteral("O1")));
    EXPECT_FALSE(ParamsIni()->ValueExists(kClip, QStringLiteral("O2"))) << "the old rows are gone";

    TFormParam *target = Open(m_boxes[2]);
    // Paste loads the rows into the working copy only.
    target->ButtonPaste->click();
    EXPECT_EQ(Rows(*target), (QStringList{QStringLiteral("!= 9"), QStringLiteral("Нет")}));
    EXPECT_EQ(m_boxes[2]->Data().ColorAlarms.Count(), 0) << "not before OK";
    target->ButtonOk->click();
    EXPECT_EQ(Describe(m_boxes[2]->Data().ColorAlarms), QStringList{QStringLiteral("!=:9")});
    // The colour travels with the row through copy and paste.
    EXPECT_EQ(m_boxes[2]->Data().ColorAlarms.Get(0)->Color, 0x00FF00u);

    // No section: one entry row, and OK then empties the box's list.
    ParamsIni()->EraseSection(kClip);
    TFormParam *again = Open(m_boxes[2]);
    again->ButtonPaste->click();
    EXPECT_EQ(Rows(*again), QStringList{QStringLiteral("Нет")});
    again->ButtonOk->click();
    EXPECT_EQ(m_boxes[2]->Data().ColorAlarms.Count(), 0);

    // A section written by hand that lacks the entry row, or holds rows after
    // one, still gives exactly one entry row at the end.
    ParamsIni()->WriteInteger(kClip, QStringLiteral("O0"), coLess);
    ParamsIni()->WriteInteger(kClip, QStringLiteral("O1"), coNone);
    ParamsIni()->WriteInteger(kClip, QStringLiteral("O2"), coEqual);
    TFormParam *odd = Open(m_boxes[2]);
    odd->ButtonPaste->click();
    // Rows after a none are dropped and a missing entry row is appended, so each section gives one
    // condition followed by one entry row.
    EXPECT_EQ(Describe(odd->Alarms()), (QStringList{"<:0", "Нет:0"}));
    ParamsIni()->EraseSection(kClip);
    ParamsIni()->WriteInteger(kClip, QStringLiteral("O0"), coLess);
    odd->ButtonPaste->click();
    EXPECT_EQ(Describe(odd->Alarms()), (QStringList{"<:0", "Нет:0"}));
}

// --- the box leaves its map -------------------------------------------------------

TEST_F(FormParam_, DialogClosesWhenItsBoxLeavesTheMap)
{
    TFrameMap *page = m_map->Frame();
    QPointer<TFormParam> onDeleted = Open(m_boxes[0]);
    QPointer<TFormParam> onOther = Open(m_boxes[1]);
    // The box still exists, yet the dialog on it closes and frees itself; removal from the map
    // alone is enough.
    page->DeleteParam(m_boxes[0]); // into the undo stack: the box lives on
    Flush();
    EXPECT_TRUE(onDeleted.isNull());
    ASSERT_FALSE(onOther.isNull()) << "a dialog on another box stays";

    // Undo brings the box back; a new dialog on it works, and the map's
    // deletion (its boxes destroyed) closes every dialog.
    UndoStack.Undo();
    // Undo puts the same box object back into the list, so m_boxes[0] stays valid.
    ASSERT_GE(Params()->IndexOf(m_boxes[0]), 0);
    QPointer<TFormParam> again = Open(m_boxes[0]);
    again->EditHdr->setText(QStringLiteral("снова"));
    EXPECT_EQ(m_boxes[0]->Hdr(), QStringLiteral("снова"));
    // Clearing the maps destroys their boxes, and every dialog open on them closes.
    MapsList.Clear();
    Flush();
    EXPECT_TRUE(again.isNull());
    EXPECT_TRUE(onOther.isNull());
}

TEST_F(FormParam_, MapPageOpensTheDialogThroughItsOpener)
{
    TFrameMap *page = m_map->Frame();
    page->ParamPopupComponent = m_boxes[1];
    // PopupMenuParamPopup prepares the menu for ParamPopupComponent. Its properties item is
    // enabled only while an opener is installed.
    page->PopupMenuParamPopup();
    EXPECT_FALSE(page->pmParamProperties->isEnabled()) << "no opener installed";

    SetParamPropertiesOpener(&OpenParamProperties);
    page->PopupMenuParamPopup();
    EXPECT_TRUE(page->pmParamProperties->isEnabled());
    page->pmParamProperties->trigger();
    // Owned by the window the page lies on.
    auto *form = m_tabs.findChild<TFormParam *>();
    ASSERT_NE(form, nullptr);
    // Recorded so that TearDown frees the form if it is still alive.
    m_forms.emplace_back(form);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->Parameter(), m_boxes[1]);
    EXPECT_EQ(form->Parameters(), Params());
}

} // namespace

// The caption property dialog: live text, bounds, alignment, font and
// background on the caption, and the size fit of "Авторазмер".

#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include "common/FakeDialogs.h"
#include "maps/MapsFixture.h"
#include "maps/Ufcapprop.h"
#include "maps/Ufrmap.h"
#include "maps/Umapcaption.h"
#include "shell/Ufselcolor.h"

namespace {

using kortest::TFakeDialogs;

// Fixture giving each test one map whose single caption sits at left 20, top 30 with the text
// "Насосная", plus dialogs that answer the font and colour requests; with no answer queued they
// act as cancelled.
class FormCaptionProp_ : public kortest::TMapsFixture
{
protected:
    void SetUp() override
    {
        TMapsFixture::SetUp();
        TFrameMap *frame = AddMap(QStringLiteral("m"), QStringLiteral("m"))->Frame();
        m_caption = frame->Captions()->Add(frame->Canvas, 20, 30, QStringLiteral("Насосная"));
        // Cleared last, so every later GetModified() reports only what the dialog did.
        TMapsList::SetModified(false);
    }

    void PressShape(TFormCaptionProp &d)
    {
        // The press carries the local point (2,2) and its global position, because the background
        // colour is asked for on a mouse press on the shape, not on a button click.
        QMouseEvent event(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(d.ShapeColor->mapToGlobal(QPoint(2, 2))),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(d.ShapeColor, &event);
    }

    TFakeDialogs m_dialogs;
    TMapCaption *m_caption = nullptr;
};

TEST_F(FormCaptionProp_, EditsLandOnTheCaptionAtOnce)
{
    TFormCaptionProp d(nullptr, *m_caption);
    EXPECT_EQ(d.Memo1->toPlainText(), QStringLiteral("Насосная"));
    EXPECT_EQ(d.UpDownLeft->value(), 20);
    EXPECT_EQ(d.UpDownWidth->value(), 150);
    EXPECT_EQ(d.TextAlignItems->checkedId(), caLeft);
    EXPECT_TRUE(d.CheckBoxTransparent->isChecked());
    EXPECT_FALSE(TMapsList::GetModified()) << "filling the controls changes nothing";

    // Each control change below is written to the caption at once, with no OK press.
    d.Memo1->setPlainText(QStringLiteral("Первая\nвторая"));
    EXPECT_EQ(m_caption->Label()->Text(), QStringLiteral("Первая\nвторая"));
    EXPECT_TRUE(TMapsList::GetModified());

    // Values outside the range are clamped: a top of 3000 ends as 2000 and a height of 4 as 32.
    d.UpDownTop->setValue(3000);
    EXPECT_EQ(m_caption->Top(), 2000);
    d.UpDownHeight->setValue(4);
    EXPECT_EQ(m_caption->Height(), 32);

    d.TextAlignItems->button(caCenter)->click();
    EXPECT_EQ(m_caption->Label()->Alignment(), caCenter);
    d.CheckBoxTransparent->click();
    EXPECT_FALSE(m_caption->Label()->Transparent());
}

// An auto-sized caption of 120 wide letters is wider than 512, past what the width control holds
// (the auto-size test clamps it to 32..512); moving the caption must not write that limit back as
// its width.
TEST_F(FormCaptionProp_, MovingKeepsAWidthSizedToTheText)
{
    m_caption->Label()->SetText(QString(120, u'Ш'));
    m_caption->Label()->SetAutoSize(true);
    const int width = m_caption->Width();
    ASSERT_GT(width, 512);
    TFormCaptionProp d(nullptr, *m_caption);
    d.UpDownLeft->setValue(60);
    EXPECT_EQ(m_caption->Left(), 60);
    EXPECT_EQ(m_caption->Width(), width);
}

TEST_F(FormCaptionProp_, FontDialogStartsWithTheCaptionsFontAndAppliesTheChoice)
{
    TFormCaptionProp d(nullptr, *m_caption);
    // The cancelled dialog still records the font it was opened with.
    d.ButtonFont->click();   // cancelled
    ASSERT_EQ(m_dialogs.shownFonts.size(), 1u);
    EXPECT_EQ(m_dialogs.shownFonts[0].Name, m_caption->Label()->FontName());
    EXPECT_EQ(m_dialogs.shownFonts[0].Size, 10);
    EXPECT_FALSE(TMapsList::GetModified());

    // Italic is left unset in the choice, so it stays off on the label while the other chosen
    // fields are applied.
    TFontChoice chosen;
    chosen.Name = QStringLiteral("Arial");
    chosen.Size = 16;
    chosen.Bold = true;
    chosen.Underline = true;
    chosen.Color = clRed;
    m_dialogs.fontAnswers.push_back({true, chosen});
    d.ButtonFont->click();
    TMapLabel *label = m_caption->Label();
    EXPECT_EQ(label->FontSize(), 16);
    EXPECT_TRUE(label->Bold());
    EXPECT_FALSE(label->Italic());
    EXPECT_TRUE(label->Underline());
    EXPECT_EQ(label->FontColor(), clRed);
    EXPECT_TRUE(TMapsList::GetModified());
}

TEST_F(FormCaptionProp_, BackgroundColourMakesTheCaptionOpaque)
{
    TFormCaptionProp d(nullptr, *m_caption);
    PressShape(d);   // cancelled
    EXPECT_TRUE(m_caption->Label()->Transparent());
    EXPECT_FALSE(TMapsList::GetModified());

    // The second press gets red; picking any colour turns transparency off on both the label and
    // the check box.
    m_dialogs.colorAnswers.push_back({true, clRed});
    PressShape(d);
    ASSERT_EQ(m_dialogs.CallsOf(TFakeDialogs::TKind::Color).size(), 2u);
    EXPECT_EQ(m_caption->Label()->Color(), clRed);
    EXPECT_EQ(d.ShapeColor->Color(), clRed);
    EXPECT_FALSE(m_caption->Label()->Transparent());
    EXPECT_FALSE(d.CheckBoxTransparent->isChecked());
    EXPECT_TRUE(TMapsList::GetModified());
}

TEST_F(FormCaptionProp_, AutoSizeFitsTheCaptionAndItsFrame)
{
    m_caption->Label()->SetText(QStringLiteral("Очень длинная подпись на карте\nи вторая строка"));
    TFormCaptionProp d(nullptr, *m_caption);
    std::vector<TMapCaption *> refreshed;
    // The frame hook is recorded so the test can see that it is called once, with this caption.
    d.RefreshFrame = [&](TMapCaption *c) { refreshed.push_back(c); };

    // Turning auto size on resizes the label to its text and keeps Left at 20; the width control
    // then shows the width clamped to 32..512.
    d.CheckBoxAutoSize->click();
    EXPECT_TRUE(m_caption->Label()->AutoSize());
    EXPECT_EQ(m_caption->Label()->size(), m_caption->Label()->TextSize());
    EXPECT_EQ(m_caption->Left(), 20) << "the fit keeps the place";
    EXPECT_EQ(refreshed, std::vector<TMapCaption *>{m_caption});
    EXPECT_EQ(d.UpDownWidth->value(), std::clamp(m_caption->Width(), 32, 512));
    EXPECT_TRUE(TMapsList::GetModified());
}

TEST_F(FormCaptionProp_, ShownModallyWithTheFrameHookAndHeldInItsGlobalMeanwhile)
{
    QWidget owner;
    int refreshed = 0;
    bool seen = false;
    // A zero timer fires only once ShowCaptionProperties has entered its modal loop, so the lambda
    // sees the dialog while it is shown and closes it from inside.
    QTimer::singleShot(0, [&] {
        seen = FormCaptionProp && &FormCaptionProp->Caption == m_caption && FormCaptionProp->parentWidget() == &owner;
        // Guards the dereferences below; a missing dialog is already reported through seen.
        if (!FormCaptionProp)
            return;
        FormCaptionProp->CheckBoxAutoSize->click();
        FormCaptionProp->ButtonOk->click();
    });
    // The auto-size click inside the loop calls the hook passed here once, and after OK the global
    // FormCaptionProp is cleared.
    ShowCaptionProperties(&owner, m_caption, [&](TMapCaption *) { ++refreshed; });
    EXPECT_TRUE(seen);
    EXPECT_EQ(refreshed, 1);
    EXPECT_EQ(FormCaptionProp, nullptr);
}

} // namespace

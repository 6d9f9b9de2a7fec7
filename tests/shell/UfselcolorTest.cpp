// The colour palette: its swatches, their hints and layout, and the three
// ways out (a swatch, Esc, the standard colour dialog).

#include <gtest/gtest.h>

#include "common/FakeDialogs.h"
#include "common/TestUtil.h"
#include "shell/ColorPaint.h"
#include "shell/Dirs.h"
#include "shell/Fastini.h"
#include "shell/Settings.h"
#include "shell/Ufselcolor.h"

#include <QApplication>
#include <QColorDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>

namespace {

using kortest::TFakeDialogs;
using kortest::WhenModal;

// The settings section where the palette keeps the standard dialog's custom colours.
const QString kCustomColors = QStringLiteral("CustomColors");

// Sends a press of the given button at (5,5) inside the widget, with the matching global point,
// straight to the widget without going through the event loop.
void Press(QWidget *widget, Qt::MouseButton button)
{
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)), button, button,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
}

// Sends one key press with no modifiers straight to the widget.
void Key(QWidget *widget, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
}

// The palette that opens next gets act(); it must close it.
void WhenPalette(std::function<void(TFormSelColor &)> act)
{
    // Runs when the next modal window opens. It must be the palette, and the global FormSelColor
    // must point to that same window while it is open.
    WhenModal([act](QWidget *modal) {
        auto *palette = qobject_cast<TFormSelColor *>(modal);
        ASSERT_NE(palette, nullptr);
        EXPECT_EQ(FormSelColor, palette);
        act(*palette);
    });
}

class Palette : public ::testing::Test
{
protected:
    // Each test gets a fresh data root and settings file. QColorDialog's 16 custom colours are
    // process-wide, so they are first set to white, and no earlier test can feed the loading
    // checked below.
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        SetDataRootDir(m_root.path());
        ASSERT_TRUE(OpenSettingsIni(QStringLiteral("KorPlcStudio.ini")));
        for (int i = 0; i < 16; ++i)
            QColorDialog::setCustomColor(i, Qt::white);
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse order and also clears the projects folder setting.
        CloseSettingsIni();
        SetProjectsDirSetting({});
        SetDataRootDir(QString());
    }

    QTemporaryDir m_root;
    TFakeDialogs m_dialogs;
};

TEST_F(Palette, SwatchesComeInTableOrderDuplicatesIncluded)
{
    // A palette built without being shown; Swatches lists its 178 colour shapes in table order.
    TFormSelColor form(nullptr);
    ASSERT_EQ(form.Swatches.size(), 178u);
    const struct
    {
        size_t index;
        TColor color;
    } spots[] = {
        {0, 0xFFFFFF},   {1, 0xDDDDFF},   {41, 0xDDFFCC},  {42, 0x0000FF}, {47, 0x000000},
        {57, 0xF0CAA6},  {58, 0xC0DCC0},  {83, 0x008CFF},  {130, 0xFFFFE0}, {177, 0xA9A9A9},
    };
    // Checks spot indexes across the table, including both ends, 0 and 177.
    for (const auto &s : spots)
        EXPECT_EQ(form.Swatches[s.index]->Color(), s.color) << "swatch " << s.index;
    // Two colours appear twice in the table, and both copies are kept.
    for (TColor twice : {TColor(0xFFFFE0), TColor(0xE0FFFF)}) {
        const auto n = std::count_if(form.Swatches.begin(), form.Swatches.end(),
                                     [twice](const TColorShape *s) { return s->Color() == twice; });
        EXPECT_EQ(n, 2) << std::hex << twice;
    }
    EXPECT_EQ(std::count_if(form.Swatches.begin(), form.Swatches.end(),
                            [](const TColorShape *s) { return s->Color() == 0xFFFFFF; }),
              1)
        << "white only once, among the light colours";
    // Every swatch is 24 by 24 pixels.
    for (const TColorShape *s : form.Swatches)
        EXPECT_EQ(s->size(), QSize(24, 24));
}

TEST_F(Palette, HintsNameTheThreeComponents)
{
    // TColor keeps red in the lowest byte: 0x00336699 is red 0x99 = 153, green 0x66 = 102 and blue
    // 0x33 = 51.
    EXPECT_EQ(ColourComponentsText(0x00336699), QStringLiteral("R: 153\nG: 102\nB: 51"));
    TFormSelColor form(nullptr);
    // Swatch 42 holds 0x0000FF, which is pure red, so its hint reads R 255.
    EXPECT_EQ(form.Swatches[42]->toolTip(), QStringLiteral("R: 255\nG: 0\nB: 0"));
    // A colour that is no swatch shows in the sample only.
    form.ShowCurrentColour(0x00336699);
    EXPECT_EQ(form.Shape1->Color(), 0x00336699);
    EXPECT_EQ(form.Shape1->toolTip(), QStringLiteral("R: 153\nG: 102\nB: 51"));
}

TEST_F(Palette, RowsWrapAtThePanelsWidth)
{
    TFormSelColor form(nullptr);
    form.show();
    const struct
    {
        int width;
        int perRow;
    } cases[] = {{545, 23}, {300, 13}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        // Swatches sit 23 px apart although they are 24 px wide, so neighbours overlap by one
        // pixel. A row holds (width - 24) / 23 + 1 swatches: 545 gives 22 + 1 = 23, and 300 gives
        // 12 + 1 = 13, whose last swatch at x 276 ends at pixel 299, just inside.
        form.resize(c.width, 291);
        // Lets the resize and layout events run before positions are read.
        QApplication::processEvents();
        ASSERT_EQ(form.PanelCol->width(), c.width);
        const int last = c.perRow - 1;
        EXPECT_EQ(form.Swatches[size_t(last)]->pos(), QPoint(23 * last, 0));
        EXPECT_EQ(form.Swatches[size_t(c.perRow)]->pos(), QPoint(0, 23)) << "the next row";
        // Index 2*perRow + 1 is the second swatch of the third row, at (23, 46).
        EXPECT_EQ(form.Swatches[size_t(2 * c.perRow + 1)]->pos(), QPoint(23, 46));
        EXPECT_LE(form.Swatches[size_t(last)]->geometry().right(), c.width - 1) << "no swatch sticks out";
    }
}

TEST_F(Palette, ASwatchPressedWithAnyButtonIsTheChoice)
{
    const struct
    {
        const char *name;
        TColor given;
        size_t swatch;
        Qt::MouseButton button;
        TColor want;
    } cases[] = {
        {"left button", 0x123456, 5, Qt::LeftButton, 0xC0C0FF},
        {"right button", 0x123456, 42, Qt::RightButton, 0x0000FF},
        {"the colour given", 0x0000FF, 42, Qt::LeftButton, 0x0000FF},
    };
    // Each case opens the palette with a given colour, checks the title and the sample, then
    // presses one swatch. SelectColor must return true with that swatch's colour, even when it
    // equals the given one, and the global must be cleared afterwards.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TColor color = c.given;
        // The action is registered before SelectColor, because SelectColor does not return until
        // the modal palette closes.
        WhenPalette([&](TFormSelColor &p) {
            EXPECT_EQ(p.windowTitle(), QStringLiteral("Цвет линии"));
            EXPECT_EQ(p.Shape1->Color(), c.given);
            Press(p.Swatches[c.swatch], c.button);
        });
        EXPECT_TRUE(SelectColor(nullptr, QStringLiteral("Цвет линии"), color));
        EXPECT_EQ(color, c.want);
        EXPECT_EQ(FormSelColor, nullptr);
    }
    // No case reaches the standard colour dialog.
    EXPECT_TRUE(m_dialogs.calls.empty()) << "no standard dialog";
}

TEST_F(Palette, EscLeavesTheColourAsItWas)
{
    TColor color = 0x00336699;
    WhenPalette([](TFormSelColor &p) { Key(&p, Qt::Key_Escape); });
    // Esc makes SelectColor return false and keeps the caller's colour.
    EXPECT_FALSE(SelectColor(nullptr, QStringLiteral("Фон"), color));
    EXPECT_EQ(color, 0x00336699);
    EXPECT_TRUE(m_dialogs.calls.empty());
}

TEST_F(Palette, AnotherColourThroughTheStandardDialog)
{
    struct TCase
    {
        const char *name;
        bool confirmed;
        bool result;
        TColor want;
    };
    const TCase cases[] = {
        {"confirmed", true, true, 0x00ABCDEF},
        {"cancelled", false, false, 0x00336699},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a single stored custom colour at key 0; the fake dialog answers
        // with the case's confirmation and 0x00ABCDEF.
        SettingsIni()->EraseSection(kCustomColors);
        // The stored text gives blue, green and red in that order, so 0000FF loads as red, as the
        // check of loaded shows.
        SettingsIni()->WriteString(kCustomColors, QStringLiteral("0"), QStringLiteral("ColorA=0000FF"));
        m_dialogs.calls.clear();
        m_dialogs.colorAnswers.push_back({c.confirmed, 0x00ABCDEF});
        QColor loaded;
        // Runs inside the fake dialog: it reads custom colour 0 as loaded from the settings, then
        // edits colour 1, so the test can see the edit written back.
        m_dialogs.inColorDialog = [&] {
            loaded = QColorDialog::customColor(0);
            // The user edits a custom colour, whatever button ends the dialog.
            QColorDialog::setCustomColor(1, QColor(0x10, 0x20, 0x30));
        };
        TColor color = 0x00336699;
        // Button1 leaves the palette for the standard dialog, which starts at the given colour
        // written as six hex digits.
        WhenPalette([](TFormSelColor &p) { p.Button1->click(); });
        EXPECT_EQ(SelectColor(nullptr, QStringLiteral("Цвет"), color), c.result);
        EXPECT_EQ(color, c.want);
        ASSERT_EQ(m_dialogs.calls.size(), 1u);
        EXPECT_EQ(m_dialogs.calls[0].kind, TFakeDialogs::TKind::Color);
        EXPECT_EQ(m_dialogs.calls[0].text, QStringLiteral("336699")) << "starts at the colour given";
        EXPECT_EQ(loaded, QColor(0xFF, 0, 0)) << "custom colours from the settings";
        // QColor(0x10, 0x20, 0x30) is stored as ColorB=302010, blue first, whether the dialog was
        // confirmed or cancelled.
        EXPECT_EQ(SettingsIni()->ReadString(kCustomColors, QStringLiteral("1"), QString()),
                  QStringLiteral("ColorB=302010"))
            << "stored back either way";
    }
    // Clears the hook so no later test runs it.
    m_dialogs.inColorDialog = {};
}

} // namespace

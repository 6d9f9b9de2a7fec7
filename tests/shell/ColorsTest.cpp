/*
 * Tests the TColor helpers: channel order and conversion to and from QColor, system colours
 * resolved through the application palette or fixed defaults, and the choice of black or white
 * contrast text. Two painting helpers are checked pixel by pixel on images prefilled with a
 * sentinel colour. PaletteScope swaps in a test palette as the system-colour source and restores
 * the previous state on exit, so later tests see the defaults again.
 */
#include <gtest/gtest.h>

#include "shell/ColorPaint.h"
#include "shell/Colors.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>

namespace {

// This is a sentinel fill: a pixel that still holds it was not painted.
constexpr QRgb kUntouched = 0xFF123456;

QImage Canvas(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(kUntouched);
    return image;
}

// Sets the application palette for one test and puts everything back after.
class PaletteScope
{
public:
    // The palette is installed before UsePaletteSystemColors, so system colours resolve from the
    // test palette while the scope lives.
    explicit PaletteScope(const QPalette &palette) : m_saved(QGuiApplication::palette())
    {
        QGuiApplication::setPalette(palette);
        UsePaletteSystemColors();
    }
    ~PaletteScope()
    {
        // The source is detached before the saved palette returns, leaving system colours on their
        // built-in defaults for tests that run later.
        SetSystemColorSource(nullptr);
        QGuiApplication::setPalette(m_saved);
    }

private:
    QPalette m_saved;
};

} // namespace

TEST(Colors, ContrastTextColor)
{
    // TColor keeps red in its low byte, so 0x000080 is a red of 128. The labels give HSL
    // lightness, (max + min) / 2: grey 114 and blue 228 both sit at 114 of 255 and get white text,
    // while grey 115 gets black, so the switch falls between them.
    const struct { const char *name; TColor background, want; } kCases[] = {
        {"black",             clBlack,                 clWhite},
        {"white",             clWhite,                 clBlack},
        {"button face",       clBtnFace,               clBlack},
        {"yellow, L 0.5",     clYellow,                clBlack},
        {"blue, L 0.5",       clBlue,                  clBlack},
        {"dark red, L 0.25",  0x000080,                clWhite},
        {"grey 114",          RgbToColor(114, 114, 114), clWhite},
        {"grey 115",          RgbToColor(115, 115, 115), clBlack},
        {"one light channel", RgbToColor(0, 0, 228),   clWhite},
        {"cream",             clCream,                 clBlack},
        {"window (default)",  clWindow,                clBlack},
        {"desktop (default)", clBackground,            clWhite},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GetContrastTextColor(c.background), c.want);
    }
}

TEST(Colors, ContrastFollowsThePalette)
{
    QPalette dark = QGuiApplication::palette();
    dark.setColor(QPalette::Base, QColor(20, 20, 30));
    dark.setColor(QPalette::Button, QColor(10, 10, 10));
    PaletteScope scope(dark);
    // clWindow now resolves to the palette's Base colour, which is dark enough for white text.
    EXPECT_EQ(ColorToRGB(clWindow), RgbToColor(20, 20, 30));
    EXPECT_EQ(GetContrastTextColor(clWindow), clWhite);
    // Button face keeps black text whatever the palette says.
    EXPECT_EQ(GetContrastTextColor(clBtnFace), clBlack);
}

TEST(Colors, ValuesAreBlueGreenRed)
{
    // From high byte to low, 0x00112233 holds blue 0x11, green 0x22 and red 0x33.
    const TColor c = 0x00112233;
    EXPECT_EQ(GetRValue(c), 0x33);
    EXPECT_EQ(GetGValue(c), 0x22);
    EXPECT_EQ(GetBValue(c), 0x11);
    EXPECT_EQ(RgbToColor(0x33, 0x22, 0x11), c);

    EXPECT_EQ(ColorToQColor(c), QColor(0x33, 0x22, 0x11));
    EXPECT_EQ(ColorToQColor(clRed), QColor(Qt::red));
    EXPECT_EQ(ColorToQColor(clBlue), QColor(Qt::blue));
    EXPECT_EQ(QColorToColor(QColor(0x33, 0x22, 0x11)), c);
    // Alpha is dropped when converting to TColor, except that an invalid or fully transparent
    // colour gives clNone.
    EXPECT_EQ(QColorToColor(QColor(0x33, 0x22, 0x11, 128)), c);
    EXPECT_EQ(QColorToColor(QColor::fromHsv(0, 255, 255)), clRed);

    EXPECT_EQ(ColorToQColor(clNone).alpha(), 0);
    EXPECT_EQ(QColorToColor(QColor()), clNone);
    EXPECT_EQ(QColorToColor(QColor(Qt::transparent)), clNone);

    // A system colour is negative (its stored form) and its raw channels are
    // the index, not a colour.
    EXPECT_LT(clBtnFace, 0);
    EXPECT_EQ(clBtnFace, TColor(0xFF00000F));
    EXPECT_EQ(GetRValue(clBtnFace), 0x0F);
    EXPECT_FALSE(IsSystemColor(clNone));
    EXPECT_EQ(ColorToRGB(c), c);
}

TEST(Colors, SystemColoursComeFromThePalette)
{
    QPalette palette = QGuiApplication::palette();
    palette.setColor(QPalette::Base, QColor(1, 2, 3));
    palette.setColor(QPalette::Button, QColor(4, 5, 6));
    palette.setColor(QPalette::Text, QColor(7, 8, 9));
    palette.setColor(QPalette::ToolTipBase, QColor(10, 11, 12));
    PaletteScope scope(palette);

    // Each system colour maps to one palette role: clWindow to Base, clBtnFace to Button,
    // clWindowText to Text and clInfoBk to ToolTipBase.
    EXPECT_EQ(ColorToQColor(clWindow), QColor(1, 2, 3));
    EXPECT_EQ(ColorToQColor(clBtnFace), QColor(4, 5, 6));
    EXPECT_EQ(ColorToQColor(clWindowText), QColor(7, 8, 9));
    EXPECT_EQ(ColorToQColor(clInfoBk), QColor(10, 11, 12));
    EXPECT_EQ(ColorToRGB(clInfoBk), RgbToColor(10, 11, 12));
    // An index that names no element resolves to black, not to garbage.
    EXPECT_EQ(ColorToQColor(SystemColor(25)), QColor(0, 0, 0));
    EXPECT_EQ(ColorToQColor(SystemColor(200)), QColor(0, 0, 0));
}

TEST(Colors, DefaultSystemColoursWithoutPalette)
{
    // With no source set, system colours come from fixed defaults, and an unknown index still
    // gives black.
    SetSystemColorSource(nullptr);
    EXPECT_EQ(ColorToRGB(clWindow), clWhite);
    EXPECT_EQ(ColorToRGB(clBtnFace), RgbToColor(0xF0, 0xF0, 0xF0));
    EXPECT_EQ(ColorToRGB(clInfoBk), RgbToColor(0xFF, 0xFF, 0xE1));
    EXPECT_EQ(ColorToRGB(SystemColor(99)), clBlack);
}

TEST(Colors, ShadedLinesDarkenByThreePerRow)
{
    QImage image = Canvas(10, 110);
    {
        QPainter painter(&image);
        DrawShadedLines(painter, QRect(2, 5, 5, 100), RgbToColor(200, 100, 5));
    }
    // Each row is 3 darker per channel than the one above, stopping at 0. Red 200 reaches 2 at row
    // 66 and would be -1 at row 67, so it is 0 there; blue 5 is 0 from row 2.
    for (int row = 0; row < 100; ++row) {
        SCOPED_TRACE(row);
        const QColor got(image.pixel(4, 5 + row));
        EXPECT_EQ(got.red(), std::max(200 - 3 * row, 0));
        EXPECT_EQ(got.green(), std::max(100 - 3 * row, 0));
        EXPECT_EQ(got.blue(), std::max(5 - 3 * row, 0));
    }
    EXPECT_EQ(QColor(image.pixel(4, 5 + 66)).red(), 2);
    EXPECT_EQ(QColor(image.pixel(4, 5 + 67)).red(), 0);
    // Exactly the rectangle: columns 2..6, rows 5..104.
    EXPECT_NE(image.pixel(2, 5), kUntouched);
    EXPECT_NE(image.pixel(6, 104), kUntouched);
    EXPECT_EQ(image.pixel(1, 5), kUntouched);
    EXPECT_EQ(image.pixel(7, 5), kUntouched);
    EXPECT_EQ(image.pixel(4, 4), kUntouched);
    EXPECT_EQ(image.pixel(4, 105), kUntouched);

    QImage empty = Canvas(10, 10);
    {
        QPainter painter(&empty);
        // A zero-height rectangle and one whose bottom is above its top both draw nothing.
        DrawShadedLines(painter, QRect(0, 5, 10, 0), clWhite);
        DrawShadedLines(painter, QRect(QPoint(0, 6), QPoint(9, 2)), clWhite);
    }
    EXPECT_EQ(empty, Canvas(10, 10));
}

TEST(Colors, VerticalGradientInsideAFrame)
{
    const int width = 6, height = 10;
    QImage image = Canvas(width, height);
    {
        QPainter painter(&image);
        FillVerticalGradient(painter, width, height, clWhite, RgbToColor(0, 100, 255));
    }
    // The one-pixel border is left alone. Inside, each channel is top - (top - bottom) * y /
    // height with integer division, so green at row 1 is 255 - 155 / 10 = 240.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            const bool inside = y >= 1 && y <= height - 2 && x >= 1 && x <= width - 2;
            if (!inside) {
                EXPECT_EQ(image.pixel(x, y), kUntouched);
                continue;
            }
            // Red falls: truncation toward zero keeps it above the floor value.
            const QColor got(image.pixel(x, y));
            EXPECT_EQ(got.red(), 255 - 255 * y / height);
            EXPECT_EQ(got.green(), 255 - 155 * y / height);
            EXPECT_EQ(got.blue(), 255);
        }
    }
    EXPECT_EQ(QColor(image.pixel(1, 1)).red(), 230);   // 255 - 25.5 -> 230, not 229
    EXPECT_EQ(QColor(image.pixel(1, 8)).red(), 51);    // the bottom colour is not reached

    QImage flat = Canvas(6, 2);
    {
        QPainter painter(&flat);
        // Height 2 leaves no rows inside the border, so nothing is drawn.
        FillVerticalGradient(painter, 6, 2, clWhite, clBlack);
    }
    EXPECT_EQ(flat, Canvas(6, 2));
}

/*
 * Checks two pieces of map code. HasCornerInRect tells whether a corner of an element, given by
 * position and size, lies in a rectangle given by its four edges. The button and caption lists
 * load from an ini file and save back to it. The second test writes a code page 1251 file, loads
 * it into both lists through one TFastIni, saves through the same object, compares the bytes and
 * then inspects the parsed fields.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QWidget>

#include <climits>

#include "common/TestUtil.h"
#include "maps/Maparrange.h"
#include "maps/Umapbutton.h"
#include "maps/Umapcaption.h"
#include "shell/Codepage.h"
#include "shell/Fastini.h"

namespace {

TEST(MapArrange, CornerInRect)
{
    // Each case gives the element as left, top, width and height, and the rectangle as its left,
    // top, right and bottom edges.
    const struct
    {
        const char *name;
        int l, t, w, h;
        int rl, rt, rr, rb;
        bool want;
    } kCases[] = {
        {"top left on the rectangle's corner", 10, 10, 5, 5, 0, 0, 10, 10, true},
        {"bottom right on the rectangle's top left", 0, 0, 10, 10, 10, 10, 20, 20, true},
        {"bottom left inside", 0, 0, 10, 10, -5, 5, 5, 15, true},
        {"crossing without a corner", 0, 0, 100, 100, 10, 10, 20, 20, false},
        {"beside", 0, 0, 10, 10, 11, 0, 20, 20, false},
        {"far right edge does not wrap", INT_MAX - 5, 0, 10, 10, INT_MIN, 0, INT_MIN + 100, 20, false},
    };
    // The cases show that edges count as inside: a corner at (10, 10) matches a rectangle whose
    // corner is (10, 10). An element that covers the whole rectangle but has no corner in it does
    // not match. In the last case INT_MAX - 5 plus a width of 10 exceeds int, and the expected
    // false means the right edge is not wrapped round to near INT_MIN.
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HasCornerInRect(c.l, c.t, c.w, c.h, c.rl, c.rt, c.rr, c.rb), c.want);
    }
}

// A part of a map file with every key the buttons and captions write, in
// code page 1251, in the order they are written: loaded and saved again it
// comes back byte for byte.
TEST(MapElementsFile, RoundTripIsByteExact)
{
    const QString text = QStringLiteral(
        "[Btn0]\r\n"
        "Caption=Пуск насоса №1\r\n"
        "X=-5\r\n"
        "Y=40\r\n"
        "W=120\r\n"
        "H=36\r\n"
        "FS=12\r\n"
        "Italic=1\r\n"
        "Bold=1\r\n"
        "Ii=3\r\n"
        "A0=0;ПЛК 1;Уставка давления;2,5;\r\n"
        "A1=4;ПЛК 2;;0;\r\n"
        "A2=5;ПЛК 2;;192.168.1.7;\r\n"
        "[Btn1]\r\n"
        "Caption=Старая кнопка\r\n"
        "X=10\r\n"
        "Y=0\r\n"
        "W=96\r\n"
        "H=32\r\n"
        "FS=10\r\n"
        "Ii=57\r\n"
        "A0=7;ПЛК 3;Что-то;новое;\r\n"
        "A1=без точки с запятой\r\n"
        "A2=  3;ПЛК 3;;0;\r\n"
        "A3=0;ПЛК 3;Т;1;2;\r\n"
        "[Btn2]\r\n"
        "Caption=\r\n"
        "X=0\r\n"
        "Y=0\r\n"
        "W=0\r\n"
        "H=0\r\n"
        "FS=-13\r\n"
        "[Cap0]\r\n"
        "Caption=Строка 1\\nСтрока 2\r\n"
        "X=5\r\n"
        "Y=6\r\n"
        "W=210\r\n"
        "H=64\r\n"
        "FS=14\r\n"
        "F\u0421=-16777208\r\n"
        "FN=Arial\r\n"
        "Italic=1\r\n"
        "Bold=1\r\n"
        "Underline=1\r\n"
        "StrikeOut=1\r\n"
        "Transparent=0\r\n"
        "Alignment=2\r\n"
        "Color=-16777192\r\n"
        "[Cap1]\r\n"
        "Caption=Просто текст\r\n"
        "X=-20\r\n"
        "Y=0\r\n"
        "W=150\r\n"
        "H=48\r\n"
        "FS=10\r\n"
        "Alignment=7\r\n"
        "Color=65535\r\n");
    const QByteArray bytes = StringToAnsi(text);
    // Comparing back proves that each character has a byte in the code page, so a later byte
    // mismatch comes from the map code and not from the conversion.
    ASSERT_EQ(AnsiToString(bytes), text); // every character has its byte

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("map.ini"));
    ASSERT_TRUE(kortest::WriteAll(path, bytes));

    QWidget canvas;
    TMapButtonList buttons;
    TMapCaptionList captions;
    {
        TFastIni ini(path);
        buttons.LoadFromIni(&canvas, ini);
        captions.LoadFromIni(&canvas, ini);
        ASSERT_EQ(buttons.Count(), 3);
        ASSERT_EQ(captions.Count(), 2);
        // The map record writes buttons, then captions.
        buttons.SaveToIni(ini);
        captions.SaveToIni(ini);
        ASSERT_TRUE(ini.Save());
    }
    // Byte equality covers the odd input too: a value with no semicolon, a kind with leading
    // spaces, a negative font size, an empty caption and an unknown alignment all come back as
    // written.
    EXPECT_EQ(kortest::ReadAll(path), bytes);

    // What was read on the way.
    const TMapButton *b = buttons.Get(0);
    EXPECT_EQ(b->SpeedButton()->Caption(), QStringLiteral("Пуск насоса №1"));
    EXPECT_EQ(b->SpeedButton()->geometry(), QRect(-5, 40, 120, 36));
    EXPECT_EQ(b->Actions.Count(), 3);
    EXPECT_EQ(b->Actions.Get(0)->PointName, QStringLiteral("Уставка давления"));
    // Kind is read from the number before the first semicolon, and the leading spaces of "  3;"
    // still give 3.
    EXPECT_EQ(buttons.Get(1)->Actions.Get(0)->Kind, 7);
    EXPECT_EQ(buttons.Get(1)->Actions.Get(2)->Kind, 3);
    const TMapLabel *l = captions.Get(0)->Label();
    EXPECT_EQ(l->Text(), QStringLiteral("Строка 1\nСтрока 2"));
    EXPECT_EQ(l->FontColor(), clWindowText);
    EXPECT_EQ(l->FontName(), QStringLiteral("Arial"));
    EXPECT_TRUE(l->Italic() && l->Bold() && l->Underline() && l->StrikeOut());
    EXPECT_FALSE(l->Transparent());
    EXPECT_EQ(l->Alignment(), caCenter);
    EXPECT_EQ(l->Color(), clInfoBk);
    EXPECT_EQ(captions.Get(1)->Label()->Alignment(), 7); // unknown: shown left, kept
}

} // namespace

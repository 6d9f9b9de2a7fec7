#include <gtest/gtest.h>

#include "common/TestUtil.h"
#include "params/FakeParamHost.h"
#include "params/Tparam.h"
#include "shell/ColorPaint.h"
#include "shell/Fastini.h"
#include "shell/Formatmask.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <functional>
#include <vector>

namespace {

constexpr TColor kNormal = 0x00E0E0E0; // light grey, not silver
constexpr TColor kAlarm = 0x00336699;  // dark enough for white text

// A box of fixed size with a short header and value, painted into an image.
class ParamPaint : public testing::Test
{
protected:
    void SetUp() override
    {
        m_saved = DefaultFormatSettings();
        SetDefaultFormatSettings(TFormatSettings());
        box.SetAutoWidth(false);
        box.SetBounds(0, 0, 240, 20);
        box.Data().Color = kNormal;
        box.Data().ValueColor = kNormal;
        box.SetHdr(QStringLiteral("T1"));
        TColorAlarm *a = box.Data().ColorAlarms.Add();
        a->Operation = coGreater;
        a->Value = 100;
        a->Color = kAlarm;
    }
    void TearDown() override { SetDefaultFormatSettings(m_saved); }

    QImage Render()
    {
        box.AdjustWidth();
        QImage image(box.width(), box.height(), QImage::Format_RGB32);
        image.fill(Qt::magenta);
        QPainter painter(&image);
        box.Paint(painter);
        return image;
    }

    static TColor At(const QImage &image, int x, int y) { return QColorToColor(QColor(image.pixel(x, y))); }

    TParameter box;

private:
    TFormatSettings m_saved;
};

} // namespace

TEST_F(ParamPaint, ActiveBoxTakesAlarmColourInValueArea)
{
    box.SetValue(150);
    ASSERT_EQ(box.Data().ValueColor, kAlarm);
    const QImage image = Render();
    // Header on the normal background, value area in the alarm colour, the
    // black frame round both.
    EXPECT_EQ(At(image, 2, 10), kNormal);
    EXPECT_EQ(At(image, box.width() - 3, 10), kAlarm);
    EXPECT_EQ(At(image, 0, 10), clBlack);
    EXPECT_EQ(At(image, box.width() - 1, 10), clBlack);
    EXPECT_EQ(At(image, 120, 0), clBlack);

    // Below the alarm: the whole box on its normal colour.
    box.SetValue(50);
    EXPECT_EQ(At(Render(), box.width() - 3, 10), kNormal);
}

TEST_F(ParamPaint, InactiveBoxIsSilverWhateverTheAlarm)
{
    box.SetValue(150);
    box.SetActive(false);
    const QImage image = Render();
    EXPECT_EQ(At(image, 2, 10), clSilver);
    EXPECT_EQ(At(image, box.width() - 3, 10), clSilver);
    EXPECT_EQ(At(image, 0, 10), clBlack);

    // Switched on again: its colours at once.
    box.SetActive(true);
    EXPECT_EQ(At(Render(), box.width() - 3, 10), kAlarm);
}

TEST_F(ParamPaint, EmptyHeaderFillsWholeBoxAndSelectionIsRed)
{
    box.SetHdr(QString());
    box.SetValue(150);
    QImage image = Render();
    EXPECT_EQ(At(image, 2, 10), kAlarm);
    EXPECT_EQ(At(image, box.width() - 3, 10), kAlarm);

    box.SetSelected(true);
    image = Render();
    EXPECT_EQ(At(image, 1, 10), clRed);
    EXPECT_EQ(At(image, 120, 1), clRed);
}

namespace {

// Counts the paint events of the widget it watches.
class TPaintCounter : public QObject
{
public:
    int Paints = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++Paints;
        return QObject::eventFilter(watched, event);
    }
};

// A box shown in a window, its paints counted. Format "0", an alarm colour
// above 100.
class ParamRepaint : public testing::Test
{
protected:
    void SetUp() override
    {
        window.resize(320, 60);
        box = new TParameter(&window);
        box->SetBounds(10, 10, 200, 20);
        box->Data().Format = QStringLiteral("0");
        TColorAlarm *a = box->Data().ColorAlarms.Add();
        a->Operation = coGreater;
        a->Value = 100;
        a->Color = kAlarm;
        box->installEventFilter(&counter);
        window.show();
        ASSERT_TRUE(kortest::WaitUntil([&] { return counter.Paints > 0; }));
    }

    // How often the box is painted for the change, once the paints asked
    // for before are done.
    int PaintsAfter(const std::function<void(TParameter &)> &change)
    {
        Settle();
        counter.Paints = 0;
        change(*box);
        Settle();
        return counter.Paints;
    }

    // Runs the event loop until a round paints nothing more (bounded).
    void Settle()
    {
        for (int round = 0; round < 20; ++round) {
            const int before = counter.Paints;
            QCoreApplication::processEvents();
            if (round > 0 && counter.Paints == before)
                return;
        }
    }

    QWidget window;
    TParameter *box = nullptr;
    TPaintCounter counter;
};

} // namespace

// A map refreshes every box each second; a box repaints only when what it
// shows changed: its text or the colour of its value.
TEST_F(ParamRepaint, OnlyAChangedTextOrColourRepaints)
{
    using TChange = std::function<void(TParameter &)>;
    const auto value = [](double x) -> TChange { return [x](TParameter &b) { b.SetValue(x); }; };
    const auto text = [](const char *t) -> TChange {
        return [t](TParameter &b) { b.SetTextReading(QString::fromUtf8(t)); };
    };
    const struct
    {
        const char *name;
        TChange first, then;
        bool repaints;
    } kCases[] = {
        {"same reading", value(50), value(50), false},
        {"another reading, same text", value(50), value(50.2), false},
        {"unknown again", value(UnknownValue), value(UnknownValue), false},
        {"another text", value(50), value(51), true},
        {"same text, into the alarm colour", value(100), value(100.4), true},
        {"same text, out of the alarm colour", value(100.4), value(100), true},
        {"same read text", text("Авария"), text("Авария"), false},
        {"read text that looks like the alarm value", value(150), text("150"), true},
        {"another read text", text("Авария"), text("Норма"), true},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        PaintsAfter(c.first);
        const int paints = PaintsAfter(c.then);
        if (c.repaints)
            EXPECT_GT(paints, 0);
        else
            EXPECT_EQ(paints, 0);
    }
}

namespace {

// A page of 40 boxes in 8 rows of 5, shown, each box's paints counted apart.
class ParamPageRepaint : public testing::Test
{
protected:
    static constexpr int kColumns = 5;
    static constexpr int kBoxes = 40;

    void SetUp() override
    {
        page.resize(1000, 300);
        for (int i = 0; i < kBoxes; ++i) {
            auto *box = new TParameter(&page);
            box->SetAutoWidth(false);
            box->SetBounds(10 + (i % kColumns) * 190, 10 + (i / kColumns) * 30, 150, 20);
            box->Data().Format = QStringLiteral("0");
            box->installEventFilter(&counters[size_t(i)]);
            boxes.push_back(box);
        }
        page.show();
        ASSERT_TRUE(kortest::WaitUntil([&] { return counters.back().Paints > 0; }));
        Settle();
    }

    // Runs the event loop until a round paints nothing more (bounded).
    void Settle()
    {
        for (int round = 0; round < 20; ++round) {
            const int before = AllPaints();
            QCoreApplication::processEvents();
            if (round > 0 && AllPaints() == before)
                return;
        }
    }
    int AllPaints() const
    {
        int sum = 0;
        for (const TPaintCounter &c : counters)
            sum += c.Paints;
        return sum;
    }
    // The paints of each box since the last call.
    std::vector<int> TakePaints()
    {
        std::vector<int> paints;
        for (TPaintCounter &c : counters) {
            paints.push_back(c.Paints);
            c.Paints = 0;
        }
        return paints;
    }

    QWidget page;
    std::vector<TParameter *> boxes;
    std::array<TPaintCounter, kBoxes> counters;
};

} // namespace

// The boxes a tick's values change are painted once the event loop comes
// round: each once, however many values it took before, and no box besides:
// a few changed boxes alone (not the page between them), many together as
// the rectangle that bounds them.
TEST_F(ParamPageRepaint, ChangedBoxesArePaintedOnceAndNoOthers)
{
    const struct
    {
        const char *name;
        std::vector<int> changed;
        int values; // each changed box takes this many, one after the other
    } kCases[] = {
        {"one box, three values", {12}, 3},
        {"two boxes far apart", {0, 39}, 1},
        {"the first four rows, two values each", {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,
                                                  10, 11, 12, 13, 14, 15, 16, 17, 18, 19},
         2},
        {"a column", {2, 7, 12, 17, 22, 27, 32, 37}, 1},
        {"the last two rows", {30, 31, 32, 33, 34, 35, 36, 37, 38, 39}, 1},
    };
    double next = 1000;
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        Settle();
        TakePaints();
        for (int v = 0; v < c.values; ++v)
            for (int i : c.changed)
                boxes[size_t(i)]->SetValue(++next);
        EXPECT_EQ(AllPaints(), 0) << "painted before the event loop came round";
        Settle();
        const std::vector<int> paints = TakePaints();
        for (int i = 0; i < kBoxes; ++i) {
            const bool changed = std::find(c.changed.begin(), c.changed.end(), i) != c.changed.end();
            EXPECT_EQ(paints[size_t(i)], changed ? 1 : 0) << "box " << i;
        }
    }
}

// A box deleted between its change and the event loop is simply not painted.
TEST_F(ParamPageRepaint, BoxDeletedBeforeItsPaintIsLeftOut)
{
    TakePaints();
    for (int i = 0; i < 12; ++i)
        boxes[size_t(i)]->SetValue(500 + i);
    boxes[3]->removeEventFilter(&counters[3]);
    delete boxes[3];
    boxes[3] = nullptr;
    Settle();
    const std::vector<int> paints = TakePaints();
    for (int i = 0; i < 12; ++i)
        if (i != 3) {
            EXPECT_EQ(paints[size_t(i)], 1) << "box " << i;
        }
}

// A header is drawn as the characters it holds, markup included: "<b>1</b>"
// is seven characters, not a bold "1".
TEST(ParamHeader, MarkupIsDrawnAsText)
{
    const auto inkColumns = [](const QString &hdr) {
        TParameter box;
        box.SetAutoWidth(false);
        box.SetBounds(0, 0, 300, 20);
        box.Data().Color = clWhite;
        box.Data().ValueColor = clWhite;
        box.SetHdr(hdr);
        QImage image(300, 20, QImage::Format_RGB32);
        QPainter painter(&image);
        box.Paint(painter);
        painter.end();
        // Columns with dark pixels inside the frame, left of the separator.
        const int separator = box.Margin() + QFontMetrics(box.TextFont(&image), &image).horizontalAdvance(hdr);
        int columns = 0;
        for (int x = 1; x < separator - 1 && x < 299; ++x) {
            for (int y = 1; y < 19; ++y) {
                if (qGray(image.pixel(x, y)) < 128) {
                    ++columns;
                    break;
                }
            }
        }
        return columns;
    };
    const int one = inkColumns(QStringLiteral("1"));
    ASSERT_GT(one, 0);
    EXPECT_GT(inkColumns(QStringLiteral("<b>1</b>")), 3 * one);
}

namespace {

// A canvas far larger than the view that scrolls it, as the map page has
// one; a box on it and the width the box fits to its texts.
class ParamOnScrolledCanvas : public testing::Test
{
protected:
    void SetUp() override
    {
        area.resize(300, 200);
        auto *canvas = new QWidget;
        canvas->resize(3000, 3000);
        box = new TParameter(canvas);
        box->show();
        area.setWidget(canvas);
        area.show();
        ASSERT_TRUE(kortest::WaitUntil([&] { return area.viewport()->isVisible(); }));
    }

    // The width a box that is not shown at once takes for that reading.
    int FittedWidthFor(double x)
    {
        TParameter twin;
        twin.SetBounds(0, 0, box->Height(), box->Height());
        twin.setFont(box->font());
        twin.SetValue(x);
        return twin.width();
    }

    void ScrollTo(int left, int top)
    {
        area.horizontalScrollBar()->setValue(left);
        area.verticalScrollBar()->setValue(top);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    QScrollArea area;
    TParameter *box = nullptr;
};

} // namespace

// Boxes out of the view are fitted when they come into it; meanwhile their
// bounds (saved with the map, used to select) tell the fitted width.
TEST_F(ParamOnScrolledCanvas, BoxOutOfViewTakesItsWidthWhenItShows)
{
    box->SetBounds(20, 2000, 100, 20);
    const double reading = 123456789;
    const int fitted = FittedWidthFor(reading);
    ASSERT_NE(fitted, 100);
    box->SetValue(reading);
    EXPECT_EQ(box->Width(), fitted);
    EXPECT_EQ(box->Bounds().Width, fitted);
    EXPECT_TRUE(box->HasCornerIn(20 + fitted, 2000, 20 + fitted, 2000));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TFastIni ini(dir.filePath(QStringLiteral("map.ini")), true);
    box->SaveToIni(ini, QStringLiteral("Param0"));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Param0"), QStringLiteral("W"), 0), fitted);

    ScrollTo(0, 1950);
    EXPECT_TRUE(kortest::WaitUntil([&] { return box->width() == fitted; })) << box->width();
}

// A box left of the view in rows that show reaches into the view as soon as
// its text grows, also when it came there by scrolling with its text
// unchanged.
TEST_F(ParamOnScrolledCanvas, BoxLeftOfTheViewGrowsIntoItAtOnce)
{
    box->SetBounds(20, 50, 40, 20);
    ScrollTo(150, 0);
    const double reading = 123456789;
    const int fitted = FittedWidthFor(reading);
    ASSERT_GT(20 + fitted, 150);
    box->SetValue(reading);
    EXPECT_EQ(box->width(), fitted);

    box->SetValue(1);
    box->move(20, 2000); // rows out of view: fitted later
    box->SetValue(reading);
    ScrollTo(150, 1950);
    box->SetValue(reading); // the next reading, the same text
    EXPECT_EQ(box->width(), fitted);
}

TEST(ParamFont, SearchIsBounded)
{
    QImage image(10, 10, QImage::Format_RGB32);
    const QFont font = QApplication::font();
    // A target that any size meets: the smallest size.
    EXPECT_EQ(ParamFontPointSize(font, 0, &image), kParamMinFontPointSize);
    EXPECT_EQ(ParamFontPointSize(font, -7, &image), kParamMinFontPointSize);
    // A target no size meets: the search ends at the largest size.
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(ParamFontPointSize(font, 1000000, &image), kParamMaxFontPointSize);
    EXPECT_LT(timer.elapsed(), 5000);

    // An ordinary height: the first size that reaches it.
    const int size = ParamFontPointSize(font, 17, &image);
    ASSERT_GT(size, kParamMinFontPointSize);
    ASSERT_LT(size, kParamMaxFontPointSize);
    QFont f = font;
    f.setPointSize(size);
    EXPECT_GE(QFontMetrics(f, &image).height(), 17);
    f.setPointSize(size - 1);
    EXPECT_LT(QFontMetrics(f, &image).height(), 17);
}

TEST(ParamFont, TinyAndHugeBoxesPaint)
{
    for (int height : {0, 1, 3, 100000}) {
        SCOPED_TRACE(height);
        TParameter box;
        box.SetBounds(0, 0, 50, height);
        const int size = box.TextFont().pointSize();
        EXPECT_GE(size, kParamMinFontPointSize);
        EXPECT_LE(size, kParamMaxFontPointSize);
        if (height <= 3) {
            EXPECT_EQ(size, kParamMinFontPointSize);
        }
        QImage image(qMax(1, box.width()), 4, QImage::Format_RGB32);
        QPainter painter(&image);
        box.Paint(painter); // ends, whatever the height
    }
}

TEST(Param, WidthFollowsTextsOnlyWhenAuto)
{
    TParameter box;
    box.SetBounds(10, 10, 200, 20);
    ASSERT_TRUE(box.AutoWidth());
    box.AdjustWidth();
    const int unknownWidth = box.width();

    box.SetValueText(QStringLiteral("1"));
    const int narrow = box.width();
    EXPECT_LT(narrow, unknownWidth);
    box.SetValueText(QStringLiteral("123456789"));
    EXPECT_GT(box.width(), narrow);
    // The fitted width: header, spaces and three margins, value and a blank.
    const QFontMetrics fm(box.TextFont(), &box);
    const int space = fm.horizontalAdvance(u' ');
    EXPECT_EQ(box.width(), fm.horizontalAdvance(box.Hdr()) + space / 2 + space / 2 + 3 * box.Margin() +
                               fm.horizontalAdvance(QStringLiteral("123456789 ")));

    box.SetAutoWidth(false);
    box.SetBounds(10, 10, 300, 20);
    box.SetValueText(QStringLiteral("1"));
    EXPECT_EQ(box.width(), 300);
}

TEST(Param, NewBoxStateAndClassName)
{
    TParameter a;
    TParameter b;
    EXPECT_EQ(b.Id(), a.Id() + 1);
    EXPECT_EQ(a.Hdr(), QStringLiteral("П") + QString::number(a.Id()));
    EXPECT_STREQ(a.metaObject()->className(), "TParameter");
    EXPECT_TRUE(a.Active());
    EXPECT_TRUE(a.ItalicFont());
    EXPECT_FALSE(a.BoldFont());
    EXPECT_FALSE(a.Selected());
    EXPECT_EQ(a.Type(), pkNone);
    EXPECT_FALSE(a.IsLinked());
}

TEST(Param, DescriptionIsTheHint)
{
    TParameter box;
    box.SetDescription(QStringLiteral("Сетевая переменная: \nНасос"));
    EXPECT_TRUE(box.ShowHint());
    EXPECT_EQ(box.toolTip(), QStringLiteral("Сетевая переменная: \nНасос"));
    box.SetDescription(QString());
    EXPECT_FALSE(box.ShowHint());
    EXPECT_EQ(box.Hint(), QStringLiteral("Сетевая переменная: \nНасос"));
    EXPECT_TRUE(box.toolTip().isEmpty());
}

TEST(Param, CornersInRectangle)
{
    TParameter box;
    box.SetBounds(100, 100, 50, 20); // corners (100,100) (150,100) (100,120) (150,120)
    const struct { const char *name; int l, t, r, b; bool want; } kCases[] = {
        {"top left inside", 90, 90, 110, 110, true},
        {"bottom right on the edge", 150, 120, 200, 200, true},
        {"top right corner exactly", 150, 100, 150, 100, true},
        {"band across the middle, no corner", 120, 90, 130, 130, false},
        {"box covers the band", 110, 105, 140, 115, false},
        {"far away", 0, 0, 10, 10, false},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(box.HasCornerIn(c.l, c.t, c.r, c.b), c.want);
    }
}

TEST(Param, LoadAppliesBoundsAndHint)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TFastIni ini(dir.filePath(QStringLiteral("map.ini")), true);
    const QString sec = QStringLiteral("Param0");
    ini.WriteInteger(sec, QStringLiteral("Type"), pkNetVar);
    ini.WriteString(sec, QStringLiteral("Hdr"), QStringLiteral("5.2"));
    ini.WriteInteger(sec, QStringLiteral("X"), -5);
    ini.WriteInteger(sec, QStringLiteral("Y"), -5);
    ini.WriteInteger(sec, QStringLiteral("W"), 120);
    ini.WriteInteger(sec, QStringLiteral("H"), 24);
    ini.WriteString(sec, QStringLiteral("Description"), QStringLiteral("Сетевая переменная: \tНасос"));
    ini.WriteInteger(sec, QStringLiteral("NvIndex"), 5);
    ini.WriteInteger(sec, QStringLiteral("NvGroup"), 2);

    TParameter box;
    ASSERT_TRUE(box.LoadFromIni(ini, sec));
    EXPECT_EQ(box.Bounds(), (TParamBounds{-5, 0, 120, 24}));
    EXPECT_FALSE(box.Active());
    EXPECT_FALSE(box.AutoWidth());
    EXPECT_EQ(box.toolTip(), QStringLiteral("Сетевая переменная: \nНасос"));
    EXPECT_TRUE(box.IsNetVar());
    EXPECT_EQ(box.Data().NvIndex, 5);
    // A network variable needs no controller.
    EXPECT_TRUE(box.IsLinked());

    TFastIni out(dir.filePath(QStringLiteral("out.ini")), true);
    box.SaveToIni(out, QStringLiteral("Param7"));
    EXPECT_EQ(out.ReadInteger(QStringLiteral("Param7"), QStringLiteral("X"), 0), -5);
    EXPECT_EQ(out.ReadInteger(QStringLiteral("Param7"), QStringLiteral("W"), 0), 120);
}

TEST(Param, ControllerLinkEndsWithTheController)
{
    kortest::TFakeParamHost host;
    TPlc *plc = host.AddPlc(QStringLiteral("10.0.0.7"));
    TParameter box(&host.Widget, &host);
    box.Data().Type = pkControlPoint;
    box.SetPlc(plc);
    EXPECT_EQ(box.Plc(), plc);
    EXPECT_TRUE(box.IsLinked());

    // The controller is deleted: the box finds nothing instead of a freed
    // object.
    host.Plcs.DeletePlc(plc);
    EXPECT_EQ(box.Plc(), nullptr);
    EXPECT_FALSE(box.IsLinked());

    box.SetPlc(nullptr);
    EXPECT_EQ(box.PlcId(), 0u);
}

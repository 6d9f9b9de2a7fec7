/*
 * Exercises TFrameGraph, a strip chart holding one sample slot per pixel column. Each test hosts
 * the graph in a parent widget, feeds it through AddSample and reads it back through Value,
 * SlotColor and NewestIndex, or through the pixels of Render. The tests cover filling and
 * scrolling, resizing down to zero width, value rows and label places, and clamping of numbers
 * typed into menu dialogs. They also cover paint time under extreme settings, and a save and
 * reload through the params ini file.
 */
#include <gtest/gtest.h>

#include "common/FakeDialogs.h"
#include "search/Ufrgraph.h"
#include "shell/Fastini.h"
#include "shell/Settings.h"

#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>

#include <climits>

namespace {

using kortest::TFakeDialogs;

// A graph of the given width, 81 pixels high, not shown.
struct TGraphHost
{
    explicit TGraphHost(int width)
    {
        // The graph is a Qt child of owner and is deleted with it; the struct frees nothing
        // itself.
        graph = new TFrameGraph(&owner);
        graph->resize(width, 81);
        owner.resize(width + 10, 100);
        owner.show(); // resize events reach only a shown widget at once
    }
    QWidget owner;
    TFrameGraph *graph = nullptr;
};

TEST(FrameGraph, StripFillsFromSlotOneThenScrolls)
{
    TGraphHost host(300);
    TFrameGraph &g = *host.graph;
    // There is one slot per pixel column; the first sample goes to slot 1 while slot 0 stays
    // empty.
    EXPECT_EQ(g.Capacity(), 300);
    g.AddSample(11, clRed);
    EXPECT_EQ(g.NewestIndex(), 1);
    EXPECT_EQ(g.Value(1), 11);
    EXPECT_EQ(g.SlotColor(0), TFrameGraph::kNoColor);
    // Samples 2..299 fill the rest, leaving NewestIndex at Capacity - 1.
    for (int i = 2; i <= 299; ++i)
        g.AddSample(i, clBlack);
    EXPECT_EQ(g.NewestIndex(), 299);
    EXPECT_EQ(g.Value(299), 299);
    // Once the strip is full, a new sample scrolls it instead: NewestIndex stays at 299.
    g.AddSample(1000, clGreen);
    EXPECT_EQ(g.NewestIndex(), 299);
    EXPECT_EQ(g.Value(299), 1000);
    EXPECT_EQ(g.SlotColor(299), clGreen);
    EXPECT_EQ(g.Value(0), 11); // the empty slot 0 dropped, all moved left by one
    EXPECT_EQ(g.SlotColor(0), clRed);
    // Clearing zeroes every value and colour and sets NewestIndex back to 0.
    g.pmClearClick();
    EXPECT_EQ(g.NewestIndex(), 0);
    EXPECT_EQ(g.Value(299), 0);
    EXPECT_EQ(g.SlotColor(0), TFrameGraph::kNoColor);
}

TEST(FrameGraph, ZeroWideFrameIsWidenedAtTheFirstSample)
{
    QWidget owner;
    auto *g = new TFrameGraph(&owner); // never resized: 0 x 0 for now
    // Zero width gives no slot, so AddSample first widens the frame to 256 pixels, and the sample
    // still goes to slot 1.
    g->setGeometry(0, 0, 0, 81);
    g->AddSample(5, clRed);
    EXPECT_EQ(g->width(), 256);
    EXPECT_EQ(g->Capacity(), 256);
    EXPECT_EQ(g->NewestIndex(), 1);
}

TEST(FrameGraph, ResizeKeepsTheOldestSlotsAndHoldsTheNewestIndex)
{
    TGraphHost host(200);
    TFrameGraph &g = *host.graph;
    for (int i = 1; i <= 199; ++i)
        g.AddSample(i, clBlack);
    // Growing keeps slots 0..199 in place and adds empty slots 200..299; NewestIndex stays at 199
    // and later samples carry on to 250.
    g.resize(300, 81);
    ASSERT_EQ(g.Capacity(), 300);
    EXPECT_EQ(g.Value(199), 199);
    EXPECT_EQ(g.Value(200), 0);
    EXPECT_EQ(g.SlotColor(299), TFrameGraph::kNoColor);
    for (int i = 200; i <= 250; ++i)
        g.AddSample(i, clBlack);
    EXPECT_EQ(g.NewestIndex(), 250);
    // Shrinking below NewestIndex keeps the oldest slots: 250 is held to 199, and slot 199 still
    // has 199.
    g.resize(200, 81);
    EXPECT_EQ(g.Capacity(), 200);
    EXPECT_EQ(g.NewestIndex(), 199);
    EXPECT_EQ(g.Value(199), 199);
}

TEST(FrameGraph, ZeroPixelResizeKeepsOneSlotForTheNextSample)
{
    TGraphHost host(100);
    TFrameGraph &g = *host.graph;
    g.AddSample(1, clBlack);
    // Width 0 still leaves slot 0, so the next samples overwrite it in place; 8 replaces 7.
    g.resize(0, 81);
    EXPECT_EQ(g.Capacity(), 1);
    EXPECT_EQ(g.NewestIndex(), 0);
    g.AddSample(7, clRed); // written inside the storage (AddressSanitizer watches)
    g.AddSample(8, clRed);
    EXPECT_EQ(g.Value(0), 8);
    EXPECT_FALSE(g.Render(0, 0).isNull());
}

TEST(FrameGraph, RowsAndLabelsFollowTheScale)
{
    TGraphHost host(100);
    TFrameGraph &g = *host.graph;
    g.SetMaxValue(127);
    struct
    {
        int Value;
        int Row;
    } rows[] = {{64, 40}, {0, 80}, {127, 0}, {200, 0}, {-10, 81}, {INT_MIN, 81}, {INT_MAX, 0}};
    for (const auto &r : rows)
        EXPECT_EQ(g.ValueRow(r.Value, 81), r.Row) << r.Value; // below the bottom: just below it

    g.SetMaxValue(100);
    g.MinValue = 0;
    g.QHorTextes = 5;
    std::vector<int> values;
    // Five labels over 0..100 come bottom and top first, then the inner ones downward in steps of
    // 100 / 4 = 25.
    for (const auto &p : g.LabelPlaces(81))
        values.push_back(p.Value);
    EXPECT_EQ(values, (std::vector<int>{0, 100, 75, 50, 25}));
    // The scale's top is never 0 or less: nothing divides by it.
    g.SetMaxValue(0);
    EXPECT_EQ(g.MaxValue(), 1);
    g.SetMaxValue(-5);
    EXPECT_EQ(g.MaxValue(), 1);
    EXPECT_EQ(g.ValueRow(1, 81), 0);
}

TEST(FrameGraph, NumberAnswersAreHeldToWhatCanBeDrawn)
{
    TGraphHost host(100);
    TFrameGraph &g = *host.graph;
    TFakeDialogs dialogs;
    struct
    {
        QAction *Item;
        int *Setting;
        QString Answer;
        int Expected;
    } cases[] = {
        {g.pmQHor, &g.QHorLines, QStringLiteral("0"), 0},
        {g.pmQVert, &g.QVerLines, QStringLiteral("abc"), 0},
        {g.pmQHorTextes, &g.QHorTextes, QStringLiteral("7"), 7},
        {g.pmPenW, &g.PenWidth, QStringLiteral("2"), 2},
        {g.pmQHor, &g.QHorLines, QStringLiteral("2147483647"), TFrameGraph::kMaxLines},
        {g.pmQHorTextes, &g.QHorTextes, QStringLiteral("99999999"), TFrameGraph::kMaxLabels},
        {g.pmPenW, &g.PenWidth, QStringLiteral("100000"), TFrameGraph::kMaxPenWidth},
        {g.pmQVert, &g.QVerLines, QStringLiteral("-3"), 0},
    };
    // Each case queues one accepted answer, then triggers the menu item that asks for it. Text
    // that is not a number, or is negative, gives 0, and large numbers are cut to the kMax limit
    // of that setting.
    for (const auto &c : cases) {
        dialogs.inputAnswers.push_back({true, c.Answer});
        c.Item->trigger();
        EXPECT_EQ(*c.Setting, c.Expected) << c.Answer.toStdString();
    }
    EXPECT_EQ(dialogs.calls.front().caption, QStringLiteral("Укажите количество линий по горизонтали"));
    // Cancel leaves the setting.
    g.PenWidth = 3;
    g.pmPenW->trigger();
    EXPECT_EQ(g.PenWidth, 3);
}

TEST(FrameGraph, HugeCountsPaintInBoundedTime)
{
    TGraphHost host(1000);
    TFrameGraph &g = *host.graph;
    // As a damaged ini file could ask: loading holds them too.
    g.QHorLines = INT_MAX;
    g.QVerLines = INT_MIN;
    g.QHorTextes = INT_MAX;
    g.PenWidth = INT_MAX;
    g.MinValue = INT_MIN;
    g.SetMaxValue(INT_MAX);
    // Each kind gets 1000 samples alternating INT_MAX and INT_MIN, so every column sits at a clamp
    // and the full strip scrolls.
    for (int kind : {0, 1, 2, 7}) {
        g.Kind = kind;
        for (int i = 0; i < 1000; ++i)
            g.AddSample(i % 2 ? INT_MAX : INT_MIN, clRed);
        QElapsedTimer timer;
        timer.start();
        const QImage image = g.Render(1000, 800);
        // Unbounded, these counts would draw for hours; bounded, a second or
        // two under a sanitizer on a busy machine.
        EXPECT_LT(timer.elapsed(), 20000) << kind;
        EXPECT_EQ(image.width(), 1000);
    }
}

TEST(FrameGraph, SettingsKeepTheirFifteenKeysWithTheLoadingDefaults)
{
    QTemporaryDir dir;
    // The ini lives in a temporary directory that is removed with dir; CloseParamsIni releases it
    // at the end.
    ASSERT_TRUE(OpenParamsIni(dir.filePath(QStringLiteral("params.ini"))));
    TGraphHost host(100);
    TFrameGraph &g = *host.graph;
    // After construction.
    EXPECT_EQ(g.BackgroundColor, clWhite);
    EXPECT_EQ(g.GradientColor, clBlue);
    EXPECT_EQ(g.QHorTextes, 3);
    EXPECT_EQ(g.GraphColor, clRed);
    EXPECT_EQ(g.MaxValue(), 100);
    // A missing section gives the loading defaults.
    g.LoadSettings(QStringLiteral("G"));
    EXPECT_EQ(g.BackgroundColor, TColor(0xFF8000));
    EXPECT_EQ(g.GradientColor, clWhite);
    EXPECT_TRUE(g.UseGradient);
    EXPECT_EQ(g.Kind, 1);
    EXPECT_EQ(g.FillColor, clWhite);
    EXPECT_EQ(g.QHorLines, 4);
    EXPECT_EQ(g.QVerLines, 1);
    EXPECT_EQ(g.QHorTextes, 5);
    EXPECT_EQ(g.PenWidth, 1);
    EXPECT_EQ(g.GraphColor, clBlack);
    EXPECT_EQ(g.TextBackgroundColor, clYellow);
    EXPECT_EQ(g.CurLineColor, clLime);
    g.Kind = 2;
    g.UseGradient = false;
    g.QHorTextes = 9;
    g.AxiesColor = clSilver;
    // Values changed after loading are saved under G, and two are read back raw. A second graph
    // then reloads them all, menu check included.
    g.SaveSettings(QStringLiteral("G"));
    const TFastIni *ini = ParamsIni();
    EXPECT_EQ(ini->ReadInteger(QStringLiteral("G"), QStringLiteral("Kind"), -1), 2);
    EXPECT_EQ(ini->ReadInteger(QStringLiteral("G"), QStringLiteral("AxiesColor"), -1), clSilver);
    TGraphHost other(100);
    other.graph->LoadSettings(QStringLiteral("G"));
    EXPECT_EQ(other.graph->Kind, 2);
    EXPECT_FALSE(other.graph->UseGradient);
    EXPECT_FALSE(other.graph->pmUseGradient->isChecked());
    EXPECT_EQ(other.graph->QHorTextes, 9);
    EXPECT_EQ(other.graph->AxiesColor, clSilver);
    CloseParamsIni();
}

TEST(FrameGraph, NewestLineAndSamplesAreDrawnInTheirColours)
{
    TGraphHost host(50);
    TFrameGraph &g = *host.graph;
    // Gradient, labels and grid lines are off on white, so the checked pixels show just the
    // columns and the newest-sample line; Kind 2 fills each column from its row down.
    g.UseGradient = false;
    g.BackgroundColor = clWhite;
    g.QHorTextes = 0;
    g.QHorLines = 0;
    g.QVerLines = 0;
    g.Kind = 2;
    g.SetMaxValue(80);
    // Slots 1..3 get 80, 40 and 0, so p is 3 and the bottom b is row 80. The value 40 falls on row
    // 40, so row 20 is white and row 60 is filled.
    g.AddSample(80, clBlue);
    g.AddSample(40, TFrameGraph::kNoColor);
    g.AddSample(0, clBlue);
    const QImage image = g.Render(50, 81);
    EXPECT_EQ(image.pixelColor(1, 40), QColor(0, 0, 255)); // its own colour
    EXPECT_EQ(image.pixelColor(2, 60), QColor(255, 0, 0)); // GraphColor
    EXPECT_EQ(image.pixelColor(2, 20), QColor(255, 255, 255));
    EXPECT_EQ(image.pixelColor(4, 80), QColor(0, 255, 0)); // from (p+1, b) ...
    EXPECT_EQ(image.pixelColor(3, 0), QColor(0, 255, 0));  // ... to (p, 0)
}

} // namespace

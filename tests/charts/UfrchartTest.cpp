// The chart frame on the offscreen platform: the cursor line's bounds, the
// caption strip, clicks on points and on the free chart, the information
// panel, the cursor of a frame list, heights, names, stacking, the frame's
// chart.ini section, time labels fitted to the width and the format, and
// time labels in a zone away from UTC.

#include <gtest/gtest.h>

#include "charts/ChartFixture.h"
#include "charts/Chartframelist.h"
#include "charts/Chartseries.h"
#include "charts/Colorline.h"
#include "charts/TimeLabels.h"
#include "charts/Ufrchart.h"
#include "common/FakeDialogs.h"
#include "common/MouseInput.h"
#include "shell/ColorPaint.h"
#include "shell/Fastini.h"

#include <QApplication>
#include <QCategoryAxis>
#include <QChart>
#include <QDateTimeAxis>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QImage>
#include <QLabel>
#include <QLineSeries>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>
#include <cstdlib>
#include <ctime>

namespace {

using namespace charttest;

// The chart window as far as a frame sees it.
class TFakeChartWindow : public QWidget, public TChartFrameHost
{
public:
    // Each call to the host is recorded as a short string, so a test can compare the order of
    // calls one frame makes; any time above 0 counts as showing values, 0 as hiding them.
    void ShowValuesAt(TDateTime x) override { calls << QStringLiteral("values %1").arg(x > 0 ? "at" : "hide"); }
    void SelectLine(TChartLine *line) override { calls << QStringLiteral("line %1").arg(line->Id); }
    void SelectFrameFirstLine(TChartFrame *) override { calls << QStringLiteral("first"); }
    void DeleteFrame(TChartFrame *) override { calls << QStringLiteral("delete"); }
    QStringList calls;
};

class TChartFrameTest : public ::testing::Test
{
protected:
    // The box fills the 700 x 640 window and holds the frames' column layout; the fake clock makes
    // m_now the current time for every frame.
    TChartFrameTest() : m_frames(&m_maps)
    {
        m_clock = std::make_unique<TScopedNowClock>([this] { return DateTimeToQDateTime(m_now); });
        m_window.resize(700, 640);
        m_box = new QWidget(&m_window);
        m_box->setGeometry(0, 0, 700, 640);
        m_plc = m_maps.AddPlc(QStringLiteral("127.0.28.10"));
        m_plc->SetName(QStringLiteral("Котёл"));
    }

    // A frame on the window, 640 x 200, shown, its time axis over the last
    // minute, with a line of points every second from 40 s ago.
    TChartFrame *FrameWithPoints()
    {
        TChartFrame *frame = m_frames.Add(m_box, QStringLiteral("Котёл 1"));
        m_window.show();
        frame->resize(640, 200);
        frame->SetTimeRange(m_now - 60 * kSecond, m_now);
        // Values are 50 + s % 7, so they run from 50 to 56 over the 41 points from 40 s ago to
        // now.
        TChartLine *line = frame->AddSp(*m_plc, SetPoint("Уставка", 1));
        for (int s = 40; s >= 0; --s)
            line->AddPoint(m_now - s * kSecond, 50 + (s % 7));
        // Lets the layout settle so that the plot area and series positions are valid when the
        // frame is returned.
        QApplication::processEvents();
        return frame;
    }

    // Resizes the frame so that its plot, laid out with the labels it shows
    // now, is columns whole pixels wide.
    static void SetPlotColumns(TChartFrame *frame, int columns)
    {
        // beside is all the width that is not plot, such as axes and margins: a 640-pixel frame
        // with a 560.4-pixel plot gives 79.6, rounded up to 80, so 300 columns ask for a 380-pixel
        // frame.
        const double beside = frame->width() - frame->Chart1->plotArea().width();
        frame->resize(columns + int(std::ceil(beside)), frame->height());
        // Fails if the new width changed the labels and so the margins, leaving the plot other
        // than columns wide.
        ASSERT_EQ(int(frame->Chart1->plotArea().width()), columns);
    }

    // The view position of point index of the frame's first line.
    static QPoint PointPos(TChartFrame *frame, int index)
    {
        const TChartLine *line = frame->Lines().Get(0);
        const QPointF value(DateTimeToChartMSecs(line->Points.X(index)), line->Points.Y(index));
        QLineSeries *series = frame->SeriesOf(*line)->Series();
        // The point is mapped from chart values to chart coordinates, then to the scene and then
        // to the view, so a click there lands on the drawn point.
        return frame->Chart1View->mapFromScene(frame->Chart1->mapToScene(frame->Chart1->mapToPosition(value, series)));
    }

    static constexpr double kSecond = 1.0 / 86400;
    TFakeMaps m_maps;
    TDateTime m_now = 46368.5;   // 12 December 2026, noon
    std::unique_ptr<TScopedNowClock> m_clock;
    TFakeChartWindow m_window;
    QWidget *m_box = nullptr;
    TChartFrameList m_frames;
    TPlc *m_plc = nullptr;
};

TEST(ColorLine, BoundsHoldTheLineAndItsPen)
{
    QWidget parent;
    // The bounds reach from the smaller end minus the pen width to the larger end plus it: x 100
    // with pen 3 gives left 97 and width 6, and ends 10 and 50 with pen 1 give left 9 and width
    // 42. Pen 0 leaves the bare span, 0 wide for a vertical line.
    const struct { const char *name; int x1, y1, x2, y2, width; QRect bounds; } kCases[] = {
        {"vertical cursor", 100, 0, 100, 176, 3, QRect(97, -3, 6, 182)},
        {"points at 0", 0, 0, 0, 0, 3, QRect(-3, -3, 6, 6)},
        {"reversed ends", 50, 40, 10, 20, 1, QRect(9, 19, 42, 22)},
        {"pen 0", 5, 5, 5, 25, 0, QRect(5, 5, 0, 20)},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        TColorLine line(&parent);
        EXPECT_EQ(line.X1(), 0);
        line.SetLineWidth(c.width);
        line.SetPoints(c.x1, c.y1, c.x2, c.y2);
        EXPECT_EQ(line.geometry(), c.bounds);
    }
    TColorLine line(&parent);
    line.SetPoints(100, 0, 100, 176);
    const QRect thin = line.geometry();
    line.SetColor(clRed);
    line.SetLineStyle(Qt::DashLine);
    EXPECT_EQ(line.geometry(), thin) << "colour and style do not move it";
    line.SetLineWidth(3);
    EXPECT_EQ(line.geometry(), QRect(97, -3, 6, 182)) << "the width does";
}

TEST(ChartStrip, CaptionFitsOrIsCut)
{
    QFont font;
    font.setPixelSize(13);
    const QFontMetrics metrics(font);
    const QString caption = QStringLiteral("Котельная номер три, контур отопления");
    const int whole = metrics.horizontalAdvance(caption);
    // The caption is drawn along the strip's height: it fits whole when its advance is at most
    // height - 12, so one pixel less cuts it with "..."; below 32 pixels, or with empty text,
    // nothing is drawn.
    const struct { const char *name; QString text; int height; bool draw; bool cut; } kCases[] = {
        {"fits", caption, whole + 12, true, false},
        {"one pixel short", caption, whole + 11, true, true},
        {"short strip", caption, 60, true, true},
        {"31 pixels", QStringLiteral("A"), 31, false, false},
        {"32 pixels", QStringLiteral("A"), 32, true, false},
        {"empty", QString(), 300, false, false},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        const TStripText strip = StripCaptionText(metrics, c.text, c.height);
        EXPECT_EQ(strip.Draw, c.draw);
        if (!c.draw)
            continue;
        EXPECT_EQ(strip.Text.endsWith(QStringLiteral("...")), c.cut);
        EXPECT_LE(metrics.horizontalAdvance(strip.Text), c.height - 12);
        if (c.cut) {
            EXPECT_EQ(strip.StartY, c.height - 8);
            EXPECT_TRUE(c.text.startsWith(strip.Text.chopped(3)));
        } else {
            const int w = metrics.horizontalAdvance(c.text);
            // A whole caption is centred: with a width of 20 in a 100-pixel strip it starts at 100
            // - 40 = 60; a cut one starts 8 pixels above the end.
            EXPECT_EQ(strip.StartY, c.height - (c.height - w) / 2);
        }
    }
}

TEST(ChartTimeFormat, DelphiMasksBecomeQtFormats)
{
    // nn is the minute and hh becomes HH; mm next to hh or ss stays minutes, mm between day and
    // year becomes the month, and quoted text is kept.
    const struct { const char *mask, *qt; } kCases[] = {
        {"nn:ss", "mm:ss"},
        {"hh:nn:ss", "HH:mm:ss"},
        {"ss", "ss"},
        {"hh:mm", "HH:mm"},
        {"mm:ss", "mm:ss"},
        {"dd.mm.yyyy", "dd.MM.yyyy"},
        {"hh:nn 'ч'", "HH:mm 'ч'"},
    };
    for (const auto &c : kCases)
        EXPECT_EQ(ChartTimeFormatToQt(QString::fromUtf8(c.mask)), QString::fromUtf8(c.qt)) << c.mask;
}

TEST_F(TChartFrameTest, StripTakesTheSelectedLinesColour)
{
    TChartFrame *frame = FrameWithPoints();
    TChartLine *line = frame->Lines().Get(0);
    // Paints the strip straight into an image, so its pixels can be counted without the window
    // being drawn.
    const auto render = [frame] {
        QImage image(frame->PaintBox1->size(), QImage::Format_RGB32);
        QPainter painter(&image);
        frame->PaintBox1Paint(painter);
        return image;
    };
    const auto count = [](const QImage &image, QRgb rgb) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += image.pixel(x, y) == rgb;
        return n;
    };
    const QRgb face = ColorToQColor(clBtnFace).rgb();
    const QRgb red = QColor(Qt::red).rgb();
    QImage plain = render();
    // Without a selected line the strip's corner shows the button face colour.
    EXPECT_EQ(plain.pixel(2, plain.height() - 2), face);

    m_frames.SelectLine(line);
    QImage selected = render();
    EXPECT_EQ(selected.pixel(2, selected.height() - 2), red);
    EXPECT_LT(count(selected, red), selected.width() * selected.height()) << "the caption is drawn on it";
    EXPECT_GT(count(selected, ColorToQColor(GetContrastTextColor(clRed)).rgb()), 0) << "in the contrasting colour";

    frame->setFixedHeight(50);
    QApplication::processEvents();
    ASSERT_LT(frame->PaintBox1->height(), 32);
    QImage low = render();
    // Below 32 pixels only the strip colour is drawn, with no caption pixels, as in
    // CaptionFitsOrIsCut.
    EXPECT_EQ(count(low, red), low.width() * low.height()) << "no caption below 32 pixels";
}

TEST_F(TChartFrameTest, AClickOnAPointShowsItAndIsNotAClickOnTheChart)
{
    TChartFrame *frame = FrameWithPoints();
    const TChartLine *line = frame->Lines().Get(0);
    const QPoint at = PointPos(frame, 35);
    kortest::Click(frame->Chart1View->viewport(), at, Qt::LeftButton);
    // A click on a point selects its line and hides the cursor values, in that order, and does not
    // count as a click on the free chart.
    EXPECT_EQ(m_window.calls, QStringList({QStringLiteral("line %1").arg(line->Id), "values hide"}));
    EXPECT_TRUE(frame->PanelInfo->isVisible());
    EXPECT_EQ(frame->LabelName->text(), "Уставка");
    EXPECT_EQ(frame->LabelValue->text(), FormatFloatMask(QStringLiteral("0.0##"), line->Points.Y(35)));
    EXPECT_EQ(frame->LabelTime->text(), FormatDateTimeMask(QStringLiteral("hh:nn:ss  dd/mm/yyyy"), line->Points.X(35)));
    EXPECT_EQ(frame->LabelType->text(), "Котёл : 127.0.28.10");

    m_window.calls.clear();
    kortest::Click(frame->Chart1View->viewport(), QPoint(60, 8), Qt::LeftButton);
    // A click away from every point hides the values and asks the host to select the frame's first
    // line.
    EXPECT_EQ(m_window.calls, QStringList({"values hide", "first"})) << "a click on the free chart";

    // Moving more than 16 pixels away hides the panel.
    kortest::SendMouse(frame->Chart1View->viewport(), QEvent::MouseMove, at + QPoint(10, 10), Qt::NoButton, Qt::NoButton);
    EXPECT_TRUE(frame->PanelInfo->isVisible());
    kortest::SendMouse(frame->Chart1View->viewport(), QEvent::MouseMove, at + QPoint(17, 0), Qt::NoButton, Qt::NoButton);
    EXPECT_FALSE(frame->PanelInfo->isVisible());
}

TEST_F(TChartFrameTest, InfoPanelOpensAwayFromTheNearestCorner)
{
    TChartFrame *frame = FrameWithPoints();
    TChartLine *line = frame->Lines().Get(0);
    TChartLine *net = frame->AddNetVar(5, 2, QString());
    net->AddPoint(m_now, 1);
    const int w = frame->Chart1View->width();
    const int h = frame->Chart1View->height();
    const struct { const char *name; int x, y; bool above, left; } kCases[] = {
        {"lower right", w * 3 / 4, h * 3 / 4, true, true},
        {"upper left", w / 4, h / 5, false, false},
        {"upper right", w * 3 / 4, h / 5, false, true},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        frame->Chart1ClickSeries(line, 3, Qt::LeftButton, c.x, c.y);
        const QRect panel = frame->PanelInfo->geometry();
        // The panel lies in frame coordinates while the click lies in the view's, so Panel1's
        // width to the left of the view is added.
        const int mouseX = frame->Panel1->width() + c.x;
        // A click in the lower half opens the panel above it, and one in the right half opens it
        // to the left.
        EXPECT_EQ(panel.bottom() < c.y, c.above);
        EXPECT_EQ(panel.right() < mouseX, c.left);
        EXPECT_TRUE(frame->ClickConsumed());
    }
    frame->Chart1ClickSeries(net, 0, Qt::LeftButton, 10, 10);
    EXPECT_EQ(frame->LabelType->text(), "Сетевая переменная 5.2");
    frame->PanelInfo->hide();
    frame->Chart1ClickSeries(line, 0, Qt::RightButton, 10, 10);
    // The panel was hidden just before, so a visible panel here could come only from the
    // right-button click.
    EXPECT_FALSE(frame->PanelInfo->isVisible()) << "only the left button";
}

TEST_F(TChartFrameTest, CtrlClickShowsValuesAndSelectsNothing)
{
    TChartFrame *frame = FrameWithPoints();
    kortest::Click(frame->Chart1View->viewport(), QPoint(200, 10), Qt::LeftButton, Qt::ControlModifier);
    // A Ctrl click shows values at its time; no line is selected and the host is not asked for the
    // first line.
    EXPECT_EQ(m_window.calls, QStringList({"values at", "values hide"}));
}

TEST_F(TChartFrameTest, CursorShowsOnFramesWithLinesOnly)
{
    TChartFrame *withLine = FrameWithPoints();
    TChartFrame *empty = m_frames.Add(m_box, QString());
    QApplication::processEvents();
    // The empty frame's cursor is shown by hand to check that SetCursor leaves frames without
    // lines alone.
    empty->Cursor()->show();
    const TDateTime x = m_now - 20 * kSecond;
    m_frames.SetCursor(x);
    TColorLine *cursor = withLine->Cursor();
    EXPECT_TRUE(cursor->isVisible());
    // The cursor is placed at the x of the time on the frame's first line, and it ends 24 pixels
    // above the bottom of the view.
    const int p = withLine->TimeToViewX(*withLine->Lines().Get(0), x);
    EXPECT_EQ(cursor->X1(), p);
    EXPECT_EQ(cursor->X2(), p);
    EXPECT_EQ(cursor->Y2(), withLine->Chart1View->height() - 24);
    EXPECT_EQ(cursor->Pen().color(), QColor(Qt::red));
    EXPECT_EQ(cursor->Pen().width(), 3);
    m_frames.SetCursor(0);
    EXPECT_FALSE(cursor->isVisible());
    EXPECT_TRUE(empty->Cursor()->isVisible()) << "a chart without lines keeps its cursor as it was";
}

TEST_F(TChartFrameTest, HeightsNamesAndStacking)
{
    // The counter is global, so it is reset for the names to start at 1, and it carries on into a
    // second list.
    ChartFrameCounter = 0;
    TChartFrameList other(&m_maps);
    TChartFrame *a = m_frames.Add(m_box, QString());
    TChartFrame *b = other.Add(nullptr, QString());
    EXPECT_EQ(a->objectName(), "ChartFrame_1");
    EXPECT_EQ(b->objectName(), "ChartFrame_2") << "counted across lists";

    // Each press steps the height by 50 with a floor of 50: 80 gives 50 up and 130 down, and 50
    // stays 50 up.
    const struct { int from, up, down; } kCases[] = {{80, 50, 130}, {50, 50, 100}, {200, 150, 250}};
    for (const auto &c : kCases) {
        a->setFixedHeight(c.from);
        a->ImageUpMouseDown();
        EXPECT_EQ(a->height(), c.up);
        a->setFixedHeight(c.from);
        a->ImageDownMouseDown();
        EXPECT_EQ(a->height(), c.down);
    }

    TChartFrame *second = m_frames.Add(m_box, QString());
    TChartFrame *third = m_frames.Add(m_box, QString());
    auto *column = qobject_cast<QVBoxLayout *>(m_box->layout());
    ASSERT_NE(column, nullptr);
    // Each frame is followed by its own splitter in the box's column, in the order the frames were
    // added.
    const QList<QWidget *> order = {a, a->Splitter(), second, second->Splitter(), third, third->Splitter()};
    for (int i = 0; i < order.size(); ++i)
        EXPECT_EQ(column->itemAt(i)->widget(), order[i]) << i;
    m_frames.Delete(m_frames.IndexOf(second));
    m_frames.Renumber();
    EXPECT_EQ(a->StaticText1->text(), " 1 ");
    EXPECT_EQ(third->StaticText1->text(), " 2 ");
    QStringList names;
    third->SetCaption(QStringLiteral("Насосы"));
    m_frames.FillStrings(names);
    // A frame with no caption is listed under a default name with its number, and one with a
    // caption under that caption.
    EXPECT_EQ(names, QStringList({"График 1", "Насосы"}));
}

TEST_F(TChartFrameTest, FrameAtTakesOnlyPointsStrictlyInside)
{
    TChartFrame *frame = FrameWithPoints();
    const QPoint origin = frame->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(m_frames.FrameAt(origin + QPoint(1, 1)), frame);
    // The frame's own corner and the column at x = width lie on its edge, so neither counts as
    // inside.
    EXPECT_EQ(m_frames.FrameAt(origin), nullptr);
    EXPECT_EQ(m_frames.FrameAt(origin + QPoint(frame->width(), 5)), nullptr);
}

TEST_F(TChartFrameTest, LinesMenuListsTheLinesAndSelectsOne)
{
    TChartFrame *frame = FrameWithPoints();
    TChartLine *net = frame->AddNetVar(1, 1, QString());
    frame->PopupMenuLinesPopup();
    const QList<QAction *> items = frame->PopupMenuLines->actions();
    // One action per line, in the line's order; a net variable without a caption gets a default
    // text and an icon.
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->objectName(), "LinesMenu0");
    EXPECT_EQ(items[0]->text(), "Уставка");
    EXPECT_EQ(items[1]->text(), "График");
    EXPECT_FALSE(items[1]->icon().isNull());
    // Triggering an action selects its line through the host.
    items[1]->trigger();
    EXPECT_EQ(m_window.calls, QStringList({QStringLiteral("line %1").arg(net->Id)}));
}

TEST_F(TChartFrameTest, CaptionIsEditedThroughTheInputBox)
{
    kortest::TFakeDialogs dialogs;
    // The answer is queued before the double click, because the fake dialog takes its answers from
    // this queue.
    dialogs.inputAnswers.push_back({true, QStringLiteral("Новое")});
    TChartFrame *frame = FrameWithPoints();
    frame->PaintBox1DblClick();
    EXPECT_EQ(frame->Caption(), "Новое");
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].caption, "Введите название графика");
}

TEST_F(TChartFrameTest, FrameSectionsRoundTrip)
{
    TChartFrame *frame = FrameWithPoints();
    frame->SetChartColor(clYellow);
    frame->SetGradientVisible(true);
    frame->SetScale(false, -5, 25);
    frame->SetYFormat(QStringLiteral("0.0"));
    frame->setFixedHeight(170);
    frame->AddNetVar(3, 1, QStringLiteral("Сеть"));
    TChartFrame *second = m_frames.Add(m_box, QString());
    second->SetScale(true, 0, 0);
    TFastIni ini(QStringLiteral("/nonexistent/chart.ini"), true);
    // Each frame gets a section named after the window's with _FR_ and its index, and each line
    // one more, with LINE_ and its number.
    m_frames.SaveToIni(ini, QStringLiteral("CHART_0"));
    EXPECT_TRUE(ini.SectionExists(QStringLiteral("CHART_0_FR_0LINE_1")));
    // A frame without a caption writes no Caption key, so loading keeps the default.
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("CHART_0_FR_1"), QStringLiteral("Caption")));

    TChartFrameList loaded(&m_maps);
    loaded.LoadFromIni(m_box, ini, QStringLiteral("CHART_0"));
    ASSERT_EQ(loaded.Count(), 2);
    const TChartFrame *back = loaded.Get(0);
    EXPECT_EQ(back->ChartColor(), clYellow);
    EXPECT_TRUE(back->GradientVisible());
    EXPECT_FALSE(back->ScaleAuto());
    EXPECT_EQ(back->AxisMinimum(), -5);
    EXPECT_EQ(back->AxisMaximum(), 25);
    EXPECT_EQ(back->GetYFormat(), "0.0");
    EXPECT_EQ(back->Caption(), "Котёл 1");
    EXPECT_EQ(back->height(), 170);
    EXPECT_EQ(back->Lines().Count(), 2);
    EXPECT_TRUE(loaded.Get(1)->ScaleAuto());

    // A fixed axis whose minimum is not below its maximum is not applied.
    ini.WriteBool(QStringLiteral("CHART_0_FR_1"), QStringLiteral("ScaleAuto"), false);
    ini.WriteFloat(QStringLiteral("CHART_0_FR_1"), QStringLiteral("Minimum"), 10);
    ini.WriteFloat(QStringLiteral("CHART_0_FR_1"), QStringLiteral("Maximum"), 10);
    // The bad section is loaded into a new frame so that its own starting limits can be compared
    // after the load.
    TChartFrame *bad = loaded.Add(m_box, QString());
    const double min = bad->AxisMinimum();
    const double max = bad->AxisMaximum();
    bad->LoadFromIni(ini, QStringLiteral("CHART_0_FR_1"));
    EXPECT_EQ(bad->AxisMinimum(), min);
    EXPECT_EQ(bad->AxisMaximum(), max);
    EXPECT_LT(bad->AxisLeft->min(), bad->AxisLeft->max());
}

TEST_F(TChartFrameTest, AutomaticScaleFollowsTheVisiblePointsAndLabelsUseTheMask)
{
    TChartFrame *frame = FrameWithPoints();
    // Points 50..56 in view.
    EXPECT_LE(frame->AxisMinimum(), 50);
    EXPECT_GE(frame->AxisMaximum(), 56);
    EXPECT_LT(frame->AxisMaximum() - frame->AxisMinimum(), 20);
    // A quoted part of the mask is copied into every label, and 0.00 gives each a decimal point.
    frame->SetYFormat(QStringLiteral("0.00 'bar'"));
    const QStringList labels = frame->AxisLeft->categoriesLabels();
    ASSERT_FALSE(labels.isEmpty());
    for (const QString &label : labels)
        EXPECT_TRUE(label.endsWith(QStringLiteral(" bar")) && label.contains(QLatin1Char('.'))) << label.toStdString();
    // Points that leave the time axis leave the line and the scale.
    frame->SetTimeRange(m_now + 10 * kSecond, m_now + 70 * kSecond);
    EXPECT_EQ(frame->Lines().Get(0)->Points.Count(), 0);
}

// Qt Charts writes "..." for a value label it has no room for: a frame as
// low as a discrete channel's still shows its labels, a tall one several.
TEST_F(TChartFrameTest, ValueLabelsKeepTheirTextAtEveryHeight)
{
    TChartFrame *frame = FrameWithPoints();
    const auto shownLabels = [&] {
        QApplication::processEvents();
        QStringList texts;
        const QRectF plot = frame->Chart1->plotArea();
        // Value labels are the visible text items that lie wholly left of the plot.
        for (QGraphicsItem *item : frame->Chart1View->scene()->items())
            if (auto *text = dynamic_cast<QGraphicsTextItem *>(item);
                text && text->isVisible() && text->sceneBoundingRect().right() <= plot.left())
                texts << text->toPlainText();
        return texts;
    };
    const struct {
        int height;
        double low, high;
        int atLeast;
    } cases[] = {{80, -0.1, 1.1, 1}, {120, 0, 100, 2}, {200, -5, 25, 3}, {400, 0, 1000, 5}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.height);
        frame->setFixedHeight(c.height);
        frame->SetScale(false, c.low, c.high);
        const QStringList texts = shownLabels();
        EXPECT_GE(texts.size(), c.atLeast);
        for (const QString &t : texts)
            EXPECT_FALSE(t.contains(QStringLiteral("..."))) << t.toStdString();
    }
}

// The live chart window's frames share the time axis with the record
// viewer's: fewer labels on a narrow frame, each whole, in every format, and
// all seven where there is room.
TEST_F(TChartFrameTest, TimeLabelsKeepTheirTextAtEveryWidth)
{
    TChartFrame *frame = FrameWithPoints();
    const struct {
        int width;
        int atLeast;
    } cases[] = {{700, 7}, {400, 4}, {300, 2}, {150, 0}, {60, 0}, {700, 7}, {60, 0}, {700, 7}};
    // Each format changes the label width and so how many labels fit.
    for (const char *mask : {"ss", "nn:ss", "hh:nn:ss"}) {
        frame->SetTimeFormat(QString::fromLatin1(mask));
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(mask) + ", width " + std::to_string(c.width));
            frame->resize(c.width, 200);
            const QStringList texts = ShownTimeLabels(frame);
            EXPECT_GE(texts.size(), c.atLeast) << texts.join(u' ').toStdString();
            ExpectWholeTimeLabels(frame, texts);
        }
    }
}

// Where the count changes: seven labels along a plot of exactly seven
// labels' room (the widest label and kTimeLabelRoom each), six a pixel
// narrower; two at two labels' room and none a pixel narrower, nor anywhere
// one label has room (an axis asked for one label keeps its old count, cut).
TEST_F(TChartFrameTest, TimeLabelsChangeCountWhereTheirRoomEnds)
{
    TChartFrame *frame = FrameWithPoints();
    for (const char *mask : {"ss", "nn:ss", "hh:nn:ss"}) {
        frame->SetTimeFormat(QString::fromLatin1(mask));
        frame->resize(700, 200);
        // At 700 pixels every format fits all labels, so the widest measured here sets room for
        // the cases below.
        const QStringList all = ShownTimeLabels(frame);
        ASSERT_EQ(all.size(), kTimeAxisLabels) << mask;
        const int room = WidestTimeLabel(frame, all) + kTimeLabelRoom;
        const struct {
            int columns;
            int shown;
        } cases[] = {{7 * room, 7}, {7 * room - 1, 6}, {2 * room, 2}, {2 * room - 1, 0}, {room * 3 / 2, 0}};
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(mask) + ", plot " + std::to_string(c.columns));
            ASSERT_NO_FATAL_FAILURE(SetPlotColumns(frame, c.columns));
            const QStringList texts = ShownTimeLabels(frame);
            EXPECT_EQ(texts.size(), c.shown) << texts.join(u' ').toStdString();
            ExpectWholeTimeLabels(frame, texts);
        }
    }
}

// A new format on a narrow chart, with no resize to bring the labels again:
// seven "ss" labels that just fit give way to fewer "hh:nn:ss" ones, each
// whole; where those have no room even for two, "ss" labels come back.
TEST_F(TChartFrameTest, TimeLabelsFollowTheFormatOnANarrowChart)
{
    TChartFrame *frame = FrameWithPoints();
    frame->SetTimeFormat(QStringLiteral("ss"));
    const QStringList seconds = ShownTimeLabels(frame);
    ASSERT_EQ(seconds.size(), kTimeAxisLabels);
    const int secondsRoom = WidestTimeLabel(frame, seconds) + kTimeLabelRoom;
    // The plot is made exactly wide enough for all seven seconds labels.
    ASSERT_NO_FATAL_FAILURE(SetPlotColumns(frame, kTimeAxisLabels * secondsRoom));
    ASSERT_EQ(ShownTimeLabels(frame).size(), kTimeAxisLabels);
    // The longer format is set with no resize, so the axis must fit its labels to the width it
    // already has.
    frame->SetTimeFormat(QStringLiteral("hh:nn:ss"));
    QStringList texts = ShownTimeLabels(frame);
    EXPECT_GE(texts.size(), 2) << texts.join(u' ').toStdString();
    EXPECT_LT(texts.size(), kTimeAxisLabels) << texts.join(u' ').toStdString();
    ExpectWholeTimeLabels(frame, texts);

    frame->resize(700, 200);
    const QStringList hours = ShownTimeLabels(frame);
    ASSERT_EQ(hours.size(), kTimeAxisLabels);
    const int hoursRoom = WidestTimeLabel(frame, hours) + kTimeLabelRoom;
    // One pixel short of room for two hours labels, so none are shown.
    ASSERT_NO_FATAL_FAILURE(SetPlotColumns(frame, 2 * hoursRoom - 1));
    ASSERT_EQ(ShownTimeLabels(frame).size(), 0);
    // The shorter format at the same width brings labels back, again with no resize.
    frame->SetTimeFormat(QStringLiteral("ss"));
    texts = ShownTimeLabels(frame);
    EXPECT_GE(texts.size(), 2) << texts.join(u' ').toStdString();
    ExpectWholeTimeLabels(frame, texts);
}

// A frame added to a shown window gets its width from the window's column
// after it was made: its labels are fitted once, to that width, not first to
// the empty chart it was made as. The axis's labels change at most once on
// the way, not at all where all seven fit, and read whole.
TEST_F(TChartFrameTest, NewFrameFitsItsTimeLabelsOnce)
{
    m_window.show();
    const struct {
        int width;
        int changes;
        int atLeast;
    } cases[] = {{700, 0, 7}, {400, 1, 4}, {150, 1, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        // The box is sized first, so the new frame takes this width from the column once it is
        // laid out.
        m_box->resize(c.width, 640);
        TChartFrame *frame = m_frames.Add(m_box, QStringLiteral("Котёл 2"));
        int changes = 0;
        // Every change to label visibility or tick count is counted to check how often the labels
        // are fitted.
        QObject::connect(frame->AxisBottom, &QAbstractAxis::labelsVisibleChanged, [&changes] { ++changes; });
        QObject::connect(frame->AxisBottom, &QDateTimeAxis::tickCountChanged, [&changes] { ++changes; });
        const QStringList texts = ShownTimeLabels(frame);
        ASSERT_EQ(frame->width(), c.width);
        EXPECT_LE(changes, c.changes);
        EXPECT_GE(texts.size(), c.atLeast) << texts.join(u' ').toStdString();
        ExpectWholeTimeLabels(frame, texts);
        // The frame is removed so that the next case adds its own frame to an empty box.
        m_frames.Remove(frame);
    }
}

// Markers are drawn while the points lie apart; a line dense enough for
// them to merge is drawn as a line alone, and its own setting still counts.
TEST_F(TChartFrameTest, MarkersWhilePointsLieApart)
{
    TChartFrame *frame = FrameWithPoints();
    TChartLine *sparse = frame->Lines().Get(0);
    TChartLine *dense = frame->AddNetVar(4, 4, QString());
    for (int i = 0; i < 6000; ++i)
        dense->AddPoint(m_now - 59 * kSecond + i * kSecond / 100, i % 13);
    // Pushes the lines' points into their series, which the checks below read.
    frame->Flush();
    EXPECT_TRUE(frame->SeriesOf(*sparse)->Series()->pointsVisible());
    EXPECT_FALSE(frame->SeriesOf(*dense)->Series()->pointsVisible());
    // The dense line reaches the series thinned to at most two points per pixel column of the
    // plot, plus two.
    EXPECT_LE(frame->SeriesOf(*dense)->Series()->count(), 2 * frame->Chart1->plotArea().width() + 2);
    // The line's own setting hides markers even though its points lie apart, and turning it back
    // on shows them again.
    sparse->SetPointsVisible(false);
    frame->Flush();
    EXPECT_FALSE(frame->SeriesOf(*sparse)->Series()->pointsVisible());
    sparse->SetPointsVisible(true);
    frame->Flush();
    EXPECT_TRUE(frame->SeriesOf(*sparse)->Series()->pointsVisible());
}

// A point stored at local noon in a zone five hours east of UTC lies at
// 07:00 UTC on the axis, and the axis labels it with the local time.
TEST_F(TChartFrameTest, TimeLabelsShowTheStoredLocalTime)
{
    // The old zone is saved, and tzset makes the C runtime read the new one; both are restored at
    // the end.
    const QByteArray oldTz = qgetenv("TZ");
    qputenv("TZ", "Asia/Yekaterinburg");
    tzset();
    {
        TDateTime noon = 0;
        ASSERT_TRUE(TryEncodeDateTime({2026, 12, 12, 12, 34, 56, 0}, noon));
        m_now = noon + 10 * kSecond;
        TChartFrame *frame = FrameWithPoints();
        TChartLine *line = frame->AddNetVar(9, 9, QString());
        line->AddPoint(noon, 1);
        frame->Flush();
        const QList<QPointF> points = frame->SeriesOf(*line)->Series()->points();
        ASSERT_EQ(points.size(), 1);
        // Noon local in a zone five hours east lies five hours earlier in UTC: 12:34:56 is stored
        // as 07:34:56 in epoch milliseconds.
        const qint64 utc = QDateTime(QDate(2026, 12, 12), QTime(7, 34, 56), Qt::UTC).toMSecsSinceEpoch();
        EXPECT_EQ(qint64(points[0].x()), utc);
        frame->SetTimeRange(noon, noon + 60 * kSecond);
        frame->SetTimeFormat(QStringLiteral("hh:nn:ss"));
        // The axis is set to run from the point's time over one minute and labels its ends in
        // local time.
        EXPECT_EQ(frame->AxisBottom->min().toString(frame->AxisBottom->format()), "12:34:56");
        EXPECT_EQ(frame->AxisBottom->max().toString(frame->AxisBottom->format()), "12:35:56");
    }
    if (oldTz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", oldTz);
    tzset();
}

} // namespace

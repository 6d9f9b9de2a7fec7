// The value axis of a chart against every value a file or a controller can
// give: ranges wider than a double holds, ranges of two neighbouring
// doubles, denormals, infinities and values that are no number. Each case
// runs the real axis code (the frames' rescale, a stored fixed axis, the
// labels) and must end with a few finite labels; a case that loops forever
// is a test that times out. The record viewer opens records that carry such
// values and times, the live chart frame gets them through a multiplier and
// from chart.ini.

#include <gtest/gtest.h>

#include "charts/ChartFixture.h"
#include "charts/RecordViewerFixture.h"
#include "charts/Chartframelist.h"
#include "charts/Chartviewframelist.h"
#include "charts/Recordfile.h"
#include "charts/Ufchartview.h"
#include "charts/Ufrchart.h"
#include "charts/Ufrchartview.h"
#include "common/FakeDialogs.h"
#include "common/TestUtil.h"
#include "shell/Dirs.h"
#include "shell/Fastini.h"
#include "shell/Settings.h"

#include <QApplication>
#include <QCategoryAxis>
#include <QDateTimeAxis>
#include <QDir>
#include <QPixmap>
#include <QTemporaryDir>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using namespace charttest;
using kortest::TFakeDialogs;

constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kDenormal = std::numeric_limits<double>::denorm_min();
constexpr double kT0 = 46083 + 10 / 24.0;   // 2 March 2026 10:00
constexpr double kSec = 1.0 / 86400;

// An axis that ends: a few labels, each finite, distinct and within the
// axis' range, which is the range asked for.
void ExpectBoundedAxis(QCategoryAxis *axis, double low, double high)
{
    EXPECT_EQ(axis->min(), low);
    EXPECT_EQ(axis->max(), high);
    const QStringList labels = axis->categoriesLabels();
    EXPECT_GE(labels.size(), 1);
    EXPECT_LE(labels.size(), 64);
    EXPECT_EQ(QSet<QString>(labels.begin(), labels.end()).size(), labels.size());
    const double slack = std::max(std::abs(low), std::abs(high)) * 1e-9;
    for (const QString &label : labels) {
        const double v = axis->endValue(label);
        EXPECT_TRUE(std::isfinite(v)) << label.toStdString();
        EXPECT_GE(v, low - slack) << label.toStdString();
        EXPECT_LE(v, high + slack) << label.toStdString();
    }
}

// An automatic axis holds every point, unless the points lie further apart
// than a double can count (then no axis can).
void ExpectAxisHoldsThePoints(double minimum, double maximum, const TChartPointStore &points)
{
    double low = kInf;
    double high = -kInf;
    for (int i = 0; i < points.Count(); ++i) {
        low = std::min(low, points.Y(i));
        high = std::max(high, points.Y(i));
    }
    if (points.IsEmpty() || !std::isfinite(high - low))
        return;
    EXPECT_LE(minimum, low);
    EXPECT_GE(maximum, high);
}

TEST(ValueAxis, AnyFiniteRangeGivesAFewLabels)
{
    const struct
    {
        const char *name;
        double low, high;
    } kCases[] = {
        {"ordinary", 0, 100},
        {"wider than a double holds", -1.79e308, 1e300},
        {"the whole of the doubles", -kMax, kMax},
        {"plus and minus 1e308", -1e308, 1e308},
        {"two neighbouring doubles", 1e20, 1e20 + 16384},
        {"neighbours near the largest double", std::nextafter(kMax, 0.0), kMax},
        {"neighbours near zero", 0, kDenormal},
        {"denormals", kDenormal, 2 * kDenormal},
        {"a denormal span around zero", -kDenormal, kDenormal},
        {"far from zero, a small span", 1e15, 1e15 + 0.5},
        {"tiny", 1e-300, 3e-300},
    };
    for (const int plotHeight : {0, 37, 400}) {
        for (const auto &c : kCases) {
            SCOPED_TRACE(std::string(c.name) + ", plot height " + std::to_string(plotHeight));
            QCategoryAxis axis;
            FillValueAxis(&axis, c.low, c.high, QStringLiteral("0.###"), plotHeight);
            ExpectBoundedAxis(&axis, c.low, c.high);
            // Filled again over the same axis: the old labels go first.
            FillValueAxis(&axis, c.low, c.high, QStringLiteral("0.###"), plotHeight);
            ExpectBoundedAxis(&axis, c.low, c.high);
        }
    }
    // Round steps where they fit: the ordinary range keeps its labels.
    QCategoryAxis axis;
    FillValueAxis(&axis, 0, 100, QStringLiteral("0.###"));
    EXPECT_EQ(axis.categoriesLabels(), (QStringList{"0", "20", "40", "60", "80", "100"}));
    // No round step between two neighbours: the range is one step, labelled
    // at its ends (once here, the mask writes both alike).
    FillValueAxis(&axis, 1e20, 1e20 + 16384, QStringLiteral("0"));
    ASSERT_FALSE(axis.categoriesLabels().isEmpty());
    EXPECT_EQ(axis.endValue(axis.categoriesLabels().front()), 1e20);
    for (const QString &label : axis.categoriesLabels())
        EXPECT_TRUE(axis.endValue(label) == 1e20 || axis.endValue(label) == 1e20 + 16384);
}

TEST(ValueAxis, NoRangeLeavesTheAxisWithoutLabels)
{
    const std::pair<double, double> kCases[] = {
        {kNaN, 1}, {1, kNaN}, {kNaN, kNaN}, {-kInf, 1}, {1, kInf}, {-kInf, kInf}, {5, 5}, {2, 1},
    };
    for (const auto &[low, high] : kCases) {
        SCOPED_TRACE(std::to_string(low) + " " + std::to_string(high));
        QCategoryAxis axis;
        FillValueAxis(&axis, 0, 10, QStringLiteral("0.###"));
        FillValueAxis(&axis, low, high, QStringLiteral("0.###"));
        EXPECT_TRUE(axis.categoriesLabels().isEmpty());
        EXPECT_EQ(axis.min(), 0);
        EXPECT_EQ(axis.max(), 10);
    }
}

TEST(ValueAxis, AutomaticRangeHoldsTheValuesWithinTheDoubles)
{
    const struct
    {
        const char *name;
        double low, high;
        bool ok;
        double from, to;   // NaN: only checked to hold the values
    } kCases[] = {
        {"ordinary: a twentieth of the span each side", 0, 100, true, -5, 105},
        {"one value: a twentieth of a tenth of it", 200, 200, true, 199, 201},
        {"closer than an axis parts: as one value", 1000, std::nextafter(1000.0, 2000.0), true, 995, kNaN},
        {"one small value: at least 0.05", 0, 0, true, -0.05, 0.05},
        {"no room for margins: the values' range", -1.79e308, 1e300, true, -1.79e308, 1e300},
        {"one value at the largest double", kMax, kMax, true, kNaN, kMax},
        {"two neighbouring doubles", 1e20, 1e20 + 16384, true, kNaN, kNaN},
        {"denormals: as one value", kDenormal, 2 * kDenormal, true, -0.05, 0.05},
        {"further apart than a double counts", -kMax, kMax, true, -kMax * 0.45, kMax * 0.45},
        {"plus and minus 1e308", -1e308, 1e308, true, -kMax * 0.45, kMax * 0.45},
        {"no number", kNaN, 1, false, 0, 0},
        {"infinite", 1, kInf, false, 0, 0},
        {"reversed", 2, 1, false, 0, 0},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        double from = 0;
        double to = 0;
        ASSERT_EQ(AutoAxisRange(c.low, c.high, from, to), c.ok);
        if (!c.ok)
            continue;
        EXPECT_TRUE(IsAxisRange(from, to));
        if (std::isfinite(c.high - c.low)) {
            EXPECT_LE(from, c.low);
            EXPECT_GE(to, c.high);
        }
        if (!std::isnan(c.from)) {
            EXPECT_DOUBLE_EQ(from, c.from);
        }
        if (!std::isnan(c.to)) {
            EXPECT_DOUBLE_EQ(to, c.to);
        }
    }
}

// ---------------------------------------------------------------------------
// The live chart frame

class LiveFrameAxis : public ::testing::Test
{
protected:
    LiveFrameAxis() : m_frames(&m_maps)
    {
        m_clock = std::make_unique<TScopedNowClock>([this] { return DateTimeToQDateTime(m_now); });
        m_box.resize(700, 400);
        m_box.show();
    }

    TChartFrame *NewFrame()
    {
        TChartFrame *frame = m_frames.Add(&m_box, QString());
        frame->resize(640, 200);
        frame->SetTimeRange(m_now - 60 * kSec, m_now + kSec);
        return frame;
    }

    // Values as a controller sends them, each a second after the last,
    // through the line's multiplier; then the frame is brought up to date and
    // painted.
    void Feed(TChartFrame *frame, TChartLine *line, const std::vector<double> &values)
    {
        for (const double v : values) {
            m_now += kSec;
            line->AddPoint(m_now - 30 * kSec, v);
        }
        frame->Flush();
        QApplication::processEvents();
        (void)frame->grab();
    }

    static void ExpectUsableAxis(TChartFrame *frame)
    {
        EXPECT_TRUE(std::isfinite(frame->AxisMinimum()));
        EXPECT_TRUE(std::isfinite(frame->AxisMaximum()));
        EXPECT_LT(frame->AxisMinimum(), frame->AxisMaximum());
        ExpectBoundedAxis(frame->AxisLeft, frame->AxisMinimum(), frame->AxisMaximum());
    }

    TFakeMaps m_maps;
    TDateTime m_now = kT0;
    std::unique_ptr<TScopedNowClock> m_clock;
    QWidget m_box;
    TChartFrameList m_frames;
};

TEST_F(LiveFrameAxis, ExtremeValuesThroughTheMultiplierScaleInBoundedSteps)
{
    const struct
    {
        const char *name;
        double mul;
        std::vector<double> values;
    } kCases[] = {
        {"multiplier 1e307", 1e307, {17, -17, 3}},
        {"multiplier 1e307, one sign", 1e307, {17, 16.5}},
        {"one value at the largest double", 1, {kMax, kMax}},
        {"two neighbouring doubles", 1, {1e20, 1e20 + 16384, 1e20}},
        {"denormals", 1, {kDenormal, 3 * kDenormal, -kDenormal}},
        {"what overflows or is no number is not drawn", 1e307, {1e10, kNaN, kInf, 2}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        TChartFrame *frame = NewFrame();
        TChartLine *line = frame->AddNetVar(1, 1, QStringLiteral("Линия"));
        line->Mul = c.mul;
        Feed(frame, line, c.values);
        EXPECT_FALSE(line->Points.IsEmpty());
        ASSERT_TRUE(frame->ScaleAuto());
        ExpectUsableAxis(frame);
        ExpectAxisHoldsThePoints(frame->AxisMinimum(), frame->AxisMaximum(), line->Points);
        m_frames.Delete(0);
    }
}

// A fixed axis from chart.ini or from the window's edits: any finite pair
// with the minimum below the maximum is applied and labelled in bounded
// steps; anything else leaves the axis as it was.
TEST_F(LiveFrameAxis, StoredFixedAxesAreAppliedInBoundedSteps)
{
    const struct
    {
        const char *name;
        QString minimum, maximum;
        bool applied;
        double low, high;
    } kCases[] = {
        {"wider than a double holds", "-1.79e308", "1e300", true, -1.79e308, 1e300},
        {"further apart than a double counts", "-1.7976931348623157e308", "1.7976931348623157e308", false, 0, 0},
        {"two neighbouring doubles", "100000000000000000000", "100000000000000016384", true, 1e20, 1e20 + 16384},
        {"denormals: narrower than an axis can show", "4.9406564584124654e-324", "9.8813129168249309e-324", false,
         0, 0},
        {"no number reads as 0", "nan", "1", true, 0, 1},
        {"infinities read as 0: no range", "-inf", "inf", false, 0, 0},
        {"beyond the doubles", "-1e309", "1e309", false, 0, 0},
        {"minimum above maximum", "5", "-5", false, 0, 0},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        TFastIni ini(QStringLiteral("/nonexistent/chart.ini"), true);
        const QString section = QStringLiteral("CHART_0_FR_0");
        ini.WriteBool(section, QStringLiteral("ScaleAuto"), false);
        ini.WriteString(section, QStringLiteral("Minimum"), c.minimum);
        ini.WriteString(section, QStringLiteral("Maximum"), c.maximum);
        TChartFrame *frame = NewFrame();
        const double before = frame->AxisMinimum();
        frame->LoadFromIni(ini, section);
        TChartLine *line = frame->AddNetVar(1, 1, QStringLiteral("Линия"));
        Feed(frame, line, {1e300, -1e300, 0});
        EXPECT_FALSE(frame->ScaleAuto());
        if (c.applied) {
            EXPECT_EQ(frame->AxisMinimum(), c.low);
            EXPECT_EQ(frame->AxisMaximum(), c.high);
        } else {
            EXPECT_EQ(frame->AxisMinimum(), before);
        }
        ExpectUsableAxis(frame);
        // The edits of the window take the same way.
        frame->SetScale(false, c.low, c.high);
        ExpectUsableAxis(frame);
        m_frames.Delete(0);
    }
}

// ---------------------------------------------------------------------------
// The record viewer

// One line of a record: its points exactly as stored, in this order.
struct TRawLine
{
    QString Name;
    std::vector<TChartPoint> Points;
};
struct TRawFrame
{
    TRecordFrameHead Head;
    std::vector<TRawLine> Lines;
};

// A record byte by byte: the header and frame blocks through the writer,
// each line block field by field with its points as given (a recorder would
// keep them in time order).
QByteArray RecordBytes(const std::vector<TRawFrame> &frames)
{
    TRecordOut out;
    WriteRecordHeader(out, kT0, 1, qint32(frames.size()));
    for (const TRawFrame &frame : frames) {
        WriteRecordFrame(out, frame.Head, qint32(frame.Lines.size()));
        for (const TRawLine &line : frame.Lines) {
            out.Write("CHART_LINE", 10);
            out.Text(line.Name, kRecordLineTextSize);
            out.Text(QString(), kRecordLineTextSize);
            out.U8(0);           // kind
            out.I32(0x0000FF);   // colour
            out.U8(1);           // pen
            out.U8(1);           // markers
            out.F64(1.0);        // multiplier
            out.U32(quint32(line.Points.size()));
            for (const TChartPoint &p : line.Points) {
                out.F64(p.X);
                out.F64(p.Y);
            }
        }
    }
    return out.Memory();
}

TRecordFrameHead FixedAxis(double minimum, double maximum)
{
    TRecordFrameHead head;
    head.AutoAxis = 0;
    head.Minimum = minimum;
    head.Maximum = maximum;
    head.Height = 150;
    return head;
}

TRecordFrameHead AutoAxis()
{
    TRecordFrameHead head;
    head.Height = 150;
    return head;
}

// Values one a second from kT0.
std::vector<TChartPoint> Values(const std::vector<double> &values)
{
    std::vector<TChartPoint> points;
    for (std::size_t i = 0; i < values.size(); ++i)
        points.push_back({kT0 + double(i) * kSec, values[i]});
    return points;
}

class ViewerAxis : public charttest::TRecordViewerTest
{
protected:
    // Writes the record and opens it as a click on the list would, to the
    // first paint.
    QString Open(const QByteArray &bytes)
    {
        const QString path = WriteAndLoad(bytes);
        (void)m_view->grab();
        return path;
    }

    static void ExpectUsableAxis(TFrameChartView *frame)
    {
        EXPECT_TRUE(std::isfinite(frame->AxisMinimum()));
        EXPECT_TRUE(std::isfinite(frame->AxisMaximum()));
        EXPECT_LT(frame->AxisMinimum(), frame->AxisMaximum());
        ExpectBoundedAxis(frame->AxisLeft, frame->AxisMinimum(), frame->AxisMaximum());
    }
};

TEST_F(ViewerAxis, ExtremeValuesOpenWithAutomaticAndFixedAxes)
{
    const struct
    {
        const char *name;
        std::vector<double> values;
    } kValues[] = {
        {"-1.79e308 and 1e300", {-1.79e308, 1e300}},
        {"plus and minus 1e308", {1e308, -1e308, 0}},
        {"the largest doubles", {kMax, -kMax}},
        {"one value, the largest double", {kMax}},
        {"two neighbouring doubles", {1e20, 1e20 + 16384}},
        {"denormals", {kDenormal, -kDenormal, 2 * kDenormal}},
        {"infinities and no number among them", {kInf, 1, kNaN, -kInf, 2}},
    };
    const struct
    {
        const char *name;
        TRecordFrameHead head;
    } kAxes[] = {
        {"automatic", AutoAxis()},
        {"fixed, wider than a double holds", FixedAxis(-1.79e308, 1e300)},
        {"fixed, the whole of the doubles", FixedAxis(-kMax, kMax)},
        {"fixed, two neighbouring doubles", FixedAxis(1e20, 1e20 + 16384)},
        {"fixed, denormals", FixedAxis(kDenormal, 2 * kDenormal)},
        {"fixed, no number", FixedAxis(kNaN, kInf)},
        {"fixed, reversed", FixedAxis(1, -1)},
    };
    for (const auto &axis : kAxes) {
        for (const auto &values : kValues) {
            SCOPED_TRACE(std::string(axis.name) + "; " + values.name);
            Open(RecordBytes({{axis.head, {{QStringLiteral("L"), Values(values.values)}}}}));
            EXPECT_TRUE(m_view->LastRead.IsWhole());
            ASSERT_EQ(m_view->Frames->Count(), 1);
            TFrameChartView *frame = m_view->Frames->Get(0);
            EXPECT_EQ(frame->ScaleAuto(), axis.head.AutoAxis != 0);
            ExpectUsableAxis(frame);
            if (!frame->ScaleAuto() && IsAxisRange(axis.head.Minimum, axis.head.Maximum)) {
                EXPECT_EQ(frame->AxisMinimum(), axis.head.Minimum);
                EXPECT_EQ(frame->AxisMaximum(), axis.head.Maximum);
            }
            if (frame->ScaleAuto())
                ExpectAxisHoldsThePoints(frame->AxisMinimum(), frame->AxisMaximum(), frame->Line(0)->Points);
            // A click looks for the points near it, whatever pixel they map
            // to (far off a fixed axis, more than a pixel number counts).
            int line = -1;
            int index = -1;
            const QRectF plot = frame->Chart1->plotArea();
            for (const QPointF at : {plot.topLeft(), plot.center(), plot.bottomRight()})
                frame->HitTest(frame->Chart1View->mapFromScene(frame->Chart1->mapToScene(at)), line, index);
        }
    }
}

// Times no chart can show never reach the time axis: the points are left
// out, the viewer says how many, and the axis spans the others.
TEST_F(ViewerAxis, PointsAtNoChartTimeAreLeftOutAndCounted)
{
    const std::vector<TChartPoint> points = {{kT0, 1},          {-3.5e272, 2},    {kT0 + kSec, kNaN},
                                             {1.7e19, 3},       {kNaN, 4},        {kT0 + 2 * kSec, 5},
                                             {kChartTimeEnd, 6}, {-kInf, 7},      {kT0 + 4 * kSec, kInf}};
    const QString path = Open(RecordBytes({{AutoAxis(), {{QStringLiteral("L"), points}}}}));
    EXPECT_TRUE(m_view->LastRead.IsWhole());
    EXPECT_EQ(m_view->LastRead.DroppedPoints, 5);
    ASSERT_EQ(m_view->Frames->Count(), 1);
    TFrameChartView *frame = m_view->Frames->Get(0);
    ASSERT_EQ(frame->Line(0)->Points.Count(), 2);
    // Two seconds of points and a hundredth of them each side.
    EXPECT_NEAR(frame->TimeMin(), kT0 - 2 * kSec / 100, 1e-9);
    EXPECT_NEAR(frame->TimeMax(), kT0 + 2 * kSec + 2 * kSec / 100, 1e-9);
    const QDateTime axisMin = frame->AxisBottom->min();
    EXPECT_EQ(axisMin.toMSecsSinceEpoch(), ChartAxisMSecs(frame->TimeMin()));
    ExpectUsableAxis(frame);
    // Five for their time, two for their value: one message with the count,
    // naming the file.
    ASSERT_EQ(m_dialogs.calls.size(), 1u);
    EXPECT_TRUE(m_dialogs.calls[0].text.contains(path));
    EXPECT_TRUE(m_dialogs.calls[0].text.contains(QStringLiteral("пропущено точек: 7")))
        << m_dialogs.calls[0].text.toStdString();

    // A damaged record keeps the time axis it had; its points are counted
    // all the same.
    m_dialogs.calls.clear();
    const QByteArray whole = RecordBytes({{AutoAxis(), {{QStringLiteral("L"), points}}}});
    Open(whole.left(whole.size() - 8));
    EXPECT_FALSE(m_view->LastRead.IsWhole());
    ASSERT_EQ(m_dialogs.calls.size(), 1u);
    EXPECT_TRUE(m_dialogs.calls[0].text.contains(QStringLiteral("пропущено точек: 6")));
    ExpectUsableAxis(m_view->Frames->Get(0));

    // A record whose points all lie at no chart time opens with its charts
    // on the axes they started with.
    m_dialogs.calls.clear();
    Open(RecordBytes({{AutoAxis(), {{QStringLiteral("L"), {{kNaN, 1}, {1e300, 2}}}}}}));
    ASSERT_EQ(m_view->Frames->Count(), 1);
    EXPECT_TRUE(m_view->Frames->Get(0)->Line(0)->Points.IsEmpty());
    EXPECT_DOUBLE_EQ(m_view->Frames->Get(0)->TimeMin(), 45065);
    EXPECT_EQ(m_dialogs.calls.size(), 1u);
}

// A time range handed to a frame from elsewhere is held to the dates a chart
// shows before it becomes the axis' milliseconds.
TEST_F(ViewerAxis, ATimeRangeBeyondTheDatesIsHeldToThem)
{
    Open(RecordBytes({{AutoAxis(), {{QStringLiteral("L"), Values({1, 2})}}}}));
    TFrameChartView *frame = m_view->Frames->Get(0);
    const struct
    {
        double minimum, maximum;
    } kCases[] = {{-3.5e272, 1.7e19}, {kNaN, kInf}, {-kInf, kT0}, {kT0, 1e300}};
    for (const auto &c : kCases) {
        SCOPED_TRACE(std::to_string(c.minimum) + " " + std::to_string(c.maximum));
        frame->SetTimeRange(c.minimum, c.maximum);
        frame->Flush();
        (void)frame->grab();
        EXPECT_EQ(frame->AxisBottom->min().toMSecsSinceEpoch(), ChartAxisMSecs(c.minimum));
        EXPECT_EQ(frame->AxisBottom->max().toMSecsSinceEpoch(), ChartAxisMSecs(c.maximum));
    }
}

} // namespace

// The record viewer on the offscreen platform: records made by Python's
// struct (whole, cut at every block and inside a point, foreign, empty,
// hostile sizes, every label code) opened as charts; the values of a line
// under the values limit and of all lines at a moment; the frames' stacking,
// numbering and cursor; delete, export and import of single records; ZIP
// archives read back by Python's zipfile and hostile ones built by it; the
// viewer gone with the chart window that opened it.

#include <gtest/gtest.h>

#include "charts/ChartFixture.h"
#include "charts/Chartseries.h"
#include "charts/Chartviewframelist.h"
#include "charts/Colorline.h"
#include "charts/Formchartlist.h"
#include "charts/Recordview.h"
#include "charts/Recordzip.h"
#include "charts/TimeLabels.h"
#include "charts/Ufchart.h"
#include "charts/Ufchartview.h"
#include "common/CpuTime.h"
#include "common/FakeDialogs.h"
#include "common/TestUtil.h"
#include "common/ZipFixture.h"
#include "shell/Dirs.h"
#include "shell/Fastini.h"
#include "shell/Settings.h"
#include "shell/Zipread.h"

#include <QApplication>
#include <QCategoryAxis>
#include <QChart>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineSeries>
#include <QMouseEvent>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QSplitter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

using kortest::TFakeDialogs;
using TKind = TFakeDialogs::TKind;

// Builds the record fixtures with struct, one file per case, into argv[1].
// Times are TDateTime days; t0 is 2 March 2026 10:00:00.
const char *const kFixtureScript = R"PY(
import struct, sys, os
out = sys.argv[1]
T0 = 46083 + 10/24.0
SEC = 1/86400.0

def text(s, size):
    b = s.encode('cp1251')[:size-1]
    return b + b'\0' * (size - len(b))

def header(xlabel, frames):
    return struct.pack('<12sdBi', b'CHART_RECORD', T0, xlabel, frames)

def frame(caption, lines, fmt='0.##', auto=1, lo=0.0, hi=0.0, color=0xFFFFFF, grad=1, height=150):
    return struct.pack('<12s64s32sBddiBii', b'CHART_FRAME ', text(caption, 64), text(fmt, 32),
                       auto, lo, hi, color, grad, height, lines)

def line(name, points, source='', kind=0, color=0x0000FF, pen=1, dots=1, count=None):
    n = len(points) if count is None else count
    b = struct.pack('<10s128s128sBiBBdI', b'CHART_LINE', text(name, 128), text(source, 128),
                    kind, color, pen, dots, 1.0, n)
    for t, v in points:
        b += struct.pack('<dd', t, v)
    return b

def pts(n, step=1, value=lambda i: float(i)):
    return [(T0 + i * step * SEC, value(i)) for i in range(n)]

def save(name, data):
    with open(os.path.join(out, name + '.dat'), 'wb') as f:
        f.write(data)

whole = (header(1, 2)
         + frame('Котёл', 2, fmt='0.0', height=150)
         + line('Температура', pts(5), source='PLC Котёл', kind=0, pen=2)
         + line('Давление', pts(3, 2, lambda i: 10.0 + i), source='', kind=2, dots=0)
         + frame('Насос', 1, auto=0, lo=-5.0, hi=5.0, grad=0, color=0x00FF00, height=120)
         + line('Ток', pts(4), source='Сетевая переменная: 1.2', kind=5))
save('whole', whole)
save('f0', header(1, 0))
save('badmagic', header(1, 1) + frame('A', 1).replace(b'CHART_FRAME ', b'CHART_FRAMX ') + line('L', pts(2)))
save('onepoint', header(1, 1) + frame('A', 1) + line('L', pts(1)))
save('onetime', header(2, 1) + frame('A', 2) + line('L', [(T0, 1.0), (T0, 2.0)]) + line('M', [(T0, 3.0)]))
nan, inf = float('nan'), float('inf')
save('nan', header(1, 1) + frame('A', 1) + line('L', [(T0, 1.0), (T0 + SEC, nan), (nan, 2.0),
                                                       (T0 + 2*SEC, inf), (T0 + 3*SEC, 4.0)]))
save('height0', header(1, 1) + frame('A', 1, height=0) + line('L', pts(2), pen=0))
save('heightbig', header(1, 2) + frame('A', 1, height=2**31-1) + line('L', pts(2), pen=255)
     + frame('B', 0, height=-2**31))
for code in (0, 1, 2, 3, 255):
    save('label%d' % code, header(code, 1) + frame('A', 1) + line('L', pts(3)))
save('limit', header(1, 1) + frame('A', 2) + line('Ровно', pts(12)) + line('Больше', pts(13)))
save('values', header(1, 1) + frame('A', 2)
     + line('L', [(T0, 1.0), (T0 + 2*SEC, 2.0), (T0 + 4*SEC, 3.0)])
     + line('M', [(T0 + 1*SEC, 7.0), (T0 + 5*SEC, 8.0)]))
)PY";

QString Python()
{
    return QStandardPaths::findExecutable(QStringLiteral("python3"));
}

bool RunPython(const char *script, const QStringList &args, QByteArray *output = nullptr)
{
    QProcess process;
    process.start(Python(), QStringList{QStringLiteral("-c"), QString::fromUtf8(script)} + args);
    const bool ok = process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
                    && process.exitCode() == 0;
    if (!ok)
        ADD_FAILURE() << "python3 failed: " << process.readAllStandardError().toStdString();
    if (output)
        *output = process.readAllStandardOutput();
    return ok;
}

constexpr double kT0 = 46083 + 10 / 24.0;
constexpr double kSec = 1.0 / 86400.0;

class RecordViewer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        ASSERT_FALSE(Python().isEmpty());
        SetDataRootDir(m_root.path() + u'/');
        QDir(m_root.path()).mkpath(QStringLiteral("Projects/П"));
        SetCurrentProjectName(QStringLiteral("П"));
        OpenParamsIni(GetProjectDir() + QStringLiteral("params.ini"));
        m_fixtures = m_root.path() + QStringLiteral("/fixtures/");
        QDir().mkpath(m_fixtures);
        ASSERT_TRUE(RunPython(kFixtureScript, {m_fixtures}));
        m_view = new TFormChartView(nullptr);
        m_view->show();
    }
    void TearDown() override
    {
        if (m_view)
            m_view->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        CloseParamsIni();
        SetCurrentProjectName(QString());
        SetDataRootDir(QString());
    }

    QString Fixture(const QString &name) const { return m_fixtures + name + QStringLiteral(".dat"); }
    QString Records() const { return TFormChartView::RecordsDir(); }
    void Open(const QString &name)
    {
        m_view->LoadRecord(Fixture(name));
        QCoreApplication::processEvents();
    }
    TFrameChartView *Frame(int i) const { return m_view->Frames->Get(i); }
    QString Cell(int row, int column) const { return m_view->ListViewVal->topLevelItem(row)->text(column); }
    int Rows() const { return m_view->ListViewVal->topLevelItemCount(); }
    QStringList Listed() const
    {
        QStringList out;
        for (int i = 0; i < m_view->ListBox1->count(); ++i)
            out << m_view->ListBox1->item(i)->text();
        return out;
    }
    void Put(const QString &name, const QByteArray &bytes) { ASSERT_TRUE(kortest::WriteAll(Records() + name, bytes)); }
    void SelectRecord(const QString &text)
    {
        const auto items = m_view->ListBox1->findItems(text, Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1);
        m_view->ListBox1->setCurrentItem(items.front());
    }

    QTemporaryDir m_root;
    QString m_fixtures;
    QPointer<TFormChartView> m_view;
    TFakeDialogs m_dialogs;
};

// ---------------------------------------------------------------------------
// Opening records

TEST_F(RecordViewer, WholeRecordRebuildsFramesLinesAndAxes)
{
    Open(QStringLiteral("whole"));
    EXPECT_TRUE(m_view->LastRead.IsWhole());
    ASSERT_EQ(m_view->Frames->Count(), 2);
    TFrameChartView *a = Frame(0);
    TFrameChartView *b = Frame(1);
    EXPECT_EQ(a->Caption(), QStringLiteral("Котёл"));
    EXPECT_EQ(a->GetYFormat(), QStringLiteral("0.0"));
    EXPECT_EQ(a->height(), 150);
    EXPECT_TRUE(a->GradientVisible());
    EXPECT_TRUE(a->ScaleAuto());
    ASSERT_EQ(a->LineCount(), 2);
    EXPECT_EQ(a->Line(0)->Title(), QStringLiteral("Температура"));
    EXPECT_EQ(a->Line(0)->PenWidth(), 2);
    EXPECT_EQ(a->Line(0)->Color(), TColor(0x0000FF));
    EXPECT_TRUE(a->Line(0)->PointsVisible());
    EXPECT_FALSE(a->Line(1)->PointsVisible());
    EXPECT_EQ(a->Line(0)->Points.Count(), 5);
    EXPECT_EQ(a->Line(1)->Points.Count(), 3);
    // Tags index the line sources in file order across frames.
    EXPECT_EQ(a->LineTag(0), 0);
    EXPECT_EQ(a->LineTag(1), 1);
    EXPECT_EQ(b->LineTag(0), 2);
    EXPECT_EQ(m_view->LineSources,
              (QStringList{QStringLiteral("PLC Котёл"), QString(), QStringLiteral("Сетевая переменная: 1.2")}));
    EXPECT_EQ(m_view->LineKinds, (std::vector<int>{0, 2, 5}));
    EXPECT_FALSE(b->ScaleAuto());
    EXPECT_DOUBLE_EQ(b->AxisMinimum(), -5);
    EXPECT_DOUBLE_EQ(b->AxisMaximum(), 5);
    EXPECT_FALSE(b->GradientVisible());
    EXPECT_EQ(b->ChartColor(), TColor(0x00FF00));
    // Points from 0 to 4 s: one hundredth of the span on each side.
    const double span = 4 * kSec;
    for (TFrameChartView *f : {a, b}) {
        EXPECT_NEAR(f->TimeMin(), kT0 - span / 100, 1e-9);
        EXPECT_NEAR(f->TimeMax(), kT0 + 4 * kSec + span / 100, 1e-9);
        EXPECT_EQ(f->TimeFormat(), QStringLiteral("nn:ss"));
    }
    // The series draw the reduction of the store.
    a->Flush();
    ASSERT_NE(a->SeriesOf(0), nullptr);
    EXPECT_EQ(a->SeriesOf(0)->Series()->count(), 5);
}

TEST_F(RecordViewer, DamagedRecordsShowWhatWasRead)
{
    const QByteArray whole = kortest::ReadAll(Fixture(QStringLiteral("whole")));
    ASSERT_FALSE(whole.isEmpty());
    const int frameA = 25;
    const int line1 = frameA + 138;
    const int line2 = line1 + 285 + 5 * 16;
    const int frameB = line2 + 285 + 3 * 16;
    struct TCase
    {
        int cut;
        int frames;
        std::vector<int> pointsOfFrame0;   // per line present
        int breaksAt;                      // where the field cut short starts
    } cases[] = {
        {10, 0, {}, 0},                                // inside the header
        {25, 0, {}, 25},                               // after the header
        {frameA + 50, 0, {}, frameA + 12},             // inside the first frame's caption
        {line1, 1, {}, line1},                         // after the frame block
        {line1 + 100, 1, {}, line1 + 10},              // inside a line's name
        {line1 + 285, 1, {0}, line1 + 285},            // after the line block
        {line1 + 285 + 2 * 16 + 8, 1, {2}, line1 + 285 + 2 * 16}, // inside a point
        {frameB, 1, {5, 3}, frameB},                   // after the first frame
    };
    const QString path = m_root.path() + QStringLiteral("/cut.dat");
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.cut);
        ASSERT_TRUE(kortest::WriteAll(path, whole.left(c.cut)));
        m_dialogs.calls.clear();
        m_view->LoadRecord(path);
        EXPECT_FALSE(m_view->LastRead.IsWhole());
        // Said, so that a record cut short never passes for a whole one.
        const auto said = m_dialogs.CallsOf(TKind::MessageError);
        ASSERT_EQ(said.size(), 1u);
        EXPECT_EQ(said[0].text, c.breaksAt == 0
                                    ? QStringLiteral("Файл \"%1\" не является записью графиков !...").arg(path)
                                    : QStringLiteral("Запись \"%1\" обрывается на байте %2: показано то, что удалось"
                                                     " прочитать до него.").arg(path).arg(c.breaksAt));
        ASSERT_EQ(m_view->Frames->Count(), c.frames);
        if (c.frames == 0)
            continue;
        ASSERT_EQ(Frame(0)->LineCount(), int(c.pointsOfFrame0.size()));
        for (int k = 0; k < Frame(0)->LineCount(); ++k)
            EXPECT_EQ(Frame(0)->Line(k)->Points.Count(), c.pointsOfFrame0[std::size_t(k)]);
        // Neither the time range nor the label format of the record applies.
        EXPECT_DOUBLE_EQ(Frame(0)->TimeMin(), 45065);
        EXPECT_DOUBLE_EQ(Frame(0)->TimeMax(), 45089);
    }
    // A block's magic that differs: the file breaks off there.
    QByteArray wrongFrame = whole;
    wrongFrame[frameB + 3] = 'X';
    ASSERT_TRUE(kortest::WriteAll(path, wrongFrame));
    m_dialogs.calls.clear();
    m_view->LoadRecord(path);
    EXPECT_EQ(m_view->LastRead.Status, TRecordStatus::BadMagic);
    EXPECT_EQ(m_view->Frames->Count(), 1);
    ASSERT_EQ(m_dialogs.CallsOf(TKind::MessageError).size(), 1u);
    EXPECT_EQ(m_dialogs.CallsOf(TKind::MessageError)[0].text,
              QStringLiteral("Запись \"%1\" повреждена на байте %2: показано то, что удалось прочитать до него.")
                  .arg(path)
                  .arg(frameB));

    m_dialogs.calls.clear();
    Open(QStringLiteral("badmagic"));
    EXPECT_EQ(m_view->LastRead.Status, TRecordStatus::BadMagic);
    EXPECT_EQ(m_view->Frames->Count(), 0);
    ASSERT_EQ(m_dialogs.CallsOf(TKind::MessageError).size(), 1u);
    EXPECT_TRUE(m_dialogs.CallsOf(TKind::MessageError)[0].text.endsWith(
        QStringLiteral(" повреждена на байте 25: показано то, что удалось прочитать до него.")));
    // A file of another kind under a record's name.
    ASSERT_TRUE(kortest::WriteAll(path, "PK\x03\x04 an archive, not a record"));
    m_dialogs.calls.clear();
    m_view->LoadRecord(path);
    ASSERT_EQ(m_dialogs.CallsOf(TKind::MessageError).size(), 1u);
    EXPECT_EQ(m_dialogs.CallsOf(TKind::MessageError)[0].text,
              QStringLiteral("Файл \"%1\" не является записью графиков !...").arg(path));
    m_dialogs.calls.clear();
    Open(QStringLiteral("f0"));
    EXPECT_TRUE(m_view->LastRead.IsWhole());
    EXPECT_EQ(m_view->Frames->Count(), 0);
    EXPECT_TRUE(m_dialogs.CallsOf(TKind::MessageError).empty()) << "a record of no frames is whole";
    // A file gone since the list was filled: nothing to say, nothing shown.
    m_view->LoadRecord(m_root.path() + QStringLiteral("/missing.dat"));
    EXPECT_FALSE(m_view->LastReadOpened);
    EXPECT_EQ(m_view->Frames->Count(), 0);
    EXPECT_TRUE(m_dialogs.CallsOf(TKind::MessageError).empty());
    // One that cannot be read is said to be so, with the reason.
    const QString folder = m_root.path() + QStringLiteral("/folder.dat");
    ASSERT_TRUE(QDir().mkpath(folder));
    m_view->LoadRecord(folder);
    EXPECT_FALSE(m_view->LastReadOpened);
    ASSERT_EQ(m_dialogs.CallsOf(TKind::MessageError).size(), 1u);
    EXPECT_TRUE(m_dialogs.CallsOf(TKind::MessageError)[0].text.startsWith(
        QStringLiteral("Не удаётся открыть файл: \"%1\" ...\n").arg(folder)))
        << m_dialogs.CallsOf(TKind::MessageError)[0].text.toStdString();
}

TEST_F(RecordViewer, OneTimeKeepsTheAxisNonFinitePointsAreSkippedSizesClamped)
{
    for (const QString &name : {QStringLiteral("onepoint"), QStringLiteral("onetime")}) {
        SCOPED_TRACE(name.toStdString());
        Open(name);
        ASSERT_GE(m_view->Frames->Count(), 1);
        EXPECT_DOUBLE_EQ(Frame(0)->TimeMin(), 45065);
        EXPECT_DOUBLE_EQ(Frame(0)->TimeMax(), 45089);
    }
    EXPECT_EQ(Frame(0)->LineCount(), 2);
    EXPECT_EQ(Frame(0)->Line(0)->Points.Count(), 2);
    EXPECT_EQ(Frame(0)->TimeFormat(), QStringLiteral("hh:nn:ss"));   // still applied

    Open(QStringLiteral("nan"));
    ASSERT_EQ(Frame(0)->LineCount(), 1);
    const TChartPointStore &points = Frame(0)->Line(0)->Points;
    ASSERT_EQ(points.Count(), 2);
    EXPECT_DOUBLE_EQ(points.Y(0), 1);
    EXPECT_DOUBLE_EQ(points.Y(1), 4);
    EXPECT_NEAR(Frame(0)->TimeMax(), kT0 + 3 * kSec + 3 * kSec / 100, 1e-9);

    Open(QStringLiteral("height0"));
    EXPECT_EQ(Frame(0)->height(), 50);
    EXPECT_EQ(Frame(0)->Line(0)->PenWidth(), 1);
    Open(QStringLiteral("heightbig"));
    ASSERT_EQ(m_view->Frames->Count(), 2);
    EXPECT_EQ(Frame(0)->height(), 10000);
    EXPECT_EQ(Frame(1)->height(), 50);
    EXPECT_EQ(Frame(0)->Line(0)->PenWidth(), 8);
}

TEST_F(RecordViewer, LabelCodesGiveTheTimeFormat)
{
    const std::pair<int, const char *> cases[] = {
        {0, "ss"}, {1, "nn:ss"}, {2, "hh:nn:ss"}, {3, "nn:ss"}, {255, "nn:ss"}};
    for (const auto &[code, mask] : cases) {
        SCOPED_TRACE(code);
        Open(QStringLiteral("label") + QString::number(code));
        ASSERT_EQ(m_view->Frames->Count(), 1);
        EXPECT_EQ(Frame(0)->TimeFormat(), QString::fromLatin1(mask));
    }
    m_view->pmSec->trigger();
    EXPECT_EQ(Frame(0)->TimeFormat(), QStringLiteral("ss"));
    m_view->pmHourMinSec->trigger();
    EXPECT_EQ(Frame(0)->TimeFormat(), QStringLiteral("hh:nn:ss"));
}

// Qt Charts writes "..." for a time label it has no room for: the charts
// show fewer labels where the plot is narrow, each whole, in every label
// format, at the opening size, with the charts' column narrowed by the
// splitter and as narrow as the window goes; a wide plot keeps all seven.
TEST_F(RecordViewer, TimeLabelsReadWholeAtEveryWidth)
{
    const struct {
        const char *name;
        int windowWidth;
        int chartsWidth;    // 0: as the splitter shares the window out
        int atLeast;
    } cases[] = {
        {"opening size", 821, 821 - 177 - 276, 3},
        {"charts narrowed to 300", 821, 300, 2},
        {"charts narrowed to 90", 821, 90, 0},
        {"narrowest window", 1, 0, 0},
        {"wide", 1600, 0, 7},
    };
    for (const int code : {0, 1, 2}) {
        Open(QStringLiteral("label") + QString::number(code));
        ASSERT_EQ(m_view->Frames->Count(), 1);
        for (const auto &c : cases) {
            SCOPED_TRACE(Frame(0)->TimeFormat().toStdString() + ", " + c.name);
            m_view->resize(c.windowWidth, 610);
            if (c.chartsWidth > 0) {
                // The window's own sizes, as it opens (177 and 276 beside
                // the charts), and the charts' column then narrowed.
                QCoreApplication::processEvents();
                const int whole = m_view->Splitter1->width() - 2 * m_view->Splitter1->handleWidth();
                m_view->Splitter1->setSizes({177, c.chartsWidth, whole - 177 - c.chartsWidth});
            }
            const QStringList texts = charttest::ShownTimeLabels(Frame(0));
            EXPECT_GE(texts.size(), c.atLeast) << texts.join(u' ').toStdString();
            charttest::ExpectWholeTimeLabels(Frame(0), texts);
        }
    }
}

// ---------------------------------------------------------------------------
// Values

TEST_F(RecordViewer, ValuesLimitFromInputAndRowsAtAndAboveIt)
{
    const std::pair<const char *, int> inputs[] = {{"5", 10}, {"0", 10}, {"abc", 10}, {"12", 12}};
    for (const auto &[text, limit] : inputs) {
        SCOPED_TRACE(text);
        m_dialogs.inputAnswers.push_back({true, QString::fromUtf8(text)});
        m_view->pmLimitClick();
        EXPECT_EQ(m_view->ValuesLimit, limit);
        EXPECT_EQ(ParamsIni()->ReadInteger(QStringLiteral("FormChartView"), QStringLiteral("Limit"), 0), limit);
    }
    m_view->PopupMenuValPopup();
    EXPECT_EQ(m_view->pmLimit->text(), QStringLiteral("&Ограничение количества: 12"));

    Open(QStringLiteral("limit"));
    Frame(0)->SelectLine(0);   // 12 points: exactly the limit
    EXPECT_EQ(Rows(), 12);
    EXPECT_EQ(Cell(11, 0), QStringLiteral("12"));
    EXPECT_EQ(m_view->ListViewVal->headerItem()->text(1), QStringLiteral("Время"));
    EXPECT_EQ(m_view->LabelValHdr->text(), QStringLiteral("Ровно ()"));
    Frame(0)->SelectLine(1);   // 13 points: the limit and the "..." row
    ASSERT_EQ(Rows(), 13);
    EXPECT_EQ(Cell(12, 0), QString());
    EXPECT_EQ(Cell(12, 1), QStringLiteral("..."));
    EXPECT_EQ(Cell(12, 2), QStringLiteral("..."));
    EXPECT_EQ(Cell(1, 1), QStringLiteral("10:00:01"));
    EXPECT_EQ(Cell(1, 2), QStringLiteral("1"));
    EXPECT_TRUE(m_view->PanelLine->isVisibleTo(m_view));
    EXPECT_EQ(m_view->LabelLineName->text(), QStringLiteral("Больше"));

    // A stored limit below 10 reads as 10.
    ParamsIni()->WriteInteger(QStringLiteral("FormChartView"), QStringLiteral("Limit"), 3);
    auto *again = new TFormChartView(nullptr);
    again->show();
    EXPECT_EQ(again->ValuesLimit, 10);
    again->close();
}

TEST_F(RecordViewer, ValuesAtAMomentTakeTheNearestPoint)
{
    Open(QStringLiteral("values"));
    // L: 0 s, 2 s, 4 s; M: 1 s, 5 s.
    struct TCase
    {
        double at;
        const char *l;
        const char *m;
    } cases[] = {
        {0.9, "1", ""},     // M's first point lies after x
        {1.0, "2", "7"},    // L: tie between 0 and 2 s takes the later
        {2.0, "2", "7"},    // at a point: the point itself (M: 1 s nearer than 5 s)
        {3.4, "3", "8"},    // nearer ones
        {4.0, "", "8"},     // exactly L's last point: nothing after it
        {6.0, "", ""},      // after every point
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.at);
        m_view->ShowValuesAt(kT0 + c.at * kSec);
        ASSERT_EQ(Rows(), 2);
        EXPECT_EQ(m_view->ListViewVal->headerItem()->text(1), QStringLiteral("Название"));
        EXPECT_EQ(Cell(0, 0), QStringLiteral("1"));
        EXPECT_EQ(Cell(1, 0), QStringLiteral("2"));
        EXPECT_EQ(Cell(0, 2), QString::fromLatin1(c.l));
        EXPECT_EQ(Cell(1, 2), QString::fromLatin1(c.m));
        EXPECT_TRUE(Frame(0)->Cursor()->isVisibleTo(Frame(0)));
    }
    EXPECT_TRUE(m_view->LabelValHdr->text().startsWith(QStringLiteral("10:00:06  02/03/2026")));
    m_view->ShowValuesAt(0);
    EXPECT_FALSE(Frame(0)->Cursor()->isVisibleTo(Frame(0)));
    EXPECT_EQ(Rows(), 2);   // the list stays
}

// ---------------------------------------------------------------------------
// Frames

TEST_F(RecordViewer, FramesNamedStackedRenumberedAndSized)
{
    Open(QStringLiteral("whole"));
    const int first = QStringView(Frame(0)->objectName()).mid(15).toInt();
    EXPECT_TRUE(Frame(0)->objectName().startsWith(QStringLiteral("FrameChartView_")));
    EXPECT_EQ(Frame(1)->objectName(), QStringLiteral("FrameChartView_") + QString::number(first + 1));
    Open(QStringLiteral("whole"));
    EXPECT_EQ(Frame(0)->objectName(), QStringLiteral("FrameChartView_") + QString::number(first + 2));
    Open(QStringLiteral("heightbig"));
    Open(QStringLiteral("whole"));
    TChartViewFrameList &list = *m_view->Frames;
    // Three frames: the record's two and one more.
    TFrameChartView *third = list.Add(m_view->FramesBox, QStringLiteral("Ещё"));
    QCoreApplication::processEvents();
    ASSERT_EQ(list.Count(), 3);
    EXPECT_LT(list.Get(0)->y(), list.Get(0)->Splitter()->y());
    EXPECT_LT(list.Get(0)->Splitter()->y(), list.Get(1)->y());
    EXPECT_LT(list.Get(1)->Splitter()->y(), third->y());
    m_view->DeleteFrame(list.Get(1));
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Get(0)->StaticText1->text(), QStringLiteral(" 1 "));
    EXPECT_EQ(list.Get(1)->StaticText1->text(), QStringLiteral(" 2 "));

    third->setFixedHeight(80);
    third->ImageUpMouseDown();
    EXPECT_EQ(third->height(), 50);
    third->ImageUpMouseDown();
    EXPECT_EQ(third->height(), 50);
    third->ImageDownMouseDown();
    EXPECT_EQ(third->height(), 100);

    // The cursor: shown on frames with lines, a frame without keeps its own.
    list.SetCursor(kT0 + kSec);
    EXPECT_TRUE(list.Get(0)->Cursor()->isVisibleTo(list.Get(0)));
    EXPECT_FALSE(third->Cursor()->isVisibleTo(third));
    EXPECT_EQ(list.Get(0)->Cursor()->Y2(), list.Get(0)->Chart1View->height() - 16);
    list.SetCursor(0);
    EXPECT_FALSE(list.Get(0)->Cursor()->isVisibleTo(list.Get(0)));
}

TEST_F(RecordViewer, ClicksSelectLinesAndScaleEditsApply)
{
    // Both scale edits start with "1" until a line is selected.
    EXPECT_EQ(m_view->EditScaleMin->text(), QStringLiteral("1"));
    EXPECT_EQ(m_view->EditScaleMax->text(), QStringLiteral("1"));
    Open(QStringLiteral("whole"));
    TFrameChartView *a = Frame(0);
    // A click on the free area selects the chart's first line.
    a->Chart1Click();
    EXPECT_EQ(m_view->SelectedLine, a->Line(0));
    EXPECT_EQ(m_view->SelectedFrame, a);
    EXPECT_EQ(m_view->LabelValHdr->text(), QStringLiteral("Температура (PLC Котёл)"));
    // A point click selects its line and the click that follows does not
    // then select the first line.
    a->resize(600, 200);
    a->Chart1ClickSeries(1, 0, Qt::LeftButton, 500, 150);
    a->Chart1Click();
    EXPECT_EQ(m_view->SelectedLine, a->Line(1));
    EXPECT_TRUE(a->PanelInfo->isVisibleTo(a));
    EXPECT_EQ(a->LabelType->text(), QString());
    // Lower right quarter: the panel above and left of the mouse.
    EXPECT_LT(a->PanelInfo->x(), a->Panel1->width() + 500);
    EXPECT_LT(a->PanelInfo->y() + a->PanelInfo->height(), 150 + 1);
    // A Ctrl press needs a line: on a chart without one it leaves the
    // click to select nothing; on one with lines it takes the click.
    TFrameChartView *empty = m_view->Frames->Add(m_view->FramesBox, QStringLiteral("Пусто"));
    empty->Chart1MouseDown(Qt::LeftButton, Qt::ControlModifier, QPoint(10, 10));
    EXPECT_FALSE(empty->ClickConsumed());
    m_view->Frames->Get(1)->Chart1MouseDown(Qt::LeftButton, Qt::ControlModifier, QPoint(10, 10));
    EXPECT_TRUE(m_view->Frames->Get(1)->ClickConsumed());

    // Scale: manual limits from the edits, the steps keep min below max.
    a->SelectLine(0);
    m_view->CheckBoxScaleAuto->setChecked(false);
    m_view->EditScaleMin->setText(QStringLiteral("1,5"));
    m_view->EditScaleMax->setText(QStringLiteral("3"));
    EXPECT_FALSE(a->ScaleAuto());
    EXPECT_DOUBLE_EQ(a->AxisMinimum(), 1.5);
    EXPECT_DOUBLE_EQ(a->AxisMaximum(), 3);
    m_view->UpDownScaleMinClick(true);   // 2.5 < 3
    EXPECT_EQ(m_view->EditScaleMin->text(), QStringLiteral("2,5").replace(u',', QLocale().decimalPoint()));
    m_view->UpDownScaleMinClick(true);   // 3.5 would not stay below 3
    EXPECT_DOUBLE_EQ(a->AxisMinimum(), 2.5);
    m_view->UpDownScaleMaxClick(false);  // 2 would not stay above 2.5
    EXPECT_DOUBLE_EQ(a->AxisMaximum(), 3);
    m_view->UpDownScaleMaxClick(true);
    EXPECT_DOUBLE_EQ(a->AxisMaximum(), 4);
    // Points: the selected line's markers follow the box.
    m_view->CheckBoxPoints->setChecked(false);
    m_view->CheckBoxPointsClick();
    EXPECT_FALSE(a->Line(0)->PointsVisible());
    // A click on the free area of the scroll box clears the selection.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(m_view->FramesBox, &press);
    EXPECT_EQ(m_view->SelectedLine, nullptr);
    EXPECT_FALSE(m_view->PanelLine->isVisibleTo(m_view));
}

// ---------------------------------------------------------------------------
// Files

TEST_F(RecordViewer, ListIsSortedCutsOnlyTheFinalDatAndOpensOnClick)
{
    EXPECT_TRUE(QFileInfo(Records()).isDir());
    EXPECT_TRUE(Listed().isEmpty());
    const QByteArray whole = kortest::ReadAll(Fixture(QStringLiteral("whole")));
    Put(QStringLiteral("в.dat"), whole);
    Put(QStringLiteral("05 авг. 2024 14_03_59.dat"), whole);
    Put(QStringLiteral("a.dat.dat"), whole);
    Put(QStringLiteral("notes.txt"), "x");
    m_view->FillRecordList();
    EXPECT_EQ(Listed(), (QStringList{QStringLiteral("05 авг. 2024 14_03_59"), QStringLiteral("a.dat"),
                                     QStringLiteral("в")}));
    EXPECT_EQ(m_view->ListBox1->currentRow(), -1);
    SelectRecord(QStringLiteral("a.dat"));
    m_view->ListBox1Click();
    EXPECT_EQ(m_view->Frames->Count(), 2);
    EXPECT_TRUE(m_view->ScrollBox1->isVisibleTo(m_view));
    EXPECT_FALSE(m_view->PanelLoading->isVisibleTo(m_view));
    // A click that selects nothing empties the charts and the selection
    // goes with them: the line panel's controls then touch nothing.
    m_view->Frames->Get(0)->SelectLine(0);
    ASSERT_NE(m_view->SelectedLine, nullptr);
    m_view->ListBox1->clearSelection();
    m_view->ListBox1Click();
    EXPECT_EQ(m_view->Frames->Count(), 0);
    EXPECT_EQ(m_view->SelectedLine, nullptr);
    EXPECT_EQ(m_view->SelectedFrame, nullptr);
    m_view->CheckBoxPointsClick();
    m_view->ApplyScale();
}

TEST_F(RecordViewer, DeleteAsksThenRemoves)
{
    Put(QStringLiteral("a.dat"), "CHART_RECORD");
    m_view->FillRecordList();
    SelectRecord(QStringLiteral("a"));
    m_dialogs.yesNoAnswers.push_back(false);
    m_view->pmDelClick();
    EXPECT_TRUE(QFile::exists(Records() + QStringLiteral("a.dat")));
    ASSERT_EQ(m_dialogs.CallsOf(TKind::YesNo).size(), 1u);
    EXPECT_EQ(m_dialogs.CallsOf(TKind::YesNo)[0].text, QStringLiteral("Действительно удалить запись \"a\" ?"));
    EXPECT_EQ(m_dialogs.CallsOf(TKind::YesNo)[0].caption, QStringLiteral("Внимание"));
    m_dialogs.yesNoAnswers.push_back(true);
    m_view->pmDelClick();
    EXPECT_FALSE(QFile::exists(Records() + QStringLiteral("a.dat")));
    EXPECT_TRUE(Listed().isEmpty());

    // A delete that fails is reported and the list stays: the listed file
    // was replaced meanwhile by a folder of the same name, which no file
    // removal takes away.
    Put(QStringLiteral("b.dat"), "CHART_RECORD");
    m_view->FillRecordList();
    SelectRecord(QStringLiteral("b"));
    ASSERT_TRUE(QFile::remove(Records() + QStringLiteral("b.dat")));
    ASSERT_TRUE(QDir().mkpath(Records() + QStringLiteral("b.dat/inner")));
    m_dialogs.calls.clear();
    m_dialogs.yesNoAnswers.push_back(true);
    m_view->pmDelClick();
    ASSERT_EQ(m_dialogs.CallsOf(TKind::MessageError).size(), 1u);
    EXPECT_TRUE(m_dialogs.CallsOf(TKind::MessageError)[0].text.startsWith(
        QStringLiteral("Не удаётся удалить запись \"b\"")));
    EXPECT_EQ(Listed(), QStringList{QStringLiteral("b")});
}

TEST_F(RecordViewer, ImportAndExportNeverLoseARecord)
{
    const QByteArray whole = kortest::ReadAll(Fixture(QStringLiteral("whole")));
    const QByteArray other = kortest::ReadAll(Fixture(QStringLiteral("onepoint")));
    Put(QStringLiteral("whole.dat"), other);
    m_view->FillRecordList();

    // Not a record.
    const QString text = m_root.path() + QStringLiteral("/x.dat");
    ASSERT_TRUE(kortest::WriteAll(text, "hello, not a record"));
    m_dialogs.fileAnswers.push_back(text);
    m_view->pmImportClick();
    ASSERT_EQ(m_dialogs.CallsOf(TKind::MessageError).size(), 1u);
    EXPECT_EQ(m_dialogs.CallsOf(TKind::MessageError)[0].text,
              QStringLiteral("Файл \"") + text + QStringLiteral("\" не является записью графиков !..."));
    EXPECT_FALSE(QFile::exists(Records() + QStringLiteral("x.dat")));
    // A file that cannot be opened.
    m_dialogs.fileAnswers.push_back(m_root.path() + QStringLiteral("/gone.dat"));
    m_view->pmImportClick();
    EXPECT_TRUE(m_dialogs.calls.back().text.startsWith(QStringLiteral("Не удаётся открыть файл: \"")));

    // A clash answered no leaves everything as it was.
    m_dialogs.calls.clear();
    m_dialogs.fileAnswers.push_back(Fixture(QStringLiteral("whole")));
    m_dialogs.yesNoAnswers.push_back(false);
    m_view->pmImportClick();
    ASSERT_EQ(m_dialogs.CallsOf(TKind::YesNo).size(), 1u);
    EXPECT_EQ(m_dialogs.CallsOf(TKind::YesNo)[0].text,
              QStringLiteral("Запись \"whole.dat\" уже есть в проекте !...\nЗаменить ?"));
    EXPECT_EQ(kortest::ReadAll(Records() + QStringLiteral("whole.dat")), other);
    EXPECT_EQ(QDir(Records()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    // Answered yes: replaced.
    m_dialogs.fileAnswers.push_back(Fixture(QStringLiteral("whole")));
    m_dialogs.yesNoAnswers.push_back(true);
    m_view->pmImportClick();
    EXPECT_EQ(kortest::ReadAll(Records() + QStringLiteral("whole.dat")), whole);
    // The target itself: nothing happens, nothing asked.
    m_dialogs.calls.clear();
    m_dialogs.fileAnswers.push_back(Records() + QStringLiteral("whole.dat"));
    m_view->pmImportClick();
    EXPECT_TRUE(m_dialogs.CallsOf(TKind::YesNo).empty());
    EXPECT_EQ(kortest::ReadAll(Records() + QStringLiteral("whole.dat")), whole);

    // Export: a copy, onto itself nothing, an unwritable target reported.
    SelectRecord(QStringLiteral("whole"));
    const QString copy = m_root.path() + QStringLiteral("/copy.dat");
    ASSERT_TRUE(kortest::WriteAll(copy, "old"));
    m_dialogs.saveFileAnswers.push_back(copy);
    m_view->pmExportClick();
    EXPECT_EQ(kortest::ReadAll(copy), whole);
    m_dialogs.saveFileAnswers.push_back(Records() + QStringLiteral("whole.dat"));
    m_view->pmExportClick();
    EXPECT_EQ(kortest::ReadAll(Records() + QStringLiteral("whole.dat")), whole);
    m_dialogs.calls.clear();
    m_dialogs.saveFileAnswers.push_back(m_root.path() + QStringLiteral("/no/such/folder/r.dat"));
    m_view->pmExportClick();
    ASSERT_EQ(m_dialogs.CallsOf(TKind::MessageError).size(), 1u);
    EXPECT_TRUE(m_dialogs.CallsOf(TKind::MessageError)[0].text.startsWith(
        QStringLiteral("Не удаётся экспортировать запись")));
    // No temporary file is left in the records folder.
    EXPECT_EQ(QDir(Records()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// ---------------------------------------------------------------------------
// ZIP

const char *const kReadZipScript = R"PY(
import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1], metadata_encoding='cp866') as z:
    assert z.testzip() is None
    out = [{'name': i.filename, 'utf8': bool(i.flag_bits & 0x800), 'method': i.compress_type,
            'data': z.read(i).hex()} for i in z.infolist()]
print(json.dumps(out, ensure_ascii=False))
)PY";

const char *const kHostileZipScript = R"PY(
import sys, zipfile, os
path, kind = sys.argv[1], sys.argv[2]
rec = b'CHART_RECORD' + b'\0' * 13
with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
    if kind == 'hostile':
        for name in ['/abs.dat', '../x.dat', 'a\\..\\..\\x.dat', 'sub/a.dat', 'readme.txt', 'good.dat',
                     'clash.dat']:
            z.writestr(name, rec + name.encode())
        link = zipfile.ZipInfo('link.dat')
        link.create_system = 3
        link.external_attr = (0o120777 << 16)
        z.writestr(link, '/etc/passwd')
        z.writestr(zipfile.ZipInfo('folder.dat/'), b'')
    else:
        info = zipfile.ZipInfo('bad.dat')
        info.compress_type = zipfile.ZIP_STORED
        z.writestr(info, rec + b'PAYLOAD')
if kind == 'badcrc':
    data = bytearray(open(path, 'rb').read())
    at = data.index(b'PAYLOAD')
    data[at] ^= 0xFF
    open(path, 'wb').write(bytes(data))
)PY";

TEST_F(RecordViewer, ZipExportIsReadByPython)
{
    m_view->pmToZIPClick();
    ASSERT_EQ(m_dialogs.CallsOf(TKind::MessageError).size(), 1u);
    EXPECT_EQ(m_dialogs.CallsOf(TKind::MessageError)[0].text, QStringLiteral("Нет записей для экспорта !..."));
    EXPECT_TRUE(m_dialogs.CallsOf(TKind::SaveFile).empty());

    const QByteArray whole = kortest::ReadAll(Fixture(QStringLiteral("whole")));
    const QByteArray small = kortest::ReadAll(Fixture(QStringLiteral("onepoint")));
    Put(QStringLiteral("15 янв 2024 10_00_00.dat"), whole);
    Put(QStringLiteral("b.dat"), small);
    m_view->FillRecordList();
    const QString zip = m_root.path() + QStringLiteral("/records.zip");
    ASSERT_TRUE(kortest::WriteAll(zip, "old archive"));
    m_dialogs.calls.clear();
    m_dialogs.saveFileAnswers.push_back(zip);
    m_view->pmToZIPClick();
    EXPECT_TRUE(m_dialogs.CallsOf(TKind::MessageError).empty());
    QByteArray json;
    ASSERT_TRUE(RunPython(kReadZipScript, {zip}, &json));
    const QJsonArray entries = QJsonDocument::fromJson(json).array();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0][QStringLiteral("name")].toString(), QStringLiteral("15 янв 2024 10_00_00.dat"));
    EXPECT_EQ(entries[1][QStringLiteral("name")].toString(), QStringLiteral("b.dat"));
    for (const QJsonValue &e : entries) {
        EXPECT_FALSE(e[QStringLiteral("utf8")].toBool());
        EXPECT_EQ(e[QStringLiteral("method")].toInt(), 8);
    }
    EXPECT_EQ(QByteArray::fromHex(entries[0][QStringLiteral("data")].toString().toLatin1()), whole);
    EXPECT_EQ(QByteArray::fromHex(entries[1][QStringLiteral("data")].toString().toLatin1()), small);

    // An export that fails on the way (here: the archive outgrows what the
    // file system lets us write) keeps the archive that was there and leaves
    // nothing beside it.
    const QByteArray before = kortest::ReadAll(zip);
    QByteArray noise(3 * 1024 * 1024, '\0');
    quint32 x = 12345;
    for (char &c : noise) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 24);
    }
    Put(QStringLiteral("c.dat"), noise);
    m_view->FillRecordList();
    m_dialogs.saveFileAnswers.push_back(zip);
    {
        const kortest::TFileSizeLimit limit(1024 * 1024);
        m_view->pmToZIPClick();
    }
    EXPECT_EQ(m_dialogs.CallsOf(TKind::MessageError).size(), 1u);
    EXPECT_EQ(kortest::ReadAll(zip), before);
    EXPECT_EQ(QDir(m_root.path()).entryList(QDir::Files).filter(QStringLiteral("records")),
              QStringList{QStringLiteral("records.zip")});
    QFile::remove(Records() + QStringLiteral("b.dat"));
    QFile::remove(Records() + QStringLiteral("c.dat"));

    // Round trip: the archive taken back into an empty project.
    QFile::remove(Records() + QStringLiteral("15 янв 2024 10_00_00.dat"));
    m_view->FillRecordList();
    m_dialogs.fileAnswers.push_back(zip);
    m_view->ZIP1Click();
    EXPECT_EQ(Listed(), (QStringList{QStringLiteral("15 янв 2024 10_00_00"), QStringLiteral("b")}));
    EXPECT_EQ(kortest::ReadAll(Records() + QStringLiteral("15 янв 2024 10_00_00.dat")), whole);
}

TEST_F(RecordViewer, ZipImportTakesOnlyPlainRecordNames)
{
    const QString zip = m_root.path() + QStringLiteral("/hostile.zip");
    ASSERT_TRUE(RunPython(kHostileZipScript, {zip, QStringLiteral("hostile")}));
    Put(QStringLiteral("clash.dat"), "mine");
    m_view->FillRecordList();
    m_dialogs.fileAnswers.push_back(zip);
    m_dialogs.yesNoAnswers.push_back(false);   // clash.dat stays
    m_view->ZIP1Click();
    EXPECT_EQ(Listed(), (QStringList{QStringLiteral("clash"), QStringLiteral("good")}));
    EXPECT_EQ(kortest::ReadAll(Records() + QStringLiteral("clash.dat")), QByteArray("mine"));
    EXPECT_TRUE(kortest::ReadAll(Records() + QStringLiteral("good.dat")).endsWith("good.dat"));
    ASSERT_EQ(m_dialogs.CallsOf(TKind::YesNo).size(), 1u);
    EXPECT_EQ(m_dialogs.CallsOf(TKind::YesNo)[0].text,
              QStringLiteral("Запись \"clash.dat\" уже есть в проекте !...\nЗаменить ?"));
    const auto errors = m_dialogs.CallsOf(TKind::MessageError);
    ASSERT_EQ(errors.size(), 1u);
    for (const char *name : {"/abs.dat", "../x.dat", "a\\..\\..\\x.dat", "sub/a.dat", "readme.txt", "link.dat",
                             "folder.dat/"})
        EXPECT_TRUE(errors[0].text.contains(QString::fromLatin1(name))) << name;
    // Nothing outside Records, nothing else inside it.
    EXPECT_FALSE(QFile::exists(GetProjectDir() + QStringLiteral("x.dat")));
    EXPECT_FALSE(QFile::exists(m_root.path() + QStringLiteral("/x.dat")));
    EXPECT_FALSE(QFile::exists(QStringLiteral("/abs.dat")));
    EXPECT_EQ(QDir(Records()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 2);

    // Answered yes: replaced.
    m_dialogs.calls.clear();
    m_dialogs.fileAnswers.push_back(zip);
    m_dialogs.yesNoAnswers = {true, true};
    m_view->ZIP1Click();
    EXPECT_TRUE(kortest::ReadAll(Records() + QStringLiteral("clash.dat")).endsWith("clash.dat"));

    // A bad checksum leaves nothing.
    const QString bad = m_root.path() + QStringLiteral("/bad.zip");
    ASSERT_TRUE(RunPython(kHostileZipScript, {bad, QStringLiteral("badcrc")}));
    m_dialogs.calls.clear();
    m_dialogs.fileAnswers.push_back(bad);
    m_view->ZIP1Click();
    EXPECT_FALSE(QFile::exists(Records() + QStringLiteral("bad.dat")));
    ASSERT_EQ(m_dialogs.CallsOf(TKind::MessageError).size(), 1u);
    EXPECT_TRUE(m_dialogs.CallsOf(TKind::MessageError)[0].text.contains(QStringLiteral("bad.dat")));
    EXPECT_EQ(QDir(Records()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 2);
}

// Records are taken from the archive's top alone; what is skipped is told
// by why: records packed with their folder ("zip -r r.zip Records") were
// called "not records", and an entry of a method libzip cannot unpack was
// reported as damage once its turn came.
TEST_F(RecordViewer, ZipImportTellsWhyEntriesAreSkipped)
{
    const char kScript[] = R"PY(
import sys, zipfile
case, path = sys.argv[1], sys.argv[2]
rec = b'CHART_RECORD' + b'\0' * 13
entries = {
    'folder': [('Records/', 0), ('Records/a.dat', 0), ('Records/b.dat', 0)],
    'methods': [('good.dat', zipfile.ZIP_DEFLATED), ('ppmd.dat', 0), ('d64.dat', 0),
                ('readme.txt', 0), ('sub/c.dat', 0), ('empty.dat/', 0)],
    'many': [('Records/' + 'ж' * 120 + '.dat', 0)] + [('Records/%02d.dat' % i, 0) for i in range(24)],
}[case]
with zipfile.ZipFile(path, 'w') as zf:
    for name, method in entries:
        info = zipfile.ZipInfo(name)
        info.compress_type = method
        zf.writestr(info, b'' if name.endswith('/') else rec + name.encode())
)PY";
    const QString inFolders = QStringLiteral("Записи берутся только из корня архива, записи в папках пропущены:\n");
    const QString unreadable = QStringLiteral("Записи, которые не удаётся взять из архива, пропущены:\n");
    const QString others = QStringLiteral("Элементы архива, которые не являются записями, пропущены:\n");
    QStringList many{QStringLiteral("Records/") + QString(42, QChar(u'ж')) + QChar(0x2026) + QString(45, QChar(u'ж'))
                     + QStringLiteral(".dat")};
    for (int i = 0; i < 19; ++i)
        many << QStringLiteral("Records/%1.dat").arg(i, 2, 10, QLatin1Char('0'));
    many << QStringLiteral("и ещё 5");
    const struct
    {
        const char *what;
        QString says;
        QStringList taken;
        QList<std::pair<QString, quint16>> methods;
    } cases[] = {
        {"folder", inFolders + QStringLiteral("Records/a.dat\nRecords/b.dat"), {}, {}},
        {"methods",
         inFolders + QStringLiteral("sub/c.dat\n\n") + unreadable
             + QStringLiteral("ppmd.dat: метод сжатия PPMd не поддерживается\n"
                              "d64.dat: метод сжатия Deflate64 не поддерживается\n\n")
             + others + QStringLiteral("readme.txt\nempty.dat/"),
         {QStringLiteral("good")},
         {{QStringLiteral("ppmd.dat"), kortest::kZipPpmd}, {QStringLiteral("d64.dat"), kortest::kZipDeflate64}}},
        {"many", inFolders + many.join(QLatin1Char('\n')), {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString &name : QDir(Records()).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(Records() + name);
        m_view->FillRecordList();
        const QString zip = m_root.path() + QStringLiteral("/skipped.zip");
        ASSERT_TRUE(RunPython(kScript, {QString::fromLatin1(c.what), zip}));
        if (!c.methods.isEmpty()) {
            ASSERT_TRUE(kortest::SetZipMethods(zip, c.methods));
        }
        m_dialogs.calls.clear();
        m_dialogs.fileAnswers.push_back(zip);
        m_view->ZIP1Click();
        const auto errors = m_dialogs.CallsOf(TKind::MessageError);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].text, c.says) << errors[0].text.toStdString();
        EXPECT_EQ(Listed(), c.taken);
        QFile::remove(zip);
    }

    // Packed with its folder by Info-ZIP's zip, as the user would.
    const QString source = m_root.path() + QStringLiteral("/pack/Records/");
    ASSERT_TRUE(QDir().mkpath(source));
    const QByteArray whole = kortest::ReadAll(Fixture(QStringLiteral("whole")));
    ASSERT_TRUE(kortest::WriteAll(source + QStringLiteral("a.dat"), whole));
    const QString zip = m_root.path() + QStringLiteral("/r.zip");
    ASSERT_TRUE(kortest::RunTool(QStringLiteral("zip"), {QStringLiteral("-r"), QStringLiteral("-q"), zip,
                                                         QStringLiteral("Records")},
                                 m_root.path() + QStringLiteral("/pack")));
    m_dialogs.calls.clear();
    m_dialogs.fileAnswers.push_back(zip);
    m_view->ZIP1Click();
    const auto errors = m_dialogs.CallsOf(TKind::MessageError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text, inFolders + QStringLiteral("Records/a.dat"));
}

TEST_F(RecordViewer, ZipImportTakesRecordsPackedByOtherArchivers)
{
    // Info-ZIP's zip stores the UTF-8 name unmarked; bsdtar puts "./" before
    // it and adds a "./" entry, which is the archive's top and no record.
    const QByteArray whole = kortest::ReadAll(Fixture(QStringLiteral("whole")));
    const QByteArray small = kortest::ReadAll(Fixture(QStringLiteral("onepoint")));
    const QString source = m_root.path() + QStringLiteral("/packed/");
    ASSERT_TRUE(QDir().mkpath(source));
    ASSERT_TRUE(kortest::WriteAll(source + QStringLiteral("15 янв 2024 10_00_00.dat"), whole));
    ASSERT_TRUE(kortest::WriteAll(source + QStringLiteral("b.dat"), small));
    const QStringList tar{QStringLiteral("--format"), QStringLiteral("zip"), QStringLiteral("-cf")};
    const struct
    {
        const char *what;
        QString program;
        QStringList args;  // the archive's path and "." follow
    } archivers[] = {
        {"zip", QStringLiteral("zip"), {QStringLiteral("-r"), QStringLiteral("-q")}},
        {"bsdtar", QStringLiteral("bsdtar"), tar},
    };
    int n = 0;
    for (const auto &a : archivers) {
        SCOPED_TRACE(a.what);
        const QString zip = m_root.path() + QStringLiteral("/records%1.zip").arg(++n);
        ASSERT_TRUE(kortest::RunTool(a.program, QStringList(a.args) << zip << QStringLiteral("."), source,
                                     {QStringLiteral("LC_ALL=C")}));
        for (const QString &name : QDir(Records()).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(Records() + name);
        m_view->FillRecordList();
        m_dialogs.calls.clear();
        m_dialogs.fileAnswers.push_back(zip);
        m_view->ZIP1Click();
        EXPECT_TRUE(m_dialogs.CallsOf(TKind::MessageError).empty()) << "nothing skipped, nothing failed";
        EXPECT_EQ(Listed(), (QStringList{QStringLiteral("15 янв 2024 10_00_00"), QStringLiteral("b")}));
        EXPECT_EQ(kortest::ReadAll(Records() + QStringLiteral("15 янв 2024 10_00_00.dat")), whole);
        EXPECT_EQ(kortest::ReadAll(Records() + QStringLiteral("b.dat")), small);
    }
}

TEST_F(RecordViewer, ZipImportIsBoundedAndLeavesNothingOnFailure)
{
    const auto recordsFolder = [this] {
        return QDir(Records()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    };
    // An entry that declares 1000 bytes and unpacks to 300 MiB is stopped
    // as soon as it passes 1000 bytes.
    const QString big = m_root.path() + QStringLiteral("/big.zip");
    ASSERT_TRUE(kortest::WriteZipDeclaringSize(big, QStringLiteral("big.dat"), 1000, 300ull << 20));
    m_dialogs.fileAnswers.push_back(big);
    {
        // Should the stop fail, the test fails on this limit rather than
        // fill the disk.
        const kortest::TFileSizeLimit limit(16 << 20);
        m_view->ZIP1Click();
    }
    auto errors = m_dialogs.CallsOf(TKind::MessageError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].text.contains(QStringLiteral("Повреждён элемент архива \"big.dat\":\nразмер не совпадает")))
        << errors[0].text.toStdString();
    EXPECT_TRUE(recordsFolder().isEmpty()) << "no temporary file left";

    // Records that would not fit in the free space are refused before any
    // is written: the space is above the margin, one block short of what the
    // records take. The large record takes many blocks, so that counting
    // records in place of their sizes would let it through.
    const QString large = m_root.path() + QStringLiteral("/large.dat");
    ASSERT_TRUE(kortest::WriteAll(large, kortest::ReadAll(Fixture(QStringLiteral("whole"))) + QByteArray(100 * 1024, 'x')));
    const QString zip = m_root.path() + QStringLiteral("/records.zip");
    ASSERT_TRUE(ExportRecordsToZip({large, Fixture(QStringLiteral("onepoint"))}, zip));
    struct TProbeReset
    {
        ~TProbeReset() { zipread_detail::SetFreeSpaceProbe({}); }
    } reset;
    const QFileInfo largeInfo(large);
    const QFileInfo onePoint(Fixture(QStringLiteral("onepoint")));
    constexpr quint64 kMarginBlocks = 64 * 1024 * 1024 / 4096;
    const quint64 largeBlocks = (quint64(largeInfo.size()) + 4095) / 4096;
    const quint64 onePointBlocks = (quint64(onePoint.size()) + 4095) / 4096;
    ASSERT_GT(largeBlocks, 20u);
    const auto freeBlocks = [](quint64 blocks) {
        zipread_detail::SetFreeSpaceProbe([blocks](const QString &) {
            return zipread_detail::TFreeSpace{4096, blocks, std::numeric_limits<quint64>::max()};
        });
    };
    freeBlocks(kMarginBlocks + largeBlocks + onePointBlocks - 1);
    m_dialogs.calls.clear();
    m_dialogs.fileAnswers.push_back(zip);
    m_view->ZIP1Click();
    errors = m_dialogs.CallsOf(TKind::MessageError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].text.startsWith(QStringLiteral("Архив распаковывается в "))) << errors[0].text.toStdString();
    EXPECT_TRUE(errors[0].text.contains(Records())) << errors[0].text.toStdString();
    EXPECT_TRUE(recordsFolder().isEmpty());

    // Only the records that will be written count: with the large one there
    // and not replaced, "onepoint" alone needs room.
    ASSERT_TRUE(QFile::copy(large, Records() + largeInfo.fileName()));
    freeBlocks(kMarginBlocks + onePointBlocks);
    m_dialogs.calls.clear();
    m_dialogs.fileAnswers.push_back(zip);
    m_dialogs.yesNoAnswers.push_back(false);
    m_view->ZIP1Click();
    EXPECT_TRUE(m_dialogs.CallsOf(TKind::MessageError).empty());
    EXPECT_EQ(m_dialogs.CallsOf(TKind::YesNo).size(), 1u);
    EXPECT_EQ(Listed(), (QStringList{QStringLiteral("large"), QStringLiteral("onepoint")}));
    EXPECT_EQ(kortest::ReadAll(Records() + onePoint.fileName()), kortest::ReadAll(onePoint.filePath()));
}

TEST_F(RecordViewer, ZipOfManyRecordsIsListedInTimeLinearInTheirNumber)
{
    // Record names are told apart through a set: looked up in the list of
    // names already offered, 32,000 records took seconds, and twice as many
    // four times as long. Eight times the records may take about eight times
    // as long; the square would be sixty-four.
    const char kScript[] = R"PY(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as zf:
    for i in range(int(sys.argv[2])):
        zf.writestr('15 янв 2024 %05d.dat' % i, b'')
)PY";
    qint64 ms[2] = {};
    const int counts[2] = {8000, 64000};
    for (int k = 0; k < 2; ++k) {
        const QString zip = m_root.path() + QStringLiteral("/many%1.zip").arg(counts[k]);
        ASSERT_TRUE(RunPython(kScript, {zip, QString::number(counts[k])}));
        // The best of three runs, so that a busy moment does not decide.
        ms[k] = std::numeric_limits<qint64>::max();
        for (int run = 0; run < 3; ++run) {
            TRecordZipReader reader;
            const qint64 start = kortest::ThreadCpuMs();
            QString error;
            ASSERT_TRUE(reader.Open(zip, &error)) << error.toStdString();
            ms[k] = std::min(ms[k], kortest::ThreadCpuMs() - start);
            ASSERT_EQ(reader.Names().size(), counts[k]);
        }
    }
    std::printf("[          ] processor time: 8,000 records %lld ms, 64,000 records %lld ms\n", (long long)ms[0], (long long)ms[1]);
    EXPECT_LT(ms[1], 16 * std::max<qint64>(ms[0], 10));
}

// ---------------------------------------------------------------------------
// The one viewer

TEST_F(RecordViewer, ClosingTheOwningChartWindowLeavesNoDanglingViewer)
{
    m_view->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    charttest::TFakeMaps maps;
    TFormChartList list(&maps);
    FormChartList = &list;
    TFormChart *window = list.Add(nullptr, QStringLiteral("Окно"));
    window->show();
    ASSERT_TRUE(window->SpeedButtonRecords->isEnabled());
    window->SpeedButtonRecords->click();
    ASSERT_FALSE(FormChartView.isNull());
    TFormChartView *viewer = FormChartView;
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("Просмотр записей"));
    // A second use only brings the same window up.
    OpenRecordViewer(nullptr);
    EXPECT_EQ(FormChartView.data(), viewer);
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(FormChartView.isNull());
    FormChartList = nullptr;

    // Closing the viewer itself sets it to null as well.
    OpenRecordViewer(nullptr);
    ASSERT_FALSE(FormChartView.isNull());
    FormChartView->close();
    EXPECT_TRUE(FormChartView.isNull());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

// The live chart window on the offscreen platform: the time axis under a
// fake clock, the shift blocked, the line and chart properties, the values
// page at a cursor and of a whole line, deleting lines and charts, export.

#include <gtest/gtest.h>

#include "charts/ChartProject.h"
#include "charts/ChartFixture.h"
#include "charts/Chartframelist.h"
#include "charts/Colorline.h"
#include "charts/Formchartlist.h"
#include "charts/Ufchart.h"
#include "common/FakeDialogs.h"
#include "common/TestUtil.h"
#include "shell/Dirs.h"
#include "shell/ExportUi.h"
#include "shell/Fastini.h"
#include "shell/Funcpos.h"
#include "shell/Settings.h"
#include "shell/Ufselcolor.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTimeAxis>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTreeView>
#include <QTreeWidget>

namespace {

using namespace charttest;
using kortest::TFakeDialogs;

// One second in TDateTime units, which count days, so adding i * kSec to a time steps it on by i
// seconds.
constexpr double kSec = 1.0 / 86400.0;

// Builds a time on one fixed day, so the tests' times differ only in hour, minute and second; the
// result of TryEncodeDateTime is not checked, and t starts at 0.
TDateTime At(int h, int m, int s)
{
    TDateTimeParts parts;
    parts.Year = 2026;
    parts.Month = 3;
    parts.Day = 2;
    parts.Hour = h;
    parts.Minute = m;
    parts.Second = s;
    TDateTime t = 0;
    TryEncodeDateTime(parts, t);
    return t;
}

// Formats with the Delphi-style mask the frames use, where nn is the minute, so 12:00:58 reads as
// "12:00:58".
QString Hms(TDateTime t)
{
    return FormatDateTimeMask(QStringLiteral("hh:nn:ss"), t);
}

class ChartWindow : public ::testing::Test
{
protected:
    // The clock is installed before the list and window are made, so the window's first time range
    // is computed from m_now; tests move time only by assigning m_now and calling Timer1Timer.
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        charttest::OpenTestProject(m_root.path());
        m_clock = std::make_unique<TScopedNowClock>([this] { return DateTimeToQDateTime(m_now); });
        m_list = std::make_unique<TFormChartList>(&m_maps);
        FormChartList = m_list.get();
        m_plc = m_maps.AddPlc(QStringLiteral("127.0.29.20"));
        m_plc->SetName(QStringLiteral("Котёл"));
        m_window = m_list->Add(nullptr, QStringLiteral("Окно"));
        m_window->show();
    }
    void TearDown() override
    {
        // The list is destroyed before the global FormChartList is cleared and before the project
        // closes, and posted deferred deletes are flushed so that no widget outlives the fixture.
        m_list.reset();
        FormChartList = nullptr;
        charttest::CloseTestProject();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A null frame puts the line on a new chart, as ValuesAtACursor's third line shows; a frame
    // adds the line to that chart.
    TChartLine *AddWp(const QString &caption, TChartFrame *frame = nullptr)
    {
        return m_window->AddWpToFrame(frame, *m_plc, ControlPoint(caption), 0);
    }

    QString Cell(int row, int column) const
    {
        return m_window->ValuesModel->index(row, column).data().toString();
    }

    // The selection is cleared first so that exactly one row is selected; the side panel and the
    // values page follow that selection.
    void Select(int row)
    {
        m_window->ListViewLines->clearSelection();
        m_window->ListViewLines->topLevelItem(row)->setSelected(true);
    }

    QTemporaryDir m_root;
    TFakeDialogs m_dialogs;
    TFakeMaps m_maps;
    // Read by the clock lambda on every query, so a new value here is the window's current time at
    // the next timer tick.
    TDateTime m_now = At(12, 0, 0);
    std::unique_ptr<TScopedNowClock> m_clock;
    std::unique_ptr<TFormChartList> m_list;
    TPlc *m_plc = nullptr;
    TFormChart *m_window = nullptr;
};

TEST_F(ChartWindow, TimeAxisFollowsTheClock)
{
    // Both defaults are checked first because every expected time below is derived from them.
    ASSERT_EQ(m_window->WidthSec, 60u);
    ASSERT_EQ(m_window->WidthSecAdd, 5u);
    AddWp(QStringLiteral("Т1"));
    // The first range runs from one second before the clock to 58 seconds after it.
    EXPECT_EQ(Hms(m_window->AxisMin), QStringLiteral("11:59:59"));
    EXPECT_EQ(Hms(m_window->AxisMax), QStringLiteral("12:00:58"));
    TChartFrame *frame = m_window->Frames->Get(0);
    EXPECT_DOUBLE_EQ(frame->TimeMin(), m_window->AxisMin);

    // 12:00:30 is still before AxisMax, so this tick leaves the range as it was.
    m_now = At(12, 0, 30);
    m_window->Timer1Timer();
    EXPECT_EQ(Hms(m_window->AxisMax), QStringLiteral("12:00:58"));

    // The clock reaches AxisMax: the range moves on so that it ends WidthSecAdd seconds past now,
    // 12:00:58 + 5 s = 12:01:03, and starts WidthSec seconds earlier, at 12:00:03.
    m_now = At(12, 0, 58);
    m_window->Timer1Timer();
    EXPECT_EQ(Hms(m_window->AxisMin), QStringLiteral("12:00:03"));
    EXPECT_EQ(Hms(m_window->AxisMax), QStringLiteral("12:01:03"));

    // A chart made later takes the window's range as it is.
    AddWp(QStringLiteral("Т2"));
    // The second chart's start equals the window's shifted AxisMin, not a range worked out afresh
    // from the clock.
    EXPECT_DOUBLE_EQ(m_window->Frames->Get(1)->TimeMin(), m_window->AxisMin);
    EXPECT_EQ(Hms(m_window->AxisMax), QStringLiteral("12:01:03"));
}

TEST_F(ChartWindow, ABlockedShiftKeepsRangeAndPoints)
{
    TChartLine *line = AddWp(QStringLiteral("Т1"));
    line->AddPoint(At(12, 0, 0), 1);
    line->AddPoint(At(12, 0, 10), 2);
    const TDateTime min = m_window->AxisMin;

    // With new points not shown, even a tick five minutes later leaves both the start and the
    // points alone.
    m_window->CheckBoxShowNewPoints->setChecked(false);
    m_now = At(12, 5, 0);
    m_window->Timer1Timer();
    EXPECT_DOUBLE_EQ(m_window->AxisMin, min);
    EXPECT_EQ(line->Points.Count(), 2);

    // A cursor on the first chart blocks it too.
    m_window->CheckBoxShowNewPoints->setChecked(true);
    m_window->ShowValuesAt(At(12, 0, 10));
    ASSERT_TRUE(m_window->Frames->Get(0)->Cursor()->isVisibleTo(m_window->Frames->Get(0)));
    m_window->Timer1Timer();
    EXPECT_DOUBLE_EQ(m_window->AxisMin, min);
    EXPECT_EQ(line->Points.Count(), 2);

    // A time of 0 hides the cursor, so the next tick is free to shift; both points, at 12:00:00
    // and 12:00:10, lie before the start computed from 12:05:00 and are dropped.
    m_window->ShowValuesAt(0);
    m_window->Timer1Timer();
    EXPECT_GT(m_window->AxisMin, min);
    EXPECT_EQ(line->Points.Count(), 0);   // older than the new start
}

TEST_F(ChartWindow, MultiplierSteps)
{
    TChartLine *line = AddWp(QStringLiteral("Т1"));
    Select(0);
    struct TCase
    {
        QString typed;
        bool press;
        bool up;
        QString shown;
        double mul;
    };
    // Typed values set Mul only when positive: "0" and "-5" stay in the edit while Mul keeps 1,
    // and "2,5" reads with a comma as 2.5. Presses step by 10: up from 1 gives 10 and from 15
    // gives 25; down from 30 gives 20, and down from 5 gives 1, not -5.
    const TCase cases[] = {
        {"0", false, false, "0", 1},  {"-5", false, false, "-5", 1}, {"2,5", false, false, "2,5", 2.5},
        {"1", true, true, "10", 10},  {"15", true, true, "25", 25},  {"5", true, false, "1", 1},
        {"30", true, false, "20", 20},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        m_window->EditMul->setText(c.typed);
        if (c.press)
            m_window->UpDownMulClick(c.up);
        EXPECT_EQ(m_window->EditMul->text(), c.shown);
        EXPECT_DOUBLE_EQ(line->Mul, c.mul);
    }
}

TEST_F(ChartWindow, LineWidthStaysWithinOneToEight)
{
    TChartLine *line = AddWp(QStringLiteral("Т1"));
    Select(0);
    // Stepping down at width 1 keeps 1; ten steps up stop at 8, and one step down from there gives
    // 7.
    m_window->UpDownLineWidthClick(false);
    EXPECT_EQ(line->PenWidth(), 1);
    for (int i = 0; i < 10; ++i)
        m_window->UpDownLineWidthClick(true);
    EXPECT_EQ(line->PenWidth(), 8);
    m_window->UpDownLineWidthClick(false);
    EXPECT_EQ(line->PenWidth(), 7);
}

TEST_F(ChartWindow, ClickingALineFillsPanelAndValues)
{
    TChartLine *line = AddWp(QStringLiteral("Т1"));
    TChartFrame *frame = m_window->Frames->Get(0);
    frame->SetYFormat(QStringLiteral("0.0"));
    // Point i lies at 11:00:00 plus i hundredths of a second, with value i / 2.
    for (int i = 0; i < 100000; ++i)
        line->Points.Add(At(11, 0, 0) + i * 0.01 * kSec, i * 0.5);
    Select(0);
    EXPECT_TRUE(m_window->ShapeColor->isEnabled());
    EXPECT_EQ(m_window->ShapeColor->Color(), line->Color());
    EXPECT_EQ(m_window->EditValuesFormat->text(), QStringLiteral("0.0"));
    EXPECT_EQ(m_window->LabelValHdr->text(), QStringLiteral("Т1 (") + m_plc->GetTitle() + u')');
    ASSERT_EQ(m_window->ValuesModel->rowCount(), 100000);
    EXPECT_EQ(m_window->ValuesModel->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(),
              QStringLiteral("Время"));
    EXPECT_EQ(Cell(99999, 0), QStringLiteral("100000"));
    EXPECT_EQ(Cell(1, 1), QStringLiteral("11:00:00"));
    // Row 3 holds 3 * 0.5 = 1.5, written with the locale's decimal separator, so either form is
    // accepted.
    EXPECT_TRUE(Cell(3, 2) == QStringLiteral("1.5") || Cell(3, 2) == QStringLiteral("1,5"));

    // No row: the panel says so; the values stay.
    m_window->ListViewLines->clearSelection();
    // With no row selected the panel is disabled and the multiplier edit resets to "1", while the
    // values page keeps all 100000 rows.
    EXPECT_FALSE(m_window->ShapeColor->isEnabled());
    EXPECT_EQ(m_window->EditMul->text(), QStringLiteral("1"));
    EXPECT_TRUE(m_window->LabelValHdr->text().isEmpty());
    EXPECT_EQ(m_window->ValuesModel->rowCount(), 100000);
}

TEST_F(ChartWindow, ValuesAtACursor)
{
    TChartLine *a = AddWp(QStringLiteral("A"));
    TChartLine *b = AddWp(QStringLiteral("B"), m_window->Frames->Get(0));
    TChartLine *c = AddWp(QStringLiteral("C"));   // a second chart, no points
    ASSERT_TRUE(a && b && c);
    a->AddPoint(At(12, 0, 10), 1);
    a->AddPoint(At(12, 0, 20), 2);
    b->AddPoint(At(12, 0, 30), 3);
    b->AddPoint(At(12, 0, 40), 4);
    struct TCase
    {
        TDateTime x;
        QString a, b;
    };
    // Each line shows its point nearest the cursor, or nothing when the cursor lies outside that
    // line's points: 12:00:36 is nearer 12:00:40 than 12:00:30, so B shows 4 and A, whose last
    // point is 12:00:20, shows nothing.
    const TCase cases[] = {
        {At(12, 0, 12), "1", ""},   // a: nearer the first; b: before its first
        {At(12, 0, 16), "2", ""},
        {At(12, 0, 36), "", "4"},   // a: after its last
        {At(12, 0, 31), "", "3"},
    };
    for (const TCase &t : cases) {
        SCOPED_TRACE(Hms(t.x).toStdString());
        m_window->ShowValuesAt(t.x);
        ASSERT_EQ(m_window->ValuesModel->rowCount(), 3);
        EXPECT_EQ(m_window->ValuesModel->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(),
                  QStringLiteral("Название"));
        // Column 0 is the line's position within its chart: A and B are 1 and 2 in the first
        // chart, and C is 1 in the second.
        EXPECT_EQ(Cell(0, 0), QStringLiteral("1"));
        EXPECT_EQ(Cell(1, 0), QStringLiteral("2"));
        EXPECT_EQ(Cell(2, 0), QStringLiteral("1"));
        EXPECT_EQ(Cell(0, 2), t.a);
        EXPECT_EQ(Cell(1, 2), t.b);
        // C has no points, so its value cell stays empty at every cursor.
        EXPECT_EQ(Cell(2, 2), QString());
    }
    EXPECT_EQ(m_window->LabelValHdr->text(),
              FormatDateTimeMask(QStringLiteral("hh:nn:ss  dd/mm/yyyy"), At(12, 0, 31)));
}

TEST_F(ChartWindow, DeletingTheLastLineKeepsItsChartAndTheValues)
{
    TChartLine *line = AddWp(QStringLiteral("Т1"));
    line->AddPoint(At(12, 0, 1), 5);
    Select(0);
    ASSERT_EQ(m_window->ValuesModel->rowCount(), 1);
    // The chart stays with no lines in it, while the values page keeps the deleted line's single
    // row.
    m_window->pmLineDeleteClick();
    EXPECT_EQ(m_window->Frames->Count(), 1);
    EXPECT_EQ(m_window->Frames->Get(0)->Lines().Count(), 0);
    EXPECT_EQ(m_window->ListViewLines->topLevelItemCount(), 0);
    EXPECT_EQ(m_window->ValuesModel->rowCount(), 1);
    EXPECT_FALSE(m_window->ShapeColor->isEnabled());
}

TEST_F(ChartWindow, ChartsAreNumberedByPositionAndRenumberedAfterADelete)
{
    AddWp(QStringLiteral("A"));
    AddWp(QStringLiteral("B"));
    m_window->AddNetVarToFrame(nullptr, 1, 2, QStringLiteral("N"));
    // The net variable goes to a new third chart; its number label is padded with spaces, hence
    // the trim.
    EXPECT_EQ(m_window->Frames->Get(2)->StaticText1->text().trimmed(), QStringLiteral("3"));
    EXPECT_EQ(m_window->ListViewLines->topLevelItem(2)->text(0), QStringLiteral("3"));
    EXPECT_EQ(m_window->ListViewLines->topLevelItem(2)->text(2), QStringLiteral("Сет. перем. 1.2"));
    // The same control point into its chart again: no second line, the list
    // rebuilt all the same.
    m_window->ListViewLines->topLevelItem(0)->setText(1, QStringLiteral("испорчено"));
    AddWp(QStringLiteral("A"), m_window->Frames->Get(0));
    EXPECT_EQ(m_window->Frames->Get(0)->Lines().Count(), 1);
    EXPECT_EQ(m_window->ListViewLines->topLevelItem(0)->text(1), QStringLiteral("A"));

    // After the first chart is deleted, the former third chart becomes the second and shows "2";
    // the list keeps one row per remaining line.
    m_window->DeleteFrame(m_window->Frames->Get(0));
    ASSERT_EQ(m_window->Frames->Count(), 2);
    EXPECT_EQ(m_window->Frames->Get(1)->StaticText1->text().trimmed(), QStringLiteral("2"));
    EXPECT_EQ(m_window->ListViewLines->topLevelItemCount(), 2);
}

TEST_F(ChartWindow, ScaleStepsAndStores)
{
    AddWp(QStringLiteral("Т1"));
    Select(0);
    TChartFrame *frame = m_window->Frames->Get(0);
    // Turning auto off and typing the limits apply them at once to the selected line's chart;
    // "1,5" reads with a comma as 1.5.
    m_window->CheckBoxScaleAuto->setChecked(false);
    m_window->EditScaleMin->setText(QStringLiteral("0"));
    m_window->EditScaleMax->setText(QStringLiteral("1,5"));
    EXPECT_FALSE(frame->ScaleAuto());
    EXPECT_DOUBLE_EQ(frame->AxisMaximum(), 1.5);
    m_window->UpDownScaleMinClick(true);    // 1.5 > 0 + 1: up to 1
    EXPECT_DOUBLE_EQ(frame->AxisMinimum(), 1);
    m_window->UpDownScaleMinClick(true);    // 1.5 > 2 fails: stays
    EXPECT_DOUBLE_EQ(frame->AxisMinimum(), 1);
    m_window->UpDownScaleMaxClick(false);   // 0.5 > 1 fails: stays
    EXPECT_DOUBLE_EQ(frame->AxisMaximum(), 1.5);
    // One step up from 1.5 gives 2.5, which is written to the CHART section of the parameters file
    // together with the auto flag.
    m_window->UpDownScaleMaxClick(true);
    EXPECT_DOUBLE_EQ(frame->AxisMaximum(), 2.5);
    EXPECT_DOUBLE_EQ(ParamsIni()->ReadFloat(QStringLiteral("CHART"), QStringLiteral("Max"), 0), 2.5);
    EXPECT_FALSE(ParamsIni()->ReadBool(QStringLiteral("CHART"), QStringLiteral("Auto"), true));

    // Without a line the edits still store, the chart is left alone.
    m_window->ListViewLines->clearSelection();
    m_window->EditScaleMax->setText(QStringLiteral("9"));
    EXPECT_DOUBLE_EQ(ParamsIni()->ReadFloat(QStringLiteral("CHART"), QStringLiteral("Max"), 0), 9);
    EXPECT_DOUBLE_EQ(frame->AxisMaximum(), 2.5);
}

TEST_F(ChartWindow, BackgroundAndGradient)
{
    AddWp(QStringLiteral("Т1"));
    Select(0);
    TChartFrame *frame = m_window->Frames->Get(0);
    m_window->CheckBoxGradient->setChecked(true);
    EXPECT_TRUE(frame->GradientVisible());
    EXPECT_TRUE(ParamsIni()->ReadBool(QStringLiteral("CHART"), QStringLiteral("Gradient"), false));

    // Runs when the colour dialog opens modally and picks one of its swatches, so no real user
    // input is needed.
    kortest::WhenModal([](QWidget *modal) {
        auto *palette = qobject_cast<TFormSelColor *>(modal);
        ASSERT_NE(palette, nullptr);
        palette->SwatchMouseDown(palette->Swatches[5]);
    });
    m_window->ShapeChartFonMouseDown();
    // The chart's colour moves off white, the swatch on the panel shows the new colour, and the
    // gradient set earlier stays on.
    EXPECT_NE(frame->ChartColor(), clWhite);
    EXPECT_EQ(m_window->ShapeChartFon->Color(), frame->ChartColor());
    EXPECT_TRUE(m_window->CheckBoxGradient->isChecked());
    EXPECT_TRUE(frame->GradientVisible());
    EXPECT_EQ(ParamsIni()->ReadInteger(QStringLiteral("CHART"), QStringLiteral("Color"), 0), int(frame->ChartColor()));
}

TEST_F(ChartWindow, ExportListsEveryRow)
{
    TChartLine *line = AddWp(QStringLiteral("Т1"));
    // 250 points one second apart, with values 0 to 249.
    for (int i = 0; i < 250; ++i)
        line->AddPoint(At(12, 0, 0) + i * kSec, i);
    Select(0);
    const QString path = m_root.path() + QStringLiteral("/values.csv");
    // The chooser returns a fixed path instead of opening a save dialog; it is reset afterwards so
    // that later tests do not inherit it.
    SetExportPathChooser([path](QWidget *, const TSaveDialogRequest &) { return path; });
    m_window->pmExportCsvClick();
    SetExportPathChooser({});
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    // At least one line more than the 250 rows, and the last line holds the last value, 249.
    EXPECT_GE(lines.size(), 251);
    EXPECT_TRUE(lines.last().contains("249"));
}

TEST_F(ChartWindow, RestoredWindowSettingsWinOverTheDefaults)
{
    // Global defaults for new windows: format index 0 and a width of 600 s, which the minutes box
    // shows as 10.
    ParamsIni()->WriteInteger(QStringLiteral("CHART"), QStringLiteral("Hms"), 0);
    ParamsIni()->WriteInteger(QStringLiteral("CHART"), QStringLiteral("WidthSec"), 600);
    TFormChart *fresh = m_list->Add(nullptr, QStringLiteral("Новое"));
    fresh->show();
    EXPECT_EQ(fresh->HmsIndex(), 0);
    EXPECT_EQ(fresh->WidthSec, 600u);
    EXPECT_EQ(fresh->UpDownWidthMin->value(), 10);

    TFastIni ini(m_root.path() + QStringLiteral("/c.ini"), true);
    // A window section that holds only Hms: the restored window takes 2 from it, and its width
    // falls back to 60 s, not to the 600 s written to the global defaults.
    ini.WriteInteger(QStringLiteral("CHART_0"), QStringLiteral("Hms"), 2);
    TFormChart *restored = m_list->Add(nullptr, QString());
    ASSERT_TRUE(restored->LoadFromIni(ini, QStringLiteral("CHART_0")));
    restored->show();
    EXPECT_EQ(restored->HmsIndex(), 2);
    EXPECT_EQ(restored->WidthSec, 60u);
    // A section that is absent makes LoadFromIni return false.
    EXPECT_FALSE(restored->LoadFromIni(ini, QStringLiteral("CHART_9")));
}

// chart.ini holds each window's rectangle as it was closed: a size the
// screens cannot show (a damaged file) is held to them before the window
// shows, instead of asking for gigabytes of backing store.
TEST_F(ChartWindow, AbsurdStoredSizeIsHeldToTheScreens)
{
    const QRect screens = GetScreenAreas().value(0);
    ASSERT_FALSE(screens.isEmpty());
    TFastIni ini(m_root.path() + QStringLiteral("/chart.ini"), true);
    const QString section = QStringLiteral("CHART_0");
    ini.WriteInteger(section, QStringLiteral("Left"), screens.x() + 5);
    ini.WriteInteger(section, QStringLiteral("Top"), screens.y() + 7);
    // A width and height that no screen can show.
    ini.WriteInteger(section, QStringLiteral("Width"), 6777215);
    ini.WriteInteger(section, QStringLiteral("Height"), 6777215);
    TFormChart *restored = m_list->Add(nullptr, QString());
    ASSERT_TRUE(restored->LoadFromIni(ini, section));
    restored->show();
    // Held to the screen; the window system may move it by its frame.
    EXPECT_TRUE(screens.contains(restored->geometry().topLeft()));
    EXPECT_LE(restored->width(), screens.width());
    EXPECT_LE(restored->height(), screens.height());
}

// chart.ini with Left=0, Top=0 and a Height below what the window needs: the
// window grows to its minimum before it is made, so that its frame (title
// bar) lands at the stored corner instead of above the screen.
TEST_F(ChartWindow, StoredAtTheTopBelowItsMinimumGrowsBeforeItIsMade)
{
    const QRect screens = GetScreenAreas().value(0);
    ASSERT_FALSE(screens.isEmpty());
    // Three lines raise the window's minimum height above the 100 pixels stored below.
    for (int i = 0; i < 3; ++i)
        AddWp(QStringLiteral("Линия %1").arg(i));
    TFastIni ini(m_root.path() + QStringLiteral("/chart.ini"), true);
    const QString section = QStringLiteral("CHART_0");
    // The saved section holds the window's other settings; only its corner and height are then
    // overwritten.
    m_window->SaveToIni(ini, section);
    ini.WriteInteger(section, QStringLiteral("Left"), screens.x());
    ini.WriteInteger(section, QStringLiteral("Top"), screens.y());
    ini.WriteInteger(section, QStringLiteral("Height"), 100);
    TFormChart *restored = m_list->Add(nullptr, QString());
    ASSERT_TRUE(restored->LoadFromIni(ini, section));
    QSize sizeWhenMade;
    // Records the size at the first WinIdChange, when the native window is created; the isEmpty
    // check keeps later changes from overwriting it, and returning false passes every event on.
    struct TWatch : QObject
    {
        QSize *size;
        explicit TWatch(QSize *s) : size(s) {}
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::WinIdChange && size->isEmpty())
                *size = static_cast<QWidget *>(watched)->size();
            return false;
        }
    } watch(&sizeWhenMade);
    restored->installEventFilter(&watch);
    restored->show();
    restored->removeEventFilter(&watch);
    EXPECT_GT(restored->height(), 100) << "the window's minimum";
    // A size equal at creation and after show proves the window grew to its minimum before the
    // native window existed.
    EXPECT_EQ(sizeWhenMade, restored->size()) << "grown before Qt made the window, not after";
    EXPECT_EQ(restored->frameGeometry().topLeft(), screens.topLeft());
}

} // namespace

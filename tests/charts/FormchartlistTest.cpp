// The chart window list with its file, the choosers and the ways values come
// onto a chart: chart.ini round trips and the cases that must keep the file,
// the add-to-chart procedure with the choosers answered, drops, values by
// Id, a deleted controller, closing the project.

#include <gtest/gtest.h>

#include "charts/ChartProject.h"
#include "charts/ChartFixture.h"
#include "charts/Chartframelist.h"
#include "charts/Formchartlist.h"
#include "charts/Ufchart.h"
#include "charts/Ufselchartframe.h"
#include "charts/Ufselformchart.h"
#include "common/FakeDialogs.h"
#include "common/TestUtil.h"
#include "params/Valuedrag.h"
#include "plc/Umapthread.h"
#include "plc/Workerresults.h"
#include "shell/Dirs.h"
#include "shell/Fastini.h"
#include "shell/Settings.h"

#include <QApplication>
#include <QDateTimeAxis>
#include <QDir>
#include <QFile>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <bit>

namespace {

using namespace charttest;
using kortest::TFakeDialogs;
using kortest::WhenModal;

// Builds a time of day on one fixed date, so tests that move the fake clock only ever change the
// hour, minute and second.
TDateTime At(int h, int m, int s)
{
    TDateTimeParts parts;
    parts.Year = 2026;
    parts.Month = 3;
    parts.Day = 2;
    parts.Hour = h;
    parts.Minute = m;
    parts.Second = s;
    // Initialised so t has a defined value whatever the encode call does with it.
    TDateTime t = 0;
    TryEncodeDateTime(parts, t);
    return t;
}

// Returns the INI section names in file order, with their brackets stripped; a file that cannot be
// opened gives an empty list, so a chart.ini that is gone compares as having no sections.
QStringList SectionsOf(const QString &path)
{
    QFile file(path);
    QStringList sections;
    if (!file.open(QIODevice::ReadOnly))
        return sections;
    // trimmed() also drops a trailing carriage return, so a file written with CRLF line ends
    // yields the same names.
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QByteArray l = line.trimmed();
        // mid(1, size - 2) cuts off exactly the first and last character: "[CHART_0_FR_1LINE_2]"
        // has 20 characters and gives the 18-character name inside.
        if (l.startsWith('[') && l.endsWith(']'))
            sections << QString::fromLatin1(l.mid(1, l.size() - 2));
    }
    return sections;
}

// The chooser that opens next confirms row `row` (or is cancelled for -1).
void AnswerWindowChooser(int row, QStringList *rows = nullptr)
{
    // The lambda captures by value, so row and the rows pointer stay valid after this helper
    // returns and before the dialog actually opens. An ASSERT inside it leaves only the lambda,
    // not the test.
    WhenModal([row, rows](QWidget *modal) {
        auto *dialog = qobject_cast<TFormSelChart *>(modal);
        ASSERT_NE(dialog, nullptr);
        // While it is open, the chooser must also be the one held in the global FormSelChart.
        // ChooserRowsAndAnswers checks that this global is null again afterwards.
        EXPECT_EQ(FormSelChart, dialog);
        // The rows are copied before any answer is given, so the caller sees the list as it was
        // shown. Row 0 is the create-new entry and the windows follow in list order.
        if (rows)
            for (int i = 0; i < dialog->ListBox1->count(); ++i)
                *rows << dialog->ListBox1->item(i)->text();
        if (row < 0) {
            dialog->ButtonCancel->click();
            return;
        }
        // The choice is taken from the current row. With windows A and B open, row 2 picks B and
        // SelectChartWindow returns 2.
        dialog->ListBox1->setCurrentRow(row);
        dialog->ButtonOk->click();
    });
}

// Answers the chart chooser in the same way as the window chooser. The optional meanwhile hook
// changes state while the add procedure is held inside the modal dialog.
void AnswerFrameChooser(int row, std::function<void()> meanwhile = {}, QStringList *rows = nullptr)
{
    WhenModal([row, meanwhile, rows](QWidget *modal) {
        auto *dialog = qobject_cast<TFormSelChartFrame *>(modal);
        ASSERT_NE(dialog, nullptr);
        if (rows)
            for (int i = 0; i < dialog->ListBox1->count(); ++i)
                *rows << dialog->ListBox1->item(i)->text();
        // Runs after the rows are copied and before the answer, so whatever it changes is already
        // in place when the chooser returns its choice.
        if (meanwhile)
            meanwhile();
        if (row < 0) {
            dialog->ButtonCancel->click();
            return;
        }
        dialog->ListBox1->setCurrentRow(row);
        dialog->ButtonOk->click();
    });
}

// Each test gets a fresh temporary project, a fake clock reading m_now, a list published as
// FormChartList, and one named controller on the fake maps. The project is opened before the list
// is made, and TearDown undoes these steps in reverse.
class ChartList : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        charttest::OpenTestProject(m_root.path(), QStringLiteral("Проект"));
        // The clock reads m_now on every call. Tests move time forward by adding day fractions to
        // it: 1.0 / 86400 is one second.
        m_clock = std::make_unique<TScopedNowClock>([this] { return DateTimeToQDateTime(m_now); });
        m_list = std::make_unique<TFormChartList>(&m_maps);
        // The free functions used below, such as SelectChartWindow and OpenChartWindow, take no
        // list argument, so the list is published through the global.
        FormChartList = m_list.get();
        m_plc = m_maps.AddPlc(QStringLiteral("127.0.29.10"));
        m_plc->SetName(QStringLiteral("Котёл"));
    }
    void TearDown() override
    {
        // The list goes first and the global is cleared before the project closes. Posted deferred
        // deletes are then flushed, so windows closed with deleteLater do not outlive the test.
        m_list.reset();
        FormChartList = nullptr;
        charttest::CloseTestProject();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Plain concatenation, so the project directory string is expected to end with a separator.
    QString ChartFile() const { return GetProjectDir() + QStringLiteral("chart.ini"); }

    // Every source field is filled whatever the kind. The same helper can therefore serve kinds 1
    // to 6, and only Kind differs between the values it builds.
    TValueDrag Value(int kind)
    {
        TValueDrag v;
        v.Kind = kind;
        v.SetPlc(m_plc);
        v.Name = QStringLiteral("Значение");
        v.ControlPoint = ControlPoint(QStringLiteral("Т подачи"));
        v.ControlPointIndex = 2;
        v.CScriptVar = CVar(QStringLiteral("temp"), 8, 0x4000);
        v.NetVarIndex = 5;
        v.NetVarGroup = 1;
        v.InOut = 3;
        v.LmrItem = Lmr(QStringLiteral("Давление"), 100);
        v.SetPoint = SetPoint(QStringLiteral("Уставка"), 4);
        return v;
    }

    // Sums the lines over all charts of a window. A window without any chart gives 0.
    static int LineCount(TFormChart *window)
    {
        int n = 0;
        for (int i = 0; i < window->Frames->Count(); ++i)
            n += window->Frames->Get(i)->Lines().Count();
        return n;
    }

    QTemporaryDir m_root;
    TFakeDialogs m_dialogs;
    TFakeMaps m_maps;
    TDateTime m_now = At(12, 0, 0);
    std::unique_ptr<TScopedNowClock> m_clock;
    std::unique_ptr<TFormChartList> m_list;
    TPlc *m_plc = nullptr;
    std::unique_ptr<TPlc> m_removed;   // a controller taken off its map, kept
};

// With captions 1 and 3 taken, the lowest free number is 2. FillStrings replaces what the list
// held before, caption lookup is case-sensitive, and Get returns null for -1 and for an index
// equal to Count.
TEST_F(ChartList, NewCaptionTakesTheFirstFreeNumber)
{
    m_list->Add(nullptr, QStringLiteral("Окно графиков 1"));
    m_list->Add(nullptr, QStringLiteral("Окно графиков 3"));
    EXPECT_EQ(m_list->NewCaption(), QStringLiteral("Окно графиков 2"));
    QStringList captions{QStringLiteral("старое")};
    m_list->FillStrings(captions);
    EXPECT_EQ(captions, (QStringList{QStringLiteral("Окно графиков 1"), QStringLiteral("Окно графиков 3")}));
    EXPECT_EQ(m_list->FindByCaption(QStringLiteral("окно графиков 1")), nullptr);
    EXPECT_EQ(m_list->Get(2), nullptr);
    EXPECT_EQ(m_list->Get(-1), nullptr);
}

TEST_F(ChartList, TwoWindowsRoundTripThroughChartIni)
{
    TFormChart *first = m_list->Add(nullptr, QStringLiteral("Котельная"));
    // A null frame argument makes a new first chart to hold the line.
    first->AddWpToFrame(nullptr, *m_plc, ControlPoint(QStringLiteral("Т1")), 0);
    TChartFrame *second = first->Frames->Add(first->FramesBox, QStringLiteral("Давление"));
    first->AddSpToFrame(second, *m_plc, SetPoint(QStringLiteral("Уставка"), 1));
    first->AddLmrToFrame(second, *m_plc, Lmr(QStringLiteral("P"), 10));
    first->AddNetVarToFrame(second, 7, 2, QStringLiteral("Сеть"));
    TFormChart *other = m_list->Add(nullptr, QStringLiteral("Насосы"));
    other->AddInOutToFrame(nullptr, *m_plc, 2, QStringLiteral("DI2"));

    QString why;
    ASSERT_TRUE(m_list->SaveToFile(&why)) << why.toStdString();
    // Section names nest window, chart and line, with no separator before LINE. Window 0 has
    // charts holding 1 and 3 lines and window 1 has one chart with 1 line: 2 + 1 + 1 + 3 + 2 + 1 =
    // 10 sections, in that order.
    EXPECT_EQ(SectionsOf(ChartFile()),
              (QStringList{"CHART_0", "CHART_0_FR_0", "CHART_0_FR_0LINE_0", "CHART_0_FR_1", "CHART_0_FR_1LINE_0",
                           "CHART_0_FR_1LINE_1", "CHART_0_FR_1LINE_2", "CHART_1", "CHART_1_FR_0",
                           "CHART_1_FR_0LINE_0"}));

    // CloseAll empties the list without touching chart.ini, and Restore rebuilds both windows from
    // the file.
    m_list->CloseAll();
    EXPECT_EQ(m_list->Count(), 0);
    m_list->Restore();
    ASSERT_EQ(m_list->Count(), 2);
    TFormChart *a = m_list->Get(0);
    TFormChart *b = m_list->Get(1);
    EXPECT_EQ(a->windowTitle(), QStringLiteral("Котельная"));
    EXPECT_EQ(b->windowTitle(), QStringLiteral("Насосы"));
    ASSERT_EQ(a->Frames->Count(), 2);
    EXPECT_EQ(a->Frames->Get(1)->Caption(), QStringLiteral("Давление"));
    ASSERT_EQ(a->Frames->Get(1)->Lines().Count(), 3);
    EXPECT_EQ(a->Frames->Get(1)->Lines().Get(0)->Type(), int(pkSetPoint));
    EXPECT_EQ(a->Frames->Get(1)->Lines().Get(1)->Type(), int(pkLmrItem));
    EXPECT_EQ(a->Frames->Get(1)->Lines().Get(2)->Type(), int(pkNetVar));
    EXPECT_EQ(b->Frames->Get(0)->Lines().Get(0)->Source.KorInOut, 2);
    // One tree row per line across all charts of the window: 1 in the first chart plus 3 in the
    // second gives 4.
    EXPECT_EQ(a->ListViewLines->topLevelItemCount(), 4);
    EXPECT_TRUE(a->LoadedFromIni);
}

TEST_F(ChartList, TheFileIsKeptUntilReadBackAndGoesWithTheLastWindow)
{
    TFormChart *window = m_list->Add(nullptr, QStringLiteral("A"));
    window->AddWpToFrame(nullptr, *m_plc, ControlPoint(QStringLiteral("Т1")), 0);
    ASSERT_TRUE(m_list->SaveToFile());
    QFile file(ChartFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    file.close();

    // The project closes and opens again; a save (or leaving the program)
    // within its first second must not take the charts away.
    m_list->CloseAll();
    // A save with no windows open just after a reopen must leave the file byte for byte as it was
    // and report no error.
    m_list->SaveState();
    EXPECT_TRUE(m_list->SaveError().isEmpty());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), saved);
    file.close();

    m_list->Restore();
    ASSERT_EQ(m_list->Count(), 1);
    // close() leaves the window counted until the deferred delete is processed. Only after that
    // does the count reach 0.
    m_list->Get(0)->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(m_list->Count(), 0);
    // Once the last window has really gone, a save removes chart.ini instead of writing an empty
    // file.
    ASSERT_TRUE(m_list->SaveToFile());
    EXPECT_FALSE(QFile::exists(ChartFile()));
}

TEST_F(ChartList, AFailedWriteIsReportedAndKeepsTheOldFile)
{
    m_list->Add(nullptr, QStringLiteral("A"))->AddWpToFrame(nullptr, *m_plc, ControlPoint(QStringLiteral("Т1")), 0);
    ASSERT_TRUE(m_list->SaveToFile());
    QFile file(ChartFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    file.close();
    m_list->Add(nullptr, QStringLiteral("B"))->AddWpToFrame(nullptr, *m_plc, ControlPoint(QStringLiteral("Т2")), 1);
    {
        // The size cap lasts only for this block, so the two-window save inside it fails, while
        // the later save to a missing folder runs without the cap.
        kortest::TFileSizeLimit limit(64);
        m_list->SaveState();
    }
    // The failure is kept in SaveError rather than returned, and the bytes read back must still be
    // the one-window file saved before.
    EXPECT_FALSE(m_list->SaveError().isEmpty());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), saved);
    file.close();

    // A project folder that is gone is reported too.
    SetCurrentProjectName(QStringLiteral("Нет такого"));
    // The project name now names a folder that does not exist, and this must also leave an error
    // in SaveError.
    m_list->SaveState();
    EXPECT_FALSE(m_list->SaveError().isEmpty());
}

// Only a few keys are written, so every other value takes its default on Restore. Window 0 holds
// just a caption and shows scale 100 to -100, a width of 60 s plus 5, time format index 1, a 1000
// ms timer and no auto scale.
TEST_F(ChartList, WindowSectionDefaults)
{
    {
        // The block ends the ini object's life before Restore reads the file.
        TFastIni ini(ChartFile(), true);
        ini.WriteString(QStringLiteral("CHART_0"), QStringLiteral("Caption"), QStringLiteral("Пустое"));
        ini.WriteInteger(QStringLiteral("CHART_1"), QStringLiteral("Hms"), 2);
        ini.WriteInteger(QStringLiteral("CHART_1"), QStringLiteral("ListViewLines"), 20);
        ini.WriteInteger(QStringLiteral("CHART_1"), QStringLiteral("Period"), 7);
        ini.WriteInteger(QStringLiteral("CHART_1_FR_0"), QStringLiteral("Height"), 120);
        ini.WriteInteger(QStringLiteral("CHART_3"), QStringLiteral("Hms"), 0);
    }
    m_list->Restore();
    ASSERT_EQ(m_list->Count(), 2);   // the gap at 2 ends the windows
    TFormChart *a = m_list->Get(0);
    EXPECT_EQ(a->EditScaleMax->text(), QStringLiteral("100"));
    EXPECT_EQ(a->EditScaleMin->text(), QStringLiteral("-100"));
    EXPECT_EQ(a->WidthSec, 60u);
    EXPECT_EQ(a->WidthSecAdd, 5u);
    EXPECT_EQ(a->HmsIndex(), 1);
    EXPECT_EQ(a->Timer1->interval(), 1000);
    EXPECT_FALSE(a->CheckBoxScaleAuto->isChecked());
    // Window b stores 20 for its line list, yet its list is at least 100 high, as is window a's,
    // which has no key at all.
    EXPECT_GE(a->ListViewLines->height(), 100);
    TFormChart *b = m_list->Get(1);
    EXPECT_GE(b->ListViewLines->height(), 100);
    // A Period of 7 gives a 7000 ms timer, so the stored period counts seconds.
    EXPECT_EQ(b->Timer1->interval(), 7000);
    ASSERT_EQ(b->Frames->Count(), 1);
    // Labelled as stored before any line comes.
    EXPECT_EQ(b->Frames->Get(0)->AxisBottom->format(), ChartTimeFormatToQt(QStringLiteral("hh:nn:ss")));
}

// Values are matched to a line by its Id alone, whatever sort of answer carries them. An Id that
// no line has is ignored and adds no point anywhere.
TEST_F(ChartList, AnswersCarryingOneIdReachOneLine)
{
    TFormChart *window = m_list->Add(nullptr, QStringLiteral("A"));
    TChartLine *line = window->AddWpToFrame(nullptr, *m_plc, ControlPoint(QStringLiteral("Т1")), 0);
    TChartLine *other = window->AddSpToFrame(nullptr, *m_plc, SetPoint(QStringLiteral("У"), 0));
    ASSERT_TRUE(line && other);
    m_list->SetFloatValue(line->Id, 1.5f);   // as a control point answer
    // The second value comes one second later on the fake clock.
    m_now += 1.0 / 86400;
    m_list->SetFloatValue(line->Id, 2.5f);   // as a set point answer with that Id
    m_list->SetFloatValue(999999, 7.0f);
    EXPECT_EQ(line->Points.Count(), 2);
    EXPECT_EQ(other->Points.Count(), 0);
}

// The results handler gets the controller's Id, a message kind, the line Id and the raw 32 bits of
// a float. It passes each value to the registered receiver, which places it by line Id, so a set
// point message with the control point line's Id still lands on that line.
TEST_F(ChartList, TheMainWindowsResultsReachTheLinesByTheirId)
{
    TFormChart *window = m_list->Add(nullptr, QStringLiteral("A"));
    TChartLine *wp = window->AddWpToFrame(nullptr, *m_plc, ControlPoint(QStringLiteral("Т1")), 0);
    TChartLine *lmr = window->AddLmrToFrame(nullptr, *m_plc, Lmr(QStringLiteral("P"), 100));
    TWorkerResults results;
    results.SetChartReceiver(m_list.get());
    // bit_cast reinterprets the float's bits as an unsigned 32-bit word, with no conversion of the
    // value.
    const auto raw = [](float v) { return TWorkerValue::FromRaw(std::bit_cast<quint32>(v)); };
    results.HandleWorkerMessage(m_plc->State()->Id(), WM_CHART_CONTROL_POINT_VALUE, wp->Id, raw(1.5f));
    m_now += 1.0 / 86400;
    results.HandleWorkerMessage(m_plc->State()->Id(), WM_CHART_SET_POINT_VALUE, wp->Id, raw(2.5f));
    results.HandleWorkerMessage(m_plc->State()->Id(), WM_CHART_KOR_VALUE, lmr->Id, raw(7.0f));
    results.HandleWorkerMessage(m_plc->State()->Id(), WM_CHART_CONTROL_POINT_VALUE, 999999, raw(9.0f));
    ASSERT_EQ(wp->Points.Count(), 2);
    EXPECT_DOUBLE_EQ(wp->Points.Y(1), 2.5);
    ASSERT_EQ(lmr->Points.Count(), 1);
    EXPECT_DOUBLE_EQ(lmr->Points.Y(0), 7.0);
}

TEST_F(ChartList, ADeletedControllerLosesItsLinesEverywhere)
{
    // A second controller whose line must survive the removal.
    TPlc *keep = m_maps.AddPlc(QStringLiteral("127.0.29.11"));
    TFormChart *a = m_list->Add(nullptr, QStringLiteral("A"));
    TFormChart *b = m_list->Add(nullptr, QStringLiteral("B"));
    a->AddWpToFrame(nullptr, *m_plc, ControlPoint(QStringLiteral("Т1")), 0);
    // Passing the existing first chart puts this line beside the first one, so chart a holds lines
    // from both controllers.
    a->AddWpToFrame(a->Frames->Get(0), *keep, ControlPoint(QStringLiteral("Т1")), 0);
    b->AddInOutToFrame(nullptr, *m_plc, 30, QStringLiteral("AI"));
    // Lines of the removed controller go from every window, while its charts and the other
    // controller's line stay: a keeps 1 line, b keeps its chart with 0 lines.
    m_list->RemovePlcLines(m_plc);
    EXPECT_EQ(LineCount(a), 1);
    EXPECT_EQ(LineCount(b), 0);
    EXPECT_EQ(a->ListViewLines->topLevelItemCount(), 1);
    EXPECT_EQ(b->Frames->Count(), 1);   // the chart stays
}

TEST_F(ChartList, ClosingTheProjectEmptiesTheListAtOnce)
{
    m_list->Add(nullptr, QStringLiteral("A"))->show();
    m_list->Add(nullptr, QStringLiteral("B"))->show();
    QPointer<TFormChart> a = m_list->Get(0);
    // CloseAll deletes the windows at once. The QPointer is null without any deferred delete being
    // processed.
    m_list->CloseAll();
    EXPECT_EQ(m_list->Count(), 0);
    EXPECT_TRUE(a.isNull());
}

// --- the add-to-chart procedure ---------------------------------------------

TEST_F(ChartList, WithNoWindowOnlyTheCaptionIsAskedAndEachKindAddsOnce)
{
    // With no window open, only the caption is asked, and the answer queued here names the new
    // window. The second pass answers row 1 in both choosers, the existing window and its existing
    // chart.
    for (int kind = 1; kind <= 6; ++kind) {
        SCOPED_TRACE(kind);
        m_list->CloseAll();
        m_dialogs.inputAnswers.push_back({true, QStringLiteral("Мои графики")});
        m_list->AddToChart(nullptr, Value(kind));
        ASSERT_EQ(m_list->Count(), 1);
        TFormChart *window = m_list->Get(0);
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Мои графики"));
        ASSERT_EQ(LineCount(window), 1);
        EXPECT_EQ(window->Frames->Get(0)->Lines().Get(0)->Type(), kind);
        EXPECT_TRUE(window->isVisible());
        // The same value again into the same chart adds no second line.
        AnswerWindowChooser(1);
        AnswerFrameChooser(1);
        m_list->AddToChart(nullptr, Value(kind));
        EXPECT_EQ(LineCount(window), 1);
    }
    // The caption question is first offered with the first free window name.
    EXPECT_EQ(m_dialogs.calls.front().text, QStringLiteral("Окно графиков 1"));
}

// No more windows are made than chart.ini brings back: a new window is
// refused with a message, and an open one still takes the value.
TEST_F(ChartList, NoWindowBeyondWhatAProjectKeeps)
{
    for (int i = 0; i < kMaxChartWindows; ++i)
        m_list->Add(nullptr, QStringLiteral("W%1").arg(i));
    AnswerWindowChooser(0);   // "a new window"
    m_list->AddToChart(nullptr, Value(1));
    EXPECT_EQ(m_list->Count(), kMaxChartWindows);
    ASSERT_EQ(m_dialogs.CallsOf(TFakeDialogs::TKind::MessageError).size(), 1u);
    EXPECT_TRUE(m_dialogs.CallsOf(TFakeDialogs::TKind::InputText).empty()) << "no caption asked for";

    // Only the calls made from here on are counted, so the one error expected below comes from
    // OpenChartWindow alone.
    m_dialogs.calls.clear();
    AnswerWindowChooser(0);
    // The main menu command is refused at the limit in the same way, with one message and no new
    // window.
    OpenChartWindow(nullptr);
    EXPECT_EQ(m_list->Count(), kMaxChartWindows);
    EXPECT_EQ(m_dialogs.CallsOf(TFakeDialogs::TKind::MessageError).size(), 1u);

    AnswerWindowChooser(1);   // a window with no chart yet asks no chart
    m_list->AddToChart(nullptr, Value(1));
    EXPECT_EQ(LineCount(m_list->Get(0)), 1);
}

// With no input answer queued, the caption question is cancelled.
TEST_F(ChartList, CancelledStepsChangeNothing)
{
    m_list->AddToChart(nullptr, Value(1));   // caption question cancelled
    EXPECT_EQ(m_list->Count(), 0);
    m_dialogs.inputAnswers.push_back({true, QString()});
    m_list->AddToChart(nullptr, Value(1));   // an empty caption
    EXPECT_EQ(m_list->Count(), 0);

    TFormChart *window = m_list->Add(nullptr, QStringLiteral("A"));
    window->AddWpToFrame(nullptr, *m_plc, ControlPoint(QStringLiteral("Т1")), 0);
    // The window chooser is cancelled here, and in the next attempt the window is chosen but the
    // chart chooser is cancelled. Neither attempt may add a line.
    AnswerWindowChooser(-1);
    m_list->AddToChart(nullptr, Value(6));
    AnswerWindowChooser(1);
    AnswerFrameChooser(-1);
    m_list->AddToChart(nullptr, Value(6));
    EXPECT_EQ(m_list->Count(), 1);
    EXPECT_EQ(LineCount(window), 1);
}

// SelectChartWindow returns the chosen row, 0 for a new window or -1 for cancel, and FormSelChart
// is cleared once the chooser has closed.
TEST_F(ChartList, ChooserRowsAndAnswers)
{
    TFormChart *a = m_list->Add(nullptr, QStringLiteral("A"));
    TFormChart *b = m_list->Add(nullptr, QStringLiteral("B"));
    QStringList rows;
    AnswerWindowChooser(2, &rows);
    EXPECT_EQ(SelectChartWindow(nullptr), 2);
    EXPECT_EQ(rows, (QStringList{QStringLiteral("СОЗДАТЬ НОВОЕ ОКНО ГРАФИКОВ"), "A", "B"}));
    AnswerWindowChooser(0);
    EXPECT_EQ(SelectChartWindow(nullptr), 0);
    AnswerWindowChooser(-1);
    EXPECT_EQ(SelectChartWindow(nullptr), -1);
    EXPECT_EQ(FormSelChart, nullptr);

    // Charts: one without caption above one captioned.
    a->Frames->Add(a->FramesBox, QString());
    a->Frames->Add(a->FramesBox, QStringLiteral("Давление"));
    QStringList frames;
    AnswerFrameChooser(2, {}, &frames);
    EXPECT_EQ(SelectChartFrame(nullptr, *a->Frames), 2);
    EXPECT_EQ(frames, (QStringList{QStringLiteral("СОЗДАТЬ НОВЫЙ ГРАФИК"), QStringLiteral("График 1"),
                                   QStringLiteral("Давление")}));
    // Window b has no chart, so no chooser opens (none was armed here) and 0, a new chart, comes
    // back at once.
    EXPECT_EQ(SelectChartFrame(nullptr, *b->Frames), 0);   // no chart: no question
}

// Rename is offered only on window rows, not on the create-new row. It renames the window at once
// and is not undone when the chooser is then cancelled.
TEST_F(ChartList, ARenameInTheChooserHoldsAfterCancel)
{
    TFormChart *a = m_list->Add(nullptr, QStringLiteral("A"));
    bool offeredOnNewRow = true;
    WhenModal([&](QWidget *modal) {
        auto *dialog = qobject_cast<TFormSelChart *>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->ListBox1->setCurrentRow(0);
        dialog->PopupMenu1Popup();
        offeredOnNewRow = dialog->pmRename->isEnabled();
        dialog->ListBox1->setCurrentRow(1);
        dialog->PopupMenu1Popup();
        ASSERT_TRUE(dialog->pmRename->isEnabled());
        m_dialogs.inputAnswers.push_back({true, QStringLiteral("Новое")});
        dialog->pmRenameClick();
        EXPECT_EQ(dialog->ListBox1->item(1)->text(), QStringLiteral("Новое"));
        dialog->ButtonCancel->click();
    });
    EXPECT_EQ(SelectChartWindow(nullptr), -1);
    EXPECT_FALSE(offeredOnNewRow);
    EXPECT_EQ(a->windowTitle(), QStringLiteral("Новое"));
}

TEST_F(ChartList, AControllerGoneWhileTheChartIsChosenGetsNoLine)
{
    TFormChart *window = m_list->Add(nullptr, QStringLiteral("A"));
    window->AddNetVarToFrame(nullptr, 1, 1, QStringLiteral("N"));
    const std::uint64_t id = m_plc->State()->Id();
    AnswerWindowChooser(1);
    // The controller leaves its map while the chart chooser is open. m_removed keeps the object
    // alive for the rest of the test.
    AnswerFrameChooser(1, [this] { m_removed = m_maps.Map(0).Plcs->Remove(m_plc); });
    m_list->AddToChart(nullptr, Value(1));
    // Only the earlier line remains, so the value of the removed controller was not added.
    EXPECT_EQ(LineCount(window), 1);
    EXPECT_EQ(m_maps.FindPlcById(id), nullptr);
    // Gone before the command: no question at all.
    m_list->AddToChart(nullptr, Value(4));
    EXPECT_TRUE(m_dialogs.calls.empty());
}

// The main menu command asks for a caption when no window exists. Otherwise it shows the window
// chooser and brings the chosen window up, even a hidden one.
TEST_F(ChartList, TheMainMenuCommandOpensAChosenOrNewWindow)
{
    m_dialogs.inputAnswers.push_back({true, QStringLiteral("Новое окно")});
    OpenChartWindow(nullptr);
    ASSERT_EQ(m_list->Count(), 1);
    EXPECT_TRUE(m_list->Get(0)->isVisible());
    EXPECT_EQ(m_list->Get(0)->windowTitle(), QStringLiteral("Новое окно"));

    m_list->Get(0)->hide();
    AnswerWindowChooser(1);
    OpenChartWindow(nullptr);
    EXPECT_EQ(m_list->Count(), 1);
    EXPECT_TRUE(m_list->Get(0)->isVisible());

    // One chosen from the task bar comes back as large as it was.
    for (const Qt::WindowStates state : {Qt::WindowStates(Qt::WindowMinimized), Qt::WindowMaximized | Qt::WindowMinimized}) {
        m_list->Get(0)->setWindowState(state);
        AnswerWindowChooser(1);
        OpenChartWindow(nullptr);
        // As the window system answers it, before the next command.
        QCoreApplication::processEvents();
        EXPECT_FALSE(m_list->Get(0)->isMinimized());
        EXPECT_EQ(m_list->Get(0)->isMaximized(), state.testFlag(Qt::WindowMaximized));
    }

    // Row 0 asks for a caption, and with none queued the question is cancelled, so no window is
    // made.
    AnswerWindowChooser(0);   // a new one, its caption cancelled
    OpenChartWindow(nullptr);
    EXPECT_EQ(m_list->Count(), 1);
}

// --- drops --------------------------------------------------------------------

TEST_F(ChartList, DropsMakeChartsForTheirKind)
{
    TFormChart *window = m_list->Add(nullptr, QStringLiteral("A"));
    struct TCase
    {
        int kind;
        TIoChannel channel;
        int height;
        bool automatic;
    };
    // Kind 4 on channels 3 and 21 gives an 80-high chart with a fixed axis from -0.1 to 1.1.
    // Channel 22 and kinds 1, 2, 3, 5 and 6 give a 200-high chart with auto scale.
    const TCase cases[] = {{4, 3, 80, false}, {4, 21, 80, false}, {4, 22, 200, true}, {1, 0, 200, true},
                           {2, 0, 200, true}, {3, 0, 200, true},  {5, 0, 200, true},  {6, 0, 200, true}};
    int frames = 0;
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.channel);
        ValueDrag = Value(c.kind);
        ValueDrag.InOut = c.channel;
        window->DropDraggedValue(nullptr);
        // Each drop with no target chart appends one chart, so the count rises by one per case.
        ASSERT_EQ(window->Frames->Count(), ++frames);
        TChartFrame *frame = window->Frames->Get(frames - 1);
        EXPECT_EQ(frame->height(), c.height);
        EXPECT_EQ(frame->ScaleAuto(), c.automatic);
        if (!c.automatic) {
            EXPECT_DOUBLE_EQ(frame->AxisMinimum(), -0.1);
            EXPECT_DOUBLE_EQ(frame->AxisMaximum(), 1.1);
        }
        // A new chart's Index equals its position in the window.
        EXPECT_EQ(frame->Index(), frames - 1);
        EXPECT_EQ(frame->Lines().Get(0)->Type(), c.kind);
    }
    // A discrete input into an existing chart leaves its axis alone.
    TChartFrame *analogue = window->Frames->Get(2);
    ValueDrag = Value(4);
    ValueDrag.InOut = 1;
    window->DropDraggedValue(analogue);
    EXPECT_TRUE(analogue->ScaleAuto());
    EXPECT_EQ(analogue->Lines().Count(), 2);
    // Any other kind does nothing.
    ValueDrag.Kind = 7;
    window->DropDraggedValue(nullptr);
    EXPECT_EQ(window->Frames->Count(), frames);
}

TEST_F(ChartList, CtrlDropOpensANewWindowWithoutQuestions)
{
    m_list->Add(nullptr, QStringLiteral("Окно графиков 1"));
    ValueDrag = Value(5);
    // The new window takes the first free caption and asks no question.
    m_list->DropIntoNewWindow();
    ASSERT_EQ(m_list->Count(), 2);
    EXPECT_EQ(m_list->Get(1)->windowTitle(), QStringLiteral("Окно графиков 2"));
    EXPECT_EQ(LineCount(m_list->Get(1)), 1);
    EXPECT_TRUE(m_dialogs.calls.empty());

    // A controller gone while dragging: no window.
    m_removed = m_maps.Map(0).Plcs->Remove(m_plc);
    m_list->DropIntoNewWindow();
    EXPECT_EQ(m_list->Count(), 2);
}

TEST_F(ChartList, ADropOnAChartWindowGoesToTheChartUnderThePoint)
{
    TFormChart *window = m_list->Add(nullptr, QStringLiteral("A"));
    window->AddWpToFrame(nullptr, *m_plc, ControlPoint(QStringLiteral("Т1")), 0);
    window->AddWpToFrame(nullptr, *m_plc, ControlPoint(QStringLiteral("Т2")), 1);
    window->show();
    // Events are processed after show() so the charts have a place on screen before points are
    // mapped.
    QApplication::processEvents();
    TChartFrame *second = window->Frames->Get(1);
    // A point 100 by 50 pixels inside the second chart, in screen coordinates.
    const QPoint inside = second->mapToGlobal(QPoint(100, 50));
    EXPECT_EQ(m_list->ChartWindowAt(inside), window);
    ValueDrag = Value(6);
    m_list->DropDraggedValue(window, inside);
    EXPECT_EQ(second->Lines().Count(), 2);
    // A point 50 pixels below and to the right of the window frame belongs to no chart window.
    EXPECT_EQ(m_list->ChartWindowAt(window->frameGeometry().bottomRight() + QPoint(50, 50)), nullptr);
}

} // namespace

namespace {

// Runs without the fixture, so FormChartList starts null. Installing sets the global and registers
// one object both as the chart window list and as the drop target, and that object also receives
// chart values. CloseAllAndFreeChartWindows clears all three again.
TEST(ChartWindowsInstall, RegistersTheListEverywhereAndTakesItBack)
{
    ASSERT_EQ(FormChartList, nullptr);
    InstallChartWindows();
    ASSERT_NE(FormChartList, nullptr);
    EXPECT_EQ(RegisteredWindowList(TWindowListKind::Charts), FormChartList);
    EXPECT_EQ(ChartDropTarget(), static_cast<TChartDropTarget *>(FormChartList));
    EXPECT_NE(dynamic_cast<TChartValueReceiver *>(RegisteredWindowList(TWindowListKind::Charts)), nullptr);
    FormChartList->Add(nullptr, QStringLiteral("A"))->show();
    CloseAllAndFreeChartWindows();
    EXPECT_EQ(FormChartList, nullptr);
    EXPECT_EQ(RegisteredWindowList(TWindowListKind::Charts), nullptr);
    EXPECT_EQ(ChartDropTarget(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

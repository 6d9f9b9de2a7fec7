// How many charts and lines a chart window holds, and what asks for more:
// the window's own commands, a chart.ini that came with a project and a
// record from outside (imported, or crafted). Records are built byte by byte
// where the blocks and counts are the point.

#include <gtest/gtest.h>

#include "charts/ChartProject.h"
#include "charts/ChartFixture.h"
#include "charts/RecordViewerFixture.h"
#include "charts/Chartframelist.h"
#include "charts/Chartviewframelist.h"
#include "charts/Formchartlist.h"
#include "charts/Recordfile.h"
#include "charts/Ufchart.h"
#include "charts/Ufchartview.h"
#include "common/FakeDialogs.h"
#include "common/TestUtil.h"
#include "shell/Dirs.h"
#include "shell/Fastini.h"
#include "shell/Settings.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtEndian>

#include <algorithm>
#include <vector>

namespace {

using namespace charttest;
using kortest::TFakeDialogs;

constexpr double kT0 = 46083 + 10 / 24.0;   // 2 March 2026 10:00
constexpr double kSec = 1.0 / 86400;

// A record of frames charts, each of lines lines of two points; the counts
// are written as given (frameCount < 0: the number of frames).
QByteArray Record(int frames, int lines, qint64 frameCount = -1)
{
    TRecordOut out;
    WriteRecordHeader(out, kT0, 1, qint32(frameCount < 0 ? frames : frameCount));
    for (int f = 0; f < frames; ++f) {
        TRecordFrameHead head;
        head.Caption = QStringLiteral("График %1").arg(f + 1);
        head.Height = 60;
        WriteRecordFrame(out, head, lines);
        for (int l = 0; l < lines; ++l) {
            TRecordLineHead line;
            line.Name = QStringLiteral("Линия %1").arg(l + 1);
            TSeriesBuffer points;
            points.SetActive(true);
            points.Add(kT0, l);
            points.Add(kT0 + kSec, l + 1);
            WriteRecordLine(out, line, points);
        }
    }
    return out.Memory();
}

class RecordLimits : public charttest::TRecordViewerTest
{
protected:
    QString Open(const QByteArray &bytes)
    {
        m_dialogs.calls.clear();
        return WriteAndLoad(bytes);
    }
};

// A record of lines[f] lines in chart f; line l of chart f has the values
// f * 1000 + l and one more.
QByteArray RecordOfLines(const std::vector<int> &lines)
{
    TRecordOut out;
    WriteRecordHeader(out, kT0, 1, qint32(lines.size()));
    for (int f = 0; f < int(lines.size()); ++f) {
        TRecordFrameHead head;
        head.Caption = QStringLiteral("График %1").arg(f + 1);
        head.Height = 60;
        WriteRecordFrame(out, head, lines[std::size_t(f)]);
        for (int l = 0; l < lines[std::size_t(f)]; ++l) {
            TRecordLineHead line;
            line.Name = QStringLiteral("Линия %1.%2").arg(f + 1).arg(l + 1);
            TSeriesBuffer points;
            points.SetActive(true);
            points.Add(kT0, f * 1000 + l);
            points.Add(kT0 + kSec, f * 1000 + l + 1);
            WriteRecordLine(out, line, points);
        }
    }
    return out.Memory();
}

// A record with more charts, or more lines in a chart, than a window shows
// (earlier versions and other tools made such records) opens its first
// charts with their first lines, each with its own values, up to what a
// window shows; one message names the file and what was left out. Up to
// those limits a record opens without a word.
TEST_F(RecordLimits, MoreChartsOrLinesThanAWindowShowsOpenInPart)
{
    constexpr int kF = kMaxChartFrames;
    constexpr int kL = kMaxChartLines;
    const QString limits = QStringLiteral(" открыта не вся: окно графиков показывает не больше 64 графиков и не больше"
                                          " 64 линий на графике.");
    std::vector<int> moreCharts(kF + 2, 1);
    std::vector<int> both(kF + 2, 1);
    both.front() = kL + 6;
    both.back() = 70;
    const struct
    {
        const char *name;
        std::vector<int> lines;
        QString left;  // the message after the limits; none when empty
    } kCases[] = {
        {"as many charts as a window makes", std::vector<int>(kF, 1), {}},
        {"as many lines as a chart makes", {kL}, {}},
        {"two charts more", moreCharts, QStringLiteral(" Не показано графиков: 2 (линий на них: 2).")},
        {"two empty charts more", std::vector<int>(kF + 2, 0), QStringLiteral(" Не показано графиков: 2.")},
        {"a chart of 70 lines among others", {2, 70, 3},
         QStringLiteral(" Не показано линий на показанных графиках: 6.")},
        {"both", both,
         QStringLiteral(" Не показано графиков: 2 (линий на них: 71). Не показано линий на показанных графиках: 6.")},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        const QString path = Open(RecordOfLines(c.lines));
        EXPECT_TRUE(m_view->LastRead.IsWhole()) << m_view->LastRead.Why.toStdString();
        const int frames = std::min(int(c.lines.size()), kF);
        ASSERT_EQ(m_view->Frames->Count(), frames);
        int lineIndex = 0;
        for (int f = 0; f < frames; ++f) {
            SCOPED_TRACE(f);
            TFrameChartView *frame = m_view->Frames->Get(f);
            EXPECT_EQ(frame->Caption(), QStringLiteral("График %1").arg(f + 1));
            const int lines = std::min(c.lines[std::size_t(f)], kL);
            ASSERT_EQ(frame->LineCount(), lines);
            for (int l = 0; l < lines; ++l) {
                const TChartLine *line = frame->Line(l);
                EXPECT_EQ(line->Title(), QStringLiteral("Линия %1.%2").arg(f + 1).arg(l + 1));
                ASSERT_EQ(line->Points.Count(), 2);
                EXPECT_EQ(line->Points.Y(0), f * 1000 + l);
                EXPECT_EQ(line->Points.Y(1), f * 1000 + l + 1);
            }
            lineIndex += lines;
        }
        EXPECT_EQ(int(m_view->LineSources.size()), lineIndex);
        if (c.left.isEmpty()) {
            EXPECT_TRUE(m_dialogs.calls.empty());
        } else {
            ASSERT_EQ(m_dialogs.calls.size(), 1u);
            EXPECT_EQ(m_dialogs.calls[0].kind, TFakeDialogs::TKind::MessageError);
            EXPECT_EQ(m_dialogs.calls[0].caption, QStringLiteral("Внимание"));
            EXPECT_EQ(m_dialogs.calls[0].text, QStringLiteral("Запись \"") + path + QLatin1Char('"') + limits + c.left);
        }
    }
}

// Frames added one by one stand in the column in their order, each with its
// splitter under it, and the column ends in its stretch.
TEST_F(RecordLimits, ChartsOfARecordStackInTheirOrder)
{
    Open(Record(kMaxChartFrames, 0));
    ASSERT_EQ(m_view->Frames->Count(), kMaxChartFrames);
    auto *column = qobject_cast<QVBoxLayout *>(m_view->FramesBox->layout());
    ASSERT_NE(column, nullptr);
    ASSERT_EQ(column->count(), 2 * kMaxChartFrames + 1);
    for (int f = 0; f < kMaxChartFrames; ++f) {
        SCOPED_TRACE(f);
        TFrameChartView *frame = m_view->Frames->Get(f);
        EXPECT_EQ(column->itemAt(2 * f)->widget(), frame);
        EXPECT_EQ(column->itemAt(2 * f + 1)->widget(), frame->Splitter());
        EXPECT_EQ(frame->Caption(), QStringLiteral("График %1").arg(f + 1));
        EXPECT_EQ(frame->StaticText1->text(), QStringLiteral(" %1 ").arg(f + 1));
        EXPECT_TRUE(frame->isVisibleTo(m_view));
        if (f > 0) {
            EXPECT_LT(m_view->Frames->Get(f - 1)->y(), frame->y());
        }
    }
    EXPECT_NE(column->itemAt(2 * kMaxChartFrames)->spacerItem(), nullptr);
    EXPECT_TRUE(m_view->FramesBox->isVisibleTo(m_view));
}

// A count the blocks do not fill, -1 among them, shows the blocks that are
// there; a cut just after a caption or a name keeps that chart or line.
TEST_F(RecordLimits, CountsAndCutsKeepTheBlocksPresent)
{
    const QByteArray three = Record(3, 2);
    QByteArray minusOne = three;
    qToLittleEndian(quint32(0xFFFFFFFF), minusOne.data() + 21);
    const qint64 frameSize = 138 + 2 * (285 + 2 * 16);
    const qint64 secondFrame = 25 + frameSize;
    const struct
    {
        const char *name;
        QByteArray bytes;
        int frames;
        int linesOfLast;
        QString lastLine;
    } kCases[] = {
        {"frame count -1", minusOne, 3, 2, QStringLiteral("Линия 2")},
        {"cut after the second frame's caption", three.left(secondFrame + 76), 2, 0, QString()},
        {"cut after its first line's name", three.left(secondFrame + 138 + 138), 2, 1, QStringLiteral("Линия 1")},
        {"cut inside its first line's name", three.left(secondFrame + 138 + 100), 2, 0, QString()},
        {"cut inside its caption", three.left(secondFrame + 40), 1, 2, QStringLiteral("Линия 2")},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        Open(c.bytes);
        EXPECT_FALSE(m_view->LastRead.IsWhole());
        ASSERT_EQ(m_view->Frames->Count(), c.frames);
        TFrameChartView *last = m_view->Frames->Get(c.frames - 1);
        EXPECT_EQ(last->Caption(), QStringLiteral("График %1").arg(c.frames));
        ASSERT_EQ(last->LineCount(), c.linesOfLast);
        if (c.linesOfLast > 0) {
            EXPECT_EQ(last->Line(c.linesOfLast - 1)->Title(), c.lastLine);
        }
        ASSERT_EQ(m_dialogs.calls.size(), 1u) << "a record cut short is said to be";
        EXPECT_TRUE(m_dialogs.calls[0].text.contains(QStringLiteral(" обрывается на байте ")))
            << m_dialogs.calls[0].text.toStdString();
    }
}

// ---------------------------------------------------------------------------
// The live chart window

class WindowLimits : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        charttest::OpenTestProject(m_root.path());
        m_clock = std::make_unique<TScopedNowClock>([this] { return DateTimeToQDateTime(m_now); });
        m_list = std::make_unique<TFormChartList>(&m_maps);
        FormChartList = m_list.get();
        m_window = m_list->Add(nullptr, QStringLiteral("Окно"));
        m_window->show();
    }
    void TearDown() override
    {
        m_list.reset();
        FormChartList = nullptr;
        charttest::CloseTestProject();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QTemporaryDir m_root;
    TFakeDialogs m_dialogs;
    TFakeMaps m_maps;
    TDateTime m_now = kT0;
    std::unique_ptr<TScopedNowClock> m_clock;
    std::unique_ptr<TFormChartList> m_list;
    TFormChart *m_window = nullptr;
};

TEST_F(WindowLimits, TheWindowMakesNoMoreChartsOrLinesThanItHolds)
{
    for (int f = 0; f < kMaxChartFrames; ++f)
        ASSERT_NE(m_window->AddNetVarToFrame(nullptr, f, 1, QString()), nullptr) << f;
    EXPECT_TRUE(m_dialogs.calls.empty());
    EXPECT_EQ(m_window->AddNetVarToFrame(nullptr, kMaxChartFrames, 1, QString()), nullptr);
    EXPECT_EQ(m_window->Frames->Count(), kMaxChartFrames);
    ASSERT_EQ(m_dialogs.calls.size(), 1u);
    EXPECT_EQ(m_dialogs.calls[0].kind, TFakeDialogs::TKind::MessageError);

    TChartFrame *frame = m_window->Frames->Get(0);
    for (int l = 1; l < kMaxChartLines; ++l)
        ASSERT_NE(m_window->AddNetVarToFrame(frame, 1000 + l, 1, QString()), nullptr) << l;
    ASSERT_EQ(frame->Lines().Count(), kMaxChartLines);
    m_dialogs.calls.clear();
    EXPECT_EQ(m_window->AddNetVarToFrame(frame, 2000, 1, QString()), nullptr);
    ASSERT_EQ(m_dialogs.calls.size(), 1u);
    EXPECT_EQ(frame->Lines().Count(), kMaxChartLines);
    // A value the chart already shows is still found there.
    m_dialogs.calls.clear();
    EXPECT_EQ(m_window->AddNetVarToFrame(frame, 1001, 1, QString()), frame->Lines().Get(1));
    EXPECT_TRUE(m_dialogs.calls.empty());
}

// A chart.ini that came with a project asks for more: the window takes what
// it holds, in order, and says what it left, naming the file.
TEST_F(WindowLimits, AChartIniAskingForMoreLoadsWhatAWindowHolds)
{
    const QString path = GetProjectDir() + QStringLiteral("chart.ini");
    TFastIni ini(path, true);
    const QString window = QStringLiteral("CHART_0");
    ini.WriteString(window, QStringLiteral("Caption"), QStringLiteral("Из проекта"));
    for (int f = 0; f < kMaxChartFrames + 2; ++f) {
        const QString frame = window + QStringLiteral("_FR_") + QString::number(f);
        ini.WriteInteger(frame, QStringLiteral("Height"), 60);
        ini.WriteString(frame, QStringLiteral("Caption"), QStringLiteral("График %1").arg(f + 1));
        const int lines = f == 0 ? kMaxChartLines + 3 : 1;
        for (int l = 0; l < lines; ++l) {
            const QString line = ChartLineSection(frame, l);
            ini.WriteInteger(line, QStringLiteral("Type"), 3);
            ini.WriteInteger(line, QStringLiteral("NvIndex"), l);
        }
    }
    TFormChart *restored = m_list->Add(nullptr, QString());
    ASSERT_TRUE(restored->LoadFromIni(ini, window));
    restored->show();
    QCoreApplication::processEvents();

    ASSERT_EQ(restored->Frames->Count(), kMaxChartFrames);
    EXPECT_EQ(restored->Frames->Get(0)->Lines().Count(), kMaxChartLines);
    for (int f = 0; f < kMaxChartFrames; ++f) {
        SCOPED_TRACE(f);
        EXPECT_EQ(restored->Frames->Get(f)->Caption(), QStringLiteral("График %1").arg(f + 1));
        if (f > 0) {
            EXPECT_LT(restored->Frames->Get(f - 1)->y(), restored->Frames->Get(f)->y());
        }
    }
    ASSERT_EQ(m_dialogs.calls.size(), 1u);
    const QString text = m_dialogs.calls[0].text;
    EXPECT_TRUE(text.contains(path)) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("графиков: 2, линий: 3"))) << text.toStdString();
}

// A chart's height in a chart.ini from outside is held to what the record
// viewer gives its charts; every height the window makes itself comes back
// as stored, byte for byte, through a save. Heights that were taken as read
// made the column of charts taller than Qt lets a widget be, so the charts
// below could not be scrolled to.
TEST_F(WindowLimits, AChartHeightFromAFileIsHeldAndANormalOneKept)
{
    const struct
    {
        const char *stored;
        int height;
    } kCases[] = {
        {"200", 200},       {"50", 50},         {"333", 333},       {"10000", 10000},
        {"10001", 10000},   {"6777215", 10000}, {"2147483647", 10000}, {"49", 50},
        {"0", 50},          {"-2147483648", 50},
    };
    const QString window = QStringLiteral("CHART_0");
    TFastIni ini(GetProjectDir() + QStringLiteral("chart.ini"), true);
    ini.WriteString(window, QStringLiteral("Caption"), QStringLiteral("Из проекта"));
    int f = 0;
    for (const auto &c : kCases) {
        const QString frame = window + QStringLiteral("_FR_") + QString::number(f++);
        ini.WriteString(frame, QStringLiteral("Height"), QString::fromLatin1(c.stored));
    }
    TFormChart *restored = m_list->Add(nullptr, QString());
    ASSERT_TRUE(restored->LoadFromIni(ini, window));
    restored->show();
    QCoreApplication::processEvents();
    ASSERT_EQ(restored->Frames->Count(), int(std::size(kCases)));

    TFastIni saved(GetProjectDir() + QStringLiteral("saved.ini"), true);
    restored->SaveToIni(saved, window);
    f = 0;
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.stored);
        const QString frame = window + QStringLiteral("_FR_") + QString::number(f);
        EXPECT_EQ(restored->Frames->Get(f++)->height(), c.height);
        const QString back = saved.ReadString(frame, QStringLiteral("Height"), QString());
        if (c.height == QString::fromLatin1(c.stored).toInt()) {
            EXPECT_EQ(back, QString::fromLatin1(c.stored));
        } else {
            EXPECT_EQ(back, QString::number(c.height));
        }
    }
    EXPECT_TRUE(m_dialogs.calls.empty());
}

// Three charts of an absurd height in one window: each is held, the column
// holds them all, and the last can be scrolled to.
TEST_F(WindowLimits, TallChartsFromAFileCanAllBeScrolledTo)
{
    const QString window = QStringLiteral("CHART_0");
    TFastIni ini(GetProjectDir() + QStringLiteral("chart.ini"), true);
    ini.WriteString(window, QStringLiteral("Caption"), QStringLiteral("Высокие"));
    for (int f = 0; f < 3; ++f)
        ini.WriteInteger(window + QStringLiteral("_FR_") + QString::number(f), QStringLiteral("Height"), 6777215);
    TFormChart *restored = m_list->Add(nullptr, QString());
    ASSERT_TRUE(restored->LoadFromIni(ini, window));
    restored->show();
    QCoreApplication::processEvents();
    ASSERT_EQ(restored->Frames->Count(), 3);
    TChartFrame *last = restored->Frames->Get(2);
    EXPECT_LE(last->height(), 10000);
    EXPECT_LE(last->y() + last->height(), last->parentWidget()->height());

    // The grow picture stops at the same height.
    last->ImageDownMouseDown();
    EXPECT_EQ(last->height(), 10000);
}

// A chart.ini asking for more chart windows than a project opens: the first
// ones open in order, a message names the file and how many were left out;
// exactly as many as open say nothing.
TEST_F(WindowLimits, AChartIniAskingForMoreWindowsOpensWhatAProjectHolds)
{
    const QString path = GetProjectDir() + QStringLiteral("chart.ini");
    for (const int extra : {0, 3}) {
        SCOPED_TRACE(extra);
        {
            TFastIni ini(path, true);
            for (int w = 0; w < kMaxChartWindows + extra; ++w)
                ini.WriteString(QStringLiteral("CHART_") + QString::number(w), QStringLiteral("Caption"),
                                QStringLiteral("Окно %1").arg(w + 1));
            ASSERT_TRUE(ini.Save());
        }
        m_list->CloseAllWindows();
        m_dialogs.calls.clear();
        m_list->LoadFromFile();

        ASSERT_EQ(m_list->Count(), kMaxChartWindows);
        for (int w = 0; w < kMaxChartWindows; ++w)
            EXPECT_EQ(m_list->Get(w)->windowTitle(), QStringLiteral("Окно %1").arg(w + 1)) << w;
        if (extra == 0) {
            EXPECT_TRUE(m_dialogs.calls.empty());
            continue;
        }
        ASSERT_EQ(m_dialogs.calls.size(), 1u);
        EXPECT_EQ(m_dialogs.calls[0].kind, TFakeDialogs::TKind::MessageError);
        const QString text = m_dialogs.calls[0].text;
        EXPECT_TRUE(text.contains(path)) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("не загружено окон: 3"))) << text.toStdString();
    }
}

} // namespace

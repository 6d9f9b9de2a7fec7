// Recording in the live chart window: the page's buttons and time label, the
// record file the stop writes into the project's Records folder, a stop that
// fails and is tried again, lines and charts added while recording, and
// closing the window, the project or the program while recording.

#include <gtest/gtest.h>

#include "charts/ChartProject.h"
#include "charts/ChartFixture.h"
#include "charts/Chartframelist.h"
#include "charts/Formchartlist.h"
#include "charts/Recordfile.h"
#include "charts/Ufchart.h"
#include "common/FakeDialogs.h"
#include "common/TestUtil.h"
#include "shell/Dirs.h"
#include "shell/Fastini.h"
#include "shell/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

using namespace charttest;
using kortest::TFakeDialogs;

// One second as a fraction of a day, the unit TDateTime counts in.
constexpr double kSec = 1.0 / 86400.0;

// A time on one fixed day. The result of TryEncodeDateTime is not checked, so an encoding failure
// gives 0.
TDateTime At(int h, int m, int s)
{
    TDateTime t = 0;
    TryEncodeDateTime({2026, 3, 2, h, m, s, 0}, t);
    return t;
}

// Same scope guard as in the record tests: sets the buffer capacity limit for tests and sets it
// back to 0 when the scope ends.
struct TLimit
{
    explicit TLimit(qint64 points) { TSeriesBuffer::SetCapacityLimitForTests(points); }
    ~TLimit() { TSeriesBuffer::SetCapacityLimitForTests(0); }
};

class ChartRecording : public ::testing::Test
{
protected:
    // Order matters here. The project is opened in the temporary folder first, so GetProjectDir,
    // and with it Records(), points inside it. The clock is installed before any window exists,
    // and the global FormChartList is set before windows are added.
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        charttest::OpenTestProject(m_root.path());
        m_clock = std::make_unique<TScopedNowClock>([this] { return DateTimeToQDateTime(m_now); });
        m_list = std::make_unique<TFormChartList>(&m_maps);
        FormChartList = m_list.get();
        m_plc = m_maps.AddPlc(QStringLiteral("127.0.29.30"));
        m_plc->SetName(QStringLiteral("Котёл"));
        m_window = m_list->Add(nullptr, QStringLiteral("Окно"));
        m_window->show();
    }
    // The list and its windows are destroyed while the project is still open, and the global
    // pointer is cleared before CloseTestProject. Flushing the posted deferred deletes runs any
    // deleteLater from closed windows inside this test.
    void TearDown() override
    {
        m_list.reset();
        FormChartList = nullptr;
        charttest::CloseTestProject();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QString Records() const { return GetProjectDir() + QStringLiteral("Records"); }
    // Files sorted by name, hidden ones included, so every file a stop leaves in the folder is
    // counted.
    QStringList Files() const { return QDir(Records()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
    TRecord Read(const QString &name) const
    {
        TRecord r;
        // The whole file is read and must parse as a complete record; the file name is added to
        // the failure message.
        const TRecordReadResult res = ReadRecord(kortest::ReadAll(Records() + u'/' + name), r);
        EXPECT_TRUE(res.IsWhole()) << name.toStdString() << ": " << res.Why.toStdString();
        return r;
    }
    // With no frame given, the window puts the line into a new chart; with a frame, the line is
    // added to that chart.
    TChartLine *AddWp(const QString &caption, TChartFrame *frame = nullptr)
    {
        return m_window->AddWpToFrame(frame, *m_plc, ControlPoint(caption), 0);
    }
    // Blocks the Records folder: a file of that name (root writes into a
    // read-only folder all the same).
    void BlockRecords() { ASSERT_TRUE(kortest::WriteAll(Records(), "not a folder")); }
    void UnblockRecords() { ASSERT_TRUE(QFile::remove(Records())); }

    QTemporaryDir m_root;
    TFakeDialogs m_dialogs;
    TFakeMaps m_maps;
    // Every file name below comes from this clock, so the names are fixed and known in advance.
    TDateTime m_now = At(12, 0, 0);
    std::unique_ptr<TScopedNowClock> m_clock;
    std::unique_ptr<TFormChartList> m_list;
    TPlc *m_plc = nullptr;
    TFormChart *m_window = nullptr;
};

TEST_F(ChartRecording, StartAndStopWriteTheWindowAsItIs)
{
    TChartLine *a = AddWp(QStringLiteral("Давление"));
    a->Mul = 10;
    for (int i = 0; i < 3; ++i)
        a->AddPoint(m_now + i * kSec, i);   // 0, 10, 20
    TChartLine *b = m_window->AddNetVarToFrame(nullptr, 7, 2, QString());
    TChartFrame *f1 = m_window->Frames->Get(1);
    // A 70-character caption; the record keeps only its first 63 characters.
    f1->SetCaption(QString(70, QLatin1Char('x')));
    f1->SetScale(false, -5, 50);
    f1->SetChartColor(RgbToColor(10, 20, 30));
    // Index 2 is expected back in the record's XLabel field.
    m_window->SetHmsIndex(2);

    EXPECT_TRUE(m_window->SpeedButtonStartRec->isEnabled());
    EXPECT_FALSE(m_window->SpeedButtonStopRec->isEnabled());
    m_now += 5 * kSec;
    // The start happens at 12:00:05, five seconds after the points were added, and the record's
    // Start field takes this time.
    m_window->SpeedButtonStartRec->click();
    EXPECT_TRUE(m_window->Recording());
    EXPECT_FALSE(m_window->SpeedButtonStartRec->isEnabled());
    EXPECT_TRUE(m_window->SpeedButtonStopRec->isEnabled());
    EXPECT_FALSE(m_window->LabelRecTime->isHidden());
    EXPECT_EQ(m_window->LabelRecTime->text(), QStringLiteral("00:00:00"));
    // The label moves with the window's tick.
    m_now += 65 * kSec;
    m_window->Timer1Timer();
    EXPECT_EQ(m_window->LabelRecTime->text(), QStringLiteral("00:01:05"));
    // With Mul 10 this adds 25 as the fourth recorded point, after the three seeded ones.
    m_window->SetFloatValue(a->Id, 2.5f);
    b->AddPoint(m_now, -1);

    m_now = At(13, 4, 5);
    m_window->SpeedButtonStopRec->click();
    EXPECT_TRUE(m_dialogs.calls.empty());   // success is silent
    EXPECT_FALSE(m_window->Recording());
    EXPECT_TRUE(m_window->SpeedButtonStartRec->isEnabled());
    EXPECT_FALSE(m_window->SpeedButtonStopRec->isEnabled());
    EXPECT_TRUE(m_window->LabelRecTime->isHidden());
    EXPECT_EQ(a->Recorder.Count(), 0);
    // The file is named after the stop time, with the colons of the time written as underscores.
    ASSERT_EQ(Files(), QStringList{QStringLiteral("02 мар 2026 13_04_05.dat")});

    const TRecord r = Read(Files()[0]);
    EXPECT_EQ(r.Start, At(12, 0, 5));
    EXPECT_EQ(r.XLabel, 2);
    ASSERT_EQ(r.Frames.size(), 2u);
    const TRecordFrame &fa = r.Frames[0];
    EXPECT_EQ(fa.Head.ValueFormat, QStringLiteral("0.###"));
    EXPECT_EQ(fa.Head.Height, m_window->Frames->Get(0)->height());
    ASSERT_EQ(fa.Lines.size(), 1u);
    EXPECT_EQ(fa.Lines[0].Head.Name, QStringLiteral("Давление"));
    EXPECT_EQ(fa.Lines[0].Head.Source, m_plc->GetTitle());
    EXPECT_EQ(fa.Lines[0].Head.Mul, 10.0);
    ASSERT_EQ(fa.Lines[0].Points.size(), 4u);
    EXPECT_EQ(fa.Lines[0].Points[0].Y, 0.0);
    EXPECT_EQ(fa.Lines[0].Points[2].Y, 20.0);
    EXPECT_EQ(fa.Lines[0].Points[3].Y, 25.0);
    const TRecordFrame &fb = r.Frames[1];
    // The 70-character caption comes back cut to 63 characters.
    EXPECT_EQ(fb.Head.Caption, QString(63, QLatin1Char('x')));
    // SetScale(false, -5, 50) is recorded as AutoAxis 0 with minimum -5 and maximum 50.
    EXPECT_EQ(fb.Head.AutoAxis, 0);
    EXPECT_EQ(fb.Head.Minimum, -5.0);
    EXPECT_EQ(fb.Head.Maximum, 50.0);
    EXPECT_EQ(fb.Head.Color, RgbToColor(10, 20, 30));
    ASSERT_EQ(fb.Lines.size(), 1u);
    EXPECT_EQ(fb.Lines[0].Head.Source, QStringLiteral("Сетевая переменная: 7.2"));
    ASSERT_EQ(fb.Lines[0].Points.size(), 1u);
    EXPECT_EQ(fb.Lines[0].Points[0].Y, -1.0);
}

TEST_F(ChartRecording, StartAndStopAtOnceAndTwiceInOneSecond)
{
    TChartLine *a = AddWp(QStringLiteral("Т1"));
    a->AddPoint(m_now - 2 * kSec, 1);
    a->AddPoint(m_now - kSec, 2);
    for (int i = 0; i < 2; ++i) {
        m_window->SpeedButtonStartRecClick();
        m_window->SpeedButtonStopRecClick();
    }
    EXPECT_TRUE(m_dialogs.calls.empty());
    // Both stops fall in the same second. The second file gets " (2)" added to its name, and
    // because Files() sorts by name it is listed first.
    EXPECT_EQ(Files(), (QStringList{QStringLiteral("02 мар 2026 12_00_00 (2).dat"),
                                    QStringLiteral("02 мар 2026 12_00_00.dat")}));
    for (const QString &name : Files()) {
        const TRecord r = Read(name);
        ASSERT_EQ(r.Frames.size(), 1u);
        // Both points from before the start are seeded into each recording, so both files hold the
        // same two values.
        ASSERT_EQ(r.Frames[0].Lines[0].Points.size(), 2u);
        EXPECT_EQ(r.Frames[0].Lines[0].Points[0].Y, 1.0);
        EXPECT_EQ(r.Frames[0].Lines[0].Points[1].Y, 2.0);
    }
    // A window without charts writes a header alone.
    m_list->Add(nullptr, QStringLiteral("Пустое"))->show();
    // The window added just now is second in the list.
    TFormChart *empty = m_list->Get(1);
    m_now += 2 * kSec;
    empty->SpeedButtonStartRecClick();
    empty->SpeedButtonStopRecClick();
    // A window with no charts still produces a file: the header alone, 25 bytes long.
    EXPECT_EQ(QFileInfo(Records() + QStringLiteral("/02 мар 2026 12_00_02.dat")).size(), 25);
}

TEST_F(ChartRecording, AFailedStopKeepsRecordingAndTheRetryHoldsEveryPoint)
{
    TChartLine *a = AddWp(QStringLiteral("Т1"));
    a->AddPoint(m_now, 1);
    m_window->SpeedButtonStartRecClick();
    // Blocking the folder after the start means only the stop's write fails.
    BlockRecords();
    m_now += kSec;
    a->AddPoint(m_now, 2);
    m_window->SpeedButtonStopRecClick();
    ASSERT_EQ(m_dialogs.calls.size(), 1u);
    EXPECT_EQ(m_dialogs.calls[0].kind, TFakeDialogs::TKind::MessageError);
    // The error names the Records path. The window stays in recording mode with its buttons and
    // label unchanged, and the recorder keeps both points.
    EXPECT_TRUE(m_dialogs.calls[0].text.contains(Records())) << m_dialogs.calls[0].text.toStdString();
    EXPECT_TRUE(m_window->Recording());
    EXPECT_FALSE(m_window->SpeedButtonStartRec->isEnabled());
    EXPECT_TRUE(m_window->SpeedButtonStopRec->isEnabled());
    EXPECT_FALSE(m_window->LabelRecTime->isHidden());
    EXPECT_EQ(a->Recorder.Count(), 2);

    // Recording goes on; the retry writes everything.
    m_now += kSec;
    a->AddPoint(m_now, 3);
    UnblockRecords();
    m_window->SpeedButtonStopRecClick();
    // Still one dialog: the successful retry adds no message. The file holds all three points,
    // including the one added after the failure.
    EXPECT_EQ(m_dialogs.calls.size(), 1u);
    EXPECT_FALSE(m_window->Recording());
    ASSERT_EQ(Files().size(), 1);
    const TRecord r = Read(Files()[0]);
    ASSERT_EQ(r.Frames[0].Lines[0].Points.size(), 3u);
    EXPECT_EQ(r.Frames[0].Lines[0].Points[2].Y, 3.0);
}

TEST_F(ChartRecording, LinesAndChartsAddedWhileRecordingRecordFromThen)
{
    TChartLine *a = AddWp(QStringLiteral("Т1"));
    a->AddPoint(m_now, 1);
    m_window->SpeedButtonStartRecClick();
    // One more line in the same chart, one in a new chart.
    TChartLine *b = AddWp(QStringLiteral("Т2"), m_window->Frames->Get(0));
    TChartLine *c = m_window->AddNetVarToFrame(nullptr, 1, 1, QStringLiteral("Сеть"));
    ASSERT_EQ(m_window->Frames->Count(), 2);
    m_now += kSec;
    b->AddPoint(m_now, 2);
    c->AddPoint(m_now, 3);
    m_window->SpeedButtonStopRecClick();
    const TRecord r = Read(Files()[0]);
    ASSERT_EQ(r.Frames.size(), 2u);
    ASSERT_EQ(r.Frames[0].Lines.size(), 2u);
    // a was seeded with its one point from before the start and got nothing after it.
    EXPECT_EQ(r.Frames[0].Lines[0].Points.size(), 1u);
    ASSERT_EQ(r.Frames[0].Lines[1].Points.size(), 1u);
    EXPECT_EQ(r.Frames[0].Lines[1].Points[0].Y, 2.0);
    ASSERT_EQ(r.Frames[1].Lines[0].Points.size(), 1u);
    EXPECT_EQ(r.Frames[1].Lines[0].Points[0].Y, 3.0);
    // After the stop a new chart does not record.
    TChartLine *d = m_window->AddNetVarToFrame(nullptr, 2, 1, QString());
    EXPECT_FALSE(d->Recorder.Active());
}

TEST_F(ChartRecording, PointsLostForWantOfMemoryAreToldAtTheStop)
{
    TChartLine *a = AddWp(QStringLiteral("Т1"));
    m_window->SpeedButtonStartRecClick();
    {
        // The cap is one buffer step, and kStep + 2 points are added, so 2 points are lost.
        TLimit limit(TSeriesBuffer::kStep);
        for (int i = 0; i < TSeriesBuffer::kStep + 2; ++i)
            a->AddPoint(m_now + i * kSec, i);
    }
    m_window->SpeedButtonStopRecClick();
    ASSERT_EQ(Files().size(), 1);
    ASSERT_EQ(m_dialogs.calls.size(), 1u);
    // The stop still writes the file, then shows one message with the number of lost points and
    // the file's name.
    EXPECT_TRUE(m_dialogs.calls[0].text.contains(QStringLiteral("потеряно точек: 2"))) << m_dialogs.calls[0].text.toStdString();
    EXPECT_TRUE(m_dialogs.calls[0].text.contains(Files()[0]));
    EXPECT_EQ(Read(Files()[0]).Frames[0].Lines[0].Points.size(), std::size_t(TSeriesBuffer::kStep));
}

TEST_F(ChartRecording, ClosingTheWindowWritesTheRecordFirst)
{
    TChartLine *a = AddWp(QStringLiteral("Т1"));
    m_window->SpeedButtonStartRecClick();
    a->AddPoint(m_now, 1);
    QPointer<TFormChart> window = m_window;

    // The record cannot be written: the user's close is refused.
    BlockRecords();
    // While the record cannot be written, close() returns false. After one error dialog and a
    // flush of deferred deletes, the window is still alive, visible and recording.
    EXPECT_FALSE(window->close());
    ASSERT_EQ(m_dialogs.calls.size(), 1u);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->Recording());

    UnblockRecords();
    m_now += kSec;
    a->AddPoint(m_now, 2);
    // Once the folder is back, the same close succeeds and writes the record. The window is
    // deleted at the deferred-delete flush, which clears the QPointer.
    EXPECT_TRUE(window->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window);
    ASSERT_EQ(Files().size(), 1);
    EXPECT_EQ(Read(Files()[0]).Frames[0].Lines[0].Points.size(), 2u);
}

TEST_F(ChartRecording, ClosingTheProjectOrTheProgramWritesTheRecord)
{
    const struct
    {
        const char *name;
        bool blocked;
        bool program;
    } kCases[] = {
        {"project closed", false, false},
        {"program ends", false, true},
        {"project closed, record cannot be written", true, false},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // The program-ends case destroys the list, so a later case needs a new list and a new
        // global pointer.
        if (!m_list) {
            m_list = std::make_unique<TFormChartList>(&m_maps);
            FormChartList = m_list.get();
        }
        // Either a Records folder or the file that blocks it may be left from an earlier case.
        // Both are removed so each case counts only its own file.
        QDir(Records()).removeRecursively();
        QFile::remove(Records());
        m_dialogs.calls.clear();
        m_window = m_list->Add(nullptr, QStringLiteral("Окно"));
        m_window->show();
        TChartLine *a = AddWp(QStringLiteral("Т1"));
        a->AddPoint(m_now, 1);
        m_window->SpeedButtonStartRecClick();
        m_now += kSec;
        a->AddPoint(m_now, 2);
        if (c.blocked)
            BlockRecords();
        QPointer<TFormChart> window = m_window;
        if (c.program) {
            // The list is destroyed outright instead of calling CloseAll.
            m_list.reset();   // the list of a program that ends closes its windows
            FormChartList = nullptr;
        } else {
            m_list->CloseAll();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(window);   // closed either way
        // Unlike a user's close, closing the project still closes the window when the write fails,
        // with an error dialog naming Records and no file left.
        if (c.blocked) {
            ASSERT_EQ(m_dialogs.calls.size(), 1u);
            EXPECT_EQ(m_dialogs.calls[0].kind, TFakeDialogs::TKind::MessageError);
            EXPECT_TRUE(m_dialogs.calls[0].text.contains(Records()));
            UnblockRecords();
        } else {
            EXPECT_TRUE(m_dialogs.calls.empty());
            ASSERT_EQ(Files().size(), 1);
            EXPECT_EQ(Read(Files()[0]).Frames[0].Lines[0].Points.size(), 2u);
        }
        // The clock moves on, so each case starts and stops at a later second.
        m_now += 5 * kSec;
    }
}

} // namespace

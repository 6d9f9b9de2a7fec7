// Recording chart lines: the seed from the line's store, values as plotted,
// a line that arrives while recording, a recorder out of memory, and the line
// blocks the list writes.

#include <gtest/gtest.h>

#include "charts/ChartFixture.h"
#include "charts/Recordfile.h"

namespace {

using namespace charttest;

// The controller's address; the source text of a line on this controller is expected to contain
// it.
const QString kIp = QStringLiteral("127.0.29.1");

// Sets the test capacity limit of TSeriesBuffer for as long as the object lives and sets it back
// to 0 on destruction, so a limit set inside a block never reaches later steps or tests.
struct TLimit
{
    explicit TLimit(qint64 points) { TSeriesBuffer::SetCapacityLimitForTests(points); }
    ~TLimit() { TSeriesBuffer::SetCapacityLimitForTests(0); }
};

class TChartRecordTest : public ::testing::Test
{
protected:
    // m_maps is declared before m_lines, so it is already constructed when the list takes its
    // address. The clock reads m_now, so every time stamp the list takes from the clock is
    // whatever the test last assigned to m_now.
    TChartRecordTest() : m_lines(&m_maps)
    {
        m_clock = std::make_unique<TScopedNowClock>([this] { return DateTimeToQDateTime(m_now); });
    }

    // The list's line blocks behind a header and one frame, read back.
    TRecord Record()
    {
        // The header and frame are written by hand so that the reader sees a whole record. The
        // frame's line count is m_lines.Count(), which must match the number of line blocks
        // WriteRecord appends next.
        TRecordOut out;
        WriteRecordHeader(out, 1.0, 0, 1);
        WriteRecordFrame(out, TRecordFrameHead(), m_lines.Count());
        m_lines.WriteRecord(out);
        EXPECT_TRUE(out.Flush());
        TRecord r;
        const TRecordReadResult res = ReadRecord(out.Memory(), r);
        EXPECT_TRUE(res.IsWhole()) << res.Why.toStdString();
        // The read must stop exactly at the end of the written bytes, so a block list that writes
        // too much or too little fails here and not only as a wrong value.
        EXPECT_EQ(res.Offset, out.Memory().size());
        return r;
    }

    TFakeMaps m_maps;
    TChartLineList m_lines;
    // Time as a day count; the first value set after a start is expected at X 46000.5.
    TDateTime m_now = 46000.5;
    std::unique_ptr<TScopedNowClock> m_clock;
};

TEST_F(TChartRecordTest, StartAndStopAtOnceWriteExactlyTheSeededPoints)
{
    TPlc *plc = m_maps.AddPlc(kIp);
    TChartLine *a = m_lines.AddWp(nullptr, *plc, ControlPoint(QStringLiteral("T1")), 0);
    TChartLine *single = m_lines.AddWp(nullptr, *plc, ControlPoint(QStringLiteral("T2")), 1);
    TChartLine *none = m_lines.AddNetVar(nullptr, 5, 2, QString());
    // a gets points at 46000 to 46003 and single gets one at 46000. Deleting at 46000 removes both
    // of those points, so a is seeded with 46001 to 46003 and single with nothing.
    for (int i = 0; i < 4; ++i)
        a->AddPoint(46000.0 + i, i);
    single->AddPoint(46000.0, 7.0);
    // What left the line's store before the start is not recorded.
    m_lines.DeleteOlderPoints(46000.0);

    m_lines.StartRecord();
    const TRecord r = Record();
    ASSERT_EQ(r.Frames[0].Lines.size(), 3u);
    const auto &pa = r.Frames[0].Lines[0].Points;
    ASSERT_EQ(pa.size(), 3u);   // the first point of the store too
    EXPECT_EQ(pa[0].X, 46001.0);
    EXPECT_EQ(pa[2].Y, 3.0);
    // Lines with nothing to seed still write a block, with a point count of 0. single was emptied
    // by the delete and none never had points.
    EXPECT_EQ(r.Frames[0].Lines[1].Count, 0u);
    EXPECT_EQ(r.Frames[0].Lines[2].Count, 0u);
    (void)none;

    // A second start does not seed again; a stop releases the points.
    m_lines.StartRecord();
    // Still 3 and not 6: a start while already recording leaves the recorder as it is.
    EXPECT_EQ(a->Recorder.Count(), 3);
    m_lines.StopRecord();
    EXPECT_FALSE(a->Recorder.Active());
    EXPECT_EQ(a->Recorder.Count(), 0);
    a->AddPoint(46005.0, 1.0);
    // After the stop, new points reach only the chart's store and no longer the recorder.
    EXPECT_EQ(a->Recorder.Count(), 0);
}

TEST_F(TChartRecordTest, RecordsValuesAsPlottedAndKeepsWhatTheChartDrops)
{
    TPlc *plc = m_maps.AddPlc(kIp);
    plc->SetName(QStringLiteral("Котельная"));
    TChartLine *line = m_lines.AddWp(nullptr, *plc, ControlPoint(QStringLiteral("Давление")), 3);
    line->Mul = 10;
    line->SetColor(clGreen);
    line->SetPenWidth(3);
    line->SetPointsVisible(false);
    m_lines.StartRecord();
    // With Mul 10, the values 2.5 and -1 are recorded as 25 and -10. The first takes X from m_now,
    // which is 46000.5.
    m_lines.SetFloatValue(line->Id, 2.5f);
    m_now += 1.0 / 86400;
    m_lines.SetFloatValue(line->Id, -1.0f);
    // The chart's time axis moves on; the recording keeps everything.
    m_lines.DeleteOlderPoints(m_now + 1);
    // The chart's store is empty after the delete, one day past m_now, but the recorder still
    // holds both points.
    EXPECT_EQ(line->Points.Count(), 0);

    const TRecord r = Record();
    const TRecordLine &l = r.Frames[0].Lines[0];
    EXPECT_EQ(l.Head.Name, QStringLiteral("Давление"));
    EXPECT_EQ(l.Head.Source, plc->GetTitle());
    EXPECT_TRUE(l.Head.Source.contains(kIp));
    EXPECT_EQ(l.Head.Kind, 0);
    EXPECT_EQ(l.Head.Color, clGreen);
    EXPECT_EQ(l.Head.PenWidth, 3);
    // With points hidden, the Pointer field is expected as 0.
    EXPECT_EQ(l.Head.Pointer, 0);
    EXPECT_EQ(l.Head.Mul, 10.0);
    ASSERT_EQ(l.Points.size(), 2u);
    EXPECT_EQ(l.Points[0].X, 46000.5);
    EXPECT_EQ(l.Points[0].Y, 25.0);
    EXPECT_EQ(l.Points[1].Y, -10.0);
}

TEST_F(TChartRecordTest, SourceTextPerKind)
{
    TPlc *plc = m_maps.AddPlc(kIp);
    m_lines.AddNetVar(nullptr, -3, 65535, QString());
    m_lines.AddNetVar(nullptr, 12, 1, QStringLiteral("Уставка котла"));
    m_lines.AddInOut(nullptr, *plc, 3, QStringLiteral("Вход 3"));
    TChartLine *gone = m_lines.AddLmr(nullptr, *plc, Lmr(QStringLiteral("Канал"), 10));
    const TRecord r = Record();
    const auto &lines = r.Frames[0].Lines;
    ASSERT_EQ(lines.size(), 4u);
    // A network variable's source is its two numbers joined by a dot, and a negative first number
    // keeps its sign. An empty caption gives the name "График".
    EXPECT_EQ(lines[0].Head.Source, QStringLiteral("Сетевая переменная: -3.65535"));
    EXPECT_EQ(lines[0].Head.Name, QStringLiteral("График"));
    // Kind follows how the line was added: 0 for AddWp, 2 for a network variable, 3 for an in/out
    // and 4 for Lmr.
    EXPECT_EQ(lines[0].Head.Kind, 2);
    EXPECT_EQ(lines[1].Head.Source, QStringLiteral("Сетевая переменная: 12.1"));
    EXPECT_EQ(lines[1].Head.Name, QStringLiteral("Уставка котла"));
    EXPECT_EQ(lines[2].Head.Source, plc->GetTitle());
    EXPECT_EQ(lines[2].Head.Kind, 3);
    EXPECT_EQ(lines[3].Head.Kind, 4);
    // A controller no map has any more: no title to give.
    m_maps.Map(0).Plcs->Clear();
    (void)gone;
    EXPECT_EQ(Record().Frames[0].Lines[3].Head.Source, QString());
}

TEST_F(TChartRecordTest, ALineAddedWhileRecordingRecordsFromThen)
{
    TChartLine *first = m_lines.AddNetVar(nullptr, 1, 1, QString());
    first->AddPoint(m_now, 1);
    m_lines.StartRecord();
    TChartLine *later = m_lines.AddNetVar(nullptr, 2, 1, QString());
    EXPECT_TRUE(later->Recorder.Active());
    later->AddPoint(m_now + 0.001, 5);
    // Find-or-add of a recording line gives it unchanged, not seeded again.
    EXPECT_EQ(m_lines.AddNetVar(nullptr, 1, 1, QString()), first);
    // The one point on first before the start is still its only recorded point, so the find-or-add
    // did not seed it a second time.
    EXPECT_EQ(first->Recorder.Count(), 1);
    const TRecord r = Record();
    ASSERT_EQ(r.Frames[0].Lines.size(), 2u);
    ASSERT_EQ(r.Frames[0].Lines[1].Points.size(), 1u);
    EXPECT_EQ(r.Frames[0].Lines[1].Points[0].Y, 5.0);
    // After the stop new lines do not record.
    m_lines.StopRecord();
    EXPECT_FALSE(m_lines.AddNetVar(nullptr, 3, 1, QString())->Recorder.Active());
}

TEST_F(TChartRecordTest, ARecorderWithoutMemoryLosesOnlyNewPoints)
{
    TChartLine *line = m_lines.AddNetVar(nullptr, 1, 1, QString());
    TChartLine *other = m_lines.AddNetVar(nullptr, 2, 1, QString());
    m_lines.StartRecord();
    {
        // The cap is one buffer step. Line gets kStep + 3 points, so the last 3 are lost. other's
        // single point still gets in under the same limit.
        TLimit limit(TSeriesBuffer::kStep);
        for (int i = 0; i < TSeriesBuffer::kStep + 3; ++i)
            line->AddPoint(m_now + i / 86400.0, i);
        other->AddPoint(m_now, 1);
    }
    EXPECT_EQ(m_lines.RecordDropped(), 3);
    const TRecord r = Record();
    const auto &points = r.Frames[0].Lines[0].Points;
    ASSERT_EQ(int(points.size()), TSeriesBuffer::kStep);
    // The oldest points are kept and the newest are dropped: the last kept value is kStep - 1.
    EXPECT_EQ(points.back().Y, TSeriesBuffer::kStep - 1);
    EXPECT_EQ(r.Frames[0].Lines[1].Points.size(), 1u);
    m_lines.StopRecord();
    // Stopping clears the list's count of dropped points.
    EXPECT_EQ(m_lines.RecordDropped(), 0);
}

TEST_F(TChartRecordTest, NoRoomForTheSeedKeepsWhatFits)
{
    TChartLine *line = m_lines.AddNetVar(nullptr, 1, 1, QString());
    for (int i = 0; i < 3000; ++i)
        line->AddPoint(m_now + i / 86400.0, i);
    // The limit is set only after the store holds its 3000 points, so only the seed copy into the
    // recorder is capped.
    TLimit limit(2500);
    m_lines.StartRecord();
    EXPECT_EQ(line->Recorder.Count(), 2500);
    EXPECT_EQ(line->Recorder.Dropped(), 500);
    // The seed keeps the oldest 2500 points (values 0 to 2499) and counts the remaining 500 as
    // dropped.
    EXPECT_EQ(line->Recorder.Y(2499), 2499.0);
}

} // namespace

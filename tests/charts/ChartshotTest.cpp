// Two charts of a window fed by a simulated FBD controller (the demo of
// korsim, its values moving) through a real map thread: the first with the
// supply and return temperatures, the second with the pressure. The first
// line is selected, a point clicked and the cursor set, and the window is
// grabbed. With KOR_SHOT_DIR set the picture is kept there as 28-charts.png.

#include <gtest/gtest.h>

#include "charts/ChartFixture.h"
#include "charts/Chartframelist.h"
#include "charts/Chartseries.h"
#include "charts/Colorline.h"
#include "common/TestUtil.h"
#include "plc/Umapthread.h"
#include "plc/Workerresults.h"
#include "sim/SimController.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineSeries>
#include <QVBoxLayout>

#include <chrono>

namespace {

using namespace charttest;

[[maybe_unused]] auto *const gGuard = kortest::AddLoopbackGuard(true);

const QString kIp = QStringLiteral("127.0.28.31");
// Under a sanitizer on a machine loaded many times over, a thread that is
// ready to run may wait ten seconds and more for a processor (the map
// thread just started, or this one while the polls' results queue up for
// it): the wait for the controller to be reached is far longer than that.
// Only a failing test waits it out.
constexpr std::chrono::seconds kReachWait{60};

class TWindow : public QWidget, public TChartFrameHost
{
public:
    void ShowValuesAt(TDateTime) override {}
    void SelectLine(TChartLine *) override {}
    void SelectFrameFirstLine(TChartFrame *) override {}
    void DeleteFrame(TChartFrame *) override {}
};

class TFrames : public TChartValueReceiver
{
public:
    explicit TFrames(TChartFrameList &frames) : m_frames(frames) {}
    void SetFloatValue(std::int32_t id, float value) override { m_frames.SetFloatValue(id, value); }
    void SetCVarValue(std::int32_t id, quint32 raw) override { m_frames.SetCVarValue(id, raw); }
    void SetLmrValue(std::int32_t id, float value) override { m_frames.SetLmrValue(id, value); }
    void RelinkControlPoints(TPlc *plc, const TControlPointList &l) override { m_frames.RelinkControlPoints(*plc, l); }
    void RelinkSetPoints(TPlc *plc, const TSetPointList &l) override { m_frames.RelinkSetPoints(*plc, l); }

private:
    TChartFrameList &m_frames;
};

class TFinder : public TPlcFinder
{
public:
    explicit TFinder(TFakeMaps &maps) : m_maps(maps) {}
    TPlc *FindPlcById(std::uint64_t id) override { return m_maps.FindPlcById(id); }

private:
    TFakeMaps &m_maps;
};

TEST(ChartShot, TwoChartsFedByASimulatedController)
{
    TSimController sim;
    ASSERT_TRUE(sim.Start(kIp, 0)) << sim.LastError().toStdString();
    sim.LoadDemo();
    sim.SetMotion(true, 40, 28);

    TFakeMaps maps;
    TChartFrameList frames(&maps);
    TFrames receiver(frames);
    TFinder finder(maps);
    TWorkerResults results;
    results.SetPlcFinder(&finder);
    results.SetChartReceiver(&receiver);
    TMapThread thread;
    thread.SetModbusPort(sim.Port());
    thread.SetCycleTime(40);
    // The controllers' 20 ms answer time is too short for a sanitized build
    // on a busy machine; this test is about the picture.
    thread.SetAnswerTimeout(2000);
    results.Connect(&thread);
    maps.Map(0).Queue = &thread.Tasks();
    TPlc *plc = maps.AddPlc(kIp, ptFbd, false);
    plc->SetName(QStringLiteral("Котельная"));
    thread.AddPlc(plc->State());
    thread.start();
    ASSERT_TRUE(kortest::WaitUntil([&] { return plc->Reachable(); }, kReachWait));

    TWindow window;
    window.setWindowTitle(QStringLiteral("Окно графиков 1"));
    window.resize(900, 560);
    auto *box = new QWidget(&window);
    auto *column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(box);
    ChartLineCounter = 0;
    TChartFrame *temps = frames.Add(box, QStringLiteral("Температуры теплоносителя, котельная № 3"));
    TChartFrame *pressure = frames.Add(box, QStringLiteral("Давление"));
    temps->setFixedHeight(300);
    pressure->setFixedHeight(230);
    TChartLine *supply = temps->AddWp(*plc, ControlPoint(QStringLiteral("Температура подачи"), 10), 0);
    TChartLine *back = temps->AddWp(*plc, ControlPoint(QStringLiteral("Температура обратки"), 10), 1);
    TChartLine *bar = pressure->AddWp(*plc, ControlPoint(QStringLiteral("Давление, бар"), 100), 2);
    window.show();

    const TDateTime start = Now();
    const double second = 1.0 / 86400;
    frames.SetTimeRange(start - 0.5 * second, start + 6.5 * second);
    frames.SetTimeFormat(QStringLiteral("nn:ss"));
    // Six seconds of polls fill the picture; a busy machine may need longer
    // for the twenty points each line is checked for.
    const auto filled = std::chrono::steady_clock::now() + std::chrono::milliseconds(6000);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(30000);
    const auto enough = [&] {
        return supply->Points.Count() >= 20 && back->Points.Count() >= 20 && bar->Points.Count() >= 20;
    };
    while (std::chrono::steady_clock::now() < limit && (std::chrono::steady_clock::now() < filled || !enough())) {
        frames.Poll();
        kortest::WaitUntil([] { return false; }, std::chrono::milliseconds(100));
        QApplication::processEvents();
    }
    thread.Stop();
    QApplication::processEvents();
    ASSERT_GE(supply->Points.Count(), 20);
    ASSERT_GE(back->Points.Count(), 20);
    ASSERT_GE(bar->Points.Count(), 20);
    EXPECT_EQ(supply->Color(), clRed);
    EXPECT_EQ(back->Color(), clBlue);

    frames.SelectLine(supply);
    const int index = supply->Points.Count() / 2;
    const QLineSeries *series = temps->SeriesOf(*supply)->Series();
    const QPointF value(DateTimeToChartMSecs(supply->Points.X(index)), supply->Points.Y(index));
    const QPoint at = temps->Chart1View->mapFromScene(
        temps->Chart1->mapToScene(temps->Chart1->mapToPosition(value, const_cast<QLineSeries *>(series))));
    temps->Chart1ClickSeries(supply, index, Qt::LeftButton, at.x(), at.y());
    frames.SetCursor(supply->Points.X(supply->Points.Count() * 3 / 4));
    QApplication::processEvents();
    EXPECT_TRUE(temps->PanelInfo->isVisible());
    EXPECT_TRUE(temps->Cursor()->isVisible());
    EXPECT_TRUE(pressure->Cursor()->isVisible());
    EXPECT_EQ(temps->StaticText1->text(), " 1 ");
    EXPECT_EQ(pressure->StaticText1->text(), " 2 ");

    const QImage shot = window.grab().toImage();
    ASSERT_FALSE(shot.isNull());
    // The first strip takes the selected line's red.
    const QPoint strip = temps->PaintBox1->mapTo(&window, QPoint(2, temps->PaintBox1->height() - 2));
    EXPECT_EQ(shot.pixelColor(strip), QColor(Qt::red));
    const QByteArray dir = qgetenv("KOR_SHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(dir));
        EXPECT_TRUE(shot.save(QString::fromLocal8Bit(dir) + QStringLiteral("/28-charts.png")));
    }
}

} // namespace

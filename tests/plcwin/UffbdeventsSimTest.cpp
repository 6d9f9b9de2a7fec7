// The FBD events window against a simulated controller: the main window
// with a project whose map holds the controller, its map thread on a short
// cycle, and the results routed to the window as in the program.

#include "app/MainSetupFixture.h"

#include "maps/Ufrmap.h"
#include "plc/Plc.h"
#include "plc/Umapthread.h"
#include "plc/Workerresults.h"
#include "plcwin/SimFaultTable.h"
#include "plcwin/Uffbdevents.h"
#include "plcwin/Ufreportview.h"
#include "sim/SimController.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>

#include <memory>
#include <vector>

namespace {

[[maybe_unused]] auto *const gGuard = kortest::AddLoopbackGuard();

const QString kHost = QStringLiteral("127.0.25.1");
constexpr auto kWait = kortest::kEventTimeout;
const QString kPollError = QStringLiteral("Ошибка опроса контроллера");
// The demo scheme's six events against the demo's coils 513 and 516.
const QStringList kLiveStates{"0", "1", "0", "0", "1", "0"};

QString DataPath(const char *relative)
{
    // As in UffbdeventsTest: ctest names the test sources, __FILE__ serves a
    // program started by hand.
    const QString sources = qEnvironmentVariable("KOR_TEST_SOURCE_DIR");
    const QString here = sources.isEmpty() ? QFileInfo(QString::fromUtf8(__FILE__)).absolutePath()
                                           : sources + QStringLiteral("/plcwin");
    return here + QStringLiteral("/data/") + QString::fromUtf8(relative);
}

void FlushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class FbdEventsWindowSim : public kortest::TMainSetupFixture
{
protected:
    void SetUp() override
    {
        TMainSetupFixture::SetUp();
        InstallFbdEventsWindows();
        ASSERT_TRUE(m_sim.Start(kHost, 0)) << m_sim.LastError().toStdString();
        m_sim.LoadDemo();
        WriteProjectWithController(QStringLiteral("Plant"), kHost);

        Start();
        kortest::UseSimulatorMapThreads(m_sim.Port(), m_pollCounter, m_polls);
        m_frame = MapsList.Get(0)->Frame();
        m_frame->RestartMapThread();
        m_plc = m_frame->Plcs()->Get(0);
        ASSERT_NE(m_plc, nullptr);
        m_plc->SetFolder(QStringLiteral("P0"));
        ASSERT_TRUE(QDir().mkpath(m_plc->GetFolderPath()));
        ASSERT_TRUE(QFile::copy(DataPath("demo/scheme.fbdtxt"),
                                m_plc->GetFolderPath() + QStringLiteral("scheme.fbdtxt")));
    }

    void TearDown() override
    {
        Stop();
        CloseAllAndFreeFbdEventsWindows();
        FlushDeletes();
        m_sim.Stop();
        TMainSetupFixture::TearDown();
    }

    // Opened as the map page's command does, then filled by the thread.
    TFormFbdEvents *OpenAndFill()
    {
        m_frame->PopupComponent = dynamic_cast<QWidget *>(m_plc->Icon());
        Q_EMIT m_frame->PopupMenuPlc->aboutToShow();
        EXPECT_TRUE(m_frame->pmFbdEvents->isEnabled());
        m_frame->pmFbdEvents->trigger();
        auto *window = qobject_cast<TFormFbdEvents *>(m_plc->FbdEventsWindow());
        if (!window)
            return nullptr;
        EXPECT_TRUE(kortest::WaitUntil([&] { return ShowsLiveStates(window); }));
        return window;
    }

    // Waits until the map thread has reported n more polls, answered or not.
    void SettlePolls(int n)
    {
        const int seen = m_polls;
        EXPECT_TRUE(kortest::WaitUntil([&] { return m_polls >= seen + n; }));
    }

    static QStringList States(const TFormFbdEvents *window)
    {
        QStringList states;
        for (int r = 0; r < window->ListView->rowCount(); ++r) {
            const QTableWidgetItem *item = window->ListView->item(r, TFormFbdEvents::colState);
            states << (item ? item->text() : QString());
        }
        return states;
    }

    static std::vector<int> Pictures(const TFormFbdEvents *window)
    {
        std::vector<int> pictures;
        for (int r = 0; r < window->ListView->rowCount(); ++r)
            pictures.push_back(ReportPicture(window->ListView, r));
        return pictures;
    }

    static QString Status(const TFormFbdEvents *window, int panel) { return window->StatusPanels[size_t(panel)]->text(); }

    static bool ShowsLiveStates(const TFormFbdEvents *window)
    {
        return States(window) == kLiveStates && Pictures(window) == std::vector<int>{4, 2, 4, 4, 3, 4}
               && Status(window, 1) == QStringLiteral("OK");
    }

    // Every state unknown, no picture, and why.
    static bool ShowsNoStateAsLive(const TFormFbdEvents *window)
    {
        return States(window) == QStringList(6, QStringLiteral("?")) && Pictures(window) == std::vector<int>(6, -1)
               && Status(window, 1).startsWith(kPollError);
    }

    std::string Shown(const TFormFbdEvents *window) const
    {
        return (States(window).join('|') + QStringLiteral(" / ") + Status(window, 1)).toStdString();
    }

    TSimController m_sim;
    QObject m_pollCounter;
    int m_polls = 0;
    TFrameMap *m_frame = nullptr;
    TPlc *m_plc = nullptr;
};

} // namespace

// However the controller stops answering, no state looks live: every one
// "?" with the reason in the status line, and refreshes that bring nothing
// back are not counted. The refresh asked for meanwhile is served and
// counted once the controller answers again.
TEST_F(FbdEventsWindowSim, AControllerThatStopsAnsweringShowsNoStateAsLive)
{
    TFormFbdEvents *window = OpenAndFill();
    ASSERT_NE(window, nullptr);
    for (const kortest::TSimFaultRow &fault : kortest::kSimFaultRows) {
        SCOPED_TRACE(fault.name);
        window->BitBtnRenew->click();
        ASSERT_TRUE(kortest::WaitUntil([&] { return ShowsLiveStates(window); })) << Shown(window);

        fault.on(m_sim);
        ASSERT_TRUE(kortest::WaitUntil([&] { return ShowsNoStateAsLive(window); })) << Shown(window);
        EXPECT_TRUE(kortest::WaitUntil([&] { return Status(window, 1) == QString::fromUtf8(fault.status); }))
            << Shown(window);
        const int counted = window->RequestCount();
        window->BitBtnRenew->click();
        SettlePolls(3);
        EXPECT_EQ(window->RequestCount(), counted);
        EXPECT_TRUE(ShowsNoStateAsLive(window)) << Shown(window);

        kortest::AnswerAgain(m_sim);
        EXPECT_TRUE(kortest::WaitUntil([&] { return ShowsLiveStates(window); }, kWait + fault.reconnect))
            << Shown(window);
        EXPECT_EQ(window->RequestCount(), counted + 1);
        EXPECT_EQ(Status(window, 0), QStringLiteral("Обновление ") + QString::number(window->RequestCount()));
    }
}

// States whose request was served before the controller stopped answering
// are asked for again when it answers, without a press or the auto switch.
TEST_F(FbdEventsWindowSim, StatesLostToAFaultComeBackWithoutAPress)
{
    TFormFbdEvents *window = OpenAndFill();
    ASSERT_NE(window, nullptr);
    ASSERT_FALSE(window->CheckBoxAuto->isChecked());
    for (const kortest::TSimFaultRow &fault : kortest::kSimFaultRows) {
        SCOPED_TRACE(fault.name);
        ASSERT_TRUE(kortest::WaitUntil([&] { return ShowsLiveStates(window); })) << Shown(window);
        const quint32 reads = m_sim.RequestCount(1);
        const int counted = window->RequestCount();

        fault.on(m_sim);
        ASSERT_TRUE(kortest::WaitUntil([&] { return ShowsNoStateAsLive(window); })) << Shown(window);
        kortest::AnswerAgain(m_sim);
        EXPECT_TRUE(kortest::WaitUntil([&] { return ShowsLiveStates(window); }, kWait + fault.reconnect))
            << Shown(window);
        EXPECT_EQ(window->RequestCount(), counted + 1);
        SettlePolls(3);
        EXPECT_EQ(m_sim.RequestCount(1), reads + 1) << "asked once, not every poll";
    }
}

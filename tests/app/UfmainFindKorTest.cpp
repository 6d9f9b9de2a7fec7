/*
 * Starts a simulated KOR-500 unit on a loopback address at a random port, and redirects the
 * program's broadcasts to that port so the search dialog finds the unit. Each test arms Poll
 * before triggering the menu action. Triggering the action does not return until the dialog has
 * closed, so the polled steps drive the dialog from inside its event loop. The first test nests a
 * second Poll to fill in the controller form that opens after OK.
 */
#include <gtest/gtest.h>

#include "common/FakeDialogs.h"
#include "common/TestUtil.h"
#include "maps/Mapslist.h"
#include "maps/Unstack.h"
#include "plc/Broadcast.h"
#include "plc/Plc.h"
#include "plc/Ufplc.h"
#include "search/Uffindkor.h"
#include "shell/Dirs.h"
#include "shell/Settings.h"
#include "app/Ufmain.h"
#include "sim/SimKor500.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

// "Поиск PLC C-Скрипт ...": the unit chosen in the KOR-500 search becomes a
// Z-Urirez controller on the current map, at the address it uses.

namespace {

// Called during static initialization, before any test runs. The pointer is kept only so that the
// call is made.
[[maybe_unused]] auto *const gGuard = kortest::AddLoopbackGuard();

// Used both as the address the simulated unit listens on and as the IP the new controller is
// expected to get.
const QString kHost = QStringLiteral("127.0.0.97");

// Runs step every 10 ms until it returns true or 3 s have passed.
void Poll(std::function<bool()> step)
{
    // The timer is parented to qApp and removed with deleteLater once it stops. The step repeats
    // because the dialog and its unit list appear only some time after Poll is called.
    auto *timer = new QTimer(qApp);
    auto start = std::chrono::steady_clock::now();
    // step is copied into the slot because Poll returns before the first tick. After 3 s the timer
    // stops whether or not step ever succeeded.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, step, start] {
        if (step() || std::chrono::steady_clock::now() - start > std::chrono::seconds(3)) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(10);
}

class MainFindKor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_docs.isValid());
        SetDocumentsDirSource([this] { return m_docs.path(); });
        SetDataRootDir(QString());
        SetCurrentProjectName(QString());
        TMapsList::SetModified(false);
        // Tries up to 20 random ports in 20000..59999. If none can be bound, m_port stays 0 and
        // the assertion below fails.
        for (int attempt = 0; attempt < 20 && m_port == 0; ++attempt) {
            const auto port = uint16_t(20000 + QRandomGenerator::global()->bounded(40000));
            if (m_unit.Start(kHost, port))
                m_port = port;
        }
        ASSERT_NE(m_port, 0);
        m_unit.LoadDemo(kHost, 3);
        const uint16_t port = m_port;
        // Every broadcast target, whatever its address, is sent to the loopback broadcast at the
        // unit's port instead.
        SetBroadcastTargetMap([port](const TSocketAddress &) {
            return TSocketAddress{TIpAddress{{127, 255, 255, 255}}, port};
        });
    }
    void TearDown() override
    {
        // The window is destroyed first, before the unit stops and the global lists and settings
        // are cleared.
        m_form.reset();
        SetBroadcastTargetMap({});
        m_unit.Stop();
        UndoStack.ClearFrom(0);
        MapsList.Clear();
        CloseParamsIni();
        CloseSettingsIni();
        SetDocumentsDirSource({});
        SetDataRootDir(QString());
        SetCurrentProjectName(QString());
    }

    QTemporaryDir m_docs;
    // Declared before m_form, so the fake dialogs outlive the window.
    kortest::TFakeDialogs m_dialogs;
    TSimKorUnit m_unit;
    uint16_t m_port = 0;
    std::unique_ptr<TFormKorPlcMain> m_form;
};

TEST_F(MainFindKor, AddPlcPutsAZUrirezControllerOnTheMap)
{
    m_form = std::make_unique<TFormKorPlcMain>();
    ASSERT_TRUE(m_form->mFindKorPlcC->isEnabled());
    QString presetIp;
    int presetType = -1;
    bool added = false;
    // The step waits until the search dialog exists and lists at least one unit. It arms the
    // nested Poll before clicking OK, so that Poll is already running when the controller form
    // opens.
    Poll([&] {
        if (!FormFindKor || FormFindKor->UnitCount < 1)
            return false;
        FormFindKor->SetCurrentRow(1);
        EXPECT_TRUE(FormFindKor->ButtonOK->isEnabled());
        Poll([&] {
            if (!FormPlc)
                return false;
            // The preset IP and type are captured before the form is edited, and are checked only
            // after trigger returns.
            presetIp = FormPlc->EditIp->text();
            presetType = FormPlc->RadioGroupType->ItemIndex();
            FormPlc->EditName->setText(QStringLiteral("Котёл"));
            FormPlc->EditDir->setText(QStringLiteral("kotel"));
            FormPlc->ButtonOk->click();
            added = true;
            return true;
        });
        FormFindKor->ButtonOK->click();
        return true;
    });
    // Returns only once the dialogs have closed, so the checks below see their result.
    m_form->mFindKorPlcC->trigger();
    EXPECT_EQ(FormFindKor, nullptr);
    ASSERT_TRUE(added);
    EXPECT_EQ(presetIp, kHost);
    EXPECT_EQ(presetType, int(ptCScript));
    TPlc *plc = MapsList.FindPlcByIp(kHost);
    ASSERT_NE(plc, nullptr);
    EXPECT_EQ(plc->Type(), int(ptCScript));
}

TEST_F(MainFindKor, CancelAddsNothing)
{
    m_form = std::make_unique<TFormKorPlcMain>();
    Poll([&] {
        if (!FormFindKor || FormFindKor->UnitCount < 1)
            return false;
        FormFindKor->SetCurrentRow(1);
        // Cancelling must close the dialog without opening the controller form or adding anything
        // at kHost.
        FormFindKor->ButtonCancel->click();
        return true;
    });
    m_form->mFindKorPlcC->trigger();
    EXPECT_EQ(MapsList.FindPlcByIp(kHost), nullptr);
}

} // namespace

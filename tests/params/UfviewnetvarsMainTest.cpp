#include <gtest/gtest.h>

#include <QAction>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

#include <chrono>
#include <thread>

#include "params/Ufviewnetvars.h"
#include "params/Viewnetvar.h"
#include "shell/Fastini.h"
#include "app/MainSetupFixture.h"
#include "shell/Ufnewproj.h"
#include "ViewNetVarsFixture.h"

namespace {

// Nothing here may leave loopback.
[[maybe_unused]] auto *const gGuard = kortest::AddLoopbackGuard();

// The window in the program: the main window's menu, its project's files,
// and a project that closes or is replaced while the window is open.
class ViewNetVarsMain : public kortest::TMainSetupFixture
{
protected:
    void SetUp() override
    {
        TMainSetupFixture::SetUp();
        // As the program does before it makes the main window.
        InstallNetVarsWindow();
        NetVars.Clear();
    }

    void TearDown() override
    {
        TMainSetupFixture::TearDown();
        UninstallNetVarsWindow();
        NetVars.Clear();
    }

    // The exchange of the open project listens on a free port of the test's:
    // picked just before the menu command, and picked again should another
    // test program have taken it in between.
    void OpenWindowOnAFreePort()
    {
        ASSERT_NE(ParamsIni(), nullptr);
        for (int attempt = 0; attempt < 5; ++attempt) {
            {
                kortest::TUdpPortPicker ports;
                m_port = ports.Next();
            }
            ASSERT_NE(m_port, 0);
            ParamsIni()->WriteInteger(QStringLiteral("FormViewNetVars"), QStringLiteral("Port"), m_port);
            m_form->mNetVars->trigger();
            if (!FormViewNetVars || FormViewNetVars->Thread)
                return;
            FormViewNetVars->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    QString ListOf(const QString &project) const { return Projects() + project + QStringLiteral("/netvars.ini"); }

    quint16 m_port = 0;
};

TEST_F(ViewNetVarsMain, WindowFollowsItsProjectAndComesBackWithIt)
{
    // The settings open the one written last.
    WriteProjectWithController(QStringLiteral("B"), QStringLiteral("127.0.0.3"));
    WriteProjectWithController(QStringLiteral("A"), QStringLiteral("127.0.0.2"));
    Start();
    ASSERT_EQ(CurrentProjectName(), QStringLiteral("A"));
    ASSERT_TRUE(m_form->mNetVars->isEnabled());
    OpenWindowOnAFreePort();
    ASSERT_NE(FormViewNetVars, nullptr);
    ASSERT_NE(FormViewNetVars->Thread, nullptr);
    NetVars.FindOrAdd(5, 1)->Description = QStringLiteral("Давление");

    // Saving the project records that the window is open.
    ASSERT_TRUE(m_form->SaveProject());
    EXPECT_TRUE(ParamsIni()->ReadBool(QStringLiteral("SETUP"), QStringLiteral("NetVarForm"), false));

    // Another project: the window closes first, its list goes into A, and
    // nothing A received stays for B's boxes.
    NetVars.Find(5, 1)->Updates = 3;
    ASSERT_TRUE(m_form->OpenProject(QStringLiteral("B")));
    EXPECT_EQ(FormViewNetVars, nullptr);
    EXPECT_EQ(NetVars.Count(), 0);
    EXPECT_TRUE(QFileInfo::exists(ListOf(QStringLiteral("A"))));
    EXPECT_FALSE(QFileInfo::exists(ListOf(QStringLiteral("B"))));
    TFastIni aParams(Projects() + QStringLiteral("A/params.ini"));
    EXPECT_EQ(aParams.ReadInteger(QStringLiteral("FormViewNetVars"), QStringLiteral("VarSerNum"), 0), 999999);

    // B never had it open: nothing comes back a second after it opened.
    // A second ago; in the clock's first millisecond that would be 0, which
    // means nothing is pending: let the clock pass it first.
    ASSERT_TRUE(kortest::WaitUntil([] { return TFormKorPlcMain::TickCount() > 1001; }));
    m_form->LoadTick = TFormKorPlcMain::TickCount() - 1000;
    m_form->Timer1Timer();
    EXPECT_EQ(FormViewNetVars, nullptr);

    // Back to A: the window reopens with A's list.
    ASSERT_TRUE(m_form->OpenProject(QStringLiteral("A")));
    // A second ago; in the clock's first millisecond that would be 0, which
    // means nothing is pending: let the clock pass it first.
    ASSERT_TRUE(kortest::WaitUntil([] { return TFormKorPlcMain::TickCount() > 1001; }));
    m_form->LoadTick = TFormKorPlcMain::TickCount() - 1000;
    m_form->Timer1Timer();
    ASSERT_NE(FormViewNetVars, nullptr);
    ASSERT_EQ(NetVars.Count(), 1);
    EXPECT_EQ(NetVars.Get(0)->Description, QStringLiteral("Давление"));
    EXPECT_EQ(FormViewNetVars->ListPath(), ListOf(QStringLiteral("A")));

    // Closed by the user, then saved: not reopened next time.
    FormViewNetVars->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(FormViewNetVars, nullptr);
    ASSERT_TRUE(m_form->SaveProject());
    EXPECT_FALSE(ParamsIni()->ReadBool(QStringLiteral("SETUP"), QStringLiteral("NetVarForm"), true));
}

TEST_F(ViewNetVarsMain, ProgramExitClosesTheWindowAndKeepsItsState)
{
    WriteProjectWithController(QStringLiteral("A"), QStringLiteral("127.0.0.2"));
    Start();
    OpenWindowOnAFreePort();
    ASSERT_NE(FormViewNetVars, nullptr);
    NetVars.FindOrAdd(7, 2);
    m_form->FormClose();
    EXPECT_EQ(FormViewNetVars, nullptr);
    TFastIni params(Projects() + QStringLiteral("A/params.ini"));
    EXPECT_TRUE(params.ReadBool(QStringLiteral("SETUP"), QStringLiteral("NetVarForm"), false));
    TNetVarList stored;
    ASSERT_TRUE(stored.LoadFromFile(ListOf(QStringLiteral("A"))));
    EXPECT_EQ(stored.Count(), 1);
}

TEST_F(ViewNetVarsMain, AVariableThatArrivedJustBeforeExitIsSavedWithItsController)
{
    WriteProjectWithController(QStringLiteral("A"), QStringLiteral("127.0.0.2"));
    Start();
    OpenWindowOnAFreePort();
    ASSERT_NE(FormViewNetVars, nullptr);
    ASSERT_NE(FormViewNetVars->Thread, nullptr);
    TSimNetVarPeer peer;
    peer.SetGroup(1);
    peer.SetEntries({{8, 80}});
    ASSERT_TRUE(peer.Start(QStringLiteral("127.0.0.2"), m_port)) << peer.LastError().toStdString();
    ASSERT_TRUE(peer.SendNow());
    // No event is handled: the exchange thread holds the variable, and the
    // window learns of it only from a signal still in the queue.
    const auto deadline = std::chrono::steady_clock::now() + kortest::kEventTimeout;
    while (NetVarPacketCount.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(NetVarPacketCount.load(), 1u);

    m_form->FormClose();
    TNetVarList stored;
    ASSERT_TRUE(stored.LoadFromFile(ListOf(QStringLiteral("A"))));
    const TNetVar *saved = stored.Find(8, 1);
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->PlcName, QStringLiteral("P0"));
}

TEST_F(ViewNetVarsMain, SaveAsTakesTheListAlong)
{
    WriteProjectWithController(QStringLiteral("A"), QStringLiteral("127.0.0.2"));
    Start();
    OpenWindowOnAFreePort();
    ASSERT_NE(FormViewNetVars, nullptr);
    NetVars.FindOrAdd(3, 1)->Description = QStringLiteral("Расход");
    kortest::WhenModal([](QWidget *) {
        ASSERT_NE(FormNewProj, nullptr);
        FormNewProj->EditName->setText(QStringLiteral("B"));
        FormNewProj->ButtonCreate->click();
    });
    m_form->mProjectSaveAsClick();
    ASSERT_EQ(CurrentProjectName(), QStringLiteral("B"));
    // The list is in the project's new folder, and the window keeps it there.
    EXPECT_EQ(FormViewNetVars->ListPath(), ListOf(QStringLiteral("B")));
    TNetVarList stored;
    ASSERT_TRUE(stored.LoadFromFile(ListOf(QStringLiteral("B"))));
    ASSERT_EQ(stored.Count(), 1);
    EXPECT_EQ(stored.Get(0)->Description, QStringLiteral("Расход"));
    NetVars.FindOrAdd(4, 1);
    CloseNetVarsWindow();
    ASSERT_TRUE(stored.LoadFromFile(ListOf(QStringLiteral("B"))));
    EXPECT_EQ(stored.Count(), 2);
    EXPECT_FALSE(QFileInfo::exists(ListOf(QStringLiteral("A"))));
}

} // namespace

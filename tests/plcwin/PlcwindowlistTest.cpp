// The generic list of per-controller windows: saving the open windows as
// numbered sections, reopening them, and never two windows for one
// controller. A small window class stands in for the real ones.

#include "maps/MapsFixture.h"

#include "maps/Ufrmap.h"
#include "plc/Plc.h"
#include "plcwin/Plcwindowlist.h"
#include "shell/Fastini.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace {

// A bare window for the list. It takes its controller's FBD window slot when made. It saves and
// loads its placement, together with Auto, through the shared helpers, and counts RestoreRequests
// calls.
class TTestWindow : public QWidget, public TPlcListedWindow
{
public:
    TTestWindow(QWidget *owner, TPlc *plc) : QWidget(owner, Qt::Window), m_plc(plc)
    {
        plc->SetFbdWindow(this);
        resize(300, 200);
    }

    QWidget *ListedWidget() override { return this; }
    TPlc *ListedPlc() const override { return m_plc; }
    void SavePlacement(TFastIni &ini, const QString &section) const override
    {
        SavePlcWindowPlacement(ini, section, m_plc, Auto, this);
    }
    void LoadPlacement(const TFastIni &ini, const QString &section) override
    {
        LoadPlcWindowPlacement(ini, section, Auto, this);
    }
    void RestoreRequests() override { ++Requests; }

    bool Auto = false;
    int Requests = 0;

protected:
    // The controller's slot is cleared only if it still points here. Deletion is deferred, so the
    // tests run FlushDeletes before counting on the window being gone.
    void closeEvent(QCloseEvent *event) override
    {
        if (m_plc && m_plc->FbdWindow() == this)
            m_plc->SetFbdWindow(nullptr);
        m_plc = nullptr;
        deleteLater();
        QWidget::closeEvent(event);
    }

private:
    TPlc *m_plc;
};

// Sections are named FBD_FORM_0, FBD_FORM_1 and so on. A controller's window is found through its
// FbdWindow slot.
class TTestList : public TPlcWindowListOf<TTestWindow>
{
public:
    TTestList()
        : TPlcWindowListOf(QStringLiteral("FBD_FORM_"), [](const TPlc &plc) { return plc.FbdWindow(); })
    {
    }
};

// Runs pending deleteLater calls now, so closed windows are destroyed before the next check.
void FlushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class PlcWindowList : public kortest::TMapsFixture
{
protected:
    // Three controllers on one map, found again by address when sections are loaded.
    void SetUp() override
    {
        TMapsFixture::SetUp();
        TMapItem *map = AddMap(QStringLiteral("m"), QStringLiteral("m"));
        for (const char *ip : {"127.0.7.1", "127.0.7.2", "127.0.7.3"})
            m_plcs.push_back(map->Frame()->Plcs()->FindOrAddByIp(QString::fromLatin1(ip)));
    }
    void TearDown() override
    {
        // Windows are closed and destroyed before the base fixture tears down its maps.
        m_list.CloseAllWindows();
        FlushDeletes();
        TMapsFixture::TearDown();
    }

    QString IniPath() const { return m_root.path() + QStringLiteral("/params.ini"); }

    // The file's sections as written, one text.
    QString SavedText(TFastIni &ini)
    {
        EXPECT_TRUE(ini.Save());
        // The file is read back raw, so the expected text includes the CRLF line ends.
        return QString::fromLatin1(kortest::ReadAll(IniPath()));
    }

    TTestList m_list;
    std::vector<TPlc *> m_plcs;
};

// Each open window becomes a section, in list order, with Ip, Auto, Left, Top, Width and Height.
// Only the first window is placed explicitly, so the other two give Left and Top from their own
// position.
TEST_F(PlcWindowList, SavesOneSectionPerOpenWindowAndRewritesThemAll)
{
    for (TPlc *plc : m_plcs)
        m_list.Add(nullptr, plc, QString());
    m_list.Get(0)->setGeometry(11, 22, 333, 244);
    m_list.Get(1)->Auto = true;

    TFastIni ini(IniPath(), true);
    m_list.SaveToIni(ini);
    EXPECT_EQ(SavedText(ini), QStringLiteral("[FBD_FORM_0]\r\nIp=127.0.7.1\r\nAuto=0\r\nLeft=11\r\nTop=22\r\n"
                                             "Width=333\r\nHeight=244\r\n")
                                  + QStringLiteral("[FBD_FORM_1]\r\nIp=127.0.7.2\r\nAuto=1\r\nLeft=%1\r\nTop=%2\r\n"
                                                   "Width=300\r\nHeight=200\r\n")
                                        .arg(m_list.Get(1)->x())
                                        .arg(m_list.Get(1)->y())
                                  + QStringLiteral("[FBD_FORM_2]\r\nIp=127.0.7.3\r\nAuto=0\r\nLeft=%1\r\nTop=%2\r\n"
                                                   "Width=300\r\nHeight=200\r\n")
                                        .arg(m_list.Get(2)->x())
                                        .arg(m_list.Get(2)->y()));

    // The middle one closes: it leaves the list, and the next save holds the
    // other two as sections 0 and 1; section 2 is gone.
    m_list.Get(1)->close();
    // Once the middle window is destroyed, the save renumbers from 0 and removes the section no
    // longer used.
    FlushDeletes();
    ASSERT_EQ(m_list.Count(), 2);
    m_list.SaveToIni(ini);
    EXPECT_EQ(ini.ReadString("FBD_FORM_0", "Ip", ""), QStringLiteral("127.0.7.1"));
    EXPECT_EQ(ini.ReadString("FBD_FORM_1", "Ip", ""), QStringLiteral("127.0.7.3"));
    EXPECT_FALSE(ini.SectionExists("FBD_FORM_2"));
}

TEST_F(PlcWindowList, AClosedWindowAwaitingDeletionIsNotSaved)
{
    m_list.Add(nullptr, m_plcs[0], QString());
    m_list.Add(nullptr, m_plcs[1], QString());
    // A window that is closed but not yet deleted is left out, and the remaining window takes
    // section 0.
    m_list.Get(0)->close();   // deletion still pending
    TFastIni ini(IniPath(), true);
    m_list.SaveToIni(ini);
    EXPECT_EQ(ini.ReadString("FBD_FORM_0", "Ip", ""), QStringLiteral("127.0.7.2"));
    EXPECT_FALSE(ini.SectionExists("FBD_FORM_1"));
}

TEST_F(PlcWindowList, NumberingStopsAtTheFirstGap)
{
    ASSERT_TRUE(kortest::WriteAll(IniPath(), "[FBD_FORM_0]\r\nIp=127.0.7.1\r\n[FBD_FORM_1]\r\nIp=127.0.7.2\r\n"
                                             "[FBD_FORM_3]\r\nIp=127.0.7.3\r\n"));
    TFastIni ini(IniPath());
    // Reading stops at the missing FBD_FORM_2, so FBD_FORM_3 is not restored. The later save
    // removes the unused FBD_FORM_1 but leaves FBD_FORM_3, which lies beyond the gap.
    m_list.LoadFromIni(ini, nullptr);
    ASSERT_EQ(m_list.Count(), 2) << "restoring stops after section 1";
    EXPECT_EQ(m_plcs[2]->FbdWindow(), nullptr);

    m_list.Get(1)->close();
    FlushDeletes();
    m_list.SaveToIni(ini);
    EXPECT_EQ(ini.ReadString("FBD_FORM_0", "Ip", ""), QStringLiteral("127.0.7.1"));
    EXPECT_FALSE(ini.SectionExists("FBD_FORM_1"));
    EXPECT_EQ(ini.ReadString("FBD_FORM_3", "Ip", ""), QStringLiteral("127.0.7.3")) << "past the gap: left alone";
}

// An address on no map and a section without Ip are passed over, but numbering goes on, since only
// a missing section ends it. Restored windows are shown, take their controller's slot and get one
// RestoreRequests call. An absent key leaves that part of the window as it was.
TEST_F(PlcWindowList, RestoresWhatIsOnAMapAndPassesOverTheRest)
{
    ASSERT_TRUE(kortest::WriteAll(IniPath(),
                                  "[FBD_FORM_0]\r\nIp=10.0.0.9\r\nAuto=1\r\n"
                                  "[FBD_FORM_1]\r\nAuto=1\r\n"
                                  "[FBD_FORM_2]\r\nIp=127.0.7.2\r\nAuto=1\r\nLeft=40\r\nTop=50\r\nWidth=320\r\n"
                                  "Height=210\r\n"
                                  "[FBD_FORM_3]\r\nIp=127.0.7.3\r\nWidth=500\r\n"));
    TFastIni ini(IniPath());
    m_list.LoadFromIni(ini, nullptr);
    ASSERT_EQ(m_list.Count(), 2);

    TTestWindow *second = m_list.Get(0);
    EXPECT_EQ(second->ListedPlc(), m_plcs[1]);
    EXPECT_EQ(m_plcs[1]->FbdWindow(), second);
    EXPECT_TRUE(second->Auto);
    // Left and Top are the frame's corner, Width and Height the client area.
    EXPECT_EQ(second->frameGeometry().topLeft(), QPoint(40, 50));
    EXPECT_EQ(second->size(), QSize(320, 210));
    EXPECT_EQ(second->Requests, 1);
    EXPECT_TRUE(second->isVisible());

    TTestWindow *third = m_list.Get(1);
    EXPECT_FALSE(third->Auto) << "no Auto key: off";
    EXPECT_EQ(third->width(), 500);
    EXPECT_EQ(third->height(), 200) << "a missing key keeps the present value";

    m_list.SaveToIni(ini);
    EXPECT_EQ(ini.ReadString("FBD_FORM_0", "Ip", ""), QStringLiteral("127.0.7.2"));
    EXPECT_EQ(ini.ReadString("FBD_FORM_1", "Ip", ""), QStringLiteral("127.0.7.3"));
    EXPECT_FALSE(ini.SectionExists("FBD_FORM_2"));
}

// Two sections for one address, and a window the user already opened:
// never a second window in one controller's slot.
TEST_F(PlcWindowList, AControllerKeepsItsOneWindow)
{
    TTestWindow *open = m_list.Add(nullptr, m_plcs[0], QStringLiteral("Своё"));
    EXPECT_EQ(open->windowTitle(), QStringLiteral("Своё"));
    ASSERT_TRUE(kortest::WriteAll(IniPath(), "[FBD_FORM_0]\r\nIp=127.0.7.1\r\nWidth=405\r\n"
                                             "[FBD_FORM_1]\r\nIp=127.0.7.2\r\nWidth=406\r\n"
                                             "[FBD_FORM_2]\r\nIp=127.0.7.2\r\nWidth=407\r\nAuto=1\r\n"));
    TFastIni ini(IniPath());
    m_list.LoadFromIni(ini, nullptr);

    ASSERT_EQ(m_list.Count(), 2);
    EXPECT_EQ(m_list.Get(0), open);
    EXPECT_EQ(open->width(), 405);
    EXPECT_EQ(open->Requests, 1);
    TTestWindow *second = m_list.Get(1);
    EXPECT_EQ(m_plcs[1]->FbdWindow(), second);
    EXPECT_EQ(second->width(), 407) << "the later section's placement";
    EXPECT_TRUE(second->Auto);
    EXPECT_EQ(m_list.FindByPlc(m_plcs[1]), second);
    EXPECT_EQ(m_list.FindByPlc(m_plcs[2]), nullptr);
}

TEST_F(PlcWindowList, CloseAllClosesEveryWindowAndEmptiesTheList)
{
    for (TPlc *plc : m_plcs)
        m_list.Add(nullptr, plc, QString());
    QPointer<QWidget> first = m_list.Get(0);
    // The list empties and every slot clears at once. The windows themselves go only when deferred
    // deletes run, and their destruction then finds nothing to remove.
    m_list.CloseAll();
    EXPECT_EQ(m_list.Count(), 0);
    for (TPlc *plc : m_plcs)
        EXPECT_EQ(plc->FbdWindow(), nullptr);
    FlushDeletes();
    EXPECT_TRUE(first.isNull());
    // Their destruction afterwards finds nothing to remove.
    EXPECT_EQ(m_list.Count(), 0);
}

TEST_F(PlcWindowList, ADestroyedControllerClosesItsWindowAndTheListForgetsIt)
{
    m_list.Add(nullptr, m_plcs[0], QString());
    m_list.Add(nullptr, m_plcs[1], QString());
    // Deleting a controller from its map closes its window. After the deletes run, only the second
    // controller's window is listed.
    MapsList.Get(0)->Frame()->Plcs()->DeletePlc(m_plcs[0]);
    FlushDeletes();
    ASSERT_EQ(m_list.Count(), 1);
    EXPECT_EQ(m_list.Get(0)->ListedPlc(), m_plcs[1]);
}

} // namespace

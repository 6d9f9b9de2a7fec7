// The program-write progress panel: its phases, its width, the failure box
// and "Прервать".

#include <gtest/gtest.h>

#include "common/FakeDialogs.h"
#include "plc/Ufprogress.h"
#include "plc/Umapthread.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <map>

namespace {

// Stands in for the map-thread lookup with a plain id-to-thread map, counting each lookup so a
// test can see the panel asked.
class TThreads : public TMapThreadFinder
{
public:
    std::map<std::uint64_t, TMapThread *> threads;
    int lookups = 0;
    TMapThread *FindMapThreadByPlcId(std::uint64_t id) override
    {
        ++lookups;
        const auto it = threads.find(id);
        return it == threads.end() ? nullptr : it->second;
    }
};

// A main window 1400 wide with the panel as its child, writing controller 42 registered with an
// idle thread, and the window shown so the panel's visibility can be checked.
class TPanelTest : public ::testing::Test
{
protected:
    TPanelTest()
    {
        m_main.resize(1400, 700);
        m_panel = new TPanelProgress(&m_main);
        m_panel->SetMapThreadFinder(&m_finder);
        m_panel->SetWritingPlc(42);
        m_finder.threads[42] = &m_thread;
        m_main.show();
    }

    // Declared first, so it is built before the panel and destroyed after m_main and the panel
    // m_main owns.
    kortest::TFakeDialogs m_dialogs;
    QWidget m_main;
    TPanelProgress *m_panel = nullptr;
    TThreads m_finder;
    TMapThread m_thread;  // never started: only its abort flag is used
};

TEST(PanelProgress, WidthIsHalfTheClientAtMost600)
{
    // Half the client width capped at 600: 1201 halves to 600 in integer division, 1199 to 599.
    const struct { int client, want; } kCases[] = {{1400, 600}, {1201, 600}, {1199, 599}, {800, 400}, {0, 0}};
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.client);
        EXPECT_EQ(TPanelProgress::PanelWidthFor(c.client), c.want);
    }
}

TEST_F(TPanelTest, PhasesMoveTheBarAndTheLabel)
{
    EXPECT_FALSE(m_panel->isVisible());
    m_panel->OnProgramWriteProgress(kProgramWriteStart, 0, {});
    EXPECT_TRUE(m_panel->isVisible());
    EXPECT_EQ(m_panel->ProgressBar1->maximum(), 100) << "a start without a total";
    EXPECT_EQ(m_panel->width(), 600);
    EXPECT_EQ(m_panel->LabelProc->text(), "0 %");

    // A second start sets the total to 8, so progress 2 of 8 reads 25 %.
    m_panel->OnProgramWriteProgress(kProgramWriteStart, 8, {});
    m_panel->OnProgramWriteProgress(kProgramWriteProgress, 2, {});
    EXPECT_EQ(m_panel->ProgressBar1->value(), 2);
    EXPECT_EQ(m_panel->LabelProc->text(), "25 %");
    // Progress past the total raises the maximum to it, so 11 of 11 reads 100 %.
    m_panel->OnProgramWriteProgress(kProgramWriteProgress, 11, {});
    EXPECT_EQ(m_panel->ProgressBar1->maximum(), 11);
    EXPECT_EQ(m_panel->LabelProc->text(), "100 %");

    m_panel->OnProgramWriteProgress(7, 1, {});  // unknown phase: nothing
    EXPECT_TRUE(m_panel->isVisible());

    m_panel->OnProgramWriteProgress(kProgramWriteEnd, 1, {});
    EXPECT_FALSE(m_panel->isVisible());
    EXPECT_TRUE(m_dialogs.calls.empty()) << "success shows nothing";
}

// The end comes inside a batch of the map threads' results: its failure box
// waits for the event loop, and opens only while the controller stands on a
// map and the main window stays open; a panel gone meanwhile shows nothing.
TEST_F(TPanelTest, AFailedEndShowsTheErrorAfterItsBatchWhileTheControllerStandsOnAMap)
{
    m_panel->OnProgramWriteProgress(kProgramWriteStart, 3, {});
    m_panel->OnProgramWriteProgress(kProgramWriteEnd, 0, QStringLiteral("Нет ответа..."));
    EXPECT_FALSE(m_panel->isVisible());
    EXPECT_TRUE(m_dialogs.calls.empty()) << "no box inside the batch";
    QCoreApplication::processEvents();
    ASSERT_EQ(m_dialogs.calls.size(), 1u);
    EXPECT_EQ(m_dialogs.calls[0].kind, kortest::TFakeDialogs::TKind::MessageError);
    EXPECT_EQ(m_dialogs.calls[0].text, "При записи программы произошла ошибка:\nНет ответа...");
    EXPECT_EQ(m_dialogs.calls[0].caption, "Ошибка");
    // The box is owned by the panel's parent window.
    EXPECT_EQ(m_dialogs.calls[0].owner, &m_main);

    const struct
    {
        const char *name;
        bool onMap;
        bool closingBefore, closingAfter;  // the main window starts closing before / after the end
        bool panelGone;                    // the panel is deleted before the event loop comes round
    } kSilent[] = {
        {"the controller is gone", false, false, false, false},
        {"the main window is closing", true, true, false, false},
        {"the main window starts closing before the box", true, false, true, false},
        {"the panel is gone before the box", true, false, false, true},
    };
    for (const auto &c : kSilent) {
        SCOPED_TRACE(c.name);
        m_dialogs.calls.clear();
        if (c.onMap)
            m_finder.threads[42] = &m_thread;
        else
            m_finder.threads.clear();
        m_panel->SetMainFormClosing(c.closingBefore);
        m_panel->OnProgramWriteProgress(kProgramWriteEnd, 0, QStringLiteral("x"));
        if (c.closingAfter)
            m_panel->SetMainFormClosing(true);
        if (c.panelGone) {
            delete m_panel;
            m_panel = nullptr;
        }
        QCoreApplication::processEvents();
        EXPECT_TRUE(m_dialogs.calls.empty());
        // Cleared so the next case starts with the main window open.
        if (m_panel)
            m_panel->SetMainFormClosing(false);
    }
}

TEST_F(TPanelTest, BreakAbortsTheWritingThreadOrHidesWhenTheControllerIsGone)
{
    m_panel->OnProgramWriteProgress(kProgramWriteStart, 3, {});
    m_panel->ButtonBreak->click();
    // Break looks the writing controller up once; its thread found, the panel stays showing.
    EXPECT_EQ(m_finder.lookups, 1);
    EXPECT_TRUE(m_panel->isVisible()) << "the thread ends the write and posts the end";

    // With no thread for controller 42, Break has nothing to abort and hides the panel itself.
    m_finder.threads.clear();
    m_panel->ButtonBreak->click();
    EXPECT_FALSE(m_panel->isVisible());
}

} // namespace

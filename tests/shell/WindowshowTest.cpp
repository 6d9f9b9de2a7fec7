#include <gtest/gtest.h>

#include "shell/Windowshow.h"

#include <QWidget>

// A window the user asks for comes to the front as it was before it was
// minimized: show() and raise() alone leave a minimized window in the task
// bar, and showNormal() would drop its maximized state.

namespace {

TEST(ShowWindowInFront, BringsBackWhatWasMinimizedInItsFormerState)
{
    const struct
    {
        const char *name;
        Qt::WindowStates before;
        Qt::WindowStates after;
    } kCases[] = {
        {"hidden", Qt::WindowNoState, Qt::WindowNoState},
        {"minimized", Qt::WindowMinimized, Qt::WindowNoState},
        {"maximized, then minimized", Qt::WindowMaximized | Qt::WindowMinimized, Qt::WindowMaximized},
        {"maximized", Qt::WindowMaximized, Qt::WindowMaximized},
        {"full screen, then minimized", Qt::WindowFullScreen | Qt::WindowMinimized, Qt::WindowFullScreen},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.setWindowState(c.before);
        ShowWindowInFront(&window);
        EXPECT_TRUE(window.isVisible());
        EXPECT_FALSE(window.isMinimized());
        EXPECT_EQ(window.windowState() & ~Qt::WindowActive, c.after);
    }
    ShowWindowInFront(nullptr);
}

// The usual way a window gets minimized: shown, then sent to the task bar.
TEST(ShowWindowInFront, AShownWindowMinimizedLaterComesBack)
{
    QWidget window;
    window.showMaximized();
    window.showMinimized();
    ASSERT_TRUE(window.isMinimized());
    ShowWindowInFront(&window);
    EXPECT_FALSE(window.isMinimized());
    EXPECT_TRUE(window.isMaximized());
    EXPECT_TRUE(window.isVisible());
}

} // namespace

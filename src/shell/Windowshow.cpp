#include "shell/Windowshow.h"

#include <QWidget>

void ShowWindowInFront(QWidget *window)
{
    if (!window)
        return;
    // Only the minimized flag goes: showNormal() would also drop a
    // maximized (or full-screen) state the window was minimized from.
    const Qt::WindowStates state = window->windowState();
    if (state & Qt::WindowMinimized)
        window->setWindowState((state & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
}

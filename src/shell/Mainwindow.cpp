/*
 * Keeps the installed main-window link in one file-level pointer that the setter replaces and the
 * getters read.
 */
#include "shell/Mainwindow.h"

namespace {

TMainWindowLink *g_mainWindow = nullptr;

} // namespace

void SetMainWindowLink(TMainWindowLink *link)
{
    g_mainWindow = link;
}

TMainWindowLink *MainWindowLink()
{
    return g_mainWindow;
}

QWidget *MainWindowWidget()
{
    // With no link installed, no widget is asked for.
    return g_mainWindow ? g_mainWindow->Window() : nullptr;
}

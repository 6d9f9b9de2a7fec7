#pragma once

class QWidget;

// What the windows of the program ask of its main window, which sits at the
// top of the program and is installed here when it is made. Every window
// below it reaches it only through this, so none of them depends on what the
// main window holds. UI thread only.
class TMainWindowLink
{
public:
    virtual ~TMainWindowLink() = default;
    // The widget that owns the program's windows.
    virtual QWidget *Window() = 0;
    // True once the main window's closing steps have run.
    virtual bool IsClosed() const = 0;
    // Asks the user about unsaved changes before the program ends; false
    // when the user chose to stay.
    virtual bool FormCloseQuery() = 0;
    // Runs the closing steps (the windows' state recorded, the maps stopped)
    // without asking.
    virtual void FormClose() = 0;
};

// Installs link (not owned; null uninstalls).
void SetMainWindowLink(TMainWindowLink *link);
// The installed main window; null before it is made and after it is gone.
TMainWindowLink *MainWindowLink();
// The main window's widget, the owner of the program's windows; null when
// there is none.
QWidget *MainWindowWidget();

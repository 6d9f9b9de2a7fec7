#pragma once

#include <QString>

// The kinds of windows that a project keeps open from one session to the
// next. Their subsystems register a list object for each; until one is
// registered the main window's steps for that kind do nothing.
enum class TWindowListKind : int {
    Charts,       // chart windows (chart.ini)
    Fbd,          // FBD controller windows
    FbdEvents,    // FBD event windows
    CScriptVars,  // Z-urirez variable windows
    NetVars,      // the network variables window
    Kor,          // KOR controller windows
    RecordViewer, // the record viewer (closed only, never recorded)
    Count
};

// What the main window needs of one kind of window. UI thread only.
class TProjectWindowList
{
public:
    virtual ~TProjectWindowList() = default;
    // Records which windows are open (into the project's files).
    virtual void SaveState() = 0;
    // Reopens the windows SaveState recorded (a second after a project
    // opened).
    virtual void Restore() = 0;
    // Closes every window of the kind.
    virtual void CloseAll() = 0;
    // The project finished opening and its windows are back (chart windows
    // re-align their frames).
    virtual void ProjectLoaded() {}
    // Why the last SaveState could not record the windows; empty when it
    // did (a list whose files cannot fail leaves it empty).
    virtual QString SaveError() const { return {}; }
};

// Registers list (not owned; it must outlive its registration) for kind;
// null unregisters.
void RegisterWindowList(TWindowListKind kind, TProjectWindowList *list);
TProjectWindowList *RegisteredWindowList(TWindowListKind kind);

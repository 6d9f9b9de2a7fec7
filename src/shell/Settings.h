#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class TFastIni;

// The two ini files every window uses, and a few services the windows share.
//
// SettingsIni() is the program settings file "KorPlcStudio.ini" in the data
// root, open for the whole run. ParamsIni() is the window-state file
// "params.ini" of the open project (of the data root while no project is
// open). Both are owned here; callers read and write through the pointers
// and never delete them. Either is null while it is not open.
//
// UI thread only: neither file is locked, so worker threads must not touch
// them.

TFastIni *SettingsIni();
TFastIni *ParamsIni();

// Opens GetDataRootFile(name) as the settings file, loaded at once; a missing
// file is created empty. A settings file that was open is closed (saved)
// first. Also makes the "Setup"/"ProjectsDir" value the projects-folder
// setting of the folder functions. False: the empty file could not be
// created (*error says why); the settings are still open in memory and are
// written when closed.
bool OpenSettingsIni(const QString &name, QString *error = nullptr);
// Saves the settings when modified and closes them. False when that save
// failed (the changes are lost).
bool CloseSettingsIni(QString *error = nullptr);

// Closes the open window-state file (saved when modified), then opens path,
// loaded at once. The new file is opened whatever the old one's save did;
// false tells that those changes were lost.
bool OpenParamsIni(const QString &path, QString *error = nullptr);
// Saves the window-state file when modified and closes it.
bool CloseParamsIni(QString *error = nullptr);
// Saves the window-state file now; it stays open. True when none is open.
bool FlushParamsIni(QString *error = nullptr);

// The custom colours of a colour dialog, one text line each (a line is itself
// "ColorA=BBGGRR", kept whole). Stored in section "CustomColors" of the
// settings under the keys "0", "1", ... = the line's index; empty lines are
// not stored, and loading stops at the first missing key.
// Load clears lines first; with no settings file open both do nothing else.
void LoadCustomColors(QStringList &lines);
void SaveCustomColors(const QStringList &lines);

// Starting another program (editors). The program is found on PATH unless it
// holds a "/"; arguments go to it unchanged, never through a shell.
struct TProcessRequest
{
    QString program;
    QStringList arguments;
    bool wait = false;  // block until the program ends (no time limit)
    QString folder;     // its current folder; empty: ours
    // With wait: what it writes (standard output and error together, the
    // first 4096 bytes) comes back in TProcessOutcome::output.
    bool captureOutput = false;
};

struct TProcessOutcome
{
    bool started = false;
    int exitCode = 0;   // its exit code; kStillActive when not awaited;
                        // the errno of the failure when it did not start
    qint64 processId = 0;
    QString error;      // why it did not start
    QByteArray output;  // captureOutput: what it wrote
};

// The exit code reported for a program that was started and not awaited.
constexpr int kStillActive = 259;

// Starts the program. A program or folder that does not exist fails at once
// (exit code ENOENT); nothing is shown. With wait the calling thread blocks
// until the program ends. Returns whether it started; the out values are
// filled when not null.
bool RunProcess(const TProcessRequest &request, int *exitCode = nullptr,
                qint64 *processId = nullptr, QString *error = nullptr);

// Where RunProcess really starts programs; tests install a recorder. An empty
// runner restores the real one.
using TProcessRunner = std::function<TProcessOutcome(const TProcessRequest &)>;
void SetProcessRunner(TProcessRunner runner);
// RunProcess with the whole outcome (the captured output included).
TProcessOutcome RunProcessOutcome(const TProcessRequest &request);
// The real launcher (QProcess), for runners that pass some requests on.
TProcessOutcome StartProcess(const TProcessRequest &request);

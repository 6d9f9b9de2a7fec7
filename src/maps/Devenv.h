#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

// Starting the external development environments of a controller: the FBD
// editor "schemedit" for FBD controllers and the Z-urirez editor "KorScript"
// for Z-Urirez controllers. The editors are separate programs reached only
// through their command lines and the files named there; this unit prepares
// those files in the controller's folder and starts the editor without
// waiting for it. KOR controllers have no development environment.
//
// Core part: no dialogs. Ufdevenv adds the questions and error boxes and the
// built-in file templates. UI thread only (the settings file is read).

// The editors' executables. The setting "Setup"/"Schemedit" (resp. "CScript")
// when its file exists, else the program "schemedit" (resp. "KorScript") found
// on PATH, else the stored setting, else "/opt/schemedit/schemedit" (resp.
// "/opt/КОР500 C-скрипт/KorScript"), whether its file exists or not.
QString GetFbdEditorPath();
QString GetCScriptEditorPath();
// The default paths above; the settings dialog shows them while nothing is
// stored.
QString DefaultFbdEditorPath();
QString DefaultCScriptEditorPath();

// The source files a new controller folder gets, written byte for byte.
struct TDevEnvTemplates
{
    QByteArray scheme;  // "scheme.fbd" of an FBD controller
    QByteArray mainC;   // "main.c" of a Z-Urirez controller
};

// Writes bytes as a new file at path and never replaces a file that is
// there: true (nothing written) when path exists, also when another writer
// made it meanwhile. The file appears whole or not at all. False: *error says
// why; empty bytes are refused (a template that could not be read).
bool WriteFileOnce(const QString &path, const QByteArray &bytes, QString *error = nullptr);

// The Z-urirez editor's settings "KorScript.ini" in the controller's folder
// (folder ends with "/"):
// - missing: created with "SETUP"/"FileName", "SETUP"/"KorIp" (only when ip
//   is not empty), "FILES"/"0" and "LastFiles"/"0", the paths naming the
//   folder's "main.c";
// - present and ip not empty: "SETUP"/"KorIp" is rewritten when it holds
//   another address; a missing key stays missing; the file is written only
//   then;
// - present and ip empty: left alone.
// False when a needed write failed (*error says why).
bool PrepareKorScriptIni(const QString &folder, const QString &ip, QString *error = nullptr);

// The editors' arguments, one path each; nothing is quoted (no shell is
// involved).
QStringList FbdEditorArguments(const QString &schemePath, const QString &netVarsPath);
QStringList CScriptEditorArguments(const QString &iniPath, const QString &mapPath);

enum class TDevEnvStatus {
    Started,        // the editor was started
    NoEnvironment,  // a controller kind without an editor: nothing done
    NoFolder,       // the controller has no folder path: nothing done
    NoEditor,       // no file at the editor's path: nothing prepared
    TemplateFailed, // the source file could not be written: not started
    StartFailed,    // the editor did not start
};

struct TDevEnvOutcome
{
    TDevEnvStatus status = TDevEnvStatus::NoEnvironment;
    QString path;   // the editor, or the file that could not be written
    QString error;  // why, for TemplateFailed and StartFailed
};

// What the launch needs to know of the controller and the program.
struct TDevEnvTarget
{
    int type = 0;           // TPlcType
    QString folder;         // the controller's folder path, ending with "/"
    QString ip;             // its address; may be empty
    QString projectDir;     // the project's folder, ending with "/"
    TDevEnvTemplates templates;
    // Writes the project's network variables to the path given, when their
    // window is open; empty when it is not. The path is passed to the FBD
    // editor either way.
    std::function<void(const QString &path)> writeNetVars;
};

// Steps after the controller's folder was made sure of: finds the editor,
// writes the missing source file from its template, prepares the files on
// the command line and starts the editor through RunProcess without waiting.
// A missing editor prepares nothing; a failed template write starts nothing.
// A failed write of "KorScript.ini" is only logged (the editor then uses its
// own settings).
TDevEnvOutcome LaunchDevelopmentEnvironment(const TDevEnvTarget &target);

#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The folders in which the program keeps its data, and the rule that turns a
// name the user typed into one folder or file name.
//
// Every folder path given here ends with "/"; a file path does not. The data
// root is "<Documents>/KorPlcStudio/"; projects live in its "Projects" folder
// (or in the folder of the "ProjectsDir" setting), each in a folder named
// after the project and holding "project.ini".
//
// The folder state is set on the UI thread before worker threads start; the
// getters may be called from any thread (they return copies).

// The executable's folder. Until set, the folder of the running program.
QString AppDir();
void SetAppDir(const QString &dir);
// The data root; empty until set (the main window sets it once at start-up to
// GetDataRootDir("KorPlcStudio"); tests set a temporary folder).
QString DataRootDir();
void SetDataRootDir(const QString &dir);
// The open project's name (also its folder's name); empty while none is open.
// Stored as SanitizeFileName of the name given, so that a name read from a
// file can never point outside the projects folder.
QString CurrentProjectName();
void SetCurrentProjectName(const QString &name);

// Where the "Setup"/"ProjectsDir" value of the settings file comes from; the
// settings file registers its reader here. Unset: the setting counts as empty.
void SetProjectsDirSetting(std::function<QString()> getter);
// Where the user's documents folder comes from (QStandardPaths unless
// replaced; tests replace it). An empty result means "no documents folder".
void SetDocumentsDirSource(std::function<QString()> source);

// "<Documents>/<name>/", that one level created; an empty name means
// GetExeBaseName(). Without a documents folder, or when the folder cannot be
// made, the executable's folder.
QString GetDataRootDir(const QString &name);
// The executable's file name without folder and extension.
QString GetExeBaseName();
// DataRootDir() + name; nothing is created.
QString GetDataRootFile(const QString &name);
// DataRootDir() + name + "/", created (one level) on every call.
QString GetDataRootSubDir(const QString &name);
// The data root's "Log" folder, created on every call (also from map threads).
QString GetLogDir();
// DataRootDir() + "Projects/"; not created here.
QString GetDefaultProjectsDir();
// The "ProjectsDir" setting when it names an existing folder, else the
// default projects folder.
QString GetProjectsDir();
// GetProjectsDir() + CurrentProjectName() + "/"; with no project open the
// projects folder itself. Not created.
QString GetProjectDir();
// GetProjectDir() + name + "/"; not created ("Documents", "Pictures").
QString GetProjectSubDir(const QString &name);

// A typed name made into one folder or file name: characters up to 0x20 are
// removed at both ends; / \ : * ? " < > and control characters inside become
// "_" ("|" stays); "." and ".." become the empty text; the leading "." of
// an import temporary's name (".import-" and six letters or digits) becomes
// "_". May be empty.
QString SanitizeFileName(const QString &text);

// Clears list, then adds the name of every folder in GetProjectsDir() that
// holds a file "project.ini", in the order the file system lists them;
// hidden folders too, but not the temporary folder of an import
// (IsImportTempName in shell/Importtemp.h).
void ListProjects(QStringList &list);

// Deletes the folder name inside parentDir with everything in it (what cannot
// be removed stays). Refuses an empty name, a name that is not one path
// component, and a parentDir that is not the projects folder or inside it,
// links resolved; so it can never delete the projects folder, the project
// folder when asked for one of its sub-folders, or anything outside. True when
// nothing is left at that path (also when there was nothing).
bool DeleteFolderTree(const QString &parentDir, const QString &name, QString *error = nullptr);

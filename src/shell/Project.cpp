/*
 * Reads and writes the project file through TFastIni. TProjectInfo moves the record to and from
 * section PROJECT, and the map folder list goes to and from section MAPS as numbered keys. The
 * file functions open the ini, apply these two steps and report failures through an optional error
 * text. GetNextAutoProjectName probes the projects folder for the first free default name.
 */
#include "shell/Project.h"

#include "shell/Dirs.h"
#include "shell/Fastini.h"
#include "shell/Syserror.h"
#include "shell/Tdatetime.h"

#include <QFileInfo>

#include <cerrno>

namespace {

const QString kProject = QStringLiteral("PROJECT");
const QString kMaps = QStringLiteral("MAPS");

// Fills *error only when the caller asked for it, and always returns false so that callers can
// return its result.
bool SetError(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

} // namespace

void TProjectInfo::Clear()
{
    DisplayName.clear();
    User.clear();
    Created.clear();
    Version.clear();
    Description.clear();
    Pict = 0;
}

void TProjectInfo::LoadFromIni(const TFastIni &ini)
{
    DisplayName = ini.ReadString(kProject, QStringLiteral("DisplayName"), QString());
    User = ini.ReadString(kProject, QStringLiteral("User"), QString());
    Created = ini.ReadString(kProject, QStringLiteral("Created"), QString());
    Version = ini.ReadString(kProject, QStringLiteral("Version"), QString());
    Description = ini.ReadString(kProject, QStringLiteral("Description"), QString());
    Pict = ini.ReadInteger(kProject, QStringLiteral("Pict"), Pict);
}

void TProjectInfo::SaveToIni(TFastIni &ini) const
{
    ini.WriteString(kProject, QStringLiteral("DisplayName"), DisplayName);
    ini.WriteString(kProject, QStringLiteral("User"), User);
    ini.WriteString(kProject, QStringLiteral("Created"), Created);
    ini.WriteString(kProject, QStringLiteral("Version"), Version);
    ini.WriteString(kProject, QStringLiteral("Description"), Description);
    ini.WriteInteger(kProject, QStringLiteral("Pict"), Pict);
}

QString FormatProjectCreated(const QDateTime &when)
{
    return FormatDateTimeMask(QStringLiteral("hh:nn:ss  dd/mm/yyyy"), when);
}

QString GetNextAutoProjectName()
{
    const QString projects = GetProjectsDir();
    // Counts up from 1: with folders Project 1 and Project 2 present, the result is Project 3.
    for (int n = 1;; ++n) {
        const QString name = QStringLiteral("Project ") + QString::number(n);
        if (!QFileInfo(projects + name).isDir())
            return name;
    }
}

QStringList ReadMapFolders(const TFastIni &ini)
{
    QStringList folders;
    // Keys are read from 0 upward, and a gap ends the list, so with keys 0 and 2 only the value of
    // 0 is returned.
    for (int n = 0;; ++n) {
        const QString folder = ini.ReadString(kMaps, QString::number(n), QString());
        if (folder.isEmpty())
            break;
        folders.append(folder);
    }
    return folders;
}

void WriteMapFolders(TFastIni &ini, const QStringList &folders)
{
    // The old section is erased first so that no stale higher keys remain; empty names use no
    // number, so a, empty, b becomes 0=a and 1=b.
    ini.EraseSection(kMaps);
    int count = 0;
    for (const QString &folder : folders) {
        if (folder.isEmpty())
            continue;
        ini.WriteString(kMaps, QString::number(count), folder);
        ++count;
    }
}

bool ReadProjectFile(const QString &path, TProjectInfo &info, QStringList &folders, QString *error)
{
    // A missing path reports the system's text for ENOENT after the path, before any ini object is
    // made.
    if (!QFileInfo(path).isFile())
        return SetError(error, path + QStringLiteral(": ") + SystemErrorText(ENOENT));
    const TFastIni ini(path);
    // Info and folders are touched only after a clean load, so a failed read leaves both as they
    // were.
    if (!ini.LastError().isEmpty())
        return SetError(error, ini.LastError());
    info.LoadFromIni(ini);
    folders = ReadMapFolders(ini);
    return true;
}

bool WriteProjectFile(const QString &path, const TProjectInfo &info, const QStringList &folders, QString *error)
{
    TFastIni ini(path, true);
    info.SaveToIni(ini);
    WriteMapFolders(ini, folders);
    if (!ini.Save()) {
        // The old file stays as it was, also when the object goes.
        ini.DiscardChanges();
        return SetError(error, ini.LastError());
    }
    return true;
}

bool RenameMapFolderInProjectFile(const QString &path, const QString &oldFolder, const QString &newFolder,
                                  QString *error)
{
    // With no project file, nothing names the old folder, so there is nothing to change.
    if (!QFileInfo::exists(path))
        return true;
    TFastIni ini(path);
    if (!ini.LastError().isEmpty())
        return SetError(error, ini.LastError());
    QStringList folders = ReadMapFolders(ini);
    // Only the first entry equal to oldFolder is replaced; the list is written back through
    // WriteMapFolders, which also drops empty names.
    const qsizetype at = folders.indexOf(oldFolder);
    if (at < 0)
        return true;
    folders[at] = newFolder;
    WriteMapFolders(ini, folders);
    if (!ini.Save()) {
        ini.DiscardChanges();
        return SetError(error, ini.LastError());
    }
    return true;
}

/*
 * Finds the external editors, prepares the files their command lines name, and starts them.
 * LaunchDevelopmentEnvironment runs the steps in a fixed order: it checks the controller kind,
 * checks the folder, looks up the editor with FindEditor, writes the missing source file with
 * WriteFileOnce, then writes netvars (FBD) or runs PrepareKorScriptIni (C script), and finally
 * calls RunProcess. Each failing step returns at once with its own status, so later steps are not
 * run. The one exception is the KorScript.ini step, whose failure is only logged.
 */
#include "maps/Devenv.h"

#include "plc/Plc.h"
#include "shell/Fastini.h"
#include "shell/FileUtil.h"
#include "shell/Settings.h"
#include "shell/Syserror.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QTemporaryFile>

// Only warnings and worse are printed from this category unless logging rules enable more.
Q_LOGGING_CATEGORY(lcDevenv, "studio.maps.devenv", QtWarningMsg)

namespace {

const QString kSetup = QStringLiteral("Setup");

// The error text is stored only when the caller passed a place for it. The result is always false,
// so callers can write return Fail(...).
bool Fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

// Without a settings file every key reads as its default.
QString Setting(const QString &key, const QString &def)
{
    const TFastIni *ini = SettingsIni();
    return ini ? ini->ReadString(kSetup, key, def) : def;
}

bool IsFile(const QString &path)
{
    // Directories and empty paths do not count as an editor file.
    return !path.isEmpty() && QFileInfo(path).isFile();
}

// The stored path when its file is there, else the program found on PATH,
// else the stored path or the default, to be named in the error box.
QString FindEditor(const QString &key, const QString &program, const QString &def)
{
    const QString stored = Setting(key, QString());
    if (IsFile(stored))
        return stored;
    const QString found = QStandardPaths::findExecutable(program);
    if (IsFile(found))
        return found;
    // Example: a stored path whose file is gone, and no match on PATH, gives the stored path
    // again. With nothing stored, it gives the default. In both cases the path names a missing
    // file, and the caller then reports NoEditor.
    return Setting(key, def);
}

} // namespace

QString DefaultFbdEditorPath()
{
    return QStringLiteral("/opt/schemedit/schemedit");
}

QString DefaultCScriptEditorPath()
{
    return QStringLiteral("/opt/КОР500 C-скрипт/KorScript");
}

QString GetFbdEditorPath()
{
    return FindEditor(QStringLiteral("Schemedit"), QStringLiteral("schemedit"), DefaultFbdEditorPath());
}

QString GetCScriptEditorPath()
{
    return FindEditor(QStringLiteral("CScript"), QStringLiteral("KorScript"), DefaultCScriptEditorPath());
}

bool WriteFileOnce(const QString &path, const QByteArray &bytes, QString *error)
{
    const QFileInfo target(path);
    // A dangling link counts as present too: it is the user's, not ours.
    if (target.exists() || target.isSymLink())
        return true;
    if (bytes.isEmpty())
        return Fail(error, path + QStringLiteral(": нет образца файла"));

    // Written beside the target and renamed without replacing, so the file
    // appears whole and an editor's file made meanwhile is never overwritten.
    QTemporaryFile temp(target.absolutePath() + QLatin1Char('/') + target.fileName()
                        + QStringLiteral(".XXXXXX"));
    // The XXXXXX suffix is replaced by a unique one, so two writers never share a temporary file.
    if (!temp.open())
        return Fail(error, path + QStringLiteral(": ") + FileErrorText(temp));
    // A QTemporaryFile is owner-only by default; the target should get ordinary read rights for
    // group and others.
    temp.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                        | QFileDevice::ReadOther);
    // A short write counts as a failure. On return the temporary file is still set to auto-remove,
    // so it is deleted.
    if (temp.write(bytes) != bytes.size() || !temp.flush()) {
        const QString why = FileErrorText(temp);
        return Fail(error, path + QStringLiteral(": ") + why);
    }
    temp.close();
    QString why;
    if (!RenameNoReplace(temp.fileName(), path, &why)) {
        // Another writer created the target between the check at the start and this rename; its
        // file is kept, and the temporary file is deleted.
        if (QFileInfo::exists(path))
            return true;  // another writer was first; theirs stays
        return Fail(error, path + QStringLiteral(": ") + why);
    }
    // After the rename the temporary file's name refers to the target, so the destructor must not
    // remove it.
    temp.setAutoRemove(false);
    return true;
}

bool PrepareKorScriptIni(const QString &folder, const QString &ip, QString *error)
{
    const QString path = folder + QStringLiteral("KorScript.ini");
    const QString source = folder + QStringLiteral("main.c");
    const QString setup = QStringLiteral("SETUP");
    const QString korIp = QStringLiteral("KorIp");

    if (QFileInfo::exists(path)) {
        if (ip.isEmpty())
            return true;
        TFastIni ini(path);
        // A file without the key is the editor's choice; it is not added.
        if (!ini.ValueExists(setup, korIp) || ini.ReadString(setup, korIp, QString()) == ip)
            return true;
        ini.WriteString(setup, korIp, ip);
        if (!ini.Save())
            return Fail(error, ini.LastError());
        return true;
    }

    // The file does not exist yet, so every key below is new.
    TFastIni ini(path, true);
    ini.WriteString(setup, QStringLiteral("FileName"), source);
    if (!ip.isEmpty())
        ini.WriteString(setup, korIp, ip);
    // Key "0" is the first entry of each list, and both lists name only main.c.
    ini.WriteString(QStringLiteral("FILES"), QStringLiteral("0"), source);
    ini.WriteString(QStringLiteral("LastFiles"), QStringLiteral("0"), source);
    if (!ini.Save())
        return Fail(error, ini.LastError());
    return true;
}

QStringList FbdEditorArguments(const QString &schemePath, const QString &netVarsPath)
{
    return {schemePath, QStringLiteral("-nv:") + netVarsPath};
}

QStringList CScriptEditorArguments(const QString &iniPath, const QString &mapPath)
{
    return {QStringLiteral("-i:") + iniPath, QStringLiteral("-m:") + mapPath};
}

TDevEnvOutcome LaunchDevelopmentEnvironment(const TDevEnvTarget &target)
{
    TDevEnvOutcome out;
    const bool fbd = target.type == ptFbd;
    // Only FBD and C-script controllers have an editor.
    if (!fbd && target.type != ptCScript) {
        out.status = TDevEnvStatus::NoEnvironment;
        return out;
    }
    // Without a folder every file below would land in our current folder.
    if (target.folder.isEmpty()) {
        out.status = TDevEnvStatus::NoFolder;
        return out;
    }

    const QString editor = fbd ? GetFbdEditorPath() : GetCScriptEditorPath();
    out.path = editor;
    // The editor is checked before any file is written, so a missing editor leaves the folder
    // untouched; out.path then names the path that was looked for.
    if (!IsFile(editor)) {
        out.status = TDevEnvStatus::NoEditor;
        return out;
    }

    TProcessRequest request;
    request.program = editor;
    request.wait = false;
    QString why;
    // The editor's file, from its template when the folder has none yet.
    const QString source = target.folder + (fbd ? QStringLiteral("scheme.fbd") : QStringLiteral("main.c"));
    // An existing source file counts as success and is never overwritten, so an empty template
    // fails only for a folder that has no source file yet.
    if (!WriteFileOnce(source, fbd ? target.templates.scheme : target.templates.mainC, &why)) {
        out.status = TDevEnvStatus::TemplateFailed;
        out.path = source;
        out.error = why;
        return out;
    }
    if (fbd) {
        const QString netVars = target.projectDir + QStringLiteral("netvars.ini");
        // The network variables are written only when a writer was supplied; the FBD editor is
        // given the path either way.
        if (target.writeNetVars)
            target.writeNetVars(netVars);
        request.arguments = FbdEditorArguments(source, netVars);
    } else {
        const QString ini = target.folder + QStringLiteral("KorScript.ini");
        if (!PrepareKorScriptIni(target.folder, target.ip, &why))
            qCWarning(lcDevenv) << "KorScript.ini not written:" << why;
        request.arguments = CScriptEditorArguments(ini, target.folder + QStringLiteral("main.map"));
    }

    if (!RunProcess(request, nullptr, nullptr, &why)) {
        out.status = TDevEnvStatus::StartFailed;
        out.error = why;
        return out;
    }
    out.status = TDevEnvStatus::Started;
    return out;
}

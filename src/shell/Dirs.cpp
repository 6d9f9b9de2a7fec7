/*
 * Keeps the program's folder settings in one mutex-guarded process-wide state and builds every
 * folder path from it. Setters store folders with a trailing "/" and the project name after
 * SanitizeFileName; getters hand back copies taken under the lock. The two callbacks are copied
 * out under the lock and called after it is released. Path builders chain: a project sub-folder
 * comes from the project folder, that from the projects folder, and that from the "ProjectsDir"
 * setting or the data root. DeleteFolderTree compares canonical paths against the projects folder
 * before RemoveTree deletes anything.
 */
#include "shell/Dirs.h"

#include "shell/Funcval.h"
#include "shell/Importtemp.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <filesystem>
#include <mutex>
#include <system_error>

namespace {

// One mutex guards all five fields; every accessor copies a field out, so no reference to the
// state leaves the lock.
struct TFolderState
{
    std::mutex mutex;
    QString appDir;
    QString dataRootDir;
    QString currentProjectName;
    std::function<QString()> projectsDirSetting;
    std::function<QString()> documentsDirSource;
};

// A function-local static is built on first use, with thread-safe initialisation, so callers never
// depend on the order in which globals are initialised.
TFolderState &State()
{
    static TFolderState state;
    return state;
}

// An empty text stays empty, so "unset" never turns into "/". Example: "C:/x" gives "C:/x/";
// "C:/x/" is returned unchanged.
QString WithSlash(QString dir)
{
    if (!dir.isEmpty() && !dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

QString DocumentsDir()
{
    // The std::function is copied under the lock and called after it is released: the callback may
    // be slow or may take State().mutex itself, which a held std::mutex would deadlock on.
    std::function<QString()> source;
    {
        std::lock_guard lock(State().mutex);
        source = State().documentsDirSource;
    }
    if (source)
        return source();
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString ProjectsDirSetting()
{
    std::function<QString()> getter;
    {
        std::lock_guard lock(State().mutex);
        getter = State().projectsDirSetting;
    }
    // An unset getter yields the empty text, which GetProjectsDir treats as "use the default
    // folder".
    return getter ? getter() : QString();
}

// True only for a name that stays one level below its parent. Example: "proj" gives true; "", ".",
// "..", "a/b" and a name holding NUL give false.
bool IsSingleComponent(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

// Removes path and everything below it without following links. Folders are
// made writable first (on Linux that is what lets their entries go). Goes on
// past failures; the first one is kept in firstError.
void RemoveTree(const std::filesystem::path &path, std::error_code &firstError)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    // symlink_status does not follow links, so a link is removed as a link and its target is left
    // alone.
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec) {
        if (!firstError)
            firstError = ec;
        return;
    }
    if (fs::is_directory(status)) {
        // Owner rights are added before listing, so the folder's entries can be read and removed.
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::directory_iterator it(path, ec);
        if (ec && !firstError)
            firstError = ec;
        // The loop stops at the first iteration error; each recursive call has its own ec and
        // reports only through firstError.
        for (; !ec && it != fs::directory_iterator(); it.increment(ec))
            RemoveTree(it->path(), firstError);
        if (ec && !firstError)
            firstError = ec;
    }
    // Removal runs after the children. A folder that still holds a child fails here too, but
    // firstError already holds the earlier cause.
    fs::remove(path, ec);
    if (ec && !firstError)
        firstError = ec;
}

} // namespace

// A value that was set wins. Otherwise the path is asked from Qt on every call and is not cached.
QString AppDir()
{
    {
        std::lock_guard lock(State().mutex);
        if (!State().appDir.isEmpty())
            return State().appDir;
    }
    return WithSlash(QCoreApplication::applicationDirPath());
}

// Setting the empty text brings back the default, because AppDir only checks isEmpty.
void SetAppDir(const QString &dir)
{
    std::lock_guard lock(State().mutex);
    State().appDir = WithSlash(dir);
}

// Until it is set, every path built on it is relative. Example: GetDefaultProjectsDir() gives
// "Projects/".
QString DataRootDir()
{
    std::lock_guard lock(State().mutex);
    return State().dataRootDir;
}

void SetDataRootDir(const QString &dir)
{
    std::lock_guard lock(State().mutex);
    State().dataRootDir = WithSlash(dir);
}

QString CurrentProjectName()
{
    std::lock_guard lock(State().mutex);
    return State().currentProjectName;
}

void SetCurrentProjectName(const QString &name)
{
    // Sanitised before the lock is taken, so the helper calls never run under the mutex.
    const QString safe = SanitizeFileName(name);
    std::lock_guard lock(State().mutex);
    State().currentProjectName = safe;
}

void SetProjectsDirSetting(std::function<QString()> getter)
{
    std::lock_guard lock(State().mutex);
    State().projectsDirSetting = std::move(getter);
}

void SetDocumentsDirSource(std::function<QString()> source)
{
    std::lock_guard lock(State().mutex);
    State().documentsDirSource = std::move(source);
}

// mkpath makes the documents folder with its parents, and mkdir makes one level below it. Success
// is judged by isDir, because mkdir also returns false for a folder that already exists. Example:
// documents "/home/u/Documents", an empty name and the executable "studio" give
// "/home/u/Documents/studio/".
QString GetDataRootDir(const QString &name)
{
    const QString documents = DocumentsDir();
    if (!documents.isEmpty()) {
        QDir().mkpath(documents);
        const QString dir = WithSlash(documents) + (name.isEmpty() ? GetExeBaseName() : name) + QLatin1Char('/');
        QDir().mkdir(dir);
        if (QFileInfo(dir).isDir())
            return dir;
    }
    return AppDir();
}

QString GetExeBaseName()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

QString GetDataRootFile(const QString &name)
{
    return DataRootDir() + name;
}

QString GetDataRootSubDir(const QString &name)
{
    const QString dir = DataRootDir() + name + QLatin1Char('/');
    QDir().mkdir(dir); // a failure shows up when the folder is used
    return dir;
}

QString GetLogDir()
{
    return GetDataRootSubDir(QStringLiteral("Log"));
}

QString GetDefaultProjectsDir()
{
    return DataRootDir() + QStringLiteral("Projects/");
}

QString GetProjectsDir()
{
    // The setting gets its slash before the isDir test. A setting that names a file or a missing
    // folder falls back to the default.
    const QString setting = WithSlash(ProjectsDirSetting());
    if (!setting.isEmpty() && QFileInfo(setting).isDir())
        return setting;
    return GetDefaultProjectsDir();
}

QString GetProjectDir()
{
    // Example: "P/" + "Pump" gives "P/Pump/". With no project open the name is empty, and
    // WithSlash leaves "P/" as it is.
    return WithSlash(GetProjectsDir() + CurrentProjectName());
}

QString GetProjectSubDir(const QString &name)
{
    return GetProjectDir() + name + QLatin1Char('/');
}

// TrimControl runs first, then characters are replaced, then "." and ".." are checked on the
// result. Example: "a:b?" gives "a_b_"; "..." stays as it is.
QString SanitizeFileName(const QString &text)
{
    QString name = TrimControl(text);
    for (QChar &c : name) {
        switch (c.unicode()) {
        case '/': case '\\': case ':': case '*': case '?': case '"': case '<': case '>':
            c = QLatin1Char('_');
            break;
        default:
            // Control characters (NUL among them) cannot stand in a name.
            if (c.unicode() < 0x20)
                c = QLatin1Char('_');
        }
    }
    // "." and ".." would name the projects folder or its parent.
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QString();
    // A name of an import temporary's form would make a project that the list
    // leaves out and that an import's sweep takes for what a killed import
    // left.
    if (IsImportTempName(name))
        name[0] = QLatin1Char('_');
    return name;
}

void ListProjects(QStringList &list)
{
    list.clear();
    const QString projects = GetProjectsDir();
    // Hidden and System are included so hidden folders are listed too. Unsorted keeps the file
    // system's order.
    const QStringList entries = QDir(projects).entryList(
        QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QString &name : entries) {
        // An import's temporary folder may already hold project.ini; it is
        // no project until it is renamed into place.
        if (IsImportTempName(name))
            continue;
        if (QFileInfo(projects + name + QStringLiteral("/project.ini")).isFile())
            list.append(name);
    }
}

bool DeleteFolderTree(const QString &parentDir, const QString &name, QString *error)
{
    // Every refusal returns false and, when error is given, fills it with the name, the parent and
    // the reason.
    auto fail = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("удаление \"%1\" в \"%2\": %3").arg(name, parentDir, why);
        return false;
    };
    if (!IsSingleComponent(name))
        return fail(QStringLiteral("это не имя одной папки"));
    // canonicalFilePath is empty when the projects folder does not exist, so nothing can be
    // checked against it.
    const QString root = QFileInfo(GetProjectsDir()).canonicalFilePath();
    if (root.isEmpty())
        return fail(QStringLiteral("папки проектов нет"));
    const QFileInfo parentInfo(parentDir);
    if (!parentInfo.exists())
        return true; // nothing can be there
    const QString parent = parentInfo.canonicalFilePath();
    // The appended "/" keeps a sibling such as "/p/Projects2" from passing as inside the root
    // "/p/Projects".
    if (parent != root && !parent.startsWith(root + QLatin1Char('/')))
        return fail(QStringLiteral("вне папки проектов"));

    // QFile::encodeName turns the paths into the local 8-bit file name encoding that
    // std::filesystem takes here.
    const std::filesystem::path target = std::filesystem::path(QFile::encodeName(parent).toStdString())
                                         / QFile::encodeName(name).toStdString();
    std::error_code ec;
    // symlink_status makes a dangling link count as present, so it is removed rather than reported
    // as absent.
    if (!std::filesystem::exists(std::filesystem::symlink_status(target, ec)))
        return true;
    std::error_code firstError;
    RemoveTree(target, firstError);
    if (firstError)
        return fail(QString::fromLocal8Bit(firstError.message()));
    return true;
}

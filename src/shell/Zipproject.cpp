#include "shell/Zipproject.h"

#include "shell/Codepage.h"
#include "shell/FileUtil.h"
#include "shell/Importtemp.h"
#include "shell/Project.h"
#include "shell/Zipread.h"
#include "shell/Zipwrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unordered_map>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The classic format's limits: beyond them only ZIP64 records could describe
// the archive, which we do not write.
constexpr quint64 kMaxClassicEntries = 0xFFFF;
constexpr quint64 kMaxClassicSize = 0xFFFFFFFEull;
// What each entry adds to the archive beside its data, generously: two
// headers with the name, and the data descriptor.
constexpr quint64 kEntryOverhead = 128;

void SetError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

QString PathText(const fs::path &path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

struct TExportEntry
{
    QString name;   // relative, "/" between folders
    fs::path path;  // on disk
    bool folder = false;
    quint64 size = 0;
};

// The folder's canonical path; empty when it is not an existing folder.
fs::path CanonicalFolder(const QString &folder)
{
    std::error_code ec;
    const fs::path path = fs::canonical(fs::path(QFile::encodeName(folder).toStdString()), ec);
    if (ec || !fs::is_directory(path, ec))
        return {};
    return path;
}

bool CollectExportEntries(const fs::path &root, const fs::path &skip, std::vector<TExportEntry> &entries,
                          QStringList &leftOut, QString *error)
{
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::file_status status = it->symlink_status(ec);
        if (ec)
            break;
        TExportEntry entry;
        if (fs::is_directory(status)) {
            entry.folder = true;
        } else if (fs::is_regular_file(status)) {
            if (it->path() == skip)
                continue;
            entry.size = it->file_size(ec);
            if (ec)
                break;
        } else {
            // Links are never followed (one could lead anywhere on the
            // machine), and a pipe or device has no content to pack.
            continue;
        }
        const QByteArray bytes = QByteArray::fromStdString(it->path().lexically_relative(root).generic_string());
        entry.name = QFile::decodeName(bytes);
        if (QFile::encodeName(entry.name) != bytes) {
            SetError(error, QStringLiteral("Имя файла не в кодировке UTF-8:\n") + PathText(it->path()));
            return false;
        }
        // A name that an import would read as another path ("\\" is a
        // separator there, "c:" a drive) is left out, with all below it:
        // an archive we write always unpacks to the tree it was made of.
        QStringList parts;
        if (!zipread_detail::SplitEntryPath(entry.name, parts)
            || parts.join(QLatin1Char('/')) != entry.name) {
            leftOut << entry.name;
            if (entry.folder)
                it.disable_recursion_pending();
            continue;
        }
        entry.path = it->path();
        entries.push_back(std::move(entry));
    }
    if (ec) {
        SetError(error, QStringLiteral("Не удаётся прочитать папку проекта:\n")
                            + QString::fromLocal8Bit(ec.message().c_str()));
        return false;
    }
    std::sort(entries.begin(), entries.end(),
              [](const TExportEntry &a, const TExportEntry &b) { return a.name < b.name; });
    return true;
}

bool FitsClassicZip(const std::vector<TExportEntry> &entries, QString *error)
{
    quint64 total = 0;
    for (const TExportEntry &entry : entries) {
        if (entry.size > kMaxClassicSize) {
            SetError(error, QStringLiteral("Файл слишком велик для архива ZIP:\n") + entry.name);
            return false;
        }
        total += entry.size + kEntryOverhead + quint64(entry.name.size()) * 6;
    }
    if (entries.size() > kMaxClassicEntries || total > kMaxClassicSize) {
        SetError(error, QStringLiteral("Проект слишком велик для архива ZIP"));
        return false;
    }
    return true;
}

QString RefusedEntry(const QString &name, const QString &why)
{
    return QStringLiteral("Архив содержит недопустимый элемент \"") + ShortEntryName(name) + QStringLiteral("\":\n")
           + why;
}

// The paths an archive's entries make, as a tree of their components, so
// that checking an entry against all before it costs the length of its own
// path however deep it is or however many came before.
class TPathTree
{
public:
    enum class TKind
    {
        Folder,         // needed as the folder of another entry only
        NamedFolder,    // named by a folder entry
        File,
    };
    static constexpr std::size_t kRoot = 0;

    TPathTree() : m_nodes(1) {}

    // Adds the path parts as a file or a folder; false when it clashes with
    // an entry before it: the same path twice, or a file where a folder
    // must be.
    bool Add(const QStringList &parts, bool folder)
    {
        std::size_t node = kRoot;
        for (qsizetype k = 0; k + 1 < parts.size(); ++k) {
            node = Child(node, parts[k], TKind::Folder);
            if (m_nodes[node].kind == TKind::File)
                return false;
        }
        const auto found = m_nodes[node].children.find(parts.constLast());
        if (found == m_nodes[node].children.end()) {
            Child(node, parts.constLast(), folder ? TKind::NamedFolder : TKind::File);
            return true;
        }
        TNode &last = m_nodes[found->second];
        if (!folder || last.kind != TKind::Folder)
            return false;
        last.kind = TKind::NamedFolder;
        return true;
    }

    std::size_t Folders() const
    {
        return std::size_t(std::count_if(m_nodes.begin() + 1, m_nodes.end(),
                                         [](const TNode &n) { return n.kind != TKind::File; }));
    }
    // The one entry at the top of the tree, when there is exactly one.
    std::optional<std::size_t> OnlyChild(std::size_t node) const
    {
        if (m_nodes[node].children.size() != 1)
            return std::nullopt;
        return m_nodes[node].children.begin()->second;
    }
    std::optional<std::size_t> Find(std::size_t node, const QString &name) const
    {
        const auto found = m_nodes[node].children.find(name);
        if (found == m_nodes[node].children.end())
            return std::nullopt;
        return found->second;
    }
    bool IsFolder(std::size_t node) const { return m_nodes[node].kind != TKind::File; }
    bool HoldsFile(std::size_t node, const QString &name) const
    {
        const auto found = m_nodes[node].children.find(name);
        return found != m_nodes[node].children.end() && m_nodes[found->second].kind == TKind::File;
    }

private:
    struct TNode
    {
        TKind kind = TKind::Folder;
        std::unordered_map<QString, std::size_t> children;
    };

    std::size_t Child(std::size_t node, const QString &name, TKind kind)
    {
        const auto [it, added] = m_nodes[node].children.try_emplace(name, m_nodes.size());
        if (added) {
            const std::size_t child = it->second;
            m_nodes.emplace_back().kind = kind;
            return child;
        }
        return it->second;
    }

    std::vector<TNode> m_nodes;
};

// Up to a few names, quoted, and how many more there are.
QString FewNames(const QStringList &names)
{
    constexpr qsizetype kFew = 3;
    QStringList shown;
    for (qsizetype i = 0; i < std::min(names.size(), kFew); ++i)
        shown << QLatin1Char('"') + names[i] + QLatin1Char('"');
    QString text = shown.join(QStringLiteral(", "));
    if (names.size() > kFew)
        text += QStringLiteral(" и ещё %1").arg(names.size() - kFew);
    return text;
}

// Why an archive without project.ini at its top holds no project to import.
// A project folder with something beside it (what macOS, jar or a README
// adds) is no project folder packed alone: the message names what lies
// beside it, since the folder itself plainly holds project.ini.
QString NoProject(const std::vector<TZipEntry> &entries, const TPathTree &tree, const QString &projectFile)
{
    QStringList projects;
    QStringList others;
    QSet<QString> seen;
    for (const TZipEntry &entry : entries) {
        if (entry.parts.isEmpty() || seen.contains(entry.parts.constFirst()))
            continue;
        const QString &top = entry.parts.constFirst();
        seen.insert(top);
        const std::size_t node = tree.Find(TPathTree::kRoot, top).value_or(TPathTree::kRoot);
        const bool folder = tree.IsFolder(node);
        const QString shown = ShortEntryName(top) + (folder ? QStringLiteral("/") : QString());
        if (folder && tree.HoldsFile(node, projectFile))
            projects << shown;
        else
            others << shown;
    }
    if (projects.size() == 1)
        return QStringLiteral("В корне архива кроме папки проекта \"%1\" есть ещё: %2. Папка проекта должна "
                              "лежать в корне архива одна")
            .arg(projects.constFirst(), FewNames(others));
    if (projects.size() > 1)
        return QStringLiteral("В корне архива несколько папок проектов: %1. Архив должен содержать один проект")
            .arg(FewNames(projects));
    return QStringLiteral("В архиве нет проекта: файла %1 нет ни в корне архива, ни в его единственной папке")
        .arg(projectFile);
}

// What an archive unpacks to as a project folder.
struct TImportPlan
{
    std::vector<std::size_t> files;  // the file entries, by index
    // Path components that every entry loses: 1 when the project was packed
    // with its folder ("Котельная/project.ini"), else 0.
    qsizetype strip = 0;
    TZipCost cost;
};

// Refuses the whole archive for its first entry that cannot be unpacked, or
// that shares its path with another (a file twice, or a file where a folder
// must be), and an archive that holds no project: project.ini must stand at
// its top or in the one folder at its top, which then becomes the project
// folder itself.
bool PlanImport(const TZipReader &zip, TImportPlan &plan, QString *error)
{
    plan = TImportPlan();
    TPathTree tree;
    const std::vector<TZipEntry> &entries = zip.Entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const TZipEntry &entry = entries[i];
        if (!entry.why.isEmpty()) {
            SetError(error, RefusedEntry(entry.name, entry.why));
            return false;
        }
        if (entry.parts.isEmpty())
            continue;  // the archive's top
        const bool folder = entry.kind == TZipEntryKind::Folder;
        if (!tree.Add(entry.parts, folder)) {
            SetError(error, RefusedEntry(entry.name, QStringLiteral("путь повторяется в архиве")));
            return false;
        }
        if (!folder)
            plan.files.push_back(i);
    }

    const QString projectFile = QString::fromLatin1(kProjectFileName);
    // The folder that unpacking makes is the project folder; packed with its
    // folder, the archive's one top folder is that folder.
    std::size_t folders = tree.Folders() + 1;
    if (!tree.HoldsFile(TPathTree::kRoot, projectFile)) {
        const std::optional<std::size_t> top = tree.OnlyChild(TPathTree::kRoot);
        if (!top || !tree.IsFolder(*top) || !tree.HoldsFile(*top, projectFile)) {
            SetError(error, NoProject(entries, tree, projectFile));
            return false;
        }
        plan.strip = 1;
        folders -= 1;
    }
    plan.cost.folders = folders;
    plan.cost.fileSizes = zip.DeclaredSizes(plan.files);
    return true;
}

// The path of an entry inside the project folder.
QString PathInProject(const TZipEntry &entry, qsizetype strip)
{
    return entry.parts.mid(strip).join(QLatin1Char('/'));
}

// The name project.ini is unpacked under until everything else is in: a
// folder holding project.ini is a project, and a folder cut short must never
// look like one. The name is one that no entry of the archive takes.
QString PendingProjectFileName(const TZipReader &zip, qsizetype strip)
{
    // Every name at the project folder's top, those of folders that only
    // the paths below them make too.
    QSet<QString> taken;
    for (const TZipEntry &entry : zip.Entries()) {
        if (entry.parts.size() > strip)
            taken.insert(entry.parts[strip]);
    }
    QString name = QString::fromLatin1(kProjectFileName) + QStringLiteral(".importing");
    while (taken.contains(name))
        name += QLatin1Char('_');
    return name;
}

// Refuses the archive for its first entry whose path on disk would be longer
// than the file system holds. An entry lands below the import's temporary
// folder first and below the project's own name in the end, both in parent:
// it must fit under the longer of the two, and project.ini under the longer
// name it has while the import runs.
bool PathsFitOnDisk(const TZipReader &zip, const TImportPlan &plan, const QString &parent, const QString &name,
                    const QString &pendingProjectFile, QString *error)
{
    const qsizetype parentBytes = QFile::encodeName(parent).size();  // with its "/"
    const qsizetype projectBytes = parentBytes + QFile::encodeName(name).size() + 1;
    const qsizetype tempBytes = parentBytes + kImportTempNameBytes + 1;
    const QStringList projectFile{QString::fromLatin1(kProjectFileName)};
    const QStringList pending{pendingProjectFile};
    for (const TZipEntry &entry : zip.Entries()) {
        const QStringList parts = entry.parts.mid(plan.strip);
        if (parts.isEmpty())
            continue;
        QString why;
        if (!zipread_detail::CheckPathLength(parts, &why, projectBytes)
            || !zipread_detail::CheckPathLength(parts == projectFile ? pending : parts, &why, tempBytes)) {
            SetError(error, RefusedEntry(entry.name, why));
            return false;
        }
    }
    return true;
}

// The folders that making a path created, removed again (those still empty)
// unless Keep() is called: an import that fails leaves no folder it made.
class TMadeFolders
{
public:
    TMadeFolders() = default;
    TMadeFolders(const TMadeFolders &) = delete;
    TMadeFolders &operator=(const TMadeFolders &) = delete;
    ~TMadeFolders()
    {
        // Deepest first; rmdir takes none that holds anything.
        for (const QString &folder : m_made)
            QDir().rmdir(folder);
    }

    void Make(const QString &path)
    {
        QString missing = QDir::cleanPath(QDir(path).absolutePath());
        while (!QFileInfo::exists(missing) && !QFileInfo(missing).isSymLink()) {
            m_made.push_back(missing);
            const QString up = QFileInfo(missing).path();
            if (up == missing)
                break;
            missing = up;
        }
        QDir().mkpath(path);
    }
    void Keep() { m_made.clear(); }

private:
    std::vector<QString> m_made;  // deepest first
};

} // namespace

namespace zipproject_detail {

QByteArray EncodeEntryName(const QString &name, bool &utf8)
{
    const QByteArray oem = StringToOem(name);
    utf8 = OemToString(oem) != name;
    return utf8 ? name.toUtf8() : oem;
}

} // namespace zipproject_detail

bool ExportFolderToZip(const QString &folder, const QString &zipPath, QString *error, QStringList *leftOut)
{
    const fs::path root = CanonicalFolder(folder);
    if (root.empty()) {
        SetError(error, QStringLiteral("Не найдена папка проекта:\n") + folder);
        return false;
    }
    const QFileInfo zipInfo(zipPath);
    const fs::path zipFolder = CanonicalFolder(zipInfo.absolutePath());
    if (zipFolder.empty() || zipInfo.fileName().isEmpty()) {
        SetError(error, QStringLiteral("Не найдена папка:\n") + zipInfo.absolutePath());
        return false;
    }
    // The archive saved inside the project folder must not pack itself (an
    // older copy of it at the same path included).
    const fs::path target = zipFolder / QFile::encodeName(zipInfo.fileName()).toStdString();

    std::vector<TExportEntry> entries;
    QStringList skipped;
    if (!CollectExportEntries(root, target, entries, skipped, error) || !FitsClassicZip(entries, error))
        return false;
    if (leftOut)
        *leftOut = skipped;
    std::vector<TZipWriteEntry> zipEntries;
    zipEntries.reserve(entries.size());
    for (const TExportEntry &entry : entries)
        zipEntries.push_back({entry.name, entry.path.native(), entry.folder});
    return WriteZipArchive(zipPath, zipEntries, error);
}

bool ImportZipAsFolder(const QString &zipPath, const QString &parentDir, const QString &name, QString *error)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/'))) {
        SetError(error, QStringLiteral("Недопустимое имя проекта: ") + name);
        return false;
    }
    // A name the file system cannot hold would fail only at the last rename,
    // after everything was written.
    QString tooLong;
    if (!zipread_detail::CheckPathLength({name}, &tooLong)) {
        SetError(error,
                 QStringLiteral("Недопустимое имя проекта: ") + ShortEntryName(name) + QLatin1Char('\n') + tooLong);
        return false;
    }
    const QString parent = QDir(parentDir).absolutePath() + QLatin1Char('/');
    const QString target = parent + name;
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
        SetError(error, QStringLiteral("Папка уже существует:\n") + target);
        return false;
    }
    // What an import killed before it finished left here goes first, also
    // from the free space that this one is held against. project.ini comes
    // into the temporary folder last: a folder that holds it is whole, or is
    // a project that was given a name of the temporary's form, and stays.
    SweepStaleImports(parent, TImportTemp::TKind::Folder, QString::fromLatin1(kProjectFileName));
    TZipReader zip;
    TImportPlan plan;
    if (!zip.Open(zipPath, error) || !PlanImport(zip, plan, error))
        return false;
    const QString pendingProjectFile = PendingProjectFileName(zip, plan.strip);
    if (!PathsFitOnDisk(zip, plan, parent, name, pendingProjectFile, error))
        return false;

    TMadeFolders made;
    made.Make(parent);
    if (!ZipFitsFreeSpace(plan.cost, parent, error))
        return false;
    // Locked while this import writes it, so that no other import sweeps it
    // away; whatever fails below, it goes with all it holds.
    TImportTemp temp;
    QString why;
    if (!temp.Create(parent, TImportTemp::TKind::Folder, &why)) {
        SetError(error, QStringLiteral("Не удаётся создать папку в:\n") + parent + QLatin1Char('\n') + why);
        return false;
    }
    // A project folder is an ordinary folder, not the private one a
    // temporary folder starts as.
    ::fchmod(temp.Handle(), S_IRWXU | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH);
    const QString folder = temp.Path() + QLatin1Char('/');
    const QString projectFile = QString::fromLatin1(kProjectFileName);
    const std::vector<TZipEntry> &entries = zip.Entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const TZipEntry &entry = entries[i];
        const QString path = PathInProject(entry, plan.strip);
        if (path.isEmpty())
            continue;  // the archive's top, or the project's own folder
        if (entry.kind == TZipEntryKind::Folder) {
            if (!zip.MakeFolder(i, folder + path, error))
                return false;
            continue;
        }
        if (!zip.ExtractToNewFile(i, folder + (path == projectFile ? pendingProjectFile : path), error))
            return false;
    }
    if (!RenameNoReplace(folder + pendingProjectFile, folder + projectFile, error)
        || !RenameNoReplace(temp.Path(), target, error))
        return false;
    temp.Keep();
    made.Keep();
    return true;
}

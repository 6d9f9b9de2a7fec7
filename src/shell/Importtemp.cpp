#include "shell/Importtemp.h"

#include "shell/Fd.h"
#include "shell/Syserror.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr char kPrefix[] = ".import-";
constexpr int kRandomLength = 6;
static_assert(sizeof kPrefix - 1 + kRandomLength == kImportTempNameBytes);
// A sweep may take a temporary in the moment between its making and its
// locking; each such loss costs one more attempt, and a sweep running on
// and on in another copy of the program is all that could take several.
constexpr int kCreateAttempts = 16;

struct TObjectId
{
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const TObjectId &) const = default;
};

bool IdOf(int fd, TObjectId &id)
{
    struct stat st{};
    if (::fstat(fd, &st) != 0)
        return false;
    id = {st.st_dev, st.st_ino};
    return true;
}

// Whether name in the folder open as folderFd still names the object open
// as fd, and that object still has a name at all: a sweep may have removed
// it (and another import made a new one of that name) before fd was locked.
bool NamesTheObject(int folderFd, const QByteArray &name, int fd)
{
    struct stat held{};
    struct stat named{};
    if (::fstat(fd, &held) != 0 || held.st_nlink == 0)
        return false;
    if (::fstatat(folderFd, name.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

struct THookState
{
    std::mutex mutex;
    std::function<void(const QString &)> created;
    std::function<void(const QByteArray &)> sweepLocked;
    std::function<void(int, const QByteArray &)> walkDescent;
    bool unnamedFiles = true;
};

THookState &HookState()
{
    static THookState state;
    return state;
}

// Calls the hook that member of the state holds, when a test has set one,
// outside the lock.
template <typename THook, typename... TArgs>
void RunHook(THook THookState::*member, TArgs &&...args)
{
    THook hook;
    {
        std::lock_guard lock(HookState().mutex);
        hook = HookState().*member;
    }
    if (hook)
        hook(std::forward<TArgs>(args)...);
}

int OpenFolderAt(int folderFd, const char *name)
{
    return ::openat(folderFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// A listing of the folder open as fd, through a descriptor of its own that
// closedir() closes; null when it cannot be read.
DIR *OpenListing(int fd)
{
    TFd own(OpenFolderAt(fd, "."));
    if (!own.Valid())
        return nullptr;
    DIR *listing = ::fdopendir(own.Get());
    if (listing)
        own.Release();
    return listing;
}

// Removes every entry of the folder open as fd but its folders, whose names
// it returns. Clears ok when an entry cannot be removed.
std::vector<QByteArray> RemoveFilesOf(int fd, bool &ok)
{
    std::vector<QByteArray> folders;
    // The owner may always make a folder of their own writable again, and
    // on Linux that is what lets its entries go.
    struct stat st{};
    if (::fstat(fd, &st) == 0 && (st.st_mode & S_IRWXU) != S_IRWXU)
        ::fchmod(fd, (st.st_mode & 07777) | S_IRWXU);
    DIR *listing = OpenListing(fd);
    if (!listing) {
        ok = false;
        return folders;
    }
    while (const dirent *entry = ::readdir(listing)) {
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        struct stat entryStat{};
        if (::fstatat(fd, name, &entryStat, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                ok = false;
            continue;
        }
        if (S_ISDIR(entryStat.st_mode))
            folders.emplace_back(name);
        else if (::unlinkat(fd, name, 0) != 0 && errno != ENOENT)
            ok = false;
    }
    ::closedir(listing);
    return folders;
}

// Removes the folder name in the folder open as parentFd with everything it
// holds. It works through descriptors and holds one folder open at a time,
// so that neither the depth of the tree nor a limit on open files stops it.
// A link is removed, never followed; every step up is checked to land in
// the folder the walk came down from, so that even a tree moved while it is
// removed never takes the walk outside it. Goes on past an entry it cannot
// remove; false when anything is left.
bool RemoveFolderTree(int parentFd, const QByteArray &name)
{
    struct TLevel
    {
        QByteArray name;
        TObjectId id;
        std::vector<QByteArray> folders;  // still to remove
    };
    bool ok = true;
    TFd fd(OpenFolderAt(parentFd, name.constData()));
    TObjectId id;
    if (!fd.Valid() || !IdOf(fd.Get(), id))
        return false;
    std::vector<TLevel> levels;
    levels.push_back({name, id, RemoveFilesOf(fd.Get(), ok)});
    while (!levels.empty()) {
        TLevel &level = levels.back();
        if (!level.folders.empty()) {
            const QByteArray sub = std::move(level.folders.back());
            level.folders.pop_back();
            RunHook(&THookState::walkDescent, fd.Get(), sub);
            TFd child(OpenFolderAt(fd.Get(), sub.constData()));
            if (!child.Valid() || !IdOf(child.Get(), id)) {
                // Replaced by a file or a link since it was listed.
                if ((errno != ENOTDIR && errno != ELOOP) || ::unlinkat(fd.Get(), sub.constData(), 0) != 0)
                    ok = false;
                continue;
            }
            fd = std::move(child);
            levels.push_back({sub, id, RemoveFilesOf(fd.Get(), ok)});
            continue;
        }
        const QByteArray emptied = level.name;
        if (levels.size() == 1) {
            fd.Reset();
            levels.pop_back();
            if (::unlinkat(parentFd, emptied.constData(), AT_REMOVEDIR) != 0)
                ok = false;
            break;
        }
        TFd up(OpenFolderAt(fd.Get(), ".."));
        if (!up.Valid() || !IdOf(up.Get(), id) || !(id == levels[levels.size() - 2].id))
            return false;
        levels.pop_back();
        fd = std::move(up);
        if (::unlinkat(fd.Get(), emptied.constData(), AT_REMOVEDIR) != 0)
            ok = false;
    }
    return ok;
}

// Removes name in the folder open as folderFd, a folder with all it holds.
bool RemoveEntry(int folderFd, const QByteArray &name, bool folder)
{
    if (folder)
        return RemoveFolderTree(folderFd, name);
    return ::unlinkat(folderFd, name.constData(), 0) == 0;
}

bool Fail(QString *why, int code)
{
    if (why)
        *why = SystemErrorText(code);
    return false;
}

bool UnnamedFilesAllowed()
{
    {
        std::lock_guard lock(HookState().mutex);
        if (!HookState().unnamedFiles)
            return false;
    }
    // A file without a name gets one through /proc, which a chroot may lack.
    return ::access("/proc/self/fd", X_OK) == 0;
}

// Six letters or digits, as mkstemp puts in place of "XXXXXX".
QByteArray RandomLetters()
{
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray letters(kRandomLength, '\0');
    for (char &c : letters)
        c = kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters - 1))];
    return letters;
}

} // namespace

namespace importtemp_detail {

void SetCreatedHook(std::function<void(const QString &path)> hook)
{
    std::lock_guard lock(HookState().mutex);
    HookState().created = std::move(hook);
}

void SetSweepLockedHook(std::function<void(const QByteArray &name)> hook)
{
    std::lock_guard lock(HookState().mutex);
    HookState().sweepLocked = std::move(hook);
}

void SetWalkDescentHook(std::function<void(int folderFd, const QByteArray &name)> hook)
{
    std::lock_guard lock(HookState().mutex);
    HookState().walkDescent = std::move(hook);
}

void SetUnnamedFiles(bool allowed)
{
    std::lock_guard lock(HookState().mutex);
    HookState().unnamedFiles = allowed;
}

bool NoUnnamedFilesHere(int code)
{
    // EISDIR from kernels before 3.11, which take O_TMPFILE for O_DIRECTORY
    // alone; EOPNOTSUPP from a file system without it; EINVAL from one that
    // refuses the flags as a whole.
    return code == EOPNOTSUPP || code == EISDIR || code == EINVAL;
}

} // namespace importtemp_detail

bool IsImportTempName(const QString &name)
{
    const QLatin1String prefix(kPrefix);
    if (name.size() != prefix.size() + kRandomLength || !name.startsWith(prefix))
        return false;
    for (qsizetype i = prefix.size(); i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        const bool letterOrDigit = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
        if (!letterOrDigit)
            return false;
    }
    return true;
}

TImportTemp::~TImportTemp()
{
    Close();
}

void TImportTemp::Close()
{
    // Removed only while the name is still the object locked here: what
    // another has put in its place is not ours. A file without a name goes
    // with its descriptor.
    if (!m_keep && m_fd.Valid() && !m_name.isEmpty() && NamesTheObject(m_folderFd.Get(), m_name, m_fd.Get()))
        RemoveEntry(m_folderFd.Get(), m_name, m_kind == TKind::Folder);
    m_fd.Reset();
    m_folderFd.Reset();
}

bool TImportTemp::Create(const QString &folder, TKind kind, QString *why)
{
    Close();
    m_path.clear();
    m_name.clear();
    m_keep = false;
    m_kind = kind;
    QString base = folder;
    while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
        base.chop(1);
    m_folder = base;
    TFd folderFd(::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folderFd.Valid())
        return Fail(why, errno);
    if (kind == TKind::File && UnnamedFilesAllowed()) {
        TFd fd(::openat(folderFd.Get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR));
        if (fd.Valid()) {
            // No other can open it yet; locked now, it is locked when named.
            if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0)
                return Fail(why, errno);
            m_folderFd = std::move(folderFd);
            m_fd = std::move(fd);
            return true;
        }
        // A file system or kernel without O_TMPFILE: a named file.
        if (const int code = errno; !importtemp_detail::NoUnnamedFilesHere(code))
            return Fail(why, code);
    }
    const QByteArray pattern = QFile::encodeName(base + QLatin1Char('/') + QLatin1String(kPrefix))
                               + QByteArray(kRandomLength, 'X');
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        QByteArray path = pattern;
        TFd fd;
        if (kind == TKind::Folder) {
            if (!::mkdtemp(path.data()))
                return Fail(why, errno);
            RunHook(&THookState::created, QFile::decodeName(path));
            fd = TFd(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!fd.Valid()) {
                if (errno == ENOENT)
                    continue;  // swept already
                return Fail(why, errno);
            }
        } else {
            fd = TFd(::mkostemp(path.data(), O_CLOEXEC));
            if (!fd.Valid())
                return Fail(why, errno);
            RunHook(&THookState::created, QFile::decodeName(path));
        }
        // A sweep that holds the lock is removing this one: make another.
        if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK)
                continue;
            return Fail(why, errno);
        }
        const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
        if (!NamesTheObject(folderFd.Get(), name, fd.Get()))
            continue;
        m_path = QFile::decodeName(path);
        m_name = name;
        m_folderFd = std::move(folderFd);
        m_fd = std::move(fd);
        return true;
    }
    return Fail(why, EAGAIN);
}

bool TImportTemp::Name(QString *why)
{
    if (!m_name.isEmpty())
        return true;
    if (!m_fd.Valid() || m_kind != TKind::File)
        return Fail(why, EBADF);
    // linkat() through /proc needs no privilege, unlike AT_EMPTY_PATH. The
    // name is a link to the inode locked here, so it is locked from its
    // first moment.
    const QByteArray source = "/proc/self/fd/" + QByteArray::number(m_fd.Get());
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        const QByteArray name = kPrefix + RandomLetters();
        if (::linkat(AT_FDCWD, source.constData(), m_folderFd.Get(), name.constData(), AT_SYMLINK_FOLLOW) == 0) {
            m_name = name;
            m_path = m_folder + QLatin1Char('/') + QFile::decodeName(name);
            return true;
        }
        if (errno != EEXIST)
            return Fail(why, errno);
    }
    return Fail(why, EEXIST);
}

bool TImportFile::Open(const TImportTemp &temp, const QString &shownName)
{
    m_shownName = shownName;
    return open(temp.Handle(), QIODevice::WriteOnly, QFileDevice::DontCloseHandle);
}

int SweepStaleImports(const QString &folder, TImportTemp::TKind kind, const QString &keepIfHolding)
{
    const QByteArray keepName = QFile::encodeName(keepIfHolding);
    TFd folderFd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folderFd.Valid())
        return 0;
    std::vector<QByteArray> names;
    {
        DIR *listing = OpenListing(folderFd.Get());
        if (!listing)
            return 0;
        while (const dirent *entry = ::readdir(listing)) {
            if (IsImportTempName(QFile::decodeName(entry->d_name)))
                names.emplace_back(entry->d_name);
        }
        ::closedir(listing);
    }
    int removed = 0;
    for (const QByteArray &name : names) {
        // O_NONBLOCK: a pipe of that name must not hold the sweep up.
        TFd fd(::openat(folderFd.Get(), name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat st{};
        if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0)
            continue;
        const bool folderKind = kind == TImportTemp::TKind::Folder;
        if (folderKind ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
            continue;
        // Held by an import that is writing it now.
        if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        RunHook(&THookState::sweepLocked, name);
        // Locked, but it may be one that a sweep removed and an import made
        // anew under the same name; that one is not what was locked here.
        if (!NamesTheObject(folderFd.Get(), name, fd.Get()))
            continue;
        struct stat kept{};
        if (folderKind && !keepName.isEmpty()
            && ::fstatat(fd.Get(), keepName.constData(), &kept, AT_SYMLINK_NOFOLLOW) == 0)
            continue;
        if (RemoveEntry(folderFd.Get(), name, folderKind))
            ++removed;
    }
    return removed;
}

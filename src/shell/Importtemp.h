#pragma once

#include "shell/Fd.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <functional>

// The temporary folders and files that an import writes beside its target,
// and the sweep that clears away what an interrupted import left.
//
// An import unpacks into a temporary named ".import-" and six letters or
// digits, and renames it into place once it is whole. Killed before that (a
// force-quit while gigabytes unpack, a power cut), it leaves the temporary
// behind. The next import into that folder removes such leftovers, but
// never one that an import is writing now, in this program or in another
// copy of it: an import holds an exclusive flock on its temporary for as
// long as it writes, and the sweep removes only what it could lock. The
// kernel drops a lock with the process holding it, so a dead import's
// temporary is free to take.
//
// That promise holds among the imports of one computer. On a network folder
// (NFS, CIFS before Linux 5.5) a lock taken here need not be seen by another
// computer, which may then take the temporary of an import running here for
// a killed one and remove it; the import that loses its temporary fails.
//
// A file needs no name while it is written where the file system can make
// it without one (O_TMPFILE): killed then, the import leaves nothing at
// all, and the file gets its temporary name, locked, just for its rename.
//
// Core code: no widgets, any thread.

// Whether name has the form of an import's temporary: ".import-" and six
// letters or digits. A folder so named is never a project, however complete
// it looks.
bool IsImportTempName(const QString &name);

// One import's temporary folder or file, made and locked by Create and
// removed with all it holds when the object goes, unless Keep() said that it
// took its final name.
class TImportTemp
{
public:
    enum class TKind
    {
        Folder,
        File,
    };

    TImportTemp() = default;
    ~TImportTemp();
    TImportTemp(const TImportTemp &) = delete;
    TImportTemp &operator=(const TImportTemp &) = delete;

    // Makes a new, empty temporary of kind in folder (which must exist),
    // private to the user as mkdtemp and mkstemp make them, and locks it. A
    // file has no name yet where the file system allows (Path() is empty
    // until Name()). Should a sweep remove a named one before the lock is
    // taken, another one is made: once this returns true, Path() names the
    // very object locked. A temporary made before by this object goes
    // first, as with its destruction. False with *why, the system's reason.
    bool Create(const QString &folder, TKind kind, QString *why = nullptr);
    // Gives a file without a name its temporary name, already locked, for
    // the rename that puts it in place; nothing to do for one with a name.
    // False with *why.
    bool Name(QString *why = nullptr);
    const QString &Path() const { return m_path; }
    // The descriptor that holds the lock: a file open for reading and
    // writing, a folder open for reading; -1 until Create succeeded.
    int Handle() const { return m_fd.Get(); }
    // The temporary was renamed to its final name: nothing to remove. The
    // lock stays until the object goes.
    void Keep() { m_keep = true; }

private:
    // Removes the temporary unless kept, then drops the lock.
    void Close();

    QString m_folder;
    QString m_path;
    QByteArray m_name;   // in the folder open as m_folderFd
    TFd m_folderFd;
    TFd m_fd;
    TKind m_kind = TKind::File;
    bool m_keep = false;
};

// The temporary file of an import opened for writing through its
// descriptor, which stays open with its owner. Messages about it name the
// file it becomes: a file written without a name has none of its own.
class TImportFile : public QFile
{
public:
    // Opens the file of temp, named shownName in messages. False with
    // errorString() telling why.
    bool Open(const TImportTemp &temp, const QString &shownName);
    QString fileName() const override { return m_shownName; }

private:
    QString m_shownName;
};

// Removes from folder every entry of the temporary form and of kind (what
// the import into that folder makes) that no import holds locked: a file,
// or a folder with all it holds (links inside are removed, never followed).
// Entries of the other kind, links and special files of that name are left
// alone, and so is a folder that holds an entry named keepIfHolding (when
// not empty): an import that puts that entry in place last has made such a
// folder whole, and one that a user or an earlier version of the program
// gave this name is theirs. Returns how many were removed; a missing folder
// has none.
int SweepStaleImports(const QString &folder, TImportTemp::TKind kind, const QString &keepIfHolding = QString());

// The length in bytes of every temporary's name: what the paths of an
// import are held against beside the names they get in the end.
constexpr qsizetype kImportTempNameBytes = 14;

// For tests only: hooks called in the moments where the work of another
// process may fall, so that tests can put it there (each empty, and nothing
// called, unless a test sets it), and the way of file systems without
// O_TMPFILE.
namespace importtemp_detail {
// Called with the path of each temporary Create makes, before it is locked,
// so that tests can sweep in that moment.
void SetCreatedHook(std::function<void(const QString &path)> hook);
// Called by the sweep with the name of a temporary it has just locked,
// before it checks that the name still names what it locked.
void SetSweepLockedHook(std::function<void(const QByteArray &name)> hook);
// Called by the removal of a folder's tree once it has listed a folder
// (open as folderFd) and before it enters the sub-folder name of it.
void SetWalkDescentHook(std::function<void(int folderFd, const QByteArray &name)> hook);
// Whether a file may be written without a name (true unless set): tests
// turn it off to take the way of file systems without O_TMPFILE.
void SetUnnamedFiles(bool allowed);
// Whether errno code, from an open with O_TMPFILE, says that the file system
// or the kernel makes no file without a name: then a named file is made
// instead, and any other failure is the import's. Tests that need such a
// file skip on these alone.
bool NoUnnamedFilesHere(int code);
} // namespace importtemp_detail

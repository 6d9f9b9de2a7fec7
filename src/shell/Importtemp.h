#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class QFile;

// The temporary folders and files that an import writes beside its target,
// and the sweep that clears away what an interrupted import left.
//
// An import unpacks into a temporary named ".import-" and six letters or
// digits, and renames it into place once it is whole. Killed before that (a
// force-quit while gigabytes unpack, a power cut), it leaves the temporary
// behind. The next import into that folder removes such leftovers, but never
// one that an import is writing now, in this program or in another copy of
// it: an import holds an exclusive flock on its temporary for as long as it
// writes, and the sweep removes only what it could lock. The kernel drops a
// lock with the process holding it, so a dead import's temporary is free to
// take.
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
    // private to the user as mkdtemp and mkstemp make them, and locks it.
    // Should a sweep remove it before the lock is taken, another one is
    // made: once this returns true, Path() names the very object locked.
    // False with *why, the system's reason.
    bool Create(const QString &folder, TKind kind, QString *why = nullptr);
    const QString &Path() const { return m_path; }
    // The descriptor that holds the lock: a file open for reading and
    // writing, a folder open for reading; -1 until Create succeeded.
    int Handle() const { return m_fd; }
    // Opens the temporary file by its name in out for writing, checked to be
    // the very file locked here, so that messages about it name it. False
    // with *why.
    bool OpenFile(QFile &out, QString *why = nullptr) const;
    // The temporary was renamed to its final name: nothing to remove. The
    // lock stays until the object goes.
    void Keep() { m_keep = true; }

private:
    void Close();

    QString m_path;
    QByteArray m_name;   // in the folder open as m_folderFd
    int m_folderFd = -1;
    int m_fd = -1;
    TKind m_kind = TKind::File;
    bool m_keep = false;
};

// Removes from folder every entry of the temporary form that no import holds
// locked: a file, or a folder with all it holds (links inside are removed,
// never followed). Links and other special files of that name are left
// alone. Returns how many were removed; a missing folder has none.
int SweepStaleImports(const QString &folder);

namespace importtemp_detail {
// Called with the path of each temporary Create makes, before it is locked,
// so that tests can sweep in that moment. Empty: nothing is called.
void SetCreatedHook(std::function<void(const QString &path)> hook);
} // namespace importtemp_detail

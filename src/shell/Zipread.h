#pragma once

#include "shell/Zipsupport.h"

#include <QByteArray>
#include <QFileDevice>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

// Reading ZIP archives that come from outside: our own exports, and what
// Info-ZIP's zip, libarchive (bsdtar, the desktop archive managers) and
// Python write. The project import and the record import both read through
// this one reader, so that both are bounded alike:
// - every entry is listed with its name decoded and its path checked, and
//   told apart as folder, file, link or other special file, or encrypted;
//   a file packed by a method the reader cannot unpack is found there too;
// - what the entries cost is held against the free space before anything is
//   written (ZipFitsFreeSpace): each file its declared size in whole blocks,
//   each folder a block, and each of them an inode;
// - an entry whose path the file system cannot hold (a name over 255 bytes,
//   a path over 4095) is refused when the archive is listed, so that no
//   later step works on paths of unbounded depth; what the folder it is
//   unpacked into adds in front is for the import to check, which knows
//   that folder (CheckPathLength);
// - an entry is stopped as soon as it unpacks past its declared size, and its
//   CRC is compared when it ends.
// How well an entry packs is no reason to refuse it: a one-colour picture or
// a constant log packs 1000:1, and the two bounds above already limit what an
// import can write.
//
// Core code: no widgets, any thread (one call at a time per reader).

enum class TZipEntryKind
{
    Folder,
    File,
    Special,    // a link, a pipe, a device: never made
    Encrypted,  // a file we cannot read without a password
};

struct TZipEntry
{
    QString name;       // as stored, decoded; for messages
    QStringList parts;  // the path's components; none for the archive's top ("./")
    TZipEntryKind kind = TZipEntryKind::File;
    // Why the entry cannot be unpacked below a folder: its name cannot be
    // read or is no path inside the folder (parts then empty), its kind, or
    // a compression method this reader cannot unpack (parts kept). Empty
    // when it can.
    QString why;
    quint64 size = 0;  // declared unpacked size of a file
    bool hasMtime = false;
    qint64 mtime = 0;  // seconds since the epoch

    QString Path() const { return parts.join(QLatin1Char('/')); }
};

// An entry's name as a message shows it: a name of up to 100 characters
// whole, a longer one cut to 100 that keep its start and its end with "…"
// between (a name may run to 65,535 bytes, a message box holds a few lines).
// A character outside the Basic Multilingual Plane is never cut in two.
QString ShortEntryName(const QString &name);

class TZipReader
{
public:
    TZipReader();
    ~TZipReader();
    TZipReader(const TZipReader &) = delete;
    TZipReader &operator=(const TZipReader &) = delete;

    // Opens the archive at zipPath and lists all its entries, those that
    // cannot be unpacked too (with why). Local headers are not compared with
    // the central directory: archives with data descriptors (libarchive's)
    // differ there by design, and real damage shows in the size and CRC of
    // each entry as it is read. False with *error when the archive cannot
    // be opened or its directory read.
    bool Open(const QString &zipPath, QString *error = nullptr);
    const std::vector<TZipEntry> &Entries() const { return m_entries; }
    // The declared sizes of the file entries at indices; what unpacking
    // them costs is worked out by ZipFitsFreeSpace.
    std::vector<quint64> DeclaredSizes(const std::vector<std::size_t> &indices) const;

    // Writes file entry i into out, which is open for writing. Stops with an
    // error as soon as the entry unpacks past its declared size, and fails
    // when it ends short or its CRC does not match. out is flushed; on
    // failure it holds at most the declared size. False with *error.
    bool Extract(std::size_t i, QFileDevice &out, QString *error = nullptr);
    // Writes file entry i as the new file path (its folder made when
    // missing, an existing file never replaced) and gives it the entry's
    // time. On failure nothing is left at path. False with *error.
    bool ExtractToNewFile(std::size_t i, const QString &path, QString *error = nullptr);
    // Makes the folder path for folder entry i, with the folders on the way
    // to it; one that exists already is no error. False with *error.
    bool MakeFolder(std::size_t i, const QString &path, QString *error = nullptr);
    // Errors of these three name the entry as it stands in the archive
    // (ShortEntryName) and give the system's reason, never the path written:
    // that is a temporary the user never made.

private:
    TZipPtr m_zip;
    std::vector<TZipEntry> m_entries;
    std::vector<char> m_buffer;
};

// What unpacking an archive (or part of it) makes: its files by their
// declared sizes, and the folders that must be created.
struct TZipCost
{
    std::vector<quint64> fileSizes;
    quint64 folders = 0;
};

// Whether cost fits on the file system holding folder, leaving a margin for
// the program and everything else. Every file costs its size rounded up to
// whole blocks and at least one block, every folder one block, and each of
// them one inode: an archive of empty folders declares nothing and still
// fills a disk. Sums are held at the largest value rather than wrapped,
// whatever sizes the directory declares. False with *error telling how much
// is needed and free, or that the free space cannot be learnt.
bool ZipFitsFreeSpace(const TZipCost &cost, const QString &folder, QString *error = nullptr);

namespace zipread_detail {

// The room left on a file system, as statvfs gives it to an unprivileged
// user: the block size, the free blocks and the free inodes. A file system
// that sets no limit on inodes (btrfs) reports them as unlimited.
struct TFreeSpace
{
    quint64 blockSize = 4096;
    quint64 blocks = 0;
    quint64 inodes = std::numeric_limits<quint64>::max();

    // bytes of free space in 4 KiB blocks, with no limit on inodes.
    static TFreeSpace Bytes(quint64 bytes) { return {4096, bytes / 4096, std::numeric_limits<quint64>::max()}; }
};

// The free space of the file system holding a folder, none when unknown.
// Tests replace it; an empty probe asks the file system.
using TFreeSpaceProbe = std::function<std::optional<TFreeSpace>(const QString &folder)>;
void SetFreeSpaceProbe(TFreeSpaceProbe probe);

// Whether the "version made by" host is an MS-DOS or Windows file system
// (FAT, HPFS, NTFS, VFAT): their archivers store names in the OEM code page.
bool MadeOnDosFileSystem(quint8 host);

// The name of an entry from its stored bytes, whether it is marked UTF-8 and
// the host it was made on, read the way Info-ZIP's unzip reads it. A marked
// name is UTF-8 and false when it is not valid UTF-8. An unmarked name made
// on an MS-DOS or Windows file system is code page 866: what Windows
// archivers write, and what our own export writes (marked as made on
// MS-DOS). An unmarked name from any other host (Unix, macOS) is UTF-8 when
// it is valid UTF-8, as Info-ZIP's zip and libarchive store it there, and
// 866 otherwise. An Info-ZIP Unicode Path field (0x7075) never reaches here:
// libzip itself puts the field's name in place of the stored one when the
// field's CRC matches the stored name, gives it as marked UTF-8, and does not
// hand the field to its callers.
bool DecodeEntryName(const QByteArray &raw, bool markedUtf8, quint8 host, QString &name);

// Splits an entry name into path components, "/" and "\" both separating;
// empty and "." components are dropped, so "./" gives none. False with *why
// for an absolute path (leading separator or a drive letter), a ".."
// component, or a NUL character. Limits of length are not its concern
// (CheckPathLength).
bool SplitEntryPath(const QString &name, QStringList &parts, QString *why = nullptr);

// Whether a path, split into its components, fits the file system below a
// folder whose path takes folderBytes with the "/" that ends it (0: the path
// alone): no component over 255 bytes and the whole path, "/" between its
// components, no longer than 4095 bytes (PATH_MAX counts the NUL that ends
// it), in the bytes the names get on disk. False with *why naming the bound
// applied.
bool CheckPathLength(const QStringList &parts, QString *why = nullptr, qsizetype folderBytes = 0);

} // namespace zipread_detail

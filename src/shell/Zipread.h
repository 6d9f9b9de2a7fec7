#pragma once

#include "shell/Zipsupport.h"

#include <QByteArray>
#include <QFileDevice>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <vector>

// Reading ZIP archives that come from outside: our own exports, and what
// Info-ZIP's zip, libarchive (bsdtar, the desktop archive managers) and
// Python write. The project import and the record import both read through
// this one reader, so that both are bounded alike:
// - every entry is listed with its name decoded and its path checked, and
//   told apart as folder, file, link or other special file, or encrypted;
// - what the entries declare is held against the free space before anything
//   is written (ZipFitsFreeSpace);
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
    // read or is no path inside the folder, or its kind. Empty when it can.
    QString why;
    quint64 size = 0;  // declared unpacked size of a file
    bool hasMtime = false;
    qint64 mtime = 0;  // seconds since the epoch

    QString Path() const { return parts.join(QLatin1Char('/')); }
};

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
    // The sum of the declared sizes of the file entries at indices; held at
    // the largest value rather than wrapped, whatever sizes the directory
    // declares.
    quint64 DeclaredSize(const std::vector<std::size_t> &indices) const;

    // Writes file entry i into out, which is open for writing. Stops with an
    // error as soon as the entry unpacks past its declared size, and fails
    // when it ends short or its CRC does not match. out is flushed; on
    // failure it holds at most the declared size. False with *error.
    bool Extract(std::size_t i, QFileDevice &out, QString *error = nullptr);
    // Writes file entry i as the new file path (its folder made when
    // missing, an existing file never replaced) and gives it the entry's
    // time. On failure nothing is left at path. False with *error.
    bool ExtractToNewFile(std::size_t i, const QString &path, QString *error = nullptr);

private:
    TZipPtr m_zip;
    std::vector<TZipEntry> m_entries;
    std::vector<char> m_buffer;
};

// Whether bytes more fit on the file system holding folder, leaving a margin
// for the program and everything else. False with *error telling how much is
// needed and free, or that the free space cannot be learnt.
bool ZipFitsFreeSpace(quint64 bytes, const QString &folder, QString *error = nullptr);

namespace zipread_detail {

// The free bytes of the file system holding a folder, -1 when unknown. Tests
// replace it; an empty probe asks the file system.
using TFreeSpaceProbe = std::function<qint64(const QString &folder)>;
void SetFreeSpaceProbe(TFreeSpaceProbe probe);

// The name of an entry from its stored bytes and whether it is marked UTF-8.
// A marked name is UTF-8 and false when it is not valid UTF-8. An unmarked
// name is code page 866, as our archives and DOS and Windows archivers store
// it, unless it is valid UTF-8 and holds bytes 0xB0-0xDF: Linux archivers
// store UTF-8 unmarked, every UTF-8 Cyrillic letter starts with 0xD0 or
// 0xD1, and those bytes are box-drawing characters in 866 that no real name
// holds. An Info-ZIP Unicode Path field (0x7075) never reaches here:
// libzip itself puts the field's name in place of the stored one when the
// field's CRC matches the stored name, gives it as marked UTF-8, and does not
// hand the field to its callers.
bool DecodeEntryName(const QByteArray &raw, bool markedUtf8, QString &name);

// Splits an entry name into path components, "/" and "\" both separating;
// empty and "." components are dropped, so "./" gives none. False with *why
// for an absolute path (leading separator or a drive letter), a ".."
// component, or a NUL character.
bool SplitEntryPath(const QString &name, QStringList &parts, QString *why = nullptr);

} // namespace zipread_detail

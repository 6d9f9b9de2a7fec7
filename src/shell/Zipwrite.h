#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <string>
#include <vector>

// Writing a ZIP archive whose entry names keep exactly the bytes we give.
//
// Names that code page 866 can hold are stored in 866 without the UTF-8
// flag, which is what the readers of our archives expect. libzip does not
// let us say so for a byte string that also happens to be valid UTF-8 (many
// lowercase Cyrillic names in 866 are: "янв", "ток"): told CP437 it refuses
// the name as "Invalid argument", and left to guess it marks the name UTF-8.
// So such names are added as guessed, and once libzip has written the
// archive the UTF-8 flag is cleared again in both headers of exactly those
// entries. The flag is covered by no checksum; the bytes of the names stay
// as they are. Those entries also say they were made on MS-DOS, as a Windows
// archiver's do, so that readers take their names in the OEM code page.
//
// Core code: no widgets, any thread.

struct TZipWriteEntry
{
    QString name;            // relative, "/" between folders, no trailing "/"
    std::string sourcePath;  // the file on disk; unused for a folder
    bool folder = false;
};

// Writes entries, in their order, as a new archive at zipPath: files deflated
// at the fastest level, folders as folder entries. An existing file at
// zipPath is replaced only once the new archive is complete; on any failure
// it stays as it was and nothing is left beside it. No entries give an
// archive holding just its end record. False with *error telling why.
bool WriteZipArchive(const QString &zipPath, const std::vector<TZipWriteEntry> &entries, QString *error = nullptr);

namespace zipwrite_detail {

// Clears the UTF-8 flag (general purpose bit 11) in the central directory
// and the local header of every entry whose stored name is one of oemNames,
// in place: archive is open for reading and writing and holds a whole
// archive without a comment, as libzip writes it. Only the directory and
// the headers are read. False with *error when they do not read as a
// classic archive or a write fails.
bool ClearUtf8Flags(QIODevice &archive, const std::vector<QByteArray> &oemNames, QString *error = nullptr);

} // namespace zipwrite_detail

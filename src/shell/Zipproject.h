#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// A project folder packed into one ZIP archive, and an archive unpacked as a
// new project folder. Both work on the files as they are on disk and never
// leave a half-written result: the archive replaces an existing file only
// once it is complete, and an unpacked project gets its name only once every
// entry was written and its checksum matched.
//
// Entry names are relative paths with "/" between folders. A name that code
// page 866 can hold is stored in 866 without the UTF-8 flag (what older
// archivers read); any other name is stored in UTF-8 with the flag set, so
// that no name is ever garbled. No ZIP64 records are written: a project too
// large for the classic format is refused.
//
// Core code: no widgets, any thread (one call at a time per archive).

// Packs every regular file and folder below folder (hidden ones too; links
// and other special files are left out, never followed) into a new archive
// at zipPath, deflated at the fastest level. The file at zipPath itself, when
// it lies inside folder, is left out. An existing file at zipPath stays
// untouched until the new archive is complete. A file or folder whose name
// the import would read as another path (a "\\" in it, or a drive letter
// such as "c:" in front) is left out with everything below it and named in
// *leftOut, so that the archive always imports back to the same tree. False
// with *error telling why.
bool ExportFolderToZip(const QString &folder, const QString &zipPath, QString *error = nullptr,
                       QStringList *leftOut = nullptr);

// Unpacks the archive at zipPath as the new project folder parentDir +
// name, read through TZipReader (shell/Zipread.h), so archives of other
// archivers come in as well as ours. The archive must hold a project:
// project.ini at its top (as our export packs it), or in the one folder at
// its top (as "zip -r Котельная.zip Котельная" or an archive manager packs
// a project folder), whose contents then become the project folder; any
// other archive is refused before anything is written (a project folder
// with other entries beside it, such as macOS's "__MACOSX/", with those
// named). The entries are checked first: an absolute path, a path that
// climbs out (".." between "/" or "\"), a path the file system cannot hold
// (with parentDir and the temporary folder's name or the project's, the
// longer of the two, in front of it), a link or other special entry, an
// encrypted entry, an entry packed by a method the reader cannot unpack, a
// name that cannot be read, and two entries with one path refuse the whole
// archive, naming the entry; a "./" entry is the archive's top and adds
// nothing. Checking costs time and
// memory in proportion to the directory. An archive whose entries would not fit in
// the free blocks and inodes of parentDir's file system (less a margin) is
// refused before anything is written. Then everything is written into a
// temporary folder inside parentDir, which becomes parentDir + name only
// when every entry was written whole and its CRC matched; an entry that
// unpacks to more than its declared size is stopped there. project.ini is
// unpacked under another name and takes its own only then, so that a folder
// cut short (the program killed mid-import) never looks like a project. The
// temporary folder is locked while it is written, and an import first
// removes the temporaries that killed imports left in parentDir
// (shell/Importtemp.h). On any failure the temporary folder is removed, and
// the folders made on the way to parentDir with it: nothing is left behind.
// A failure while writing names the entry and gives the system's reason.
// Never overwrites: an existing parentDir + name fails. False with *error
// telling why.
bool ImportZipAsFolder(const QString &zipPath, const QString &parentDir, const QString &name,
                       QString *error = nullptr);

namespace zipproject_detail {

// The bytes stored for name and whether they carry the UTF-8 flag: 866 when
// every character has a place there, else UTF-8.
QByteArray EncodeEntryName(const QString &name, bool &utf8);

} // namespace zipproject_detail

#pragma once

#include <QByteArray>
#include <QString>

// File operations that must never lose data. Both return false with a
// readable reason in *error (when error is not null) and leave the target as
// it was on every failure.

// Renames from to to, refusing when to already exists (Linux rename() would
// replace it silently). Works for files and folders. When the file system does
// not support an atomic no-replace rename, a file is linked under the new name
// and then unlinked under the old one, which also refuses an existing target;
// a folder is renamed after checking that nothing is at the target.
bool RenameNoReplace(const QString &from, const QString &to, QString *error = nullptr);

// Writes bytes as the whole content of path through a temporary file in the
// same folder that is renamed over the old file only after every write
// succeeded. The old file stays untouched when anything fails.
bool WriteWholeFile(const QString &path, const QByteArray &bytes, QString *error = nullptr);

// Copies the regular file from to the path to, through a temporary file in
// to's folder: with replace, the copy is renamed over an existing file only
// once it is whole; without, the rename refuses an existing file
// (RenameNoReplace). A source that is not a readable regular file (a folder,
// a vanished file), a short write and a failed rename all fail with the old
// file at to untouched. The caller checks IsSameFile first: copying a file
// onto itself is not a copy.
bool CopyFileSafe(const QString &from, const QString &to, bool replace, QString *error = nullptr);

// True when both paths name one existing file (same device and inode, links
// followed), so that a copy of the one onto the other would destroy it.
bool IsSameFile(const QString &a, const QString &b);

namespace fileutil_detail {
// The fallback of RenameNoReplace for file systems without RENAME_NOREPLACE;
// visible so that tests can run it on any file system.
bool RenameNoReplaceFallback(const QString &from, const QString &to, QString *error);
} // namespace fileutil_detail

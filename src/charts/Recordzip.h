#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// Chart records packed into one ZIP archive and taken back out of one.
// Names are stored as they are in code page 866 without the UTF-8 flag when
// 866 can hold them (what older archivers expect), else in UTF-8 with the
// flag. Core code: no widgets, one call at a time per archive.

// Packs the files in paths that still exist, each under its bare file name,
// deflated at the fastest level, into a new archive at zipPath. An existing
// file at zipPath stays untouched until the new archive is complete. False
// with *error telling why.
bool ExportRecordsToZip(const QStringList &paths, const QString &zipPath, QString *error = nullptr);

// An archive opened to take records out of it, read through TZipReader
// (shell/Zipread.h) as projects are, so archives of other archivers come in
// as well as ours. Only entries with a plain name (no folder part but a
// leading "./", no absolute path, no "..", no "\") ending in ".dat" that are
// ordinary unencrypted files are offered; every other entry is named in
// Skipped() with the reason, but the archive's top "./" and a folder that
// holds other entries (they are named themselves).
class TRecordZipReader
{
public:
    enum class TSkip
    {
        InFolder,    // a record below a folder: only the archive's top is taken
        Unreadable,  // a record that cannot be taken, why says why
        NotRecord,   // anything else
    };
    struct TSkipped
    {
        QString name;  // the entry's name as stored
        TSkip reason = TSkip::NotRecord;
        QString why;
    };

    TRecordZipReader();
    ~TRecordZipReader();
    TRecordZipReader(const TRecordZipReader &) = delete;
    TRecordZipReader &operator=(const TRecordZipReader &) = delete;

    bool Open(const QString &zipPath, QString *error = nullptr);
    // The file names of the records offered, in archive order.
    const QStringList &Names() const { return m_names; }
    const std::vector<TSkipped> &Skipped() const { return m_skipped; }
    // What Skipped() holds as a message for the user, a paragraph for each
    // reason, each name cut to a length a message box shows (ShortEntryName)
    // and the longest lists cut short; empty when nothing was skipped.
    QString SkippedText() const;
    // Whether the records chosen (indices into Names()) can be written into
    // folder: the path of each, under its own name and under the temporary
    // name it has first, within what the file system holds, and all of them,
    // as their entries declare them, in the free blocks and inodes of
    // folder's file system (less a margin). Asked before any is written;
    // false with *error naming the record whose path is too long, or telling
    // how much is needed and free.
    bool FitsInFolder(const std::vector<int> &chosen, const QString &folder, QString *error = nullptr) const;
    // Writes record i to target through a temporary file beside it, which
    // takes the target's name only once the entry was read whole and its
    // checksum matched; replace allows an existing target to be replaced.
    // The temporary file has no name while it is written where the file
    // system allows; a named one is locked, so that an import that sweeps
    // the folder (SweepStaleImports, shell/Importtemp.h) leaves it alone.
    // An entry that unpacks past its declared size is stopped there. On
    // failure nothing is left and an existing target is as it was; *error
    // names the record and gives the system's reason.
    bool Extract(int i, const QString &target, bool replace, QString *error = nullptr);

private:
    struct TImpl;
    std::unique_ptr<TImpl> m_impl;
    QStringList m_names;
    std::vector<TSkipped> m_skipped;
};

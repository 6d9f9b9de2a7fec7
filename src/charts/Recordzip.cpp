#include "charts/Recordzip.h"

#include "shell/FileUtil.h"
#include "shell/Importtemp.h"
#include "shell/Syserror.h"
#include "shell/Zipread.h"
#include "shell/Zipwrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

namespace {

void SetError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// A name that lands in the records folder itself and nowhere else.
bool IsPlainRecordName(const QString &name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || name.contains(QChar(0)) || name.contains(QLatin1Char(':')))
        return false;
    if (name == QLatin1String(".") || name == QLatin1String("..") || name.startsWith(QLatin1Char('.')))
        return false;
    return name.endsWith(QLatin1String(".dat"), Qt::CaseInsensitive) && name.size() > 4;
}

// Why the record of entry name could not be taken.
QString CannotExtract(const QString &name, const QString &why)
{
    return QStringLiteral("Не удаётся извлечь запись \"") + ShortEntryName(name) + QStringLiteral("\":\n") + why;
}

} // namespace

bool ExportRecordsToZip(const QStringList &paths, const QString &zipPath, QString *error)
{
    const QFileInfo zipInfo(zipPath);
    if (zipInfo.fileName().isEmpty() || !QFileInfo(zipInfo.absolutePath()).isDir()) {
        SetError(error, QStringLiteral("Не найдена папка:\n") + zipInfo.absolutePath());
        return false;
    }
    // Each record under its bare file name; of two files with one name the
    // later is packed.
    std::vector<TZipWriteEntry> entries;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        if (!info.isFile())
            continue;
        const QString name = info.fileName();
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [&](const TZipWriteEntry &e) { return e.name == name; }),
                      entries.end());
        entries.push_back({name, QFile::encodeName(path).toStdString(), false});
    }
    return WriteZipArchive(zipInfo.absoluteFilePath(), entries, error);
}

struct TRecordZipReader::TImpl
{
    TZipReader Zip;
    std::vector<std::size_t> Index;  // of each record offered, in Zip's entries
};

TRecordZipReader::TRecordZipReader() : m_impl(std::make_unique<TImpl>()) {}
TRecordZipReader::~TRecordZipReader() = default;

bool TRecordZipReader::Open(const QString &zipPath, QString *error)
{
    m_names.clear();
    m_skipped.clear();
    m_impl = std::make_unique<TImpl>();
    if (!m_impl->Zip.Open(zipPath, error))
        return false;
    const std::vector<TZipEntry> &entries = m_impl->Zip.Entries();
    // The folders that hold an entry: those entries are named, so their
    // folders need not be.
    QSet<QString> parents;
    for (const TZipEntry &entry : entries) {
        if (entry.parts.size() > 1)
            parents.insert(entry.parts.mid(0, entry.parts.size() - 1).join(QLatin1Char('/')));
    }
    QSet<QString> offered;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const TZipEntry &entry = entries[i];
        const bool folder = entry.kind == TZipEntryKind::Folder && entry.why.isEmpty();
        // "./" is the archive's top, which libarchive writes: nothing to
        // take or to mention.
        if (folder && (entry.parts.isEmpty() || parents.contains(entry.Path())))
            continue;
        const bool recordName = entry.kind == TZipEntryKind::File && !entry.parts.isEmpty()
                                && IsPlainRecordName(entry.parts.constLast());
        if (!recordName) {
            m_skipped.push_back({entry.name, TSkip::NotRecord, {}});
            continue;
        }
        // Only a file at the archive's top ("./" in front is the same place)
        // lands in the records folder itself.
        if (entry.parts.size() > 1) {
            m_skipped.push_back({entry.name, TSkip::InFolder, {}});
            continue;
        }
        const QString &name = entry.parts.constFirst();
        if (!entry.why.isEmpty() || offered.contains(name)) {
            m_skipped.push_back({entry.name, TSkip::Unreadable,
                                 entry.why.isEmpty() ? QStringLiteral("запись с этим именем в архиве уже есть")
                                                     : entry.why});
            continue;
        }
        offered.insert(name);
        m_names << name;
        m_impl->Index.push_back(i);
    }
    return true;
}

QString TRecordZipReader::SkippedText() const
{
    // A list of thousands of names tells no more than its start.
    constexpr qsizetype kMaxListed = 20;
    const struct
    {
        TSkip reason;
        const char *head;
    } groups[] = {
        {TSkip::InFolder, "Записи берутся только из корня архива, записи в папках пропущены:"},
        {TSkip::Unreadable, "Записи, которые не удаётся взять из архива, пропущены:"},
        {TSkip::NotRecord, "Элементы архива, которые не являются записями, пропущены:"},
    };
    QStringList paragraphs;
    for (const auto &group : groups) {
        QStringList lines;
        qsizetype count = 0;
        for (const TSkipped &skipped : m_skipped) {
            if (skipped.reason != group.reason)
                continue;
            if (++count > kMaxListed)
                continue;
            QString line = ShortEntryName(skipped.name);
            if (!skipped.why.isEmpty())
                line += QStringLiteral(": ") + skipped.why;
            lines << line;
        }
        if (count == 0)
            continue;
        if (count > kMaxListed)
            lines << QStringLiteral("и ещё %1").arg(count - kMaxListed);
        paragraphs << QString::fromUtf8(group.head) + QLatin1Char('\n') + lines.join(QLatin1Char('\n'));
    }
    return paragraphs.join(QStringLiteral("\n\n"));
}

bool TRecordZipReader::FitsInFolder(const std::vector<int> &chosen, const QString &folder, QString *error) const
{
    // Each record is written under a temporary name beside its own, and
    // then renamed: the longer of the two paths must fit.
    const qsizetype folderBytes = QFile::encodeName(QDir::cleanPath(QFileInfo(folder).absoluteFilePath())).size() + 1;
    const QStringList tempName{QString(kImportTempNameBytes, QLatin1Char('x'))};
    std::vector<std::size_t> indices;
    indices.reserve(chosen.size());
    for (const int i : chosen) {
        if (i < 0 || std::size_t(i) >= m_impl->Index.size())
            continue;
        const std::size_t index = m_impl->Index[std::size_t(i)];
        QString why;
        if (!zipread_detail::CheckPathLength({m_names[i]}, &why, folderBytes)
            || !zipread_detail::CheckPathLength(tempName, &why, folderBytes)) {
            SetError(error, CannotExtract(m_impl->Zip.Entries()[index].name, why));
            return false;
        }
        indices.push_back(index);
    }
    TZipCost cost;
    cost.fileSizes = m_impl->Zip.DeclaredSizes(indices);
    return ZipFitsFreeSpace(cost, folder, error);
}

bool TRecordZipReader::Extract(int i, const QString &target, bool replace, QString *error)
{
    if (i < 0 || i >= m_names.size()) {
        SetError(error, QStringLiteral("Нет такого элемента архива"));
        return false;
    }
    const QString folder = QFileInfo(target).absolutePath();
    const QString &entryName = m_impl->Zip.Entries()[m_impl->Index[std::size_t(i)]].name;
    // Written without a name where the file system allows, so that a kill
    // leaves nothing; a named one is locked, so that no other import sweeps
    // it away. On any failure it goes when temp does.
    TImportTemp temp;
    QString why;
    if (!temp.Create(folder, TImportTemp::TKind::File, &why)) {
        SetError(error, CannotExtract(entryName, why));
        return false;
    }
    TImportFile out;
    if (!out.Open(temp, target)) {
        SetError(error, CannotExtract(entryName, FileErrorText(out)));
        return false;
    }
    // The entry is stopped before it outgrows its declared size.
    if (!m_impl->Zip.Extract(m_impl->Index[std::size_t(i)], out, error))
        return false;
    ::fchmod(temp.Handle(), S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH);
    out.close();
    if (!temp.Name(&why)) {
        SetError(error, CannotExtract(entryName, why));
        return false;
    }
    if (replace) {
        // rename() puts the whole new file in the old one's place at once.
        std::error_code ec;
        std::filesystem::rename(QFile::encodeName(temp.Path()).toStdString(),
                                QFile::encodeName(target).toStdString(), ec);
        if (ec) {
            SetError(error, CannotExtract(entryName, SystemErrorText(ec.value())));
            return false;
        }
    } else if (!RenameNoReplace(temp.Path(), target, error)) {
        return false;
    }
    temp.Keep();
    return true;
}

#include "shell/Zipwrite.h"
#include "shell/Syserror.h"

#include "shell/FileUtil.h"
#include "shell/Zipproject.h"
#include "shell/Zipsupport.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace {

constexpr quint32 kLocalHeaderSig = 0x04034b50;
constexpr quint32 kCentralHeaderSig = 0x02014b50;
constexpr quint32 kEndRecordSig = 0x06054b50;
constexpr qint64 kEndRecordSize = 22;
constexpr qint64 kCentralHeaderSize = 46;
constexpr qint64 kLocalHeaderSize = 30;
constexpr quint16 kUtf8Flag = 0x0800;

// An archive with no entries: the end record alone. libzip writes nothing
// for an empty archive (and would delete an existing file instead).
const QByteArray kEmptyZip = QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0');

void SetError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

quint16 Le16(const char *p)
{
    return qFromLittleEndian<quint16>(p);
}

quint32 Le32(const char *p)
{
    return qFromLittleEndian<quint32>(p);
}

bool ReadAt(QIODevice &dev, qint64 pos, qint64 size, QByteArray &out)
{
    if (pos < 0 || size < 0 || !dev.seek(pos))
        return false;
    out = dev.read(size);
    return out.size() == size;
}

bool WriteAt(QIODevice &dev, qint64 pos, const QByteArray &bytes)
{
    return dev.seek(pos) && dev.write(bytes) == bytes.size();
}

bool Broken(QString *error, const QString &what)
{
    SetError(error, QStringLiteral("Архив записан с ошибкой: ") + what);
    return false;
}

// An unmarked name in 866 is what an archive made on MS-DOS holds, and
// readers (Info-ZIP's unzip, ours) take the code page from the host the
// entry says it was made on: made on Unix, a name that happens to be valid
// UTF-8 ("сад") would be read as UTF-8. So such entries say MS-DOS, with the
// DOS attributes of a folder or an archived file, as Windows archivers write.
bool MarkMadeOnDos(zip_t *za, zip_uint64_t index, bool folder)
{
    constexpr zip_uint32_t kDosFolder = 0x10;
    constexpr zip_uint32_t kDosArchive = 0x20;
    return zip_file_set_external_attributes(za, index, 0, ZIP_OPSYS_DOS, folder ? kDosFolder : kDosArchive) == 0;
}

bool AddEntries(zip_t *za, const std::vector<TZipWriteEntry> &entries, std::vector<QByteArray> &oemNames,
                QString *error)
{
    for (const TZipWriteEntry &entry : entries) {
        bool utf8 = false;
        const QByteArray name = zipproject_detail::EncodeEntryName(entry.name, utf8);
        // Told CP437, libzip refuses 866 bytes that read as UTF-8; guessing
        // takes any bytes, and the flag it may set is cleared afterwards.
        const zip_flags_t flags = utf8 ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_GUESS;
        if (!utf8)
            oemNames.push_back(entry.folder ? name + '/' : name);
        if (entry.folder) {
            const zip_int64_t index = zip_dir_add(za, name.constData(), flags);
            if (index < 0 || (!utf8 && !MarkMadeOnDos(za, zip_uint64_t(index), true))) {
                SetError(error, entry.name + QLatin1Char('\n') + ZipErrorText(za));
                return false;
            }
            continue;
        }
        zip_error_t sourceError;
        zip_error_init(&sourceError);
        zip_source_t *source = zip_source_file_create(entry.sourcePath.c_str(), 0, -1, &sourceError);
        if (!source) {
            SetError(error, entry.name + QLatin1Char('\n') + ZipErrorText(&sourceError));
            zip_error_fini(&sourceError);
            return false;
        }
        zip_error_fini(&sourceError);
        const zip_int64_t index = zip_file_add(za, name.constData(), source, flags);
        if (index < 0) {
            zip_source_free(source);
            SetError(error, entry.name + QLatin1Char('\n') + ZipErrorText(za));
            return false;
        }
        if (zip_set_file_compression(za, zip_uint64_t(index), ZIP_CM_DEFLATE, 1) != 0
            || (!utf8 && !MarkMadeOnDos(za, zip_uint64_t(index), false))) {
            SetError(error, entry.name + QLatin1Char('\n') + ZipErrorText(za));
            return false;
        }
    }
    return true;
}

} // namespace

namespace zipwrite_detail {

bool ClearUtf8Flags(QIODevice &archive, const std::vector<QByteArray> &oemNames, QString *error)
{
    const qint64 fileSize = archive.size();
    QByteArray end;
    if (fileSize < kEndRecordSize || !ReadAt(archive, fileSize - kEndRecordSize, kEndRecordSize, end)
        || Le32(end.constData()) != kEndRecordSig)
        return Broken(error, QStringLiteral("нет записи конца архива"));
    const quint16 count = Le16(end.constData() + 10);
    const quint32 directorySize = Le32(end.constData() + 12);
    const quint32 directoryOffset = Le32(end.constData() + 16);
    if (qint64(directoryOffset) + qint64(directorySize) > fileSize - kEndRecordSize)
        return Broken(error, QStringLiteral("каталог вне архива"));
    QByteArray directory;
    if (!ReadAt(archive, directoryOffset, directorySize, directory))
        return Broken(error, QStringLiteral("каталог не читается"));

    bool changed = false;
    qint64 pos = 0;
    for (quint16 i = 0; i < count; ++i) {
        if (pos + kCentralHeaderSize > directory.size() || Le32(directory.constData() + pos) != kCentralHeaderSig)
            return Broken(error, QStringLiteral("запись каталога повреждена"));
        const char *header = directory.constData() + pos;
        const quint16 flags = Le16(header + 8);
        const qint64 nameSize = Le16(header + 28);
        const qint64 recordSize = kCentralHeaderSize + nameSize + Le16(header + 30) + Le16(header + 32);
        const quint32 localOffset = Le32(header + 42);
        if (pos + recordSize > directory.size())
            return Broken(error, QStringLiteral("запись каталога повреждена"));
        const QByteArray name = directory.mid(pos + kCentralHeaderSize, nameSize);
        if ((flags & kUtf8Flag) && std::find(oemNames.begin(), oemNames.end(), name) != oemNames.end()) {
            QByteArray local;
            if (!ReadAt(archive, localOffset, kLocalHeaderSize + nameSize, local)
                || Le32(local.constData()) != kLocalHeaderSig || Le16(local.constData() + 26) != nameSize
                || local.mid(kLocalHeaderSize) != name)
                return Broken(error, QStringLiteral("заголовок элемента не совпадает с каталогом"));
            QByteArray localFlags(2, '\0');
            qToLittleEndian<quint16>(quint16(Le16(local.constData() + 6) & ~kUtf8Flag), localFlags.data());
            if (!WriteAt(archive, qint64(localOffset) + 6, localFlags)) {
                SetError(error, FileErrorText(archive));
                return false;
            }
            qToLittleEndian<quint16>(quint16(flags & ~kUtf8Flag), directory.data() + pos + 8);
            changed = true;
        }
        pos += recordSize;
    }
    if (changed && !WriteAt(archive, directoryOffset, directory)) {
        SetError(error, FileErrorText(archive));
        return false;
    }
    return true;
}

} // namespace zipwrite_detail

bool WriteZipArchive(const QString &zipPath, const std::vector<TZipWriteEntry> &entries, QString *error)
{
    if (entries.empty())
        return WriteWholeFile(zipPath, kEmptyZip, error);

    const QFileInfo zipInfo(zipPath);
    // The archive is made under a temporary name beside the target (so the
    // final rename stays on one file system) and takes the target's name
    // only once it is whole; the temporary file goes on every failure.
    QTemporaryFile temp(zipInfo.absolutePath() + QLatin1Char('/') + zipInfo.fileName() + QStringLiteral(".XXXXXX"));
    if (!temp.open()) {
        SetError(error, QStringLiteral("Не удаётся создать архив:\n") + zipPath + QLatin1Char('\n') + FileErrorText(temp));
        return false;
    }
    const QString tempPath = temp.fileName();
    temp.close();

    int code = 0;
    TZipPtr za(zip_open(QFile::encodeName(tempPath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code));
    if (!za) {
        SetError(error, QStringLiteral("Не удаётся создать архив:\n") + zipPath + QLatin1Char('\n')
                            + ZipErrorCodeText(code));
        return false;
    }
    std::vector<QByteArray> oemNames;
    if (!AddEntries(za.get(), entries, oemNames, error))
        return false;
    if (zip_close(za.get()) != 0) {
        SetError(error, QStringLiteral("Не удаётся записать архив:\n") + zipPath + QLatin1Char('\n')
                            + ZipErrorText(za.get()));
        return false;  // za discards what was written
    }
    za.release();

    QFile written(tempPath);
    if (!written.open(QIODevice::ReadWrite)) {
        SetError(error, QStringLiteral("Не удаётся записать архив:\n") + zipPath + QLatin1Char('\n')
                            + FileErrorText(written));
        return false;
    }
    QString why;
    if (!zipwrite_detail::ClearUtf8Flags(written, oemNames, &why) || !written.flush()) {
        SetError(error, QStringLiteral("Не удаётся записать архив:\n") + zipPath + QLatin1Char('\n')
                            + (why.isEmpty() ? FileErrorText(written) : why));
        return false;
    }
    written.close();
    // libzip gave the file the private rights of the temporary one; an
    // archive keeps the rights of the one it replaces, else the usual ones.
    const QFileDevice::Permissions rights = zipInfo.exists()
        ? QFile::permissions(zipPath)
        : QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    QFile::setPermissions(tempPath, rights);
    if (std::rename(QFile::encodeName(tempPath).constData(), QFile::encodeName(zipPath).constData()) != 0) {
        SetError(error, QStringLiteral("Не удаётся записать архив:\n") + zipPath + QLatin1Char('\n')
                            + SystemErrorText(errno));
        return false;
    }
    return true;
}

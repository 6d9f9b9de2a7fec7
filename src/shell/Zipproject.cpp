#include "shell/Zipproject.h"

#include "shell/Codepage.h"
#include "shell/FileUtil.h"
#include "shell/Zipsupport.h"
#include "shell/Zipwrite.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <zip.h>

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <memory>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The classic format's limits: beyond them only ZIP64 records could describe
// the archive, which we do not write.
constexpr quint64 kMaxClassicEntries = 0xFFFF;
constexpr quint64 kMaxClassicSize = 0xFFFFFFFEull;
// What each entry adds to the archive beside its data, generously: two
// headers with the name, and the data descriptor.
constexpr quint64 kEntryOverhead = 128;

void SetError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

QString PathText(const fs::path &path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

struct TExportEntry
{
    QString name;   // relative, "/" between folders
    fs::path path;  // on disk
    bool folder = false;
    quint64 size = 0;
};

// The folder's canonical path; empty when it is not an existing folder.
fs::path CanonicalFolder(const QString &folder)
{
    std::error_code ec;
    const fs::path path = fs::canonical(fs::path(QFile::encodeName(folder).toStdString()), ec);
    if (ec || !fs::is_directory(path, ec))
        return {};
    return path;
}

bool CollectExportEntries(const fs::path &root, const fs::path &skip, std::vector<TExportEntry> &entries,
                          QStringList &leftOut, QString *error)
{
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::file_status status = it->symlink_status(ec);
        if (ec)
            break;
        TExportEntry entry;
        if (fs::is_directory(status)) {
            entry.folder = true;
        } else if (fs::is_regular_file(status)) {
            if (it->path() == skip)
                continue;
            entry.size = it->file_size(ec);
            if (ec)
                break;
        } else {
            // Links are never followed (one could lead anywhere on the
            // machine), and a pipe or device has no content to pack.
            continue;
        }
        const QByteArray bytes = QByteArray::fromStdString(it->path().lexically_relative(root).generic_string());
        entry.name = QFile::decodeName(bytes);
        if (QFile::encodeName(entry.name) != bytes) {
            SetError(error, QStringLiteral("Имя файла не в кодировке UTF-8:\n") + PathText(it->path()));
            return false;
        }
        // A name that an import would read as another path ("\\" is a
        // separator there, "c:" a drive) is left out, with all below it:
        // an archive we write always unpacks to the tree it was made of.
        QStringList parts;
        if (!zipproject_detail::SplitEntryPath(entry.name, parts)
            || parts.join(QLatin1Char('/')) != entry.name) {
            leftOut << entry.name;
            if (entry.folder)
                it.disable_recursion_pending();
            continue;
        }
        entry.path = it->path();
        entries.push_back(std::move(entry));
    }
    if (ec) {
        SetError(error, QStringLiteral("Не удаётся прочитать папку проекта:\n")
                            + QString::fromLocal8Bit(ec.message().c_str()));
        return false;
    }
    std::sort(entries.begin(), entries.end(),
              [](const TExportEntry &a, const TExportEntry &b) { return a.name < b.name; });
    return true;
}

bool FitsClassicZip(const std::vector<TExportEntry> &entries, QString *error)
{
    quint64 total = 0;
    for (const TExportEntry &entry : entries) {
        if (entry.size > kMaxClassicSize) {
            SetError(error, QStringLiteral("Файл слишком велик для архива ZIP:\n") + entry.name);
            return false;
        }
        total += entry.size + kEntryOverhead + quint64(entry.name.size()) * 6;
    }
    if (entries.size() > kMaxClassicEntries || total > kMaxClassicSize) {
        SetError(error, QStringLiteral("Проект слишком велик для архива ZIP"));
        return false;
    }
    return true;
}

struct TImportEntry
{
    zip_uint64_t index = 0;
    QString name;      // as stored, for messages
    QString path;      // relative, "/" between folders
    bool folder = false;
    quint64 size = 0;
    quint64 compressedSize = 0;
    quint32 crc = 0;
    bool hasCrc = false;
    time_t mtime = 0;
    bool hasMtime = false;
};

QString RefusedEntry(const QString &name, const QString &why)
{
    return QStringLiteral("Архив содержит недопустимый элемент \"") + name + QStringLiteral("\":\n") + why;
}

bool ReadImportEntries(zip_t *za, std::vector<TImportEntry> &entries, QString *error)
{
    using namespace zipproject_detail;
    entries.clear();
    const zip_int64_t count = zip_get_num_entries(za, 0);
    if (count < 0) {
        SetError(error, ZipErrorText(za));
        return false;
    }
    QSet<QString> files;
    QSet<QString> folders;  // named by an entry
    QSet<QString> parents;  // needed as the folder of another entry
    for (zip_uint64_t i = 0; i < zip_uint64_t(count); ++i) {
        TImportEntry entry;
        entry.index = i;
        const char *raw = zip_get_name(za, i, ZIP_FL_ENC_RAW);
        const char *strict = raw ? zip_get_name(za, i, ZIP_FL_ENC_STRICT) : nullptr;
        if (!raw || !strict) {
            SetError(error, ZipErrorText(za));
            return false;
        }
        if (!DecodeEntryName(QByteArray(raw), QByteArray(strict), entry.name)) {
            SetError(error, RefusedEntry(QString::fromLatin1(raw), QStringLiteral("имя не читается")));
            return false;
        }
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za, i, 0, &st) != 0) {
            SetError(error, ZipErrorText(za));
            return false;
        }
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
            SetError(error, RefusedEntry(entry.name, QStringLiteral("элемент зашифрован")));
            return false;
        }
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(za, i, 0, &opsys, &attributes) != 0) {
            SetError(error, ZipErrorText(za));
            return false;
        }
        entry.folder = entry.name.endsWith(QLatin1Char('/')) || entry.name.endsWith(QLatin1Char('\\'));
        if (opsys == ZIP_OPSYS_UNIX) {
            const zip_uint32_t type = (attributes >> 16) & S_IFMT;
            if (type == S_IFDIR)
                entry.folder = true;
            else if (type != 0 && type != S_IFREG) {
                SetError(error, RefusedEntry(entry.name, QStringLiteral("ссылка или особый файл")));
                return false;
            }
        }
        QStringList parts;
        QString why;
        if (!SplitEntryPath(entry.name, parts, &why)) {
            SetError(error, RefusedEntry(entry.name, why));
            return false;
        }
        entry.path = parts.join(QLatin1Char('/'));
        if (files.contains(entry.path) || folders.contains(entry.path)
            || (!entry.folder && parents.contains(entry.path))) {
            SetError(error, RefusedEntry(entry.name, QStringLiteral("путь повторяется в архиве")));
            return false;
        }
        for (int k = 1; k < parts.size(); ++k) {
            const QString parent = parts.mid(0, k).join(QLatin1Char('/'));
            if (files.contains(parent)) {
                SetError(error, RefusedEntry(entry.name, QStringLiteral("путь повторяется в архиве")));
                return false;
            }
            parents.insert(parent);
        }
        (entry.folder ? folders : files).insert(entry.path);
        if (!entry.folder) {
            entry.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
            entry.compressedSize = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
            entry.hasCrc = (st.valid & ZIP_STAT_CRC) != 0;
            entry.crc = st.crc;
            entry.hasMtime = (st.valid & ZIP_STAT_MTIME) != 0;
            entry.mtime = st.mtime;
        }
        entries.push_back(std::move(entry));
    }
    return true;
}

bool ExtractEntry(zip_t *za, const TImportEntry &entry, const QString &folder, std::vector<char> &buffer,
                  QString *error)
{
    const QString path = folder + entry.path;
    const QString parent = QFileInfo(path).path();
    if (!QDir().mkpath(parent)) {
        SetError(error, QStringLiteral("Не удаётся создать папку:\n") + parent);
        return false;
    }
    QFile out(path);
    // NewOnly: the temporary folder is ours alone, and even there nothing is
    // ever written over.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        SetError(error, QStringLiteral("Не удаётся создать файл:\n") + path + QLatin1Char('\n') + out.errorString());
        return false;
    }
    TZipFilePtr zf(zip_fopen_index(za, entry.index, 0));
    if (!zf) {
        SetError(error, RefusedEntry(entry.name, ZipErrorText(za)));
        return false;
    }
    quint64 written = 0;
    for (;;) {
        // libzip compares the CRC of what it read with the stored one when
        // the entry ends, and fails this read when they differ.
        const zip_int64_t got = zip_fread(zf.get(), buffer.data(), buffer.size());
        if (got < 0) {
            SetError(error, QStringLiteral("Повреждён элемент архива \"") + entry.name + QStringLiteral("\":\n")
                                + ZipErrorText(zip_file_get_error(zf.get())));
            return false;
        }
        if (got == 0)
            break;
        // The declared size bounded the space checked before unpacking: an
        // entry that unpacks to more is refused before it is written.
        if (written + quint64(got) > entry.size) {
            SetError(error, QStringLiteral("Повреждён элемент архива \"") + entry.name
                                + QStringLiteral("\":\nразмер не совпадает"));
            return false;
        }
        if (out.write(buffer.data(), got) != got) {
            SetError(error, QStringLiteral("Не удаётся записать файл:\n") + path + QLatin1Char('\n')
                                + out.errorString());
            return false;
        }
        written += quint64(got);
    }
    const int closeCode = zip_fclose(zf.release());
    if (closeCode != 0) {
        SetError(error, QStringLiteral("Повреждён элемент архива \"") + entry.name + QStringLiteral("\":\n")
                            + ZipErrorCodeText(closeCode));
        return false;
    }
    if (written != entry.size) {
        SetError(error, QStringLiteral("Повреждён элемент архива \"") + entry.name
                            + QStringLiteral("\":\nразмер не совпадает"));
        return false;
    }
    if (!out.flush()) {
        SetError(error, QStringLiteral("Не удаётся записать файл:\n") + path + QLatin1Char('\n') + out.errorString());
        return false;
    }
    out.close();
    if (out.error() != QFileDevice::NoError) {
        SetError(error, QStringLiteral("Не удаётся записать файл:\n") + path + QLatin1Char('\n') + out.errorString());
        return false;
    }
    if (entry.hasMtime) {
        QFile stamped(path);
        if (stamped.open(QIODevice::ReadWrite))
            stamped.setFileTime(QDateTime::fromSecsSinceEpoch(qint64(entry.mtime)), QFileDevice::FileModificationTime);
    }
    return true;
}

// What unpacking may take of the target's file system: its free space less
// this margin, which stays for the program and everything else.
constexpr quint64 kFreeSpaceMargin = 64ull * 1024 * 1024;
// A larger entry that unpacks to more than this many times its packed size
// is taken for a bomb: the files of a project pack by far less.
constexpr quint64 kRatioCheckedFrom = 1024 * 1024;
constexpr quint64 kMaxRatio = 250;

zipproject_detail::TFreeSpaceProbe &FreeSpaceProbe()
{
    static zipproject_detail::TFreeSpaceProbe probe;
    return probe;
}

qint64 FreeSpace(const QString &folder)
{
    if (FreeSpaceProbe())
        return FreeSpaceProbe()(folder);
    // statvfs asks the file system itself; it needs no mount table, which a
    // chroot or container may lack.
    struct statvfs info;
    if (statvfs(QFile::encodeName(folder).constData(), &info) != 0)
        return -1;
    const quint64 bytes = quint64(info.f_bavail) * quint64(info.f_frsize);
    return qint64(std::min<quint64>(bytes, quint64(std::numeric_limits<qint64>::max())));
}

QString MegaBytes(quint64 bytes)
{
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" МБ");
}

// Refuses, before anything is written, an archive that would not fit on the
// target's file system or holds an entry packed beyond any sane ratio.
bool FitsTarget(const std::vector<TImportEntry> &entries, const QString &folder, QString *error)
{
    quint64 total = 0;
    for (const TImportEntry &entry : entries) {
        if (entry.folder)
            continue;
        if (entry.size >= kRatioCheckedFrom && entry.size / std::max<quint64>(entry.compressedSize, 1) > kMaxRatio) {
            SetError(error, RefusedEntry(entry.name, QStringLiteral("распаковывается в ") + MegaBytes(entry.size)
                                                         + QStringLiteral(" из ")
                                                         + QString::number(entry.compressedSize)
                                                         + QStringLiteral(" байт сжатых данных")));
            return false;
        }
        total += entry.size;
    }
    const qint64 free = FreeSpace(folder);
    if (free < 0) {
        SetError(error, QStringLiteral("Не удаётся узнать свободное место в:\n") + folder);
        return false;
    }
    if (total + kFreeSpaceMargin > quint64(free)) {
        SetError(error, QStringLiteral("Архив распаковывается в ") + MegaBytes(total)
                            + QStringLiteral(", а свободно только ") + MegaBytes(quint64(free))
                            + QStringLiteral(" в:\n") + folder);
        return false;
    }
    return true;
}

} // namespace

namespace zipproject_detail {

void SetFreeSpaceProbe(TFreeSpaceProbe probe)
{
    FreeSpaceProbe() = std::move(probe);
}

QByteArray EncodeEntryName(const QString &name, bool &utf8)
{
    const QByteArray oem = StringToOem(name);
    utf8 = OemToString(oem) != name;
    return utf8 ? name.toUtf8() : oem;
}

bool DecodeEntryName(const QByteArray &raw, const QByteArray &strict, QString &name)
{
    if (raw != strict) {
        name = OemToString(raw);
        return true;
    }
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    name = decoder.decode(raw);
    return !decoder.hasError();
}

bool SplitEntryPath(const QString &name, QStringList &parts, QString *why)
{
    parts.clear();
    const bool driveLetter = name.size() >= 2 && name.at(1) == QLatin1Char(':') && name.at(0).isLetter();
    if (name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\')) || driveLetter) {
        SetError(why, QStringLiteral("абсолютный путь"));
        return false;
    }
    QString normal = name;
    normal.replace(QLatin1Char('\\'), QLatin1Char('/'));
    for (const QString &part : normal.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            SetError(why, QStringLiteral("путь выходит за пределы папки проекта"));
            return false;
        }
        if (part.contains(QChar(0))) {
            SetError(why, QStringLiteral("имя не читается"));
            return false;
        }
        parts.append(part);
    }
    if (parts.isEmpty()) {
        SetError(why, QStringLiteral("пустой путь"));
        return false;
    }
    return true;
}

} // namespace zipproject_detail

bool ExportFolderToZip(const QString &folder, const QString &zipPath, QString *error, QStringList *leftOut)
{
    const fs::path root = CanonicalFolder(folder);
    if (root.empty()) {
        SetError(error, QStringLiteral("Не найдена папка проекта:\n") + folder);
        return false;
    }
    const QFileInfo zipInfo(zipPath);
    const fs::path zipFolder = CanonicalFolder(zipInfo.absolutePath());
    if (zipFolder.empty() || zipInfo.fileName().isEmpty()) {
        SetError(error, QStringLiteral("Не найдена папка:\n") + zipInfo.absolutePath());
        return false;
    }
    // The archive saved inside the project folder must not pack itself (an
    // older copy of it at the same path included).
    const fs::path target = zipFolder / QFile::encodeName(zipInfo.fileName()).toStdString();

    std::vector<TExportEntry> entries;
    QStringList skipped;
    if (!CollectExportEntries(root, target, entries, skipped, error) || !FitsClassicZip(entries, error))
        return false;
    if (leftOut)
        *leftOut = skipped;
    std::vector<TZipWriteEntry> zipEntries;
    zipEntries.reserve(entries.size());
    for (const TExportEntry &entry : entries)
        zipEntries.push_back({entry.name, entry.path.native(), entry.folder});
    return WriteZipArchive(zipPath, zipEntries, error);
}

bool ImportZipAsFolder(const QString &zipPath, const QString &parentDir, const QString &name, QString *error)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/'))) {
        SetError(error, QStringLiteral("Недопустимое имя проекта: ") + name);
        return false;
    }
    const QString parent = QDir(parentDir).absolutePath() + QLatin1Char('/');
    const QString target = parent + name;
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
        SetError(error, QStringLiteral("Папка уже существует:\n") + target);
        return false;
    }
    const QByteArray zipName = QFile::encodeName(zipPath);
    int code = 0;
    TZipPtr za(zip_open(zipName.constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
    std::vector<TImportEntry> entries;
    if (!za && code == ZIP_ER_EXISTS) {
        // libzip's own check found two entries of one name but does not say
        // which: opened without it, our check of the entries names them.
        TZipPtr loose(zip_open(zipName.constData(), ZIP_RDONLY, nullptr));
        if (loose && !ReadImportEntries(loose.get(), entries, error))
            return false;
    }
    if (!za) {
        SetError(error, QStringLiteral("Не удаётся открыть архив:\n") + zipPath + QLatin1Char('\n')
                            + ZipErrorCodeText(code));
        return false;
    }
    if (!ReadImportEntries(za.get(), entries, error))
        return false;

    QDir().mkpath(parent);
    if (!FitsTarget(entries, parent, error))
        return false;
    QTemporaryDir temp(parent + QStringLiteral(".import-XXXXXX"));
    if (!temp.isValid()) {
        SetError(error, QStringLiteral("Не удаётся создать папку в:\n") + parent + QLatin1Char('\n')
                            + temp.errorString());
        return false;
    }
    // A project folder is an ordinary folder, not the private one a
    // temporary folder starts as.
    QFile::setPermissions(temp.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                           | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                                           | QFileDevice::ReadOther | QFileDevice::ExeOther);
    const QString folder = temp.path() + QLatin1Char('/');
    std::vector<char> buffer(256 * 1024);
    for (const TImportEntry &entry : entries) {
        if (entry.folder) {
            if (!QDir().mkpath(folder + entry.path)) {
                SetError(error, QStringLiteral("Не удаётся создать папку:\n") + folder + entry.path);
                return false;
            }
            continue;
        }
        if (!ExtractEntry(za.get(), entry, folder, buffer, error))
            return false;
    }
    za.reset();
    if (!RenameNoReplace(temp.path(), target, error))
        return false;
    temp.setAutoRemove(false);
    return true;
}

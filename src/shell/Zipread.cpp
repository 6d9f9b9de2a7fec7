#include "shell/Zipread.h"

#include "shell/Codepage.h"
#include "shell/Syserror.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <zip.h>

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <optional>
#include <vector>

namespace {

// What unpacking may take of the target's file system: its free space less
// this margin, which stays for the program and everything else.
constexpr quint64 kFreeSpaceMargin = 64ull * 1024 * 1024;
// The files and folders that stay creatable, likewise.
constexpr quint64 kInodeMargin = 1024;
// How much of an entry is unpacked at a time, and so the most that is
// unpacked beyond the declared size before the entry is stopped.
constexpr std::size_t kChunk = 256 * 1024;

void SetError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

bool Fail(QString *error, const QString &text)
{
    SetError(error, text);
    return false;
}

QString Damaged(const QString &name, const QString &why)
{
    return QStringLiteral("Повреждён элемент архива \"") + ShortEntryName(name) + QStringLiteral("\":\n") + why;
}

// What failed in writing an entry, naming the entry: the path written is a
// temporary the user never made.
QString CannotWrite(const QString &what, const QString &name, const QString &why)
{
    return QStringLiteral("Не удаётся ") + what + QStringLiteral(" элемента архива \"") + ShortEntryName(name)
           + QStringLiteral("\":\n") + why;
}

QString CannotWrite(const QString &name, const QString &why)
{
    return CannotWrite(QStringLiteral("записать файл"), name, why);
}

// Makes one folder: 0 when it is there afterwards, else the errno (ENOTDIR
// when something else stands at its name).
int MakeOneFolder(const QByteArray &path)
{
    if (::mkdir(path.constData(), 0777) == 0)
        return 0;
    const int code = errno;
    if (code != EEXIST)
        return code;
    struct stat st{};
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

// Makes the folder path and the folders on the way to it: 0, or the errno
// of the step that failed (QDir::mkpath tells no reason). Like mkpath, it
// goes up only as far as a folder exists, so that a deep path whose
// folders are there costs one call.
int MakePath(const QString &path)
{
    const QByteArray whole = QFile::encodeName(QDir::cleanPath(path));
    // The ends of the folders still to make, the deepest first.
    std::vector<qsizetype> ends{whole.size()};
    for (;;) {
        const QByteArray step = whole.left(ends.back());
        const int code = MakeOneFolder(step);
        if (code == 0) {
            ends.pop_back();
            break;
        }
        const qsizetype up = step.lastIndexOf('/');
        if (code != ENOENT || up <= 0)
            return code;
        ends.push_back(up);
    }
    while (!ends.empty()) {
        if (const int code = MakeOneFolder(whole.left(ends.back())))
            return code;
        ends.pop_back();
    }
    return 0;
}

zipread_detail::TFreeSpaceProbe &FreeSpaceProbe()
{
    static zipread_detail::TFreeSpaceProbe probe;
    return probe;
}

std::optional<zipread_detail::TFreeSpace> FreeSpace(const QString &folder)
{
    if (FreeSpaceProbe())
        return FreeSpaceProbe()(folder);
    // statvfs asks the file system itself; it needs no mount table, which a
    // chroot or container may lack.
    struct statvfs info;
    if (statvfs(QFile::encodeName(folder).constData(), &info) != 0)
        return std::nullopt;
    zipread_detail::TFreeSpace free;
    free.blockSize = info.f_frsize ? quint64(info.f_frsize) : quint64(info.f_bsize);
    free.blocks = quint64(info.f_bavail);
    // A file system that counts no inodes at all reports none in all.
    if (info.f_files != 0)
        free.inodes = quint64(info.f_favail);
    return free;
}

// a + b, held at the largest value.
quint64 SaturatingAdd(quint64 a, quint64 b)
{
    return b > std::numeric_limits<quint64>::max() - a ? std::numeric_limits<quint64>::max() : a + b;
}

// The blocks of blockSize a file of size bytes takes: at least one.
quint64 BlocksOf(quint64 size, quint64 blockSize)
{
    return std::max<quint64>(1, size / blockSize + (size % blockSize ? 1 : 0));
}

quint64 MulSaturating(quint64 a, quint64 b)
{
    return a != 0 && b > std::numeric_limits<quint64>::max() / a ? std::numeric_limits<quint64>::max() : a * b;
}

QString MegaBytes(quint64 bytes)
{
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" МБ");
}

bool IsValidUtf8(const QByteArray &bytes, QString &text)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    text = decoder.decode(bytes);
    return !decoder.hasError();
}

// The name of a compression method by its number in the headers, as the
// archivers that write it call it; an unknown one by its number.
QString CompressionMethodName(zip_uint16_t method)
{
    switch (method) {
    case 1: return QStringLiteral("Shrink");
    case 2: case 3: case 4: case 5: return QStringLiteral("Reduce");
    case 6: return QStringLiteral("Implode");
    case 9: return QStringLiteral("Deflate64");
    case 10: return QStringLiteral("PKWARE DCL Implode");
    case 12: return QStringLiteral("BZIP2");
    case 14: return QStringLiteral("LZMA");
    case 16: return QStringLiteral("IBM z/OS CMPSC");
    case 18: return QStringLiteral("IBM TERSE");
    case 19: return QStringLiteral("IBM LZ77");
    case 20: case 93: return QStringLiteral("Zstandard");
    case 94: return QStringLiteral("MP3");
    case 95: return QStringLiteral("XZ");
    case 96: return QStringLiteral("JPEG");
    case 97: return QStringLiteral("WavPack");
    case 98: return QStringLiteral("PPMd");
    case 99: return QStringLiteral("AES (метка шифрования)");
    default: return QStringLiteral("номер %1").arg(method);
    }
}

// Reads what the central directory says of entry i.
bool ReadEntry(zip_t *za, zip_uint64_t i, TZipEntry &entry, QString *error)
{
    using namespace zipread_detail;
    const char *raw = zip_get_name(za, i, ZIP_FL_ENC_RAW);
    const char *strict = raw ? zip_get_name(za, i, ZIP_FL_ENC_STRICT) : nullptr;
    zip_stat_t st;
    zip_stat_init(&st);
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (!raw || !strict || zip_stat_index(za, i, 0, &st) != 0
        || zip_file_get_external_attributes(za, i, 0, &opsys, &attributes) != 0)
        return Fail(error, ZipErrorText(za));

    // The strict form is the name converted from CP437, unless the name is
    // marked UTF-8 (by its flag, or by a Unicode Path field that libzip has
    // already put in its place) or is plain ASCII: only then are the two the
    // same bytes, and ASCII reads alike either way.
    const QByteArray rawName(raw);
    const bool marked = rawName == QByteArray(strict);
    if (!DecodeEntryName(rawName, marked, opsys, entry.name)) {
        entry.name = QString::fromLatin1(rawName);
        entry.why = QStringLiteral("имя не читается");
    }

    const bool folderName = entry.name.endsWith(QLatin1Char('/')) || entry.name.endsWith(QLatin1Char('\\'));
    entry.kind = folderName ? TZipEntryKind::Folder : TZipEntryKind::File;
    if (opsys == ZIP_OPSYS_UNIX) {
        const zip_uint32_t type = (attributes >> 16) & S_IFMT;
        if (type == S_IFDIR)
            entry.kind = TZipEntryKind::Folder;
        else if (type != 0 && type != S_IFREG)
            entry.kind = TZipEntryKind::Special;
    }
    if (entry.kind != TZipEntryKind::Folder && (st.valid & ZIP_STAT_ENCRYPTION_METHOD)
        && st.encryption_method != ZIP_EM_NONE)
        entry.kind = TZipEntryKind::Encrypted;

    if (entry.why.isEmpty()) {
        if (entry.kind == TZipEntryKind::Encrypted)
            entry.why = QStringLiteral("элемент зашифрован");
        else if (entry.kind == TZipEntryKind::Special)
            entry.why = QStringLiteral("ссылка или особый файл");
        else if (!SplitEntryPath(entry.name, entry.parts, &entry.why) || !CheckPathLength(entry.parts, &entry.why))
            entry.parts.clear();
        else if (entry.parts.isEmpty() && entry.kind != TZipEntryKind::Folder)
            // "./" is the archive's top (libarchive writes it); a file
            // there would have no name.
            entry.why = QStringLiteral("пустой путь");
    }

    // A method this libzip cannot unpack is found here, before anything is
    // written, rather than when the entry's turn comes: 7-Zip writes
    // Deflate64, LZMA, PPMd and others on request.
    if (entry.why.isEmpty() && entry.kind == TZipEntryKind::File && (st.valid & ZIP_STAT_COMP_METHOD)
        && !zip_compression_method_supported(st.comp_method, 0))
        entry.why = QStringLiteral("метод сжатия %1 не поддерживается").arg(CompressionMethodName(st.comp_method));

    if (entry.kind == TZipEntryKind::File) {
        entry.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
        entry.hasMtime = (st.valid & ZIP_STAT_MTIME) != 0;
        entry.mtime = qint64(st.mtime);
    }
    return true;
}

} // namespace

namespace zipread_detail {

void SetFreeSpaceProbe(TFreeSpaceProbe probe)
{
    FreeSpaceProbe() = std::move(probe);
}

bool MadeOnDosFileSystem(quint8 host)
{
    // FAT, HPFS, NTFS (both numbers it has had) and VFAT.
    return host == 0 || host == 6 || host == 10 || host == 11 || host == 14;
}

bool DecodeEntryName(const QByteArray &raw, bool markedUtf8, quint8 host, QString &name)
{
    QString utf8;
    const bool valid = IsValidUtf8(raw, utf8);
    if (markedUtf8) {
        name = utf8;
        return valid;
    }
    name = valid && !MadeOnDosFileSystem(host) ? utf8 : OemToString(raw);
    return true;
}

bool SplitEntryPath(const QString &name, QStringList &parts, QString *why)
{
    parts.clear();
    const bool driveLetter = name.size() >= 2 && name.at(1) == QLatin1Char(':') && name.at(0).isLetter();
    if (name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\')) || driveLetter)
        return Fail(why, QStringLiteral("абсолютный путь"));
    QString normal = name;
    normal.replace(QLatin1Char('\\'), QLatin1Char('/'));
    for (const QString &part : normal.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String(".."))
            return Fail(why, QStringLiteral("путь выходит за пределы папки проекта"));
        if (part.contains(QChar(0)))
            return Fail(why, QStringLiteral("имя не читается"));
        parts.append(part);
    }
    return true;
}

bool CheckPathLength(const QStringList &parts, QString *why, qsizetype folderBytes)
{
    // Linux's NAME_MAX, and PATH_MAX less the NUL that ends a path.
    constexpr qsizetype kMaxName = 255;
    constexpr qsizetype kMaxPath = 4096 - 1;
    // The folder's own "/" stands before the first component.
    qsizetype total = folderBytes - 1;
    if (total > kMaxPath)
        return Fail(why, QStringLiteral("путь длиннее %1 байт").arg(kMaxPath));
    for (const QString &part : parts) {
        const qsizetype bytes = QFile::encodeName(part).size();
        if (bytes > kMaxName)
            return Fail(why, QStringLiteral("имя длиннее %1 байт").arg(kMaxName));
        total += 1 + bytes;
        if (total > kMaxPath)
            return Fail(why, QStringLiteral("путь длиннее %1 байт").arg(kMaxPath));
    }
    return true;
}

} // namespace zipread_detail

QString ShortEntryName(const QString &name)
{
    constexpr qsizetype kMax = 100;
    if (name.size() <= kMax)
        return name;
    // The start gets the one character more; the "…" takes the last place.
    qsizetype head = kMax / 2;
    qsizetype tail = kMax - head - 1;
    if (name.at(head - 1).isHighSurrogate())
        --head;
    if (name.at(name.size() - tail).isLowSurrogate())
        --tail;
    return name.left(head) + QChar(0x2026) + name.right(tail);
}

TZipReader::TZipReader() = default;
TZipReader::~TZipReader() = default;

bool TZipReader::Open(const QString &zipPath, QString *error)
{
    m_entries.clear();
    m_zip.reset();
    const QString cannotOpen = QStringLiteral("Не удаётся открыть архив:\n") + zipPath + QLatin1Char('\n');
    // Opened through a source, whose error keeps the errno of a failed open
    // or read beside libzip's code (zip_open gives the code alone). No
    // ZIP_CHECKCONS: see the header.
    TZipError openError;
    TZipSourcePtr source(zip_source_file_create(QFile::encodeName(zipPath).constData(), 0, -1, &openError.err));
    if (!source)
        return Fail(error, cannotOpen + ZipErrorText(&openError.err));
    TZipPtr za(zip_open_from_source(source.get(), ZIP_RDONLY, &openError.err));
    if (!za)
        return Fail(error, cannotOpen + ZipErrorText(&openError.err));
    source.release();  // the archive's now
    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
    if (count < 0)
        return Fail(error, cannotOpen + ZipErrorText(za.get()));
    std::vector<TZipEntry> entries(static_cast<std::size_t>(count));
    for (zip_uint64_t i = 0; i < zip_uint64_t(count); ++i) {
        QString why;
        if (!ReadEntry(za.get(), i, entries[std::size_t(i)], &why))
            return Fail(error, cannotOpen + why);
    }
    m_zip = std::move(za);
    m_entries = std::move(entries);
    return true;
}

std::vector<quint64> TZipReader::DeclaredSizes(const std::vector<std::size_t> &indices) const
{
    std::vector<quint64> sizes;
    sizes.reserve(indices.size());
    for (const std::size_t i : indices) {
        if (i < m_entries.size() && m_entries[i].kind == TZipEntryKind::File)
            sizes.push_back(m_entries[i].size);
    }
    return sizes;
}

bool TZipReader::Extract(std::size_t i, QFileDevice &out, QString *error)
{
    if (!m_zip || i >= m_entries.size() || m_entries[i].kind != TZipEntryKind::File)
        return Fail(error, QStringLiteral("Нет такого элемента архива"));
    const TZipEntry &entry = m_entries[i];
    TZipFilePtr zf(zip_fopen_index(m_zip.get(), zip_uint64_t(i), 0));
    if (!zf)
        return Fail(error, Damaged(entry.name, ZipErrorText(m_zip.get())));
    m_buffer.resize(kChunk);
    quint64 written = 0;
    for (;;) {
        // libzip compares the CRC of what it read with the stored one when
        // the entry ends, and fails this read when they differ.
        const zip_int64_t got = zip_fread(zf.get(), m_buffer.data(), m_buffer.size());
        if (got < 0)
            return Fail(error, Damaged(entry.name, ZipErrorText(zip_file_get_error(zf.get()))));
        if (got == 0)
            break;
        // The declared size is what the free space was checked for: an
        // entry that unpacks to more is stopped before the excess is
        // written, however much more it would give.
        if (written + quint64(got) > entry.size)
            return Fail(error, Damaged(entry.name, QStringLiteral("размер не совпадает")));
        if (out.write(m_buffer.data(), got) != got)
            return Fail(error, CannotWrite(entry.name, FileErrorText(out)));
        written += quint64(got);
    }
    const int closeCode = zip_fclose(zf.release());
    if (closeCode != 0)
        return Fail(error, Damaged(entry.name, ZipErrorCodeText(closeCode)));
    if (written != entry.size)
        return Fail(error, Damaged(entry.name, QStringLiteral("размер не совпадает")));
    if (!out.flush())
        return Fail(error, CannotWrite(entry.name, FileErrorText(out)));
    return true;
}

bool TZipReader::ExtractToNewFile(std::size_t i, const QString &path, QString *error)
{
    if (!m_zip || i >= m_entries.size() || m_entries[i].kind != TZipEntryKind::File)
        return Fail(error, QStringLiteral("Нет такого элемента архива"));
    const QString &name = m_entries[i].name;
    if (const int code = MakePath(QFileInfo(path).path()))
        return Fail(error, CannotWrite(QStringLiteral("создать папку"), name, SystemErrorText(code)));
    QFile out(path);
    // NewOnly: nothing is ever written over, not even in a folder of ours.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return Fail(error, CannotWrite(QStringLiteral("создать файл"), name, FileErrorText(out)));
    bool ok = Extract(i, out, error);
    out.close();
    if (ok && out.error() != QFileDevice::NoError)
        ok = Fail(error, CannotWrite(name, FileErrorText(out)));
    if (!ok) {
        out.remove();
        return false;
    }
    const TZipEntry &entry = m_entries[i];
    if (entry.hasMtime) {
        QFile stamped(path);
        if (stamped.open(QIODevice::ReadWrite))
            stamped.setFileTime(QDateTime::fromSecsSinceEpoch(entry.mtime), QFileDevice::FileModificationTime);
    }
    return true;
}

bool TZipReader::MakeFolder(std::size_t i, const QString &path, QString *error)
{
    if (i >= m_entries.size() || m_entries[i].kind != TZipEntryKind::Folder)
        return Fail(error, QStringLiteral("Нет такого элемента архива"));
    if (const int code = MakePath(path))
        return Fail(error, CannotWrite(QStringLiteral("создать папку"), m_entries[i].name, SystemErrorText(code)));
    return true;
}

bool ZipFitsFreeSpace(const TZipCost &cost, const QString &folder, QString *error)
{
    const std::optional<zipread_detail::TFreeSpace> free = FreeSpace(folder);
    if (!free || free->blockSize == 0)
        return Fail(error, QStringLiteral("Не удаётся узнать свободное место в:\n") + folder);
    const quint64 blockSize = free->blockSize;
    quint64 blocks = cost.folders;
    for (const quint64 size : cost.fileSizes)
        blocks = SaturatingAdd(blocks, BlocksOf(size, blockSize));
    const quint64 needed = MulSaturating(blocks, blockSize);
    const quint64 freeBytes = MulSaturating(free->blocks, blockSize);
    if (needed > freeBytes || freeBytes - needed < kFreeSpaceMargin)
        return Fail(error, QStringLiteral("Архив распаковывается в ") + MegaBytes(needed)
                               + QStringLiteral(", а свободно только ") + MegaBytes(freeBytes)
                               + QStringLiteral(" в:\n") + folder);
    const quint64 inodes = SaturatingAdd(cost.folders, cost.fileSizes.size());
    const bool inodesCounted = free->inodes != std::numeric_limits<quint64>::max();
    if (inodesCounted && (inodes > free->inodes || free->inodes - inodes < kInodeMargin))
        return Fail(error, QStringLiteral("Архив распаковывается в %1 файлов и папок, а файловая система "
                                          "может создать ещё только %2 в:\n")
                               .arg(inodes)
                               .arg(free->inodes)
                           + folder);
    return true;
}

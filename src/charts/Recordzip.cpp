#include "charts/Recordzip.h"

#include "shell/FileUtil.h"
#include "shell/Zipproject.h"
#include "shell/Zipsupport.h"
#include "shell/Zipwrite.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <zip.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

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
    TZipPtr Zip;
    std::vector<zip_uint64_t> Index;
    std::vector<quint64> Size;
};

TRecordZipReader::TRecordZipReader() : m_impl(std::make_unique<TImpl>()) {}
TRecordZipReader::~TRecordZipReader() = default;

bool TRecordZipReader::Open(const QString &zipPath, QString *error)
{
    m_names.clear();
    m_skipped.clear();
    m_impl = std::make_unique<TImpl>();
    int code = 0;
    m_impl->Zip.reset(zip_open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY, &code));
    zip_t *za = m_impl->Zip.get();
    if (!za) {
        SetError(error, QStringLiteral("Не удаётся открыть архив:\n") + zipPath + QLatin1Char('\n') + ZipErrorCodeText(code));
        return false;
    }
    const zip_int64_t count = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char *raw = zip_get_name(za, zip_uint64_t(i), ZIP_FL_ENC_RAW);
        const char *strict = raw ? zip_get_name(za, zip_uint64_t(i), ZIP_FL_ENC_STRICT) : nullptr;
        if (!raw || !strict)
            continue;
        QString name;
        if (!zipproject_detail::DecodeEntryName(QByteArray(raw), QByteArray(strict), name)) {
            m_skipped << QString::fromLatin1(raw);
            continue;
        }
        zip_stat_t st;
        zip_stat_init(&st);
        bool plain = IsPlainRecordName(name) && zip_stat_index(za, zip_uint64_t(i), 0, &st) == 0
                     && (st.valid & ZIP_STAT_SIZE)
                     && !((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE);
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        if (plain && zip_file_get_external_attributes(za, zip_uint64_t(i), 0, &opsys, &attributes) == 0
            && opsys == ZIP_OPSYS_UNIX) {
            // A link (or any special file) is never made: only ordinary files.
            const zip_uint32_t type = (attributes >> 16) & S_IFMT;
            plain = type == 0 || type == S_IFREG;
        }
        if (!plain || m_names.contains(name)) {
            m_skipped << name;
            continue;
        }
        m_names << name;
        m_impl->Index.push_back(zip_uint64_t(i));
        m_impl->Size.push_back(st.size);
    }
    return true;
}

bool TRecordZipReader::Extract(int i, const QString &target, bool replace, QString *error)
{
    zip_t *za = m_impl->Zip.get();
    if (!za || i < 0 || i >= m_names.size()) {
        SetError(error, QStringLiteral("Нет такого элемента архива"));
        return false;
    }
    const QString name = m_names.at(i);
    QTemporaryFile temp(QFileInfo(target).absolutePath() + QStringLiteral("/.import-XXXXXX"));
    if (!temp.open()) {
        SetError(error, QStringLiteral("Не удаётся создать файл в:\n") + QFileInfo(target).absolutePath()
                            + QLatin1Char('\n') + temp.errorString());
        return false;
    }
    TZipFilePtr zf(zip_fopen_index(za, m_impl->Index[std::size_t(i)], 0));
    if (!zf) {
        SetError(error, QStringLiteral("Повреждён элемент архива \"") + name + QStringLiteral("\":\n")
                            + ZipErrorText(za));
        return false;
    }
    std::vector<char> buffer(256 * 1024);
    quint64 written = 0;
    for (;;) {
        // libzip compares the CRC when the entry ends and fails that read
        // when it differs.
        const zip_int64_t got = zip_fread(zf.get(), buffer.data(), buffer.size());
        if (got < 0) {
            SetError(error, QStringLiteral("Повреждён элемент архива \"") + name + QStringLiteral("\":\n")
                                + ZipErrorText(zip_file_get_error(zf.get())));
            return false;
        }
        if (got == 0)
            break;
        if (temp.write(buffer.data(), got) != got) {
            SetError(error, QStringLiteral("Не удаётся записать файл:\n") + temp.fileName() + QLatin1Char('\n')
                                + temp.errorString());
            return false;
        }
        written += quint64(got);
    }
    const int closeCode = zip_fclose(zf.release());
    if (closeCode != 0 || written != m_impl->Size[std::size_t(i)]) {
        SetError(error, QStringLiteral("Повреждён элемент архива \"") + name + QStringLiteral("\":\n")
                            + (closeCode != 0 ? ZipErrorCodeText(closeCode) : QStringLiteral("размер не совпадает")));
        return false;
    }
    if (!temp.flush()) {
        SetError(error, QStringLiteral("Не удаётся записать файл:\n") + temp.fileName() + QLatin1Char('\n')
                            + temp.errorString());
        return false;
    }
    temp.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                        | QFileDevice::ReadOther);
    temp.close();
    if (replace) {
        // rename() puts the whole new file in the old one's place at once.
        std::error_code ec;
        std::filesystem::rename(QFile::encodeName(temp.fileName()).toStdString(),
                                QFile::encodeName(target).toStdString(), ec);
        if (ec) {
            SetError(error, QStringLiteral("Не удаётся записать файл:\n") + target + QLatin1Char('\n')
                                + QString::fromLocal8Bit(ec.message().c_str()));
            return false;
        }
    } else if (!RenameNoReplace(temp.fileName(), target, error)) {
        return false;
    }
    temp.setAutoRemove(false);
    return true;
}

#include "shell/FileUtil.h"
#include "shell/Syserror.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool Fail(QString *error, QString why)
{
    if (error)
        *error = std::move(why);
    return false;
}

QString RenameText(const QString &from, const QString &to)
{
    return QStringLiteral("Не удаётся переименовать \"%1\" в \"%2\": ").arg(from, to);
}

} // namespace

namespace fileutil_detail {

bool RenameNoReplaceFallback(const QString &from, const QString &to, QString *error)
{
    const QByteArray src = QFile::encodeName(from);
    const QByteArray dst = QFile::encodeName(to);
    struct stat st{};
    if (::lstat(src.constData(), &st) != 0) {
        const int code = errno;
        return Fail(error, RenameText(from, to) + SystemErrorText(code));
    }
    if (S_ISDIR(st.st_mode)) {
        // Folders cannot be hard-linked. The check and the rename are two
        // steps; rename() of a folder still refuses a target folder that is
        // not empty, and it refuses a file.
        struct stat target{};
        if (::lstat(dst.constData(), &target) == 0)
            return Fail(error, RenameText(from, to) + SystemErrorText(EEXIST));
        if (errno != ENOENT) {
            const int code = errno;
            return Fail(error, RenameText(from, to) + SystemErrorText(code));
        }
        if (::rename(src.constData(), dst.constData()) != 0) {
            const int code = errno;
            return Fail(error, RenameText(from, to) + SystemErrorText(code));
        }
        return true;
    }
    // link() refuses an existing target atomically.
    if (::link(src.constData(), dst.constData()) != 0) {
        const int code = errno;
        return Fail(error, RenameText(from, to) + SystemErrorText(code));
    }
    if (::unlink(src.constData()) != 0) {
        const int code = errno;
        ::unlink(dst.constData()); // back to the state before the call
        return Fail(error, RenameText(from, to) + SystemErrorText(code));
    }
    return true;
}

} // namespace fileutil_detail

bool RenameNoReplace(const QString &from, const QString &to, QString *error)
{
    const QByteArray src = QFile::encodeName(from);
    const QByteArray dst = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, src.constData(), AT_FDCWD, dst.constData(), RENAME_NOREPLACE) == 0)
        return true;
    const int code = errno;
    if (code == EINVAL || code == ENOSYS)
        return fileutil_detail::RenameNoReplaceFallback(from, to, error);
    return Fail(error, RenameText(from, to) + SystemErrorText(code));
}

bool WriteWholeFile(const QString &path, const QByteArray &bytes, QString *error)
{
    // Unbuffered: a buffered QSaveFile reports success for a write that the
    // system cut short (disk full, file size limit) and then commits the
    // truncated file. Written directly, the short count shows here.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return Fail(error, path + QStringLiteral(": ") + FileErrorText(file));
    const qint64 written = bytes.isEmpty() ? 0 : file.write(bytes);
    if (written != bytes.size()) {
        const int code = errno;
        const QString why = file.error() != QFileDevice::NoError
                                ? FileErrorText(file)
                                : QStringLiteral("записано %1 байт из %2: %3")
                                      .arg(written).arg(bytes.size()).arg(SystemErrorText(code));
        file.cancelWriting();
        return Fail(error, path + QStringLiteral(": ") + why);
    }
    if (!file.commit())
        return Fail(error, path + QStringLiteral(": ") + FileErrorText(file));
    return true;
}

namespace {

// Writes everything src holds to dst; false with the reason on the first
// failed read or short write.
bool CopyContent(QFile &src, QFileDevice &dst, QString *error)
{
    constexpr qint64 kChunk = 1 << 20;
    QByteArray buffer;
    for (;;) {
        buffer.resize(kChunk);
        const qint64 got = src.read(buffer.data(), kChunk);
        if (got < 0)
            return Fail(error, src.fileName() + QStringLiteral(": ") + FileErrorText(src));
        if (got == 0)
            return true;
        const qint64 written = dst.write(buffer.constData(), got);
        if (written != got) {
            const int code = errno;
            const QString why = dst.error() != QFileDevice::NoError
                                    ? FileErrorText(dst)
                                    : QStringLiteral("записано %1 байт из %2: %3").arg(written).arg(got).arg(SystemErrorText(code));
            return Fail(error, dst.fileName() + QStringLiteral(": ") + why);
        }
    }
}

} // namespace

bool CopyFileSafe(const QString &from, const QString &to, bool replace, QString *error)
{
    const QFileInfo source(from);
    if (!source.isFile())
        return Fail(error, from + QStringLiteral(": ")
                               + (source.exists() ? QStringLiteral("это не файл") : SystemErrorText(ENOENT)));
    if (!replace && QFileInfo::exists(to))
        return Fail(error, to + QStringLiteral(": ") + SystemErrorText(EEXIST));
    QFile src(from);
    if (!src.open(QIODevice::ReadOnly))
        return Fail(error, from + QStringLiteral(": ") + FileErrorText(src));

    // Beside the target, so that the last step is a rename within one file
    // system. Unbuffered for the same reason as in WriteWholeFile.
    QTemporaryFile temp(QFileInfo(to).absolutePath() + QStringLiteral("/.kor-copy-XXXXXX"));
    if (!temp.open())
        return Fail(error, to + QStringLiteral(": ") + FileErrorText(temp));
    temp.close();
    QFile out(temp.fileName());
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return Fail(error, to + QStringLiteral(": ") + FileErrorText(out));
    if (!CopyContent(src, out, error))
        return false;
    out.close();
    // The copy keeps the source's permissions, as a copy in a file manager
    // does (the temporary file was made private).
    out.setPermissions(src.permissions());

    if (replace) {
        const QByteArray tmpName = QFile::encodeName(temp.fileName());
        const QByteArray dst = QFile::encodeName(to);
        if (::rename(tmpName.constData(), dst.constData()) != 0) {
            const int code = errno;
            return Fail(error, RenameText(temp.fileName(), to) + SystemErrorText(code));
        }
    } else if (!RenameNoReplace(temp.fileName(), to, error)) {
        return false;
    }
    // The name is gone: nothing for the temporary file to remove.
    temp.setAutoRemove(false);
    return true;
}

bool IsSameFile(const QString &a, const QString &b)
{
    struct stat sa{};
    struct stat sb{};
    if (::stat(QFile::encodeName(a).constData(), &sa) != 0 || ::stat(QFile::encodeName(b).constData(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

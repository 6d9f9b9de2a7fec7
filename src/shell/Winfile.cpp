/*
 * Implements the file wrapper on POSIX descriptors: Open turns the access and disposition values
 * into open() flags, and the I/O calls record their results through Ok or Fail, which clear or
 * record the error and, in throw mode, throw. Interrupted opens, reads and writes are retried.
 * ReadLine reads ahead in chunks, then seeks back to just past the line, so later Read or Seek
 * calls see an exact position.
 */
#include "shell/Winfile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool IsLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

} // namespace

TWinFile::TWinFile(const QString &path, quint32 access, quint32 share, TDisposition disposition, quint32 flags,
                   bool throwOnError)
    : m_throwOnError(throwOnError)
{
    // In throw mode a failed open throws from here; no descriptor was kept, so nothing is left
    // open.
    Open(path, access, share, disposition, flags);
}

TWinFile::~TWinFile()
{
    // Errors from close are dropped here; Close() is the call that reports them.
    CloseNoThrow();
}

TWinFile::TWinFile(TWinFile &&other) noexcept
    : m_fd(other.m_fd), m_error(other.m_error), m_throwOnError(other.m_throwOnError),
      m_lastError(other.m_lastError), m_bytesTransferred(other.m_bytesTransferred)
{
    other.m_fd = -1;
}

TWinFile &TWinFile::operator=(TWinFile &&other) noexcept
{
    if (this != &other) {
        // The file this object held is closed first, and any close error is dropped.
        CloseNoThrow();
        m_fd = other.m_fd;
        m_error = other.m_error;
        m_throwOnError = other.m_throwOnError;
        m_lastError = other.m_lastError;
        m_bytesTransferred = other.m_bytesTransferred;
        other.m_fd = -1;
    }
    return *this;
}

bool TWinFile::Ok()
{
    // Every success clears the error state, so Error() reflects only the latest operation.
    m_error = false;
    m_lastError = 0;
    return true;
}

bool TWinFile::Fail(int code)
{
    m_error = true;
    m_lastError = code;
    // The error is recorded before the throw, so a catcher can still read LastError().
    if (m_throwOnError)
        throw 0;
    return false;
}

QString TWinFile::LastErrorText() const
{
    return QString::fromLocal8Bit(std::strerror(m_lastError));
}

bool TWinFile::Open(const QString &path, quint32 access, quint32 share, TDisposition disposition, quint32 flags)
{
    if (IsOpen())
        return false;
    // kAppendData alone counts as write access, and no read or write bit gives read-only; e.g.
    // kGenericRead|kAppendData gives O_RDWR|O_APPEND.
    const bool read = access & kGenericRead;
    const bool write = access & (kGenericWrite | kAppendData);
    int oflags = O_CLOEXEC | (read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY);
    if (access & kAppendData)
        oflags |= O_APPEND;
    switch (disposition) {
    case kCreateNew: oflags |= O_CREAT | O_EXCL; break;
    case kCreateAlways: oflags |= O_CREAT | O_TRUNC; break;
    case kOpenExisting: break;
    case kOpenAlways: oflags |= O_CREAT; break;
    case kTruncateExisting: oflags |= O_TRUNC; break;
    default: return Fail(EINVAL);
    }
    const QByteArray name = QFile::encodeName(path);
    // An empty path cannot name a file, so it is reported as missing.
    if (name.isEmpty())
        return Fail(ENOENT);
    int fd;
    do {
        fd = ::open(name.constData(), oflags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return Fail(errno);
    struct stat st{};
    // open() succeeds on a directory opened for reading, so directories are checked and refused
    // here.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return Fail(EISDIR);
    }
    if (flags & kSequentialScan)
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    m_fd = fd;
    return Ok();
}

int TWinFile::CloseNoThrow()
{
    if (!IsOpen())
        return 0;
    const int result = ::close(m_fd);
    m_fd = -1; // forgotten also when close fails: the descriptor is gone on Linux
    return result == 0 ? 0 : errno;
}

bool TWinFile::Close()
{
    if (!IsOpen())
        return false;
    const int code = CloseNoThrow();
    return code == 0 ? Ok() : Fail(code);
}

bool TWinFile::Write(const void *buffer, qint64 count)
{
    // The count is reset first, so after a failure it tells how many bytes were written before it.
    m_bytesTransferred = 0;
    if (!buffer || !IsOpen() || count < 0)
        return Fail(!IsOpen() ? EBADF : EINVAL);
    const char *p = static_cast<const char *>(buffer);
    while (m_bytesTransferred < count) {
        const ssize_t n = ::write(m_fd, p + m_bytesTransferred, size_t(count - m_bytesTransferred));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Fail(errno);
        }
        // A write that moves nothing would loop forever, so it is taken as an I/O error.
        if (n == 0)
            return Fail(EIO);
        m_bytesTransferred += n;
    }
    return Ok();
}

bool TWinFile::Read(void *buffer, qint64 count)
{
    m_bytesTransferred = 0;
    if (!buffer || !IsOpen() || count < 0)
        return Fail(!IsOpen() ? EBADF : EINVAL);
    char *p = static_cast<char *>(buffer);
    while (m_bytesTransferred < count) {
        const ssize_t n = ::read(m_fd, p + m_bytesTransferred, size_t(count - m_bytesTransferred));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Fail(errno);
        }
        if (n == 0)
            return Fail(ENODATA); // end of file before count bytes
        m_bytesTransferred += n;
    }
    return Ok();
}

bool TWinFile::Seek(qint64 distance, TSeekMethod method)
{
    if (!IsOpen())
        return Fail(EBADF);
    // Any method other than the two named ones seeks from the end.
    const int whence = method == kFromBegin ? SEEK_SET : method == kFromCurrent ? SEEK_CUR : SEEK_END;
    if (::lseek(m_fd, off_t(distance), whence) < 0)
        return Fail(errno);
    return Ok();
}

qint64 TWinFile::Size()
{
    if (!IsOpen())
        return 0;
    struct stat st{};
    if (::fstat(m_fd, &st) != 0) {
        // In throw mode Fail throws here; otherwise 0 is returned with the error recorded.
        Fail(errno);
        return 0;
    }
    Ok();
    return qint64(st.st_size);
}

bool TWinFile::ReadLine(QByteArray &line)
{
    if (!IsOpen())
        return false;
    // The start position is kept so the descriptor can be set just past the line, undoing the
    // read-ahead.
    const off_t start = ::lseek(m_fd, 0, SEEK_CUR);
    if (start < 0)
        return Fail(errno);

    QByteArray buffer;
    qsizetype lineLength = -1; // known once the line's end is settled
    qsizetype scanned = 0;
    qsizetype firstBreak = -1;
    bool atEnd = false;
    // Repeats until the length is settled: the first break plus one more CR or LF if one follows,
    // or all data at end of file; e.g. "ab\r" not at end waits for one more byte to choose 3 or 4.
    while (lineLength < 0) {
        if (!atEnd) {
            char chunk[4096];
            const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                const int code = errno;
                ::lseek(m_fd, start, SEEK_SET);
                return Fail(code);
            }
            if (n == 0)
                atEnd = true;
            else
                buffer.append(chunk, n);
        }
        // Scanning resumes where it stopped, so each byte is checked once.
        if (firstBreak < 0) {
            for (; scanned < buffer.size(); ++scanned) {
                if (IsLineEnd(buffer[scanned])) {
                    firstBreak = scanned;
                    break;
                }
            }
        }
        if (firstBreak >= 0) {
            // A second CR or LF right after the first belongs to this line.
            if (firstBreak + 1 < buffer.size())
                lineLength = firstBreak + (IsLineEnd(buffer[firstBreak + 1]) ? 2 : 1);
            else if (atEnd)
                lineLength = firstBreak + 1;
        } else if (atEnd) {
            lineLength = buffer.size();
        }
    }
    if (lineLength == 0)
        return Fail(ENODATA); // end of file
    if (::lseek(m_fd, start + off_t(lineLength), SEEK_SET) < 0)
        return Fail(errno);
    buffer.truncate(lineLength);
    line = std::move(buffer);
    return Ok();
}

#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// A thin wrapper of one open file, through which binary and text files are
// read and written. Every operation returns its success and records the
// failure (Error(), LastError() = errno of the failure, 0 after a success);
// nothing is reported by itself. An object made in throw mode also throws the
// int 0 after recording a failure (not from the destructor).
//
// The access, share, disposition and flag values keep the shape of the file
// API the callers were written against. Share modes do not exist on Linux:
// other openers are never locked out, and the share argument is accepted and
// ignored.
//
// One object belongs to one thread. It closes its file when destroyed.
class TWinFile
{
public:
    // Access (combinable).
    static constexpr quint32 kGenericRead = 0x80000000u;
    static constexpr quint32 kGenericWrite = 0x40000000u;
    static constexpr quint32 kAppendData = 0x00000004u; // every write goes to the end
    // Share (ignored, see above).
    static constexpr quint32 kShareRead = 0x1u;
    static constexpr quint32 kShareWrite = 0x2u;
    // Flags.
    static constexpr quint32 kAttributeNormal = 0x80u;
    static constexpr quint32 kSequentialScan = 0x08000000u;

    enum TDisposition : quint32 {
        kCreateNew = 1,        // fails when the file exists
        kCreateAlways = 2,     // created, or emptied when it exists
        kOpenExisting = 3,     // fails when the file is missing
        kOpenAlways = 4,       // opened, or created when missing
        kTruncateExisting = 5, // opened and emptied; fails when missing
    };
    enum TSeekMethod { kFromBegin, kFromCurrent, kFromEnd };

    explicit TWinFile(bool throwOnError = false) : m_throwOnError(throwOnError) {}
    // Opens at once; in throw mode a failed open throws out of the constructor.
    TWinFile(const QString &path, quint32 access, quint32 share, TDisposition disposition, quint32 flags,
             bool throwOnError = false);
    ~TWinFile();

    TWinFile(TWinFile &&other) noexcept;
    TWinFile &operator=(TWinFile &&other) noexcept;
    TWinFile(const TWinFile &) = delete;
    TWinFile &operator=(const TWinFile &) = delete;

    // False at once (nothing recorded) when a file is already open.
    bool Open(const QString &path, quint32 access, quint32 share, TDisposition disposition, quint32 flags);
    // The same; kept for callers that name the path form.
    bool OpenUnicode(const QString &path, quint32 access, quint32 share, TDisposition disposition, quint32 flags)
    {
        return Open(path, access, share, disposition, flags);
    }
    // False when nothing is open (nothing recorded). The file is forgotten in
    // every case.
    bool Close();
    bool IsOpen() const { return m_fd >= 0; }

    // All count bytes or a failure; BytesTransferred() says how many moved.
    // A read that meets the end of the file early fails (ENODATA).
    bool Write(const void *buffer, qint64 count);
    bool Read(void *buffer, qint64 count);
    bool Seek(qint64 distance, TSeekMethod method);
    bool SeekFromBegin(qint64 distance) { return Seek(distance, kFromBegin); }
    // 0 without a file (nothing recorded); 0 with Error() when it cannot be read.
    qint64 Size();

    // One text line from the current position, of any length: the text up to
    // the first CR or LF together with at most two CR/LF characters of the run
    // that follows; the next call starts right after it. So "ab\r\n\r\ncd"
    // gives "ab\r\n", "\r\n", "cd". False at the end of the file.
    bool ReadLine(QByteArray &line);

    bool Error() const { return m_error; }
    int LastError() const { return m_lastError; }
    QString LastErrorText() const;
    qint64 BytesTransferred() const { return m_bytesTransferred; }

private:
    bool Ok();
    bool Fail(int code);
    int CloseNoThrow();

    int m_fd = -1;
    bool m_error = false;
    bool m_throwOnError = false;
    int m_lastError = 0;
    qint64 m_bytesTransferred = 0;
};

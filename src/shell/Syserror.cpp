/*
 * Turns errno values into Russian reasons using one fixed table of codes and texts.
 * SystemErrorText looks a code up in the table and otherwise falls back to the C library's own
 * text with the number. FileErrorText works the other way: it compares a device's error string
 * with the library's text for each code in the table and swaps in the table's text on an exact
 * match. Both walk the table in order, so the first matching entry wins.
 */
#include "shell/Syserror.h"

#include <QIODevice>

#include <cerrno>
#include <cstring>

namespace {

// One row of the table: an errno value and the text shown for it. ENFILE and EMFILE share a text,
// as do ENODEV and ENXIO.
struct TReason
{
    int code;
    const char16_t *text;
};

// The reasons that files, folders and sockets meet, in Russian.
constexpr TReason kReasons[] = {
    {EPERM, u"действие не разрешено"},
    {ENOENT, u"нет такого файла или папки"},
    {EIO, u"ошибка ввода-вывода"},
    {EACCES, u"нет прав доступа"},
    {EEXIST, u"файл или папка уже существует"},
    {ENOTDIR, u"часть пути не является папкой"},
    {EISDIR, u"это папка"},
    {EINVAL, u"недопустимый аргумент"},
    {ENFILE, u"открыто слишком много файлов"},
    {EMFILE, u"открыто слишком много файлов"},
    {ETXTBSY, u"файл занят"},
    {EFBIG, u"файл слишком велик"},
    {ENOSPC, u"на диске нет свободного места"},
    {EROFS, u"файловая система доступна только для чтения"},
    {ENAMETOOLONG, u"слишком длинное имя файла"},
    {ENOTEMPTY, u"папка не пуста"},
    {ELOOP, u"слишком много символических ссылок в пути"},
    {EXDEV, u"файл нельзя перенести на другой диск переименованием"},
    {EDQUOT, u"превышена дисковая квота"},
    {EBUSY, u"устройство или ресурс занят"},
    {ENOMEM, u"не хватает памяти"},
    {EAGAIN, u"ресурс временно недоступен"},
    {EINTR, u"действие прервано"},
    {ENODEV, u"нет такого устройства"},
    {ENXIO, u"нет такого устройства"},
    {EOPNOTSUPP, u"действие не поддерживается"},
    {EPIPE, u"соединение разорвано"},
    {ENOTSOCK, u"это не сокет"},
    {EMSGSIZE, u"пакет слишком длинный"},
    {EAFNOSUPPORT, u"семейство адресов не поддерживается"},
    {EADDRINUSE, u"адрес уже используется"},
    {EADDRNOTAVAIL, u"адрес недоступен на этом компьютере"},
    {ENETDOWN, u"сеть не работает"},
    {ENETUNREACH, u"сеть недоступна"},
    {ECONNABORTED, u"соединение прервано"},
    {ECONNRESET, u"соединение сброшено другой стороной"},
    {ENOBUFS, u"не хватает места в буферах сети"},
    {EISCONN, u"сокет уже соединён"},
    {ENOTCONN, u"нет соединения"},
    {ETIMEDOUT, u"время ожидания истекло"},
    {ECONNREFUSED, u"соединение отвергнуто"},
    {EHOSTDOWN, u"узел не отвечает"},
    {EHOSTUNREACH, u"нет пути к узлу"},
};

// The C library's own message for code, in the locale's language and encoding, hence
// fromLocal8Bit. A null return gives an empty text.
QString LibraryText(int code)
{
    char buffer[256] = {};
    // GNU strerror_r: returns the text, which need not be in buffer.
    const char *text = ::strerror_r(code, buffer, sizeof buffer);
    return QString::fromLocal8Bit(text ? text : "");
}

} // namespace

QString SystemErrorText(int code)
{
    for (const TReason &reason : kReasons) {
        if (reason.code == code)
            return QString::fromUtf16(reason.text);
    }
    // A code missing from the table keeps its number beside the library's words, so the message
    // still identifies the error.
    return QStringLiteral("системная ошибка %1 (%2)").arg(code).arg(LibraryText(code));
}

QString FileErrorText(const QIODevice &file)
{
    const QString said = file.errorString();
    for (const TReason &reason : kReasons) {
        // Only an errorString equal to the library's whole text for a code is replaced. Qt's own
        // translated texts and any text with extra words come back unchanged.
        if (said == LibraryText(reason.code))
            return QString::fromUtf16(reason.text);
    }
    return said;
}

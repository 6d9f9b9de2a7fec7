#include "shell/Syserror.h"

#include <cerrno>
#include <cstring>

QString SystemErrorText(int code)
{
    switch (code) {
    case EPERM: return QStringLiteral("действие не разрешено");
    case ENOENT: return QStringLiteral("нет такого файла или папки");
    case EIO: return QStringLiteral("ошибка ввода-вывода");
    case EACCES: return QStringLiteral("нет прав доступа");
    case EEXIST: return QStringLiteral("файл или папка уже существует");
    case ENOTDIR: return QStringLiteral("часть пути не является папкой");
    case EISDIR: return QStringLiteral("это папка");
    case EINVAL: return QStringLiteral("недопустимый аргумент");
    case ENFILE:
    case EMFILE: return QStringLiteral("открыто слишком много файлов");
    case ETXTBSY: return QStringLiteral("файл занят");
    case EFBIG: return QStringLiteral("файл слишком велик");
    case ENOSPC: return QStringLiteral("на диске нет свободного места");
    case EROFS: return QStringLiteral("файловая система доступна только для чтения");
    case ENAMETOOLONG: return QStringLiteral("слишком длинное имя файла");
    case ENOTEMPTY: return QStringLiteral("папка не пуста");
    case ELOOP: return QStringLiteral("слишком много символических ссылок в пути");
    case EXDEV: return QStringLiteral("файл нельзя перенести на другой диск переименованием");
    case EDQUOT: return QStringLiteral("превышена дисковая квота");
    case EBUSY: return QStringLiteral("устройство или ресурс занят");
    case ENOMEM: return QStringLiteral("не хватает памяти");
    case EAGAIN: return QStringLiteral("ресурс временно недоступен");
    case EINTR: return QStringLiteral("действие прервано");
    case ENODEV:
    case ENXIO: return QStringLiteral("нет такого устройства");
    case EOPNOTSUPP: return QStringLiteral("действие не поддерживается");
    case EPIPE: return QStringLiteral("соединение разорвано");
    case ENOTSOCK: return QStringLiteral("это не сокет");
    case EMSGSIZE: return QStringLiteral("пакет слишком длинный");
    case EAFNOSUPPORT: return QStringLiteral("семейство адресов не поддерживается");
    case EADDRINUSE: return QStringLiteral("адрес уже используется");
    case EADDRNOTAVAIL: return QStringLiteral("адрес недоступен на этом компьютере");
    case ENETDOWN: return QStringLiteral("сеть не работает");
    case ENETUNREACH: return QStringLiteral("сеть недоступна");
    case ECONNABORTED: return QStringLiteral("соединение прервано");
    case ECONNRESET: return QStringLiteral("соединение сброшено другой стороной");
    case ENOBUFS: return QStringLiteral("не хватает места в буферах сети");
    case EISCONN: return QStringLiteral("сокет уже соединён");
    case ENOTCONN: return QStringLiteral("нет соединения");
    case ETIMEDOUT: return QStringLiteral("время ожидания истекло");
    case ECONNREFUSED: return QStringLiteral("соединение отвергнуто");
    case EHOSTDOWN: return QStringLiteral("узел не отвечает");
    case EHOSTUNREACH: return QStringLiteral("нет пути к узлу");
    default:
        break;
    }
    return QStringLiteral("системная ошибка %1 (%2)").arg(code).arg(QString::fromLocal8Bit(std::strerror(code)));
}

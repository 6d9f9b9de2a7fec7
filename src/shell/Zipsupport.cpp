/*
 * Turns libzip's error state into one Russian message. ZipErrorText takes a zip_error_t and looks
 * up the phrase for its libzip code through CodeText. It then appends ": " and a second part
 * chosen by the error's system type: the errno text from SystemErrorText, or the zlib phrase from
 * ZlibText. The zip_t overload reads the archive's own error. ZipErrorCodeText wraps a bare code
 * in a temporary error, so its message never gets the second part.
 */
#include "shell/Zipsupport.h"
#include "shell/Syserror.h"

#include <zlib.h>


namespace {

// Maps each libzip code to a fixed phrase. The three codes under #ifdef are compiled only when the
// included zip.h defines them, and otherwise reach default. Any code not listed is named by
// number, so code 99 gives "ошибка архива номер 99".
QString CodeText(int code)
{
    switch (code) {
    case ZIP_ER_OK: return QStringLiteral("ошибки нет");
    case ZIP_ER_MULTIDISK: return QStringLiteral("многотомные архивы ZIP не поддерживаются");
    case ZIP_ER_RENAME: return QStringLiteral("не удаётся переименовать временный файл");
    case ZIP_ER_CLOSE: return QStringLiteral("не удаётся закрыть архив");
    case ZIP_ER_SEEK: return QStringLiteral("ошибка перемещения по файлу");
    case ZIP_ER_READ: return QStringLiteral("ошибка чтения");
    case ZIP_ER_WRITE: return QStringLiteral("ошибка записи");
    case ZIP_ER_CRC: return QStringLiteral("контрольная сумма не совпадает");
    case ZIP_ER_ZIPCLOSED: return QStringLiteral("архив элемента уже закрыт");
    case ZIP_ER_NOENT: return QStringLiteral("файл не найден");
    case ZIP_ER_EXISTS: return QStringLiteral("файл уже существует");
    case ZIP_ER_OPEN: return QStringLiteral("не удаётся открыть файл");
    case ZIP_ER_TMPOPEN: return QStringLiteral("не удаётся создать временный файл");
    case ZIP_ER_ZLIB: return QStringLiteral("ошибка распаковки");
    case ZIP_ER_MEMORY: return QStringLiteral("не хватает памяти");
    case ZIP_ER_CHANGED: return QStringLiteral("элемент изменён");
    case ZIP_ER_COMPNOTSUPP: return QStringLiteral("метод сжатия не поддерживается");
    case ZIP_ER_EOF: return QStringLiteral("файл неожиданно закончился");
    case ZIP_ER_INVAL: return QStringLiteral("недопустимый аргумент");
    case ZIP_ER_NOZIP: return QStringLiteral("файл не является архивом ZIP");
    case ZIP_ER_INTERNAL: return QStringLiteral("внутренняя ошибка");
    case ZIP_ER_INCONS: return QStringLiteral("архив повреждён: его части не согласуются");
    case ZIP_ER_REMOVE: return QStringLiteral("не удаётся удалить файл");
    case ZIP_ER_DELETED: return QStringLiteral("элемент удалён");
    case ZIP_ER_ENCRNOTSUPP: return QStringLiteral("метод шифрования не поддерживается");
    case ZIP_ER_RDONLY: return QStringLiteral("архив открыт только для чтения");
    case ZIP_ER_NOPASSWD: return QStringLiteral("не указан пароль");
    case ZIP_ER_WRONGPASSWD: return QStringLiteral("неверный пароль");
    case ZIP_ER_OPNOTSUPP: return QStringLiteral("действие не поддерживается");
    case ZIP_ER_INUSE: return QStringLiteral("ресурс ещё занят");
    case ZIP_ER_TELL: return QStringLiteral("не удаётся узнать место в файле");
    case ZIP_ER_COMPRESSED_DATA: return QStringLiteral("сжатые данные повреждены");
    case ZIP_ER_CANCELLED: return QStringLiteral("действие отменено");
#ifdef ZIP_ER_DATA_LENGTH
    case ZIP_ER_DATA_LENGTH: return QStringLiteral("длина данных не совпадает");
#endif
#ifdef ZIP_ER_NOT_ALLOWED
    case ZIP_ER_NOT_ALLOWED: return QStringLiteral("действие не разрешено");
#endif
#ifdef ZIP_ER_TRUNCATED_ZIP
    case ZIP_ER_TRUNCATED_ZIP: return QStringLiteral("архив обрезан");
#endif
    default: return QStringLiteral("ошибка архива номер %1").arg(code);
    }
}

// Used only for errors whose system type is ZIP_ET_ZLIB. Any zlib value not listed is printed by
// number after "код zlib".
QString ZlibText(int code)
{
    switch (code) {
    case Z_NEED_DICT: return QStringLiteral("нужен словарь");
    case Z_ERRNO: return QStringLiteral("ошибка файла");
    case Z_STREAM_ERROR: return QStringLiteral("ошибка потока");
    case Z_DATA_ERROR: return QStringLiteral("данные повреждены");
    case Z_MEM_ERROR: return QStringLiteral("не хватает памяти");
    case Z_BUF_ERROR: return QStringLiteral("данные обрываются");
    case Z_VERSION_ERROR: return QStringLiteral("несовместимая версия библиотеки zlib");
    default: return QStringLiteral("код zlib %1").arg(code);
    }
}

} // namespace

QString ZipErrorText(zip_error_t *err)
{
    const QString text = CodeText(zip_error_code_zip(err));
    // Depending on the system type, this value is an errno or a zlib return code.
    const int system = zip_error_code_system(err);
    // libzip keeps 0 where it knew no cause, and would add "Success" then.
    if (system == 0)
        return text;
    // ZIP_ET_SYS and ZIP_ET_ZLIB read the system value in different ways. Every other type gives
    // the code's text alone, even when the value is nonzero.
    switch (zip_error_system_type(err)) {
    case ZIP_ET_SYS:
        return text + QStringLiteral(": ") + SystemErrorText(system);
    case ZIP_ET_ZLIB:
        return text + QStringLiteral(": ") + ZlibText(system);
    default:
        return text;
    }
}

QString ZipErrorText(zip_t *za)
{
    // zip_get_error returns the error kept inside za, so the text describes the last libzip call
    // on that archive that failed.
    return ZipErrorText(zip_get_error(za));
}

QString ZipErrorCodeText(int code)
{
    // TZipError inits and finis the struct around this call. Setting the system value to 0 makes
    // ZipErrorText take its early return, so ZIP_ER_NOENT gives just "файл не найден".
    TZipError error;
    zip_error_set(&error.err, code, 0);
    return ZipErrorText(&error.err);
}

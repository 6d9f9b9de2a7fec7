#include <gtest/gtest.h>

#include "shell/Syserror.h"

#include <cerrno>

namespace {

// The reasons files, folders and sockets meet read in Russian whatever the locale;
// any other keeps its number, so that it can still be looked up.
TEST(SystemError, ReasonsAreToldInRussian)
{
    const struct
    {
        int code;
        const char *text;
    } cases[] = {
        {ENOENT, "нет такого файла или папки"},
        {EACCES, "нет прав доступа"},
        {ENOSPC, "на диске нет свободного места"},
        {EROFS, "файловая система доступна только для чтения"},
        {EEXIST, "файл или папка уже существует"},
        {ECONNREFUSED, "соединение отвергнуто"},
        {EADDRINUSE, "адрес уже используется"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SystemErrorText(c.code), QString::fromUtf8(c.text)) << c.code;
    EXPECT_TRUE(SystemErrorText(EDOM).startsWith(QStringLiteral("системная ошибка %1 (").arg(EDOM)))
        << SystemErrorText(EDOM).toStdString();
}

} // namespace

#include <gtest/gtest.h>

#include "shell/Syserror.h"

#include <QFile>
#include <QTemporaryDir>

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

// What Qt passes on of a failed file operation in the locale's words reads
// in Russian too, in the messages built on it; what it says itself stays.
TEST(SystemError, FileFailuresAreToldInRussian)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile folder(dir.path());
    ASSERT_FALSE(folder.open(QIODevice::WriteOnly));
    EXPECT_EQ(FileErrorText(folder), QStringLiteral("это папка")) << folder.errorString().toStdString();
    QFile missing(dir.path() + QStringLiteral("/нет/файла"));
    ASSERT_FALSE(missing.open(QIODevice::ReadOnly));
    EXPECT_EQ(FileErrorText(missing), QStringLiteral("нет такого файла или папки"));
    QFile unopened(dir.path() + QStringLiteral("/файл"));
    EXPECT_EQ(FileErrorText(unopened), unopened.errorString()) << "no failure: Qt's own words";
}

} // namespace

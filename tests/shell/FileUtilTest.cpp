/*
 * Tests the file helpers of shell/FileUtil, each in its own temporary folder. The helpers covered
 * are a rename that refuses to overwrite, whole-file writes and copies that keep the old file when
 * they fail, and a check of whether two paths name the same file. CheckNoReplace holds the rename
 * checks once. It runs for both the rename call and its fallback through a TRename function
 * object, so both must give the same results and the same message. The write and copy tests cap
 * file size with a TFileSizeLimit scope to make a large write fail. They then list the folder to
 * check that nothing besides the expected files is left.
 */
#include <gtest/gtest.h>

#include "common/TestUtil.h"
#include "shell/FileUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <unistd.h>

#include <functional>

namespace {

using kortest::ReadAll;
using kortest::WriteAll;

using kortest::TFileSizeLimit;

using TRename = std::function<bool(const QString &, const QString &, QString *)>;

// The same checks for the real call and for its fallback.
void CheckNoReplace(const QString &dir, const TRename &rename)
{
    // c is free, while a and b both exist, so a to b must be refused and a to c must succeed.
    const QString a = dir + "/a", b = dir + "/b", c = dir + "/c";
    ASSERT_TRUE(WriteAll(a, "A"));
    ASSERT_TRUE(WriteAll(b, "B"));
    QString why;
    EXPECT_FALSE(rename(a, b, &why));
    // The message is compared word for word with both paths in source and target order, so a
    // change of wording in the helper breaks both rename tests.
    EXPECT_EQ(why, QStringLiteral("Не удаётся переименовать \"%1\" в \"%2\": файл или папка уже существует").arg(a, b));
    // After a refusal neither file has changed: the target kept its content and the source is
    // still in place.
    EXPECT_EQ(ReadAll(a), "A");
    EXPECT_EQ(ReadAll(b), "B");

    // The reason is streamed into the failure output, so a failed rename shows why.
    EXPECT_TRUE(rename(a, c, &why)) << why.toStdString();
    EXPECT_FALSE(QFileInfo::exists(a));
    EXPECT_EQ(ReadAll(c), "A");

    // Folders: an existing empty folder is not replaced either.
    ASSERT_TRUE(QDir().mkdir(dir + "/d1"));
    ASSERT_TRUE(WriteAll(dir + "/d1/x", "x"));
    ASSERT_TRUE(QDir().mkdir(dir + "/d2"));
    // POSIX rename() replaces an empty target folder, so this case checks that the no-replace rule
    // also covers folders.
    EXPECT_FALSE(rename(dir + "/d1", dir + "/d2", &why));
    EXPECT_TRUE(QFileInfo(dir + "/d1/x").isFile());
    // The folder moves with its contents, which the next check reads back.
    EXPECT_TRUE(rename(dir + "/d1", dir + "/d3", &why)) << why.toStdString();
    EXPECT_EQ(ReadAll(dir + "/d3/x"), "x");

    // A missing source fails instead of creating e.
    EXPECT_FALSE(rename(dir + "/missing", dir + "/e", &why));
}

TEST(RenameNoReplace, RefusesAnExistingTarget)
{
    QTemporaryDir dir;
    // The wrapping lambda gives RenameNoReplace the TRename shape that CheckNoReplace expects.
    CheckNoReplace(dir.path(), [](const QString &f, const QString &t, QString *e) {
        return RenameNoReplace(f, t, e);
    });
}

TEST(RenameNoReplace, FallbackRefusesAnExistingTarget)
{
    QTemporaryDir dir;
    // The fallback is passed directly, so it must already match the TRename signature.
    CheckNoReplace(dir.path(), fileutil_detail::RenameNoReplaceFallback);
}

TEST(WriteWholeFile, FailureLeavesOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("map.ini");
    ASSERT_TRUE(WriteAll(path, "old"));
    QString why;
    {
        // The limit lives only inside the braces, so the later writes in this test are not capped.
        const TFileSizeLimit limit(100);
        EXPECT_FALSE(WriteWholeFile(path, QByteArray(5000, 'n'), &why));
    }
    // The error text starts with the path that could not be written.
    EXPECT_TRUE(why.startsWith(path)) << why.toStdString();
    EXPECT_EQ(ReadAll(path), "old");
    // Only map.ini remains, so the failed write left no temporary file beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"map.ini"});

    // A file in a folder that does not exist cannot be written.
    EXPECT_FALSE(WriteWholeFile(dir.filePath("none/x"), "x", &why));
    EXPECT_TRUE(WriteWholeFile(path, "new", &why));
    EXPECT_EQ(ReadAll(path), "new");
}

TEST(CopyFileSafe, CopiesAndReplacesOnlyAWholeCopy)
{
    QTemporaryDir dir;
    const QString src = dir.filePath("src.bin"), dst = dir.filePath("dst.bin");
    // The size is just over 3 MiB and not a round number, so a copy that stops short or at a round
    // boundary shows as a shorter file.
    const QByteArray big(3 * 1024 * 1024 + 17, 'b');
    ASSERT_TRUE(WriteAll(src, big));
    QString why;
    EXPECT_TRUE(CopyFileSafe(src, dst, false, &why)) << why.toStdString();
    EXPECT_EQ(ReadAll(dst), big);

    // Without replace an existing file stays; with it the copy takes its place.
    ASSERT_TRUE(WriteAll(dst, "old"));
    // Without replace, an existing target makes the copy fail and the target keeps "old".
    EXPECT_FALSE(CopyFileSafe(src, dst, false, &why));
    EXPECT_EQ(ReadAll(dst), "old");
    EXPECT_TRUE(CopyFileSafe(src, dst, true, &why)) << why.toStdString();
    EXPECT_EQ(ReadAll(dst), big);

    // A copy that cannot be written whole, a source that cannot be read, a
    // folder and a missing file: the old file whole, no temporary left.
    ASSERT_TRUE(WriteAll(dst, "old"));
    {
        const TFileSizeLimit limit(1000);
        EXPECT_FALSE(CopyFileSafe(src, dst, true, &why));
    }
    // /proc/self/mem exists but cannot be read from its start, so it stands for a source that
    // opens yet fails to read.
    EXPECT_FALSE(CopyFileSafe("/proc/self/mem", dst, true, &why));
    EXPECT_TRUE(why.startsWith("/proc/self/mem")) << why.toStdString();
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    EXPECT_FALSE(CopyFileSafe(dir.filePath("folder"), dst, true, &why));
    EXPECT_FALSE(CopyFileSafe(dir.filePath("missing"), dst, true, &why));
    EXPECT_EQ(ReadAll(dst), "old");
    // Hidden entries are listed as well, so a dot-named temporary file would also show up here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"dst.bin", "src.bin"}));

    // Into a folder that does not exist.
    EXPECT_FALSE(CopyFileSafe(src, dir.filePath("none/x"), false, &why));
}

TEST(IsSameFile, FollowsLinks)
{
    QTemporaryDir dir;
    const QString a = dir.filePath("a"), b = dir.filePath("b");
    ASSERT_TRUE(WriteAll(a, "a"));
    ASSERT_TRUE(WriteAll(b, "a"));
    ASSERT_TRUE(QFile::link(a, dir.filePath("soft")));
    // QFile::link makes a symbolic link, while a hard link needs POSIX link() with the names in
    // the local file encoding.
    ASSERT_EQ(::link(QFile::encodeName(a).constData(), QFile::encodeName(dir.filePath("hard")).constData()), 0);
    EXPECT_TRUE(IsSameFile(a, a));
    // A path with "/./" in it still names the same file.
    EXPECT_TRUE(IsSameFile(a, dir.path() + "/./a"));
    EXPECT_TRUE(IsSameFile(dir.filePath("soft"), a));
    EXPECT_TRUE(IsSameFile(a, dir.filePath("hard")));
    // b has the same content as a, so the comparison must be by file identity, not by content.
    EXPECT_FALSE(IsSameFile(a, b));
    // A missing file compares as different rather than failing.
    EXPECT_FALSE(IsSameFile(a, dir.filePath("missing")));
}

} // namespace

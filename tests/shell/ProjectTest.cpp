/*
 * Tests the project-file functions: WriteProjectFile and ReadProjectFile for a project's ini,
 * ReadMapFolders over a TFastIni, TProjectInfo::Clear, GetNextAutoProjectName's folder numbering
 * and FormatProjectCreated. Before each test, the ProjectFile fixture points the data root at a
 * fresh temporary folder, clears the current project name and creates the default projects folder.
 * After each test it clears the data root, so every test starts from an empty tree. Most tests
 * write a file, read it back, and compare either the exact bytes or the fields and folder list
 * that come out.
 */
#include <gtest/gtest.h>

#include "common/TestUtil.h"
#include "shell/Dirs.h"
#include "shell/Fastini.h"
#include "shell/Formatmask.h"
#include "shell/Project.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

using kortest::ReadAll;
using kortest::WriteAll;

class ProjectFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        // The data root is set before the projects folder is created, so that folder is placed
        // under the temporary root.
        SetDataRootDir(m_root.path());
        SetCurrentProjectName(QString());
        ASSERT_TRUE(QDir().mkpath(GetDefaultProjectsDir()));
    }
    // Clearing the data root keeps later code from pointing into a folder that QTemporaryDir
    // deletes when the fixture ends.
    void TearDown() override { SetDataRootDir(QString()); }

    QString Path(const QString &name) const { return m_root.filePath(name); }

    QTemporaryDir m_root;
};

TEST_F(ProjectFile, WritesEveryKeyInOrderAndMapsWithoutGaps)
{
    TProjectInfo info;
    info.DisplayName = QStringLiteral("Котельная");
    // Created is plain text and is written back unchanged, including the two blanks between time
    // and date.
    info.Created = QStringLiteral("10:20:30  05/03/2025");
    info.Version = QStringLiteral("1.0");
    info.Pict = 2;
    const QString path = Path("project.ini");
    ASSERT_TRUE(WriteProjectFile(path, info, {QStringLiteral("Карта 1"), QString(), QStringLiteral("Плата")}));

    // Empty texts are written too; the map with no folder name is left out
    // and the numbers close up. Text is code page 1251, lines end in CR LF.
    const QByteArray want = "[PROJECT]\r\n"
                            "DisplayName=\xCA\xEE\xF2\xE5\xEB\xFC\xED\xE0\xFF\r\n"
                            "User=\r\n"
                            "Created=10:20:30  05/03/2025\r\n"
                            "Version=1.0\r\n"
                            "Description=\r\n"
                            "Pict=2\r\n"
                            "[MAPS]\r\n"
                            "0=\xCA\xE0\xF0\xF2\xE0 1\r\n"
                            "1=\xCF\xEB\xE0\xF2\xE0\r\n";
    EXPECT_EQ(ReadAll(path), want);

    // Saving the same state again gives the same bytes.
    ASSERT_TRUE(WriteProjectFile(path, info, {QStringLiteral("Карта 1"), QString(), QStringLiteral("Плата")}));
    EXPECT_EQ(ReadAll(path), want);

    // back starts default-constructed, so each compared field must have come from the file.
    TProjectInfo back;
    QStringList folders;
    ASSERT_TRUE(ReadProjectFile(path, back, folders));
    EXPECT_EQ(back.DisplayName, info.DisplayName);
    EXPECT_EQ(back.Created, info.Created);
    EXPECT_EQ(back.Pict, 2);
    // Two entries come back, not three: the empty name passed to the write never reached the file.
    EXPECT_EQ(folders, (QStringList{QStringLiteral("Карта 1"), QStringLiteral("Плата")}));
}

TEST_F(ProjectFile, MapListStopsAtTheFirstMissingOrEmptyKey)
{
    // Each case writes only a MAPS section, and ReadMapFolders reads keys 0, 1, 2 in turn until
    // one is absent or empty. For example, in "gap after 1" keys 0 and 1 are found and key 2 is
    // missing, so D under key 3 is never reached. Line order in the file does not matter, and of
    // two lines with one key the first wins.
    const struct
    {
        const char *name;
        QByteArray maps;
        QStringList want;
    } kCases[] = {
        {"gap after 1", "0=A\r\n1=B\r\n3=D\r\n", {"A", "B"}},
        {"empty value", "0=A\r\n1=\r\n2=C\r\n", {"A"}},
        {"no 0", "1=B\r\n", {}},
        {"keys out of order", "1=B\r\n0=A\r\n", {"A", "B"}},
        {"first of a doubled key", "0=A\r\n0=Z\r\n", {"A"}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // The same file is overwritten for each case, so nothing from the previous case remains.
        const QString path = Path("maps.ini");
        ASSERT_TRUE(WriteAll(path, "[MAPS]\r\n" + c.maps));
        const TFastIni ini(path);
        EXPECT_EQ(ReadMapFolders(ini), c.want);
    }
}

TEST_F(ProjectFile, MissingPictKeepsTheValueHeldBefore)
{
    const QString path = Path("project.ini");
    // The section header is in lower case and the file holds only User; DisplayName, Pict and the
    // maps section are all absent.
    ASSERT_TRUE(WriteAll(path, "[project]\r\nUser=\xC8\xE2\xE0\xED\r\n"));
    TProjectInfo info;
    info.DisplayName = QStringLiteral("old");
    info.Pict = 3;
    QStringList folders{QStringLiteral("stale")};
    ASSERT_TRUE(ReadProjectFile(path, info, folders));
    EXPECT_EQ(info.Pict, 3);
    EXPECT_EQ(info.User, QStringLiteral("Иван")) << "section names ignore Latin letter case";
    EXPECT_TRUE(info.DisplayName.isEmpty()) << "missing texts read as empty";
    // Unlike Pict, the folder list is not kept: it is rebuilt from a file that has no maps.
    EXPECT_TRUE(folders.isEmpty());

    // Clear resets Pict to 0, whereas a read without the key left it at 3.
    info.Clear();
    EXPECT_EQ(info.Pict, 0);
    EXPECT_TRUE(info.User.isEmpty());
}

TEST_F(ProjectFile, MissingFileLeavesEverythingAsItWas)
{
    TProjectInfo info;
    info.Version = QStringLiteral("7");
    QStringList folders{QStringLiteral("A")};
    QString why;
    // The parent folder does not exist, so the read fails without changing either output, and why
    // carries the reason.
    EXPECT_FALSE(ReadProjectFile(Path("nothing/project.ini"), info, folders, &why));
    EXPECT_FALSE(why.isEmpty());
    EXPECT_EQ(info.Version, QStringLiteral("7"));
    EXPECT_EQ(folders, QStringList{QStringLiteral("A")});
}

TEST_F(ProjectFile, FailedWriteIsReported)
{
    // A folder standing where project.ini should go: the write cannot
    // replace it, and says so instead of reporting success.
    ASSERT_TRUE(QDir().mkpath(Path("p/project.ini/inside")));
    TProjectInfo info;
    QString why;
    EXPECT_FALSE(WriteProjectFile(Path("p/project.ini"), info, {QStringLiteral("A")}, &why));
    EXPECT_FALSE(why.isEmpty());
    // The folder standing in the way survives the failed write.
    EXPECT_TRUE(QFileInfo(Path("p/project.ini/inside")).isDir());
}

// GetNextAutoProjectName counts up from 1 and returns the first "Project N" for which no folder
// exists. A file with that name does not block it, but a folder does, even one without
// project.ini; for example, folder 1 plus file 2 gives Project 2.
TEST_F(ProjectFile, AutomaticNameTakesTheFirstFreeFolderNumber)
{
    const struct
    {
        const char *name;
        QStringList folders;
        QStringList files;
        const char *want;
    } kCases[] = {
        {"nothing there", {}, {}, "Project 1"},
        {"1 and 2 taken", {"Project 1", "Project 2"}, {}, "Project 3"},
        {"only 2 taken", {"Project 2"}, {}, "Project 1"},
        {"a file does not count", {}, {"Project 1"}, "Project 1"},
        {"folder without project.ini counts", {"Project 1"}, {"Project 2"}, "Project 2"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        QDir projects(GetDefaultProjectsDir());
        // The projects folder is removed and remade for every case, so folders from the previous
        // case do not hold a number.
        ASSERT_TRUE(projects.removeRecursively());
        ASSERT_TRUE(QDir().mkpath(GetDefaultProjectsDir()));
        for (const QString &folder : c.folders)
            ASSERT_TRUE(QDir().mkpath(GetDefaultProjectsDir() + folder));
        for (const QString &file : c.files) {
            if (!QFileInfo::exists(GetDefaultProjectsDir() + file)) {
                ASSERT_TRUE(WriteAll(GetDefaultProjectsDir() + file, "x"));
            }
        }
        EXPECT_EQ(GetNextAutoProjectName(), QLatin1String(c.want));
    }
}

// The global format settings are saved first and restored at the end. The expected text pads each
// part to two digits, puts the time first and separates it from the date by two blanks.
TEST(ProjectCreated, TimeThenDateWithTwoBlanksAndTheSystemSeparators)
{
    const TFormatSettings saved = DefaultFormatSettings();
    TFormatSettings s = saved;
    s.DateSeparator = u'.';
    s.TimeSeparator = u':';
    SetDefaultFormatSettings(s);
    EXPECT_EQ(FormatProjectCreated(QDateTime(QDate(2025, 3, 5), QTime(7, 8, 9))),
              QStringLiteral("07:08:09  05.03.2025"));
    SetDefaultFormatSettings(saved);
}

} // namespace

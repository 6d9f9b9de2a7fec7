/*
 * Tests the shell's folder helpers against a temporary data root: file-name sanitising, where the
 * data-root, log, projects and project folders resolve, the projects-folder and documents-folder
 * hooks, project listing and guarded folder deletion. Before each test, the Dirs fixture sets the
 * data root, clears the current project and the projects-folder setting, and creates the default
 * projects folder. TearDown clears the hooks and names again so that nothing carries into the next
 * test. Folder paths from the helpers end with a slash, so expectations are built from Root(),
 * which adds one.
 */
#include <gtest/gtest.h>

#include "common/TestUtil.h"
#include "shell/Dirs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

using kortest::ReadAll;
using kortest::WriteAll;

TEST(SanitizeFileName, MakesOneSafeName)
{
    // Surrounding whitespace and control characters are trimmed. Path and reserved characters, and
    // inner tabs, become '_', while '|' is kept. Names of one or two dots become empty, but "..."
    // stays.
    const struct { const char *in, *want; } kCases[] = {
        {"  a/b:c?  ", "a_b_c_"},
        {"x|y", "x|y"},
        {"   ", ""},
        {"", ""},
        {"\t\r\n name \x01", "name"},
        {"a\\b*c\"d<e>f", "a_b_c_d_e_f"},
        {".", ""},
        {" .. ", ""},
        {"...", "..."},
        {"../etc", ".._etc"},
        {"/", "_"},
        {"a\tb", "a_b"},
        {"Проект 1", "Проект 1"},
        // An import's temporary name would hide the project and leave it to
        // the next import's sweep; names merely like it stay.
        {".import-Ab12Cd", "_import-Ab12Cd"},
        {" .import-abcdef ", "_import-abcdef"},
        {".import-old", ".import-old"},
        {".import-Ab12Cd7", ".import-Ab12Cd7"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(SanitizeFileName(QString::fromUtf8(c.in)), QString::fromUtf8(c.want));
    }
    // An inner NUL becomes '_' like the other control characters, giving ".._x" rather than a name
    // cut off at the NUL.
    const QString withNul = QStringLiteral("..") + QChar(0) + QStringLiteral("x");
    EXPECT_EQ(SanitizeFileName(withNul), QStringLiteral(".._x"));
}

class Dirs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        SetDataRootDir(m_root.path());
        SetCurrentProjectName(QString());
        SetProjectsDirSetting({});
        // ListProjects and DeleteFolderTree work inside this folder, so it must exist before the
        // tests use it.
        QDir().mkdir(GetDefaultProjectsDir());
    }
    void TearDown() override
    {
        SetProjectsDirSetting({});
        SetDocumentsDirSource({});
        SetCurrentProjectName(QString());
        SetDataRootDir(QString());
    }
    // Adds the trailing slash the helpers return.
    QString Root() const { return m_root.path() + '/'; }
    QTemporaryDir m_root;
};

TEST_F(Dirs, FoldersUnderTheDataRoot)
{
    EXPECT_EQ(DataRootDir(), Root());
    EXPECT_EQ(GetDataRootFile("KorPlcStudio.ini"), Root() + "KorPlcStudio.ini");
    // The Log and Sub getters create their folders, unlike the project folders below.
    EXPECT_EQ(GetLogDir(), Root() + "Log/");
    EXPECT_TRUE(QFileInfo(Root() + "Log").isDir());
    EXPECT_EQ(GetDataRootSubDir("Sub"), Root() + "Sub/");
    EXPECT_TRUE(QFileInfo(Root() + "Sub").isDir());
    EXPECT_EQ(GetDefaultProjectsDir(), Root() + "Projects/");
    EXPECT_EQ(GetProjectsDir(), Root() + "Projects/");
    EXPECT_EQ(GetProjectDir(), Root() + "Projects/") << "no project open";

    SetCurrentProjectName("Line 1");
    EXPECT_EQ(GetProjectDir(), Root() + "Projects/Line 1/");
    EXPECT_EQ(GetProjectSubDir("Documents"), Root() + "Projects/Line 1/Documents/");
    EXPECT_FALSE(QFileInfo::exists(Root() + "Projects/Line 1")) << "project folders are not created here";

    // A name from a file cannot climb out of the projects folder.
    SetCurrentProjectName("../..");
    // "../.." is sanitised to ".._..", a single name inside Projects. ".." is sanitised to empty,
    // which gives the projects folder itself, as with no project open.
    EXPECT_EQ(GetProjectDir(), Root() + "Projects/.._../");
    SetCurrentProjectName("..");
    EXPECT_EQ(GetProjectDir(), Root() + "Projects/");
}

TEST_F(Dirs, ProjectsDirSetting)
{
    const QString other = Root() + "Elsewhere";
    ASSERT_TRUE(QDir().mkdir(other));
    SetProjectsDirSetting([&] { return other; });
    // The setting is used with or without a trailing slash, and the result always has exactly one.
    // A setting naming a missing folder falls back to the default.
    EXPECT_EQ(GetProjectsDir(), other + '/');
    SetProjectsDirSetting([&] { return other + '/'; });
    EXPECT_EQ(GetProjectsDir(), other + '/');
    SetProjectsDirSetting([&] { return Root() + "Gone"; });
    EXPECT_EQ(GetProjectsDir(), Root() + "Projects/");
}

TEST_F(Dirs, DataRootInDocumentsElseExecutableFolder)
{
    const QString docs = Root() + "Documents";
    SetDocumentsDirSource([&] { return docs; });
    // The data root is a subfolder of documents named after the argument and is created on the
    // way. An empty name uses the executable's base name instead.
    EXPECT_EQ(GetDataRootDir("KorPlcStudio"), docs + "/KorPlcStudio/");
    EXPECT_TRUE(QFileInfo(docs + "/KorPlcStudio").isDir());
    EXPECT_EQ(GetDataRootDir(QString()), docs + '/' + GetExeBaseName() + '/');

    SetDocumentsDirSource([] { return QString(); });
    // An empty documents path falls back to the executable's folder.
    EXPECT_EQ(GetDataRootDir("KorPlcStudio"), AppDir());

    // A documents "folder" that is a file cannot hold the data root.
    ASSERT_TRUE(WriteAll(Root() + "File", "x"));
    SetDocumentsDirSource([&] { return Root() + "File"; });
    EXPECT_EQ(GetDataRootDir("KorPlcStudio"), AppDir());
    EXPECT_TRUE(AppDir().endsWith('/'));
}

TEST_F(Dirs, ListProjectsCountsFoldersWithProjectIni)
{
    const QString projects = GetProjectsDir();
    // Only folders holding a project.ini file count. An empty file counts, while a folder named
    // project.ini and a project.ini directly in the projects folder do not.
    for (const char *name : {"Alpha", "NoIni", "IniIsFolder", "Beta"})
        ASSERT_TRUE(QDir().mkdir(projects + name));
    ASSERT_TRUE(WriteAll(projects + "Alpha/project.ini", ""));
    ASSERT_TRUE(WriteAll(projects + "Beta/project.ini", "[Project]\r\n"));
    ASSERT_TRUE(QDir().mkdir(projects + "IniIsFolder/project.ini"));
    ASSERT_TRUE(WriteAll(projects + "project.ini", "")); // a file, not a project
    ASSERT_TRUE(WriteAll(projects + "NoIni/map.ini", ""));

    QStringList list{"stale"};
    // "stale" must be gone afterwards, so the list is replaced rather than appended to.
    ListProjects(list);
    list.sort();
    EXPECT_EQ(list, (QStringList{"Alpha", "Beta"}));
}

TEST_F(Dirs, ListProjectsLeavesOutImportTemporariesOnly)
{
    // An import's temporary folder may hold project.ini before it is whole;
    // hidden projects and names merely like the temporary's are projects.
    const struct
    {
        const char *name;
        bool listed;
    } kCases[] = {
        {".import-Ab12Cd", false},
        {".import-abcdef", false},
        {".import-ZZZZZZ", false},
        {".Скрытый", true},
        {".import-old", true},
        {".import-Ab12Cd7", true},
        {".import-Ab_2Cd", true},
        {"import-Ab12Cd", true},
        {".Import-Ab12Cd", true},
    };
    const QString projects = GetProjectsDir();
    QStringList expected;
    // Each case is made a whole project, so only its name decides whether it is listed.
    for (const auto &c : kCases) {
        const QString name = QString::fromUtf8(c.name);
        ASSERT_TRUE(QDir().mkdir(projects + name));
        ASSERT_TRUE(WriteAll(projects + name + "/project.ini", "[Project]\r\n"));
        if (c.listed)
            expected << name;
    }
    QStringList list;
    ListProjects(list);
    list.sort();
    expected.sort();
    EXPECT_EQ(list.join(", ").toStdString(), expected.join(", ").toStdString());
}

TEST_F(Dirs, DeleteFolderTreeInsideProjectsOnly)
{
    const QString projects = GetProjectsDir();
    const QString outside = Root() + "Outside";
    ASSERT_TRUE(QDir().mkpath(outside + "/victim"));
    ASSERT_TRUE(WriteAll(outside + "/victim/keep.txt", "keep"));

    // A project with nested folders, a read-only one, and a link that leads out.
    ASSERT_TRUE(QDir().mkpath(projects + "P/Map1/Sub"));
    ASSERT_TRUE(WriteAll(projects + "P/project.ini", ""));
    ASSERT_TRUE(WriteAll(projects + "P/Map1/Sub/data.bin", "123"));
    // Leaves the folder without write permission while it holds a file; the whole project is still
    // expected to be deleted later.
    ASSERT_TRUE(QFile::setPermissions(projects + "P/Map1/Sub", QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    ASSERT_TRUE(QFile::link(outside, projects + "P/LinkOut"));
    // One link inside the project and one directly in the projects folder, both pointing at the
    // outside folder.
    ASSERT_TRUE(QFile::link(outside, projects + "LinkDir"));

    // Each refused call returns false with a reason. The folder must be one plain component, and
    // the parent must lie inside the projects folder without going through a link or "..".
    const struct { const char *name; QString parent, folder; } kRefused[] = {
        {"empty name", projects, ""},
        {"dot", projects, "."},
        {"dot dot", projects + "P/", ".."},
        {"two components", projects, "P/Map1"},
        {"parent outside", Root(), "Outside"},
        {"parent is a link out", projects + "LinkDir/", "victim"},
        {"parent climbs out", projects + "../", "Outside"},
    };
    for (const auto &c : kRefused) {
        SCOPED_TRACE(c.name);
        QString why;
        EXPECT_FALSE(DeleteFolderTree(c.parent, c.folder, &why));
        EXPECT_FALSE(why.isEmpty());
    }
    // No refused call removed anything, inside the projects folder or outside it.
    EXPECT_TRUE(QFileInfo(projects + "P/Map1/Sub/data.bin").isFile());
    EXPECT_EQ(ReadAll(outside + "/victim/keep.txt"), "keep");

    // A map folder inside the project, then the whole project.
    SetCurrentProjectName("P");
    QString why;
    // The current project's folder is accepted as a parent because it lies inside the projects
    // folder.
    EXPECT_TRUE(DeleteFolderTree(GetProjectDir(), "Map1", &why)) << why.toStdString();
    EXPECT_FALSE(QFileInfo::exists(projects + "P/Map1"));
    EXPECT_TRUE(DeleteFolderTree(projects, "P", &why)) << why.toStdString();
    EXPECT_FALSE(QFileInfo::exists(projects + "P"));
    EXPECT_EQ(ReadAll(outside + "/victim/keep.txt"), "keep") << "links are removed, not followed";
    EXPECT_TRUE(QFileInfo(projects).isDir());

    // A folder that was never there counts as deleted, and the reason argument can be left out.
    EXPECT_TRUE(DeleteFolderTree(projects, "NeverThere"));
}

} // namespace

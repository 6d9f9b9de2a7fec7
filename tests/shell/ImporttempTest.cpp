#include <gtest/gtest.h>

#include "common/TestUtil.h"
#include "shell/Importtemp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using kortest::ReadAll;
using kortest::WriteAll;

// Every entry below folder, links as "->target", files with their content,
// sorted and joined by ", ".
std::string Tree(const QString &folder)
{
    return kortest::TreeListing(folder, [](const QByteArray &content) { return QString::fromUtf8(content); })
        .join(QStringLiteral(", "))
        .toStdString();
}

bool Link(const QString &target, const QString &link)
{
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
}

class ImportTemp : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        m_folder = m_root.path() + QStringLiteral("/Projects/");
        m_outside = m_root.path() + QStringLiteral("/Outside/");
        ASSERT_TRUE(QDir().mkpath(m_folder));
        ASSERT_TRUE(QDir().mkpath(m_outside + "sub"));
        ASSERT_TRUE(WriteAll(m_outside + "keep.txt", "keep"));
        ASSERT_TRUE(WriteAll(m_outside + "sub/keep.txt", "keep too"));
    }
    void TearDown() override
    {
        importtemp_detail::SetCreatedHook({});
        importtemp_detail::SetUnnamedFiles(true);
    }

    QTemporaryDir m_root;
    QString m_folder;
    QString m_outside;
};

// What a killed import left goes, with all it holds, links removed and not
// followed; what an import holds now, what the import into the folder does
// not make (a file where it makes folders, a folder where it makes files),
// a folder holding the entry put in place last, a link of the temporary's
// name and whatever is named otherwise stay.
TEST_F(ImportTemp, SweepRemovesOnlyWhatNoImportHolds)
{
    const QString stale = m_folder + ".import-Stale1/";
    ASSERT_TRUE(QDir().mkpath(stale + "Карта/Контроллер/пусто"));
    ASSERT_TRUE(WriteAll(stale + "map.ini", "[MAP]"));
    ASSERT_TRUE(QDir().mkpath(m_folder + ".import-Whole1"));
    ASSERT_TRUE(WriteAll(m_folder + ".import-Whole1/project.ini", "whole"));
    ASSERT_TRUE(WriteAll(stale + "Карта/Контроллер/scheme.bin", "scheme"));
    ASSERT_TRUE(Link(m_outside, stale + "Карта/наружу"));
    ASSERT_TRUE(Link(m_outside + "keep.txt", stale + "Карта/Контроллер/файл"));
    ASSERT_TRUE(WriteAll(m_folder + ".import-Stale2", "half a record"));
    ASSERT_TRUE(Link(m_outside, m_folder + ".import-Link01"));
    ASSERT_TRUE(QDir().mkpath(m_folder + "Проект"));
    ASSERT_TRUE(WriteAll(m_folder + "Проект/project.ini", "mine"));
    ASSERT_TRUE(QDir().mkpath(m_folder + ".import-old"));
    const std::string outside = Tree(m_outside);
    {
        TImportTemp heldFolder;
        TImportTemp heldFile;
        QString why;
        ASSERT_TRUE(heldFolder.Create(m_folder, TImportTemp::TKind::Folder, &why)) << why.toStdString();
        // Named the moment before its rename, it is held from then on.
        ASSERT_TRUE(heldFile.Create(m_folder, TImportTemp::TKind::File, &why)) << why.toStdString();
        ASSERT_TRUE(heldFile.Name(&why)) << why.toStdString();
        ASSERT_TRUE(WriteAll(heldFolder.Path() + "/project.ini", "being written"));
        ASSERT_TRUE(IsImportTempName(QFileInfo(heldFolder.Path()).fileName()));
        ASSERT_TRUE(IsImportTempName(QFileInfo(heldFile.Path()).fileName()));

        constexpr auto kFolders = TImportTemp::TKind::Folder;
        constexpr auto kFiles = TImportTemp::TKind::File;
        EXPECT_EQ(SweepStaleImports(m_folder, kFolders, "project.ini"), 1);
        EXPECT_FALSE(QFileInfo::exists(stale));
        EXPECT_TRUE(QFileInfo(m_folder + ".import-Stale2").isFile()) << "a file where the import makes folders";
        EXPECT_EQ(ReadAll(m_folder + ".import-Whole1/project.ini"), QByteArray("whole"));
        EXPECT_EQ(SweepStaleImports(m_folder, kFiles), 1);
        EXPECT_FALSE(QFileInfo::exists(m_folder + ".import-Stale2"));
        EXPECT_TRUE(QFileInfo(m_folder + ".import-Whole1").isDir()) << "a folder where the import makes files";
        EXPECT_EQ(ReadAll(heldFolder.Path() + "/project.ini"), QByteArray("being written"));
        EXPECT_TRUE(QFileInfo(heldFile.Path()).isFile());
        EXPECT_EQ(SweepStaleImports(m_folder, kFolders, "project.ini"), 0);
        EXPECT_EQ(SweepStaleImports(m_folder, kFiles), 0);
    }
    // Not kept: each went with its object.
    EXPECT_EQ(Tree(m_folder), ".import-Link01->" + QFileInfo(m_outside).canonicalFilePath().toStdString()
                                  + ", .import-Whole1/, .import-Whole1/project.ini:whole, .import-old/, Проект/, "
                                    "Проект/project.ini:mine");
    EXPECT_EQ(Tree(m_outside), outside);
}

// The walk holds one folder open at a time: a tree as deep as an import may
// unpack is removed under a low limit on open files.
TEST_F(ImportTemp, DeepTreeIsRemovedUnderALowLimitOnOpenFiles)
{
    constexpr int kDepth = 300;
    QString path = m_folder + ".import-Deep01";
    for (int level = 0; level < kDepth; ++level) {
        path += QStringLiteral("/d");
        ASSERT_TRUE(QDir().mkpath(path));
        ASSERT_TRUE(WriteAll(path + "/f", "x"));
    }
    const int open = int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit low = old;
    low.rlim_cur = rlim_t(open + 16);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    const int removed = SweepStaleImports(m_folder, TImportTemp::TKind::Folder);
    ::setrlimit(RLIMIT_NOFILE, &old);
    EXPECT_EQ(removed, 1);
    EXPECT_FALSE(QFileInfo::exists(m_folder + ".import-Deep01"));
}

// A file is written without a name where the file system allows: an
// import killed then leaves nothing. It gets a name, already held, for its
// rename, and without Keep() it goes with its object.
TEST_F(ImportTemp, FileHasNoNameUntilItIsNamedForItsRename)
{
    {
        TImportTemp temp;
        QString why;
        ASSERT_TRUE(temp.Create(m_folder, TImportTemp::TKind::File, &why)) << why.toStdString();
        TImportFile out;
        ASSERT_TRUE(out.Open(temp, m_folder + "record.dat")) << out.errorString().toStdString();
        EXPECT_EQ(out.write("record"), 6);
        out.close();
        EXPECT_TRUE(temp.Path().isEmpty());
        EXPECT_EQ(Tree(m_folder), "") << "a file being written has a name";
        ASSERT_TRUE(temp.Name(&why)) << why.toStdString();
        EXPECT_TRUE(IsImportTempName(QFileInfo(temp.Path()).fileName()));
        EXPECT_EQ(ReadAll(temp.Path()), QByteArray("record"));
        EXPECT_EQ(SweepStaleImports(m_folder, TImportTemp::TKind::File), 0) << "named, it is not held";
    }
    EXPECT_EQ(Tree(m_folder), "");
}

// A sweep in another copy of the program may take a temporary in the moment
// between its making and its locking. The import then makes a new one, and
// the one it returns is there and held. (A file is made with a name here, as
// on a file system that cannot make one without.)
TEST_F(ImportTemp, SweepBetweenMakingAndLockingCostsOnlyANewName)
{
    importtemp_detail::SetUnnamedFiles(false);
    for (const TImportTemp::TKind kind : {TImportTemp::TKind::Folder, TImportTemp::TKind::File}) {
        SCOPED_TRACE(kind == TImportTemp::TKind::Folder ? "folder" : "file");
        QStringList made;
        int swept = 0;
        importtemp_detail::SetCreatedHook([&](const QString &path) {
            made << path;
            if (made.size() == 1)
                swept = SweepStaleImports(m_folder, kind);
        });
        TImportTemp temp;
        QString why;
        ASSERT_TRUE(temp.Create(m_folder, kind, &why)) << why.toStdString();
        importtemp_detail::SetCreatedHook({});
        ASSERT_EQ(made.size(), 2);
        EXPECT_EQ(swept, 1);
        EXPECT_FALSE(QFileInfo::exists(made[0]));
        EXPECT_EQ(temp.Path(), made[1]);
        EXPECT_TRUE(QFileInfo::exists(temp.Path()));
        EXPECT_EQ(SweepStaleImports(m_folder, kind), 0) << "the temporary returned is not locked";
        EXPECT_TRUE(QFileInfo::exists(temp.Path()));
    }
}

} // namespace

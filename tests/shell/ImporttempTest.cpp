#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "common/ImportChild.h"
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

bool Rename(const QString &from, const QString &to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// The path of the folder open as fd.
QString PathOf(int fd)
{
    char buffer[4096];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t length = ::readlink(link.constData(), buffer, sizeof buffer);
    return QFile::decodeName(QByteArray(buffer, length > 0 ? int(length) : 0));
}

// What stands at path: a folder with one file in it, or a file.
bool MakeObject(const QString &path, TImportTemp::TKind kind, const QByteArray &content)
{
    if (kind == TImportTemp::TKind::File)
        return WriteAll(path, content);
    return QDir().mkpath(path) && WriteAll(path + "/inside.txt", content);
}

QByteArray ContentOf(const QString &path, TImportTemp::TKind kind)
{
    return ReadAll(kind == TImportTemp::TKind::File ? path : path + "/inside.txt");
}

const char *KindName(TImportTemp::TKind kind)
{
    return kind == TImportTemp::TKind::Folder ? "folder" : "file";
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
        importtemp_detail::SetSweepLockedHook({});
        importtemp_detail::SetWalkDescentHook({});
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

// Every step up the tree lands in the folder the walk came down from. A
// subtree moved out in the middle of its removal, into a folder whose
// sub-folders have the names the walk has still to remove, would otherwise
// lead the walk up into that folder and through all of them.
TEST_F(ImportTemp, RemovalNeverFollowsASubtreeMovedOutOfIt)
{
    const QString stale = m_folder + ".import-Walk01/";
    const QString elsewhere = m_outside + "elsewhere/";
    for (int i = 1; i <= 4; ++i) {
        ASSERT_TRUE(QDir().mkpath(stale + QStringLiteral("m/d%1/j").arg(i)));
        ASSERT_TRUE(WriteAll(stale + QStringLiteral("m/d%1/j/f").arg(i), "temporary"));
        ASSERT_TRUE(QDir().mkpath(elsewhere + QStringLiteral("d%1").arg(i)));
        ASSERT_TRUE(WriteAll(elsewhere + QStringLiteral("d%1/keep.txt").arg(i), "keep"));
    }
    // The first "d" folder entered goes to "elsewhere" just as the walk
    // enters its "j": its siblings are all still to come.
    QString moved;
    importtemp_detail::SetWalkDescentHook([&](int folderFd, const QByteArray &name) {
        if (name != "j" || !moved.isEmpty())
            return;
        moved = PathOf(folderFd);
        EXPECT_TRUE(Rename(moved, elsewhere + "moved")) << moved.toStdString();
    });
    SweepStaleImports(m_folder, TImportTemp::TKind::Folder);
    importtemp_detail::SetWalkDescentHook({});
    ASSERT_FALSE(moved.isEmpty()) << "the walk never entered a \"j\"";
    EXPECT_EQ(Tree(m_outside + "elsewhere"), "d1/, d1/keep.txt:keep, d2/, d2/keep.txt:keep, d3/, d3/keep.txt:keep, "
                                             "d4/, d4/keep.txt:keep, moved/")
        << "only what was moved out of the temporary may go";
    // What the walk left is removed by the next sweep.
    EXPECT_EQ(SweepStaleImports(m_folder, TImportTemp::TKind::Folder), 1);
    EXPECT_EQ(Tree(m_folder), "");
}

// A temporary is removed only while its name still names the object locked:
// the sweep checks it after its lock, the owner before it removes its own on
// close. What took the name in between (a new import's temporary, or
// anything else) stays, folder or file.
TEST_F(ImportTemp, WhatTookTheNameOfTheObjectLockedStays)
{
    importtemp_detail::SetUnnamedFiles(false);
    for (const TImportTemp::TKind kind : {TImportTemp::TKind::Folder, TImportTemp::TKind::File}) {
        SCOPED_TRACE(KindName(kind));
        // The sweep: the name is taken between its lock and its check.
        const QString name = QStringLiteral(".import-Swap0%1").arg(int(kind));
        ASSERT_TRUE(MakeObject(m_folder + name, kind, "stale"));
        int swapped = 0;
        importtemp_detail::SetSweepLockedHook([&](const QByteArray &locked) {
            if (locked != QFile::encodeName(name))
                return;
            ++swapped;
            EXPECT_TRUE(Rename(m_folder + name, m_outside + name));
            EXPECT_TRUE(MakeObject(m_folder + name, kind, "another"));
        });
        EXPECT_EQ(SweepStaleImports(m_folder, kind), 0);
        importtemp_detail::SetSweepLockedHook({});
        EXPECT_EQ(swapped, 1);
        EXPECT_EQ(ContentOf(m_folder + name, kind), QByteArray("another"));

        // The owner: the name is taken while the temporary is written.
        QString path;
        {
            TImportTemp temp;
            QString why;
            ASSERT_TRUE(temp.Create(m_folder, kind, &why)) << why.toStdString();
            path = temp.Path();
            ASSERT_TRUE(Rename(path, m_outside + QFileInfo(path).fileName()));
            ASSERT_TRUE(MakeObject(path, kind, "not the temporary"));
        }
        EXPECT_EQ(ContentOf(path, kind), QByteArray("not the temporary"));
    }
}

// A file is written without a name where the file system allows: an
// import killed then leaves nothing. It gets a name, already held, for its
// rename, and without Keep() it goes with its object.
TEST_F(ImportTemp, FileHasNoNameUntilItIsNamedForItsRename)
{
    if (const QString why = kortest::WhyNoUnnamedFiles(m_folder); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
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

// The tests of files without a name skip only where the import itself
// writes a named file instead (a file system without O_TMPFILE, as /proc
// is); a folder the import fails on fails them rather than skips them.
TEST_F(ImportTemp, UnnamedFileProbeSkipsOnlyWhereTheImportWritesANamedFile)
{
    if (::access("/proc/self/fd", X_OK) != 0)
        GTEST_SKIP() << "no /proc";
    const struct
    {
        const char *what;
        QString folder;
        bool importFails;
    } cases[] = {
        {"a file system without them", QStringLiteral("/proc"), false},
        {"a missing folder", m_root.path() + QStringLiteral("/gone"), true},
        {"a file in the place of the folder", m_outside + "keep.txt", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QString why;
        if (c.importFails) {
            EXPECT_NONFATAL_FAILURE(why = kortest::WhyNoUnnamedFiles(c.folder),
                                    "an import would fail here rather than write a named file");
            TImportTemp temp;
            EXPECT_FALSE(temp.Create(c.folder, TImportTemp::TKind::File));
        } else {
            why = kortest::WhyNoUnnamedFiles(c.folder);
        }
        EXPECT_FALSE(why.isEmpty());
    }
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

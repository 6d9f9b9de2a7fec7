/*
 * Tests TWinFile, a file wrapper opened with Windows-style access, share and disposition flags. It
 * reports failures through Error and an errno-style LastError, counts the bytes moved in
 * BytesTransferred, and can throw instead of returning false. The cases cover line reading, short
 * reads, every open disposition, closing, and the throwing mode.
 */
#include <gtest/gtest.h>

#include "common/TestUtil.h"
#include "shell/Winfile.h"

#include <QTemporaryDir>

#include <cerrno>

namespace {

using kortest::WriteAll;

class WinFile : public ::testing::Test
{
protected:
    // Names are taken as Latin-1 inside the test's own temporary folder.
    QString Path(const char *name = "f.bin") const { return m_dir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir m_dir;
};

TEST_F(WinFile, ReadLineKeepsUpToTwoLineEndCharacters)
{
    const QByteArray longLine(10000, 'q');
    // A line ends after at most two CR or LF bytes in any mix, so "\n\nx" gives one end and three
    // CRs split into two lines. In the chunk-edge case the CR is byte 4096 and the LF byte 4097.
    const struct { const char *name; QByteArray text; QList<QByteArray> lines; } kCases[] = {
        {"CR LF pairs", "ab\r\n\r\ncd", {"ab\r\n", "\r\n", "cd"}},
        {"two LFs are one end", "\n\nx", {"\n\n", "x"}},
        {"three CRs", "a\r\r\r", {"a\r\r", "\r"}},
        {"line longer than any buffer", longLine + "\r\nz", {longLine + "\r\n", "z"}},
        {"break at a chunk edge", QByteArray(4095, 'e') + "\r\n" + "y", {QByteArray(4095, 'e') + "\r\n", "y"}},
        {"empty file", "", {}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteAll(Path(), c.text));
        TWinFile f(Path(), TWinFile::kGenericRead, TWinFile::kShareRead, TWinFile::kOpenExisting,
                   TWinFile::kSequentialScan);
        ASSERT_TRUE(f.IsOpen());
        QList<QByteArray> got;
        QByteArray line;
        // The guard stops after ten lines, so a ReadLine that never fails cannot loop forever.
        for (int guard = 0; guard < 10 && f.ReadLine(line); ++guard)
            got.append(line);
        EXPECT_EQ(got, c.lines);
        // Reaching end of file counts as an error.
        EXPECT_TRUE(f.Error());
    }
}

TEST_F(WinFile, ShortReadFailsWithCount)
{
    ASSERT_TRUE(WriteAll(Path(), "0123456789"));
    TWinFile f(Path(), TWinFile::kGenericRead, 0, TWinFile::kOpenExisting, 0);
    EXPECT_EQ(f.Size(), 10);
    ASSERT_TRUE(f.Seek(-4, TWinFile::kFromEnd));
    char buf[10];
    // Only four bytes remain, so a read of ten fails yet still copies those four and counts them.
    EXPECT_FALSE(f.Read(buf, 10));
    EXPECT_EQ(f.BytesTransferred(), 4);
    EXPECT_EQ(QByteArray(buf, 4), "6789");
    EXPECT_TRUE(f.Error());

    ASSERT_TRUE(f.SeekFromBegin(2));
    EXPECT_TRUE(f.Read(buf, 3));
    EXPECT_EQ(QByteArray(buf, 3), "234");
    // A read that succeeds clears the error, and LastError returns to 0.
    EXPECT_FALSE(f.Error());
    EXPECT_EQ(f.LastError(), 0);
}

TEST_F(WinFile, OpenCloseAndDispositions)
{
    TWinFile f;
    // Close with nothing open fails without setting Error.
    EXPECT_FALSE(f.Close()) << "nothing open";
    EXPECT_FALSE(f.Error());
    EXPECT_EQ(f.Size(), 0);
    EXPECT_FALSE(f.Open(Path("missing"), TWinFile::kGenericRead, 0, TWinFile::kOpenExisting, 0));
    EXPECT_EQ(f.LastError(), ENOENT);

    ASSERT_TRUE(f.Open(Path(), TWinFile::kGenericWrite, 0, TWinFile::kCreateNew, 0));
    // A second Open on an open object fails; the Write below still goes to the first file.
    EXPECT_FALSE(f.Open(Path(), TWinFile::kGenericWrite, 0, TWinFile::kCreateNew, 0)) << "already open";
    EXPECT_TRUE(f.Write("hello", 5));
    EXPECT_EQ(f.BytesTransferred(), 5);
    EXPECT_FALSE(f.Write(nullptr, 1));
    EXPECT_TRUE(f.Close());

    TWinFile again;
    // kCreateNew refuses an existing file with EEXIST, kOpenAlways keeps its five bytes, and
    // kCreateAlways truncates it to 0.
    EXPECT_FALSE(again.Open(Path(), TWinFile::kGenericWrite, 0, TWinFile::kCreateNew, 0));
    EXPECT_EQ(again.LastError(), EEXIST);
    ASSERT_TRUE(again.Open(Path(), TWinFile::kGenericRead | TWinFile::kGenericWrite, 0, TWinFile::kOpenAlways, 0));
    EXPECT_EQ(again.Size(), 5) << "open always keeps the content";
    again.Close();
    ASSERT_TRUE(again.Open(Path(), TWinFile::kGenericWrite, 0, TWinFile::kCreateAlways, 0));
    EXPECT_EQ(again.Size(), 0);
    again.Close();
    EXPECT_FALSE(again.Open(m_dir.path(), TWinFile::kGenericRead, 0, TWinFile::kOpenExisting, 0))
        << "a folder is not a file";
}

TEST_F(WinFile, ThrowModeThrowsZero)
{
    EXPECT_THROW(
        {
            try {
                // The last argument true turns failures into throws of int. A failed open throws
                // 0, not the errno value.
                TWinFile f(Path("missing"), TWinFile::kGenericRead, 0, TWinFile::kOpenExisting, 0, true);
            } catch (int code) {
                EXPECT_EQ(code, 0);
                throw;
            }
        },
        int);

    ASSERT_TRUE(WriteAll(Path(), "x"));
    TWinFile f(Path(), TWinFile::kGenericRead, 0, TWinFile::kOpenExisting, 0, true);
    QByteArray line;
    EXPECT_NO_THROW(f.ReadLine(line));
    // With the single byte "x", the first ReadLine returns it and the second hits end of file and
    // throws.
    EXPECT_THROW(f.ReadLine(line), int) << "end of file is a failure";
    EXPECT_TRUE(f.Error());
    EXPECT_NO_THROW(f.Close());
    EXPECT_NO_THROW(f.Close()) << "closing twice records nothing";
}

} // namespace

// User table files: the exact bytes of an export, what an import takes and
// what it refuses.

#include <gtest/gtest.h>

#include "common/TestUtil.h"
#include "params/Usertable.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

using kortest::ReadAll;
using kortest::WriteAll;

// Builds a table whose points are placed at index Count in the given order, Count growing by one
// for each; the header and the trailer 0x5555 are values a successful import replaces, so they
// show whether a table was overwritten.
TUserTable Points(std::initializer_list<std::pair<int, int>> points, std::uint16_t header = 7)
{
    TUserTable t;
    t.Header = header;
    t.Trailer = 0x5555;
    for (const auto &[temperature, resistance] : points) {
        t.T[t.Count] = std::int16_t(temperature);
        t.R[t.Count] = std::uint16_t(resistance);
        ++t.Count;
    }
    return t;
}

// Each test gets its own temporary directory, and Path names a file inside it.
class UserTableFile : public ::testing::Test
{
protected:
    QString Path(const char *name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir m_dir;
};

TEST_F(UserTableFile, ExportWritesExactlyTheSectionsOfThePoints)
{
    const QString path = Path("t.ini");
    ASSERT_TRUE(WriteAll(path, "[OLD]\r\nKey=1\r\n"));
    QString error;
    // The export replaces the whole file: the [OLD] section is dropped, Header and Trailer are not
    // written, and each point becomes a DATAi section with CRLF line ends, values at their field
    // limits written as plain decimals.
    ASSERT_TRUE(SaveUserTableFile(path, Points({{-40, 65535}, {0, 1000}, {125, 0}}), error)) << error.toStdString();
    EXPECT_EQ(ReadAll(path), QByteArray("[USERTABLE]\r\nCount=3\r\n"
                                        "[DATA0]\r\nT=-40\r\nR=65535\r\n"
                                        "[DATA1]\r\nT=0\r\nR=1000\r\n"
                                        "[DATA2]\r\nT=125\r\nR=0\r\n"));

    // An empty table still writes its section with Count=0 and no DATA sections.
    ASSERT_TRUE(SaveUserTableFile(path, TUserTable{}, error));
    EXPECT_EQ(ReadAll(path), QByteArray("[USERTABLE]\r\nCount=0\r\n"));
}

TEST_F(UserTableFile, FailedExportKeepsTheOldFileAndSaysWhy)
{
    const QString path = Path("t.ini");
    ASSERT_TRUE(WriteAll(path, "old"));
    QString error;
    {
        // The new text cannot grow past 10 bytes.
        kortest::TFileSizeLimit limit(10);
        // With the size capped the write cannot finish, and the file must still hold the old bytes
        // afterwards.
        EXPECT_FALSE(SaveUserTableFile(path, Points({{1, 2}, {3, 4}}), error));
    }
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(ReadAll(path), QByteArray("old"));
}

TEST_F(UserTableFile, ImportTakesWhatFitsAndRefusesTheRest)
{
    // Count is clamped to 0..32 (40 gives 32, -3 gives 0); absent keys and an absent section read
    // as 0, while a T outside int16, an R outside uint16, or text that is not a whole number
    // refuses the whole file.
    const struct
    {
        const char *name;
        const char *text;
        bool ok;
        int count;
        int t1, r1; // point 1 when ok and count > 1
    } kCases[] = {
        {"two points", "[USERTABLE]\r\nCount=2\r\n[DATA0]\r\nT=-5\r\nR=7\r\n[DATA1]\r\nT=32767\r\nR=65535\r\n", true, 2,
         32767, 65535},
        {"Count 40 gives 32", "[USERTABLE]\r\nCount=40\r\n", true, 32, 0, 0},
        {"Count -3 gives none", "[USERTABLE]\r\nCount=-3\r\n[DATA0]\r\nT=1\r\nR=1\r\n", true, 0, 0, 0},
        {"missing keys read 0", "[USERTABLE]\r\nCount=2\r\n[DATA1]\r\nR=9\r\n", true, 2, 0, 9},
        {"no section: empty", "[OTHER]\r\nCount=2\r\n", true, 0, 0, 0},
        {"points past Count are not read", "[USERTABLE]\r\nCount=1\r\n[DATA1]\r\nT=x\r\n", true, 1, 0, 0},
        {"T below its field", "[USERTABLE]\r\nCount=1\r\n[DATA0]\r\nT=-32769\r\n", false, 0, 0, 0},
        {"R above its field", "[USERTABLE]\r\nCount=1\r\n[DATA0]\r\nR=65536\r\n", false, 0, 0, 0},
        {"negative R", "[USERTABLE]\r\nCount=1\r\n[DATA0]\r\nR=-1\r\n", false, 0, 0, 0},
        {"T no number", "[USERTABLE]\r\nCount=1\r\n[DATA0]\r\nT=12abc\r\n", false, 0, 0, 0},
        {"R empty", "[USERTABLE]\r\nCount=1\r\n[DATA0]\r\nR=\r\n", false, 0, 0, 0},
        {"Count no number", "[USERTABLE]\r\nCount=many\r\n", false, 0, 0, 0},
        {"huge T", "[USERTABLE]\r\nCount=1\r\n[DATA0]\r\nT=99999999999999999999\r\n", false, 0, 0, 0},
    };
    const QString path = Path("in.ini");
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteAll(path, c.text));
        // Preloaded with header 5 and the point (11,22), so a refusal can be checked to leave
        // every field unchanged.
        TUserTable table = Points({{11, 22}}, 5);
        QString error;
        EXPECT_EQ(LoadUserTableFile(path, table, error), c.ok);
        if (!c.ok) {
            // The error message must name the file that was refused.
            EXPECT_TRUE(error.contains(path)) << error.toStdString();
            EXPECT_EQ(table.Encode(), Points({{11, 22}}, 5).Encode()) << "the table is left as it was";
            continue;
        }
        // A successful import sets Header to 32 and Trailer to 0 whatever the table held before.
        EXPECT_EQ(table.Header, 32);
        EXPECT_EQ(table.Count, c.count);
        EXPECT_EQ(table.Trailer, 0);
        if (c.count > 1) {
            EXPECT_EQ(table.T[1], c.t1);
            EXPECT_EQ(table.R[1], c.r1);
        }
        // Every slot from Count on is zeroed, so the preloaded point at index 0 is gone after the
        // "Count -3" case.
        for (int i = c.count; i < TUserTable::kMaxPoints; ++i)
            EXPECT_TRUE(table.T[size_t(i)] == 0 && table.R[size_t(i)] == 0) << i;
    }

    TUserTable table;
    QString error;
    // A file that does not exist fails with a non-empty message.
    EXPECT_FALSE(LoadUserTableFile(Path("missing.ini"), table, error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(UserTableFile, ExportedTableComesBackByImport)
{
    TUserTable full;
    full.Header = 32;
    full.Count = 32;
    for (int i = 0; i < 32; ++i) {
        // T runs from -32768 up in steps of 2047 to 30689 and R from 65535 down in steps of 2000
        // to 3535, reaching both ends of the signed and unsigned fields; Header 32 matches what
        // the import sets, so the encodings can match exactly.
        full.T[size_t(i)] = std::int16_t(-32768 + 2047 * i);
        full.R[size_t(i)] = std::uint16_t(65535 - 2000 * i);
    }
    const QString path = Path("round.ini");
    QString error;
    ASSERT_TRUE(SaveUserTableFile(path, full, error));
    TUserTable back;
    ASSERT_TRUE(LoadUserTableFile(path, back, error)) << error.toStdString();
    EXPECT_EQ(back.Encode(), full.Encode());
}

} // namespace

/*
 * Tests the net variable record and the list that holds net variables by key. The key text is
 * "index.group", with the index signed and the group an unsigned 16-bit number. Reset clears
 * everything but the key. The list finds, adds, swaps, deletes and re-keys entries, and ignores
 * positions out of range. The list saves to and loads from an INI file in the ANSI code page with
 * CRLF lines and one NETVAR_n section per entry. Only key, PLC name and description are stored,
 * loading replaces the whole list, an empty list removes the file, and a failed save keeps the old
 * file.
 */
#include <gtest/gtest.h>

#include "common/NoFileRights.h"
#include "common/TestUtil.h"
#include "params/Viewnetvar.h"
#include "shell/Codepage.h"
#include "shell/Fastini.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// Gathers KeyText of each entry in list order, so one expectation checks both the keys and their
// order.
QStringList Keys(const TNetVarList &list)
{
    QStringList keys;
    for (int i = 0; i < list.Count(); ++i)
        keys << list.Get(i)->KeyText();
    return keys;
}

} // namespace

TEST(NetVar, TextsAndReset)
{
    TNetVar v;
    v.Index = -1;
    v.Group = 65535;
    // Index prints signed and Group as unsigned 16 bits, so -1 and 65535 appear as written.
    EXPECT_EQ(v.KeyText(), QStringLiteral("-1.65535"));
    v.Index = 7;
    v.Group = 0;
    EXPECT_EQ(v.KeyText(), QStringLiteral("7.0"));

    v.Index = 3;
    v.Group = 2;
    // With no description, the display name is built from the key: index 3 and group 2 end the
    // name in "3.2".
    EXPECT_EQ(v.DisplayName(), QStringLiteral("Сетевая переменная 3.2"));
    v.Description = QStringLiteral("Давление");
    EXPECT_EQ(v.DisplayName(), QStringLiteral("Давление"));

    v.Serial = 5;
    v.Updates = 6;
    v.Value = -7;
    v.SenderIp = QStringLiteral("127.0.0.5");
    v.PlcName = QStringLiteral("ПЛК");
    // Reset clears the values, sender, PLC name and description but keeps Index and Group, as the
    // checks below show.
    v.Reset();
    EXPECT_EQ(v.Index, 3);
    EXPECT_EQ(v.Group, 2);
    EXPECT_EQ(v.Serial, 0u);
    EXPECT_EQ(v.Updates, 0u);
    EXPECT_EQ(v.Value, 0);
    EXPECT_TRUE(v.SenderIp.isEmpty());
    EXPECT_TRUE(v.PlcName.isEmpty());
    EXPECT_TRUE(v.Description.isEmpty());
}

TEST(NetVarList, ListOperations)
{
    TNetVarList list;
    // FindOrAdd returns the entry already holding a key instead of adding another: the fourth call
    // gives back a, with its Updates of 3 untouched.
    TNetVar *a = list.FindOrAdd(1, 1);
    a->Updates = 3;
    list.FindOrAdd(2, 1);
    list.FindOrAdd(1, 2);
    EXPECT_EQ(list.FindOrAdd(1, 1), a);
    EXPECT_EQ(a->Updates, 3u);
    // Entries keep the order they were added in, so 1.2, added third, sits at position 2.
    EXPECT_EQ(list.Find(1, 2), list.Get(2));
    EXPECT_EQ(list.Find(3, 1), nullptr);
    // The group compares as 16 bits: 65537 is group 1.
    EXPECT_EQ(list.Find(2, quint16(65537)), list.Get(1));

    // Positions outside 0..Count-1 give nullptr from Get, and Delete and Exchange do nothing with
    // them; exchanging a position with itself changes nothing either, as the unchanged order
    // shows.
    EXPECT_EQ(list.Get(3), nullptr);
    EXPECT_EQ(list.Get(-1), nullptr);
    list.Delete(3);
    list.Delete(-1);
    list.Exchange(1, 1);
    list.Exchange(0, 3);
    EXPECT_EQ(Keys(list), (QStringList{"1.1", "2.1", "1.2"}));
    list.Exchange(0, 2);
    EXPECT_EQ(Keys(list), (QStringList{"1.2", "2.1", "1.1"}));
    list.Delete(1);
    EXPECT_EQ(Keys(list), (QStringList{"1.2", "1.1"}));
}

TEST(NetVarList, ChangingToATakenKeyIsRefused)
{
    TNetVarList list;
    list.FindOrAdd(1, 1)->Description = QStringLiteral("first");
    list.FindOrAdd(2, 1)->Description = QStringLiteral("second");

    // SetKey takes a position and a new key. Position 1 may not take 1.1, which position 0 holds,
    // and positions 2 and -1 lie outside the list; a refused change leaves all keys as they were.
    EXPECT_FALSE(list.SetKey(1, 1, 1));
    EXPECT_EQ(Keys(list), (QStringList{"1.1", "2.1"}));
    EXPECT_FALSE(list.SetKey(2, 5, 5));
    EXPECT_FALSE(list.SetKey(-1, 5, 5));

    // Re-setting an entry's own key is accepted, and a change keeps the rest of the entry: the
    // description "second" moves with it to 3.7.
    EXPECT_TRUE(list.SetKey(1, 2, 1)); // its own key again
    EXPECT_TRUE(list.SetKey(1, 3, 7));
    EXPECT_EQ(Keys(list), (QStringList{"1.1", "3.7"}));
    EXPECT_EQ(list.Find(3, 7)->Description, QStringLiteral("second"));
}

TEST(NetVarList, FileRoundTrip)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("netvars.ini");

    TNetVarList list;
    TNetVar *a = list.FindOrAdd(-5, 65535);
    a->PlcName = QStringLiteral("Котельная");
    a->Description = QStringLiteral("Температура; подача");
    a->Updates = 9;
    a->Value = 123;
    a->SenderIp = QStringLiteral("127.0.0.2");
    list.FindOrAdd(12, 1);
    ASSERT_TRUE(list.SaveToFile(path)) << list.LastError().toStdString();

    const QByteArray text = kortest::ReadAll(path);
    // Sections are numbered in list order. Plc and Description are written only when not empty,
    // which is why the second section has neither. Updates, Value and SenderIp never reach the
    // file, and a semicolon inside a value stays part of the text.
    EXPECT_EQ(AnsiToString(text), QStringLiteral("[NETVAR_0]\r\nIndex=-5\r\nGroup=65535\r\nPlc=Котельная\r\n"
                                                 "Description=Температура; подача\r\n"
                                                 "[NETVAR_1]\r\nIndex=12\r\nGroup=1\r\n"));

    TNetVarList back;
    // The entry 99.99 must be gone after loading, so loading replaces the list and does not merge
    // into it.
    back.FindOrAdd(99, 99);
    ASSERT_TRUE(back.LoadFromFile(path));
    EXPECT_EQ(Keys(back), (QStringList{"-5.65535", "12.1"}));
    const TNetVar *b = back.Get(0);
    EXPECT_EQ(b->PlcName, a->PlcName);
    EXPECT_EQ(b->Description, a->Description);
    EXPECT_EQ(b->Updates, 0u); // values are not stored
    EXPECT_EQ(b->Value, 0);
    EXPECT_TRUE(b->SenderIp.isEmpty());
    EXPECT_TRUE(back.Get(1)->PlcName.isEmpty());

    // Saving again replaces the file whole; no stale section stays behind.
    back.Delete(0);
    ASSERT_TRUE(back.SaveToFile(path));
    EXPECT_EQ(kortest::ReadAll(path), QByteArray("[NETVAR_0]\r\nIndex=12\r\nGroup=1\r\n"));
}

TEST(NetVarList, LoadingOddFiles)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("netvars.ini");
    // Each case is written, loaded into a fresh list and checked by key. A gap at NETVAR_1 stops
    // the reading before NETVAR_2. Group 70000 keeps 70000 - 65536 = 4464, and group -1 becomes
    // 65535. In the duplicate case, a lowercase section name is still read, and group 65538 is
    // group 2, so the third section lands on key 4.2 at its first position. A file with no
    // NETVAR_0 gives an empty list.
    const struct {
        const char *name;
        const char *text;
        QStringList keys;
        const char *firstPlc;
    } kCases[] = {
        {"gap ends the list", "[NETVAR_0]\r\nIndex=1\r\nGroup=1\r\n[NETVAR_2]\r\nIndex=2\r\nGroup=1\r\n", {"1.1"}, ""},
        {"group keeps its low 16 bits, index defaults to 0", "[NETVAR_0]\r\nGroup=70000\r\n", {"0.4464"}, ""},
        {"negative group", "[NETVAR_0]\r\nIndex=3\r\nGroup=-1\r\n", {"3.65535"}, ""},
        {"duplicate key merges, texts of the later section",
         "[NETVAR_0]\r\nIndex=4\r\nGroup=2\r\nPlc=old\r\nDescription=d\r\n"
         "[NETVAR_1]\r\nIndex=5\r\nGroup=2\r\n"
         "[netvar_2]\r\nIndex=4\r\nGroup=65538\r\nPlc=new\r\n",
         {"4.2", "5.2"},
         "new"},
        {"no sections", "[OTHER]\r\nIndex=1\r\n", {}, ""},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(kortest::WriteAll(path, c.text));
        TNetVarList list;
        ASSERT_TRUE(list.LoadFromFile(path));
        EXPECT_EQ(Keys(list), c.keys);
        if (list.Count() > 0) {
            EXPECT_EQ(list.Get(0)->PlcName, QString::fromLatin1(c.firstPlc));
            // Only the duplicate case has "new": the later section had no Description, so the
            // merged entry ends with none instead of keeping "d".
            if (QByteArray(c.firstPlc) == "new") {
                EXPECT_TRUE(list.Get(0)->Description.isEmpty());
            }
        }
    }

    TNetVarList list;
    list.FindOrAdd(1, 1);
    // A file that does not exist loads as an empty list, counts as success and is not created by
    // the load.
    EXPECT_TRUE(list.LoadFromFile(dir.filePath("missing.ini")));
    EXPECT_EQ(list.Count(), 0);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("missing.ini")));
}

TEST(NetVarList, EmptyListLeavesNoFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("netvars.ini");
    ASSERT_TRUE(kortest::WriteAll(path, "[NETVAR_0]\r\nIndex=1\r\nGroup=1\r\n"));
    TNetVarList empty;
    // Saving an empty list deletes the existing file, and a second save with no file left still
    // succeeds.
    EXPECT_TRUE(empty.SaveToFile(path));
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(empty.SaveToFile(path));
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(NetVarList, FailedSaveKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString sub = dir.filePath("project");
    ASSERT_TRUE(QDir().mkpath(sub));
    const QString path = sub + "/netvars.ini";
    const QByteArray old = "[NETVAR_0]\r\nIndex=1\r\nGroup=1\r\n";
    ASSERT_TRUE(kortest::WriteAll(path, old));
    // A folder that takes no new files: the temporary file cannot be made.
    ASSERT_TRUE(QFile::setPermissions(sub, QFile::ReadOwner | QFile::ExeOwner));
    kortest::RunWithoutFileRights([&] {
        // First checks that the folder really refuses new files here, so the failed save below
        // proves something.
        ASSERT_FALSE(QFileInfo(sub).isWritable()) << "the folder takes new files all the same";
        TNetVarList list;
        list.FindOrAdd(2, 2);
        EXPECT_FALSE(list.SaveToFile(path));
        EXPECT_FALSE(list.LastError().isEmpty());
    });
    QFile::setPermissions(sub, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The old text is intact after the failed save, because the save could not even create its
    // temporary file beside it.
    EXPECT_EQ(kortest::ReadAll(path), old);
}

TEST(NetVarList, SaveIntoMissingFolderFails)
{
    QTemporaryDir dir;
    TNetVarList list;
    list.FindOrAdd(1, 1);
    EXPECT_FALSE(list.SaveToFile(dir.filePath("gone/netvars.ini")));
    EXPECT_FALSE(list.LastError().isEmpty());
}

TEST(NetVarList, UnreadableFileIsReported)
{
    QTemporaryDir dir;
    // A folder in place of the file cannot be read as one.
    const QString folder = dir.filePath("folder.ini");
    ASSERT_TRUE(QDir().mkpath(folder));
    TNetVarList list;
    list.FindOrAdd(5, 5);
    // A failed load empties the list as well as setting LastError, so no entry from before
    // survives.
    EXPECT_FALSE(list.LoadFromFile(folder));
    EXPECT_EQ(list.Count(), 0);
    EXPECT_FALSE(list.LastError().isEmpty());
}

TEST(NetVarList, FileWithoutReadPermissionIsReported)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("netvars.ini");
    ASSERT_TRUE(kortest::WriteAll(path, "[NETVAR_0]\r\nIndex=1\r\nGroup=1\r\n"));
    ASSERT_TRUE(QFile::setPermissions(path, QFile::WriteOwner));
    kortest::RunWithoutFileRights([&] {
        // Checks that taking away read permission took effect before relying on the failure.
        ASSERT_FALSE(QFile(path).open(QIODevice::ReadOnly)) << "the file can be read all the same";
        TNetVarList list;
        list.FindOrAdd(5, 5);
        EXPECT_FALSE(list.LoadFromFile(path));
        EXPECT_EQ(list.Count(), 0);
        EXPECT_FALSE(list.LastError().isEmpty());
    });
}

/*
 * Tests TFastIni, which reads an INI file into memory, answers typed reads, changes lines on
 * writes, and writes the file on Save or on destruction when modified. Section and key names match
 * with ASCII case ignored and other letters compared exactly, and an untouched file round-trips
 * byte for byte through the ANSI code page. The tests also cover a constructor flag that skips
 * loading, the order in which written lines land, line breaks in written text, duplicate sections,
 * and failed saves that keep both the old file and the modified state. The final test checks that
 * floats use a decimal point under any locale.
 */
#include <gtest/gtest.h>

#include "common/NoFileRights.h"
#include "common/TestUtil.h"
#include "shell/Codepage.h"
#include "shell/Fastini.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>

#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

using kortest::ReadAll;
using kortest::WriteAll;

// Converts UTF-8 source text into the code page bytes the INI file holds, so expected file bytes
// can be compared.
QByteArray Ansi(const char *utf8)
{
    return StringToAnsi(QString::fromUtf8(utf8));
}

using kortest::TFileSizeLimit;

class FastIni : public ::testing::Test
{
protected:
    // Each test gets a fresh temporary folder, so files never leak between tests.
    QString Path(const char *name = "test.ini") const { return m_dir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir m_dir;
};

// ---------------------------------------------------------------------------
// Reading the file text

TEST_F(FastIni, ParsesSectionAndKeyLines)
{
    // Each line probes one rule. Leading blanks and text after ']' are allowed on a section line,
    // while "[]" and "[abc" are ignored without ending [Setup], so AfterBad still belongs to it.
    // Line ends mix CR LF, LF and "\r\r\n\n". "[ Setup ]" keeps its blanks and is a separate
    // section.
    const QByteArray text = "orphan=before any section\r\n"
                            "  [Setup]junk\r\n"
                            "Key = value\r\n"
                            "Eq=a=b\r\n"
                            "Empty=\r\n"
                            "Blanks=   \r\n"
                            "Trail=abc   \n"
                            "; note\r\n"
                            "=value\r\n"
                            "[]\r\n"
                            "[abc\r\n"
                            "AfterBad=1\r\r\n\n"
                            "\tTabbed=t\r\n"
                            "   Indented   =x\r\n"
                            "[ Setup ]\r\n"
                            "Inner=1\n"
                            + Ansi("[Проект]\r\nИмя=Тест\r\n");
    ASSERT_TRUE(WriteAll(Path(), text));
    const TFastIni ini(Path());

    // Blanks around a key are trimmed, but a tab is part of the key. After the first '=' the value
    // keeps a leading blank and loses trailing blanks, yet a value of blanks only reads as one
    // blank. Only ASCII letters ignore case.
    const struct { const char *name, *section, *key, *want; } kCases[] = {
        {"blank before key kept",      "Setup",   "Key",      " value"},
        {"ASCII case ignored",         "SETUP",   "kEY",      " value"},
        {"later = in value",           "Setup",   "Eq",       "a=b"},
        {"empty value",                "Setup",   "Empty",    ""},
        {"blanks only keep one",       "Setup",   "Blanks",   " "},
        {"trailing blanks removed",    "Setup",   "Trail",    "abc"},
        {"no = : ignored",             "Setup",   "; note",   "<def>"},
        {"key before section ignored", "Setup",   "orphan",   "<def>"},
        {"bad section lines ignored",  "Setup",   "AfterBad", "1"},
        {"tab is text",                "Setup",   "\tTabbed", "t"},
        {"tab is text (no match)",     "Setup",   "Tabbed",   "<def>"},
        {"key blanks trimmed",         "Setup",   "Indented", "x"},
        {"blanks in section name",     " Setup ", "Inner",    "1"},
        {"not in first Setup",         "Setup",   "Inner",    "<def>"},
        {"Cyrillic names",             "Проект",  "Имя",      "Тест"},
        {"Cyrillic case must match",   "ПРОЕКТ",  "Имя",      "<def>"},
        {"Cyrillic key case",          "Проект",  "ИМЯ",      "<def>"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // The "<def>" default marks a key that was not found, as distinct from an empty value.
        EXPECT_EQ(ini.ReadString(QString::fromUtf8(c.section), QString::fromUtf8(c.key), QStringLiteral("<def>")),
                  QString::fromUtf8(c.want));
    }
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("abc")));
    // The "[]" line does not make a section with an empty name.
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("")));
    EXPECT_TRUE(ini.ValueExists(QStringLiteral("setup"), QStringLiteral("empty")));
    // Reading alone never marks the object modified.
    EXPECT_FALSE(ini.IsModified());
}

TEST_F(FastIni, EmptyValueReadsAsEmptyNotDefault)
{
    ASSERT_TRUE(WriteAll(Path(), "[S]\r\nk=\r\n"));
    const TFastIni ini(Path());
    // A key present with an empty value reads as empty, and the typed reads give 0, false and 0.0
    // instead of their defaults. Only a missing key or section yields the default.
    EXPECT_EQ(ini.ReadString("S", "k", "d"), QString());
    EXPECT_EQ(ini.ReadInteger("S", "k", 7), 0);
    EXPECT_FALSE(ini.ReadBool("S", "k", true));
    EXPECT_EQ(ini.ReadFloat("S", "k", 3.5), 0.0);
    // Missing section or key: the defaults.
    EXPECT_EQ(ini.ReadInteger("S", "other", 7), 7);
    EXPECT_TRUE(ini.ReadBool("T", "k", true));
    EXPECT_EQ(ini.ReadFloat("T", "k", 3.5), 3.5);
}

TEST_F(FastIni, IntegerBoolAndFloatReadings)
{
    // The true flag skips loading, so each value written below is read back from memory.
    TFastIni ini(Path(), true);
    // ReadInteger takes a leading decimal number after C whitespace and an optional sign, and
    // gives 0 when there is none; hex is not read. Values wrap modulo 2^32, so 4294967297 reads as
    // 1 and 2147483648 as INT_MIN. ReadBool is true exactly when that integer is nonzero, so
    // "true" and "yes" are false.
    const struct { const char *value; int integer; bool boolean; } kInts[] = {
        {"12abc", 12, true},   {"0x10", 0, false},         {" \t\r\n\v\f-7", -7, true},
        {"+5", 5, true},       {"abc", 0, false},          {"true", 0, false},
        {"yes", 0, false},     {"-1", -1, true},           {"2", 2, true},
        {"- 5", 0, false},     {"4294967297", 1, true},    {"-2147483648", INT_MIN, true},
        {"2147483648", INT_MIN, true},
    };
    for (const auto &c : kInts) {
        SCOPED_TRACE(c.value);
        ini.WriteString("I", "v", QString::fromLatin1(c.value));
        EXPECT_EQ(ini.ReadInteger("I", "v", 99), c.integer);
        EXPECT_EQ(ini.ReadBool("I", "v", !c.boolean), c.boolean);
    }
    // Only '.' is a decimal point, so "2,5" stops at 2. A bare or signed-only exponent is dropped,
    // leaving "1e" as 1, and hex, "inf" and a lone sign or point read as 0.
    const struct { const char *value; double want; } kFloats[] = {
        {"2,5", 2.0},    {"1.5e3", 1500.0}, {"  -0.25", -0.25}, {".5", 0.5},      {"5.", 5.0},
        {"1e", 1.0},     {"1e+", 1.0},      {"2E-2x", 0.02},    {"abc", 0.0},     {"+3.25x", 3.25},
        {"1.2.3", 1.2},  {".", 0.0},        {"-", 0.0},         {"0x10", 0.0},    {"inf", 0.0},
    };
    for (const auto &c : kFloats) {
        SCOPED_TRACE(c.value);
        ini.WriteString("F", "v", QString::fromLatin1(c.value));
        EXPECT_DOUBLE_EQ(ini.ReadFloat("F", "v", 99.0), c.want);
    }
}

// ---------------------------------------------------------------------------
// Writing

TEST_F(FastIni, WritesTypedValuesInFileOrder)
{
    {
        // Destruction saves the modified object. Keys go into their section in write order, so
        // Text follows Off inside [Setup] although Num was started in between.
        TFastIni ini(Path(), true);
        ini.WriteInteger("Setup", "Count", -42);
        ini.WriteBool("Setup", "On", true);
        ini.WriteBool("Setup", "Off", false);
        ini.WriteFloat("Num", "Two", 2);
        ini.WriteFloat("Num", "Half", 1.5);
        ini.WriteFloat("Num", "Neg", -0.25);
        ini.WriteFloat("Num", "Big", 1e20);
        ini.WriteString("Setup", "Text", "");
        ini.WriteString("", "k", "v");
        ini.WriteString(QString::fromUtf8("Проект"), QString::fromUtf8("Имя"), QString::fromUtf8("Ёж"));
    }
    // Bools are written as 1 and 0 and floats in fixed form with six decimals, 1e20 in full. The
    // empty section name is stored as NONAMED.
    EXPECT_EQ(ReadAll(Path()), "[Setup]\r\nCount=-42\r\nOn=1\r\nOff=0\r\nText=\r\n"
                               "[Num]\r\nTwo=2.000000\r\nHalf=1.500000\r\nNeg=-0.250000\r\n"
                               "Big=100000000000000000000.000000\r\n"
                               "[NONAMED]\r\nk=v\r\n"
                                   + Ansi("[Проект]\r\nИмя=Ёж\r\n"));
    const TFastIni back(Path());
    EXPECT_EQ(back.ReadString("NONAMED", "k", "d"), "v");
    // Reading with an empty section name also finds NONAMED.
    EXPECT_EQ(back.ReadString("", "k", "d"), "v");
}

TEST_F(FastIni, WriteReplacesFirstMatchKeepingItsSpelling)
{
    ASSERT_TRUE(WriteAll(Path(), "[Setup]\r\nLeft=1\r\nLEFT=2\r\n[SETUP]\r\nLeft=3\r\n"));
    {
        TFastIni ini(Path());
        // The first matching key in the first matching section is replaced, and its spelling
        // "Left" is kept. LEFT=2 and the second [SETUP] are not touched.
        ini.WriteInteger("SETUP", "left", 10);
        // A new key goes at the end of that first section, before the next section line.
        ini.WriteInteger("setup", "Top", 20);
    }
    EXPECT_EQ(ReadAll(Path()), "[Setup]\r\nLeft=10\r\nLEFT=2\r\nTop=20\r\n[SETUP]\r\nLeft=3\r\n");
}

TEST_F(FastIni, ModifiedFlag)
{
    ASSERT_TRUE(WriteAll(Path(), "[S]\r\nk=v\r\n"));
    {
        TFastIni ini(Path());
        EXPECT_FALSE(ini.IsModified());
        ini.ReadString("S", "k", "");
        // Erasing a missing section is not a change.
        ini.EraseSection("missing");
        EXPECT_FALSE(ini.IsModified());
        ini.WriteString("S", "k", "v"); // the same value still counts
        EXPECT_TRUE(ini.IsModified());
        // A successful Save clears the modified flag.
        EXPECT_TRUE(ini.Save());
        EXPECT_FALSE(ini.IsModified());
        // This write sets the flag again, so the destructor saves and overwrites the other
        // writer's change.
        ini.WriteString("S", "k", "v");
        // Somebody else changes the file meanwhile: the object's content wins.
        ASSERT_TRUE(WriteAll(Path(), "[Other]\r\n"));
    }
    EXPECT_EQ(ReadAll(Path()), "[S]\r\nk=v\r\n");

    {
        // Never modified, this object writes nothing when destroyed.
        TFastIni unchanged(Path());
        ASSERT_TRUE(WriteAll(Path(), "[Other]\r\n"));
    }
    EXPECT_EQ(ReadAll(Path()), "[Other]\r\n") << "an unchanged object must not write";
}

TEST_F(FastIni, NoLoadObjectLeavesFileAloneUntilWritten)
{
    ASSERT_TRUE(WriteAll(Path(), "[Keep]\r\nk=1\r\n"));
    {
        TFastIni ini(Path(), true);
        // A no-load object sees nothing of the existing file and, with no writes, leaves it alone.
        EXPECT_FALSE(ini.SectionExists("Keep"));
    }
    EXPECT_EQ(ReadAll(Path()), "[Keep]\r\nk=1\r\n");
    {
        TFastIni ini(Path(), true);
        // Once written, its save replaces the whole file, so [Keep] is lost.
        ini.WriteString("New", "k", "2");
    }
    EXPECT_EQ(ReadAll(Path()), "[New]\r\nk=2\r\n");
}

// A look into a missing file must not create it (an empty project.ini would
// make any folder look like a project); the first save does.
TEST_F(FastIni, MissingFileIsNotCreatedByLoading)
{
    {
        TFastIni ini(Path());
        EXPECT_EQ(ini.ReadInteger("S", "k", 5), 5);
        // A missing file is not an error: LastError stays empty and defaults are returned.
        EXPECT_TRUE(ini.LastError().isEmpty());
    }
    EXPECT_FALSE(QFile::exists(Path()));
    {
        TFastIni ini(Path());
        ini.WriteString("S", "k", "v");
    }
    EXPECT_EQ(ReadAll(Path()), "[S]\r\nk=v\r\n");
}

// ---------------------------------------------------------------------------
// Round trips

TEST_F(FastIni, UntouchedFileRoundTripsByteExact)
{
    // The 5000-byte value checks that lines have no length cap. The high bytes in Odd must survive
    // the trip into QString and back.
    const QByteArray longValue(5000, 'x');
    const QByteArray text = "[Setup]\r\n" + Ansi("Имя=Проект Ёж ё\r\n")
                            + "Odd=\x98\x80\xff\xad\r\n"
                              "[A]\r\nk=1\r\nk=2\r\nK=3\r\n"
                              "[a]\r\nk=4\r\nEmpty=\r\n"
                              "[Long]\r\nv="
                            + longValue + "\r\n";
    ASSERT_TRUE(WriteAll(Path(), text));
    {
        TFastIni ini(Path());
        EXPECT_EQ(ini.ReadString("Long", "v", "").size(), 5000);
        // A value taken out through QString and written back is the same bytes.
        ini.WriteString("Setup", "Odd", ini.ReadString("Setup", "Odd", ""));
        ini.WriteString("Setup", QString::fromUtf8("Имя"), ini.ReadString("Setup", QString::fromUtf8("Имя"), ""));
        // Rewriting equal values marks the object modified, so the destructor saves, yet the
        // result equals the original bytes, duplicate keys and case-variant sections included.
        ASSERT_TRUE(ini.IsModified());
    }
    EXPECT_EQ(ReadAll(Path()), text);
}

TEST_F(FastIni, LongLinesAreReadWhole)
{
    // The value holds "=[B]" amid 6000 other characters and must stay one value, never a new key
    // or section.
    const QString value = QString(3000, QLatin1Char('a')) + QStringLiteral("=[B]") + QString(3000, QLatin1Char('b'));
    {
        TFastIni ini(Path(), true);
        ini.WriteString("S", "k", value);
        ini.WriteString("S", "after", "1");
    }
    const TFastIni ini(Path());
    EXPECT_EQ(ini.ReadString("S", "k", ""), value);
    EXPECT_EQ(ini.ReadString("S", "after", ""), "1");
    EXPECT_FALSE(ini.SectionExists("B"));
}

TEST_F(FastIni, LineBreaksCannotInjectKeysOrSections)
{
    {
        TFastIni ini(Path(), true);
        // Each CR and each LF in a value, key or section name becomes one blank, so "\r\n" gives
        // two blanks and no text after a break starts a line of its own.
        ini.WriteString("S", "k", "a\r\n[Evil]\r\nx=1");
        ini.WriteString("S\n[Evil2]", "key\r\nx", "v");
        ini.WriteString("S", "multi", "one\ntwo");
    }
    // "S\n[Evil2]" is a new section name, written after [S] as "[S [Evil2]]".
    EXPECT_EQ(ReadAll(Path()), "[S]\r\nk=a  [Evil]  x=1\r\nmulti=one two\r\n[S [Evil2]]\r\nkey  x=v\r\n");
    const TFastIni ini(Path());
    EXPECT_FALSE(ini.SectionExists("Evil"));
    EXPECT_FALSE(ini.ValueExists("S", "x"));
    EXPECT_EQ(ini.ReadString("S", "k", ""), "a  [Evil]  x=1");
    EXPECT_EQ(ini.ReadString("S", "multi", ""), "one two");
}

// ---------------------------------------------------------------------------
// Sections of one name

TEST_F(FastIni, DuplicateSectionsAndEraseSection)
{
    // Lookups search only the first section of a name. EraseSection removes that first one, after
    // which [a] is first and its keys are found.
    ASSERT_TRUE(WriteAll(Path(), "[A]\r\nx=1\r\n[B]\r\nk=b\r\n[a]\r\nk=2\r\nx=9\r\n"));
    TFastIni ini(Path());
    EXPECT_EQ(ini.ReadString("A", "x", ""), "1");
    EXPECT_EQ(ini.ReadString("A", "k", "def"), "def") << "later sections of the name are not searched";
    ini.EraseSection("A");
    EXPECT_TRUE(ini.IsModified());
    EXPECT_EQ(ini.ReadString("A", "k", "def"), "2");
    EXPECT_EQ(ini.ReadString("A", "x", ""), "9");
    ASSERT_TRUE(ini.Save());
    EXPECT_EQ(ReadAll(Path()), "[B]\r\nk=b\r\n[a]\r\nk=2\r\nx=9\r\n");

    ASSERT_TRUE(WriteAll(Path(), "[A]\r\nk=1\r\n[A]\r\nk=2\r\n"));
    TFastIni both(Path());
    // Only the first [A] changes; the second keeps k=2.
    both.WriteString("A", "k", "3");
    ASSERT_TRUE(both.Save());
    EXPECT_EQ(ReadAll(Path()), "[A]\r\nk=3\r\n[A]\r\nk=2\r\n");
}

// ---------------------------------------------------------------------------
// Saving that fails

TEST_F(FastIni, FailedSaveKeepsOldFileAndModified)
{
    const QByteArray old = "[Old]\r\nk=1\r\n";
    ASSERT_TRUE(WriteAll(Path(), old));
    TFastIni ini(Path());
    // The 4000-byte value makes the saved file exceed the 1000-byte limit below.
    ini.WriteString("Old", "big", QString(4000, QLatin1Char('z')));
    {
        const TFileSizeLimit limit(1000);
        EXPECT_FALSE(ini.Save());
    }
    EXPECT_TRUE(ini.IsModified());
    // A failed save keeps the object modified and sets LastError.
    EXPECT_FALSE(ini.LastError().isEmpty());
    EXPECT_EQ(ReadAll(Path()), old);
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{"test.ini"}) << "no temporary file left";

    // With the limit gone, the same object saves, clears LastError and writes the full value.
    EXPECT_TRUE(ini.Save());
    EXPECT_FALSE(ini.IsModified());
    EXPECT_TRUE(ini.LastError().isEmpty());
    EXPECT_EQ(TFastIni(Path()).ReadString("Old", "big", "").size(), 4000);
}

TEST_F(FastIni, SaveIntoMissingFolderFails)
{
    // The no-load object points into folders that do not exist, so Save cannot create its file.
    TFastIni ini(m_dir.filePath("no/such/folder/x.ini"), true);
    ini.WriteString("S", "k", "v");
    EXPECT_FALSE(ini.Save());
    EXPECT_TRUE(ini.IsModified());
    // The error text names the file.
    EXPECT_TRUE(ini.LastError().contains("x.ini"));
} // the destructor's second try fails quietly

// A folder that takes no new file: the save fails, and the old file, which
// could itself be written, is not written over in its place.
TEST_F(FastIni, SaveIntoReadOnlyFolderKeepsOldFile)
{
    const QString folder = m_dir.filePath("ro");
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString path = folder + "/x.ini";
    ASSERT_TRUE(WriteAll(path, "[Old]\r\n"));
    // The folder loses write permission, so no new file can be made in it, while x.ini itself
    // stays writable.
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    kortest::RunWithoutFileRights([&] {
        {
            TFastIni ini(path);
            ini.WriteString("New", "k", "v");
            EXPECT_FALSE(ini.Save());
            EXPECT_FALSE(ini.LastError().isEmpty());
        }  // the destructor's second try fails too
        // The old file is untouched, so a failed save does not write over it in place.
        EXPECT_EQ(ReadAll(path), "[Old]\r\n");
    });
    // Write permission is restored so QTemporaryDir can remove the folder's contents.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// ---------------------------------------------------------------------------
// Numbers under a locale with a decimal comma

// Makes a C locale with a decimal comma current; false when none can be had.
// Debian images often carry no compiled locales, so one is built when needed.
bool UseCommaLocale(QTemporaryDir &store)
{
    // Installed locales are tried first.
    for (const char *name : {"ru_RU.UTF-8", "de_DE.UTF-8", "ru_RU.utf8", "de_DE.utf8"}) {
        if (std::setlocale(LC_NUMERIC, name))
            return true;
    }
    // Otherwise one is compiled with localedef into the temporary store, and LOCPATH points glibc
    // at it.
    QProcess localedef;
    localedef.start("localedef", {"-i", "ru_RU", "-f", "UTF-8", store.filePath("ru_RU.UTF-8")});
    // Waits up to 60 seconds for localedef; a timeout or a missing result means no comma locale.
    if (!localedef.waitForFinished(60000) || !QFile::exists(store.filePath("ru_RU.UTF-8")))
        return false;
    setenv("LOCPATH", QFile::encodeName(store.path()).constData(), 1);
    return std::setlocale(LC_NUMERIC, "ru_RU.UTF-8") != nullptr;
}

TEST_F(FastIni, FloatsUseAPointWhateverTheLocale)
{
    const QLocale oldDefault;
    // Both Qt's default locale and the C numeric locale use a decimal comma, so a locale-aware
    // formatter of either kind would show the mistake.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    QTemporaryDir store;
    const bool comma = UseCommaLocale(store);
    if (comma) {
        char probe[32];
        // The probe shows that C printf now prints a comma.
        std::snprintf(probe, sizeof probe, "%f", 1.5);
        EXPECT_STREQ(probe, "1,500000") << "the comma locale is not in effect";
    }

    {
        TFastIni ini(Path(), true);
        ini.WriteFloat("N", "v", 1.5);
        ini.WriteFloat("N", "w", -1234.0625);
        EXPECT_DOUBLE_EQ(ini.ReadFloat("N", "v", 0), 1.5);
        ini.WriteString("N", "c", "2,5");
        // Even under the comma locale, ',' is not a decimal point for ReadFloat.
        EXPECT_DOUBLE_EQ(ini.ReadFloat("N", "c", 0), 2.0);
    }
    // The C locale, LOCPATH and Qt's default are restored before later checks and tests. The file
    // was saved earlier, when the object was destroyed under the comma locale.
    std::setlocale(LC_NUMERIC, "C");
    unsetenv("LOCPATH");
    QLocale::setDefault(oldDefault);

    EXPECT_EQ(ReadAll(Path()), "[N]\r\nv=1.500000\r\nw=-1234.062500\r\nc=2,5\r\n");
    // The skip comes after the checks, so they have already run under the Qt locale alone.
    if (!comma)
        GTEST_SKIP() << "no C locale with a decimal comma could be made; checked under QLocale only";
}

} // namespace

/*
 * Tests of button actions: reading a line "kind;plc;point;value;" into four fields, building it
 * back, the display text per kind, the list's index checks and deep copies, saving to and loading
 * from an ini section as keys A0, A1 and onward, and reading set point numbers. The ActionFile
 * fixture writes a section as raw bytes, so a test controls the exact line text, and then reads it
 * through TFastIni. Case tables run in loops, with SCOPED_TRACE naming each failing case.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "common/TestUtil.h"
#include "maps/MapElementsFixture.h"
#include "maps/Buttonaction.h"
#include "shell/Codepage.h"
#include "shell/Fastini.h"

namespace {

// Must match the "[Btn0]" header that WriteSection writes by hand.
const QString kSection = QStringLiteral("Btn0");

using kortest::MakeAction;

// A map file in a temporary folder: written as bytes, read by TFastIni.
class ActionFile : public testing::Test
{
protected:
    // Without a temporary folder, the test stops before any file is written.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString Path() const { return m_dir.filePath(QStringLiteral("map.ini")); }

    // The section's lines (CR LF each) in code page 1251.
    void WriteSection(const QStringList &lines)
    {
        // Built by hand rather than through TFastIni, so lines this program would never write
        // (leading blanks, a missing semicolon) reach the file exactly as given.
        QByteArray bytes = "[Btn0]\r\n";
        for (const QString &line : lines)
            bytes += StringToAnsi(line) + "\r\n";
        ASSERT_TRUE(kortest::WriteAll(Path(), bytes));
    }

    QTemporaryDir m_dir;
};

// Worked example: "3abc;P;;0;" gives kind 3, taken from the leading digits; plc "P"; an empty
// point; and value "0". "0;P;S;12" leaves the value empty, because the last field has no ";" to
// end it.
TEST(ButtonActionText, LineReadsAsFourFields)
{
    const struct
    {
        const char *name;
        QString line;
        int kind;
        QString plc, point, value;
    } kCases[] = {
        {"plain", QStringLiteral("1;ПЛК 1;Уставка;0,5;"), 1, QStringLiteral("ПЛК 1"), QStringLiteral("Уставка"),
         QStringLiteral("0,5")},
        {"no semicolon at all", QStringLiteral("abc"), 0, {}, {}, {}},
        {"empty", QString(), 0, {}, {}, {}},
        {"blanks before the kind", QStringLiteral("   3;P;;0;"), 3, QStringLiteral("P"), {}, QStringLiteral("0")},
        {"letters after the kind", QStringLiteral("3abc;P;;0;"), 3, QStringLiteral("P"), {}, QStringLiteral("0")},
        {"kind begins with a letter", QStringLiteral("x3;P;;0;"), 0, QStringLiteral("P"), {}, QStringLiteral("0")},
        {"negative kind", QStringLiteral("-2;P;S;1;"), -2, QStringLiteral("P"), QStringLiteral("S"),
         QStringLiteral("1")},
        {"last field without its semicolon", QStringLiteral("0;P;S;12"), 0, QStringLiteral("P"), QStringLiteral("S"),
         {}},
        {"a semicolon inside the value", QStringLiteral("0;P;S;1;2;"), 0, QStringLiteral("P"), QStringLiteral("S"),
         QStringLiteral("1")},
        {"more after the fourth field", QStringLiteral("5;P;;10.0.0.7;rest"), 5, QStringLiteral("P"), {},
         QStringLiteral("10.0.0.7")},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        const TButtonAction a = ButtonActionFromString(c.line);
        EXPECT_EQ(a.Kind, c.kind);
        EXPECT_EQ(a.PlcName, c.plc);
        EXPECT_EQ(a.PointName, c.point);
        EXPECT_EQ(a.Value, c.value);
    }
}

// Each call returns the text before the first ";" and drops that text and the ";" from text.
// Without a ";", it returns empty and leaves text alone, which is why an unterminated last field
// reads as empty.
TEST(ButtonActionText, NextFieldCutsAtTheFirstSemicolonOnly)
{
    QString text = QStringLiteral("a;b;");
    EXPECT_EQ(NextActionField(text), QStringLiteral("a"));
    EXPECT_EQ(text, QStringLiteral("b;"));
    EXPECT_EQ(NextActionField(text), QStringLiteral("b"));
    EXPECT_EQ(text, QString());

    text = QStringLiteral("tail");
    EXPECT_EQ(NextActionField(text), QString());
    EXPECT_EQ(text, QStringLiteral("tail"));
}

TEST(ButtonActionText, BuiltLineEndsEveryFieldWithASemicolon)
{
    // Every field is followed by ";", the last one included, so the reader finds the end of each
    // field. A negative kind is written with its sign, and empty fields give ";;".
    EXPECT_EQ(ButtonActionToString(MakeAction(2, QStringLiteral("ПЛК"), QStringLiteral("Т"), QStringLiteral("1,5"))),
              QStringLiteral("2;ПЛК;Т;1,5;"));
    EXPECT_EQ(ButtonActionToString(MakeAction(-7, {}, {}, {})), QStringLiteral("-7;;;;"));
}

// A ";" cannot be stored inside a field: the editor is told so instead of
// the text being cut when it is read back.
TEST(ButtonActionText, TextsWithSemicolonOrLineBreakAreNotStorable)
{
    EXPECT_TRUE(ButtonActionTextsStorable(MakeAction(0, QStringLiteral("P"), QStringLiteral("S"), QStringLiteral("1"))));
    EXPECT_FALSE(ButtonActionTextsStorable(MakeAction(0, QStringLiteral("P"), QStringLiteral("S"), QStringLiteral("1;2"))));
    EXPECT_FALSE(ButtonActionTextsStorable(MakeAction(0, QStringLiteral("P;Q"), {}, {})));
    EXPECT_FALSE(ButtonActionTextsStorable(MakeAction(0, {}, QStringLiteral("a\nb"), {})));

    // Written as it is, read back cut at the ";".
    const TButtonAction a = MakeAction(0, QStringLiteral("P"), QStringLiteral("S"), QStringLiteral("1;2"));
    // The writer escapes nothing. Storing this action is left to the ButtonActionTextsStorable
    // check above.
    EXPECT_EQ(ButtonActionToString(a), QStringLiteral("0;P;S;1;2;"));
    // The round trip keeps only "1", the text before the inner ";".
    EXPECT_EQ(ButtonActionFromString(ButtonActionToString(a)).Value, QStringLiteral("1"));
}

// Kinds 0 to 5 each have a line, and any other kind gives an empty text. Kind 5 shows the value as
// an address without checking it, so "2,5" appears as written.
TEST(ButtonActionText, DisplayLinePerKind)
{
    const QString plc = QStringLiteral("ПЛК 1");
    const QString point = QStringLiteral("Уставка");
    const QString value = QStringLiteral("2,5");
    const struct
    {
        int kind;
        QString want;
    } kCases[] = {
        {0, QStringLiteral("Записать в точку регулирования \"Уставка\" значения \"2,5\" (PLC: ПЛК 1)")},
        {1, QStringLiteral("Увеличение точки регулирования \"Уставка\" на величину \"2,5\" (PLC: ПЛК 1)")},
        {2, QStringLiteral("Уменьшение точки регулирования \"Уставка\" на величину \"2,5\" (PLC: ПЛК 1)")},
        {3, QStringLiteral("Выключить PLC \"ПЛК 1\"")},
        {4, QStringLiteral("Включить PLC \"ПЛК 1\"")},
        {5, QStringLiteral("Установить для PLC \"ПЛК 1\" IP адрес \"2,5\"")},
        {6, QString()},
        {-1, QString()},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(ButtonActionText(MakeAction(c.kind, plc, point, value)), c.want);
    }
    // One name per displayable kind, at indexes 0 to 5.
    EXPECT_EQ(ButtonActionKindNames.size(), 6);
    EXPECT_EQ(ButtonActionKindNames[5], QStringLiteral("Задать IP адрес PLC"));
}

TEST(ButtonActionList, GetDeleteExchangeAndCopies)
{
    TButtonActionList list;
    // Get gives nullptr outside 0 to Count-1, an empty list included.
    EXPECT_EQ(list.Get(0), nullptr);
    TButtonAction source = MakeAction(0, QStringLiteral("A"), QStringLiteral("S"), QStringLiteral("1"));
    TButtonAction *added = list.Add(source);
    // Add stores its own copy and returns a pointer to it, not to the argument.
    ASSERT_NE(added, &source);
    EXPECT_TRUE(SameButtonAction(*added, source));
    list.Add(MakeAction(3, QStringLiteral("B"), {}, QStringLiteral("0")));
    list.Add(MakeAction(4, QStringLiteral("C"), {}, QStringLiteral("0")));
    EXPECT_EQ(list.Get(-1), nullptr);
    EXPECT_EQ(list.Get(3), nullptr);

    const struct
    {
        const char *name;
        int i, j;
        bool ok;
    } kExchanges[] = {
        {"same index", 1, 1, false},
        {"index equal to the count", 0, 3, false},
        {"negative", -1, 0, false},
        {"first and last", 0, 2, true},
    };
    // Only the first-and-last swap succeeds, so the order A, B, C becomes C, B, A, as the three
    // checks below confirm.
    for (const auto &c : kExchanges) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(list.Exchange(c.i, c.j), c.ok);
    }
    EXPECT_EQ(list.Get(0)->PlcName, QStringLiteral("C"));
    EXPECT_EQ(list.Get(1)->PlcName, QStringLiteral("B"));
    EXPECT_EQ(list.Get(2)->PlcName, QStringLiteral("A"));

    // Copies are deep: editing one list leaves the other alone.
    TButtonActionList copy(list);
    copy.Get(0)->Value = QStringLiteral("99");
    EXPECT_EQ(list.Get(0)->Value, QStringLiteral("0"));
    TButtonActionList assigned;
    assigned.Add(source);
    // Assign drops the one action added before and copies the three from list into objects of its
    // own, so the pointers differ.
    assigned.Assign(list);
    ASSERT_EQ(assigned.Count(), 3);
    EXPECT_NE(assigned.Get(0), list.Get(0));
    // Assigning a list to itself leaves its three actions in place.
    assigned.Assign(assigned);
    EXPECT_EQ(assigned.Count(), 3);

    // Deletes with an out-of-range index do nothing. Delete(1) then removes B, and A moves up to
    // index 1.
    list.Delete(3);
    list.Delete(-1);
    EXPECT_EQ(list.Count(), 3);
    list.Delete(1);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Get(1)->PlcName, QStringLiteral("A"));
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

TEST(ButtonActionList, FillStrings)
{
    TButtonActionList list;
    QStringList strings = {QStringLiteral("old")};
    // FillStrings replaces what strings held, even when the list is empty.
    list.FillStrings(strings, true);
    EXPECT_TRUE(strings.isEmpty());

    list.Add(MakeAction(3, QStringLiteral("A"), {}, QStringLiteral("0")));
    list.Add(MakeAction(4, QStringLiteral("B"), {}, QStringLiteral("0")));
    list.Add(MakeAction(9, QStringLiteral("C"), {}, QStringLiteral("0")));
    // With true, each line is numbered from 1 as "N. ". Kind 9 has no display text, so its line is
    // just "3. ".
    list.FillStrings(strings, true);
    ASSERT_EQ(strings.size(), 3);
    EXPECT_EQ(strings[1], QStringLiteral("2. Включить PLC \"B\""));
    EXPECT_EQ(strings[2], QStringLiteral("3. "));
    // With false, each line is only the display text.
    list.FillStrings(strings, false);
    EXPECT_EQ(strings[0], QStringLiteral("Выключить PLC \"A\""));
}

TEST_F(ActionFile, SavedListLoadsBackEqual)
{
    TButtonActionList list;
    list.Add(MakeAction(0, QStringLiteral("ПЛК 1"), QStringLiteral("Давление"), QStringLiteral("2,5")));
    // An unknown kind is still saved with its fields as they are.
    list.Add(MakeAction(7, QStringLiteral("ПЛК 2"), QStringLiteral("x"), QStringLiteral("y"))); // unknown kind
    list.Add(MakeAction(5, QStringLiteral("ПЛК 3"), QString(), QStringLiteral("192.168.1.7")));
    {
        // The writing TFastIni goes out of scope before a fresh one reads the file back from disk.
        TFastIni ini(Path(), true);
        list.SaveToIni(ini, kSection);
        ASSERT_TRUE(ini.Save());
    }
    TFastIni ini(Path());
    EXPECT_EQ(ini.ReadString(kSection, QStringLiteral("A0"), {}), QStringLiteral("0;ПЛК 1;Давление;2,5;"));
    EXPECT_EQ(ini.ReadString(kSection, QStringLiteral("A1"), {}), QStringLiteral("7;ПЛК 2;x;y;"));
    EXPECT_TRUE(ini.ReadString(kSection, QStringLiteral("A2"), {}).endsWith(u';'));
    // Keys run A0, A1, A2 for three actions, with nothing after the last.
    EXPECT_FALSE(ini.ValueExists(kSection, QStringLiteral("A3")));

    TButtonActionList loaded;
    // The load replaces this action, so the count is 3 and not 4.
    loaded.Add(MakeAction(1, {}, {}, {})); // replaced by the load
    loaded.LoadFromIni(ini, kSection);
    ASSERT_EQ(loaded.Count(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(SameButtonAction(*loaded.Get(i), *list.Get(i)));
    }
}

TEST_F(ActionFile, FirstMissingKeyEndsTheList)
{
    // Loading reads from A0 upward and stops at the first missing key, so A2 is never reached
    // after a missing A1.
    WriteSection({QStringLiteral("A0=3;P;;0;"), QStringLiteral("A2=4;P;;0;")});
    TFastIni ini(Path());
    TButtonActionList list;
    list.LoadFromIni(ini, kSection);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Get(0)->Kind, 3);

    WriteSection({QStringLiteral("A1=4;P;;0;")});
    TFastIni noFirst(Path());
    // With A0 missing, nothing loads, and the action loaded before is dropped too.
    list.LoadFromIni(noFirst, kSection);
    EXPECT_EQ(list.Count(), 0);
}

// Lines this program would not write itself are kept as they were, as long
// as nobody changes the action; a changed action is written anew.
TEST_F(ActionFile, LinesSurviveLoadAndSaveUnchanged)
{
    // Each line is malformed in one of the ways tested above, yet all eight load as actions, "abc"
    // and the empty value included.
    const QStringList lines = {
        QStringLiteral("A0=abc"),
        QStringLiteral("A1="),
        QStringLiteral("A2=  3;ПЛК;;0;"),
        QStringLiteral("A3=3x;ПЛК;;0;"),
        QStringLiteral("A4=0;ПЛК;Т;1;2;"),
        QStringLiteral("A5=0;ПЛК;Т;12"),
        QStringLiteral("A6=42;будущее;действие;;и ещё"),
        QStringLiteral("A7=1;ПЛК;Т;0,5;"),
    };
    WriteSection(lines);
    const QByteArray before = kortest::ReadAll(Path());
    {
        TFastIni ini(Path());
        TButtonActionList list;
        list.LoadFromIni(ini, kSection);
        ASSERT_EQ(list.Count(), lines.size());
        // An unknown kind is kept as its number.
        EXPECT_EQ(list.Get(6)->Kind, 42);
        // The section is erased first, so the save writes only what the list holds. Equal bytes
        // afterwards show that the raw lines, their order, CR LF and the code page all survived.
        ini.EraseSection(kSection);
        list.SaveToIni(ini, kSection);
        ASSERT_TRUE(ini.Save());
    }
    EXPECT_EQ(kortest::ReadAll(Path()), before);

    // An edited action, and a copy of an unedited one.
    TFastIni ini(Path());
    TButtonActionList list;
    list.LoadFromIni(ini, kSection);
    // A4 was "0;ПЛК;Т;1;2;" with the value read as "1". Once edited, the action is rebuilt from
    // its fields as "0;ПЛК;Т;7;".
    list.Get(4)->Value = QStringLiteral("7");
    TButtonActionList copy;
    // The copy keeps the raw lines of the unedited actions, as A0 and A2 show below.
    copy.Assign(list);
    ini.EraseSection(kSection);
    copy.SaveToIni(ini, kSection);
    EXPECT_EQ(ini.ReadString(kSection, QStringLiteral("A4"), {}), QStringLiteral("0;ПЛК;Т;7;"));
    EXPECT_EQ(ini.ReadString(kSection, QStringLiteral("A0"), {}), QStringLiteral("abc"));
    EXPECT_EQ(ini.ReadString(kSection, QStringLiteral("A2"), {}), QStringLiteral("  3;ПЛК;;0;"));
}

// A set point value is a number or nothing: what would read as 0 by accident
// is refused.
TEST(ButtonActionNumber, TakesDecimalCommaOrPointAndRefusesTheRest)
{
    // Accepted: a comma or point separator, surrounding blanks, a leading sign, and a bare ",5" or
    // "5.". Refused: grouping blanks, exponents, two separators, a lone sign or point, ";", and a
    // value too large for a float.
    const struct {
        const char *text;
        bool ok;
        float value;
    } kCases[] = {
        {"42", true, 42.0f},       {"1,5", true, 1.5f},     {"1.5", true, 1.5f},     {"-2,25", true, -2.25f},
        {"+3", true, 3.0f},        {" 7 ", true, 7.0f},     {",5", true, 0.5f},      {"5.", true, 5.0f},
        {"0", true, 0.0f},         {"", false, 0},          {" ", false, 0},         {"abc", false, 0},
        {"1,2,3", false, 0},       {"1.5x", false, 0},      {"1 234", false, 0},     {"1e3", false, 0},
        {"-", false, 0},           {".", false, 0},         {"1;2", false, 0},       {"1e400", false, 0},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.text);
        // Starts at -99, so a success that never set value would fail the check.
        float value = -99.0f;
        EXPECT_EQ(ButtonActionNumber(QString::fromUtf8(c.text), value), c.ok);
        if (c.ok) {
            EXPECT_FLOAT_EQ(value, c.value);
        }
    }
    float value = 0;
    // Sixty nines lie far beyond the float range of about 3.4e38.
    EXPECT_FALSE(ButtonActionNumber(QString(60, u'9'), value)) << "beyond single precision";
}

} // namespace

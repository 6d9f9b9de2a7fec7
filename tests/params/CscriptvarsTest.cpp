/*
 * Tests for the C-script variable model. They cover the conversion between type text and type
 * codes, and the size in bytes of each type. They check the "name;type;size;adr;" text form of one
 * variable and the decoding of raw values by type. They check the list, which keeps one entry per
 * name, and how it is filled from a main.map file and from a watch-list ini. They also check the
 * memory area the list covers and bounds-checked reads of elements from a memory image.
 */
#include <gtest/gtest.h>

#include "common/TestUtil.h"
#include "plc/Cscriptvars.h"
#include "shell/Codepage.h"
#include "shell/Fastini.h"

#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// Sets only the four fields the cases vary, so that each case can state a variable in one
// expression; every other field keeps what a default-constructed TCScriptVar holds.
TCScriptVar MakeVar(const QString &name, int type, int size, int adr)
{
    TCScriptVar v;
    v.Name = name;
    v.Type = type;
    v.Size = size;
    v.Adr = adr;
    return v;
}

// Collects the names through Get in index order, so one comparison checks both which entries a
// load kept and their order.
QStringList Names(const TCScriptVarList &list)
{
    QStringList names;
    for (int i = 0; i < list.Count(); ++i)
        names << list.Get(i)->Name;
    return names;
}

} // namespace

// Type text is matched ignoring case and outer whitespace, tab and CR included. Inner words must
// be separated by exactly one blank, and a pointer needs a blank before "*". Text that matches
// nothing, such as an unlisted type or the empty string, gives ctNone.
TEST(CScriptTypes, TextToCodeAndBack)
{
    const struct {
        const char *text;
        int want;
    } kCases[] = {
        {"  Unsigned Char ", ctUChar},
        {"\tVOID *\r", ctVoidPtr},
        {"unsigned short int *", ctUShortPtr},
        {"int", ctInt},
        {"unsigned  char", ctNone}, // inner blanks must be single
        {"char*", ctNone},
        {"signed char", ctNone},
        {"long", ctNone},
        {"", ctNone},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CScriptTypeFromText(QString::fromLatin1(c.text)), c.want);
    }
    // Relies on the codes from ctChar to ctVoidPtr being consecutive, so that every named type's
    // text parses back to its own code.
    for (int code = ctChar; code <= ctVoidPtr; ++code)
        EXPECT_EQ(CScriptTypeFromText(CScriptTypeText(code)), code);
    EXPECT_TRUE(CScriptTypeText(ctNone).isEmpty());
    // Codes outside the known range, 14 above and -1 below, give empty text just as ctNone does.
    EXPECT_TRUE(CScriptTypeText(14).isEmpty());
    EXPECT_TRUE(CScriptTypeText(-1).isEmpty());
}

// A Size of 0 counts as one element, otherwise Size elements. An element is 1 byte for the char
// types, 2 for the short types and for every pointer, and 4 for the int types. For example,
// ctUShort with Size 10 gives 20 and ctVoidPtr with Size 4 gives 8. Unknown types give 0 whatever
// their Size.
TEST(CScriptVar, ByteSizePerType)
{
    const struct {
        int type, size;
        qint64 want;
    } kCases[] = {
        {ctChar, 0, 1},       {ctUChar, 3, 3},      {ctShort, 0, 2},      {ctUShort, 10, 20},
        {ctInt, 0, 4},        {ctUInt, 5, 20},      {ctCharPtr, 0, 2},    {ctVoidPtr, 4, 8},
        {ctIntPtr, 0, 2},     {ctNone, 0, 0},       {ctNone, 100, 0},     {14, 3, 0},
        {-1, 0, 0},
        // No 32-bit wrap: 4 * 2^30 stays 2^32.
        {ctUInt, 1 << 30, qint64(1) << 32},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " size " << c.size);
        EXPECT_EQ(MakeVar("v", c.type, c.size, 0).ByteSize(), c.want);
    }
}

TEST(CScriptVar, TextForms)
{
    // DisplayText is the type text, a blank and the name, followed by "[Size]" only when Size is
    // not 0.
    EXPECT_EQ(MakeVar("buf", ctShort, 10, 0).DisplayText(), QStringLiteral("short int buf[10]"));
    EXPECT_EQ(MakeVar("buf", ctShort, 0, 0).DisplayText(), QStringLiteral("short int buf"));
    // ctNone has empty type text, so the result starts with the separating blank.
    EXPECT_EQ(MakeVar("odd", ctNone, 0, 0).DisplayText(), QStringLiteral(" odd"));
    // ToString writes the numeric type code, so ctInt appears as 5. The trailing ";" is always
    // present.
    EXPECT_EQ(MakeVar("x", ctInt, 0, 100).ToString(), QStringLiteral("x;5;0;100;"));

    // FromString needs four non-empty fields, split at ";" or at a blank and trimmed. A
    // non-numeric type field parses as 0 and still succeeds, and fields after the fourth are
    // ignored. An empty field, fewer than four fields or an empty name makes it fail.
    const struct {
        const char *text;
        bool ok;
        const char *name;
        int type, size, adr;
    } kCases[] = {
        {"x;5;0;100;", true, "x", 5, 0, 100},
        {"x;5;0;100", true, "x", 5, 0, 100},
        {" x ; 5 ; -3 ; 100 ", true, "x", 5, -3, 100},
        {"x 5;0;100", true, "x", 5, 0, 100}, // a blank also ends a field
        {"x;abc;0;7;extra", true, "x", 0, 0, 7},
        {"x;5;;100;", false, "", 0, 0, 0},
        {"x;5;0", false, "", 0, 0, 0},
        {"x;5;0;", false, "", 0, 0, 0}, // the final ";" adds an empty fourth field
        {";5;0;100;", false, "", 0, 0, 0},
        {"", false, "", 0, 0, 0},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.text);
        // Starting from non-zero values shows that a failed parse clears every field to an empty
        // name and zeros, rather than keeping the old values.
        TCScriptVar v = MakeVar("old", 6, 7, 8);
        EXPECT_EQ(v.FromString(QString::fromLatin1(c.text)), c.ok);
        EXPECT_EQ(v.Name, QString::fromLatin1(c.name));
        EXPECT_EQ(v.Type, c.type);
        EXPECT_EQ(v.Size, c.size);
        EXPECT_EQ(v.Adr, c.adr);
    }

    // A Cyrillic name survives ToString and FromString unchanged.
    const TCScriptVar cyr = MakeVar(QStringLiteral("Счётчик"), ctUInt, 4, 16);
    TCScriptVar back;
    ASSERT_TRUE(back.FromString(cyr.ToString()));
    EXPECT_TRUE(back.Equals(cyr));
    // Equals compares names case-sensitively, so changing only the first letter's case breaks
    // equality.
    back.Name = QStringLiteral("счётчик");
    EXPECT_FALSE(back.Equals(cyr));
}

// The same 32-bit raw value is cut to the type's width and read with its signedness; Size 3 plays
// no part. Its low 8 bits are 0x80, giving -128 as char and 128 as unsigned char. Its low 16 bits
// are 0xFF80, giving -128 as short and 65408 as unsigned short or pointer. Unknown types give 0.
TEST(CScriptVar, DecodeRaw)
{
    const quint32 raw = 0xFFFFFF80u; // every bit set except the low seven
    const struct {
        int type;
        double want;
    } kCases[] = {
        {ctChar, -128},         {ctUChar, 128},        {ctShort, -128},
        {ctUShort, 65536 - 128}, {ctVoidPtr, 65536 - 128}, {ctInt, -128},
        {ctUInt, 4294967296.0 - 128}, {ctNone, 0},     {14, 0},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(MakeVar("v", c.type, 3, 0).DecodeRaw(raw), c.want);
    }
}

// AddCopy refuses an empty name and returns nullptr. A name that is already present gets its
// fields overwritten in place, and the existing entry's pointer is returned, so the count does not
// grow.
TEST(CScriptVarList, AddAssignAndLookups)
{
    TCScriptVarList list;
    EXPECT_EQ(list.AddCopy(MakeVar("", ctInt, 0, 0)), nullptr);
    list.AddCopy(MakeVar("a", ctInt, 0, 0));
    list.AddCopy(MakeVar("b", ctChar, 0, 4));
    TCScriptVar *again = list.AddCopy(MakeVar("a", ctShort, 2, 8));
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(again, list.Get(0));
    EXPECT_TRUE(list.Get(0)->Equals(MakeVar("a", ctShort, 2, 8)));
    // FindByName is case-sensitive: "A" does not find "a".
    EXPECT_EQ(list.FindByName("A"), nullptr);
    EXPECT_EQ(list.Get(-1), nullptr);
    EXPECT_EQ(list.Get(2), nullptr);

    // AddCopy of the list's own element must not read freed memory.
    list.AddCopy(*list.Get(1));
    // Re-adding "b" from the list's own storage only overwrites that entry, so the count stays 2.
    EXPECT_EQ(list.Count(), 2);

    TCScriptVarList copy;
    copy.AddCopy(MakeVar("stale", ctInt, 0, 0));
    // Assign drops the target's previous entries ("stale") before copying.
    copy.Assign(list);
    EXPECT_EQ(Names(copy), (QStringList{"a", "b"}));
    // The copies are separate objects, not pointers shared with the source list.
    EXPECT_NE(copy.Get(0), list.Get(0));

    // Assigning a list to itself leaves its entries intact instead of clearing them first.
    copy.Assign(copy);
    EXPECT_EQ(Names(copy), (QStringList{"a", "b"}));
}

// LoadMapFile empties the list first and reads sections VAR0, VAR1 and so on; section names are
// matched without case ("[var2]"). It stops at the first missing section, so VAR6 after the absent
// VAR5 is never read. A section without a Name (VAR1) is skipped. A repeated name (VAR4 "first")
// overwrites the earlier entry in its position. An unparsable type becomes ctNone, and a
// non-numeric Size or an empty Adr becomes 0.
TEST(CScriptVarList, LoadMapFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("main.map");
    // Written through StringToAnsi, in the code page the loader reads, so the Cyrillic name in
    // var2 comes back as the same QString.
    const QByteArray text = StringToAnsi(QStringLiteral("[VAR0]\r\nName= first \r\nType=INT\r\nAdr=256\r\n"
                                                        "[VAR1]\r\nType=char\r\nAdr=10\r\n"
                                                        "[var2]\r\nName=Счёт\r\nType= unsigned  char\r\n"
                                                        "Size=x\r\nAdr=\r\n"
                                                        "[VAR3]\r\nName=buf\r\nType=short int\r\nSize=10\r\nAdr=300\r\n"
                                                        "[VAR4]\r\nName=first\r\nType=unsigned int\r\nSize=2\r\n"
                                                        "Adr=512\r\n"
                                                        "[VAR6]\r\nName=after_gap\r\nType=int\r\nAdr=0\r\n"));
    ASSERT_TRUE(kortest::WriteAll(path, text));

    TCScriptVarList list;
    list.AddCopy(MakeVar("old", ctInt, 0, 0));
    list.LoadMapFile(path);
    ASSERT_EQ(Names(list), (QStringList{"first", QStringLiteral("Счёт"), "buf"}));
    EXPECT_TRUE(list.Get(0)->Equals(MakeVar("first", ctUInt, 2, 512))); // last section's values
    EXPECT_TRUE(list.Get(1)->Equals(MakeVar(QStringLiteral("Счёт"), ctNone, 0, 0)));
    EXPECT_TRUE(list.Get(2)->Equals(MakeVar("buf", ctShort, 10, 300)));
    EXPECT_EQ(kortest::ReadAll(path), text); // only read

    // A missing file leaves the list empty and is not created by the load.
    list.LoadMapFile(dir.filePath("missing.map"));
    EXPECT_EQ(list.Count(), 0);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("missing.map")));
}

// A main.map name that the watch list could not read back as itself (its
// entry "name;type;size;adr;" splits at blanks, control characters and ";")
// is left out; every name kept reads back the same after a save.
TEST(CScriptVarList, MapFileNamesThatCannotBeWatchedAreLeftOut)
{
    // Each case becomes its own section, with type int and Adr 4*k. Names that would split when
    // written as a watch-list entry are dropped: inner blanks or tabs, ";", control characters and
    // DEL. Outer whitespace is trimmed.
    const struct {
        const char *name;
        QByteArray stored;   // the Name value in main.map, code page 1251
        QString kept;        // empty: left out
    } kCases[] = {
        {"plain", "counter", QStringLiteral("counter")},
        {"Cyrillic", StringToAnsi(u"Счёт"), QStringLiteral("Счёт")},
        {"blanks around are dropped", "  level\t", QStringLiteral("level")},
        {"an inner blank", "two words", {}},
        {"an inner tab", "tab\there", {}},
        {"a semicolon", "a;5;0;0", {}},
        {"a semicolon at the end", "name;", {}},
        {"a control character", "ctl\x01x", {}},
        {"DEL", "del\x7fx", {}},
        {"underscore and digits", "_buf2", QStringLiteral("_buf2")},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath("main.map");
    QByteArray text;
    QStringList want;
    for (int k = 0; k < int(std::size(kCases)); ++k) {
        text += "[VAR" + QByteArray::number(k) + "]\r\nName=" + kCases[k].stored + "\r\nType=int\r\nAdr="
                + QByteArray::number(4 * k) + "\r\n";
        // Only the names that are kept are expected, in the order of the cases, since left-out
        // sections must not break the order of the rest.
        if (!kCases[k].kept.isEmpty())
            want << kCases[k].kept;
    }
    // The file is written straight from the bytes, so the control characters and stray ";" reach
    // the loader unchanged.
    ASSERT_TRUE(kortest::WriteAll(path, text));

    TCScriptVarList list;
    list.LoadMapFile(path);
    EXPECT_EQ(Names(list), want);

    QTemporaryDir out;
    TFastIni ini(out.filePath("map.ini"), true);
    list.SaveToIni(ini, "PLC0");
    TCScriptVarList back;
    // Every kept entry must come back equal after SaveToIni and LoadFromIni, which shows that none
    // of the kept names splits in the ini value.
    back.LoadFromIni(ini, "PLC0");
    ASSERT_EQ(back.Count(), list.Count());
    for (int i = 0; i < list.Count(); ++i)
        EXPECT_TRUE(back.Get(i)->Equals(*list.Get(i))) << list.Get(i)->Name.toStdString();
}

// An entry is watchable only with a known type, a non-negative Adr and Size, and Adr plus its byte
// size at most 16383. For example, an int at 16379 ends at 16383 and is kept, while one at 16380
// is rejected. The checks on negative and huge sizes run in 64-bit arithmetic, so they do not
// wrap.
TEST(CScriptVarList, WatchListValidity)
{
    const struct {
        const char *value;
        bool kept;
    } kCases[] = {
        {"x;5;0;16379;", true}, // ends at 16383
        {"x;5;0;16380;", false},
        {"a;1;16383;0;", true},
        {"a;1;16384;0;", false},
        {"p;13;0;16381;", true},
        {"t;0;0;10;", false},
        {"t;14;0;10;", false},
        {"neg;1;0;-1;", false},
        {"negsize;5;-1;4;", false},            // would wrap to a tiny size in 32 bits
        {"huge;6;1073741824;0;", false},       // 4 * 2^30 would wrap to 0 in 32 bits
        {"x;5;0", false},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.value);
        TCScriptVar v;
        const bool parsed = v.FromString(QString::fromLatin1(c.value));
        // The expectation combines the parse result and IsValidForWatch because LoadFromIni
        // applies both, so its count is 1 or 0 for the same value.
        EXPECT_EQ(parsed && v.IsValidForWatch(), c.kept);

        QTemporaryDir dir;
        TFastIni ini(dir.filePath("map.ini"), true);
        ini.WriteString("PLC0", "VAR0", QString::fromLatin1(c.value));
        TCScriptVarList list;
        list.LoadFromIni(ini, "PLC0");
        EXPECT_EQ(list.Count(), c.kept ? 1 : 0);
    }
}

TEST(CScriptVarList, WatchListKeys)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("map.ini");
    {
        TCScriptVarList list;
        list.AddCopy(MakeVar("first", ctInt, 0, 100));
        list.AddCopy(MakeVar("untyped", ctNone, 0, 50));
        list.AddCopy(MakeVar(QStringLiteral("массив"), ctShort, 4, 200));
        TFastIni ini(path, true);
        // SaveToIni skips entries that are not watchable and numbers keys without gaps, so
        // "untyped" takes no key, "массив" becomes VAR1, and VAR2 is absent.
        list.SaveToIni(ini, "PLC0");
        EXPECT_EQ(ini.ReadString("PLC0", "VAR0", ""), QStringLiteral("first;5;0;100;"));
        EXPECT_EQ(ini.ReadString("PLC0", "VAR1", ""), QStringLiteral("массив;3;4;200;"));
        EXPECT_FALSE(ini.ValueExists("PLC0", "VAR2"));
        // The ini must be saved because the second TFastIni is opened on the file and reads only
        // what is on disk.
        ASSERT_TRUE(ini.Save());
    }
    TFastIni ini(path);
    TCScriptVarList back;
    back.AddCopy(MakeVar("stale", ctInt, 0, 0));
    // The section is matched without case ("plc0"), and the list is emptied before loading, so
    // "stale" disappears.
    back.LoadFromIni(ini, "plc0");
    EXPECT_EQ(Names(back), (QStringList{"first", QStringLiteral("массив")}));

    // Reading stops at the first missing key; an empty value is passed over.
    TFastIni gaps(dir.filePath("gaps.ini"), true);
    gaps.WriteString("PLC1", "VAR0", "a;5;0;0;");
    gaps.WriteString("PLC1", "VAR1", "");
    gaps.WriteString("PLC1", "VAR2", "b;5;0;4;");
    gaps.WriteString("PLC1", "VAR4", "c;5;0;8;");
    gaps.WriteString("PLC1", "VAR5", "a;1;0;9;"); // after the gap: not read
    back.LoadFromIni(gaps, "PLC1");
    EXPECT_EQ(Names(back), (QStringList{"a", "b"}));
    // Adr stays 0 because VAR5's "a" lies after the missing VAR3 and so never overwrites the first
    // "a".
    EXPECT_EQ(back.Get(0)->Adr, 0);
}

// Area starts at the lowest Adr of the watchable entries and runs to the highest end, Adr plus
// byte size, among them. For example, short[5] at 10 ends at 20 and int at 100 ends at 104, giving
// Start 10 and Length 94. An empty list, or one with no watchable entry, gives {0, 0}.
TEST(CScriptVarList, AreaCoversEveryWatchedVariable)
{
    const struct {
        const char *name;
        std::vector<TCScriptVar> vars;
        TCScriptVarArea want;
    } kCases[] = {
        {"empty", {}, {0, 0}},
        {"one int", {MakeVar("a", ctInt, 0, 100)}, {100, 4}},
        {"lowest start, highest end", {MakeVar("a", ctInt, 0, 100), MakeVar("b", ctShort, 5, 10)}, {10, 94}},
        // The array at the lowest address ends after the variable with the
        // highest address.
        {"array ends last", {MakeVar("arr", ctShort, 100, 0), MakeVar("i", ctInt, 0, 50)}, {0, 200}},
        {"up to the bound", {MakeVar("a", ctChar, 0, 0), MakeVar("z", ctInt, 0, 16379)}, {0, 16383}},
        // Untyped or out-of-bound entries from the selection dialog do not
        // pull the area past what the map thread may read.
        {"untyped ignored", {MakeVar("t", ctNone, 0, 20000), MakeVar("a", ctInt, 0, 40)}, {40, 4}},
        {"beyond bound ignored", {MakeVar("big", ctInt, 0, 16380), MakeVar("a", ctChar, 0, 8)}, {8, 1}},
        {"nothing valid", {MakeVar("t", ctNone, 0, 10)}, {0, 0}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        TCScriptVarList list;
        for (const TCScriptVar &v : c.vars)
            list.AddCopy(v);
        const TCScriptVarArea area = list.Area();
        EXPECT_EQ(area.Start, c.want.Start);
        EXPECT_EQ(area.Length, c.want.Length);
    }
}

// An element lies at Adr plus index times the element size, and scalars ignore the index. It must
// start at or after Base, end within Base plus Length, and end within Data. For example, short[4]
// at 102 with index 3 spans 108..110, past the area end at 108. Base plus Length is computed
// without int overflow. A failed read reports false, sets the value to 0, and gives empty element
// text.
TEST(CScriptMemBlock, ReadElementBounds)
{
    QByteArray image(kCScriptImageSize, '\0');
    // Each byte is filled with a & 0x7F so the image has known content; these cases check only the
    // verdict, not the value read.
    for (int a = 0; a < image.size(); ++a)
        image[a] = char(a & 0x7F);

    const struct {
        const char *name;
        int base, length;
        qsizetype imageSize;
        TCScriptVar var;
        int index;
        bool ok;
    } kCases[] = {
        {"int inside", 100, 8, kCScriptImageSize, MakeVar("i", ctInt, 0, 104), 0, true},
        {"int crossing the area end", 100, 8, kCScriptImageSize, MakeVar("i", ctInt, 0, 106), 0, false},
        {"array element 0", 100, 8, kCScriptImageSize, MakeVar("a", ctShort, 4, 102), 0, true},
        {"array element 2", 100, 8, kCScriptImageSize, MakeVar("a", ctShort, 4, 102), 2, true},
        {"array element 3 past the area", 100, 8, kCScriptImageSize, MakeVar("a", ctShort, 4, 102), 3, false},
        {"negative element", 100, 8, kCScriptImageSize, MakeVar("a", ctShort, 4, 102), -1, false},
        {"scalar ignores the index", 100, 8, kCScriptImageSize, MakeVar("c", ctChar, 0, 107), 5, true},
        {"below the base", 100, 8, kCScriptImageSize, MakeVar("c", ctChar, 0, 99), 0, false},
        {"at the area end", 100, 8, kCScriptImageSize, MakeVar("c", ctChar, 0, 108), 0, false},
        {"negative address", -8, 16, kCScriptImageSize, MakeVar("c", ctChar, 0, -4), 0, false},
        {"crossing the image end", 16380, 8, kCScriptImageSize, MakeVar("i", ctInt, 0, 16384), 0, false},
        {"last bytes of the image", 16380, 6, kCScriptImageSize, MakeVar("s", ctUShort, 0, 16384), 0, true},
        {"image shorter than the area", 0, 100, 16, MakeVar("i", ctInt, 0, 14), 0, false},
        {"area overflowing int", 0x7FFFFFFF, 0xFFFF, kCScriptImageSize, MakeVar("c", ctChar, 0, 0x7FFFFFFF), 0,
         false},
        {"unknown type", 100, 8, kCScriptImageSize, MakeVar("t", ctNone, 0, 104), 0, false},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        TCScriptMemBlock block;
        block.Base = c.base;
        // Length is a quint16, so the 0xFFFF case is the largest area a block can declare.
        block.Length = quint16(c.length);
        block.Data = QByteArrayView(image.constData(), c.imageSize);
        // The value starts at 7 so that a failed read visibly resets it to 0.
        double value = 7.0;
        EXPECT_EQ(block.ReadElement(c.var, c.index, value), c.ok);
        if (!c.ok) {
            EXPECT_EQ(value, 0.0);
            EXPECT_TRUE(block.ElementText(c.var, c.index).isEmpty());
        }
    }
}

// Values are read little-endian with the type's width and sign, and every pointer type reads as an
// unsigned 16-bit value. For example, bytes 34 12 give 0x1234, which is 4660. In short[4] at 50,
// index 3 reads offset 56, which holds 4.
TEST(CScriptMemBlock, DecodesLittleEndianByType)
{
    QByteArray image(kCScriptImageSize, '\0');
    auto put = [&image](int adr, QByteArray bytes) { image.replace(adr, bytes.size(), bytes); };
    put(10, QByteArray::fromHex("3412"));
    put(20, QByteArray::fromHex("ffff"));
    put(30, QByteArray::fromHex("ffffffff"));
    put(40, QByteArray::fromHex("80"));
    put(50, QByteArray::fromHex("0100020003000400"));
    // The block covers offsets 0 to 99 of the image, which holds every value placed above.
    TCScriptMemBlock block{0, 100, image};

    const struct {
        TCScriptVar var;
        int index;
        const char *want;
    } kCases[] = {
        {MakeVar("s", ctShort, 0, 10), 0, "4660"},
        {MakeVar("s", ctShort, 0, 20), 0, "-1"},
        {MakeVar("u", ctUShort, 0, 20), 0, "65535"},
        {MakeVar("p", ctCharPtr, 0, 20), 0, "65535"},
        {MakeVar("p", ctUCharPtr, 0, 20), 0, "65535"},
        {MakeVar("p", ctShortPtr, 0, 20), 0, "65535"},
        {MakeVar("p", ctUShortPtr, 0, 20), 0, "65535"},
        {MakeVar("p", ctIntPtr, 0, 20), 0, "65535"},
        {MakeVar("p", ctUIntPtr, 0, 20), 0, "65535"},
        {MakeVar("p", ctVoidPtr, 0, 20), 0, "65535"},
        {MakeVar("i", ctInt, 0, 30), 0, "-1"},
        {MakeVar("u", ctUInt, 0, 30), 0, "4294967295"},
        {MakeVar("c", ctChar, 0, 40), 0, "-128"},
        {MakeVar("c", ctUChar, 0, 40), 0, "128"},
        {MakeVar("arr", ctShort, 4, 50), 3, "4"},
        {MakeVar("arr", ctShort, 4, 50), 1, "2"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.var.DisplayText().toStdString());
        EXPECT_EQ(block.ElementText(c.var, c.index), QString::fromLatin1(c.want));
    }
}

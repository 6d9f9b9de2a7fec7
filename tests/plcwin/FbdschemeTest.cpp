/*
 * Checks how ReadFbdScheme turns a scheme text file into events, network variables and project
 * keys, and where FbdSchemePath puts that file for a controller. Most tests write a text through
 * ReadText as code page 1251 into a temporary folder and read it back. Each case is then compared
 * as one list of flattened lines from EventTexts and NetVarTexts. Fixture files found by DataPath
 * cover a full demo scheme and edge cases. FakePlcHost supplies only the map folder that
 * FbdSchemePath builds on.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "common/TestUtil.h"
#include "plc/Plc.h"
#include "plcwin/Fbdscheme.h"
#include "shell/Codepage.h"

namespace {

// Fixture files kept beside this test.
QString DataPath(const char *relative)
{
    // A compiler cache hands the compiler this file by a path relative to
    // the build folder, which __FILE__ then keeps; ctest names the test
    // sources instead, and __FILE__ serves a program started by hand.
    const QString sources = qEnvironmentVariable("KOR_TEST_SOURCE_DIR");
    // With KOR_TEST_SOURCE_DIR set, fixtures are looked for under its plcwin subfolder. Otherwise
    // they are looked for in the folder of __FILE__, made absolute. For example, /src/tests with
    // "demo/scheme.fbdtxt" gives /src/tests/plcwin/data/demo/scheme.fbdtxt.
    const QString here = sources.isEmpty() ? QFileInfo(QString::fromUtf8(__FILE__)).absolutePath()
                                           : sources + QStringLiteral("/plcwin");
    return here + QStringLiteral("/data/") + QString::fromUtf8(relative);
}

// Writes text (given as UTF-8, stored in code page 1251) into dir and reads it.
TFbdScheme ReadText(const QTemporaryDir &dir, const QString &text)
{
    // Every call writes the same file name, so each case overwrites the previous text, while the
    // returned scheme is a fresh object.
    const QString path = dir.filePath(QStringLiteral("scheme.fbdtxt"));
    EXPECT_TRUE(kortest::WriteAll(path, StringToAnsi(text)));
    TFbdScheme scheme;
    EXPECT_TRUE(ReadFbdScheme(path, scheme));
    return scheme;
}

// "name|kind|condition" per event, for one comparison per file.
QStringList EventTexts(const TFbdScheme &scheme)
{
    QStringList out;
    for (int i = 0; i < scheme.Events.Count(); ++i) {
        const TFbdEvent &e = *scheme.Events.Get(i);
        // Each event becomes four fields: name, text, kind text and condition text. A missing name
        // or text leaves its field empty, as in "||Ошибка|< 0".
        out << e.Name + QLatin1Char('|') + e.Text + QLatin1Char('|') + e.GetKindText() + QLatin1Char('|')
                   + e.GetConditionText();
    }
    return out;
}

QStringList NetVarTexts(const TFbdScheme &scheme)
{
    QStringList out;
    for (const TFbdSchemeNetVar &v : scheme.NetVars)
        out << v.Name + QLatin1Char('|') + v.TypeText() + QLatin1Char('|') + v.NetVarText(scheme.Project.NvGroup);
    return out;
}

// Minimal host: no icon, style 0 and AddSetCVarArea ignored. Only mapFolder matters, as the base
// to which FbdSchemePath joins a controller's folder.
class FakePlcHost : public TPlcHost
{
public:
    std::unique_ptr<TPlcIconView> CreatePlcIcon() override { return nullptr; }
    QString MapFolderPath() const override { return mapFolder; }
    int PlcIconStyle() const override { return 0; }
    void AddSetCVarArea(TPlc *, std::uint32_t, std::uint16_t) override {}
    QString mapFolder;
};

} // namespace

// Elements are read from ELEM1 until the first missing number. TYPE 37 gives an event, and 14 and
// 16 give network variables. Other types, such as 5, are passed over without ending the numbering.
// Section and key names match in any letter case.
TEST(FbdScheme, ReadsElementsUpToTheFirstGap)
{
    QTemporaryDir dir;
    const struct {
        const char *name;
        const char16_t *text;
        QStringList events;
        QStringList netVars;
    } kCases[] = {
        {"elements 1, 2 and 4: the fourth is past the gap",
         u"[ELEM1]\nTYPE=37\nNAME=a\n[ELEM2]\nTYPE=37\nNAME=b\n[ELEM4]\nTYPE=37\nNAME=d\n",
         {"a||Информация|== 0", "b||Информация|== 0"}, {}},
        {"no ELEM1: no elements at all", u"[ELEM2]\nTYPE=37\nNAME=b\n", {}, {}},
        {"ELEM0 is never read", u"[ELEM0]\nTYPE=37\nNAME=z\n", {}, {}},
        {"names in lower case",
         u"[elem1]\ntype=37\nname=Имя\ntext=Текст\nset=768\nval=7\n[Elem2]\nType=16\nName=вход\nvar=5\n",
         {"Имя|Текст|Ошибка|== 7"}, {"вход|Вход|5"}},
        {"SET 12800: a warning with the condition less",
         u"[ELEM1]\nTYPE=37\nNAME=w\nSET=12800\nVAL=100\n", {"w||Предупреждение|< 100"}, {}},
        {"SET with other bits and every kind and condition",
         u"[ELEM1]\nTYPE=37\nSET=9215\nVAL=-1\n[ELEM2]\nTYPE=37\nSET=4352\nVAL=3\n[ELEM3]\nTYPE=37\nSET=-1\n",
         {"||Ошибка|> -1", "||Уведомление|!= 3", "||Ошибка|< 0"}, {}},
        {"events counted over event elements only",
         u"[ELEM1]\nTYPE=37\nNAME=e0\n[ELEM2]\nTYPE=5\nNAME=and\n[ELEM3]\nTYPE=14\nNAME=o\nVAR=1\n"
         u"[ELEM4]\nTYPE=37\nNAME=e1\n",
         {"e0||Информация|== 0", "e1||Информация|== 0"}, {"o|ВЫХОД|1"}},
        {"network variables need the key VAR, an empty one counts",
         u"[ELEM1]\nTYPE=14\nNAME=none\n[ELEM2]\nTYPE=14\nNAME=empty\nVAR=\n[ELEM3]\nTYPE=16\nNAME=in\nVAR=17\n",
         {}, {"empty|ВЫХОД|", "in|Вход|17"}},
        {"a TYPE that is no number is kind 0, a missing one -1",
         u"[ELEM1]\nTYPE=x37\nNAME=x\n[ELEM2]\nNAME=none\nVAR=1\n[ELEM3]\nTYPE= 37\nNAME=blank\n",
         {"blank||Информация|== 0"}, {}},
        {"of two sections with one name the first counts",
         u"[ELEM1]\nTYPE=37\nNAME=first\n[ELEM1]\nTYPE=14\nNAME=second\nVAR=1\n", {"first||Информация|== 0"}, {}},
    };
    // Among the cases, "x37" and a missing TYPE yield no element, while " 37" with a leading blank
    // still reads as 37. Of two [ELEM1] sections, only the first is used.
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        const TFbdScheme scheme = ReadText(dir, QString::fromUtf16(c.text));
        EXPECT_EQ(EventTexts(scheme), c.events);
        EXPECT_EQ(NetVarTexts(scheme), c.netVars);
    }
}

// Without [project], the strings stay empty, NvUse is false, NvPort is 0 and NvGroup is -1, so an
// address is VAR alone. Then nvuse=2 counts as on, NVPORT=abc reads as 0, and NVGROUP=0 prefixes
// "0.".
TEST(FbdScheme, ProjectKeysAndTheirDefaults)
{
    QTemporaryDir dir;
    const TFbdScheme none = ReadText(dir, QStringLiteral("[ELEM1]\nTYPE=16\nNAME=n\nVAR=17\n"));
    EXPECT_TRUE(none.Project.Descr.isEmpty());
    EXPECT_TRUE(none.Project.Ver.isEmpty());
    EXPECT_TRUE(none.Project.Time.isEmpty());
    EXPECT_FALSE(none.Project.NvUse);
    EXPECT_EQ(none.Project.NvPort, 0);
    EXPECT_EQ(none.Project.NvGroup, -1);
    EXPECT_EQ(NetVarTexts(none), QStringList{"n|Вход|17"});

    const TFbdScheme some = ReadText(dir, QStringLiteral("[project]\nnvuse=2\nNVGROUP=0\nNVPORT=abc\n"
                                                         "[ELEM1]\nTYPE=14\nNAME=n\nVAR=17\n"));
    EXPECT_TRUE(some.Project.NvUse);
    EXPECT_EQ(some.Project.NvPort, 0);
    EXPECT_EQ(NetVarTexts(some), QStringList{"n|ВЫХОД|0.17"});
}

// The checked-in fixtures go through the real code page 1251 decoding. The scheme object is reused
// for the second file, so the edges expectations also show that a second read replaces the events,
// variables and NvGroup of the first.
TEST(FbdScheme, DemoFixtureInCodePage1251)
{
    TFbdScheme scheme;
    ASSERT_TRUE(ReadFbdScheme(DataPath("demo/scheme.fbdtxt"), scheme));
    EXPECT_EQ(scheme.Project.Descr, QStringLiteral("Демо-проект"));
    EXPECT_EQ(scheme.Project.Ver, QStringLiteral("1.0"));
    EXPECT_EQ(scheme.Project.Time, QStringLiteral("15.03.2024"));
    EXPECT_TRUE(scheme.Project.NvUse);
    EXPECT_EQ(scheme.Project.NvPort, 1500);
    EXPECT_EQ(scheme.Project.NvGroup, 3);
    // Events 1 and 4 are the ones the simulator's demo sets (coils 513, 516).
    EXPECT_EQ(EventTexts(scheme), (QStringList{
                                      "Пуск|Котёл включён|Информация|== 1",
                                      "Перегрев|Перегрев подачи|Предупреждение|> 95",
                                      "Давление|Давление в системе низкое|Уведомление|< 1",
                                      "Лето|Режим лето|Информация|!= 0",
                                      "Насос|Авария насоса|Ошибка|== 1",
                                      "Связь|Нет связи с котлом|Уведомление|== 0",
                                  }));
    EXPECT_EQ(NetVarTexts(scheme), (QStringList{"Тподачи|ВЫХОД|3.17", "Тнаружная|Вход|3.21", "Резерв|ВЫХОД|3."}));

    ASSERT_TRUE(ReadFbdScheme(DataPath("edges/scheme.fbdtxt"), scheme));
    EXPECT_EQ(scheme.Project.NvGroup, -1);
    EXPECT_EQ(EventTexts(scheme), (QStringList{"Первое|Без SET и VAL|Информация|== 0",
                                               "Второе|Давление упало|Предупреждение|< -5"}));
    EXPECT_EQ(NetVarTexts(scheme), QStringList{"Вход|Вход|17"});
}

TEST(FbdScheme, MissingFileAndControllerWithoutFolder)
{
    QTemporaryDir dir;
    TFbdScheme scheme;
    // The event added beforehand must be gone after the failed read: the scheme is emptied even
    // when the file cannot be opened.
    scheme.Events.Add();
    EXPECT_FALSE(ReadFbdScheme(dir.filePath(QStringLiteral("scheme.fbdtxt")), scheme));
    EXPECT_EQ(scheme.Events.Count(), 0);
    EXPECT_FALSE(ReadFbdScheme(dir.path(), scheme));  // a folder is no file
    EXPECT_FALSE(ReadFbdScheme(QString(), scheme));

    FakePlcHost host;
    host.mapFolder = dir.path() + QLatin1Char('/');
    TPlc plc(&host);
    // A controller without SetFolder has no scheme path, and neither has a null controller.
    EXPECT_TRUE(FbdSchemePath(&plc).isEmpty());
    EXPECT_TRUE(FbdSchemePath(nullptr).isEmpty());

    // A scheme in the working folder is not that of a controller without a
    // folder.
    const QString oldCurrent = QDir::currentPath();
    // A scheme.fbdtxt in the working folder shows that the empty path is not resolved against the
    // current directory.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    ASSERT_TRUE(kortest::WriteAll(QStringLiteral("scheme.fbdtxt"), "[ELEM1]\nTYPE=37\n"));
    EXPECT_FALSE(ReadFbdScheme(FbdSchemePath(&plc), scheme));
    QDir::setCurrent(oldCurrent);

    plc.SetFolder(QStringLiteral("plc1"));
    // The result is the host's map folder, which here already ends in a slash, then the
    // controller's folder, then scheme.fbdtxt.
    EXPECT_EQ(FbdSchemePath(&plc), dir.path() + QStringLiteral("/plc1/scheme.fbdtxt"));
}

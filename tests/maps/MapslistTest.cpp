/*
 * Tests for the map list and its maps: reading and writing map.ini, folder-name rules, renaming of
 * duplicate map names, list order tied to the tab sheets, lookups and totals across every map, and
 * the question asked before a map is deleted. Most cases run on the fixture's MapsList and project
 * directory. They write files with WriteMapFile, open them with OpenMap or build maps with AddMap,
 * and compare what SaveToFile writes. Round trips point an opened map at a second folder with
 * SetFolder before saving, so the source file stays for the byte comparison. The two plain TEST
 * cases call free functions directly, without the fixture.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <limits>
#include <vector>

#include "common/FakeDialogs.h"
#include "maps/MapsFixture.h"
#include "maps/Buttonimages.h"
#include "maps/Ufrmap.h"
#include "maps/Umapbutton.h"
#include "maps/Umapcaption.h"
#include "params/Tparamlist.h"
#include "plc/Plc.h"
#include "shell/Codepage.h"

using kortest::ReadAll;
using kortest::TFakeDialogs;

namespace {

// Adds nothing to TMapsFixture; it only gives this file's cases their own suite name.
class MapsList_ : public kortest::TMapsFixture
{
};

// The section names of an ini text, in file order.
QStringList SectionsOf(const QByteArray &text)
{
    QStringList sections;
    for (const QByteArray &line : text.split('\n')) {
        // Trimming drops the \r of CRLF line ends, so "[PLC0]\r" is seen as "[PLC0]" and yields
        // "PLC0"; a key line such as "Name=[x]" is never taken, since it must start with '['.
        const QByteArray l = line.trimmed();
        if (l.startsWith('[') && l.endsWith(']'))
            sections << QString::fromLatin1(l.mid(1, l.size() - 2));
    }
    return sections;
}

// Goes through FindOrAddByIp, so every test here passes a different address for each controller it
// wants kept apart; the type defaults to FBD.
TPlc *AddPlc(TMapItem *map, const QString &ip, const QString &name, int type = ptFbd)
{
    TPlc *plc = map->Plcs()->FindOrAddByIp(ip);
    plc->SetName(name);
    plc->SetType(type);
    return plc;
}

} // namespace

// ---------------------------------------------------------------------------
// map.ini

TEST_F(MapsList_, MapFileComesBackByteForByteOnASecondSave)
{
    // Written exactly as the program writes: CRLF line ends, ANSI bytes from StringToAnsi, the
    // scale with six decimals and two blanks inside Created, because the saved file is compared
    // with this text byte for byte.
    const QByteArray original =
        StringToAnsi(QStringLiteral("[MAP]\r\nName=Котельная №1\r\nPicture=plan.png\r\nPictureScale=75.500000\r\n"
                                    "User=Иванов\r\nCreated=10:00:00  01/02/2024\r\nVersion=1.2\r\n"
                                    "Description=Первая строка$вторая\r\n"
                                    "[PLC0]\r\nName=Насосная\r\nIP=10.0.0.5\r\nX=40\r\nY=60\r\nDir=pump\r\n"
                                    "Type=FBD\r\nActive=1\r\nCreated=01:02:03  04/05/2023\r\n"
                                    "[PLC1]\r\nName=Котёл\r\nIP=10.0.0.6\r\nX=300\r\nY=20\r\nDir=boiler\r\n"
                                    "Type=KOR\r\nActive=0\r\nCreated=01:02:03  04/05/2023\r\nScale=2\r\n"));
    // WriteMapFile puts the text as map.ini in folder m1 under the project directory.
    WriteMapFile(QStringLiteral("m1"), original);

    TMapItem *map = OpenMap(QStringLiteral("m1"));
    EXPECT_EQ(map->Name(), QStringLiteral("Котельная №1"));
    EXPECT_EQ(map->Picture(), QStringLiteral("plan.png"));  // kept though the file is missing
    EXPECT_DOUBLE_EQ(map->PictureScale(), 75.5);
    EXPECT_EQ(map->Description(), QStringLiteral("Первая строка$вторая"));
    ASSERT_EQ(map->Plcs()->Count(), 2);
    EXPECT_EQ(map->Plcs()->Get(1)->Name(), QStringLiteral("Котёл"));

    // SaveToFile does not create a missing folder (the failed-save case shows it), so m2 is made
    // first.
    ASSERT_TRUE(QDir().mkpath(GetProjectDir() + QStringLiteral("m2")));
    QString error;
    // The same map is pointed at m2, so its save leaves m1's file in place for the comparison.
    ASSERT_TRUE(map->SetFolder(QStringLiteral("m2")));
    ASSERT_TRUE(map->SaveToFile(&error)) << error.toStdString();
    const QByteArray first = ReadAll(MapFile(QStringLiteral("m2")));
    EXPECT_EQ(first, original);

    // Clearing first matters: with the first map still listed, the reopened one would be renamed
    // "Котельная №1 (2)" by the duplicate-name rule, and its saved Name would no longer match.
    MapsList.Clear();
    TMapItem *again = OpenMap(QStringLiteral("m2"));
    // Saved back over m1, which shows that a file the program wrote itself also survives a second
    // open and save unchanged.
    ASSERT_TRUE(again->SetFolder(QStringLiteral("m1")));
    ASSERT_TRUE(again->SaveToFile(&error)) << error.toStdString();
    EXPECT_EQ(ReadAll(MapFile(QStringLiteral("m1"))), first);
}

// Every kind of section a map file holds, written the way the program
// writes it: the file must come back unchanged, so a map that has buttons and
// captions keeps them through an open and a save.
TEST_F(MapsList_, MapWithButtonsAndCaptionsComesBackByteForByte)
{
    // Holds values the loader must not rewrite: an action line with a leading blank and extra
    // fields, a negative X, a negative font size, a negative colour, and a caption whose line
    // break is stored as a backslash followed by n.
    const QByteArray original = StringToAnsi(QStringLiteral(
        "[MAP]\r\nName=Щит управления\r\nPicture=\r\nPictureScale=100.000000\r\n"
        "User=\r\nCreated=\r\nVersion=\r\nDescription=\r\n"
        "[PLC0]\r\nName=Насосная\r\nIP=10.0.0.5\r\nX=40\r\nY=60\r\nDir=pump\r\n"
        "Type=FBD\r\nActive=1\r\nCreated=01:02:03  04/05/2023\r\n"
        "[Param0]\r\nType=1\r\nHdr=Давл\r\nIP=10.0.0.5\r\nX=100\r\nY=200\r\nW=150\r\nH=20\r\n"
        "Active=1\r\nWpCaption=Давление котла\r\nWpIndex=3\r\n"
        "[Btn0]\r\nCaption=Пуск насоса\r\nX=20\r\nY=300\r\nW=120\r\nH=40\r\nFS=12\r\n"
        "Italic=1\r\nBold=1\r\nIi=3\r\n"
        "A0=0;Насосная;Давление;2,5;\r\nA1=4;Котёл;;0;\r\nA2= 7;x;y;z;что-то ещё\r\n"
        "[Btn1]\r\nCaption=Стоп\r\nX=-5\r\nY=0\r\nW=96\r\nH=32\r\nFS=10\r\nIi=0\r\n"
        "[Cap0]\r\nCaption=Котельная\\nвторой этаж\r\nX=300\r\nY=40\r\nW=150\r\nH=48\r\nFS=14\r\n"
        "FС=255\r\nFN=Arial\r\nBold=1\r\nUnderline=1\r\nTransparent=0\r\nAlignment=2\r\n"
        "Color=16777215\r\n"
        "[Cap1]\r\nCaption=Примечание\r\nX=0\r\nY=500\r\nW=80\r\nH=20\r\nFS=-13\r\n"
        "Italic=1\r\nStrikeOut=1\r\nColor=-16777211\r\n"));
    WriteMapFile(QStringLiteral("m1"), original);

    TMapItem *map = OpenMap(QStringLiteral("m1"));
    ASSERT_EQ(map->Plcs()->Count(), 1);
    ASSERT_EQ(map->Frame()->Params()->Count(), 1);
    ASSERT_EQ(map->Buttons()->Count(), 2);
    ASSERT_EQ(map->Captions()->Count(), 2);
    const TMapButton *button = map->Buttons()->Get(0);
    // Loaded buttons are placed on the frame's canvas, so they show on the map page.
    EXPECT_EQ(button->SpeedButton()->parentWidget(), map->Frame()->Canvas);
    // Each A line of Btn0 becomes one action: A0, A1 and A2 give three.
    EXPECT_EQ(button->Actions.Count(), 3);
    // Loaded buttons show the program's pictures.
    EXPECT_EQ(button->SpeedButton()->Images(), &ImageList24());
    // X, Y, W and H become the geometry as written, the negative X included.
    EXPECT_EQ(map->Buttons()->Get(1)->SpeedButton()->geometry(), QRect(-5, 0, 96, 32));
    // The escaped line break becomes a real one in the label; because the save below must match,
    // it is escaped again on writing.
    EXPECT_EQ(map->Captions()->Get(0)->Label()->Text(), QStringLiteral("Котельная\nвторой этаж"));
    // These lookups search every map in the list, not only the first one.
    EXPECT_EQ(MapsList.FindByButton(button), map);
    EXPECT_EQ(MapsList.FindByCaption(map->Captions()->Get(1)), map);

    QString error;
    ASSERT_TRUE(QDir().mkpath(GetProjectDir() + QStringLiteral("m2")));
    ASSERT_TRUE(map->SetFolder(QStringLiteral("m2")));
    ASSERT_TRUE(map->SaveToFile(&error)) << error.toStdString();
    EXPECT_EQ(ReadAll(MapFile(QStringLiteral("m2"))), original);
}

TEST_F(MapsList_, MapSectionDefaultsAndScaleRule)
{
    // PictureScale counts only with a picture: the first case stores 250 but has no Picture and
    // reads as 100; a picture with no scale, and an empty file, also read as 100.
    const struct {
        const char *label;
        QByteArray text;
        QString picture;
        double scale;
    } kCases[] = {
        {"only MAP, no picture", "[MAP]\r\nName=x\r\nPictureScale=250\r\n", QString(), 100.0},
        {"picture with scale", "[MAP]\r\nName=x\r\nPicture=a.png\r\nPictureScale=250\r\n", QStringLiteral("a.png"), 250.0},
        {"picture without scale", "[MAP]\r\nName=x\r\nPicture=a.png\r\n", QStringLiteral("a.png"), 100.0},
        {"empty file", "", QString(), 100.0},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.label);
        WriteMapFile(QStringLiteral("m"), c.text);
        // Even an empty file opens into a map, with no controllers and empty User, Version and
        // Description.
        TMapItem *map = OpenMap(QStringLiteral("m"));
        EXPECT_EQ(map->Picture(), c.picture);
        EXPECT_DOUBLE_EQ(map->PictureScale(), c.scale);
        EXPECT_EQ(map->Plcs()->Count(), 0);
        EXPECT_TRUE(map->User().isEmpty() && map->Version().isEmpty() && map->Description().isEmpty());
        // Each case starts from an empty list, so the repeated name "x" is never renamed and the
        // maps do not pile up.
        MapsList.Clear();
    }
}

TEST_F(MapsList_, EmptyMapWritesAllSevenKeysInOrder)
{
    TMapItem *map = AddMap(QStringLiteral("Карта 1"), QStringLiteral("Карта 1"));
    // The folder is made first because the save does not create it.
    ASSERT_TRUE(QDir().mkpath(map->GetFolderPath()));
    ASSERT_TRUE(map->SaveToFile());
    // An empty map still writes all seven MAP keys in this order, empty values included, with the
    // default scale written as 100.000000.
    EXPECT_EQ(ReadAll(map->MapFilePath()),
              StringToAnsi(QStringLiteral("[MAP]\r\nName=Карта 1\r\nPicture=\r\nPictureScale=100.000000\r\n"
                                          "User=\r\nCreated=\r\nVersion=\r\nDescription=\r\n")));
}

TEST_F(MapsList_, ControllerSectionsFollowTheListAndLeaveNoGap)
{
    TMapItem *map = AddMap(QStringLiteral("m"), QStringLiteral("m"));
    ASSERT_TRUE(QDir().mkpath(map->GetFolderPath()));
    AddPlc(map, QStringLiteral("10.0.0.1"), QStringLiteral("a"));
    TPlc *middle = AddPlc(map, QStringLiteral("10.0.0.2"), QStringLiteral("b"));
    AddPlc(map, QStringLiteral("10.0.0.3"), QStringLiteral("c"));
    ASSERT_TRUE(map->SaveToFile());
    // Sections are numbered by list position, starting at 0.
    EXPECT_EQ(SectionsOf(ReadAll(map->MapFilePath())), (QStringList{"MAP", "PLC0", "PLC1", "PLC2"}));

    // The file is written from scratch: the third section does not survive.
    map->Plcs()->DeletePlc(middle);
    ASSERT_TRUE(map->SaveToFile());
    const QByteArray text = ReadAll(map->MapFilePath());
    EXPECT_EQ(SectionsOf(text), (QStringList{"MAP", "PLC0", "PLC1"}));
    // The third controller is still written, now under PLC1: the sections were renumbered, not
    // dropped.
    EXPECT_TRUE(text.contains("IP=10.0.0.3"));
    EXPECT_FALSE(text.contains("IP=10.0.0.2"));
}

TEST_F(MapsList_, FailedSaveIsReportedAndKeepsTheOldFile)
{
    // Folder "missing" is never created, so the save fails, fills the error text and leaves no
    // file.
    TMapItem *map = AddMap(QStringLiteral("m"), QStringLiteral("missing"));
    QString error;
    EXPECT_FALSE(map->SaveToFile(&error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(map->MapFilePath()));

    // A map.ini that cannot be replaced (a folder stands in its place) stays.
    ASSERT_TRUE(map->SetFolder(QStringLiteral("blocked")));
    ASSERT_TRUE(QDir().mkpath(map->MapFilePath() + QStringLiteral("/inner")));
    error.clear();
    EXPECT_FALSE(map->SaveToFile(&error));
    EXPECT_FALSE(error.isEmpty());
    // The inner directory is still there, so the failed save removed nothing that stood at the
    // path.
    EXPECT_TRUE(QFileInfo(map->MapFilePath() + QStringLiteral("/inner")).isDir());
}

// ---------------------------------------------------------------------------
// Folder names and duplicate names

TEST_F(MapsList_, FolderNamesMustBeOnePathComponent)
{
    TMapItem *map = AddMap(QStringLiteral("m"), QStringLiteral("good"));
    const struct {
        const char *label;
        QString folder;
        bool accepted;
    } kCases[] = {
        {"dot", QStringLiteral("."), false},
        {"dot dot", QStringLiteral(".."), false},
        {"climbs out", QStringLiteral("../other"), false},
        {"slash inside", QStringLiteral("a/b"), false},
        {"backslash", QStringLiteral("a\\b"), false},
        {"line break", QStringLiteral("a\nb"), false},
        {"Cyrillic with blank", QStringLiteral("Карта 2"), true},
        {"dots inside", QStringLiteral("a..b"), true},
        {"leading dots", QStringLiteral("..a"), true},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.label);
        // Every case starts from "good", so a rejected name can be seen to leave the folder as it
        // was.
        ASSERT_TRUE(map->SetFolder(QStringLiteral("good")));
        QString why;
        EXPECT_EQ(map->SetFolder(c.folder, &why), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(map->Folder(), c.folder);
            // The folder path is the project directory, the folder name and a trailing slash.
            EXPECT_EQ(map->GetFolderPath(), GetProjectDir() + c.folder + QLatin1Char('/'));
        } else {
            EXPECT_EQ(map->Folder(), QStringLiteral("good"));
            // A rejection returns false and puts this reason into the text passed in.
            EXPECT_TRUE(why.contains(QStringLiteral("Недопустимое имя каталога карты")));
        }
    }

    // No folder at all: allowed, but nothing is written and no path is made.
    ASSERT_TRUE(map->SetFolder(QString()));
    EXPECT_TRUE(map->GetFolderPath().isEmpty());
    QString error;
    EXPECT_FALSE(map->SaveToFile(&error));
    // Only the start of the message is checked.
    EXPECT_TRUE(error.startsWith(QStringLiteral("Не задано имя каталога карты!")));
}

TEST_F(MapsList_, CreateFoldersStaysInsideTheProject)
{
    TMapItem *map = AddMap(QStringLiteral("m"), QStringLiteral("map"));
    AddPlc(map, QStringLiteral("10.0.0.1"), QStringLiteral("a"))->SetFolder(QStringLiteral("plcA"));
    AddPlc(map, QStringLiteral("10.0.0.2"), QStringLiteral("b"))->SetFolder(QStringLiteral("../escaped"));
    AddPlc(map, QStringLiteral("10.0.0.3"), QStringLiteral("c"));  // no folder
    AddMap(QStringLiteral("n"), QString());

    // CreateFolders still makes every folder it can and reports false for the names it passed
    // over.
    EXPECT_FALSE(MapsList.CreateFolders());  // two names passed over
    // A controller's folder is made inside its map's folder.
    EXPECT_TRUE(QFileInfo(GetProjectDir() + QStringLiteral("map/plcA")).isDir());
    EXPECT_FALSE(QFileInfo::exists(GetProjectDir() + QStringLiteral("escaped")));
    // Only "map" exists under the project: neither the escaping controller name nor the map
    // without a folder made anything.
    EXPECT_EQ(QDir(GetProjectDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"map"});
}

TEST_F(MapsList_, TwoMapFilesWithOneNameKeepTheirOwnMaps)
{
    // Both files carry the name "Same", with one and two controllers so the two maps can be told
    // apart.
    WriteMapFile(QStringLiteral("A"), "[MAP]\r\nName=Same\r\n[PLC0]\r\nIP=10.0.0.1\r\n");
    WriteMapFile(QStringLiteral("B"), "[MAP]\r\nName=Same\r\n[PLC0]\r\nIP=10.0.0.2\r\n[PLC1]\r\nIP=10.0.0.3\r\n");

    TFakeDialogs dialogs;
    TMapItem *a = OpenMap(QStringLiteral("A"));
    // The first map of a name opens with no message.
    EXPECT_TRUE(dialogs.calls.empty());
    TMapItem *b = OpenMap(QStringLiteral("B"));

    ASSERT_EQ(MapsList.Count(), 2);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->Name(), QStringLiteral("Same"));
    // The second gets the first free numbered name, keeps its own folder, frame and controllers,
    // and the user is told the new name in one OK message.
    EXPECT_EQ(b->Name(), QStringLiteral("Same (2)"));
    EXPECT_EQ(a->Folder(), QStringLiteral("A"));
    EXPECT_EQ(b->Folder(), QStringLiteral("B"));
    EXPECT_NE(a->Frame(), b->Frame());
    EXPECT_EQ(a->Plcs()->Count(), 1);
    EXPECT_EQ(b->Plcs()->Count(), 2);
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].kind, TFakeDialogs::TKind::MessageOk);
    EXPECT_TRUE(dialogs.calls[0].text.contains(QStringLiteral("\"Same (2)\"")));

    // A third one takes the next free number.
    WriteMapFile(QStringLiteral("C"), "[MAP]\r\nName=Same\r\n");
    // "Same" and "Same (2)" are taken, so the third becomes "Same (3)".
    EXPECT_EQ(OpenMap(QStringLiteral("C"))->Name(), QStringLiteral("Same (3)"));
}

TEST_F(MapsList_, FindOrAddOnTheSameSheetReturnsTheMap)
{
    QWidget *sheet = NewSheet();
    TMapItem *map = MapsList.FindOrAdd(sheet, QStringLiteral("Карта"));
    TFakeDialogs dialogs;
    // The same sheet and the same name give back the map already made, with no new entry and no
    // dialog.
    EXPECT_EQ(MapsList.FindOrAdd(sheet, QStringLiteral("Карта")), map);
    EXPECT_EQ(MapsList.Count(), 1);
    EXPECT_TRUE(dialogs.calls.empty());
    // Letter case counts: another name.
    EXPECT_NE(MapsList.FindOrAdd(NewSheet(), QStringLiteral("карта")), map);
    EXPECT_EQ(MapsList.Count(), 2);
    EXPECT_TRUE(dialogs.calls.empty());
}

// ---------------------------------------------------------------------------
// The list

TEST_F(MapsList_, OrderFollowsTheTabSheetsAndSurvivesADelete)
{
    TMapItem *m0 = AddMap(QStringLiteral("zero"), QStringLiteral("f0"));
    TMapItem *m1 = AddMap(QStringLiteral("one"), QStringLiteral("f1"));
    TMapItem *m2 = AddMap(QStringLiteral("two"), QStringLiteral("f2"));
    // QPointer turns null once its object is destroyed, which is how the delete is checked below.
    QPointer<QWidget> sheet1 = m1->FrameOwner();
    QPointer<TFrameMap> frame1 = m1->Frame();

    QStringList names;
    MapsList.FillNames(names);
    EXPECT_EQ(names, (QStringList{"zero", "one", "two"}));
    // Tab i holds map i's page, so list order and tab order match.
    for (int i = 0; i < MapsList.Count(); ++i)
        EXPECT_EQ(m_tabs.widget(i), MapsList.Get(i)->Page());

    // Deleting destroys the map's sheet and frame; the maps after it move down one place, as do
    // their tabs.
    MapsList.Delete(1);
    EXPECT_TRUE(sheet1.isNull());
    EXPECT_TRUE(frame1.isNull());
    ASSERT_EQ(MapsList.Count(), 2);
    EXPECT_EQ(MapsList.Get(1), m2);
    ASSERT_EQ(m_tabs.count(), 2);
    EXPECT_EQ(m_tabs.widget(1), m2->Page());
    EXPECT_EQ(m_tabs.widget(0), m0->Page());

    // Out of range: nothing.
    MapsList.Delete(2);
    MapsList.Delete(-1);
    EXPECT_EQ(MapsList.Count(), 2);
    // Get answers null outside 0..Count-1 rather than failing.
    EXPECT_EQ(MapsList.Get(2), nullptr);
    EXPECT_EQ(MapsList.Get(-1), nullptr);

    EXPECT_EQ(MapsList.IndexOfName(QStringLiteral("two")), 1);
    // Name lookup is case sensitive; the folder of a deleted map is no longer found.
    EXPECT_EQ(MapsList.IndexOfName(QStringLiteral("Two")), -1);
    EXPECT_EQ(MapsList.IndexOfFolder(QStringLiteral("f2")), 1);
    EXPECT_EQ(MapsList.IndexOfFolder(QStringLiteral("f1")), -1);
    EXPECT_EQ(MapsList.FindByPage(m2->Page()), m2);
    EXPECT_EQ(MapsList.FindByFrameOwner(m0->FrameOwner()), m0);
    EXPECT_EQ(MapsList.FindByFrame(m2->Frame()), m2);
    EXPECT_EQ(FindMapByFrame(m0->Frame()), m0);
    // FindMapByFrame answers null for a null frame.
    EXPECT_EQ(FindMapByFrame(nullptr), nullptr);

    MapsList.Clear();
    EXPECT_EQ(MapsList.Count(), 0);
    // Clear removes the maps' tabs as well.
    EXPECT_EQ(m_tabs.count(), 0);
}

TEST_F(MapsList_, LookupsAndTotalsReachEveryMap)
{
    TMapItem *a = AddMap(QStringLiteral("a"), QStringLiteral("a"));
    TMapItem *b = AddMap(QStringLiteral("b"), QStringLiteral("b"));
    TPlc *fbd1 = AddPlc(a, QStringLiteral("10.0.0.1"), QStringLiteral("F1"), ptFbd);
    TPlc *kor = AddPlc(a, QStringLiteral("10.0.0.2"), QStringLiteral("K"), ptKor);
    TPlc *fbd2 = AddPlc(b, QStringLiteral("10.0.0.3"), QStringLiteral("F2"), ptFbd);
    TPlc *cs = AddPlc(b, QStringLiteral("10.0.0.4"), QStringLiteral("C"), ptCScript);
    fbd2->SetFolder(QStringLiteral("dir2"));
    fbd2->SetReachable(true);
    kor->SetReachable(true);

    // Totals run over both maps; a reachable total counts only the controllers given
    // SetReachable(true).
    EXPECT_EQ(MapsList.CountFbdPlcs(), 2);
    EXPECT_EQ(MapsList.CountKorPlcs(), 1);
    EXPECT_EQ(MapsList.CountCScriptPlcs(), 1);
    EXPECT_EQ(MapsList.CountReachableFbdPlcs(), 1);
    EXPECT_EQ(MapsList.CountReachableKorPlcs(), 1);
    EXPECT_EQ(MapsList.CountReachableCScriptPlcs(), 0);

    EXPECT_EQ(MapsList.FindByPlc(cs), b);
    EXPECT_EQ(MapsList.FindByPlc(fbd1), a);
    EXPECT_EQ(MapsList.FindByPlc(nullptr), nullptr);
    // A controller is found by the id of its State object.
    EXPECT_EQ(MapsList.FindPlcById(fbd2->State()->Id()), fbd2);
    EXPECT_EQ(MapsList.FindPlcByIp(QStringLiteral("10.0.0.4")), cs);
    // The second argument is passed over: cs alone has this address, so nothing else is found.
    EXPECT_EQ(MapsList.FindPlcByIp(QStringLiteral("10.0.0.4"), cs), nullptr);
    EXPECT_EQ(MapsList.FindPlcByName(QStringLiteral("K")), kor);
    EXPECT_EQ(MapsList.FindPlcByFolder(QStringLiteral("dir2")), fbd2);

    // An empty address never matches, not even a controller without one.
    cs->SetIp(QString());
    EXPECT_EQ(MapsList.FindPlcByIp(QString()), nullptr);
    // A blank address does not match either.
    EXPECT_EQ(MapsList.FindPlcByIp(QStringLiteral("  ")), nullptr);

    QStringList names{"stale"};
    // The list is replaced, not added to: "stale" is gone, and names come map by map in each map's
    // controller order.
    MapsList.FillPlcNames(names);
    EXPECT_EQ(names, (QStringList{"F1", "K", "F2", "C"}));
    QStringList titles;
    MapsList.FillPlcTitles(titles);
    // A title is the name, a colon with blanks around it, then the address.
    EXPECT_EQ(titles.first(), QStringLiteral("F1 : 10.0.0.1"));
    EXPECT_EQ(titles.size(), 4);

    // A controller that left its map is no longer found by its results.
    const std::uint64_t id = kor->State()->Id();
    a->Plcs()->DeletePlc(kor);
    EXPECT_EQ(MapsList.FindPlcById(id), nullptr);
    // Neither is a map that was deleted.
    const std::uint64_t csId = cs->State()->Id();
    // Map b, at index 1, held cs.
    MapsList.Delete(1);
    EXPECT_EQ(MapsList.FindPlcById(csId), nullptr);
}

TEST_F(MapsList_, ModifiedFlagIsOneForTheProgram)
{
    EXPECT_FALSE(TMapsList::GetModified());
    // The flag is static: the instance call reads the same value the class calls set.
    TMapsList::SetModified(true);
    EXPECT_TRUE(MapsList.GetModified());
    // Set back to false, so the flag ends as it began.
    TMapsList::SetModified(false);
    EXPECT_FALSE(TMapsList::GetModified());
}

TEST_F(MapsList_, ControllerFolderPathGoesThroughItsMap)
{
    TMapItem *map = AddMap(QStringLiteral("m"), QStringLiteral("mapdir"));
    TPlc *plc = AddPlc(map, QStringLiteral("10.0.0.1"), QStringLiteral("a"));
    plc->SetFolder(QStringLiteral("plc"));
    // The controller's path is the project directory, the map folder, then its own folder, with a
    // trailing slash.
    EXPECT_EQ(plc->GetFolderPath(), GetProjectDir() + QStringLiteral("mapdir/plc/"));
}

TEST(MapFile, UniqueNamesAndScaleRules)
{
    const QStringList used{"a", "a (2)", "b"};
    const auto isUsed = [&](const QString &n) { return used.contains(n); };
    EXPECT_EQ(MakeUniqueMapName(QStringLiteral("c"), isUsed), QStringLiteral("c"));
    // Numbering starts at 2 and skips used names: "a" and "a (2)" are taken, so "a (3)".
    EXPECT_EQ(MakeUniqueMapName(QStringLiteral("a"), isUsed), QStringLiteral("a (3)"));
    EXPECT_EQ(MakeUniqueMapName(QStringLiteral("b"), isUsed), QStringLiteral("b (2)"));
    // "%1" is kept as a literal name, not read as a format placeholder.
    EXPECT_EQ(MakeUniqueMapName(QStringLiteral("%1"), [](const QString &n) { return n == u"%1"; }),
              QStringLiteral("%1 (2)"));

    const struct {
        double scale;
        int width;
    } kWidths[] = {{100, 640}, {50, 320}, {33.3, 213}, {1000, 6400}, {1000.5, 640}, {0, 640}, {-5, 640}};
    for (const auto &c : kWidths) {
        SCOPED_TRACE(c.scale);
        EXPECT_EQ(ScaledPictureWidth(640, c.scale), c.width);
    }
    // NaN also falls back to the default scale of 100.
    EXPECT_EQ(EffectivePictureScale(std::numeric_limits<double>::quiet_NaN()), 100.0);
}

// ---------------------------------------------------------------------------
// Deleting a map: what the question counts and names

// Every kind of element counts, a map of buttons and captions alone too; the
// folder's own files (map.ini, the controllers' folders) are never named as
// foreign, everything else in it is, hidden entries and links included.
TEST_F(MapsList_, ContentsCountEveryElementAndFindFilesThatAreNotTheMaps)
{
    // Two controllers, one box, three buttons and one caption; PLC0's folder "pump" belongs to the
    // map.
    WriteMapFile(QStringLiteral("m1"),
                 StringToAnsi(QStringLiteral(
                     "[MAP]\r\nName=Щит\r\n"
                     "[PLC0]\r\nName=Насосная\r\nIP=10.0.0.5\r\nX=40\r\nY=60\r\nDir=pump\r\nType=FBD\r\nActive=1\r\n"
                     "[PLC1]\r\nName=Котёл\r\nIP=10.0.0.6\r\nX=90\r\nY=60\r\nType=FBD\r\nActive=1\r\n"
                     "[Param0]\r\nType=1\r\nHdr=Давл\r\nIP=10.0.0.5\r\nX=100\r\nY=200\r\nW=150\r\nH=20\r\n"
                     "[Btn0]\r\nCaption=Пуск\r\nX=20\r\nY=300\r\nW=120\r\nH=40\r\nA0=0;Насосная;S;1;\r\n"
                     "[Btn1]\r\nCaption=Стоп\r\nX=20\r\nY=350\r\nW=120\r\nH=40\r\n"
                     "[Btn2]\r\nCaption=Сброс\r\nX=20\r\nY=400\r\nW=120\r\nH=40\r\n"
                     "[Cap0]\r\nCaption=Котельная\r\nX=300\r\nY=40\r\nW=150\r\nH=48\r\n")));
    const QString dir = GetProjectDir() + QStringLiteral("m1/");
    ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("pump")));
    // A file inside a controller's folder does not make that folder foreign.
    ASSERT_TRUE(kortest::WriteAll(dir + QStringLiteral("pump/plc.log"), "log"));

    TMapItem *map = OpenMap(QStringLiteral("m1"));
    TMapContents contents = map->Contents();
    EXPECT_EQ(contents.Plcs, 2);
    EXPECT_EQ(contents.Params, 1);
    EXPECT_EQ(contents.Buttons, 3);
    EXPECT_EQ(contents.Captions, 1);
    // map.ini and the controller folder "pump" are the map's own, so nothing is foreign yet.
    EXPECT_TRUE(contents.ForeignEntries.isEmpty()) << contents.ForeignEntries.join(u',').toStdString();

    // The user's own files beside the map's.
    ASSERT_TRUE(kortest::WriteAll(dir + QStringLiteral("Схема.pdf"), "pdf"));
    ASSERT_TRUE(kortest::WriteAll(dir + QStringLiteral(".notes"), "n"));
    ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("old")));
    ASSERT_TRUE(QFile::link(dir + QStringLiteral("pump"), dir + QStringLiteral("pump-link")));
    contents = map->Contents();
    // Directories get a trailing slash; a link to one does not, and hidden names are listed too.
    EXPECT_EQ(contents.ForeignEntries, (QStringList{".notes", "old/", "pump-link", "Схема.pdf"}));

    // A map without a folder on disk has nothing foreign.
    ASSERT_TRUE(map->SetFolder(QStringLiteral("nowhere")));
    // A folder missing on disk has no entries, so nothing is foreign.
    EXPECT_TRUE(map->Contents().ForeignEntries.isEmpty());
}

TEST(MapFile, DeleteQuestionAsksWheneverSomethingOfTheUsersWouldGo)
{
    const QStringList many = [] {
        QStringList names;
        for (int i = 0; i < 12; ++i)
            names << QStringLiteral("f%1.txt").arg(i, 2, 10, QLatin1Char('0'));
        return names;
    }();
    // An empty question means none is asked: nothing of the user's goes when the map is empty and
    // the folder either stays or holds only the map's own files, and foreign files in a folder
    // that stays are not lost.
    const struct {
        const char *name;
        TMapContents contents;
        bool deleteFolder;
        std::vector<const char *> has;     // parts of the question, in order
        std::vector<const char *> hasNot;  // never in it
    } kCases[] = {
        {"empty map, folder kept", {}, false, {}, {}},
        {"empty map, folder of its own files only", {}, true, {}, {}},
        {"foreign files in a folder that stays", {0, 0, 0, 0, {"a.txt"}}, false, {}, {}},
        {"buttons and captions alone",
         {0, 0, 2, 1, {}},
         false,
         {"Карта \"Щит\" содержит:", "\n  кнопок: 2", "\n  надписей: 1", "\n\nУдалить карту?"},
         {"контроллеров", "параметров", "Каталог"}},
        {"every kind",
         {3, 4, 5, 6, {}},
         false,
         {"контроллеров: 3", "параметров: 4", "кнопок: 5", "надписей: 6"},
         {}},
        {"elements and the folder, nothing foreign",
         {1, 0, 0, 0, {}},
         true,
         {"контроллеров: 1", "Каталог карты \"Shield\" будет удалён со всеми файлами."},
         {"не относятся"}},
        {"empty map, foreign files in a folder that goes",
         {0, 0, 0, 0, {"old/", "Схема.pdf"}},
         true,
         {"Карта \"Щит\" пуста.", "будет удалён",
          "В нём есть файлы, которые не относятся к карте (2):\n  old/\n  Схема.pdf", "Удалить карту?"},
         {"содержит"}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        const QString question = MapDeleteQuestion(QStringLiteral("Щит"), QStringLiteral("Shield"), c.contents,
                                                    c.deleteFolder);
        // Cases with no expected parts must produce no question at all.
        if (c.has.empty()) {
            EXPECT_TRUE(question.isEmpty()) << question.toStdString();
            continue;
        }
        // Parts must appear in the listed order: each search starts where the previous part was
        // found, and a missing part gives -1, which fails the check while from stays where it was.
        qsizetype from = 0;
        for (const char *part : c.has) {
            const qsizetype at = question.indexOf(QString::fromUtf8(part), from);
            EXPECT_GE(at, from) << part << "\n" << question.toStdString();
            from = std::max(from, at);
        }
        for (const char *part : c.hasNot)
            EXPECT_FALSE(question.contains(QString::fromUtf8(part))) << part;
    }

    // A folder name that is not one path component is never deleted, so the
    // question does not say it would be.
    TMapContents withButton;
    withButton.Buttons = 1;
    withButton.ForeignEntries = {QStringLiteral("a.txt")};
    // An empty name, "..", and "a/b" are each refused as a folder, so the question lists the
    // elements but says nothing of the folder.
    for (const QString &folder : {QString(), QStringLiteral(".."), QStringLiteral("a/b")}) {
        const QString question = MapDeleteQuestion(QStringLiteral("Щит"), folder, withButton, true);
        EXPECT_TRUE(question.contains(QStringLiteral("кнопок: 1"))) << question.toStdString();
        EXPECT_FALSE(question.contains(QStringLiteral("Каталог"))) << question.toStdString();
    }

    // A folder full of files: the count is whole, the list is cut.
    TMapContents full;
    full.ForeignEntries = many;
    // Twelve foreign entries: the count says 12, the list stops after ten (f00 to f09) and ends
    // with "... и ещё 2".
    const QString question = MapDeleteQuestion(QStringLiteral("Щит"), QStringLiteral("Shield"), full, true);
    EXPECT_TRUE(question.contains(QStringLiteral("не относятся к карте (12):"))) << question.toStdString();
    EXPECT_TRUE(question.contains(QStringLiteral("\n  f09.txt\n  ... и ещё 2")));
    EXPECT_FALSE(question.contains(QStringLiteral("f10.txt")));
}

/*
 * Checks a single TPlc: its defaults, and the icon picture and hint it builds from type, state,
 * style and identification. It also covers saving to and loading from one ini section, the C
 * variable area derived from a watch list, and the shared state block a map thread reads. A fake
 * host supplies the map folder and icon style and records area tasks, and a fixed clock pins the
 * creation time. Setters are expected to refresh the picture, hint and shared state on their own,
 * so each test reads results straight after the calls.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "common/TestUtil.h"
#include "plc/Cscriptvars.h"
#include "plc/Plc.h"
#include "shell/Fastini.h"
#include "shell/Tdatetime.h"

namespace {

// A map page stand-in: icons that only remember, a settable map folder and
// icon style, and a record of the C variable area tasks.
class TFakeHost : public TPlcHost
{
public:
    // One recorded AddSetCVarArea call, kept in call order so a test can count the tasks each
    // watch-list change queued.
    struct TTask
    {
        TPlc *Plc;
        std::uint32_t Start;
        std::uint16_t Length;
    };

    std::unique_ptr<TPlcIconView> CreatePlcIcon() override { return nullptr; }
    QString MapFolderPath() const override { return MapPath; }
    int PlcIconStyle() const override { return Style; }
    void AddSetCVarArea(TPlc *plc, std::uint32_t start, std::uint16_t length) override
    {
        Tasks.push_back({plc, start, length});
    }

    QString MapPath;
    int Style = 0;
    std::vector<TTask> Tasks;
};

// Fills only name, type, size and address; the other fields keep their defaults.
TCScriptVar MakeVar(const char *name, int type, int size, int adr)
{
    TCScriptVar v;
    v.Name = QString::fromLatin1(name);
    v.Type = type;
    v.Size = size;
    v.Adr = adr;
    return v;
}

// Run mode goes in byte 1 and the uptime in milliseconds in bytes 4 to 7, least significant byte
// first; other bytes stay as constructed.
TCScriptStatus MakeStatus(std::uint8_t runMode, std::uint32_t uptimeMs)
{
    TCScriptStatus s;
    s.Bytes[1] = runMode;
    for (int i = 0; i < 4; ++i)
        s.Bytes[size_t(4 + i)] = std::uint8_t(uptimeMs >> (8 * i));
    return s;
}

} // namespace

TEST(Plc, NewControllerDefaults)
{
    // A fixed clock makes Created predictable. The pattern below expects hour, minute and second,
    // two blanks, then day, month and year, with any non-digit between parts so the locale's
    // separators do not matter.
    TScopedNowClock clock([] { return QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)); });
    TPlc plc(nullptr);

    // Without a host the picture uses style 0, and a new controller is an unreachable FBD, hence
    // the grey FBD picture.
    EXPECT_EQ(plc.Icon()->Picture(), QStringLiteral("PNG_FBD_GRAY_0"));
    EXPECT_EQ(plc.Icon()->Left(), 8);
    EXPECT_EQ(plc.Icon()->Top(), 8);
    EXPECT_TRUE(plc.Icon()->AutoSize());
    EXPECT_FALSE(plc.Icon()->ShowHint()) << "the list builds the hint, not the constructor";
    EXPECT_EQ(plc.Name(), QStringLiteral("Неизвестно"));
    EXPECT_EQ(plc.Ip(), QStringLiteral("192.168.1.236"));
    EXPECT_EQ(plc.Type(), ptFbd);
    EXPECT_TRUE(plc.Active());
    EXPECT_FALSE(plc.Reachable());
    EXPECT_EQ(plc.Scale(), 0);
    EXPECT_FALSE(plc.UseLog());
    EXPECT_TRUE(plc.Folder().isEmpty());
    EXPECT_TRUE(plc.User().isEmpty());
    EXPECT_EQ(plc.CVarAreaStart(), 0u);
    EXPECT_EQ(plc.CVarAreaLength(), 0u);
    EXPECT_EQ(plc.Ident().GetSerialNumber(), 0u);
    EXPECT_EQ(plc.CScriptStatus(), TCScriptStatus{});
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^07\\D08\\D09  05\\D03\\D2024$")).match(plc.Created()).hasMatch())
        << plc.Created().toStdString();

    // What the map thread sees from the start.
    EXPECT_EQ(plc.State()->Ip(), QStringLiteral("192.168.1.236"));
    EXPECT_TRUE(plc.State()->Active.load());
    EXPECT_EQ(plc.State()->Type.load(), ptFbd);
    EXPECT_FALSE(plc.State()->Removed.load());
}

TEST(Plc, IconNameByTypeStateAndStyle)
{
    // Names follow PNG_kind_style: a reachable, active controller gets the plain picture;
    // otherwise styles 0 to 2 add GRAY and style 3 adds RED. A style outside 0..3 counts as 0, so
    // 4 gives PNG_FBD_0 and 7 gives PNG_KOR_GRAY_0.
    const struct {
        int type;
        bool reachable, active;
        int style;
        const char *want;
    } kCases[] = {
        {0, true, true, 0, "PNG_FBD_0"},
        {0, true, true, 3, "PNG_FBD_3"},
        {1, true, true, 2, "PNG_C_2"},
        {2, true, true, 1, "PNG_KOR_1"},
        {5, true, true, 1, "PNG_KOR_1"},        // unknown kind: the KOR set
        {0, false, true, 1, "PNG_FBD_GRAY_1"},
        {1, true, false, 2, "PNG_C_GRAY_2"},    // reachable but switched off
        {2, false, true, 0, "PNG_KOR_GRAY_0"},
        {1, false, false, 3, "PNG_C_RED_3"},     // bright style has no grey
        {5, false, true, 3, "PNG_KOR_RED_3"},
        {0, true, true, 4, "PNG_FBD_0"},         // style out of range counts as 0
        {0, false, true, -1, "PNG_FBD_GRAY_0"},
        {2, false, true, 7, "PNG_KOR_GRAY_0"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.want);
        // A fresh host and controller per case, so no picture carries over from the previous one.
        TFakeHost host;
        host.Style = c.style;
        TPlc plc(&host);
        // The setters themselves bring the picture up to date.
        plc.SetType(c.type);
        plc.SetActive(c.active);
        plc.SetReachable(c.reachable);
        EXPECT_EQ(plc.Icon()->Picture(), QString::fromLatin1(c.want));
        EXPECT_EQ(plc.GetIconName(), QString::fromLatin1(c.want));
    }
}

TEST(Plc, HintByNameStateAndIdentification)
{
    TPlcIdent ident;
    ident.SerialHigh = 1;
    ident.SerialMid = 2;
    ident.SerialLow = 3;
    ident.FirmwareMajor = 3;
    ident.FirmwareMinor = 14;
    ident.TypeText = QStringLiteral("FBD-10");
    TPlcIdent typeOnly;  // serial 0: not identified, the type text is not shown
    typeOnly.TypeText = QStringLiteral("FBD-10");

    // 90,061,999 ms: the trailing 999 ms are dropped and hours are not wrapped at 24, so the hint
    // shows 25:01:01; the all-ones uptime, 4,294,967,295 ms, likewise shows as 1193:02:47.
    const std::uint32_t k25h1m1s = 25 * 3600000u + 60000u + 1000u + 999u;
    // Every hint has the address, the reachability line and the folder line, with the name first
    // when set. Only an active, reachable C-script controller adds its run state and uptime. Only
    // a nonzero serial adds the type, the serial 1 x 100000 + 2 x 1000 + 3 = 102003 and the
    // firmware as major.minor.
    const struct {
        const char *label;
        QString name;
        int type;
        bool active, reachable;
        TCScriptStatus status;
        TPlcIdent ident;
        QString want;
    } kCases[] = {
        {"empty name, unreachable", QString(), 0, true, false, {}, {},
         QStringLiteral("IP: 10.0.0.5\nНедоступен\nКаталог: ctl")},
        {"name, reachable FBD", QStringLiteral("Котёл"), 0, true, true, MakeStatus(2, k25h1m1s), {},
         QStringLiteral("Котёл\nIP: 10.0.0.5\nДоступен\nКаталог: ctl")},
        {"Z-Urirez running", QStringLiteral("C"), 1, true, true, MakeStatus(2, k25h1m1s), {},
         QStringLiteral("C\nIP: 10.0.0.5\nДоступен\nКаталог: ctl\nСостояние: Программа остановлена"
                        "\nВремя работы: 25:01:01")},
        {"Z-Urirez longest uptime", QString(), 1, true, true, MakeStatus(1, 0xFFFFFFFFu), {},
         QStringLiteral("IP: 10.0.0.5\nДоступен\nКаталог: ctl\nСостояние: Выполняется программа без отладки"
                        "\nВремя работы: 1193:02:47")},
        {"Z-Urirez switched off", QString(), 1, false, true, MakeStatus(2, k25h1m1s), {},
         QStringLiteral("IP: 10.0.0.5\nДоступен\nКаталог: ctl")},
        {"Z-Urirez unreachable", QString(), 1, true, false, MakeStatus(2, k25h1m1s), {},
         QStringLiteral("IP: 10.0.0.5\nНедоступен\nКаталог: ctl")},
        {"identified", QString(), 0, true, true, {}, ident,
         QStringLiteral("IP: 10.0.0.5\nДоступен\nКаталог: ctl\nТип: FBD-10\ns/n: 102003\nПО: 3.14")},
        {"serial 0", QString(), 2, true, true, {}, typeOnly,
         QStringLiteral("IP: 10.0.0.5\nДоступен\nКаталог: ctl")},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.label);
        TPlc plc(nullptr);
        plc.SetType(c.type);
        plc.SetActive(c.active);
        plc.SetReachable(c.reachable);
        plc.SetIp(QStringLiteral("10.0.0.5"));
        plc.SetFolder(QStringLiteral("ctl"));
        // Identification reaches the controller only as encoded bytes in its shared state, as the
        // map thread would deliver them.
        plc.State()->SetIdent(c.ident.Encode());
        plc.SetName(c.name);
        plc.SetCScriptStatus(c.status);
        EXPECT_EQ(plc.Icon()->Hint(), c.want);
        EXPECT_TRUE(plc.Icon()->ShowHint());
    }
}

TEST(Plc, SectionRoundTripWithOptionalKeysLeftOut)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("map.ini"));
    // A stale key and a VAR5 left in the section show that saving replaces the whole section, not
    // just the keys it writes.
    ASSERT_TRUE(kortest::WriteAll(path, "[PLC0]\r\nStale=1\r\nVAR5=old;5;0;4;\r\n"));

    TPlc a(nullptr);
    a.SetName(QStringLiteral("Котёл №1"));
    a.SetIp(QStringLiteral("10.0.0.7"));
    a.SetFolder(QStringLiteral("kotel"));
    a.SetType(ptKor);
    a.SetActive(false);
    a.SetPosition(120, 340);
    a.SetSerNum(QStringLiteral("A-17"));
    // The dollar sign is plain text here and comes back unchanged.
    a.SetDescription(QStringLiteral("строка 1$строка 2"));
    TCScriptVarList vars;
    vars.AddCopy(MakeVar("counter", ctInt, 0, 0x100));
    vars.AddCopy(MakeVar("buf", ctShort, 10, 0x200));
    a.SetWatchList(vars);
    {
        TFastIni ini(path);
        a.SaveToIni(ini, QStringLiteral("PLC0"));
        ASSERT_TRUE(ini.Save()) << ini.LastError().toStdString();

        EXPECT_FALSE(ini.ValueExists(QStringLiteral("PLC0"), QStringLiteral("Stale")));
        // Only VAR0 and VAR1 exist for the two variables; VAR5 from the old file is gone.
        EXPECT_FALSE(ini.ValueExists(QStringLiteral("PLC0"), QStringLiteral("VAR2")));
        EXPECT_FALSE(ini.ValueExists(QStringLiteral("PLC0"), QStringLiteral("VAR5")));
        EXPECT_FALSE(ini.ValueExists(QStringLiteral("PLC0"), QStringLiteral("Scale"))) << "scale 0 is not written";
        EXPECT_FALSE(ini.ValueExists(QStringLiteral("PLC0"), QStringLiteral("User"))) << "empty author is not written";
        EXPECT_EQ(ini.ReadString(QStringLiteral("PLC0"), QStringLiteral("Type"), {}), QStringLiteral("KOR"));
        // Type is written as text, and an inactive controller as Active=0.
        EXPECT_EQ(ini.ReadString(QStringLiteral("PLC0"), QStringLiteral("Active"), {}), QStringLiteral("0"));
    }
    // Keys in their fixed order.
    const QByteArray text = kortest::ReadAll(path);
    qsizetype last = -1;
    for (const char *key : {"Name=", "IP=", "X=120", "Y=340", "Dir=", "Type=", "Active=", "Created=", "SerNum=",
                            "Description=", "VAR0=", "VAR1="}) {
        // A missing key gives -1, which also fails the comparison, so the loop checks that each
        // key is present and not only its order.
        const qsizetype at = text.indexOf(key);
        EXPECT_GT(at, last) << key;
        last = at;
    }

    TFastIni ini(path);
    TPlc b(nullptr);
    // A Created value set beforehand is replaced by the one in the file.
    b.SetCreated(QStringLiteral("other"));
    b.LoadFromIni(ini, QStringLiteral("PLC0"));
    EXPECT_EQ(b.Name(), a.Name());
    EXPECT_EQ(b.Ip(), QStringLiteral("10.0.0.7"));
    EXPECT_EQ(b.Folder(), QStringLiteral("kotel"));
    EXPECT_EQ(b.Type(), ptKor);
    EXPECT_FALSE(b.Active());
    EXPECT_EQ(b.Icon()->Left(), 120);
    EXPECT_EQ(b.Icon()->Top(), 340);
    EXPECT_EQ(b.Created(), a.Created());
    EXPECT_EQ(b.SerNum(), QStringLiteral("A-17"));
    EXPECT_EQ(b.Description(), QStringLiteral("строка 1$строка 2"));
    EXPECT_TRUE(b.User().isEmpty());
    EXPECT_EQ(b.Scale(), 0);
    ASSERT_EQ(b.WatchList().Count(), 2);
    EXPECT_EQ(b.WatchList().Get(1)->Name, QStringLiteral("buf"));
    EXPECT_EQ(b.CVarAreaStart(), 0x100u);
    // The area runs from the lowest address, 0x100, to the end of buf's ten shorts starting at
    // 0x200.
    EXPECT_EQ(b.CVarAreaLength(), 0x200 + 10 * CScriptElementSize(ctShort) - 0x100);
    EXPECT_EQ(b.State()->Ip(), QStringLiteral("10.0.0.7"));
    EXPECT_EQ(b.State()->Type.load(), ptKor);
    EXPECT_FALSE(b.State()->Active.load());
    EXPECT_EQ(b.State()->CVarArea().Start, 0x100u);
    EXPECT_TRUE(b.Icon()->Hint().startsWith(QStringLiteral("Котёл №1\nIP: 10.0.0.7")));
}

TEST(Plc, LoadReadsTypeExactlyAndKeepsWhatIsMissing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("map.ini"));
    // PLC0 has a lower-case type, PLC1 no type, PLC2 an out-of-range scale, and PLC7 does not
    // exist.
    ASSERT_TRUE(kortest::WriteAll(path, "[PLC0]\r\nType=fbd\r\nScale=2\r\n"
                                        "[PLC1]\r\nName=x\r\n"
                                        "[PLC2]\r\nType=FBD\r\nScale=9\r\n"));
    TFastIni ini(path);

    TPlc lower(nullptr);
    lower.SetUser(QStringLiteral("Иванов"));
    const QString created = lower.Created();
    lower.LoadFromIni(ini, QStringLiteral("PLC0"));
    // Type is compared with case: fbd, like a missing Type key, reads as ptCScript.
    EXPECT_EQ(lower.Type(), ptCScript) << "only upper-case FBD is an FBD controller";
    // Keys absent from the section leave name, address, position, user and creation time as they
    // were.
    EXPECT_EQ(lower.Name(), QStringLiteral("Неизвестно"));
    EXPECT_EQ(lower.Ip(), QStringLiteral("192.168.1.236"));
    EXPECT_EQ(lower.Icon()->Left(), 8);
    EXPECT_EQ(lower.User(), QStringLiteral("Иванов"));
    EXPECT_EQ(lower.Created(), created);
    EXPECT_EQ(lower.Scale(), 2);
    // Scale 2 gives an icon width of 128.
    EXPECT_EQ(lower.Icon()->Width(), 128);

    TPlc noType(nullptr);
    noType.LoadFromIni(ini, QStringLiteral("PLC1"));
    EXPECT_EQ(noType.Type(), ptCScript);

    TPlc badScale(nullptr);
    badScale.LoadFromIni(ini, QStringLiteral("PLC2"));
    EXPECT_EQ(badScale.Type(), ptFbd);
    EXPECT_EQ(badScale.Scale(), 0) << "a scale outside 1..3 becomes 0";
    EXPECT_TRUE(badScale.Icon()->AutoSize());

    TPlc untouched(nullptr);
    untouched.SetType(ptKor);
    untouched.LoadFromIni(ini, QStringLiteral("PLC7"));
    EXPECT_EQ(untouched.Type(), ptKor);
    // With no host the style is 0, so the unreachable KOR controller keeps the grey KOR picture
    // its SetType call gave.
    EXPECT_EQ(untouched.Icon()->Picture(), QStringLiteral("PNG_KOR_GRAY_0"));
    EXPECT_FALSE(untouched.Icon()->ShowHint()) << "a missing section changes nothing";
}

TEST(Plc, SetWatchListComputesAreaAndQueuesIt)
{
    TFakeHost host;
    TPlc plc(&host);

    TCScriptVarList vars;
    // Listed high address first: the area still starts at the lowest address and ends after the
    // four elements at 0x300.
    vars.AddCopy(MakeVar("hi", ctUChar, 4, 0x300));
    vars.AddCopy(MakeVar("lo", ctInt, 0, 0x010));
    plc.SetWatchList(vars);
    const std::uint16_t want = std::uint16_t(0x300 + 4 * CScriptElementSize(ctUChar) - 0x010);
    EXPECT_EQ(plc.WatchList().Count(), 2);
    EXPECT_EQ(plc.CVarAreaStart(), 0x010u);
    EXPECT_EQ(plc.CVarAreaLength(), want);
    EXPECT_EQ(plc.State()->CVarArea().Start, 0x010u);
    EXPECT_EQ(plc.State()->CVarArea().Length, want);
    // One task per SetWatchList call with a host, carrying the same start and length as the shared
    // state.
    ASSERT_EQ(host.Tasks.size(), 1u);
    EXPECT_EQ(host.Tasks[0].Plc, &plc);
    EXPECT_EQ(host.Tasks[0].Start, 0x010u);
    EXPECT_EQ(host.Tasks[0].Length, want);

    vars.Clear();
    plc.SetWatchList(vars);  // no variables: no area, and the thread is told so
    EXPECT_EQ(plc.CVarAreaStart(), 0u);
    EXPECT_EQ(plc.CVarAreaLength(), 0u);
    ASSERT_EQ(host.Tasks.size(), 2u);
    EXPECT_EQ(host.Tasks[1].Length, 0u);

    // With no host the call has nowhere to queue the area and must still complete.
    TPlc orphan(nullptr);
    orphan.SetWatchList(vars);  // no page: nothing to queue on
    EXPECT_EQ(orphan.WatchList().Count(), 0);
}

TEST(Plc, SharedStateMirrorsAndOutlivesTheController)
{
    TFakeHost host;
    host.MapPath = QStringLiteral("/data/maps/Котельная/");
    // Held outside the block so it outlives the controller, as a thread session's copy would.
    TPlcSharedStatePtr state;
    {
        TPlc plc(&host);
        state = plc.State();
        plc.SetType(ptCScript);
        plc.SetActive(false);
        plc.SetIp(QStringLiteral("10.1.2.3"));
        plc.SetUseLog(true);
        EXPECT_EQ(state->Type.load(), ptCScript);
        EXPECT_FALSE(state->Active.load());
        EXPECT_EQ(state->Ip(), QStringLiteral("10.1.2.3"));
        EXPECT_TRUE(state->UseLog.load());
        EXPECT_TRUE(state->LogPath().isEmpty()) << "no folder, no log";

        plc.SetFolder(QStringLiteral("plc1"));
        EXPECT_EQ(plc.GetFolderPath(), QStringLiteral("/data/maps/Котельная/plc1/"));
        // The log file is plc.log inside the controller folder, which is the map folder path plus
        // the folder name and a slash.
        EXPECT_EQ(state->LogPath(), QStringLiteral("/data/maps/Котельная/plc1/plc.log"));

        // The windows' requests go to the thread through the block.
        plc.State()->RequestEvents(500);
        // A request for 500 events is clamped to 280.
        EXPECT_EQ(state->PendingEventCount(), 280);

        TPlcSharedState::TEventBytes bits{};
        bits[34] = 0x80;
        // Event bits written through the shared state, as the thread would write them, are what
        // the controller reports.
        state->SetEventBits(bits);
        EXPECT_EQ(plc.EventBits()[34], 0x80);

        EXPECT_EQ(plc.GetTitle(), QStringLiteral("Неизвестно : 10.1.2.3"));
        EXPECT_FALSE(state->Removed.load());
    }
    EXPECT_TRUE(state->Removed.load()) << "a session still holding the block sees the controller gone";
}

TEST(Plc, FolderPathNeedsFolderAndMap)
{
    TFakeHost host;
    TPlc plc(&host);
    EXPECT_TRUE(plc.GetFolderPath().isEmpty()) << "no folder name";
    plc.SetFolder(QStringLiteral("a"));
    EXPECT_TRUE(plc.GetFolderPath().isEmpty()) << "map not known";
    host.MapPath = QStringLiteral("/m/");
    EXPECT_EQ(plc.GetFolderPath(), QStringLiteral("/m/a/"));

    TPlc orphan(nullptr);
    orphan.SetFolder(QStringLiteral("a"));
    EXPECT_TRUE(orphan.GetFolderPath().isEmpty()) << "no page";
}

TEST(Plc, ScaleSizesTheIcon)
{
    // Scales 1, 2 and 3 fix the width at 192, 128 and 64 and turn auto size off; 0 and any value
    // outside 1..3 give scale 0, auto size on and width 256.
    const struct { int scale, keptScale, width; bool autoSize; } kCases[] = {
        {1, 1, 192, false}, {2, 2, 128, false}, {3, 3, 64, false}, {0, 0, 256, true}, {7, 0, 256, true},
        {-1, 0, 256, true},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.scale);
        TPlc plc(nullptr);
        plc.SetPosition(30, 40);
        plc.SetScale(c.scale);
        plc.ApplyScale();
        EXPECT_EQ(plc.Scale(), c.keptScale);
        EXPECT_EQ(plc.Icon()->AutoSize(), c.autoSize);
        EXPECT_EQ(plc.Icon()->Width(), c.width);
        // The height keeps the base picture's proportions at every width.
        EXPECT_EQ(plc.Icon()->Height(), c.width * kPlcPictureBaseHeight / kPlcPictureBaseWidth);
        EXPECT_EQ(plc.Icon()->Left(), 30) << "scaling keeps the position";
        EXPECT_EQ(plc.Icon()->Top(), 40);
    }
}

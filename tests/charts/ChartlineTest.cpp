// Chart lines without a chart: ids and colours, find-or-add per kind, values
// by operation and kind, old points leaving, the nearest point, chart.ini
// sections, the poll against plain task queues, relinking and controllers
// that were deleted or moved.

#include <gtest/gtest.h>

#include "charts/ChartFixture.h"
#include "plc/Cscriptvars.h"
#include "shell/Fastini.h"

#include <cmath>
#include <functional>
#include <limits>

namespace {

using namespace charttest;

// These addresses serve only as keys for the fake maps' controller lookups.
const QString kIp1 = QStringLiteral("127.0.28.1");
const QString kIp2 = QStringLiteral("127.0.28.2");

class TChartLineTest : public ::testing::Test
{
protected:
    // The ini is never saved in these tests, so the path is never written. m_lines gets the maps
    // as its environment.
    TChartLineTest() : m_ini(QStringLiteral("/nonexistent/chart.ini"), true), m_lines(&m_maps)
    {
        // Swaps the clock for the test's lifetime, so every point is stamped with m_now and a test
        // can compare x against it.
        m_clock = std::make_unique<TScopedNowClock>([this] { return DateTimeToQDateTime(m_now); });
    }

    // Declared before m_lines, which keeps a pointer to it, so the maps are built first and
    // destroyed last.
    TFakeMaps m_maps;
    TFastIni m_ini;
    TChartLineList m_lines;
    TDateTime m_now = 46000.5;
    std::unique_ptr<TScopedNowClock> m_clock;
};

TEST_F(TChartLineTest, IdsCountFromOneAndTakeThePaletteColour)
{
    // The counter is global and keeps running across tests. Resetting it makes the first line here
    // get id 1.
    ChartLineCounter = 0;
    for (int i = 0; i < 17; ++i)
        m_lines.AddNetVar(nullptr, i, 1, QString());
    // The palette wraps after 16 colours, so id 17 takes the colour of id 1.
    const struct { int id; TColor colour; } kCases[] = {
        {1, clRed}, {2, clBlue}, {6, clBlack}, {16, clSkyBlue}, {17, clRed},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.id);
        const TChartLine *line = m_lines.Get(c.id - 1);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->Id, c.id);
        EXPECT_EQ(line->Color(), c.colour);
    }
    // Ids are never reused: a line made after a removal takes the next one.
    m_lines.Remove(m_lines.Get(0));
    // Seventeen lines were made, so the next id is 18 even though the line with id 1 is gone.
    EXPECT_EQ(m_lines.AddNetVar(nullptr, 99, 1, QString())->Id, 18);
}

TEST_F(TChartLineTest, FindOrAddKeepsOneLinePerSource)
{
    TPlc *a = m_maps.AddPlc(kIp1);
    TPlc *b = m_maps.AddPlc(kIp2);
    // Each case adds "first" then "second": the same line or a new one.
    using TAdd = std::function<TChartLine *(TChartLineList &)>;
    // same says whether the second call must return the first line. Names, dividers, sizes and the
    // channel's name are not part of a line's identity. Caption (case-sensitive), set point index,
    // variable type, group, controller, address and the kind itself are.
    const struct { const char *name; TAdd first, second; bool same; } kCases[] = {
        {"control point again", [&](auto &l) { return l.AddWp(nullptr, *a, ControlPoint("T1"), 3); },
         [&](auto &l) { return l.AddWp(nullptr, *a, ControlPoint("T1", 10), 3); }, true},
        {"control point, other caption", [&](auto &l) { return l.AddWp(nullptr, *a, ControlPoint("T1"), 3); },
         [&](auto &l) { return l.AddWp(nullptr, *a, ControlPoint("t1"), 3); }, false},
        {"control point, other controller", [&](auto &l) { return l.AddWp(nullptr, *a, ControlPoint("T1"), 3); },
         [&](auto &l) { return l.AddWp(nullptr, *b, ControlPoint("T1"), 3); }, false},
        {"set point again", [&](auto &l) { return l.AddSp(nullptr, *a, SetPoint("Уставка", 2)); },
         [&](auto &l) { return l.AddSp(nullptr, *a, SetPoint("Уставка", 2, 100)); }, true},
        {"set point, other index", [&](auto &l) { return l.AddSp(nullptr, *a, SetPoint("Уставка", 2)); },
         [&](auto &l) { return l.AddSp(nullptr, *a, SetPoint("Уставка", 4)); }, false},
        {"variable, other name", [&](auto &l) { return l.AddCVar(nullptr, *a, CVar("x", ctInt, 16)); },
         [&](auto &l) { return l.AddCVar(nullptr, *a, CVar("y", ctInt, 16, 2)); }, true},
        {"variable, other type", [&](auto &l) { return l.AddCVar(nullptr, *a, CVar("x", ctInt, 16)); },
         [&](auto &l) { return l.AddCVar(nullptr, *a, CVar("x", ctShort, 16)); }, false},
        {"network variable again", [&](auto &l) { return l.AddNetVar(nullptr, 5, 2, "a"); },
         [&](auto &l) { return l.AddNetVar(nullptr, 5, 2, "b"); }, true},
        {"network variable, other group", [&](auto &l) { return l.AddNetVar(nullptr, 5, 2, "a"); },
         [&](auto &l) { return l.AddNetVar(nullptr, 5, 3, "a"); }, false},
        {"variable is no network variable", [&](auto &l) { return l.AddCVar(nullptr, *a, CVar("x", 5, 2)); },
         [&](auto &l) { return l.AddNetVar(nullptr, 5, 2, "x"); }, false},
        {"input again", [&](auto &l) { return l.AddInOut(nullptr, *a, 41, "AI1"); },
         [&](auto &l) { return l.AddInOut(nullptr, *a, 41, "другое"); }, true},
        {"input, other controller", [&](auto &l) { return l.AddInOut(nullptr, *a, 41, "AI1"); },
         [&](auto &l) { return l.AddInOut(nullptr, *b, 41, "AI1"); }, false},
        {"KOR channel, other name", [&](auto &l) { return l.AddLmr(nullptr, *a, Lmr("t", 0x1000)); },
         [&](auto &l) { return l.AddLmr(nullptr, *a, Lmr("u", 0x1000)); }, true},
        {"KOR channel, other address", [&](auto &l) { return l.AddLmr(nullptr, *a, Lmr("t", 0x1000)); },
         [&](auto &l) { return l.AddLmr(nullptr, *a, Lmr("t", 0x1002)); }, false},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // A fresh list per case, so no earlier case's line is found by the first call.
        TChartLineList lines(&m_maps);
        TChartLine *first = c.first(lines);
        TChartLine *second = c.second(lines);
        EXPECT_EQ(first == second, c.same);
        EXPECT_EQ(lines.Count(), c.same ? 1 : 2);
        if (c.same) {
            // In the network variable case, the second call's name "b" must not replace the "a" of
            // the line it found.
            EXPECT_NE(first->Name, "b") << "a line found is returned unchanged";
        }
    }
}

TEST_F(TChartLineTest, NamesAndKindCodes)
{
    TPlc *a = m_maps.AddPlc(kIp1);
    TChartLine *wp = m_lines.AddWp(nullptr, *a, ControlPoint("Подача"), 0);
    TChartLine *net = m_lines.AddNetVar(nullptr, 1, 1, QString());
    TChartLine *cvar = m_lines.AddCVar(nullptr, *a, CVar("buf", ctShort, 8, 10));
    EXPECT_EQ(wp->Name, "Подача");
    // A variable line's name is built from the variable's type, name and size, here short, buf and
    // 10.
    EXPECT_EQ(cvar->Name, "short int buf[10]");
    wp->Name.clear();
    // An empty name falls back to the source's caption. A network variable with no name shows
    // "График".
    EXPECT_EQ(wp->DisplayName(), "Подача");
    EXPECT_EQ(net->DisplayName(), "График");
    EXPECT_EQ(wp->KindCode(), 0);
    EXPECT_EQ(net->KindCode(), 2);
    // The series title stays the name the line was made with.
    wp->Name = QStringLiteral("Новое");
    // Title is fixed when the line is made, so changing Name later does not change it.
    EXPECT_EQ(wp->Title(), "Подача");
    // A network variable belongs to no controller, so its PlcId stays 0.
    EXPECT_EQ(net->PlcId, 0u);
    EXPECT_EQ(wp->PlcId, a->State()->Id());
}

TEST_F(TChartLineTest, ValuesReachTheirLineByOperationAndKind)
{
    TPlc *a = m_maps.AddPlc(kIp1);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    enum TOp { Float, CVarRaw, LmrFloat };
    // Each case makes one line of the given kind, sets its multiplier and delivers one value by
    // the given operation. added says whether a point appears, and y gives its value.
    const struct { const char *name; int kind; double mul; TOp op; double value; quint32 raw; bool added; double y; } kCases[] = {
        {"control point float", pkControlPoint, 1, Float, 2.5, 0, true, 2.5},
        {"set point float", pkSetPoint, 1, Float, -4, 0, true, -4},
        {"multiplier 10", pkControlPoint, 10, Float, 1.5, 0, true, 15},
        {"float for a variable line", pkCScriptVar, 1, Float, 1, 0, false, 0},
        {"float for a KOR line", pkLmrItem, 1, Float, 1, 0, false, 0},
        {"raw char 0xFF", pkCScriptVar, 1, CVarRaw, 0, 0xFF, true, -1},
        {"raw char 0xFF, multiplier 3", pkCScriptVar, 3, CVarRaw, 0, 0xFF, true, -3},
        {"raw for a control point line", pkControlPoint, 1, CVarRaw, 0, 7, false, 0},
        {"KOR float", pkLmrItem, 2, LmrFloat, 0.25, 0, true, 0.5},
        {"KOR float for a set point line", pkSetPoint, 1, LmrFloat, 1, 0, false, 0},
        {"NaN", pkControlPoint, 1, Float, nan, 0, false, 0},
        {"infinity", pkSetPoint, 1, Float, inf, 0, false, 0},
        {"KOR NaN", pkLmrItem, 1, LmrFloat, nan, 0, false, 0},
        {"overflow by the multiplier", pkControlPoint, 1e300, Float, 1e30, 0, false, 0},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // A fresh list per case, so each line starts with no points.
        TChartLineList lines(&m_maps);
        TChartLine *line = nullptr;
        switch (c.kind) {
        case pkControlPoint: line = lines.AddWp(nullptr, *a, ControlPoint("p"), 0); break;
        case pkSetPoint: line = lines.AddSp(nullptr, *a, SetPoint("s", 0)); break;
        case pkCScriptVar: line = lines.AddCVar(nullptr, *a, CVar("c", ctChar, 4)); break;
        case pkLmrItem: line = lines.AddLmr(nullptr, *a, Lmr("k", 0x1000)); break;
        }
        // Mul scales every value delivered. For example, raw 0xFF read as a char gives -1, and
        // times 3 gives -3. 1e30 times 1e300 exceeds the double range, becomes infinity and is
        // dropped like NaN.
        line->Mul = c.mul;
        switch (c.op) {
        // The value is narrowed to float first, and NaN and infinity pass through the cast
        // unchanged.
        case Float: lines.SetFloatValue(line->Id, float(c.value)); break;
        case CVarRaw: lines.SetCVarValue(line->Id, c.raw); break;
        case LmrFloat: lines.SetLmrValue(line->Id, float(c.value)); break;
        }
        // A value delivered by the wrong operation for the line's kind is ignored, not converted.
        ASSERT_EQ(line->Points.Count(), c.added ? 1 : 0);
        if (c.added) {
            EXPECT_DOUBLE_EQ(line->Points.Y(0), c.y);
            EXPECT_DOUBLE_EQ(line->Points.X(0), m_now) << "plotted when the answer is handled";
        }
    }
    // An Id that no line has changes nothing.
    TChartLine *line = m_lines.AddWp(nullptr, *a, ControlPoint("p"), 0);
    // Lines are found by Id, so an Id no line has touches nothing.
    m_lines.SetFloatValue(line->Id + 1000, 1);
    EXPECT_EQ(line->Points.Count(), 0);
}

TEST_F(TChartLineTest, OlderPointsLeaveInOneStep)
{
    // Points are at x 1, 2 and 3. Every point whose x is at or before the cut leaves, so a cut at
    // 2 leaves only the point at 3, and a cut at 3 empties the store.
    const struct { const char *name; double x; int left; double first; } kCases[] = {
        {"before the first", 0.5, 3, 1},
        {"equal to the first", 1, 2, 2},
        {"between", 1.5, 2, 2},
        {"equal to a middle point", 2, 1, 3},
        {"at the last", 3, 0, 0},
        {"after the last", 9, 0, 0},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        TChartPointStore store;
        for (double x : {1.0, 2.0, 3.0})
            store.Add(x, x * 10);
        // The whole run of older points goes in one call, with no need to repeat it.
        DeleteOlderPoints(store, c.x);
        ASSERT_EQ(store.Count(), c.left);
        if (c.left) {
            EXPECT_EQ(store.X(0), c.first);
        }
    }
}

TEST_F(TChartLineTest, NearestPointIndex)
{
    TChartPointStore store;
    // An empty store has no nearest point and gives -1.
    EXPECT_EQ(NearestPointIndex(store, 1), -1);
    for (double x : {1.0, 2.0, 3.0})
        store.Add(x, 0);
    // Points are at x 1, 2 and 3. A point before the first or at or after the last gives -1.
    // Between two points the later one wins from the midpoint on: 1.4 gives 0, while 1.5 and 1.6
    // give 1.
    const struct { double x; int index; } kCases[] = {
        {0.5, -1}, {1, 0}, {1.4, 0}, {1.5, 1}, {1.6, 1}, {2.5, 2}, {2.9, 2}, {3, -1}, {4, -1},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(NearestPointIndex(store, c.x), c.index);
    }
}

TEST_F(TChartLineTest, PointsStayInTimeOrder)
{
    TChartPointStore store;
    store.Add(2, 20);
    store.Add(3, 30);
    // The clock was set back: the point goes in its place.
    EXPECT_EQ(store.Add(1, 10), 0);
    EXPECT_EQ(store.Add(3, 31), 3);
    EXPECT_EQ(store.X(0), 1);
    EXPECT_EQ(store.Y(3), 31);
}

// ---------------------------------------------------------------------------
// chart.ini

TEST_F(TChartLineTest, LineSectionsRoundTripPerKind)
{
    TPlc *a = m_maps.AddPlc(kIp1);
    // Index 7 and divider 10 must survive the save and load.
    TChartLine *wp = m_lines.AddWp(nullptr, *a, ControlPoint("Подача", 10), 7);
    TChartLine *cvar = m_lines.AddCVar(nullptr, *a, CVar("cnt", ctUShort, 32));
    // Boundary values, a negative index and the top of quint16 as group, must come back unchanged.
    TChartLine *net = m_lines.AddNetVar(nullptr, -3, 65535, QStringLiteral("Сеть"));
    TChartLine *io = m_lines.AddInOut(nullptr, *a, 31, QStringLiteral("T1"));
    TChartLine *lmr = m_lines.AddLmr(nullptr, *a, Lmr("Темп", 0x1000));
    TSetPoint sp = SetPoint("Уставка", 4, 100);
    sp.LowLimit = -50;
    sp.UpperLimit = 900;
    TChartLine *set = m_lines.AddSp(nullptr, *a, sp);
    wp->Mul = 2.5;
    net->SetColor(clTeal);
    io->SetPenWidth(3);
    lmr->SetPointsVisible(false);
    set->Name.clear();
    // Sections are named by the prefix, then LINE_ and the line's position counted from 0.
    m_lines.SaveToIni(m_ini, QStringLiteral("CHART_0_FR_1"));

    // Six lines were saved, so LINE_5 is the last section.
    EXPECT_TRUE(m_ini.SectionExists(QStringLiteral("CHART_0_FR_1LINE_5")));
    // LINE_2 is the network variable line, which has no controller and so no Ip key.
    EXPECT_FALSE(m_ini.ValueExists(QStringLiteral("CHART_0_FR_1LINE_2"), QStringLiteral("Ip")));
    // The variable line kept its multiplier of 1, and that value is not written.
    EXPECT_FALSE(m_ini.ValueExists(QStringLiteral("CHART_0_FR_1LINE_1"), QStringLiteral("Mul")));
    EXPECT_EQ(m_ini.ReadString(QStringLiteral("CHART_0_FR_1LINE_3"), QStringLiteral("Pen"), ""), "3");
    EXPECT_EQ(m_ini.ReadString(QStringLiteral("CHART_0_FR_1LINE_4"), QStringLiteral("Pointer"), ""), "0");
    // The variable is stored as its name, then type, size 0 and address 32, each followed by a
    // semicolon.
    EXPECT_EQ(m_ini.ReadString(QStringLiteral("CHART_0_FR_1LINE_1"), QStringLiteral("CVar"), ""), "cnt;4;0;32;");

    TChartLineList loaded(&m_maps);
    // Loading appends one line per section in section order, so index i matches the saved line i.
    loaded.LoadFromIni(nullptr, m_ini, QStringLiteral("CHART_0_FR_1"));
    ASSERT_EQ(loaded.Count(), 6);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const TChartLine *was = m_lines.Get(i);
        const TChartLine *now = loaded.Get(i);
        EXPECT_EQ(now->Type(), was->Type());
        EXPECT_EQ(now->Name, was->Name);
        EXPECT_EQ(now->Mul, was->Mul);
        EXPECT_EQ(now->Color(), was->Color());
        EXPECT_EQ(now->PenWidth(), was->PenWidth());
        EXPECT_EQ(now->PointsVisible(), was->PointsVisible());
        EXPECT_EQ(now->PlcId, was->PlcId);
        // Ids come from the global counter, so loaded lines get larger ids than the ones saved.
        EXPECT_GT(now->Id, was->Id) << "loaded lines take new ids";
    }
    EXPECT_EQ(loaded.Get(0)->Source.WpIndex, 7);
    EXPECT_EQ(loaded.Get(0)->Source.ControlPoint.Divider, 10u);
    EXPECT_TRUE(loaded.Get(1)->Source.CScriptVar.Equals(cvar->Source.CScriptVar));
    EXPECT_EQ(loaded.Get(2)->Source.NvIndex, -3);
    EXPECT_EQ(loaded.Get(2)->Source.NvGroup, 65535);
    EXPECT_EQ(loaded.Get(3)->Source.KorInOut, 31);
    EXPECT_TRUE(loaded.Get(4)->Source.LmrItem == lmr->Source.LmrItem);
    EXPECT_EQ(loaded.Get(5)->Source.SetPoint.Index, 4);
    EXPECT_EQ(loaded.Get(5)->Source.SetPoint.LowLimit, -50);
    EXPECT_EQ(loaded.Get(5)->Source.SetPoint.UpperLimit, 900);
    EXPECT_EQ(loaded.Get(5)->Source.SetPoint.Divider, 100u);
    EXPECT_EQ(loaded.Get(5)->Name, "") << "an empty name is stored and read as empty";
}

TEST_F(TChartLineTest, LoadingOneSection)
{
    m_maps.AddPlc(kIp1);
    // Writes the given keys into the named section and returns its name, so each case builds its
    // section inline.
    const auto section = [this](const char *name, std::initializer_list<std::pair<const char *, const char *>> keys) {
        for (const auto &[k, v] : keys)
            m_ini.WriteString(QString::fromUtf8(name), QString::fromUtf8(k), QString::fromUtf8(v));
        return QString::fromUtf8(name);
    };
    // loaded says whether LoadLine makes a line. A Type is needed, kind 7 is refused, and a
    // controller kind needs an Ip found on a map. A variable string that does not parse still
    // gives a line.
    const struct { const char *name; QString section; bool loaded; } kCases[] = {
        {"network variable keys alone", section("A", {{"Type", "3"}, {"NvIndex", "5"}, {"NvGroup", "2"}}), true},
        {"missing section", QStringLiteral("NONE"), false},
        {"no Type", section("B", {{"Name", "x"}}), false},
        {"kind 7", section("C", {{"Type", "7"}, {"Ip", "127.0.28.1"}}), false},
        {"address on no map", section("D", {{"Type", "1"}, {"Ip", "127.0.28.99"}, {"WpCaption", "x"}}), false},
        {"no address", section("E", {{"Type", "4"}, {"KorInOut", "1"}}), false},
        {"control point", section("F", {{"Type", "1"}, {"Ip", "127.0.28.1"}, {"WpCaption", "x"}}), true},
        {"variable that does not parse", section("G", {{"Type", "2"}, {"Ip", "127.0.28.1"}, {"CVar", "x;"}}), true},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        TChartLineList lines(&m_maps);
        EXPECT_EQ(lines.LoadLine(nullptr, m_ini, c.section), c.loaded);
        EXPECT_EQ(lines.Count(), c.loaded ? 1 : 0);
    }
    TChartLineList lines(&m_maps);
    ASSERT_TRUE(lines.LoadLine(nullptr, m_ini, QStringLiteral("A")));
    const TChartLine *net = lines.Get(0);
    EXPECT_EQ(net->Type(), pkNetVar);
    EXPECT_EQ(net->Source.NvIndex, 5);
    EXPECT_EQ(net->Source.NvGroup, 2);
    EXPECT_EQ(net->Name, "");
    EXPECT_EQ(net->Mul, 1.0);
    EXPECT_EQ(net->Color(), clBlack);
    EXPECT_EQ(net->PenWidth(), 1);
    EXPECT_TRUE(net->PointsVisible());
    ASSERT_TRUE(lines.LoadLine(nullptr, m_ini, QStringLiteral("F")));
    // A section with no WpDivider key reads divider 1, so old files without it still scale by 1.
    EXPECT_EQ(lines.Get(1)->Source.ControlPoint.Divider, 1u) << "no WpDivider reads 1";
}

TEST_F(TChartLineTest, ASectionThatGivesNoLineDoesNotHideTheNextOnes)
{
    m_maps.AddPlc(kIp1);
    // LINE_0 loads. LINE_1 names an address on no map and is skipped. LINE_2 loads as a set point.
    // Reading stops at the missing LINE_3, so LINE_4 is never reached.
    m_ini.WriteInteger(QStringLiteral("FLINE_0"), QStringLiteral("Type"), 3);
    m_ini.WriteInteger(QStringLiteral("FLINE_1"), QStringLiteral("Type"), 1);
    m_ini.WriteString(QStringLiteral("FLINE_1"), QStringLiteral("Ip"), QStringLiteral("127.0.28.77"));
    m_ini.WriteInteger(QStringLiteral("FLINE_2"), QStringLiteral("Type"), 6);
    m_ini.WriteString(QStringLiteral("FLINE_2"), QStringLiteral("Ip"), kIp1);
    m_ini.WriteInteger(QStringLiteral("FLINE_4"), QStringLiteral("Type"), 3);   // after a gap: not read
    // This line exists before the load and is gone after it, so loading replaces the list instead
    // of adding to it.
    m_lines.AddNetVar(nullptr, 40, 4, QString());
    m_lines.LoadFromIni(nullptr, m_ini, QStringLiteral("F"));
    ASSERT_EQ(m_lines.Count(), 2) << "the lines there before are freed, LINE_1 passed over";
    EXPECT_EQ(m_lines.Get(0)->Type(), pkNetVar);
    EXPECT_EQ(m_lines.Get(1)->Type(), pkSetPoint);
    // A set point section with no index reads -1.
    EXPECT_EQ(m_lines.Get(1)->Source.SetPoint.Index, -1);
}

// A chart holds kMaxChartLines lines: a new source beyond them is refused,
// one it already has is still found; chart.ini sections beyond them are left
// and counted.
TEST_F(TChartLineTest, AChartHoldsNoMoreLinesThanAWindowMakes)
{
    for (int i = 0; i < kMaxChartLines; ++i)
        ASSERT_NE(m_lines.AddNetVar(nullptr, i, 1, QString()), nullptr) << i;
    // Past the limit a new source gets null, while a source already shown still returns its line
    // without growing the list.
    EXPECT_EQ(m_lines.AddNetVar(nullptr, kMaxChartLines, 1, QString()), nullptr);
    EXPECT_EQ(m_lines.AddNetVar(nullptr, 3, 1, QString()), m_lines.Get(3));
    EXPECT_EQ(m_lines.Count(), kMaxChartLines);

    const int sections = kMaxChartLines + 3;
    for (int k = 0; k < sections; ++k) {
        const QString section = ChartLineSection(QStringLiteral("F"), k);
        m_ini.WriteInteger(section, QStringLiteral("Type"), 3);
        m_ini.WriteInteger(section, QStringLiteral("NvIndex"), k);
    }
    // Loading replaces the list and returns 3, the number of sections beyond the limit that were
    // left unread.
    EXPECT_EQ(m_lines.LoadFromIni(nullptr, m_ini, QStringLiteral("F")), 3);
    ASSERT_EQ(m_lines.Count(), kMaxChartLines);
    EXPECT_EQ(m_lines.Get(kMaxChartLines - 1)->Source.NvIndex, kMaxChartLines - 1);
    // LoadLine on its own also refuses a line once the list is full.
    EXPECT_FALSE(m_lines.LoadLine(nullptr, m_ini, ChartLineSection(QStringLiteral("F"), kMaxChartLines)));
    EXPECT_EQ(m_lines.Count(), kMaxChartLines);
}

TEST_F(TChartLineTest, ALineOfAControllerNoLongerOnAMapKeepsItsAddressInTheFile)
{
    TPlc *a = m_maps.AddPlc(kIp1);
    m_lines.AddInOut(nullptr, *a, 1, QStringLiteral("DI1"));
    // Saving after the controller is deleted still writes the address the line was made with.
    m_maps.Map(0).Plcs->DeletePlc(a);
    m_lines.SaveToIni(m_ini, QStringLiteral("P"));
    EXPECT_EQ(m_ini.ReadString(QStringLiteral("PLINE_0"), QStringLiteral("Ip"), QString()), kIp1);
}

// ---------------------------------------------------------------------------
// Poll against plain queues

TEST_F(TChartLineTest, PollQueuesOneReadPerReachableLine)
{
    TPlc *fbd = m_maps.AddPlc(kIp1);
    TPlc *off = m_maps.AddPlc(kIp2, ptFbd, false);
    TPlc *c = m_maps.AddPlc(QStringLiteral("127.0.28.3"), ptCScript);
    TPlc *kor = m_maps.AddPlc(QStringLiteral("127.0.28.4"), ptKor);
    // All four controllers are on map 0, so every read lands in this one queue.
    TMapTaskQueue &queue = *m_maps.Map(0).Queue;

    const TChartLine *wp = m_lines.AddWp(nullptr, *fbd, ControlPoint("a"), 5);
    // The controller is unreachable, so this line queues no read.
    m_lines.AddWp(nullptr, *off, ControlPoint("a"), 5);
    const TChartLine *sp = m_lines.AddSp(nullptr, *fbd, SetPoint("s", 3));
    // Index -1 means the set point is unknown, and it is not asked.
    m_lines.AddSp(nullptr, *fbd, SetPoint("unknown", -1));
    const TChartLine *cv = m_lines.AddCVar(nullptr, *c, CVar("v", ctInt, 100));
    // This variable at 0x3FFE, the default-constructed variable below and control point index 1024
    // are each left out. Of the nine lines, only four queue a read.
    m_lines.AddCVar(nullptr, *c, CVar("past the area", ctInt, 0x3FFE));
    m_lines.AddCVar(nullptr, *c, TCScriptVar());
    const TChartLine *lm = m_lines.AddLmr(nullptr, *kor, Lmr("k", 0x1000));
    m_lines.AddWp(nullptr, *fbd, ControlPoint("outside the area"), 1024);

    m_lines.Poll();
    EXPECT_EQ(queue.Count(), 4);
    EXPECT_TRUE(queue.IsReadOutstanding(tkReadChartControlPoint, wp->Id));
    EXPECT_TRUE(queue.IsReadOutstanding(tkReadChartSetPoint, sp->Id));
    EXPECT_TRUE(queue.IsReadOutstanding(tkReadChartCVar, cv->Id));
    EXPECT_TRUE(queue.IsReadOutstanding(tkReadChartKorValue, lm->Id));
    // Nothing more while they are out.
    m_lines.Poll();
    EXPECT_EQ(queue.Count(), 4);
    TMapTask task;
    ASSERT_TRUE(queue.Take(task));
    EXPECT_EQ(task.Kind, tkReadChartControlPoint);
    // The task's field at offset 4 holds the control point index, 5 here.
    EXPECT_EQ(task.GetI32(4), 5);
    queue.FinishTask(task);
    m_lines.Poll();
    // Finishing the task clears that line's outstanding read, so the next poll queues it again and
    // the count returns to four.
    EXPECT_EQ(queue.Count(), 4) << "the finished read is asked again";
}

TEST_F(TChartLineTest, PollSamplesValuesThatAreHeld)
{
    TPlc *fbd = m_maps.AddPlc(kIp1);
    TPlc *c = m_maps.AddPlc(kIp2, ptCScript);
    TChartLine *net = m_lines.AddNetVar(nullptr, 7, 1, QString());
    TChartLine *io = m_lines.AddInOut(nullptr, *fbd, 41, QStringLiteral("AI1"));
    TChartLine *cio = m_lines.AddInOut(nullptr, *c, 11, QStringLiteral("DO1"));
    TNetVar *var = m_maps.netVars.FindOrAdd(7, 1);

    m_lines.Poll();
    EXPECT_EQ(net->Points.Count(), 0) << "a network variable never received";
    EXPECT_EQ(io->Points.Count(), 0) << "no valid I/O state yet";
    // The C script controller's output line samples at once, before any status has been set.
    EXPECT_EQ(cio->Points.Count(), 1);

    // Updates above zero marks the variable as received, so the poll now samples Value.
    var->Updates = 1;
    var->Value = -12;
    TPlcIoState state;
    state.Ai1 = 3.5f;
    fbd->SetIoState(state, true);
    TCScriptStatus status;
    status.Bytes[0] = 0;
    c->SetCScriptStatus(status);
    m_lines.Poll();
    ASSERT_EQ(net->Points.Count(), 1);
    EXPECT_EQ(net->Points.Y(0), -12);
    ASSERT_EQ(io->Points.Count(), 1);
    EXPECT_EQ(io->Points.Y(0), 3.5);

    fbd->SetReachable(false);
    m_lines.Poll();
    // The point from the earlier poll stays, and no new one is added.
    EXPECT_EQ(io->Points.Count(), 1) << "an unreachable controller is not sampled";
}

// ---------------------------------------------------------------------------
// Controller changes

TEST_F(TChartLineTest, RelinkFindsMovedPointsByCaption)
{
    TPlc *a = m_maps.AddPlc(kIp1);
    TChartLine *moved = m_lines.AddWp(nullptr, *a, ControlPoint("T3"), 3);
    TChartLine *gone = m_lines.AddWp(nullptr, *a, ControlPoint("Исчезла"), 4);
    TChartLine *set = m_lines.AddSp(nullptr, *a, SetPoint("S1", 0));
    TControlPointList points;
    // T3 moves from index 3 to 5. Captions starting with T get divider 100 here, so the relinked
    // line must take 100.
    for (const char *caption : {"T0", "T1", "T2", "X", "Y", "T3"})
        points.Add(ControlPoint(QString::fromUtf8(caption), caption[0] == 'T' ? 100 : 1));
    m_lines.RelinkControlPoints(*a, points);
    EXPECT_EQ(moved->Source.WpIndex, 5);
    EXPECT_EQ(moved->Source.ControlPoint.Divider, 100u);
    EXPECT_EQ(gone->Source.WpIndex, 4) << "a caption no longer there keeps its index";

    TSetPointList setPoints;
    TSetPoint s = SetPoint("S0", 0);
    setPoints.Add(s);
    s = SetPoint("S1", 0, 10);
    s.LowLimit = 5;
    s.UpperLimit = 50;
    setPoints.Add(s);
    // S1 is found at position 1, and its index, divider and limits are taken from the new entry.
    m_lines.RelinkSetPoints(*a, setPoints);
    EXPECT_EQ(set->Source.SetPoint.Index, 1);
    EXPECT_EQ(set->Source.SetPoint.UpperLimit, 50);
    EXPECT_EQ(set->Title(), "S1");

    // The poll asks the new index.
    m_lines.Poll();
    TMapTask task;
    ASSERT_TRUE(m_maps.Map(0).Queue->Take(task));
    // The poll after relinking asks for index 5, the new position of T3.
    EXPECT_EQ(task.GetI32(4), 5);
}

TEST_F(TChartLineTest, RelinkTakesAVariableThatChangedUnderItsName)
{
    TPlc *a = m_maps.AddPlc(kIp1, ptCScript);
    TChartLine *line = m_lines.AddCVar(nullptr, *a, CVar("v", ctInt, 100));
    TCScriptVarList vars;
    // w sits at the line's old address but is not taken, because matching is by name. v's new type
    // and address are copied into the line.
    vars.AddCopy(CVar("w", ctInt, 100));
    vars.AddCopy(CVar("v", ctShort, 204));
    m_lines.RelinkCScriptVars(*a, vars);
    EXPECT_EQ(line->Source.CScriptVar.Adr, 204);
    EXPECT_EQ(line->Source.CScriptVar.Type, ctShort);
}

TEST_F(TChartLineTest, RemovingAControllersLinesLeavesTheOthers)
{
    TPlc *a = m_maps.AddPlc(kIp1);
    TPlc *b = m_maps.AddPlc(kIp2);
    m_lines.AddWp(nullptr, *a, ControlPoint("1"), 1);
    m_lines.AddInOut(nullptr, *b, 1, "b");
    m_lines.AddNetVar(nullptr, 1, 1, "n");
    m_lines.AddLmr(nullptr, *a, Lmr("k", 0x1000));
    m_lines.AddSp(nullptr, *a, SetPoint("s", 1));
    // Every line of controller a goes whatever its kind. b's input and the network variable stay,
    // in their order.
    m_lines.RemovePlcLines(*a);
    ASSERT_EQ(m_lines.Count(), 2);
    EXPECT_EQ(m_lines.Get(0)->Type(), pkPlcInOut);
    EXPECT_EQ(m_lines.Get(1)->Type(), pkNetVar);
}

// A controller moved to another map is a new object with a new id: the
// line finds it again by its address, and nothing of the old one is touched
// (AddressSanitizer watches the freed object).
TEST_F(TChartLineTest, AMovedControllerIsFoundAgainByItsAddress)
{
    TPlc *old = m_maps.AddPlc(kIp1);
    const std::uint64_t oldId = old->State()->Id();
    TChartLine *line = m_lines.AddWp(nullptr, *old, ControlPoint("p"), 2);
    // Once the controller is deleted no map holds it, so the poll below queues nothing.
    m_maps.Map(0).Plcs->DeletePlc(old);
    m_lines.Poll();
    EXPECT_EQ(m_maps.Map(0).Queue->Count(), 0);

    // The same address reappears as a new controller on a second map, with a queue of its own.
    m_maps.AddMap();
    TPlc *moved = m_maps.AddPlc(kIp1, ptFbd, true, 1);
    m_lines.Poll();
    EXPECT_EQ(m_maps.Map(1).Queue->Count(), 1) << "polled through the new map's thread";
    EXPECT_NE(line->PlcId, oldId);
    EXPECT_EQ(line->PlcId, moved->State()->Id());
    // Adding the same source on the new controller returns the relinked line instead of making a
    // second one.
    EXPECT_EQ(m_lines.AddWp(nullptr, *moved, ControlPoint("p"), 2), line);
}

} // namespace

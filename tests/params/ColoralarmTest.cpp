/*
 * Tests colour alarms: each alarm compares a value with its Value using its Operation code, and a
 * list returns the Color of the first alarm that holds, or the background passed in when none
 * does. Further tests cover the list's editing calls (Add with its defaults, Exchange, Get,
 * Assign, Equals and Delete). They also cover storage in an ini section as numbered O, V and C
 * keys, where loading stops at the first missing O key and saving leaves keys above its own count
 * untouched.
 */
#include <gtest/gtest.h>

#include "common/TestUtil.h"
#include "params/Coloralarm.h"
#include "shell/Fastini.h"

#include <QTemporaryDir>

#include <cmath>
#include <limits>

namespace {

// Background passed to ColorFor, unlike any alarm colour used here, so a returned background is
// told apart from a match.
constexpr TColor kBackground = 0x123456;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Appends through Add, which supplies the defaults, then overwrites the three fields the tests
// depend on.
void AddAlarm(TColorAlarmList &list, qint32 op, double value, TColor color)
{
    TColorAlarm *a = list.Add();
    a->Operation = op;
    a->Value = value;
    a->Color = color;
}

} // namespace

TEST(ColorAlarm, EachOperation)
{
    const struct {
        qint32 op;
        double v, x;
        bool holds;
    } kCases[] = {
        {coNone, 1, 1, false},
        {coEqual, 1, 1.0, true},
        {coEqual, 1, 0.9999, false},
        {coNotEqual, 1, 0.9999, true},
        {coNotEqual, 1, 1, false},
        {coGreater, 5, 5, false},
        {coGreater, 5, 5.5, true},
        {coGreaterOrEqual, 5, 5, true},
        {coGreaterOrEqual, 5, 4.9, false},
        {coLess, 5, 5, false},
        {coLess, -5, -6, true},
        {coLessOrEqual, 5, 5, true},
        {coLessOrEqual, 5, 5.1, false},
        {7, 0, 0, false},
        {-1, 0, 0, false},
        // An unknown value meets only "!=", whichever side is NaN.
        {coEqual, 0, kNaN, false},
        {coGreater, 0, kNaN, false},
        {coGreaterOrEqual, 0, kNaN, false},
        {coLess, 0, kNaN, false},
        {coLessOrEqual, 0, kNaN, false},
        {coNotEqual, 0, kNaN, true},
        {coLessOrEqual, kNaN, 0, false},
        {coNotEqual, kNaN, 0, true},
        {coNotEqual, kNaN, kNaN, true},
    };
    // Each comparison reads as x against Value: with Value 5, an x of 5.5 holds for coGreater.
    // coNone and the unknown codes 7 and -1 never hold.
    for (const auto &c : kCases) {
        SCOPED_TRACE(testing::Message() << "op " << c.op << " v " << c.v << " x " << c.x);
        TColorAlarm a;
        a.Operation = c.op;
        a.Value = c.v;
        EXPECT_EQ(a.Holds(c.x), c.holds);
    }
    EXPECT_EQ(ColorAlarmOpText(coNone), QStringLiteral("Нет"));
    EXPECT_EQ(ColorAlarmOpText(coNotEqual), QStringLiteral("!="));
    EXPECT_EQ(ColorAlarmOpText(coLessOrEqual), QStringLiteral("<="));
    // An operation outside the known codes has empty text.
    EXPECT_TRUE(ColorAlarmOpText(7).isEmpty());
}

TEST(ColorAlarmList, FirstMatchWins)
{
    TColorAlarmList redFirst;
    AddAlarm(redFirst, coGreater, 100, clRed);
    AddAlarm(redFirst, coGreater, 80, clYellow);

    TColorAlarmList yellowFirst;
    AddAlarm(yellowFirst, coGreater, 80, clYellow);
    AddAlarm(yellowFirst, coGreater, 100, clRed);

    // coNone and the unknown code 9 never hold, so ColorFor passes over them to the next alarm. A
    // value of 5 meets neither the < 0 nor the >= 10 alarm, so it gets the background.
    TColorAlarmList skipsNone;
    AddAlarm(skipsNone, coLess, 0, clBlue);
    AddAlarm(skipsNone, coNone, 0, clAqua); // would hold for everything if it counted
    AddAlarm(skipsNone, 9, 0, clAqua);
    AddAlarm(skipsNone, coGreaterOrEqual, 10, clGreen);

    // With NaN the == and <= alarms fail, so the != alarm gives the colour. With 0 the first alarm
    // already holds.
    TColorAlarmList unknownValue;
    AddAlarm(unknownValue, coEqual, 0, clRed);
    AddAlarm(unknownValue, coLessOrEqual, 1e9, clYellow);
    AddAlarm(unknownValue, coNotEqual, 0, clGray);

    const struct {
        const char *name;
        const TColorAlarmList &list;
        double x;
        TColor want;
    } kCases[] = {
        {"red first, 120", redFirst, 120, clRed},
        {"red first, 90", redFirst, 90, clYellow},
        {"red first, 50", redFirst, 50, kBackground},
        {"yellow first, 120", yellowFirst, 120, clYellow},
        {"none passed over, -1", skipsNone, -1, clBlue},
        {"none passed over, 10", skipsNone, 10, clGreen},
        {"none passed over, 5", skipsNone, 5, kBackground},
        {"NaN only meets !=", unknownValue, kNaN, clGray},
        {"number meets the first", unknownValue, 0, clRed},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.list.ColorFor(c.x, kBackground), c.want);
    }
    TColorAlarmList empty;
    EXPECT_EQ(empty.ColorFor(1, kBackground), kBackground);
}

TEST(ColorAlarmList, EditOperations)
{
    TColorAlarmList list;
    TColorAlarm *fresh = list.Add();
    EXPECT_EQ(fresh->Value, 0.0);
    EXPECT_EQ(fresh->Operation, coNone);
    EXPECT_EQ(fresh->Color, clWhite);
    fresh->Operation = coEqual;
    AddAlarm(list, coNone, 2, clRed);
    AddAlarm(list, coLess, 3, clBlue);

    EXPECT_FALSE(list.Exchange(0, 1)); // a coNone condition does not move
    // Index 3 is past the three alarms and -1 is below them, so these calls fail as well.
    EXPECT_FALSE(list.Exchange(2, 3));
    EXPECT_FALSE(list.Exchange(-1, 0));
    EXPECT_EQ(list.Get(1)->Operation, coNone);
    EXPECT_TRUE(list.Exchange(0, 2));
    EXPECT_EQ(list.Get(0)->Operation, coLess);
    EXPECT_EQ(list.Get(2)->Operation, coEqual);
    EXPECT_EQ(list.Get(3), nullptr);
    EXPECT_EQ(list.Get(-1), nullptr);

    // Assign replaces the one alarm already in copy with new objects holding list's values, so the
    // pointers differ while Equals holds. Assigning a list to itself leaves it unchanged.
    TColorAlarmList copy;
    AddAlarm(copy, coEqual, 9, clBlack);
    copy.Assign(list);
    EXPECT_TRUE(copy.Equals(list));
    EXPECT_NE(copy.Get(0), list.Get(0));
    copy.Assign(copy);
    EXPECT_TRUE(copy.Equals(list));

    copy.Get(1)->Color = clGreen;
    EXPECT_FALSE(copy.Equals(list));
    copy.Get(1)->Color = clRed;
    copy.Delete(2);
    // Delete(5) is out of range and removes nothing, which leaves two alarms.
    copy.Delete(5);
    EXPECT_EQ(copy.Count(), 2);
    EXPECT_FALSE(copy.Equals(list));

    TColorAlarmList a, b;
    AddAlarm(a, coNotEqual, kNaN, clRed);
    AddAlarm(b, coNotEqual, kNaN, clRed);
    EXPECT_FALSE(a.Equals(b)); // a NaN value is never equal
}

TEST(ColorAlarmList, IniRoundTrip)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("map.ini");
    TColorAlarmList list;
    AddAlarm(list, coGreater, 100.25, clRed);
    AddAlarm(list, coNone, -3.5, clBtnFace); // system colours are kept as they are
    AddAlarm(list, 42, 1e6, 0x00ABCDEF);     // an unknown operation is stored unchanged
    {
        // Keys are numbered per alarm: coGreater is stored as its code 3, the value with six
        // decimals, and clRed as the decimal 255.
        TFastIni ini(path, true);
        list.Save(ini, "Param3");
        EXPECT_EQ(ini.ReadString("Param3", "O0", ""), QStringLiteral("3"));
        EXPECT_EQ(ini.ReadString("Param3", "V0", ""), QStringLiteral("100.250000"));
        EXPECT_EQ(ini.ReadString("Param3", "C0", ""), QStringLiteral("255"));
        ASSERT_TRUE(ini.Save());
    }
    TFastIni ini(path);
    TColorAlarmList back;
    // The stale alarm in back shows that Load replaces the list instead of appending to it.
    AddAlarm(back, coEqual, 1, clBlack);
    // The lower-case section name still finds Param3, as the Equals check requires.
    back.Load(ini, "param3");
    EXPECT_TRUE(back.Equals(list));
    EXPECT_EQ(back.ColorFor(150, kBackground), clRed);
}

TEST(ColorAlarmList, LoadGapsAndDefaults)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("map.ini");
    ASSERT_TRUE(kortest::WriteAll(path, "[A]\r\nO0=1\r\nV0=2.5\r\nC0=255\r\nO1=3\r\n"
                                        "[B]\r\nO0=5\r\nO2=5\r\n"
                                        "[C]\r\nV0=1\r\nC0=1\r\n"));
    const TFastIni ini(path);

    TColorAlarmList list;
    // Section A has O0 and O1, so two alarms load. The second has only an operation and takes the
    // defaults: value 0 and clWhite.
    list.Load(ini, "A");
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Get(1)->Operation, coGreater);
    EXPECT_EQ(list.Get(1)->Value, 0.0);
    EXPECT_EQ(list.Get(1)->Color, clWhite);

    // B lacks O1, so loading stops after one alarm and O2 is never reached. C has no O0, and a
    // missing section gives nothing; each load empties the list first.
    list.Load(ini, "B");
    EXPECT_EQ(list.Count(), 1);
    list.Load(ini, "C");
    EXPECT_EQ(list.Count(), 0);
    list.Load(ini, "missing");
    EXPECT_EQ(list.Count(), 0);
}

TEST(ColorAlarmList, SaveLeavesLongerListKeys)
{
    QTemporaryDir dir;
    TFastIni ini(dir.filePath("map.ini"), true);
    TColorAlarmList four;
    for (int i = 0; i < 4; ++i)
        AddAlarm(four, coEqual, i, clRed);
    four.Save(ini, "S");

    TColorAlarmList two;
    AddAlarm(two, coLess, 10, clBlue);
    AddAlarm(two, coLess, 20, clBlue);
    // Save writes only indexes 0 and 1, so O2, O3 and their values from the four-alarm save remain
    // and load after the two new alarms.
    two.Save(ini, "S");

    TColorAlarmList back;
    back.Load(ini, "S");
    ASSERT_EQ(back.Count(), 4);
    EXPECT_EQ(back.Get(1)->Value, 20.0);
    EXPECT_EQ(back.Get(2)->Value, 2.0);
    EXPECT_EQ(back.Get(3)->Operation, coEqual);

    // Erasing the section first removes the old keys, so the reload matches the two-alarm list
    // exactly.
    ini.EraseSection("S");
    two.Save(ini, "S");
    back.Load(ini, "S");
    EXPECT_TRUE(back.Equals(two));
}

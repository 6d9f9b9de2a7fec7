/*
 * Checks the text of event kinds and conditions, the Add, Get and Clear behaviour of the event
 * list, and how the coil count and active-event lookup treat the event bit array.
 */
#include <gtest/gtest.h>

#include "plc/Fbdevents.h"

TEST(FbdEvent, KindAndConditionTexts)
{
    // Kinds 0 to 3 have names of their own; any other kind, such as 4, 9 or 255, gives empty text.
    const struct { int kind; const char16_t *text; } kKinds[] = {
        {0, u"Информация"}, {1, u"Уведомление"}, {2, u"Предупреждение"}, {3, u"Ошибка"}, {4, u""}, {9, u""}, {255, u""},
    };
    for (const auto &c : kKinds) {
        TFbdEvent e;
        e.Kind = std::uint8_t(c.kind);
        EXPECT_EQ(e.GetKindText(), QString::fromUtf16(c.text)) << c.kind;
    }
    // Conditions 0 to 3 print ==, !=, > or < before the signed value, with INT32_MIN written in
    // full; condition 4 and above give empty text whatever the value.
    const struct { int condition; std::int32_t value; const char *text; } kConditions[] = {
        {0, 0, "== 0"}, {1, 17, "!= 17"}, {2, -5, "> -5"}, {3, 2147483647, "< 2147483647"},
        {3, -2147483647 - 1, "< -2147483648"}, {4, 1, ""}, {4, -5, ""}, {255, 0, ""},
    };
    for (const auto &c : kConditions) {
        TFbdEvent e;
        e.Condition = std::uint8_t(c.condition);
        e.Value = c.value;
        EXPECT_EQ(e.GetConditionText(), QLatin1StringView(c.text)) << c.condition << " " << c.value;
    }
}

TEST(FbdEventList, AddGetClear)
{
    TFbdEventList list;
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    // Get on an index outside the list returns null instead of failing.
    EXPECT_EQ(list.Get(0), nullptr);

    TFbdEvent &first = list.Add();
    EXPECT_TRUE(first.Name.isEmpty());
    EXPECT_TRUE(first.Text.isEmpty());
    EXPECT_EQ(first.Kind, 0);
    EXPECT_EQ(first.Condition, 0);
    EXPECT_EQ(first.Value, 0);
    first.Name = QStringLiteral("Авария");
    for (int i = 0; i < 50; ++i)
        list.Add().Value = i;  // growing the list keeps earlier events where they are
    // The reference from the first Add must still point at element 0 after 50 more additions.
    EXPECT_EQ(&first, list.Get(0));
    EXPECT_EQ(list.Get(0)->Name, QStringLiteral("Авария"));
    EXPECT_EQ(list.Get(50)->Value, 49);
    EXPECT_EQ(list.Get(-1), nullptr);
    EXPECT_EQ(list.Get(list.Count()), nullptr);

    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    list.Add();
    EXPECT_EQ(list.Count(), 1) << "usable after Clear";
}

TEST(FbdEventList, EventCoilsStayWithinTheBits)
{
    TFbdEventList list;
    for (int i = 0; i < 300; ++i)
        list.Add();
    // After 300 additions the coil count stops at kMaxFbdEvents; after Clear and one Add it is 1.
    EXPECT_EQ(list.GetCoilCount(), kMaxFbdEvents);
    list.Clear();
    list.Add();
    EXPECT_EQ(list.GetCoilCount(), 1);

    TFbdEventBits bits{};
    // Event n is bit n%8 of byte n/8, so event 15 is 0x80 in byte 1 and event 279 (34·8+7) is 0x80
    // in byte 34; indices past 279 or below 0 read as inactive.
    bits[0] = 0x01;   // event 0
    bits[1] = 0x80;   // event 15
    bits[34] = 0x80;  // event 279, the last one
    const struct { int event; bool active; } kCases[] = {
        {0, true}, {1, false}, {15, true}, {16, false}, {279, true}, {280, false}, {1000, false}, {-1, false},
    };
    for (const auto &c : kCases)
        EXPECT_EQ(IsFbdEventActive(bits, c.event), c.active) << c.event;
}

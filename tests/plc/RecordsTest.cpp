/*
 * Checks the fixed-size byte records exchanged with controllers and the helpers built on them. It
 * covers decoding and encoding of I/O state, identification, control and set points, channel items
 * and the user table, and channel numbers with their menu names and titles. It also covers values
 * scaled by a divider and formatted with the user's decimal separator, caption matching in point
 * lists, channel items in ini files and row editing in the user table. Images are written byte by
 * byte at the record offsets, and a buffer shorter than the record makes each Decode fail.
 */
#include <gtest/gtest.h>

#include "plc/Fbd.h"
#include "plc/Lmritem.h"
#include "plc/Plcdata.h"
#include "plc/Recordbytes.h"
#include "shell/Codepage.h"
#include "shell/Fastini.h"

#include <QLocale>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>

namespace {

// Views a byte array, such as an Encode result, as a QByteArrayView so it compares directly with a
// QByteArray image.
QByteArrayView View(const auto &bytes)
{
    return QByteArrayView(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

// Writes through the plcbytes helpers at any byte offset, so odd offsets need no alignment.
void PutF(QByteArray &b, int offset, float v)
{
    plcbytes::PutFloat(reinterpret_cast<std::uint8_t *>(b.data()) + offset, v);
}

void Put16(QByteArray &b, int offset, std::uint16_t v)
{
    plcbytes::Put16(reinterpret_cast<std::uint8_t *>(b.data()) + offset, v);
}

// Registers 0..40 as an FBD controller sends them.
QByteArray IoStateImage()
{
    // Layout the tests rely on: DO bits at 0, DI bits at 2, reserved 4..31, five temperatures from
    // 32, AI1 at 52, AI2 at 56, fault bits at 60, AO1 at 62 and AO2 at 66. Day and month sit at 70
    // and 71, year at 72, second and minute at 74 and 75, hour at 76 and battery voltage at 78,
    // for 82 bytes in all.
    QByteArray b(TPlcIoState::kSize, '\0');
    Put16(b, 0, 0x0401);  // DO1 and DO11
    Put16(b, 2, 0x0202);  // DI2 and DI10
    for (int i = 4; i < 32; ++i)
        b[i] = char(i);   // reserved bytes survive a round trip
    for (int i = 0; i < 5; ++i)
        PutF(b, 32 + 4 * i, 20.5f + float(i));
    PutF(b, 52, 4.25f);
    PutF(b, 56, -1.5f);
    Put16(b, 60, 0x0001);  // T1 faulty
    PutF(b, 62, 7.0f);
    PutF(b, 66, 8.5f);
    b[70] = 31;
    b[71] = 12;
    Put16(b, 72, 2024);
    b[74] = 59;
    b[75] = 58;
    Put16(b, 76, 23);
    PutF(b, 78, 3.25f);
    return b;
}

// Switches the default locale for one test and back.
class TLocaleScope
{
public:
    // m_saved is constructed before this body runs, so it holds the default that was in force
    // before the switch.
    explicit TLocaleScope(const QLocale &locale) { QLocale::setDefault(locale); }
    ~TLocaleScope() { QLocale::setDefault(m_saved); }

private:
    QLocale m_saved;
};

} // namespace

TEST(PlcIoState, DecodesEveryFieldAndRoundTrips)
{
    const QByteArray image = IoStateImage();
    TPlcIoState s;
    ASSERT_TRUE(TPlcIoState::Decode(image, s));
    EXPECT_EQ(s.DoBits, 0x0401);
    EXPECT_EQ(s.DiBits, 0x0202);
    EXPECT_FLOAT_EQ(s.T[4], 24.5f);
    EXPECT_FLOAT_EQ(s.Ai2, -1.5f);
    EXPECT_FLOAT_EQ(s.Ao2, 8.5f);  // offset 66: not aligned
    EXPECT_EQ(s.Day, 31);
    EXPECT_EQ(s.Month, 12);
    EXPECT_EQ(s.Year, 2024);
    EXPECT_EQ(s.Second, 59);
    EXPECT_EQ(s.Minute, 58);
    EXPECT_EQ(s.Hour, 23);
    EXPECT_FLOAT_EQ(s.Ubat, 3.25f);
    EXPECT_EQ(View(s.Encode()), QByteArrayView(image));

    TPlcIoState untouched;
    untouched.DoBits = 77;
    // 81 bytes, one short of the image: Decode fails and leaves the target's fields as they were.
    EXPECT_FALSE(TPlcIoState::Decode(image.left(81), untouched));
    EXPECT_EQ(untouched.DoBits, 77);
}

TEST(PlcIoState, ChannelValuesAndFaults)
{
    TPlcIoState s;
    ASSERT_TRUE(TPlcIoState::Decode(IoStateImage(), s));
    // Channels 1..10 are DI1..DI10, 11..21 DO1..DO11, 31..35 T1..T5, 41 and 42 AI1 and AI2, 51 and
    // 52 AO1 and AO2, and 61 the battery voltage. With DI bits 0x0202, channel 2 reads 1 and
    // channel 1 reads 0; T1 fails because fault bit 0 is set, and numbers in the gaps fail.
    const struct { TIoChannel channel; bool ok; double value; } kCases[] = {
        {1, true, 0.0}, {2, true, 1.0}, {10, true, 1.0},
        {11, true, 1.0}, {12, true, 0.0}, {21, true, 1.0},
        {31, false, 0}, {32, true, 21.5}, {35, true, 24.5},
        {41, true, 4.25}, {42, true, -1.5}, {51, true, 7.0}, {52, true, 8.5}, {61, true, 3.25},
        {0, false, 0}, {-1, false, 0}, {22, false, 0}, {30, false, 0}, {36, false, 0},
        {43, false, 0}, {53, false, 0}, {62, false, 0},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.channel);
        double v = -999;
        EXPECT_EQ(s.GetChannelValue(c.channel, v), c.ok);
        EXPECT_DOUBLE_EQ(v, c.ok ? c.value : -999) << "a failed read leaves the value alone";
    }

    s.FaultBits = 0x0060;  // AI1 and AI2 faulty, temperatures fine
    double v = 0;
    EXPECT_FALSE(s.GetChannelValue(kIoChannelAi1, v));
    EXPECT_FALSE(s.GetChannelValue(kIoChannelAi2, v));
    // With bit 0 now clear, T1 reads its image value of 20.5.
    EXPECT_TRUE(s.GetChannelValue(31, v));
    EXPECT_DOUBLE_EQ(v, 20.5);
}

TEST(IoChannelNames, MenuNamesAndTitles)
{
    // Menu names are the lower-case forms used inside a phrase and titles start with a capital;
    // channels outside the known ranges give empty text for both.
    const struct { TIoChannel channel; const char16_t *menu, *title; } kCases[] = {
        {1, u"вход DI1", u"Вход DI1"},
        {10, u"вход DI10", u"Вход DI10"},
        {15, u"выход DO5", u"Выход DO5"},
        {21, u"выход DO11", u"Выход DO11"},
        {33, u"температуру T3", u"Температура T3"},
        {41, u"вход AI1", u"Вход AI1"},
        {42, u"вход AI2", u"Вход AI2"},
        {51, u"выход AO1", u"Выход AO1"},
        {52, u"выход AO2", u"Выход AO2"},
        {61, u"напряжение батареи UBAT", u"Напряжение батареи UBAT"},
        {0, u"", u""}, {22, u"", u""}, {36, u"", u""}, {-3, u"", u""},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.channel);
        EXPECT_EQ(GetIoChannelMenuName(c.channel), QString::fromUtf16(c.menu));
        EXPECT_EQ(GetIoChannelTitle(c.channel), QString::fromUtf16(c.title));
    }
}

TEST(PlcIdent, SerialNumberAndTypeText)
{
    // Layout: firmware major and minor at 0 and 1, serial parts at 2, 3 and 4 (16 bits), type text
    // in bytes 8 to 23, then reserved bytes.
    QByteArray b(TPlcIdent::kSize, '\0');
    b[0] = 3;
    b[1] = 14;
    b[2] = 1;
    b[3] = 2;
    Put16(b, 4, 3);
    b.replace(8, 16, QByteArray(16, 'K'));  // no terminator: ends with the field
    b[24] = 'X';                             // reserved, not part of the text
    TPlcIdent id;
    ASSERT_TRUE(TPlcIdent::Decode(b, id));
    EXPECT_EQ(id.FirmwareMajor, 3);
    EXPECT_EQ(id.FirmwareMinor, 14);
    // The serial joins its parts as high x 100000 + mid x 1000 + low, so 1, 2 and 3 give 102003.
    EXPECT_EQ(id.GetSerialNumber(), 1u * 100000 + 2u * 1000 + 3);
    EXPECT_EQ(id.TypeText, QString(16, u'K'));
    EXPECT_EQ(View(id.Encode()), QByteArrayView(b));

    // Type text goes through the ANSI code page both ways, so Cyrillic survives; the text ends at
    // its first zero byte.
    const QByteArray cyr = StringToAnsi(u"КОРВЕЛ-ПЛК");
    b.replace(8, 16, cyr + QByteArray(16 - cyr.size(), '\0'));
    b[8 + cyr.size() + 1] = 'Z';  // after the zero byte: ignored
    ASSERT_TRUE(TPlcIdent::Decode(b, id));
    EXPECT_EQ(id.TypeText, QStringLiteral("КОРВЕЛ-ПЛК"));

    EXPECT_EQ(TPlcIdent().GetSerialNumber(), 0u) << "0 = not identified";
    EXPECT_FALSE(TPlcIdent::Decode(b.left(71), id));
    // The largest parts do not overflow.
    id.SerialHigh = 255;
    id.SerialMid = 255;
    id.SerialLow = 65535;
    // 255 x 100000 + 255 x 1000 + 65535 = 25,820,535, well inside 32 bits.
    EXPECT_EQ(id.GetSerialNumber(), 255u * 100000 + 255u * 1000 + 65535);
}

TEST(DividerFormat, MasksDecimalsAndSeparator)
{
    // Only exact powers of ten from 10 to 10000 give decimals, one per zero; every other divider,
    // 0 and 1 included, gives none.
    const struct { std::uint32_t divider; const char *mask; } kMasks[] = {
        {10, "0.0"}, {100, "0.00"}, {1000, "0.000"}, {10000, "0.0000"},
        {0, "0"}, {1, "0"}, {7, "0"}, {100000, "0"},
    };
    for (const auto &m : kMasks) {
        TSetPoint p;
        p.Divider = m.divider;
        EXPECT_EQ(p.GetValueFormat(), QLatin1StringView(m.mask)) << m.divider;
    }

    // Rounding is half away from zero on the written decimal: 2.675 and -1.005 round up in size
    // although their nearest doubles lie just below the half. A negative result that rounds to
    // zero prints without a minus, and carries reach the integer part, as 9.996 becomes 10.00.
    const struct { double value; int decimals; const char *text; } kCases[] = {
        {12.345f, 2, "12.35"}, {12.345f, 0, "12"}, {0.125, 2, "0.13"}, {2.675, 2, "2.68"},
        {9.996, 2, "10.00"}, {99.95, 1, "100.0"}, {-0.001, 2, "0.00"}, {-1.005, 2, "-1.01"},
        {0.5, 0, "1"}, {-0.5, 0, "-1"}, {-0.4, 0, "0"}, {0.05, 4, "0.0500"},
        {1e10, 0, "10000000000"}, {1e-7, 3, "0.000"}, {123456.789, 1, "123456.8"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FormatFixed(c.value, c.decimals, u"."), QLatin1StringView(c.text));
    }
}

TEST(DividerFormat, ControlAndSetPointsUseTheUserSeparator)
{
    TControlPoint cp;
    cp.Divider = 100;
    cp.Value = 12.345f;
    TSetPoint sp;
    sp.Divider = 10;
    sp.LowLimit = -50;
    sp.UpperLimit = 1000;
    sp.Value = 2.5f;
    {
        // The separator comes from the default locale, a comma here. Limits are divided by the
        // divider (-50 / 10 and 1000 / 10), and FormatRaw divides its argument the same way, 25 /
        // 10.
        TLocaleScope scope(QLocale(QLocale::Russian, QLocale::Russia));
        EXPECT_EQ(cp.FormatValue(), QStringLiteral("12,35"));
        EXPECT_EQ(sp.FormatLowLimit(), QStringLiteral("-5,0"));
        EXPECT_EQ(sp.FormatUpperLimit(), QStringLiteral("100,0"));
        EXPECT_EQ(sp.FormatValue(), QStringLiteral("2,5"));
        EXPECT_EQ(sp.FormatRaw(25), QStringLiteral("2,5"));
    }
    {
        TLocaleScope scope(QLocale::c());
        EXPECT_EQ(cp.FormatValue(), QStringLiteral("12.35"));
        cp.Divider = 1;
        EXPECT_EQ(cp.FormatValue(), QStringLiteral("12"));
    }

    // Divider 0 counts as 1; the divider is unsigned.
    sp.Divider = 0;
    EXPECT_EQ(sp.FormatLowLimit(), QStringLiteral("-50"));
    EXPECT_DOUBLE_EQ(sp.GetLowLimitValue(), -50.0);
    sp.Divider = 0xFFFFFFFFu;
    sp.UpperLimit = -1;
    EXPECT_GT(sp.GetUpperLimitValue(), -1.0);  // -1 / 4294967295, not -1 / -1
    sp.Divider = 1000;
    sp.UpperLimit = 12345;
    EXPECT_DOUBLE_EQ(sp.GetUpperLimitValue(), 12.345);
    // The value is already real: never divided.
    sp.Value = 2.5f;
    TLocaleScope scope(QLocale::c());
    // Divider 1000 gives three decimals, applied to the undivided value 2.5.
    EXPECT_EQ(sp.FormatValue(), QStringLiteral("2.500"));
}

TEST(FbdPoints, DescriptionsDecodeWithCaptionsToTheFieldEnd)
{
    // Control point: divider at 0, caption in bytes 4 to 85, value float at 86; the description is
    // the first 86 bytes.
    QByteArray cp(TControlPoint::kSize, '\0');
    Put16(cp, 0, 1000);
    cp.replace(4, 82, QByteArray(82, 'A'));  // caption fills its field
    PutF(cp, 86, 1.5f);
    TControlPoint c;
    // Decoding only the description leaves Value at its default; the full record then adds it.
    ASSERT_TRUE(TControlPoint::DecodeDescription(cp.left(86), c));
    EXPECT_EQ(c.Divider, 1000u);
    EXPECT_EQ(c.Caption, QString(82, u'A'));
    EXPECT_EQ(c.Value, 0.0f);
    ASSERT_TRUE(TControlPoint::Decode(cp, c));
    EXPECT_EQ(c.Value, 1.5f);
    EXPECT_EQ(View(c.Encode()), QByteArrayView(cp));
    EXPECT_FALSE(TControlPoint::DecodeDescription(cp.left(85), c));

    // Set point: divider at 0, signed low and upper limits at 4 and 8, caption from 12 up to 92,
    // and a 16-bit field at 92 kept as read. The value float is at 94 and the index at 98, and the
    // description is the first 94 bytes.
    QByteArray sp(TSetPoint::kSize, '\0');
    plcbytes::Put32(reinterpret_cast<std::uint8_t *>(sp.data()), 10);
    plcbytes::Put32(reinterpret_cast<std::uint8_t *>(sp.data()) + 4, std::uint32_t(-300));
    plcbytes::Put32(reinterpret_cast<std::uint8_t *>(sp.data()) + 8, 900);
    const QByteArray caption = StringToAnsi(u"Уставка котла");
    sp.replace(12, caption.size(), caption);
    Put16(sp, 92, 0xBEEF);
    PutF(sp, 94, -12.5f);
    plcbytes::Put32(reinterpret_cast<std::uint8_t *>(sp.data()) + 98, 4);
    TSetPoint s;
    ASSERT_TRUE(TSetPoint::Decode(sp, s));
    EXPECT_EQ(s.LowLimit, -300);
    EXPECT_EQ(s.UpperLimit, 900);
    EXPECT_EQ(s.Caption, QStringLiteral("Уставка котла"));
    EXPECT_EQ(s.Value, -12.5f);
    EXPECT_EQ(s.Index, 4);
    EXPECT_EQ(View(s.Encode()), QByteArrayView(sp));
    EXPECT_EQ(View(s.EncodeDescription()), sp.left(94));
    EXPECT_FALSE(TSetPoint::DecodeDescription(sp.left(93), s));
}

// A caption kept in a map file comes back cut to 79 characters, line breaks
// as blanks and without the blanks at its end; it must still name the
// controller's point, and no other.
TEST(FbdPointLists, SameCaptionComparesTheStoredForm)
{
    // Trailing blanks are dropped, but leading blanks, inner blanks, tabs and letter case count.
    // CR and LF each become one blank before trimming, so the caption with CR LF inside matches
    // the one with two blanks. After the cut to 79, head78 plus four Ж equals head78 plus one Ж,
    // and a cut ending in a blank trims back to head78.
    const QString head78(78, u'Ж');
    const struct {
        const char *name;
        QString a, b;
        bool same;
    } kCases[] = {
        {"equal", QStringLiteral("Т подачи"), QStringLiteral("Т подачи"), true},
        {"a blank at the end", QStringLiteral("Т подачи "), QStringLiteral("Т подачи"), true},
        {"blanks at both ends differ in number", QStringLiteral("Т подачи   "), QStringLiteral("Т подачи "), true},
        {"a blank at the start counts", QStringLiteral(" Т подачи"), QStringLiteral("Т подачи"), false},
        {"an inner blank counts", QStringLiteral("Т  подачи"), QStringLiteral("Т подачи"), false},
        {"letter case counts", QStringLiteral("т подачи"), QStringLiteral("Т подачи"), false},
        {"a tab at the end is kept", QStringLiteral("Т подачи\t"), QStringLiteral("Т подачи"), false},
        {"a line break is stored as a blank", QStringLiteral("Т\r\nподачи\n"), QStringLiteral("Т  подачи"), true},
        {"blanks only and empty", QStringLiteral("  "), QString(), true},
        {"cut at 79", head78 + QStringLiteral("ЖЖЖЖ"), head78 + QStringLiteral("Ж"), true},
        {"the cut ends in a blank", head78 + QStringLiteral(" ЖЖ"), head78, true},
        {"differs before the cut", head78 + QStringLiteral("Ж"), head78 + QStringLiteral("Д"), false},
        {"shorter than the cut", head78, head78 + QStringLiteral("Ж"), false},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SameCaption(c.a, c.b), c.same);
        EXPECT_EQ(SameCaption(c.b, c.a), c.same);
    }

    TControlPointList list;
    TControlPoint p;
    p.Caption = QStringLiteral("Давление");
    list.Add(p);
    p.Caption = QStringLiteral("Т подачи ");
    list.Add(p);
    // FindByCaption uses the same comparison, so the stored caption with a trailing blank is found
    // by the text without it.
    EXPECT_EQ(list.FindByCaption(u"Т подачи"), list.Get(1));
}

TEST(FbdPointLists, OwnershipLookupAndAssign)
{
    TSetPointList list;
    EXPECT_EQ(list.Add(QByteArray(93, '\0')), nullptr) << "a short description adds nothing";
    EXPECT_EQ(list.Count(), 0);

    TSetPoint d;
    d.Divider = 10;
    d.Caption = QStringLiteral("Темп");
    d.Value = 5.0f;  // not part of a description
    d.Index = 9;
    // Adding a point keeps only its description: Value and Index come back as 0 in the list's own
    // element, which the call returns.
    TSetPoint &a = list.Add(d);
    EXPECT_EQ(a.Value, 0.0f);
    EXPECT_EQ(a.Index, 0);
    d.Caption = QStringLiteral("темп");
    // Adding from bytes decodes a description the same way and returns null when the bytes are too
    // short.
    TSetPoint *b = list.Add(View(d.EncodeDescription()));
    ASSERT_NE(b, nullptr);
    b->Value = 3.0f;
    b->Index = 1;

    EXPECT_EQ(list.Get(-1), nullptr);
    EXPECT_EQ(list.Get(2), nullptr);
    EXPECT_EQ(list.IndexOf(b), 1);
    TSetPoint copyOfB = *b;
    EXPECT_EQ(list.IndexOf(&copyOfB), -1) << "identity, not equality";
    // Lookup is case-sensitive: the lower-case text finds b rather than a, and the all-capitals
    // text finds neither.
    EXPECT_EQ(list.FindByCaption(u"темп"), b) << "letter case counts";
    EXPECT_EQ(list.FindByCaption(u"ТЕМП"), nullptr);
    EXPECT_TRUE(b->CaptionEquals(u"темп"));
    TSetPoint empty;
    EXPECT_FALSE(empty.CaptionEquals(u"")) << "an empty text matches nothing";

    TSetPointList other;
    other.Add(d);
    // Assign replaces the point already in the list rather than appending, and copies descriptions
    // only.
    other.Assign(list);
    ASSERT_EQ(other.Count(), 2);
    EXPECT_EQ(other.Get(1)->Caption, QStringLiteral("темп"));
    EXPECT_EQ(other.Get(1)->Value, 0.0f) << "Assign copies descriptions only";
    EXPECT_EQ(other.Get(1)->Index, 0);

    const TSetPointList full = list;  // a copy for another thread keeps values
    EXPECT_EQ(full.Get(1)->Value, 3.0f);
    EXPECT_NE(full.Get(1), list.Get(1));

    TControlPointList cps;
    TControlPoint c;
    c.Caption = QStringLiteral("P");
    cps.Add(c).Value = 4.0f;
    // Assigning a list to itself keeps the points but resets their values, since Assign keeps
    // descriptions only.
    cps.Assign(cps);
    EXPECT_EQ(cps.Count(), 1);
    EXPECT_EQ(cps.Get(0)->Value, 0.0f);
    cps.Clear();
    EXPECT_EQ(cps.Count(), 0);
    EXPECT_EQ(cps.Get(0), nullptr);
}

TEST(LmrItem, DecodeForcesTheNameEnd)
{
    // Item layout: read and write addresses at 0 and 2, name in bytes 4 to 26, parameter and data
    // types at 27 and 28, mask at 29 and access at 31.
    QByteArray b(TLmrItem::kSize, '\0');
    Put16(b, 0, 0x1234);
    Put16(b, 2, 0x5678);
    b.replace(4, 23, QByteArray(23, 'N'));  // byte 26 not zero on the wire
    b[27] = 8;
    b[28] = 9;
    Put16(b, 29, 0xABCD);  // unaligned
    b[31] = 3;
    TLmrItem item;
    ASSERT_TRUE(TLmrItem::Decode(b, item));
    EXPECT_EQ(item.AddressRead, 0x1234);
    EXPECT_EQ(item.AddressWrite, 0x5678);
    // The name is cut to 22 characters whatever byte 26 holds, and Encode writes a zero there, so
    // the encoded image differs from the input at that byte only.
    EXPECT_EQ(item.LmrName, QString(22, u'N'));
    EXPECT_EQ(item.ParamType, 8);
    EXPECT_EQ(item.DataType, 9);
    EXPECT_EQ(item.Mask, 0xABCD);
    EXPECT_EQ(item.Access, 3);
    QByteArray expected = b;
    expected[26] = 0;
    EXPECT_EQ(View(item.Encode()), QByteArrayView(expected));
    EXPECT_FALSE(TLmrItem::Decode(b.left(31), item));

    TLmrItemList list;
    EXPECT_EQ(list.Add(b.left(31)), nullptr);
    ASSERT_NE(list.Add(b), nullptr);
    TLmrItemList copy;
    copy.Assign(list);
    ASSERT_EQ(copy.Count(), 1);
    EXPECT_EQ(*copy.Get(0), *list.Get(0)) << "channel lists copy whole items";
}

TEST(LmrItem, TypeNamesRegisterCountsAndAccess)
{
    // Parameter types 1 to 9 have names, with 7 sharing the name of 1; anything else shows a
    // question mark.
    const struct { int type; const char16_t *name; } kParam[] = {
        {0, u"?"}, {1, u"Дискретный вход"}, {2, u"Дискретный выход"}, {3, u"Аналоговый вход"},
        {4, u"Аналоговый выход"}, {5, u"Переменная"}, {6, u"Редко читаемая переменная"},
        {7, u"Дискретный вход"}, {8, u"Coil"}, {9, u"Счётчик секунд"}, {10, u"?"}, {255, u"?"},
    };
    for (const auto &c : kParam) {
        TLmrItem item;
        item.ParamType = std::uint8_t(c.type);
        EXPECT_EQ(item.GetParamTypeName(), QString::fromUtf16(c.name)) << c.type;
    }
    // One register for the bit, byte and word types, two for double words and float, four for time
    // and double, the Mask value for a string, and 0 for unknown types.
    const struct { int type; const char16_t *name; int registers; } kData[] = {
        {0, u"?", 0}, {1, u"Бит", 1}, {2, u"Байт", 1}, {3, u"Знаковый байт", 1}, {4, u"Слово", 1},
        {5, u"Знаковое слово", 1}, {6, u"Двойное слово", 2}, {7, u"Двойное знаковое слово", 2},
        {8, u"float", 2}, {9, u"Строка", 37}, {10, u"TWByte", 1}, {11, u"TWSByte", 1},
        {12, u"Время", 4}, {13, u"double", 4}, {14, u"?", 0}, {255, u"?", 0},
    };
    for (const auto &c : kData) {
        TLmrItem item;
        item.DataType = std::uint8_t(c.type);
        item.Mask = 37;  // the register count of a string only
        EXPECT_EQ(item.GetDataTypeName(), QString::fromUtf16(c.name)) << c.type;
        EXPECT_EQ(item.GetRegisterCount(), c.registers) << c.type;
    }
    // The access text is three characters: R for bit 0 and W for bit 1, with other bits ignored,
    // so 0xFC is blank and 0xFF reads RW.
    const struct { int access; const char *text; } kAccess[] = {
        {0, "   "}, {1, "R  "}, {2, " W "}, {3, "RW "}, {0xFC, "   "}, {0xFF, "RW "},
    };
    for (const auto &c : kAccess) {
        TLmrItem item;
        item.Access = std::uint8_t(c.access);
        EXPECT_EQ(item.GetAccessText(), QLatin1StringView(c.text)) << c.access;
    }

    TLmrItem a, b;
    a.AddressRead = b.AddressRead = 10;
    a.ParamType = b.ParamType = 3;
    a.DataType = b.DataType = 8;
    a.LmrName = QStringLiteral("one");
    b.Mask = 5;
    b.Access = 1;
    EXPECT_TRUE(a.IsSameChannel(b)) << "name, mask and access are not compared";
    b.AddressWrite = 11;
    EXPECT_FALSE(a.IsSameChannel(b));
}

TEST(LmrItem, IniKeysRoundTripAndSkipZeros)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("chart.ini"));
    TLmrItem item;
    item.AddressRead = 40001;
    item.LmrName = QStringLiteral("Давление в контуре отопления");  // 28 characters
    item.ParamType = 3;
    item.DataType = 8;
    item.Access = 1;
    {
        TFastIni ini(path, true);
        item.SaveToIni(ini, QStringLiteral("LINE0"));
        // Zero fields are not written, and an item whose fields are all zero writes no section at
        // all.
        EXPECT_FALSE(ini.ValueExists(QStringLiteral("LINE0"), QStringLiteral("AddressWrite")));
        EXPECT_FALSE(ini.ValueExists(QStringLiteral("LINE0"), QStringLiteral("Mask")));
        EXPECT_TRUE(ini.ValueExists(QStringLiteral("LINE0"), QStringLiteral("AddressRead")));
        TLmrItem().SaveToIni(ini, QStringLiteral("EMPTY"));
        EXPECT_FALSE(ini.SectionExists(QStringLiteral("EMPTY")));
        ASSERT_TRUE(ini.Save());
    }
    const TFastIni ini(path);
    TLmrItem back;
    back.Mask = 99;
    // Loading sets every field from the section, so keys left out give 0: Mask drops from 99 to 0.
    ASSERT_TRUE(back.LoadFromIni(ini, QStringLiteral("LINE0")));
    EXPECT_EQ(back.AddressRead, 40001);
    EXPECT_EQ(back.Mask, 0);
    EXPECT_EQ(back.Access, 1);
    // Only the first 22 characters of the saved name come back.
    EXPECT_EQ(back.LmrName, QStringLiteral("Давление в контуре ото")) << "cut to 22 characters";
    EXPECT_TRUE(back.IsSameChannel(item));

    back.AddressRead = 5;
    // A missing section returns false and still resets the item to all zero.
    EXPECT_FALSE(back.LoadFromIni(ini, QStringLiteral("NOSUCH")));
    EXPECT_EQ(back, TLmrItem()) << "left zero";
}

TEST(UserTable, InsertAndDeleteRows)
{
    TUserTable base;
    base.Count = 3;
    base.R = {100, 200, 300};
    base.T = {0, 10, 20};

    TUserTable t = base;
    // Inserting after row 0 puts the midpoint of rows 0 and 1 at row 1, (100 + 200) / 2 = 150 and
    // (0 + 10) / 2 = 5, and later points move up one.
    t.InsertRow(0);
    EXPECT_EQ(t.Count, 4);
    EXPECT_EQ((std::array<int, 5>{t.R[0], t.R[1], t.R[2], t.R[3], t.R[4]}), (std::array<int, 5>{100, 150, 200, 300, 0}));
    EXPECT_EQ((std::array<int, 4>{t.T[0], t.T[1], t.T[2], t.T[3]}), (std::array<int, 4>{0, 5, 10, 20}));

    t = base;
    // Inserting after the last row adds 10 to both of its values, giving 310 and 30.
    t.InsertRow(2);
    EXPECT_EQ(t.Count, 4);
    EXPECT_EQ(t.R[3], 310);
    EXPECT_EQ(t.T[3], 30);

    t = base;
    t.R[31] = 999;  // unused points move with the others
    // Deleting shifts all 32 slots down, unused ones too, and zeroes slot 31.
    t.DeleteRow(0);
    EXPECT_EQ(t.Count, 2);
    EXPECT_EQ(t.R[0], 200);
    EXPECT_EQ(t.T[1], 20);
    EXPECT_EQ(t.R[2], 0);
    EXPECT_EQ(t.R[30], 999);
    EXPECT_EQ(t.R[31], 0);

    // A row below 0, at Count or beyond leaves the table unchanged for both calls.
    for (int row : {-1, 3, 100}) {
        t = base;
        t.InsertRow(row);
        t.DeleteRow(row);
        EXPECT_EQ(t.Encode(), base.Encode()) << row;
    }

    // Midpoints: no 16-bit overflow; temperatures round toward zero.
    t = base;
    t.R[0] = 65535;
    t.R[1] = 65533;
    t.T[0] = -3;
    t.T[1] = 0;
    // (65535 + 65533) / 2 = 65534 is computed without wrapping at 16 bits, and (-3 + 0) / 2 = -1.5
    // becomes -1.
    t.InsertRow(0);
    EXPECT_EQ(t.R[1], 65534);
    EXPECT_EQ(t.T[1], -1);

    // A point appended near the top of a field stops at its limit.
    const struct { int r, t, wantR, wantT; } kAppends[] = {
        {65530, 32760, 65535, 32767},
        {65525, 32757, 65535, 32767},
        {65524, 32756, 65534, 32766},
        {0, -32768, 10, -32758},
    };
    // Each append adds 10 and clamps: 65530 + 10 stops at 65535 and 32760 + 10 at 32767, while
    // 65524 + 10 = 65534 still fits.
    for (const auto &c : kAppends) {
        t = base;
        t.R[2] = std::uint16_t(c.r);
        t.T[2] = std::int16_t(c.t);
        t.InsertRow(2);
        EXPECT_EQ(t.Count, 4);
        EXPECT_EQ(t.R[3], c.wantR) << c.r;
        EXPECT_EQ(t.T[3], c.wantT) << c.t;
    }
}

TEST(UserTable, FullTableAndOversizedCount)
{
    TUserTable full;
    full.Count = 32;
    for (int i = 0; i < 32; ++i) {
        full.R[i] = std::uint16_t(100 + i);
        full.T[i] = std::int16_t(i);
    }
    TUserTable t = full;
    t.InsertRow(31);
    EXPECT_EQ(t.Encode(), full.Encode()) << "no room after the last point";
    // Inserting inside a full table keeps Count at 32 and pushes the last point out, so slot 31
    // now holds the old slot 30 value, 130.
    t.InsertRow(0);
    EXPECT_EQ(t.Count, 32);
    EXPECT_EQ(t.R[31], 130) << "the old last point is lost";

    // A controller that reports more than 32 points gets 32.
    QByteArray b(TUserTable::kSize, '\0');
    // The count is the word at offset 2, here 500; R starts at 4, T at 68 and the trailer at 132.
    Put16(b, 0, 32);
    Put16(b, 2, 500);
    Put16(b, 4 + 2 * 31, 77);
    Put16(b, 68, std::uint16_t(-40));
    Put16(b, 132, 0x1234);
    ASSERT_TRUE(TUserTable::Decode(b, t));
    EXPECT_EQ(t.Count, 32);
    EXPECT_EQ(t.T[0], -40);
    EXPECT_EQ(t.Trailer, 0x1234);
    // Deleting the last of the 32 points clears slot 31 and lowers Count to 31.
    t.DeleteRow(31);  // within the 32 points: no access beyond them
    EXPECT_EQ(t.Count, 31);
    EXPECT_EQ(t.R[31], 0);

    // Whatever a caller put into Count, the record written says at most 32.
    t.Count = 1000;
    // Row 40 lies outside the 32 slots, so both calls leave the table alone.
    t.InsertRow(40);
    t.DeleteRow(40);
    const TUserTable::TBytes out = t.Encode();
    // Encode writes the count at offset 2, capped at 32.
    EXPECT_EQ(plcbytes::Get16(out.data() + 2), 32);
    EXPECT_FALSE(TUserTable::Decode(b.left(133), t));
}

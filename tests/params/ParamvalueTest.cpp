/*
 * Checks the parameter model that sits behind a map box. The tests cover the path a reading takes
 * through the optional AND mask and added value into a formatted text, the unknown value and the
 * alarm colour. They also cover the decoding of raw register words by data type, the global id
 * counter and the defaults of a new model, and the section that SaveToIni writes and LoadFromIni
 * reads back. Tests that format numbers use a fixture that fixes the process-wide decimal
 * separator and restores the previous settings afterwards.
 */
#include <gtest/gtest.h>

#include "common/TestUtil.h"
#include "params/Paramvalue.h"
#include "shell/Codepage.h"
#include "shell/Fastini.h"
#include "shell/Formatmask.h"

#include <QTemporaryDir>

#include <bit>
#include <cmath>
#include <limits>

namespace {

// Used as a reading to stand for a failed read, and in the case tables as the "unknown" marker,
// since no NaN compares equal to anything.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// The background given to Color in the tests; with no alarm holding, ValueColor must come out
// equal to it.
constexpr TColor kNormal = 0x00E0E0E0;

// Number texts with a chosen decimal separator, restored afterwards.
class ParamValue : public testing::Test
{
protected:
    // Saves the process-wide format settings before changing them, so TearDown can put back
    // whatever they were.
    void SetUp() override
    {
        m_saved = DefaultFormatSettings();
        // A fixed point makes expected texts such as "12.5" hold on any machine locale.
        UseSeparator(u'.');
    }
    void TearDown() override { SetDefaultFormatSettings(m_saved); }

    // Builds fresh settings rather than editing the current ones; the empty thousand separator
    // keeps "4294967295" ungrouped in the pipeline table.
    static void UseSeparator(char16_t decimal)
    {
        TFormatSettings s;
        s.DecimalSeparator = QChar(decimal);
        s.ThousandSeparator = QChar();
        SetDefaultFormatSettings(s);
    }

private:
    TFormatSettings m_saved;
};

// Returns the given keys that exist in the section, comma-joined in the order of the list, not of
// the file, so the expected strings in the tests follow that order; an empty string means none of
// them exists.
QString Section(const TFastIni &ini, const QString &name, const QStringList &keys)
{
    QStringList present;
    for (const QString &key : keys)
        if (ini.ValueExists(name, key))
            present << key;
    return present.join(u',');
}

} // namespace

// Each row sets mask, addition and format, feeds one reading and checks text, stored value and
// colour. Masking keeps the selected bits and shifts them down to the mask's lowest bit: mask
// 0x0F00 on 0x0A55 gives 0x0A00, shifted by 8 gives 10. Masking accepts readings from -2^63 up to
// below 2^63; outside that, or for NaN, infinity or a sum that overflows, the result is unknown
// and shows "?".
TEST_F(ParamValue, PipelineMaskAddFormat)
{
    const struct {
        const char *name;
        bool useMask;
        quint32 mask;
        bool useAdd;
        double add;
        const char *format;
        double in;
        const char *text;
        double value; // NaN: unknown
    } kCases[] = {
        {"plain integer", false, 1, false, 0, "0.###", 12, "12", 12},
        {"plain fraction", false, 1, false, 0, "0.###", 12.5, "12.5", 12.5},
        {"a third", false, 1, false, 0, "0.###", 1.0 / 3, "0.333", 1.0 / 3},
        {"own format", false, 1, false, 0, "0.00", 2.675, "2.68", 2.675},
        {"empty format: general form", false, 1, false, 0, "", 0.1, "0.1", 0.1},
        {"one bit set 4", true, 4, false, 0, "0.###", 4, "1", 1},
        {"one bit set 5", true, 4, false, 0, "0.###", 5, "1", 1},
        {"one bit set 7", true, 4, false, 0, "0.###", 7, "1", 1},
        {"one bit clear 3", true, 4, false, 0, "0.###", 3, "0", 0},
        {"one bit clear 0", true, 4, false, 0, "0.###", 0, "0", 0},
        {"truncated, not rounded", true, 1, false, 0, "0.###", 12.9, "0", 0},
        {"negative truncated toward zero", true, 1, false, 0, "0.###", -12.9, "0", 0},
        {"negative in two's complement", true, 4, false, 0, "0.###", -4, "1", 1},
        // Several bits: shifted by the mask's lowest bit.
        {"two bits: 4", true, 0xC, false, 0, "0.###", 4, "1", 1},
        {"two bits: 8", true, 0xC, false, 0, "0.###", 8, "2", 2},
        {"two bits: 12", true, 0xC, false, 0, "0.###", 12, "3", 3},
        {"nibble 0x0F00", true, 0x0F00, false, 0, "0.###", 0x0A55, "10", 10},
        {"all bits keep the word", true, 0xFFFFFFFF, false, 0, "0.###", 4294967295.0, "4294967295", 4294967295.0},
        {"all bits, minus one", true, 0xFFFFFFFF, false, 0, "0.###", -1, "4294967295", 4294967295.0},
        {"high bit", true, 0x80000000, false, 0, "0.###", 2147483648.0, "1", 1},
        {"empty mask", true, 0, false, 0, "0.###", 7, "0", 0},
        {"below 2^63 still masked", true, 1, false, 0, "0.###", 9.2e18, "0", 0},
        {"added value", false, 1, true, -273.15, "0.###", 300, "26.85", 300 - 273.15},
        {"mask then add", true, 4, true, 10, "0.###", 4, "11", 11},
        // Unknown, whatever mask and addition.
        {"failed read", false, 1, false, 0, "0.###", kNaN, "?", kNaN},
        {"failed read with mask", true, 4, false, 0, "0.###", kNaN, "?", kNaN},
        {"failed read with addition", false, 1, true, 5, "0.###", kNaN, "?", kNaN},
        {"plus infinity", false, 1, false, 0, "0.###", kInf, "?", kNaN},
        {"minus infinity", false, 1, false, 0, "0.###", -kInf, "?", kNaN},
        {"infinity with mask", true, 4, false, 0, "0.###", kInf, "?", kNaN},
        {"2^63 with mask", true, 1, false, 0, "0.###", 9223372036854775808.0, "?", kNaN},
        {"huge with mask", true, 1, false, 0, "0.###", 1e300, "?", kNaN},
        {"huge negative with mask", true, 1, false, 0, "0.###", -1e19, "?", kNaN},
        {"-2^63 with mask is in range", true, 1, false, 0, "0.###", -9223372036854775808.0, "0", 0},
        {"sum overflows", false, 1, true, 1e308, "0.###", 1e308, "?", kNaN},
        {"huge without mask is formatted", false, 1, false, 0, "0.###", 1e300, "1E300", 1e300},
    };
    // A fresh model per row, so no text, value or colour carries over from the row before.
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        TParameterModel m;
        m.UseAndMask = c.useMask;
        m.AndMask = c.mask;
        m.UseAddValue = c.useAdd;
        m.AddValue = c.add;
        m.Format = QString::fromLatin1(c.format);
        m.Color = kNormal;
        // With "own format" the text is rounded to "2.68" while Value keeps 2.675: only the text
        // takes the format.
        m.SetValue(c.in);
        EXPECT_EQ(m.ValueText, QString::fromLatin1(c.text));
        // A NaN never equals itself, so unknown rows are checked through IsUnknownValue instead of
        // by comparison.
        if (std::isnan(c.value))
            EXPECT_TRUE(IsUnknownValue(m.Value));
        else
            EXPECT_DOUBLE_EQ(m.Value, c.value);
        // No colour alarms exist here, so every row, unknown ones included, must keep the normal
        // background.
        EXPECT_EQ(m.ValueColor, kNormal);
    }
}

// SetValue reports whether the shown text changed, not whether the number did.
TEST_F(ParamValue, RegionSeparatorAndChangeReport)
{
    // Overrides the point set in SetUp; TearDown still restores the original settings.
    UseSeparator(u',');
    TParameterModel m;
    m.UseAddValue = true;
    m.AddValue = -273.15;
    EXPECT_TRUE(m.SetValue(300));
    EXPECT_EQ(m.ValueText, QStringLiteral("26,85"));
    // Same text again: nothing to repaint.
    EXPECT_FALSE(m.SetValue(300.0000001));
    EXPECT_TRUE(m.SetValue(kNaN));
    // NaN already showed "?", and infinity shows "?" too, so no change is reported.
    EXPECT_FALSE(m.SetValue(kInf));
    EXPECT_EQ(m.ValueText, QStringLiteral("?"));
}

// Alarm comparisons are strict: 100 is not greater than 100, so it keeps the normal colour.
// Unknown or infinite readings never match an alarm.
TEST_F(ParamValue, ColourByAlarmsAndTexts)
{
    TParameterModel m;
    m.Color = kNormal;
    TColorAlarm *hot = m.ColorAlarms.Add();
    hot->Operation = coGreater;
    hot->Value = 100;
    hot->Color = clRed;
    TColorAlarm *cold = m.ColorAlarms.Add();
    cold->Operation = coLess;
    cold->Value = 0;
    cold->Color = clBlue;

    const struct { double in; TColor want; } kCases[] = {
        {150, clRed}, {100, kNormal}, {50, kNormal}, {-1, clBlue}, {kNaN, kNormal}, {kInf, kNormal}, {-kInf, kNormal},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.in);
        m.SetValue(c.in);
        EXPECT_EQ(m.ValueColor, c.want);
    }

    // A text shows on the normal background even while an alarm would hold
    // for the last number.
    m.SetValue(150);
    // An assertion, because the steps below only mean something if an alarm colour was in force
    // first.
    ASSERT_EQ(m.ValueColor, clRed);
    // SetText makes the value unknown, which is why the colour returns to normal.
    m.SetText(QStringLiteral("12:30"));
    EXPECT_EQ(m.ValueColor, kNormal);
    EXPECT_TRUE(IsUnknownValue(m.Value));

    // Recolouring after the alarms changed, without a new value.
    m.SetValue(50);
    // The alarm is edited through the pointer that Add returned; the model sees it only when
    // UpdateValueColor runs.
    hot->Value = 10;
    m.UpdateValueColor();
    // UpdateValueColor tests the stored value 50 against the edited threshold: 50 > 10 turns it
    // red.
    EXPECT_EQ(m.ValueColor, clRed);
    m.SetText(QStringLiteral("x"));
    m.UpdateValueColor();
    // After SetText the stored value is unknown, so recolouring finds no alarm.
    EXPECT_EQ(m.ValueColor, kNormal);
}

// ApplyAndMask works on the reading's 64-bit integer, of which only the low 32 bits meet the mask.
// Example: mask 0xC on 12 keeps 12 and shifts by 2 to give 3. It returns false for readings that
// do not fit that integer.
TEST(ParamAndMask, ShiftByLowestMaskBit)
{
    const struct { quint32 mask; double in; double want; } kCases[] = {
        {0x00000001, 3, 1},          {0x00000002, 2, 1},          {0x0000000C, 4, 1},
        {0x0000000C, 8, 2},          {0x0000000C, 12, 3},         {0x00000F00, 0x0F00, 15},
        {0x00000F00, 0x00FF, 0},     {0x0000A000, 0xA000, 5},     {0xFFFFFFFF, 6, 6},
        {0xFFFF0000, 0x12345678, 0x1234}, {0, 0xFFFF, 0},         {0x80000000, 4294967295.0, 1},
        // Only the low 32 bits of the 64-bit integer count.
        {0xFFFFFFFF, 4294967296.0 + 5, 5},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.mask << " " << c.in);
        double out = -1;
        // The return value is asserted, so a failure stops the row before the output is compared.
        ASSERT_TRUE(ApplyAndMask(c.in, c.mask, out));
        EXPECT_EQ(out, c.want);
    }
    // -9223372036854777856 is the next double below -2^63, just outside the range, while -2^63
    // itself passes in the pipeline table.
    for (double bad : {kNaN, kInf, -kInf, 9223372036854775808.0, -9223372036854777856.0, 1e30}) {
        double out = 42;
        EXPECT_FALSE(ApplyAndMask(bad, 0xFF, out)) << bad;
        // On failure the output parameter must stay untouched, here still 42.
        EXPECT_EQ(out, 42);
    }
}

// The decoder picks the bits of the 32-bit word that the data type names and converts them;
// unlisted types, and types that do not fit a register word, give 0.
TEST(ParamLmrDecode, ByDataType)
{
    // Worked values: byte 0x81 is 129, or -127 signed. Word 0x8381 is 33665, or 33665 - 65536 =
    // -31871 signed. The full word is 4294935425, and signed also -31871, since all upper bits are
    // set.
    const quint32 raw = 0xFFFF8381; // low byte 0x81, low word 0x8381
    const struct { int type; quint32 raw; double want; } kCases[] = {
        {ldtBit, raw, 1},
        {ldtBit, 0xFFFFFFFE, 0},
        {ldtByte, raw, 0x81},
        {ldtTwByte, raw, 0x81},
        {ldtSignedByte, raw, -127},
        {ldtTwSignedByte, raw, -127},
        {ldtWord, raw, 0x8381},
        {ldtSignedWord, raw, qint16(0x8381)},
        {ldtDoubleWord, raw, 4294935425.0},
        {ldtSignedDoubleWord, raw, -31871},
        {ldtFloat, 0x3FC00000, 1.5},
        {ldtFloat, 0xC2F70000, -123.5},
        {0, raw, 0},
        {ldtString, raw, 0},
        {ldtTime, raw, 0},
        {ldtDouble, raw, 0},
        {14, raw, 0},
        {255, raw, 0},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(DecodeLmrRaw(c.type, c.raw), c.want);
    }
    // Float registers that hold an infinity or a NaN decode as such; the
    // pipeline then shows them as unknown.
    EXPECT_TRUE(std::isinf(DecodeLmrRaw(ldtFloat, 0x7F800000)));
    EXPECT_TRUE(std::isnan(DecodeLmrRaw(ldtFloat, 0x7FC00001)));
    TParameterModel m;
    m.SetValue(DecodeLmrRaw(ldtFloat, 0xFF800000));
    // The pipeline, not the decoder, turns the decoded minus infinity into "?".
    EXPECT_EQ(m.ValueText, QStringLiteral("?"));
}

// Each construction takes the next value of the global counter, so two models in a row have
// consecutive ids, and the default header is "П" followed by that id.
TEST(ParamId, CounterAndDefaults)
{
    TParameterModel a;
    TParameterModel b;
    EXPECT_EQ(b.Id, a.Id + 1);
    EXPECT_EQ(ParameterIdCounter, b.Id);
    EXPECT_EQ(a.Hdr, QStringLiteral("П") + QString::number(a.Id));
    EXPECT_EQ(a.ValueText, QStringLiteral("Значение неизвестно"));
    EXPECT_TRUE(IsUnknownValue(a.Value));
    // The default colour is the RGB value that clInfoBk resolves to, not the constant itself,
    // which is why a new box writes a Color key.
    EXPECT_EQ(a.Color, ColorToRGB(clInfoBk));
    EXPECT_EQ(a.ValueColor, a.Color);
    EXPECT_EQ(a.Format, QStringLiteral("0.###"));
    EXPECT_EQ(a.AndMask, 1u);
    EXPECT_EQ(a.SetPoint.Index, -1);

    const qint32 saved = ParameterIdCounter;
    // The counter is global, so it is saved and put back to keep the ids of later tests in order.
    ParameterIdCounter = std::numeric_limits<qint32>::max();
    // At the largest qint32 the next id wraps to 1 instead of overflowing.
    EXPECT_EQ(NextParameterId(), 1);
    ParameterIdCounter = saved;
}

// A new model writes only the kind, header, bounds, the flags that are set, and its colour;
// default-valued keys are left out.
TEST(ParamIni, NewBoxWritesOnlyWhatDiffers)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("map.ini"));
    {
        TFastIni ini(path, true);
        TParameterModel m;
        m.SaveToIni(ini, QStringLiteral("Param0"), {10, 10, 200, 20});
        ASSERT_TRUE(ini.Save());
        const QString want = QStringLiteral("[Param0]\r\nType=0\r\nHdr=П%1\r\nX=10\r\nY=10\r\nW=200\r\nH=20\r\n"
                                            "Active=1\r\nAutoWidth=1\r\nItalicFont=1\r\nColor=%2\r\n")
                                 .arg(m.Id)
                                 .arg(ColorToRGB(clInfoBk));
        // The file is decoded from the ANSI code page, so the Cyrillic header compares as written.
        EXPECT_EQ(AnsiToString(kortest::ReadAll(path)), want);
    }
}

// Flags are written only when true (BoldFont here, not Active, AutoWidth or ItalicFont), keys of
// other kinds are left out, and a colour equal to clInfoBk is not written.
TEST(ParamIni, RoundTripWithOptionalKeys)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("map.ini"));
    const QString sec = QStringLiteral("Param3");
    const QStringList optional = {"IP", "Active", "Description", "AutoWidth", "ItalicFont", "BoldFont", "Color",
                                  "WpDivider", "SpDivider", "LowLimit", "UpperLimit", "Format", "AndMask", "AddValue",
                                  "O0", "AddressRead"};

    TParameterModel m;
    m.Type = pkSetPoint;
    m.Hdr = QStringLiteral("ТУ");
    m.IP = QStringLiteral("10.0.0.7");
    m.Active = false;
    m.Description = QStringLiteral("Точка регулирования FBD: \r\nКотёл : 10.0.0.7\nУставка");
    m.AutoWidth = false;
    m.ItalicFont = false;
    m.BoldFont = true;
    m.Color = clInfoBk; // the system constant: not written
    m.SetPoint.Caption = QStringLiteral("Уставка");
    m.SetPoint.Divider = 10;
    m.SetPoint.LowLimit = -50;
    m.SetPoint.UpperLimit = 900;
    m.SetPoint.Index = 4;
    m.Format = QStringLiteral("0.0 °С");
    m.UseAndMask = true;
    m.AndMask = 0xFFFFFFFF;
    m.UseAddValue = true;
    m.AddValue = -273.15;
    TColorAlarm *a = m.ColorAlarms.Add();
    a->Operation = coGreaterOrEqual;
    a->Value = 80;
    a->Color = clYellow;

    {
        TFastIni ini(path, true);
        // Written before saving to prove that SaveToIni clears the section before filling it.
        ini.WriteString(sec, QStringLiteral("Stale"), QStringLiteral("1")); // erased first
        m.SaveToIni(ini, sec, {-5, 40, 150, 18});
        EXPECT_FALSE(ini.ValueExists(sec, QStringLiteral("Stale")));
        EXPECT_EQ(Section(ini, sec, optional),
                  QStringLiteral("IP,Description,BoldFont,SpDivider,LowLimit,UpperLimit,Format,AndMask,AddValue,O0"));
        EXPECT_EQ(ini.ReadString(sec, QStringLiteral("Description"), QString()),
                  QStringLiteral("Точка регулирования FBD: \tКотёл : 10.0.0.7\tУставка"));
        // The full mask is written as a signed 32-bit integer, hence "-1".
        EXPECT_EQ(ini.ReadString(sec, QStringLiteral("AndMask"), QString()), QStringLiteral("-1"));
        EXPECT_EQ(ini.ReadString(sec, QStringLiteral("AddValue"), QString()), QStringLiteral("-273.150000"));
        ASSERT_TRUE(ini.Save());
    }

    TFastIni ini(path);
    TParameterModel r;
    TParamBounds b{1, 2, 3, 4};
    // The bounds passed in are overwritten with the stored ones.
    ASSERT_TRUE(r.LoadFromIni(ini, sec, b));
    EXPECT_EQ(b, (TParamBounds{-5, 40, 150, 18}));
    EXPECT_EQ(r.Type, pkSetPoint);
    EXPECT_EQ(r.Hdr, m.Hdr);
    EXPECT_EQ(r.IP, m.IP);
    EXPECT_FALSE(r.Active);
    // On reading, tabs become "\n", so the original "\r\n" comes back as a single "\n".
    EXPECT_EQ(r.Description, QStringLiteral("Точка регулирования FBD: \nКотёл : 10.0.0.7\nУставка"));
    EXPECT_FALSE(r.AutoWidth);
    EXPECT_FALSE(r.ItalicFont);
    EXPECT_TRUE(r.BoldFont);
    EXPECT_EQ(r.Color, clInfoBk);
    EXPECT_EQ(r.ValueColor, clInfoBk);
    EXPECT_EQ(r.SetPoint.Caption, m.SetPoint.Caption);
    EXPECT_EQ(r.SetPoint.Divider, 10u);
    EXPECT_EQ(r.SetPoint.LowLimit, -50);
    EXPECT_EQ(r.SetPoint.UpperLimit, 900);
    EXPECT_EQ(r.SetPoint.Index, 4);
    EXPECT_EQ(r.Format, m.Format);
    EXPECT_TRUE(r.UseAndMask);
    EXPECT_EQ(r.AndMask, 0xFFFFFFFFu);
    EXPECT_TRUE(r.UseAddValue);
    EXPECT_DOUBLE_EQ(r.AddValue, -273.15);
    EXPECT_TRUE(r.ColorAlarms.Equals(m.ColorAlarms));
    EXPECT_FALSE(r.SourceLost);
    // Value and text are not stored.
    EXPECT_EQ(r.ValueText, QStringLiteral("Значение неизвестно"));
    EXPECT_TRUE(IsUnknownValue(r.Value));
}

// Each kind writes only its own keys. A divider of 1 is left out, and captions come back cut to 79
// characters. An LMR item without a parameter type writes none of its keys and reads back as a
// default item. An unknown kind writes no kind keys and reads back with WpIndex 0 and set point
// index -1.
TEST(ParamIni, KindKeysRoundTrip)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TFastIni ini(dir.filePath(QStringLiteral("map.ini")), true);
    const QString longCaption = QString(100, u'К');

    struct TCase {
        const char *name;
        void (*fill)(TParamSource &);
        const char *keys; // the kind keys expected in the section
        void (*check)(const TParamSource &);
    };
    // Captureless lambdas are needed to convert to the function pointers in TCase, so the long
    // caption is reached through a static instead of a capture.
    static QString s_long;
    s_long = longCaption;
    const TCase kCases[] = {
        {"control point, divider 1",
         [](TParamSource &s) {
             s.Type = pkControlPoint;
             s.ControlPoint.Caption = s_long;
             s.ControlPoint.Divider = 1;
             s.WpIndex = 7;
         },
         "WpCaption,WpIndex",
         [](const TParamSource &s) {
             EXPECT_EQ(s.ControlPoint.Caption.size(), 79);
             EXPECT_EQ(s.ControlPoint.Divider, 1u);
             EXPECT_EQ(s.WpIndex, 7);
         }},
        {"control point, divider 100",
         [](TParamSource &s) {
             s.Type = pkControlPoint;
             s.ControlPoint.Caption = QStringLiteral("Т подачи");
             s.ControlPoint.Divider = 100;
         },
         "WpCaption,WpDivider,WpIndex",
         [](const TParamSource &s) {
             EXPECT_EQ(s.ControlPoint.Caption, QStringLiteral("Т подачи"));
             EXPECT_EQ(s.ControlPoint.Divider, 100u);
         }},
        {"variable",
         [](TParamSource &s) {
             s.Type = pkCScriptVar;
             s.CScriptVar.FromString(u"counter;6;0;256;");
         },
         "CVar",
         [](const TParamSource &s) {
             EXPECT_EQ(s.CScriptVar.Name, QStringLiteral("counter"));
             EXPECT_EQ(s.CScriptVar.Type, ctUInt);
             EXPECT_EQ(s.CScriptVar.Adr, 256);
         }},
        {"network variable",
         [](TParamSource &s) {
             s.Type = pkNetVar;
             s.NvIndex = -3;
             s.NvGroup = 65535;
         },
         "NvIndex,NvGroup",
         [](const TParamSource &s) {
             EXPECT_EQ(s.NvIndex, -3);
             EXPECT_EQ(s.NvGroup, 65535);
         }},
        {"input or output",
         [](TParamSource &s) {
             s.Type = pkPlcInOut;
             s.KorInOut = kIoChannelAi2;
         },
         "KorInOut", [](const TParamSource &s) { EXPECT_EQ(s.KorInOut, kIoChannelAi2); }},
        {"KOR channel",
         [](TParamSource &s) {
             s.Type = pkLmrItem;
             s.LmrItem.AddressRead = 0x100;
             s.LmrItem.LmrName = QStringLiteral("Давление");
             s.LmrItem.ParamType = lptVariable;
             s.LmrItem.DataType = ldtFloat;
         },
         "AddressRead,LmrName,ParamType,DataType",
         [](const TParamSource &s) {
             EXPECT_EQ(s.LmrItem.AddressRead, 0x100);
             EXPECT_EQ(s.LmrItem.LmrName, QStringLiteral("Давление"));
             EXPECT_EQ(s.LmrItem.DataType, ldtFloat);
         }},
        {"KOR channel without a parameter type",
         [](TParamSource &s) {
             s.Type = pkLmrItem;
             s.LmrItem.AddressRead = 0x100;
             s.LmrItem.DataType = ldtFloat;
         },
         "", [](const TParamSource &s) { EXPECT_EQ(s.LmrItem, TLmrItem()); }},
        {"set point without limits",
         [](TParamSource &s) {
             s.Type = pkSetPoint;
             s.SetPoint.Caption = s_long;
             s.SetPoint.Divider = 1;
             s.SetPoint.Index = -1;
         },
         "SpCaption,SpIndex",
         [](const TParamSource &s) {
             EXPECT_EQ(s.SetPoint.Caption.size(), 79);
             EXPECT_EQ(s.SetPoint.Index, -1);
             EXPECT_EQ(s.SetPoint.LowLimit, 0);
         }},
        {"unknown kind", [](TParamSource &s) { s.Type = 9; }, "",
         [](const TParamSource &s) {
             EXPECT_EQ(s.WpIndex, 0);
             EXPECT_EQ(s.SetPoint.Index, -1);
         }},
    };
    const QStringList kindKeys = {"WpCaption", "WpDivider", "WpIndex", "CVar", "NvIndex", "NvGroup", "KorInOut",
                                  "AddressRead", "AddressWrite", "LmrName", "ParamType", "DataType", "Mask",
                                  "Access", "SpCaption", "SpDivider", "SpIndex", "LowLimit", "UpperLimit"};
    int n = 0;
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // Every row gets its own section of one in-memory file, so keys left by one row cannot
        // show up in another.
        const QString sec = QStringLiteral("Param") + QString::number(n++);
        TParameterModel m;
        c.fill(m);
        m.SaveToIni(ini, sec, {});
        EXPECT_EQ(Section(ini, sec, kindKeys), QString::fromLatin1(c.keys));
        TParameterModel r;
        TParamBounds b;
        ASSERT_TRUE(r.LoadFromIni(ini, sec, b));
        EXPECT_EQ(r.Type, m.Type);
        c.check(r);
    }
}

// A point number in a map file that lies outside its value area would
// address another area's registers (set point 27648 and control point 28672
// wrap to register 0, the digital outputs): it is read as unknown, -1, and
// the caption finds the point again.
TEST(ParamIni, PointNumbersOutsideTheirAreaAreUnknown)
{
    // Control points accept 0 to 1023 and set points 0 to 3071; anything else, negatives included,
    // is read as -1. A missing key gives 0 for a control point but -1 for a set point.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("map.ini"));
    const struct {
        const char *name;
        int type;
        const char *stored;   // nullptr: key missing
        int want;
    } kCases[] = {
        {"control point 0", pkControlPoint, "0", 0},
        {"control point 1023", pkControlPoint, "1023", 1023},
        {"control point 1024", pkControlPoint, "1024", -1},
        {"control point 28672", pkControlPoint, "28672", -1},
        {"control point -7", pkControlPoint, "-7", -1},
        {"control point missing", pkControlPoint, nullptr, 0},
        {"set point 0", pkSetPoint, "0", 0},
        {"set point 3071", pkSetPoint, "3071", 3071},
        {"set point 3072", pkSetPoint, "3072", -1},
        {"set point 27648", pkSetPoint, "27648", -1},
        {"set point -1", pkSetPoint, "-1", -1},
        {"set point missing", pkSetPoint, nullptr, -1},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        QByteArray text = "[Param0]\r\nType=" + QByteArray::number(c.type) + "\r\n";
        const QByteArray key = c.type == pkSetPoint ? "SpIndex" : "WpIndex";
        // The caption is always written, since it is what finds the point when its number is read
        // as unknown.
        text += (c.type == pkSetPoint ? "SpCaption" : "WpCaption") + QByteArray("=T\r\n");
        if (c.stored)
            text += key + "=" + c.stored + "\r\n";
        ASSERT_TRUE(kortest::WriteAll(path, text));
        const TFastIni ini(path);
        TParameterModel m;
        TParamBounds b;
        ASSERT_TRUE(m.LoadFromIni(ini, QStringLiteral("Param0"), b));
        EXPECT_EQ(c.type == pkSetPoint ? m.SetPoint.Index : m.WpIndex, c.want);
    }
}

// A missing flag reads as false, a missing colour as clInfoBk, a missing format as the default
// one, and a missing divider as 1. A negative X is kept, but Y=-5 comes back as 0.
TEST(ParamIni, ReadingDefaultsAndDamage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("map.ini"));
    ASSERT_TRUE(kortest::WriteAll(path, StringToAnsi(u"[Param0]\r\nType=1\r\nHdr=\r\nX=-5\r\nY=-5\r\nW=90\r\nH=16\r\n"
                                                     u"[Param1]\r\nType=2\r\nCVar=garbage\r\nActive=1\r\n"
                                                     u"[Param2]\r\nType=2\r\nCVar=late;5;0;16382;\r\n"
                                                     u"[Param3]\r\nType=2\r\nCVar=ok;5;0;100;\r\n")));
    TFastIni ini(path);

    TParameterModel m;
    // Set before loading to show that a section without an AndMask key leaves the mask off.
    m.UseAndMask = false;
    TParamBounds b{1, 2, 3, 4};
    ASSERT_TRUE(m.LoadFromIni(ini, QStringLiteral("Param0"), b));
    EXPECT_EQ(b, (TParamBounds{-5, 0, 90, 16}));
    EXPECT_TRUE(m.Hdr.isEmpty());
    EXPECT_FALSE(m.Active);
    EXPECT_FALSE(m.AutoWidth);
    EXPECT_FALSE(m.ItalicFont);
    EXPECT_EQ(m.Color, clInfoBk);
    EXPECT_EQ(m.ControlPoint.Divider, 1u);
    EXPECT_EQ(m.Format, QStringLiteral("0.###"));
    EXPECT_FALSE(m.UseAndMask);
    EXPECT_FALSE(m.UseAddValue);

    // A variable that does not parse, or lies past the area the map thread
    // reads, is not polled and says so.
    for (const char *sec : {"Param1", "Param2"}) {
        SCOPED_TRACE(sec);
        TParameterModel v;
        ASSERT_TRUE(v.LoadFromIni(ini, QString::fromLatin1(sec), b));
        EXPECT_TRUE(v.SourceLost);
        EXPECT_EQ(v.ValueText, QStringLiteral("Нет переменной"));
    }
    TParameterModel ok;
    ASSERT_TRUE(ok.LoadFromIni(ini, QStringLiteral("Param3"), b));
    EXPECT_FALSE(ok.SourceLost);
    EXPECT_EQ(ok.ValueText, QStringLiteral("Значение неизвестно"));

    // A missing section changes nothing.
    TParameterModel none;
    const QString hdr = none.Hdr;
    TParamBounds keep{7, 8, 9, 10};
    // LoadFromIni returns false for a missing section and touches neither the bounds nor the
    // model, so the header and Active keep their constructed values.
    EXPECT_FALSE(none.LoadFromIni(ini, QStringLiteral("Param9"), keep));
    EXPECT_EQ(keep, (TParamBounds{7, 8, 9, 10}));
    EXPECT_EQ(none.Hdr, hdr);
    EXPECT_TRUE(none.Active);
}

#include "params/Paramvalue.h"

#include "plc/Modbus.h"
#include "shell/Fastini.h"
#include "shell/Formatmask.h"

#include <bit>
#include <cstring>

qint32 ParameterIdCounter = 0;

qint32 NextParameterId()
{
    if (ParameterIdCounter >= std::numeric_limits<qint32>::max() || ParameterIdCounter < 0)
        ParameterIdCounter = 0;
    return ++ParameterIdCounter;
}

namespace {

// The 64-bit range as doubles: -2^63 is exact and valid, 2^63 is the first
// value past the end.
constexpr double kInt64Low = -9223372036854775808.0;
constexpr double kInt64End = 9223372036854775808.0;

// Description lines in one line of map.ini: CR dropped, LF as TAB.
QString DescriptionToIni(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'\r')
            continue;
        out.append(c == u'\n' ? QChar(u'\t') : c);
    }
    return out;
}

QString DescriptionFromIni(QString text)
{
    text.replace(u'\t', u'\n');
    return text;
}

} // namespace

bool ApplyAndMask(double x, quint32 mask, double &out)
{
    if (!std::isfinite(x) || x < kInt64Low || x >= kInt64End)
        return false;
    const qint64 whole = qint64(x); // truncates toward zero; in range here
    const quint32 m = quint32(quint64(whole)) & mask;
    // The mask's lowest set bit is the field's unit; a mask of 0 leaves
    // nothing to shift (and countr_zero(0) would be 32, past the width).
    const int shift = mask == 0 ? 0 : std::countr_zero(mask);
    out = double(m >> shift);
    return true;
}

double DecodeLmrRaw(int dataType, quint32 raw)
{
    switch (dataType) {
    case ldtBit:
        return double(raw & 1u);
    case ldtByte:
    case ldtTwByte:
        return double(quint8(raw));
    case ldtSignedByte:
    case ldtTwSignedByte:
        return double(qint8(quint8(raw)));
    case ldtWord:
        return double(quint16(raw));
    case ldtSignedWord:
        return double(qint16(quint16(raw)));
    case ldtDoubleWord:
        return double(raw);
    case ldtSignedDoubleWord:
        return double(qint32(raw));
    case ldtFloat: {
        float f;
        static_assert(sizeof f == sizeof raw);
        std::memcpy(&f, &raw, sizeof f);
        return double(f);
    }
    default:
        return 0.0;
    }
}

// ---------------------------------------------------------------------------
// TParamSource

void TParamSource::SaveKindKeys(TFastIni &ini, const QString &section) const
{
    switch (Type) {
    case pkControlPoint:
        ini.WriteString(section, QStringLiteral("WpCaption"), ControlPoint.Caption);
        if (ControlPoint.Divider != 1)
            ini.WriteInteger(section, QStringLiteral("WpDivider"), qint32(ControlPoint.Divider));
        ini.WriteInteger(section, QStringLiteral("WpIndex"), WpIndex);
        break;
    case pkCScriptVar:
        ini.WriteString(section, QStringLiteral("CVar"), CScriptVar.ToString());
        break;
    case pkNetVar:
        ini.WriteInteger(section, QStringLiteral("NvIndex"), NvIndex);
        ini.WriteInteger(section, QStringLiteral("NvGroup"), NvGroup);
        break;
    case pkPlcInOut:
        ini.WriteInteger(section, QStringLiteral("KorInOut"), KorInOut);
        break;
    case pkLmrItem:
        if (LmrItem.ParamType != 0)
            LmrItem.SaveToIni(ini, section);
        break;
    case pkSetPoint:
        ini.WriteString(section, QStringLiteral("SpCaption"), SetPoint.Caption);
        if (SetPoint.Divider != 1)
            ini.WriteInteger(section, QStringLiteral("SpDivider"), qint32(SetPoint.Divider));
        ini.WriteInteger(section, QStringLiteral("SpIndex"), SetPoint.Index);
        if (SetPoint.LowLimit != 0)
            ini.WriteInteger(section, QStringLiteral("LowLimit"), SetPoint.LowLimit);
        if (SetPoint.UpperLimit != 0)
            ini.WriteInteger(section, QStringLiteral("UpperLimit"), SetPoint.UpperLimit);
        break;
    default:
        break;
    }
}

void TParamSource::LoadKindKeys(const TFastIni &ini, const QString &section)
{
    switch (Type) {
    case pkControlPoint:
        ControlPoint = TControlPoint();
        ControlPoint.Caption = ini.ReadString(section, QStringLiteral("WpCaption"), QString()).left(kParamMaxCaption);
        ControlPoint.Divider = quint32(ini.ReadInteger(section, QStringLiteral("WpDivider"), 1));
        WpIndex = ini.ReadInteger(section, QStringLiteral("WpIndex"), 0);
        // A number past the control point area would read another area's
        // registers: the point is then unknown, as for a negative number,
        // until the caption finds it again.
        if (!ControlPointRegister(WpIndex))
            WpIndex = -1;
        break;
    case pkCScriptVar:
        CScriptVar.Clear();
        // A text that does not parse leaves the variable empty.
        CScriptVar.FromString(ini.ReadString(section, QStringLiteral("CVar"), QString()));
        break;
    case pkNetVar:
        NvIndex = ini.ReadInteger(section, QStringLiteral("NvIndex"), 0);
        NvGroup = quint16(ini.ReadInteger(section, QStringLiteral("NvGroup"), 0));
        break;
    case pkPlcInOut:
        KorInOut = ini.ReadInteger(section, QStringLiteral("KorInOut"), 0);
        break;
    case pkLmrItem:
        LmrItem.LoadFromIni(ini, section);
        break;
    case pkSetPoint:
        SetPoint = TSetPoint();
        SetPoint.Index = -1;
        SetPoint.Caption = ini.ReadString(section, QStringLiteral("SpCaption"), QString()).left(kParamMaxCaption);
        SetPoint.Divider = quint32(ini.ReadInteger(section, QStringLiteral("SpDivider"), 1));
        SetPoint.LowLimit = ini.ReadInteger(section, QStringLiteral("LowLimit"), 0);
        SetPoint.UpperLimit = ini.ReadInteger(section, QStringLiteral("UpperLimit"), 0);
        SetPoint.Index = ini.ReadInteger(section, QStringLiteral("SpIndex"), -1);
        // Past the set point area the number would address another area
        // (27648 wraps to the digital outputs at register 0): unknown.
        if (!SetPointRegister(SetPoint.Index))
            SetPoint.Index = -1;
        break;
    default:
        // An unknown kind keeps every field at its default; it is never polled.
        break;
    }
}

// ---------------------------------------------------------------------------
// TParameterModel

TParameterModel::TParameterModel()
    : Id(NextParameterId())
{
    Hdr = QStringLiteral("П") + QString::number(Id);
    Color = ColorToRGB(clInfoBk);
    ValueColor = Color;
}

bool TParameterModel::SetValueText(const QString &text)
{
    if (text == ValueText)
        return false;
    ValueText = text;
    return true;
}

bool TParameterModel::SetValue(double x)
{
    // A reading that is no number, an infinity (a float register holding
    // one, or an overflow below) or a mask of a value past 64 bits all show
    // as unknown: a failed read looks the same, whatever mask and addition.
    if (!std::isfinite(x))
        return SetText(kParamFailedText.toString());
    if (UseAndMask && !ApplyAndMask(x, AndMask, x))
        return SetText(kParamFailedText.toString());
    if (UseAddValue) {
        x += AddValue;
        if (!std::isfinite(x))
            return SetText(kParamFailedText.toString());
    }
    Value = x;
    const TColor before = ValueColor;
    ValueColor = ColorAlarms.ColorFor(x, Color);
    // Both always: the text must be stored even when the colour decides.
    const bool textChanged = SetValueText(FormatFloatMask(Format, x));
    return textChanged || ValueColor != before;
}

bool TParameterModel::SetText(const QString &text)
{
    Value = UnknownValue;
    return SetReadText(text);
}

bool TParameterModel::SetReadText(const QString &text)
{
    const TColor before = ValueColor;
    ValueColor = Color;
    const bool textChanged = SetValueText(text);
    return textChanged || ValueColor != before;
}

void TParameterModel::UpdateValueColor()
{
    ValueColor = IsUnknownValue(Value) ? Color : ColorAlarms.ColorFor(Value, Color);
}

void TParameterModel::SaveToIni(TFastIni &ini, const QString &section, const TParamBounds &bounds) const
{
    if (ini.SectionExists(section))
        ini.EraseSection(section);
    ini.WriteInteger(section, QStringLiteral("Type"), Type);
    ini.WriteString(section, QStringLiteral("Hdr"), Hdr);
    if (!IP.isEmpty())
        ini.WriteString(section, QStringLiteral("IP"), IP);
    ini.WriteInteger(section, QStringLiteral("X"), bounds.Left);
    ini.WriteInteger(section, QStringLiteral("Y"), bounds.Top);
    ini.WriteInteger(section, QStringLiteral("W"), bounds.Width);
    ini.WriteInteger(section, QStringLiteral("H"), bounds.Height);
    if (Active)
        ini.WriteBool(section, QStringLiteral("Active"), true);
    if (!Description.isEmpty())
        ini.WriteString(section, QStringLiteral("Description"), DescriptionToIni(Description));
    if (AutoWidth)
        ini.WriteBool(section, QStringLiteral("AutoWidth"), true);
    if (ItalicFont)
        ini.WriteBool(section, QStringLiteral("ItalicFont"), true);
    if (BoldFont)
        ini.WriteBool(section, QStringLiteral("BoldFont"), true);
    // A box that kept the colour of a new box writes its resolved value.
    if (Color != clInfoBk)
        ini.WriteInteger(section, QStringLiteral("Color"), Color);
    SaveKindKeys(ini, section);
    if (Format != kParamDefaultFormat)
        ini.WriteString(section, QStringLiteral("Format"), Format);
    ColorAlarms.Save(ini, section);
    if (UseAndMask)
        ini.WriteInteger(section, QStringLiteral("AndMask"), qint32(AndMask));
    if (UseAddValue)
        ini.WriteFloat(section, QStringLiteral("AddValue"), AddValue);
}

bool TParameterModel::LoadFromIni(const TFastIni &ini, const QString &section, TParamBounds &bounds)
{
    if (!ini.SectionExists(section))
        return false;
    Type = ini.ReadInteger(section, QStringLiteral("Type"), Type);
    Hdr = ini.ReadString(section, QStringLiteral("Hdr"), Hdr);
    IP = ini.ReadString(section, QStringLiteral("IP"), IP);
    bounds.Left = ini.ReadInteger(section, QStringLiteral("X"), bounds.Left);
    bounds.Top = qMax(0, ini.ReadInteger(section, QStringLiteral("Y"), bounds.Top));
    bounds.Width = ini.ReadInteger(section, QStringLiteral("W"), bounds.Width);
    bounds.Height = ini.ReadInteger(section, QStringLiteral("H"), bounds.Height);
    Active = ini.ReadBool(section, QStringLiteral("Active"), false);
    if (ini.ValueExists(section, QStringLiteral("Description")))
        Description = DescriptionFromIni(ini.ReadString(section, QStringLiteral("Description"), QString()));
    AutoWidth = ini.ReadBool(section, QStringLiteral("AutoWidth"), false);
    ItalicFont = ini.ReadBool(section, QStringLiteral("ItalicFont"), false);
    BoldFont = ini.ReadBool(section, QStringLiteral("BoldFont"), false);
    Color = ini.ReadInteger(section, QStringLiteral("Color"), clInfoBk);
    ValueColor = Color;
    LoadKindKeys(ini, section);
    Format = ini.ReadString(section, QStringLiteral("Format"), kParamDefaultFormat.toString());
    ColorAlarms.Load(ini, section);
    if (ini.ValueExists(section, QStringLiteral("AndMask"))) {
        AndMask = quint32(ini.ReadInteger(section, QStringLiteral("AndMask"), qint32(AndMask)));
        UseAndMask = true;
    }
    if (ini.ValueExists(section, QStringLiteral("AddValue"))) {
        AddValue = ini.ReadFloat(section, QStringLiteral("AddValue"), AddValue);
        UseAddValue = true;
    }
    // A variable that did not parse (or lies where the map thread never
    // reads) would be polled at address 0 and show a number of no meaning.
    SourceLost = IsCScriptVar() && !CScriptVar.IsValidForWatch();
    if (SourceLost)
        SetText(kParamNoVariableText.toString());
    return true;
}

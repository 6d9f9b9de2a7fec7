#pragma once

#include "params/Coloralarm.h"
#include "plc/Cscriptvars.h"
#include "plc/Fbd.h"
#include "plc/Lmritem.h"
#include "plc/Plcdata.h"
#include "shell/Colors.h"

#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <cmath>
#include <limits>

class TFastIni;

// The value model of a parameter box of a map: what the box shows and where
// the value comes from, the way a reading becomes the shown text and colour,
// and the box's "Param<n>" section of map.ini. The widget (params/Tparam.h)
// draws it; everything here works without widgets, so it is tested alone.
// User-interface thread only.

// What a box shows. The same numbers serve the chart lines and the value
// being dragged between windows, and are stored as "Type".
enum TParameterKind : int {
    pkNone = 0,
    pkControlPoint = 1, // FBD control point: two holding registers from 0x2000, a float
    pkCScriptVar = 2,   // Z-urirez variable: four raw bytes of the C memory
    pkNetVar = 3,       // network variable: the last value received
    pkPlcInOut = 4,     // built-in input or output: the controller's last I/O state
    pkLmrItem = 5,      // KOR channel: raw 32 bits, a double or a text
    pkSetPoint = 6,     // FBD set point: two holding registers from 0x2800, a float
};

// The unknown value: a quiet NaN. Test it with IsUnknownValue (a NaN test);
// it never compares equal, not even to itself.
constexpr double UnknownValue = std::numeric_limits<double>::quiet_NaN();
inline bool IsUnknownValue(double value) { return std::isnan(value); }

// The box counter of the whole program: 0 at start, never reset; every new
// box takes the next number as its Id (the first box of a run gets 1). Ids
// key the value requests and answers of the map threads and are not stored.
extern qint32 ParameterIdCounter;
// Adds 1 and returns the new number. Should the counter ever reach the
// largest 32-bit number it starts again from 1, never at 0 or below.
qint32 NextParameterId();

// Texts of the value area and the default number format.
inline constexpr QStringView kParamUnknownText = u"Значение неизвестно";
inline constexpr QStringView kParamFailedText = u"?";
inline constexpr QStringView kParamNoParameterText = u"Нет параметра";
inline constexpr QStringView kParamNoVariableText = u"Нет переменной";
inline constexpr QStringView kParamDefaultFormat = u"0.###";
// Captions stored under "WpCaption" and "SpCaption" are cut to this length.
constexpr int kParamMaxCaption = kMaxStoredCaption;

// The AND mask step of the value pipeline. x is truncated toward zero to a
// 64-bit integer; its low 32 bits ANDed with the mask give m; m is shifted
// right by the position of the mask's lowest set bit, so a mask of one bit
// gives 0 or 1 and a field of several bits reads as a number from 0 upward
// (0x0F00 gives 0..15, 0x0000000C turns 4, 8, 12 into 1, 2, 3, all 32 bits
// leave the low word whole). A mask of 0 gives 0. False, out untouched, when
// x is NaN, infinite or outside the 64-bit range: such a truncation has no
// defined result, so the box shows the value as unknown.
bool ApplyAndMask(double x, quint32 mask, double &out);

// A KOR channel's raw 32 bits as the number they hold, by the channel's data
// type: 1 bit 0; 2 and 10 the low byte; 3 and 11 the low byte signed; 4 the
// low 16 bits; 5 the low 16 bits signed; 6 unsigned 32 bits; 7 signed 32
// bits; 8 the bits of a single-precision float (which may be NaN or
// infinite: the pipeline shows those as unknown); every other type 0.
double DecodeLmrRaw(int dataType, quint32 raw);

// Left, top, width and height of a box on its map, in pixels ("X", "Y", "W",
// "H" of its section).
struct TParamBounds
{
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;

    friend bool operator==(const TParamBounds &, const TParamBounds &) = default;
};

// What a box (or a chart line) shows: its kind and the copied description
// of the source. Only the fields of the stored kind mean anything.
struct TParamSource
{
    int Type = pkNone;          // a TParameterKind; 0 nothing yet
    QString IP;                 // controller's IP text (kinds 1, 2, 4, 5, 6)
    TControlPoint ControlPoint; // kind 1; its Divider is stored, never applied
    qint32 WpIndex = 0;         // kind 1: control point number
    TCScriptVar CScriptVar;     // kind 2
    qint32 NvIndex = 0;         // kind 3
    quint16 NvGroup = 0;        // kind 3
    TIoChannel KorInOut = 0;    // kind 4
    TLmrItem LmrItem;           // kind 5
    TSetPoint SetPoint;         // kind 6; Index is the set point number, -1 unknown

    TParamSource() { SetPoint.Index = -1; }

    bool IsControlPoint() const { return Type == pkControlPoint; }
    bool IsCScriptVar() const { return Type == pkCScriptVar; }
    bool IsNetVar() const { return Type == pkNetVar; }
    bool IsPlcInOut() const { return Type == pkPlcInOut; }
    bool IsLmrItem() const { return Type == pkLmrItem; }
    bool IsSetPoint() const { return Type == pkSetPoint; }
    // Kinds that read from a controller (all but the network variable).
    bool NeedsPlc() const { return Type >= pkControlPoint && Type <= pkSetPoint && Type != pkNetVar; }

    // The keys of the stored kind only ("WpCaption" ... "UpperLimit", the
    // KOR channel keys), each under the condition of the map file: dividers
    // only when not 1, limits only when not 0, the channel keys only when its
    // ParamType is not 0. Type and IP are the caller's.
    void SaveKindKeys(TFastIni &ini, const QString &section) const;
    // Resets the fields of the stored Type, then reads its keys: captions cut
    // to kParamMaxCaption characters, a "CVar" that does not parse leaves an
    // empty variable. Other kinds' fields are left as they are.
    void LoadKindKeys(const TFastIni &ini, const QString &section);
};

// Everything a box keeps except its place on the screen and its selection.
// Fields without side effects are set directly by the windows (format, mask,
// added value, colours, kind data); the widget's setters wrap the rest.
class TParameterModel : public TParamSource
{
public:
    // Takes the next Id; header "П" followed by it; the normal background
    // is the tooltip colour's current RGB value (not the system constant).
    TParameterModel();
    TParameterModel(const TParameterModel &) = delete;
    TParameterModel &operator=(const TParameterModel &) = delete;

    const qint32 Id;

    QString ValueText = kParamUnknownText.toString();
    QString Hdr;                // may be empty: then the value fills the box
    bool AutoWidth = true;
    bool ItalicFont = true;
    bool BoldFont = false;
    bool Active = true;         // inactive: drawn silver, never polled
    QString Description;        // the hint; lines separated by LF

    TColorAlarmList ColorAlarms;
    double Value = UnknownValue; // the last number shown, after mask and addition
    TColor Color = clInfoBk;     // normal background
    TColor ValueColor = clInfoBk;
    QString Format = kParamDefaultFormat.toString();
    quint32 AndMask = 1;
    bool UseAndMask = false;
    double AddValue = 0.0;
    bool UseAddValue = false;

    // Set when the box's source can no longer be found in its controller (a
    // control point or set point whose caption is gone, a variable that is
    // gone or does not parse): the box is then neither polled nor written
    // until a re-link finds the source again. Never stored.
    bool SourceLost = false;

    // Stores the text; true when it differed (the widget then fits its width
    // and repaints).
    bool SetValueText(const QString &text);

    // The value pipeline for a reading x: unknown for NaN, infinities and
    // for masked readings outside the 64-bit range ("?" on Color); else the
    // AND mask, the added value (a sum that overflows to infinity is unknown
    // too), Value, the text by Format and ValueColor by the colour alarms.
    // True when what the box shows changed: the value text or its colour
    // (the widget repaints only then; a map refreshes every box each second
    // and most readings look as before).
    bool SetValue(double x);
    // Shows a text in place of a number: Value unknown, ValueColor = Color.
    // True when the text or the colour changed.
    bool SetText(const QString &text);
    // A text read from the controller (a KOR channel's text): shown as it
    // came on the normal background, Value kept. True when the text or the
    // colour changed.
    bool SetReadText(const QString &text);
    // ValueColor from Value after the alarms or Color changed.
    void UpdateValueColor();

    // Erases the section, then writes the keys in their stored order; keys
    // with defaults are written only when they differ (see the .cpp).
    void SaveToIni(TFastIni &ini, const QString &section, const TParamBounds &bounds) const;
    // False, nothing changed, when the section does not exist. Missing keys
    // keep the current values, except the flags "Active", "AutoWidth",
    // "ItalicFont" and "BoldFont", which are written only when set and so
    // read as false when absent. bounds comes in as the current bounds and
    // goes out as the stored ones (a negative "Y" is taken as 0). A Z-urirez
    // variable box whose variable does not parse or cannot be read comes
    // back with SourceLost set and "Нет переменной".
    bool LoadFromIni(const TFastIni &ini, const QString &section, TParamBounds &bounds);
};

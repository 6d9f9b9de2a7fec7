#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>

#include "plc/Recordlist.h"

// The data lists of an FBD controller: the control points and set points its
// program publishes, and the user table (a resistance/temperature
// characteristic). Descriptions arrive from the controller's user function
// 0x68; values from the holding registers 0x2000 (control points) and 0x2800
// (set points), two registers per point.

// Display of a value scaled by a divider: 10, 100, 1000, 10000 give 1..4
// decimals, any other divider none.
int GetDividerDecimals(std::uint32_t divider);
// "0.0", "0.00", "0.000", "0.0000" or "0".
QString GetDividerMask(std::uint32_t divider);
// The value with exactly that many decimals, rounded half away from zero, at
// least one integer digit, and the user's decimal separator (a comma in the
// Russian number settings).
QString FormatDividerValue(double value, std::uint32_t divider);
// The same with a given separator; decimals 0..15.
QString FormatFixed(double value, int decimals, QStringView decimalSeparator);
// raw / divider in floating point, the divider taken unsigned, 0 counting as 1.
double DivideByDivider(double raw, std::uint32_t divider);

// A point caption kept in a file (a box's "WpCaption"/"SpCaption", the set
// point file) holds at most this many characters.
constexpr int kMaxStoredCaption = 79;

// True when a and b name the same point once stored. An ini file writes a
// line break as a blank and drops the blanks at a value's end when it reads,
// and a stored caption is cut to kMaxStoredCaption characters, so a caption
// that ends in a blank (or whose cut does) comes back without it. Both sides
// are compared in that stored form; letter case and leading blanks count.
// Every match of a stored caption against a controller's goes through here.
bool SameCaption(QStringView a, QStringView b);

// A control point: a value that the FBD program publishes.
//
//  off  size  field
//    0   u32  Divider
//    4    82  Caption, code page 1251, ends at a zero byte or the field end
//   -- 86 bytes: the controller's description (0x68, CMD 4) --
//   86   f32  Value (holding registers 0x2000 + 2 x index, as received)
struct TControlPoint
{
    static constexpr int kDescriptionSize = 86;
    static constexpr int kSize = 90;
    static constexpr int kCaptionSize = 82;
    using TDescriptionBytes = std::array<std::uint8_t, kDescriptionSize>;
    using TBytes = std::array<std::uint8_t, kSize>;

    std::uint32_t Divider = 0;
    QString Caption;
    float Value = 0;

    // Description only: Value becomes 0. False (out untouched) when short.
    static bool DecodeDescription(QByteArrayView in, TControlPoint &out);
    TDescriptionBytes EncodeDescription() const;
    // The whole 90-byte record.
    static bool Decode(QByteArrayView in, TControlPoint &out);
    TBytes Encode() const;

    QString FormatValue() const;
};

// A set point: a value that the FBD program lets the user set.
//
//  off  size  field
//    0   u32  Divider (also scales the limits)
//    4   i32  LowLimit, raw
//    8   i32  UpperLimit, raw
//   12    80  Caption, code page 1251, ends at a zero byte or the field end
//   92   u16  reserved
//   -- 94 bytes: the controller's description (0x68, CMD 5) --
//   94   f32  Value, already the real value (registers 0x2800 + 2 x index)
//   98   i32  Index, the point's position in its list (set by the FBD window)
struct TSetPoint
{
    static constexpr int kDescriptionSize = 94;
    static constexpr int kSize = 102;
    static constexpr int kCaptionSize = 80;
    using TDescriptionBytes = std::array<std::uint8_t, kDescriptionSize>;
    using TBytes = std::array<std::uint8_t, kSize>;

    std::uint32_t Divider = 0;
    std::int32_t LowLimit = 0;
    std::int32_t UpperLimit = 0;
    QString Caption;
    std::uint16_t Reserved = 0;
    float Value = 0;
    std::int32_t Index = 0;

    // Description only: Value and Index become 0.
    static bool DecodeDescription(QByteArrayView in, TSetPoint &out);
    TDescriptionBytes EncodeDescription() const;
    static bool Decode(QByteArrayView in, TSetPoint &out);
    TBytes Encode() const;

    QString GetValueFormat() const;
    QString FormatValue() const;
    QString FormatLowLimit() const;
    QString FormatUpperLimit() const;
    QString FormatRaw(std::int32_t raw) const;
    double GetLowLimitValue() const;
    double GetUpperLimitValue() const;
    // True when text is not empty and equals Caption exactly (case counts).
    bool CaptionEquals(QStringView text) const;
};

// What the control point and set point lists share: records built from the
// controller's descriptions, their values left at 0.
template <class T>
class TFbdPointList : public TRecordList<T>
{
public:
    // A new record from a T::kDescriptionSize-byte description (86 for a
    // control point, 94 for a set point), the value part 0; none (nothing
    // added) when fewer bytes are given.
    T *Add(QByteArrayView description);
    // A new record with the description part of the given one, the value part 0.
    T &Add(const T &description);
    // Clear, then the descriptions of the other list (values not copied).
    void Assign(const TFbdPointList &other);
    // First record whose Caption is the same as text once stored
    // (SameCaption); none when none is.
    T *FindByCaption(QStringView text);
};

extern template class TFbdPointList<TControlPoint>;
extern template class TFbdPointList<TSetPoint>;

class TControlPointList : public TFbdPointList<TControlPoint>
{
};

class TSetPointList : public TFbdPointList<TSetPoint>
{
public:
    static constexpr int kLoadOk = 0;
    static constexpr int kLoadNoFile = -1;
    static constexpr int kLoadNoCount = -2;
    static constexpr int kMaxFileCaption = kMaxStoredCaption;  // keeps room for the zero byte

    // The set point file: section "SP_LIST" with "Count", then one section per
    // point ("0", "1", ...) with "Caption", "Value", "Divider", "LowLimit",
    // "UpperLimit". False when the file cannot be written (the old file is
    // then left as it was); why in error.
    bool SaveToFile(const QString &path, QString *error = nullptr) const;
    // Clears the list, then: kLoadNoFile when the file does not exist,
    // kLoadNoCount when it has no "SP_LIST"/"Count", else kLoadOk with the
    // points read (stopping at the first section without "Caption").
    int LoadFromFile(const QString &path);
};

// The user table of an FBD controller: up to 32 points, temperature against
// resistance (0x68 CMD 56 reads all 134 bytes, CMD 57 writes the first 132).
//
//  off  size   field
//    0   u16   Header (32 before every read)
//    2   u16   Count, points in use, 0..32
//    4  32xu16 R, ohm
//   68  32xi16 T, degrees Celsius
//  132   u16   Trailer (not written back)
struct TUserTable
{
    static constexpr int kSize = 134;
    static constexpr int kWriteSize = 132;
    static constexpr int kMaxPoints = 32;
    using TBytes = std::array<std::uint8_t, kSize>;

    std::uint16_t Header = 0;
    std::uint16_t Count = 0;
    std::array<std::uint16_t, kMaxPoints> R{};
    std::array<std::int16_t, kMaxPoints> T{};
    std::uint16_t Trailer = 0;

    // A Count above 32 from the controller is taken as 32: the points
    // array has no more.
    static bool Decode(QByteArrayView in, TUserTable &out);
    // 134 bytes; the first kWriteSize of them are what CMD 57 sends. Count is
    // written as UsedCount().
    TBytes Encode() const;

    int UsedCount() const { return Count > kMaxPoints ? kMaxPoints : Count; }

    // Removes point row (0 <= row < Count); the rest move up.
    void DeleteRow(int row);
    // Adds a point after row (0 <= row < Count): halfway to the next point,
    // or 10 ohm / 10 degrees beyond the last one, at most 65535 ohm and
    // 32767 degrees.
    void InsertRow(int row);
};

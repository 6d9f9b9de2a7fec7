#pragma once

#include <QByteArrayView>
#include <QString>

#include <array>
#include <cstdint>

// The built-in inputs and outputs of FBD and KOR controllers as read from
// their holding registers, the identification block, and the numbers by which
// map parameters and chart lines name one built-in value.

// One built-in input or output value. The same numbers serve the I/O state of
// FBD/KOR controllers and the status record of Z-Urirez controllers, and they
// are stored in map and chart files.
using TIoChannel = int;

constexpr TIoChannel kIoChannelDi1 = 1;   // DI1..DI10 = 1..10
constexpr TIoChannel kIoChannelDo1 = 11;  // DO1..DO11 = 11..21
constexpr TIoChannel kIoChannelT1 = 31;   // T1..T5 = 31..35
constexpr TIoChannel kIoChannelAi1 = 41;
constexpr TIoChannel kIoChannelAi2 = 42;
constexpr TIoChannel kIoChannelAo1 = 51;
constexpr TIoChannel kIoChannelAo2 = 52;
constexpr TIoChannel kIoChannelUbat = 61;

// "Добавить на график " + this: "вход DI3", "температуру T2", ...; empty for a
// number that names no channel.
QString GetIoChannelMenuName(TIoChannel channel);
// List rows, parameter headers, labels: "Вход DI3", "Температура T2", ...
QString GetIoChannelTitle(TIoChannel channel);

// Holding registers 0..40 of an FBD or KOR controller.
//
//  off  size  field
//    0   u16  DO bits (DO1..DO11 = bits 0..10)
//    2   u16  DI bits (DI1..DI10 = bits 0..9)
//    4    28  reserved
//   32  5xf32 T1..T5, degrees Celsius
//   52   f32  AI1
//   56   f32  AI2
//   60   u16  fault bits: 0..4 T1..T5, 5 AI1, 6 AI2
//   62   f32  AO1
//   66   f32  AO2
//   70    u8  day, 71 u8 month, 72 u16 year
//   74    u8  second, 75 u8 minute, 76 u16 hour
//   78   f32  UBAT, volts
struct TPlcIoState
{
    static constexpr int kSize = 82;
    static constexpr int kRegisterCount = 41;
    using TBytes = std::array<std::uint8_t, kSize>;

    std::uint16_t DoBits = 0;
    std::uint16_t DiBits = 0;
    std::array<std::uint8_t, 28> Reserved{};
    std::array<float, 5> T{};
    float Ai1 = 0;
    float Ai2 = 0;
    std::uint16_t FaultBits = 0;
    float Ao1 = 0;
    float Ao2 = 0;
    std::uint8_t Day = 0;
    std::uint8_t Month = 0;
    std::uint16_t Year = 0;
    std::uint8_t Second = 0;
    std::uint8_t Minute = 0;
    std::uint16_t Hour = 0;
    float Ubat = 0;

    // False (out untouched) when fewer than kSize bytes are given.
    static bool Decode(QByteArrayView in, TPlcIoState &out);
    TBytes Encode() const;

    // False for a channel that names nothing here or whose sensor reports a
    // fault; value is then left as it was.
    bool GetChannelValue(TIoChannel channel, double &value) const;
};

// The 36 holding registers from 0x400 of an FBD or KOR controller.
//
//  off  size  field
//    0    u8  FirmwareMajor
//    1    u8  FirmwareMinor
//    2    u8  SerialHigh (x 100000)
//    3    u8  SerialMid (x 1000)
//    4   u16  SerialLow
//    6     2  reserved
//    8    16  TypeText, code page 1251, ends at a zero byte or the field end
//   24    48  reserved
struct TPlcIdent
{
    static constexpr int kSize = 72;
    static constexpr int kRegisterCount = 36;
    static constexpr int kTypeTextSize = 16;
    using TBytes = std::array<std::uint8_t, kSize>;

    std::uint8_t FirmwareMajor = 0;
    std::uint8_t FirmwareMinor = 0;
    std::uint8_t SerialHigh = 0;
    std::uint8_t SerialMid = 0;
    std::uint16_t SerialLow = 0;
    std::array<std::uint8_t, 2> Reserved1{};
    QString TypeText;
    std::array<std::uint8_t, 48> Reserved2{};

    static bool Decode(QByteArrayView in, TPlcIdent &out);
    TBytes Encode() const;

    // SerialHigh x 100000 + SerialMid x 1000 + SerialLow; 0 = not identified.
    std::uint32_t GetSerialNumber() const;
};

#pragma once

#include <QByteArrayView>
#include <QString>

#include <array>
#include <cstdint>

#include "plc/Recordlist.h"

class TFastIni;

// How a KOR channel is read (TLmrItem::ParamType).
enum TLmrParamType : std::uint8_t {
    lptDiscreteInput = 1,   // "Дискретный вход", first register
    lptDiscreteOutput = 2,  // "Дискретный выход", first register
    lptAnalogInput = 3,
    lptAnalogOutput = 4,
    lptVariable = 5,
    lptRareVariable = 6,
    lptInputBit = 7,        // one discrete input, Modbus function 2
    lptCoil = 8,            // one coil, Modbus function 1
    lptSecondCounter = 9,
};

// How a KOR channel's registers are decoded (TLmrItem::DataType).
enum TLmrDataType : std::uint8_t {
    ldtBit = 1,
    ldtByte = 2,
    ldtSignedByte = 3,
    ldtWord = 4,
    ldtSignedWord = 5,
    ldtDoubleWord = 6,
    ldtSignedDoubleWord = 7,
    ldtFloat = 8,
    ldtString = 9,       // Mask registers
    ldtTwByte = 10,
    ldtTwSignedByte = 11,
    ldtTime = 12,        // day, month, year, second, minute, hour
    ldtDouble = 13,
};

// The description of one channel of a KOR controller: 16 holding registers at
// 0x4001 + 16 x channel index.
//
//  off  size  field         ini key
//    0   u16  AddressRead   "AddressRead"
//    2   u16  AddressWrite  "AddressWrite"
//    4    23  LmrName       "LmrName"  (22 characters; byte 26 always 0)
//   27    u8  ParamType     "ParamType"
//   28    u8  DataType      "DataType"
//   29   u16  Mask          "Mask"  (string: register count; byte types:
//                                    not 0 = high byte)
//   31    u8  Access        "Access"  (bit 0 readable, bit 1 writable)
struct TLmrItem
{
    static constexpr int kSize = 32;
    static constexpr int kRegisterCount = 16;
    static constexpr int kNameField = 23;
    static constexpr int kMaxNameLength = 22;
    using TBytes = std::array<std::uint8_t, kSize>;

    std::uint16_t AddressRead = 0;
    std::uint16_t AddressWrite = 0;
    QString LmrName;
    std::uint8_t ParamType = 0;
    std::uint8_t DataType = 0;
    std::uint16_t Mask = 0;
    std::uint8_t Access = 0;

    // The name ends at byte 26 at the latest, whatever the controller sent.
    static bool Decode(QByteArrayView in, TLmrItem &out);
    TBytes Encode() const;

    QString GetParamTypeName() const;  // "?" for an unknown type
    QString GetDataTypeName() const;   // "?" for an unknown type
    // Registers that hold the value: 0 for an unknown data type (such a
    // channel is not read); for a string the Mask.
    std::uint16_t GetRegisterCount() const;
    // "RW ", "R  ", " W " or "   ".
    QString GetAccessText() const;
    bool IsReadable() const { return Access & 1; }
    bool IsWritable() const { return Access & 2; }
    // Same addresses and types; name, mask and access are not compared.
    bool IsSameChannel(const TLmrItem &other) const;

    // The channel's keys in the caller's section; keys whose value is 0 or
    // empty are left out.
    void SaveToIni(TFastIni &ini, const QString &section) const;
    // Zeroes the item first; false (item left zero) when the section does
    // not exist.
    bool LoadFromIni(const TFastIni &ini, const QString &section);

    friend bool operator==(const TLmrItem &, const TLmrItem &) = default;
};

// The channel catalogue of a KOR controller.
class TLmrItemList : public TRecordList<TLmrItem>
{
public:
    // Appends a copy of the whole item.
    TLmrItem &Add(const TLmrItem &item) { return Append(item); }
    // None (nothing added) when fewer than 32 bytes are given.
    TLmrItem *Add(QByteArrayView bytes);
    // Clear, then copies of all items of the other list, in order.
    void Assign(const TLmrItemList &other) { *this = other; }
};

#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include "plc/Decode.h"

#include <array>
#include <cstring>
#include <optional>
#include <type_traits>

// Modbus TCP frames of the FBD and KOR controllers (port 502): builders that
// write a whole request into a TModbusAdu, and checks that hold an answer
// against the request it belongs to. Nothing here keeps state or does input
// or output; the controller session sends, receives and calls these.
//
// Every ADU starts with the 7-byte MBAP header:
//   0  2  transaction id     each request carries its own; the answer must echo it
//   2  2  protocol id        0
//   4  2  length             bytes after this field (unit id + PDU), big-endian;
//                            the high byte is always 0 (the frame is at most 260 bytes)
//   6  1  unit id            0 in requests, not examined in answers
//   7  1  function code      bit 7 set in an answer: exception answer, code in byte 8
//   8  …  function data
// Addresses, quantities, coil values, file and record numbers are big-endian.
// Register contents are raw bytes, copied in wire order (see GetRegisterData).
// Multi-byte fields inside the data of the user function 0x68 are little-endian.

// ---------------------------------------------------------------------------
// Sizes and limits

constexpr int kMbapSize = 7;                 // header up to and including the unit id
constexpr int kAduSize = 260;                // largest Modbus TCP frame: 7 + 253
constexpr int kMaxReadRegisters = 125;       // function 3: 9 + 250 = 259 bytes
constexpr int kMaxWriteRegisters = 123;      // function 16: 13 + 246 = 259 bytes
constexpr int kMaxReadBits = 2000;           // functions 1 and 2: 9 + 250 bytes
constexpr int kMaxUserData = 247;            // function 0x68 data, request or answer
constexpr int kWriteAnswerSize = 12;         // functions 5 and 16
constexpr int kExceptionAnswerSize = 9;
constexpr int kFileRecordRegisters = 40;
constexpr int kFileRecordBytes = 2 * kFileRecordRegisters;
constexpr int kFileRecordAnswerSize = 11 + kFileRecordBytes; // 91
constexpr int kFileRecordReferenceType = 6;

// Function codes.
constexpr quint8 kFnReadCoils = 1;
constexpr quint8 kFnReadDiscreteInputs = 2;
constexpr quint8 kFnReadHoldingRegisters = 3;
constexpr quint8 kFnWriteCoil = 5;
constexpr quint8 kFnWriteRegisters = 16;
constexpr quint8 kFnReadFileRecord = 20;
constexpr quint8 kFnUser = 0x68;
constexpr quint8 kExceptionFlag = 0x80;

constexpr quint16 kCoilOn = 0xFF00;
constexpr quint16 kCoilOff = 0x0000;

// ---------------------------------------------------------------------------
// The controller's register, coil and file-record map

constexpr quint16 kIoStateAddress = 0x0000;        // TPlcIoState, 82 bytes
constexpr int kIoStateRegisters = 41;
constexpr quint16 kIdentAddress = 0x0400;          // TPlcIdent, 72 bytes
constexpr int kIdentRegisters = 36;
constexpr int kPointsPerRequest = 30;              // 60 registers per value read
constexpr quint16 kKorChannelCountAddress = 0x4000;
constexpr quint16 kKorChannelBase = 0x4001;        // TLmrItem, 16 registers each
constexpr int kKorChannelRegisters = 16;
constexpr quint16 kEventCoilBase = 0x0200;         // event e of the FBD scheme

// The point value areas: a float per point, two holding registers, point i
// at base + 2 x i. Control points fill [0x2000, 0x2800), set points
// [0x2800, 0x4000), where the KOR channel area begins. A point index comes
// from a controller or a file; one that reached past its area would address
// another area (and, wrapping at 65536, the I/O registers from 0), so no
// list holds more points than its area does.
constexpr quint16 kControlPointValueBase = 0x2000;
constexpr quint16 kControlPointValueEnd = 0x2800;  // first register past the area
constexpr quint16 kSetPointValueBase = 0x2800;     // read and written
constexpr quint16 kSetPointValueEnd = kKorChannelCountAddress;
constexpr int kMaxControlPoints = (kControlPointValueEnd - kControlPointValueBase) / 2;  // 1024
constexpr int kMaxSetPoints = (kSetPointValueEnd - kSetPointValueBase) / 2;              // 3072

namespace modbus_detail {
constexpr std::optional<quint16> PointRegister(quint16 base, quint16 end, qint64 index)
{
    if (index < 0 || index >= (end - base) / 2)
        return std::nullopt;
    return quint16(base + 2 * index);
}
} // namespace modbus_detail

// The first of the two registers of control point / set point index, or
// none when that pair does not lie wholly inside the point's area. The only
// place where a point index becomes a register address.
constexpr std::optional<quint16> ControlPointRegister(qint64 index)
{
    return modbus_detail::PointRegister(kControlPointValueBase, kControlPointValueEnd, index);
}
constexpr std::optional<quint16> SetPointRegister(qint64 index)
{
    return modbus_detail::PointRegister(kSetPointValueBase, kSetPointValueEnd, index);
}
// The set point whose value starts at address, or none for an address that
// is not the first register of a set point.
constexpr std::optional<int> SetPointAtRegister(quint16 address)
{
    if (address < kSetPointValueBase || (address - kSetPointValueBase) % 2 != 0)
        return std::nullopt;
    const int index = (address - kSetPointValueBase) / 2;
    if (SetPointRegister(index) != address)
        return std::nullopt;
    return index;
}

constexpr quint16 KorChannelAddress(int index) { return quint16(kKorChannelBase + kKorChannelRegisters * index); }

// The 30 file records that hold the texts of the FBD project, in the order
// they are read: block 1 (texts 1-10), block 2 (11-21), block 3 (22-30).
struct TFileRecordRef
{
    quint16 File;
    quint16 Record;
};
constexpr int kProjectTextCount = 30;
extern const std::array<TFileRecordRef, kProjectTextCount> kProjectTextRecords;

// ---------------------------------------------------------------------------
// Commands of the user function 0x68

enum TUserCommand : quint8 {
    kCmdReadRunMode = 1,
    kCmdReadControlPointCount = 2,
    kCmdReadSetPointCount = 3,
    kCmdReadControlPoint = 4,       // indexed
    kCmdReadSetPoint = 5,           // indexed
    kCmdReadNtp = 13,
    kCmdWriteNtp = 45,              // write form
    kCmdReadUserTable = 56,
    kCmdWriteUserTable = 57,        // write form
    kCmdReadSensorFilter = 58,
    kCmdWriteSensorFilter = 59,     // write form
    kCmdReadProjectInfo = 60,
    kCmdClearPicturesFlash = 192,
    kCmdWritePicturesFlash = 193,   // write form
    kCmdClearProgramFlash = 208,
    kCmdWriteProgramFlash = 209,    // write form
    kCmdReadFlashBlock = 210,       // write form
    kCmdRestartFbd = 212,
};

enum class TUserForm { Command, Indexed, Write };

struct TUserCommandInfo
{
    quint8 Command;
    TUserForm Form;
    int RequestData;   // data bytes after the command byte (the index counts as 2)
    int AnswerData;    // d: data bytes of the answer
    int TimeoutMs;     // 0: the session's answer time-out
};

// The command's row of the table above, or nullptr for a command we never send.
const TUserCommandInfo *FindUserCommand(quint8 command);

constexpr int kUserWriteTimeoutMs = 500;
constexpr int kFlashTimeoutMs = 4000;
constexpr int kFlashBlockSize = 128;

// ---------------------------------------------------------------------------
// Register data byte order

// The register space is an image of little-endian data: a 16-bit value is one
// register, low byte first; a 32-bit value or float is two registers, low word
// first; a double is four. Values read and values written go through this one
// pair, so a value is written exactly as it is read.
template <class T>
T GetRegisterData(const quint8 *p)
{
    static_assert(std::is_arithmetic_v<T>);
    using U = std::conditional_t<sizeof(T) == 2, quint16, std::conditional_t<sizeof(T) == 4, quint32, quint64>>;
    static_assert(sizeof(T) == sizeof(U));
    U u = 0;
    for (int i = int(sizeof(U)) - 1; i >= 0; --i)
        u = U(u << 8) | U(p[i]);
    T value;
    std::memcpy(&value, &u, sizeof value);
    return value;
}

template <class T>
void PutRegisterData(T value, quint8 *p)
{
    static_assert(std::is_arithmetic_v<T>);
    using U = std::conditional_t<sizeof(T) == 2, quint16, std::conditional_t<sizeof(T) == 4, quint32, quint64>>;
    static_assert(sizeof(T) == sizeof(U));
    U u;
    std::memcpy(&u, &value, sizeof u);
    for (int i = 0; i < int(sizeof(U)); ++i)
        p[i] = quint8(u >> (8 * i));
}

// ---------------------------------------------------------------------------
// The frame buffer

struct TModbusAdu
{
    std::array<quint8, kAduSize> Bytes{};
    int Length = 0; // bytes of the frame held: the request built, or the answer received

    quint16 TransactionId() const { return quint16((Bytes[0] << 8) | Bytes[1]); }
    quint8 Function() const { return Bytes[7]; }

    QByteArrayView View() const { return QByteArrayView(Bytes.data(), Length); }
    // size bytes from offset, or an empty view when they are not all held.
    QByteArrayView Slice(int offset, int size) const;
    // Takes a received frame; false (and nothing held) when it is larger
    // than any valid frame.
    bool Assign(QByteArrayView frame);
    void Clear();
};

// The length of the frame at the start of in, from its MBAP header:
// NeedMore until the 6 bytes up to the length are there; Bad for a protocol id
// other than 0, a length high byte other than 0, a length below 2 (unit id and
// function) or a frame larger than kAduSize. A Bad header can never become a
// valid frame: the caller drops the connection's input.
TDecode DecodeFrameLength(QByteArrayView in, int &frameLength, QString &why);

// ---------------------------------------------------------------------------
// Builders: each writes a whole request into adu (Length set) and returns true,
// or refuses input the controller could not answer within one frame and
// returns false with the reason in why (adu then holds nothing).

// Functions 1, 2 or 3; count 1..2000 bits or 1..125 registers, and the last
// address within 0xFFFF.
bool BuildRead(TModbusAdu &adu, quint16 tid, quint8 function, quint16 address, quint16 count,
               QString *why = nullptr);
// Function 5: 0xFF00 (on) or 0x0000 (off).
bool BuildWriteCoil(TModbusAdu &adu, quint16 tid, quint16 address, bool on);
// Function 16 with n = data.size() / 2 registers copied raw; data must be a
// whole number of registers, 1..123 of them, the last address within 0xFFFF.
bool BuildWriteRegisters(TModbusAdu &adu, quint16 tid, quint16 address, QByteArrayView data,
                         QString *why = nullptr);
// Function 16 for one register, the value big-endian.
bool BuildWriteOneRegister(TModbusAdu &adu, quint16 tid, quint16 address, quint16 value);
// Function 20, one sub-request of reference type 6, length in registers
// (the controller's records are 40).
bool BuildReadFileRecord(TModbusAdu &adu, quint16 tid, quint16 file, quint16 record,
                         quint16 length = kFileRecordRegisters, QString *why = nullptr);
// Function 0x68: the command form (9 bytes) and the indexed form (11 bytes,
// the index little-endian).
bool BuildUserCommand(TModbusAdu &adu, quint16 tid, quint8 command);
bool BuildUserCommandIndexed(TModbusAdu &adu, quint16 tid, quint8 command, quint16 index);
// The write form: data (at most 247 bytes) from offset 9.
bool BuildUserWrite(TModbusAdu &adu, quint16 tid, quint8 command, QByteArrayView data,
                    QString *why = nullptr);

// Zeroes bytes 0..11 and forgets the length; used on an answer buffer before
// an exchange whose answer is compared byte for byte.
void ClearHeader(TModbusAdu &adu);

// Bytes of the answer to a read of count items with function 1, 2 or 3
// (9 + ⌈n/8⌉ or 9 + 2n); 0 for another function.
int ReadAnswerLength(quint8 function, int count);
constexpr int UserAnswerLength(int dataLength) { return 9 + dataLength; }

// ---------------------------------------------------------------------------
// Checks of an answer against its request. Every check first requires the
// request's transaction id, protocol id 0 and a length high byte of 0; an
// answer with another transaction id belongs to an earlier request: the
// session drops it and keeps waiting. why (when given) says what differed.

// The transaction id and the MBAP header only; true when answer may belong to
// request at all.
bool SameTransaction(const TModbusAdu &request, const TModbusAdu &answer, QString *why = nullptr);

// An exception answer to request: 9 bytes, the request's function with bit 7
// set; code := byte 8.
bool IsExceptionAnswer(const TModbusAdu &request, const TModbusAdu &answer, quint8 &code);

// Functions 1, 2, 3: the function equal and all 9 + data bytes present. The
// byte count and the MBAP length are not examined: the data is taken from
// offset 9 for the quantity the request asked.
bool CheckReadAnswer(const TModbusAdu &request, const TModbusAdu &answer, QString *why = nullptr);
// Function 5: the 12 bytes equal the request's, every one.
bool CheckWriteCoilAnswer(const TModbusAdu &request, const TModbusAdu &answer, QString *why = nullptr);
// Function 16: the address echoed (bytes 8, 9) and byte 11 equal to the
// request's quantity (byte 10 is always 0 for a quantity of at most 123).
bool CheckWriteAnswer(const TModbusAdu &request, const TModbusAdu &answer, QString *why = nullptr);
// Function 20: reference type 6 at byte 10 and the whole record present.
bool CheckReadFileRecordAnswer(const TModbusAdu &request, const TModbusAdu &answer, QString *why = nullptr);
// Function 0x68, every form: the command echoed, the MBAP length low byte
// equal to dataLength + 3 and the 9 + dataLength bytes present.
bool CheckUserAnswer(const TModbusAdu &request, const TModbusAdu &answer, int dataLength, QString *why = nullptr);
// The write form needs nothing more since every request carries its own id.
inline bool CheckUserWriteAnswer(const TModbusAdu &request, const TModbusAdu &answer, int dataLength,
                                 QString *why = nullptr)
{
    return CheckUserAnswer(request, answer, dataLength, why);
}

// Coil or input index of a function 1 or 2 answer: bit (index mod 8) of byte
// 9 + index / 8; 0 when that byte is not held.
int GetBit(const TModbusAdu &answer, quint16 index);

// ---------------------------------------------------------------------------
// Records carried by the user function

// Text of a zero-padded 8-bit field: the bytes up to the first zero (all of
// them when there is none), code page 1251.
QString ZeroPaddedText(QByteArrayView field);

// NTP client settings, 32 bytes little-endian:
//   0  2  enabled (1 on, 0 off)
//   2 24  server name, zero-padded, at most 23 characters
//  26  4  time zone offset in seconds, signed
//  30  2  not interpreted; read, never written
struct TNtpSettings
{
    static constexpr int kSize = 32;
    static constexpr int kWriteSize = 30;
    static constexpr int kServerField = 24;

    bool Enabled = false;
    QString Server;
    qint32 TimeZoneSeconds = 0;
    quint16 Reserved = 0;
};
// Answer data of command 13 (exactly 32 bytes).
bool DecodeNtpSettings(QByteArrayView data, TNtpSettings &out, QString *why = nullptr);
// Request data of command 45: the first 30 bytes. Refuses a server name that
// does not fit 23 bytes of code page 1251.
bool EncodeNtpSettings(const TNtpSettings &settings, QByteArray &out, QString *why = nullptr);

// Sensor filter and correction, 66 bytes little-endian:
//   0 32  filter value of sensor input k (k = 0..7), float; T1..T5 first
//  32 32  correction of input k in ohm, signed 32-bit
//  64  2  not interpreted; read, never written
struct TSensorFilter
{
    static constexpr int kSize = 66;
    static constexpr int kWriteSize = 64;
    static constexpr int kInputs = 8;

    std::array<float, kInputs> Filter{};
    std::array<qint32, kInputs> CorrectionOhm{};
    quint16 Reserved = 0;
};
// Answer data of command 58 (exactly 66 bytes).
bool DecodeSensorFilter(QByteArrayView data, TSensorFilter &out, QString *why = nullptr);
// Request data of command 59: the first 64 bytes.
QByteArray EncodeSensorFilter(const TSensorFilter &filter);

// Description of the FBD project held by the controller, 66 bytes:
//   0 32  project name, zero-padded
//  32  8  project version, zero-padded
//  40 26  project date, zero-padded
struct TFbdProjectInfo
{
    static constexpr int kSize = 66;

    QString Name;
    QString Version;
    QString Date;
};
// Answer data of command 60 (exactly 66 bytes).
bool DecodeFbdProjectInfo(QByteArrayView data, TFbdProjectInfo &out, QString *why = nullptr);

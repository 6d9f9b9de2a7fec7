#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <cstdint>

#include "plc/Plcdata.h"

// The framed UDP protocol of Z-Urirez controllers (KOR-500 units), port 1030.
//
// Frame (request and answer):
//  off   size  field
//    0      1  marker: 0x5A request, 0xA5 answer
//    1      1  command: 'M' status, 'a' memory read (the answer repeats it)
//    2      2  data length L, little-endian
//    4      L  data
//  4+L      1  checksum: makes the byte sum of all L + 5 bytes 0 (mod 256)
//
// 'M': request data 4 zero bytes (9-byte frame); answer L = 48, a
//      TCScriptStatus (53-byte frame).
// 'a': request data a TKor500ReadRequest (13-byte frame); answer L = 8 + n:
//      the 8 request bytes repeated, then n bytes of the C variable area.

constexpr std::uint16_t kKor500Port = 1030;

// The read request of command 'a', also repeated at the head of its answer.
//  off  size  field
//    0   u16  sequence number, repeated in the answer
//    2   u16  length n of the block, at most 512
//    4   u32  offset in the controller's C variable area
struct TKor500ReadRequest
{
    static constexpr int kSize = 8;
    static constexpr int kMaxLength = 512;
    using TBytes = std::array<std::uint8_t, kSize>;

    std::uint16_t SequenceNumber = 0;
    std::uint16_t Length = 0;
    std::uint32_t Offset = 0;

    static bool Decode(QByteArrayView in, TKor500ReadRequest &out);
    TBytes Encode() const;

    friend bool operator==(const TKor500ReadRequest &, const TKor500ReadRequest &) = default;
};

// The data length of an 'a' request.
inline int GetKor500ReadRequestSize()
{
    return TKor500ReadRequest::kSize;
}

// One frame as it travels. A request is built with SetHeader, its data and
// SetChecksum; an answer is taken as received (its real datagram length) and
// judged by CheckAnswer.
class TKor500Frame
{
public:
    static constexpr std::uint8_t kRequestMarker = 0x5A;
    static constexpr std::uint8_t kAnswerMarker = 0xA5;
    static constexpr std::uint8_t kCommandStatus = 'M';
    static constexpr std::uint8_t kCommandRead = 'a';
    static constexpr int kHeaderSize = 4;
    // The largest data of any frame: the 8 repeated request bytes and a
    // block of 512.
    static constexpr int kMaxDataLength = TKor500ReadRequest::kSize + TKor500ReadRequest::kMaxLength;
    static constexpr int kMaxSize = kHeaderSize + kMaxDataLength + 1;  // 525
    static constexpr int kStatusDataLength = 48;
    static constexpr int kStatusAnswerSize = kHeaderSize + kStatusDataLength + 1;  // 53

    TKor500Frame() = default;
    // A datagram as received, with its real length. Nothing is judged here.
    static TKor500Frame FromReceived(QByteArrayView datagram);

    // A request head: marker 0x5A, command, L. The frame becomes L + 5
    // bytes with zero data. False (frame unchanged) when L is above
    // kMaxDataLength.
    bool SetHeader(std::uint8_t command, std::uint16_t length);
    // L + 5 with L from bytes 2..3; 0 when the head is not there.
    int GetSize() const;
    // Byte 4 + L := two's complement of the byte sum of bytes 0 .. 3 + L.
    void SetChecksum();
    // An answer to command: more than a head, L within kMaxDataLength, the
    // received size exactly L + 5, marker 0xA5, the same command, byte sum 0.
    bool CheckAnswer(std::uint8_t command) const;

    std::uint8_t Command() const { return m_bytes.size() > 1 ? std::uint8_t(m_bytes[1]) : 0; }
    std::uint16_t DataLength() const;
    // The data bytes 4 .. 3 + L (as many as are present).
    QByteArrayView Data() const;
    char *MutableData() { return m_bytes.size() > kHeaderSize ? m_bytes.data() + kHeaderSize : nullptr; }
    const QByteArray &Bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

// The 48-byte status record of a Z-Urirez controller (data of the 'M' answer).
//  off  size  field
//    0     1  not interpreted
//    1     1  run mode (GetRunModeText)
//    2     2  not interpreted
//    4   u32  operating time, ms
//    8   u32  instruction counter
//   12    12  not interpreted
//   24   u16  discrete inputs DI1..DI10 = bits 0..9
//   26  5xi16 T1..T5, hundredths
//   36   i16  AI1, hundredths
//   38   i16  AI2, hundredths
//   40   u16  discrete outputs DO1..DO11 = bits 0..10
//   42   i16  AO1, hundredths
//   44   i16  AO2, hundredths
//   46     2  not interpreted
// Kept as the byte image it arrives in: most of it is not interpreted, and
// the controller object holds it whole.
struct TCScriptStatus
{
    static constexpr int kSize = 48;
    using TBytes = std::array<std::uint8_t, kSize>;

    TBytes Bytes{};

    static bool Decode(QByteArrayView in, TCScriptStatus &out);

    std::uint8_t GetRunMode() const { return Bytes[1]; }
    std::uint32_t GetUptimeMs() const;
    std::uint32_t GetInstructionCounter() const;
    std::uint16_t GetInputBits() const;
    std::uint16_t GetOutputBits() const;

    // DI, DO, T1..T5, AI1, AI2, AO1, AO2; false (value untouched) for every
    // other number, UBAT included.
    bool GetChannelValue(TIoChannel channel, double &value) const;

    friend bool operator==(const TCScriptStatus &, const TCScriptStatus &) = default;
};
static_assert(sizeof(TCScriptStatus::TBytes) == TCScriptStatus::kSize);

QString GetRunModeText(std::uint8_t runMode);

// Complete requests, ready to send.
QByteArray BuildKor500StatusRequest();
// Empty (nothing to send) when the length is 0 or above 512.
QByteArray BuildKor500ReadRequest(const TKor500ReadRequest &request);

// An answer to 'M': exactly 53 bytes, a valid frame of command 'M'.
bool DecodeKor500StatusAnswer(QByteArrayView datagram, TCScriptStatus &out);
// An answer to the given 'a' request: a valid frame of command 'a' whose
// repeated sequence number is the request's, whose repeated length is at
// most 512 and fits the data that came. block gets the repeated length's
// bytes; echo the repeated request.
bool DecodeKor500ReadAnswer(QByteArrayView datagram, const TKor500ReadRequest &request,
                            TKor500ReadRequest &echo, QByteArray &block);

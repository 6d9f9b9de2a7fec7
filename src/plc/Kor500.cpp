/*
 * Builds KOR-500 request frames and judges the answers, then turns answer data into a read block
 * or a status record. A request goes through SetHeader, which sizes a zero-filled frame, then
 * through MutableData for its data and SetChecksum, and Bytes is what is sent. An answer is
 * wrapped whole by FromReceived and accepted only after CheckAnswer; only then are Data and the
 * record decoders used on it. TCScriptStatus keeps the 48 data bytes as they came, and its getters
 * read little-endian fields at fixed offsets.
 */
#include "plc/Kor500.h"

#include "plc/Recordbytes.h"

#include <cstring>

using namespace plcbytes;

// ---------------------------------------------------------------------------
// TKor500ReadRequest

bool TKor500ReadRequest::Decode(QByteArrayView in, TKor500ReadRequest &out)
{
    // A short input returns before anything is written, so out keeps its old values on failure.
    if (in.size() < kSize)
        return false;
    const std::uint8_t *p = plcbytes::Bytes(in);
    out.SequenceNumber = Get16(p + 0);
    out.Length = Get16(p + 2);
    out.Offset = Get32(p + 4);
    return true;
}

TKor500ReadRequest::TBytes TKor500ReadRequest::Encode() const
{
    // Zero-initialised, so any byte not written explicitly goes out as 0.
    TBytes b{};
    Put16(b.data() + 0, SequenceNumber);
    Put16(b.data() + 2, Length);
    Put32(b.data() + 4, Offset);
    return b;
}

// ---------------------------------------------------------------------------
// TKor500Frame

TKor500Frame TKor500Frame::FromReceived(QByteArrayView datagram)
{
    TKor500Frame frame;
    frame.m_bytes = datagram.toByteArray();
    return frame;
}

bool TKor500Frame::SetHeader(std::uint8_t command, std::uint16_t length)
{
    if (length > kMaxDataLength)
        return false;
    // The frame is rebuilt from scratch: head, length zero bytes of data, and one checksum byte,
    // at most 4 + 520 + 1 = 525 bytes.
    m_bytes = QByteArray(kHeaderSize + length + 1, '\0');
    m_bytes[0] = static_cast<char>(kRequestMarker);
    m_bytes[1] = static_cast<char>(command);
    Put16(reinterpret_cast<std::uint8_t *>(m_bytes.data()) + 2, length);
    return true;
}

std::uint16_t TKor500Frame::DataLength() const
{
    // A received datagram may be shorter than a head; with no length field it has no data.
    if (m_bytes.size() < kHeaderSize)
        return 0;
    return Get16(reinterpret_cast<const std::uint8_t *>(m_bytes.constData()) + 2);
}

int TKor500Frame::GetSize() const
{
    if (m_bytes.size() < kHeaderSize)
        return 0;
    // Computed from the length field, not from the stored size, so for a received frame it may
    // differ from Bytes().size().
    return DataLength() + kHeaderSize + 1;
}

QByteArrayView TKor500Frame::Data() const
{
    if (m_bytes.size() <= kHeaderSize)
        return {};
    const qsizetype present = m_bytes.size() - kHeaderSize;
    // Clamped to the bytes actually present, so a frame whose length field overstates its size
    // never yields a view past its end.
    return QByteArrayView(m_bytes).sliced(kHeaderSize, std::min<qsizetype>(present, DataLength()));
}

void TKor500Frame::SetChecksum()
{
    const int size = GetSize();
    // Also covers a received frame shorter than its own length field, where the checksum index
    // would lie outside the bytes.
    if (size == 0 || m_bytes.size() < size)
        return;  // no head, or not built by SetHeader: nothing to close
    std::uint8_t sum = 0;
    for (int i = 0; i < size - 1; ++i)
        sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t>(m_bytes[i]));
    // For the status request 5A 4D 04 00 00 00 00 00 the sum is 0xAB, so the checksum byte is 0x55
    // and the whole frame sums to 0x100, i.e. 0.
    m_bytes[size - 1] = static_cast<char>(static_cast<std::uint8_t>(-sum));
}

bool TKor500Frame::CheckAnswer(std::uint8_t command) const
{
    // Sizes first: the length field comes from the wire and says how many
    // bytes the sum covers.
    if (m_bytes.size() < kHeaderSize + 1)
        return false;
    const int length = DataLength();
    // The exact size check means Data() afterwards returns precisely L bytes.
    if (length > kMaxDataLength || m_bytes.size() != length + kHeaderSize + 1)
        return false;
    if (static_cast<std::uint8_t>(m_bytes[0]) != kAnswerMarker
        || static_cast<std::uint8_t>(m_bytes[1]) != command)
        return false;
    std::uint8_t sum = 0;
    // The checksum byte is included, so a well-formed frame sums to 0.
    for (char c : m_bytes)
        sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t>(c));
    return sum == 0;
}

// ---------------------------------------------------------------------------
// Requests and answers

QByteArray BuildKor500StatusRequest()
{
    TKor500Frame frame;
    // Four zero data bytes make the 9-byte status request.
    frame.SetHeader(TKor500Frame::kCommandStatus, 4);
    frame.SetChecksum();
    return frame.Bytes();
}

QByteArray BuildKor500ReadRequest(const TKor500ReadRequest &request)
{
    // Checked here because the controller returns at most 512 bytes per read; an empty result
    // tells the caller there is nothing to send.
    if (request.Length == 0 || request.Length > TKor500ReadRequest::kMaxLength)
        return {};
    TKor500Frame frame;
    frame.SetHeader(TKor500Frame::kCommandRead, TKor500ReadRequest::kSize);
    const TKor500ReadRequest::TBytes data = request.Encode();
    std::memcpy(frame.MutableData(), data.data(), data.size());
    frame.SetChecksum();
    return frame.Bytes();
}

bool DecodeKor500StatusAnswer(QByteArrayView datagram, TCScriptStatus &out)
{
    if (datagram.size() != TKor500Frame::kStatusAnswerSize)
        return false;
    const TKor500Frame frame = TKor500Frame::FromReceived(datagram);
    if (!frame.CheckAnswer(TKor500Frame::kCommandStatus))
        return false;
    return TCScriptStatus::Decode(frame.Data(), out);
}

bool DecodeKor500ReadAnswer(QByteArrayView datagram, const TKor500ReadRequest &request,
                            TKor500ReadRequest &echo, QByteArray &block)
{
    const TKor500Frame frame = TKor500Frame::FromReceived(datagram);
    if (!frame.CheckAnswer(TKor500Frame::kCommandRead))
        return false;
    const QByteArrayView data = frame.Data();
    TKor500ReadRequest repeated;
    if (!TKor500ReadRequest::Decode(data, repeated))
        return false;
    // An answer to an older or different request is rejected here rather than taken as this
    // request's block.
    if (repeated.SequenceNumber != request.SequenceNumber)
        return false;
    // The repeated length says how much to copy: it must stay within the
    // data that came and within one block.
    if (repeated.Length > TKor500ReadRequest::kMaxLength
        || TKor500ReadRequest::kSize + repeated.Length > data.size())
        return false;
    // For data of 108 bytes a repeated length of 100 passes (8 + 100 = 108); with only 100 bytes
    // of data it fails and echo and block stay unchanged.
    echo = repeated;
    block = data.sliced(TKor500ReadRequest::kSize, repeated.Length).toByteArray();
    return true;
}

// ---------------------------------------------------------------------------
// TCScriptStatus

namespace {

constexpr int kInputsOffset = 24;
constexpr int kT1Offset = 26;
constexpr int kAi1Offset = 36;
constexpr int kAi2Offset = 38;
constexpr int kOutputsOffset = 40;
constexpr int kAo1Offset = 42;
constexpr int kAo2Offset = 44;

} // namespace

bool TCScriptStatus::Decode(QByteArrayView in, TCScriptStatus &out)
{
    if (in.size() < kSize)
        return false;
    std::memcpy(out.Bytes.data(), in.data(), kSize);
    return true;
}

std::uint32_t TCScriptStatus::GetUptimeMs() const
{
    return Get32(Bytes.data() + 4);
}

std::uint32_t TCScriptStatus::GetInstructionCounter() const
{
    return Get32(Bytes.data() + 8);
}

std::uint16_t TCScriptStatus::GetInputBits() const
{
    return Get16(Bytes.data() + kInputsOffset);
}

std::uint16_t TCScriptStatus::GetOutputBits() const
{
    return Get16(Bytes.data() + kOutputsOffset);
}

bool TCScriptStatus::GetChannelValue(TIoChannel channel, double &value) const
{
    const auto hundredths = [this](int offset) {
        return static_cast<std::int16_t>(Get16(Bytes.data() + offset)) / 100.0;
    };
    if (channel >= 1 && channel <= 10) {
        // Channels 1..10 map to input bits 0..9: channel 3 reads bit 2 and gives 1.0 or 0.0.
        value = (GetInputBits() >> (channel - 1)) & 1u ? 1.0 : 0.0;
        return true;
    }
    if (channel >= 11 && channel <= 21) {
        value = (GetOutputBits() >> (channel - 11)) & 1u ? 1.0 : 0.0;
        return true;
    }
    if (channel >= 31 && channel <= 35) {
        // Channel 33 reads offset 26 + 2 * 2 = 30, T3; a raw 0xFF9C is taken as signed -100 and
        // gives -1.00.
        value = hundredths(kT1Offset + 2 * (channel - 31));
        return true;
    }
    switch (channel) {
    case kIoChannelAi1: value = hundredths(kAi1Offset); return true;
    case kIoChannelAi2: value = hundredths(kAi2Offset); return true;
    case kIoChannelAo1: value = hundredths(kAo1Offset); return true;
    case kIoChannelAo2: value = hundredths(kAo2Offset); return true;
    default: return false;
    }
}

QString GetRunModeText(std::uint8_t runMode)
{
    switch (runMode) {
    case 0: return QStringLiteral("Программа не найдена");
    case 1: return QStringLiteral("Выполняется программа без отладки");
    case 2: return QStringLiteral("Программа остановлена");
    case 3: return QStringLiteral("Выполняется программа с контролем точек останова");
    case 4: return QStringLiteral("При выполнении программы произошла ошибка");
    // Any other mode is shown with its number, e.g. "Режим 7".
    default: return QStringLiteral("Режим ") + QString::number(runMode);
    }
}

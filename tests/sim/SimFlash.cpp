/*
 * Keeps the two simulated flash regions as byte vectors that start filled with 0xFF, and carries
 * out the user-function flash commands on them. Handle() checks a command's data, maps its
 * little-endian block address to a region and offset through RegionLocked(), then changes bytes
 * and counters and logs the operation. The content and counter accessors read or preset the same
 * state. Every public method takes the one mutex first; the Locked helpers assume it is already
 * held, so they are called only from inside such a method. A refused request returns its exception
 * code before any byte, counter or log entry changes.
 */
#include "sim/SimFlash.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// Modbus exception codes.
constexpr uint8_t kIllegalAddress = 2;
constexpr uint8_t kIllegalValue = 3;

constexpr uint8_t kErased = 0xFF;

// Builds the value from the highest byte down, so bytes 78 56 34 12 give 0x12345678. The caller
// must already have checked that four bytes exist from at.
uint32_t Le32(QByteArrayView b, qsizetype at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | uint8_t(b[at + i]);
    return v;
}

// The 3-byte answer of the clears and the restart: byte 0 is 1 (done).
QByteArray Done()
{
    QByteArray b(3, '\0');
    b[0] = 1;
    return b;
}

// True when [address, address + size) lies inside [base, base + length).
bool Inside(uint32_t address, qsizetype size, uint32_t base, uint32_t length)
{
    // The subtraction happens only once address >= base, so it cannot wrap, and the 64-bit sum
    // cannot overflow. For example, 0xFFFFFF80 against the pictures base leaves 0xF7F5FF80, which
    // is far past 0x60000, so it is refused. A negative size is refused as well.
    return size >= 0 && address >= base && uint64_t(address - base) + uint64_t(size) <= length;
}

} // namespace

TSimFlash::TSimFlash()
    : m_pictures(kPicturesAreaSize, kErased),
      m_program(kProgramSize, kErased)
{
}

bool TSimFlash::IsFlashCommand(uint8_t command)
{
    switch (command) {
    case kCmdClearPictures:
    case kCmdWritePictures:
    case kCmdClearProgram:
    case kCmdWriteProgram:
    case kCmdReadBlock:
    case kCmdRestart:
        return true;
    default:
        return false;
    }
}

std::vector<uint8_t> *TSimFlash::RegionLocked(uint32_t address, qsizetype size, uint32_t &offset)
{
    // Delegates to the const overload so the region rules live in one place; the pointer returned
    // is one of this object's own vectors.
    const auto *region = std::as_const(*this).RegionLocked(address, size, offset);
    return const_cast<std::vector<uint8_t> *>(region);
}

const std::vector<uint8_t> *TSimFlash::RegionLocked(uint32_t address, qsizetype size, uint32_t &offset) const
{
    // The two address ranges do not overlap, so at most one test succeeds. A range that crosses a
    // region's end matches neither, and the result is null with offset left untouched.
    if (Inside(address, size, kPicturesBase, kPicturesAreaSize)) {
        offset = address - kPicturesBase;
        return &m_pictures;
    }
    if (Inside(address, size, kProgramBase, kProgramSize)) {
        offset = address - kProgramBase;
        return &m_program;
    }
    return nullptr;
}

void TSimFlash::LogLocked(uint8_t command, uint32_t address)
{
    // Once kMaxLogged entries are held, later operations are dropped, so the log keeps only the
    // first ones.
    if (m_operations.size() < kMaxLogged)
        m_operations.push_back({command, address});
}

// Request data per command:
//   192, 208, 212  none
//   193, 209       address (4, little-endian), then the 128 bytes of the block
//   210            address (4, little-endian)
// Answer data: 3 bytes (byte 0: 1 = done) for all but 210, which answers the
// 128 bytes of the block and 2 bytes more (zero).
uint8_t TSimFlash::Handle(uint8_t command, QByteArrayView data, uint8_t writeResult, QByteArray &answer)
{
    std::lock_guard lock(m_mutex);
    switch (command) {
    case kCmdClearPictures:
    case kCmdClearProgram:
        if (!data.isEmpty())
            return kIllegalValue;
        if (command == kCmdClearPictures) {
            std::fill(m_pictures.begin(), m_pictures.end(), kErased);
            ++m_picturesClears;
        } else {
            std::fill(m_program.begin(), m_program.end(), kErased);
            ++m_programClears;
        }
        LogLocked(command, 0);
        answer = Done();
        return 0;
    case kCmdRestart:
        if (!data.isEmpty())
            return kIllegalValue;
        ++m_restarts;
        LogLocked(command, 0);
        answer = Done();
        return 0;
    case kCmdWritePictures:
    case kCmdWriteProgram: {
        // The data must be exactly the 4-byte address plus one block; a block of 127 or 129 bytes
        // gives exception 3.
        if (data.size() != 4 + kBlockSize)
            return kIllegalValue;
        const uint32_t address = Le32(data, 0);
        uint32_t offset = 0;
        std::vector<uint8_t> *region = RegionLocked(address, kBlockSize, offset);
        std::vector<uint8_t> *wanted = command == kCmdWritePictures ? &m_pictures : &m_program;
        // Comparing with the wanted region also rejects null and the other region, so 209 aimed at
        // kPicturesBase gives exception 2. The modulo rejects an unaligned address such as
        // kProgramBase + 1.
        if (region != wanted || offset % kBlockSize != 0)
            return kIllegalAddress;
        answer = QByteArray(3, '\0');
        answer[0] = char(writeResult);
        // Any other result is echoed in the answer, but nothing is stored, counted or logged.
        if (writeResult != 1)
            return 0;
        std::memcpy(region->data() + offset, data.data() + 4, kBlockSize);
        ++(command == kCmdWritePictures ? m_picturesWrites : m_programWrites);
        if (m_written.size() < kMaxLogged)
            m_written.push_back(address);
        LogLocked(command, address);
        return 0;
    }
    case kCmdReadBlock: {
        if (data.size() != 4)
            return kIllegalValue;
        const uint32_t address = Le32(data, 0);
        uint32_t offset = 0;
        const std::vector<uint8_t> *region = RegionLocked(address, kBlockSize, offset);
        // Unlike the writes, a read accepts a block of either region.
        if (!region || offset % kBlockSize != 0)
            return kIllegalAddress;
        answer = QByteArray(reinterpret_cast<const char *>(region->data()) + offset, kBlockSize);
        // Two zero bytes follow the block, giving 130 answer data bytes.
        answer.append(QByteArray(2, '\0'));
        ++m_reads;
        LogLocked(command, address);
        return 0;
    }
    default:
        return 1;   // not a flash command: illegal function
    }
}

// ------------------------------------------------------------------ content

QByteArray TSimFlash::Image(TSimFlashRegion region) const
{
    std::lock_guard lock(m_mutex);
    // The pictures image includes the check block as its last 128 bytes.
    const std::vector<uint8_t> &bytes = region == TSimFlashRegion::Pictures ? m_pictures : m_program;
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

QByteArray TSimFlash::Bytes(uint32_t address, int size) const
{
    std::lock_guard lock(m_mutex);
    uint32_t offset = 0;
    // A negative size or a range that crosses a region's end makes the lookup fail, so the result
    // is an empty array.
    const std::vector<uint8_t> *region = RegionLocked(address, size, offset);
    if (!region)
        return {};
    return QByteArray(reinterpret_cast<const char *>(region->data()) + offset, size);
}

bool TSimFlash::SetBytes(uint32_t address, QByteArrayView bytes)
{
    std::lock_guard lock(m_mutex);
    uint32_t offset = 0;
    std::vector<uint8_t> *region = RegionLocked(address, bytes.size(), offset);
    if (!region)
        return false;
    // An empty view copies nothing, yet still returns true when its address lies within a region
    // or at its end.
    if (!bytes.isEmpty())
        std::memcpy(region->data() + offset, bytes.data(), size_t(bytes.size()));
    return true;
}

void TSimFlash::SetPicturesCrc(uint32_t crc)
{
    std::lock_guard lock(m_mutex);
    // The check block starts right after kPicturesSize bytes, and the CRC is stored lowest byte
    // first, so 0x12345678 becomes 78 56 34 12.
    uint8_t *p = m_pictures.data() + kPicturesSize + kCrcOffset;
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(crc >> (8 * i));
}

uint32_t TSimFlash::PicturesCrc() const
{
    std::lock_guard lock(m_mutex);
    const uint8_t *p = m_pictures.data() + kPicturesSize + kCrcOffset;
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void TSimFlash::Erase()
{
    std::lock_guard lock(m_mutex);
    // Counters and logs are left as they were.
    std::fill(m_pictures.begin(), m_pictures.end(), kErased);
    std::fill(m_program.begin(), m_program.end(), kErased);
}

// ----------------------------------------------------------------- counters

uint32_t TSimFlash::ClearCount(TSimFlashRegion region) const
{
    std::lock_guard lock(m_mutex);
    return region == TSimFlashRegion::Pictures ? m_picturesClears : m_programClears;
}

uint32_t TSimFlash::BlockWriteCount(TSimFlashRegion region) const
{
    std::lock_guard lock(m_mutex);
    return region == TSimFlashRegion::Pictures ? m_picturesWrites : m_programWrites;
}

uint32_t TSimFlash::BlockReadCount() const
{
    std::lock_guard lock(m_mutex);
    return m_reads;
}

uint32_t TSimFlash::RestartCount() const
{
    std::lock_guard lock(m_mutex);
    return m_restarts;
}

std::vector<uint32_t> TSimFlash::WrittenBlocks() const
{
    std::lock_guard lock(m_mutex);
    return m_written;
}

std::vector<TSimFlashOp> TSimFlash::Operations() const
{
    std::lock_guard lock(m_mutex);
    return m_operations;
}

void TSimFlash::ResetCounters()
{
    std::lock_guard lock(m_mutex);
    // Only counters and logs are cleared; the flash content stays.
    m_picturesClears = m_programClears = 0;
    m_picturesWrites = m_programWrites = 0;
    m_reads = m_restarts = 0;
    m_written.clear();
    m_operations.clear();
}

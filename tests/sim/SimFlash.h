#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <mutex>
#include <vector>

// The flash of a simulated FBD controller as far as a program write uses it:
// the program region and the pictures region (with its check block), written
// in 128-byte blocks by the user function 0x68 flash commands. Erased flash
// reads 0xFF; both regions start erased.
//
//   0x08084000  program, 0x3F00 bytes          cleared by 208, written by 209
//   0x080A0000  pictures, 0x5FF80 bytes        cleared by 192, written by 193
//   0x080FFF80  check block, 128 bytes         cleared with the pictures; 124
//               bytes 0xFF, then the pictures CRC (32-bit, little-endian)
//
// A block command names its address (32-bit, little-endian); the block must lie
// on a 128-byte boundary of its own region (210 reads either region). Anything
// else is refused with exception 2 and changes nothing: a program that writes
// past its region or to the wrong one is caught here, not silently obeyed.
//
// Every public method may be called from any thread (one mutex inside); the
// controller's server thread calls Handle().

enum class TSimFlashRegion { Pictures, Program };

// One flash command carried out, in the order they came.
struct TSimFlashOp {
    uint8_t command = 0;
    uint32_t address = 0;   // block commands; 0 for clears and the restart
    bool operator==(const TSimFlashOp &) const = default;
};

class TSimFlash {
public:
    static constexpr int kBlockSize = 128;
    static constexpr uint32_t kProgramBase = 0x08084000;
    static constexpr uint32_t kProgramSize = 0x3F00;
    static constexpr uint32_t kPicturesBase = 0x080A0000;
    static constexpr uint32_t kPicturesSize = 0x5FF80;   // the pictures proper
    static constexpr uint32_t kCheckBlockAddress = kPicturesBase + kPicturesSize;   // 0x080FFF80
    // The pictures clear erases the pictures and the check block together.
    static constexpr uint32_t kPicturesAreaSize = kPicturesSize + kBlockSize;      // 0x60000
    static constexpr int kCrcOffset = 124;   // of the CRC inside the check block

    static constexpr uint8_t kCmdClearPictures = 192;
    static constexpr uint8_t kCmdWritePictures = 193;   // write form
    static constexpr uint8_t kCmdClearProgram = 208;
    static constexpr uint8_t kCmdWriteProgram = 209;    // write form
    static constexpr uint8_t kCmdReadBlock = 210;       // write form
    static constexpr uint8_t kCmdRestart = 212;

    // The lists of blocks and operations keep their first entries only; a
    // whole program write takes about 3200.
    static constexpr size_t kMaxLogged = 65536;

    TSimFlash();
    TSimFlash(const TSimFlash &) = delete;
    TSimFlash &operator=(const TSimFlash &) = delete;

    static bool IsFlashCommand(uint8_t command);

    // ---- Wire side. Carries out one flash command; data are the request's
    // bytes after the command byte. Returns 0 with the answer's data bytes in
    // answer, or a Modbus exception code (2 address, 3 data size) with nothing
    // changed. writeResult is the first answer byte of a block write; a block
    // is stored only when it is 1 (a controller that reports a failed write).
    uint8_t Handle(uint8_t command, QByteArrayView data, uint8_t writeResult, QByteArray &answer);

    // ---- Content.
    // The whole region: program 0x3F00 bytes; pictures 0x60000 bytes, the
    // check block included (its last 128 bytes).
    QByteArray Image(TSimFlashRegion region) const;
    // size bytes from address; empty when they do not lie inside one region.
    QByteArray Bytes(uint32_t address, int size) const;
    // Presets bytes (old content, say); false when they do not fit one region.
    bool SetBytes(uint32_t address, QByteArrayView bytes);
    // Bytes 124 to 127 of the check block, little-endian. A test sets the CRC
    // of the pictures it is about to write to make the clear unnecessary.
    void SetPicturesCrc(uint32_t crc);
    uint32_t PicturesCrc() const;
    // Both regions back to 0xFF; nothing is counted.
    void Erase();

    // ---- What the clients did: commands carried out (refused ones and those
    // stopped by the controller's exception switch are not counted here; the
    // controller's UserCommandCount counts every request).
    uint32_t ClearCount(TSimFlashRegion region) const;
    uint32_t BlockWriteCount(TSimFlashRegion region) const;
    uint32_t BlockReadCount() const;
    uint32_t RestartCount() const;
    // Addresses of the blocks stored by 193 and 209, in order.
    std::vector<uint32_t> WrittenBlocks() const;
    // Every flash command carried out (clears, writes, reads, restarts), in order.
    std::vector<TSimFlashOp> Operations() const;
    void ResetCounters();

private:
    std::vector<uint8_t> *RegionLocked(uint32_t address, qsizetype size, uint32_t &offset);
    const std::vector<uint8_t> *RegionLocked(uint32_t address, qsizetype size, uint32_t &offset) const;
    void LogLocked(uint8_t command, uint32_t address);

    mutable std::mutex m_mutex;
    std::vector<uint8_t> m_pictures;   // kPicturesAreaSize bytes from kPicturesBase
    std::vector<uint8_t> m_program;    // kProgramSize bytes from kProgramBase
    uint32_t m_picturesClears = 0;
    uint32_t m_programClears = 0;
    uint32_t m_picturesWrites = 0;
    uint32_t m_programWrites = 0;
    uint32_t m_reads = 0;
    uint32_t m_restarts = 0;
    std::vector<uint32_t> m_written;
    std::vector<TSimFlashOp> m_operations;
};

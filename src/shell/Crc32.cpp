/*
 * Builds the 256-entry CRC table at compile time and runs a table-driven CRC over buffers one byte
 * at a time. Both buffer overloads go through Crc32Step, so continuing a returned value with
 * Crc32Step equals one pass over all the bytes.
 */
#include "shell/Crc32.h"

#include <array>

namespace {

constexpr std::array<quint32, 256> MakeTable()
{
    std::array<quint32, 256> table{};
    for (quint32 i = 0; i < 256; ++i) {
        quint32 c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : (c >> 1);
        table[i] = c;
    }
    return table;
}

constexpr std::array<quint32, 256> kTable = MakeTable();

// Two entries are checked at compile time, so any change to the generator loop fails the build.
static_assert(kTable[1] == 0x77073096u && kTable[255] == 0x2D02EF8Du);

} // namespace

quint32 Crc32Step(quint32 crc, quint8 byte)
{
    // The low byte of crc XOR byte picks the entry. For example, 0xFFFFFFFF with byte 0 uses entry
    // 0xFF.
    return (crc >> 8) ^ kTable[(crc ^ byte) & 0xFFu];
}

quint32 Crc32Buffer(const void *data, std::size_t length)
{
    quint32 crc = 0xFFFFFFFFu;
    const auto *p = static_cast<const quint8 *>(data);
    for (std::size_t i = 0; i < length; ++i)
        crc = Crc32Step(crc, p[i]);
    return crc;
}

quint32 Crc32Buffer(QByteArrayView data)
{
    return Crc32Buffer(data.data(), std::size_t(data.size()));
}

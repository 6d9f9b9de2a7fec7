#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "shell/Codepage.h"

// Field access for the fixed-layout controller records. The controllers send
// their data as an image of little-endian memory; every record is read and
// written here field by field, so the layout never depends on the host's
// struct packing or byte order.
namespace plcbytes {

inline const std::uint8_t *Bytes(QByteArrayView in)
{
    return reinterpret_cast<const std::uint8_t *>(in.data());
}

inline std::uint16_t Get16(const std::uint8_t *p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t Get32(const std::uint8_t *p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8)
        | (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline float GetFloat(const std::uint8_t *p)
{
    return std::bit_cast<float>(Get32(p));
}

inline void Put16(std::uint8_t *p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

inline void Put32(std::uint8_t *p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

inline void PutFloat(std::uint8_t *p, float v)
{
    Put32(p, std::bit_cast<std::uint32_t>(v));
}

// An 8-bit (code page 1251) text field: the text ends at the first zero byte
// or at the end of the field.
inline QString GetText(const std::uint8_t *p, int width)
{
    const void *zero = std::memchr(p, 0, static_cast<size_t>(width));
    const int length = zero ? static_cast<int>(static_cast<const std::uint8_t *>(zero) - p) : width;
    return AnsiToString(QByteArrayView(p, length));
}

// Writes the text in code page 1251, cut to maxLength bytes, and zero-fills
// the rest of the field (width >= maxLength).
inline void PutText(std::uint8_t *p, int width, int maxLength, const QString &text)
{
    std::memset(p, 0, static_cast<size_t>(width));
    const QByteArray ansi = StringToAnsi(text);
    const qsizetype n = std::min<qsizetype>(ansi.size(), maxLength);
    if (n > 0)
        std::memcpy(p, ansi.constData(), static_cast<size_t>(n));
}

template <std::size_t N>
QByteArray ToByteArray(const std::array<std::uint8_t, N> &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), static_cast<qsizetype>(N));
}

} // namespace plcbytes

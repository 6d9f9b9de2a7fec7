/*
 * Computes MD5 digests in three steps: Md5Init loads the starting state, Md5Update feeds bytes,
 * and Md5Final pads the message, appends its bit length and writes the digest. Update keeps
 * partial input in the context buffer and hands each full 64-byte block to Md5Transform, which
 * mixes it into the four state words over 64 steps. The bit count in the context decides both
 * where new bytes go in the buffer and how much padding Final adds, so Init must come first.
 */
#include "shell/Md5.h"

#include <algorithm>
#include <cstring>
#include <string.h>

namespace {

quint32 Rotl(quint32 x, int n)
{
    return (x << n) | (x >> (32 - n));
}

quint32 F(quint32 x, quint32 y, quint32 z) { return (x & y) | (~x & z); }
quint32 G(quint32 x, quint32 y, quint32 z) { return (x & z) | (y & ~z); }
quint32 H(quint32 x, quint32 y, quint32 z) { return x ^ y ^ z; }
quint32 I(quint32 x, quint32 y, quint32 z) { return y ^ (x | ~z); }

// Per-step shift amounts and sine constants of RFC 1321, step 4.
constexpr int kShift[64] = {
    7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
    5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
    4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
    6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21,
};

constexpr quint32 kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Reads four bytes little-endian: bytes 01 02 03 04 give 0x04030201.
quint32 Le32(const quint8 *p)
{
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

void PutLe32(quint8 *p, quint32 v)
{
    p[0] = quint8(v);
    p[1] = quint8(v >> 8);
    p[2] = quint8(v >> 16);
    p[3] = quint8(v >> 24);
}

// The compression function: one 64-byte block into the state.
void Md5Transform(TMd5Context &context, const quint8 block[64])
{
    // The block becomes sixteen little-endian words, so the digest does not depend on the host's
    // byte order.
    quint32 x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = Le32(block + 4 * i);

    quint32 a = context.state[0];
    quint32 b = context.state[1];
    quint32 c = context.state[2];
    quint32 d = context.state[3];
    for (int i = 0; i < 64; ++i) {
        quint32 f;
        int k;
        // Each quarter of the 64 steps uses its own mixing function and word order; in the second
        // quarter step 16 takes word (5*16+1)%16 = 1 and step 17 takes word 6.
        switch (i / 16) {
        case 0: f = F(b, c, d); k = i; break;
        case 1: f = G(b, c, d); k = (5 * i + 1) % 16; break;
        case 2: f = H(b, c, d); k = (3 * i + 5) % 16; break;
        default: f = I(b, c, d); k = (7 * i) % 16; break;
        }
        const quint32 next = b + Rotl(a + f + kSine[i] + x[k], kShift[i]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    // The block's result is added to the state, not stored over it.
    context.state[0] += a;
    context.state[1] += b;
    context.state[2] += c;
    context.state[3] += d;
}

} // namespace

void Md5Init(TMd5Context &context)
{
    std::memset(&context, 0, sizeof context);
    context.state[0] = 0x67452301;
    context.state[1] = 0xefcdab89;
    context.state[2] = 0x98badcfe;
    context.state[3] = 0x10325476;
}

void Md5Update(TMd5Context &context, const void *data, std::size_t length)
{
    if (length == 0)
        return;
    const auto *input = static_cast<const quint8 *>(data);
    // Bytes already waiting in the buffer are the bit count divided by 8, modulo 64: after 100
    // bytes count[0] is 800, giving 36.
    std::size_t used = (context.count[0] >> 3) & 0x3F;

    // The bit count is kept modulo 2^64 in two words.
    const quint64 bits = (quint64(context.count[1]) << 32 | context.count[0]) + (quint64(length) << 3);
    context.count[0] = quint32(bits);
    context.count[1] = quint32(bits >> 32);

    std::size_t i = 0;
    // A partial buffer is topped up first: with 36 bytes waiting and 30 new ones, 28 complete the
    // block, it is compressed, and the last 2 go to the start of the buffer below.
    if (used > 0) {
        const std::size_t take = std::min<std::size_t>(64 - used, length);
        std::memcpy(context.buffer + used, input, take);
        i = take;
        used += take;
        if (used < 64)
            return;
        Md5Transform(context, context.buffer);
    }
    for (; i + 64 <= length; i += 64)
        Md5Transform(context, input + i);
    if (i < length)
        std::memcpy(context.buffer, input + i, length - i);
}

void Md5Final(quint8 digest[16], TMd5Context &context)
{
    quint8 bits[8];
    // The length is taken before padding, because the Md5Update calls below add the padding to the
    // count.
    PutLe32(bits, context.count[0]);
    PutLe32(bits + 4, context.count[1]);

    static const quint8 kPadding[64] = {0x80};
    const std::size_t used = (context.count[0] >> 3) & 0x3F;
    // Padding ends the message 8 bytes short of a block boundary so that the length fills the
    // block: 36 bytes waiting give 20 of padding, and 60 give 60, which spills into one more
    // block.
    const std::size_t padLength = used < 56 ? 56 - used : 120 - used;
    Md5Update(context, kPadding, padLength);
    Md5Update(context, bits, 8);

    for (int i = 0; i < 4; ++i)
        PutLe32(digest + 4 * i, context.state[i]);
    // The context may have held key material mixed into the message; a plain
    // memset of a context that is dead afterwards may be optimised away.
    explicit_bzero(&context, sizeof context);
}

/*
 * Checks the CRC-32 and MD5 routines. CRC results are compared with fixed values and with the
 * bitwise reference SlowCrc. MD5 digests are compared with fixed message and digest pairs and with
 * QCryptographicHash, fed whole and in many piece sizes through Init, Update and Final. Further
 * tests check that Final wipes the context and that the bit count carries into its high word.
 */
#include <gtest/gtest.h>

#include "shell/Crc32.h"
#include "shell/Md5.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <vector>

namespace {

// Bit by bit, without a table: an independent check of the table.
quint32 SlowCrc(QByteArrayView data)
{
    // This is the reflected CRC-32: start at all ones, xor in each byte, then shift right eight
    // times, xoring the polynomial whenever a one bit falls out. There is no final inversion, to
    // match Crc32Buffer.
    quint32 crc = 0xFFFFFFFFu;
    for (const char ch : data) {
        crc ^= quint8(ch);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ ((crc & 1u) ? 0xEDB88320u : 0u);
    }
    return crc;
}

QByteArray Bytes(int length, quint32 seed)
{
    // The generator is seeded, so each test sees the same bytes on every run.
    QRandomGenerator rng(seed);
    QByteArray data(length, Qt::Uninitialized);
    for (char &c : data)
        c = char(rng.bounded(256));
    return data;
}

QByteArray Md5Whole(QByteArrayView data)
{
    TMd5Context ctx;
    Md5Init(ctx);
    Md5Update(ctx, data.data(), std::size_t(data.size()));
    quint8 digest[16];
    Md5Final(digest, ctx);
    return QByteArray(reinterpret_cast<const char *>(digest), 16);
}

// Feeds the data in pieces of the given sizes, repeated until all is in.
QByteArray Md5Pieces(QByteArrayView data, const std::vector<int> &sizes)
{
    TMd5Context ctx;
    Md5Init(ctx);
    qsizetype at = 0;
    // sizes must not be empty. Its entries are used in turn and the last piece is cut to what is
    // left, so empty data means no Update call at all.
    for (std::size_t i = 0; at < data.size(); ++i) {
        const qsizetype take = std::min<qsizetype>(sizes[i % sizes.size()], data.size() - at);
        Md5Update(ctx, data.data() + at, std::size_t(take));
        at += take;
    }
    quint8 digest[16];
    Md5Final(digest, ctx);
    return QByteArray(reinterpret_cast<const char *>(digest), 16);
}

} // namespace

TEST(Crc32, WithoutFinalInversion)
{
    // The expected values are the usual CRC-32 inverted: ~0xCBF43926 is 0x340BC6D9 for the nine
    // digits, and empty input returns the start value 0xFFFFFFFF.
    const struct { QByteArray data; quint32 want; } kCases[] = {
        {"", 0xFFFFFFFFu},
        {"123456789", 0x340BC6D9u},
        {"abc", 0xCADBBE3Du},
        {QByteArray(1, '\0'), ~0xD202EF8Du},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.data.toStdString());
        EXPECT_EQ(Crc32Buffer(c.data), c.want);
        EXPECT_EQ(Crc32Buffer(c.data.constData(), std::size_t(c.data.size())), c.want);
    }
    EXPECT_EQ(Crc32Buffer(nullptr, 0), 0xFFFFFFFFu);

    const QByteArray data = Bytes(4099, 7);
    EXPECT_EQ(Crc32Buffer(data), SlowCrc(data));
}

TEST(Crc32, StepContinuesABuffer)
{
    // Starting from all ones and stepping each byte gives the same value as Crc32Buffer over those
    // bytes.
    quint32 crc = 0xFFFFFFFFu;
    for (char c = '1'; c <= '9'; ++c)
        crc = Crc32Step(crc, quint8(c));
    EXPECT_EQ(crc, 0x340BC6D9u);

    // A segment followed by 0xFF filler, as the program file loader pads it.
    const QByteArray segment = Bytes(1000, 11);
    crc = Crc32Buffer(segment);
    for (int i = 0; i < 24; ++i)
        crc = Crc32Step(crc, 0xFF);
    EXPECT_EQ(crc, Crc32Buffer(segment + QByteArray(24, char(0xFF))));
}

TEST(Md5, Rfc1321Vectors)
{
    const struct { QByteArray message; const char *hex; } kCases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.message.toStdString());
        EXPECT_EQ(Md5Whole(c.message).toHex(), QByteArray(c.hex));
    }
    EXPECT_EQ(Md5Pieces("abc", {1, 2}).toHex(), QByteArray("900150983cd24fb0d6963f7d28e17f72"));
}

TEST(Md5, MatchesQtAtBlockEdgesAndInPieces)
{
    // Lengths 55, 56 and 57 straddle the point where the padding and the 8-byte length no longer
    // fit in one 64-byte block. Splits such as 55, 1, 8 put piece edges on those boundaries.
    const std::vector<std::vector<int>> kSplits = {{1}, {3}, {7, 13}, {63}, {64}, {65}, {55, 1, 8}, {120, 5}};
    for (const int length : {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 1000}) {
        SCOPED_TRACE(length);
        const QByteArray data = Bytes(length, quint32(length) + 1);
        const QByteArray want = QCryptographicHash::hash(data, QCryptographicHash::Md5);
        EXPECT_EQ(Md5Whole(data).toHex(), want.toHex());
        for (const auto &split : kSplits)
            EXPECT_EQ(Md5Pieces(data, split).toHex(), want.toHex());
    }
}

TEST(Md5, FinalLeavesOnlyZeroBytes)
{
    TMd5Context ctx;
    Md5Init(ctx);
    const QByteArray data = Bytes(100, 3);
    Md5Update(ctx, data.data(), std::size_t(data.size()));
    // count[0] holds bits, so 100 bytes are 800.
    EXPECT_EQ(ctx.count[0], 800u);
    quint8 digest[16];
    Md5Final(digest, ctx);
    const auto *bytes = reinterpret_cast<const unsigned char *>(&ctx);
    // Every byte of the context, struct padding included, must be zero after Final.
    for (std::size_t i = 0; i < sizeof ctx; ++i)
        ASSERT_EQ(bytes[i], 0) << "byte " << i;
}

TEST(Md5, BitCountCarriesIntoTheHighWord)
{
    // 2^29 - 1 bytes already counted: the next byte makes 2^32 bits.
    TMd5Context ctx;
    Md5Init(ctx);
    // 0xFFFFFFF8 plus 8 bits wraps count[0] to 0 and carries 1 into count[1].
    ctx.count[0] = 0xFFFFFFF8u;
    const char one = 'x';
    Md5Update(ctx, &one, 1);
    EXPECT_EQ(ctx.count[0], 0u);
    EXPECT_EQ(ctx.count[1], 1u);
}

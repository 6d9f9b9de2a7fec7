/*
 * Tests the network-variable packet codec against a layout built independently, byte by byte. A
 * packet has a 16-byte header: "NETV", a 16-bit length, a 16-bit group, the serial in three parts
 * and a 32-bit tick. Entries of 8 bytes each follow, holding an index and a value. The packet ends
 * in a 16-byte MD5 signature, taken over the packet with the key in the signature's place. The
 * tests cover building, splitting serials, walking multi-packet datagrams with their reports, and
 * random round trips.
 */
#include <gtest/gtest.h>

#include "params/Netvarkey.h"
#include "params/Netvarpacket.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace {

// A packet put together byte by byte and signed with Qt's MD5, so that the
// codec is checked against an independent reading of the layout. length is
// the length field; the packet is that long (at least the 16 header bytes
// and the signature) with entries written from offset 16 as far as they fit.
QByteArray MakePacket(quint16 group, quint8 serialHigh, quint8 serialThousands, quint16 serialLow,
                      const std::vector<std::pair<qint32, qint32>> &entries, int length = -1)
{
    // The default length is 16 header bytes, 8 per entry and 16 signature bytes; two entries give
    // 48.
    if (length < 0)
        length = 32 + 8 * int(entries.size());
    // At least 32 bytes are built even when the length field is smaller, so that lengths below 32
    // can be tested on a packet that still has a header and a signature.
    QByteArray p(qMax(length, 32), '\0');
    p.replace(0, 4, "NETV");
    const auto le16 = [&](int at, quint16 v) {
        p[at] = char(v & 0xFF);
        p[at + 1] = char(v >> 8);
    };
    const auto le32 = [&](int at, quint32 v) {
        for (int k = 0; k < 4; ++k)
            p[at + k] = char((v >> (8 * k)) & 0xFF);
    };
    le16(4, quint16(length));
    le16(6, group);
    le16(8, serialLow);
    // Serial parts sit at offsets 8 to 11: the 16-bit low part first, then the thousands byte,
    // then the high byte.
    p[10] = char(serialThousands);
    p[11] = char(serialHigh);
    le32(12, 0x01020304);
    int at = 16;
    for (const auto &[index, value] : entries) {
        // Entries stop before the signature. With length 44 the first entry fits at 16..24, and a
        // second would end at 32, past the 28 bytes available.
        if (at + 8 > p.size() - 16)
            break;
        le32(at, quint32(index));
        le32(at + 4, quint32(value));
        at += 8;
    }
    // The key is put in the signature's place and the whole packet hashed, then the hash
    // overwrites the key, matching how the codec signs.
    const QByteArray key(reinterpret_cast<const char *>(kNetVarPacketKey.data()), 16);
    p.replace(p.size() - 16, 16, key);
    p.replace(p.size() - 16, 16, QCryptographicHash::hash(p, QCryptographicHash::Md5));
    return p;
}

QByteArray Packet(quint16 group, const std::vector<std::pair<qint32, qint32>> &entries)
{
    // The parts 12, 34 and 567 make the serial 1234567 that the walk cases expect.
    return MakePacket(group, 12, 34, 567, entries);
}

TNetVarWalkResult Walk(const QByteArray &datagram, quint16 group = 1, bool anyGroup = false)
{
    TNetVarWalkResult r;
    // The fourth argument asks for report texts; the quiet walk in WalkReportsInTheirOrder passes
    // false.
    WalkNetVarDatagram(datagram, group, anyGroup, true, r);
    return r;
}

// Every expected entry carries the group and serial of the packet it came from.
std::vector<TNetVarDelivered> Delivered(quint16 group, quint32 serial,
                                        const std::vector<std::pair<qint32, qint32>> &entries)
{
    std::vector<TNetVarDelivered> out;
    for (const auto &[index, value] : entries)
        out.push_back({index, value, group, serial});
    return out;
}

QByteArray Hex(const char *hex)
{
    return QByteArray::fromHex(hex);
}

} // namespace

TEST(NetVarPacket, OwnPacketHoldsTheFieldsAtTheirOffsets)
{
    TNetVarPacket packet;
    packet.Group = 1;
    packet.Serial = 999999;
    packet.Tick = 0xAABBCCDD;
    packet.Entries = {{5, -1}};
    const QByteArray bytes = BuildNetVarPacket(packet);
    ASSERT_EQ(bytes.size(), 40);
    // After "NETV" come the length 0x28 (40) and group 1, both little-endian.
    EXPECT_EQ(bytes.left(8), Hex("4e45545628000100"));
    // Serial 999999 splits into low 999 (e7 03), thousands 99 (0x63) and high 9.
    EXPECT_EQ(bytes.mid(8, 4), Hex("e7036309"));
    EXPECT_EQ(bytes.mid(12, 4), Hex("ddccbbaa"));
    EXPECT_EQ(bytes.mid(16, 4), Hex("05000000"));
    EXPECT_EQ(bytes.mid(20, 4), Hex("ffffffff"));
    QByteArray keyed = bytes;
    keyed.replace(24, 16, QByteArray(reinterpret_cast<const char *>(kNetVarPacketKey.data()), 16));
    EXPECT_EQ(bytes.mid(24), QCryptographicHash::hash(keyed, QCryptographicHash::Md5));

    // The same packet put together by hand, its tick included.
    packet.Tick = 0x01020304;
    // With MakePacket's fixed tick, the built bytes must equal the hand-made ones, signature
    // included.
    EXPECT_EQ(BuildNetVarPacket(packet), MakePacket(1, 9, 99, 999, {{5, -1}}));
}

// An empty packet is 32 bytes. kMaxEntries is the largest count whose size still fits the 16-bit
// length field; one more entry makes the build return empty bytes.
TEST(NetVarPacket, BuildsEveryCountUpToTheLengthFieldsLimit)
{
    TNetVarPacket packet;
    EXPECT_EQ(BuildNetVarPacket(packet).size(), 32);
    packet.Entries.resize(TNetVarPacket::kMaxEntries);
    const QByteArray largest = BuildNetVarPacket(packet);
    EXPECT_EQ(largest.size(), 32 + 8 * TNetVarPacket::kMaxEntries);
    EXPECT_LE(largest.size(), 0xFFFF);
    packet.Entries.resize(TNetVarPacket::kMaxEntries + 1);
    EXPECT_TRUE(BuildNetVarPacket(packet).isEmpty());
}

// The parts are serial % 1000, (serial / 1000) % 100, and serial / 100000 kept to 8 bits; 25600000
// gives 256 high, which wraps to 0. The text is high with at least two digits, thousands with two,
// and low with at least three. The number is high * 100000 + thousands * 1000 + low.
TEST(NetVarPacket, SerialNumberPartsAndText)
{
    const struct
    {
        quint32 serial;
        TNetVarSerialParts parts;
        const char *text;
        quint32 back; // the number the parts give again
    } cases[] = {
        {0, {0, 0, 0}, "0000000", 0},
        {999, {999, 0, 0}, "0000999", 999},
        {1000, {0, 1, 0}, "0001000", 1000},
        {999999, {999, 99, 9}, "0999999", 999999},
        {1234567, {567, 34, 12}, "1234567", 1234567},
        {25599999, {999, 99, 255}, "25599999", 25599999},
        // Beyond what fits: the high byte keeps its low 8 bits.
        {25600000, {0, 0, 0}, "0000000", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.serial);
        EXPECT_EQ(NetVarSerialParts(c.serial), c.parts);
        EXPECT_EQ(NetVarSerialText(c.parts), QString::fromLatin1(c.text));
        EXPECT_EQ(NetVarSerialNumber(c.parts), c.back);
    }
    // A foreign sender's low part above 999 is taken as it is.
    EXPECT_EQ(NetVarSerialNumber({65535, 0, 1}), 165535u);
    EXPECT_EQ(NetVarSerialText({65535, 0, 1}), QStringLiteral("010065535"));
}

// The walk handles packets one after another. A packet with a bad signature or another group is
// skipped and the walk goes on. A length below 32 or past the datagram's end stops it with the
// length report. Bytes that do not start with "NETV" stop it with the unknown-packet report. Bytes
// inside the length that do not fill a whole entry are ignored.
TEST(NetVarPacket, WalkDeliversAcceptedPacketsAndStopsOrSkipsOnFaults)
{
    const QByteArray a = Packet(1, {{5, -1}, {6, 100}});
    const QByteArray b = Packet(1, {{-7, 2147483647}});
    const QByteArray other = Packet(2, {{9, 9}});
    QByteArray tampered = a;
    // Offset 20 is the first entry's value. The packet still passes the length checks but fails
    // its signature, so only b is delivered.
    tampered[20] = char(tampered[20] ^ 0x01);
    const QByteArray empty = Packet(1, {});
    // Length 44: one whole entry, then 4 signed bytes that carry nothing.
    QByteArray loose = MakePacket(1, 12, 34, 567, {{3, 4}}, 44);
    ASSERT_EQ(loose.size(), 44);
    // The length is changed after signing, so these packets reach the length check; it stops the
    // walk before any signature check.
    const auto withLength = [&](QByteArray p, int length) {
        p[4] = char(length & 0xFF);
        p[5] = char(length >> 8);
        return p;
    };
    const quint32 serial = 1234567;
    const QString unknown = QStringLiteral("  Неизвестный пакет отброшен ...");
    const QString lengthError = QStringLiteral("  Ошибка длины ...");

    const struct
    {
        const char *name;
        QByteArray datagram;
        bool anyGroup;
        std::vector<std::pair<qint32, qint32>> entries; // delivered, all of group 1 unless anyGroup
        int accepted;
        QString lastReport; // empty: the last report is that of an accepted packet
    } cases[] = {
        {"two packets back to back", a + b, false, {{5, -1}, {6, 100}, {-7, 2147483647}}, 2, {}},
        {"valid packet, then 4 bytes that are not NETV", a + "XXXX", false, {{5, -1}, {6, 100}}, 1, unknown},
        {"length past the datagram", withLength(a, 49), false, {}, 0, lengthError},
        {"second packet's length past the end", a + withLength(b, 48), false, {{5, -1}, {6, 100}}, 1,
         lengthError},
        {"other group skipped, next one taken", other + b, false, {{-7, 2147483647}}, 1, {}},
        {"other group with any group", other, true, {{9, 9}}, 1, {}},
        {"value byte changed after signing", tampered + b, false, {{-7, 2147483647}}, 1, {}},
        {"no entries still counts", empty, false, {}, 1, {}},
        {"length 44 carries one entry", loose, false, {{3, 4}}, 1, {}},
        {"length 0 ends the walk", withLength(a, 0), false, {}, 0, lengthError},
        {"length 31 ends the walk", withLength(a, 31), false, {}, 0, lengthError},
        {"length 31 after a good packet", a + withLength(b, 31), false, {{5, -1}, {6, 100}}, 1, lengthError},
        {"1 byte left", a + "N", false, {{5, -1}, {6, 100}}, 1, unknown},
        {"3 bytes left", a + "NET", false, {{5, -1}, {6, 100}}, 1, unknown},
        {"magic and no length", a + "NETV", false, {{5, -1}, {6, 100}}, 1, lengthError},
        {"magic and half a length", a + "NETV(", false, {{5, -1}, {6, 100}}, 1, lengthError},
        {"only a header's worth", a.left(16), false, {}, 0, lengthError},
        {"nothing at all", QByteArray(), false, {}, 0, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const TNetVarWalkResult r = Walk(c.datagram, 1, c.anyGroup);
        // The only anyGroup case carries group 2, so its entries are expected with that group.
        const quint16 group = c.anyGroup ? 2 : 1;
        EXPECT_EQ(r.Entries, Delivered(group, serial, c.entries));
        EXPECT_EQ(r.AcceptedPackets, c.accepted);
        if (!c.lastReport.isEmpty()) {
            ASSERT_FALSE(r.Reports.isEmpty());
            EXPECT_EQ(r.Reports.last(), c.lastReport);
        } else if (!r.Reports.isEmpty()) {
            EXPECT_TRUE(r.Reports.last().startsWith(QStringLiteral("  Переменная "))
                        || r.Reports.last().startsWith(QStringLiteral("  Серийный номер")))
                << r.Reports.last().toStdString();
        }
    }
}

TEST(NetVarPacket, WalkReportsInTheirOrder)
{
    const QByteArray other = Packet(7, {{1, 1}});
    QByteArray tampered = Packet(1, {{1, 1}});
    // Changing the first entry's index byte breaks only the signature, so the walk reports it and
    // goes on.
    tampered[16] = 'x';
    const QByteArray good = MakePacket(1, 9, 99, 999, {{5, -1}, {-2, 30}});
    const TNetVarWalkResult r = Walk(other + tampered + good + "junk");
    EXPECT_EQ(r.Reports, QStringList({
                             QStringLiteral("  Несовпала группа: 7"),
                             QStringLiteral("  Ошибка подписи пакета ..."),
                             QStringLiteral("  Группа: 1"),
                             QStringLiteral("  Серийный номер отправителя: 0999999"),
                             QStringLiteral("  Переменная 5:-1"),
                             QStringLiteral("  Переменная -2:30"),
                             QStringLiteral("  Неизвестный пакет отброшен ..."),
                         }));

    // Without reports the same entries come out, and no text is made.
    TNetVarWalkResult quiet;
    // Passing false for reports gives the same entries and counts with no text.
    WalkNetVarDatagram(other + tampered + good + "junk", 1, false, false, quiet);
    EXPECT_TRUE(quiet.Reports.isEmpty());
    EXPECT_EQ(quiet.Entries, r.Entries);
    EXPECT_EQ(quiet.AcceptedPackets, 1);
}

TEST(NetVarPacket, BuiltPacketsWalkBackUnchanged)
{
    // A fixed seed makes each of the 50 rounds repeat exactly.
    QRandomGenerator rng(18);
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        QByteArray datagram;
        std::vector<TNetVarDelivered> want;
        const int packets = 1 + int(rng.bounded(4));
        for (int k = 0; k < packets; ++k) {
            TNetVarPacket packet;
            packet.Group = quint16(rng.bounded(3));
            // Serials stay below 25600000, so their parts give the same number back.
            packet.Serial = rng.bounded(25600000u);
            packet.Tick = rng.generate();
            const int n = int(rng.bounded(20));
            for (int i = 0; i < n; ++i) {
                const TNetVarPacketEntry e{qint32(rng.generate()), qint32(rng.generate())};
                packet.Entries.push_back(e);
                want.push_back({e.Index, e.Value, packet.Group, packet.Serial});
            }
            datagram += BuildNetVarPacket(packet);
        }
        TNetVarWalkResult r;
        // Group 0 with any group accepted lets every random group through.
        WalkNetVarDatagram(datagram, 0, true, false, r);
        EXPECT_EQ(r.Entries, want);
        EXPECT_EQ(r.AcceptedPackets, packets);
    }
}

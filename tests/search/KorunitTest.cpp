/*
 * Checks the KOR-500 codec against packets assembled here byte by byte: command packets (network,
 * setup, echo), the 130-byte status record and its field accessors, echo-answer matching, and the
 * search text. Closed adds the trailing checksum byte that makes the byte sum 0. Record builds a
 * zeroed 130-byte datagram that each test patches at fixed offsets before decoding.
 */
#include <gtest/gtest.h>

#include "search/Korunit.h"
#include "shell/Codepage.h"

#include <cstdint>
#include <vector>

// The unit codec checked against packets built here byte by byte from the
// protocol's layout, not against the codec itself.

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Of(const QByteArray &a)
{
    // Copies into a vector so packets compare element by element and failures print byte values.
    return Bytes(a.begin(), a.end());
}

// Appends the byte that makes the byte sum 0.
Bytes Closed(Bytes b)
{
    // For example, a sum of 0xEB gives 256 - 0xEB = 0x15. The outer % 256 turns a sum that is
    // already 0 mod 256 into 0 rather than 256.
    unsigned sum = 0;
    for (uint8_t x : b)
        sum += x;
    b.push_back(uint8_t((256 - sum % 256) % 256));
    return b;
}

const TMacAddress kMac{{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}};

Bytes HandEcho(const uint8_t mac[6], unsigned n)
{
    // Layout is 'L', the MAC, then 0x40 (64), the same as the number of data bytes pushed after
    // it.
    Bytes b{'L', mac[0], mac[1], mac[2], mac[3], mac[4], mac[5], 0x40};
    for (unsigned k = 0; k < 64; ++k)
        b.push_back(uint8_t((n + k) % 256));
    return Closed(b);
}

QByteArray Record(const char *head = "KOR-500")
{
    // Exactly 130 bytes, the only size the record check accepts, with head written at offset 0 and
    // the rest zero.
    QByteArray r(130, '\0');
    r.replace(0, qsizetype(qstrlen(head)), head);
    return r;
}

TEST(KorunitTest, ZeroNetworkPacketHasChecksum0x15)
{
    const QByteArray p = TKorCommandPacket::Network(TMacAddress{}, TKorNetSettings{});
    Bytes expected{'W', 0, 0, 0, 0, 0, 0, 0x13, 0x81};
    // The 27 packet bytes are 'W', 6 MAC bytes, 0x13 0x81, four 4-byte addresses and a 2-byte DHCP
    // field. Here all are zero, and the checksum is byte 28.
    expected.resize(27, 0);
    expected.push_back(0x15); // 0x57 + 0x13 + 0x81 = 0xEB
    EXPECT_EQ(Of(p), expected);
}

TEST(KorunitTest, NetworkPacketCarriesMacAddressesAndDhcp)
{
    TKorNetSettings s;
    s.Ip = TIpAddress{{192, 168, 1, 210}};
    s.Mask = TIpAddress{{255, 255, 255, 0}};
    s.Gateway = TIpAddress{{192, 168, 1, 1}};
    s.Dns = TIpAddress{{8, 8, 4, 4}};
    s.Dhcp = true;
    // IP, mask, gateway and DNS follow in that order. Dhcp true becomes 1 then 0 in the 2-byte
    // field.
    const Bytes expected = Closed({'W', 0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x13, 0x81, 192, 168, 1, 210, 255, 255,
                                   255, 0, 192, 168, 1, 1, 8, 8, 4, 4, 1, 0});
    EXPECT_EQ(Of(TKorCommandPacket::Network(kMac, s)), expected);
}

TEST(KorunitTest, EchoDataOfPackets1And256)
{
    const uint8_t mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    for (unsigned n : {1u, 256u, 300u}) {
        SCOPED_TRACE(n);
        const Bytes p = Of(TKorCommandPacket::Echo(kMac, n));
        EXPECT_EQ(p, HandEcho(mac, n));
    }
    // 256 wraps to 0 in the first data byte, so the second data byte is 1.
    EXPECT_EQ(Of(TKorCommandPacket::Echo(kMac, 256)).at(8), 0);
    EXPECT_EQ(Of(TKorCommandPacket::Echo(kMac, 256)).at(9), 1);
    EXPECT_EQ(Of(TKorCommandPacket::Echo(kMac, 1)).at(8), 1);
}

TEST(KorunitTest, SetupEchoesVersionAndSerialAndPadsName)
{
    QByteArray rec = Record();
    rec.replace(8, 6, QByteArray("\x02\x4B\x35\x00\x00\x07", 6));
    // Version 1.7 is the first two bytes. The serial is 24, 5, then 0x39 0x30 read low byte first
    // as 0x3039 = 12345.
    rec.replace(32, 6, QByteArray("\x01\x07\x18\x05\x39\x30", 6)); // 1.7, 24-5-12345
    TKorStatusRecord record;
    ASSERT_TRUE(KorRecordFromDatagram(rec, record));
    TKorSetup setup;
    setup.GroupAddress = 3;
    setup.ModbusAddress = 200;
    setup.Name = "Pump1";
    setup.Comment = "a\r\nb";
    // Layout is 'W', MAC, 0x49 0x82, version and serial copied from the record, group, Modbus
    // address, then name at 17 (16 bytes) and comment at 33 (48 bytes), for 81 bytes plus the
    // checksum.
    Bytes expected{'W', 0x02, 0x4B, 0x35, 0x00, 0x00, 0x07, 0x49, 0x82, 0x01, 0x07, 0x18, 0x05, 0x39, 0x30, 3, 200,
                   'P', 'u', 'm', 'p', '1'};
    expected.resize(17 + 16, 0); // 11 zeros after the 5 letters
    expected.insert(expected.end(), {'a', '\r', '\n', 'b'});
    expected.resize(33 + 48, 0);
    EXPECT_EQ(Of(TKorCommandPacket::Setup(record, setup)), Closed(expected));

    // Longer texts are cut to their fields.
    setup.Name = QByteArray(20, 'n');
    setup.Comment = QByteArray(60, 'c');
    const QByteArray p = TKorCommandPacket::Setup(record, setup);
    // Still 82 bytes: 20 and 60 characters are cut to 16 and 48, and nothing spills into the
    // checksum.
    ASSERT_EQ(p.size(), 82);
    EXPECT_EQ(p.mid(17, 16), QByteArray(16, 'n'));
    EXPECT_EQ(p.mid(33, 48), QByteArray(48, 'c'));
}

TEST(KorunitTest, RecordAcceptance)
{
    struct Case {
        QByteArray datagram;
        TKorRecordCheck check;
    } cases[] = {
        {Record().left(129), TKorRecordCheck::WrongLength},
        {Record() + '\0', TKorRecordCheck::WrongLength},
        {QByteArray(), TKorRecordCheck::WrongLength},
        {Record("XOR-500"), TKorRecordCheck::NotKor},
        {Record("KO"), TKorRecordCheck::NotKor},
        {Record(), TKorRecordCheck::Ok},
        // Garbage after "KOR" is taken as it is.
        {Record("KOR\xFF\xFE") .replace(10, 100, QByteArray(100, '\xAB')), TKorRecordCheck::Ok},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.datagram.left(8).toHex().toStdString() + " size " + std::to_string(c.datagram.size()));
        EXPECT_EQ(CheckKorRecord(c.datagram), c.check);
        TKorStatusRecord r;
        EXPECT_EQ(KorRecordFromDatagram(c.datagram, r), c.check == TKorRecordCheck::Ok);
    }
}

TEST(KorunitTest, RecordFields)
{
    QByteArray rec = Record();
    rec.replace(8, 6, QByteArray("\x00\x1A\x2B\x3C\x4D\x5E", 6));
    rec.replace(14, 4, QByteArray("\xC0\xA8\x01\x0A", 4));
    rec[30] = 0;
    // The DHCP field is read low byte first, so bytes 0 and 1 give 0x0100 = 256.
    rec[31] = 1; // DHCP 256: non-zero
    // Version 2.11 comes from 0x02 and 0x0B. The serial 1-2-259 ends with 0x03 0x01, read as
    // 0x0103.
    rec.replace(32, 6, QByteArray("\x02\x0B\x01\x02\x03\x01", 6));
    rec.replace(40, 16, QByteArray(16, '\xFF'));
    // Bytes 104..107 hold the address in use, which is separate from the configured IP at 14.
    rec.replace(104, 4, QByteArray("\x0A\x00\x00\x07", 4));
    TKorStatusRecord r;
    ASSERT_TRUE(KorRecordFromDatagram(rec, r));
    EXPECT_EQ(r.TypeText(), QStringLiteral("KOR-500"));
    EXPECT_EQ(MacToText(r.Mac()), QStringLiteral("00-1A-2B-3C-4D-5E"));
    EXPECT_EQ(IpToStr(r.Ip()), QStringLiteral("192.168.1.10"));
    EXPECT_EQ(IpToStr(r.CurIp()), QStringLiteral("10.0.0.7"));
    EXPECT_EQ(r.Dhcp(), 256);
    EXPECT_EQ(r.VersionText(), QStringLiteral("2.11"));
    EXPECT_EQ(r.SerialText(), QStringLiteral("1-2-259"));
    // An erased name: empty in the grid, sixteen times 0xFF ("я") in the box.
    EXPECT_EQ(r.GridName(), QString());
    EXPECT_EQ(AnsiToString(r.NameBytes()), QString(16, QChar(0x044F)));

    const struct {
        int link;
        const char *text;
    } links[] = {{0, "NO LINK"}, {1, "Half Duplex 10 Mb"}, {2, "Full Duplex 10 Mb"}, {3, "Half Duplex 100 Mb"},
                 {4, "Full Duplex 100 Mb"}, {5, ""}, {255, ""}};
    for (const auto &l : links) {
        // The link state is byte 120. Codes 0 to 4 have texts, and 5 and 255 give an empty string.
        r.b[120] = quint8(l.link);
        EXPECT_EQ(r.LinkText(), QLatin1String(l.text)) << l.link;
    }
}

TEST(KorunitTest, EchoAnswerMustMatchTheLastPacket)
{
    const QByteArray last = TKorCommandPacket::Echo(kMac, 5);
    // An answer is 'L', a zero byte and 0x40, followed by the 64 data bytes of the last echo, for
    // 67 bytes in all.
    QByteArray good("L\0\x40", 3);
    good += last.mid(8, 64);
    EXPECT_TRUE(IsKorEchoAnswer(good, last));
    // Data from packet 6 differs from packet 5, so a stale answer is rejected.
    EXPECT_FALSE(IsKorEchoAnswer(good, TKorCommandPacket::Echo(kMac, 6)));
    QByteArray bad = good;
    bad[1] = 1;
    EXPECT_FALSE(IsKorEchoAnswer(bad, last));
    EXPECT_FALSE(IsKorEchoAnswer(good + 'x', last));
    // One byte too long or too short fails, just as a wrong second byte does.
    EXPECT_FALSE(IsKorEchoAnswer(good.left(66), last));
}

TEST(KorunitTest, SearchText)
{
    // The search request is this plain 12-byte text with no terminator or checksum.
    EXPECT_EQ(KorSearchRequest(), QByteArray("KOR-500_FIND"));
}

} // namespace

#pragma once

#include "shell/Funcval.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <array>

// The KOR-500 unit protocol on UDP port 1030: the search text, the 130-byte
// status record every unit answers with, and the commands 'W' (network
// settings, setup) and 'L' (echo). Numbers little-endian, addresses first
// octet first, texts code page 1251 padded with zero bytes. Each command
// starts with its letter and the MAC of the unit it is meant for, and ends
// with a byte that makes the byte sum of the whole packet 0.

constexpr quint16 kKorUnitPort = 1030;
constexpr int kKorRecordSize = 130;
constexpr int kKorNetPacketSize = 28;
constexpr int kKorSetupPacketSize = 82;
constexpr int kKorEchoPacketSize = 73;
constexpr int kKorEchoAnswerSize = 67;
constexpr int kKorEchoDataSize = 64;
constexpr int kKorNameSize = 16;
constexpr int kKorCommentSize = 48;
constexpr int kKorPasswordSize = 9;

// "KOR-500_FIND", 12 bytes, no terminator.
QByteArray KorSearchRequest();

// The status record as the unit sent it.
//  off size                      off size
//    0   8 type text ("KOR...")   38   1 group address
//    8   6 MAC                    39   1 Modbus address
//   14   4 IP (configured)        40  16 name
//   18   4 mask                   56  48 comment
//   22   4 gateway               104   4 IP in use
//   26   4 DNS                   108   4 mask in use
//   30   2 DHCP (non-zero on)    112   4 gateway in use
//   32   2 version (two bytes)   116   4 DNS in use
//   34   4 serial: 1, 1, 2 bytes 120   1 link state
//                                121   9 access password, scrambled
struct TKorStatusRecord
{
    std::array<quint8, kKorRecordSize> b{};

    // Up to the first zero byte, Latin-1 (the type is ASCII).
    QString TypeText() const;
    TMacAddress Mac() const;
    TIpAddress Ip() const { return IpAt(14); }
    TIpAddress Mask() const { return IpAt(18); }
    TIpAddress Gateway() const { return IpAt(22); }
    TIpAddress Dns() const { return IpAt(26); }
    quint16 Dhcp() const { return quint16(b[30] | (b[31] << 8)); }
    // "1.7": the two version numbers in decimal.
    QString VersionText() const;
    // "12-3-4567".
    QString SerialText() const;
    quint8 GroupAddress() const { return b[38]; }
    quint8 ModbusAddress() const { return b[39]; }
    // The 16 name bytes up to the first zero byte.
    QByteArray NameBytes() const;
    // The name as the grid shows it: empty when the first byte is 0xFF (an
    // erased name).
    QString GridName() const;
    QByteArray CommentBytes() const;
    TIpAddress CurIp() const { return IpAt(104); }
    TIpAddress CurMask() const { return IpAt(108); }
    TIpAddress CurGateway() const { return IpAt(112); }
    TIpAddress CurDns() const { return IpAt(116); }
    quint8 Link() const { return b[120]; }
    // "NO LINK", "Half Duplex 10 Mb" ... for 0..4, empty otherwise.
    QString LinkText() const;
    // The access password unscrambled (8-bit, at most 9 bytes, up to the
    // first zero byte); empty: the unit has none.
    QByteArray Password() const;

    TIpAddress IpAt(int offset) const;
};

enum class TKorRecordCheck { Ok, WrongLength, NotKor };

// A datagram is a status record when it is exactly 130 bytes long and
// begins "KOR"; the rest is taken as it is.
TKorRecordCheck CheckKorRecord(QByteArrayView datagram);
// CheckKorRecord, and the record on Ok.
bool KorRecordFromDatagram(QByteArrayView datagram, TKorStatusRecord &out);

struct TKorNetSettings
{
    TIpAddress Ip, Mask, Gateway, Dns;
    bool Dhcp = false;
};

struct TKorSetup
{
    quint8 GroupAddress = 0;
    quint8 ModbusAddress = 0;
    QByteArray Name;    // 8-bit; cut to 16 bytes
    QByteArray Comment; // 8-bit; cut to 48 bytes
};

// The commands, whole, checksum included.
struct TKorCommandPacket
{
    // 'W', MAC, 0x13, 0x81, IP, mask, gateway, DNS, DHCP (2), checksum: 28 bytes.
    static QByteArray Network(const TMacAddress &mac, const TKorNetSettings &settings);
    // 'W', MAC, 0x49, 0x82, record bytes 32..37 unchanged, group, Modbus,
    // name (16), comment (48), checksum: 82 bytes.
    static QByteArray Setup(const TKorStatusRecord &record, const TKorSetup &setup);
    // 'L', MAC, 0x40, 64 data bytes (n + k) mod 256 for k = 0..63, checksum:
    // 73 bytes; n is the packet's sequence number from 1.
    static QByteArray Echo(const TMacAddress &mac, quint32 n);
};

// The byte that makes the 8-bit sum of bytes and itself 0.
quint8 KorChecksum(QByteArrayView bytes);

// The unit's echo of lastPacket: 67 bytes, 'L', 0, 0x40, then the 64 data
// bytes of lastPacket.
bool IsKorEchoAnswer(QByteArrayView answer, QByteArrayView lastPacket);

// The 8-bit text of a name or comment as the unit keeps it: cut to size
// bytes (no padding).
QByteArray KorFieldText(const QString &text, int size);

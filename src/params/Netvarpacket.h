#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <vector>

// The signed network-variable packet. Controllers and the program broadcast
// these over UDP; one datagram carries one or more packets back to back.
// All multi-byte fields are little-endian.
//
//   offset        size  field
//   0             4     magic "NETV" (4E 45 54 56)
//   4             2     length L of this packet = 32 + 8 * n (n entries)
//   6             2     group of every entry of the packet
//   8             2     serial low: serial number mod 1000
//   10            1     serial thousands: (serial / 1000) mod 100
//   11            1     serial high: serial / 100000 (low 8 bits)
//   12            4     sender's millisecond tick count (not used on receipt)
//   16 + 8 * i    4     index of entry i, signed
//   20 + 8 * i    4     value of entry i, signed
//   L - 16        16    signature: MD5 of the L bytes taken while these 16
//                       bytes hold the packet key (Netvarkey.h)
//
// A received packet may be longer than its whole entries need: the number of
// entries is (L - 32) / 8 rounded down, and the bytes between the last entry
// and the signature are signed but otherwise ignored.
//
// Pure code: bytes in, checked values out; every length that comes from the
// datagram is checked against the bytes present before it is used.

struct TNetVarPacketEntry
{
    qint32 Index = 0;
    qint32 Value = 0;
    friend bool operator==(const TNetVarPacketEntry &, const TNetVarPacketEntry &) = default;
};

// One packet to build.
struct TNetVarPacket
{
    static constexpr int kHeaderSize = 16;
    static constexpr int kEntrySize = 8;
    static constexpr int kSignatureSize = 16;
    static constexpr int kMinSize = kHeaderSize + kSignatureSize; // 32: no entries
    static constexpr int kMaxSize = 0xFFFF;                       // the length field's limit
    static constexpr int kMaxEntries = (kMaxSize - kMinSize) / kEntrySize;

    quint16 Group = 0;
    quint32 Serial = 0;
    quint32 Tick = 0;
    std::vector<TNetVarPacketEntry> Entries;
};

// The three serial number fields of a packet.
struct TNetVarSerialParts
{
    quint16 Low = 0;       // 0..999 when built by us; a foreign sender may put more
    quint8 Thousands = 0;  // 0..99 when built by us
    quint8 High = 0;
    friend bool operator==(const TNetVarSerialParts &, const TNetVarSerialParts &) = default;
};

// serial mod 1000, (serial / 1000) mod 100, serial / 100000 cut to 8 bits.
TNetVarSerialParts NetVarSerialParts(quint32 serial);
// High * 100000 + Thousands * 1000 + Low.
quint32 NetVarSerialNumber(const TNetVarSerialParts &parts);
// "%02d%02d%03d" of High, Thousands, Low: 1234567 -> "1234567", 999999 -> "0999999".
QString NetVarSerialText(const TNetVarSerialParts &parts);

// The whole packet, signed. Empty when it would hold more than kMaxEntries
// entries (its length would not fit the field).
QByteArray BuildNetVarPacket(const TNetVarPacket &packet);

// One entry of an accepted packet, as it is delivered.
struct TNetVarDelivered
{
    qint32 Index = 0;
    qint32 Value = 0;
    quint16 Group = 0;   // the packet's group
    quint32 Serial = 0;  // the packet's serial number, decoded
    friend bool operator==(const TNetVarDelivered &, const TNetVarDelivered &) = default;
};

struct TNetVarWalkResult
{
    std::vector<TNetVarDelivered> Entries; // in packet order, then entry order
    QStringList Reports;                   // the walk's log lines (no time), when asked for
    int AcceptedPackets = 0;               // packets with a good signature and group, empty ones too
};

// Walks one received datagram from its first byte:
//  - the 4 bytes at the position are not "NETV" (also fewer than 4 remain):
//    "  Неизвестный пакет отброшен ...", and the rest is dropped;
//  - the length cannot be read (4 or 5 bytes remain), is below 32 or runs past
//    the datagram's end: "  Ошибка длины ...", and the rest is dropped;
//  - unless anyGroup, a packet of another group than group is skipped with
//    "  Несовпала группа: <group>";
//  - a packet whose signature does not match is skipped with
//    "  Ошибка подписи пакета ...";
//  - an accepted packet reports "  Группа: <group>", "  Серийный номер
//    отправителя: <serial text>" and "  Переменная <index>:<value>" per entry,
//    delivers its entries and counts once, also when it has none.
// The walk then goes on right after the packet. out is filled anew; Reports
// only with withReports (building the texts costs time nobody needs while the
// log is off).
void WalkNetVarDatagram(QByteArrayView datagram, quint16 group, bool anyGroup, bool withReports,
                        TNetVarWalkResult &out);

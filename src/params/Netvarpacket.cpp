/*
 * Builds and checks network-variable datagrams. BuildNetVarPacket lays out one little-endian
 * packet (magic, length, group, split serial number, tick, then index and value pairs) and signs
 * it. WalkNetVarDatagram splits a received datagram into packets, filters them by group, verifies
 * each one with the same Sign function and collects their entries. The serial number travels as
 * three parts, which the NetVarSerial functions convert to and from the number and its text.
 */
#include "params/Netvarpacket.h"

#include "params/Netvarkey.h"
#include "shell/Md5.h"

#include <cstring>

namespace {

constexpr char kMagic[4] = {'N', 'E', 'T', 'V'};
// The bytes needed before the length field can be read: four of magic and two of length.
constexpr int kLengthFieldEnd = 6; // magic and length

quint16 Le16(const uchar *p)
{
    // Little-endian: the first byte is the low one, so the bytes 0x34 0x12 read as 0x1234.
    return quint16(p[0] | (p[1] << 8));
}

quint32 Le32(const uchar *p)
{
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

void PutLe16(uchar *p, quint16 v)
{
    p[0] = uchar(v);
    p[1] = uchar(v >> 8);
}

void PutLe32(uchar *p, quint32 v)
{
    p[0] = uchar(v);
    p[1] = uchar(v >> 8);
    p[2] = uchar(v >> 16);
    p[3] = uchar(v >> 24);
}

// MD5 of the packet's first length - 16 bytes followed by the key: the same
// digest as over the packet with the key written into its signature, without
// copying the packet.
void Sign(const uchar *packet, int length, quint8 digest[16])
{
    TMd5Context context;
    Md5Init(context);
    // Only the bytes before the signature field are hashed; the key takes the place of that field.
    Md5Update(context, packet, std::size_t(length - TNetVarPacket::kSignatureSize));
    Md5Update(context, kNetVarPacketKey.data(), kNetVarPacketKey.size());
    Md5Final(digest, context);
}

} // namespace

TNetVarSerialParts NetVarSerialParts(quint32 serial)
{
    TNetVarSerialParts parts;
    // For 1234567: Low 567, Thousands 34, High 12; NetVarSerialNumber puts them back together and
    // NetVarSerialText gives "1234567".
    parts.Low = quint16(serial % 1000);
    parts.Thousands = quint8((serial / 1000) % 100);
    parts.High = quint8(serial / 100000);
    return parts;
}

quint32 NetVarSerialNumber(const TNetVarSerialParts &parts)
{
    return quint32(parts.High) * 100000u + quint32(parts.Thousands) * 1000u + parts.Low;
}

QString NetVarSerialText(const TNetVarSerialParts &parts)
{
    return QStringLiteral("%1%2%3")
        .arg(int(parts.High), 2, 10, QLatin1Char('0'))
        .arg(int(parts.Thousands), 2, 10, QLatin1Char('0'))
        .arg(int(parts.Low), 3, 10, QLatin1Char('0'));
}

QByteArray BuildNetVarPacket(const TNetVarPacket &packet)
{
    // Too many entries give an empty array, not a truncated packet.
    if (packet.Entries.size() > std::size_t(TNetVarPacket::kMaxEntries))
        return {};
    const int length = TNetVarPacket::kMinSize + TNetVarPacket::kEntrySize * int(packet.Entries.size());
    QByteArray bytes(length, '\0');
    auto *p = reinterpret_cast<uchar *>(bytes.data());
    std::memcpy(p, kMagic, 4);
    PutLe16(p + 4, quint16(length));
    PutLe16(p + 6, packet.Group);
    const TNetVarSerialParts serial = NetVarSerialParts(packet.Serial);
    PutLe16(p + 8, serial.Low);
    p[10] = serial.Thousands;
    p[11] = serial.High;
    PutLe32(p + 12, packet.Tick);
    // Each entry is written as the index and then the value, four bytes each.
    uchar *entry = p + TNetVarPacket::kHeaderSize;
    for (const TNetVarPacketEntry &e : packet.Entries) {
        PutLe32(entry, quint32(e.Index));
        PutLe32(entry + 4, quint32(e.Value));
        entry += TNetVarPacket::kEntrySize;
    }
    quint8 digest[16];
    Sign(p, length, digest);
    // The digest goes into the last bytes, which is the signature field that Sign left out.
    std::memcpy(p + length - TNetVarPacket::kSignatureSize, digest, sizeof digest);
    return bytes;
}

void WalkNetVarDatagram(QByteArrayView datagram, quint16 group, bool anyGroup, bool withReports,
                        TNetVarWalkResult &out)
{
    out.Entries.clear();
    out.Reports.clear();
    out.AcceptedPackets = 0;
    // Lines are kept only when withReports is set.
    const auto report = [&](const QString &line) {
        if (withReports)
            out.Reports.append(line);
    };

    const auto *data = reinterpret_cast<const uchar *>(datagram.data());
    const qsizetype size = datagram.size();
    qsizetype pos = 0;
    while (pos < size) {
        const qsizetype remain = size - pos;
        const uchar *p = data + pos;
        // Anything that does not start with the magic ends the walk, because without a valid
        // length the next packet cannot be found.
        if (remain < 4 || std::memcmp(p, kMagic, 4) != 0) {
            report(QStringLiteral("  Неизвестный пакет отброшен ..."));
            return;
        }
        // A length below the smallest packet would read the signature out of
        // the header (or never move on, for 0): it ends the walk like one
        // that runs past the datagram.
        const int length = remain >= kLengthFieldEnd ? Le16(p + 4) : 0;
        if (remain < kLengthFieldEnd || length < TNetVarPacket::kMinSize || length > remain) {
            report(QStringLiteral("  Ошибка длины ..."));
            return;
        }
        // Advanced before the group and signature checks, so a packet skipped by continue still
        // moves the walk on to the next one.
        pos += length;

        const quint16 packetGroup = Le16(p + 6);
        // The group is checked before the signature, so packets of other groups cost no MD5.
        if (!anyGroup && packetGroup != group) {
            if (withReports)
                report(QStringLiteral("  Несовпала группа: ") + QString::number(packetGroup));
            continue;
        }
        quint8 digest[16];
        Sign(p, length, digest);
        // Only this packet is dropped; the next one starts at pos.
        if (std::memcmp(digest, p + length - TNetVarPacket::kSignatureSize, sizeof digest) != 0) {
            report(QStringLiteral("  Ошибка подписи пакета ..."));
            continue;
        }

        TNetVarSerialParts parts;
        parts.Low = Le16(p + 8);
        parts.Thousands = p[10];
        parts.High = p[11];
        const quint32 serial = NetVarSerialNumber(parts);
        if (withReports) {
            report(QStringLiteral("  Группа: ") + QString::number(packetGroup));
            report(QStringLiteral("  Серийный номер отправителя: ") + NetVarSerialText(parts));
        }
        // Bytes after the last whole entry are ignored, because the count is a quotient rounded
        // down.
        const int count = (length - TNetVarPacket::kMinSize) / TNetVarPacket::kEntrySize;
        const uchar *entry = p + TNetVarPacket::kHeaderSize;
        for (int i = 0; i < count; ++i, entry += TNetVarPacket::kEntrySize) {
            TNetVarDelivered d;
            d.Index = qint32(Le32(entry));
            d.Value = qint32(Le32(entry + 4));
            // Each entry carries its packet's group and sender serial, so entries from several
            // packets stay apart.
            d.Group = packetGroup;
            d.Serial = serial;
            if (withReports)
                report(QStringLiteral("  Переменная ") + QString::number(d.Index) + u':' + QString::number(d.Value));
            out.Entries.push_back(d);
        }
        // Counts only the packets that passed both the group check and the signature check.
        ++out.AcceptedPackets;
    }
}

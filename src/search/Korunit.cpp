/*
 * Builds and reads the unit protocol's packets: the search text, the fixed-size status record, and
 * the write and echo commands. Each command is built in a zero-filled buffer of its full size, and
 * the Put helpers place its fields at fixed offsets. Close then writes the checksum into the last
 * byte, so Close must run after every other byte is set. A status record is first checked by
 * length and prefix and then read by offset through the accessors.
 */
#include "search/Korunit.h"

#include "search/Korpassmask.h"
#include "shell/Codepage.h"

namespace {

constexpr char kSearchText[] = "KOR-500_FIND";
constexpr quint8 kWrite = 'W';
constexpr quint8 kEcho = 'L';
constexpr quint8 kNetBlock = 0x81;
constexpr quint8 kSetupBlock = 0x82;

// Stops at the first zero or after size bytes, so a field that fills its whole width still ends.
QByteArray UpToZero(const quint8 *bytes, int size)
{
    int n = 0;
    while (n < size && bytes[n] != 0)
        ++n;
    return QByteArray(reinterpret_cast<const char *>(bytes), n);
}

void PutIp(QByteArray &out, int offset, const TIpAddress &ip)
{
    for (int i = 0; i < 4; ++i)
        out[offset + i] = char(ip.b[size_t(i)]);
}

// The MAC always sits at bytes 1..6, directly after the command letter.
void PutMac(QByteArray &out, const TMacAddress &mac)
{
    for (int i = 0; i < 6; ++i)
        out[1 + i] = char(mac.b[size_t(i)]);
}

// Copies at most size bytes. The rest of the field stays zero from when the buffer was made, and
// those zeros are its padding.
void PutPadded(QByteArray &out, int offset, const QByteArray &text, int size)
{
    const int n = int(std::min<qsizetype>(text.size(), size));
    for (int i = 0; i < n; ++i)
        out[offset + i] = text[i];
}

// The checksum covers every byte before the last one.
void Close(QByteArray &packet)
{
    packet[packet.size() - 1] = char(KorChecksum(QByteArrayView(packet).first(packet.size() - 1)));
}

} // namespace

QByteArray KorSearchRequest()
{
    return QByteArray(kSearchText, int(sizeof kSearchText) - 1);
}

QString TKorStatusRecord::TypeText() const
{
    return QString::fromLatin1(UpToZero(b.data(), 8));
}

TMacAddress TKorStatusRecord::Mac() const
{
    TMacAddress mac;
    for (size_t i = 0; i < 6; ++i)
        mac.b[i] = b[8 + i];
    return mac;
}

TIpAddress TKorStatusRecord::IpAt(int offset) const
{
    TIpAddress ip;
    for (size_t i = 0; i < 4; ++i)
        ip.b[i] = b[size_t(offset) + i];
    return ip;
}

QString TKorStatusRecord::VersionText() const
{
    return QStringLiteral("%1.%2").arg(b[32]).arg(b[33]);
}

QString TKorStatusRecord::SerialText() const
{
    // Example: bytes 12, 3, 0xD7, 0x11 give "12-3-4567", because the last two are read
    // little-endian as 0x11D7.
    return QStringLiteral("%1-%2-%3").arg(b[34]).arg(b[35]).arg(b[36] | (b[37] << 8));
}

QByteArray TKorStatusRecord::NameBytes() const
{
    return UpToZero(b.data() + 40, kKorNameSize);
}

QString TKorStatusRecord::GridName() const
{
    return b[40] == 0xFF ? QString() : AnsiToString(NameBytes());
}

QByteArray TKorStatusRecord::CommentBytes() const
{
    return UpToZero(b.data() + 56, kKorCommentSize);
}

QString TKorStatusRecord::LinkText() const
{
    switch (b[120]) {
    case 0: return QStringLiteral("NO LINK");
    case 1: return QStringLiteral("Half Duplex 10 Mb");
    case 2: return QStringLiteral("Full Duplex 10 Mb");
    case 3: return QStringLiteral("Half Duplex 100 Mb");
    case 4: return QStringLiteral("Full Duplex 100 Mb");
    default: return QString();
    }
}

// Each of the 9 stored bytes is XORed with the mask byte at the same index. The result is cut at
// the first zero, so a password shorter than 9 bytes ends at the zero the unit stored after it.
QByteArray TKorStatusRecord::Password() const
{
    std::array<quint8, kKorPasswordSize> plain{};
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = quint8(b[121 + i] ^ kKorPasswordMask[i]);
    return UpToZero(plain.data(), kKorPasswordSize);
}

TKorRecordCheck CheckKorRecord(QByteArrayView datagram)
{
    // Length is checked first, so a datagram of the wrong size is WrongLength even when it starts
    // with the prefix.
    if (datagram.size() != kKorRecordSize)
        return TKorRecordCheck::WrongLength;
    if (!datagram.startsWith(QByteArrayView("KOR")))
        return TKorRecordCheck::NotKor;
    return TKorRecordCheck::Ok;
}

bool KorRecordFromDatagram(QByteArrayView datagram, TKorStatusRecord &out)
{
    if (CheckKorRecord(datagram) != TKorRecordCheck::Ok)
        return false;
    for (size_t i = 0; i < out.b.size(); ++i)
        out.b[i] = quint8(datagram[qsizetype(i)]);
    return true;
}

quint8 KorChecksum(QByteArrayView bytes)
{
    // Example: bytes 0x10 and 0x20 sum to 0x30, giving 0xD0, and 0x30 + 0xD0 wraps to 0. A sum of
    // 0 gives 0x100, which the cast turns into 0.
    quint8 sum = 0;
    for (const char c : bytes)
        sum = quint8(sum + quint8(c));
    return quint8(0x100 - sum);
}

QByteArray TKorCommandPacket::Network(const TMacAddress &mac, const TKorNetSettings &settings)
{
    QByteArray p(kKorNetPacketSize, '\0');
    p[0] = char(kWrite);
    PutMac(p, mac);
    // The number of bytes after the first nine, checksum included: 28 - 9 = 19.
    p[7] = char(kKorNetPacketSize - 9);
    p[8] = char(kNetBlock);
    PutIp(p, 9, settings.Ip);
    PutIp(p, 13, settings.Mask);
    PutIp(p, 17, settings.Gateway);
    PutIp(p, 21, settings.Dns);
    p[25] = char(settings.Dhcp ? 1 : 0);
    // The second byte of the two-byte DHCP field.
    p[26] = 0;
    Close(p);
    return p;
}

QByteArray TKorCommandPacket::Setup(const TKorStatusRecord &record, const TKorSetup &setup)
{
    QByteArray p(kKorSetupPacketSize, '\0');
    p[0] = char(kWrite);
    PutMac(p, record.Mac());
    p[7] = char(kKorSetupPacketSize - 9);
    p[8] = char(kSetupBlock);
    // Record bytes 32..37 (version and serial) go back exactly as the unit sent them.
    for (int i = 0; i < 6; ++i)
        p[9 + i] = char(record.b[size_t(32 + i)]);
    p[15] = char(setup.GroupAddress);
    p[16] = char(setup.ModbusAddress);
    PutPadded(p, 17, setup.Name, kKorNameSize);
    PutPadded(p, 33, setup.Comment, kKorCommentSize);
    Close(p);
    return p;
}

QByteArray TKorCommandPacket::Echo(const TMacAddress &mac, quint32 n)
{
    QByteArray p(kKorEchoPacketSize, '\0');
    p[0] = char(kEcho);
    PutMac(p, mac);
    p[7] = char(kKorEchoDataSize);
    // Example: n = 1 gives 1..64, and n = 250 gives 250..255, then wraps to run from 0 to 57.
    for (int k = 0; k < kKorEchoDataSize; ++k)
        p[8 + k] = char(quint8(n + quint32(k)));
    Close(p);
    return p;
}

bool IsKorEchoAnswer(QByteArrayView answer, QByteArrayView lastPacket)
{
    if (answer.size() != kKorEchoAnswerSize || lastPacket.size() != kKorEchoPacketSize)
        return false;
    if (quint8(answer[0]) != kEcho || answer[1] != 0 || quint8(answer[2]) != kKorEchoDataSize)
        return false;
    // The answer's bytes 3..66 must equal the request's data bytes 8..71.
    return answer.sliced(3) == lastPacket.sliced(8, kKorEchoDataSize);
}

QByteArray KorFieldText(const QString &text, int size)
{
    // The text is cut after conversion, so size counts 8-bit bytes.
    return StringToAnsi(text).left(size);
}

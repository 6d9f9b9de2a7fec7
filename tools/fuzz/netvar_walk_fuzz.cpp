// libFuzzer target: the walk over a received network-variable datagram.
// Built and run by tools/fuzz/netvar_walk.sh (clang only; not a test).
//
// Input: byte 0 chooses the mode (bit 0 any group, bit 1 with reports,
// bit 2 sign every packet the walk will meet first), bytes 1..2 the
// receiver's group, the rest is the datagram. Signing lets the fuzzer reach
// the accepted-packet path, which a random signature never would.

#include "params/Netvarkey.h"
#include "params/Netvarpacket.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void SignPackets(QByteArray &d)
{
    const QByteArray key(reinterpret_cast<const char *>(kNetVarPacketKey.data()), 16);
    qsizetype pos = 0;
    while (d.size() - pos >= 32 && std::memcmp(d.constData() + pos, "NETV", 4) == 0) {
        const int length = uchar(d[pos + 4]) | (uchar(d[pos + 5]) << 8);
        if (length < 32 || length > d.size() - pos)
            return;
        QByteArray packet = d.mid(pos, length);
        packet.replace(length - 16, 16, key);
        d.replace(pos + length - 16, 16, QCryptographicHash::hash(packet, QCryptographicHash::Md5));
        pos += length;
    }
}

bool SameEntries(const TNetVarWalkResult &a, const TNetVarWalkResult &b)
{
    return a.Entries == b.Entries && a.AcceptedPackets == b.AcceptedPackets;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    const uint8_t mode = data[0];
    const quint16 group = quint16(data[1] | (data[2] << 8));
    // A copy of exactly the datagram's bytes: a read past its end is caught.
    QByteArray datagram(reinterpret_cast<const char *>(data + 3), qsizetype(size - 3));
    if (mode & 4)
        SignPackets(datagram);
    const bool anyGroup = mode & 1;
    const bool withReports = mode & 2;

    TNetVarWalkResult r;
    WalkNetVarDatagram(datagram, group, anyGroup, withReports, r);
    // Every accepted packet took at least 32 bytes and every entry 8 more.
    if (qsizetype(r.Entries.size()) * 8 + qsizetype(r.AcceptedPackets) * 32 > datagram.size())
        std::abort();
    if (!withReports && !r.Reports.isEmpty())
        std::abort();
    for (const TNetVarDelivered &e : r.Entries) {
        if (!anyGroup && e.Group != group)
            std::abort();
    }
    // Reports change nothing of what is delivered.
    TNetVarWalkResult other;
    WalkNetVarDatagram(datagram, group, anyGroup, !withReports, other);
    if (!SameEntries(r, other))
        std::abort();
    return 0;
}

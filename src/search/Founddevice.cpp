/*
 * Decodes discovery answers into per-device records and keeps those records in a list keyed by the
 * MAC in each answer's head. An answer goes through AcceptFindAnswer, or a caller that repeats its
 * steps: the head is checked, the record is found or appended by MAC, and ParseFindAnswer walks
 * the tag-length-value items after the head. ParseFindAnswer fills one holder for each recognised
 * tag. Each holder carries a Present flag, so the text helpers give an empty text for anything no
 * answer has carried. The time helpers at the end turn the device's 32-bit clock into text and
 * into a drift against the PC's UTC clock.
 */
#include "search/Founddevice.h"

#include "shell/Codepage.h"

#include <QDateTime>

#include <cstring>

namespace {

// The value up to its first zero byte.
QByteArrayView UpToZero(QByteArrayView value)
{
    // A view with no zero byte comes back whole, and a zero at index 0 gives an empty view.
    const qsizetype zero = value.indexOf('\0');
    return zero < 0 ? value : value.first(zero);
}

// Reads four bytes least significant first, so 01 02 03 04 gives 0x04030201. The caller must
// supply four readable bytes.
quint32 Le32(const uchar *p)
{
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

// Resets the holder to its defaults (Present false, Value default-constructed) and then writes its
// tag, so the tag is kept while any earlier value is dropped.
template <typename T>
void SetTag(TFindHolder<T> &holder, quint8 tag)
{
    holder = TFindHolder<T>{};
    holder.Tag = tag;
}

// An item of any length other than 4 is ignored, and the holder keeps whatever an earlier answer
// set.
void SetIp(TFindHolder<TIpAddress> &holder, QByteArrayView value)
{
    if (value.size() != 4)
        return;
    std::memcpy(holder.Value.b.data(), value.data(), 4);
    holder.Present = true;
}

// Only a one-byte item counts; any other length leaves the holder as it was.
void SetByte(TFindHolder<quint8> &holder, QByteArrayView value)
{
    if (value.size() != 1)
        return;
    holder.Value = quint8(value[0]);
    holder.Present = true;
}

// Returns whether the value was taken, so the clock case computes a drift only from a clock that
// was actually decoded.
bool SetU32(TFindHolder<quint32> &holder, QByteArrayView value)
{
    if (value.size() != 4)
        return false;
    holder.Value = Le32(reinterpret_cast<const uchar *>(value.data()));
    holder.Present = true;
    return true;
}

} // namespace

// Runs from the constructor. Each holder gets its tag through SetTag, which also clears Present
// and the value.
void TFoundDevice::Init()
{
    SetTag(Word0, ftWord0);
    SetTag(Flags, ftFlags);
    SetTag(Password, ftPassword);
    SetTag(Ip, ftIp);
    SetTag(Mask, ftMask);
    SetTag(Ip5, ftIp5);
    SetTag(Ip6, ftIp6);
    SetTag(Ip7, ftIp7);
    SetTag(Dhcp, ftDhcp);
    SetTag(CfgIp, ftCfgIp);
    SetTag(CfgMask, ftCfgMask);
    SetTag(CfgGateway, ftCfgGateway);
    SetTag(CfgDns1, ftCfgDns1);
    SetTag(CfgDns2, ftCfgDns2);
    SetTag(Mac, ftMac);
    SetTag(Version, ftVersion);
    SetTag(TypeName, ftTypeName);
    SetTag(NetName, ftNetName);
    SetTag(Description, ftDescription);
    SetTag(Location, ftLocation);
    SetTag(Ntp1, ftNtp1);
    SetTag(Ntp2, ftNtp2);
    SetTag(TimeZone, ftTimeZone);
    SetTag(Clock, ftClock);
    // Drift is a plain field, not a holder, so it is zeroed here directly.
    Drift = 0;
    SetTag(MadeDate, ftMadeDate);
    SetTag(NewPassword, ftNewPassword);
    SetTag(Serial, ftSerial);
    SetTag(ByteText27, ftByteText27);
    SetTag(Byte28, ftByte28);
    SetTag(State, ftState);
    // ThreadName and PendingWrite are not holders either, so they are reset directly: no thread
    // and nothing pending.
    ThreadName.clear();
    PendingWrite = 0;
}

// Each item is a one-byte tag, a one-byte length (0..255) and that many value bytes. Example: with
// 5 bytes left, a tag and a length of 3 leave remain at 3, the value is the next 3 bytes, remain
// drops to 0 and the loop ends.
void ParseFindAnswer(TFoundDevice &device, QByteArrayView items)
{
    qsizetype remain = items.size();
    const char *p = items.data();
    // A single trailing byte cannot hold both a tag and a length, so it is ignored.
    while (remain >= 2) {
        const quint8 tag = quint8(p[0]);
        const qsizetype length = quint8(p[1]);
        p += 2;
        remain -= 2;
        // Example: with 3 bytes left after a length byte of 4, decoding stops here, and every item
        // already decoded keeps its effect on the record.
        if (length > remain)
            return;
        // The view points at the item bytes in place; each setter copies only what it keeps.
        const QByteArrayView value(p, length);
        switch (tag) {
        case ftWord0:
            // Read little-endian like Le32, so bytes 0x34 0x12 give 0x1234. Any other length is
            // ignored.
            if (length == 2) {
                device.Word0.Value = quint16(quint8(p[0]) | (quint8(p[1]) << 8));
                device.Word0.Present = true;
            }
            break;
        case ftFlags:
            SetByte(device.Flags, value);
            break;
        case ftDhcp:
            SetByte(device.Dhcp, value);
            break;
        case ftByte28:
            SetByte(device.Byte28, value);
            break;
        case ftIp:
            SetIp(device.Ip, value);
            break;
        case ftMask:
            SetIp(device.Mask, value);
            break;
        case ftIp5:
            SetIp(device.Ip5, value);
            break;
        case ftIp6:
            SetIp(device.Ip6, value);
            break;
        case ftIp7:
            SetIp(device.Ip7, value);
            break;
        case ftCfgIp:
            SetIp(device.CfgIp, value);
            break;
        case ftCfgMask:
            SetIp(device.CfgMask, value);
            break;
        case ftCfgGateway:
            SetIp(device.CfgGateway, value);
            break;
        case ftCfgDns1:
            SetIp(device.CfgDns1, value);
            break;
        case ftCfgDns2:
            SetIp(device.CfgDns2, value);
            break;
        case ftMac:
            // Sets only the displayed MAC. Key, which FindByMac compares, stays as the head gave
            // it.
            if (length == 6) {
                std::memcpy(device.Mac.Value.b.data(), p, 6);
                device.Mac.Present = true;
            }
            break;
        // The drift is taken against the PC clock at the moment of decoding, so a record's Drift
        // is only as fresh as its last clock item.
        case ftClock:
            if (SetU32(device.Clock, value)) {
                const qint64 pcUtc = DateTimeToUnix(LocalToUtc(Now()));
                device.Drift = ClockDrift(device.Clock.Value, pcUtc);
            }
            break;
        case ftMadeDate:
            SetU32(device.MadeDate, value);
            break;
        case ftPassword:
            SetUtf8Holder(device.Password, value);
            break;
        case ftVersion:
            SetUtf8Holder(device.Version, value);
            break;
        case ftTypeName:
            SetUtf8Holder(device.TypeName, value);
            break;
        case ftDescription:
            SetUtf8Holder(device.Description, value);
            break;
        case ftLocation:
            SetUtf8Holder(device.Location, value);
            break;
        case ftNewPassword:
            SetUtf8Holder(device.NewPassword, value);
            break;
        case ftNetName:
            SetAnsiHolder(device.NetName, value);
            break;
        case ftNtp1:
            SetAnsiHolder(device.Ntp1, value);
            break;
        case ftNtp2:
            SetAnsiHolder(device.Ntp2, value);
            break;
        case ftTimeZone:
            SetAnsiHolder(device.TimeZone, value);
            break;
        case ftSerial:
            SetAnsiHolder(device.Serial, value);
            break;
        case ftByteText27:
            // Empty items are skipped here, because SetByteUtf8Holder needs at least one byte.
            if (length >= 1)
                SetByteUtf8Holder(device.ByteText27, value);
            break;
        case ftState:
            SetByteAnsiHolder(device.State, value);
            break;
        default:
            break;   // unknown tags and the restart command change nothing
        }
        // Advancing by the declared length keeps the walk aligned even when a setter rejected the
        // item's size.
        p += length;
        remain -= length;
    }
}

// ---------------------------------------------------------------------------

TFoundDevice *TFoundDeviceList::At(int index) const
{
    // Any index out of range, including a negative one, gives null instead of a read past the
    // vector.
    return index >= 0 && index < Count() ? m_items[size_t(index)].get() : nullptr;
}

void TFoundDeviceList::Clear()
{
    // Destroys every record, so pointers handed out earlier, such as those the window keeps in its
    // rows, no longer point at records.
    m_items.clear();
}

void TFoundDeviceList::Delete(int index)
{
    // Erasing destroys that record and shifts each later index down by one.
    if (index >= 0 && index < Count())
        m_items.erase(m_items.begin() + index);
}

// A linear search by Key, not by the Mac holder, which an item can change.
TFoundDevice *TFoundDeviceList::FindByMac(const TMacAddress &mac) const
{
    for (const auto &item : m_items)
        if (SameMac(item->Key, mac))
            return item.get();
    return nullptr;
}

// The new record's constructor has already tagged every holder, so only Key and the Mac holder are
// set here. Records are held by unique_ptr, so a push_back that grows the vector leaves earlier
// records at their addresses.
TFoundDevice *TFoundDeviceList::FindOrAdd(const TMacAddress &mac)
{
    if (TFoundDevice *found = FindByMac(mac))
        return found;
    auto device = std::make_unique<TFoundDevice>();
    device->Key = mac;
    device->Mac.Value = mac;
    device->Mac.Present = true;
    m_items.push_back(std::move(device));
    return m_items.back().get();
}

// Compares addresses, so it also tells whether a pointer kept elsewhere still belongs to the list.
int TFoundDeviceList::IndexOf(const TFoundDevice *device) const
{
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].get() == device)
            return int(i);
    return -1;
}

// head is written in every case, so the caller can report why a datagram was rejected.
TFoundDevice *AcceptFindAnswer(TFoundDeviceList &list, QByteArrayView datagram, const QByteArray &threadName,
                               TFindV2Head &head)
{
    head = CheckFindAnswer(datagram);
    if (head.Check != TFindV2Check::Ok)
        return nullptr;
    // The record is made only after the head has passed, so a rejected datagram leaves the list
    // untouched.
    TFoundDevice *device = list.FindOrAdd(head.Mac);
    device->ThreadName = threadName;
    // The items start directly after the head.
    ParseFindAnswer(*device, datagram.sliced(kFindV2HeadSize));
    return device;
}

// ---------------------------------------------------------------------------

QByteArray MacHolderText(const TFindHolder<TMacAddress> &holder)
{
    // The MAC text is converted to Latin-1 for the 8-bit result.
    return holder.Present ? MacToText(holder.Value).toLatin1() : QByteArray();
}

QByteArray IpHolderText(const TFindHolder<TIpAddress> &holder)
{
    return holder.Present ? IpToText(holder.Value) : QByteArray();
}

QByteArray AnsiHolderText(const TFindHolder<QByteArray> &holder)
{
    return holder.Present ? holder.Value : QByteArray();
}

QByteArray WideHolderText(const TFindHolder<QString> &holder)
{
    // The wide value is converted to 8-bit by StringToAnsi.
    return holder.Present ? StringToAnsi(holder.Value) : QByteArray();
}

// An empty item, or one that starts with a zero byte, still marks the holder present, with an
// empty value.
void SetAnsiHolder(TFindHolder<QByteArray> &holder, QByteArrayView value)
{
    holder.Value = UpToZero(value).toByteArray();
    holder.Present = true;
}

void SetUtf8Holder(TFindHolder<QString> &holder, QByteArrayView value)
{
    holder.Value = QString::fromUtf8(UpToZero(value));
    holder.Present = true;
}

// The first byte is the number and the rest is the text, so a one-byte value gives an empty text.
void SetByteUtf8Holder(TFindHolder<TByteText> &holder, QByteArrayView value)
{
    if (value.isEmpty())
        return;
    holder.Value.Byte = quint8(value[0]);
    holder.Value.Text = QString::fromUtf8(UpToZero(value.sliced(1)));
    holder.Present = true;
}

void SetByteAnsiHolder(TFindHolder<TByteAnsiText> &holder, QByteArrayView value)
{
    if (value.isEmpty())
        return;
    holder.Value.Byte = quint8(value[0]);
    holder.Value.Text = UpToZero(value.sliced(1)).toByteArray();
    holder.Present = true;
}

// ---------------------------------------------------------------------------

QByteArray UnixTimeToText(quint32 seconds)
{
    // The seconds are widened to 64 bits before conversion, so values above 0x7FFFFFFF are not
    // read as negative.
    return FormatDateTimeMask(QStringLiteral("hh:nn:ss  dd.mm.yyyy"), UnixSecondsToDateTime(qint64(seconds))).toLatin1();
}

// Example: a device at 1000 and a PC at 1010 give -10. A device at 5, just after its counter
// wrapped, and a PC at 2^32 - 5 give 10, because the difference modulo 2^32 is 10.
qint32 ClockDrift(quint32 device, qint64 pc)
{
    // Unsigned arithmetic wraps by definition; the cast to 32 signed bits
    // then picks the nearer of the two ways round.
    return qint32(device - quint32(quint64(pc)));
}

qint64 DateTimeToUnix(TDateTime value)
{
    return DateTimeToUnixSeconds(value);
}

TDateTime LocalToUtc(TDateTime local)
{
    // If the conversion gives an invalid date-time, local is returned unchanged.
    const QDateTime utc = DateTimeToQDateTime(local).toUTC();
    if (!utc.isValid())
        return local;
    // The UTC fields, down to milliseconds, are encoded back into the program's TDateTime.
    TDateTimeParts parts;
    parts.Year = utc.date().year();
    parts.Month = utc.date().month();
    parts.Day = utc.date().day();
    parts.Hour = utc.time().hour();
    parts.Minute = utc.time().minute();
    parts.Second = utc.time().second();
    parts.MSec = utc.time().msec();
    // value starts as local, so local is what comes back if TryEncodeDateTime leaves value as it
    // is.
    TDateTime value = local;
    TryEncodeDateTime(parts, value);
    return value;
}

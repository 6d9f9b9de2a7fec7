#pragma once

#include "search/Findv2.h"
#include "shell/Funcval.h"
#include "shell/Tdatetime.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <vector>

// The devices the search window has heard, one record per device, and the
// decoding of discovery answers into them. UI thread only.
//
// A record shows the union of everything its answers have carried since it
// was made: an item absent from an answer leaves the earlier value, a later
// item of the same tag replaces it.

// One value of a record: its tag, whether an answer has carried it, the value.
template <typename T>
struct TFindHolder
{
    quint8 Tag = 0;
    bool Present = false;
    T Value{};
};

struct TByteText
{
    quint8 Byte = 0;
    QString Text;
};

struct TByteAnsiText
{
    quint8 Byte = 0;      // the state code
    QByteArray Text;      // 8-bit
};

// Texts: QString for the UTF-8 tags, QByteArray (code page 1251) for the
// ANSI ones.
struct TFoundDevice
{
    // The MAC of the answers' head: the record's key. Tag 14 sets only the
    // MAC shown (Mac), never this.
    TMacAddress Key;

    TFindHolder<quint16> Word0;
    TFindHolder<quint8> Flags;
    TFindHolder<QString> Password;
    TFindHolder<TIpAddress> Ip;
    TFindHolder<TIpAddress> Mask;
    TFindHolder<TIpAddress> Ip5;
    TFindHolder<TIpAddress> Ip6;
    TFindHolder<TIpAddress> Ip7;
    TFindHolder<quint8> Dhcp;
    TFindHolder<TIpAddress> CfgIp;
    TFindHolder<TIpAddress> CfgMask;
    TFindHolder<TIpAddress> CfgGateway;
    TFindHolder<TIpAddress> CfgDns1;
    TFindHolder<TIpAddress> CfgDns2;
    TFindHolder<TMacAddress> Mac;
    TFindHolder<QString> Version;
    TFindHolder<QString> TypeName;
    TFindHolder<QByteArray> NetName;
    TFindHolder<QString> Description;
    TFindHolder<QString> Location;
    TFindHolder<QByteArray> Ntp1;
    TFindHolder<QByteArray> Ntp2;
    TFindHolder<QByteArray> TimeZone;
    TFindHolder<quint32> Clock;
    // Device clock minus the PC's UTC clock in seconds when Clock was last
    // decoded; positive: the device is ahead. Both clocks count seconds in 32
    // bits, so the difference is taken modulo 2^32 as a signed 32-bit number:
    // a device clock past 2038 (above 0x7FFFFFFF) or a PC clock past 2106
    // still gives the short way round, never a figure of some 2^32 seconds.
    qint32 Drift = 0;
    TFindHolder<quint32> MadeDate;
    TFindHolder<QString> NewPassword;
    TFindHolder<QByteArray> Serial;
    TFindHolder<TByteText> ByteText27;
    TFindHolder<quint8> Byte28;
    TFindHolder<TByteAnsiText> State;

    // The name (interface address) of the discovery thread that delivered the
    // last accepted answer: write requests go out through it. Empty: none.
    QByteArray ThreadName;
    // 0 none, 1 a write request awaits its outcome, 2 a restart was sent.
    int PendingWrite = 0;

    TFoundDevice() { Init(); }
    // Tag numbers written, every holder absent and empty, drift 0, no thread,
    // nothing pending. The key stays.
    void Init();
};

// Decodes the items of an accepted answer (the bytes from offset 9) into
// device. Stops at an item that would run past the end; earlier items stay.
void ParseFindAnswer(TFoundDevice &device, QByteArrayView items);

// The records in the order they were first heard. Owns them.
class TFoundDeviceList
{
public:
    int Count() const { return int(m_items.size()); }
    TFoundDevice *At(int index) const;
    void Clear();
    // index must be valid; nothing for another.
    void Delete(int index);
    // The record whose head MAC is mac, or null.
    TFoundDevice *FindByMac(const TMacAddress &mac) const;
    // That record, or a new one appended: key and shown MAC set to mac.
    TFoundDevice *FindOrAdd(const TMacAddress &mac);
    // Position of device, -1 when the list does not hold it.
    int IndexOf(const TFoundDevice *device) const;

private:
    std::vector<std::unique_ptr<TFoundDevice>> m_items;
};

// Checks a received datagram and, when it is an answer, decodes it into its
// device's record (found or made by the head's MAC), remembering threadName
// as the device's thread. head says what the check found. Null when the
// datagram was rejected: then no record has changed. The pending write state
// is left for the caller, who reports the outcome it was waiting for.
TFoundDevice *AcceptFindAnswer(TFoundDeviceList &list, QByteArrayView datagram, const QByteArray &threadName,
                               TFindV2Head &head);

// Display texts of holders, 8-bit; an absent holder gives an empty text.
QByteArray MacHolderText(const TFindHolder<TMacAddress> &holder);
QByteArray IpHolderText(const TFindHolder<TIpAddress> &holder);
QByteArray AnsiHolderText(const TFindHolder<QByteArray> &holder);
QByteArray WideHolderText(const TFindHolder<QString> &holder);

// Setting holders from item bytes; each marks the holder present. Texts end
// at their first zero byte.
void SetAnsiHolder(TFindHolder<QByteArray> &holder, QByteArrayView value);
void SetUtf8Holder(TFindHolder<QString> &holder, QByteArrayView value);
// value holds at least one byte.
void SetByteUtf8Holder(TFindHolder<TByteText> &holder, QByteArrayView value);
// Nothing for an empty value.
void SetByteAnsiHolder(TFindHolder<TByteAnsiText> &holder, QByteArrayView value);

// 1970-01-01 00:00:00 plus seconds, "hh:nn:ss  dd.mm.yyyy", no time-zone
// conversion.
QByteArray UnixTimeToText(quint32 seconds);
// Whole seconds since 1970-01-01 00:00:00, cut toward zero.
qint64 DateTimeToUnix(TDateTime value);
// device - pc in seconds as a signed 32-bit number (both taken modulo 2^32).
qint32 ClockDrift(quint32 device, qint64 pc);
// A local date-time as UTC by the PC's time-zone rules.
TDateTime LocalToUtc(TDateTime local);

#pragma once

#include "shell/Funcval.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

// The device discovery protocol on UDP port 1030: the search request, the
// check of an answer's head, and the write request that changes a device's
// settings. Bytes in, checked values out; no socket here.
//
// Answer and write request (multi-byte integers little-endian):
//   0  length of the whole datagram (2)
//   2  kind: 0 answer, 1 write request
//   3  MAC address of the device (6): the key that tells devices apart
//   9  items, back to back to the end: tag (1), length L (1), value (L)

enum TFindV2Tag : quint8 {
    ftWord0 = 0,          // 16-bit, kept
    ftFlags = 1,          // bit 0 password set, bit 1 last write refused, bit 2 restart needed
    ftPassword = 2,       // UTF-8 in answers; the write password (ANSI) in write requests
    ftIp = 3,             // current address
    ftMask = 4,           // current mask
    ftIp5 = 5,
    ftIp6 = 6,
    ftIp7 = 7,
    ftDhcp = 8,           // non-zero: address obtained automatically
    ftCfgIp = 9,
    ftCfgMask = 10,
    ftCfgGateway = 11,
    ftCfgDns1 = 12,
    ftCfgDns2 = 13,
    ftMac = 14,           // the MAC shown
    ftVersion = 15,       // UTF-8
    ftTypeName = 16,      // UTF-8
    ftNetName = 17,       // ANSI
    ftDescription = 18,   // UTF-8
    ftLocation = 19,      // UTF-8
    ftNtp1 = 20,          // ANSI
    ftNtp2 = 21,          // ANSI
    ftTimeZone = 22,      // ANSI
    ftClock = 23,         // 32-bit seconds since 1970 UTC
    ftMadeDate = 24,      // 32-bit seconds since 1970
    ftNewPassword = 25,   // UTF-8 in answers; ANSI in write requests
    ftSerial = 26,        // ANSI
    ftByteText27 = 27,    // a byte, then UTF-8 text
    ftByte28 = 28,
    ftState = 254,        // state code, then ANSI text
    ftRestart = 255,      // write requests only, length 0
};

inline constexpr quint16 kFindV2Port = 1030;
inline constexpr int kFindV2HeadSize = 9;
// An item's length is one byte.
inline constexpr int kFindV2MaxValue = 255;
// The largest datagram the length field can describe.
inline constexpr int kFindV2MaxDatagram = 65535;

// The search request: these 11 bytes and nothing else.
QByteArray FindV2SearchRequest();

enum class TFindV2Check {
    Ok,
    Short,       // fewer bytes than the head: no length field, no MAC read
    BadLength,   // the length field is not the datagram's size
    BadKind,     // byte 2 is not 0
};

struct TFindV2Head
{
    TFindV2Check Check = TFindV2Check::Short;
    int LengthField = -1;   // -1 when the datagram was too short to read it
    int Size = 0;           // bytes received
    int Kind = -1;          // byte 2; -1 when not read
    TMacAddress Mac;        // valid only when Check is Ok
};

// Checks a received datagram before anything of it is used. A datagram
// shorter than the head is rejected before its length field is read (it is a
// length error for the log); nothing outside datagram is read.
TFindV2Head CheckFindAnswer(QByteArrayView datagram);

// What the flags (tag 1) of the first answer after a write say.
enum class TFindV2WriteOutcome {
    Taken,
    TakenNeedsRestart,
    Refused,
    RefusedWrongPassword,
};
TFindV2WriteOutcome FindV2WriteOutcome(quint8 flags);

// A write request to one device, item by item. The texts are refused, with
// the field named in LastError(), when their encoding takes more than 255
// bytes: a text is never cut, and a length byte never wraps round into the
// items after it.
class TSearchV2WriteRequest
{
public:
    explicit TSearchV2WriteRequest(const TMacAddress &target);

    void AddIp(quint8 tag, const TIpAddress &ip);
    void AddByte(quint8 tag, quint8 value);
    void AddU32(quint8 tag, quint32 value);
    void AddRestart();
    // field: the name of the field for the error text ("Описание").
    bool AddAnsiText(quint8 tag, const QString &text, const QString &field);
    bool AddUtf8Text(quint8 tag, const QString &text, const QString &field);

    // True when no item was added.
    bool IsEmpty() const { return m_items.isEmpty(); }
    const QString &LastError() const { return m_lastError; }

    // The datagram: head, the items, then the write password (tag 2, ANSI)
    // when the device's last reported flags are not 0. False, with
    // LastError(), when no item was added (nothing is to be sent) or the
    // password is too long.
    bool Build(quint8 targetFlags, const QString &password, QByteArray &out);

private:
    bool AddText(quint8 tag, const QByteArray &bytes, const QString &field);
    bool Fail(QString why);

    TMacAddress m_target;
    QByteArray m_items;
    QString m_lastError;
};

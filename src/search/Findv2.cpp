/*
 * Builds the device-discovery search request, checks the head of each answer, reads a device's
 * write flags, and assembles write requests to change a device's settings. The Add methods append
 * tag, length and value items to the request's item buffer. Build copies those items, adds the
 * password item when needed, puts the nine-byte head in front and checks the total size. Every
 * failure stores its text through Fail, which LastError returns.
 */
#include "search/Findv2.h"

#include "shell/Codepage.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// Low byte first: 0x0123 puts 0x23 at `at` and 0x01 at at + 1; both bytes must already exist in
// out.
void PutLe16(QByteArray &out, int at, quint16 value)
{
    out[at] = char(value & 0xFF);
    out[at + 1] = char(value >> 8);
}

} // namespace

QByteArray FindV2SearchRequest()
{
    return QByteArrayLiteral("KOR_FIND_V2");
}

TFindV2Head CheckFindAnswer(QByteArrayView datagram)
{
    TFindV2Head head;
    // Clamped so a view larger than int cannot overflow the count.
    head.Size = int(std::min<qsizetype>(datagram.size(), std::numeric_limits<int>::max()));
    // Tested before any byte is read, so d[0] through d[8] below always lie inside the datagram.
    if (datagram.size() < kFindV2HeadSize) {
        head.Check = TFindV2Check::Short;
        return head;
    }
    const auto *d = reinterpret_cast<const uchar *>(datagram.data());
    head.LengthField = int(d[0]) | (int(d[1]) << 8);
    head.Kind = d[2];
    // Must match exactly: a length field of 20 on a 21-byte datagram is BadLength.
    if (head.LengthField != datagram.size()) {
        head.Check = TFindV2Check::BadLength;
        return head;
    }
    if (head.Kind != 0) {
        head.Check = TFindV2Check::BadKind;
        return head;
    }
    std::memcpy(head.Mac.b.data(), d + 3, 6);
    head.Check = TFindV2Check::Ok;
    return head;
}

TFindV2WriteOutcome FindV2WriteOutcome(quint8 flags)
{
    // The refused bit wins over the restart bit, and bit 0 (password set) splits the refusals:
    // 0x06 gives Refused, 0x03 gives RefusedWrongPassword.
    if (flags & 0x02)
        return (flags & 0x01) ? TFindV2WriteOutcome::RefusedWrongPassword : TFindV2WriteOutcome::Refused;
    if (flags & 0x04)
        return TFindV2WriteOutcome::TakenNeedsRestart;
    return TFindV2WriteOutcome::Taken;
}

// ---------------------------------------------------------------------------

TSearchV2WriteRequest::TSearchV2WriteRequest(const TMacAddress &target) : m_target(target) {}

void TSearchV2WriteRequest::AddIp(quint8 tag, const TIpAddress &ip)
{
    m_items.append(char(tag)).append(char(4));
    m_items.append(reinterpret_cast<const char *>(ip.b.data()), 4);
}

void TSearchV2WriteRequest::AddByte(quint8 tag, quint8 value)
{
    m_items.append(char(tag)).append(char(1)).append(char(value));
}

void TSearchV2WriteRequest::AddU32(quint8 tag, quint32 value)
{
    // Little-endian: 0x01020304 goes out as 04 03 02 01.
    m_items.append(char(tag)).append(char(4));
    for (int i = 0; i < 4; ++i)
        m_items.append(char((value >> (8 * i)) & 0xFF));
}

void TSearchV2WriteRequest::AddRestart()
{
    m_items.append(char(ftRestart)).append(char(0));
}

bool TSearchV2WriteRequest::AddAnsiText(quint8 tag, const QString &text, const QString &field)
{
    return AddText(tag, StringToAnsi(text), field);
}

bool TSearchV2WriteRequest::AddUtf8Text(quint8 tag, const QString &text, const QString &field)
{
    return AddText(tag, text.toUtf8(), field);
}

bool TSearchV2WriteRequest::AddText(quint8 tag, const QByteArray &bytes, const QString &field)
{
    // This bound keeps char(bytes.size()) below within one byte; a 256-byte text is refused here
    // instead of its length byte becoming 0.
    if (bytes.size() > kFindV2MaxValue)
        return Fail(QStringLiteral("%1: текст занимает %2 байт, в запись входит не больше %3")
                        .arg(field)
                        .arg(bytes.size())
                        .arg(kFindV2MaxValue));
    m_items.append(char(tag)).append(char(bytes.size())).append(bytes);
    return true;
}

bool TSearchV2WriteRequest::Build(quint8 targetFlags, const QString &password, QByteArray &out)
{
    out.clear();
    if (m_items.isEmpty())
        return Fail(QStringLiteral("Нет изменений для записи"));
    // A copy, so the password never enters m_items and Build can run again with another password.
    QByteArray items = m_items;
    if (targetFlags != 0) {
        const QByteArray pass = StringToAnsi(password);
        if (pass.size() > kFindV2MaxValue)
            return Fail(QStringLiteral("Пароль: текст занимает %1 байт, в запись входит не больше %2")
                            .arg(pass.size())
                            .arg(kFindV2MaxValue));
        items.append(char(ftPassword)).append(char(pass.size())).append(pass);
    }
    // Keeps the total within what the quint16 length field below can hold.
    if (kFindV2HeadSize + items.size() > kFindV2MaxDatagram)
        return Fail(QStringLiteral("Запись длиннее %1 байт").arg(kFindV2MaxDatagram));
    QByteArray request(kFindV2HeadSize, '\0');
    PutLe16(request, 0, quint16(kFindV2HeadSize + items.size()));
    request[2] = char(1);
    std::memcpy(request.data() + 3, m_target.b.data(), 6);
    request.append(items);
    // out stays empty on every failure because it was cleared at the start.
    out = request;
    return true;
}

bool TSearchV2WriteRequest::Fail(QString why)
{
    m_lastError = std::move(why);
    return false;
}

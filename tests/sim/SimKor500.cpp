/*
 * Simulates one KOR-500 unit on loopback UDP. A background thread polls a wake descriptor, the
 * unit's own unicast socket and a shared broadcast listener, and passes each datagram to Handle.
 * It sends the answers Handle returns from the own socket once their delay is due. Handle and
 * every accessor lock m_mutex around the 130-byte record, the fault and the log of writes, so
 * tests may inspect or change the unit while the thread runs. m_pending is touched only by that
 * thread, and by Stop after the join.
 */
#include "sim/SimKor500.h"

// The one thing shared with the program: the password mask (both sides must
// use the same one).
#include "../../src/search/Korpassmask.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace {

// A search must match these 12 bytes exactly; it carries no MAC and no checksum.
constexpr char kSearch[] = "KOR-500_FIND";
constexpr int kSearchBytes = 12;
// These are the exact sizes of the two 'W' commands and the 'L' echo; a command of any other size
// gets no answer.
constexpr int kNetBytes = 28;
constexpr int kSetupBytes = 82;
constexpr int kEchoBytes = 73;
// Receive reads at most this many datagrams per poll wake-up, so a flood cannot hold back the
// pending answers that Run sends after Receive returns.
constexpr int kReceiveBurst = 64;

// Byte sum modulo 256, wrapping through uint8_t. A command is valid when the sum over all its
// bytes, the closing check byte included, is 0.
uint8_t Sum(QByteArrayView b)
{
    uint8_t s = 0;
    for (char c : b)
        s = uint8_t(s + uint8_t(c));
    return s;
}

// Opens a non-blocking UDP socket bound to ipNet (network byte order) and port, where 0 lets the
// system pick. On failure error gets errno and an invalid descriptor comes back.
TSimFd BindUdp(uint32_t ipNet, uint16_t port, bool reuse, int &error)
{
    TSimFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.Valid()) {
        error = errno;
        return {};
    }
    const int on = 1;
    // Address reuse lets several simulated units bind the same broadcast port at once.
    if (reuse)
        ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = ipNet;
    sa.sin_port = htons(port);
    if (::bind(fd.Get(), reinterpret_cast<const sockaddr *>(&sa), sizeof sa) != 0) {
        error = errno;
        return {};
    }
    return fd;
}

const struct {
    TSimKorFault fault;
    const char *name;
} kFaults[] = {
    {TSimKorFault::None, "none"},       {TSimKorFault::Silent, "silent"},     {TSimKorFault::Late, "late"},
    {TSimKorFault::Short, "129"},       {TSimKorFault::Long, "131"},          {TSimKorFault::NoKor, "nokor"},
    {TSimKorFault::AnswerOthers, "others"}, {TSimKorFault::DoubleEcho, "double"},
};

} // namespace

// Matching is exact and case-sensitive; with no match out is left unchanged and false comes back.
bool SimParseKorFault(const QString &name, TSimKorFault &out)
{
    for (const auto &f : kFaults)
        if (name == QLatin1String(f.name)) {
            out = f.fault;
            return true;
        }
    return false;
}

// Starts as an all-zero record with only the type text, so a unit that is never loaded still
// answers searches.
TSimKorUnit::TSimKorUnit() : m_record(kRecordBytes, '\0')
{
    std::memcpy(m_record.data(), "KOR-500", 7);
    // The password slot holds a masked empty password from the start.
    SetPassword({});
}

TSimKorUnit::~TSimKorUnit()
{
    Stop();
}

QString TSimKorUnit::LastError() const
{
    std::lock_guard lock(m_mutex);
    return m_lastError;
}

void TSimKorUnit::LoadDemo(const QString &host, uint16_t serial)
{
    in_addr ip{};
    QString why;
    SimParseLoopback(host, ip, why);
    const uint32_t h = ntohl(ip.s_addr);
    QByteArray r(kRecordBytes, '\0');
    std::memcpy(r.data(), "KOR-500", 7);
    const uint8_t mac[6] = {0x02, 0x4B, 0x35, uint8_t(h >> 16), uint8_t(h >> 8), uint8_t(h)};
    std::memcpy(r.data() + 8, mac, 6);
    const uint8_t addr[4] = {uint8_t(h >> 24), uint8_t(h >> 16), uint8_t(h >> 8), uint8_t(h)};
    const uint8_t mask[4] = {255, 0, 0, 0};
    const uint8_t gateway[4] = {127, 0, 0, 1};
    // The configured block at 14 and the in-use block at 104 get the same address, mask and
    // gateway.
    for (int base : {14, 104}) {
        std::memcpy(r.data() + base, addr, 4);
        std::memcpy(r.data() + base + 4, mask, 4);
        std::memcpy(r.data() + base + 8, gateway, 4);
    }
    r[32] = 1;   // version 1.7
    r[33] = 7;
    r[34] = 24;  // serial 24-5-serial
    r[35] = 5;
    // Serial low byte first, as the record is little-endian.
    r[36] = char(serial & 0xFF);
    r[37] = char(serial >> 8);
    r[38] = 1;
    r[39] = char(uint8_t(h));
    const QByteArray name = "Unit " + QByteArray::number(uint8_t(h));
    // The name field holds 16 bytes; a longer name is cut, and a shorter one stays zero-padded.
    std::memcpy(r.data() + 40, name.constData(), size_t(std::min<qsizetype>(name.size(), 16)));
    const QByteArray comment = "Simulated KOR-500";
    std::memcpy(r.data() + 56, comment.constData(), size_t(comment.size()));
    r[120] = 4;
    std::lock_guard lock(m_mutex);
    // The password is read under the same lock as the swap, so a concurrent SetPassword is kept
    // rather than overwritten.
    const QByteArray password = m_record.mid(121, 9);
    m_record = r;
    m_record.replace(121, 9, password);
}

void TSimKorUnit::SetRecord(const QByteArray &record130)
{
    std::lock_guard lock(m_mutex);
    // Copies at most 130 bytes and zero-pads a shorter record, so offsets up to 129 always lie
    // inside m_record.
    m_record = QByteArray(record130.constData(), std::min<qsizetype>(record130.size(), kRecordBytes));
    m_record.append(QByteArray(kRecordBytes - m_record.size(), '\0'));
}

QByteArray TSimKorUnit::Record() const
{
    std::lock_guard lock(m_mutex);
    return QByteArray(m_record.constData(), m_record.size());
}

std::array<uint8_t, 6> TSimKorUnit::Mac() const
{
    std::lock_guard lock(m_mutex);
    std::array<uint8_t, 6> mac{};
    std::memcpy(mac.data(), m_record.constData() + 8, 6);
    return mac;
}

void TSimKorUnit::SetPassword(const QByteArray &password)
{
    std::lock_guard lock(m_mutex);
    // Exactly 9 bytes are written: extra password bytes are dropped and missing ones count as 0
    // before the XOR.
    for (int i = 0; i < 9; ++i) {
        const uint8_t plain = i < password.size() ? uint8_t(password[i]) : 0;
        m_record[121 + i] = char(plain ^ kKorPasswordMask[size_t(i)]);
    }
}

void TSimKorUnit::SetFault(TSimKorFault fault)
{
    std::lock_guard lock(m_mutex);
    m_fault = fault;
}

std::vector<QByteArray> TSimKorUnit::Writes() const
{
    std::lock_guard lock(m_mutex);
    std::vector<QByteArray> out;
    for (const QByteArray &w : m_writes)
        out.emplace_back(w.constData(), w.size());
    return out;
}

// Must be called with m_mutex held. It shapes the outgoing copy for the size and type faults
// without touching m_record.
QByteArray TSimKorUnit::RecordOutLocked() const
{
    // A deep copy: the bytes leave on another thread while the record may
    // change here (a shared copy is not safe across threads).
    QByteArray out(m_record.constData(), m_record.size());
    if (m_fault == TSimKorFault::Short)
        out.chop(1);
    else if (m_fault == TSimKorFault::Long)
        out.append('\0');
    else if (m_fault == TSimKorFault::NoKor)
        out.replace(0, 3, "XYZ");
    return out;
}

std::vector<TSimKorAnswer> TSimKorUnit::Handle(QByteArrayView d)
{
    std::lock_guard lock(m_mutex);
    const int delay = m_fault == TSimKorFault::Late ? m_lateMs.load() : 0;
    std::vector<TSimKorAnswer> out;
    // Silent is checked first, so it swallows searches too.
    if (m_fault == TSimKorFault::Silent)
        return out;
    if (d == QByteArrayView(kSearch, kSearchBytes)) {
        ++m_searches;
        out.push_back({RecordOutLocked(), delay});
        return out;
    }
    // Eight bytes cover the command letter, the MAC and the length byte read below; a non-zero sum
    // drops the datagram.
    if (d.size() < 8 || Sum(d) != 0)
        return out;
    const bool ours = std::memcmp(d.data() + 1, m_record.constData() + 8, 6) == 0;
    const uint8_t command = uint8_t(d[0]);
    if (command == 'W' && (d.size() == kNetBytes || d.size() == kSetupBytes)) {
        const bool net = d.size() == kNetBytes;
        // Byte 7 must equal the length after the header (28 - 9 = 19 = 0x13, 82 - 9 = 73 = 0x49).
        // Byte 8 tells network data (0x81) from setup data (0x82).
        if (uint8_t(d[7]) != d.size() - 9 || uint8_t(d[8]) != (net ? 0x81 : 0x82))
            return out;
        if (!ours) {
            // This reply to a foreign 'W' goes out with no delay.
            if (m_fault == TSimKorFault::AnswerOthers)
                out.push_back({RecordOutLocked(), 0});
            return out;
        }
        // Network data, 18 bytes from offset 9, replaces record bytes 14..31 and leaves the in-use
        // copy at 104 alone. Setup data, 66 bytes from offset 15, replaces 38..103, skipping the
        // packet's version and serial.
        if (net)
            m_record.replace(14, 18, d.sliced(9, 18).toByteArray());
        else
            m_record.replace(38, 66, d.sliced(15, 66).toByteArray());
        m_writes.emplace_back(d.data(), d.size());
        out.push_back({RecordOutLocked(), delay});
    } else if (command == 'L' && d.size() == kEchoBytes && uint8_t(d[7]) == 0x40 && ours) {
        ++m_echoes;
        QByteArray echo("L\0\x40", 3);
        echo.append(d.sliced(8, 64).toByteArray());
        out.push_back({echo, delay});
        if (m_fault == TSimKorFault::DoubleEcho)
            out.push_back({echo, delay});
    }
    return out;
}

bool TSimKorUnit::Start(const QString &host, uint16_t port, bool ownUnicast)
{
    // Restarting first tears down any running thread and its sockets.
    Stop();
    QString why;
    in_addr ip{};
    if (!SimParseLoopback(host, ip, why)) {
        std::lock_guard lock(m_mutex);
        m_lastError = why;
        return false;
    }
    int error = 0;
    // With ownUnicast false this socket takes port 0, so the system picks one; every answer leaves
    // from this socket.
    m_own = BindUdp(ip.s_addr, ownUnicast ? port : 0, false, error);
    if (m_own.Valid())
        m_listen = BindUdp(htonl(0x7FFFFFFFu), port, true, error);
    if (m_own.Valid() && m_listen.Valid())
        m_wake = SimMakeWake(why);
    if (!m_own.Valid() || !m_listen.Valid() || !m_wake.Valid()) {
        std::lock_guard lock(m_mutex);
        // why is filled only by the wake setup; otherwise the message uses the errno of the bind
        // that failed.
        m_lastError = why.isEmpty() ? QStringLiteral("bind %1:%2: %3").arg(host).arg(port).arg(QString::fromLocal8Bit(std::strerror(error)))
                                    : why;
        m_own = {};
        m_listen = {};
        return false;
    }
    m_stop = false;
    m_thread = std::thread([this] { Run(); });
    return true;
}

void TSimKorUnit::Stop()
{
    if (m_thread.joinable()) {
        // The flag is set before the wake, so Run sees it when poll returns.
        m_stop = true;
        SimWake(m_wake);
        m_thread.join();
    }
    // Answers not yet due are dropped; clearing here is safe only after the join.
    m_pending.clear();
    m_own = {};
    m_listen = {};
    m_wake = {};
}

void TSimKorUnit::Run()
{
    while (!m_stop) {
        // -1 blocks until a datagram or a wake arrives. With answers pending, poll wakes at the
        // earliest due time rounded up, so 0.3 ms left waits 1 ms instead of spinning at 0.
        int timeoutMs = -1;
        const auto now = TSimClock::now();
        for (const TPending &p : m_pending) {
            const int wait = p.due <= now ? 0 : int(std::chrono::ceil<std::chrono::milliseconds>(p.due - now).count());
            timeoutMs = timeoutMs < 0 ? wait : std::min(timeoutMs, wait);
        }
        pollfd fds[3] = {{m_wake.Get(), POLLIN, 0}, {m_own.Get(), POLLIN, 0}, {m_listen.Get(), POLLIN, 0}};
        const int ready = ::poll(fds, 3, timeoutMs);
        // EINTR just reruns the loop; any other poll error ends the thread.
        if (ready < 0 && errno != EINTR)
            break;
        if (m_stop)
            break;
        if (ready > 0) {
            if (fds[0].revents & POLLIN)
                SimDrainWake(m_wake);
            if (fds[1].revents & POLLIN)
                Receive(m_own.Get());
            if (fds[2].revents & POLLIN)
                Receive(m_listen.Get());
        }
        // The clock is read after receiving, so answers with no delay queued in this pass go out
        // at once.
        const auto after = TSimClock::now();
        for (auto it = m_pending.begin(); it != m_pending.end();) {
            if (it->due > after) {
                ++it;
                continue;
            }
            ::sendto(m_own.Get(), it->bytes.constData(), size_t(it->bytes.size()), MSG_NOSIGNAL,
                     reinterpret_cast<const sockaddr *>(&it->to), sizeof it->to);
            it = m_pending.erase(it);
        }
    }
}

void TSimKorUnit::Receive(int fd)
{
    char buffer[2048];
    for (int i = 0; i < kReceiveBurst; ++i) {
        sockaddr_in from{};
        socklen_t size = sizeof from;
        // MSG_TRUNC makes recvfrom return the full datagram length even past the buffer, which is
        // how a cut datagram is recognised below. On the non-blocking socket an empty queue gives
        // n < 0 and ends the burst.
        const ssize_t n = ::recvfrom(fd, buffer, sizeof buffer, MSG_TRUNC, reinterpret_cast<sockaddr *>(&from), &size);
        if (n < 0)
            return;
        // Only loopback peers, and nothing cut short.
        if ((ntohl(from.sin_addr.s_addr) >> 24) != 127 || n > qsizetype(sizeof buffer))
            continue;
        // Each answer goes back to the sender's address and port, due its delay after now.
        for (TSimKorAnswer &a : Handle(QByteArrayView(buffer, qsizetype(n))))
            m_pending.push_back({std::move(a.bytes), from, TSimClock::now() + std::chrono::milliseconds(a.delayMs)});
    }
}

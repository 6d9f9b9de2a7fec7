#include "sim/SimFind.h"

#include <QStringEncoder>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The search request is exactly these 11 bytes; kSearchSize keeps the array's trailing NUL out of
// the comparison.
constexpr char kSearch[] = "KOR_FIND_V2";
constexpr int kSearchSize = 11;
// Bytes before the first item: two of length, one of kind, six of MAC.
constexpr int kHead = 9;
constexpr uint8_t kTagFlags = 1;
constexpr uint8_t kTagPassword = 2;
constexpr uint8_t kTagClock = 23;
constexpr uint8_t kTagNewPassword = 25;
constexpr uint8_t kTagRestart = 255;
// Bits of the flags item; bit 0 is never stored in m_flags but is computed from the password each
// time.
constexpr uint8_t kFlagPassword = 0x01;
constexpr uint8_t kFlagRefused = 0x02;
constexpr uint8_t kFlagRestart = 0x04;

// Little-endian, low byte first: 0x01020304 gives bytes 04 03 02 01.
QByteArray Le32(uint32_t v)
{
    QByteArray b(4, '\0');
    for (int k = 0; k < 4; ++k)
        b[k] = char((v >> (8 * k)) & 0xFF);
    return b;
}

// Reads the same layout back; p must point at four readable bytes.
uint32_t Get32(const char *p)
{
    const auto *u = reinterpret_cast<const uchar *>(p);
    return uint32_t(u[0]) | (uint32_t(u[1]) << 8) | (uint32_t(u[2]) << 16) | (uint32_t(u[3]) << 24);
}

QString Errno(const QString &what, int error)
{
    return QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(error)));
}

// A UDP socket bound to ip:port (network order address), SO_REUSEADDR on.
TSimFd BindUdp(uint32_t ip, uint16_t port, int &error)
{
    // Non-blocking so that Receive can read until the queue is empty; on any failure error holds
    // errno and the returned fd is invalid.
    TSimFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.Valid()) {
        error = errno;
        return {};
    }
    const int on = 1;
    ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = ip;
    sa.sin_port = htons(port);
    if (::bind(fd.Get(), reinterpret_cast<const sockaddr *>(&sa), sizeof sa) != 0) {
        error = errno;
        return {};
    }
    return fd;
}

// The port the kernel bound, needed when the own socket fell back to port 0; 0 when it cannot be
// read.
uint16_t LocalPort(int fd)
{
    sockaddr_in sa{};
    socklen_t size = sizeof sa;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &size) != 0)
        return 0;
    return ntohs(sa.sin_port);
}

// One table serves both directions of the name mapping; names are matched case-sensitively and
// exactly.
const struct
{
    TSimFindFault fault;
    const char *name;
} kFaultNames[] = {
    {TSimFindFault::None, "none"},           {TSimFindFault::Silent, "silent"},
    {TSimFindFault::LengthPlus, "length+1"}, {TSimFindFault::LengthMinus, "length-1"},
    {TSimFindFault::Kind, "kind"},           {TSimFindFault::ShortHead, "short"},
    {TSimFindFault::Overrun, "overrun"},     {TSimFindFault::UnknownTags, "unknown"},
    {TSimFindFault::Duplicate, "duplicate"},
};

} // namespace

bool SimParseFindFault(const QString &name, TSimFindFault &out)
{
    for (const auto &f : kFaultNames) {
        if (name == QLatin1String(f.name)) {
            out = f.fault;
            return true;
        }
    }
    return false;
}

QString SimFindFaultName(TSimFindFault fault)
{
    for (const auto &f : kFaultNames)
        if (f.fault == fault)
            return QLatin1String(f.name);
    return {};
}

QByteArray SimBuildFindAnswer(const TSimMac &mac, const std::vector<std::pair<uint8_t, QByteArray>> &items)
{
    // The zeroed head leaves kind byte 2 at 0, marking an answer.
    QByteArray out(kHead, '\0');
    std::memcpy(out.data() + 3, mac.data(), 6);
    for (const auto &[tag, value] : items) {
        out.append(char(tag));
        // Lengths and values are capped at 255 to fit the one-byte length, so a longer value is
        // cut, not refused.
        out.append(char(std::min<qsizetype>(value.size(), 255)));
        out.append(value.left(255));
    }
    // The length field counts the whole datagram, head included, and is written after the items:
    // one 1-byte item gives 9 + 3 = 12, bytes 0C 00.
    out[0] = char(out.size() & 0xFF);
    out[1] = char((out.size() >> 8) & 0xFF);
    return out;
}

// ---------------------------------------------------------------------------

TSimFindDevice::TSimFindDevice() : m_clockBase(uint32_t(std::time(nullptr))), m_clockSetAt(TSimClock::now()) {}

TSimFindDevice::~TSimFindDevice()
{
    Stop();
}

bool TSimFindDevice::Start(const QString &host, uint16_t port)
{
    QString why;
    in_addr ip{};
    // The lock is held across the whole start, so a concurrent Start sees the running thread;
    // members change only after every socket exists, so a failure leaves the device as it was.
    std::lock_guard lock(m_mutex);
    if (m_thread.joinable()) {
        m_lastError = QStringLiteral("already running");
        return false;
    }
    if (!SimParseLoopback(host, ip, why)) {
        m_lastError = why;
        return false;
    }
    int error = 0;
    TSimFd listen = BindUdp(htonl(0x7FFFFFFFu), port, error);
    if (!listen.Valid()) {
        m_lastError = Errno(QStringLiteral("bind 127.255.255.255:%1").arg(port), error);
        return false;
    }
    // Its own address at the same port, unless another socket there (a
    // Z-Urirez controller of the same address) keeps it.
    TSimFd own = BindUdp(ip.s_addr, port, error);
    // With the fallback to port 0 the answers come from whatever port the kernel picks, which
    // AnswerPort reports; on failure error comes from this second bind.
    if (!own.Valid())
        own = BindUdp(ip.s_addr, 0, error);
    if (!own.Valid()) {
        m_lastError = Errno(QStringLiteral("bind %1").arg(host), error);
        return false;
    }
    TSimFd wake = SimMakeWake(why);
    if (!wake.Valid()) {
        m_lastError = why;
        return false;
    }
    m_answerPort.store(LocalPort(own.Get()));
    m_listen = std::move(listen);
    m_own = std::move(own);
    m_wake = std::move(wake);
    m_stop.store(false);
    // m_stop is cleared before the thread starts so a previous Stop does not end the new loop at
    // once.
    m_thread = std::thread([this] { Run(); });
    return true;
}

void TSimFindDevice::Stop()
{
    // Returning when no thread exists makes a second Stop, or the destructor after an explicit
    // Stop, do nothing.
    if (!m_thread.joinable())
        return;
    m_stop.store(true);
    // The wake fd breaks poll at once instead of after its 200 ms timeout.
    SimWake(m_wake);
    // The join runs without m_mutex because Receive takes it; holding it here could leave the
    // thread blocked on the lock and never ending.
    m_thread.join();
    std::lock_guard lock(m_mutex);
    m_listen.Reset();
    m_own.Reset();
    m_wake.Reset();
}

QString TSimFindDevice::LastError() const
{
    std::lock_guard lock(m_mutex);
    return m_lastError;
}

void TSimFindDevice::SetMac(const TSimMac &mac)
{
    std::lock_guard lock(m_mutex);
    m_mac = mac;
}

TSimMac TSimFindDevice::Mac() const
{
    std::lock_guard lock(m_mutex);
    return m_mac;
}

void TSimFindDevice::SetTag(uint8_t tag, const QByteArray &value)
{
    std::lock_guard lock(m_mutex);
    m_tags[tag] = value;
}

void TSimFindDevice::RemoveTag(uint8_t tag)
{
    std::lock_guard lock(m_mutex);
    m_tags.erase(tag);
}

QByteArray TSimFindDevice::Tag(uint8_t tag) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_tags.find(tag);
    return it == m_tags.end() ? QByteArray() : it->second;
}

bool TSimFindDevice::HasTag(uint8_t tag) const
{
    std::lock_guard lock(m_mutex);
    return m_tags.count(tag) != 0;
}

void TSimFindDevice::SetPassword(const QByteArray &password)
{
    std::lock_guard lock(m_mutex);
    m_password = password;
}

QByteArray TSimFindDevice::Password() const
{
    std::lock_guard lock(m_mutex);
    return m_password;
}

uint8_t TSimFindDevice::Flags() const
{
    std::lock_guard lock(m_mutex);
    // Bit 0 is derived here, so setting or clearing the password changes the flags without
    // touching m_flags.
    return uint8_t(m_flags | (m_password.isEmpty() ? 0 : kFlagPassword));
}

void TSimFindDevice::SetClock(uint32_t seconds)
{
    std::lock_guard lock(m_mutex);
    m_clockBase = seconds;
    m_clockSetAt = TSimClock::now();
}

uint32_t TSimFindDevice::Clock() const
{
    std::lock_guard lock(m_mutex);
    return ClockLocked();
}

// Caller holds m_mutex. Whole elapsed seconds are added to the base in 64 bits and the sum is cut
// to 32, so it wraps past 2^32 - 1.
uint32_t TSimFindDevice::ClockLocked() const
{
    const auto passed = std::chrono::duration_cast<std::chrono::seconds>(TSimClock::now() - m_clockSetAt).count();
    return uint32_t(uint64_t(m_clockBase) + uint64_t(passed));
}

void TSimFindDevice::SetFault(TSimFindFault fault)
{
    std::lock_guard lock(m_mutex);
    m_fault = fault;
}

QByteArray TSimFindDevice::Answer() const
{
    std::lock_guard lock(m_mutex);
    return AnswerLocked();
}

// Caller holds m_mutex. Items are the flags, the stored tags and the clock, sorted by tag; the
// fault is applied to the finished bytes, so apart from that one defect the body stays well
// formed.
QByteArray TSimFindDevice::AnswerLocked() const
{
    std::vector<std::pair<uint8_t, QByteArray>> items;
    // The unknown items go first and are kept out of the sort below, so they precede tag 1 even
    // though 40, 100 and 253 are larger.
    if (m_fault == TSimFindFault::UnknownTags) {
        items.push_back({40, QByteArray("abc")});
        items.push_back({100, QByteArray()});
        items.push_back({253, QByteArray(7, '\x5a')});
    }
    items.push_back({kTagFlags, QByteArray(1, char(m_flags | (m_password.isEmpty() ? 0 : kFlagPassword)))});
    // Stored tags 1 and 23 are skipped so the device's own flags and clock are the only ones sent;
    // a write of tag 1 is stored but never shows in an answer.
    for (const auto &[tag, value] : m_tags) {
        if (tag == kTagFlags || tag == kTagClock)
            continue;
        items.push_back({tag, value});
    }
    items.push_back({kTagClock, Le32(ClockLocked())});
    // The sort moves the clock item from the end into its ascending place; the map already yields
    // the other tags in order.
    std::sort(items.begin() + (m_fault == TSimFindFault::UnknownTags ? 3 : 0), items.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    QByteArray answer = SimBuildFindAnswer(m_mac, items);
    switch (m_fault) {
    case TSimFindFault::LengthPlus:
    case TSimFindFault::LengthMinus: {
        // Only the length field changes: a 40-byte answer claims 41 or 39.
        const int length = int(answer.size()) + (m_fault == TSimFindFault::LengthPlus ? 1 : -1);
        answer[0] = char(length & 0xFF);
        answer[1] = char((length >> 8) & 0xFF);
        break;
    }
    case TSimFindFault::Kind:
        answer[2] = char(2);
        break;
    case TSimFindFault::ShortHead:
        // 5 bytes is shorter than the 9-byte head, so neither the MAC nor any item arrives whole.
        answer.truncate(5);
        break;
    case TSimFindFault::Overrun: {
        // A second tag-16 item claims 200 bytes but carries 3; the length field is then set to the
        // real size so only this item is wrong.
        answer.append(char(16)).append(char(200)).append("abc");
        answer[0] = char(answer.size() & 0xFF);
        answer[1] = char((answer.size() >> 8) & 0xFF);
        break;
    }
    default:
        break;
    }
    return answer;
}

std::vector<QByteArray> TSimFindDevice::Writes() const
{
    std::lock_guard lock(m_mutex);
    return m_writes;
}

bool TSimFindDevice::WaitWrites(size_t count, int timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    // The predicate is checked first, so this returns true at once when count writes have already
    // come, and false only after timeoutMs.
    return m_written.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_writes.size() >= count; });
}

bool TSimFindDevice::ParseWrite(QByteArrayView datagram, TSimMac &mac,
                                std::vector<std::pair<uint8_t, QByteArray>> &items)
{
    items.clear();
    if (datagram.size() < kHead)
        return false;
    const auto *d = reinterpret_cast<const uchar *>(datagram.data());
    // The length field must equal the datagram size exactly and kind must be 1, so an answer (kind
    // 0) is never taken as a write.
    if ((int(d[0]) | (int(d[1]) << 8)) != datagram.size() || d[2] != 1)
        return false;
    std::memcpy(mac.data(), d + 3, 6);
    qsizetype at = kHead;
    while (at < datagram.size()) {
        // Each item needs its tag and length bytes; on false, mac and items keep whatever was read
        // before the bad item.
        if (datagram.size() - at < 2)
            return false;
        const uint8_t tag = d[at];
        const qsizetype length = d[at + 1];
        at += 2;
        // The value must fit in what is left: with 2 bytes left and length 5, the write is
        // refused.
        if (length > datagram.size() - at)
            return false;
        items.push_back({tag, QByteArray(datagram.data() + at, length)});
        at += length;
    }
    return true;
}

bool TSimFindDevice::ApplyWrite(QByteArrayView datagram)
{
    TSimMac mac{};
    std::vector<std::pair<uint8_t, QByteArray>> items;
    // A write naming another MAC gets no answer, since every device hears the same broadcast.
    if (!ParseWrite(datagram, mac, items) || mac != m_mac)
        return false;
    // The write is recorded and waiters are woken before the password check, so refused writes
    // appear in Writes too.
    m_writes.push_back(datagram.toByteArray());
    m_written.notify_all();
    if (!m_password.isEmpty()) {
        // The password is the last item when the device has one.
        const bool match = !items.empty() && items.back().first == kTagPassword && items.back().second == m_password;
        // A refused write changes nothing but sets bit 1, and it still gets an answer that shows
        // this.
        if (!match) {
            m_flags |= kFlagRefused;
            return true;
        }
    }
    m_flags &= uint8_t(~kFlagRefused);
    // Items apply in their order, so a restart item placed before a network item leaves the
    // restart bit set afterwards.
    for (const auto &[tag, value] : items) {
        switch (tag) {
        case kTagPassword:
            break;
        case kTagRestart:
            m_flags &= uint8_t(~kFlagRestart);
            m_restarts.fetch_add(1);
            break;
        case kTagClock:
            // A clock value of any size but 4 is ignored.
            if (value.size() == 4) {
                m_clockBase = Get32(value.constData());
                m_clockSetAt = TSimClock::now();
            }
            break;
        case kTagNewPassword:
            // The new password holds from the next write on; an empty one turns flags bit 0 off.
            m_password = value;
            break;
        default:
            m_tags[tag] = value;
            // Network settings take effect after a restart.
            if (tag == 8 || (tag >= 9 && tag <= 13) || tag == 17)
                m_flags |= kFlagRestart;
            break;
        }
    }
    return true;
}

void TSimFindDevice::SendAnswer(const sockaddr_in &to)
{
    QByteArray answer;
    // The answer is built under the lock and sent after releasing it, so sendto never holds
    // m_mutex.
    bool twice = false;
    {
        std::lock_guard lock(m_mutex);
        answer = AnswerLocked();
        twice = m_fault == TSimFindFault::Duplicate;
    }
    // It always goes out on the own socket, so even a search heard on the broadcast socket is
    // answered from 127.0.0.N.
    for (int copy = 0; copy < (twice ? 2 : 1); ++copy)
        ::sendto(m_own.Get(), answer.constData(), size_t(answer.size()), MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr *>(&to), sizeof to);
}

void TSimFindDevice::Receive(int fd)
{
    char buffer[65536];
    // At most 64 datagrams per wake, so a busy socket cannot keep the loop from the other socket
    // and the stop flag; the rest wait for the next poll.
    for (int round = 0; round < 64; ++round) {
        sockaddr_in from{};
        socklen_t size = sizeof from;
        const ssize_t got =
            ::recvfrom(fd, buffer, sizeof buffer, MSG_TRUNC, reinterpret_cast<sockaddr *>(&from), &size);
        // The socket is non-blocking: a negative result means the queue is empty.
        if (got < 0)
            return;
        if (size_t(got) > sizeof buffer || from.sin_family != AF_INET || (ntohl(from.sin_addr.s_addr) >> 24) != 127)
            continue;   // over-long, or not from loopback: never answered
        const QByteArrayView datagram(buffer, got);
        bool answer = false;
        {
            std::lock_guard lock(m_mutex);
            // Under Silent each datagram is read and dropped before it is counted or recorded;
            // continue also releases the lock.
            if (m_fault == TSimFindFault::Silent)
                continue;
            // Only the exact search bytes count as a search; anything else is tried as a write and
            // answered only when ApplyWrite accepts it.
            if (datagram == QByteArrayView(kSearch, kSearchSize)) {
                answer = true;
                m_searches.fetch_add(1);
            } else {
                answer = ApplyWrite(datagram);
            }
        }
        if (answer)
            SendAnswer(from);
    }
}

void TSimFindDevice::Run()
{
    while (!m_stop.load()) {
        pollfd fds[3] = {{m_wake.Get(), POLLIN, 0}, {m_listen.Get(), POLLIN, 0}, {m_own.Get(), POLLIN, 0}};
        // The 200 ms timeout rechecks m_stop even without a wake; errors and timeouts simply loop.
        if (::poll(fds, 3, 200) <= 0)
            continue;
        // Any event on the wake fd is drained so poll does not keep reporting it.
        if (fds[0].revents)
            SimDrainWake(m_wake);
        if (fds[1].revents & POLLIN)
            Receive(m_listen.Get());
        if (fds[2].revents & POLLIN)
            Receive(m_own.Get());
    }
}

// ---------------------------------------------------------------------------

int SimParseFindOption(const QString &option, const QString &value, TSimFindOptions &out, QString &why)
{
    // Every accepted option also sets enabled, so naming any --find-* option turns the answerers
    // on.
    if (option == QLatin1String("--find-port")) {
        bool ok = false;
        const uint port = value.toUInt(&ok);
        // Port 0 is refused, along with non-numbers and values over 65535.
        if (!ok || port < 1 || port > 65535) {
            why = QStringLiteral("--find-port wants a number from 1 to 65535");
            return -1;
        }
        out.port = uint16_t(port);
        out.enabled = true;
        return 1;
    }
    if (option == QLatin1String("--find-password")) {
        // The password is checked after encoding to windows-1251, so the 255 limit matches the
        // one-byte item length; on failure out.password already holds the long value.
        QStringEncoder encoder("windows-1251");
        out.password = encoder.encode(value);
        if (out.password.size() > 255) {
            why = QStringLiteral("--find-password wants at most 255 bytes");
            return -1;
        }
        out.enabled = true;
        return 1;
    }
    if (option == QLatin1String("--find-type")) {
        // Measured as UTF-8 because that is how SimLoadDemoFind stores the type name in tag 16.
        if (value.toUtf8().size() > 255) {
            why = QStringLiteral("--find-type wants at most 255 bytes");
            return -1;
        }
        out.typeName = value;
        out.enabled = true;
        return 1;
    }
    if (option == QLatin1String("--find-state")) {
        bool ok = false;
        const uint state = value.toUInt(&ok);
        if (!ok || state > 255) {
            why = QStringLiteral("--find-state wants a number from 0 to 255");
            return -1;
        }
        out.state = uint8_t(state);
        out.enabled = true;
        return 1;
    }
    if (option == QLatin1String("--find-fault")) {
        if (!SimParseFindFault(value, out.fault)) {
            why = QStringLiteral("--find-fault wants silent, length+1, length-1, kind, short, overrun, unknown or duplicate");
            return -1;
        }
        out.enabled = true;
        return 1;
    }
    // 0 lets the caller try the option against its other parsers.
    return 0;
}

void SimLoadDemoFind(TSimFindDevice &device, const QString &host, const QString &typeName, uint32_t serial)
{
    in_addr ip{};
    QString why;
    if (!SimParseLoopback(host, ip, why))
        return;
    QByteArray address(4, '\0');
    std::memcpy(address.data(), &ip.s_addr, 4);
    const TSimMac mac{0x02, 0x4B, 0x52, uint8_t(address[1]), uint8_t(address[2]), uint8_t(address[3])};
    device.SetMac(mac);
    QStringEncoder cp1251("windows-1251");
    const QByteArray mask("\xFF\x00\x00\x00", 4);
    device.SetTag(0, QByteArray("\x01\x00", 2));
    device.SetTag(3, address);
    device.SetTag(4, mask);
    device.SetTag(8, QByteArray(1, '\0'));
    device.SetTag(9, address);
    device.SetTag(10, mask);
    device.SetTag(11, QByteArray(4, '\0'));
    device.SetTag(12, QByteArray(4, '\0'));
    device.SetTag(13, QByteArray(4, '\0'));
    device.SetTag(14, QByteArray(reinterpret_cast<const char *>(mac.data()), 6));
    device.SetTag(15, QByteArray("1.4.2"));
    device.SetTag(16, typeName.toUtf8());
    // The network name ends in the last address byte: korsim-5 for 127.0.0.5.
    device.SetTag(17, QByteArray("korsim-") + QByteArray::number(uint8_t(address[3])));
    device.SetTag(18, QStringLiteral("Симулятор %1").arg(host).toUtf8());
    device.SetTag(19, QStringLiteral("Петля 127/8").toUtf8());
    device.SetTag(20, QByteArray("pool.ntp.org"));
    device.SetTag(21, QByteArray());
    device.SetTag(22, QByteArray("Europe/Moscow"));
    device.SetTag(24, Le32(1700000000u));
    // The serial number is encoded as windows-1251, unlike the UTF-8 text tags above.
    device.SetTag(26, cp1251.encode(QStringLiteral("№%1").arg(serial)));
    device.SetTag(254, QByteArray(1, '\0'));
}

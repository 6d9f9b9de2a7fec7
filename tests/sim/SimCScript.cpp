/*
 * A simulated controller that answers a framed request protocol over UDP on a loopback address. A
 * server thread started by Start polls the socket and a wake descriptor, checks each datagram's
 * frame, builds the answer from a status record and a little-endian memory image, and queues it
 * with a due time that SendDue later honours. Other threads set the status, memory, motion and
 * fault settings; the record, image, read log and handler are guarded by m_dataMutex, while fault
 * settings and counters are read one at a time with load. The pending queue and the extra sockets
 * are touched only by the server thread while it runs, and Stop joins it before releasing them.
 */
#include "sim/SimCScript.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Requests are 9 or 13 bytes; anything longer than this is cut by recvfrom
// and dropped as bad.
constexpr int kReceiveBuffer = 2048;
// Datagrams taken per wake-up, so that a flood cannot starve the answers.
constexpr int kReceiveBurst = 64;
// Memory reads remembered for Reads().
constexpr size_t kMaxReadsKept = 4096;
// The other address of TSimForeign::OtherAddress lies this far above ours.
constexpr uint32_t kOtherAddressStep = 100;

// Where motion writes: fields of the status record, and C variables of the
// demo program.
constexpr int kStatusDiBits = 24;
// Seven 16-bit values, T1..T5 then AI1 and AI2, fill offsets 26 to 39, the same offsets
// DecodeStatus reads.
constexpr int kStatusT1 = 26;         // T1..T5, AI1, AI2 follow, 2 bytes each
constexpr int kStatusAo1 = 42;
constexpr int kStatusAo2 = 44;
// Bit 2 of the digital-input word at kStatusDiBits, set and cleared with the burner.
constexpr uint16_t kBurnerBit = 1u << 2;   // DI3
constexpr int kStatusDoBits = 40;
constexpr uint16_t kBurnerOutputBit = 1u << 0;   // DO1 switches the burner
constexpr uint16_t kBlinkOutputBit = 1u << 1;    // DO2 blinks once a second
// Byte offsets into m_image: floats at 0, 4 and 1024, 32-bit counters at 8 and 12.
constexpr uint32_t kVarTemperature = 0;
constexpr uint32_t kVarOutdoor = 4;
constexpr uint32_t kVarCounters[2] = {8, 12};
constexpr uint32_t kVarBarometer = 1024;
// The same three in tenths as 16-bit integers: main.map has no float type,
// so these are what the program's variables window can show.
constexpr uint32_t kVarTemperatureTenths = 48;
// Two bytes each at 48, 50 and 52, clear of the seven-byte name that LoadDemo writes at 32.
constexpr uint32_t kVarOutdoorTenths = 50;
constexpr uint32_t kVarBarometerTenths = 52;
// A room's air, not a boiler's supply.
constexpr float kTemperatureSwing = 1.5f;

// Little-endian read; b must hold at least at + 2 bytes.
uint16_t Le16(const QByteArray &b, int at)
{
    // Each char goes through uint8_t before the shift, so a byte such as 0xFF adds 0xFF and not a
    // sign-extended -1.
    return uint16_t(uint8_t(b[at]) | (uint8_t(b[at + 1]) << 8));
}

uint32_t Le32(const QByteArray &b, int at)
{
    return uint32_t(uint8_t(b[at])) | (uint32_t(uint8_t(b[at + 1])) << 8) |
           (uint32_t(uint8_t(b[at + 2])) << 16) | (uint32_t(uint8_t(b[at + 3])) << 24);
}

// Low byte first, matching Le16.
void SetLe16(QByteArray &b, int at, uint16_t v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
}

void SetLe32(QByteArray &b, int at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}

// The C variable area is little-endian, whatever the host is.
uint32_t ImageU32(const std::vector<uint8_t> &image, uint32_t offset)
{
    return uint32_t(image[offset]) | (uint32_t(image[offset + 1]) << 8) | (uint32_t(image[offset + 2]) << 16) |
           (uint32_t(image[offset + 3]) << 24);
}

void PutImageU32(std::vector<uint8_t> &image, uint32_t offset, uint32_t value)
{
    for (uint32_t i = 0; i < 4; ++i)
        image[offset + i] = uint8_t((value >> (8 * i)) & 0xFF);
}

float ImageFloat(const std::vector<uint8_t> &image, uint32_t offset)
{
    const uint32_t bits = ImageU32(image, offset);
    float f = 0;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

void PutImageTenths(std::vector<uint8_t> &image, uint32_t offset, float value)
{
    // The clamp keeps the value within int16 range, so the conversion below is defined.
    const float tenths = std::clamp(std::round(value * 10.0f), -32768.0f, 32767.0f);
    const uint16_t bits = uint16_t(int16_t(tenths));
    image[offset] = uint8_t(bits & 0xFF);
    image[offset + 1] = uint8_t(bits >> 8);
}

void PutImageFloat(std::vector<uint8_t> &image, uint32_t offset, float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    PutImageU32(image, offset, bits);
}

// Hundredths as the status record carries them, kept inside 16 bits.
uint16_t Hundredths(float value)
{
    // 21.5 becomes 2150. A NaN passes std::clamp unchanged, which is why a non-finite value is
    // mapped to 0 before lround.
    const double scaled = std::clamp(double(value) * 100.0, -32768.0, 32767.0);
    return uint16_t(int16_t(std::lround(std::isfinite(scaled) ? scaled : 0.0)));
}

// The sum of the first count bytes modulo 256.
uint8_t ByteSum(const QByteArray &b, qsizetype count)
{
    uint8_t sum = 0;
    for (qsizetype i = 0; i < count; ++i)
        sum = uint8_t(sum + uint8_t(b[i]));
    return sum;
}

// Sets the last byte so that the whole frame sums to 0 modulo 256.
void CloseFrame(QByteArray &frame)
{
    // If the other bytes sum to 0x37, the last byte becomes 0xC9, so the total is 0x100, which is
    // 0 modulo 256. The frame must not be empty.
    frame[frame.size() - 1] = char(uint8_t(0u - ByteSum(frame, frame.size() - 1)));
}

// A copy with a buffer of its own. Byte arrays handed between the server
// thread and callers are never shared: the reference count of a shared one is
// dropped inside Qt's library, where ThreadSanitizer cannot see the ordering,
// and a test run under it would report a race that is not there.
QByteArray Detached(const QByteArray &b)
{
    return QByteArray(b.constData(), b.size());
}

bool IsLoopback(const sockaddr_in &sa)
{
    return (ntohl(sa.sin_addr.s_addr) >> 24) == 127;
}

// A bound, non-blocking UDP socket, or an invalid one (error = errno). No
// SO_REUSEADDR: on UDP it would let two controllers share one address and
// port silently.
TSimFd BindUdp(const in_addr &ip, uint16_t port, int &error)
{
    // Non-blocking so that ReceiveAll can read until EAGAIN without stalling the thread.
    TSimFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.Valid()) {
        // errno is saved at once, before anything else can change it.
        error = errno;
        return {};
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr = ip;
    sa.sin_port = htons(port);
    if (::bind(fd.Get(), reinterpret_cast<const sockaddr *>(&sa), sizeof sa) != 0) {
        error = errno;
        return {};
    }
    return fd;
}

// host must parse as a loopback address; otherwise SimParseLoopback fills why and the fd stays
// invalid.
TSimFd BindUdp(const QString &host, uint16_t port, QString &why)
{
    in_addr ip{};
    if (!SimParseLoopback(host, ip, why))
        return {};
    int error = 0;
    TSimFd fd = BindUdp(ip, port, error);
    if (!fd.Valid())
        why = QStringLiteral("bind udp %1:%2: %3").arg(host).arg(port).arg(QString::fromLocal8Bit(std::strerror(error)));
    return fd;
}

// Reads the same offsets PutStatusLocked writes; b must be a full status record.
TSimCScriptStatus DecodeStatus(const QByteArray &b)
{
    TSimCScriptStatus s;
    s.runMode = uint8_t(b[1]);
    s.uptimeMs = Le32(b, 4);
    s.instructions = Le32(b, 8);
    s.diBits = Le16(b, 24);
    for (int i = 0; i < 5; ++i)
        s.t[i] = int16_t(Le16(b, 26 + 2 * i));
    s.ai1 = int16_t(Le16(b, 36));
    s.ai2 = int16_t(Le16(b, 38));
    s.doBits = Le16(b, 40);
    s.ao1 = int16_t(Le16(b, 42));
    s.ao2 = int16_t(Le16(b, 44));
    return s;
}

} // namespace

// The zero-filled record is passed through PutStatusLocked once so that the record and m_liveSince
// start consistent.
TSimCScriptController::TSimCScriptController()
    : m_status(kStatusBytes, '\0'),
      m_image(kImageBytes, 0)
{
    PutStatusLocked(TSimCScriptStatus{});
}

TSimCScriptController::~TSimCScriptController()
{
    // Stopping first ensures the thread no longer touches members while they are destroyed.
    Stop();
}

// ---------------------------------------------------------------- lifecycle

bool TSimCScriptController::Start(const QString &host, uint16_t port)
{
    // A second Start while the thread runs is refused, and the current sockets are kept.
    if (Running()) {
        SetError(QStringLiteral("%1: already serving").arg(m_host));
        return false;
    }
    QString why;
    TSimFd socket = BindUdp(host, port, why);
    if (!socket.Valid()) {
        SetError(why);
        return false;
    }
    TSimFd wake = SimMakeWake(why);
    if (!wake.Valid()) {
        SetError(why);
        return false;
    }
    // Members change only after both descriptors exist, so a failed Start leaves the earlier state
    // alone. SimLocalPort gives the port actually bound, which matters when port is 0.
    m_host = host;
    m_port = SimLocalPort(socket.Get());
    m_socket = std::move(socket);
    m_wake = std::move(wake);
    m_pending.clear();
    SetError({});
    // Cleared before the thread starts, so a previous Stop cannot end the new loop at once.
    m_stop = false;
    m_thread = std::thread([this] { Run(); });
    return true;
}

void TSimCScriptController::Stop()
{
    // Without a running thread there is nothing to join or release.
    if (!m_thread.joinable())
        return;
    m_stop = true;
    // Wake makes poll return, so the thread sees m_stop without waiting out its timeout.
    Wake();
    m_thread.join();
    // Answers still waiting for their due time are dropped. The sockets are released only after
    // the join, so the thread never polls a closed descriptor.
    m_pending.clear();
    m_socket.Reset();
    m_otherAddressSocket.Reset();
    m_otherPortSocket.Reset();
    m_wake.Reset();
}

QString TSimCScriptController::Host() const
{
    return m_host;
}

QString TSimCScriptController::LastError() const
{
    std::lock_guard lock(m_errorMutex);
    return QString(m_lastError.constData(), m_lastError.size());   // unshared, see Detached
}

void TSimCScriptController::SetError(const QString &why)
{
    std::lock_guard lock(m_errorMutex);
    m_lastError = QString(why.constData(), why.size());
}

// Makes the server thread's poll return through the wake descriptor.
void TSimCScriptController::Wake()
{
    SimWake(m_wake);
}

// --------------------------------------------------------------- the thread

void TSimCScriptController::Run()
{
    while (!m_stop) {
        pollfd fds[2] = {{m_wake.Get(), POLLIN, 0}, {m_socket.Get(), POLLIN, 0}};

        // Sleep until the earliest late answer or the next motion step falls
        // due, or until a request comes or we are woken.
        const auto now = TSimClock::now();
        // A negative wait means no motion step is scheduled; poll then blocks until a datagram or
        // a wake arrives unless a pending answer sets a limit.
        int timeoutMs = StepMotion(now);
        if (!m_pending.empty()) {
            auto earliest = m_pending.front().due;
            for (const TPending &p : m_pending)
                earliest = std::min(earliest, p.due);
            // Rounding up avoids waking just before the due time and spinning: an answer due in
            // 0.3 ms gives a 1 ms timeout.
            const int wait = earliest <= now
                ? 0
                : int(std::chrono::ceil<std::chrono::milliseconds>(earliest - now).count());
            timeoutMs = timeoutMs < 0 ? wait : std::min(timeoutMs, wait);
        }

        const int ready = ::poll(fds, 2, timeoutMs);
        // Any poll failure other than EINTR ends the thread.
        if (ready < 0 && errno != EINTR)
            break;
        if (ready > 0 && (fds[0].revents & POLLIN))
            SimDrainWake(m_wake);
        // Checked after draining the wake, so a Stop is obeyed before more requests are read.
        if (m_stop)
            break;
        if (ready > 0 && (fds[1].revents & POLLIN))
            ReceiveAll();
        // Runs on every pass, including timeouts, since a timeout is how a late answer comes due.
        SendDue();
    }
}

// Reads up to kReceiveBurst datagrams, then returns to the loop so that due answers are sent
// between bursts.
void TSimCScriptController::ReceiveAll()
{
    char buffer[kReceiveBuffer];
    for (int i = 0; i < kReceiveBurst; ++i) {
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        // MSG_TRUNC: n is the datagram's real size even when it did not fit.
        const ssize_t n = ::recvfrom(m_socket.Get(), buffer, sizeof buffer, MSG_TRUNC,
                                     reinterpret_cast<sockaddr *>(&from), &fromLen);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;   // EAGAIN: all taken; anything else: try on the next wake
        }
        // An oversized datagram is counted as bad and never reaches HandleDatagram; only its first
        // kReceiveBuffer bytes are kept as the last request.
        if (n > qsizetype(sizeof buffer)) {
            ++m_totalRequests;
            ++m_badRequests;
            std::lock_guard lock(m_dataMutex);
            m_lastRequest = QByteArray(buffer, sizeof buffer);   // the part that was read
            continue;
        }
        HandleDatagram(QByteArray(buffer, qsizetype(n)), from);
    }
}

// A negative filter matches anything. A sequence filter matches only read requests with that
// sequence, so with a command filter of -1 and a sequence filter of 7 only the read numbered 7 is
// faulted; status requests carry sequence -1 and never match a sequence filter.
bool TSimCScriptController::FaultApplies(uint8_t command, int sequence) const
{
    const int filterCommand = m_filterCommand;
    const int filterSequence = m_filterSequence;
    if (filterCommand >= 0 && command != filterCommand)
        return false;
    if (filterSequence >= 0 && (command != kCmdRead || sequence != filterSequence))
        return false;
    return true;
}

void TSimCScriptController::SetOtherHandler(TOtherHandler handler)
{
    std::lock_guard lock(m_dataMutex);
    m_otherHandler = std::move(handler);
}

void TSimCScriptController::HandleDatagram(const QByteArray &datagram, const sockaddr_in &from)
{
    // A loopback datagram not starting with the request marker goes to the other handler if one is
    // set. Its answers are queued with their delays and bypass the counters; with no handler it
    // falls through and is counted as bad.
    if (!datagram.isEmpty() && uint8_t(datagram[0]) != kRequestMarker && IsLoopback(from)) {
        TOtherHandler other;
        {
            std::lock_guard lock(m_dataMutex);
            // The handler is copied under the lock and called outside it, so it may call methods
            // that take m_dataMutex.
            other = m_otherHandler;
        }
        if (other) {
            for (auto &[bytes, delayMs] : other(datagram))
                m_pending.push_back({bytes, from, TSimClock::now() + std::chrono::milliseconds(delayMs), TSimForeign::Off});
            return;
        }
    }
    ++m_totalRequests;
    {
        std::lock_guard lock(m_dataMutex);
        m_lastRequest = Detached(datagram);
    }
    const qsizetype size = datagram.size();
    // Frame: marker, command, length L, L data bytes, checksum; the length
    // field must agree with the datagram actually received.
    const bool framed = size >= 5 && uint8_t(datagram[0]) == kRequestMarker &&
                        Le16(datagram, 2) + 5 == size && ByteSum(datagram, size) == 0;
    // Requests from non-loopback senders are counted as bad and get no answer.
    if (!framed || !IsLoopback(from)) {
        ++m_badRequests;
        return;
    }
    const uint8_t command = uint8_t(datagram[1]);
    // The four header bytes and the trailing checksum are left out.
    const QByteArray data = datagram.mid(4, size - 5);

    int sequence = -1;
    bool valid = false;
    if (command == kCmdStatus) {
        // A status request's data must be exactly four zero bytes.
        valid = data == QByteArray(4, '\0');
    } else if (command == kCmdRead && data.size() == 8) {
        // Read data holds the sequence (2 bytes), length (2 bytes) and offset (4 bytes); the block
        // must lie within the image and hold 1 to kMaxBlock bytes.
        const uint16_t length = Le16(data, 2);
        const uint32_t offset = Le32(data, 4);
        valid = length >= 1 && length <= kMaxBlock && offset <= uint32_t(kImageBytes) &&
                offset + length <= uint32_t(kImageBytes);
        if (valid) {
            sequence = Le16(data, 0);
            std::lock_guard lock(m_dataMutex);
            // Logged before the answer is built, so the log shows the read even if a fault
            // suppresses the answer. The log keeps the newest kMaxReadsKept entries.
            m_reads.push_back({uint16_t(sequence), length, offset});
            while (m_reads.size() > kMaxReadsKept)
                m_reads.pop_front();
        }
    }
    if (!valid) {
        ++m_badRequests;
        return;
    }
    // Only valid requests reach the per-command count.
    ++m_commandCounts[command];

    QByteArray answer;
    {
        std::lock_guard lock(m_dataMutex);
        // Built under the lock so that the status and image are read consistently against callers'
        // writes.
        answer = AnswerLocked(command, data);
    }
    TPending pending{{}, from, TSimClock::now(), TSimForeign::Off};
    // When the filter does not match, the answer is queued as built and due at once.
    if (!FaultApplies(command, sequence)) {
        pending.bytes = answer;
        m_pending.push_back(std::move(pending));
        return;
    }
    // A silenced request is still counted but gets no answer.
    if (m_silent)
        return;
    // A read answer's body starts by echoing the request data, so offset 4 is the sequence: 7
    // becomes 8, and 65535 wraps to 0.
    if (m_wrongSequence && command == kCmdRead)
        SetLe16(answer, 4, uint16_t(sequence + 1));
    const int lengthDelta = m_wrongLength;
    // Only the length field changes; the frame keeps its real size, so the two then disagree by
    // delta.
    if (lengthDelta != 0)
        SetLe16(answer, 2, uint16_t(Le16(answer, 2) + lengthDelta));
    // The checksum is recomputed after the edits above, so only m_badChecksum leaves it wrong.
    CloseFrame(answer);
    if (m_badChecksum)
        answer[answer.size() - 1] = char(uint8_t(answer[answer.size() - 1]) + 1);
    // The cut comes after the checksum, so a shortened answer loses its checksum first; a cut
    // larger than the answer leaves it empty.
    answer.chop(std::min<qsizetype>(m_shortBy.load(), answer.size()));
    if (const int extra = m_extraBytes; extra > 0)
        answer.append(QByteArray(extra, char(0xEE)));

    pending.bytes = answer;
    pending.due += std::chrono::milliseconds(m_lateMs.load());
    // to keeps the requester's address, while from chooses which local socket sends.
    pending.from = TSimForeign(m_foreign.load());
    m_pending.push_back(std::move(pending));
}

// Sends every answer whose time has come, in the order they were made.
void TSimCScriptController::SendDue()
{
    const auto now = TSimClock::now();
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        // Answers not yet due stay in place, so the due ones still leave in the order they were
        // queued.
        if (it->due > now) {
            ++it;
            continue;
        }
        SendOne(*it);
        it = m_pending.erase(it);
    }
}

void TSimCScriptController::SendOne(const TPending &answer)
{
    // If no socket can be made, the answer is dropped; SocketFor has already recorded why.
    const int fd = SocketFor(answer.from);
    if (fd < 0)
        return;
    // Counted before it leaves, so that a client holding the answer finds it
    // counted; taken back when the send fails.
    ++m_answersSent;
    // Only EINTR retries; any other failure drops the answer.
    for (;;) {
        const ssize_t n = ::sendto(fd, answer.bytes.constData(), size_t(answer.bytes.size()), MSG_NOSIGNAL,
                                   reinterpret_cast<const sockaddr *>(&answer.to), sizeof answer.to);
        if (n >= 0)
            return;
        if (errno != EINTR) {
            --m_answersSent;
            SetError(QStringLiteral("sendto: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
            return;
        }
    }
}

// The socket an answer leaves from; the other ones are made on first use so
// that a controller that never misbehaves holds no second address.
int TSimCScriptController::SocketFor(TSimForeign from)
{
    QString why;
    switch (from) {
    case TSimForeign::Off:
        return m_socket.Get();
    case TSimForeign::OtherAddress:
        if (!m_otherAddressSocket.Valid()) {
            // An empty result means no loopback address exists that far above the host.
            const QString other = SimLoopbackPlus(m_host, kOtherAddressStep);
            if (other.isEmpty()) {
                SetError(QStringLiteral("%1: no loopback address %2 above it").arg(m_host).arg(kOtherAddressStep));
                return -1;
            }
            // The same port where it is free, so that only the address differs.
            m_otherAddressSocket = BindUdp(other, m_port, why);
            if (!m_otherAddressSocket.Valid())
                m_otherAddressSocket = BindUdp(other, 0, why);
            if (!m_otherAddressSocket.Valid()) {
                SetError(why);
                return -1;
            }
        }
        return m_otherAddressSocket.Get();
    case TSimForeign::OtherPort:
        if (!m_otherPortSocket.Valid()) {
            // Same address on a port the system chooses, so only the port differs.
            m_otherPortSocket = BindUdp(m_host, 0, why);
            if (!m_otherPortSocket.Valid()) {
                SetError(why);
                return -1;
            }
        }
        return m_otherPortSocket.Get();
    }
    // Reached only for an int stored in m_foreign that matches none of the cases above.
    return -1;
}

// ------------------------------------------------------------------ answers

// The whole answer frame, checksum included. data is the request's data,
// already checked.
QByteArray TSimCScriptController::AnswerLocked(uint8_t command, const QByteArray &data)
{
    QByteArray body;
    if (command == kCmdStatus) {
        body = Detached(m_status);
        // While live, both counters run from m_liveSince: 2500 ms later the uptime reads 2500 more
        // and the instruction count 2,500,000 more, each wrapping modulo 2^32.
        if (m_live) {
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(TSimClock::now() - m_liveSince);
            const auto ms = uint64_t(elapsed.count());
            SetLe32(body, 4, uint32_t(Le32(body, 4) + ms));
            SetLe32(body, 8, uint32_t(Le32(body, 8) + ms * 1000));
        }
    } else {
        const uint16_t length = Le16(data, 2);
        const uint32_t offset = Le32(data, 4);
        // A read answer echoes the sequence, length and offset, then carries the image bytes; the
        // request was checked, so the block lies inside m_image.
        body = data;
        body.append(reinterpret_cast<const char *>(m_image.data()) + offset, length);
    }
    QByteArray frame;
    frame.reserve(body.size() + 5);
    frame.append(char(kAnswerMarker));
    frame.append(char(command));
    // The body size is stored little-endian in two bytes.
    frame.append(char(body.size() & 0xFF));
    frame.append(char(body.size() >> 8));
    frame.append(body);
    // A placeholder that CloseFrame overwrites with the checksum.
    frame.append('\0');
    CloseFrame(frame);
    return frame;
}

// ------------------------------------------------------------------ content

void TSimCScriptController::PutStatusLocked(const TSimCScriptStatus &s)
{
    // Bytes 0, 2, 3 and 12 to 23 are not written and keep whatever SetStatusBytes last put there.
    m_status[1] = char(s.runMode);
    SetLe32(m_status, 4, s.uptimeMs);
    SetLe32(m_status, 8, s.instructions);
    SetLe16(m_status, 24, s.diBits);
    for (int i = 0; i < 5; ++i)
        SetLe16(m_status, 26 + 2 * i, uint16_t(s.t[i]));
    SetLe16(m_status, 36, uint16_t(s.ai1));
    SetLe16(m_status, 38, uint16_t(s.ai2));
    SetLe16(m_status, 40, s.doBits);
    SetLe16(m_status, 42, uint16_t(s.ao1));
    SetLe16(m_status, 44, uint16_t(s.ao2));
    // Values set while live count from now on.
    m_liveSince = TSimClock::now();
}

void TSimCScriptController::SetStatus(const TSimCScriptStatus &status)
{
    std::lock_guard lock(m_dataMutex);
    PutStatusLocked(status);
}

TSimCScriptStatus TSimCScriptController::Status() const
{
    std::lock_guard lock(m_dataMutex);
    return DecodeStatus(m_status);
}

void TSimCScriptController::SetRunMode(uint8_t mode)
{
    // Unlike SetStatus, this does not restart the live count.
    std::lock_guard lock(m_dataMutex);
    m_status[1] = char(mode);
}

void TSimCScriptController::SetUptimeMs(uint32_t ms)
{
    std::lock_guard lock(m_dataMutex);
    // The round trip through PutStatusLocked resets m_liveSince, so a live uptime counts on from
    // ms.
    TSimCScriptStatus s = DecodeStatus(m_status);
    s.uptimeMs = ms;
    PutStatusLocked(s);
}

void TSimCScriptController::SetStatusBytes(QByteArrayView bytes)
{
    std::lock_guard lock(m_dataMutex);
    // Longer input is cut and shorter input is zero-padded to exactly kStatusBytes, keeping every
    // fixed offset readable.
    const qsizetype n = std::min<qsizetype>(bytes.size(), kStatusBytes);
    m_status = QByteArray(bytes.data(), n).leftJustified(kStatusBytes, '\0');
    m_liveSince = TSimClock::now();
}

QByteArray TSimCScriptController::StatusBytes() const
{
    std::lock_guard lock(m_dataMutex);
    return Detached(m_status);
}

void TSimCScriptController::SetLive(bool on)
{
    std::lock_guard lock(m_dataMutex);
    m_live = on;
    m_liveSince = TSimClock::now();
}

bool TSimCScriptController::SetMemory(uint32_t offset, QByteArrayView bytes)
{
    // The sum is taken in 64 bits so that a large offset plus size cannot wrap past the check. An
    // empty write at offset kImageBytes is accepted.
    if (offset > uint32_t(kImageBytes) || uint64_t(offset) + uint64_t(bytes.size()) > uint64_t(kImageBytes))
        return false;
    std::lock_guard lock(m_dataMutex);
    std::copy(bytes.begin(), bytes.end(), m_image.begin() + offset);
    return true;
}

QByteArray TSimCScriptController::Memory(uint32_t offset, int count) const
{
    if (offset >= uint32_t(kImageBytes) || count <= 0)
        return {};
    // Clipped at the image end, so near the end fewer than count bytes come back.
    const int n = std::min(count, int(kImageBytes - offset));
    std::lock_guard lock(m_dataMutex);
    return QByteArray(reinterpret_cast<const char *>(m_image.data()) + offset, n);
}

bool TSimCScriptController::SetMemoryU32(uint32_t offset, uint32_t value)
{
    QByteArray b(4, '\0');
    SetLe32(b, 0, value);
    return SetMemory(offset, b);
}

bool TSimCScriptController::SetMemoryFloat(uint32_t offset, float value)
{
    // The float's bits are stored through SetLe32, giving the little-endian layout that ImageFloat
    // reads back.
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return SetMemoryU32(offset, bits);
}

void TSimCScriptController::LoadDemo()
{
    TSimCScriptStatus s;
    s.runMode = 1;
    s.uptimeMs = ((3 * 60 + 25) * 60 + 10) * 1000u;   // 3:25:10
    s.instructions = 12345678;
    s.diBits = 0x0005;
    // The status carries hundredths, so 2150 is 21.50 and -740 is -7.40.
    const int16_t temps[5] = {2150, 4500, 3820, -740, 6010};
    std::copy(std::begin(temps), std::end(temps), std::begin(s.t));
    s.ai1 = 425;
    s.ai2 = 1200;
    s.doBits = 0x0003;
    s.ao1 = 5500;
    s.ao2 = 0;
    SetStatus(s);
    // Live mode makes the demo's uptime and instruction count keep running from their set values.
    SetLive(true);

    // A few variables of a C program: floats, counters and a text.
    SetMemoryFloat(0, 23.5f);
    SetMemoryFloat(4, -1.25f);
    SetMemoryU32(8, 1234);
    SetMemoryU32(12, 86400);
    SetMemory(16, QByteArrayView("\x01\x00\x02\x00", 4));   // two 16-bit flags
    SetMemory(32, QByteArrayView("Korvel\0", 7));
    // The barometer float at kVarBarometer; its tenths copy is written in the line below.
    SetMemoryFloat(1024, 101.3f);
    SetMemory(kVarTemperatureTenths, QByteArrayView("\xEB\x00\xF3\xFF\xF5\x03", 6));   // 235, -13, 1013
}

// Each variable becomes a CRLF-ended section, such as "[VAR0]", "Name=temperature_x10",
// "Type=short int", "Size=0" and "Adr=48". The float variables are left out.
QByteArray TSimCScriptController::MainMapText()
{
    struct TVar
    {
        const char *name;
        const char *type;
        int size;
        uint32_t adr;
    };
    const TVar vars[] = {
        {"temperature_x10", "short int", 0, kVarTemperatureTenths},
        {"outdoor_x10", "short int", 0, kVarOutdoorTenths},
        {"pressure_x10", "short int", 0, kVarBarometerTenths},
        {"counter1", "unsigned int", 0, kVarCounters[0]},
        {"counter2", "unsigned int", 0, kVarCounters[1]},
        {"flags", "unsigned short int", 2, 16},
        {"name", "char", 7, 32},
    };
    QByteArray text;
    for (size_t k = 0; k < std::size(vars); ++k) {
        text += "[VAR" + QByteArray::number(qulonglong(k)) + "]\r\n";
        text += QByteArray("Name=") + vars[k].name + "\r\n";
        text += QByteArray("Type=") + vars[k].type + "\r\n";
        text += "Size=" + QByteArray::number(vars[k].size) + "\r\n";
        text += "Adr=" + QByteArray::number(vars[k].adr) + "\r\n";
    }
    return text;
}

// ------------------------------------------------------------------- motion

void TSimCScriptController::SetMotion(bool on, int periodMs, uint32_t seed)
{
    {
        std::lock_guard lock(m_dataMutex);
        // Motion starts from the current temperature float and from the analogue outputs, which
        // the record holds in hundredths. The counters' current values are saved so that motion
        // writes each as its start value plus elapsed seconds.
        if (on) {
            const TSimCScriptStatus status = DecodeStatus(m_status);
            TSimMotionSetup setup;
            setup.seed = seed;
            setup.controlledStart = ImageFloat(m_image, kVarTemperature);
            setup.controlledSwing = kTemperatureSwing;
            setup.ao1Start = float(status.ao1) / 100.0f;
            setup.ao2Start = float(status.ao2) / 100.0f;
            for (int i = 0; i < 2; ++i)
                m_counterStart[i] = ImageU32(m_image, kVarCounters[i]);
            m_motionRun.Start(setup, periodMs);
        } else {
            m_motionRun.Stop();
        }
    }
    // The server thread takes the first step at once and sleeps for the
    // period from then on.
    Wake();
}

int TSimCScriptController::StepMotion(TSimClock::time_point now)
{
    // Called by the server thread on each pass; Next sets elapsed only when a step is due and
    // returns how long to sleep.
    std::lock_guard lock(m_dataMutex);
    std::optional<double> elapsed;
    const int wait = m_motionRun.Next(now, elapsed);
    if (elapsed)
        ApplyMotionLocked(*elapsed);
    return wait;
}

// One step of the curves. The status fields are written one by one: the
// uptime and the instruction counter keep running as SetLive has them.
void TSimCScriptController::ApplyMotionLocked(double elapsed)
{
    // DI3, DO1 and DO2 are set or cleared and all other bits are kept: with doBits 0x0005, the
    // burner on and an odd second, the outputs become 0x0007.
    const TSimMotionValues &v = m_motionRun.Motion().Advance(elapsed, {});
    const uint16_t di = Le16(m_status, kStatusDiBits);
    SetLe16(m_status, kStatusDiBits, v.burner ? uint16_t(di | kBurnerBit) : uint16_t(di & ~kBurnerBit));
    uint16_t outputs = uint16_t(Le16(m_status, kStatusDoBits) & ~(kBurnerOutputBit | kBlinkOutputBit));
    if (v.burner)
        outputs |= kBurnerOutputBit;
    if (v.seconds % 2 != 0)
        outputs |= kBlinkOutputBit;
    SetLe16(m_status, kStatusDoBits, outputs);
    // Written in hundredths to offsets 26 to 39, each clamped to 16 bits by Hundredths.
    const float analogue[] = {v.t[0], v.t[1], v.t[2], v.t[3], v.t[4], v.ai1, v.ai2};
    for (size_t i = 0; i < std::size(analogue); ++i)
        SetLe16(m_status, kStatusT1 + 2 * int(i), Hundredths(analogue[i]));
    SetLe16(m_status, kStatusAo1, Hundredths(v.ao1));
    SetLe16(m_status, kStatusAo2, Hundredths(v.ao2));

    // Each value is written twice, as a float and as tenths, so the copies listed in main.map
    // follow the floats.
    PutImageFloat(m_image, kVarTemperature, v.controlled);
    PutImageFloat(m_image, kVarOutdoor, v.outdoor);
    PutImageFloat(m_image, kVarBarometer, v.barometer);
    PutImageTenths(m_image, kVarTemperatureTenths, v.controlled);
    PutImageTenths(m_image, kVarOutdoorTenths, v.outdoor);
    PutImageTenths(m_image, kVarBarometerTenths, v.barometer);
    for (int i = 0; i < 2; ++i)
        PutImageU32(m_image, kVarCounters[i], m_counterStart[i] + v.seconds);
}

// ------------------------------------------------------------------- faults

void TSimCScriptController::SetFaultFilter(int command, int sequence)
{
    // A negative value on either filter means that filter matches anything.
    m_filterCommand = command;
    m_filterSequence = sequence;
}

void TSimCScriptController::SetSilent(bool on) { m_silent = on; }
// The delay is clamped to 0 through 60000 ms, the shortening to zero or more and the padding to 0
// through 4096 bytes.
void TSimCScriptController::SetLateMs(int ms) { m_lateMs = std::clamp(ms, 0, 60000); }
void TSimCScriptController::SetWrongSequence(bool on) { m_wrongSequence = on; }
void TSimCScriptController::SetBadChecksum(bool on) { m_badChecksum = on; }
void TSimCScriptController::SetForeignSender(TSimForeign from) { m_foreign = int(from); }
void TSimCScriptController::SetWrongLength(int delta) { m_wrongLength = delta; }
void TSimCScriptController::SetShortBy(int bytes) { m_shortBy = std::max(0, bytes); }
void TSimCScriptController::SetExtraBytes(int bytes) { m_extraBytes = std::clamp(bytes, 0, 4096); }

void TSimCScriptController::ClearFaults()
{
    // Calls SetFaultFilter with its default arguments.
    SetFaultFilter();
    m_silent = false;
    m_lateMs = 0;
    m_wrongSequence = false;
    m_badChecksum = false;
    m_foreign = int(TSimForeign::Off);
    m_wrongLength = 0;
    m_shortBy = 0;
    m_extraBytes = 0;
}

// ----------------------------------------------------------------- counters

uint32_t TSimCScriptController::RequestCount(uint8_t command) const
{
    // Counts valid requests of this command only.
    return m_commandCounts[command].load();
}

QByteArray TSimCScriptController::LastRequest() const
{
    std::lock_guard lock(m_dataMutex);
    return Detached(m_lastRequest);
}

std::vector<TSimCScriptRead> TSimCScriptController::Reads() const
{
    std::lock_guard lock(m_dataMutex);
    // Oldest first, at most kMaxReadsKept entries.
    return {m_reads.begin(), m_reads.end()};
}

std::vector<uint16_t> TSimCScriptController::SequenceNumbers() const
{
    std::lock_guard lock(m_dataMutex);
    std::vector<uint16_t> out;
    out.reserve(m_reads.size());
    for (const TSimCScriptRead &r : m_reads)
        out.push_back(r.sequence);
    return out;
}

void TSimCScriptController::ResetCounters()
{
    // The counters are reset without the lock; only the last request and the read log need it.
    for (auto &c : m_commandCounts)
        c = 0;
    m_totalRequests = 0;
    m_badRequests = 0;
    m_answersSent = 0;
    std::lock_guard lock(m_dataMutex);
    m_lastRequest.clear();
    m_reads.clear();
}

// ------------------------------------------------------------------ helpers

uint16_t SimFreeUdpPort(const QStringList &hosts)
{
    // Passes the host-string BindUdp to SimFreePortFor as the way to try a port on the given
    // hosts.
    return SimFreePortFor(hosts, BindUdp);
}

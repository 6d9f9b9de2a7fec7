/*
 * Simulates a Modbus TCP controller for tests. One server thread accepts clients and cuts MBAP
 * frames out of their byte streams. It answers coil, discrete input, holding register, file record
 * and user-function requests from an in-memory image. Test code fills and inspects that image
 * through setters and getters that take m_dataMutex, the same lock the server thread holds while
 * building an answer or taking a motion step. Configured faults can reshape, delay, split or drop
 * the answers to matching requests, and listener or connection changes are requested from other
 * threads, carried out in ApplyControl and acknowledged through a ticket and a condition variable.
 */
#include "sim/SimController.h"

#include <QDateTime>
#include <QStringEncoder>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Modbus exception codes.
constexpr uint8_t kIllegalFunction = 1;
// Given when a range runs past the end of the image, a file record does not exist or a control
// point or set point index is past its list.
constexpr uint8_t kIllegalAddress = 2;
// Given for a wrong frame size, quantity or data length, and for a coil value other than 0xFF00 or
// 0x0000.
constexpr uint8_t kIllegalValue = 3;

// Largest MBAP length a Modbus TCP frame can carry (unit identifier and a
// PDU of at most 253 bytes).
constexpr int kMaxMbapLength = 254;
// 2000 bits pack into 250 data bytes; with the function code and byte count that makes a 252-byte
// PDU.
constexpr int kMaxReadBits = 2000;
// 125 registers are 250 data bytes in the read answer.
constexpr int kMaxReadRegisters = 125;
// 123 registers are 246 data bytes; with function, address, quantity and byte count (6 bytes) the
// write request's PDU is 252 bytes.
constexpr int kMaxWriteRegisters = 123;
// Every address a 16-bit field can name has a register, a coil and an input, so an index taken
// straight from a frame stays inside these arrays.
constexpr int kImageRegisters = 65536;

// Registers of the I/O block (from 0) that motion writes.
constexpr uint16_t kIoDiBits = 1;
// Each temperature takes two registers, so T(i+1) starts at 16 + 2i and T5 at 24.
constexpr uint16_t kIoT1 = 16;        // T1..T5, a float each
constexpr uint16_t kIoAi1 = 26;
constexpr uint16_t kIoAi2 = 28;
constexpr uint16_t kIoAo1 = 31;
constexpr uint16_t kIoAo2 = 33;
constexpr uint16_t kIoDayMonth = 35;
constexpr uint16_t kIoYear = 36;
constexpr uint16_t kIoSecondMinute = 37;
constexpr uint16_t kIoHour = 38;
// The motion step sets or clears only this bit of the word at kIoDiBits, following its burner
// flag.
constexpr uint16_t kBurnerBit = 1u << 2;   // DI3

// Where the KOR demo keeps its channels' values.
constexpr uint16_t kKorTemperature = 0x1000;   // float, follows the set point
// The motion step reads this word as a whole number of degrees and uses it as the temperature's
// target.
constexpr uint16_t kKorSetPoint = 0x1002;      // word
constexpr uint16_t kKorRunSeconds = 0x1003;    // double word, counts seconds
// An index into m_inputs, not a register.
constexpr uint16_t kKorPumpAlarm = 5;          // discrete input
// One channel of every data type, each at its own registers from here.
constexpr uint16_t kKorTypes = 0x1100;

// How far load changes push the controlled temperature off its set point: a
// boiler's supply more than a room's air.
constexpr float kSupplySwing = 6.0f;
// The KOR demo controls an air temperature and the FBD demo a supply temperature, so each kind
// gets its own swing.
constexpr float kAirSwing = 1.5f;

// Project text records the program reads: files 0xFFFE and 0xFFFF from
// record 256, and record 0 of the scheme files.
constexpr uint16_t kSchemeFiles[] = {16, 18, 20, 22, 24, 26, 28, 31, 33};

// Callers check the frame length first; bytes 0x12, 0x34 give 0x1234.
uint16_t Be16(const QByteArray &b, int at)
{
    return uint16_t((uint8_t(b[at]) << 8) | uint8_t(b[at + 1]));
}

// Used for the user function's indexes, which come lowest byte first.
uint16_t Le16(const QByteArray &b, int at)
{
    return uint16_t(uint8_t(b[at]) | (uint8_t(b[at + 1]) << 8));
}

void PutBe16(QByteArray &b, uint16_t v)
{
    b.append(char(v >> 8));
    b.append(char(v & 0xFF));
}

void PutLe16(QByteArray &b, uint16_t v)
{
    b.append(char(v & 0xFF));
    b.append(char(v >> 8));
}

// Lowest byte first: 0x01020304 appends 04 03 02 01.
void PutLe32(QByteArray &b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
}

// memcpy keeps the bit pattern unchanged instead of converting the value to an integer.
uint32_t FloatBits(float f)
{
    uint32_t u = 0;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// Values in the register image (2 bytes per register, wire order: low byte
// first, 32-bit values low word first), for the server thread's motion step
// that holds the data lock already.
uint16_t ImageU16(const std::vector<uint8_t> &image, uint32_t address)
{
    // Register n is bytes 2n and 2n+1; callers keep address plus width inside the image.
    const uint8_t *p = image.data() + 2 * size_t(address);
    return uint16_t(p[0] | (p[1] << 8));
}

void PutImageU16(std::vector<uint8_t> &image, uint32_t address, uint16_t value)
{
    uint8_t *p = image.data() + 2 * size_t(address);
    p[0] = uint8_t(value & 0xFF);
    p[1] = uint8_t(value >> 8);
}

uint32_t ImageU32(const std::vector<uint8_t> &image, uint32_t address)
{
    // Low word first: 0x5678 at address and 0x1234 at address + 1 give 0x12345678.
    return uint32_t(ImageU16(image, address)) | (uint32_t(ImageU16(image, address + 1)) << 16);
}

void PutImageU32(std::vector<uint8_t> &image, uint32_t address, uint32_t value)
{
    PutImageU16(image, address, uint16_t(value & 0xFFFF));
    PutImageU16(image, address + 1, uint16_t(value >> 16));
}

float ImageFloat(const std::vector<uint8_t> &image, uint32_t address)
{
    const uint32_t u = ImageU32(image, address);
    float f = 0;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

void PutImageFloat(std::vector<uint8_t> &image, uint32_t address, float value)
{
    PutImageU32(image, address, FloatBits(value));
}

void PutLeFloat(QByteArray &b, float f)
{
    PutLe32(b, FloatBits(f));
}

// A text field of fixed width, zero-padded; longer text is cut.
void PutText(QByteArray &b, const QByteArray &text, int width)
{
    // The field is always width bytes: "1.0" at width 8 adds 3 text bytes and 5 zeros.
    const QByteArray cut = text.left(width);
    b.append(cut);
    b.append(QByteArray(width - int(cut.size()), '\0'));
}

uint32_t FileKey(uint16_t file, uint16_t record)
{
    // File in the high half and record in the low half: file 0xFFFE, record 256 gives 0xFFFE0100.
    return (uint32_t(file) << 16) | record;
}

// An answer frame: the request's transaction id and unit, then the PDU.
QByteArray Reply(const QByteArray &request, const QByteArray &pdu)
{
    // The MBAP length counts the unit byte plus the PDU, so a 5-byte PDU gives 6, and the protocol
    // id is always 0.
    QByteArray out;
    out.append(request.left(2));
    PutBe16(out, 0);
    PutBe16(out, uint16_t(1 + pdu.size()));
    out.append(request[6]);
    out.append(pdu);
    return out;
}

QByteArray Exception(const QByteArray &request, uint8_t code)
{
    QByteArray pdu;
    // The exception function code is the request's code with the top bit set: 3 becomes 0x83.
    pdu.append(char(uint8_t(request[7]) | 0x80));
    pdu.append(char(code));
    return Reply(request, pdu);
}

// The serial is split into decimal parts: 12345678 gives bytes 123 and 45, then 678 as a
// little-endian word. Serial reverses this, and the first part must fit a byte, so SetIdent and
// SetSerial refuse serials of 25600000 and up. The layout is 2 + 2 + 2 + 2 + 16 + 48 = 72 bytes.
QByteArray IdentBytes(const TSimIdent &ident)
{
    QByteArray b;
    b.append(char(ident.firmwareMajor));
    b.append(char(ident.firmwareMinor));
    b.append(char(ident.serial / 100000));
    b.append(char((ident.serial % 100000) / 1000));
    PutLe16(b, uint16_t(ident.serial % 1000));
    b.append(QByteArray(2, '\0'));
    PutText(b, ident.typeText, 16);
    b.append(QByteArray(48, '\0'));
    return b;   // 72 bytes
}

QByteArray Ansi(const QString &text)
{
    // Captions are stored as single-byte windows-1251 text; without that codec the Latin-1
    // fallback cannot keep non-Latin-1 characters.
    QStringEncoder encoder("windows-1251");
    if (!encoder.isValid())
        return text.toLatin1();
    return encoder(text);
}

} // namespace

// One accepted client. Answers wait in `output` until their time has come;
// a chunk marked closeAfter ends the connection once sent.
struct TSimController::TConnection {
    // Flush sends only the front chunk, so answers leave in request order even when a later chunk
    // is due sooner than an earlier one.
    struct TChunk {
        QByteArray bytes;
        TSimClock::time_point due;
        bool closeAfter = false;
    };
    TSimFd fd;
    // Received bytes that do not yet make a whole frame; they are kept across reads.
    QByteArray input;
    std::deque<TChunk> output;
    bool blocked = false;   // the last send found the socket full
    // Set while Run services a connection; Run removes closed connections only after it has
    // handled them all.
    bool closed = false;
};

// Each of the three image arrays has 65536 zeroed entries, and the ident is written into the image
// at once, so Serial and register reads see it before any setter runs.
TSimController::TSimController(TSimKind kind)
    : m_kind(kind),
      m_registers(size_t(kImageRegisters) * 2, 0),
      m_coils(kImageRegisters, 0),
      m_inputs(kImageRegisters, 0)
{
    m_ident.typeText = kind == TSimKind::Kor ? QByteArray("Korvel-PLC KOR") : QByteArray("Korvel-PLC FBD");
    WriteIdentLocked();

    // The run-mode and project-info blocks have no write command, so a write can never reach them.
    // Every other block is two bytes longer than what its write replaces, and a write only
    // overwrites the leading bytes.
    m_blocks = {
        {kCmdRunMode, 0, 0, QByteArray(3, '\0')},
        {kCmdReadNtp, kCmdWriteNtp, 30, QByteArray(32, '\0')},
        {kCmdReadUserTable, kCmdWriteUserTable, 132, QByteArray(134, '\0')},
        {kCmdReadSensorFilter, kCmdWriteSensorFilter, 64, QByteArray(66, '\0')},
        {kCmdProjectInfo, 0, 0, QByteArray(66, '\0')},
    };
    // These indexes follow the order of the list above; reordering the list would make these lines
    // set the wrong blocks.
    m_blocks[0].bytes[0] = 1;    // running
    m_blocks[2].bytes[0] = 32;   // user table header

    // Creating the records here lets function 20 read them; a file and record pair that was never
    // created gets an illegal-address exception.
    for (uint16_t r = 256; r <= 265; ++r)
        m_fileRecords[FileKey(0xFFFE, r)] = QByteArray(kFileRecordBytes, '\0');
    for (uint16_t r = 256; r <= 266; ++r)
        m_fileRecords[FileKey(0xFFFF, r)] = QByteArray(kFileRecordBytes, '\0');
    for (uint16_t f : kSchemeFiles)
        m_fileRecords[FileKey(f, 0)] = QByteArray(kFileRecordBytes, '\0');
}

// Stopping here joins the thread before members it uses are destroyed; destroying a joinable
// std::thread would call std::terminate.
TSimController::~TSimController()
{
    Stop();
}

// ---------------------------------------------------------------- lifecycle

bool TSimController::Start(const QString &host, uint16_t port)
{
    // A second Start while serving is refused and leaves the running server untouched.
    if (Running()) {
        SetError(QStringLiteral("%1: already serving").arg(m_host));
        return false;
    }
    QString why;
    TSimFd listener = SimListenTcp(host, port, why);
    if (!listener.Valid()) {
        SetError(why);
        return false;
    }
    TSimFd wake = SimMakeWake(why);
    if (!wake.Valid()) {
        SetError(why);
        return false;
    }
    // m_port is read back from the listener rather than copied from the argument, and ApplyControl
    // reopens on exactly that port.
    m_host = host;
    m_port = SimLocalPort(listener.Get());
    m_listener = std::move(listener);
    m_wake = std::move(wake);
    {
        // Pending tickets and drops are cleared because no connections exist yet. m_refuse is
        // kept, so the first ApplyControl pass closes the listener if refusing was asked before
        // start.
        std::lock_guard lock(m_controlMutex);
        m_controlApplied = m_controlRequested;
        m_dropAll = false;
        m_controlOk = true;
    }
    SetError({});
    m_stop = false;
    // The thread starts last, so every member Run reads is already set.
    m_thread = std::thread([this] { Run(); });
    return true;
}

void TSimController::Stop()
{
    // Does nothing when never started or already stopped, so the destructor's call after an
    // explicit Stop is harmless.
    if (!m_thread.joinable())
        return;
    // Setting the flag and then waking makes poll return at once instead of at its timeout.
    m_stop = true;
    Wake();
    m_thread.join();
    // Connections are cleared only after the join, because while Run is alive only the server
    // thread touches them.
    m_connections.clear();
    m_connectionCount = 0;
    m_listener.Reset();
    m_wake.Reset();
    // Wake any caller still waiting for an acknowledgement.
    std::lock_guard lock(m_controlMutex);
    // Marking every ticket applied lets RequestControl callers return at once instead of after
    // their two-second wait; m_controlOk keeps its last value.
    m_controlApplied = m_controlRequested;
    m_controlDone.notify_all();
}

QString TSimController::Host() const
{
    return m_host;
}

QString TSimController::LastError() const
{
    std::lock_guard lock(m_errorMutex);
    return m_lastError;
}

QString TSimController::LastPeerHost() const
{
    std::lock_guard lock(m_errorMutex);
    return m_lastPeer;
}

void TSimController::SetError(const QString &why)
{
    std::lock_guard lock(m_errorMutex);
    m_lastError = why;
}

void TSimController::Wake()
{
    SimWake(m_wake);
}

// dropAll is OR-ed in, so a pending drop is not lost when another call without it comes before the
// server thread applies it. The result is false when the change is not applied within two seconds
// or the listener could not be reopened.
bool TSimController::RequestControl(bool refuse, bool dropAll)
{
    std::unique_lock lock(m_controlMutex);
    m_refuse = refuse;
    m_dropAll = m_dropAll || dropAll;
    if (!Running())
        return true;   // taken up when serving starts
    // Each request takes a ticket; ApplyControl sets m_controlApplied to the latest request, so
    // one pass acknowledges every waiter.
    const uint64_t ticket = ++m_controlRequested;
    // The lock is released while waking so the server thread can take it in ApplyControl; wait_for
    // also releases it while waiting.
    lock.unlock();
    Wake();
    lock.lock();
    const bool done = m_controlDone.wait_for(lock, std::chrono::seconds(2),
                                             [&] { return m_controlApplied >= ticket; });
    return done && m_controlOk;
}

// --------------------------------------------------------------- the thread

void TSimController::Run()
{
    // Each pass applies control requests, builds the poll set (wake fd, listener if open, then
    // connections), sleeps, services connections, removes closed ones and accepts new ones.
    std::vector<pollfd> fds;
    while (!m_stop) {
        ApplyControl();

        fds.clear();
        fds.push_back({m_wake.Get(), POLLIN, 0});
        const bool listening = m_listener.Valid();
        if (listening)
            fds.push_back({m_listener.Get(), POLLIN, 0});
        // Connection i uses fds[firstConn + i]. This holds because the connection list changes
        // only before the set is built and after the servicing loop.
        const size_t firstConn = fds.size();

        // Sleep until the earliest answer or the next motion step falls due,
        // or until woken.
        const auto now = TSimClock::now();
        // StepMotion may write the image and returns the milliseconds to the next step. A negative
        // value lets poll block with no limit unless an answer falls due.
        int timeoutMs = StepMotion(now);
        for (const auto &conn : m_connections) {
            short events = POLLIN;
            if (!conn->output.empty()) {
                const auto due = conn->output.front().due;
                if (due <= now) {
                    // A due chunk on a socket whose last send found it full waits for POLLOUT; on
                    // any other socket the timeout drops to 0 so Flush runs at once.
                    if (conn->blocked)
                        events |= POLLOUT;
                    else
                        timeoutMs = 0;
                } else {
                    // Rounding up keeps poll from waking just before the due time and spinning:
                    // 2.3 ms left gives 3.
                    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
                    timeoutMs = timeoutMs < 0 ? int(wait) : std::min(timeoutMs, int(wait));
                }
            }
            fds.push_back({conn->fd.Get(), events, 0});
        }

        const int ready = ::poll(fds.data(), fds.size(), timeoutMs);
        // EINTR just repeats the loop; any other poll error ends the thread.
        if (ready < 0 && errno != EINTR)
            break;

        // Draining keeps the wake fd from staying readable and turning every later poll into a
        // busy loop.
        if (fds[0].revents & POLLIN)
            SimDrainWake(m_wake);
        if (m_stop)
            break;

        for (size_t i = 0; i < m_connections.size(); ++i) {
            TConnection &conn = *m_connections[i];
            // After a timeout or EINTR no events are read, but Flush still runs, so chunks that
            // have fallen due are sent.
            const short revents = ready > 0 ? fds[firstConn + i].revents : 0;
            if (revents & POLLOUT)
                conn.blocked = false;
            // A hangup or error is passed to ReadFrom, whose recv then returns 0 or fails, closing
            // the connection.
            if ((revents & (POLLIN | POLLHUP | POLLERR)) && !ReadFrom(conn))
                conn.closed = true;
            if (!conn.closed && !Flush(conn))
                conn.closed = true;
        }
        // Closed connections are removed only after the loop, so the index mapping into fds holds
        // throughout it.
        const auto gone = std::remove_if(m_connections.begin(), m_connections.end(),
                                         [](const auto &c) { return c->closed; });
        m_connections.erase(gone, m_connections.end());

        // Accepting after the removal keeps new connections out of this pass; they join the poll
        // set on the next one.
        if (listening && ready > 0 && (fds[1].revents & POLLIN))
            AcceptAll();
        // The count is published for other threads, which cannot read m_connections.
        m_connectionCount = int(m_connections.size());
    }
}

// Takes up what other threads asked for: refusing connections (the listener
// closed, so that a connect gets "connection refused" as from a controller
// whose server is down) and dropping every connection.
void TSimController::ApplyControl()
{
    // The whole pass runs under the control mutex, so m_refuse and m_dropAll are read together
    // with the ticket they belong to.
    std::lock_guard lock(m_controlMutex);
    bool ok = true;
    if (m_refuse && m_listener.Valid()) {
        // Clients whose connect has already completed keep their connection.
        AcceptAll();
        m_listener.Reset();
    } else if (!m_refuse && !m_listener.Valid()) {
        // Reopening uses the saved host and port; a failure is recorded and reported to the waiter
        // through m_controlOk.
        QString why;
        m_listener = SimListenTcp(m_host, m_port, why);
        if (!m_listener.Valid()) {
            SetError(why);
            ok = false;
        }
    }
    if (m_dropAll) {
        // Dropping a connection also discards its unsent answers.
        m_connections.clear();
        m_connectionCount = 0;
        m_dropAll = false;
    }
    // An acknowledgement is sent only when a ticket is pending; other passes leave the counters
    // alone.
    if (m_controlApplied != m_controlRequested) {
        m_controlOk = ok;
        m_controlApplied = m_controlRequested;
        m_controlDone.notify_all();
    }
}

void TSimController::AcceptAll()
{
    // At most 16 clients are taken per call so other work is not held up; the loop ends at the
    // first accept that yields no socket.
    for (int i = 0; i < 16; ++i) {
        sockaddr_in peer{};
        socklen_t peerSize = sizeof peer;
        TSimFd fd(::accept4(m_listener.Get(), reinterpret_cast<sockaddr *>(&peer), &peerSize,
                            SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!fd.Valid())
            return;
        {
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
            std::lock_guard lock(m_errorMutex);
            m_lastPeer = QString::fromLatin1(text);
        }
        // Small answers go out at once, and split replies byte by byte.
        const int one = 1;
        ::setsockopt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto conn = std::make_unique<TConnection>();
        conn->fd = std::move(fd);
        m_connections.push_back(std::move(conn));
        // Counts every connection accepted since construction; dropped or closed ones are not
        // subtracted.
        ++m_acceptedCount;
    }
}

// Reads what the client sent and handles every whole frame in it. false when
// the connection has ended (peer closed, error, or a frame length that no
// Modbus frame can have: the byte stream cannot be trusted after it).
bool TSimController::ReadFrom(TConnection &conn)
{
    // Reads repeat until recv would block, the peer closes or a read comes back shorter than the
    // buffer.
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(conn.fd.Get(), buffer, sizeof buffer, 0);
        if (n == 0)
            return false;
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break;
            if (errno == EINTR)
                continue;
            return false;
        }
        conn.input.append(buffer, n);
        // A short read is taken as the socket being drained, which saves a recv that would only
        // return EAGAIN.
        if (n < qsizetype(sizeof buffer))
            break;
    }
    // MBAP: transaction id (2), protocol id (2), length (2), then `length`
    // bytes: unit id, function code, data.
    while (conn.input.size() >= 6) {
        // The length counts the unit byte and the PDU: a register read has length 6, making the
        // 12-byte frame AnswerReadRegisters expects.
        const int length = Be16(conn.input, 4);
        // Below 2 there is no function code. When the connection is dropped here, any partial
        // input goes with it.
        if (length < 2 || length > kMaxMbapLength)
            return false;
        // An incomplete frame stays in input until more bytes arrive.
        if (conn.input.size() < 6 + length)
            break;
        const QByteArray frame = conn.input.left(6 + length);
        conn.input.remove(0, 6 + length);
        HandleFrame(conn, frame);
    }
    return true;
}

// Sends every answer chunk that is due. false when the connection ends.
bool TSimController::Flush(TConnection &conn)
{
    // The time is read once, so a chunk that falls due during this call waits for a later pass.
    const auto now = TSimClock::now();
    while (!conn.output.empty() && !conn.blocked) {
        TConnection::TChunk &chunk = conn.output.front();
        if (chunk.due > now)
            break;
        while (!chunk.bytes.isEmpty()) {
            // send may take only part of the chunk; the rest stays at the front for the next call.
            const ssize_t n = ::send(conn.fd.Get(), chunk.bytes.constData(), size_t(chunk.bytes.size()),
                                     MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                // A full send buffer keeps the connection, and the blocked flag makes Run ask for
                // POLLOUT instead of spinning.
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    conn.blocked = true;
                    return true;
                }
                return false;
            }
            chunk.bytes.remove(0, n);
        }
        // The connection ends only after the marked chunk has been sent completely.
        const bool close = chunk.closeAfter;
        conn.output.pop_front();
        if (close)
            return false;
    }
    return true;
}

// A negative filter value matches any request, and every active filter must match. The command
// filter also requires the user function, and the address filter requires a function whose start
// address is at byte 8 (1 to 6, 15, 16).
bool TSimController::FaultApplies(const QByteArray &request) const
{
    const int function = m_filterFunction;
    const int command = m_filterCommand;
    if (function >= 0 && uint8_t(request[7]) != function)
        return false;
    if (command >= 0) {
        if (uint8_t(request[7]) != kUserFunction || request.size() < 9 || uint8_t(request[8]) != command)
            return false;
    }
    const int address = m_filterAddress;
    if (address >= 0) {
        const uint8_t code = uint8_t(request[7]);
        const bool addressed = (code >= 1 && code <= 6) || code == 15 || code == 16;
        if (!addressed || request.size() < 10 || Be16(request, 8) != address)
            return false;
    }
    return true;
}

// Counters and the last request are recorded before any fault decision, so requests whose answers
// are dropped still show up in them.
void TSimController::HandleFrame(TConnection &conn, const QByteArray &request)
{
    // A frame of another protocol is dropped unanswered, as a Modbus server does.
    if (Be16(request, 2) != 0)
        return;
    const uint8_t function = uint8_t(request[7]);
    ++m_functionCounts[function];
    ++m_totalRequests;
    if (function == kUserFunction && request.size() >= 9)
        ++m_commandCounts[uint8_t(request[8])];

    // Unless an exception is forced, Answer runs for faulty requests too, so a write takes effect
    // even when its answer is dropped, cut or late.
    const bool faulty = FaultApplies(request);
    QByteArray answer;
    {
        std::lock_guard lock(m_dataMutex);
        m_lastRequest = request;
        if (function == kUserFunction && request.size() >= 9)
            m_lastUserRequests[uint8_t(request[8])] = request;
        // An exception code of 0 forces no exception.
        if (faulty && m_exceptionCode != 0)
            answer = Exception(request, uint8_t(m_exceptionCode.load()));
        else
            answer = Answer(request);
    }
    if (!faulty) {
        // Answers without a fault are due at once.
        conn.output.push_back({answer, TSimClock::now(), false});
        return;
    }
    if (m_silent)
        return;
    if (m_wrongId) {
        // The transaction id's bits are inverted, so 0x0001 comes back as 0xFFFE.
        answer[0] = char(~uint8_t(answer[0]));
        answer[1] = char(~uint8_t(answer[1]));
    }
    // Bytes are cut off the end while the MBAP length still names the full size: an 11-byte answer
    // with shortBy 2 goes out as 9 bytes.
    const int cut = std::min<int>(m_shortBy, int(answer.size()));
    if (cut > 0)
        answer.chop(cut);
    if (m_extraBytes > 0)
        answer.append(QByteArray(m_extraBytes, char(0xEE)));

    bool closeAfter = false;
    if (m_closeMidFrame) {
        // Half the answer is kept, at least one byte (11 bytes leave 5), and the connection closes
        // once it is sent.
        answer.truncate(std::max<qsizetype>(1, answer.size() / 2));
        closeAfter = true;
    }
    auto due = TSimClock::now() + std::chrono::milliseconds(std::max(0, m_lateMs.load()));
    // Each byte becomes its own chunk, the first after the late delay and each next one a gap
    // later: 5 bytes with a 10 ms gap are due at +0, +10, +20, +30 and +40 ms. Only the last chunk
    // carries the close.
    if (m_split && answer.size() > 1) {
        const auto gap = std::chrono::milliseconds(std::max(0, m_splitGapMs.load()));
        for (qsizetype i = 0; i < answer.size(); ++i) {
            const bool last = i + 1 == answer.size();
            conn.output.push_back({answer.mid(i, 1), due, closeAfter && last});
            due += gap;
        }
    } else {
        conn.output.push_back({answer, due, closeAfter});
    }
}

// ------------------------------------------------------------------ answers

QByteArray TSimController::Answer(const QByteArray &request)
{
    // Runs under the data lock taken in HandleFrame; any function code not listed gets an
    // illegal-function exception.
    switch (uint8_t(request[7])) {
    case 1:
        return AnswerReadBits(request, m_coils);
    case 2:
        return AnswerReadBits(request, m_inputs);
    case 3:
        return AnswerReadRegisters(request);
    case 5:
        return AnswerWriteCoil(request);
    case 16:
        return AnswerWriteRegisters(request);
    case 20:
        return AnswerReadFileRecord(request);
    case kUserFunction:
        return AnswerUser(request);
    default:
        return Exception(request, kIllegalFunction);
    }
}

// Functions 1 and 2: address and quantity big-endian at 8 and 10; the answer
// packs input k into bit k mod 8 of data byte k div 8.
QByteArray TSimController::AnswerReadBits(const QByteArray &request, const std::vector<uint8_t> &bits)
{
    // 12 bytes are the 7-byte MBAP header with unit, the function code, the address and the
    // quantity.
    if (request.size() != 12)
        return Exception(request, kIllegalValue);
    const int address = Be16(request, 8);
    const int count = Be16(request, 10);
    if (count < 1 || count > kMaxReadBits)
        return Exception(request, kIllegalValue);
    // Address 65530 with count 10 ends at 65540, past 65536, and gets an illegal-address
    // exception.
    if (address + count > kImageRegisters)
        return Exception(request, kIllegalAddress);
    // Count 10 needs 2 bytes; input 9 goes to bit 1 of byte 1.
    QByteArray data((count + 7) / 8, '\0');
    for (int k = 0; k < count; ++k) {
        if (bits[size_t(address + k)])
            data[k / 8] = char(uint8_t(data[k / 8]) | (1u << (k % 8)));
    }
    QByteArray pdu;
    pdu.append(request[7]);
    pdu.append(char(data.size()));
    pdu.append(data);
    return Reply(request, pdu);
}

QByteArray TSimController::AnswerReadRegisters(const QByteArray &request)
{
    if (request.size() != 12)
        return Exception(request, kIllegalValue);
    const int address = Be16(request, 8);
    const int count = Be16(request, 10);
    if (count < 1 || count > kMaxReadRegisters)
        return Exception(request, kIllegalValue);
    if (address + count > kImageRegisters)
        return Exception(request, kIllegalAddress);
    QByteArray pdu;
    pdu.append(char(3));
    pdu.append(char(2 * count));
    // Image bytes are copied as stored, low byte first; function 16 stores data the same way, so a
    // write followed by a read returns the same bytes.
    pdu.append(reinterpret_cast<const char *>(m_registers.data()) + 2 * address, 2 * count);
    return Reply(request, pdu);
}

// Function 5: the answer is the request itself.
QByteArray TSimController::AnswerWriteCoil(const QByteArray &request)
{
    // Any 16-bit address indexes the coil array, so only the frame size and value are checked.
    if (request.size() != 12)
        return Exception(request, kIllegalValue);
    const uint16_t value = Be16(request, 10);
    if (value != 0xFF00 && value != 0x0000)
        return Exception(request, kIllegalValue);
    m_coils[Be16(request, 8)] = value == 0xFF00 ? 1 : 0;
    // The echo is the whole request frame, transaction id included.
    return request;
}

// Function 16: address (8), quantity (10), byte count (12), data from 13,
// copied into the image as it came.
QByteArray TSimController::AnswerWriteRegisters(const QByteArray &request)
{
    if (request.size() < 13)
        return Exception(request, kIllegalValue);
    const int address = Be16(request, 8);
    const int count = Be16(request, 10);
    const int byteCount = uint8_t(request[12]);
    // The byte count must be twice the quantity and end the frame exactly: 2 registers give a byte
    // count of 4 and a 17-byte frame.
    if (count < 1 || count > kMaxWriteRegisters || byteCount != 2 * count || request.size() != 13 + byteCount)
        return Exception(request, kIllegalValue);
    if (address + count > kImageRegisters)
        return Exception(request, kIllegalAddress);
    // The answer echoes only the address and quantity.
    std::memcpy(m_registers.data() + 2 * address, request.constData() + 13, size_t(byteCount));
    QByteArray pdu;
    pdu.append(char(16));
    PutBe16(pdu, uint16_t(address));
    PutBe16(pdu, uint16_t(count));
    return Reply(request, pdu);
}

// Function 20: byte count (8), then sub-requests of 7 bytes each: reference
// type 6, file, record, length in registers (all big-endian). Each answer
// part is its length, reference type 6 and the record's bytes.
QByteArray TSimController::AnswerReadFileRecord(const QByteArray &request)
{
    if (request.size() < 9)
        return Exception(request, kIllegalValue);
    const int byteCount = uint8_t(request[8]);
    // The byte count must be a multiple of 7 and end the frame: two sub-requests give 14 and a
    // 23-byte frame.
    if (byteCount < 7 || byteCount % 7 != 0 || request.size() != 9 + byteCount)
        return Exception(request, kIllegalValue);
    QByteArray parts;
    for (int at = 9; at < request.size(); at += 7) {
        const uint16_t file = Be16(request, at + 1);
        const uint16_t record = Be16(request, at + 3);
        const int length = Be16(request, at + 5);
        // A failing sub-request discards the whole answer, including parts already built.
        if (uint8_t(request[at]) != 6 || length < 1)
            return Exception(request, kIllegalValue);
        const auto it = m_fileRecords.find(FileKey(file, record));
        if (it == m_fileRecords.end())
            return Exception(request, kIllegalAddress);
        // 251 bytes of parts plus function code and byte count fill a 253-byte PDU. Each part
        // takes 2 + 2·length bytes, so 10 registers take 22.
        if (parts.size() + 2 + 2 * length > 251)
            return Exception(request, kIllegalValue);
        // A stored record shorter than the request is padded with zeros, and a longer one is cut.
        QByteArray data = it->second.left(2 * length);
        data.append(QByteArray(2 * length - data.size(), '\0'));
        // The part length counts the reference-type byte plus the data: 21 for 10 registers.
        parts.append(char(1 + data.size()));
        parts.append(char(6));
        parts.append(data);
    }
    QByteArray pdu;
    pdu.append(char(20));
    pdu.append(char(parts.size()));
    pdu.append(parts);
    return Reply(request, pdu);
}

// Command 0 never matches, so the write search never finds a block whose write command is 0.
TSimController::TUserBlock *TSimController::FindBlock(uint8_t command, bool write)
{
    for (TUserBlock &block : m_blocks) {
        if ((write ? block.writeCommand : block.readCommand) == command && command != 0)
            return &block;
    }
    return nullptr;
}

// Matches read commands only; the const getters use this overload.
const TSimController::TUserBlock *TSimController::FindBlock(uint8_t command) const
{
    for (const TUserBlock &block : m_blocks) {
        if (block.readCommand == command)
            return &block;
    }
    return nullptr;
}

// User function 0x68: command byte at 8, its data from 9 (indexes little-endian).
// The answer repeats the command and carries the data; its transaction id is
// the request's, which is what the write form relies on. The flash commands
// are carried out on m_flash; what it refuses becomes an exception answer.
QByteArray TSimController::AnswerUser(const QByteArray &request)
{
    // The command byte is required; everything after it is the command's data.
    if (request.size() < 9)
        return Exception(request, kIllegalValue);
    const uint8_t command = uint8_t(request[8]);
    const qsizetype dataSize = request.size() - 9;
    QByteArray data;
    switch (command) {
    case kCmdControlPointCount:
    case kCmdSetPointCount:
        if (dataSize != 0)
            return Exception(request, kIllegalValue);
        // The count is answered as a 4-byte little-endian value.
        PutLe32(data, uint32_t(command == kCmdControlPointCount ? m_controlPoints.size() : m_setPoints.size()));
        break;
    case kCmdControlPoint:
    case kCmdSetPoint: {
        if (dataSize != 2)
            return Exception(request, kIllegalValue);
        const auto &list = command == kCmdControlPoint ? m_controlPoints : m_setPoints;
        const uint16_t index = Le16(request, 9);
        // The answer is the stored descriptor bytes built by SetControlPoints or SetSetPoints.
        if (index >= list.size())
            return Exception(request, kIllegalAddress);
        data = list[index];
        break;
    }
    case kCmdClearPicturesFlash:
    case kCmdWritePicturesFlash:
    case kCmdClearProgramFlash:
    case kCmdWriteProgramFlash:
    case kCmdReadFlashBlock:
    case kCmdRestartFbd:
        // The flash handler gets the bytes after the command and m_writeResult; a nonzero return
        // becomes the exception code.
        if (const uint8_t code = m_flash.Handle(command, QByteArrayView(request).sliced(9), m_writeResult, data))
            return Exception(request, code);
        break;
    default:
        // The read form takes no data and answers the whole block.
        if (TUserBlock *block = FindBlock(command, false)) {
            if (dataSize != 0)
                return Exception(request, kIllegalValue);
            data = block->bytes;
        } else if (TUserBlock *written = FindBlock(command, true)) {
            if (dataSize != written->writeBytes)
                return Exception(request, kIllegalValue);
            // Only the leading writeBytes bytes are replaced, so the rest of the block survives a
            // write. The 3-byte answer starts with m_writeResult and has zeros after it.
            written->bytes.replace(0, written->writeBytes, request.mid(9));
            data = QByteArray(3, '\0');
            data[0] = char(m_writeResult);
        } else {
            return Exception(request, kIllegalFunction);
        }
    }
    QByteArray pdu;
    pdu.append(char(kUserFunction));
    pdu.append(char(command));
    pdu.append(data);
    return Reply(request, pdu);
}

// ------------------------------------------------------------------ content

void TSimController::WriteBytesLocked(uint32_t firstRegister, QByteArrayView bytes)
{
    // Bytes past the image end are dropped: 4 bytes at register 65535 copy 2. The caller must
    // already hold the data lock.
    const size_t at = size_t(firstRegister) * 2;
    const size_t n = std::min(size_t(bytes.size()), m_registers.size() - std::min(at, m_registers.size()));
    if (n > 0)
        std::memcpy(m_registers.data() + at, bytes.data(), n);
}

void TSimController::WriteIdentLocked()
{
    WriteBytesLocked(kIdentAddress, IdentBytes(m_ident));
}

bool TSimController::SetIdent(const TSimIdent &ident)
{
    // A serial of 25600000 or more would not fit the byte IdentBytes gives its top part.
    if (ident.serial / 100000 > 255)
        return false;
    std::lock_guard lock(m_dataMutex);
    m_ident = ident;
    WriteIdentLocked();
    return true;
}

bool TSimController::SetSerial(uint32_t serial)
{
    if (serial / 100000 > 255)
        return false;
    std::lock_guard lock(m_dataMutex);
    m_ident.serial = serial;
    WriteIdentLocked();
    return true;
}

// The serial is read from the image rather than m_ident, so a client's write over the ident
// registers shows here.
uint32_t TSimController::Serial() const
{
    std::lock_guard lock(m_dataMutex);
    const uint8_t *p = m_registers.data() + 2 * kIdentAddress;
    return uint32_t(p[2]) * 100000 + uint32_t(p[3]) * 1000 + uint32_t(p[4] | (p[5] << 8));
}

void TSimController::SetIoState(const TSimIoState &s)
{
    // The 82-byte layout matches the kIo offsets the motion step writes: T1 at byte 32 (register
    // 16), AI1 at 52 (26), AO1 at 62 (31), day and month at 70 (35).
    QByteArray b;
    PutLe16(b, s.doBits);
    PutLe16(b, s.diBits);
    b.append(QByteArray(28, '\0'));
    for (float t : s.t)
        PutLeFloat(b, t);
    PutLeFloat(b, s.ai1);
    PutLeFloat(b, s.ai2);
    PutLe16(b, s.faultBits);
    PutLeFloat(b, s.ao1);
    PutLeFloat(b, s.ao2);
    b.append(char(s.day));
    b.append(char(s.month));
    PutLe16(b, s.year);
    b.append(char(s.second));
    b.append(char(s.minute));
    PutLe16(b, s.hour);
    PutLeFloat(b, s.ubat);   // 82 bytes
    SetBytes(kIoStateAddress, b);
}

void TSimController::SetControlPoints(const std::vector<TSimControlPoint> &points)
{
    std::lock_guard lock(m_dataMutex);
    // The whole list is replaced; each 86-byte descriptor (divider, 82-byte caption) is kept for
    // the user function, and each value is a float at kControlPointBase + 2i. Image values past a
    // shorter new list stay as they were.
    m_controlPoints.clear();
    for (size_t i = 0; i < points.size(); ++i) {
        QByteArray d;
        PutLe32(d, points[i].divider);
        PutText(d, points[i].caption, 82);
        m_controlPoints.push_back(d);
        QByteArray v;
        PutLeFloat(v, points[i].value);
        WriteBytesLocked(kControlPointBase + 2 * uint32_t(i), v);
    }
}

void TSimController::SetSetPoints(const std::vector<TSimSetPoint> &points)
{
    std::lock_guard lock(m_dataMutex);
    m_setPoints.clear();
    // Each descriptor is 94 bytes: divider, low limit, upper limit, an 80-byte caption and 2 zero
    // bytes.
    for (size_t i = 0; i < points.size(); ++i) {
        QByteArray d;
        PutLe32(d, points[i].divider);
        PutLe32(d, uint32_t(points[i].lowLimit));
        PutLe32(d, uint32_t(points[i].upperLimit));
        PutText(d, points[i].caption, 80);
        PutLe16(d, 0);
        m_setPoints.push_back(d);
        QByteArray v;
        PutLeFloat(v, points[i].value);
        WriteBytesLocked(kSetPointBase + 2 * uint32_t(i), v);
    }
}

void TSimController::SetKorChannels(const std::vector<TSimKorChannel> &channels)
{
    std::lock_guard lock(m_dataMutex);
    // A count word goes first, then 32-byte items spaced kKorItemRegisters apart from
    // kKorItemBase; names are cut at 23 bytes.
    QByteArray count;
    PutLe16(count, uint16_t(channels.size()));
    WriteBytesLocked(kKorCountAddress, count);
    for (size_t i = 0; i < channels.size(); ++i) {
        const TSimKorChannel &c = channels[i];
        QByteArray b;
        PutLe16(b, c.addressRead);
        PutLe16(b, c.addressWrite);
        PutText(b, c.name, 23);
        b.append(char(c.paramType));
        b.append(char(c.dataType));
        PutLe16(b, c.mask);
        b.append(char(c.access));   // 32 bytes
        WriteBytesLocked(kKorItemBase + kKorItemRegisters * uint32_t(i), b);
    }
}

void TSimController::SetFileRecord(uint16_t file, uint16_t record, QByteArrayView bytes)
{
    // The record is cut or zero-padded to kFileRecordBytes; a new file and record pair becomes
    // readable by function 20.
    QByteArray data = bytes.first(std::min<qsizetype>(bytes.size(), kFileRecordBytes)).toByteArray();
    data.append(QByteArray(kFileRecordBytes - data.size(), '\0'));
    std::lock_guard lock(m_dataMutex);
    m_fileRecords[FileKey(file, record)] = data;
}

QByteArray TSimController::FileRecord(uint16_t file, uint16_t record) const
{
    std::lock_guard lock(m_dataMutex);
    const auto it = m_fileRecords.find(FileKey(file, record));
    // An absent record gives an empty array.
    return it == m_fileRecords.end() ? QByteArray() : it->second;
}

void TSimController::SetUserBlock(uint8_t readCommand, QByteArrayView bytes)
{
    std::lock_guard lock(m_dataMutex);
    TUserBlock *block = FindBlock(readCommand, false);
    if (!block)
        return;
    // The block keeps its size, and an unknown read command is ignored without an error: 30 bytes
    // given to a 32-byte block leave its last two bytes zero.
    const qsizetype size = block->bytes.size();
    block->bytes = bytes.first(std::min(bytes.size(), size)).toByteArray();
    block->bytes.append(QByteArray(size - block->bytes.size(), '\0'));
}

QByteArray TSimController::UserBlock(uint8_t readCommand) const
{
    std::lock_guard lock(m_dataMutex);
    const TUserBlock *block = FindBlock(readCommand);
    return block ? block->bytes : QByteArray();
}

void TSimController::SetWriteResult(uint8_t firstByte)
{
    std::lock_guard lock(m_dataMutex);
    // Becomes the first byte of every write acknowledgement and is also passed to the flash
    // handler.
    m_writeResult = firstByte;
}

void TSimController::SetRunMode(uint8_t mode)
{
    std::lock_guard lock(m_dataMutex);
    // Byte 0 of the run-mode block, which the constructor sets to 1.
    if (TUserBlock *block = FindBlock(kCmdRunMode, false))
        block->bytes[0] = char(mode);
}

uint8_t TSimController::RunMode() const
{
    std::lock_guard lock(m_dataMutex);
    const TUserBlock *block = FindBlock(kCmdRunMode);
    return block ? uint8_t(block->bytes[0]) : 0;
}

// ------------------------------------------------------------------- image

void TSimController::SetBytes(uint16_t firstRegister, QByteArrayView bytes)
{
    std::lock_guard lock(m_dataMutex);
    WriteBytesLocked(firstRegister, bytes);
}

QByteArray TSimController::Bytes(uint16_t firstRegister, int registers) const
{
    // The count is clamped to the image end: 5 registers from 65535 give 1.
    const int n = std::clamp(registers, 0, kImageRegisters - firstRegister);
    std::lock_guard lock(m_dataMutex);
    return QByteArray(reinterpret_cast<const char *>(m_registers.data()) + 2 * firstRegister, 2 * n);
}

void TSimController::SetRegister(uint16_t address, uint16_t value)
{
    QByteArray b;
    // Stored low byte first, like every image value.
    PutLe16(b, value);
    SetBytes(address, b);
}

uint16_t TSimController::Register(uint16_t address) const
{
    std::lock_guard lock(m_dataMutex);
    return ImageU16(m_registers, address);
}

void TSimController::SetU32(uint16_t address, uint32_t value)
{
    QByteArray b;
    PutLe32(b, value);
    SetBytes(address, b);
}

uint32_t TSimController::U32(uint16_t address) const
{
    // At the image end only one register comes back, and it is zero-padded to four bytes; the
    // bytes are assembled lowest first.
    const QByteArray b = Bytes(address, 2).leftJustified(4, '\0', true);
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | uint8_t(b[i]);
    return v;
}

void TSimController::SetFloat(uint16_t address, float value)
{
    SetU32(address, FloatBits(value));
}

float TSimController::Float(uint16_t address) const
{
    const uint32_t u = U32(address);
    float f = 0;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

void TSimController::SetCoil(uint16_t address, bool on)
{
    std::lock_guard lock(m_dataMutex);
    // Any 16-bit address indexes the array directly.
    m_coils[address] = on ? 1 : 0;
}

bool TSimController::Coil(uint16_t address) const
{
    std::lock_guard lock(m_dataMutex);
    return m_coils[address] != 0;
}

void TSimController::SetDiscreteInput(uint16_t address, bool on)
{
    std::lock_guard lock(m_dataMutex);
    m_inputs[address] = on ? 1 : 0;
}

bool TSimController::DiscreteInput(uint16_t address) const
{
    std::lock_guard lock(m_dataMutex);
    return m_inputs[address] != 0;
}

// ------------------------------------------------------------------- faults

void TSimController::SetFaultFilter(int function, int userCommand)
{
    // A negative value switches a filter off.
    m_filterFunction = function;
    m_filterCommand = userCommand;
}

void TSimController::SetFaultAddress(int address)
{
    m_filterAddress = address;
}

void TSimController::SetSilent(bool on) { m_silent = on; }
// Negative delays are stored as 0.
void TSimController::SetLateMs(int ms) { m_lateMs = std::max(0, ms); }
void TSimController::SetShortBy(int bytes) { m_shortBy = std::max(0, bytes); }
// Clamped to 0–4096 bytes.
void TSimController::SetExtraBytes(int bytes) { m_extraBytes = std::clamp(bytes, 0, 4096); }
void TSimController::SetWrongTransactionId(bool on) { m_wrongId = on; }
void TSimController::SetException(uint8_t code) { m_exceptionCode = code; }
void TSimController::SetCloseMidFrame(bool on) { m_closeMidFrame = on; }

void TSimController::SetSplitReply(bool on, int gapMs)
{
    m_splitGapMs = std::max(0, gapMs);
    m_split = on;
}

void TSimController::ClearFaults()
{
    // The split gap keeps its value, and only the split flag is cleared.
    SetFaultFilter();
    SetFaultAddress();
    m_silent = false;
    m_lateMs = 0;
    m_shortBy = 0;
    m_extraBytes = 0;
    m_wrongId = false;
    m_exceptionCode = 0;
    m_split = false;
    m_closeMidFrame = false;
}

bool TSimController::SetRefuseConnections(bool on)
{
    // Waits for the server thread to apply the change; false means it did not happen within two
    // seconds or reopening failed.
    return RequestControl(on, false);
}

void TSimController::CloseConnections()
{
    // The current refuse setting is passed back unchanged, so dropping connections leaves the
    // listener as it is.
    bool refuse = false;
    {
        std::lock_guard lock(m_controlMutex);
        refuse = m_refuse;
    }
    RequestControl(refuse, true);
}

// ----------------------------------------------------------------- counters

uint32_t TSimController::RequestCount(uint8_t function) const
{
    // Indexed by function byte; requests that got faulted or dropped answers are counted too.
    return m_functionCounts[function].load();
}

uint32_t TSimController::UserCommandCount(uint8_t command) const
{
    return m_commandCounts[command].load();
}

uint32_t TSimController::TotalRequests() const
{
    return m_totalRequests.load();
}

QByteArray TSimController::LastRequest() const
{
    std::lock_guard lock(m_dataMutex);
    return m_lastRequest;
}

QByteArray TSimController::LastUserRequest(uint8_t command) const
{
    std::lock_guard lock(m_dataMutex);
    const auto it = m_lastUserRequests.find(command);
    return it != m_lastUserRequests.end() ? it->second : QByteArray();
}

void TSimController::ResetCounters()
{
    // Counters are zeroed without the data lock; only the stored requests need it.
    for (auto &c : m_functionCounts)
        c = 0;
    for (auto &c : m_commandCounts)
        c = 0;
    m_totalRequests = 0;
    m_flash.ResetCounters();
    std::lock_guard lock(m_dataMutex);
    m_lastRequest.clear();
    m_lastUserRequests.clear();
}

// ------------------------------------------------------------------- motion

void TSimController::SetMotion(bool on, int periodMs, uint32_t seed)
{
    {
        // Starting values are taken from the image so the curves continue from what is there now.
        // KOR also records the run counter's base, to which the motion adds its seconds.
        std::lock_guard lock(m_dataMutex);
        if (on) {
            TSimMotionSetup setup;
            setup.seed = seed;
            if (m_kind == TSimKind::Kor) {
                setup.controlledStart = ImageFloat(m_registers, kKorTemperature);
                setup.controlledSwing = kAirSwing;
                m_counterStart = ImageU32(m_registers, kKorRunSeconds);
            } else {
                setup.controlledStart = ImageFloat(m_registers, kControlPointBase);
                setup.controlledSwing = kSupplySwing;
            }
            setup.ao1Start = ImageFloat(m_registers, kIoAo1);
            setup.ao2Start = ImageFloat(m_registers, kIoAo2);
            m_motionRun.Start(setup, periodMs);
        } else {
            m_motionRun.Stop();
        }
    }
    // The server thread takes the first step at once and sleeps for the
    // period from then on.
    Wake();
}

int TSimController::StepMotion(TSimClock::time_point now)
{
    std::lock_guard lock(m_dataMutex);
    std::optional<double> elapsed;
    // elapsed is set only when a step is due, and only then is the image written.
    const int wait = m_motionRun.Next(now, elapsed);
    if (elapsed)
        ApplyMotionLocked(*elapsed);
    return wait;
}

// One step of the curves, written into the image. The set points are read
// from the image each time, so that what a client wrote is followed.
void TSimController::ApplyMotionLocked(double elapsed)
{
    // FBD without set points leaves the targets at their defaults.
    TSimMotionTargets targets;
    if (m_kind == TSimKind::Kor) {
        // The word is a whole number of degrees: 22 becomes 22.0.
        targets.controlled = float(ImageU16(m_registers, kKorSetPoint));
    } else {
        if (!m_setPoints.empty())
            targets.controlled = ImageFloat(m_registers, kSetPointBase);
        // Set points are two registers each, so +4 is the third one, which becomes the AO2 target.
        if (m_setPoints.size() > 2)
            targets.ao2 = ImageFloat(m_registers, kSetPointBase + 4);
    }
    const TSimMotionValues &v = m_motionRun.Motion().Advance(elapsed, targets);

    const uint16_t di = ImageU16(m_registers, kIoDiBits);
    // Only DI3 changes; the other input bits keep what a setter or client wrote.
    PutImageU16(m_registers, kIoDiBits, v.burner ? uint16_t(di | kBurnerBit) : uint16_t(di & ~kBurnerBit));
    for (uint32_t i = 0; i < 5; ++i)
        PutImageFloat(m_registers, kIoT1 + 2 * i, v.t[i]);
    PutImageFloat(m_registers, kIoAi1, v.ai1);
    PutImageFloat(m_registers, kIoAi2, v.ai2);
    PutImageFloat(m_registers, kIoAo1, v.ao1);
    PutImageFloat(m_registers, kIoAo2, v.ao2);

    const QDateTime local = QDateTime::currentDateTime();
    const QDate date = local.date();
    const QTime time = local.time();
    // Day in the low byte and month in the high one: day 15 of month 3 gives 0x030F.
    PutImageU16(m_registers, kIoDayMonth, uint16_t(date.day() | (date.month() << 8)));
    PutImageU16(m_registers, kIoYear, uint16_t(date.year()));
    PutImageU16(m_registers, kIoSecondMinute, uint16_t(time.second() | (time.minute() << 8)));
    PutImageU16(m_registers, kIoHour, uint16_t(time.hour()));

    if (m_kind == TSimKind::Kor) {
        PutImageFloat(m_registers, kKorTemperature, v.controlled);
        // The motion's seconds are added to the base taken in SetMotion: 86400 plus 30 gives
        // 86430.
        PutImageU32(m_registers, kKorRunSeconds, m_counterStart + v.seconds);
        m_inputs[kKorPumpAlarm] = v.pumpAlarm ? 1 : 0;
        // The chart demo runs last so its values override the motion's.
        ApplyChartDemoLocked(elapsed);
        return;
    }
    const float points[] = {v.controlled, v.returnTemp, v.pressure, v.outdoor};
    // Only the first four control points move, and only those that are configured.
    for (size_t i = 0; i < std::size(points) && i < m_controlPoints.size(); ++i)
        PutImageFloat(m_registers, kControlPointBase + 2 * uint32_t(i), points[i]);
    ApplyChartDemoLocked(elapsed);
}

float TSimController::ChartDemoSine(double elapsed)
{
    // 50 + 10·sin(2πt/60), a 60-second period: t = 15 gives 60 and t = 45 gives 40.
    return float(50.0 + 10.0 * std::sin(2.0 * 3.14159265358979323846 * elapsed / 60.0));
}

void TSimController::ApplyChartDemoLocked(double elapsed)
{
    if (!m_chartDemo)
        return;
    const uint16_t di = ImageU16(m_registers, kIoDiBits);
    // DI1 flips every 5 seconds: elapsed 7 gives 7/5 = 1 (on), and 12 gives 2 (off).
    const bool di1 = (int64_t(elapsed / 5.0) & 1) != 0;
    PutImageU16(m_registers, kIoDiBits, di1 ? uint16_t(di | 1u) : uint16_t(di & ~1u));
    if (m_kind == TSimKind::Kor)
        PutImageFloat(m_registers, kKorTemperature, ChartDemoSine(elapsed));
    else if (!m_controlPoints.empty())
        PutImageFloat(m_registers, kControlPointBase, ChartDemoSine(elapsed));
}

void TSimController::SetChartDemo(bool on)
{
    std::lock_guard lock(m_dataMutex);
    m_chartDemo = on;
}

// --------------------------------------------------------------------- demo

void TSimController::LoadDemo()
{
    TSimIoState io;
    // Bits 0 and 2 of the outputs and bits 0 and 1 of the inputs are set.
    io.doBits = 0x0005;
    io.diBits = 0x0003;
    const float temps[5] = {21.5f, 45.0f, 38.2f, -7.4f, 60.1f};
    std::copy(std::begin(temps), std::end(temps), std::begin(io.t));
    io.ai1 = 4.25f;
    io.ai2 = 12.0f;
    io.faultBits = 0x0010;   // T5 open circuit
    io.ao1 = 55.0f;
    io.ao2 = 0.0f;
    io.day = 15;
    io.month = 3;
    io.year = 2024;
    io.hour = 12;
    io.minute = 30;
    io.second = 5;
    io.ubat = 3.05f;
    SetIoState(io);

    // Both kinds take their clock from a server.
    QByteArray ntp;
    // The NTP block is a word, a 24-byte server name and a 32-bit offset of 10800 seconds, 30
    // bytes in all, which is the NTP write size; SetUserBlock pads it to 32.
    PutLe16(ntp, 1);
    PutText(ntp, "pool.ntp.org", 24);
    PutLe32(ntp, 3 * 3600);
    SetUserBlock(kCmdReadNtp, ntp);

    if (m_kind == TSimKind::Kor) {
        // Values at the addresses the channel list names. The set point is
        // in whole degrees: the air temperature follows it when moving.
        SetFloat(kKorTemperature, 23.75f);
        // The temperature float takes registers 0x1000–0x1001, the set point word 0x1002 and the
        // run counter 0x1003–0x1004.
        SetRegister(kKorSetPoint, 22);
        SetU32(kKorRunSeconds, 86400);
        SetDiscreteInput(kKorPumpAlarm, true);
        SetCoil(3, true);
        // Then one writable channel of every data type (byte halves of both
        // kinds with Mask 0 and 1), a write-only one and one of a type that
        // has no reading (14).
        constexpr uint16_t a = kKorTypes;
        SetBytes(a, QByteArray::fromHex("c864"));        // byte 200, signed byte 100
        SetBytes(a + 1, QByteArray::fromHex("ec07"));    // signed byte -20, byte 7
        SetBytes(a + 2, QByteArray::fromHex("11f0"));    // TW byte 17, TW signed byte -16
        // -150 is stored as 0xFF6A.
        SetRegister(a + 3, uint16_t(-150));
        SetU32(a + 4, 123456);
        SetU32(a + 6, uint32_t(-100000));
        SetFloat(a + 8, 1.25f);
        // The encoded five-character text plus 3 zero bytes fills 8 bytes, registers a+10 to a+13.
        SetBytes(a + 10, Ansi(QStringLiteral("Котёл")) + QByteArray(3, '\0'));
        SetBytes(a + 14, QByteArray::fromHex("0f03e807051e0c00"));   // 15/03/2024 12:30:05
        QByteArray flow(8, '\0');
        const double flowValue = 0.125;
        std::memcpy(flow.data(), &flowValue, sizeof flowValue);   // little-endian, as the image is
        SetBytes(a + 18, flow);
        // Registers a+22 and a+23 are never filled, so those channels read as zero.
        SetKorChannels({
            {kKorTemperature, kKorTemperature, Ansi(QStringLiteral("Температура воздуха")), 3, 8, 0, 1},
            {kKorSetPoint, kKorSetPoint, Ansi(QStringLiteral("Уставка")), 5, 4, 0, 3},
            {kKorRunSeconds, 0, Ansi(QStringLiteral("Наработка")), 9, 6, 0, 1},
            {kKorPumpAlarm, 0, Ansi(QStringLiteral("Авария насоса")), 7, 1, 0, 1},
            {3, 3, Ansi(QStringLiteral("Насос")), 8, 1, 0, 3},
            {a, a, Ansi(QStringLiteral("Режим")), 5, 2, 0, 3},
            {a, a, Ansi(QStringLiteral("Коррекция")), 5, 3, 1, 3},
            {uint16_t(a + 1), uint16_t(a + 1), Ansi(QStringLiteral("Поправка")), 5, 3, 0, 3},
            {uint16_t(a + 1), uint16_t(a + 1), Ansi(QStringLiteral("Ступень")), 5, 2, 1, 3},
            {uint16_t(a + 2), uint16_t(a + 2), Ansi(QStringLiteral("TW байт")), 5, 10, 0, 3},
            {uint16_t(a + 2), uint16_t(a + 2), Ansi(QStringLiteral("TW знаковый байт")), 5, 11, 1, 3},
            {uint16_t(a + 3), uint16_t(a + 3), Ansi(QStringLiteral("Смещение")), 5, 5, 0, 3},
            {uint16_t(a + 4), uint16_t(a + 4), Ansi(QStringLiteral("Счётчик импульсов")), 5, 6, 0, 3},
            {uint16_t(a + 6), uint16_t(a + 6), Ansi(QStringLiteral("Баланс")), 5, 7, 0, 3},
            {uint16_t(a + 8), uint16_t(a + 8), Ansi(QStringLiteral("Коэффициент")), 4, 8, 0, 3},
            {uint16_t(a + 10), uint16_t(a + 10), Ansi(QStringLiteral("Объект")), 5, 9, 4, 3},
            {uint16_t(a + 14), uint16_t(a + 14), Ansi(QStringLiteral("Часы")), 5, 12, 0, 3},
            {uint16_t(a + 18), uint16_t(a + 18), Ansi(QStringLiteral("Расход")), 5, 13, 0, 3},
            {uint16_t(a + 22), uint16_t(a + 22), Ansi(QStringLiteral("Команда")), 5, 4, 0, 2},
            {uint16_t(a + 23), uint16_t(a + 23), Ansi(QStringLiteral("Резерв")), 5, 14, 0, 3},
        });
        return;
    }

    // The values land as four floats from kControlPointBase, which the FBD motion step later
    // overwrites in order.
    SetControlPoints({
        {10, Ansi(QStringLiteral("Температура подачи")), 65.4f},
        {10, Ansi(QStringLiteral("Температура обратки")), 48.1f},
        {100, Ansi(QStringLiteral("Давление, бар")), 2.35f},
        {1, Ansi(QStringLiteral("Наружная температура")), -7.0f},
    });
    // The first set point is the motion's controlled target and the third is AO2's.
    SetSetPoints({
        {10, 300, 900, Ansi(QStringLiteral("Уставка подачи")), 70.0f},
        {1, 0, 1, Ansi(QStringLiteral("Режим лето")), 0.0f},
        {100, 50, 600, Ansi(QStringLiteral("Давление max")), 4.5f},
    });
    SetCoil(kEventCoilBase + 1, true);
    SetCoil(kEventCoilBase + 4, true);

    // These records already exist from the constructor; the text is cut or padded to
    // kFileRecordBytes.
    SetFileRecord(0xFFFE, 256, Ansi(QStringLiteral("Котельная, демонстрация")));
    SetFileRecord(0xFFFF, 256, Ansi(QStringLiteral("Событие 1: перегрев")));
    SetFileRecord(16, 0, Ansi(QStringLiteral("Схема 1")));

    QByteArray info;
    // 32 + 8 + 26 = 66 bytes, the project-info block's size.
    PutText(info, Ansi(QStringLiteral("Демо-проект")), 32);
    PutText(info, "1.0", 8);
    PutText(info, "15.03.2024", 26);
    SetUserBlock(kCmdProjectInfo, info);

    QByteArray table;
    // The header is 32 and the count is 3, followed by 32 resistances and 32 temperatures: 132
    // bytes, the table's write size, which SetUserBlock pads to 134.
    PutLe16(table, 32);
    PutLe16(table, 3);
    const uint16_t r[3] = {1000, 1078, 1155};
    const int16_t t[3] = {0, 20, 40};
    for (int i = 0; i < 32; ++i)
        PutLe16(table, i < 3 ? r[i] : 0);
    for (int i = 0; i < 32; ++i)
        PutLe16(table, uint16_t(i < 3 ? t[i] : 0));
    SetUserBlock(kCmdReadUserTable, table);

    QByteArray filter;
    // 8 floats and 8 words make 64 bytes, the filter's write size.
    for (int k = 0; k < 8; ++k)
        PutLeFloat(filter, 0.5f);
    for (int k = 0; k < 8; ++k)
        PutLe32(filter, 0);
    SetUserBlock(kCmdReadSensorFilter, filter);
}

/*
 * Runs Modbus TCP exchanges with controllers, one session per controller, and keeps those sessions
 * in a list. Construction copies the controller's address, type and value area from the shared
 * state. UpdateLink is then called repeatedly: it drives a non-blocking connect and, once
 * connected, reads the identification block if it is empty. Every register, coil, file record and
 * user function 0x68 request goes through Transact, which leaves a text in m_lastError and a kind
 * in m_fault on failure and writes to a traffic log while logging is on. TPlcSessionList finds
 * sessions by IP address and pushes the Modbus port, local interface, answer timeout and stop flag
 * both to existing sessions and to the ones it creates later.
 */
#include "plc/Thdplc.h"

#include "plc/Recordbytes.h"
#include "shell/Serlog.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace {

using TClock = std::chrono::steady_clock;

// Texts of the link and the exchange; the log and the map windows show them.
const QString kNoAnswer = QStringLiteral("Нет ответа...");
const QString kSendFailed = QStringLiteral("Не удалось послать запрос...");
const QString kPeerClosed = QStringLiteral("Произошла ошибка...Отключение...");
const QString kReceiveFailed = QStringLiteral("Не удалось прочитать...Отключение...");
const QString kDataError = QStringLiteral("Ошибка в данных MODBUS ответа...");
// This text differs from kDataError; UserWrite uses it when the answer to a write fails its check.
const QString kWriteDataError = QStringLiteral("Ошибка в данных MODBUS ответа ...");
const QString kAnswerError = QStringLiteral("Ошибка в ответе...");
// This text differs from kAnswerError; UserWrite uses it when the controller reports that it did
// not take the data.
const QString kWriteAnswerError = QStringLiteral("Ошибка в ответе ...");
const QString kInterrupted = QStringLiteral("Операция прервана...");
const QString kOk = QStringLiteral("OK");

QString Hex4(quint16 value)
{
    // Formats the value in base 16, padded with zeros to four digits and upper-cased: 0x1a gives
    // "001A".
    return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper();
}

// Serial number of an identification block: 0 = not identified.
quint32 SerialOf(const TPlcSharedState::TIdentBytes &ident)
{
    // Bytes 2 and 3 are weighted in decimal and bytes 4..5 form a 16-bit number, low byte first:
    // ident[2]=1, ident[3]=2, ident[4]=0x34, ident[5]=0x12 gives 100000 + 2000 + 4660 = 106660.
    return ident[2] * 100000u + ident[3] * 1000u + quint32(ident[4] | (ident[5] << 8));
}

QByteArrayView View(const quint8 *data, int size)
{
    // Wraps the bytes without copying them, so the data must live as long as the view does.
    return QByteArrayView(reinterpret_cast<const char *>(data), size);
}

// Reads the device and inode of the file the path names, using POSIX stat on the file-system
// encoding of the path. On failure, for example when the file is gone, it returns false and leaves
// both outputs unchanged.
bool StatFile(const QString &path, quint64 &device, quint64 &inode)
{
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    device = quint64(st.st_dev);
    inode = quint64(st.st_ino);
    return true;
}

} // namespace

// ===========================================================================
// TPlcSession

TPlcSession::TPlcSession(std::shared_ptr<TPlcSharedState> plc, QString localInterfaceAddress)
    : m_plc(std::move(plc)), m_localAddress(std::move(localInterfaceAddress))
{
    // Without shared state the snapshot fields keep their defaults, and ControllerActive stays
    // false.
    if (m_plc) {
        m_ip = m_plc->Ip();
        m_plcType = m_plc->Type.load();
        const TPlcSharedState::TCVarArea area = m_plc->CVarArea();
        m_cvarAreaStart = area.Start;
        m_cvarAreaLength = area.Length;
        // A session made by a new thread (address change, move, restart)
        // logs as the user last asked; the flag only changes by a task.
        m_logOn = m_plc->UseLog.load();
    }
    // The UDP peer is the controller's IP parsed from its text, with the fixed port kUdpPort.
    ParseIpLooseStr(m_udpAddress.Ip, m_ip);
    m_udpAddress.Port = kUdpPort;
}

TPlcSession::~TPlcSession()
{
    // Closing the client here ends the TCP link whenever a session is destroyed, including through
    // TPlcSessionList::Remove or Clear.
    if (m_client)
        m_client->Disconnect();
}

void TPlcSession::SetTickSource(TTickSource tick)
{
    // A tick source set here replaces the steady clock in every later Tick call.
    m_tick = std::move(tick);
}

quint32 TPlcSession::Tick() const
{
    if (m_tick)
        return m_tick();
    // This is milliseconds of the steady clock cut to 32 bits, so the value wraps; differences
    // taken as quint32, as in UpdateLink, stay correct across the wrap.
    return quint32(std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now().time_since_epoch()).count());
}

bool TPlcSession::ControllerActive() const
{
    // A controller counts as active only when shared state exists, its Active flag is set and its
    // Removed flag is clear.
    return m_plc && m_plc->Active.load() && !m_plc->Removed.load();
}

void TPlcSession::SetLastError(const QString &text)
{
    // The text is kept for the caller and, only while logging is on, also written to the traffic
    // log.
    m_lastError = text;
    Log(text);
}

bool TPlcSession::Refuse(const QString &text)
{
    // Always returns false, so a check can record its reason and fail with a single return
    // statement.
    SetLastError(text);
    return false;
}

bool TPlcSession::Interrupted()
{
    return Refuse(kInterrupted);
}

// ---------------------------------------------------------------------------
// Traffic log

void TPlcSession::SetLog(bool on)
{
    // Turning logging on opens the writer at once instead of at the first line.
    m_logOn = on;
    if (on) {
        LogWriter();
        return;
    }
    // Turning logging off disables the writer and forgets the file identity, so the next time
    // logging is turned on the file is opened and stat-ed again.
    if (m_log)
        m_log->SetEnabled(false);
    m_logFileKnown = false;
}

void TPlcSession::OpenLogWriter(const QString &path)
{
    // A new writer is made only when there is none or the path changed; otherwise the same writer
    // is opened again.
    if (!m_log || m_log->FileName() != path) {
        m_log = std::make_unique<TSerLog>(path);
        m_log->SetShowCharacters(true);
    }
    // The file counts as known only when the open succeeded and stat read its identity; while it
    // is unknown, each LogWriter call tries to open it again.
    m_logFileKnown = m_log->Open() && StatFile(path, m_logDevice, m_logInode);
}

// The writer for the next line, or none. The path is asked afresh each time:
// the user interface may move the controller's folder while we log. The log
// stays open between lines, so a file deleted (or replaced) by the user would
// swallow every later line; such a file is opened again by its name.
TSerLog *TPlcSession::LogWriter()
{
    if (!m_logOn || !m_plc)
        return nullptr;
    const QString path = m_plc->LogPath();
    if (path.isEmpty()) {
        // An empty path drops the writer entirely, so no line is written until a path appears.
        m_log.reset();
        m_logFileKnown = false;
        return nullptr;
    }
    // The file is reopened when there is no writer, the path changed, the writer is disabled or
    // the file identity is unknown.
    if (!m_log || m_log->FileName() != path || !m_log->IsEnabled() || !m_logFileKnown) {
        OpenLogWriter(path);
    } else {
        quint64 device = 0;
        quint64 inode = 0;
        // If stat fails or the device or inode differ, a deleted or replaced file is opened again
        // by its name. For example, a file deleted and then recreated with a new inode gets
        // reopened here.
        if (!StatFile(path, device, inode) || device != m_logDevice || inode != m_logInode)
            OpenLogWriter(path);
    }
    // Only an enabled writer is handed out, so a failed open suppresses the line instead of
    // writing to a closed file.
    return m_log->IsEnabled() ? m_log.get() : nullptr;
}

void TPlcSession::WriteLogLine(const QString &text)
{
    if (TSerLog *log = LogWriter())
        log->WriteLine(text);
}

void TPlcSession::Log(const QString &text)
{
    // Log checks the flag before the path lookup and stat that WriteLogLine triggers.
    if (m_logOn)
        WriteLogLine(text);
}

// ---------------------------------------------------------------------------
// Link

bool TPlcSession::UpdateLink()
{
    // An inactive or removed controller drops its client and reports fault kind Other. UpdateLink
    // then stays false until the controller is active again.
    if (!ControllerActive()) {
        if (m_client) {
            m_client->Disconnect();
            m_client.reset();
        }
        m_linkState = kNoClient;
        m_fault = TPollFault::Of(TPollFaultKind::Other);
        return false;
    }

    // The client is made lazily. Its state is kNotConnected, so the branch below starts a connect
    // in this same call.
    if (!m_client) {
        m_client = std::make_unique<TTcpClient>();
        m_linkState = kNotConnected;
        Log(QStringLiteral("Создан TCP клиент"));
    }

    // The link runs as a state machine: kNotConnected starts a connect and becomes kConnecting.
    // Each call then polls for 1 ms, and success gives kConnected. UpdateLink returns true only
    // once connected and identified.
    if (m_linkState == kConnecting) {
        if (!m_client->PollConnect(1)) {
            // A connect still under way keeps the reason the link went
            // down; one that failed or ran out of time gives its own.
            const int code = m_client->ErrorCode();
            // Unsigned subtraction survives the tick wrap: a start of 0xFFFFFF00 and a current
            // tick of 0x100 give 0x200, that is 512 ms.
            const bool timeUp = quint32(Tick() - m_connectStartTick) > kConnectTimeoutMs;
            if (code != ETIMEDOUT)
                m_fault = ConnectFault(code);
            else if (timeUp)
                m_fault = TPollFault::Of(TPollFaultKind::Timeout);
            // Even a connect that already failed with its own code stays kConnecting until the
            // time is up, so a new attempt starts at most once per kConnectTimeoutMs.
            if (!timeUp)
                return false;
            // Once the time is up, the client is closed and the state returns to kNotConnected, so
            // the next call begins a fresh connect.
            m_client->Disconnect();
            m_linkState = kNotConnected;
            Log(QStringLiteral("Не удалось выполнить TCP подключение  к ") + m_ip);
            return false;
        }
        m_linkState = kConnected;
        Log(QStringLiteral("Успешное TCP подключение  к ") + m_ip);
    } else if (m_linkState != kConnected) {
        // An empty local address binds to all interfaces, and local port 0 lets the system choose.
        const QString local = m_localAddress.isEmpty() ? QStringLiteral("0.0.0.0") : m_localAddress;
        if (!m_client->BeginConnect(local, 0, m_ip, m_modbusPort)) {
            m_linkState = kNotConnected;
            // A connect that cannot even start records its reason; the state stays kNotConnected,
            // so the next call tries again.
            m_fault = ConnectFault(m_client->ErrorCode());
            return false;
        }
        m_linkState = kConnecting;
        m_connectStartTick = Tick();
        Log(QStringLiteral("Выполняется TCP подключение  к ") + m_ip);
        // The connect has only started here, so this returns false; success is seen by a later
        // call polling in kConnecting.
        return false;
    }

    // Connected: identify the controller whenever its block is empty (first
    // connection, or cleared by a broken link).
    if (SerialOf(m_plc->Ident()) != 0)
        return true;
    TPlcSharedState::TIdentBytes ident{};
    // A failed identification leaves the block empty, so the next call reads it again. If the link
    // broke during the read, the next call reconnects instead.
    if (!ReadHoldingRegisters(kIdentAddress, kIdentRegisters, ident))
        return false;
    m_plc->SetIdent(ident);
    return true;
}

// ---------------------------------------------------------------------------
// Exchange

TPollFault TPlcSession::ConnectFault(int code)
{
    // Only ECONNREFUSED gets its own kind; every other code is reported as Other.
    return TPollFault::Of(code == ECONNREFUSED ? TPollFaultKind::Refused : TPollFaultKind::Other);
}

bool TPlcSession::BreakLink(const QString &text, TPollFaultKind why)
{
    // Setting the state to kNotConnected makes the next UpdateLink start a new connect.
    if (m_client)
        m_client->Disconnect();
    m_linkState = kNotConnected;
    m_fault = TPollFault::Of(why);
    SetLastError(text);
    // Whatever answers after the reconnection is identified afresh.
    if (m_plc)
        m_plc->ClearIdent();
    // Always returns false, so the caller can return the call directly.
    return false;
}

// A byte stream that holds no Modbus frame where one must start (junk after
// an over-long answer, say): nothing in it tells where the next frame
// begins, so what is queued is thrown away and the exchange refused.
bool TPlcSession::RefuseStream(TModbusAdu &answer, int &expected, int held, const QString &why)
{
    // Queued bytes are discarded and answer.Length is 0. expected reports how many bytes had
    // arrived, which is useful for diagnostics.
    m_client->DrainInput();
    answer.Length = 0;
    expected = held;
    m_fault = TPollFault::Of(TPollFaultKind::Other);
    SetLastError(kDataError);
    Log(QStringLiteral("MBAP: ") + why);
    return false;
}

bool TPlcSession::TakeAnswer(TModbusAdu &answer, int &expected, int wanted)
{
    // Both the length and expected become the wanted size; any bytes received after it in the
    // buffer are ignored.
    answer.Length = wanted;
    expected = wanted;
    if (TSerLog *log = m_logOn ? LogWriter() : nullptr)
        log->LogReceived(answer.Bytes.data(), wanted);
    return true;
}

bool TPlcSession::NoAnswer(int &expected)
{
    // Setting expected to 0 tells the caller that nothing of its answer arrived.
    expected = 0;
    m_fault = TPollFault::Of(TPollFaultKind::Timeout);
    SetLastError(kNoAnswer);
    return false;
}

// Our frame is whole (frame bytes, as its MBAP length says) but is not the
// answer of expected bytes: an exception answer, or a frame too short or
// too long for the request. Refused as it is, at once.
bool TPlcSession::RefuseFrame(TModbusAdu &answer, int &expected, int frame)
{
    // The wanted size is saved before expected is overwritten, because the message reports both
    // sizes.
    const int wanted = expected;
    answer.Length = frame;
    expected = frame;
    m_fault = TPollFault::Of(TPollFaultKind::Other);
    SetLastError(QStringLiteral("Принято %1 байтов вместо %2").arg(frame).arg(wanted));
    // Only a frame of exception size is logged as received and checked for the flag. Byte 7 is the
    // Modbus function code and byte 8 the exception code, after the 7-byte MBAP header.
    if (frame == kExceptionAnswerSize) {
        if (TSerLog *log = m_logOn ? LogWriter() : nullptr)
            log->LogReceived(answer.Bytes.data(), frame);
        if (answer.Bytes[7] & kExceptionFlag) {
            m_exceptionCode = answer.Bytes[8];
            m_fault = TPollFault::Of(TPollFaultKind::Exception, m_exceptionCode);
            SetLastError(QStringLiteral("Исключение MODBUS номер: %1").arg(m_exceptionCode));
        }
    }
    return false;
}

// The wait ended (time up) with held bytes in hand and no whole frame of
// ours among them: the start of ours is a short answer, the start of another
// transaction's frame is none. What is still queued is thrown away so that
// the next exchange starts at a frame.
bool TPlcSession::FinishWithoutFrame(const TModbusAdu &request, TModbusAdu &answer, int &expected, int held)
{
    m_client->DrainInput();
    // The transaction id sits in the first two bytes, so at least 2 bytes are needed to tell the
    // frame is ours. For example, 5 of our 12 wanted bytes give the message "5 instead of 12" and
    // set expected to 5.
    const bool ours = held >= 2 && answer.TransactionId() == request.TransactionId();
    answer.Length = ours ? held : 0;
    if (!ours)
        return NoAnswer(expected);
    m_fault = TPollFault::Of(TPollFaultKind::Other);
    SetLastError(QStringLiteral("Принято %1 байтов вместо %2").arg(held).arg(expected));
    expected = held;
    return false;
}

// One send, then poll() and recv() into the answer buffer until the frame at
// its front is whole by its MBAP length. Frames of other transactions (answers
// a controller sent after we had given up on them) are taken out whole and
// the wait goes on; bytes received after our frame belong to no request and
// are dropped with the buffer.
bool TPlcSession::Transact(const TModbusAdu &request, TModbusAdu &answer, int &expected, int timeoutMs)
{
    // Error state is reset first, because callers read m_lastError and m_exceptionCode after a
    // false return.
    m_lastError.clear();
    m_exceptionCode = 0;
    // These two early returns leave m_lastError empty and m_fault unchanged. A lost connection
    // only resets the state, so UpdateLink reconnects.
    if (!m_client)
        return false;
    if (!m_client->IsConnected()) {
        m_linkState = kNotConnected;
        return false;
    }
    m_fault = {};
    const int wanted = expected;
    // A request needs at least 8 bytes (7 of MBAP plus the function code). The answer must be at
    // least exception size, and both must fit the kAduSize buffer.
    if (request.Length < 8 || request.Length > kAduSize || wanted < kExceptionAnswerSize || wanted > kAduSize)
        return Refuse(QStringLiteral("Недопустимая длина запроса (%1) или ответа (%2)").arg(request.Length).arg(wanted));

    // The minimum timeout is written back to the member, so it holds for every later exchange as
    // well.
    if (m_answerTimeout < kMinAnswerTimeoutMs)
        m_answerTimeout = kMinAnswerTimeoutMs;
    // A timeoutMs of 0 selects the session's answer timeout.
    const int waitMs = timeoutMs != 0 ? timeoutMs : m_answerTimeout;

    if (m_logOn) {
        WriteLogLine(QStringLiteral(" Посылаем байт: %1, ждем ответа длиной %2 байт").arg(request.Length).arg(wanted));
        if (TSerLog *log = LogWriter())
            log->LogSent(request.Bytes.data(), request.Length);
    }

    // A peer that closed since the last exchange is found by the receive
    // below (0 bytes): no look at the socket before the send.
    if (!m_client->SendAll(request.Bytes.data(), request.Length, TTcpClient::kSendTimeoutMs, m_stop)) {
        const int code = m_client->ErrorCode();
        return BreakLink(kSendFailed, code == EPIPE || code == ECONNRESET ? TPollFaultKind::Closed
                                                                          : TPollFaultKind::Other);
    }

    // After a stop request, this default flag replaces m_stop in the receive call. Together with a
    // deadline already in the past, the next receive only takes what is queued.
    static const TStopFlag kNoStop;
    // The deadline is fixed for the whole exchange, so frames of other transactions do not extend
    // the wait.
    auto deadline = TClock::now() + std::chrono::milliseconds(waitMs);
    bool stopped = false;
    answer.Length = 0;
    int held = 0; // bytes at the front of answer, from the start of a frame
    for (;;) {
        // The MBAP length field ends at byte 6, so from 6 held bytes on the size of the front
        // frame can be decoded.
        while (held >= 6) {
            int frame = 0;
            QString why;
            if (DecodeFrameLength(View(answer.Bytes.data(), held), frame, why) != TDecode::Ok)
                return RefuseStream(answer, expected, held, why);
            // The front frame is still partial, so the loop receives more bytes.
            if (held < frame)
                break;
            if (answer.TransactionId() == request.TransactionId()) {
                // Bytes behind our frame belong to no request of ours; what
                // of them is still on its way must not start the next answer.
                if (held > frame)
                    m_client->DrainInput();
                // An exception answer is recognised by its size together with the flag in the
                // function code. Only a normal answer of exactly the wanted size is taken.
                const bool exception = frame == kExceptionAnswerSize && (answer.Bytes[7] & kExceptionFlag);
                if (frame == wanted && !exception)
                    return TakeAnswer(answer, expected, wanted);
                return RefuseFrame(answer, expected, frame);
            }
            // A frame of another transaction is removed from the front of the buffer. For example,
            // 20 held bytes with a 12-byte foreign frame leave 8 bytes at offset 0, which are
            // checked again in the next pass.
            std::memmove(answer.Bytes.data(), answer.Bytes.data() + frame, size_t(held - frame));
            held -= frame;
        }

        // A frame is at most kAduSize bytes, so while it is not whole there
        // is room for the rest of it.
        int got = 0;
        const TWaitResult r = m_client->ReceiveAvailable(answer.Bytes.data() + held, kAduSize - held, got, deadline,
                                                         stopped ? kNoStop : m_stop);
        switch (r) {
        case TWaitResult::Ready:
            // The new bytes are appended after those already held and decoded on the next loop
            // pass.
            held += got;
            break;
        case TWaitResult::Closed:
            return BreakLink(kPeerClosed, TPollFaultKind::Closed);
        case TWaitResult::Error:
            return BreakLink(kReceiveFailed, TPollFaultKind::Other);
        case TWaitResult::Stopped:
            // The thread is asked to stop: no more waiting, but an answer
            // already queued is still taken (one more look, without a wait).
            stopped = true;
            deadline = TClock::time_point();
            break;
        case TWaitResult::Timeout:
            // After a stop, the second empty look ends the exchange as interrupted, with input
            // drained and nothing taken.
            if (stopped) {
                m_client->DrainInput();
                answer.Length = 0;
                expected = 0;
                return Interrupted();
            }
            // Without a stop, a timeout hands the bytes held so far to FinishWithoutFrame.
            return FinishWithoutFrame(request, answer, expected, held);
        }
    }
}

// ---------------------------------------------------------------------------
// Registers, coils, file records

bool TPlcSession::ReadHoldingRegisters(quint16 address, int count, std::span<quint8> buffer)
{
    // The log text is formatted only while logging is on.
    if (m_logOn)
        Log(QStringLiteral("Чтение HoldingRegisters (3): адрес 0x%1 регистров: %2").arg(Hex4(address)).arg(count));
    if (count < 1 || count > kMaxReadRegisters)
        return Refuse(QStringLiteral("Недопустимое количество регистров: %1 (допустимо от 1 до %2)")
                          .arg(count).arg(kMaxReadRegisters));
    // The block must end by 0xFFFF: address 0xFFF0 with 16 registers gives exactly 0x10000 and
    // passes, while 17 registers are refused.
    if (int(address) + count > 0x10000)
        return Refuse(QStringLiteral("Регистры за пределами адреса 0xFFFF: адрес 0x%1, регистров %2")
                          .arg(Hex4(address)).arg(count));
    // The buffer needs two bytes per register.
    if (buffer.size() < size_t(2 * count))
        return Refuse(QStringLiteral("Недостаточный размер буфера ответа"));

    TModbusAdu request;
    BuildRead(request, NextTransactionId(), kFnReadHoldingRegisters, address, quint16(count));
    TModbusAdu answer;
    int expected = ReadAnswerLength(kFnReadHoldingRegisters, count);
    if (!Transact(request, answer, expected)) {
        Log(m_lastError);
        return false;
    }
    if (!CheckReadAnswer(request, answer))
        return Refuse(kDataError);
    // Register data starts at byte 9, after 7 MBAP bytes, the function code and the byte count.
    // The bytes are copied in the order they were received.
    std::copy_n(answer.Bytes.begin() + 9, 2 * count, buffer.begin());
    Log(kOk);
    return true;
}

bool TPlcSession::WriteHoldingRegisters(quint16 address, int count, QByteArrayView data, int timeoutMs)
{
    if (m_logOn)
        Log(QStringLiteral("Запись HoldingRegisters (16): адрес 0x%1 регистров: %2").arg(Hex4(address)).arg(count));
    if (count < 1 || count > kMaxWriteRegisters)
        return Refuse(QStringLiteral("Недопустимое количество регистров: %1 (допустимо от 1 до %2)")
                          .arg(count).arg(kMaxWriteRegisters));
    if (int(address) + count > 0x10000)
        return Refuse(QStringLiteral("Регистры за пределами адреса 0xFFFF: адрес 0x%1, регистров %2")
                          .arg(Hex4(address)).arg(count));
    // Data beyond 2 * count bytes is ignored, because only data.first(2 * count) is sent.
    if (data.size() < 2 * count)
        return Refuse(QStringLiteral("Недостаточно данных для записи"));

    TModbusAdu request;
    BuildWriteRegisters(request, NextTransactionId(), address, data.first(2 * count));
    TModbusAdu answer;
    int expected = kWriteAnswerSize;
    // Unlike the reads, a failed write is not logged again here.
    if (!Transact(request, answer, expected, timeoutMs))
        return false;
    if (!CheckWriteAnswer(request, answer)) {
        // This check failure sets the text without logging it, unlike Refuse.
        m_lastError = kAnswerError;
        return false;
    }
    return true;
}

bool TPlcSession::ReadBits(quint8 function, quint16 address, int count, std::span<quint8> buffer, bool packed)
{
    if (m_logOn && function == kFnReadDiscreteInputs)
        Log(QStringLiteral("Чтение Discrete Inputs (2): adr=%1 cnt=%2").arg(address).arg(count));
    else if (m_logOn)
        Log(QStringLiteral("Чтение Coils (1): adr=%1 cnt=%2").arg(address).arg(count));
    if (count < 1 || count > kMaxReadBits)
        return Refuse(QStringLiteral("Недопустимое количество битов: %1 (допустимо от 1 до %2)")
                          .arg(count).arg(kMaxReadBits));
    if (int(address) + count > 0x10000)
        return Refuse(QStringLiteral("Биты за пределами адреса 65535: адрес %1, битов %2").arg(address).arg(count));
    // Bits are packed eight per byte, rounded up: 10 bits take 2 bytes.
    const int packedBytes = (count + 7) / 8;
    // Unpacked output needs one byte per bit, and packed output one byte per eight bits.
    if (buffer.size() < size_t(packed ? packedBytes : count))
        return Refuse(QStringLiteral("Недостаточный размер буфера ответа"));

    TModbusAdu request;
    BuildRead(request, NextTransactionId(), function, address, quint16(count));
    TModbusAdu answer;
    int expected = ReadAnswerLength(function, count);
    if (!Transact(request, answer, expected)) {
        Log(m_lastError);
        return false;
    }
    if (!CheckReadAnswer(request, answer))
        return Refuse(kDataError);
    if (packed) {
        // Packed output copies the bytes as the controller sent them, starting at byte 9.
        std::copy_n(answer.Bytes.begin() + 9, packedBytes, buffer.begin());
    } else {
        for (int k = 0; k < count; ++k)
            buffer[size_t(k)] = quint8(GetBit(answer, quint16(k)));
    }
    Log(kOk);
    return true;
}

bool TPlcSession::ReadCoils(quint16 address, int count, std::span<quint8> buffer)
{
    // ReadCoils and ReadDiscreteInputs give one byte per bit; ReadCoilBits gives the packed bytes.
    return ReadBits(kFnReadCoils, address, count, buffer, false);
}

bool TPlcSession::ReadDiscreteInputs(quint16 address, int count, std::span<quint8> buffer)
{
    return ReadBits(kFnReadDiscreteInputs, address, count, buffer, false);
}

bool TPlcSession::ReadCoilBits(quint16 address, int count, std::span<quint8> buffer)
{
    return ReadBits(kFnReadCoils, address, count, buffer, true);
}

bool TPlcSession::WriteCoil(quint16 address, bool on)
{
    Log(QStringLiteral("Запись Coil (1): adr=%1").arg(address));
    TModbusAdu request;
    BuildWriteCoil(request, NextTransactionId(), address, on);
    TModbusAdu answer;
    ClearHeader(answer);
    int expected = kWriteAnswerSize;
    if (!Transact(request, answer, expected)) {
        Log(m_lastError);
        return false;
    }
    if (!CheckWriteCoilAnswer(request, answer))
        return Refuse(kDataError);
    Log(kOk);
    return true;
}

bool TPlcSession::ReadFileRecord(quint16 file, quint16 record, QString &text)
{
    // The text is cleared first, so any failure returns it empty.
    text.clear();
    Log(QStringLiteral("Чтение текста fn=0x%1 recnum=%2").arg(Hex4(file)).arg(record));
    TModbusAdu request;
    BuildReadFileRecord(request, NextTransactionId(), file, record);
    TModbusAdu answer;
    int expected = kFileRecordAnswerSize;
    if (!Transact(request, answer, expected))
        return false;
    if (!CheckReadFileRecordAnswer(request, answer))
        return Refuse(kDataError);
    // The record text starts at byte 11 of the answer and is kFileRecordBytes long.
    text = ZeroPaddedText(View(answer.Bytes.data() + 11, kFileRecordBytes));
    return true;
}

// ---------------------------------------------------------------------------
// The user function 0x68

bool TPlcSession::UserExchange(const TModbusAdu &request, int dataLength, int timeoutMs, std::span<quint8> buffer)
{
    TModbusAdu answer;
    // The answer size follows from the data length. Callers must pass a buffer of at least
    // dataLength bytes: UserRead checks this, and ReadFlashBlock sizes its array exactly.
    int expected = UserAnswerLength(dataLength);
    if (!Transact(request, answer, expected, timeoutMs))
        return false;
    if (!CheckUserAnswer(request, answer, dataLength)) {
        m_lastError = kDataError;
        return false;
    }
    // Data starts at byte 9 and is copied only after the answer passed its check, so the buffer
    // keeps its old contents on any failure.
    std::copy_n(answer.Bytes.begin() + 9, dataLength, buffer.begin());
    return true;
}

bool TPlcSession::UserRead(quint8 command, std::span<quint8> buffer, int dataLength, int timeoutMs)
{
    Log(QStringLiteral("Read user (0x68): CMD %1").arg(command));
    // A data length of 0 is allowed; it asks for an answer that carries no data.
    if (dataLength < 0 || dataLength > kMaxUserData || buffer.size() < size_t(dataLength))
        return Refuse(QStringLiteral("Недопустимая длина ответа: %1").arg(dataLength));
    TModbusAdu request;
    BuildUserCommand(request, NextTransactionId(), command);
    return UserExchange(request, dataLength, timeoutMs, buffer);
}

bool TPlcSession::UserReadIndexed(quint8 command, quint16 index, std::span<quint8> buffer, int dataLength)
{
    Log(QStringLiteral("Read user (0x68): CMD %1 index %2").arg(command).arg(index));
    if (dataLength < 0 || dataLength > kMaxUserData || buffer.size() < size_t(dataLength))
        return Refuse(QStringLiteral("Недопустимая длина ответа: %1").arg(dataLength));
    TModbusAdu request;
    BuildUserCommandIndexed(request, NextTransactionId(), command, index);
    return UserExchange(request, dataLength, 0, buffer);
}

// A write form request whose answer carries 3 data bytes, the first 1 when
// the controller took the data.
bool TPlcSession::UserWrite(quint8 command, QByteArrayView data, int timeoutMs)
{
    TModbusAdu request;
    QString why;
    // The builder refuses data it cannot frame; the message reports the data size.
    if (!BuildUserWrite(request, NextTransactionId(), command, data, &why))
        return Refuse(QStringLiteral("Недопустимая длина данных: %1").arg(data.size()));
    TModbusAdu answer;
    int expected = UserAnswerLength(3);
    if (!Transact(request, answer, expected, timeoutMs))
        return false;
    if (!CheckUserWriteAnswer(request, answer, 3)) {
        m_lastError = kWriteDataError;
        return false;
    }
    // Byte 9 is the first data byte of the answer, and it is 1 when the controller took the data.
    if (answer.Bytes[9] != 1) {
        m_lastError = kWriteAnswerError;
        return false;
    }
    return true;
}

bool TPlcSession::ReadUserBlock(quint8 command, std::span<quint8> buffer, const QString &failure, int timeoutMs)
{
    // The buffer size is the expected data length. On failure the detailed error is replaced by
    // the caller's text, which is also logged.
    if (UserRead(command, buffer, int(buffer.size()), timeoutMs))
        return true;
    SetLastError(failure);
    return false;
}

bool TPlcSession::ReadRunMode(quint8 &mode)
{
    std::array<quint8, 3> data{};
    if (!ReadUserBlock(kCmdReadRunMode, data, QStringLiteral("Не удалось прочитать режим ...")))
        return false;
    // The answer carries 3 data bytes, and only the first is the mode.
    mode = data[0];
    return true;
}

bool TPlcSession::ReadProjectInfo(TProjectInfoBytes &info)
{
    Log(QStringLiteral("Чтение структуры описания FBD проекта"));
    // The block is zeroed first. A read copies data only on success, so after a failure the block
    // stays zero.
    info.fill(0);
    return ReadUserBlock(kCmdReadProjectInfo, info,
                         QStringLiteral("Не удалось прочитать структуру описания FBD проекта..."));
}

bool TPlcSession::ReadNtp(TNtpBytes &ntp)
{
    Log(QStringLiteral("Чтение настроек NTP сервера"));
    ntp.fill(0);
    return ReadUserBlock(kCmdReadNtp, ntp, QStringLiteral("Не удалось прочитать настройки NTP сервера..."));
}

bool TPlcSession::WriteNtp(QByteArrayView data)
{
    Log(QStringLiteral("Запись настроек NTP"));
    // Data longer than kWriteSize is cut to kWriteSize; shorter data is refused.
    if (data.size() < TNtpSettings::kWriteSize)
        return Refuse(QStringLiteral("Недопустимая длина данных: %1").arg(data.size()));
    return UserWrite(kCmdWriteNtp, data.first(TNtpSettings::kWriteSize), kUserWriteTimeoutMs);
}

bool TPlcSession::ReadUserTable(TUserTableBytes &table)
{
    Log(QStringLiteral("Чтение таблицы пользователя"));
    table.fill(0);
    // A successful read overwrites the whole table, header included, so this header value remains
    // only when the read fails.
    table[0] = 32; // the header word, 32, low byte first
    return ReadUserBlock(kCmdReadUserTable, table, QStringLiteral("Не удалось прочитать таблицу пользователя..."));
}

bool TPlcSession::WriteUserTable(QByteArrayView data)
{
    Log(QStringLiteral("Запись таблицы пользователя"));
    if (data.size() < TUserTable::kWriteSize)
        return Refuse(QStringLiteral("Недопустимая длина данных: %1").arg(data.size()));
    return UserWrite(kCmdWriteUserTable, data.first(TUserTable::kWriteSize), kUserWriteTimeoutMs);
}

bool TPlcSession::ReadSensorFilter(TSensorFilterBytes &filter)
{
    Log(QStringLiteral("Чтение фильтрации и коррекции"));
    filter.fill(0);
    return ReadUserBlock(kCmdReadSensorFilter, filter,
                         QStringLiteral("Не удалось прочитать фильтрацию и коррекцию..."));
}

bool TPlcSession::WriteSensorFilter(QByteArrayView data)
{
    Log(QStringLiteral("Запись фильтрации и коррекции"));
    if (data.size() < TSensorFilter::kWriteSize)
        return Refuse(QStringLiteral("Недопустимая длина данных: %1").arg(data.size()));
    return UserWrite(kCmdWriteSensorFilter, data.first(TSensorFilter::kWriteSize), kUserWriteTimeoutMs);
}

bool TPlcSession::ReadFlashBlock(quint32 address, TFlashBlock &block)
{
    Log(QStringLiteral("Read flash user (0x68): ADR %1").arg(address));
    std::array<quint8, 4> data;
    plcbytes::Put32(data.data(), address);
    TModbusAdu request;
    // The 4-byte address travels as the data of a write-form request, and the answer carries the
    // block.
    BuildUserWrite(request, NextTransactionId(), kCmdReadFlashBlock, View(data.data(), int(data.size())));
    std::array<quint8, kFlashBlockSize + 2> received{};
    if (!UserExchange(request, int(received.size()), kFlashTimeoutMs, received))
        return false;
    // The answer holds kFlashBlockSize + 2 data bytes, and only the first kFlashBlockSize go to
    // the block.
    std::copy_n(received.begin(), block.size(), block.begin());
    return true;
}

bool TPlcSession::WriteFlashBlock(quint8 command, quint32 address, const TFlashBlock &block)
{
    Log(QStringLiteral("Write flash user (0x68): ADR %1").arg(address));
    // Only the pictures and program flash commands are accepted.
    if (command != kCmdWritePicturesFlash && command != kCmdWriteProgramFlash)
        return Refuse(QStringLiteral("Недопустимая команда записи FLASH: %1").arg(command));
    // The data sent is the 4-byte address followed by the whole block.
    std::array<quint8, 4 + kFlashBlockSize> data;
    plcbytes::Put32(data.data(), address);
    std::copy(block.begin(), block.end(), data.begin() + 4);
    return UserWrite(command, View(data.data(), int(data.size())), kFlashTimeoutMs);
}

bool TPlcSession::ClearPicturesFlash()
{
    std::array<quint8, 3> data{};
    // The three answer bytes are read and not used. The long flash timeout applies to this
    // request.
    return ReadUserBlock(kCmdClearPicturesFlash, data, QStringLiteral("Не удалось очистить FLASHpic ..."),
                         kFlashTimeoutMs);
}

bool TPlcSession::ClearProgramFlash()
{
    std::array<quint8, 3> data{};
    return ReadUserBlock(kCmdClearProgramFlash, data, QStringLiteral("Не удалось очистить FLASH ..."),
                         kFlashTimeoutMs);
}

bool TPlcSession::RestartFbd()
{
    std::array<quint8, 3> data{};
    return ReadUserBlock(kCmdRestartFbd, data, QStringLiteral("Не удалось перезапустить FBD ..."), kFlashTimeoutMs);
}

// ---------------------------------------------------------------------------
// Composite reads

bool TPlcSession::ReadIoState(TPlcIoState::TBytes &state)
{
    // A local buffer is used, so the caller's state stays unchanged if the read fails.
    TPlcIoState::TBytes local{};
    if (!ReadHoldingRegisters(kIoStateAddress, kIoStateRegisters, local))
        return false;
    state = local;
    return true;
}

// A controller may announce any count; a point past its value area has no
// register of its own, and a garbage count must not hold the thread.
quint32 TPlcSession::PointCount(const std::array<quint8, 4> &data, int capacity)
{
    // A negative capacity becomes 0. An announced count of 1000 with a capacity of 64 gives 64.
    return std::min(plcbytes::Get32(data.data()), quint32(std::max(capacity, 0)));
}

bool TPlcSession::ReadControlPointList(TControlPointList &list)
{
    Log(QStringLiteral("Чтение точек контроля"));
    list.Clear();
    std::array<quint8, 4> countData{};
    if (!UserRead(kCmdReadControlPointCount, countData, 4))
        return Refuse(QStringLiteral("Не удалось прочитать количество точек контроля..."));
    const quint32 count = PointCount(countData, kMaxControlPoints);
    for (quint32 i = 0; i < count; ++i) {
        // The stop flag is checked before each record. An interrupted or failed read returns false
        // with the records read so far left in the list.
        if (m_stop.Raised())
            return Interrupted();
        TControlPoint::TDescriptionBytes record{};
        if (!UserReadIndexed(kCmdReadControlPoint, quint16(i), record, int(record.size())))
            return false;
        list.Add(View(record.data(), int(record.size())));
    }
    return true;
}

bool TPlcSession::ReadSetPointList(TSetPointList &list)
{
    Log(QStringLiteral("Чтение точек регулирования"));
    list.Clear();
    std::array<quint8, 4> countData{};
    if (!UserRead(kCmdReadSetPointCount, countData, 4))
        return Refuse(QStringLiteral("Не удалось прочитать количество точек регулирования..."));
    const quint32 count = PointCount(countData, kMaxSetPoints);
    for (quint32 i = 0; i < count; ++i) {
        if (m_stop.Raised())
            return Interrupted();
        TSetPoint::TDescriptionBytes record{};
        if (!UserReadIndexed(kCmdReadSetPoint, quint16(i), record, int(record.size())))
            return false;
        list.Add(View(record.data(), int(record.size())));
    }
    return true;
}

int TPlcSession::FindSetPoint(const QString &caption, TSetPoint::TDescriptionBytes &description)
{
    // The result is the index of the first point whose caption matches, or one of the k... result
    // codes.
    if (!m_plc)
        return kNoController;
    Log(QStringLiteral("Поиск точки регулирования"));
    std::array<quint8, 4> countData{};
    if (!UserRead(kCmdReadSetPointCount, countData, 4)) {
        SetLastError(QStringLiteral("Не удалось прочитать количество точек регулирования..."));
        return kCountUnread;
    }
    const quint32 count = PointCount(countData, kMaxSetPoints);
    // Caption: byte 12 of the description, 80 bytes, zero-padded.
    constexpr int kCaptionOffset = 12;
    for (quint32 i = 0; i < count; ++i) {
        if (m_stop.Raised()) {
            // The stop is recorded as an interruption and returned as kDescriptionUnread.
            Interrupted();
            return kDescriptionUnread;
        }
        description.fill(0);
        if (!UserReadIndexed(kCmdReadSetPoint, quint16(i), description, int(description.size())))
            return kDescriptionUnread;
        const QString text = ZeroPaddedText(View(description.data() + kCaptionOffset, TSetPoint::kCaptionSize));
        // The first match wins, and later points are not read.
        if (SameCaption(text, caption))
            return int(i);
    }
    return kNotFound;
}

bool TPlcSession::ReadPointValues(std::optional<quint16> (*pointRegister)(qint64), int capacity, int count,
                                  std::vector<quint32> &values)
{
    // The count is clamped to 0..capacity, and values gets one zero per point before any read.
    count = std::clamp(count, 0, capacity);
    values.assign(size_t(count), 0);
    for (int first = 0; first < count;) {
        // The stop flag is not checked before the first request, only between requests. After an
        // interruption, the points not yet read stay 0.
        if (first > 0 && m_stop.Raised())
            return Interrupted();
        // Points are read in batches: 25 points at 10 per request would take requests of 10, 10
        // and 5.
        const int k = std::min(count - first, kPointsPerRequest);
        // count is within the area, so every point of the request is too.
        const quint16 address = *pointRegister(first);
        std::array<quint8, 4 * kPointsPerRequest> data{};
        // Each point takes 2 registers, that is 4 bytes, so one request reads 2 * k registers.
        if (!ReadHoldingRegisters(address, 2 * k, data))
            return false;
        for (int i = 0; i < k; ++i)
            values[size_t(first + i)] = GetRegisterData<quint32>(data.data() + 4 * i);
        first += k;
    }
    return true;
}

bool TPlcSession::ReadControlPointValues(int count, std::vector<quint32> &values)
{
    Log(QStringLiteral("Чтение значений точек контроля"));
    return ReadPointValues(ControlPointRegister, kMaxControlPoints, count, values);
}

bool TPlcSession::ReadSetPointValues(int count, std::vector<quint32> &values)
{
    Log(QStringLiteral("Чтение значений точек регулирования"));
    return ReadPointValues(SetPointRegister, kMaxSetPoints, count, values);
}

bool TPlcSession::ReadKorChannel(int index, TLmrItem &item)
{
    Log(QStringLiteral("Чтение записи LM_Record: %1").arg(index));
    TLmrItem::TBytes bytes{};
    // A read failure replaces the detailed error. A decode failure returns false without setting a
    // text.
    if (!ReadHoldingRegisters(KorChannelAddress(index), kKorChannelRegisters, bytes))
        return Refuse(QStringLiteral("Не удалось прочитать LM_Record ..."));
    return TLmrItem::Decode(View(bytes.data(), int(bytes.size())), item);
}

// ===========================================================================
// TPlcSessionList

void TPlcSessionList::SetLocalInterfaceAddress(const QString &address)
{
    // Each setter stores the value for sessions created later and pushes it to every existing
    // session.
    m_localAddress = address;
    for (const auto &session : m_sessions)
        session->SetLocalInterfaceAddress(address);
}

void TPlcSessionList::SetModbusPort(quint16 port)
{
    m_modbusPort = port;
    for (const auto &session : m_sessions)
        session->SetModbusPort(port);
}

void TPlcSessionList::SetAnswerTimeout(int ms)
{
    // The same minimum that a session enforces in Transact is applied here.
    m_answerTimeout = std::max(ms, int(TPlcSession::kMinAnswerTimeoutMs));
    for (const auto &session : m_sessions)
        session->SetAnswerTimeout(m_answerTimeout);
}

void TPlcSessionList::SetStopFlag(const TStopFlag &stop)
{
    m_stop = stop;
    for (const auto &session : m_sessions)
        session->SetStopFlag(stop);
}

void TPlcSessionList::Clear()
{
    // Each session is destroyed in turn, so every client is disconnected before the vector is
    // emptied.
    for (auto &session : m_sessions)
        session.reset();
    m_sessions.clear();
}

TPlcSession *TPlcSessionList::Get(int index) const
{
    if (index < 0 || index >= Count())
        return nullptr;
    return m_sessions[size_t(index)].get();
}

// Removing the entry destroys the session and closes its link. A pointer the list does not hold is
// ignored.
void TPlcSessionList::Remove(TPlcSession *session)
{
    const auto it = std::find_if(m_sessions.begin(), m_sessions.end(),
                                 [session](const auto &held) { return held.get() == session; });
    if (it != m_sessions.end())
        m_sessions.erase(it);
}

// The match is by identity of the shared state object, not by its contents.
TPlcSession *TPlcSessionList::FindByPlc(const TPlcSharedState *plc) const
{
    for (const auto &session : m_sessions)
        if (session->Plc().get() == plc)
            return session.get();
    return nullptr;
}

TPlcSession *TPlcSessionList::FindByIp(const QString &ip) const
{
    for (const auto &session : m_sessions)
        if (session->Ip() == ip)
            return session.get();
    return nullptr;
}

TPlcSession *TPlcSessionList::FindOrCreate(const std::shared_ptr<TPlcSharedState> &plc)
{
    if (!plc)
        return nullptr;
    // Sessions are keyed by IP address: a second shared state with the same IP gets the existing
    // session, which stays bound to the first state.
    if (TPlcSession *found = FindByIp(plc->Ip()))
        return found;
    // A new session starts with the list's current port, answer timeout and stop flag.
    auto session = std::make_unique<TPlcSession>(plc, m_localAddress);
    session->SetModbusPort(m_modbusPort);
    session->SetAnswerTimeout(m_answerTimeout);
    session->SetStopFlag(m_stop);
    m_sessions.push_back(std::move(session));
    return m_sessions.back().get();
}

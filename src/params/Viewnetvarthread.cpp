#include "params/Viewnetvarthread.h"

#include "plc/Broadcast.h"
#include "plc/Localaddr.h"
#include "shell/Codepage.h"
#include "shell/Dirs.h"
#include "shell/Fastini.h"
#include "shell/Serlog.h"
#include "shell/Settings.h"

#include <cerrno>
#include <chrono>

#include <sys/socket.h>

std::atomic<quint64> NetVarPacketCount{0};

namespace {

// The largest UDP payload over IPv4: every datagram is read whole.
constexpr int kDatagramBuffer = 65536;
constexpr int kReceiveBufferBytes = 1 << 20;

const QString kNetVarsSection = QStringLiteral("NETVARS");

// The sender's millisecond tick count: time since the system started.
quint32 TickCount()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return quint32(quint64(ts.tv_sec) * 1000u + quint64(ts.tv_nsec) / 1000000u);
}

quint64 KeyOf(qint32 index, quint16 group)
{
    return (quint64(quint32(index)) << 16) | group;
}

} // namespace

TNetVarsThreadSettings ReadNetVarsThreadSettings()
{
    TNetVarsThreadSettings s;
    if (const TFastIni *ini = ParamsIni()) {
        s.UseLog = ini->ReadBool(kNetVarsSection, QStringLiteral("UseLog"), false);
        s.Interface = ini->ReadString(kNetVarsSection, QStringLiteral("Interface"), QStringLiteral("0.0.0.0"));
    }
    if (!DataRootDir().isEmpty())
        s.LogPath = GetLogDir() + QStringLiteral("netvars.log");
    return s;
}

TViewNetVarsThread::TViewNetVarsThread(QObject *parent) : TViewNetVarsThread(ReadNetVarsThreadSettings(), parent) {}

TViewNetVarsThread::TViewNetVarsThread(const TNetVarsThreadSettings &settings, QObject *parent)
    : QThread(parent), m_settings(settings)
{
    m_useLog.store(settings.UseLog);
}

TViewNetVarsThread::~TViewNetVarsThread()
{
    Stop();
}

void TViewNetVarsThread::Wake()
{
    m_wake.Wake();
}

void TViewNetVarsThread::Stop()
{
    m_stop.store(true);
    requestInterruption();
    Wake();
    wait();
    // Pairs with the lock as run() ends: everything the thread did happens
    // before what the caller does next (such as deleting it), in a way that
    // race checkers can see through Qt's own wait.
    std::lock_guard lock(m_endMutex);
}

bool TViewNetVarsThread::OpenSocket()
{
    m_open.store(false);
    m_udp.Close();
    m_interfaceIndex = 0;

    const QString iface = m_settings.Interface.isEmpty() ? QStringLiteral("0.0.0.0") : m_settings.Interface;
    if (m_port == 0)
        m_port = NetVarDefaultPort;
    const QString port = QString::number(m_port);
    LogText(QStringLiteral("Локальный сетевой интерфейс: ") + iface + u':' + port, true);

    const auto fail = [&](int code, const QString &why) {
        m_udp.Close();
        m_lastError = QStringLiteral("Не удалось открыть UDP порт %1 (%2):\n%3").arg(port, iface, why);
        LogText(QStringLiteral("Не удалось открыть UDP порт ") + port + QStringLiteral(" (") + iface
                    + QStringLiteral(")...") + WinsockErrorText(code),
                true);
        return false;
    };

    TIpAddress local;
    int code = 0;
    QString why;
    if (!ResolveIpv4(iface, local, code, why))
        return fail(code, why);
    // Bound to 0.0.0.0 whatever the interface: a socket bound to one address
    // would never see a broadcast. The interface's address then only filters
    // what arrives and is the source of what is sent.
    int interfaceIndex = 0;
    if (!local.IsZero()) {
        interfaceIndex = LocalInterfaceIndex(local);
        if (interfaceIndex == 0)
            return fail(EADDRNOTAVAIL, QStringLiteral("ни у одного сетевого интерфейса нет этого адреса"));
    }
    m_target = BroadcastTarget(m_port);
    if (!m_udp.Open(QStringLiteral("0.0.0.0"), m_port, IpToDottedText(m_target.Ip), m_target.Port))
        return fail(m_udp.ErrorCode(), m_udp.LastError());
    if (interfaceIndex != 0) {
        if (!m_udp.SetPacketInfo(true))
            return fail(m_udp.ErrorCode(), m_udp.LastError());
        m_udp.SetSendSource(local, interfaceIndex);
    }
    if (!m_udp.SetBroadcast(true))
        LogText(QStringLiteral("Не удалось включить режим Broadcast..."), true);
    // Room for a burst of broadcasts while the thread is not scheduled (the
    // system caps it at its maximum; the default holds a few hundred small
    // datagrams). A refusal only leaves the default.
    const int receiveBuffer = kReceiveBufferBytes;
    ::setsockopt(m_udp.Socket(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    m_interfaceIndex = interfaceIndex;
    m_lastError.clear();
    m_open.store(true);
    return true;
}

bool TViewNetVarsThread::Send(const TNetVar &var)
{
    if (!m_open.load())
        return false;
    {
        std::lock_guard lock(m_sendMutex);
        if (int(m_sends.size()) >= kMaxPendingSends)
            return false;
        m_sends.push_back({var.Index, var.Group, var.Value, var.Serial});
    }
    Wake();
    return true;
}

std::vector<TNetVarReceived> TViewNetVarsThread::TakeReceived()
{
    std::vector<TNetVarReceived> taken;
    std::lock_guard lock(m_pendingMutex);
    taken.swap(m_pending);
    m_pendingIndex.clear();
    return taken;
}

void TViewNetVarsThread::run()
{
    struct TEnd
    {
        std::mutex &mutex;
        ~TEnd() { std::lock_guard lock(mutex); }
    } end{m_endMutex};
    if (!m_udp.IsOpen())
        return;
    m_buffer.resize(kDatagramBuffer);
    // While datagrams keep coming the thread does not wait: it looks for the
    // next one at once, and waits in poll() only once the socket is empty.
    bool more = false;
    while (!m_stop.load()) {
        if (!more) {
            const int rc = m_wake.WaitReadable(m_udp.Socket(), m_idleWaitMs);
            if (m_stop.load())
                break;
            if (rc < 0) {
                if (errno != EINTR)
                    QThread::msleep(10); // cannot happen with valid descriptors; never spin
                continue;
            }
            if (rc == 0)
                continue; // nothing came: a send or the stop would have woken it
        }
        SendPending();
        // One datagram per pass: a flood of them cannot hold back a send or
        // the stop, which are looked at before each.
        more = ReceivePackets();
    }
}

bool TViewNetVarsThread::ReceivePackets()
{
    std::vector<char> &buffer = m_buffer;
    TSocketAddress sender;
    if (!m_udp.ReceiveFrom(buffer.data(), int(buffer.size()), sender, false)) {
        // Nothing there (EAGAIN): wait. An empty datagram was dropped by the
        // receive: look for the next. Anything else: clear the queue.
        if (m_udp.ErrorKind() == 5)
            return true;
        if (!(m_udp.ErrorKind() == 4 && m_udp.ErrorCode() == EAGAIN))
            m_udp.Flush();
        return false;
    }
    if (m_interfaceIndex != 0 && m_udp.LastArrivalInterface() != m_interfaceIndex)
        return true; // came in through another interface than the one chosen
    const int length = m_udp.LastReceived();
    const auto *bytes = reinterpret_cast<const uchar *>(buffer.data());
    const bool log = m_useLog.load();
    if (log) {
        LogText(QStringLiteral("Принят пакет: "), true);
        LogBytes(bytes, length, true);
    }
    WalkNetVarDatagram(QByteArrayView(buffer.data(), length), m_group, m_anyGroup, log, m_walk);
    for (const QString &line : std::as_const(m_walk.Reports))
        LogText(line, false);
    // Counted before the entries go: whoever sees them sees their packets
    // counted too.
    if (m_walk.AcceptedPackets > 0)
        NetVarPacketCount.fetch_add(quint64(m_walk.AcceptedPackets));
    if (!m_walk.Entries.empty())
        HandOver(m_walk.Entries, sender.Ip);
    return true;
}

void TViewNetVarsThread::HandOver(const std::vector<TNetVarDelivered> &entries, const TIpAddress &sender)
{
    if (m_lastSenderText.isEmpty() || !(sender == m_lastSender)) {
        m_lastSender = sender;
        m_lastSenderText = IpToDottedText(sender);
    }
    bool wasEmpty = false;
    bool nowFilled = false;
    quint64 lost = 0;
    {
        std::lock_guard lock(m_pendingMutex);
        wasEmpty = m_pending.empty();
        for (const TNetVarDelivered &e : entries) {
            const quint64 key = KeyOf(e.Index, e.Group);
            const auto found = m_pendingIndex.find(key);
            if (found != m_pendingIndex.end()) {
                TNetVarReceived &r = m_pending[found->second];
                r.Value = e.Value;
                r.Serial = e.Serial;
                r.SenderIp = m_lastSenderText;
                ++r.Updates;
                continue;
            }
            if (int(m_pending.size()) >= m_maxPendingKeys) {
                ++lost;
                continue;
            }
            m_pendingIndex.emplace(key, m_pending.size());
            m_pending.push_back({e.Index, e.Group, e.Value, e.Serial, m_lastSenderText, 1});
        }
        nowFilled = !m_pending.empty();
    }
    if (lost)
        m_lostEntries.fetch_add(lost);
    if (wasEmpty && nowFilled)
        Q_EMIT NetVarsReceived();
}

void TViewNetVarsThread::SendPending()
{
    std::vector<TSendRequest> sends;
    {
        std::lock_guard lock(m_sendMutex);
        sends.swap(m_sends);
    }
    for (const TSendRequest &request : sends)
        SendPacket(request);
}

void TViewNetVarsThread::SendPacket(const TSendRequest &request)
{
    TNetVarPacket packet;
    packet.Group = request.Group;
    packet.Serial = request.Serial;
    packet.Tick = TickCount();
    packet.Entries = {{request.Index, request.Value}};
    const QByteArray bytes = BuildNetVarPacket(packet);
    const bool sent = m_udp.SendTo(bytes.constData(), int(bytes.size()), m_target);
    LogText(QStringLiteral("Посылка пакета: "), true);
    LogBytes(reinterpret_cast<const uchar *>(bytes.constData()), int(bytes.size()), false);
    if (sent)
        return;
    QString why = m_udp.ErrorCode() != 0 ? WinsockErrorText(m_udp.ErrorCode()) : QString();
    if (why.isEmpty())
        why = m_udp.LastError();
    LogText(QStringLiteral("Не удалось передать пакет...") + why, true);
    Q_EMIT SendFailed(why);
}

QString TViewNetVarsThread::TimeText() const
{
    const QTime t = m_clock ? m_clock() : QTime::currentTime();
    return QStringLiteral("%1:%2:%3.%4")
        .arg(t.hour(), 2, 10, QLatin1Char('0'))
        .arg(t.minute(), 2, 10, QLatin1Char('0'))
        .arg(t.second(), 2, 10, QLatin1Char('0'))
        .arg(t.msec(), 4, 10, QLatin1Char('0'));
}

void TViewNetVarsThread::LogText(const QString &text, bool withTime)
{
    if (!m_useLog.load() || m_settings.LogPath.isEmpty())
        return;
    WriteLogLine(StringToAnsi(withTime ? TimeText() + QStringLiteral("    ") + text : text));
}

void TViewNetVarsThread::LogBytes(const uchar *bytes, int count, bool received)
{
    if (!m_useLog.load() || m_settings.LogPath.isEmpty())
        return;
    QByteArray line = TimeText().toLatin1();
    line += received ? " -> " : " <- ";
    line.reserve(line.size() + 3 * count);
    static const char kHex[] = "0123456789ABCDEF";
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            line += ',';
        line += kHex[bytes[i] >> 4];
        line += kHex[bytes[i] & 0x0F];
    }
    WriteLogLine(line);
}

void TViewNetVarsThread::WriteLogLine(const QByteArray &line)
{
    // Opened and closed for every line, so that the file can be read, moved
    // or deleted while the exchange runs.
    TWinFile file;
    OpenAppend(file, m_settings.LogPath);
    file.Write((line + "\r\n").constData(), line.size() + 2);
}

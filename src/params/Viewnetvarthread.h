#pragma once

#include "params/Netvarpacket.h"
#include "params/Viewnetvar.h"
#include "plc/Socket.h"
#include "plc/Udp.h"

#include <QString>
#include <QThread>
#include <QTime>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <vector>

// The exchange of network variables: one worker thread that owns a UDP
// socket on the network-variable port, takes every datagram that arrives,
// checks its signed packets (Netvarpacket.h) and hands the accepted entries
// to the network variables window; on request it broadcasts one packet with
// one entry. With "UseLog" on it writes its traffic to "netvars.log".
//
// How the window drives it (user-interface thread):
//
//   auto thread = std::make_unique<TViewNetVarsThread>();  // settings read now
//   thread->SetGroup(group);
//   thread->SetPort(port);                 // 0: NetVarDefaultPort
//   thread->SetAnyGroup(anyGroup);
//   connect(thread.get(), &TViewNetVarsThread::NetVarsReceived, window,
//           &TFormViewNetVars::TakeNetVars, Qt::QueuedConnection);
//   connect(thread.get(), &TViewNetVarsThread::SendFailed, window, ..., Qt::QueuedConnection);
//   if (!thread->OpenSocket()) { "Порт " + QString::number(thread->Port()) + " занят ..."; thread.reset(); }
//   else thread->start();
//   ...
//   thread->Send(var);          // "Передать": one packet per call
//   thread->SetUseLog(on);      // "Применить"
//   ...
//   thread->Stop(); TakeNetVars(); thread.reset(); NetVarPacketCount = 0;
//   // (what the thread took before the stop waits for the window: a save
//   // that follows must see it)
//
// and in the slot (a signal queued before a stop may still come after the
// thread is gone: look it up first):
//
//   if (!Thread) return;
//   for (const TNetVarReceived &r : Thread->TakeReceived()) {
//       TNetVar *e = NetVars.FindOrAdd(r.Index, r.Group);
//       e->Value = r.Value; e->Serial = r.Serial; e->SenderIp = r.SenderIp;
//       e->Updates += r.Updates;
//       ...
//   }
//   FillGrid(); "Принято ETHERNET пакетов: " + QString::number(NetVarPacketCount.load());
//   // and, when Thread->LostEntries() is not 0, how many were dropped
//
// The thread never calls into the user interface and never waits for it:
// received entries wait in a bounded hand-over (newest value per key, with
// the number of values that arrived) until the window takes them, and the
// window learns of them through one queued signal. NetVars is never touched
// here.

// The port when none is set.
constexpr quint16 NetVarDefaultPort = 3301;

// Packets accepted since the window last cleared it. Raised by the exchange
// thread after each accepted packet (also one without entries); read and
// cleared by the window ("Принято ETHERNET пакетов: ").
extern std::atomic<quint64> NetVarPacketCount;

// One received network variable as the window gets it: a copy.
struct TNetVarReceived
{
    qint32 Index = 0;
    quint16 Group = 0;   // the packet's group
    qint32 Value = 0;    // the newest value received
    quint32 Serial = 0;  // the serial number of its sender
    QString SenderIp;    // the address of its sender, dotted ("127.0.0.2")
    // How many values for this key arrived since the window last took the
    // entries (at least 1). The window adds it to TNetVar::Updates: the values
    // in between were overwritten by the newest, not lost from the count.
    quint32 Updates = 0;
};

// What the thread reads of the settings; read on the user-interface thread
// when the thread is made.
struct TNetVarsThreadSettings
{
    bool UseLog = false;                      // "NETVARS"/"UseLog"
    QString Interface;                        // "NETVARS"/"Interface"; empty is "0.0.0.0"
    QString LogPath;                          // netvars.log; empty: no log at all
};

// From the project's params.ini ("NETVARS": "UseLog", default false;
// "Interface", default "0.0.0.0") and the data root's Log folder. UI thread.
TNetVarsThreadSettings ReadNetVarsThreadSettings();

class TViewNetVarsThread : public QThread
{
    Q_OBJECT
public:
    // Different keys that may wait for the window at once (a key that waits
    // already takes no more room). When the window falls so far behind that
    // more keys arrive, the newcomers are dropped and counted in LostEntries.
    static constexpr int kMaxPendingKeys = 65536;
    static constexpr int kIdleWaitMs = 500;
    // Sends that may wait for the thread at once.
    static constexpr int kMaxPendingSends = 64;

    // Settings from ReadNetVarsThreadSettings(). UI thread.
    explicit TViewNetVarsThread(QObject *parent = nullptr);
    explicit TViewNetVarsThread(const TNetVarsThreadSettings &settings, QObject *parent = nullptr);
    // Stop(), then the socket is closed.
    ~TViewNetVarsThread() override;

    // --- before OpenSocket, user-interface thread ----------------------------
    void SetGroup(quint16 group) { m_group = group; }
    // 0 becomes NetVarDefaultPort in OpenSocket.
    void SetPort(quint16 port) { m_port = port; }
    void SetAnyGroup(bool on) { m_anyGroup = on; }
    // The clock of the log's time stamps (local time of day); tests replace it.
    void SetLogClock(std::function<QTime()> clock) { m_clock = std::move(clock); }
    // Different keys that may wait for the window at once; kMaxPendingKeys
    // unless set (at least 1). Tests lower it to reach the bound quickly.
    void SetMaxPendingKeys(int keys) { m_maxPendingKeys = std::max(keys, 1); }
    // The longest wait in poll(), kIdleWaitMs unless set: a bound, not a pace,
    // as sends and stop wake the thread at once. Tests lengthen it so that a
    // wake-up that does not come shows as seconds.
    void SetIdleWait(int ms) { m_idleWaitMs = std::max(ms, 1); }

    quint16 Group() const { return m_group; }
    quint16 Port() const { return m_port; }
    bool AnyGroup() const { return m_anyGroup; }

    // --- before start(), user-interface thread --------------------------------
    // Opens the socket on the port (Port() is NetVarDefaultPort afterwards
    // when it was 0) and the settings' interface. It is bound to
    // 0.0.0.0:port, since a socket bound to one address gets no broadcasts;
    // with an interface other than "0.0.0.0" only datagrams that arrived on
    // that interface are taken and packets are sent from that address. An
    // address the machine does not have fails. Logs the interface line, and
    // on failure "Не удалось открыть UDP порт <port> (<interface>)..." with
    // the system's text. false: LastError() says why; start() must not follow.
    bool OpenSocket();
    const QString &LastError() const { return m_lastError; }
    bool IsOpen() const { return m_open.load(); }

    // --- any time, any thread --------------------------------------------------
    // Broadcasts one packet with one entry: the Index, Group, Value and
    // Serial of var are copied now. Each call sends one packet, in call
    // order. false, nothing queued: no socket open, or kMaxPendingSends sends
    // still wait. A send that fails later is logged and reported by
    // SendFailed.
    bool Send(const TNetVar &var);
    // Writes netvars.log from now on, or stops writing it.
    void SetUseLog(bool on) { m_useLog.store(on); }
    bool UseLog() const { return m_useLog.load(); }

    // The entries received since the last call, in the order their keys
    // first arrived, each key once with its newest value. Emptied by the call.
    std::vector<TNetVarReceived> TakeReceived();
    // Entries dropped because the most keys allowed were waiting already.
    quint64 LostEntries() const { return m_lostEntries.load(); }

    // Ends the thread and waits for it. Never waits for the user interface:
    // the thread is woken at once and leaves within one pass of its loop.
    // Safe twice and before start(). Entries not yet taken stay for
    // TakeReceived.
    void Stop();

signals:
    // Emitted on the exchange thread when the hand-over goes from empty to
    // holding entries; connect it queued and call TakeReceived() in the slot.
    // One signal stands for everything that arrives until the next take.
    void NetVarsReceived();
    // A send failed; why is the system's text. Emitted on the exchange
    // thread; connect it queued.
    void SendFailed(const QString &why);

protected:
    void run() override;

private:
    struct TSendRequest
    {
        qint32 Index = 0;
        quint16 Group = 0;
        qint32 Value = 0;
        quint32 Serial = 0;
    };

    // Reads and walks at most one datagram. false: the socket is empty.
    bool ReceivePackets();
    void HandOver(const std::vector<TNetVarDelivered> &entries, const TIpAddress &sender);
    void SendPending();
    void SendPacket(const TSendRequest &request);
    // One log line; the time of day first when withTime. Nothing while the
    // log is off.
    void LogText(const QString &text, bool withTime);
    // One log line of bytes: the time, "-> " (received) or "<- " (sent), then
    // the bytes in hexadecimal separated by ",".
    void LogBytes(const uchar *bytes, int count, bool received);
    QString TimeText() const;
    void WriteLogLine(const QByteArray &line);
    void Wake();

    // Fixed before start().
    TNetVarsThreadSettings m_settings;
    quint16 m_group = 0;
    quint16 m_port = 0;
    bool m_anyGroup = false;
    int m_maxPendingKeys = kMaxPendingKeys;
    int m_idleWaitMs = kIdleWaitMs;
    std::function<QTime()> m_clock;
    TSocketAddress m_target;   // where packets are sent
    int m_interfaceIndex = 0;  // the interface datagrams must arrive on; 0 any
    QString m_lastError;

    // The thread's own.
    TUDP m_udp;
    std::vector<char> m_buffer;
    TNetVarWalkResult m_walk;
    TIpAddress m_lastSender;
    QString m_lastSenderText;

    TWakeEvent m_wake; // a send or stop wakes the thread out of poll()
    std::mutex m_endMutex; // see Stop()
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_open{false};
    std::atomic<bool> m_useLog{false};
    std::atomic<quint64> m_lostEntries{0};

    std::mutex m_sendMutex;
    std::vector<TSendRequest> m_sends;

    std::mutex m_pendingMutex;
    std::vector<TNetVarReceived> m_pending;
    std::unordered_map<quint64, size_t> m_pendingIndex; // key -> position in m_pending
};

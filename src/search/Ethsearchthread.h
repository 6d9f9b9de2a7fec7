#pragma once

#include "plc/Socket.h"
#include "plc/Udp.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// The device search: one worker per local Ethernet address sends the search
// request out of that interface, takes the answers that come back through it
// and sends the write requests the search window queues for devices heard
// there.
//
// The socket is bound to 0.0.0.0 at a port the system picks (a socket bound
// to the interface's address never receives a broadcast answer, and a device
// on a foreign subnet can answer only by broadcast); what it sends leaves
// from the interface's address through that interface (IP_PKTINFO), and only
// datagrams that arrived on that interface are taken.
//
// Everything the worker has for the window (a copy of each datagram with its
// real length and the thread's index, and each log line) goes to the
// user-interface thread as a queued call on the thread object, so calls still
// queued when the object is destroyed are dropped. At most kMaxInFlight such
// calls wait at once; past that the worker stops reading until the window
// has caught up. The worker never waits for the user-interface thread.

// Where the search goes: the local addresses to search from. The default is
// ListLocalEthernetAddresses(); the loopback start option and tests put
// their own list in place (the target is BroadcastTarget(1030), Broadcast.h).
using TSearchAddressProvider = std::function<QStringList()>;
void SetSearchAddressProvider(TSearchAddressProvider provider);
QStringList SearchLocalAddresses();
// The loopback start option: the search goes out from 127.0.0.1 to
// 127.255.255.255:1030 only, where korsim --find answers. Ends with the
// program (no undo needed).
void UseLoopbackSearch();

// One item of a thread's outgoing work.
struct TSearchQueueItem
{
    enum : qint32 { Datagram = 1, Search = 2 };
    qint32 Kind = 0;
    QByteArray Data; // kind 1: the datagram, 1 to kMaxDatagram bytes
};

class EthSearchThread : public QThread
{
    Q_OBJECT
public:
    // The largest datagram taken or sent.
    static constexpr int kMaxDatagram = 16384;
    // Items waiting to be sent; QueueDatagram/QueueSearch refuse more.
    static constexpr int kMaxQueued = 64;
    // Calls on the user-interface thread that may wait at once.
    static constexpr int kMaxInFlight = 1024;
    // The longest wait in poll(): a bound, not a pace; queued items and stop
    // wake the worker at once.
    static constexpr int kIdleWaitMs = 500;

    // Called on the user-interface thread, in the order the worker made
    // them. Set before start().
    using TReceiveHandler = std::function<void(int threadIndex, const QByteArray &datagram)>;
    using TLogHandler = std::function<void(const QByteArray &line)>;

    // index: the thread's place in its list, handed back with each datagram.
    // name: the interface address in dotted form. UI thread.
    EthSearchThread(int index, const QByteArray &name, QObject *parent = nullptr);
    // Stop(); items still queued are released unsent.
    ~EthSearchThread() override;

    int Index() const { return m_index; }
    const QByteArray &Name() const { return m_name; }

    TReceiveHandler OnReceive;
    TLogHandler OnLog;
    // Log lines are made only while it is set; read at each line.
    std::atomic<bool> UseLog{false};

    // Appends a copy of length bytes (1..kMaxDatagram) to be sent to the
    // broadcast target. false, nothing queued: another length, or the queue
    // is full. Any thread.
    bool QueueDatagram(const char *bytes, int length);
    // Appends a new search request. false when the queue is full.
    bool QueueSearch();
    void ClearQueue();
    int QueuedCount() const;
    // The bound on waiting calls (at least 2); kMaxInFlight unless a test
    // sets a smaller one before start().
    void SetMaxInFlight(int count) { m_maxInFlight = count < 2 ? 2 : count; }
    // kIdleWaitMs unless a test lengthens it before start(), so that a
    // wake-up that does not come shows as seconds.
    void SetIdleWait(int ms) { m_idleWaitMs = ms < 1 ? 1 : ms; }
    // Calls made and not yet run on the user-interface thread.
    int InFlight() const { return m_inFlight.load(); }

    // Ends the worker and waits for it: bounded, never waiting on the
    // user-interface thread (the worker leaves within one pass). Safe twice
    // and before start(). UI thread.
    void Stop();
    // Asks the worker to end without waiting for it.
    void AskStop();

    // The port the socket is bound to; 0 before it is open or when the open
    // failed. Any thread.
    quint16 LocalPort() const { return m_localPort.load(); }

protected:
    void run() override;

private:
    bool OpenSocket();
    void SendSearch();
    // Sends the first queued item; false when the queue was empty.
    bool SendQueued();
    // Reads at most one datagram; false when nothing was waiting.
    bool ReceiveOne();
    void Log(const QByteArray &line);
    void HandOver(std::function<void()> call);
    void Wake();

    const int m_index;
    const QByteArray m_name;

    TUDP m_udp;
    TSocketAddress m_target;
    int m_interfaceIndex = 0;
    std::vector<char> m_buffer;
    std::atomic<quint16> m_localPort{0};

    TWakeEvent m_wake;
    std::mutex m_endMutex;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_inFlight{0};
    int m_maxInFlight = kMaxInFlight;
    int m_idleWaitMs = kIdleWaitMs;

    mutable std::mutex m_queueMutex;
    std::deque<TSearchQueueItem> m_queue;
};

// The bytes as two upper-case hexadecimal digits each, joined by ",":
// "0F,00,00".
QByteArray SearchHexText(const char *bytes, int length);

// The threads of one search window, in the order they were added. Owns them.
class TEthSearchThreadList
{
public:
    TEthSearchThreadList() = default;
    ~TEthSearchThreadList() { Free(); }
    TEthSearchThreadList(const TEthSearchThreadList &) = delete;
    TEthSearchThreadList &operator=(const TEthSearchThreadList &) = delete;

    // A new thread for address, not started: the caller sets its handlers
    // and log flag, then starts it.
    EthSearchThread *Add(const QByteArray &address);
    int Count() const { return int(m_threads.size()); }
    // null for an index out of range.
    EthSearchThread *At(int index) const;
    // The first thread of that name, or null.
    EthSearchThread *FindByName(const QByteArray &name) const;
    // A search request queued on every thread, in list order.
    void SearchAll();
    void SetLogging(bool on);
    // Stops every thread, from the first, and destroys it.
    void Free();

private:
    std::vector<std::unique_ptr<EthSearchThread>> m_threads;
};

#include "search/Ethsearchthread.h"

#include "plc/Broadcast.h"
#include "plc/Localaddr.h"
#include "search/Findv2.h"
#include "shell/Codepage.h"
#include "shell/Funcval.h"

#include <cerrno>

#include <netinet/in.h>
#include <sys/socket.h>

namespace {

// Room for the answers of a few hundred devices to one search while the
// worker is not scheduled; the system caps it at its maximum.
constexpr int kReceiveBufferBytes = 4 << 20;

std::mutex gProviderMutex;
TSearchAddressProvider gProvider;

QByteArray ErrorText(int code)
{
    return StringToAnsi(WinsockErrorText(code));
}

} // namespace

void SetSearchAddressProvider(TSearchAddressProvider provider)
{
    std::lock_guard lock(gProviderMutex);
    gProvider = std::move(provider);
}

QStringList SearchLocalAddresses()
{
    TSearchAddressProvider provider;
    {
        std::lock_guard lock(gProviderMutex);
        provider = gProvider;
    }
    return provider ? provider() : ListLocalEthernetAddresses();
}

void UseLoopbackSearch()
{
    SetSearchAddressProvider([] { return QStringList{QStringLiteral("127.0.0.1")}; });
    SetBroadcastTargetMap([](const TSocketAddress &standard) {
        if (standard.Port != kFindV2Port)
            return standard;
        return TSocketAddress{TIpAddress{{127, 255, 255, 255}}, standard.Port};
    });
}

QByteArray SearchHexText(const char *bytes, int length)
{
    static const char kHex[] = "0123456789ABCDEF";
    QByteArray text;
    text.reserve(length > 0 ? 3 * length : 0);
    for (int i = 0; i < length; ++i) {
        const auto b = quint8(bytes[i]);
        if (i > 0)
            text += ',';
        text += kHex[b >> 4];
        text += kHex[b & 0x0F];
    }
    return text;
}

EthSearchThread::EthSearchThread(int index, const QByteArray &name, QObject *parent)
    : QThread(parent), m_index(index), m_name(name)
{
}

EthSearchThread::~EthSearchThread()
{
    Stop();
    ClearQueue();
}

void EthSearchThread::Wake()
{
    m_wake.Wake();
}

void EthSearchThread::AskStop()
{
    m_stop.store(true);
    Wake();
}

void EthSearchThread::Stop()
{
    AskStop();
    wait();
    // Pairs with the lock as run() ends, so that race checkers see the
    // worker's last steps before whatever the caller does next.
    std::lock_guard lock(m_endMutex);
}

bool EthSearchThread::QueueDatagram(const char *bytes, int length)
{
    if (!bytes || length < 1 || length > kMaxDatagram)
        return false;
    {
        std::lock_guard lock(m_queueMutex);
        if (int(m_queue.size()) >= kMaxQueued)
            return false;
        m_queue.push_back({TSearchQueueItem::Datagram, QByteArray(bytes, length)});
    }
    Wake();
    return true;
}

bool EthSearchThread::QueueSearch()
{
    {
        std::lock_guard lock(m_queueMutex);
        if (int(m_queue.size()) >= kMaxQueued)
            return false;
        m_queue.push_back({TSearchQueueItem::Search, {}});
    }
    Wake();
    return true;
}

void EthSearchThread::ClearQueue()
{
    std::deque<TSearchQueueItem> gone;
    std::lock_guard lock(m_queueMutex);
    gone.swap(m_queue);
}

int EthSearchThread::QueuedCount() const
{
    std::lock_guard lock(m_queueMutex);
    return int(m_queue.size());
}

void EthSearchThread::HandOver(std::function<void()> call)
{
    m_inFlight.fetch_add(1);
    // Queued on this object, which lives on the user-interface thread: run
    // there in order, and dropped with the object.
    QMetaObject::invokeMethod(
        this,
        [this, call = std::move(call)] {
            if (m_inFlight.fetch_sub(1) >= m_maxInFlight - 1)
                Wake(); // it may have stopped reading for want of room
            call();
        },
        Qt::QueuedConnection);
}

void EthSearchThread::Log(const QByteArray &line)
{
    if (!UseLog.load())
        return;
    HandOver([this, line] {
        if (OnLog)
            OnLog(line);
    });
}

bool EthSearchThread::OpenSocket()
{
    m_udp.Close();
    if (m_name.isEmpty())
        return false;
    const auto fail = [this](int code) {
        m_udp.Close();
        Log("ERR: Thread " + m_name + ": Unable start search (Error: " + ErrorText(code) + ")");
        return false;
    };
    TIpAddress local;
    if (!ParseIpStrict(local, m_name) || local.IsZero())
        return fail(EADDRNOTAVAIL);
    // An address the machine does not have: nothing could leave from it.
    const int interfaceIndex = LocalInterfaceIndex(local);
    if (interfaceIndex == 0)
        return fail(EADDRNOTAVAIL);
    m_target = BroadcastTarget(kFindV2Port);
    if (!m_udp.Open(QStringLiteral("0.0.0.0"), 0, IpToDottedText(m_target.Ip), m_target.Port))
        return fail(m_udp.ErrorCode());
    if (!m_udp.SetPacketInfo(true))
        return fail(m_udp.ErrorCode());
    m_udp.SetSendSource(local, interfaceIndex);
    m_interfaceIndex = interfaceIndex;
    if (!m_udp.SetBroadcast(true))
        Log("ERR: Thread " + m_name + ": Unable start search (Broadcast mode)");
    const int receiveBuffer = kReceiveBufferBytes;
    ::setsockopt(m_udp.Socket(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    if (::getsockname(m_udp.Socket(), reinterpret_cast<sockaddr *>(&bound), &len) == 0)
        m_localPort.store(ntohs(bound.sin_port));
    return true;
}

void EthSearchThread::SendSearch()
{
    const QByteArray request = FindV2SearchRequest();
    const bool sent = m_udp.SendTo(request.constData(), int(request.size()), m_target);
    if (sent)
        Log("INF: Thread " + m_name + ": sent \"" + request + "\"");
    else
        Log("ERR: Thread " + m_name + ": unable send data");
}

bool EthSearchThread::SendQueued()
{
    TSearchQueueItem item;
    {
        std::lock_guard lock(m_queueMutex);
        if (m_queue.empty())
            return false;
        item = std::move(m_queue.front());
        m_queue.pop_front();
    }
    if (item.Kind == TSearchQueueItem::Search) {
        SendSearch();
    } else if (item.Kind == TSearchQueueItem::Datagram && !item.Data.isEmpty()) {
        const bool sent = m_udp.SendTo(item.Data.constData(), int(item.Data.size()), m_target);
        if (sent)
            Log("INF: Thread " + m_name + " sent: " + SearchHexText(item.Data.constData(), int(item.Data.size())));
        else
            Log("ERR: Thread " + m_name + ": unable send command");
    }
    return true;
}

bool EthSearchThread::ReceiveOne()
{
    TSocketAddress sender;
    if (!m_udp.ReceiveFrom(m_buffer.data(), kMaxDatagram, sender, false)) {
        if (m_udp.ErrorKind() == 5)
            return true; // an empty datagram, dropped: look at the next
        if (m_udp.ErrorKind() == 4 && m_udp.ErrorCode() == EMSGSIZE) {
            // Dropped alone: answers queued behind it are kept.
            if (m_udp.LastArrivalInterface() == m_interfaceIndex)
                Log("ERR: TOO LONG Thread " + m_name
                    + ": Received (datalen=" + QByteArray::number(m_udp.LastDatagramLength()) + ")");
            return true;
        }
        if (!(m_udp.ErrorKind() == 4 && m_udp.ErrorCode() == EAGAIN))
            m_udp.Flush();
        return false;
    }
    if (m_udp.LastArrivalInterface() != m_interfaceIndex)
        return true; // heard on another interface: another thread's
    const int length = m_udp.LastReceived();
    if (length <= 0)
        return true;
    QByteArray datagram(m_buffer.data(), length);
    Log("INF: Thread " + m_name + ": Received (datalen=" + QByteArray::number(length)
        + "):" + SearchHexText(datagram.constData(), length));
    HandOver([this, datagram = std::move(datagram)] {
        if (OnReceive)
            OnReceive(m_index, datagram);
    });
    return true;
}

void EthSearchThread::run()
{
    struct TEnd
    {
        std::mutex &mutex;
        ~TEnd() { std::lock_guard lock(mutex); }
    } end{m_endMutex};
    if (!OpenSocket())
        return;
    m_buffer.resize(kMaxDatagram);
    SendSearch();
    bool busy = false;
    while (!m_stop.load()) {
        // A datagram and its log line: two calls; past the bound the worker
        // leaves the socket alone until the window has taken some.
        const bool room = m_inFlight.load() <= m_maxInFlight - 2;
        if (!busy) {
            const int rc = m_wake.WaitReadable(room ? m_udp.Socket() : -1, m_idleWaitMs);
            if (m_stop.load())
                break;
            if (rc < 0) {
                if (errno != EINTR)
                    QThread::msleep(10); // cannot happen with valid descriptors; never spin
                continue;
            }
        }
        // Queued sends go before receiving; one of each per pass, so that a
        // flood of answers cannot hold back a write or the stop.
        const bool sent = SendQueued();
        const bool received = room && m_inFlight.load() <= m_maxInFlight - 2 && ReceiveOne();
        busy = sent || received;
    }
}

EthSearchThread *TEthSearchThreadList::Add(const QByteArray &address)
{
    m_threads.push_back(std::make_unique<EthSearchThread>(int(m_threads.size()), address));
    return m_threads.back().get();
}

EthSearchThread *TEthSearchThreadList::At(int index) const
{
    return index >= 0 && index < int(m_threads.size()) ? m_threads[size_t(index)].get() : nullptr;
}

EthSearchThread *TEthSearchThreadList::FindByName(const QByteArray &name) const
{
    for (const auto &t : m_threads) {
        if (t->Name() == name)
            return t.get();
    }
    return nullptr;
}

void TEthSearchThreadList::SearchAll()
{
    for (const auto &t : m_threads)
        t->QueueSearch();
}

void TEthSearchThreadList::SetLogging(bool on)
{
    for (const auto &t : m_threads)
        t->UseLog.store(on);
}

void TEthSearchThreadList::Free()
{
    // Asked to stop all at once, so that the joins do not add up.
    for (const auto &t : m_threads)
        t->AskStop();
    while (!m_threads.empty()) {
        m_threads.front()->Stop();
        m_threads.erase(m_threads.begin());
    }
}

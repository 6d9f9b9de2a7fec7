#include "shell/Httpfetch.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <atomic>

namespace {

std::atomic<int> gStallTimeoutMs{30000};

// Enough for a server that moves its files once or twice; a loop ends.
constexpr int kMaxRedirects = 5;

// Body bytes the reply holds before the network thread stops reading.
constexpr qint64 kReadBufferBytes = 1024 * 1024;

int PortOf(const QUrl &url)
{
    return url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
}

// QUrl keeps scheme and host in lower case, so plain comparison suffices. A
// different port is another origin: another program may listen there.
bool SameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme() == b.scheme() && a.host() == b.host() && PortOf(a) == PortOf(b);
}

bool IsRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

int HttpStallTimeout()
{
    return gStallTimeoutMs.load();
}

void SetHttpStallTimeout(int ms)
{
    gStallTimeoutMs.store(ms > 0 ? ms : 1);
}

THttpFetch::THttpFetch(QObject *parent) : QObject(parent)
{
    m_manager = new QNetworkAccessManager(this);
    m_manager->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    m_stallTimer = new QTimer(this);
    m_stallTimer->setSingleShot(true);
    connect(m_stallTimer, &QTimer::timeout, this, &THttpFetch::OnStall);
}

THttpFetch::~THttpFetch()
{
    Abort();
}

bool THttpFetch::IsRunning() const
{
    return !m_reply.isNull();
}

void THttpFetch::Start(const QUrl &url, const THeaders &headers, qint64 maxBytes, TSink sink, TOverCap overCap)
{
    if (m_started)
        return;
    m_started = true;
    m_sink = std::move(sink);
    m_headers = headers;
    m_url = url;
    m_maxBytes = maxBytes;
    m_overCap = overCap;
    Send(url);
}

void THttpFetch::Send(const QUrl &url)
{
    QNetworkRequest request(url);
    for (const auto &[name, value] : m_headers)
        request.setRawHeader(name, value);
    // The body is asked for as it is. Left to itself Qt asks for zstd, br,
    // gzip or deflate and inflates each read of such a body whole, past the
    // read buffer below: tens of megabytes at once from one read. Naming the
    // header is also what keeps Qt from inflating: Qt 6.4 has no switch for
    // it and inflates only a body it asked for itself.
    request.setRawHeader(QByteArrayLiteral("Accept-Encoding"), QByteArrayLiteral("identity"));
    // Qt's default follows a redirect to any host. Redirects are followed
    // here instead, each as a new request once the last answer has ended:
    // Qt 6.4's own following, with the same-origin policy or with one that
    // asks at each step, sends the requests of a chain again and again when
    // the server closes each connection, and then ends with no status and no
    // error.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    m_reply = m_manager->get(request);
    // Without a bound the reply keeps whatever the network thread has read
    // and not yet handed over: a fast server then fills memory with the
    // body, and the stall clock hears of it only in one late lump. Bounded,
    // the body comes in pieces of at most kReadBufferBytes, each restarting
    // the clock, and the network thread waits while a piece is unread.
    m_reply->setReadBufferSize(kReadBufferBytes);
    // Anything that moves (connection, headers, body) restarts the stall
    // clock; only a transfer standing still runs out.
    const auto moved = [this] {
        if (m_reply)
            m_stallTimer->start(HttpStallTimeout());
    };
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &THttpFetch::OnMetaData);
    connect(m_reply, &QNetworkReply::downloadProgress, this, moved);
    connect(m_reply, &QNetworkReply::uploadProgress, this, moved);
    connect(m_reply, &QNetworkReply::readyRead, this, &THttpFetch::OnReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &THttpFetch::OnFinished);
    m_stallTimer->start(HttpStallTimeout());
}

void THttpFetch::Abort()
{
    m_stallTimer->stop();
    if (QNetworkReply *reply = m_reply.data()) {
        m_reply = nullptr;
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        reply->deleteLater();
    }
}

int THttpFetch::Status() const
{
    return m_reply ? m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
}

bool THttpFetch::IsBody() const
{
    const int status = Status();
    return status >= 200 && status < 300;
}

void THttpFetch::Stop(const QString &why)
{
    if (!m_reply || m_stopped)
        return;
    m_stopped = true;
    m_result.error = why;
    m_reply->abort();  // finishes the reply: OnFinished reports
}

void THttpFetch::OnMetaData()
{
    if (!m_reply)
        return;
    m_stallTimer->start(HttpStallTimeout());
    if (m_stopped || !IsBody())
        return;
    // A server may compress the body though it was asked for it as it is.
    // Qt passes such a body on still compressed: it would reach the sink as
    // bytes that are not the text or the file asked for.
    const QByteArray coding = m_reply->rawHeader(QByteArrayLiteral("Content-Encoding")).trimmed();
    if (!coding.isEmpty() && coding.compare("identity", Qt::CaseInsensitive) != 0) {
        Stop(QStringLiteral("Сервер прислал сжатый ответ (%1), хотя сжатие не запрашивалось")
                 .arg(QString::fromLatin1(coding)));
        return;
    }
    if (m_overCap != TOverCap::Refuse || m_maxBytes < 0)
        return;
    // A size announced beyond the cap is refused before any of the body
    // comes; a server that announces none is held to the bytes it sends.
    bool sized = false;
    const qint64 total = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&sized);
    if (sized && total > m_maxBytes)
        Stop(QStringLiteral("Сервер объявил размер %1 байт, больше допустимого (%2 байт)").arg(total).arg(m_maxBytes));
}

void THttpFetch::OnReadyRead()
{
    if (!m_reply)
        return;
    m_stallTimer->start(HttpStallTimeout());
    const QByteArray data = m_reply->readAll();
    if (data.isEmpty() || !IsBody() || m_stopped || m_result.capped)
        return;  // a redirect's or an error page's body is not the body asked for
    QByteArrayView chunk(data);
    if (m_maxBytes >= 0 && m_result.received + chunk.size() > m_maxBytes) {
        if (m_overCap == TOverCap::Refuse) {
            Stop(QStringLiteral("Ответ больше допустимого размера (%1 байт)").arg(m_maxBytes));
            return;
        }
        chunk = chunk.first(m_maxBytes - m_result.received);
        m_result.capped = true;
    }
    QString why;
    if (!chunk.isEmpty() && !m_sink(chunk, &why)) {
        Stop(why);
        return;
    }
    m_result.received += chunk.size();
    bool sized = false;
    const qint64 total = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&sized);
    Q_EMIT Progress(m_result.received, sized ? total : -1);
    if (m_result.capped && m_reply)
        m_reply->abort();
}

void THttpFetch::OnStall()
{
    if (!m_reply)
        return;
    m_stalled = true;
    m_reply->abort();
}

QUrl THttpFetch::RedirectTarget(QNetworkReply *reply, QString *why)
{
    if (!IsRedirectStatus(Status()))
        return {};
    const QUrl location = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (location.isEmpty()) {
        *why = QStringLiteral("Сервер перенаправил запрос, не указав куда");
        return {};
    }
    const QUrl target = reply->url().resolved(location);
    // Each step is held to the origin of the URL asked for, so that a chain
    // of redirects cannot wander off either.
    if (!SameOrigin(m_url, target)) {
        *why = QStringLiteral("Сервер %1 перенаправил запрос на другой сервер: %2. Перенаправление не выполнено")
                   .arg(m_url.authority(), target.toDisplayString());
        return {};
    }
    if (++m_redirects > kMaxRedirects) {
        *why = QStringLiteral("Сервер перенаправил запрос больше %1 раз").arg(kMaxRedirects);
        return {};
    }
    return target;
}

void THttpFetch::OnFinished()
{
    QNetworkReply *reply = m_reply.data();
    if (!reply)
        return;
    if (!m_stopped && !m_result.capped && reply->bytesAvailable() > 0)
        OnReadyRead();
    m_stallTimer->stop();
    const int status = Status();
    m_result.status = status;
    m_result.statusText = QString::fromLatin1(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray());
    const bool answered = !m_stopped && !m_stalled && reply->error() == QNetworkReply::NoError;
    QString why;
    const QUrl next = answered ? RedirectTarget(reply, &why) : QUrl();
    m_reply = nullptr;
    disconnect(reply, nullptr, this, nullptr);
    reply->deleteLater();
    if (next.isValid()) {
        Send(next);
        return;
    }
    if (m_stopped) {
        m_result.complete = false;  // the reason given when it stopped stays
    } else if (m_result.capped) {
        m_result.complete = true;
    } else if (m_stalled) {
        m_result.error = QStringLiteral("Нет ответа от сервера за %1 с").arg(HttpStallTimeout() / 1000.0);
    } else if (!why.isEmpty()) {
        m_result.error = why;
    } else if (status >= 400 || (answered && status >= 200 && status < 300)) {
        m_result.complete = true;
    } else if (answered) {
        m_result.error = QStringLiteral("Неожиданный ответ сервера: %1 %2").arg(status).arg(m_result.statusText);
    } else {
        m_result.error = reply->errorString();
    }
    Q_EMIT Finished();
}

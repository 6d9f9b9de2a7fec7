#include "shell/Httpfetch.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <atomic>

namespace {

std::atomic<int> gStallTimeoutMs{30000};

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

void THttpFetch::Start(const QUrl &url, const THeaders &headers, qint64 maxBytes, TSink sink)
{
    if (m_started)
        return;
    m_started = true;
    m_sink = std::move(sink);
    m_maxBytes = maxBytes;
    QNetworkRequest request(url);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    m_reply = m_manager->get(request);
    // Anything that moves (connection, headers, body) restarts the stall
    // clock; only a transfer standing still runs out.
    const auto moved = [this] {
        if (m_reply)
            m_stallTimer->start(HttpStallTimeout());
    };
    connect(m_reply, &QNetworkReply::metaDataChanged, this, moved);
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

void THttpFetch::OnReadyRead()
{
    if (!m_reply)
        return;
    m_stallTimer->start(HttpStallTimeout());
    const QByteArray data = m_reply->readAll();
    if (data.isEmpty() || Status() >= 400 || m_sinkFailed || m_result.capped)
        return;  // an error page is not the body asked for
    QByteArrayView chunk(data);
    if (m_maxBytes >= 0 && m_result.received + chunk.size() > m_maxBytes) {
        chunk = chunk.first(m_maxBytes - m_result.received);
        m_result.capped = true;
    }
    QString why;
    if (!chunk.isEmpty() && !m_sink(chunk, &why)) {
        m_sinkFailed = true;
        m_result.error = why;
        m_reply->abort();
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

void THttpFetch::OnFinished()
{
    QNetworkReply *reply = m_reply.data();
    if (!reply)
        return;
    if (!m_sinkFailed && !m_result.capped && reply->bytesAvailable() > 0)
        OnReadyRead();
    m_stallTimer->stop();
    m_result.status = Status();
    m_result.statusText = QString::fromLatin1(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray());
    if (m_sinkFailed) {
        m_result.complete = false;  // the sink's own reason stays
    } else if (m_result.capped) {
        m_result.complete = true;
    } else if (m_stalled) {
        m_result.error = QStringLiteral("Нет ответа от сервера за %1 с").arg(HttpStallTimeout() / 1000.0);
    } else if (reply->error() == QNetworkReply::NoError || m_result.status >= 400) {
        m_result.complete = true;
    } else {
        m_result.error = reply->errorString();
    }
    m_reply = nullptr;
    disconnect(reply, nullptr, this, nullptr);
    reply->deleteLater();
    Q_EMIT Finished();
}

#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <utility>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// One plain HTTP GET that never blocks the caller and never waits forever:
// the answer's body goes chunk by chunk to a sink as it arrives, and a
// transfer on which nothing moved for the stall time-out is given up. No
// proxy is used. UI thread (or any thread with an event loop) only.
class THttpFetch : public QObject
{
    Q_OBJECT
public:
    // Takes one chunk of the body; false (with *error) stops the transfer.
    using TSink = std::function<bool(QByteArrayView chunk, QString *error)>;
    using THeaders = QList<std::pair<QByteArray, QByteArray>>;

    struct TResult
    {
        // The answer's status and its text; 0 and empty when none came.
        int status = 0;
        QString statusText;
        // True when the body arrived whole (or up to the size cap) and the
        // sink took all of it. A status of 400 or above is complete too: its
        // body is not handed to the sink.
        bool complete = false;
        // Why the transfer is not complete.
        QString error;
        // Bytes handed to the sink.
        qint64 received = 0;
        // The body was longer than the cap and was cut there.
        bool capped = false;
    };

    explicit THttpFetch(QObject *parent = nullptr);
    // Stops a running transfer; Finished is not emitted then.
    ~THttpFetch() override;

    // Starts the GET. At most maxBytes of the body are handed over (less
    // than 0: no cap); beyond them the transfer stops and counts as complete.
    // A fetch runs once.
    void Start(const QUrl &url, const THeaders &headers, qint64 maxBytes, TSink sink);
    // Stops the transfer without emitting Finished.
    void Abort();
    bool IsRunning() const;
    const TResult &Result() const { return m_result; }

Q_SIGNALS:
    // Body bytes handed over so far and the announced size (-1 unknown);
    // only for answers below status 400.
    void Progress(qint64 received, qint64 total);
    // The transfer ended, one way or another: see Result().
    void Finished();

private:
    void OnReadyRead();
    void OnFinished();
    void OnStall();
    int Status() const;

    QNetworkAccessManager *m_manager = nullptr;
    QPointer<QNetworkReply> m_reply;
    QTimer *m_stallTimer = nullptr;
    TSink m_sink;
    qint64 m_maxBytes = -1;
    TResult m_result;
    bool m_started = false;
    bool m_stalled = false;
    bool m_sinkFailed = false;
};

// Milliseconds a transfer may stand still (nothing connected, sent or
// received) before it is given up; 30 s unless set. Tests shorten it.
int HttpStallTimeout();
void SetHttpStallTimeout(int ms);

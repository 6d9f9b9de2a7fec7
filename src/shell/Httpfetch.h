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
// the answer's body goes chunk by chunk to a sink as it arrives, no more
// than about a mebibyte of it held here at a time whatever its size, and a
// transfer on which nothing moved for the stall time-out is given up. No
// proxy is used. A redirect is followed only to the origin (scheme, host and
// port) of the URL asked for, at most a few times: the server was chosen in
// the settings, and a redirect must not carry the request anywhere else. Only
// a body of a 2xx answer is handed over. The body is asked for and taken
// only as it is, never compressed: Qt inflates a compressed body a whole
// network read at a time, past the bound, and a body that comes compressed
// all the same is refused. UI thread (or any thread with an event loop) only.
class THttpFetch : public QObject
{
    Q_OBJECT
public:
    // Takes one chunk of the body; false (with *error) stops the transfer.
    using TSink = std::function<bool(QByteArrayView chunk, QString *error)>;
    using THeaders = QList<std::pair<QByteArray, QByteArray>>;

    // What becomes of a body longer than the size cap.
    enum class TOverCap {
        Cut,    // the first maxBytes are handed over; the transfer counts as complete
        Refuse  // the transfer fails as soon as the announced size or the
                // bytes received pass the cap; nothing beyond it is handed over
    };

    struct TResult
    {
        // The answer's status and its text; 0 and empty when none came.
        int status = 0;
        QString statusText;
        // True when a 2xx answer's body arrived whole (or up to the size cap
        // with TOverCap::Cut) and the sink took all of it. A status of 400 or
        // above is complete too: its body is not handed to the sink. Any
        // other answer (a redirect not followed, no status) is not.
        bool complete = false;
        // Why the transfer is not complete.
        QString error;
        // Bytes handed to the sink.
        qint64 received = 0;
        // The body was longer than the cap and was cut there (TOverCap::Cut).
        bool capped = false;
    };

    explicit THttpFetch(QObject *parent = nullptr);
    // Stops a running transfer; Finished is not emitted then.
    ~THttpFetch() override;

    // Starts the GET. At most maxBytes of the body are handed over (less
    // than 0: no cap); beyond them the transfer stops, complete or failed as
    // overCap says. A fetch runs once.
    void Start(const QUrl &url, const THeaders &headers, qint64 maxBytes, TSink sink,
               TOverCap overCap = TOverCap::Cut);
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
    void Send(const QUrl &url);
    void OnMetaData();
    void OnReadyRead();
    void OnFinished();
    void OnStall();
    int Status() const;
    // The answer is the body asked for (2xx), not a redirect or error page.
    bool IsBody() const;
    // Where a redirect answer leads, or an empty URL when it is none;
    // *why is set when it is one that is not followed.
    QUrl RedirectTarget(QNetworkReply *reply, QString *why);
    // Ends the transfer here with why as its error.
    void Stop(const QString &why);

    QNetworkAccessManager *m_manager = nullptr;
    QPointer<QNetworkReply> m_reply;
    QTimer *m_stallTimer = nullptr;
    TSink m_sink;
    THeaders m_headers;
    // The URL asked for, whose origin every redirect must keep.
    QUrl m_url;
    qint64 m_maxBytes = -1;
    TOverCap m_overCap = TOverCap::Cut;
    int m_redirects = 0;
    TResult m_result;
    bool m_started = false;
    bool m_stalled = false;
    // Stopped here (the sink refused, too large): m_result.error says why.
    bool m_stopped = false;
};

// Milliseconds a transfer may stand still (nothing connected, sent or
// received) before it is given up; 30 s unless set. Tests shorten it.
int HttpStallTimeout();
void SetHttpStallTimeout(int ms);

#pragma once

// A small HTTP server for the update tests: it listens on a loopback address
// (127.0.0.1 unless given) at a port the system picks (unless given) and
// gives canned answers by path. Nothing leaves the machine.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace kortest {

struct TCannedAnswer
{
    int status = 200;
    QByteArray reason = "OK";
    QByteArray body;
    bool contentLength = true;  // false: the body ends when the connection closes
    int chunk = 0;              // bytes per write; 0 = the whole body at once
    int chunkDelayMs = 0;       // pause between writes
    qint64 stallAfter = -1;     // after so many body bytes nothing more is sent
    qint64 closeAfter = -1;     // after so many body bytes the connection closes
    bool silent = false;        // the request is read and never answered
    QByteArray location = {};   // sent as the "Location" header when not empty
    qint64 declaredLength = -1; // the "Content-Length" announced in place of the body's size
    QByteArray contentEncoding = {}; // sent as the "Content-Encoding" header when not empty
};

class THttpTestServer
{
public:
    explicit THttpTestServer(const QString &address = QStringLiteral("127.0.0.1"), quint16 port = 0)
    {
        m_server = std::make_unique<QTcpServer>();
        m_server->listen(QHostAddress(address), port);
        QObject::connect(m_server.get(), &QTcpServer::newConnection, m_server.get(), [this] { Accept(); });
    }

    // "address:port", as the "UpdateHost" setting takes it.
    QString Host() const
    {
        return QStringLiteral("%1:%2").arg(m_server->serverAddress().toString()).arg(m_server->serverPort());
    }
    quint16 Port() const { return m_server->serverPort(); }
    bool IsListening() const { return m_server->isListening(); }

    // Answers by path ("/update/korplcstudio/release_r.txt"); an unknown
    // path gets 404.
    QMap<QByteArray, TCannedAnswer> answers;
    // Each request's head as it arrived.
    QList<QByteArray> requests;

private:
    struct TConnection
    {
        QPointer<QTcpSocket> socket;
        QByteArray head;
        bool answered = false;
        TCannedAnswer answer;
        qint64 sent = 0;
    };

    void Accept()
    {
        while (QTcpSocket *socket = m_server->nextPendingConnection()) {
            auto connection = std::make_shared<TConnection>();
            connection->socket = socket;
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, connection] { Read(connection); });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    void Read(const std::shared_ptr<TConnection> &connection)
    {
        QTcpSocket *socket = connection->socket;
        if (!socket)
            return;
        connection->head += socket->readAll();
        if (connection->answered || !connection->head.contains("\r\n\r\n"))
            return;
        connection->answered = true;
        requests << connection->head;
        const QList<QByteArray> words = connection->head.left(connection->head.indexOf("\r\n")).split(' ');
        const QByteArray path = words.size() > 1 ? words.at(1) : QByteArray();
        TCannedAnswer answer;
        if (answers.contains(path)) {
            answer = answers.value(path);
        } else {
            answer.status = 404;
            answer.reason = "Not Found";
            answer.body = "<html>no such file</html>";
        }
        connection->answer = answer;
        if (answer.silent)
            return;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + answer.reason + "\r\n";
        head += "Content-Type: application/octet-stream\r\n";
        if (answer.contentLength)
            head += "Content-Length: "
                    + QByteArray::number(answer.declaredLength >= 0 ? answer.declaredLength : answer.body.size())
                    + "\r\n";
        if (!answer.location.isEmpty())
            head += "Location: " + answer.location + "\r\n";
        if (!answer.contentEncoding.isEmpty())
            head += "Content-Encoding: " + answer.contentEncoding + "\r\n";
        head += "Connection: close\r\n\r\n";
        socket->write(head);
        SendMore(connection);
    }

    void SendMore(const std::shared_ptr<TConnection> &connection)
    {
        QTcpSocket *socket = connection->socket;
        if (!socket)
            return;
        const TCannedAnswer &answer = connection->answer;
        qint64 limit = answer.body.size();
        if (answer.stallAfter >= 0)
            limit = qMin(limit, answer.stallAfter);
        if (answer.closeAfter >= 0)
            limit = qMin(limit, answer.closeAfter);
        const qint64 left = limit - connection->sent;
        const qint64 size = answer.chunk > 0 ? qMin<qint64>(answer.chunk, left) : left;
        if (size > 0) {
            socket->write(answer.body.mid(connection->sent, size));
            connection->sent += size;
        }
        if (connection->sent < limit) {
            QTimer::singleShot(answer.chunkDelayMs, socket, [this, connection] { SendMore(connection); });
            return;
        }
        if (answer.stallAfter >= 0 && answer.stallAfter < answer.body.size()
            && (answer.closeAfter < 0 || answer.stallAfter < answer.closeAfter))
            return;  // stands still with the connection open
        socket->disconnectFromHost();
    }

    std::unique_ptr<QTcpServer> m_server;
};

} // namespace kortest

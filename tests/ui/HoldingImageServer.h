// HoldingImageServer: an HTTP server on 127.0.0.1 (ephemeral port) that serves the demo pictures
// by path, and can hold answers back until the test releases them one by one, so a test decides
// when each image of a series completes. Paths it has no file for get a 404.
#pragma once

#include "utils/AppPaths.h"

#include <QFile>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace fixtures {

class HoldingImageServer : public QObject {
public:
    explicit HoldingImageServer(bool hold)
        : m_hold(hold) {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                QObject::connect(socket, &QTcpSocket::readyRead, this,
                                 [this, socket] { onReadyRead(socket); });
            }
        });
    }

    QString root() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    int heldCount() const { return int(m_held.size()); }
    int requestCount() const { return m_requests; }
    // Answers the oldest held request; false when none is held.
    bool releaseOne() {
        while (!m_held.isEmpty()) {
            auto [socket, path] = m_held.takeFirst();
            if (socket) {
                answer(socket, path);
                return true;
            }
        }
        return false;
    }
    void releaseAll() {
        m_hold = false;
        while (releaseOne()) {
        }
    }

private:
    void onReadyRead(QTcpSocket *socket) {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        // One request per connection turn: answer each complete head.
        qsizetype end;
        while ((end = buffer.indexOf("\r\n\r\n")) >= 0) {
            const QByteArray head = buffer.left(end);
            buffer.remove(0, end + 4);
            const QList<QByteArray> words = head.split('\n').value(0).trimmed().split(' ');
            const QString path = QUrl::fromPercentEncoding(words.value(1));
            ++m_requests;
            if (m_hold)
                m_held.append({QPointer<QTcpSocket>(socket), path});
            else
                answer(socket, path);
        }
    }
    void answer(QTcpSocket *socket, const QString &path) {
        QFile file(mirelo::AppPaths::samplesDir() + path);
        QByteArray body;
        QByteArray status = "200 OK";
        if (path.contains(QStringLiteral("..")) || !file.open(QIODevice::ReadOnly))
            status = "404 Not Found";
        else
            body = file.readAll();
        socket->write("HTTP/1.1 " + status + "\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\n\r\n" + body);
    }

    QTcpServer m_server;
    bool m_hold;
    int m_requests = 0;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<std::pair<QPointer<QTcpSocket>, QString>> m_held;
};

} // namespace fixtures

// BenchImageServer: a keep-alive HTTP/1.1 server on 127.0.0.1 (ephemeral port), in a thread of
// its own so that serving does not compete with the event loop being measured. Every GET of
// /img/<n>.jpg answers the same JPEG bytes; anything else is a 404.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <atomic>

class BenchImageServer : public QObject {
public:
    explicit BenchImageServer(QByteArray body)
        : m_body(std::move(body)) {
        m_thread.start();
        auto *server = new QTcpServer;
        server->moveToThread(&m_thread);
        m_server = server;
        QMetaObject::invokeMethod(
            server,
            [this, server] {
                server->listen(QHostAddress::LocalHost, 0);
                m_port = server->serverPort();
                QObject::connect(server, &QTcpServer::newConnection, server, [this, server] {
                    while (QTcpSocket *socket = server->nextPendingConnection()) {
                        socket->setParent(server);
                        // No Nagle delay between an answer's head and its body.
                        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                        QObject::connect(socket, &QTcpSocket::readyRead, socket,
                                         [this, socket] { serve(socket); });
                        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                    }
                });
            },
            Qt::BlockingQueuedConnection);
    }
    ~BenchImageServer() override {
        QMetaObject::invokeMethod(
            m_server, [server = m_server.data()] { delete server; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    QString root() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port.load()); }
    int served() const { return m_served.load(); }

private:
    void serve(QTcpSocket *socket) {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        qsizetype end;
        while ((end = buffer.indexOf("\r\n\r\n")) >= 0) {
            const QByteArray line = buffer.left(buffer.indexOf("\r\n"));
            buffer.remove(0, end + 4);
            const QList<QByteArray> words = line.split(' ');
            const QByteArray path = words.value(1);
            if (words.value(0) == "GET" && path.startsWith("/img/") && path.endsWith(".jpg")) {
                ++m_served;
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                              QByteArray::number(m_body.size()) + "\r\n\r\n" + m_body);
            } else {
                socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
            }
        }
    }

    QByteArray m_body;
    QThread m_thread;
    QPointer<QTcpServer> m_server;
    std::atomic<quint16> m_port{0};
    std::atomic<int> m_served{0};
    QHash<QTcpSocket *, QByteArray> m_buffers; // touched on the server thread only
};

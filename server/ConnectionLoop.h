// ConnectionLoop: one thread of the server's connections. Each loop runs its own event loop and
// owns the connections handed to it: it reads their requests, calls the server's handler on its
// thread (which answers pictures there, from the open-file cache) and sends the answers. Its share
// of the bound on queued answers holds its connections only, so loops never wait on each other.
#pragma once

#include "HttpConnection.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QSet>

#include <atomic>

QT_BEGIN_NAMESPACE
class QTcpSocket;
QT_END_NAMESPACE

namespace mirelo::server {

class ConnectionLoop : public QObject {
    Q_OBJECT
public:
    ConnectionLoop(HttpConnection::Handler handler, qint64 maxQueuedBytes);
    ~ConnectionLoop() override;

    // On the loop's thread: serves that socket (moved to this thread, without a parent).
    void adopt(QTcpSocket *socket);
    int connectionCount() const { return m_count.load(std::memory_order_relaxed); }

signals:
    // A connection of that client went (emitted on the loop's thread).
    void connectionClosed(const QHostAddress &peer);

private:
    bool roomForMore() const;
    void onBytesSent();

    HttpConnection::Handler m_handler;
    qint64 m_maxQueuedBytes;
    QSet<HttpConnection *> m_connections;
    std::atomic<int> m_count{0};
    bool m_someoneWaits = false;
    mutable QElapsedTimer m_counted;
    mutable bool m_room = true;
};

} // namespace mirelo::server

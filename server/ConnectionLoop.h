// ConnectionLoop: one thread of the server's connections. Each loop runs its own event loop and
// owns the connections handed to it: it reads their requests, calls the server's handler on its
// thread (which answers pictures there, from the open-file cache) and sends the answers. Its share
// of the bound on queued answers holds its connections only, so loops never wait on each other.
// When the server is full it closes its quietest connections for newcomers, and under pressure
// (most places taken) it closes every connection quiet for longer than kPressureIdleMs.
#pragma once

#include "HttpConnection.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QSet>
#include <QTimer>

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

    // While most of the server's places are taken (from any thread).
    static constexpr int kPressureIdleMs = 2000;
    void setUnderPressure(bool on) { m_underPressure.store(on, std::memory_order_relaxed); }
    // On the loop's thread: closes the connection that has been quiet longest (no answer of
    // ours to wait for), taken first among those of the addresses holding the most connections
    // here, so that a crowd from a few addresses gives way before the few connections of
    // everyone else. False when every connection waits for an answer.
    bool closeQuietest();

signals:
    // A connection of that client went (emitted on the loop's thread).
    void connectionClosed(const QHostAddress &peer);

private:
    bool roomForMore() const;
    void onBytesSent();
    void sweep();

    HttpConnection::Handler m_handler;
    qint64 m_maxQueuedBytes;
    QSet<HttpConnection *> m_connections;
    std::atomic<int> m_count{0};
    std::atomic<bool> m_underPressure{false};
    QTimer *m_sweep = nullptr; // made on the loop's thread
    bool m_someoneWaits = false;
    mutable QElapsedTimer m_counted;
    mutable bool m_room = true;
};

} // namespace mirelo::server

/*
 * Runs the HTTP connections of one thread. adopt wraps a socket in an HttpConnection, which asks
 * roomForMore whether the queued answers of the whole loop are still under the byte bound;
 * closeQuietest and sweep close connections that have gone quiet. Apart from the two atomics, the
 * state has no lock, so it must be touched on the loop's thread alone.
 */
#include "ConnectionLoop.h"

#include <QTcpSocket>

namespace mirelo::server {

ConnectionLoop::ConnectionLoop(HttpConnection::Handler handler, qint64 maxQueuedBytes)
    : m_handler(std::move(handler))
    , m_maxQueuedBytes(maxQueuedBytes) {}

ConnectionLoop::~ConnectionLoop() {
    // The connections are children: they go with the loop, on its thread.
    m_connections.clear();
}

void ConnectionLoop::adopt(QTcpSocket *socket) {
    // The first socket starts the sweep, which ticks each 500 ms; under pressure a connection
    // therefore goes about 2 to 2.5 s after it fell quiet.
    if (!m_sweep) {
        m_sweep = new QTimer(this);
        connect(m_sweep, &QTimer::timeout, this, &ConnectionLoop::sweep);
        m_sweep->start(kPressureIdleMs / 4);
    }
    // Copied now, because a socket that has disconnected no longer reports its peer.
    const QHostAddress peer = socket->peerAddress();
    auto *connection = new HttpConnection(
        socket, m_handler, [this]() { return roomForMore(); }, this);
    m_connections.insert(connection);
    m_count.fetch_add(1, std::memory_order_relaxed);
    connect(connection, &HttpConnection::bytesSent, this, &ConnectionLoop::onBytesSent);
    connect(connection, &HttpConnection::closed, this, [this, connection, peer]() {
        // A second closed signal stops here, so the count drops once per connection.
        if (!m_connections.remove(connection))
            return;
        m_count.fetch_sub(1, std::memory_order_relaxed);
        // Deletion waits for the event loop, since this connection is still emitting the signal
        // being handled.
        connection->deleteLater();
        emit connectionClosed(peer);
    });
}

bool ConnectionLoop::roomForMore() const {
    // Counted at most once a millisecond: a count at every request of every connection would
    // cost more than the requests themselves. The bound is approximate by that much.
    if (m_counted.isValid() && m_counted.elapsed() < 1)
        return m_room;
    qint64 total = 0;
    for (const HttpConnection *c : m_connections)
        total += c->queuedBytes();
    m_room = total < m_maxQueuedBytes;
    m_counted.start();
    return m_room;
}

void ConnectionLoop::onBytesSent() {
    // Only a connection that the gate held back needs waking up.
    if (!m_someoneWaits)
        return;
    m_counted.invalidate();
    if (!roomForMore())
        return;
    m_someoneWaits = false;
    for (HttpConnection *c : std::as_const(m_connections))
        c->resume();
}

bool ConnectionLoop::closeQuietest() {
    QHash<QHostAddress, int> perAddress;
    for (const HttpConnection *c : std::as_const(m_connections))
        ++perAddress[c->peer()];
    HttpConnection *chosen = nullptr;
    int chosenHeld = 0;
    qint64 chosenSince = 0;
    for (HttpConnection *c : std::as_const(m_connections)) {
        const qint64 since = c->quietSinceMs();
        if (since < 0)
            continue;
        const int held = perAddress.value(c->peer());
        // With 3 connections from one address and 1 from another, the quietest of the 3 goes, even
        // if the single one has been quiet longer.
        if (!chosen || held > chosenHeld || (held == chosenHeld && since < chosenSince)) {
            chosen = c;
            chosenHeld = held;
            chosenSince = since;
        }
    }
    if (!chosen)
        return false;
    chosen->closeNow();
    return true;
}

void ConnectionLoop::sweep() {
    if (!m_underPressure.load(std::memory_order_relaxed))
        return;
    QElapsedTimer now;
    now.start();
    const qint64 before = now.msecsSinceReference() - kPressureIdleMs;
    // Gathered first, because closing can remove entries from the set being walked.
    QList<HttpConnection *> quiet;
    for (HttpConnection *c : std::as_const(m_connections)) {
        const qint64 since = c->quietSinceMs();
        if (since >= 0 && since < before)
            quiet.append(c);
    }
    for (HttpConnection *c : std::as_const(quiet))
        c->closeNow();
}

} // namespace mirelo::server

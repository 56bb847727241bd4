/*
 * Accepts TCP connections and wraps those under the cap in an HttpConnection, whose handler
 * answers GET /metrics with the current exposition and other requests with a 404. No connection
 * arrives until listen succeeds.
 */
#include "MetricsEndpoint.h"

#include "HttpConnection.h"
#include "ServerMetrics.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace mirelo::server {

MetricsEndpoint::MetricsEndpoint(QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this)) {
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, [this]() {
        while (QTcpSocket *socket = m_server->nextPendingConnection()) {
            // With 16 open, a seventeenth is aborted without an HTTP answer, and the loop goes on
            // draining the queue.
            if (m_open >= kMaxConnections) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            ++m_open;
            auto *connection = new HttpConnection(
                socket,
                [](const HttpRequest &request, HttpConnection::Responder respond) {
                    if (request.path != QStringLiteral("/metrics") || request.method != "GET")
                        return respond(HttpResponse::text(404, "Only GET /metrics is served here."));
                    HttpResponse r;
                    r.operation = "metrics";
                    r.contentType = "text/plain; version=0.0.4; charset=utf-8";
                    r.body = ServerMetrics::instance().exposition();
                    respond(r);
                },
                {}, this);
            m_connections.insert(connection);
            connect(connection, &HttpConnection::closed, this, [this, connection]() {
                // Only the first closed signal of a connection finds it in the set, so a repeated
                // one cannot lower m_open twice and loosen the cap.
                if (!m_connections.remove(connection))
                    return;
                --m_open;
                // Deferred, since the connection is still emitting this signal.
                connection->deleteLater();
            });
        }
    });
}

Result<quint16> MetricsEndpoint::listen(const QHostAddress &address, quint16 port) {
    if (!m_server->listen(address, port))
        return makeError(m_server->errorString());
    // Read back from the server, since port 0 lets the system choose one.
    return m_server->serverPort();
}

} // namespace mirelo::server

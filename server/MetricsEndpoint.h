// MetricsEndpoint: GET /metrics in the Prometheus text format on a listen address of its own
// (--metrics-listen), apart from the clients' port, so that only the monitoring network reaches
// it. Served by this thread through the same bounded HTTP layer; nothing else is answered there.
#pragma once

#include "utils/Result.h"

#include <QHostAddress>
#include <QObject>
#include <QSet>

QT_BEGIN_NAMESPACE
class QTcpServer;
QT_END_NAMESPACE

namespace mirelo::server {

class HttpConnection;

class MetricsEndpoint : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxConnections = 16;

    explicit MetricsEndpoint(QObject *parent = nullptr);
    // The bound port, or why nothing listens.
    Result<quint16> listen(const QHostAddress &address, quint16 port);

private:
    QTcpServer *m_server = nullptr;
    int m_open = 0;
    QSet<HttpConnection *> m_connections;
};

} // namespace mirelo::server

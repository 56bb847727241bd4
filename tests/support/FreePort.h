// A loopback TCP port that nobody listens on right now, for a server process that a test starts
// (PostgreSQL, nginx, Orthanc). The port can be taken between this probe and the server's bind:
// a fixture whose server then ends at start, or finds another one answering there, tries again
// on another port.
#pragma once

#include <QHostAddress>
#include <QTcpServer>

namespace mirelo::testing {

inline quint16 freePort() {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

} // namespace mirelo::testing

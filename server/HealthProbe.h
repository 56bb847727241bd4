// HealthProbe: whether the store answers, asked on a thread of its own once a second with a
// connection of its own, so that a readiness poll never waits for the store nor for a worker.
// Ready means that the last probe answered within kProbeBoundMs and that it is recent: a probe
// still waiting for a database that went away makes the answer stale, hence not ready.
#pragma once

#include "StoreLocation.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

QT_BEGIN_NAMESPACE
class QThread;
QT_END_NAMESPACE

namespace mirelo::server {

class HealthProbe {
public:
    static constexpr int kIntervalMs = 1000;
    // A probe that takes longer than this counts as a failure.
    static constexpr int kProbeBoundMs = 2000;
    // The last success must be at most this old.
    static constexpr int kStaleMs = 3500;

    explicit HealthProbe(StoreLocation store);
    ~HealthProbe();

    struct State {
        bool storeReady = false;
        bool probed = false; // a probe has answered (or failed) since the start
        QString reason;      // why not, for the answer (never a secret: no address, no password)
    };
    State state() const;

private:
    class Worker;
    void record(bool ok, const QString &reason);

    StoreLocation m_store;
    QThread *m_thread = nullptr;
    mutable std::mutex m_mutex;
    qint64 m_lastOkMs = 0;
    bool m_lastOk = false;
    bool m_probed = false;
    QString m_reason = QStringLiteral("the store has not been asked yet");
};

} // namespace mirelo::server

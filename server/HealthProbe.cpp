/*
 * A worker on its own thread queries the store on a timer and hands each result to record(), which
 * keeps it under a mutex. state() judges readiness from that kept result alone, so callers never
 * wait for a query. The destructor joins the thread before the fields the worker writes to are
 * destroyed.
 */
#include "HealthProbe.h"

#include "ServerDatabase.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>

namespace mirelo::server {

using namespace Qt::StringLiterals;

class HealthProbe::Worker : public QObject {
public:
    Worker(HealthProbe *probe, const StoreLocation &store)
        : m_probe(probe)
        , m_store(store) {}

    void start() {
        // Made here, so that the connection belongs to this thread. A locked SQLite store
        // answers within the bound; a PostgreSQL statement is cut by the store's own time-out.
        m_db = std::make_unique<ServerDatabase>(m_store, kProbeBoundMs, 500);
        auto *timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this]() { probe(); });
        timer->start(kIntervalMs);
        // The first result need not wait for a full interval.
        probe();
    }

private:
    void probe() {
        QElapsedTimer clock;
        clock.start();
        if (!m_db->ensureOpen())
            return m_probe->record(false, u"the store cannot be opened"_s);
        QSqlQuery q(m_db->db());
        // An empty table counts as a failure too.
        if (!q.exec(u"SELECT version FROM schema_version"_s) || !q.next()) {
            m_db->noteFailure(q);
            return m_probe->record(false, u"the store does not answer"_s);
        }
        q.finish();
        if (clock.elapsed() > kProbeBoundMs)
            return m_probe->record(false, u"the store answers too slowly"_s);
        m_probe->record(true, QString());
    }

    HealthProbe *m_probe;
    StoreLocation m_store;
    std::unique_ptr<ServerDatabase> m_db;
};

HealthProbe::HealthProbe(StoreLocation store)
    : m_store(std::move(store)) {
    m_thread = new QThread;
    // No parent, because moveToThread() refuses an object that has one.
    auto *worker = new Worker(this, m_store);
    worker->moveToThread(m_thread);
    // With the worker as context, start() runs on the new thread, not the constructor's.
    QObject::connect(m_thread, &QThread::started, worker, [worker]() { worker->start(); });
    QObject::connect(m_thread, &QThread::finished, worker, &QObject::deleteLater);
    m_thread->start();
}

HealthProbe::~HealthProbe() {
    m_thread->quit();
    // A probe waits at most for the store's connect time-out.
    m_thread->wait();
    delete m_thread;
}

void HealthProbe::record(bool ok, const QString &reason) {
    std::lock_guard lock(m_mutex);
    m_lastOk = ok;
    m_probed = true;
    if (ok)
        m_lastOkMs = QDateTime::currentMSecsSinceEpoch();
    m_reason = reason;
}

HealthProbe::State HealthProbe::state() const {
    std::lock_guard lock(m_mutex);
    if (!m_lastOk)
        return {false, m_probed, m_reason};
    // A blocked probe records nothing, so m_lastOk stays true and only age reveals it: a success
    // at 10000 ms holds through 13500 and is stale at 13501.
    if (QDateTime::currentMSecsSinceEpoch() - m_lastOkMs > kStaleMs)
        return {false, true, u"the store has not answered for a while"_s};
    return {true, true, QString()};
}

} // namespace mirelo::server

// ServerMetrics: the counters, gauges and latency histograms of one server process, and their
// exposition in the Prometheus text format (version 0.0.4), written here and nowhere else.
// Every member may be called from any thread. What is counted never carries an identifier, an
// address or a path: operations are a small fixed set of names.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>

#include <array>
#include <atomic>
#include <functional>
#include <mutex>

namespace mirelo::server {

class ServerMetrics {
public:
    static ServerMetrics &instance();

    // Upper bounds of the latency buckets, in seconds.
    static constexpr std::array<double, 12> kBuckets{0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                     0.1,   0.25,   0.5,   1,    2.5,   10};

    // One answered request: operation is one of the server's own names ("image", "wado",
    // "ConnexionPatient", "health"...); failed when its status is 400 or more, or when it
    // answered a failure of the server's own with 200.
    void request(QByteArrayView operation, int status, bool failed, qint64 ms, qint64 bytes);

    std::atomic<qint64> signInFailures{0};  // wrong identifier or password
    std::atomic<qint64> signInThrottled{0}; // attempts made to wait
    std::atomic<qint64> signInRefused{0};   // attempts refused: too many waiting (429)
    std::atomic<qint64> storeErrors{0};     // calls the store could not answer
    std::atomic<qint64> directoryErrors{0}; // sign-ins the hospital's directory could not answer
    std::atomic<qint64> storeReconnections{0};
    std::atomic<qint64> archiveCalls{0};
    std::atomic<qint64> archiveFailures{0};  // failed or timed out
    std::atomic<qint64> archiveShortCuts{0}; // failed at once while the breaker was open
    std::atomic<qint64> connectionsRefused{0};
    std::atomic<qint64> busyRefusals{0}; // calls answered 503: the workers were full or late
    std::atomic<qint64> pictures{0};
    std::atomic<qint64> pictureBytes{0};

    // The time a call waited for a worker.
    void poolWait(qint64 ms);

    // Gauges read at exposition time: connections open, calls waiting for a worker, whether
    // the archive's breaker is open.
    void setGauge(const QByteArray &name, const QByteArray &help, std::function<double()> read);

    // Everything, in the text format.
    QByteArray exposition() const;

private:
    struct Histogram {
        std::array<qint64, kBuckets.size()> counts{};
        qint64 count = 0;
        double sum = 0;
        void add(double seconds);
    };
    struct Gauge {
        QByteArray name, help;
        std::function<double()> read;
    };
    // The requests of one operation.
    struct Series {
        QByteArray operation;
        QHash<int, qint64> statuses; // status -> count
        qint64 failures = 0;
        Histogram latency;
    };
    // The requests counted by one thread: the connection threads count every answer, and
    // one lock for all of them would be the one place where they wait on each other. A
    // thread's shard is its own (its lock taken by the exposition only); when the thread
    // ends, its counts go to m_retired.
    struct Shard {
        std::mutex mutex;
        QList<Series> series; // a few operations: found by a look along the list
        void add(QByteArrayView operation, int status, bool failed, double seconds);
        void mergeInto(QHash<QByteArray, Series> &all);
    };
    Shard *shard();
    void retire(Shard *shard);
    friend struct ShardHolder;

    mutable std::mutex m_mutex;
    QList<Shard *> m_shards;             // of the threads that counted, each owned here
    QHash<QByteArray, Series> m_retired; // what the threads that ended counted
    Histogram m_poolWait;
    QList<Gauge> m_gauges;
};

} // namespace mirelo::server

/*
 * Counts the server's requests, latencies and events, and writes them out in the Prometheus text
 * format. Each thread counts its requests in a Shard of its own, so that threads do not wait for
 * each other; when the thread ends, ShardHolder has the shard merged into m_retired. exposition()
 * adds the live shards to a copy of m_retired, then writes the atomic counters and the gauges.
 * Where both locks are needed, m_mutex is taken before a shard's mutex, and that order must be
 * kept to avoid a deadlock.
 */
#include "ServerMetrics.h"

#include <QList>

#include <algorithm>
#include <cmath>

namespace mirelo::server {

namespace {

// The text format, one family at a time: its HELP and TYPE lines, then its samples.
class Exposition {
public:
    // Call it once per name, before the samples of that name: the format wants a family's lines
    // together. The help text is written unescaped, so it must stay on one line.
    void family(QByteArrayView name, QByteArrayView type, QByteArrayView help) {
        m_out += "# HELP " + name.toByteArray() + ' ' + help.toByteArray() + "\n# TYPE " +
                 name.toByteArray() + ' ' + type.toByteArray() + '\n';
    }
    // Without labels the braces are left out. Only label values are escaped; names must be valid
    // as they are.
    void sample(QByteArrayView name, const QList<std::pair<QByteArray, QByteArray>> &labels, double value) {
        m_out += name.toByteArray();
        if (!labels.isEmpty()) {
            m_out += '{';
            for (qsizetype i = 0; i < labels.size(); ++i) {
                if (i)
                    m_out += ',';
                m_out += labels.at(i).first + "=\"" + escaped(labels.at(i).second) + '"';
            }
            m_out += '}';
        }
        m_out += ' ' + number(value) + '\n';
    }
    void counter(QByteArrayView name, QByteArrayView help, qint64 value) {
        family(name, "counter", help);
        sample(name, {}, double(value));
    }
    // The format wants running totals, while h.counts holds each bucket alone: counts of 2, 3 and
    // 0 are written as 2, 5 and 5.
    template<typename H>
    void histogram(QByteArrayView name, const QList<std::pair<QByteArray, QByteArray>> &labels, const H &h) {
        qint64 cumulative = 0;
        for (size_t i = 0; i < ServerMetrics::kBuckets.size(); ++i) {
            cumulative += h.counts[i];
            auto withLe = labels;
            withLe.append(std::pair<QByteArray, QByteArray>("le", number(ServerMetrics::kBuckets[i])));
            sample(name.toByteArray() + "_bucket", withLe, double(cumulative));
        }
        // Takes h.count and not the running total, because durations above the last bound are in
        // no bucket. With 5 in the buckets and 1 beyond them, +Inf reads 6.
        auto inf = labels;
        inf.append(std::pair<QByteArray, QByteArray>("le", "+Inf"));
        sample(name.toByteArray() + "_bucket", inf, double(h.count));
        sample(name.toByteArray() + "_sum", labels, h.sum);
        sample(name.toByteArray() + "_count", labels, double(h.count));
    }
    QByteArray text() const { return m_out; }

    static QByteArray number(double v) {
        if (std::isinf(v))
            return v > 0 ? "+Inf" : "-Inf";
        if (std::isnan(v))
            return "NaN";
        // Whole numbers are written in full: with ten digits, 12345678901 would come out as
        // 1.23456789e+10 and lose its last digit. Below 1e15 a double holds each whole number
        // exactly and the cast to qint64 cannot overflow.
        if (v == std::floor(v) && std::fabs(v) < 1e15)
            return QByteArray::number(qint64(v));
        return QByteArray::number(v, 'g', 10);
    }

private:
    // A backslash or a quote gets a backslash before it, and a line break becomes a backslash and
    // an n, since a raw one would end the sample's line.
    static QByteArray escaped(const QByteArray &value) {
        QByteArray out;
        for (const char c : value) {
            if (c == '\\' || c == '"')
                out += '\\';
            if (c == '\n') {
                out += "\\n";
                continue;
            }
            out += c;
        }
        return out;
    }
    QByteArray m_out;
};

} // namespace

// The shard of the thread, handed back when the thread ends.
struct ShardHolder {
    // Null until the thread counts its first request; a thread that never does has nothing to hand
    // back.
    ServerMetrics::Shard *shard = nullptr;
    ~ShardHolder() {
        if (shard)
            ServerMetrics::instance().retire(shard);
    }
};

namespace {
thread_local ShardHolder t_shard;
} // namespace

ServerMetrics &ServerMetrics::instance() {
    // Never destroyed: a thread that ends late still hands its shard back.
    static ServerMetrics *metrics = new ServerMetrics;
    return *metrics;
}

// Only a thread's first call creates a shard and takes m_mutex; later calls return the thread's
// own pointer without a lock. m_shards holds the same pointer for exposition(), and retire()
// deletes the shard.
ServerMetrics::Shard *ServerMetrics::shard() {
    if (!t_shard.shard) {
        t_shard.shard = new Shard;
        std::lock_guard lock(m_mutex);
        m_shards.append(t_shard.shard);
    }
    return t_shard.shard;
}

// Removal and merge happen under one hold of m_mutex, so an exposition finds these counts either
// in m_shards or in m_retired, never in both or neither. Without the merge, the totals would drop
// whenever a thread ends.
void ServerMetrics::retire(Shard *shard) {
    std::lock_guard lock(m_mutex);
    m_shards.removeOne(shard);
    shard->mergeInto(m_retired);
    delete shard;
}

// The lock is there for an exposition that merges this shard meanwhile. Each new operation adds an
// entry that stays for the shard's life and is searched in sequence, so operation should come from
// a small set of names.
void ServerMetrics::Shard::add(QByteArrayView operation, int status, bool failed, double seconds) {
    std::lock_guard lock(mutex);
    auto it = std::find_if(series.begin(), series.end(),
                           [&](const Series &s) { return QByteArrayView(s.operation) == operation; });
    if (it == series.end()) {
        series.append(Series{operation.toByteArray(), {}, 0, {}});
        // append() may move the list's storage, so the iterator is taken anew.
        it = series.end() - 1;
    }
    ++it->statuses[status];
    if (failed)
        ++it->failures;
    it->latency.add(seconds);
}

// Adds to what all already holds and leaves the shard unchanged, so a live shard can be merged at
// each exposition. The callers hold m_mutex.
void ServerMetrics::Shard::mergeInto(QHash<QByteArray, Series> &all) {
    std::lock_guard lock(mutex);
    for (const Series &one : std::as_const(series)) {
        Series &into = all[one.operation];
        into.operation = one.operation;
        for (auto it = one.statuses.cbegin(); it != one.statuses.cend(); ++it)
            into.statuses[it.key()] += it.value();
        into.failures += one.failures;
        for (size_t i = 0; i < kBuckets.size(); ++i)
            into.latency.counts[i] += one.latency.counts[i];
        into.latency.count += one.latency.count;
        into.latency.sum += one.latency.sum;
    }
}

// Counts a duration in the first bucket whose bound is not below it, which needs kBuckets in
// ascending order. It stops there because Exposition::histogram does the summing. A duration above
// the last bound goes into count and sum only.
void ServerMetrics::Histogram::add(double seconds) {
    for (size_t i = 0; i < kBuckets.size(); ++i)
        if (seconds <= kBuckets[i]) {
            ++counts[i];
            break;
        }
    ++count;
    sum += seconds;
}

void ServerMetrics::request(QByteArrayView operation, int status, bool failed, qint64 ms, qint64 bytes) {
    if (operation == "image" || operation.startsWith("wado")) {
        if (status == 200) {
            // Relaxed order is enough, as no other data is read on the strength of these totals.
            pictures.fetch_add(1, std::memory_order_relaxed);
            pictureBytes.fetch_add(bytes, std::memory_order_relaxed);
        }
    }
    shard()->add(operation, status, failed, double(ms) / 1000.0);
}

// All threads share this one histogram, under the same lock that exposition() holds while writing
// it.
void ServerMetrics::poolWait(qint64 ms) {
    std::lock_guard lock(m_mutex);
    m_poolWait.add(double(ms) / 1000.0);
}

// A gauge of the same name is replaced, so its family is not written twice. read runs at each
// exposition, in the calling thread and with m_mutex held: what it captures must live as long as
// the gauge, and it must not call setGauge() or poolWait(), which take that lock.
void ServerMetrics::setGauge(const QByteArray &name, const QByteArray &help, std::function<double()> read) {
    std::lock_guard lock(m_mutex);
    m_gauges.removeIf([&](const Gauge &g) { return g.name == name; });
    m_gauges.append({name, help, std::move(read)});
}

QByteArray ServerMetrics::exposition() const {
    Exposition e;
    std::lock_guard lock(m_mutex);
    // A copy, so that adding the live shards does not change m_retired; otherwise each scrape
    // would count them again.
    QHash<QByteArray, Series> all = m_retired;
    for (Shard *one : m_shards)
        one->mergeInto(all);
    // Sorted, so that two scrapes list the same series in the same order.
    QList<QByteArray> ops = all.keys();
    std::sort(ops.begin(), ops.end());
    e.family("mirelo_requests_total", "counter", "Requests answered, by operation and HTTP status.");
    for (const QByteArray &op : std::as_const(ops)) {
        // op comes from the keys of all, so this look-up inserts nothing.
        const QHash<int, qint64> &counts = all[op].statuses;
        QList<int> statuses = counts.keys();
        std::sort(statuses.begin(), statuses.end());
        for (const int status : std::as_const(statuses))
            e.sample("mirelo_requests_total", {{"operation", op}, {"status", QByteArray::number(status)}},
                     double(counts.value(status)));
    }
    e.family(
        "mirelo_request_failures_total", "counter",
        "Requests answered as failures: HTTP 400 or more, or a failure of the server answered with 200.");
    for (const QByteArray &op : std::as_const(ops))
        e.sample("mirelo_request_failures_total", {{"operation", op}}, double(all[op].failures));
    e.family("mirelo_request_duration_seconds", "histogram",
             "Time from a request's first byte to its answer.");
    for (const QByteArray &op : std::as_const(ops))
        e.histogram("mirelo_request_duration_seconds", {{"operation", op}}, all[op].latency);
    e.family("mirelo_pool_wait_seconds", "histogram", "Time a call waited for a worker.");
    e.histogram("mirelo_pool_wait_seconds", {}, m_poolWait);
    e.counter("mirelo_sign_in_failures_total", "Sign-ins refused for a wrong identifier or password.",
              signInFailures.load());
    e.counter("mirelo_sign_in_throttled_total", "Sign-in attempts made to wait after repeated failures.",
              signInThrottled.load());
    e.counter("mirelo_sign_in_refused_total", "Sign-in attempts refused: too many waiting from one address.",
              signInRefused.load());
    e.counter("mirelo_store_errors_total", "Calls that the store could not answer.", storeErrors.load());
    e.counter("mirelo_directory_errors_total",
              "Sign-ins the directory could not answer (down, late, TLS refused).", directoryErrors.load());
    e.counter("mirelo_store_reconnections_total", "Connections to the store opened again after a failure.",
              storeReconnections.load());
    e.counter("mirelo_archive_calls_total", "Requests made to the DICOMweb archive.", archiveCalls.load());
    e.counter("mirelo_archive_failures_total", "Archive requests that failed or timed out.",
              archiveFailures.load());
    e.counter("mirelo_archive_short_circuits_total",
              "Archive calls failed at once while the breaker was open.", archiveShortCuts.load());
    e.counter("mirelo_connections_refused_total", "Connections refused: too many open.",
              connectionsRefused.load());
    e.counter("mirelo_busy_total", "Calls answered 503: no worker in time, or too many waiting.",
              busyRefusals.load());
    e.counter("mirelo_pictures_served_total", "Pictures and WADO objects sent.", pictures.load());
    e.counter("mirelo_picture_bytes_total", "Bytes of the pictures and WADO objects sent.",
              pictureBytes.load());
    // Gauges are not stored values: each is read at this moment, in the order of their
    // registration.
    for (const Gauge &g : m_gauges) {
        e.family(g.name, "gauge", g.help);
        e.sample(g.name, {}, g.read());
    }
    return e.text();
}

} // namespace mirelo::server

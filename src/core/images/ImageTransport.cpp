/*
 * Runs HTTP downloads through one libcurl multi handle on a single network thread. Callers queue
 * starts and cancellations under a mutex and wake that thread, which moves them into its own table
 * of running transfers and drives libcurl. Finished transfers go to complete(), stalled ones are
 * found by checkTimes(), and both report through end(), which calls the caller's callback on the
 * network thread. Redirects are followed by complete() itself, by configuring the same handle
 * again. The thread must be joined before the multi handle is cleaned up, so the destructor calls
 * stop() first.
 */
#include "images/ImageTransport.h"

#include "utils/Network.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace mirelo {

using namespace Qt::StringLiterals;
using Clock = std::chrono::steady_clock;

Q_LOGGING_CATEGORY(lcTransport, "mirelo.cache.transport")

namespace {

// How often the network thread looks at idle and slow transfers when nothing else wakes it.
constexpr int kTickMs = 50;

// The state of one download. libcurl holds raw pointers to it and to its error buffer, so it lives
// behind a unique_ptr: its address stays the same when the table of running transfers rehashes.
struct Transfer {
    quint64 id = 0;
    CURL *easy = nullptr;
    ImageTransport::Options options;
    ImageTransport::Done done;
    QUrl current; // the address asked for now (after redirects)
    QByteArray body;
    QByteArray reason;
    int status = 0;
    int redirects = 0;
    qint64 received = 0;
    qint64 announced = -1; // the Content-Length of the answer, when it gave one
    QString abortReason;   // set when a callback stopped the transfer on purpose
    // Whether the request went out on a connection: before that the transfer waits for a free
    // connection to its host (never a time-out of its own) or connects (CONNECTTIMEOUT).
    bool sent = false;
    Clock::time_point started, lastActivity;
    // Cumulative bytes over time, a few samples a second, for the minimum rate.
    std::deque<std::pair<Clock::time_point, qint64>> samples;
    char errorBuffer[CURL_ERROR_SIZE] = {};
};

QString display(const QUrl &url) {
    return url.toDisplayString();
}

// libcurl calls this once a connection is ready and just before the request goes out. Restarting
// the clocks here keeps the wait for a free connection out of the deadline and the minimum rate.
// One sample is put back at once because checkTimes() reads samples.back() of a sent transfer.
int onRequestReady(void *user, char *, char *, int, int) {
    auto *t = static_cast<Transfer *>(user);
    t->sent = true;
    t->started = t->lastActivity = Clock::now();
    t->samples.clear();
    t->samples.emplace_back(t->started, t->received);
    return CURL_PREREQFUNC_OK;
}

size_t onHeader(char *data, size_t size, size_t count, void *user) {
    auto *t = static_cast<Transfer *>(user);
    const size_t n = size * count;
    t->lastActivity = Clock::now();
    // The data libcurl passes is not null-terminated, so its length is given explicitly.
    const QByteArray line = QByteArray(data, qsizetype(n)).trimmed();
    if (line.startsWith("HTTP/")) {
        // A new status line (after a 100 Continue, say): what came before is not this answer's.
        const QList<QByteArray> parts = line.split(' ');
        t->status = parts.value(1).toInt();
        // The reason is all that follows the second space: "HTTP/1.1 404 Not Found" gives "Not
        // Found". An HTTP/2 status line has no reason, which leaves it empty.
        const qsizetype second = line.indexOf(' ', line.indexOf(' ') + 1);
        t->reason = second > 0 ? line.mid(second + 1) : QByteArray();
    }
    return n;
}

size_t onBody(char *data, size_t size, size_t count, void *user) {
    auto *t = static_cast<Transfer *>(user);
    const size_t n = size * count;
    t->lastActivity = Clock::now();
    // At the first block of a successful answer the announced length is known, so an oversized one
    // is abandoned before its body is stored, and the buffer is reserved once. A length of -1
    // means that none was given.
    if (t->body.isEmpty() && t->status >= 200 && t->status < 300) {
        curl_off_t length = -1;
        curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (length > t->options.maxBytes) {
            t->abortReason = u"too large"_s;
            return CURL_WRITEFUNC_ERROR;
        }
        if (length > 0)
            t->body.reserve(qsizetype(length));
        t->announced = length;
    }
    // Bytes of redirect and error bodies are counted too, so the limit also stops those, and it
    // holds when no length was announced.
    t->received += qint64(n);
    if (t->received > t->options.maxBytes) {
        t->abortReason = u"too large"_s;
        return CURL_WRITEFUNC_ERROR;
    }
    // The body of a redirect or of an error page is not kept.
    if (t->status >= 200 && t->status < 300)
        t->body.append(data, qsizetype(n));
    return n;
}

// A missing port counts as the scheme's default, so an https address without a port matches the
// same host with port 443.
bool sameOrigin(const QUrl &a, const QUrl &b) {
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(a.scheme() == u"https"_s ? 443 : 80) == b.port(b.scheme() == u"https"_s ? 443 : 80);
}

} // namespace

// The mutex guards incoming, cancels and stopping. Other threads touch the multi handle while the
// loop runs only through curl_multi_wakeup, which libcurl allows from any thread.
struct ImageTransport::Private {
    std::mutex mutex;
    std::condition_variable idle;
    std::deque<std::unique_ptr<Transfer>> incoming;
    std::vector<quint64> cancels;
    bool stopping = false;
    std::atomic<quint64> nextId{1};
    CURLM *multi = nullptr;
    std::thread thread;
    // Owned by the network thread.
    std::unordered_map<quint64, std::unique_ptr<Transfer>> running;

    void run();
    void stop();
    void add(std::unique_ptr<Transfer> t);
    bool configure(Transfer &t);
    void remove(quint64 id);
    void complete(Transfer &t, CURLcode code);
    void end(quint64 id, Outcome &&outcome);
    void checkTimes();
    // Carries over the status and reason received so far but not the body, so a failed outcome
    // holds no partial data.
    Outcome failure(const Transfer &t, const QString &error, bool timedOut = false) const {
        Outcome o;
        o.status = t.status;
        o.reason = QString::fromLatin1(t.reason);
        o.error = error;
        o.timedOut = timedOut;
        return o;
    }
};

ImageTransport &ImageTransport::instance() {
    static ImageTransport transport;
    return transport;
}

void ImageTransport::Private::stop() {
    {
        std::lock_guard lock(mutex);
        // A later call, such as the destructor's after the post routine, finds the thread already
        // joined and returns. The lock is released before the join because run() needs it to see
        // the flag.
        if (stopping && !thread.joinable())
            return;
        stopping = true;
    }
    curl_multi_wakeup(multi);
    if (thread.joinable())
        thread.join();
}

ImageTransport::ImageTransport()
    : d(std::make_unique<Private>()) {
    // Comes before any other libcurl call and before the thread starts.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    d->multi = curl_multi_init();
    curl_multi_setopt(d->multi, CURLMOPT_MAX_HOST_CONNECTIONS, long(kMaxConnectionsPerHost));
    curl_multi_setopt(d->multi, CURLMOPT_PIPELINING, long(CURLPIPE_MULTIPLEX));
    // libcurl's own default keeps four idle connections per transfer in flight: between two bursts
    // of a series it would close kept-alive connections and open new ones. Keep the full set of
    // several servers instead.
    curl_multi_setopt(d->multi, CURLMOPT_MAXCONNECTS, long(kMaxConnectionsPerHost * 8));
    d->thread = std::thread([this] { d->run(); });
    // Outcomes go to the application's event loop: the network thread ends with the application
    // object, before the statics of the process go.
    if (QCoreApplication::instance())
        qAddPostRoutine([] { instance().d->stop(); });
}

ImageTransport::~ImageTransport() {
    d->stop();
    curl_multi_cleanup(d->multi);
    // curl_global_cleanup is left out: Qt's own TLS may still use OpenSSL while the process ends.
}

quint64 ImageTransport::start(Options options, Done done) {
    auto t = std::make_unique<Transfer>();
    t->id = d->nextId++;
    t->current = options.url;
    t->options = std::move(options);
    t->done = std::move(done);
    // Read before the transfer is moved into the queue, since t is null afterwards.
    const quint64 id = t->id;
    {
        std::lock_guard lock(d->mutex);
        d->incoming.push_back(std::move(t));
    }
    // Interrupts curl_multi_poll, so a new transfer does not wait for the next tick.
    curl_multi_wakeup(d->multi);
    return id;
}

// The removal takes place on the network thread, in its next round, so the callback may still run
// after this returns. An id that has already ended is ignored by remove().
void ImageTransport::cancel(quint64 id) {
    {
        std::lock_guard lock(d->mutex);
        d->cancels.push_back(id);
    }
    curl_multi_wakeup(d->multi);
}

QByteArray ImageTransport::trustedAuthorities() {
    return Network::caBundlePem();
}

void ImageTransport::Private::run() {
    for (;;) {
        std::deque<std::unique_ptr<Transfer>> added;
        std::vector<quint64> cancelled;
        {
            std::lock_guard lock(mutex);
            if (stopping)
                break;
            // Swapping keeps the lock short. Callbacks later run without it, so they may call
            // start() or cancel() without a deadlock.
            added.swap(incoming);
            cancelled.swap(cancels);
        }
        // Starts are handled before cancellations, so a transfer started and cancelled within the
        // same round is found and removed.
        for (auto &t : added)
            add(std::move(t));
        for (quint64 id : cancelled)
            remove(id);
        int still = 0;
        curl_multi_perform(multi, &still);
        int left = 0;
        while (CURLMsg *msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg != CURLMSG_DONE)
                continue;
            Transfer *t = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
            // The result is passed by value: msg is no longer valid once complete() removes the
            // handle from the multi.
            if (t)
                complete(*t, msg->data.result);
        }
        // Runs after the finished transfers have been handled, so one that completed in this round
        // is not reported as late.
        checkTimes();
        curl_multi_poll(multi, nullptr, 0, kTickMs, nullptr);
    }
    // Stopping: every transfer still running ends without an outcome.
    std::vector<quint64> ids;
    // The ids are copied first because remove() erases from the map being walked.
    for (const auto &[id, t] : running)
        ids.push_back(id);
    for (quint64 id : ids)
        remove(id);
}

// Sets up a handle for t.current and gives it to the multi; used for a new transfer and again for
// each redirect. Returns false when the multi refuses the handle.
bool ImageTransport::Private::configure(Transfer &t) {
    CURL *e = t.easy;
    const QByteArray url = t.current.toEncoded();
    curl_easy_setopt(e, CURLOPT_URL, url.constData());
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L); // redirects are checked here, one by one
    curl_easy_setopt(e, CURLOPT_PROXY, "");          // no proxy from the environment
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_2TLS));
    // Over TLS, wait for the first handshake to learn whether HTTP/2 can carry every transfer on
    // one connection; plain http is HTTP/1.1, where waiting would serialise the fetches.
    curl_easy_setopt(e, CURLOPT_PIPEWAIT, t.current.scheme() == u"https"_s ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 128L * 1024);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(t.options.idleTimeoutMs));
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    // libcurl copies the blob, so the local struct need not outlive the call. An empty bundle
    // leaves libcurl's default authorities in place.
    curl_blob ca{const_cast<char *>(t.options.caBundle.constData()), size_t(t.options.caBundle.size()),
                 CURL_BLOB_COPY};
    if (!t.options.caBundle.isEmpty())
        curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &ca);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &onRequestReady);
    curl_easy_setopt(e, CURLOPT_PREREQDATA, &t);
    // Until onRequestReady() sets this again, checkTimes() skips the transfer and the connect
    // timeout above governs it.
    t.sent = false;
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorBuffer);
    // Cleared so that complete() does not quote the message of an earlier hop.
    t.errorBuffer[0] = 0;
    return curl_multi_add_handle(multi, e) == CURLM_OK;
}

void ImageTransport::Private::add(std::unique_ptr<Transfer> t) {
    t->easy = curl_easy_init();
    t->started = t->lastActivity = Clock::now();
    t->samples.emplace_back(t->started, 0);
    Transfer &ref = *t;
    const quint64 id = t->id;
    // Entered in the map before it is configured, because end() looks the transfer up there to
    // report a failed start.
    running.emplace(id, std::move(t));
    if (!ref.easy || !configure(ref))
        end(id, failure(ref,
                        u"HTTP request to %1 failed: cannot start the transfer"_s.arg(display(ref.current))));
}

void ImageTransport::Private::remove(quint64 id) {
    const auto it = running.find(id);
    if (it == running.end())
        return;
    if (it->second->easy) {
        // A handle must leave the multi before it is cleaned up.
        curl_multi_remove_handle(multi, it->second->easy);
        curl_easy_cleanup(it->second->easy);
    }
    running.erase(it);
}

// Delivers the outcome at most once. The callback is moved out and the transfer removed before the
// call, so references to that transfer are dangling when this returns: complete() returns right
// after each use.
void ImageTransport::Private::end(quint64 id, Outcome &&outcome) {
    const auto it = running.find(id);
    if (it == running.end())
        return;
    Done done = std::move(it->second->done);
    remove(id);
    if (done)
        done(id, std::move(outcome));
}

// Decides what a finished transfer means, and the order of the tests matters. A deliberate stop
// reaches libcurl as a plain write error, so abortReason is looked at before the code. The status
// is trusted only once the code says the transfer itself succeeded.
void ImageTransport::Private::complete(Transfer &t, CURLcode code) {
    const QString where = display(t.current);
    if (t.abortReason == u"too large"_s) {
        // The shift by 20 counts in units of 1048576 bytes: a limit of 52428800 is shown as 50 MB.
        end(t.id,
            failure(t, u"the answer is larger than %1 MB and was abandoned"_s.arg(t.options.maxBytes >> 20)));
        return;
    }
    if (code == CURLE_OPERATION_TIMEDOUT) {
        end(t.id, failure(t, u"the request timed out (%1)"_s.arg(where), true));
        return;
    }
    const QString detail =
        t.errorBuffer[0] ? QString::fromUtf8(t.errorBuffer) : QString::fromUtf8(curl_easy_strerror(code));
    if (code != CURLE_OK) {
        // Status 0 means that no status line arrived, so the request itself failed; otherwise an
        // answer had begun and broke off.
        if (t.status == 0)
            end(t.id, failure(t, u"HTTP request to %1 failed: %2"_s.arg(where, detail)));
        else
            end(t.id, failure(t, u"the answer from %1 was cut off: %2"_s.arg(where, detail)));
        return;
    }
    if (t.status >= 300 && t.status < 400) {
        char *location = nullptr;
        curl_easy_getinfo(t.easy, CURLINFO_REDIRECT_URL, &location);
        if (location) {
            const QUrl next = QUrl::fromEncoded(QByteArray(location), QUrl::StrictMode);
            // Compared with the address first asked for, not the previous hop, so a chain of
            // redirects cannot drift away step by step.
            if (!next.isValid() || !sameOrigin(next, t.options.url)) {
                end(t.id, failure(t, u"refused: %1 redirects to another scheme, host or port"_s.arg(where)));
                return;
            }
            if (t.redirects >= ImageTransport::kMaxRedirects) {
                end(t.id, failure(t, u"refused: too many redirects from %1"_s.arg(display(t.options.url))));
                return;
            }
            ++t.redirects;
            // The handle has to leave the multi before it is reset and added again by configure().
            // The reset drops its options but keeps live connections, so the next hop can reuse
            // one. The answer's fields are cleared so that the redirect's status and byte count do
            // not leak into the next answer.
            curl_multi_remove_handle(multi, t.easy);
            curl_easy_reset(t.easy);
            t.current = next;
            t.status = 0;
            t.reason.clear();
            t.body.clear();
            t.received = 0;
            t.announced = -1;
            if (!configure(t))
                end(t.id,
                    failure(t, u"HTTP request to %1 failed: cannot start the transfer"_s.arg(display(next))));
            return;
        }
    }
    // A 3xx answer without a usable Location also ends here, as an HTTP error.
    if (t.status < 200 || t.status > 299) {
        end(t.id, failure(t, u"HTTP %1 %2"_s.arg(t.status).arg(QString::fromLatin1(t.reason)).trimmed()));
        return;
    }
    // This transfer's own length, not only the connection's verdict: when one HTTP/2 stream
    // breaks the connection, a sibling still in flight may be reported done with part of its body.
    if (t.announced >= 0 && t.received != t.announced) {
        end(t.id, failure(t, u"the answer from %1 was cut off: %2 of %3 bytes arrived"_s.arg(where)
                                 .arg(t.received)
                                 .arg(t.announced)));
        return;
    }
    Outcome o;
    o.status = t.status;
    o.reason = QString::fromLatin1(t.reason);
    o.body = std::move(t.body);
    end(t.id, std::move(o));
}

void ImageTransport::Private::checkTimes() {
    if (running.empty())
        return;
    const Clock::time_point now = Clock::now();
    // Expired transfers are collected first and ended after the loop, since end() erases from the
    // map being iterated. Each continue below keeps a transfer from being listed twice.
    std::vector<std::pair<quint64, Outcome>> expired;
    for (auto &[id, t] : running) {
        if (!t->sent)
            continue;
        const QString where = display(t->current);
        const auto idleMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(now - t->lastActivity).count();
        if (idleMs > t->options.idleTimeoutMs) {
            expired.emplace_back(id, failure(*t, u"the request timed out (%1)"_s.arg(where), true));
            continue;
        }
        if (t->options.deadlineMs > 0) {
            // The deadline grows with the announced size: 10000 ms plus 5000000 bytes at 500000
            // bytes per second allows 20 s. Without an announced length the base value stands
            // alone.
            qint64 allowedMs = t->options.deadlineMs;
            if (t->announced > 0 && t->options.deadlineBytesPerSecond > 0)
                allowedMs += t->announced * 1000 / t->options.deadlineBytesPerSecond;
            if (now - t->started > std::chrono::milliseconds(allowedMs)) {
                expired.emplace_back(
                    id, failure(*t,
                                u"Request Time out: %1 did not arrive within %2 s"_s.arg(where).arg(
                                    allowedMs / 1000.0),
                                true));
                continue;
            }
        }
        const auto window = std::chrono::milliseconds(t->options.minimumRateWindowMs);
        // Samples at least 200 ms apart keep the queue short however often the loop wakes.
        if (now - t->samples.back().first >= std::chrono::milliseconds(200))
            t->samples.emplace_back(now, t->received);
        // Drops samples until the front is the newest one that is at least a window old. With a 10
        // s window, 12 s into the transfer, that is the last sample taken by second 2.
        while (t->samples.size() >= 2 && t->samples[1].first <= now - window)
            t->samples.pop_front();
        // A transfer younger than the window is not judged yet. After that the bytes since the
        // front sample count: growing from 1000000 to 1000500 is 500, which fails a minimum of
        // 1000.
        if (now - t->started >= window && t->samples.front().first <= now - window &&
            t->received - t->samples.front().second < t->options.minimumBytes) {
            expired.emplace_back(
                id, failure(*t,
                            u"Request Time out: fewer than %1 bytes arrived in the last %2 s from %3"_s
                                .arg(t->options.minimumBytes)
                                .arg(t->options.minimumRateWindowMs / 1000.0)
                                .arg(where),
                            true));
        }
    }
    for (auto &[id, outcome] : expired)
        end(id, std::move(outcome));
}

} // namespace mirelo

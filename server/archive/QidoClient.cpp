/*
 * Turns a QIDO-RS query into data sets. list() asks for page after page: address() builds each
 * URL, get() consults the circuit breaker and counts the outcome, request() runs the transfer on a
 * libcurl handle that the client reuses, and parseDataSets() reads the body. Failures travel back
 * as Result errors, whose code tells the breaker whether the archive was reachable. startCall()
 * belongs before each call of the service, as the pages share one time budget that otherwise keeps
 * running from the previous start.
 */
#include "QidoClient.h"

#include "ServerMetrics.h"

#include <curl/curl.h>

namespace mirelo::server::archive {

using namespace Qt::StringLiterals;

namespace {

struct Sink {
    QByteArray body;
    qint64 max = 0;
    bool overflow = false;
};

size_t collect(char *data, size_t size, size_t count, void *user) {
    auto *sink = static_cast<Sink *>(user);
    const size_t n = size * count;
    // Checked before appending, so the body never grows past max: at the default of 8388608 bytes,
    // a chunk that ends exactly there is kept and one byte more stops the transfer.
    if (sink->body.size() + qint64(n) > sink->max) {
        sink->overflow = true;
        return 0; // ends the transfer with a write error
    }
    sink->body.append(data, qsizetype(n));
    return n;
}

} // namespace

QidoClient::QidoClient(QUrl base, Limits limits, std::shared_ptr<CircuitBreaker> breaker)
    : m_base(std::move(base))
    , m_limits(limits)
    , m_breaker(std::move(breaker)) {
    m_call.start();
}

QidoClient::~QidoClient() {
    if (m_curl)
        curl_easy_cleanup(static_cast<CURL *>(m_curl));
}

void QidoClient::startCall() {
    m_call.restart();
}

QUrl QidoClient::address(const QUrl &base, const QStringList &segments, const Query &query) {
    QByteArray text = base.toEncoded(QUrl::StripTrailingSlash | QUrl::RemoveQuery | QUrl::RemoveFragment);
    // A slash inside a segment becomes %2F and an ampersand inside a value %26: the segment
    // studies with PatientID set to A&B adds /studies?PatientID=A%26B to the base.
    for (const QString &s : segments)
        text += '/' + QUrl::toPercentEncoding(s);
    char separator = '?';
    for (const auto &[key, value] : query) {
        // "*", a wildcard of the matching, cannot end a value: it goes as it is, for archives
        // that do not decode a query's values.
        text += separator + QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value, "*");
        separator = '&';
    }
    return QUrl::fromEncoded(text, QUrl::StrictMode);
}

Result<QByteArray> QidoClient::get(const QUrl &url) {
    auto &metrics = ServerMetrics::instance();
    if (m_breaker && !m_breaker->allow()) {
        metrics.archiveShortCuts.fetch_add(1, std::memory_order_relaxed);
        return makeError(u"the archive failed repeatedly and is left alone for a few seconds"_s);
    }
    metrics.archiveCalls.fetch_add(1, std::memory_order_relaxed);
    Result<QByteArray> body = request(url);
    // A refusal such as 404 still shows that the archive is up, so only kUnreachable counts as a
    // failure for the breaker.
    const bool reachable = body.errorCode() != kUnreachable;
    if (!reachable)
        metrics.archiveFailures.fetch_add(1, std::memory_order_relaxed);
    if (m_breaker)
        m_breaker->record(reachable);
    return body;
}

Result<QByteArray> QidoClient::request(const QUrl &url) {
    // Pages draw on the same budget: 12000 ms into a call of 15000, this request gets 3000 ms
    // instead of its usual 5000.
    const qint64 left = m_limits.callMs - m_call.elapsed();
    if (left <= 0)
        return makeError(u"the archive took too long to answer this call"_s);
    if (!m_curl)
        m_curl = curl_easy_init();
    CURL *curl = static_cast<CURL *>(m_curl);
    if (!curl)
        return makeError(u"cannot prepare a request to the archive"_s);
    // Clears the options of the last request, some of which pointed into its finished stack frame,
    // but keeps the open connection.
    curl_easy_reset(curl);
    const QByteArray encoded = url.toEncoded();
    Sink sink;
    sink.max = m_limits.maxAnswerBytes;
    char curlError[CURL_ERROR_SIZE] = {};
    curl_slist *headers = curl_slist_append(nullptr, "Accept: application/dicom+json, application/json");
    curl_easy_setopt(curl, CURLOPT_URL, encoded.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect is not followed; its 3xx status ends as an error below.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(m_limits.connectMs));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(std::min<qint64>(m_limits.requestMs, left)));
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, ""); // what libcurl decodes; the cap counts decoded bytes
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, curlError);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "mirelo-server");
    const CURLcode code = curl_easy_perform(curl);
    // libcurl does not copy the header list, so it is freed only after the transfer.
    curl_slist_free_all(headers);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // Comes before the code check: the stopped transfer also yields a libcurl error, which would
    // pass for an unreachable archive.
    if (sink.overflow)
        return makeError(u"the archive's answer is larger than %1 bytes"_s.arg(m_limits.maxAnswerBytes));
    if (code == CURLE_OPERATION_TIMEDOUT)
        return makeError(kUnreachable, u"the archive did not answer in time"_s);
    if (code != CURLE_OK)
        return makeError(kUnreachable,
                         u"the archive cannot be reached: "_s +
                             QString::fromUtf8(curlError[0] ? curlError : curl_easy_strerror(code)));
    if (status == 204)
        return QByteArray();
    if (status != 200)
        return makeError(status < 500 ? 0 : kUnreachable, u"the archive answered HTTP %1"_s.arg(status));
    return sink.body;
}

Result<QidoClient::List> QidoClient::list(const QStringList &segments, const Query &query, int cap) {
    List out;
    // One more than the cap is asked for, to know whether the archive holds more.
    while (out.items.size() <= cap) {
        // With cap 1500 and pages of 1000, the first request wants 1000 at offset 0 and the second
        // 501 at offset 1000; 1501 data sets then mean capped, and 1500 are returned.
        const int wanted = int(std::min<qsizetype>(m_limits.pageSize, cap + 1 - out.items.size()));
        Query paged = query;
        paged.append({u"limit"_s, QString::number(wanted)});
        paged.append({u"offset"_s, QString::number(out.items.size())});
        const Result<QByteArray> body = get(address(m_base, segments, paged));
        if (!body)
            return makeError(body.error());
        Result<QList<DicomDataSet>> page = parseDataSets(*body);
        if (!page)
            return makeError(page.error());
        // An archive that ignores the limit sends more than asked: only what was asked counts.
        QList<DicomDataSet> &items = page.value();
        const qsizetype got = items.size();
        if (got > wanted)
            items.resize(wanted);
        out.items.append(items);
        if (got < wanted)
            break;
    }
    if (out.items.size() > cap) {
        out.items.resize(cap);
        out.capped = true;
    }
    return out;
}

} // namespace mirelo::server::archive

// QidoClient: the QIDO-RS queries of the gateway, over libcurl, one blocking request at a time
// (each worker thread has its own client, whose connection is kept between requests). Every wait
// is bounded: the connection, each request, and all the requests of one call together; answers
// are bounded in size. Lists are read page by page (limit and offset) up to a cap given by the
// caller, so that an archive with 100,000 objects in a series costs a bounded amount of memory.
#pragma once

#include "CircuitBreaker.h"
#include "DicomDataSet.h"

#include <QElapsedTimer>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

namespace mirelo::server::archive {

class QidoClient {
public:
    struct Limits {
        int connectMs = 3000;            // to open the connection
        int requestMs = 5000;            // one request, from its start to the end of its answer
        int callMs = 15000;              // every request of one call of the service together
        qint64 maxAnswerBytes = 8 << 20; // one answer's body
        int pageSize = 1000;             // data sets asked for in one request of a list
    };

    using Query = QList<QPair<QString, QString>>;

    // One list: the data sets read, and whether the archive holds more than the cap let through.
    struct List {
        QList<DicomDataSet> items;
        bool capped = false;
    };

    // base: the archive's DICOMweb root, such as http://pacs:8042/dicom-web.
    QidoClient(QUrl base, Limits limits, std::shared_ptr<CircuitBreaker> breaker = {});
    ~QidoClient();
    QidoClient(const QidoClient &) = delete;
    QidoClient &operator=(const QidoClient &) = delete;

    // Starts the time budget of one call of the service (callMs from now).
    void startCall();

    // The address of a query: the root, then the segments each percent-encoded (a segment that
    // is a UID is checked by the caller), then the query with each key and value percent-encoded
    // (but the wildcard "*"). A value can never add a parameter or change the path.
    static QUrl address(const QUrl &base, const QStringList &segments, const Query &query);

    // Every data set of the list at segments with query, read in pages, at most cap of them.
    // An error on a failure, saying what went wrong in words for the log (no value of the query:
    // they may name a patient).
    Result<List> list(const QStringList &segments, const Query &query, int cap);

    // The code of the error of an archive that could not be reached, did not answer in time or
    // answered 5xx (what the breaker counts).
    static constexpr int kUnreachable = 1;

private:
    // One GET; the body of a 200 answer (empty for 204), an error otherwise. Held back at once
    // while the breaker is open.
    Result<QByteArray> get(const QUrl &url);
    // The GET itself.
    Result<QByteArray> request(const QUrl &url);

    QUrl m_base;
    Limits m_limits;
    std::shared_ptr<CircuitBreaker> m_breaker;
    void *m_curl = nullptr;
    QElapsedTimer m_call;
};

} // namespace mirelo::server::archive

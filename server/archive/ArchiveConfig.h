// ArchiveConfig: the DICOMweb archive that `serve --archive` is a gateway to: the root it queries,
// the WADO-URI endpoint handed out to the clients, and the bounds of the queries.
#pragma once

#include "CircuitBreaker.h"
#include "ExamLookupCache.h"
#include "QidoClient.h"

#include <QString>
#include <QUrl>

#include <memory>

namespace mirelo::server::archive {

struct ArchiveConfig {
    QUrl dicomWeb;      // the DICOMweb root the server queries: http://pacs:8042/dicom-web
    QString publicWado; // the WADO-URI endpoint the clients fetch images from
    QidoClient::Limits limits;
    // Shared by every worker's client: the archive's failures seen by one hold them all back.
    std::shared_ptr<CircuitBreaker> breaker = std::make_shared<CircuitBreaker>();
    // Shared too: what the archive said of the exams that exam sign-ins named.
    std::shared_ptr<ExamLookupCache> examLookups = std::make_shared<ExamLookupCache>();

    // The WADO-URI endpoint next to a DICOMweb root: its last segment "dicom-web" replaced by
    // "wado" (http://pacs:8042/dicom-web gives http://pacs:8042/wado), else "/wado" added.
    static QString defaultWado(const QUrl &dicomWeb);
    // Checks an --archive or --archive-public-url value: an absolute http or https address with a
    // host, without credentials, query or fragment. An error text, empty when it is fine.
    static QString checkAddress(const QUrl &url);
};

} // namespace mirelo::server::archive

// ServiceAudit: the audit events of one service call, read from its request and its answer: the
// sign-in (granted or refused, by whom, from where), the exam it opened (patient, exam, the series
// with their picture counts), or the search (who searched, how many rows, which patients). Never
// a password, a session token or a signed address.
#pragma once

#include "AuditTrail.h"

#include <QHostAddress>

namespace mirelo {
class Record;
}

namespace mirelo::server {

struct SoapRequest;

class ServiceAudit {
public:
    // patientOfExam: the patient of a store's exam, empty when unknown.
    static QList<AuditEvent> eventsOf(const SoapRequest &request, const QHostAddress &peer,
                                      const Record *answer,
                                      const std::function<QString(const QString &examId)> &patientOfExam);
};

} // namespace mirelo::server

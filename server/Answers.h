// Answers: the result codes of the SOAP answers and the bare answers that carry only a code (and
// a message), shared by the store's service and the archive gateway.
#pragma once

#include "valueObjects/ResuRechercheExamens.h"
#include "valueObjects/RetourExamen.h"
#include "valueObjects/RetourMed.h"

#include <QString>

namespace mirelo::server::answers {

inline const QString kOk = QStringLiteral("RET_OK");
inline const QString kWrongId = QStringLiteral("RET_WRONG_ID");
inline const QString kDbError = QStringLiteral("RET_DB_CONNECT_ERR");
inline const QString kError = QStringLiteral("RET_ERR");
inline const QString kNotAvailable = QStringLiteral("RET_EXAM_NON_DISPO");
inline const QString kAnomaly = QStringLiteral("RET_EXAM_ANOMALIE");

inline RecordPtr retourExamen(const QString &code, const QString &message = QString()) {
    auto r = RetourExamen::create();
    r->set_m_CodeRet(code);
    if (!message.isEmpty())
        r->set_m_sExceptionMsg(message);
    return r;
}

inline RecordPtr retourMed(const QString &code, const QString &message = QString()) {
    auto r = RetourMed::create();
    r->set_m_CodeRet(code);
    if (!message.isEmpty())
        r->set_m_sExceptionMsg(message);
    return r;
}

inline RecordPtr searchResult(const QString &code) {
    auto r = ResuRechercheExamens::create();
    r->set_m_CodeRet(code);
    return r;
}

} // namespace mirelo::server::answers

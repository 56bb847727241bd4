// Search criteria of one exam list, edited in place by the search form.
#pragma once

#include "valueObjects/RechercheExamenCriteria.h"
#include "valueObjects/Record.h"

namespace mirelo {

class Criteria : public RecordOf<14> {
    MIRELO_RECORD_CLASS(Criteria)

    MIRELO_TEXT(_patientName)
    MIRELO_DATE(_patientBirthDate)
    MIRELO_TEXT(_patientBirthDateAsString)
    MIRELO_FLAG(_patientBirthDateChecked)
    MIRELO_DATE(_studyDateStart)
    MIRELO_TEXT(_studyDateStartAsString)
    MIRELO_FLAG(_studyDateStartChecked)
    MIRELO_DATE(_studyDateEnd)
    MIRELO_TEXT(_studyDateEndAsString)
    MIRELO_FLAG(_studyDateEndChecked)
    MIRELO_TEXT(_studyNumber)
    MIRELO_TEXT(_studyModality)
    MIRELO_TEXT(_modeRecherche)
    MIRELO_FLAG(_refreshSearch)

public:
    // The criteria that a search sends (RechercherExamens), built from these as the exam list
    // does: the noon rule on every date, "NULL" for an exam number "null" in any case. The one
    // builder of the application and of mirelo-cli.
    static RechercheExamenCriteriaPtr buildSearchCriteria(const Criteria &criteria);
    // The noon rule: the hour of the day becomes 12 in local time, the rest of the time stays.
    static QDateTime changeDatesForUTC(const QDateTime &date);

protected:
    Criteria();
};

using CriteriaPtr = QSharedPointer<Criteria>;

} // namespace mirelo

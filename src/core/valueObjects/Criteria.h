// Search criteria of one exam list, edited in place by the search form.
#pragma once

#include "valueObjects/RechercheExamenCriteria.h"
#include "valueObjects/Record.h"

namespace mirelo {

// The fields in wire order: kind, name, class of a nested record or of a list's items.
#define MIRELO_CRITERIA_FIELDS(F)                                                                            \
    F(Text, _patientName, )                                                                                  \
    F(DateTime, _patientBirthDate, )                                                                         \
    F(Text, _patientBirthDateAsString, )                                                                     \
    F(Flag, _patientBirthDateChecked, )                                                                      \
    F(DateTime, _studyDateStart, )                                                                           \
    F(Text, _studyDateStartAsString, )                                                                       \
    F(Flag, _studyDateStartChecked, )                                                                        \
    F(DateTime, _studyDateEnd, )                                                                             \
    F(Text, _studyDateEndAsString, )                                                                         \
    F(Flag, _studyDateEndChecked, )                                                                          \
    F(Text, _studyNumber, )                                                                                  \
    F(Text, _studyModality, )                                                                                \
    F(Text, _modeRecherche, )                                                                                \
    F(Flag, _refreshSearch, )

class Criteria : public RecordOf<MIRELO_FIELD_COUNT(MIRELO_CRITERIA_FIELDS)> {
    MIRELO_RECORD_CLASS(Criteria, MIRELO_CRITERIA_FIELDS)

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

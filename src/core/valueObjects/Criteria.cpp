/*
 * Gives new search criteria their starting values and turns the form's criteria into the record a
 * search sends. The dates are sent whether or not their boxes are checked; the flags beside them
 * tell how they are to be used.
 */
#include "valueObjects/Criteria.h"

namespace mirelo {

using namespace Qt::StringLiterals;

MIRELO_RECORD_DESCRIPTOR(Criteria, MIRELO_CRITERIA_FIELDS)

Criteria::Criteria()
    : RecordOf(staticDescriptor()) {
    // Texts start empty rather than absent, dates at the moment of creation.
    const QDateTime now = QDateTime::currentDateTime();
    for (int i : {_patientName_index(), _patientBirthDateAsString_index(), _studyDateStartAsString_index(),
                  _studyDateEndAsString_index(), _studyNumber_index(), _studyModality_index(),
                  _modeRecherche_index()})
        initAt(i, QVariant(u""_s));
    // One reading of the clock serves all three, so they start out equal.
    for (int i : {_patientBirthDate_index(), _studyDateStart_index(), _studyDateEnd_index()})
        initAt(i, QVariant(now));
}

// At noon a date keeps its day when converted to UTC from most zones: 00:30 on 5 March at UTC+1
// would become 4 March, 12:30 stays on the 5th. An invalid date comes back unchanged.
QDateTime Criteria::changeDatesForUTC(const QDateTime &date) {
    if (!date.isValid())
        return date;
    const QDateTime local = date.toLocalTime();
    const QTime t = local.time();
    return QDateTime(local.date(), QTime(12, t.minute(), t.second(), t.msec()));
}

RechercheExamenCriteriaPtr Criteria::buildSearchCriteria(const Criteria &c) {
    auto out = RechercheExamenCriteria::create();
    out->set_m_sNomPrenomPatient(c._patientName());
    out->set_m_DebutDateDeNaissance(changeDatesForUTC(c._patientBirthDate()));
    out->set_m_FinDateDeNaissance(changeDatesForUTC(c._patientBirthDate()));
    const QString number = c._studyNumber().value_or(QString());
    // An absent number compares as empty text, so it is passed on still absent.
    out->set_m_sNumeroExamen(number.compare(u"null"_s, Qt::CaseInsensitive) == 0 ? OptText(u"NULL"_s)
                                                                                 : c._studyNumber());
    out->set_m_DebutDateExamen(changeDatesForUTC(c._studyDateStart()));
    out->set_m_FinDateExamen(changeDatesForUTC(c._studyDateEnd()));
    out->set_m_sModalite(c._studyModality());
    out->set_m_sStatut(u""_s);
    out->set_m_bRechPeriodeDDN(c._patientBirthDateChecked());
    out->set_m_bRechPeriodeDateExamen(c._studyDateEndChecked());
    // Start alone checked searches that day; once the end is checked, the period flag above
    // applies instead.
    out->set_m_bRechJourDateExamen(c._studyDateStartChecked() && !c._studyDateEndChecked());
    out->set_m_bDisponible(true);
    out->set_m_bRechJourDDN(false);
    return out;
}

} // namespace mirelo

/*
 * Defines the thirteen-field record that carries the criteria of an exam search. The constructor
 * sets no defaults; Criteria::buildSearchCriteria() creates the record and writes all thirteen
 * fields, so a field added here also needs a line there.
 */
#include "valueObjects/RechercheExamenCriteria.h"

namespace mirelo {

using namespace Qt::StringLiterals;

const RecordDescriptor &RechercheExamenCriteria::staticDescriptor() {
    // Birth date and exam date follow one pattern: a start, an end, a day flag (m_bRechJour...)
    // and a period flag (m_bRechPeriode...). The dates say nothing about whether they were chosen;
    // a reader has to take that from the flags.
    static const RecordDescriptor descriptor(u"RechercheExamenCriteria"_s,
                                             {
                                                 {u"m_DebutDateDeNaissance"_s, FieldKind::DateTime, {}},
                                                 {u"m_DebutDateExamen"_s, FieldKind::DateTime, {}},
                                                 {u"m_FinDateDeNaissance"_s, FieldKind::DateTime, {}},
                                                 {u"m_FinDateExamen"_s, FieldKind::DateTime, {}},
                                                 {u"m_bDisponible"_s, FieldKind::Flag, {}},
                                                 {u"m_bRechJourDDN"_s, FieldKind::Flag, {}},
                                                 {u"m_bRechJourDateExamen"_s, FieldKind::Flag, {}},
                                                 {u"m_bRechPeriodeDDN"_s, FieldKind::Flag, {}},
                                                 {u"m_bRechPeriodeDateExamen"_s, FieldKind::Flag, {}},
                                                 {u"m_sModalite"_s, FieldKind::Text, {}},
                                                 {u"m_sNomPrenomPatient"_s, FieldKind::Text, {}},
                                                 {u"m_sNumeroExamen"_s, FieldKind::Text, {}},
                                                 {u"m_sStatut"_s, FieldKind::Text, {}},
                                             },
                                             [] { return RecordPtr(RechercheExamenCriteria::create()); });
    return descriptor;
}

// A record made by create() alone has no value written by this class, neither flags nor dates.
RechercheExamenCriteria::RechercheExamenCriteria()
    : RecordOf(staticDescriptor()) {}

} // namespace mirelo

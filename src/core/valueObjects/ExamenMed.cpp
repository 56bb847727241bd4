/*
 * Lays out one search result in twenty fields: the patient as a nested record, then flags, dates,
 * numbers and texts. The constructor passes the shared table to the base and sets nothing itself.
 * No code here derives one field from another, so related fields have to be written together by
 * whoever fills the record.
 */
#include "valueObjects/ExamenMed.h"

namespace mirelo {

using namespace Qt::StringLiterals;

const RecordDescriptor &ExamenMed::staticDescriptor() {
    // Several facts are spread over more than one field. The anomaly has a flag, an icon and a
    // label; m_bNonDispoDiffusion, m_bPrescripteur and m_bTraitant have an icon but no label; the
    // status has a number and a label. The birth date has a field here and another inside the
    // nested PatientMed, so a change to one has to be repeated in the other.
    static const RecordDescriptor descriptor(u"ExamenMed"_s,
                                             {
                                                 {u"m_Patient"_s, FieldKind::Record, u"PatientMed"_s},
                                                 {u"m_bEnAnomalie"_s, FieldKind::Flag, {}},
                                                 {u"m_bNonDispoDiffusion"_s, FieldKind::Flag, {}},
                                                 {u"m_bObsolete"_s, FieldKind::Flag, {}},
                                                 {u"m_bPrescripteur"_s, FieldKind::Flag, {}},
                                                 {u"m_bTraitant"_s, FieldKind::Flag, {}},
                                                 {u"m_dDateExamen"_s, FieldKind::DateTime, {}},
                                                 {u"m_dDateNaissancePatient"_s, FieldKind::DateTime, {}},
                                                 {u"m_nNbImages"_s, FieldKind::Integer, {}},
                                                 {u"m_nNbSeries"_s, FieldKind::Integer, {}},
                                                 {u"m_nStatus"_s, FieldKind::Integer, {}},
                                                 {u"m_sID"_s, FieldKind::Text, {}},
                                                 {u"m_sIconAnomalie"_s, FieldKind::Text, {}},
                                                 {u"m_sIconNonDispo"_s, FieldKind::Text, {}},
                                                 {u"m_sIconPrescripteur"_s, FieldKind::Text, {}},
                                                 {u"m_sIconTraitant"_s, FieldKind::Text, {}},
                                                 {u"m_sLibelleAnomalie"_s, FieldKind::Text, {}},
                                                 {u"m_sLibelleStatus"_s, FieldKind::Text, {}},
                                                 {u"m_sNomModalite"_s, FieldKind::Text, {}},
                                                 {u"m_sNumeroExamen"_s, FieldKind::Text, {}},
                                             },
                                             [] { return RecordPtr(ExamenMed::create()); });
    return descriptor;
}

ExamenMed::ExamenMed()
    : RecordOf(staticDescriptor()) {}

} // namespace mirelo

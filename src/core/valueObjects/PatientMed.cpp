/*
 * Supplies the six-field layout of the patient in a search result. It is a record type of its own
 * beside Patient, with an id, a sex and a full name but without the anonymity flag.
 */
#include "valueObjects/PatientMed.h"

namespace mirelo {

using namespace Qt::StringLiterals;

const RecordDescriptor &PatientMed::staticDescriptor() {
    // m_sNomComplet is a stored field, not composed here from m_sNom and m_sPrenom, so whoever
    // fills the record supplies it too.
    static const RecordDescriptor descriptor(u"PatientMed"_s,
                                             {
                                                 {u"m_dDateDeNaissance"_s, FieldKind::DateTime, {}},
                                                 {u"m_sId"_s, FieldKind::Text, {}},
                                                 {u"m_sNom"_s, FieldKind::Text, {}},
                                                 {u"m_sNomComplet"_s, FieldKind::Text, {}},
                                                 {u"m_sPrenom"_s, FieldKind::Text, {}},
                                                 {u"m_sSexe"_s, FieldKind::Text, {}},
                                             },
                                             [] { return RecordPtr(PatientMed::create()); });
    return descriptor;
}

PatientMed::PatientMed()
    : RecordOf(staticDescriptor()) {}

} // namespace mirelo

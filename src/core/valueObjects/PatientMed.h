// The patient of a found exam.
#pragma once

#include "valueObjects/Record.h"

namespace mirelo {

// The fields in wire order: kind, name, class of a nested record or of a list's items.
#define MIRELO_PATIENTMED_FIELDS(F)                                                                          \
    F(DateTime, m_dDateDeNaissance, )                                                                        \
    F(Text, m_sId, )                                                                                         \
    F(Text, m_sNom, )                                                                                        \
    F(Text, m_sNomComplet, )                                                                                 \
    F(Text, m_sPrenom, )                                                                                     \
    F(Text, m_sSexe, )

class PatientMed : public RecordOf<MIRELO_FIELD_COUNT(MIRELO_PATIENTMED_FIELDS)> {
    MIRELO_RECORD_CLASS(PatientMed, MIRELO_PATIENTMED_FIELDS)

protected:
    PatientMed();
};

using PatientMedPtr = QSharedPointer<PatientMed>;

} // namespace mirelo

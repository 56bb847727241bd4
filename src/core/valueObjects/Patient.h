// The patient of an exam.
#pragma once

#include "valueObjects/Record.h"

namespace mirelo {

// The fields in wire order: kind, name, class of a nested record or of a list's items.
#define MIRELO_PATIENT_FIELDS(F)                                                                             \
    F(Flag, m_bIsAnonyme, )                                                                                  \
    F(DateTime, m_dDateDeNaissance, )                                                                        \
    F(Text, m_sNom, )                                                                                        \
    F(Text, m_sPrenom, )

class Patient : public RecordOf<MIRELO_FIELD_COUNT(MIRELO_PATIENT_FIELDS)> {
    MIRELO_RECORD_CLASS(Patient, MIRELO_PATIENT_FIELDS)

protected:
    Patient();
};

using PatientPtr = QSharedPointer<Patient>;

} // namespace mirelo

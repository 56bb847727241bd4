// Patient part of an exam search.
#pragma once

#include "valueObjects/Record.h"

#include "valueObjects/PatientMed.h"

namespace mirelo {

// The fields in wire order: kind, name, class of a nested record or of a list's items.
#define MIRELO_RECHERCHEPATIENT_FIELDS(F)                                                                    \
    F(Text, m_CodeRet, )                                                                                     \
    F(Record, m_Patient, PatientMed)

class RecherchePatient : public RecordOf<MIRELO_FIELD_COUNT(MIRELO_RECHERCHEPATIENT_FIELDS)> {
    MIRELO_RECORD_CLASS(RecherchePatient, MIRELO_RECHERCHEPATIENT_FIELDS)

protected:
    RecherchePatient();
};

using RecherchePatientPtr = QSharedPointer<RecherchePatient>;

} // namespace mirelo

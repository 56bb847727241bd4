// Patient part of an exam search.
#pragma once

#include "valueObjects/Record.h"

#include "valueObjects/PatientMed.h"

namespace mirelo {

class RecherchePatient : public RecordOf<2> {
    MIRELO_RECORD_CLASS(RecherchePatient)

    MIRELO_TEXT(m_CodeRet)
    MIRELO_RECORD_FIELD(m_Patient, PatientMed)

protected:
    RecherchePatient();
};

using RecherchePatientPtr = QSharedPointer<RecherchePatient>;

} // namespace mirelo

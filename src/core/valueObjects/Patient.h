// The patient of an exam.
#pragma once

#include "valueObjects/Record.h"

namespace mirelo {

class Patient : public RecordOf<4> {
    MIRELO_RECORD_CLASS(Patient)

    MIRELO_FLAG(m_bIsAnonyme)
    MIRELO_DATE(m_dDateDeNaissance)
    MIRELO_TEXT(m_sNom)
    MIRELO_TEXT(m_sPrenom)

protected:
    Patient();
};

using PatientPtr = QSharedPointer<Patient>;

} // namespace mirelo

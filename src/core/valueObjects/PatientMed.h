// The patient of a found exam.
#pragma once

#include "valueObjects/Record.h"

namespace mirelo {

class PatientMed : public RecordOf<6> {
    MIRELO_RECORD_CLASS(PatientMed)

    MIRELO_DATE(m_dDateDeNaissance)
    MIRELO_TEXT(m_sId)
    MIRELO_TEXT(m_sNom)
    MIRELO_TEXT(m_sNomComplet)
    MIRELO_TEXT(m_sPrenom)
    MIRELO_TEXT(m_sSexe)

protected:
    PatientMed();
};

using PatientMedPtr = QSharedPointer<PatientMed>;

} // namespace mirelo

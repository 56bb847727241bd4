// One exam found by a search.
#pragma once

#include "valueObjects/Record.h"

#include "valueObjects/PatientMed.h"

namespace mirelo {

// The patient here is a PatientMed, not the Patient that an Examen holds, so the two exam types
// cannot share a patient record. The count of 20 has to follow the macros and the table in
// staticDescriptor().
class ExamenMed : public RecordOf<20> {
    MIRELO_RECORD_CLASS(ExamenMed)

    MIRELO_RECORD_FIELD(m_Patient, PatientMed)
    MIRELO_FLAG(m_bEnAnomalie)
    MIRELO_FLAG(m_bNonDispoDiffusion)
    MIRELO_FLAG(m_bObsolete)
    MIRELO_FLAG(m_bPrescripteur)
    MIRELO_FLAG(m_bTraitant)
    MIRELO_DATE(m_dDateExamen)
    MIRELO_DATE(m_dDateNaissancePatient)
    MIRELO_INT(m_nNbImages)
    MIRELO_INT(m_nNbSeries)
    MIRELO_INT(m_nStatus)
    MIRELO_TEXT(m_sID)
    MIRELO_TEXT(m_sIconAnomalie)
    MIRELO_TEXT(m_sIconNonDispo)
    MIRELO_TEXT(m_sIconPrescripteur)
    MIRELO_TEXT(m_sIconTraitant)
    MIRELO_TEXT(m_sLibelleAnomalie)
    MIRELO_TEXT(m_sLibelleStatus)
    MIRELO_TEXT(m_sNomModalite)
    MIRELO_TEXT(m_sNumeroExamen)

protected:
    // Reached through create(), which the descriptor's factory lambda uses as well.
    ExamenMed();
};

using ExamenMedPtr = QSharedPointer<ExamenMed>;

} // namespace mirelo

// One exam: its patient, its series and its report.
#pragma once

#include "valueObjects/Record.h"

#include "valueObjects/Patient.h"
#include "valueObjects/SerieImage.h"

namespace mirelo {

// The template argument is the field count. The twelve field macros name the same fields in the
// same order as the table in staticDescriptor(), so an added, removed or moved field has to be
// changed in both places.
class Examen : public RecordOf<12> {
    MIRELO_RECORD_CLASS(Examen)

    MIRELO_LIST_FIELD(m_ListeSeries, SerieImage)
    MIRELO_RECORD_FIELD(m_Patient, Patient)
    MIRELO_DATE(m_dDateExamen)
    MIRELO_INT(m_nReportStatus)
    MIRELO_TEXT(m_sCheminCompteRendu)
    MIRELO_TEXT(m_sContenuCompteRendu)
    MIRELO_TEXT(m_sID)
    MIRELO_TEXT(m_sInstanceUid)
    MIRELO_TEXT(m_sNomModalite)
    MIRELO_TEXT(m_sNumeroExamen)
    MIRELO_TEXT(m_sProtocolDescription)
    MIRELO_TEXT(m_sRepertoireParent)

protected:
    // Protected, so outside code obtains an exam through create() and holds it by shared pointer.
    Examen();
};

using ExamenPtr = QSharedPointer<Examen>;

} // namespace mirelo

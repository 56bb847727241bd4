// Result of a patient or exam sign-in.
#pragma once

#include "valueObjects/Record.h"

#include "valueObjects/Examen.h"

namespace mirelo {

// Seven is the number of fields declared here and of entries in the descriptor, both in the same
// order; adding a field means updating all three places.
class RetourExamen : public RecordOf<7> {
    MIRELO_RECORD_CLASS(RetourExamen)

    MIRELO_TEXT(m_CodeRet)
    MIRELO_RECORD_FIELD(m_Examen, Examen)
    MIRELO_FLAG(m_bConnexionExamen)
    MIRELO_FLAG(m_bExamenUniqueEnModeDossier)
    MIRELO_TEXT(m_sExceptionMsg)
    MIRELO_TEXT(m_sIdentifiant)
    MIRELO_TEXT(m_sPassword)

protected:
    RetourExamen();
};

using RetourExamenPtr = QSharedPointer<RetourExamen>;

} // namespace mirelo

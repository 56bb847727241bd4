// Result of a doctor's sign-in.
#pragma once

#include "valueObjects/Record.h"

#include "valueObjects/RechercheMedecin.h"

namespace mirelo {

// Five fields, five descriptor entries and the template argument have to agree; the macros and the
// entries also keep the same order.
class RetourMed : public RecordOf<5> {
    MIRELO_RECORD_CLASS(RetourMed)

    MIRELO_TEXT(m_CodeRet)
    MIRELO_RECORD_FIELD(m_rechMed, RechercheMedecin)
    MIRELO_TEXT(m_sExceptionMsg)
    MIRELO_TEXT(m_sIdentifiant)
    MIRELO_TEXT(m_sPassword)

protected:
    RetourMed();
};

using RetourMedPtr = QSharedPointer<RetourMed>;

} // namespace mirelo

// Doctor part of an exam search; travels from the sign-in result unchanged.
#pragma once

#include "valueObjects/Record.h"

namespace mirelo {

class RechercheMedecin : public RecordOf<5> {
    MIRELO_RECORD_CLASS(RechercheMedecin)

    MIRELO_TEXT(m_CodeRet)
    MIRELO_TEXT(m_sIdentifiant)
    MIRELO_TEXT(m_sNom)
    MIRELO_TEXT(m_sPrenom)
    MIRELO_TEXT(m_sUserId)

protected:
    RechercheMedecin();
};

using RechercheMedecinPtr = QSharedPointer<RechercheMedecin>;

} // namespace mirelo

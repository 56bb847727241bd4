// Doctor part of an exam search; travels from the sign-in result unchanged.
#pragma once

#include "valueObjects/Record.h"

namespace mirelo {

// The fields in wire order: kind, name, class of a nested record or of a list's items.
#define MIRELO_RECHERCHEMEDECIN_FIELDS(F)                                                                    \
    F(Text, m_CodeRet, )                                                                                     \
    F(Text, m_sIdentifiant, )                                                                                \
    F(Text, m_sNom, )                                                                                        \
    F(Text, m_sPrenom, )                                                                                     \
    F(Text, m_sUserId, )

class RechercheMedecin : public RecordOf<MIRELO_FIELD_COUNT(MIRELO_RECHERCHEMEDECIN_FIELDS)> {
    MIRELO_RECORD_CLASS(RechercheMedecin, MIRELO_RECHERCHEMEDECIN_FIELDS)

protected:
    RechercheMedecin();
};

using RechercheMedecinPtr = QSharedPointer<RechercheMedecin>;

} // namespace mirelo

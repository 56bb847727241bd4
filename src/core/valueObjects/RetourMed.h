// Result of a doctor's sign-in.
#pragma once

#include "valueObjects/Record.h"

#include "valueObjects/RechercheMedecin.h"

namespace mirelo {

// The fields in wire order: kind, name, class of a nested record or of a list's items.
#define MIRELO_RETOURMED_FIELDS(F)                                                                           \
    F(Text, m_CodeRet, )                                                                                     \
    F(Record, m_rechMed, RechercheMedecin)                                                                   \
    F(Text, m_sExceptionMsg, )                                                                               \
    F(Text, m_sIdentifiant, )                                                                                \
    F(Text, m_sPassword, )

class RetourMed : public RecordOf<MIRELO_FIELD_COUNT(MIRELO_RETOURMED_FIELDS)> {
    MIRELO_RECORD_CLASS(RetourMed, MIRELO_RETOURMED_FIELDS)

protected:
    RetourMed();
};

using RetourMedPtr = QSharedPointer<RetourMed>;

} // namespace mirelo

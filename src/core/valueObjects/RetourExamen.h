// Result of a patient or exam sign-in.
#pragma once

#include "valueObjects/Record.h"

#include "valueObjects/Examen.h"

namespace mirelo {

// The fields in wire order: kind, name, class of a nested record or of a list's items.
#define MIRELO_RETOUREXAMEN_FIELDS(F)                                                                        \
    F(Text, m_CodeRet, )                                                                                     \
    F(Record, m_Examen, Examen)                                                                              \
    F(Flag, m_bConnexionExamen, )                                                                            \
    F(Flag, m_bExamenUniqueEnModeDossier, )                                                                  \
    F(Text, m_sExceptionMsg, )                                                                               \
    F(Text, m_sIdentifiant, )                                                                                \
    F(Text, m_sPassword, )

class RetourExamen : public RecordOf<MIRELO_FIELD_COUNT(MIRELO_RETOUREXAMEN_FIELDS)> {
    MIRELO_RECORD_CLASS(RetourExamen, MIRELO_RETOUREXAMEN_FIELDS)

protected:
    RetourExamen();
};

using RetourExamenPtr = QSharedPointer<RetourExamen>;

} // namespace mirelo

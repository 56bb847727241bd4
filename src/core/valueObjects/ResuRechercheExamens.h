// Result of an exam search.
#pragma once

#include "valueObjects/Record.h"

#include "valueObjects/ExamenMed.h"

namespace mirelo {

// The fields in wire order: kind, name, class of a nested record or of a list's items.
#define MIRELO_RESURECHERCHEEXAMENS_FIELDS(F)                                                                \
    F(Text, m_CodeRet, )                                                                                     \
    F(List, m_ListeExamens, ExamenMed)                                                                       \
    F(Flag, m_bAvecFiltres, )                                                                                \
    F(Flag, m_bRechParDefaut, )                                                                              \
    F(DateTime, m_dateRechDefaut, )                                                                          \
    F(Integer, m_nNbTotalExamens, )

class ResuRechercheExamens : public RecordOf<MIRELO_FIELD_COUNT(MIRELO_RESURECHERCHEEXAMENS_FIELDS)> {
    MIRELO_RECORD_CLASS(ResuRechercheExamens, MIRELO_RESURECHERCHEEXAMENS_FIELDS)

protected:
    ResuRechercheExamens();
};

using ResuRechercheExamensPtr = QSharedPointer<ResuRechercheExamens>;

} // namespace mirelo

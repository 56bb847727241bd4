// Result of an exam search.
#pragma once

#include "valueObjects/Record.h"

#include "valueObjects/ExamenMed.h"

namespace mirelo {

// The base is sized for six fields, matching the six macros below and the six descriptor entries,
// which stand in the same order; change the three together.
class ResuRechercheExamens : public RecordOf<6> {
    MIRELO_RECORD_CLASS(ResuRechercheExamens)

    MIRELO_TEXT(m_CodeRet)
    MIRELO_LIST_FIELD(m_ListeExamens, ExamenMed)
    MIRELO_FLAG(m_bAvecFiltres)
    MIRELO_FLAG(m_bRechParDefaut)
    MIRELO_DATE(m_dateRechDefaut)
    MIRELO_INT(m_nNbTotalExamens)

protected:
    ResuRechercheExamens();
};

using ResuRechercheExamensPtr = QSharedPointer<ResuRechercheExamens>;

} // namespace mirelo

// One row of the exam list: plain observable values, all absent at creation.
#pragma once

#include "valueObjects/Record.h"

namespace mirelo {

class ExamForList : public RecordOf<9> {
    MIRELO_RECORD_CLASS(ExamForList)

    MIRELO_TEXT(_patientNom)
    MIRELO_TEXT(_patientDateNaissance)
    MIRELO_DATE(_patientDateNaissanceSource)
    MIRELO_TEXT(_examenNumero)
    MIRELO_TEXT(_examenNumeroSource)
    MIRELO_TEXT(_examenModalite)
    MIRELO_TEXT(_examenNbImages)
    MIRELO_TEXT(_examenDate)
    MIRELO_TEXT(_examenId)

protected:
    ExamForList();
};

using ExamForListPtr = QSharedPointer<ExamForList>;

} // namespace mirelo

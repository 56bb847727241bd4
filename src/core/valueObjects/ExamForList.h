// One row of the exam list: plain observable values, all absent at creation.
#pragma once

#include "valueObjects/Record.h"

namespace mirelo {

// The fields in wire order: kind, name, class of a nested record or of a list's items.
#define MIRELO_EXAMFORLIST_FIELDS(F)                                                                         \
    F(Text, _patientNom, )                                                                                   \
    F(Text, _patientDateNaissance, )                                                                         \
    F(DateTime, _patientDateNaissanceSource, )                                                               \
    F(Text, _examenNumero, )                                                                                 \
    F(Text, _examenNumeroSource, )                                                                           \
    F(Text, _examenModalite, )                                                                               \
    F(Text, _examenNbImages, )                                                                               \
    F(Text, _examenDate, )                                                                                   \
    F(Text, _examenId, )

class ExamForList : public RecordOf<MIRELO_FIELD_COUNT(MIRELO_EXAMFORLIST_FIELDS)> {
    MIRELO_RECORD_CLASS(ExamForList, MIRELO_EXAMFORLIST_FIELDS)

protected:
    ExamForList();
};

using ExamForListPtr = QSharedPointer<ExamForList>;

} // namespace mirelo

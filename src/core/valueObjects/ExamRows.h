// ExamRows: the rows of the exam list built from the exams of one search result: the texts a
// row shows (name, birth date, exam number, image count, date) composed once, in the language in
// use, and the values it keeps in their stored form. The date formatter and the label texts are
// taken once for the whole list; rows that show the same text share it.
#pragma once

#include "valueObjects/ExamForList.h"
#include "valueObjects/ExamenMed.h"

#include <QList>

namespace mirelo::ExamRows {

// The rows of exams, in the order received; a null exam gives no row.
QList<ExamForListPtr> build(const QList<ExamenMedPtr> &exams);

} // namespace mirelo::ExamRows

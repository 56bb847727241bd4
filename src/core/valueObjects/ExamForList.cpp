/*
 * Defines the layout of one exam list row: nine fields, eight of them text and one a date.
 * staticDescriptor() supplies the table and the constructor hands it to the base without writing a
 * value, so whoever creates a row has to fill it in.
 */
#include "valueObjects/ExamForList.h"

namespace mirelo {

using namespace Qt::StringLiterals;

const RecordDescriptor &ExamForList::staticDescriptor() {
    // The image count and the exam date are text too, so a plain comparison of these fields goes
    // by characters: "10" comes before "9".
    static const RecordDescriptor descriptor(u"ExamForList"_s,
                                             {
                                                 {u"_patientNom"_s, FieldKind::Text, {}},
                                                 {u"_patientDateNaissance"_s, FieldKind::Text, {}},
                                                 {u"_patientDateNaissanceSource"_s, FieldKind::DateTime, {}},
                                                 {u"_examenNumero"_s, FieldKind::Text, {}},
                                                 {u"_examenNumeroSource"_s, FieldKind::Text, {}},
                                                 {u"_examenModalite"_s, FieldKind::Text, {}},
                                                 {u"_examenNbImages"_s, FieldKind::Text, {}},
                                                 {u"_examenDate"_s, FieldKind::Text, {}},
                                                 {u"_examenId"_s, FieldKind::Text, {}},
                                             },
                                             [] { return RecordPtr(ExamForList::create()); });
    return descriptor;
}

ExamForList::ExamForList()
    : RecordOf(staticDescriptor()) {}

} // namespace mirelo

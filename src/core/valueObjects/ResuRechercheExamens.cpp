/*
 * Describes the fields of an exam search result and hands that description to the base class of
 * each instance. The exam list names its item kind as text, "ExamenMed", which RecordJson resolves
 * through RecordDescriptor::byEntity() when loading.
 */
#include "valueObjects/ResuRechercheExamens.h"

namespace mirelo {

using namespace Qt::StringLiterals;

const RecordDescriptor &ResuRechercheExamens::staticDescriptor() {
    // Built once, on first use; the lambda must wait until then, because constructing an instance
    // asks for this same descriptor.
    static const RecordDescriptor descriptor(u"ResuRechercheExamens"_s,
                                             {
                                                 {u"m_CodeRet"_s, FieldKind::Text, {}},
                                                 {u"m_ListeExamens"_s, FieldKind::List, u"ExamenMed"_s},
                                                 {u"m_bAvecFiltres"_s, FieldKind::Flag, {}},
                                                 {u"m_bRechParDefaut"_s, FieldKind::Flag, {}},
                                                 {u"m_dateRechDefaut"_s, FieldKind::DateTime, {}},
                                                 {u"m_nNbTotalExamens"_s, FieldKind::Integer, {}},
                                             },
                                             [] { return RecordPtr(ResuRechercheExamens::create()); });
    return descriptor;
}

ResuRechercheExamens::ResuRechercheExamens()
    : RecordOf(staticDescriptor()) {}

} // namespace mirelo

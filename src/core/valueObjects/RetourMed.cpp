/*
 * Describes the fields of a doctor's sign-in result and passes the description to the base class
 * of each instance. The nested m_rechMed is decoded with the descriptor of "RechercheMedecin", so
 * that text must equal the entity name of the kind.
 */
#include "valueObjects/RetourMed.h"

namespace mirelo {

using namespace Qt::StringLiterals;

const RecordDescriptor &RetourMed::staticDescriptor() {
    // Entry order follows the macros in the header, and the entry count equals the RecordOf size.
    static const RecordDescriptor descriptor(u"RetourMed"_s,
                                             {
                                                 {u"m_CodeRet"_s, FieldKind::Text, {}},
                                                 {u"m_rechMed"_s, FieldKind::Record, u"RechercheMedecin"_s},
                                                 {u"m_sExceptionMsg"_s, FieldKind::Text, {}},
                                                 {u"m_sIdentifiant"_s, FieldKind::Text, {}},
                                                 {u"m_sPassword"_s, FieldKind::Text, {}},
                                             },
                                             [] { return RecordPtr(RetourMed::create()); });
    return descriptor;
}

RetourMed::RetourMed()
    : RecordOf(staticDescriptor()) {}

} // namespace mirelo

/*
 * Supplies the four-field layout of an exam's patient: an anonymity flag, a birth date and two
 * name texts. Nothing here clears or hides the names when the flag is set, so code that shows a
 * patient has to look at it.
 */
#include "valueObjects/Patient.h"

namespace mirelo {

using namespace Qt::StringLiterals;

const RecordDescriptor &Patient::staticDescriptor() {
    static const RecordDescriptor descriptor(u"Patient"_s,
                                             {
                                                 {u"m_bIsAnonyme"_s, FieldKind::Flag, {}},
                                                 {u"m_dDateDeNaissance"_s, FieldKind::DateTime, {}},
                                                 {u"m_sNom"_s, FieldKind::Text, {}},
                                                 {u"m_sPrenom"_s, FieldKind::Text, {}},
                                             },
                                             [] { return RecordPtr(Patient::create()); });
    return descriptor;
}

Patient::Patient()
    : RecordOf(staticDescriptor()) {}

} // namespace mirelo

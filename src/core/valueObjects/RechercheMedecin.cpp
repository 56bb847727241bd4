/*
 * Supplies the table of five text fields that the record base uses for by-name access and start
 * values.
 */
#include "valueObjects/RechercheMedecin.h"

namespace mirelo {

using namespace Qt::StringLiterals;

// Returns the same object on each call, since recordCast recognises the class by this address.
const RecordDescriptor &RechercheMedecin::staticDescriptor() {
    // The number of entries must equal the 5 given to RecordOf: a sixth one here alone would end
    // the first construction in qFatal.
    static const RecordDescriptor descriptor(u"RechercheMedecin"_s,
                                             {
                                                 {u"m_CodeRet"_s, FieldKind::Text, {}},
                                                 {u"m_sIdentifiant"_s, FieldKind::Text, {}},
                                                 {u"m_sNom"_s, FieldKind::Text, {}},
                                                 {u"m_sPrenom"_s, FieldKind::Text, {}},
                                                 {u"m_sUserId"_s, FieldKind::Text, {}},
                                             },
                                             [] { return RecordPtr(RechercheMedecin::create()); });
    return descriptor;
}

RechercheMedecin::RechercheMedecin()
    : RecordOf(staticDescriptor()) {}

} // namespace mirelo

/*
 * Describes a record that pairs a text with a nested patient record, and builds instances on that
 * table.
 */
#include "valueObjects/RecherchePatient.h"

namespace mirelo {

using namespace Qt::StringLiterals;

const RecordDescriptor &RecherchePatient::staticDescriptor() {
    static const RecordDescriptor descriptor(u"RecherchePatient"_s,
                                             {
                                                 {u"m_CodeRet"_s, FieldKind::Text, {}},
                                                 {u"m_Patient"_s, FieldKind::Record, u"PatientMed"_s},
                                             },
                                             [] { return RecordPtr(RecherchePatient::create()); });
    return descriptor;
}

// Both fields start absent, so m_Patient() returns null until a PatientMed is set.
RecherchePatient::RecherchePatient()
    : RecordOf(staticDescriptor()) {}

} // namespace mirelo

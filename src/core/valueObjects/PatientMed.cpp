/*
 * Supplies the found patient's descriptor; without integers or flags, everything starts absent.
 */
#include "valueObjects/PatientMed.h"

namespace mirelo {

using namespace Qt::StringLiterals;

MIRELO_RECORD_DESCRIPTOR(PatientMed, MIRELO_PATIENTMED_FIELDS)

PatientMed::PatientMed()
    : RecordOf(staticDescriptor()) {}

} // namespace mirelo

/*
 * Supplies the patient's descriptor; m_bIsAnonyme starts false, the rest absent.
 */
#include "valueObjects/Patient.h"

namespace mirelo {

using namespace Qt::StringLiterals;

MIRELO_RECORD_DESCRIPTOR(Patient, MIRELO_PATIENT_FIELDS)

Patient::Patient()
    : RecordOf(staticDescriptor()) {}

} // namespace mirelo

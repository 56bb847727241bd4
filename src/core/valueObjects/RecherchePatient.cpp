/*
 * Supplies the patient part's descriptor; m_Patient starts absent until a record is written.
 */
#include "valueObjects/RecherchePatient.h"

namespace mirelo {

using namespace Qt::StringLiterals;

MIRELO_RECORD_DESCRIPTOR(RecherchePatient, MIRELO_RECHERCHEPATIENT_FIELDS)

RecherchePatient::RecherchePatient()
    : RecordOf(staticDescriptor()) {}

} // namespace mirelo

/*
 * Supplies the search criteria's descriptor; the five flags start false, dates and texts absent.
 */
#include "valueObjects/RechercheExamenCriteria.h"

namespace mirelo {

using namespace Qt::StringLiterals;

MIRELO_RECORD_DESCRIPTOR(RechercheExamenCriteria, MIRELO_RECHERCHEEXAMENCRITERIA_FIELDS)

RechercheExamenCriteria::RechercheExamenCriteria()
    : RecordOf(staticDescriptor()) {}

} // namespace mirelo

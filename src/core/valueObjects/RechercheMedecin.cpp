/*
 * Supplies the doctor's descriptor; its five texts start absent rather than empty.
 */
#include "valueObjects/RechercheMedecin.h"

namespace mirelo {

using namespace Qt::StringLiterals;

MIRELO_RECORD_DESCRIPTOR(RechercheMedecin, MIRELO_RECHERCHEMEDECIN_FIELDS)

RechercheMedecin::RechercheMedecin()
    : RecordOf(staticDescriptor()) {}

} // namespace mirelo

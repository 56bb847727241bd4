/*
 * Descriptor and constructor: the fields come solely from the header's list macro.
 */
#include "valueObjects/RetourMed.h"

namespace mirelo {

using namespace Qt::StringLiterals;

MIRELO_RECORD_DESCRIPTOR(RetourMed, MIRELO_RETOURMED_FIELDS)

RetourMed::RetourMed()
    : RecordOf(staticDescriptor()) {}

} // namespace mirelo

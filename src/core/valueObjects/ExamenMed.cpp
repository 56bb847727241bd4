/*
 * Supplies the found exam's descriptor; counts and status start at 0.
 */
#include "valueObjects/ExamenMed.h"

namespace mirelo {

using namespace Qt::StringLiterals;

MIRELO_RECORD_DESCRIPTOR(ExamenMed, MIRELO_EXAMENMED_FIELDS)

ExamenMed::ExamenMed()
    : RecordOf(staticDescriptor()) {}

} // namespace mirelo

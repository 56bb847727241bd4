/*
 * Defines the exam's descriptor, whose field kinds decide each starting value.
 */
#include "valueObjects/Examen.h"

namespace mirelo {

using namespace Qt::StringLiterals;

MIRELO_RECORD_DESCRIPTOR(Examen, MIRELO_EXAMEN_FIELDS)

Examen::Examen()
    : RecordOf(staticDescriptor()) {}

} // namespace mirelo

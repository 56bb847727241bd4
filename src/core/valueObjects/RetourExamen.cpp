/*
 * The header's field list feeds the descriptor macro; the constructor passes staticDescriptor()
 * on.
 */
#include "valueObjects/RetourExamen.h"

namespace mirelo {

using namespace Qt::StringLiterals;

MIRELO_RECORD_DESCRIPTOR(RetourExamen, MIRELO_RETOUREXAMEN_FIELDS)

RetourExamen::RetourExamen()
    : RecordOf(staticDescriptor()) {}

} // namespace mirelo

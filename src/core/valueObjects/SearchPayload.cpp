/*
 * Descriptor and constructor; a field is added in the header's list, not here.
 */
#include "valueObjects/SearchPayload.h"

namespace mirelo {

using namespace Qt::StringLiterals;

MIRELO_RECORD_DESCRIPTOR(SearchPayload, MIRELO_SEARCHPAYLOAD_FIELDS)

SearchPayload::SearchPayload()
    : RecordOf(staticDescriptor()) {}

} // namespace mirelo

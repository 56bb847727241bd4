/*
 * Defines the row's field descriptor and hands it to the record base.
 */
#include "valueObjects/ExamForList.h"

namespace mirelo {

using namespace Qt::StringLiterals;

MIRELO_RECORD_DESCRIPTOR(ExamForList, MIRELO_EXAMFORLIST_FIELDS)

ExamForList::ExamForList()
    : RecordOf(staticDescriptor()) {}

} // namespace mirelo

// RecordPrefetch: for the two loops over many records decoded a while ago (the rows of the exam
// list, the freeing of a dropped list), which wait on memory more than they compute: asks the
// processor for the values of the record a few places ahead. Not part of a record's API.
#pragma once

#include "valueObjects/Record.h"

namespace mirelo {

class RecordPrefetch {
public:
    // Asks for the values of the record kAhead places after i, and for those of the records
    // held by the one half as far ahead.
    template<typename Ptr> static void ahead(const QList<Ptr> &records, qsizetype i) {
        constexpr qsizetype kAhead = 8;
        if (i + kAhead < records.size() && records.at(i + kAhead))
            records.at(i + kAhead)->prefetch();
        if (i + kAhead / 2 < records.size() && records.at(i + kAhead / 2))
            records.at(i + kAhead / 2)->prefetchNested();
    }
};

} // namespace mirelo

// Navigation context handed from exam screen to exam screen; no screen changes one it received.
#pragma once

#include "valueObjects/Record.h"

namespace mirelo {

// The fields in wire order: kind, name, class of a nested record or of a list's items.
#define MIRELO_CUSTOMCONTEXT_FIELDS(F)                                                                       \
    F(Integer, _index, )                                                                                     \
    F(Flag, _tabBarVisible, )                                                                                \
    F(Integer, _nbPopsToGetBackToBoard, )                                                                    \
    F(Integer, _indexPreviousSerie, )                                                                        \
    F(Text, _sRootUrl, )

class CustomContext : public RecordOf<MIRELO_FIELD_COUNT(MIRELO_CUSTOMCONTEXT_FIELDS)> {
    MIRELO_RECORD_CLASS(CustomContext, MIRELO_CUSTOMCONTEXT_FIELDS)
    // Created with the index, the tab-bar visibility and the root; the pop count starts at 0 and
    // the previous series at -1.
    static QSharedPointer<CustomContext> create(int index, bool tabBarVisible, const QString &rootUrl);

protected:
    CustomContext();
};

using CustomContextPtr = QSharedPointer<CustomContext>;

} // namespace mirelo

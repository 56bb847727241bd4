// Navigation context handed from exam screen to exam screen; no screen changes one it received.
#pragma once

#include "valueObjects/Record.h"

namespace mirelo {

class CustomContext : public RecordOf<5> {
    MIRELO_RECORD_CLASS(CustomContext)
    // Created with the index, the tab-bar visibility and the root; the pop count starts at 0 and
    // the previous series at -1.
    static QSharedPointer<CustomContext> create(int index, bool tabBarVisible, const QString &rootUrl);

    MIRELO_INT(_index)
    MIRELO_FLAG(_tabBarVisible)
    MIRELO_INT(_nbPopsToGetBackToBoard)
    MIRELO_INT(_indexPreviousSerie)
    MIRELO_TEXT(_sRootUrl)

protected:
    CustomContext();
};

using CustomContextPtr = QSharedPointer<CustomContext>;

} // namespace mirelo

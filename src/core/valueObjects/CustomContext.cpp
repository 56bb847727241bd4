/*
 * Builds the navigation context in two steps: the constructor sets the default, then create()
 * fills in the caller's values.
 */
#include "valueObjects/CustomContext.h"

namespace mirelo {

using namespace Qt::StringLiterals;

MIRELO_RECORD_DESCRIPTOR(CustomContext, MIRELO_CUSTOMCONTEXT_FIELDS)

CustomContext::CustomContext()
    : RecordOf(staticDescriptor()) {
    initAt(_indexPreviousSerie_index(), QVariant(-1));
}

QSharedPointer<CustomContext> CustomContext::create(int index, bool tabBarVisible, const QString &rootUrl) {
    // The constructor has run by now, so _indexPreviousSerie already holds -1.
    auto c = create();
    c->initAt(_index_index(), QVariant(index));
    c->initAt(_tabBarVisible_index(), QVariant(tabBarVisible));
    c->initAt(_sRootUrl_index(), textVariant(rootUrl));
    return c;
}

} // namespace mirelo

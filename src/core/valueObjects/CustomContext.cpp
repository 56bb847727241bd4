/*
 * Describes and creates the five-field navigation context. The create() with arguments builds on
 * the plain one, so the constructor's default is in place before the caller's three values are
 * written.
 */
#include "valueObjects/CustomContext.h"

namespace mirelo {

using namespace Qt::StringLiterals;

const RecordDescriptor &CustomContext::staticDescriptor() {
    static const RecordDescriptor descriptor(u"CustomContext"_s,
                                             {
                                                 {u"_index"_s, FieldKind::Integer, {}},
                                                 {u"_tabBarVisible"_s, FieldKind::Flag, {}},
                                                 {u"_nbPopsToGetBackToBoard"_s, FieldKind::Integer, {}},
                                                 {u"_indexPreviousSerie"_s, FieldKind::Integer, {}},
                                                 {u"_sRootUrl"_s, FieldKind::Text, {}},
                                             },
                                             [] { return RecordPtr(CustomContext::create()); });
    return descriptor;
}

CustomContext::CustomContext()
    : RecordOf(staticDescriptor()) {
    // -1 is no list position, so it cannot be confused with a series at index 0.
    initAt(_indexPreviousSerie_index(), QVariant(-1));
}

// The pop count and the previous series are not parameters; a caller that needs other values sets
// them on the returned record.
QSharedPointer<CustomContext> CustomContext::create(int index, bool tabBarVisible, const QString &rootUrl) {
    auto c = create();
    c->initAt(_index_index(), QVariant(index));
    c->initAt(_tabBarVisible_index(), QVariant(tabBarVisible));
    c->initAt(_sRootUrl_index(), textVariant(rootUrl));
    return c;
}

} // namespace mirelo

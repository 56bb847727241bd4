/*
 * Describes the fields of an image series and passes the description to the base class of each
 * instance. Its images form a list of "ImageResu" records, so RecordJson decodes each item with
 * that descriptor.
 */
#include "valueObjects/SerieImage.h"

namespace mirelo {

using namespace Qt::StringLiterals;

const RecordDescriptor &SerieImage::staticDescriptor() {
    static const RecordDescriptor descriptor(u"SerieImage"_s,
                                             {
                                                 {u"m_ListeImages"_s, FieldKind::List, u"ImageResu"_s},
                                                 {u"m_bBookmarked"_s, FieldKind::Flag, {}},
                                                 {u"m_sDescription"_s, FieldKind::Text, {}},
                                                 {u"m_sId"_s, FieldKind::Text, {}},
                                                 {u"m_sNumber"_s, FieldKind::Text, {}},
                                                 {u"m_sSeriesInstanceEuid"_s, FieldKind::Text, {}},
                                             },
                                             [] { return RecordPtr(SerieImage::create()); });
    return descriptor;
}

// The base receives a reference to the static descriptor, so creating the first series also builds
// the table that later ones share.
SerieImage::SerieImage()
    : RecordOf(staticDescriptor()) {}

} // namespace mirelo

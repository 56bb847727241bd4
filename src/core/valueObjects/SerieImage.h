// One series of images of an exam.
#pragma once

#include "valueObjects/Record.h"

#include "valueObjects/ImageResu.h"

namespace mirelo {

// The fields in wire order: kind, name, class of a nested record or of a list's items.
#define MIRELO_SERIEIMAGE_FIELDS(F)                                                                          \
    F(List, m_ListeImages, ImageResu)                                                                        \
    F(Flag, m_bBookmarked, )                                                                                 \
    F(Text, m_sDescription, )                                                                                \
    F(Text, m_sId, )                                                                                         \
    F(Text, m_sNumber, )                                                                                     \
    F(Text, m_sSeriesInstanceEuid, )

class SerieImage : public RecordOf<MIRELO_FIELD_COUNT(MIRELO_SERIEIMAGE_FIELDS)> {
    MIRELO_RECORD_CLASS(SerieImage, MIRELO_SERIEIMAGE_FIELDS)

protected:
    SerieImage();
};

using SerieImagePtr = QSharedPointer<SerieImage>;

} // namespace mirelo

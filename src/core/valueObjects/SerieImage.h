// One series of images of an exam.
#pragma once

#include "valueObjects/Record.h"

#include "valueObjects/ImageResu.h"

namespace mirelo {

// Six is the count of the fields below and of the descriptor entries, listed in the same order;
// keep them in step when adding one.
class SerieImage : public RecordOf<6> {
    MIRELO_RECORD_CLASS(SerieImage)

    MIRELO_LIST_FIELD(m_ListeImages, ImageResu)
    MIRELO_FLAG(m_bBookmarked)
    MIRELO_TEXT(m_sDescription)
    MIRELO_TEXT(m_sId)
    MIRELO_TEXT(m_sNumber)
    MIRELO_TEXT(m_sSeriesInstanceEuid)

protected:
    SerieImage();
};

using SerieImagePtr = QSharedPointer<SerieImage>;

} // namespace mirelo

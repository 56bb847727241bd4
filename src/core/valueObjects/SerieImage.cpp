/*
 * Descriptor and constructor, both resting on the field list in the header.
 */
#include "valueObjects/SerieImage.h"

namespace mirelo {

using namespace Qt::StringLiterals;

MIRELO_RECORD_DESCRIPTOR(SerieImage, MIRELO_SERIEIMAGE_FIELDS)

SerieImage::SerieImage()
    : RecordOf(staticDescriptor()) {}

} // namespace mirelo

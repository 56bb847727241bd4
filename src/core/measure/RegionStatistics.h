// RegionStatistics: the values of the pixels inside a region of a picture (an ellipse inscribed in
// a box, or the box): how many, their mean, standard deviation, lowest and highest. A pixel is
// inside when its centre is (on the outline counts). Stored values are summed as integers, so
// the figures are exact; the modality values (Hounsfield units for CT) follow from the rescale,
// which is linear. Any thread.
#pragma once

#include <QImage>
#include <QRectF>

#include <cstdint>

namespace mirelo {

class DicomSlice;

class RegionStatistics {
public:
    std::int64_t count = 0;
    double mean = 0;
    // Over the pixels inside (they are the whole population, not a sample of it).
    double standardDeviation = 0;
    double minimum = 0;
    double maximum = 0;

    // Of the modality values of a DICOM picture inside box (in its pixels).
    static RegionStatistics ofSlice(const DicomSlice &slice, const QRectF &box, bool ellipse);
    // Of the grey levels of a picture (as converted to 8-bit grey).
    static RegionStatistics ofImage(const QImage &image, const QRectF &box, bool ellipse);

    // The columns [first, last] of row whose centres lie inside the region, clipped to
    // [0, width); first > last when none. The rows to ask are those of rowRange.
    static void rowSpan(const QRectF &box, bool ellipse, int row, int width, int &first, int &last);
    static void rowRange(const QRectF &box, int height, int &first, int &last);
};

} // namespace mirelo

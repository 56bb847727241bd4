// WindowLut: the lookup table of one window, from every value a picture's format can store to an
// 8-bit grey level, and its application to a picture. Built once per window (at most 65536
// entries) and applied when drawing: the stored values are never changed.
#pragma once

#include "WindowLevel.h"

#include <QImage>
#include <QVector>

namespace mirelo {

class DicomSlice;

class WindowLut {
public:
    WindowLut() = default;
    // For pictures with slice's format (bits stored, sign, rescale, MONOCHROME1): each stored
    // value is rescaled to its modality value x and mapped by the DICOM linear VOI function of
    // window (width below 1 counts as 1): 0 up to c - 0.5 - (w - 1) / 2, 255 above
    // c - 0.5 + (w - 1) / 2, ((x - (c - 0.5)) / (w - 1) + 0.5) * 255 in between, rounded; or by
    // the window's LINEAR_EXACT or SIGMOID function when it names one.
    // The grey is then inverted when invert is set, and once more for MONOCHROME1.
    WindowLut(const DicomSlice &slice, const WindowLevel &window, bool invert);

    bool isNull() const { return m_table.isEmpty(); }
    WindowLevel window() const { return m_window; }
    bool inverted() const { return m_invert; }
    // The grey level of one stored value (a value outside the format's range takes the nearest
    // one's; 0 for a null table).
    uchar grey(int stored) const;
    // The picture in grey levels (Format_Grayscale8, width x height); a null image when slice
    // does not have the format this table was built for.
    QImage apply(const DicomSlice &slice) const;

private:
    QVector<uchar> m_table;
    int m_offset = 0; // the lowest storable value: entry 0 belongs to it
    int m_bitsStored = 0;
    bool m_signed = false;
    WindowLevel m_window;
    bool m_invert = false;
};

} // namespace mirelo

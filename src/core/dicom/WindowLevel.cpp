/*
 * Supplies the windows a slice can be shown with, picks the opening one and derives a new one from
 * a mouse drag. Each function returns new values and leaves the slice and the current window
 * untouched.
 */
#include "WindowLevel.h"

#include "DicomSlice.h"

#include <algorithm>
#include <cmath>

namespace mirelo {

using namespace Qt::StringLiterals;

QList<WindowLevel> WindowLevel::ctPresets() {
    return {{-600.0, 1500.0, u"lung"_s},
            {50.0, 350.0, u"mediastinum"_s},
            {400.0, 1800.0, u"bone"_s},
            {40.0, 80.0, u"brain"_s},
            {40.0, 400.0, u"abdomen"_s}};
}

QList<WindowLevel> WindowLevel::presetsFor(const DicomSlice &slice) {
    QList<WindowLevel> out = slice.windows;
    if (slice.modality.compare(u"CT"_s, Qt::CaseInsensitive) == 0)
        out += ctPresets();
    return out;
}

WindowLevel WindowLevel::initialFor(const DicomSlice &slice) {
    if (!slice.windows.isEmpty())
        return slice.windows.first();
    const double a = slice.modalityValue(slice.minValue);
    const double b = slice.modalityValue(slice.maxValue);
    // Ordered again after the rescale, since a negative slope turns the lowest stored value into
    // the highest.
    const double low = std::min(a, b), high = std::max(a, b);
    // The DICOM linear function maps [c - 0.5 - (w - 1) / 2, c - 0.5 + (w - 1) / 2] onto the grey
    // range; this window puts the lowest value at black and the highest at white.
    const double width = std::max(1.0, high - low + 1.0);
    // Values 0 to 99 give width 100 and centre 50, whose linear range is exactly 0 to 99.
    return {low + 0.5 + (width - 1.0) / 2.0, width, QString()};
}

WindowLevel WindowLevel::draggedBy(const QPointF &delta, const QSizeF &area, double low, double high) const {
    if (area.isEmpty() || !std::isfinite(delta.x()) || !std::isfinite(delta.y()))
        return *this;
    const double span = std::max(1.0, high - low);
    WindowLevel out;
    out.centre = std::clamp(centre + delta.y() / area.height() * span, low - span, high + span);
    // The scale is exponential, so equal steps multiply the width equally: half the area to the
    // right turns 400 into 200.
    out.width = std::clamp(std::max(1.0, width) * std::pow(4.0, -delta.x() / area.width()), 1.0, 2.0 * span);
    out.function = function;
    return out;
}

} // namespace mirelo

// ImageAdjustment: brightness, contrast and inversion of a displayed picture, the JPEG
// counterpart of window and level. Applied when drawing, to a copy: the cached picture is never
// changed. Levels are mapped through one 256-entry table, on the gray byte of an 8-bit grayscale
// picture and on each colour channel of an RGB one (alpha kept).
#pragma once

#include <QImage>
#include <QPointF>
#include <QSizeF>

#include <array>

namespace mirelo {

struct ImageAdjustment {
    static constexpr double kMinBrightness = -1.0;
    static constexpr double kMaxBrightness = 1.0;
    static constexpr double kMinContrast = 0.1;
    static constexpr double kMaxContrast = 10.0;

    // Shift of the output level, in fractions of the full range (-1..1; 0 leaves it).
    double brightness = 0.0;
    // Gain around mid-gray (0.1..10; 1 leaves it, above 1 spreads the levels).
    double contrast = 1.0;
    // Black for white, after brightness and contrast.
    bool inverted = false;

    bool isIdentity() const;
    // The same adjustment with brightness and contrast inside their ranges.
    ImageAdjustment bounded() const;

    // The output level of each 8-bit input level:
    // out = 255 * ((in / 255 - 0.5) * contrast + 0.5 + brightness), rounded and clamped, then
    // 255 - out when inverted.
    std::array<uchar, 256> lookupTable() const;

    // The picture adjusted, as a new picture; an identity adjustment returns source itself.
    // Grayscale8 and Indexed8 keep their format; other formats come back as RGB32, or ARGB32 when
    // they have alpha.
    QImage apply(const QImage &source) const;

    // After a drag of delta over an area of size area (both in device-independent pixels): up
    // brightens, a drag over the whole height moving brightness by the full range; right raises
    // contrast, a drag over the whole width multiplying it by 4. The result is bounded.
    ImageAdjustment draggedBy(const QPointF &delta, const QSizeF &area) const;

    friend bool operator==(const ImageAdjustment &, const ImageAdjustment &) = default;
};

} // namespace mirelo

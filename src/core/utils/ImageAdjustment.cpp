/*
 * Turns brightness, contrast and inversion into one 256-entry level table and runs a copy of the
 * picture through it. bounded() brings the two numbers into range, lookupTable() starts from its
 * result, and apply() maps gray bytes, colour table entries or RGB pixels with that table. No
 * state is kept between calls, and neither the object nor the source picture is altered.
 */
#include "utils/ImageAdjustment.h"

#include <algorithm>
#include <cmath>

namespace mirelo {

bool ImageAdjustment::isIdentity() const {
    return brightness == 0.0 && contrast == 1.0 && !inverted;
}

ImageAdjustment ImageAdjustment::bounded() const {
    ImageAdjustment a = *this;
    // NaN from a broken caller becomes the neutral value rather than spreading.
    a.brightness = std::isfinite(brightness) ? std::clamp(brightness, kMinBrightness, kMaxBrightness) : 0.0;
    a.contrast = std::isfinite(contrast) ? std::clamp(contrast, kMinContrast, kMaxContrast) : 1.0;
    return a;
}

std::array<uchar, 256> ImageAdjustment::lookupTable() const {
    const ImageAdjustment a = bounded();
    std::array<uchar, 256> table{};
    for (int level = 0; level < 256; ++level) {
        // With contrast 2 and brightness 0.5, level 100 gives 200 and level 200 gives 400, clamped
        // to 255; inverted, they become 55 and 0. The bounds keep v between -1402.5 and 1657.5, so
        // the conversion to int cannot overflow.
        const double v = ((level / 255.0 - 0.5) * a.contrast + 0.5 + a.brightness) * 255.0;
        int out = std::clamp(int(std::lround(v)), 0, 255);
        if (a.inverted)
            out = 255 - out;
        table[size_t(level)] = uchar(out);
    }
    return table;
}

QImage ImageAdjustment::apply(const QImage &source) const {
    if (source.isNull() || isIdentity())
        return source;
    const std::array<uchar, 256> lut = lookupTable();
    auto map = [&lut](QRgb c) {
        return qRgba(lut[size_t(qRed(c))], lut[size_t(qGreen(c))], lut[size_t(qBlue(c))], qAlpha(c));
    };
    switch (source.format()) {
    case QImage::Format_Grayscale8: {
        QImage out(source.size(), QImage::Format_Grayscale8);
        for (int y = 0; y < source.height(); ++y) {
            const uchar *in = source.constScanLine(y);
            uchar *line = out.scanLine(y);
            for (int x = 0; x < source.width(); ++x)
                line[x] = lut[in[x]];
        }
        return out;
    }
    case QImage::Format_Indexed8: {
        // The colour table carries the levels: only the table is mapped.
        QImage out = source;
        QList<QRgb> colours = out.colorTable();
        for (QRgb &c : colours)
            c = map(c);
        out.setColorTable(colours);
        return out;
    }
    default:
        break;
    }
    // Premultiplied channels would mix alpha into the levels: work on straight ones.
    QImage out =
        source.convertToFormat(source.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y) {
        // scanLine() detaches, so source keeps its pixels even when the conversion had nothing to
        // do and shares them.
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            line[x] = map(line[x]);
    }
    return out;
}

ImageAdjustment ImageAdjustment::draggedBy(const QPointF &delta, const QSizeF &area) const {
    // Screen y grows downwards, hence the minus: 100 up in a height of 400 adds 0.25. Moving 400
    // right in a width of 800 multiplies contrast by 4^0.5 = 2. A side of zero length leaves its
    // value alone.
    ImageAdjustment a = *this;
    if (area.height() > 0)
        a.brightness -= delta.y() / area.height();
    if (area.width() > 0)
        a.contrast *= std::pow(4.0, delta.x() / area.width());
    return a.bounded();
}

} // namespace mirelo

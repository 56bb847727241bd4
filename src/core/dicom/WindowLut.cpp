/*
 * Precomputes the grey of every storable value, so that drawing a picture costs one table lookup
 * per pixel. The constructor rescales each stored value, sends it through the window's own table
 * or its VOI function, and applies the inversion last. grey() and apply() subtract the same offset
 * to find an entry, and both treat an empty table as null.
 */
#include "WindowLut.h"

#include "DicomSlice.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mirelo {

WindowLut::WindowLut(const DicomSlice &slice, const WindowLevel &window, bool invert)
    : m_offset(slice.lowestStorable())
    , m_bitsStored(slice.bitsStored)
    , m_signed(slice.isSigned)
    , m_window(window)
    , m_invert(invert) {
    // Leaving here keeps the table empty, so isNull() is true, grey() returns 0 and apply() a null
    // image.
    if (slice.bitsStored < 1 || slice.bitsStored > 16)
        return;
    const int entries = 1 << slice.bitsStored;
    m_table.resize(entries);
    const double c = window.centre;
    // Two inversions cancel out: a MONOCHROME1 picture shown with invert set is stored unflipped.
    const bool flip = invert != slice.monochrome1;
    const auto store = [&](int i, int y) { m_table[i] = uchar(flip ? 255 - y : y); };
    if (window.lut && !window.lut->isEmpty()) {
        const QList<quint16> &table = *window.lut;
        // The largest entry the declared depth allows: 12 bits give 4095, which maps to 255.
        // Larger entries are cut to it.
        const double top = double((quint64(1) << std::clamp(window.lutBits, 1, 16)) - 1);
        const int last = int(table.size()) - 1;
        for (int i = 0; i < entries; ++i) {
            const double x = slice.modalityValue(m_offset + i);
            // The clamp is done in double, before the conversion to int, so far-off values cannot
            // overflow. With lutFirst 100, a value of 103.7 reads entry 3 and one of 50 reads
            // entry 0.
            const int at = int(std::clamp(std::floor(x) - window.lutFirst, 0.0, double(last)));
            store(i, std::clamp(int(std::lround(std::min(double(table.at(at)), top) / top * 255.0)), 0, 255));
        }
        return;
    }
    switch (window.function) {
    case WindowLevel::Function::LinearExact: {
        // The tiny floor keeps the division below away from zero.
        const double w = std::max(1e-6, window.width);
        for (int i = 0; i < entries; ++i) {
            const double x = slice.modalityValue(m_offset + i);
            const double y = ((x - c) / w + 0.5) * 255.0;
            store(i, x <= c - w / 2 ? 0 : x > c + w / 2 ? 255 : std::clamp(int(std::lround(y)), 0, 255));
        }
        break;
    }
    case WindowLevel::Function::Sigmoid: {
        const double w = std::max(1e-6, window.width);
        for (int i = 0; i < entries; ++i) {
            const double x = slice.modalityValue(m_offset + i);
            store(i, std::clamp(int(std::lround(255.0 / (1.0 + std::exp(-4.0 * (x - c) / w)))), 0, 255));
        }
        break;
    }
    case WindowLevel::Function::Linear: {
        // At width 1 low and high coincide, so a finite x takes one of the first two branches and
        // the division by w - 1 = 0 is not reached. With centre 40 and width 400 the range is -160
        // to 239, and x = 0 gives 102.
        const double w = std::max(1.0, window.width);
        const double low = c - 0.5 - (w - 1.0) / 2.0;
        const double high = c - 0.5 + (w - 1.0) / 2.0;
        for (int i = 0; i < entries; ++i) {
            const double x = slice.modalityValue(m_offset + i);
            int y;
            if (x <= low)
                y = 0;
            else if (x > high)
                y = 255;
            else
                y = std::clamp(int(std::lround(((x - (c - 0.5)) / (w - 1.0) + 0.5) * 255.0)), 0, 255);
            store(i, y);
        }
        break;
    }
    }
}

uchar WindowLut::grey(int stored) const {
    if (isNull())
        return 0;
    return m_table[std::clamp(stored - m_offset, 0, int(m_table.size()) - 1)];
}

QImage WindowLut::apply(const DicomSlice &slice) const {
    // The length check covers the whole picture, so the row loops below can read without testing
    // each pixel.
    if (isNull() || slice.bitsStored != m_bitsStored || slice.isSigned != m_signed || slice.width <= 0 ||
        slice.height <= 0 ||
        slice.storedValues.size() < qsizetype(slice.width) * slice.height * slice.bytesPerPixel())
        return {};
    QImage out(slice.width, slice.height, QImage::Format_Grayscale8);
    if (out.isNull())
        return {};
    const uchar *table = m_table.constData();
    const char *src = slice.storedValues.constData();
    const int w = slice.width;
    // A slice built by hand may hold values its bits do not allow; they take the nearest entry.
    const int last = int(m_table.size()) - 1;
    for (int y = 0; y < slice.height; ++y) {
        // Rows are fetched through scanLine() because QImage pads its lines to a multiple of four
        // bytes, while the source rows are packed.
        uchar *line = out.scanLine(y);
        if (slice.bytesPerPixel() == 1) {
            const auto *row = reinterpret_cast<const uchar *>(src) + qsizetype(y) * w;
            for (int x = 0; x < w; ++x) {
                // The sign decides how the same bits read: 0xFF is -1 when signed, 255 when not.
                const int value = m_signed ? int(qint8(row[x])) : int(row[x]);
                line[x] = table[std::clamp(value - m_offset, 0, last)];
            }
        } else {
            const char *row = src + qsizetype(y) * w * 2;
            for (int x = 0; x < w; ++x) {
                quint16 v;
                // Copied rather than read through a quint16 pointer, which would need an aligned
                // address.
                std::memcpy(&v, row + qsizetype(x) * 2, 2);
                const int value = m_signed ? int(qint16(v)) : int(v);
                line[x] = table[std::clamp(value - m_offset, 0, last)];
            }
        }
    }
    return out;
}

} // namespace mirelo

/*
 * Gathers count, sums and extremes of the pixels inside a box or its inscribed ellipse, then turns
 * them into statistics. The rows come from rowRange and each row's columns from rowSpan, so the
 * summing loop visits pixels without testing them one by one. Sums stay integers over all rows,
 * and only the last step goes to floating point and applies the rescale. DICOM slices and ordinary
 * images share this path and differ in pixel type, stride and rescale.
 */
#include "measure/RegionStatistics.h"

#include "dicom/DicomSlice.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace mirelo {

namespace {

// Whether the centre of pixel (x, y) lies in the ellipse inscribed in box: the test every span
// is checked against, so that the spans hold exactly the pixels it accepts.
bool insideEllipse(const QRectF &box, int x, int y) {
    // The box must have a width and height above zero, as both are divided by; rowSpan returns
    // early for other boxes.
    const double a = box.width() / 2, b = box.height() / 2;
    const double dx = (x + 0.5 - box.center().x()) / a, dy = (y + 0.5 - box.center().y()) / b;
    return dx * dx + dy * dy <= 1.0;
}

struct Sums {
    std::int64_t count = 0;
    std::int64_t sum = 0;
    // Squares of 16-bit values: 2^32 each, so 2^31 pixels before an overflow; pictures are
    // bounded far below that.
    std::int64_t sumSquares = 0;
    // The extremes start reversed, so the first pixel replaces both.
    int lowest = std::numeric_limits<int>::max();
    int highest = std::numeric_limits<int>::min();
};

// Both ends are included, and the span must not be empty: with first 12 and last 9 the count would
// fall by 2.
template<typename T> void accumulateRow(const T *row, int first, int last, Sums &s) {
    std::int64_t sum = 0, squares = 0;
    int lowest = s.lowest, highest = s.highest;
    for (int x = first; x <= last; ++x) {
        const int v = row[x];
        sum += v;
        // Widened before multiplying: 65535 squared does not fit in a 32-bit int.
        squares += std::int64_t(v) * v;
        lowest = v < lowest ? v : lowest;
        highest = v > highest ? v : highest;
    }
    s.count += last - first + 1;
    s.sum += sum;
    s.sumSquares += squares;
    s.lowest = lowest;
    s.highest = highest;
}

template<typename T>
Sums accumulate(const uchar *data, qsizetype stride, int width, int height, const QRectF &box, bool ellipse) {
    Sums s;
    int top = 0, bottom = -1;
    RegionStatistics::rowRange(box, height, top, bottom);
    for (int y = top; y <= bottom; ++y) {
        int first = 0, last = -1;
        RegionStatistics::rowSpan(box, ellipse, y, width, first, last);
        // The stride is in bytes, so it is added before the cast to the pixel type.
        if (first <= last)
            accumulateRow(reinterpret_cast<const T *>(data + y * stride), first, last, s);
    }
    return s;
}

RegionStatistics finish(const Sums &s, double slope, double intercept) {
    RegionStatistics r;
    r.count = s.count;
    // Without pixels, the mean and the other figures stay at 0 and nothing is divided by zero;
    // callers tell this case by the count.
    if (s.count == 0)
        return r;
    const double n = double(s.count);
    const double meanStored = double(s.sum) / n;
    // The variance from the integer sums: n * sum(v²) - sum(v)², exact in 128 bits, over n².
    const __int128 spread = __int128(s.count) * s.sumSquares - __int128(s.sum) * s.sum;
    // For 1, 2, 3 and 4, the sums are 10 and 30: 4 * 30 - 100 = 20, and over 16 the variance is
    // 1.25.
    const double variance = std::max(0.0, double(spread) / n / n);
    r.mean = meanStored * slope + intercept;
    // The intercept shifts every value alike and leaves the spread unchanged.
    r.standardDeviation = std::sqrt(variance) * std::abs(slope);
    // A negative slope swaps the extremes: stored 10 to 30 with slope -1 and intercept 100 gives
    // 90 and 70, so the minimum is 70.
    const double a = s.lowest * slope + intercept, b = s.highest * slope + intercept;
    r.minimum = std::min(a, b);
    r.maximum = std::max(a, b);
    return r;
}

} // namespace

void RegionStatistics::rowRange(const QRectF &box, int height, int &first, int &last) {
    // Rows whose centre y + 0.5 lies in [top, bottom].
    first = std::max(0, int(std::ceil(box.top() - 0.5)));
    // A box from 1.2 to 4.5 takes rows 1 to 4, whose centres run from 1.5 to 4.5.
    last = std::min(height - 1, int(std::floor(box.bottom() - 0.5)));
}

void RegionStatistics::rowSpan(const QRectF &box, bool ellipse, int row, int width, int &first, int &last) {
    first = 0;
    last = -1;
    if (box.width() <= 0 || box.height() <= 0 || width <= 0)
        return;
    double left = box.left(), right = box.right();
    if (ellipse) {
        const double b = box.height() / 2;
        const double dy = (row + 0.5 - box.center().y()) / b;
        // The row's centre is above or below the ellipse, and the square root below would be of a
        // negative number.
        if (dy * dy > 1.0)
            return;
        // In a 10 by 10 box at the origin, row 1 has dy = -0.7 and half about 3.57, so the outline
        // runs from 1.43 to 8.57 and the columns are 1 to 8.
        const double half = box.width() / 2 * std::sqrt(1.0 - dy * dy);
        left = box.center().x() - half;
        right = box.center().x() + half;
    }
    int f = int(std::ceil(left - 0.5)), l = int(std::floor(right - 0.5));
    if (ellipse) {
        // The square root may land a hair either side of the outline: settle each end on the
        // test itself.
        while (f <= l && !insideEllipse(box, f, row))
            ++f;
        // Growing outwards also recovers a single pixel lost to rounding when f came out just past
        // l.
        while (f - 1 >= 0 && insideEllipse(box, f - 1, row))
            --f;
        while (l >= f && !insideEllipse(box, l, row))
            --l;
        while (l + 1 < width && insideEllipse(box, l + 1, row))
            ++l;
    }
    // A span wholly outside the picture ends with first > last, which the caller takes as empty.
    first = std::max(0, f);
    last = std::min(width - 1, l);
}

RegionStatistics RegionStatistics::ofSlice(const DicomSlice &slice, const QRectF &box, bool ellipse) {
    // The stored bytes must cover every row, as the sums read them without further checks;
    // otherwise the count is 0.
    if (slice.width <= 0 || slice.height <= 0 ||
        slice.storedValues.size() < qsizetype(slice.width) * slice.height * slice.bytesPerPixel())
        return {};
    const auto *data = reinterpret_cast<const uchar *>(slice.storedValues.constData());
    const qsizetype stride = qsizetype(slice.width) * slice.bytesPerPixel();
    Sums s;
    // The pixel type decides how the bytes read: 0xFF is -1 when signed and 255 when not.
    if (slice.bytesPerPixel() == 1)
        s = slice.isSigned ? accumulate<qint8>(data, stride, slice.width, slice.height, box, ellipse)
                           : accumulate<quint8>(data, stride, slice.width, slice.height, box, ellipse);
    else
        s = slice.isSigned ? accumulate<qint16>(data, stride, slice.width, slice.height, box, ellipse)
                           : accumulate<quint16>(data, stride, slice.width, slice.height, box, ellipse);
    return finish(s, slice.rescaleSlope, slice.rescaleIntercept);
}

RegionStatistics RegionStatistics::ofImage(const QImage &image, const QRectF &box, bool ellipse) {
    if (image.isNull())
        return {};
    const QImage grey = image.format() == QImage::Format_Grayscale8
                            ? image
                            : image.convertToFormat(QImage::Format_Grayscale8);
    // QImage may pad its rows, so the stride is bytesPerLine, not the width. Slope 1 and intercept
    // 0 leave grey levels as they are.
    return finish(
        accumulate<quint8>(grey.constBits(), grey.bytesPerLine(), grey.width(), grey.height(), box, ellipse),
        1.0, 0.0);
}

} // namespace mirelo

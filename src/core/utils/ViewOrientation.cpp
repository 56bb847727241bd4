#include "utils/ViewOrientation.h"

namespace mirelo {

ViewOrientation ViewOrientation::rotatedClockwise() const {
    ViewOrientation o = *this;
    o.m_turns = (m_turns + 1) % 4;
    return o;
}

ViewOrientation ViewOrientation::flippedHorizontally() const {
    // A mirror after a turn by t is the mirror first and a turn by -t: F R^t = R^-t F.
    ViewOrientation o;
    o.m_mirrored = !m_mirrored;
    o.m_turns = (4 - m_turns) % 4;
    return o;
}

ViewOrientation ViewOrientation::flippedVertically() const {
    // Upside down is left to right, then half a turn.
    return flippedHorizontally().rotatedClockwise().rotatedClockwise();
}

QSizeF ViewOrientation::displaySize(const QSizeF &pictureSize) const {
    return m_turns % 2 ? pictureSize.transposed() : pictureSize;
}

QTransform ViewOrientation::toDisplay(const QSizeF &pictureSize) const {
    // Qt composes row vectors: a * b applies a, then b.
    QTransform t;
    QSizeF size = pictureSize;
    if (m_mirrored)
        t = t * QTransform(-1, 0, 0, 1, size.width(), 0);
    for (int i = 0; i < m_turns; ++i) {
        // A clockwise quarter turn with y down: (x, y) -> (h - y, x).
        t = t * QTransform(0, 1, -1, 0, size.height(), 0);
        size.transpose();
    }
    return t;
}

QPointF ViewOrientation::pictureDirection(const QPointF &screenDirection) const {
    const QTransform linear = toDisplay(QSizeF(0, 0));
    const QTransform back = linear.inverted();
    return back.map(screenDirection);
}

ViewOrientation ViewOrientation::fromCode(int code) {
    ViewOrientation o;
    if (code < 0 || code > 7)
        return o;
    o.m_turns = code % 4;
    o.m_mirrored = code >= 4;
    return o;
}

} // namespace mirelo

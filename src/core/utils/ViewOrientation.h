// ViewOrientation: how a picture is turned on screen: mirrored left to right or not, then turned
// clockwise by a number of quarter turns. The eight ways a rectangle can lie, composed as the
// flip and rotate tools apply them on screen. Maps the picture's pixels (x right, y down) to the
// turned picture's, whose size swaps width and height after an odd number of turns. A value.
#pragma once

#include <QSizeF>
#include <QTransform>

namespace mirelo {

class ViewOrientation {
public:
    int quarterTurns() const { return m_turns; } // 0..3, clockwise
    bool isMirrored() const { return m_mirrored; }
    bool isIdentity() const { return m_turns == 0 && !m_mirrored; }

    // What the tools do to the picture as it is seen.
    ViewOrientation rotatedClockwise() const;
    ViewOrientation flippedHorizontally() const;
    ViewOrientation flippedVertically() const;

    // The turned picture's size for a picture of pictureSize.
    QSizeF displaySize(const QSizeF &pictureSize) const;
    // From the picture's pixels to the turned picture's, for a picture of pictureSize.
    QTransform toDisplay(const QSizeF &pictureSize) const;
    // The direction in the picture's pixels that points along screen direction (dx, dy): the
    // inverse of the linear part of toDisplay.
    QPointF pictureDirection(const QPointF &screenDirection) const;

    // Saved form: 0..7, the turns plus 4 when mirrored.
    int code() const { return m_turns + (m_mirrored ? 4 : 0); }
    static ViewOrientation fromCode(int code);

    bool operator==(const ViewOrientation &) const = default;

private:
    int m_turns = 0;
    bool m_mirrored = false;
};

} // namespace mirelo

// GraphicUtils: zoom and pan of a displayed picture inside its container. The scale stays
// between ZOOM_MIN and ZOOM_MAX, always about the picture's own centre, and a moved picture
// stops at the container's edges. Stateless: everything it changes lives on the object.
// UI thread only.
#pragma once

#include <QSizeF>
#include <QtGlobal>

#include <optional>

namespace mirelo {

class ZoomableObject;

class GraphicUtils {
public:
    static constexpr int ZOOM_MIN = 1;
    static constexpr int ZOOM_MAX = 4;
    // Length of each animation of scaleObjectFromTo, in milliseconds.
    static constexpr int ANIMATION_DURATION = 200;
    // Bounds of the factor that one zoom step applies.
    static constexpr qreal ZOOM_STEP_MIN = 0.7;
    static constexpr qreal ZOOM_STEP_MAX = 1.5;
    // How far, in container coordinates, a picture moved by the user may leave a gap at an edge.
    static constexpr int RESTRICT_PADDING = 20;
    // The no-margin flag zoom passes to translateObject.
    static constexpr bool NO_PADDING = true;

    GraphicUtils() = delete;

    // One zoom step: factor is cut to [ZOOM_STEP_MIN, ZOOM_STEP_MAX] and applied about the
    // object's centre, unless it would push further out of [ZOOM_MIN, ZOOM_MAX]; the scale is
    // then brought back into that range and the position pulled flush inside the container
    // (container size in container coordinates, device-independent pixels). Takes effect at once.
    static void zoom(ZoomableObject &object, qreal factor, std::optional<QSizeF> container = std::nullopt);

    // Multiplies the scale by factor about the point the object's centre maps to in the
    // container: that point keeps its place. No clamp; zoom and the animations build on it.
    static void scaleObject(ZoomableObject &object, qreal factor);

    // Double tap: animates from ZOOM_MAX back to scale 1 with the centre on the container's
    // centre, or from any smaller scale up to ZOOM_MAX about the object's centre. Returns while
    // the animation runs.
    static void zoomToggle(ZoomableObject &object, const QSizeF &container);

    // Moves the object by (dx, dy), in container coordinates (device-independent pixels). With a
    // container, each axis stops where an edge of the object would come more than
    // RESTRICT_PADDING (0 with noPadding) inside the container's rectangle: the move is
    // shortened to that limit, never refused.
    static void translateObject(ZoomableObject &object, qreal dx, qreal dy,
                                std::optional<QSizeF> container = std::nullopt, bool noPadding = false);

    // Plays, over ANIMATION_DURATION ms, a uniform scale from `from` to `to` about the object's
    // centre and, with withMove, in parallel a move by (moveX, moveY) in container coordinates
    // (device-independent pixels). Returns at once; a new animation of the same object replaces
    // a running one. The steps are relative, so a pan made while it runs is kept; no position
    // clamp follows.
    static void scaleObjectFromTo(ZoomableObject &object, qreal from, qreal to, bool withMove = false,
                                  qreal moveX = 0, qreal moveY = 0);

    // Whether an animation of scaleObjectFromTo is running on the object.
    static bool isAnimating(const ZoomableObject &object);
};

} // namespace mirelo

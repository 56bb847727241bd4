// ZoomableObject: what the zoom and pan operations of GraphicUtils see of a displayed picture.
// Position, size, scale and transform are one state: the transform is the only stored part,
// the position and the scale are read from it.
#pragma once

#include <QPointF>
#include <QTransform>

class QObject;

namespace mirelo {

class ZoomableObject {
public:
    virtual ~ZoomableObject() = default;

    // Affine map from the object's own coordinates to its container's coordinates
    // (device-independent pixels). Zoom and pan never rotate or skew it.
    virtual QTransform transform() const = 0;
    virtual void setTransform(const QTransform &transform) = 0;

    // Unscaled size, in the object's own coordinates (device-independent pixels).
    virtual qreal width() const = 0;
    virtual qreal height() const = 0;

    // Owner of the animations GraphicUtils runs on this object: destroying it stops them, so an
    // animation never outlives the picture it moves. The image widget returns itself.
    virtual QObject *animationContext() const = 0;

    // Top-left corner in container coordinates, device-independent pixels: the transform's
    // translation.
    qreal x() const { return transform().dx(); }
    qreal y() const { return transform().dy(); }
    // Scale factors: the transform's diagonal. Zooming is uniform, so the two are equal.
    qreal scaleX() const { return transform().m11(); }
    qreal scaleY() const { return transform().m22(); }

    // Moves the top-left corner to pos (container coordinates), keeping the scale.
    void setPosition(const QPointF &pos) {
        const QTransform t = transform();
        setTransform(
            QTransform(t.m11(), t.m12(), t.m13(), t.m21(), t.m22(), t.m23(), pos.x(), pos.y(), t.m33()));
    }
};

} // namespace mirelo

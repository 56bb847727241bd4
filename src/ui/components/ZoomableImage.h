// ZoomableImage: the image of the series viewer (IMG_Serie). The displayed object of the zoom
// and pan geometry: an unscaled size and a transform from its own coordinates to its container's
// (the image area), in device-independent pixels. The widget covers its container and paints the
// picture, fitted with its proportions kept inside the object's rectangle, through the transform;
// a picture on its way or one that failed shows the shared loading or failed look. Pointer input
// goes through it to the container. UI thread only.
#pragma once

#include "components/CachedPicture.h"
#include "utils/ImageAdjustment.h"
#include "utils/ZoomableObject.h"

#include <QWidget>

namespace mirelo {

class ImageCache;

class ZoomableImage : public QWidget, public ZoomableObject {
    Q_OBJECT
public:
    explicit ZoomableImage(QWidget *container);
    ~ZoomableImage() override;

    // ZoomableObject
    QTransform transform() const override { return m_transform; }
    void setTransform(const QTransform &transform) override;
    qreal width() const override { return m_size.width(); }
    qreal height() const override { return m_size.height(); }
    QObject *animationContext() const override { return const_cast<ZoomableImage *>(this); }
    // x, y, width and height are the object's, in container coordinates; the widget's own
    // geometry is geometry().
    using ZoomableObject::x;
    using ZoomableObject::y;

    // The unscaled size of the object (not the widget's, which always covers the container).
    void setObjectSize(const QSizeF &size);
    QSizeF objectSize() const { return m_size; }

    void setSource(ImageCache *cache, const QString &url) { m_picture->setSource(cache, url); }
    QString source() const { return m_picture->source(); }
    CachedPicture *picture() const { return m_picture; }

    // Where the picture lands in the container for the current transform.
    QRectF pictureRectInContainer() const;

    // Brightness, contrast and inversion applied when painting; the cached picture is left as
    // it is. Kept when the source changes.
    void setAdjustment(const ImageAdjustment &adjustment);
    ImageAdjustment adjustment() const { return m_adjustment; }
    // What is painted: the picture through the adjustment (made once per picture and adjustment).
    QPixmap displayedPixmap() const;

signals:
    // A picture is ready to be shown (IMG_Serie's ready event).
    void ready();
    void transformChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    CachedPicture *m_picture = nullptr;
    QTransform m_transform;
    QSizeF m_size;
    ImageAdjustment m_adjustment;
    mutable QPixmap m_adjusted;
    mutable qint64 m_adjustedKey = 0;
    mutable ImageAdjustment m_adjustedWith;
};

} // namespace mirelo

// ZoomableImage: the image of the series viewer (IMG_Serie). The displayed object of the zoom
// and pan geometry: an unscaled size and a transform from its own coordinates to its container's
// (the image area), in device-independent pixels. The widget covers its container and paints the
// picture, fitted with its proportions kept inside the object's rectangle, through the transform;
// a picture on its way or one that failed shows the shared loading or failed look. Pointer input
// goes through it to the container. UI thread only.
#pragma once

#include "components/CachedPicture.h"
#include "dicom/WindowLevel.h"
#include "dicom/WindowLut.h"
#include "utils/ImageAdjustment.h"
#include "utils/ViewOrientation.h"
#include "utils/ZoomableObject.h"

#include <QWidget>

#include <optional>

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

    // Brightness, contrast and inversion applied when painting a JPEG or PNG picture; the cached
    // picture is left as it is. Kept when the source changes. For a DICOM picture only the
    // inversion counts, applied with its window.
    void setAdjustment(const ImageAdjustment &adjustment);
    ImageAdjustment adjustment() const { return m_adjustment; }
    // The window a DICOM picture is painted in; none: each picture's own first window (or the
    // span of its values). Kept when the source changes.
    void setWindow(const std::optional<WindowLevel> &window);
    std::optional<WindowLevel> window() const { return m_window; }
    // The window the picture on screen is painted in; none for a JPEG or PNG picture.
    std::optional<WindowLevel> effectiveWindow() const;
    // What is painted: the picture through the adjustment, or a DICOM picture's stored values
    // through the lookup table of its window (each made once per picture and window).
    QPixmap displayedPixmap() const;

    // The point of the picture, in its pixels (x to the right, y down, pixel (i, j) covering
    // [i, i + 1) x [j, j + 1)), under a point of the container, following the zoom and pan; none
    // outside the picture or with no picture.
    std::optional<QPointF> pictureAt(const QPointF &inContainer) const;
    // The point of the container where a point of the picture, in its pixels, is shown.
    QPointF containerPointOf(const QPointF &inPicture) const;

    // How the picture is turned inside the object (flips and quarter turns); kept when the source
    // changes. The picture's pixels keep their coordinates: pictureAt and containerPointOf follow.
    void setOrientation(const ViewOrientation &orientation);
    ViewOrientation orientation() const { return m_orientation; }
    // From the picture's pixels to the container's coordinates, through the turn, the fitting and
    // the zoom and pan; the identity with no picture.
    QTransform pictureToContainer() const;

signals:
    // A picture is ready to be shown (IMG_Serie's ready event).
    void ready();
    void transformChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    const WindowLut &lutFor(const DicomSlice &slice, const WindowLevel &window, bool invert) const;

    CachedPicture *m_picture = nullptr;
    QTransform m_transform;
    QSizeF m_size;
    ImageAdjustment m_adjustment;
    mutable QPixmap m_adjusted;
    mutable qint64 m_adjustedKey = 0;
    mutable ImageAdjustment m_adjustedWith;
    std::optional<WindowLevel> m_window;
    // The lookup tables of the last windows, newest first (a drag makes one a step; a return to a
    // preset finds its table), and the pictures last rendered through them.
    struct LutEntry {
        int bitsStored;
        bool isSigned, monochrome1, invert;
        double slope, intercept;
        WindowLevel window;
        WindowLut lut;
    };
    struct RenderedEntry {
        std::weak_ptr<const DicomSlice> slice; // expired once the picture is gone: never matches
        WindowLevel window;
        bool invert;
        QPixmap pixmap;
    };
    mutable QList<LutEntry> m_luts;
    mutable QList<RenderedEntry> m_rendered;
    ViewOrientation m_orientation;
};

} // namespace mirelo

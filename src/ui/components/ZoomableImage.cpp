/*
 * Paints one cached picture over its whole container, fitted into an object rectangle, turned by
 * an orientation and then moved by a view transform. Painting and point lookups share
 * pictureToContainer, so what is drawn and what is hit agree. What gets painted comes from
 * displayedPixmap: DICOM slices are rendered through a window table, other pictures through the
 * image adjustment. Setters only store a value and ask for a repaint; the costly rendering waits
 * until the pixmap is needed and is cached.
 */
#include "components/ZoomableImage.h"

#include "dicom/DicomSlice.h"
#include "skins/Palette.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

namespace mirelo {

namespace {
// A table is at most 64 KB; a rendered picture is a byte a pixel: the five presets of a CT and
// the window of a drag are kept, within a budget for large radiographs.
constexpr int kLutsKept = 16;
constexpr int kRenderedKept = 6;
// 50,331,648 bytes. At four bytes a pixel, a 2000 x 2000 picture takes 16,000,000, so three fit
// and a fourth pushes out the oldest.
constexpr qint64 kRenderedBytes = 48LL << 20;
} // namespace

// The container must not be null: its size is copied and its events are filtered to follow later
// resizes. Mouse events pass through to what lies beneath.
ZoomableImage::ZoomableImage(QWidget *container)
    : QWidget(container)
    , m_picture(new CachedPicture(this)) {
    Q_ASSERT(container);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setGeometry(container->rect());
    container->installEventFilter(this);
    connect(m_picture, &CachedPicture::changed, this, qOverload<>(&QWidget::update));
    connect(m_picture, &CachedPicture::ready, this, &ZoomableImage::ready);
    // Let go of with the picture: the pictures drawn from it, and a preview of what is painted.
    m_picture->setPreviewSource([this] { return displayedPixmap(); });
    // The window tables in m_luts stay, since they depend on the slice's format and the window,
    // not on its pixels.
    connect(m_picture, &CachedPicture::released, this, [this] {
        m_adjusted = QPixmap();
        m_adjustedKey = 0;
        m_rendered.clear();
        update();
    });
}

ZoomableImage::~ZoomableImage() = default;

void ZoomableImage::setTransform(const QTransform &transform) {
    if (transform == m_transform)
        return;
    m_transform = transform;
    update();
    emit transformChanged();
}

// The object is the box from (0, 0) that the picture is fitted into, before m_transform applies.
void ZoomableImage::setObjectSize(const QSizeF &size) {
    if (size == m_size)
        return;
    m_size = size;
    update();
}

// Gives the upright bounding box, which is larger than the picture itself if the transform turns
// it by an odd angle.
QRectF ZoomableImage::pictureRectInContainer() const {
    const QSize pictureSize = m_picture->pictureSize();
    if (pictureSize.isEmpty())
        return m_transform.mapRect(CachedPicture::fittedRect(pictureSize, QRectF(QPointF(), m_size)));
    return pictureToContainer().mapRect(QRectF(QPointF(), QSizeF(pictureSize)));
}

// QTransform products apply from left to right: orientation, scale to the fitted size, shift to
// the fitted place, then the view transform. Changing the order would move the picture.
QTransform ZoomableImage::pictureToContainer() const {
    const QSizeF pictureSize(m_picture->pictureSize());
    if (pictureSize.isEmpty())
        return m_transform;
    // The fit must use the turned size: a 1000 x 500 picture shown as 500 x 1000 in a 400 x 400
    // object becomes 200 x 400, a scale of 0.4 both ways.
    const QSizeF turned = m_orientation.displaySize(pictureSize);
    const QRectF fitted = CachedPicture::fittedRect(turned, QRectF(QPointF(), m_size));
    if (fitted.isEmpty())
        return m_transform;
    return m_orientation.toDisplay(pictureSize) *
           QTransform::fromScale(fitted.width() / turned.width(), fitted.height() / turned.height()) *
           QTransform::fromTranslate(fitted.x(), fitted.y()) * m_transform;
}

void ZoomableImage::setOrientation(const ViewOrientation &orientation) {
    if (orientation == m_orientation)
        return;
    m_orientation = orientation;
    update();
    emit transformChanged();
}

// No cache is emptied here; displayedPixmap compares the adjustment with the one its pixmap was
// made with.
void ZoomableImage::setAdjustment(const ImageAdjustment &adjustment) {
    if (adjustment == m_adjustment)
        return;
    m_adjustment = adjustment;
    update();
}

void ZoomableImage::setWindow(const std::optional<WindowLevel> &window) {
    if (window == m_window)
        return;
    m_window = window;
    update();
}

// A window set by the caller wins over the slice's initial one. Without a slice there is no window
// at all.
std::optional<WindowLevel> ZoomableImage::effectiveWindow() const {
    const std::shared_ptr<const DicomSlice> slice = m_picture->slice();
    if (!slice)
        return std::nullopt;
    return m_window ? *m_window : WindowLevel::initialFor(*slice);
}

// The key holds the slice's format values rather than its identity, so slices of the same format
// share one table. The list runs from the latest used to the longest unused. The reference points
// into that list, so use it before the next call, which may reorder or drop entries.
const WindowLut &ZoomableImage::lutFor(const DicomSlice &slice, const WindowLevel &window,
                                       bool invert) const {
    for (qsizetype i = 0; i < m_luts.size(); ++i) {
        const LutEntry &e = m_luts.at(i);
        if (e.bitsStored == slice.bitsStored && e.isSigned == slice.isSigned &&
            e.monochrome1 == slice.monochrome1 && e.invert == invert && e.slope == slice.rescaleSlope &&
            e.intercept == slice.rescaleIntercept && e.window == window) {
            if (i > 0)
                m_luts.move(i, 0);
            return m_luts.first().lut;
        }
    }
    m_luts.prepend({slice.bitsStored, slice.isSigned, slice.monochrome1, invert, slice.rescaleSlope,
                    slice.rescaleIntercept, window, WindowLut(slice, window, invert)});
    if (m_luts.size() > kLutsKept)
        m_luts.removeLast();
    return m_luts.first().lut;
}

// On the slice path only the inverted flag of the adjustment is used, and brightness follows from
// the window.
QPixmap ZoomableImage::displayedPixmap() const {
    if (const std::shared_ptr<const DicomSlice> slice = m_picture->slice()) {
        const WindowLevel window = *effectiveWindow();
        const bool invert = m_adjustment.inverted;
        for (qsizetype i = 0; i < m_rendered.size(); ++i) {
            const RenderedEntry &e = m_rendered.at(i);
            // The entry holds its slice weakly, so the cache does not keep it alive. An expired
            // one locks to null and cannot match the slice in hand.
            if (e.invert == invert && e.window == window && e.slice.lock() == slice) {
                if (i > 0)
                    m_rendered.move(i, 0);
                return m_rendered.first().pixmap;
            }
        }
        QPixmap pixmap = QPixmap::fromImage(lutFor(*slice, window, invert).apply(*slice));
        m_rendered.prepend({slice, window, invert, pixmap});
        qint64 bytes = 0;
        for (qsizetype i = 0; i < m_rendered.size(); ++i) {
            const QPixmap &p = m_rendered.at(i).pixmap;
            bytes += qint64(p.width()) * p.height() * qMax(1, p.depth() / 8);
            // Counts from the newest entry and cuts the list at the first one over either limit.
            // Entry 0 is exempt, so a picture larger than the whole budget is still kept and not
            // rendered at each repaint.
            if (i > 0 && (i >= kRenderedKept || bytes > kRenderedBytes)) {
                m_rendered.resize(i);
                break;
            }
        }
        return pixmap;
    }
    if (m_adjustment.isIdentity())
        return m_picture->pixmap();
    const QImage source = m_picture->image();
    if (source.isNull())
        return m_picture->pixmap();
    // One adjusted pixmap is kept, valid for one image and one adjustment. The cache key tells a
    // replaced image apart.
    if (m_adjusted.isNull() || m_adjustedKey != source.cacheKey() || !(m_adjustedWith == m_adjustment)) {
        m_adjusted = QPixmap::fromImage(m_adjustment.apply(source));
        m_adjustedKey = source.cacheKey();
        m_adjustedWith = m_adjustment;
    }
    return m_adjusted;
}

// The inverse of containerPointOf, with a range check. The far edges are excluded: in a picture
// 512 wide, 511.9 is inside and 512 is not, so rounding down gives a valid pixel.
std::optional<QPointF> ZoomableImage::pictureAt(const QPointF &inContainer) const {
    const QSize pictureSize = m_picture->pictureSize();
    bool invertible = false;
    const QTransform back = pictureToContainer().inverted(&invertible);
    if (pictureSize.isEmpty() || m_size.isEmpty() || !invertible)
        return std::nullopt;
    const QPointF p = back.map(inContainer);
    if (p.x() < 0 || p.y() < 0 || p.x() >= pictureSize.width() || p.y() >= pictureSize.height())
        return std::nullopt;
    return p;
}

QPointF ZoomableImage::containerPointOf(const QPointF &inPicture) const {
    return pictureToContainer().map(inPicture);
}

void ZoomableImage::paintEvent(QPaintEvent *event) {
    QPainter painter(this);
    // Needed because WA_OpaquePaintEvent stops Qt from clearing the background first.
    painter.fillRect(event->rect(), Qt::black);
    const QRectF object(QPointF(), m_size);
    const QSize pictureSize = m_picture->pictureSize();
    if (!pictureSize.isEmpty() && !object.isEmpty()) {
        painter.save();
        painter.setTransform(pictureToContainer(), true);
        // Smooth filtering costs little next to the picture's own size and keeps zoomed bones
        // free of stair steps.
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The whole pixmap: the picture itself, or its preview while it is on its way back.
        const QPixmap shown = displayedPixmap();
        // The target is the picture's full size, so a smaller preview is stretched to the same
        // place.
        painter.drawPixmap(QRectF(QPointF(), QSizeF(pictureSize)), shown, QRectF(shown.rect()));
        painter.restore();
    }
    // The state is drawn in the visible part of the object, so that it stays in view when zoomed
    // in; if the object is out of sight, the whole widget is used.
    const QRectF visible = m_transform.mapRect(object).intersected(QRectF(rect()));
    CachedPicture::drawStateLook(painter, visible.isEmpty() ? QRectF(rect()) : visible, m_picture->state(),
                                 m_picture->errorString());
    if (!isEnabled())
        painter.fillRect(rect(), Palette::color(Palette::imageDimmed));
}

bool ZoomableImage::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    // The event is only observed, and the container still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void ZoomableImage::changeEvent(QEvent *event) {
    if (event->type() == QEvent::EnabledChange)
        update();
    QWidget::changeEvent(event);
}

} // namespace mirelo

#include "components/ZoomableImage.h"
#include "skins/Palette.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

namespace mirelo {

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
}

ZoomableImage::~ZoomableImage() = default;

void ZoomableImage::setTransform(const QTransform &transform) {
    if (transform == m_transform)
        return;
    m_transform = transform;
    update();
    emit transformChanged();
}

void ZoomableImage::setObjectSize(const QSizeF &size) {
    if (size == m_size)
        return;
    m_size = size;
    update();
}

QRectF ZoomableImage::pictureRectInContainer() const {
    const QRectF inObject = CachedPicture::fittedRect(m_picture->pictureSize(), QRectF(QPointF(), m_size));
    return m_transform.mapRect(inObject);
}

void ZoomableImage::setAdjustment(const ImageAdjustment &adjustment) {
    if (adjustment == m_adjustment)
        return;
    m_adjustment = adjustment;
    update();
}

QPixmap ZoomableImage::displayedPixmap() const {
    if (m_adjustment.isIdentity())
        return m_picture->pixmap();
    const QImage source = m_picture->image();
    if (source.isNull())
        return m_picture->pixmap();
    if (m_adjusted.isNull() || m_adjustedKey != source.cacheKey() || !(m_adjustedWith == m_adjustment)) {
        m_adjusted = QPixmap::fromImage(m_adjustment.apply(source));
        m_adjustedKey = source.cacheKey();
        m_adjustedWith = m_adjustment;
    }
    return m_adjusted;
}

void ZoomableImage::paintEvent(QPaintEvent *event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), Qt::black);
    const QRectF object(QPointF(), m_size);
    const QSize pictureSize = m_picture->pictureSize();
    if (!pictureSize.isEmpty() && !object.isEmpty()) {
        painter.save();
        painter.setTransform(m_transform, true);
        // Smooth filtering costs little next to the picture's own size and keeps zoomed bones
        // free of stair steps.
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(CachedPicture::fittedRect(pictureSize, object), displayedPixmap(),
                           QRectF(QPointF(), pictureSize));
        painter.restore();
    }
    const QRectF visible = m_transform.mapRect(object).intersected(QRectF(rect()));
    CachedPicture::drawStateLook(painter, visible.isEmpty() ? QRectF(rect()) : visible, m_picture->state());
    if (!isEnabled())
        painter.fillRect(rect(), Palette::color(Palette::imageDimmed));
}

bool ZoomableImage::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void ZoomableImage::changeEvent(QEvent *event) {
    if (event->type() == QEvent::EnabledChange)
        update();
    QWidget::changeEvent(event);
}

} // namespace mirelo

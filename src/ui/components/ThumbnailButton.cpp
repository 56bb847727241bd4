#include "components/ThumbnailButton.h"

#include "components/ImageArea.h"
#include "skins/Palette.h"
#include "utils/Icons.h"

#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QTimer>

#include <cmath>

namespace mirelo {

ThumbnailButton::ThumbnailButton(QWidget *parent)
    : QAbstractButton(parent)
    , m_picture(new CachedPicture(this)) {
    setFocusPolicy(Qt::TabFocus); // reached by Tab; a click leaves the focus where it is
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    connect(m_picture, &CachedPicture::changed, this, qOverload<>(&QWidget::update));
    m_picture->setMaxPictureEdge(kMinPictureEdge);
    m_hold = new QTimer(this);
    m_hold->setSingleShot(true);
    m_hold->setInterval(ImageArea::kLongPressMs);
    connect(m_hold, &QTimer::timeout, this, [this] {
        // Still pressed and still on the thumbnail (a finger that slid off let it go up).
        if (!isDown() || m_picture->state() != CachedPicture::State::Failed)
            return;
        m_held = true;
        setDown(false);
        emit failureReasonAsked();
    });
}

void ThumbnailButton::mousePressEvent(QMouseEvent *event) {
    m_held = false;
    QAbstractButton::mousePressEvent(event);
    if (isDown() && m_picture->state() == CachedPicture::State::Failed)
        m_hold->start();
}

void ThumbnailButton::mouseMoveEvent(QMouseEvent *event) {
    if (m_held) { // the thumbnail stays up under the finger until it lifts
        event->accept();
        return;
    }
    QAbstractButton::mouseMoveEvent(event);
}

void ThumbnailButton::mouseReleaseEvent(QMouseEvent *event) {
    m_hold->stop();
    if (m_held && event->button() == Qt::LeftButton) {
        m_held = false;
        QAbstractButton::mouseReleaseEvent(event); // up already: no click
        event->accept();
        return;
    }
    QAbstractButton::mouseReleaseEvent(event);
}

int ThumbnailButton::pictureEdgeFor(const QSize &size, qreal devicePixelRatio) {
    // The button's own pixels, in steps of 256: a 5000 x 6000 radiograph is not kept whole
    // for a tile of a few hundred pixels.
    const int pixels = int(std::ceil(qMax(size.width(), size.height()) * devicePixelRatio));
    return qMax(kMinPictureEdge, (pixels + 255) / 256 * 256);
}

ThumbnailButton::~ThumbnailButton() = default;

QSize ThumbnailButton::sizeHint() const {
    return QSize(160, 160);
}

void ThumbnailButton::setIconPicture(const QString &iconName) {
    m_iconName = iconName;
    renderIconPicture();
}

void ThumbnailButton::renderIconPicture() {
    if (m_iconName.isEmpty())
        return;
    // An empty size would leave nothing to render, so 160 x 160 stands in until a resize event
    // brings the real size.
    const QSize edge = size().isEmpty() ? sizeHint() : size();
    QPixmap pm = Icons::pixmap(m_iconName, edge, devicePixelRatioF());
    m_picture->setPixmap(pm);
}

void ThumbnailButton::resizeEvent(QResizeEvent *event) {
    QAbstractButton::resizeEvent(event);
    m_picture->setMaxPictureEdge(pictureEdgeFor(event->size(), devicePixelRatioF()));
    // The icon pictures are scalable: draw them again at the new size.
    if (!m_iconName.isEmpty() && m_picture->source().isEmpty())
        renderIconPicture();
}

void ThumbnailButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    const QRectF area = QRectF(rect()).adjusted(2, 2, -2, -2);
    painter.fillRect(rect(), Palette::color(Palette::thumbnail));
    const QSize pictureSize = m_picture->pictureSize();
    if (!pictureSize.isEmpty()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QPixmap &pm = m_picture->pixmap();
        const QSizeF logical = QSizeF(pm.size()) / pm.devicePixelRatio();
        painter.drawPixmap(CachedPicture::fittedRect(logical, area), pm,
                           QRectF(QPointF(), QSizeF(pm.size())));
    }
    // The board shows the wait with its own busy indicator; only a failure is drawn here.
    if (m_picture->state() == CachedPicture::State::Failed)
        CachedPicture::drawStateLook(painter, area, m_picture->state(), m_picture->errorString());
    if (isDown()) {
        painter.fillRect(rect(), Palette::color(Palette::thumbnailPressed));
    }
    if (!isEnabled())
        painter.fillRect(rect(), Palette::color(Palette::thumbnailDisabled));
    painter.setPen(Palette::color(Palette::thumbnailEdge));
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

} // namespace mirelo

#include "utils/GraphicUtils.h"

#include "utils/ZoomableObject.h"

#include <QEasingCurve>
#include <QLoggingCategory>
#include <QObject>
#include <QParallelAnimationGroup>
#include <QRectF>
#include <QVariantAnimation>

#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

namespace mirelo {

Q_LOGGING_CATEGORY(lcGeometry, "mirelo.geometry")

namespace {

// Marks the animation groups of scaleObjectFromTo among the children of an animation context,
// and which object each one moves (a context could own several pictures).
constexpr char kAnimationName[] = "mirelo.zoomAnimation";
constexpr char kTargetProperty[] = "mirelo.zoomTarget";

QAbstractAnimation *runningAnimation(const ZoomableObject &object) {
    QObject *context = object.animationContext();
    if (!context)
        return nullptr;
    const auto target = reinterpret_cast<quintptr>(&object);
    const auto groups = context->findChildren<QAbstractAnimation *>(QLatin1StringView(kAnimationName),
                                                                    Qt::FindDirectChildrenOnly);
    for (QAbstractAnimation *group : groups) {
        if (group->property(kTargetProperty).value<quintptr>() == target &&
            group->state() != QAbstractAnimation::Stopped)
            return group;
    }
    return nullptr;
}

// Sets the scale to exactly `scale` about the object's centre. Going through scaleObject keeps
// the centre; writing the diagonal afterwards removes the rounding of scale / current, so that a
// picture clamped to ZOOM_MAX reads as ZOOM_MAX and the next double tap zooms out.
void scaleAboutCentreTo(ZoomableObject &object, qreal scale) {
    const qreal current = object.scaleX();
    if (!std::isfinite(scale) || scale <= 0 || !std::isfinite(current) || current <= 0) {
        qCWarning(lcGeometry) << "ignored a scale to" << scale << "from" << current;
        return;
    }
    GraphicUtils::scaleObject(object, scale / current);
    const QTransform t = object.transform();
    if (t.m12() == 0 && t.m21() == 0 && (t.m11() != scale || t.m22() != scale))
        object.setTransform(QTransform(scale, 0, t.m13(), 0, scale, t.m23(), t.dx(), t.dy(), t.m33()));
}

} // namespace

void GraphicUtils::scaleObject(ZoomableObject &object, qreal factor) {
    if (!std::isfinite(factor) || factor <= 0) {
        qCWarning(lcGeometry) << "ignored a scale factor of" << factor;
        return;
    }
    const QTransform m = object.transform();
    const QPointF c = m.map(QPointF(object.width() / 2, object.height() / 2));
    // Row-vector convention: m * a applies m first, then a.
    QTransform about;
    about.translate(c.x(), c.y());
    about.scale(factor, factor);
    about.translate(-c.x(), -c.y());
    object.setTransform(m * about);
}

void GraphicUtils::zoom(ZoomableObject &object, qreal factor, std::optional<QSizeF> container) {
    if (!std::isfinite(factor)) {
        qCWarning(lcGeometry) << "ignored a zoom step of" << factor;
        return;
    }
    const bool atMin = object.scaleX() <= ZOOM_MIN;
    const bool atMax = object.scaleX() >= ZOOM_MAX;
    const bool furtherOut = (factor < 1 && atMin) || (factor >= 1 && atMax);
    if (!furtherOut)
        scaleObject(object, qBound(ZOOM_STEP_MIN, factor, ZOOM_STEP_MAX));

    if (object.scaleX() < ZOOM_MIN)
        scaleAboutCentreTo(object, ZOOM_MIN);
    else if (object.scaleX() > ZOOM_MAX)
        scaleAboutCentreTo(object, ZOOM_MAX);

    translateObject(object, 0, 0, container, NO_PADDING);
}

void GraphicUtils::translateObject(ZoomableObject &object, qreal dx, qreal dy,
                                   std::optional<QSizeF> container, bool noPadding) {
    if (!std::isfinite(dx) || !std::isfinite(dy)) {
        qCWarning(lcGeometry) << "ignored a move of" << dx << dy;
        return;
    }
    const qreal p = noPadding ? 0 : RESTRICT_PADDING;
    const qreal nx = object.x() + dx;
    const qreal ny = object.y() + dy;
    if (!container) {
        object.setPosition(QPointF(nx, ny));
        return;
    }

    const qreal w = object.width();
    const qreal h = object.height();
    // Allowed area: the object's unscaled rectangle centred in the container, shrunk by the margin.
    const QRectF r(p + container->width() / 2 - w / 2, p + container->height() / 2 - h / 2, w - 2 * p,
                   h - 2 * p);
    const qreal right = r.left() + r.width();
    const qreal bottom = r.top() + r.height();

    // Each axis: free while the object still covers the area, else the edge that would open a gap
    // is put on the area's edge; the left (top) edge wins when both would.
    const auto clampAxis = [](qreal n, qreal extent, qreal low, qreal high) {
        const qreal gapLow = n - low;
        const qreal gapHigh = n + extent - high;
        if (gapLow <= 0 && gapHigh >= 0)
            return n;
        if (gapLow > 0)
            return low;
        return high - extent;
    };
    const qreal x = clampAxis(nx, w * object.scaleX(), r.left(), right);
    const qreal y = clampAxis(ny, h * object.scaleY(), r.top(), bottom);
    object.setPosition(QPointF(x, y));
}

void GraphicUtils::zoomToggle(ZoomableObject &object, const QSizeF &container) {
    const qreal s = object.scaleX();
    if (s >= ZOOM_MAX) {
        // From the visual centre to the container's centre, so that the picture ends fitted and centred.
        const qreal moveX = container.width() / 2 - object.width() / 2 * s - object.x();
        const qreal moveY = container.height() / 2 - object.height() / 2 * object.scaleY() - object.y();
        scaleObjectFromTo(object, ZOOM_MAX, 1, true, moveX, moveY);
    } else {
        scaleObjectFromTo(object, s, ZOOM_MAX);
    }
}

void GraphicUtils::scaleObjectFromTo(ZoomableObject &object, qreal from, qreal to, bool withMove, qreal moveX,
                                     qreal moveY) {
    QObject *context = object.animationContext();
    if (!context) {
        // Without an owner an animation could outlive the object: apply the end state at once.
        qCWarning(lcGeometry) << "no animation context; zoom applied without animation";
        scaleAboutCentreTo(object, to);
        if (withMove)
            translateObject(object, moveX, moveY);
        return;
    }
    if (QAbstractAnimation *previous = runningAnimation(object)) {
        // Stopped where it is; its deletion is queued by DeleteWhenStopped.
        previous->stop();
    }

    ZoomableObject *target = &object;
    auto *group = new QParallelAnimationGroup(context);
    group->setObjectName(QLatin1StringView(kAnimationName));
    group->setProperty(kTargetProperty, QVariant::fromValue(reinterpret_cast<quintptr>(target)));

    // Scale: absolute per frame, about the centre as it is on that frame.
    auto *scale = new QVariantAnimation(group);
    scale->setDuration(ANIMATION_DURATION);
    scale->setEasingCurve(QEasingCurve::OutCubic);
    scale->setStartValue(from);
    scale->setEndValue(to);
    QObject::connect(scale, &QVariantAnimation::valueChanged, group,
                     [target](const QVariant &value) { scaleAboutCentreTo(*target, value.toReal()); });
    group->addAnimation(scale);

    if (withMove) {
        // Move: relative per frame, so that a pan made meanwhile is kept.
        auto *move = new QVariantAnimation(group);
        move->setDuration(ANIMATION_DURATION);
        move->setEasingCurve(QEasingCurve::OutCubic);
        move->setStartValue(QPointF(0, 0));
        move->setEndValue(QPointF(moveX, moveY));
        auto done = std::make_shared<QPointF>(0, 0);
        QObject::connect(move, &QVariantAnimation::valueChanged, group,
                         [target, done](const QVariant &value) {
                             const QPointF now = value.toPointF();
                             const QPointF step = now - *done;
                             *done = now;
                             translateObject(*target, step.x(), step.y());
                         });
        group->addAnimation(move);
    }

    QObject::connect(group, &QAbstractAnimation::finished, group,
                     [target, to] { scaleAboutCentreTo(*target, to); });
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

bool GraphicUtils::isAnimating(const ZoomableObject &object) {
    return runningAnimation(object) != nullptr;
}

} // namespace mirelo

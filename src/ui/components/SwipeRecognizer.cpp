#include "components/SwipeRecognizer.h"

#include <QAbstractButton>
#include <QTouchEvent>
#include <QWidget>

#include <cmath>

namespace mirelo {

SwipeGesture::SwipeGesture(QObject *parent)
    : QGesture(parent) {}

Qt::GestureType SwipeRecognizer::type() {
    static const Qt::GestureType registered = QGestureRecognizer::registerRecognizer(new SwipeRecognizer);
    return registered;
}

int SwipeRecognizer::direction(const QGesture *gesture) {
    const auto *swipe = qobject_cast<const SwipeGesture *>(gesture);
    return swipe && swipe->state() == Qt::GestureFinished ? swipe->direction() : 0;
}

void SwipeRecognizer::releasePressedButtons(QWidget *area) {
    if (!area)
        return;
    const auto buttons = area->findChildren<QAbstractButton *>();
    for (QAbstractButton *b : buttons)
        if (b->isDown())
            b->setDown(false);
}

QGesture *SwipeRecognizer::create(QObject *target) {
    if (auto *w = qobject_cast<QWidget *>(target))
        w->setAttribute(Qt::WA_AcceptTouchEvents);
    // Its type is CustomGesture, so that Qt gives the recognizer a type of its own.
    return new SwipeGesture;
}

QGestureRecognizer::Result SwipeRecognizer::recognize(QGesture *state, QObject *, QEvent *event) {
    auto *swipe = static_cast<SwipeGesture *>(state);
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        break;
    case QEvent::TouchCancel:
        return swipe->m_tracking ? CancelGesture : Ignore;
    default:
        return Ignore;
    }
    const auto *touch = static_cast<QTouchEvent *>(event);
    const QList<QEventPoint> &points = touch->points();
    if (event->type() == QEvent::TouchBegin) {
        swipe->m_samples.clear();
        swipe->m_direction = 0;
        swipe->m_speed = 0;
        swipe->m_tracking = points.size() == 1;
        if (!swipe->m_tracking)
            return Ignore;
        swipe->m_samples.append({points.first().globalPosition(), touch->timestamp()});
        swipe->setHotSpot(points.first().globalPosition());
        return MayBeGesture;
    }
    if (!swipe->m_tracking)
        return Ignore;
    // A second finger makes it a pinch, a pan or a three-finger drag: never a swipe.
    if (points.size() != 1) {
        swipe->m_tracking = false;
        return CancelGesture;
    }
    swipe->m_samples.append({points.first().globalPosition(), touch->timestamp()});
    if (event->type() == QEvent::TouchUpdate && points.first().state() != QEventPoint::Released)
        return MayBeGesture;

    // The finger lifted: a swipe or nothing.
    swipe->m_tracking = false;
    const SwipeGesture::Sample &first = swipe->m_samples.first();
    const SwipeGesture::Sample &last = swipe->m_samples.last();
    const QPointF travel = last.position - first.position;
    const qreal dx = travel.x();
    const qreal maxSlope = std::tan(kMaxAngleDegrees * M_PI / 180.0);
    if (std::abs(dx) < kMinDistance || std::abs(travel.y()) > std::abs(dx) * maxSlope)
        return CancelGesture;
    // The speed at the end of the stroke: from the last sample at least the window before the
    // finger lifted (or the first sample of a shorter stroke).
    const SwipeGesture::Sample *from = &first;
    for (auto it = swipe->m_samples.crbegin(); it != swipe->m_samples.crend(); ++it) {
        from = &*it;
        if (last.time - it->time >= quint64(kVelocityWindowMs))
            break;
    }
    // Events of one batch can share a time stamp: count such a stroke as a millisecond long.
    const qreal seconds = std::max<qreal>(qreal(last.time - from->time), 1.0) / 1000.0;
    const qreal endDx = last.position.x() - from->position.x();
    swipe->m_speed = std::abs(endDx) / seconds;
    if (swipe->m_speed < kMinSpeed || (endDx > 0) != (dx > 0))
        return CancelGesture;
    swipe->m_direction = dx < 0 ? -1 : +1;
    return FinishGesture;
}

void SwipeRecognizer::reset(QGesture *state) {
    auto *swipe = static_cast<SwipeGesture *>(state);
    swipe->m_samples.clear();
    swipe->m_tracking = false;
    swipe->m_direction = 0;
    swipe->m_speed = 0;
    QGestureRecognizer::reset(state);
}

} // namespace mirelo

/*
 * Turns touch events with exactly three fingers down into a gesture that reports how far their
 * centre moved. The state between events lives in dynamic properties of the QGesture: recognize()
 * writes the started flag, the last centre and the step, delta() reads the step back, and reset()
 * clears the flag and the step for the next drag.
 */
#include "components/ThreeFingerDragRecognizer.h"

#include <QGesture>
#include <QTouchEvent>
#include <QWidget>

namespace mirelo {

namespace {
constexpr int kFingers = 3;
constexpr const char *kStarted = "_threeFingerStarted";
constexpr const char *kCentre = "_threeFingerCentre";
constexpr const char *kDelta = "_threeFingerDelta";
} // namespace

Qt::GestureType ThreeFingerDragRecognizer::type() {
    static const Qt::GestureType registered =
        QGestureRecognizer::registerRecognizer(new ThreeFingerDragRecognizer);
    return registered;
}

QGesture *ThreeFingerDragRecognizer::create(QObject *target) {
    if (auto *w = qobject_cast<QWidget *>(target))
        w->setAttribute(Qt::WA_AcceptTouchEvents);
    // A plain QGesture: its type is CustomGesture, so that Qt gives the recognizer a type of its
    // own instead of adding it to the pan recognizers.
    return new QGesture;
}

QPointF ThreeFingerDragRecognizer::delta(const QGesture *gesture) {
    return gesture ? gesture->property(kDelta).toPointF() : QPointF();
}

QGestureRecognizer::Result ThreeFingerDragRecognizer::recognize(QGesture *state, QObject *, QEvent *event) {
    QGesture *drag = state;
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        break;
    case QEvent::TouchCancel:
        return drag->property(kStarted).toBool() ? CancelGesture : Ignore;
    default:
        return Ignore;
    }
    const auto *touch = static_cast<QTouchEvent *>(event);
    const bool started = drag->property(kStarted).toBool();
    const QList<QEventPoint> &points = touch->points();
    const bool anyReleased = std::any_of(points.cbegin(), points.cend(), [](const QEventPoint &p) {
        return p.state() == QEventPoint::Released;
    });
    // A fourth finger ends a running drag too. Before the start the answer is Ignore, and as begin
    // and update events share the code below, the drag can start on the update that brings the
    // third finger.
    if (points.size() != kFingers || anyReleased || event->type() == QEvent::TouchEnd)
        return started ? FinishGesture : Ignore;
    QPointF centre;
    for (const QEventPoint &p : points)
        centre += p.globalPosition();
    centre /= kFingers;
    // The first event has no earlier centre, so its step is zero; centres of (100, 100) and then
    // (104, 97) give a step of (4, -3).
    if (!started) {
        drag->setProperty(kStarted, true);
        drag->setHotSpot(centre);
        drag->setProperty(kDelta, QPointF());
    } else {
        drag->setProperty(kDelta, centre - drag->property(kCentre).toPointF());
    }
    drag->setProperty(kCentre, centre);
    return TriggerGesture;
}

// kCentre needs no clearing, because a new drag writes it before reading it.
void ThreeFingerDragRecognizer::reset(QGesture *state) {
    state->setProperty(kStarted, false);
    state->setProperty(kDelta, QPointF());
    QGestureRecognizer::reset(state);
}

} // namespace mirelo

// ThreeFingerDragRecognizer: a drag with three fingers on a touch screen, delivered as a gesture
// of its own type; delta() is the move of the fingers' centre since the previous event (device-
// independent pixels). Ends when a finger lifts. Two-finger pinch and pan stay with Qt's own
// recognizers.
#pragma once

#include <QGestureRecognizer>
#include <QPointF>

namespace mirelo {

class ThreeFingerDragRecognizer : public QGestureRecognizer {
public:
    // The gesture type, registered with Qt at the first call.
    static Qt::GestureType type();
    // The move of one event of the gesture.
    static QPointF delta(const QGesture *gesture);

    QGesture *create(QObject *target) override;
    Result recognize(QGesture *state, QObject *watched, QEvent *event) override;
    void reset(QGesture *state) override;
};

} // namespace mirelo

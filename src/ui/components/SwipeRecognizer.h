// SwipeRecognizer: a quick horizontal stroke of one finger on a touch screen, delivered as a
// gesture of its own type (Qt's stock swipe wants three fingers, which nobody uses to page).
// The gesture finishes when the finger lifts after a stroke that travelled at least
// kMinDistance device-independent pixels, within kMaxAngleDegrees of the horizontal, and moved
// at kMinSpeed or more over its last kVelocityWindowMs; any other stroke, a second finger or a
// cancelled touch cancels it. direction() is -1 for a finger moving from right to left, +1 for
// left to right. The figures follow the mobile platforms' paging rules (Android's pager: a
// fling of 400 dp/s, past the 8 dp touch slop; the stroke measured over its last 100 ms).
#pragma once

#include <QGesture>
#include <QGestureRecognizer>
#include <QList>
#include <QPointF>

class QWidget;

namespace mirelo {

class SwipeGesture : public QGesture {
    Q_OBJECT
public:
    explicit SwipeGesture(QObject *parent = nullptr);
    // -1: right to left, +1: left to right, 0 while the stroke is not a swipe.
    int direction() const { return m_direction; }
    // Horizontal speed of the stroke's end, in device-independent pixels a second.
    qreal speed() const { return m_speed; }

private:
    friend class SwipeRecognizer;
    struct Sample {
        QPointF position; // screen coordinates, device-independent pixels
        quint64 time;     // event time stamp, milliseconds
    };
    QList<Sample> m_samples;
    bool m_tracking = false;
    int m_direction = 0;
    qreal m_speed = 0;
};

class SwipeRecognizer : public QGestureRecognizer {
public:
    static constexpr qreal kMinDistance = 40;     // device-independent pixels
    static constexpr qreal kMinSpeed = 400;       // device-independent pixels a second
    static constexpr qreal kMaxAngleDegrees = 30; // from the horizontal
    static constexpr int kVelocityWindowMs = 100;

    // The gesture type, registered with Qt at the first call.
    static Qt::GestureType type();
    // The direction of a finished swipe gesture (-1, +1), 0 for anything else.
    static int direction(const QGesture *gesture);
    // A finger that swiped across a button must not click it when it lifts: releases the buttons
    // under `area` that the stroke pressed.
    static void releasePressedButtons(QWidget *area);

    QGesture *create(QObject *target) override;
    Result recognize(QGesture *state, QObject *watched, QEvent *event) override;
    void reset(QGesture *state) override;
};

} // namespace mirelo

// ImageArea: the image area of the series viewer (imageGroup), and the one place where its
// input becomes the viewer's intents. Touch gestures (pinch, two-finger pan, the one-finger
// swipe, the three-finger drag), the mouse (left button or one finger: pointer down, move, up;
// right button: brightness and contrast; double click: double tap), the wheel and the single
// tap all arrive here and leave as the signals below; nobody else filters the area's events.
// Scrolling as on a workstation: the wheel steps through the images (one notch, one image;
// Ctrl+wheel zooms), and so does a one-finger vertical drag while the screen lets drags scroll
// (not zoomed in, no measuring): one image per kDragDpPerImage of vertical travel.
// Positions are in the area's coordinates, device-independent pixels. UI thread only.
#pragma once

#include <QElapsedTimer>
#include <QPointF>
#include <QWidget>

#include <functional>

class QGestureEvent;
class QTimer;

namespace mirelo {

class ManualClock;
class RepeatingTimer;

class ImageArea : public QWidget {
    Q_OBJECT
public:
    // A pinch becomes a zoom once the fingers' spacing has changed by this share since it
    // began (about Android's 16 dp scale slop on a 200 dp span): a two-finger pan, whose
    // spacing barely moves, never zooms and so keeps its shift.
    static constexpr qreal kPinchSlop = 0.08;
    // A press and release closer than this, in pixels and milliseconds, is a tap.
    static constexpr qreal kTapSlop = 10;
    static constexpr int kTapMaxMs = 400;
    // A vertical one-finger drag steps one image every this many device-independent pixels.
    static constexpr qreal kDragDpPerImage = 8;
    // A press held this long without moving past the tap slop is a long press.
    static constexpr int kLongPressMs = 600;

    explicit ImageArea(QWidget *parent = nullptr);
    ~ImageArea() override;

    // While one lives, a resize of the area is the screen's own doing (the full-screen tap),
    // not a turn of the device: the viewer keeps the image where it was instead of re-centring.
    class KeepImagePlace {
    public:
        explicit KeepImagePlace(ImageArea *area)
            : m_area(area)
            , m_was(area->m_keepImagePlace) {
            area->m_keepImagePlace = true;
        }
        ~KeepImagePlace() { m_area->m_keepImagePlace = m_was; }
        KeepImagePlace(const KeepImagePlace &) = delete;
        KeepImagePlace &operator=(const KeepImagePlace &) = delete;

    private:
        ImageArea *m_area;
        bool m_was;
    };
    bool keepsImagePlace() const { return m_keepImagePlace; }

    // Runs the single-tap timer (the double-click interval after a tap) on a clock of the
    // caller's (tests); nullptr goes back to real time.
    void setClock(ManualClock *clock);

    // Asked at each press of one finger or the left button: whether a vertical drag from there
    // steps through the images. Unset: drags never do.
    void setDragScrollsImages(std::function<bool()> when) { m_dragScrolls = std::move(when); }

signals:
    // The scale is to be multiplied by factor (pinch beyond the slop, mouse wheel).
    void zoomRequested(qreal factor);
    // Step steps images forward (positive: wheel turned towards the user, drag downwards) or
    // back.
    void imageStepRequested(int steps);
    // A press held still for kLongPressMs, where it was pressed.
    void longPressed(const QPointF &position);
    // A two-finger pan moved by offset since the previous event.
    void panRequested(const QPointF &offset);
    // A one-finger swipe: -1 from right to left, +1 from left to right.
    void swipeRequested(int direction);
    void doubleTapped();
    // A tap that no second tap followed within the double-click interval.
    void singleTapped();
    // A tap (a press and release within the tap slop) that no second tap followed within the
    // double-click interval, where it was released; comes just before singleTapped.
    void tapped(const QPointF &position);
    // One finger or the left button.
    void pointerPressed(const QPointF &position);
    void pointerMoved(const QPointF &position);
    void pointerReleased(const QPointF &position);
    void pointerLeft(const QPointF &position);
    // A brightness and contrast drag (right button, three fingers) moved by delta.
    void adjustRequested(const QPointF &delta);
    // Any touch, click, wheel or gesture on the area (the cine stops for it).
    void touched();
    // The area's size changed from oldSize (invalid at the first layout).
    void resized(const QSize &oldSize);

protected:
    bool event(QEvent *event) override;

private:
    bool gestureEvent(QGestureEvent *event);
    void scrollDragTo(const QPointF &position);

    RepeatingTimer *m_tapTimer; // one tick, then stopped
    bool m_rightDrag = false;
    QPointF m_lastDrag;
    bool m_tapCandidate = false;
    QPointF m_pressPosition;
    QPointF m_tapPosition;
    QElapsedTimer m_pressTime;
    bool m_adjusting = false;
    bool m_zooming = false;
    qreal m_pinchTotal = 1.0;
    bool m_keepImagePlace = false;
    // Scrolling through the images.
    std::function<bool()> m_dragScrolls;
    enum class ScrollDrag { None, Undecided, Scrolling, Other };
    ScrollDrag m_scrollDrag = ScrollDrag::None;
    QPointF m_lastScroll;
    qreal m_scrollRemainder = 0; // dp of a drag not yet stepped
    int m_wheelRemainder = 0;    // wheel units not yet stepped
    QTimer *m_longPressTimer;
};

} // namespace mirelo

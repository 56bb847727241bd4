#include "components/ImageArea.h"

#include "components/SwipeRecognizer.h"
#include "components/ThreeFingerDragRecognizer.h"
#include "utils/RepeatingTimer.h"

#include <QApplication>
#include <QCursor>
#include <QGestureEvent>
#include <QMouseEvent>
#include <QPanGesture>
#include <QPinchGesture>
#include <QResizeEvent>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>

namespace mirelo {

namespace {
// One notch of a mouse wheel (120 units) zooms by about 1.2.
constexpr qreal kWheelZoomBase = 1.0015;
constexpr int kWheelNotch = 120;
} // namespace

ImageArea::ImageArea(QWidget *parent)
    : QWidget(parent)
    , m_tapTimer(new RepeatingTimer(QApplication::doubleClickInterval(), this))
    , m_longPressTimer(new QTimer(this)) {
    setAttribute(Qt::WA_StyledBackground);
    // Touches reach the area for its recognizers; a touch it does not take still comes as a
    // mouse press, for the one-finger drag and the taps.
    setAttribute(Qt::WA_AcceptTouchEvents);
    grabGesture(Qt::PinchGesture);
    grabGesture(Qt::PanGesture);
    grabGesture(SwipeRecognizer::type());
    grabGesture(ThreeFingerDragRecognizer::type());
    // A tap is told once no second tap made it a double tap: a double tap in measure mode must
    // not leave a point from its first tap.
    connect(m_tapTimer, &RepeatingTimer::tick, this, [this] {
        m_tapTimer->stop();
        emit tapped(m_tapPosition);
        emit singleTapped();
    });
    m_longPressTimer->setSingleShot(true);
    m_longPressTimer->setInterval(kLongPressMs);
    connect(m_longPressTimer, &QTimer::timeout, this, [this] {
        // Held: no tap any more, and the release ends nothing else.
        m_tapCandidate = false;
        emit longPressed(m_pressPosition);
    });
}

ImageArea::~ImageArea() = default;

void ImageArea::setClock(ManualClock *clock) {
    m_tapTimer->setClock(clock);
}

bool ImageArea::gestureEvent(QGestureEvent *ge) {
    emit touched();
    // Two fingers or three: no long press, and no drag of one scrolls any more.
    if (ge->gesture(Qt::PinchGesture) || ge->gesture(Qt::PanGesture) ||
        ge->gesture(ThreeFingerDragRecognizer::type())) {
        m_longPressTimer->stop();
        if (m_scrollDrag != ScrollDrag::None)
            m_scrollDrag = ScrollDrag::Other;
    }
    if (QGesture *drag = ge->gesture(ThreeFingerDragRecognizer::type())) {
        m_adjusting = drag->state() == Qt::GestureStarted || drag->state() == Qt::GestureUpdated;
        if (drag->state() != Qt::GestureCanceled)
            emit adjustRequested(ThreeFingerDragRecognizer::delta(drag));
        ge->accept(drag);
    }
    if (auto *pinch = static_cast<QPinchGesture *>(ge->gesture(Qt::PinchGesture))) {
        m_tapTimer->stop();
        if (pinch->state() == Qt::GestureStarted) {
            m_zooming = false;
            m_pinchTotal = 1.0;
        }
        // The finished gesture repeats the last step's factor: steps are applied only while the
        // pinch is under way, or the last one would count twice.
        const bool moving = pinch->state() != Qt::GestureFinished && pinch->state() != Qt::GestureCanceled;
        const qreal step = pinch->scaleFactor();
        if (moving && step > 0 && std::isfinite(step)) {
            m_pinchTotal *= step;
            if (m_zooming) {
                emit zoomRequested(step);
            } else if (std::abs(std::log(m_pinchTotal)) >= std::log1p(kPinchSlop)) {
                // Past the slop: the whole change so far is the first step.
                m_zooming = true;
                emit zoomRequested(m_pinchTotal);
            }
        }
        if (pinch->state() == Qt::GestureFinished || pinch->state() == Qt::GestureCanceled)
            m_zooming = false;
        ge->accept(pinch);
    }
    if (auto *pan = static_cast<QPanGesture *>(ge->gesture(Qt::PanGesture))) {
        m_tapTimer->stop();
        emit panRequested(pan->delta());
        ge->accept(pan);
    }
    if (QGesture *swipe = ge->gesture(SwipeRecognizer::type())) {
        m_tapTimer->stop();
        m_tapCandidate = false;
        if (const int direction = SwipeRecognizer::direction(swipe))
            emit swipeRequested(direction);
        ge->accept(swipe);
    }
    return true;
}

void ImageArea::scrollDragTo(const QPointF &position) {
    if (m_scrollDrag == ScrollDrag::None || m_scrollDrag == ScrollDrag::Other)
        return;
    const QPointF moved = position - m_lastScroll;
    if (m_scrollDrag == ScrollDrag::Undecided) {
        const QPointF travel = position - m_pressPosition;
        if (QLineF(QPointF(), travel).length() <= kTapSlop)
            return;
        // Mostly vertical: the drag scrolls from where it was pressed; else it is a swipe's.
        m_scrollDrag =
            std::abs(travel.y()) >= std::abs(travel.x()) ? ScrollDrag::Scrolling : ScrollDrag::Other;
        if (m_scrollDrag == ScrollDrag::Other)
            return;
        m_scrollRemainder = travel.y();
    } else {
        m_scrollRemainder += moved.y();
    }
    m_lastScroll = position;
    const int steps = int(std::trunc(m_scrollRemainder / kDragDpPerImage));
    if (steps != 0) {
        m_scrollRemainder -= steps * kDragDpPerImage;
        emit imageStepRequested(steps);
    }
}

bool ImageArea::event(QEvent *event) {
    switch (event->type()) {
    case QEvent::Resize:
        emit resized(static_cast<QResizeEvent *>(event)->oldSize());
        break;
    case QEvent::Gesture:
        return gestureEvent(static_cast<QGestureEvent *>(event));
    case QEvent::TouchBegin:
        emit touched();
        // Not taken: Qt makes a mouse press of it.
        event->ignore();
        return false;
    case QEvent::MouseButtonPress: {
        auto *me = static_cast<QMouseEvent *>(event);
        emit touched();
        if (me->button() == Qt::RightButton) {
            m_rightDrag = true;
            m_lastDrag = me->position();
        } else if (me->button() == Qt::LeftButton) {
            m_tapCandidate = true;
            m_pressPosition = me->position();
            m_pressTime.start();
            m_scrollDrag = m_dragScrolls && m_dragScrolls() ? ScrollDrag::Undecided : ScrollDrag::None;
            m_scrollRemainder = 0;
            m_longPressTimer->start();
            emit pointerPressed(me->position());
        }
        return true;
    }
    case QEvent::MouseMove: {
        auto *me = static_cast<QMouseEvent *>(event);
        if (m_rightDrag) {
            emit adjustRequested(me->position() - m_lastDrag);
            m_lastDrag = me->position();
            return true;
        }
        if (QLineF(me->position(), m_pressPosition).length() > kTapSlop) {
            m_tapCandidate = false;
            m_longPressTimer->stop();
        }
        if ((me->buttons() & Qt::LeftButton) && !m_adjusting)
            scrollDragTo(me->position());
        // The first finger of a three-finger drag moves the pointer too: the drag is the
        // adjustment alone.
        if (!m_adjusting)
            emit pointerMoved(me->position());
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto *me = static_cast<QMouseEvent *>(event);
        if (me->button() == Qt::RightButton) {
            m_rightDrag = false;
            return true;
        }
        if (me->button() == Qt::LeftButton) {
            m_longPressTimer->stop();
            m_scrollDrag = ScrollDrag::None;
            emit pointerReleased(me->position());
            if (m_tapCandidate && m_pressTime.elapsed() <= kTapMaxMs &&
                QLineF(me->position(), m_pressPosition).length() <= kTapSlop) {
                m_tapPosition = me->position();
                m_tapTimer->start(); // a single tap, unless a second one makes it a double tap
            }
            m_tapCandidate = false;
        }
        return true;
    }
    case QEvent::MouseButtonDblClick:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            m_tapTimer->stop();
            m_tapCandidate = false;
            emit touched();
            emit doubleTapped();
        }
        return true;
    case QEvent::Leave:
        emit pointerLeft(mapFromGlobal(QCursor::pos()));
        break;
    case QEvent::Wheel: {
        auto *we = static_cast<QWheelEvent *>(event);
        emit touched();
        const int delta = we->angleDelta().y();
        if (delta == 0)
            return true;
        if (we->modifiers() & Qt::ControlModifier) {
            emit zoomRequested(std::pow(kWheelZoomBase, delta));
            return true;
        }
        // A notch is 120 units; the finer steps of a touchpad add up to notches. Turned towards
        // the user (a negative delta) goes forward.
        m_wheelRemainder -= delta;
        if (const int steps = m_wheelRemainder / kWheelNotch; steps != 0) {
            m_wheelRemainder -= steps * kWheelNotch;
            emit imageStepRequested(steps);
        }
        return true;
    }
    default:
        break;
    }
    return QWidget::event(event);
}

} // namespace mirelo

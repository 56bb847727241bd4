#include "utils/FocusRing.h"
#include "skins/Palette.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QPainter>

namespace mirelo {

namespace {
constexpr int kGap = 2;   // between the control and the ring
constexpr int kWidth = 3; // of the ring: 2 pixels of amber inside 1 of dark
constexpr char kRingName[] = "FocusRing";
} // namespace

// Watches the keyboard and the pointer, and the focus: which one the user works with now, and
// where the ring must be.
class FocusRingWatcher : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
            if (!m_keyboard) {
                m_keyboard = true;
                update(QApplication::focusWidget());
            }
            break;
        case QEvent::MouseButtonPress:
        case QEvent::TouchBegin:
            if (m_keyboard) {
                m_keyboard = false;
                update(nullptr);
            }
            break;
        case QEvent::FocusIn:
            if (watched->isWidgetType()) {
                // Tab as the reason proves nothing: Qt gives it whenever the focused control is
                // hidden (every screen change). A real Tab came as a key press just before; a
                // shortcut may have taken its key press, so it counts by itself.
                if (static_cast<QFocusEvent *>(event)->reason() == Qt::ShortcutFocusReason)
                    m_keyboard = true;
                update(static_cast<QWidget *>(watched));
            }
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Paint:
        case QEvent::Hide:
        case QEvent::Show:
            // The control moved, changed or went with its screen; a paint also follows every move
            // of the screens around it.
            if (m_target && watched == m_target && m_ring)
                m_ring->schedulePlace();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void update(QWidget *focus) {
        m_target = focus;
        QWidget *window = focus ? focus->window() : nullptr;
        FocusRing *ring = window ? FocusRing::of(window) : nullptr;
        if (!ring && window && m_keyboard && focus != window)
            ring = new FocusRing(window);
        if (m_ring && m_ring != ring)
            m_ring->follow(nullptr);
        m_ring = ring;
        if (m_ring)
            m_ring->follow(m_keyboard ? focus : nullptr);
    }

    bool m_keyboard = false;
    QPointer<QWidget> m_target;
    QPointer<FocusRing> m_ring;
};

namespace {
QPointer<FocusRingWatcher> s_watcher;
}

void FocusRing::install() {
    if (s_watcher || !qApp)
        return;
    s_watcher = new FocusRingWatcher(qApp);
    qApp->installEventFilter(s_watcher);
}

FocusRing *FocusRing::of(const QWidget *window) {
    return window->findChild<FocusRing *>(QString::fromLatin1(kRingName), Qt::FindDirectChildrenOnly);
}

FocusRing::FocusRing(QWidget *window)
    : QWidget(window) {
    setObjectName(QString::fromLatin1(kRingName));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
}

void FocusRing::follow(QWidget *target) {
    m_target = target;
    place();
}

void FocusRing::place() {
    QWidget *window = parentWidget();
    if (!m_target || !m_target->isVisible() || m_target->window() != window) {
        hide();
        return;
    }
    // A control that fills the screen or most of it (the viewer, the exam list) has no room
    // around it: its ring runs along the inside of its edges.
    const QRect place(m_target->mapTo(window, QPoint()), m_target->size());
    const bool whole = place.width() * place.height() >= window->width() * window->height() * 0.6;
    const QRect around = whole ? place.intersected(window->rect())
                               : place.adjusted(-kGap - kWidth, -kGap - kWidth, kGap + kWidth, kGap + kWidth);
    if (geometry() != around)
        setGeometry(around);
    // On top of the screens and the alert, which may have come after it.
    if (window->children().last() != this)
        raise();
    show();
}

void FocusRing::schedulePlace() {
    if (m_placePending)
        return;
    m_placePending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_placePending = false;
            place();
        },
        Qt::QueuedConnection);
}

void FocusRing::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(Palette::color(Palette::focusRingShadow), 1));
    p.drawRoundedRect(outer, 6, 6);
    p.setPen(QPen(Palette::color(Palette::focusRing), 2));
    p.drawRoundedRect(outer.adjusted(1.5, 1.5, -1.5, -1.5), 5, 5);
}

} // namespace mirelo

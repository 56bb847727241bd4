#include "shell/View.h"

#include "components/SwipeRecognizer.h"
#include "services/soap/Fault.h"
#include "skins/Palette.h"
#include "utils/LocalizedStrings.h"
#include "valueObjects/RecordJson.h"

#include <QApplication>

namespace mirelo {

namespace {
bool s_gestureMode = false;
}

View::View(QWidget *parent)
    : QWidget(parent) {
    setAttribute(Qt::WA_StyledBackground);
    // Screens are drawn on a dark background unless they style their own.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Palette::color(Palette::darkWindow));
    pal.setColor(QPalette::WindowText, Palette::color(Palette::darkWindowInk));
    setPalette(pal);
    setAutoFillBackground(true);
    if (s_gestureMode)
        grabScreenGestures();
    connect(LocalizedStrings::instance(), &LocalizedStrings::localeChanged, this, [this] { retranslate(); });
    // The control of this screen that the user last reached, to come back to it. Only while the
    // screen is active: the focus Qt moves on by itself while screens come and go is no choice.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (m_active && now && now != this && isAncestorOf(now) && (now->focusPolicy() & Qt::TabFocus))
            m_lastFocus = now;
    });
}

View::~View() = default;

void View::setData(const QVariant &data) {
    // The old payload is not compared, so dataChanged() is emitted even for an equal one.
    m_data = data;
    emit dataChanged();
}

QVariant View::field(const QString &name) const {
    return NamedFields::field(m_data, name);
}

void View::setTabBarVisible(bool visible) {
    if (m_tabBarVisible == visible)
        return;
    m_tabBarVisible = visible;
    emit tabBarVisibleChanged(visible);
}

void View::serviceFault(const FaultEvent &) {}

bool View::canTakeFocus(const QWidget *w) {
    return w && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus);
}

QWidget *View::focusTarget() const {
    // The first control of the Tab chain inside this screen.
    for (QWidget *w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (isAncestorOf(w) && canTakeFocus(w) && !w->focusProxy())
            return w;
    }
    return nullptr;
}

QWidget *View::focusToRestore() const {
    if (m_lastFocus && isAncestorOf(m_lastFocus) && canTakeFocus(m_lastFocus))
        return m_lastFocus;
    return focusTarget();
}

void View::restoreFocus() {
    if (QWidget *w = focusToRestore())
        w->setFocus(Qt::OtherFocusReason);
    else if (isVisible())
        setFocus(Qt::OtherFocusReason);
}

void View::parkFocus(QWidget *holder) {
    QWidget *focus = QApplication::focusWidget();
    if (!holder || !focus || !isAncestorOf(focus) || focus == holder)
        return;
    m_focusHolder = holder;
    holder->setFocus(Qt::OtherFocusReason);
}

void View::unparkFocus() {
    QWidget *holder = m_focusHolder;
    m_focusHolder = nullptr;
    if (!holder || !isVisible())
        return;
    QWidget *focus = QApplication::focusWidget();
    // Still parked, lost, or left on the screen itself (the alert closed while the controls were
    // still disabled).
    if (focus == holder || !focus || focus == this || !focus->isVisible())
        restoreFocus();
}

void View::setGestureMode(bool on) {
    s_gestureMode = on;
    if (!on)
        return;
    // Screens created before the switch grab their gestures now.
    const auto widgets = QApplication::allWidgets();
    for (QWidget *w : widgets)
        if (auto *v = qobject_cast<View *>(w))
            v->grabScreenGestures();
}

bool View::gestureMode() {
    return s_gestureMode;
}

void View::grabScreenGestures() {
    setAttribute(Qt::WA_AcceptTouchEvents);
    grabGesture(Qt::PinchGesture);
    grabGesture(Qt::PanGesture);
    // The one-finger swipe of our own recognizer: Qt's stock swipe wants three fingers.
    grabGesture(SwipeRecognizer::type());
    grabGesture(Qt::TapGesture);
}

void View::completeCreation() {
    if (m_creationComplete)
        return;
    m_creationComplete = true;
    onCreationComplete();
    emit creationComplete();
}

void View::setActive(bool active) {
    if (m_active == active)
        return;
    // Set before the hook, so isActive() already gives the new value inside the handlers.
    m_active = active;
    if (active) {
        onViewActivate();
        emit viewActivate();
    } else {
        onViewDeactivate();
        emit viewDeactivate();
    }
}

} // namespace mirelo

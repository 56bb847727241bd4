/*
 * Turns a plain Enter or Return on the focused button into a click, through an event filter on the
 * application.
 */
#include "utils/KeyboardActivation.h"

#include "components/ZorvanAlert.h"
#include "components/ZorvanAlertMgr.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPointer>

namespace mirelo {

namespace {
// Becomes null when qApp deletes its child, the filter.
QPointer<KeyboardActivation> s_instance;
}

KeyboardActivation::KeyboardActivation()
    : QObject(qApp) {
    qApp->installEventFilter(this);
}

void KeyboardActivation::install() {
    if (s_instance || !qApp)
        return;
    s_instance = new KeyboardActivation;
}

bool KeyboardActivation::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    // Keypad Enter carries KeypadModifier, so that one is allowed; a held key clicks only once.
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || key->isAutoRepeat() ||
        (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    auto *button = qobject_cast<QAbstractButton *>(watched);
    if (!button || button != QApplication::focusWidget() || !button->isEnabled() || !button->isVisible())
        return false;
    if (ZorvanAlertMgr::alertPopUp()->isOpen())
        return false;
    button->animateClick();
    // The key press is used up here, so the button does not see it as well.
    return true;
}

} // namespace mirelo

#include "components/ZorvanAlert.h"

#include "shell/View.h"
#include "skins/AlertSkin.h"
#include "skins/Palette.h"
#include "utils/LocalizedStrings.h"
#include "utils/WidgetStyle.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace mirelo {

using namespace Qt::StringLiterals;

namespace {
// The alert as assistive technologies see it: an alert whose name and description are its
// message, with the message and the button as its only parts (the skin's groups are layout, not
// content). Its layer over the window holds nothing but the alert.
class AccessibleAlert : public QAccessibleWidget {
public:
    explicit AccessibleAlert(ZorvanAlert *alert)
        : QAccessibleWidget(alert, QAccessible::AlertMessage) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name || t == QAccessible::Description)
            return alert()->errorText();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.modal = alert()->isModal();
        return s;
    }
    int childCount() const override { return int(parts().size()); }
    QAccessibleInterface *child(int index) const override {
        const QList<QWidget *> p = parts();
        return index >= 0 && index < p.size() ? QAccessible::queryAccessibleInterface(p.at(index)) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override {
        return child ? int(parts().indexOf(qobject_cast<QWidget *>(child->object()))) : -1;
    }

private:
    ZorvanAlert *alert() const { return static_cast<ZorvanAlert *>(widget()); }
    QList<QWidget *> parts() const {
        QList<QWidget *> p{alert()->contentLabel()};
        if (alert()->cancelButton()->isVisible())
            p << alert()->cancelButton();
        return p << alert()->closeButton();
    }
};

class AccessibleAlertLayer : public QAccessibleWidget {
public:
    explicit AccessibleAlertLayer(QWidget *layer)
        : QAccessibleWidget(layer, QAccessible::Pane) {}
    int childCount() const override { return alert() ? 1 : 0; }
    QAccessibleInterface *child(int index) const override {
        return index == 0 && alert() ? QAccessible::queryAccessibleInterface(alert()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override {
        return child && child->object() == alert() ? 0 : -1;
    }

private:
    ZorvanAlert *alert() const {
        return widget()->findChild<ZorvanAlert *>(QString(), Qt::FindDirectChildrenOnly);
    }
};

QAccessibleInterface *alertFactory(const QString &className, QObject *object) {
    if (className == u"mirelo::ZorvanAlert"_s)
        return new AccessibleAlert(static_cast<ZorvanAlert *>(object));
    if (className == u"QWidget"_s && object->objectName() == u"ZorvanAlertOverlay"_s)
        return new AccessibleAlertLayer(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace

ZorvanAlert::ZorvanAlert(QWidget *parent)
    : QWidget(nullptr) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(alertFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setObjectName(u"ZorvanAlert"_s);
    setFixedSize(kWidth, kHeight);

    Q_UNUSED(parent); // the alert places itself over the parent given to open()

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_skin = new AlertSkin(this);
    layout->addWidget(m_skin);

    auto *group = new QWidget(m_skin->contentGroup());
    group->setObjectName(u"VGRP_Main"_s);
    auto *groupHost = new QVBoxLayout(m_skin->contentGroup());
    groupHost->setContentsMargins(0, 0, 0, 0);
    groupHost->addWidget(group);
    auto *v = new QVBoxLayout(group);
    v->setContentsMargins(kGroupMargin, 8, kGroupMargin, 4);
    v->setSpacing(12);

    m_label = new QLabel(group);
    m_label->setObjectName(u"LABEL_alertContent"_s);
    m_label->setWordWrap(true);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setStyleSheet(Palette::styleSheet(u"color: @alertInk;"));
    WidgetStyle::setPixelSize(m_label, 18);
    m_label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    v->addWidget(m_label, 1);

    m_button = new QPushButton(group);
    m_button->setObjectName(u"BTN_Ok"_s);
    m_button->setMinimumHeight(52);
    m_button->setStyleSheet(Palette::styleSheet(
        u"QPushButton { color: @white; font-weight: bold; border: 2px solid @alertButtonBorder; "
        "border-radius: 8px; background: @alertButton; } QPushButton:pressed { background: "
        "@alertButtonPressed; }"));
    WidgetStyle::setPixelFont(m_button, 20, true);
    m_cancel = new QPushButton(group);
    m_cancel->setObjectName(u"BTN_Cancel"_s);
    m_cancel->setMinimumHeight(52);
    m_cancel->setStyleSheet(m_button->styleSheet());
    WidgetStyle::setPixelFont(m_cancel, 20, true);
    m_cancel->hide();
    v->addWidget(m_cancel);
    v->addWidget(m_button);
    connect(m_button, &QPushButton::clicked, this, [this] {
        if (isAsking())
            finishQuestion(true);
        else
            close();
    });
    connect(m_cancel, &QPushButton::clicked, this, [this] { finishQuestion(false); });

    m_skin->setCurrentState(u"closed"_s);
    retranslate();
    connect(LocalizedStrings::instance(), &LocalizedStrings::localeChanged, this, &ZorvanAlert::retranslate);
}

ZorvanAlert::~ZorvanAlert() {
    qApp->removeEventFilter(this);
    if (m_parent)
        m_parent->removeEventFilter(this);
    if (m_window)
        m_window->removeEventFilter(this);
    if (m_overlay && parentWidget() != m_overlay)
        m_overlay->deleteLater();
}

// m_window must be set before this call, because a new overlay becomes its child. Without a window
// the overlay has no parent, and centre() then leaves the geometry alone.
QWidget *ZorvanAlert::ensureOverlay() {
    if (!m_overlay) {
        m_overlay = new QWidget(m_window);
        m_overlay->setObjectName(u"ZorvanAlertOverlay"_s);
        m_overlay->setAttribute(Qt::WA_StyledBackground);
        m_overlay->hide();
    }
    // setParent() hides a widget, so open() has to call show() afterwards.
    if (parentWidget() != m_overlay)
        setParent(m_overlay);
    return m_overlay;
}

void ZorvanAlert::retranslate() {
    m_cancel->setText(LocalizedStrings::text("UI_ALERT_CANCEL"));
    if (!isAsking())
        m_button->setText(LocalizedStrings::text("UI_ALERT_OK"));
}

void ZorvanAlert::ask(const QString &message, const QString &confirmText, QWidget *parent,
                      std::function<void(bool)> answered) {
    if (isAsking())
        finishQuestion(false);
    setErrorText(message);
    open(parent, true);
    m_answered = std::move(answered);
    m_button->setText(confirmText);
    // Two buttons under a longer text: the accepting one in a smaller type, so that its words fit.
    WidgetStyle::setPixelFont(m_button, 14, true);
    m_cancel->show();
    // A question is taller than a message: the alert grows to show all of it (large texts).
    const int textHeight = m_label->heightForWidth(kWidth - 40);
    setFixedHeight(
        qMax(kHeight, textHeight + m_button->sizeHint().height() + m_cancel->sizeHint().height() + 110));
    centre();
    m_cancel->setFocus();
}

void ZorvanAlert::finishQuestion(bool accepted) {
    std::function<void(bool)> answered = std::exchange(m_answered, {});
    // The focus stays in the alert, which gives it back as it closes; a hidden Cancel would send
    // it to the next control of the window.
    if (m_cancel->hasFocus())
        m_button->setFocus(Qt::OtherFocusReason);
    m_cancel->hide();
    m_button->setText(LocalizedStrings::text("UI_ALERT_OK"));
    WidgetStyle::setPixelFont(m_button, 20, true);
    setFixedHeight(kHeight);
    close();
    if (answered)
        answered(accepted);
}

void ZorvanAlert::setErrorText(const QString &text) {
    if (_errorText == text && m_label->text() == text)
        return;
    _errorText = text;
    m_label->setText(text);
    // A reader on the button hears the message as the alert's new name.
    QAccessibleEvent nameChanged(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&nameChanged);
    if (m_open)
        centre();
    emit errorTextChanged(text);
}

void ZorvanAlert::open(QWidget *parent, bool modal) {
    // Another message replaces an open question: it was not accepted.
    if (isAsking())
        finishQuestion(false);
    if (!parent)
        parent = QApplication::activeWindow();
    QWidget *window = parent ? parent->window() : nullptr;
    if (m_window != window) {
        if (m_window)
            m_window->removeEventFilter(this);
        m_window = window;
        if (m_overlay)
            m_overlay->setParent(window);
        if (window)
            window->installEventFilter(this);
    }
    ensureOverlay();
    if (m_parent != parent) {
        if (m_parent && m_parent != m_window)
            m_parent->removeEventFilter(this);
        // The screen it is centred on may get its size after the alert opened (a restored stack
        // is laid out when its window shows): it is centred again whenever that screen moves or
        // changes size.
        if (parent && parent != window)
            parent->installEventFilter(this);
    }
    m_parent = parent;
    if (m_modal != modal || !m_open) {
        qApp->removeEventFilter(this);
        if (modal)
            qApp->installEventFilter(this);
    }
    m_modal = modal;
    // Only a modal alert dims the screen beneath it.
    m_overlay->setStyleSheet(modal ? Palette::styleSheet(u"#ZorvanAlertOverlay { background: @imageDimmed; }")
                                   : u"#ZorvanAlertOverlay { background: transparent; }"_s);
    m_overlay->setAttribute(Qt::WA_TransparentForMouseEvents, !modal);
    centre();
    m_overlay->show();
    m_overlay->raise();
    show();
    const bool wasOpen = std::exchange(m_open, true);
    m_skin->setCurrentState(isEnabled() ? u"normal"_s : u"disabled"_s);
    // The control the user was on gets the focus back when the alert closes.
    if (!wasOpen) {
        QWidget *focus = QApplication::focusWidget();
        m_focusBefore = focus && !isInsideAlert(focus) ? focus : nullptr;
    }
    m_button->setFocus(Qt::OtherFocusReason);
    if (!wasOpen) {
        // Shown: readers speak an alert as it appears.
        QAccessibleEvent shown(this, QAccessible::Alert);
        QAccessible::updateAccessibility(&shown);
        emit opened();
    }
}

void ZorvanAlert::close() {
    if (isAsking()) {
        finishQuestion(false);
        return;
    }
    if (!m_open)
        return;
    m_open = false;
    qApp->removeEventFilter(this);
    // Before the button goes: Qt would hand its focus to the next control of the window.
    restoreFocus();
    m_skin->setCurrentState(isEnabled() ? u"closed"_s : u"disabledAndClosed"_s);
    // The layer goes when the body has faded out, unless the alert was opened again meanwhile.
    QPointer<ZorvanAlert> self(this);
    auto hideLayer = [self] {
        if (self && !self->m_open && self->m_overlay)
            self->m_overlay->hide();
    };
    if (m_skin->isFading()) {
        auto *once = new QObject(this);
        connect(m_skin, &AlertSkin::stateApplied, once, [once, hideLayer] {
            hideLayer();
            once->deleteLater();
        });
    } else {
        hideLayer();
    }
    emit closed();
}

void ZorvanAlert::restoreFocus() {
    QWidget *before = std::exchange(m_focusBefore, nullptr);
    // Beside a modal alert nothing took the focus but Qt itself (a button of the alert that went);
    // beside one that is not, the user may have moved on already.
    if (QWidget *focus = QApplication::focusWidget(); !m_modal && focus && !isInsideAlert(focus))
        return;
    if (before && before->isVisible() && before->isEnabled() && (before->focusPolicy() & Qt::TabFocus)) {
        before->setFocus(Qt::OtherFocusReason);
        return;
    }
    // The control is gone or disabled (a busy indicator, a screen that left): the screen shown
    // beneath gives the focus to the control the user last worked with there.
    QWidget *from = before ? before : m_parent.data();
    for (QWidget *w = from; w; w = w->parentWidget()) {
        if (auto *view = qobject_cast<View *>(w); view && view->isVisible()) {
            view->restoreFocus();
            return;
        }
    }
    if (m_window) {
        const QList<View *> views = m_window->findChildren<View *>();
        for (View *view : views) {
            if (view->isActive() && view->isVisible()) {
                view->restoreFocus();
                return;
            }
        }
    }
}

void ZorvanAlert::fitText() {
    // The body grows below its 330 pixels to hold a long message at a large text size, within
    // the window.
    const int labelWidth = kWidth - 2 * kChromeMargin - 2 * kGroupMargin;
    const int needed = m_label->heightForWidth(labelWidth) + m_button->minimumHeight() + kBodyExtras;
    QWidget *host = m_overlay ? m_overlay->parentWidget() : nullptr;
    const int limit = host && host->height() > 0 ? qMax(kHeight, host->height()) : needed;
    setFixedHeight(qBound(kHeight, needed, limit));
}

void ZorvanAlert::centre() {
    QWidget *host = m_overlay ? m_overlay->parentWidget() : nullptr;
    if (!host)
        return;
    fitText();
    m_overlay->setGeometry(host->rect());
    QRect area = host->rect();
    if (m_parent && m_parent != host)
        area = QRect(m_parent->mapTo(host, QPoint(0, 0)), m_parent->size());
    QPoint topLeft = area.center() - QPoint(kWidth / 2, height() / 2) + QPoint(1, 1);
    // Keep the whole alert inside the window even over a parent that is partly out of sight.
    topLeft.setX(qBound(0, topLeft.x(), qMax(0, host->width() - kWidth)));
    topLeft.setY(qBound(0, topLeft.y(), qMax(0, host->height() - height())));
    move(topLeft);
}

// The walk goes up to the overlay and not just to the alert, so the dimmed area counts as inside
// too.
bool ZorvanAlert::isInsideAlert(QObject *object) const {
    for (QObject *o = object; o; o = o->parent())
        if (o == m_overlay)
            return true;
    return false;
}

bool ZorvanAlert::eventFilter(QObject *watched, QEvent *event) {
    if (m_open && (watched == m_window || watched == m_parent) &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Move || event->type() == QEvent::Show))
        centre();
    // Escape, Enter and Return close the alert as its one button does, wherever the keyboard
    // focus is.
    if (m_open && m_modal && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
            // A question's default answer is Cancel, whichever button has the focus.
            close();
            return true;
        }
        // Tab stays in the alert: it goes from one of its buttons to the other, or stays on the
        // only one.
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
            QWidget *to = m_cancel->isVisible() && m_button->hasFocus() ? m_cancel : m_button;
            to->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    if (!m_open || !m_modal || !watched->isWidgetType() || isInsideAlert(watched))
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::Gesture:
    case QEvent::ContextMenu:
        return true; // modal: nothing outside the alert takes input
    default:
        return QWidget::eventFilter(watched, event);
    }
}

} // namespace mirelo

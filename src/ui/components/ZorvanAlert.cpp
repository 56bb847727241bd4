#include "components/ZorvanAlert.h"

#include "skins/AlertSkin.h"
#include "skins/Palette.h"
#include "utils/LocalizedStrings.h"
#include "utils/WidgetStyle.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace mirelo {

using namespace Qt::StringLiterals;

ZorvanAlert::ZorvanAlert(QWidget *parent)
    : QWidget(nullptr) {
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

QWidget *ZorvanAlert::ensureOverlay() {
    if (!m_overlay) {
        m_overlay = new QWidget(m_window);
        m_overlay->setObjectName(u"ZorvanAlertOverlay"_s);
        m_overlay->setAttribute(Qt::WA_StyledBackground);
        m_overlay->hide();
    }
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
    m_cancel->show();
    m_cancel->setFocus();
}

void ZorvanAlert::finishQuestion(bool accepted) {
    std::function<void(bool)> answered = std::exchange(m_answered, {});
    m_cancel->hide();
    m_button->setText(LocalizedStrings::text("UI_ALERT_OK"));
    close();
    if (answered)
        answered(accepted);
}

void ZorvanAlert::setErrorText(const QString &text) {
    if (_errorText == text && m_label->text() == text)
        return;
    _errorText = text;
    m_label->setText(text);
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
    m_button->setFocus();
    if (!wasOpen)
        emit opened();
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

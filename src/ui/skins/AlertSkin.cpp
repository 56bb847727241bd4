/*
 * Shows the alert's body and fades it between its open, disabled and closed looks. setCurrentState
 * records the target and starts a fade for each of two levels that has to change; the animations
 * write the levels through their property setters, and applyOpacity puts the product on the
 * chrome. Once no fade is running, settle hides a closed chrome and emits stateApplied, whether
 * the change was animated or immediate.
 */
#include "skins/AlertSkin.h"

#include "shell/Transition.h"
#include "skins/Palette.h"
#include "utils/UiLogging.h"

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace mirelo {

using namespace Qt::StringLiterals;

AlertSkin::AlertSkin(QWidget *hostComponent)
    : QWidget(hostComponent)
    , m_host(hostComponent) {
    setObjectName(u"AlertSkin"_s);
    auto *stack = new QStackedLayout(this);
    stack->setStackingMode(QStackedLayout::StackAll);
    stack->setContentsMargins(0, 0, 0, 0);

    m_background = new QWidget(this);
    m_background->setObjectName(u"background"_s);
    m_background->setAttribute(Qt::WA_StyledBackground);
    m_background->setStyleSheet(u"#background { background: transparent; }"_s);

    m_chrome = new QWidget(this);
    m_chrome->setObjectName(u"chrome"_s);
    m_chrome->setAttribute(Qt::WA_StyledBackground);
    m_chrome->setStyleSheet(Palette::styleSheet(
        u"#chrome { background: @alertChrome; border: 2px solid @alertInk; border-radius: 12px; }"));
    auto *chromeLayout = new QVBoxLayout(m_chrome);
    chromeLayout->setContentsMargins(14, 14, 14, 14);
    m_contentGroup = new QWidget(m_chrome);
    m_contentGroup->setObjectName(u"contentGroup"_s);
    chromeLayout->addWidget(m_contentGroup);

    stack->addWidget(m_background);
    stack->addWidget(m_chrome);
    // In StackAll mode the layout raises its current widget, here the background because it was
    // added first; without this call the chrome would lie beneath it.
    m_chrome->raise();
}

QString AlertSkin::stateGroup(const QString &state) {
    return state == u"closed"_s || state == u"disabledAndClosed"_s ? u"closedGroup"_s : QString();
}

QStringList AlertSkin::states() {
    return {u"normal"_s, u"disabled"_s, u"closed"_s, u"disabledAndClosed"_s};
}

void AlertSkin::setSkinLevel(double level) {
    m_skinLevel = level;
    applyOpacity();
}

void AlertSkin::setChromeLevel(double level) {
    m_chromeLevel = level;
    applyOpacity();
}

void AlertSkin::applyOpacity() {
    // Halfway from normal to disabledAndClosed the levels are 0.75 and 0.5, so the chrome is drawn
    // at 0.375.
    const double opacity = m_skinLevel * m_chromeLevel;
    // Fully opaque, the chrome draws without an effect (grabs of the screen then show it right).
    if (opacity >= 1.0) {
        if (m_chromeEffect) {
            m_chrome->setGraphicsEffect(nullptr);
            // setGraphicsEffect has just deleted the old effect, so the pointer must be cleared
            // before it is tested again.
            m_chromeEffect = nullptr;
        }
        return;
    }
    if (!m_chromeEffect) {
        m_chromeEffect = new QGraphicsOpacityEffect(m_chrome);
        m_chrome->setGraphicsEffect(m_chromeEffect);
    }
    m_chromeEffect->setOpacity(opacity);
}

QPropertyAnimation *AlertSkin::fade(const QByteArray &name, QPointer<QPropertyAnimation> &slot, double to) {
    // A fade cut short leaves its level where it stood and the new one starts from there, so
    // reversing midway doesn't jump.
    if (slot) {
        slot->stop();
        delete slot.data();
    }
    const double from = property(name.constData()).toDouble();
    if (Transition::isInstant() || qFuzzyCompare(from, to)) {
        // No animation means no finished signal; setCurrentState calls settle itself when neither
        // level fades.
        setProperty(name.constData(), to);
        return nullptr;
    }
    auto *a = new QPropertyAnimation(this, name, this);
    a->setDuration(kFadeMs);
    a->setStartValue(from);
    a->setEndValue(to);
    slot = a;
    connect(a, &QPropertyAnimation::finished, this, &AlertSkin::settle);
    a->start();
    return a;
}

void AlertSkin::setCurrentState(const QString &state) {
    if (!states().contains(state)) {
        qCWarning(lcUi) << "alert skin has no state" << state;
        return;
    }
    m_state = state;
    const bool disabled = state == u"disabled"_s || state == u"disabledAndClosed"_s;
    const bool closed = !stateGroup(state).isEmpty();
    // settle hides the chrome after closing, so it must be shown again before its opacity rises.
    if (!closed)
        m_chrome->show();
    fade("skinLevel", m_skinFade, disabled ? 0.5 : 1.0);
    fade("chromeLevel", m_chromeFade, closed ? 0.0 : 1.0);
    if (!isFading())
        settle();
}

void AlertSkin::settle() {
    // Both fades end here; the first to finish returns while the other still runs, so a change of
    // both levels is reported once.
    if (isFading())
        return;
    if (!stateGroup(m_state).isEmpty())
        m_chrome->hide();
    emit stateApplied(m_state);
}

double AlertSkin::skinOpacity() const {
    // A finished animation stays in its slot until the next fade, so its state is tested as well
    // as the pointer.
    return m_skinFade && m_skinFade->state() == QAbstractAnimation::Running
               ? m_skinFade->endValue().toDouble()
               : m_skinLevel;
}

double AlertSkin::chromeOpacity() const {
    return m_chromeFade && m_chromeFade->state() == QAbstractAnimation::Running
               ? m_chromeFade->endValue().toDouble()
               : m_chromeLevel;
}

bool AlertSkin::isFading() const {
    return (m_skinFade && m_skinFade->state() == QAbstractAnimation::Running) ||
           (m_chromeFade && m_chromeFade->state() == QAbstractAnimation::Running);
}

} // namespace mirelo

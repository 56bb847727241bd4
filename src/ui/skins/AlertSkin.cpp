#include "skins/AlertSkin.h"

#include "shell/ShellLogging.h"
#include "shell/Transition.h"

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
    m_chrome->setStyleSheet(u"#chrome { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #fbfbfb, "
                            "stop:1 #e4e6e8); border: 2px solid #242424; border-radius: 12px; }"_s);
    auto *chromeLayout = new QVBoxLayout(m_chrome);
    chromeLayout->setContentsMargins(14, 14, 14, 14);
    m_contentGroup = new QWidget(m_chrome);
    m_contentGroup->setObjectName(u"contentGroup"_s);
    chromeLayout->addWidget(m_contentGroup);

    stack->addWidget(m_background);
    stack->addWidget(m_chrome);
    m_chrome->raise();

    m_skinEffect = new QGraphicsOpacityEffect(this);
    m_skinEffect->setOpacity(1.0);
    setGraphicsEffect(m_skinEffect);
    m_chromeEffect = new QGraphicsOpacityEffect(m_chrome);
    m_chromeEffect->setOpacity(1.0);
    m_chrome->setGraphicsEffect(m_chromeEffect);
}

QString AlertSkin::stateGroup(const QString &state) {
    return state == u"closed"_s || state == u"disabledAndClosed"_s ? u"closedGroup"_s : QString();
}

QStringList AlertSkin::states() {
    return {u"normal"_s, u"disabled"_s, u"closed"_s, u"disabledAndClosed"_s};
}

void AlertSkin::fade(QGraphicsOpacityEffect *effect, QPointer<QPropertyAnimation> &slot, double to,
                     std::function<void()> done) {
    if (slot) {
        slot->stop();
        delete slot.data();
    }
    if (Transition::isInstant() || qFuzzyCompare(effect->opacity(), to)) {
        effect->setOpacity(to);
        if (done)
            done();
        return;
    }
    auto *a = new QPropertyAnimation(effect, "opacity", this);
    a->setDuration(kFadeMs);
    a->setStartValue(effect->opacity());
    a->setEndValue(to);
    slot = a;
    connect(a, &QPropertyAnimation::finished, this, [a, done] {
        a->deleteLater();
        if (done)
            done();
    });
    a->start();
}

void AlertSkin::setCurrentState(const QString &state) {
    if (!states().contains(state)) {
        qCWarning(lcUi) << "alert skin has no state" << state;
        return;
    }
    m_state = state;
    const bool disabled = state == u"disabled"_s || state == u"disabledAndClosed"_s;
    const bool closed = !stateGroup(state).isEmpty();
    auto applied = [this, state] {
        if (m_state == state && !isFading())
            emit stateApplied(state);
    };
    fade(m_skinEffect, m_skinFade, disabled ? 0.5 : 1.0, applied);
    if (closed) {
        fade(m_chromeEffect, m_chromeFade, 0.0, [this, state, applied] {
            if (m_state == state)
                m_chrome->hide();
            applied();
        });
    } else {
        m_chrome->show();
        fade(m_chromeEffect, m_chromeFade, 1.0, applied);
    }
}

double AlertSkin::skinOpacity() const {
    return m_skinFade ? m_skinFade->endValue().toDouble() : m_skinEffect->opacity();
}

double AlertSkin::chromeOpacity() const {
    return m_chromeFade ? m_chromeFade->endValue().toDouble() : m_chromeEffect->opacity();
}

bool AlertSkin::isFading() const {
    return (m_skinFade && m_skinFade->state() == QAbstractAnimation::Running) ||
           (m_chromeFade && m_chromeFade->state() == QAbstractAnimation::Running);
}

} // namespace mirelo

/*
 * Moves from one widget to another inside a container, animated or at once. play() settles what is
 * pending, stores the widgets and the callback, then starts the animation from createAnimation()
 * or goes straight to complete(). The animation's end, finish() and the destructor lead to
 * complete() as well, which applies the end state, runs the callback and emits finished().
 */
#include "shell/Transition.h"

#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QWidget>

namespace mirelo {

namespace {
bool instantFromEnvironment() {
    return qEnvironmentVariableIntValue("MIRELO_INSTANT_TRANSITIONS") == 1;
}
bool &instantFlag() {
    // The environment is read once, on first use; after that setInstant() changes this one flag
    // for every transition.
    static bool flag = instantFromEnvironment();
    return flag;
}
} // namespace

Transition::Transition(QObject *parent)
    : QObject(parent) {}

// The derived part is already gone here, so complete() reaches this class's applyEndState(), not
// an override.
Transition::~Transition() {
    // A transition that dies mid-way still leaves its screens in place and its caller informed.
    finish();
}

void Transition::setInstant(bool instant) {
    instantFlag() = instant;
}

bool Transition::isInstant() {
    return instantFlag();
}

void Transition::play(QWidget *container, QWidget *from, QWidget *to, std::function<void()> done) {
    finish();
    m_container = container;
    m_from = from;
    m_to = to;
    m_done = std::move(done);
    QAbstractAnimation *animation = (isInstant() || m_duration <= 0 || !container || !to)
                                        ? nullptr
                                        : createAnimation(container, from, to);
    if (!animation) {
        complete();
        return;
    }
    m_animation = animation;
    connect(animation, &QAbstractAnimation::finished, this, &Transition::complete);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void Transition::finish() {
    // When idle this does nothing, so no stray finished() is emitted.
    if (m_animation || m_done)
        complete();
}

void Transition::complete() {
    if (QAbstractAnimation *a = m_animation.data()) {
        // Cleared and disconnected before stop(), so that stopping cannot lead back into
        // complete().
        m_animation = nullptr;
        disconnect(a, nullptr, this, nullptr);
        a->stop();
    }
    applyEndState(m_container, m_from, m_to);
    // The callback and widgets leave the members before it runs, so a callback may call play() on
    // this transition without its new state being wiped.
    auto done = std::exchange(m_done, {});
    m_container = nullptr;
    m_from = nullptr;
    m_to = nullptr;
    if (done)
        done();
    emit finished();
}

void Transition::applyEndState(QWidget *container, QWidget *from, QWidget *to) {
    if (to && container)
        to->setGeometry(container->rect());
    // Without an animation (instant mode, no duration) nothing else shows the new screen.
    if (to) {
        to->show();
        to->raise();
    }
    if (from && from != to) {
        from->hide();
        // A slide leaves the old screen outside the container; it goes back in place for the next
        // time it is shown.
        if (container)
            from->setGeometry(container->rect());
    }
}

SlideTransition::SlideTransition(Direction direction, QObject *parent)
    : Transition(parent)
    , m_direction(direction) {}

QAbstractAnimation *SlideTransition::createAnimation(QWidget *container, QWidget *from, QWidget *to) {
    const QRect r = container->rect();
    // Offsets in container coordinates: where the new screen starts, and where the old one ends.
    QPoint enter;
    // In a container 400 wide, Left starts the new screen at x = 400 and ends the old one at x =
    // -400.
    switch (m_direction) {
    case Direction::Left:
        enter = QPoint(r.width(), 0);
        break;
    case Direction::Right:
        enter = QPoint(-r.width(), 0);
        break;
    case Direction::Up:
        enter = QPoint(0, r.height());
        break;
    case Direction::Down:
        enter = QPoint(0, -r.height());
        break;
    }
    auto *group = new QParallelAnimationGroup(this);
    to->setGeometry(r.translated(enter));
    to->show();
    to->raise();
    auto *in = new QPropertyAnimation(to, "pos", group);
    in->setDuration(duration());
    in->setStartValue(enter);
    in->setEndValue(QPoint(0, 0));
    in->setEasingCurve(QEasingCurve::OutCubic);
    group->addAnimation(in);
    if (from && from != to) {
        from->show();
        auto *out = new QPropertyAnimation(from, "pos", group);
        out->setDuration(duration());
        out->setStartValue(QPoint(0, 0));
        out->setEndValue(-enter);
        out->setEasingCurve(QEasingCurve::OutCubic);
        group->addAnimation(out);
    }
    return group;
}

} // namespace mirelo

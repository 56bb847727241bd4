// Transition: how a navigator moves from one screen to the next. Screens keep their transitions
// as members (TRANS_...) and pass them to pushView/popView; the navigator does not own them.
//
// Tests make every transition instantaneous with Transition::setInstant(true) (or the environment
// variable MIRELO_INSTANT_TRANSITIONS=1): the end state is applied at once and the navigator
// activates the new screen before pushView/popView returns.
#pragma once

#include <QAbstractAnimation>
#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace mirelo {

class Transition : public QObject {
    Q_OBJECT
public:
    explicit Transition(QObject *parent = nullptr);
    ~Transition() override;

    // Duration in ms (300 by default).
    int duration() const { return m_duration; }
    void setDuration(int ms) { m_duration = ms; }

    static void setInstant(bool instant);
    static bool isInstant();

    // Plays from `from` (may be nullptr) to `to` inside `container` (both fill it); `done` runs
    // once, when the end state is reached, on a later turn unless the transition is instantaneous.
    // A transition already running is finished first.
    void play(QWidget *container, QWidget *from, QWidget *to, std::function<void()> done);
    // Jumps to the end state of a running transition (runs its `done`).
    void finish();
    bool isRunning() const { return m_animation != nullptr; }

signals:
    void finished();

protected:
    // Builds the animation of one play; nullptr means no animation (end state at once).
    virtual QAbstractAnimation *createAnimation(QWidget *container, QWidget *from, QWidget *to) = 0;
    // Puts both widgets in their end state: `to` filling the container, `from` out of sight.
    virtual void applyEndState(QWidget *container, QWidget *from, QWidget *to);

private:
    void complete();

    int m_duration = 300;
    QPointer<QAbstractAnimation> m_animation;
    QPointer<QWidget> m_container, m_from, m_to;
    std::function<void()> m_done;
};

// The new screen slides in while the old one slides out, both moving in `direction`:
// Left means the new screen comes from the right edge (the usual push), Right the reverse (the
// usual pop), Up from the bottom edge, Down from the top edge.
class SlideTransition : public Transition {
    Q_OBJECT
public:
    enum class Direction { Left, Right, Up, Down };
    Q_ENUM(Direction)

    explicit SlideTransition(Direction direction = Direction::Left, QObject *parent = nullptr);
    Direction direction() const { return m_direction; }
    void setDirection(Direction direction) { m_direction = direction; }

protected:
    QAbstractAnimation *createAnimation(QWidget *container, QWidget *from, QWidget *to) override;

private:
    Direction m_direction;
};

} // namespace mirelo

/*
 * Gives the timer's users one tick() signal whichever source drives it: the inner QTimer, or the
 * ManualClock set by setClock(). Both paths honour m_active.
 */
#include "utils/RepeatingTimer.h"

#include "utils/ManualClock.h"

#include <QTimer>

namespace mirelo {

RepeatingTimer::RepeatingTimer(int intervalMs, QObject *parent)
    : QObject(parent)
    , m_interval(intervalMs)
    , m_timer(new QTimer(this)) {
    m_timer->setInterval(intervalMs);
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &RepeatingTimer::fire);
}

RepeatingTimer::~RepeatingTimer() {
    if (m_clock)
        m_clock->unschedule(this);
}

void RepeatingTimer::setClock(ManualClock *clock) {
    // Must run while m_clock is still the old clock: it takes this timer off that clock's pending
    // list, which would otherwise keep a pointer to it.
    stop();
    m_clock = clock;
}

void RepeatingTimer::start() {
    m_active = true;
    if (m_clock)
        m_clock->schedule(this, m_clock->now() + m_interval);
    else
        m_timer->start();
}

void RepeatingTimer::stop() {
    m_active = false;
    m_timer->stop();
    if (m_clock)
        m_clock->unschedule(this);
}

void RepeatingTimer::fire() {
    if (m_active)
        emit tick();
}

void RepeatingTimer::clockDestroyed() {
    m_active = false;
    m_clock = nullptr;
}

} // namespace mirelo

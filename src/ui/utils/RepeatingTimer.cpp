/*
 * Ticks from the QTimer and from a ManualClock both end in fire(), which alone emits tick();
 * start() arms whichever source is in use.
 */
#include "utils/RepeatingTimer.h"

#include "utils/ManualClock.h"

#include <QTimer>

#include <algorithm>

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
    // The clock's pending list holds a raw pointer to this timer.
    if (m_clock)
        m_clock->unschedule(this);
}

void RepeatingTimer::setClock(ManualClock *clock) {
    // Comes before the switch because stop() unschedules from the clock still held.
    stop();
    m_clock = clock;
}

void RepeatingTimer::setSingleShot(bool singleShot) {
    m_singleShot = singleShot;
    m_timer->setSingleShot(singleShot);
}

void RepeatingTimer::start(int intervalMs) {
    m_interval = std::max(0, intervalMs);
    m_timer->setInterval(m_interval);
    start();
}

void RepeatingTimer::start() {
    m_active = true;
    // At now 100 with interval 250 the tick is due at 350, replacing any pending one.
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
    if (!m_active)
        return;
    // Cleared before the signal, so a handler that calls start() leaves the timer active.
    if (m_singleShot)
        m_active = false;
    emit tick();
}

void RepeatingTimer::clockDestroyed() {
    m_active = false;
    m_clock = nullptr;
}

} // namespace mirelo

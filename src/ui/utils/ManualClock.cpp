#include "utils/ManualClock.h"

#include "utils/RepeatingTimer.h"

#include <algorithm>

namespace mirelo {

ManualClock::ManualClock(QObject *parent)
    : QObject(parent) {}

ManualClock::~ManualClock() {
    // Timers that outlive the clock fall back to real time, stopped.
    const auto pending = m_pending;
    m_pending.clear();
    for (const Pending &p : pending)
        p.timer->clockDestroyed();
}

void ManualClock::advance(qint64 ms) {
    const qint64 target = m_now + std::max<qint64>(ms, 0);
    for (;;) {
        auto next =
            std::min_element(m_pending.begin(), m_pending.end(), [](const Pending &a, const Pending &b) {
                return a.due != b.due ? a.due < b.due : a.order < b.order;
            });
        if (next == m_pending.end() || next->due > target)
            break;
        RepeatingTimer *timer = next->timer;
        m_now = std::max(m_now, next->due);
        // The next tick of a repeating timer is scheduled before the handlers run, so a restart
        // or a stop from a handler replaces it; a single-shot timer has none.
        m_pending.erase(next);
        if (!timer->isSingleShot())
            schedule(timer, m_now + timer->interval());
        timer->fire();
    }
    m_now = target;
}

void ManualClock::stall(qint64 ms) {
    m_now += std::max<qint64>(ms, 0);
    advance(0);
}

void ManualClock::schedule(RepeatingTimer *timer, qint64 due) {
    unschedule(timer);
    m_pending.append({timer, due, m_nextOrder++});
}

void ManualClock::unschedule(RepeatingTimer *timer) {
    m_pending.removeIf([timer](const Pending &p) { return p.timer == timer; });
}

} // namespace mirelo

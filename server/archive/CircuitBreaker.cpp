/*
 * Decides under one mutex whether a request may go out, and learns from its outcome. A caller asks
 * allow() first and, when it gets true, must report with record(): nothing else clears the trial
 * flag, so an unreported trial would keep refusing requests.
 */
#include "CircuitBreaker.h"

namespace mirelo::server::archive {

bool CircuitBreaker::allow() {
    std::lock_guard lock(m_mutex);
    if (m_state == State::Closed)
        return true;
    if (m_openedAt.elapsed() < kOpenMs || m_trialInFlight)
        return false;
    m_state = State::Trial;
    m_trialInFlight = true;
    return true;
}

void CircuitBreaker::record(bool succeeded) {
    std::lock_guard lock(m_mutex);
    if (m_state != State::Closed) {
        // The trial's outcome (or a request that started before the breaker opened).
        m_trialInFlight = false;
        if (succeeded) {
            m_state = State::Closed;
            m_failures = 0;
        } else {
            m_state = State::Open;
            m_openedAt.start();
        }
        return;
    }
    if (succeeded)
        return;
    // The window starts at a failure and does not slide; successes leave the count alone. Failures
    // at 0, 20 and 40 s do not open it: the third starts a new window at 1.
    if (!m_windowStart.isValid() || m_windowStart.elapsed() > kWindowMs) {
        m_windowStart.start();
        m_failures = 0;
    }
    if (++m_failures >= kFailures) {
        m_state = State::Open;
        m_openedAt.start();
        m_failures = 0;
    }
}

CircuitBreaker::State CircuitBreaker::state() const {
    std::lock_guard lock(m_mutex);
    if (m_state == State::Open && m_openedAt.elapsed() >= kOpenMs)
        return State::Trial; // ready for its trial
    return m_state;
}

} // namespace mirelo::server::archive

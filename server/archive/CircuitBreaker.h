// CircuitBreaker: stops asking an archive that keeps failing. After kFailures failures (the
// archive out of reach, a time-out, a 5xx answer) within kWindowMs, it opens: every request fails
// at once, without touching the network, for kOpenMs; then one request is let through as a trial,
// whose success closes it again and whose failure opens it for another kOpenMs. Shared by every
// worker's client of one archive; thread-safe.
#pragma once

#include <QElapsedTimer>

#include <mutex>

namespace mirelo::server::archive {

class CircuitBreaker {
public:
    static constexpr int kFailures = 3;
    static constexpr int kWindowMs = 30000;
    static constexpr int kOpenMs = 10000;

    enum class State { Closed, Open, Trial };

    // Whether a request may go to the archive now; a true in the trial state makes this caller
    // the one trial.
    bool allow();
    // The outcome of a request that allow() let through.
    void record(bool succeeded);
    State state() const;
    bool isOpen() const { return state() != State::Closed; }

private:
    mutable std::mutex m_mutex;
    State m_state = State::Closed;
    int m_failures = 0;
    QElapsedTimer m_windowStart, m_openedAt;
    bool m_trialInFlight = false;
};

} // namespace mirelo::server::archive

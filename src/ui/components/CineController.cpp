#include "components/CineController.h"

#include "utils/ManualClock.h"
#include "utils/RepeatingTimer.h"

#include <QElapsedTimer>

#include <algorithm>

namespace mirelo {

namespace {
qint64 monotonicMs() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}
} // namespace

CineController::CineController(QObject *parent)
    : QObject(parent)
    , m_timer(new RepeatingTimer(0, this)) {
    m_timer->setSingleShot(true);
    connect(m_timer, &RepeatingTimer::tick, this, &CineController::tick);
}

CineController::~CineController() = default;

void CineController::setClock(ManualClock *clock) {
    m_clock = clock;
    m_timer->setClock(clock);
    restartTiming();
}

qint64 CineController::now() const {
    return m_clock ? m_clock->now() : monotonicMs();
}

void CineController::setRate(int imagesPerSecond) {
    const int rate = std::clamp(imagesPerSecond, kMinRate, kMaxRate);
    if (rate == m_rate)
        return;
    m_rate = rate;
    // The next image comes one new period after now, not after the old origin.
    restartTiming();
}

void CineController::setCount(int count) {
    m_count = qMax(0, count);
    m_index = m_count > 0 ? std::clamp(m_index, 0, m_count - 1) : 0;
    if (m_count < 2)
        pause();
}

void CineController::setIndex(int index) {
    if (m_count <= 0)
        return;
    index = std::clamp(index, 0, m_count - 1);
    if (index == m_index)
        return;
    m_index = index;
    restartTiming();
}

void CineController::play() {
    if (m_playing || m_count < 2)
        return;
    if (!m_looping && m_index >= m_count - 1)
        m_index = 0; // a film that ended starts again from its first image
    m_playing = true;
    restartTiming();
    emit playingChanged(true);
}

void CineController::pause() {
    if (!m_playing)
        return;
    m_playing = false;
    m_timer->stop();
    emit playingChanged(false);
}

void CineController::toggle() {
    if (m_playing)
        pause();
    else
        play();
}

void CineController::restartTiming() {
    m_origin = now();
    m_stepped = 0;
    if (m_playing)
        scheduleNext();
}

void CineController::tick() {
    if (!m_playing)
        return;
    const qint64 due = (now() - m_origin) * m_rate / 1000;
    if (due > m_stepped) {
        if (due > m_stepped + 1) {
            // Late by more than one image (the thread was busy): show the next one now and go on
            // at the rate from here.
            m_origin = now();
            m_stepped = 0;
        } else {
            m_stepped = due;
        }
        int next = m_index + 1;
        if (next >= m_count) {
            if (m_looping) {
                next = 0;
            } else {
                // The last image has had its time: the film ends on it.
                pause();
                return;
            }
        }
        m_index = next;
        emit indexChanged(m_index);
    }
    scheduleNext();
}

void CineController::scheduleNext() {
    if (!m_playing)
        return;
    // Image m_stepped + 1 falls due at origin + (m_stepped + 1) * 1000 / rate; round the wait up
    // so the tick never comes a millisecond early.
    const qint64 dueAt = m_origin + ((m_stepped + 1) * 1000 + m_rate - 1) / m_rate;
    m_timer->start(int(std::max<qint64>(0, dueAt - now())));
}

} // namespace mirelo

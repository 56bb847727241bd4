// RepeatingTimer: a repeating timer whose ticks come from Qt's event loop, or from a ManualClock
// when one is set (tests). start() always restarts the period from zero; stop() resets it. A
// single-shot timer ticks once per start and is then inactive. UI thread only.
#pragma once

#include "utils/ManualClock.h"

#include <QObject>
#include <QPointer>

class QTimer;

namespace mirelo {

class RepeatingTimer : public QObject {
    Q_OBJECT
public:
    explicit RepeatingTimer(int intervalMs, QObject *parent = nullptr);
    ~RepeatingTimer() override;

    int interval() const { return m_interval; }
    void setSingleShot(bool singleShot);
    bool isSingleShot() const { return m_singleShot; }
    // Runs the timer on the given clock from now on; nullptr goes back to real time. The timer
    // is stopped by the switch.
    void setClock(ManualClock *clock);
    ManualClock *clock() const { return m_clock; }

    // (Re)starts from zero: the first tick comes one interval from now.
    void start();
    // The same with a new interval (milliseconds, 0 or more).
    void start(int intervalMs);
    void stop();
    bool isActive() const { return m_active; }

signals:
    void tick();

private:
    friend class ManualClock;
    void fire();
    void clockDestroyed();

    int m_interval;
    bool m_singleShot = false;
    bool m_active = false;
    QTimer *m_timer = nullptr;
    QPointer<ManualClock> m_clock;
};

} // namespace mirelo

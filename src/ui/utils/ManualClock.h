// ManualClock: a clock that only moves when told to, for driving RepeatingTimers in tests.
// advance() fires every due tick in time order (ties in the order the ticks were scheduled, as
// Qt's own timers do), so a tick handler that restarts or stops a timer sees the same sequence a
// real run would. UI thread only.
#pragma once

#include <QList>
#include <QObject>

namespace mirelo {

class RepeatingTimer;

class ManualClock : public QObject {
    Q_OBJECT
public:
    explicit ManualClock(QObject *parent = nullptr);
    ~ManualClock() override;

    // Milliseconds since the clock was made.
    qint64 now() const { return m_now; }
    // Moves the clock forward by ms, firing every tick that falls due on the way.
    void advance(qint64 ms);
    // The thread was busy for ms: the clock moves forward first, then every tick that fell due
    // meanwhile fires, late, at the new time.
    void stall(qint64 ms);

private:
    friend class RepeatingTimer;
    void schedule(RepeatingTimer *timer, qint64 due);
    void unschedule(RepeatingTimer *timer);

    struct Pending {
        RepeatingTimer *timer = nullptr;
        qint64 due;
        quint64 order;
    };
    QList<Pending> m_pending;
    qint64 m_now = 0;
    quint64 m_nextOrder = 0;
};

} // namespace mirelo

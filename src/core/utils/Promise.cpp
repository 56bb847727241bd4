/*
 * An outcome lives in a state shared by all copies of a promise: resolve() or reject() writes it
 * there and moves the waiting reactions to one queue, which a zero-delay timer drains. Chaining
 * creates a new pending promise and leaves a reaction on the old one that settles the new one, so
 * a chain advances one queue entry per link. Because copies share the state, the settling methods
 * can be const and lambdas can settle a captured copy. Nothing here locks, so the state and the
 * queue rely on a single thread.
 */
#include "utils/Promise.h"

#include <QLoggingCategory>
#include <QTimer>

#include <deque>

namespace mirelo {

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcPromise, "mirelo.promise")

namespace {

// The one queue of handlers, run by a 0 ms timer on the thread of the event loop.
class HandlerQueue {
public:
    // Built on first use, so the timer belongs to the thread that queues the first handler, and it
    // fires only while that thread runs an event loop.
    static HandlerQueue &instance() {
        static HandlerQueue q;
        return q;
    }
    void enqueue(std::function<void()> job) {
        m_jobs.push_back(std::move(job));
        // During a drain the timer stays off, because the loop in run() picks up the new job. A
        // handler that opens a nested event loop therefore holds back the other handlers until it
        // returns.
        if (!m_running && !m_timer.isActive())
            m_timer.start();
    }
    void run() {
        if (m_running)
            return;
        m_running = true;
        // When runQueuedHandlers() drains the queue by hand, this cancels the time-out that would
        // otherwise fire for an empty queue.
        m_timer.stop();
        while (!m_jobs.empty()) {
            std::function<void()> job = std::move(m_jobs.front());
            m_jobs.pop_front();
            job();
        }
        m_running = false;
    }

private:
    HandlerQueue() {
        m_timer.setSingleShot(true);
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { run(); });
    }
    std::deque<std::function<void()>> m_jobs;
    QTimer m_timer;
    bool m_running = false;
};

} // namespace

// The status leaves Pending once, in resolve() or reject(); value carries the outcome of the
// first, fault that of the second.
struct Promise::State {
    enum Status { Pending, Resolved, Rejected } status = Pending;
    RecordPtr value;
    Fault fault;
    // A waiting reaction is handed its state when it runs instead of holding it: a reaction that
    // held its own state would keep a promise that never settles alive for ever.
    using Reaction = std::function<void(const State &)>;
    QList<Reaction> reactions;

    // Each job holds self, so the outcome survives until its reactions have run, even when the
    // last Promise handle is gone by then.
    static void settle(const QSharedPointer<State> &self) {
        for (auto &r : self->reactions)
            HandlerQueue::instance().enqueue([self, r = std::move(r)] { r(*self); });
        self->reactions.clear();
    }
    // Reactions of one promise run in the order they were attached, whether attached before or
    // after it settled.
    static void react(const QSharedPointer<State> &self, Reaction reaction) {
        if (self->status == Pending)
            self->reactions.append(std::move(reaction));
        else
            HandlerQueue::instance().enqueue([self, r = std::move(reaction)] { r(*self); });
    }
};

Promise::Promise()
    : d(QSharedPointer<State>::create()) {}

Promise Promise::fromCall(const PendingCallPtr &call) {
    Promise p;
    if (!call) {
        p.reject({FaultCodes::Request, u"no call was made"_s});
        return p;
    }
    auto settleFrom = [p](const PendingCall *c) {
        if (c->isFault())
            p.reject(c->fault());
        else
            p.resolve(c->result());
    };
    if (call->isFinished()) {
        settleFrom(call.data());
    } else {
        // The call is its own connection context and is captured as a bare pointer, because a
        // captured shared handle would let the call keep itself alive. If the call is destroyed
        // without emitting finished, the promise stays pending.
        const PendingCall *raw = call.data();
        QObject::connect(raw, &PendingCall::finished, raw, [settleFrom, raw] { settleFrom(raw); });
    }
    return p;
}

Promise Promise::fromCall(const PendingCallPtr &call, QObject *owner) {
    PendingCall::keep(call, owner);
    return fromCall(call);
}

Promise Promise::thenStep(QObject *guard, ResultStep step) const {
    Promise next;
    // A null QPointer can mean a destroyed guard or no guard at all; this flag tells the two apart
    // when the reaction runs.
    const bool guarded = guard != nullptr;
    QPointer<QObject> g(guard);
    State::react(d, [next, guarded, g, step = std::move(step)](const State &src) {
        if (guarded && !g)
            return;
        if (src.status == State::Rejected) {
            next.reject(src.fault);
            return;
        }
        try {
            Result<RecordPtr> r = step(src.value);
            if (r)
                next.resolve(r.value());
            else
                next.reject({FaultCodes::Handler, r.error()});
        } catch (const std::exception &e) {
            next.reject({FaultCodes::Handler, QString::fromLocal8Bit(e.what())});
        } catch (...) {
            next.reject({FaultCodes::Handler, u"the result handler failed"_s});
        }
    });
    return next;
}

Promise Promise::onFault(QObject *guard, FaultHandler handler) const {
    Promise next;
    const bool guarded = guard != nullptr;
    QPointer<QObject> g(guard);
    State::react(d, [next, guarded, g, handler = std::move(handler)](const State &src) {
        if (guarded && !g)
            return;
        if (src.status == State::Resolved) {
            next.resolve(src.value);
            return;
        }
        try {
            handler(src.fault);
        } catch (const std::exception &e) {
            qCWarning(lcPromise) << "a fault handler raised an error:" << e.what();
        } catch (...) {
            qCWarning(lcPromise) << "a fault handler raised an error";
        }
        // Also reached after a handler that threw. A then<T>() further down the chain runs with a
        // null pointer, which its handler has to accept.
        next.resolve(RecordPtr());
    });
    return next;
}

void Promise::resolve(const RecordPtr &value) const {
    if (d->status != State::Pending)
        return;
    d->status = State::Resolved;
    d->value = value;
    State::settle(d);
}

void Promise::reject(const Fault &fault) const {
    if (d->status != State::Pending)
        return;
    d->status = State::Rejected;
    d->fault = fault;
    State::settle(d);
}

bool Promise::isPending() const {
    return d->status == State::Pending;
}
bool Promise::isResolved() const {
    return d->status == State::Resolved;
}
bool Promise::isRejected() const {
    return d->status == State::Rejected;
}
// Null while pending or rejected, but also after a resolution with a null record, so use
// isResolved() to tell them apart.
RecordPtr Promise::value() const {
    return d->value;
}
Fault Promise::fault() const {
    return d->fault;
}

void Promise::runQueuedHandlers() {
    HandlerQueue::instance().run();
}

} // namespace mirelo

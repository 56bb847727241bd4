// Promise: how every caller receives the outcome of a service call.
//
// Why not QFuture/QPromise continuations: QFuture::then() without a context runs the continuation
// inside then() when the future is already finished, which breaks "no handler runs inside the
// attaching"; failures travel only as exceptions; and there is no single queue that keeps the
// order of handlers across promises. This small class keeps those rules:
//  1. fromCall() wraps a pending call; the promise is resolved with the decoded result record,
//     or rejected with the Fault itself.
//  2. then() attaches a result handler and gives a new promise; onFault() attaches a fault handler.
//  3. Handlers never run inside fromCall(), then(), onFault() or the delivery of the outcome: they
//     are queued and run on a later turn of the event loop (a 0 ms timer), in queue order;
//     handlers queued while the queue runs are run in the same pass.
//  4. A promise settles once; later resolve/reject calls are ignored.
//  5. A result handler "raises an error" by returning an error Result (Result<void> or
//     Result<RecordPtr>) or by throwing a std::exception: the next promise is then rejected with
//     Fault{FaultCodes::Handler, message}. On a rejection no result handler runs and the fault
//     passes unchanged to the next promise.
//  6. An exception thrown by a fault handler is caught and goes nowhere (it is logged).
// A handler given a guard QObject does not run once the guard is destroyed; the promise that
// the handler would have settled then stays pending. UI thread only.
#pragma once

#include "services/soap/Fault.h"
#include "services/soap/PendingCall.h"
#include "utils/Result.h"
#include "valueObjects/Record.h"

#include <QObject>
#include <QPointer>
#include <QSharedPointer>

#include <exception>
#include <functional>
#include <type_traits>

namespace mirelo {

class Promise {
public:
    using ResultStep = std::function<Result<RecordPtr>(const RecordPtr &)>;
    using FaultHandler = std::function<void(const Fault &)>;

    // A pending promise, settled by resolve() or reject().
    Promise();

    // The adapter from a pending service call to a promise. The promise does not keep the call:
    // its caller does (a call whose last handle is dropped is aborted, see PendingCall).
    static Promise fromCall(const PendingCallPtr &call);
    // The same, the call kept by owner until it settles (PendingCall::keep): a screen closed
    // meanwhile aborts it.
    static Promise fromCall(const PendingCallPtr &call, QObject *owner);

    // The result handler takes a QSharedPointer<T> (T = Record by default, or a record kind such
    // as RetourExamen: a result of another kind rejects with a Client.Error.Response fault). It
    // returns void (the next promise gets the same record), a record pointer, Result<void> or
    // Result<RecordPtr>.
    template<typename T = Record, typename F> Promise then(QObject *guard, F handler) const;
    template<typename T = Record, typename F> Promise then(F handler) const {
        return then<T>(static_cast<QObject *>(nullptr), std::move(handler));
    }

    // The next promise is resolved with the same record on a result, and with a null record once
    // the fault handler has run.
    Promise onFault(QObject *guard, FaultHandler handler) const;
    Promise onFault(FaultHandler handler) const { return onFault(nullptr, std::move(handler)); }

    void resolve(const RecordPtr &value) const;
    void reject(const Fault &fault) const;

    bool isPending() const;
    bool isResolved() const;
    bool isRejected() const;
    RecordPtr value() const;
    Fault fault() const;

    // Runs the queued handlers now; for code that must not wait for the next turn (tests, the
    // command-line client before it quits). Never call it from inside a handler.
    static void runQueuedHandlers();

private:
    struct State;
    Promise thenStep(QObject *guard, ResultStep step) const;
    QSharedPointer<State> d;
};

template<typename T, typename F> Promise Promise::then(QObject *guard, F handler) const {
    using Arg = QSharedPointer<T>;
    using R = std::invoke_result_t<F &, const Arg &>;
    ResultStep step = [handler = std::move(handler)](const RecordPtr &value) mutable -> Result<RecordPtr> {
        Arg typed;
        if constexpr (std::is_same_v<T, Record>) {
            typed = value;
        } else {
            typed = recordCast<T>(value);
            if (value && !typed)
                return makeError(
                    QStringLiteral("the result is a %1, not the expected kind").arg(value->entityName()));
        }
        if constexpr (std::is_void_v<R>) {
            handler(typed);
            return value;
        } else if constexpr (std::is_same_v<R, Result<void>>) {
            Result<void> r = handler(typed);
            if (!r)
                return makeError(r.error());
            return value;
        } else if constexpr (std::is_same_v<R, Result<RecordPtr>>) {
            return handler(typed);
        } else {
            return RecordPtr(handler(typed));
        }
    };
    return thenStep(guard, std::move(step));
}

} // namespace mirelo

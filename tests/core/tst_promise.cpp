// The promise rules as a table: each row runs a scenario that logs what happens, synchronously
// and on later turns, and compares the log.
#include "services/serviceconnexion/ServiceConnexion.h"
#include "services/soap/PendingCall.h"
#include "utils/Promise.h"
#include "valueObjects/RetourExamen.h"
#include "valueObjects/RetourMed.h"

#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <stdexcept>

using namespace mirelo;
using namespace Qt::StringLiterals;

using Scenario = std::function<void(QStringList *log)>;
// Lets a std::function travel through the test table, whose cells are stored by meta type. It has
// to come before the first use in addColumn and QFETCH.
Q_DECLARE_METATYPE(Scenario)

namespace {
// The code serves as a marker, by which a log entry shows which record reached a handler.
RecordPtr exam(const QString &code) {
    auto r = RetourExamen::create();
    r->set_m_CodeRet(code);
    return r;
}
// Tells two cases apart: "-" is an exam record without a code, "null" is no record or one of
// another type.
QString codeOf(const RecordPtr &r) {
    const auto e = recordCast<RetourExamen>(r);
    return e ? e->m_CodeRet().value_or(u"-"_s) : u"null"_s;
}
// A description address on a loopback port where nothing listens: a call through it fails with
// the client's own fault, on a later turn.
QString refusedDescription() {
    // Listening on port 0 makes the system choose a free port. The number must be read before
    // close(), after which the server no longer reports it.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return u"http://127.0.0.1:%1/ServiceConnexion.svc?wsdl"_s.arg(port);
}
// The address is set before the call is made, so that this call already goes to the closed port.
PendingCallPtr refusedCall(ServiceConnexion &proxy) {
    proxy.setWsdl(refusedDescription());
    return proxy.ConnexionPatient(u"PAT001"_s, u"pw"_s, false, u""_s);
}
} // namespace

// The rules that need only a promise are rows of one table. Those that need a guard object or a
// real call have their own functions.
class TestPromise : public QObject {
    Q_OBJECT
private slots:
    void rules_data();
    void rules();
    void guardDestroyed();
    void finishedCallIsDeliveredLater();
    void fromUnfinishedCall();
};

void TestPromise::rules_data() {
    QTest::addColumn<Scenario>("scenario");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("result handler runs after the attaching statement, even when already resolved")
        << Scenario([](QStringList *log) {
               // The promise is local to the scenario and goes out of scope before its handler
               // runs on a later turn. The outcome and the queued handlers must outlive this
               // handle, here and in the other rows.
               Promise p;
               p.resolve(exam(u"RET_OK"_s));
               p.then([log](const RecordPtr &r) { *log << u"result "_s + codeOf(r); });
               *log << u"attached"_s;
           })
        << QStringList{u"attached"_s, u"result RET_OK"_s};

    QTest::newRow("fault handler runs after the attaching statement, even when already rejected")
        << Scenario([](QStringList *log) {
               Promise p;
               p.reject({u"Server.Error.Request"_s, u"down"_s});
               p.onFault([log](const Fault &f) { *log << u"fault "_s + f.faultCode; });
               *log << u"attached"_s;
           })
        << QStringList{u"attached"_s, u"fault Server.Error.Request"_s};

    QTest::newRow("nothing runs inside the delivery of the outcome") << Scenario([](QStringList *log) {
        Promise p;
        p.then([log](const RecordPtr &) { *log << u"result"_s; });
        // The handler is already attached, yet resolve() has to return before it runs. Code that
        // settles a promise is thus not re-entered by the handlers.
        p.resolve(exam(u"RET_OK"_s));
        *log << u"delivered"_s;
    }) << QStringList{u"delivered"_s, u"result"_s};

    // The order is set by when each handler becomes ready to run, not by when it was attached: a
    // is attached first, but b is resolved first and logs first.
    QTest::newRow("handlers run in the order they were queued") << Scenario([](QStringList *log) {
        Promise a, b;
        a.then([log](const RecordPtr &) { *log << u"a"_s; });
        b.then([log](const RecordPtr &) { *log << u"b"_s; });
        b.resolve(exam(u"B"_s));
        a.resolve(exam(u"A"_s));
    }) << QStringList{u"b"_s, u"a"_s};

    QTest::newRow("a handler queued during the pass runs in the same pass") << Scenario([](QStringList *log) {
        // A 0 ms timer started before the handlers must fire after both handlers.
        Promise p;
        p.resolve(exam(u"RET_OK"_s));
        // The promise is captured by value. Copies share one state, so the nested then() finds the
        // promise already resolved and its handler is queued at once.
        p.then([log, p](const RecordPtr &) {
            *log << u"first"_s;
            p.then([log](const RecordPtr &) { *log << u"nested"_s; });
        });
        // Allocated on the heap because the scenario returns before the timer fires. It is
        // released with deleteLater(), as its own signal is still being delivered at that moment.
        auto *timer = new QTimer;
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, timer, [log, timer] {
            *log << u"timer"_s;
            timer->deleteLater();
        });
        timer->start(0);
    }) << QStringList{u"first"_s, u"nested"_s, u"timer"_s};

    QTest::newRow("a promise settles once") << Scenario([](QStringList *log) {
        Promise p;
        p.then([log](const RecordPtr &r) { *log << u"result "_s + codeOf(r); }).onFault([log](const Fault &) {
            *log << u"fault"_s;
        });
        // The first outcome stands. The second resolve() and the reject() change nothing, so
        // neither "result SECOND" nor "fault" may appear in the log.
        p.resolve(exam(u"FIRST"_s));
        p.resolve(exam(u"SECOND"_s));
        p.reject({u"x"_s, u"y"_s});
    }) << QStringList{u"result FIRST"_s};

    QTest::newRow("the result handler gets the record and the next promise its return")
        << Scenario([](QStringList *log) {
               Promise p;
               // The type argument hands the handler a RetourExamen instead of the general record.
               // Its return value settles the next promise: RET_OK goes in and RET_OK+ comes out.
               p.then<RetourExamen>([](const RetourExamenPtr &r) {
                    return exam(r->m_CodeRet().value() + u"+"_s);
                }).then([log](const RecordPtr &r) { *log << codeOf(r); });
               p.resolve(exam(u"RET_OK"_s));
           })
        << QStringList{u"RET_OK+"_s};

    QTest::newRow("an error Result of the result handler rejects the next promise")
        << Scenario([](QStringList *log) {
               Promise p;
               // The promise itself is resolved; the error belongs to the one returned by then().
               // Its text becomes the fault string, under the code Client.Error.Handler.
               p.then([](const RecordPtr &) -> Result<void> {
                    return makeError(u"bad record"_s);
                }).onFault([log](const Fault &f) { *log << f.faultCode + u" "_s + f.faultString; });
               p.resolve(exam(u"RET_OK"_s));
           })
        << QStringList{u"Client.Error.Handler bad record"_s};

    QTest::newRow("an exception thrown by the result handler rejects the next promise")
        << Scenario([](QStringList *log) {
               Promise p;
               // Treated like a returned error: the what() text, here "boom", becomes the fault
               // string and the exception does not reach the event loop.
               p.then([](const RecordPtr &) {
                    throw std::runtime_error("boom");
                }).onFault([log](const Fault &f) { *log << f.faultCode + u" "_s + f.faultString; });
               p.resolve(exam(u"RET_OK"_s));
           })
        << QStringList{u"Client.Error.Handler boom"_s};

    QTest::newRow("on a fault no result handler runs and the fault passes unchanged")
        << Scenario([](QStringList *log) {
               Promise p;
               // The fault handler is attached to the promise returned by then(), so the fault has
               // to pass through the skipped result handler with both code and text intact.
               p.then([log](const RecordPtr &) { *log << u"result"_s; }).onFault([log](const Fault &f) {
                   *log << f.faultCode + u" "_s + f.faultString;
               });
               p.reject({u"a:InternalServiceFault"_s, u"db down"_s});
           })
        << QStringList{u"a:InternalServiceFault db down"_s};

    QTest::newRow("an exception in a fault handler goes nowhere") << Scenario([](QStringList *log) {
        Promise p;
        // A fault handler ends the fault even when it throws. The next promise is resolved with a
        // null record, which codeOf() logs as "null".
        p.onFault([](const Fault &) { throw std::runtime_error("ignored"); }).then([log](const RecordPtr &r) {
            *log << u"after "_s + codeOf(r);
        });
        p.reject({u"x"_s, u"y"_s});
    }) << QStringList{u"after null"_s};

    QTest::newRow("a result of another kind rejects a typed handler") << Scenario([](QStringList *log) {
        Promise p;
        // The record is a RetourExamen, so the handler for RetourMed is not called, not even with
        // null. The mismatch is reported as a handler fault on the next promise.
        p.then<RetourMed>([log](const RetourMedPtr &) { *log << u"wrong"_s; }).onFault([log](const Fault &f) {
            *log << f.faultCode;
        });
        p.resolve(exam(u"RET_OK"_s));
    }) << QStringList{u"Client.Error.Handler"_s};
}

void TestPromise::rules() {
    QFETCH(Scenario, scenario);
    QFETCH(QStringList, expected);
    // The handlers write to this log through a pointer after the scenario has returned, so it has
    // to live until the waits below are over.
    QStringList log;
    scenario(&log);
    // Waits for the number of entries only. If they come in the wrong order, the full comparison
    // that follows fails at once and shows both lists.
    QTRY_COMPARE_WITH_TIMEOUT(log.size(), expected.size(), 2000);
    QCOMPARE(log, expected);
    // Nothing more arrives on later turns.
    QTest::qWait(20);
    // Catches an extra entry, such as a second outcome, that would arrive after the expected
    // number was reached.
    QCOMPARE(log, expected);
}

void TestPromise::guardDestroyed() {
    QStringList log;
    // Created with new so that the test can delete it between attaching the handlers and settling
    // the promise.
    auto *screen = new QObject;
    Promise p;
    p.then(screen, [&](const RecordPtr &) { log << u"result"_s; });
    p.onFault(screen, [&](const Fault &) { log << u"fault"_s; });
    // Acts as a marker. It is resolved after p, and handlers run in the order they were queued, so
    // once "other" is logged any handler of p would have run too.
    Promise other;
    other.then([&](const RecordPtr &) { log << u"other"_s; });
    delete screen;
    p.resolve(exam(u"RET_OK"_s));
    other.resolve(exam(u"RET_OK"_s));
    // The whole log is compared. An entry from p would come first and the list could then never
    // match.
    QTRY_COMPARE_WITH_TIMEOUT(log, QStringList{u"other"_s}, 2000);
}

void TestPromise::finishedCallIsDeliveredLater() {
    ServiceConnexion proxy;
    const PendingCallPtr call = refusedCall(proxy);
    // The call must be finished before the promise is made from it, since the case under test is
    // an outcome that has already arrived.
    QTRY_VERIFY_WITH_TIMEOUT(call->isFinished(), 10000);
    QStringList log;
    Promise::fromCall(call).then([&](const RecordPtr &) { log << u"result"_s; }).onFault([&](const Fault &f) {
        log << f.faultCode;
    });
    log << u"attached"_s;
    // "attached" comes first, so even a finished call does not run its handler inside the
    // attaching statement. The extra parentheses keep the comma in the list from splitting the
    // macro's arguments.
    QTRY_COMPARE_WITH_TIMEOUT(log, (QStringList{u"attached"_s, FaultCodes::Request}), 2000);
}

void TestPromise::fromUnfinishedCall() {
    ServiceConnexion proxy;
    // Not const, so that the test can drop its handle while the call is settling.
    PendingCallPtr call = refusedCall(proxy);
    QStringList log;
    Promise::fromCall(call).onFault([&](const Fault &f) { log << f.faultCode; });
    // The caller lets its handle go as the call settles: the outcome was delivered, nothing is
    // aborted, and the handler still runs on a later turn.
    connect(call.data(), &PendingCall::finished, this, [&] {
        log << u"settled"_s;
        // Releases the test's handle from within the call's own finished signal, at the point
        // where an early destruction would do the most harm.
        call.reset();
    });
    // "settled" has to come before the fault code: the promise's handler waits for a later turn
    // instead of running during the signal.
    QTRY_COMPARE_WITH_TIMEOUT(log, (QStringList{u"settled"_s, FaultCodes::Request}), 10000);
    // The settled call must no longer be counted by the proxy, although its handle was dropped
    // during delivery.
    QCOMPARE(proxy.callsInFlight(), 0);
}

// These tests need an event loop for the later turns but no graphics, so a plain QCoreApplication
// is enough.
QTEST_GUILESS_MAIN(TestPromise)
#include "tst_promise.moc"

// ServiceManager: the singleton, proxy reuse and replacement, the base address, and the fan-out
// of faults per service, against the loopback services.
#include "SoapTestServer.h"

#include "services/serviceconnexion/ServiceConnexion.h"
#include "services/servicemedecin/ServiceMedecin.h"
#include "utils/AppPaths.h"
#include "utils/Promise.h"
#include "utils/ServiceManager.h"
#include "valueObjects/AppSettings.h"

#include <QTemporaryDir>
#include <QTest>

using namespace mirelo;
using namespace testing;
using namespace Qt::StringLiterals;

namespace {
// A receiver of fault callbacks, as the application object is.
class Listener : public QObject {
public:
    // One entry per callback in order of arrival, with the service in front of the fault code, so
    // a fault delivered to the wrong callback can be told from a right one.
    QStringList heard;
    void onServiceConnexionFault(const FaultEvent &e) { heard << u"connexion "_s + e.fault.faultCode; }
    void onServiceMedecinFault(const FaultEvent &e) { heard << u"medecin "_s + e.fault.faultCode; }
};
// Upper limit in milliseconds. The QTRY macros run the event loop and go on as soon as their
// condition holds, so a passing test does not wait this long.
constexpr int kWait = 10000;
} // namespace

// Tests the one ServiceManager of the process, which keeps its proxies from one test to the next,
// as AppSettings keeps its values. Tests that depend on an address therefore set or pass their
// own. Listeners live only as long as their test, while the manager lives on, which makes the
// skipping of destroyed receivers matter to the other tests too.
class TestServiceManager : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void secondCreationRefused();
    void baseAddress_data();
    void baseAddress();
    void proxyReuseAndReplacement();
    void replacedProxyKeepsReportingFaults();
    void callbacksWithoutDuplicates();
    void faultsStayWithTheirService();
    void destroyedReceiverSkipped();
    void receiverAtTheAddressOfADestroyedOne();

private:
    // A member and not a local variable, because the directory is deleted with this object and has
    // to last through all the tests.
    QTemporaryDir m_data;
};

// Points AppPaths to the temporary directory before the other slots run, so the paths they get
// from it lie there.
void TestServiceManager::initTestCase() {
    QVERIFY(m_data.isValid());
    AppPaths::setDataDir(m_data.path());
}

// The first instance() call creates the manager, later ones return the same pointer, and asking
// for another with createInstance() gives an error.
void TestServiceManager::secondCreationRefused() {
    ServiceManager *m = ServiceManager::instance();
    QVERIFY(m);
    QCOMPARE(ServiceManager::instance(), m);
    const auto again = ServiceManager::createInstance();
    QVERIFY(!again.ok());
    QCOMPARE(again.error(), u"Instanciation de l'objet ServiceManager interdite !"_s);
    // Created at first use with one proxy of each service, without an address.
    QVERIFY(m->serviceConnexion() && m->serviceMedecin());
}

void TestServiceManager::baseAddress_data() {
    QTest::addColumn<bool>("ssl");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("wsdl");
    QTest::newRow("https") << true << u"pacs.example:8443"_s << u"https://pacs.example:8443"_s
                           << u"https://pacs.example:8443/ServiceConnexion.svc?wsdl"_s;
    QTest::newRow("http with a path") << false << u"host/zorvan"_s << u"http://host/zorvan"_s
                                      << u"http://host/zorvan/ServiceConnexion.svc?wsdl"_s;
    QTest::newRow("trailing slash doubles")
        << false << u"host/"_s << u"http://host/"_s << u"http://host//ServiceConnexion.svc?wsdl"_s;
    QTest::newRow("spaces are kept") << true << u" host "_s << u"https:// host "_s
                                     << u"https:// host /ServiceConnexion.svc?wsdl"_s;
}

void TestServiceManager::baseAddress() {
    QFETCH(bool, ssl);
    QFETCH(QString, server);
    QFETCH(QString, base);
    QFETCH(QString, wsdl);
    AppSettings::setBSSLFirst(ssl);
    AppSettings::setSServerURL(server);
    QCOMPARE(ServiceManager::baseAddress(), base);
    QCOMPARE(ServiceManager::getServiceConnexion(ServiceManager::baseAddress())->wsdl(), wsdl);
    // Takes the expected base from the row, so the second service is checked independently of what
    // baseAddress() returned.
    QCOMPARE(ServiceManager::getServiceMedecin(base)->wsdl(), base + u"/ServiceMedecin.svc?wsdl"_s);
}

// Follows the connection proxy through three addresses in turn: http, https and http again. An
// unchanged address must reuse the proxy and its loaded description; a changed one must give a new
// proxy.
void TestServiceManager::proxyReuseAndReplacement() {
    SoapTestServer server;
    server.answers.insert(u"ConnexionPatient"_s,
                          HttpAnswer::xml(fixture(u"answers/connexion-patient-ok.xml"_s)));
    QVERIFY(server.start());
    // The port is known only once the server has started, so this has to follow start().
    AppSettings::setSServerURL(u"127.0.0.1:%1"_s.arg(server.serverPort()));
    AppSettings::setBSSLFirst(false);

    // Asks the manager for the proxy on each call and returns it with the pending call, so the
    // test can compare proxies between sign-ins.
    auto signIn = [] {
        ServiceConnexion *proxy = ServiceManager::getServiceConnexion(ServiceManager::baseAddress());
        return std::make_pair(proxy, proxy->ConnexionPatient(u"PAT001"_s, u"pw"_s, false, u""_s));
    };
    const auto [first, call1] = signIn();
    QTRY_VERIFY_WITH_TIMEOUT(call1->isFinished(), kWait);
    const auto [second, call2] = signIn();
    QTRY_VERIFY_WITH_TIMEOUT(call2->isFinished(), kWait);
    QVERIFY(!call1->isFault() && !call2->isFault());
    QCOMPARE(second, first);
    QCOMPARE(server.countRequests("?wsdl"), 1); // the description is loaded once

    AppSettings::setBSSLFirst(true);
    // A QPointer becomes null when its object is deleted, which the last check of this test waits
    // for. No call is made on this proxy, so the server needs no https.
    QPointer<ServiceConnexion> flipped = ServiceManager::getServiceConnexion(ServiceManager::baseAddress());
    QVERIFY(flipped != first);
    QVERIFY(flipped->wsdl().startsWith(u"https://"_s));

    AppSettings::setBSSLFirst(false);
    ServiceConnexion *back = ServiceManager::getServiceConnexion(ServiceManager::baseAddress());
    QVERIFY(back->wsdl().startsWith(u"http://"_s));
    // Counting loads is more reliable than comparing with first, whose object may have been
    // deleted and its address used again.
    QCOMPARE(back->descriptionLoads(), 0); // a new proxy, not the first one again
    const auto [again, call3] = signIn();
    QCOMPARE(again, back);
    QTRY_VERIFY_WITH_TIMEOUT(call3->isFinished(), kWait);
    // One load for the first proxy and one for back; the https proxy in between made no request.
    QCOMPARE(server.countRequests("?wsdl"), 2);
    QTRY_VERIFY_WITH_TIMEOUT(flipped.isNull(), kWait); // the idle replaced proxy is gone
}

void TestServiceManager::replacedProxyKeepsReportingFaults() {
    SoapTestServer server; // answers every call with a SOAP fault
    QVERIFY(server.start());
    Listener listener;
    ServiceManager::addServiceConnexionFaultCallback(
        FaultCallback::member(&listener, &Listener::onServiceConnexionFault));
    // Watches the old proxy, which the manager no longer hands out after the replacement but which
    // must live until its call has ended.
    QPointer<ServiceConnexion> old = ServiceManager::getServiceConnexion(server.baseUrl());
    const PendingCallPtr call = old->ConnexionPatient(u"PAT001"_s, u"pw"_s, false, u""_s);
    // Replaced while its call is in flight.
    ServiceConnexion *current = ServiceManager::getServiceConnexion(server.baseUrl() + u"/other"_s);
    QVERIFY(current != old);
    // The answer is still pending here, so deleting the proxy at the moment of replacement would
    // lose the fault.
    QVERIFY(old);
    QTRY_VERIFY_WITH_TIMEOUT(call->isFinished(), kWait);
    // Exactly one entry: the fault of the replaced proxy still reaches the listener, and does so
    // once.
    QCOMPARE(listener.heard, QStringList{u"connexion a:InternalServiceFault"_s});
    // With its call finished the old proxy has no more work and must go away.
    QTRY_VERIFY_WITH_TIMEOUT(old.isNull(), kWait);
}

// Registers four callbacks, of which two repeat an earlier one, and expects two to run.
void TestServiceManager::callbacksWithoutDuplicates() {
    Listener listener;
    QStringList order;
    ServiceManager::addServiceConnexionFaultCallback(
        FaultCallback::member(&listener, &Listener::onServiceConnexionFault));
    ServiceManager::addServiceConnexionFaultCallback(FaultCallback::function(
        "second", [&](const FaultEvent &) { order << u"second"_s; }, &listener));
    ServiceManager::addServiceConnexionFaultCallback(
        FaultCallback::member(&listener, &Listener::onServiceConnexionFault));
    // The lambda differs, but name and receiver are the same as before, so this counts as a
    // repeat. The first registration stays, and "second again" must not be heard.
    ServiceManager::addServiceConnexionFaultCallback(FaultCallback::function(
        "second", [&](const FaultEvent &) { order << u"second again"_s; }, &listener));
    // Calls the handler directly, so the fan-out is tested without a server or a pending call.
    ServiceManager::instance()->serviceConnexionFaultHandler(
        FaultEvent{{u"Server.Error.Request"_s, u"down"_s}});
    QCOMPARE(listener.heard, QStringList{u"connexion Server.Error.Request"_s});
    QCOMPARE(order, QStringList{u"second"_s});
}

void TestServiceManager::faultsStayWithTheirService() {
    SoapTestServer server;
    QVERIFY(server.start());
    Listener listener;
    // One listener is registered with both services, so a fault passed to the wrong one would add
    // a connexion entry.
    ServiceManager::addServiceConnexionFaultCallback(
        FaultCallback::member(&listener, &Listener::onServiceConnexionFault));
    ServiceManager::addServiceMedecinFaultCallback(
        FaultCallback::member(&listener, &Listener::onServiceMedecinFault));
    QStringList sequence;
    ServiceMedecin *medecin = ServiceManager::getServiceMedecin(server.baseUrl());
    Promise::fromCall(medecin->ConnexionMedecin(u"DOC1"_s, u"pw"_s, false), this)
        .then([&](const RecordPtr &) { sequence << u"result"_s; })
        .onFault([&](const Fault &f) {
            // Adds the per-call entry and then a copy of what the listener has heard so far. If
            // the listener were told later, the copy would be empty, sequence would stop at one
            // entry, and the wait for two would fail.
            sequence << u"per-call "_s + f.faultCode;
            sequence << listener.heard; // the listener heard first
        });
    QTRY_COMPARE_WITH_TIMEOUT(sequence.size(), 2, kWait);
    QCOMPARE(sequence,
             (QStringList{u"per-call a:InternalServiceFault"_s, u"medecin a:InternalServiceFault"_s}));
    QCOMPARE(listener.heard, QStringList{u"medecin a:InternalServiceFault"_s});
}

void TestServiceManager::destroyedReceiverSkipped() {
    // Created on the heap so that it can be deleted while its callback is still registered.
    auto *gone = new Listener;
    ServiceManager::addServiceMedecinFaultCallback(
        FaultCallback::member(gone, &Listener::onServiceMedecinFault));
    delete gone;
    Listener alive;
    ServiceManager::addServiceMedecinFaultCallback(
        FaultCallback::member(&alive, &Listener::onServiceMedecinFault));
    // The handler has to pass over the deleted receiver and still reach the one registered after
    // it.
    ServiceManager::instance()->serviceMedecinFaultHandler(
        FaultEvent{{u"Client.Error.Timeout"_s, u"slow"_s}});
    QCOMPARE(alive.heard, QStringList{u"medecin Client.Error.Timeout"_s});
}

void TestServiceManager::receiverAtTheAddressOfADestroyedOne() {
    // The second receiver is built in the storage of the first: the same address, the same
    // member function, another object.
    alignas(Listener) unsigned char storage[sizeof(Listener)];
    // Builds the object in the local buffer, which alignas and sizeof make suitable for it. The
    // destructor call below ends the object but leaves the buffer ready for the next one.
    auto *first = new (storage) Listener;
    ServiceManager::addServiceConnexionFaultCallback(
        FaultCallback::member(first, &Listener::onServiceConnexionFault));
    first->~Listener();
    auto *second = new (storage) Listener;
    QCOMPARE(static_cast<void *>(second), static_cast<void *>(first));
    // Telling callbacks apart by address and member function alone would take this for a repeat of
    // the first, and second would hear nothing.
    ServiceManager::addServiceConnexionFaultCallback(
        FaultCallback::member(second, &Listener::onServiceConnexionFault));
    ServiceManager::instance()->serviceConnexionFaultHandler(
        FaultEvent{{u"Server.Error.Request"_s, u"down"_s}});
    // A single entry shows both that the new receiver was registered and that the old registration
    // did not fire on the object now at its address.
    QCOMPARE(second->heard, QStringList{u"connexion Server.Error.Request"_s});
    // Objects built by placement new are not destroyed with their buffer, so the destructor is
    // called by hand.
    second->~Listener();
}

QTEST_GUILESS_MAIN(TestServiceManager)
#include "tst_servicemanager.moc"

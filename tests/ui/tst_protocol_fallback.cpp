// The sign-in screens' protocol fallback against real loopback servers, through the application
// window: the address typed in Settings, the fields typed, the button clicked. The fallback
// starts only when the connection could not be made; from https to http only with the person's
// consent (Cancel by default), never for an address that once answered over https; from http
// to https on its own; a failed retry stores nothing; a new address makes it available again.
// No POST with the password reaches the plain port without consent.
#include "Cleanup.h"
#include "SoapTestServer.h"
#include "TestCertificates.h"
#include "UiCleanup.h"

#include "components/CaptionTextInput.h"
#include "components/ZorvanAlert.h"
#include "components/ZorvanAlertMgr.h"
#include "components/ZorvanConnectView.h"
#include "shell/Mirelo.h"
#include "shell/Transition.h"
#include "shell/ViewNavigator.h"
#include "utils/AppPaths.h"
#include "utils/LocalizedStrings.h"
#include "utils/Network.h"
#include "utils/Toast.h"
#include "valueObjects/AppSettings.h"
#include "views/StudySearchView.h"
#include "wiring/AppWiring.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace mirelo;
using namespace testing;
using namespace Qt::StringLiterals;

namespace {
constexpr int kWaitMs = 20000;

enum class Tab { Study, Doctor };

QString alertText() {
    return ZorvanAlertMgr::alertPopUp()->isOpen() ? ZorvanAlertMgr::alertPopUp()->errorText() : QString();
}

// The POSTs that carried the password typed below.
int passwordPosts(const LoopbackHttpServer &server) {
    int n = 0;
    for (const HttpRequest &r : server.requests())
        n += r.method == "POST" && r.body.contains("s3cret-pw") ? 1 : 0;
    return n;
}

void answerSignIns(SoapTestServer &server) {
    server.form = SoapTestServer::Single;
    server.answers.insert(u"ConnexionPatient"_s,
                          HttpAnswer::xml(fixture(u"answers/connexion-patient-ok.xml"_s)));
    server.answers.insert(u"ConnexionMedecin"_s,
                          HttpAnswer::xml(fixture(u"answers/connexion-medecin-ok.xml"_s)));
    server.answers.insert(u"RechercherExamens"_s,
                          HttpAnswer::xml(fixture(u"answers/rechercher-examens-ok.xml"_s)));
}
} // namespace

Q_DECLARE_METATYPE(Tab)

class TestProtocolFallback : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void downgradeAsksAndCancelIsTheDefault_data();
    void downgradeAsksAndCancelIsTheDefault();
    void downgradeWithConsentSignsIn();
    void upgradeIsAutomaticAndClosesTheFirstAlert_data();
    void upgradeIsAutomaticAndClosesTheFirstAlert();
    void httpAnswerOverTlsIsNoReasonToChangeScheme_data();
    void httpAnswerOverTlsIsNoReasonToChangeScheme();
    void addressThatAnsweredOverHttpsIsNeverDowngraded();
    void failedRetryStoresNothingAndNewAddressResets();

private:
    ViewNavigator *tab(Tab t) const { return t == Tab::Study ? m_app->VIEWTAB_Study : m_app->VIEWTAB_Doctor; }
    ZorvanConnectView *screen(Tab t) const { return static_cast<ZorvanConnectView *>(tab(t)->firstView()); }
    void typeServerAddress(const QString &address);
    void signIn(Tab t);

    TestCertificates m_certs;
    QTemporaryDir m_appData;
    std::unique_ptr<Mirelo> m_app;
};

void TestProtocolFallback::initTestCase() {
    AppWiring::install();
    QVERIFY(m_appData.isValid());
    AppPaths::setDataDir(m_appData.path());
    AppSettings::setPreferredLanguagesProvider([] { return QStringList{u"en-US"_s}; });
    Transition::setInstant(true);
    Toast::setClockScale(0.02);
    if (!TestCertificates::opensslAvailable())
        QSKIP("openssl is not installed (scripts/setup.sh installs it)");
    QVERIFY(m_certs.isValid());
    QVERIFY(m_certs.makeCa());
    QVERIFY(m_certs.make(u"server"_s, TestCertificates::SignedByCa));
}

void TestProtocolFallback::init() {
    // Every case starts from a store of its own: no address is remembered as secure.
    QFile::remove(AppSettings::storePath());
    QFile::remove(Mirelo::savedStatePath());
    AppSettings::setILanguageIndex(0);
    AppSettings::setBDemoMode(false);
    AppSettings::setSServerURL(u""_s);
    QVERIFY(Network::addCaCertificatesFromFile(m_certs.caPath()).ok());
    m_app = std::make_unique<Mirelo>();
    m_app->resize(480, 800);
    m_app->show();
    m_app->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_app.get()));
}

void TestProtocolFallback::cleanup() {
    closeMessages();
    m_app->close();
    m_app.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    restoreNetworkDefaults();
}

void TestProtocolFallback::typeServerAddress(const QString &address) {
    m_app->setSelectedTab(m_app->VIEWTAB_Settings);
    auto *url = m_app->VIEWTAB_Settings->firstView()->findChild<CaptionTextInput *>(u"TXT_Url"_s);
    QVERIFY(url);
    QTest::mouseClick(url, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(url->hasFocus(), kWaitMs);
    url->selectAll();
    QTest::keyClick(url, Qt::Key_Backspace);
    QTest::keyClicks(url, address);
    QTRY_COMPARE_WITH_TIMEOUT(AppSettings::sServerURL(), address, kWaitMs);
}

void TestProtocolFallback::signIn(Tab t) {
    m_app->setSelectedTab(tab(t));
    View *view = screen(t);
    auto *idField = view->findChild<CaptionTextInput *>(u"TXT_Identifiant"_s);
    auto *pwField = view->findChild<CaptionTextInput *>(u"TXT_Password"_s);
    QVERIFY(idField && pwField);
    for (auto [f, text] : {std::pair{idField, u"EX-1989021"_s}, std::pair{pwField, u"s3cret-pw"_s}}) {
        QTest::mouseClick(f, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(f->hasFocus(), kWaitMs);
        f->selectAll();
        QTest::keyClick(f, Qt::Key_Backspace);
        QTest::keyClicks(f, text);
    }
    QTest::mouseClick(view->findChild<QPushButton *>(u"BTN_Connexion"_s), Qt::LeftButton);
}

void TestProtocolFallback::downgradeAsksAndCancelIsTheDefault_data() {
    QTest::addColumn<Tab>("which");
    QTest::addColumn<int>("answer"); // 0: Return, 1: Escape, 2: a click on Cancel
    QTest::newRow("Study, Return") << Tab::Study << 0;
    QTest::newRow("Doctor, Escape") << Tab::Doctor << 1;
    QTest::newRow("Doctor, Cancel clicked") << Tab::Doctor << 2;
}

void TestProtocolFallback::downgradeAsksAndCancelIsTheDefault() {
    // Only a plain server on the port: https is not spoken there. Without consent nothing is
    // sent to it in clear, and https stays the stored scheme.
    QFETCH(Tab, which);
    QFETCH(int, answer);
    SoapTestServer plain;
    answerSignIns(plain);
    QVERIFY(plain.start());
    AppSettings::setBSSLFirst(true);
    typeServerAddress(plain.hostPort());
    signIn(which);
    ZorvanAlert *alert = ZorvanAlertMgr::alertPopUp();
    QTRY_VERIFY_WITH_TIMEOUT(alert->isAsking(), kWaitMs);
    QCOMPARE(alert->errorText(), LocalizedStrings::text("SIGNIN_INSECURE_QUESTION"));
    QVERIFY(alert->errorText().contains(u"Sign in without encryption?"_s));
    QVERIFY(alert->cancelButton()->isVisible());
    QCOMPARE(alert->closeButton()->text(), LocalizedStrings::text("SIGNIN_INSECURE_CONFIRM"));
    QVERIFY(alert->cancelButton()->hasFocus());
    // The per-call handler, a turn later, leaves the question in place.
    QTest::qWait(50);
    QVERIFY(alert->isAsking());
    QCOMPARE(alert->errorText(), LocalizedStrings::text("SIGNIN_INSECURE_QUESTION"));
    if (answer == 0)
        QTest::keyClick(m_app.get(), Qt::Key_Return);
    else if (answer == 1)
        QTest::keyClick(m_app.get(), Qt::Key_Escape);
    else
        QTest::mouseClick(alert->cancelButton(), Qt::LeftButton);
    QVERIFY(!alert->isOpen());
    QVERIFY(!screen(which)->isBusy());
    // Well past the retry's delay: no call went out in clear.
    QTest::qWait(ZorvanConnectView::kRetryDelayMs + 300);
    QCOMPARE(plain.requests().size(), 0);
    QCOMPARE(passwordPosts(plain), 0);
    QCOMPARE(AppSettings::bSSLFirst(), true);
    QVERIFY(!screen(which)->retryScheme().has_value());
    // Cancelled, nothing was tried: the next attempt asks again.
    QVERIFY(screen(which)->tryOtherProtocole());
}

void TestProtocolFallback::downgradeWithConsentSignsIn() {
    SoapTestServer plain;
    answerSignIns(plain);
    QVERIFY(plain.start());
    AppSettings::setBSSLFirst(true);
    typeServerAddress(plain.hostPort());
    signIn(Tab::Doctor);
    ZorvanAlert *alert = ZorvanAlertMgr::alertPopUp();
    QTRY_VERIFY_WITH_TIMEOUT(alert->isAsking(), kWaitMs);
    QCOMPARE(plain.requests().size(), 0);
    QTest::mouseClick(alert->closeButton(), Qt::LeftButton);
    // The retry over http with consent reaches the server, and its answer stores the scheme.
    QTRY_COMPARE_WITH_TIMEOUT(passwordPosts(plain), 1, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(m_app->VIEWTAB_Doctor->activeView()->viewName(), u"VIEW_StudySearch"_s,
                              kWaitMs);
    QCOMPARE(AppSettings::bSSLFirst(), false);
    QVERIFY(!alert->isOpen());
}

void TestProtocolFallback::upgradeIsAutomaticAndClosesTheFirstAlert_data() {
    QTest::addColumn<Tab>("which");
    QTest::newRow("Study") << Tab::Study;
    QTest::newRow("Doctor") << Tab::Doctor;
}

void TestProtocolFallback::upgradeIsAutomaticAndClosesTheFirstAlert() {
    // Only a TLS server on the port, the app set to http: the retry over https needs no consent;
    // when it succeeds, the alert of the first attempt goes and https is stored.
    QFETCH(Tab, which);
    SoapTestServer secure;
    QVERIFY(m_certs.serveWith(secure, u"server"_s));
    answerSignIns(secure);
    QVERIFY(secure.start());
    AppSettings::setBSSLFirst(false);
    typeServerAddress(secure.hostPort());
    signIn(which);
    QTRY_VERIFY_WITH_TIMEOUT(screen(which)->retryTimer()->isActive(), kWaitMs);
    QVERIFY(!ZorvanAlertMgr::alertPopUp()->isAsking());
    QTRY_COMPARE_WITH_TIMEOUT(alertText(), LocalizedStrings::text("FAULT_REQUEST"), kWaitMs);
    QCOMPARE(AppSettings::bSSLFirst(), false); // nothing stored before an answer came over https
    QTRY_COMPARE_WITH_TIMEOUT(passwordPosts(secure), 1, kWaitMs);
    const QString landed = which == Tab::Study ? u"VIEW_StudyBoard"_s : u"VIEW_StudySearch"_s;
    QTRY_COMPARE_WITH_TIMEOUT(tab(which)->activeView()->viewName(), landed, kWaitMs);
    QCOMPARE(AppSettings::bSSLFirst(), true);
    QVERIFY2(!ZorvanAlertMgr::alertPopUp()->isOpen(), qPrintable(alertText()));
}

void TestProtocolFallback::httpAnswerOverTlsIsNoReasonToChangeScheme_data() {
    QTest::addColumn<bool>("onDescription");
    QTest::addColumn<int>("posts");
    QTest::newRow("503 to the call") << false << 1;
    QTest::newRow("captive page for the description") << true << 0;
}

void TestProtocolFallback::httpAnswerOverTlsIsNoReasonToChangeScheme() {
    // A 503 or a captive page over a trusted TLS connection is that answer's fault: no question,
    // no retry, the scheme kept.
    QFETCH(bool, onDescription);
    QFETCH(int, posts);
    SoapTestServer secure;
    QVERIFY(m_certs.serveWith(secure, u"server"_s));
    answerSignIns(secure);
    if (onDescription)
        secure.descriptionAnswer =
            HttpAnswer{200, "OK", "text/html", fixture(u"answers/captive-portal.html"_s)};
    else
        secure.answers.insert(u"ConnexionMedecin"_s,
                              HttpAnswer{503, "Service Unavailable", "text/html", "<html>busy</html>"});
    QVERIFY(secure.start());
    AppSettings::setBSSLFirst(true);
    typeServerAddress(secure.hostPort());
    signIn(Tab::Doctor);
    QTRY_VERIFY_WITH_TIMEOUT(ZorvanAlertMgr::alertPopUp()->isOpen() && !screen(Tab::Doctor)->isBusy(),
                             kWaitMs);
    QVERIFY(!ZorvanAlertMgr::alertPopUp()->isAsking());
    QVERIFY(!screen(Tab::Doctor)->retryTimer()->isActive());
    QTest::qWait(ZorvanConnectView::kRetryDelayMs + 300);
    QCOMPARE(passwordPosts(secure), posts);
    QCOMPARE(AppSettings::bSSLFirst(), true);
    QVERIFY(screen(Tab::Doctor)->tryOtherProtocole());
}

void TestProtocolFallback::addressThatAnsweredOverHttpsIsNeverDowngraded() {
    // The address answered a sign-in over https; later a plain server takes its port (an attacker
    // or a misconfiguration): no downgrade is offered, nothing goes there in clear.
    auto secure = std::make_unique<SoapTestServer>();
    QVERIFY(m_certs.serveWith(*secure, u"server"_s));
    answerSignIns(*secure);
    QVERIFY(secure->start());
    const quint16 port = secure->serverPort();
    AppSettings::setBSSLFirst(true);
    typeServerAddress(secure->hostPort());
    signIn(Tab::Doctor);
    QTRY_COMPARE_WITH_TIMEOUT(m_app->VIEWTAB_Doctor->activeView()->viewName(), u"VIEW_StudySearch"_s,
                              kWaitMs);
    // The list's own search done before the server goes: no call of it is left in flight.
    auto *list = qobject_cast<StudySearchView *>(m_app->VIEWTAB_Doctor->activeView());
    QVERIFY(list);
    QTRY_VERIFY_WITH_TIMEOUT(list->nbExam() > 0, kWaitMs);
    m_app->VIEWTAB_Doctor->popToFirstView();
    QTRY_VERIFY_WITH_TIMEOUT(!screen(Tab::Doctor)->isBusy(), kWaitMs);
    closeMessages();
    secure->close();
    secure.reset();
    Network::manager()->clearConnectionCache();

    SoapTestServer plain;
    answerSignIns(plain);
    QVERIFY(plain.listen(QHostAddress::LocalHost, port));
    for (Tab t : {Tab::Doctor, Tab::Study}) {
        signIn(t);
        QTRY_VERIFY_WITH_TIMEOUT(ZorvanAlertMgr::alertPopUp()->isOpen() && !screen(t)->isBusy(), kWaitMs);
        QVERIFY(!ZorvanAlertMgr::alertPopUp()->isAsking());
        QVERIFY(!screen(t)->retryTimer()->isActive());
        QTest::qWait(ZorvanConnectView::kRetryDelayMs + 300);
        QCOMPARE(plain.requests().size(), 0);
        QCOMPARE(AppSettings::bSSLFirst(), true);
        closeMessages();
    }
}

void TestProtocolFallback::failedRetryStoresNothingAndNewAddressResets() {
    // A mistyped address where nothing listens: the first failure tries https once, fails
    // again, and the stored scheme stays http. Once the address is fixed, the sign-in works
    // with the scheme it always had; a new address makes the fallback available again.
    AppSettings::setBSSLFirst(false);
    typeServerAddress(u"127.0.0.1:%1"_s.arg(closedLoopbackPort()));
    signIn(Tab::Study);
    QTRY_VERIFY_WITH_TIMEOUT(screen(Tab::Study)->retryTimer()->isActive(), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!screen(Tab::Study)->retryTimer()->isActive() && !screen(Tab::Study)->isBusy() &&
                                 !screen(Tab::Study)->retryScheme().has_value(),
                             kWaitMs);
    QVERIFY(ZorvanAlertMgr::alertPopUp()->isOpen());
    QVERIFY(!ZorvanAlertMgr::alertPopUp()->isAsking());
    QCOMPARE(AppSettings::bSSLFirst(), false);
    QVERIFY(!screen(Tab::Study)->tryOtherProtocole());
    closeMessages();

    SoapTestServer plain;
    answerSignIns(plain);
    QVERIFY(plain.start());
    typeServerAddress(plain.hostPort());
    QVERIFY(screen(Tab::Study)->tryOtherProtocole());
    signIn(Tab::Study);
    QTRY_COMPARE_WITH_TIMEOUT(m_app->VIEWTAB_Study->activeView()->viewName(), u"VIEW_StudyBoard"_s, kWaitMs);
    QCOMPARE(passwordPosts(plain), 1);
    QCOMPARE(AppSettings::bSSLFirst(), false);
}

QTEST_MAIN(TestProtocolFallback)
#include "tst_protocol_fallback.moc"

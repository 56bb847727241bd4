// End to end: the real screens of the application, inside the application object, against
// mirelo-server on an ephemeral loopback port, over HTTP and over HTTPS with a test CA made at
// test time and trusted explicitly. Sign-in paths, refusals, faults, the protocol fallback, the
// exam list with its search form, exams opened on the board with their pictures, and the restart
// on a board.
#include "UiCleanup.h"

#include "components/CaptionTextInput.h"
#include "components/DateTextSpinner.h"
#include "components/ThumbnailButton.h"
#include "components/ZoomableImage.h"
#include "components/ZorvanAlert.h"
#include "components/ZorvanAlertMgr.h"
#include "services/serviceconnexion/ServiceConnexion.h"
#include "services/servicemedecin/ServiceMedecin.h"
#include "services/soap/Fault.h"
#include "shell/Mirelo.h"
#include "shell/Transition.h"
#include "shell/View.h"
#include "shell/ViewNavigator.h"
#include "utils/AppPaths.h"
#include "utils/ImageCache.h"
#include "utils/LocalizedStrings.h"
#include "utils/Network.h"
#include "utils/ServiceManager.h"
#include "utils/Toast.h"
#include "valueObjects/AppSettings.h"
#include "valueObjects/CustomContext.h"
#include "valueObjects/CustomDataForView.h"
#include "valueObjects/Examen.h"
#include "valueObjects/ImageResu.h"
#include "valueObjects/SearchPayload.h"
#include "valueObjects/SerieImage.h"
#include "views/DoctorView.h"
#include "views/SearchView.h"
#include "views/SerieContainerView.h"
#include "views/StudyBoardView.h"
#include "views/StudySearchView.h"
#include "views/StudyView.h"
#include "wiring/AppWiring.h"

#include "LoopbackHttpServer.h"
#include "ServerProcess.h"
#include "TestCertificates.h"
#include "TestStore.h"

#include <QApplication>
#include <QCheckBox>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListView>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace mirelo;
using mirelo::testing::ServerProcess;
using ::testing::TestCertificates;
using namespace Qt::StringLiterals;
using ::testing::closeMessages;

namespace {

// Upper limit in milliseconds, not a fixed delay: the waits that use it return as soon as their
// condition holds, so a large value costs time only in a test that is about to fail.
constexpr int kWaitMs = 20000;

// What the protocol fallback of a sign-in screen does, as it happens: the scheme flips (each new
// value of bSSLFirst) and the retry timer fires.
struct FallbackWatch {
    // Both spies record from construction on. Build the watch after the test has set its starting
    // scheme and before the sign-in, otherwise the test's own setBSSLFirst(true) could be listed
    // as a flip.
    explicit FallbackWatch(ZorvanConnectView *screen)
        : settings(AppSettings::instance(), &AppSettings::propertyChanged)
        , retries(screen->retryTimer(), &QTimer::timeout) {}
    // Each recorded change carries the property name first and the new value third. A change of
    // another setting is skipped, so one fallback from https to http gives the list {false}, and
    // an untouched scheme gives an empty list.
    QList<bool> sslFlips() const {
        QList<bool> out;
        for (const QList<QVariant> &change : settings)
            if (change.at(0).toString() == u"bSSLFirst"_s)
                out << change.at(2).toBool();
        return out;
    }
    QSignalSpy settings;
    QSignalSpy retries;
};

// Finds the child by its object name. The result is null when the view has no such field, and the
// callers use it directly, so the names passed here must stay equal to those the screens set.
CaptionTextInput *field(QWidget *view, const char *name) {
    return view->findChild<CaptionTextInput *>(QString::fromLatin1(name));
}

QPushButton *button(QWidget *view, const char *name) {
    return view->findChild<QPushButton *>(QString::fromLatin1(name));
}

// The board's picture requests of its visible slots (empty slots hold none).
QList<ImageRequestPtr> requestsOf(const StudyBoardView *board) {
    QList<ImageRequestPtr> out;
    // Null entries are left out so that callers can dereference every element. The result is a
    // separate list, which later changes to the board's own list do not alter.
    for (const ImageRequestPtr &r : board->pendingRequests())
        if (r)
            out.append(r);
    return out;
}

// The text counts only while the pop-up is open. Comparing the result with QString() is how the
// tests assert that nothing was reported to the user.
QString alertText() {
    return ZorvanAlertMgr::alertPopUp()->isOpen() ? ZorvanAlertMgr::alertPopUp()->errorText() : QString();
}

} // namespace

// The servers, certificates and accounts are made once and shared by all tests, while the
// application object is rebuilt for each test function and data row. Settings, language, time-out,
// toast clock and cookies are reached through static functions and outlive that object, so a test
// that changes one of them must not leave it changed for the next.
class TestE2eSignIn : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls this once before the first test and does not run the tests if it fails or
    // skips. init() and cleanup() run around every single data row, and cleanup() also runs after
    // a failed check.
    void initTestCase();
    void init();
    void cleanup();

    void patientWithOneExam_data();
    void patientWithOneExam();
    void patientFile();
    void doctorAndRadiologist_data();
    void doctorAndRadiologist();
    void rowWithNullNumberOpens();
    void wadoExamImagesLoad_data();
    void wadoExamImagesLoad();
    void refusals_data();
    void refusals();
    void faultTexts_data();
    void faultTexts();
    void requestTimeOut();
    void fallbackOnStudyScreen();
    void fallbackOnDoctorScreen();
    void restartShowsTheBoard();
    void firstSignInShowsAFullBoard_data();
    void firstSignInShowsAFullBoard();
    void restartedListKnowsWhoSearches_data();
    void restartedListKnowsWhoSearches();
    void patientListAfterARealRestartSaysSessionEnded();

private:
    void startApp();
    void stopApp();
    void useServer(bool https);
    void signIn(ViewNavigator *tab, const QString &id, const QString &password);
    StudySearchView *waitForList(ViewNavigator *tab);
    StudyBoardView *waitForBoard(ViewNavigator *tab);
    // An unknown identifier gives an empty password rather than an error, so a misspelt account
    // shows up as a refused sign-in.
    QString password(const QString &id) const { return m_accounts.value(id); }

    // Members are destroyed in reverse order of declaration: the application goes first, then the
    // two servers, then the folders and the store they work on. Keep the folders and the store
    // above the servers.
    mirelo::testing::TestStore m_store;
    QTemporaryDir m_dir;
    TestCertificates m_certs;
    QTemporaryDir m_appData;
    QMap<QString, QString> m_accounts;
    ServerProcess m_http;
    ServerProcess m_https;
    std::unique_ptr<Mirelo> m_app;
};

// Everything set here holds for the whole process. A failed check returns at once, so each step
// can rely on those before it: the store, then the data made in it, then the servers that serve
// this data.
void TestE2eSignIn::initTestCase() {
    AppWiring::install();
    QVERIFY(m_dir.isValid());
    QVERIFY(m_appData.isValid());
    AppPaths::setDataDir(m_appData.path());
    // A fixed language list keeps the outcome independent of the locale of the machine that runs
    // the tests.
    AppSettings::setPreferredLanguagesProvider([] { return QStringList{u"en-US"_s}; });
    // Many checks read activeView() on the line right after a click or a pop. They hold only when
    // a change of view completes at once instead of after an animation.
    Transition::setInstant(true);
    // Toasts run at a fiftieth of their normal time here. doctorAndRadiologist() goes back to 1.0
    // for the row that has to see one.
    Toast::setClockScale(0.02);

    QString skip;
    const QString storeError = m_store.prepare(u"mirelo"_s, &skip);
    // The reason to skip is looked at before the error: a store that cannot be used on this
    // machine skips the whole program, whereas an error from preparing it is a failure.
    if (!skip.isEmpty())
        QSKIP(qPrintable(skip));
    QVERIFY2(storeError.isEmpty(), qPrintable(storeError));
    const QString data = m_dir.filePath(u"data"_s);
    // The same store arguments go to the initialisation and to both servers, so that all of them
    // work on the same data.
    const ServerProcess::InitOutcome init = ServerProcess::init(data, m_store.args());
    QVERIFY(init.finished);
    QCOMPARE(init.exitCode, 0);
    const QString out = init.output;
    // The passwords are read from what the initialisation printed, so none is written in this
    // source. The check on one known account makes unreadable output fail here rather than as a
    // puzzling refusal in a later test.
    m_accounts = ServerProcess::demoPasswords(out);
    QVERIFY(m_accounts.contains(u"EX-1989021"_s));

    QString error;
    QVERIFY2(m_http.start(ServerProcess::serveArgs(data, m_store.args()), &error), qPrintable(error));

    // A CA of this run, and a loopback certificate it signs; the client trusts that CA alone.
    QVERIFY2(TestCertificates::opensslAvailable(), "openssl is needed to make the test CA");
    QVERIFY(m_certs.isValid());
    // The CA has to exist before the server certificate, which is signed with it.
    QVERIFY(m_certs.makeCa());
    QVERIFY(m_certs.make(u"server"_s, TestCertificates::SignedByCa));
    // The second server serves the same data folder and store as the HTTP one, so an account from
    // m_accounts signs in over either scheme. It differs only in its port and the certificate and
    // key given to it.
    QVERIFY2(
        m_https.start(ServerProcess::serveArgs(
                          data, m_store.args() + QStringList{u"--tls-cert"_s, m_certs.certPath(u"server"_s),
                                                             u"--tls-key"_s, m_certs.keyPath(u"server"_s)}),
                      &error),
        qPrintable(error));
    // This trust lives in the memory of this process. The child process of the restart test has to
    // load the CA again, which is why it is handed the path.
    QVERIFY(Network::addCaCertificatesFromFile(m_certs.caPath()));
}

// Starts the application on whatever stacks are saved at that moment: init() deletes them first
// for a clean start, the restart tests leave them in place. A failed QVERIFY in this helper marks
// the test as failed but returns only from the helper, so the caller goes on.
void TestE2eSignIn::startApp() {
    m_app = std::make_unique<Mirelo>();
    m_app->resize(480, 800);
    m_app->show();
    m_app->activateWindow();
    // A clicked field gets the keyboard focus only in an active window, and signIn() clicks and
    // types like a user.
    QVERIFY(QTest::qWaitForWindowActive(m_app.get()));
}

// Does nothing to the application if it is already gone, so a test may stop it itself and
// cleanup() may call this again. restartShowsTheBoard() calls no saveState() and depends on the
// stacks being written during this shutdown.
void TestE2eSignIn::stopApp() {
    if (m_app) {
        m_app->close();
        m_app.reset();
    }
    // Objects released with deleteLater() would otherwise wait for the next event loop and could
    // still be alive when the following application object starts.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The saved state must be removed before startApp(), or the application would come up on the views
// of the previous test. The settings are put back as well, since an earlier test may have ended
// before its own last lines.
void TestE2eSignIn::init() {
    QFile::remove(Mirelo::savedStatePath());
    AppSettings::setILanguageIndex(0);
    AppSettings::setBDemoMode(false);
    AppSettings::setBBookmarksOnly(false);
    useServer(false);
    startApp();
}

// The alert pop-up is reached through a static function and not through m_app, so messages are
// closed explicitly instead of relying on the shutdown. This comes first, while the window still
// exists.
void TestE2eSignIn::cleanup() {
    closeMessages();
    stopApp();
}

// The address holds host and port only; the scheme comes from bSSLFirst. The two must change
// together: https with the port of the HTTP server is exactly the mismatch that the fallback tests
// set up by hand.
void TestE2eSignIn::useServer(bool https) {
    AppSettings::setBSSLFirst(https);
    AppSettings::setSServerURL(https ? m_https.hostPort() : m_http.hostPort());
}

// Returns right after the click, with the request still running, so callers follow it with
// waitForList(), waitForBoard() or a wait for the alert. It works on the first view of the tab,
// which therefore has to be the one showing: tests that sign in twice go back to it first.
void TestE2eSignIn::signIn(ViewNavigator *tab, const QString &id, const QString &pw) {
    m_app->setSelectedTab(tab);
    View *view = tab->firstView();
    // As the user does: a tap in each field, its old text selected and typed over.
    for (const auto &[name, text] : {std::pair{"TXT_Identifiant", id}, std::pair{"TXT_Password", pw}}) {
        CaptionTextInput *f = field(view, name);
        QTest::mouseClick(f, Qt::LeftButton, {}, f->rect().center());
        // The identifier stays in its field after a sign-in, so without this a second sign-in on
        // the same screen would type behind the old text.
        QTest::keyClick(f, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(f, Qt::Key_Delete);
        QTest::keyClicks(f, text);
        // Shows a lost or altered keystroke here. The check leaves the helper before the button is
        // clicked, so no request goes out with wrong text.
        QCOMPARE(f->text(), text);
    }
    QPushButton *go = button(view, "BTN_Connexion");
    QTest::mouseClick(go, Qt::LeftButton, {}, go->rect().center());
}

StudySearchView *TestE2eSignIn::waitForList(ViewNavigator *tab) {
    // Waits for the list to show and its first search to end; nullptr when it does not.
    (void)QTest::qWaitFor(
        [tab] {
            auto *list = qobject_cast<StudySearchView *>(tab->activeView());
            // The list can be on top while its first search is still running, when its rows are
            // not final yet.
            return list && !list->isBusy();
        },
        kWaitMs);
    // The result of the wait is dropped and the state read afresh, so a time-out, another view on
    // top and a list that is still searching all end in nullptr.
    auto *list = qobject_cast<StudySearchView *>(tab->activeView());
    return list && !list->isBusy() ? list : nullptr;
}

// Returns as soon as the board is on top, or nullptr after the time limit. Its pictures may still
// be loading then, so callers wait for the requests separately.
StudyBoardView *TestE2eSignIn::waitForBoard(ViewNavigator *tab) {
    (void)QTest::qWaitFor([tab] { return qobject_cast<StudyBoardView *>(tab->activeView()) != nullptr; },
                          kWaitMs);
    return qobject_cast<StudyBoardView *>(tab->activeView());
}

void TestE2eSignIn::patientWithOneExam_data() {
    QTest::addColumn<bool>("https");
    QTest::newRow("http") << false;
    QTest::newRow("https with the test CA") << true;
}

void TestE2eSignIn::patientWithOneExam() {
    QFETCH(bool, https);
    useServer(https);
    ViewNavigator *tab = m_app->VIEWTAB_Study;
    signIn(tab, u"EX-1989021"_s, password(u"EX-1989021"_s));
    // Read before any wait lets the event loop deliver the answer, so the screen must have become
    // busy in the click itself.
    QVERIFY(static_cast<StudyView *>(tab->firstView())->isBusy());
    StudyBoardView *board = waitForBoard(tab);
    QVERIFY(board);
    QCOMPARE(alertText(), QString());
    View *study = tab->firstView();
    // A sign-in that opens one exam empties the password and keeps the identifier. patientFile()
    // expects the opposite for a file: its password stays in the field.
    QCOMPARE(field(study, "TXT_Password")->text(), u""_s);
    QCOMPARE(field(study, "TXT_Identifiant")->text(), u"EX-1989021"_s);
    const QString root =
        (https ? u"https://"_s : u"http://"_s) + (https ? m_https.hostPort() : m_http.hostPort());
    // The root address must carry both the scheme and the port of the server in use, because the
    // picture addresses checked below have to begin with it.
    QCOMPARE(board->rootUrl(), root);
    QVERIFY(board->examen());
    QVERIFY(!board->examen()->m_ListeSeriesItems().isEmpty());
    // The board's first pictures come from the server.
    QTRY_VERIFY_WITH_TIMEOUT(!requestsOf(board).isEmpty(), kWaitMs);
    // Taken once as a copy, because the board drops a request after showing its picture. Asking
    // the board again inside the loop could miss requests that have already ended.
    const QList<ImageRequestPtr> requests = requestsOf(board);
    for (const ImageRequestPtr &request : requests) {
        QVERIFY(request->url().startsWith(root + u"/"_s));
        // No longer pending means ended either way. Whether the picture arrived is told by
        // isComplete() on the next line, whose message names the address that failed.
        QTRY_VERIFY_WITH_TIMEOUT(!request->isPending(), kWaitMs);
        QVERIFY2(request->isComplete(), qPrintable(request->url()));
        QVERIFY(!request->image().isNull());
    }
}

// Signs in with the identifier of a file, which leads to a list and not straight to a board.
// Checks what the list shows, then where the session token lives, then that the search form opens
// in its reduced state and leaves the list unchanged.
void TestE2eSignIn::patientFile() {
    ViewNavigator *tab = m_app->VIEWTAB_Study;
    signIn(tab, u"DOS-P002"_s, password(u"DOS-P002"_s));
    StudySearchView *list = waitForList(tab);
    QVERIFY(list);
    QCOMPARE(list->modeRecherche(), u"MODE_DOSSIER"_s);
    QCOMPARE(list->titleView(), LocalizedStrings::text("TITLE_SEARCH_ORDER") + u"DOS-P002"_s);
    QCOMPARE(field(tab->firstView(), "TXT_Password")->text(), password(u"DOS-P002"_s));
    QCOMPARE(list->nbExam(), 3);
    QCOMPARE(list->headerUrlEnCours(), u"http://"_s);

    // The search carried the session cookie of the file's sign-in, which the app keeps in
    // memory for the life of the process and writes nowhere.
    const QString base = m_http.baseUrl();
    // The jar is asked with the exact address of the search, so the result holds only cookies that
    // would really be sent there. A cookie limited to another path, or to https, would not appear.
    const QList<QNetworkCookie> cookies =
        Network::manager()->cookieJar()->cookiesForUrl(QUrl(base + u"/ServiceMedecin.svc"_s));
    QCOMPARE(cookies.size(), 1);
    QCOMPARE(cookies.first().name(), QByteArray("MireloDossier"));
    QVERIFY(cookies.first().isHttpOnly());
    QCOMPARE(cookies.first().sameSitePolicy(), QNetworkCookie::SameSite::Strict);
    const QByteArray token = cookies.first().value();
    // The length matters for the file search that follows: 32 bytes are practically never found in
    // a file by chance, so a match there means that the token was written.
    QCOMPARE(token.size(), 32);
    // Hidden files have to be asked for, since the iterator leaves them out by default. The
    // application is still running with its session open while the files are read.
    for (QDirIterator it(m_appData.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
         it.hasNext();) {
        QFile f(it.next());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY2(!f.readAll().contains(token), qPrintable(f.fileName()));
    }
    // Another phone behind the same address, with the file's identifier alone, finds nothing.
    QNetworkAccessManager otherPhone;
    // A new access manager starts with a cookie jar of its own that is empty. This request goes to
    // the same address as the application's search but without the session cookie.
    QNetworkRequest request(QUrl(base + u"/ServiceMedecin.svc"_s));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "text/xml; charset=utf-8");
    // The inner quotation marks belong to the header value: SOAP 1.1 sends the action as a quoted
    // string.
    request.setRawHeader("SOAPAction", "\"http://tempuri.org/IServiceMedecin/RechercherExamens\"");
    request.setTransferTimeout(30000);
    // Doctor and patient are sent as nil, so sInfosDossier is the only thing in the request that
    // says who searches.
    const QByteArray search =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope "
        "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:a=\"http://schemas.datacontract.org/2004/07/Mirelo.Server\" "
        "xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\"><s:Body><RechercherExamens "
        "xmlns=\"http://tempuri.org/\">"
        "<modeRecherche>MODE_DOSSIER</modeRecherche><criteres><a:m_bDisponible>true</a:m_bDisponible></"
        "criteres>"
        "<infosMedecin i:nil=\"true\"/><infosPatient i:nil=\"true\"/><sInfosDossier>DOS-P002</sInfosDossier>"
        "<firstCall>true</firstCall></RechercherExamens></s:Body></s:Envelope>";
    QNetworkReply *reply = otherPhone.post(request, search);
    QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 30000);
    const QByteArray answer = reply->readAll();
    reply->deleteLater();
    QVERIFY2(answer.contains("RET_WRONG_ID"), answer.constData());
    // An empty answer would pass this check alone; the line before it rules that out by requiring
    // the refusal code.
    QVERIFY(!answer.contains("m_sID"));
    // The form shows only the exam fields in this mode.
    button(list, "BTN_Criteria")->click();
    auto *form = qobject_cast<SearchView *>(tab->activeView());
    QVERIFY(form);
    QCOMPARE(form->currentState(), u"state_modeDossier"_s);
    button(form, "BTN_Back")->click();
    QCOMPARE(tab->activeView(), list);
    // Leaving the form with Back must keep the rows found before.
    QCOMPARE(list->nbExam(), 3);
}

// The radiologist column chooses the tab and the expected search mode. The welcome column says
// whether the account gets a message from the server, and so whether a toast is expected or must
// be absent.
void TestE2eSignIn::doctorAndRadiologist_data() {
    QTest::addColumn<QString>("account");
    QTest::addColumn<bool>("radiologist");
    QTest::addColumn<bool>("welcome");
    QTest::addColumn<bool>("https");
    QTest::newRow("doctor with a welcome message") << u"dr.morel"_s << false << true << false;
    QTest::newRow("doctor over https") << u"dr.valmont"_s << false << false << true;
    QTest::newRow("radiologist") << u"radio.leroy"_s << true << false << false;
}

void TestE2eSignIn::doctorAndRadiologist() {
    QFETCH(QString, account);
    QFETCH(bool, radiologist);
    QFETCH(bool, welcome);
    QFETCH(bool, https);
    useServer(https);
    // The welcome toast shows once the exam list is there, for its whole time: at the quick clock
    // of the other tests it could be gone before a slow first search has filled the list.
    const double clockScale = Toast::clockScale();
    // The guard is set up before the clock changes and runs on every way out of the function,
    // including the early return of a failed check.
    const auto restoreClock = qScopeGuard([clockScale] { Toast::setClockScale(clockScale); });
    if (welcome)
        Toast::setClockScale(1.0);
    ViewNavigator *tab = radiologist ? m_app->VIEWTAB_Radiologist : m_app->VIEWTAB_Doctor;
    signIn(tab, account, password(account));
    StudySearchView *list = waitForList(tab);
    QVERIFY(list);
    // The welcome message shows over the exam list, and is seen there: the window's picture
    // holds the toast's tint where the toast lies.
    Toast *toast = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            const auto toasts = list->findChildren<Toast *>();
            // The list may hold several toasts, so the last child is taken. The lambda writes to
            // the outer variable, which the checks below go on using.
            toast = toasts.isEmpty() ? nullptr : toasts.last();
            return toast && toast->isVisible() && toast->opacity() >= 1.0;
        },
        welcome ? kWaitMs : 300);
    // Without a welcome the wait must run to its end, hence only 300 ms there. A toast that merely
    // exists, even one not visible, then fails this comparison.
    QCOMPARE(toast != nullptr, welcome);
    if (welcome) {
        QVERIFY(toast->isVisible());
        QVERIFY(!toast->label()->text().isEmpty());
        const QImage shot = m_app->grab().toImage();
        // The toast's corner is converted to window coordinates, since the picture was taken of
        // the whole window. The check below it keeps the sampled point inside that picture.
        const QRect at(toast->mapTo(m_app.get(), QPoint()), toast->size());
        QVERIFY(m_app->rect().contains(at));
        // Inside the border, away from the text: three quarters of the tint over what lies below.
        const QColor tint(u"#AAD7CE"_s);
        // The rectangle is in logical units and the picture in device pixels. At a ratio of 2, the
        // logical point (8, 20) is read at pixel (16, 40).
        const QColor painted =
            shot.pixelColor((at.topLeft() + QPoint(8, at.height() / 2)) * shot.devicePixelRatio());
        // The backdrop adds a quarter of its own colour, 0 to 63, with some room for rounding. For
        // red 170 the tint gives 170 * 3 / 4 = 127, so 125 to 193 is accepted. Plain white, at
        // 255, lies outside, so a toast that was not painted over a white list is noticed.
        const auto near = [](int channel, int tinted) {
            return channel >= tinted * 3 / 4 - 2 && channel <= tinted * 3 / 4 + 66;
        };
        QVERIFY2(near(painted.red(), tint.red()) && near(painted.green(), tint.green()) &&
                     near(painted.blue(), tint.blue()),
                 qPrintable(painted.name()));
    }
    QCOMPARE(list->modeRecherche(), radiologist ? u"MODE_RADIOLOGUE"_s : u"MODE_PRESCRIPTEUR"_s);
    QCOMPARE(list->titleView(), LocalizedStrings::text("TITLE_SEARCH"));
    QCOMPARE(field(tab->firstView(), "TXT_Password")->text(), u""_s);
    QVERIFY(list->infosMedecin());
    // The first search without filters is the server's default: both exam dates ticked with it.
    const CriteriaPtr criteria = list->criteria();
    QVERIFY(criteria->_studyDateStartChecked());
    QVERIFY(criteria->_studyDateEndChecked());
    QCOMPARE(criteria->_studyDateStart().date(), criteria->_studyDateEnd().date());
    QCOMPARE(criteria->_studyDateStartAsString(), criteria->_studyDateStart().toString(u"dd/MM/yyyy"_s));
    QVERIFY(list->criteriaSelected());

    // Round trip through the form without Search: no new search.
    const auto rows = list->examList();
    button(list, "BTN_Criteria")->click();
    auto *form = qobject_cast<SearchView *>(tab->activeView());
    QVERIFY(form);
    QCOMPARE(form->currentState(), u"state_modeNormal"_s);
    button(form, "BTN_Back")->click();
    QCOMPARE(tab->activeView(), list);
    QCOMPARE(list->examList(), rows);

    // With Search, the dates cleared: every exam this doctor may see.
    button(list, "BTN_Criteria")->click();
    form = qobject_cast<SearchView *>(tab->activeView());
    for (const char *name : {"dateStudyStart", "dateStudyEnd"}) {
        auto *box =
            form->findChild<DateTextSpinner *>(QString::fromLatin1(name))->findChild<QCheckBox *>(u"check"_s);
        // click() toggles the box, hence the test first. Unlike setChecked() it also emits
        // clicked(), as a user's tap does.
        if (box->isChecked())
            box->click();
    }
    // The criteria were taken from the list before the form opened. This therefore shows that
    // unticking reaches the list's own object, even before Search is pressed.
    QVERIFY(!criteria->_studyDateStartChecked());
    button(form, "BTN_Search")->click();
    QCOMPARE(tab->activeView(), list);
    // Must be read directly after the click. Without it the wait on the next line could pass
    // before the new search had begun, and the counts would be those of the old rows.
    QVERIFY(list->isBusy());
    QTRY_VERIFY_WITH_TIMEOUT(!list->isBusy(), kWaitMs);
    QCOMPARE(alertText(), QString());
    // Clearing the dates only widens the search, so there can be as many exams as before or more,
    // never fewer.
    QVERIFY(list->nbExam() >= rows.size());
    QVERIFY(list->nbExam() > 0);

    // A tapped row opens its exam on the board, pictures from the server.
    auto *view = list->findChild<QListView *>(u"ExamList"_s);
    // Selecting a row from code emits no click, so the handler is called directly. The row must be
    // current before that.
    view->setCurrentIndex(view->model()->index(0, 0));
    list->ExamList_clickHandler();
    StudyBoardView *board = waitForBoard(tab);
    QVERIFY(board);
    QCOMPARE(board->rootUrl(), (https ? u"https://"_s : u"http://"_s) + AppSettings::sServerURL());
    QTRY_VERIFY_WITH_TIMEOUT(!requestsOf(board).isEmpty(), kWaitMs);
    // Kept in a variable before waiting, since the board's list of requests shrinks as pictures
    // are shown.
    const ImageRequestPtr first = requestsOf(board).first();
    QTRY_VERIFY_WITH_TIMEOUT(!first->isPending(), kWaitMs);
    QVERIFY2(first->isComplete(), qPrintable(first->url()));
    tab->popView();
    QCOMPARE(tab->activeView(), list);
    QCOMPARE(list->nbExam(), int(list->examList().size()));
    // Back to the sign-in screen: usable again.
    button(list, "BTN_Back")->click();
    QVERIFY(!static_cast<DoctorView *>(tab->firstView())->isBusy());
}

void TestE2eSignIn::rowWithNullNumberOpens() {
    ViewNavigator *tab = m_app->VIEWTAB_Radiologist;
    signIn(tab, u"radio.leroy"_s, password(u"radio.leroy"_s));
    StudySearchView *list = waitForList(tab);
    QVERIFY(list);
    // "null" typed in any case is sent as NULL: the exams without number.
    button(list, "BTN_Criteria")->click();
    auto *form = qobject_cast<SearchView *>(tab->activeView());
    // The first search ticks both dates and sets them to the same day. They are cleared so that
    // the missing number is the only filter left.
    for (const char *name : {"dateStudyStart", "dateStudyEnd"}) {
        auto *box =
            form->findChild<DateTextSpinner *>(QString::fromLatin1(name))->findChild<QCheckBox *>(u"check"_s);
        if (box->isChecked())
            box->click();
    }
    QTest::keyClicks(form->findChild<QLineEdit *>(u"TXT_patientStudyNumber"_s), u"Null"_s);
    button(form, "BTN_Search")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!list->isBusy(), kWaitMs);
    QCOMPARE(alertText(), QString());
    QVERIFY(list->nbExam() >= 1);
    const ExamForListPtr row = list->examList().first();
    // The row keeps the raw word apart from the text it displays: the source stays "null", while
    // the user reads the localized label for an unknown number.
    QCOMPARE(row->_examenNumeroSource(), u"null"_s);
    QCOMPARE(row->_examenNumero(),
             LocalizedStrings::text("LABEL_NUM") + u" "_s + LocalizedStrings::text("LABEL_UNKNOWN"));
    auto *view = list->findChild<QListView *>(u"ExamList"_s);
    view->setCurrentIndex(view->model()->index(0, 0));
    list->ExamList_clickHandler();
    StudyBoardView *board = waitForBoard(tab);
    QVERIFY(board);
    // An exam without a number must open from its row like any other, with no error on the way.
    QCOMPARE(alertText(), QString());
}

void TestE2eSignIn::wadoExamImagesLoad_data() {
    QTest::addColumn<bool>("diagnostic");
    QTest::newRow("pictures") << false;
    QTest::newRow("diagnostic quality: the DICOM objects") << true;
}

void TestE2eSignIn::wadoExamImagesLoad() {
    QFETCH(bool, diagnostic);
    // Set before the sign-in, because the board asks for its pictures as it opens. The guard puts
    // the setting back, which init() does not do.
    AppSettings::setBDiagnosticQuality(diagnostic);
    auto restore = qScopeGuard([] { AppSettings::setBDiagnosticQuality(false); });
    ViewNavigator *tab = m_app->VIEWTAB_Study;
    signIn(tab, u"EX-2026103"_s, password(u"EX-2026103"_s));
    StudyBoardView *board = waitForBoard(tab);
    QVERIFY(board);
    // Makes sure that the chosen exam really has images with a WADO address. One image is enough
    // for this flag; the loop further down then requires such an address of every request made.
    bool wado = false;
    for (const auto &serie : board->examen()->m_ListeSeriesItems())
        for (const auto &image : serie->m_ListeImagesItems())
            wado = wado || !image->m_sCheminCompletModeWado().value_or(QString()).isEmpty();
    QVERIFY(wado);
    QTRY_VERIFY_WITH_TIMEOUT(!requestsOf(board).isEmpty(), kWaitMs);
    const QList<ImageRequestPtr> requests = requestsOf(board);
    for (const ImageRequestPtr &request : requests) {
        QVERIFY2(request->url().contains(u"/wado?"_s), qPrintable(request->url()));
        QTRY_VERIFY_WITH_TIMEOUT(!request->isPending(), kWaitMs);
        QVERIFY(request->isComplete());
        // slice() must hold something in the diagnostic row and nothing in the other, which proves
        // that the setting changed what was fetched and not just how it is drawn.
        QCOMPARE(bool(request->slice()), diagnostic);
    }
    // The thumbnails show either form.
    for (int n = 1; n <= int(requests.size()); ++n) {
        auto *thumbnail = board->findChild<ThumbnailButton *>(u"IMG_Serie%1"_s.arg(n));
        QVERIFY(thumbnail);
        // The thumbnail is waited for on its own: the end of the request does not yet mean that
        // the widget has its picture.
        QTRY_VERIFY_WITH_TIMEOUT(thumbnail->picture()->isReady(), kWaitMs);
        const QImage shown = thumbnail->picture()->image();
        QVERIFY(!shown.isNull());
        if (diagnostic) // drawn from the object's values in its first window
            QCOMPARE(shown.format(), QImage::Format_Grayscale8);
    }
}

// A null password stands for the account's real one, for accounts refused despite correct
// credentials. An empty key means that the text comes from the server and cannot be looked up in
// the localized strings.
void TestE2eSignIn::refusals_data() {
    QTest::addColumn<bool>("doctor");
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("key");
    QTest::newRow("wrong password") << false << u"EX-1989021"_s << u"wrong"_s << u"ERROR_WRONG_ID"_s;
    QTest::newRow("exam in anomaly") << false << u"EX-2026101"_s << QString() << u"ERROR_EXAM_UNAVAILABLE"_s;
    QTest::newRow("exam not available")
        << false << u"EX-2026102"_s << QString() << u"ERROR_EXAM_UNAVAILABLE"_s;
    QTest::newRow("doctor, wrong password") << true << u"dr.valmont"_s << u"wrong"_s << u"ERROR_WRONG_ID"_s;
    QTest::newRow("disabled doctor: the server's message")
        << true << u"dr.ancien"_s << QString() << QString();
}

void TestE2eSignIn::refusals() {
    QFETCH(bool, doctor);
    QFETCH(QString, account);
    QFETCH(QString, password);
    QFETCH(QString, key);
    ViewNavigator *tab = doctor ? m_app->VIEWTAB_Doctor : m_app->VIEWTAB_Study;
    // The fetched variable hides the method of the same name, hence this->. The test is for null
    // and not for empty, so an empty but non-null password in the table would be typed as it is.
    signIn(tab, account, password.isNull() ? this->password(account) : password);
    QTRY_VERIFY_WITH_TIMEOUT(ZorvanAlertMgr::alertPopUp()->isOpen(), kWaitMs);
    // A text written by the server is not compared word for word. It must be there and differ from
    // the generic sign-in error, which shows that the server's own message got through.
    if (key.isEmpty()) {
        QVERIFY(!alertText().isEmpty());
        QVERIFY(alertText() != LocalizedStrings::text("ERROR_LOGIN_DEFAULT"));
    } else {
        QCOMPARE(alertText(), LocalizedStrings::text(key));
    }
    // A refusal opens no view: the sign-in screen stays alone on its stack, is usable again, and
    // still shows the identifier for another try.
    QCOMPARE(tab->length(), 1);
    QVERIFY(!static_cast<ZorvanConnectView *>(tab->firstView())->isBusy());
    QCOMPARE(field(tab->firstView(), "TXT_Identifiant")->text(), account);
}

void TestE2eSignIn::faultTexts_data() {
    QTest::addColumn<int>("language");
    QTest::newRow("English") << 0;
    QTest::newRow("French") << 1;
}

void TestE2eSignIn::faultTexts() {
    // A server that is gone, with the fallback already used on the Study screen: the screen-level
    // handler shows the prefixed text, then the call's own handler the plain one, both in the
    // user's language, without the client's technical text.
    QFETCH(int, language);
    AppSettings::setILanguageIndex(language);
    // The stored setting and the index used to look up texts are set separately. The expected text
    // further down is looked up with this one.
    LocalizedStrings::setLanguageIndex(language);
    // A loopback port on which nothing listens, so the connection is refused instead of running
    // into a time-out. Zero means that none could be found.
    const quint16 closedPort = ::testing::closedLoopbackPort();
    QVERIFY(closedPort != 0);
    AppSettings::setSServerURL(u"127.0.0.1:%1"_s.arg(closedPort));
    auto *study = static_cast<StudyView *>(m_app->VIEWTAB_Study->firstView());
    // While the fallback is unused, the first fault would start it instead of showing the error.
    // An invented fault uses it up here, and the timer is stopped so that no retry runs into the
    // sign-in below.
    if (study->tryOtherProtocole()) {
        study->serviceFault(FaultEvent{Fault{u"Server.Error.Request"_s, u"used up"_s, true}});
        study->retryTimer()->stop();
    }
    QStringList seen;
    connect(ZorvanAlertMgr::alertPopUp(), &ZorvanAlert::errorTextChanged, this,
            [&](const QString &t) { seen.append(t); });
    signIn(m_app->VIEWTAB_Study, u"EX-1989021"_s, password(u"EX-1989021"_s));
    QTRY_VERIFY_WITH_TIMEOUT(!study->isBusy(), kWaitMs);
    // Waited for separately, as the screen may stop being busy before the second handler has set
    // its text.
    QTRY_COMPARE_WITH_TIMEOUT(seen.size(), 2, kWaitMs);
    QVERIFY2(seen.first().startsWith(u"ServiceConnexion: "_s), qPrintable(seen.first()));
    QVERIFY(!seen.last().startsWith(u"ServiceConnexion"_s));
    QCOMPARE(alertText(), seen.last());
    const QString readable = LocalizedStrings::text("FAULT_REQUEST");
    // Without this an unknown text key could make the comparisons below agree on an empty message.
    QVERIFY(!readable.isEmpty());
    QCOMPARE(seen.first(), u"ServiceConnexion: "_s + readable);
    QCOMPARE(seen.last(), readable);
    QVERIFY(!study->retryTimer()->isActive());
    AppSettings::setILanguageIndex(0);
    LocalizedStrings::setLanguageIndex(0);
}

void TestE2eSignIn::requestTimeOut() {
    // A listener that reads and never answers, with a short transfer time-out for this test.
    ::testing::LoopbackHttpServer silent;
    // The connection is accepted and the request read, so only the client's transfer time-out can
    // end the call. With a closed port the failure would be the refused connection of faultTexts()
    // instead.
    silent.setHandler([](const ::testing::HttpRequest &) {
        ::testing::HttpAnswer a;
        a.behaviour = ::testing::HttpAnswer::NoAnswer;
        return a;
    });
    QVERIFY(silent.start());
    const int saved = Network::transferTimeout();
    // Set before the sign-in so that its request runs under it. 800 ms is far below the 20 seconds
    // this test waits.
    Network::setTransferTimeout(800);
    AppSettings::setSServerURL(u"127.0.0.1:%1"_s.arg(silent.serverPort()));
    ViewNavigator *tab = m_app->VIEWTAB_Doctor;
    signIn(tab, u"dr.valmont"_s, password(u"dr.valmont"_s));
    auto *doctor = static_cast<DoctorView *>(tab->firstView());
    QTRY_VERIFY_WITH_TIMEOUT(!doctor->isBusy(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(alertText(), u"Request Time out"_s, kWaitMs);
    Network::setTransferTimeout(saved);
}

void TestE2eSignIn::fallbackOnStudyScreen() {
    // bSSLFirst true against a server that speaks HTTP only: the first sign-in fails over https
    // and asks whether to sign in without encryption; with consent it signs in over http, and
    // http is stored then.
    stopApp();
    startApp();
    AppSettings::setBSSLFirst(true);
    AppSettings::setSServerURL(m_http.hostPort());
    auto *study = static_cast<StudyView *>(m_app->VIEWTAB_Study->firstView());
    QVERIFY(study->tryOtherProtocole());
    const FallbackWatch watch(study);
    signIn(m_app->VIEWTAB_Study, u"EX-1989021"_s, password(u"EX-1989021"_s));
    QTRY_VERIFY_WITH_TIMEOUT(ZorvanAlertMgr::alertPopUp()->isAsking(), kWaitMs);
    // While the question is open the scheme must not have changed: the switch to http belongs to
    // the consent, not to the failure.
    QCOMPARE(watch.sslFlips(), QList<bool>());
    // On a question the pop-up's close button is the one that consents.
    QTest::mouseClick(ZorvanAlertMgr::alertPopUp()->closeButton(), Qt::LeftButton);
    StudyBoardView *board = waitForBoard(m_app->VIEWTAB_Study);
    QVERIFY(board);
    QCOMPARE(board->rootUrl(), u"http://"_s + m_http.hostPort());
    QCOMPARE(watch.sslFlips(), (QList<bool>{false}));
    // One successful fallback uses up the permission of the Study screen. The doctor's screen
    // behaves differently, see fallbackOnDoctorScreen().
    QVERIFY(!study->tryOtherProtocole());
    // The next sign-in works on the first view of the tab, so the board has to go first.
    m_app->VIEWTAB_Study->popView();

    // A second failure in the same run: alert, no question, no retry.
    AppSettings::setBSSLFirst(true);
    signIn(m_app->VIEWTAB_Study, u"EX-1989021"_s, password(u"EX-1989021"_s));
    // Both conditions are awaited together, because the alert may open while the screen is still
    // busy.
    QTRY_VERIFY_WITH_TIMEOUT(ZorvanAlertMgr::alertPopUp()->isOpen() && !study->isBusy(), kWaitMs);
    QVERIFY(!ZorvanAlertMgr::alertPopUp()->isAsking());
    QVERIFY(!study->retryTimer()->isActive());
    // With no consent given, the stored scheme stays as the test set it.
    QCOMPARE(AppSettings::bSSLFirst(), true);
    QCOMPARE(m_app->VIEWTAB_Study->length(), 1);
}

void TestE2eSignIn::fallbackOnDoctorScreen() {
    stopApp();
    startApp();
    ViewNavigator *tab = m_app->VIEWTAB_Doctor;
    auto *doctor = static_cast<DoctorView *>(tab->firstView());
    // Two rounds on the same screen object show that a successful sign-in makes the fallback
    // available again. On the Study screen the second failure ends in a plain alert.
    for (int round = 0; round < 2; ++round) {
        // Each time after a result: the question, consent, the list.
        AppSettings::setBSSLFirst(true);
        AppSettings::setSServerURL(m_http.hostPort());
        // A new watch in each round starts counting from zero, so exactly one flip is expected
        // each time.
        const FallbackWatch watch(doctor);
        signIn(tab, u"dr.valmont"_s, password(u"dr.valmont"_s));
        QTRY_VERIFY_WITH_TIMEOUT(ZorvanAlertMgr::alertPopUp()->isAsking(), kWaitMs);
        QTest::mouseClick(ZorvanAlertMgr::alertPopUp()->closeButton(), Qt::LeftButton);
        StudySearchView *list = waitForList(tab);
        QVERIFY(list);
        QCOMPARE(watch.retries.count(), 0); // no timer: the retry went at the consent
        QCOMPARE(watch.sslFlips(), (QList<bool>{false}));
        QVERIFY(doctor->tryOtherProtocole());
        button(list, "BTN_Back")->click();
        QCOMPARE(tab->activeView(), doctor);
    }
}

void TestE2eSignIn::restartedListKnowsWhoSearches_data() {
    QTest::addColumn<QString>("account");
    QTest::addColumn<bool>("doctor");
    QTest::newRow("patient file: the list searches again") << u"DOS-P002"_s << false;
    QTest::newRow("doctor: the session is gone") << u"dr.valmont"_s << true;
}

// After a restart the exam list comes back with its mode and who searches. A doctor's server
// session is never saved: the list says so and leads to the sign-in.
void TestE2eSignIn::restartedListKnowsWhoSearches() {
    QFETCH(QString, account);
    QFETCH(bool, doctor);
    ViewNavigator *tab = doctor ? m_app->VIEWTAB_Doctor : m_app->VIEWTAB_Study;
    signIn(tab, account, password(account));
    StudySearchView *list = waitForList(tab);
    QVERIFY(list);
    // Kept as the measure for the restarted list, which must find the same number of exams by
    // searching again.
    const int rows = list->nbExam();
    QVERIFY(rows > 0);
    m_app->saveState();
    stopApp();
    startApp();
    // The old navigator was destroyed with the old application object, so the pointer has to be
    // taken again from the new one.
    tab = doctor ? m_app->VIEWTAB_Doctor : m_app->VIEWTAB_Study;
    QCOMPARE(m_app->selectedTab(), tab);
    if (doctor) {
        // The list is left only some time after the start, so the return to the first view is
        // waited for and not read at once.
        QTRY_COMPARE_WITH_TIMEOUT(tab->activeView(), tab->firstView(), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(alertText(), LocalizedStrings::text("INFO_SESSION_ENDED"), kWaitMs);
        QVERIFY(!static_cast<DoctorView *>(tab->firstView())->isBusy());
        return;
    }
    list = waitForList(tab);
    QVERIFY(list);
    // The patient's list can search again here because this restart stays within one process: the
    // cookie jar belongs to Network and survives stopApp().
    // patientListAfterARealRestartSaysSessionEnded() covers the case where it does not.
    QCOMPARE(alertText(), QString());
    QCOMPARE(list->modeRecherche(), u"MODE_DOSSIER"_s);
    QCOMPARE(list->titleView(), LocalizedStrings::text("TITLE_SEARCH_ORDER") + account);
    QCOMPARE(list->nbExam(), rows);
}

// A patient file's list restored by a new process: the session cookie of its sign-in lived only
// in the memory of the process that ended, so the server refuses the search; the list says the
// session ended and leads back to the sign-in, with nothing left busy.
void TestE2eSignIn::patientListAfterARealRestartSaysSessionEnded() {
    ViewNavigator *tab = m_app->VIEWTAB_Study;
    signIn(tab, u"DOS-P002"_s, password(u"DOS-P002"_s));
    QVERIFY(waitForList(tab));
    QVERIFY(m_app->saveState());
    // The application here is closed before the child starts, so that the saved stacks are on disk
    // and the two do not work on the same data folder at once.
    stopApp();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child is this same executable; the variable makes main() run the application instead of
    // the tests. Data folder and CA are passed along because settings made in this process's
    // memory do not reach it.
    env.insert(u"MIRELO_E2E_CHILD"_s, u"restarted-app"_s);
    env.insert(u"MIRELO_E2E_DATA"_s, AppPaths::dataDir());
    env.insert(u"MIRELO_E2E_CA"_s, m_certs.caPath());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    // Blocks without an event loop, which is possible because the servers are processes of their
    // own. The 60 seconds leave room for the child's own wait of up to 30.
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitCode(), 0);
    const QJsonObject seen = QJsonDocument::fromJson(child.readAllStandardOutput().trimmed()).object();
    QCOMPARE(seen.value(u"restoredList"_s).toBool(), true);
    QCOMPARE(seen.value(u"alert"_s).toString(), LocalizedStrings::text("INFO_SESSION_ENDED"));
    QCOMPARE(seen.value(u"active"_s).toString(), u"VIEW_Study"_s);
    // A missing value counts as busy, so output without this entry fails the test instead of
    // passing it.
    QCOMPARE(seen.value(u"busy"_s).toBool(true), false);
    startApp(); // for cleanup()
}

// The child process of the restart test: the application started again on the saved stacks,
// what it shows printed as one JSON line.
static int runRestartedApp() {
    AppWiring::install();
    // Has to precede the application object, which restores its stacks from this folder.
    AppPaths::setDataDir(qEnvironmentVariable("MIRELO_E2E_DATA"));
    AppSettings::setPreferredLanguagesProvider([] { return QStringList{u"en-US"_s}; });
    Transition::setInstant(true);
    // A CA that cannot be loaded ends the child with an exit code of its own, which the parent's
    // check for 0 reports. Otherwise it would look like a failure of the restart.
    if (!Network::addCaCertificatesFromFile(qEnvironmentVariable("MIRELO_E2E_CA")))
        return 3;
    Mirelo app;
    app.resize(480, 800);
    app.show();
    ViewNavigator *tab = app.VIEWTAB_Study;
    bool restoredList = false;
    const bool alerted = QTest::qWaitFor(
        [&] {
            // Remembers the list once it has been seen. It is on top only until the refused search
            // leads back to the sign-in, so looking after the wait would be too late.
            restoredList = restoredList || qobject_cast<StudySearchView *>(tab->activeView());
            return ZorvanAlertMgr::alertPopUp()->isOpen();
        },
        30000);
    auto *signInScreen = qobject_cast<StudyView *>(tab->firstView());
    // The name on top of the stack is a second way to recognise the list, with qMax keeping the
    // index at 0 for an empty stack. If the first view is not the sign-in screen, busy is reported
    // as true, so the parent's check fails.
    const QJsonObject seen{{u"restoredList"_s, restoredList || tab->viewNameAt(qMax(0, tab->length() - 1)) ==
                                                                   u"VIEW_StudySearch"_s},
                           {u"alert"_s, ZorvanAlertMgr::alertPopUp()->isOpen()
                                            ? ZorvanAlertMgr::alertPopUp()->errorText()
                                            : QString()},
                           {u"active"_s, tab->activeView() ? tab->activeView()->viewName() : QString()},
                           {u"busy"_s, signInScreen ? signInScreen->isBusy() : true},
                           {u"alerted"_s, alerted}};
    // The parent parses all of standard output as one JSON document, so nothing else may be
    // printed there. Qt's own messages go to standard error by default.
    std::fputs(QJsonDocument(seen).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputs("\n", stdout);
    std::fflush(stdout);
    return 0;
}

void TestE2eSignIn::firstSignInShowsAFullBoard_data() {
    // The second column is the number of series in the exam, which may exceed the slots of the
    // board.
    QTest::addColumn<QString>("account");
    QTest::addColumn<int>("series");
    QTest::newRow("knee MR") << u"EX-1989021"_s << 6;
    QTest::newRow("hand CR with a server message") << u"EX-2026115"_s << 3;
    QTest::newRow("exam without number") << u"EX-X0006"_s << 2;
}

// Bookmarks-only is on at a first run: every demo exam opens on its bookmarks, and the board
// shows the other series as not bookmarked rather than as missing.
void TestE2eSignIn::firstSignInShowsAFullBoard() {
    QFETCH(QString, account);
    QFETCH(int, series);
    // init() has just turned this off, so it is turned on again before the sign-in opens the
    // board.
    AppSettings::setBBookmarksOnly(true);
    ViewNavigator *tab = m_app->VIEWTAB_Study;
    signIn(tab, account, password(account));
    StudyBoardView *board = waitForBoard(tab);
    QVERIFY(board);
    QCOMPARE(board->examen()->m_ListeSeriesItems().size(), series);
    // Only the first four slots are looked at. The exam with 6 series is checked in slots 1 to 4,
    // the one with 2 series in slots 1 and 2.
    for (int slot = 1; slot <= std::min(series, 4); ++slot) {
        auto *thumb = board->findChild<QWidget *>(u"IMG_Serie%1"_s.arg(slot));
        auto *mark = board->findChild<QWidget *>(u"VGRP_NotBookmarkedIndicator_Image%1"_s.arg(slot));
        QVERIFY(thumb && mark);
        // Only the first slot can be tapped. The others are disabled and carry the mark, so the
        // two conditions are exact opposites for each slot.
        QCOMPARE(thumb->isEnabled(), slot == 1);
        QCOMPARE(mark->isVisible(), slot != 1);
    }
    // The bookmarks open with a tap.
    auto *first = board->findChild<QWidget *>(u"IMG_Serie1"_s);
    QTest::mouseClick(first, Qt::LeftButton, {}, first->rect().center());
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<SerieContainerView *>(tab->activeView()), kWaitMs);
    auto *viewer = static_cast<SerieContainerView *>(tab->activeView());
    QVERIFY(viewer->state().nbImages > 0);
    QVERIFY(viewer->image()->isEnabled());
    AppSettings::setBBookmarksOnly(false);
}

void TestE2eSignIn::restartShowsTheBoard() {
    ViewNavigator *tab = m_app->VIEWTAB_Study;
    signIn(tab, u"EX-1989021"_s, password(u"EX-1989021"_s));
    StudyBoardView *board = waitForBoard(tab);
    QVERIFY(board);
    // Copied before the shutdown, because the board is destroyed together with the application.
    const OptText number = board->examen()->m_sNumeroExamen();
    stopApp();
    startApp();
    QCOMPARE(m_app->selectedTab(), m_app->VIEWTAB_Study);
    // Read without waiting: the board must be back as soon as the application has started, with no
    // new sign-in.
    auto *again = qobject_cast<StudyBoardView *>(m_app->VIEWTAB_Study->activeView());
    QVERIFY(again);
    QCOMPARE(again->examen()->m_sNumeroExamen(), number);
    // The server address has to survive the restart along with the exam, since the board's
    // pictures are fetched from there.
    QCOMPARE(again->rootUrl(), u"http://"_s + m_http.hostPort());
}

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    // Decided before the test object exists, so the child never runs initTestCase() and starts no
    // servers of its own. Both branches need the QApplication made above.
    if (qEnvironmentVariable("MIRELO_E2E_CHILD") == u"restarted-app"_s)
        return runRestartedApp();
    TestE2eSignIn test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_e2e_signin.moc"

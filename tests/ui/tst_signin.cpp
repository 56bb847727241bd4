// The three sign-in screens: activation, the large-screen layouts, the message table, the
// click, result and fault handlers with their state tables, the demo paths and the one-shot
// protocol fallback with its retry.
#include "LoopbackHttpServer.h"
#include "UiCleanup.h"

#include "components/CaptionTextInput.h"
#include "components/ZorvanAlert.h"
#include "components/ZorvanAlertMgr.h"
#include "components/ZorvanConnectView.h"
#include "services/soap/Fault.h"
#include "shell/DeviceInfo.h"
#include "shell/Transition.h"
#include "shell/View.h"
#include "shell/ViewNavigator.h"
#include "shell/ViewRegistry.h"
#include "utils/AppPaths.h"
#include "utils/LocalizedStrings.h"
#include "utils/Toast.h"
#include "valueObjects/AppSettings.h"
#include "valueObjects/CustomContext.h"
#include "valueObjects/CustomDataForView.h"
#include "valueObjects/RechercheMedecin.h"
#include "valueObjects/RetourExamen.h"
#include "valueObjects/RetourMed.h"
#include "valueObjects/SearchPayload.h"
#include "valueObjects/Utils.h"
#include "views/DoctorView.h"
#include "views/RadiologistView.h"
#include "views/StudySearchView.h"
#include "views/StudyView.h"
#include "wiring/AppWiring.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace mirelo;
using namespace Qt::StringLiterals;
using ::testing::closeMessages;

namespace {
// Takes the place of the study board when that name is still free in the registry, so the tests
// can follow a navigation to it and look only at the view name and the data handed over.
class BoardStandIn : public View {
    Q_OBJECT
public:
    BoardStandIn() { setObjectName(u"VIEW_StudyBoard"_s); }
};

enum class Screen { Study, Doctor, Radiologist };

// Returns a new screen without a parent. open() passes it straight to a ViewNavigator and keeps no
// pointer of its own.
ZorvanConnectView *makeScreen(Screen s) {
    switch (s) {
    case Screen::Study:
        return new StudyView;
    case Screen::Doctor:
        return new DoctorView;
    case Screen::Radiologist:
        return new RadiologistView;
    }
    // Reached only for a value outside the three enumerators. The switch has no default, so a
    // compiler that checks enum switches can point out a newly added screen.
    return nullptr;
}

// Searches the whole widget tree by object name and gives null when nothing matches. The callers
// dereference the result at once, so the names here must stay equal to the object names set in the
// views.
CaptionTextInput *field(QWidget *view, const char *name) {
    return view->findChild<CaptionTextInput *>(QString::fromLatin1(name));
}

// Builds the answer to a Study sign-in. If either flag is true the board opens, otherwise the
// search list does. The fixed identifier is what studyResult() expects back in the search payload,
// and the fixed report text shows whether a message has replaced it.
RetourExamenPtr examResult(const QString &code, bool connexionExamen, bool examenUnique,
                           const OptText &message = {}) {
    auto r = RetourExamen::create();
    r->set_m_CodeRet(code);
    r->set_m_bConnexionExamen(connexionExamen);
    r->set_m_bExamenUniqueEnModeDossier(examenUnique);
    r->set_m_sExceptionMsg(message);
    r->set_m_sIdentifiant(u"DOSSIER-7"_s);
    auto examen = Examen::create();
    examen->set_m_sContenuCompteRendu(u"server report"_s);
    r->set_m_Examen(examen);
    return r;
}

// Builds the answer to a Doctor or Radiologist sign-in. The doctor record is attached for refusal
// codes too, and the success test checks that this same object reaches the list.
RetourMedPtr medResult(const QString &code, const OptText &message = {}) {
    auto r = RetourMed::create();
    r->set_m_CodeRet(code);
    r->set_m_sExceptionMsg(message);
    r->set_m_rechMed(RechercheMedecin::create());
    return r;
}

// The connection was refused: the one kind of failure that the scheme may be the cause of.
const FaultEvent kRequestFault{Fault{u"Server.Error.Request"_s, u"Connection refused"_s, true}};
} // namespace

// Lets Screen be a column type in the data tables, whose values travel as QVariant. The macro has
// to stand at global scope, hence its place after the unnamed namespace is closed.
Q_DECLARE_METATYPE(Screen)

class TestSignIn : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    // Qt Test runs init() before and cleanup() after each test function, and for a data-driven one
    // around each row, so every row starts with fresh settings and no view left from the row
    // before.
    void init();
    void cleanup();

    void largeScreenLayout_data();
    void largeScreenLayout();
    void activationSetsLanguageAndEnables_data();
    void activationSetsLanguageAndEnables();
    void messageTable_data();
    void messageTable();
    void emptyFieldsGiveToast_data();
    void emptyFieldsGiveToast();
    void callFaultShowsTextAlone_data();
    void callFaultShowsTextAlone();
    void screenFaultShowsPrefixedText_data();
    void screenFaultShowsPrefixedText();

    void studyDemoOpensSampleExam();
    void studyResult_data();
    void studyResult();
    void studyRefusalKeepsFields();
    void studyFallsBackOncePerRun();

    void doctorDemoOpensDemoList_data();
    void doctorDemoOpensDemoList();
    void doctorSuccessOpensList_data();
    void doctorSuccessOpensList();
    void doctorRefusalAlerts();
    void doctorFallbackComesBackAfterResult();
    void fallbackFlagsAreIndependent();
    void retryReadsFieldsWhenItFires();

private:
    ViewNavigator *open(Screen s);

    // The directory is removed together with the test object, and with it whatever was stored
    // there during the run.
    QTemporaryDir m_dataDir;
    // Owned here. At most one navigator exists at a time: open() deletes the previous one and
    // cleanup() deletes the last.
    ViewNavigator *m_nav = nullptr;
    // Host and port of the closed loopback port, found once and put back by init(), because
    // studyResult() changes the server address.
    QString m_closedServer;
};

// Runs once, before the first test. A failed check here makes Qt Test skip the test functions, so
// none of them runs against a half-prepared application.
void TestSignIn::initTestCase() {
    AppWiring::install();
    QVERIFY(m_dataDir.isValid());
    // From here on, what the application stores under its data path lands in the temporary
    // directory and not among the user's own files.
    AppPaths::setDataDir(m_dataDir.path());
    // The tests read activeView() right after a click or a result, without waiting, so a push or
    // pop has to be finished when the call returns.
    Transition::setInstant(true);
    Toast::setClockScale(0.02);
    if (!ViewRegistry::isRegistered(u"VIEW_StudyBoard"_s))
        ViewRegistry::registerView<BoardStandIn>(u"VIEW_StudyBoard"_s);
    // A loopback port that nobody listens on: calls fail at once with Server.Error.Request.
    const quint16 closedPort = ::testing::closedLoopbackPort();
    // Zero means that no port could be found, and the address built below would then be of no use
    // to the fault tests.
    QVERIFY(closedPort != 0);
    m_closedServer = u"127.0.0.1:%1"_s.arg(closedPort);
}

// Sets back each setting that a test may have changed. The values are also the starting point the
// tests count on: English texts, demo mode off, http first so that a retry goes to https, and a
// device on which the large layout is not used.
void TestSignIn::init() {
    AppSettings::setILanguageIndex(0);
    AppSettings::setBDemoMode(false);
    AppSettings::setBSSLFirst(false);
    AppSettings::setSServerURL(m_closedServer);
    DeviceInfo::setCurrent(DeviceInfo(480, 800, 160));
}

// Runs after a failed check as well, so a test may return early with an alert still open or a
// retry timer still running. Messages are closed first, while the view that an alert was opened
// over still exists.
void TestSignIn::cleanup() {
    closeMessages();
    delete m_nav;
    // open() deletes m_nav unconditionally, so the pointer must not keep the address of the
    // deleted navigator.
    m_nav = nullptr;
    DeviceInfo::resetCurrent();
}

// Shows the screen as the first view of an active navigator. Settings and device must be in place
// before the call, since the view is built and activated in here. Pointers to views of an earlier
// open() are invalid afterwards, because their navigator is deleted.
ViewNavigator *TestSignIn::open(Screen s) {
    delete m_nav;
    m_nav = new ViewNavigator(makeScreen(s));
    m_nav->resize(480, 800);
    m_nav->show();
    m_nav->setActive(true);
    return m_nav;
}

// Makes 21 rows, three screens times seven devices. Pixel counts alone don't decide: 1536x2048 at
// 264 dpi is about 5.8 by 7.8 inches and large, while the same pixels at 326 dpi are about 4.7 by
// 6.3 inches and not large. Both orientations of the large devices are covered.
void TestSignIn::largeScreenLayout_data() {
    QTest::addColumn<Screen>("screen");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("dpi");
    QTest::addColumn<bool>("large");
    const struct {
        const char *name;
        int w, h, dpi;
        bool large;
    } devices[] = {
        {"1536x2048@264", 1536, 2048, 264, true},  {"2048x1536@264", 2048, 1536, 264, true},
        {"768x1024@132", 768, 1024, 132, true},    {"1024x768@132", 1024, 768, 132, true},
        {"1536x2048@326", 1536, 2048, 326, false}, {"768x1024@163", 768, 1024, 163, false},
        {"480x800@160", 480, 800, 160, false},
    };
    const struct {
        const char *name;
        Screen screen;
    } screens[] = {
        {"Study", Screen::Study}, {"Doctor", Screen::Doctor}, {"Radiologist", Screen::Radiologist}};
    for (const auto &s : screens)
        for (const auto &d : devices)
            QTest::addRow("%s %s", s.name, d.name) << s.screen << d.w << d.h << d.dpi << d.large;
}

void TestSignIn::largeScreenLayout() {
    QFETCH(Screen, screen);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, dpi);
    QFETCH(bool, large);
    // Replaces the device chosen by init(), and has to come before open(), which builds the view.
    DeviceInfo::setCurrent(DeviceInfo(width, height, dpi));
    auto *view = qobject_cast<ZorvanConnectView *>(open(screen)->activeView());
    QVERIFY(view);
    QCOMPARE(view->hasLargeLayout(), large);
    for (const char *name : {"TXT_Identifiant", "TXT_Password"}) {
        CaptionTextInput *f = field(view, name);
        // The comparison works both ways: a large device must give exactly this size, and any
        // other device must not. On a small device it is enough that width or height differs.
        QCOMPARE(f->width() == 556 && f->height() == 66, large);
        QCOMPARE(f->font().pixelSize() == 24, large);
    }
    auto *button = view->findChild<QPushButton *>(u"BTN_Connexion"_s);
    auto *warning = view->findChild<QLabel *>(u"LABEL_Warning"_s);
    QCOMPARE(button->size() == QSize(202, 66), large);
    QCOMPARE(button->font().pixelSize() == 24, large);
    QCOMPARE(warning->size() == QSize(131, 48), large);
    QCOMPARE(warning->font().pixelSize() == 14, large);
}

void TestSignIn::activationSetsLanguageAndEnables_data() {
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("locale");
    QTest::newRow("French") << 1 << u"fr_FR"_s;
    QTest::newRow("English") << 0 << u"en_US"_s;
    // An index that belongs to no language must select English and not leave the previous locale
    // in place.
    QTest::newRow("out of range is English") << 5 << u"en_US"_s;
}

void TestSignIn::activationSetsLanguageAndEnables() {
    QFETCH(int, language);
    QFETCH(QString, locale);
    // Starts from the opposite locale, so the check below can pass only if the activation really
    // changed it. For the French row the chain is en_US beforehand.
    LocalizedStrings::setLocaleChain({locale == u"fr_FR"_s ? u"en_US"_s : u"fr_FR"_s});
    AppSettings::setILanguageIndex(language);
    auto *view = qobject_cast<ZorvanConnectView *>(open(Screen::Doctor)->activeView());
    QCOMPARE(LocalizedStrings::currentLocale(), locale);
    QCOMPARE(view->currentState(), u"Start"_s);
    QVERIFY(view->tryOtherProtocole());
    // Other tests depend on this policy: studyResult() and doctorSuccessOpensList() go on reading
    // the sign-in view after another view has covered it.
    QCOMPARE(view->destructionPolicy(), View::DestructionPolicy::Never);
    // Left disabled (a call still pending), enabled again on activation.
    view->procDisableInterface();
    QVERIFY(view->isBusy());
    // open() has already activated the navigator, so it must go inactive first for the view to be
    // activated a second time.
    m_nav->setActive(false);
    m_nav->setActive(true);
    QVERIFY(!view->isBusy());
    QVERIFY(view->findChild<QPushButton *>(u"BTN_Connexion"_s)->isEnabled());
    QVERIFY(field(view, "TXT_Password")->isEnabled());
}

// In each row either the key or the literal is filled, never both. Only RET_ERR passes the
// server's message through, and an empty message counts as none. The other codes ignore the
// message, and an unknown code gets the default text.
void TestSignIn::messageTable_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<OptText>("message");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("literal");
    QTest::newRow("RET_WRONG_ID with a message")
        << u"RET_WRONG_ID"_s << OptText(u"Bad"_s) << u"ERROR_WRONG_ID"_s << u""_s;
    QTest::newRow("RET_DB_CONNECT_ERR")
        << u"RET_DB_CONNECT_ERR"_s << OptText() << u"ERROR_DB_CONNECT"_s << u""_s;
    QTest::newRow("RET_ERR with a message")
        << u"RET_ERR"_s << OptText(u"Kontensperre"_s) << u""_s << u"Kontensperre"_s;
    QTest::newRow("RET_ERR with an empty message")
        << u"RET_ERR"_s << OptText(u""_s) << u"ERROR_LOGIN_DEFAULT"_s << u""_s;
    QTest::newRow("RET_ERR without a message")
        << u"RET_ERR"_s << OptText() << u"ERROR_LOGIN_DEFAULT"_s << u""_s;
    QTest::newRow("RET_EXAM_NON_DISPO")
        << u"RET_EXAM_NON_DISPO"_s << OptText(u"x"_s) << u"ERROR_EXAM_UNAVAILABLE"_s << u""_s;
    QTest::newRow("RET_EXAM_ANOMALIE")
        << u"RET_EXAM_ANOMALIE"_s << OptText() << u"ERROR_EXAM_UNAVAILABLE"_s << u""_s;
    QTest::newRow("a new code of the server")
        << u"RET_LATER"_s << OptText(u"x"_s) << u"ERROR_LOGIN_DEFAULT"_s << u""_s;
}

void TestSignIn::messageTable() {
    QFETCH(QString, code);
    QFETCH(OptText, message);
    QFETCH(QString, key);
    QFETCH(QString, literal);
    // The expected text is looked up after each switch, so the function must follow the current
    // language and not keep a text from the first round.
    for (int language : {0, 1}) {
        LocalizedStrings::setLanguageIndex(language);
        const QString expected = key.isEmpty() ? literal : LocalizedStrings::text(key);
        // Without this, a text missing from the catalogue could come back empty on both sides and
        // still compare equal.
        QVERIFY(!expected.isEmpty());
        QCOMPARE(ZorvanConnectView::fnGetMessageErreurConnexionExamen(code, message), expected);
    }
}

void TestSignIn::emptyFieldsGiveToast_data() {
    QTest::addColumn<Screen>("screen");
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<QString>("password");
    for (auto [name, s] : {std::pair{"Study", Screen::Study}, std::pair{"Doctor", Screen::Doctor},
                           std::pair{"Radiologist", Screen::Radiologist}}) {
        QTest::addRow("%s both captions", name) << s << u""_s << u""_s;
        QTest::addRow("%s no password", name) << s << u"jdoe"_s << u""_s;
        QTest::addRow("%s no identifier", name) << s << u""_s << u"pw"_s;
    }
}

// Demo mode is off here through init(). That matters, because in demo mode the button skips the
// check for empty fields, as studyDemoOpensSampleExam() shows.
void TestSignIn::emptyFieldsGiveToast() {
    QFETCH(Screen, screen);
    QFETCH(QString, identifier);
    QFETCH(QString, password);
    View *view = open(screen)->activeView();
    // A field with no value in the row is left untouched and not set to an empty text, so it is
    // tested in the state the user first sees.
    if (!identifier.isEmpty())
        field(view, "TXT_Identifiant")->setText(identifier);
    if (!password.isEmpty())
        field(view, "TXT_Password")->setText(password);
    // An empty field shows its caption, and reads as empty.
    QVERIFY(field(view, "TXT_Identifiant")->showsCaption() || !identifier.isEmpty());
    view->findChild<QPushButton *>(u"BTN_Connexion"_s)->click();
    QVERIFY(Toast::isShown());
    // Not busy and still one view on the stack: the click neither started a call nor opened
    // another screen.
    QVERIFY(!static_cast<ZorvanConnectView *>(view)->isBusy());
    QCOMPARE(m_nav->length(), 1);
}

void TestSignIn::callFaultShowsTextAlone_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("expected");
    // The client's own fault reads as the catalogue says; the technical text goes to the log.
    QTest::newRow("request fault")
        << u"Server.Error.Request"_s
        << u"The server cannot be reached. Check the server address in Settings, and the network."_s;
    // The code is written with a capital O here and as Timeout in the table of
    // screenFaultShowsPrefixedText(), and both must give the same text, so letter case must not
    // matter.
    QTest::newRow("time-out mixed case") << u"Client.Error.TimeOut"_s << u"Request Time out"_s;
    // A code that is not one of the client's own keeps the fault's text unchanged.
    QTest::newRow("server's own fault") << u"s:Server"_s << u"Connection refused"_s;
}

// A failed call has two handlers. This one, for the single call, shows the bare text.
// serviceFault() puts the service name in front and decides about the retry with the other scheme.
void TestSignIn::callFaultShowsTextAlone() {
    QFETCH(QString, code);
    QFETCH(QString, expected);
    auto *view = qobject_cast<ZorvanConnectView *>(open(Screen::Study)->activeView());
    // Disabled first, as during a call, so the final check proves that the handler enabled the
    // controls again.
    view->procDisableInterface();
    view->onServiceCallFault(Fault{code, u"Connection refused"_s});
    ZorvanAlert *alert = ZorvanAlertMgr::alertPopUp();
    QVERIFY(alert->isOpen());
    QVERIFY(alert->isModal());
    QCOMPARE(alert->errorText(), expected);
    QCOMPARE(alert->openedOver(), view);
    QVERIFY(!view->isBusy());
}

// The prefix depends on the service and not on the screen: Doctor and Radiologist both show
// ServiceMedecin. The expected texts are the English ones selected by init().
void TestSignIn::screenFaultShowsPrefixedText_data() {
    QTest::addColumn<Screen>("screen");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("expected");
    QTest::newRow("Study, other fault")
        << Screen::Study << u"s:Server"_s << u"ServiceConnexion: Connection refused"_s;
    QTest::newRow("Doctor, time-out")
        << Screen::Doctor << u"Client.Error.Timeout"_s << u"ServiceMedecin: Request Time out"_s;
    QTest::newRow("Radiologist, other fault") << Screen::Radiologist << u"Client.Error.Response"_s
                                              << u"ServiceMedecin: The server's answer cannot be read."_s;
}

// None of these faults says that the server could not be reached, so the other scheme is not
// tried: no timer runs, the one fallback stays available and the stored scheme doesn't change.
void TestSignIn::screenFaultShowsPrefixedText() {
    QFETCH(Screen, screen);
    QFETCH(QString, code);
    QFETCH(QString, expected);
    auto *view = qobject_cast<ZorvanConnectView *>(open(screen)->activeView());
    view->procDisableInterface();
    view->serviceFault(FaultEvent{Fault{code, u"Connection refused"_s}});
    QCOMPARE(ZorvanAlertMgr::alertPopUp()->errorText(), expected);
    QVERIFY(!view->isBusy());
    QVERIFY(!view->retryTimer()->isActive());
    QVERIFY(view->tryOtherProtocole());
    QCOMPARE(AppSettings::bSSLFirst(), false);
}

void TestSignIn::studyDemoOpensSampleExam() {
    AppSettings::setBDemoMode(true);
    auto *view = qobject_cast<StudyView *>(open(Screen::Study)->activeView());
    view->findChild<QPushButton *>(u"BTN_Connexion"_s)->click(); // fields empty: no check
    QVERIFY(!Toast::isShown());
    QCOMPARE(m_nav->activeView()->viewName(), u"VIEW_StudyBoard"_s);
    const auto data = recordCast<CustomDataForView>(m_nav->activeView()->data().value<RecordPtr>());
    QVERIFY(data);
    // The board receives the very record that the Study screen keeps for its next view, not a
    // second one with equal content.
    QCOMPARE(data, view->dataForNextView());
    QCOMPARE(data->_context()->_sRootUrl(), u"samples"_s);
    QCOMPARE(data->_context()->_index(), 0);
    QCOMPARE(data->_context()->_tabBarVisible(), view->tabBarVisible());
    QCOMPARE(data->_examen()->m_sNumeroExamen(), Utils::buildExamDemo()->m_sNumeroExamen());
}

// One true flag is enough to open the board. A message replaces the report only when it is not
// empty and the board opens, which is why the patient file row keeps the server's report although
// it carries a message.
void TestSignIn::studyResult_data() {
    QTest::addColumn<bool>("connexionExamen");
    QTest::addColumn<bool>("examenUnique");
    QTest::addColumn<OptText>("message");
    QTest::addColumn<bool>("board");
    QTest::addColumn<QString>("report");
    QTest::newRow("one exam") << true << false << OptText() << true << u"server report"_s;
    QTest::newRow("single exam of a file") << false << true << OptText(u""_s) << true << u"server report"_s;
    QTest::newRow("one exam, message replaces report")
        << true << true << OptText(u"See the letter"_s) << true << u"See the letter"_s;
    QTest::newRow("patient file") << false << false << OptText(u"ignored"_s) << false << u"server report"_s;
}

void TestSignIn::studyResult() {
    QFETCH(bool, connexionExamen);
    QFETCH(bool, examenUnique);
    QFETCH(OptText, message);
    QFETCH(bool, board);
    QFETCH(QString, report);
    // Stored before the click, because the call takes its scheme at that moment. The setting is
    // turned round again before the result arrives.
    AppSettings::setBSSLFirst(true);
    auto *view = qobject_cast<StudyView *>(open(Screen::Study)->activeView());
    field(view, "TXT_Identifiant")->setText(u"jdoe"_s);
    field(view, "TXT_Password")->setText(u"secret"_s);
    view->findChild<QPushButton *>(u"BTN_Connexion"_s)->click();
    QVERIFY(view->isBusy());
    QCOMPARE(view->headerUrlEnCours(), u"https://"_s);
    // The scheme of the call, the server address read at the result.
    AppSettings::setBSSLFirst(false);
    AppSettings::setSServerURL(u"images.example"_s);
    const RetourExamenPtr result = examResult(u"RET_OK"_s, connexionExamen, examenUnique, message);
    view->onConnexionPatientResult(result);
    QVERIFY(!view->isBusy());
    QCOMPARE(result->m_Examen()->m_sContenuCompteRendu(), report);
    View *top = m_nav->activeView();
    if (board) {
        QCOMPARE(top->viewName(), u"VIEW_StudyBoard"_s);
        const auto data = recordCast<CustomDataForView>(top->data().value<RecordPtr>());
        QCOMPARE(data->_examen(), result->m_Examen());
        // Both halves have a different origin: https was fixed when the call started, although the
        // setting now says http, and the host was changed after the click.
        QCOMPARE(data->_context()->_sRootUrl(), u"https://images.example"_s);
        QCOMPARE(field(view, "TXT_Password")->text(), u""_s);
        QVERIFY(field(view, "TXT_Password")->showsCaption());
    } else {
        QCOMPARE(top->viewName(), u"VIEW_StudySearch"_s);
        const auto p = recordCast<SearchPayload>(view->data().value<RecordPtr>());
        QVERIFY(p);
        // The list gets the same record that the sign-in view holds as its own data. Both sides
        // are brought to RecordPtr so that the pointers can be compared.
        QCOMPARE(top->data().value<RecordPtr>(), RecordPtr(p));
        QCOMPARE(p->modeRecherche(), u"MODE_DOSSIER"_s);
        QCOMPARE(p->sInfosDossier(), u"DOSSIER-7"_s);
        QVERIFY(!p->infosMedecin());
        QVERIFY(!p->infosPatient());
        // The password is cleared only on the way to the board. On the way to the search list it
        // stays in the field.
        QCOMPARE(field(view, "TXT_Password")->text(), u"secret"_s);
    }
    QCOMPARE(field(view, "TXT_Identifiant")->text(), u"jdoe"_s);
    QVERIFY(view->tryOtherProtocole());
}

// A refusal leaves both the typed password and the view stack alone. The alert shows the catalogue
// text for the code, and the French message sent with the answer must not appear.
void TestSignIn::studyRefusalKeepsFields() {
    auto *view = qobject_cast<StudyView *>(open(Screen::Study)->activeView());
    field(view, "TXT_Identifiant")->setText(u"jdoe"_s);
    field(view, "TXT_Password")->setText(u"wrong"_s);
    view->procDisableInterface();
    view->onConnexionPatientResult(examResult(u"RET_WRONG_ID"_s, false, false, u"Mot de passe faux"_s));
    QCOMPARE(ZorvanAlertMgr::alertPopUp()->errorText(), LocalizedStrings::text("ERROR_WRONG_ID"));
    QCOMPARE(field(view, "TXT_Password")->text(), u"wrong"_s);
    QCOMPARE(m_nav->length(), 1);
    QVERIFY(!view->isBusy());
}

void TestSignIn::studyFallsBackOncePerRun() {
    auto *view = qobject_cast<StudyView *>(open(Screen::Study)->activeView());
    // Fault, success, fault: the Study screen never makes the fallback available again.
    view->serviceFault(kRequestFault);
    QVERIFY(!view->tryOtherProtocole());
    // From http the retry tries https; the scheme is stored only once an answer came over it.
    QCOMPARE(view->retryScheme(), std::optional<bool>(true));
    QCOMPARE(AppSettings::bSSLFirst(), false);
    QVERIFY(view->retryTimer()->isActive());
    QCOMPARE(view->retryTimer()->interval(), 1000);
    QVERIFY(view->retryTimer()->isSingleShot());
    QVERIFY(!ZorvanAlertMgr::alertPopUp()->isOpen()); // the per-call handler shows the alert
    // Stopped before it fires, so no call goes out over https. That is why the result that follows
    // must leave the stored scheme at http.
    view->retryTimer()->stop();
    // A refusal is still an answer from the server. On the Doctor screen any result makes the
    // fallback available again, on this screen it doesn't, and the next fault proves the
    // difference.
    view->onConnexionPatientResult(examResult(u"RET_WRONG_ID"_s, false, false));
    // Closes the refusal's alert, so the text checked at the end belongs to the second fault.
    closeMessages();
    view->serviceFault(kRequestFault);
    QCOMPARE(AppSettings::bSSLFirst(), false);
    // With the fallback used up, the same fault no longer starts the timer and goes straight to
    // the prefixed alert.
    QVERIFY(!view->retryTimer()->isActive());
    QCOMPARE(ZorvanAlertMgr::alertPopUp()->errorText(),
             u"ServiceConnexion: "_s + LocalizedStrings::text("FAULT_REQUEST"));
}

void TestSignIn::doctorDemoOpensDemoList_data() {
    QTest::addColumn<Screen>("screen");
    QTest::newRow("Doctor") << Screen::Doctor;
    QTest::newRow("Radiologist") << Screen::Radiologist;
}

void TestSignIn::doctorDemoOpensDemoList() {
    QFETCH(Screen, screen);
    AppSettings::setBDemoMode(true);
    View *view = open(screen)->activeView();
    view->findChild<QPushButton *>(u"BTN_Connexion"_s)->click();
    auto *list = qobject_cast<StudySearchView *>(m_nav->activeView());
    QVERIFY(list);
    const auto p = recordCast<SearchPayload>(list->data().value<RecordPtr>());
    QVERIFY(p);
    // A payload without mode, doctor or file identifier is what the demo sends. The list then
    // fills itself with the demo exams.
    QVERIFY(!p->modeRecherche().has_value());
    QVERIFY(!p->infosMedecin());
    QVERIFY(!p->sInfosDossier().has_value());
    QVERIFY(!p->firstCall()); // cleared by the list's first activation
    QCOMPARE(list->nbExam(), int(Utils::buildExamListForDemo().size()));
    // Keeps the comparison above from passing with an empty demo list, where it would read 0
    // equals 0.
    QVERIFY(list->nbExam() > 0);
}

// The mode follows the screen, and a toast appears only for a message that is present and not
// empty.
void TestSignIn::doctorSuccessOpensList_data() {
    QTest::addColumn<Screen>("screen");
    QTest::addColumn<OptText>("message");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("toast");
    QTest::newRow("Doctor, no message") << Screen::Doctor << OptText() << u"MODE_PRESCRIPTEUR"_s << false;
    QTest::newRow("Doctor, empty message")
        << Screen::Doctor << OptText(u""_s) << u"MODE_PRESCRIPTEUR"_s << false;
    QTest::newRow("Radiologist, message")
        << Screen::Radiologist << OptText(u"Bienvenue"_s) << u"MODE_RADIOLOGUE"_s << true;
}

void TestSignIn::doctorSuccessOpensList() {
    QFETCH(Screen, screen);
    QFETCH(OptText, message);
    QFETCH(QString, mode);
    QFETCH(bool, toast);
    // The cast succeeds for both screens because RadiologistView derives from DoctorView.
    // bRadiologue() tells the two apart.
    auto *view = qobject_cast<DoctorView *>(open(screen)->activeView());
    QCOMPARE(view->bRadiologue(), screen == Screen::Radiologist);
    field(view, "TXT_Identifiant")->setText(u"drhouse"_s);
    field(view, "TXT_Password")->setText(u"secret"_s);
    view->procDisableInterface();
    // The list's own search is kept away from the network by demo mode.
    AppSettings::setBDemoMode(true);
    const RetourMedPtr result = medResult(u"RET_OK"_s, message);
    view->onConnexionMedecinResult(result);
    QCOMPARE(Toast::isShown(), toast);
    auto *list = qobject_cast<StudySearchView *>(m_nav->activeView());
    QVERIFY(list);
    const auto p = recordCast<SearchPayload>(view->data().value<RecordPtr>());
    QCOMPARE(list->data().value<RecordPtr>(), RecordPtr(p));
    QCOMPARE(p->modeRecherche(), mode);
    // The doctor record of the answer is passed on as the same object, first into the payload and
    // then into the list.
    QCOMPARE(p->infosMedecin(), result->m_rechMed());
    QVERIFY(!p->sInfosDossier().has_value());
    QVERIFY(!p->infosPatient());
    QCOMPARE(list->modeRecherche(), mode);
    QCOMPARE(list->infosMedecin(), result->m_rechMed());
    // Covered: password cleared, identifier kept, controls still disabled.
    QCOMPARE(field(view, "TXT_Password")->text(), u""_s);
    QVERIFY(field(view, "TXT_Password")->showsCaption());
    QCOMPARE(field(view, "TXT_Identifiant")->text(), u"drhouse"_s);
    // Unlike the Study screen, this one does not enable its controls when the result arrives. They
    // stay disabled while the list covers it, and the activation after popView() enables them.
    QVERIFY(view->isBusy());
    m_nav->popView();
    QCOMPARE(m_nav->activeView(), view);
    QVERIFY(!view->isBusy());
}

void TestSignIn::doctorRefusalAlerts() {
    auto *view = qobject_cast<DoctorView *>(open(Screen::Doctor)->activeView());
    field(view, "TXT_Identifiant")->setText(u"drhouse"_s);
    field(view, "TXT_Password")->setText(u"bad"_s);
    view->procDisableInterface();
    view->onConnexionMedecinResult(medResult(u"RET_WRONG_ID"_s, u"ignored"_s));
    QCOMPARE(ZorvanAlertMgr::alertPopUp()->errorText(), LocalizedStrings::text("ERROR_WRONG_ID"));
    QCOMPARE(field(view, "TXT_Identifiant")->text(), u"drhouse"_s);
    QCOMPARE(field(view, "TXT_Password")->text(), u"bad"_s);
    QVERIFY(!view->isBusy());
    QCOMPARE(m_nav->length(), 1);
}

void TestSignIn::doctorFallbackComesBackAfterResult() {
    auto *view = qobject_cast<DoctorView *>(open(Screen::Doctor)->activeView());
    view->serviceFault(kRequestFault);
    QCOMPARE(view->retryScheme(), std::optional<bool>(true));
    QVERIFY(view->retryTimer()->isActive());
    // The timer is stopped so that the test can deliver the retry's failure itself, at once and
    // without the network.
    view->retryTimer()->stop();
    // The retry fails the same way: alert, no further retry, and the scheme as it was.
    view->serviceFault(kRequestFault);
    QCOMPARE(AppSettings::bSSLFirst(), false);
    // After the second failure no scheme is left waiting to be tried, so a later call starts again
    // from the stored setting.
    QVERIFY(!view->retryScheme().has_value());
    QVERIFY(!view->retryTimer()->isActive());
    QCOMPARE(ZorvanAlertMgr::alertPopUp()->errorText(),
             u"ServiceMedecin: "_s + LocalizedStrings::text("FAULT_REQUEST"));
    closeMessages();
    // Any result makes it available again.
    view->onConnexionMedecinResult(medResult(u"RET_DB_CONNECT_ERR"_s));
    QVERIFY(view->tryOtherProtocole());
    closeMessages();
    view->serviceFault(kRequestFault);
    QCOMPARE(view->retryScheme(), std::optional<bool>(true));
    QVERIFY(view->retryTimer()->isActive());
    view->retryTimer()->stop();
}

// The views stand alone, without a navigator. Doctor and Radiologist share a base class, so a flag
// kept per class and not per object would show up here as a change in the second view.
void TestSignIn::fallbackFlagsAreIndependent() {
    DoctorView doctor;
    RadiologistView radiologist;
    StudyView study;
    doctor.serviceFault(kRequestFault);
    doctor.retryTimer()->stop();
    QCOMPARE(doctor.retryScheme(), std::optional<bool>(true));
    QVERIFY(!radiologist.retryScheme().has_value());
    QVERIFY(!doctor.tryOtherProtocole());
    QVERIFY(radiologist.tryOtherProtocole());
    QVERIFY(study.tryOtherProtocole());
}

void TestSignIn::retryReadsFieldsWhenItFires() {
    auto *view = qobject_cast<StudyView *>(open(Screen::Study)->activeView());
    field(view, "TXT_Identifiant")->setText(u"jdoe"_s);
    field(view, "TXT_Password")->setText(u"secret"_s);
    view->serviceFault(kRequestFault);
    QVERIFY(view->retryTimer()->isActive());
    // Emptied during the wait: the retry gives the toast and makes no call.
    field(view, "TXT_Password")->setText(u""_s);
    // The retry waits 1000 ms, so the limit of 3000 ms leaves room for a slow machine.
    QTRY_VERIFY_WITH_TIMEOUT(Toast::isShown(), 3000);
    QVERIFY(!view->isBusy());
    closeMessages();

    // Filled: the retry starts the call with the other scheme.
    auto *doctor = qobject_cast<DoctorView *>(open(Screen::Doctor)->activeView());
    field(doctor, "TXT_Identifiant")->setText(u"drhouse"_s);
    field(doctor, "TXT_Password")->setText(u"secret"_s);
    const bool before = AppSettings::bSSLFirst();
    // Connected after the screen's own handler, so it sees the state right after the retry.
    bool busyAfterRetry = false;
    int fired = 0;
    // Qt calls directly connected slots in the order of connection. The lambda captures locals by
    // reference, which is fine as long as the timer doesn't fire after this function has returned.
    connect(doctor->retryTimer(), &QTimer::timeout, this, [&] {
        ++fired;
        busyAfterRetry = doctor->isBusy();
    });
    doctor->serviceFault(kRequestFault);
    // The expected scheme is the opposite of the stored one, so the check holds whichever scheme
    // the setting starts with.
    QCOMPARE(doctor->retryScheme(), std::optional<bool>(!before));
    // The controls stay usable during the wait and are disabled only when the retry starts its
    // call. This is what lets the user change the fields before it fires.
    QVERIFY(!doctor->isBusy());
    QTRY_COMPARE_WITH_TIMEOUT(fired, 1, 3000);
    QVERIFY(busyAfterRetry);
    // The call to the closed port fails; its per-call handler shows the text and enables.
    QTRY_VERIFY_WITH_TIMEOUT(!doctor->isBusy(), 10000);
    QVERIFY(ZorvanAlertMgr::alertPopUp()->isOpen());
}

// The moc output has to be included here because classes with Q_OBJECT are defined in a source
// file and not in a header.
QTEST_MAIN(TestSignIn)
#include "tst_signin.moc"

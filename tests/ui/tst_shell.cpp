// The application shell: start-up order and language, tabs and their first screens, saved state
// across a restart (and refused saved states), fault routing, the error message of a fault,
// the device profile and the splash geometry.
#include "components/ZorvanAlert.h"
#include "components/ZorvanAlertMgr.h"
#include "services/soap/Fault.h"
#include "services/soap/FaultText.h"
#include "shell/DeviceInfo.h"
#include "shell/Mirelo.h"
#include "shell/SplashScreen.h"
#include "shell/TabBar.h"
#include "shell/Transition.h"
#include "shell/View.h"
#include "shell/ViewNavigator.h"
#include "shell/ViewRegistry.h"
#include "utils/AppPaths.h"
#include "utils/LocalizedStrings.h"
#include "utils/ServiceManager.h"
#include "valueObjects/AppSettings.h"
#include "valueObjects/CustomContext.h"
#include "valueObjects/CustomDataForView.h"
#include "valueObjects/Examen.h"
#include "valueObjects/RecordJson.h"
#include "valueObjects/RecordTypeRegistry.h"
#include "wiring/AppWiring.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace mirelo;
using namespace Qt::StringLiterals;

namespace {

// A board-like screen that listens for service faults.
class ListeningView : public View {
    Q_OBJECT
public:
    ListeningView() { setObjectName(u"VIEW_Listening"_s); }
    void serviceFault(const FaultEvent &event) override { received.append(event.fault.faultCode); }
    QStringList received;
};

// Hides the tab bar from its constructor, so the bar has to go as soon as this screen is active,
// and come back when another one is.
class NoTabBarView : public View {
    Q_OBJECT
public:
    NoTabBarView() {
        setObjectName(u"VIEW_NoTabBar"_s);
        setTabBarVisible(false);
    }
};

QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// QVERIFY leaves only this function when the file can't be opened: the test is marked as failed,
// but its caller goes on. The bytes are written out when the function returns, because the QFile
// closes itself at its end.
void writeAll(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Wraps an exam and its context as one payload. The variant is made of the base type RecordPtr,
// the type NamedFields::record() hands back. With E42 and 4, the restart test reads _examen with
// the number E42 and _context with _index 4.
QVariant boardPayload(const QString &number, int index) {
    auto exam = Examen::create();
    exam->set_m_sNumeroExamen(number);
    return QVariant::fromValue<RecordPtr>(
        CustomDataForView::create(exam, CustomContext::create(index, true, u"https://pacs.example"_s)));
}

// A saved state of our own form, with the Study stack given; the other stacks hold their first
// screens.
QByteArray savedState(const QJsonArray &studyStack, const QString &application = u"Mirelo"_s,
                      int version = 1) {
    auto first = [](const QString &name) {
        return QJsonArray{QJsonObject{{u"view"_s, name}, {u"data"_s, {}}}};
    };
    QJsonObject stacks{{u"VIEWTAB_Study"_s, studyStack},
                       {u"VIEWTAB_Doctor"_s, first(u"VIEW_Doctor"_s)},
                       {u"VIEWTAB_Radiologist"_s, first(u"VIEW_Radiologist"_s)},
                       {u"VIEWTAB_Settings"_s, first(u"VIEW_Settings"_s)}};
    // The application name and the version are parameters because the refusal tests spoil one of
    // them at a time and leave the rest of the document valid.
    return QJsonDocument(QJsonObject{{u"application"_s, application},
                                     {u"kind"_s, u"savedState"_s},
                                     {u"version"_s, version},
                                     {u"selectedTab"_s, u"VIEWTAB_Study"_s},
                                     {u"stacks"_s, stacks}})
        .toJson();
}

QJsonObject entry(const QString &name, const QJsonValue &data = {}) {
    return QJsonObject{{u"view"_s, name}, {u"data"_s, data}};
}

} // namespace

// Tests that need a shell build it on the stack, and some build two or three to replay a restart.
// What outlives a shell, namely the saved state, the stored language and the shared alert, is
// reset between tests by init() and cleanup().
class TestShell : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startUpLanguage_data();
    void startUpLanguage();
    void startUpConfiguresProcess();
    void fourTabsWithTheirFirstScreens();
    void selectingATabActivatesItsTopScreen();
    void tabBarFollowsTheActiveScreen();
    void stacksComeBackAfterARestart();
    void goingToTheBackgroundSavesTheStacks();
    void refusedSavedStateStartsClean_data();
    void refusedSavedStateStartsClean();
    void faultGoesToTheSelectedTabsActiveScreen();
    void faultWithNoSelectedTabIsDropped();
    void errorMessage_data();
    void errorMessage();
    void clientFaultsReadInBothLanguages_data();
    void clientFaultsReadInBothLanguages();
    void displayErrorMessageOpensTheAlertOverTheContainer();

    void deviceProfile_data();
    void deviceProfile();
    void deviceFromArguments();
    void splashLetterbox_data();
    void splashLetterbox();

private:
    QTemporaryDir m_dataDir;
};

// The two test screens are registered by name because pushView() and a saved state refer to
// screens by their names; a state that holds VIEW_Listening could not be restored before this.
void TestShell::initTestCase() {
    AppWiring::install();
    QVERIFY(m_dataDir.isValid());
    AppPaths::setDataDir(m_dataDir.path());
    AppSettings::setPreferredLanguagesProvider([] { return QStringList{u"en-GB"_s}; });
    ViewRegistry::registerView<ListeningView>(u"VIEW_Listening"_s);
    ViewRegistry::registerView<NoTabBarView>(u"VIEW_NoTabBar"_s);
}

void TestShell::init() {
    Transition::setInstant(true);
    QFile::remove(Mirelo::savedStatePath());
    QFile::remove(Mirelo::savedStatePath() + u".bad"_s);
    AppSettings::setILanguageIndex(0);
}

void TestShell::cleanup() {
    ZorvanAlertMgr::alertPopUp()->close();
    // Objects given to deleteLater() are deleted only when their event is handled. No event loop
    // runs here, so the waiting events are sent by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Only index 1 gives French; 0 and values outside the list, here 2 and -1, end in English.
void TestShell::startUpLanguage_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("studyTab");
    QTest::newRow("1 is French") << 1 << u"fr_FR"_s << u"Examens"_s << u"Examen"_s;
    QTest::newRow("0 is English") << 0 << u"en_US"_s << u"Exams"_s << u"Study"_s;
    QTest::newRow("2 is English") << 2 << u"en_US"_s << u"Exams"_s << u"Study"_s;
    QTest::newRow("-1 is English") << -1 << u"en_US"_s << u"Exams"_s << u"Study"_s;
}

void TestShell::startUpLanguage() {
    QFETCH(int, index);
    QFETCH(QString, locale);
    QFETCH(QString, title);
    QFETCH(QString, studyTab);
    // The other language first, so that the start-up has to change it.
    LocalizedStrings::setLanguageIndex(index == 1 ? 0 : 1);
    AppSettings::setILanguageIndex(index);
    Mirelo app;
    QCOMPARE(LocalizedStrings::currentLocale(), locale);
    QCOMPARE(LocalizedStrings::text("TITLE_SEARCH"), title);
    QCOMPARE(app.tabBar()->button(0)->text(), studyTab);
}

void TestShell::startUpConfiguresProcess() {
    Mirelo app;
    QCOMPARE(app.objectName(), u"APP_Mirelo"_s);
    QCOMPARE(Mirelo::instance(), &app);
    // In milliseconds: 900000 is 15 minutes, the time a transfer may go without any data before Qt
    // aborts it.
    QCOMPARE(Mirelo::networkAccess()->transferTimeout(), 900000);
    QVERIFY(Mirelo::gestureModeEnabled());
    // Screens made before and after the switch both take multi-touch.
    QVERIFY(app.VIEWTAB_Study->firstView()->testAttribute(Qt::WA_AcceptTouchEvents));
    QVERIFY(app.VIEWTAB_Study->pushView(u"VIEW_Listening"_s)->testAttribute(Qt::WA_AcceptTouchEvents));
    // The eight record types, registered in their order.
    const QStringList kinds{u"LoginCredentials"_s, u"AppSettings"_s,  u"Examen"_s,     u"ImageResu"_s,
                            u"Patient"_s,          u"RetourExamen"_s, u"SerieImage"_s, u"Criteria"_s};
    // Only the first eight names are compared, so further types may be registered after these
    // without failing the test; recordTypeNames() below has to match exactly.
    QCOMPARE(RecordTypeRegistry::registeredNames().mid(0, kinds.size()), kinds);
    QCOMPARE(AppWiring::recordTypeNames(), kinds);
    QCOMPARE(app.palette().color(QPalette::Window), QColor(Qt::black));
}

// The name of a tab, its first screen and the object found by that name have to agree, because a
// saved state refers to tabs and screens by name alone.
void TestShell::fourTabsWithTheirFirstScreens() {
    Mirelo app;
    const QList<std::pair<ViewNavigator *, QString>> expected{
        {app.VIEWTAB_Study, u"VIEW_Study"_s},
        {app.VIEWTAB_Doctor, u"VIEW_Doctor"_s},
        {app.VIEWTAB_Radiologist, u"VIEW_Radiologist"_s},
        {app.VIEWTAB_Settings, u"VIEW_Settings"_s}};
    QCOMPARE(app.tabs().size(), 4);
    for (const auto &[tab, first] : expected) {
        QVERIFY(tab);
        QCOMPARE(app.tabByName(tab->objectName()), tab);
        QCOMPARE(tab->length(), 1);
        QCOMPARE(tab->firstView()->viewName(), first);
        QCOMPARE(tab->firstView()->objectName(), first);
        QCOMPARE(app.findChild<View *>(first), tab->firstView());
    }
    // The very first start selects the Study tab.
    QCOMPARE(app.selectedTab(), app.VIEWTAB_Study);
    // The sign-in screens stay alive while covered.
    for (ViewNavigator *t : {app.VIEWTAB_Study, app.VIEWTAB_Doctor, app.VIEWTAB_Radiologist})
        QCOMPARE(t->firstView()->destructionPolicy(), View::DestructionPolicy::Never);
}

// Goes from Study to Doctor and back with a second screen on the Doctor stack. The top screen of
// the selected tab is active; covered screens and other tabs are kept, inactive.
void TestShell::selectingATabActivatesItsTopScreen() {
    Mirelo app;
    View *study = app.VIEWTAB_Study->firstView();
    View *doctor = app.VIEWTAB_Doctor->firstView();
    QVERIFY(study->isActive());
    QVERIFY(!doctor->isActive());
    QSignalSpy doctorActivations(doctor, &View::viewActivate);
    QTest::mouseClick(app.tabBar()->button(1), Qt::LeftButton);
    QCOMPARE(app.selectedTab(), app.VIEWTAB_Doctor);
    QCOMPARE(app.activeView(), doctor);
    QVERIFY(!study->isActive());
    QCOMPARE(doctorActivations.count(), 1);
    // Each tab keeps its own stack.
    View *pushed = app.VIEWTAB_Doctor->pushView(u"VIEW_Listening"_s);
    app.setSelectedTab(app.VIEWTAB_Study);
    QVERIFY(!pushed->isActive());
    app.setSelectedTab(app.VIEWTAB_Doctor);
    QCOMPARE(app.activeView(), pushed);
    QVERIFY(pushed->isActive());
    // Still 1: coming back to the tab activated the pushed screen on top, not the covered first
    // screen.
    QCOMPARE(doctorActivations.count(), 1);
}

// The bar follows the active screen and not the tab: each switch, push and pop has to apply the
// choice of the new top screen. Study keeps VIEW_NoTabBar on top while Settings is shown, so the
// bar goes away again on return.
void TestShell::tabBarFollowsTheActiveScreen() {
    Mirelo app;
    app.resize(480, 800);
    app.show();
    QVERIFY(app.tabBarVisible());
    app.VIEWTAB_Study->pushView(u"VIEW_NoTabBar"_s);
    QVERIFY(!app.tabBarVisible());
    app.setSelectedTab(app.VIEWTAB_Settings);
    QVERIFY(app.tabBarVisible());
    app.setSelectedTab(app.VIEWTAB_Study);
    QVERIFY(!app.tabBarVisible());
    app.VIEWTAB_Study->popView();
    QVERIFY(app.tabBarVisible());
}

// Three shells in a row share the saved state. The first closes with two screens each on Study and
// Doctor, the second must show them and then closes on Settings, and the third reads what the
// second wrote, so a restored stack also survives a second save.
void TestShell::stacksComeBackAfterARestart() {
    {
        Mirelo first;
        first.VIEWTAB_Study->pushView(u"VIEW_Listening"_s, boardPayload(u"E42"_s, 4));
        first.VIEWTAB_Doctor->pushView(
            u"VIEW_Listening"_s,
            QVariantMap{{u"firstCall"_s, false}, {u"modeRecherche"_s, u"MODE_PRESCRIPTEUR"_s}});
        first.setSelectedTab(first.VIEWTAB_Doctor);
        first.setSelectedTab(first.VIEWTAB_Study);
        first.close();
        QVERIFY(QFile::exists(Mirelo::savedStatePath()));
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    Mirelo second;
    QCOMPARE(second.restoreError(), QString());
    QCOMPARE(second.selectedTab(), second.VIEWTAB_Study);
    QCOMPARE(second.VIEWTAB_Study->length(), 2);
    View *board = second.activeView();
    QCOMPARE(board->viewName(), u"VIEW_Listening"_s);
    QVERIFY(board->isActive());
    QCOMPARE(second.VIEWTAB_Study->firstView()->viewName(), u"VIEW_Study"_s);
    const RecordPtr exam = NamedFields::record(board->field(u"_examen"_s));
    // The cast succeeds only if the record came back with its type, not as a plain map with the
    // same fields.
    QVERIFY(recordCast<Examen>(exam));
    QCOMPARE(exam->value(u"m_sNumeroExamen"), QVariant(u"E42"_s));
    QCOMPARE(NamedFields::field(board->field(u"_context"_s), u"_index"_s), QVariant(4));
    QCOMPARE(NamedFields::field(board->field(u"_context"_s), u"_sRootUrl"_s),
             QVariant(u"https://pacs.example"_s));
    QCOMPARE(second.VIEWTAB_Doctor->length(), 2);
    QCOMPARE(second.VIEWTAB_Doctor->viewAt(1)->field(u"modeRecherche"_s), QVariant(u"MODE_PRESCRIPTEUR"_s));
    QCOMPARE(second.VIEWTAB_Radiologist->length(), 1);

    // The selected tab comes back too.
    second.setSelectedTab(second.VIEWTAB_Settings);
    second.close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Mirelo third;
    QCOMPARE(third.selectedTab(), third.VIEWTAB_Settings);
    QCOMPARE(third.VIEWTAB_Study->length(), 2);
}

// A suspended application can be ended by the system without a close, so the state has to be on
// disk once it goes to the background. Pushing a screen alone doesn't write the file.
void TestShell::goingToTheBackgroundSavesTheStacks() {
    Mirelo app;
    app.VIEWTAB_Study->pushView(u"VIEW_Listening"_s, boardPayload(u"E1"_s, 0));
    QVERIFY(!QFile::exists(Mirelo::savedStatePath()));
    emit qApp->applicationStateChanged(Qt::ApplicationSuspended);
    QVERIFY(QFile::exists(Mirelo::savedStatePath()));
    const QJsonObject saved = QJsonDocument::fromJson(readAll(Mirelo::savedStatePath())).object();
    QCOMPARE(saved.value(u"stacks"_s).toObject().value(u"VIEWTAB_Study"_s).toArray().size(), 2);
    // The stacks hold patient names and reports: the file is its owner's alone, also when it
    // replaces a state that anyone could read.
    constexpr auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    constexpr auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    const QString path = Mirelo::savedStatePath();
    // The mask leaves out the flags for the current user, which Qt can report beside those for the
    // owner; with them in, the comparison with owner could fail.
    QCOMPARE(QFileInfo(path).permissions() & (owner | others), owner);
    // Opens the file to group and others on purpose. The save that follows has to end with owner
    // rights alone again, not keep the rights of the file it replaces.
    QVERIFY(QFile::setPermissions(path, owner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    emit qApp->applicationStateChanged(Qt::ApplicationSuspended);
    QCOMPARE(QFileInfo(path).permissions() & (owner | others), owner);
    QCOMPARE(QFileInfo(QFileInfo(path).absolutePath()).permissions() & others, QFileDevice::Permissions());
}

// Each row pairs the bytes of a bad file with a part of the error the shell has to report. The
// first rows are no JSON; then comes valid JSON which isn't a state of this application and
// version; the last are real states with a stack that can't be rebuilt.
void TestShell::refusedSavedStateStartsClean_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("why");
    const QByteArray good = savedState({entry(u"VIEW_Study"_s), entry(u"VIEW_Listening"_s)});
    QTest::newRow("truncated file") << good.left(good.size() / 2) << u"JSON error"_s;
    QTest::newRow("empty file") << QByteArray() << u"JSON error"_s;
    // The length is given because the first byte is zero: without it the text would end there and
    // the row would repeat the empty file.
    QTest::newRow("binary garbage") << QByteArray("\x00\x01\xff\xfe garbage", 13) << u"JSON error"_s;
    QTest::newRow("html page") << QByteArray("<html><body>503</body></html>") << u"JSON error"_s;
    QTest::newRow("foreign document")
        << savedState({entry(u"VIEW_Study"_s)}, u"Other"_s) << u"not a saved state"_s;
    QTest::newRow("later version") << savedState({entry(u"VIEW_Study"_s)}, u"Mirelo"_s, 2)
                                   << u"not a saved state"_s;
    QTest::newRow("json array") << QByteArray("[1,2,3]") << u"not a saved state"_s;
    QTest::newRow("unknown screen") << savedState({entry(u"VIEW_Study"_s), entry(u"VIEW_Removed"_s)})
                                    << u"unknown screen VIEW_Removed"_s;
    // VIEW_Doctor is a known screen, but the bottom of a stack has to be the tab's own first
    // screen, here VIEW_Study.
    QTest::newRow("first screen replaced")
        << savedState({entry(u"VIEW_Doctor"_s)}) << u"instead of VIEW_Study"_s;
    // The record type is known, but m_nReportStatus holds the text x. The error has to name the
    // screen whose payload was refused.
    QTest::newRow("payload of a wrong kind")
        << savedState({entry(u"VIEW_Study"_s),
                       entry(u"VIEW_Listening"_s,
                             QJsonObject{{u"$type"_s, u"Examen"_s}, {u"m_nReportStatus"_s, u"x"_s}})})
        << u"VIEW_Listening"_s;
}

// One bad entry refuses the state as a whole: each tab is left with its first screen alone. The
// bad file is moved aside, so the next start doesn't meet it again.
void TestShell::refusedSavedStateStartsClean() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, why);
    // Writes an address so that the settings file exists with a value of its own; the check for
    // empty bytes makes sure that the later comparison isn't between two unreadable files.
    AppSettings::setSServerURL(u"pacs.example:8443"_s);
    const QByteArray settingsBefore = readAll(AppSettings::storePath());
    QVERIFY(!settingsBefore.isEmpty());
    writeAll(Mirelo::savedStatePath(), bytes);

    Mirelo app;
    QVERIFY2(app.restoreError().contains(why), qPrintable(app.restoreError()));
    for (ViewNavigator *t : app.tabs())
        QCOMPARE(t->length(), 1);
    QCOMPARE(app.selectedTab(), app.VIEWTAB_Study);
    QVERIFY(app.activeView()->isActive());
    // Kept aside for diagnosis, and the settings untouched.
    QCOMPARE(readAll(Mirelo::savedStatePath() + u".bad"_s), bytes);
    QVERIFY(!QFile::exists(Mirelo::savedStatePath()));
    QCOMPARE(readAll(AppSettings::storePath()), settingsBefore);
    QCOMPARE(AppSettings::sServerURL(), u"pacs.example:8443"_s);
    // The next save writes a good state again.
    QVERIFY(app.saveState());
    Mirelo again;
    QCOMPARE(again.restoreError(), QString());
}

void TestShell::faultGoesToTheSelectedTabsActiveScreen() {
    Mirelo app;
    auto *board = static_cast<ListeningView *>(app.VIEWTAB_Doctor->pushView(u"VIEW_Listening"_s));
    app.setSelectedTab(app.VIEWTAB_Doctor);
    app.onServiceMedecinFault(FaultEvent{Fault{FaultCodes::Request, u"refused"_s}});
    app.onServiceConnexionFault(FaultEvent{Fault{FaultCodes::Timeout, u"slow"_s}});
    QCOMPARE(board->received, (QStringList{FaultCodes::Request, FaultCodes::Timeout}));
    // The same routing reached through the service access: the shell registered its callbacks
    // at start-up, so a fault fanned out by a proxy's listener arrives here, once per fault.
    ServiceManager::instance()->serviceMedecinFaultHandler(FaultEvent{Fault{u"s:Server"_s, u"down"_s}});
    // Two faults came by direct calls and one through the manager. A callback registered twice
    // would make this 4.
    QCOMPARE(board->received.size(), 3);
    QCOMPARE(board->received.last(), u"s:Server"_s);

    // The receiver is the active screen at the moment the fault arrives: after a switch to the
    // Settings tab, the settings screen gets it and ignores it.
    app.setSelectedTab(app.VIEWTAB_Settings);
    app.onServiceMedecinFault(FaultEvent{Fault{FaultCodes::Request, u"late"_s}});
    QCOMPARE(board->received.size(), 3);
    // The shell only routes: no alert opens when the receiver ignores the fault.
    QVERIFY(!ZorvanAlertMgr::alertPopUp()->isOpen());
}

void TestShell::faultWithNoSelectedTabIsDropped() {
    Mirelo app;
    auto *board = static_cast<ListeningView *>(app.VIEWTAB_Study->pushView(u"VIEW_Listening"_s));
    app.setSelectedIndex(-1);
    QCOMPARE(app.selectedTab(), nullptr);
    QCOMPARE(app.activeView(), nullptr);
    app.onServiceConnexionFault(FaultEvent{Fault{FaultCodes::Request, u"nobody"_s}});
    QVERIFY(board->received.isEmpty());
    app.setSelectedTab(app.VIEWTAB_Study);
    app.onServiceConnexionFault(FaultEvent{Fault{FaultCodes::Request, u"somebody"_s}});
    // 1 and not 2: the fault that came while no tab was selected isn't kept and delivered later.
    QCOMPARE(board->received.size(), 1);
}

void TestShell::errorMessage_data() {
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("client time-out") << u"ServiceMedecin"_s << FaultCodes::Timeout << u"Operation timed out"_s
                                     << u"ServiceMedecin: Request Time out"_s;
    QTest::newRow("upper case") << u"ServiceConnexion"_s << u"SERVER.TIMEOUT"_s << u"x"_s
                                << u"ServiceConnexion: Request Time out"_s;
    QTest::newRow("mixed case inside")
        << u"ServiceMedecin"_s << u"a.TimeOut.b"_s << u"x"_s << u"ServiceMedecin: Request Time out"_s;
    QTest::newRow("request failure")
        << u"ServiceConnexion"_s << FaultCodes::Request << u"Connection refused"_s
        << u"ServiceConnexion: The server cannot be reached. Check the server address in Settings, and the network."_s;
    QTest::newRow("the server's own fault keeps its text")
        << u"ServiceConnexion"_s << u"s:Server"_s << u"Base indisponible"_s
        << u"ServiceConnexion: Base indisponible"_s;
    QTest::newRow("time out with a blank is no time-out")
        << u"ServiceMedecin"_s << u"Time out"_s << u"late"_s << u"ServiceMedecin: late"_s;
    QTest::newRow("empty fault") << u"ServiceMedecin"_s << QString() << QString() << u"ServiceMedecin: "_s;
}

void TestShell::errorMessage() {
    QFETCH(QString, prefix);
    QFETCH(QString, code);
    QFETCH(QString, text);
    QFETCH(QString, message);
    QCOMPARE(Mirelo::errorMessage(prefix, FaultEvent{Fault{code, text}}), message);
}

void TestShell::clientFaultsReadInBothLanguages_data() {
    QTest::addColumn<QString>("code");
    for (const QString &code : {FaultCodes::Request, FaultCodes::Timeout, FaultCodes::Certificate,
                                FaultCodes::Description, FaultCodes::Response, FaultCodes::Handler})
        QTest::newRow(qPrintable(code)) << code;
}

// Each fault code of the client has a text of its own in English and in French, and the
// technical detail (here an address and Qt's error) never reaches the user.
void TestShell::clientFaultsReadInBothLanguages() {
    QFETCH(QString, code);
    const Fault fault{code, u"HTTP request to http://127.0.0.1:9/x failed: Connection refused"_s};
    LocalizedStrings::setLanguageIndex(0);
    const QString english = FaultText::forUser(fault);
    LocalizedStrings::setLanguageIndex(1);
    const QString french = FaultText::forUser(fault);
    // English is back before the first check, because a failing QVERIFY leaves the function at
    // once and the texts would stay French for what runs next.
    LocalizedStrings::setLanguageIndex(0);
    QVERIFY(!english.isEmpty());
    QVERIFY(!french.isEmpty());
    QVERIFY(english != french);
    // startsWith and not equality, since a certificate fault adds its reason after the catalogue
    // text.
    QVERIFY(english.startsWith(LocalizedStrings::text(FaultText::catalogueKey(code))));
    // A refused certificate keeps the reason after the readable text; the others keep nothing.
    if (code != FaultCodes::Certificate)
        QVERIFY(!english.contains(u"127.0.0.1"_s) && !french.contains(u"127.0.0.1"_s));
}

// displayErrorMessage() is static and gets no window, so the shell it opens over has to be found
// from the running application. One alert serves both faults: after the second call the pointer is
// the same and only the text is new.
void TestShell::displayErrorMessageOpensTheAlertOverTheContainer() {
    Mirelo app;
    app.resize(480, 800);
    app.show();
    Mirelo::displayErrorMessage(u"ServiceMedecin"_s, FaultEvent{Fault{FaultCodes::Timeout, u"t"_s}});
    ZorvanAlert *alert = ZorvanAlertMgr::alertPopUp();
    QVERIFY(alert->isOpen());
    QVERIFY(alert->isModal());
    QCOMPARE(alert->openedOver(), &app);
    QCOMPARE(alert->errorText(), u"ServiceMedecin: Request Time out"_s);
    // A second fault only replaces the text of the open alert.
    Mirelo::displayErrorMessage(u"ServiceConnexion"_s, FaultEvent{Fault{FaultCodes::Request, u"refused"_s}});
    QCOMPARE(ZorvanAlertMgr::alertPopUp(), alert);
    QCOMPARE(
        alert->errorText(),
        u"ServiceConnexion: The server cannot be reached. Check the server address in Settings, and the network."_s);
}

// Logical size is pixels divided by dpi / 160 and rounded: at 264 dpi the factor is 1.65, so 1536
// becomes 930.9 and then 931, and 2048 becomes 1241. At 132 dpi it is 0.825, which gives 768x1024
// the same 931x1241. Rows that are not valid carry dummy values in the last two columns, as the
// test returns before comparing them.
void TestShell::deviceProfile_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("large");
    QTest::addColumn<QSize>("logical");
    QTest::newRow("phone") << u"480x800@160"_s << true << false << QSize(480, 800);
    QTest::newRow("tablet 264 portrait") << u"1536x2048@264"_s << true << true << QSize(931, 1241);
    QTest::newRow("tablet 264 landscape") << u"2048x1536@264"_s << true << true << QSize(1241, 931);
    QTest::newRow("tablet 132") << u"768x1024@132"_s << true << true << QSize(931, 1241);
    QTest::newRow("tablet size, other dpi") << u"1536x2048@132"_s << true << false << QSize(1862, 2482);
    QTest::newRow("upper-case X and blanks") << u" 768 X 1024 @ 132 "_s << true << true << QSize(931, 1241);
    QTest::newRow("no dpi") << u"480x800"_s << false << false << QSize();
    QTest::newRow("zero dpi") << u"480x800@0"_s << false << false << QSize();
    QTest::newRow("negative") << u"-480x800@160"_s << false << false << QSize();
    QTest::newRow("huge") << u"99999x800@160"_s << false << false << QSize();
    QTest::newRow("words") << u"tablet"_s << false << false << QSize();
}

void TestShell::deviceProfile() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(bool, large);
    QFETCH(QSize, logical);
    const auto d = DeviceInfo::parse(text);
    QCOMPARE(d.ok(), valid);
    if (!valid) {
        QVERIFY(d.error().contains(u"device profile"_s));
        return;
    }
    QCOMPARE(d->isLargeScreen(), large);
    QCOMPARE(d->logicalSize(), logical);
    QCOMPARE(d->scaleFactor(), d->dpi() / 160.0);
}

// Both spellings are accepted, the value as the next argument or after an equals sign. No option
// at all isn't an error: found is false and the result is still good. An option without its value
// is an error.
void TestShell::deviceFromArguments() {
    bool found = false;
    auto d = DeviceInfo::fromArguments({u"mirelo"_s, u"--device"_s, u"2048x1536@264"_s}, &found);
    QVERIFY(found && d.ok());
    QCOMPARE(d->toString(), u"2048x1536@264"_s);
    d = DeviceInfo::fromArguments({u"mirelo"_s, u"--device=768x1024@132"_s}, &found);
    QVERIFY(found && d.ok() && d->isLargeScreen());
    d = DeviceInfo::fromArguments({u"mirelo"_s, u"--device"_s}, &found);
    QVERIFY(!d.ok());
    d = DeviceInfo::fromArguments({u"mirelo"_s}, &found);
    QVERIFY(!found && d.ok());
    DeviceInfo::setCurrent(DeviceInfo(768, 1024, 132));
    QVERIFY(DeviceInfo::current().isLargeScreen());
    // The override is global, so it is taken back for the tests that follow.
    DeviceInfo::resetCurrent();
}

// The picture is scaled by the smaller of the two ratios and centred, with fractions cut off. For
// 480x800 in 931x1241 the ratios are 1.94 and 1.55: the height fills 1241, the width is 744.6 and
// becomes 744, and the left bar is (931 - 744) / 2 = 93. For 800x400 in 400x800 the ratio is 0.5,
// so a 400x200 picture starts at y = 300.
void TestShell::splashLetterbox_data() {
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("area");
    QTest::addColumn<QRect>("expected");
    QTest::newRow("same shape") << QSize(480, 800) << QSize(480, 800) << QRect(0, 0, 480, 800);
    QTest::newRow("wider area: bars left and right")
        << QSize(480, 800) << QSize(931, 1241) << QRect(93, 0, 744, 1241);
    QTest::newRow("landscape area") << QSize(480, 800) << QSize(800, 480) << QRect(256, 0, 288, 480);
    QTest::newRow("taller area: bars above and below")
        << QSize(800, 400) << QSize(400, 800) << QRect(0, 300, 400, 200);
    QTest::newRow("empty area") << QSize(480, 800) << QSize() << QRect();
}

void TestShell::splashLetterbox() {
    QFETCH(QSize, picture);
    QFETCH(QSize, area);
    QFETCH(QRect, expected);
    QCOMPARE(SplashScreen::letterboxRect(picture, area), expected);
    if (area.isEmpty())
        return;
    const QImage img = SplashScreen::render(area, 1.0).toImage();
    QCOMPARE(img.size(), area);
    QCOMPARE(QColor(img.pixel(0, 0)), QColor(Qt::black));
    QCOMPARE(QColor(img.pixel(area.width() - 1, area.height() - 1)), QColor(Qt::black));
}

QTEST_MAIN(TestShell)
#include "tst_shell.moc"

// Grabs the screens of the application offscreen into PNG files, in both languages: the shell's
// (the settings screen, a toast over it, the alert over the application, the splash) on the
// phone and on both reference tablets, and the sign-in screens, the exam list and the search
// form on the phone and on the large tablet upright and sideways; the list is the demo list. Files go to
// MIRELO_SCREENSHOT_DIR, or screenshots/ in the working folder.
#include "components/CaptionTextInput.h"
#include "components/ZorvanAlert.h"
#include "components/ZorvanAlertMgr.h"
#include "services/soap/Fault.h"
#include "shell/Mirelo.h"
#include "shell/SplashScreen.h"
#include "shell/Transition.h"
#include "shell/ViewNavigator.h"
#include "utils/AppPaths.h"
#include "utils/LocalizedStrings.h"
#include "utils/Toast.h"
#include "valueObjects/AppSettings.h"
#include "views/SearchView.h"
#include "views/SettingsView.h"
#include "views/StudySearchView.h"
#include "views/StudyView.h"
#include "wiring/AppWiring.h"

#include "ScreenshotFiles.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace mirelo;
using namespace Qt::StringLiterals;

using namespace mirelo::screenshots;

namespace {
enum Scene { Shell, SignIn };
}

class TestScreenshots : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void screens_data();
    void screens();

private:
    void shell(Mirelo &app, const DeviceInfo &device, const QString &tag);
    void signIn(Mirelo &app, const DeviceInfo &device, const QString &tag);

    QTemporaryDir m_dataDir;
    QString m_firstServerUrl; // that of a fresh profile, which the sign-in rows show
};

void TestScreenshots::initTestCase() {
    AppWiring::install();
    QVERIFY(m_dataDir.isValid());
    AppPaths::setDataDir(m_dataDir.path());
    AppSettings::setPreferredLanguagesProvider([] { return QStringList{u"en-US"_s}; });
    Transition::setInstant(true);
    QVERIFY(QDir().mkpath(outputDir()));
    m_firstServerUrl = AppSettings::sServerURL();
}

void TestScreenshots::screens_data() {
    addDeviceColumns();
    const std::pair<const char *, DeviceInfo> phone{"phone", DeviceInfo(480, 800, 160)},
        phoneLarge{"phone320large", DeviceInfo(720, 1280, 320)},
        tablet{"tablet264", DeviceInfo(1536, 2048, 264)},
        landscape{"tablet264land", DeviceInfo(2048, 1536, 264)};
    addDeviceRows("shell", Shell,
                  {phone, phoneLarge, tablet, landscape, {"tablet132", DeviceInfo(768, 1024, 132)}});
    addDeviceRows("sign-in", SignIn, {phone, phoneLarge, tablet, landscape});
}

void TestScreenshots::screens() {
    QFETCH(int, scene);
    QFETCH(DeviceInfo, device);
    QFETCH(int, language);
    QFETCH(QString, tag);
    const TextScale text(TextScale::forTag(tag));
    DeviceInfo::setCurrent(device);
    AppSettings::setILanguageIndex(language);
    AppSettings::setSServerURL(scene == SignIn ? m_firstServerUrl
                               : language == 1 ? u""_s
                                               : u"pacs.hopital-demo.example"_s);
    AppSettings::setBDemoMode(false);
    QFile::remove(Mirelo::savedStatePath());

    Mirelo app;
    app.resize(device.logicalSize());
    app.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app));
    if (scene == Shell)
        shell(app, device, tag);
    else
        signIn(app, device, tag);
}

void TestScreenshots::shell(Mirelo &app, const DeviceInfo &device, const QString &tag) {
    app.setSelectedTab(app.VIEWTAB_Settings);
    QTest::qWait(30); // titles that wrap at large texts lay out again
    // Everything within the screen's width; the server field inside its card.
    QCOMPARE(app.width(), device.logicalSize().width());
    {
        View *v = app.VIEWTAB_Settings->activeView();
        auto *field = v->findChild<QWidget *>(u"TXT_Url"_s);
        auto *card = v->findChild<QWidget *>(u"GRP_fond"_s);
        QVERIFY(card->rect().contains(QRect(field->mapTo(card, QPoint()), field->size())));
    }
    save(grab(&app, device), u"settings_"_s + tag);

    // A toast over the settings screen.
    Toast::setClockScale(1.0);
    View *settings = app.VIEWTAB_Settings->activeView();
    QVERIFY(Toast::spawn(settings, LocalizedStrings::text("INFO_LAST_SERIE")).ok());
    auto *toast = settings->findChild<Toast *>();
    QTRY_COMPARE_WITH_TIMEOUT(toast->opacity(), 1.0, 2000);
    save(grab(&app, device), u"toast_"_s + tag);
    delete toast; // frees the toast slot for the next row

    // The alert of a failed call over the Study tab.
    app.setSelectedTab(app.VIEWTAB_Study);
    Mirelo::displayErrorMessage(u"ServiceConnexion"_s,
                                FaultEvent{Fault{FaultCodes::Timeout, u"timed out"_s}});
    QCoreApplication::processEvents();
    save(grab(&app, device), u"alert_"_s + tag);
    ZorvanAlertMgr::alertPopUp()->close();

    // The question before a sign-in without encryption, Cancel the default.
    ZorvanAlertMgr::ask(LocalizedStrings::text("SIGNIN_INSECURE_QUESTION"),
                        LocalizedStrings::text("SIGNIN_INSECURE_CONFIRM"), app.VIEWTAB_Study->activeView(),
                        [](bool) {});
    QCoreApplication::processEvents();
    save(grab(&app, device), u"alert_insecure_"_s + tag);
    ZorvanAlertMgr::alertPopUp()->close();

    QImage splash = SplashScreen::render(device.logicalSize(), device.scaleFactor()).toImage();
    QCOMPARE(splash.size(), QSize(device.width(), device.height()));
    save(splash, u"splash_"_s + tag);
    QVERIFY(!Toast::isShown());
}

void TestScreenshots::signIn(Mirelo &app, const DeviceInfo &device, const QString &tag) {
    app.setSelectedTab(app.VIEWTAB_Study);
    QTest::qWait(30); // titles that wrap at large texts lay out again
    app.VIEWTAB_Study->firstView()->findChild<QPushButton *>(u"BTN_Connexion"_s)->setFocus();
    QCoreApplication::processEvents();
    save(grab(&app, device), u"signin_study_"_s + tag);

    app.setSelectedTab(app.VIEWTAB_Doctor);
    View *doctor = app.VIEWTAB_Doctor->firstView();
    doctor->findChild<CaptionTextInput *>(u"TXT_Identifiant"_s)->setText(u"dr.valmont"_s);
    QTest::qWait(30);
    save(grab(&app, device), u"signin_doctor_"_s + tag);

    // The demo list and its search form.
    AppSettings::setBDemoMode(true);
    auto demoOff = qScopeGuard([] { AppSettings::setBDemoMode(false); });
    doctor->findChild<QPushButton *>(u"BTN_Connexion"_s)->click();
    auto *list = qobject_cast<StudySearchView *>(app.VIEWTAB_Doctor->activeView());
    QVERIFY(list);
    QVERIFY(list->nbExam() > 0);
    QCoreApplication::processEvents();
    // The whole screen within the phone's width, its title whole beside or above the buttons.
    QCOMPARE(app.width(), device.logicalSize().width());
    auto *title = list->findChild<QLabel *>(u"LABEL_Title"_s);
    QVERIFY(title->fontMetrics().horizontalAdvance(title->text()) <= title->contentsRect().width());
    for (const char *name : {"BTN_Back", "BTN_Criteria", "BTN_Search"}) {
        auto *b = list->findChild<QPushButton *>(QString::fromLatin1(name));
        QVERIFY2(!QRect(title->mapTo(list, QPoint()), title->size())
                      .intersects(QRect(b->mapTo(list, QPoint()), b->size())),
                 name);
        QVERIFY(b->mapTo(&app, QPoint(b->width(), 0)).x() <= app.width());
    }
    save(grab(&app, device), u"list_"_s + tag);

    list->criteria()->set__studyDateStartChecked(true);
    list->criteria()->set__studyDateStart(QDateTime(QDate(2014, 12, 25), QTime(12, 0)));
    list->findChild<QPushButton *>(u"BTN_Criteria"_s)->click();
    QVERIFY(qobject_cast<SearchView *>(app.VIEWTAB_Doctor->activeView()));
    QCoreApplication::processEvents();
    save(grab(&app, device), u"search_"_s + tag);
}

QTEST_MAIN(TestScreenshots)
#include "tst_screenshots.moc"

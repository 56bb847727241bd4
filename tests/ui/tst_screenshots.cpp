// Grabs the screens of the shell offscreen into PNG files, on the phone and on both reference
// tablets, in both languages: the settings screen, the alert over the application, a toast,
// and the splash. Files go to MIRELO_SCREENSHOT_DIR, or screenshots/ in the working folder.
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
#include "views/SettingsView.h"
#include "wiring/AppWiring.h"

#include "ScreenshotFiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace mirelo;
using namespace Qt::StringLiterals;

using namespace mirelo::screenshots;

class TestScreenshots : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void screens_data();
    void screens();

private:
    QTemporaryDir m_dataDir;
};

void TestScreenshots::initTestCase() {
    AppWiring::install();
    QVERIFY(m_dataDir.isValid());
    AppPaths::setDataDir(m_dataDir.path());
    AppSettings::setPreferredLanguagesProvider([] { return QStringList{u"en-US"_s}; });
    Transition::setInstant(true);
    QVERIFY(QDir().mkpath(outputDir()));
}

void TestScreenshots::screens_data() {
    addDeviceRows({{"phone", DeviceInfo(480, 800, 160)},
                   {"phone320large", DeviceInfo(720, 1280, 320)},
                   {"tablet264", DeviceInfo(1536, 2048, 264)},
                   {"tablet132", DeviceInfo(768, 1024, 132)}});
}

void TestScreenshots::screens() {
    QFETCH(DeviceInfo, device);
    QFETCH(int, language);
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    const TextScale text(TextScale::forTag(tag));
    DeviceInfo::setCurrent(device);
    AppSettings::setILanguageIndex(language);
    AppSettings::setSServerURL(language == 1 ? u""_s : u"pacs.hopital-demo.example"_s);
    QFile::remove(Mirelo::savedStatePath());

    Mirelo app;
    app.resize(device.logicalSize());
    app.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app));
    app.setSelectedTab(app.VIEWTAB_Settings);
    QCoreApplication::processEvents();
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

    QImage splash = SplashScreen::render(device.logicalSize(), device.scaleFactor()).toImage();
    QCOMPARE(splash.size(), QSize(device.width(), device.height()));
    save(splash, u"splash_"_s + tag);
    QVERIFY(!Toast::isShown());
}

QTEST_MAIN(TestScreenshots)
#include "tst_screenshots.moc"

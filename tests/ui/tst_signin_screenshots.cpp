// Grabs the sign-in screens, the exam list and the search form offscreen into PNG files, on the
// phone and on the large tablet, in both languages. The list is the demo list. Files go to
// MIRELO_SCREENSHOT_DIR, or screenshots/ in the working folder.
#include "components/CaptionTextInput.h"
#include "shell/Mirelo.h"
#include "shell/Transition.h"
#include "shell/ViewNavigator.h"
#include "utils/AppPaths.h"
#include "valueObjects/AppSettings.h"
#include "views/SearchView.h"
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

// Takes one window through four screens for each data row, saving a picture after each, and checks
// on the way that the exam list fits the window. initTestCase first sets what the whole process
// shares: the wiring, the data folder, the preferred languages, instant transitions and the output
// folder. Each row then sets its device and language before it builds a new Mirelo. The steps
// inside a row depend on their order, since the list is reached from the doctor sign-in and the
// search form from the list.
class TestSignInScreenshots : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void screens_data();
    void screens();

private:
    QTemporaryDir m_dataDir;
};

void TestSignInScreenshots::initTestCase() {
    AppWiring::install();
    QVERIFY(m_dataDir.isValid());
    AppPaths::setDataDir(m_dataDir.path());
    AppSettings::setPreferredLanguagesProvider([] { return QStringList{u"en-US"_s}; });
    Transition::setInstant(true);
    QVERIFY(QDir().mkpath(outputDir()));
}

void TestSignInScreenshots::screens_data() {
    addDeviceRows({{"phone", DeviceInfo(480, 800, 160)},
                   {"phone320large", DeviceInfo(720, 1280, 320)},
                   {"tablet264", DeviceInfo(1536, 2048, 264)}});
}

void TestSignInScreenshots::screens() {
    QFETCH(DeviceInfo, device);
    QFETCH(int, language);
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    const TextScale text(TextScale::forTag(tag));
    DeviceInfo::setCurrent(device);
    AppSettings::setILanguageIndex(language);
    AppSettings::setBDemoMode(false);
    // Removes the state a previous row may have saved, so that this window does not start from it.
    // The result is ignored because there may be no such file.
    QFile::remove(Mirelo::savedStatePath());

    Mirelo app;
    app.resize(device.logicalSize());
    app.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app));
    app.setSelectedTab(app.VIEWTAB_Study);
    QCoreApplication::processEvents();
    app.VIEWTAB_Study->firstView()->findChild<QPushButton *>(u"BTN_Connexion"_s)->setFocus();
    QCoreApplication::processEvents();
    save(grab(&app, device), u"signin_study_"_s + tag);

    app.setSelectedTab(app.VIEWTAB_Doctor);
    View *doctor = app.VIEWTAB_Doctor->firstView();
    doctor->findChild<CaptionTextInput *>(u"TXT_Identifiant"_s)->setText(u"dr.valmont"_s);
    QCoreApplication::processEvents();
    save(grab(&app, device), u"signin_doctor_"_s + tag);

    // The demo list and its search form.
    AppSettings::setBDemoMode(true);
    // Demo mode must be on before this click. The next line reads the active view at once, so the
    // list has to be open when click() returns.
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
        // Both rectangles are mapped into the list's coordinates before they are compared. Edges
        // that only touch pass: a title covering x 0 to 99 does not intersect a button that starts
        // at 100.
        QVERIFY2(!QRect(title->mapTo(list, QPoint()), title->size())
                      .intersects(QRect(b->mapTo(list, QPoint()), b->size())),
                 name);
        // The mapped point lies just past the button's right edge, so equality means flush with
        // the window: x 400 plus width 80 gives 480, which still fits in 480.
        QVERIFY(b->mapTo(&app, QPoint(b->width(), 0)).x() <= app.width());
    }
    save(grab(&app, device), u"list_"_s + tag);

    list->criteria()->set__studyDateStartChecked(true);
    list->criteria()->set__studyDateStart(QDateTime(QDate(2014, 12, 25), QTime(12, 0)));
    list->findChild<QPushButton *>(u"BTN_Criteria"_s)->click();
    QVERIFY(qobject_cast<SearchView *>(app.VIEWTAB_Doctor->activeView()));
    QCoreApplication::processEvents();
    save(grab(&app, device), u"search_"_s + tag);
    // A failed check returns before this line, which is why each row also turns demo mode off at
    // its start.
    AppSettings::setBDemoMode(false);
}

QTEST_MAIN(TestSignInScreenshots)
#include "tst_signin_screenshots.moc"

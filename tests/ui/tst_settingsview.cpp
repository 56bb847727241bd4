// The settings screen: controls bound both ways to the settings, the language spinner and live
// retranslation, the version label, the large-screen layout and the clear-cache button.
#include "components/CaptionTextInput.h"
#include "components/SpinnerList.h"
#include "components/ToggleSwitch.h"
#include "shell/DeviceInfo.h"
#include "shell/Mirelo.h"
#include "shell/TabBar.h"
#include "shell/Transition.h"
#include "shell/ViewNavigator.h"
#include "utils/AppPaths.h"
#include "utils/AppVersion.h"
#include "utils/ImageCache.h"
#include "utils/LocalizedStrings.h"
#include "valueObjects/AppSettings.h"
#include "valueObjects/SettingsStore.h"
#include "views/SettingsView.h"
#include "views/SettingsViewInnerClass0.h"
#include "wiring/AppWiring.h"

#include <QFocusEvent>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace mirelo;
using namespace Qt::StringLiterals;

namespace {
// Reads the key through a new SettingsStore on the settings file instead of asking AppSettings, so
// a test sees what was written out and not only the value held by the live object.
QVariant stored(const QString &key) {
    return SettingsStore(AppSettings::storePath()).value(key);
}
// Made once and kept for the whole run: QTest registers each touch device it creates, and press
// and release have to come from the same device.
QPointingDevice *touchScreen() {
    static QPointingDevice *device = QTest::createTouchDevice(QInputDevice::DeviceType::TouchScreen);
    return device;
}
QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

// The slots run in the order of their declaration and share one data folder, so settings written
// by one test are found by the next. The first tests need the untouched French first-run store;
// the spinner test leaves English behind for those after it. A test replays a restart by
// destroying the shell and building another over the same files.
class TestSettingsView : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstRunOnAFrenchDeviceShowsFrench();
    void diagnosticQualityOffUntilTappedOn(); // before any test writes the key
    void spinnerToEnglishSwitchesEveryTextAtOnce();
    void languageIconList();
    void togglesWriteTheirSetting_data();
    void togglesWriteTheirSetting();
    void changeMadeElsewhereShows();
    void emptyServerShowsItsCaptionAndStoresNothing();
    void typedServerAddressIsStored();
    void firstRunAddressTypedAfterATabSwitch();
    void versionLabelComesFromTheBuild();
    void largeScreenLayout_data();
    void largeScreenLayout();
    void clearCacheButtonQuits(); // last: it ends the event loops of the run

private:
    SettingsView *settingsOf(Mirelo &app);
    QTemporaryDir m_dataDir;
    // Built by init() for each test. A test that makes a Mirelo of its own empties this first, so
    // that two shells don't live at once, and cleanup() accepts the empty pointer.
    std::unique_ptr<Mirelo> m_app;
};

void TestSettingsView::initTestCase() {
    AppWiring::install();
    QVERIFY(m_dataDir.isValid());
    AppPaths::setDataDir(m_dataDir.path());
    // A French-speaking device, before anything opens the settings.
    AppSettings::setPreferredLanguagesProvider([] { return QStringList{u"fr-CA"_s}; });
    // Without animations a tab switch is finished when setSelectedTab() returns, so tests can
    // check the active screen on the next line.
    Transition::setInstant(true);
}

void TestSettingsView::init() {
    DeviceInfo::setCurrent(DeviceInfo(480, 800, 160));
    m_app = std::make_unique<Mirelo>();
    m_app->resize(480, 800);
    m_app->show();
    m_app->setSelectedTab(m_app->VIEWTAB_Settings);
}

// The shell goes before its saved state, so a state written while it lived is removed as well and
// the next test starts from the first screens. The settings file stays: only the stacks are
// forgotten.
void TestSettingsView::cleanup() {
    m_app.reset();
    QFile::remove(Mirelo::savedStatePath());
    DeviceInfo::resetCurrent();
}

SettingsView *TestSettingsView::settingsOf(Mirelo &app) {
    return qobject_cast<SettingsView *>(app.VIEWTAB_Settings->firstView());
}

void TestSettingsView::firstRunOnAFrenchDeviceShowsFrench() {
    // Nothing has chosen a language yet, so the index comes from the provider set in
    // initTestCase(): fr-CA gives index 1, and index 1 gives the locale fr_FR.
    QCOMPARE(AppSettings::iLanguageIndex(), 1);
    SettingsView *v = settingsOf(*m_app);
    QVERIFY(v);
    QCOMPARE(v->objectName(), u"VIEW_Settings"_s);
    QVERIFY(v->isActive());
    QCOMPARE(v->SPIN_Language->selectedIndex(), 1);
    QCOMPARE(v->LAB_Language->text(), u"Langue"_s);
    QCOMPARE(v->LAB_Server->text(), u"Serveur"_s);
    QCOMPARE(LocalizedStrings::currentLocale(), u"fr_FR"_s);
}

// Changing the spinner is enough: the index is written to the settings and the texts of screens
// already built change with it, without a restart. The test starts from French, so it has to run
// while the stored index is still 1.
void TestSettingsView::spinnerToEnglishSwitchesEveryTextAtOnce() {
    SettingsView *v = settingsOf(*m_app);
    QCOMPARE(v->SPIN_Language->selectedIndex(), 1);
    const QString frenchCaption = v->TXT_Url->displayedText();
    v->SPIN_Language->setSelectedIndex(0);
    QCOMPARE(LocalizedStrings::currentLocale(), u"en_US"_s);
    QCOMPARE(v->LAB_Server->text(), u"Server"_s);
    QCOMPARE(v->LAB_Language->text(), u"Language"_s);
    QCOMPARE(v->BTN_ViderCache->text(), LocalizedStrings::text("UI_SETTINGS_CLEAR_CACHE"));
    QCOMPARE(m_app->tabBar()->button(0)->text(), u"Study"_s);
    QCOMPARE(LocalizedStrings::text("TITLE_SEARCH"), u"Exams"_s);
    // The caption of the empty address field follows the language too.
    QVERIFY(v->TXT_Url->showsCaption());
    QVERIFY(v->TXT_Url->displayedText() != frenchCaption);
    QCOMPARE(v->TXT_Url->displayedText(), LocalizedStrings::text("UI_SETTINGS_SERVER_CAPTION"));
    // Kept for the next start.
    QCOMPARE(AppSettings::iLanguageIndex(), 0);
    QCOMPARE(stored(u"_iLanguageIndex"_s), QVariant(0));
    m_app.reset();
    // Puts the texts in French while the store says English. The check after the start then proves
    // that the new shell applied the stored index and didn't just inherit the texts of the
    // previous one.
    LocalizedStrings::setLanguageIndex(1);
    Mirelo next;
    QCOMPARE(LocalizedStrings::currentLocale(), u"en_US"_s);
    QCOMPARE(settingsOf(next)->SPIN_Language->selectedIndex(), 0);

    // And back to French through the spinner, as the user would turn it.
    next.setSelectedTab(next.VIEWTAB_Settings);
    QTest::keyClick(settingsOf(next)->SPIN_Language, Qt::Key_Down);
    QCOMPARE(AppSettings::iLanguageIndex(), 1);
    QCOMPARE(settingsOf(next)->LAB_Server->text(), u"Serveur"_s);
    settingsOf(next)->SPIN_Language->setSelectedIndex(0);
}

void TestSettingsView::languageIconList() {
    const QVariantList a = SettingsView::getLanguageIconList();
    QCOMPARE(a.size(), 2);
    for (const QVariant &e : a) {
        const QVariantMap m = e.toMap();
        QCOMPARE(m.keys(), QStringList{u"icon"_s});
        QVERIFY(!m.value(u"icon"_s).value<QIcon>().isNull());
    }
    SettingsView *v = settingsOf(*m_app);
    QCOMPARE(v->SPIN_Language->count(), 2);
    // Each row must point back to the screen that owns the list, and needs a real picture because
    // it has no text to fall back on.
    for (int i = 0; i < 2; ++i) {
        auto *row = qobject_cast<SettingsViewInnerClass0 *>(v->SPIN_Language->rendererAt(i));
        QVERIFY(row);
        QCOMPARE(row->outerDocument(), v);
        QVERIFY(!row->iconLabel()->pixmap().isNull());
        QVERIFY(row->iconLabel()->text().isEmpty());
    }
}

void TestSettingsView::togglesWriteTheirSetting_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("key");
    QTest::newRow("bookmarks only") << u"TOGG_BookmarksOnly"_s << u"_bBookmarksOnly"_s;
    QTest::newRow("demo mode") << u"TOGG_DemoMode"_s << u"_bDemoMode"_s;
    QTest::newRow("https first") << u"TOGG_SSLFirst"_s << u"_bSSLFirst"_s;
    QTest::newRow("diagnostic quality") << u"TOGG_DiagnosticQuality"_s << u"_bDiagnosticQuality"_s;
}

// Clicks twice: the first click must flip both the switch and the stored value, the second brings
// the value back, so that each row leaves the store as it found it.
void TestSettingsView::togglesWriteTheirSetting() {
    QFETCH(QString, control);
    QFETCH(QString, key);
    SettingsView *v = settingsOf(*m_app);
    auto *toggle = v->findChild<ToggleSwitch *>(control);
    QVERIFY(toggle);
    const bool before = stored(key).toBool();
    QCOMPARE(toggle->isChecked(), before);
    // Counts the change signals of one click. A two-way binding that wrote the value back after
    // the change could give 2 here instead of 1.
    QSignalSpy changes(AppSettings::instance(), &AppSettings::propertyChanged);
    QTest::mouseClick(toggle, Qt::LeftButton);
    QCOMPARE(toggle->isChecked(), !before);
    QCOMPARE(stored(key).toBool(), !before);
    QCOMPARE(changes.count(), 1);
    QTest::mouseClick(toggle, Qt::LeftButton);
    QCOMPARE(stored(key).toBool(), before);
}

// The other direction of the binding: the settings change in code and the switches have to follow.
// The values are read first and inverted, so the test works from either start.
void TestSettingsView::changeMadeElsewhereShows() {
    SettingsView *v = settingsOf(*m_app);
    const bool ssl = AppSettings::bSSLFirst();
    QCOMPARE(v->TOGG_SSLFirst->isChecked(), ssl);
    // A protocol fallback on a sign-in screen flips the scheme while another tab is selected.
    m_app->setSelectedTab(m_app->VIEWTAB_Doctor);
    AppSettings::setBSSLFirst(!ssl);
    AppSettings::setBDemoMode(!AppSettings::bDemoMode());
    m_app->setSelectedTab(m_app->VIEWTAB_Settings);
    QCOMPARE(v->TOGG_SSLFirst->isChecked(), !ssl);
    QCOMPARE(v->TOGG_DemoMode->isChecked(), AppSettings::bDemoMode());
    AppSettings::setBSSLFirst(ssl);
}

void TestSettingsView::diagnosticQualityOffUntilTappedOn() {
    // A store of an earlier version, or of a first run, has no such key: it is read as off and
    // left as it is.
    QVERIFY(!SettingsStore(AppSettings::storePath()).contains(u"_bDiagnosticQuality"_s));
    // The raw bytes are compared, not single values, so that a start which wrote a default for the
    // missing key would be caught.
    const QByteArray before = readAll(AppSettings::storePath());
    m_app.reset();
    m_app = std::make_unique<Mirelo>();
    m_app->resize(480, 800);
    m_app->show();
    m_app->setSelectedTab(m_app->VIEWTAB_Settings);
    QVERIFY(QTest::qWaitForWindowExposed(m_app.get()));
    SettingsView *v = settingsOf(*m_app);
    QCOMPARE(readAll(AppSettings::storePath()), before);
    QVERIFY(!v->TOGG_DiagnosticQuality->isChecked());
    QVERIFY(!AppSettings::bDiagnosticQuality());
    QVERIFY(!ImageCache::diagnosticQuality());
    QCOMPARE(v->LAB_Diagnostic->text(), u"Qualité diagnostique"_s);

    // A tap turns it on, for the store and for the image caches.
    const QPoint at =
        v->TOGG_DiagnosticQuality->mapTo(m_app.get(), v->TOGG_DiagnosticQuality->rect().center());
    // Each statement sends its event when the temporary sequence is destroyed at the semicolon, so
    // the press arrives before the release. The point is relative to the shell, which receives the
    // touch, hence the mapTo() above.
    QTest::touchEvent(m_app.get(), touchScreen()).press(0, at);
    QTest::touchEvent(m_app.get(), touchScreen()).release(0, at);
    QTRY_VERIFY_WITH_TIMEOUT(v->TOGG_DiagnosticQuality->isChecked(), 5000);
    QCOMPARE(stored(u"_bDiagnosticQuality"_s), QVariant(true));
    QVERIFY(ImageCache::diagnosticQuality());
    // The next start finds it on, and the caches follow from the start.
    m_app.reset();
    // Switches the caches off by hand while no shell is alive; the true below can then only come
    // from the stored setting read at start-up.
    ImageCache::setDiagnosticQuality(false);
    m_app = std::make_unique<Mirelo>();
    QVERIFY(ImageCache::diagnosticQuality());
    m_app->setSelectedTab(m_app->VIEWTAB_Settings);
    QVERIFY(settingsOf(*m_app)->TOGG_DiagnosticQuality->isChecked());
    // And a click turns it off again.
    m_app->resize(480, 800);
    m_app->show();
    QTest::mouseClick(settingsOf(*m_app)->TOGG_DiagnosticQuality, Qt::LeftButton);
    QCOMPARE(stored(u"_bDiagnosticQuality"_s), QVariant(false));
    QVERIFY(!ImageCache::diagnosticQuality());
}

void TestSettingsView::emptyServerShowsItsCaptionAndStoresNothing() {
    AppSettings::setSServerURL(u""_s);
    m_app->setSelectedTab(m_app->VIEWTAB_Study);
    m_app->setSelectedTab(m_app->VIEWTAB_Settings);
    SettingsView *v = settingsOf(*m_app);
    QVERIFY(v->TXT_Url->showsCaption());
    QVERIFY(v->TXT_Url->isWatermarkLook());
    QCOMPARE(v->TXT_Url->displayedText(), LocalizedStrings::text("UI_SETTINGS_SERVER_CAPTION"));
    // text() stays empty while displayedText() gives the caption. This difference keeps the
    // caption out of the settings: it is shown, but it doesn't count as an address.
    QCOMPARE(v->TXT_Url->text(), u""_s);
    QCOMPARE(AppSettings::sServerURL(), u""_s);
    QCOMPARE(stored(u"_sServerURL"_s), QVariant(u""_s));
}

void TestSettingsView::firstRunAddressTypedAfterATabSwitch() {
    // A first run: no address. The user comes from another tab with a click on Settings and
    // types where the focus is.
    AppSettings::setSServerURL(u""_s);
    m_app->setSelectedTab(m_app->VIEWTAB_Study);
    m_app->activateWindow();
    // Without an active window QApplication has no focus widget, and the focus checks below would
    // fail.
    QVERIFY(QTest::qWaitForWindowActive(m_app.get()));
    const int settingsTab = int(m_app->tabs().indexOf(m_app->VIEWTAB_Settings));
    QToolButton *tab = m_app->tabBar()->button(settingsTab);
    QTest::mouseClick(tab, Qt::LeftButton, {}, tab->rect().center());
    SettingsView *v = settingsOf(*m_app);
    QTRY_VERIFY_WITH_TIMEOUT(v->isActive(), 5000);
    if (QApplication::focusWidget() != v->TXT_Url)
        QTest::mouseClick(v->TXT_Url, Qt::LeftButton, {}, v->TXT_Url->rect().center());
    QCOMPARE(QApplication::focusWidget(), v->TXT_Url);
    // A field with the focus never shows its caption.
    QVERIFY(!v->TXT_Url->showsCaption());
    QCOMPARE(v->TXT_Url->displayedText(), u""_s);
    QTest::keyClicks(QApplication::focusWidget(), u"127.0.0.1:8086"_s);
    QCOMPARE(v->TXT_Url->displayedText(), u"127.0.0.1:8086"_s);
    QCOMPARE(AppSettings::sServerURL(), u"127.0.0.1:8086"_s);
    QCOMPARE(stored(u"_sServerURL"_s).toString(), u"127.0.0.1:8086"_s);
    // A caption put back while the field has the focus waits for the focus to leave.
    v->TXT_Url->clear();
    v->TXT_Url->SwitchToWatermarkIfNeeded();
    QVERIFY(!v->TXT_Url->showsCaption());
    QCOMPARE(AppSettings::sServerURL(), u""_s);
}

void TestSettingsView::typedServerAddressIsStored() {
    AppSettings::setSServerURL(u""_s);
    SettingsView *v = settingsOf(*m_app);
    // The focus events are made by hand and sent synchronously, so this test needs no active
    // window. FocusIn takes the caption away before the first key.
    QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
    QCoreApplication::sendEvent(v->TXT_Url, &in);
    QCOMPARE(v->TXT_Url->displayedText(), u""_s);
    QTest::keyClicks(v->TXT_Url, u"pacs.example:8443"_s);
    QCOMPARE(AppSettings::sServerURL(), u"pacs.example:8443"_s);
    QCOMPARE(stored(u"_sServerURL"_s), QVariant(u"pacs.example:8443"_s));
    QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
    QCoreApplication::sendEvent(v->TXT_Url, &out);
    QVERIFY(!v->TXT_Url->isWatermarkLook());
    // Next activation shows the stored address in the normal look.
    m_app.reset();
    Mirelo next;
    next.setSelectedTab(next.VIEWTAB_Settings);
    QCOMPARE(settingsOf(next)->TXT_Url->text(), u"pacs.example:8443"_s);
    QVERIFY(!settingsOf(next)->TXT_Url->isWatermarkLook());
}

void TestSettingsView::versionLabelComesFromTheBuild() {
    SettingsView *v = settingsOf(*m_app);
    QCOMPARE(v->LABEL_Version->text(), AppVersion::number());
    QVERIFY(QRegularExpression(u"^\\d+\\.\\d+\\.\\d+$"_s).match(v->LABEL_Version->text()).hasMatch());
}

// Large depends on the pair of resolution and dpi, in either orientation, not on the room
// available. 1536x2048 at 132 dpi is logically 1862x2482, bigger than the 931x1241 of the same
// pixels at 264, and still gets the normal layout.
void TestSettingsView::largeScreenLayout_data() {
    QTest::addColumn<DeviceInfo>("device");
    QTest::addColumn<bool>("large");
    QTest::newRow("phone") << DeviceInfo(480, 800, 160) << false;
    QTest::newRow("1536x2048@264") << DeviceInfo(1536, 2048, 264) << true;
    QTest::newRow("2048x1536@264 landscape") << DeviceInfo(2048, 1536, 264) << true;
    QTest::newRow("768x1024@132") << DeviceInfo(768, 1024, 132) << true;
    QTest::newRow("1536x2048@132") << DeviceInfo(1536, 2048, 132) << false;
}

void TestSettingsView::largeScreenLayout() {
    QFETCH(DeviceInfo, device);
    QFETCH(bool, large);
    m_app.reset();
    DeviceInfo::setCurrent(device);
    Mirelo app;
    app.resize(device.logicalSize());
    app.show();
    app.setSelectedTab(app.VIEWTAB_Settings);
    // The layout works out its geometry lazily. Activating it and handling the waiting events
    // settles the widths below before they are read.
    app.layout()->activate();
    QCoreApplication::processEvents();
    SettingsView *v = settingsOf(app);
    QCOMPARE(v->isLargeScreenLayout(), large);
    if (!large) {
        QVERIFY(v->LAB_Server->font().pixelSize() < 24);
        return;
    }
    for (QLabel *l :
         {v->LAB_Server, v->LAB_Bookmarks, v->LAB_DemoMode, v->LAB_Ssl, v->LAB_Diagnostic, v->LAB_Language})
        QCOMPARE(l->font().pixelSize(), 24);
    QCOMPARE(v->LAB_Server->width(), 131);
    for (QLabel *l : {v->LAB_Bookmarks, v->LAB_DemoMode, v->LAB_Ssl, v->LAB_Diagnostic, v->LAB_Language})
        QCOMPARE(l->width(), 245);
    QCOMPARE(v->TXT_Url->size(), QSize(365, 44));
    QCOMPARE(v->TXT_Url->font().pixelSize(), 22);
    // The rows keep their order from top to bottom.
    const QList<QWidget *> rows{v->TXT_Url,       v->TOGG_BookmarksOnly,     v->TOGG_DemoMode,
                                v->TOGG_SSLFirst, v->TOGG_DiagnosticQuality, v->SPIN_Language};
    // mapTo() brings all rows into the coordinates of the screen, since a widget's own position is
    // relative to its parent. The comparison is strict, so two rows at the same height fail.
    for (qsizetype i = 1; i < rows.size(); ++i)
        QVERIFY(rows.at(i)->mapTo(v, QPoint()).y() > rows.at(i - 1)->mapTo(v, QPoint()).y());
}

void TestSettingsView::clearCacheButtonQuits() {
    SettingsView *v = settingsOf(*m_app);
    const QByteArray settingsBefore = readAll(AppSettings::storePath());
    // The click waits in a zero timer because quitting only ends loops that are running: it has to
    // happen inside loop.exec(). The quit ends the loop with 0; if it doesn't come, the second
    // timer ends it with 99 after 5 seconds, so the test fails instead of hanging.
    QEventLoop loop;
    QTimer::singleShot(0, v, [v] { QTest::mouseClick(v->BTN_ViderCache, Qt::LeftButton); });
    QTimer::singleShot(5000, &loop, [&loop] { loop.exit(99); });
    QCOMPARE(loop.exec(), 0); // the application was asked to quit
    QCOMPARE(readAll(AppSettings::storePath()), settingsBefore);
}

QTEST_MAIN(TestSettingsView)
#include "tst_settingsview.moc"

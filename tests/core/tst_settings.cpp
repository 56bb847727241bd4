// Settings store: first run and its language rule, notifications, flush on every change, and
// what a later process reads. Runs of a fresh process are made by starting this executable again
// in a child mode, since the store is opened once per process.
#include "utils/AppPaths.h"
#include "valueObjects/AppSettings.h"
#include "valueObjects/LoginCredentials.h"
#include "valueObjects/SettingsStore.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace mirelo;
using namespace Qt::StringLiterals;

namespace {

// Keys here are the getter names; the file on disk uses the same names with a leading underscore,
// such as _bSSLFirst. The values pass through the AppSettings getters, so a key absent from the
// store shows here as false, 0 or an empty string.
QJsonObject currentValues() {
    return QJsonObject{{u"bBookmarksOnly"_s, AppSettings::bBookmarksOnly()},
                       {u"bDemoMode"_s, AppSettings::bDemoMode()},
                       {u"bSSLFirst"_s, AppSettings::bSSLFirst()},
                       {u"sServerURL"_s, AppSettings::sServerURL()},
                       {u"iNbImagesInCache"_s, AppSettings::iNbImagesInCache()},
                       {u"iLanguageIndex"_s, AppSettings::iLanguageIndex()}};
}

// Child modes: "read" prints the six values; "set-ssl-false" ("set-ssl-true") sets bSSLFirst and ends the
// process at once, without any clean-up, right after the setter returns.
int runChild(const QString &mode) {
    // The folder and the language provider must be in place before the first AppSettings access
    // below, since the store opens once per process and a first run picks its language then.
    AppPaths::setDataDir(qEnvironmentVariable("MIRELO_TEST_DIR"));
    const QString lang = qEnvironmentVariable("MIRELO_TEST_LANG");
    AppSettings::setPreferredLanguagesProvider([lang] { return QStringList{lang}; });
    if (mode == u"set-ssl-false" || mode == u"set-ssl-true") {
        AppSettings::setBSSLFirst(mode == u"set-ssl-true");
        // _exit runs no static destructors or exit handlers, so a value found on disk later can
        // only have been written by the setter itself. It also prints nothing, so the parent gets
        // an empty object from this mode.
        _exit(0);
    }
    if (mode == u"remember-secure") {
        // The host is in mixed case on purpose: read-secure asks for the same address with the
        // capitals elsewhere, then for one that differs in its port, 8444 instead of 8443.
        AppSettings::rememberAnsweredOverHttps(u"PACS.example:8443/mirelo"_s);
        _exit(0);
    }
    if (mode == u"read-secure") {
        const bool known = AppSettings::answeredOverHttps(u"pacs.EXAMPLE:8443/mirelo"_s);
        const bool other = AppSettings::answeredOverHttps(u"pacs.example:8444/mirelo"_s);
        // No explicit flush is needed: returning from here returns from main, which flushes
        // stdout.
        std::fputs(QJsonDocument(QJsonObject{{u"known"_s, known}, {u"other"_s, other}})
                       .toJson(QJsonDocument::Compact)
                       .constData(),
                   stdout);
        return 0;
    }
    if (mode == u"write-loop") {
        // Writes until killed; each value names its own number, so a reader can tell a torn write.
        // The store is opened (the first run's defaults written) before the parent may kill: a
        // kill before that left no file at all in a slow (sanitized) build.
        AppSettings::instance();
        std::fputs("ready\n", stdout);
        // stdout is a pipe here and so fully buffered; without the flush the line would stay in
        // memory, as the loop never returns, and the parent would wait in vain.
        std::fflush(stdout);
        for (int n = 0;; ++n) {
            // The two setters are two separate writes. A kill between them can leave host-8 beside
            // a cache size of 7, so a reader may check each value alone but not expect the numbers
            // to match.
            AppSettings::setSServerURL(u"host-"_s + QString::number(n));
            AppSettings::setINbImagesInCache(n);
        }
    }
    // Any mode not handled above ends up here, not only "read".
    std::fputs(QJsonDocument(currentValues()).toJson(QJsonDocument::Compact).constData(), stdout);
    return 0;
}

// Starts this executable again with the mode, folder and language in its environment, and parses
// what it prints. A timeout, a failed start or output that is not a JSON object all give an empty
// object, and the exit code is not looked at. Callers therefore pass toBool, toInt or toString a
// fallback that differs from the expected value, so that a silent child fails the test.
QJsonObject runChildProcess(const QString &mode, const QString &dir, const QString &lang) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"MIRELO_SETTINGS_CHILD"_s, mode);
    env.insert(u"MIRELO_TEST_DIR"_s, dir);
    env.insert(u"MIRELO_TEST_LANG"_s, lang);
    p.setProcessEnvironment(env);
    // No arguments are passed: the child picks its mode from the environment in main. The variable
    // is set only in the copy given to the child, so the parent's own environment stays as it was.
    p.start(QCoreApplication::applicationFilePath(), {});
    // When this times out, the QProcess destructor kills the child that is still running.
    if (!p.waitForFinished(30000))
        return {};
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

} // namespace

// Qt Test runs the slots in the order declared. Those that call AppSettings directly share one
// store in this process, so what one slot leaves there is what the next one finds; those that need
// a fresh start use a child process and a folder of their own.
class TestSettings : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void languageRule_data();
    void languageRule();
    void firstRunWritesDefaults_data();
    void firstRunWritesDefaults();
    void earlierStoreIsNeverOverwritten();
    void valueIsOnDiskWhenSetterReturns();
    void settingSameValueIsNoOp();
    void changeNotifiesOnceWithOldAndNew();
    void secondCreationRefused();
    void missingKeysReadAsFalseZeroEmpty();
    void damagedStoreIsKeptAsideAndOpensEmpty();
    void oddValueSpoilsNoOtherSetting_data();
    void oddValueSpoilsNoOtherSetting();
    void storeIsOwnerOnly();
    void loginCredentialsStartWithTheDefaults();
    void killedWhileWritingLeavesAWholeStore();
    void staleTemporaryFilesOfKilledWritesAreRemoved();
    void nullSettingIsNotRewrittenBySettingWhatItReads();
    void addressThatAnsweredOverHttpsIsRemembered();

private:
    // Holds the store of this process, as opposed to the temporary folders given to children. It
    // is removed with the test object at the end of main.
    QTemporaryDir m_dir;
};

// Runs before the other slots, so the folder and language are set before this process first opens
// its store. A failure here makes Qt Test skip all the tests.
void TestSettings::initTestCase() {
    QVERIFY(m_dir.isValid());
    AppPaths::setDataDir(m_dir.path());
    AppSettings::setPreferredLanguagesProvider([] { return QStringList{u"en-US"_s}; });
}

void TestSettings::languageRule_data() {
    QTest::addColumn<QString>("tag");
    QTest::addColumn<int>("index");
    QTest::newRow("fr-CA") << u"fr-CA"_s << 1;
    QTest::newRow("fr") << u"fr"_s << 1;
    QTest::newRow("en-GB") << u"en-GB"_s << 0;
    QTest::newRow("de-DE") << u"de-DE"_s << 0;
    QTest::newRow("it") << u"it"_s << 0;
    // The tag contains both codes: a check for "fr" alone, made without regard to case, would give
    // 1 here.
    QTest::newRow("en-FR has both, EN wins") << u"en-FR"_s << 0;
    QTest::newRow("no language at all") << u""_s << 0;
}

void TestSettings::languageRule() {
    QFETCH(QString, tag);
    QFETCH(int, index);
    QCOMPARE(AppSettings::languageIndexForTag(tag), index);
}

void TestSettings::firstRunWritesDefaults_data() {
    QTest::addColumn<QString>("lang");
    QTest::addColumn<int>("index");
    QTest::newRow("French device") << u"fr-CA"_s << 1;
    QTest::newRow("English device") << u"en-GB"_s << 0;
    QTest::newRow("German device") << u"de-DE"_s << 0;
}

void TestSettings::firstRunWritesDefaults() {
    QFETCH(QString, lang);
    QFETCH(int, index);
    // Each row gets a new empty folder, which is what makes the child's start a first run.
    QTemporaryDir dir;
    const QJsonObject v = runChildProcess(u"read"_s, dir.path(), lang);
    QCOMPARE(v.value(u"iLanguageIndex"_s).toInt(-1), index);
    QCOMPARE(v.value(u"bBookmarksOnly"_s).toBool(false), true);
    QCOMPARE(v.value(u"bDemoMode"_s).toBool(true), false);
    QCOMPARE(v.value(u"bSSLFirst"_s).toBool(false), true);
    QCOMPARE(v.value(u"sServerURL"_s).toString(u"?"_s), u""_s);
    QCOMPARE(v.value(u"iNbImagesInCache"_s).toInt(), 2000);
    // The store on disk holds the six keys with their types.
    QFile f(dir.path() + u"/AppSettings.json"_s);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QJsonObject stored = QJsonDocument::fromJson(f.readAll()).object();
    QCOMPARE(stored.size(), 6);
    QVERIFY(stored.value(u"_bSSLFirst"_s).isBool());
    // JSON has a single number type, so isDouble is also true for a whole number such as 2000.
    QVERIFY(stored.value(u"_iNbImagesInCache"_s).isDouble());
    QVERIFY(stored.value(u"_sServerURL"_s).isString());
}

void TestSettings::earlierStoreIsNeverOverwritten() {
    QTemporaryDir dir;
    // Both children share the folder. The first stores index 1 for French; if the second detected
    // the language again, en-US would give 0.
    QCOMPARE(runChildProcess(u"read"_s, dir.path(), u"fr-FR"_s).value(u"iLanguageIndex"_s).toInt(), 1);
    // The device's language changed since: the stored value stays.
    QCOMPARE(runChildProcess(u"read"_s, dir.path(), u"en-US"_s).value(u"iLanguageIndex"_s).toInt(), 1);
}

void TestSettings::valueIsOnDiskWhenSetterReturns() {
    QTemporaryDir dir;
    // This child first writes the defaults, with bSSLFirst true, then changes it to false. The
    // fallback of true below means that a lost write and a failed read both fail the test.
    runChildProcess(u"set-ssl-false"_s, dir.path(), u"en-US"_s);
    QCOMPARE(runChildProcess(u"read"_s, dir.path(), u"en-US"_s).value(u"bSSLFirst"_s).toBool(true), false);
}

void TestSettings::settingSameValueIsNoOp() {
    QSignalSpy spy(AppSettings::instance(), &AppSettings::propertyChanged);
    const QString path = AppSettings::storePath();
    QVERIFY(QFile::exists(path));
    // With the file gone, its absence after the setters shows that none of them wrote, which
    // comparing contents could not show.
    QVERIFY(QFile::remove(path)); // a write would bring it back
    AppSettings::setBBookmarksOnly(AppSettings::bBookmarksOnly());
    AppSettings::setSServerURL(AppSettings::sServerURL());
    AppSettings::setINbImagesInCache(AppSettings::iNbImagesInCache());
    QCOMPARE(spy.count(), 0);
    QVERIFY(!QFile::exists(path));
    AppSettings::setBDemoMode(!AppSettings::bDemoMode()); // a real change writes it all again
    QVERIFY(QFile::exists(path));
    // Puts the demo mode back, so that later slots find the shared settings as they were.
    AppSettings::setBDemoMode(!AppSettings::bDemoMode());
}

void TestSettings::changeNotifiesOnceWithOldAndNew() {
    // Done before the spy is attached: it makes the next call a real change from true to false,
    // and any signal it sends itself is not counted.
    AppSettings::setBSSLFirst(true);
    QSignalSpy spy(AppSettings::instance(), &AppSettings::propertyChanged);
    AppSettings::setBSSLFirst(false);
    QCOMPARE(spy.count(), 1);
    // The signal carries the name without the underscore, then the old value, then the new one.
    QCOMPARE(spy.at(0).at(0).toString(), u"bSSLFirst"_s);
    QCOMPARE(spy.at(0).at(1), QVariant(true));
    QCOMPARE(spy.at(0).at(2), QVariant(false));
    QCOMPARE(AppSettings::bSSLFirst(), false);
    AppSettings::setSServerURL(u"pacs.example:8443/viewer"_s);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1).at(0).toString(), u"sServerURL"_s);
    // Expects the address to be still empty, as the first run left it. A slot placed earlier that
    // changed it in this process would break this line.
    QCOMPARE(spy.at(1).at(1), QVariant(u""_s));
    // A second store object on the same path reads the file itself, so this checks the disk and
    // not the values held by AppSettings. Its keys take the underscore.
    SettingsStore reread(AppSettings::storePath());
    QCOMPARE(reread.value(u"_sServerURL"_s).toString(), u"pacs.example:8443/viewer"_s);
    QCOMPARE(reread.value(u"_bSSLFirst"_s), QVariant(false));
}

void TestSettings::secondCreationRefused() {
    // Calling instance() first ensures that an object exists, so that createInstance has something
    // to refuse even when this slot is run alone.
    AppSettings *first = AppSettings::instance();
    const auto second = AppSettings::createInstance();
    QVERIFY(!second.ok());
    QCOMPARE(second.error(), u"Instanciation de l'objet AppSettings interdite !"_s);
    QCOMPARE(AppSettings::instance(), first);
}

void TestSettings::missingKeysReadAsFalseZeroEmpty() {
    QTemporaryDir dir;
    QFile f(dir.path() + u"/AppSettings.json"_s);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // One key is enough to make this an existing store. The expected values then differ from a
    // first run: bSSLFirst is false instead of true and the cache size is 0 instead of 2000,
    // because defaults are not filled in for keys that are absent.
    f.write(R"({"_bBookmarksOnly": false})");
    f.close();
    const QJsonObject v = runChildProcess(u"read"_s, dir.path(), u"fr-FR"_s);
    QCOMPARE(v.value(u"bBookmarksOnly"_s).toBool(true), false);
    QCOMPARE(v.value(u"bSSLFirst"_s).toBool(true), false);
    QCOMPARE(v.value(u"iNbImagesInCache"_s).toInt(-1), 0);
    QCOMPARE(v.value(u"iLanguageIndex"_s).toInt(-1), 0); // no default written, even for French
    QCOMPARE(v.value(u"sServerURL"_s).toString(u"?"_s), u""_s);
}

void TestSettings::damagedStoreIsKeptAsideAndOpensEmpty() {
    QTemporaryDir dir;
    const QString path = dir.path() + u"/AppSettings.json"_s;
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("{\"_bBookmarksOnly\": tr"); // cut off mid-write by another program
    f.close();
    const QJsonObject v = runChildProcess(u"read"_s, dir.path(), u"en-US"_s);
    // True is the first-run default, whereas a missing key would read as false. So once the
    // damaged file is set aside, the child starts as on a first run.
    QCOMPARE(v.value(u"bBookmarksOnly"_s).toBool(false), true);
    QVERIFY(QFile::exists(path + u".corrupt"_s));
    QVariantMap parsed;
    QString error;
    // Valid JSON is not enough: the top level must be an object, and a list holding one is refused
    // with an error text.
    QVERIFY(!SettingsStore::parse(R"([{"_iNbImagesInCache": 1}])", &parsed, &error));
    QVERIFY(!error.isEmpty());
}

// Each row holds a raw "key": value fragment to place in the store, then the address and cache
// size expected when that store is read.
void TestSettings::oddValueSpoilsNoOtherSetting_data() {
    QTest::addColumn<QByteArray>("odd");
    QTest::addColumn<QString>("serverURL");
    QTest::addColumn<int>("cache");
    QTest::newRow("a key of a later version, null")
        << QByteArray(R"("_futureKey": null)") << u"pacs.example"_s << 500;
    QTest::newRow("a key of a later version, object")
        << QByteArray(R"("_futureKey": {"a": [1, 2]})") << u"pacs.example"_s << 500;
    QTest::newRow("the address null") << QByteArray(R"("_sServerURL": null)") << u""_s << 500;
    // A fraction is neither cut to 1 nor rounded to 2: it reads as 0, as the list in the next row
    // does.
    QTest::newRow("the cache size a fraction")
        << QByteArray(R"("_iNbImagesInCache": 1.5)") << u"pacs.example"_s << 0;
    QTest::newRow("the cache size a list")
        << QByteArray(R"("_iNbImagesInCache": [1])") << u"pacs.example"_s << 0;
}

void TestSettings::oddValueSpoilsNoOtherSetting() {
    QFETCH(QByteArray, odd);
    QFETCH(QString, serverURL);
    QFETCH(int, cache);
    QTemporaryDir dir;
    const QString path = dir.path() + u"/AppSettings.json"_s;
    // Written by hand: a later key, or a value some other program put there, replaces or joins
    // the ones of an earlier run on an English device, now French.
    QJsonObject earlier{{u"_bBookmarksOnly"_s, false}, {u"_bDemoMode"_s, true},
                        {u"_bSSLFirst"_s, false},      {u"_sServerURL"_s, u"pacs.example"_s},
                        {u"_iNbImagesInCache"_s, 500}, {u"_iLanguageIndex"_s, 0}};
    // Takes the key out of the fragment: "_sServerURL": null is cut at the colon and loses its
    // quotes, leaving _sServerURL. Removing that key first avoids a duplicate in the text built
    // below; for _futureKey there is nothing to remove.
    const QByteArray oddKey = odd.left(odd.indexOf(':')).replace('"', "");
    earlier.remove(QString::fromLatin1(oddKey));
    QByteArray bytes = QJsonDocument(earlier).toJson(QJsonDocument::Compact);
    // Drops the closing brace so that the fragment can be added as raw text, after which the brace
    // is put back.
    bytes.chop(1);
    bytes += ',' + odd + '}';
    {
        // The block closes the file, and so flushes it, before the child reads it.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    const QJsonObject v = runChildProcess(u"read"_s, dir.path(), u"fr-FR"_s);
    // These three values are the opposite of the first-run defaults, so they show that the earlier
    // store was read and not replaced.
    QCOMPARE(v.value(u"bBookmarksOnly"_s).toBool(true), false);
    QCOMPARE(v.value(u"bDemoMode"_s).toBool(false), true);
    QCOMPARE(v.value(u"bSSLFirst"_s).toBool(true), false);
    QCOMPARE(v.value(u"sServerURL"_s).toString(u"?"_s), serverURL);
    QCOMPARE(v.value(u"iNbImagesInCache"_s).toInt(-1), cache);
    // The child runs with fr-FR, so a new detection would give 1.
    QCOMPARE(v.value(u"iLanguageIndex"_s).toInt(-1), 0); // not detected again
    QVERIFY(!QFile::exists(path + u".corrupt"_s));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), bytes); // reading wrote nothing
    }
    // A change of another setting keeps the odd value as it was.
    runChildProcess(u"set-ssl-true"_s, dir.path(), u"fr-FR"_s);
    const QJsonObject oddObject = QJsonDocument::fromJson('{' + odd + '}').object();
    const QString key = oddObject.keys().value(0);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QJsonObject afterSet = QJsonDocument::fromJson(f.readAll()).object();
    QVERIFY(afterSet.contains(key));
    // Compares JSON values, not text, since a write may lay the file out differently. The fraction
    // must still be 1.5 here although its getter gives 0.
    QCOMPARE(afterSet.value(key), oddObject.value(key));
    QCOMPARE(afterSet.value(u"_bSSLFirst"_s), QJsonValue(true));
    QCOMPARE(afterSet.value(u"_bDemoMode"_s), QJsonValue(true));
}

void TestSettings::storeIsOwnerOnly() {
    QTemporaryDir dir;
    // The folder must not exist yet: QTemporaryDir makes its own folder private, so using that one
    // directly would say nothing about the permissions the application sets.
    const QString profile = dir.filePath(u"profile"_s); // made by the application
    runChildProcess(u"read"_s, profile, u"en-US"_s);
    const QString path = profile + u"/AppSettings.json"_s;
    QVERIFY(QFile::exists(path));
    constexpr auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    constexpr auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // The mask leaves out the owner's execute bit and the separate "user" bits that Qt also
    // reports. What remains must be exactly read and write for the owner.
    QCOMPARE(QFileInfo(path).permissions() & (owner | others), owner);
    QCOMPARE(QFileInfo(profile).permissions() & others, QFileDevice::Permissions());
    // A store of an earlier version that anyone could read is made owner-only by the next write,
    // and its folder too.
    QVERIFY(QFile::setPermissions(path, owner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    QVERIFY(QFile::setPermissions(profile, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                               QFileDevice::ExeOther));
    // The stored value is true from the first run, so this is a real change and does write. The
    // read that follows confirms it; without a write the permission checks would have nothing to
    // test.
    runChildProcess(u"set-ssl-false"_s, profile, u"en-US"_s);
    QCOMPARE(runChildProcess(u"read"_s, profile, u"en-US"_s).value(u"bSSLFirst"_s).toBool(true), false);
    QCOMPARE(QFileInfo(path).permissions() & (owner | others), owner);
    QCOMPARE(QFileInfo(profile).permissions() & others, QFileDevice::Permissions());
}

// When the slots run in order, changeNotifiesOnceWithOldAndNew has left this process with
// bSSLFirst false and a server address. Getting true and an empty address here shows that create()
// starts from the defaults and not from the current settings.
void TestSettings::loginCredentialsStartWithTheDefaults() {
    auto c = LoginCredentials::create();
    QVERIFY(!c->_sPassword().has_value());
    QCOMPARE(c->_bBookmarksOnly(), true);
    QCOMPARE(c->_bSSLFirst(), true);
    QCOMPARE(c->_bDemoMode(), false);
    QCOMPARE(c->_iNbImagesInCache(), 2000);
    QCOMPARE(*c->_sServerURL(), u""_s);
}

void TestSettings::killedWhileWritingLeavesAWholeStore() {
    QTemporaryDir dir;
    const QString path = dir.path() + u"/AppSettings.json"_s;
    // The fixed seed gives the same series of delays in every run, though where each kill lands
    // still depends on timing.
    QRandomGenerator rng(20021001);
    // All rounds use one folder, so each child starts from whatever the previous kill left behind.
    for (int round = 0; round < 100; ++round) {
        // runChildProcess cannot serve here, as it waits for the child to end by itself and this
        // one never does.
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"MIRELO_SETTINGS_CHILD"_s, u"write-loop"_s);
        env.insert(u"MIRELO_TEST_DIR"_s, dir.path());
        env.insert(u"MIRELO_TEST_LANG"_s, u"en-US"_s);
        p.setProcessEnvironment(env);
        p.start(QCoreApplication::applicationFilePath(), {});
        // Returns once "ready" arrives, which the child prints only after its store is open.
        QVERIFY(p.waitForReadyRead(30000));
        // The upper bound is excluded, so the delay is 1 to 14 ms.
        QTest::qSleep(int(rng.bounded(1, 15))); // let it write for a random moment
        p.kill();                               // SIGKILL: no clean-up of any kind
        // Waits until the process is really gone, so that nothing still writes while the file is
        // read.
        QVERIFY(p.waitForFinished(30000));

        // The next start reads a whole store: old or new values, never a broken file.
        QFile f(path);
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(u"round "_s + QString::number(round)));
        QVariantMap data;
        QString error;
        // Parses the bytes directly instead of opening a store, so the check itself cannot move or
        // rewrite the file before the next round.
        QVERIFY2(SettingsStore::parse(f.readAll(), &data, &error), qPrintable(error));
        QVERIFY(!QFile::exists(path + u".corrupt"_s));
        QCOMPARE(data.size(), 6);
        // A value from one single write: a whole text, the number of a write that happened.
        const QString url = data.value(u"_sServerURL"_s).toString();
        const int n = data.value(u"_iNbImagesInCache"_s).toInt();
        // Accepts an empty address, for a kill before the first address was written, or a complete
        // one: host-12 passes, while ho or host- does not.
        static const QRegularExpression whole(u"^(host-\\d+)?$"_s);
        QVERIFY2(whole.match(url).hasMatch(), qPrintable(url));
        // The number is not compared with the one in the address. After a restart, host-0 can
        // stand beside the last number of the round before, or beside the default 2000 in the
        // first round.
        QVERIFY(n >= 0);
    }
}

void TestSettings::staleTemporaryFilesOfKilledWritesAreRemoved() {
    // A process killed during a write leaves the temporary file of that write beside the store;
    // the next start removes the ones of ours that are old, and nothing else.
    QTemporaryDir dir;
    const QString path = dir.path() + u"/AppSettings.json"_s;
    runChildProcess(u"set-ssl-true"_s, dir.path(), u"en-US"_s);
    QVERIFY(QFile::exists(path));
    // A leftover is known by the store's name followed by a dot and exactly six letters or digits,
    // and by its age.
    const QStringList stale{u"AppSettings.json.a1B2c3"_s, u"AppSettings.json.ZZZZZZ"_s};
    // Each of these misses one condition: fresh1 has the right form but is new, bak is too short,
    // corrupt and a1B2c3d have seven characters, and Other.json is not the store's name.
    const QStringList kept{u"AppSettings.json.fresh1"_s, u"AppSettings.json.bak"_s,
                           u"AppSettings.json.corrupt"_s, u"Other.json.a1B2c3"_s,
                           u"AppSettings.json.a1B2c3d"_s};
    const QDateTime old = QDateTime::currentDateTimeUtc().addSecs(-3600);
    for (const QString &name : stale + kept) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{\"_bBookmarksOnly\": tr");
        // The bytes must reach the file before its time is set; if they were written at close
        // instead, the modification time would become the present again.
        f.flush();
        // All the other files are an hour old, so those in the kept list must survive because of
        // their names, not their age.
        if (name != u"AppSettings.json.fresh1"_s)
            QVERIFY(f.setFileTime(old, QFileDevice::FileModificationTime));
    }
    const QJsonObject v = runChildProcess(u"read"_s, dir.path(), u"en-US"_s);
    QCOMPARE(v.value(u"bSSLFirst"_s).toBool(false), true);
    for (const QString &name : stale)
        QVERIFY2(!QFile::exists(dir.filePath(name)), qPrintable(name));
    for (const QString &name : kept)
        QVERIFY2(QFile::exists(dir.filePath(name)), qPrintable(name));
    QVERIFY(QFile::exists(path));
}

void TestSettings::nullSettingIsNotRewrittenBySettingWhatItReads() {
    // "_bSSLFirst": null reads as false; setting false changes nothing: no write, the file as it was.
    QTemporaryDir dir;
    const QString path = dir.path() + u"/AppSettings.json"_s;
    const QByteArray bytes = R"({"_bBookmarksOnly":true,"_bDemoMode":false,"_bSSLFirst":null,)"
                             R"("_sServerURL":"pacs.example","_iNbImagesInCache":2000,"_iLanguageIndex":0})";
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // The setter has to compare with what the getter gives, which is false, and not with the
    // stored null; otherwise the null would be replaced by false.
    runChildProcess(u"set-ssl-false"_s, dir.path(), u"en-US"_s);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Being equal byte for byte also shows that opening the store wrote nothing.
    QCOMPARE(f.readAll(), bytes);
}

void TestSettings::addressThatAnsweredOverHttpsIsRemembered() {
    // Kept in the store across runs, the host without regard to case, the port and path exact.
    QTemporaryDir dir;
    runChildProcess(u"remember-secure"_s, dir.path(), u"en-US"_s);
    // This is a new process, so the answer can only come from what the first child stored.
    const QJsonObject v = runChildProcess(u"read-secure"_s, dir.path(), u"en-US"_s);
    QCOMPARE(v.value(u"known"_s).toBool(false), true);
    QCOMPARE(v.value(u"other"_s).toBool(true), false);
    // The six settings are untouched by it.
    const QJsonObject settings = runChildProcess(u"read"_s, dir.path(), u"en-US"_s);
    QCOMPARE(settings.value(u"bSSLFirst"_s).toBool(false), true);
    QCOMPARE(settings.value(u"sServerURL"_s).toString(u"?"_s), u""_s);
}

// Written by hand instead of with QTEST_MAIN because the child mode has to be chosen before Qt
// Test starts. The application object comes first, as runChildProcess needs it to find the path of
// this executable.
int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QString child = qEnvironmentVariable("MIRELO_SETTINGS_CHILD");
    if (!child.isEmpty())
        return runChild(child);
    TestSettings t;
    // qExec returns the number of failed tests, so the exit code is 0 only when none failed.
    return QTest::qExec(&t, argc, argv);
}

#include "tst_settings.moc"

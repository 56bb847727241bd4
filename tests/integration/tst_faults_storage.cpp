// Storage faults of the saved state of the screen stacks: a process killed (SIGKILL) while it
// saves, a hundred times, and a disk that refuses the write. The next start must read the old
// or the new state, never a broken one, and a refused write must leave the previous state alone.
// Each run of the application is a child process (this same executable, in a child mode).
#include "shell/Mirelo.h"
#include "shell/SavedStateFile.h"
#include "shell/View.h"
#include "shell/ViewNavigator.h"
#include "utils/AppPaths.h"
#include "valueObjects/AppSettings.h"
#include "valueObjects/CustomContext.h"
#include "valueObjects/CustomDataForView.h"
#include "valueObjects/RecordJson.h"
#include "valueObjects/SearchPayload.h"
#include "valueObjects/SettingsStore.h"
#include "valueObjects/Utils.h"
#include "wiring/AppWiring.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

using namespace mirelo;
using namespace Qt::StringLiterals;

namespace {

constexpr int kWait = 30000;

const QList<std::pair<QString, QString>> &tabs() {
    static const QList<std::pair<QString, QString>> t{{u"VIEWTAB_Study"_s, u"VIEW_Study"_s},
                                                      {u"VIEWTAB_Doctor"_s, u"VIEW_Doctor"_s},
                                                      {u"VIEWTAB_Radiologist"_s, u"VIEW_Radiologist"_s},
                                                      {u"VIEWTAB_Settings"_s, u"VIEW_Settings"_s}};
    return t;
}

// Write number n of a child: a search payload on the Study tab and a whole exam on the Doctor tab,
// both marked with n, so that a state mixing two writes shows.
void setPayloads(Mirelo &app, int n) {
    auto search = SearchPayload::create();
    search->set_firstCall(true);
    search->set_modeRecherche(u"MODE_DOSSIER"_s);
    search->set_sInfosDossier(u"dossier-%1"_s.arg(n));
    app.VIEWTAB_Study->firstView()->setData(QVariant::fromValue<RecordPtr>(search));
    auto exam = Utils::buildExamDemo();
    exam->set_m_sNumeroExamen(u"n-%1"_s.arg(n));
    app.VIEWTAB_Doctor->firstView()->setData(QVariant::fromValue<RecordPtr>(
        CustomDataForView::create(exam, CustomContext::create(0, true, u"samples"_s))));
}

// Child modes: MIRELO_FAULTS_CHILD=save-loop | save-once, in MIRELO_DATA_DIR;
// MIRELO_FAULTS_N is the mark of save-once; MIRELO_FAULTS_FSIZE limits the size of any file the
// child writes (a disk that refuses the write).
int runChild(const QString &mode) {
    if (const int limit = qEnvironmentVariableIntValue("MIRELO_FAULTS_FSIZE"); limit > 0) {
        std::signal(SIGXFSZ, SIG_IGN); // the write fails with EFBIG instead of killing the process
        rlimit rl{rlim_t(limit), rlim_t(limit)};
        setrlimit(RLIMIT_FSIZE, &rl);
    }
    AppSettings::setPreferredLanguagesProvider([] { return QStringList{u"en-US"_s}; });
    AppWiring::install();
    Mirelo app;
    QJsonObject out{{u"restoreError"_s, app.restoreError()}};
    if (mode == u"save-loop") {
        for (int n = 0;; ++n) {
            setPayloads(app, n);
            AppSettings::setSServerURL(u"host-%1"_s.arg(n)); // the settings store is written too
            app.saveState();
            if (n == 0) {
                std::printf("ready\n");
                std::fflush(stdout);
            }
        }
    }
    const int n = qEnvironmentVariableIntValue("MIRELO_FAULTS_N");
    setPayloads(app, n);
    // A server address longer than a refusing disk takes, so that the settings store is refused too.
    AppSettings::setSServerURL(u"host-%1."_s.arg(n) + QString(6000, u'x'));
    QString error;
    out.insert(u"saved"_s, app.saveState(&error));
    out.insert(u"error"_s, error);
    std::printf("%s\n", QJsonDocument(out).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
    return 0;
}

QProcessEnvironment childEnvironment(const QString &mode, const QString &dataDir) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"MIRELO_FAULTS_CHILD"_s, mode);
    env.insert(u"MIRELO_DATA_DIR"_s, dataDir);
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    return env;
}

// Runs one save-once child and returns what it printed.
QJsonObject saveOnce(const QString &dataDir, int n, int sizeLimit = 0) {
    QProcess p;
    QProcessEnvironment env = childEnvironment(u"save-once"_s, dataDir);
    env.insert(u"MIRELO_FAULTS_N"_s, QString::number(n));
    if (sizeLimit > 0)
        env.insert(u"MIRELO_FAULTS_FSIZE"_s, QString::number(sizeLimit));
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationFilePath(), {});
    if (!p.waitForFinished(kWait) || p.exitCode() != 0)
        return {};
    const QList<QByteArray> lines = p.readAllStandardOutput().trimmed().split('\n');
    return QJsonDocument::fromJson(lines.last()).object();
}

// The mark of the state on disk, read the way the next start reads it; -1 when it is refused.
int markOnDisk(const QString &dataDir, QString *why) {
    QFile f(dataDir + u"/SavedState.json"_s);
    if (!f.open(QIODevice::ReadOnly)) {
        *why = f.errorString();
        return -1;
    }
    const auto state = SavedStateFile::decode(f.readAll(), tabs());
    if (!state) {
        *why = state.error();
        return -1;
    }
    const QString dossier =
        NamedFields::field(state->stacks.at(0).first().data, u"sInfosDossier"_s).toString();
    const QVariant examen = NamedFields::field(state->stacks.at(1).first().data, u"_examen"_s);
    const QString number = NamedFields::field(examen, u"m_sNumeroExamen"_s).toString();
    static const QRegularExpression mark(u"^dossier-(\\d+)$"_s);
    const auto m = mark.match(dossier);
    if (!m.hasMatch() || number != u"n-"_s + m.captured(1)) {
        *why = u"the tabs come from different writes: "_s + dossier + u" and "_s + number;
        return -1;
    }
    return m.captured(1).toInt();
}

} // namespace

class TestFaultsStorage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void killedWhileSavingLeavesAWholeState();
    void refusedWriteKeepsThePreviousState_data();
    void refusedWriteKeepsThePreviousState();

private:
    QTemporaryDir m_dir;
};

void TestFaultsStorage::initTestCase() {
    QVERIFY(m_dir.isValid());
    AppPaths::setDataDir(m_dir.path());
    AppSettings::setPreferredLanguagesProvider([] { return QStringList{u"en-US"_s}; });
    // What the next start knows when it reads a state: the screens and the record types.
    AppWiring::install();
}

void TestFaultsStorage::killedWhileSavingLeavesAWholeState() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QRandomGenerator rng(20261223);
    int lastMark = -1;
    for (int round = 0; round < 100; ++round) {
        const QString where = u"round "_s + QString::number(round);
        QProcess p;
        p.setProcessEnvironment(childEnvironment(u"save-loop"_s, dir.path()));
        p.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY2(p.waitForReadyRead(kWait), qPrintable(where));
        QTest::qSleep(int(rng.bounded(0, 25))); // let it save for a random moment
        p.kill();                               // SIGKILL: no clean-up of any kind
        QVERIFY(p.waitForFinished(kWait));

        // The state is whole: every tab from one and the same write.
        QString why;
        const int mark = markOnDisk(dir.path(), &why);
        QVERIFY2(mark >= 0, qPrintable(where + u": "_s + why));
        QVERIFY(!QFile::exists(dir.path() + u"/SavedState.json.bad"_s));
        lastMark = mark;
        // And so is the settings store written in the same loop.
        QFile settings(dir.path() + u"/AppSettings.json"_s);
        QVERIFY(settings.open(QIODevice::ReadOnly));
        QVariantMap values;
        QString error;
        QVERIFY2(SettingsStore::parse(settings.readAll(), &values, &error),
                 qPrintable(where + u": "_s + error));
        QVERIFY(
            QRegularExpression(u"^host-\\d+$"_s).match(values.value(u"_sServerURL"_s).toString()).hasMatch());
    }
    // A real start after the last kill takes the state without complaint.
    const QJsonObject next = saveOnce(dir.path(), lastMark);
    QCOMPARE(next.value(u"restoreError"_s).toString(u"?"_s), u""_s);
    QVERIFY(next.value(u"saved"_s).toBool());
}

void TestFaultsStorage::refusedWriteKeepsThePreviousState_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("disk full: writes beyond 4 KiB fail") << u"size-limit"_s;
    QTest::newRow("a file in place of the data folder") << u"file-for-folder"_s;
    if (geteuid() != 0) // permissions bind everyone but root
        QTest::newRow("read-only data folder") << u"read-only"_s;
}

void TestFaultsStorage::refusedWriteKeepsThePreviousState() {
    QFETCH(QString, how);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString data = how == u"file-for-folder"_s ? dir.filePath(u"data"_s) : dir.path();
    QVERIFY(saveOnce(data, 1).value(u"saved"_s).toBool());
    QFile before(data + u"/SavedState.json"_s);
    QVERIFY(before.open(QIODevice::ReadOnly));
    const QByteArray previous = before.readAll();
    before.close();

    QString target = data;
    int sizeLimit = 0;
    if (how == u"size-limit"_s) {
        sizeLimit = 4096; // the state with a whole exam is far larger
        QVERIFY(previous.size() > sizeLimit);
    } else if (how == u"file-for-folder"_s) {
        // The data folder is moved aside and a plain file takes its name.
        QVERIFY(QDir().rename(data, dir.filePath(u"data.moved"_s)));
        QFile blocker(data);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.write("not a folder");
        blocker.close();
    } else {
        QVERIFY(QFile::setPermissions(data, QFile::ReadOwner | QFile::ExeOwner));
    }
    const QJsonObject refused = saveOnce(target, 2, sizeLimit);
    if (how == u"read-only"_s)
        QFile::setPermissions(data, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY2(!refused.isEmpty(), "the application did not survive a refused write");
    QCOMPARE(refused.value(u"saved"_s).toBool(true), false);
    QVERIFY(refused.value(u"error"_s).toString().startsWith(u"cannot write the saved state"_s));

    // The previous state is there, byte for byte, with no leftover of the refused write.
    const QString stateDir = how == u"file-for-folder"_s ? dir.filePath(u"data.moved"_s) : data;
    QFile after(stateDir + u"/SavedState.json"_s);
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), previous);
    const QStringList left = QDir(stateDir).entryList(QDir::Files | QDir::Hidden);
    for (const QString &name : left)
        QVERIFY2(name == u"SavedState.json"_s || name.startsWith(u"AppSettings.json"_s), qPrintable(name));
    QString why;
    QCOMPARE(markOnDisk(stateDir, &why), 1);
    // The settings store refused with it holds the previous value too.
    QFile settings(stateDir + u"/AppSettings.json"_s);
    QVERIFY(settings.open(QIODevice::ReadOnly));
    QVariantMap values;
    QString error;
    QVERIFY2(SettingsStore::parse(settings.readAll(), &values, &error), qPrintable(error));
    QVERIFY(values.value(u"_sServerURL"_s).toString().startsWith(u"host-1."_s));
    if (how == u"file-for-folder"_s) {
        QFile blocker(data);
        QVERIFY(blocker.open(QIODevice::ReadOnly));
        QCOMPARE(blocker.readAll(), QByteArray("not a folder"));
    }
}

int main(int argc, char **argv) {
    const QString child = qEnvironmentVariable("MIRELO_FAULTS_CHILD");
    QApplication app(argc, argv);
    if (!child.isEmpty())
        return runChild(child);
    TestFaultsStorage t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_faults_storage.moc"

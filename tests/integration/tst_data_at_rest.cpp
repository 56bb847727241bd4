// Data at rest: a whole session of the application (a doctor signs in, searches and opens an exam;
// a patient signs in and views an exam) against mirelo-server, then every file the application
// wrote and everything it logged are searched for the passwords and the doctor's server session.
// None may appear. The home and data folders of the run are this test's own.
#include "components/CaptionTextInput.h"
#include "shell/Mirelo.h"
#include "shell/Transition.h"
#include "shell/View.h"
#include "shell/ViewNavigator.h"
#include "utils/AppPaths.h"
#include "utils/ImageCache.h"
#include "utils/Toast.h"
#include "valueObjects/AppSettings.h"
#include "valueObjects/RechercheMedecin.h"
#include "views/SerieContainerView.h"
#include "views/StudyBoardView.h"
#include "views/StudySearchView.h"
#include "wiring/AppWiring.h"

#include "ServerProcess.h"

#include <QDirIterator>
#include <QListView>
#include <QLoggingCategory>
#include <QMutex>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace mirelo;
using mirelo::testing::ServerProcess;
using namespace Qt::StringLiterals;

namespace {

constexpr int kWait = 20000;

// Everything logged in this process, whatever the category or level.
QMutex s_logMutex;
QByteArray s_log;
QtMessageHandler s_previousHandler = nullptr;
void captureMessage(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    {
        QMutexLocker lock(&s_logMutex);
        s_log += QByteArray(context.category ? context.category : "default") + ": " + message.toUtf8() + '\n';
    }
    if (s_previousHandler && type != QtDebugMsg && type != QtInfoMsg)
        s_previousHandler(type, context, message);
}

QTemporaryDir *s_home = nullptr; // HOME and the XDG folders of this run

CaptionTextInput *field(QWidget *view, const char *name) {
    return view->findChild<CaptionTextInput *>(QString::fromLatin1(name));
}
QPushButton *button(QWidget *view, const char *name) {
    return view->findChild<QPushButton *>(QString::fromLatin1(name));
}
// Whether the board has every first picture of its series (a slot drops its request once shown).
bool boardLoaded(const StudyBoardView *board) {
    return board->pendingRequests().isEmpty();
}

} // namespace

class TestDataAtRest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void sessionLeavesNoSecretAtRest();

private:
    void signIn(ViewNavigator *tab, const QString &id, const QString &password);
    StudyBoardView *waitForBoard(ViewNavigator *tab);

    QTemporaryDir m_serverData;
    ServerProcess m_server;
    QString m_hostPort;
    QMap<QString, QString> m_accounts;
    std::unique_ptr<Mirelo> m_app;
};

void TestDataAtRest::initTestCase() {
    AppWiring::install();
    // Here, once the test runner has put its own handler in place: it still hears the warnings.
    s_previousHandler = qInstallMessageHandler(captureMessage);
    QVERIFY(m_serverData.isValid());
    AppPaths::setDataDir(s_home->filePath(u"data"_s));
    AppSettings::setPreferredLanguagesProvider([] { return QStringList{u"en-US"_s}; });
    Transition::setInstant(true);
    Toast::setClockScale(0.02);
    const ServerProcess::InitOutcome init = ServerProcess::init(m_serverData.path());
    QVERIFY(init.finished);
    QCOMPARE(init.exitCode, 0);
    static const QRegularExpression line(u"^account\\s+\\S+\\s+(\\S+)\\s+(\\S+)"_s,
                                         QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(init.output); it.hasNext();) {
        const auto m = it.next();
        m_accounts.insert(m.captured(1), m.captured(2));
    }
    QVERIFY(m_accounts.contains(u"dr.valmont"_s) && m_accounts.contains(u"EX-2026113"_s));
    QString error;
    QVERIFY2(m_server.start(ServerProcess::serveArgs(m_serverData.path()), &error), qPrintable(error));
    QVERIFY(m_server.baseUrl().startsWith(u"http://"_s));
    m_hostPort = m_server.hostPort();
}

void TestDataAtRest::cleanupTestCase() {
    m_app.reset();
    m_server.stop();
}

void TestDataAtRest::signIn(ViewNavigator *tab, const QString &id, const QString &password) {
    m_app->setSelectedTab(tab);
    View *view = tab->firstView();
    field(view, "TXT_Identifiant")->setText(id);
    field(view, "TXT_Password")->setText(password);
    button(view, "BTN_Connexion")->click();
}

StudyBoardView *TestDataAtRest::waitForBoard(ViewNavigator *tab) {
    (void)QTest::qWaitFor([tab] { return qobject_cast<StudyBoardView *>(tab->activeView()) != nullptr; },
                          kWait);
    return qobject_cast<StudyBoardView *>(tab->activeView());
}

void TestDataAtRest::sessionLeavesNoSecretAtRest() {
    AppSettings::setBSSLFirst(false);
    AppSettings::setSServerURL(m_hostPort);
    m_app = std::make_unique<Mirelo>();
    m_app->resize(480, 800);
    m_app->show();

    // A doctor signs in, the exam list searches, an exam opens on the board with its pictures.
    ViewNavigator *doctorTab = m_app->VIEWTAB_Doctor;
    signIn(doctorTab, u"dr.valmont"_s, m_accounts.value(u"dr.valmont"_s));
    (void)QTest::qWaitFor(
        [doctorTab] {
            auto *list = qobject_cast<StudySearchView *>(doctorTab->activeView());
            return list && !list->isBusy();
        },
        kWait);
    auto *list = qobject_cast<StudySearchView *>(doctorTab->activeView());
    QVERIFY(list && !list->isBusy());
    QVERIFY(list->nbExam() > 0);
    QVERIFY(list->infosMedecin());
    const QString session = list->infosMedecin()->m_sUserId().value_or(QString());
    QVERIFY2(session.size() >= 8, "the doctor's sign-in brought no server session");
    auto *rows = list->findChild<QListView *>(u"ExamList"_s);
    rows->setCurrentIndex(rows->model()->index(0, 0));
    list->ExamList_clickHandler();
    StudyBoardView *board = waitForBoard(doctorTab);
    QVERIFY(board);
    QTRY_VERIFY_WITH_TIMEOUT(boardLoaded(board), kWait);

    // A patient signs in with an exam's codes and views it.
    signIn(m_app->VIEWTAB_Study, u"EX-2026113"_s, m_accounts.value(u"EX-2026113"_s));
    StudyBoardView *studyBoard = waitForBoard(m_app->VIEWTAB_Study);
    QVERIFY(studyBoard);
    QTRY_VERIFY_WITH_TIMEOUT(boardLoaded(studyBoard), kWait);
    // Its first series in the viewer, every picture fetched.
    studyBoard->IMG_Serie_clickHandler(1);
    auto *viewer = qobject_cast<SerieContainerView *>(m_app->VIEWTAB_Study->activeView());
    QVERIFY(viewer);
    QTRY_VERIFY_WITH_TIMEOUT(viewer->state().nbImages > 0 && viewer->state().nbImagesRemaining == 0, kWait);
    QCOMPARE(viewer->state().nbImagesFailed, 0);

    // The application goes away as it does on a device: its stacks saved on the way out.
    m_app->close();
    m_app.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    const QList<std::pair<QString, QByteArray>> secrets{
        {u"the doctor's password"_s, m_accounts.value(u"dr.valmont"_s).toUtf8()},
        {u"the exam's password"_s, m_accounts.value(u"EX-2026113"_s).toUtf8()},
        {u"the doctor's server session"_s, session.toUtf8()},
    };
    int files = 0;
    bool stateHasTheExam = false;
    QDirIterator it(s_home->path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.fileName()));
        const QByteArray content = f.readAll();
        ++files;
        for (const auto &[what, secret] : secrets)
            QVERIFY2(!content.contains(secret), qPrintable(what + u" is written in "_s + f.fileName()));
        if (f.fileName() == Mirelo::savedStatePath())
            stateHasTheExam = content.contains("2026113");
    }
    // The search is no empty check: the session wrote its files and logged what it did.
    QVERIFY2(stateHasTheExam, "the saved state does not hold the viewed exam");
    QVERIFY(files >= 2);
    QByteArray log;
    {
        QMutexLocker lock(&s_logMutex);
        log = s_log;
    }
    QVERIFY(log.contains("mirelo."));
    for (const auto &[what, secret] : secrets)
        QVERIFY2(!log.contains(secret), qPrintable(what + u" is in the log output"_s));
    qInfo("%d files and %lld bytes of log searched", files, qlonglong(log.size()));
}

int main(int argc, char **argv) {
    // HOME, the XDG folders and the data folder of this run, before anything reads them.
    QTemporaryDir home;
    s_home = &home;
    for (const char *var : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
        qputenv(var, home.filePath(QString::fromLatin1(var)).toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("QT_LOGGING_RULES"); // the rules of the test runner would silence the debug output
    // Every category at every level: the application's whole log output is searched.
    QLoggingCategory::setFilterRules(u"*.debug=true\nqt.*.debug=false"_s);
    QApplication app(argc, argv);
    TestDataAtRest t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_data_at_rest.moc"

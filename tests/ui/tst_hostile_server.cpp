// The whole application against a hostile loopback server. Every text the server controls (the
// patient file's identifier, names, exam numbers, modalities, series descriptions, messages,
// the report) carries markup that would make a rich-text label open a local file; a walk through
// every screen fails on any such file opened and on any label that is not in plain-text mode.
// Then the two sign-in faults a hostile peer provokes: an untrusted certificate (shown as such,
// and no fallback to plain HTTP that would send the password in clear) and a peer that trickles.
#include "Cleanup.h"
#include "HostilePeer.h"
#include "TestCertificates.h"
#include "UiCleanup.h"

#include "components/CaptionTextInput.h"
#include "components/ImageOverlay.h"
#include "components/ThumbnailButton.h"
#include "components/ZorvanAlert.h"
#include "components/ZorvanAlertMgr.h"
#include "shell/Mirelo.h"
#include "shell/Transition.h"
#include "shell/View.h"
#include "shell/ViewNavigator.h"
#include "utils/AppPaths.h"
#include "utils/LocalizedStrings.h"
#include "utils/Network.h"
#include "utils/Toast.h"
#include "valueObjects/AppSettings.h"
#include "views/DoctorView.h"
#include "views/ReportView.h"
#include "views/SearchView.h"
#include "views/SerieContainerView.h"
#include "views/SerieViewerTools.h"
#include "views/StudyBoardView.h"
#include "views/StudySearchView.h"
#include "views/StudyView.h"
#include "wiring/AppWiring.h"

#include <QBuffer>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

#include <sys/inotify.h>
#include <unistd.h>

#include <memory>

using namespace mirelo;
using namespace testing;
using namespace Qt::StringLiterals;

namespace {
constexpr int kWaitMs = 20000;

// A screen's check ends the test at its first fault.
#define CHECK_SCREEN(where)                                                                                  \
    do {                                                                                                     \
        checkScreen(where);                                                                                  \
        if (QTest::currentTestFailed())                                                                      \
            return;                                                                                          \
    } while (false)

QAbstractButton *button(QWidget *view, const char *name) {
    return view->findChild<QAbstractButton *>(QString::fromLatin1(name));
}

QString alertText() {
    return ZorvanAlertMgr::alertPopUp()->isOpen() ? ZorvanAlertMgr::alertPopUp()->errorText() : QString();
}

QByteArray xmlEscaped(const QString &text) {
    return text.toHtmlEscaped().toUtf8();
}

// Watches files for any open or read, through inotify.
class OpenWatch {
public:
    OpenWatch()
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    ~OpenWatch() {
        if (m_fd >= 0)
            close(m_fd);
    }
    bool isValid() const { return m_fd >= 0; }
    bool add(const QString &path) {
        const int wd = inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN | IN_ACCESS);
        if (wd < 0)
            return false;
        m_names.insert(wd, path);
        return true;
    }
    // The files opened or read since the watch began.
    QStringList opened() {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            for (ssize_t at = 0; at < n;) {
                const auto *e = reinterpret_cast<const inotify_event *>(buffer + at);
                const QString name = m_names.value(e->wd);
                if (!m_opened.contains(name))
                    m_opened << name;
                at += ssize_t(sizeof(inotify_event)) + e->len;
            }
        }
        return m_opened;
    }

private:
    int m_fd;
    QHash<int, QString> m_names;
    QStringList m_opened;
};
} // namespace

namespace {

// Tells when a widget that `match` accepts is shown anywhere in the application.
class ShowWatch : public QObject {
public:
    explicit ShowWatch(std::function<bool(QObject *)> match)
        : m_match(std::move(match)) {}
    bool seen = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Show && !seen && m_match(watched))
            seen = true;
        return false;
    }

private:
    std::function<bool(QObject *)> m_match;
};

} // namespace

class TestHostileServer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void hostileTextsStayText();
    void untrustedCertificateIsShownAndNotFallenBackFrom();
    void tricklingSignInTimesOut();

private:
    // Every label of the application shows plain text; returns the first that does not.
    QString richLabel() const;
    // The text for a field: markup whose image is the field's own watched file.
    QString hostile(const QString &field);
    void signIn(ViewNavigator *tab, const QString &id, const QString &password);
    void checkScreen(const char *where);

    QTemporaryDir m_appData;
    QTemporaryDir m_files;
    OpenWatch m_watch;
    std::unique_ptr<Mirelo> m_app;
};

void TestHostileServer::initTestCase() {
    AppWiring::install();
    QVERIFY(m_appData.isValid() && m_files.isValid());
    QVERIFY(m_watch.isValid());
    AppPaths::setDataDir(m_appData.path());
    AppSettings::setPreferredLanguagesProvider([] { return QStringList{u"en-US"_s}; });
    Transition::setInstant(true);
    Toast::setClockScale(0.02);
}

void TestHostileServer::init() {
    QFile::remove(Mirelo::savedStatePath());
    AppSettings::setILanguageIndex(0);
    AppSettings::setBDemoMode(false);
    AppSettings::setBBookmarksOnly(false);
    m_app = std::make_unique<Mirelo>();
    m_app->resize(480, 800);
    m_app->show();
    m_app->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_app.get()));
}

void TestHostileServer::cleanup() {
    closeMessages();
    if (m_app) {
        m_app->close();
        m_app.reset();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    restoreNetworkDefaults();
}

QString TestHostileServer::hostile(const QString &field) {
    const QString path = m_files.filePath(field + u".png"_s);
    if (!QFile::exists(path)) {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write("not really a picture");
        f.close();
        if (!m_watch.add(path))
            qWarning("cannot watch %s", qPrintable(path));
    }
    return u"<b>%1</b><img src=\"%2\">"_s.arg(field, path);
}

QString TestHostileServer::richLabel() const {
    const QWidgetList widgets = QApplication::allWidgets();
    for (QWidget *w : widgets) {
        auto *label = qobject_cast<QLabel *>(w);
        // Qt's own tool-tip label is not ours and shows none of the server's texts.
        if (!label || label->text().isEmpty() || QByteArray(label->metaObject()->className()) == "QTipLabel")
            continue;
        if (label->textFormat() != Qt::PlainText)
            return label->objectName() + u": "_s + label->text();
    }
    return {};
}

void TestHostileServer::checkScreen(const char *where) {
    // Painting lays out every label and would load what a rich text names.
    (void)m_app->grab();
    if (ZorvanAlertMgr::alertPopUp()->isOpen())
        (void)ZorvanAlertMgr::alertPopUp()->grab();
    const QString rich = richLabel();
    QVERIFY2(rich.isEmpty(),
             qPrintable(QString::fromLatin1(where) + u": a label in rich-text mode: "_s + rich));
    const QStringList opened = m_watch.opened();
    QVERIFY2(opened.isEmpty(),
             qPrintable(QString::fromLatin1(where) + u": opened "_s + opened.join(u", "_s)));
}

void TestHostileServer::signIn(ViewNavigator *tab, const QString &id, const QString &password) {
    m_app->setSelectedTab(tab);
    View *view = tab->firstView();
    auto *idField = view->findChild<CaptionTextInput *>(u"TXT_Identifiant"_s);
    auto *pwField = view->findChild<CaptionTextInput *>(u"TXT_Password"_s);
    QVERIFY(idField && pwField);
    // A tap on each field, then the typing.
    QTest::mouseClick(idField, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(idField->hasFocus(), kWaitMs);
    QTest::keyClicks(idField, id);
    QTest::mouseClick(pwField, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(pwField->hasFocus(), kWaitMs);
    QTest::keyClicks(pwField, password);
    QCOMPARE(idField->text(), id);
    QTest::mouseClick(button(view, "BTN_Connexion"), Qt::LeftButton);
}

void TestHostileServer::hostileTextsStayText() {
    const QString identifiant = hostile(u"identifiant"_s);
    const QString number = hostile(u"numero"_s);
    const QString description = hostile(u"description"_s);

    QByteArray patient = fixture(u"answers/connexion-patient-ok.xml"_s);
    patient.replace("<a:m_bExamenUniqueEnModeDossier>true", "<a:m_bExamenUniqueEnModeDossier>false");
    patient.replace("<a:m_sIdentifiant>PAT001", "<a:m_sIdentifiant>" + xmlEscaped(identifiant));

    QByteArray exam = fixture(u"answers/connexion-patient-ok.xml"_s);
    exam.replace("ConnexionPatientRe", "ConnexionExamenRe"); // the response and result elements
    exam.replace("<a:m_bConnexionExamen>false", "<a:m_bConnexionExamen>true");
    exam.replace("2024-0042", xmlEscaped(number));
    exam.replace(">Bookmarks<", ">" + xmlEscaped(description) + "<");
    exam.replace(">Thorax<", ">" + xmlEscaped(hostile(u"description2"_s)) + "<");
    exam.replace(">MARTIN<", ">" + xmlEscaped(hostile(u"nom"_s)) + "<");
    exam.replace(">Jeanne<", ">" + xmlEscaped(hostile(u"prenom"_s)) + "<");
    exam.replace(">&lt;p&gt;Compte rendu&lt;/p&gt;<",
                 ">" + xmlEscaped(u"<p>Report</p>"_s + hostile(u"report"_s)) + "<");
    exam.replace("<a:m_sExceptionMsg/>",
                 "<a:m_sExceptionMsg>" + xmlEscaped(hostile(u"exception"_s)) + "</a:m_sExceptionMsg>");

    QByteArray list = fixture(u"answers/rechercher-examens-ok.xml"_s);
    list.replace("DUPONT Marie", xmlEscaped(hostile(u"nomcomplet"_s)));
    list.replace("<a:m_sNumeroExamen>null</a:m_sNumeroExamen>",
                 "<a:m_sNomModalite>" + xmlEscaped(hostile(u"modalite"_s)) +
                     "</a:m_sNomModalite><a:m_sNumeroExamen>" + xmlEscaped(hostile(u"numeroliste"_s)) +
                     "</a:m_sNumeroExamen>");

    QByteArray doctor = fixture(u"answers/connexion-medecin-ok.xml"_s);
    doctor.replace("<a:m_sExceptionMsg i:nil=\"true\"/>",
                   "<a:m_sExceptionMsg>" + xmlEscaped(hostile(u"bienvenue"_s)) + "</a:m_sExceptionMsg>");
    doctor.replace(">Durand<", ">" + xmlEscaped(hostile(u"nommedecin"_s)) + "<");
    doctor.replace(">Paul<", ">" + xmlEscaped(hostile(u"prenommedecin"_s)) + "<");

    QImage img(32, 32, QImage::Format_Grayscale8);
    img.fill(120);
    QByteArray jpeg;
    QBuffer b(&jpeg);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "JPG");

    HostilePeer peer;
    QVERIFY(peer.start());
    peer.setHandler([&](const HttpRequest &r) -> std::optional<HttpAnswer> {
        if (r.method == "GET" && r.target.startsWith("/ImagesZorvan/")) {
            HttpAnswer a = HttpAnswer::xml(jpeg);
            a.contentType = "image/jpeg";
            return a;
        }
        if (r.method != "POST")
            return std::nullopt;
        const QString op = SoapTestServer::operationOf(r);
        if (op == u"ConnexionPatient"_s)
            return HttpAnswer::xml(patient);
        if (op == u"ConnexionExamen"_s)
            return HttpAnswer::xml(exam);
        if (op == u"RechercherExamens"_s)
            return HttpAnswer::xml(list);
        if (op == u"ConnexionMedecin"_s)
            return HttpAnswer::xml(doctor);
        return std::nullopt;
    });
    AppSettings::setBSSLFirst(false);
    AppSettings::setSServerURL(peer.hostPort());
    CHECK_SCREEN("start");

    // Study tab: the patient file's list, titled with the server's identifier.
    ViewNavigator *study = m_app->VIEWTAB_Study;
    signIn(study, u"DOS-P002"_s, u"pw"_s);
    QVERIFY(QTest::qWaitFor(
        [&] {
            auto *l = qobject_cast<StudySearchView *>(study->activeView());
            return l && !l->isBusy();
        },
        kWaitMs));
    auto *listView = qobject_cast<StudySearchView *>(study->activeView());
    QCOMPARE(listView->titleView(), LocalizedStrings::text("TITLE_SEARCH_ORDER") + identifiant);
    auto *title = listView->findChild<QLabel *>(u"LABEL_Title"_s);
    QVERIFY(title);
    QCOMPARE(title->text(), listView->titleView()); // shown as the text it is
    CHECK_SCREEN("exam list");

    // The search form over it.
    QTest::mouseClick(button(listView, "BTN_Criteria"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<SearchView *>(study->activeView()), kWaitMs);
    CHECK_SCREEN("search form");
    QTest::mouseClick(button(study->activeView(), "BTN_Back"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(study->activeView(), listView, kWaitMs);

    // A tap on the row opens the exam on its board, titled with the server's exam number.
    auto *rows = listView->findChild<QListView *>(u"ExamList"_s);
    QVERIFY(rows && rows->model()->rowCount() > 0);
    const QRect row = rows->visualRect(rows->model()->index(0, 0));
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, row.center());
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<StudyBoardView *>(study->activeView()), kWaitMs);
    auto *board = qobject_cast<StudyBoardView *>(study->activeView());
    QCOMPARE(board->findChild<QLabel *>(u"LAB_Title"_s)->text(), u"#"_s + number);
    CHECK_SCREEN("board");

    // The first series in its viewer, with the server's description.
    QTest::mouseClick(board->findChild<ThumbnailButton *>(u"IMG_Serie1"_s), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<SerieContainerView *>(study->activeView()), kWaitMs);
    auto *viewer = qobject_cast<SerieContainerView *>(study->activeView());
    QCOMPARE(viewer->findChild<QLabel *>(u"LAB_DescriptionSerie"_s)->text(), description);
    CHECK_SCREEN("series viewer");
    // With the overlay, which paints the exam number and the series in the corners.
    QAbstractButton *overlay = button(viewer, "BTN_Overlay");
    QVERIFY(overlay);
    QTest::mouseClick(overlay, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(SerieViewerTools::of(viewer)->isOverlayVisible(), kWaitMs);
    QCOMPARE(SerieViewerTools::of(viewer)->overlay()->cornerText(ImageOverlay::TopLeft), number);
    CHECK_SCREEN("series viewer with its overlay");

    // The report, through its own safe path.
    QAbstractButton *report = button(viewer, "BTN_Report");
    QVERIFY(report && report->isEnabled());
    QTest::mouseClick(report, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<ReportView *>(study->activeView()), kWaitMs);
    CHECK_SCREEN("report");

    // Doctor tab: the welcome message in a toast, then the doctor's list.
    closeMessages();
    ViewNavigator *doctorTab = m_app->VIEWTAB_Doctor;
    // The welcome toast shows on the list once the list is shown; a grab when it appears paints
    // its text (a toast of this run lasts a few milliseconds).
    ShowWatch toastWatch([this](QObject *o) {
        if (!qobject_cast<Toast *>(o))
            return false;
        (void)m_app->grab();
        return true;
    });
    qApp->installEventFilter(&toastWatch);
    QMetaObject::Connection watch =
        connect(doctorTab, &ViewNavigator::activeViewChanged, this, [&] { (void)m_app->grab(); });
    signIn(doctorTab, u"dr.valmont"_s, u"pw"_s);
    QVERIFY(QTest::qWaitFor(
        [&] {
            auto *l = qobject_cast<StudySearchView *>(doctorTab->activeView());
            return l && !l->isBusy();
        },
        kWaitMs));
    disconnect(watch);
    QTRY_VERIFY_WITH_TIMEOUT(toastWatch.seen, kWaitMs);
    qApp->removeEventFilter(&toastWatch);
    CHECK_SCREEN("doctor's list");
    QCOMPARE(alertText(), QString());
}

void TestHostileServer::untrustedCertificateIsShownAndNotFallenBackFrom() {
    // An HTTPS server whose certificate nobody trusts: the sign-in shows the certificate's
    // fault and stays on https; falling back to http would hand the password to whoever
    // answers there.
    TestCertificates certs;
    QVERIFY(certs.isValid());
    if (!TestCertificates::opensslAvailable())
        QSKIP("openssl is not installed (scripts/setup.sh installs it)");
    QVERIFY(certs.make(u"server"_s, TestCertificates::SelfSigned));
    SoapTestServer server;
    QVERIFY(certs.serveWith(server, u"server"_s));
    QVERIFY(server.start());
    AppSettings::setBSSLFirst(true);
    AppSettings::setSServerURL(u"127.0.0.1:%1"_s.arg(server.serverPort()));

    for (ViewNavigator *tab : {m_app->VIEWTAB_Study, m_app->VIEWTAB_Doctor}) {
        auto *screen = static_cast<ZorvanConnectView *>(tab->firstView());
        QVERIFY(screen->tryOtherProtocole());
        signIn(tab, u"EX-1989021"_s, u"s3cret"_s);
        QTRY_VERIFY_WITH_TIMEOUT(
            ZorvanAlertMgr::alertPopUp()->isOpen() && screen->isEnabled() && !screen->isBusy(), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(alertText().contains(u"not trusted"_s), kWaitMs);
        QVERIFY2(alertText().contains(u"certificate of 127.0.0.1"_s), qPrintable(alertText()));
        QVERIFY(!screen->retryTimer()->isActive());
        QVERIFY(screen->tryOtherProtocole()); // the fallback is kept for a failure it may help
        QCOMPARE(AppSettings::bSSLFirst(), true);
        QCOMPARE(server.requests().size(), 0); // nothing was sent, in clear or otherwise
        CHECK_SCREEN("certificate alert");
        closeMessages();
    }
}

void TestHostileServer::tricklingSignInTimesOut() {
    // A byte every 40 ms: the idle time-out never fires, the minimum rate (1 KB in each window,
    // a window of a second here) does, and the user reads "Request Time out".
    Network::setMinimumTransferRate(1024, 1000);
    HostilePeer peer;
    QVERIFY(peer.start());
    peer.setHandler([&](const HttpRequest &r) -> std::optional<HttpAnswer> {
        if (r.method == "POST")
            return HttpAnswer::trickle(fixture(u"answers/connexion-patient-ok.xml"_s), 40);
        return std::nullopt;
    });
    AppSettings::setBSSLFirst(false);
    AppSettings::setSServerURL(peer.hostPort());
    ViewNavigator *tab = m_app->VIEWTAB_Study;
    signIn(tab, u"EX-1989021"_s, u"s3cret"_s);
    auto *study = static_cast<StudyView *>(tab->firstView());
    QTRY_COMPARE_WITH_TIMEOUT(alertText(), u"Request Time out"_s, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!study->isBusy(), kWaitMs);
    QCOMPARE(tab->length(), 1);
}

QTEST_MAIN(TestHostileServer)
#include "tst_hostile_server.moc"

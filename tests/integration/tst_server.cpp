// Integration tests of mirelo-server: the real binary is started on an ephemeral loopback port
// over a fresh demo data set, and spoken to with plain HTTP requests and fixture envelopes.
#include "ServerProcess.h"
#include "SoapEnvelope.h"
#include "TestCertificates.h"
#include "TestStore.h"
#include "XmlElement.h"
#include "dicom/DicomDecoder.h"
#include "dicom/DicomSlice.h"
#include "utils/ImageCache.h"
#include "wire/WireLexicon.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <functional>

using namespace Qt::StringLiterals;
using mirelo::testing::ServerProcess;
using mirelo::testing::TestStore;
using ::testing::TestCertificates;

namespace {
// The wire text of one of the server's local date-times: they travel with their offset.
QString localWireDate(const QDate &day, const QTime &time = QTime(0, 0)) {
    // The text is built in the zone of the test process, daylight saving included, so the expected
    // value changes with the machine the test runs on. It equals the server's text only when both
    // run in the same zone: 14 March 1957 at midnight gets whatever offset that zone had on that
    // day.
    return mirelo::wire::dateTimeText(QDateTime(day, time, Qt::LocalTime));
}
} // namespace

namespace {

// Upper bound for a single wait: an HTTP transfer, a child process, a socket connection. It is
// meant to end a hang, not to measure anything, so a healthy run never comes near it and a slow
// machine still passes.
constexpr int kWaitMs = 30000;

// An answer's element tree.
using Node = ::testing::XmlElement;

Node parseXml(const QByteArray &xml) {
    return Node::parse(xml);
}

// What is left of an answer once its QNetworkReply is gone. The status stays 0 when no HTTP status
// line came back, as after a failed TLS handshake or a dropped connection, and tls() and
// oversizedRequestIsRefused() count on that 0.
struct Reply {
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    QByteArray contentType;
    // Kept as bytes and not as a number, so that an answer without the header (an empty array)
    // differs from one that says "0". A test that compares with "0" therefore also proves that the
    // header was sent.
    QByteArray delay; // X-Sign-In-Delay-Ms
    qint64 elapsedMs = 0;
};

// toHtmlEscaped() replaces the two angle brackets, the ampersand and the double quote, which is
// enough for element text. Single quotes pass through unchanged, so the text ' OR '1'='1 reaches
// the server's parser exactly as written in the test.
QString xmlEscape(const QString &text) {
    return text.toHtmlEscaped();
}

// Two kinds of "nothing" exist here. std::nullopt gives an element marked nil, while a QString,
// even a null one, converts to an optional that holds a value and gives an element with empty
// text. The name is written as it stands, so it must already be a valid element name.
QString textArg(const QString &name, const std::optional<QString> &value) {
    if (!value)
        return u"<"_s + name + u" i:nil=\"true\"/>"_s;
    return u"<"_s + name + u'>' + xmlEscape(*value) + u"</"_s + name + u'>';
}

using ::testing::soap::envelope;

// The default idExamen is a null QString, and textArg() turns that into an empty sIdExamen
// element, not a nil one. The successful sign-ins of this class are sent that way, so the server
// has to read an empty exam identifier as "none given".
QByteArray patientEnvelope(const QString &id, const QString &password, bool bookmarks = false,
                           const QString &idExamen = QString()) {
    return envelope(u"ConnexionPatient"_s,
                    textArg(u"sIdentifiant"_s, id) + textArg(u"sPassword"_s, password) +
                        textArg(u"bBookmarksOnly"_s, bookmarks ? u"true"_s : u"false"_s) +
                        textArg(u"sIdExamen"_s, idExamen));
}

// The birth date travels as the text a user would type and is not checked here. The rows that
// succeed use day/month/year, such as 14/03/1957; others send 1957-03-14 or plain nonsense on
// purpose.
QByteArray examEnvelope(const QString &number, const QString &birth, const QString &id) {
    return envelope(u"ConnexionExamen"_s,
                    textArg(u"sNumeroExamen"_s, number) + textArg(u"sDateNaissance"_s, birth) +
                        textArg(u"bBookmarksOnly"_s, u"false"_s) + textArg(u"sIdExamen"_s, id));
}

// The flag chooses which kind of account is being asked for. The same identifier and password are
// accepted with one value and refused with the other, as the rows of connexionMedecin_data() show.
QByteArray medecinEnvelope(const QString &id, const QString &password, bool radiologue) {
    return envelope(u"ConnexionMedecin"_s,
                    textArg(u"sIdentifiant"_s, id) + textArg(u"sPassword"_s, password) +
                        textArg(u"bRadiologue"_s, radiologue ? u"true"_s : u"false"_s));
}

// Criteria fields in the records namespace; the unnamed ones are written as the client does.
QString criteria(const QMap<QString, QString> &set) {
    // The starting point is a search that filters on nothing except availability: m_bDisponible is
    // true and the other flags are false. A row that wants unavailable exams such as X0008 has to
    // set m_bDisponible to false itself.
    QMap<QString, QString> f = {{u"m_bDisponible"_s, u"true"_s},
                                {u"m_bRechJourDDN"_s, u"false"_s},
                                {u"m_bRechJourDateExamen"_s, u"false"_s},
                                {u"m_bRechPeriodeDDN"_s, u"false"_s},
                                {u"m_bRechPeriodeDateExamen"_s, u"false"_s},
                                {u"m_sModalite"_s, u""_s},
                                {u"m_sNomPrenomPatient"_s, u""_s},
                                {u"m_sNumeroExamen"_s, u""_s},
                                {u"m_sStatut"_s, u""_s}};
    // insert() replaces a default of the same name and adds any other name without complaint. The
    // bad-request rows use this to send a field that does not exist, m_sRequeteSql, and the date
    // rows to add bounds that have no default.
    for (auto it = set.cbegin(); it != set.cend(); ++it)
        f.insert(it.key(), it.value());
    // The result is a fragment and not a document: its a: prefix is declared nowhere in it, so it
    // parses only inside an envelope that declares the prefix. The values are escaped here, and
    // rechercher() must not escape them a second time.
    QString out;
    for (auto it = f.cbegin(); it != f.cend(); ++it) // QMap: byte order of the names
        out += u"<a:"_s + it.key() + u'>' + xmlEscape(it.value()) + u"</a:"_s + it.key() + u'>';
    return out;
}

// Builds a search request. criteriaXml goes in as markup, so it has to come from criteria(). A
// null rechMed and an empty dossier optional become nil elements, which is how a caller says that
// no doctor, or no patient file, is behind the search.
QByteArray rechercher(const QString &mode, const QString &criteriaXml, const Node *rechMed,
                      const std::optional<QString> &dossier, bool firstCall) {
    QString med = u"<infosMedecin i:nil=\"true\"/>"_s;
    if (rechMed) {
        med = u"<infosMedecin>"_s;
        // Sends back the doctor record received at sign-in, field by field and in the order it
        // came, as a client would. Name, text and the nil mark are copied; children of a field
        // would be lost, so the record must be flat.
        for (const Node &c : rechMed->children)
            med += c.nil ? u"<a:"_s + c.name + u" i:nil=\"true\"/>"_s
                         : u"<a:"_s + c.name + u'>' + xmlEscape(c.text) + u"</a:"_s + c.name + u'>';
        med += u"</infosMedecin>"_s;
    }
    return envelope(u"RechercherExamens"_s,
                    textArg(u"modeRecherche"_s, mode) + u"<criteres>"_s + criteriaXml + u"</criteres>"_s +
                        med + u"<infosPatient i:nil=\"true\"/>"_s + textArg(u"sInfosDossier"_s, dossier) +
                        textArg(u"firstCall"_s, firstCall ? u"true"_s : u"false"_s));
}

// Gives the bare action text, without quotes: for ServiceMedecin and ConnexionMedecin it ends in
// IServiceMedecin/ConnexionMedecin. call() puts it between quotes while several tests send it
// bare, so both forms of the header are exercised.
QString action(const QString &service, const QString &operation) {
    return u"http://tempuri.org/I"_s + service + u'/' + operation;
}

// An operation that starts with neither prefix falls to ServiceMedecin, an unknown one included. A
// new operation on the sign-in service must be added here, or call() would post it to the wrong
// endpoint.
QString serviceOf(const QString &operation) {
    return operation.startsWith(u"ConnexionPatient") || operation.startsWith(u"ConnexionExamen")
               ? u"ServiceConnexion"_s
               : u"ServiceMedecin"_s;
}

} // namespace

// Qt Test runs the slots in the order they are declared, with initTestCase() first, and all of
// them share one server and one store. Failed sign-ins leave a count behind per identifier, so
// tests that need wrong passwords use identifiers of their own (EX-2026031, EX-2026042,
// EX-2026070, EX-2026051). Reusing one of them elsewhere can bring delays into another test.
class TestServer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void initRefusesAnExistingDataSet();
    void commandLineHelp_data();
    void commandLineHelp();

    void serviceDescriptions_data();
    void serviceDescriptions();
    void answersValidateAgainstTheSchemas_data();
    void answersValidateAgainstTheSchemas();

    void connexionPatient_data();
    void connexionPatient();
    void connexionExamen_data();
    void connexionExamen();
    void connexionMedecin_data();
    void connexionMedecin();
    void databaseThatCannotBeOpened();

    void searches_data();
    void searches();
    void searchRowFlags();
    void searchRefusals_data();
    void searchRefusals();

    void imagesAndWado();
    void wadoRefusals_data();
    void wadoRefusals();
    void wadoDicom();
    void pathsOutsideTheImages_data();
    void pathsOutsideTheImages();
    void linkedPicturesMustLieInsideTheImages_data();
    void linkedPicturesMustLieInsideTheImages();
    void pictureAddressesAreCapabilities_data();
    void pictureAddressesAreCapabilities();

    void badRequestsGiveFaults_data();
    void badRequestsGiveFaults();
    void oversizedRequestIsRefused();
    void injectionTextsAreInert_data();
    void injectionTextsAreInert();

    void failedSignInsAreSlowedDown();
    void slowedSignInAbandonedByTheClient();
    void parallelGuessesWaitInTurn();
    void tls();

private:
    Reply send(QNetworkRequest request, const QByteArray &verb, const QByteArray &body = QByteArray(),
               QNetworkAccessManager *nam = nullptr);
    // The address passes through QUrl, which may rewrite percent-encoded characters. That suits
    // addresses the server handed out; a test about the exact bytes of a path has to use rawGet().
    // The argument starts with a slash because m_base has none at its end.
    Reply get(const QString &pathAndQuery) {
        return send(QNetworkRequest(QUrl(m_base + pathAndQuery)), "GET");
    }
    // An empty base means the server shared by the class. databaseThatCannotBeOpened() passes the
    // address of a second server instead.
    Reply call(const QString &operation, const QByteArray &body, const QString &base = QString());
    Node result(const Reply &reply) const;
    Node signInDoctor(const QString &id, bool radiologue);
    QByteArray rawGet(const QString &rawPath);
    // The address handed out for a picture of the knee MR exam (X0001), as its sign-in gives it.
    QString pictureAddress(const QString &file);
    bool xmllintValidate(const QString &schema, const QByteArray &document, QString *output);
    // An identifier that init did not print gives a null string and no error, so a typing mistake
    // in a test shows up as a refused sign-in. The lookup is case-sensitive, unlike the sign-in
    // itself.
    QString password(const QString &id) const { return m_accounts.value(id); }

    // The order of these members matters. They are destroyed from last to first, so the server
    // object goes before the folder and the store it works on; there is no cleanupTestCase() to do
    // it earlier.
    TestStore m_store;
    QTemporaryDir m_dir;
    QString m_dataDir;
    QMap<QString, QString> m_accounts; // identifier -> password, as init printed them
    ServerProcess m_server;
    // Known only after the server has started, because it listens on a port chosen at that moment.
    // Anything that builds an address has to run after initTestCase() has set it.
    QString m_base;
    // Shared by the requests that bring no manager of their own, which lets connections be reused
    // between them. tls() uses separate managers where a reused connection would hide the result
    // of a handshake.
    QNetworkAccessManager m_nam;
    // Empty when the tool is not installed. Tests that need it then skip, and do so as late as
    // they can, so that their other checks still run.
    QString m_xmllint;
    QString m_schemaDir; // the three schema parts, with their imports pointing at each other
};

// Prepares the chain the other slots live on: a store, a demo data set made by the init command, a
// server over that data set, and local copies of the schemas. A failure or a skip here keeps Qt
// Test from running the remaining slots.
void TestServer::initTestCase() {
    QVERIFY(m_dir.isValid());
    // prepare() reports two different outcomes: a reason to skip, through the argument, and an
    // error, through its result. The skip is looked at first, so a machine without the wanted
    // store is not reported as a failure.
    QString skip;
    const QString storeError = m_store.prepare(u"mirelo"_s, &skip);
    if (!skip.isEmpty())
        QSKIP(qPrintable(skip));
    QVERIFY2(storeError.isEmpty(), qPrintable(storeError));
    m_dataDir = m_dir.filePath(u"data"_s);
    const ServerProcess::InitOutcome init = ServerProcess::init(m_dataDir, m_store.args());
    QVERIFY(init.finished);
    QCOMPARE(init.exitCode, 0);
    // The generated passwords are printed by init, and this output is where the tests get them.
    // The check on the number of accounts catches a change in the printed format, which would
    // otherwise appear as many unrelated refused sign-ins.
    const QString out = init.output;
    m_accounts = ServerProcess::demoPasswords(out);
    QVERIFY2(m_accounts.size() >= 20, qPrintable(out));
    // Passwords live only as hashes: the store never holds one in clear.
    QCOMPARE(QFileInfo(m_dataDir + u"/mirelo.sqlite"_s).isFile(), !m_store.isPostgres());
    // With SQLite the store is a file in the data folder and can be searched byte by byte for a
    // known password. This happens before the server is started, so nobody is writing to the file.
    // With PostgreSQL there is no such file, as the line above checks.
    if (!m_store.isPostgres()) {
        QFile db(m_dataDir + u"/mirelo.sqlite"_s);
        QVERIFY(db.open(QIODevice::ReadOnly));
        QVERIFY(!db.readAll().contains(password(u"dr.valmont"_s).toUtf8()));
    }

    QString error;
    QVERIFY2(m_server.start(ServerProcess::serveArgs(m_dataDir, m_store.args()), &error), qPrintable(error));
    m_base = m_server.baseUrl();
    m_xmllint = QStandardPaths::findExecutable(u"xmllint"_s);

    // The schema parts as local files, for xmllint.
    m_schemaDir = m_dir.filePath(u"schemas"_s);
    QDir().mkpath(m_schemaDir);
    // Fetches six schema parts, three for each service, and rewrites the absolute addresses by
    // which they import each other. The server's address for part 1 of ServiceMedecin becomes
    // ServiceMedecin-xsd1, the name of the file written just below. Without the rewriting xmllint
    // could not follow the imports, since it is run with network access switched off.
    for (const QString &service : {u"ServiceConnexion"_s, u"ServiceMedecin"_s}) {
        for (int part = 0; part < 3; ++part) {
            const Reply r = get(u'/' + service + u".svc?xsd=xsd"_s + QString::number(part));
            QCOMPARE(r.status, 200);
            QString text = QString::fromUtf8(r.body);
            text.replace(m_base + u'/' + service + u".svc?xsd=xsd"_s, service + u"-xsd"_s);
            QFile f(m_schemaDir + u'/' + service + u"-xsd"_s + QString::number(part));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(text.toUtf8());
        }
    }
}

// Makes an asynchronous request look like a plain call: it runs the event loop until the reply has
// finished and copies what the tests need. Other replies in flight on the same thread move on
// meanwhile, which failedSignInsAreSlowedDown() uses. It never fails a test itself; callers look
// at status and error.
Reply TestServer::send(QNetworkRequest request, const QByteArray &verb, const QByteArray &body,
                       QNetworkAccessManager *nam) {
    // Qt aborts the transfer itself after this time and the reply then finishes with an error. The
    // wait below is 5000 ms longer (35000 against 30000), so the abort comes first and the reply
    // is in its final state when it is read.
    request.setTransferTimeout(kWaitMs);
    QElapsedTimer clock;
    clock.start();
    QNetworkReply *reply = (nam ? nam : &m_nam)->sendCustomRequest(request, verb, body);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // Waiting for a signal that has already been emitted would last until the timeout, so a reply
    // that is already finished is not waited for.
    if (!reply->isFinished())
        finished.wait(kWaitMs + 5000);
    Reply out;
    out.elapsedMs = clock.elapsed();
    // With no HTTP status the attribute is an invalid variant and toInt() makes it 0. For answers
    // such as 404 or 500 Qt reports an error as well, yet the status and the body can still be
    // read, so both are kept.
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.error = reply->error();
    out.body = reply->readAll();
    out.contentType = reply->rawHeader("Content-Type");
    out.delay = reply->rawHeader("X-Sign-In-Delay-Ms");
    // Has to come after the last read from the reply. deleteLater() leaves the deletion to the
    // event loop, so the reply is not destroyed under a signal of its own.
    reply->deleteLater();
    return out;
}

// Posts an envelope the way a regular client does: the operation decides the service, and the
// SOAPAction header repeats the operation between quotes. Tests that need a wrong header or
// content type build their request themselves instead of calling this.
Reply TestServer::call(const QString &operation, const QByteArray &body, const QString &base) {
    const QString service = serviceOf(operation);
    QNetworkRequest request(QUrl((base.isEmpty() ? m_base : base) + u'/' + service + u".svc"_s));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "text/xml; charset=utf-8");
    request.setRawHeader("SOAPAction", '"' + action(service, operation).toUtf8() + '"');
    return send(request, "POST", body);
}

// Walks from the envelope to the body, the response element and its result, and gives an empty
// node when one of those levels is missing. A fault has children as well, so for a fault this
// gives the fault's first element; tests that expect one look for Fault themselves.
Node TestServer::result(const Reply &reply) const {
    const Node envelope = parseXml(reply.body);
    const Node *body = envelope.child(u"Body"_s);
    if (!body || body->children.isEmpty() || body->children.first().children.isEmpty())
        return Node();
    // Returned by value on purpose: the parsed envelope, and the pointers into it, end with this
    // function.
    return body->children.first().children.first(); // ...Response / ...Result
}

// Signs in afresh and gives the doctor record of the answer, which carries the session identifier
// m_sUserId. rechercher() sends that record back to prove the session. A refused sign-in has a nil
// record, so callers check that the result has children before they search with it.
Node TestServer::signInDoctor(const QString &id, bool radiologue) {
    const Reply r = call(u"ConnexionMedecin"_s, medecinEnvelope(id, password(id), radiologue));
    const Node res = result(r);
    const Node *med = res.child(u"m_rechMed"_s);
    return med ? *med : Node();
}

// Writes the request line by hand, so the path reaches the server byte for byte. QUrl and the
// network manager could tidy up a path such as /images/../x or an encoded letter, and the server's
// own handling of it would then go untested.
QByteArray TestServer::rawGet(const QString &rawPath) {
    const QUrl base(m_base);
    QTcpSocket socket;
    socket.connectToHost(base.host(), quint16(base.port()));
    if (!socket.waitForConnected(kWaitMs))
        return QByteArray();
    // Connection: close makes the server end the connection after its answer, which in turn ends
    // the reading loop when no complete header arrives.
    socket.write("GET " + rawPath.toLatin1() + " HTTP/1.1\r\nHost: " + base.authority().toLatin1() +
                 "\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    QElapsedTimer clock;
    clock.start();
    // Stops as soon as the headers are complete, so the array may hold just part of the body and
    // is good for checking the status line. A second without data is no failure while the
    // connection stands; the loop goes on until the data, the end of the connection or the 30 s
    // limit.
    while (!answer.contains("\r\n\r\n") && clock.elapsed() < kWaitMs) {
        if (!socket.waitForReadyRead(1000) && socket.state() != QAbstractSocket::ConnectedState)
            break;
        answer += socket.readAll();
    }
    return answer;
}

// Signs in to the knee exam and searches its answer for the picture whose address begins with
// /images/, the given file and a question mark. The question mark makes the whole file name match
// and demands a query, so what comes back is a signed address. When no picture fits the result is
// empty, and callers have to check for that.
QString TestServer::pictureAddress(const QString &file) {
    const Node res =
        result(call(u"ConnexionPatient"_s, patientEnvelope(u"EX-1989021"_s, password(u"EX-1989021"_s))));
    // A std::function and not a plain lambda, because it calls itself. It goes depth first and
    // stops at the first match; a picture that is listed in two series gives the first address
    // found.
    std::function<QString(const Node &)> find = [&](const Node &n) -> QString {
        if (n.name == u"ImageResu") {
            const QString path = n.field(u"m_sCheminCompletSaufRacine"_s);
            if (path.startsWith(u"/images/"_s + file + u'?'))
                return path;
        }
        for (const Node &c : n.children)
            if (const QString p = find(c); !p.isEmpty())
                return p;
        return QString();
    };
    return find(res);
}

// Checks a document against one of the schema files written by initTestCase(). The schema is a
// bare file name, resolved in m_schemaDir, where the imports find their neighbours too. When the
// document cannot be written or the tool does not finish, the result is false and output is left
// untouched.
bool TestServer::xmllintValidate(const QString &schema, const QByteArray &document, QString *output) {
    QTemporaryDir dir;
    QFile f(dir.filePath(u"document.xml"_s));
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // The file is closed before the tool starts, since bytes still in QFile's buffer would be
    // missing from the document that xmllint reads.
    f.write(document);
    f.close();
    QProcess p;
    p.setWorkingDirectory(m_schemaDir);
    // xmllint writes its findings to the error channel. Merging the two channels puts them into
    // output, where they become the failure message of the test.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(m_xmllint, {u"--noout"_s, u"--nonet"_s, u"--schema"_s, schema, f.fileName()});
    if (!p.waitForFinished(kWaitMs))
        return false;
    *output = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Running init a second time over the same folder has to end with code 1 and leave the data set as
// it is. The later tests depend on this, as a new data set would come with other passwords.
void TestServer::initRefusesAnExistingDataSet() {
    const ServerProcess::InitOutcome init = ServerProcess::init(m_dataDir, m_store.args());
    QVERIFY(init.finished);
    QCOMPARE(init.exitCode, 1);
    if (m_store.isPostgres()) {
        // A new folder does not make the database that holds a data set empty.
        QTemporaryDir fresh;
        const ServerProcess::InitOutcome again =
            ServerProcess::init(fresh.filePath(u"data"_s), m_store.args());
        QVERIFY(again.finished);
        QCOMPARE(again.exitCode, 1);
    }
    // The server was running over the data set during the refused init and has to survive it.
    QVERIFY(m_server.running());
}

// Help that was asked for ends with code 0 and goes to standard output; a command line that cannot
// be understood ends with code 2 and puts the usage on the error channel. The rows cover both
// programs, with -h as the short form for the server.
void TestServer::commandLineHelp_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("usageOn"); // "stdout" or "stderr"
    const QString server = u"mirelo-server"_s, app = u"mirelo"_s;
    QTest::newRow("server --help") << server << QStringList{u"--help"_s} << 0 << QByteArray("stdout");
    QTest::newRow("server -h") << server << QStringList{u"-h"_s} << 0 << QByteArray("stdout");
    QTest::newRow("server init --help")
        << server << QStringList{u"init"_s, u"--help"_s} << 0 << QByteArray("stdout");
    QTest::newRow("server serve --help")
        << server << QStringList{u"serve"_s, u"--help"_s} << 0 << QByteArray("stdout");
    // The option stands where init expects the name of its folder. Taking it literally would
    // create a folder called --force, and the test looks for just that at its end.
    QTest::newRow("server init with an option for a folder")
        << server << QStringList{u"init"_s, u"--force"_s} << 2 << QByteArray("stderr");
    QTest::newRow("app --help") << app << QStringList{u"--help"_s} << 0 << QByteArray("stdout");
    QTest::newRow("app unknown option") << app << QStringList{u"--fullscreen"_s} << 2 << QByteArray("stderr");
    QTest::newRow("app stray argument after a device")
        << app << QStringList{u"--device"_s, u"768x1024@132"_s, u"exam.json"_s} << 2 << QByteArray("stderr");
}

// Runs the program in an empty folder of its own, then checks the way it ended, where it printed
// the usage and what it left behind.
void TestServer::commandLineHelp() {
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, usageOn);
    QTemporaryDir cwd; // where a folder named after an option would appear
    QProcess p;
    p.setWorkingDirectory(cwd.path());
    // The child gets the environment of the test plus two settings: a Qt platform that needs no
    // display, for the graphical program, and a profile folder inside the temporary one, so that
    // the user's own profile is not touched.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    env.insert(u"MIRELO_DATA_DIR"_s, cwd.filePath(u"profile"_s));
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationDirPath() + u'/' + program, args);
    // A window that starts instead never ends by itself.
    if (!p.waitForFinished(kWaitMs)) {
        p.kill();
        p.waitForFinished(kWaitMs);
        QFAIL("still running: it started instead of printing the usage");
    }
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), exitCode);
    const QByteArray out = p.readAllStandardOutput(), err = p.readAllStandardError();
    const QByteArray &usage = usageOn == "stdout" ? out : err;
    QVERIFY2(usage.toLower().contains("usage: " + program.toUtf8()), (out + err).constData());
    // Looks at names that contain a hyphen, since a folder made by mistake from --force or --help
    // would have one. The profile folder has none, so its creation does not disturb the check.
    QCOMPARE(
        QDir(cwd.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).filter(u"-"_s),
        QStringList());
}

// One row for each service with the operations it must describe. They are the same pairs as in
// serviceOf(), so a new operation has to be added in both places.
void TestServer::serviceDescriptions_data() {
    QTest::addColumn<QString>("service");
    QTest::addColumn<QStringList>("operations");
    QTest::newRow("ServiceConnexion")
        << u"ServiceConnexion"_s << QStringList{u"ConnexionPatient"_s, u"ConnexionExamen"_s};
    QTest::newRow("ServiceMedecin") << u"ServiceMedecin"_s
                                    << QStringList{u"RechercherExamens"_s, u"ConnexionMedecin"_s};
}

// Reads the description the way a client generator would: first the WSDL, then the schema parts it
// refers to, then the single-document form that holds everything.
void TestServer::serviceDescriptions() {
    QFETCH(QString, service);
    QFETCH(QStringList, operations);
    const Reply wsdl = get(u'/' + service + u".svc?wsdl"_s);
    QCOMPARE(wsdl.status, 200);
    QVERIFY(wsdl.contentType.startsWith("text/xml"));
    const Node definitions = parseXml(wsdl.body);
    QCOMPARE(definitions.name, u"definitions"_s);
    // The port lies below the service element and not directly below the root, hence the deep
    // search with find(); its address is a direct child, hence child().
    const Node *port = definitions.find(u"port"_s);
    QVERIFY(port);
    const Node *address = port->child(u"address"_s);
    QVERIFY(address);
    // The endpoint is the address the description was asked from.
    QVERIFY(wsdl.body.contains((u"location=\""_s + m_base + u'/' + service + u".svc\""_s).toUtf8()));
    QVERIFY(wsdl.body.contains((u"name=\"BasicHttpBinding_I"_s + service + u'"').toUtf8()));
    for (const QString &op : operations)
        QVERIFY(wsdl.body.contains((u"soapAction=\""_s + action(service, op) + u'"').toUtf8()));
    for (int part = 0; part < 3; ++part)
        QVERIFY(wsdl.body.contains((u'/' + service + u".svc?xsd=xsd"_s + QString::number(part)).toUtf8()));

    // xsd2 carries the records: lists as ArrayOf types, nillable fields, fields in byte order.
    const Reply records = get(u'/' + service + u".svc?xsd=xsd2"_s);
    QCOMPARE(records.status, 200);
    QVERIFY(records.body.contains("http://schemas.datacontract.org/2004/07/"));
    QVERIFY(records.body.contains(service == u"ServiceConnexion" ? "name=\"ArrayOfSerieImage\""
                                                                 : "name=\"ArrayOfExamenMed\""));
    QVERIFY(records.body.contains("minOccurs=\"0\""));
    QVERIFY(records.body.contains("nillable=\"true\""));
    // These patterns read the schema as text. They see optional elements whose names begin with m_
    // and complex types written in this exact form, so a change in how the server orders its
    // attributes would leave the lists empty and the order unchecked.
    static const QRegularExpression fieldName(u"<xs:element minOccurs=\"0\" name=\"(m_[A-Za-z]+)\""_s);
    static const QRegularExpression typeStart(u"<xs:complexType name=\"([A-Za-z]+)\">"_s);
    const QString text = QString::fromUtf8(records.body);
    // For each complex type, collects the field names between its opening and closing tag and
    // compares them with a sorted copy. The order is part of the contract: a data contract reader
    // expects its members in that sequence and can pass over one that comes late.
    for (auto t = typeStart.globalMatch(text); t.hasNext();) {
        const auto m = t.next();
        const qsizetype end = text.indexOf(u"</xs:complexType>"_s, m.capturedEnd());
        QStringList fields;
        for (auto f = fieldName.globalMatch(text.mid(m.capturedEnd(), end - m.capturedEnd())); f.hasNext();)
            fields.append(f.next().captured(1));
        QStringList sorted = fields;
        // Sorts by bytes, where capitals come before small letters: m_bRechJourDDN goes before
        // m_bRechJourDateExamen, because D is smaller than a. An order that ignored case or
        // followed a language would put them the other way round.
        std::sort(sorted.begin(), sorted.end(),
                  [](const QString &a, const QString &b) { return a.toLatin1() < b.toLatin1(); });
        QCOMPARE(fields, sorted);
    }

    // The single form carries its three schemas inline. A remaining schemaLocation would mean that
    // a client still has to fetch something else.
    const Reply single = get(u'/' + service + u".svc?singleWsdl"_s);
    QCOMPARE(single.status, 200);
    QCOMPARE(single.body.count("<xs:schema"), 3);
    QVERIFY(!single.body.contains("schemaLocation"));
    QCOMPARE(get(u'/' + service + u".svc?xsd=xsd7"_s).status, 404);

    // Placed after the checks that need no tool, so that those have run even where the rest is
    // skipped.
    if (m_xmllint.isEmpty())
        QSKIP("xmllint is not installed (scripts/setup.sh installs libxml2-utils)");
    QString output;
    // The replacement gives the name of the service's own part, such as ServiceMedecin-xsd1. That
    // part must declare the basic serialization types as elements of their own, which a document
    // made of a single int element puts to the test.
    QVERIFY2(xmllintValidate(u"ServiceConnexion-xsd1"_s.replace(u"ServiceConnexion"_s, service),
                             "<int xmlns=\"http://schemas.microsoft.com/2003/10/Serialization/\">7</int>",
                             &output),
             qPrintable(output));
    // Both descriptions are well-formed documents.
    for (const QByteArray &doc : {wsdl.body, single.body}) {
        // No schema is given here, so xmllint checks that the XML is well formed and not that it
        // is a valid WSDL.
        QTemporaryDir dir;
        QFile f(dir.filePath(u"d.wsdl"_s));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(doc);
        f.close();
        QProcess p;
        p.start(m_xmllint, {u"--noout"_s, u"--nonet"_s, f.fileName()});
        QVERIFY(p.waitForFinished(kWaitMs));
        QCOMPARE(p.exitCode(), 0);
    }
}

// Picks answers of different shapes: a full exam, a patient file whose exam is nil, a refusal, an
// exam with WADO addresses and a doctor. Nil and filled records go through different parts of the
// schema.
void TestServer::answersValidateAgainstTheSchemas_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("ConnexionPatient, one exam")
        << u"ConnexionPatient"_s << patientEnvelope(u"EX-1989021"_s, password(u"EX-1989021"_s));
    QTest::newRow("ConnexionPatient, patient file")
        << u"ConnexionPatient"_s << patientEnvelope(u"DOS-P002"_s, password(u"DOS-P002"_s));
    QTest::newRow("ConnexionPatient, refused")
        << u"ConnexionPatient"_s << patientEnvelope(u"nobody"_s, u"x"_s);
    QTest::newRow("ConnexionExamen, WADO exam")
        << u"ConnexionExamen"_s << examEnvelope(u"2026103"_s, u"11/02/2001"_s, QString());
    QTest::newRow("ConnexionMedecin")
        << u"ConnexionMedecin"_s << medecinEnvelope(u"dr.morel"_s, password(u"dr.morel"_s), false);
}

// Cuts the content of the SOAP body out of the answer and validates it on its own. Declarations
// made on the envelope are lost by the cut, so the element inside has to carry the namespaces it
// uses.
void TestServer::answersValidateAgainstTheSchemas() {
    QFETCH(QString, operation);
    QFETCH(QByteArray, body);
    if (m_xmllint.isEmpty())
        QSKIP("xmllint is not installed (scripts/setup.sh installs libxml2-utils)");
    const Reply r = call(operation, body);
    QCOMPARE(r.status, 200);
    // The opening tag is 8 characters long. When it is absent indexOf() gives -1 and start becomes
    // 7, which the check start > 8 turns away; a missing closing tag makes end smaller than start.
    const qsizetype start = r.body.indexOf("<s:Body>") + 8, end = r.body.indexOf("</s:Body>");
    QVERIFY(start > 8 && end > start);
    QString output;
    // Part 0 holds the elements of the operations, so validation starts there; the record types
    // come in through its imports.
    QVERIFY2(xmllintValidate(serviceOf(operation) + u"-xsd0"_s, r.body.mid(start, end - start), &output),
             qPrintable(output));
}

// The expectations follow the answer: code, the two flags, the number of series and the server
// message. A series count of -1 means that the exam itself must be nil, and <nil> is how an
// expected nil field is written.
void TestServer::connexionPatient_data() {
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<QString>("pass");
    QTest::addColumn<bool>("bookmarksOnly");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("connexionExamen");
    QTest::addColumn<QString>("unique");
    QTest::addColumn<int>("series");
    QTest::addColumn<QString>("message");

    // A null pass stands for the account's own password, looked up by the identifier. An empty
    // text is not null and is sent as it is, which is how the empty-password row differs from the
    // rows that leave the argument out.
    const auto row = [this](const char *name, const QString &id, const QString &code, const QString &examFlag,
                            const QString &unique, int series, bool bookmarks = false,
                            QString pass = QString(), const QString &message = u"<nil>"_s) {
        QTest::newRow(name) << id << (pass.isNull() ? password(id) : pass) << bookmarks << code << examFlag
                            << unique << series << message;
    };
    row("exam code", u"EX-1989021"_s, u"RET_OK"_s, u"true"_s, u"false"_s, 6);
    // Bookmarks-only mode sends every series with its flag; the client shows which ones it hides.
    row("exam code, bookmarks only", u"EX-1989021"_s, u"RET_OK"_s, u"true"_s, u"false"_s, 6, true);
    // The password is given explicitly because the lookup in m_accounts is case-sensitive and
    // would find nothing for the identifier in small letters. The sign-in itself must ignore case.
    row("identifier in other case", u"EX-1989021"_s.toLower(), u"RET_OK"_s, u"true"_s, u"false"_s, 6, false,
        password(u"EX-1989021"_s));
    // With several exams in the file the answer cannot choose one, so the code is RET_OK and the
    // exam nil. The client then lists them by a search, as the patient file row of searches_data()
    // does. A file with a single exam, in the next row, gets that exam at once.
    row("patient file with several exams", u"DOS-P002"_s, u"RET_OK"_s, u"false"_s, u"false"_s, -1);
    row("patient file with one exam", u"DOS-P001"_s, u"RET_OK"_s, u"false"_s, u"true"_s, 6);
    row("exam with a server message", u"EX-2026115"_s, u"RET_OK"_s, u"true"_s, u"false"_s, 3, false,
        QString(), u"Compte rendu provisoire : le compte rendu définitif sera disponible sous 48 heures."_s);
    row("exam without number", u"EX-X0006"_s, u"RET_OK"_s, u"true"_s, u"false"_s, 2);
    row("exam not available", u"EX-2026102"_s, u"RET_EXAM_NON_DISPO"_s, u"false"_s, u"false"_s, -1);
    row("exam in anomaly", u"EX-2026101"_s, u"RET_EXAM_ANOMALIE"_s, u"false"_s, u"false"_s, -1);
    row("patient file of an unavailable exam", u"DOS-P006"_s, u"RET_EXAM_NON_DISPO"_s, u"false"_s, u"false"_s,
        -1);
    row("wrong password", u"EX-2026031"_s, u"RET_WRONG_ID"_s, u"false"_s, u"false"_s, -1, false, u"wrong"_s);
    row("unknown identifier", u"EX-0000000"_s, u"RET_WRONG_ID"_s, u"false"_s, u"false"_s, -1, false, u"x"_s);
    // The password is the right one here, so the refusal comes from the kind of account. The code
    // is the same as for a wrong password, which tells the caller nothing about the account.
    row("doctor account on the study sign-in", u"dr.valmont"_s, u"RET_WRONG_ID"_s, u"false"_s, u"false"_s,
        -1);
    row("empty password", u"EX-2026042"_s, u"RET_WRONG_ID"_s, u"false"_s, u"false"_s, -1, false, u""_s);
}

// Follows the answer from the outside in and leaves early where nothing more can be expected:
// after a refusal, and after a file with several exams.
void TestServer::connexionPatient() {
    QFETCH(QString, identifier);
    QFETCH(QString, pass);
    QFETCH(bool, bookmarksOnly);
    QFETCH(QString, code);
    QFETCH(QString, connexionExamen);
    QFETCH(QString, unique);
    QFETCH(int, series);
    QFETCH(QString, message);

    const Reply r = call(u"ConnexionPatient"_s, patientEnvelope(identifier, pass, bookmarksOnly));
    QCOMPARE(r.status, 200);
    const Node res = result(r);
    QCOMPARE(res.field(u"m_CodeRet"_s), code);
    QCOMPARE(res.field(u"m_bConnexionExamen"_s), connexionExamen);
    QCOMPARE(res.field(u"m_bExamenUniqueEnModeDossier"_s), unique);
    QCOMPARE(res.field(u"m_sPassword"_s), u"<nil>"_s); // never echoed
    // An exam that exists but is unavailable or in anomaly ends here too: the code may name the
    // reason, yet no part of the exam may come with it.
    if (code != u"RET_OK") {
        QCOMPARE(res.field(u"m_Examen"_s), u"<nil>"_s);
        return;
    }
    // Compared without case, since the row with small letters signs in to an account that is
    // stored with capitals.
    QCOMPARE(res.field(u"m_sIdentifiant"_s).toLower(), identifier.toLower());
    QCOMPARE(res.field(u"m_sExceptionMsg"_s), message);
    const Node *exam = res.child(u"m_Examen"_s);
    QVERIFY(exam);
    if (series < 0) {
        QVERIFY(exam->nil);
        return;
    }
    const Node *list = exam->child(u"m_ListeSeries"_s);
    QVERIFY(list);
    QCOMPARE(list->children.size(), series);
    // Every exam opens on its bookmarks: the first series alone is flagged.
    for (int k = 0; k < list->children.size(); ++k)
        QCOMPARE(list->children.at(k).field(u"m_bBookmarked"_s), k == 0 ? u"true"_s : u"false"_s);
    QCOMPARE(list->children.first().field(u"m_sDescription"_s), u"Bookmarks"_s);
    // The row in small letters, the row in capitals and the patient file with a single exam all
    // lead to the same knee exam, so its contents are checked for each of these ways in.
    if (identifier.toUpper() == u"EX-1989021" || identifier == u"DOS-P001") {
        // The bookmarks series comes first, then the five series of the knee MR.
        const Node &first = list->children.first();
        QCOMPARE(first.field(u"m_bBookmarked"_s), u"true"_s);
        QCOMPARE(first.field(u"m_sDescription"_s), u"Bookmarks"_s);
        QCOMPARE(first.child(u"m_ListeImages"_s)->children.size(), 12);
        QCOMPARE(exam->field(u"m_sNumeroExamen"_s), u"1989021"_s);
        QCOMPARE(exam->child(u"m_Patient"_s)->field(u"m_dDateDeNaissance"_s),
                 localWireDate(QDate(1957, 3, 14)));
        QVERIFY(exam->field(u"m_sContenuCompteRendu"_s).contains(u"IRM DU GENOU GAUCHE"_s));
        QCOMPARE(list->children.at(1).field(u"m_sDescription"_s), u"LEFT PD TSE FS  AXIALS"_s);
    }
    // An exam without a number is sent with the text "null" in the field and not with a nil
    // element. A client sends the same text back to ConnexionExamen, together with the exam
    // identifier.
    if (identifier == u"EX-X0006")
        QCOMPARE(exam->field(u"m_sNumeroExamen"_s), u"null"_s);
}

// Number and birth date together identify the patient, and the exam identifier narrows it down.
// The number "null" is shared by the exams that have none, so it works with an identifier (X0006)
// and is refused without one.
void TestServer::connexionExamen_data() {
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("birth");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("code");
    QTest::newRow("number and birth date") << u"1989021"_s << u"14/03/1957"_s << QString() << u"RET_OK"_s;
    QTest::newRow("number, birth date and id")
        << u"2026090"_s << u"01/12/1980"_s << u"X0010"_s << u"RET_OK"_s;
    QTest::newRow("id and the number null") << u"null"_s << u"30/01/1935"_s << u"X0006"_s << u"RET_OK"_s;
    QTest::newRow("number null without id") << u"null"_s << u"30/01/1935"_s << QString() << u"RET_WRONG_ID"_s;
    QTest::newRow("wrong birth date") << u"1989021"_s << u"15/03/1957"_s << QString() << u"RET_WRONG_ID"_s;
    QTest::newRow("birth date in another format")
        << u"1989021"_s << u"1957-03-14"_s << QString() << u"RET_WRONG_ID"_s;
    QTest::newRow("id of another exam") << u"1989021"_s << u"14/03/1957"_s << u"X0002"_s << u"RET_WRONG_ID"_s;
    QTest::newRow("not available") << u"2026102"_s << u"17/09/1966"_s << QString() << u"RET_EXAM_NON_DISPO"_s;
    QTest::newRow("in anomaly") << u"2026101"_s << u"05/05/1972"_s << u"X0007"_s << u"RET_EXAM_ANOMALIE"_s;
    // The exam is unavailable, but the wrong birth date decides: the caller hears RET_WRONG_ID and
    // so does not learn that the exam exists. With the right date the same number gives
    // RET_EXAM_NON_DISPO.
    QTest::newRow("unavailable exam with a wrong birth date")
        << u"2026102"_s << u"01/01/1966"_s << QString() << u"RET_WRONG_ID"_s;
}

// A successful sign-in must lead to the exam that was asked for. The number and the birth date of
// the answer are compared with those sent, also for the exam whose number is the text "null".
void TestServer::connexionExamen() {
    QFETCH(QString, number);
    QFETCH(QString, birth);
    QFETCH(QString, id);
    QFETCH(QString, code);
    const Reply r = call(u"ConnexionExamen"_s, examEnvelope(number, birth, id));
    QCOMPARE(r.status, 200);
    const Node res = result(r);
    QCOMPARE(res.field(u"m_CodeRet"_s), code);
    if (code == u"RET_OK") {
        QCOMPARE(res.field(u"m_bConnexionExamen"_s), u"true"_s);
        const Node *exam = res.child(u"m_Examen"_s);
        QVERIFY(exam && !exam->nil);
        QCOMPARE(exam->field(u"m_sNumeroExamen"_s).toLower(), number.toLower());
        // The first ten characters of the answer's date-time are its local day: from
        // 1957-03-14T00:00:00 and an offset, 1957-03-14 remains, which equals 14/03/1957 as typed.
        // Leaving the offset out keeps the day from sliding when zones differ.
        QCOMPARE(QDate::fromString(exam->child(u"m_Patient"_s)->field(u"m_dDateDeNaissance"_s).left(10),
                                   Qt::ISODate),
                 QDate::fromString(birth, u"dd/MM/yyyy"_s));
    }
}

// The rows cross both kinds of doctor account with both values of the flag. An account on the
// wrong tab gets RET_WRONG_ID although its password is right.
void TestServer::connexionMedecin_data() {
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<QString>("pass");
    QTest::addColumn<bool>("radiologue");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("prescribing doctor")
        << u"dr.valmont"_s << password(u"dr.valmont"_s) << false << u"RET_OK"_s << u"<nil>"_s;
    QTest::newRow("doctor with a welcome message")
        << u"dr.morel"_s << password(u"dr.morel"_s) << false << u"RET_OK"_s
        << u"Bienvenue sur le serveur d'images de démonstration."_s;
    QTest::newRow("radiologist") << u"radio.leroy"_s << password(u"radio.leroy"_s) << true << u"RET_OK"_s
                                 << u"<nil>"_s;
    QTest::newRow("radiologist on the doctor tab")
        << u"radio.leroy"_s << password(u"radio.leroy"_s) << false << u"RET_WRONG_ID"_s << u"<nil>"_s;
    QTest::newRow("doctor on the radiologist tab")
        << u"dr.valmont"_s << password(u"dr.valmont"_s) << true << u"RET_WRONG_ID"_s << u"<nil>"_s;
    QTest::newRow("wrong password") << u"dr.valmont"_s << u"guess"_s << false << u"RET_WRONG_ID"_s
                                    << u"<nil>"_s;
    QTest::newRow("exam code on the doctor tab")
        << u"EX-1989021"_s << password(u"EX-1989021"_s) << false << u"RET_WRONG_ID"_s << u"<nil>"_s;
    // The password is right, so the answer may say why the account is closed. This is the row
    // where a refusal comes with a message; the others leave the field nil.
    QTest::newRow("disabled account: RET_ERR with message")
        << u"dr.ancien"_s << password(u"dr.ancien"_s) << false << u"RET_ERR"_s
        << u"Ce compte est désactivé : adressez-vous au secrétariat."_s;
}

// The record m_rechMed is present in every outcome: filled after a sign-in and nil otherwise, so a
// client can rely on the element being there.
void TestServer::connexionMedecin() {
    QFETCH(QString, identifier);
    QFETCH(QString, pass);
    QFETCH(bool, radiologue);
    QFETCH(QString, code);
    QFETCH(QString, message);
    const Reply r = call(u"ConnexionMedecin"_s, medecinEnvelope(identifier, pass, radiologue));
    QCOMPARE(r.status, 200);
    const Node res = result(r);
    QCOMPARE(res.field(u"m_CodeRet"_s), code);
    QCOMPARE(res.field(u"m_sExceptionMsg"_s), message);
    QCOMPARE(res.field(u"m_sPassword"_s), u"<nil>"_s);
    const Node *med = res.child(u"m_rechMed"_s);
    QVERIFY(med);
    if (code != u"RET_OK") {
        QVERIFY(med->nil);
        return;
    }
    QCOMPARE(med->field(u"m_CodeRet"_s), u"RET_OK"_s);
    QCOMPARE(med->field(u"m_sIdentifiant"_s), identifier);
    QVERIFY(!med->field(u"m_sNom"_s).isEmpty());
    // The session identifier has 32 characters. searchRefusals() forges one of the same length, so
    // a change of this length has to be made there as well.
    QCOMPARE(med->field(u"m_sUserId"_s).size(), 32);
}

// A store that cannot be reached must not stop the server from starting, nor turn into an HTTP
// error: the operations answer 200 with a code of their own that the client can show.
void TestServer::databaseThatCannotBeOpened() {
    QTemporaryDir broken;
    QStringList args = ServerProcess::serveArgs(broken.path());
    if (m_store.isPostgres()) {
        // A database server that is not there: nothing listens on that port any more.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        // The port was free a moment ago and is closed again, so connecting to it is refused at
        // once instead of running into a timeout. The data folder is the good one, which leaves
        // the database as the sole cause of the failure.
        const quint16 closed = probe.serverPort();
        probe.close();
        args = ServerProcess::serveArgs(
            m_dataDir,
            {u"--database"_s, u"postgresql://mirelo@127.0.0.1:"_s + QString::number(closed) + u"/mirelo"_s});
    } else {
        QFile garbage(broken.filePath(u"mirelo.sqlite"_s));
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        // The file has the name the server looks for but not the header that every SQLite database
        // begins with, so it can be found and opened as a file and still fails as a database.
        garbage.write(QByteArray(4096, 'x'));
        garbage.close();
    }
    ServerProcess server;
    QString error;
    QVERIFY2(server.start(args, &error), qPrintable(error));
    // Goes through all four operations, since each has its own path to the store. The search is
    // sent without a doctor record, which on a working server gives RET_WRONG_ID; here the store
    // error has to come first, because no session can be looked up without a store.
    for (const auto &[operation, body] :
         {std::pair{u"ConnexionPatient"_s, patientEnvelope(u"EX-1989021"_s, password(u"EX-1989021"_s))},
          std::pair{u"ConnexionExamen"_s, examEnvelope(u"1989021"_s, u"14/03/1957"_s, QString())},
          std::pair{u"ConnexionMedecin"_s,
                    medecinEnvelope(u"dr.valmont"_s, password(u"dr.valmont"_s), false)},
          std::pair{u"RechercherExamens"_s,
                    rechercher(u"MODE_RADIOLOGUE"_s, criteria({}), nullptr, std::nullopt, true)}}) {
        const Reply r = call(operation, body, server.baseUrl());
        QCOMPARE(r.status, 200);
        QCOMPARE(result(r).field(u"m_CodeRet"_s), u"RET_DB_CONNECT_ERR"_s);
    }
    // The descriptions do not need the store.
    const Reply wsdl = send(QNetworkRequest(QUrl(server.baseUrl() + u"/ServiceMedecin.svc?wsdl"_s)), "GET");
    QCOMPARE(wsdl.status, 200);
    // Ends the second server while its folder still exists; the temporary folder is removed when
    // the function returns.
    server.stop();
}

// Each row names who searches, the criteria, whether this is the first call, the exams expected
// and the two flags of the answer. The identifiers must be listed in ascending order, because the
// test sorts what it found before comparing.
void TestServer::searches_data() {
    QTest::addColumn<QString>("who");
    QTest::addColumn<QString>("criteriaXml");
    QTest::addColumn<bool>("firstCall");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QString>("avecFiltres");
    QTest::addColumn<QString>("parDefaut");

    using M = QMap<QString, QString>;
    // The defaults stand for an ordinary filtered search on a later call. Rows without filters
    // pass "false" for the filter flag, and the row that expects the server's default search
    // passes "true" for the last one.
    const auto row = [](const char *name, const QString &who, const M &c, const QStringList &ids,
                        const QString &filtres = u"true"_s, bool first = false,
                        const QString &defaut = u"false"_s) {
        QTest::newRow(name) << who << criteria(c) << first << ids << filtres << defaut;
    };
    // X0008 is absent because it is not available and the default criteria ask for available
    // exams. It appears in the row that switches m_bDisponible off, for the doctor who prescribed
    // it.
    const QStringList allAvailable = {u"X0001"_s, u"X0002"_s, u"X0003"_s, u"X0004"_s, u"X0005"_s,
                                      u"X0006"_s, u"X0007"_s, u"X0009"_s, u"X0010"_s, u"X0011"_s,
                                      u"X0012"_s, u"X0013"_s, u"X0014"_s};
    row("radiologist, default search on the first call", u"radio.leroy"_s, {},
        {u"X0002"_s, u"X0003"_s, u"X0005"_s}, u"true"_s, true, u"true"_s);
    // The same empty criteria as in the row above, but not on the first call: no default search
    // takes their place and the whole list comes back. The flag firstCall is the only difference
    // between the two requests.
    row("radiologist, no filter on a later call", u"radio.leroy"_s, {}, allAvailable, u"false"_s);
    row("radiologist, a filter on the first call: no default", u"radio.leroy"_s,
        {{u"m_sModalite"_s, u"CR"_s}}, {u"X0003"_s, u"X0005"_s, u"X0011"_s, u"X0014"_s}, u"true"_s, true);
    row("prescriber sees the exams he prescribed", u"dr.valmont"_s, {},
        {u"X0001"_s, u"X0002"_s, u"X0004"_s, u"X0005"_s, u"X0007"_s, u"X0009"_s, u"X0011"_s, u"X0013"_s},
        u"false"_s);
    row("not only available exams", u"dr.valmont"_s, {{u"m_bDisponible"_s, u"false"_s}},
        {u"X0001"_s, u"X0002"_s, u"X0004"_s, u"X0005"_s, u"X0007"_s, u"X0008"_s, u"X0009"_s, u"X0011"_s,
         u"X0013"_s},
        u"false"_s);
    // Attending and prescribing are separate links between a doctor and an exam. X0003 is found
    // here although dr.morel did not prescribe it, as searchRowFlags() checks on the same row.
    row("attending doctor sees his patients' exams", u"dr.morel"_s, {},
        {u"X0001"_s, u"X0002"_s, u"X0003"_s, u"X0004"_s, u"X0010"_s}, u"false"_s);
    row("name part", u"radio.leroy"_s, {{u"m_sNomPrenomPatient"_s, u"mart"_s}},
        {u"X0002"_s, u"X0003"_s, u"X0004"_s});
    // The criterion holds the whole given name and the beginning of the family name, in that
    // order. It must find the same three exams as the row above, which searches for a part of the
    // family name.
    row("given name first", u"radio.leroy"_s, {{u"m_sNomPrenomPatient"_s, u"Paul Mar"_s}},
        {u"X0002"_s, u"X0003"_s, u"X0004"_s});
    row("name with an accent", u"radio.leroy"_s, {{u"m_sNomPrenomPatient"_s, u"lefèvre"_s}}, {u"X0014"_s});
    // Both bounds are noon of the same day, while the server's birth dates are sent at midnight.
    // The exams are found, so the bounds are read as days and not as moments.
    row("birth day (noon dates)", u"radio.leroy"_s,
        {{u"m_bRechPeriodeDDN"_s, u"true"_s},
         {u"m_DebutDateDeNaissance"_s, u"1948-07-02T12:00:00"_s},
         {u"m_FinDateDeNaissance"_s, u"1948-07-02T12:00:00"_s}},
        {u"X0002"_s, u"X0003"_s, u"X0004"_s});
    row("one birth day flag", u"radio.leroy"_s,
        {{u"m_bRechJourDDN"_s, u"true"_s}, {u"m_DebutDateDeNaissance"_s, u"1990-11-23T11:00:00Z"_s}},
        {u"X0005"_s});
    // Both bounds are sent, but with the one-day flag the second must be ignored. The period rows
    // place X0006 after 20 November and no later than the 28th, so a search up to 31 December
    // would have found it; only X0007 may come back.
    row("one exam day", u"radio.leroy"_s,
        {{u"m_bRechJourDateExamen"_s, u"true"_s},
         {u"m_DebutDateExamen"_s, u"2026-11-20T12:00:00"_s},
         {u"m_FinDateExamen"_s, u"2026-12-31T12:00:00"_s}},
        {u"X0007"_s});
    row("a period of exam dates", u"radio.leroy"_s,
        {{u"m_bRechPeriodeDateExamen"_s, u"true"_s},
         {u"m_DebutDateExamen"_s, u"2026-11-18T12:00:00"_s},
         {u"m_FinDateExamen"_s, u"2026-11-28T12:00:00"_s}},
        {u"X0006"_s, u"X0007"_s, u"X0009"_s});
    // The bounds are given in UTC and have to be turned into local days. 11:00 UTC lies on the
    // same calendar day in zones from UTC-11 to UTC+12, so the row holds on machines in any of
    // these.
    row("a period given in UTC", u"radio.leroy"_s,
        {{u"m_bRechPeriodeDateExamen"_s, u"true"_s},
         {u"m_DebutDateExamen"_s, u"2026-11-18T11:00:00Z"_s},
         {u"m_FinDateExamen"_s, u"2026-11-20T11:00:00Z"_s}},
        {u"X0007"_s, u"X0009"_s});
    row("exam number", u"radio.leroy"_s, {{u"m_sNumeroExamen"_s, u"2026090"_s}}, {u"X0010"_s});
    // The client writes the missing number in capitals here, while the answers carry it as "null"
    // in small letters; both stand for an exam without a number.
    row("the NULL number finds exams without number", u"radio.leroy"_s, {{u"m_sNumeroExamen"_s, u"NULL"_s}},
        {u"X0006"_s});
    row("modality", u"radio.leroy"_s, {{u"m_sModalite"_s, u"ct"_s}},
        {u"X0002"_s, u"X0006"_s, u"X0010"_s, u"X0013"_s});
    row("name and modality together", u"radio.leroy"_s,
        {{u"m_sNomPrenomPatient"_s, u"martin"_s}, {u"m_sModalite"_s, u"MR"_s}}, {u"X0004"_s});
    // The exam found is X0007, the one that searchRowFlags() expects to be flagged as in anomaly.
    row("status", u"radio.leroy"_s, {{u"m_sStatut"_s, u"1"_s}}, {u"X0007"_s});
    // A first call with empty criteria, as in the first row, but from a patient file: it must list
    // all exams of the file and not apply the default search of the radiologist.
    row("patient file", u"DOS-P002"_s, {}, {u"X0002"_s, u"X0003"_s, u"X0004"_s}, u"false"_s, true);
}

// Signs in as the row demands, runs one search and compares the exams as a set, then checks the
// order separately by date.
void TestServer::searches() {
    QFETCH(QString, who);
    QFETCH(QString, criteriaXml);
    QFETCH(bool, firstCall);
    QFETCH(QStringList, ids);
    QFETCH(QString, avecFiltres);
    QFETCH(QString, parDefaut);

    QByteArray body;
    if (who.startsWith(u"DOS-")) {
        // A patient file may be searched only after it has signed in; searchRefusals() shows the
        // refusal for one that has not. The answer is needed for its code alone, as the search
        // names the file by its identifier.
        const Reply signIn = call(u"ConnexionPatient"_s, patientEnvelope(who, password(who)));
        QCOMPARE(result(signIn).field(u"m_CodeRet"_s), u"RET_OK"_s);
        body = rechercher(u"MODE_DOSSIER"_s, criteriaXml, nullptr, who, firstCall);
    } else {
        // The account's prefix decides both the flag at sign-in and the search mode. The two must
        // agree, or the server refuses the session.
        const bool radiologue = who.startsWith(u"radio.");
        const Node med = signInDoctor(who, radiologue);
        QVERIFY(!med.children.isEmpty());
        body = rechercher(radiologue ? u"MODE_RADIOLOGUE"_s : u"MODE_PRESCRIPTEUR"_s, criteriaXml, &med,
                          std::nullopt, firstCall);
    }
    const Reply r = call(u"RechercherExamens"_s, body);
    QCOMPARE(r.status, 200);
    const Node res = result(r);
    QCOMPARE(res.field(u"m_CodeRet"_s), u"RET_OK"_s);
    QStringList found;
    for (const Node &row : res.child(u"m_ListeExamens"_s)->children)
        found.append(row.field(u"m_sID"_s));
    // The order of the answer is by date, so a sorted copy is compared with the row's list. The
    // total sent by the server must match too, which shows that no exam was counted and then left
    // out.
    QStringList sortedFound = found;
    sortedFound.sort();
    QCOMPARE(sortedFound, ids);
    QCOMPARE(res.field(u"m_nNbTotalExamens"_s), QString::number(ids.size()));
    QCOMPARE(res.field(u"m_bAvecFiltres"_s), avecFiltres);
    QCOMPARE(res.field(u"m_bRechParDefaut"_s), parDefaut);
    // The date of the default search is fixed by the demo data, at noon on 30 November 2026, and
    // not by today's date; this test therefore does not age. Searches without the default leave
    // the field nil.
    if (parDefaut == u"true")
        QCOMPARE(res.field(u"m_dateRechDefaut"_s), localWireDate(QDate(2026, 11, 30), QTime(12, 0)));
    else
        QCOMPARE(res.field(u"m_dateRechDefaut"_s), u"<nil>"_s);
    // Newest first.
    QStringList dates;
    for (const Node &row : res.child(u"m_ListeExamens"_s)->children)
        dates.append(row.field(u"m_dDateExamen"_s));
    QStringList sortedDates = dates;
    // The dates are compared as text, which works because the year comes first, then month, day
    // and time, each with a fixed width. std::greater puts the latest first, and equal dates may
    // stand in either order.
    std::sort(sortedDates.begin(), sortedDates.end(), std::greater<>());
    QCOMPARE(dates, sortedDates);
}

// Checks the contents of single rows, where searches() checks which rows come. It asks for
// unavailable exams as well, so that the filter cannot hide a row.
void TestServer::searchRowFlags() {
    const Node med = signInDoctor(u"dr.morel"_s, false);
    const Reply r = call(u"RechercherExamens"_s,
                         rechercher(u"MODE_PRESCRIPTEUR"_s, criteria({{u"m_bDisponible"_s, u"false"_s}}),
                                    &med, std::nullopt, false));
    const Node res = result(r);
    // The map points into res, so res must stay alive and unchanged as long as the rows are used.
    // The rows are looked up by identifier because their order follows the dates.
    QMap<QString, const Node *> rows;
    for (const Node &row : res.child(u"m_ListeExamens"_s)->children)
        rows.insert(row.field(u"m_sID"_s), &row);
    QVERIFY(rows.contains(u"X0010"_s) && rows.contains(u"X0003"_s));
    // The two flags are independent: for this doctor X0010 has both, while X0003 has just the
    // attending one. A server that derived one from the other would fail on the second exam.
    QCOMPARE(rows[u"X0010"_s]->field(u"m_bPrescripteur"_s), u"true"_s);
    QCOMPARE(rows[u"X0010"_s]->field(u"m_bTraitant"_s), u"true"_s);
    QCOMPARE(rows[u"X0003"_s]->field(u"m_bPrescripteur"_s), u"false"_s);
    QCOMPARE(rows[u"X0003"_s]->field(u"m_bTraitant"_s), u"true"_s);
    const Node &x10 = *rows[u"X0010"_s];
    QCOMPARE(x10.field(u"m_sNumeroExamen"_s), u"2026090"_s);
    QCOMPARE(x10.field(u"m_sNomModalite"_s), u"CT"_s);
    QCOMPARE(x10.field(u"m_nNbSeries"_s), u"1"_s);
    QCOMPARE(x10.field(u"m_nNbImages"_s), u"40"_s);
    QCOMPARE(x10.child(u"m_Patient"_s)->field(u"m_sNomComplet"_s), u"MOREAU Jean"_s);
    QCOMPARE(x10.child(u"m_Patient"_s)->field(u"m_dDateDeNaissance"_s), localWireDate(QDate(1980, 12, 1)));

    // The exams of anomaly and unavailability carry their flags; the null number is the text "null".
    const Node radio = signInDoctor(u"radio.leroy"_s, true);
    const Node all = result(call(
        u"RechercherExamens"_s, rechercher(u"MODE_RADIOLOGUE"_s, criteria({}), &radio, std::nullopt, false)));
    for (const Node &row : all.child(u"m_ListeExamens"_s)->children) {
        const QString id = row.field(u"m_sID"_s);
        QCOMPARE(row.field(u"m_bEnAnomalie"_s), id == u"X0007" ? u"true"_s : u"false"_s);
        if (id == u"X0006")
            QCOMPARE(row.field(u"m_sNumeroExamen"_s), u"null"_s);
        if (id == u"X0002")
            QCOMPARE(row.field(u"m_nNbImages"_s), u"560"_s);
    }
}

// The rows name a kind of request that the test builds from a live session, since the session
// identifier does not exist yet when the rows are made. All kinds but the unknown mode share one
// code, so the answer does not tell which check refused the search.
void TestServer::searchRefusals_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("code");
    QTest::newRow("patient file that did not sign in") << u"dossier-unsigned"_s << u"RET_WRONG_ID"_s;
    QTest::newRow("forged session") << u"forged"_s << u"RET_WRONG_ID"_s;
    QTest::newRow("no doctor part") << u"no-doctor"_s << u"RET_WRONG_ID"_s;
    QTest::newRow("radiologist session in prescriber mode") << u"mode-mismatch"_s << u"RET_WRONG_ID"_s;
    QTest::newRow("session of another identifier") << u"other-identifier"_s << u"RET_WRONG_ID"_s;
    QTest::newRow("unknown search mode: RET_ERR") << u"unknown-mode"_s << u"RET_ERR"_s;
}

// Starts from a valid radiologist session and spoils one thing for each kind, so a refusal can be
// traced to that one thing.
void TestServer::searchRefusals() {
    QFETCH(QString, kind);
    QFETCH(QString, code);
    Node med = signInDoctor(u"radio.leroy"_s, true);
    QByteArray body;
    if (kind == u"dossier-unsigned") {
        // DOS-P011 is a file that no other test of this class signs in to. If one did, its session
        // could make this search succeed.
        body = rechercher(u"MODE_DOSSIER"_s, criteria({}), nullptr, u"DOS-P011"_s, true);
    } else if (kind == u"forged") {
        // The forged identifier has the length and the alphabet of a real one, so it has to be
        // refused because the server does not know it and not because of its form.
        for (Node &c : med.children)
            if (c.name == u"m_sUserId")
                c.text = u"0123456789abcdef0123456789abcdef"_s;
        body = rechercher(u"MODE_RADIOLOGUE"_s, criteria({}), &med, std::nullopt, true);
    } else if (kind == u"no-doctor") {
        body = rechercher(u"MODE_RADIOLOGUE"_s, criteria({}), nullptr, std::nullopt, true);
    } else if (kind == u"mode-mismatch") {
        body = rechercher(u"MODE_PRESCRIPTEUR"_s, criteria({}), &med, std::nullopt, true);
    } else if (kind == u"other-identifier") {
        // The session is real but the record claims to belong to another account. The server has
        // to compare the name with the owner of the session and not trust the name it is sent.
        for (Node &c : med.children)
            if (c.name == u"m_sIdentifiant")
                c.text = u"dr.valmont"_s;
        body = rechercher(u"MODE_RADIOLOGUE"_s, criteria({}), &med, std::nullopt, true);
    } else {
        body = rechercher(u"MODE_TOUT"_s, criteria({}), &med, std::nullopt, true);
    }
    const Reply r = call(u"RechercherExamens"_s, body);
    QCOMPARE(r.status, 200);
    const Node res = result(r);
    QCOMPARE(res.field(u"m_CodeRet"_s), code);
    // A refused search has a nil list, unlike a search that found nothing, which succeeds with an
    // empty one.
    QCOMPARE(res.child(u"m_ListeExamens"_s)->nil, true);
}

// Follows the addresses from three sign-ins to the pictures behind them. Decoding the pictures and
// checking their size shows that real images arrive, not just a good status.
void TestServer::imagesAndWado() {
    // A CR exam: its pictures are fetched from the server root followed by the path handed out.
    Node cr =
        result(call(u"ConnexionPatient"_s, patientEnvelope(u"EX-2026114"_s, password(u"EX-2026114"_s))));
    const Node *crImage = cr.find(u"ImageResu"_s);
    QVERIFY(crImage);
    // Only some exams carry WADO addresses; this one has none, and the field is nil instead of
    // empty.
    QCOMPARE(crImage->field(u"m_sCheminCompletModeWado"_s), u"<nil>"_s);
    const Reply crPicture = get(crImage->field(u"m_sCheminCompletSaufRacine"_s));
    QCOMPARE(crPicture.status, 200);
    QCOMPARE(crPicture.contentType, QByteArray("image/jpeg"));
    QCOMPARE(QImage::fromData(crPicture.body).size(), QSize(2048, 2500));

    // The CT exam with its 500-image series.
    Node ct =
        result(call(u"ConnexionPatient"_s, patientEnvelope(u"EX-2026113"_s, password(u"EX-2026113"_s))));
    // The three series are the bookmarks and two of the exam, so index 1 is the first real series,
    // the one with 500 images. Its last picture is fetched to show that the addresses hold to the
    // end of a long list.
    const Node *series = ct.find(u"m_ListeSeries"_s);
    QVERIFY(series && series->children.size() == 3);
    const Node *big = series->children.at(1).child(u"m_ListeImages"_s);
    QCOMPARE(big->children.size(), 500);
    const Reply ctPicture = get(big->children.last().field(u"m_sCheminCompletSaufRacine"_s));
    QCOMPARE(ctPicture.status, 200);
    QCOMPARE(QImage::fromData(ctPicture.body).size(), QSize(512, 512));

    // The WADO exam: every image carries its WADO address, which serves the same picture.
    Node mr = result(call(u"ConnexionExamen"_s, examEnvelope(u"2026103"_s, u"11/02/2001"_s, QString())));
    QCOMPARE(mr.field(u"m_CodeRet"_s), u"RET_OK"_s);
    const Node *mrImage = mr.find(u"ImageResu"_s);
    const QString wado = mrImage->field(u"m_sCheminCompletModeWado"_s);
    // The WADO address is complete, with scheme and host, whereas the picture path starts at the
    // server's root. The first is therefore sent as it is and the second through get(), which puts
    // m_base in front.
    QVERIFY2(wado.startsWith(m_base + u"/wado?requestType=WADO&studyUID="_s), qPrintable(wado));
    const QUrlQuery query(QUrl(wado).query());
    QCOMPARE(query.queryItemValue(u"objectUID"_s), mrImage->field(u"m_sSopInstanceEuid"_s));
    // Decoded fully because the slash of image/jpeg may stand as %2F in the query, and a plain
    // lookup could leave it that way.
    QCOMPARE(query.queryItemValue(u"contentType"_s, QUrl::FullyDecoded), u"image/jpeg"_s);
    const Reply byWado = send(QNetworkRequest(QUrl(wado)), "GET");
    QCOMPARE(byWado.status, 200);
    const Reply byPath = get(mrImage->field(u"m_sCheminCompletSaufRacine"_s));
    QCOMPARE(byPath.status, 200);
    // The same bytes by both addresses, so a client may mix the two without seeing different
    // pictures.
    QCOMPARE(byWado.body, byPath.body);
}

// Three refusals are told apart: 404 when the signature does not cover the request, 400 when the
// request itself is incomplete or of another type, and 406 for a content type that is not offered.
// The DICOM form works with the signature handed out for the JPEG form.
void TestServer::wadoRefusals_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("status");
    QTest::newRow("the address handed out") << u"signed"_s << 200;
    QTest::newRow("the same object, unsigned") << u"unsigned"_s << 404;
    QTest::newRow("another object with that signature") << u"other-object"_s << 404;
    QTest::newRow("a later expiry with that signature") << u"later-expiry"_s << 404;
    QTest::newRow("an altered signature") << u"altered-signature"_s << 404;
    QTest::newRow("injection in a UID") << u"injection"_s << 404;
    QTest::newRow("missing series UID") << u"no-series"_s << 400;
    QTest::newRow("other request type") << u"wado-rs"_s << 400;
    QTest::newRow("the DICOM form of the address handed out") << u"dicom"_s << 200;
    QTest::newRow("the DICOM form, unsigned") << u"dicom-unsigned"_s << 404;
    QTest::newRow("other content type") << u"png"_s << 406;
}

// Takes a good address from a fresh sign-in and changes one part of its query for each kind.
// Working on the encoded text leaves the rest exactly as the server signed it.
void TestServer::wadoRefusals() {
    QFETCH(QString, kind);
    QFETCH(int, status);
    const Node mr =
        result(call(u"ConnexionExamen"_s, examEnvelope(u"2026103"_s, u"11/02/2001"_s, QString())));
    const Node *image = mr.find(u"ImageResu"_s);
    QVERIFY(image);
    const QUrl handedOut(image->field(u"m_sCheminCompletModeWado"_s));
    QString query = handedOut.query(QUrl::FullyEncoded);
    const QString object = image->field(u"m_sSopInstanceEuid"_s);
    // Makes sure that the replacements below will find their text. A replacement that finds
    // nothing would leave the good address in place, and the row would then fail for a misleading
    // reason.
    QVERIFY(query.contains(u"objectUID="_s + object + u'&'));
    const qsizetype expAt = query.indexOf(u"&exp="_s), sigAt = query.indexOf(u"&sig="_s);
    QVERIFY(expAt > 0 && sigAt > expAt);
    // One branch for each kind; "signed" matches none and goes out unchanged. The names &exp= and
    // &sig= take 5 characters, so expAt + 5 is the first digit of the expiry: writing 99 over 17
    // moves it far into the future. sigAt + 6 is the second character of the signature, and
    // swapping A and B there always changes it.
    if (kind == u"unsigned")
        query = query.left(expAt);
    else if (kind == u"other-object")
        query.replace(u"objectUID="_s + object, u"objectUID="_s + object + u"9"_s);
    else if (kind == u"later-expiry")
        query.replace(expAt + 5, 2, u"99"_s);
    else if (kind == u"altered-signature")
        query[sigAt + 6] = query.at(sigAt + 6) == u'A' ? u'B' : u'A';
    else if (kind == u"injection")
        query.replace(u"objectUID="_s + object, u"objectUID=%27%20OR%20%271%27%3D%271"_s);
    else if (kind == u"no-series")
        query.remove(QRegularExpression(u"seriesUID=[^&]*&"_s));
    else if (kind == u"wado-rs")
        query.replace(u"requestType=WADO"_s, u"requestType=WADO-RS"_s);
    else if (kind == u"dicom" || kind == u"dicom-unsigned")
        query.replace(QRegularExpression(u"contentType=image(/|%2F)jpeg"_s),
                      u"contentType=application%2Fdicom"_s);
    else if (kind == u"png")
        query.replace(QRegularExpression(u"contentType=image(/|%2F)jpeg"_s), u"contentType=image%2Fpng"_s);
    // Separate from the chain above because this kind needs two edits: the content type has been
    // changed already, and the signature is now cut off as well.
    if (kind == u"dicom-unsigned")
        query = query.left(query.indexOf(u"&exp="_s));
    QCOMPARE(get(u"/wado?"_s + query).status, status);
}

// The CT and MR phantoms as DICOM objects through their WADO addresses: what a diagnostic
// viewer reads from them, with believable Hounsfield values for the CT.
void TestServer::wadoDicom() {
    // What the decoded object has to say about itself. The spacing is the width of the field
    // divided by its 512 pixels: 400 / 512 = 0.78125 mm for the CT and 160 / 512 = 0.3125 mm for
    // the MR.
    struct Case {
        QString number, birthDate, modality, patient, description;
        QDate date;
        double spacing;
    };
    for (const Case &c : {Case{u"2026042"_s, u"08/08/1969"_s, u"CT"_s, u"MICHEL Lucie"_s,
                               u"THORAX PARENCHYME"_s, QDate(2026, 7, 7), 400.0 / 512},
                          Case{u"2026103"_s, u"11/02/2001"_s, u"MR"_s, u"DUBOIS Emma"_s, u"LEFT T2 COR FS"_s,
                               QDate(2026, 11, 18), 160.0 / 512}}) {
        Node exam = result(call(u"ConnexionExamen"_s, examEnvelope(c.number, c.birthDate, QString())));
        QCOMPARE(exam.field(u"m_CodeRet"_s), u"RET_OK"_s);
        // The last series: a whole stack (a bookmarks series may come first).
        const Node *series = exam.find(u"m_ListeSeries"_s);
        QVERIFY(series && !series->children.isEmpty());
        const Node *images = series->children.last().child(u"m_ListeImages"_s);
        QVERIFY2(images && images->children.size() >= 12,
                 qPrintable(c.number + u": "_s + QString::number(images ? images->children.size() : -1) +
                            u" images"_s));
        // A slice from the middle of the stack, where the chest holds every tissue.
        const Node &image = images->children.at(images->children.size() / 2);
        QUrl url(image.field(u"m_sCheminCompletModeWado"_s));
        QVERIFY2(url.isValid() && url.path() == u"/wado"_s, qPrintable(url.toString()));
        // The address as handed out, asking for the other form of its object.
        QString query = url.query(QUrl::FullyEncoded);
        // Without this the replacement could silently do nothing, and the JPEG form would be
        // fetched instead.
        QVERIFY(query.contains(QRegularExpression(u"contentType=image(/|%2F)jpeg"_s)));
        query.replace(QRegularExpression(u"contentType=image(/|%2F)jpeg"_s),
                      u"contentType=application%2Fdicom"_s);
        // Strict mode takes the query as already encoded and leaves it alone. A query that was
        // encoded again would no longer be the one the signature belongs to.
        url.setQuery(query, QUrl::StrictMode);
        const Reply reply = send(QNetworkRequest(url), "GET");
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.contentType, QByteArray("application/dicom"));
        QVERIFY(mirelo::DicomDecoder::looksLikeDicom(reply.body));
        const auto decoded = mirelo::DicomDecoder::decode(reply.body);
        QVERIFY2(decoded.ok(), qPrintable(decoded.error()));
        const mirelo::DicomSlice &slice = decoded.value();
        // The image cache reads the same object from the address handed out when in diagnostic
        // quality (the signature survives its contentType), and the picture otherwise.
        for (const bool diagnostic : {true, false}) {
            // The quality is a setting of the class and not of one cache, so it holds for the
            // whole process. The loop ends with false, which leaves it switched off for whatever
            // runs next.
            mirelo::ImageCache::setDiagnosticQuality(diagnostic);
            mirelo::ImageCache cache;
            const mirelo::ImageRequestPtr r = cache.request(image.field(u"m_sCheminCompletModeWado"_s));
            // The cache loads in the background through the event loop, which qWaitFor() keeps
            // running. The two checks that follow separate a load that never ended from one that
            // ended with an error.
            QVERIFY(QTest::qWaitFor([&] { return !r->isPending(); }, 20000));
            QVERIFY2(r->isComplete(), qPrintable(r->errorString()));
            // Diagnostic quality must bring the slice with its stored values, and the ordinary one
            // must not. Both give a picture of the same size, so the size alone would not show
            // which form was loaded.
            QCOMPARE(bool(r->slice()), diagnostic);
            if (diagnostic)
                QCOMPARE(r->slice()->storedValues, slice.storedValues);
            QCOMPARE(r->image().size(), QSize(512, 512));
        }
        QCOMPARE(slice.modality, c.modality);
        QCOMPARE(QSize(slice.width, slice.height), QSize(512, 512));
        QCOMPARE(slice.bitsStored, 12);
        QCOMPARE(slice.patientName, c.patient);
        QCOMPARE(slice.studyDate, c.date);
        QCOMPARE(slice.seriesDescription, c.description);
        QVERIFY(slice.sliceLocation.has_value());
        QCOMPARE(slice.spacingSource, mirelo::DicomSlice::SpacingSource::PixelSpacing);
        // Compared with a tolerance because the spacing is stored as decimal text in a DICOM
        // object and may be rounded there.
        QVERIFY(std::abs(slice.rowSpacing - c.spacing) < 1e-4 &&
                std::abs(slice.columnSpacing - c.spacing) < 1e-4);
        QVERIFY(!slice.windows.isEmpty());
        // MR values have no fixed scale like Hounsfield units, so there it is enough that they
        // spread over more than 1000 steps. The tissue counts below are for the CT alone.
        if (c.modality != u"CT"_s) {
            QVERIFY(slice.maxValue > slice.minValue + 1000); // MR signal over the 12 bits
            continue;
        }
        // Hounsfield units: air, lung, fat, soft tissue and bone each cover part of the slice.
        int air = 0, lung = 0, fat = 0, soft = 0, bone = 0;
        for (int y = 0; y < slice.height; ++y)
            for (int x = 0; x < slice.width; ++x) {
                // Turns the stored value into Hounsfield units through the slice's own rescaling.
                // The five ranges do not overlap and leave gaps, so a pixel counts once at most;
                // each comparison adds 1 or 0.
                const double hu = slice.modalityValue(slice.storedValue(x, y));
                air += hu < -950;
                lung += hu > -900 && hu < -750;
                fat += hu > -130 && hu < -70;
                soft += hu > 20 && hu < 70;
                bone += hu > 400;
            }
        // The minimum counts add up to 26,300 of the 262,144 pixels, about a tenth. They are there
        // to show that every tissue is present, and leave room for changes to the phantom.
        QVERIFY2(air > 10000 && lung > 5000 && fat > 1000 && soft > 10000 && bone > 300,
                 qPrintable(u"air %1, lung %2, fat %3, soft tissue %4, bone %5 pixels"_s.arg(air)
                                .arg(lung)
                                .arg(fat)
                                .arg(soft)
                                .arg(bone)));
        // The corner lies outside the body: air.
        QVERIFY(slice.modalityValue(slice.storedValue(2, 2)) < -950);
        // With this intercept a stored 0 becomes -1024, below the -950 that the corner pixel is
        // checked against.
        QCOMPARE(slice.rescaleIntercept, -1024.0);
    }
}

// The two codes tell where a request ended: 400 comes from the form of the path, 404 from looking
// the picture up.
void TestServer::pathsOutsideTheImages_data() {
    QTest::addColumn<QString>("rawPath");
    QTest::addColumn<int>("status");
    // Paths whose raw form is not the canonical one are refused before any routing (400); the
    // canonical ones that name no picture handed out are not found (404).
    QTest::newRow("dot-dot segment") << u"/images/../mirelo.sqlite"_s << 400;
    // Percent-encoded dots would become the parent folder once decoded, so the raw text has to be
    // judged before decoding. The rows after it do the same with slashes, a backslash and a NUL
    // byte.
    QTest::newRow("encoded dot-dot") << u"/images/%2e%2e/mirelo.sqlite"_s << 400;
    QTest::newRow("encoded slashes") << u"/images/X0001/..%2f..%2fmirelo.sqlite"_s << 400;
    QTest::newRow("backslash") << u"/images/..%5cmirelo.sqlite"_s << 400;
    QTest::newRow("NUL byte") << u"/images/X0001/S2/1.jpg%00.txt"_s << 400;
    QTest::newRow("encoded letter of the images folder") << u"/%69mages/X0001/S2/1.jpg"_s << 400;
    QTest::newRow("encoded slash after the images folder") << u"/images%2fX0001/S2/1.jpg"_s << 400;
    QTest::newRow("encoded letter of a service") << u"/%53erviceConnexion.svc?wsdl"_s << 400;
    // The doubled slash counts as a canonical path and gets as far as the lookup, where it matches
    // no picture. It must not be joined to the folder in a way that makes it absolute.
    QTest::newRow("absolute path inside") << u"/images//etc/passwd"_s << 404;
    QTest::newRow("store at the root") << u"/mirelo.sqlite"_s << 404;
    QTest::newRow("signing key at the root") << u"/url-signing.key"_s << 404;
    QTest::newRow("images folder itself") << u"/images/"_s << 404;
    QTest::newRow("series folder") << u"/images/X0001/S2"_s << 404;
    QTest::newRow("unknown image") << u"/images/X0001/S2/999.jpg"_s << 404;
    // The picture exists and the path is right, so what is missing is the signature. The answer is
    // the same 404 as for a picture that does not exist, and the two cannot be told apart.
    QTest::newRow("a picture, unsigned") << u"/images/X0001/S2/1.jpg"_s << 404;
    QTest::newRow("image of an unavailable exam") << u"/images/X0008/S1/1.jpg"_s << 404;
    QTest::newRow("image of an exam in anomaly") << u"/images/X0007/S1/1.jpg"_s << 404;
}

// Asks for the path exactly as written. The status is compared with the start of the answer, for
// example HTTP/1.1 404, and the first 200 bytes are shown on a mismatch.
void TestServer::pathsOutsideTheImages() {
    QFETCH(QString, rawPath);
    QFETCH(int, status);
    const QByteArray answer = rawGet(rawPath);
    QVERIFY2(answer.startsWith("HTTP/1.1 " + QByteArray::number(status)), answer.left(200).constData());
    // The picture's own address, asked the same raw way, is found.
    const QString address = pictureAddress(u"X0001/S2/1.jpg"_s);
    // The control case of each row: the same raw request with a signed address succeeds, so the
    // refusal above was due to the path and not to the way rawGet() asks.
    QVERIFY(!address.isEmpty());
    QVERIFY(rawGet(address).startsWith("HTTP/1.1 200"));
}

// Three places a link can lead to: inside the images folder, outside the data set, and inside the
// data set but not among the images. The last shows that lying in the data folder is not enough.
void TestServer::linkedPicturesMustLieInsideTheImages_data() {
    QTest::addColumn<QString>("target"); // relative to the data folder; "outside": beside it
    QTest::addColumn<int>("status");
    QTest::newRow("a link to another picture of the images") << u"images/X0001/S2/1.jpg"_s << 200;
    QTest::newRow("a link to a picture outside the data set") << u"outside"_s << 404;
    QTest::newRow("a link to the signing key of the data set") << u"url-signing.key"_s << 404;
}

// A picture handed out at sign-in that a symbolic link inside the images folder replaces: its
// signed address serves the link's target only when that lies inside the images folder too.
void TestServer::linkedPicturesMustLieInsideTheImages() {
    QFETCH(QString, target);
    QFETCH(int, status);
    // A picture that the other address tests do not ask for; they use 1.jpg and 2.jpg of this
    // series. 1.jpg also serves as the target of the first row, so it must stay an ordinary file.
    const QString relative = u"X0001/S2/3.jpg"_s;
    const QString picture = m_dataDir + u"/images/"_s + relative;
    const QString address = pictureAddress(relative);
    QVERIFY(!address.isEmpty());
    // The address works before the file is replaced, so a later 404 can be put down to the link.
    QCOMPARE(get(address).status, 200);
    // The picture moves away and a link takes its place; both come back at the end.
    const QString kept = m_dir.filePath(u"kept.jpg"_s);
    QVERIFY(QFile::rename(picture, kept));
    const QString outside = m_dir.filePath(u"outside.jpg"_s);
    // A guard and not code at the end, because a failed check returns from the function at once
    // and the tests after it need the picture back. The link has to be removed first, as
    // QFile::rename() does not overwrite an existing name; remove() takes away the link and leaves
    // its target.
    auto restore = qScopeGuard([&] {
        QFile::remove(picture);
        QFile::rename(kept, picture);
        QFile::remove(outside);
    });
    QVERIFY(QFile::copy(kept, outside));
    QVERIFY(QFile::link(target == u"outside" ? outside : m_dataDir + u'/' + target, picture));
    // Confirms that a link now stands where the picture was. An ordinary copy there would let the
    // first row pass without testing anything.
    QVERIFY(QFileInfo(picture).isSymLink());
    const Reply r = get(address);
    QCOMPARE(r.status, status);
    // A refusal must not carry the picture in its body either, so the body is decoded in both
    // cases.
    if (status == 200)
        QVERIFY(!QImage::fromData(r.body).isNull());
    else
        QVERIFY(QImage::fromData(r.body).isNull());
}

// An address is valid as a whole: path, expiry, signature and the order of the query items. Each
// row changes one of these and expects the same 404.
void TestServer::pictureAddressesAreCapabilities_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("status");
    QTest::newRow("as handed out") << u"signed"_s << 200;
    QTest::newRow("without its signature") << u"unsigned"_s << 404;
    QTest::newRow("another picture with that signature") << u"other-file"_s << 404;
    QTest::newRow("a later expiry with that signature") << u"later-expiry"_s << 404;
    QTest::newRow("an expiry in the past") << u"past-expiry"_s << 404;
    QTest::newRow("an altered signature") << u"altered-signature"_s << 404;
    QTest::newRow("the signature items swapped") << u"swapped"_s << 404;
    QTest::newRow("an extra item before the signature") << u"extra-item"_s << 404;
}

// Takes the address of one picture apart, checks its form and lifetime, and puts it together again
// with one change.
void TestServer::pictureAddressesAreCapabilities() {
    QFETCH(QString, kind);
    QFETCH(int, status);
    QString address = pictureAddress(u"X0001/S2/1.jpg"_s);
    QVERIFY(!address.isEmpty());
    // The same sign-in a moment later hands out the same address: the client's cache keeps it.
    QCOMPARE(pictureAddress(u"X0001/S2/1.jpg"_s), address);
    const qsizetype q = address.indexOf(u'?');
    const QString path = address.left(q);
    QString query = address.mid(q + 1);
    // Demands the expiry first, then the signature, and nothing else. The signature uses the URL
    // form of Base64 without padding, so it needs no percent-encoding.
    static const QRegularExpression items(u"^exp=([0-9]+)&sig=([A-Za-z0-9_-]+)$"_s);
    const auto m = items.match(query);
    QVERIFY2(m.hasMatch(), qPrintable(query));
    const qint64 expiry = m.captured(1).toLongLong();
    // The lifetime lies between 11 and 13 hours instead of at an exact value. This leaves room for
    // an expiry that does not move with every second, which the equality of two addresses from
    // successive sign-ins requires.
    QVERIFY(expiry > QDateTime::currentSecsSinceEpoch() + 11 * 3600);
    QVERIFY(expiry <= QDateTime::currentSecsSinceEpoch() + 13 * 3600);
    const QString sig = m.captured(2);
    // Each branch reuses the real signature, so what is tested is whether it covers the changed
    // part. The later expiry adds 3600 s, and the past one is second 1000 of 1970. The altered
    // signature changes the first character from A to B or from anything else to A, so it differs
    // for sure.
    if (kind == u"unsigned")
        address = path;
    else if (kind == u"other-file")
        address = u"/images/X0001/S2/2.jpg?"_s + query;
    else if (kind == u"later-expiry")
        address = path + u"?exp="_s + QString::number(expiry + 3600) + u"&sig="_s + sig;
    else if (kind == u"past-expiry")
        address = path + u"?exp=1000&sig="_s + sig;
    else if (kind == u"altered-signature")
        address = path + u"?exp="_s + QString::number(expiry) + u"&sig="_s +
                  (sig.at(0) == u'A' ? u'B' : u'A') + sig.mid(1);
    else if (kind == u"swapped")
        address = path + u"?sig="_s + sig + u"&exp="_s + QString::number(expiry);
    else if (kind == u"extra-item")
        address = path + u"?a=1&"_s + query;
    // The address is still well formed in each kind, so the refusal is a 404 from the lookup and
    // not a 400.
    const Reply r = get(address);
    QCOMPARE(r.status, status);
    if (status == 200)
        QCOMPARE(QImage::fromData(r.body).isNull(), false);
}

// Each row is a request that cannot be carried out as written, together with a part of the message
// the fault must contain. The messages matter because they tell a client's developer what is wrong
// with the request.
void TestServer::badRequestsGiveFaults_data() {
    QTest::addColumn<QString>("service");
    QTest::addColumn<QByteArray>("soapAction");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("faultContains");

    const QByteArray patientAction = "\"http://tempuri.org/IServiceConnexion/ConnexionPatient\"";
    const QByteArray xml = "text/xml; charset=utf-8";
    // The password is wrong on purpose and plays no part: a row that uses this envelope has to end
    // in a fault before any sign-in is tried.
    const QByteArray valid = patientEnvelope(u"EX-1989021"_s, u"x"_s);
    // Null arrays stand for the usual SOAPAction and content type. An empty literal is not null,
    // so the row with "" really asks for a request without the header.
    const auto row = [&](const char *name, const QByteArray &body, const QString &contains,
                         const QByteArray &action = QByteArray(), const QByteArray &type = QByteArray(),
                         const QString &service = u"ServiceConnexion"_s) {
        QTest::newRow(name) << service << (action.isNull() ? patientAction : action)
                            << (type.isNull() ? xml : type) << body << contains;
    };
    // Cutting off 40 bytes takes the end of the closing tags away, as happens when a request is
    // broken off in transit.
    row("malformed XML", valid.left(valid.size() - 40), u"XML error at"_s);
    row("tag mismatch",
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body></s:Envelope>",
        u"XML error at"_s);
    row("HTML instead of SOAP", "<html><body><h1>Hello</h1></body></html>", u"not a SOAP 1.1 envelope"_s);
    row("empty body", "", u"body is empty"_s);
    row("empty SOAP body",
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body/></s:Envelope>",
        u"body is empty"_s);
    // Only the namespace differs from a valid envelope, so the version has to be recognised by it;
    // the content type is still that of SOAP 1.1.
    row("SOAP 1.2 envelope",
        QByteArray(valid).replace("http://schemas.xmlsoap.org/soap/envelope/",
                                  "http://www.w3.org/2003/05/soap-envelope"),
        u"not a SOAP 1.1 envelope"_s);
    // The unknown operation is named by the header here, and in the next row by the element while
    // the header is valid. Two different checks refuse them, hence the two messages.
    row("unknown operation", envelope(u"SupprimerExamen"_s, QString()), u"is not an operation"_s,
        "http://tempuri.org/IServiceConnexion/SupprimerExamen");
    row("unknown operation element", envelope(u"SupprimerExamen"_s, QString()), u"Unknown operation"_s);
    row("operation of the other service", medecinEnvelope(u"a"_s, u"b"_s, false), u"is not an operation"_s,
        "http://tempuri.org/IServiceMedecin/ConnexionMedecin");
    // Header and body each name an operation that exists, but not the same one. The server must
    // not choose between them, as the two take different arguments.
    row("SOAPAction of another operation", valid, u"SOAPAction names ConnexionExamen"_s,
        "\"http://tempuri.org/IServiceConnexion/ConnexionExamen\"");
    row("missing SOAPAction", valid, u"no SOAPAction"_s, "");
    row("SOAP 1.2 content type", valid, u"content type"_s, QByteArray(),
        "application/soap+xml; charset=utf-8");
    row("missing argument", envelope(u"ConnexionPatient"_s, u"<sIdentifiant>EX-1989021</sIdentifiant>"_s),
        u"Missing argument sPassword"_s);
    row("nil required argument",
        envelope(u"ConnexionPatient"_s, u"<sIdentifiant>EX</sIdentifiant><sPassword i:nil=\"true\"/>"_s),
        u"Missing argument sPassword"_s);
    // Anything but a boolean is a fault and not taken for false; a client that sends a word in its
    // own language would otherwise get the wrong kind of answer without noticing.
    row("wrong-typed flag",
        envelope(
            u"ConnexionPatient"_s,
            u"<sIdentifiant>a</sIdentifiant><sPassword>b</sPassword><bBookmarksOnly>peut-être</bBookmarksOnly>"_s),
        u"bBookmarksOnly is not a boolean"_s);
    row("argument with child elements",
        envelope(u"ConnexionPatient"_s, u"<sIdentifiant><b>a</b></sIdentifiant><sPassword>b</sPassword>"_s),
        u"text only"_s);
    row("unknown parameter",
        envelope(u"ConnexionPatient"_s,
                 u"<sIdentifiant>a</sIdentifiant><sPassword>b</sPassword><sRole>x</sRole>"_s),
        u"sRole is not a parameter"_s);
    row("argument given twice",
        envelope(u"ConnexionPatient"_s,
                 u"<sIdentifiant>a</sIdentifiant><sIdentifiant>b</sIdentifiant><sPassword>b</sPassword>"_s),
        u"given twice"_s);
    // There is no doctor record in this request, which alone would give RET_WRONG_ID. A fault is
    // expected instead, so the criteria are checked for form before the session is looked at. The
    // same holds for the other criteria rows below.
    row("wrong-typed date in the criteria",
        rechercher(u"MODE_RADIOLOGUE"_s, criteria({{u"m_DebutDateExamen"_s, u"hier"_s}}), nullptr,
                   std::nullopt, true),
        u"m_DebutDateExamen is not a dateTime"_s, "http://tempuri.org/IServiceMedecin/RechercherExamens",
        QByteArray(), u"ServiceMedecin"_s);
    row("wrong-typed flag in the criteria",
        rechercher(u"MODE_RADIOLOGUE"_s, criteria({{u"m_bDisponible"_s, u"oui"_s}}), nullptr, std::nullopt,
                   true),
        u"m_bDisponible is not a boolean"_s, "http://tempuri.org/IServiceMedecin/RechercherExamens",
        QByteArray(), u"ServiceMedecin"_s);
    row("unknown field in the criteria",
        rechercher(u"MODE_RADIOLOGUE"_s, criteria({{u"m_sRequeteSql"_s, u"x"_s}}), nullptr, std::nullopt,
                   true),
        u"m_sRequeteSql is not a field of RechercheExamenCriteria"_s,
        "http://tempuri.org/IServiceMedecin/RechercherExamens", QByteArray(), u"ServiceMedecin"_s);
    row("missing criteria",
        envelope(u"RechercherExamens"_s, u"<modeRecherche>MODE_RADIOLOGUE</modeRecherche>"_s),
        u"Missing argument criteres"_s, "http://tempuri.org/IServiceMedecin/RechercherExamens", QByteArray(),
        u"ServiceMedecin"_s);
    // Each entity repeats the one before it ten times, so e stands for 10,000 copies of a, and the
    // four uses of e for 40,000. The document has to be refused at its type declaration, before
    // anything is expanded.
    row("entity expansion bomb",
        "<?xml version=\"1.0\"?><!DOCTYPE s [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">"
        "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
        "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">]>"
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
        "<ConnexionPatient xmlns=\"http://tempuri.org/\"><sIdentifiant>&e;&e;&e;&e;</sIdentifiant>"
        "<sPassword>x</sPassword></ConnexionPatient></s:Body></s:Envelope>",
        u"Document type declarations are not accepted"_s);
}

// Sends the row as a raw request, since call() would put the right header and content type on it.
void TestServer::badRequestsGiveFaults() {
    QFETCH(QString, service);
    QFETCH(QByteArray, soapAction);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QString, faultContains);
    QNetworkRequest request(QUrl(m_base + u'/' + service + u".svc"_s));
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    // An empty action means that no header is sent at all, which is different from a header with
    // an empty value.
    if (!soapAction.isEmpty())
        request.setRawHeader("SOAPAction", soapAction);
    const Reply r = send(request, "POST", body);
    // SOAP 1.1 over HTTP sends its faults with status 500, also when the client is to blame; the
    // blame is in the fault code, which ends in Client.
    QCOMPARE(r.status, 500);
    QVERIFY(r.contentType.startsWith("text/xml"));
    const Node envelope = parseXml(r.body);
    const Node *fault = envelope.find(u"Fault"_s);
    QVERIFY2(fault, r.body.constData());
    QCOMPARE(fault->field(u"faultcode"_s), u"s:Client"_s);
    QVERIFY2(fault->field(u"faultstring"_s).contains(faultContains),
             qPrintable(fault->field(u"faultstring"_s)));
    // A malformed request may cost the client its answer but must not end the process that serves
    // the others.
    QVERIFY(m_server.running());
}

// The password is 2 << 20 characters long, that is 2,097,152, in an envelope that is otherwise
// valid; the size alone is the reason for the refusal.
void TestServer::oversizedRequestIsRefused() {
    QNetworkRequest request(QUrl(m_base + u"/ServiceConnexion.svc"_s));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "text/xml; charset=utf-8");
    request.setRawHeader("SOAPAction", "\"http://tempuri.org/IServiceConnexion/ConnexionPatient\"");
    QByteArray body = patientEnvelope(u"EX-1989021"_s, QString(2 << 20, u'x'));
    const Reply r = send(request, "POST", body);
    // Either the refusal arrives, or the connection is closed while the client still sends.
    QVERIFY2(r.status == 413 || (r.status == 0 && r.error != QNetworkReply::NoError),
             qPrintable(QString::number(r.status)));
    // The server must still be there and must answer a normal request, so the refused body has not
    // left it stuck in the middle of a read.
    QVERIFY(m_server.running());
    QCOMPARE(get(u"/ServiceConnexion.svc?wsdl"_s).status, 200);
}

// Puts each text into each argument that takes free text. The quotes and the semicolon would
// change an SQL statement if they were pasted into it, and the percent sign and the underscore are
// wildcards in an SQL LIKE. All of them have to be treated as ordinary characters.
void TestServer::injectionTextsAreInert_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("rows"); // -1: not a search

    const QStringList texts = {u"' OR '1'='1"_s, u"x'; DROP TABLE accounts; --"_s, u"%"_s, u"_"_s,
                               u"\" OR \"\"=\""_s};
    for (int i = 0; i < texts.size(); ++i) {
        const QString t = texts.at(i);
        const QByteArray n = QByteArray::number(i);
        QTest::newRow("ConnexionPatient identifier " + n)
            << u"ConnexionPatient"_s << patientEnvelope(t, t) << u"RET_WRONG_ID"_s << -1;
        // One failed sign-in per text makes five for this identifier, and
        // failedSignInsAreSlowedDown() shows that five failures pass without a delay. More texts
        // would make the rows slower.
        QTest::newRow("ConnexionPatient password " + n)
            << u"ConnexionPatient"_s << patientEnvelope(u"EX-2026070"_s, t) << u"RET_WRONG_ID"_s << -1;
        // The account and password are right and the exam identifier is the text under test. An
        // identifier that names no exam of the file is refused and not passed over.
        QTest::newRow("ConnexionPatient exam id " + n)
            << u"ConnexionPatient"_s << patientEnvelope(u"DOS-P002"_s, password(u"DOS-P002"_s), false, t)
            << u"RET_WRONG_ID"_s << -1;
        QTest::newRow("ConnexionExamen number " + n)
            << u"ConnexionExamen"_s << examEnvelope(t, u"14/03/1957"_s, QString()) << u"RET_WRONG_ID"_s << -1;
        QTest::newRow("ConnexionExamen birth date " + n)
            << u"ConnexionExamen"_s << examEnvelope(u"1989021"_s, t, QString()) << u"RET_WRONG_ID"_s << -1;
        QTest::newRow("ConnexionExamen id " + n)
            << u"ConnexionExamen"_s << examEnvelope(u"1989021"_s, u"14/03/1957"_s, t) << u"RET_WRONG_ID"_s
            << -1;
        QTest::newRow("ConnexionMedecin identifier " + n)
            << u"ConnexionMedecin"_s << medecinEnvelope(t, t, i % 2 == 0) << u"RET_WRONG_ID"_s << -1;
        // The body is just a criteria fragment here, because the search needs a live session that
        // the test opens itself. Zero rows are expected: a % that worked as a wildcard in the name
        // would find patients.
        for (const QString &field :
             {u"m_sNomPrenomPatient"_s, u"m_sNumeroExamen"_s, u"m_sModalite"_s, u"m_sStatut"_s})
            QTest::newRow(("RechercherExamens " + field + u' ' + QString::fromLatin1(n)).toLatin1())
                << u"RechercherExamens"_s << criteria({{field, t}}).toUtf8() << u"RET_OK"_s << 0;
        QTest::newRow("RechercherExamens patient file " + n)
            << u"RechercherExamens"_s << rechercher(u"MODE_DOSSIER"_s, criteria({}), nullptr, t, true)
            << u"RET_WRONG_ID"_s << -1;
        // A doctor record made by hand, with the text in each field, the session identifier
        // included. Being refused as unknown shows that the lookup of the session took the text
        // literally.
        Node forged;
        forged.name = u"infosMedecin"_s;
        for (const QString &f :
             {u"m_CodeRet"_s, u"m_sIdentifiant"_s, u"m_sNom"_s, u"m_sPrenom"_s, u"m_sUserId"_s})
            forged.children.append(Node{f, {}, t, false, {}});
        QTest::newRow("RechercherExamens doctor part " + n)
            << u"RechercherExamens"_s
            << rechercher(u"MODE_PRESCRIPTEUR"_s, criteria({}), &forged, std::nullopt, true)
            << u"RET_WRONG_ID"_s << -1;
        QTest::newRow("RechercherExamens mode " + n)
            << u"RechercherExamens"_s << rechercher(t, criteria({}), nullptr, std::nullopt, true)
            << u"RET_ERR"_s << -1;
    }
}

// Runs the request, checks its code and then proves that the store still works, which a statement
// that had dropped a table would have made impossible.
void TestServer::injectionTextsAreInert() {
    QFETCH(QString, operation);
    QFETCH(QByteArray, body);
    QFETCH(QString, code);
    QFETCH(int, rows);
    // A count of 0 or more marks a search whose body must still be wrapped; for -1 the body is
    // already a complete envelope.
    if (rows >= 0) {
        // Criteria rows carry only the criteria; the radiologist's search, who sees everything, runs them.
        const Node med = signInDoctor(u"radio.leroy"_s, true);
        body = rechercher(u"MODE_RADIOLOGUE"_s, QString::fromUtf8(body), &med, std::nullopt, false);
    }
    const Reply r = call(operation, body);
    QCOMPARE(r.status, 200);
    const Node res = result(r);
    QCOMPARE(res.field(u"m_CodeRet"_s), code);
    if (rows >= 0)
        QCOMPARE(res.child(u"m_ListeExamens"_s)->children.size(), rows);
    // The store is intact: a real account still signs in.
    const Reply check =
        call(u"ConnexionPatient"_s, patientEnvelope(u"EX-2026090"_s, password(u"EX-2026090"_s)));
    // Checked after every row, so that a damaged store is noticed at the text that damaged it and
    // not some tests later.
    QCOMPARE(result(check).field(u"m_CodeRet"_s), u"RET_OK"_s);
}

// Walks through one identifier's failures in order. Each step depends on the count left by the
// steps before it, so none can be moved or repeated.
void TestServer::failedSignInsAreSlowedDown() {
    // An identifier no other test signs in with.
    const QString id = u"EX-2026051"_s;
    // The first five failures are answered without a wait, which leaves room for typing mistakes.
    // The header is sent with 0 even then.
    for (int i = 0; i < 5; ++i) {
        const Reply r = call(u"ConnexionPatient"_s, patientEnvelope(id, u"guess"_s + QString::number(i)));
        QCOMPARE(result(r).field(u"m_CodeRet"_s), u"RET_WRONG_ID"_s);
        QCOMPARE(r.delay, QByteArray("0"));
    }
    // From the sixth failure on, each attempt waits longer than the one before.
    const Reply sixth = call(u"ConnexionPatient"_s, patientEnvelope(id, u"guess5"_s));
    QCOMPARE(result(sixth).field(u"m_CodeRet"_s), u"RET_WRONG_ID"_s);
    // The wait doubles from here on: 250 ms for the sixth attempt, 500 for the seventh, 1000 for
    // the eighth and 2000 for the ninth.
    QCOMPARE(sixth.delay, QByteArray("250"));
    // The header alone could announce a wait that does not take place, so the time that really
    // passed is measured too.
    QVERIFY(sixth.elapsedMs >= 250);

    const Reply seventh = call(u"ConnexionPatient"_s, patientEnvelope(id, u"guess6"_s));
    QCOMPARE(seventh.delay, QByteArray("500"));

    // While a slowed attempt waits, the server goes on answering others.
    const QString service = u"ServiceConnexion"_s;
    QNetworkRequest slowRequest(QUrl(m_base + u"/ServiceConnexion.svc"_s));
    slowRequest.setHeader(QNetworkRequest::ContentTypeHeader, "text/xml; charset=utf-8");
    slowRequest.setRawHeader("SOAPAction", action(service, u"ConnexionPatient"_s).toUtf8());
    // Posted directly because send() would not return before the answer is there. The request
    // leaves once the event loop runs, which happens inside the get() that follows.
    QNetworkReply *slow = m_nam.post(slowRequest, patientEnvelope(id, u"guess7"_s));
    QSignalSpy slowDone(slow, &QNetworkReply::finished);
    const Reply other = get(u"/ServiceConnexion.svc?wsdl"_s);
    QCOMPARE(other.status, 200);
    // The eighth attempt has to wait 1000 ms, far longer than the description takes. Had it
    // finished by now, the server would have answered the two one after the other.
    QVERIFY(!slow->isFinished());
    QVERIFY(slowDone.wait(kWaitMs));
    QCOMPARE(slow->rawHeader("X-Sign-In-Delay-Ms"), QByteArray("1000"));
    slow->deleteLater();

    // The right password still signs in, after its wait, and clears the failures.
    const Reply right = call(u"ConnexionPatient"_s, patientEnvelope(id, password(id)));
    QCOMPARE(result(right).field(u"m_CodeRet"_s), u"RET_OK"_s);
    // The wait depends on the failures before the attempt, so the right password waits as well,
    // 2000 ms as the ninth attempt. Its answer time therefore gives no early hint that it is
    // right.
    QCOMPARE(right.delay, QByteArray("2000"));
    const Reply after = call(u"ConnexionPatient"_s, patientEnvelope(id, u"guess8"_s));
    // A 0 after eight failures and one success shows that the success has set the count back.
    QCOMPARE(after.delay, QByteArray("0"));
}

// The client goes away while its sign-in is waiting its turn. The server then holds an answer
// without a receiver, and must neither crash nor block the attempts that follow.
void TestServer::slowedSignInAbandonedByTheClient() {
    const QString id = u"EX-ABANDON"_s; // unknown identifiers are slowed down as well
    for (int i = 0; i < 5; ++i)
        QCOMPARE(call(u"ConnexionPatient"_s, patientEnvelope(id, u"x"_s)).delay, QByteArray("0"));
    QNetworkRequest request(QUrl(m_base + u"/ServiceConnexion.svc"_s));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "text/xml; charset=utf-8");
    request.setRawHeader("SOAPAction", action(u"ServiceConnexion"_s, u"ConnexionPatient"_s).toUtf8());
    QNetworkReply *abandoned = m_nam.post(request, patientEnvelope(id, u"y"_s));
    QSignalSpy sent(abandoned, &QNetworkReply::uploadProgress);
    // Waits until the upload has begun before it aborts. An abort right after post() would cancel
    // the request before the event loop had sent anything, and the server would never see it.
    QVERIFY(sent.wait(kWaitMs));
    abandoned->abort();
    abandoned->deleteLater();
    // The next attempt runs after the abandoned one's turn: the server got past it unharmed.
    const Reply next = call(u"ConnexionPatient"_s, patientEnvelope(id, u"z"_s));
    QCOMPARE(result(next).field(u"m_CodeRet"_s), u"RET_WRONG_ID"_s);
    // A lower bound and not an exact value: how the abandoned attempt is counted depends on how
    // far the server had got with it.
    QVERIFY(next.delay.toInt() >= 250);
    QVERIFY(m_server.running());
}

// Sends several guesses at once, which must not be a way round the delays. If each request looked
// at the count before the others had raised it, all three would get the same short wait.
void TestServer::parallelGuessesWaitInTurn() {
    const QString id = u"EX-PARALLEL"_s;
    for (int i = 0; i < 5; ++i)
        QCOMPARE(call(u"ConnexionPatient"_s, patientEnvelope(id, u"x"_s)).delay, QByteArray("0"));
    QNetworkRequest request(QUrl(m_base + u"/ServiceConnexion.svc"_s));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "text/xml; charset=utf-8");
    request.setRawHeader("SOAPAction", action(u"ServiceConnexion"_s, u"ConnexionPatient"_s).toUtf8());
    QList<QNetworkReply *> replies;
    // All three are posted before the event loop runs again, so they go out together on
    // connections of their own and do not wait for one another on the client's side.
    for (int i = 0; i < 3; ++i)
        replies.append(m_nam.post(request, patientEnvelope(id, u"guess"_s + QString::number(i))));
    QList<int> delays;
    for (QNetworkReply *reply : std::as_const(replies)) {
        QSignalSpy done(reply, &QNetworkReply::finished);
        // While the loop waits for one reply another may finish, and its signal would then be
        // missed; isFinished() covers that case.
        if (!reply->isFinished())
            QVERIFY(done.wait(kWaitMs));
        delays.append(reply->rawHeader("X-Sign-In-Delay-Ms").toInt());
        reply->deleteLater();
    }
    // The requests may reach the server in another order than they were posted, so the delays are
    // sorted and then compared as a rising series.
    std::sort(delays.begin(), delays.end());
    // Each parallel guess waits for the one before it, plus its own delay.
    QCOMPARE(delays.first(), 250);
    QVERIFY2(delays.at(1) > delays.at(0) && delays.at(2) > delays.at(1),
             qPrintable(QString::number(delays.at(1)) + u' ' + QString::number(delays.at(2))));
    // A loose bound: the second and third waits include the time spent behind an earlier guess,
    // which depends on when each arrived.
    QVERIFY(delays.at(2) >= 500);
}

// Starts a second server with a certificate over the data set that the shared server is using, so
// the accounts and passwords are the same. The certificate is signed by an authority made for this
// test and known to nobody else.
void TestServer::tls() {
    if (!TestCertificates::opensslAvailable())
        QSKIP("openssl is not installed");
    TestCertificates certs;
    QVERIFY(certs.isValid());
    QVERIFY(certs.makeCa());
    QVERIFY(certs.make(u"server"_s, TestCertificates::SignedByCa));

    ServerProcess server;
    QString error;
    QVERIFY2(
        server.start(ServerProcess::serveArgs(
                         m_dataDir, m_store.args() + QStringList{u"--tls-cert"_s, certs.certPath(u"server"_s),
                                                                 u"--tls-key"_s, certs.keyPath(u"server"_s)}),
                     &error),
        qPrintable(error));
    QVERIFY(server.baseUrl().startsWith(u"https://"_s));

    // Trusted through the test CA, set on the request: the description names the https endpoint.
    QSslConfiguration trust = QSslConfiguration::defaultConfiguration();
    // Replaces the system's authorities instead of adding to them, so a connection that succeeds
    // was accepted because of the test CA.
    trust.setCaCertificates(QSslCertificate::fromPath(certs.caPath()));
    QNetworkRequest wsdlRequest(QUrl(server.baseUrl() + u"/ServiceConnexion.svc?wsdl"_s));
    wsdlRequest.setSslConfiguration(trust);
    const Reply wsdl = send(wsdlRequest, "GET");
    QCOMPARE(wsdl.error, QNetworkReply::NoError);
    QCOMPARE(wsdl.status, 200);
    QVERIFY(
        wsdl.body.contains((u"location=\""_s + server.baseUrl() + u"/ServiceConnexion.svc\""_s).toUtf8()));

    QNetworkRequest signIn(QUrl(server.baseUrl() + u"/ServiceMedecin.svc"_s));
    signIn.setSslConfiguration(trust);
    // The same sign-in as over plain HTTP, to show that a request with a body goes through the
    // encrypted connection and is understood.
    signIn.setHeader(QNetworkRequest::ContentTypeHeader, "text/xml; charset=utf-8");
    signIn.setRawHeader("SOAPAction", action(u"ServiceMedecin"_s, u"ConnexionMedecin"_s).toUtf8());
    const Reply med =
        send(signIn, "POST", medecinEnvelope(u"dr.valmont"_s, password(u"dr.valmont"_s), false));
    QCOMPARE(result(med).field(u"m_CodeRet"_s), u"RET_OK"_s);

    // Only forward-secret AEAD suites, TLS 1.2 and later: a client that offers nothing else
    // (static RSA key exchange, CBC with SHA-1) cannot connect; one offering ECDHE with GCM can.
    const auto handshake = [&](const QString &cipher, QSsl::SslProtocol protocol) {
        // Starts from the trust settings of the test CA, so that a failure comes from the protocol
        // or the cipher and not from the certificate. An empty cipher keeps Qt's own list, which
        // is what the TLS 1.3 case needs.
        QSslConfiguration config = trust;
        config.setProtocol(protocol);
        if (!cipher.isEmpty())
            config.setCiphers({QSslCipher(cipher)});
        // A manager for this one handshake. The shared one could reuse a connection that is
        // already open, and the cipher under test would never be offered.
        QNetworkAccessManager own;
        QNetworkRequest r(QUrl(server.baseUrl() + u"/ServiceConnexion.svc?wsdl"_s));
        r.setSslConfiguration(config);
        return send(r, "GET", QByteArray(), &own).status;
    };
    // 200 means that the handshake succeeded and the page was served, 0 that no HTTP answer came
    // at all. An ECDSA suite works only with an elliptic-curve key, so the test certificate has to
    // have one.
    QCOMPARE(handshake(u"ECDHE-ECDSA-AES128-GCM-SHA256"_s, QSsl::TlsV1_2), 200);
    QCOMPARE(handshake(QString(), QSsl::TlsV1_3), 200);
    // The refused suites fail for different reasons. This one is forward secret but uses CBC with
    // SHA-1, the next lacks both qualities, and the last has GCM with a static RSA key exchange.
    // Accepting any of them would show which half of the rule is not kept.
    QCOMPARE(handshake(u"ECDHE-ECDSA-AES128-SHA"_s, QSsl::TlsV1_2), 0);
    QCOMPARE(handshake(u"AES128-SHA"_s, QSsl::TlsV1_2), 0);
    QCOMPARE(handshake(u"AES128-GCM-SHA256"_s, QSsl::TlsV1_2), 0);

    // Without the test CA the certificate is refused, and nothing is served (a manager of its own,
    // so that no trusted connection is reused).
    QNetworkAccessManager fresh;
    QNetworkRequest untrusted(QUrl(server.baseUrl() + u"/ServiceConnexion.svc?wsdl"_s));
    const Reply refused = send(untrusted, "GET", QByteArray(), &fresh);
    // The exact error is checked, so that a server that is down, or a timeout, cannot pass for a
    // refused certificate.
    QCOMPARE(refused.error, QNetworkReply::SslHandshakeFailedError);
    QVERIFY(refused.body.isEmpty());
    server.stop();
}

// A main without a GUI application: QCoreApplication gives the event loop that the network classes
// need, and QImage decodes pictures without a display.
QTEST_GUILESS_MAIN(TestServer)
#include "tst_server.moc"

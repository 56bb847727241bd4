// mirelo-server as operators run it: the health and readiness addresses, the metrics endpoint
// (its text checked by a parser of the Prometheus text format written here), request ids in the
// answers and the access lines, the access-log modes, and, against a PostgreSQL cluster of the
// test's own, readiness that follows the store going and coming back, failures answered and
// logged as failures, and a table lock that ends in a clean failure within the statement bound.
#include "PostgresProcess.h"
#include "ServerProcess.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using mirelo::testing::PostgresProcess;
using mirelo::testing::ServerProcess;

namespace {

// Upper bound in milliseconds for one HTTP transfer and for the polling waits. The waits end as
// soon as their condition holds, so a generous value costs time only when something fails.
constexpr int kWaitMs = 15000;

// What is kept of an answer once the network reply is gone. A status of 0 means that no HTTP
// answer arrived at all, for example on a refused connection or a timeout.
struct Reply {
    int status = 0;
    QByteArray body;
    QMap<QByteArray, QByteArray> headers; // lower-case names
    // Scans for an opening tag without attributes, with or without the a: prefix, and takes the
    // text up to the next angle bracket. The first element of that name wins. Entities are left
    // escaped, so an address read this way still holds &amp;. A missing element and an empty one
    // both give an empty array.
    QByteArray field(const char *name) const {
        static const QRegularExpression any(u"<(?:a:)?([A-Za-z_]+)>([^<]*)<"_s);
        for (auto it = any.globalMatch(QString::fromUtf8(body)); it.hasNext();) {
            const auto m = it.next();
            if (m.captured(1) == QLatin1String(name))
                return m.captured(2).toUtf8();
        }
        return QByteArray();
    }
};

// Makes the asynchronous network call blocking by running a local event loop until the reply
// finishes. A null body sends a GET, otherwise the bytes are posted; an empty but non-null body is
// still a POST.
Reply exchange(QNetworkAccessManager &nam, QNetworkRequest request, const QByteArray *body = nullptr) {
    request.setTransferTimeout(kWaitMs);
    QNetworkReply *reply = body ? nam.post(request, *body) : nam.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Fires one second after the transfer timeout, so a stalled request normally ends through its
    // own abort and this timer is only the last way out of the loop. With the loop as its context,
    // it cannot fire once the loop is destroyed.
    QTimer::singleShot(kWaitMs + 1000, &loop, &QEventLoop::quit);
    loop.exec();
    Reply r;
    // Without an HTTP answer the attribute is an invalid variant, which toInt turns into 0.
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.body = reply->readAll();
    // Names are lowered so that lookups such as "x-request-id" do not depend on the case the
    // server sends.
    for (const auto &[name, value] : reply->rawHeaderPairs())
        r.headers.insert(name.toLower(), value);
    // Body and headers have been copied by now. Without this call, replies would pile up under the
    // shared access manager until it is destroyed.
    reply->deleteLater();
    return r;
}

Reply get(QNetworkAccessManager &nam, const QString &url) {
    return exchange(nam, QNetworkRequest(QUrl(url)));
}

// Posts a ConnexionPatient call as a SOAP envelope and returns the raw answer. The outcome of the
// sign-in is in the m_CodeRet field, not in the HTTP status. Id and password are escaped so that
// characters such as & or < keep the XML well formed, and both are filled in by one arg call, so a
// "%2" inside the id is not taken for a placeholder.
Reply signIn(QNetworkAccessManager &nam, const QString &base, const QString &id, const QString &password) {
    const QByteArray body =
        (u"<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope "
         u"xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">"
         "<s:Body><ConnexionPatient xmlns=\"http://tempuri.org/\"><sIdentifiant>%1</sIdentifiant>"
         "<sPassword>%2</sPassword><bBookmarksOnly>true</bBookmarksOnly></ConnexionPatient></s:Body></s:Envelope>"_s
             .arg(id.toHtmlEscaped(), password.toHtmlEscaped()))
            .toUtf8();
    QNetworkRequest request(QUrl(base + u"/ServiceConnexion.svc"_s));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "text/xml; charset=utf-8");
    // The quotes are part of the header value, as SOAP 1.1 writes the action.
    request.setRawHeader("SOAPAction", "\"http://tempuri.org/IServiceConnexion/ConnexionPatient\"");
    return exchange(nam, request, &body);
}

// The text format (version 0.0.4), read strictly: every line a HELP, a TYPE or a sample of the
// family declared last; labels quoted with their escapes; histograms with cumulative buckets
// ending in +Inf equal to _count. Series by their name and labels as written.
struct Exposition {
    // Empty when the text is valid. Otherwise it names the first faulty line, since parsing stops
    // there; callers must check it before they trust the series.
    QString error;
    // The key always has braces: a line "mirelo_ready 1" is stored as "mirelo_ready{}", and one
    // with labels keeps them exactly as written between the braces.
    QMap<QString, double> series;
    QMap<QString, QString> types;

    // Reads the text once from top to bottom. The family set by the last TYPE line decides which
    // samples may follow, and the two bucket maps carry what the histogram checks need from one
    // line to the next.
    static Exposition parse(const QByteArray &text) {
        Exposition e;
        static const QRegularExpression help(u"^# HELP ([a-zA-Z_:][a-zA-Z0-9_:]*) (.+)$"_s);
        static const QRegularExpression type(
            u"^# TYPE ([a-zA-Z_:][a-zA-Z0-9_:]*) (counter|gauge|histogram|summary|untyped)$"_s);
        // The value must be the last token after a single space, so a sample with a timestamp
        // behind its value is rejected. The labels are captured as one piece and taken apart
        // below.
        static const QRegularExpression sample(u"^([a-zA-Z_:][a-zA-Z0-9_:]*)(?:\\{(.*)\\})? (\\S+)$"_s);
        // Matches one label pair at the start of the remaining text, together with the comma
        // behind it or the end. Inside the quotes, a backslash may only introduce a backslash, a
        // quote or the letter n.
        static const QRegularExpression label(
            u"^([a-zA-Z_][a-zA-Z0-9_]*)=\"((?:[^\"\\\\\\n]|\\\\[\\\\\"n])*)\"(,|$)"_s);
        QString family;
        // Keyed by the family and its labels without le, so the buckets of each operation are
        // checked on their own and not against those of another.
        QMap<QString, double> lastBucket; // histogram series (without le) -> last cumulative count
        QMap<QString, double> infBucket;
        if (!text.endsWith('\n'))
            e.error = u"the text does not end with a line feed"_s;
        for (const QString &line : QString::fromUtf8(text).split(u'\n', Qt::SkipEmptyParts)) {
            // An error set by one line ends the loop at the next, which keeps a later line from
            // replacing the message. A missing final line feed stops it before any line is read.
            if (!e.error.isEmpty())
                break;
            if (line.startsWith(u"# HELP ")) {
                if (!help.match(line).hasMatch())
                    e.error = u"bad HELP line: "_s + line;
                continue;
            }
            if (line.startsWith(u"# TYPE ")) {
                const auto m = type.match(line);
                // A family may be declared only once; a second TYPE line for it is an error even
                // if the type is the same.
                if (!m.hasMatch() || e.types.contains(m.captured(1))) {
                    e.error = u"bad or repeated TYPE line: "_s + line;
                    continue;
                }
                family = m.captured(1);
                e.types.insert(family, m.captured(2));
                continue;
            }
            // Lines with # that are neither HELP nor TYPE are plain comments in this format.
            if (line.startsWith(u'#'))
                continue;
            const auto m = sample.match(line);
            if (!m.hasMatch()) {
                e.error = u"bad sample line: "_s + line;
                continue;
            }
            const QString name = m.captured(1);
            const QString familyType = e.types.value(family);
            // After "TYPE x histogram" the names x, x_bucket, x_sum and x_count are accepted;
            // after "TYPE x counter" only x is. Before the first TYPE line the family is empty, so
            // a sample there is refused as well.
            const bool belongs =
                name == family ||
                (familyType == u"histogram" && (name == family + u"_bucket"_s || name == family + u"_sum"_s ||
                                                name == family + u"_count"_s));
            if (!belongs) {
                e.error = u"sample outside its family: "_s + line;
                continue;
            }
            // The le label is split off from the others because it tells the buckets of one
            // histogram apart, while the rest names the histogram itself, for example
            // "operation=image;".
            QString labels = m.captured(2), le, others;
            // Consumes one pair per turn. A match takes at least a name, the equals sign and two
            // quotes, so the text shrinks each time and the loop ends.
            while (!labels.isEmpty()) {
                const auto l = label.match(labels);
                if (!l.hasMatch()) {
                    e.error = u"bad labels: "_s + line;
                    break;
                }
                if (l.captured(1) == u"le")
                    le = l.captured(2);
                else
                    others += l.captured(1) + u'=' + l.captured(2) + u';';
                labels = labels.mid(l.capturedLength());
            }
            bool ok = false;
            const QString valueText = m.captured(3);
            // "+Inf" is converted by hand and leaves ok false, which is why the next test lets
            // that spelling through.
            const double value = valueText == u"+Inf" ? qInf() : valueText.toDouble(&ok);
            if (!ok && valueText != u"+Inf") {
                e.error = u"bad value: "_s + line;
                continue;
            }
            // Labels are compared as text: the same labels in another order would count as a
            // different series.
            const QString key = name + u'{' + m.captured(2) + u'}';
            if (e.series.contains(key)) {
                e.error = u"repeated series: "_s + line;
                continue;
            }
            e.series.insert(key, value);
            // Relies on the buckets being listed in rising order. Counts of 2, 5, 5 pass, while 2,
            // 5, 4 fails at the third line. The first bucket is compared with 0.
            if (name.endsWith(u"_bucket") && familyType == u"histogram") {
                const QString h = family + u'{' + others + u'}';
                if (value < lastBucket.value(h, 0))
                    e.error = u"buckets not cumulative: "_s + line;
                lastBucket[h] = value;
                if (le == u"+Inf")
                    infBucket[h] = value;
            }
            // The +Inf bucket must already have been read when _count comes, and both must agree:
            // a +Inf bucket of 3 needs a _count of 3.
            if (name.endsWith(u"_count") && familyType == u"histogram") {
                const QString h = family + u'{' + others + u'}';
                if (!infBucket.contains(h) || infBucket.value(h) != value)
                    e.error = u"_count is not the +Inf bucket: "_s + line;
            }
            if (familyType == u"counter" && value < 0)
                e.error = u"negative counter: "_s + line;
        }
        return e;
    }
    // Gives -1 for a series that is absent, so a comparison with 0 or a lower bound of 1 also
    // proves that the series was written.
    double value(const QString &key) const { return series.value(key, -1); }
};

// The line after the first that the server prints: where its metrics are.
QString metricsUrl(ServerProcess &server) {
    // Waits in short slices until a whole line is there, since a single read may deliver only part
    // of it. The line is consumed, so this is called once per server, right after its start.
    QElapsedTimer clock;
    clock.start();
    while (!server.process().canReadLine() && clock.elapsed() < kWaitMs)
        server.process().waitForReadyRead(200);
    const QString line = QString::fromUtf8(server.process().readLine()).trimmed();
    // The prefix "metrics " is eight characters long and the address is what follows. Any other
    // line, or none in time, gives an empty string.
    return line.startsWith(u"metrics "_s) ? line.mid(8) : QString();
}

} // namespace

namespace {
// A command of mirelo-server, to its end: its exit code (-1 when it did not end normally in time).
int runCommand(const QStringList &args, QByteArray *output = nullptr,
               const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    // Merged so that refusals written to standard error are found in the output too; the tests
    // look for words in those messages.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(ServerProcess::program(), args);
    // Also false when the program could not be started. The output is then left untouched, and the
    // destructor of QProcess kills a command that is still running.
    if (!p.waitForFinished(ServerProcess::kInitWaitMs))
        return -1;
    if (output)
        *output = p.readAll();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}
} // namespace

// Qt Test runs the private slots in the order they are declared, after initTestCase. The tests
// share the data sets made by init, but each starts servers of its own, so counters and logs begin
// afresh.
class TestServerOperation : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void healthMetricsAndRequestIds();
    void accessLogModes_data();
    void accessLogModes();
    void backupWhileServingThenRestoreAndSignIn();
    void readinessFollowsThePostgresStore();
    void lockedTableFailsWithinTheBound();
    void postgresBackupRunsPgDumpAndRestoresIntoAnEmptyDatabase();

private:
    bool startPostgres();
    // The options that name the cluster's store.
    QStringList pgArgs() const {
        return {u"--database"_s, m_pg->url(u"mirelo"_s), u"--database-password-file"_s, m_pg->passwordFile()};
    }

    // Holds the data sets, backups and restored folders of all tests, each under its own name, and
    // is removed together with the test object.
    QTemporaryDir m_dir;
    QString m_data;
    // Demo passwords by account id, read from what init printed. The PostgreSQL data set comes
    // from a separate init and has its own map below.
    QMap<QString, QString> m_passwords;
    QNetworkAccessManager m_nam;
    // Null until the first PostgreSQL test calls startPostgres. pgArgs dereferences it, so it may
    // only be used after that call.
    std::unique_ptr<PostgresProcess> m_pg;
    QString m_pgData;
    QMap<QString, QString> m_pgPasswords;
};

// Creates the file-based data set that the later tests serve. If a check fails here, Qt Test runs
// none of the test functions.
void TestServerOperation::initTestCase() {
    QVERIFY(m_dir.isValid());
    m_data = m_dir.filePath(u"data"_s);
    const ServerProcess::InitOutcome init = ServerProcess::init(m_data);
    QVERIFY(init.finished && init.exitCode == 0);
    m_passwords = ServerProcess::demoPasswords(init.output);
    QVERIFY(m_passwords.contains(u"EX-1989021"_s));
    // Everything init wrote is the owner's only: the folders, the pictures, the store, the key.
    int entries = 0;
    // Hidden entries are included so that a dot file with open permissions would be noticed too.
    QDirIterator it(m_data, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        ++entries;
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                          QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        QVERIFY2(!(info.permissions() & others), qPrintable(info.filePath()));
    }
    // Keeps the permission check from passing on an empty or nearly empty folder, where the loop
    // would have had little or nothing to look at.
    QVERIFY(entries > 100);
}

// The metrics are compared with exact counts further down, so every sign-in and picture request
// added here changes the expected numbers.
void TestServerOperation::healthMetricsAndRequestIds() {
    ServerProcess server;
    QString error;
    // Port 0 lets the system choose a free port; the real one is known only from the line that
    // metricsUrl reads.
    QVERIFY2(
        server.start(ServerProcess::serveArgs(m_data, {u"--metrics-listen"_s, u"127.0.0.1:0"_s}), &error),
        qPrintable(error));
    const QString metrics = metricsUrl(server);
    QVERIFY2(metrics.startsWith(u"http://127.0.0.1:"_s), qPrintable(metrics));
    const QString base = server.baseUrl();

    const Reply live = get(m_nam, base + u"/health/live"_s);
    QCOMPARE(live.status, 200);
    QCOMPARE(live.body, QByteArray("live\n"));
    Reply ready;
    // Being ready can lag behind being started, so this polls. The assignment inside the condition
    // keeps the last reply for the check of its body.
    QTRY_VERIFY_WITH_TIMEOUT((ready = get(m_nam, base + u"/health/ready"_s)).status == 200, kWaitMs);
    QCOMPARE(ready.body, QByteArray("ready\n"));

    // A sign-in refused, one that succeeds, and its first picture.
    QCOMPARE(signIn(m_nam, base, u"EX-1989021"_s, u"wrong password"_s).field("m_CodeRet"),
             QByteArray("RET_WRONG_ID"));
    const Reply ok = signIn(m_nam, base, u"EX-1989021"_s, m_passwords.value(u"EX-1989021"_s));
    QCOMPARE(ok.field("m_CodeRet"), QByteArray("RET_OK"));
    const QByteArray id = ok.headers.value("x-request-id");
    QVERIFY2(QRegularExpression(u"^[0-9a-f]{16}$"_s).match(QString::fromLatin1(id)).hasMatch(),
             id.constData());
    // The address was cut out of XML, where & is written &amp;. It must be turned back before use,
    // or the query parameters would be wrong.
    const QString picture =
        QString::fromUtf8(ok.field("m_sCheminCompletSaufRacine")).replace(u"&amp;"_s, u"&"_s);
    QVERIFY(!picture.isEmpty());
    const Reply image = get(m_nam, base + picture);
    QCOMPARE(image.status, 200);
    QVERIFY(image.headers.value("x-request-id") != id);

    // An id that nginx gave the request ($request_id: hex digits) is the one answered and logged;
    // anything else is replaced.
    QNetworkRequest tagged(QUrl(base + picture));
    // 32 hex digits, unlike the 16 that the server makes itself, so the id in the answer can only
    // be the one sent.
    tagged.setRawHeader("X-Request-Id", "0123456789abcdef0123456789abcdef");
    QCOMPARE(exchange(m_nam, tagged).headers.value("x-request-id"),
             QByteArray("0123456789abcdef0123456789abcdef"));
    // Replaces the earlier header value on the same request. The quote is not a hex digit, so the
    // server has to answer with another id.
    tagged.setRawHeader("X-Request-Id", "forged\"id");
    QVERIFY(exchange(m_nam, tagged).headers.value("x-request-id") != "forged\"id");

    // The metrics are not on the clients' port.
    QCOMPARE(get(m_nam, base + u"/metrics"_s).status, 404);
    const Reply scraped = get(m_nam, metrics);
    QCOMPARE(scraped.status, 200);
    QVERIFY(scraped.headers.value("content-type").startsWith("text/plain; version=0.0.4"));
    const Exposition e = Exposition::parse(scraped.body);
    QVERIFY2(e.error.isEmpty(), qPrintable(e.error));
    // Two calls: the refused sign-in and the successful one. Both count under status 200 because
    // the refusal is carried in the body.
    QCOMPARE(e.value(u"mirelo_requests_total{operation=\"ConnexionPatient\",status=\"200\"}"_s), 2.0);
    QCOMPARE(e.value(u"mirelo_sign_in_failures_total{}"_s), 1.0);
    // Three pictures: the plain fetch and the two requests with an id header. All are the same
    // picture, so the byte counter must be three times its size.
    QCOMPARE(e.value(u"mirelo_pictures_served_total{}"_s), 3.0);
    QCOMPARE(e.value(u"mirelo_picture_bytes_total{}"_s), 3.0 * double(image.body.size()));
    QCOMPARE(e.value(u"mirelo_request_duration_seconds_count{operation=\"image\"}"_s), 3.0);
    // Only a lower bound, since the client decides how many connections it keeps open between
    // requests.
    QCOMPARE(e.value(u"mirelo_connections_open{}"_s) >= 1, true);
    QCOMPARE(e.value(u"mirelo_ready{}"_s), 1.0);
    // Checked through its type because a histogram has no series under the bare family name, only
    // _bucket, _sum and _count.
    QCOMPARE(e.types.value(u"mirelo_pool_wait_seconds"_s), u"histogram"_s);
    // Neither account ids nor picture addresses may end up in the metrics, as label values or
    // otherwise.
    QVERIFY(!scraped.body.contains("EX-1989021"));
    QVERIFY(!scraped.body.contains("/images/"));

    // The access lines carry the ids; the health polls write none.
    QByteArray log;
    // Each read empties the pipe, so the pieces are added up over the retries. The line feed in
    // the searched text makes sure the id ends its line.
    QTRY_VERIFY_WITH_TIMEOUT((log += server.process().readAllStandardError()).contains(" id=" + id + '\n'),
                             kWaitMs);
    // (A poll before the first probe of the store is a failure, and logged as one.)
    QVERIFY2(!QRegularExpression(u" GET /health/\\S+ 200 "_s).match(QString::fromLatin1(log)).hasMatch(),
             log.right(600).constData());
    QVERIFY(log.contains(" id=0123456789abcdef0123456789abcdef\n"));
}

void TestServerOperation::accessLogModes_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("successLogged");
    QTest::addColumn<bool>("failureLogged");
    // The columns tell whether the 200 sign-in and the 404 request are expected in the log under
    // each mode.
    QTest::newRow("all") << u"all"_s << true << true;
    QTest::newRow("errors") << u"errors"_s << false << true;
    QTest::newRow("off") << u"off"_s << false << false;
}

// Sends one request that succeeds and one that fails, then compares the log with the flags of the
// row. Absence is tested as strictly as presence.
void TestServerOperation::accessLogModes() {
    QFETCH(QString, mode);
    QFETCH(bool, successLogged);
    QFETCH(bool, failureLogged);
    ServerProcess server;
    QString error;
    QVERIFY2(server.start(ServerProcess::serveArgs(m_data, {u"--access-log"_s, mode}), &error),
             qPrintable(error));
    const QString base = server.baseUrl();
    const Reply ok = signIn(m_nam, base, u"EX-1989021"_s, m_passwords.value(u"EX-1989021"_s));
    QCOMPARE(ok.field("m_CodeRet"), QByteArray("RET_OK"));
    const Reply missing = get(m_nam, base + u"/no-such-thing"_s);
    QCOMPARE(missing.status, 404);
    // A last request that every mode logs except off, to know the log has caught up.
    get(m_nam, base + u"/images/unsigned.jpg"_s);
    QByteArray log;
    // With logging off there is no last line to wait for, so a fixed pause gives unwanted lines
    // the time to show up.
    if (mode == u"off") {
        QTest::qWait(300);
        log = server.process().readAllStandardError();
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(
            (log += server.process().readAllStandardError()).contains("/images/unsigned.jpg"), kWaitMs);
    }
    // Searching for the request id ties the line to exactly this sign-in.
    QCOMPARE(log.contains(" id=" + ok.headers.value("x-request-id")), successLogged);
    QCOMPARE(log.contains(" /no-such-thing 404 ") &&
                 log.contains(" id=" + missing.headers.value("x-request-id")),
             failureLogged);
}

// A backup taken while the server serves, restored into a fresh folder: the accounts sign in
// there with their passwords, and a picture address that the first server signed works on the
// restored one (the key came along). Nothing of it is readable by others.
void TestServerOperation::backupWhileServingThenRestoreAndSignIn() {
    const auto run = [](const QStringList &args, QByteArray *output = nullptr) {
        return runCommand(args, output);
    };
    const QString backup = m_dir.filePath(u"backup"_s), restored = m_dir.filePath(u"restored"_s);
    const QString account = u"EX-1989021"_s, password = m_passwords.value(account);
    QString error;
    QString picture;
    QByteArray pictureBytes;
    {
        // Lives only inside this block, so the checks after the restore talk to a different server
        // object on the restored folder.
        ServerProcess server;
        QVERIFY2(server.start(ServerProcess::serveArgs(m_data), &error), qPrintable(error));
        const Reply ok = signIn(m_nam, server.baseUrl(), account, password);
        QCOMPARE(ok.field("m_CodeRet"), QByteArray("RET_OK"));
        picture = QString::fromUtf8(ok.field("m_sCheminCompletSaufRacine")).replace(u"&amp;"_s, u"&"_s);
        // Kept to compare byte for byte with what the restored instance delivers for the same
        // address.
        pictureBytes = get(m_nam, server.baseUrl() + picture).body;
        QVERIFY(!pictureBytes.isEmpty());
        QByteArray output;
        QCOMPARE(run({u"backup"_s, m_data, backup}, &output), 0);
        QVERIFY2(output.contains("pictures"), output.constData());
        // A second backup into the same folder is refused: nothing is overwritten.
        QVERIFY(run({u"backup"_s, m_data, backup}) != 0);
    }
    QDirIterator it(backup, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        QVERIFY2(!(info.permissions() & (QFile::ReadOther | QFile::ReadGroup)), qPrintable(info.filePath()));
    }
    QCOMPARE(run({u"restore"_s, backup, restored}), 0);
    // The target now holds a data set, so the same restore a second time must be refused.
    QVERIFY(run({u"restore"_s, backup, restored}) != 0);
    QVERIFY(run({u"restore"_s, m_data, m_dir.filePath(u"elsewhere"_s)}) != 0); // no backup

    ServerProcess server;
    QVERIFY2(server.start(ServerProcess::serveArgs(restored), &error), qPrintable(error));
    QCOMPARE(signIn(m_nam, server.baseUrl(), account, password).field("m_CodeRet"), QByteArray("RET_OK"));
    // Shows that the restored instance still checks passwords rather than letting the account in
    // with any.
    QCOMPARE(signIn(m_nam, server.baseUrl(), account, u"not the password"_s).field("m_CodeRet"),
             QByteArray("RET_WRONG_ID"));
    const Reply again = get(m_nam, server.baseUrl() + picture);
    QCOMPARE(again.status, 200);
    QCOMPARE(again.body, pictureBytes);
}

// The first call starts a cluster, creates the database and fills it through init; later calls
// only start the existing cluster again, so its data set and passwords carry over from test to
// test.
bool TestServerOperation::startPostgres() {
    if (m_pg)
        return m_pg->start();
    m_pg = std::make_unique<PostgresProcess>();
    QString error;
    if (!m_pg->start(&error) || !m_pg->createDatabase(u"mirelo"_s, &error)) {
        qWarning("%s", qPrintable(error));
        return false;
    }
    m_pgData = m_dir.filePath(u"pg-data"_s);
    const ServerProcess::InitOutcome init =
        ServerProcess::init(m_pgData, {u"--database"_s, m_pg->url(u"mirelo"_s), u"--database-password-file"_s,
                                       m_pg->passwordFile()});
    m_pgPasswords = ServerProcess::demoPasswords(init.output);
    return init.finished && init.exitCode == 0;
}

void TestServerOperation::readinessFollowsThePostgresStore() {
    // A non-empty reason means that PostgreSQL cannot be run here; the test is then skipped, not
    // failed.
    const QString why = PostgresProcess::unavailable();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    QVERIFY(startPostgres());
    ServerProcess server;
    QString error;
    QVERIFY2(server.start(ServerProcess::serveArgs(
                              m_pgData, pgArgs() + QStringList{u"--metrics-listen"_s, u"127.0.0.1:0"_s}),
                          &error),
             qPrintable(error));
    const QString metrics = metricsUrl(server);
    const QString base = server.baseUrl();
    const QString account = u"EX-1989021"_s, password = m_pgPasswords.value(account);
    // Waits for readiness first, so that the 503 below shows a change and not a server that was
    // never ready.
    QTRY_COMPARE_WITH_TIMEOUT(get(m_nam, base + u"/health/ready"_s).status, 200, kWaitMs);

    // The store goes: the instance is live, not ready, and says why without any secret.
    m_pg->stop();
    Reply ready;
    QTRY_VERIFY_WITH_TIMEOUT((ready = get(m_nam, base + u"/health/ready"_s)).status == 503, kWaitMs);
    QVERIFY2(ready.body.startsWith("not ready: the store"), ready.body.constData());
    QVERIFY(!ready.body.contains(m_pg->password()));
    // Liveness must not depend on the store; otherwise a supervisor would restart instances that
    // only wait for their database.
    QCOMPARE(get(m_nam, base + u"/health/live"_s).status, 200);
    // A sign-in meanwhile is a failure of the server, answered, logged and counted as one.
    const Reply failed = signIn(m_nam, base, account, password);
    QCOMPARE(failed.field("m_CodeRet"), QByteArray("RET_DB_CONNECT_ERR"));
    const QByteArray id = failed.headers.value("x-request-id");
    QByteArray log;
    // The access line and the message about the failed request are awaited one after the other, as
    // either may arrive first; both searches run over the same growing text.
    QTRY_VERIFY_WITH_TIMEOUT((log += server.process().readAllStandardError())
                                 .contains(" id=" + id + " failure=RET_DB_CONNECT_ERR\n"),
                             kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT((log += server.process().readAllStandardError())
                                 .contains("request " + id + " ConnexionPatient failed"),
                             kWaitMs);
    const Exposition down = Exposition::parse(get(m_nam, metrics).body);
    QVERIFY2(down.error.isEmpty(), qPrintable(down.error));
    // A lower bound, because other attempts to reach the store may add errors besides the sign-in.
    QVERIFY(down.value(u"mirelo_store_errors_total{}"_s) >= 1);
    QVERIFY(down.value(u"mirelo_request_failures_total{operation=\"ConnexionPatient\"}"_s) >= 1);
    // The gauge has to be present with the value 0; if it were missing, value would give -1 and
    // the comparison would fail.
    QCOMPARE(down.value(u"mirelo_ready{}"_s), 0.0);

    // It comes back: ready again by itself, and the sign-in works.
    QVERIFY(m_pg->start());
    QTRY_COMPARE_WITH_TIMEOUT(get(m_nam, base + u"/health/ready"_s).status, 200, kWaitMs);
    QByteArray code;
    QElapsedTimer clock;
    clock.start();
    // Sign-in is given its own time to recover after readiness does, with a new attempt every 200
    // ms. The last code is kept for the failure message.
    while ((code = signIn(m_nam, base, account, password).field("m_CodeRet")) != "RET_OK" &&
           clock.elapsed() < kWaitMs)
        QTest::qWait(200);
    QVERIFY2(code == "RET_OK",
             (code + '\n' + (log + server.process().readAllStandardError()).right(3000)).constData());
}

void TestServerOperation::lockedTableFailsWithinTheBound() {
    const QString why = PostgresProcess::unavailable();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    QVERIFY(startPostgres());
    ServerProcess server;
    QString error;
    QVERIFY2(server.start(ServerProcess::serveArgs(m_pgData, pgArgs()), &error), qPrintable(error));
    const QString base = server.baseUrl();
    const QString account = u"EX-1989021"_s, password = m_pgPasswords.value(account);
    // Proves that this sign-in works without the lock, so the failure below can be put down to the
    // lock.
    QCOMPARE(signIn(m_nam, base, account, password).field("m_CodeRet"), QByteArray("RET_OK"));
    {
        // Another session holds the accounts locked for longer than any call may wait.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QPSQL"_s, u"locker"_s);
        db.setHostName(m_pg->host());
        db.setPort(m_pg->port());
        db.setUserName(QLatin1String(PostgresProcess::kUser));
        db.setPassword(QString::fromUtf8(m_pg->password()));
        db.setDatabaseName(u"mirelo"_s);
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
        QSqlQuery lock(db);
        // A table lock lasts until its transaction ends, so the transaction has to be opened
        // before LOCK TABLE.
        QVERIFY(db.transaction());
        // This mode conflicts with every other one, so even a plain SELECT on accounts has to
        // wait.
        QVERIFY2(lock.exec(u"LOCK TABLE accounts IN ACCESS EXCLUSIVE MODE"_s),
                 qPrintable(lock.lastError().text()));
        QElapsedTimer clock;
        clock.start();
        const Reply locked = signIn(m_nam, base, account, password);
        const qint64 waited = clock.elapsed();
        // The failure is reported inside a regular SOAP answer, so the HTTP status stays 200.
        QCOMPARE(locked.status, 200);
        QCOMPARE(locked.field("m_CodeRet"), QByteArray("RET_DB_CONNECT_ERR"));
        // The statement bound (2 s) and the work around it; far from the lock's own length.
        QVERIFY2(waited >= 1500 && waited < 8000, qPrintable(QString::number(waited)));
        // Ends the transaction and with it the lock, which the last sign-in of this test depends
        // on.
        QVERIFY(db.rollback());
        db.close();
    }
    // Must come after the block: Qt warns that a connection is still in use if QSqlDatabase or
    // QSqlQuery objects for it exist.
    QSqlDatabase::removeDatabase(u"locker"_s);
    QCOMPARE(signIn(m_nam, base, account, password).field("m_CodeRet"), QByteArray("RET_OK"));
}

// backup of a PostgreSQL store runs pg_dump, restore runs pg_restore into an empty database: the
// accounts sign in on the restored instance and a picture address signed before works there. The
// clients get the password from a password file (the cluster asks for it over TCP), never on
// their command line: wrappers in front of pg_dump and pg_restore write down what they were given.
void TestServerOperation::postgresBackupRunsPgDumpAndRestoresIntoAnEmptyDatabase() {
    const QString why = PostgresProcess::unavailable();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    QVERIFY(startPostgres());
    QTemporaryDir tools;
    QVERIFY(tools.isValid());
    // The wrappers append to this file, so the records of all runs end up in it one after another.
    const QString seen = tools.filePath(u"seen"_s);
    for (const QString &tool : {u"pg_dump"_s, u"pg_restore"_s}) {
        // The full path of the real tool is looked up with the test's own PATH. A bare name in the
        // wrapper would find the wrapper itself again, as its folder comes first in the changed
        // PATH.
        const QString real = QFileInfo(PostgresProcess::binDir() + u'/' + tool).isExecutable()
                                 ? PostgresProcess::binDir() + u'/' + tool
                                 : QStandardPaths::findExecutable(tool);
        QVERIFY2(!real.isEmpty(), qPrintable(tool));
        QFile wrapper(tools.filePath(tool));
        QVERIFY(wrapper.open(QIODevice::WriteOnly));
        // Records the arguments, the password file with its mode and any password variable, then
        // replaces itself with the real tool through exec, so exit code and output reach the
        // caller unchanged.
        wrapper.write(
            u"#!/bin/sh\n{ echo \"args: $*\"; echo \"passfile: $PGPASSFILE\"; "
            u"echo \"password variable: $PGPASSWORD$MIRELO_DATABASE_PASSWORD\"; "
            u"[ -f \"$PGPASSFILE\" ] && echo \"passfile mode: $(stat -c %a \"$PGPASSFILE\")\"; } >> %1\n"
            u"exec %2 \"$@\"\n"_s.arg(seen, real)
                .toUtf8());
        wrapper.close();
        wrapper.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Affects only the commands given this environment; putting the folder in front makes them
    // find the wrappers before the real tools.
    env.insert(u"PATH"_s, tools.path() + u':' + env.value(u"PATH"_s));
    // libpq prefers PGPASSWORD to a password file, so an inherited value would hide whether the
    // file works.
    env.remove(u"PGPASSWORD"_s);

    const QString backup = m_dir.filePath(u"pg-backup"_s), restored = m_dir.filePath(u"pg-restored"_s);
    const QString account = u"EX-1989021"_s, password = m_pgPasswords.value(account);
    QString error, picture;
    QByteArray pictureBytes, output;
    {
        ServerProcess server;
        QVERIFY2(server.start(ServerProcess::serveArgs(m_pgData, pgArgs()), &error), qPrintable(error));
        const Reply ok = signIn(m_nam, server.baseUrl(), account, password);
        QCOMPARE(ok.field("m_CodeRet"), QByteArray("RET_OK"));
        picture = QString::fromUtf8(ok.field("m_sCheminCompletSaufRacine")).replace(u"&amp;"_s, u"&"_s);
        pictureBytes = get(m_nam, server.baseUrl() + picture).body;
        QVERIFY(!pictureBytes.isEmpty());
        QCOMPARE(
            runCommand(QStringList{u"backup"_s, m_pgData} + pgArgs() + QStringList{backup}, &output, env), 0);
        QVERIFY2(output.contains("the database (mirelo.pgdump)"), output.constData());
    }
    // The dump lies in the backup folder under a fixed name, and its permissions are checked along
    // with its content.
    QFile dump(QDir(backup).filePath(u"mirelo.pgdump"_s));
    QVERIFY(dump.open(QIODevice::ReadOnly));
    QCOMPARE(dump.read(5), QByteArray("PGDMP")); // pg_dump's custom format
    QVERIFY(!(dump.permissions() & (QFile::ReadGroup | QFile::ReadOther)));

    // Without the database to restore into, or into one that holds a data set already: refused.
    QVERIFY(runCommand({u"restore"_s, backup, restored}, &output, env) != 0);
    QVERIFY2(output.contains("--database"), output.constData());
    // Here the options point to the database the backup was taken from, which is not empty. The
    // target folder is a new one, so the refusal is about the database.
    QVERIFY(runCommand(QStringList{u"restore"_s, backup, m_dir.filePath(u"pg-not-empty"_s)} + pgArgs(),
                       &output, env) != 0);
    QVERIFY2(output.contains("empty database"), output.constData());

    // A second, empty database in the same cluster, so the source and the restored copy can be
    // compared side by side.
    QVERIFY(m_pg->createDatabase(u"restored"_s, &error));
    const QStringList restoredDb{u"--database"_s, m_pg->url(u"restored"_s), u"--database-password-file"_s,
                                 m_pg->passwordFile()};
    QCOMPARE(runCommand(QStringList{u"restore"_s, backup, restored} + restoredDb, &output, env), 0);

    QFile log(seen);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray given = log.readAll();
    QVERIFY2(given.count("args: ") >= 3, given.constData()); // the dump, the refused and the real restore
    // Covers the arguments and the password variables alike, since the wrappers wrote down both.
    QVERIFY2(!given.contains(m_pg->password()), given.constData());
    QVERIFY2(given.contains("passfile: /") && given.contains("passfile mode: 600"), given.constData());
    // "passfile: " is ten characters long, so mid(10) leaves the path. The line with the file mode
    // begins differently and is not picked up.
    for (const QByteArray &line : given.split('\n'))
        if (line.startsWith("passfile: /"))
            QVERIFY2(!QFile::exists(QString::fromUtf8(line.mid(10))), line.constData()); // removed after

    ServerProcess server;
    QVERIFY2(server.start(ServerProcess::serveArgs(restored, restoredDb), &error), qPrintable(error));
    QCOMPARE(signIn(m_nam, server.baseUrl(), account, password).field("m_CodeRet"), QByteArray("RET_OK"));
    // The address was signed by the first server, so an answer of 200 shows that the restored
    // instance accepts its signatures.
    const Reply again = get(m_nam, server.baseUrl() + picture);
    QCOMPARE(again.status, 200);
    QCOMPARE(again.body, pictureBytes);
    // The first database was left as it was by the refused restore.
    ServerProcess first;
    QVERIFY2(first.start(ServerProcess::serveArgs(m_pgData, pgArgs()), &error), qPrintable(error));
    QCOMPARE(signIn(m_nam, first.baseUrl(), account, password).field("m_CodeRet"), QByteArray("RET_OK"));
}

// Runs with a QCoreApplication, so no display is needed while the event loop for the network calls
// is still there. The moc include below is required because the Q_OBJECT class is defined in this
// source file.
QTEST_GUILESS_MAIN(TestServerOperation)
#include "tst_server_operation.moc"

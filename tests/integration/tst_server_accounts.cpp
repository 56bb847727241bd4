// mirelo-server for a hospital's operator: the account commands on a store made without demo data,
// the passwords as they are kept (Argon2id with its parameters, older PBKDF2 rows re-hashed at
// sign-in, the proof of a patient file's sign-in), and the audit trail: what a scripted session
// leaves in it, a tampered row found by `audit verify`, `audit show`, and no secret anywhere in it.
// The real binary on loopback, on SQLite and (the _postgres run) on PostgreSQL.
#include "ServerAttacks.h"
#include "ServerEnvelopes.h"
#include "ServerProcess.h"
#include "TestStore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPasswordDigestor>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace mirelo::testing::envelopes;
using mirelo::testing::RawAnswer;
using mirelo::testing::RawConnection;
using mirelo::testing::ServerProcess;
using mirelo::testing::TestStore;

namespace {

// Milliseconds. Bounds one exchange(), and also the wait for the whole batch of answers in
// searchesAtOnceAllOnAnIntactTrail().
constexpr int kWaitMs = 30000;

// The outcome of one run of the server binary as a command. code stays -1 when the process did not
// start, ran out of time or crashed, so a test expecting 0, 1 or 2 fails in those cases too.
struct Run {
    int code = -1;
    QString out, err;
};

} // namespace

// Qt Test runs the slots in the order declared here. Most of them share the demo store and the
// server that initTestCase() starts, so the trail grows from test to test: a test notes the last
// seq or a row count first and checks what was added after it. accountsOfAnEmptyStore() and
// tamperedTrailIsFound() work on databases of their own.
class TestServerAccounts : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void accountsOfAnEmptyStore();
    void passwordNeverOnTheCommandLine();
    void olderHashIsReplacedAtSignIn();
    void patientFileProofOpensItsExamWithoutTheStoredHash();
    void auditTrailOfAScriptedSession();
    void tamperedTrailIsFound_data();
    void tamperedTrailIsFound();
    void searchesAtOnceAllOnAnIntactTrail();
    void trailStaysChainedWhenAnotherProcessAppends();

private:
    // Runs the binary to its end, with input as its whole standard input.
    Run command(const QStringList &args, const QByteArray &input = QByteArray());
    QStringList storeArgs(const QString &database) const { return m_store.args(database); }
    RawAnswer exchange(const QUrl &base, const QByteArray &request);
    RawAnswer soap(const QUrl &base, const QString &service, const QString &operation, const QByteArray &body,
                   const QByteArray &cookie = QByteArray()) {
        return exchange(base, RawConnection::soapRequest(base, service, operation, body, cookie));
    }
    // Folds a failed query into the returned text, behind "failed: ". A QCOMPARE with the expected
    // rows then fails and shows the store's message, and tamperedTrailIsFound() looks for that
    // prefix where the store has to refuse. A caller that turns the text into a number gets 0 from
    // a failure.
    QString sql(const QString &dir, const QString &statements, const QString &database) {
        bool ok = false;
        const QString out = m_store.query(dir, statements, &ok, database);
        return ok ? out : u"failed: "_s + out;
    }

    // Members are destroyed in reverse order: m_server goes before m_dir deletes the directory the
    // server works in, and before m_store. Keep this order when adding members.
    TestStore m_store;
    QTemporaryDir m_dir;
    // The demo data set of the audit and password tests, its passwords and a server on it.
    QString m_demo;
    // Keyed by the identifier as `init` printed it, such as "DOS-P002", while login_key in the
    // store is lower case, "dos-p002". A key that is not there gives an empty string, with no
    // error.
    QMap<QString, QString> m_passwords;
    ServerProcess m_server;
    QString m_auditLog;
};

void TestServerAccounts::initTestCase() {
    QVERIFY(m_dir.isValid());
    QString skip;
    // The reason to skip is looked at before the error, so it wins when both are set. A skip or a
    // failure in initTestCase() keeps the other tests from running.
    const QString storeError = m_store.prepare(u"demo"_s, &skip);
    if (!skip.isEmpty())
        QSKIP(qPrintable(skip));
    QVERIFY2(storeError.isEmpty(), qPrintable(storeError));
    m_demo = m_dir.filePath(u"demo"_s);
    const ServerProcess::InitOutcome init = ServerProcess::init(m_demo, m_store.args());
    QVERIFY(init.finished);
    QCOMPARE(init.exitCode, 0);
    // The tests take the demo passwords from what `init` printed, so its output has to be parsed
    // here before it is gone.
    m_passwords = ServerProcess::demoPasswords(init.output);
    // The file lies beside the demo data directory, not inside it. The server is told to write its
    // audit stream there, and auditTrailOfAScriptedSession() reads it back.
    m_auditLog = m_dir.filePath(u"audit.jsonl"_s);
    QString error;
    QVERIFY2(m_server.start(
                 ServerProcess::serveArgs(m_demo, m_store.args() + QStringList{u"--audit-log"_s, m_auditLog}),
                 &error),
             qPrintable(error));
}

// The arguments go to the program as a list, without a shell, so a word with spaces or quotes
// needs no escaping.
Run TestServerAccounts::command(const QStringList &args, const QByteArray &input) {
    QProcess p;
    p.start(ServerProcess::program(), args);
    Run r;
    if (!p.waitForStarted(ServerProcess::kStartWaitMs))
        return r;
    p.write(input);
    // Closing the channel gives the command its end of input once the written bytes are out. A
    // command that reads a password from standard input could otherwise wait until the time limit.
    // With an empty input it meets the end at once.
    p.closeWriteChannel();
    if (!p.waitForFinished(ServerProcess::kStartWaitMs)) {
        // The killed process is waited for, so that it is gone before p is destroyed and before
        // the next command opens the same store. The code stays -1.
        p.kill();
        p.waitForFinished(ServerProcess::kStartWaitMs);
        return r;
    }
    // exitCode() means something after a normal exit alone; a crash is reported as -1.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Makes a plain call out of an answer that arrives by callback. Each call has a RawConnection of
// its own, so nothing passes from one request to the next through the connection: a session is
// carried by the token or cookie inside the request. On a timeout the returned answer is still as
// it was constructed, and the caller's comparison of a field is what reports it.
RawAnswer TestServerAccounts::exchange(const QUrl &base, const QByteArray &request) {
    RawConnection c(u"127.0.0.1"_s, base);
    RawAnswer out;
    bool done = false;
    c.send(request, [&](const RawAnswer &a) {
        out = a;
        done = true;
    });
    QElapsedTimer clock;
    clock.start();
    // qWait() runs the event loop, without which the connection would make no progress and the
    // callback would not come. The time limit keeps a silent server from hanging the test.
    while (!done && clock.elapsed() < kWaitMs)
        QTest::qWait(5);
    return out;
}

void TestServerAccounts::accountsOfAnEmptyStore() {
    QTemporaryDir dir;
    const QString data = dir.filePath(u"hospital"_s);
    QString error;
    // The database has to exist before `init` runs on it. The same name then goes into storeArgs()
    // and into sql(), or they would look at another store.
    QVERIFY2(m_store.createDatabase(u"hospital"_s, &error), qPrintable(error));
    const QStringList store = storeArgs(u"hospital"_s);
    const Run init = command(QStringList{u"init"_s, u"--empty"_s, data} + store);
    QCOMPARE(init.code, 0);
    QVERIFY2(init.out.contains(u"no accounts"_s), qPrintable(init.out));
    QVERIFY(QFileInfo(data + u"/images"_s).isDir());
    QVERIFY(QDir(data + u"/images"_s).isEmpty());
    // Puts the data directory after the first word and the store's arguments at the end: {"list",
    // "--kind", "radiologist"} runs `account list <data> --kind radiologist <store arguments>`.
    // words must not be empty.
    const auto account = [&](const QStringList &words, const QByteArray &input = QByteArray()) {
        return command(QStringList{u"account"_s, words.first(), data} + words.mid(1) + store, input);
    };
    QCOMPARE(account({u"list"_s}).out, QString());

    // A doctor, his password on standard input; a radiologist, his in a file.
    const QString password = u"Tr0ub4dor&3 horse"_s, other = u"another secret"_s;
    // "-" stands for standard input. The newline that ends the input is not part of the password:
    // signIn() below sends the password without it and is accepted.
    const Run added = account({u"add"_s, u"doctor"_s, u"Dr.House"_s, u"--nom"_s, u"HOUSE"_s, u"--prenom"_s,
                               u"Greg"_s, u"--password-file"_s, u"-"_s},
                              password.toUtf8() + '\n');
    QVERIFY2(added.code == 0, qPrintable(added.err));
    QFile file(dir.filePath(u"radiologist.password"_s));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(other.toUtf8() + "\n");
    // Closed before the command runs, so that the bytes are in the file when the other process
    // reads it. The file is used again further down, where `passwd` gives its content to dr.house.
    file.close();
    QCOMPARE(
        account({u"add"_s, u"radiologist"_s, u"radio.one"_s, u"--password-file"_s, file.fileName()}).code, 0);
    // Refused: the same identifier again, an unknown kind, a short password, a missing target.
    QCOMPARE(account({u"add"_s, u"doctor"_s, u"dr.house"_s, u"--password-file"_s, file.fileName()}).code, 1);
    QCOMPARE(account({u"add"_s, u"nurse"_s, u"n.one"_s, u"--password-file"_s, file.fileName()}).code, 1);
    // Three characters against a minimum of eight. The message is checked as well as the code,
    // since exit code 1 also stands for the other refusals here.
    const Run shortPassword =
        account({u"add"_s, u"doctor"_s, u"dr.short"_s, u"--password-file"_s, u"-"_s}, "abc\n");
    QCOMPARE(shortPassword.code, 1);
    QVERIFY2(shortPassword.err.contains(u"at least 8 characters"_s), qPrintable(shortPassword.err));
    // An exam account has to point at an exam that exists, and this store holds none.
    QCOMPARE(account({u"add"_s, u"exam"_s, u"EX-NONE"_s, u"--target"_s, u"NO-SUCH-EXAM"_s,
                      u"--password-file"_s, file.fileName()})
                 .code,
             1);

    const Run list = account({u"list"_s});
    QCOMPARE(list.code, 0);
    const QStringList rows = list.out.split(u'\n', Qt::SkipEmptyParts);
    // Two rows: the refused commands above added no account. The size is checked before at(0) and
    // at(1), which may not be called beyond the end of the list.
    QCOMPARE(rows.size(), 2);
    // The kind is given in English on the command line but kept and listed as "medecin" or
    // "radiologue", padded to 12 columns: 7 letters and 5 spaces here, 10 letters and 2 spaces in
    // the next row. The identifier keeps the capitals it was added with.
    QVERIFY(rows.at(0).startsWith(u"medecin     Dr.House"_s));
    QVERIFY(rows.at(0).contains(u"enabled"_s) && rows.at(0).contains(u"HOUSE Greg"_s));
    QVERIFY(rows.at(1).startsWith(u"radiologue  radio.one"_s));
    // Each row ends with a newline, so one newline means one row.
    QCOMPARE(account({u"list"_s, u"--kind"_s, u"radiologist"_s}).out.count(u'\n'), 1);
    // Asked for in lower case although added as "Dr.House": case does not count when an account is
    // looked up. The parameters of the hash are shown, the hash itself is not.
    const Run show = account({u"show"_s, u"dr.house"_s});
    QVERIFY2(show.out.contains(u"password    argon2id m=7168,t=5,p=1"_s), qPrintable(show.out));
    for (const Run &r : {list, show}) {
        QVERIFY(!r.out.contains(password) && !r.out.contains(other));
        QVERIFY(!r.out.contains(u"$argon2"_s));
    }

    // The server takes the new accounts; disabling one ends its session at once.
    ServerProcess server;
    // The server stays up while the commands below change its store from another process, so each
    // answer shows whether it sees a change without a restart.
    QVERIFY2(server.start(ServerProcess::serveArgs(data, store), &error), qPrintable(error));
    const QUrl base(server.baseUrl());
    // Gives the return code and the session token, which the answer carries in m_sUserId.
    const auto signIn = [&](const QString &id, const QString &pw) {
        const RawAnswer a = soap(base, u"ServiceMedecin"_s, u"ConnexionMedecin"_s, medecinEnvelope(id, pw));
        return std::pair{a.field("m_CodeRet"), QString::fromUtf8(a.field("m_sUserId"))};
    };
    const auto search = [&](const QString &token) {
        return soap(base, u"ServiceMedecin"_s, u"RechercherExamens"_s, doctorSearch(u"Dr.House"_s, token))
            .field("m_CodeRet");
    };
    const auto [code, token] = signIn(u"Dr.House"_s, password);
    QCOMPARE(code, QByteArray("RET_OK"));
    QCOMPARE(search(token), QByteArray("RET_OK"));
    QCOMPARE(account({u"disable"_s, u"dr.house"_s}).code, 0);
    // The token was granted before the account was disabled and is refused on its very next use.
    QCOMPARE(search(token), QByteArray("RET_WRONG_ID"));
    // A disabled account answers RET_ERR to its right password, unlike the RET_WRONG_ID of a wrong
    // one.
    QCOMPARE(signIn(u"dr.house"_s, password).first, QByteArray("RET_ERR"));
    QCOMPARE(account({u"enable"_s, u"dr.house"_s}).code, 0);
    QCOMPARE(signIn(u"dr.house"_s, password).first, QByteArray("RET_OK"));
    // A new password: the old one no longer opens it.
    QCOMPARE(account({u"passwd"_s, u"dr.house"_s, u"--password-file"_s, file.fileName()}).code, 0);
    QCOMPARE(signIn(u"dr.house"_s, password).first, QByteArray("RET_WRONG_ID"));
    QCOMPARE(signIn(u"dr.house"_s, other).first, QByteArray("RET_OK"));
    QCOMPARE(account({u"remove"_s, u"dr.house"_s}).code, 0);
    // A removed account answers exactly as a wrong password does, RET_WRONG_ID, so the answer does
    // not tell whether the identifier exists.
    QCOMPARE(signIn(u"dr.house"_s, other).first, QByteArray("RET_WRONG_ID"));
    QCOMPARE(account({u"show"_s, u"dr.house"_s}).code, 1);

    // Links to an archive's studies and their inverse.
    QCOMPARE(
        command(QStringList{u"link-study"_s, data} + store + QStringList{u"radio.one"_s, u"1.2.3.4"_s}).code,
        0);
    QCOMPARE(
        command(QStringList{u"link-patient"_s, data} + store + QStringList{u"radio.one"_s, u"PAT-9"_s}).code,
        0);
    // One line for each link, the study and the patient.
    QCOMPARE(command(QStringList{u"links"_s, data} + store).out.count(u'\n'), 2);
    QCOMPARE(command(QStringList{u"unlink-study"_s, data} + store + QStringList{u"radio.one"_s, u"1.2.3.4"_s})
                 .code,
             0);
    // The same unlink a second time finds nothing to remove, which is an error, and it leaves no
    // row on the trail counted below.
    QCOMPARE(command(QStringList{u"unlink-study"_s, data} + store + QStringList{u"radio.one"_s, u"1.2.3.4"_s})
                 .code,
             1);
    // simplified() turns the column padding and the final newline into single spaces or nothing,
    // so the comparison does not depend on the layout.
    const Run links = command(QStringList{u"links"_s, data} + store + QStringList{u"radio.one"_s});
    QCOMPARE(links.out.simplified(), u"radio.one patient PAT-9"_s);

    // Every change is on the trail, under the operator's name, without a password.
    const QString trail = sql(
        data,
        u"SELECT action, actor_kind, detail FROM audit_events WHERE actor_kind = 'operator' ORDER BY seq"_s,
        u"hospital"_s);
    // Two accounts added, disabled, enabled, a new password, removed, two links and one unlink.
    QVERIFY2(trail.split(u'\n').size() == 9, qPrintable(trail));
    // The first row is the first account added. The commands refused before and after it left no
    // operator row, or the count of nine would be higher. The detail names the account as it was
    // typed and the kind as it is stored.
    QVERIFY2(trail.startsWith(u"account-add|operator|{\"account\":\"Dr.House\",\"kind\":\"medecin\"}"_s),
             qPrintable(trail));
    QVERIFY(!trail.contains(password) && !trail.contains(other));
    // Checks the whole trail, including the rows the running server wrote between the operator's,
    // which the query above leaves out.
    const Run verified = command(QStringList{u"audit"_s, u"verify"_s, data} + store);
    QCOMPARE(verified.code, 0);
}

void TestServerAccounts::passwordNeverOnTheCommandLine() {
    // A word where no word goes is refused, whatever it holds: a password cannot be given there.
    const Run r =
        command(QStringList{u"account"_s, u"add"_s, m_demo, u"doctor"_s, u"dr.argv"_s, u"s3cret-pass"_s} +
                m_store.args());
    // 2 is the code for a command line that is not understood; a command that is understood but
    // refused, as below, gives 1.
    QCOMPARE(r.code, 2);
    // Without a terminal nor a file, no password is taken.
    const Run noTty =
        command(QStringList{u"account"_s, u"passwd"_s, m_demo, u"dr.valmont"_s} + m_store.args());
    // command() gives the process a pipe that ends at once, so there is neither a terminal to ask
    // at nor a file named. The message has to point the operator to the option.
    QCOMPARE(noTty.code, 1);
    QVERIFY2(noTty.err.contains(u"--password-file"_s), qPrintable(noTty.err));
}

void TestServerAccounts::olderHashIsReplacedAtSignIn() {
    // The hash the first stores kept: PBKDF2-HMAC-SHA256, 20,000 rounds, in the salt, hash and
    // iterations columns.
    const QString id = u"radio.leroy"_s, password = m_passwords.value(u"radio.leroy"_s);
    // Sixteen bytes taken as they are, not hexadecimal digits to decode. The key below is 32 bytes
    // long.
    const QByteArray salt = "0123456789abcdef";
    const QByteArray key =
        QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, 20000, 32);
    // The two stores write binary literals differently: '\x3031' on PostgreSQL, x'3031' on SQLite,
    // for the bytes "01".
    const QString blob = m_store.isPostgres() ? u"'\\x%1'"_s : u"x'%1'"_s;
    // A NULL password_hash is what makes this an older row. The salt, the hash and the 20000
    // iterations must agree with the derivation above, or the right password would be refused too.
    // The closing SELECT gives the batch a text to compare.
    QCOMPARE(sql(m_demo,
                 u"UPDATE accounts SET password_hash = NULL, salt = "_s +
                     blob.arg(QString::fromLatin1(salt.toHex())) + u", hash = "_s +
                     blob.arg(QString::fromLatin1(key.toHex())) +
                     u", iterations = 20000 WHERE login_key = 'radio.leroy'; SELECT 'done'"_s,
                 u"demo"_s),
             u"done"_s);
    const QUrl base(m_server.baseUrl());
    // Radiologists sign in through the doctors' operation, told apart by bRadiologue.
    const auto signIn = [&](const QString &pw) {
        return soap(base, u"ServiceMedecin"_s, u"ConnexionMedecin"_s,
                    envelope(u"ConnexionMedecin"_s, ::testing::soap::arg(u"sIdentifiant"_s, id) +
                                                        ::testing::soap::arg(u"sPassword"_s, pw) +
                                                        ::testing::soap::arg(u"bRadiologue"_s, u"true"_s)))
            .field("m_CodeRet");
    };
    QCOMPARE(signIn(u"not the password"_s), QByteArray("RET_WRONG_ID"));
    // A refused sign-in must leave the older row as it is. The count is over all accounts, so it
    // also shows that no other row is of the older form.
    QCOMPARE(sql(m_demo, u"SELECT count(*) FROM accounts WHERE password_hash IS NULL"_s, u"demo"_s), u"1"_s);
    QCOMPARE(signIn(password), QByteArray("RET_OK"));
    // In SQL, NULL joined to a text is NULL, so a row not re-hashed would fail the prefix check
    // below. The new hash carries its own parameters, and iterations goes back to 0.
    const QString stored = sql(
        m_demo, u"SELECT password_hash || '|' || iterations FROM accounts WHERE login_key = 'radio.leroy'"_s,
        u"demo"_s);
    QVERIFY2(stored.startsWith(u"$argon2id$v=19$m=7168,t=5,p=1$"_s) && stored.endsWith(u"|0"_s),
             qPrintable(stored));
    // This second sign-in is checked against the new hash, so it shows that the hash was made from
    // the same password.
    QCOMPARE(signIn(password), QByteArray("RET_OK"));
}

void TestServerAccounts::patientFileProofOpensItsExamWithoutTheStoredHash() {
    const QString file = u"DOS-P002"_s, password = m_passwords.value(file);
    const QUrl base(m_server.baseUrl());
    const RawAnswer signIn =
        soap(base, u"ServiceConnexion"_s, u"ConnexionPatient"_s, patientEnvelope(file, password));
    QCOMPARE(signIn.field("m_CodeRet"), QByteArray("RET_OK"));
    // The cookie's name and value come before the first ';'. The attributes after it are for the
    // client and are not sent back.
    const QByteArray cookie = signIn.headers.value("set-cookie").split(';').value(0);
    QVERIFY(cookie.startsWith("MireloDossier="));
    const QString exam =
        sql(m_demo, u"SELECT id FROM exams WHERE patient_id = 'P002' ORDER BY id LIMIT 1"_s, u"demo"_s);
    // Without this check a failed query would travel on as an exam identifier, and the refusals
    // expected below could pass for the wrong reason.
    QVERIFY(!exam.isEmpty() && !exam.startsWith(u"failed"_s));
    // The stored hash now matches no password at all: what opens the exam is the proof of the
    // sign-in, not a second key derivation.
    const QString saved =
        sql(m_demo, u"SELECT password_hash FROM accounts WHERE login_key = 'dos-p002'"_s, u"demo"_s);
    // The server keeps running while its store is changed, and the hash saved above is put back at
    // the end.
    QCOMPARE(sql(m_demo,
                 u"UPDATE accounts SET password_hash = '$argon2id$v=19$m=7168,t=5,p=1$AAAAAAAAAAAAAAAAAAAAAA$"
                 "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA' WHERE login_key = 'dos-p002'; SELECT 'done'"_s,
                 u"demo"_s),
             u"done"_s);
    // Sends the patient sign-in operation again, this time naming the exam to open and with the
    // cookie, or without one when it is empty.
    const auto open = [&](const QString &pw, const QByteArray &withCookie) {
        return soap(
                   base, u"ServiceConnexion"_s, u"ConnexionPatient"_s,
                   envelope(u"ConnexionPatient"_s, ::testing::soap::arg(u"sIdentifiant"_s, file) +
                                                       ::testing::soap::arg(u"sPassword"_s, pw) +
                                                       ::testing::soap::arg(u"bBookmarksOnly"_s, u"false"_s) +
                                                       ::testing::soap::arg(u"sIdExamen"_s, exam)),
                   withCookie)
            .field("m_CodeRet");
    };
    QCOMPARE(open(password, cookie), QByteArray("RET_OK"));
    // The proof holds only with the password it was made with, and only with its cookie.
    QCOMPARE(open(u"wrong password"_s, cookie), QByteArray("RET_WRONG_ID"));
    // Without the cookie the password is checked against the stored hash, which no longer matches
    // it, so even the right password is refused.
    QCOMPARE(open(password, QByteArray()), QByteArray("RET_WRONG_ID"));
    // The demo store is shared with the tests that follow, so the real hash goes back.
    QCOMPARE(sql(m_demo,
                 u"UPDATE accounts SET password_hash = '"_s + saved +
                     u"' WHERE login_key = 'dos-p002'; SELECT 'done'"_s,
                 u"demo"_s),
             u"done"_s);
    // The same request as the one refused above, accepted now: that refusal came from the replaced
    // hash, not merely from the missing cookie.
    QCOMPARE(open(password, QByteArray()), QByteArray("RET_OK"));
}

void TestServerAccounts::auditTrailOfAScriptedSession() {
    const QUrl base(m_server.baseUrl());
    // max() over an empty table is NULL; coalesce() makes it 0, so that `seq > before` then
    // selects every row.
    const QString last = sql(m_demo, u"SELECT coalesce(max(seq), 0) FROM audit_events"_s, u"demo"_s);
    const qint64 before = last.toLongLong();
    QFile log(m_auditLog);
    // The size in bytes before the session, to which the reading below seeks in order to skip the
    // events of earlier tests.
    const qint64 logBefore = log.size();
    // A doctor mistypes, signs in, searches; a patient opens his exam by its own account.
    const QString doctorPassword = m_passwords.value(u"dr.morel"_s);
    QCOMPARE(soap(base, u"ServiceMedecin"_s, u"ConnexionMedecin"_s, medecinEnvelope(u"dr.morel"_s, u"typo"_s))
                 .field("m_CodeRet"),
             QByteArray("RET_WRONG_ID"));
    const RawAnswer doctor = soap(base, u"ServiceMedecin"_s, u"ConnexionMedecin"_s,
                                  medecinEnvelope(u"dr.morel"_s, doctorPassword));
    const QString token = QString::fromUtf8(doctor.field("m_sUserId"));
    // The length is checked before the token is used. It also makes the search for secrets below
    // meaningful, since an empty string is found in any text.
    QCOMPARE(token.size(), 32);
    QCOMPARE(soap(base, u"ServiceMedecin"_s, u"RechercherExamens"_s, doctorSearch(u"dr.morel"_s, token))
                 .field("m_CodeRet"),
             QByteArray("RET_OK"));
    const QString exam = u"EX-1989021"_s;
    // One request, two events: the exam's account signs in and its exam is opened.
    const RawAnswer opened = soap(base, u"ServiceConnexion"_s, u"ConnexionPatient"_s,
                                  patientEnvelope(exam, m_passwords.value(exam)));
    QCOMPARE(opened.field("m_CodeRet"), QByteArray("RET_OK"));

    // sql() gives one line for each row with '|' between the columns. A NULL patient is written as
    // "-", so that its place in the line can be seen.
    const QString rows = sql(m_demo,
                             u"SELECT action, outcome, actor, actor_kind, address, coalesce(patient, '-') "
                             "FROM audit_events WHERE seq > "_s +
                                 QString::number(before) + u" ORDER BY seq"_s,
                             u"demo"_s);
    // Follows the account's target to the exam and its patient, so that the expected row does not
    // depend on a patient number written here.
    const QString patient = sql(
        m_demo,
        u"SELECT e.patient_id FROM exams e JOIN accounts a ON a.target = e.id WHERE a.login_key = 'ex-1989021'"_s,
        u"demo"_s);
    // The whole list is compared, so a surplus event or a wrong order fails as much as a missing
    // one. The exam's account appears as "ex-1989021" although it signed in with capitals.
    QCOMPARE(rows.split(u'\n'),
             QStringList({u"sign-in|refused|dr.morel|medecin|127.0.0.1|-"_s,
                          u"sign-in|granted|dr.morel|medecin|127.0.0.1|-"_s,
                          u"search|granted|dr.morel|medecin|127.0.0.1|-"_s,
                          u"sign-in|granted|ex-1989021|patient|127.0.0.1|-"_s,
                          u"open-exam|granted|ex-1989021|patient|127.0.0.1|"_s + patient}));
    // The exam's series with their picture counts; the search's patients.
    const QString detail = sql(m_demo,
                               u"SELECT detail FROM audit_events WHERE action = 'open-exam' AND seq > "_s +
                                   QString::number(before),
                               u"demo"_s);
    const QJsonObject opening = QJsonDocument::fromJson(detail.toUtf8()).object();
    QVERIFY2(!opening.value(u"series"_s).toArray().isEmpty(), qPrintable(detail));
    QVERIFY(opening.value(u"series"_s).toArray().at(0).toObject().value(u"pictures"_s).toInt() > 0);

    // The same events on the stream, one JSON line each, chained as in the store.
    QVERIFY(log.open(QIODevice::ReadOnly));
    log.seek(logBefore);
    const QList<QByteArray> lines = log.readAll().split('\n');
    QCOMPARE(lines.size(), 6); // five lines and the end
    QString previous;
    for (int i = 0; i < 5; ++i) {
        const QJsonObject e = QJsonDocument::fromJson(lines.at(i)).object();
        // The numbers run on without a gap: with before = 40, the five lines carry 41 to 45.
        QCOMPARE(e.value(u"seq"_s).toInteger(), before + i + 1);
        QCOMPARE(e.value(u"hash"_s).toString().size(), 64);
        // The first line's prev_hash belongs to a record written before this session, which is not
        // at hand here. From the second line on, it must be the hash of the line just read.
        if (i > 0)
            QCOMPARE(e.value(u"prev_hash"_s).toString(), previous);
        previous = e.value(u"hash"_s).toString();
    }
    QCOMPARE(QJsonDocument::fromJson(lines.at(4)).object().value(u"action"_s).toString(), u"open-exam"_s);

    // No password, token or signed address anywhere in it.
    const QString all = sql(m_demo, u"SELECT * FROM audit_events"_s, u"demo"_s);
    // Reads the stream from its start, so the events of earlier tests are searched for these
    // secrets too.
    const QByteArray stream = [&] {
        QFile f(m_auditLog);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    // The list includes the mistyped password: a refused attempt is recorded without what was
    // typed.
    for (const QString &secret : {doctorPassword, token, m_passwords.value(exam), u"sig="_s, u"typo"_s}) {
        QVERIFY2(!all.contains(secret), qPrintable(secret));
        QVERIFY2(!stream.contains(secret.toUtf8()), qPrintable(secret));
    }

    // Who saw this patient's images, since today.
    const Run show = command(
        QStringList{u"audit"_s, u"show"_s, m_demo} + m_store.args() +
        QStringList{u"--patient"_s, patient, u"--since"_s, QDate::currentDate().toString(Qt::ISODate)});
    // The search must come out as well, although its patient column is empty in the rows above:
    // the patients it listed are in its detail.
    QCOMPARE(show.code, 0);
    QVERIFY2(show.out.contains(u"\"action\":\"open-exam\""_s) && show.out.contains(u"ex-1989021"_s),
             qPrintable(show.out));
    // The doctor's search listed that patient (dr.morel is his attending doctor).
    QVERIFY2(show.out.contains(u"\"action\":\"search\""_s), qPrintable(show.out));
    // The same question from tomorrow on has no answer, which shows that --since does limit the
    // result.
    const Run none = command(QStringList{u"audit"_s, u"show"_s, m_demo} + m_store.args() +
                             QStringList{u"--patient"_s, patient, u"--since"_s,
                                         QDate::currentDate().addDays(1).toString(Qt::ISODate)});
    QCOMPARE(none.out, QString());
}

// Each tampering works on record 2 of three, which has a neighbour on both sides. Each has its own
// message, so the test tells apart the ways the chain can break.
void TestServerAccounts::tamperedTrailIsFound_data() {
    QTest::addColumn<QString>("tampering");
    QTest::addColumn<QString>("found");
    // The numbering stays whole; what no longer agrees is the record's content and its own hash.
    QTest::newRow("edited row") << u"UPDATE audit_events SET actor = 'someone.else' WHERE seq = 2"_s
                                << u"record 2 was changed"_s;
    // Records 1 and 3 remain, and the gap in the numbers gives the removal away.
    QTest::newRow("removed row") << u"DELETE FROM audit_events WHERE seq = 2"_s << u"record 2 is missing"_s;
    // Closing the gap makes record 3 the new record 2. It still carries the hash of the removed
    // record as its prev_hash, not the hash of record 1.
    QTest::newRow("rows renumbered after a removal")
        << u"DELETE FROM audit_events WHERE seq = 2; UPDATE audit_events SET seq = seq - 1 WHERE seq > 2"_s
        << u"record 2 does not follow the one before it"_s;
}

void TestServerAccounts::tamperedTrailIsFound() {
    QFETCH(QString, tampering);
    QFETCH(QString, found);
    // A store of its own with a few events on its trail.
    QTemporaryDir dir;
    const QString data = dir.filePath(u"data"_s);
    // This function runs once for each data row. The static counter lives on between the runs and
    // gives the databases different names, tamper1 to tamper3, since m_store is shared.
    static int stores = 0;
    const QString name = u"tamper"_s + QString::number(++stores);
    QString error;
    QVERIFY2(m_store.createDatabase(name, &error), qPrintable(error));
    const QStringList store = storeArgs(name);
    QCOMPARE(command(QStringList{u"init"_s, u"--empty"_s, data} + store).code, 0);
    // Three accounts make three events, numbered 1 to 3.
    for (const QString &id : {u"dr.one"_s, u"dr.two"_s, u"dr.three"_s})
        QCOMPARE(
            command(QStringList{u"account"_s, u"add"_s, data, u"doctor"_s, id, u"--password-file"_s, u"-"_s} +
                        store,
                    "a long password\n")
                .code,
            0);
    // The exact count shows that `init --empty` itself put nothing on the trail, so that `seq = 2`
    // above is the middle record.
    QCOMPARE(command(QStringList{u"audit"_s, u"verify"_s, data} + store).out,
             u"audit trail intact: 3 records\n"_s);
    // The server cannot change its trail: the store
    // refuses it.
    QVERIFY(sql(data, tampering, name).startsWith(u"failed"_s));
    // Someone with the store's owner rights can, and is
    // found out.
    const QString unguard =
        m_store.isPostgres()
            ? u"ALTER TABLE audit_events DISABLE TRIGGER audit_events_append_only; "_s
            : u"DROP TRIGGER audit_events_no_update; DROP TRIGGER audit_events_no_delete; "_s;
    // The guards are removed in the same batch as the tampering. PostgreSQL has one trigger to
    // disable, SQLite one for updates and one for deletions.
    QCOMPARE(sql(data, unguard + tampering + u"; SELECT 'done'"_s, name), u"done"_s);
    const Run verified = command(QStringList{u"audit"_s, u"verify"_s, data} + store);
    // A broken trail ends with code 1 and its message on standard error, whereas the intact one is
    // reported on standard output.
    QCOMPARE(verified.code, 1);
    QVERIFY2(verified.err.contains(found), qPrintable(verified.err));
    // Every row breaks the chain at record 2: the one before it is still counted as intact.
    QVERIFY2(verified.err.contains(u"(1 records before it are)"_s), qPrintable(verified.err));
}

void TestServerAccounts::searchesAtOnceAllOnAnIntactTrail() {
    // Searches from many connections at once: the server's workers append their events together,
    // some in one transaction. Every one is answered only once on record, none is lost, and the
    // chain holds.
    const QUrl base(m_server.baseUrl());
    const RawAnswer doctor = soap(base, u"ServiceMedecin"_s, u"ConnexionMedecin"_s,
                                  medecinEnvelope(u"dr.morel"_s, m_passwords.value(u"dr.morel"_s)));
    const QString token = QString::fromUtf8(doctor.field("m_sUserId"));
    QCOMPARE(token.size(), 32);
    const auto searches = [&]() {
        return sql(m_demo, u"SELECT count(*) FROM audit_events WHERE action = 'search'"_s, u"demo"_s).toInt();
    };
    const int before = searches();
    // 48 searches in all.
    constexpr int kConnections = 8, kEach = 6;
    // The same bytes are sent on all connections, so one token serves eight connections at once.
    const QByteArray search = RawConnection::soapRequest(base, u"ServiceMedecin"_s, u"RechercherExamens"_s,
                                                         doctorSearch(u"dr.morel"_s, token));
    // The vector may move its elements as it grows. Through the pointers each RawConnection keeps
    // its address while its answers are still to come.
    std::vector<std::unique_ptr<RawConnection>> connections;
    int ok = 0, answered = 0;
    for (int c = 0; c < kConnections; ++c) {
        connections.push_back(std::make_unique<RawConnection>(u"127.0.0.1"_s, base));
        // The loop does not wait for an answer between sends, so that requests from several
        // connections can be at work in the server together.
        for (int i = 0; i < kEach; ++i)
            connections.back()->send(search, [&](const RawAnswer &a) {
                ++answered;
                ok += a.field("m_CodeRet") == "RET_OK";
            });
    }
    // Runs the event loop until all answers are in. It counts answers of any kind, so a refused
    // search shows up in the comparison of ok below and not as a timeout.
    QTRY_COMPARE_WITH_TIMEOUT(answered, kConnections * kEach, kWaitMs);
    QCOMPARE(ok, kConnections * kEach);
    // Counted as soon as the last answer is in, with no further wait: an event written after its
    // answer could be missing here.
    QCOMPARE(searches(), before + kConnections * kEach);
    // Walks the whole trail from another process while the server is up. The number of records
    // depends on the tests run before, so just the start of the message is compared.
    const Run verified = command(QStringList{u"audit"_s, u"verify"_s, m_demo} + storeArgs(u"demo"_s));
    QCOMPARE(verified.code, 0);
    QVERIFY2(verified.out.startsWith(u"audit trail intact: "_s), qPrintable(verified.out + verified.err));
}

void TestServerAccounts::trailStaysChainedWhenAnotherProcessAppends() {
    // The server chains its rows after the last one it wrote, as long as no one else wrote
    // since: an operator's command (another process) appends between two of its searches.
    const QUrl base(m_server.baseUrl());
    const RawAnswer doctor = soap(base, u"ServiceMedecin"_s, u"ConnexionMedecin"_s,
                                  medecinEnvelope(u"dr.morel"_s, m_passwords.value(u"dr.morel"_s)));
    const QString token = QString::fromUtf8(doctor.field("m_sUserId"));
    QCOMPARE(token.size(), 32);
    const QByteArray search = RawConnection::soapRequest(base, u"ServiceMedecin"_s, u"RechercherExamens"_s,
                                                         doctorSearch(u"dr.morel"_s, token));
    const auto rows = [&]() {
        return sql(m_demo, u"SELECT count(*) FROM audit_events"_s, u"demo"_s).toInt();
    };
    // Gives the server a last record of its own to chain after, before the operator's command
    // comes in between. The count is taken after it.
    QCOMPARE(exchange(base, search).field("m_CodeRet"), QByteArray("RET_OK"));
    const int before = rows();
    // Disabling comes first and enabling second, so the shared demo store ends with dr.valmont
    // enabled.
    for (const QString &change : {u"disable"_s, u"enable"_s}) {
        QCOMPARE(command(QStringList{u"account"_s, change, m_demo, u"dr.valmont"_s} + m_store.args()).code,
                 0);
        // This search has to follow the operator's record. Chained after the server's own last
        // one, it would break the trail that is verified below.
        QCOMPARE(exchange(base, search).field("m_CodeRet"), QByteArray("RET_OK"));
    }
    // Two commands and two searches, one record each.
    QCOMPARE(rows(), before + 4);
    const Run verified = command(QStringList{u"audit"_s, u"verify"_s, m_demo} + storeArgs(u"demo"_s));
    QCOMPARE(verified.code, 0);
    QVERIFY2(verified.out.startsWith(u"audit trail intact: "_s), qPrintable(verified.out + verified.err));
}

// Runs on QCoreApplication: no display is needed, and the event loop that the connections depend
// on is there.
QTEST_GUILESS_MAIN(TestServerAccounts)
#include "tst_server_accounts.moc"

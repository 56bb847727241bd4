// PasswordHasher: the hashes of libargon2 that the stores already keep (today's parameters,
// weaker ones, several lanes) still match their password and only it, and the weaker ones ask to
// be made again; a new hash is in the same encoded form and matches.
#include "PasswordHasher.h"

#include <QtTest>

#include <argon2.h>

using namespace mirelo::server;
using namespace Qt::StringLiterals;

class TestPasswordHasher : public QObject {
    Q_OBJECT
private slots:
    void storedHashesStillMatch_data();
    void storedHashesStillMatch();
    void newHashMatchesOnlyItsPassword();
};

namespace {

const QString kPassword = u"correct horse battery"_s;

QByteArray libargon2Hash(quint32 passes, quint32 memoryKiB, quint32 lanes) {
    const QByteArray password = kPassword.toUtf8(), salt = PasswordHasher::randomBytes(16);
    QByteArray out(int(argon2_encodedlen(passes, memoryKiB, lanes, 16, 32, Argon2_id)), '\0');
    if (argon2id_hash_encoded(passes, memoryKiB, lanes, password.constData(), size_t(password.size()),
                              salt.constData(), size_t(salt.size()), 32, out.data(),
                              size_t(out.size())) != ARGON2_OK)
        return QByteArray();
    return out.left(int(qstrlen(out.constData())));
}

} // namespace

void TestPasswordHasher::storedHashesStillMatch_data() {
    QTest::addColumn<QByteArray>("encoded");
    QTest::addColumn<bool>("needsRehash");
    QTest::newRow("today's parameters")
        << libargon2Hash(PasswordHasher::kPasses, PasswordHasher::kMemoryKiB, 1) << false;
    QTest::newRow("weaker parameters") << libargon2Hash(3, 4096, 1) << true;
    QTest::newRow("two lanes") << libargon2Hash(PasswordHasher::kPasses, PasswordHasher::kMemoryKiB, 2)
                               << false;
}

void TestPasswordHasher::storedHashesStillMatch() {
    QFETCH(QByteArray, encoded);
    QFETCH(bool, needsRehash);
    QVERIFY(encoded.startsWith("$argon2id$v=19$"));
    StoredPassword stored;
    stored.encoded = encoded;
    const PasswordHasher::Verdict right = PasswordHasher::verify(kPassword, stored);
    QVERIFY(right.matches);
    QCOMPARE(right.needsRehash, needsRehash);
    QVERIFY(!PasswordHasher::verify(kPassword + u'!', stored).matches);
    // One changed character of the hash: nothing matches it.
    stored.encoded[stored.encoded.size() - 2] =
        stored.encoded.at(stored.encoded.size() - 2) == 'A' ? 'B' : 'A';
    QVERIFY(!PasswordHasher::verify(kPassword, stored).matches);
}

void TestPasswordHasher::newHashMatchesOnlyItsPassword() {
    StoredPassword stored;
    stored.encoded = PasswordHasher::hash(kPassword);
    QVERIFY2(stored.encoded.startsWith("$argon2id$v=19$m=7168,t=5,p=1$"), stored.encoded.constData());
    QVERIFY(PasswordHasher::isCurrent(stored.encoded));
    // libargon2 reads it as its own.
    const QByteArray utf8 = kPassword.toUtf8();
    QCOMPARE(argon2id_verify(stored.encoded.constData(), utf8.constData(), size_t(utf8.size())),
             int(ARGON2_OK));
    const PasswordHasher::Verdict right = PasswordHasher::verify(kPassword, stored);
    QVERIFY(right.matches);
    QVERIFY(!right.needsRehash);
    QVERIFY(!PasswordHasher::verify(u"Correct horse battery"_s, stored).matches);
    // Two hashes of one password differ by their salt.
    QVERIFY(PasswordHasher::hash(kPassword) != stored.encoded);
}

QTEST_GUILESS_MAIN(TestPasswordHasher)
#include "tst_passwordhasher.moc"

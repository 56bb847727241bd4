/*
 * Opens, looks up and closes sessions whose rows live in the database under the hash of their
 * token. Both kinds of sign-in go through open, and the look-ups go through find, which drops
 * expired rows; each caller then applies its own test of kind, file, peer or proof. A look-up
 * keeps three results apart: the store failed, no such session, or a session found. The only state
 * held here is the time of the last purge.
 */
#include "SessionStore.h"

#include "ServerDatabase.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

namespace mirelo::server {

using namespace Qt::StringLiterals;

// What find hands back of a live row; an empty proof means that the session was opened without a
// password.
struct SessionStore::Found {
    QString loginKey, kind, peer;
    QByteArray proof;
    qint64 proofExpiresMs = 0;
};

namespace {

// The token is the key and the password the message. As the row is stored under the token's hash,
// the proof can be recomputed only by a caller who presents the token itself.
QByteArray proofOf(const QString &token, const QString &password) {
    return QMessageAuthenticationCode::hash(password.toUtf8(), token.toLatin1(), QCryptographicHash::Sha256);
}

} // namespace

SessionStore::SessionStore(ServerDatabase &db)
    : m_db(db) {}

QString SessionStore::newToken() {
    quint32 words[4];
    QRandomGenerator::system()->generate(std::begin(words), std::end(words));
    QString token;
    // Each word is padded to 8 hex digits, 0x1f becoming 0000001f; unpadded, the token could fall
    // short of the 32 characters that find and close require.
    for (quint32 w : words)
        token += QString::number(w, 16).rightJustified(8, u'0');
    return token;
}

QByteArray SessionStore::tokenHash(const QString &token) {
    return QCryptographicHash::hash(token.toLatin1(), QCryptographicHash::Sha256);
}

QString SessionStore::open(const QString &loginKey, const QString &kind, const QString &peer,
                           const QString &password) {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The timer is invalid until first started, so the first session opened on this object purges
    // at once.
    if (!m_lastPurge.isValid() || m_lastPurge.elapsed() > kPurgeEveryMs) {
        m_db.purgeSessions(now);
        m_lastPurge.start();
    }
    const QString token = newToken();
    SessionRow row;
    row.loginKey = loginKey;
    row.kind = kind;
    row.peer = peer;
    // The cast keeps the product in 64 bits; 12 hours add 43200000 ms.
    row.expiresMs = now + qint64(kSessionHours) * 3600 * 1000;
    if (!password.isEmpty()) {
        row.proof = proofOf(token, password);
        row.proofExpiresMs = now + qint64(kProofMinutes) * 60 * 1000;
    }
    // The token is given out only once its row is stored, so a caller never holds one that no
    // look-up could find.
    if (!m_db.insertSession(tokenHash(token), row))
        return QString();
    return token;
}

Result<std::optional<SessionStore::Found>> SessionStore::find(const QString &token) {
    // A token of any other length cannot come from newToken, so it is answered as unknown without
    // asking the store.
    if (token.size() != 32)
        return std::optional<Found>();
    const QByteArray hash = tokenHash(token);
    const Result<std::optional<SessionRow>> found = m_db.findSession(hash);
    if (!found)
        return makeError(found.error());
    const std::optional<SessionRow> &row = found.value();
    if (!row)
        return std::optional<Found>();
    // Purges run only when a session is opened, so an expired row can still be met here. It is
    // refused whether or not its deletion succeeds.
    if (row->expiresMs < QDateTime::currentMSecsSinceEpoch()) {
        m_db.deleteSession(hash);
        return std::optional<Found>();
    }
    return std::optional<Found>(Found{row->loginKey, row->kind, row->peer, row->proof, row->proofExpiresMs});
}

QString SessionStore::openDoctor(const QString &loginKey, const QString &kind) {
    // No peer is recorded: a doctor's session is not tied to an address.
    return open(loginKey, kind, QString());
}

Result<std::optional<SessionStore::Doctor>> SessionStore::doctor(const QString &token) {
    const Result<std::optional<Found>> found = find(token);
    if (!found)
        return makeError(found.error());
    const std::optional<Found> &e = found.value();
    // A patient file's token is a valid session too, and this test keeps it from passing for a
    // doctor's.
    if (!e || e->kind == u"dossier")
        return std::optional<Doctor>();
    return std::optional<Doctor>(Doctor{e->loginKey, e->kind});
}

QString SessionStore::openDossier(const QString &loginKey, const QHostAddress &peer,
                                  const QString &password) {
    return open(loginKey, u"dossier"_s, peer.toString(), password);
}

Result<bool> SessionStore::dossierProof(const QString &token, const QString &loginKey,
                                        const QHostAddress &peer, const QString &password) {
    const Result<std::optional<Found>> found = find(token);
    if (!found)
        return makeError(found.error());
    const std::optional<Found> &e = found.value();
    // The empty proof is ruled out before any comparison. The proof runs out after 15 minutes
    // while the session goes on, and dossierMatches still accepts it.
    if (!e || e->kind != u"dossier" || e->proof.isEmpty() ||
        e->proofExpiresMs < QDateTime::currentMSecsSinceEpoch())
        return false;
    // Both comparisons are done before their results are combined, so a wrong file does not skip
    // the password's.
    const bool sameFile = ServerDatabase::constantTimeEquals(e->loginKey.toUtf8(), loginKey.toUtf8());
    const bool samePassword = ServerDatabase::constantTimeEquals(proofOf(token, password), e->proof);
    return sameFile && samePassword && QHostAddress(e->peer) == peer;
}

bool SessionStore::close(const QString &token) {
    // No session can exist under such a token, so there is nothing to end; false is kept for a
    // store failure.
    if (token.size() != 32)
        return true;
    return m_db.deleteSession(tokenHash(token));
}

// Unlike doctor, this lets a patient file's session through, with "dossier" as the kind.
Result<std::optional<SessionStore::Doctor>> SessionStore::anySession(const QString &token) {
    const Result<std::optional<Found>> found = find(token);
    if (!found)
        return makeError(found.error());
    const std::optional<Found> &e = found.value();
    if (!e)
        return std::optional<Doctor>();
    return std::optional<Doctor>(Doctor{e->loginKey, e->kind});
}

Result<bool> SessionStore::dossierMatches(const QString &token, const QString &loginKey,
                                          const QHostAddress &peer) {
    const Result<std::optional<Found>> found = find(token);
    if (!found)
        return makeError(found.error());
    const std::optional<Found> &e = found.value();
    if (!e || e->kind != u"dossier")
        return false;
    const bool sameFile = ServerDatabase::constantTimeEquals(e->loginKey.toUtf8(), loginKey.toUtf8());
    // The stored text is parsed back so that addresses are compared, not their spelling.
    return sameFile && QHostAddress(e->peer) == peer;
}

} // namespace mirelo::server

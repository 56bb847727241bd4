// PasswordHasher: the one place where passwords become hashes. New hashes are Argon2id (libsodium)
// in its standard encoded form, "$argon2id$v=19$m=7168,t=5,p=1$salt$hash", so that each hash
// carries the parameters it was made with and they can be raised later; hashes of the first
// stores (PBKDF2-HMAC-SHA256, salt and iterations in their own columns) are still verified,
// through OpenSSL. A verification that succeeds says when the hash is older than today's
// parameters, so that the caller stores a new one. Every comparison is in constant time, and an
// unknown account is verified against a hash of today's cost, so that the answer time does not
// tell which accounts exist. Thread-safe (no state).
#pragma once

#include <QByteArray>
#include <QString>

namespace mirelo::server {

// What an account's row keeps of its password: the encoded hash, or (older rows) the PBKDF2
// salt, key and iteration count.
struct StoredPassword {
    QByteArray encoded;
    QByteArray legacySalt, legacyKey;
    int legacyIterations = 0;
};

class PasswordHasher {
public:
    // Today's parameters: the memory cost in KiB, the passes and the lanes, one of the Argon2id
    // settings of OWASP's current guidance (7 MiB, 5 passes, 1 lane), the one whose memory per
    // derivation is the smallest, since a crowd of sign-ins runs several at once.
    static constexpr quint32 kMemoryKiB = 7168;
    static constexpr quint32 kPasses = 5;
    static constexpr quint32 kLanes = 1;

    struct Verdict {
        bool matches = false;
        bool needsRehash = false; // it matched with a hash older than today's parameters
    };

    // A new encoded hash of the password with a fresh salt; empty when libargon2 failed.
    static QByteArray hash(const QString &password);
    // Whether the password matches what the row keeps; an empty row (unknown account) costs the
    // same and never matches.
    static Verdict verify(const QString &password, const StoredPassword &stored);
    // Whether an encoded hash was made with today's parameters.
    static bool isCurrent(const QByteArray &encoded);

    // PBKDF2-HMAC-SHA256 of the first stores (also what Qt's digestor computed for them).
    static QByteArray pbkdf2(const QString &password, const QByteArray &salt, int iterations);
    static bool constantTimeEquals(const QByteArray &a, const QByteArray &b);
    static QByteArray randomBytes(int count);
};

} // namespace mirelo::server

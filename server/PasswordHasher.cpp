#include "PasswordHasher.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include <argon2.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sodium.h>

#include <algorithm>

namespace mirelo::server {

using namespace Qt::StringLiterals;

namespace {

constexpr int kHashBytes = 32;
// The bounds of what a stored hash may ask for: a row written by hand cannot make a sign-in take
// minutes or gigabytes.
constexpr quint32 kMaxMemoryKiB = 1u << 20;
constexpr quint32 kMaxPasses = 64;
constexpr int kMinLegacyIterations = 1000, kMaxLegacyIterations = 1000000;

struct Parameters {
    quint32 memoryKiB = 0, passes = 0, lanes = 0;
};

std::optional<Parameters> parametersOf(const QByteArray &encoded) {
    static const QRegularExpression form(
        u"^\\$argon2id\\$v=19\\$m=([0-9]{1,8}),t=([0-9]{1,3}),p=([0-9]{1,2})\\$"_s);
    const QRegularExpressionMatch m = form.match(QString::fromLatin1(encoded));
    if (!m.hasMatch())
        return std::nullopt;
    Parameters p{m.captured(1).toUInt(), m.captured(2).toUInt(), m.captured(3).toUInt()};
    if (p.memoryKiB < 8 * p.lanes || p.memoryKiB > kMaxMemoryKiB || p.passes < 1 || p.passes > kMaxPasses ||
        p.lanes < 1 || p.lanes > 16)
        return std::nullopt;
    return p;
}

// libsodium's Argon2id (the same encoded form, with a fresh 16-byte salt and a 32-byte hash)
// computes it with the processor's vector instructions, about twice as fast as libargon2's
// portable build: more sign-ins per core at the same cost. It takes one lane only; a hash of
// several lanes is checked by libargon2.
bool sodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

QByteArray encode(const QByteArray &password) {
    static_assert(PasswordHasher::kLanes == 1, "libsodium makes hashes of one lane");
    if (!sodiumReady())
        return QByteArray();
    QByteArray out(crypto_pwhash_STRBYTES, '\0');
    if (crypto_pwhash_str_alg(out.data(), password.constData(), quint64(password.size()),
                              PasswordHasher::kPasses, size_t(PasswordHasher::kMemoryKiB) * 1024,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        return QByteArray();
    out.truncate(qsizetype(qstrlen(out.constData())));
    return out;
}

// Whether the password matches an encoded hash whose parameters were checked.
bool matches(const QByteArray &encoded, const QByteArray &password, quint32 lanes) {
    if (lanes == 1 && sodiumReady())
        return crypto_pwhash_str_verify(encoded.constData(), password.constData(),
                                        quint64(password.size())) == 0;
    return argon2id_verify(encoded.constData(), password.constData(), size_t(password.size())) == ARGON2_OK;
}

// A hash of today's cost that no password matches, for the accounts that do not exist.
const QByteArray &decoy() {
    static const QByteArray hash = encode(PasswordHasher::randomBytes(24));
    return hash;
}

} // namespace

QByteArray PasswordHasher::randomBytes(int count) {
    QByteArray bytes(count, '\0');
    for (int i = 0; i < count; i += 4) {
        const quint32 word = QRandomGenerator::system()->generate();
        for (int j = 0; j < 4 && i + j < count; ++j)
            bytes[i + j] = char((word >> (8 * j)) & 0xff);
    }
    return bytes;
}

QByteArray PasswordHasher::hash(const QString &password) {
    return encode(password.toUtf8());
}

bool PasswordHasher::isCurrent(const QByteArray &encoded) {
    const std::optional<Parameters> p = parametersOf(encoded);
    return p && p->memoryKiB >= kMemoryKiB && p->passes >= kPasses;
}

PasswordHasher::Verdict PasswordHasher::verify(const QString &password, const StoredPassword &stored) {
    const QByteArray utf8 = password.toUtf8();
    if (!stored.encoded.isEmpty()) {
        // Whatever the row says, the derivation stays within bounds; a malformed row matches
        // nothing (and still costs a derivation).
        const std::optional<Parameters> parameters = parametersOf(stored.encoded);
        const bool wellFormed = parameters.has_value();
        const bool ok =
            matches(wellFormed ? stored.encoded : decoy(), utf8, wellFormed ? parameters->lanes : 1);
        return {ok && wellFormed, ok && wellFormed && !isCurrent(stored.encoded)};
    }
    if (!stored.legacySalt.isEmpty() && !stored.legacyKey.isEmpty() && stored.legacyIterations > 0) {
        const int iterations =
            std::clamp(stored.legacyIterations, kMinLegacyIterations, kMaxLegacyIterations);
        const bool ok = constantTimeEquals(pbkdf2(password, stored.legacySalt, iterations), stored.legacyKey);
        // A refusal costs what a refusal of a current hash costs: the time tells nothing of
        // which rows are old.
        if (!ok)
            matches(decoy(), utf8, 1);
        return {ok, ok};
    }
    matches(decoy(), utf8, 1);
    return {};
}

QByteArray PasswordHasher::pbkdf2(const QString &password, const QByteArray &salt, int iterations) {
    const QByteArray utf8 = password.toUtf8();
    QByteArray key(kHashBytes, '\0');
    if (PKCS5_PBKDF2_HMAC(utf8.constData(), int(utf8.size()),
                          reinterpret_cast<const unsigned char *>(salt.constData()), int(salt.size()),
                          iterations, EVP_sha256(), int(key.size()),
                          reinterpret_cast<unsigned char *>(key.data())) != 1)
        return QByteArray();
    return key;
}

bool PasswordHasher::constantTimeEquals(const QByteArray &a, const QByteArray &b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

} // namespace mirelo::server

// UrlSigner: makes the picture addresses handed out at sign-in capabilities. An address carries
// its expiry and an HMAC-SHA256 over its path and that expiry, made with a key of this server
// kept in the data folder (owner-only); an address without a valid, unexpired signature is refused
// before any file is read. Thread-safe once loaded (the key is never changed).
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <initializer_list>

namespace mirelo::server {

class UrlSigner {
public:
    // How long a handed-out address stays valid, and the step expiries are rounded up to, so that
    // the addresses of one exam stay the same across sign-ins of an hour (the client's cache
    // keys pictures by address).
    static constexpr qint64 kLifetimeSecs = 12 * 3600;
    static constexpr qint64 kRoundingSecs = 3600;

    // Reads the key file of the data folder, creating it (0600, from the system generator) when
    // missing. Returns an error text, empty on success.
    QString load(const QString &dataDir);
    // For tests of the class: a key given directly.
    void setKey(const QByteArray &key);

    // "path?exp=E&sig=S" for a path (with an optional query of its own, kept in the signature).
    QString sign(const QString &pathAndQuery, qint64 nowSecs) const;
    // Whether the signature of a request is valid: path is the decoded path, query the raw
    // query with its exp and sig items (which must come last, in that order).
    bool verify(const QString &path, const QString &rawQuery, qint64 nowSecs) const;

    // Whether the expiry of a query (when it has one) is spelled as sign() writes it: digits
    // without sign or leading zero. Another spelling is a malformed request, not a wrong
    // signature.
    static bool expiryWellFormed(const QString &rawQuery);

    static QString keyFileName() { return QStringLiteral("url-signing.key"); }

private:
    QByteArray mac(const QString &pathAndQuery, qint64 expiry) const;
    // HMAC-SHA256 of a message given in pieces, from the key's inner and outer states.
    void hmac(std::initializer_list<QByteArrayView> pieces, unsigned char digest[32]) const;
    void prepareKey();
    QByteArray m_key;
    // The SHA-256 states after the key's inner and outer pads, worked out once: a picture
    // request's check then costs its message's hashing only, with no allocation nor lock.
    QByteArray m_keyedStates;
};

} // namespace mirelo::server

#include "UrlSigner.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "ServerDatabase.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>

namespace mirelo::server {

using namespace Qt::StringLiterals;

namespace {
constexpr qsizetype kKeyBytes = 32;
}

QString UrlSigner::load(const QString &dataDir) {
    const QString path = QDir(dataDir).filePath(keyFileName());
    QFile file(path);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            return u"cannot read "_s + path;
        const QByteArray key = file.read(kKeyBytes + 1);
        if (key.size() != kKeyBytes)
            return path + u" is not a key of this server (it must hold 32 bytes)"_s;
        // Whatever made it, it stays readable by its owner only.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        m_key = key;
        return QString();
    }
    QByteArray key(kKeyBytes, '\0');
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(key.data()),
                                         reinterpret_cast<quint32 *>(key.data() + key.size()));
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return u"cannot write "_s + path;
    out.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    out.write(key);
    if (!out.commit())
        return u"cannot write "_s + path;
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    m_key = key;
    return QString();
}

QByteArray UrlSigner::mac(const QString &pathAndQuery, qint64 expiry) const {
    // OpenSSL's HMAC: every picture request checks one, and it uses the processor's SHA
    // instructions where there are some.
    const QByteArray message = pathAndQuery.toUtf8() + '\n' + QByteArray::number(expiry);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), m_key.constData(), int(m_key.size()),
              reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size()), digest,
              &length))
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(digest), int(length))
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QString UrlSigner::sign(const QString &pathAndQuery, qint64 nowSecs) const {
    const qint64 expiry = (nowSecs + kLifetimeSecs + kRoundingSecs - 1) / kRoundingSecs * kRoundingSecs;
    const QChar separator = pathAndQuery.contains(u'?') ? u'&' : u'?';
    return pathAndQuery + separator + u"exp="_s + QString::number(expiry) + u"&sig="_s +
           QString::fromLatin1(mac(pathAndQuery, expiry));
}

bool UrlSigner::verify(const QString &path, const QString &rawQuery, qint64 nowSecs) const {
    if (m_key.isEmpty())
        return false;
    // The signature items are the last two of the query; what precedes them is signed as sent.
    const qsizetype sigAt = rawQuery.lastIndexOf(u"sig="_s);
    if (sigAt < 0 || (sigAt > 0 && rawQuery.at(sigAt - 1) != u'&'))
        return false;
    const QString sig = rawQuery.mid(sigAt + 4);
    const QString beforeSig = sigAt > 0 ? rawQuery.left(sigAt - 1) : QString();
    const qsizetype expAt = beforeSig.lastIndexOf(u"exp="_s);
    if (expAt < 0 || (expAt > 0 && beforeSig.at(expAt - 1) != u'&'))
        return false;
    bool ok = false;
    const qint64 expiry = beforeSig.mid(expAt + 4).toLongLong(&ok);
    if (!ok || expiry < nowSecs || expiry > nowSecs + kLifetimeSecs + kRoundingSecs)
        return false;
    const QString ownQuery = expAt > 0 ? beforeSig.left(expAt - 1) : QString();
    const QString signedPart = ownQuery.isEmpty() ? path : path + u'?' + ownQuery;
    return ServerDatabase::constantTimeEquals(mac(signedPart, expiry), sig.toLatin1());
}

} // namespace mirelo::server

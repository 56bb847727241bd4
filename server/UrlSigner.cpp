#include "UrlSigner.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "ServerDatabase.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <algorithm>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirelo::server {

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype kKeyBytes = 32;

bool wellSpelled(QStringView expiry) {
    return !expiry.isEmpty() && expiry.size() <= 12 && expiry.at(0) != u'0' &&
           std::all_of(expiry.cbegin(), expiry.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

} // namespace

bool UrlSigner::expiryWellFormed(const QString &rawQuery) {
    for (const QStringView item : QStringView(rawQuery).split(u'&'))
        if (item.startsWith(u"exp=") && !wellSpelled(item.mid(4)))
            return false;
    return true;
}

QString UrlSigner::load(const QString &dataDir) {
    const QString path = QDir(dataDir).filePath(keyFileName());
    const QByteArray native = QFile::encodeName(path);
    // Only a regular file of this server's user, opened without following a link and without
    // waiting on a FIFO or a device: anything else there is refused, and nothing else's mode is
    // changed.
    struct stat seen {};
    if (lstat(native.constData(), &seen) == 0) {
        if (S_ISLNK(seen.st_mode))
            return path + u" is a symbolic link; the key must be a regular file"_s;
        const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return u"cannot read "_s + path;
        struct stat opened {};
        QString error;
        if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode))
            error = path + u" is not a regular file"_s;
        else if (opened.st_uid != geteuid())
            error = path + u" belongs to another user than the server's"_s;
        QByteArray key(kKeyBytes + 1, '\0');
        qsizetype got = 0;
        while (error.isEmpty() && got < key.size()) {
            const ssize_t n = ::read(fd, key.data() + got, size_t(key.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                error = u"cannot read "_s + path;
            if (n <= 0)
                break;
            got += n;
        }
        if (error.isEmpty() && got != kKeyBytes)
            error = path + u" is not a key of this server (it must hold 32 bytes)"_s;
        // Whatever made it, it stays readable by its owner only.
        if (error.isEmpty())
            fchmod(fd, S_IRUSR | S_IWUSR);
        ::close(fd);
        if (!error.isEmpty())
            return error;
        m_key = key.left(kKeyBytes);
        return QString();
    }
    if (errno != ENOENT)
        return u"cannot read "_s + path;
    QByteArray key(kKeyBytes, '\0');
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(key.data()),
                                         reinterpret_cast<quint32 *>(key.data() + key.size()));
    // Written whole under a name of its own, then linked to its real name, which must still be
    // free: a key file never exists half-written, and nothing put there meanwhile is replaced.
    const QByteArray part = native + ".part";
    ::unlink(part.constData());
    const int fd =
        ::open(part.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return u"cannot write "_s + path;
    const bool written = ::write(fd, key.constData(), size_t(key.size())) == key.size() && ::fsync(fd) == 0;
    ::close(fd);
    const bool linked = written && ::link(part.constData(), native.constData()) == 0;
    ::unlink(part.constData());
    if (!linked)
        return u"cannot write "_s + path;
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
    // The expiry as sign() writes it and in no other spelling (no sign, no leading zero), so that
    // one signed address has one form only.
    const QString expiryText = beforeSig.mid(expAt + 4);
    bool ok =
        !expiryText.isEmpty() && expiryText.size() <= 12 && expiryText.at(0) != u'0' &&
        std::all_of(expiryText.cbegin(), expiryText.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    const qint64 expiry = ok ? expiryText.toLongLong(&ok) : 0;
    if (!ok || expiry < nowSecs || expiry > nowSecs + kLifetimeSecs + kRoundingSecs)
        return false;
    const QString ownQuery = expAt > 0 ? beforeSig.left(expAt - 1) : QString();
    const QString signedPart = ownQuery.isEmpty() ? path : path + u'?' + ownQuery;
    return ServerDatabase::constantTimeEquals(mac(signedPart, expiry), sig.toLatin1());
}

} // namespace mirelo::server

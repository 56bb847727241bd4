#include "UrlSigner.h"

// The SHA-256 of OpenSSL at its lowest level: its states are plain structures that a picture
// request copies, where the HMAC interface would fetch the algorithm and allocate at each call.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QVarLengthArray>

#include <algorithm>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirelo::server {

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype kKeyBytes = 32;

constexpr int kDigestBytes = SHA256_DIGEST_LENGTH;
// 32 bytes in base64url without padding.
constexpr int kSignatureChars = 43;

void base64Url(const unsigned char *in, int size, char *out) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    int o = 0;
    for (int i = 0; i < size; i += 3) {
        const unsigned v = unsigned(in[i]) << 16 | (i + 1 < size ? unsigned(in[i + 1]) << 8 : 0u) |
                           (i + 2 < size ? unsigned(in[i + 2]) : 0u);
        out[o++] = kAlphabet[(v >> 18) & 63];
        out[o++] = kAlphabet[(v >> 12) & 63];
        if (i + 1 < size)
            out[o++] = kAlphabet[(v >> 6) & 63];
        if (i + 2 < size)
            out[o++] = kAlphabet[v & 63];
    }
}

// The UTF-8 form of a text, appended: ASCII byte by byte, anything else through Qt's encoder.
template<typename Buffer> void appendUtf8(Buffer &out, QStringView text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c >= 0x80) {
            const QByteArray utf8 = text.mid(i).toUtf8();
            out.append(utf8.constData(), utf8.size());
            return;
        }
        out.append(char(c));
    }
}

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
        prepareKey();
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
    prepareKey();
    return QString();
}

void UrlSigner::setKey(const QByteArray &key) {
    m_key = key;
    prepareKey();
}

void UrlSigner::prepareKey() {
    unsigned char block[SHA256_CBLOCK] = {};
    if (m_key.size() > SHA256_CBLOCK)
        SHA256(reinterpret_cast<const unsigned char *>(m_key.constData()), size_t(m_key.size()), block);
    else
        std::memcpy(block, m_key.constData(), size_t(m_key.size()));
    SHA256_CTX states[2];
    for (int i = 0; i < 2; ++i) {
        unsigned char pad[SHA256_CBLOCK];
        for (int j = 0; j < SHA256_CBLOCK; ++j)
            pad[j] = block[j] ^ (i == 0 ? 0x36 : 0x5c);
        SHA256_Init(&states[i]);
        SHA256_Update(&states[i], pad, sizeof pad);
    }
    m_keyedStates = QByteArray(reinterpret_cast<const char *>(states), sizeof states);
}

void UrlSigner::hmac(std::initializer_list<QByteArrayView> pieces, unsigned char digest[32]) const {
    SHA256_CTX state;
    std::memcpy(&state, m_keyedStates.constData(), sizeof state);
    for (const QByteArrayView piece : pieces)
        SHA256_Update(&state, piece.data(), size_t(piece.size()));
    unsigned char inner[kDigestBytes];
    SHA256_Final(inner, &state);
    std::memcpy(&state, m_keyedStates.constData() + sizeof state, sizeof state);
    SHA256_Update(&state, inner, sizeof inner);
    SHA256_Final(digest, &state);
}

QByteArray UrlSigner::mac(const QString &pathAndQuery, qint64 expiry) const {
    unsigned char digest[kDigestBytes];
    hmac({pathAndQuery.toUtf8(), "\n", QByteArray::number(expiry)}, digest);
    char text[kSignatureChars];
    base64Url(digest, kDigestBytes, text);
    return QByteArray(text, kSignatureChars);
}

QString UrlSigner::sign(const QString &pathAndQuery, qint64 nowSecs) const {
    // Rounds up to the full hour: nowSecs from 1 to 3600 all give 46800, so an address lives at
    // least 12 hours and less than 13.
    const qint64 expiry = (nowSecs + kLifetimeSecs + kRoundingSecs - 1) / kRoundingSecs * kRoundingSecs;
    const QChar separator = pathAndQuery.contains(u'?') ? u'&' : u'?';
    return pathAndQuery + separator + u"exp="_s + QString::number(expiry) + u"&sig="_s +
           QString::fromLatin1(mac(pathAndQuery, expiry));
}

bool UrlSigner::verify(const QString &path, const QString &rawQuery, qint64 nowSecs) const {
    if (m_key.isEmpty())
        return false;
    // Views into the request, no copies: every picture request comes here.
    const QStringView query(rawQuery);
    // The signature items are the last two of the query; what precedes them is signed as sent.
    const qsizetype sigAt = query.lastIndexOf(u"sig=");
    if (sigAt < 0 || (sigAt > 0 && query.at(sigAt - 1) != u'&'))
        return false;
    const QStringView sig = query.mid(sigAt + 4);
    const QStringView beforeSig = sigAt > 0 ? query.left(sigAt - 1) : QStringView();
    const qsizetype expAt = beforeSig.lastIndexOf(u"exp=");
    if (expAt < 0 || (expAt > 0 && beforeSig.at(expAt - 1) != u'&'))
        return false;
    // The expiry as sign() writes it and in no other spelling (no sign, no leading zero), so that
    // one signed address has one form only.
    const QStringView expiryText = beforeSig.mid(expAt + 4);
    bool ok = wellSpelled(expiryText);
    const qint64 expiry = ok ? expiryText.toLongLong(&ok) : 0;
    if (!ok || expiry < nowSecs || expiry > nowSecs + kLifetimeSecs + kRoundingSecs)
        return false;
    if (sig.size() != kSignatureChars)
        return false;
    const QStringView ownQuery = expAt > 0 ? beforeSig.left(expAt - 1) : QStringView();
    QVarLengthArray<char, 1024> message;
    appendUtf8(message, path);
    if (!ownQuery.isEmpty()) {
        message.append('?');
        appendUtf8(message, ownQuery);
    }
    message.append('\n');
    for (const QChar digit : expiryText)
        message.append(char(digit.unicode()));
    unsigned char digest[kDigestBytes];
    hmac({QByteArrayView(message.constData(), message.size())}, digest);
    char expected[kSignatureChars];
    base64Url(digest, kDigestBytes, expected);
    // Compared in constant time.
    unsigned difference = 0;
    for (int i = 0; i < kSignatureChars; ++i)
        difference |= unsigned(sig.at(i).unicode()) ^ unsigned(uchar(expected[i]));
    return difference == 0;
}

} // namespace mirelo::server

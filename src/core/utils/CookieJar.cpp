#include "utils/CookieJar.h"

#include <QHostAddress>
#include <QNetworkCookie>
#include <QUrl>

namespace mirelo {

using namespace Qt::StringLiterals;

QString CookieJar::originOf(const QUrl &url) {
    const QString scheme = url.scheme().toLower();
    const int port = url.port(scheme == u"https"_s ? 443 : 80);
    return scheme + u"://"_s + url.host().toLower() + u':' + QString::number(port);
}

QString CookieJar::identityOf(const QNetworkCookie &cookie) {
    return QString::fromUtf8(cookie.name()) + u'\n' + cookie.domain().toLower() + u'\n' + cookie.path();
}

bool CookieJar::validateCookie(const QNetworkCookie &cookie, const QUrl &url) const {
    // normalize() has run: no Domain attribute gives the host itself (host-only), a Domain
    // attribute a name with a leading dot, or an address as it was written.
    const QString host = url.host().toLower();
    QString domain = cookie.domain().toLower();
    if (host.isEmpty() || domain.isEmpty())
        return false;
    if (!QHostAddress(host).isNull())
        // An address has no parent domain: ".1" or ".0.0.1" would reach other addresses.
        return domain == host || domain == u'.' + host;
    if (domain.startsWith(u'.'))
        domain = domain.mid(1);
    if (domain == host)
        return true;
    // Only a parent of the setting host, and one that is not a public suffix (Qt's check of the
    // effective top-level domains, which also refuses a single label).
    if (!host.endsWith(u'.' + domain))
        return false;
    return QNetworkCookieJar::validateCookie(cookie, url);
}

bool CookieJar::setCookiesFromUrl(const QList<QNetworkCookie> &cookieList, const QUrl &url) {
    bool added = false;
    for (QNetworkCookie cookie : cookieList) {
        cookie.normalize(url);
        if (!validateCookie(cookie, url))
            continue;
        // Host-only from here on (a domain without a leading dot matches that host alone): the
        // client talks to the one server it was given, and nothing else gets its session.
        cookie.setDomain(url.host().toLower());
        const QString identity = identityOf(cookie);
        // Qt's insertion replaces a cookie of the same name, domain and path, and an expiry in
        // the past removes it.
        if (insertCookie(cookie)) {
            m_origins.insert(identity, originOf(url));
            added = true;
        } else {
            m_origins.remove(identity);
        }
    }
    return added;
}

QList<QNetworkCookie> CookieJar::cookiesForUrl(const QUrl &url) const {
    const QString origin = originOf(url);
    QList<QNetworkCookie> out;
    const QList<QNetworkCookie> candidates = QNetworkCookieJar::cookiesForUrl(url);
    for (const QNetworkCookie &c : candidates)
        if (m_origins.value(identityOf(c)) == origin)
            out.append(c);
    return out;
}

} // namespace mirelo

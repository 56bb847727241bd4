// CookieJar: the session cookies of the SOAP client, in memory for the life of the process.
// Stricter than Qt's own jar: a cookie set by an IP-address host is host-only; a Domain
// attribute must be the setting host or one of its parents that is a registrable domain (never
// a public suffix, never a child or a stranger); and a cookie goes back only to the origin
// (scheme, host, port) that set it.
#pragma once

#include <QHash>
#include <QNetworkCookieJar>

namespace mirelo {

class CookieJar : public QNetworkCookieJar {
    Q_OBJECT
public:
    using QNetworkCookieJar::QNetworkCookieJar;

    QList<QNetworkCookie> cookiesForUrl(const QUrl &url) const override;
    bool setCookiesFromUrl(const QList<QNetworkCookie> &cookieList, const QUrl &url) override;

protected:
    bool validateCookie(const QNetworkCookie &cookie, const QUrl &url) const override;

private:
    static QString originOf(const QUrl &url);
    static QString identityOf(const QNetworkCookie &cookie);

    // The origin that set each cookie kept, by the cookie's name, domain and path.
    QHash<QString, QString> m_origins;
};

} // namespace mirelo

/*
 * Builds the description of the store from the command line's values and opens no database itself.
 * One factory fills in the SQLite file of the data folder, the other takes a PostgreSQL address
 * apart and then looks up the password separately. Problems come back as error texts meant for the
 * operator.
 */
#include "StoreLocation.h"

#include <QDir>
#include <QFile>
#include <QUrl>

namespace mirelo::server {

using namespace Qt::StringLiterals;

StoreLocation StoreLocation::sqlite(const QString &dataDir) {
    StoreLocation l;
    l.sqlitePath = QDir(dataDir).filePath(u"mirelo.sqlite"_s);
    return l;
}

Result<StoreLocation> StoreLocation::postgres(const QString &url, const QString &passwordFile) {
    const QUrl parsed(url, QUrl::StrictMode);
    const QString usage = u"--database wants postgresql://USER@HOST:PORT/NAME"_s;
    if (!parsed.isValid() || (parsed.scheme() != u"postgresql" && parsed.scheme() != u"postgres"))
        return makeError(usage);
    // Never repeated back: the address held a secret that the command line shows to everyone.
    if (!parsed.password().isEmpty())
        return makeError(
            u"the database password goes in a file (--database-password-file) or in the environment ("_s +
            QLatin1String(kPasswordVariable) + u"), never in the address"_s);
    StoreLocation l;
    l.kind = Kind::Postgres;
    l.user = parsed.userName();
    l.host = parsed.host();
    // The default 5432 applies when the address names no port.
    l.port = parsed.port(5432);
    // The path starts with a slash: "/mirelo" gives "mirelo". With "/a/b" the rest still holds a
    // slash and is refused below, as are a query and a fragment, which would otherwise be dropped
    // unnoticed.
    l.name = parsed.path().mid(1);
    if (l.user.isEmpty() || l.host.isEmpty() || l.name.isEmpty() || l.name.contains(u'/') ||
        !parsed.query().isEmpty() || !parsed.fragment().isEmpty())
        return makeError(usage + u", got "_s + l.displayName());
    if (!passwordFile.isEmpty()) {
        QFile f(passwordFile);
        if (!f.open(QIODevice::ReadOnly))
            return makeError(u"cannot read the database password file "_s + passwordFile);
        // The first line; its line end is no part of the password.
        l.password = QString::fromUtf8(f.readLine(4096)).remove(u'\n').remove(u'\r');
    } else {
        // An unset variable gives an empty password, not an error.
        l.password = qEnvironmentVariable(kPasswordVariable);
    }
    return l;
}

QString StoreLocation::displayName() const {
    if (!isPostgres())
        return sqlitePath;
    return u"postgresql://"_s + user + u'@' + host + u':' + QString::number(port) + u'/' + name;
}

} // namespace mirelo::server

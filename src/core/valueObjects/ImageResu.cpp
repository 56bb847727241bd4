/*
 * Builds image records and works out the address a picture is loaded from, preferring a stored
 * complete address and otherwise joining root and path while holding the result to the root's
 * server.
 */
#include "valueObjects/ImageResu.h"

#include <QUrl>

namespace mirelo {

using namespace Qt::StringLiterals;

MIRELO_RECORD_DESCRIPTOR(ImageResu, MIRELO_IMAGERESU_FIELDS)

ImageResu::ImageResu()
    : RecordOf(staticDescriptor()) {}

QSharedPointer<ImageResu> ImageResu::newImageResu(bool bookmarked, const QString &pathWithoutRoot) {
    auto image = create();
    image->set_m_bBookmarked(bookmarked);
    image->set_m_sCheminCompletSaufRacine(pathWithoutRoot);
    return image;
}

QString ImageResu::imageUrl(const QString &rootUrl) const {
    const OptText wado = m_sCheminCompletModeWado();
    // A present text can still be empty, so both tests are needed before falling back to the path.
    if (wado && !wado->isEmpty())
        return *wado;
    return joinRootAndPath(rootUrl, m_sCheminCompletSaufRacine().value_or(QString()));
}

QString ImageResu::joinRootAndPath(const QString &rootUrl, const QString &path) {
    if (!rootUrl.contains(u"://"_s))
        return rootUrl + path; // the demo's samples folder: the cache keeps files inside it
    const QUrl root(rootUrl, QUrl::TolerantMode);
    if (!root.isValid() || root.host().isEmpty())
        return rootUrl + path;
    QString rest = path;
    // The fragment goes first, so a '?' behind '#' is not taken for a query: "/a.jpg#x?y" becomes
    // "/a.jpg".
    const qsizetype hash = rest.indexOf(u'#');
    if (hash >= 0)
        rest.truncate(hash);
    const qsizetype question = rest.indexOf(u'?');
    const QString query = question >= 0 ? rest.mid(question + 1) : QString();
    QString pathPart = question >= 0 ? rest.left(question) : rest;
    // Without this slash the path could run into the host or port.
    if (!pathPart.startsWith(u'/') && !root.path().endsWith(u'/'))
        pathPart.prepend(u'/');
    QUrl joined = root;
    joined.setPath(root.path() + pathPart, QUrl::TolerantMode);
    joined.setQuery(question >= 0 ? query : QString(), QUrl::TolerantMode);
    joined.setFragment(QString());
    const auto port = [](const QUrl &u) { return u.port(u.scheme() == u"https"_s ? 443 : 80); };
    // User info in the root also ends in an empty address, since joined starts as its copy.
    if (!joined.isValid() || joined.scheme() != root.scheme() || joined.host() != root.host() ||
        port(joined) != port(root) || !joined.userInfo().isEmpty())
        return QString();
    return joined.toString(QUrl::FullyEncoded);
}

} // namespace mirelo

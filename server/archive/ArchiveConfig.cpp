/*
 * Derives the WADO address from a DICOMweb root and refuses archive addresses that are not plain
 * http or https.
 */
#include "ArchiveConfig.h"

namespace mirelo::server::archive {

using namespace Qt::StringLiterals;

QString ArchiveConfig::defaultWado(const QUrl &dicomWeb) {
    QUrl url = dicomWeb.adjusted(QUrl::StripTrailingSlash | QUrl::RemoveQuery | QUrl::RemoveFragment);
    QString path = url.path();
    // sizeof counts the closing zero, hence the minus one: nine characters go and the slash before
    // them stays, so "/dicom-web" becomes "/" and then "/wado".
    if (path.section(u'/', -1) == u"dicom-web")
        path.chop(qsizetype(sizeof("dicom-web") - 1));
    else
        path += u'/';
    url.setPath(path + u"wado"_s);
    return url.toString(QUrl::FullyEncoded);
}

QString ArchiveConfig::checkAddress(const QUrl &url) {
    if (!url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https") || url.host().isEmpty())
        return u"an http:// or https:// address with a host is wanted"_s;
    if (!url.userInfo().isEmpty())
        return u"the address may not carry a user or a password"_s;
    if (url.hasQuery() || url.hasFragment())
        return u"the address may not carry a query or a fragment"_s;
    return QString();
}

} // namespace mirelo::server::archive

/*
 * Sorts picture addresses into network URLs and local files, and rewrites them for single frames
 * and DICOM requests. A successful resolve() fills exactly one half of its result, and only its
 * local branch touches the disk. frameUrl() and splitFrameUrl() spell the same marker separately,
 * so the two must change together. dicomAddress() edits the query without calling isWadoUri()
 * itself.
 */
#include "images/PictureAddress.h"

#include "utils/AppPaths.h"

#include <QFileInfo>
#include <QStringList>
#include <QUrlQuery>

namespace mirelo {

using namespace Qt::StringLiterals;

namespace {
// Characters that servers put in picture paths but that a URL must carry encoded; browsers send
// them as %XX, and so do we (strict parsing would refuse the whole address).
QString encodeLooseCharacters(const QString &url) {
    // The percent sign is not in this set, so "a%20b" passes unchanged instead of turning into
    // "a%2520b". All are ASCII: "|" is 0x7C and becomes "%7C".
    static const QString loose = u" \"\\|<>^`{}"_s;
    QString out;
    out.reserve(url.size());
    for (const QChar c : url) {
        if (loose.contains(c))
            out += u'%' + QString::number(c.unicode(), 16).toUpper().rightJustified(2, u'0');
        else
            out += c;
    }
    return out;
}
} // namespace

Result<PictureSource> PictureAddress::resolve(const QString &url) {
    auto local = [](const QString &path) -> Result<PictureSource> {
        const QString samples = QFileInfo(AppPaths::samplesDir()).canonicalFilePath();
        const QString file = QFileInfo(path).canonicalFilePath(); // follows "..", and links
        if (file.isEmpty())
            return makeError(u"no such file: "_s + path);
        // The added slash keeps out siblings such as "samples-old/x.png". Without the empty check,
        // a missing samples folder would leave "/" as the prefix, which every absolute Unix path
        // matches.
        if (samples.isEmpty() || !file.startsWith(samples + u'/'))
            return makeError(u"refused: the file is outside the samples folder"_s);
        if (!QFileInfo(file).isFile())
            return makeError(u"refused: not a file"_s);
        return PictureSource{{}, file};
    };
    if (url.startsWith(u"samples/"_s))
        return local(AppPaths::installDir() + u'/' + url);
    const QUrl u(encodeLooseCharacters(url), QUrl::StrictMode);
    if (!u.isValid())
        return makeError(u"refused: invalid address"_s);
    const QString scheme = u.scheme().toLower();
    if (scheme == u"http"_s || scheme == u"https"_s) {
        if (u.host().isEmpty())
            return makeError(u"refused: no host in the address"_s);
        return PictureSource{u, {}};
    }
    if (scheme == u"file"_s)
        return local(u.toLocalFile());
    if (scheme.isEmpty() && url.startsWith(u'/'))
        return local(url);
    return makeError(u"refused: only http, https and sample files are read"_s);
}

QString PictureAddress::frameUrl(const QString &url, int frame) {
    return frame <= 1 ? url : url + u"#mirelo-frame="_s + QString::number(frame);
}

std::pair<QString, int> PictureAddress::splitFrameUrl(const QString &url) {
    static const QString marker = u"#mirelo-frame="_s;
    const qsizetype at = url.lastIndexOf(marker);
    if (at < 0)
        return {url, 1};
    bool ok = false;
    const int frame = QStringView(url).mid(at + marker.size()).toInt(&ok);
    // "x#mirelo-frame=3" gives "x" and 3. With a suffix that is no number, or is below 1, the
    // whole string stays the address, at frame 1.
    return ok && frame >= 1 ? std::pair{url.left(at), frame} : std::pair{url, 1};
}

bool PictureAddress::isWadoUri(const QUrl &url) {
    const QUrlQuery query(url);
    return query.queryItemValue(u"requestType"_s, QUrl::FullyDecoded) == u"WADO"_s &&
           !query.queryItemValue(u"studyUID"_s, QUrl::FullyDecoded).isEmpty() &&
           !query.queryItemValue(u"seriesUID"_s, QUrl::FullyDecoded).isEmpty() &&
           !query.queryItemValue(u"objectUID"_s, QUrl::FullyDecoded).isEmpty();
}

QUrl PictureAddress::dicomAddress(const QUrl &url) {
    static const QString item = u"contentType=application/dicom"_s;
    // On the encoded items, so that every other one goes out byte for byte as it came.
    QStringList items = url.query(QUrl::FullyEncoded).split(u'&');
    // Names are compared decoded, so an escaped spelling of contentType matches too, while the
    // item itself stays encoded.
    const auto key = [](const QString &i) {
        return QUrl::fromPercentEncoding(i.section(u'=', 0, 0).toUtf8());
    };
    qsizetype lastWado = -1;
    bool replaced = false;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QString k = key(items.at(i));
        if (k == u"contentType"_s) {
            items[i] = item;
            replaced = true;
        } else if (k == u"requestType"_s || k == u"studyUID"_s || k == u"seriesUID"_s ||
                   k == u"objectUID"_s) {
            lastWado = i;
        }
    }
    // With requestType, studyUID, seriesUID, objectUID and then a signature, lastWado is 3 and the
    // item goes in at 4, before the signature. With no WADO item, -1 + 1 puts it first.
    if (!replaced)
        items.insert(lastWado + 1, item);
    QUrl out = url;
    out.setQuery(items.join(u'&'), QUrl::StrictMode);
    return out;
}

} // namespace mirelo

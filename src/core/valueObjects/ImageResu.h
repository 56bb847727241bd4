// One image of a series, fetched by URL.
#pragma once

#include "valueObjects/Record.h"

namespace mirelo {

class ImageResu : public RecordOf<8> {
    MIRELO_RECORD_CLASS(ImageResu)
    // The one factory of the records: bookmarked flag, then the path without root, are written.
    static QSharedPointer<ImageResu> newImageResu(bool bookmarked, const QString &pathWithoutRoot);
    // Address the screens load the picture from: the WADO address when present and not empty,
    // otherwise the root followed by the path without root (joinRootAndPath).
    QString imageUrl(const QString &rootUrl) const;
    // The root ("http://host:port", or "samples" in demo mode) and a server's path joined as URL
    // parts: the path can only name a path and a query on the root's server, never another host
    // ("@other:port/x.jpg" stays a path). A result whose scheme, host or port would differ from
    // the root's is refused as an empty address.
    static QString joinRootAndPath(const QString &rootUrl, const QString &path);

    MIRELO_FLAG(m_bBookmarked)
    MIRELO_INT(m_nIndexDansLaSerie)
    MIRELO_TEXT(m_sCheminAvecSerie)
    MIRELO_TEXT(m_sCheminCompletModeWado)
    MIRELO_TEXT(m_sCheminCompletSaufRacine)
    MIRELO_TEXT(m_sIdSerie)
    MIRELO_TEXT(m_sNomFichier)
    MIRELO_TEXT(m_sSopInstanceEuid)

protected:
    ImageResu();
};

using ImageResuPtr = QSharedPointer<ImageResu>;

} // namespace mirelo

// One image of a series, fetched by URL.
#pragma once

#include "valueObjects/Record.h"

namespace mirelo {

// The fields in wire order: kind, name, class of a nested record or of a list's items.
#define MIRELO_IMAGERESU_FIELDS(F)                                                                           \
    F(Flag, m_bBookmarked, )                                                                                 \
    F(Integer, m_nIndexDansLaSerie, )                                                                        \
    F(Text, m_sCheminAvecSerie, )                                                                            \
    F(Text, m_sCheminCompletModeWado, )                                                                      \
    F(Text, m_sCheminCompletSaufRacine, )                                                                    \
    F(Text, m_sIdSerie, )                                                                                    \
    F(Text, m_sNomFichier, )                                                                                 \
    F(Text, m_sSopInstanceEuid, )

class ImageResu : public RecordOf<MIRELO_FIELD_COUNT(MIRELO_IMAGERESU_FIELDS)> {
    MIRELO_RECORD_CLASS(ImageResu, MIRELO_IMAGERESU_FIELDS)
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

protected:
    ImageResu();
};

using ImageResuPtr = QSharedPointer<ImageResu>;

} // namespace mirelo

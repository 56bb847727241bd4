// One image of a series, fetched by URL.
#pragma once

#include "valueObjects/Record.h"

namespace mirelo {

class ImageResu : public Record {
    Q_OBJECT
    MIRELO_RECORD_CLASS(ImageResu)
    // The one factory of the records: bookmarked flag, then the path without root, are written.
    static QSharedPointer<ImageResu> newImageResu(bool bookmarked, const QString &pathWithoutRoot);
    // Address the screens load the picture from: the WADO address when present and not empty,
    // otherwise the root followed directly by the path without root.
    QString imageUrl(const QString &rootUrl) const;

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

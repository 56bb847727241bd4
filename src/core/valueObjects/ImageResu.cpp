#include "valueObjects/ImageResu.h"

namespace mirelo {

using namespace Qt::StringLiterals;

const RecordDescriptor &ImageResu::staticDescriptor() {
    static const RecordDescriptor descriptor(u"ImageResu"_s,
                                             {
                                                 {u"m_bBookmarked"_s, FieldKind::Flag, {}},
                                                 {u"m_nIndexDansLaSerie"_s, FieldKind::Integer, {}},
                                                 {u"m_sCheminAvecSerie"_s, FieldKind::Text, {}},
                                                 {u"m_sCheminCompletModeWado"_s, FieldKind::Text, {}},
                                                 {u"m_sCheminCompletSaufRacine"_s, FieldKind::Text, {}},
                                                 {u"m_sIdSerie"_s, FieldKind::Text, {}},
                                                 {u"m_sNomFichier"_s, FieldKind::Text, {}},
                                                 {u"m_sSopInstanceEuid"_s, FieldKind::Text, {}},
                                             },
                                             [] { return RecordPtr(new ImageResu); });
    return descriptor;
}

ImageResu::ImageResu()
    : Record(staticDescriptor()) {}

QSharedPointer<ImageResu> ImageResu::newImageResu(bool bookmarked, const QString &pathWithoutRoot) {
    auto image = create();
    image->set_m_bBookmarked(bookmarked);
    image->set_m_sCheminCompletSaufRacine(pathWithoutRoot);
    return image;
}

QString ImageResu::imageUrl(const QString &rootUrl) const {
    const OptText wado = m_sCheminCompletModeWado();
    if (wado && !wado->isEmpty())
        return *wado;
    return rootUrl + m_sCheminCompletSaufRacine().value_or(QString());
}

} // namespace mirelo

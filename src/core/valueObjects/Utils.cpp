/*
 * Builds the demonstration data: one exam with its report and image series, and a list of exam
 * rows read from a JSON sample. The exam is assembled from the constant tables in the demo
 * namespace, with image paths composed by demoImagePath() but no image opened here. The list
 * passes from buildExamListForDemo() through the file reader to buildExamListFromBytes(), which
 * validates and formats it. Failures there are logged and give an empty list.
 */
#include "valueObjects/Utils.h"

#include "utils/AppPaths.h"
#include "utils/LocalizedStrings.h"
#include "valueObjects/AppSettings.h"
#include "valueObjects/DemoImageTable.h"
#include "valueObjects/ImageResu.h"
#include "valueObjects/SerieImage.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcDemo, "mirelo.demo")

namespace mirelo {

using namespace Qt::StringLiterals;

// Images are numbered from 1 while the table is indexed from 0: n = 3 gives a file name starting
// with "3_" and ending in sopNumbers[2]. So n must lie between 1 and the number of entries, and
// series must be a valid index into kSeries.
QString Utils::demoImagePath(int series, int n) {
    const demo::DemoSeries &s = demo::kSeries.at(series);
    return QString::fromLatin1(demo::kPathPrefix) + QString::fromLatin1(s.folder) + u'/' +
           QString::number(n) + u'_' + QString::fromLatin1(demo::kSopUidPrefix) +
           QString::number(s.sopNumbers.at(n - 1)) + u".jpg"_s;
}

QString Utils::demoReportText() {
    // Built once and joined anew on each call. Lines are separated by CRLF, with none after the
    // last line, which keeps its trailing tab.
    static const QStringList lines = {
        u"Lyon, le 1er octobre 2002"_s,
        u"Madame Claire D."_s,
        u"Née le 14/03/1957"_s,
        u"Adressée par le Docteur Henri Valmont"_s,
        u"PDS : 312 dGy·cm²"_s,
        u"Réf. RX/02-1989021"_s,
        u"BASSIN DE FACE"_s,
        u"HANCHE DROITE DE FACE ET PROFIL"_s,
        u"GENOU DROIT DE FACE ET PROFIL"_s,
        u"GENOUX EN CHARGE DE FACE"_s,
        u"INDICATION :"_s,
        u"Douleurs mécaniques du genou droit depuis six mois, sans notion de traumatisme."_s,
        u"RESULTATS :"_s,
        u"Bassin : pas d'anomalie osseuse décelable, articulations sacro-iliaques normales."_s,
        u"Hanche droite : interligne coxo-fémoral conservé, sans ostéophyte ni condensation."_s,
        u"Genou droit : pincement modéré de l'interligne fémoro-tibial interne."_s,
        u"Ostéophytes marginaux débutants des plateaux tibiaux et du condyle interne."_s,
        u"Pas d'épanchement articulaire visible sur le cliché de profil, ni de corps libre articulaire."_s,
        u"Articulation fémoro-patellaire de morphologie normale."_s,
        u"En charge, le pincement interne droit s'accentue discrètement."_s,
        u"Genou gauche sans anomalie notable en appui."_s,
        u"CONCLUSION :"_s,
        u"Gonarthrose fémoro-tibiale interne droite débutante."_s,
        u"Absence d'anomalie du bassin et de la hanche droite."_s,
        u"Un complément par IRM du genou droit pourra être discuté selon l'évolution."_s,
        u"Docteur Anne Ferrand\t"_s,
    };
    return lines.join(u"\r\n"_s);
}

ExamenPtr Utils::buildExamDemo() {
    auto exam = Examen::create();
    RecordSequence series;
    exam->set_m_dDateExamen(QDateTime(QDate(2002, 10, 1), QTime(0, 0)));
    exam->set_m_sContenuCompteRendu(demoReportText());
    exam->set_m_sNumeroExamen(QString::fromLatin1(demo::kExamNumber));

    // Creates a new series holding images 1 to count of the given table entry. The count must not
    // exceed that entry's sopNumbers, since demoImagePath() indexes them directly.
    const auto makeSeries = [](const QString &description, bool bookmarked, int seriesIndex, int count) {
        auto serie = SerieImage::create();
        serie->set_m_sDescription(description);
        serie->set_m_bBookmarked(bookmarked);
        RecordSequence images;
        for (int n = 1; n <= count; ++n)
            images.append(ImageResu::newImageResu(false, demoImagePath(seriesIndex, n)));
        serie->set_m_ListeImages(images);
        return serie;
    };

    // bBookmarksOnly is read once, at the start of the series.
    if (AppSettings::bBookmarksOnly())
        series.append(makeSeries(u"Bookmarks"_s, true, 0, demo::kBookmarkImages));
    for (int s = 0; s < int(demo::kSeries.size()); ++s)
        series.append(makeSeries(QString::fromLatin1(demo::kSeries.at(s).description), false, s,
                                 demo::kImagesPerSeries));
    exam->set_m_ListeSeries(series);
    return exam;
}

QList<ExamForListPtr> Utils::buildExamListForDemo() {
    return buildExamListFromFile(AppPaths::samplesDir() + u"/divers/examList.json"_s);
}

// A file that cannot be opened gives an empty list and a warning, so the caller sees the same
// result as for an empty sample.
QList<ExamForListPtr> Utils::buildExamListFromFile(const QString &path) {
    QList<ExamForListPtr> rows;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcDemo) << "demo exam list cannot be read:" << file.errorString();
        return rows;
    }
    constexpr qint64 maxBytes = 4 << 20;
    // Reads at most 4194305 bytes, one over the limit, so that buildExamListFromBytes() can
    // recognise an oversized file. The limits in both methods must stay equal: with a smaller one
    // here, a truncated file would be reported as a syntax error instead of as too large.
    const QByteArray bytes = file.read(maxBytes + 1);
    file.close();
    return buildExamListFromBytes(bytes);
}

QList<ExamForListPtr> Utils::buildExamListFromBytes(const QByteArray &bytes) {
    QList<ExamForListPtr> rows;
    constexpr qint64 maxBytes = 4 << 20;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (bytes.size() > maxBytes || error.error != QJsonParseError::NoError || !doc.isArray()) {
        qCWarning(lcDemo) << "demo exam list is malformed:"
                          << (bytes.size() > maxBytes ? u"too large"_s : error.errorString());
        return rows;
    }
    // Labels are fetched once and written into the row texts, so rows already built keep their
    // wording if the language changes later.
    const QString born = LocalizedStrings::text("LABEL_BORN");
    const QString num = LocalizedStrings::text("LABEL_NUM");
    const QString images = LocalizedStrings::text("LABEL_IMAGES");
    for (const QJsonValue &v : doc.array()) {
        const QJsonObject o = v.toObject();
        // The fields are checked by JSON type before conversion, because toString() and
        // toInteger() would turn a missing or mistyped value into an empty text or 0 without
        // complaint.
        const bool wellFormed =
            v.isObject() && o.value(u"patientNom"_s).isString() &&
            o.value(u"patientDateNaissance"_s).isString() && o.value(u"examenNumero"_s).isDouble() &&
            o.value(u"examenModalite"_s).isString() && o.value(u"examenNbImages"_s).isDouble() &&
            o.value(u"examenDate"_s).isString();
        if (!wellFormed) {
            qCWarning(lcDemo) << "demo exam list has a malformed record; list dropped";
            // One bad record discards the rows already built, so the caller gets the complete list
            // or none of it.
            return {};
        }
        // Rows hold display text, not raw values: an examenNumero of 42 becomes the number label,
        // a space and "42", while an image count of 12 becomes "12", a space and the images label.
        // The dates are taken over as written, without being parsed.
        auto row = ExamForList::create();
        row->set__patientNom(o.value(u"patientNom"_s).toString());
        row->set__patientDateNaissance(born + u' ' + o.value(u"patientDateNaissance"_s).toString());
        row->set__examenNumero(num + u' ' + QString::number(o.value(u"examenNumero"_s).toInteger()));
        row->set__examenModalite(o.value(u"examenModalite"_s).toString());
        row->set__examenNbImages(QString::number(o.value(u"examenNbImages"_s).toInteger()) + u' ' + images);
        row->set__examenDate(o.value(u"examenDate"_s).toString());
        rows.append(row);
    }
    return rows;
}

} // namespace mirelo

/*
 * Translates between the loosely typed payload of a view and the typed exam and context records,
 * and forms the title from the exam number. Reading goes by field name, writing builds new
 * records; no state is kept between calls.
 */
#include "views/ExamPayload.h"

#include "utils/LocalizedStrings.h"
#include "valueObjects/RecordJson.h"

namespace mirelo {

using namespace Qt::StringLiterals;

ExamenPtr ExamPayload::examen(const QVariant &payload) {
    return recordCast<Examen>(NamedFields::record(NamedFields::field(payload, u"_examen"_s)));
}

CustomContextPtr ExamPayload::context(const QVariant &payload) {
    const QVariant ctx = NamedFields::field(payload, u"_context"_s);
    // Anything that is neither a record nor a map gives null here; otherwise the reads below would
    // build a context of zeros out of nothing.
    if (!NamedFields::record(ctx) && ctx.metaType() != QMetaType::fromType<QVariantMap>())
        return {};
    const auto read = [&ctx](const QString &name) { return NamedFields::field(ctx, name); };
    auto c = CustomContext::create(read(u"_index"_s).toInt(), read(u"_tabBarVisible"_s).toBool(),
                                   read(u"_sRootUrl"_s).toString());
    // Set only when present: toInt() on an invalid variant gives 0, which would replace the new
    // context's own value.
    if (const QVariant v = read(u"_nbPopsToGetBackToBoard"_s); v.isValid())
        c->set__nbPopsToGetBackToBoard(v.toInt());
    if (const QVariant v = read(u"_indexPreviousSerie"_s); v.isValid())
        c->set__indexPreviousSerie(v.toInt());
    return c;
}

QVariant ExamPayload::make(const ExamenPtr &examen, const CustomContextPtr &context) {
    return QVariant::fromValue<RecordPtr>(CustomDataForView::create(examen, context));
}

CustomContextPtr ExamPayload::makeContext(int index, bool tabBarVisible, const QString &rootUrl,
                                          int nbPopsToGetBackToBoard, int indexPreviousSerie) {
    auto c = CustomContext::create(index, tabBarVisible, rootUrl);
    c->set__nbPopsToGetBackToBoard(nbPopsToGetBackToBoard);
    c->set__indexPreviousSerie(indexPreviousSerie);
    return c;
}

QString ExamPayload::title(const ExamenPtr &examen) {
    // Spaces are trimmed first, so " 1234 " gives "#1234", while " NULL " and a null exam both
    // give the unknown label.
    const QString number = examen ? examen->m_sNumeroExamen().value_or(QString()).trimmed() : QString();
    if (number.isEmpty() || number.compare(u"null"_s, Qt::CaseInsensitive) == 0)
        return u"#"_s + LocalizedStrings::text("LABEL_UNKNOWN");
    return u"#"_s + number;
}

} // namespace mirelo

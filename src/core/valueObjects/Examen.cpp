/*
 * Gives an exam its twelve-field layout, including the two fields that link it to other records:
 * the list of series and the patient. The table is built once and passed to the base by the
 * constructor, which adds no defaults of its own.
 */
#include "valueObjects/Examen.h"

namespace mirelo {

using namespace Qt::StringLiterals;

const RecordDescriptor &Examen::staticDescriptor() {
    // The third value of an entry names the record type that a list or record field holds and
    // stays empty for plain values. "Patient" is the name that Patient's own descriptor carries,
    // so a renaming has to reach both.
    static const RecordDescriptor descriptor(u"Examen"_s,
                                             {
                                                 {u"m_ListeSeries"_s, FieldKind::List, u"SerieImage"_s},
                                                 {u"m_Patient"_s, FieldKind::Record, u"Patient"_s},
                                                 {u"m_dDateExamen"_s, FieldKind::DateTime, {}},
                                                 {u"m_nReportStatus"_s, FieldKind::Integer, {}},
                                                 {u"m_sCheminCompteRendu"_s, FieldKind::Text, {}},
                                                 {u"m_sContenuCompteRendu"_s, FieldKind::Text, {}},
                                                 {u"m_sID"_s, FieldKind::Text, {}},
                                                 {u"m_sInstanceUid"_s, FieldKind::Text, {}},
                                                 {u"m_sNomModalite"_s, FieldKind::Text, {}},
                                                 {u"m_sNumeroExamen"_s, FieldKind::Text, {}},
                                                 {u"m_sProtocolDescription"_s, FieldKind::Text, {}},
                                                 {u"m_sRepertoireParent"_s, FieldKind::Text, {}},
                                             },
                                             [] { return RecordPtr(Examen::create()); });
    return descriptor;
}

Examen::Examen()
    : RecordOf(staticDescriptor()) {}

} // namespace mirelo

/*
 * Describes the five fields of the search payload, with patient and doctor details as two separate
 * nested records. Either may be null in a saved document, which RecordJson reads as an unset field
 * and not as an error.
 */
#include "valueObjects/SearchPayload.h"

namespace mirelo {

using namespace Qt::StringLiterals;

const RecordDescriptor &SearchPayload::staticDescriptor() {
    static const RecordDescriptor descriptor(
        u"SearchPayload"_s,
        {
            {u"firstCall"_s, FieldKind::Flag, {}},
            {u"modeRecherche"_s, FieldKind::Text, {}},
            {u"infosPatient"_s, FieldKind::Record, u"RecherchePatient"_s},
            {u"infosMedecin"_s, FieldKind::Record, u"RechercheMedecin"_s},
            {u"sInfosDossier"_s, FieldKind::Text, {}},
        },
        [] { return RecordPtr(SearchPayload::create()); });
    return descriptor;
}

SearchPayload::SearchPayload()
    : RecordOf(staticDescriptor()) {}

} // namespace mirelo

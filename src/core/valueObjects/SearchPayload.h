// Payload with which a sign-in screen opens the exam list.
#pragma once

#include "valueObjects/Record.h"

#include "valueObjects/RechercheMedecin.h"
#include "valueObjects/RecherchePatient.h"

namespace mirelo {

// The fields in wire order: kind, name, class of a nested record or of a list's items.
#define MIRELO_SEARCHPAYLOAD_FIELDS(F)                                                                       \
    F(Flag, firstCall, )                                                                                     \
    F(Text, modeRecherche, )                                                                                 \
    F(Record, infosPatient, RecherchePatient)                                                                \
    F(Record, infosMedecin, RechercheMedecin)                                                                \
    F(Text, sInfosDossier, )

class SearchPayload : public RecordOf<MIRELO_FIELD_COUNT(MIRELO_SEARCHPAYLOAD_FIELDS)> {
    MIRELO_RECORD_CLASS(SearchPayload, MIRELO_SEARCHPAYLOAD_FIELDS)

protected:
    SearchPayload();
};

using SearchPayloadPtr = QSharedPointer<SearchPayload>;

} // namespace mirelo

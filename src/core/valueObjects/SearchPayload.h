// Payload with which a sign-in screen opens the exam list.
#pragma once

#include "valueObjects/Record.h"

#include "valueObjects/RechercheMedecin.h"
#include "valueObjects/RecherchePatient.h"

namespace mirelo {

class SearchPayload : public RecordOf<5> {
    MIRELO_RECORD_CLASS(SearchPayload)

    MIRELO_FLAG(firstCall)
    MIRELO_TEXT(modeRecherche)
    MIRELO_RECORD_FIELD(infosPatient, RecherchePatient)
    MIRELO_RECORD_FIELD(infosMedecin, RechercheMedecin)
    MIRELO_TEXT(sInfosDossier)

protected:
    SearchPayload();
};

using SearchPayloadPtr = QSharedPointer<SearchPayload>;

} // namespace mirelo

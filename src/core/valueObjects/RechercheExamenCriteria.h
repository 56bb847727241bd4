// Criteria part of an exam search, built anew for every search.
#pragma once

#include "valueObjects/Record.h"

namespace mirelo {

// The thirteen macros follow the order of the table in staticDescriptor(), not the order in which
// buildSearchCriteria() writes them. Setters are called by name there, so that order is free,
// while macros and table have to change together.
class RechercheExamenCriteria : public RecordOf<13> {
    MIRELO_RECORD_CLASS(RechercheExamenCriteria)

    MIRELO_DATE(m_DebutDateDeNaissance)
    MIRELO_DATE(m_DebutDateExamen)
    MIRELO_DATE(m_FinDateDeNaissance)
    MIRELO_DATE(m_FinDateExamen)
    MIRELO_FLAG(m_bDisponible)
    MIRELO_FLAG(m_bRechJourDDN)
    MIRELO_FLAG(m_bRechJourDateExamen)
    MIRELO_FLAG(m_bRechPeriodeDDN)
    MIRELO_FLAG(m_bRechPeriodeDateExamen)
    MIRELO_TEXT(m_sModalite)
    MIRELO_TEXT(m_sNomPrenomPatient)
    MIRELO_TEXT(m_sNumeroExamen)
    MIRELO_TEXT(m_sStatut)

protected:
    // Protected like the other records' constructors; create() is the way in.
    RechercheExamenCriteria();
};

using RechercheExamenCriteriaPtr = QSharedPointer<RechercheExamenCriteria>;

} // namespace mirelo

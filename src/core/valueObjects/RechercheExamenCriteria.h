// Criteria part of an exam search, built anew for every search.
#pragma once

#include "valueObjects/Record.h"

namespace mirelo {

// The fields in wire order: kind, name, class of a nested record or of a list's items.
#define MIRELO_RECHERCHEEXAMENCRITERIA_FIELDS(F)                                                             \
    F(DateTime, m_DebutDateDeNaissance, )                                                                    \
    F(DateTime, m_DebutDateExamen, )                                                                         \
    F(DateTime, m_FinDateDeNaissance, )                                                                      \
    F(DateTime, m_FinDateExamen, )                                                                           \
    F(Flag, m_bDisponible, )                                                                                 \
    F(Flag, m_bRechJourDDN, )                                                                                \
    F(Flag, m_bRechJourDateExamen, )                                                                         \
    F(Flag, m_bRechPeriodeDDN, )                                                                             \
    F(Flag, m_bRechPeriodeDateExamen, )                                                                      \
    F(Text, m_sModalite, )                                                                                   \
    F(Text, m_sNomPrenomPatient, )                                                                           \
    F(Text, m_sNumeroExamen, )                                                                               \
    F(Text, m_sStatut, )

// Thirteen independent fields: writing a date leaves the flags as they are, and setting a flag
// fills in no date, so the code that builds a search has to write both. An invalid date-time is
// stored as absent. A text written as empty stays present, so an empty m_sModalite differs from
// one never written.
class RechercheExamenCriteria : public RecordOf<MIRELO_FIELD_COUNT(MIRELO_RECHERCHEEXAMENCRITERIA_FIELDS)> {
    // The list order fixes both the wire order and the field indices, so a new criterion belongs
    // at its wire position, not simply at the end.
    MIRELO_RECORD_CLASS(RechercheExamenCriteria, MIRELO_RECHERCHEEXAMENCRITERIA_FIELDS)

protected:
    // Takes no criteria: a new record has its flags false and its dates and texts absent until
    // they are written.
    RechercheExamenCriteria();
};

using RechercheExamenCriteriaPtr = QSharedPointer<RechercheExamenCriteria>;

} // namespace mirelo

// One exam found by a search.
#pragma once

#include "valueObjects/Record.h"

#include "valueObjects/PatientMed.h"

namespace mirelo {

// The fields in wire order: kind, name, class of a nested record or of a list's items.
#define MIRELO_EXAMENMED_FIELDS(F)                                                                           \
    F(Record, m_Patient, PatientMed)                                                                         \
    F(Flag, m_bEnAnomalie, )                                                                                 \
    F(Flag, m_bNonDispoDiffusion, )                                                                          \
    F(Flag, m_bObsolete, )                                                                                   \
    F(Flag, m_bPrescripteur, )                                                                               \
    F(Flag, m_bTraitant, )                                                                                   \
    F(DateTime, m_dDateExamen, )                                                                             \
    F(DateTime, m_dDateNaissancePatient, )                                                                   \
    F(Integer, m_nNbImages, )                                                                                \
    F(Integer, m_nNbSeries, )                                                                                \
    F(Integer, m_nStatus, )                                                                                  \
    F(Text, m_sID, )                                                                                         \
    F(Text, m_sIconAnomalie, )                                                                               \
    F(Text, m_sIconNonDispo, )                                                                               \
    F(Text, m_sIconPrescripteur, )                                                                           \
    F(Text, m_sIconTraitant, )                                                                               \
    F(Text, m_sLibelleAnomalie, )                                                                            \
    F(Text, m_sLibelleStatus, )                                                                              \
    F(Text, m_sNomModalite, )                                                                                \
    F(Text, m_sNumeroExamen, )

// The source ExamRows::build reads for each row of the exam list. It takes the patient's name and
// birth date from the nested m_Patient, not from m_dDateNaissancePatient, so an exam without a
// patient gives a row without a name even when that date is set. An m_sNumeroExamen holding the
// text "null" is shown as the unknown label, while an absent one leaves nothing after the number
// label.
class ExamenMed : public RecordOf<MIRELO_FIELD_COUNT(MIRELO_EXAMENMED_FIELDS)> {
    // ExamRows::build copies m_sNumeroExamen, m_sNomModalite and m_sID into the row by index. A
    // row nobody watches stores them without conversion, so these fields must keep the same kind
    // as their targets in ExamForList, which is Text.
    MIRELO_RECORD_CLASS(ExamenMed, MIRELO_EXAMENMED_FIELDS)

protected:
    // The five flags start false and the three integers 0, so an exam whose image count was never
    // written shows a count of 0.
    ExamenMed();
};

using ExamenMedPtr = QSharedPointer<ExamenMed>;

} // namespace mirelo

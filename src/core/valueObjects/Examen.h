// One exam: its patient, its series and its report.
#pragma once

#include "valueObjects/Record.h"

#include "valueObjects/Patient.h"
#include "valueObjects/SerieImage.h"

namespace mirelo {

// The fields in wire order: kind, name, class of a nested record or of a list's items.
#define MIRELO_EXAMEN_FIELDS(F)                                                                              \
    F(List, m_ListeSeries, SerieImage)                                                                       \
    F(Record, m_Patient, Patient)                                                                            \
    F(DateTime, m_dDateExamen, )                                                                             \
    F(Integer, m_nReportStatus, )                                                                            \
    F(Text, m_sCheminCompteRendu, )                                                                          \
    F(Text, m_sContenuCompteRendu, )                                                                         \
    F(Text, m_sID, )                                                                                         \
    F(Text, m_sInstanceUid, )                                                                                \
    F(Text, m_sNomModalite, )                                                                                \
    F(Text, m_sNumeroExamen, )                                                                               \
    F(Text, m_sProtocolDescription, )                                                                        \
    F(Text, m_sRepertoireParent, )

// The base takes its number of value slots from the field list: twelve entries, twelve slots. The
// Record constructor ends the program through qFatal if that number differs from the descriptor's
// field count. A new exam holds 0 in m_nReportStatus; its series list, patient, date and texts are
// absent, which is not the same as empty.
class Examen : public RecordOf<MIRELO_FIELD_COUNT(MIRELO_EXAMEN_FIELDS)> {
    // The same list feeds the descriptor in the .cpp, so adding or moving an entry there shifts
    // the indices on both sides together.
    MIRELO_RECORD_CLASS(Examen, MIRELO_EXAMEN_FIELDS)

protected:
    // Protected, so outside code cannot construct an exam directly.
    Examen();
};

using ExamenPtr = QSharedPointer<Examen>;

} // namespace mirelo

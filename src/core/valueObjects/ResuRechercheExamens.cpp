/*
 * Expands the header's field list here once; the constructor passes staticDescriptor() to
 * RecordOf.
 */
#include "valueObjects/ResuRechercheExamens.h"

namespace mirelo {

using namespace Qt::StringLiterals;

MIRELO_RECORD_DESCRIPTOR(ResuRechercheExamens, MIRELO_RESURECHERCHEEXAMENS_FIELDS)

ResuRechercheExamens::ResuRechercheExamens()
    : RecordOf(staticDescriptor()) {}

} // namespace mirelo

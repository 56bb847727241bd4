/*
 * Gathers the descriptors of the record kinds into one list and supplies the descriptor of
 * AppSettings, the kind without a class. Each class-backed kind is reached through its
 * staticDescriptor(), while AppSettings expands its field list here and has GenericRecord hold its
 * values. Descriptors are built on first use, so the list does not depend on the order in which
 * source files initialise their statics.
 */
#include "valueObjects/Record.h"

#include "valueObjects/Criteria.h"
#include "valueObjects/CustomContext.h"
#include "valueObjects/CustomDataForView.h"
#include "valueObjects/ExamForList.h"
#include "valueObjects/Examen.h"
#include "valueObjects/ExamenMed.h"
#include "valueObjects/ImageResu.h"
#include "valueObjects/LoginCredentials.h"
#include "valueObjects/Patient.h"
#include "valueObjects/PatientMed.h"
#include "valueObjects/RechercheExamenCriteria.h"
#include "valueObjects/RechercheMedecin.h"
#include "valueObjects/RecherchePatient.h"
#include "valueObjects/ResuRechercheExamens.h"
#include "valueObjects/RetourExamen.h"
#include "valueObjects/RetourMed.h"
#include "valueObjects/SearchPayload.h"
#include "valueObjects/SerieImage.h"

namespace mirelo {

using namespace Qt::StringLiterals;

namespace {
// The settings as a record kind of their own, so that "AppSettings" can be registered for the
// saved state like the other kinds. No screen payload carries one; it has no class of its own.
#define MIRELO_APPSETTINGS_FIELDS(F)                                                                         \
    F(Flag, bBookmarksOnly, )                                                                                \
    F(Flag, bDemoMode, )                                                                                     \
    F(Flag, bSSLFirst, )                                                                                     \
    F(Text, sServerURL, )                                                                                    \
    F(Integer, iNbImagesInCache, )                                                                           \
    F(Integer, iLanguageIndex, )

// The position of an entry in the field list is its value index: bBookmarksOnly is 0 and
// iLanguageIndex is 5, so reordering entries moves the values under any code that uses indexes.
const RecordDescriptor &appSettingsDescriptor() {
    // The factory names this function again, which is sound only because it runs after the static
    // is complete; calling it during construction would re-enter the initialisation, which is
    // undefined behaviour.
    static const RecordDescriptor descriptor(
        u"AppSettings"_s, {MIRELO_APPSETTINGS_FIELDS(MIRELO_FIELD_DESCRIPTOR_ENTRY)},
        [] { return RecordPtr(QSharedPointer<GenericRecord>::create(appSettingsDescriptor())); });
    return descriptor;
}
} // namespace

// Returns a new list on each call, but the pointers stay the same and refer to function-local
// statics, so callers must not delete them. A new kind needs its own entry here, since declaring
// its class does not add it.
QList<const RecordDescriptor *> RecordDescriptor::all() {
    return {
        &appSettingsDescriptor(),
        &Examen::staticDescriptor(),
        &SerieImage::staticDescriptor(),
        &ImageResu::staticDescriptor(),
        &Patient::staticDescriptor(),
        &RetourExamen::staticDescriptor(),
        &RetourMed::staticDescriptor(),
        &RechercheMedecin::staticDescriptor(),
        &RecherchePatient::staticDescriptor(),
        &RechercheExamenCriteria::staticDescriptor(),
        &ResuRechercheExamens::staticDescriptor(),
        &ExamenMed::staticDescriptor(),
        &PatientMed::staticDescriptor(),
        &ExamForList::staticDescriptor(),
        &CustomContext::staticDescriptor(),
        &CustomDataForView::staticDescriptor(),
        &SearchPayload::staticDescriptor(),
        &Criteria::staticDescriptor(),
        &LoginCredentials::staticDescriptor(),
    };
}

} // namespace mirelo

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

QList<const RecordDescriptor *> RecordDescriptor::all() {
    return {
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

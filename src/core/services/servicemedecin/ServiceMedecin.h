// ServiceMedecin: client proxy of the doctors' service: sign-in and exam search.
#pragma once

#include "services/soap/WebService.h"
#include "valueObjects/RechercheExamenCriteria.h"
#include "valueObjects/RechercheMedecin.h"
#include "valueObjects/RecherchePatient.h"

namespace mirelo {

class ServiceMedecin : public WebService {
    Q_OBJECT
public:
    static constexpr const char *kServiceName = "ServiceMedecin";
    static constexpr const char *kPortName = "BasicHttpBinding_IServiceMedecin";

    explicit ServiceMedecin(QObject *parent = nullptr);

    // Result: RetourMed.
    PendingCallPtr ConnexionMedecin(const QString &sIdentifiant, const QString &sPassword, bool bRadiologue);
    // Result: ResuRechercheExamens. Null records and an absent sInfosDossier are sent absent.
    PendingCallPtr RechercherExamens(const QString &modeRecherche, const RechercheExamenCriteriaPtr &criteres,
                                     const RechercheMedecinPtr &infosMedecin,
                                     const RecherchePatientPtr &infosPatient, const OptText &sInfosDossier,
                                     bool firstCall);
};

} // namespace mirelo

// ServiceConnexion: client proxy of the sign-in service of an exam or a patient file.
#pragma once

#include "services/soap/WebService.h"

namespace mirelo {

class ServiceConnexion : public WebService {
    Q_OBJECT
public:
    static constexpr const char *kServiceName = "ServiceConnexion";
    static constexpr const char *kPortName = "BasicHttpBinding_IServiceConnexion";

    explicit ServiceConnexion(QObject *parent = nullptr);

    // Result: RetourExamen.
    PendingCallPtr ConnexionPatient(const QString &sIdentifiant, const QString &sPassword,
                                    bool bBookmarksOnly, const QString &sIdExamen);
    // Result: RetourExamen. sDateNaissance is written "DD/MM/YYYY".
    PendingCallPtr ConnexionExamen(const QString &sNumeroExamen, const QString &sDateNaissance,
                                   bool bBookmarksOnly, const QString &sIdExamen);
};

} // namespace mirelo

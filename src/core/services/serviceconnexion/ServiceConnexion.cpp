/*
 * Offers the two sign-in calls as typed methods over the generic WebService. The constructor
 * passes on the service and port names and declares each operation with its result kind; a method
 * then pairs its arguments with their names and hands them to call. The caller must keep the
 * returned handle, since dropping the last one before the call settles aborts it.
 */
#include "services/serviceconnexion/ServiceConnexion.h"

namespace mirelo {

using namespace Qt::StringLiterals;

ServiceConnexion::ServiceConnexion(QObject *parent)
    : WebService(QString::fromLatin1(kServiceName), QString::fromLatin1(kPortName), parent) {
    // These operation names are repeated in the call made by each method, so a rename has to touch
    // both places.
    declareOperation(u"ConnexionPatient"_s, u"RetourExamen"_s);
    declareOperation(u"ConnexionExamen"_s, u"RetourExamen"_s);
}

PendingCallPtr ServiceConnexion::ConnexionPatient(const QString &sIdentifiant, const QString &sPassword,
                                                  bool bBookmarksOnly, const QString &sIdExamen) {
    return call(u"ConnexionPatient"_s, {{u"sIdentifiant"_s, sIdentifiant},
                                        {u"sPassword"_s, sPassword},
                                        {u"bBookmarksOnly"_s, bBookmarksOnly},
                                        {u"sIdExamen"_s, sIdExamen}});
}

PendingCallPtr ServiceConnexion::ConnexionExamen(const QString &sNumeroExamen, const QString &sDateNaissance,
                                                 bool bBookmarksOnly, const QString &sIdExamen) {
    return call(u"ConnexionExamen"_s, {{u"sNumeroExamen"_s, sNumeroExamen},
                                       {u"sDateNaissance"_s, sDateNaissance},
                                       {u"bBookmarksOnly"_s, bBookmarksOnly},
                                       {u"sIdExamen"_s, sIdExamen}});
}

} // namespace mirelo

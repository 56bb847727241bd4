/*
 * Offers the doctors' sign-in and the exam search as typed methods over the generic WebService.
 * The constructor declares each operation with the kind of record it returns, and the methods pack
 * their arguments by name into call. Optional search arguments go through a conversion first, so
 * that a missing one is not mistaken for an empty one.
 */
#include "services/servicemedecin/ServiceMedecin.h"

namespace mirelo {

using namespace Qt::StringLiterals;

namespace {
// Gives an invalid QVariant for a null record, because a QVariant wrapping a null pointer would
// still count as valid. The parameter type also makes every variant hold a RecordPtr, whichever
// record class was passed.
QVariant recordArgument(const RecordPtr &record) {
    return record ? QVariant::fromValue(record) : QVariant();
}
} // namespace

ServiceMedecin::ServiceMedecin(QObject *parent)
    : WebService(QString::fromLatin1(kServiceName), QString::fromLatin1(kPortName), parent) {
    declareOperation(u"RechercherExamens"_s, u"ResuRechercheExamens"_s);
    declareOperation(u"ConnexionMedecin"_s, u"RetourMed"_s);
}

PendingCallPtr ServiceMedecin::ConnexionMedecin(const QString &sIdentifiant, const QString &sPassword,
                                                bool bRadiologue) {
    return call(
        u"ConnexionMedecin"_s,
        {{u"sIdentifiant"_s, sIdentifiant}, {u"sPassword"_s, sPassword}, {u"bRadiologue"_s, bRadiologue}});
}

PendingCallPtr ServiceMedecin::RechercherExamens(const QString &modeRecherche,
                                                 const RechercheExamenCriteriaPtr &criteres,
                                                 const RechercheMedecinPtr &infosMedecin,
                                                 const RecherchePatientPtr &infosPatient,
                                                 const OptText &sInfosDossier, bool firstCall) {
    return call(u"RechercherExamens"_s, {{u"modeRecherche"_s, modeRecherche},
                                         {u"criteres"_s, recordArgument(criteres)},
                                         {u"infosMedecin"_s, recordArgument(infosMedecin)},
                                         {u"infosPatient"_s, recordArgument(infosPatient)},
                                         {u"sInfosDossier"_s, textVariant(sInfosDossier)},
                                         {u"firstCall"_s, firstCall}});
}

} // namespace mirelo

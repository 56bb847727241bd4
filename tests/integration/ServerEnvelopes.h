// The SOAP requests of the server tests that speak to the real binary: the sign-ins and the
// searches of a doctor and of a patient file, as the app writes them.
#pragma once

#include "SoapEnvelope.h"

#include <QString>

namespace mirelo::testing::envelopes {

using ::testing::soap::envelope;
using namespace Qt::StringLiterals;

using ::testing::soap::arg;

inline QByteArray patientEnvelope(const QString &id, const QString &password) {
    return envelope(u"ConnexionPatient"_s, arg(u"sIdentifiant"_s, id) + arg(u"sPassword"_s, password) +
                                               arg(u"bBookmarksOnly"_s, u"false"_s) +
                                               u"<sIdExamen i:nil=\"true\"/>"_s);
}

inline QByteArray examEnvelope(const QString &number, const QString &birth) {
    return envelope(u"ConnexionExamen"_s, arg(u"sNumeroExamen"_s, number) + arg(u"sDateNaissance"_s, birth) +
                                              arg(u"bBookmarksOnly"_s, u"false"_s) +
                                              u"<sIdExamen i:nil=\"true\"/>"_s);
}

inline QByteArray medecinEnvelope(const QString &id, const QString &password) {
    return envelope(u"ConnexionMedecin"_s, arg(u"sIdentifiant"_s, id) + arg(u"sPassword"_s, password) +
                                               arg(u"bRadiologue"_s, u"false"_s));
}

inline QByteArray doctorSearch(const QString &id, const QString &token) {
    QString criteria;
    for (const auto &[name, value] :
         {std::pair{u"m_bDisponible"_s, u"false"_s}, std::pair{u"m_bRechJourDDN"_s, u"false"_s},
          std::pair{u"m_bRechJourDateExamen"_s, u"false"_s}, std::pair{u"m_bRechPeriodeDDN"_s, u"false"_s},
          std::pair{u"m_bRechPeriodeDateExamen"_s, u"false"_s}})
        criteria += u"<a:"_s + name + u'>' + value + u"</a:"_s + name + u'>';
    return envelope(u"RechercherExamens"_s,
                    arg(u"modeRecherche"_s, u"MODE_PRESCRIPTEUR"_s) + u"<criteres>"_s + criteria +
                        u"</criteres><infosMedecin>"_s + u"<a:m_sIdentifiant>"_s + id +
                        u"</a:m_sIdentifiant>"_s + u"<a:m_sUserId>"_s + token +
                        u"</a:m_sUserId></infosMedecin>"_s +
                        u"<infosPatient i:nil=\"true\"/><sInfosDossier i:nil=\"true\"/>"_s +
                        arg(u"firstCall"_s, u"false"_s));
}

inline QByteArray dossierSearch(const QString &dossier) {
    QString criteria;
    for (const auto &[name, value] :
         {std::pair{u"m_bDisponible"_s, u"true"_s}, std::pair{u"m_bRechJourDDN"_s, u"false"_s},
          std::pair{u"m_bRechJourDateExamen"_s, u"false"_s}, std::pair{u"m_bRechPeriodeDDN"_s, u"false"_s},
          std::pair{u"m_bRechPeriodeDateExamen"_s, u"false"_s}})
        criteria += u"<a:"_s + name + u'>' + value + u"</a:"_s + name + u'>';
    return envelope(u"RechercherExamens"_s,
                    arg(u"modeRecherche"_s, u"MODE_DOSSIER"_s) + u"<criteres>"_s + criteria +
                        u"</criteres><infosMedecin i:nil=\"true\"/>"
                        "<infosPatient i:nil=\"true\"/>"_s +
                        arg(u"sInfosDossier"_s, dossier) + arg(u"firstCall"_s, u"true"_s));
}

} // namespace mirelo::testing::envelopes

// A RechercherExamens answer of a given number of exams, as a server writes it, and the service
// description it is decoded with: shared by the decoding and the exam-list benchmarks.
#pragma once

#include "services/soap/ServiceDescription.h"

#include <QByteArray>
#include <QFile>
#include <QUrl>

#include <optional>

namespace bench {

// Prepares both inputs of a SOAP decoding run in memory, so that no server takes part in what is
// timed. One function concatenates a whole envelope whose bytes depend on the exam count alone;
// the other parses a WSDL resource into the description such an envelope is decoded with. They
// share no state and can be called in either order, but decoding needs both results.
inline QByteArray searchAnswer(int exams) {
    QByteArray out;
    // Room for 2400 bytes an exam, 24 MB for 10,000, keeps the appends below from growing and
    // copying the buffer again and again.
    out.reserve(exams * 2400);
    out += "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
           "<RechercherExamensResponse xmlns=\"http://tempuri.org/\"><RechercherExamensResult "
           "xmlns:a=\"http://schemas.datacontract.org/2004/07/Zorvan.Services.Contracts\" "
           "xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\"><a:m_CodeRet>RET_OK</"
           "a:m_CodeRet><a:m_ListeExamens>";
    for (int i = 0; i < exams; ++i) {
        const QByteArray n = QByteArray::number(i);
        // Exam 901 becomes P901, E901 and 2024-901 with 1 image, since the image count wraps at
        // 900. The nil and empty elements, the character reference and the date with seven
        // decimals and an offset make the decoder handle more than plain text.
        out +=
            "<a:ExamenMed><a:m_Patient><a:m_dDateDeNaissance>1970-05-17T00:00:00</a:m_dDateDeNaissance>"
            "<a:m_sId>P" +
            n + "</a:m_sId><a:m_sNom>MARTIN</a:m_sNom><a:m_sNomComplet>MARTIN Jeanne " + n +
            "</a:m_sNomComplet><a:m_sPrenom>Jeanne</a:m_sPrenom><a:m_sSexe>F</a:m_sSexe></a:m_Patient>"
            "<a:m_bEnAnomalie>false</a:m_bEnAnomalie><a:m_bNonDispoDiffusion>false</a:m_bNonDispoDiffusion>"
            "<a:m_bObsolete>false</a:m_bObsolete><a:m_bPrescripteur>true</a:m_bPrescripteur>"
            "<a:m_bTraitant>false</a:m_bTraitant><a:m_dDateExamen>2024-03-05T14:30:15.1234567+01:00</"
            "a:m_dDateExamen>"
            "<a:m_dDateNaissancePatient>1970-05-17T00:00:00</a:m_dDateNaissancePatient>"
            "<a:m_nNbImages>" +
            QByteArray::number(i % 900) +
            "</a:m_nNbImages><a:m_nNbSeries>4</a:m_nNbSeries>"
            "<a:m_nStatus>2</a:m_nStatus><a:m_sID>E" +
            n +
            "</a:m_sID><a:m_sIconAnomalie i:nil=\"true\"/>"
            "<a:m_sIconNonDispo i:nil=\"true\"/><a:m_sIconPrescripteur>presc.png</a:m_sIconPrescripteur>"
            "<a:m_sIconTraitant "
            "i:nil=\"true\"/><a:m_sLibelleAnomalie/><a:m_sLibelleStatus>Valid&#233;</a:m_sLibelleStatus>"
            "<a:m_sNomModalite>CT</a:m_sNomModalite><a:m_sNumeroExamen>2024-" +
            n + "</a:m_sNumeroExamen></a:ExamenMed>";
    }
    // The total repeats the number of records written; with no exams the list is empty but the
    // document stays well formed.
    out += "</a:m_ListeExamens><a:m_bAvecFiltres>true</a:m_bAvecFiltres><a:m_bRechParDefaut>false</"
           "a:m_bRechParDefaut>"
           "<a:m_dateRechDefaut>2024-06-01T00:00:00Z</a:m_dateRechDefaut><a:m_nNbTotalExamens>" +
           QByteArray::number(exams) +
           "</a:m_nNbTotalExamens></RechercherExamensResult></RechercherExamensResponse>"
           "</s:Body></s:Envelope>";
    return out;
}

// The ServiceMedecin description of the test fixtures (resource :/fixtures/wsdl/medecin-single.wsdl).
inline std::optional<mirelo::ServiceDescription> medecinDescription() {
    using namespace Qt::StringLiterals;
    QFile wsdl(u":/fixtures/wsdl/medecin-single.wsdl"_s);
    if (!wsdl.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray doc = wsdl.readAll();
    // Has to come before parsing, or the parser would take in the literal placeholder. The host is
    // the one in the document URL passed below.
    doc.replace("{{BASE}}", "http://127.0.0.1");
    mirelo::DescriptionParser parser;
    if (!parser.addDocument(QUrl(u"http://127.0.0.1/ServiceMedecin.svc?wsdl"_s), doc))
        return std::nullopt;
    auto d = parser.build(u"ServiceMedecin"_s, u"BasicHttpBinding_IServiceMedecin"_s);
    if (!d)
        return std::nullopt;
    return *d;
}

} // namespace bench

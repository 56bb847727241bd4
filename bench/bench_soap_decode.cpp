// Decoding a RechercherExamens answer of 10,000 exams into records, against a bare
// QXmlStreamReader pass over the same bytes in the same run; the attribute pre-scan over that
// answer; and the refusal of a 2 MB answer that floods one element with 200,000 attributes (Qt's
// reader alone spends most of a minute on it), against the same bare pass.
#include "services/soap/ServiceDescription.h"
#include "services/soap/SoapAnswerDecoder.h"
#include "services/soap/XmlPrescan.h"
#include "valueObjects/ResuRechercheExamens.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstdio>

using namespace mirelo;
using namespace Qt::StringLiterals;

namespace {

QByteArray searchAnswer(int exams) {
    QByteArray out;
    out.reserve(exams * 2400);
    out += "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
           "<RechercherExamensResponse xmlns=\"http://tempuri.org/\"><RechercherExamensResult "
           "xmlns:a=\"http://schemas.datacontract.org/2004/07/Zorvan.Services.Contracts\" "
           "xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\"><a:m_CodeRet>RET_OK</"
           "a:m_CodeRet><a:m_ListeExamens>";
    for (int i = 0; i < exams; ++i) {
        const QByteArray n = QByteArray::number(i);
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
    out += "</a:m_ListeExamens><a:m_bAvecFiltres>true</a:m_bAvecFiltres><a:m_bRechParDefaut>false</"
           "a:m_bRechParDefaut>"
           "<a:m_dateRechDefaut>2024-06-01T00:00:00Z</a:m_dateRechDefaut><a:m_nNbTotalExamens>" +
           QByteArray::number(exams) +
           "</a:m_nNbTotalExamens></RechercherExamensResult></RechercherExamensResponse>"
           "</s:Body></s:Envelope>";
    return out;
}

template<typename F> double bestMs(int runs, F f) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QFile wsdl(u":/fixtures/wsdl/medecin-single.wsdl"_s);
    if (!wsdl.open(QIODevice::ReadOnly))
        return 1;
    QByteArray doc = wsdl.readAll();
    doc.replace("{{BASE}}", "http://127.0.0.1");
    DescriptionParser parser;
    if (!parser.addDocument(QUrl(u"http://127.0.0.1/ServiceMedecin.svc?wsdl"_s), doc)) {
        fprintf(stderr, "cannot read the description\n");
        return 1;
    }
    const auto description = parser.build(u"ServiceMedecin"_s, u"BasicHttpBinding_IServiceMedecin"_s);
    if (!description) {
        fprintf(stderr, "%s\n", qPrintable(description.error()));
        return 1;
    }
    const OperationInfo op = description->operations.value(u"RechercherExamens"_s);
    const QByteArray body = searchAnswer(10000);

    // Check once that the decoding is complete before timing it.
    const auto check =
        SoapAnswerDecoder::decode(body, *description, op, ResuRechercheExamens::staticDescriptor());
    const auto resu = qSharedPointerObjectCast<ResuRechercheExamens>(check.record);
    if (!resu || resu->m_ListeExamens()->size() != 10000) {
        fprintf(stderr, "decoding failed: %s\n", qPrintable(check.fault.faultString));
        return 1;
    }

    qint64 tokens = 0;
    const int runs = 5;
    const double baseline = bestMs(runs, [&] {
        QXmlStreamReader r(body);
        while (!r.atEnd()) {
            r.readNext();
            ++tokens;
        }
    });
    const double value = bestMs(runs, [&] {
        const auto a =
            SoapAnswerDecoder::decode(body, *description, op, ResuRechercheExamens::staticDescriptor());
        if (!a.record)
            std::abort();
    });
    printf("answer: %.1f MB, 10000 exams\n", body.size() / 1048576.0);
    printf("RESULT soap_decode_10000_exams value=%.1f ms baseline=%.1f ratio=%.2f\n", value, baseline,
           value / baseline);

    const double prescan = bestMs(runs, [&] {
        if (!XmlPrescan::check(body).isEmpty())
            std::abort();
    });
    printf("RESULT soap_prescan_10000_exams value=%.1f ms baseline=%.1f ratio=%.3f\n", prescan, baseline,
           prescan / baseline);

    QByteArray flood =
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><a:m_CodeRet";
    for (int i = 0; i < 200000; ++i)
        flood += " x" + QByteArray::number(i) + "=\"\"";
    flood += "/></s:Body></s:Envelope>";
    const double refused = bestMs(runs, [&] {
        const auto a =
            SoapAnswerDecoder::decode(flood, *description, op, ResuRechercheExamens::staticDescriptor());
        if (a.kind != SoapAnswerDecoder::Answer::Unreadable)
            std::abort();
    });
    printf("flood: %.1f MB, 200000 attributes\n", flood.size() / 1048576.0);
    printf("RESULT soap_refuse_attribute_flood value=%.4f ms baseline=%.1f ratio=%.6f\n", refused, baseline,
           refused / baseline);

    // Just within the bound: 2 MB of elements with 256 attributes each, which the reader accepts.
    QByteArray heavy = "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Header>";
    QByteArray attributes;
    for (int i = 0; i < XmlPrescan::kMaxAttributesPerElement - 1; ++i)
        attributes += " x" + QByteArray::number(i) + "=\"\"";
    while (heavy.size() < 2 * 1024 * 1024)
        heavy += "<h" + attributes + "/>";
    heavy += "</s:Header><s:Body/></s:Envelope>";
    const double withinBound = bestMs(runs, [&] {
        const auto a =
            SoapAnswerDecoder::decode(heavy, *description, op, ResuRechercheExamens::staticDescriptor());
        if (a.kind != SoapAnswerDecoder::Answer::Unreadable) // an empty body
            std::abort();
    });
    printf("RESULT soap_decode_2mb_of_255_attribute_elements value=%.1f ms baseline=%.1f ratio=%.3f\n",
           withinBound, baseline, withinBound / baseline);
    return tokens > 0 ? 0 : 1;
}

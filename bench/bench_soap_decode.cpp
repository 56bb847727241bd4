// Decoding a RechercherExamens answer of 10,000 exams into records, against a bare
// QXmlStreamReader pass over the same bytes in the same run; the attribute pre-scan over that
// answer; and the refusal of a 2 MB answer that floods one element with 200,000 attributes (Qt's
// reader alone spends most of a minute on it), against the same bare pass.
#include "services/soap/ServiceDescription.h"
#include "services/soap/SoapAnswerDecoder.h"
#include "services/soap/SoapEnvelope.h"
#include "services/soap/XmlPrescan.h"
#include "valueObjects/ResuRechercheExamens.h"

#include "Measure.h"
#include "SearchAnswer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstdio>

using namespace mirelo;
using namespace Qt::StringLiterals;

namespace {

// Median of the runs, in milliseconds; the spread goes to stderr.
template<typename F> double medianMs(const char *what, int runs, F f) {
    QList<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        ms << t.nsecsElapsed() / 1e6;
    }
    std::sort(ms.begin(), ms.end());
    fprintf(stderr, "  %s: %.1f..%.1f ms over %d runs\n", what, ms.first(), ms.last(), runs);
    return ms.at(ms.size() / 2);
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
    const QByteArray body = bench::searchAnswer(10000);

    // Check once that the decoding is complete before timing it.
    const auto check =
        SoapAnswerDecoder::decode(body, *description, op, ResuRechercheExamens::staticDescriptor());
    const auto resu = recordCast<ResuRechercheExamens>(check.record);
    if (!resu || resu->m_ListeExamens()->size() != 10000) {
        fprintf(stderr, "decoding failed: %s\n", qPrintable(check.fault.faultString));
        return 1;
    }

    qint64 tokens = 0;
    const int runs = bench::rounds(7);
    const auto barePass = [&] {
        QXmlStreamReader r(body);
        while (!r.atEnd()) {
            r.readNext();
            ++tokens;
        }
    };
    printf("answer: %.1f MB, 10000 exams\n", body.size() / 1048576.0);
    bench::compare(
        "soap_decode_10000_exams", bench::rounds(15),
        [&] {
            const auto a =
                SoapAnswerDecoder::decode(body, *description, op, ResuRechercheExamens::staticDescriptor());
            if (!a.record)
                std::abort();
        },
        barePass);
    // The baseline of the figures below, as before: the bare pass alone, median of its runs.
    const double baseline = medianMs("bare QXmlStreamReader pass", runs, barePass);

    const double prescan = medianMs("attribute pre-scan", runs, [&] {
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
    const double refused = medianMs("refusing the attribute flood", runs, [&] {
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
    const double withinBound = medianMs("2 MB of elements within the bound", runs, [&] {
        const auto a =
            SoapAnswerDecoder::decode(heavy, *description, op, ResuRechercheExamens::staticDescriptor());
        if (a.kind != SoapAnswerDecoder::Answer::Unreadable) // an empty body
            std::abort();
    });
    printf("RESULT soap_decode_2mb_of_255_attribute_elements value=%.1f ms baseline=%.1f ratio=%.3f\n",
           withinBound, baseline, withinBound / baseline);

    // The dates alone: 30,000 values without offset (three per exam), read by the decoder's
    // parser, against building each as a local-time value, which asks the C library for the
    // time zone every time.
    QStringList dates;
    for (int i = 0; i < 30000; ++i)
        dates << QDate(1930, 1, 1).addDays(i % 3000).toString(u"yyyy-MM-dd"_s) + u"T00:00:00"_s;
    qint64 sum = 0;
    const double localMs = medianMs("local-time value per date", runs, [&] {
        for (const QString &d : std::as_const(dates))
            sum += QDateTime(QDate::fromString(d.left(10), u"yyyy-MM-dd"_s), QTime(0, 0), Qt::LocalTime)
                       .offsetFromUtc();
    });
    const double parseMs = medianMs("parseDateTime", runs, [&] {
        for (const QString &d : std::as_const(dates))
            sum += wire::readDateTime(d).offsetFromUtc();
    });
    printf("RESULT soap_dates_30000_without_offset value=%.1f ms baseline=%.1f ratio=%.3f\n", parseMs,
           localMs, parseMs / localMs);
    fprintf(stderr, "checksum %lld\n", static_cast<long long>(sum));
    return tokens > 0 ? 0 : 1;
}

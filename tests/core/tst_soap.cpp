// The SOAP client against a loopback server: descriptions in both published forms, what the
// client sends, how answers decode, and how every failure maps to a fault.
#include "SoapTestServer.h"
#include "TestCertificates.h"

#include "services/serviceconnexion/ServiceConnexion.h"
#include "services/servicemedecin/ServiceMedecin.h"
#include "services/soap/SoapEnvelope.h"
#include "utils/Network.h"
#include "utils/Promise.h"
#include "valueObjects/ExamenMed.h"
#include "valueObjects/ImageResu.h"
#include "valueObjects/Patient.h"
#include "valueObjects/PatientMed.h"
#include "valueObjects/ResuRechercheExamens.h"
#include "valueObjects/RetourExamen.h"
#include "valueObjects/RetourMed.h"
#include "valueObjects/SerieImage.h"
#include "wire/WireLexicon.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <ctime>

using namespace mirelo;
using namespace testing;
using namespace Qt::StringLiterals;

namespace {
// Members of the records are expected in this namespace, while the operation element and its
// direct parameters are expected in kTempuri. A check on ns has to pick the one that fits the
// level of the element.
const QString kDc = u"http://schemas.datacontract.org/2004/07/Zorvan.Services.Contracts"_s;
const QString kTempuri = u"http://tempuri.org/"_s;
// Upper bound in milliseconds for one wait, not a delay, because a wait ends as soon as its
// condition holds. It must stay well above the 300 ms transfer timeout that timeout() sets, or
// that test would give up before the fault arrives.
constexpr int kWait = 10000;

// Starts the call and returns its handle without waiting. The caller has to keep the handle,
// because dropping the last one aborts the call, as droppedCallIsAborted() shows. The empty last
// argument is deliberate: descriptionForms() checks that it goes out as an empty element and not
// as nil.
PendingCallPtr signIn(ServiceConnexion &proxy, bool bookmarks = false) {
    return proxy.ConnexionPatient(u"PAT001"_s, u"s3cret"_s, bookmarks, u""_s);
}

} // namespace

// A macro and not a function, because QTRY_VERIFY_WITH_TIMEOUT leaves the enclosing function on
// failure. In a helper it would leave only the helper, and the test would go on with an unfinished
// call. The wait also runs the event loop, without which the network traffic makes no progress.
#define WAIT_CALL(call) QTRY_VERIFY_WITH_TIMEOUT((call)->isFinished(), kWait)

// Qt Test runs the private slots in the order of their declaration and calls each one with a _data
// partner once per row of that partner. Tests that talk to a server build their own server and
// proxy. The settings in Network and the TZ variable belong to the whole process, so a test that
// changes them has to put them back.
class TestSoap : public QObject {
    Q_OBJECT

private slots:
    void descriptionForms_data();
    void descriptionForms();
    void searchRequest_data();
    void searchRequest();
    void decodesExamAnswer();
    void decodesSearchAnswer();
    void answerFaults_data();
    void answerFaults();
    void elementTextForms_data();
    void elementTextForms();
    void tooLargeAnswer();
    void descriptionFaults_data();
    void descriptionFaults();
    void refusedPort();
    void timeout();
    void callsWaitForDescription();
    void listenerHearsBeforeHandle();
    void droppedCallIsAborted_data();
    void droppedCallIsAborted();
    void tls();
    void dateTimeForms_data();
    void dateTimeForms();
    void localDatesInEveryZone_data();
    void localDatesInEveryZone();
    void unqualifiedSchema();
    void requiredElementWithoutValue();
};

namespace {
// The search operation's description, edited to show another schema style.
Result<ServiceDescription> editedMedecinDescription(const QByteArray &from, const QByteArray &to) {
    // The fixture holds a {{BASE}} marker where a running server's address would stand. No server
    // runs here, so a fixed loopback address fills it.
    QByteArray doc = fixture(u"wsdl/medecin-single.wsdl"_s);
    doc.replace("{{BASE}}", "http://127.0.0.1");
    // The replacement does nothing when the text is not found, so the from argument must match the
    // fixture byte for byte, spaces and attribute order included.
    doc.replace(from, to);
    DescriptionParser parser;
    // Only the error of the result is used. References to further documents are not followed, so
    // the fixture has to hold the whole description by itself.
    auto refs = parser.addDocument(QUrl(u"http://127.0.0.1/ServiceMedecin.svc?wsdl"_s), doc);
    if (!refs)
        return makeError(refs.error());
    return parser.build(u"ServiceMedecin"_s, u"BasicHttpBinding_IServiceMedecin"_s);
}

// Arguments for SoapEnvelope::write() without a proxy, named and ordered as searchRequest()
// expects them on the wire. The two empty QVariants stand for absent records, and
// requiredElementWithoutValue() depends on infosPatient being one of them.
QList<SoapArgument> searchArguments() {
    return {{u"modeRecherche"_s, u"MODE_DOSSIER"_s},
            {u"criteres"_s, QVariant::fromValue(RecordPtr(RechercheExamenCriteria::create()))},
            {u"infosMedecin"_s, QVariant()},
            {u"infosPatient"_s, QVariant()},
            {u"sInfosDossier"_s, u"F1"_s},
            {u"firstCall"_s, false}};
}
} // namespace

void TestSoap::descriptionForms_data() {
    // The form travels as an int and is cast back to SoapTestServer::Form in the test. The fetched
    // column lists the exact GET targets, path and query, that loading the description may cause:
    // four for the split form, one for the single document.
    QTest::addColumn<int>("form");
    QTest::addColumn<QStringList>("fetched");
    QTest::newRow("split WCF form") << int(SoapTestServer::Split)
                                    << QStringList{u"/ServiceConnexion.svc?wsdl"_s,
                                                   u"/ServiceConnexion.svc?xsd=xsd0"_s,
                                                   u"/ServiceConnexion.svc?xsd=xsd1"_s,
                                                   u"/ServiceConnexion.svc?xsd=xsd2"_s};
    QTest::newRow("single document") << int(SoapTestServer::Single)
                                     << QStringList{u"/ServiceConnexion.svc?wsdl"_s};
}

void TestSoap::descriptionForms() {
    QFETCH(int, form);
    QFETCH(QStringList, fetched);
    SoapTestServer server;
    server.form = SoapTestServer::Form(form);
    // Scripted answers are looked up by operation name. An operation without an entry is answered
    // with a SOAP fault in HTTP 500, which listenerHearsBeforeHandle() uses on purpose.
    server.answers.insert(u"ConnexionPatient"_s,
                          HttpAnswer::xml(fixture(u"answers/connexion-patient-ok.xml"_s)));
    QVERIFY(server.start());
    ServiceConnexion proxy;
    proxy.setWsdl(server.baseUrl() + u"/ServiceConnexion.svc?wsdl"_s);
    const PendingCallPtr call = signIn(proxy);
    QVERIFY(!call->isFinished()); // never settled inside the call
    WAIT_CALL(call);
    QVERIFY2(!call->isFault(), qPrintable(call->fault().faultString));

    // The parts of a split description may be fetched in whatever order, so both lists are sorted
    // before they are compared. A part fetched twice still fails the test, since the lists would
    // then differ in length.
    QStringList gets;
    for (const HttpRequest &r : server.requests())
        if (r.method == "GET")
            gets << QString::fromUtf8(r.target);
    gets.sort();
    fetched.sort();
    QCOMPARE(gets, fetched);

    const QList<HttpRequest> posts = server.posts();
    QCOMPARE(posts.size(), 1);
    const HttpRequest &post = posts.first();
    QCOMPARE(post.target, QByteArray("/ServiceConnexion.svc")); // the soap:address, not the SOAP 1.2 port
    // The quotes are part of the expected header value: SOAP 1.1 sends the action as a quoted
    // string.
    QCOMPARE(post.header("soapaction"),
             QByteArray("\"http://tempuri.org/IServiceConnexion/ConnexionPatient\""));
    QVERIFY(post.header("content-type").startsWith("text/xml"));
    const XmlElement op = sentOperation(post.body);
    QCOMPARE(op.name, u"ConnexionPatient"_s);
    QCOMPARE(op.ns, kTempuri);
    // The comparison covers the order as well as the names, since the parameters form a sequence
    // in the schema and have to be sent in that order.
    QCOMPARE(op.childNames(),
             (QStringList{u"sIdentifiant"_s, u"sPassword"_s, u"bBookmarksOnly"_s, u"sIdExamen"_s}));
    QCOMPARE(op.child(u"sIdentifiant"_s)->text, u"PAT001"_s);
    QCOMPARE(op.child(u"sIdentifiant"_s)->ns, kTempuri);
    QCOMPARE(op.child(u"bBookmarksOnly"_s)->text, u"false"_s);
    // QCOMPARE treats a null and an empty QString as equal, so this line alone would also accept a
    // nil element. The check of the nil flag below tells the two apart.
    QCOMPARE(op.child(u"sIdExamen"_s)->text, QString());
    QVERIFY(!op.child(u"sIdExamen"_s)->nil); // the empty text is sent as an empty element

    // The answer has to decode to the same record whichever form the description came in, so these
    // checks are the same for both rows.
    const auto retour = recordCast<RetourExamen>(call->result());
    QVERIFY(retour);
    QCOMPARE(retour->m_CodeRet(), OptText(u"RET_OK"_s));
    QCOMPARE(retour->m_Examen()->m_ListeSeriesItems().size(), 2);
}

void TestSoap::searchRequest_data() {
    // The documents column is the number of GETs that loading the description takes: six when it
    // is spread over imported and included parts, one when it is a single file.
    QTest::addColumn<int>("form");
    QTest::addColumn<int>("documents");
    QTest::newRow("split with wsdl:import and xs:include") << int(SoapTestServer::Split) << 6;
    QTest::newRow("single document") << int(SoapTestServer::Single) << 1;
}

void TestSoap::searchRequest() {
    QFETCH(int, form);
    QFETCH(int, documents);
    SoapTestServer server;
    server.form = SoapTestServer::Form(form);
    server.answers.insert(u"RechercherExamens"_s,
                          HttpAnswer::xml(fixture(u"answers/rechercher-examens-ok.xml"_s)));
    QVERIFY(server.start());
    ServiceMedecin proxy;
    proxy.setWsdl(server.baseUrl() + u"/ServiceMedecin.svc?wsdl"_s);

    auto criteria = RechercheExamenCriteria::create();
    // The fixed offset of 3600 seconds makes the expected text independent of the machine's time
    // zone. The value must go out with its own offset, as 12:00:00+01:00, and not be converted to
    // 11:00:00Z.
    const QDateTime birth(QDate(1970, 5, 17), QTime(12, 0), Qt::OffsetFromUTC, 3600);
    criteria->set_m_DebutDateDeNaissance(birth);
    criteria->set_m_FinDateDeNaissance(birth);
    criteria->set_m_DebutDateExamen(QDateTime(QDate(2024, 3, 5), QTime(12, 0), Qt::UTC));
    criteria->set_m_bDisponible(true);
    criteria->set_m_bRechPeriodeDDN(true);
    // The word NULL is ordinary text here and must reach the server as such. A writer that took it
    // for an absent value would send nil and change the search.
    criteria->set_m_sNumeroExamen(u"NULL"_s);
    // An empty text is a value, unlike a member that was not set. It must go out as an empty
    // element, while the untouched m_sModalite goes out as nil; both are checked below.
    criteria->set_m_sStatut(u""_s);
    auto doctor = RechercheMedecin::create();
    doctor->set_m_CodeRet(u"RET_OK"_s);
    doctor->set_m_sIdentifiant(u"DOC1"_s);
    doctor->set_m_sUserId(u"u-17"_s);

    // The empty braces and std::nullopt are the two ways to pass nothing, one for a record and one
    // for a text. Both parameters must still appear in the request, marked nil.
    const PendingCallPtr call =
        proxy.RechercherExamens(u"MODE_PRESCRIPTEUR"_s, criteria, doctor, {}, std::nullopt, true);
    WAIT_CALL(call);
    QVERIFY2(!call->isFault(), qPrintable(call->fault().faultString));
    // Whatever is not a POST was a request for a part of the description, so the difference is the
    // number of documents fetched.
    QCOMPARE(server.requests().size() - server.posts().size(), documents);

    const HttpRequest post = server.posts().first();
    QCOMPARE(post.header("soapaction"),
             QByteArray("\"http://tempuri.org/IServiceMedecin/RechercherExamens\""));
    const XmlElement op = sentOperation(post.body);
    QCOMPARE(op.childNames(), (QStringList{u"modeRecherche"_s, u"criteres"_s, u"infosMedecin"_s,
                                           u"infosPatient"_s, u"sInfosDossier"_s, u"firstCall"_s}));
    QCOMPARE(op.child(u"modeRecherche"_s)->text, u"MODE_PRESCRIPTEUR"_s);
    QVERIFY(op.child(u"infosPatient"_s)->nil);  // nillable record: xsi:nil
    QVERIFY(op.child(u"sInfosDossier"_s)->nil); // nillable text: xsi:nil
    QCOMPARE(op.child(u"firstCall"_s)->text, u"true"_s);

    // The pointer refers into op, which has to outlive it. The same holds for m further down.
    const XmlElement *c = op.child(u"criteres"_s);
    // Absent date-times are optional and not nillable: left out. The rest in schema order.
    QCOMPARE(c->childNames(),
             (QStringList{u"m_DebutDateDeNaissance"_s, u"m_DebutDateExamen"_s, u"m_FinDateDeNaissance"_s,
                          u"m_bDisponible"_s, u"m_bRechJourDDN"_s, u"m_bRechJourDateExamen"_s,
                          u"m_bRechPeriodeDDN"_s, u"m_bRechPeriodeDateExamen"_s, u"m_sModalite"_s,
                          u"m_sNomPrenomPatient"_s, u"m_sNumeroExamen"_s, u"m_sStatut"_s}));
    QCOMPARE(c->child(u"m_DebutDateDeNaissance"_s)->text, u"1970-05-17T12:00:00+01:00"_s);
    QCOMPARE(c->child(u"m_FinDateDeNaissance"_s)->text, u"1970-05-17T12:00:00+01:00"_s);
    QCOMPARE(c->child(u"m_DebutDateExamen"_s)->text, u"2024-03-05T12:00:00Z"_s);
    QCOMPARE(c->child(u"m_bDisponible"_s)->text, u"true"_s);
    // Members that were never set are still sent: a boolean with its initial false, a text as nil.
    // Only the date-times may be left out.
    QCOMPARE(c->child(u"m_bRechJourDDN"_s)->text, u"false"_s);
    QVERIFY(c->child(u"m_sModalite"_s)->nil);
    QCOMPARE(c->child(u"m_sNumeroExamen"_s)->text, u"NULL"_s);
    QVERIFY(!c->child(u"m_sStatut"_s)->nil);
    // The record's members have to be in the data contract namespace, although their parent
    // criteres belongs to the operations schema.
    QCOMPARE(c->child(u"m_sStatut"_s)->ns, kDc);
    const XmlElement *m = op.child(u"infosMedecin"_s);
    QCOMPARE(m->childNames(),
             (QStringList{u"m_CodeRet"_s, u"m_sIdentifiant"_s, u"m_sNom"_s, u"m_sPrenom"_s, u"m_sUserId"_s}));
    QCOMPARE(m->child(u"m_sUserId"_s)->text, u"u-17"_s);
    // Nothing set the doctor's name in this test, so it has to arrive as nil and not be dropped
    // from the record.
    QVERIFY(m->child(u"m_sNom"_s)->nil);
}

void TestSoap::decodesExamAnswer() {
    SoapTestServer server;
    server.answers.insert(u"ConnexionPatient"_s,
                          HttpAnswer::xml(fixture(u"answers/connexion-patient-ok.xml"_s)));
    QVERIFY(server.start());
    ServiceConnexion proxy;
    proxy.setWsdl(server.baseUrl() + u"/ServiceConnexion.svc?wsdl"_s);
    const PendingCallPtr call = signIn(proxy);
    WAIT_CALL(call);
    // recordCast gives null when the record is of another type, so the result is checked before
    // its first use.
    const auto r = recordCast<RetourExamen>(call->result());
    QVERIFY(r);
    QCOMPARE(r->m_bExamenUniqueEnModeDossier(), true);
    QCOMPARE(r->m_sExceptionMsg(), OptText(u""_s)); // empty element: empty text
    QCOMPARE(r->m_sPassword(), OptText());          // nil: absent
    QCOMPARE(r->m_sIdentifiant(), OptText(u"PAT001"_s));
    const ExamenPtr exam = r->m_Examen();
    QCOMPARE(exam->m_nReportStatus(), 2);
    QCOMPARE(exam->m_sCheminCompteRendu(), OptText());
    QCOMPARE(exam->m_sContenuCompteRendu(), OptText(u"<p>Compte rendu</p>"_s));
    QCOMPARE(exam->m_sInstanceUid(), OptText()); // missing element keeps its initial value
    const QDateTime date = exam->m_dDateExamen();
    // The offset written in the answer is kept, not normalised. With 3600 seconds, the wall clock
    // 14:30:15.123 names the instant 13:30:15.123 UTC, which the next line checks.
    QCOMPARE(date.offsetFromUtc(), 3600);
    QCOMPARE(date.toUTC(), QDateTime(QDate(2024, 3, 5), QTime(13, 30, 15, 123), Qt::UTC));
    // The expected birth date is midnight in the zone of the machine that runs the test, so the
    // check is not tied to one particular zone.
    QCOMPARE(exam->m_Patient()->m_dDateDeNaissance(),
             QDateTime(QDate(1970, 5, 17), QTime(0, 0), Qt::LocalTime));
    QCOMPARE(exam->m_Patient()->m_sNom(), OptText(u"MARTIN"_s));
    const auto series = exam->m_ListeSeriesItems();
    QCOMPARE(series.size(), 2);
    QVERIFY(series.at(0));
    QCOMPARE(series.at(0)->m_sDescription(), OptText(u"Bookmarks"_s));
    QCOMPARE(series.at(1)->m_ListeImages()->size(), 0); // an empty list is a list, not absent
    const auto images = series.at(0)->m_ListeImagesItems();
    QCOMPARE(images.size(), 2);
    QCOMPARE(images.at(0)->m_bBookmarked(), true);
    // The two images differ on purpose in this field: the first has no value, the second has an
    // empty one. The decoder must keep that difference, since OptText() and OptText(u""_s) are
    // distinct values.
    QCOMPARE(images.at(0)->m_sCheminCompletModeWado(), OptText());
    QCOMPARE(images.at(1)->m_sCheminCompletModeWado(), OptText(u""_s));
    QCOMPARE(images.at(1)->m_nIndexDansLaSerie(), 1);
    QCOMPARE(images.at(1)->m_sCheminCompletSaufRacine(), OptText(u"/ImagesZorvan/e1/s_1/im1.jpg"_s));
}

void TestSoap::decodesSearchAnswer() {
    SoapTestServer server;
    server.answers.insert(u"RechercherExamens"_s,
                          HttpAnswer::xml(fixture(u"answers/rechercher-examens-ok.xml"_s)));
    server.answers.insert(u"ConnexionMedecin"_s,
                          HttpAnswer::xml(fixture(u"answers/connexion-medecin-ok.xml"_s)));
    QVERIFY(server.start());
    ServiceMedecin proxy;
    proxy.setWsdl(server.baseUrl() + u"/ServiceMedecin.svc?wsdl"_s);
    // Both calls start before either is waited for, so they are under way together and each handle
    // has to receive the answer of its own operation.
    const PendingCallPtr signInCall = proxy.ConnexionMedecin(u"DOC1"_s, u"pw"_s, true);
    const PendingCallPtr search = proxy.RechercherExamens(
        u"MODE_RADIOLOGUE"_s, RechercheExamenCriteria::create(), {}, {}, u"F1"_s, false);
    WAIT_CALL(signInCall);
    WAIT_CALL(search);
    // The first POST has to be the sign-in, because calls go out in the order in which they were
    // made even when they wait for the description. The true passed as the third argument must
    // arrive as bRadiologue.
    const XmlElement sentSignIn = sentOperation(server.posts().at(0).body);
    QCOMPARE(sentSignIn.child(u"bRadiologue"_s)->text, u"true"_s);

    const auto med = recordCast<RetourMed>(signInCall->result());
    QVERIFY(med);
    QCOMPARE(med->m_rechMed()->m_sUserId(), OptText(u"u-17"_s));
    const auto resu = recordCast<ResuRechercheExamens>(search->result());
    QVERIFY(resu);
    const auto exams = resu->m_ListeExamensItems();
    QCOMPARE(exams.size(), 2); // the nil item is dropped
    // The text null in an answer is a text like others. It must not be turned into an absent
    // value.
    QCOMPARE(exams.at(0)->m_sNumeroExamen(), OptText(u"null"_s));
    QCOMPARE(exams.at(0)->m_Patient()->m_sNomComplet(), OptText(u"DUPONT Marie"_s));
    // A date written in UTC stays a UTC value after decoding and is not moved to local time, which
    // would change the day shown in some zones.
    QCOMPARE(exams.at(0)->m_Patient()->m_dDateDeNaissance().timeSpec(), Qt::UTC);
    // Negative integers are legal in the answer and are passed on as they are, with no clamping to
    // zero.
    QCOMPARE(exams.at(1)->m_nNbImages(), -3);
    // The sign of an offset applies to its minutes too: minus five hours thirty is -(18000 + 1800)
    // = -19800 seconds, not -18000 + 1800 = -16200.
    QCOMPARE(resu->m_dateRechDefaut().offsetFromUtc(), -(5 * 3600 + 30 * 60));
    QCOMPARE(resu->m_dateRechDefaut().time().msec(), 500);
    QCOMPARE(resu->m_nNbTotalExamens(), 2);
}

void TestSoap::answerFaults_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<int>("behaviour");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("text");
    // The parameters are ordered so that the usual case needs only a name, a body, a code and a
    // text. The columns have another order, so the stream in the body must follow the addColumn
    // calls and not this list.
    auto row = [](const char *name, const QByteArray &body, const QString &code, const QString &text,
                  int status = 200, int behaviour = HttpAnswer::Normal,
                  const QByteArray &type = "text/xml; charset=utf-8") {
        QTest::newRow(name) << body << status << type << behaviour << code << text;
    };
    // When the body holds a SOAP fault, its own code and text win over the HTTP status. The 503
    // row below has no such body, and there the status itself becomes a Request fault.
    row("SOAP fault inside HTTP 500", fixture(u"answers/soap-fault-http500.xml"_s),
        u"a:InternalServiceFault"_s, u"La base de données est indisponible."_s, 500);
    // With status 200 the transport succeeded, so the page is reported as a bad answer and not as
    // a failed request. The message says it is HTML instead of passing on an XML error.
    row("HTML page of a captive portal", fixture(u"answers/captive-portal.html"_s), FaultCodes::Response,
        u"is an HTML page"_s, 200, HttpAnswer::Normal, "text/html");
    row("HTML error page with HTTP 503", fixture(u"answers/captive-portal.html"_s), FaultCodes::Request,
        u"HTTP 503"_s, 503, HttpAnswer::Normal, "text/html");
    row("truncated envelope", fixture(u"answers/truncated-envelope.xml"_s), FaultCodes::Response,
        u"XML error"_s);
    row("tag mismatch", fixture(u"answers/tag-mismatch.xml"_s), FaultCodes::Response, u"XML error"_s);
    // The message has to quote the offending text and name the field, which is what makes a wrong
    // value traceable in a large answer.
    row("wrong integer", fixture(u"answers/wrong-integer.xml"_s), FaultCodes::Response,
        u"\"two\" is not a valid integer in m_nReportStatus"_s);
    row("wrong date", fixture(u"answers/wrong-date.xml"_s), FaultCodes::Response, u"not a valid date-time"_s);
    row("wrong boolean", fixture(u"answers/wrong-boolean.xml"_s), FaultCodes::Response,
        u"not a valid boolean"_s);
    // A nil result is a fault, so a call that ends without a fault can be relied on to carry a
    // record.
    row("nil result", fixture(u"answers/nil-result.xml"_s), FaultCodes::Response, u"no result"_s);
    row("answer of another operation", fixture(u"answers/unexpected-body-element.xml"_s),
        FaultCodes::Response, u"unexpected element"_s);
    row("empty answer", QByteArray(), FaultCodes::Response, u"empty"_s);
    // The scripted body is valid, and only the transfer is broken off. The expected text is empty,
    // which every fault string contains, so this row fixes the code and leaves the wording open.
    row("body cut off by the server", fixture(u"answers/connexion-patient-ok.xml"_s), FaultCodes::Response,
        QString(), 200, HttpAnswer::CutBody);
    // No HTTP answer arrives at all here, hence Request, whereas the cut body above had begun to
    // arrive and counts as Response.
    row("connection closed without answer", QByteArray(), FaultCodes::Request, QString(), 200,
        HttpAnswer::CloseAtOnce);
    // Every opened element is closed again, so the document is well formed, and the expected fault
    // comes from its depth and not from a tag error.
    QByteArray deep = "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
                      "<ConnexionPatientResponse xmlns=\"http://tempuri.org/\"><ConnexionPatientResult>";
    for (int i = 0; i < 5000; ++i)
        deep += "<x>";
    for (int i = 0; i < 5000; ++i)
        deep += "</x>";
    deep += "</ConnexionPatientResult></ConnexionPatientResponse></s:Body></s:Envelope>";
    row("deeply nested elements", deep, FaultCodes::Response, u"nested deeper"_s);
}

void TestSoap::answerFaults() {
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    QFETCH(int, behaviour);
    QFETCH(QString, code);
    QFETCH(QString, text);
    SoapTestServer server;
    // HttpAnswer::xml() fills in body and status first; the content type and the behaviour of the
    // row then replace what it set.
    HttpAnswer a = HttpAnswer::xml(body, status);
    a.contentType = contentType;
    a.behaviour = HttpAnswer::Behaviour(behaviour);
    server.answers.insert(u"ConnexionPatient"_s, a);
    QVERIFY(server.start());
    ServiceConnexion proxy;
    proxy.setWsdl(server.baseUrl() + u"/ServiceConnexion.svc?wsdl"_s);
    const PendingCallPtr call = signIn(proxy);
    WAIT_CALL(call);
    QVERIFY(call->isFault());
    QVERIFY(!call->result()); // never a half-filled record
    QCOMPARE(call->fault().faultCode, code);
    // Only a fragment is compared, so the rest of the message may change freely. On failure the
    // whole text is printed.
    QVERIFY2(call->fault().faultString.contains(text), qPrintable(call->fault().faultString));
}

// A value written in pieces (comments, processing instructions, entities, CDATA) decodes as its
// joined text, whatever the field's kind; an element inside a value is refused.
void TestSoap::elementTextForms_data() {
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<int>("reportStatus");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("single");
    QTest::addColumn<QString>("fault");
    // These are the exact fragments of the good answer that the rows replace. A row edits one of
    // them and expects the fixture's values for the other two, out of 2, MARTIN and true.
    const QByteArray status = "<a:m_nReportStatus>2</a:m_nReportStatus>";
    const QByteArray name = "<a:m_sNom>MARTIN</a:m_sNom>";
    const QByteArray flag = "<a:m_bExamenUniqueEnModeDossier>true</a:m_bExamenUniqueEnModeDossier>";
    // The pieces join to a 4 and a 2 with a space on each side. The outer spaces are ignored for a
    // number, which gives 42; a reader that stopped at the comment would give 4.
    QTest::newRow("number around a comment")
        << status << QByteArray("<a:m_nReportStatus> 4<!-- two digits -->2 </a:m_nReportStatus>") << 42
        << u"MARTIN"_s << true << QString();
    // The processing instruction contributes nothing to the value, so 1 and 7 join to 17.
    QTest::newRow("number with a processing instruction")
        << status << QByteArray("<a:m_nReportStatus>1<?pi x?>7</a:m_nReportStatus>") << 17 << u"MARTIN"_s
        << true << QString();
    // The tag-like b inside the CDATA section is plain text and not an element, so the value is
    // accepted. The entity gives an ampersand and the reference 233 gives the letter U+00E9.
    QTest::newRow("text of entities and CDATA")
        << name << QByteArray("<a:m_sNom>MAR&amp;<![CDATA[TIN<b>]]>&#233;</a:m_sNom>") << 2
        << u"MAR&TIN<b>\u00e9"_s << true << QString();
    // Character reference 102 is the letter f, so the text reads false. The value is the opposite
    // of the fixture's true, which shows that the edited text was the one decoded.
    QTest::newRow("flag by a character reference")
        << flag << QByteArray("<a:m_bExamenUniqueEnModeDossier>&#102;alse</a:m_bExamenUniqueEnModeDossier>")
        << 2 << u"MARTIN"_s << false << QString();
    // In the rows that expect a fault, the 0, the empty name and the false are only fillers: the
    // test returns before it compares them.
    QTest::newRow("element inside a number")
        << status << QByteArray("<a:m_nReportStatus>2<a:x/></a:m_nReportStatus>") << 0 << QString() << false
        << u"Expected character data"_s;
    QTest::newRow("element inside a text") << name << QByteArray("<a:m_sNom>MAR<a:x>TIN</a:x></a:m_sNom>")
                                           << 0 << QString() << false << u"Expected character data"_s;
}

void TestSoap::elementTextForms() {
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(int, reportStatus);
    QFETCH(QString, name);
    QFETCH(bool, single);
    QFETCH(QString, fault);
    QByteArray body = fixture(u"answers/connexion-patient-ok.xml"_s);
    // Guards the edit below. Were the fragment not in the fixture, the replacement would change
    // nothing, and the test would run on the unedited answer.
    QVERIFY(body.contains(from));
    body.replace(from, to);
    SoapTestServer server;
    server.answers.insert(u"ConnexionPatient"_s, HttpAnswer::xml(body));
    QVERIFY(server.start());
    ServiceConnexion proxy;
    proxy.setWsdl(server.baseUrl() + u"/ServiceConnexion.svc?wsdl"_s);
    const PendingCallPtr call = signIn(proxy);
    WAIT_CALL(call);
    // A non-empty fault column marks a row whose value must be refused. Such a call has no record,
    // so the function returns before the checks that read one.
    if (!fault.isEmpty()) {
        QVERIFY(call->isFault());
        QVERIFY(!call->result());
        QVERIFY2(call->fault().faultString.contains(fault), qPrintable(call->fault().faultString));
        return;
    }
    QVERIFY2(!call->isFault(), qPrintable(call->fault().faultString));
    const auto r = recordCast<RetourExamen>(call->result());
    QVERIFY(r);
    QCOMPARE(r->m_Examen()->m_nReportStatus(), reportStatus);
    QCOMPARE(r->m_Examen()->m_Patient()->m_sNom(), OptText(name));
    QCOMPARE(r->m_bExamenUniqueEnModeDossier(), single);
    // A member that no row edits has to decode as before, so reading a value in pieces must not
    // disturb its neighbours.
    QCOMPARE(r->m_sIdentifiant(), OptText(u"PAT001"_s));
}

void TestSoap::tooLargeAnswer() {
    SoapTestServer server;
    QByteArray big = fixture(u"answers/connexion-patient-ok.xml"_s);
    // The filler goes into a text member, so the answer stays valid XML of the right shape and its
    // size is the one thing left to refuse. It is 3 MiB against the limit of 1 MiB set below.
    big.replace("<a:m_sExceptionMsg/>",
                "<a:m_sExceptionMsg>" + QByteArray(3 * 1024 * 1024, 'x') + "</a:m_sExceptionMsg>");
    server.answers.insert(u"ConnexionPatient"_s, HttpAnswer::xml(big));
    QVERIFY(server.start());
    ServiceConnexion proxy;
    proxy.setMaxAnswerBytes(1024 * 1024);
    proxy.setWsdl(server.baseUrl() + u"/ServiceConnexion.svc?wsdl"_s);
    const PendingCallPtr call = signIn(proxy);
    WAIT_CALL(call);
    QCOMPARE(call->fault().faultCode, FaultCodes::Response);
    QVERIFY2(call->fault().faultString.contains(u"larger than"_s), qPrintable(call->fault().faultString));
}

// The rows draw the line between two codes: Request when the server refuses the document with an
// HTTP error, Description when a document arrives but cannot be used. The last row is a valid
// description that simply lacks the wanted service.
void TestSoap::descriptionFaults_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("description not found")
        << 404 << QByteArray("<html>missing</html>") << FaultCodes::Request << u"HTTP 404"_s;
    QTest::newRow("HTML page instead of the description") << 200 << fixture(u"answers/captive-portal.html"_s)
                                                          << FaultCodes::Description << u"is an HTML page"_s;
    QTest::newRow("malformed description")
        << 200 << QByteArray("<wsdl:definitions xmlns:wsdl=\"http://schemas.xmlsoap.org/wsdl/\"><wsdl:types>")
        << FaultCodes::Description << u"XML error"_s;
    QTest::newRow("description of another service")
        << 200 << fixture(u"wsdl/medecin-single.wsdl"_s) << FaultCodes::Description
        << u"no service ServiceConnexion"_s;
}

void TestSoap::descriptionFaults() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, code);
    QFETCH(QString, text);
    SoapTestServer server;
    HttpAnswer a = HttpAnswer::xml(body, status);
    // While this member is set, it replaces the server's regular description, so the call fails
    // before the operation is reached.
    server.descriptionAnswer = a;
    QVERIFY(server.start());
    ServiceConnexion proxy;
    proxy.setWsdl(server.baseUrl() + u"/ServiceConnexion.svc?wsdl"_s);
    const PendingCallPtr call = signIn(proxy);
    WAIT_CALL(call);
    QCOMPARE(call->fault().faultCode, code);
    QVERIFY2(call->fault().faultString.contains(text), qPrintable(call->fault().faultString));
    // Without a usable description neither the endpoint nor the message format is known, so the
    // operation must not have been posted.
    QCOMPARE(server.posts().size(), 0);
    // A failed load is tried again by the next call.
    server.descriptionAnswer.reset();
    server.answers.insert(u"ConnexionPatient"_s,
                          HttpAnswer::xml(fixture(u"answers/connexion-patient-ok.xml"_s)));
    // The same proxy is used, without another setWsdl(). The failure therefore must not be
    // remembered, or one bad moment of the server would block the proxy for good.
    const PendingCallPtr again = signIn(proxy);
    WAIT_CALL(again);
    QVERIFY(!again->isFault());
}

void TestSoap::refusedPort() {
    quint16 port = 0;
    {
        // Starting a server and letting its scope end yields a port number that was just in use
        // and has no listener left. The number is copied out before the server is destroyed.
        LoopbackHttpServer closed;
        QVERIFY(closed.start());
        port = closed.serverPort();
    }
    ServiceConnexion proxy;
    proxy.setWsdl(u"http://127.0.0.1:%1/ServiceConnexion.svc?wsdl"_s.arg(port));
    const PendingCallPtr call = signIn(proxy);
    WAIT_CALL(call);
    QCOMPARE(call->fault().faultCode, FaultCodes::Request);
}

void TestSoap::timeout() {
    SoapTestServer server;
    // The silence is scripted for the operation only. The description is still served, so it is
    // the POST that runs into the timeout.
    HttpAnswer silent;
    silent.behaviour = HttpAnswer::NoAnswer;
    server.answers.insert(u"ConnexionPatient"_s, silent);
    QVERIFY(server.start());
    // The timeout is a setting of the whole process and has to be in place before the call creates
    // its requests.
    Network::setTransferTimeout(300);
    ServiceConnexion proxy;
    proxy.setWsdl(server.baseUrl() + u"/ServiceConnexion.svc?wsdl"_s);
    const PendingCallPtr call = signIn(proxy);
    // The guard also runs when the wait below fails and leaves the function early. Without it, the
    // later tests would run with 300 ms and could fail for no reason of their own.
    auto restore = qScopeGuard([] { Network::setTransferTimeout(Network::kDefaultTransferTimeoutMs); });
    WAIT_CALL(call);
    // The comparison ignores case and looks for the word only, so the exact spelling of the code
    // is left open.
    QVERIFY2(call->fault().faultCode.toLower().contains(u"timeout"_s), qPrintable(call->fault().faultCode));
}

void TestSoap::callsWaitForDescription() {
    SoapTestServer server;
    server.answers.insert(u"ConnexionPatient"_s,
                          HttpAnswer::xml(fixture(u"answers/connexion-patient-ok.xml"_s)));
    QVERIFY(server.start());
    ServiceConnexion proxy;
    proxy.setWsdl(server.baseUrl() + u"/ServiceConnexion.svc?wsdl"_s);
    // The first two calls are made before the event loop has run, so both have to wait for the
    // same description. The third is made once it is loaded and must reuse it.
    const PendingCallPtr first = signIn(proxy, false);
    const PendingCallPtr second = signIn(proxy, true);
    WAIT_CALL(first);
    WAIT_CALL(second);
    const PendingCallPtr third = signIn(proxy, false);
    WAIT_CALL(third);
    QVERIFY(!first->isFault() && !second->isFault() && !third->isFault());
    QVERIFY(first->result() != second->result()); // two callers never share an outcome
    // Three calls may cause only one description load. The number is checked on both sides, as the
    // server counted the requests and as the proxy counted its loads.
    QCOMPARE(server.countRequests("?wsdl"), 1);
    QCOMPARE(proxy.descriptionLoads(), 1);
    const QList<HttpRequest> posts = server.posts();
    QCOMPARE(posts.size(), 3);
    // The waiting calls are sent in the order in which they were made, each with its own
    // arguments. The flags differ so that a swap or a mix-up would show.
    QCOMPARE(sentOperation(posts.at(0).body).child(u"bBookmarksOnly"_s)->text, u"false"_s);
    QCOMPARE(sentOperation(posts.at(1).body).child(u"bBookmarksOnly"_s)->text, u"true"_s);
}

void TestSoap::listenerHearsBeforeHandle() {
    SoapTestServer server; // no scripted answer: a SOAP fault in HTTP 500
    QVERIFY(server.start());
    ServiceConnexion proxy;
    proxy.setWsdl(server.baseUrl() + u"/ServiceConnexion.svc?wsdl"_s);
    QStringList order;
    // Connected before the call is made, so that no fault can be missed. The recorded code shows
    // that the listener receives the server's fault and not a generic one.
    connect(&proxy, &WebService::faultOccurred, this,
            [&](const FaultEvent &e) { order << u"listener "_s + e.fault.faultCode; });
    const PendingCallPtr call = signIn(proxy);
    // Connecting after the call was made is early enough, because a call does not finish inside
    // the function that starts it.
    connect(call.data(), &PendingCall::finished, this, [&] { order << u"handle"_s; });
    WAIT_CALL(call);
    // The list fixes the order and also the number: the proxy's listener hears the fault once, and
    // the handle's finished signal follows once.
    QCOMPARE(order, (QStringList{u"listener a:InternalServiceFault"_s, u"handle"_s}));
}

void TestSoap::droppedCallIsAborted_data() {
    // The flag decides who owns the call: the local handle alone, or an object that was given to
    // the promise.
    QTest::addColumn<bool>("keptByScreen");
    QTest::newRow("the caller drops its handle") << false;
    QTest::newRow("the screen that kept the call closes") << true;
}

void TestSoap::droppedCallIsAborted() {
    QFETCH(bool, keptByScreen);
    SoapTestServer server;
    HttpAnswer held;
    held.behaviour = HttpAnswer::NoAnswer;
    server.answers.insert(u"ConnexionPatient"_s, held);
    QVERIFY(server.start());
    ServiceConnexion proxy;
    proxy.setWsdl(server.baseUrl() + u"/ServiceConnexion.svc?wsdl"_s);
    // Each way in which an outcome can be delivered writes here. An aborted call has to stay
    // silent, so the list must still be empty at the end.
    QStringList outcomes;
    connect(&proxy, &WebService::faultOccurred, this, [&] { outcomes << u"listener"_s; });
    auto *screen = new QObject;
    PendingCallPtr call = signIn(proxy);
    // With a screen as owner, the promise keeps the call alive for as long as the screen exists.
    // With nullptr, it does not prolong the call's life, and the local handle remains the only
    // thing that holds it.
    Promise::fromCall(call, keptByScreen ? screen : nullptr)
        .then([&](const RecordPtr &) { outcomes << u"result"_s; })
        .onFault([&](const Fault &) { outcomes << u"fault"_s; });
    // From here on only the screen holds the call. The count of calls in flight below shows that
    // giving up the local handle did not abort it.
    if (keptByScreen)
        call.reset();
    // Counts the connections as the server sees them, so the test can tell that the client really
    // closed one and did not just forget the call.
    auto connected = [&server] {
        int n = 0;
        for (const QTcpSocket *s : server.findChildren<QTcpSocket *>())
            n += s->state() == QAbstractSocket::ConnectedState ? 1 : 0;
        return n;
    };
    // The request reached the server, which holds its answer.
    QTRY_COMPARE_WITH_TIMEOUT(server.posts().size(), 1, kWait);
    QCOMPARE(proxy.callsInFlight(), 1);
    // Taken before the call is dropped and used as the reference, since other connections, such as
    // the one that fetched the description, may still be open. The count has to fall, not reach
    // zero.
    const int open = connected();
    if (keptByScreen)
        delete screen;
    else
        call.reset();
    // Checked without running the event loop in between: the call is removed as soon as its last
    // holder goes, not at some later event.
    QCOMPARE(proxy.callsInFlight(), 0);
    // The client closed the connection that carried the request.
    QTRY_VERIFY_WITH_TIMEOUT(connected() < open, kWait);
    // Gives queued deliveries a chance to arrive, so that a late outcome would be recorded before
    // the list is checked.
    QCoreApplication::processEvents();
    QCOMPARE(outcomes, QStringList());
    if (!keptByScreen)
        delete screen;
}

void TestSoap::tls() {
    TestCertificates certs;
    QVERIFY(certs.isValid());
    // Certificates are made on the spot with the openssl tool. Where it is missing, the test is
    // skipped rather than failed, as the client is not to blame.
    if (!TestCertificates::opensslAvailable())
        QSKIP("openssl is not installed (scripts/setup.sh installs it)");
    QVERIFY(certs.makeCa());
    QVERIFY(certs.make(u"server"_s, TestCertificates::SignedByCa));

    SoapTestServer tlsServer;
    QVERIFY(certs.serveWith(tlsServer, u"server"_s));
    tlsServer.answers.insert(u"ConnexionPatient"_s,
                             HttpAnswer::xml(fixture(u"answers/connexion-patient-ok.xml"_s)));
    QVERIFY(tlsServer.start());
    // This server stands for the plain http side. The cases below point a part of an https
    // description at it and then check that it was not contacted.
    SoapTestServer plainServer;
    QVERIFY(plainServer.start());

    // Untrusted: the certificate is refused, never ignored, with a code of its own (no scheme
    // fallback follows it) and the reason in the text.
    Network::setExtraCaCertificates({});
    {
        // Each block uses a new proxy, so a description loaded or refused in one block cannot
        // influence the next.
        ServiceConnexion proxy;
        proxy.setWsdl(tlsServer.baseUrl() + u"/ServiceConnexion.svc?wsdl"_s);
        const PendingCallPtr call = signIn(proxy);
        WAIT_CALL(call);
        QCOMPARE(call->fault().faultCode, FaultCodes::Certificate);
        QVERIFY2(call->fault().faultString.contains(u"certificate of 127.0.0.1 is not trusted"_s),
                 qPrintable(call->fault().faultString));
    }
    // Trusted through the test CA.
    QVERIFY(Network::addCaCertificatesFromFile(certs.caPath()).ok());
    {
        // The server and its certificate are the same as before. Only the list of trusted
        // authorities has changed, so the success can be put down to that.
        ServiceConnexion proxy;
        proxy.setWsdl(tlsServer.baseUrl() + u"/ServiceConnexion.svc?wsdl"_s);
        const PendingCallPtr call = signIn(proxy);
        WAIT_CALL(call);
        QVERIFY2(!call->isFault(), qPrintable(call->fault().faultString));
    }
    // An https description that names an http endpoint, or imports a part over http: refused,
    // nothing is posted in clear.
    for (const QByteArray &where : {QByteArray("endpoint"), QByteArray("import")}) {
        // The endpoint case needs a document whose only http part is the service address, hence
        // the single file. The import case needs a description that refers to another document,
        // hence the split one.
        QByteArray doc =
            fixture(where == "endpoint" ? u"wsdl/connexion-single.wsdl"_s : u"wsdl/connexion-split.wsdl"_s);
        doc.replace("{{BASE}}", tlsServer.baseUrl().toUtf8());
        // The endpoint keeps its host and port, and just its scheme changes. For the import, the
        // relative reference becomes an absolute http address on plainServer.
        if (where == "endpoint")
            doc.replace("location=\"https://", "location=\"http://");
        else
            doc.replace("schemaLocation=\"ServiceConnexion.svc?xsd=xsd0\"",
                        "schemaLocation=\"" + plainServer.baseUrl().toUtf8() +
                            "/ServiceConnexion.svc?xsd=xsd0\"");
        tlsServer.descriptionAnswer = HttpAnswer::xml(doc);
        // Both logs are emptied for each case. Otherwise the POST of the trusted call above would
        // still be counted in tlsServer and the check for no posts would fail.
        plainServer.clearRequests();
        tlsServer.clearRequests();
        ServiceConnexion proxy;
        proxy.setWsdl(tlsServer.baseUrl() + u"/ServiceConnexion.svc?wsdl"_s);
        const PendingCallPtr call = signIn(proxy);
        WAIT_CALL(call);
        QCOMPARE(call->fault().faultCode, FaultCodes::Description);
        QVERIFY2(call->fault().faultString.contains(u"fetched over https"_s),
                 qPrintable(call->fault().faultString));
        // The refusal has to come before the http part is fetched, not after. A request seen here
        // would mean that the reference was followed first.
        QCOMPARE(plainServer.requests().size(), 0);
        QCOMPARE(tlsServer.posts().size(), 0);
    }
    // Back to the server's regular description, since the edited one applied to the loop only.
    tlsServer.descriptionAnswer.reset();
    // HTTPS to a plain HTTP port.
    {
        // The other side does not speak TLS, so no certificate is ever shown. That makes it a
        // failed request and not a Certificate fault.
        ServiceConnexion proxy;
        proxy.setWsdl(u"https://127.0.0.1:%1/ServiceConnexion.svc?wsdl"_s.arg(plainServer.serverPort()));
        const PendingCallPtr call = signIn(proxy);
        WAIT_CALL(call);
        QCOMPARE(call->fault().faultCode, FaultCodes::Request);
    }
    // The added authority applies to the whole process, so it is removed again before the tests
    // that follow.
    Network::setExtraCaCertificates({});
}

void TestSoap::dateTimeForms_data() {
    // A default QDateTime, which is invalid, marks a text that must be refused.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("expected");
    QTest::newRow("UTC") << u"2024-03-05T12:00:00Z"_s << QDateTime(QDate(2024, 3, 5), QTime(12, 0), Qt::UTC);
    QTest::newRow("offset") << u"2024-03-05T12:00:00+01:00"_s
                            << QDateTime(QDate(2024, 3, 5), QTime(12, 0), Qt::OffsetFromUTC, 3600);
    // A text without an offset is expected as a value with a fixed offset, namely the one local
    // time has at that moment. Plain Qt::LocalTime as the expected value would fail the timeSpec
    // check, although the instant is the same.
    const QDateTime localNoon(QDate(2024, 3, 5), QTime(12, 0), Qt::LocalTime);
    QTest::newRow("no offset is local")
        << u"2024-03-05T12:00:00"_s
        << QDateTime(localNoon.date(), localNoon.time(), Qt::OffsetFromUTC, localNoon.offsetFromUtc());
    // Digits beyond milliseconds are cut off, not rounded: .1239999 gives 123 ms and not 124.
    QTest::newRow("seven fraction digits")
        << u"2024-03-05T12:00:00.1239999Z"_s << QDateTime(QDate(2024, 3, 5), QTime(12, 0, 0, 123), Qt::UTC);
    QTest::newRow("no date") << u"12:00:00"_s << QDateTime();
    // 2024 is a leap year, but February still ends on the 29th. The text must be refused and not
    // carried over to the first of March.
    QTest::newRow("day out of range") << u"2024-02-30T12:00:00"_s << QDateTime();
    QTest::newRow("bad offset") << u"2024-03-05T12:00:00+1"_s << QDateTime();
    QTest::newRow("empty fraction") << u"2024-03-05T12:00:00.Z"_s << QDateTime();
}

void TestSoap::dateTimeForms() {
    QFETCH(QString, text);
    QFETCH(QDateTime, expected);
    const QDateTime parsed = wire::readDateTime(text);
    // Validity is compared first, so a refused text ends the test here, and the checks inside the
    // branch see only valid values.
    QCOMPARE(parsed.isValid(), expected.isValid());
    if (expected.isValid()) {
        QCOMPARE(parsed, expected);
        // QDateTime's equality compares instants only. This check makes sure that UTC and a fixed
        // offset are not confused with one another.
        QCOMPARE(parsed.timeSpec(), expected.timeSpec());
        // Written back with an explicit offset, it reads as the same instant.
        QCOMPARE(wire::readDateTime(wire::dateTimeText(parsed)), parsed);
    }
}

// A date without offset reads as the local time that a local-time value of the same wall clock
// names, on ordinary days and on the days of a daylight-saving switch (the gap and the repeated
// hour included), whatever the time zone, also when it changes while the process runs.
void TestSoap::localDatesInEveryZone_data() {
    // The zones are picked for their rules: none or a constant half hour, switches by an hour in
    // both halves of the globe, one by thirty minutes, and one at midnight, where the day of the
    // switch has no 00:00.
    QTest::addColumn<QByteArray>("zone");
    QTest::newRow("UTC") << QByteArray("UTC");
    QTest::newRow("Paris") << QByteArray("Europe/Paris");
    QTest::newRow("New York") << QByteArray("America/New_York");
    QTest::newRow("Kolkata, half-hour offset") << QByteArray("Asia/Kolkata");
    QTest::newRow("Lord Howe, half-hour switch") << QByteArray("Australia/Lord_Howe");
    QTest::newRow("Sao Paulo, switch at midnight (2018)") << QByteArray("America/Sao_Paulo");
}

void TestSoap::localDatesInEveryZone() {
    QFETCH(QByteArray, zone);
    const QByteArray before = qgetenv("TZ");
    // An unset variable and an empty one both read as an empty array, so whether it existed is
    // remembered separately and decides how it is restored.
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    // The zone applies to the whole process, so it has to be restored on every way out, also when
    // a failed check returns from inside the loops.
    const auto restore = qScopeGuard([&] {
        if (hadZone)
            qputenv("TZ", before);
        else
            qunsetenv("TZ");
        tzset();
    });
    qputenv("TZ", zone);
    // Makes the C library read TZ again. Changing the variable alone may leave its earlier rules
    // in use.
    tzset();
    // The times cluster around the hours at which zones switch, where gaps and repeated hours lie,
    // and include both ends of the day. The one with 250 ms checks that the fraction survives.
    const QList<QTime> times{QTime(0, 0),  QTime(0, 30), QTime(1, 59, 59),     QTime(2, 0),
                             QTime(2, 30), QTime(3, 0),  QTime(12, 0, 0, 250), QTime(23, 59, 59)};
    int checked = 0;
    for (QDate day(2018, 1, 1); day <= QDate(2018, 12, 31); day = day.addDays(1)) {
        for (const QTime &t : times) {
            const QDateTime today(day, t, Qt::LocalTime);
            // The text has a date and a time but no offset, which is the case under test. The
            // three fraction digits are written also when they are zero.
            const QString text = day.toString(u"yyyy-MM-dd"_s) + u'T' + t.toString(u"HH:mm:ss.zzz"_s);
            const QDateTime parsed = wire::readDateTime(text);
            // A time in the gap has no local value to compare with. In Paris, 02:30 on 25 March
            // 2018 does not exist and is expected as 02:30 with +01:00. The offset is taken at
            // 23:00 of the previous day, because with a switch at midnight the day itself begins
            // after the change.
            if (!today.isValid()) {
                // A time that the switch skips: kept as written, with the offset before the switch.
                const int before = QDateTime(day.addDays(-1), QTime(23, 0), Qt::LocalTime).offsetFromUtc();
                QVERIFY2(parsed.isValid(), qPrintable(text));
                QCOMPARE(parsed.date(), day);
                QCOMPARE(parsed.time(), t);
                QCOMPARE(parsed.offsetFromUtc(), before);
                ++checked;
                continue;
            }
            // Equal instants are not enough. The wall clock must match what was written, and in
            // the repeated hour, where one wall clock names two instants, the offset must be the
            // one that local time picks.
            if (parsed != today || parsed.date() != today.date() || parsed.time() != today.time() ||
                parsed.offsetFromUtc() != today.offsetFromUtc())
                QFAIL(qPrintable(u"%1 in %2: %3, local time gives %4"_s.arg(
                    text, QString::fromLatin1(zone), parsed.toString(Qt::ISODateWithMs),
                    today.toString(Qt::ISODateWithMs))));
            ++checked;
        }
    }
    // 2018 has 365 days, so each row has to make 365 * 8 = 2920 checks. The count shows that both
    // branches together covered them all.
    QCOMPARE(checked, 365 * int(times.size()));
}

void TestSoap::unqualifiedSchema() {
    // The target namespace is part of the searched text, so the edit reaches the record schema
    // only. The operations schema stays qualified, and the two kinds can be compared within one
    // envelope.
    const auto d = editedMedecinDescription(
        "elementFormDefault=\"qualified\" "
        "targetNamespace=\"http://schemas.datacontract.org/2004/07/Zorvan.Services.Contracts\"",
        "elementFormDefault=\"unqualified\" "
        "targetNamespace=\"http://schemas.datacontract.org/2004/07/Zorvan.Services.Contracts\"");
    QVERIFY2(d.ok(), qPrintable(d.error()));
    // The envelope is written straight from the parsed description, so this test needs neither a
    // server nor the event loop.
    const auto envelope =
        SoapEnvelope::write(d.value(), d->operations.value(u"RechercherExamens"_s), searchArguments());
    QVERIFY2(envelope.ok(), qPrintable(envelope.error()));
    const XmlElement op = sentOperation(envelope.value());
    QCOMPARE(op.ns, kTempuri);
    const XmlElement *criteres = op.child(u"criteres"_s);
    QCOMPARE(criteres->ns, kTempuri); // declared in the qualified operations schema
    QCOMPARE(criteres->child(u"m_bDisponible"_s)->ns, QString()); // local element of an unqualified schema
    QCOMPARE(op.child(u"sInfosDossier"_s)->text, u"F1"_s);
}

void TestSoap::requiredElementWithoutValue() {
    // Without minOccurs of 0 the element cannot be left out, and without nillable it cannot be
    // sent as nil. An absent value then has no valid form on the wire.
    const auto d = editedMedecinDescription(
        "<xs:element minOccurs=\"0\" name=\"infosPatient\" nillable=\"true\" type=\"q1:RecherchePatient\"/>",
        "<xs:element name=\"infosPatient\" type=\"q1:RecherchePatient\"/>");
    QVERIFY2(d.ok(), qPrintable(d.error()));
    const auto envelope =
        SoapEnvelope::write(d.value(), d->operations.value(u"RechercherExamens"_s), searchArguments());
    // Writing has to fail before anything could be sent, with a message that names the parameter.
    // The absent infosMedecin keeps its original declaration and is not what the message complains
    // about.
    QVERIFY(!envelope.ok());
    QVERIFY2(envelope.error().contains(u"infosPatient needs a value"_s), qPrintable(envelope.error()));
}

// Creates a QCoreApplication and no GUI, so the tests also run where there is no display. The moc
// output is included below because the class with Q_OBJECT is defined in this source file and not
// in a header.
QTEST_GUILESS_MAIN(TestSoap)
#include "tst_soap.moc"

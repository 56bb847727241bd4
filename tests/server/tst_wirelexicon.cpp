// The wire forms of flags, date-times and absent values, through both peers: what the client's
// request writer and the server's answer writer spell for one value, and what the server's
// request reader and the client's answer reader make of one text. The client's description is
// the one the server publishes.
#include "ServiceCatalogue.h"
#include "SoapMessage.h"

#include "services/soap/ServiceDescription.h"
#include "services/soap/SoapAnswerDecoder.h"
#include "services/soap/SoapEnvelope.h"
#include "valueObjects/RechercheExamenCriteria.h"
#include "valueObjects/ResuRechercheExamens.h"

#include <QRegularExpression>
#include <QTest>
#include <QXmlStreamReader>

using namespace mirelo;
using namespace Qt::StringLiterals;

namespace {

// Stands for an element that is present but nil, so the expected texts can tell it from an empty
// element (an empty string) and from no element at all ("<missing>").
const QString kNil = u"<nil>"_s;

// "+01:00" for 3600 seconds east of UTC.
QString offsetText(int seconds) {
    // The sign is taken off first and put back in front, so the divisions work on a positive
    // number: -12600 gives 210 minutes, then 3 and 30, hence "-03:30". Zero gives "+00:00", not
    // "Z".
    const int minutes = qAbs(seconds) / 60;
    return (seconds < 0 ? u"-"_s : u"+"_s) +
           u"%1:%2"_s.arg(minutes / 60, 2, 10, QChar(u'0')).arg(minutes % 60, 2, 10, QChar(u'0'));
}

// The text of the first element of that local name, or "<nil>" for a nil element.
QString elementText(const QByteArray &xml, const QString &name) {
    QXmlStreamReader r(xml);
    // readNextStartElement() returns false at each end tag too, so atEnd() decides when to stop:
    // the walk goes through the whole document at any depth, and a parse error also ends it.
    while (r.readNextStartElement() || !r.atEnd()) {
        if (!r.isStartElement() || r.name() != name)
            continue;
        // The attribute is looked up by its namespace, so the prefix the writer chose does not
        // matter. Only the spelling "true" counts as nil here.
        const QStringView nil = r.attributes().value(QString::fromLatin1(wire::kXsiNs), u"nil"_s);
        if (nil == u"true")
            return kNil;
        return r.readElementText();
    }
    return u"<missing>"_s;
}

// The document with the element of that local name holding text instead, or nil with the given
// attribute value when text is "<nil:VALUE>".
QByteArray withElement(QByteArray xml, const QString &name, const QString &text) {
    // Matches a leaf element, either self-closing or with text and no children. The first capture
    // keeps the prefix, so the closing tag must repeat it and the replacement can reuse it. The
    // word boundary stops a name from matching a longer one that begins with it.
    const QRegularExpression element(u"<((?:\\w+:)?"_s + name + u")\\b[^>]*?(?:/>|>[^<]*</\\1>)"_s);
    QString doc = QString::fromUtf8(xml);
    const QRegularExpressionMatch m = element.match(doc);
    // An empty result means that there was nothing to replace, which is also what an empty input
    // gives; the caller checks for it before reading on.
    if (!m.hasMatch())
        return {};
    const QString tag = m.captured(1);
    // "<nil:true>" has 10 characters, so mid(5, 4) gives "true"; "<nil:1>" has 7, and mid(5, 1)
    // gives "1". The new element declares no namespace, so the document must already bind the
    // prefix i. The attributes of the old element are dropped.
    const QString replacement = text.startsWith(u"<nil:"_s)
                                    ? u"<"_s + tag + u" i:nil=\""_s + text.mid(5, text.size() - 6) + u"\"/>"_s
                                    : u"<"_s + tag + u'>' + text.toHtmlEscaped() + u"</"_s + tag + u'>';
    doc.replace(m.capturedStart(), m.capturedLength(), replacement);
    return doc.toUtf8();
}

} // namespace

// Checks both directions of the exchange against one table of texts each. The writer test compares
// what each peer writes with the same expected text; the reader test puts a text into a message
// written by one peer and has the other read it. Both rely on the operations that initTestCase()
// looks up.
class TestWireLexicon : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void bothWritersSpellOneForm_data();
    void bothWritersSpellOneForm();
    void bothReadersReadTheSameForms_data();
    void bothReadersReadTheSameForms();

private:
    // The client's search request and the server's search answer, with one date and one flag.
    QByteArray clientRequest(const QDateTime &date, bool flag) const;
    QByteArray serverAnswer(const QDateTime &date, bool flag) const;

    // The client's side, built from the server's published description; the tests only read it.
    ServiceDescription m_description;
    OperationInfo m_clientOperation;
    // The server's side of the same operation, null until initTestCase() has found it; the test
    // does not delete it.
    const server::Operation *m_serverOperation = nullptr;
};

// Qt Test runs this before the other slots and skips them if it fails, so they can use the
// description and dereference the server's operation without checking again.
void TestWireLexicon::initTestCase() {
    // No connection is made to this address: the description is generated in the process and
    // handed to the parser as text.
    const QString base = u"http://127.0.0.1:8080"_s;
    DescriptionParser parser;
    const auto refs = parser.addDocument(QUrl(base + u"/ServiceMedecin.svc?singleWsdl"_s),
                                         server::ServiceCatalogue::wsdl(u"ServiceMedecin"_s, base, true));
    QVERIFY2(refs.ok(), qPrintable(refs.error()));
    // The build below has this single document to work from, so it must not refer to others.
    QVERIFY(refs.value().isEmpty());
    auto built = parser.build(u"ServiceMedecin"_s, u"BasicHttpBinding_IServiceMedecin"_s);
    QVERIFY2(built.ok(), qPrintable(built.error()));
    m_description = built.value();
    // Checked before value(), which would hand back a default operation for a missing name and let
    // the failure show up much later.
    QVERIFY(m_description.operations.contains(u"RechercherExamens"_s));
    m_clientOperation = m_description.operations.value(u"RechercherExamens"_s);
    m_serverOperation = server::ServiceCatalogue::find(u"ServiceMedecin"_s, u"RechercherExamens"_s);
    QVERIFY(m_serverOperation);
}

// Gives an empty array when the writer reports an error, so callers must test for that before they
// look at the content.
QByteArray TestWireLexicon::clientRequest(const QDateTime &date, bool flag) const {
    auto criteria = RechercheExamenCriteria::create();
    criteria->set_m_DebutDateExamen(date);
    criteria->set_m_bDisponible(flag);
    const auto written = SoapEnvelope::write(m_description, m_clientOperation,
                                             {{u"modeRecherche"_s, u"MODE_DOSSIER"_s},
                                              {u"criteres"_s, QVariant::fromValue(RecordPtr(criteria))},
                                              {u"firstCall"_s, false}});
    return written.ok() ? written.value() : QByteArray();
}

QByteArray TestWireLexicon::serverAnswer(const QDateTime &date, bool flag) const {
    auto result = ResuRechercheExamens::create();
    result->set_m_CodeRet(u"RET_OK"_s);
    result->set_m_dateRechDefaut(date);
    result->set_m_bAvecFiltres(flag);
    return server::SoapMessage::response(*m_serverOperation, *result);
}

void TestWireLexicon::bothWritersSpellOneForm_data() {
    QTest::addColumn<QDateTime>("date");
    QTest::addColumn<bool>("flag");
    QTest::addColumn<QString>("dateText");
    QTest::addColumn<QString>("flagText");
    const QDate day(2024, 3, 5);
    QTest::newRow("UTC, true") << QDateTime(day, QTime(12, 0), Qt::UTC) << true << u"2024-03-05T12:00:00Z"_s
                               << u"true"_s;
    // The fraction is written only when there are milliseconds, and then with three digits: 0
    // gives none, 250 gives ".250" and 7 gives ".007".
    QTest::newRow("UTC with milliseconds, false") << QDateTime(day, QTime(12, 0, 0, 250), Qt::UTC) << false
                                                  << u"2024-03-05T12:00:00.250Z"_s << u"false"_s;
    QTest::newRow("an hour east") << QDateTime(day, QTime(23, 59, 59), Qt::OffsetFromUTC, 3600) << true
                                  << u"2024-03-05T23:59:59+01:00"_s << u"true"_s;
    QTest::newRow("three and a half hours west, 7 ms")
        << QDateTime(day, QTime(0, 0, 0, 7), Qt::OffsetFromUTC, -12600) << true
        << u"2024-03-05T00:00:00.007-03:30"_s << u"true"_s;
    // The server's own dates (birth dates, exam dates) are local times: they carry the offset
    // that local time has then, so that a client in another zone reads the same instant.
    for (const QDate &d : {QDate(1957, 3, 14), QDate(2026, 7, 1)}) {
        // The expected offset is asked of the date itself, as it depends on the zone of the
        // machine and on the day: with a winter and a summer date, a zone with summer time can
        // need two different offsets.
        const QDateTime local(d, QTime(0, 0), Qt::LocalTime);
        QTest::addRow("local %s", qPrintable(d.toString(Qt::ISODate)))
            << local << false << d.toString(Qt::ISODate) + u"T00:00:00"_s + offsetText(local.offsetFromUtc())
            << u"false"_s;
    }
    // An absent date must still be written, as a nil element: leaving the element out would read
    // as "<missing>" and fail.
    QTest::newRow("absent date") << QDateTime() << true << kNil << u"true"_s;
}

// The two peers carry the values in fields of different names, so each is compared with the
// expected text rather than with the other.
void TestWireLexicon::bothWritersSpellOneForm() {
    QFETCH(QDateTime, date);
    QFETCH(bool, flag);
    QFETCH(QString, dateText);
    QFETCH(QString, flagText);
    const QByteArray request = clientRequest(date, flag);
    QVERIFY(!request.isEmpty());
    QCOMPARE(elementText(request, u"m_DebutDateExamen"_s), dateText);
    QCOMPARE(elementText(request, u"m_bDisponible"_s), flagText);
    const QByteArray answer = serverAnswer(date, flag);
    QCOMPARE(elementText(answer, u"m_dateRechDefaut"_s), dateText);
    QCOMPARE(elementText(answer, u"m_bAvecFiltres"_s), flagText);
}

void TestWireLexicon::bothReadersReadTheSameForms_data() {
    QTest::addColumn<bool>("isDate"); // else the flag
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QVariant>("expected"); // invalid: absent
    const QDate day(2024, 3, 5);
    const QDateTime localNoon(day, QTime(12, 0), Qt::LocalTime);
    const auto date = [](const QDateTime &d) { return QVariant(d); };
    QTest::newRow("UTC") << true << u"2024-03-05T12:00:00Z"_s << true
                         << date(QDateTime(day, QTime(12, 0), Qt::UTC));
    QTest::newRow("offset and milliseconds")
        << true << u"2024-03-05T12:00:00.250+01:00"_s << true
        << date(QDateTime(day, QTime(12, 0, 0, 250), Qt::OffsetFromUTC, 3600));
    // The digits past the third are cut, not rounded: .1239999 is 123 ms, where rounding would
    // give 124.
    QTest::newRow("seven fraction digits, kept to the millisecond")
        << true << u"2024-03-05T12:00:00.1239999Z"_s << true
        << date(QDateTime(day, QTime(12, 0, 0, 123), Qt::UTC));
    // What earlier servers wrote: no offset, the reader's local time.
    QTest::newRow("no offset is local")
        << true << u"2024-03-05T12:00:00"_s << true
        << date(QDateTime(day, QTime(12, 0), Qt::OffsetFromUTC, localNoon.offsetFromUtc()));
    QTest::newRow("blanks around") << true << u" 2024-03-05T12:00:00Z\n"_s << true
                                   << date(QDateTime(day, QTime(12, 0), Qt::UTC));
    // Both spellings of a true nil attribute are accepted, and the date then comes back invalid
    // rather than as some default date.
    QTest::newRow("nil true") << true << u"<nil:true>"_s << true << QVariant();
    QTest::newRow("nil 1") << true << u"<nil:1>"_s << true << QVariant();
    QTest::newRow("a date alone") << true << u"2024-03-05"_s << false << QVariant();
    QTest::newRow("no seconds") << true << u"2024-03-05T12:00"_s << false << QVariant();
    QTest::newRow("day out of range") << true << u"2024-02-30T12:00:00"_s << false << QVariant();
    QTest::newRow("offset without minutes") << true << u"2024-03-05T12:00:00+1"_s << false << QVariant();
    QTest::newRow("empty fraction") << true << u"2024-03-05T12:00:00.Z"_s << false << QVariant();
    QTest::newRow("flag true") << false << u"true"_s << true << QVariant(true);
    QTest::newRow("flag 1") << false << u"1"_s << true << QVariant(true);
    QTest::newRow("flag false") << false << u"false"_s << true << QVariant(false);
    QTest::newRow("flag 0 with blanks") << false << u" 0 "_s << true << QVariant(false);
    // A flag has no absent state here: nil is accepted and reads as false, whereas the empty text
    // below is refused.
    QTest::newRow("flag nil") << false << u"<nil:true>"_s << true << QVariant(false);
    QTest::newRow("flag TRUE") << false << u"TRUE"_s << false << QVariant();
    QTest::newRow("flag yes") << false << u"yes"_s << false << QVariant();
    QTest::newRow("flag empty") << false << u""_s << false << QVariant();
}

void TestWireLexicon::bothReadersReadTheSameForms() {
    QFETCH(bool, isDate);
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(QVariant, expected);
    // Differs from every date in the table, so a reader that returned the original value instead
    // of the replaced one would fail.
    const QDateTime anyDate(QDate(2000, 1, 1), QTime(8, 0), Qt::UTC);
    // The QCOMPARE and QFAIL macros return from the function they stand in, which is this lambda;
    // the test itself goes on, hence the currentTestFailed() check after the first call.
    const auto check = [&](const char *peer, bool read, const QVariant &value) {
        if (read != accepted)
            QFAIL(qPrintable(
                u"the %1 %2 the text"_s.arg(QString::fromLatin1(peer), read ? u"accepts"_s : u"refuses"_s)));
        // A text refused as expected has no value to compare.
        if (!read)
            return;
        if (isDate) {
            const QDateTime got = value.toDateTime();
            const QDateTime want = expected.toDateTime();
            QCOMPARE(got.isValid(), want.isValid());
            if (want.isValid()) {
                QCOMPARE(got, want);
                // Comparing two QDateTime values compares instants only: 12:00+01:00 equals
                // 11:00Z. The spec, the offset and the clock time are therefore checked one by
                // one, so a text without an offset must come back with the fixed offset of local
                // time, not as Qt::LocalTime.
                QCOMPARE(got.timeSpec(), want.timeSpec());
                QCOMPARE(got.offsetFromUtc(), want.offsetFromUtc());
                QCOMPARE(got.time(), want.time());
            }
        } else {
            QCOMPARE(value.toBool(), expected.toBool());
        }
    };

    // The server reads the client's request with the text in place of its value.
    const QByteArray request =
        withElement(clientRequest(anyDate, true), isDate ? u"m_DebutDateExamen"_s : u"m_bDisponible"_s, text);
    QVERIFY(!request.isEmpty());
    const server::SoapRequest read = server::SoapMessage::parseRequest(
        u"ServiceMedecin"_s, m_clientOperation.soapAction.toUtf8(), request);
    const auto criteria = recordCast<RechercheExamenCriteria>(read.record(u"criteres"_s));
    // An error and a criteria record exclude each other: a refused request must not leave a
    // half-read record behind, and an accepted one must have it.
    QVERIFY(read.error.isEmpty() == bool(criteria));
    // The record is null when the request was refused, so it is dereferenced only after that test.
    check("server", read.error.isEmpty(),
          !criteria ? QVariant()
          : isDate  ? QVariant(criteria->m_DebutDateExamen())
                    : QVariant(criteria->m_bDisponible()));
    if (QTest::currentTestFailed())
        return;

    // The client reads the server's answer with the text in place of its value.
    const QByteArray answer =
        withElement(serverAnswer(anyDate, true), isDate ? u"m_dateRechDefaut"_s : u"m_bAvecFiltres"_s, text);
    QVERIFY(!answer.isEmpty());
    const SoapAnswerDecoder::Answer decoded = SoapAnswerDecoder::decode(
        answer, m_description, m_clientOperation, ResuRechercheExamens::staticDescriptor());
    // Without this, a fault would pass for a refusal in the rows that expect one, since the check
    // below counts any kind other than Result as refused.
    QVERIFY(decoded.kind != SoapAnswerDecoder::Answer::ServerFault);
    const auto result = recordCast<ResuRechercheExamens>(decoded.record);
    check("client", decoded.kind == SoapAnswerDecoder::Answer::Result,
          !result  ? QVariant()
          : isDate ? QVariant(result->m_dateRechDefaut())
                   : QVariant(result->m_bAvecFiltres()));
}

QTEST_GUILESS_MAIN(TestWireLexicon)
#include "tst_wirelexicon.moc"

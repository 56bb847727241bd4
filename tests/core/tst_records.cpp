// Records: descriptors and their by-name requests, change notification, list fields, and the
// saved-state JSON.
#include "ValueDifference.h"
#include "valueObjects/Criteria.h"
#include "valueObjects/CustomContext.h"
#include "valueObjects/CustomDataForView.h"
#include "valueObjects/Examen.h"
#include "valueObjects/ExamenMed.h"
#include "valueObjects/ImageResu.h"
#include "valueObjects/PatientMed.h"
#include "valueObjects/RecordJson.h"
#include "valueObjects/RecordTypeRegistry.h"
#include "valueObjects/RetourExamen.h"
#include "valueObjects/SearchPayload.h"
#include "valueObjects/SerieImage.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

using namespace mirelo;
using namespace Qt::StringLiterals;

// Qt Test runs initTestCase() first, then the other slots in the order of their declaration, with
// each _data slot feeding rows to its namesake. The registry of type names filled by
// initTestCase() is the state the slots share; the records themselves are built anew in each test.
class TestRecords : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void descriptorsOfEveryKind_data();
    void descriptorsOfEveryKind();
    void everyKindHoldsEachFieldApart();
    void droppedListLetsGoOfItsRecords();
    void byNameRefusals_data();
    void byNameRefusals();
    void initialValues();
    void notifiesOnlyOnRealChange();
    void builtValuesNotifyOnceWatched();
    void textAbsentAndEmptyAreDistinct();
    void recordsAndListsComparedByIdentity();
    void listFieldRule();
    void writeByNameGoesThroughNotifyingWrite();
    void imageUrlRule_data();
    void imageUrlRule();
    void contextStartValues();
    void criteriaStartValues();
    void persistenceRoundTripOfAnExam();
    void savedStateKeepsEveryField_data();
    void savedStateKeepsEveryField();
    void unregisteredPayloadComesBackAsNamedFields();
    void malformedSavedDocuments_data();
    void malformedSavedDocuments();
};

// Only these names may stand as a type in a saved document during the tests. ExamenMed,
// CustomDataForView and SearchPayload are left out on purpose of later tests:
// unregisteredPayloadComesBackAsNamedFields() and the row "unregistered type named" fail if they
// are added.
void TestRecords::initTestCase() {
    // The registry is global to the process, so it is emptied first; otherwise an earlier
    // registration could make a name known that the tests expect to be refused.
    RecordTypeRegistry::clearForTests();
    for (const char *name : {"LoginCredentials", "AppSettings", "Examen", "ImageResu", "Patient",
                             "RetourExamen", "SerieImage", "Criteria"})
        RecordTypeRegistry::registerClassAlias(QString::fromLatin1(name));
}

// Each row pins the number of fields and the names at both ends. Since the names are sorted, a
// field added in the middle shows in the count alone.
void TestRecords::descriptorsOfEveryKind_data() {
    QTest::addColumn<QString>("entity");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::newRow("Examen") << u"Examen"_s << 12 << u"m_ListeSeries"_s << u"m_sRepertoireParent"_s;
    QTest::newRow("SerieImage") << u"SerieImage"_s << 6 << u"m_ListeImages"_s << u"m_sSeriesInstanceEuid"_s;
    QTest::newRow("ImageResu") << u"ImageResu"_s << 8 << u"m_bBookmarked"_s << u"m_sSopInstanceEuid"_s;
    QTest::newRow("Patient") << u"Patient"_s << 4 << u"m_bIsAnonyme"_s << u"m_sPrenom"_s;
    QTest::newRow("RetourExamen") << u"RetourExamen"_s << 7 << u"m_CodeRet"_s << u"m_sPassword"_s;
    QTest::newRow("RetourMed") << u"RetourMed"_s << 5 << u"m_CodeRet"_s << u"m_sPassword"_s;
    QTest::newRow("RechercheMedecin") << u"RechercheMedecin"_s << 5 << u"m_CodeRet"_s << u"m_sUserId"_s;
    QTest::newRow("RecherchePatient") << u"RecherchePatient"_s << 2 << u"m_CodeRet"_s << u"m_Patient"_s;
    QTest::newRow("RechercheExamenCriteria")
        << u"RechercheExamenCriteria"_s << 13 << u"m_DebutDateDeNaissance"_s << u"m_sStatut"_s;
    QTest::newRow("ResuRechercheExamens")
        << u"ResuRechercheExamens"_s << 6 << u"m_CodeRet"_s << u"m_nNbTotalExamens"_s;
    QTest::newRow("ExamenMed") << u"ExamenMed"_s << 20 << u"m_Patient"_s << u"m_sNumeroExamen"_s;
    QTest::newRow("PatientMed") << u"PatientMed"_s << 6 << u"m_dDateDeNaissance"_s << u"m_sSexe"_s;
}

void TestRecords::descriptorsOfEveryKind() {
    QFETCH(QString, entity);
    QFETCH(int, count);
    QFETCH(QString, first);
    QFETCH(QString, last);
    const RecordDescriptor *d = RecordDescriptor::byEntity(entity);
    // QVERIFY leaves the slot on failure, which keeps the lines below from dereferencing a null
    // descriptor.
    QVERIFY(d);
    QCOMPARE(d->entityName(), entity);
    QCOMPARE(d->fieldCount(), count);
    QCOMPARE(d->fields().first().name, first);
    QCOMPARE(d->fields().last().name, last);
    // Wire records list their fields in byte order of the names.
    QStringList names;
    for (const FieldDescriptor &f : d->fields())
        names << f.name;
    QStringList sorted = names;
    // The bytes decide, not the language's alphabet: capitals come before small letters, so
    // m_ListeSeries stands before m_bBookmarked although L follows b.
    std::sort(sorted.begin(), sorted.end(),
              [](const QString &a, const QString &b) { return a.toUtf8() < b.toUtf8(); });
    QCOMPARE(names, sorted);
    QCOMPARE(d->create()->entityName(), entity);
}

void TestRecords::everyKindHoldsEachFieldApart() {
    // Each kind's values live in the record itself: writing every field by name and reading
    // them all back shows each field has a place of its own, in every kind of the program.
    for (const RecordDescriptor *d : RecordDescriptor::all()) {
        const RecordPtr r = d->create();
        // Addresses are compared: the records of a kind share the one descriptor that made them.
        QCOMPARE(&r->descriptor(), d);
        // Writing and reading are two separate loops. If two fields shared a place, the later
        // write would spoil the earlier value, which reading back right after each write would not
        // show. The values differ by field: a text holds its own name, an integer 1000 plus its
        // index. Other kinds of field are not written here.
        for (int i = 0; i < d->fieldCount(); ++i) {
            const FieldDescriptor &f = d->field(i);
            if (f.kind == FieldKind::Text)
                QVERIFY(d->write(*r, f.name, QVariant(f.name)));
            else if (f.kind == FieldKind::Integer)
                QVERIFY(d->write(*r, f.name, QVariant(1000 + i)));
        }
        for (int i = 0; i < d->fieldCount(); ++i) {
            const FieldDescriptor &f = d->field(i);
            if (f.kind == FieldKind::Text)
                QCOMPARE(r->valueAt(i).toString(), f.name);
            else if (f.kind == FieldKind::Integer)
                QCOMPARE(r->valueAt(i).toInt(), 1000 + i);
        }
    }
    const RecordPtr exam = Examen::create();
    // The cast gives the same object, not a copy. For a record of another kind, or for none at
    // all, it gives null.
    QCOMPARE(recordCast<Examen>(exam).get(), static_cast<Examen *>(exam.get()));
    QVERIFY(!recordCast<SerieImage>(exam));
    QVERIFY(!recordCast<Examen>(RecordPtr()));
}

void TestRecords::droppedListLetsGoOfItsRecords() {
    // Longer than the distance the list looks ahead while it lets go of its records.
    RecordSequence items;
    // Each exam holds a patient of its own, so letting go of the list has to free a record inside
    // a record.
    for (int i = 0; i < 40; ++i) {
        auto exam = ExamenMed::create();
        exam->set_m_Patient(PatientMed::create());
        items.append(exam);
    }
    // Weak pointers tell whether a record is still alive without keeping it so; strong ones would
    // make the checks below meaningless.
    QList<QWeakPointer<Record>> watched;
    for (const RecordPtr &r : items)
        watched.append(r.toWeakRef());
    // A list that shares its items with another sequence leaves them to it.
    RecordListPtr shared = RecordList::create(items);
    // The local sequence still holds the items, so dropping the list may free neither the exams
    // nor the patients inside them.
    shared.reset();
    QVERIFY(std::all_of(watched.cbegin(), watched.cend(), [](const auto &w) { return !w.isNull(); }));
    QCOMPARE(recordCast<ExamenMed>(items.last())->m_Patient()->entityName(), u"PatientMed"_s);
    // The last holder of the items frees every record that nothing else holds.
    const RecordPtr kept = items.at(39);
    // std::exchange moves the items into the list and leaves the local sequence empty. With a
    // plain copy the sequence would remain a second holder and nothing would be freed by the
    // reset.
    RecordListPtr owner = RecordList::create(std::exchange(items, {}));
    owner.reset();
    // Indexes 0 to 38 have no other holder and must be gone. Index 39 is still held by kept, so it
    // lives on.
    for (int i = 0; i < 39; ++i)
        QVERIFY2(watched.at(i).isNull(), qPrintable(QString::number(i)));
    QVERIFY(!watched.at(39).isNull());
    // A record that outlives the list must stay whole: its patient may not be taken away while the
    // list lets go of its items.
    QVERIFY(recordCast<ExamenMed>(kept)->m_Patient());
}

// The request column picks the call made in byNameRefusals(). The wording of the message belongs
// to the call, so the same unknown name is refused with a different sentence by each, except that
// read and availability share one.
void TestRecords::byNameRefusals_data() {
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::newRow("kind of unknown") << u"kind"_s << u"m_sFoo"_s << u"m_sFoo is not a property of Examen"_s;
    QTest::newRow("item kind of a record field")
        << u"itemKind"_s << u"m_Patient"_s << u"m_Patient is not a collection property of entity Examen"_s;
    QTest::newRow("item kind of unknown")
        << u"itemKind"_s << u"m_sFoo"_s << u"m_sFoo is not a collection property of entity Examen"_s;
    QTest::newRow("read unknown") << u"read"_s << u"m_sFoo"_s << u"m_sFoo does not exist for entity Examen"_s;
    QTest::newRow("available unknown")
        << u"available"_s << u"m_sFoo"_s << u"m_sFoo does not exist for entity Examen"_s;
    QTest::newRow("write unknown") << u"write"_s << u"m_sFoo"_s
                                   << u"m_sFoo is not a modifiable property of entity Examen"_s;
    QTest::newRow("dependents of unknown")
        << u"dependents"_s << u"m_sFoo"_s << u"m_sFoo is not a data property of entity Examen"_s;
    QTest::newRow("write a number into a list")
        << u"write"_s << u"m_ListeSeries"_s << u"value of m_ListeSeries must be a collection"_s;
}

void TestRecords::byNameRefusals() {
    QFETCH(QString, request);
    QFETCH(QString, name);
    QFETCH(QString, message);
    auto exam = Examen::create();
    const RecordDescriptor &d = exam->descriptor();
    // The spy is in place before the request, so a signal sent by a refused write would be
    // counted.
    QSignalSpy spy(exam->notifier(), &RecordNotifier::propertyChanged);
    QString error;
    // A request name that matches no branch leaves the error empty, and the comparison with the
    // message then fails.
    if (request == u"kind")
        error = d.propertyKind(name).error();
    else if (request == u"itemKind")
        error = d.collectionItemKind(name).error();
    else if (request == u"read")
        error = d.read(*exam, name).error();
    else if (request == u"available")
        error = d.isAvailable(*exam, name).error();
    else if (request == u"write")
        error = d.write(*exam, name, QVariant(42)).error();
    else if (request == u"dependents")
        error = d.dependentFields(name).error();
    QCOMPARE(error, message);
    // A refusal has no side effect: no signal is sent, and the list field that was given the
    // number 42 is still absent.
    QCOMPARE(spy.count(), 0);
    QVERIFY(!exam->m_ListeSeries());

    // The same requests succeed for a real field.
    QCOMPARE(*d.propertyKind(u"m_Patient"_s), FieldKind::Record);
    QCOMPARE(*d.collectionItemKind(u"m_ListeSeries"_s), u"SerieImage"_s);
    QVERIFY(d.isAvailable(*exam, u"m_sID"_s).value());
    QVERIFY(d.dependentFields(u"m_sID"_s).value().isEmpty());
}

// A new record has false for a flag and 0 for an integer, so these two cannot tell "never set"
// from "set to that value". Text, dates, records and lists can: they start absent, and an absent
// text read by index is an invalid QVariant.
void TestRecords::initialValues() {
    auto image = ImageResu::create();
    QCOMPARE(image->m_bBookmarked(), false);
    QCOMPARE(image->m_nIndexDansLaSerie(), 0);
    QVERIFY(!image->m_sNomFichier().has_value());
    auto exam = Examen::create();
    QVERIFY(!exam->m_dDateExamen().isValid());
    QVERIFY(!exam->m_Patient());
    QVERIFY(!exam->m_ListeSeries());
    QVERIFY(!exam->valueAt(Examen::m_sID_index()).isValid());
}

void TestRecords::notifiesOnlyOnRealChange() {
    auto serie = SerieImage::create();
    // Five writes follow but only three are recorded: repeating AXIAL changes nothing, and neither
    // does writing false to a flag that starts false.
    QStringList seen;
    connect(serie->notifier(), &RecordNotifier::propertyChanged, this,
            [&](const QString &name, const QVariant &oldValue, const QVariant &newValue) {
                // Store, then notify: the record already holds the new value.
                QCOMPARE(serie->value(name), newValue);
                // One entry reads name:old>new. The first write has an absent old value, whose
                // string is empty, hence "m_sDescription:>AXIAL".
                seen << name + u':' + oldValue.toString() + u'>' + newValue.toString();
            });
    serie->set_m_sDescription(u"AXIAL"_s);
    serie->set_m_sDescription(u"AXIAL"_s);
    serie->set_m_sDescription(u"SAG"_s);
    serie->set_m_bBookmarked(false);
    serie->set_m_bBookmarked(true);
    QCOMPARE(seen, (QStringList{u"m_sDescription:>AXIAL"_s, u"m_sDescription:AXIAL>SAG"_s,
                                u"m_bBookmarked:false>true"_s}));
}

// A reader's quiet write stores the same values as the notifying write; once something listens
// to the record, it notifies like that write.
void TestRecords::builtValuesNotifyOnceWatched() {
    auto quiet = SerieImage::create();
    // storeBuilt() takes an index instead of a name, so the index is looked up once and checked
    // before it is used.
    const int description = SerieImage::staticDescriptor().indexOf(u"m_sDescription");
    const int bookmarked = SerieImage::staticDescriptor().indexOf(u"m_bBookmarked");
    QVERIFY(description >= 0 && bookmarked >= 0);
    quiet->storeBuilt(description, QVariant(u"AXIAL"_s));
    // The absent value depends on the kind: a flag becomes false and an integer 0, while text and
    // lists become an invalid QVariant.
    quiet->storeBuilt(bookmarked, Record::absentValue(FieldKind::Flag));
    QCOMPARE(quiet->m_sDescription(), OptText(u"AXIAL"_s));
    QCOMPARE(quiet->valueAt(bookmarked), QVariant(false));
    QCOMPARE(Record::absentValue(FieldKind::Integer), QVariant(0));
    QVERIFY(!Record::absentValue(FieldKind::Text).isValid());
    QVERIFY(!Record::absentValue(FieldKind::List).isValid());

    // The spy is attached only after the first quiet writes, which therefore happened with nobody
    // listening. From here on the same call has to compare with the stored value and report a
    // change.
    QSignalSpy spy(quiet->notifier(), &RecordNotifier::propertyChanged);
    quiet->storeBuilt(description, QVariant(u"AXIAL"_s)); // the same value: no change
    QCOMPARE(spy.count(), 0);
    quiet->storeBuilt(description, QVariant(u"SAG"_s));
    QCOMPARE(spy.count(), 1);
    // The signal carries the name, the old value and the new value, in that order.
    QCOMPARE(spy.at(0).at(0).toString(), u"m_sDescription"_s);
    QCOMPARE(spy.at(0).at(1).toString(), u"AXIAL"_s);
    QCOMPARE(spy.at(0).at(2).toString(), u"SAG"_s);
}

void TestRecords::textAbsentAndEmptyAreDistinct() {
    auto exam = Examen::create();
    QSignalSpy spy(exam->notifier(), &RecordNotifier::propertyChanged);
    // From absent to empty is a real change although both look blank, so it notifies; going back
    // to absent with std::nullopt notifies again.
    exam->set_m_sID(QString(u""_s));
    QCOMPARE(spy.count(), 1);
    QVERIFY(exam->m_sID().has_value());
    QVERIFY(exam->m_sID()->isEmpty());
    exam->set_m_sID(std::nullopt);
    QCOMPARE(spy.count(), 2);
    QVERIFY(!exam->m_sID().has_value());
    // An empty QString that happens to be null is still the empty text, not absent.
    exam->set_m_sID(QString());
    QVERIFY(exam->m_sID().has_value());
}

void TestRecords::recordsAndListsComparedByIdentity() {
    auto exam = Examen::create();
    QSignalSpy spy(exam->notifier(), &RecordNotifier::propertyChanged);
    // Two patients with the same content are still two values. Writing p1 twice gives one signal,
    // and p2 gives another, so a screen holding the old object learns that it was replaced.
    auto p1 = Patient::create();
    auto p2 = Patient::create(); // equal content, other object
    exam->set_m_Patient(p1);
    exam->set_m_Patient(p1);
    QCOMPARE(spy.count(), 1);
    exam->set_m_Patient(p2);
    QCOMPARE(spy.count(), 2);
    // Writing the same date a second time adds no signal: the count goes from 2 to 3 over the two
    // writes.
    const QDateTime d(QDate(2014, 12, 25), QTime(12, 0), Qt::UTC);
    exam->set_m_dDateExamen(d);
    exam->set_m_dDateExamen(d);
    QCOMPARE(spy.count(), 3);
}

void TestRecords::listFieldRule() {
    auto serie = SerieImage::create();
    QSignalSpy spy(serie->notifier(), &RecordNotifier::propertyChanged);
    // The same three records serve below both as a plain sequence and inside a list object,
    // because the field treats the two differently.
    const RecordSequence three{ImageResu::create(), ImageResu::create(), ImageResu::create()};

    // A plain sequence is wrapped into a new list, without copying the records, and always notifies.
    serie->set_m_ListeImages(three);
    QCOMPARE(spy.count(), 1);
    RecordListPtr first = serie->m_ListeImages();
    QCOMPARE(first->items(), three);
    // The records are the same but the wrapper is a new object. Lists are compared by identity, so
    // this counts as a change and the field no longer holds the first list.
    serie->set_m_ListeImages(three);
    QCOMPARE(spy.count(), 2);
    QVERIFY(serie->m_ListeImages() != first);

    // A list object is stored unchanged and shared with the writer.
    auto shared = RecordList::create(three);
    serie->set_m_ListeImages(shared);
    QCOMPARE(spy.count(), 3);
    QCOMPARE(serie->m_ListeImages(), shared);
    // Here the very same list object is written again, so there is nothing to report and the count
    // stays at 3.
    serie->set_m_ListeImages(shared);
    QCOMPARE(spy.count(), 3);

    // Anything else is refused and leaves field and listeners untouched.
    const auto refused = serie->descriptor().write(*serie, u"m_ListeImages"_s, QVariant(7));
    QCOMPARE(refused.error(), u"value of m_ListeImages must be a collection"_s);
    QCOMPARE(serie->m_ListeImages(), shared);
    QCOMPARE(spy.count(), 3);

    // Absent clears the field and reports the old list.
    serie->set_m_ListeImages(RecordListPtr());
    QCOMPARE(spy.count(), 4);
    // Listeners get the old list itself and, as the new value, an invalid QVariant, which stands
    // for absent.
    QCOMPARE(spy.last().at(1).value<RecordListPtr>(), shared);
    QVERIFY(!spy.last().at(2).isValid());
    QVERIFY(!serie->m_ListeImages());
}

// Writing by name must not be a way round the setter: the value is stored, can be read both ways,
// and exactly one signal is sent.
void TestRecords::writeByNameGoesThroughNotifyingWrite() {
    auto exam = Examen::create();
    QSignalSpy spy(exam->notifier(), &RecordNotifier::propertyChanged);
    QVERIFY(exam->descriptor().write(*exam, u"m_sNumeroExamen"_s, u"1989021"_s).ok());
    QCOMPARE(*exam->m_sNumeroExamen(), u"1989021"_s);
    QCOMPARE(exam->descriptor().read(*exam, u"m_sNumeroExamen"_s).value().toString(), u"1989021"_s);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().at(0).toString(), u"m_sNumeroExamen"_s);
}

// An absent and an empty WADO address have to lead to the same result, the root followed by the
// image's own path.
void TestRecords::imageUrlRule_data() {
    QTest::addColumn<QVariant>("wado");
    QTest::addColumn<QString>("expected");
    QTest::newRow("absent WADO") << QVariant() << u"https://pacs.example/img/1.jpg"_s;
    QTest::newRow("empty WADO") << QVariant(u""_s) << u"https://pacs.example/img/1.jpg"_s;
    QTest::newRow("WADO address") << QVariant(u"https://wado.example/wado?objectUID=9"_s)
                                  << u"https://wado.example/wado?objectUID=9"_s;
}

void TestRecords::imageUrlRule() {
    QFETCH(QVariant, wado);
    QFETCH(QString, expected);
    auto image = ImageResu::newImageResu(true, u"/img/1.jpg"_s);
    QVERIFY(image->m_bBookmarked());
    // An invalid QVariant in the first row leaves the field absent. When the field holds an
    // address, imageUrl() returns it as it stands and the root passed in is not used.
    image->setValueAt(ImageResu::m_sCheminCompletModeWado_index(), wado);
    QCOMPARE(image->imageUrl(u"https://pacs.example"_s), expected);
}

void TestRecords::contextStartValues() {
    auto c = CustomContext::create(3, true, u"samples"_s);
    QCOMPARE(c->_index(), 3);
    QCOMPARE(c->_tabBarVisible(), true);
    QCOMPARE(c->_nbPopsToGetBackToBoard(), 0);
    // Starts at -1, not at the 0 an absent integer reads as, since 0 could be taken for a first
    // position.
    QCOMPARE(c->_indexPreviousSerie(), -1);
    QCOMPARE(*c->_sRootUrl(), u"samples"_s);
}

void TestRecords::criteriaStartValues() {
    // Taken before the record is made, so the start date cannot be earlier; the second of slack
    // below allows for a coarser clock or a small correction.
    const QDateTime before = QDateTime::currentDateTime();
    auto c = Criteria::create();
    // These texts start empty, not absent as in an exam, which is why they can be dereferenced
    // without a check.
    QCOMPARE(*c->_patientName(), u""_s);
    QCOMPARE(*c->_studyNumber(), u""_s);
    QCOMPARE(*c->_modeRecherche(), u""_s);
    QVERIFY(c->_studyDateStart() >= before.addSecs(-1));
    QVERIFY(c->_patientBirthDate().isValid() && c->_studyDateEnd().isValid());
    QVERIFY(!c->_patientBirthDateChecked() && !c->_studyDateStartChecked() && !c->_refreshSearch());
    QSignalSpy spy(c->notifier(), &RecordNotifier::propertyChanged);
    // The flag starts false, so setting it to true is a change and gives one signal.
    c->set__refreshSearch(true);
    QCOMPARE(spy.count(), 1);
}

namespace {
// The exam shared by the saved-state tests: a patient and two series of three images. Some fields,
// such as m_sInstanceUid, are left unset so that the round trip has absent values to keep as well.
ExamenPtr sampleExam() {
    auto exam = Examen::create();
    exam->set_m_sNumeroExamen(u"1989021"_s);
    exam->set_m_sID(u""_s); // empty, must stay empty and not become absent
    // A fixed offset of 3600 seconds, not UTC or local time, so that a lost offset shows after
    // reading back.
    exam->set_m_dDateExamen(QDateTime(QDate(2002, 10, 1), QTime(0, 0), QTimeZone(3600)));
    exam->set_m_nReportStatus(2);
    auto patient = Patient::create();
    patient->set_m_sNom(u"Ferrand"_s);
    patient->set_m_bIsAnonyme(true);
    exam->set_m_Patient(patient);
    RecordSequence series;
    for (int s = 0; s < 2; ++s) {
        auto serie = SerieImage::create();
        serie->set_m_sDescription(u"S"_s + QString::number(s));
        // Only the first series is bookmarked; the two flags differ, so swapped series would be
        // noticed.
        serie->set_m_bBookmarked(s == 0);
        RecordSequence images;
        // The paths number the images across the series: /p/0.jpg to /p/2.jpg in the first,
        // /p/10.jpg to /p/12.jpg in the second. Each path thus tells which series and place it
        // came from.
        for (int i = 0; i < 3; ++i)
            images << ImageResu::newImageResu(false, u"/p/"_s + QString::number(s * 10 + i) + u".jpg"_s);
        serie->set_m_ListeImages(images);
        series << serie;
    }
    exam->set_m_ListeSeries(series);
    return exam;
}
} // namespace

void TestRecords::persistenceRoundTripOfAnExam() {
    auto exam = sampleExam();
    // The exam goes through real JSON bytes and not only through JSON objects, so the text form is
    // tested too. It is wrapped as a RecordPtr because a QVariant keeps the exact type it is
    // given.
    const QByteArray saved =
        QJsonDocument(RecordJson::toJson(QVariant::fromValue(RecordPtr(exam))).toObject()).toJson();
    const auto back = RecordJson::fromJson(QJsonDocument::fromJson(saved).object());
    // Has to come before *back is used, and shows the reader's own message when it fails.
    QVERIFY2(back.ok(), qPrintable(back.error()));
    auto restored = recordCast<Examen>(NamedFields::record(*back));
    QVERIFY(restored);
    QCOMPARE(*restored->m_sNumeroExamen(), u"1989021"_s);
    // The empty m_sID and the unset m_sInstanceUid must come back as two different things, one
    // empty and one absent.
    QVERIFY(restored->m_sID().has_value() && restored->m_sID()->isEmpty());
    QVERIFY(!restored->m_sInstanceUid().has_value());
    QCOMPARE(restored->m_dDateExamen(), exam->m_dDateExamen());
    // Equality of QDateTime compares moments in time, so the line above would also pass for the
    // same moment in UTC. The offset needs a check of its own.
    QCOMPARE(restored->m_dDateExamen().offsetFromUtc(), 3600);
    QCOMPARE(restored->m_nReportStatus(), 2);
    QVERIFY(restored->m_Patient());
    QCOMPARE(*restored->m_Patient()->m_sNom(), u"Ferrand"_s);
    QVERIFY(restored->m_Patient()->m_bIsAnonyme());
    const auto series = restored->m_ListeSeriesItems();
    QCOMPARE(series.size(), 2);
    QVERIFY(series.at(0) && series.at(0)->m_bBookmarked());
    QCOMPARE(series.at(1)->m_ListeImagesItems().size(), 3);
    // The last image of the second series: 1 * 10 + 2 gives 12, which confirms the order of both
    // lists.
    QCOMPARE(*series.at(1)->m_ListeImagesItems().at(2)->m_sCheminCompletSaufRacine(), u"/p/12.jpg"_s);
}

// The rows use times with milliseconds and offsets on both sides of UTC. One is not a whole number
// of hours: -(3 * 3600 + 1800) is -12600 seconds, three and a half hours west.
void TestRecords::savedStateKeepsEveryField_data() {
    QTest::addColumn<QDateTime>("examDate");
    QTest::addColumn<QDateTime>("birthDate");
    QTest::newRow("milliseconds, an hour east")
        << QDateTime(QDate(2021, 3, 14), QTime(15, 9, 26, 535), QTimeZone(3600))
        << QDateTime(QDate(1950, 7, 1), QTime(0, 0, 0, 1), QTimeZone(7200));
    QTest::newRow("last millisecond of a day, half hours west")
        << QDateTime(QDate(2019, 12, 31), QTime(23, 59, 59, 999), QTimeZone(-(3 * 3600 + 1800)))
        << QDateTime(QDate(1989, 2, 28), QTime(12, 30, 0, 250), QTimeZone(-5 * 3600));
    QTest::newRow("UTC with milliseconds")
        << QDateTime(QDate(2000, 1, 1), QTime(0, 0, 0, 7), QTimeZone::utc())
        << QDateTime(QDate(1970, 1, 1), QTime(0, 0, 0, 100), QTimeZone::utc());
}

// A saved state gives back every field of an exam, its patient, series and images as they were.
void TestRecords::savedStateKeepsEveryField() {
    QFETCH(QDateTime, examDate);
    QFETCH(QDateTime, birthDate);
    auto exam = sampleExam();
    exam->set_m_dDateExamen(examDate);
    // A line break, quotation marks and letters beyond ASCII need escaping or UTF-8 in JSON, so a
    // slip in either shows in this text.
    exam->set_m_sContenuCompteRendu(u"Compte rendu\n\"guillemets\" é 漢"_s);
    // The patient is shared with the exam, not copied out of it, so this write changes what is
    // saved.
    exam->m_Patient()->set_m_dDateDeNaissance(birthDate);
    const QByteArray saved =
        QJsonDocument(RecordJson::toJson(QVariant::fromValue(RecordPtr(exam))).toObject()).toJson();
    const auto back = RecordJson::fromJson(QJsonDocument::fromJson(saved).object());
    QVERIFY2(back.ok(), qPrintable(back.error()));
    // The helper gives an empty string when both records agree; otherwise its text says where they
    // differ and becomes the message of the failure.
    const QString difference = testing::recordDifference(exam, NamedFields::record(*back), u"Examen"_s);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestRecords::unregisteredPayloadComesBackAsNamedFields() {
    // This payload's type is not among the names registered in initTestCase(), though the exam
    // inside it is.
    auto payload = CustomDataForView::create(sampleExam(), CustomContext::create(1, false, u"http://h"_s));
    const QJsonValue saved = RecordJson::toJson(QVariant::fromValue(RecordPtr(payload)));
    // Without a type name in the saved object the reader cannot rebuild the record, so it returns
    // a map of fields. The nested exam keeps its own type and becomes a record again.
    QVERIFY(!saved.toObject().contains(u"$type"_s));
    const auto back = RecordJson::fromJson(saved);
    QVERIFY(back.ok());
    QCOMPARE(back->metaType(), QMetaType::fromType<QVariantMap>());
    // The screens read by name: the nested exam is a record again, the context plain fields.
    auto exam = recordCast<Examen>(NamedFields::record(NamedFields::field(*back, u"_examen"_s)));
    QVERIFY(exam);
    QCOMPARE(exam->m_ListeSeriesItems().size(), 2);
    const QVariant context = NamedFields::field(*back, u"_context"_s);
    QCOMPARE(NamedFields::field(context, u"_index"_s).toInt(), 1);
    // The value differs from the integer default of 0, so this shows that it was saved and not
    // merely filled in on reading.
    QCOMPARE(NamedFields::field(context, u"_indexPreviousSerie"_s).toInt(), -1);
    QCOMPARE(NamedFields::field(context, u"_sRootUrl"_s).toString(), u"http://h"_s);

    auto search = SearchPayload::create();
    search->set_firstCall(true);
    const auto s = RecordJson::fromJson(RecordJson::toJson(QVariant::fromValue(RecordPtr(search))));
    QVERIFY(s.ok());
    QCOMPARE(NamedFields::field(*s, u"firstCall"_s).toBool(), true);
    // A field that was never set reads as an invalid QVariant, so a caller can tell it from a
    // false or empty one.
    QVERIFY(!NamedFields::field(*s, u"infosMedecin"_s).isValid());
}

void TestRecords::malformedSavedDocuments_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("error");
    QTest::newRow("unknown type") << QByteArray(R"({"$type":"Trojan","x":1})")
                                  << u"unknown record type Trojan"_s;
    // The program has a descriptor for ExamenMed, yet the name is refused like an invented one:
    // the registry decides what may be read, not the list of descriptors.
    QTest::newRow("unregistered type named")
        << QByteArray(R"({"$type":"ExamenMed"})") << u"unknown record type ExamenMed"_s;
    QTest::newRow("text field holds a number")
        << QByteArray(R"({"$type":"Examen","m_sID":5})") << u"field m_sID: text expected"_s;
    // A JSON number is not enough for an integer field: 1.5 is refused, not rounded to 1 or 2.
    QTest::newRow("integer field holds a fraction")
        << QByteArray(R"({"$type":"Examen","m_nReportStatus":1.5})")
        << u"field m_nReportStatus: integer expected"_s;
    QTest::newRow("list holds a string")
        << QByteArray(R"({"$type":"Examen","m_ListeSeries":"x"})") << u"field m_ListeSeries: list expected"_s;
    QTest::newRow("list item not a record") << QByteArray(R"({"$type":"Examen","m_ListeSeries":[1]})")
                                            << u"item of m_ListeSeries is not a record"_s;
    // SerieImage is registered and valid by itself; it is refused because the field asks for a
    // Patient.
    QTest::newRow("nested record of another kind")
        << QByteArray(R"({"$type":"Examen","m_Patient":{"$type":"SerieImage"}})")
        << u"record of kind SerieImage where Patient was expected"_s;
    QTest::newRow("bad date") << QByteArray(R"({"$type":"Examen","m_dDateExamen":{"$date":"yesterday"}})")
                              << u"field m_dDateExamen: invalid date yesterday"_s;
    // Builds 200 objects, one within the other. Qt's parser still accepts this depth, so the
    // refusal has to come from RecordJson's own limit.
    QByteArray deep;
    for (int i = 0; i < 200; ++i)
        deep += "{\"a\":";
    deep += "1";
    for (int i = 0; i < 200; ++i)
        deep += "}";
    QTest::newRow("nested too deeply") << deep << u"saved document nested too deeply"_s;
}

void TestRecords::malformedSavedDocuments() {
    QFETCH(QByteArray, json);
    QFETCH(QString, error);
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &pe);
    // The text must be well-formed JSON, or the test would show a failure of the parser and not a
    // refusal by RecordJson.
    QVERIFY2(pe.error == QJsonParseError::NoError, qPrintable(pe.errorString()));
    const auto result = RecordJson::fromJson(doc.object());
    QVERIFY(!result.ok());
    // The exact message is compared, so a document refused for another reason than the intended
    // one fails the test.
    QCOMPARE(result.error(), error);
}

QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"

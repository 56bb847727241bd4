/*
 * Runs raw bytes through parsers of the application and its server, and aborts as soon as a result
 * contradicts what the parser promises. initialize must come first: it fills s_shared, whose
 * reference descriptions and sample answer the SOAP entries read without testing the pointer. A
 * caller then picks an entry by name through target and hands it one input; a refusal usually has
 * to carry a reason, and an accepted result is checked and passed on to the code that would use
 * it. The WSDL entries meet in buildAndUse, the answer entries in decodeAnswer, and decoded DICOM
 * frames in checkFrame. savedStateRestore goes through a file on disk, while the other entries
 * hand the bytes over directly.
 */
#include "FuzzEntries.h"
#include "HttpHead.h"

#include "SoapMessage.h"
#include "ValueDifference.h"
#include "archive/DicomDataSet.h"
#include "dicom/DicomDecoder.h"
#include "dicom/WindowLut.h"
#include "services/serviceconnexion/ServiceConnexion.h"
#include "services/servicemedecin/ServiceMedecin.h"
#include "services/soap/ServiceDescription.h"
#include "services/soap/SoapAnswerDecoder.h"
#include "services/soap/SoapEnvelope.h"
#include "shell/Mirelo.h"
#include "shell/SavedStateFile.h"
#include "utils/AppPaths.h"
#include "valueObjects/AppSettings.h"
#include "valueObjects/RechercheExamenCriteria.h"
#include "valueObjects/RechercheMedecin.h"
#include "valueObjects/RecordJson.h"
#include "valueObjects/SettingsStore.h"
#include "valueObjects/Utils.h"
#include "wiring/AppWiring.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLoggingCategory>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>

// Stands outside every namespace because Q_INIT_RESOURCE declares a global function and does not
// work inside one. The explicit call keeps the resources registered even when the linker would
// drop their object file from a static library; without them loadDescription stops on a missing
// resource.
static void initFuzzResources() {
    Q_INIT_RESOURCE(mirelo_fuzz_descriptions);
}

namespace mirelo::fuzz {

using namespace Qt::StringLiterals;

namespace {

// A broken promise of a parser: reported like a crash, so that the fuzzer keeps the input.
[[noreturn]] void broken(const char *target, const QString &what) {
    // Written before the abort, which runs no destructors and no exit handlers, so nothing could
    // be reported later.
    std::fprintf(stderr, "fuzz check failed in %s: %s\n", target, qPrintable(what));
    std::abort();
}
// Needs a kName in scope, either the entry's own constant or a parameter passed down by it. The
// text is an expression evaluated only when the condition fails, so building it costs nothing on
// good inputs and it may call error() on a result that has failed. The do/while form makes it one
// statement, which lets it stand as the body of an if or a for without braces.
#define FUZZ_CHECK(cond, what)                                                                               \
    do {                                                                                                     \
        if (!(cond))                                                                                         \
            broken(kName, what);                                                                             \
    } while (false)

// Built once by initialize and then only read by the entries, so an input cannot change what the
// next one is decoded against.
struct Shared {
    std::unique_ptr<QApplication> app;
    std::unique_ptr<QTemporaryDir> dataDir;
    ServiceDescription connexion;
    ServiceDescription medecin;
    QByteArray connexionAnswer; // a well-formed answer, decoded against fuzzed descriptions
};
// Null until initialize runs; a non-null value is also what makes a second call return at once.
Shared *s_shared = nullptr;

// Builds a reference description from one embedded document. Any failure here is fatal, since the
// answer entries would have nothing to decode against. The references returned by addDocument are
// not followed, so the resource has to be complete by itself for build to succeed.
ServiceDescription loadDescription(const QString &resource, const char *service, const char *port) {
    QFile f(resource);
    if (!f.open(QIODevice::ReadOnly))
        broken("initialize", u"missing resource "_s + resource);
    DescriptionParser parser;
    // The test fixtures leave the server's address open.
    const QByteArray content = f.readAll().replace("{{BASE}}", "http://fuzz.invalid");
    auto refs = parser.addDocument(
        QUrl(u"http://fuzz.invalid/"_s + QString::fromLatin1(service) + u".svc?wsdl"_s), content);
    if (!refs)
        broken("initialize", refs.error());
    auto built = parser.build(QString::fromLatin1(service), QString::fromLatin1(port));
    if (!built)
        broken("initialize", built.error());
    return built.value();
}

// The arguments the proxies send, for writing envelopes from a fuzzed description.
QList<SoapArgument> sampleArguments(const QString &operation) {
    // Names and types follow what each operation expects. sIdExamen is an empty text here and an
    // invalid QVariant for ConnexionExamen, so the writer meets both an empty value and no value.
    if (operation == u"ConnexionPatient"_s)
        return {{u"sIdentifiant"_s, u"PAT001"_s},
                {u"sPassword"_s, u"pw"_s},
                {u"bBookmarksOnly"_s, true},
                {u"sIdExamen"_s, u""_s}};
    if (operation == u"ConnexionExamen"_s)
        return {{u"sNumeroExamen"_s, u"E1"_s},
                {u"sDateNaissance"_s, u"01/02/1960"_s},
                {u"bBookmarksOnly"_s, false},
                {u"sIdExamen"_s, QVariant()}};
    if (operation == u"ConnexionMedecin"_s)
        return {{u"sIdentifiant"_s, u"DOC"_s}, {u"sPassword"_s, u"pw"_s}, {u"bRadiologue"_s, false}};
    if (operation == u"RechercherExamens"_s) {
        // The criteria and the doctor are records, wrapped as RecordPtr so that the writer
        // receives the base type whatever the concrete class is.
        auto criteria = RechercheExamenCriteria::create();
        criteria->set_m_sNomPrenomPatient(u"MARTIN"_s);
        return {{u"modeRecherche"_s, u"MODE_PRESCRIPTEUR"_s},
                {u"criteres"_s, QVariant::fromValue<RecordPtr>(criteria)},
                {u"infosMedecin"_s, QVariant::fromValue<RecordPtr>(RechercheMedecin::create())},
                {u"infosPatient"_s, QVariant()},
                {u"sInfosDossier"_s, QVariant()},
                {u"firstCall"_s, true}};
    }
    // A fuzzed description can name any operation. The writer then gets no arguments and may
    // refuse or write the envelope; useDescription accepts both.
    return {};
}

// What the client does with a description once built: every particle list walked, every
// request written, and a real answer decoded against it.
void useDescription(const char *kName, const ServiceDescription &d) {
    // The returned lists are dropped: the walk itself is the test, on types whose content comes
    // from the input.
    for (const ComplexType &t : d.schemas.types)
        (void)d.schemas.particles(t);
    // A refusal by the writer is a normal outcome, as the description may ask for something the
    // arguments do not give. Only a success with zero bytes breaks the check.
    for (const OperationInfo &op : d.operations) {
        const auto envelope = SoapEnvelope::write(d, op, sampleArguments(op.name));
        FUZZ_CHECK(!envelope || !envelope.value().isEmpty(), u"an empty envelope was written"_s);
    }
    // The answer is fixed and the description is fuzzed, the reverse of decodeAnswer. A
    // description without ConnexionPatient skips the step, and a fault is as acceptable as a
    // record, but a Result has to carry its record.
    const auto op = d.operations.constFind(u"ConnexionPatient"_s);
    if (op != d.operations.cend()) {
        const auto answer = SoapAnswerDecoder::decode(s_shared->connexionAnswer, d, *op,
                                                      *RecordDescriptor::byEntity(u"RetourExamen"));
        FUZZ_CHECK(answer.kind != SoapAnswerDecoder::Answer::Result || answer.record,
                   u"a result without a record"_s);
    }
}

// Tries both services on the same set of documents, which build leaves unchanged because the
// parser is const here. An input that describes one service is normally refused for the other, so
// a refusal only has to say why.
void buildAndUse(const char *kName, const DescriptionParser &parser) {
    for (const auto &[service, port] :
         {std::pair{ServiceConnexion::kServiceName, ServiceConnexion::kPortName},
          std::pair{ServiceMedecin::kServiceName, ServiceMedecin::kPortName}}) {
        auto built = parser.build(QString::fromLatin1(service), QString::fromLatin1(port));
        if (built) {
            // The endpoint is read from the document, so it could name any scheme; only the two
            // web schemes may come out of a successful build.
            const QString scheme = built->endpoint.scheme();
            FUZZ_CHECK(scheme == u"http"_s || scheme == u"https"_s, u"endpoint of scheme "_s + scheme);
            useDescription(kName, built.value());
        } else {
            FUZZ_CHECK(!built.error().isEmpty(), u"a refusal without a reason"_s);
        }
    }
}

void wsdlDocument(const QByteArray &input) {
    static constexpr const char kName[] = "wsdl_document";
    DescriptionParser parser;
    // The address is fixed and nothing is fetched: references to further documents are checked for
    // validity and then left unresolved. wsdlParts covers the case where they are followed.
    auto refs = parser.addDocument(QUrl(u"http://fuzz.invalid/ServiceConnexion.svc?wsdl"_s), input);
    if (!refs) {
        FUZZ_CHECK(!refs.error().isEmpty(), u"a refusal without a reason"_s);
        return;
    }
    for (const QUrl &u : refs.value())
        FUZZ_CHECK(u.isValid(), u"an invalid reference was returned"_s);
    buildAndUse(kName, parser);
}

// The documents of one description, as the loader fetches them: the first part is the WSDL, and
// every new address it or a later part refers to takes the next part, up to the loader's bound.
void wsdlParts(const QByteArray &input) {
    static constexpr const char kName[] = "wsdl_parts";
    // Cuts the input at each separator. "A", separator, "B" gives the parts A and B; an input
    // without a separator is a single part, and an empty input is a single empty part, so the list
    // always has a first element.
    QList<QByteArray> parts;
    const QByteArray separator(kPartSeparator);
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = input.indexOf(separator, from);
        if (at < 0) {
            parts.append(input.mid(from));
            break;
        }
        parts.append(input.mid(from, at - from));
        from = at + separator.size();
    }
    DescriptionParser parser;
    // First in, first out: addresses take their parts in the order in which they are discovered.
    // If the WSDL refers to X and then Y, X gets part 1 and Y gets part 2, and whatever X refers
    // to comes after Y.
    std::deque<QUrl> queue{QUrl(u"http://fuzz.invalid/ServiceMedecin.svc?wsdl"_s)};
    // Holds the addresses already queued, the first one included. Two documents that refer to each
    // other would otherwise keep consuming parts.
    QSet<QUrl> seen{queue.front()};
    qsizetype next = 0;
    while (!queue.empty()) {
        const QUrl url = queue.front();
        queue.pop_front();
        // Checked before parts.at, which requires a valid index. Parts left over once the queue is
        // empty are simply not used.
        if (next >= parts.size())
            return; // the server has nothing at that address: the load fails there
        auto refs = parser.addDocument(url, parts.at(next++));
        if (!refs)
            return;
        for (const QUrl &u : refs.value()) {
            // One reference with another scheme ends the whole load, not just that reference.
            if (u.scheme() != u"http"_s && u.scheme() != u"https"_s)
                return;
            if (seen.contains(u))
                continue;
            // The count includes the WSDL itself, so at most 31 further addresses are followed.
            // Repeated references were skipped above and do not count against the bound.
            if (seen.size() >= 32)
                return;
            seen.insert(u);
            queue.push_back(u);
        }
    }
    // Reached only when each queued address got a part and each part was accepted.
    buildAndUse(kName, parser);
}

// Decodes a fuzzed answer against a reference description, so the operation and the result kind
// must exist; the first two checks catch a wrong fixture or an unfilled record registry rather
// than a bad input. Each of the three outcomes then has its own promise to keep.
void decodeAnswer(const char *kName, const QByteArray &input, const ServiceDescription &d,
                  const QString &operation, const char *resultKind) {
    const auto op = d.operations.constFind(operation);
    FUZZ_CHECK(op != d.operations.cend(), u"the description lacks "_s + operation);
    const RecordDescriptor *kind = RecordDescriptor::byEntity(QString::fromLatin1(resultKind));
    FUZZ_CHECK(kind, u"unknown result kind"_s);
    const SoapAnswerDecoder::Answer a = SoapAnswerDecoder::decode(input, d, *op, *kind);
    switch (a.kind) {
    case SoapAnswerDecoder::Answer::Result: {
        // The null test comes first because entityName is called through the same pointer.
        FUZZ_CHECK(a.record && a.record->entityName() == QString::fromLatin1(resultKind),
                   u"a result of the wrong kind"_s);
        // What reaches the screens is saved with their stacks: it must come back from its JSON.
        const auto again = RecordJson::fromJson(RecordJson::toJson(QVariant::fromValue(a.record)));
        // Only the success of the round trip is checked here; savedState also compares the values.
        FUZZ_CHECK(again.ok(),
                   u"a decoded result does not come back from its saved form: "_s + again.error());
        break;
    }
    // The code comes from the fuzzed answer, yet it may not be empty, since an empty code would
    // leave this outcome without anything to identify it.
    case SoapAnswerDecoder::Answer::ServerFault:
        FUZZ_CHECK(!a.fault.faultCode.isEmpty(), u"a server fault without a code"_s);
        break;
    case SoapAnswerDecoder::Answer::Unreadable:
        // An answer that cannot be read is reported as a fault made on the client side, recognised
        // by its fixed code, and its text must say something.
        FUZZ_CHECK(a.fault.faultCode == FaultCodes::Response && !a.fault.faultString.isEmpty(),
                   u"an unreadable answer without its fault"_s);
        break;
    }
}

void answerConnexionPatient(const QByteArray &input) {
    decodeAnswer("answer_connexion_patient", input, s_shared->connexion, u"ConnexionPatient"_s,
                 "RetourExamen");
}
void answerConnexionExamen(const QByteArray &input) {
    decodeAnswer("answer_connexion_examen", input, s_shared->connexion, u"ConnexionExamen"_s, "RetourExamen");
}
void answerRechercherExamens(const QByteArray &input) {
    decodeAnswer("answer_rechercher_examens", input, s_shared->medecin, u"RechercherExamens"_s,
                 "ResuRechercheExamens");
}
void answerConnexionMedecin(const QByteArray &input) {
    decodeAnswer("answer_connexion_medecin", input, s_shared->medecin, u"ConnexionMedecin"_s, "RetourMed");
}

void savedState(const QByteArray &input) {
    static constexpr const char kName[] = "saved_state";
    // Pairs each tab with the view at the bottom of its stack. The order counts: the decoded
    // stacks and selectedIndex are both matched against positions in this list, so index 1 is the
    // Doctor tab.
    static const QList<std::pair<QString, QString>> tabs{{u"VIEWTAB_Study"_s, u"VIEW_Study"_s},
                                                         {u"VIEWTAB_Doctor"_s, u"VIEW_Doctor"_s},
                                                         {u"VIEWTAB_Radiologist"_s, u"VIEW_Radiologist"_s},
                                                         {u"VIEWTAB_Settings"_s, u"VIEW_Settings"_s}};
    const auto state = SavedStateFile::decode(input, tabs);
    if (!state) {
        FUZZ_CHECK(!state.error().isEmpty(), u"a refusal without a reason"_s);
        return;
    }
    // Comes before the loop, which reads stacks.at(t) for each of the tabs.
    FUZZ_CHECK(state->stacks.size() == tabs.size(), u"a stack per tab"_s);
    FUZZ_CHECK(state->selectedIndex >= 0 && state->selectedIndex < tabs.size(),
               u"selected tab out of range"_s);
    for (qsizetype t = 0; t < tabs.size(); ++t) {
        const auto &stack = state->stacks.at(t);
        // An empty stack fails on the first half, so first() is not called on it.
        FUZZ_CHECK(!stack.isEmpty() && stack.first().viewName == tabs.at(t).second,
                   u"a stack without its first screen"_s);
        // A restored stack is saved again at the next pause: it must read back the same way,
        // every field with the value it had.
        for (const ViewNavigator::SavedView &v : stack) {
            const auto again = RecordJson::fromJson(RecordJson::toJson(v.data));
            // Must precede the comparison, which dereferences the result.
            FUZZ_CHECK(again.ok(),
                       u"a restored payload does not come back from its saved form: "_s + again.error());
            const QString difference = testing::valueDifference(v.data, *again, v.viewName);
            FUZZ_CHECK(difference.isEmpty(), u"a restored payload comes back changed: "_s + difference);
        }
    }
}

// The whole start after a run: the shell reads the file and builds every saved screen with its
// payload, as the application does at start-up. A refused file starts clean and is kept aside.
void savedStateRestore(const QByteArray &input) {
    static constexpr const char kName[] = "saved_state_restore";
    const QString path = Mirelo::savedStatePath();
    // Removes a copy that an earlier input may have left beside the state, so that each start
    // begins without one.
    QFile::remove(path + u".bad"_s);
    {
        // The inner block closes the file before the shell opens it, which flushes the buffered
        // bytes. A short write stops the run, because the shell would otherwise be tested on
        // something other than the input.
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(input) != input.size())
            broken(kName, u"cannot write the saved state to restore"_s);
    }
    static const QList<std::pair<QString, QString>> tabs{{u"VIEWTAB_Study"_s, u"VIEW_Study"_s},
                                                         {u"VIEWTAB_Doctor"_s, u"VIEW_Doctor"_s},
                                                         {u"VIEWTAB_Radiologist"_s, u"VIEW_Radiologist"_s},
                                                         {u"VIEWTAB_Settings"_s, u"VIEW_Settings"_s}};
    // The verdict of the plain reader on the same bytes and the same tabs. The shell must agree
    // with it: no restore error for a readable file, some error for a refused one.
    const bool readable = SavedStateFile::decode(input, tabs).ok();
    {
        Mirelo app;
        FUZZ_CHECK(app.restoreError().isEmpty() == readable,
                   u"the start disagrees with the reader: "_s + app.restoreError());
        FUZZ_CHECK(readable || !QFile::exists(path), u"a refused state was left in place"_s);
        // Lets work queued while the screens were built run while the shell still exists.
        QCoreApplication::processEvents();
    }
    // processEvents does not deliver deferred deletions when no event loop is running, so objects
    // released with deleteLater would pile up from one input to the next. They are sent here,
    // after the shell has been destroyed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void settingsStore(const QByteArray &input) {
    static constexpr const char kName[] = "settings_store";
    QVariantMap data;
    QString error;
    // The error text is only looked at after a refusal, and the map only after a success.
    if (!SettingsStore::parse(input, &data, &error)) {
        FUZZ_CHECK(!error.isEmpty(), u"a refusal without a reason"_s);
        return;
    }
    for (auto it = data.cbegin(); it != data.cend(); ++it) {
        // Settings are flat values of three types. A double, a list or a nested object from the
        // JSON must be refused or converted by the parser, because one that reached the map would
        // abort here.
        const QMetaType t = it.value().metaType();
        FUZZ_CHECK(t == QMetaType::fromType<bool>() || t == QMetaType::fromType<int>() ||
                       t == QMetaType::fromType<QString>(),
                   u"a value of type "_s + QString::fromLatin1(t.name()));
    }
}

void demoList(const QByteArray &input) {
    static constexpr const char kName[] = "demo_list";
    // There is no refusal to check: unreadable bytes may give an empty list, which passes. Each
    // row that is returned must point to a record.
    const QList<ExamForListPtr> rows = Utils::buildExamListFromBytes(input);
    for (const ExamForListPtr &row : rows)
        FUZZ_CHECK(row, u"a null row"_s);
}

void serverRequest(const QByteArray &input) {
    static constexpr const char kName[] = "server_request";
    // The first line is the SOAPAction header, the rest the body.
    const qsizetype eol = input.indexOf('\n');
    // "a", newline, "b" gives the action "a" and the body "b". Without a newline the whole input
    // is the body and the action is empty. Only the first newline splits, so the body keeps its
    // own.
    const QByteArray action = eol < 0 ? QByteArray() : input.left(eol);
    const QByteArray body = eol < 0 ? input : input.mid(eol + 1);
    // The same bytes go to each service in turn, since the request alone does not say which one it
    // was posted to.
    for (const QString &service : server::ServiceCatalogue::serviceNames()) {
        const server::SoapRequest req = server::SoapMessage::parseRequest(service, action, body);
        // Exactly one of the two must be set: an operation without an error, or an error without
        // an operation.
        FUZZ_CHECK(req.error.isEmpty() == (req.operation != nullptr), u"an operation and an error at once"_s);
        if (!req.operation)
            continue;
        for (const server::Parameter &p : req.operation->parameters) {
            // An absent argument is fine when it is optional; an absent required one should have
            // been turned into an error by the parser.
            if (!req.has(p.name)) {
                FUZZ_CHECK(!p.required, u"missing required argument "_s + p.name);
                continue;
            }
            const QVariant v = req.arguments.value(p.name);
            // The server reads arguments by their declared kind, so the stored type has to match
            // exactly; a flag left as the text "true" would fail.
            switch (p.kind) {
            case server::Parameter::Kind::Text:
                FUZZ_CHECK(v.metaType() == QMetaType::fromType<QString>(), p.name + u" is not a text"_s);
                break;
            case server::Parameter::Kind::Flag:
                FUZZ_CHECK(v.metaType() == QMetaType::fromType<bool>(), p.name + u" is not a flag"_s);
                break;
            case server::Parameter::Kind::Record:
                FUZZ_CHECK(req.record(p.name) && req.record(p.name)->entityName() == p.entity,
                           p.name + u" is not a "_s + p.entity);
                break;
            }
        }
    }
}

// A DICOM object as a WADO server sends it: opened or refused with a reason, and its first frames
// decoded or refused, each consistent with itself: a grey frame paintable through its first
// window, a colour one an RGB picture of its size.
void checkFrame(const DicomSlice &s) {
    static constexpr const char kName[] = "dicom_object";
    // Checks the size before any pixel is read. The product is computed in 64 bits, as two sides
    // within bounds could still overflow an int when multiplied.
    FUZZ_CHECK(s.width > 0 && s.height > 0 && s.width <= DicomDecoder::kMaxSide &&
                   s.height <= DicomDecoder::kMaxSide &&
                   qint64(s.width) * s.height <= DicomDecoder::kMaxPixels,
               u"a picture of %1 x %2 pixels"_s.arg(s.width).arg(s.height));
    // A colour frame is already a finished picture, so the stored values, the rescale and the
    // windows below do not apply to it.
    if (s.isColour()) {
        FUZZ_CHECK(s.colour.size() == QSize(s.width, s.height) && s.colour.format() == QImage::Format_RGB888,
                   u"a colour picture of the wrong size or format"_s);
        return;
    }
    FUZZ_CHECK(s.bitsStored >= 1 && s.bitsStored <= 16, u"%1 bits stored"_s.arg(s.bitsStored));
    // Needed before the loop, whose storedValue calls rely on the buffer covering each pixel. A 16
    // by 12 frame at two bytes per pixel must hold 384 bytes.
    FUZZ_CHECK(s.storedValues.size() == qsizetype(s.width) * s.height * s.bytesPerPixel(),
               u"stored values of the wrong size"_s);
    // Starts from the swapped ends of the storable range, so the first pixel replaces both.
    int lowest = s.highestStorable(), highest = s.lowestStorable();
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            const int v = s.storedValue(x, y);
            lowest = std::min(lowest, v);
            highest = std::max(highest, v);
        }
    // Pixel padding stays out of the range an automatic window spans.
    FUZZ_CHECK(lowest <= s.minValue && highest >= s.maxValue && s.minValue <= s.maxValue,
               u"a wrong value range"_s);
    FUZZ_CHECK(lowest >= s.lowestStorable() && highest <= s.highestStorable(),
               u"values outside their bits"_s);
    // A zero slope would map every stored value to the same number, and an infinite or NaN factor
    // would spread to the window computation.
    FUZZ_CHECK(std::isfinite(s.rescaleSlope) && s.rescaleSlope != 0.0 && std::isfinite(s.rescaleIntercept),
               u"an unusable rescale"_s);
    // Trying the two ends of the storable range bounds the values between them too, as long as the
    // rescale is linear.
    for (const int v : {s.lowestStorable(), s.highestStorable()})
        FUZZ_CHECK(std::isfinite(s.modalityValue(v)) && std::abs(s.modalityValue(v)) <= 1e9,
                   u"a modality value out of range"_s);
    const QList<WindowLevel> windows = WindowLevel::presetsFor(s);
    for (const WindowLevel &w : windows)
        FUZZ_CHECK(std::isfinite(w.centre) && std::isfinite(w.width) && w.width > 0, u"an unusable window"_s);
    // The object's first window is used when it has one, otherwise one computed for the frame. The
    // table is built from this frame's range and bit depth, then applied to the same frame.
    const WindowLut lut(s, windows.isEmpty() ? WindowLevel::initialFor(s) : windows.first(), false);
    const QImage picture = lut.apply(s);
    FUZZ_CHECK(picture.size() == QSize(s.width, s.height), u"the picture was not painted"_s);
}

void dicomObject(const QByteArray &input) {
    static constexpr const char kName[] = "dicom_object";
    const auto object = DicomDecoder::open(input);
    if (!object) {
        FUZZ_CHECK(!object.error().isEmpty(), u"a refusal without a reason"_s);
        return;
    }
    const int frames = DicomDecoder::frameCount(*object.value());
    FUZZ_CHECK(frames >= 1 && frames <= DicomDecoder::kMaxFrames, u"%1 frames"_s.arg(frames));
    // The first, the second and the last frame, which keeps a long object affordable. With one
    // frame, index 1 is skipped and 0 is decoded twice; with two, index 1 is decoded twice; with
    // three or more they differ.
    for (int k : {0, 1, frames - 1}) {
        if (k >= frames)
            continue;
        const Result<DicomSlice> frame = DicomDecoder::frame(*object.value(), k);
        // One frame may be refused while others decode, so the loop goes on.
        if (!frame) {
            FUZZ_CHECK(!frame.error().isEmpty(), u"a refusal without a reason"_s);
            continue;
        }
        FUZZ_CHECK(frame->frameIndex == k && frame->frameCount == frames, u"the wrong frame"_s);
        checkFrame(frame.value());
    }
}

} // namespace

void initialize(int *argc, char ***argv) {
    if (s_shared)
        return;
    s_shared = new Shared;
    // Skipped when the caller already has an application, since Qt allows only one per process.
    if (!QCoreApplication::instance()) {
        // A widgets application without a display: the restore target builds the screens.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        s_shared->app = std::make_unique<QApplication>(*argc, *argv);
    }
    // The parsers log what they refuse; millions of refusals say nothing here.
    QLoggingCategory::setFilterRules(u"mirelo.*=false"_s);
    initFuzzResources();
    // The data folder is moved to a scratch directory before AppWiring::install and before any
    // entry runs.
    s_shared->dataDir = std::make_unique<QTemporaryDir>();
    AppPaths::setDataDir(s_shared->dataDir->path());
    // A fixed language makes results independent of the machine the inputs run on.
    AppSettings::setPreferredLanguagesProvider([] { return QStringList{u"en-US"_s}; });
    AppWiring::install();
    s_shared->connexion = loadDescription(u":/fuzz/wsdl/connexion-single.wsdl"_s,
                                          ServiceConnexion::kServiceName, ServiceConnexion::kPortName);
    s_shared->medecin = loadDescription(u":/fuzz/wsdl/medecin-single.wsdl"_s, ServiceMedecin::kServiceName,
                                        ServiceMedecin::kPortName);
    // Loaded last; useDescription decodes it against each fuzzed description that has
    // ConnexionPatient.
    QFile answer(u":/fuzz/answers/connexion-patient-ok.xml"_s);
    if (!answer.open(QIODevice::ReadOnly))
        broken("initialize", u"missing answer resource"_s);
    s_shared->connexionAnswer = answer.readAll();
}

// An HTTP request head as a client sends it (without the blank line that ends it): taken with
// a canonical path and a length within the bound, or refused with one of the statuses the server
// answers and a text.
void httpHead(const QByteArray &input) {
    static constexpr const char kName[] = "http_head";
    // 1048576 bytes, the bound that an accepted body length is compared with below.
    constexpr qint64 kMaxBody = 1 << 20;
    const Result<server::HttpHead> head = server::parseHttpHead(input, kMaxBody);
    // Taken whether or not the head is accepted, as refused requests are logged too. Bytes 0x21 to
    // 0x7e may pass; a space or a line break could forge a second field or line in the log.
    const QByteArray logged = server::HttpHead::loggedPath(input);
    FUZZ_CHECK(!logged.isEmpty() && logged.size() <= 512 &&
                   std::all_of(logged.cbegin(), logged.cend(),
                               [](char c) { return uchar(c) > 0x20 && uchar(c) < 0x7f; }),
               u"an unprintable access-log path"_s);
    if (!head) {
        // A status outside this set means that the parser refuses in a way the server was not
        // written to answer.
        static const QSet<int> statuses{400, 411, 413, 417, 431, 505};
        FUZZ_CHECK(statuses.contains(head.errorCode()),
                   u"refused with status "_s + QString::number(head.errorCode()));
        FUZZ_CHECK(!head.error().isEmpty(), u"refused without a text"_s);
        return;
    }
    FUZZ_CHECK(!head->method.isEmpty() && std::all_of(head->method.cbegin(), head->method.cend(),
                                                      [](char c) { return c >= 'A' && c <= 'Z'; }),
               u"a method of other letters"_s);
    FUZZ_CHECK(!head->path.isNull() && head->path.startsWith(u'/'), u"a path that is not absolute"_s);
    // Recomputing the path from its raw form must give the same text, so the two cannot describe
    // different resources.
    FUZZ_CHECK(server::HttpHead::canonicalPath(head->rawPath) == head->path,
               u"the path is not its raw form decoded"_s);
    // Checked on the decoded path, so an escaped form such as %2e%2e is covered as well.
    FUZZ_CHECK(!head->path.split(u'/').contains(u".."_s), u"a dot-dot segment passed"_s);
    FUZZ_CHECK(head->bodyLength >= 0 && head->bodyLength <= kMaxBody, u"a body length out of bounds"_s);
    FUZZ_CHECK(head->headers.size() <= server::HttpHead::kMaxHeaderLines, u"too many header lines passed"_s);
    for (const auto &[name, value] : head->headers)
        FUZZ_CHECK(!name.isEmpty() && !value.contains('\r') && !value.contains('\n') && !value.contains('\0'),
                   u"a header line with a control character"_s);
}

// A QIDO-RS answer of an archive: a JSON array of data sets, or refused with an error; every
// reader of a data set copes with whatever a value holds.
void qidoJson(const QByteArray &input) {
    static constexpr const char kName[] = "qido_json";
    const Result<QList<server::archive::DicomDataSet>> sets = server::archive::parseDataSets(input);
    FUZZ_CHECK(sets.ok() || !sets.error().isEmpty(), u"a refusal without its reason"_s);
    if (!sets)
        return;
    namespace tag = server::archive::tag;
    // Dates, numbers, names and UIDs together: each reader below is tried on each tag, including
    // those whose values it is not meant for.
    static const QList<const char16_t *> tags{tag::kStudyDate,
                                              tag::kStudyTime,
                                              tag::kAccessionNumber,
                                              tag::kModality,
                                              tag::kModalitiesInStudy,
                                              tag::kStudyDescription,
                                              tag::kSeriesDescription,
                                              tag::kSopInstanceUid,
                                              tag::kPatientName,
                                              tag::kPatientId,
                                              tag::kPatientBirthDate,
                                              tag::kPatientSex,
                                              tag::kStudyInstanceUid,
                                              tag::kSeriesInstanceUid,
                                              tag::kSeriesNumber,
                                              tag::kInstanceNumber,
                                              tag::kNumberOfStudyRelatedSeries,
                                              tag::kNumberOfStudyRelatedInstances};
    for (const server::archive::DicomDataSet &set : *sets) {
        for (const char16_t *t : tags) {
            const QString text = set.text(t);
            // " CT " must come out as "CT". The text is the first value, so when it is not empty
            // the list of values cannot be empty either.
            FUZZ_CHECK(text == text.trimmed(), u"a text value not trimmed"_s);
            const QStringList texts = set.texts(t);
            FUZZ_CHECK(text.isEmpty() || !texts.isEmpty(), u"a first value without the list of values"_s);
            (void)set.integer(t, -1);
            (void)set.date(t);
        }
        const QDateTime when = set.dateTime(tag::kStudyDate, tag::kStudyTime);
        // A time without a valid date gives no date-time.
        FUZZ_CHECK(!when.isValid() || set.date(tag::kStudyDate).isValid(), u"a date-time without its date"_s);
        const QString uid = set.text(tag::kStudyInstanceUid);
        // A UID is made of digits and dots, so "." and ".." are the cases that a check on
        // characters alone would let through.
        if (server::archive::isValidUid(uid))
            FUZZ_CHECK(!uid.contains(u'/') && uid != u"." && uid != u"..", u"a UID that is a path"_s);
    }
}

const QList<Target> &targets() {
    // The names tie things together: the fuzz build selects an entry by them, and the seed writer
    // uses them as folder names. The list is built once and never changed, which keeps references
    // and pointers to its elements valid.
    static const QList<Target> all{
        {u"wsdl_document"_s, wsdlDocument},
        {u"wsdl_parts"_s, wsdlParts},
        {u"answer_connexion_patient"_s, answerConnexionPatient},
        {u"answer_connexion_examen"_s, answerConnexionExamen},
        {u"answer_rechercher_examens"_s, answerRechercherExamens},
        {u"answer_connexion_medecin"_s, answerConnexionMedecin},
        {u"saved_state"_s, savedState},
        {u"saved_state_restore"_s, savedStateRestore},
        {u"settings_store"_s, settingsStore},
        {u"demo_list"_s, demoList},
        {u"server_request"_s, serverRequest},
        {u"dicom_object"_s, dicomObject},
        {u"http_head"_s, httpHead},
        {u"qido_json"_s, qidoJson},
    };
    return all;
}

// The pointer refers into the static list, so the caller may keep it for the life of the process
// and must not delete it.
const Target *target(const QString &name) {
    for (const Target &t : targets())
        if (t.name == name)
            return &t;
    return nullptr;
}

} // namespace mirelo::fuzz

// mirelo-fuzz-seeds OUTDIR: writes the seeds that no test fixture holds, made by our own code
// rather than by hand: the descriptions mirelo-server publishes (single and split forms), the
// requests the client writes for the four operations, saved states and settings stores as the
// application writes them, and small DICOM objects in each encoding the decoder reads. Output:
// OUTDIR/<target>/gen-<name>.
#include "DicomFixture.h"
#include "FuzzEntries.h"

#include "ServiceCatalogue.h"
#include "services/soap/ServiceDescription.h"
#include "services/soap/SoapEnvelope.h"
#include "valueObjects/AppSettings.h"
#include "valueObjects/CustomContext.h"
#include "valueObjects/CustomDataForView.h"
#include "valueObjects/RechercheExamenCriteria.h"
#include "valueObjects/RechercheMedecin.h"
#include "valueObjects/RecordJson.h"
#include "valueObjects/SearchPayload.h"
#include "valueObjects/Utils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

using namespace mirelo;
using namespace Qt::StringLiterals;

namespace {

// Root of the output, set by main before the first call of put.
QString s_out;

// put("saved_state", "clean.json", ...) writes OUTDIR/saved_state/gen-clean.json, creating the
// folders on the way and replacing an older file. The target must be a name from fuzz::targets. A
// failed write is reported on stderr and the run continues.
void put(const QString &target, const QString &name, const QByteArray &bytes) {
    QDir().mkpath(s_out + u'/' + target);
    QFile f(s_out + u'/' + target + u"/gen-"_s + name);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        std::fprintf(stderr, "cannot write %s\n", qPrintable(f.fileName()));
}

// Addresses inside the published documents are built on this base. The .invalid domain is reserved
// and resolves nowhere, and the http scheme lets the references pass the check in wsdlParts.
const QString kBase = u"http://fuzz.invalid"_s;

// The documents of one service in the order the loader fetches them, and the description built.
QList<QByteArray> splitDocuments(const QString &service) {
    // The false flag asks for the split form, whose schemas are separate documents. wsdlParts
    // gives one part to each new address in the order of discovery, so parts 0, 1 and 2 must
    // follow the WSDL in the order it refers to them.
    QList<QByteArray> docs{server::ServiceCatalogue::wsdl(service, kBase, false)};
    for (int part = 0; part < 3; ++part)
        docs.append(server::ServiceCatalogue::schemaPart(service, part, kBase));
    return docs;
}

// Uses the single form, so one addDocument is enough and its result can be dropped: a document
// that was refused shows up as a failure of build. An empty description is returned then, and main
// stops when it finds no operation in it.
ServiceDescription describe(const QString &service) {
    DescriptionParser parser;
    (void)parser.addDocument(QUrl(kBase + u'/' + service + u".svc?wsdl"_s),
                             server::ServiceCatalogue::wsdl(service, kBase, true));
    auto built = parser.build(service, u"BasicHttpBinding_I"_s + service);
    if (!built) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(service), qPrintable(built.error()));
        return {};
    }
    return built.value();
}

} // namespace

// Returns 2 for wrong usage, 1 when a request or a DICOM object cannot be made, and 0 otherwise.
// Seeds written before a failure stay on disk.
int main(int argc, char **argv) {
    // Created before fuzz::initialize, which then finds an application and does not make a
    // QApplication; nothing here shows a widget.
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: mirelo-fuzz-seeds OUTDIR\n");
        return 2;
    }
    s_out = QString::fromLocal8Bit(argv[1]);
    // Fills the record registries and points the data folder at a scratch directory, before any
    // record is made or the settings store is read.
    fuzz::initialize(&argc, &argv);

    for (const QString &service : server::ServiceCatalogue::serviceNames()) {
        put(u"wsdl_document"_s, service + u"-single.wsdl"_s,
            server::ServiceCatalogue::wsdl(service, kBase, true));
        put(u"wsdl_document"_s, service + u"-split.wsdl"_s,
            server::ServiceCatalogue::wsdl(service, kBase, false));
        // Joined with the separator that wsdlParts cuts at, so the entry gets back exactly these
        // documents.
        put(u"wsdl_parts"_s, service + u"-split.parts"_s,
            splitDocuments(service).join(QByteArray(fuzz::kPartSeparator)));
    }

    // The requests the client writes, each prefixed with its SOAPAction line.
    const ServiceDescription connexion = describe(u"ServiceConnexion"_s);
    const ServiceDescription medecin = describe(u"ServiceMedecin"_s);
    // Two criteria are filled in and the others left as created, so the record in the envelope
    // mixes set and unset fields.
    auto criteria = RechercheExamenCriteria::create();
    criteria->set_m_sNomPrenomPatient(u"MARTIN"_s);
    criteria->set_m_sModalite(u"CT"_s);
    auto doctor = RechercheMedecin::create();
    // Each call names the description it is written from, its operation and its arguments.
    // sIdExamen is an empty text in one call and an invalid QVariant in the next, and infosPatient
    // is invalid too, so the seeds show the server both an empty and a missing value.
    const QList<std::pair<const ServiceDescription *, std::pair<QString, QList<SoapArgument>>>> calls{
        {&connexion,
         {u"ConnexionPatient"_s,
          {{u"sIdentifiant"_s, u"PAT001"_s},
           {u"sPassword"_s, u"pw"_s},
           {u"bBookmarksOnly"_s, true},
           {u"sIdExamen"_s, u""_s}}}},
        {&connexion,
         {u"ConnexionExamen"_s,
          {{u"sNumeroExamen"_s, u"E1"_s},
           {u"sDateNaissance"_s, u"01/02/1960"_s},
           {u"bBookmarksOnly"_s, false},
           {u"sIdExamen"_s, QVariant()}}}},
        {&medecin,
         {u"ConnexionMedecin"_s,
          {{u"sIdentifiant"_s, u"DOC"_s}, {u"sPassword"_s, u"pw"_s}, {u"bRadiologue"_s, true}}}},
        {&medecin,
         {u"RechercherExamens"_s,
          {{u"modeRecherche"_s, u"MODE_PRESCRIPTEUR"_s},
           {u"criteres"_s, QVariant::fromValue<RecordPtr>(criteria)},
           {u"infosMedecin"_s, QVariant::fromValue<RecordPtr>(doctor)},
           {u"infosPatient"_s, QVariant()},
           {u"sInfosDossier"_s, u"D42"_s},
           {u"firstCall"_s, false}}}},
    };
    for (const auto &[d, call] : calls) {
        // Also catches a description that describe could not build, as it has no operations.
        const auto op = d->operations.constFind(call.first);
        if (op == d->operations.cend()) {
            std::fprintf(stderr, "no operation %s\n", qPrintable(call.first));
            return 1;
        }
        auto envelope = SoapEnvelope::write(*d, *op, call.second);
        if (!envelope) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(call.first), qPrintable(envelope.error()));
            return 1;
        }
        // The layout that serverRequest takes apart: everything up to the first newline is the
        // action, the rest is the body.
        put(u"server_request"_s, call.first + u".txt"_s, op->soapAction.toUtf8() + '\n' + envelope.value());
    }

    // Saved states as the shell writes them, with the payloads the screens push.
    auto exam = Utils::buildExamDemo();
    // The same exam record is shared by this payload and by the viewer's below.
    auto board = CustomDataForView::create(exam, CustomContext::create(0, true, u"samples"_s));
    auto search = SearchPayload::create();
    search->set_firstCall(true);
    search->set_modeRecherche(u"MODE_PRESCRIPTEUR"_s);
    search->set_infosMedecin(doctor);
    // A stack of one screen. An invalid QVariant is allowed as data and stands for a screen
    // without a payload.
    const auto stack = [](const QString &view, const QVariant &data) {
        return QJsonArray{QJsonObject{{u"view"_s, view}, {u"data"_s, RecordJson::toJson(data)}}};
    };
    // Writes a whole state with one screen per tab; only the Study and Doctor screens can be given
    // a payload. The selected tab is stored by name, which savedState sees as an index after
    // decoding: VIEWTAB_Doctor becomes 1.
    const auto state = [&](const QString &selected, const QVariant &studyData, const QVariant &doctorData) {
        // The four tabs and their first views have to match the table in savedState, otherwise the
        // seed would be refused before its payloads are read.
        const QJsonObject stacks{{u"VIEWTAB_Study"_s, stack(u"VIEW_Study"_s, studyData)},
                                 {u"VIEWTAB_Doctor"_s, stack(u"VIEW_Doctor"_s, doctorData)},
                                 {u"VIEWTAB_Radiologist"_s, stack(u"VIEW_Radiologist"_s, {})},
                                 {u"VIEWTAB_Settings"_s, stack(u"VIEW_Settings"_s, {})}};
        return QJsonDocument(QJsonObject{{u"application"_s, u"Mirelo"_s},
                                         {u"kind"_s, u"savedState"_s},
                                         {u"version"_s, 1},
                                         {u"selectedTab"_s, selected},
                                         {u"stacks"_s, stacks}})
            .toJson(QJsonDocument::Compact);
    };
    // The smallest accepted shape: four tabs, each with its first screen and no payload.
    put(u"saved_state"_s, u"clean.json"_s, state(u"VIEWTAB_Study"_s, {}, {}));
    // Deep stacks: a board, a series viewer and the report over the Study screen, the exam list
    // over the Doctor screen.
    {
        // One screen of a deeper stack. Entries are listed from the bottom up, so the first must
        // be the tab's own view, as savedState checks.
        const auto entry = [](const QString &view, const QVariant &data) {
            return QJsonObject{{u"view"_s, view}, {u"data"_s, RecordJson::toJson(data)}};
        };
        // Its values differ from those of the board's context, so the two records do not read back
        // alike by accident. The series viewer stands one screen above the board, hence the 1
        // below.
        auto viewerContext = CustomContext::create(1, false, u"samples"_s);
        viewerContext->set__nbPopsToGetBackToBoard(1);
        const QVariant viewer =
            QVariant::fromValue<RecordPtr>(CustomDataForView::create(exam, viewerContext));
        // The viewer and the report are given the same record, which is written out in full for
        // each of them.
        const QJsonObject stacks{
            {u"VIEWTAB_Study"_s,
             QJsonArray{entry(u"VIEW_Study"_s, {}),
                        entry(u"VIEW_StudyBoard"_s, QVariant::fromValue<RecordPtr>(board)),
                        entry(u"VIEW_SerieContainer"_s, viewer), entry(u"VIEW_Report"_s, viewer)}},
            {u"VIEWTAB_Doctor"_s,
             QJsonArray{entry(u"VIEW_Doctor"_s, {}),
                        entry(u"VIEW_StudySearch"_s, QVariant::fromValue<RecordPtr>(search))}},
            {u"VIEWTAB_Radiologist"_s, QJsonArray{entry(u"VIEW_Radiologist"_s, {})}},
            {u"VIEWTAB_Settings"_s, QJsonArray{entry(u"VIEW_Settings"_s, {})}}};
        put(u"saved_state"_s, u"deep-stacks.json"_s,
            QJsonDocument(QJsonObject{{u"application"_s, u"Mirelo"_s},
                                      {u"kind"_s, u"savedState"_s},
                                      {u"version"_s, 1},
                                      {u"selectedTab"_s, u"VIEWTAB_Study"_s},
                                      {u"stacks"_s, stacks}})
                .toJson(QJsonDocument::Compact));
    }
    // Payloads on the first screens themselves, with a tab other than the first selected.
    put(u"saved_state"_s, u"exam-and-search.json"_s,
        state(u"VIEWTAB_Doctor"_s, QVariant::fromValue<RecordPtr>(board),
              QVariant::fromValue<RecordPtr>(search)));

    // Small DICOM objects, one per encoding, pixel format and colour model the decoder reads, a
    // few it refuses, and nested sequences: a few levels (read) and ten thousand (refused before
    // DCMTK's reader would recurse through them).
    {
        using Fixture = test::DicomFixture;
        using Encoding = Fixture::Encoding;
        // Starts from the fixture's defaults and sets the encoding and the pixel layout. The
        // picture is tiny, 16 by 12 pixels, or 384 bytes of uncompressed pixels at 16 bits
        // allocated, so that mutations often reach the header.
        const auto object = [](Encoding encoding, int allocated, int stored, bool isSigned) {
            Fixture f;
            f.encoding = encoding;
            f.width = 16;
            f.height = 12;
            f.bitsAllocated = allocated;
            f.bitsStored = stored;
            f.isSigned = isSigned;
            return f;
        };
        // Stored bits below the allocated ones, as in 12 of 16, exercise the masking of unused
        // bits, and the signed objects exercise sign extension. A name that begins with refused-
        // marks an object the decoder is expected to reject.
        const QList<std::pair<QString, Fixture>> objects{
            {u"ct-explicit-12bit.dcm"_s, object(Encoding::ExplicitLittle, 16, 12, false)},
            {u"ct-implicit-signed.dcm"_s, object(Encoding::ImplicitLittle, 16, 16, true)},
            {u"ct-big-endian.dcm"_s, object(Encoding::ExplicitBig, 16, 12, false)},
            {u"ct-rle.dcm"_s, object(Encoding::Rle, 16, 12, false)},
            {u"ct-jpeg-lossless.dcm"_s, object(Encoding::JpegLossless, 16, 12, false)},
            {u"ct-jpeg-ls.dcm"_s, object(Encoding::JpegLs, 16, 16, false)},
            {u"mr-8bit-jpeg-baseline.dcm"_s, object(Encoding::JpegBaseline, 8, 8, false)},
            {u"cr-monochrome1-imager-spacing.dcm"_s,
             [&] {
                 Fixture f = object(Encoding::ExplicitLittle, 16, 10, false);
                 f.photometric = u"MONOCHROME1"_s;
                 f.modality = u"CR"_s;
                 // The pixel spacing is removed so that only the spacing at the imager is left to
                 // read.
                 f.pixelSpacing.reset();
                 f.imagerPixelSpacing = std::pair{0.15, 0.15};
                 return f;
             }()},
            {u"xa-multi-frame-rle.dcm"_s,
             [&] {
                 // Three is the smallest count for which dicomObject decodes three different
                 // frames: 0, 1 and the last, 2.
                 Fixture f = object(Encoding::Rle, 8, 8, false);
                 f.frames = 3;
                 return f;
             }()},
            {u"ct-deflated.dcm"_s, object(Encoding::Deflated, 16, 12, true)},
            {u"us-rgb-planar.dcm"_s,
             [&] {
                 Fixture f = object(Encoding::ExplicitLittle, 8, 8, false);
                 f.photometric = u"RGB"_s;
                 f.samplesPerPixel = 3;
                 // Planar configuration 1 stores the colours one after the other: 192 bytes of
                 // red, then 192 of green, then 192 of blue for this size.
                 f.planarConfiguration = 1;
                 return f;
             }()},
            {u"us-ybr-full-rle.dcm"_s,
             [&] {
                 Fixture f = object(Encoding::Rle, 8, 8, false);
                 // Luminance and two colour differences instead of red, green and blue, so the
                 // decoder has to convert before it can return the RGB picture that checkFrame
                 // demands.
                 f.photometric = u"YBR_FULL"_s;
                 f.samplesPerPixel = 3;
                 return f;
             }()},
            {u"refused-jpeg2000-without-codestream.dcm"_s, object(Encoding::Jpeg2000Marked, 16, 12, false)},
        };
        for (const auto &[name, f] : objects) {
            // An empty result means that the fixture could not encode the object. The program
            // stops there, so a missing encoder does not go unnoticed.
            const QByteArray bytes = f.write();
            if (bytes.isEmpty()) {
                std::fprintf(stderr, "cannot write the DICOM seed %s\n", qPrintable(name));
                return 1;
            }
            put(u"dicom_object"_s, name, bytes);
        }
        // One uncompressed object serves as the base of both nested seeds, which therefore differ
        // only in depth.
        const QByteArray plain = object(Encoding::ExplicitLittle, 16, 12, false).write();
        put(u"dicom_object"_s, u"ct-nested-sequences-8.dcm"_s, Fixture::withNestedSequences(plain, 8));
        put(u"dicom_object"_s, u"refused-nested-sequences-10000.dcm"_s,
            Fixture::withNestedSequences(plain, 10000));
    }

    // The settings store as AppSettings writes it on the first run.
    QFile store(AppSettings::storePath());
    // When the store cannot be opened this seed is left out, and the exit code stays 0.
    if (store.open(QIODevice::ReadOnly))
        put(u"settings_store"_s, u"AppSettings.json"_s, store.readAll());
    return 0;
}

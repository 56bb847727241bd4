// mirelo-cli: the command-line client of the core, for people who install and support an image
// server. Signs in, searches and fetches series exactly as the application does, prints the
// decoded result records as JSON (passwords and server sessions masked), and reports faults on
// stderr.
#include "dicom/DicomDecoder.h"
#include "dicom/DicomSlice.h"
#include "services/serviceconnexion/ServiceConnexion.h"
#include "services/servicemedecin/ServiceMedecin.h"
#include "utils/ImageCache.h"
#include "utils/Network.h"
#include "utils/Promise.h"
#include "utils/ServiceManager.h"
#include "valueObjects/Criteria.h"
#include "valueObjects/ImageResu.h"
#include "valueObjects/RecordJson.h"
#include "valueObjects/RetourExamen.h"
#include "valueObjects/RetourMed.h"
#include "valueObjects/SerieImage.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <unistd.h>

using namespace mirelo;
using namespace Qt::StringLiterals;

namespace {

// These values are the process's exit status, seen by calling scripts and partly spelled out in
// kHelp, so a changed number must be changed there too. They leave by two ways: main returns one
// directly for bad arguments and for the dicom command, while the network commands hand theirs to
// Cli::finish, which ends the event loop with it.
enum ExitCode { ExitOk = 0, ExitUsage = 1, ExitFault = 2, ExitRefused = 3 };

// Appended to the application description, so it appears both under --help and after a usage
// error. It is kept by hand: the argument counts and exit codes it states are decided in main, Cli
// and inspectFiles and have to be kept in step with them.
const char *const kHelp = R"(Commands:
  patient ID PASSWORD            sign in with a patient file's codes (ConnexionPatient)
  exam NUMBER BIRTHDATE ID       sign in to one exam (ConnexionExamen); BIRTHDATE is DD/MM/YYYY,
                                 ID the server's exam identifier
  doctor ID PASSWORD             sign in a prescribing doctor (ConnexionMedecin)
  radiologist ID PASSWORD        sign in a radiologist (ConnexionMedecin)
  search AS ID PASSWORD          sign in, then search exams (RechercherExamens); AS is doctor,
                                 radiologist or folder (a patient file's codes); criteria options:
                                 --from, --to, --birth, --name, --modality, --number
  fetch-series ID PASSWORD       sign in with a patient file's codes, then fetch every image of
                                 one series of the exam (--series N, default 0) through the image
                                 cache; prints count, bytes, time and images per second; with
                                 --diagnostic, the DICOM objects of WADO addresses as the
                                 application's diagnostic quality asks for them, and how many of
                                 them came as the server's picture instead; a picture that
                                 failed is named on stderr by its number and its address
                                 without the query (no signature)
  dicom FILE...                  for support: one JSON line a DICOM file, whether the application
                                 shows it (outcome shown, or refused with its reason) and what
                                 it is (transfer syntax, photometric interpretation, size, frames,
                                 bits, rescale, units, windows, spacing); no patient data. With
                                 --values DIR, each frame's values as DIR/<file name>.<frame>.raw
                                 (frames from 1): little-endian int32 stored values a pixel for
                                 grey, before the modality LUT; 8-bit RGB triplets for colour

The result record is printed as JSON on stdout, passwords and server sessions masked. A fault
prints its code and text on stderr and exits with status 2. A refused sign-in (result code other
than RET_OK) is a result: patient, exam, doctor and radiologist print it and exit with status 0;
search and fetch-series print it, stop there and exit with status 3; dicom exits with status 3
when it refuses a file. --bookmarks-only is sent with
every exam sign-in (patient, exam, search folder, fetch-series). The search criteria are those the
application's search form sends: a date not given is the moment of the search, not ticked.)";

// A text with the query of every http(s) address in it left out: a transfer's error names the
// address it failed on, and a signed address carries its signature there.
QString withoutQueries(const QString &text) {
    // Group 1 holds the address up to its question mark and is what remains; the match then runs
    // to the next white space, closing bracket or #. A text such as "transfer of .../wado?a=1&b=2
    // failed" thus becomes "transfer of .../wado failed". Being static, the expression is compiled
    // once although it is used for each reported picture.
    static const QRegularExpression query(u"(https?://[^\\s?#]*)[?][^\\s#)]*"_s,
                                          QRegularExpression::CaseInsensitiveOption);
    QString out = text;
    return out.replace(query, u"\\1"_s);
}

// Every result record on stdout is written here: final results, refused sign-ins and the record
// fetchSeries prints when it stops. Masking is therefore set in one place, and a record printed by
// another route would not have it.
void printRecord(const RecordPtr &record) {
    RecordJson::Options options;
    options.typeEveryRecord = true;
    options.maskSecrets = true;
    const QJsonValue json = RecordJson::toJson(QVariant::fromValue(record), options);
    const QByteArray text = QJsonDocument(json.toObject()).toJson(QJsonDocument::Indented);
    // Written by length as UTF-8 bytes, not through qPrintable, which would convert the text to
    // the local encoding. The flush lets a reader on a pipe have the record before the process
    // ends.
    fwrite(text.constData(), 1, size_t(text.size()), stdout);
    fflush(stdout);
}

void printFault(const Fault &fault) {
    fprintf(stderr, "fault %s: %s\n", qPrintable(fault.faultCode), qPrintable(fault.faultString));
}

// A date as the search form's date field gives it: the start of that day, local time. The
// criteria builder then moves it to noon.
QDateTime dayOf(const QString &text, bool *ok) {
    // The format is strict about day and month order: 05/03/2024 is 5 March, and 31/02/2024 gives
    // an invalid date, so ok becomes false and the returned QDateTime is invalid.
    const QDate d = QDate::fromString(text, u"dd/MM/yyyy"_s);
    *ok = d.isValid();
    // startOfDay is the first moment that exists on that date, which is not 00:00 in a time zone
    // whose clock change skips midnight.
    return d.isValid() ? d.startOfDay() : QDateTime();
}

// Runs the network commands as chains of callbacks. main fills the fields, calls one command
// method, which returns at once, and enters the event loop, where the answers arrive and end in
// finish. The object is also the context of those callbacks and the parent of the image cache, so
// it has to outlive the loop; main keeps it on its stack, declared after the application so that
// it is destroyed first.
class Cli : public QObject {
public:
    QCommandLineParser parser;
    // main lower-cases and checks this before any command runs; fault and fetchImages rely on it
    // being exactly "https" or "http".
    QString scheme;
    // Holds host, optional port and optional path without a scheme, so that fault can put plain
    // http in front of the same server.
    QString server;
    // The scheme and the server joined; the service objects are obtained with it. It has to agree
    // with the two fields above, because fetchImages rebuilds the same root from them.
    QString base;
    bool bookmarksOnly = false;
    int exitCode = ExitOk;

    // Ends the command, whether or not the event loop is running yet. search can fail on a bad
    // date before main reaches app.exec(), and QCoreApplication::exit called at that point would
    // have no effect, leaving the loop to run for ever. The zero timer delays the call until the
    // loop is turning.
    void finish(int code) {
        exitCode = code;
        QTimer::singleShot(0, qApp, [code] { QCoreApplication::exit(code); });
    }

    // A fault ends the command with status 2. When an https request could not be made at all, a
    // plain-http request to the same server tells whether it is a plain-http server, and the
    // fault then says which option fits.
    void fault(const Fault &f) {
        printFault(f);
        // Other faults, and those of a command already on plain http, end here: the probe below
        // can only tell something new when an https request got no usable answer.
        if (scheme != u"https"_s || f.faultCode != u"Server.Error.Request"_s) {
            finish(ExitFault);
            return;
        }
        // The server text is reused with its port and path, so the probe goes to the same port as
        // the failed request. It asks for the service description, which needs no sign-in, and
        // carries none of the user's codes.
        QNetworkRequest probe =
            Network::request(QUrl(u"http://"_s + server + u"/ServiceConnexion.svc?wsdl"_s));
        // Overrides the long transfer time-out for this one request: the command cannot exit
        // before the probe has finished, so a silent server holds it up for about five seconds of
        // inactivity, not minutes.
        probe.setTransferTimeout(5000);
        QNetworkReply *reply = Network::manager()->get(probe);
        connect(reply, &QNetworkReply::finished, this, [this, reply] {
            reply->deleteLater();
            // A status code exists only if something answered in HTTP. Its value does not matter:
            // a 404 shows as well as a 200 that plain http is spoken there, while a refused
            // connection or a time-out leaves the attribute invalid and no hint is printed.
            if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
                fprintf(stderr, "the server %s answers plain http: try --scheme http\n", qPrintable(server));
            finish(ExitFault);
        });
    }

    // The outcome of every call goes through a promise, as in the application.
    void report(const PendingCallPtr &call) {
        // The last step of patient, exam, doctor, radiologist and search. A record that arrives
        // exits with 0 whatever result code it carries; a command that must stop on a refusal has
        // to test the code before it gets here, as search does.
        Promise::fromCall(call, this)
            .then(this,
                  [this](const RecordPtr &r) {
                      printRecord(r);
                      finish(ExitOk);
                  })
            .onFault(this, [this](const Fault &f) { fault(f); });
    }

    // The search form's criteria, filled from the options as a person fills the form: a text
    // typed, a date picked and ticked. Built into what is sent by the application's own builder.
    Result<RechercheExamenCriteriaPtr> criteria() const {
        // Starts from the values a fresh form has. An option that is not given leaves its field as
        // create() set it, including the "ticked" flag of a date.
        auto c = Criteria::create();
        bool ok = true;
        // Ties an option's name to the three setters of one date field, so the loop below treats
        // all the dates alike. A further date needs a row here and an option of the same name in
        // main, since the parser is asked for it by this name.
        struct DateOption {
            const char16_t *name;
            void (Criteria::*setDate)(const QDateTime &);
            void (Criteria::*setText)(const OptText &);
            void (Criteria::*setChecked)(bool);
        };
        const DateOption dates[] = {
            {u"from", &Criteria::set__studyDateStart, &Criteria::set__studyDateStartAsString,
             &Criteria::set__studyDateStartChecked},
            {u"to", &Criteria::set__studyDateEnd, &Criteria::set__studyDateEndAsString,
             &Criteria::set__studyDateEndChecked},
            {u"birth", &Criteria::set__patientBirthDate, &Criteria::set__patientBirthDateAsString,
             &Criteria::set__patientBirthDateChecked},
        };
        for (const DateOption &d : dates) {
            const QString name = QString::fromUtf16(d.name);
            if (!parser.isSet(name))
                continue;
            // The first date that cannot be read ends the build with an error naming its option,
            // and nothing is sent. The three setters go together: the moment, the text written
            // back in the same format, and the tick that marks the date as chosen.
            const QDateTime day = dayOf(parser.value(name), &ok);
            if (!ok)
                return makeError(u"--"_s + name + u" needs a date DD/MM/YYYY"_s);
            ((*c).*d.setDate)(day);
            ((*c).*d.setText)(day.toString(u"dd/MM/yyyy"_s));
            ((*c).*d.setChecked)(true);
        }
        if (parser.isSet(u"name"_s))
            c->set__patientName(parser.value(u"name"_s));
        if (parser.isSet(u"modality"_s))
            c->set__studyModality(parser.value(u"modality"_s));
        if (parser.isSet(u"number"_s))
            c->set__studyNumber(parser.value(u"number"_s));
        return Criteria::buildSearchCriteria(*c);
    }

    // A refused sign-in ends a command of two steps: the record shows why.
    void refused(const RecordPtr &record, const OptText &code) {
        // The record goes to stdout like any other result and only the short reason to stderr, so
        // a script can still read the server's answer from stdout when the status is 3. A missing
        // code is shown as (none).
        printRecord(record);
        fprintf(stderr, "sign-in refused: %s\n", qPrintable(code.value_or(u"(none)"_s)));
        finish(ExitRefused);
    }

    void search(const QString &as, const QString &id, const QString &password) {
        // Built before any request, so a mistyped date costs no sign-in and ends as a usage error
        // with status 1.
        auto crit = criteria();
        if (!crit) {
            fprintf(stderr, "%s\n", qPrintable(crit.error()));
            finish(ExitUsage);
            return;
        }
        // Taken out of the result so that the callbacks can capture the pointer by value: search
        // has long returned when the sign-in is answered.
        const RechercheExamenCriteriaPtr c = crit.value();
        // A folder signs in through the patient service and a doctor or radiologist through the
        // medical one, but all three then search through ServiceMedecin. What the sign-in returned
        // decides the scope: the folder search passes the record's m_sIdentifiant, the other two
        // its m_rechMed.
        if (as == u"folder"_s) {
            ServiceConnexion *sc = ServiceManager::getServiceConnexion(base);
            Promise::fromCall(sc->ConnexionPatient(id, password, bookmarksOnly, u""_s), this)
                .then<RetourExamen>(this,
                                    [this, c](const RetourExamenPtr &r) {
                                        // The code is optional, and an absent one does not compare
                                        // equal to RET_OK, so a record without a code counts as
                                        // refused.
                                        if (r->m_CodeRet() != u"RET_OK"_s) {
                                            refused(r, r->m_CodeRet());
                                            return;
                                        }
                                        ServiceMedecin *sm = ServiceManager::getServiceMedecin(base);
                                        report(sm->RechercherExamens(u"MODE_DOSSIER"_s, c, {}, {},
                                                                     r->m_sIdentifiant(), true));
                                    })
                .onFault(this, [this](const Fault &f) { fault(f); });
            return;
        }
        // Any other value than "folder" and "radiologist" is handled as a doctor here, so this
        // method depends on main having limited the word to the three known ones.
        const bool radiologist = as == u"radiologist"_s;
        ServiceMedecin *sm = ServiceManager::getServiceMedecin(base);
        Promise::fromCall(sm->ConnexionMedecin(id, password, radiologist), this)
            .then<RetourMed>(
                this,
                [this, c, radiologist](const RetourMedPtr &r) {
                    if (r->m_CodeRet() != u"RET_OK"_s) {
                        refused(r, r->m_CodeRet());
                        return;
                    }
                    ServiceMedecin *sm2 = ServiceManager::getServiceMedecin(base);
                    // The mode has to match the kind of sign-in made above; the same flag drives
                    // both, captured by value for the callback.
                    report(sm2->RechercherExamens(radiologist ? u"MODE_RADIOLOGUE"_s : u"MODE_PRESCRIPTEUR"_s,
                                                  c, r->m_rechMed(), {}, std::nullopt, true));
                })
            .onFault(this, [this](const Fault &f) { fault(f); });
    }

    void fetchSeries(const QString &id, const QString &password, int seriesIndex) {
        ServiceConnexion *sc = ServiceManager::getServiceConnexion(base);
        Promise::fromCall(sc->ConnexionPatient(id, password, bookmarksOnly, u""_s), this)
            .then<RetourExamen>(this,
                                [this, seriesIndex](const RetourExamenPtr &r) {
                                    // A good code is not enough: without the single exam in the
                                    // record there is no series list to read. Both cases print the
                                    // record and end with status 3.
                                    if (r->m_CodeRet() != u"RET_OK"_s || !r->m_Examen()) {
                                        printRecord(r);
                                        fprintf(stderr, "sign-in refused or no single exam\n");
                                        finish(ExitRefused);
                                        return;
                                    }
                                    const auto series = r->m_Examen()->m_ListeSeriesItems();
                                    // The bounds are tested before at(), which must not be given
                                    // an index outside the list, and a null entry is turned away
                                    // too. With 3 series, 0 to 2 are accepted; -1 or 3 prints the
                                    // count and ends with status 1, as a wrong argument.
                                    if (seriesIndex < 0 || seriesIndex >= series.size() ||
                                        !series.at(seriesIndex)) {
                                        fprintf(stderr, "the exam has %d series\n", int(series.size()));
                                        finish(ExitUsage);
                                        return;
                                    }
                                    fetchImages(series.at(seriesIndex)->m_ListeImagesItems());
                                })
            .onFault(this, [this](const Fault &f) { fault(f); });
    }

    // Requests all the pictures in one go, leaving the cache to limit how many are fetched at
    // once, then returns; settle counts them as they end and the last one triggers the summary.
    // Whatever the callbacks need must therefore live beyond this call, which is why the state
    // below is on the heap.
    void fetchImages(const QList<ImageResuPtr> &images) {
        const QString root = scheme + u"://"_s + server;
        // Each picture is counted and let go as soon as it arrived: the cache keeps nothing that
        // no request holds, and the requests are dropped once settled, so a long series of
        // large pictures never piles up in memory.
        auto *cache = new ImageCache(this);
        cache->setMaxEntries(1);
        cache->setMaxBytes(1);
        if (parser.isSet(u"concurrency"_s))
            cache->setMaxConcurrentFetches(parser.value(u"concurrency"_s).toInt());
        // Freed by summary, which must run once and last. Time is measured from before the first
        // request, so it covers waiting and decoding as well as transfer.
        auto *timer = new QElapsedTimer;
        timer->start();
        const int total = int(images.size());
        // The counters are shared pointers because the lambdas below capture by value: with plain
        // integers, each copy of settle, progress and summary would keep its own count and the
        // total would never be reached.
        auto done = QSharedPointer<int>::create(0);
        auto failed = QSharedPointer<int>::create(0);
        auto bytes = QSharedPointer<qint64>::create(0);
        auto objects = QSharedPointer<int>::create(0);
        auto notDiagnostic = QSharedPointer<int>::create(0);
        // Holds a handle for each request that has not settled, keyed by its raw address. The
        // loop's own handle goes at the end of its turn, so this table is what keeps the pointer
        // used by the callbacks valid.
        auto live = QSharedPointer<QHash<ImageRequest *, ImageRequestPtr>>::create();
        // Asked once, on stderr, because the bar is drawn there; stdout may be redirected without
        // changing it. The bar is redrawn over itself with a carriage return, so separate message
        // lines are written only when stderr is not a terminal.
        const bool terminal = isatty(fileno(stderr));
        auto progress = [=] {
            if (!terminal)
                return;
            const int width = 40;
            // Whole characters, rounded down: 3 of 7 pictures give 3 * 40 / 7 = 17 marks and 23
            // blanks. The test of total avoids a division by zero.
            const int filled = total ? *done * width / total : width;
            fprintf(stderr, "\r[%s%s] %d/%d", QByteArray(filled, '#').constData(),
                    QByteArray(width - filled, ' ').constData(), *done, total);
            fflush(stderr);
        };
        auto summary = [=, this] {
            const double seconds = timer->nsecsElapsed() / 1e9;
            if (terminal)
                fprintf(stderr, "\n");
            // done counts failures too, so they are subtracted from both the count and the rate:
            // 120 settled with 2 failed in 4 seconds prints images=118 and 29.5 a second. The time
            // is tested for zero before it divides.
            printf("images=%d failed=%d bytes=%lld seconds=%.3f images_per_second=%.1f", *done - *failed,
                   *failed, static_cast<long long>(*bytes), seconds,
                   seconds > 0 ? (*done - *failed) / seconds : 0.0);
            if (ImageCache::diagnosticQuality())
                printf(" dicom=%d not_diagnostic=%d", *objects, *notDiagnostic);
            printf("\n");
            fflush(stdout);
            delete timer;
            // One failed picture is enough for status 2, even when the rest arrived. A picture
            // that came but is not diagnostic does not change the status.
            finish(*failed ? ExitFault : ExitOk);
        };
        // With no picture no callback would ever run, and the event loop would wait for ever; the
        // summary is given here instead, with zeros and status 0.
        if (total == 0) {
            summary();
            return;
        }
        int numbered = 0;
        for (const ImageResuPtr &img : images) {
            const OptText wado = img ? img->m_sCheminCompletModeWado() : std::nullopt;
            const QString url =
                wado && !wado->isEmpty()
                    ? *wado
                    : root + (img ? img->m_sCheminCompletSaufRacine().value_or(QString()) : QString());
            // A non-empty WADO address is used whole; otherwise the image's path is put straight
            // after the root with no separator added, so it has to bring its own slash. A null
            // image still leads to a request, for the bare root, so that it takes part in the
            // count.
            ImageRequestPtr request = cache->request(url);
            ImageRequest *r = request.data();
            // What stderr may name of the picture: its number in the series and its path. A
            // signed address's query (its signature, the object's UIDs) stays out of it.
            const int number = ++numbered;
            // User information is removed along with the query and the fragment, since an address
            // may carry a name and password before the host.
            const QString place =
                QUrl(url)
                    .adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
                    .toString();
            // Counts one finished request, good or bad, and closes the run when the count reaches
            // the total. Both signals and the already settled case come through here, so all the
            // bookkeeping is in one place.
            auto settle = [=, this](bool ok, const QString &error) {
                // Taken out of the live set at once: the request (and its picture) goes with
                // the last handle, deleted from the event loop after this signal.
                const ImageRequestPtr held = live->take(r);
                // A second call for the same request finds nothing left to take and returns, so a
                // picture is not counted twice and the summary, which frees the timer, is not run
                // again.
                if (!held)
                    return;
                held->disconnect(this);
                ++*done;
                if (ok) {
                    // A DICOM object is measured by its stored values and a plain picture by its
                    // image in memory. The byte total is thus the size after decoding, not what
                    // crossed the network.
                    const auto slice = held->slice();
                    *bytes += slice ? slice->storedValues.size() : held->image().sizeInBytes();
                    *objects += slice ? 1 : 0;
                    if (!held->notDiagnosticReason().isEmpty()) {
                        ++*notDiagnostic;
                        if (!terminal)
                            fprintf(stderr, "not diagnostic: image %d (%s): %s\n", number, qPrintable(place),
                                    qPrintable(withoutQueries(held->notDiagnosticReason())));
                    }
                } else {
                    ++*failed;
                    // The error text is passed through withoutQueries as well as the address,
                    // because a transfer error can quote the full signed address on its own.
                    if (!terminal)
                        fprintf(stderr, "failed: image %d (%s): %s\n", number, qPrintable(place),
                                qPrintable(withoutQueries(error)));
                }
                progress();
                if (*done == total)
                    summary();
            };
            // Must come before the request can settle: settle looks the handle up here, and would
            // ignore a request it does not find.
            live->insert(r, request);
            // A request that is no longer pending has already sent its signal, so connecting now
            // would wait for ever. Its outcome is read from its state instead, from the event
            // loop, which lets this loop finish handing out requests before anything is counted.
            if (!request->isPending()) {
                QTimer::singleShot(0, this, [=] { settle(r->isComplete(), r->errorString()); });
                continue;
            }
            connect(r, &ImageRequest::completed, this, [=] { settle(true, {}); });
            connect(r, &ImageRequest::failed, this, [=](const QString &e) { settle(false, e); });
        }
        progress();
    }
};

// Gives the technical facts of one slice for the JSON line. The fields are picked by name, and
// none identifies the patient; a field added here is printed for support, so it has to keep to
// that.
QJsonObject describe(const DicomSlice &s) {
    QJsonObject o;
    o[u"transfer_syntax"_s] = s.transferSyntax;
    o[u"transfer_syntax_uid"_s] = s.transferSyntaxUid;
    o[u"photometric"_s] = s.photometric;
    o[u"rows"_s] = s.height;
    o[u"columns"_s] = s.width;
    o[u"frames"_s] = s.frameCount;
    o[u"samples_per_pixel"_s] = s.samplesPerPixel;
    o[u"bits_allocated"_s] = s.bitsAllocated;
    o[u"modality"_s] = s.modality;
    // Rescale, windows and spacing are left out for colour, as are the stored bits and the sign. A
    // reader of the JSON must expect these keys to be absent, not null.
    if (s.isColour())
        return o;
    o[u"bits_stored"_s] = s.bitsStored;
    o[u"signed"_s] = s.isSigned;
    o[u"lowest_white"_s] = s.monochrome1;
    if (s.modalityLut.isEmpty())
        o[u"rescale"_s] = QJsonObject{{u"slope"_s, s.rescaleSlope}, {u"intercept"_s, s.rescaleIntercept}};
    else
        o[u"modality_lut"_s] =
            QJsonObject{{u"first"_s, s.modalityLutFirst}, {u"entries"_s, int(s.modalityLut.size())}};
    o[u"units"_s] = s.units;
    QJsonArray windows;
    for (const WindowLevel &w : s.windows) {
        // Indexed by the enumerator's value, so the names must stay in the order of the window
        // function enumeration, and a new enumerator needs its name here or the index runs past
        // the table.
        static const char *const functions[] = {"LINEAR", "LINEAR_EXACT", "SIGMOID"};
        windows.append(QJsonObject{{u"centre"_s, w.centre},
                                   {u"width"_s, w.width},
                                   {u"name"_s, w.name},
                                   {u"function"_s, QString::fromLatin1(functions[int(w.function)])}});
    }
    o[u"windows"_s] = windows;
    // The key is missing when the slice has no known spacing. When it is present, the source tells
    // how far it can be used for measuring: an imager spacing that is not corrected for
    // magnification holds at the detector, not in the patient.
    if (s.spacingSource != DicomSlice::SpacingSource::None)
        o[u"spacing"_s] = QJsonObject{
            {u"row"_s, s.rowSpacing},
            {u"column"_s, s.columnSpacing},
            {u"source"_s, s.spacingSource == DicomSlice::SpacingSource::PixelSpacing ? u"pixel spacing"_s
                          : s.magnificationCorrected ? u"imager pixel spacing, corrected for magnification"_s
                                                     : u"imager pixel spacing, at the detector"_s}};
    return o;
}

// A frame's values as the file --values writes: int32 stored values, or RGB triplets.
QByteArray rawValues(const DicomSlice &s) {
    QByteArray out;
    if (s.isColour()) {
        out.reserve(qsizetype(s.width) * s.height * 3);
        // Copied line by line because QImage pads its lines to a multiple of four bytes: 5 pixels
        // take 15 bytes of a 16-byte line, and the padding must not reach the file. This counts on
        // the colour image having three bytes a pixel.
        for (int y = 0; y < s.height; ++y)
            out.append(reinterpret_cast<const char *>(s.colour.constScanLine(y)), qsizetype(s.width) * 3);
        return out;
    }
    // Widened to qsizetype before multiplying, so that the product is not worked out in int. The
    // size has to be exactly four bytes a pixel, as the loop below writes through a bare pointer.
    out.resize(qsizetype(s.width) * s.height * 4);
    char *p = out.data();
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            // Shifting the unsigned form gives the same bytes on any machine, lowest first: 258 is
            // written 02 01 00 00, and -2, which becomes 0xFFFFFFFE, is written fe ff ff ff.
            const quint32 v = quint32(s.storedValue(x, y));
            for (int b = 0; b < 4; ++b)
                *p++ = char((v >> (8 * b)) & 0xff);
        }
    return out;
}

// The dicom command: one JSON line a file; 0 when every file is shown, 3 when one is refused, 2
// when one cannot be read from disk.
int inspectFiles(const QStringList &files, const QString &valuesDir) {
    int status = ExitOk;
    if (!valuesDir.isEmpty() && !QDir().mkpath(valuesDir)) {
        fprintf(stderr, "cannot create %s\n", qPrintable(valuesDir));
        return ExitUsage;
    }
    for (const QString &path : files) {
        QJsonObject line{{u"file"_s, path}};
        QFile file(path);
        // Can be called after the first frame has been described. It then replaces the outcome
        // "shown" and adds a reason, while the facts already in the line stay.
        const auto refuse = [&](const QString &reason) {
            line[u"outcome"_s] = u"refused"_s;
            line[u"reason"_s] = reason;
            status = std::max<int>(status, ExitRefused);
        };
        if (!file.open(QIODevice::ReadOnly)) {
            line[u"outcome"_s] = u"unreadable"_s;
            line[u"reason"_s] = file.errorString();
            status = ExitFault;
        } else if (file.size() > DicomDecoder::kMaxInputBytes) {
            refuse(u"the DICOM object is larger than %1 MiB"_s.arg(DicomDecoder::kMaxInputBytes /
                                                                   (1024 * 1024)));
        } else if (const auto object = DicomDecoder::open(file.readAll()); !object) {
            refuse(object.error());
        } else {
            const int frames = DicomDecoder::frameCount(*object.value());
            for (int k = 0; k < frames; ++k) {
                // Frames are decoded one at a time and released at the end of each turn, which
                // keeps a long multi-frame object from being held decoded as a whole. All are
                // decoded even without --values, since a file counts as shown only if none of its
                // frames is refused.
                const Result<DicomSlice> frame = DicomDecoder::frame(*object.value(), k);
                if (!frame) {
                    refuse(u"frame %1: %2"_s.arg(k + 1).arg(frame.error()));
                    break;
                }
                if (k == 0) {
                    // Taken from the first frame alone; the line describes the object once,
                    // however many frames follow.
                    const QJsonObject facts = describe(frame.value());
                    for (auto it = facts.begin(); it != facts.end(); ++it)
                        line[it.key()] = it.value();
                    line[u"outcome"_s] = u"shown"_s;
                }
                if (valuesDir.isEmpty())
                    continue;
                // Only the file's own name is used, not its folder, and frames count from 1: the
                // first frame of a/scan.dcm is written as scan.dcm.1.raw in the chosen folder.
                QFile out(
                    QDir(valuesDir).filePath(u"%1.%2.raw"_s.arg(QFileInfo(path).fileName()).arg(k + 1)));
                if (!out.open(QIODevice::WriteOnly) || out.write(rawValues(frame.value())) < 0) {
                    fprintf(stderr, "cannot write %s: %s\n", qPrintable(out.fileName()),
                            qPrintable(out.errorString()));
                    // Ends the whole run, not just this file: its JSON line is not printed and the
                    // files after it are not looked at.
                    return ExitFault;
                }
            }
        }
        const QByteArray text = QJsonDocument(line).toJson(QJsonDocument::Compact);
        printf("%s\n", text.constData());
    }
    fflush(stdout);
    return status;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"mirelo-cli"_s);
    Cli cli;
    QCommandLineParser &p = cli.parser;
    p.setApplicationDescription(u"Command-line client of the Mirelo image server services.\n\n"_s +
                                QString::fromUtf8(kHelp));
    p.addHelpOption();
    p.addOptions({
        {u"server"_s, u"Server address HOST[:PORT][/PATH] (default 127.0.0.1)."_s, u"address"_s,
         u"127.0.0.1"_s},
        {u"scheme"_s, u"https (default) or http."_s, u"scheme"_s, u"https"_s},
        {u"ca-file"_s, u"Trust the PEM certificates of this file as well as the system's."_s, u"file"_s},
        {u"timeout"_s, u"Idle time-out of a transfer, in milliseconds (default 900000)."_s, u"ms"_s},
        {u"bookmarks-only"_s,
         u"Send bBookmarksOnly true with every exam sign-in (patient, exam, search folder, fetch-series)."_s},
        {u"from"_s, u"search: exam date from, DD/MM/YYYY."_s, u"date"_s},
        {u"to"_s, u"search: exam date to, DD/MM/YYYY."_s, u"date"_s},
        {u"birth"_s, u"search: patient's birth date, DD/MM/YYYY."_s, u"date"_s},
        {u"name"_s, u"search: patient name filter."_s, u"text"_s},
        {u"modality"_s, u"search: modality filter."_s, u"text"_s},
        {u"number"_s, u"search: exam number filter."_s, u"text"_s},
        {u"series"_s, u"fetch-series: index of the series (default 0)."_s, u"n"_s, u"0"_s},
        {u"concurrency"_s, u"fetch-series: fetches in flight at once (default 6)."_s, u"n"_s},
        {u"diagnostic"_s,
         u"fetch-series: ask WADO addresses for the DICOM object, as diagnostic quality does."_s},
        {u"values"_s, u"dicom: write each frame's values under this folder."_s, u"dir"_s},
        {u"verbose"_s, u"Log what the client does (never passwords nor record contents)."_s},
    });
    p.addPositionalArgument(u"command"_s,
                            u"patient | exam | doctor | radiologist | search | fetch-series | dicom"_s);
    p.addPositionalArgument(u"arguments"_s, u"The arguments of the command."_s, u"[arguments...]"_s);
    // Handles --help and unknown options itself and ends the process in those cases, so the lines
    // below see only options that were declared above.
    p.process(app);
    if (!p.isSet(u"verbose"_s))
        QLoggingCategory::setFilterRules(u"mirelo.*.debug=false\nmirelo.*.info=false"_s);

    const QStringList args = p.positionalArguments();
    // Returns the status instead of exiting, so a caller writes "return usage(...)" and leaves
    // main before the event loop starts.
    auto usage = [&](const char *message) {
        fprintf(stderr, "%s\n\n", message);
        fputs(qPrintable(p.helpText()), stderr);
        return int(ExitUsage);
    };
    if (args.isEmpty())
        return usage("no command given");
    // Files only: no server, no event loop.
    if (args.first() == u"dicom"_s) {
        if (args.size() < 2)
            return usage("dicom needs FILE...");
        // Answered before the server options are read, so a wrong --scheme or --ca-file has no
        // effect on this command.
        return inspectFiles(args.mid(1), p.value(u"values"_s));
    }
    cli.scheme = p.value(u"scheme"_s).toLower();
    if (cli.scheme != u"https"_s && cli.scheme != u"http"_s)
        return usage("--scheme must be https or http");
    cli.server = p.value(u"server"_s);
    cli.base = cli.scheme + u"://"_s + cli.server;
    if (p.isSet(u"ca-file"_s)) {
        // Done before any command starts, so the certificates are in place for the first https
        // request. A file that cannot be used stops the run with status 1 instead of going on
        // without it.
        const auto r = Network::addCaCertificatesFromFile(p.value(u"ca-file"_s));
        if (!r) {
            fprintf(stderr, "%s\n", qPrintable(r.error()));
            return ExitUsage;
        }
    }
    if (p.isSet(u"timeout"_s)) {
        // toInt reports text such as "5s" through ok; zero and negative numbers are turned away
        // separately because they do parse.
        bool ok = false;
        const int ms = p.value(u"timeout"_s).toInt(&ok);
        if (!ok || ms <= 0)
            return usage("--timeout needs a positive number of milliseconds");
        Network::setTransferTimeout(ms);
    }

    const QString command = args.first();
    const QStringList rest = args.mid(1);
    const bool bookmarks = p.isSet(u"bookmarks-only"_s);
    cli.bookmarksOnly = bookmarks;
    if (command == u"patient"_s) {
        // The number of words is checked in each branch before rest is indexed, which would
        // otherwise read past the list.
        if (rest.size() != 2)
            return usage("patient needs ID PASSWORD");
        cli.report(ServiceManager::getServiceConnexion(cli.base)->ConnexionPatient(rest[0], rest[1],
                                                                                   bookmarks, u""_s));
    } else if (command == u"exam"_s) {
        if (rest.size() != 3)
            return usage("exam needs NUMBER BIRTHDATE ID");
        // The order differs from the command line: the bookmarks flag goes before the exam
        // identifier, which is the third word typed.
        cli.report(ServiceManager::getServiceConnexion(cli.base)->ConnexionExamen(rest[0], rest[1], bookmarks,
                                                                                  rest[2]));
    } else if (command == u"doctor"_s || command == u"radiologist"_s) {
        if (rest.size() != 2)
            return usage("doctor and radiologist need ID PASSWORD");
        cli.report(ServiceManager::getServiceMedecin(cli.base)->ConnexionMedecin(
            rest[0], rest[1], command == u"radiologist"_s));
    } else if (command == u"search"_s) {
        if (rest.size() != 3 || !QStringList{u"doctor"_s, u"radiologist"_s, u"folder"_s}.contains(rest[0]))
            return usage("search needs doctor|radiologist|folder ID PASSWORD");
        cli.search(rest[0], rest[1], rest[2]);
    } else if (command == u"fetch-series"_s) {
        if (rest.size() != 2)
            return usage("fetch-series needs ID PASSWORD");
        bool ok = false;
        // Only the form of the number is checked here. Whether the series exists is known after
        // the sign-in, so fetchSeries tests the range, negative numbers included.
        const int series = p.value(u"series"_s).toInt(&ok);
        if (!ok)
            return usage("--series needs a number");
        // A setting of the class, not of one cache, so it is set before the fetch begins; the
        // summary reads it again to decide whether to print the DICOM counts.
        ImageCache::setDiagnosticQuality(p.isSet(u"diagnostic"_s));
        cli.fetchSeries(rest[0], rest[1], series);
    } else {
        return usage("unknown command");
    }
    // Nothing has been answered yet at this point: the calls above have only been started. The
    // value returned is the one finish passes to exit, so every path of a network command has to
    // end in finish.
    return app.exec();
}

// Many clients at once against mirelo-server (or nginx in front of instances), each on libcurl's
// multi interface: a client is a script that gives its next request and judges each answer as a
// success, a clean fault (a SOAP fault or an HTTP error status from the server or the proxy), or a
// wrong answer. Used by the test that kills an instance behind nginx and by the benchmark of one
// against three instances. Every transfer is bounded in time; a transfer that times out counts as
// a hang. A runner drives its clients on the thread that calls run(); several runners may run on
// threads of their own (each has its own curl handles).
#pragma once

#include "SoapEnvelope.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QList>
#include <QMap>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace mirelo::testing {

// An empty soapAction makes the runner send a GET and ignore body, while the cookie goes out with
// either kind. The byte arrays are handed to libcurl as C strings, so the request has to live
// until its transfer ends; the runner keeps it in the client's slot for that.
struct LoadRequest {
    QByteArray url;
    QByteArray soapAction; // empty: a GET
    QByteArray body;
    QByteArray cookie;
};

struct LoadAnswer {
    CURLcode code = CURLE_OK;
    long status = 0;
    QByteArray body;
    QList<QByteArray> headers; // the raw header lines
    double ms = 0;

    // Names compare without regard to case, and the loop does not stop at a match, so with
    // repeated headers the last one wins: of two Set-Cookie lines only the second is returned. An
    // absent header gives an empty array, the same as a header without a value.
    QByteArray header(const QByteArray &name) const {
        QByteArray value;
        for (const QByteArray &line : headers) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
                value = line.mid(colon + 1).trimmed();
        }
        return value;
    }
    // The text of every element of that local name, in order (entities of the answer decoded).
    QStringList fields(const QString &name) const {
        // The namespace prefix is optional and may hold letters only, and the opening tag must
        // carry no attributes. For m_sID both <m_sID>7< and <a:m_sID>7< give "7", while a nil
        // element such as <a:m_sID i:nil="true"/> is skipped and so shortens the list.
        const QRegularExpression re(QStringLiteral("<(?:[A-Za-z]+:)?%1>([^<]*)<").arg(name));
        QStringList out;
        for (auto it = re.globalMatch(QString::fromUtf8(body)); it.hasNext();)
            out.append(it.next().captured(1).replace(QStringLiteral("&amp;"), QStringLiteral("&")));
        return out;
    }
    // The first match, or a null string when the element is absent. soapVerdict() relies on this:
    // an answer without m_CodeRet compares unequal to RET_OK and ends as Wrong.
    QString field(const QString &name) const { return fields(name).value(0); }
    // A fault the application shows as such: the server's or the proxy's SOAP fault, with an
    // error status.
    bool isSoapFault() const {
        // A text search rather than an XML parse, so that any namespace prefix fits: "Fault>" is
        // found in <s:Fault> as well as in </soap:Fault>. A 502 with a plain HTML page fails the
        // test, and soapVerdict() then calls it Wrong.
        return status >= 500 && body.contains("Fault>") && body.contains("faultcode");
    }
};

enum class Verdict { Ok, Fault, Wrong };

// The runner calls next() once at the start and again after every finished transfer, with judge()
// in between unless the transfer timed out. After a time-out a script therefore sees next() twice
// in a row and must cope with its state unchanged. Once next() returns nothing, that client is
// never asked again.
class LoadScript {
public:
    virtual ~LoadScript() = default;
    // The next request, or nothing when the client is done.
    virtual std::optional<LoadRequest> next() = 0;
    // What the answer to the last request was; a Wrong verdict says why in why().
    virtual Verdict judge(const LoadAnswer &answer) = 0;
    // Holds the reason of the latest wrong() and is not cleared by a later good answer, so it
    // means something only straight after judge() returned Wrong.
    QString why() const { return m_why; }

protected:
    Verdict wrong(const QString &why) {
        m_why = why;
        return Verdict::Wrong;
    }
    // The verdict on a SOAP answer that is no RET_OK one (what: the call, for the reason);
    // nothing for a RET_OK answer, which the script then reads.
    std::optional<Verdict> soapVerdict(const LoadAnswer &a, const QString &what) {
        // The order matters: after a transport error the status and body may be missing or
        // partial, so they are looked at only once the transfer itself succeeded. A refused or
        // broken connection counts as Wrong, not as Fault.
        if (a.code != CURLE_OK)
            return wrong(QStringLiteral("transport error: ") + QLatin1String(curl_easy_strerror(a.code)));
        if (a.status != 200)
            return a.isSoapFault() ? Verdict::Fault
                                   : wrong(QStringLiteral("HTTP %1 without a SOAP fault").arg(a.status));
        const QString code = a.field(QStringLiteral("m_CodeRet"));
        if (code == QLatin1String("RET_DB_CONNECT_ERR"))
            return Verdict::Fault; // the store did not answer: a fault the application shows
        if (code != QLatin1String("RET_OK"))
            return wrong(QStringLiteral("%1 answered %2").arg(what, code));
        return std::nullopt;
    }
    QString m_why;
};

// Each finished transfer adds one to calls and one to exactly one of ok, faults, wrong and hangs,
// so the four sum to calls. Transfers still running when run() returns are not in any figure.
struct LoadFigures {
    qint64 calls = 0, ok = 0, faults = 0, wrong = 0, hangs = 0;
    std::vector<double> latencies; // ms, every call
    QStringList wrongSamples;      // the first few reasons

    // Merges the figures of another runner. The latencies are joined rather than averaged, so
    // percentiles of the merged object are computed over all calls together; the samples stay
    // capped at ten in total.
    void add(const LoadFigures &o) {
        calls += o.calls;
        ok += o.ok;
        faults += o.faults;
        wrong += o.wrong;
        hangs += o.hangs;
        latencies.insert(latencies.end(), o.latencies.begin(), o.latencies.end());
        for (const QString &s : o.wrongSamples)
            if (wrongSamples.size() < 10)
                wrongSamples.append(s);
    }
    double percentile(double q) const {
        if (latencies.empty())
            return 0;
        std::vector<double> sorted = latencies;
        std::sort(sorted.begin(), sorted.end());
        // The index is q times the count, rounded down and capped at the last element. With 4
        // latencies q = 0.5 gives index 2, the third smallest; q = 1 would give index 4, which the
        // cap turns into 3.
        return sorted.at(std::min(sorted.size() - 1, size_t(q * double(sorted.size()))));
    }
    QString summary() const {
        return QStringLiteral("calls=%1 ok=%2 faults=%3 wrong=%4 hangs=%5 p50=%6ms p95=%7ms")
            .arg(calls)
            .arg(ok)
            .arg(faults)
            .arg(wrong)
            .arg(hangs)
            .arg(percentile(0.5), 0, 'f', 1)
            .arg(percentile(0.95), 0, 'f', 1);
    }
};

// Each client has one slot with one easy handle, so it has at most one request in flight, and its
// next request starts only after the last answer was counted. The slots are sized once, because
// libcurl holds pointers into them; resizing later would leave those pointers dangling.
class LoadRunner {
public:
    explicit LoadRunner(std::vector<std::unique_ptr<LoadScript>> scripts, long timeoutMs = 20000)
        : m_scripts(std::move(scripts))
        , m_timeoutMs(timeoutMs) {
        m_multi = curl_multi_init();
        // Leaves room in the connection cache for one connection per client and 8 more, for
        // example 108 for 100 clients, so that idle connections need not be closed to make room
        // for others between requests.
        curl_multi_setopt(m_multi, CURLMOPT_MAXCONNECTS, long(m_scripts.size() + 8));
    }
    // Also cuts off transfers still running after run() ended early. Each handle leaves the multi
    // handle before it is cleaned up, and its header list is freed only after that, since libcurl
    // keeps using the list as long as the handle may send.
    ~LoadRunner() {
        for (Slot &s : m_slots) {
            curl_multi_remove_handle(m_multi, s.easy);
            curl_easy_cleanup(s.easy);
            curl_slist_free_all(s.headerList);
        }
        curl_multi_cleanup(m_multi);
    }
    LoadRunner(const LoadRunner &) = delete;
    LoadRunner &operator=(const LoadRunner &) = delete;

    // Runs every client until it is done, until maxMs have passed, or until tick() (called after
    // every round of answers and at least every 50 ms) returns false. True when every client
    // finished.
    bool run(qint64 maxMs, const std::function<bool()> &tick = {}) {
        // Only the first call starts the clients. A later call finds the slots filled and carries
        // on with the transfers that an earlier time limit or tick() left unfinished.
        if (m_slots.empty()) {
            m_slots.resize(m_scripts.size());
            for (size_t i = 0; i < m_scripts.size(); ++i)
                startNext(i);
        }
        const curl_off_t endAt = nowUs() + curl_off_t(maxMs) * 1000;
        // The loop counts on m_active and not on running: finish() starts follow-up requests after
        // curl_multi_perform() has set running, so running may be 0 while there is still work to
        // do.
        while (m_active > 0 && nowUs() < endAt) {
            int running = 0;
            curl_multi_perform(m_multi, &running);
            int left = 0;
            while (CURLMsg *msg = curl_multi_info_read(m_multi, &left)) {
                if (msg->msg != CURLMSG_DONE)
                    continue;
                size_t index = 0;
                curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &index);
                // The result is passed by value because finish() removes the handle from the multi
                // handle, after which msg is no longer valid.
                finish(index, msg->data.result);
            }
            if (tick && !tick())
                break;
            // Wakes early on socket activity; the 50 ms are the upper limit, which keeps tick()
            // and the end time checked even when no answer arrives.
            curl_multi_poll(m_multi, nullptr, 0, 50, nullptr);
        }
        return m_active == 0;
    }

    const LoadFigures &figures() const { return m_figures; }
    // The number of clients with a transfer in flight. Neither this nor figures() is locked, so
    // read them from tick() or after run() has returned, not from another thread during the run.
    qint64 active() const { return m_active; }

private:
    // Owns what libcurl only borrows during a transfer: the header list, the URL and body in
    // request, and the answer that the callbacks fill.
    struct Slot {
        CURL *easy = nullptr;
        curl_slist *headerList = nullptr;
        LoadRequest request;
        LoadAnswer answer;
        bool busy = false;
    };

    // A monotonic clock, so a change of the system time can neither cut a run short nor stretch
    // it.
    static curl_off_t nowUs() {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return curl_off_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
    }
    // libcurl delivers a body in pieces of any size, so each is appended. Returning a number other
    // than the bytes received would make libcurl abort the transfer.
    static size_t onBody(char *data, size_t size, size_t count, void *user) {
        static_cast<LoadAnswer *>(user)->body.append(data, qsizetype(size * count));
        return size * count;
    }
    static size_t onHeader(char *data, size_t size, size_t count, void *user) {
        auto *answer = static_cast<LoadAnswer *>(user);
        const QByteArray line = QByteArray(data, qsizetype(size * count)).trimmed();
        // Each status line starts the list afresh, so only the headers of the final response
        // remain. The status line itself is not stored, nor is the blank line that ends the
        // headers.
        if (line.startsWith("HTTP/"))
            answer->headers.clear(); // a 100 Continue, or a new answer after it
        else if (!line.isEmpty())
            answer->headers.append(line);
        return size * count;
    }

    // Used for a client's first request and by finish() for every later one. The handle must not
    // be in the multi handle at this point, because the old header list is freed and the request
    // and answer are replaced.
    void startNext(size_t index) {
        Slot &s = m_slots[index];
        std::optional<LoadRequest> request = m_scripts[index]->next();
        // The client is done: its handle is not added again and m_active is not raised, which lets
        // run() end once this holds for all of them.
        if (!request) {
            s.busy = false;
            return;
        }
        if (!s.easy) {
            s.easy = curl_easy_init();
            // The slot index travels in the handle's private pointer, which is how run() finds the
            // client of a finished transfer.
            curl_easy_setopt(s.easy, CURLOPT_PRIVATE, index);
            // Keeps libcurl from using signals for its time-outs; signals belong to the whole
            // process and would disturb other runners on their own threads.
            curl_easy_setopt(s.easy, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(s.easy, CURLOPT_WRITEFUNCTION, &LoadRunner::onBody);
            curl_easy_setopt(s.easy, CURLOPT_HEADERFUNCTION, &LoadRunner::onHeader);
            curl_easy_setopt(s.easy, CURLOPT_TIMEOUT_MS, m_timeoutMs);
            curl_easy_setopt(s.easy, CURLOPT_CONNECTTIMEOUT_MS, 5000L);
            curl_easy_setopt(s.easy, CURLOPT_TCP_NODELAY, 1L);
        }
        s.request = std::move(*request);
        s.answer = LoadAnswer();
        curl_slist_free_all(s.headerList);
        s.headerList = nullptr;
        curl_easy_setopt(s.easy, CURLOPT_URL, s.request.url.constData());
        curl_easy_setopt(s.easy, CURLOPT_WRITEDATA, &s.answer);
        curl_easy_setopt(s.easy, CURLOPT_HEADERDATA, &s.answer);
        if (s.request.soapAction.isEmpty()) {
            // The handle is reused, so the method has to be set each time: without this a GET
            // after a POST would be sent as a POST again.
            curl_easy_setopt(s.easy, CURLOPT_HTTPGET, 1L);
        } else {
            s.headerList = curl_slist_append(s.headerList, "Content-Type: text/xml; charset=utf-8");
            s.headerList =
                curl_slist_append(s.headerList, ("SOAPAction: \"" + s.request.soapAction + '"').constData());
            // An empty Expect header switches off libcurl's "100-continue" handshake, which can
            // hold back a larger POST while it waits for the server's go-ahead and would distort
            // the latencies.
            s.headerList = curl_slist_append(s.headerList, "Expect:");
            curl_easy_setopt(s.easy, CURLOPT_POST, 1L);
            // libcurl does not copy the body; it reads it from s.request while sending. The size
            // is given explicitly, so the length is not taken from a terminating zero.
            curl_easy_setopt(s.easy, CURLOPT_POSTFIELDS, s.request.body.constData());
            curl_easy_setopt(s.easy, CURLOPT_POSTFIELDSIZE, long(s.request.body.size()));
        }
        // For a GET the list is null, which removes the SOAP headers left from an earlier POST on
        // this handle. The cookie below is cleared the same way.
        curl_easy_setopt(s.easy, CURLOPT_HTTPHEADER, s.headerList);
        curl_easy_setopt(s.easy, CURLOPT_COOKIE,
                         s.request.cookie.isEmpty() ? nullptr : s.request.cookie.constData());
        if (!s.busy) {
            s.busy = true;
            ++m_active;
        }
        curl_multi_add_handle(m_multi, s.easy);
    }

    // Counts the transfer, lets the script judge it, and starts the client's next request. The
    // judging must come before startNext(), which empties the slot's answer; a script that needs
    // any of it later has to copy it in judge().
    void finish(size_t index, CURLcode code) {
        Slot &s = m_slots[index];
        LoadAnswer &a = s.answer;
        a.code = code;
        curl_easy_getinfo(s.easy, CURLINFO_RESPONSE_CODE, &a.status);
        curl_off_t us = 0;
        curl_easy_getinfo(s.easy, CURLINFO_TOTAL_TIME_T, &us);
        a.ms = double(us) / 1000.0;
        ++m_figures.calls;
        // Timed-out transfers are included, so hangs push the upper percentiles towards the
        // time-out.
        m_figures.latencies.push_back(a.ms);
        // A time-out never reaches the script. Its state stays as it was, so the patient-file and
        // doctor scripts ask for the same thing again.
        if (code == CURLE_OPERATION_TIMEDOUT) {
            ++m_figures.hangs;
            if (m_figures.wrongSamples.size() < 10)
                m_figures.wrongSamples.append(QStringLiteral("no answer within the time-out: ") +
                                              QString::fromLatin1(s.request.url));
        } else {
            switch (m_scripts[index]->judge(a)) {
            case Verdict::Ok:
                ++m_figures.ok;
                break;
            case Verdict::Fault:
                ++m_figures.faults;
                break;
            case Verdict::Wrong:
                ++m_figures.wrong;
                if (m_figures.wrongSamples.size() < 10)
                    m_figures.wrongSamples.append(m_scripts[index]->why());
                break;
            }
        }
        curl_multi_remove_handle(m_multi, s.easy);
        s.busy = false;
        // Paired with the increment in startNext(): the count drops here and rises again only if
        // the script has another request.
        --m_active;
        startNext(index);
    }

    std::vector<std::unique_ptr<LoadScript>> m_scripts;
    std::vector<Slot> m_slots;
    CURLM *m_multi = nullptr;
    long m_timeoutMs;
    qint64 m_active = 0;
    LoadFigures m_figures;
};

// One request on a handle of its own, to its end (within timeoutMs).
inline LoadAnswer fetch(const LoadRequest &request, long timeoutMs = 20000) {
    // A script of one request that stores its answer. The sent flag makes next() end the run after
    // the first transfer, even when that one timed out and judge() was not called.
    struct One : LoadScript {
        LoadRequest request;
        LoadAnswer answer;
        bool sent = false;
        std::optional<LoadRequest> next() override {
            if (sent)
                return std::nullopt;
            sent = true;
            return request;
        }
        Verdict judge(const LoadAnswer &a) override {
            answer = a;
            return Verdict::Ok;
        }
    };
    auto one = std::make_unique<One>();
    // The runner takes ownership of the script, so this plain pointer is valid only while runner
    // exists. The return below copies the answer before runner is destroyed.
    One *raw = one.get();
    raw->request = request;
    std::vector<std::unique_ptr<LoadScript>> scripts;
    scripts.push_back(std::move(one));
    LoadRunner runner(std::move(scripts), timeoutMs);
    // One second more than the transfer's own limit, so that libcurl's time-out fires first and is
    // counted as a hang instead of the loop giving up unnoticed.
    runner.run(timeoutMs + 1000);
    // Without judge() the stored answer would still have its default CURLE_OK, and the caller
    // would take a hang for a completed transfer with status 0.
    if (runner.figures().hangs > 0)
        raw->answer.code = CURLE_OPERATION_TIMEDOUT;
    return raw->answer;
}

// SOAP envelopes of the services, as the application writes them.
namespace soap {

using ::testing::soap::arg;
using ::testing::soap::envelope;

inline QByteArray action(const QString &service, const QString &operation) {
    return (QStringLiteral("http://tempuri.org/I") + service + u'/' + operation).toLatin1();
}
// The search filter shared by both scripts: m_bDisponible is true and the four date criteria are
// false, so no date limits the search.
inline QString criteria() {
    QString out;
    for (const char *name : {"m_bDisponible", "m_bRechJourDDN", "m_bRechJourDateExamen", "m_bRechPeriodeDDN",
                             "m_bRechPeriodeDateExamen"})
        out += QStringLiteral("<a:%1>%2</a:%1>")
                   .arg(QLatin1String(name),
                        QLatin1String(qstrcmp(name, "m_bDisponible") == 0 ? "true" : "false"));
    return QStringLiteral("<criteres>") + out + QStringLiteral("</criteres>");
}

} // namespace soap

// A patient-file holder: signs in to the file (its session cookie), searches its exams, opens the
// one with the most pictures and fetches `pictures` of them; with `rounds` > 1 it searches, opens
// and fetches again with the same session, until told to stop. The pictures must be JPEG and the
// same bytes every round.
class PatientFileScript : public LoadScript {
public:
    // The stop flag is borrowed and must outlive the script. It is atomic so that another thread
    // can set it, and null means that only the number of rounds ends the script.
    PatientFileScript(QByteArray base, QString id, QString password, int pictures, int rounds = 1,
                      const std::atomic<bool> *stop = nullptr)
        : m_base(std::move(base))
        , m_id(std::move(id))
        , m_password(std::move(password))
        , m_pictures(pictures)
        , m_rounds(rounds)
        , m_stop(stop) {}

    // Whether the client signed in (its later calls use that session).
    bool signedIn() const { return !m_cookie.isEmpty(); }

    // Builds the request from m_step and changes nothing; only judge() moves the state on. This is
    // what makes a repeat after a fault or a time-out ask for the same thing. The stop flag is
    // checked first, so a script stopped early may never sign in.
    std::optional<LoadRequest> next() override {
        if (m_stop && m_stop->load())
            return std::nullopt;
        if (m_step == Step::SignIn)
            return signIn(QString());
        switch (m_step) {
        case Step::Search:
            if (m_round >= m_rounds)
                return std::nullopt;
            return LoadRequest{
                m_base + "/ServiceMedecin.svc",
                soap::action(QStringLiteral("ServiceMedecin"), QStringLiteral("RechercherExamens")),
                soap::envelope(QStringLiteral("RechercherExamens"),
                               soap::arg(QStringLiteral("modeRecherche"), QStringLiteral("MODE_DOSSIER")) +
                                   soap::criteria() +
                                   QStringLiteral("<infosMedecin i:nil=\"true\"/>"
                                                  "<infosPatient i:nil=\"true\"/>") +
                                   soap::arg(QStringLiteral("sInfosDossier"), m_id) +
                                   soap::arg(QStringLiteral("firstCall"), QStringLiteral("true"))),
                m_cookie};
        case Step::Open:
            // Opening an exam is the sign-in call once more, now with the exam's id; it sends the
            // id and password again and not the session cookie.
            return signIn(m_exam);
        case Step::Pictures:
            return LoadRequest{m_base + m_paths.at(m_picture).toLatin1(), {}, {}, {}};
        case Step::SignIn:
            break;
        }
        return std::nullopt;
    }

    Verdict judge(const LoadAnswer &a) override {
        // Pictures are plain GET answers without m_CodeRet, so they must branch off before
        // soapVerdict(), which would call every one of them Wrong.
        if (m_step == Step::Pictures)
            return a.code != CURLE_OK ? wrong(QStringLiteral("transport error: ") +
                                              QLatin1String(curl_easy_strerror(a.code)))
                                      : judgePicture(a);
        // Returning here leaves m_step alone, so the failed step is tried again with the next
        // request.
        if (const std::optional<Verdict> v = soapVerdict(a, stepName()))
            return *v;
        switch (m_step) {
        case Step::SignIn: {
            // Keeps only the name=value pair, dropping attributes: "MireloDossier=abc; path=/"
            // becomes "MireloDossier=abc", the form in which a client sends it back.
            const QByteArray cookie = a.header("set-cookie").split(';').value(0);
            if (!cookie.startsWith("MireloDossier="))
                return wrong(QStringLiteral("the patient-file sign-in set no session cookie"));
            m_cookie = cookie;
            m_step = Step::Search;
            return Verdict::Ok;
        }
        case Step::Search: {
            const QStringList ids = a.fields(QStringLiteral("m_sID"));
            const QStringList counts = a.fields(QStringLiteral("m_nNbImages"));
            // The two lists are matched by position, so a differing length would tie picture
            // counts to the wrong exams.
            if (ids.isEmpty() || ids.size() != counts.size())
                return wrong(QStringLiteral("the search of the file found no exam"));
            qsizetype best = 0;
            // The strict comparison keeps the first exam on a tie: counts of 3, 7 and 7 choose
            // index 1. That keeps the choice the same from round to round as long as the server's
            // order is the same.
            for (qsizetype i = 1; i < ids.size(); ++i)
                if (counts.at(i).toInt() > counts.at(best).toInt())
                    best = i;
            if (!m_exam.isEmpty() && m_exam != ids.at(best))
                return wrong(QStringLiteral("the search found other exams than before"));
            m_exam = ids.at(best);
            m_step = Step::Open;
            return Verdict::Ok;
        }
        case Step::Open: {
            QStringList paths = a.fields(QStringLiteral("m_sCheminCompletSaufRacine"));
            if (paths.size() < m_pictures)
                return wrong(QStringLiteral("the exam has fewer pictures than wanted"));
            paths = paths.mid(0, m_pictures);
            // The same pictures every time; their signatures change when the hour of their
            // expiry does.
            const auto unsignedPaths = [](QStringList list) {
                for (QString &p : list)
                    p = p.section(u'?', 0, 0);
                return list;
            };
            // Only the part before "?" is compared, but the new paths are stored with their query,
            // so the pictures of this round are fetched with the latest signatures.
            if (!m_paths.isEmpty() && unsignedPaths(paths) != unsignedPaths(m_paths))
                return wrong(QStringLiteral("the exam's pictures changed"));
            m_paths = paths;
            m_picture = 0;
            m_step = m_pictures > 0 ? Step::Pictures : Step::Search;
            // With no pictures wanted, advance() is never reached, so the round has to be counted
            // here; otherwise the script would search and open without end.
            if (m_step == Step::Search)
                ++m_round;
            return Verdict::Ok;
        }
        case Step::Pictures:
            break;
        }
        return Verdict::Ok;
    }

private:
    enum class Step { SignIn, Search, Open, Pictures };

    QString stepName() const {
        switch (m_step) {
        case Step::SignIn:
            return QStringLiteral("the sign-in");
        case Step::Search:
            return QStringLiteral("the search with the session of the sign-in");
        case Step::Open:
            return QStringLiteral("opening the exam");
        case Step::Pictures:
            break;
        }
        return QStringLiteral("a picture");
    }

    LoadRequest signIn(const QString &exam) const {
        const QString examArg = exam.isEmpty() ? QStringLiteral("<sIdExamen i:nil=\"true\"/>")
                                               : soap::arg(QStringLiteral("sIdExamen"), exam);
        return {m_base + "/ServiceConnexion.svc",
                soap::action(QStringLiteral("ServiceConnexion"), QStringLiteral("ConnexionPatient")),
                soap::envelope(QStringLiteral("ConnexionPatient"),
                               soap::arg(QStringLiteral("sIdentifiant"), m_id) +
                                   soap::arg(QStringLiteral("sPassword"), m_password) +
                                   soap::arg(QStringLiteral("bBookmarksOnly"), QStringLiteral("false")) +
                                   examArg),
                {}};
    }

    Verdict judgePicture(const LoadAnswer &a) {
        // Returns without advance(), so m_picture stays where it is and next() requests the same
        // picture again.
        if (a.status == 502 || a.status == 503 || a.status == 504)
            return Verdict::Fault; // the proxy or a busy instance; the next picture goes on
        // A JPEG file starts with the bytes FF D8 and ends with FF D9; checking both ends also
        // catches a picture that was cut off on the way.
        const Verdict v = a.status != 200 ? wrong(QStringLiteral("a picture answered HTTP %1").arg(a.status))
                          : !a.body.startsWith("\xff\xd8") || !a.body.endsWith("\xff\xd9")
                              ? wrong(QStringLiteral("a picture is no JPEG"))
                              : Verdict::Ok;
        if (v == Verdict::Ok) {
            const QByteArray digest = QCryptographicHash::hash(a.body, QCryptographicHash::Sha256);
            // The digests are keyed by the picture's position and kept over all rounds. That works
            // because judge() has already refused another exam or other paths. The first good copy
            // sets the reference, and an empty entry means none yet.
            QByteArray &known = m_digests[m_picture];
            if (known.isEmpty())
                known = digest;
            else if (known != digest)
                return advance(wrong(QStringLiteral("a picture came back with other bytes")));
        }
        return advance(v);
    }
    // Moves on whatever the verdict, so one bad picture does not hold up the round. With 3 paths
    // the index goes 0, 1, 2; the next step makes it 3, which ends the round and leads back to the
    // search. The verdict is passed through unchanged.
    Verdict advance(Verdict v) {
        if (++m_picture >= m_paths.size()) {
            m_step = Step::Search;
            ++m_round;
        }
        return v;
    }

    QByteArray m_base;
    QString m_id, m_password;
    int m_pictures, m_rounds;
    const std::atomic<bool> *m_stop;
    Step m_step = Step::SignIn;
    int m_round = 0;
    QByteArray m_cookie;
    QString m_exam;
    QStringList m_paths;
    qsizetype m_picture = 0;
    QMap<qsizetype, QByteArray> m_digests;
};

// A doctor: signs in once, then searches with the token of that sign-in until told to stop; the
// default search must list the same exams every time.
class DoctorScript : public LoadScript {
public:
    DoctorScript(QByteArray base, QString id, QString password, const std::atomic<bool> *stop)
        : m_base(std::move(base))
        , m_id(std::move(id))
        , m_password(std::move(password))
        , m_stop(stop) {}

    // An empty m_record stands for "not signed in" throughout this class: it selects the request
    // in next() and the way judge() reads the answer.
    bool signedIn() const { return !m_record.isEmpty(); }

    std::optional<LoadRequest> next() override {
        const QString service = QStringLiteral("ServiceMedecin");
        // Comes before the stop check, so the sign-in is sent even when stop is already set, and
        // is repeated until it succeeds.
        if (m_record.isEmpty())
            return LoadRequest{
                m_base + "/ServiceMedecin.svc",
                soap::action(service, QStringLiteral("ConnexionMedecin")),
                soap::envelope(QStringLiteral("ConnexionMedecin"),
                               soap::arg(QStringLiteral("sIdentifiant"), m_id) +
                                   soap::arg(QStringLiteral("sPassword"), m_password) +
                                   soap::arg(QStringLiteral("bRadiologue"), QStringLiteral("false"))),
                {}};
        if (m_stop && m_stop->load())
            return std::nullopt;
        return LoadRequest{
            m_base + "/ServiceMedecin.svc",
            soap::action(service, QStringLiteral("RechercherExamens")),
            soap::envelope(QStringLiteral("RechercherExamens"),
                           soap::arg(QStringLiteral("modeRecherche"), QStringLiteral("MODE_PRESCRIPTEUR")) +
                               soap::criteria() + QStringLiteral("<infosMedecin>") + m_record +
                               QStringLiteral("</infosMedecin><infosPatient i:nil=\"true\"/>"
                                              "<sInfosDossier i:nil=\"true\"/>") +
                               soap::arg(QStringLiteral("firstCall"), QStringLiteral("true"))),
            {}};
    }

    Verdict judge(const LoadAnswer &a) override {
        if (const std::optional<Verdict> v = soapVerdict(
                a, m_record.isEmpty() ? QStringLiteral("the doctor's sign-in")
                                      : QStringLiteral("the doctor's search with the token of his sign-in")))
            return *v;
        if (m_record.isEmpty()) {
            // The record goes back with every search, as the application sends it.
            static const QRegularExpression record(
                QStringLiteral("<(?:[A-Za-z]+:)?m_rechMed[^>]*>(.*)</(?:[A-Za-z]+:)?m_rechMed>"));
            // Takes the inner XML as it stands, without decoding entities, because next() pastes
            // it unchanged into <infosMedecin>; decoded text could break that envelope.
            const QString inner = record.match(QString::fromUtf8(a.body)).captured(1);
            if (inner.isEmpty() || a.field(QStringLiteral("m_sUserId")).size() < 32)
                return wrong(QStringLiteral("the doctor's sign-in gave no session"));
            m_record = inner;
            return Verdict::Ok;
        }
        const QStringList ids = a.fields(QStringLiteral("m_sID"));
        if (ids.isEmpty())
            return wrong(QStringLiteral("the doctor's search found nothing"));
        // The lists are compared in order, so the same exams in another sequence count as Wrong
        // too. The first successful search sets the reference.
        if (!m_exams.isEmpty() && ids != m_exams)
            return wrong(QStringLiteral("the doctor's search found other exams than before"));
        m_exams = ids;
        return Verdict::Ok;
    }

private:
    QByteArray m_base;
    QString m_id, m_password;
    const std::atomic<bool> *m_stop;
    QString m_record;
    QStringList m_exams;
};

} // namespace mirelo::testing

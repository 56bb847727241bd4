// Pictures per second that mirelo-server serves to a well-behaved client while each attack of
// the attack table runs against it, against the same client without any attack (baseline,
// measured in the same run, interleaved with the attacks). The real binary on loopback, over a
// fresh demo data set; attackers speak from 127.0.0.2 and up, the client from 127.0.0.1.
// Then the sign-in attacks against a doctor who signs in and searches, one cycle after the
// other: the share of his cycles that succeed and their p95, under each attack against none
// (a flood of unknown identifiers from 8 addresses x 64 connections; a guesser behind the
// doctor's own address, trying another account and unknown identifiers; 4,000 connections from
// 40 addresses that say nothing and come back when closed, as many as the server's places).
#include "Measure.h"
#include "ServerAttacks.h"
#include "ServerEnvelopes.h"
#include "ServerProcess.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace mirelo::testing;

namespace {

const int kRuns = bench::rounds(3);
const int kMeasureMs = bench::sized(2000, 200);

// Waits while this thread's event loop keeps turning. The client and the connections used here get
// their answers through that loop, so a plain sleep in its place would stall them.
void spin(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Both parameters go into the XML as they are: arguments must already be well-formed elements, as
// arg() makes them.
QByteArray envelope(const QString &operation, const QString &arguments) {
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope "
                           "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                           "xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\"><s:Body><") +
            operation + QStringLiteral(" xmlns=\"http://tempuri.org/\">") + arguments + QStringLiteral("</") +
            operation + QStringLiteral("></s:Body></s:Envelope>"))
        .toUtf8();
}

// Only the value is escaped, so a password holding & or < stays valid XML; the name is written as
// it stands into both tags.
QString arg(const QString &name, const QString &value) {
    return QLatin1Char('<') + name + QLatin1Char('>') + value.toHtmlEscaped() + QStringLiteral("</") + name +
           QLatin1Char('>');
}

// Pictures per second over kMeasureMs; with an attack name, that attack runs meanwhile (started
// again whenever it ends by itself).
// The attacks run on a thread of their own, so that making them does not slow the client down.
QThread *attackThread() {
    // Started on the first call and shared by every attack after that. QThread's default run() is
    // an event loop, which the blocking calls in measure() need to be carried out there.
    static QThread *thread = [] {
        auto *t = new QThread;
        t->start();
        return t;
    }();
    return thread;
}

// Attack first, client second, and the reverse order at the end, so that the client is under
// attack for all of its run. An empty attack name goes through the same steps and pauses without
// an attack, which keeps the baseline comparable.
double measure(const Target &target, const QStringList &pictures, const QString &attack) {
    std::unique_ptr<Attack> running;
    const auto stopRunning = [&]() {
        if (!running)
            return;
        // The attack lives on the other thread, so it is stopped and deleted there. The blocking
        // call returns once it is gone, so a new launch or the next baseline never overlaps with
        // it. Called from the attack thread itself, it would deadlock.
        Attack *a = running.release();
        QMetaObject::invokeMethod(
            a,
            [a]() {
                a->stop();
                delete a;
            },
            Qt::BlockingQueuedConnection);
    };
    const auto launch = [&]() {
        if (attack.isEmpty())
            return;
        running = makeAttack(attack, target);
        // Moved before start() runs, so that the sockets and timers start() may create belong to
        // the attack thread.
        running->moveToThread(attackThread());
        QMetaObject::invokeMethod(
            running.get(), [a = running.get()]() { a->start(); }, Qt::BlockingQueuedConnection);
    };
    launch();
    // Gives the attack time to take hold before the first picture is asked for.
    spin(300);
    PictureClient client(pictures);
    client.start(-1);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kMeasureMs) {
        spin(50);
        // Checked about every 50 ms, so an attack that ends early leaves only a short gap in the
        // pressure.
        if (running && running->finished()) {
            stopRunning();
            launch();
        }
    }
    client.stop();
    while (!client.done())
        spin(10);
    // Divides by the client's own elapsed time, since it may finish after kMeasureMs: 500 pictures
    // in 2100 ms give 238.1 per second. The lower bound of 1 avoids a division by zero.
    const double perSecond = client.fetched() * 1000.0 / std::max<qint64>(1, client.elapsedMs());
    stopRunning();
    spin(200);
    return perSecond;
}

// Connections that say nothing, count of them from each address, opened again whenever the
// server closes one.
class QuietConnections : public Attack {
public:
    QuietConnections(Target target, QStringList from, int perAddress)
        : Attack(std::move(target))
        , m_from(std::move(from))
        , m_perAddress(perAddress) {}
    void start() override {
        for (const QString &address : std::as_const(m_from))
            for (int i = 0; i < m_perAddress; ++i)
                keep(address);
    }
    bool finished() const override { return false; }

private:
    void keep(const QString &address) {
        if (m_finished)
            return;
        RawConnection *c = open(address);
        connect(c->socket(), &QAbstractSocket::disconnected, this,
                [this, address]() { QTimer::singleShot(10, this, [this, address]() { keep(address); }); });
    }
    QStringList m_from;
    int m_perAddress;
};

struct Cycles {
    int ok = 0, total = 0;
    QList<double> ms;
};

// The doctor's cycles (sign-in, then a search with its session) for kMeasureMs, while the flood
// (when given) runs on the attack thread.
Cycles doctorCycles(const Target &target, const QString &from,
                    const std::function<std::unique_ptr<Attack>()> &flood) {
    std::unique_ptr<Attack> running;
    if (flood) {
        running = flood();
        running->moveToThread(attackThread());
        QMetaObject::invokeMethod(
            running.get(), [a = running.get()]() { a->start(); }, Qt::BlockingQueuedConnection);
        spin(500);
    }
    Cycles out;
    QElapsedTimer clock;
    clock.start();
    const QString password = target.passwords.value(QStringLiteral("dr.valmont"));
    while (clock.elapsed() < kMeasureMs) {
        QElapsedTimer cycle;
        cycle.start();
        RawConnection c(from, target.base);
        QByteArray code, token;
        bool done = false;
        c.send(RawConnection::soapRequest(target.base, QStringLiteral("ServiceMedecin"),
                                          QStringLiteral("ConnexionMedecin"),
                                          target.medecinEnvelope(QStringLiteral("dr.valmont"), password)),
               [&](const RawAnswer &a) {
                   code = a.field("m_CodeRet");
                   token = a.field("m_sUserId");
                   done = true;
               });
        while (!done && cycle.elapsed() < 30000)
            spin(2);
        bool searched = false;
        if (code == "RET_OK") {
            done = false;
            c.send(RawConnection::soapRequest(target.base, QStringLiteral("ServiceMedecin"),
                                              QStringLiteral("RechercherExamens"),
                                              mirelo::testing::envelopes::doctorSearch(
                                                  QStringLiteral("dr.valmont"), QString::fromLatin1(token))),
                   [&](const RawAnswer &a) {
                       searched = a.field("m_CodeRet") == "RET_OK";
                       done = true;
                   });
            while (!done && cycle.elapsed() < 30000)
                spin(2);
        }
        ++out.total;
        out.ok += searched;
        out.ms << double(cycle.elapsed());
    }
    if (running) {
        Attack *a = running.release();
        QMetaObject::invokeMethod(
            a,
            [a]() {
                a->stop();
                delete a;
            },
            Qt::BlockingQueuedConnection);
        spin(1500); // the waiting attempts drain
    }
    return out;
}

double percentile(QList<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(std::min<qsizetype>(v.size() - 1, qsizetype(p * v.size())));
}

// Sorts its own copy. With an even count it takes the upper of the two middle values, the fourth
// of six; the list must not be empty.
double median(QList<double> v) {
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("data"));
    const ServerProcess::InitOutcome init = ServerProcess::init(data);
    if (!init.finished || init.exitCode != 0) {
        std::fprintf(stderr, "bench_server_attacks: init failed\n");
        return 1;
    }
    Target target;
    target.passwords = ServerProcess::demoPasswords(init.output);
    ServerProcess server;
    // The server's access lines (one per request, thousands a second under the floods) go to
    // /dev/null: read by this process, they would take the event loop of the client it measures.
    server.setWrapper({QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("exec \"$@\" 2>/dev/null"),
                       QStringLiteral("sh")});
    QString error;
    if (!server.start(ServerProcess::serveArgs(data), &error)) {
        std::fprintf(stderr, "bench_server_attacks: %s\n", qPrintable(error));
        return 1;
    }
    target.base = QUrl(server.baseUrl());
    target.pid = server.process().processId();
    target.patientEnvelope = [](const QString &id, const QString &password) {
        return envelope(QStringLiteral("ConnexionPatient"),
                        arg(QStringLiteral("sIdentifiant"), id) + arg(QStringLiteral("sPassword"), password) +
                            arg(QStringLiteral("bBookmarksOnly"), QStringLiteral("false")));
    };
    target.examEnvelope = [](const QString &number, const QString &birth) {
        return envelope(QStringLiteral("ConnexionExamen"),
                        arg(QStringLiteral("sNumeroExamen"), number) +
                            arg(QStringLiteral("sDateNaissance"), birth) +
                            arg(QStringLiteral("bBookmarksOnly"), QStringLiteral("false")));
    };
    target.medecinEnvelope = [](const QString &id, const QString &password) {
        return envelope(QStringLiteral("ConnexionMedecin"),
                        arg(QStringLiteral("sIdentifiant"), id) + arg(QStringLiteral("sPassword"), password) +
                            arg(QStringLiteral("bRadiologue"), QStringLiteral("false")));
    };

    // The pictures: those of the knee MR for the client, one CR picture for the attacks.
    QStringList pictures;
    static const QRegularExpression path(QStringLiteral("<a:m_sCheminCompletSaufRacine>([^<]+)<"));
    for (const QString &exam : {QStringLiteral("EX-2026114"), QStringLiteral("EX-1989021")}) {
        RawConnection c(QStringLiteral("127.0.0.1"), target.base);
        QByteArray body;
        c.send(RawConnection::soapRequest(target.base, QStringLiteral("ServiceConnexion"),
                                          QStringLiteral("ConnexionPatient"),
                                          target.patientEnvelope(exam, target.passwords.value(exam))),
               [&](const RawAnswer &a) { body = a.body.isEmpty() ? QByteArray("-") : a.body; });
        QElapsedTimer clock;
        clock.start();
        while (body.isEmpty() && clock.elapsed() < 30000)
            spin(10);
        for (auto it = path.globalMatch(QString::fromUtf8(body)); it.hasNext();) {
            const QString p = it.next().captured(1).replace(QStringLiteral("&amp;"), QStringLiteral("&"));
            if (target.bigPicture.isEmpty())
                target.bigPicture = p;
            else if (exam == QStringLiteral("EX-1989021"))
                pictures.append(server.baseUrl() + p);
        }
    }
    if (target.bigPicture.isEmpty() || pictures.isEmpty()) {
        std::fprintf(stderr, "bench_server_attacks: the sign-ins gave no pictures\n");
        return 1;
    }

    QList<double> baselines;
    // An argument keeps the attacks whose name contains it.
    QString only;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--smoke") != 0)
            only = QString::fromLocal8Bit(argv[i]);
    for (const QString &attack : attackNames()) {
        if (!only.isEmpty() && !attack.contains(only))
            continue;
        QList<double> under;
        for (int run = 0; run < kRuns; ++run) {
            baselines.append(measure(target, pictures, QString()));
            under.append(measure(target, pictures, attack));
        }
        const double base = median(baselines), value = median(under);
        QString name = attack;
        name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("_"));
        std::printf("RESULT server_pictures_per_s_under_%s value=%.1f pictures/s baseline=%.1f ratio=%.2f\n",
                    qPrintable(name), value, base, value / base);
        std::printf("  spread under attack: min=%.1f max=%.1f (%d runs of %d ms)\n",
                    *std::min_element(under.cbegin(), under.cend()),
                    *std::max_element(under.cbegin(), under.cend()), kRuns, kMeasureMs);
        std::fflush(stdout);
    }
    if (!baselines.isEmpty())
        std::printf("  baseline spread: min=%.1f max=%.1f (%lld runs)\n",
                    *std::min_element(baselines.cbegin(), baselines.cend()),
                    *std::max_element(baselines.cbegin(), baselines.cend()),
                    static_cast<long long>(baselines.size()));

    // The doctor's sign-ins under the sign-in floods, against none.
    QStringList floodAddresses;
    for (int i = 0; i < 8; ++i)
        floodAddresses << QStringLiteral("127.0.0.%1").arg(20 + i);
    const QList<std::pair<QString, std::function<std::unique_ptr<Attack>(const QString &doctor)>>> floods{
        {QStringLiteral("unknown_identifier_flood"),
         [&](const QString &) { return std::make_unique<SignInFlood>(target, floodAddresses, 64, true); }},
        {QStringLiteral("guesser_behind_the_same_address"),
         [&](const QString &doctor) {
             return std::make_unique<SignInFlood>(target, QStringList{doctor}, 16, false);
         }},
        {QStringLiteral("4000_quiet_connections_from_40_addresses"),
         [&](const QString &) {
             QStringList from;
             for (int i = 0; i < 40; ++i)
                 from << QStringLiteral("127.0.2.%1").arg(10 + i);
             return std::make_unique<QuietConnections>(target, from, 100);
         }},
    };
    for (const auto &[name, flood] : floods) {
        if (!only.isEmpty() && !name.contains(only))
            continue;
        QList<double> rates, baseRates, p95s, baseP95s;
        for (int run = 0; run < kRuns; ++run) {
            // The doctor's address: one that no attack used before, the flood's own for the guesser
            // behind it (its failures count for a minute).
            const QString doctor =
                QStringLiteral("127.0.1.%1").arg(run * 2 + (name.startsWith(u'g') ? 101 : 1));
            const Cycles base = doctorCycles(target, QStringLiteral("127.0.1.%1").arg(run * 2 + 2), {});
            const Cycles under = doctorCycles(target, doctor, [&]() { return flood(doctor); });
            baseRates << double(base.ok) / std::max(1, base.total);
            rates << double(under.ok) / std::max(1, under.total);
            baseP95s << percentile(base.ms, 0.95);
            p95s << percentile(under.ms, 0.95);
        }
        const double rate = median(rates), baseRate = median(baseRates), p95 = median(p95s),
                     baseP95 = median(baseP95s);
        std::printf("RESULT legit_sign_in_success_under_%s value=%.3f share baseline=%.3f ratio=%.3f\n",
                    qPrintable(name), rate, baseRate, rate / std::max(1e-9, baseRate));
        std::printf("RESULT legit_sign_in_p95_under_%s value=%.0f ms baseline=%.0f ratio=%.2f\n",
                    qPrintable(name), p95, baseP95, p95 / std::max(1.0, baseP95));
        std::printf("  spread under attack: success %.3f..%.3f, p95 %.0f..%.0f ms (%d runs of %d ms)\n",
                    *std::min_element(rates.cbegin(), rates.cend()),
                    *std::max_element(rates.cbegin(), rates.cend()),
                    *std::min_element(p95s.cbegin(), p95s.cend()),
                    *std::max_element(p95s.cbegin(), p95s.cend()), kRuns, kMeasureMs);
        std::fflush(stdout);
    }
    server.stop();
    attackThread()->quit();
    attackThread()->wait();
    return 0;
}

// Pictures per second that mirelo-server serves to a well-behaved client while each attack of
// the attack table runs against it, against the same client without any attack (baseline,
// measured in the same run, interleaved with the attacks). The real binary on loopback, over a
// fresh demo data set; attackers speak from 127.0.0.2 and up, the client from 127.0.0.1.
#include "Measure.h"
#include "ServerAttacks.h"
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

void spin(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QByteArray envelope(const QString &operation, const QString &arguments) {
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope "
                           "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                           "xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\"><s:Body><") +
            operation + QStringLiteral(" xmlns=\"http://tempuri.org/\">") + arguments + QStringLiteral("</") +
            operation + QStringLiteral("></s:Body></s:Envelope>"))
        .toUtf8();
}

QString arg(const QString &name, const QString &value) {
    return QLatin1Char('<') + name + QLatin1Char('>') + value.toHtmlEscaped() + QStringLiteral("</") + name +
           QLatin1Char('>');
}

// Pictures per second over kMeasureMs; with an attack name, that attack runs meanwhile (started
// again whenever it ends by itself).
// The attacks run on a thread of their own, so that making them does not slow the client down.
QThread *attackThread() {
    static QThread *thread = [] {
        auto *t = new QThread;
        t->start();
        return t;
    }();
    return thread;
}

double measure(const Target &target, const QStringList &pictures, const QString &attack) {
    std::unique_ptr<Attack> running;
    const auto stopRunning = [&]() {
        if (!running)
            return;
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
        running->moveToThread(attackThread());
        QMetaObject::invokeMethod(
            running.get(), [a = running.get()]() { a->start(); }, Qt::BlockingQueuedConnection);
    };
    launch();
    spin(300);
    PictureClient client(pictures);
    client.start(-1);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kMeasureMs) {
        spin(50);
        if (running && running->finished()) {
            stopRunning();
            launch();
        }
    }
    client.stop();
    while (!client.done())
        spin(10);
    const double perSecond = client.fetched() * 1000.0 / std::max<qint64>(1, client.elapsedMs());
    stopRunning();
    spin(200);
    return perSecond;
}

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
    static const QRegularExpression line(QStringLiteral("^account\\s+(\\S+)\\s+(\\S+)\\s+(\\S+)"),
                                         QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(init.output); it.hasNext();) {
        const auto m = it.next();
        target.passwords.insert(m.captured(2), m.captured(3));
    }
    ServerProcess server;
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
    std::printf("  baseline spread: min=%.1f max=%.1f (%lld runs)\n",
                *std::min_element(baselines.cbegin(), baselines.cend()),
                *std::max_element(baselines.cbegin(), baselines.cend()),
                static_cast<long long>(baselines.size()));
    server.stop();
    attackThread()->quit();
    attackThread()->wait();
    return 0;
}

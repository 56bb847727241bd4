// Pictures per second that mirelo-server sends, against nginx serving the same files from the
// same data folder on the same cores (the baseline: what a static file server does on this
// machine). Both run here, started by the benchmark on loopback and held to the same cores with
// taskset, one core then four; wrk (50 connections, kept alive) asks each for the same list of
// addresses in turn, on other cores. Two kinds of answers:
//   - the JPEG pictures of the knee MR at their signed addresses (nginx ignores the query);
//   - the DICOM objects of a WADO exam (contentType=application/dicom, a store look-up behind
//     each address) against nginx sending the same .dcm files.
// The rounds alternate the two sides. Prints RESULT lines with the median requests/s, the
// median of the per-round ratios (_paired), the spread, and how each side grows from 1 to 4 cores.
#include "Measure.h"
#include "NginxProcess.h"
#include "ServerAttacks.h"
#include "ServerProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>

using namespace mirelo::testing;

namespace {

constexpr int kRounds = 5;
constexpr int kConnections = 50;
// Seconds of one wrk run: 3 when measuring, 1 in the quick mode.
const int kSeconds = bench::sized(3, 1);

void spin(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double median(QList<double> v) {
    std::sort(v.begin(), v.end());
    return v.isEmpty()    ? 0
           : v.size() % 2 ? v.at(v.size() / 2)
                          : (v.at(v.size() / 2 - 1) + v.at(v.size() / 2)) / 2;
}

QByteArray envelope(const QString &id, const QString &password) {
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope "
                           "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
                           "<ConnexionPatient xmlns=\"http://tempuri.org/\"><sIdentifiant>%1</sIdentifiant>"
                           "<sPassword>%2</sPassword><bBookmarksOnly>false</bBookmarksOnly>"
                           "</ConnexionPatient></s:Body></s:Envelope>")
                .arg(id.toHtmlEscaped(), password.toHtmlEscaped()))
        .toUtf8();
}

// The sign-in answer of an exam account: its picture addresses and WADO addresses.
QByteArray signIn(const QUrl &base, const QString &id, const QString &password) {
    RawConnection c(QStringLiteral("127.0.0.1"), base);
    QByteArray body;
    c.send(RawConnection::soapRequest(base, QStringLiteral("ServiceConnexion"),
                                      QStringLiteral("ConnexionPatient"), envelope(id, password)),
           [&](const RawAnswer &a) { body = a.body.isEmpty() ? QByteArray("-") : a.body; });
    QElapsedTimer clock;
    clock.start();
    while (body.isEmpty() && clock.elapsed() < 30000)
        spin(10);
    return body;
}

QStringList fields(const QByteArray &body, const QString &name) {
    QStringList out;
    const QRegularExpression field(QStringLiteral("<a:%1>([^<]+)<").arg(name));
    for (auto it = field.globalMatch(QString::fromUtf8(body)); it.hasNext();)
        out.append(it.next().captured(1).replace(QStringLiteral("&amp;"), QStringLiteral("&")));
    out.removeDuplicates();
    return out;
}

// One wrk run over the addresses of pathsFile: requests per second, 0 when anything failed.
double wrk(const QString &base, const QString &script, const QString &pathsFile, const QString &cpus,
           QString *problem) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("taskset"),
            {QStringLiteral("-c"), cpus, QStringLiteral("wrk"), QStringLiteral("-t4"),
             QStringLiteral("-c%1").arg(kConnections), QStringLiteral("-d%1s").arg(kSeconds),
             QStringLiteral("-s"), script, base, QStringLiteral("--"), pathsFile});
    if (!p.waitForFinished((kSeconds + 30) * 1000)) {
        p.kill();
        p.waitForFinished();
        *problem = QStringLiteral("wrk did not finish");
        return 0;
    }
    const QString out = QString::fromUtf8(p.readAll());
    if (out.contains(QStringLiteral("Non-2xx")) || out.contains(QStringLiteral("Socket errors"))) {
        *problem = out.simplified().right(300);
        return 0;
    }
    static const QRegularExpression rate(QStringLiteral("Requests/sec:\\s+([0-9.]+)"));
    const auto m = rate.match(out);
    if (!m.hasMatch())
        *problem = out.simplified().right(300);
    return m.hasMatch() ? m.captured(1).toDouble() : 0;
}

struct Side {
    QList<double> values;
};

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (!NginxProcess::unavailable().isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("wrk")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("taskset")).isEmpty()) {
        std::printf(
            "bench_picture_throughput: skipped: it needs nginx, wrk and taskset (scripts/setup.sh)\n");
        return 0;
    }
    const int cores = QThread::idealThreadCount();
    // The servers on the first cores, wrk on the last four: 8 cores keep them apart. The quick
    // mode runs on whatever there is (its figures mean nothing).
    if (cores < 8 && !bench::smoke()) {
        std::printf("bench_picture_throughput: skipped: it needs 8 cores (4 for the servers, 4 for wrk)\n");
        return 0;
    }
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("data"));
    const ServerProcess::InitOutcome init = ServerProcess::init(data);
    if (!init.finished || init.exitCode != 0) {
        std::fprintf(stderr, "bench_picture_throughput: init failed\n");
        return 1;
    }
    const QMap<QString, QString> passwords = ServerProcess::demoPasswords(init.output);

    // The server without access lines (nginx writes none either).
    const auto startServer = [&data](ServerProcess &server) {
        QString error;
        if (server.start(
                ServerProcess::serveArgs(data, {QStringLiteral("--access-log"), QStringLiteral("off")}),
                &error))
            return true;
        std::fprintf(stderr, "bench_picture_throughput: %s\n", qPrintable(error));
        return false;
    };
    // The addresses, from one sign-in on a first server.
    QStringList jpegPaths, wadoPaths, dicomFiles;
    {
        ServerProcess server;
        if (!startServer(server))
            return 1;
        const QUrl base(server.baseUrl());
        jpegPaths =
            fields(signIn(base, QStringLiteral("EX-1989021"), passwords.value(QStringLiteral("EX-1989021"))),
                   QStringLiteral("m_sCheminCompletSaufRacine"));
        const QByteArray wado =
            signIn(base, QStringLiteral("EX-2026103"), passwords.value(QStringLiteral("EX-2026103")));
        for (QString url : fields(wado, QStringLiteral("m_sCheminCompletModeWado"))) {
            url.remove(0, server.baseUrl().size());
            url.replace(QStringLiteral("contentType=image%2Fjpeg"),
                        QStringLiteral("contentType=application%2Fdicom"));
            wadoPaths.append(url.replace(QStringLiteral("contentType=image/jpeg"),
                                         QStringLiteral("contentType=application/dicom")));
        }
        for (const QString &p : fields(wado, QStringLiteral("m_sCheminCompletSaufRacine")))
            dicomFiles.append(p.section(u'?', 0, 0).replace(QStringLiteral(".jpg"), QStringLiteral(".dcm")));
        server.stop();
    }
    dicomFiles.removeDuplicates();
    if (jpegPaths.isEmpty() || wadoPaths.isEmpty() || dicomFiles.isEmpty()) {
        std::fprintf(stderr, "bench_picture_throughput: the sign-ins gave no addresses\n");
        return 1;
    }
    const auto writeList = [&](const QString &name, const QStringList &paths) {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(paths.join(u'\n').toUtf8() + '\n');
        return f.fileName();
    };
    const QString jpegList = writeList(QStringLiteral("jpeg.txt"), jpegPaths);
    const QString wadoList = writeList(QStringLiteral("wado.txt"), wadoPaths);
    const QString dicomList = writeList(QStringLiteral("dicom.txt"), dicomFiles);
    QFile script(dir.filePath(QStringLiteral("paths.lua")));
    script.open(QIODevice::WriteOnly);
    script.write("local paths = {}\n"
                 "local i = 0\n"
                 "function init(args)\n"
                 "  for line in io.lines(args[1]) do if #line > 0 then paths[#paths + 1] = line end end\n"
                 "  i = math.random(#paths)\n"
                 "end\n"
                 "function request()\n"
                 "  i = i % #paths + 1\n"
                 "  return wrk.format(\"GET\", paths[i])\n"
                 "end\n");
    script.close();
    const QString images = QDir(data).filePath(QStringLiteral("images"));
    const QString locations = QStringLiteral("        sendfile on;\n"
                                             "        tcp_nopush on;\n"
                                             "        open_file_cache max=2048 inactive=10s;\n"
                                             "        location /images/ { root %1; }\n")
                                  .arg(data);
    const QString wrkCpus = cores >= 8 ? QStringLiteral("%1-%2").arg(cores - 4).arg(cores - 1)
                                       : QStringLiteral("0-%1").arg(cores - 1);
    std::printf("  jpeg addresses %lld, wado addresses %lld, dicom files %lld; images in %s\n",
                static_cast<long long>(jpegPaths.size()), static_cast<long long>(wadoPaths.size()),
                static_cast<long long>(dicomFiles.size()), qPrintable(QDir(images).dirName()));

    struct Figures {
        QList<double> mirelo, nginx, ratios;
    };
    QMap<QString, Figures> figures; // "jpeg 1", "dicom 4"...
    for (const int n : {1, 4}) {
        const QString cpus =
            n == 1 ? QStringLiteral("0") : QStringLiteral("0-%1").arg(std::min(cores, 4) - 1);
        ServerProcess server;
        server.setWrapper({QStringLiteral("taskset"), QStringLiteral("-c"), cpus});
        QString error;
        if (!startServer(server))
            return 1;
        NginxProcess nginx;
        NginxProcess::Options options;
        options.workers = n;
        options.accessLog = false;
        options.locations = locations;
        options.wrapper = {QStringLiteral("taskset"), QStringLiteral("-c"), cpus};
        if (!nginx.start(options, &error)) {
            std::fprintf(stderr, "bench_picture_throughput: %s\n", qPrintable(error));
            return 1;
        }
        for (int round = 0; round < bench::rounds(kRounds); ++round) {
            for (const bool dicom : {false, true}) {
                const QString key =
                    (dicom ? QStringLiteral("dicom ") : QStringLiteral("jpeg ")) + QString::number(n);
                const auto measureMirelo = [&]() {
                    QString problem;
                    const double v = wrk(server.baseUrl(), script.fileName(), dicom ? wadoList : jpegList,
                                         wrkCpus, &problem);
                    if (!problem.isEmpty())
                        std::fprintf(stderr, "  mirelo-server %s: %s\n", qPrintable(key),
                                     qPrintable(problem));
                    return v;
                };
                const auto measureNginx = [&]() {
                    QString problem;
                    const double v = wrk(nginx.baseUrl(), script.fileName(), dicom ? dicomList : jpegList,
                                         wrkCpus, &problem);
                    if (!problem.isEmpty())
                        std::fprintf(stderr, "  nginx %s: %s\n", qPrintable(key), qPrintable(problem));
                    return v;
                };
                double m = 0, g = 0;
                // Alternating which side goes first.
                if (round % 2) {
                    m = measureMirelo();
                    g = measureNginx();
                } else {
                    g = measureNginx();
                    m = measureMirelo();
                }
                Figures &f = figures[key];
                f.mirelo.append(m);
                f.nginx.append(g);
                f.ratios.append(g > 0 ? m / g : 0);
                std::printf("  round %d %s cores: mirelo-server %.0f/s, nginx %.0f/s\n", round,
                            qPrintable(QString(key).replace(u' ', QStringLiteral(", "))), m, g);
                std::fflush(stdout);
            }
        }
        nginx.stop();
        server.stop();
    }
    for (const QString &kind : {QStringLiteral("jpeg"), QStringLiteral("dicom")}) {
        for (const int n : {1, 4}) {
            const Figures &f = figures.value(kind + u' ' + QString::number(n));
            const double m = median(f.mirelo), g = median(f.nginx);
            const QString name = QStringLiteral("server_%1_per_s_%2core").arg(kind).arg(n);
            std::printf("RESULT %s value=%.0f requests/s baseline=%.0f ratio=%.2f\n", qPrintable(name), m, g,
                        g > 0 ? m / g : 0);
            std::printf("RESULT %s_paired value=%.2f ratio baseline=1 ratio=%.2f\n", qPrintable(name),
                        median(f.ratios), median(f.ratios));
            std::printf("  spread: mirelo-server %.0f..%.0f, nginx %.0f..%.0f (%lld rounds of %d s)\n",
                        *std::min_element(f.mirelo.cbegin(), f.mirelo.cend()),
                        *std::max_element(f.mirelo.cbegin(), f.mirelo.cend()),
                        *std::min_element(f.nginx.cbegin(), f.nginx.cend()),
                        *std::max_element(f.nginx.cbegin(), f.nginx.cend()),
                        static_cast<long long>(f.mirelo.size()), kSeconds);
        }
        const Figures &one = figures.value(kind + QStringLiteral(" 1")),
                      &four = figures.value(kind + QStringLiteral(" 4"));
        const double mGrowth = median(one.mirelo) > 0 ? median(four.mirelo) / median(one.mirelo) : 0;
        const double gGrowth = median(one.nginx) > 0 ? median(four.nginx) / median(one.nginx) : 0;
        std::printf("RESULT server_%s_growth_4_over_1_core value=%.2f x baseline=%.2f ratio=%.2f\n",
                    qPrintable(kind), mGrowth, gGrowth, gGrowth > 0 ? mGrowth / gGrowth : 0);
    }
    return 0;
}

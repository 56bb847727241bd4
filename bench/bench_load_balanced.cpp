// Throughput of mirelo-server behind nginx with one instance against three, on one PostgreSQL
// store, all on this machine: 200 clients at once, each signing in to a patient file, searching
// it, opening its CT exam and fetching 100 of its pictures. The three-instance set-up is measured
// against the one-instance set-up of the same run (rounds interleaved, medians of kRounds).
// Client, nginx, instances and database share the machine's cores, so the ratio is bounded by
// them: it shows what a second and third instance add here, not what three machines would.
#include "LoadClient.h"
#include "Measure.h"
#include "NginxProcess.h"
#include "PostgresProcess.h"
#include "ServerProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <thread>

using namespace mirelo::testing;

namespace {

const int kRounds = bench::rounds(3);
const int kClients = bench::sized(200, 8);
const int kPictures = bench::sized(100, 5);
constexpr int kClientThreads = 4;
constexpr qint64 kRoundMs = 240000;

struct Round {
    double callsPerSecond = 0;
    LoadFigures figures;
};

// One round: kClients clients through base, on kClientThreads threads, while this thread lets the
// servers' output in (their access lines would fill the pipes and stop them).
Round runRound(const QByteArray &base, const QString &password, int clients, ServerProcess *servers,
               int serverCount) {
    std::vector<std::unique_ptr<LoadRunner>> runners;
    for (int t = 0; t < kClientThreads; ++t) {
        std::vector<std::unique_ptr<LoadScript>> scripts;
        for (int c = t; c < clients; c += kClientThreads)
            scripts.push_back(std::make_unique<PatientFileScript>(base, QStringLiteral("DOS-P002"), password,
                                                                  kPictures, 1));
        runners.push_back(std::make_unique<LoadRunner>(std::move(scripts), 60000));
    }
    std::atomic<int> running{kClientThreads};
    QElapsedTimer clock;
    clock.start();
    std::vector<std::thread> threads;
    for (auto &r : runners)
        threads.emplace_back([&running, runner = r.get()]() {
            runner->run(kRoundMs);
            --running;
        });
    while (running.load() > 0) {
        QCoreApplication::processEvents();
        for (int i = 0; i < serverCount; ++i)
            servers[i].process().readAllStandardError();
        QThread::msleep(5);
    }
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    for (std::thread &t : threads)
        t.join();
    Round out;
    for (auto &r : runners)
        out.figures.add(r->figures());
    out.callsPerSecond = double(out.figures.ok) / seconds;
    return out;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

int fail(const QString &why) {
    std::fprintf(stderr, "bench_load_balanced: %s\n", qPrintable(why));
    return 1;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    for (const QString &why : {NginxProcess::unavailable(), PostgresProcess::unavailable()})
        if (!why.isEmpty()) {
            std::printf("bench_load_balanced: skipped: %s\n", qPrintable(why));
            return 0;
        }
    PostgresProcess postgres;
    QString error;
    if (!postgres.start(&error) || !postgres.createDatabase(QStringLiteral("mirelo"), &error))
        return fail(error);
    const QStringList store{QStringLiteral("--database"), postgres.url(QStringLiteral("mirelo")),
                            QStringLiteral("--database-password-file"), postgres.passwordFile()};
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("data"));
    QProcess init;
    init.start(ServerProcess::program(), QStringList{QStringLiteral("init"), data} + store);
    if (!init.waitForFinished(ServerProcess::kInitWaitMs) || init.exitCode() != 0)
        return fail(QStringLiteral("init failed: ") + QString::fromUtf8(init.readAllStandardError()));
    static const QRegularExpression account(QStringLiteral("^account\\s+\\S+\\s+DOS-P002\\s+(\\S+)"),
                                            QRegularExpression::MultilineOption);
    const QString password = account.match(QString::fromUtf8(init.readAllStandardOutput())).captured(1);
    if (password.isEmpty())
        return fail(QStringLiteral("init printed no account DOS-P002"));

    ServerProcess servers[3];
    QStringList upstreams;
    for (ServerProcess &s : servers) {
        if (!s.start(QStringList{QStringLiteral("serve"), data, QStringLiteral("--listen"),
                                 QStringLiteral("127.0.0.1:0"), QStringLiteral("--trusted-proxy"),
                                 QStringLiteral("127.0.0.1")} +
                         store,
                     &error))
            return fail(error);
        upstreams.append(s.hostPort());
    }
    // The same nginx in front of one instance and in front of all three.
    NginxProcess one, three;
    NginxProcess::Options options;
    options.proxyConf = QStringLiteral(MIRELO_SOURCE_DIR "/packaging/nginx/mirelo-proxy.conf");
    options.workers = 4;
    options.keepalive = 64;
    options.accessLog = false;
    options.upstreams = upstreams.mid(0, 1);
    if (!one.start(options, &error))
        return fail(error);
    options.upstreams = upstreams;
    if (!three.start(options, &error))
        return fail(error);

    // Warm-up: connections, the store's caches, the pictures in the page cache.
    runRound(one.baseUrl().toLatin1(), password, bench::sized(20, 2), servers, 3);
    runRound(three.baseUrl().toLatin1(), password, bench::sized(20, 2), servers, 3);

    std::vector<double> single, triple;
    qint64 wrong = 0, faults = 0, hangs = 0;
    for (int r = 0; r < kRounds; ++r) {
        for (const bool all : {false, true}) {
            const Round round =
                runRound((all ? three : one).baseUrl().toLatin1(), password, kClients, servers, 3);
            (all ? triple : single).push_back(round.callsPerSecond);
            wrong += round.figures.wrong;
            faults += round.figures.faults;
            hangs += round.figures.hangs;
            std::printf("  round %d, %d instance(s): %.0f calls/s, %s\n", r + 1, all ? 3 : 1,
                        round.callsPerSecond, qPrintable(round.figures.summary()));
            if (!round.figures.wrongSamples.isEmpty())
                std::printf("    wrong: %s\n",
                            qPrintable(round.figures.wrongSamples.join(QStringLiteral("; "))));
            std::fflush(stdout);
        }
    }
    const double base = median(single), value = median(triple);
    std::printf(
        "RESULT load_balanced_three_instances_calls_per_s value=%.0f calls/s baseline=%.0f ratio=%.2f\n",
        value, base, value / base);
    std::printf("  %d clients x (sign-in, search, open, %d pictures) through nginx; one instance: min=%.0f "
                "max=%.0f, three: min=%.0f max=%.0f (%d rounds); %d cores shared by everything\n",
                kClients, kPictures, *std::min_element(single.begin(), single.end()),
                *std::max_element(single.begin(), single.end()),
                *std::min_element(triple.begin(), triple.end()),
                *std::max_element(triple.begin(), triple.end()), kRounds, QThread::idealThreadCount());
    std::printf("  wrong answers: %lld, faults: %lld, hangs: %lld\n", static_cast<long long>(wrong),
                static_cast<long long>(faults), static_cast<long long>(hangs));
    one.stop();
    three.stop();
    for (ServerProcess &s : servers)
        s.stop();
    postgres.stop();
    return wrong == 0 && hangs == 0 ? 0 : 1;
}

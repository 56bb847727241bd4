// The server's cost of signing in, per core, and of its audit trail, per search.
//  - sign_in_cycles_per_core: the key derivations of one patient-file cycle (sign in, then open
//    one of its exams) on one thread, against the server before Argon2id and the sign-in proof:
//    Qt's PBKDF2-HMAC-SHA256 at 20,000 rounds, twice per cycle (the opening signed in again).
//    Today: one Argon2id verification (7 MiB, 5 passes, 1 lane) and the HMAC of the proof.
//  - audit_cost_per_search: appending one search's event to the trail of a SQLite store (as the
//    server does, in its own transaction), against the whole search as a client sees it from the
//    real server on loopback (which includes that append). BENCH_SYNC_NORMAL=1 runs the appends
//    with PRAGMA synchronous=NORMAL (PostgreSQL: synchronous_commit=off), to show the share of the
//    wait for the disk of each commit.
//  - audit_cost_per_search_8_at_once: the same with 8 at once, as the server's workers append:
//    8 threads (each with its connection) appending against 8 clients searching, wall clock of
//    the whole; the appends of threads that wait for the disk at the same time share one commit.
// MIRELO_TEST_STORE=postgresql runs the audit cases on a PostgreSQL cluster of the bench's own
// (as the tests do, see TestStore), the server and the appenders both on it.
#include "Measure.h"
#include "ServerAttacks.h"
#include "ServerEnvelopes.h"
#include "ServerProcess.h"
#include "TestStore.h"

#include "AuditTrail.h"
#include "PasswordHasher.h"
#include "ServerDatabase.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QMessageAuthenticationCode>
#include <QPasswordDigestor>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThreadPool>

#include <atomic>
#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;
using namespace mirelo::testing;
using namespace mirelo::testing::envelopes;
using mirelo::server::AuditEvent;
using mirelo::server::AuditTrail;
using mirelo::server::PasswordHasher;
using mirelo::server::ServerDatabase;
using mirelo::server::StoredPassword;

namespace {

constexpr int kCyclesPerRun = 20;
constexpr int kSearchesPerRun = 40;
constexpr int kAtOnce = 8;

// The store connection of a thread of the appenders' pool.
thread_local std::unique_ptr<ServerDatabase> t_store;

RawAnswer exchange(const QUrl &base, const QByteArray &request) {
    RawConnection c(u"127.0.0.1"_s, base);
    RawAnswer out;
    bool done = false;
    c.send(request, [&](const RawAnswer &a) {
        out = a;
        done = true;
    });
    QElapsedTimer clock;
    clock.start();
    while (!done && clock.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    return out;
}

void signInCycles() {
    const QString password = u"correct horse battery"_s;
    const QByteArray salt = PasswordHasher::randomBytes(16);
    const QByteArray oldKey =
        QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, 20000, 32);
    StoredPassword current;
    current.encoded = PasswordHasher::hash(password);
    const QString token = u"0123456789abcdef0123456789abcdef"_s;
    const QByteArray proof =
        QMessageAuthenticationCode::hash(password.toUtf8(), token.toLatin1(), QCryptographicHash::Sha256);
    int matched = 0;
    bench::Timings before, now;
    const auto beforeRun = [&]() {
        for (int i = 0; i < kCyclesPerRun; ++i)
            for (int step = 0; step < 2; ++step)
                matched += QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(),
                                                              salt, 20000, 32) == oldKey;
    };
    const auto nowRun = [&]() {
        for (int i = 0; i < kCyclesPerRun; ++i) {
            matched += PasswordHasher::verify(password, current).matches;
            matched += PasswordHasher::constantTimeEquals(
                QMessageAuthenticationCode::hash(password.toUtf8(), token.toLatin1(),
                                                 QCryptographicHash::Sha256),
                proof);
        }
    };
    const int rounds = bench::rounds(7);
    bench::timedRun(before, "sign_in.baseline.warm", beforeRun);
    bench::timedRun(now, "sign_in.value.warm", nowRun);
    before = {};
    now = {};
    for (int r = 0; r < rounds; ++r) {
        if (r % 2 == 0) {
            bench::timedRun(before, "sign_in.baseline", beforeRun);
            bench::timedRun(now, "sign_in.value", nowRun);
        } else {
            bench::timedRun(now, "sign_in.value", nowRun);
            bench::timedRun(before, "sign_in.baseline", beforeRun);
        }
    }
    if (matched != (rounds + 1) * kCyclesPerRun * 4)
        std::fprintf(stderr, "bench_sign_in: a derivation did not match\n");
    const double value = kCyclesPerRun * 1000.0 / bench::median(now.cpuMs);
    const double baseline = kCyclesPerRun * 1000.0 / bench::median(before.cpuMs);
    std::printf("RESULT sign_in_cycles_per_core value=%.1f cycles/s baseline=%.1f ratio=%.2f\n", value,
                baseline, value / baseline);
    bench::printSpread("sign_in_cycles (thread CPU)", "per run", now.cpuMs, before.cpuMs);
}

void auditCost() {
    QTemporaryDir dir;
    const QString data = dir.filePath(u"data"_s);
    TestStore store;
    if (const QString error = store.prepare(u"bench"_s); !error.isEmpty()) {
        std::fprintf(stderr, "bench_sign_in: no PostgreSQL store: %s\n", qPrintable(error));
        return;
    }
    mirelo::server::StoreLocation location = mirelo::server::StoreLocation::sqlite(data);
    if (store.isPostgres()) {
        const auto pg = mirelo::server::StoreLocation::postgres(store.postgres()->url(u"bench"_s),
                                                                store.postgres()->passwordFile());
        if (!pg) {
            std::fprintf(stderr, "bench_sign_in: %s\n", qPrintable(pg.error()));
            return;
        }
        location = pg.value();
    }
    std::printf("audit cases on %s\n", store.isPostgres() ? "PostgreSQL" : "SQLite");
    const ServerProcess::InitOutcome init = ServerProcess::init(data, store.args());
    if (!init.finished || init.exitCode != 0) {
        std::fprintf(stderr, "bench_sign_in: init failed\n");
        return;
    }
    static const QRegularExpression line(u"^account\\s+\\S+\\s+dr\\.morel\\s+(\\S+)"_s,
                                         QRegularExpression::MultilineOption);
    const QString password = line.match(init.output).captured(1);
    ServerProcess server;
    QString error;
    if (!server.start(ServerProcess::serveArgs(data, store.args()), &error)) {
        std::fprintf(stderr, "bench_sign_in: %s\n", qPrintable(error));
        return;
    }
    const QUrl base(server.baseUrl());
    const QString token = QString::fromUtf8(
        exchange(base, RawConnection::soapRequest(base, u"ServiceMedecin"_s, u"ConnexionMedecin"_s,
                                                  medecinEnvelope(u"dr.morel"_s, password)))
            .field("m_sUserId"));
    const QByteArray search = RawConnection::soapRequest(base, u"ServiceMedecin"_s, u"RechercherExamens"_s,
                                                         doctorSearch(u"dr.morel"_s, token));
    ServerDatabase db(location);
    if (!db.ensureOpen()) {
        std::fprintf(stderr, "bench_sign_in: cannot open the store\n");
        return;
    }
    const bool normal = qEnvironmentVariableIsSet("BENCH_SYNC_NORMAL");
    const auto noWaitForDisk = [&](ServerDatabase &d) {
        if (normal)
            QSqlQuery(d.db()).exec(location.isPostgres() ? u"SET synchronous_commit = off"_s
                                                         : u"PRAGMA synchronous=NORMAL"_s);
    };
    noWaitForDisk(db);
    AuditTrail trail(db);
    const AuditEvent event{
        u"search"_s,
        u"granted"_s,
        u"dr.morel"_s,
        u"medecin"_s,
        u"127.0.0.1"_s,
        QString(),
        QString(),
        QJsonObject{{u"rows"_s, 12}, {u"patients"_s, QJsonArray{u"P001"_s, u"P002"_s, u"P008"_s}}}};
    int failed = 0;
    bench::compare(
        "audit_cost_per_search", bench::rounds(7),
        [&]() {
            for (int i = 0; i < kSearchesPerRun; ++i)
                failed += !trail.record(event);
        },
        [&]() {
            for (int i = 0; i < kSearchesPerRun; ++i)
                failed += exchange(base, search).field("m_CodeRet") != "RET_OK";
        });

    QThreadPool appenders;
    appenders.setMaxThreadCount(kAtOnce);
    appenders.setExpiryTimeout(-1);
    std::atomic<int> failedAtOnce{0};
    const auto appendsAtOnce = [&]() {
        for (int t = 0; t < kAtOnce; ++t)
            appenders.start([&]() {
                if (!t_store) {
                    t_store = std::make_unique<ServerDatabase>(location);
                    if (!t_store->ensureOpen())
                        failedAtOnce += kSearchesPerRun;
                    noWaitForDisk(*t_store);
                }
                AuditTrail own(*t_store);
                for (int i = 0; i < kSearchesPerRun; ++i)
                    failedAtOnce += !own.record(event);
            });
        appenders.waitForDone();
    };
    const auto searchesAtOnce = [&]() {
        std::vector<std::unique_ptr<RawConnection>> clients;
        int running = kAtOnce;
        std::function<void(RawConnection *, int)> next = [&](RawConnection *c, int i) {
            if (i == kSearchesPerRun) {
                --running;
                return;
            }
            c->send(search, [&, c, i](const RawAnswer &a) {
                failedAtOnce += a.field("m_CodeRet") != "RET_OK";
                next(c, i + 1);
            });
        };
        for (int t = 0; t < kAtOnce; ++t) {
            clients.push_back(std::make_unique<RawConnection>(u"127.0.0.1"_s, base));
            next(clients.back().get(), 0);
        }
        QElapsedTimer clock;
        clock.start();
        while (running > 0 && clock.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        failedAtOnce += running * kSearchesPerRun;
    };
    bench::compare("audit_cost_per_search_8_at_once", bench::rounds(7), appendsAtOnce, searchesAtOnce);
    failed += failedAtOnce.load();
    if (failed)
        std::fprintf(stderr, "bench_sign_in: %d searches or appends failed\n", failed);
    server.stop();
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    signInCycles();
    auditCost();
    return 0;
}

#include "AuditTrail.h"

#include "ServerDatabase.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QMutex>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcAudit, "mirelo.server.audit")

namespace mirelo::server {

using namespace Qt::StringLiterals;

namespace {

const QString kGenesis = QString(64, u'0');

struct Stream {
    QMutex mutex;
    int fd = -1;
};
Stream &stream() {
    static Stream s;
    return s;
}

// One row as the chain covers it and as the stream writes it: the keys in a fixed (sorted) order,
// the detail as the text the store keeps.
struct Row {
    qint64 seq = 0, at = 0;
    QString actor, actorKind, address, action, outcome, patient, exam, detail, prevHash, hash;

    QJsonObject covered() const {
        const auto text = [](const QString &s) { return s.isNull() ? QJsonValue() : QJsonValue(s); };
        return QJsonObject{{u"seq"_s, seq},
                           {u"at"_s, QDateTime::fromMSecsSinceEpoch(at, Qt::UTC).toString(Qt::ISODateWithMs)},
                           {u"actor"_s, text(actor)},
                           {u"actor_kind"_s, text(actorKind)},
                           {u"address"_s, text(address)},
                           {u"action"_s, action},
                           {u"outcome"_s, outcome},
                           {u"patient"_s, text(patient)},
                           {u"exam"_s, text(exam)},
                           {u"detail"_s, text(detail)}};
    }
    QString chainHash() const {
        QCryptographicHash h(QCryptographicHash::Sha256);
        h.addData(prevHash.toLatin1());
        h.addData("\n");
        h.addData(QJsonDocument(covered()).toJson(QJsonDocument::Compact));
        return QString::fromLatin1(h.result().toHex());
    }
    QJsonObject line() const {
        QJsonObject o = covered();
        if (!detail.isNull())
            o.insert(u"detail"_s, QJsonDocument::fromJson(detail.toUtf8()).object());
        o.insert(u"prev_hash"_s, prevHash);
        o.insert(u"hash"_s, hash);
        return o;
    }
    static Row from(const QSqlQuery &q) {
        Row r;
        r.seq = q.value(u"seq"_s).toLongLong();
        r.at = q.value(u"at"_s).toLongLong();
        const auto text = [&](const QString &column) {
            const QVariant v = q.value(column);
            return v.isNull() ? QString() : v.toString();
        };
        r.actor = text(u"actor"_s);
        r.actorKind = text(u"actor_kind"_s);
        r.address = text(u"address"_s);
        r.action = text(u"action"_s);
        r.outcome = text(u"outcome"_s);
        r.patient = text(u"patient"_s);
        r.exam = text(u"exam"_s);
        r.detail = text(u"detail"_s);
        r.prevHash = text(u"prev_hash"_s);
        r.hash = text(u"hash"_s);
        return r;
    }
};

const QString kColumns =
    u"seq, at, actor, actor_kind, address, action, outcome, patient, exam, detail, prev_hash, hash"_s;

QVariant nullable(const QString &s) {
    return s.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(s);
}

void writeToStream(const QList<Row> &rows) {
    Stream &s = stream();
    QMutexLocker lock(&s.mutex);
    if (s.fd < 0)
        return;
    QByteArray lines;
    for (const Row &r : rows)
        lines += QJsonDocument(r.line()).toJson(QJsonDocument::Compact) + '\n';
    // One write per batch on an O_APPEND descriptor: lines of several instances never interleave.
    if (::write(s.fd, lines.constData(), size_t(lines.size())) != lines.size())
        qCWarning(lcAudit) << "the audit log stream did not take an event";
}

// The events waiting to be appended to one store, from every thread of the process. The first
// caller that finds nobody appending appends what waits, its own and the others', in one
// transaction (one wait for the disk); the others sleep until their events are stored or refused.
struct Waiting {
    const QList<AuditEvent> *events = nullptr;
    bool done = false, stored = false;
};
struct Group {
    std::mutex mutex;
    std::condition_variable settled;
    QList<Waiting *> queue;
    bool appending = false;
    AuditTrail::ChainHead head; // only the appending caller uses it
};
Group &groupOf(const StoreLocation &store) {
    static std::mutex groupsMutex;
    static std::map<QString, std::unique_ptr<Group>> groups; // one per store, for the life of the process
    const QString key = store.isPostgres() ? u"pg|"_s + store.user + u'@' + store.host + u':' +
                                                 QString::number(store.port) + u'/' + store.name
                                           : u"sqlite|"_s + store.sqlitePath;
    std::lock_guard lock(groupsMutex);
    std::unique_ptr<Group> &g = groups[key];
    if (!g)
        g = std::make_unique<Group>();
    return *g;
}

} // namespace

// Rows of one append go in INSERTs of up to this many rows each (one round trip to PostgreSQL).
constexpr int kRowsPerInsert = 8;

struct AuditTrail::Statements {
    QSqlDatabase db;
    quint64 opening = 0;
    // SQLite: BEGIN IMMEDIATE; PostgreSQL: the table's LOCK. Then the head of the chain.
    QSqlQuery begin, head, commit;
    // The first row of an append after a known head: inserted only when that head is still the
    // store's row of that number with that hash (a newer row makes the number taken).
    QSqlQuery linked;
    std::vector<QSqlQuery> inserts; // [n - 1]: for n rows, prepared when first needed
    explicit Statements(QSqlDatabase &d)
        : db(d)
        , begin(d)
        , head(d)
        , commit(d)
        , linked(d) {}
    QSqlQuery *insert(int rows) {
        if (inserts.empty())
            for (int n = 0; n < kRowsPerInsert; ++n)
                inserts.emplace_back(db);
        QSqlQuery &q = inserts[size_t(rows - 1)];
        if (q.lastQuery().isEmpty()) {
            QString values;
            for (int n = 0; n < rows; ++n)
                values += (n ? u","_s : QString()) + u"(?,?,?,?,?,?,?,?,?,?,?,?)"_s;
            if (!q.prepare(u"INSERT INTO audit_events("_s + kColumns + u") VALUES"_s + values)) {
                q = QSqlQuery(db);
                return nullptr;
            }
        }
        return &q;
    }
};

AuditTrail::AuditTrail(ServerDatabase &db)
    : m_db(db) {}

AuditTrail::~AuditTrail() = default;

AuditTrail::Statements *AuditTrail::statements() {
    if (m_statements && m_statements->opening == m_db.openings())
        return m_statements.get();
    m_statements.reset();
    auto s = std::make_unique<Statements>(m_db.db());
    s->opening = m_db.openings();
    // The chain needs the rows one after the other, over every thread and instance: the table is
    // locked for the time of the append (on SQLite, the whole store, by a write transaction).
    // PostgreSQL prepares no LOCK: it goes as text.
    if (!((m_db.isPostgres() || (s->begin.prepare(u"BEGIN IMMEDIATE"_s) && s->commit.prepare(u"COMMIT"_s))) &&
          s->head.prepare(u"SELECT seq, hash FROM audit_events ORDER BY seq DESC LIMIT 1"_s) &&
          s->linked.prepare(
              u"INSERT INTO audit_events("_s + kColumns +
              u") SELECT CAST(? AS BIGINT), CAST(? AS BIGINT), CAST(? AS TEXT), CAST(? AS TEXT), "
              u"CAST(? AS TEXT), CAST(? AS TEXT), CAST(? AS TEXT), CAST(? AS TEXT), CAST(? AS TEXT), "
              u"CAST(? AS TEXT), CAST(? AS TEXT), CAST(? AS TEXT) "
              u"WHERE EXISTS (SELECT 1 FROM audit_events WHERE seq = ? AND hash = ?)"_s))) {
        m_db.noteFailure(s->head.lastError().isValid() ? s->head : s->begin);
        return nullptr;
    }
    s->head.setForwardOnly(true);
    m_statements = std::move(s);
    return m_statements.get();
}

QString AuditTrail::operatorName() {
    const passwd *pw = getpwuid(geteuid());
    return pw && pw->pw_name ? QString::fromLocal8Bit(pw->pw_name) : QString::number(geteuid());
}

QString AuditTrail::typedIdentifier(const QString &text) {
    QString out;
    for (const QChar c : text.trimmed().left(64))
        out += c.unicode() < 0x20 || c.unicode() == 0x7f ? u'?' : c;
    return out;
}

QString AuditTrail::openStream(const QString &path) {
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return u"cannot open the audit log "_s + path;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return path + u" is not a regular file"_s;
    }
    Stream &s = stream();
    QMutexLocker lock(&s.mutex);
    if (s.fd >= 0)
        ::close(s.fd);
    s.fd = fd;
    return QString();
}

bool AuditTrail::record(const QList<AuditEvent> &events) {
    if (events.isEmpty())
        return true;
    Group &g = groupOf(m_db.location());
    Waiting mine;
    mine.events = &events;
    std::unique_lock lock(g.mutex);
    g.queue.append(&mine);
    while (!mine.done) {
        if (g.appending) {
            g.settled.wait(lock);
            continue;
        }
        // This caller appends everything that waits, on its own connection.
        g.appending = true;
        const QList<Waiting *> batch = std::exchange(g.queue, {});
        lock.unlock();
        QList<AuditEvent> all;
        for (const Waiting *w : batch)
            all += *w->events;
        const bool stored = append(all, g.head);
        lock.lock();
        for (Waiting *w : batch) {
            w->stored = stored;
            w->done = true;
        }
        g.appending = false;
        g.settled.notify_all();
    }
    return mine.stored;
}

bool AuditTrail::append(const QList<AuditEvent> &events, ChainHead &chain) {
    QSqlDatabase &db = m_db.db();
    Statements *st = statements();
    if (!st)
        return false;
    const bool pg = m_db.isPostgres();
    const bool fromMemory = chain.known;
    chain.known = false; // until this append is committed
    const auto rollback = [&]() {
        st->head.finish();
        QSqlQuery(db).exec(u"ROLLBACK"_s);
    };
    const auto fail = [&](const QSqlQuery &failed) {
        m_db.noteFailure(failed);
        rollback();
        return false;
    };
    if (!(pg ? db.transaction() && st->begin.exec(u"LOCK TABLE audit_events IN EXCLUSIVE MODE"_s)
             : st->begin.exec()))
        return fail(st->begin);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QList<Row> rows;
    const auto chainAfter = [&](qint64 seq, QString prev) {
        rows.clear();
        rows.reserve(events.size());
        for (const AuditEvent &e : events) {
            Row r;
            r.seq = ++seq;
            r.at = now;
            r.actor = e.actor.isEmpty() ? QString() : e.actor;
            r.actorKind = e.actorKind.isEmpty() ? QString() : e.actorKind;
            r.address = e.address.isEmpty() ? QString() : e.address;
            r.action = e.action;
            r.outcome = e.outcome;
            r.patient = e.patient.isEmpty() ? QString() : e.patient;
            r.exam = e.exam.isEmpty() ? QString() : e.exam;
            r.detail = e.detail.isEmpty()
                           ? QString()
                           : QString::fromUtf8(QJsonDocument(e.detail).toJson(QJsonDocument::Compact));
            r.prevHash = prev;
            r.hash = r.chainHash();
            prev = r.hash;
            rows.append(std::move(r));
        }
    };
    const auto bind = [](QSqlQuery &q, int &i, const Row &r) {
        for (const QVariant &v :
             {QVariant(r.seq), QVariant(r.at), nullable(r.actor), nullable(r.actorKind), nullable(r.address),
              QVariant(r.action), QVariant(r.outcome), nullable(r.patient), nullable(r.exam),
              nullable(r.detail), QVariant(r.prevHash), QVariant(r.hash)})
            q.bindValue(i++, v);
    };
    qsizetype stored = 0; // rows already inserted
    if (fromMemory) {
        // The head this process wrote last: the first row goes only where it still follows it
        // (another instance or command may have appended since).
        chainAfter(chain.seq, chain.hash);
        int i = 0;
        bind(st->linked, i, rows.first());
        st->linked.bindValue(i++, chain.seq);
        st->linked.bindValue(i++, chain.hash);
        if (!st->linked.exec()) {
            // On PostgreSQL a failed statement ends the transaction: once more from the start,
            // reading the head (a failure of the store fails that try too).
            rollback();
            return append(events, chain);
        }
        stored = st->linked.numRowsAffected() == 1 ? 1 : 0;
    }
    if (!fromMemory || stored == 0) {
        if (!st->head.exec())
            return fail(st->head);
        qint64 seq = 0;
        QString prev = kGenesis;
        if (st->head.next()) {
            seq = st->head.value(0).toLongLong();
            prev = st->head.value(1).toString();
        }
        st->head.finish();
        chainAfter(seq, prev);
    }
    for (qsizetype from = stored; from < rows.size(); from += kRowsPerInsert) {
        const int n = int(std::min<qsizetype>(kRowsPerInsert, rows.size() - from));
        QSqlQuery *insert = st->insert(n);
        if (!insert) {
            m_db.noteFailure(QSqlQuery(db));
            rollback();
            return false;
        }
        int i = 0;
        for (qsizetype k = from; k < from + n; ++k)
            bind(*insert, i, rows[k]);
        if (!insert->exec())
            return fail(*insert);
    }
    if (!(pg ? st->commit.exec(u"COMMIT"_s) : st->commit.exec()))
        return fail(st->commit);
    chain = ChainHead{rows.last().seq, rows.last().hash, true};
    writeToStream(rows);
    return true;
}

Result<qint64> AuditTrail::verify(ServerDatabase &db) {
    qint64 checked = 0;
    const auto broken = [&checked](const QString &problem) {
        return makeError(problem + u" ("_s + QString::number(checked) + u" records before it are)"_s);
    };
    QSqlQuery q(db.db());
    q.setForwardOnly(true);
    if (!q.exec(u"SELECT "_s + kColumns + u" FROM audit_events ORDER BY seq"_s))
        return broken(u"cannot read the audit trail: "_s + q.lastError().text());
    QString prev = kGenesis;
    qint64 expected = 1;
    while (q.next()) {
        const Row r = Row::from(q);
        if (r.seq != expected)
            return broken(expected == r.seq - 1 ? u"record "_s + QString::number(expected) + u" is missing"_s
                                                : u"records "_s + QString::number(expected) + u" to "_s +
                                                      QString::number(r.seq - 1) + u" are missing"_s);
        if (r.prevHash != prev)
            return broken(u"record "_s + QString::number(r.seq) + u" does not follow the one before it"_s);
        if (r.hash != r.chainHash())
            return broken(u"record "_s + QString::number(r.seq) + u" was changed"_s);
        prev = r.hash;
        ++expected;
        ++checked;
    }
    return checked;
}

std::optional<QList<QJsonObject>> AuditTrail::show(ServerDatabase &db, const QString &patient,
                                                   qint64 sinceMs) {
    QSqlQuery q(db.db());
    // A search keeps its patients in its detail, as a JSON list of texts.
    q.prepare(u"SELECT "_s + kColumns +
              u" FROM audit_events WHERE at >= ? AND (patient = ? OR (action = 'search' AND detail LIKE ? "
              u"ESCAPE '\\')) "
              "ORDER BY seq"_s);
    QString escaped = QString::fromUtf8(QJsonDocument(QJsonArray{patient}).toJson(QJsonDocument::Compact));
    escaped = escaped.mid(1, escaped.size() - 2); // the quoted text
    QString like;
    for (const QChar c : escaped) {
        if (c == u'\\' || c == u'%' || c == u'_')
            like += u'\\';
        like += c;
    }
    q.addBindValue(sinceMs);
    q.addBindValue(patient);
    q.addBindValue(u'%' + like + u'%');
    if (!q.exec())
        return std::nullopt;
    QList<QJsonObject> out;
    while (q.next())
        out.append(Row::from(q).line());
    return out;
}

} // namespace mirelo::server

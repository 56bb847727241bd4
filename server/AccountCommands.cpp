/*
 * Runs the operator's commands on accounts, archive links and the audit trail, straight against
 * the server's store. The dispatcher picks a handler by the first word; the handler splits the
 * rest into words and options, refuses wrong combinations, and only then opens the store. Results
 * go to standard output, while prompts and errors go to standard error. A change to an account or
 * a link is written to the audit trail after the store has accepted it. The handlers return the
 * process exit code: 0 for success, 1 for a failure with a message, 2 for wrong usage.
 */
#include "AccountCommands.h"

#include "AuditTrail.h"
#include "PasswordHasher.h"
#include "ServerDatabase.h"
#include "StoreLocation.h"
#include "archive/ArchiveLinks.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>

#include <cstdio>

#include <termios.h>
#include <unistd.h>

namespace mirelo::server {

using namespace Qt::StringLiterals;

namespace {

constexpr int kMinPasswordLength = 8;

// Returns 1 so that a handler can report and leave in one statement, as in return fail(...). The
// message is passed as an argument of the format and not as the format itself, so a percent sign
// in a login or path prints as it is.
int fail(const QString &message) {
    std::fprintf(stderr, "mirelo-server: %s\n", qPrintable(message));
    return 1;
}

// Exit code 2 lets a script tell a mistyped command from one that was understood but failed, which
// gives 1.
int wrongUsage() {
    std::fprintf(stderr, "%s", AccountCommands::usage());
    return 2;
}

// The command line of these commands: positional words and options with a value each.
struct Line {
    QStringList words;
    QHash<QString, QString> options;
    bool ok = true;
};

// Starts at from, so the caller skips the command words that it has read itself. With from 3, the
// arguments after "account add" in "DIR exam bob --target 12" give the words DIR, exam, bob and
// the option --target with value 12. Words and options may be mixed in any order.
Line readLine(const QStringList &args, int from, const QStringList &known) {
    Line line;
    for (int i = from; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (!a.startsWith(u"--")) {
            line.words.append(a);
            continue;
        }
        // An option that is unknown, has no value after it or is given twice spoils the whole
        // line. Callers must test ok before they use the words, since reading stops at that point
        // and the rest is missing.
        if (!known.contains(a) || i + 1 >= args.size() || line.options.contains(a)) {
            line.ok = false;
            return line;
        }
        // The increment steps over the value, so it is not read again as a word. The value is
        // taken as it stands, even if it starts with two dashes.
        line.options.insert(a, args.at(++i));
    }
    return line;
}

// The kinds of accounts, by the names the operator may use.
QString kindNamed(const QString &name) {
    // Several names lead to one stored kind: "Doctor" is lowercased, found as "doctor" and becomes
    // "medecin". The values on the right are what the accounts table holds and what the later
    // comparisons use, so changing one of them would no longer match existing rows.
    static const QHash<QString, QString> kinds{{u"exam"_s, u"exam"_s},
                                               {u"dossier"_s, u"dossier"_s},
                                               {u"patient-file"_s, u"dossier"_s},
                                               {u"medecin"_s, u"medecin"_s},
                                               {u"doctor"_s, u"medecin"_s},
                                               {u"radiologue"_s, u"radiologue"_s},
                                               {u"radiologist"_s, u"radiologue"_s}};
    // An unknown name gives a null string, which callers detect with isEmpty().
    return kinds.value(name.toLower());
}

// One line of input from the terminal without echo.
std::optional<QString> promptHidden(const char *prompt) {
    // The prompt goes to standard error so that redirected standard output holds results only.
    std::fprintf(stderr, "%s", prompt);
    std::fflush(stderr);
    termios saved{};
    // tcgetattr fails when standard input is not a terminal. The line is then read without
    // touching any settings, and there is nothing to restore.
    const bool tty = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (tty) {
        termios quiet = saved;
        // Only the echo flag is cleared. The terminal still works line by line, so backspace keeps
        // its effect while typing.
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    QTextStream in(stdin);
    const QString line = in.readLine();
    // The settings must be restored before any return below, or the operator's shell would be left
    // without echo. The line break is printed here because the Enter key was not echoed either.
    if (tty) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fprintf(stderr, "\n");
    }
    // A null line means the input ended; an empty line is not null and is returned as an empty
    // string.
    if (line.isNull())
        return std::nullopt;
    return line;
}

// The new password: from the file (its first line), from standard input ("-"), or from the
// terminal, asked twice. An error text in error when there is none to take.
QString readPassword(const Line &line, QString *error) {
    // Success is told by error staying empty, so callers pass in an empty text and test it
    // afterwards, not the returned password.
    QString password;
    if (line.options.contains(u"--password-file"_s)) {
        const QString path = line.options.value(u"--password-file"_s);
        QFile f;
        // For "-" the file object wraps the already open standard input; otherwise the comma
        // expression sets the name first and then opens that file.
        const bool opened = path == u"-" ? f.open(stdin, QIODevice::ReadOnly)
                                         : (f.setFileName(path), f.open(QIODevice::ReadOnly));
        if (!opened) {
            *error = u"cannot read "_s + path;
            return QString();
        }
        password = QString::fromUtf8(f.readLine(4096));
        // Strips the line ending, whether LF or CR LF, so that it does not become part of the
        // password. Spaces at the end are kept.
        while (password.endsWith(u'\n') || password.endsWith(u'\r'))
            password.chop(1);
    } else {
        // Without a terminal the command stops here instead of prompting, so a script has to name
        // a source for the password explicitly.
        if (!isatty(STDIN_FILENO)) {
            *error =
                u"no terminal to ask the password on: give it with --password-file FILE (- for standard input)"_s;
            return QString();
        }
        const std::optional<QString> first = promptHidden("New password: ");
        // The second prompt appears only if the first got a line. Ending the input at either one
        // counts as no password given.
        const std::optional<QString> second = first ? promptHidden("Once more: ") : std::nullopt;
        if (!first || !second) {
            *error = u"no password given"_s;
            return QString();
        }
        if (*first != *second) {
            *error = u"the two passwords differ"_s;
            return QString();
        }
        password = *first;
    }
    // Applies to each source of the password. size() counts UTF-16 units, so a character outside
    // the basic plane counts as two.
    if (password.size() < kMinPasswordLength) {
        *error = u"a password has at least "_s + QString::number(kMinPasswordLength) + u" characters"_s;
        return QString();
    }
    return password;
}

// The store named by the data folder and the store options, opened at the current schema.
struct OpenStore {
    std::unique_ptr<ServerDatabase> db;
    QString error;
};

// Callers test db, not error: db is set only when the store was opened and its schema version
// fits, and otherwise error carries the text for fail().
OpenStore openStore(const QString &dir, const Line &line) {
    OpenStore out;
    std::optional<StoreLocation> store = StoreLocation::sqlite(dir);
    if (line.options.contains(u"--database"_s)) {
        // The database option replaces the store in dir. A password file that was not given is
        // passed on as a null string.
        const Result<StoreLocation> postgres = StoreLocation::postgres(
            line.options.value(u"--database"_s), line.options.value(u"--database-password-file"_s));
        if (!postgres) {
            out.error = postgres.error();
            return out;
        }
        store = postgres.value();
    } else if (line.options.contains(u"--database-password-file"_s)) {
        out.error = u"--database-password-file goes with --database"_s;
        return out;
    }
    auto db = std::make_unique<ServerDatabase>(*store);
    out.error = db->openForChange(false);
    if (!out.error.isEmpty())
        return out;
    // The three cases are tested in this order because version is also 0 when the read failed, and
    // a read error must not be reported as an empty store. A version above the one this server
    // knows is refused just like one below it.
    const Result<int> found = db->schemaVersion();
    const int version = found ? *found : 0;
    if (!found)
        out.error = found.error();
    else if (version == 0)
        out.error = store->displayName() + u" holds no data set; create it with mirelo-server init"_s;
    else if (version != ServerDatabase::kSchemaVersion)
        out.error = store->displayName() + u" has schema version "_s + QString::number(version) +
                    u"; this server needs "_s + QString::number(ServerDatabase::kSchemaVersion) +
                    u": run mirelo-server migrate first"_s;
    if (out.error.isEmpty())
        out.db = std::move(db);
    return out;
}

// Values are bound by position, so their number and order must follow the question marks in the
// statement. Each call prepares q anew and drops its former result, so rows still needed must be
// read before the next call. The error text is written only on failure.
bool exec(QSqlQuery &q, const QString &statement, const QVariantList &values, QString *error) {
    q.prepare(statement);
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (q.exec())
        return true;
    *error = q.lastError().text();
    return false;
}

// Stores an omitted or empty text as SQL NULL instead of an empty string. The null variant still
// carries the string type for the driver.
QVariant nullable(const QString &s) {
    return s.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(s);
}

// Writes the event under the name of the operator, while the account concerned goes into the
// detail, for example account "bob" with kind "exam". An empty kind is left out of the detail.
bool recordChange(ServerDatabase &db, const QString &action, const QString &login, const QString &kind) {
    AuditTrail trail(db);
    QJsonObject detail{{u"account"_s, login}};
    if (!kind.isEmpty())
        detail.insert(u"kind"_s, kind);
    return trail.record(AuditEvent{action, u"granted"_s, AuditTrail::operatorName(), u"operator"_s, QString(),
                                   QString(), QString(), detail});
}

int accountCommand(const QStringList &args) {
    // The least that makes sense is program, "account", action and DIR; this also guarantees that
    // index 2 exists below.
    if (args.size() < 4)
        return wrongUsage();
    const QString action = args.at(2);
    const Line line = readLine(args, 3,
                               {u"--database"_s, u"--database-password-file"_s, u"--target"_s, u"--nom"_s,
                                u"--prenom"_s, u"--message"_s, u"--password-file"_s, u"--kind"_s});
    // list takes DIR; add takes DIR, KIND and IDENTIFIER; the others take DIR and IDENTIFIER. An
    // unknown action is counted as one of the others and is refused by the check of the action
    // names.
    const int wantedWords = action == u"list" ? 1 : action == u"add" ? 3 : 2;
    if (!line.ok || line.words.size() != wantedWords)
        return wrongUsage();
    static const QStringList actions{u"add"_s,    u"list"_s,   u"show"_s,  u"disable"_s,
                                     u"enable"_s, u"passwd"_s, u"remove"_s};
    if (!actions.contains(action))
        return wrongUsage();
    const QStringList detailsOptions{u"--target"_s, u"--nom"_s, u"--prenom"_s, u"--message"_s};
    for (const QString &o : detailsOptions)
        if (action != u"add" && line.options.contains(o))
            return wrongUsage();
    if (line.options.contains(u"--password-file"_s) && action != u"add" && action != u"passwd")
        return wrongUsage();
    if (line.options.contains(u"--kind"_s) && action != u"list")
        return wrongUsage();

    OpenStore store = openStore(line.words.at(0), line);
    if (!store.db)
        return fail(store.error);
    ServerDatabase &db = *store.db;
    // q is declared after store and is therefore destroyed before it. Keep this order, as a Qt
    // query should not outlive its database connection.
    QSqlQuery q(db.db());
    QString error;
    QTextStream out(stdout);

    if (action == u"list") {
        // An empty filter means all kinds: the statement then has no WHERE clause and no bound
        // value, and both must change together.
        QString filter;
        if (line.options.contains(u"--kind"_s)) {
            filter = kindNamed(line.options.value(u"--kind"_s));
            if (filter.isEmpty())
                return fail(u"unknown kind "_s + line.options.value(u"--kind"_s) +
                            u" (exam, patient-file, doctor, radiologist)"_s);
        }
        if (!exec(q,
                  u"SELECT login, kind, target, nom, prenom, disabled FROM accounts "_s +
                      (filter.isEmpty() ? QString() : u"WHERE kind = ? "_s) + u"ORDER BY kind, login_key"_s,
                  filter.isEmpty() ? QVariantList() : QVariantList{filter}, &error))
            return fail(u"cannot read the accounts: "_s + error);
        while (q.next()) {
            // Either part of the name may be NULL, which reads as an empty string. A missing nom
            // with prenom "Ann" gives " Ann", and trimming makes it "Ann". The padding below never
            // cuts, so a login over 20 characters pushes its row to the right.
            const QString name =
                (q.value(u"nom"_s).toString() + u' ' + q.value(u"prenom"_s).toString()).trimmed();
            out << q.value(u"kind"_s).toString().leftJustified(11) << ' '
                << q.value(u"login"_s).toString().leftJustified(20) << ' '
                << (q.value(u"disabled"_s).toInt() ? "disabled" : "enabled ") << ' '
                << q.value(u"target"_s).toString().leftJustified(14) << ' ' << name << '\n';
        }
        return 0;
    }

    // The identifier is the last word for add as well as for the actions with two words.
    const QString login = line.words.last().trimmed();
    // The lowercased key identifies the account in the statements below, so "Bob" and "bob" are
    // the same account. login keeps the spelling typed, for display.
    const QString key = login.toLower();
    // Refuses control characters, the ASCII space (0x20, just below the limit 0x21) and DEL
    // (0x7f). Spaces around the identifier were trimmed before, so only inner ones are refused.
    if (login.isEmpty() || login.size() > 64 || std::any_of(login.cbegin(), login.cend(), [](QChar c) {
            return c.unicode() < 0x21 || c.unicode() == 0x7f;
        }))
        return fail(u"an identifier is 1 to 64 printable characters without spaces"_s);
    // There are three outcomes: a failed read ends the command, an empty optional means no such
    // account, which add needs, and a filled one is what the other actions need.
    const Result<std::optional<Account>> found = db.account(key);
    if (!found)
        return fail(u"cannot read the accounts of "_s + db.location().displayName());
    const std::optional<Account> &account = found.value();

    if (action == u"add") {
        const QString kind = kindNamed(line.words.at(1));
        if (kind.isEmpty())
            return fail(u"unknown kind "_s + line.words.at(1) +
                        u" (exam, patient-file, doctor, radiologist)"_s);
        if (account)
            return fail(u"there is an account "_s + account->login + u" already"_s);
        const QString target = line.options.value(u"--target"_s).trimmed();
        if (!target.isEmpty() && (kind == u"exam" || kind == u"dossier")) {
            // A target names an exam (exam account) or a patient (patient file) of the store; a
            // gateway's accounts take their studies from their archive links instead.
            if (!exec(q,
                      kind == u"exam" ? u"SELECT 1 FROM exams WHERE id = ?"_s
                                      : u"SELECT 1 FROM patients WHERE id = ?"_s,
                      {target}, &error))
                return fail(u"cannot read the store: "_s + error);
            if (!q.next())
                return fail(u"there is no "_s + (kind == u"exam" ? u"exam "_s : u"patient "_s) + target +
                            u" in the store"_s);
        } else if (!target.isEmpty()) {
            return fail(u"--target names the exam of an exam account or the patient of a patient file"_s);
        }
        // Asked for only after the kind, the identifier and the target have passed, so the
        // operator does not type a password for an account that would be refused.
        const QString password = readPassword(line, &error);
        if (!error.isEmpty())
            return fail(error);
        const QByteArray hash = PasswordHasher::hash(password);
        if (hash.isEmpty())
            return fail(u"cannot hash the password"_s);
        // Details that were not given become NULL, and a new account starts enabled.
        if (!exec(q,
                  u"INSERT INTO accounts(login_key, login, kind, target, nom, prenom, message, disabled, "
                  "password_hash, salt, hash, iterations) VALUES(?,?,?,?,?,?,?,0,?,?,?,0)"_s,
                  {key, login, kind, nullable(target), nullable(line.options.value(u"--nom"_s)),
                   nullable(line.options.value(u"--prenom"_s)), nullable(line.options.value(u"--message"_s)),
                   QString::fromLatin1(hash), QByteArray(""), QByteArray("")},
                  &error))
            return fail(u"cannot add the account: "_s + error);
        recordChange(db, u"account-add"_s, login, kind);
        out << "account " << login << " added (" << kind << ")\n";
        return 0;
    }
    if (!account)
        return fail(u"no account "_s + login);

    if (action == u"show") {
        if (!exec(q, u"SELECT password_hash, iterations FROM accounts WHERE login_key = ?"_s, {key},
                  &error) ||
            !q.next())
            return fail(u"cannot read the account: "_s + error);
        const QString encoded = q.value(0).toString();
        // Shows the scheme and its parameters without the hash. Splitting at the dollar signs,
        // "$x$y$z$w" has an empty part 0, x as part 1 and z as part 3, so "x z" is shown.
        const QString scheme = encoded.isEmpty()
                                   ? u"pbkdf2-sha256 (re-hashed at the next sign-in)"_s
                                   : encoded.section(u'$', 1, 1) + u' ' + encoded.section(u'$', 3, 3);
        QSqlQuery s(db.db());
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // Counts the sessions whose expiry, in milliseconds since the epoch, is not yet past. If
        // the count cannot be read, -1 is shown and the rest of the account is still printed.
        const int sessions = exec(s, u"SELECT count(*) FROM sessions WHERE login_key = ? AND expires >= ?"_s,
                                  {key, now}, &error) &&
                                     s.next()
                                 ? s.value(0).toInt()
                                 : -1;
        out << "identifier  " << account->login << '\n'
            << "kind        " << account->kind << '\n'
            << "state       " << (account->disabled ? "disabled" : "enabled") << '\n';
        if (!account->target.isEmpty())
            out << "target      " << account->target << '\n';
        if (!(account->nom + account->prenom).isEmpty())
            out << "name        " << (account->nom + u' ' + account->prenom).trimmed() << '\n';
        if (!account->message.isEmpty())
            out << "message     " << account->message << '\n';
        out << "password    " << scheme << '\n' << "sessions    " << sessions << " open\n";
        const Result<QList<archive::ArchiveLink>> links = archive::ArchiveLinks::of(db, key);
        for (const archive::ArchiveLink &l : links ? links.value() : QList<archive::ArchiveLink>())
            out << "link        " << (l.kind == archive::ArchiveLink::Kind::Study ? "study   " : "patient ")
                << l.value << '\n';
        return 0;
    }

    // The changes: each ends the account's sessions where it takes a right away.
    const auto endSessions = [&]() {
        // Uses the shared q, key and error. An account without sessions also succeeds, since a
        // delete that matches no row is not an error.
        return exec(q, u"DELETE FROM sessions WHERE login_key = ?"_s, {key}, &error);
    };
    if (action == u"disable" || action == u"enable") {
        const bool disable = action == u"disable";
        // Sessions are deleted only when disabling, and only after the flag was updated; enabling
        // leaves them alone.
        if (!exec(q, u"UPDATE accounts SET disabled = ? WHERE login_key = ?"_s, {disable ? 1 : 0, key},
                  &error) ||
            (disable && !endSessions()))
            return fail(u"cannot change the account: "_s + error);
        recordChange(db, u"account-"_s + action, account->login, account->kind);
        out << "account " << account->login << (disable ? " disabled\n" : " enabled\n");
        return 0;
    }
    if (action == u"passwd") {
        const QString password = readPassword(line, &error);
        if (!error.isEmpty())
            return fail(error);
        const QByteArray hash = PasswordHasher::hash(password);
        // The chain stops at the first failure, so an empty hash never reaches the store and
        // sessions end only once the new hash is in place. Only endSessions fills error here;
        // otherwise the text comes from the connection.
        if (hash.isEmpty() || !db.setPasswordHash(key, hash) || !endSessions())
            return fail(u"cannot change the password: "_s +
                        (error.isEmpty() ? db.db().lastError().text() : error));
        recordChange(db, u"account-passwd"_s, account->login, account->kind);
        out << "password of " << account->login << " changed; its sessions are ended\n";
        return 0;
    }
    // remove
    if (!db.db().transaction())
        return fail(u"cannot change the store: "_s + db.db().lastError().text());
    // The rows that refer to the account through login_key go first, then the account itself. The
    // commit is the last link of the chain, so if any delete fails nothing is committed and the
    // rollback below undoes the earlier ones.
    const bool removed =
        endSessions() && exec(q, u"DELETE FROM archive_links WHERE login_key = ?"_s, {key}, &error) &&
        exec(q, u"DELETE FROM accounts WHERE login_key = ?"_s, {key}, &error) && db.db().commit();
    if (!removed) {
        db.db().rollback();
        return fail(u"cannot remove the account: "_s + error);
    }
    // The account was read before its row was deleted, so its login and kind are still at hand for
    // the record.
    recordChange(db, u"account-remove"_s, account->login, account->kind);
    out << "account " << account->login << " removed\n";
    return 0;
}

int linkCommand(const QStringList &args) {
    const QString command = args.at(1);
    // These commands have no action word, so reading starts at index 2, where DIR stands. Index 1
    // exists because run() has checked the size.
    const Line line = readLine(args, 2, {u"--database"_s, u"--database-password-file"_s});
    const bool listing = command == u"links";
    // links takes DIR and at most one account, so one or two words; the unlink commands need
    // exactly DIR, account and value.
    if (!line.ok || (listing ? line.words.size() > 2 || line.words.isEmpty() : line.words.size() != 3))
        return wrongUsage();
    OpenStore store = openStore(line.words.at(0), line);
    if (!store.db)
        return fail(store.error);
    ServerDatabase &db = *store.db;
    QSqlQuery q(db.db());
    QString error;
    QTextStream out(stdout);
    if (listing) {
        // Without an account the key stays empty and the links of all accounts are listed. The
        // join supplies the login as it was spelled, since the links hold only the key.
        const QString key = line.words.size() == 2 ? line.words.at(1).trimmed().toLower() : QString();
        if (!exec(
                q,
                u"SELECT a.login, l.kind, l.value FROM archive_links l JOIN accounts a ON a.login_key = l.login_key "_s +
                    (key.isEmpty() ? QString() : u"WHERE l.login_key = ? "_s) +
                    u"ORDER BY l.login_key, l.kind, l.value"_s,
                key.isEmpty() ? QVariantList() : QVariantList{key}, &error))
            return fail(u"cannot read the links: "_s + error);
        while (q.next())
            out << q.value(0).toString().leftJustified(20) << ' ' << q.value(1).toString().leftJustified(8)
                << ' ' << q.value(2).toString() << '\n';
        return 0;
    }
    const QString key = line.words.at(1).trimmed().toLower();
    // Only the two unlink commands get this far, so whatever is not a study is a patient.
    const QString kind = command == u"unlink-study" ? u"study"_s : u"patient"_s;
    if (!exec(q, u"DELETE FROM archive_links WHERE login_key = ? AND kind = ? AND value = ?"_s,
              {key, kind, line.words.at(2)}, &error))
        return fail(u"cannot change the links: "_s + error);
    // Deleting a link that does not exist is no error for SQL, so the row count decides. The
    // account is matched without regard to case, but the value must match as typed.
    if (q.numRowsAffected() < 1)
        return fail(u"no link of "_s + line.words.at(1) + u" to the "_s + kind + u' ' + line.words.at(2));
    // A patient link puts the patient's id in a field of its own as well as in the detail; for a
    // study the value appears in the detail only.
    AuditTrail(db).record(AuditEvent{u"unlink-"_s + kind, u"granted"_s, AuditTrail::operatorName(),
                                     u"operator"_s, QString(),
                                     kind == u"patient" ? line.words.at(2) : QString(), QString(),
                                     QJsonObject{{u"account"_s, key}, {u"value"_s, line.words.at(2)}}});
    out << "link of " << line.words.at(1) << " to the " << kind << ' ' << line.words.at(2) << " removed\n";
    return 0;
}

int auditCommand(const QStringList &args) {
    if (args.size() < 4)
        return wrongUsage();
    const QString action = args.at(2);
    const Line line =
        readLine(args, 3, {u"--database"_s, u"--database-password-file"_s, u"--patient"_s, u"--since"_s});
    if (!line.ok || line.words.size() != 1 || (action != u"verify" && action != u"show"))
        return wrongUsage();
    // verify goes through the trail as a whole, so options that narrow the records are refused
    // rather than ignored.
    if (action == u"verify" && (line.options.contains(u"--patient"_s) || line.options.contains(u"--since"_s)))
        return wrongUsage();
    OpenStore store = openStore(line.words.at(0), line);
    if (!store.db)
        return fail(store.error);
    QTextStream out(stdout);
    if (action == u"verify") {
        qint64 checked = 0;
        // An empty text means that the trail is intact. checked is filled by the call and used in
        // both answers: as the total, or as the number of good records before the problem.
        const QString problem = AuditTrail::verify(*store.db, &checked);
        if (!problem.isEmpty())
            return fail(u"the audit trail is not intact: "_s + problem + u" ("_s + QString::number(checked) +
                        u" records before it are)"_s);
        out << "audit trail intact: " << checked << " records\n";
        return 0;
    }
    const QString patient = line.options.value(u"--patient"_s);
    if (patient.isEmpty())
        return wrongUsage();
    // Zero is the epoch, so without --since the search has no later starting point.
    qint64 since = 0;
    if (line.options.contains(u"--since"_s)) {
        const QString text = line.options.value(u"--since"_s);
        QDateTime at = QDateTime::fromString(text, Qt::ISODate);
        if (!at.isValid()) {
            const QDate day = QDate::fromString(text, Qt::ISODate);
            at = day.isValid() ? QDateTime(day, QTime(0, 0)) : QDateTime();
        }
        if (!at.isValid())
            return fail(u"--since wants a date (YYYY-MM-DD) or a date and time (YYYY-MM-DDTHH:MM)"_s);
        // A text without an offset is read in the machine's local time. On a machine at UTC+2,
        // 2024-05-01 means 22:00 UTC of the day before, which gives 1714514400000.
        since = at.toMSecsSinceEpoch();
    }
    // No value means that the read failed; an empty list is a valid answer that prints nothing and
    // exits with 0.
    const std::optional<QList<QJsonObject>> events = AuditTrail::show(*store.db, patient, since);
    if (!events)
        return fail(u"cannot read the audit trail"_s);
    // One compact JSON object per line, so the output can be processed line by line.
    for (const QJsonObject &e : *events)
        out << QJsonDocument(e).toJson(QJsonDocument::Compact) << '\n';
    return 0;
}

} // namespace

// STORE stands for --database with its --database-password-file, which all of these commands
// accept. A new option has to be added here and to the list of known options of its handler, or
// readLine refuses it.
const char *AccountCommands::usage() {
    return "       mirelo-server account add DIR [STORE] KIND IDENTIFIER [--target ID] [--nom NAME]\n"
           "                                 [--prenom NAME] [--message TEXT] [--password-file FILE]\n"
           "       mirelo-server account list DIR [STORE] [--kind KIND]\n"
           "       mirelo-server account show|disable|enable|remove DIR [STORE] IDENTIFIER\n"
           "       mirelo-server account passwd DIR [STORE] IDENTIFIER [--password-file FILE]\n"
           "       mirelo-server unlink-patient DIR [STORE] ACCOUNT PATIENTID\n"
           "       mirelo-server unlink-study DIR [STORE] ACCOUNT STUDYINSTANCEUID\n"
           "       mirelo-server links DIR [STORE] [ACCOUNT]\n"
           "       mirelo-server audit verify DIR [STORE]\n"
           "       mirelo-server audit show DIR [STORE] --patient ID [--since YYYY-MM-DD]\n";
}

// No value means that the command is not one of these, which the caller can tell apart from any
// exit code, 0 included.
std::optional<int> AccountCommands::run(const QStringList &args) {
    if (args.size() < 2)
        return std::nullopt;
    const QString command = args.at(1);
    if (command == u"account")
        return accountCommand(args);
    if (command == u"unlink-patient" || command == u"unlink-study" || command == u"links")
        return linkCommand(args);
    if (command == u"audit")
        return auditCommand(args);
    return std::nullopt;
}

} // namespace mirelo::server

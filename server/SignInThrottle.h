// SignInThrottle: slows down repeated failed sign-ins. Failures are counted per account and
// address, so that guesses from one address never make the account wait elsewhere. After
// kFreeFailures failures of one account from one address within kWindowMs, every further attempt
// waits a delay that doubles with each failure, up to kMaxDelayMs; the attempts of one account
// and address run one after the other, so parallel guesses wait as long as sequential ones. The
// failures and the turns live in the store, shared by every instance of the server (times are
// wall-clock milliseconds). One address holds at most kMaxPendingPerAddress waiting attempts at
// one instance; more are refused at once. A success clears its account's count at that address.
// A store that does not answer slows nobody down: the sign-in itself then fails cleanly. Main
// thread only, with a connection of its own.
#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QString>

namespace mirelo::server {

class ServerDatabase;

class SignInThrottle {
public:
    static constexpr int kFreeFailures = 5;
    static constexpr qint64 kWindowMs = 60000;
    static constexpr qint64 kBaseDelayMs = 250;
    static constexpr qint64 kMaxDelayMs = 16000;
    static constexpr int kMaxPendingPerAddress = 8;
    // Failures older than the window are purged at most this often.
    static constexpr int kPurgeEveryMs = 60000;

    // One attempt: what it must wait, and whether it was let in at all.
    struct Ticket {
        bool admitted = true;
        qint64 delayMs = 0;
        QString key, address; // for finish()
        qint64 slotEndMs = 0;
        qint64 ownDelayMs = 0; // its own delay, without the turns of the attempts before it
        int failures = -1;     // the recent failures it found (-1: the store did not answer)
    };

    explicit SignInThrottle(ServerDatabase &db);

    // Reserves the next attempt of account from address.
    Ticket reserve(const QString &account, const QString &address, qint64 nowMs);
    // The attempt ran (or was abandoned: ran = false) with this outcome.
    void finish(const Ticket &ticket, bool ran, bool failed, bool succeeded, qint64 nowMs);

private:
    qint64 delayFor(const QString &key, qint64 nowMs, int *failures);

    ServerDatabase &m_db;
    QHash<QString, int> m_pending; // waiting attempts by address
    QElapsedTimer m_lastPurge;
};

} // namespace mirelo::server

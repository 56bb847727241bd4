// SignInThrottle: slows down repeated failed sign-ins. A sign-in names what it tries (its
// subjects: the identifier of a password sign-in; the exam number and the birth date of an exam
// sign-in), and its failures are counted under several keys at once:
//  - each subject at the client's address (an IPv6 client by its /64, which one holder has whole):
//    after kFreeFailures failures within kWindowMs, every further attempt waits a delay that
//    doubles with each failure, up to kMaxDelayMs;
//  - each account or exam number over every address, with kFreeFailuresEverywhere, so that
//    guesses spread over many addresses are slowed down too (a birth date is no such key: many
//    patients share one);
//  - the address over every subject, with kFreeFailuresPerAddress, so that unknown identifiers,
//    each fresh, are slowed down like wrong passwords; that delay stops at kMaxAddressDelayMs,
//    since everyone behind the address (a hospital's NAT) waits it too.
// An attempt waits the longest of those delays. Turns are kept per subject and address: the
// attempts of one account from one address run one after the other, so parallel guesses wait as
// long as sequential ones, while the owner of the account at another address (or another account
// behind the same NAT) never waits behind the attacker's turns. At most kMaxPendingPerKey
// attempts of one subject and address wait at one instance; more are refused at once. A success
// clears its account's failures and turns, at that address and everywhere. The failures and the
// turns live in the store, shared by every instance of the server (wall-clock milliseconds). A
// store that does not answer slows nobody down: the sign-in itself then fails cleanly. Main thread
// only, with a connection of its own.
#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <QStringList>

namespace mirelo::server {

class ServerDatabase;

class SignInThrottle {
public:
    static constexpr int kFreeFailures = 5;
    static constexpr int kFreeFailuresEverywhere = 20;
    static constexpr int kFreeFailuresPerAddress = 100;
    static constexpr qint64 kWindowMs = 60000;
    static constexpr qint64 kBaseDelayMs = 250;
    static constexpr qint64 kMaxDelayMs = 16000;
    static constexpr qint64 kMaxAddressDelayMs = 1000;
    static constexpr int kMaxPendingPerKey = 8;
    // Failures older than the window are purged at most this often.
    static constexpr int kPurgeEveryMs = 60000;

    // One attempt: what it must wait, and whether it was let in at all.
    struct Ticket {
        bool admitted = true;
        qint64 delayMs = 0;
        QString turnKey;       // the key whose turns it took
        QStringList keys;      // every key its failure counts under
        QStringList clearKeys; // the keys a success clears
        qint64 slotEndMs = 0;
        qint64 ownDelayMs = 0; // its own delay, without the turns of the attempts before it
        int failures = -1;     // the recent failures it found under its keys (-1: no answer)
    };

    explicit SignInThrottle(ServerDatabase &db);

    // The address as the throttle counts it: an IPv6 address by its /64, an IPv4 one (also
    // written as ::ffff:a.b.c.d) as it is.
    static QString addressKey(const QString &address);

    // Reserves the next attempt from address on those subjects (lines of "kind:value"; the first
    // is the main one; a kind ending in '*' also counts over every address).
    Ticket reserve(const QString &subjects, const QString &address, qint64 nowMs);
    // The attempt ran (or was abandoned: ran = false) with this outcome.
    void finish(const Ticket &ticket, bool ran, bool failed, bool succeeded, qint64 nowMs);

private:
    ServerDatabase &m_db;
    QHash<QString, int> m_pending; // waiting attempts by turn key
    QElapsedTimer m_lastPurge;
};

} // namespace mirelo::server

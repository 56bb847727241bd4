// SignInThrottle: slows down repeated failed sign-ins. Failures are counted per account and
// address, so that guesses from one address never make the account wait elsewhere. After
// kFreeFailures failures of one account from one address within kWindowMs, every further attempt
// waits a delay that doubles with each failure, up to kMaxDelayMs; the attempts of one account
// and address run one after the other, so parallel guesses wait as long as sequential ones. One
// address holds at most kMaxPendingPerAddress waiting attempts; more are refused at once. A
// success clears its account's count at that address. Main thread only.
#pragma once

#include <QHash>
#include <QList>
#include <QString>

namespace mirelo::server {

class SignInThrottle {
public:
    static constexpr int kFreeFailures = 5;
    static constexpr qint64 kWindowMs = 60000;
    static constexpr qint64 kBaseDelayMs = 250;
    static constexpr qint64 kMaxDelayMs = 16000;
    static constexpr int kMaxPendingPerAddress = 8;
    static constexpr qsizetype kMaxKeys = 20000;

    // One attempt: what it must wait, and whether it was let in at all.
    struct Ticket {
        bool admitted = true;
        qint64 delayMs = 0;
        QString key, address; // for finish()
        qint64 slotEndMs = 0;
        qint64 ownDelayMs = 0; // its own delay, without the turns of the attempts before it
    };

    // Reserves the next attempt of account from address.
    Ticket reserve(const QString &account, const QString &address, qint64 nowMs);
    // The attempt ran (or was abandoned: ran = false) with this outcome.
    void finish(const Ticket &ticket, bool ran, bool failed, bool succeeded, qint64 nowMs);

private:
    struct Entry {
        QList<qint64> failures; // times, ms
        qint64 nextSlotMs = 0;  // when the next delayed attempt may run
    };
    qint64 delayFor(const QString &key, int freeFailures, qint64 nowMs);
    void addFailure(const QString &key, qint64 nowMs);
    void prune(Entry &entry, qint64 nowMs) const;
    void bound(qint64 nowMs);

    QHash<QString, Entry> m_entries;
    QHash<QString, int> m_pending; // waiting attempts by address
};

} // namespace mirelo::server

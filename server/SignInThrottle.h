// SignInThrottle: slows down repeated failed sign-ins of one identifier. After kFreeFailures
// failures within kWindowMs, every further attempt of that identifier waits a delay that doubles
// with each failure (up to kMaxDelayMs), and attempts of one identifier are served one after the
// other, so parallel guesses wait as long as sequential ones. A success clears the identifier.
#pragma once

#include <QDeadlineTimer>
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
    static constexpr qsizetype kMaxIdentifiers = 10000;

    // Reserves the next attempt of key and returns how long it must wait before it runs, in ms.
    qint64 reserve(const QString &key, qint64 nowMs);
    void recordFailure(const QString &key, qint64 nowMs);
    void recordSuccess(const QString &key);

private:
    struct Entry {
        QList<qint64> failures; // times, ms
        qint64 nextSlotMs = 0;  // when the next delayed attempt may run
    };
    void prune(Entry &entry, qint64 nowMs) const;
    QHash<QString, Entry> m_entries;
};

} // namespace mirelo::server

#include "SignInThrottle.h"

#include "ServerDatabase.h"

#include <QHostAddress>

#include <algorithm>

namespace mirelo::server {

using namespace Qt::StringLiterals;

namespace {

qint64 delayAfter(int failures, int free, qint64 max) {
    if (failures < free)
        return 0;
    const int doublings = std::min(failures - free, 16);
    return std::min(max, SignInThrottle::kBaseDelayMs << doublings);
}

} // namespace

SignInThrottle::SignInThrottle(ServerDatabase &db)
    : m_db(db) {}

QString SignInThrottle::addressKey(const QString &address) {
    QHostAddress a(address);
    if (a.isNull())
        return address.isEmpty() ? u"-"_s : address;
    bool isV4 = false;
    const quint32 v4 = a.toIPv4Address(&isV4);
    if (isV4)
        return QHostAddress(v4).toString();
    if (a.protocol() != QAbstractSocket::IPv6Protocol)
        return address;
    Q_IPV6ADDR bytes = a.toIPv6Address();
    for (int i = 8; i < 16; ++i)
        bytes[i] = 0;
    return QHostAddress(bytes).toString() + u"/64"_s;
}

SignInThrottle::Ticket SignInThrottle::reserve(const QString &subjects, const QString &address,
                                               qint64 nowMs) {
    Ticket t;
    const QString where = addressKey(address);
    struct Key {
        QString key;
        int free;
    };
    QList<Key> keys;
    for (QString subject : subjects.split(u'\n', Qt::SkipEmptyParts)) {
        const qsizetype colon = subject.indexOf(u':');
        const bool everywhere = colon > 0 && subject.at(colon - 1) == u'*';
        if (everywhere)
            subject.remove(colon - 1, 1);
        keys.append({subject + u'|' + where, kFreeFailures});
        t.clearKeys.append(keys.last().key);
        if (everywhere) {
            keys.append({subject + u"|*"_s, kFreeFailuresEverywhere});
            t.clearKeys.append(keys.last().key);
        }
    }
    if (keys.isEmpty())
        return t;
    keys.append({u"*|"_s + where, kFreeFailuresPerAddress});
    for (const Key &k : std::as_const(keys))
        t.keys.append(k.key);
    t.turnKey = keys.first().key;
    if (!m_db.ensureOpen())
        return t;
    // Past its free failures and 16 doublings, a key's delay stops growing: no need to count further.
    const std::optional<QHash<QString, int>> counts =
        m_db.failuresSince(t.keys, nowMs - kWindowMs, kFreeFailuresPerAddress + 17);
    if (!counts)
        return t;
    qint64 delay = 0;
    t.failures = 0;
    for (const Key &k : std::as_const(keys)) {
        const int failures = counts->value(k.key);
        t.failures += failures;
        // The turns are those of the key that holds the attempt back most, so that parallel
        // guesses on it wait one after the other (for an address's own key, only per subject:
        // the turns of one address are never shared by all its accounts).
        const bool address = k.key.startsWith(u"*|"_s);
        const qint64 d = delayAfter(failures, k.free, address ? kMaxAddressDelayMs : kMaxDelayMs);
        if (d > delay) {
            delay = d;
            if (!address && !k.key.endsWith(u"|*"_s))
                t.turnKey = k.key;
        }
    }
    if (delay == 0)
        return t;
    int &pending = m_pending[t.turnKey];
    if (pending >= kMaxPendingPerKey) {
        t.admitted = false;
        return t;
    }
    const qint64 end = m_db.reserveTurn(t.turnKey, nowMs, delay);
    if (end <= 0) {
        if (pending == 0)
            m_pending.remove(t.turnKey);
        return t;
    }
    ++pending;
    t.slotEndMs = end;
    t.ownDelayMs = delay;
    t.delayMs = std::max<qint64>(end - nowMs, 0);
    return t;
}

void SignInThrottle::finish(const Ticket &ticket, bool ran, bool failed, bool succeeded, qint64 nowMs) {
    if (ticket.slotEndMs > 0) {
        auto pending = m_pending.find(ticket.turnKey);
        if (pending != m_pending.end() && --*pending <= 0)
            m_pending.erase(pending);
        // An abandoned attempt that was the last in line gives its turn back.
        if (!ran && m_db.ensureOpen())
            m_db.releaseTurn(ticket.turnKey, ticket.slotEndMs,
                             std::max(nowMs, ticket.slotEndMs - ticket.ownDelayMs));
    }
    if (!ran || ticket.keys.isEmpty() || !m_db.ensureOpen())
        return;
    if (!m_lastPurge.isValid() || m_lastPurge.elapsed() > kPurgeEveryMs) {
        m_db.purgeThrottle(nowMs - kWindowMs, nowMs);
        m_lastPurge.start();
    }
    if (failed)
        m_db.addFailures(ticket.keys, nowMs);
    else if (succeeded && ticket.failures != 0) // nothing to write for most sign-ins
        m_db.clearFailures(ticket.clearKeys);
}

} // namespace mirelo::server

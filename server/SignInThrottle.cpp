#include "SignInThrottle.h"

#include "ServerDatabase.h"

#include <algorithm>

namespace mirelo::server {

using namespace Qt::StringLiterals;

SignInThrottle::SignInThrottle(ServerDatabase &db)
    : m_db(db) {}

qint64 SignInThrottle::delayFor(const QString &key, qint64 nowMs, int *failuresOut) {
    // Only per account and address: a count over a whole address would slow down every user
    // behind one NAT for the mistakes of a few.
    if (!m_db.ensureOpen())
        return 0;
    const int failures = m_db.failuresSince(key, nowMs - kWindowMs);
    *failuresOut = failures;
    if (failures < kFreeFailures)
        return 0;
    const int doublings = std::min(failures - kFreeFailures, 16);
    return std::min(kMaxDelayMs, kBaseDelayMs << doublings);
}

SignInThrottle::Ticket SignInThrottle::reserve(const QString &account, const QString &address, qint64 nowMs) {
    Ticket t;
    t.key = account + u'|' + address;
    t.address = address;
    const qint64 delay = delayFor(t.key, nowMs, &t.failures);
    if (delay == 0)
        return t;
    int &pending = m_pending[address];
    if (pending >= kMaxPendingPerAddress) {
        t.admitted = false;
        return t;
    }
    const qint64 end = m_db.reserveTurn(t.key, nowMs, delay);
    if (end <= 0) {
        if (pending == 0)
            m_pending.remove(address);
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
        auto pending = m_pending.find(ticket.address);
        if (pending != m_pending.end() && --*pending <= 0)
            m_pending.erase(pending);
        // An abandoned attempt that was the last in line gives its turn back.
        if (!ran && m_db.ensureOpen())
            m_db.releaseTurn(ticket.key, ticket.slotEndMs,
                             std::max(nowMs, ticket.slotEndMs - ticket.ownDelayMs));
    }
    if (!ran || ticket.key.isEmpty() || !m_db.ensureOpen())
        return;
    if (!m_lastPurge.isValid() || m_lastPurge.elapsed() > kPurgeEveryMs) {
        m_db.purgeThrottle(nowMs - kWindowMs, nowMs);
        m_lastPurge.start();
    }
    if (failed)
        m_db.addFailure(ticket.key, nowMs);
    else if (succeeded && ticket.failures != 0) // nothing to write for most sign-ins
        m_db.clearFailures(ticket.key);
}

} // namespace mirelo::server

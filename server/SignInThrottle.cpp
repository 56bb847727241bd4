#include "SignInThrottle.h"

#include <algorithm>

namespace mirelo::server {

using namespace Qt::StringLiterals;

void SignInThrottle::prune(Entry &entry, qint64 nowMs) const {
    entry.failures.removeIf([&](qint64 t) { return nowMs - t > kWindowMs; });
}

qint64 SignInThrottle::delayFor(const QString &key, int freeFailures, qint64 nowMs) {
    // Only per account and address: a count over a whole address would slow down every user
    // behind one NAT for the mistakes of a few.
    auto it = m_entries.find(key);
    if (it == m_entries.end())
        return 0;
    prune(*it, nowMs);
    const qsizetype failures = it->failures.size();
    if (failures < freeFailures) {
        if (it->failures.isEmpty() && it->nextSlotMs <= nowMs)
            m_entries.erase(it);
        return 0;
    }
    const int doublings = int(std::min<qsizetype>(failures - freeFailures, 16));
    return std::min(kMaxDelayMs, kBaseDelayMs << doublings);
}

SignInThrottle::Ticket SignInThrottle::reserve(const QString &account, const QString &address, qint64 nowMs) {
    Ticket t;
    t.key = account + u'|' + address;
    t.address = address;
    const qint64 delay = delayFor(t.key, kFreeFailures, nowMs);
    if (delay == 0)
        return t;
    int &pending = m_pending[address];
    if (pending >= kMaxPendingPerAddress) {
        t.admitted = false;
        return t;
    }
    ++pending;
    Entry &entry = m_entries[t.key];
    const qint64 start = std::max(nowMs, entry.nextSlotMs) + delay;
    entry.nextSlotMs = start;
    t.slotEndMs = start;
    t.ownDelayMs = delay;
    t.delayMs = start - nowMs;
    return t;
}

void SignInThrottle::addFailure(const QString &key, qint64 nowMs) {
    Entry &entry = m_entries[key];
    prune(entry, nowMs);
    entry.failures.append(nowMs);
    // Bound the memory per key: the oldest failures beyond the window count no more.
    if (entry.failures.size() > 64)
        entry.failures.remove(0, entry.failures.size() - 64);
}

void SignInThrottle::bound(qint64 nowMs) {
    if (m_entries.size() <= kMaxKeys)
        return;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        prune(*it, nowMs);
        it = it->failures.isEmpty() && it->nextSlotMs <= nowMs ? m_entries.erase(it) : std::next(it);
    }
}

void SignInThrottle::finish(const Ticket &ticket, bool ran, bool failed, bool succeeded, qint64 nowMs) {
    if (ticket.slotEndMs > 0) {
        auto pending = m_pending.find(ticket.address);
        if (pending != m_pending.end() && --*pending <= 0)
            m_pending.erase(pending);
        // An abandoned attempt that was the last in line gives its turn back.
        auto it = m_entries.find(ticket.key);
        if (!ran && it != m_entries.end() && it->nextSlotMs == ticket.slotEndMs)
            it->nextSlotMs = std::max(nowMs, ticket.slotEndMs - ticket.ownDelayMs);
    }
    if (!ran)
        return;
    bound(nowMs);
    if (failed) {
        addFailure(ticket.key, nowMs);
    } else if (succeeded) {
        auto it = m_entries.find(ticket.key);
        if (it != m_entries.end())
            it->failures.clear();
    }
}

} // namespace mirelo::server

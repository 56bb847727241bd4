#include "SignInThrottle.h"

#include <algorithm>

namespace mirelo::server {

void SignInThrottle::prune(Entry &entry, qint64 nowMs) const {
    entry.failures.removeIf([&](qint64 t) { return nowMs - t > kWindowMs; });
}

qint64 SignInThrottle::reserve(const QString &key, qint64 nowMs) {
    auto it = m_entries.find(key);
    if (it == m_entries.end())
        return 0;
    prune(*it, nowMs);
    const qsizetype failures = it->failures.size();
    if (failures < kFreeFailures) {
        if (it->failures.isEmpty() && it->nextSlotMs <= nowMs)
            m_entries.erase(it);
        return 0;
    }
    const int doublings = int(std::min<qsizetype>(failures - kFreeFailures, 16));
    const qint64 delay = std::min(kMaxDelayMs, kBaseDelayMs << doublings);
    const qint64 start = std::max(nowMs, it->nextSlotMs) + delay;
    it->nextSlotMs = start;
    return start - nowMs;
}

void SignInThrottle::recordFailure(const QString &key, qint64 nowMs) {
    // Bound the memory over identifiers too: drop those whose failures have all aged out.
    if (m_entries.size() > kMaxIdentifiers) {
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            prune(*it, nowMs);
            it = it->failures.isEmpty() && it->nextSlotMs <= nowMs ? m_entries.erase(it) : std::next(it);
        }
    }
    Entry &entry = m_entries[key];
    prune(entry, nowMs);
    entry.failures.append(nowMs);
    // Bound the memory per identifier: the oldest failures beyond the window count no more.
    if (entry.failures.size() > 64)
        entry.failures.remove(0, entry.failures.size() - 64);
}

void SignInThrottle::recordSuccess(const QString &key) {
    auto it = m_entries.find(key);
    if (it != m_entries.end())
        it->failures.clear();
}

} // namespace mirelo::server

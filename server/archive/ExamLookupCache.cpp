/*
 * Keeps archive answers by key for a limited time and in a limited number, behind one mutex.
 * insert() stamps an answer with the clock, and find() drops it once its age reaches the lifetime.
 * The clock must never run backwards, since both the age and the choice of the oldest entry rest
 * on it.
 */
#include "ExamLookupCache.h"

namespace mirelo::server::archive {

ExamLookupCache::ExamLookupCache(qint64 lifetimeMs, int maxEntries, Clock clock)
    : m_clock(std::move(clock))
    , m_lifetimeMs(lifetimeMs)
    , m_maxEntries(maxEntries) {
    if (!m_clock) {
        // The lambda shares ownership of the timer, so the timer lives as long as the clock.
        auto steady = std::make_shared<QElapsedTimer>();
        steady->start();
        m_clock = [steady] { return steady->elapsed(); };
    }
}

std::optional<QList<ArchiveStudy>> ExamLookupCache::find(const QString &key) {
    const std::lock_guard lock(m_mutex);
    const auto it = m_entries.constFind(key);
    if (it == m_entries.cend())
        return std::nullopt;
    if (m_clock() - it->bornMs >= m_lifetimeMs) {
        m_entries.erase(it);
        return std::nullopt;
    }
    return it->studies;
}

void ExamLookupCache::insert(const QString &key, QList<ArchiveStudy> studies) {
    if (studies.size() > kMaxStudiesPerEntry)
        return;
    const std::lock_guard lock(m_mutex);
    const qint64 now = m_clock();
    // A key already held only has its entry replaced, so nothing is evicted for it.
    if (m_entries.size() >= m_maxEntries && !m_entries.contains(key)) {
        // Full: the stale entries go, then the oldest one if none was stale.
        for (auto it = m_entries.begin(); it != m_entries.end();)
            it = now - it->bornMs >= m_lifetimeMs ? m_entries.erase(it) : std::next(it);
        if (m_entries.size() >= m_maxEntries) {
            auto oldest = m_entries.begin();
            for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
                if (it->bornMs < oldest->bornMs)
                    oldest = it;
            m_entries.erase(oldest);
        }
    }
    m_entries.insert(key, Entry{std::move(studies), now});
}

} // namespace mirelo::server::archive

/*
 * Orders the waiting fetches by their focus rank, either in place or on a copy.
 */
#include "images/FetchQueue.h"

#include <algorithm>

namespace mirelo {

void FetchQueue::sort(std::deque<QString> &queue) const {
    // Ranks run below rankedCount(), so URLs outside the series sort behind all ranked ones.
    const int unranked = m_focus.rankedCount();
    std::stable_sort(queue.begin(), queue.end(), [this, unranked](const QString &a, const QString &b) {
        return m_focus.rank(a, unranked) < m_focus.rank(b, unranked);
    });
}

void FetchQueue::sortIfNeeded() {
    if (!m_unsorted)
        return;
    m_unsorted = false;
    if (!m_focus.isEmpty())
        sort(m_queue);
}

std::deque<QString> FetchQueue::ordered() const {
    std::deque<QString> queue = m_queue;
    if (m_unsorted && !m_focus.isEmpty())
        sort(queue);
    return queue;
}

} // namespace mirelo

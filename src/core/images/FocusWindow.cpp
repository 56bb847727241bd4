/*
 * Ranks the pictures of a series around the one on screen. set() rebuilds two hashes from the
 * list: the fetch priority computed by order(), and the position that evictionKey() measures
 * distances from.
 */
#include "images/FocusWindow.h"

#include <algorithm>

namespace mirelo {

void FocusWindow::set(const QStringList &urls, int current, int direction) {
    m_urls = urls;
    m_current = current;
    m_direction = direction < 0 ? -1 : 1;
    m_rank.clear();
    m_index.clear();
    for (int i = 0; i < urls.size(); ++i)
        m_index.insert(urls.at(i), i);
    if (urls.isEmpty())
        return;
    const QList<int> ranks = order(int(urls.size()), current, m_direction, m_ahead, m_behind);
    m_rank.reserve(ranks.size());
    for (int rank = 0; rank < ranks.size(); ++rank)
        m_rank.insert(urls.at(ranks.at(rank)), rank); // a URL listed twice keeps its last rank
}

void FocusWindow::setSizes(int ahead, int behind) {
    m_ahead = qMax(0, ahead);
    m_behind = qMax(0, behind);
    // The ranks depend on the window sizes, so they are rebuilt from the remembered series.
    if (!m_urls.isEmpty())
        set(m_urls, m_current, m_direction);
}

bool FocusWindow::inWindow(const QString &url) const {
    const auto rank = m_rank.constFind(url);
    // Rank 0 is the current picture: windows of 10 and 5 cover ranks 0 to 15.
    return rank != m_rank.cend() && *rank <= m_ahead + m_behind;
}

std::pair<int, int> FocusWindow::evictionKey(const QString &url) const {
    const auto at = m_index.constFind(url);
    if (at == m_index.cend())
        return {0, 0};
    // Positive means ahead in the scrolling direction: scrolling backwards from index 5, index 3
    // has offset 2 and key {2, -2}. The current picture gets {2, 0}, the largest key, and is
    // dropped last.
    const int offset = (*at - m_current) * m_direction;
    return offset < 0 ? std::pair{1, offset} : std::pair{2, -offset};
}

QList<int> FocusWindow::order(int count, int current, int direction, int ahead, int behind) {
    QList<int> order;
    if (count <= 0)
        return order;
    order.reserve(count);
    const int step = direction < 0 ? -1 : 1;
    current = std::clamp(current, 0, count - 1);
    auto inRange = [count](int i) { return i >= 0 && i < count; };
    order.append(current);
    // Distances from the current picture already taken on each side.
    int forward = 0, backward = 0;
    for (; forward < ahead && inRange(current + step * (forward + 1)); ++forward)
        order.append(current + step * (forward + 1));
    for (; backward < behind && inRange(current - step * (backward + 1)); ++backward)
        order.append(current - step * (backward + 1));
    // A side that has run out still advances its counter while the other supplies the rest. Six
    // pictures at index 2, moving forward with windows of 1 and 1, give 2, 3, 1, 4, 0, 5.
    while (order.size() < count) {
        if (inRange(current + step * (forward + 1)))
            order.append(current + step * ++forward);
        else
            ++forward;
        if (inRange(current - step * (backward + 1)))
            order.append(current - step * ++backward);
        else
            ++backward;
    }
    return order;
}

} // namespace mirelo

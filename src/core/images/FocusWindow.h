// FocusWindow: the series a viewer shows, the picture on screen and the way the user scrolls, as
// the image cache's fetch queue and eviction read them: the priority of each address (the current
// picture, the window ahead, the window behind, then the rest alternating), whether an address is
// inside the two windows, and which pictures to drop first (outside the series, then behind the
// scroll furthest first, then ahead furthest first).
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

namespace mirelo {

class FocusWindow {
public:
    static constexpr int kDefaultAhead = 10;
    static constexpr int kDefaultBehind = 5;

    // urls is the series in display order, current the index shown, direction the way the user
    // scrolls (+1 towards the end, -1 towards the start, 0 taken as +1). An empty list: no focus.
    void set(const QStringList &urls, int current, int direction);
    // Sizes of the two windows, in pictures (0 or more); the ranks follow.
    void setSizes(int ahead, int behind);

    bool isEmpty() const { return m_rank.isEmpty(); }
    const QStringList &urls() const { return m_urls; }
    int current() const { return m_current; }
    int direction() const { return m_direction; }
    int ahead() const { return m_ahead; }
    int behind() const { return m_behind; }

    // The place of url in the priority order (0 first), or `unranked` outside the series.
    int rank(const QString &url, int unranked) const { return m_rank.value(url, unranked); }
    int rankedCount() const { return int(m_rank.size()); }
    // Whether url lies in one of the two windows (the current picture included).
    bool inWindow(const QString &url) const;
    // Orders the drops: smaller first. {0, 0} outside the series, {1, -distance} behind, {2,
    // -distance} ahead.
    std::pair<int, int> evictionKey(const QString &url) const;

    // The priority order: indices 0..count-1, highest priority first. The rest alternates one
    // further in the direction of scrolling and one further against it.
    static QList<int> order(int count, int current, int direction, int ahead, int behind);

private:
    QHash<QString, int> m_rank;  // URL -> place in the focus order, 0 first
    QHash<QString, int> m_index; // URL -> place in the focused series
    QStringList m_urls;
    int m_current = 0;
    int m_direction = 1;
    int m_ahead = kDefaultAhead;
    int m_behind = kDefaultBehind;
};

} // namespace mirelo

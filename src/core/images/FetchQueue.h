// FetchQueue: the fetches of an ImageCache not started yet, in the order they will start. With a
// focus, the order is the focus's ranks (stable: first asked first among equals), sorted lazily
// when the fetches or the focus changed; without one, first asked, first fetched. A URL may be
// queued twice (asked for again after its fetch was dropped): the owner skips the stale copies.
#pragma once

#include "images/FocusWindow.h"

#include <QString>

#include <deque>

namespace mirelo {

class FetchQueue {
public:
    // The focus belongs to the owner and outlives the queue.
    explicit FetchQueue(const FocusWindow &focus)
        : m_focus(focus) {}

    void push(const QString &url) { m_queue.push_back(url); }
    // The focus moved, or a fetch came that the focus ranks: sort again before the next start.
    void markUnsorted() { m_unsorted = true; }
    bool isUnsorted() const { return m_unsorted; }
    bool isEmpty() const { return m_queue.empty(); }
    const QString &front() const { return m_queue.front(); }
    void pop() { m_queue.pop_front(); }
    void clear() { m_queue.clear(); }
    // Puts the queue in the focus's order when it is marked unsorted.
    void sortIfNeeded();
    // The URLs in the order they will start (stale copies included), leaving the queue as it is.
    std::deque<QString> ordered() const;

private:
    void sort(std::deque<QString> &queue) const;

    const FocusWindow &m_focus;
    std::deque<QString> m_queue;
    bool m_unsorted = false;
};

} // namespace mirelo

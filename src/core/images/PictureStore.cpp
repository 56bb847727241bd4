#include "images/PictureStore.h"

#include "dicom/DicomSlice.h"
#include "dicom/WindowLut.h"
#include "images/PictureAddress.h"

#include <QList>

#include <algorithm>

namespace mirelo {

namespace {
// Bookkeeping of one entry beyond its pixels: the entry, its key and its place in the LRU list.
qint64 entryOverhead(const QString &url) {
    return qint64(sizeof(QImage) + 64 + 2 * sizeof(void *) * 3 + url.size() * 2 * 2);
}

// What a DICOM entry holds: its stored values, the slice and its texts and windows.
qint64 sliceBytes(const DicomSlice &s) {
    qint64 texts = 0;
    for (const QString *t : {&s.modality, &s.patientName, &s.seriesDescription})
        texts += t->capacity() * 2;
    for (const WindowLevel &w : s.windows)
        texts += qint64(sizeof(WindowLevel)) + w.name.capacity() * 2;
    return s.storedValues.capacity() + qint64(sizeof(DicomSlice)) + texts;
}

struct ProcessStores {
    QList<PictureStore *> stores; // oldest first
    qint64 budget = PictureStore::kDefaultProcessBudget;
};
ProcessStores &processStores() {
    static ProcessStores p;
    return p;
}
} // namespace

PictureStore::PictureStore(const FocusWindow &focus)
    : m_focus(focus) {
    processStores().stores.append(this);
}

PictureStore::~PictureStore() {
    processStores().stores.removeOne(this);
}

void PictureStore::setProcessBudget(qint64 bytes) {
    processStores().budget = qMax<qint64>(1, bytes);
    enforceProcessBudget();
}

qint64 PictureStore::processBudget() {
    return processStores().budget;
}

qint64 PictureStore::processBytes() {
    qint64 total = 0;
    for (const PictureStore *s : std::as_const(processStores().stores))
        total += s->m_bytes;
    return total;
}

void PictureStore::clearAll() {
    for (PictureStore *s : std::as_const(processStores().stores))
        s->clear();
}

void PictureStore::enforceProcessBudget() {
    qint64 over = processBytes() - processStores().budget;
    // Covered screens first, the deepest (oldest) first; then the screens in view.
    for (const bool covered : {true, false}) {
        const QList<PictureStore *> stores = processStores().stores;
        for (PictureStore *s : stores) {
            if (over <= 0)
                return;
            if (s->m_covered == covered)
                over -= s->evictUnheld(over);
        }
    }
}

qint64 PictureStore::room() const {
    return std::min(m_maxBytes, processStores().budget - (processBytes() - m_bytes));
}

QStringList PictureStore::evictionOrder() const {
    // Least recently used first; with a focus, the pictures furthest from it first (the rest of
    // the order alternates ahead and behind, so the slices just scrolled past stay longest),
    // never one that a live request holds.
    QStringList order;
    order.reserve(m_entries.size());
    for (auto it = m_lru.rbegin(); it != m_lru.rend(); ++it) {
        const auto e = m_entries.constFind(*it);
        if (e != m_entries.cend() && e->pins == 0)
            order << *it;
    }
    if (!m_focus.isEmpty()) {
        // Outside the series first, then behind the scroll furthest first, then ahead of it
        // furthest first: the slices ahead are the ones the scroll reaches next.
        std::stable_sort(order.begin(), order.end(), [this](const QString &a, const QString &b) {
            return m_focus.evictionKey(a) < m_focus.evictionKey(b);
        });
    }
    return order;
}

qint64 PictureStore::drop(const QString &url) {
    const auto e = m_entries.find(url);
    if (e == m_entries.end())
        return 0;
    const qint64 bytes = e->bytes;
    m_bytes -= bytes;
    m_lru.erase(e->lru);
    m_entries.erase(e);
    return bytes;
}

qint64 PictureStore::evictUnheld(qint64 wanted) {
    qint64 freed = 0;
    // The pictures around the focus come last in the order: they are the next ones shown.
    for (const QString &url : evictionOrder()) {
        if (freed >= wanted)
            break;
        freed += drop(url);
    }
    return freed;
}

void PictureStore::setMaxEntries(int entries) {
    m_maxEntries = qMax(1, entries);
    evict();
}

void PictureStore::setMaxBytes(qint64 bytes) {
    m_maxBytes = qMax<qint64>(1, bytes);
    evict();
}

const PictureStore::Entry *PictureStore::take(const QString &url) {
    const auto hit = m_entries.find(url);
    if (hit == m_entries.end())
        return nullptr;
    m_lru.splice(m_lru.begin(), m_lru, hit->lru);
    ++hit->pins;
    return &*hit;
}

void PictureStore::add(const QString &url, const DecodedPicture &result, const QString &notDiagnostic,
                       int pins) {
    Entry e;
    e.image = result.image;
    e.slice = result.slice;
    e.notDiagnostic = notDiagnostic;
    e.frameCount = result.frameCount;
    e.object = result.object;
    e.bytes = result.image.sizeInBytes() + entryOverhead(url);
    if (result.slice)
        e.bytes += sliceBytes(*result.slice);
    if (result.object) {
        // The opened object counts once, against the entry that brought it.
        const QString address = PictureAddress::splitFrameUrl(url).first;
        if (m_objects.value(address).lock() != result.object) {
            m_objects.insert(address, result.object);
            e.bytes += DicomDecoder::objectBytes(*result.object);
        }
    }
    e.pins = pins;
    m_lru.push_front(url);
    e.lru = m_lru.begin();
    m_bytes += e.bytes;
    m_entries.insert(url, e);
}

void PictureStore::unpin(const QString &url) {
    auto it = m_entries.find(url);
    if (it == m_entries.end())
        return;
    if (it->pins > 0)
        --it->pins;
    evict();
}

void PictureStore::evict() {
    m_objects.removeIf([](const auto &it) { return it.value().expired(); });
    auto over = [this] { return m_entries.size() > m_maxEntries || m_bytes > m_maxBytes; };
    if (!over())
        return;
    // The pictures around the focus, the next ones shown, stay (the process budget takes them
    // when it must).
    for (const QString &url : evictionOrder()) {
        if (!over())
            break;
        if (!m_focus.inWindow(url))
            drop(url);
    }
}

void PictureStore::clear() {
    for (auto it = m_lru.begin(); it != m_lru.end();) {
        const auto e = m_entries.find(*it);
        if (e != m_entries.end() && e->pins > 0) {
            ++it;
            continue;
        }
        if (e != m_entries.end()) {
            m_bytes -= e->bytes;
            m_entries.erase(e);
        }
        it = m_lru.erase(it);
    }
}

} // namespace mirelo

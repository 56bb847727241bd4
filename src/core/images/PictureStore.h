// PictureStore: the decoded pictures of one ImageCache, by URL, and their budgets. Bounded by a
// number of entries and by bytes, least recently used first (with a focus, the pictures furthest
// from it first), and never drops a picture that a live request holds (pins). Every store of the
// process also shares one byte budget: past it, the covered stores give up their unheld pictures
// first, then the others. UI thread only.
#pragma once

#include "dicom/DicomDecoder.h"
#include "images/FocusWindow.h"
#include "images/PictureDecoder.h"

#include <QHash>
#include <QImage>
#include <QString>
#include <QStringList>

#include <list>
#include <memory>

namespace mirelo {

class DicomSlice;

class PictureStore {
public:
    static constexpr qint64 kDefaultMaxBytes = 256LL * 1024 * 1024;
    static constexpr int kDefaultMaxEntries = 200;
    static constexpr qint64 kDefaultProcessBudget = 512LL * 1024 * 1024;

    struct Entry {
        QImage image;
        std::shared_ptr<const DicomSlice> slice; // a DICOM object instead of a picture
        QString notDiagnostic;                   // the picture stands in for a refused DICOM form
        int frameCount = 1;
        std::shared_ptr<const DicomDecoder::Object> object; // a multi-frame object, for its other frames
        qint64 bytes = 0;
        int pins = 0;
        std::list<QString>::iterator lru;
    };

    // The focus orders the eviction; it belongs to the owner and outlives the store.
    explicit PictureStore(const FocusWindow &focus);
    ~PictureStore();
    PictureStore(const PictureStore &) = delete;
    PictureStore &operator=(const PictureStore &) = delete;

    void setMaxEntries(int entries);
    int maxEntries() const { return m_maxEntries; }
    void setMaxBytes(qint64 bytes);
    qint64 maxBytes() const { return m_maxBytes; }

    int count() const { return int(m_entries.size()); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    // Bytes held by the pictures (pixels plus the bookkeeping of each entry).
    qint64 bytes() const { return m_bytes; }
    bool contains(const QString &url) const { return m_entries.contains(url); }
    // The bytes this store may hold: its own bound, or what the process budget leaves it.
    qint64 room() const;

    // A hit: the entry becomes the most recently used and gains a pin. Null when absent.
    const Entry *take(const QString &url);
    // Keeps a decoded picture, held by pins requests. Evicts nothing: see evict().
    void add(const QString &url, const DecodedPicture &result, const QString &notDiagnostic, int pins);
    void unpin(const QString &url);
    // The opened multi-frame object at an address, while an entry holds it.
    std::shared_ptr<const DicomDecoder::Object> object(const QString &address) const {
        return m_objects.value(address).lock();
    }

    // Drops pictures past this store's own bounds, keeping those in the focus windows.
    void evict();
    // Drops every picture that no request holds.
    void clear();

    void setCovered(bool covered) { m_covered = covered; }
    bool isCovered() const { return m_covered; }

    // The budget shared by every store of the process.
    static void setProcessBudget(qint64 bytes);
    static qint64 processBudget();
    static qint64 processBytes();
    // Past the budget, unheld pictures go: covered stores first, the oldest first.
    static void enforceProcessBudget();
    // clear() on every store of the process.
    static void clearAll();

private:
    QStringList evictionOrder() const;
    qint64 evictUnheld(qint64 wanted); // returns the bytes freed
    qint64 drop(const QString &url);

    const FocusWindow &m_focus;
    int m_maxEntries = kDefaultMaxEntries;
    qint64 m_maxBytes = kDefaultMaxBytes;
    QHash<QString, Entry> m_entries;
    std::list<QString> m_lru; // most recently used first
    qint64 m_bytes = 0;
    // The opened multi-frame objects, by address, while an entry holds them.
    QHash<QString, std::weak_ptr<const DicomDecoder::Object>> m_objects;
    bool m_covered = false;
};

} // namespace mirelo

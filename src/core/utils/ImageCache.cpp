#include "utils/ImageCache.h"

#include "dicom/DicomDecoder.h"
#include "dicom/DicomSlice.h"
#include "dicom/WindowLut.h"
#include "images/ImageTransport.h"
#include "utils/Network.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QLoggingCategory>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>
#include <mutex>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace mirelo {

// An object the transfer lets through is one the decoder reads.
static_assert(ImageCache::kMaxImageBytes == DicomDecoder::kMaxInputBytes);

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcCache, "mirelo.cache")

namespace {
// Bookkeeping of one entry beyond its pixels: the entry, its key and its place in the LRU list.
qint64 entryOverhead(const QString &url) {
    // The URL text is counted twice, as list item and as hash key, at two bytes a character: 100
    // characters add 400 bytes.
    return qint64(sizeof(QImage) + 64 + 2 * sizeof(void *) * 3 + url.size() * 2 * 2);
}

// What a DICOM entry holds: its stored values, the slice and its texts and windows.
qint64 sliceBytes(const DicomSlice &s) {
    // Capacities are counted rather than sizes, since the reserved memory is what is really held;
    // a QChar takes two bytes.
    qint64 texts = 0;
    for (const QString *t : {&s.modality, &s.patientName, &s.seriesDescription})
        texts += t->capacity() * 2;
    for (const WindowLevel &w : s.windows)
        texts += qint64(sizeof(WindowLevel)) + w.name.capacity() * 2;
    return s.storedValues.capacity() + qint64(sizeof(DicomSlice)) + texts;
}

// Runs a functor on the UI thread; the cache it names is checked there, where it lives.
template<typename F> void onUiThread(F &&f) {
    // Without an application object the call is dropped. The queued connection also means the
    // functor runs on a later turn, even when posted from the UI thread itself.
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::forward<F>(f), Qt::QueuedConnection);
}
} // namespace

ImageRequest::ImageRequest(ImageCache *cache, QString url)
    : m_cache(cache)
    , m_url(std::move(url)) {}

// Gives back the pin that complete() took over. m_cache is a QPointer, so a request that outlives
// its cache finds it null and has nothing to release.
ImageRequest::~ImageRequest() {
    if (m_pinned && m_cache)
        m_cache->unpin(m_url);
}

void ImageRequest::complete(const QImage &image, std::shared_ptr<const DicomSlice> slice,
                            const QString &notDiagnostic, int frameCount) {
    m_state = Complete;
    m_frameCount = frameCount;
    m_image = image;
    m_slice = std::move(slice);
    m_notDiagnostic = notDiagnostic;
    m_pinned = true;
}

QImage ImageRequest::image() const {
    if (!m_slice)
        return m_image;
    return WindowLut(*m_slice, WindowLevel::initialFor(*m_slice), false).apply(*m_slice);
}

// Takes no pin and sends no signal; finish() emits failed() itself once every waiter has its
// state.
void ImageRequest::fail(const QString &error) {
    m_state = Failed;
    m_error = error;
}

namespace {
struct ProcessCaches {
    QList<ImageCache *> caches; // oldest first
    qint64 budget = ImageCache::kDefaultProcessBudget;
    bool diagnostic = false;
};
ProcessCaches &processCaches() {
    static ProcessCaches p;
    return p;
}
} // namespace

ImageCache::ImageCache(QObject *parent)
    : QObject(parent) {
    processCaches().caches.append(this);
#ifdef __GLIBC__
    // Pictures of a megabyte and more get mappings of their own, given back to the system when
    // the budget drops them. glibc's moving threshold would put them in the heap after the first
    // few were freed, and a heap keeps what was freed: 2000 pictures of 16 MB through a cache
    // holding 245 MB left the process at 373 MB (422 MB at its peak), 260 MB (276 MB) with this.
    static std::once_flag ownMappings;
    std::call_once(ownMappings, [] { mallopt(M_MMAP_THRESHOLD, 1 << 20); });
#endif
}

// Leaving the process list first keeps the budget code away from a cache being destroyed.
// cancelAll() then fails the requests still pending, so none waits for an answer that cannot come.
ImageCache::~ImageCache() {
    processCaches().caches.removeOne(this);
    cancelAll();
}

void ImageCache::setProcessBudget(qint64 bytes) {
    processCaches().budget = qMax<qint64>(1, bytes);
    enforceProcessBudget();
}

namespace {
int s_pictureDeadlineMs = ImageCache::kDefaultPictureDeadlineMs;
qint64 s_pictureDeadlineRate = ImageCache::kDefaultPictureDeadlineRate;
} // namespace

void ImageCache::setPictureDeadline(int floorMs, qint64 bytesPerSecond) {
    s_pictureDeadlineMs = floorMs;
    s_pictureDeadlineRate = bytesPerSecond;
}

qint64 ImageCache::processBudget() {
    return processCaches().budget;
}

qint64 ImageCache::processBytes() {
    qint64 total = 0;
    for (const ImageCache *c : std::as_const(processCaches().caches))
        total += c->m_bytes;
    return total;
}

void ImageCache::setDiagnosticQuality(bool on) {
    // Entries are keyed by URL alone, so a picture and a DICOM object of the same address share
    // one key. Without the clearing below, a hit would go on returning the form fetched before the
    // change.
    if (processCaches().diagnostic == on)
        return;
    processCaches().diagnostic = on;
    // The pictures kept in the other form go, except those a screen holds.
    for (ImageCache *c : std::as_const(processCaches().caches))
        c->clear();
}

bool ImageCache::diagnosticQuality() {
    return processCaches().diagnostic;
}

void ImageCache::setCovered(bool covered) {
    if (covered == m_covered)
        return;
    m_covered = covered;
    emit coveredChanged(covered);
    if (covered)
        enforceProcessBudget();
}

void ImageCache::enforceProcessBudget() {
    // With 600 MB held and a budget of 512, 88 must go: if the covered caches free 60, the others
    // are asked for the remaining 28. When everything left is pinned, the total stays above the
    // budget.
    qint64 over = processBytes() - processCaches().budget;
    // Covered screens first, the deepest (oldest) first; then the screens in view.
    for (const bool covered : {true, false}) {
        const QList<ImageCache *> caches = processCaches().caches;
        for (ImageCache *c : caches) {
            if (over <= 0)
                return;
            if (c->m_covered == covered)
                over -= c->evictUnheld(over);
        }
    }
}

QStringList ImageCache::evictionOrder() const {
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

qint64 ImageCache::drop(const QString &url) {
    const auto e = m_entries.find(url);
    if (e == m_entries.end())
        return 0;
    const qint64 bytes = e->bytes;
    m_bytes -= bytes;
    m_lru.erase(e->lru);
    m_entries.erase(e);
    return bytes;
}

qint64 ImageCache::evictUnheld(qint64 wanted) {
    qint64 freed = 0;
    // The pictures around the focus come last in the order: they are the next ones shown.
    for (const QString &url : evictionOrder()) {
        if (freed >= wanted)
            break;
        freed += drop(url);
    }
    return freed;
}

void ImageCache::setMaxEntries(int entries) {
    m_maxEntries = qMax(1, entries);
    evict();
}

void ImageCache::setMaxBytes(qint64 bytes) {
    m_maxBytes = qMax<qint64>(1, bytes);
    evict();
}

void ImageCache::setMaxConcurrentFetches(int fetches) {
    // A higher limit takes effect at once through pump(). A lower one stops nothing in flight; new
    // fetches wait until enough have ended.
    m_maxConcurrent = qMax(1, fetches);
    pump();
}

ImageRequestPtr ImageCache::request(const QString &url) {
    ImageRequestPtr r(new ImageRequest(this, url), &QObject::deleteLater);
    const auto hit = m_entries.find(url);
    if (hit != m_entries.end()) {
        m_lru.splice(m_lru.begin(), m_lru, hit->lru);
        ++hit->pins;
        r->complete(hit->image, hit->slice, hit->notDiagnostic, hit->frameCount);
        return r;
    }
    const auto [address, frame] = splitFrameUrl(url);
    auto source = resolve(address);
    if (!source) {
        r->fail(source.error());
        return r;
    }
    auto it = m_fetches.find(url);
    if (it == m_fetches.end()) {
        Fetch fetch;
        fetch.source = source.value();
        fetch.frame = frame;
        it = m_fetches.insert(url, fetch);
        m_queue.push_back(url);
        m_queueUnsorted = m_queueUnsorted || !m_focus.isEmpty();
    }
    it->waiters.append(r.data());
    schedulePump();
    return r;
}

void ImageCache::setFocus(const QStringList &urls, int current, int direction) {
    if (urls != m_focus.urls())
        m_windowed = false; // another series: it may fit
    m_focus.set(urls, current, direction);
    m_queueUnsorted = true;
    prefetchWindow();
}

bool ImageCache::isFull() const {
    if (m_entries.isEmpty())
        return false;
    // The pictures under way count at the size of those held.
    const qint64 perPicture = m_bytes / m_entries.size();
    const qint64 room = std::min(m_maxBytes, processCaches().budget - (processBytes() - m_bytes));
    const qsizetype series = m_focus.urls().size();
    // A series that cannot fit keeps room for a window's worth besides: the pictures the screens
    // hold for a moment, and the window when it moves, must not push out what came.
    const bool fits = series <= m_maxEntries && series * perPicture <= room;
    const int margin = fits ? 0 : m_focus.ahead() + m_focus.behind();
    // Started and not in yet: downloading, or decoding after its download gave its slot back.
    const qint64 coming = qint64(m_started + 1 + margin) * perPicture;
    return m_entries.size() + m_started + 1 + margin > m_maxEntries || m_bytes + coming > room;
}

void ImageCache::prefetchWindow() {
    const QStringList &urls = m_focus.urls();
    if (urls.isEmpty())
        return;
    const int count = int(urls.size());
    const int current = std::clamp(m_focus.current(), 0, count - 1);
    bool queued = false;
    // Ahead first, then behind: the queue is sorted by the focus anyway.
    for (int d = -m_focus.behind(); d <= m_focus.ahead(); ++d) {
        const int i = current + m_focus.direction() * d;
        if (i < 0 || i >= count)
            continue;
        const QString &url = urls.at(i);
        if (url.isEmpty() || m_entries.contains(url) || m_fetches.contains(url))
            continue;
        // A frame of a multi-frame object is fetched as request() does: the object at its address.
        const auto [address, frame] = splitFrameUrl(url);
        const auto source = resolve(address);
        if (!source)
            continue;
        Fetch f;
        f.source = source.value();
        f.frame = frame;
        f.prefetch = true;
        m_fetches.insert(url, f);
        m_queue.push_back(url);
        queued = true;
    }
    if (queued || !m_queue.empty())
        schedulePump();
}

void ImageCache::setFocusWindow(int ahead, int behind) {
    m_focus.setSizes(ahead, behind);
    if (!m_focus.urls().isEmpty())
        setFocus(m_focus.urls(), m_focus.current(), m_focus.direction());
}

QStringList ImageCache::queuedUrls() const {
    std::deque<QString> queue = m_queue;
    if (m_queueUnsorted && !m_focus.isEmpty()) {
        const int unranked = m_focus.rankedCount();
        std::stable_sort(queue.begin(), queue.end(), [this, unranked](const QString &a, const QString &b) {
            return m_focus.rank(a, unranked) < m_focus.rank(b, unranked);
        });
    }
    QStringList out;
    QSet<QString> seen;
    for (const QString &url : queue) {
        const auto it = m_fetches.constFind(url);
        if (it != m_fetches.cend() && !it->started && !seen.contains(url)) {
            seen.insert(url);
            out << url;
        }
    }
    return out;
}

void ImageCache::schedulePump() {
    // Many requests made in one turn share a single posted call.
    if (m_pumpScheduled)
        return;
    m_pumpScheduled = true;
    // A later turn: the requests a screen makes in one go are all queued, and ordered, before
    // the first fetch starts.
    QMetaObject::invokeMethod(this, &ImageCache::pump, Qt::QueuedConnection);
}

void ImageCache::sortQueue() {
    m_queueUnsorted = false;
    if (m_focus.isEmpty())
        return;
    const int unranked = m_focus.rankedCount();
    std::stable_sort(m_queue.begin(), m_queue.end(), [this, unranked](const QString &a, const QString &b) {
        return m_focus.rank(a, unranked) < m_focus.rank(b, unranked);
    });
}

void ImageCache::pump() {
    m_pumpScheduled = false;
    if (m_queueUnsorted)
        sortQueue();
    while (m_running < m_maxConcurrent && !m_queue.empty()) {
        const QString url = m_queue.front();
        auto it = m_fetches.find(url);
        if (it == m_fetches.end() || it->started) {
            m_queue.pop_front();
            continue;
        }
        // Nobody waits any more (or the focus went past a prefetch): not worth fetching.
        it->waiters.removeAll(nullptr);
        if (it->waiters.isEmpty() && (!it->prefetch || !m_focus.inWindow(url))) {
            m_queue.pop_front();
            m_fetches.erase(it);
            continue;
        }
        // The queue is in focus order: past the windows, a full cache waits for the focus. Once
        // the series proved larger than the cache, only the windows are fetched: a picture
        // fetched further ahead would be pushed out before the scroll reaches it.
        if (!m_focus.isEmpty() && !m_focus.inWindow(url) && (m_windowed || isFull())) {
            m_windowed = true;
            break;
        }
        m_queue.pop_front();
        start(url, *it);
    }
}

void ImageCache::start(const QString &url, Fetch &fetch) {
    fetch.started = true;
    fetch.holdsSlot = true;
    ++m_running;
    ++m_started;
    if (fetch.source.isLocal()) {
        const QString path = fetch.source.localPath;
        decodeLater(url, [path] { return decodeFile(path); });
        return;
    }
    fetch.dicom = diagnosticQuality() && isWadoUri(fetch.source.networkUrl);
    // Another frame of an object already here: decoded from it, nothing fetched.
    if (fetch.frame > 1) {
        if (const auto object = m_objects.value(splitFrameUrl(url).first).lock()) {
            const int frame = fetch.frame;
            decodeLater(url, [object, frame] { return Decoded::frameOf(object, frame); });
            return;
        }
    }
    download(url, fetch);
}

void ImageCache::download(const QString &url, Fetch &fetch) {
    ImageTransport::Options options;
    options.url = fetch.dicom ? dicomAddress(fetch.source.networkUrl) : fetch.source.networkUrl;
    // Reading the system's authorities costs memory and time: only https needs them.
    if (options.url.scheme() == u"https"_s)
        options.caBundle = ImageTransport::trustedAuthorities();
    options.idleTimeoutMs = Network::transferTimeout();
    options.maxBytes = kMaxImageBytes;
    options.deadlineMs = s_pictureDeadlineMs;
    options.deadlineBytesPerSecond = s_pictureDeadlineRate;
    const quint64 generation = m_generation;
    const QPointer<ImageCache> self(this);
    const bool dicom = fetch.dicom;
    const int frame = fetch.frame;
    // The outcome arrives on the network thread: the body goes to a decoder on the pool from
    // there, and the UI thread hears twice, when the download ends (its slot goes to the next
    // fetch) and when the picture is decoded.
    fetch.transfer = ImageTransport::instance().start(
        options, [self, url, generation, dicom, frame](quint64 transfer, ImageTransport::Outcome &&outcome) {
            // A server that answers the DICOM form with an HTTP error (406: only JPEG for this
            // object, or no DICOM at all) is asked for the picture at the address handed out.
            if (dicom && outcome.status >= 400) {
                const QString why =
                    u"the server does not send the DICOM object (HTTP %1)"_s.arg(outcome.status);
                onUiThread([self, url, generation, transfer, why] {
                    if (self && self->m_generation == generation)
                        self->onRefused(url, transfer, why);
                });
                return;
            }
            onUiThread([self, url, transfer] {
                if (self)
                    self->onDownloaded(url, transfer);
            });
            auto deliver = [self, url, generation, transfer](const Decoded &result) {
                onUiThread([self, url, generation, transfer, result] {
                    if (self && self->m_generation == generation)
                        self->onDecoded(url, transfer, result);
                });
            };
            if (!outcome.error.isEmpty()) {
                deliver(Decoded::failure(outcome.error));
                return;
            }
            QThreadPool::globalInstance()->start([deliver, dicom, frame, body = std::move(outcome.body)] {
                deliver(dicom ? decodeDiagnostic(body, frame) : decode(body));
            });
        });
}

void ImageCache::onRefused(const QString &url, quint64 transfer, const QString &why) {
    auto it = m_fetches.find(url);
    if (it == m_fetches.end() || it->transfer != transfer)
        return;
    qCDebug(lcCache) << "the DICOM form cannot be shown; the picture is asked for instead:" << why;
    it->dicom = false;
    it->notDiagnostic = why;
    if (!it->holdsSlot) { // the DICOM form's download gave its slot back when it ended
        it->holdsSlot = true;
        ++m_running;
    }
    download(url, *it);
}

void ImageCache::onDownloaded(const QString &url, quint64 transfer) {
    auto it = m_fetches.find(url);
    // The id tells this download from a later one for the same URL, started after a cancel or a
    // refusal. The slot flag keeps m_running from being lowered twice.
    if (it == m_fetches.end() || it->transfer != transfer || !it->holdsSlot)
        return;
    it->holdsSlot = false;
    --m_running;
    pump();
}

void ImageCache::onDecoded(const QString &url, quint64 transfer, const Decoded &result) {
    auto it = m_fetches.find(url);
    if (it == m_fetches.end() || it->transfer != transfer)
        return;
    // A DICOM form that came but cannot be shown gives way to the picture, as a refused one does:
    // a picture is never lost for asking for the better form.
    if (it->dicom && result.dicomRefused) {
        onRefused(url, transfer, result.error);
        return;
    }
    if (it->dicom && result.pictureInstead && it->notDiagnostic.isEmpty())
        it->notDiagnostic = u"the server sent a picture in place of the DICOM object"_s;
    if (!it->notDiagnostic.isEmpty() && !result.error.isEmpty()) {
        // Neither form can be shown: both reasons count.
        Decoded both = result;
        both.error = it->notDiagnostic + u"; the picture form: "_s + result.error;
        finish(url, both);
        return;
    }
    finish(url, result);
}

// Local work has no transfer id, so the generation alone tells whether its result is still wanted.
// The watcher is a child of the cache: if the cache goes first, the finished signal reaches nobody
// and the result is dropped.
void ImageCache::decodeLater(const QString &url, std::function<Decoded()> work) {
    auto *watcher = new QFutureWatcher<Decoded>(this);
    const quint64 generation = m_generation;
    connect(watcher, &QFutureWatcher<Decoded>::finished, this, [this, watcher, url, generation] {
        watcher->deleteLater();
        if (generation == m_generation)
            finish(url, watcher->result());
    });
    watcher->setFuture(QtConcurrent::run(std::move(work)));
}

void ImageCache::finish(const QString &url, const Decoded &result) {
    auto it = m_fetches.find(url);
    if (it == m_fetches.end())
        return;
    const Fetch fetch = *it;
    m_fetches.erase(it);
    if (fetch.holdsSlot)
        --m_running;
    if (fetch.started)
        --m_started;
    QList<ImageRequest *> waiters;
    for (const QPointer<ImageRequest> &w : fetch.waiters) {
        if (w && w->isPending())
            waiters.append(w);
    }
    if (!result.error.isEmpty()) {
        qCDebug(lcCache) << "fetch failed:" << result.error;
        for (ImageRequest *w : waiters)
            w->fail(result.error);
        for (ImageRequest *w : waiters)
            emit w->failed(result.error);
    } else {
        Entry e;
        e.image = result.image;
        e.slice = result.slice;
        e.notDiagnostic = fetch.notDiagnostic;
        e.frameCount = result.frameCount;
        e.object = result.object;
        e.bytes = result.image.sizeInBytes() + entryOverhead(url);
        if (result.slice)
            e.bytes += sliceBytes(*result.slice);
        if (result.object) {
            // The opened object counts once, against the entry that brought it.
            const QString address = splitFrameUrl(url).first;
            if (m_objects.value(address).lock() != result.object) {
                m_objects.insert(address, result.object);
                e.bytes += DicomDecoder::objectBytes(*result.object);
            }
        }
        e.pins = int(waiters.size());
        m_lru.push_front(url);
        e.lru = m_lru.begin();
        m_bytes += e.bytes;
        m_entries.insert(url, e);
        for (ImageRequest *w : waiters)
            w->complete(result.image, result.slice, fetch.notDiagnostic, result.frameCount);
        evict();
        enforceProcessBudget();
        for (ImageRequest *w : waiters)
            emit w->completed();
    }
    pump();
}

void ImageCache::unpin(const QString &url) {
    auto it = m_entries.find(url);
    if (it == m_entries.end())
        return;
    if (it->pins > 0)
        --it->pins;
    // A cache held above its limits by pinned pictures shrinks here as the pins go. Only its own
    // limits are applied; the process budget is checked when a fetch succeeds, a screen becomes
    // covered or the budget is set.
    evict();
}

void ImageCache::evict() {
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

void ImageCache::cancelAll() {
    ++m_generation;
    const QHash<QString, Fetch> fetches = std::exchange(m_fetches, {});
    m_queue.clear();
    m_running = 0;
    m_started = 0;
    for (const Fetch &f : fetches) {
        if (f.transfer)
            ImageTransport::instance().cancel(f.transfer);
        for (const QPointer<ImageRequest> &w : f.waiters) {
            if (w && w->isPending())
                w->fail(u"cancelled"_s);
        }
    }
}

// Pinned entries keep their place in the LRU order, and fetches are not touched.
void ImageCache::clear() {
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

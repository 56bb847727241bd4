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
// Runs a functor on the UI thread; the cache it names is checked there, where it lives.
template<typename F> void onUiThread(F &&f) {
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::forward<F>(f), Qt::QueuedConnection);
}
} // namespace

ImageRequest::ImageRequest(ImageCache *cache, QString url)
    : m_cache(cache)
    , m_url(std::move(url)) {}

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

void ImageRequest::fail(const QString &error) {
    m_state = Failed;
    m_error = error;
}

namespace {
bool s_diagnostic = false;
} // namespace

ImageCache::ImageCache(QObject *parent)
    : QObject(parent) {
#ifdef __GLIBC__
    // Pictures of a megabyte and more get mappings of their own, given back to the system when
    // the budget drops them. glibc's moving threshold would put them in the heap after the first
    // few were freed, and a heap keeps what was freed: 2000 pictures of 16 MB through a cache
    // holding 245 MB left the process at 373 MB (422 MB at its peak), 260 MB (276 MB) with this.
    static std::once_flag ownMappings;
    std::call_once(ownMappings, [] { mallopt(M_MMAP_THRESHOLD, 1 << 20); });
#endif
}

ImageCache::~ImageCache() {
    cancelAll();
}

namespace {
int s_pictureDeadlineMs = ImageCache::kDefaultPictureDeadlineMs;
qint64 s_pictureDeadlineRate = ImageCache::kDefaultPictureDeadlineRate;
} // namespace

void ImageCache::setPictureDeadline(int floorMs, qint64 bytesPerSecond) {
    s_pictureDeadlineMs = floorMs;
    s_pictureDeadlineRate = bytesPerSecond;
}

void ImageCache::setDiagnosticQuality(bool on) {
    if (s_diagnostic == on)
        return;
    s_diagnostic = on;
    // The pictures kept in the other form go, except those a screen holds.
    PictureStore::clearAll();
}

bool ImageCache::diagnosticQuality() {
    return s_diagnostic;
}

void ImageCache::setCovered(bool covered) {
    if (covered == m_store.isCovered())
        return;
    m_store.setCovered(covered);
    emit coveredChanged(covered);
    if (covered)
        PictureStore::enforceProcessBudget();
}

void ImageCache::setMaxEntries(int entries) {
    m_store.setMaxEntries(entries);
}

void ImageCache::setMaxBytes(qint64 bytes) {
    m_store.setMaxBytes(bytes);
}

void ImageCache::setMaxConcurrentFetches(int fetches) {
    m_maxConcurrent = qMax(1, fetches);
    pump();
}

ImageRequestPtr ImageCache::request(const QString &url) {
    ImageRequestPtr r(new ImageRequest(this, url), &QObject::deleteLater);
    if (const PictureStore::Entry *hit = m_store.take(url)) {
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
        m_queue.push(url);
        if (!m_focus.isEmpty())
            m_queue.markUnsorted();
    }
    it->waiters.append(r.data());
    schedulePump();
    return r;
}

void ImageCache::setFocus(const QStringList &urls, int current, int direction) {
    if (urls != m_focus.urls())
        m_windowed = false; // another series: it may fit
    m_focus.set(urls, current, direction);
    m_queue.markUnsorted();
    prefetchWindow();
}

bool ImageCache::isFull() const {
    if (m_store.isEmpty())
        return false;
    // The pictures under way count at the size of those held.
    const qint64 perPicture = m_store.bytes() / m_store.count();
    const qint64 room = m_store.room();
    const qsizetype series = m_focus.urls().size();
    // A series that cannot fit keeps room for a window's worth besides: the pictures the screens
    // hold for a moment, and the window when it moves, must not push out what came.
    const bool fits = series <= m_store.maxEntries() && series * perPicture <= room;
    const int margin = fits ? 0 : m_focus.ahead() + m_focus.behind();
    // Started and not in yet: downloading, or decoding after its download gave its slot back.
    const qint64 coming = qint64(m_started + 1 + margin) * perPicture;
    return m_store.count() + m_started + 1 + margin > m_store.maxEntries() || m_store.bytes() + coming > room;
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
        if (url.isEmpty() || m_store.contains(url) || m_fetches.contains(url))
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
        m_queue.push(url);
        queued = true;
    }
    if (queued || !m_queue.isEmpty())
        schedulePump();
}

void ImageCache::setFocusWindow(int ahead, int behind) {
    m_focus.setSizes(ahead, behind);
    if (!m_focus.urls().isEmpty())
        setFocus(m_focus.urls(), m_focus.current(), m_focus.direction());
}

QStringList ImageCache::queuedUrls() const {
    QStringList out;
    QSet<QString> seen;
    for (const QString &url : m_queue.ordered()) {
        const auto it = m_fetches.constFind(url);
        if (it != m_fetches.cend() && !it->started && !seen.contains(url)) {
            seen.insert(url);
            out << url;
        }
    }
    return out;
}

void ImageCache::schedulePump() {
    if (m_pumpScheduled)
        return;
    m_pumpScheduled = true;
    // A later turn: the requests a screen makes in one go are all queued, and ordered, before
    // the first fetch starts.
    QMetaObject::invokeMethod(this, &ImageCache::pump, Qt::QueuedConnection);
}

void ImageCache::pump() {
    m_pumpScheduled = false;
    m_queue.sortIfNeeded();
    while (m_running < m_maxConcurrent && !m_queue.isEmpty()) {
        const QString url = m_queue.front();
        auto it = m_fetches.find(url);
        if (it == m_fetches.end() || it->started) {
            m_queue.pop();
            continue;
        }
        // Nobody waits any more (or the focus went past a prefetch): not worth fetching.
        it->waiters.removeAll(nullptr);
        if (it->waiters.isEmpty() && (!it->prefetch || !m_focus.inWindow(url))) {
            m_queue.pop();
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
        m_queue.pop();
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
        if (const auto object = m_store.object(splitFrameUrl(url).first)) {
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
        m_store.add(url, result, fetch.notDiagnostic, int(waiters.size()));
        for (ImageRequest *w : waiters)
            w->complete(result.image, result.slice, fetch.notDiagnostic, result.frameCount);
        m_store.evict();
        PictureStore::enforceProcessBudget();
        for (ImageRequest *w : waiters)
            emit w->completed();
    }
    pump();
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

void ImageCache::clear() {
    m_store.clear();
}

} // namespace mirelo

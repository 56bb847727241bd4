// ImageCache: pictures by URL for the boards and the series viewers. A request says whether it
// is complete and signals completion or failure on the UI thread; a hit is complete at once.
// Bounded by a number of entries and by bytes, least recently used first, and never drops a
// picture that a live request holds (the screens keep the requests of what they show).
// Fetches run concurrently through ImageTransport (libcurl, kept-alive connections shared by every
// cache, HTTP/2 when the server offers it); each body goes from the network thread straight to a
// decoder on the thread pool. Only JPEG and PNG pictures are accepted, told by their content, and
// in diagnostic quality the DICOM objects of WADO addresses, kept as their stored values.
// Only http and https URLs are read (a space, "|" or "\" in them is percent-encoded, as browsers
// do), and for the demo files under the samples folder (a URL beginning with "samples/" is taken
// relative to the install directory); anything else, or a path that leaves that folder, is refused.
// Fetches start on a later turn of the event loop, in the order of the focus when one is set
// (setFocus): the neighbourhood of the picture on screen first, so a series asked for in one go
// is served where the user looks rather than from its first image.
#pragma once

#include "dicom/DicomDecoder.h"
#include "images/FocusWindow.h"
#include "images/PictureAddress.h"
#include "images/PictureDecoder.h"
#include "utils/Result.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QUrl>

#include <deque>
#include <list>
#include <memory>

namespace mirelo {

class DicomSlice;
class ImageCache;

class ImageRequest : public QObject {
    Q_OBJECT
public:
    ~ImageRequest() override;

    QString url() const { return m_url; }
    bool isComplete() const { return m_state == Complete; }
    bool isFailed() const { return m_state == Failed; }
    bool isPending() const { return m_state == Pending; }
    // The picture once complete; a null image otherwise. For a DICOM object, the picture in its
    // first window (the whole range of its values when it has none), drawn at each call: the
    // cache keeps the stored values only.
    QImage image() const;
    // The decoded DICOM object behind this picture (fetched as application/dicom); null otherwise.
    std::shared_ptr<const DicomSlice> slice() const { return m_slice; }
    QString errorString() const { return m_error; }
    // Why the picture is not of diagnostic quality though diagnostic quality was asked for: the
    // DICOM form was refused by the server or could not be shown, and the server's picture came
    // in its place. Empty for a DICOM object, and whenever diagnostic quality was not asked for.
    QString notDiagnosticReason() const { return m_notDiagnostic; }
    // The frames of the DICOM object behind this picture (1 for a single picture): frame k of
    // it is asked for at ImageCache::frameUrl(url, k).
    int frameCount() const { return m_frameCount; }

signals:
    // Sent once, on the UI thread, for an outcome that comes after request() returned. A hit or a
    // refused URL is decided inside request(): check isComplete() / isFailed() first.
    void completed();
    void failed(const QString &error);

private:
    friend class ImageCache;
    ImageRequest(ImageCache *cache, QString url);
    void complete(const QImage &image, std::shared_ptr<const DicomSlice> slice, const QString &notDiagnostic,
                  int frameCount);
    void fail(const QString &error);

    enum State { Pending, Complete, Failed };
    QPointer<ImageCache> m_cache;
    QString m_url;
    QImage m_image;
    std::shared_ptr<const DicomSlice> m_slice;
    QString m_error;
    QString m_notDiagnostic;
    int m_frameCount = 1;
    State m_state = Pending;
    bool m_pinned = false;
};

using ImageRequestPtr = QSharedPointer<ImageRequest>;

class ImageCache : public QObject {
    Q_OBJECT
public:
    // Default byte budget: 256 MB, about 1000 grayscale 512 x 512 slices or 80 RGB pictures of
    // 1024 x 768 (4 bytes a pixel): what a tablet can spare for one series without being killed.
    static constexpr qint64 kDefaultMaxBytes = 256LL * 1024 * 1024;
    static constexpr int kDefaultMaxEntries = 200;
    // Fetches in flight at once; HTTP/1.1 servers get up to six connections from Qt.
    static constexpr int kDefaultMaxConcurrentFetches = 6;
    // A single picture larger than this is refused.
    static constexpr qint64 kMaxImageBytes = 64LL * 1024 * 1024;
    // Each picture must arrive within 30 s plus the time its announced size takes at 64 KB/s
    // (17 minutes for the largest): a server that trickles just above the minimum rate would
    // otherwise hold a fetch slot for ever, and six such pictures stop every other fetch.
    static constexpr int kDefaultPictureDeadlineMs = 30000;
    static constexpr qint64 kDefaultPictureDeadlineRate = 64 * 1024;
    // For every cache of the process, for the fetches that start afterwards (a test's short
    // bound). UI thread only.
    static void setPictureDeadline(int floorMs, qint64 bytesPerSecond);

    explicit ImageCache(QObject *parent = nullptr);
    ~ImageCache() override;

    void setMaxEntries(int entries);
    int maxEntries() const { return m_maxEntries; }
    void setMaxBytes(qint64 bytes);
    qint64 maxBytes() const { return m_maxBytes; }
    void setMaxConcurrentFetches(int fetches);

    // One budget for the pictures of every cache of the process (512 MB by default, what a phone
    // can spare): past it, the least recently used pictures that no request holds go first from
    // the caches of covered screens, then from the others. A picture a request holds (what a
    // screen shows) is never dropped. UI thread only.
    static constexpr qint64 kDefaultProcessBudget = 512LL * 1024 * 1024;
    static void setProcessBudget(qint64 bytes);
    static qint64 processBudget();
    // Bytes held by every cache of the process.
    static qint64 processBytes();
    // A covered screen (another one lies above it) gives up its pictures first; the pictures
    // shown from this cache let go of their pixels while it is covered (coveredChanged).
    void setCovered(bool covered);
    bool isCovered() const { return m_covered; }

    // Diagnostic quality, for every cache of the process (off by default): a WADO-URI address
    // (requestType=WADO with studyUID, seriesUID and objectUID) is then asked for the DICOM
    // object itself, and the JPEG is taken when the server refuses it or when the object cannot
    // be shown (the request then says why, notDiagnosticReason). Other addresses are read
    // as always. Applies to the fetches that start afterwards; a change drops the pictures kept
    // in the other form that no request holds. UI thread only.
    static void setDiagnosticQuality(bool on);
    static bool diagnosticQuality();

    ImageRequestPtr request(const QString &url);

    // The address of frame k (from 1) of the DICOM object at url: url itself for the first, a
    // suffix of ours for the others (never sent: the object is fetched once at url, kept opened
    // while one of its frames is cached, and each frame decoded when it is asked for).
    static QString frameUrl(const QString &url, int frame) { return PictureAddress::frameUrl(url, frame); }
    // The object's address and the frame (from 1) of a frame address.
    static std::pair<QString, int> splitFrameUrl(const QString &url) {
        return PictureAddress::splitFrameUrl(url);
    }

signals:
    // Sent when setCovered changes the state, before the budget takes the pictures let go of.
    void coveredChanged(bool covered);

public:
    // Priority of the fetches not yet started. urls is the series in display order, current the
    // index shown, direction the way the user scrolls (+1 towards the end, -1 towards the start,
    // 0 taken as +1). Queued fetches then start with the current picture, then the window ahead
    // in the direction of scrolling, then the window behind, then the rest, nearest first.
    // URLs outside the list come after, in the order asked. Fetches in flight are not touched.
    // An empty list removes the focus (first asked, first fetched).
    // A series larger than the cache is scrubbed through a window: the pictures of the two
    // windows that the cache no longer holds are fetched again (the one ahead first), and while
    // the cache is full, fetches outside the windows wait until the focus comes near them rather
    // than push out the pictures around the one shown.
    void setFocus(const QStringList &urls, int current, int direction);
    static constexpr int kDefaultFocusAhead = FocusWindow::kDefaultAhead;
    static constexpr int kDefaultFocusBehind = FocusWindow::kDefaultBehind;
    // Sizes of the two windows, in pictures (0 or more).
    void setFocusWindow(int ahead, int behind);
    // The priority order of setFocus: indices 0..count-1, highest priority first. The rest
    // alternates one further in the direction of scrolling and one further against it.
    static QList<int> focusOrder(int count, int current, int direction, int ahead, int behind) {
        return FocusWindow::order(count, current, direction, ahead, behind);
    }

    int count() const { return int(m_entries.size()); }
    // Bytes held by the cached pictures (pixels plus the bookkeeping of each entry).
    qint64 bytes() const { return m_bytes; }
    bool contains(const QString &url) const { return m_entries.contains(url); }
    // Fetches queued or running.
    int pendingCount() const { return int(m_fetches.size()); }
    // Fetches not started yet, in the order they will start.
    QStringList queuedUrls() const;

    // Abandons every fetch; the requests still pending become failed, without a signal.
    void cancelAll();
    // Drops every cached picture that no live request holds.
    void clear();

    // Where a URL is read from: a network URL, or a local file under the samples folder. An error
    // says why the URL is refused.
    using Source = PictureSource;
    static Result<Source> resolve(const QString &url) { return PictureAddress::resolve(url); }

private:
    friend class ImageRequest;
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
    struct Fetch {
        Source source;
        QList<QPointer<ImageRequest>> waiters;
        quint64 transfer = 0; // the transport's id while downloading
        bool started = false;
        bool holdsSlot = false; // counts against the fetches in flight
        bool dicom = false;     // the DICOM object is asked for, not the picture
        bool prefetch = false;  // asked for by the focus window, kept without a waiter
        QString notDiagnostic;  // why the DICOM form gave way to the picture
        int frame = 1;          // the frame of a DICOM object asked for (from 1)
    };

public:
    // The decoders and the addresses, kept here for the callers of the cache.
    using Decoded = DecodedPicture;
    static Decoded decode(const QByteArray &data) { return PictureDecoder::decode(data); }
    static Decoded decodeDiagnostic(const QByteArray &data, int frame = 1) {
        return PictureDecoder::decodeDiagnostic(data, frame);
    }
    static bool isWadoUri(const QUrl &url) { return PictureAddress::isWadoUri(url); }
    static QUrl dicomAddress(const QUrl &url) { return PictureAddress::dicomAddress(url); }

private:
    static Decoded decodeFile(const QString &path) { return PictureDecoder::decodeFile(path); }

    void pump();
    void schedulePump();
    void prefetchWindow();
    // Whether one more picture would push others out (bytes, entries or the process budget).
    bool isFull() const;
    void sortQueue();
    void start(const QString &url, Fetch &fetch);
    void download(const QString &url, Fetch &fetch);
    void onRefused(const QString &url, quint64 transfer, const QString &why);
    void onDownloaded(const QString &url, quint64 transfer);
    void onDecoded(const QString &url, quint64 transfer, const Decoded &result);
    void decodeLater(const QString &url, std::function<Decoded()> work);
    void finish(const QString &url, const Decoded &result);
    void unpin(const QString &url);
    void evict();
    qint64 evictUnheld(qint64 wanted); // drops pictures no request holds; returns bytes freed
    QStringList evictionOrder() const;
    qint64 drop(const QString &url);
    static void enforceProcessBudget();

    int m_maxEntries = kDefaultMaxEntries;
    qint64 m_maxBytes = kDefaultMaxBytes;
    int m_maxConcurrent = kDefaultMaxConcurrentFetches;
    QHash<QString, Entry> m_entries;
    std::list<QString> m_lru; // most recently used first
    qint64 m_bytes = 0;
    QHash<QString, Fetch> m_fetches;
    // The opened multi-frame objects, by address, while an entry holds them.
    QHash<QString, std::weak_ptr<const DicomDecoder::Object>> m_objects;
    std::deque<QString> m_queue; // fetches not started, in the order they will start
    int m_running = 0;           // fetches holding a slot (downloading)
    int m_started = 0;           // fetches started and not finished (downloading or decoding)
    bool m_pumpScheduled = false;
    bool m_queueUnsorted = false;
    FocusWindow m_focus;
    bool m_windowed = false; // the focused series is larger than the cache: windows only
    bool m_covered = false;
    quint64 m_generation = 0; // cancelAll() makes late outcomes of abandoned work stale
};

} // namespace mirelo

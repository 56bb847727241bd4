// CachedPicture: the picture an image control shows and the state of its wait: nothing asked
// for, loading, ready, or failed. The picture comes from an ImageCache by URL (the request is
// followed until it completes or fails; a newer source replaces it) or is given directly (the
// pictures of the Icons table). Also draws the loading and failed looks shared by the image
// controls. UI thread only.
// While the cache it follows is covered (its screen lies under another), a picture from that
// cache lets go of its pixels and keeps only a preview of at most kPreviewEdge pixels a side: the
// cache alone holds the picture then, counted against the process's budget, which drops the
// pictures of covered screens first. Uncovered, it asks the cache again (a hit is shown at once)
// and shows the preview, scaled to the picture's size, until the picture is back.
#pragma once

#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QSharedPointer>

#include <functional>
#include <memory>

class QPainter;

namespace mirelo {

class DicomSlice;
class ImageCache;
class ImageRequest;

class CachedPicture : public QObject {
    Q_OBJECT
public:
    enum class State { Empty, Loading, Ready, Failed };
    Q_ENUM(State)

    explicit CachedPicture(QObject *parent = nullptr);
    ~CachedPicture() override;

    // Asks the cache for url and shows what it gives: at once when the cache holds it, after
    // its completion otherwise.
    void setSource(ImageCache *cache, const QString &url);
    QString source() const { return m_source; }
    // A picture given directly; the source is cleared.
    void setImage(const QImage &image);
    void setPixmap(const QPixmap &pixmap);
    // A decoded DICOM object given directly; the picture is drawn in its first window.
    void setSlice(std::shared_ptr<const DicomSlice> slice);
    void clear();

    // Pictures longer than edge pixels on a side are kept scaled down to it, without their DICOM
    // values (a thumbnail needs no more: the cache holds the picture itself); 0, the default,
    // keeps them whole. A larger edge asks the cache again for a picture kept smaller.
    void setMaxPictureEdge(int edge);
    // A copy of image no longer than edge on a side (image itself when it is not), smoothed.
    static QImage scaledDown(const QImage &image, int edge);

    // The longer side of the preview kept while the picture is let go of.
    static constexpr int kPreviewEdge = 512;
    // Whether the picture is let go of (its cache is covered, or it is on its way back): image()
    // and slice() are null, pixmap() is the preview and pictureSize() the picture's own size.
    bool isReleased() const { return m_released; }
    // What the preview is made from when the picture is let go of: what the holder paints (its
    // window, its adjustment); the picture itself when unset.
    void setPreviewSource(std::function<QPixmap()> source) { m_previewSource = std::move(source); }

    State state() const { return m_state; }
    bool isReady() const { return m_state == State::Ready; }
    QImage image() const { return m_image; }
    // The DICOM object behind the picture (its stored values, to be windowed when painting); null
    // for a JPEG or PNG picture.
    std::shared_ptr<const DicomSlice> slice() const { return m_slice; }
    // The picture in the painting format, converted once per picture; the preview once let go of.
    const QPixmap &pixmap() const;
    QSize pictureSize() const;
    QString errorString() const { return m_error; }
    // Why the picture shown stands in for a DICOM object that could not be shown (the server's
    // picture came instead); empty otherwise.
    QString notDiagnosticReason() const { return m_notDiagnostic; }

    // The rectangle, inside target, of a picture of size fitted with its proportions kept and
    // centred.
    static QRectF fittedRect(const QSizeF &picture, const QRectF &target);
    // Draws the loading or failed look of a control over target (nothing for Empty and Ready);
    // a failure's reason, when given (as the failure gave it), goes under its word in the current
    // language where there is room.
    static void drawStateLook(QPainter &painter, const QRectF &target, State state,
                              const QString &reason = QString());

signals:
    // The state or the picture changed.
    void changed();
    // A picture is ready to be shown (each time one becomes ready).
    void ready();
    void failed(const QString &error);
    // The picture was let go of (its cache is covered): a holder drops what it drew from it.
    void released();

private:
    void onCacheCovered(bool covered);
    void release();
    void watchCache(ImageCache *cache);
    void dropPreview();
    void follow(const QSharedPointer<ImageRequest> &request);
    void onCompleted();
    void onFailed(const QString &error);
    void setState(State state);

    State m_state = State::Empty;
    QString m_source;
    QImage m_image;
    std::shared_ptr<const DicomSlice> m_slice;
    mutable QPixmap m_pixmap;
    QString m_error;
    QString m_notDiagnostic;
    QSharedPointer<ImageRequest> m_request;
    QPointer<ImageCache> m_cache; // the cache of the source, listened to for its covering
    int m_maxEdge = 0;
    bool m_scaled = false; // the picture kept is a smaller copy
    bool m_released = false;
    QSize m_releasedSize;
    QPixmap m_preview;
    std::function<QPixmap()> m_previewSource;
};

} // namespace mirelo

// CachedPicture: the picture an image control shows and the state of its wait: nothing asked
// for, loading, ready, or failed. The picture comes from an ImageCache by URL (the request is
// followed until it completes or fails; a newer source replaces it) or is given directly (the
// pictures of the Icons table). Also draws the loading and failed looks shared by the image
// controls. UI thread only.
#pragma once

#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QSharedPointer>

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

    State state() const { return m_state; }
    bool isReady() const { return m_state == State::Ready; }
    QImage image() const { return m_image; }
    // The DICOM object behind the picture (its stored values, to be windowed when painting); null
    // for a JPEG or PNG picture.
    std::shared_ptr<const DicomSlice> slice() const { return m_slice; }
    // The picture in the painting format, converted once per picture.
    const QPixmap &pixmap() const;
    QSize pictureSize() const { return m_pixmap.isNull() ? m_image.size() : m_pixmap.size(); }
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

private:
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
};

} // namespace mirelo

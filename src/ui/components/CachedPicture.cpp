/*
 * Holds one picture, fetched by URL through an ImageCache or handed over directly, and tells its
 * owner by signals when it changes. setSource() passes the cache's request to follow(), which ends
 * in onCompleted() or onFailed(), at once or later. While the cache is covered, a fetched picture
 * is swapped for a small preview and asked for again once uncovered. Pictures handed over directly
 * have no source and no cache, so they stay in full. The static functions at the end fit a picture
 * into a rectangle and draw the waiting and failed looks.
 */
#include "components/CachedPicture.h"

#include "utils/FailureReason.h"
#include "utils/LocalizedStrings.h"

#include "dicom/DicomSlice.h"
#include "dicom/WindowLut.h"
#include "skins/Palette.h"
#include "utils/ImageCache.h"

#include <QFontMetricsF>
#include <QPainter>

namespace mirelo {

using namespace Qt::StringLiterals;

CachedPicture::CachedPicture(QObject *parent)
    : QObject(parent) {}

CachedPicture::~CachedPicture() = default;

void CachedPicture::setSource(ImageCache *cache, const QString &url) {
    // The same URL while loading or ready is left alone, so repeated calls do not restart it;
    // after a failure the same call tries again.
    if (cache && url == m_source && m_state != State::Failed && m_state != State::Empty)
        return;
    m_source = url;
    m_error.clear();
    // Must precede follow(): a request that is already complete runs onCompleted() inside it,
    // which asks m_cache whether the screen is covered.
    watchCache(cache);
    if (!cache) {
        follow({});
        m_image = QImage();
        m_slice.reset();
        m_notDiagnostic.clear();
        m_pixmap = QPixmap();
        dropPreview();
        m_error = u"no image cache"_s;
        setState(State::Failed);
        emit failed(m_error);
        return;
    }
    follow(cache->request(url));
}

// Replaces the request being waited for; an empty one just stops waiting. A finished request is
// handled before this returns, so ready() or failed() can be emitted from within setSource().
void CachedPicture::follow(const QSharedPointer<ImageRequest> &request) {
    // Without this, a late answer for the previous URL would overwrite the newer picture.
    if (m_request)
        disconnect(m_request.get(), nullptr, this, nullptr);
    m_request = request;
    if (!request)
        return;
    if (request->isComplete()) {
        onCompleted();
    } else if (request->isFailed()) {
        onFailed(request->errorString());
    } else {
        // The picture shown so far stays until the new one is ready, so scrubbing never flashes
        // an empty area; the state says the wait.
        setState(State::Loading);
        connect(request.get(), &ImageRequest::completed, this, &CachedPicture::onCompleted);
        connect(request.get(), &ImageRequest::failed, this, &CachedPicture::onFailed);
    }
}

void CachedPicture::onCompleted() {
    if (!m_request)
        return;
    m_image = m_request->image();
    m_slice = m_request->slice();
    // With a limit of 1000, a 3000 x 2000 image is scaled to 1000 x 667, and its slice is dropped
    // so that no full-size data stays behind a reduced image.
    m_scaled = m_maxEdge > 0 && qMax(m_image.width(), m_image.height()) > m_maxEdge;
    if (m_scaled) {
        m_image = scaledDown(m_image, m_maxEdge);
        m_slice.reset();
    }
    m_notDiagnostic = m_request->notDiagnosticReason();
    disconnect(m_request.get(), nullptr, this, nullptr);
    m_request.reset();
    // Emptied so that pixmap() builds it anew from the new m_image.
    m_pixmap = QPixmap();
    dropPreview();
    m_error.clear();
    setState(State::Ready);
    emit ready();
    // A picture that arrives for a covered screen is let go of at once.
    if (m_cache && m_cache->isCovered())
        release();
}

// Zero means no limit. Raising the limit, say from 512 to 1024, fetches a reduced picture again,
// since its lost pixels cannot be scaled back. Lowering it leaves the present picture alone. A
// pending or released picture needs no fetch here: onCompleted() applies the new limit when it
// arrives.
void CachedPicture::setMaxPictureEdge(int edge) {
    const bool larger = m_maxEdge > 0 && (edge == 0 || edge > m_maxEdge);
    m_maxEdge = qMax(0, edge);
    if (larger && m_scaled && m_cache && !m_request && !m_released && m_state == State::Ready)
        follow(m_cache->request(m_source));
}

// Never enlarges. With edge 1000, a 6000 x 3000 image goes quickly to 2000 x 1000, then smoothly
// to 1000 x 500; one of 3000 x 1500 takes the smooth step alone.
QImage CachedPicture::scaledDown(const QImage &image, int edge) {
    if (image.isNull() || qMax(image.width(), image.height()) <= edge)
        return image;
    const QSize box(edge, edge);
    // A quick pass to twice the size, then the smoothing: a few milliseconds for 30 megapixels.
    const QImage halfway = qMax(image.width(), image.height()) > 4 * edge
                               ? image.scaled(box * 2, Qt::KeepAspectRatio, Qt::FastTransformation)
                               : image;
    return halfway.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

void CachedPicture::watchCache(ImageCache *cache) {
    if (cache == m_cache)
        return;
    // A cache no longer used must not release or reload this picture.
    if (m_cache)
        disconnect(m_cache, &ImageCache::coveredChanged, this, nullptr);
    m_cache = cache;
    if (cache)
        connect(cache, &ImageCache::coveredChanged, this, &CachedPicture::onCacheCovered);
}

void CachedPicture::onCacheCovered(bool covered) {
    if (covered) {
        release();
    } else if (m_released && m_cache && !m_request) {
        // Back in view: a hit is shown at once; otherwise the preview stays until the picture is back.
        follow(m_cache->request(m_source));
    }
}

// Gives up the full picture for a preview of at most kPreviewEdge. Does nothing without a source,
// as the picture could not be fetched again, or when nothing is held, so a second call keeps the
// first preview. The state stays as it was.
void CachedPicture::release() {
    if (m_source.isEmpty() || (m_image.isNull() && !m_slice && m_pixmap.isNull()))
        return;
    // Taken before the picture is cleared; pictureSize() could not tell it afterwards.
    const QSize size = pictureSize();
    // What the owner currently shows is preferred for the preview; the plain image, then the
    // pixmap, stand in.
    QPixmap shown = m_previewSource ? m_previewSource() : QPixmap();
    QImage preview;
    if (!shown.isNull())
        preview = scaledDown(shown.toImage(), kPreviewEdge);
    else if (!m_image.isNull())
        preview = scaledDown(m_image, kPreviewEdge);
    else
        preview = scaledDown(m_pixmap.toImage(), kPreviewEdge);
    // Lets go of this reference too, or the shared full-size pixmap data could outlive the
    // clearing below.
    shown = QPixmap();
    m_image = QImage();
    m_slice.reset();
    m_pixmap = QPixmap();
    m_preview = QPixmap::fromImage(preview);
    m_releasedSize = size;
    m_released = true;
    emit released();
}

// Ends the released state: pixmap() and pictureSize() go back to the full picture's members.
void CachedPicture::dropPreview() {
    m_released = false;
    m_preview = QPixmap();
    m_releasedSize = QSize();
}

// While released this is still the full picture's size, not the preview's, so a layout based on it
// does not jump.
QSize CachedPicture::pictureSize() const {
    if (m_released)
        return m_releasedSize;
    return m_pixmap.isNull() ? m_image.size() : m_pixmap.size();
}

void CachedPicture::onFailed(const QString &error) {
    if (m_request)
        disconnect(m_request.get(), nullptr, this, nullptr);
    m_request.reset();
    m_image = QImage();
    m_slice.reset();
    m_notDiagnostic.clear();
    m_pixmap = QPixmap();
    dropPreview();
    m_error = error;
    setState(State::Failed);
    emit failed(error);
}

// Stops any request and forgets cache and source first, so neither a late answer nor a covered
// screen can touch this image. A null image gives Empty and no ready().
void CachedPicture::setImage(const QImage &image) {
    follow({});
    watchCache(nullptr);
    m_source.clear();
    m_image = image;
    m_slice.reset();
    m_notDiagnostic.clear();
    m_pixmap = QPixmap();
    dropPreview();
    m_error.clear();
    setState(image.isNull() ? State::Empty : State::Ready);
    if (!image.isNull())
        emit ready();
}

void CachedPicture::setPixmap(const QPixmap &pixmap) {
    follow({});
    watchCache(nullptr);
    m_source.clear();
    m_image = QImage();
    m_slice.reset();
    m_notDiagnostic.clear();
    m_pixmap = pixmap;
    dropPreview();
    m_error.clear();
    setState(pixmap.isNull() ? State::Empty : State::Ready);
    if (!pixmap.isNull())
        emit ready();
}

void CachedPicture::setSlice(std::shared_ptr<const DicomSlice> slice) {
    if (!slice) {
        clear();
        return;
    }
    follow({});
    watchCache(nullptr);
    m_source.clear();
    // Rendered before the move on the next line, which leaves slice null.
    m_image = WindowLut(*slice, WindowLevel::initialFor(*slice), false).apply(*slice);
    m_slice = std::move(slice);
    m_notDiagnostic.clear();
    m_pixmap = QPixmap();
    dropPreview();
    m_error.clear();
    setState(State::Ready);
    emit ready();
}

void CachedPicture::clear() {
    follow({});
    watchCache(nullptr);
    m_source.clear();
    m_slice.reset();
    m_notDiagnostic.clear();
    m_image = QImage();
    m_pixmap = QPixmap();
    dropPreview();
    m_error.clear();
    setState(State::Empty);
}

// Converts m_image on first use and keeps the result until the picture changes. The reference
// follows later changes of the member.
const QPixmap &CachedPicture::pixmap() const {
    if (m_released)
        return m_preview;
    if (m_pixmap.isNull() && !m_image.isNull())
        m_pixmap = QPixmap::fromImage(m_image);
    return m_pixmap;
}

// Emits changed() even when the state is the same, so callers set the other members first:
// listeners read them at once.
void CachedPicture::setState(State state) {
    m_state = state;
    emit changed();
}

// Centres the picture in target with its proportions kept: 200 x 100 in a 100 x 100 target gives
// 100 x 50, 25 below the top. An empty size on either side gives a null rectangle.
QRectF CachedPicture::fittedRect(const QSizeF &picture, const QRectF &target) {
    if (picture.isEmpty() || target.isEmpty())
        return QRectF();
    const QSizeF fitted = picture.scaled(target.size(), Qt::KeepAspectRatio);
    return QRectF(target.x() + (target.width() - fitted.width()) / 2,
                  target.y() + (target.height() - fitted.height()) / 2, fitted.width(), fitted.height());
}

void CachedPicture::drawStateLook(QPainter &painter, const QRectF &target, State state,
                                  const QString &reason) {
    if (state != State::Loading && state != State::Failed)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A quarter of the shorter side, within 16 to 64: a 200 x 120 target gives 30, a 40 x 40 one
    // 16.
    const qreal edge = qBound(16.0, qMin(target.width(), target.height()) / 4, 64.0);
    const QRectF glyph(target.center().x() - edge / 2, target.center().y() - edge / 2, edge, edge);
    if (state == State::Loading) {
        // Three dots: the picture is on its way.
        painter.setPen(Qt::NoPen);
        painter.setBrush(Palette::color(Palette::pictureWaiting));
        const qreal r = edge / 10;
        for (int i = -1; i <= 1; ++i)
            painter.drawEllipse(QPointF(glyph.center().x() + i * edge / 3, glyph.center().y()), r, r);
    } else {
        // A framed picture with a diagonal stroke, and a word under it.
        QPen pen(Palette::color(Palette::pictureFailed), qMax(2.0, edge / 16));
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(glyph, edge / 8, edge / 8);
        painter.drawLine(glyph.topLeft() + QPointF(edge / 5, edge / 5),
                         glyph.bottomRight() - QPointF(edge / 5, edge / 5));
        const QString text = LocalizedStrings::text("UI_IMAGE_FAILED");
        // Only targets up to 32 high fail this height test, where the lower bound of 16 holds edge
        // up.
        if (!text.isEmpty() && target.height() > edge * 2) {
            QFont f = painter.font();
            f.setPointSizeF(qBound(8.0, edge / 4, 14.0));
            painter.setFont(f);
            painter.setPen(Palette::color(Palette::pictureInk));
            const QRectF word(target.left(), glyph.bottom() + edge / 6, target.width(), edge);
            // Receives the area the word really took, wrapped lines included; the reason is placed
            // below it.
            QRectF used;
            painter.drawText(word, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text, &used);
            // The reason, smaller, in the room left under the word: what the person tells support.
            const QRectF room(target.left() + edge / 4, used.bottom() + edge / 8, target.width() - edge / 2,
                              target.bottom() - used.bottom() - edge / 4);
            if (!reason.isEmpty() && room.height() > edge / 2 && room.width() > edge) {
                f.setPointSizeF(qBound(7.0, edge / 5, 11.0));
                painter.setFont(f);
                // Whole lines only: words that do not fit give way to an ellipsis.
                const int flags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
                const QFontMetricsF metrics(f);
                QString said = FailureReason::localized(reason);
                QStringList words = said.split(u' ', Qt::SkipEmptyParts);
                // Drops one word per pass and rebuilds the text from the list, so ellipses do not
                // pile up: "a b c" becomes "a b…", then "a…". The last word is kept.
                while (words.size() > 1 && metrics.boundingRect(room, flags, said).height() > room.height()) {
                    words.removeLast();
                    said = words.join(u' ') + QChar(0x2026);
                }
                // Even a single word may be too tall; then no reason is drawn.
                if (metrics.boundingRect(room, flags, said).height() <= room.height())
                    painter.drawText(room, flags, said);
            }
        }
    }
    painter.restore();
}

} // namespace mirelo

// ThumbnailButton: a board slot's thumbnail (IMG_Serie1 to IMG_Serie4). Shows the first picture
// of a series through the board's image cache, or a picture of its own (no more series), fitted
// with its proportions kept; a tap opens the series. A finger (or the mouse) held on a failed
// picture asks for the reason of the failure instead, and the tap it began opens nothing. A
// disabled thumbnail ignores taps and is drawn dimmed. UI thread only.
#pragma once

#include "components/CachedPicture.h"

#include <QAbstractButton>

class QTimer;

namespace mirelo {

class ImageCache;

class ThumbnailButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ThumbnailButton(QWidget *parent = nullptr);
    ~ThumbnailButton() override;

    // The picture source: a URL asked of the cache.
    void setSource(ImageCache *cache, const QString &url) { m_picture->setSource(cache, url); }
    QString source() const { return m_picture->source(); }
    // A picture of its own, drawn from the Icons table at the control's size.
    void setIconPicture(const QString &iconName);
    QString iconPicture() const { return m_iconName; }
    CachedPicture *picture() const { return m_picture; }

    QSize sizeHint() const override;

    // The picture from the cache is kept no longer on a side than the button's pixels (in steps
    // of 256, at least kMinPictureEdge).
    static constexpr int kMinPictureEdge = 512;
    static int pictureEdgeFor(const QSize &size, qreal devicePixelRatio);

signals:
    // A press held for ImageArea::kLongPressMs on a failed picture.
    void failureReasonAsked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void renderIconPicture();

    CachedPicture *m_picture = nullptr;
    QString m_iconName;
    QTimer *m_hold = nullptr;
    bool m_held = false; // the press under way became the long press: its release opens nothing
};

} // namespace mirelo

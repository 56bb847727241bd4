// SeriesStrip: the exam's series as a column of thumbnails beside the series viewer's image, on
// the large screens: the first image of each series, through the viewer's own cache, the series
// on screen marked. A tap on another asks for it (serieRequested); the ones that bookmarks-only
// mode holds back are disabled, as on the board. UI thread only.
#pragma once

#include <QList>
#include <QScrollArea>

namespace mirelo {

class ImageCache;
class ThumbnailButton;

class SeriesStrip : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kThumbnailSide = 112;

    explicit SeriesStrip(QWidget *parent = nullptr);
    ~SeriesStrip() override;

    // One thumbnail a URL (empty: a series without images), the one of current marked;
    // openable[k] false disables thumbnail k.
    void setSeries(ImageCache *cache, const QStringList &firstImages, int current,
                   const QList<bool> &openable);
    QList<ThumbnailButton *> thumbnails() const { return m_thumbnails; }

signals:
    void serieRequested(int index);

private:
    QWidget *m_column = nullptr;
    QList<ThumbnailButton *> m_thumbnails;
};

} // namespace mirelo

/*
 * Shows the series as a scrolling column of framed thumbnails, built anew at each setSeries call
 * with nothing kept from the column before. A click goes out as serieRequested with the zero-based
 * index of the series. The frame that marks the current series stays where it is until setSeries
 * runs again with another current.
 */
#include "components/SeriesStrip.h"

#include "components/ThumbnailButton.h"
#include "skins/Palette.h"

#include <QBoxLayout>
#include <QFrame>
#include <QScrollBar>

namespace mirelo {

using namespace Qt::StringLiterals;

SeriesStrip::SeriesStrip(QWidget *parent)
    : QScrollArea(parent) {
    setObjectName(u"GRP_SeriesStrip"_s);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    setStyleSheet(
        Palette::styleSheet(u"#GRP_SeriesStrip, #GRP_SeriesStrip > QWidget > QWidget { background: black; }"
                            u"ThumbnailButton:checked { border: 3px solid @measureLine; }"_s));
    // The 24 is the column's side margins (8 + 8) plus the frame's (4 + 4): 112 + 24 = 136 pixels,
    // and the vertical bar's width on top, since sideways scrolling is off.
    setFixedWidth(kThumbnailSide + 24 + verticalScrollBar()->sizeHint().width());
}

SeriesStrip::~SeriesStrip() = default;

void SeriesStrip::setSeries(ImageCache *cache, const QStringList &firstImages, int current,
                            const QList<bool> &openable) {
    // Emptied before the column goes, because deleting the column deletes the buttons this list
    // points to.
    m_thumbnails.clear();
    delete m_column;
    m_column = new QWidget;
    auto *layout = new QVBoxLayout(m_column);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);
    for (qsizetype k = 0; k < firstImages.size(); ++k) {
        auto *thumbnail = new ThumbnailButton(m_column);
        thumbnail->setObjectName(u"IMG_StripSerie%1"_s.arg(k + 1));
        thumbnail->setFixedSize(kThumbnailSide, kThumbnailSide);
        thumbnail->setCheckable(true);
        thumbnail->setChecked(k == current);
        // An openable list shorter than firstImages leaves the remaining series openable; an empty
        // URL disables its thumbnail either way.
        thumbnail->setEnabled(openable.value(k, true) && !firstImages.at(k).isEmpty());
        if (!firstImages.at(k).isEmpty())
            thumbnail->setSource(cache, firstImages.at(k));
        connect(thumbnail, &QAbstractButton::clicked, this, [this, thumbnail, k] {
            // The mark stays where the series on screen is, until another opens.
            thumbnail->setChecked(false);
            emit serieRequested(int(k));
        });
        // The series on screen in a frame of the measurement colour.
        auto *frame = new QFrame(m_column);
        frame->setObjectName(k == current ? u"GRP_StripCurrent"_s : u"GRP_StripOther"_s);
        if (k == current)
            frame->setStyleSheet(Palette::styleSheet(
                u"#GRP_StripCurrent { border: 3px solid @measureLine; border-radius: 4px; background: black; }"_s));
        auto *framing = new QVBoxLayout(frame);
        framing->setContentsMargins(4, 4, 4, 4);
        thumbnail->setParent(frame);
        framing->addWidget(thumbnail);
        layout->addWidget(frame, 0, Qt::AlignHCenter);
        m_thumbnails << thumbnail;
    }
    // Takes up the spare height, so that a short column stays at the top.
    layout->addStretch(1);
    setWidget(m_column);
    // A current outside the list, such as -1, marks no thumbnail and scrolls to none.
    if (current >= 0 && current < m_thumbnails.size())
        ensureWidgetVisible(m_thumbnails.at(current));
}

} // namespace mirelo

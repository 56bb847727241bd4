/*
 * Ties up to four thumbnails of a board to small text labels laid over them, and keeps the label
 * and the accessible texts in step with the state of the picture. The constructor looks the
 * thumbnails up by object name and connects the signals. From then on the updates run through
 * refreshSlot, which works the state out afresh and stores nothing. A change of one picture or
 * name refreshes one slot; showing the board or changing the language refreshes all four. Slots
 * count from 1 in the public methods and the object names, from 0 in the arrays.
 */
#include "views/BoardLoadState.h"

#include "components/CachedPicture.h"
#include "components/ThumbnailButton.h"
#include "skins/Palette.h"
#include "utils/AccessibleNames.h"
#include "utils/FailureReason.h"
#include "utils/LocalizedStrings.h"
#include "utils/WidgetStyle.h"
#include "valueObjects/Examen.h"
#include "valueObjects/SerieImage.h"
#include "views/StudyBoardView.h"

#include <QLabel>

namespace mirelo {

using namespace Qt::StringLiterals;

// The board must have built its thumbnails before this runs, as they are looked up once, here. The
// board is also the QObject parent, so it owns this object.
BoardLoadState::BoardLoadState(StudyBoardView *board)
    : QObject(board)
    , m_board(board) {
    setObjectName(u"BoardLoadState"_s);
    for (int i = 0; i < 4; ++i) {
        auto *thumbnail = board->findChild<ThumbnailButton *>(u"IMG_Serie%1"_s.arg(i + 1));
        m_thumbnails[size_t(i)] = thumbnail;
        // Both array entries of this slot stay null; state() then answers None and refreshSlot()
        // leaves at once.
        if (!thumbnail)
            continue;
        auto *badge = new QLabel(thumbnail);
        badge->setTextFormat(Qt::PlainText);
        badge->setObjectName(u"LAB_LoadState%1"_s.arg(i + 1));
        // White on near-black: 15:1 whatever the thumbnail shows.
        badge->setStyleSheet(
            Palette::styleSheet(u"color: @white; background: @badge; border-radius: 3px; padding: 1px 5px;"));
        WidgetStyle::setPixelSize(badge, 11);
        // The badge lies on top of the button, so without this it would take the presses made on
        // that corner.
        badge->setAttribute(Qt::WA_TransparentForMouseEvents);
        badge->move(4, 4);
        badge->hide();
        m_badges[size_t(i)] = badge;
        connect(thumbnail->picture(), &CachedPicture::changed, this, [this, i] { refreshSlot(i); });
        // The pointer found above stays in use after a rename; the lookup is not repeated.
        connect(thumbnail, &QWidget::objectNameChanged, this, [this, i] { refreshSlot(i); });
    }
    connect(board, &View::viewActivate, this, &BoardLoadState::refresh);
    connect(LocalizedStrings::instance(), &LocalizedStrings::localeChanged, this, &BoardLoadState::refresh);
}

BoardLoadState::~BoardLoadState() = default;

// Works because the constructor makes the board the direct parent; deeper children are not
// searched.
BoardLoadState *BoardLoadState::of(const StudyBoardView *board) {
    return board ? board->findChild<BoardLoadState *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

BoardLoadState::State BoardLoadState::state(int slotNumber) const {
    // The range is tested before the array is read: slot 4 reads entry 3, slots 0 and 5 give None.
    if (slotNumber < 1 || slotNumber > 4 || !m_thumbnails[size_t(slotNumber - 1)])
        return State::None;
    ThumbnailButton *t = m_thumbnails[size_t(slotNumber - 1)];
    if (t->source().isEmpty())
        return State::None; // no series in this slot, or a picture of its own
    switch (t->picture()->state()) {
    case CachedPicture::State::Loading:
        return State::Loading;
    case CachedPicture::State::Ready:
        return State::Ready;
    case CachedPicture::State::Failed:
        return State::Failed;
    case CachedPicture::State::Empty:
        break;
    }
    return State::None;
}

QLabel *BoardLoadState::badge(int slotNumber) const {
    return slotNumber >= 1 && slotNumber <= 4 ? m_badges[size_t(slotNumber - 1)] : nullptr;
}

void BoardLoadState::refresh() {
    for (int i = 0; i < 4; ++i)
        refreshSlot(i);
}

void BoardLoadState::refreshSlot(int index) {
    ThumbnailButton *thumbnail = m_thumbnails[size_t(index)];
    QLabel *badge = m_badges[size_t(index)];
    if (!thumbnail || !badge)
        return;
    const State s = state(index + 1);
    QString stateText;
    if (s == State::Loading)
        stateText = LocalizedStrings::text("UI_THUMBNAIL_LOADING");
    else if (s == State::Failed)
        stateText = LocalizedStrings::text("UI_THUMBNAIL_FAILED");
    // Ready and None leave the text empty, which hides the badge. It sits in no layout, so it must
    // be resized by hand to each new text.
    badge->setText(stateText);
    badge->adjustSize();
    badge->setVisible(!stateText.isEmpty());

    // The series of this slot, for the accessible name: "Series 3, LEFT TSE PD SAG".
    const int series = m_board->indexPremiereSerieDansGrille() + index;
    // With a first series of 4, the slot of index 2 stands for series 6, read out as 7. If the
    // exam has only six series, 6 >= 6 takes the branch for an empty slot, as does a null exam,
    // whose list is empty.
    const ExamenPtr exam = m_board->examen();
    const QList<SerieImagePtr> all = exam ? exam->m_ListeSeriesItems() : QList<SerieImagePtr>();
    if (series >= all.size()) {
        // An empty slot shows the no-more-series picture: it says so, and is no series.
        thumbnail->setAccessibleName(LocalizedStrings::text("A11Y_NO_MORE_SERIES"));
        thumbnail->setAccessibleDescription(LocalizedStrings::text("A11Y_NO_MORE_SERIES"));
        return;
    }
    // The test for a negative index must come before at(), which needs an index inside the list.
    if (s == State::None || series < 0 || !all.at(series)) {
        thumbnail->setAccessibleName(QString());
        thumbnail->setAccessibleDescription(QString());
        AccessibleNames::apply(thumbnail); // the catalogue's texts
        return;
    }
    QString name = LocalizedStrings::text("A11Y_THUMBNAIL_SERIES").arg(series + 1);
    if (const QString d = all.at(series)->m_sDescription().value_or(QString()); !d.isEmpty())
        name += u", "_s + d;
    thumbnail->setAccessibleName(name);
    QString description = LocalizedStrings::text("A11Y_IMG_Serie_DESC");
    // A failure says why, as the long press on the thumbnail does.
    if (s == State::Failed && !thumbnail->picture()->errorString().isEmpty())
        description = LocalizedStrings::text("UI_IMAGE_FAILED_BECAUSE")
                          .arg(FailureReason::localized(thumbnail->picture()->errorString())) +
                      u". "_s + description;
    else if (!stateText.isEmpty())
        description = stateText + u". "_s + description;
    thumbnail->setAccessibleDescription(description);
}

} // namespace mirelo

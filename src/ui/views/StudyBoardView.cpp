/*
 * Builds one board of up to four series thumbnails and drives it from stored payload to opened
 * screens. onCreationComplete takes the exam, the index of the board's first series and the image
 * root out of the payload; the first activation then requests the pictures, fills or disables the
 * slots and prepares the payloads that the click, swipe and key handlers push. That order matters,
 * because activation reads what creation stored, and navigation to another screen needs the
 * payloads made by activation. Slots are numbered from 1 in the methods and stored from 0 in
 * m_slots, and slot n stands for series F + n - 1, F being the board's first index.
 */
#include "views/StudyBoardView.h"

#include "components/CachedPicture.h"
#include "components/DemoBadge.h"
#include "components/LoadFailedNotice.h"
#include "views/BoardLoadState.h"
#include "views/SerieViewerTools.h"

#include "components/BusyCursor.h"
#include "components/ExamActionBar.h"
#include "components/SwipeRecognizer.h"
#include "components/ThumbnailButton.h"
#include "components/ZorvanAlertMgr.h"
#include "shell/Transition.h"
#include "shell/ViewNavigator.h"
#include "skins/Palette.h"
#include "utils/FailureReason.h"
#include "utils/Icons.h"
#include "utils/LocalizedStrings.h"
#include "utils/Toast.h"
#include "valueObjects/AppSettings.h"
#include "views/ExamPayload.h"

#include <QBoxLayout>
#include <QFrame>
#include <QGestureEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>

namespace mirelo {

using namespace Qt::StringLiterals;

namespace {

// Upper bound for a board's first series index, 16,777,216. It is far enough below the int limit
// that sums such as F + 4 cannot overflow.
constexpr int kMaxSeriesIndex = 1 << 24;

} // namespace

StudyBoardView::StudyBoardView(QWidget *parent)
    : View(parent)
    , ldr_board(new ImageCache(this))
    , m_transNext(new SlideTransition(SlideTransition::Direction::Left, this))
    , m_transBack(new SlideTransition(SlideTransition::Direction::Right, this)) {
    setObjectName(u"VIEW_StudyBoard"_s);
    setWindowTitle(u"Study X"_s);
    setDestructionPolicy(DestructionPolicy::Never);
    setFocusPolicy(Qt::StrongFocus);
    setStyleSheet(Palette::styleSheet(
        u"#VIEW_StudyBoard { background: white; }"_s + ExamActionBar::styleSheet() +
        u"QFrame[notBookmarked=\"true\"] { background: @notBookmarkedBadge; border-radius: 4px; }"
        u"QFrame[notBookmarked=\"true\"] QLabel { color: white; }"_s));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    QHBoxLayout *bar = ExamActionBar::addTo(layout, this);
    BTN_BackBoard = ExamActionBar::iconButton(u"BTN_BackBoard"_s, u"iconBack160"_s, this);
    BTN_Report = ExamActionBar::iconButton(u"BTN_Report"_s, u"iconReport160"_s, this);
    BTN_NextBoard = ExamActionBar::iconButton(u"BTN_NextBoard"_s, u"iconNext160"_s, this);
    m_title = ExamActionBar::titleLabel(this);
    bar->addWidget(BTN_BackBoard);
    bar->addSpacing(Icons::ICON_SIZE + 6);
    bar->addWidget(m_title, 1);
    bar->addWidget(BTN_Report);
    bar->addWidget(BTN_NextBoard);

    boardGroup = new QWidget(this);
    boardGroup->setObjectName(u"boardGroup"_s);
    // The gesture is grabbed by boardGroup, not by the view, so its events are delivered there;
    // the event filter installed next is what brings them to this class.
    boardGroup->grabGesture(SwipeRecognizer::type());
    boardGroup->installEventFilter(this);
    auto *grid = new QGridLayout(boardGroup);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setSpacing(8);
    // n is the slot number used by the handlers and object names, so the array is read at n - 1.
    for (int n = 1; n <= SLOTS; ++n) {
        Slot &slot = m_slots[n - 1];
        auto *cell = new QWidget(boardGroup);
        auto *stack = new QGridLayout(cell);
        stack->setContentsMargins(0, 0, 0, 0);
        slot.thumbnail = new ThumbnailButton(cell);
        slot.thumbnail->setObjectName(u"IMG_Serie%1"_s.arg(n));
        slot.cursor = new BusyCursor(cell);
        slot.cursor->setObjectName(u"CURSOR_sablier_image%1"_s.arg(n));
        slot.cursor->setColor(Palette::color(Palette::busyOnThumbnail));
        slot.cursor->hide();
        auto *indicator = new QFrame(cell);
        indicator->setObjectName(u"VGRP_NotBookmarkedIndicator_Image%1"_s.arg(n));
        // The style sheet set above selects the badge by this property, so one rule covers all
        // four badges although their object names differ.
        indicator->setProperty("notBookmarked", true);
        auto *indicatorLayout = new QVBoxLayout(indicator);
        indicatorLayout->setContentsMargins(8, 4, 8, 4);
        slot.notBookmarkedLabel = new QLabel(indicator);
        slot.notBookmarkedLabel->setTextFormat(Qt::PlainText);
        slot.notBookmarkedLabel->setAlignment(Qt::AlignCenter);
        slot.notBookmarkedLabel->setWordWrap(true);
        indicatorLayout->addWidget(slot.notBookmarkedLabel);
        // The badge lies over the lower part of the thumbnail; without this attribute it would
        // take the presses meant for the picture below it.
        indicator->setAttribute(Qt::WA_TransparentForMouseEvents);
        indicator->hide();
        slot.notBookmarked = indicator;
        // The three controls of a slot lie over one another: thumbnail, busy indicator, label.
        stack->addWidget(slot.thumbnail, 0, 0);
        stack->addWidget(slot.cursor, 0, 0, Qt::AlignCenter);
        stack->addWidget(indicator, 0, 0, Qt::AlignHCenter | Qt::AlignBottom);
        // Two columns, filled row by row: n = 3 gives row 1, column 0, and n = 4 gives row 1,
        // column 1.
        grid->addWidget(cell, (n - 1) / 2, (n - 1) % 2);
        connect(slot.thumbnail, &QAbstractButton::clicked, this, [this, n] { IMG_Serie_clickHandler(n); });
        // A finger held on a failed picture: why, in the alert.
        connect(
            slot.thumbnail, &ThumbnailButton::failureReasonAsked, this, [this, thumbnail = slot.thumbnail] {
                ZorvanAlertMgr::open(LocalizedStrings::text("UI_IMAGE_FAILED_BECAUSE")
                                         .arg(FailureReason::localized(thumbnail->picture()->errorString())),
                                     this, true);
            });
    }
    layout->addWidget(boardGroup, 1);

    connect(BTN_BackBoard, &QAbstractButton::clicked, this, &StudyBoardView::BTN_BackBoard_clickHandler);
    connect(BTN_NextBoard, &QAbstractButton::clicked, this, &StudyBoardView::BTN_NextBoard_clickHandler);
    connect(BTN_Report, &QAbstractButton::clicked, this, &StudyBoardView::BTN_Report_clickHandler);
    connect(this, &View::viewActivate, this, &StudyBoardView::VIEW_StudyBoard_viewActivateHandler);
    // Covered by another screen, its pictures are the first to go under the process's budget.
    connect(this, &View::viewActivate, ldr_board, [this] { ldr_board->setCovered(false); });
    connect(this, &View::viewDeactivate, ldr_board, [this] { ldr_board->setCovered(true); });
    // The load state of each thumbnail, shown and told; after every connection of the board.
    new BoardLoadState(this);
    // When no picture of the board can be loaded, the board says why and offers the way back.
    for (Slot &slot : m_slots)
        connect(slot.thumbnail->picture(), &CachedPicture::changed, this, &StudyBoardView::updateLoadFailed);
    // Runs last because it writes into labels and buttons created above. No exam is set yet, so
    // the title is left alone here and filled by onCreationComplete.
    retranslate();
}

StudyBoardView::~StudyBoardView() = default;

void StudyBoardView::retranslate() {
    // The first locale of the chain decides; with an empty chain value(0) yields an empty string
    // and the English picture is chosen.
    const bool french = LocalizedStrings::localeChain().value(0) == u"fr_FR"_s;
    if (_examen) { // "#Unknown" follows the language
        _titleView = ExamPayload::title(_examen);
        m_title->setText(_titleView);
    }
    for (Slot &slot : m_slots) {
        slot.notBookmarkedLabel->setText(LocalizedStrings::text("UI_NOT_BOOKMARKED"));
        // The "No more series" picture is drawn with its words: the other language's picture.
        if (slot.noMoreSeries)
            slot.thumbnail->setIconPicture(french ? u"imageNoMoreSeriesFR"_s : u"imageNoMoreSeriesEN"_s);
    }
    BTN_BackBoard->setToolTip(LocalizedStrings::text("UI_TIP_BACK"));
    BTN_NextBoard->setToolTip(LocalizedStrings::text("UI_TIP_NEXT_BOARD"));
    BTN_Report->setToolTip(LocalizedStrings::text("UI_TIP_REPORT"));
}

// Runs on every change of a thumbnail's picture and recounts all slots from scratch, so the notice
// also goes away once a picture is no longer failed. Slots without a series or with an empty
// picture do not count. With three series, failures in two of them keep the notice hidden (2 of
// 3), and the third brings it up (3 of 3).
void StudyBoardView::updateLoadFailed() {
    int withPicture = 0, failed = 0;
    QString reason;
    for (const Slot &slot : m_slots) {
        const CachedPicture *picture = slot.thumbnail->picture();
        if (slot.noMoreSeries || !picture || picture->state() == CachedPicture::State::Empty)
            continue;
        ++withPicture;
        if (picture->state() == CachedPicture::State::Failed) {
            ++failed;
            // The first non-empty reason in slot order is the one shown, even when the pictures
            // failed for different reasons.
            if (reason.isEmpty())
                reason = picture->errorString();
        }
    }
    // The test for more than zero is needed because a board without any picture would otherwise
    // compare 0 with 0 and show the notice.
    if (withPicture > 0 && failed == withPicture)
        LoadFailedNotice::showOver(this, reason);
    else
        LoadFailedNotice::hideOver(this);
}

// Gives a null payload for a number outside 1 to 4, and also before the first activation, when no
// payload has been made.
CustomDataForViewPtr StudyBoardView::dataForSerie(int slotNumber) const {
    if (slotNumber < 1 || slotNumber > SLOTS)
        return {};
    return _dataForSerie[slotNumber - 1];
}

int StudyBoardView::seriesCount() const {
    return _examen ? int(_examen->m_ListeSeriesItems().size()) : 0;
}

// Answers an empty list for a missing exam, an index out of range or a null series, so callers may
// pass any index and need only test for emptiness.
QList<ImageResuPtr> StudyBoardView::imagesOf(int seriesIndex) const {
    if (!_examen)
        return {};
    const auto series = _examen->m_ListeSeriesItems();
    if (seriesIndex < 0 || seriesIndex >= series.size() || !series.at(seriesIndex))
        return {};
    return series.at(seriesIndex)->m_ListeImagesItems();
}

void StudyBoardView::onCreationComplete() {
    // Without a payload the members keep their defaults: no exam, index 0. Activation then counts
    // no series and disables all four slots.
    if (!data().isValid())
        return;
    // 1. The exam and the title.
    _examen = ExamPayload::examen(data());
    // The title is kept in _titleView as well as in the label; retranslate rebuilds both when the
    // language changes.
    _titleView = ExamPayload::title(_examen);
    m_title->setText(_titleView);
    // 2. Where this board starts and the root of the image paths.
    if (const CustomContextPtr context = ExamPayload::context(data())) {
        // A saved or hostile payload may hold any number; keep the arithmetic of the slots sound.
        _indexPremiereSerieDansGrille = std::clamp(context->_index(), 0, kMaxSeriesIndex);
        _sRootUrl = context->_sRootUrl().value_or(QString());
        DemoBadge::setShown(this, DemoBadge::isDemoRoot(_sRootUrl));
    }
    // 3. The bound of the board's cache.
    if (AppSettings::iNbImagesInCache() > 0)
        ldr_board->setMaxEntries(AppSettings::iNbImagesInCache());
    // 4. The report button.
    const auto report = _examen ? _examen->m_sContenuCompteRendu() : std::nullopt;
    // Both a missing report and an empty text leave the button disabled.
    BTN_Report->setEnabled(report.has_value() && !report->isEmpty());
}

// Does its work only once per board. When a board above is popped and this one is activated again,
// the flag ends the call at once, so thumbnails, payloads and the viewed-image memory stay as they
// were.
void StudyBoardView::VIEW_StudyBoard_viewActivateHandler() {
    if (_isActivated)
        return;
    // F is the index of the board's first series and N the number of series in the exam. With N =
    // 6, the board at F = 0 has a next board (6 > 4); the one at F = 4 has none (6 > 8 fails) and
    // fills two slots, since N equals F + 2.
    const int F = _indexPremiereSerieDansGrille;
    const int N = seriesCount();

    // 1. Next board.
    BTN_NextBoard->setEnabled(N > F + 4);

    // 2. Ask the cache for the first image of each series on this board.
    for (int k = F; k < std::min(N, F + 4); ++k) {
        const QList<ImageResuPtr> images = imagesOf(k);
        if (images.isEmpty() || !images.first())
            continue;
        ImageRequestPtr request = ldr_board->request(images.first()->imageUrl(_sRootUrl));
        // A picture that is already there needs no busy indicator and no handler; step 3 gives it
        // to the thumbnail.
        if (request->isComplete())
            continue;
        // On a board that starts at a multiple of four, this is the slot k - F + 1: for F = 4,
        // series 6 gives 6 % 4 + 1 = 3.
        const int n = (k % 4) + 1;
        Slot &slot = m_slots[n - 1];
        requests.append(request);
        // Must be stored before a handler can run, as endOfWait finds the request to release
        // through the slot.
        slot.request = request;
        slot.cursor->show();
        // The handlers take no argument, so the slot number is carried by the choice of function.
        // Success and failure share one handler because either one ends the wait.
        const auto handler = n == 1   ? &StudyBoardView::handleContentRequestComplete1
                             : n == 2 ? &StudyBoardView::handleContentRequestComplete2
                             : n == 3 ? &StudyBoardView::handleContentRequestComplete3
                                      : &StudyBoardView::handleContentRequestComplete4;
        connect(request.get(), &ImageRequest::completed, this, handler);
        connect(request.get(), &ImageRequest::failed, this, handler);
        // A refused address fails inside request(), before anyone could listen.
        if (request->isFailed())
            (this->*handler)();
    }

    // 3. Fill the slots.
    if (N == F + 1) {
        LoadFirstImageInSeries({1});
        DisableSeries({2, 3, 4});
    } else if (N == F + 2) {
        LoadFirstImageInSeries({1, 2});
        DisableSeries({3, 4});
    } else if (N == F + 3) {
        LoadFirstImageInSeries({1, 2, 3});
        DisableSeries({4});
    } else if (N == 0) {
        // An exam without series, or no exam at all, shows the "No more series" picture in every
        // slot.
        DisableSeries({1, 2, 3, 4});
    } else {
        LoadFirstImageInSeries({1, 2, 3, 4});
    }

    // 4. Bookmarks-only mode: only the first series of the exam, when bookmarked, can be opened.
    if (AppSettings::bBookmarksOnly() && N > 0) {
        // This step has to follow step 3, which enables each thumbnail it fills and would undo the
        // disabling done here.
        for (int n = 2; n <= 4; ++n) {
            m_slots[n - 1].thumbnail->setEnabled(false);
            m_slots[n - 1].notBookmarked->show();
        }
        Slot &first = m_slots[0];
        const auto series = _examen->m_ListeSeriesItems();
        const bool firstBookmarked = !series.isEmpty() && series.first() && series.first()->m_bBookmarked();
        // On later boards slot 1 holds series 4, 8 and so on, not the exam's first series, so it
        // is locked whatever its bookmark says.
        if (F != 0 || !firstBookmarked) {
            first.thumbnail->setEnabled(false);
            first.notBookmarked->show();
        } else {
            first.thumbnail->setEnabled(true);
            first.notBookmarked->hide();
        }
        // The loop above put the badge on slots 2 to 4 without looking at whether they hold a
        // series; it is taken off the empty ones. With N = 2 and F = 0 it stays on slot 2 and
        // leaves 3 and 4.
        if (N == F + 1)
            DisableNoBookmarksLabel({2, 3, 4});
        else if (N == F + 2)
            DisableNoBookmarksLabel({3, 4});
        else if (N == F + 3)
            DisableNoBookmarksLabel({4});
    }

    // 5. The payloads of the screens this board opens, all on the same exam.
    const bool visible = tabBarVisible();
    // The next board's payload is made even when there is no next board, because the report button
    // sends the same payload. For F = 4 it carries index 8, while the payload of slot 3 carries 4
    // + 3 - 1 = 6.
    _dataForNextView =
        CustomDataForView::create(_examen, ExamPayload::makeContext(F + 4, visible, _sRootUrl, 0, -1));
    for (int n = 1; n <= SLOTS; ++n)
        _dataForSerie[n - 1] = CustomDataForView::create(
            _examen, ExamPayload::makeContext(F + n - 1, visible, _sRootUrl, 1, -1));

    // 6, 7.
    _isActivated = true;
    // The list is static, so this also empties it for the boards underneath.
    imageViewedIndexes.clear();
    SerieViewerTools::forgetOverlayChoice();
}

void StudyBoardView::LoadFirstImageInSeries(const QList<int> &slotNumbers) {
    for (int n : slotNumbers) {
        if (n < 1 || n > SLOTS)
            continue;
        ProcChargerPremiereImageSerie(m_slots[n - 1].thumbnail,
                                      imagesOf(_indexPremiereSerieDansGrille + n - 1));
    }
}

// With no images, or a null first one, the thumbnail is left untouched, including its enabled
// state.
void StudyBoardView::ProcChargerPremiereImageSerie(ThumbnailButton *thumbnail,
                                                   const QList<ImageResuPtr> &images) {
    if (!thumbnail || images.isEmpty() || !images.first())
        return;
    thumbnail->setSource(ldr_board, images.first()->imageUrl(_sRootUrl));
    thumbnail->setEnabled(true);
}

void StudyBoardView::DisableSeries(const QList<int> &slotNumbers) {
    const bool french = LocalizedStrings::localeChain().value(0) == u"fr_FR"_s;
    for (int n : slotNumbers) {
        if (n < 1 || n > SLOTS)
            continue;
        Slot &slot = m_slots[n - 1];
        slot.thumbnail->setIconPicture(french ? u"imageNoMoreSeriesFR"_s : u"imageNoMoreSeriesEN"_s);
        // The flag tells retranslate to swap the picture when the language changes and
        // updateLoadFailed to leave the slot out of its count.
        slot.noMoreSeries = true;
        slot.thumbnail->setEnabled(false);
        slot.cursor->hide();
    }
}

void StudyBoardView::DisableNoBookmarksLabel(const QList<int> &slotNumbers) {
    for (int n : slotNumbers)
        if (n >= 1 && n <= SLOTS)
            m_slots[n - 1].notBookmarked->hide();
}

// Ends the wait of one slot, after success or failure alike. A second call finds no request and
// merely hides the indicator again.
void StudyBoardView::endOfWait(int slotNumber) {
    Slot &slot = m_slots[slotNumber - 1];
    slot.cursor->hide();
    if (slot.request) {
        disconnect(slot.request.get(), nullptr, this, nullptr);
        // Has to come before the reset, since the slot's own pointer is the value searched for in
        // the list.
        requests.removeAll(slot.request);
        slot.request.reset();
    }
}

void StudyBoardView::handleContentRequestComplete1() {
    endOfWait(1);
}

void StudyBoardView::handleContentRequestComplete2() {
    endOfWait(2);
}

void StudyBoardView::handleContentRequestComplete3() {
    endOfWait(3);
}

void StudyBoardView::handleContentRequestComplete4() {
    endOfWait(4);
}

// Shared by the button, the swipe and the keys. The last two work even while the button is
// disabled, so the count is tested again here: with N = 8 and F = 4, 8 > 8 fails and the toast
// appears.
void StudyBoardView::nextBoard() {
    const int N = seriesCount();
    if (N > _indexPremiereSerieDansGrille + 4 && navigator() && _dataForNextView) {
        // The payload is wrapped explicitly as RecordPtr, so that is the type the QVariant holds
        // and the type a reader has to ask for.
        navigator()->pushView(u"VIEW_StudyBoard"_s, QVariant::fromValue<RecordPtr>(_dataForNextView),
                              m_transNext);
    } else {
        Toast::spawn(this, LocalizedStrings::text("INFO_LAST_BOARD"));
    }
}

void StudyBoardView::backBoard() {
    if (navigator())
        navigator()->popView(m_transBack);
}

void StudyBoardView::boardGroup_gestureSwipeHandler(int direction) {
    if (direction == -1)
        nextBoard();
    else if (direction == 1)
        backBoard();
}

void StudyBoardView::BTN_Report_clickHandler() {
    // The payload of the next board serves here because it refers to the same exam; it exists from
    // the first activation on.
    if (navigator() && _dataForNextView)
        navigator()->pushView(u"VIEW_Report"_s, QVariant::fromValue<RecordPtr>(_dataForNextView),
                              m_transNext);
}

void StudyBoardView::IMG_Serie_clickHandler(int slotNumber) {
    const CustomDataForViewPtr payload = dataForSerie(slotNumber);
    // The order of the tests matters: dataForSerie gives null for a number outside 1 to 4, so
    // m_slots is indexed only with a valid slot. Payloads exist for empty slots too, and the
    // enabled test is what keeps those from opening.
    if (!payload || !navigator() || !m_slots[slotNumber - 1].thumbnail->isEnabled())
        return;
    navigator()->pushView(u"VIEW_SerieContainer"_s, QVariant::fromValue<RecordPtr>(payload), m_transNext);
}

bool StudyBoardView::eventFilter(QObject *watched, QEvent *event) {
    if (watched == boardGroup && event->type() == QEvent::Gesture) {
        auto *ge = static_cast<QGestureEvent *>(event);
        if (QGesture *swipe = ge->gesture(SwipeRecognizer::type())) {
            // The gesture is accepted even when it has no direction yet, so that its later events
            // keep coming to boardGroup.
            ge->accept(swipe);
            if (const int direction = SwipeRecognizer::direction(swipe)) {
                // The finger that swiped lifts over a thumbnail next: it must not open it.
                SwipeRecognizer::releasePressedButtons(boardGroup);
                boardGroup_gestureSwipeHandler(direction);
            }
            return true;
        }
    }
    return View::eventFilter(watched, event);
}

QWidget *StudyBoardView::focusTarget() const {
    for (const Slot &slot : m_slots)
        if (View::canTakeFocus(slot.thumbnail))
            return slot.thumbnail;
    // Reached when no thumbnail can take the focus, for example on a board whose slots are all
    // disabled.
    return View::focusTarget();
}

void StudyBoardView::keyPressEvent(QKeyEvent *event) {
    switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_PageDown:
        nextBoard();
        // Returning without the base call leaves the event accepted, so the key does not travel on
        // to the parent widgets; the back keys below work the same way.
        return;
    case Qt::Key_Left:
    case Qt::Key_PageUp:
    case Qt::Key_Back:
        backBoard();
        return;
    default:
        View::keyPressEvent(event);
    }
}

} // namespace mirelo

/*
 * Shows one series of an exam image by image, with a slider, zoom, pan, keys and moves to the
 * neighbouring series. The payload is read once at creation; each activation rebuilds the list of
 * image addresses, asks the cache for them and shows the image last viewed in that series.
 * Completions and failures of the requests arrive later and update the progress label, and an
 * object found to hold several frames makes the list grow. Slider, wheel, drag and keys all change
 * images through the slider, whose handler remembers the position and shows the picture. Each move
 * to another series pushes a further viewer or pops back to the one beneath, with a count of pops
 * that leads back to the board.
 */
#include "views/SerieContainerView.h"

#include "components/DemoBadge.h"
#include "components/LoadFailedNotice.h"
#include "views/SerieViewerTools.h"

#include "components/BusyCursor.h"
#include "components/ExamActionBar.h"
#include "components/ImageArea.h"
#include "components/SeriesStrip.h"
#include "components/ZoomableImage.h"
#include "shell/DeviceInfo.h"
#include "shell/Transition.h"
#include "shell/ViewNavigator.h"
#include "skins/Palette.h"
#include "utils/GraphicUtils.h"
#include "utils/LocalizedStrings.h"
#include "utils/Toast.h"
#include "valueObjects/AppSettings.h"
#include "views/ExamPayload.h"
#include "views/StudyBoardView.h"

#include <QBoxLayout>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScopedValueRollback>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolButton>
#include <QToolTip>

#include <cmath>

namespace mirelo {

using namespace Qt::StringLiterals;

namespace {

// 16,777,216, far below the largest int, so that the sums i + 1 and _cptPops + 1 made from a
// payload's numbers cannot overflow.
constexpr int kMaxSeriesIndex = 1 << 24;

} // namespace

// Builds the controls and connects them, but loads nothing: the payload is read in
// onCreationComplete and the images are asked for at activation.
SerieContainerView::SerieContainerView(QWidget *parent)
    : View(parent)
    , ldr(new ImageCache(this))
    , TRANS_Back(new SlideTransition(SlideTransition::Direction::Right, this))
    , TRANS_Next(new SlideTransition(SlideTransition::Direction::Left, this)) {
    setObjectName(u"VIEW_SerieContainer"_s);
    setWindowTitle(u"Serie"_s);
    setDestructionPolicy(DestructionPolicy::Never);
    setTabBarVisible(false);
    // The viewer itself receives the keys, handled in keyPressEvent, so it must be able to take
    // the focus.
    setFocusPolicy(Qt::StrongFocus);
    setStyleSheet(
        Palette::styleSheet(u"#VIEW_SerieContainer, #imageGroup { background: black; }"
                            u"QLabel { color: @viewerInk; }"_s +
                            ExamActionBar::styleSheet() +
                            u"#LAB_ProgressImageDownload { background: @progressPlate; padding: 2px 8px;"
                            u" border-radius: 4px; }"_s));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    QHBoxLayout *bar = ExamActionBar::addTo(layout, this);
    m_actionBar = bar->parentWidget();
    BTN_StudyBoard = ExamActionBar::iconButton(u"BTN_StudyBoard"_s, u"icon3x3matrix160"_s, this);
    BTN_PreviousSerie = ExamActionBar::iconButton(u"BTN_PreviousSerie"_s, u"iconBack160"_s, this);
    BTN_NextSerie = ExamActionBar::iconButton(u"BTN_NextSerie"_s, u"iconNext160"_s, this);
    BTN_Report = ExamActionBar::iconButton(u"BTN_Report"_s, u"iconReport160"_s, this);
    m_title = ExamActionBar::titleLabel(this);
    bar->addWidget(BTN_StudyBoard);
    bar->addWidget(BTN_PreviousSerie);
    bar->addWidget(m_title, 1);
    bar->addWidget(BTN_Report);
    bar->addWidget(BTN_NextSerie);

    LAB_DescriptionSerie = new QLabel(this);
    LAB_DescriptionSerie->setTextFormat(Qt::PlainText);
    LAB_DescriptionSerie->setObjectName(u"LAB_DescriptionSerie"_s);
    LAB_DescriptionSerie->setAlignment(Qt::AlignCenter);
    LAB_DescriptionSerie->setContentsMargins(8, 0, 8, 4);
    LAB_DescriptionSerie->setWordWrap(true); // with the note of bookmarks-only mode on a narrow phone
    layout->addWidget(LAB_DescriptionSerie);

    imageGroup = new ImageArea(this);
    imageGroup->setObjectName(u"imageGroup"_s);
    imageGroup->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Not put into the layout below: zoom, pan and resize set its size and position directly, and
    // a layout would overwrite them.
    IMG_Serie = new ZoomableImage(imageGroup);
    IMG_Serie->setObjectName(u"IMG_Serie"_s);
    // Overlays of the image area: the busy indicator in the middle, the progress at the top.
    auto *overlay = new QGridLayout(imageGroup);
    // Both overlays share cell 0, 0 and differ in alignment alone, so they lie over the picture
    // and neither takes room from the other.
    overlay->setContentsMargins(8, 8, 8, 8);
    CURSOR_sablier_images = new BusyCursor(imageGroup);
    CURSOR_sablier_images->setObjectName(u"CURSOR_sablier_images"_s);
    CURSOR_sablier_images->setColor(Palette::color(Palette::busyOnDark));
    CURSOR_sablier_images->hide();
    LAB_ProgressImageDownload = new QLabel(imageGroup);
    LAB_ProgressImageDownload->setTextFormat(Qt::PlainText);
    LAB_ProgressImageDownload->setObjectName(u"LAB_ProgressImageDownload"_s);
    LAB_ProgressImageDownload->hide();
    overlay->addWidget(LAB_ProgressImageDownload, 0, 0, Qt::AlignRight | Qt::AlignTop);
    overlay->addWidget(CURSOR_sablier_images, 0, 0, Qt::AlignCenter);
    // On the large screens the exam's series stand beside the image (added at activation).
    m_imageRow = new QHBoxLayout;
    m_imageRow->setContentsMargins(0, 0, 0, 0);
    m_imageRow->setSpacing(0);
    m_imageRow->addWidget(imageGroup, 1);
    layout->addLayout(m_imageRow, 1);

    auto *sliderBar = new QHBoxLayout;
    sliderBar->setContentsMargins(12, 6, 12, 10);
    SLIDE_Image = new QSlider(Qt::Horizontal, this);
    SLIDE_Image->setObjectName(u"SLIDE_Image"_s);
    // A single position until the activation knows the number of images.
    SLIDE_Image->setRange(0, 0);
    // With the focus on the slider, the arrows would move it directly instead of reaching
    // keyPressEvent, where they may also pan, adjust the window or move the measure cross.
    SLIDE_Image->setFocusPolicy(Qt::NoFocus);
    m_sliderTip = new QLabel(this);
    m_sliderTip->setTextFormat(Qt::PlainText);
    m_sliderTip->setObjectName(u"LAB_SliderTip"_s);
    m_sliderTip->setMinimumWidth(56);
    m_sliderTip->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    sliderBar->addWidget(SLIDE_Image, 1);
    sliderBar->addWidget(m_sliderTip);
    layout->addLayout(sliderBar);

    connect(SLIDE_Image, &QSlider::valueChanged, this, &SerieContainerView::SLIDE_Image_changeHandler);
    connect(SLIDE_Image, &QSlider::sliderMoved, this, [this](int value) {
        // The tip follows the thumb while the user drags it.
        QStyleOptionSlider option;
        // The option is filled in by hand because QSlider's own initStyleOption is protected. It
        // is needed to ask the style where the thumb stands for this value.
        option.initFrom(SLIDE_Image);
        option.orientation = Qt::Horizontal;
        option.minimum = SLIDE_Image->minimum();
        option.maximum = SLIDE_Image->maximum();
        option.sliderPosition = value;
        const QRect handle = SLIDE_Image->style()->subControlRect(QStyle::CC_Slider, &option,
                                                                  QStyle::SC_SliderHandle, SLIDE_Image);
        // The tip is centred on the thumb's middle, 36 pixels higher, so that a finger or the
        // pointer does not cover it.
        QToolTip::showText(SLIDE_Image->mapToGlobal(handle.center() - QPoint(0, 36)),
                           procFormatSliderTip(value), SLIDE_Image);
    });
    connect(IMG_Serie, &ZoomableImage::ready, this, &SerieContainerView::IMG_Serie_readyHandler);
    connect(BTN_PreviousSerie, &QAbstractButton::clicked, this,
            &SerieContainerView::BTN_PreviousSerie_clickHandler);
    connect(BTN_NextSerie, &QAbstractButton::clicked, this, &SerieContainerView::BTN_NextSerie_clickHandler);
    connect(BTN_StudyBoard, &QAbstractButton::clicked, this,
            &SerieContainerView::BTN_StudyBoard_clickHandler);
    connect(BTN_Report, &QAbstractButton::clicked, this, &SerieContainerView::BTN_Report_clickHandler);
    connect(this, &View::viewActivate, this, &SerieContainerView::VIEW_SerieContainer_viewActivateHandler);
    // What the image area makes of its input.
    connect(imageGroup, &ImageArea::resized, this, &SerieContainerView::imageGroup_resizeHandler);
    connect(imageGroup, &ImageArea::zoomRequested, this,
            [this](qreal factor) { imageGroup_gestureZoomHandler(factor, factor); });
    connect(imageGroup, &ImageArea::panRequested, this,
            [this](const QPointF &offset) { imageGroup_gesturePanHandler(offset.x(), offset.y()); });
    connect(imageGroup, &ImageArea::swipeRequested, this,
            &SerieContainerView::imageGroup_gestureSwipeHandler);
    connect(imageGroup, &ImageArea::doubleTapped, this, &SerieContainerView::imageGroup_doubleTapHandler);
    // The wheel and a vertical drag go through the images as the slider does.
    connect(imageGroup, &ImageArea::imageStepRequested, this, &SerieContainerView::moveImage);
    connect(imageGroup, &ImageArea::pointerPressed, this, &SerieContainerView::imageGroup_mouseDownHandler);
    connect(imageGroup, &ImageArea::pointerMoved, this, &SerieContainerView::imageGroup_mouseMoveHandler);
    connect(imageGroup, &ImageArea::pointerReleased, this, &SerieContainerView::imageGroup_mouseUpHandler);
    connect(imageGroup, &ImageArea::pointerLeft, this, &SerieContainerView::imageGroup_mouseLeaveHandler);
    // Covered by another screen, its pictures are the first to go under the process's budget.
    connect(this, &View::viewActivate, ldr, [this] { ldr->setCovered(false); });
    connect(this, &View::viewDeactivate, ldr, [this] { ldr->setCovered(true); });
    // Cine, brightness and contrast, overlay, full screen: after every connection of the viewer.
    new SerieViewerTools(this);
    // The title is still empty here, so retranslate leaves it and the description alone; they
    // follow once the payload has been read.
    retranslate();
}

// The cache is a child object and is destroyed by the base class, after this class's members.
// Without the disconnection, a request that reported then would call a handler working on members
// already gone.
SerieContainerView::~SerieContainerView() {
    stopListening();
}

void SerieContainerView::retranslate() {
    BTN_StudyBoard->setToolTip(LocalizedStrings::text("UI_TIP_BOARD"));
    BTN_PreviousSerie->setToolTip(LocalizedStrings::text("UI_TIP_PREVIOUS_SERIE"));
    BTN_NextSerie->setToolTip(LocalizedStrings::text("UI_TIP_NEXT_SERIE"));
    BTN_Report->setToolTip(LocalizedStrings::text("UI_TIP_REPORT"));
    // The title is composed from the series number and count, so it cannot simply be looked up
    // again; an empty one means that no payload has been read yet.
    if (!_titleView.isEmpty()) {
        _titleView = LocalizedStrings::text("TITLE_SERIE").arg(_indexSerie + 1).arg(seriesCount());
        m_title->setText(_titleView);
        showDescription();
    }
    updateProgressLabel();
    updateAccessiblePosition(SLIDE_Image->value());
}

void SerieContainerView::showDescription() {
    // No series or no description gives an empty text; the note on bookmarks-only mode then stands
    // alone, without a line break before it.
    QString text = _serie ? _serie->m_sDescription().value_or(QString()) : QString();
    // The title counts every series, yet bookmarks-only mode keeps the next arrow off: say why.
    if (AppSettings::bBookmarksOnly() && seriesCount() > _indexSerie + 1)
        text += (text.isEmpty() ? QString() : u"\n"_s) + LocalizedStrings::text("UI_BOOKMARKS_ONLY_NOTE");
    LAB_DescriptionSerie->setText(text);
}

// Zero without an exam, so callers that test the count need no separate check for the exam.
int SerieContainerView::seriesCount() const {
    return _examen ? int(_examen->m_ListeSeriesItems().size()) : 0;
}

QSizeF SerieContainerView::areaSize() const {
    return QSizeF(imageGroup->size());
}

QList<QWidget *> SerieContainerView::actionButtons() const {
    return {BTN_StudyBoard, BTN_PreviousSerie, BTN_Report, BTN_NextSerie};
}

QList<QWidget *> SerieContainerView::chrome() const {
    return {m_actionBar, LAB_DescriptionSerie, SLIDE_Image, m_sliderTip};
}

int SerieContainerView::currentImage() const {
    return SLIDE_Image->value();
}

// Runs before the viewer can show anything: it takes the exam, the series index, the pop count and
// the root address from the payload. The activation handler derives all the rest from these.
void SerieContainerView::onCreationComplete() {
    setTabBarVisible(false);
    // Without a payload there is no exam: the series count is 0 and the activation shows no image.
    if (!data().isValid())
        return;
    // 1. The payload.
    _examen = ExamPayload::examen(data());
    if (const CustomContextPtr context = ExamPayload::context(data())) {
        // A saved or hostile payload may hold any number; keep the neighbours' arithmetic sound.
        _indexSerie = std::clamp(context->_index(), -1, kMaxSeriesIndex);
        _cptPops = std::clamp(context->_nbPopsToGetBackToBoard(), 0, kMaxSeriesIndex);
        // With -1 no move becomes a pop: the indexes compared with it, such as i + 1 for the next
        // series, are 0 or more.
        _indexPreviousViewSerie = std::clamp(context->_indexPreviousSerie(), -1, kMaxSeriesIndex);
        _sRootUrl = context->_sRootUrl().value_or(QString());
    }
    DemoBadge::setShown(this, DemoBadge::isDemoRoot(_sRootUrl));
    // 2. The bound of the viewer's cache.
    if (AppSettings::iNbImagesInCache() > 0)
        ldr->setMaxEntries(AppSettings::iNbImagesInCache());
    // 3. Title: the second of five series reads "Serie 2/5" ("Série 2/5" in French).
    _titleView = LocalizedStrings::text("TITLE_SERIE").arg(_indexSerie + 1).arg(seriesCount());
    m_title->setText(_titleView);
    // 4. The report button.
    const auto report = _examen ? _examen->m_sContenuCompteRendu() : std::nullopt;
    // Enabled just for a report that exists and is not empty; an exam that is missing counts as
    // having none.
    BTN_Report->setEnabled(report.has_value() && !report->isEmpty());
}

// Runs each time the viewer comes to the front, also when a screen above it is popped, and
// computes its state anew from the exam and the settings. The steps build on each other: the
// addresses give the count, the count gives the slider's range, and the range has to stand before
// the start image is set.
void SerieContainerView::VIEW_SerieContainer_viewActivateHandler() {
    const int N = seriesCount();
    const int i = _indexSerie;
    const bool bookmarksOnly = AppSettings::bBookmarksOnly();

    // 1, 2. The series buttons.
    BTN_NextSerie->setEnabled(N > i + 1 && !bookmarksOnly);
    // For the first series the button is not switched off, because BTN_PreviousSerie_clickHandler
    // then uses it as the way back to the board.
    if (i > 0)
        BTN_PreviousSerie->setEnabled(true);

    // 3. The series shown.
    const auto series = _examen ? _examen->m_ListeSeriesItems() : QList<SerieImagePtr>();
    // An index outside the list, -1 included, gives a null series, which the steps below treat as
    // one without images.
    _serie = (i >= 0 && i < series.size()) ? series.at(i) : SerieImagePtr();
    rebuildImageUrls();
    _nbImages = int(_imageUrls.size());
    _maxImagesForSlider = _nbImages - 1;
    {
        // setRange may move the value and emit valueChanged. Unguarded, a slider at 7 cut to the
        // range 0 to 4 would make SLIDE_Image_changeHandler store 4 as the person's choice.
        const QScopedValueRollback guard(m_settingSlider, true);
        // A series without images has a maximum of -1; the slider then gets the range 0 to 0.
        SLIDE_Image->setRange(0, std::max(0, _maxImagesForSlider));
    }
    showDescription();

    // 4. Ask for the whole series, unless bookmarks-only mode hides it.
    if (bookmarksOnly && (!_serie || !_serie->m_bBookmarked())) {
        // Disconnect first, while _requests still names the requests: once the list is cleared,
        // their signals could no longer be cut off here.
        stopListening();
        _requests.clear();
        _nbImagesRemaining = 0;
        _nbImagesFailed = 0;
        IMG_Serie->setEnabled(false);
    } else {
        // The busy state covers just the asking. The loading goes on after cacheImages returns and
        // shows in the progress label.
        procDisableInterface();
        _nbImagesRemaining = cacheImages();
        procEnableInterface();
    }
    // Cut to a whole percentage: with 7 images and 2 still missing, 500 / 7 = 71.4 gives 71. The
    // test for images avoids a division by zero.
    _iProgressIndication = _nbImages > 0 ? int(100.0 * (_nbImages - _nbImagesRemaining) / _nbImages) : 0;
    LAB_ProgressImageDownload->setVisible(_nbImagesRemaining > 0);
    updateProgressLabel();

    // 5. The start image: the one last chosen in this series, as long as the board kept it.
    const int remembered = StudyBoardView::imageViewedIndexes.value(i, 0);
    const int s = remembered != 0 ? remembered : 0;
    // A remembered place beyond the list can belong to a frame of an object whose frame count is
    // not known yet. With 12 remembered and one address so far, nothing is shown here;
    // expandFrames opens image 12 once there are at least 13.
    m_pendingStart = remembered >= _nbImages ? remembered : -1;
    if (_nbImages > s && s >= 0) {
        // The guard keeps the handler from storing this program move as a choice, and that also
        // mutes its showImage. Hence the direct call, which is needed anyway when the value does
        // not change, as for image 0.
        const QScopedValueRollback guard(m_settingSlider, true);
        SLIDE_Image->setValue(s);
        showImage(s);
    }
    m_sliderTip->setText(_nbImages > 0 ? procFormatSliderTip(SLIDE_Image->value()) : QString());

    // 6. The tab bar.
    setTabBarVisible(false);

    // 7. The payloads of the neighbours (and of the report viewer).
    _dataForNextSerie = CustomDataForView::create(
        _examen, ExamPayload::makeContext(i + 1, tabBarVisible(), _sRootUrl, _cptPops + 1, i));
    // The neighbour's payload names this series as the one beneath and adds one pop. If this
    // viewer has a count of 2, a viewer pushed from it gets 3. Payloads are made even for
    // neighbours that do not exist; the moves check the range before using them.
    _dataForPreviousSerie = CustomDataForView::create(
        _examen, ExamPayload::makeContext(i - 1, tabBarVisible(), _sRootUrl, _cptPops + 1, i));
    updateSeriesStrip();

    // Taken back at each activation so that the keys work without a click first.
    setFocus(Qt::OtherFocusReason);
}

void SerieContainerView::procEnableInterface() {
    CURSOR_sablier_images->hide();
    IMG_Serie->setEnabled(true);
}

void SerieContainerView::procDisableInterface() {
    CURSOR_sablier_images->show();
    IMG_Serie->setEnabled(false);
}

// Cuts only the connections from the requests to this viewer; the requests themselves go on in the
// cache. The lambdas are included, since they were connected with this viewer as their context.
void SerieContainerView::stopListening() {
    for (const ImageRequestPtr &r : std::as_const(_requests))
        disconnect(r.get(), nullptr, this, nullptr);
}

// Asks the cache for each address that is not empty and returns how many requests are not
// complete. Of five images with two already in the cache, it returns 3 and _requests ends up with
// those three.
int SerieContainerView::cacheImages() {
    // 1, 2. A new list with a request for every image of the series.
    stopListening();
    // The old requests are dropped together with their failure count and notice, so an activation
    // after a failure starts clean and tries again.
    _requests.clear();
    _nbImagesFailed = 0;
    LoadFailedNotice::hideOver(this);
    _requests.reserve(_imageUrls.size());
    for (const QString &url : std::as_const(_imageUrls)) {
        if (!url.isEmpty())
            _requests.append(ldr->request(url));
    }
    // 3. Listen to those not complete, from last to first.
    int count = 0;
    for (qsizetype k = _requests.size() - 1; k >= 0; --k) {
        const ImageRequestPtr request = _requests.at(k);
        if (request->isComplete())
            continue;
        // A request that has already failed counts as well, because handleRequestFailed leaves the
        // remaining count alone. The label depends on it: it reports failures once remaining and
        // failed are equal.
        ++count;
        ImageRequest *raw = request.get();
        // The lambda carries just the raw pointer, which the handler looks up in _requests before
        // it uses it.
        connect(raw, &ImageRequest::completed, this, [this, raw] { handleRequestComplete(raw); });
        // For a request that has already failed this signal comes too late, so the handler is
        // queued below. The delay lets the activation store the returned count in
        // _nbImagesRemaining first, and a request that has left the list by then is ignored.
        connect(raw, &ImageRequest::failed, this, [this, raw] { handleRequestFailed(raw); });
        // A refused address fails inside request(), before anyone listens.
        if (request->isFailed())
            QMetaObject::invokeMethod(
                this, [this, guard = request] { handleRequestFailed(guard.get()); }, Qt::QueuedConnection);
    }
    // Completed requests have done their work: the cache keeps the pictures by its own rules.
    for (const ImageRequestPtr &r : std::as_const(_requests))
        if (r->isComplete())
            noteFrames(r.get());
    // After noteFrames has read the frame counts. What stays in _requests is still being waited
    // for, and the handlers take an address not found there as already dealt with.
    _requests.removeIf([](const ImageRequestPtr &r) { return r->isComplete(); });
    return count;
}

// Lists the addresses in viewing order, one entry per frame; an object whose frame count is not
// yet known counts as one. Two images, the first known to have four frames, give five entries. An
// image without an address still takes a place, so the positions match the series.
void SerieContainerView::rebuildImageUrls() {
    _imageUrls.clear();
    const QList<ImageResuPtr> images = _serie ? _serie->m_ListeImagesItems() : QList<ImageResuPtr>();
    for (const ImageResuPtr &image : images) {
        const QString url = image ? image->imageUrl(_sRootUrl) : QString();
        // A multi-frame object's frames are images of the series, in their order.
        const int frames = url.isEmpty() ? 1 : m_frameCounts.value(url, 1);
        for (int k = 1; k <= frames; ++k)
            _imageUrls << ImageCache::frameUrl(url, k);
    }
}

// Records the frame count of an object the first time its first frame arrives. Single images,
// objects already known and requests for later frames change nothing, so the list grows once per
// object.
void SerieContainerView::noteFrames(ImageRequest *request) {
    if (request->frameCount() <= 1 || m_frameCounts.contains(request->url()) ||
        ImageCache::splitFrameUrl(request->url()).second != 1)
        return;
    m_frameCounts.insert(request->url(), request->frameCount());
    // Many requests may finish close together; the flag lets one queued expandFrames serve them
    // all. Being queued, it also runs after an activation that is still under way has set its
    // counts.
    if (!m_expandScheduled) {
        m_expandScheduled = true;
        QMetaObject::invokeMethod(this, &SerieContainerView::expandFrames, Qt::QueuedConnection);
    }
}

// Brings the list, the slider, the requests and the progress in line with newly known frame
// counts, without changing the picture on display unless a remembered frame has now become
// reachable.
void SerieContainerView::expandFrames() {
    // Cleared before the work, so that an object found later can schedule another pass.
    m_expandScheduled = false;
    const QStringList before = _imageUrls;
    rebuildImageUrls();
    // An activation in between may already have built the list with these counts; then nothing is
    // left to do.
    if (_imageUrls == before)
        return;
    // The image shown stays shown: its place moves by the frames inserted before it.
    const int shown = currentImage();
    const QString shownUrl = shown >= 0 && shown < before.size() ? before.at(shown) : QString();
    _nbImages = int(_imageUrls.size());
    _maxImagesForSlider = _nbImages - 1;
    // With three images and the third shown at 2, a first image found to have four frames moves it
    // to 5. An address that is no longer found gives -1, which becomes the first image.
    int place = std::max(0, int(_imageUrls.indexOf(shownUrl)));
    // The frame last chosen, now that there are frames enough.
    const bool startsThere = m_pendingStart >= 0 && m_pendingStart < _nbImages;
    if (startsThere) {
        place = m_pendingStart;
        m_pendingStart = -1;
    }
    {
        // Unguarded, the handler would take this move for the person's choice and clear
        // m_pendingStart, which may still be waiting for more frames.
        const QScopedValueRollback guard(m_settingSlider, true);
        SLIDE_Image->setRange(0, std::max(0, _maxImagesForSlider));
        SLIDE_Image->setValue(place);
    }
    // The new frames are asked for as the images were: the cache decodes them as they come up.
    const QSet<QString> known(before.cbegin(), before.cend());
    // Addresses that were in the old list are skipped: they were requested before and are already
    // counted.
    for (const QString &url : std::as_const(_imageUrls)) {
        if (url.isEmpty() || known.contains(url))
            continue;
        const ImageRequestPtr request = ldr->request(url);
        if (request->isComplete())
            continue;
        ++_nbImagesRemaining;
        _requests.append(request);
        ImageRequest *raw = request.get();
        connect(raw, &ImageRequest::completed, this, [this, raw] { handleRequestComplete(raw); });
        connect(raw, &ImageRequest::failed, this, [this, raw] { handleRequestFailed(raw); });
    }
    // The percentage may fall here. Three loaded images stand at 100; if the first turns out to
    // have four frames, three of six are missing and it drops to 50.
    _iProgressIndication = _nbImages > 0 ? int(100.0 * (_nbImages - _nbImagesRemaining) / _nbImages) : 0;
    LAB_ProgressImageDownload->setVisible(_nbImagesRemaining > 0);
    updateProgressLabel();
    // Without a remembered frame to open, the picture on display is still the right one and just
    // its number has changed.
    if (startsThere)
        showImage(place);
    m_sliderTip->setText(procFormatSliderTip(SLIDE_Image->value()));
    // Sent last, when the addresses, the slider, the counts and the tip agree with each other.
    emit imagesChanged();
}

void SerieContainerView::handleRequestComplete(ImageRequest *request) {
    // A request that is not in the list was dropped by a newer activation or has been handled
    // before; counting it again would make the remaining count too low.
    const qsizetype at = _requests.indexOf(request);
    if (at < 0)
        return;
    disconnect(request, nullptr, this, nullptr);
    // Comes before removeAt, after which the raw pointer is not used any more, since the list may
    // have held the request.
    noteFrames(request);
    _requests.removeAt(at);
    --_nbImagesRemaining;
    // With ten images and the remaining count going from 4 to 3, the indication becomes 70.
    if (_nbImages > 0)
        _iProgressIndication = int(100.0 * (_nbImages - _nbImagesRemaining) / _nbImages);
    if (_nbImagesRemaining == 0)
        LAB_ProgressImageDownload->hide();
    updateProgressLabel();
}

void SerieContainerView::handleRequestFailed(ImageRequest *request) {
    // A failure is no completion: the count of remaining images stays, and the label ends by
    // saying how many could not be loaded.
    const qsizetype at = _requests.indexOf(request);
    if (at < 0)
        return;
    // Only the first reason is kept, for the notice shown if the whole series fails. cacheImages
    // sets the count back to 0, so each round of loading records its own.
    if (_nbImagesFailed == 0)
        m_firstFailure = request->errorString();
    disconnect(request, nullptr, this, nullptr);
    _requests.removeAt(at);
    // The remaining count is not touched: of ten images with two failures it ends at 2. The notice
    // below needs a failure for every image, so a series with one loaded picture stays open
    // without it.
    ++_nbImagesFailed;
    updateProgressLabel();
    // Not one picture of the series: the viewer says why and offers the way back.
    if (_nbImages > 0 && _nbImagesFailed == _nbImages)
        LoadFailedNotice::showOver(this, m_firstFailure);
}

void SerieContainerView::updateProgressLabel() {
    // Equal counts mean that nothing is pending any more and what is missing has failed. With two
    // failures among ten images, the label changes from the percentage to the failure text when
    // the eighth picture arrives.
    if (_nbImagesFailed > 0 && _nbImagesRemaining == _nbImagesFailed) {
        LAB_ProgressImageDownload->setText(LocalizedStrings::text("UI_IMAGES_FAILED").arg(_nbImagesFailed));
        // The activation or a completion may have hidden the label, yet the failure text has to
        // stay visible.
        LAB_ProgressImageDownload->show();
        return;
    }
    const QString text = u"%1 %"_s.arg(_iProgressIndication);
    // Completions come in hundreds: only a new percentage is worth a relayout.
    if (LAB_ProgressImageDownload->text() != text)
        LAB_ProgressImageDownload->setText(text);
}

// Collects the viewer's internal values in one copy. The lists are copies too, so later
// completions do not change a snapshot already taken.
SerieContainerView::State SerieContainerView::state() const {
    State s;
    s.titleView = _titleView;
    s.indexSerie = _indexSerie;
    s.cptPops = _cptPops;
    s.indexPreviousViewSerie = _indexPreviousViewSerie;
    s.rootUrl = _sRootUrl;
    s.nbImages = _nbImages;
    s.imageUrls = _imageUrls;
    s.maxImagesForSlider = _maxImagesForSlider;
    s.pendingRequests = _requests;
    s.nbImagesRemaining = _nbImagesRemaining;
    s.nbImagesFailed = _nbImagesFailed;
    s.progressIndication = _iProgressIndication;
    s.dragging = _startDrag;
    s.positionOK = _positionOK;
    s.sliderTip = m_sliderTip ? m_sliderTip->text() : QString();
    s.dataForNextSerie = _dataForNextSerie;
    s.dataForPreviousSerie = _dataForPreviousSerie;
    return s;
}

QString SerieContainerView::procFormatSliderTip(double value) const {
    // The slider counts from 0 and the text from 1: value 4 of ten images reads 5/10, and a
    // fraction such as 4.7 is cut to the same.
    return u"%1/%2"_s.arg(qint64(std::trunc(value)) + 1).arg(_maxImagesForSlider + 1);
}

void SerieContainerView::showImage(int index) {
    // An index outside the list or an image without an address leaves the picture on display as it
    // is.
    if (index < 0 || index >= _imageUrls.size() || _imageUrls.at(index).isEmpty())
        return;
    IMG_Serie->setSource(ldr, _imageUrls.at(index));
    updateAccessiblePosition(index);
}

void SerieContainerView::updateAccessiblePosition(int index) {
    // Qt has no call that makes a screen reader speak a text: the viewer, which has the focus
    // while the user pages through the images, takes "series N of M, image i of n" as its name,
    // and readers speak the focused object's new name.
    if (index < 0 || _nbImages <= 0)
        return;
    const QString position = LocalizedStrings::text("A11Y_VIEWER_POSITION")
                                 .arg(_indexSerie + 1)
                                 .arg(seriesCount())
                                 .arg(index + 1)
                                 .arg(_nbImages);
    // Setting an equal name again could make a reader repeat the position.
    if (accessibleName() != position)
        setAccessibleName(position);
}

QWidget *SerieContainerView::focusTarget() const {
    // The viewer takes the keys itself (images, zoom, pan, window, series).
    return const_cast<SerieContainerView *>(this);
}

void SerieContainerView::SLIDE_Image_changeHandler(int value) {
    // Moves made by the program have their own showImage call where one is needed and must not
    // count as a choice.
    if (m_settingSlider)
        return;
    const int k = value;
    m_pendingStart = -1; // the person chose another image meanwhile
    if (k < _nbImages && _indexSerie >= 0) {
        // One list for all viewers and the board, indexed by series, which is how a viewer finds
        // its place again later.
        QList<int> &memory = StudyBoardView::imageViewedIndexes;
        // The list grows just as far as needed: with one entry and series index 4, four zeros are
        // added and entry 4 is written. Zero also stands for a series not yet paged through.
        while (memory.size() <= _indexSerie)
            memory.append(0);
        memory[_indexSerie] = k;
        showImage(k);
    }
    m_sliderTip->setText(procFormatSliderTip(value));
}

void SerieContainerView::moveImage(int delta) {
    if (_nbImages <= 0)
        return;
    // Goes through the slider so that its handler stores and shows the image. With ten images and
    // the fourth shown, a step of 10 asks for 13 and is held at 9; at either end the value does
    // not change and nothing happens.
    SLIDE_Image->setValue(std::clamp(SLIDE_Image->value() + delta, 0, std::max(0, _maxImagesForSlider)));
}

// Places the first picture that becomes ready and then does nothing more, so zoom and position
// carry over while the person pages through the images.
void SerieContainerView::IMG_Serie_readyHandler() {
    if (_positionOK)
        return;
    _positionOK = true;
    const QSizeF area = areaSize();
    IMG_Serie->setObjectSize(area);
    IMG_Serie->setPosition(
        QPointF(area.width() / 2 - IMG_Serie->width() / 2, area.height() / 2 - IMG_Serie->height() / 2));
}

// Keeps the picture sensibly placed when the area changes size. There are two cases: the viewer's
// own controls were hidden or shown, or the area changed for another reason, after which the
// picture is centred again.
void SerieContainerView::imageGroup_resizeHandler(const QSize &oldSize) {
    const QSizeF area = areaSize();
    const qreal s = IMG_Serie->scaleX();
    // Both sizes must be non-empty, as the old one is a divisor below, and a picture not yet
    // placed has no position worth keeping.
    if (imageGroup->keepsImagePlace() && _positionOK && !oldSize.isEmpty() && !area.isEmpty()) {
        // The screen hid or showed its controls: the same part of the picture stays in the
        // middle of the area, at the same zoom (in area coordinates, relative to its centre).
        const QSizeF old(oldSize);
        // The offset of the picture's middle from the area's middle. With an old width of 400 and
        // a picture 400 wide at scale 2 and x = -300, it is -300 + 400 - 200 = -100.
        const QPointF centre(IMG_Serie->x() + IMG_Serie->width() * s / 2 - old.width() / 2,
                             IMG_Serie->y() + IMG_Serie->height() * s / 2 - old.height() / 2);
        // The offset grows with the area: from 400 to 600 pixels, -100 becomes -150. If the
        // picture is then 600 wide, the new x is 300 - 150 - 600 = -450.
        const QPointF moved(centre.x() * area.width() / old.width(),
                            centre.y() * area.height() / old.height());
        IMG_Serie->setObjectSize(area);
        IMG_Serie->setPosition(QPointF(area.width() / 2 + moved.x() - IMG_Serie->width() * s / 2,
                                       area.height() / 2 + moved.y() - IMG_Serie->height() * s / 2));
        // A move by nothing, so that the new position goes through the same call, with the new
        // area, as a pan by hand.
        GraphicUtils::translateObject(*IMG_Serie, 0, 0, area);
        return;
    }
    // A turn of the device: the new size, centred at the current zoom.
    IMG_Serie->setObjectSize(area);
    IMG_Serie->setPosition(QPointF(area.width() / 2 - IMG_Serie->width() * s / 2,
                                   area.height() / 2 - IMG_Serie->height() * s / 2));
}

void SerieContainerView::imageGroup_gestureZoomHandler(qreal scaleX, qreal scaleY) {
    // Ends a drag that the first finger may have begun; otherwise the pointer's moves would shift
    // the picture during the zoom.
    _startDrag = false;
    GraphicUtils::zoom(*IMG_Serie, (scaleX + scaleY) / 2, areaSize());
}

void SerieContainerView::imageGroup_gesturePanHandler(qreal offsetX, qreal offsetY) {
    _startDrag = false;
    // The picture follows by half the offset: 10 pixels move it by 5.
    GraphicUtils::translateObject(*IMG_Serie, offsetX / 2, offsetY / 2, areaSize());
}

void SerieContainerView::imageGroup_gestureSwipeHandler(int direction) {
    // A magnified picture is panned by the same movement, so a swipe changes the series just at
    // normal size.
    if (IMG_Serie->scaleX() > 1)
        return;
    if (direction == -1)
        nextSerie();
    else if (direction == 1)
        previousSerie();
}

void SerieContainerView::imageGroup_doubleTapHandler() {
    GraphicUtils::zoomToggle(*IMG_Serie, areaSize());
}

void SerieContainerView::imageGroup_mouseDownHandler(const QPointF &position) {
    // At normal size no drag begins, which leaves the movement to paging and swiping; m_panByDrag
    // can also keep a drag from panning while the picture is magnified.
    if (IMG_Serie->scaleX() > 1 && m_panByDrag) {
        _startDrag = true;
        _lastDragPositionX = position.x();
        _lastDragPositionY = position.y();
    }
}

void SerieContainerView::imageGroup_mouseMoveHandler(const QPointF &position) {
    if (!_startDrag)
        return;
    // Each event moves the picture by the distance since the last one: pressed at 100, then seen
    // at 110 and 125, it moves by 10 and by 15. The position has to be stored after each move, or
    // the distances would add up twice.
    GraphicUtils::translateObject(*IMG_Serie, position.x() - _lastDragPositionX,
                                  position.y() - _lastDragPositionY, areaSize());
    _lastDragPositionX = position.x();
    _lastDragPositionY = position.y();
}

void SerieContainerView::imageGroup_mouseUpHandler(const QPointF &position) {
    _startDrag = false;
    _lastDragPositionX = position.x();
    _lastDragPositionY = position.y();
}

void SerieContainerView::imageGroup_mouseLeaveHandler(const QPointF &position) {
    // Leaving counts as a release; otherwise the picture would follow the pointer again when it
    // returned with no button held.
    imageGroup_mouseUpHandler(position);
}

// Called at each activation, since the selected series and the bookmarks-only setting may have
// changed. The strip is created when first needed and then reused.
void SerieContainerView::updateSeriesStrip() {
    // Large screens only: on phones the board stays the way to another series.
    if (!DeviceInfo::current().isLargeScreen() || seriesCount() < 2) {
        if (m_seriesStrip)
            m_seriesStrip->hide();
        return;
    }
    if (!m_seriesStrip) {
        m_seriesStrip = new SeriesStrip(this);
        // At place 0 it stands to the left of the image area, which has the stretch and gives up
        // the width.
        m_imageRow->insertWidget(0, m_seriesStrip);
        connect(m_seriesStrip, &SeriesStrip::serieRequested, this, &SerieContainerView::openSerie);
    }
    m_seriesStrip->show();
    // The exam cannot be null here: the count tested above is 0 without one.
    const QList<SerieImagePtr> series = _examen->m_ListeSeriesItems();
    const bool bookmarksOnly = AppSettings::bBookmarksOnly();
    QStringList urls;
    QList<bool> openable;
    for (qsizetype k = 0; k < series.size(); ++k) {
        const SerieImagePtr &s = series.at(k);
        const QList<ImageResuPtr> images = s ? s->m_ListeImagesItems() : QList<ImageResuPtr>();
        // The first image stands for its series. A series without one adds an empty address, so
        // that the position in the list stays the series index that openSerie receives.
        urls << (!images.isEmpty() && images.first() ? images.first()->imageUrl(_sRootUrl) : QString());
        // As on the board: in bookmarks-only mode only a bookmarked first series opens.
        openable << (!bookmarksOnly || (k == 0 && s && s->m_bBookmarked()));
    }
    m_seriesStrip->setSeries(ldr, urls, _indexSerie, openable);
}

void SerieContainerView::openSerie(int index) {
    const int i = _indexSerie;
    // A click on the series already shown must not stack a second viewer of it.
    if (index == i || index < 0 || index >= seriesCount() || !navigator())
        return;
    // As the neighbours' moves: a pop when that series' viewer lies directly beneath, else a push
    // that keeps the count of pops back to the board.
    SlideTransition *transition = index > i ? TRANS_Next : TRANS_Back;
    // If series 3 was opened from series 0, choosing 0 again pops to the viewer still waiting
    // beneath, with its zoom and position, instead of stacking another.
    if (index == _indexPreviousViewSerie) {
        navigator()->popView(transition);
        return;
    }
    // The two stored payloads fit just the direct neighbours, so one is made here for the chosen
    // index.
    navigator()->pushView(
        u"VIEW_SerieContainer"_s,
        QVariant::fromValue<RecordPtr>(CustomDataForView::create(
            _examen, ExamPayload::makeContext(index, tabBarVisible(), _sRootUrl, _cptPops + 1, i))),
        transition);
}

void SerieContainerView::previousSerie() {
    const int i = _indexSerie;
    if (i > 0) {
        if (!navigator())
            return;
        // Going from series 1 to 2 and back pops the second viewer; a push each time would let the
        // stack grow with every change of direction.
        if (_indexPreviousViewSerie == i - 1)
            navigator()->popView(TRANS_Back);
        else
            navigator()->pushView(u"VIEW_SerieContainer"_s,
                                  QVariant::fromValue<RecordPtr>(_dataForPreviousSerie), TRANS_Back);
    } else {
        Toast::spawn(this, LocalizedStrings::text("INFO_FIRST_SERIE"));
    }
}

void SerieContainerView::nextSerie() {
    const int i = _indexSerie;
    // The test is made again although the button may be disabled, because swipes and the Page Down
    // key come here without the button.
    if (seriesCount() > i + 1 && !AppSettings::bBookmarksOnly()) {
        if (!navigator())
            return;
        if (_indexPreviousViewSerie == i + 1)
            navigator()->popView(TRANS_Next);
        else
            navigator()->pushView(u"VIEW_SerieContainer"_s, QVariant::fromValue<RecordPtr>(_dataForNextSerie),
                                  TRANS_Next);
    } else {
        Toast::spawn(this, LocalizedStrings::text("INFO_LAST_SERIE"));
    }
}

void SerieContainerView::retourVuePlanche() {
    // Takes all stacked viewers off at once: with a count of 3, three views are popped and the
    // board appears.
    if (navigator())
        navigator()->popViews(_cptPops, TRANS_Back);
}

void SerieContainerView::BTN_PreviousSerie_clickHandler() {
    // On the first series the button leads back to the board, whereas the swipe and the key go to
    // previousSerie directly and get a message.
    if (_indexSerie > 0)
        previousSerie();
    else
        retourVuePlanche();
}

void SerieContainerView::BTN_Report_clickHandler() {
    // The next series' payload serves because it carries the exam, whose report is to be shown. It
    // is null until the first activation.
    if (navigator() && _dataForNextSerie)
        navigator()->pushView(u"VIEW_Report"_s, QVariant::fromValue<RecordPtr>(_dataForNextSerie),
                              TRANS_Next);
}

namespace {
// The keyboard's measure cursor: a small cross, amber on a dark edge, above the image.
class MeasureCursor : public QWidget {
public:
    // An odd size puts the centre at 10.5, the middle of a pixel, so the arms are equally long on
    // both sides.
    static constexpr int kSize = 21;
    explicit MeasureCursor(QWidget *parent)
        : QWidget(parent) {
        setObjectName(u"measureCursor"_s);
        // Taps at the cross have to reach the image area beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        resize(kSize, kSize);
        hide();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        const qreal c = kSize / 2.0;
        // The wide dark line is drawn first and the narrow one over it, which leaves an edge of (4
        // - 2) / 2 = 1 pixel on each side.
        for (const auto &[colour, width] : {std::pair{Palette::color(Palette::focusRingShadow), 4.0},
                                            std::pair{Palette::color(Palette::focusRing), 2.0}}) {
            p.setPen(QPen(colour, width));
            p.drawLine(QPointF(c, 1), QPointF(c, kSize - 1));
            p.drawLine(QPointF(1, c), QPointF(kSize - 1, c));
        }
    }
};
} // namespace

void SerieContainerView::placeMeasureCursor(const QPointF &at) {
    // Keeps the centre inside the area: in one 300 pixels wide, x ends at 299. The arms may reach
    // beyond the edge and are clipped there.
    const QPointF bounded(std::clamp(at.x(), 0.0, qreal(imageGroup->width() - 1)),
                          std::clamp(at.y(), 0.0, qreal(imageGroup->height() - 1)));
    m_measureCursor->move(
        (bounded - QPointF(MeasureCursor::kSize / 2.0, MeasureCursor::kSize / 2.0)).toPoint());
    // The exact point is kept as a property, since the widget's own position is rounded to whole
    // pixels; measureKey reads it back as the place to move from or to measure at.
    m_measureCursor->setProperty("at", bounded);
    m_measureCursor->show();
    // The cross shares its parent with the picture and the overlays and has to lie above them.
    m_measureCursor->raise();
}

// Returns true when the key has been used; with false, keyPressEvent goes on and gives it its
// usual meaning.
bool SerieContainerView::measureKey(QKeyEvent *event) {
    // M turns measuring on and off; while on, the arrows move the cross (Shift: by one pixel)
    // and Enter or Return places an end of the segment under it, as a tap would.
    SerieViewerTools *tools = SerieViewerTools::of(this);
    if (!tools)
        return false;
    // The keypad flag is removed so that the arrows and Enter of the numeric pad work like the
    // others.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() == Qt::Key_M && mods == Qt::NoModifier) {
        if (!m_measureCursor)
            m_measureCursor = new MeasureCursor(imageGroup);
        tools->setMeasuring(!tools->isMeasuring());
        if (tools->isMeasuring())
            placeMeasureCursor(QPointF(imageGroup->width() / 2.0, imageGroup->height() / 2.0));
        else
            m_measureCursor->hide();
        return true;
    }
    // If measuring was switched on by its button, there is no visible cross and the arrows keep
    // paging through the images.
    if (!m_measureCursor || !m_measureCursor->isVisible() || !tools->isMeasuring()) {
        if (m_measureCursor)
            m_measureCursor->hide(); // the mode was left by its button
        return false;
    }
    const qreal step = mods == Qt::ShiftModifier ? 1 : 10;
    QPointF at = m_measureCursor->property("at").toPointF();
    switch (event->key()) {
    case Qt::Key_Left:
        at.rx() -= step;
        break;
    case Qt::Key_Right:
        at.rx() += step;
        break;
    case Qt::Key_Up:
        at.ry() -= step;
        break;
    case Qt::Key_Down:
        at.ry() += step;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        tools->placeMeasurePoint(at);
        // Said to the reader as the viewer's new description: the length once both ends are in.
        setAccessibleDescription(tools->measurementText());
        return true;
    default:
        // Keys with no part in measuring, such as Page Down or plus, keep working while the mode
        // is on.
        return false;
    }
    // An arrow with Ctrl or Alt still pans or adjusts the window. Nothing has to be undone,
    // because at is a copy.
    if (mods != Qt::NoModifier && mods != Qt::ShiftModifier)
        return false;
    placeMeasureCursor(at);
    return true;
}

// The order decides what an arrow does: the measure cross comes first, then the arrows with a
// modifier, then plain paging in the second switch. A break in the first switch passes the key on
// to the second.
void SerieContainerView::keyPressEvent(QKeyEvent *event) {
    if (measureKey(event))
        return;
    // Zoom, pan and the window by keys: + and - zoom, the arrows with Shift or Ctrl pan, the
    // arrows with Alt change brightness (up, down) and contrast (right, left), R resets them.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    constexpr qreal kZoomStep = 1.25;
    constexpr qreal kPanStep = 40;
    constexpr qreal kAdjustStep = 10;
    switch (event->key()) {
    case Qt::Key_Plus:
    // On many keyboards plus shares its key with the equals sign, so zooming in works without
    // Shift.
    case Qt::Key_Equal:
        imageGroup_gestureZoomHandler(kZoomStep, kZoomStep);
        return;
    case Qt::Key_Minus:
        // The inverse factor, 1 / 1.25 = 0.8, undoes one step of zooming in.
        imageGroup_gestureZoomHandler(1 / kZoomStep, 1 / kZoomStep);
        return;
    case Qt::Key_R:
        if (mods == Qt::NoModifier) {
            if (SerieViewerTools *tools = SerieViewerTools::of(this))
                tools->resetAdjustment();
            return;
        }
        break;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (mods != Qt::NoModifier) {
            const bool horizontal = event->key() == Qt::Key_Left || event->key() == Qt::Key_Right;
            const int sign = event->key() == Qt::Key_Right || event->key() == Qt::Key_Down ? 1 : -1;
            if (mods == Qt::AltModifier) {
                // Passed on as if it were a drag: Alt with Up gives (0, -10) and Alt with Right
                // gives (10, 0).
                if (SerieViewerTools *tools = SerieViewerTools::of(this))
                    tools->adjustByDrag(horizontal ? QPointF(sign * kAdjustStep, 0)
                                                   : QPointF(0, sign * kAdjustStep));
            } else {
                // The image follows the arrow, as under a finger.
                _startDrag = false;
                // Shift with Right moves the picture 40 pixels to the right, and Shift with Up 40
                // pixels up.
                GraphicUtils::translateObject(*IMG_Serie, horizontal ? sign * kPanStep : 0,
                                              horizontal ? 0 : sign * kPanStep, areaSize());
            }
            return;
        }
        break;
    default:
        break;
    }
    switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_Down:
        moveImage(+1);
        return;
    case Qt::Key_Left:
    case Qt::Key_Up:
        moveImage(-1);
        return;
    case Qt::Key_Home:
        // A step as long as the series reaches the first image from any place, as moveImage limits
        // the result; End does the same in the other direction.
        moveImage(-_nbImages);
        return;
    case Qt::Key_End:
        moveImage(_nbImages);
        return;
    case Qt::Key_PageDown:
        nextSerie();
        return;
    case Qt::Key_PageUp:
        previousSerie();
        return;
    case Qt::Key_Escape:
    // The back key of Android devices; like Escape, it returns to the board past all stacked
    // viewers and not just to the one beneath.
    case Qt::Key_Back:
        retourVuePlanche();
        return;
    case Qt::Key_Space:
        // A held key sends repeats, which would start and stop the playback again and again.
        if (event->modifiers() == Qt::NoModifier && !event->isAutoRepeat()) {
            emit playPauseRequested();
            return;
        }
        break;
    default:
        // Keys the viewer does not use go to the base class, so that it can handle them or pass
        // them on.
        View::keyPressEvent(event);
    }
}

} // namespace mirelo

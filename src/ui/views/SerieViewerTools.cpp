/*
 * Adds the working tools to a series viewer: cine playback, grey-level windowing, measuring,
 * orientation, overlay texts and screenshots, worked from a strip laid over the image area.
 * Signals from the image area, the slider, the buttons and the menus change the state kept in
 * SerieViewerTools, which is then pushed to the picture, the measurement layer and the overlay.
 * The cine changes images by moving the slider, so one slider handler reloads the measurements and
 * re-aims the image cache. Window, adjustment and orientation are kept per viewer and applied
 * again on activation, while measurements belong to one image.
 */
#include "views/SerieViewerTools.h"

#include "components/CineController.h"
#include "components/ImageArea.h"
#include "components/ImageOverlay.h"
#include "components/MeasurementLayer.h"
#include "components/ZoomableImage.h"
#include "dicom/DicomSlice.h"
#include "dicom/PatientDirections.h"
#include "measure/MeasurementStore.h"
#include "measure/RegionStatistics.h"
#include "shell/DeviceInfo.h"
#include "skins/Palette.h"
#include "utils/AppPaths.h"
#include "utils/ImageCache.h"
#include "utils/LocalizedStrings.h"
#include "utils/Toast.h"
#include "utils/WidgetStyle.h"
#include "valueObjects/ImageResu.h"
#include "valueObjects/SerieImage.h"
#include "views/SerieContainerView.h"

#include <QBoxLayout>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScopedValueRollback>
#include <QSlider>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>

#include <cmath>

namespace mirelo {

using namespace Qt::StringLiterals;

namespace {
// Size before WidgetStyle::devicePixels scales it. The glyphs are drawn on a larger 64-pixel
// square, so the icons are scaled from that.
constexpr int kIconSize = 28;

// Calls back when a widget is shown, hidden, moved or resized; lives as long as the widget.
class WidgetGeometryWatch : public QObject {
public:
    // The widget becomes the parent and thus the owner, so the caller can drop the pointer.
    // Whatever the callback captures has to stay valid for as long as the widget sends events.
    WidgetGeometryWatch(QWidget *widget, std::function<void()> changed)
        : QObject(widget)
        , m_changed(std::move(changed)) {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::Move:
        case QEvent::Resize:
            m_changed();
            break;
        default:
            break;
        }
        // False lets the event go on to the widget, so watching it does not change how it behaves.
        return false;
    }

private:
    std::function<void()> m_changed;
};

// Each value needs its case in glyphIcon, whose switch has no default: a value without one would
// give a fully transparent icon.
enum class Glyph {
    Play,
    Pause,
    Overlay,
    Invert,
    Reset,
    Window,
    Measure,
    Ellipse,
    Rectangle,
    Angle,
    Cobb,
    Clear,
    Screenshot,
    Orientation
};

// The tool icons, drawn here in white so that they need no picture files.
QIcon glyphIcon(Glyph glyph) {
    // The coordinates below are on this 64 by 64 square. The 5-pixel pen reaches 2.5 pixels beyond
    // each line, hence the margin that the shapes keep from the edge.
    const int side = 64;
    QPixmap pm(side, side);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(Qt::white);
    p.setPen(QPen(ink, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    switch (glyph) {
    case Glyph::Play: {
        QPainterPath path;
        path.moveTo(20, 12);
        path.lineTo(52, 32);
        path.lineTo(20, 52);
        path.closeSubpath();
        p.fillPath(path, ink);
        break;
    }
    case Glyph::Pause:
        p.fillRect(QRectF(17, 12, 11, 40), ink);
        p.fillRect(QRectF(36, 12, 11, 40), ink);
        break;
    case Glyph::Overlay:
        // A frame with text lines in two corners.
        p.drawRoundedRect(QRectF(8, 10, 48, 44), 4, 4);
        p.drawLine(QPointF(15, 20), QPointF(29, 20));
        p.drawLine(QPointF(35, 44), QPointF(49, 44));
        break;
    case Glyph::Invert: {
        p.drawEllipse(QRectF(10, 10, 44, 44));
        QPainterPath half;
        half.moveTo(32, 10);
        // Unlike drawArc, arcTo counts in whole degrees. From the top (90) it sweeps 180
        // counterclockwise to the bottom, so the left half is the one filled.
        half.arcTo(QRectF(10, 10, 44, 44), 90, 180);
        half.closeSubpath();
        p.fillPath(half, ink);
        break;
    }
    case Glyph::Window:
        // Three steps of grey: the window chooses how values turn into them.
        p.drawRoundedRect(QRectF(8, 14, 48, 36), 3, 3);
        // The three steps are 16 wide each: 8 to 24 is left transparent, 24 to 40 is half-strength
        // ink and 40 to 56 is full ink.
        p.fillRect(QRectF(24, 14, 16, 36), QColor(ink.red(), ink.green(), ink.blue(), 110));
        p.fillRect(QRectF(40, 14, 16, 36), ink);
        break;
    case Glyph::Measure:
        // A segment with its two ends marked.
        p.drawLine(QPointF(14, 50), QPointF(50, 14));
        p.drawEllipse(QPointF(14, 50), 5, 5);
        p.drawEllipse(QPointF(50, 14), 5, 5);
        break;
    case Glyph::Ellipse:
        p.drawEllipse(QRectF(8, 16, 48, 32));
        break;
    case Glyph::Rectangle:
        p.drawRect(QRectF(10, 16, 44, 32));
        break;
    case Glyph::Angle:
        p.drawPolyline(QPolygonF{QPointF(50, 14), QPointF(12, 50), QPointF(54, 50)});
        // Centred on the vertex (12, 50) with radius 16; drawArc counts in sixteenths of a degree.
        // The arc starts on the horizontal arm and turns 50 degrees, a little past the slanted
        // arm, which rises 36 over 38, or about 43 degrees.
        p.drawArc(QRectF(-4, 34, 32, 32), 0, 50 * 16);
        break;
    case Glyph::Cobb:
        // Two tilted lines, as drawn along two vertebrae.
        p.drawLine(QPointF(10, 18), QPointF(54, 10));
        p.drawLine(QPointF(10, 44), QPointF(54, 56));
        break;
    case Glyph::Clear:
        p.drawLine(QPointF(16, 16), QPointF(48, 48));
        p.drawLine(QPointF(48, 16), QPointF(16, 48));
        break;
    case Glyph::Screenshot:
        p.drawRoundedRect(QRectF(8, 18, 48, 34), 4, 4);
        p.drawEllipse(QPointF(32, 35), 9, 9);
        p.drawLine(QPointF(22, 12), QPointF(42, 12));
        break;
    case Glyph::Orientation: {
        // A quarter-turn arrow over a frame.
        p.drawRect(QRectF(14, 24, 26, 30));
        // Runs from three o'clock, (54, 23), where the head below is filled, up to the top of the
        // circle at (39, 8).
        p.drawArc(QRectF(24, 8, 30, 30), 0, 90 * 16);
        QPainterPath head;
        head.moveTo(48, 26);
        head.lineTo(60, 22);
        head.lineTo(54, 34);
        head.closeSubpath();
        p.fillPath(head, ink);
        break;
    }
    case Glyph::Reset: {
        // Starts at 100 degrees and sweeps 290, ending at 390, that is 30. The 70 degrees left
        // open are at the upper right, and the head sits at the starting end near the top.
        p.drawArc(QRectF(12, 12, 40, 40), 100 * 16, 290 * 16);
        QPainterPath head;
        head.moveTo(22, 6);
        head.lineTo(34, 14);
        head.lineTo(22, 22);
        head.closeSubpath();
        p.fillPath(head, ink);
        break;
    }
    }
    // The painter has to be finished before the pixmap it draws on is read or copied.
    p.end();
    return WidgetStyle::iconWithDisabledLook(pm);
}

// The parent owns the button. The name matters beyond look-ups: retranslate builds the tool tip
// keys of the measuring buttons from it.
QToolButton *toolButton(const QString &name, Glyph glyph, bool checkable, QWidget *parent) {
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setIcon(glyphIcon(glyph));
    // Larger on the large tablets, as their texts are.
    b->setIconSize(QSize(WidgetStyle::devicePixels(kIconSize), WidgetStyle::devicePixels(kIconSize)));
    b->setCheckable(checkable);
    b->setAutoRaise(true);
    // Tab reaches the button, while a click or tap leaves the keyboard focus where it was.
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}
} // namespace

namespace {
// Whether the person keeps the overlay shown: the same for every series of the exam opened,
// whichever way the viewers are reached (next, previous, back from the report).
bool s_overlayShown = false;
} // namespace

// The viewer is both the parent and the object worked on; its slider, image area and image must
// exist by now. Slots of one signal run in the order they are connected, which some of the
// connections below count on.
SerieViewerTools::SerieViewerTools(SerieContainerView *viewer)
    : QObject(viewer)
    , m_viewer(viewer)
    , m_cine(new CineController(this)) {
    setObjectName(u"SerieViewerTools"_s);
    m_slider = viewer->slider();
    m_area = viewer->imageArea();
    m_image = viewer->image();
    Q_ASSERT(m_slider && m_area && m_image);

    // Under the overlay's texts and the tool strip.
    m_layer = new MeasurementLayer(m_image, m_area);
    m_overlay = new ImageOverlay(m_area);
    m_overlay->hide();
    // The viewer's progress label ("12 %", "3 image(s) could not be loaded") stands in the top
    // right corner of the area too: the plates beneath it go under it while it is shown.
    if (QLabel *progress = m_viewer->findChild<QLabel *>(u"LAB_ProgressImageDownload"_s))
        new WidgetGeometryWatch(progress, [this, progress] {
            // Given in the image area's coordinates, for which mapTo needs the area to be an
            // ancestor of the label. isVisibleTo leaves out whether the area itself is on screen,
            // so the answer also holds before the viewer is shown. An empty rectangle takes the
            // obstacle away.
            const QRect placed(progress->mapTo(m_area, QPoint()), progress->size());
            m_overlay->setTopObstacle(progress->isVisibleTo(m_area) ? placed : QRect());
        });
    // Comes after the layer and the overlay, since placing the strip sets the bottom inset of
    // both, and before the connections below, which use the buttons.
    buildToolBar();
    // A vertical drag goes through the images, unless it moves a zoomed picture or measures.
    m_area->setDragScrollsImages([this] { return m_image->scaleX() < 1.0 + 1e-9 && !isMeasuring(); });

    // The image area's intents that are the tools' own; the viewer takes the others.
    connect(m_area, &ImageArea::touched, this, &SerieViewerTools::userTouched);
    connect(m_area, &ImageArea::adjustRequested, this, &SerieViewerTools::adjustByDrag);
    connect(m_area, &ImageArea::singleTapped, this, &SerieViewerTools::onSingleTap);
    connect(m_area, &ImageArea::tapped, this, &SerieViewerTools::onTap);
    // The value under the mouse follows it without a button held, as under a finger.
    m_area->setMouseTracking(true);
    // Press and move feed two separate jobs: onPointer keeps the value under the pointer up to
    // date, while onPress, onMove and onRelease draw regions. With mouse tracking on, moves also
    // come without a button held, so onMove has to check that a drag was begun.
    connect(m_area, &ImageArea::pointerPressed, this, &SerieViewerTools::onPointer);
    connect(m_area, &ImageArea::pointerMoved, this, &SerieViewerTools::onPointer);
    connect(m_area, &ImageArea::pointerPressed, this, &SerieViewerTools::onPress);
    connect(m_area, &ImageArea::pointerMoved, this, &SerieViewerTools::onMove);
    connect(m_area, &ImageArea::pointerReleased, this, &SerieViewerTools::onRelease);
    connect(m_area, &ImageArea::longPressed, this, &SerieViewerTools::onLongPress);
    // With no position left, updateOverlay empties the corner that shows the value.
    connect(m_area, &ImageArea::pointerLeft, this, [this] {
        m_pointer.reset();
        updateOverlay();
    });
    connect(m_image->picture(), &CachedPicture::changed, this, &SerieViewerTools::onPictureChanged);
    connect(m_area, &ImageArea::resized, this, &SerieViewerTools::placeToolBar);
    connect(viewer, &SerieContainerView::playPauseRequested, m_cine, &CineController::toggle);

    connect(m_cine, &CineController::indexChanged, this, &SerieViewerTools::onCineIndex);
    connect(m_cine, &CineController::playingChanged, this, [this](bool playing) {
        // The button only follows the cine here. Without the blocker, setChecked would emit
        // toggled and so call play or pause a second time.
        const QSignalBlocker block(BTN_Cine);
        BTN_Cine->setChecked(playing);
        BTN_Cine->setIcon(glyphIcon(playing ? Glyph::Pause : Glyph::Play));
    });
    // valueChanged rather than a signal of the user's drags alone: moves made by the cine must go
    // through the same handler.
    connect(m_slider, &QSlider::valueChanged, this, &SerieViewerTools::onSliderValue);
    // Pressing the handle stops the film at once, even when the value does not change.
    connect(m_slider, &QSlider::sliderPressed, this, &SerieViewerTools::userTouched);
    connect(m_image, &ZoomableImage::transformChanged, this, &SerieViewerTools::updateOverlay);
    // After the viewer's own activation handler, which was connected first.
    connect(viewer, &View::viewActivate, this, &SerieViewerTools::onActivate);
    // A multi-frame object's frames join the series: the cine and the fetch order go through them.
    connect(viewer, &SerieContainerView::imagesChanged, this, [this] {
        // Refreshes the copies of the viewer's image list that playback and fetching work from.
        // m_lastIndex is set as well, so that the next slider move is compared with the image now
        // shown.
        m_cine->setCount(m_viewer->nbImages());
        m_cine->setIndex(m_viewer->currentImage());
        BTN_Cine->setEnabled(m_viewer->nbImages() > 1);
        m_urls = m_viewer->imageUrls();
        m_lastIndex = m_viewer->currentImage();
        m_viewer->imageCache()->setFocus(m_urls, m_lastIndex, +1);
        updateOverlay();
    });
    connect(viewer, &View::viewDeactivate, m_cine, &CineController::pause);
    // Leaving the series leaves measure mode; the measurements stay with their images.
    connect(viewer, &View::viewDeactivate, this, [this] { setMeasuring(false); });
    connect(LocalizedStrings::instance(), &LocalizedStrings::localeChanged, this,
            &SerieViewerTools::retranslate);
    // This first call also fills the tool tips and menus, which buildToolBar leaves without text,
    // so it needs all the widgets built.
    retranslate();
    // Another viewer may have changed the shared choice since this one was last active. Connected
    // after onActivate and therefore run after it; the button tells what this viewer was last set
    // to.
    connect(viewer, &View::viewActivate, this, [this] {
        if (BTN_Overlay->isChecked() != s_overlayShown)
            setOverlayVisible(s_overlayShown);
    });
}

SerieViewerTools::~SerieViewerTools() = default;

// Resets the shared choice alone. A viewer whose overlay is on keeps it until its next activation,
// when the two are compared.
void SerieViewerTools::forgetOverlayChoice() {
    s_overlayShown = false;
}

// Works because the constructor makes the viewer the direct parent. Gives null for a null viewer
// or one that has no tools.
SerieViewerTools *SerieViewerTools::of(const SerieContainerView *viewer) {
    return viewer ? viewer->findChild<SerieViewerTools *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

// The widgets get their first values before the connections at the end are made. Otherwise the
// default rate set on the spin box would count as a rate chosen by the user.
void SerieViewerTools::buildToolBar() {
    // A strip over the bottom of the image area rather than a row of the viewer's layout: the
    // image area keeps the size and proportions the viewer gives it.
    m_bar = new QWidget(m_area);
    m_bar->setObjectName(u"GRP_ViewerTools"_s);
    // Lets a plain QWidget paint the background that the style sheet gives it.
    m_bar->setAttribute(Qt::WA_StyledBackground);
    m_bar->setStyleSheet(Palette::styleSheet(
        u"#GRP_ViewerTools { background: @viewerToolStrip; }"
        u"QToolButton:checked { background: @viewerToolChecked; border-radius: 4px; }"
        u"QToolButton:focus { border: 1px solid @focusOutline; border-radius: 4px; }"
        u"QToolButton:disabled { background: transparent; }"
        // The rate's buttons are touch targets either side of the number,
        // drawn in white so that they show on the dark strip.
        u"QSpinBox { color: @white; background: @viewerControl; border: 1px solid @viewerControlBorder;"
        u" border-radius: 3px; }"
        u"QSpinBox:focus { border-color: @focusOutline; }"
        u"QSpinBox::down-button { subcontrol-origin: border; subcontrol-position: center left;"
        u" width: 40px; height: 40px; border: none; border-right: 1px solid @viewerControlBorder; }"
        u"QSpinBox::up-button { subcontrol-origin: border; subcontrol-position: center right;"
        u" width: 40px; height: 40px; border: none; border-left: 1px solid @viewerControlBorder; }"
        u"QSpinBox::down-button:pressed, QSpinBox::up-button:pressed { background: @viewerControlPressed; }"
        u"QSpinBox::down-arrow { image: url(:/mirelo/icons/cine_slower.svg); width: 16px;"
        u" height: 16px; }"
        u"QSpinBox::up-arrow { image: url(:/mirelo/icons/cine_faster.svg); width: 16px;"
        u" height: 16px; }"
        u"QSpinBox::down-arrow:disabled, QSpinBox::up-arrow:disabled { image: none; }"_s));
    // The cine controls and the picture's tools side by side, or in two rows when the strip is
    // too narrow for both (a small phone with large texts).
    // Over them, in measure mode, the strip of the measuring tools.
    auto *outer = new QVBoxLayout(m_bar);
    // placeToolBar reads these margins back when it works out whether everything fits in one row.
    outer->setContentsMargins(8, 2, 8, 4);
    outer->setSpacing(2);
    m_measureStrip = new QWidget(m_bar);
    m_measureStrip->setObjectName(u"GRP_MeasureTools"_s);
    m_measureRow = new QHBoxLayout(m_measureStrip);
    m_measureRow->setContentsMargins(0, 0, 0, 0);
    m_measureRow->setSpacing(6);
    // This stretch and the one after the last button keep the measuring tools in the middle of the
    // strip.
    m_measureRow->addStretch(1);
    // Has to follow the order of Measurement::Kind: the index is cast to a Kind on a click and
    // compared with one in setTool, so a tool out of place would select another. The names are
    // also the stems of the tool tip keys.
    const std::pair<const char *, Glyph> tools[] = {{"BTN_MeasureLength", Glyph::Measure},
                                                    {"BTN_MeasureEllipse", Glyph::Ellipse},
                                                    {"BTN_MeasureRectangle", Glyph::Rectangle},
                                                    {"BTN_MeasureAngle", Glyph::Angle},
                                                    {"BTN_MeasureCobb", Glyph::Cobb}};
    for (int i = 0; i < 5; ++i) {
        QToolButton *b =
            toolButton(QString::fromLatin1(tools[i].first), tools[i].second, true, m_measureStrip);
        m_toolButtons << b;
        m_measureRow->addWidget(b);
        // clicked comes from the user alone, not from setChecked, so setTool can set the checks
        // without calling itself. A click on the current tool unchecks it, and setTool checks it
        // again.
        connect(b, &QToolButton::clicked, this, [this, i] { setTool(Measurement::Kind(i)); });
    }
    BTN_ClearMeasurements = toolButton(u"BTN_ClearMeasurements"_s, Glyph::Clear, false, m_measureStrip);
    BTN_Screenshot = toolButton(u"BTN_Screenshot"_s, Glyph::Screenshot, false, m_measureStrip);
    // Parented to the button because setMenu does not take ownership of the menu.
    m_screenshotMenu = new QMenu(BTN_Screenshot);
    m_screenshotMenu->setObjectName(u"MENU_Screenshot"_s);
    BTN_Screenshot->setMenu(m_screenshotMenu);
    BTN_Screenshot->setPopupMode(QToolButton::InstantPopup);
    BTN_Screenshot->setStyleSheet(u"QToolButton::menu-indicator { image: none; width: 0px; }"_s);
    m_measureRow->addWidget(BTN_ClearMeasurements);
    m_measureRow->addWidget(BTN_Screenshot);
    m_measureRow->addStretch(1);
    m_measureStrip->hide();
    outer->addWidget(m_measureStrip);
    // Holds the cine row and the picture row; placeToolBar turns its direction between side by
    // side and stacked.
    m_barLayout = new QBoxLayout(QBoxLayout::LeftToRight);
    m_barLayout->setContentsMargins(0, 0, 0, 0);
    m_barLayout->setSpacing(6);
    outer->addLayout(m_barLayout);
    m_cineRow = new QHBoxLayout;
    m_cineRow->setSpacing(6);
    m_pictureRow = new QHBoxLayout;
    m_pictureRow->setSpacing(6);
    m_barLayout->addLayout(m_cineRow);
    m_barLayout->addLayout(m_pictureRow);
    BTN_Cine = toolButton(u"BTN_Cine"_s, Glyph::Play, true, m_bar);
    SPIN_CineRate = new QSpinBox(m_bar);
    SPIN_CineRate->setObjectName(u"SPIN_CineRate"_s);
    SPIN_CineRate->setRange(CineController::kMinRate, CineController::kMaxRate);
    SPIN_CineRate->setValue(CineController::kDefaultRate);
    SPIN_CineRate->setMinimumHeight(40);
    SPIN_CineRate->setFocusPolicy(Qt::StrongFocus);
    BTN_Invert = toolButton(u"BTN_Invert"_s, Glyph::Invert, true, m_bar);
    BTN_ResetAdjustment = toolButton(u"BTN_ResetAdjustment"_s, Glyph::Reset, false, m_bar);
    // Nothing has been changed yet. From the first refresh on, updateWindowControls decides about
    // this button and the presets button.
    BTN_ResetAdjustment->setEnabled(false);
    BTN_Overlay = toolButton(u"BTN_Overlay"_s, Glyph::Overlay, true, m_bar);
    BTN_WindowPresets = toolButton(u"BTN_WindowPresets"_s, Glyph::Window, false, m_bar);
    m_presetMenu = new QMenu(BTN_WindowPresets);
    m_presetMenu->setObjectName(u"MENU_WindowPresets"_s);
    BTN_WindowPresets->setMenu(m_presetMenu);
    BTN_WindowPresets->setPopupMode(QToolButton::InstantPopup);
    // No arrow: the button keeps the size of the others.
    BTN_WindowPresets->setStyleSheet(u"QToolButton::menu-indicator { image: none; width: 0px; }"_s);
    BTN_WindowPresets->setEnabled(false);
    BTN_Measure = toolButton(u"BTN_Measure"_s, Glyph::Measure, true, m_bar);
    BTN_Orientation = toolButton(u"BTN_Orientation"_s, Glyph::Orientation, false, m_bar);
    m_orientationMenu = new QMenu(BTN_Orientation);
    m_orientationMenu->setObjectName(u"MENU_Orientation"_s);
    BTN_Orientation->setMenu(m_orientationMenu);
    BTN_Orientation->setPopupMode(QToolButton::InstantPopup);
    BTN_Orientation->setStyleSheet(u"QToolButton::menu-indicator { image: none; width: 0px; }"_s);
    m_cineRow->addWidget(BTN_Cine);
    m_cineRow->addWidget(SPIN_CineRate);
    // The stretch at the end of this row and the one at the start of the next push the two groups
    // to opposite edges of the strip.
    m_cineRow->addStretch(1);
    m_pictureRow->addStretch(1);
    m_pictureRow->addWidget(BTN_WindowPresets);
    m_pictureRow->addWidget(BTN_Measure);
    m_pictureRow->addWidget(BTN_Orientation);
    m_pictureRow->addWidget(BTN_Invert);
    m_pictureRow->addWidget(BTN_ResetAdjustment);
    m_pictureRow->addWidget(BTN_Overlay);
    // Only now, because the width needed is measured from the widgets already in the two rows.
    placeToolBar();

    // Tab goes as the eye reads: the action bar left to right, then the tool strip.
    QWidget *previous = nullptr;
    for (QWidget *w : m_viewer->actionButtons()) {
        if (previous)
            QWidget::setTabOrder(previous, w);
        previous = w;
    }
    // At this point previous still holds the last action button, if there is one, which joins the
    // two chains. The measuring tools come first because their strip lies above the other rows;
    // Tab passes over them while it is hidden.
    for (QWidget *w : std::initializer_list<QWidget *>{
             m_toolButtons.at(0), m_toolButtons.at(1), m_toolButtons.at(2), m_toolButtons.at(3),
             m_toolButtons.at(4), BTN_ClearMeasurements, BTN_Screenshot, BTN_Cine, SPIN_CineRate,
             BTN_WindowPresets, BTN_Measure, BTN_Orientation, BTN_Invert, BTN_ResetAdjustment, BTN_Overlay}) {
        if (previous)
            QWidget::setTabOrder(previous, w);
        previous = w;
    }

    connect(BTN_Cine, &QToolButton::toggled, this, [this](bool on) {
        if (on)
            m_cine->play();
        else
            m_cine->pause();
        // A series too short to play leaves the button up.
        if (on != m_cine->isPlaying()) {
            // Setting the button back must not emit toggled, which would run this handler again.
            const QSignalBlocker block(BTN_Cine);
            BTN_Cine->setChecked(m_cine->isPlaying());
        }
    });
    connect(SPIN_CineRate, &QSpinBox::valueChanged, m_cine, &CineController::setRate);
    // onPictureChanged blocks the spin box's signals when it takes over an object's own rate, so
    // that change does not end up here as the user's choice.
    connect(SPIN_CineRate, &QSpinBox::valueChanged, this, [this] { m_rateChosen = true; });
    connect(BTN_Invert, &QToolButton::toggled, this, &SerieViewerTools::setInverted);
    connect(BTN_ResetAdjustment, &QToolButton::clicked, this, &SerieViewerTools::resetAdjustment);
    connect(BTN_Overlay, &QToolButton::toggled, this, &SerieViewerTools::setOverlayVisible);
    connect(BTN_Measure, &QToolButton::toggled, this, &SerieViewerTools::setMeasuring);
    connect(BTN_ClearMeasurements, &QToolButton::clicked, this, &SerieViewerTools::clearMeasurements);
    connect(m_orientationMenu, &QMenu::triggered, this, [this](QAction *action) {
        // The numbers are the data that retranslate gives the actions, in the order of its list.
        // Turns and flips start from the present orientation and so add up: two clockwise turns
        // make 180 degrees. The last entry goes back to the default orientation.
        switch (action->data().toInt()) {
        case 0:
            setOrientation(m_orientation.rotatedClockwise());
            break;
        case 1:
            setOrientation(m_orientation.flippedHorizontally());
            break;
        case 2:
            setOrientation(m_orientation.flippedVertically());
            break;
        default:
            setOrientation(ViewOrientation());
        }
    });
    connect(m_screenshotMenu, &QMenu::triggered, this, [this](QAction *action) {
        // The action's data tells whether the patient's name stays in the picture. The result
        // holds either the path written or the reason for the failure, and both go into the
        // message.
        const Result<QString> saved = saveScreenshot(action->data().toBool());
        Toast::spawn(m_viewer, saved
                                   ? LocalizedStrings::text("MEASURE_SCREENSHOT_SAVED").arg(*saved)
                                   : LocalizedStrings::text("MEASURE_SCREENSHOT_FAILED").arg(saved.error()));
    });
    connect(m_presetMenu, &QMenu::triggered, this, [this](QAction *action) {
        // An index into m_menuPresets, which rebuildPresetMenu replaces together with the actions,
        // so the entry tapped and the window applied belong together.
        const int index = action->data().toInt();
        if (index >= 0 && index < m_menuPresets.size())
            setWindow(m_menuPresets.at(index));
    });
}

// Runs once at construction and again at each change of language. Besides the texts it renews
// whatever is derived from them: the rate's minimum width, the menus, the edge letters, the
// measurement texts and the overlay.
void SerieViewerTools::retranslate() {
    // Set before the minimum width is worked out, because the suffix is part of the text measured.
    SPIN_CineRate->setSuffix(LocalizedStrings::text("UI_CINE_RATE_SUFFIX"));
    // The widest rate whole between the two 40-pixel buttons.
    SPIN_CineRate->setMinimumWidth(SPIN_CineRate->fontMetrics().horizontalAdvance(
                                       QString::number(CineController::kMaxRate) + SPIN_CineRate->suffix()) +
                                   2 * 40 + 20);
    BTN_Cine->setToolTip(LocalizedStrings::text("A11Y_BTN_Cine_DESC"));
    SPIN_CineRate->setToolTip(LocalizedStrings::text("A11Y_SPIN_CineRate_DESC"));
    BTN_Invert->setToolTip(LocalizedStrings::text("A11Y_BTN_Invert"));
    BTN_ResetAdjustment->setToolTip(LocalizedStrings::text("A11Y_BTN_ResetAdjustment"));
    BTN_Overlay->setToolTip(LocalizedStrings::text("A11Y_BTN_Overlay_DESC"));
    BTN_WindowPresets->setToolTip(LocalizedStrings::text("A11Y_BTN_WindowPresets"));
    BTN_Measure->setToolTip(LocalizedStrings::text("A11Y_BTN_Measure"));
    BTN_Orientation->setToolTip(LocalizedStrings::text("A11Y_BTN_Orientation"));
    for (QToolButton *b : std::as_const(m_toolButtons))
        b->setToolTip(LocalizedStrings::text(u"A11Y_"_s + b->objectName()));
    BTN_ClearMeasurements->setToolTip(LocalizedStrings::text("A11Y_BTN_ClearMeasurements"));
    BTN_Screenshot->setToolTip(LocalizedStrings::text("A11Y_BTN_Screenshot"));
    // clear also deletes the actions the menu owns, so each change of language starts from an
    // empty menu instead of adding the entries again.
    m_orientationMenu->clear();
    // The position in this list becomes the action's data and must match the cases of the switch
    // in buildToolBar.
    const char *turns[] = {"UI_ROTATE_CLOCKWISE", "UI_FLIP_HORIZONTAL", "UI_FLIP_VERTICAL",
                           "UI_ORIENTATION_RESET"};
    for (int i = 0; i < 4; ++i)
        m_orientationMenu->addAction(LocalizedStrings::text(turns[i]))->setData(i);
    m_screenshotMenu->clear();
    m_screenshotMenu->addAction(LocalizedStrings::text("UI_SCREENSHOT_SAVE"))->setData(false);
    m_screenshotMenu->addAction(LocalizedStrings::text("UI_SCREENSHOT_SAVE_WITH_NAME"))->setData(true);
    updateMarkers();
    // rebuildPresetMenu returns early when the presets are unchanged. Emptying the remembered list
    // makes any presets there are count as new, so the menu is written again.
    m_menuPresets.clear(); // the names are those of the language
    rebuildPresetMenu();
    updateMeasurement();
    updateOverlay();
}

// Brings the cine, the cache and the picture in line with the viewer each time it becomes active.
// The film starts paused, at the image the viewer is on.
void SerieViewerTools::onActivate() {
    m_cine->pause();
    m_cine->setCount(m_viewer->nbImages());
    m_cine->setIndex(m_viewer->currentImage());
    BTN_Cine->setEnabled(m_viewer->nbImages() > 1);
    m_urls = m_viewer->imageUrls();
    m_lastIndex = m_viewer->currentImage();
    // The requests of the activation are queued but not started yet: they start from here.
    if (!m_urls.isEmpty())
        m_viewer->imageCache()->setFocus(m_urls, m_lastIndex, +1);
    // The three settings are kept in this object and handed to the picture again, so the user
    // finds the series as it was left.
    m_image->setAdjustment(m_adjustment);
    m_image->setWindow(m_window);
    m_image->setOrientation(m_orientation);
    loadMeasurements();
    updateMarkers();
    updateOverlay();
}

// Every change of image made through the slider passes here, whether by the user or by the cine.
// The direction tells the cache which way to fetch ahead: from 7 to 6 by hand gives -1, while a
// film looping from 19 to 0 still gives +1.
void SerieViewerTools::onSliderValue(int value) {
    // The film always runs forward, also when it loops back to the first image.
    const int direction = m_cineStepping || value >= m_lastIndex ? +1 : -1;
    // Updated only after the direction has been worked out, which needs the previous value.
    m_lastIndex = value;
    if (!m_urls.isEmpty())
        m_viewer->imageCache()->setFocus(m_urls, value, direction);
    // A move that is not a step of the film stops it, and the cine takes over the new position so
    // that play goes on from there.
    if (!m_cineStepping) {
        m_cine->pause();
        m_cine->setIndex(value);
    }
    // The measurements of the image now on screen.
    loadMeasurements();
    updateOverlay();
}

void SerieViewerTools::onCineIndex(int index) {
    // The slider emits valueChanged inside setValue, so onSliderValue runs while this flag is set
    // and does not pause the film. On leaving, the flag gets its former value back.
    const QScopedValueRollback stepping(m_cineStepping, true);
    // As the user would move it: the viewer shows the image and remembers it.
    m_slider->setValue(index);
}

void SerieViewerTools::userTouched() {
    m_cine->pause();
}

// The adjustment is bounded before it is kept, and the member and the picture get the same values.
// The invert button, the reset button and the overlay then follow from them.
void SerieViewerTools::setAdjustment(const ImageAdjustment &adjustment) {
    m_adjustment = adjustment.bounded();
    m_image->setAdjustment(m_adjustment);
    {
        // Otherwise setChecked would emit toggled and come back here through setInverted.
        const QSignalBlocker block(BTN_Invert);
        BTN_Invert->setChecked(m_adjustment.inverted);
    }
    updateWindowControls();
    updateOverlay();
}

// Brightness, contrast and window go back to their defaults, but inversion stays: it has its own
// button and does not count as something to reset in updateWindowControls.
void SerieViewerTools::resetAdjustment() {
    ImageAdjustment a;
    a.inverted = m_adjustment.inverted;
    // Handed to the picture directly rather than through setWindow, because setAdjustment below
    // refreshes the controls and the overlay in any case.
    m_window.reset();
    m_image->setWindow(m_window);
    setAdjustment(a);
}

// Starts from the present adjustment, so brightness and contrast are kept.
void SerieViewerTools::setInverted(bool inverted) {
    ImageAdjustment a = m_adjustment;
    a.inverted = inverted;
    setAdjustment(a);
}

// A drag changes the window when the picture has a DICOM slice, and brightness and contrast when
// it is an ordinary image.
void SerieViewerTools::adjustByDrag(const QPointF &delta) {
    if (const std::shared_ptr<const DicomSlice> s = slice()) {
        // The range of the values after the rescale. With slope 1 and intercept -1024, stored
        // values 0 to 4095 become -1024 to 3071; a negative slope turns the two ends round, hence
        // min and max below.
        const double a = s->modalityValue(s->minValue), b = s->modalityValue(s->maxValue);
        setWindow(
            m_image->effectiveWindow()->draggedBy(delta, m_area->size(), std::min(a, b), std::max(a, b)));
        return;
    }
    setAdjustment(m_adjustment.draggedBy(delta, m_area->size()));
}

// Null when the picture has no DICOM slice, which callers use to tell the two kinds of picture
// apart. The shared pointer keeps the slice alive for the caller even if the picture changes
// meanwhile.
std::shared_ptr<const DicomSlice> SerieViewerTools::slice() const {
    return m_image->picture()->slice();
}

void SerieViewerTools::setWindow(const std::optional<WindowLevel> &window) {
    m_window = window;
    // A width below 1, say 0.4, is raised to 1, so the window never becomes empty or negative. No
    // value at all means that no window is chosen, and is passed on as such.
    if (m_window)
        m_window->width = std::max(1.0, m_window->width);
    m_image->setWindow(m_window);
    updateWindowControls();
    updateOverlay();
}

QList<WindowLevel> SerieViewerTools::windowPresets() const {
    const std::shared_ptr<const DicomSlice> s = slice();
    return s ? WindowLevel::presetsFor(*s) : QList<WindowLevel>();
}

// An index of 0 or more stands for one of the object's own windows, -1 for a general CT window.
// Only the latter have their names translated: an own window called "lung" keeps its name as
// written, and a nameless one at index 1 is numbered 2.
QString SerieViewerTools::presetName(const WindowLevel &window, int index) {
    static const QHash<QString, const char *> ct{{u"lung"_s, "UI_WINDOW_LUNG"},
                                                 {u"mediastinum"_s, "UI_WINDOW_MEDIASTINUM"},
                                                 {u"bone"_s, "UI_WINDOW_BONE"},
                                                 {u"brain"_s, "UI_WINDOW_BRAIN"},
                                                 {u"abdomen"_s, "UI_WINDOW_ABDOMEN"}};
    QString name;
    if (const auto it = ct.constFind(window.name); it != ct.constEnd() && index < 0)
        name = LocalizedStrings::text(it.value());
    if (name.isEmpty())
        name = window.name.isEmpty() ? LocalizedStrings::text("UI_WINDOW_OWN").arg(index + 1) : window.name;
    return LocalizedStrings::text("UI_WINDOW_PRESET")
        .arg(name)
        .arg(qRound(window.centre))
        .arg(qRound(window.width));
}

void SerieViewerTools::rebuildPresetMenu() {
    const QList<WindowLevel> presets = windowPresets();
    // Each change of picture comes here, so during a film this runs image after image. Equal
    // presets leave the menu and its actions as they are.
    if (presets == m_menuPresets && !m_presetMenu->isEmpty())
        return;
    m_menuPresets = presets;
    m_presetMenu->clear();
    // Counts on presetsFor listing the object's own windows first. With 2 own windows and 7
    // presets, entries 0 and 1 are numbered, a separator follows, and entries 2 to 6 go by their
    // names.
    const int own = slice() ? int(slice()->windows.size()) : 0;
    for (int i = 0; i < presets.size(); ++i) {
        if (i == own && own > 0)
            m_presetMenu->addSeparator();
        // The object's own windows are numbered among themselves; the CT ones by their names.
        QAction *action = m_presetMenu->addAction(presetName(presets.at(i), i < own ? i : -1));
        action->setData(i);
    }
}

void SerieViewerTools::updateWindowControls() {
    const bool dicom = bool(slice());
    BTN_WindowPresets->setEnabled(dicom);
    // With a slice only a chosen window can be reset; without one, a brightness other than 0 or a
    // contrast other than 1.
    BTN_ResetAdjustment->setEnabled(dicom ? m_window.has_value()
                                          : m_adjustment.brightness != 0.0 || m_adjustment.contrast != 1.0);
}

// Rates, presets, measured values, edge letters and overlay texts all depend on the slice, so they
// are worked out again whenever the picture's content changes, not just when the image index does.
void SerieViewerTools::onPictureChanged() {
    // A film plays at the object's own rate, until the user chooses another for the series.
    if (const std::shared_ptr<const DicomSlice> s = slice(); s && s->frameRate && !m_rateChosen) {
        const QSignalBlocker block(SPIN_CineRate);
        // Rounded to a whole rate and kept within the spin box's range: 29.97 becomes 30 before
        // the limits are applied.
        const int rate =
            std::clamp(int(std::lround(*s->frameRate)), CineController::kMinRate, CineController::kMaxRate);
        SPIN_CineRate->setValue(rate);
        // Called directly because the blocked signal does not reach the cine.
        m_cine->setRate(rate);
    }
    rebuildPresetMenu();
    updateWindowControls();
    updateMeasurement();
    updateMarkers();
    updateOverlay();
}

// Used by the button and on leaving the series, so it sets the button itself. Only unfinished
// drawing is dropped; the completed measurements stay.
void SerieViewerTools::setMeasuring(bool on) {
    {
        const QSignalBlocker block(BTN_Measure);
        BTN_Measure->setChecked(on);
    }
    m_measureStrip->setVisible(on);
    m_pending.reset();
    m_dragStart.reset();
    m_drawing = false;
    // The tool is the same, but the call brings the checks and the panning rule up to date. It
    // must follow the change of the button, from which isMeasuring reads the mode.
    setTool(m_tool);
    // Showing or hiding the measuring tools changes the strip's height, and with it the insets of
    // the overlay and the layer.
    placeToolBar();
}

// The button's check is the only record of the mode, so there is no second flag to keep in step.
bool SerieViewerTools::isMeasuring() const {
    return BTN_Measure->isChecked();
}

void SerieViewerTools::setTool(Measurement::Kind tool) {
    // Points already set for one tool make no sense for another. Choosing the same tool again
    // keeps them.
    if (tool != m_tool)
        m_pending.reset();
    m_tool = tool;
    // Leaves exactly the current tool checked, and gives the check back to a button that a click
    // has just unchecked.
    for (int i = 0; i < m_toolButtons.size(); ++i) {
        const QSignalBlocker block(m_toolButtons.at(i));
        m_toolButtons.at(i)->setChecked(i == int(tool));
    }
    updatePanByDrag();
    updateMeasurement();
}

// Depends on both the mode and the tool, so setTool calls it, and setMeasuring reaches it by way
// of setTool.
void SerieViewerTools::updatePanByDrag() {
    // A region is drawn by a drag: the zoomed picture then moves with two fingers only.
    m_viewer->setPanByDrag(
        !(isMeasuring() && (m_tool == Measurement::Kind::Ellipse || m_tool == Measurement::Kind::Rectangle)));
}

// Built from m_measuredImage and not from the viewer's current image, so measurements are stored
// under the image they were loaded for. An empty key tells the callers to keep them in m_unsaved
// instead.
QString SerieViewerTools::imageKey() const {
    const ExamenPtr exam = m_viewer->examen();
    return MeasurementStore::imageKey(exam ? exam->m_sNumeroExamen().value_or(QString()) : QString(),
                                      m_viewer->indexSerie(), m_measuredImage);
}

void SerieViewerTools::loadMeasurements() {
    // Set first, because imageKey reads it.
    m_measuredImage = m_viewer->currentImage();
    const QString key = imageKey();
    // Without a key the measurements are looked up by image index in m_unsaved, which lasts only
    // as long as this object.
    m_measurements = key.isEmpty() ? m_unsaved.value(m_measuredImage) : MeasurementStore::measurements(key);
    // Unfinished drawing belongs to the image just left and must not carry over to this one.
    m_pending.reset();
    m_dragStart.reset();
    m_drawing = false;
    updateMeasurement();
}

// Writes the image's whole list in place of the earlier one, and chooses between the store and
// m_unsaved by the same test as loadMeasurements, so that what is written is found again.
void SerieViewerTools::storeMeasurements() {
    const QString key = imageKey();
    if (key.isEmpty())
        m_unsaved.insert(m_measuredImage, m_measurements);
    else
        MeasurementStore::setMeasurements(key, m_measurements);
}

// Clears the measurements of the whole exam, not just those of the image on screen. Without an
// exam number only those held in this object are dropped.
void SerieViewerTools::clearMeasurements() {
    const ExamenPtr exam = m_viewer->examen();
    const QString number = exam ? exam->m_sNumeroExamen().value_or(QString()) : QString();
    if (!number.isEmpty())
        MeasurementStore::clearExam(number);
    m_unsaved.clear();
    m_measurements.clear();
    m_pending.reset();
    updateMeasurement();
}

// Collects points until the measurement is complete: measurementText reads two for a length, three
// for an angle and four for a Cobb angle. A point set after completion or with another tool begins
// a new measurement.
void SerieViewerTools::addPoint(const QPointF &inPicture) {
    if (!m_pending || m_pending->kind != m_tool || m_pending->isComplete())
        m_pending = Measurement{m_tool, {}};
    m_pending->points << inPicture;
    // A completed measurement is stored at once. A region from (10, 10) to (10, 40) has a width of
    // 0 and so is not kept.
    if (m_pending->isComplete()) {
        // A region of no width or height measures nothing: it is dropped.
        if (!m_pending->isRegion() || (m_pending->box().width() > 0 && m_pending->box().height() > 0)) {
            m_measurements << *m_pending;
            storeMeasurements();
        }
        // Cleared whether the measurement was kept or dropped, so the next point starts afresh.
        m_pending.reset();
    }
    updateMeasurement();
}

void SerieViewerTools::onTap(const QPointF &position) {
    if (!isMeasuring())
        return;
    // Empty when the tap falls beside the picture; such a tap sets no point.
    const std::optional<QPointF> p = m_image->pictureAt(position);
    if (!p)
        return;
    addPoint(*p);
}

namespace {
// A point of the area brought onto the picture's nearest pixel edge: a region dragged past the
// picture ends at its border.
QPointF clampedToPicture(const ZoomableImage *image, const QPointF &inArea) {
    // Clamped to the full width and height, not to one less, because the coordinates run along
    // pixel edges. In a picture 512 wide, a drag out to x = 530 ends at 512.
    const QSize size = image->picture()->pictureSize();
    const QPointF p = image->pictureToContainer().inverted().map(inArea);
    return QPointF(std::clamp(p.x(), 0.0, qreal(size.width())), std::clamp(p.y(), 0.0, qreal(size.height())));
}
} // namespace

// Starts each gesture from a clean state. The press position is kept in area coordinates to
// measure the finger's travel, the drag's start in picture coordinates; the latter stays empty
// with other tools or when the press is beside the picture.
void SerieViewerTools::onPress(const QPointF &position) {
    m_pressPosition = position;
    m_drawing = false;
    m_dragStart.reset();
    if (isMeasuring() && (m_tool == Measurement::Kind::Ellipse || m_tool == Measurement::Kind::Rectangle))
        m_dragStart = m_image->pictureAt(position);
}

void SerieViewerTools::onMove(const QPointF &position) {
    if (!m_dragStart)
        return;
    // Up to the tap slop the gesture may still be a tap, which onTap handles. Once drawing has
    // begun the test no longer applies, so the region can be made small again by going back
    // towards the start.
    if (!m_drawing && QLineF(position, m_pressPosition).length() <= ImageArea::kTapSlop)
        return;
    m_drawing = true;
    // Made anew at each move from the fixed start and the present position, as a preview that is
    // not stored.
    m_pending = Measurement{m_tool, {*m_dragStart, clampedToPicture(m_image, position)}};
    updateMeasurement();
}

void SerieViewerTools::onRelease(const QPointF &position) {
    // Moves after the release are the mouse's without a button: they draw nothing.
    const std::optional<QPointF> dragStart = std::exchange(m_dragStart, std::nullopt);
    if (!m_drawing || !dragStart)
        return;
    const QPointF start = *dragStart;
    m_drawing = false;
    m_pending.reset();
    // The preview is dropped and the two corners go through addPoint as two taps would, so the
    // check for empty regions and the storing are the same for both ways.
    addPoint(start);
    addPoint(clampedToPicture(m_image, position));
}

// Removes the measurement nearest to the finger, in or out of measure mode; nothing happens when
// none is within reach.
void SerieViewerTools::onLongPress(const QPointF &position) {
    if (m_measurements.isEmpty())
        return;
    // Within a finger's reach on screen, whatever the zoom.
    constexpr qreal kReach = 24;
    const QTransform toArea = m_image->pictureToContainer();
    // The square root of the determinant's size is the zoom, whatever the rotation; a flip only
    // changes the sign. At zoom 2 the determinant is 4 or -4, so 24 pixels on screen are 12 in the
    // picture.
    const qreal scale = std::sqrt(std::abs(toArea.determinant()));
    // Written this way round so that a scale that is not a number is refused too, before the
    // division and the inversion.
    if (!(scale > 0))
        return;
    const QPointF p = toArea.inverted().map(position);
    qsizetype nearest = -1;
    // The search starts with the reach as its limit, so anything farther away is never chosen.
    // With equal distances the later measurement wins.
    double best = kReach / scale;
    for (qsizetype i = 0; i < m_measurements.size(); ++i) {
        const double d = m_measurements.at(i).distanceTo(p);
        if (d <= best) {
            best = d;
            nearest = i;
        }
    }
    if (nearest < 0)
        return;
    m_measurements.removeAt(nearest);
    m_pending.reset();
    storeMeasurements();
    updateMeasurement();
}

namespace {
QString number(const QLocale &locale, double v, int decimals = 1) {
    return locale.toString(v, 'f', decimals);
}
// A value as it is stored after the rescale: whole values without decimals.
QString value(const QLocale &locale, double v) {
    // For example, 40.0 is written without decimals and 40.5 with one.
    return number(locale, v, v == std::round(v) ? 0 : 1);
}
} // namespace

QString SerieViewerTools::measurementText(const Measurement &m) const {
    if (!m.isComplete())
        return {};
    const std::shared_ptr<const DicomSlice> s = slice();
    const QLocale locale(LocalizedStrings::currentLocale());
    // Stays empty when the slice gives no spacing or there is no slice; lengths and areas are then
    // in pixels, and their labels say so.
    std::optional<Measurement::Spacing> spacing;
    if (s && s->spacingSource != DicomSlice::SpacingSource::None)
        spacing = Measurement::Spacing{s->columnSpacing, s->rowSpacing};
    switch (m.kind) {
    case Measurement::Kind::Length: {
        const double length = Measurement::length(m.points.at(0), m.points.at(1), spacing);
        return LocalizedStrings::text(spacing ? "MEASURE_LENGTH_MM" : "MEASURE_LENGTH_PIXELS")
            .arg(number(locale, length));
    }
    case Measurement::Kind::Angle: {
        // An angle that cannot be worked out comes back empty and leaves the measurement without a
        // text.
        const auto a = Measurement::angleDegrees(m.points.at(0), m.points.at(1), m.points.at(2), spacing);
        return a ? LocalizedStrings::text("MEASURE_ANGLE").arg(number(locale, *a)) : QString();
    }
    // The first two points make one line and the last two the other.
    case Measurement::Kind::Cobb: {
        const auto a = Measurement::lineAngleDegrees(m.points.at(0), m.points.at(1), m.points.at(2),
                                                     m.points.at(3), spacing);
        return a ? LocalizedStrings::text("MEASURE_COBB").arg(number(locale, *a)) : QString();
    }
    case Measurement::Kind::Ellipse:
    case Measurement::Kind::Rectangle:
        break;
    }
    const bool ellipse = m.kind == Measurement::Kind::Ellipse;
    QStringList lines;
    lines << LocalizedStrings::text(spacing ? "MEASURE_AREA_MM2" : "MEASURE_AREA_PX2")
                 .arg(number(locale, m.regionArea(spacing)));
    // With a slice the statistics come from its data, otherwise from the pixels of the displayed
    // image. A region that takes in no pixels gets the area line alone.
    RegionStatistics stats;
    if (s)
        stats = RegionStatistics::ofSlice(*s, m.box(), ellipse);
    else
        stats = RegionStatistics::ofImage(m_image->picture()->image(), m.box(), ellipse);
    if (stats.count > 0) {
        // Only CT values are labelled as Hounsfield units.
        const bool hu = s && s->modality.compare(u"CT"_s, Qt::CaseInsensitive) == 0;
        lines << LocalizedStrings::text(hu ? "MEASURE_MEAN_SD_HU" : "MEASURE_MEAN_SD")
                     .arg(number(locale, stats.mean), number(locale, stats.standardDeviation));
        lines << LocalizedStrings::text(hu ? "MEASURE_MIN_MAX_HU" : "MEASURE_MIN_MAX")
                     .arg(value(locale, stats.minimum), value(locale, stats.maximum));
    }
    return lines.join(u'\n');
}

// The measurement being drawn comes before the last completed one.
QList<QPointF> SerieViewerTools::measurement() const {
    if (m_pending)
        return m_pending->points;
    return m_measurements.isEmpty() ? QList<QPointF>() : m_measurements.last().points;
}

// Empty while a measurement is being drawn, since its points have no result yet.
QString SerieViewerTools::measurementText() const {
    return m_pending || m_measurements.isEmpty() ? QString() : measurementText(m_measurements.last());
}

// Works out all the texts again, because they depend on the slice as well as on the points.
// Completed and unfinished measurements go to the layer separately.
void SerieViewerTools::updateMeasurement() {
    if (!m_layer)
        return;
    QList<MeasurementLayer::Item> items;
    items.reserve(m_measurements.size());
    for (const Measurement &m : std::as_const(m_measurements))
        items.append({m, measurementText(m)});
    m_layer->setItems(items);
    m_layer->setPending(m_pending);
}

void SerieViewerTools::setOrientation(const ViewOrientation &orientation) {
    m_orientation = orientation;
    m_image->setOrientation(orientation);
    updateMarkers();
}

void SerieViewerTools::updateMarkers() {
    if (!m_layer)
        return;
    const std::shared_ptr<const DicomSlice> s = slice();
    const PatientDirections directions = s ? PatientDirections::of(*s) : PatientDirections();
    // Stays empty when the directions are not known, which also wipes the letters of the previous
    // picture.
    std::array<QString, 4> labels;
    if (directions.isKnown()) {
        const bool french = LocalizedStrings::currentLocale().startsWith(u"fr"_s);
        // Left, top, right and bottom of the screen, with y pointing down. Each is turned back
        // into a direction in the picture before its letter is looked up: after a horizontal flip
        // the screen's left edge gets the letter of the picture's right.
        const QPointF screen[4] = {{-1, 0}, {0, -1}, {1, 0}, {0, 1}};
        for (int edge = 0; edge < 4; ++edge)
            labels[edge] = directions.labelToward(m_orientation.pictureDirection(screen[edge]), french);
    }
    m_layer->setEdgeLabels(labels);
}

QImage SerieViewerTools::screenshot(bool withPatientName) {
    // The overlay's texts always; the patient's name only when asked for.
    const bool overlayShown = m_overlay->isVisible();
    const bool barShown = m_bar->isVisible();
    // grab paints the area together with its child widgets, so the strip has to go first. Without
    // it the insets are 0 and the texts move down to the edge.
    m_bar->hide();
    m_overlay->setBottomInset(0);
    m_layer->setBottomInset(0);
    m_overlay->show();
    m_overlay->raise();
    const QString topLeft = m_overlay->cornerText(ImageOverlay::TopLeft);
    const std::shared_ptr<const DicomSlice> s = slice();
    // updateOverlay puts the patient's name and the study date in this corner; here the date alone
    // takes their place for the shot.
    if (!withPatientName && s && !s->patientName.isEmpty()) {
        QStringList details;
        if (s->studyDate.isValid())
            details << QLocale(LocalizedStrings::currentLocale())
                           .toString(s->studyDate, LocalizedStrings::shortDateWithFullYear(
                                                       QLocale(LocalizedStrings::currentLocale())));
        m_overlay->setCornerDetail(ImageOverlay::TopLeft, details.join(u'\n'));
    }
    const QImage shot = m_area->grab().toImage();
    m_overlay->setVisible(overlayShown);
    m_bar->setVisible(barShown);
    // Puts the full corner text back. placeToolBar follows once the strip's visibility is
    // restored, because it sets the insets by it.
    updateOverlay();
    placeToolBar();
    return shot;
}

// Gives the path of the file written, or a text telling why there is none. The folder comes from
// the environment variable if set, else it is a subfolder of the user's pictures.
Result<QString> SerieViewerTools::saveScreenshot(bool withPatientName) {
    QString folder = qEnvironmentVariable("MIRELO_SCREENSHOT_FOLDER");
    if (folder.isEmpty()) {
        const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        if (pictures.isEmpty())
            return makeError(LocalizedStrings::text("MEASURE_SCREENSHOT_NO_FOLDER"));
        folder = QDir(pictures).filePath(u"Mirelo"_s);
    }
    // Also succeeds when the folder already exists.
    if (!QDir().mkpath(folder))
        return makeError(folder);
    const QImage shot = screenshot(withPatientName);
    // The milliseconds in the name tell apart two shots taken within the same second.
    const QString path = QDir(folder).filePath(
        u"Mirelo-%1.png"_s.arg(QDateTime::currentDateTime().toString(u"yyyyMMdd-HHmmss-zzz"_s)));
    QFile file(path);
    // Owner-only: the picture is of a patient.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
        !file.setPermissions(AppPaths::ownerOnlyFile) || !shot.save(&file, "PNG")) {
        // Read before remove, which can replace the error held by the file.
        const QString why = file.errorString();
        file.remove();
        return makeError(why);
    }
    return path;
}

void SerieViewerTools::onPointer(const QPointF &position) {
    // Remembered even while the overlay is hidden, so the value is there as soon as it is shown.
    // Only the work on the texts is spared.
    m_pointer = position;
    if (m_overlay->isVisible())
        updateOverlay();
}

QString SerieViewerTools::valueTextAt(const QPointF &inArea) const {
    const std::shared_ptr<const DicomSlice> s = slice();
    if (!s)
        return {};
    const std::optional<QPointF> p = m_image->pictureAt(inArea);
    if (!p)
        return {};
    // A point exactly on the right edge, such as 512.0 in a slice 512 wide, floors to 512 and is
    // brought back to the last column, 511.
    const int x = std::clamp(int(std::floor(p->x())), 0, s->width - 1);
    const int y = std::clamp(int(std::floor(p->y())), 0, s->height - 1);
    const int stored = s->storedValue(x, y);
    const QLocale locale(LocalizedStrings::currentLocale());
    // In the unit of the object's rescale (Hounsfield units for CT), else the stored value.
    const double value = s->modalityValue(stored);
    // Values that are not finite or are beyond a billion get a fixed text, which also keeps qRound
    // below within the range of an int.
    if (!std::isfinite(value) || std::abs(value) > 1e9)
        return LocalizedStrings::text("OVERLAY_VALUE_OUT_OF_RANGE");
    if (s->units == u"HU"_s)
        return LocalizedStrings::text("OVERLAY_VALUE_HU").arg(qRound(value));
    if (!s->units.isEmpty()) {
        QLocale plain = locale; // no thousands separator, as the other values
        plain.setNumberOptions(QLocale::OmitGroupSeparator);
        // Six significant digits, so that small and large units both stay readable: 0.0123456789
        // gives 0.0123457.
        return LocalizedStrings::text("OVERLAY_VALUE_UNITS").arg(plain.toString(value, 'g', 6), s->units);
    }
    return LocalizedStrings::text("OVERLAY_VALUE_STORED").arg(stored);
}

void SerieViewerTools::setOverlayVisible(bool visible) {
    // Kept for all viewers: the others take it over when they are next activated.
    s_overlayShown = visible;
    m_overlay->setVisible(visible);
    m_overlay->raise();
    const QSignalBlocker block(BTN_Overlay);
    BTN_Overlay->setChecked(visible);
    updateOverlay();
}

// Also false while the viewer itself is not on screen, whatever the button shows.
bool SerieViewerTools::isOverlayVisible() const {
    return m_overlay->isVisible();
}

// Fills in all the texts from the present state each time, even while the overlay is hidden, so
// that showing it or taking a screenshot finds them up to date. A missing exam, series or slice
// gives empty texts.
void SerieViewerTools::updateOverlay() {
    if (!m_overlay)
        return;
    const ExamenPtr exam = m_viewer->examen();
    const SerieImagePtr serie = m_viewer->serie();
    const std::shared_ptr<const DicomSlice> s = slice();
    const QLocale locale(LocalizedStrings::currentLocale());
    // A study without Accession Number comes as the text "null": nothing to show, as in the list.
    const QString number = exam ? exam->m_sNumeroExamen().value_or(QString()) : QString();
    m_overlay->setExamNumber(number.compare(u"null"_s, Qt::CaseInsensitive) == 0 ? QString() : number);
    // The object's own description when it has one, else the series record's.
    const QString description = s && !s->seriesDescription.isEmpty()
                                    ? s->seriesDescription
                                    : (serie ? serie->m_sDescription().value_or(QString()) : QString());
    m_overlay->setSeriesDescription(description);
    m_overlay->setImagePosition(m_viewer->currentImage(), m_viewer->nbImages());
    m_overlay->setZoom(m_image->scaleX());
    QStringList patient, slicePlace;
    if (s) {
        if (!s->patientName.isEmpty())
            patient << s->patientName;
        if (s->studyDate.isValid())
            patient << locale.toString(s->studyDate, LocalizedStrings::shortDateWithFullYear(locale));
        if (s->sliceLocation)
            slicePlace << LocalizedStrings::text("OVERLAY_SLICE_LOCATION")
                              .arg(locale.toString(*s->sliceLocation, 'f', 1));
    }
    // Set even when empty, so that the details of the previous image do not stay behind.
    m_overlay->setCornerDetail(ImageOverlay::TopLeft, patient.join(u'\n'));
    // The server's picture standing in for a DICOM object that could not be shown says so.
    if (!m_image->picture()->notDiagnosticReason().isEmpty())
        slicePlace << LocalizedStrings::text("OVERLAY_NOT_DIAGNOSTIC");
    m_overlay->setCornerDetail(ImageOverlay::TopRight, slicePlace.join(u'\n'));
    m_overlay->setCornerDetail(ImageOverlay::BottomLeft, m_pointer ? valueTextAt(*m_pointer) : QString());
    QString adjusted;
    // A window, when the picture has one, is shown in place of brightness and contrast. These
    // appear as percentages: 0.25 and 1.5 become 25 and 150.
    if (const std::optional<WindowLevel> window = m_image->effectiveWindow()) {
        adjusted =
            LocalizedStrings::text("OVERLAY_WINDOW").arg(qRound(window->centre)).arg(qRound(window->width));
    } else if (m_adjustment.brightness != 0.0 || m_adjustment.contrast != 1.0) {
        adjusted = LocalizedStrings::text("OVERLAY_ADJUSTMENT")
                       .arg(qRound(m_adjustment.brightness * 100))
                       .arg(qRound(m_adjustment.contrast * 100));
    }
    if (m_adjustment.inverted) {
        const QString inverted = LocalizedStrings::text("OVERLAY_INVERTED");
        adjusted = adjusted.isEmpty() ? inverted : adjusted + u", "_s + inverted;
    }
    m_overlay->setAdjustmentText(adjusted);
}

// Only on smaller screens does a tap clear the picture of the controls around it.
bool SerieViewerTools::tapHidesChrome() {
    return !DeviceInfo::current().isLargeScreen();
}

void SerieViewerTools::setChromeHidden(bool hidden) {
    // More than a shortcut: hiding twice would record the widgets, hidden by then, as not shown
    // before, and they would not come back.
    if (hidden == m_chromeHidden)
        return;
    m_chromeHidden = hidden;
    QList<QWidget *> widgets = m_viewer->chrome();
    widgets.append(m_bar);
    // The image stays where it was: the area grows around it.
    const ImageArea::KeepImagePlace keep(m_area);
    for (QWidget *w : std::as_const(widgets)) {
        if (hidden) {
            // Remember what was shown, so that showing again leaves what the viewer hid hidden.
            w->setProperty("_shownBeforeFullScreen", w->isVisibleTo(m_viewer));
            w->hide();
        } else if (w->property("_shownBeforeFullScreen").toBool()) {
            w->show();
        }
    }
    // Lay out now, while the image keeps its place.
    if (m_viewer->layout())
        m_viewer->layout()->activate();
    // The size of the area and the visibility of the strip have both changed, so the strip's place
    // and the insets are set again.
    placeToolBar();
}

void SerieViewerTools::onSingleTap() {
    // In measure mode a tap is an end of the segment.
    if (tapHidesChrome() && !isMeasuring())
        setChromeHidden(!m_chromeHidden);
}

// Chooses one row or two, lays the strip along the bottom edge and tells the overlay and the layer
// how much of the bottom it covers. Needed after each change of the area's size or the strip's
// contents.
void SerieViewerTools::placeToolBar() {
    const QMargins margins = m_bar->layout()->contentsMargins();
    // From the widgets themselves: the rate's minimum width follows the language and text size.
    const auto wanted = [](QHBoxLayout *row) {
        int width = 0, count = 0;
        for (int i = 0; i < row->count(); ++i) {
            // Stretches have no widget and are skipped. isHidden is true only for widgets hidden
            // on purpose, so the width also comes out right before the viewer is first shown.
            if (QWidget *w = row->itemAt(i)->widget(); w && !w->isHidden()) {
                width += qMax(w->sizeHint().width(), w->minimumWidth());
                ++count;
            }
        }
        // Spacing counts only between widgets: three of 40 pixels with a spacing of 6 need 120 +
        // 12 = 132.
        return width + qMax(0, count - 1) * row->spacing();
    };
    const int oneRow =
        wanted(m_cineRow) + m_barLayout->spacing() + wanted(m_pictureRow) + margins.left() + margins.right();
    const auto direction = oneRow > m_area->width() ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    if (m_barLayout->direction() != direction) {
        m_barLayout->setDirection(direction);
        // Drops the cached sizes so that the height read just below is that of the new direction.
        m_barLayout->invalidate();
    }
    const int h = m_bar->sizeHint().height();
    m_bar->setGeometry(0, m_area->height() - h, m_area->width(), h);
    m_bar->raise();
    // Nothing is kept free at the bottom when the strip is hidden. Asked relative to the area, so
    // that an area not yet on screen does not count as a hidden strip.
    m_overlay->setBottomInset(m_bar->isVisibleTo(m_area) ? h : 0);
    m_layer->setBottomInset(m_bar->isVisibleTo(m_area) ? h : 0);
}

} // namespace mirelo

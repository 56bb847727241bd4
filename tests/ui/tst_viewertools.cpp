// The additions to the series viewer: cine stepping the slider (and the viewed-image memory) on
// a clock of the test, stopped by any touch; brightness and contrast by right-button drag, held
// across images, with reset and invert, and the double tap still zooming; the overlay's corners;
// the full-screen tap on phones only; the cache's fetch order following the image on screen.
#include "PaintedText.h"
#include "ScreenshotFiles.h"
#include "ViewingFixtures.h"

#include "components/CineController.h"
#include "components/ImageOverlay.h"
#include "components/ThumbnailButton.h"
#include "components/ZoomableImage.h"
#include "shell/DeviceInfo.h"
#include "utils/AppPaths.h"
#include "utils/ImageCache.h"
#include "utils/LocalizedStrings.h"
#include "utils/ManualClock.h"
#include "valueObjects/AppSettings.h"
#include "views/BoardLoadState.h"
#include "views/ExamPayload.h"
#include "views/SerieViewerTools.h"

#include <QDir>
#include <QPainter>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTemporaryDir>
#include <QToolButton>

#include <memory>

using namespace fixtures;

namespace {
// The root name "samples" is the same one imageUrl() below passes, so the addresses the tests
// compute match those the viewer loads. The series index counts from zero: index 1 is shown as
// "Series 2".
QVariant viewerPayload(const ExamenPtr &exam, int series) {
    return ExamPayload::make(exam, ExamPayload::makeContext(series, true, u"samples"_s, 1, -1));
}
QString imageUrl(const ExamenPtr &exam, int series, int image) {
    return exam->m_ListeSeriesItems().at(series)->m_ListeImagesItems().at(image)->imageUrl(u"samples"_s);
}
} // namespace

class TestViewerTools : public QObject {
    Q_OBJECT
private slots:
    // Runs once, before the other slots. The data directory is pointed at a temporary one before
    // the screens are registered; if the QVERIFY fails, Qt Test skips the tests.
    void initTestCase();
    void init();
    void cleanup();
    void cineStepsTheSlider();
    void anyTouchStopsTheCine_data();
    void anyTouchStopsTheCine();
    void rateControl();
    void brightnessDragHoldsAcrossImages();
    void doubleTapStillZooms();
    void threeFingerDrag();
    void overlayCorners();
    void overlayWithoutExamNumber_data();
    void overlayWithoutExamNumber();
    void overlayStaysOnFromSeriesToSeries();
    void fullScreenTap_data();
    void fullScreenTap();
    void fetchesStartAtTheImageShown();
    void boardThumbnailStates();
    void tabOrderFollowsTheScreen();
    void narrowPhoneControls();
    void screenshots_data();
    void screenshots();

private:
    // Pushes the viewer for a zero-based series and waits for its first picture to be fitted.
    // Returns null if the pushed view is of another type or the picture is not in place within 5
    // seconds, so callers check the result before using it.
    SerieContainerView *openViewer(Stack &stack, const ExamenPtr &exam, int series = 0);
    // Removed from disk when the test object is destroyed, so it outlasts the tests that use the
    // path.
    QTemporaryDir m_dataDir;
    // The cine clock of the viewers a test opens, made again for each test.
    std::unique_ptr<ManualClock> m_clock;
};

void TestViewerTools::initTestCase() {
    QVERIFY(m_dataDir.isValid());
    AppPaths::setDataDir(m_dataDir.path());
    registerExamScreens();
}

// Qt Test calls this before each test function and again before each data row. Language,
// viewed-image memory, overlay choice and device are held outside the viewers, so without this
// reset one test's choices would show up in the next.
void TestViewerTools::init() {
    AppSettings::setBBookmarksOnly(false);
    AppSettings::setBDemoMode(false);
    LocalizedStrings::setLanguageIndex(0);
    StudyBoardView::imageViewedIndexes.clear();
    SerieViewerTools::forgetOverlayChoice();
    DeviceInfo::setCurrent(DeviceInfo(480, 800, 160));
    // Replaces the clock of the previous test, whose local Stack has gone out of scope by then.
    m_clock = std::make_unique<ManualClock>();
}

// Called after a failed test as well, so a device set by a test does not remain in force.
void TestViewerTools::cleanup() {
    DeviceInfo::resetCurrent();
}

SerieContainerView *TestViewerTools::openViewer(Stack &stack, const ExamenPtr &exam, int series) {
    stack.nav->show();
    auto *viewer = qobject_cast<SerieContainerView *>(
        stack.nav->pushView(u"VIEW_SerieContainer"_s, viewerPayload(exam, series)));
    if (viewer) {
        // Viewers get a plain pointer to the test's clock, so cine time moves only when a test
        // advances m_clock. It is set before anything plays. Two viewers opened in one test share
        // this clock.
        SerieViewerTools::of(viewer)->cine()->setClock(m_clock.get());
        // The first picture in place, so that zoom and drags work on a fitted image.
        if (!QTest::qWaitFor([viewer] { return viewer->state().positionOK; }, 5000))
            return nullptr;
    }
    return viewer;
}

void TestViewerTools::cineStepsTheSlider() {
    Stack stack;
    // Four images in the series make the wrap from index 3 to index 0 reachable in a few steps.
    const ExamenPtr exam = makeExam(3, 4);
    SerieContainerView *viewer = openViewer(stack, exam, 1);
    QVERIFY(viewer);
    SerieViewerTools *tools = SerieViewerTools::of(viewer);
    auto *button = viewer->findChild<QToolButton *>(u"BTN_Cine"_s);
    QVERIFY(button && button->isEnabled());
    button->click();
    QVERIFY(tools->cine()->isPlaying());
    QVERIFY(button->isChecked());
    auto run = [&](int ms) { m_clock->advance(ms); };
    run(100); // 10 images a second by default
    QCOMPARE(viewer->currentImage(), 1);
    QCOMPARE(viewer->image()->source(), imageUrl(exam, 1, 1));
    // The viewed-image memory is looked up by series index: entry 1 belongs to the series opened
    // above, and its value is the image index.
    QCOMPARE(StudyBoardView::imageViewedIndexes.value(1), 1); // as for a slider move
    run(300);
    QCOMPARE(viewer->currentImage(), 0); // 2, 3, then round to the first
    // value() would give 0 for a missing entry too; it is the 1 read after the first step that
    // shows the entry is really written.
    QCOMPARE(StudyBoardView::imageViewedIndexes.value(1), 0);
    // Space toggles it.
    QTest::keyClick(viewer, Qt::Key_Space);
    QVERIFY(!tools->cine()->isPlaying());
    QVERIFY(!button->isChecked());
    // A cine still running would take five steps in 500 ms and stand at image 1 (0, 1, 2, 3, 0,
    // 1), so staying at 0 proves that it stopped. A time of 400 ms would come back to 0 and prove
    // nothing.
    run(500);
    QCOMPARE(viewer->currentImage(), 0);
    QTest::keyClick(viewer, Qt::Key_Space);
    QVERIFY(tools->cine()->isPlaying());
}

// The strings select a branch in the test below. The value "leave" has no comparison of its own
// there and falls into the final else, so a new row needs its own branch before that one.
void TestViewerTools::anyTouchStopsTheCine_data() {
    QTest::addColumn<QString>("touch");
    QTest::newRow("press on the image") << u"press"_s;
    QTest::newRow("wheel on the image") << u"wheel"_s;
    QTest::newRow("slider pressed") << u"slider"_s;
    QTest::newRow("arrow key") << u"key"_s;
    QTest::newRow("screen left") << u"leave"_s;
}

void TestViewerTools::anyTouchStopsTheCine() {
    QFETCH(QString, touch);
    Stack stack;
    SerieContainerView *viewer = openViewer(stack, makeExam(2, 5));
    QVERIFY(viewer);
    CineController *cine = SerieViewerTools::of(viewer)->cine();
    cine->play();
    // Without this check a cine that never started would pass the final check in every row.
    QVERIFY(cine->isPlaying());
    QWidget *area = viewer->imageArea();
    if (touch == u"press"_s) {
        QTest::mousePress(area, Qt::LeftButton, {}, area->rect().center());
        QTest::mouseRelease(area, Qt::LeftButton, {}, area->rect().center());
    } else if (touch == u"wheel"_s) {
        // The event is built by hand: an angle delta of 120 is one notch of an ordinary mouse
        // wheel, in Qt's eighths of a degree.
        QWheelEvent wheel(QPointF(area->rect().center()), area->mapToGlobal(QPointF(area->rect().center())),
                          QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(area, &wheel);
    } else if (touch == u"slider"_s) {
        // Emitting the signal directly leaves the slider's value alone, so what is tested is the
        // reaction to the press and not to a change of image.
        emit viewer->findChild<QSlider *>(u"SLIDE_Image"_s)->sliderPressed();
    } else if (touch == u"key"_s) {
        QTest::keyClick(viewer, Qt::Key_Right);
        // The clock is not advanced in this test, so the step from image 0 to image 1 comes from
        // the key and not from the cine.
        QCOMPARE(viewer->currentImage(), 1);
    } else {
        // The exam has two series, so there is a next one to go to. The cine pointer is read after
        // this, which relies on the first viewer still existing once the screen has changed.
        QTest::keyClick(viewer, Qt::Key_PageDown);
    }
    QVERIFY(!cine->isPlaying());
}

void TestViewerTools::rateControl() {
    Stack stack;
    SerieContainerView *viewer = openViewer(stack, makeExam(1, 3));
    QVERIFY(viewer);
    auto *rate = viewer->findChild<QSpinBox *>(u"SPIN_CineRate"_s);
    QVERIFY(rate);
    QCOMPARE(rate->value(), 10);
    QCOMPARE(rate->minimum(), 1);
    QCOMPARE(rate->maximum(), 30);
    // 25 lies inside the spin box's range of 1 to 30; a value outside it would be clamped by
    // QSpinBox before it reached the cine.
    rate->setValue(25);
    QCOMPARE(SerieViewerTools::of(viewer)->cine()->rate(), 25);
    // A series of one image cannot play.
    Stack other;
    SerieContainerView *single = openViewer(other, makeExam(1, 1));
    QVERIFY(single);
    QVERIFY(!single->findChild<QToolButton *>(u"BTN_Cine"_s)->isEnabled());
}

// Follows one adjustment through its life: set by the drag, painted without touching the cached
// picture, kept for the next image, then taken back in two parts by the reset and invert buttons.
void TestViewerTools::brightnessDragHoldsAcrossImages() {
    Stack stack;
    const ExamenPtr exam = makeExam(1, 3);
    SerieContainerView *viewer = openViewer(stack, exam);
    QVERIFY(viewer);
    SerieViewerTools *tools = SerieViewerTools::of(viewer);
    QWidget *area = viewer->imageArea();
    ZoomableImage *image = viewer->image();
    QTRY_VERIFY_WITH_TIMEOUT(image->picture()->isReady(), 5000);
    // copy() gives this image pixels of its own, so the comparison after the drag is against the
    // state before it whatever happens to the shared data.
    const QImage cached = image->picture()->image().copy();
    const QPoint start = area->rect().center();

    // Right button up a quarter of the height: brighter by a quarter.
    QTest::mousePress(area, Qt::RightButton, {}, start);
    // For a move Qt expects NoButton as the button that caused the event and the held button in
    // the button state. The state is what marks this as a right-button drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(start - QPoint(0, area->height() / 4)),
                     area->mapToGlobal(QPointF(start - QPoint(0, area->height() / 4))), Qt::NoButton,
                     Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(area, &move);
    QTest::mouseRelease(area, Qt::RightButton, {}, start - QPoint(0, area->height() / 4));
    // The division by 4 rounds down, so the dragged share can be slightly under a quarter: with a
    // height of 602 it is 150 pixels, or 0.249. The tolerance of 0.02 covers that.
    QVERIFY2(qAbs(tools->adjustment().brightness - 0.25) < 0.02,
             qPrintable(QString::number(tools->adjustment().brightness)));
    // The drag is strictly vertical, so contrast must keep its neutral value of 1.0.
    QCOMPARE(tools->adjustment().contrast, 1.0);
    QCOMPARE(image->scaleX(), 1.0); // the drag did not move or zoom the image
    QCOMPARE(viewer->state().dragging, false);
    // Painted brighter; the cached picture is as it was.
    const QImage painted = image->displayedPixmap().toImage().convertToFormat(QImage::Format_Grayscale8);
    QCOMPARE(image->picture()->image(), cached);
    const QImage cachedGray = cached.convertToFormat(QImage::Format_Grayscale8);
    // Both sides are compared as 8-bit grey. A pixel already at 255 cannot get brighter, so it is
    // accepted as it is.
    QVERIFY(painted.pixelColor(5, 5).value() > cachedGray.pixelColor(5, 5).value() ||
            cachedGray.pixelColor(5, 5).value() == 255);

    // Another image of the series: the same adjustment.
    QTest::keyClick(viewer, Qt::Key_Right);
    QCOMPARE(image->source(), imageUrl(exam, 0, 1));
    QCOMPARE(image->adjustment(), tools->adjustment());

    // Invert, then reset: the reset leaves the inversion.
    auto *invert = viewer->findChild<QToolButton *>(u"BTN_Invert"_s);
    auto *reset = viewer->findChild<QToolButton *>(u"BTN_ResetAdjustment"_s);
    QVERIFY(reset->isEnabled());
    invert->click();
    QVERIFY(tools->adjustment().inverted);
    reset->click();
    QCOMPARE(tools->adjustment().brightness, 0.0);
    QCOMPARE(tools->adjustment().contrast, 1.0);
    QVERIFY(tools->adjustment().inverted);
    // The reset button follows brightness and contrast alone: it is disabled here although the
    // image is still inverted.
    QVERIFY(!reset->isEnabled());
    invert->click();
    // Brightness 0 and contrast 1 came from the reset; undoing the inversion removes the last
    // difference from the neutral adjustment.
    QVERIFY(image->adjustment().isIdentity());
}

void TestViewerTools::doubleTapStillZooms() {
    Stack stack;
    SerieContainerView *viewer = openViewer(stack, makeExam(1, 2));
    QVERIFY(viewer);
    // An upward drag has a negative y and brightens. It is applied before the double tap so that
    // the last check can tell whether zooming keeps the adjustment.
    SerieViewerTools::of(viewer)->adjustByDrag(QPointF(0, -50));
    QWidget *area = viewer->imageArea();
    QTest::mouseDClick(area, Qt::LeftButton, {}, area->rect().center());
    QTRY_VERIFY_WITH_TIMEOUT(viewer->image()->scaleX() > 1.0, 5000);
    QVERIFY(SerieViewerTools::of(viewer)->adjustment().brightness > 0);
}

void TestViewerTools::threeFingerDrag() {
    Stack stack;
    SerieContainerView *viewer = openViewer(stack, makeExam(1, 2));
    QVERIFY(viewer);
    QWidget *area = viewer->imageArea();
    // Static, so that the touch device is created once for the process however often the function
    // runs.
    static QPointingDevice *device = QTest::createTouchDevice();
    const QPoint c = area->rect().center();
    const QList<QPoint> fingers{c + QPoint(-40, 0), c, c + QPoint(40, 0)};
    // The temporary returned by touchEvent() sends its points when the statement ends, so the
    // three fingers go down in one event. Split into three statements, they would arrive as
    // separate events.
    QTest::touchEvent(area, device).press(0, fingers[0]).press(1, fingers[1]).press(2, fingers[2]);
    for (int step = 1; step <= 5; ++step) {
        // Five steps of a twentieth of the height add up to a quarter: for a height of 600 the
        // fingers are at 30, 60, 90, 120 and 150 pixels above their start. The release below uses
        // the same end point.
        const QPoint up(0, -step * area->height() / 20);
        QTest::touchEvent(area, device)
            .move(0, fingers[0] + up)
            .move(1, fingers[1] + up)
            .move(2, fingers[2] + up);
    }
    const QPoint up(0, -area->height() / 4);
    QTest::touchEvent(area, device)
        .release(0, fingers[0] + up)
        .release(1, fingers[1] + up)
        .release(2, fingers[2] + up);
    // Up a quarter of the height: brighter by about a quarter; no zoom, no series change.
    const double b = SerieViewerTools::of(viewer)->adjustment().brightness;
    QVERIFY2(b > 0.15 && b < 0.4, qPrintable(QString::number(b)));
    QCOMPARE(viewer->image()->scaleX(), 1.0);
    QCOMPARE(stack.top(), viewer);
}

// The overlay switched on in one series stays on in the next one and back, until a new exam's
// board is opened.
void TestViewerTools::overlayStaysOnFromSeriesToSeries() {
    Stack stack;
    const ExamenPtr exam = makeExam(3, 3);
    SerieContainerView *first = openViewer(stack, exam, 0);
    QVERIFY(first);
    QTest::mouseClick(first->findChild<QToolButton *>(u"BTN_Overlay"_s), Qt::LeftButton);
    QVERIFY(SerieViewerTools::of(first)->isOverlayVisible());
    auto *next = first->findChild<QAbstractButton *>(u"BTN_NextSerie"_s);
    QVERIFY(next && next->isEnabled());
    QTest::mouseClick(next, Qt::LeftButton);
    // The next series opens as another viewer object on top of the stack, so the overlay choice
    // has to be carried over from one viewer to the other.
    QTRY_VERIFY(stack.top() != first);
    auto *second = qobject_cast<SerieContainerView *>(stack.top());
    QVERIFY(second);
    QTRY_VERIFY(SerieViewerTools::of(second)->isOverlayVisible());
    QVERIFY(second->findChild<QToolButton *>(u"BTN_Overlay"_s)->isChecked());
    // Off in the second series, then back to the first: off there too.
    QTest::mouseClick(second->findChild<QToolButton *>(u"BTN_Overlay"_s), Qt::LeftButton);
    QTest::mouseClick(second->findChild<QAbstractButton *>(u"BTN_PreviousSerie"_s), Qt::LeftButton);
    QTRY_COMPARE(stack.top(), first);
    // This is the same viewer object whose overlay was showing when it was left, so it has to take
    // over the newer choice on return instead of keeping its own state.
    QVERIFY(!SerieViewerTools::of(first)->isOverlayVisible());
}

// An empty optional stands for a number that is absent; the other two rows cover the text in both
// spellings, matching the case-insensitive search in the test.
void TestViewerTools::overlayWithoutExamNumber_data() {
    QTest::addColumn<std::optional<QString>>("number");
    QTest::newRow("the text null") << std::optional<QString>(u"null"_s);
    QTest::newRow("NULL") << std::optional<QString>(u"NULL"_s);
    QTest::newRow("absent") << std::optional<QString>();
}

// A study without Accession Number (the server sends the text "null" or nothing): the overlay's
// corner shows nothing, and no "null" is painted anywhere on it.
void TestViewerTools::overlayWithoutExamNumber() {
    QFETCH(std::optional<QString>, number);
    Stack stack;
    const ExamenPtr exam = makeExam(2, 3);
    exam->set_m_sNumeroExamen(number);
    SerieContainerView *viewer = openViewer(stack, exam, 1);
    QVERIFY(viewer);
    viewer->findChild<QToolButton *>(u"BTN_Overlay"_s)->click();
    ImageOverlay *overlay = SerieViewerTools::of(viewer)->overlay();
    QVERIFY(overlay->isVisible());
    QCOMPARE(overlay->cornerText(ImageOverlay::TopLeft), QString());
    const QString painted = paintedText(overlay);
    // Shows that the painted text is really captured. Without it, an overlay that painted nothing
    // would pass the check for "null" below.
    QVERIFY2(painted.contains(u"Series 2"_s), qPrintable(painted));
    QVERIFY2(!painted.contains(u"null"_s, Qt::CaseInsensitive), qPrintable(painted));
    viewer->findChild<QToolButton *>(u"BTN_Overlay"_s)->click();
}

void TestViewerTools::overlayCorners() {
    Stack stack;
    const ExamenPtr exam = makeExam(2, 3);
    SerieContainerView *viewer = openViewer(stack, exam, 1);
    QVERIFY(viewer);
    ImageOverlay *overlay = SerieViewerTools::of(viewer)->overlay();
    // Holds because init() forgets the overlay choice, whichever tests ran before.
    QVERIFY(!overlay->isVisible());
    auto *toggle = viewer->findChild<QToolButton *>(u"BTN_Overlay"_s);
    toggle->click();
    QVERIFY(overlay->isVisible());
    QCOMPARE(overlay->cornerText(ImageOverlay::TopLeft), u"1989021"_s);
    QCOMPARE(overlay->cornerText(ImageOverlay::TopRight), u"Series 2"_s);
    QCOMPARE(overlay->cornerText(ImageOverlay::BottomLeft), u"Image 1 / 3"_s);
    QCOMPARE(overlay->cornerText(ImageOverlay::BottomRight), u"Zoom 100 %"_s);
    QTest::keyClick(viewer, Qt::Key_End);
    QCOMPARE(overlay->cornerText(ImageOverlay::BottomLeft), u"Image 3 / 3"_s);
    // The signal stands in for a pinch or wheel: starting from 100 %, a request of 1.5 gives 150
    // %.
    emit viewer->imageArea()->zoomRequested(1.5);
    QCOMPARE(overlay->cornerText(ImageOverlay::BottomRight), u"Zoom 150 %"_s);
    SerieViewerTools::of(viewer)->setInverted(true);
    // The inversion adds a line above the zoom, so the plates below are measured with two lines in
    // the bottom right corner.
    QCOMPARE(overlay->cornerText(ImageOverlay::BottomRight), u"Inverted\nZoom 150 %"_s);
    // The plates stay inside the area and apart from each other, above the tool strip.
    const QRectF area = overlay->rect();
    const QRectF tl = overlay->plateRect(ImageOverlay::TopLeft),
                 tr = overlay->plateRect(ImageOverlay::TopRight);
    const QRectF bl = overlay->plateRect(ImageOverlay::BottomLeft),
                 br = overlay->plateRect(ImageOverlay::BottomRight);
    for (const QRectF &r : {tl, tr, bl, br})
        QVERIFY(area.contains(r));
    QVERIFY(!tl.intersects(tr) && !bl.intersects(br));
    QVERIFY(br.bottom() <= SerieViewerTools::of(viewer)->toolBar()->geometry().top());
    // French.
    LocalizedStrings::setLanguageIndex(1);
    QCOMPARE(overlay->cornerText(ImageOverlay::BottomLeft), u"Image 3 / 3"_s);
    QCOMPARE(overlay->cornerText(ImageOverlay::BottomRight), u"Inversé\nZoom 150 %"_s);
    toggle->click();
    QVERIFY(!overlay->isVisible());
}

void TestViewerTools::fullScreenTap_data() {
    QTest::addColumn<QString>("device");
    QTest::addColumn<bool>("hides");
    QTest::newRow("phone") << u"480x800@160"_s << true;
    QTest::newRow("large tablet") << u"1536x2048@264"_s << false;
    QTest::newRow("small tablet") << u"1024x768@132"_s << false;
}

void TestViewerTools::fullScreenTap() {
    QFETCH(QString, device);
    QFETCH(bool, hides);
    // Replaces the phone set by init(), and must come before the viewer is opened so that the
    // viewer is built for this device.
    DeviceInfo::setCurrent(DeviceInfo::parse(device).value());
    Stack stack;
    SerieContainerView *viewer = openViewer(stack, makeExam(2, 3));
    QVERIFY(viewer);
    SerieViewerTools *tools = SerieViewerTools::of(viewer);
    QWidget *bar = viewer->findChild<QWidget *>(u"GRP_ActionBar"_s);
    QWidget *slider = viewer->findChild<QWidget *>(u"SLIDE_Image"_s);
    ImageArea *area = viewer->imageArea();
    // The single tap is told from a double one by the double-click interval, on the test's clock.
    ManualClock clock;
    area->setClock(&clock);
    const int interval = QApplication::doubleClickInterval();
    QTest::mouseClick(area, Qt::LeftButton, {}, area->rect().center());
    // One millisecond before the interval ends, the tap could still become a double one, so
    // nothing may happen yet. With an interval of 400 the chrome is still there at 399 and may go
    // at 400.
    clock.advance(interval - 1);
    QVERIFY(!tools->isChromeHidden());
    clock.advance(1);
    if (hides) {
        QTRY_VERIFY_WITH_TIMEOUT(tools->isChromeHidden(), 5000);
        QVERIFY(!bar->isVisible());
        QVERIFY(!slider->isVisible());
        QVERIFY(!tools->toolBar()->isVisible());
        // The same single tap brings the chrome back, again once the interval has passed.
        QTest::mouseClick(area, Qt::LeftButton, {}, area->rect().center());
        clock.advance(interval);
        QTRY_VERIFY_WITH_TIMEOUT(!tools->isChromeHidden(), 5000);
        QVERIFY(bar->isVisible());
        QVERIFY(slider->isVisible());
    } else {
        QVERIFY(!tools->isChromeHidden());
        QVERIFY(bar->isVisible());
    }
    // A double tap zooms and leaves the chrome as it is.
    const bool before = tools->isChromeHidden();
    QTest::mouseDClick(area, Qt::LeftButton, {}, area->rect().center());
    // Twice the interval leaves time for a single tap wrongly left pending by the double tap to
    // take effect and be noticed.
    clock.advance(interval * 2);
    QCOMPARE(tools->isChromeHidden(), before);
}

void TestViewerTools::fetchesStartAtTheImageShown() {
    const ExamenPtr exam = makeExam(3, 20);
    // Marks image 12 as the last one viewed in the third series. It has to be set before the
    // viewer is pushed, because the viewer starts from it.
    StudyBoardView::imageViewedIndexes = {0, 0, 12};
    Stack stack;
    stack.nav->show();
    // openViewer() is not used here because its wait runs the event loop, which would let fetches
    // start and take entries out of the queue.
    auto *viewer = qobject_cast<SerieContainerView *>(
        stack.nav->pushView(u"VIEW_SerieContainer"_s, viewerPayload(exam, 2)));
    QVERIFY(viewer);
    // Nothing has started yet: the queue is in the order the fetches will start.
    const QStringList queued = viewer->imageCache()->queuedUrls();
    QCOMPARE(queued.size(), 20);
    QStringList expected;
    // The expected order is for 20 images around image 12, going forward. It is taken from the
    // cache's own function, so this checks that the viewer passes on the right image and
    // direction, not the order itself.
    for (int i :
         ImageCache::focusOrder(20, 12, +1, ImageCache::kDefaultFocusAhead, ImageCache::kDefaultFocusBehind))
        expected << imageUrl(exam, 2, i);
    QCOMPARE(queued, expected);
    // Scrubbing backwards turns the order round.
    QTest::keyClick(viewer, Qt::Key_Left);
    const QStringList after = viewer->imageCache()->queuedUrls();
    QVERIFY(!after.isEmpty());
    QCOMPARE(after.first(), imageUrl(exam, 2, 11));
    // Waiting for the count to reach 0 shows that reordering the queue lost no image.
    QTRY_COMPARE_WITH_TIMEOUT(viewer->state().nbImagesRemaining, 0, 10000);
}

// The server holds its replies until released, so the loading state can be examined for as long as
// needed before the boards' thumbnails become ready or fail.
void TestViewerTools::boardThumbnailStates() {
    LoopbackHttpServer server;
    QVERIFY(holdSamples(server));
    const ExamenPtr exam = makeExam(3, 2);
    // The third series points at a picture the server does not have.
    exam->m_ListeSeriesItems().at(2)->m_ListeImagesItems().at(0)->set_m_sCheminCompletSaufRacine(
        u"/missing.jpg"_s);
    Stack stack;
    stack.nav->show();
    StudyBoardView *board = stack.openBoard(exam, 0, server.baseUrl());
    QVERIFY(board);
    BoardLoadState *states = BoardLoadState::of(board);
    QVERIFY(states);
    // Waits until requests have really reached the server. Their replies are held, so the loading
    // state read next cannot change under the checks.
    QTRY_VERIFY_WITH_TIMEOUT(server.heldCount() >= 2, 5000);
    // Board states and badges count from 1, as the button names do: state(1) is the series at
    // index 0, and state(3) the one given the missing picture.
    QCOMPARE(states->state(1), BoardLoadState::State::Loading);
    // isVisibleTo() asks whether the badge would show if the board did, so the result does not
    // depend on the window.
    QVERIFY(states->badge(1)->isVisibleTo(board));
    QCOMPARE(states->badge(1)->text(), u"Loading"_s);
    auto *first = board->findChild<ThumbnailButton *>(u"IMG_Serie1"_s);
    QCOMPARE(first->accessibleName(), u"Series 1, Series 1"_s);
    QVERIFY(first->accessibleDescription().startsWith(u"Loading. "_s));
    QCOMPARE(states->state(4), BoardLoadState::State::None); // no fourth series

    server.releaseAll();
    QTRY_COMPARE_WITH_TIMEOUT(states->state(1), BoardLoadState::State::Ready, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(states->state(3), BoardLoadState::State::Failed, 5000);
    QVERIFY(!states->badge(1)->isVisibleTo(board));
    QCOMPARE(first->accessibleDescription(), u"Opens this series in the viewer."_s);
    QVERIFY(states->badge(3)->isVisibleTo(board));
    QCOMPARE(states->badge(3)->text(), u"Not loaded"_s);
    LocalizedStrings::setLanguageIndex(1);
    QCOMPARE(states->badge(3)->text(), u"Non chargée"_s);
    // Only the first part is translated; the second is the series' own text and stays as it is.
    QCOMPARE(first->accessibleName(), u"Série 1, Series 1"_s);
}

void TestViewerTools::tabOrderFollowsTheScreen() {
    Stack stack;
    // The middle one of three series is opened, so that it has a neighbour on both sides.
    SerieContainerView *viewer = openViewer(stack, makeExam(3, 3), 1);
    QVERIFY(viewer);
    QWidget *start = viewer->findChild<QWidget *>(u"BTN_StudyBoard"_s);
    QStringList order{start->objectName()};
    // The focus chain is a ring, so the walk ends on coming back to the start. The limit of 20
    // names ends it if that does not happen, and leaves room for the 12 expected.
    for (QWidget *w = start->nextInFocusChain(); w != start && order.size() < 20; w = w->nextInFocusChain()) {
        // Keeps the widgets a user can reach with Tab inside the viewer. A spin box's inner line
        // edit hands its focus to the box through a focus proxy, and would otherwise add an extra
        // entry.
        if (viewer->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(viewer) &&
            !w->focusProxy())
            order << w->objectName();
    }
    const QStringList expected{
        u"BTN_StudyBoard"_s,  u"BTN_PreviousSerie"_s, u"BTN_Report"_s,          u"BTN_NextSerie"_s,
        u"BTN_Cine"_s,        u"SPIN_CineRate"_s,     u"BTN_WindowPresets"_s,   u"BTN_Measure"_s,
        u"BTN_Orientation"_s, u"BTN_Invert"_s,        u"BTN_ResetAdjustment"_s, u"BTN_Overlay"_s};
    // Compares the leading 12 names; what follows them in the chain is left open.
    QCOMPARE(order.mid(0, expected.size()), expected);
}

// A 360-pixel-wide phone: the overlay's adjustment line wraps rather than lose its end, and the
// cine rate has its two buttons, each a touch target, beside the number.
void TestViewerTools::narrowPhoneControls() {
    DeviceInfo::setCurrent(DeviceInfo(720, 1280, 320));
    Stack stack;
    // 720 by 1280 device pixels at a factor of 2 give this logical size. It is set before the
    // viewer is opened, so the first layout is already the narrow one.
    stack.nav->resize(360, 640);
    SerieContainerView *viewer = openViewer(stack, makeExam(1, 3));
    QVERIFY(viewer);
    SerieViewerTools *tools = SerieViewerTools::of(viewer);
    ImageAdjustment a;
    a.brightness = 0.08;
    a.contrast = 1.4;
    a.inverted = true;
    tools->setAdjustment(a);
    tools->setOverlayVisible(true);
    ImageOverlay *overlay = tools->overlay();
    const QStringList lines = overlay->plateLines(ImageOverlay::BottomRight);
    // Joining the wrapped lines with spaces must give back the whole corner text, its own line
    // breaks also turned into spaces. A line cut short or elided would make the two differ.
    QCOMPARE(lines.join(u' '), overlay->cornerText(ImageOverlay::BottomRight).replace(u'\n', u' '));
    const QRectF plate = overlay->plateRect(ImageOverlay::BottomRight);
    QVERIFY(overlay->rect().contains(plate.toRect()));
    const QFontMetricsF fm(overlay->overlayFont());
    for (const QString &line : lines)
        QVERIFY2(fm.horizontalAdvance(line) <= plate.width(), qPrintable(line));

    // Every control of the tool strip whole and apart from the others (two rows if need be).
    QWidget *bar = tools->toolBar();
    QList<QRect> controls;
    // Direct children only: the inner widgets of a control lie within it and would count as
    // overlaps.
    for (QWidget *w : bar->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (w->isVisibleTo(bar))
            controls << w->geometry();
    // Keeps the loops below from passing on an empty or nearly empty strip.
    QVERIFY(controls.size() >= 7);
    for (qsizetype i = 0; i < controls.size(); ++i) {
        QVERIFY(bar->rect().contains(controls.at(i)));
        // Starting at i + 1 compares each pair once and no control with itself.
        for (qsizetype j = i + 1; j < controls.size(); ++j)
            QVERIFY2(!controls.at(i).intersects(controls.at(j)), qPrintable(u"%1 %2"_s.arg(i).arg(j)));
    }

    auto *rate = viewer->findChild<QSpinBox *>(u"SPIN_CineRate"_s);
    QStyleOptionSpinBox option;
    // The option is filled in by hand because QSpinBox's initStyleOption() is protected. The style
    // then tells where it puts the two buttons, and the clicks below are aimed there.
    option.initFrom(rate);
    option.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown | QStyle::SC_SpinBoxEditField;
    option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
    const QRect up = rate->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, rate);
    const QRect down =
        rate->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxDown, rate);
    QVERIFY2(up.width() >= 36 && up.height() >= 36, qPrintable(u"%1x%2"_s.arg(up.width()).arg(up.height())));
    QVERIFY(down.width() >= 36 && down.height() >= 36);
    QVERIFY(!up.intersects(down));
    const int before = rate->value();
    QTest::mouseClick(rate, Qt::LeftButton, {}, up.center());
    // From the default rate of 10 the clicks give 11, then 10 and 9. The start must not be at an
    // end of the range, or a click would change nothing.
    QCOMPARE(rate->value(), before + 1);
    QTest::mouseClick(rate, Qt::LeftButton, {}, down.center());
    QTest::mouseClick(rate, Qt::LeftButton, {}, down.center());
    QCOMPARE(rate->value(), before - 1);
}

void TestViewerTools::screenshots_data() {
    screenshots::addProfileRows();
}

// The viewer of the demo exam with the overlay on and brightness and contrast changed, at the
// profile's density. With MIRELO_SCREENSHOT_DIR set, the pictures are written there.
void TestViewerTools::screenshots() {
    QFETCH(QString, profile);
    QFETCH(QString, name);
    const DeviceInfo device = DeviceInfo::parse(profile).value();
    // Not used by name again; as a named local it lives until the end of the test, whereas a
    // temporary would be gone after this line.
    const screenshots::TextScale text(screenshots::TextScale::forTag(name));
    DeviceInfo::setCurrent(device);
    auto shoot = [&device](QWidget *w) {
        // The image has the device's full pixel count and carries the scale factor, so the widget
        // paints in logical units at full sharpness. A new QImage is uninitialised, hence the fill
        // before painting.
        QImage image(device.width(), device.height(), QImage::Format_RGB32);
        image.setDevicePixelRatio(device.scaleFactor());
        image.fill(Qt::black);
        QPainter painter(&image);
        w->render(&painter);
        return image;
    };
    Stack stack;
    stack.nav->resize(device.logicalSize());
    stack.nav->show();
    auto *viewer = qobject_cast<SerieContainerView *>(
        stack.nav->pushView(u"VIEW_SerieContainer"_s, viewerPayload(Utils::buildExamDemo(), 1)));
    QVERIFY(viewer);
    // Index 7 needs at least eight images in this series of the demo exam; QSlider would clamp the
    // value otherwise.
    viewer->findChild<QSlider *>(u"SLIDE_Image"_s)->setValue(7);
    QTRY_VERIFY_WITH_TIMEOUT(viewer->image()->picture()->isReady(), 10000);
    // With nothing left to load, the two pictures taken below cannot differ because of an image
    // arriving in between.
    QTRY_COMPARE_WITH_TIMEOUT(viewer->state().nbImagesRemaining, 0, 20000);
    SerieViewerTools *tools = SerieViewerTools::of(viewer);
    const QImage plain = shoot(stack.nav);

    viewer->findChild<QToolButton *>(u"BTN_Overlay"_s)->click();
    ImageAdjustment a;
    a.brightness = 0.08;
    a.contrast = 1.4;
    tools->setAdjustment(a);
    const QImage adjusted = shoot(stack.nav);
    if (const QString dir = qEnvironmentVariable("MIRELO_SCREENSHOT_DIR"); !dir.isEmpty()) {
        QDir().mkpath(dir);
        // Saved before the checks on the corners, so the picture is there to look at when one of
        // them fails.
        QVERIFY(adjusted.save(QDir(dir).filePath(u"tools-%1-overlay-contrast.png"_s.arg(name))));
    }
    // Each corner plate holds light text on its dark plate.
    const double scale = device.scaleFactor();
    const QPoint origin = viewer->imageArea()->mapTo(stack.nav, QPoint());
    for (auto corner : {ImageOverlay::TopLeft, ImageOverlay::TopRight, ImageOverlay::BottomLeft,
                        ImageOverlay::BottomRight}) {
        const QRectF plate = tools->overlay()->plateRect(corner).translated(origin);
        QVERIFY(!plate.isEmpty());
        // pixel() counts device pixels and ignores the image's scale factor, so the logical plate
        // is multiplied up: at a factor of 2 a left edge at 10 becomes column 20.
        const QRect r(int(plate.left() * scale), int(plate.top() * scale), int(plate.width() * scale),
                      int(plate.height() * scale));
        int light = 0, dark = 0;
        // QRect's bottom() and right() are the last row and column inside it, so with "<" these
        // are left out, which keeps the sampling off the plate's far edges.
        for (int y = r.top(); y < r.bottom(); ++y)
            for (int x = r.left(); x < r.right(); ++x) {
                const int g = qGray(adjusted.pixel(x, y));
                // Grey values from 80 to 200 count as neither, so the softened edges of the
                // letters do not blur the result.
                light += g > 200 ? 1 : 0;
                dark += g < 80 ? 1 : 0;
            }
        // More than 10 light pixels show that there is text, and more dark than light ones that
        // the plate behind it is dark.
        QVERIFY2(light > 10 && dark > light, qPrintable(u"corner %1"_s.arg(int(corner))));
    }
    // The picture itself changed; the cached one did not.
    const QPoint centre(int((origin.x() + viewer->imageArea()->width() / 2) * scale),
                        int((origin.y() + viewer->imageArea()->height() / 2) * scale));
    // A black pixel can stay black when the contrast is raised, so the check lets that case
    // through.
    QVERIFY(adjusted.pixel(centre) != plain.pixel(centre) || qGray(plain.pixel(centre)) == 0);
    QVERIFY(adjusted != plain);
}

QTEST_MAIN(TestViewerTools)
#include "tst_viewertools.moc"

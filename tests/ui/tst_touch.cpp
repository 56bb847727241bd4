// Touch on the exam screens as a finger makes it: strokes, taps, pinches and pans sent to the
// window as touch events of a touch screen, in the shell's gesture mode. The one-finger swipe
// pages the board and changes series at scale 1; a slow drag does nothing; zoomed in, the
// finger drags; a two-finger pan keeps its shift; three fingers adjust and never swipe; the
// full-screen tap keeps a zoomed, panned image where it was.
#include "ViewingFixtures.h"

#include "components/SwipeRecognizer.h"
#include "components/ThumbnailButton.h"
#include "components/ZoomableImage.h"
#include "shell/DeviceInfo.h"
#include "shell/Mirelo.h"
#include "utils/AppPaths.h"
#include "utils/LocalizedStrings.h"
#include "valueObjects/AppSettings.h"
#include "views/ExamPayload.h"
#include "views/SerieViewerTools.h"

#include <QGestureEvent>
#include <QPinchGesture>
#include <QStyleHints>
#include <QToolButton>
#include <QTemporaryDir>

using namespace fixtures;

namespace {

QPointingDevice *touchScreen() {
    static QPointingDevice *device = QTest::createTouchDevice(QInputDevice::DeviceType::TouchScreen);
    return device;
}

// One finger from `from` to `to` in `steps` moves. A quick stroke sends them as fast as they
// go; a slow one lets `msPerStep` pass between two moves, as a slow finger does.
void stroke(QWidget *w, QPoint from, QPoint to, int steps = 6, int msPerStep = 0) {
    QTest::touchEvent(w, touchScreen()).press(0, from);
    for (int i = 1; i <= steps; ++i) {
        if (msPerStep > 0)
            QTest::qWait(msPerStep);
        QTest::touchEvent(w, touchScreen()).move(0, from + (to - from) * i / steps);
    }
    QTest::touchEvent(w, touchScreen()).release(0, to);
}

void tap(QWidget *w, QPoint at) {
    QTest::touchEvent(w, touchScreen()).press(0, at);
    QTest::touchEvent(w, touchScreen()).release(0, at);
}

// Several fingers, each moved by its own offset in `steps` moves.
void fingers(QWidget *w, const QList<QPoint> &from, const QList<QPoint> &by, int steps = 8) {
    {
        auto seq = QTest::touchEvent(w, touchScreen());
        for (int f = 0; f < from.size(); ++f)
            seq.press(f, from.at(f));
    }
    for (int i = 1; i <= steps; ++i) {
        auto seq = QTest::touchEvent(w, touchScreen());
        for (int f = 0; f < from.size(); ++f)
            seq.move(f, from.at(f) + by.at(f) * i / steps);
    }
    auto seq = QTest::touchEvent(w, touchScreen());
    for (int f = 0; f < from.size(); ++f)
        seq.release(f, from.at(f) + by.at(f));
}

// The total scale factor of the pinch that Qt's recognizer reports, seen before the area gets it.
class PinchWatch : public QObject {
public:
    qreal total = 0;
    int finished = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Gesture)
            if (auto *pinch = static_cast<QPinchGesture *>(
                    static_cast<QGestureEvent *>(event)->gesture(Qt::PinchGesture))) {
                total = pinch->totalScaleFactor();
                finished += pinch->state() == Qt::GestureFinished ? 1 : 0;
            }
        return false;
    }
};

QVariant viewerPayload(const ExamenPtr &exam, int series) {
    return ExamPayload::make(exam, ExamPayload::makeContext(series, true, u"samples"_s, 1, -1));
}

// The point of the picture (0..1 on each axis) that lies at the middle of the image area.
QPointF pictureAtCentre(SerieContainerView *viewer) {
    const ZoomableImage *image = viewer->image();
    const QPointF centre = QRectF(viewer->imageArea()->rect()).center();
    return QPointF((centre.x() - image->x()) / (image->width() * image->scaleX()),
                   (centre.y() - image->y()) / (image->height() * image->scaleY()));
}

} // namespace

class TestTouch : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void boardStroke_data();
    void boardStroke();
    void boardTapStillOpens();
    void viewerStrokeAtScaleOne_data();
    void viewerStrokeAtScaleOne();
    void zoomedFingerDragsAndNeverSwipes();
    void twoFingerPanKeepsItsShift();
    void threeFingerDragAdjustsAndNeverSwipes();
    void fullScreenTapKeepsThePlace();
    void pinchAppliedTwiceOnFinish_data();
    void pinchAppliedTwiceOnFinish();
    void doubleTapInMeasureModeLeavesNoPoint();

private:
    SerieContainerView *openViewer(Stack &stack, const ExamenPtr &exam, int series);
    QTemporaryDir m_dataDir;
};

void TestTouch::initTestCase() {
    QVERIFY(m_dataDir.isValid());
    AppPaths::setDataDir(m_dataDir.path());
    registerExamScreens();
    Mirelo::enableGestureMode();
    QVERIFY(Mirelo::gestureModeEnabled());
}

void TestTouch::init() {
    AppSettings::setBBookmarksOnly(false);
    AppSettings::setBDemoMode(false);
    LocalizedStrings::setLanguageIndex(0);
    StudyBoardView::imageViewedIndexes.clear();
    DeviceInfo::setCurrent(DeviceInfo(480, 800, 160));
}

void TestTouch::cleanup() {
    waitToastGone();
    DeviceInfo::resetCurrent();
}

SerieContainerView *TestTouch::openViewer(Stack &stack, const ExamenPtr &exam, int series) {
    stack.nav->show();
    if (!QTest::qWaitForWindowExposed(stack.nav))
        return nullptr;
    auto *viewer = qobject_cast<SerieContainerView *>(
        stack.nav->pushView(u"VIEW_SerieContainer"_s, viewerPayload(exam, series)));
    if (viewer && !QTest::qWaitFor([viewer] { return viewer->positionOK(); }, 5000))
        return nullptr;
    return viewer;
}

void TestTouch::boardStroke_data() {
    QTest::addColumn<int>("startBoard");
    QTest::addColumn<QPoint>("travel");
    QTest::addColumn<int>("msPerStep");
    QTest::addColumn<int>("expectedBoard"); // first series of the board on top; -1: the opener
    QTest::newRow("quick right to left pages forward") << 0 << QPoint(-160, 10) << 0 << 4;
    QTest::newRow("quick left to right goes back") << 4 << QPoint(160, -10) << 0 << 0;
    QTest::newRow("quick left to right on the first board leaves") << 0 << QPoint(160, 0) << 0 << -1;
    // About 200 px a second: half the speed of a flick.
    QTest::newRow("slow drag does nothing") << 0 << QPoint(-160, 0) << 66 << 0;
    QTest::newRow("short flick does nothing") << 0 << QPoint(-20, 0) << 0 << 0;
    QTest::newRow("steep stroke does nothing") << 0 << QPoint(-100, 120) << 0 << 0;
}

void TestTouch::boardStroke() {
    QFETCH(int, startBoard);
    QFETCH(QPoint, travel);
    QFETCH(int, msPerStep);
    QFETCH(int, expectedBoard);
    Stack stack;
    stack.nav->show();
    QVERIFY(QTest::qWaitForWindowExposed(stack.nav));
    const ExamenPtr exam = makeExam(9);
    QVERIFY(stack.openBoard(exam));
    if (startBoard > 0)
        QVERIFY(stack.openBoard(exam, startBoard));
    auto *board = stack.topAs<StudyBoardView>();
    QVERIFY(board);
    // Across the middle of the board, over the thumbnails.
    QWidget *group = board->findChild<QWidget *>(u"boardGroup"_s);
    const QPoint start = group->rect().center() - travel / 2;
    stroke(group, start, start + travel, 12, msPerStep);
    if (expectedBoard < 0) {
        QTRY_COMPARE_WITH_TIMEOUT(stack.top(), stack.first, 5000);
        return;
    }
    auto *top = stack.topAs<StudyBoardView>();
    QVERIFY2(top, "a board stays on top: no thumbnail opened");
    QCOMPARE(top->indexPremiereSerieDansGrille(), expectedBoard);
}

void TestTouch::boardTapStillOpens() {
    Stack stack;
    stack.nav->show();
    QVERIFY(QTest::qWaitForWindowExposed(stack.nav));
    StudyBoardView *board = stack.openBoard(makeExam(4));
    QVERIFY(board);
    auto *thumb = board->findChild<ThumbnailButton *>(u"IMG_Serie2"_s);
    QVERIFY(thumb && thumb->isEnabled());
    tap(thumb, thumb->rect().center());
    auto *viewer = stack.topAs<SerieContainerView>();
    QVERIFY(viewer);
    QCOMPARE(viewer->indexSerie(), 1);
}

void TestTouch::viewerStrokeAtScaleOne_data() {
    QTest::addColumn<QPoint>("travel");
    QTest::addColumn<int>("msPerStep");
    QTest::addColumn<int>("expectedSerie");
    QTest::newRow("quick right to left: next series") << QPoint(-180, 0) << 0 << 2;
    QTest::newRow("quick left to right: previous series") << QPoint(180, 12) << 0 << 0;
    QTest::newRow("slow drag does nothing") << QPoint(-180, 0) << 66 << 1;
    QTest::newRow("vertical flick does nothing") << QPoint(0, -180) << 0 << 1;
}

void TestTouch::viewerStrokeAtScaleOne() {
    QFETCH(QPoint, travel);
    QFETCH(int, msPerStep);
    QFETCH(int, expectedSerie);
    Stack stack;
    SerieContainerView *viewer = openViewer(stack, makeExam(3), 1);
    QVERIFY(viewer);
    QWidget *area = viewer->imageArea();
    const QPoint start = area->rect().center() - travel / 2;
    stroke(area, start, start + travel, 12, msPerStep);
    auto *top = stack.topAs<SerieContainerView>();
    QVERIFY(top);
    QCOMPARE(top->indexSerie(), expectedSerie);
    // A drag at scale 1 moves nothing.
    QCOMPARE(viewer->image()->scaleX(), 1.0);
    QCOMPARE(viewer->image()->x(), 0.0);
}

void TestTouch::zoomedFingerDragsAndNeverSwipes() {
    Stack stack;
    SerieContainerView *viewer = openViewer(stack, makeExam(3), 1);
    QVERIFY(viewer);
    QWidget *area = viewer->imageArea();
    const QPoint c = area->rect().center();
    // A pinch: the two fingers move apart.
    fingers(area, {c - QPoint(40, 0), c + QPoint(40, 0)}, {QPoint(-60, 0), QPoint(60, 0)});
    const qreal scale = viewer->image()->scaleX();
    QVERIFY2(scale > 1.2, qPrintable(QString::number(scale)));
    const qreal x = viewer->image()->x();
    // The quick stroke that would change series at scale 1 drags the picture instead.
    stroke(area, c + QPoint(50, 0), c + QPoint(-30, 0));
    QCOMPARE(stack.top(), viewer);
    QCOMPARE(viewer->image()->scaleX(), scale);
    QCOMPARE(viewer->image()->x(), x - 80);
}

void TestTouch::twoFingerPanKeepsItsShift() {
    Stack stack;
    SerieContainerView *viewer = openViewer(stack, makeExam(3), 1);
    QVERIFY(viewer);
    QWidget *area = viewer->imageArea();
    const QPoint c = area->rect().center();
    // Both fingers 60 px to the right: half the offset is applied, up to the margin of 20.
    const QList<QPoint> from{c - QPoint(50, 0), c + QPoint(50, 0)};
    {
        auto seq = QTest::touchEvent(area, touchScreen());
        seq.press(0, from[0]).press(1, from[1]);
    }
    for (int i = 1; i <= 6; ++i) {
        QTest::qWait(20);
        QTest::touchEvent(area, touchScreen())
            .move(0, from[0] + QPoint(10 * i, 0))
            .move(1, from[1] + QPoint(10 * i, 0));
    }
    QTest::touchEvent(area, touchScreen())
        .release(0, from[0] + QPoint(60, 0))
        .release(1, from[1] + QPoint(60, 0));
    QCOMPARE(viewer->image()->scaleX(), 1.0);
    QCOMPARE(viewer->image()->x(), 20.0);
    QCOMPARE(stack.top(), viewer);
    // The next pinch pulls it back flush.
    fingers(area, {c - QPoint(40, 0), c + QPoint(40, 0)}, {QPoint(-30, 0), QPoint(30, 0)});
    QVERIFY(viewer->image()->scaleX() > 1.0);
    QVERIFY(viewer->image()->x() <= 0);
}

void TestTouch::threeFingerDragAdjustsAndNeverSwipes() {
    Stack stack;
    SerieContainerView *viewer = openViewer(stack, makeExam(3), 1);
    QVERIFY(viewer);
    QWidget *area = viewer->imageArea();
    const QPoint c = area->rect().center();
    // A quick three-finger stroke to the left: less contrast, no series change.
    const QPoint by(-160, 0);
    fingers(area, {c + QPoint(-40, 0), c, c + QPoint(40, 0)}, {by, by, by}, 4);
    QCOMPARE(stack.top(), viewer);
    QVERIFY(SerieViewerTools::of(viewer)->adjustment().contrast < 1.0);
    QCOMPARE(viewer->image()->scaleX(), 1.0);
}

void TestTouch::fullScreenTapKeepsThePlace() {
    Stack stack;
    SerieContainerView *viewer = openViewer(stack, makeExam(3), 1);
    QVERIFY(viewer);
    SerieViewerTools *tools = SerieViewerTools::of(viewer);
    QWidget *area = viewer->imageArea();
    const QPoint c = area->rect().center();
    // A double tap zooms in (four-fold, animated).
    tap(area, c);
    tap(area, c);
    QTRY_COMPARE_WITH_TIMEOUT(viewer->image()->scaleX(), 4.0, 5000);
    // A slow drag moves the picture off its centre.
    stroke(area, c, c + QPoint(-120, -60), 10, 50);
    const QPointF before = pictureAtCentre(viewer);
    QVERIFY2(std::abs(before.x() - 0.5) > 0.05, qPrintable(QString::number(before.x())));
    const QSize areaBefore = area->size();
    // The single tap hides the controls: the area grows, the picture stays where it was.
    tap(area, c);
    QTRY_VERIFY_WITH_TIMEOUT(tools->isChromeHidden(), 5000);
    QVERIFY(area->height() > areaBefore.height());
    QCOMPARE(viewer->image()->scaleX(), 4.0);
    const QPointF after = pictureAtCentre(viewer);
    QVERIFY2(QLineF(before, after).length() < 0.01,
             qPrintable(u"%1,%2 -> %3,%4"_s.arg(before.x()).arg(before.y()).arg(after.x()).arg(after.y())));
    // And back.
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    tap(area, area->rect().center());
    QTRY_VERIFY_WITH_TIMEOUT(!tools->isChromeHidden(), 5000);
    QVERIFY(QLineF(before, pictureAtCentre(viewer)).length() < 0.01);
}

void TestTouch::pinchAppliedTwiceOnFinish_data() {
    QTest::addColumn<int>("moves");
    QTest::addColumn<int>("spread"); // how far each finger goes out (in) per side, pixels
    QTest::newRow("3 moves apart") << 3 << 30;
    QTest::newRow("8 moves apart") << 8 << 50;
    QTest::newRow("4 moves together after a zoom") << 4 << -20;
}

void TestTouch::pinchAppliedTwiceOnFinish() {
    // The finished gesture repeats the last step's factor; applied, the image ended larger than
    // the fingers said (3 moves: Qt's total 1.182, the image 1.280).
    QFETCH(int, moves);
    QFETCH(int, spread);
    Stack stack;
    SerieContainerView *viewer = openViewer(stack, makeExam(3), 1);
    QVERIFY(viewer);
    QWidget *area = viewer->imageArea();
    const QPoint c = area->rect().center();
    if (spread < 0) // zoomed first, so that pinching in is not held at scale 1
        fingers(area, {c - QPoint(30, 0), c + QPoint(30, 0)}, {QPoint(-60, 0), QPoint(60, 0)});
    const qreal before = viewer->image()->scaleX();
    PinchWatch watch;
    area->installEventFilter(&watch);
    fingers(area, {c - QPoint(60, 0), c + QPoint(60, 0)}, {QPoint(-spread, 0), QPoint(spread, 0)}, moves);
    area->removeEventFilter(&watch);
    QCOMPARE(watch.finished, 1);
    QVERIFY(watch.total > 0);
    const qreal applied = viewer->image()->scaleX() / before;
    QVERIFY2(qAbs(applied - watch.total) < 1e-6,
             qPrintable(u"image x%1, Qt's total x%2"_s.arg(applied).arg(watch.total)));
}

void TestTouch::doubleTapInMeasureModeLeavesNoPoint() {
    // In measure mode a double tap zooms and places nothing; a single tap places one end.
    Stack stack;
    SerieContainerView *viewer = openViewer(stack, makeExam(3), 1);
    QVERIFY(viewer);
    SerieViewerTools *tools = SerieViewerTools::of(viewer);
    auto *measure = viewer->findChild<QToolButton *>(u"BTN_Measure"_s);
    QVERIFY(tools && measure);
    QTest::mouseClick(measure, Qt::LeftButton);
    QVERIFY(tools->isMeasuring());
    QWidget *area = viewer->imageArea();
    const QPoint c = area->rect().center();
    tap(area, c);
    tap(area, c);
    QTRY_VERIFY_WITH_TIMEOUT(viewer->image()->scaleX() > 1.0, 5000);
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    QVERIFY2(tools->measurement().isEmpty(), qPrintable(QString::number(tools->measurement().size())));
    tap(area, c + QPoint(20, 10));
    QTRY_COMPARE_WITH_TIMEOUT(tools->measurement().size(), 1, 5000);
}

QTEST_MAIN(TestTouch)
#include "tst_touch.moc"

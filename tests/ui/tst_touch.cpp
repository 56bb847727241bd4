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
#include <QTemporaryDir>
#include <QToolButton>

using namespace fixtures;

namespace {

QPointingDevice *touchScreen() {
    static QPointingDevice *device = QTest::createTouchDevice(QInputDevice::DeviceType::TouchScreen);
    return device;
}

// One finger across w from `from` by `travel` in `moves` moves, `msPerMove` apart by the
// events' own time stamps, as a touch screen stamps them. QTest stamps its touch events with the
// wall clock, so a stroke timed by waits is as slow as the machine makes it; the recognizers
// decide by the stamps. The events go to the widget under the finger through the application's
// event path (gesture recognition first, then the widget and its parents).
// A tail of `tailMoves` more moves, as far apart in time, covers `tail` after that: a finger that
// slows down (or speeds up) at the end.
void timedStroke(QWidget *w, QPointF from, QPointF travel, int moves, int msPerMove, QPointF tail = {},
                 int tailMoves = 0) {
    // Stamps of a clock of the test's own, each stroke well after the one before.
    static quint64 clock = 1'000'000;
    clock += 60'000;
    auto send = [&](QEvent::Type type, QEventPoint::State state, QPointF at) {
        const QPointF global = w->mapToGlobal(at);
        QTouchEvent event(type, touchScreen(), Qt::NoModifier,
                          {QEventPoint(0, state, w->window()->mapFromGlobal(global), global)});
        event.setTimestamp(clock);
        QApplication::sendEvent(w, &event);
    };
    send(QEvent::TouchBegin, QEventPoint::State::Pressed, from);
    for (int i = 1; i <= moves; ++i) {
        clock += quint64(msPerMove);
        send(QEvent::TouchUpdate, QEventPoint::State::Updated, from + travel * i / moves);
    }
    for (int i = 1; i <= tailMoves; ++i) {
        clock += quint64(msPerMove);
        send(QEvent::TouchUpdate, QEventPoint::State::Updated, from + travel + tail * i / tailMoves);
    }
    send(QEvent::TouchEnd, QEventPoint::State::Released, from + travel + tail);
}

// One finger from `from` to `to` in `steps` moves. A quick stroke sends them through the window
// as fast as they go; a slow one is stamped `msPerStep` apart, as a slow finger makes them.
void stroke(QWidget *w, QPoint from, QPoint to, int steps = 6, int msPerStep = 0) {
    if (msPerStep > 0) {
        timedStroke(w, from, to - from, steps, msPerStep);
        return;
    }
    QTest::touchEvent(w, touchScreen()).press(0, from);
    for (int i = 1; i <= steps; ++i)
        QTest::touchEvent(w, touchScreen()).move(0, from + (to - from) * i / steps);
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
    void swipeLimits_data();
    void swipeLimits();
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
    if (viewer && !QTest::qWaitFor([viewer] { return viewer->state().positionOK; }, 5000))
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

void TestTouch::swipeLimits_data() {
    QTest::addColumn<QPointF>("travel");
    QTest::addColumn<int>("moves");
    QTest::addColumn<int>("msPerMove");
    QTest::addColumn<bool>("pages");
    QTest::addColumn<QPointF>("tail");
    QTest::addColumn<int>("tailMoves");
    // Each limit from both sides, the other two figures well within theirs. Distance: 40 dp.
    QTest::newRow("41 dp pages") << QPointF(-41, 0) << 4 << 10 << true << QPointF() << 0;
    QTest::newRow("39 dp does nothing") << QPointF(-39, 0) << 4 << 10 << false << QPointF() << 0;
    // Angle: 30 degrees from the horizontal (tan 30 = 0.577; 67/120 = 29.2, 72/120 = 31.0 degrees).
    QTest::newRow("29 degrees pages") << QPointF(-120, 67) << 6 << 10 << true << QPointF() << 0;
    QTest::newRow("31 degrees does nothing") << QPointF(-120, 72) << 6 << 10 << false << QPointF() << 0;
    QTest::newRow("29 degrees upwards pages") << QPointF(-120, -67) << 6 << 10 << true << QPointF() << 0;
    QTest::newRow("31 degrees upwards does nothing")
        << QPointF(-120, -72) << 6 << 10 << false << QPointF() << 0;
    // Speed: 400 dp/s over the last 100 ms of the stroke; 30 moves of 10 ms.
    QTest::newRow("410 dp/s pages") << QPointF(-123, 0) << 30 << 10 << true << QPointF() << 0;
    QTest::newRow("390 dp/s does nothing") << QPointF(-117, 0) << 30 << 10 << false << QPointF() << 0;
    // A stroke shorter than the window is measured from its start: 60 dp in 140 ms, 2 moves.
    QTest::newRow("429 dp/s in two moves pages") << QPointF(-60, 0) << 2 << 70 << true << QPointF() << 0;
    QTest::newRow("375 dp/s in two moves does nothing")
        << QPointF(-60, 0) << 2 << 80 << false << QPointF() << 0;
    // The speed is that of the last 100 ms: 50 ms at 1000 dp/s then 50 ms at 100 dp/s make 550
    // dp/s; 100 ms at 1000 dp/s then 100 ms at 300 dp/s make 300.
    QTest::newRow("slowing in its last 50 ms pages")
        << QPointF(-50, 0) << 5 << 10 << true << QPointF(-5, 0) << 5;
    QTest::newRow("slowing in its last 100 ms does nothing")
        << QPointF(-100, 0) << 10 << 10 << false << QPointF(-30, 0) << 10;
}

// The one-finger swipe's three limits (40 dp, 30 degrees, 400 dp/s), each just inside and
// just outside, decided by the events' own time stamps: the board pages or stays.
void TestTouch::swipeLimits() {
    QFETCH(QPointF, travel);
    QFETCH(int, moves);
    QFETCH(int, msPerMove);
    QFETCH(bool, pages);
    QFETCH(QPointF, tail);
    QFETCH(int, tailMoves);
    Stack stack;
    stack.nav->show();
    QVERIFY(QTest::qWaitForWindowExposed(stack.nav));
    QVERIFY(stack.openBoard(makeExam(9)));
    auto *board = stack.topAs<StudyBoardView>();
    QVERIFY(board);
    QWidget *group = board->findChild<QWidget *>(u"boardGroup"_s);
    timedStroke(group, QRectF(group->rect()).center() - (travel + tail) / 2, travel, moves, msPerMove, tail,
                tailMoves);
    auto *top = stack.topAs<StudyBoardView>();
    QVERIFY2(top, "a board stays on top: no thumbnail opened");
    QCOMPARE(top->indexPremiereSerieDansGrille(), pages ? 4 : 0);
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
    QCOMPARE(viewer->state().indexSerie, 1);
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
    QCOMPARE(top->state().indexSerie, expectedSerie);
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
    // A drag moves the picture off its centre (zoomed in, even a quick one never swipes).
    stroke(area, c, c + QPoint(-120, -60), 10);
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
    QVERIFY(!tools->pending());
    QVERIFY(tools->measurements().isEmpty());
    tap(area, c + QPoint(20, 10));
    QTRY_VERIFY_WITH_TIMEOUT(tools->pending() && tools->pending()->points.size() == 1, 5000);
}

QTEST_MAIN(TestTouch)
#include "tst_touch.moc"

/*
 * Drives the zoom, pan and double-tap functions on a plain in-memory picture and checks the
 * transform they leave behind. The functions see the picture through the ZoomableObject interface:
 * they read its transform and size, write a new transform, and attach animations to the QObject it
 * offers as context. Immediate operations are checked straight after the call, animated ones once
 * the event loop has run them to their end. The picture records the transforms it is given, so the
 * path of an animation can be checked as well as its result.
 */
#include "utils/GraphicUtils.h"
#include "utils/ZoomableObject.h"

#include <QPointer>
#include <QVariantAnimation>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <vector>

using namespace mirelo;

namespace {

// The viewer's geometry: the picture, unscaled, has the size of its image area.
const QSizeF kContainer(300, 400);

// A picture as the zoom code sees it; it keeps every transform it was given so that the tests
// can follow an animation frame by frame.
struct Picture : ZoomableObject {
    // The same scale goes on both axes, without rotation or shear. The default size equals the
    // container, so at scale 1 and position (0, 0) the picture covers it exactly.
    explicit Picture(qreal scale = 1, QPointF pos = {0, 0}, QSizeF size = kContainer)
        : t(scale, 0, 0, scale, pos.x(), pos.y())
        , size(size) {}

    QTransform transform() const override { return t; }
    void setTransform(const QTransform &transform) override {
        t = transform;
        history.push_back(transform);
    }
    qreal width() const override { return size.width(); }
    qreal height() const override { return size.height(); }
    // Animations become children of this object, which ties their life to the picture's. With a
    // null context there is nothing to attach them to, and the end state has to be set at once.
    QObject *animationContext() const override { return withContext ? &context : nullptr; }

    // The centre in container coordinates: the middle of the unscaled picture sent through the
    // current transform.
    QPointF centre() const { return t.map(QPointF(size.width() / 2, size.height() / 2)); }

    QTransform t;
    QSizeF size;
    bool withContext = true;
    // Mutable because animationContext() is const yet hands out a pointer through which children
    // are added.
    mutable QObject context;
    std::vector<QTransform> history;
};

// Top-left corner that puts a picture of the container's size, at this scale, on the container's centre.
QPointF centredAt(qreal scale) {
    return {kContainer.width() / 2 - kContainer.width() / 2 * scale,
            kContainer.height() / 2 - kContainer.height() / 2 * scale};
}

// An absolute tolerance, since many expected positions are 0, where the relative comparison of
// QCOMPARE would accept nothing but an exact zero.
bool near(qreal a, qreal b) {
    return std::abs(a - b) < 1e-6;
}

bool near(QPointF a, QPointF b) {
    return near(a.x(), b.x()) && near(a.y(), b.y());
}

QString describe(const Picture &p) {
    return QStringLiteral("scale %1 x %2 y %3").arg(p.scaleX()).arg(p.x()).arg(p.y());
}

} // namespace

class TestGraphicUtils : public QObject {
    Q_OBJECT
private slots:
    void positionAndScaleReadTheTransform();
    void scaleObjectKeepsTheCentre();
    void zoom_data();
    void zoom();
    void zoomKeepsTheCentreWhenNothingIsPulledBack();
    void zoomClampedToMaxReadsExactlyMax();
    void translate_data();
    void translate();
    void zoomToggle_data();
    void zoomToggle();
    void newAnimationReplacesRunningOne();
    void panDuringAnimationIsKept();
    void destroyedObjectStopsItsAnimation();
    void withoutContextEndStateIsImmediate();
};

void TestGraphicUtils::positionAndScaleReadTheTransform() {
    Picture p(2.5, {-12, 7});
    QCOMPARE(p.x(), -12.0);
    QCOMPARE(p.y(), 7.0);
    QCOMPARE(p.scaleX(), 2.5);
    QCOMPARE(p.scaleY(), 2.5);
    p.setPosition({3, 4});
    // QTransform takes the two scales as first and fourth argument and the translation as the last
    // two. Setting the position must replace the translation and leave the scale alone.
    QCOMPARE(p.transform(), QTransform(2.5, 0, 0, 2.5, 3, 4));
}

void TestGraphicUtils::scaleObjectKeepsTheCentre() {
    Picture p(1.7, {37, -12});
    const QPointF centre = p.centre();
    GraphicUtils::scaleObject(p, 1.3);
    QVERIFY(near(p.scaleX(), 1.7 * 1.3));
    QVERIFY(near(p.scaleY(), 1.7 * 1.3));
    QVERIFY(near(p.centre(), centre));
    // x + scaleX * width / 2 * (1 - f), the same for y.
    QVERIFY(near(p.x(), 37 + 1.7 * 300 / 2 * (1 - 1.3)));
    // Here y goes from -12 to -12 - 102 = -114, and x in the same way from 37 to 37 - 76.5 =
    // -39.5.
    QVERIFY(near(p.y(), -12 + 1.7 * 400 / 2 * (1 - 1.3)));
}

// The rows follow three steps in order: the factor is limited to 0.7 to 1.5, the resulting scale
// to 1 to 4, and then the picture is pulled back over any gap at the container's edges.
void TestGraphicUtils::zoom_data() {
    QTest::addColumn<qreal>("scale");
    QTest::addColumn<QPointF>("pos");
    QTest::addColumn<qreal>("factor");
    QTest::addColumn<qreal>("expectedScale");
    QTest::addColumn<QPointF>("expectedPos");

    // Rows start centred and stay centred unless a position is given.
    const auto row = [](const char *name, qreal scale, qreal factor, qreal expectedScale,
                        std::optional<QPointF> pos = {}, std::optional<QPointF> expectedPos = {}) {
        QTest::newRow(name) << scale << pos.value_or(centredAt(scale)) << factor << expectedScale
                            << expectedPos.value_or(centredAt(expectedScale));
    };
    row("factor 2.0 at 1 is cut to 1.5", 1, 2.0, 1.5);
    // 1.2 * 0.7 = 0.84, which is below the smallest scale.
    row("factor 0.5 at 1.2 is raised to 0.7, then back to 1", 1.2, 0.5, 1);
    row("factor 1.5 at 3.5 gives 5.25, corrected to 4", 3.5, 1.5, 4);
    row("factor 1.2 at 2 applies as is", 2, 1.2, 2.4);
    row("factor 0.7 at 2 applies as is", 2, 0.7, 1.4);
    row("factor 0 at 2 is raised to 0.7", 2, 0, 1.4);
    row("factor 1.0 at 1 changes nothing", 1, 1.0, 1);
    row("factor 1.0 at 4 does not scale", 4, 1.0, 4);
    row("factor 0.9 at 4 gives 3.6", 4, 0.9, 3.6);
    row("factor 1.3 at 3.9 is corrected to 4", 3.9, 1.3, 4);
    // The scale cannot go below 1, but the pull still takes place and removes the offset of (15,
    // -8).
    row("factor 0.5 at 1 does not scale, pulled flush from the left", 1, 0.5, 1, QPointF(15, -8),
        QPointF(0, 0));
    row("factor 0.9 at 1 does not scale, pulled flush from the right", 1, 0.9, 1, QPointF(-15, 8),
        QPointF(0, 0));
    // Shrinking about the centre moves the left edge from 0 to 300 * (1 - 0.7) = 90, and the pull
    // closes that gap. Vertically the picture lands on -80, which leaves no gap and stays.
    row("factor 0.7 at 2 on the left edge opens a gap, pulled flush", 2, 0.7, 1.4, QPointF(0, -200),
        QPointF(0, centredAt(1.4).y()));
    // The top moves from -400 to -280, so the bottom edge lies at -280 + 560 = 280, 120 short of
    // the container. The pull takes the top to 400 - 560 = -160.
    row("factor 0.7 at 2 on the bottom edge opens a gap, pulled flush", 2, 0.7, 1.4, QPointF(-150, -400),
        QPointF(centredAt(1.4).x(), 400 - 400 * 1.4));
}

void TestGraphicUtils::zoom() {
    QFETCH(qreal, scale);
    QFETCH(QPointF, pos);
    QFETCH(qreal, factor);
    QFETCH(qreal, expectedScale);
    QFETCH(QPointF, expectedPos);

    Picture p(scale, pos);
    GraphicUtils::zoom(p, factor, kContainer);
    QVERIFY2(near(p.scaleX(), expectedScale), qPrintable(describe(p)));
    // The picture must keep its proportions, whichever limit was applied.
    QCOMPARE(p.scaleY(), p.scaleX());
    QVERIFY2(near(QPointF(p.x(), p.y()), expectedPos), qPrintable(describe(p)));
    // No gap remains at any edge of the container.
    QVERIFY(p.x() <= 1e-9 && p.x() + 300 * p.scaleX() >= 300 - 1e-9);
    // Both inequalities can hold together because the scale never ends below 1 here, so the
    // picture is at least as large as the container.
    QVERIFY(p.y() <= 1e-9 && p.y() + 400 * p.scaleY() >= 400 - 1e-9);
}

void TestGraphicUtils::zoomKeepsTheCentreWhenNothingIsPulledBack() {
    // Without a container the final pull has nothing to push against.
    Picture p(2, {-410, 35});
    // At scale 2 the centre is (-410 + 300, 35 + 400) = (-110, 435). The right edge lies at 190,
    // so with a container this picture would have been pulled.
    const QPointF centre = p.centre();
    GraphicUtils::zoom(p, 1.4);
    QVERIFY(near(p.scaleX(), 2.8));
    QVERIFY(near(p.centre(), centre));
    GraphicUtils::zoom(p, 3); // cut to 1.5, then corrected to 4
    QCOMPARE(p.scaleX(), 4.0);
    QVERIFY(near(p.centre(), centre));
    GraphicUtils::zoom(p, 0.1); // raised to 0.7
    QVERIFY(near(p.scaleX(), 2.8));
    QVERIFY(near(p.centre(), centre));
}

void TestGraphicUtils::zoomClampedToMaxReadsExactlyMax() {
    // A pinch that overshoots lands on ZOOM_MAX exactly, so that the next double tap zooms out.
    for (qreal start : {2.782, 2.786, 2.819, 2.83, 3.3, 3.97}) {
        // The smallest start already overshoots, 2.782 * 1.5 = 4.173, so all of them meet the
        // upper limit.
        Picture p(start, centredAt(start));
        GraphicUtils::zoom(p, 1.5, kContainer);
        QCOMPARE(p.scaleX(), 4.0);
        QCOMPARE(p.scaleY(), 4.0);
    }
    // scale / current does not always multiply back to the bound: 2.782 * 1.5 = 4.173 is one of them.
    Picture pinched(2.782, centredAt(2.782));
    GraphicUtils::zoom(pinched, 1.5, kContainer);
    // The toggle zooms out from 4 and zooms in from anything less, so a scale a hair below the
    // maximum would end at 4 instead of 1.
    GraphicUtils::zoomToggle(pinched, kContainer);
    QTRY_VERIFY_WITH_TIMEOUT(!GraphicUtils::isAnimating(pinched), 5000);
    QCOMPARE(pinched.scaleX(), 1.0);
    QVERIFY2(near(QPointF(pinched.x(), pinched.y()), QPointF(0, 0)), qPrintable(describe(pinched)));
    for (qreal start : {1.01, 1.014, 1.017, 1.3}) {
        Picture p(start, centredAt(start));
        // The lower limit in the same way: 1.01 * 0.7 = 0.707 and 1.3 * 0.7 = 0.91 both end at 1.
        GraphicUtils::zoom(p, 0.7, kContainer);
        QCOMPARE(p.scaleX(), 1.0);
    }
}

// Inside a container a pan may open a gap of up to 20 on a side, or none when noPadding is set.
// The position along x is thus kept between 300 - 300 * scale - 20 and 20, which at scale 2 means
// -320 to 20.
void TestGraphicUtils::translate_data() {
    QTest::addColumn<qreal>("scale");
    QTest::addColumn<QPointF>("pos");
    QTest::addColumn<QPointF>("delta");
    QTest::addColumn<bool>("inContainer");
    QTest::addColumn<bool>("noPadding");
    QTest::addColumn<QPointF>("expected");

    const auto row = [](const char *name, qreal scale, QPointF pos, QPointF delta, QPointF expected,
                        bool inContainer = true, bool noPadding = false) {
        QTest::newRow(name) << scale << pos << delta << inContainer << noPadding << expected;
    };
    row("without container moves freely", 1, {0, 0}, {500, -700}, {500, -700}, false);
    row("without container moves freely even with no margin", 3, {-5, 5}, {-1000, 1000}, {-1005, 1005}, false,
        true);
    row("scale 1, +10 stays inside the margin", 1, {0, 0}, {10, 0}, {10, 0});
    row("scale 1, +30 stops at 20", 1, {0, 0}, {30, 0}, {20, 0});
    row("scale 1, -30 stops at -20", 1, {0, 0}, {-30, 0}, {-20, 0});
    row("scale 1, down 30 stops at 20", 1, {0, 0}, {0, 30}, {0, 20});
    row("scale 1, up 30 stops at -20", 1, {0, 0}, {0, -30}, {0, -20});
    row("scale 1, both axes stop independently", 1, {0, 0}, {5, -45}, {5, -20});
    row("scale 1 without margin, +10 stops at 0", 1, {0, 0}, {10, 0}, {0, 0}, true, true);
    row("scale 2, right edge reaches 20 inside at -320", 2, {-300, -400}, {-20, 0}, {-320, -400});
    row("scale 2, stops at -320", 2, {-300, -400}, {-100, 0}, {-320, -400});
    row("scale 2, left edge reaches 20 inside at 20", 2, {0, -400}, {20, 0}, {20, -400});
    row("scale 2, stops at 20", 2, {0, -400}, {75, 0}, {20, -400});
    row("scale 2, free in between", 2, {-150, -400}, {-100, 0}, {-250, -400});
    // The lowest allowed y at scale 2 is 400 - 800 - 20 = -420.
    row("scale 2, bottom edge stops 20 inside", 2, {-150, -400}, {0, -500}, {-150, -420});
    row("scale 2 without margin, stops at -300", 2, {-300, -400}, {-1, 0}, {-300, -400}, true, true);
    // At half size the limits contradict each other: the right edge asks for x of at least 300 -
    // 150 - 20 = 130, the left one for at most 20. The left and top limits are the ones that hold.
    row("narrower than the area, the left and top edges win", 0.5, {100, 100}, {0, 0}, {20, 20});
}

void TestGraphicUtils::translate() {
    QFETCH(qreal, scale);
    QFETCH(QPointF, pos);
    QFETCH(QPointF, delta);
    QFETCH(bool, inContainer);
    QFETCH(bool, noPadding);
    QFETCH(QPointF, expected);

    Picture p(scale, pos);
    GraphicUtils::translateObject(p, delta.x(), delta.y(),
                                  inContainer ? std::optional<QSizeF>(kContainer) : std::nullopt, noPadding);
    QVERIFY2(near(QPointF(p.x(), p.y()), expected), qPrintable(describe(p)));
    // A pan must not touch the scale, even when the position was limited.
    QCOMPARE(p.scaleX(), scale);
    QCOMPARE(p.scaleY(), scale);
}

// From 4 the picture returns to scale 1 at the origin, wherever it was panned; from less it grows
// to 4 about its own centre. centreFixed marks the rows in which the centre must stand still
// through all frames, which a return to the origin does not promise.
void TestGraphicUtils::zoomToggle_data() {
    QTest::addColumn<qreal>("scale");
    QTest::addColumn<QPointF>("pos");
    QTest::addColumn<qreal>("expectedScale");
    QTest::addColumn<QPointF>("expectedPos");
    QTest::addColumn<bool>("centreFixed");

    QTest::newRow("at 4 back to 1 and centred") << 4.0 << centredAt(4) << 1.0 << QPointF(0, 0) << false;
    QTest::newRow("at 4 panned off-centre back to 1 and centred")
        << 4.0 << QPointF(-100, -50) << 1.0 << QPointF(0, 0) << false;
    QTest::newRow("at 3.99 up to 4 about its centre")
        << 3.99 << centredAt(3.99) << 4.0 << centredAt(4) << true;
    QTest::newRow("at 1 up to 4 about its centre") << 1.0 << QPointF(0, 0) << 4.0 << centredAt(4) << true;
    // No clamp follows the animation: the picture stays about its own, shifted centre.
    QTest::newRow("at 1 panned by 10 up to 4 about its own centre")
        << 1.0 << QPointF(10, -15) << 4.0 << QPointF(10, -15) + centredAt(4) << true;
}

// Checks the start, the end and the frames between. The start is checked before the event loop
// gets a chance to run, so the animation cannot have finished by then.
void TestGraphicUtils::zoomToggle() {
    QFETCH(qreal, scale);
    QFETCH(QPointF, pos);
    QFETCH(qreal, expectedScale);
    QFETCH(QPointF, expectedPos);
    QFETCH(bool, centreFixed);

    Picture p(scale, pos);
    const QPointF centre = p.centre();
    GraphicUtils::zoomToggle(p, kContainer);
    // It returns while the animation runs.
    QVERIFY(GraphicUtils::isAnimating(p));
    QVERIFY(p.scaleX() != expectedScale);

    // QTRY_VERIFY processes events while it waits, and it is this that lets the animation advance.
    QTRY_VERIFY_WITH_TIMEOUT(!GraphicUtils::isAnimating(p), 5000);
    QVERIFY2(near(p.scaleX(), expectedScale), qPrintable(describe(p)));
    QCOMPARE(p.scaleY(), p.scaleX());
    QVERIFY2(near(QPointF(p.x(), p.y()), expectedPos), qPrintable(describe(p)));

    // Frame by frame: the scale moves one way from start to end, and without a move the centre
    // never leaves its place.
    QVERIFY(p.history.size() >= 2);
    // Comparison starts from the scale before the toggle, so the first frame may not jump the
    // wrong way either.
    qreal previous = scale;
    for (const QTransform &frame : p.history) {
        const qreal s = frame.m11();
        // The small allowance covers rounding, including repeated frames at the same scale.
        QVERIFY2(expectedScale > scale ? s >= previous - 1e-9 : s <= previous + 1e-9, "scale not monotonic");
        previous = s;
        if (centreFixed)
            QVERIFY(near(frame.map(QPointF(150, 200)), centre));
    }
}

void TestGraphicUtils::newAnimationReplacesRunningOne() {
    Picture p(1, {0, 0});
    GraphicUtils::zoomToggle(p, kContainer);
    QVERIFY(GraphicUtils::isAnimating(p));
    // Starts a second animation while the first is under way. It must take over entirely: if the
    // first kept writing, the scale would go on towards 4.
    GraphicUtils::scaleObjectFromTo(p, 2, 1.5);
    const auto animations =
        p.context.findChildren<QAbstractAnimation *>(QString(), Qt::FindDirectChildrenOnly);
    // Running animations are counted, not children, so a stopped one that still waits to be
    // deleted would do no harm.
    QCOMPARE(std::count_if(animations.begin(), animations.end(),
                           [](QAbstractAnimation *a) { return a->state() == QAbstractAnimation::Running; }),
             1);
    QTRY_VERIFY_WITH_TIMEOUT(!GraphicUtils::isAnimating(p), 5000);
    QCOMPARE(p.scaleX(), 1.5);
    // Both animations work about the centre, so it is still where the unscaled picture had it.
    QVERIFY(near(p.centre(), QPointF(150, 200)));
}

// The animation must build on the position it finds at each frame. One that computed positions
// from its starting point would wipe out the pan at the next frame.
void TestGraphicUtils::panDuringAnimationIsKept() {
    Picture p(1, {0, 0});
    GraphicUtils::zoomToggle(p, kContainer);
    // Waits for the middle of the animation; the check after it makes sure that it has not ended
    // already, or the pan would prove nothing.
    QTRY_VERIFY_WITH_TIMEOUT(p.scaleX() > 1.5, 5000);
    QVERIFY(GraphicUtils::isAnimating(p));
    GraphicUtils::translateObject(p, 10, -20);
    QTRY_VERIFY_WITH_TIMEOUT(!GraphicUtils::isAnimating(p), 5000);
    QCOMPARE(p.scaleX(), 4.0);
    // centredAt(4) is (-450, -600), so with the pan the picture ends at (-440, -620).
    QVERIFY2(near(QPointF(p.x(), p.y()), centredAt(4) + QPointF(10, -20)), qPrintable(describe(p)));
}

// Animations refer to the picture they change, so they must not outlive it.
void TestGraphicUtils::destroyedObjectStopsItsAnimation() {
    auto p = std::make_unique<Picture>(4, centredAt(4));
    GraphicUtils::zoomToggle(*p, kContainer);
    // QPointer turns null by itself when its object is deleted, so it can be asked afterwards
    // without touching freed memory.
    QPointer<QAbstractAnimation> animation = p->context.findChild<QAbstractAnimation *>();
    QVERIFY(animation);
    // Destroying the picture destroys its context, and a QObject deletes its children at once. No
    // event loop is needed before the next check.
    p.reset();
    QVERIFY(animation.isNull());

    // Let the frames the animation would have had go by: nothing may touch the freed picture.
    QVariantAnimation later;
    // Twice the duration of a zoom, so the whole span in which frames could have come is covered.
    // The spy is connected before the start so as not to miss the signal.
    later.setDuration(GraphicUtils::ANIMATION_DURATION * 2);
    later.setStartValue(0.0);
    later.setEndValue(1.0);
    QSignalSpy finished(&later, &QAbstractAnimation::finished);
    later.start();
    QVERIFY(finished.wait(5000));
}

void TestGraphicUtils::withoutContextEndStateIsImmediate() {
    Picture p(4, {-100, -50});
    // Must be set before the toggle, which is when the context is asked for.
    p.withContext = false;
    GraphicUtils::zoomToggle(p, kContainer);
    // No waiting here: the call itself has to leave the picture at scale 1 and at the origin, the
    // same end state as with an animation.
    QVERIFY(!GraphicUtils::isAnimating(p));
    QCOMPARE(p.scaleX(), 1.0);
    QVERIFY2(near(QPointF(p.x(), p.y()), QPointF(0, 0)), qPrintable(describe(p)));
}

// The application object made here supplies the event loop that timers and animations depend on;
// no window is opened.
QTEST_GUILESS_MAIN(TestGraphicUtils)
#include "tst_graphicutils.moc"

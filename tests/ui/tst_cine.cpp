// CineController on a clock the test moves: images at the rate, looping, the end of a film that
// does not loop, pause and resume, rate bounds, a stalled thread, the user's own moves; and once
// on the real clock, to see the timer drive it.
#include "components/CineController.h"
#include "utils/ManualClock.h"

#include <QSignalSpy>
#include <QTest>

using namespace mirelo;

namespace {
// A controller on a clock the test moves; run() moves it, and the controller's timer ticks as
// the clock passes its due times.
struct Film {
    ManualClock clock;
    CineController cine;
    explicit Film(int count, int rate = CineController::kDefaultRate) {
        cine.setClock(&clock);
        cine.setCount(count);
        cine.setRate(rate);
    }
    void run(qint64 ms) { clock.advance(ms); }
};

QList<int> indices(const QSignalSpy &spy) {
    QList<int> out;
    for (const QList<QVariant> &args : spy)
        out << args.first().toInt();
    return out;
}
} // namespace

class TestCine : public QObject {
    Q_OBJECT
private slots:
    void imagesAtTheRate_data();
    void imagesAtTheRate();
    void loops();
    void filmThatDoesNotLoopEnds();
    void pauseAndResume();
    void rateBounds_data();
    void rateBounds();
    void changingTheRateWhilePlaying();
    void stallShowsEveryImageInTurn();
    void userMoveGoesOnFromThere();
    void tooShortToPlay();
    void realClockDrivesIt();
};

void TestCine::imagesAtTheRate_data() {
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("ms");
    QTest::addColumn<int>("index");
    QTest::newRow("10/s, just before the first") << 10 << 99 << 0;
    QTest::newRow("10/s, the first") << 10 << 100 << 1;
    QTest::newRow("10/s, 2.5 s") << 10 << 2500 << 25;
    QTest::newRow("1/s, 3 s") << 1 << 3000 << 3;
    QTest::newRow("30/s, just before 1 s") << 30 << 999 << 29;
    QTest::newRow("30/s, 1 s") << 30 << 1000 << 30;
    QTest::newRow("30/s, the first") << 30 << 34 << 1;
}

void TestCine::imagesAtTheRate() {
    QFETCH(int, rate);
    QFETCH(int, ms);
    QFETCH(int, index);
    Film film(200, rate);
    QSignalSpy changed(&film.cine, &CineController::indexChanged);
    film.cine.play();
    QVERIFY(film.cine.isPlaying());
    film.run(ms);
    QCOMPARE(film.cine.index(), index);
    QCOMPARE(changed.size(), index); // one image at a time, none skipped
}

void TestCine::loops() {
    Film film(5);
    QVERIFY(film.cine.isLooping());
    QSignalSpy changed(&film.cine, &CineController::indexChanged);
    film.cine.play();
    film.run(700);
    QCOMPARE(indices(changed), (QList<int>{1, 2, 3, 4, 0, 1, 2}));
    QVERIFY(film.cine.isPlaying());
}

void TestCine::filmThatDoesNotLoopEnds() {
    Film film(3);
    film.cine.setLooping(false);
    QSignalSpy changed(&film.cine, &CineController::indexChanged);
    QSignalSpy playing(&film.cine, &CineController::playingChanged);
    film.cine.play();
    film.run(1000);
    QCOMPARE(indices(changed), (QList<int>{1, 2}));
    QVERIFY(!film.cine.isPlaying());
    QCOMPARE(playing.size(), 2);
    QCOMPARE(playing.last().first().toBool(), false);
    // Played again, it starts over.
    film.cine.play();
    QCOMPARE(film.cine.index(), 0);
}

void TestCine::pauseAndResume() {
    Film film(50);
    film.cine.play();
    film.run(350);
    QCOMPARE(film.cine.index(), 3);
    film.cine.pause();
    film.run(1000);
    QCOMPARE(film.cine.index(), 3);
    // The next image comes one period after play, not at once for the time spent paused.
    film.cine.toggle();
    QVERIFY(film.cine.isPlaying());
    film.run(99);
    QCOMPARE(film.cine.index(), 3);
    film.run(1);
    QCOMPARE(film.cine.index(), 4);
}

void TestCine::rateBounds_data() {
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("rate");
    QTest::newRow("zero") << 0 << 1;
    QTest::newRow("negative") << -5 << 1;
    QTest::newRow("lowest") << 1 << 1;
    QTest::newRow("highest") << 30 << 30;
    QTest::newRow("above") << 120 << 30;
}

void TestCine::rateBounds() {
    QFETCH(int, asked);
    QFETCH(int, rate);
    CineController cine;
    QCOMPARE(cine.rate(), 10);
    cine.setRate(asked);
    QCOMPARE(cine.rate(), rate);
}

void TestCine::changingTheRateWhilePlaying() {
    Film film(100);
    film.cine.play();
    film.run(150); // image 1, half-way to 2 at 10/s
    QCOMPARE(film.cine.index(), 1);
    film.cine.setRate(20);
    film.run(49);
    QCOMPARE(film.cine.index(), 1);
    film.run(1); // one new period (50 ms) after the change
    QCOMPARE(film.cine.index(), 2);
    film.run(500);
    QCOMPARE(film.cine.index(), 12);
}

void TestCine::stallShowsEveryImageInTurn() {
    Film film(100);
    QSignalSpy changed(&film.cine, &CineController::indexChanged);
    film.cine.play();
    film.run(100);
    QCOMPARE(film.cine.index(), 1);
    film.clock.stall(2000);         // the thread was busy for 2 s
    QCOMPARE(film.cine.index(), 2); // the next image, not image 21
    film.run(100);
    QCOMPARE(film.cine.index(), 3);
    QCOMPARE(indices(changed), (QList<int>{1, 2, 3}));
}

void TestCine::userMoveGoesOnFromThere() {
    Film film(100);
    film.cine.play();
    film.run(250);
    QCOMPARE(film.cine.index(), 2);
    film.cine.setIndex(40);
    film.run(99);
    QCOMPARE(film.cine.index(), 40);
    film.run(1);
    QCOMPARE(film.cine.index(), 41);
    // Telling it the index it announced itself does not shift its timing.
    film.run(50);
    film.cine.setIndex(41);
    film.run(50);
    QCOMPARE(film.cine.index(), 42);
    // An index past the end is brought inside.
    film.cine.setIndex(500);
    QCOMPARE(film.cine.index(), 99);
}

void TestCine::tooShortToPlay() {
    for (int count : {0, 1}) {
        Film film(count);
        film.cine.play();
        QVERIFY(!film.cine.isPlaying());
    }
    // A series that shrinks under a playing film stops it.
    Film film(10);
    film.cine.play();
    film.cine.setCount(1);
    QVERIFY(!film.cine.isPlaying());
    QCOMPARE(film.cine.index(), 0);
}

void TestCine::realClockDrivesIt() {
    // Plays a film of 100 images at 30 a second on the real clock until it has shown three.
    const auto playThree = [](CineController &cine) {
        cine.setCount(100);
        cine.setRate(30);
        QSignalSpy changed(&cine, &CineController::indexChanged);
        cine.play();
        return QTest::qWaitFor([&] { return changed.size() >= 3; }, 5000);
    };
    CineController cine;
    QVERIFY(playThree(cine));
    cine.pause();
    const int at = cine.index();
    // Paused, it stays while another film at the same rate shows three images.
    CineController other;
    QVERIFY(playThree(other));
    QCOMPARE(cine.index(), at);
}

QTEST_MAIN(TestCine)
#include "tst_cine.moc"

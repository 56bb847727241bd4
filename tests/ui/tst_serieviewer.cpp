// The series viewer: creation and activation, the requests of the whole series and the progress,
// the slider and its tip, the remembered image, fitting and re-centring, the gesture and pointer
// table, the moves between series with the stack invariant, and a demo-mode walk from the board
// to the report and back.
#include "ViewingFixtures.h"
#include "wiring/AppWiring.h"

#include "components/ThumbnailButton.h"
#include "components/ZoomableImage.h"
#include "shell/Mirelo.h"
#include "shell/ViewRegistry.h"
#include "utils/AppPaths.h"
#include "utils/GraphicUtils.h"
#include "utils/ImageCache.h"
#include "utils/LocalizedStrings.h"
#include "valueObjects/AppSettings.h"
#include "views/ExamPayload.h"

#include <QJsonDocument>
#include <QPanGesture>
#include <QPinchGesture>
#include <QPlainTextEdit>
#include <QSlider>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWheelEvent>

using namespace mirelo;
using namespace fixtures;
using namespace Qt::StringLiterals;

namespace {

// Finds a control by its object name. The tests dereference the result at once, so the widget must
// exist under exactly that name when a test asks for it.
QToolButton *button(QWidget *view, const QString &name) {
    return view->findChild<QToolButton *>(name);
}
QSlider *slider(QWidget *view) {
    return view->findChild<QSlider *>(u"SLIDE_Image"_s);
}
QLabel *progressLabel(QWidget *view) {
    return view->findChild<QLabel *>(u"LAB_ProgressImageDownload"_s);
}
// Both indices count from 0, while the thumbnails' names count from 1: IMG_Serie2 opens series
// index 1. The root has to be the one the viewer was opened with, since it is part of the address
// compared.
QString imageUrl(const ExamenPtr &exam, int series, int image, const QString &root = u"samples"_s) {
    return exam->m_ListeSeriesItems().at(series)->m_ListeImagesItems().at(image)->imageUrl(root);
}
// Payload for pushing a viewer directly, without going through a board thumbnail. The last two
// values, 1 and -1, are what viewerStack expects of the first viewer above a board: one pop leads
// back, and no series lies beneath.
QVariant viewerPayload(const ExamenPtr &exam, int series, const QString &root = u"samples"_s) {
    return ExamPayload::make(exam, ExamPayload::makeContext(series, true, root, 1, -1));
}

// The series indices of the viewers above the board, bottom first; checks the stack invariant
// on the way: viewer number d has _cptPops d and names the series of the viewer beneath it.
QList<int> viewerStack(const Stack &stack, bool *invariantHolds) {
    QList<int> series;
    *invariantHolds = true;
    // Stays -1 when the stack has no board, in which case the walk starts at the bottom view. With
    // several boards the topmost one wins, as the search goes on to the end.
    int boardAt = -1;
    for (int k = 0; k < stack.nav->length(); ++k)
        if (stack.nav->viewNameAt(k) == u"VIEW_StudyBoard"_s)
            boardAt = k;
    // With an opener, the board, series 0 and series 1 stacked, boardAt is 1. The view at 2 must
    // have one pop and -1 as its previous series, the view at 3 must have two pops and 0.
    for (int k = boardAt + 1; k < stack.nav->length(); ++k) {
        auto *viewer = qobject_cast<SerieContainerView *>(stack.nav->viewAt(k));
        // Any other kind of view above the board breaks the invariant. The walk ends there, so the
        // caller gets just the series found below it.
        if (!viewer) {
            *invariantHolds = false;
            break;
        }
        const int d = k - boardAt;
        const int beneath = series.isEmpty() ? -1 : series.last();
        // A mismatch clears the flag but does not end the walk, so the returned list still shows
        // the whole stack.
        if (viewer->state().cptPops != d || viewer->state().indexPreviousViewSerie != beneath)
            *invariantHolds = false;
        series.append(viewer->state().indexSerie);
    }
    return series;
}

} // namespace

// QtTest runs the private slots in the order they are declared, with init and cleanup around each
// test and around each row of a data-driven one. The tests share process-wide state: the settings,
// the remembered image indexes and the picture budget. A test that changes more of it has to have
// that put back here too.
class TestSerieViewer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void openedFromBoard();
    void wholeSeriesArrives();
    void progressFollowsCompletions();
    void failedImagesAreCountedApart();
    void firstAndLastSeries();
    void bookmarksOnlyMode();
    void stackWalks_data();
    void stackWalks();
    void popLandsOnViewerAsLeft();
    void rememberedImage();
    void rememberedIndexBeyondSeries();
    void seriesWithoutImages();
    void fittingAndResize();
    void swipeAndDragByZoom_data();
    void swipeAndDragByZoom();
    void pinchAndPan();
    void doubleTapToggles();
    void desktopInput();
    void reportFromViewer();
    void poppingFreesCache();
    void coveredViewersLetGoOfTheirPictures();
    void demoModeWalk();
    void gestureEventsReachHandlers();
    void savedStackComesBack();

private:
    // Lives as long as the test object and is deleted with it, so the data directory set in
    // initTestCase stays valid for every test.
    QTemporaryDir m_dataDir;
};

void TestSerieViewer::initTestCase() {
    QVERIFY(m_dataDir.isValid());
    AppPaths::setDataDir(m_dataDir.path());
    registerExamScreens();
}

// The settings and StudyBoardView::imageViewedIndexes are static and outlive a test. Without this
// reset, the index 7 stored by rememberedImage for series 2 would move the starting slider of a
// later test that opens the same series.
void TestSerieViewer::init() {
    AppSettings::setBBookmarksOnly(false);
    AppSettings::setBDemoMode(false);
    AppSettings::setINbImagesInCache(2000);
    LocalizedStrings::setLanguageIndex(0);
    StudyBoardView::imageViewedIndexes.clear();
}

// A failed check returns from the test function at once, so what must be restored in any case is
// restored here. The toast is waited for so that it cannot be read as the next test's message, and
// the budget goes back because one test lowers it.
void TestSerieViewer::cleanup() {
    waitToastGone();
    ImageCache::setProcessBudget(ImageCache::kDefaultProcessBudget);
}

void TestSerieViewer::openedFromBoard() {
    // Declared before the stack and therefore destroyed after it: the viewers and their caches go
    // away while the server still exists.
    LoopbackHttpServer server;
    QVERIFY(holdSamples(server));
    Stack stack;
    const ExamenPtr exam = makeExam(5, 24);
    StudyBoardView *board = stack.openBoard(exam, 0, server.baseUrl());
    board->findChild<ThumbnailButton *>(u"IMG_Serie2"_s)->click();
    auto *viewer = stack.topAs<SerieContainerView>();
    QVERIFY(viewer);
    QCOMPARE(viewer->windowTitle(), u"Serie"_s);
    QCOMPARE(viewer->state().titleView, u"Serie 2/5"_s);
    QCOMPARE(viewer->findChild<QLabel *>(u"LAB_Title"_s)->text(), u"Serie 2/5"_s);
    QCOMPARE(viewer->findChild<QLabel *>(u"LAB_DescriptionSerie"_s)->text(), u"Series 2"_s);
    // The slider counts from 0 and the tip from 1: with 24 images value 0 reads 1/24 and value 23
    // reads 24/24.
    QCOMPARE(slider(viewer)->value(), 0);
    QCOMPARE(slider(viewer)->maximum(), 23);
    QCOMPARE(viewer->state().sliderTip, u"1/24"_s);
    slider(viewer)->setValue(23);
    QCOMPARE(viewer->state().sliderTip, u"24/24"_s);
    slider(viewer)->setValue(0);
    QCOMPARE(viewer->image()->source(), imageUrl(exam, 1, 0, server.baseUrl()));
    // The server holds its replies, so no image can complete between the push and these checks,
    // and all 24 are exactly countable as still to come.
    QCOMPARE(viewer->state().nbImagesRemaining, 24);
    QCOMPARE(viewer->state().pendingRequests.size(), 24);
    QCOMPARE(viewer->imageCache()->pendingCount(), 24);
    QVERIFY(!viewer->tabBarVisible());
    QVERIFY(!stack.nav->tabBarVisible());
    QVERIFY(!viewer->findChild<QWidget *>(u"CURSOR_sablier_images"_s)->isVisibleTo(viewer));
    QVERIFY(viewer->image()->isEnabled());
    QVERIFY(progressLabel(viewer)->isVisibleTo(viewer));
    // All 24 requests are pending in the cache, but it lets only its limit of concurrent fetches
    // out to the server. The others queue until a held reply is released.
    QTRY_COMPARE_WITH_TIMEOUT(server.heldCount(), ImageCache::kDefaultMaxConcurrentFetches, 5000);
    // Payloads of the neighbours.
    QCOMPARE(viewer->state().dataForNextSerie->_context()->_index(), 2);
    QCOMPARE(viewer->state().dataForPreviousSerie->_context()->_index(), 0);
    // Either neighbour would be pushed on top of this viewer, which is the first above the board.
    // That makes it the second, hence two pops back to the board and this viewer's series, 1, as
    // the previous one.
    for (const auto &d : {viewer->state().dataForNextSerie, viewer->state().dataForPreviousSerie}) {
        QCOMPARE(d->_examen(), exam);
        QCOMPARE(d->_context()->_nbPopsToGetBackToBoard(), 2);
        QCOMPARE(d->_context()->_indexPreviousSerie(), 1);
        QCOMPARE(d->_context()->_sRootUrl(), server.baseUrl());
        QCOMPARE(d->_context()->_tabBarVisible(), false);
    }
    server.releaseAll();
}

// No server here: the default root "samples" is used. The progress label shows while images are
// missing and has to be gone once the count reaches 0.
void TestSerieViewer::wholeSeriesArrives() {
    Stack stack;
    const ExamenPtr exam = makeExam(2, 24);
    auto *viewer = qobject_cast<SerieContainerView *>(
        stack.nav->pushView(u"VIEW_SerieContainer"_s, viewerPayload(exam, 0)));
    QVERIFY(viewer);
    QTRY_COMPARE_WITH_TIMEOUT(viewer->state().nbImagesRemaining, 0, 20000);
    QCOMPARE(viewer->state().progressIndication, 100);
    QVERIFY(!progressLabel(viewer)->isVisibleTo(viewer));
    QVERIFY(viewer->state().pendingRequests.isEmpty());
    QCOMPARE(viewer->imageCache()->count(), 24);
    QVERIFY(viewer->image()->picture()->isReady());
    // Moving the slider shows a picture the cache holds: ready at once.
    slider(viewer)->setValue(5);
    QCOMPARE(viewer->image()->source(), imageUrl(exam, 0, 5));
    QVERIFY(viewer->image()->picture()->isReady());
}

// Fills part of the viewer's cache first, pushes the viewer, then releases the replies one at a
// time, so that each completion can be seen on its own in the count, the percentage and the label.
void TestSerieViewer::progressFollowsCompletions() {
    LoopbackHttpServer server;
    QVERIFY(holdSamples(server));
    const ExamenPtr exam = makeExam(1, 10);
    // Created by hand rather than by view name, because its cache must be reachable before the
    // push triggers the requests of the series.
    auto *viewer = new SerieContainerView;
    // Four of the ten pictures are in the viewer's cache before it is shown.
    QList<ImageRequestPtr> warm;
    for (int k = 0; k < 4; ++k)
        warm.append(viewer->imageCache()->request(imageUrl(exam, 0, k, server.baseUrl())));
    // The four requests must have reached the server before the drain, since releaseOne returns
    // false as soon as nothing is held and the loop would end too early.
    QTRY_COMPARE_WITH_TIMEOUT(server.heldCount(), 4, 5000);
    while (server.releaseOne()) {
    }
    QTRY_VERIFY_WITH_TIMEOUT(
        std::all_of(warm.begin(), warm.end(), [](const auto &r) { return r->isComplete(); }), 10000);
    Stack stack;
    stack.nav->pushView(viewer, viewerPayload(exam, 0, server.baseUrl()));
    // Only the six images missing from the cache are requested. The progress counts the cached
    // ones as done: 4 of 10 gives 40, and each further image adds 10.
    QCOMPARE(viewer->state().nbImagesRemaining, 6);
    QCOMPARE(viewer->state().pendingRequests.size(), 6);
    QCOMPARE(viewer->state().progressIndication, 40);
    QVERIFY(progressLabel(viewer)->isVisibleTo(viewer));
    QCOMPARE(progressLabel(viewer)->text(), u"40 %"_s);
    QTRY_COMPARE_WITH_TIMEOUT(server.heldCount(), 6, 5000);

    QVERIFY(server.releaseOne());
    QTRY_COMPARE_WITH_TIMEOUT(viewer->state().nbImagesRemaining, 5, 5000);
    QCOMPARE(viewer->state().progressIndication, 50);
    QCOMPARE(progressLabel(viewer)->text(), u"50 %"_s);
    // Follows the count from 4 down to 1 and checks that the label stays up until the very last
    // image. With one left, 9 of 10 have arrived, hence the 90 below.
    for (int left = 4; left >= 1; --left) {
        QVERIFY(server.releaseOne());
        QTRY_COMPARE_WITH_TIMEOUT(viewer->state().nbImagesRemaining, left, 5000);
        QVERIFY(progressLabel(viewer)->isVisibleTo(viewer));
    }
    QCOMPARE(viewer->state().progressIndication, 90);
    QVERIFY(server.releaseOne());
    QTRY_COMPARE_WITH_TIMEOUT(viewer->state().nbImagesRemaining, 0, 5000);
    QCOMPARE(viewer->state().progressIndication, 100);
    QVERIFY(!progressLabel(viewer)->isVisibleTo(viewer));
    QVERIFY(viewer->state().pendingRequests.isEmpty());
    // Four warming requests and six from the viewer: an image already in the cache is not fetched
    // a second time.
    QCOMPARE(server.requests().size(), 10);
}

void TestSerieViewer::failedImagesAreCountedApart() {
    Stack stack;
    const ExamenPtr exam = makeExam(1, 5);
    const auto images = exam->m_ListeSeriesItems().first()->m_ListeImagesItems();
    // The paths are broken before the push, because the viewer asks for the images of its series
    // when it is activated.
    images.at(1)->set_m_sCheminCompletSaufRacine(u"/ImagesZorvan/missing/1.jpg"_s);
    images.at(3)->set_m_sCheminCompletSaufRacine(u"/ImagesZorvan/missing/3.jpg"_s);
    auto *viewer = qobject_cast<SerieContainerView *>(
        stack.nav->pushView(u"VIEW_SerieContainer"_s, viewerPayload(exam, 0)));
    // A failed image is counted as failed and also stays in the remaining count. With 5 images and
    // 2 failures, 3 have arrived, so the progress stops at 60 and the label never goes away.
    QTRY_COMPARE_WITH_TIMEOUT(viewer->state().nbImagesFailed, 2, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(viewer->state().nbImagesRemaining, 2, 10000);
    QCOMPARE(viewer->state().progressIndication, 60);
    QVERIFY(progressLabel(viewer)->isVisibleTo(viewer));
    // The text "60 %" has no 2 in it, so a 2 can only come from the number of failed images.
    QVERIFY(progressLabel(viewer)->text().contains(u'2'));
    // A failure ends its request just as a success does; nothing is left waiting.
    QVERIFY(viewer->state().pendingRequests.isEmpty());
    // The failed image shows as failed.
    slider(viewer)->setValue(1);
    QTRY_COMPARE_WITH_TIMEOUT(viewer->image()->picture()->state(), CachedPicture::State::Failed, 10000);
}

// A swipe and the button differ at the first series: a swipe of 1, towards the previous series,
// stays and shows a message, while the previous button pops back to the board. At the last series
// the next button is disabled and a swipe of -1 shows the other message.
void TestSerieViewer::firstAndLastSeries() {
    Stack stack;
    stack.nav->show();
    const ExamenPtr exam = makeExam(3, 2);
    StudyBoardView *board = stack.openBoard(exam);
    board->findChild<ThumbnailButton *>(u"IMG_Serie1"_s)->click();
    auto *first = stack.topAs<SerieContainerView>();
    QVERIFY(button(first, u"BTN_NextSerie"_s)->isEnabled());
    emit first->imageArea()->swipeRequested(1);
    QCOMPARE(stack.top(), first);
    QCOMPARE(toastText(first), LocalizedStrings::text("INFO_FIRST_SERIE"));
    // Without this wait the first message could still be up when the one for the last series is
    // read.
    waitToastGone();
    button(first, u"BTN_PreviousSerie"_s)->click();
    QCOMPARE(stack.top(), board);

    board->findChild<ThumbnailButton *>(u"IMG_Serie3"_s)->click();
    auto *last = stack.topAs<SerieContainerView>();
    QCOMPARE(last->state().indexSerie, 2);
    QVERIFY(!button(last, u"BTN_NextSerie"_s)->isEnabled());
    QVERIFY(button(last, u"BTN_PreviousSerie"_s)->isEnabled());
    emit last->imageArea()->swipeRequested(-1);
    QCOMPARE(stack.top(), last);
    QCOMPARE(toastText(last), LocalizedStrings::text("INFO_LAST_SERIE"));
}

void TestSerieViewer::bookmarksOnlyMode() {
    Stack stack;
    stack.nav->show();
    const ExamenPtr exam = makeExam(4, 3, u"r"_s, true);
    // Set before the push so that the viewer is created and activated with the mode on. The other
    // viewer tested below is pushed after the mode is switched off again for the same reason.
    AppSettings::setBBookmarksOnly(true);
    auto *viewer = qobject_cast<SerieContainerView *>(
        stack.nav->pushView(u"VIEW_SerieContainer"_s, viewerPayload(exam, 0)));
    QVERIFY(!button(viewer, u"BTN_NextSerie"_s)->isEnabled());
    // The title still counts every series; a note under it says why the next arrow is off.
    QVERIFY(viewer->findChild<QLabel *>(u"LAB_DescriptionSerie"_s)
                ->text()
                .contains(LocalizedStrings::text("UI_BOOKMARKS_ONLY_NOTE")));
    // Series 0 is loaded as usual under the mode, whereas series 2 further down asks for nothing;
    // that difference is what tells a bookmarked series from the rest.
    QCOMPARE(viewer->state().nbImagesRemaining, 3);
    // Three more series exist, yet the swipe gives the message of the last series: none of them
    // can be reached while the mode is on.
    emit viewer->imageArea()->swipeRequested(-1);
    QCOMPARE(stack.top(), viewer);
    QCOMPARE(toastText(viewer), LocalizedStrings::text("INFO_LAST_SERIE"));
    waitToastGone();
    // A series that is not bookmarked: nothing asked for, image disabled, start image still set.
    auto *other = qobject_cast<SerieContainerView *>(
        stack.nav->pushView(u"VIEW_SerieContainer"_s, viewerPayload(exam, 2)));
    QCOMPARE(other->state().nbImagesRemaining, 0);
    QVERIFY(other->state().pendingRequests.isEmpty());
    QVERIFY(!other->image()->isEnabled());
    QCOMPARE(other->image()->source(), imageUrl(exam, 2, 0));
    QVERIFY(!progressLabel(other)->isVisibleTo(other));
    // Without the mode, no note.
    AppSettings::setBBookmarksOnly(false);
    auto *free = qobject_cast<SerieContainerView *>(
        stack.nav->pushView(u"VIEW_SerieContainer"_s, viewerPayload(exam, 1)));
    QVERIFY(!free->findChild<QLabel *>(u"LAB_DescriptionSerie"_s)
                 ->text()
                 .contains(LocalizedStrings::text("UI_BOOKMARKS_ONLY_NOTE")));
}

// Each row names the series opened from the board, the buttons pressed and the viewers expected
// above the board, bottom first. A move towards the series of the viewer beneath pops instead of
// pushing: from 0, next then previous leaves {0}. Two steps the same way keep pushing: from 2,
// previous twice leaves {2, 1, 0}. An empty list means the board is on top.
void TestSerieViewer::stackWalks_data() {
    QTest::addColumn<int>("series");
    QTest::addColumn<QString>("steps"); // n: next, p: previous, b: back to the board
    QTest::addColumn<QList<int>>("viewers");
    QTest::newRow("board, 0, next, previous") << 0 << u"np"_s << QList<int>{0};
    QTest::newRow("board, 0, next") << 0 << u"n"_s << QList<int>{0, 1};
    QTest::newRow("board, 2, previous") << 2 << u"p"_s << QList<int>{2, 1};
    QTest::newRow("board, 2, previous, next") << 2 << u"pn"_s << QList<int>{2};
    QTest::newRow("board, 2, previous, previous") << 2 << u"pp"_s << QList<int>{2, 1, 0};
    QTest::newRow("board, 0, next, next, board") << 0 << u"nnb"_s << QList<int>{};
    QTest::newRow("board, 3, previous, previous, board") << 3 << u"ppb"_s << QList<int>{};
    QTest::newRow("board, 0, previous button: board") << 0 << u"p"_s << QList<int>{};
}

void TestSerieViewer::stackWalks() {
    QFETCH(int, series);
    QFETCH(QString, steps);
    QFETCH(QList<int>, viewers);
    Stack stack;
    const ExamenPtr exam = makeExam(5, 2);
    StudyBoardView *board = stack.openBoard(exam);
    QVERIFY(board);
    auto *thumbnail = board->findChild<ThumbnailButton *>(u"IMG_Serie%1"_s.arg(series + 1));
    QVERIFY(thumbnail);
    thumbnail->click();
    bool invariant = false;
    // Each step needs a viewer on top, so "b", which ends on the board, can only be the last
    // letter of a row.
    for (const QChar step : steps) {
        auto *viewer = stack.topAs<SerieContainerView>();
        QVERIFY(viewer);
        if (step == u'n')
            button(viewer, u"BTN_NextSerie"_s)->click();
        else if (step == u'p')
            button(viewer, u"BTN_PreviousSerie"_s)->click();
        else
            button(viewer, u"BTN_StudyBoard"_s)->click();
        // Checked after every step and not just at the end, because a later pop could remove the
        // viewer whose numbers were wrong.
        viewerStack(stack, &invariant);
        QVERIFY2(invariant, qPrintable(u"after step %1"_s.arg(step)));
    }
    QCOMPARE(viewerStack(stack, &invariant), viewers);
    QVERIFY(invariant);
    if (viewers.isEmpty())
        QCOMPARE(stack.top(), board);
    // Under the process's picture budget the screens beneath give up their pictures first.
    QTRY_COMPARE_WITH_TIMEOUT(board->imageCache()->isCovered(), stack.top() != board, 5000);
    if (auto *top = stack.topAs<SerieContainerView>())
        QTRY_VERIFY_WITH_TIMEOUT(!top->imageCache()->isCovered(), 5000);
    // The viewers are looked up among the children of the board's parent, so those pushed on the
    // same navigator are found whatever their depth.
    for (SerieContainerView *v : board->parentWidget()->findChildren<SerieContainerView *>()) {
        if (v != stack.top())
            QVERIFY(v->imageCache()->isCovered());
    }
}

// Leaving by Page Down pushes a new viewer and Page Up pops it again, so the first viewer is the
// same object with its slider, picture and zoom untouched. The final length of 3 is the opener,
// the board and that viewer.
void TestSerieViewer::popLandsOnViewerAsLeft() {
    Stack stack;
    const ExamenPtr exam = makeExam(3, 12);
    stack.openBoard(exam)->findChild<ThumbnailButton *>(u"IMG_Serie1"_s)->click();
    auto *first = stack.topAs<SerieContainerView>();
    slider(first)->setValue(4);
    emit first->imageArea()->zoomRequested(1.5);
    const QTransform zoomed = first->image()->transform();
    QTest::keyClick(first, Qt::Key_PageDown);
    auto *second = stack.topAs<SerieContainerView>();
    QVERIFY(second != first);
    QCOMPARE(second->state().indexSerie, 1);
    QCOMPARE(second->image()->scaleX(), 1.0); // a pushed viewer starts unzoomed
    QTest::keyClick(second, Qt::Key_PageUp);
    QCOMPARE(stack.top(), first);
    QCOMPARE(slider(first)->value(), 4);
    QCOMPARE(first->image()->source(), imageUrl(exam, 0, 4));
    QCOMPARE(first->image()->transform(), zoomed);
    QCOMPARE(stack.nav->length(), 3);
}

void TestSerieViewer::rememberedImage() {
    Stack stack;
    // Six series are more than one board shows, which nextBoard needs further down to have a board
    // to move on to.
    const ExamenPtr exam = makeExam(6, 12);
    StudyBoardView *board = stack.openBoard(exam);
    board->findChild<ThumbnailButton *>(u"IMG_Serie3"_s)->click();
    auto *viewer = stack.topAs<SerieContainerView>();
    slider(viewer)->setValue(7);
    // Moving the slider stores the index under the series index. value() gives 0 for an entry that
    // does not exist, so a 7 proves that it was stored.
    QCOMPARE(StudyBoardView::imageViewedIndexes.value(2), 7);
    QCOMPARE(viewer->image()->source(), imageUrl(exam, 2, 7));
    button(viewer, u"BTN_StudyBoard"_s)->click();
    board->findChild<ThumbnailButton *>(u"IMG_Serie3"_s)->click();
    auto *again = stack.topAs<SerieContainerView>();
    QVERIFY(again);
    // This is a new viewer, not the earlier one, which was popped. Its start image comes from the
    // stored list, and index 7 reads as 8/12 in the tip.
    QCOMPARE(slider(again)->value(), 7);
    QCOMPARE(again->image()->source(), imageUrl(exam, 2, 7));
    QCOMPARE(again->state().sliderTip, u"8/12"_s);
    button(again, u"BTN_StudyBoard"_s)->click();
    // A new board, then back: the memory is gone.
    board->nextBoard();
    // Returns to the first board. The stored indexes were dropped by the move to another board and
    // do not come back with the pop.
    stack.nav->popView();
    board->findChild<ThumbnailButton *>(u"IMG_Serie3"_s)->click();
    auto *fresh = stack.topAs<SerieContainerView>();
    QCOMPARE(slider(fresh)->value(), 0);
    QCOMPARE(fresh->image()->source(), imageUrl(exam, 2, 0));
}

// The stored index 9 names no image in a series of 5. The slider stays at 0 and the picture gets
// no source at all, rather than falling back to the first image.
void TestSerieViewer::rememberedIndexBeyondSeries() {
    Stack stack;
    const ExamenPtr exam = makeExam(2, 5);
    StudyBoardView::imageViewedIndexes = {9};
    auto *viewer = qobject_cast<SerieContainerView *>(
        stack.nav->pushView(u"VIEW_SerieContainer"_s, viewerPayload(exam, 0)));
    QCOMPARE(slider(viewer)->value(), 0);
    QVERIFY(viewer->image()->source().isEmpty());
    QCOMPARE(StudyBoardView::imageViewedIndexes, QList<int>{9}); // activation stores nothing
}

void TestSerieViewer::seriesWithoutImages() {
    Stack stack;
    const ExamenPtr exam = makeExam(2, 0);
    auto *viewer = qobject_cast<SerieContainerView *>(
        stack.nav->pushView(u"VIEW_SerieContainer"_s, viewerPayload(exam, 1)));
    // The slider's maximum is the number of images less one, so an empty series gives -1. The key
    // press below must then find nothing to step to.
    QCOMPARE(viewer->state().maxImagesForSlider, -1);
    QCOMPARE(viewer->state().nbImagesRemaining, 0);
    QVERIFY(viewer->state().pendingRequests.isEmpty());
    QVERIFY(viewer->image()->source().isEmpty());
    QVERIFY(!progressLabel(viewer)->isVisibleTo(viewer));
    QTest::keyClick(viewer, Qt::Key_Right);
    QVERIFY(viewer->image()->source().isEmpty());
}

void TestSerieViewer::fittingAndResize() {
    Stack stack;
    // Shown so that the layouts run and the image area has a real size; a resize of a hidden
    // navigator would not reach it in the same way.
    stack.nav->show();
    const ExamenPtr exam = makeExam(1, 3);
    auto *viewer = qobject_cast<SerieContainerView *>(
        stack.nav->pushView(u"VIEW_SerieContainer"_s, viewerPayload(exam, 0)));
    // Fitting waits for the viewer's own positioning to be done; before that the object size need
    // not match the area.
    QTRY_VERIFY_WITH_TIMEOUT(viewer->state().positionOK, 10000);
    const QSizeF area(viewer->imageArea()->size());
    QVERIFY(!area.isEmpty());
    QCOMPARE(viewer->image()->objectSize(), area);
    QCOMPARE(viewer->image()->x(), 0.0);
    QCOMPARE(viewer->image()->y(), 0.0);
    // Turned while zoomed: the new area's size, centred at the same zoom.
    emit viewer->imageArea()->zoomRequested(1.5);
    stack.nav->resize(760, 480);
    QTRY_VERIFY_WITH_TIMEOUT(QSizeF(viewer->imageArea()->size()) != area, 5000);
    const QSizeF turned(viewer->imageArea()->size());
    QCOMPARE(viewer->image()->objectSize(), turned);
    QCOMPARE(viewer->image()->scaleX(), 1.5);
    // Zooming is about the centre, so the offset is half the area less half the zoomed size. For a
    // width of 400 at 1.5 that is 200 - 300 = -100, the overhang on the left, equal to the one on
    // the right.
    QCOMPARE(viewer->image()->x(), turned.width() / 2 - turned.width() * 1.5 / 2);
    QCOMPARE(viewer->image()->y(), turned.height() / 2 - turned.height() * 1.5 / 2);
    // The picture is drawn inside the object, proportions kept.
    const QRectF drawn = viewer->image()->pictureRectInContainer();
    const QSize picture = viewer->image()->picture()->pictureSize();
    // The ratio is compared with a small tolerance, not exactly, as the drawn rectangle and the
    // picture size need not divide to the same value.
    QVERIFY(qAbs(drawn.width() / drawn.height() - qreal(picture.width()) / picture.height()) < 0.01);
}

void TestSerieViewer::swipeAndDragByZoom_data() {
    QTest::addColumn<qreal>("zoom");
    QTest::addColumn<bool>("swipeChangesSeries");
    QTest::addColumn<bool>("dragMoves");
    QTest::newRow("fitted: swipe changes series, drag does nothing") << 1.0 << true << false;
    QTest::newRow("zoomed: swipe does nothing, drag moves") << 1.5 << false << true;
}

void TestSerieViewer::swipeAndDragByZoom() {
    QFETCH(qreal, zoom);
    QFETCH(bool, swipeChangesSeries);
    QFETCH(bool, dragMoves);
    Stack stack;
    // The middle one of three series is opened, so that a swipe has a neighbour to go to on either
    // side and only the zoom decides whether it works.
    const ExamenPtr exam = makeExam(3, 2);
    auto *viewer = qobject_cast<SerieContainerView *>(
        stack.nav->pushView(u"VIEW_SerieContainer"_s, viewerPayload(exam, 1)));
    // Set by hand because this test does not show the navigator or wait for the viewer to fit the
    // picture itself.
    viewer->image()->setObjectSize(QSizeF(viewer->imageArea()->size()));
    emit viewer->imageArea()->zoomRequested(zoom);
    QCOMPARE(viewer->image()->scaleX(), zoom);
    const qreal x0 = viewer->image()->x();
    // Pressing starts a drag only when the image is zoomed. The move from 100 to 90 then shifts it
    // by -10.
    emit viewer->imageArea()->pointerPressed(QPointF(100, 100));
    QCOMPARE(viewer->state().dragging, dragMoves);
    emit viewer->imageArea()->pointerMoved(QPointF(90, 100));
    QCOMPARE(viewer->image()->x() != x0, dragMoves);
    if (dragMoves)
        QCOMPARE(viewer->image()->x(), x0 - 10);
    emit viewer->imageArea()->pointerReleased(QPointF(90, 100));
    QVERIFY(!viewer->state().dragging);
    // A move after the release must leave the image where it was: x stays at x0 - 10 although the
    // pointer went on to 50.
    emit viewer->imageArea()->pointerMoved(QPointF(50, 100));
    if (dragMoves)
        QCOMPARE(viewer->image()->x(), x0 - 10);

    // At scale 1 a swipe of -1 goes from series 1 to series 2. Zoomed, the same signal changes
    // nothing, so panning a magnified image cannot lose the series.
    emit viewer->imageArea()->swipeRequested(-1);
    QCOMPARE(stack.top() != viewer, swipeChangesSeries);
    if (swipeChangesSeries)
        QCOMPARE(stack.topAs<SerieContainerView>()->state().indexSerie, 2);
}

void TestSerieViewer::pinchAndPan() {
    Stack stack;
    const ExamenPtr exam = makeExam(1, 2);
    auto *viewer = qobject_cast<SerieContainerView *>(
        stack.nav->pushView(u"VIEW_SerieContainer"_s, viewerPayload(exam, 0)));
    ZoomableImage *image = viewer->image();
    image->setObjectSize(QSizeF(viewer->imageArea()->size()));
    // A step of the pinch zooms by its factor, cut to one step.
    emit viewer->imageArea()->zoomRequested(1.3);
    QCOMPARE(image->scaleX(), 1.3);
    // One step is cut to the range 0.7 to 1.5 and the scale never drops below 1. So 1.3 times 3.0
    // becomes 1.3 x 1.5 = 1.95, then 0.1 counts as 0.7 and gives 1.365, and the next 0.1 would
    // give 0.9555 and ends at 1.
    emit viewer->imageArea()->zoomRequested(3.0);
    QCOMPARE(image->scaleX(), 1.3 * 1.5);
    emit viewer->imageArea()->zoomRequested(0.1);
    QCOMPARE(image->scaleX(), 1.3 * 1.5 * 0.7);
    emit viewer->imageArea()->zoomRequested(0.1);
    QCOMPARE(image->scaleX(), 1.0);
    // At scale 1 a two-finger pan shifts by half the offset, by 20 at most.
    emit viewer->imageArea()->panRequested(QPointF(30, -16));
    QCOMPARE(image->x(), 15.0);
    QCOMPARE(image->y(), -8.0);
    // Half of 100 would be 50, so both axes stop at the limit of 20, with the sign of the movement
    // kept.
    emit viewer->imageArea()->panRequested(QPointF(100, -100));
    QCOMPARE(image->x(), 20.0);
    QCOMPARE(image->y(), -20.0);
    // A pinch ends a drag and pulls the picture back flush.
    emit viewer->imageArea()->zoomRequested(2.0);
    emit viewer->imageArea()->pointerPressed(QPointF(10, 10));
    QVERIFY(viewer->state().dragging);
    emit viewer->imageArea()->zoomRequested(0.5);
    QVERIFY(!viewer->state().dragging);
    emit viewer->imageArea()->zoomRequested(0.5);
    QCOMPARE(image->scaleX(), 1.0);
    QCOMPARE(image->x(), 0.0);
    QCOMPARE(image->y(), 0.0);
}

void TestSerieViewer::doubleTapToggles() {
    Transition::setInstant(false);
    Stack stack;
    const ExamenPtr exam = makeExam(1, 2);
    Transition::setInstant(true);
    auto *viewer = qobject_cast<SerieContainerView *>(
        stack.nav->pushView(u"VIEW_SerieContainer"_s, viewerPayload(exam, 0)));
    viewer->image()->setObjectSize(QSizeF(viewer->imageArea()->size()));
    emit viewer->imageArea()->doubleTapped();
    QTRY_COMPARE_WITH_TIMEOUT(viewer->image()->scaleX(), 4.0, 3000);
    // The second tap waits until the first animation is over, so that it starts from the settled
    // scale of 4 and goes back to 1.
    QTRY_VERIFY_WITH_TIMEOUT(!GraphicUtils::isAnimating(*viewer->image()), 3000);
    emit viewer->imageArea()->doubleTapped();
    QTRY_VERIFY_WITH_TIMEOUT(!GraphicUtils::isAnimating(*viewer->image()), 3000);
    QCOMPARE(viewer->image()->scaleX(), 1.0);
    // An absolute tolerance is used because QCOMPARE compares doubles relative to their size,
    // which leaves no room for rounding around 0.
    QVERIFY(qAbs(viewer->image()->x()) < 1e-6);
}

void TestSerieViewer::desktopInput() {
    Stack stack;
    stack.nav->show();
    const ExamenPtr exam = makeExam(3, 6);
    stack.openBoard(exam)->findChild<ThumbnailButton *>(u"IMG_Serie2"_s)->click();
    auto *viewer = stack.topAs<SerieContainerView>();
    QWidget *area = viewer->imageArea();
    viewer->image()->setObjectSize(QSizeF(area->size()));

    // Keys move through the images (stored as slider moves) and through the series.
    QTest::keyClick(viewer, Qt::Key_Right);
    QTest::keyClick(viewer, Qt::Key_Right);
    QCOMPARE(slider(viewer)->value(), 2);
    QCOMPARE(StudyBoardView::imageViewedIndexes.value(1), 2);
    QTest::keyClick(viewer, Qt::Key_Left);
    QCOMPARE(slider(viewer)->value(), 1);
    QTest::keyClick(viewer, Qt::Key_End);
    QCOMPARE(slider(viewer)->value(), 5);

    // The wheel goes through the images as on a workstation, one image a notch (towards the user
    // forward); Ctrl+wheel zooms, a drag pans when zoomed, a double click toggles.
    const QPointF centre = QRectF(area->rect()).center();
    // Builds the event itself with an angle delta only, 120 being one notch of a wheel, and sends
    // it directly, so its effect can be checked on the next line.
    auto wheel = [&](int delta, Qt::KeyboardModifiers modifiers) {
        QWheelEvent event(centre, area->mapToGlobal(centre), QPoint(), QPoint(0, delta), Qt::NoButton,
                          modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(area, &event);
    };
    // A positive delta goes back one image, from 5 to 4. The -240 below is two notches forward,
    // which would reach 6 and stops at the last index, 5.
    wheel(120, Qt::NoModifier);
    QCOMPARE(slider(viewer)->value(), 4);
    QCOMPARE(StudyBoardView::imageViewedIndexes.value(1), 4);
    wheel(-240, Qt::NoModifier);
    QCOMPARE(slider(viewer)->value(), 5);
    // A touchpad's finer steps add up to a notch.
    wheel(60, Qt::NoModifier);
    QCOMPARE(slider(viewer)->value(), 5);
    wheel(60, Qt::NoModifier);
    QCOMPARE(slider(viewer)->value(), 4);
    QCOMPARE(viewer->image()->scaleX(), 1.0);
    // With Ctrl the notch goes to the zoom alone: the slider stays at 4. The drag that follows
    // relies on this zoom, as a fitted image does not move.
    wheel(120, Qt::ControlModifier);
    QVERIFY(viewer->image()->scaleX() > 1.1);
    QCOMPARE(slider(viewer)->value(), 4);
    const qreal x0 = viewer->image()->x();
    QTest::mousePress(area, Qt::LeftButton, {}, centre.toPoint());
    QVERIFY(viewer->state().dragging);
    // A mouse move has no button of its own, so the first argument is NoButton, and the held left
    // button is given in the set of buttons down.
    QMouseEvent move(QEvent::MouseMove, centre + QPointF(6, 0), area->mapToGlobal(centre + QPointF(6, 0)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(area, &move);
    QCOMPARE(viewer->image()->x(), x0 + 6);
    QTest::mouseRelease(area, Qt::LeftButton, {}, (centre + QPointF(6, 0)).toPoint());
    QVERIFY(!viewer->state().dragging);
    QTest::mouseDClick(area, Qt::LeftButton, {}, centre.toPoint());
    // The double click starts from a partly zoomed image here and still goes to 4; it returns to 1
    // from the full zoom, as doubleTapToggles shows.
    QTRY_COMPARE_WITH_TIMEOUT(viewer->image()->scaleX(), 4.0, 3000);
    QTRY_VERIFY_WITH_TIMEOUT(!GraphicUtils::isAnimating(*viewer->image()), 3000);

    // Page Down goes to the next series; Page Up back (a pop: the viewer beneath is series 1).
    QTest::keyClick(viewer, Qt::Key_PageDown);
    auto *next = stack.topAs<SerieContainerView>();
    QCOMPARE(next->state().indexSerie, 2);
    QTest::keyClick(next, Qt::Key_PageUp);
    QCOMPARE(stack.top(), viewer);
}

void TestSerieViewer::reportFromViewer() {
    Stack stack;
    const ExamenPtr exam = makeExam(2, 2, u"<p>Report</p>"_s);
    auto *viewer = qobject_cast<SerieContainerView *>(
        stack.nav->pushView(u"VIEW_SerieContainer"_s, viewerPayload(exam, 0)));
    QVERIFY(button(viewer, u"BTN_Report"_s)->isEnabled());
    button(viewer, u"BTN_Report"_s)->click();
    auto *report = stack.topAs<ReportView>();
    QVERIFY(report);
    QCOMPARE(report->examen(), exam);
    QVERIFY(!report->tabBarVisible());
    report->BTN_Back_clickHandler();
    QCOMPARE(stack.top(), viewer);

    // An exam with no report text at all: the viewer opens as usual, with its report button
    // disabled.
    const ExamenPtr silent = makeExam(1, 1, std::nullopt);
    auto *other = qobject_cast<SerieContainerView *>(
        stack.nav->pushView(u"VIEW_SerieContainer"_s, viewerPayload(silent, 0)));
    QVERIFY(!button(other, u"BTN_Report"_s)->isEnabled());
}

namespace {
// Mean absolute difference of two pictures of the same size, in grey levels.
double meanDifference(const QImage &a, const QImage &b) {
    // One byte per pixel, so a scan line can be indexed by column directly.
    const QImage x = a.convertToFormat(QImage::Format_Grayscale8);
    const QImage y = b.convertToFormat(QImage::Format_Grayscale8);
    // Pictures that cannot be compared count as wholly different: 255 is the largest difference
    // two grey levels can have.
    if (x.size() != y.size() || x.isNull())
        return 255;
    // Summed and divided in 64 bits, as a large picture's total could exceed an int.
    qint64 sum = 0;
    for (int j = 0; j < x.height(); ++j)
        for (int i = 0; i < x.width(); ++i)
            sum += std::abs(int(x.constScanLine(j)[i]) - int(y.constScanLine(j)[i]));
    return double(sum) / (qint64(x.width()) * x.height());
}
} // namespace

void TestSerieViewer::coveredViewersLetGoOfTheirPictures() {
    // "Next series" pressed again and again: the viewers beneath hold no picture of their own,
    // the budget takes theirs first, and coming back shows the picture again, its preview first.
    LoopbackHttpServer server;
    QVERIFY(holdSamples(server));
    // The server keeps serving the samples but replies at once, so that the eight series load
    // without help. Holding is switched on again for the way back.
    server.setHolding(false);
    Stack stack;
    stack.nav->show();
    QVERIFY(QTest::qWaitForWindowExposed(stack.nav));
    constexpr int kSeries = 8;
    // One image per series makes the first cache's byte count the cost of one picture, from which
    // the budget is worked out.
    const ExamenPtr exam = makeExam(kSeries, 1);
    auto *first = qobject_cast<SerieContainerView *>(
        stack.nav->pushView(u"VIEW_SerieContainer"_s, viewerPayload(exam, 0, server.baseUrl())));
    QVERIFY(first);
    QTRY_VERIFY_WITH_TIMEOUT(first->image()->picture()->isReady(), 10000);
    // The reference for the end of the test: the first picture at full quality, taken before
    // anything was released.
    const QImage shown = first->image()->grab().toImage();
    const qint64 perPicture = first->imageCache()->bytes();
    QVERIFY(perPicture > 0);
    // Room for two and a half pictures of the eight.
    const qint64 budget = perPicture * 5 / 2;
    ImageCache::setProcessBudget(budget);

    QList<SerieContainerView *> viewers{first};
    for (int k = 1; k < kSeries; ++k) {
        QTest::keyClick(viewers.last(), Qt::Key_PageDown);
        auto *next = stack.topAs<SerieContainerView>();
        QVERIFY(next && next != viewers.last());
        QCOMPARE(next->indexSerie(), k);
        QTRY_VERIFY_WITH_TIMEOUT(next->image()->picture()->isReady(), 10000);
        viewers << next;
        // Checked after each push and not only at the end, since the budget must hold while the
        // stack grows.
        QVERIFY2(
            ImageCache::processBytes() <= budget,
            qPrintable(u"%1 bytes held for a budget of %2"_s.arg(ImageCache::processBytes()).arg(budget)));
    }
    // Goes over all viewers but the topmost. Each has dropped its full image and slice and keeps a
    // small preview together with the original picture size, from which the preview can be placed
    // as the picture was.
    for (int k = 0; k + 1 < kSeries; ++k) {
        const CachedPicture *picture = viewers.at(k)->image()->picture();
        QVERIFY2(picture->isReleased(), qPrintable(QString::number(k)));
        QVERIFY(picture->image().isNull());
        QVERIFY(!picture->slice());
        // Only the preview is kept beside the picture's own size.
        QVERIFY(picture->pixmap().width() <= CachedPicture::kPreviewEdge);
        QVERIFY(picture->pixmap().height() <= CachedPicture::kPreviewEdge);
        QVERIFY(!picture->pictureSize().isEmpty());
    }
    const QString firstUrl = imageUrl(exam, 0, 0, server.baseUrl());
    QVERIFY(!first->imageCache()->contains(firstUrl)); // the deepest went first
    // The viewer on top is exempt: its image is still in memory at full size.
    QVERIFY(viewers.last()->image()->picture()->image().size() ==
            viewers.last()->image()->picture()->pictureSize());

    // Back down the stack with Page Up; the first viewer's picture is fetched again, held a while.
    server.setHolding(true);
    for (int k = kSeries - 1; k > 0; --k) {
        QTest::keyClick(viewers.at(k), Qt::Key_PageUp);
        QCOMPARE(stack.top(), viewers.at(k - 1));
        // Carries out deferred deletions now, which would otherwise wait for the event loop, so
        // that popped viewers do not linger with their caches during the walk.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // At least one and not exactly one, because the viewers passed on the way down may have asked
    // for their pictures too.
    QTRY_VERIFY_WITH_TIMEOUT(server.heldCount() >= 1, 5000);
    CachedPicture *picture = first->image()->picture();
    QVERIFY(picture->isReleased());
    // No hole while it comes: the preview, scaled to the picture's place.
    const QImage waiting = first->image()->grab().toImage();
    // Stands for what an empty place would look like, to give the preview something to be measured
    // against.
    QImage black(shown.size(), QImage::Format_RGB32);
    black.fill(Qt::black);
    const double holeDifference = meanDifference(black, shown);
    // Makes sure the sample is not itself nearly black, as the comparison that follows would then
    // prove nothing.
    QVERIFY(holeDifference > 10);
    // The preview is blurred, so it need not match the picture; it has to be four times closer
    // than black. With a hole difference of 40 the preview must stay below 10.
    QVERIFY2(
        meanDifference(waiting, shown) < holeDifference / 4,
        qPrintable(u"%1 against %2 for a hole"_s.arg(meanDifference(waiting, shown)).arg(holeDifference)));
    server.releaseAll();
    QTRY_VERIFY_WITH_TIMEOUT(picture->isReady() && !picture->isReleased(), 10000);
    // Once the reply is in, the screen must be identical to the first grab, not just similar.
    QCOMPARE(first->image()->grab().toImage(), shown);
}

void TestSerieViewer::poppingFreesCache() {
    Stack stack;
    const ExamenPtr exam = makeExam(1, 6);
    auto *viewer = qobject_cast<SerieContainerView *>(
        stack.nav->pushView(u"VIEW_SerieContainer"_s, viewerPayload(exam, 0)));
    QTRY_COMPARE_WITH_TIMEOUT(viewer->state().nbImagesRemaining, 0, 10000);
    // A QPointer becomes null when its object is destroyed, so the cache can be watched after the
    // pop without touching the viewer, which may be gone by then.
    QPointer<ImageCache> cache(viewer->imageCache());
    QCOMPARE(cache->count(), 6);
    stack.nav->popView();
    QTRY_VERIFY_WITH_TIMEOUT(cache.isNull(), 2000);
}

// Walks the demo exam in a navigator built by hand, with the settings' demo mode on: board,
// viewer, report, and back step by step. Each return must land on the same view object as before.
void TestSerieViewer::demoModeWalk() {
    AppSettings::setBDemoMode(true);
    // The Study tab: its first screen, then the demo exam's board with the root "samples".
    auto *study = new View;
    study->setObjectName(u"VIEW_Study"_s);
    ViewNavigator tab(study);
    tab.resize(480, 760);
    tab.setActive(true);
    tab.show();
    const ExamenPtr exam = Utils::buildExamDemo();
    auto *board = qobject_cast<StudyBoardView *>(
        tab.pushView(u"VIEW_StudyBoard"_s, boardPayload(exam, 0, u"samples"_s)));
    QVERIFY(board);
    QVERIFY(board->findChild<QToolButton *>(u"BTN_NextBoard"_s)->isEnabled()); // five series
    QTRY_VERIFY_WITH_TIMEOUT(board->pendingRequests().isEmpty(), 10000);
    for (int n = 1; n <= 4; ++n)
        QVERIFY(board->findChild<ThumbnailButton *>(u"IMG_Serie%1"_s.arg(n))->picture()->isReady());

    QTest::mouseClick(board->findChild<ThumbnailButton *>(u"IMG_Serie2"_s), Qt::LeftButton);
    auto *viewer = qobject_cast<SerieContainerView *>(tab.activeView());
    QVERIFY(viewer);
    QCOMPARE(viewer->state().titleView, u"Serie 2/5"_s);
    QCOMPARE(viewer->state().nbImages, 24);
    slider(viewer)->setValue(7);
    // The path takes the series index from 0 but the image number from 1, so slider value 7 in
    // series index 1 is demoImagePath(1, 8).
    const QString url = u"samples"_s + Utils::demoImagePath(1, 8);
    QCOMPARE(viewer->image()->source(), url);
    QVERIFY(url.startsWith(u"samples/ImagesZorvan/"_s));
    QTRY_VERIFY_WITH_TIMEOUT(viewer->image()->picture()->isReady(), 10000);
    // The decoded picture is as large as the file in the samples directory, so the root "samples"
    // leads there and the picture was not reduced on loading.
    QCOMPARE(viewer->image()->picture()->image().size(),
             QImage(AppPaths::samplesDir() + Utils::demoImagePath(1, 8)).size());
    QTRY_COMPARE_WITH_TIMEOUT(viewer->state().nbImagesRemaining, 0, 20000);

    button(viewer, u"BTN_Report"_s)->click();
    auto *report = qobject_cast<ReportView *>(tab.activeView());
    QVERIFY(report);
    auto *plain = report->findChild<QPlainTextEdit *>(u"TXTA_Report"_s);
    QVERIFY(plain->isVisibleTo(report));
    QVERIFY(plain->toPlainText().contains(u"CONCLUSION"_s));
    report->findChild<QToolButton *>(u"BTN_Back"_s)->click();
    QCOMPARE(tab.activeView(), viewer);
    QCOMPARE(slider(viewer)->value(), 7);
    button(viewer, u"BTN_StudyBoard"_s)->click();
    QCOMPARE(tab.activeView(), board);
    board->findChild<QToolButton *>(u"BTN_BackBoard"_s)->click();
    QCOMPARE(tab.activeView(), study);
    // Only the first screen of the tab is left: every pushed view was popped.
    QCOMPARE(tab.length(), 1);
}

void TestSerieViewer::gestureEventsReachHandlers() {
    Stack stack;
    stack.nav->show();
    auto *viewer = qobject_cast<SerieContainerView *>(
        stack.nav->pushView(u"VIEW_SerieContainer"_s, viewerPayload(makeExam(1, 2), 0)));
    QWidget *area = viewer->imageArea();
    viewer->image()->setObjectSize(QSizeF(area->size()));
    // The gesture objects live on the stack. That works because sendEvent handles the event before
    // it returns. Sending them to the image area tests the path from the Qt event to the signals
    // that the other tests emit directly.
    QPinchGesture pinch;
    // Below the limit of 1.5 for one step, so the factor reaches the scale uncut.
    pinch.setScaleFactor(1.4);
    pinch.setChangeFlags(QPinchGesture::ScaleFactorChanged);
    QGestureEvent pinchEvent({&pinch});
    QApplication::sendEvent(area, &pinchEvent);
    QCOMPARE(viewer->image()->scaleX(), 1.4);
    const qreal x0 = viewer->image()->x();
    QPanGesture pan;
    // The change is the offset less the last offset, -12 - 0, and half of it gives -6.
    pan.setLastOffset(QPointF(0, 0));
    pan.setOffset(QPointF(-12, 0));
    QGestureEvent panEvent({&pan});
    QApplication::sendEvent(area, &panEvent);
    QCOMPARE(viewer->image()->x(), x0 - 6); // half the change since the previous event
}

void TestSerieViewer::savedStackComesBack() {
    // Closed on a series viewer: the next start brings back the board and the viewer beneath it,
    // their payloads read by field name from the saved form.
    AppWiring::registerRecordTypes();
    // Restoring creates views by name, so the bottom view needs a factory just like the exam
    // screens registered in initTestCase.
    ViewRegistry::registerFactory(u"VIEW_Opener"_s, [] {
        auto *v = new View;
        v->setObjectName(u"VIEW_Opener"_s);
        return v;
    });
    const ExamenPtr exam = makeExam(5, 3);
    QJsonArray saved;
    {
        // This navigator ends with the block, so the restored one cannot borrow any view from it.
        ViewNavigator nav(u"VIEW_Opener"_s);
        nav.setActive(true);
        nav.pushView(u"VIEW_StudyBoard"_s, boardPayload(exam));
        qobject_cast<StudyBoardView *>(nav.activeView())
            ->findChild<ThumbnailButton *>(u"IMG_Serie2"_s)
            ->click();
        QTest::keyClick(qobject_cast<SerieContainerView *>(nav.activeView()), Qt::Key_PageDown);
        // The opener, the board, series index 1 and, after Page Down, series index 2.
        QCOMPARE(nav.length(), 4);
        // Passed through JSON text and parsed again, so that only what survives being written out
        // can be restored.
        saved = QJsonDocument::fromJson(QJsonDocument(nav.saveState()).toJson()).array();
    }
    ViewNavigator restored(u"VIEW_Opener"_s);
    restored.resize(480, 760);
    const auto outcome = restored.restoreState(saved);
    QVERIFY2(outcome.ok(), qPrintable(outcome.ok() ? QString() : outcome.error()));
    restored.setActive(true);
    auto *viewer = qobject_cast<SerieContainerView *>(restored.activeView());
    QVERIFY(viewer);
    // The same numbers the second viewer above a board had before saving: two pops, and series 1
    // beneath.
    QCOMPARE(viewer->state().indexSerie, 2);
    QCOMPARE(viewer->state().cptPops, 2);
    QCOMPARE(viewer->state().indexPreviousViewSerie, 1);
    QCOMPARE(viewer->state().titleView, u"Serie 3/5"_s);
    QCOMPARE(viewer->state().rootUrl, u"samples"_s);
    QCOMPARE(viewer->image()->source(), imageUrl(exam, 2, 0));
    // Back to the board through the restored viewers.
    QTest::keyClick(viewer, Qt::Key_PageUp);
    auto *below = qobject_cast<SerieContainerView *>(restored.activeView());
    QVERIFY(below);
    QCOMPARE(below->state().indexSerie, 1);
    // Escape leaves a viewer for the board in one go, using the number of pops stored with it.
    QTest::keyClick(below, Qt::Key_Escape);
    auto *board = qobject_cast<StudyBoardView *>(restored.activeView());
    QVERIFY(board);
    // The restored board must offer the same first image for series 2 as the exam that was saved.
    QCOMPARE(board->findChild<ThumbnailButton *>(u"IMG_Serie2"_s)->source(), imageUrl(exam, 1, 0));
}

// Supplies main with an application object, then runs the slots. The class with Q_OBJECT is
// defined in this source file, so its moc file has to be included after it.
QTEST_MAIN(TestSerieViewer)
#include "tst_serieviewer.moc"

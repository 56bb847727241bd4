// The study board: the slots for each count of series, paging by buttons and swipes, the busy
// and not-bookmarked indicators, bookmarks-only mode, the payloads it hands on, the image URLs,
// the no-more-series pictures by language, and the viewed-image memory.
#include "ViewingFixtures.h"

#include "components/BusyCursor.h"
#include "components/LoadFailedNotice.h"
#include "components/ThumbnailButton.h"
#include "components/ZorvanAlert.h"
#include "components/ZorvanAlertMgr.h"
#include "utils/AppPaths.h"
#include "utils/ImageCache.h"
#include "utils/LocalizedStrings.h"
#include "valueObjects/AppSettings.h"

#include <QGestureEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

using namespace mirelo;
using namespace fixtures;
using namespace Qt::StringLiterals;

namespace {

// Slots are numbered from 1 to 4 and found by object name, so renaming a thumbnail breaks these
// tests at run time, not at compile time. findChild gives null for a name it doesn't find, and
// most callers use the result without checking it.
ThumbnailButton *thumb(QWidget *board, int n) {
    return board->findChild<ThumbnailButton *>(u"IMG_Serie%1"_s.arg(n));
}
// Returned as a plain QWidget because the tests ask about nothing but its visibility.
QWidget *cursor(QWidget *board, int n) {
    return board->findChild<QWidget *>(u"CURSOR_sablier_image%1"_s.arg(n));
}
QWidget *indicator(QWidget *board, int n) {
    return board->findChild<QWidget *>(u"VGRP_NotBookmarkedIndicator_Image%1"_s.arg(n));
}
QToolButton *button(QWidget *board, const QString &name) {
    return board->findChild<QToolButton *>(name);
}
// Builds the expected address with the model's own imageUrl, so comparing it with a slot's source
// shows that the right series was picked, not that the address is well formed; imageUrls checks
// the form against literal text. The series index must be in range, the series needs at least one
// image, and root has to match the one the board was opened with.
QString firstUrl(const ExamenPtr &exam, int series, const QString &root = u"samples"_s) {
    return exam->m_ListeSeriesItems().at(series)->m_ListeImagesItems().first()->imageUrl(root);
}

} // namespace

// Qt Test runs the private slots in order: initTestCase once, then init and cleanup around each
// test function, or around each row where a matching _data function supplies rows. Every test
// builds its own Stack and exam, so what the tests share is static state: the settings, the
// language, the viewed-image list and the toast.
class TestStudyBoard : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void boardSlots_data();
    void boardSlots();
    void pagingNineSeries();
    void lastBoardShowsToast();
    void swipe_data();
    void swipe();
    void backFromFirstBoardLeavesExam();
    void busyIndicatorsFollowRequests();
    void cachedThumbnailShowsAtOnce();
    void failedThumbnailEndsItsWait();
    void heldFailedThumbnailSaysWhy();
    void studyWithoutNumber_data();
    void studyWithoutNumber();
    void returningReRequestsNothing();
    void bookmarksOnly_data();
    void bookmarksOnly();
    void bookmarksChangeLeavesDrawnBoard();
    void reportButton_data();
    void reportButton();
    void payloads();
    void imageUrls_data();
    void imageUrls();
    void noMoreSeriesPictureByLocale_data();
    void noMoreSeriesPictureByLocale();
    void boardWithoutAnyPictureSaysWhyAndLeadsBack();
    void viewedImagesForgottenOnNewBoardOnly();
    void tapsOpenSeriesAndReport();
    void restoredPayloadAsPlainMap();
    void cacheBoundFollowsSetting();
    void keysPageBoards();
    void hostileContextValues_data();
    void hostileContextValues();

private:
    // A member, so the folder lasts as long as the test object; QTemporaryDir deletes it with its
    // contents when it is destroyed.
    QTemporaryDir m_dataDir;
};

// The data folder is redirected before a test can touch a setting, which keeps the run away from
// the user's own data. If the QVERIFY fails here, Qt Test runs none of the test functions.
void TestStudyBoard::initTestCase() {
    QVERIFY(m_dataDir.isValid());
    AppPaths::setDataDir(m_dataDir.path());
    registerExamScreens();
}

// These values are static and outlive a test. A failed QCOMPARE returns from its function at once
// and skips any restoring line at the end, so a test that stops while the language is 1 or the
// cache bound is 37 would otherwise pass that on to the next one.
void TestStudyBoard::init() {
    AppSettings::setBBookmarksOnly(false);
    AppSettings::setINbImagesInCache(2000);
    LocalizedStrings::setLanguageIndex(0);
    StudyBoardView::imageViewedIndexes.clear();
}

// Runs after failed tests too. Whether a toast is shown is a static question, so one left over
// from lastBoardShowsToast would break the check in swipe that no toast is up.
void TestStudyBoard::cleanup() {
    waitToastGone();
}

// The rows follow two rules for a board of four slots. Next is enabled when first + 4 < series: 9
// series from 4 gives 8 < 9, enabled, while 4 series from 0 gives 4 < 4, disabled. The filled
// slots number min(4, series - first), so 7 series from 4 fill 3.
void TestStudyBoard::boardSlots_data() {
    QTest::addColumn<int>("series");
    QTest::addColumn<int>("first");
    QTest::addColumn<bool>("nextEnabled");
    QTest::addColumn<int>("filled"); // slots that show a series, from slot 1
    QTest::newRow("0 series") << 0 << 0 << false << 0;
    QTest::newRow("1 series") << 1 << 0 << false << 1;
    QTest::newRow("4 series") << 4 << 0 << false << 4;
    QTest::newRow("5 series, first board") << 5 << 0 << true << 4;
    QTest::newRow("5 series, second board") << 5 << 4 << false << 1;
    QTest::newRow("6 series, second board") << 6 << 4 << false << 2;
    QTest::newRow("7 series, second board") << 7 << 4 << false << 3;
    QTest::newRow("9 series, second board") << 9 << 4 << true << 4;
    QTest::newRow("9 series, third board") << 9 << 8 << false << 1;
}

void TestStudyBoard::boardSlots() {
    QFETCH(int, series);
    QFETCH(int, first);
    QFETCH(bool, nextEnabled);
    QFETCH(int, filled);
    Stack stack;
    const ExamenPtr exam = makeExam(series);
    StudyBoardView *board = stack.openBoard(exam, first);
    QVERIFY(board && board->isActivated());
    QCOMPARE(board->windowTitle(), u"Study X"_s);
    QCOMPARE(board->titleView(), u"#1989021"_s);
    QVERIFY(board->tabBarVisible());
    QCOMPARE(button(board, u"BTN_NextBoard"_s)->isEnabled(), nextEnabled);
    for (int n = 1; n <= 4; ++n) {
        ThumbnailButton *t = thumb(board, n);
        QVERIFY(t);
        if (n <= filled) {
            QVERIFY2(t->isEnabled(), qPrintable(u"slot %1"_s.arg(n)));
            // Slots count from 1 and series from 0, hence the - 1: on a board starting at 4, slot
            // 2 shows series 4 + 2 - 1 = 5.
            QCOMPARE(t->source(), firstUrl(exam, first + n - 1));
            QVERIFY(t->iconPicture().isEmpty());
        } else {
            QVERIFY2(!t->isEnabled(), qPrintable(u"slot %1"_s.arg(n)));
            // The English picture is expected because init sets language index 0.
            QCOMPARE(t->iconPicture(), u"imageNoMoreSeriesEN"_s);
            // isVisibleTo asks whether the widget would show if the board did. The stack is never
            // shown in this test, so isVisible would be false for every widget and would prove
            // nothing.
            QVERIFY(!cursor(board, n)->isVisibleTo(board));
        }
        QVERIFY(!indicator(board, n)->isVisibleTo(board));
    }
}

// Goes forward once by a direct call and once by the button, then back the same two ways, so both
// the methods and the button wiring are covered.
void TestStudyBoard::pagingNineSeries() {
    Stack stack;
    const ExamenPtr exam = makeExam(9);
    StudyBoardView *first = stack.openBoard(exam);
    first->nextBoard();
    auto *second = stack.topAs<StudyBoardView>();
    QVERIFY(second && second != first);
    QCOMPARE(second->indexPremiereSerieDansGrille(), 4);
    QCOMPARE(second->examen(), exam);
    button(second, u"BTN_NextBoard"_s)->click();
    auto *third = stack.topAs<StudyBoardView>();
    QVERIFY(third && third != second);
    QCOMPARE(third->indexPremiereSerieDansGrille(), 8);
    // The opener plus three boards, which start at series 0, 4 and 8.
    QCOMPARE(stack.nav->length(), 4);
    QCOMPARE(thumb(third, 1)->source(), firstUrl(exam, 8));
    QVERIFY(!button(third, u"BTN_NextBoard"_s)->isEnabled());

    // Back is a pop that finds the earlier board as it was left.
    button(third, u"BTN_BackBoard"_s)->click();
    // Comparing pointers shows that the earlier board itself is back on top, not a new one built
    // for the same series.
    QCOMPARE(stack.top(), second);
    QVERIFY(second->isActive());
    QCOMPARE(stack.nav->length(), 3);
    second->backBoard();
    QCOMPARE(stack.top(), first);
    QCOMPARE(thumb(first, 4)->source(), firstUrl(exam, 3));
}

void TestStudyBoard::lastBoardShowsToast() {
    Stack stack;
    stack.nav->show();
    StudyBoardView *board = stack.openBoard(makeExam(4));
    QVERIFY(!button(board, u"BTN_NextBoard"_s)->isEnabled());
    // Next is disabled with four series, so a click could not reach this case. The handler is
    // called directly with -1, the right-to-left direction, and has to leave the stack alone and
    // show the toast.
    board->boardGroup_gestureSwipeHandler(-1);
    QCOMPARE(stack.top(), board);
    QVERIFY(Toast::isShown());
    QCOMPARE(toastText(board), LocalizedStrings::text("INFO_LAST_BOARD"));
    // Without this check the comparison above would also pass if the text were missing and both
    // sides were empty.
    QVERIFY(!toastText(board).isEmpty());
}

// The stack holds two views before the swipe, so a push gives 3, a pop gives 1, and a swipe
// without horizontal direction leaves 2.
void TestStudyBoard::swipe_data() {
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("length"); // of the stack afterwards, from opener + board
    QTest::newRow("right to left: next board") << -1 << 3;
    QTest::newRow("left to right: back") << 1 << 1;
    QTest::newRow("no horizontal direction: nothing") << 0 << 2;
}

void TestStudyBoard::swipe() {
    QFETCH(int, direction);
    QFETCH(int, length);
    Stack stack;
    // Six series leave two for a second board, so the swipe to the next board has somewhere to go
    // and must not raise the last-board toast.
    StudyBoardView *board = stack.openBoard(makeExam(6));
    board->boardGroup_gestureSwipeHandler(direction);
    QCOMPARE(stack.nav->length(), length);
    QVERIFY(!Toast::isShown());
}

void TestStudyBoard::backFromFirstBoardLeavesExam() {
    Stack stack;
    StudyBoardView *board = stack.openBoard(makeExam(3));
    // QPointer turns null when its object is deleted, which lets the test see that the popped
    // board is really destroyed. The check below waits because the deletion may come only once the
    // event loop runs.
    QPointer<StudyBoardView> guard(board);
    button(board, u"BTN_BackBoard"_s)->click();
    QCOMPARE(stack.top(), stack.first);
    QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), 2000);
}

void TestStudyBoard::busyIndicatorsFollowRequests() {
    Stack stack;
    const ExamenPtr exam = makeExam(3);
    // A series without images asks for nothing and its slot's picture is not set.
    exam->m_ListeSeriesItems().at(1)->set_m_ListeImages(RecordSequence());
    StudyBoardView *board = stack.openBoard(exam);
    // Three series, one of them without images, leave two requests. This and the cursor checks
    // come before the event loop runs again, while the requests are still open.
    QCOMPARE(board->pendingRequests().size(), 2);
    QVERIFY(cursor(board, 1)->isVisibleTo(board));
    QVERIFY(!cursor(board, 2)->isVisibleTo(board));
    QVERIFY(thumb(board, 2)->source().isEmpty());
    QVERIFY(cursor(board, 3)->isVisibleTo(board));
    QTRY_VERIFY_WITH_TIMEOUT(board->pendingRequests().isEmpty(), 10000);
    for (int n = 1; n <= 4; ++n)
        QVERIFY(!cursor(board, n)->isVisibleTo(board));
    // The end of the board's requests and the readiness of a picture are separate states, so the
    // picture gets a wait of its own.
    QTRY_VERIFY_WITH_TIMEOUT(thumb(board, 1)->picture()->isReady(), 10000);
    QVERIFY(thumb(board, 3)->picture()->isReady());
    QVERIFY(!thumb(board, 1)->picture()->image().isNull());
}

void TestStudyBoard::cachedThumbnailShowsAtOnce() {
    Stack stack;
    const ExamenPtr exam = makeExam(2);
    // The board is built by hand instead of through openBoard because its cache has to be filled
    // after construction but before the push, which is when the board asks for its thumbnails.
    auto *board = new StudyBoardView;
    // The board's own cache already holds series 0's first picture.
    ImageRequestPtr warm = board->imageCache()->request(firstUrl(exam, 0));
    QTRY_VERIFY_WITH_TIMEOUT(warm->isComplete(), 10000);
    stack.nav->pushView(board, boardPayload(exam));
    // Only series 1 still needs a request. The checks that follow run without waiting, so slot 1
    // must be ready as part of the push itself, with no flash of its busy cursor.
    QCOMPARE(board->pendingRequests().size(), 1);
    QVERIFY(!cursor(board, 1)->isVisibleTo(board));
    QVERIFY(thumb(board, 1)->picture()->isReady());
    QVERIFY(cursor(board, 2)->isVisibleTo(board));
}

// Covers two ways to fail: a missing file for slot 1 and a refused address for slot 2. Both must
// leave the pending list and hide their cursors, or the board would look busy for ever.
void TestStudyBoard::failedThumbnailEndsItsWait() {
    Stack stack;
    const ExamenPtr exam = makeExam(2);
    exam->m_ListeSeriesItems().at(0)->m_ListeImagesItems().first()->set_m_sCheminCompletSaufRacine(
        u"/ImagesZorvan/missing/none.jpg"_s);
    // A refused address (outside the samples folder) fails inside the request itself.
    exam->m_ListeSeriesItems().at(1)->m_ListeImagesItems().first()->set_m_sCheminCompletModeWado(
        u"file:///etc/passwd"_s);
    StudyBoardView *board = stack.openBoard(exam);
    QTRY_VERIFY_WITH_TIMEOUT(board->pendingRequests().isEmpty(), 10000);
    QVERIFY(!cursor(board, 1)->isVisibleTo(board));
    QVERIFY(!cursor(board, 2)->isVisibleTo(board));
    QTRY_COMPARE_WITH_TIMEOUT(thumb(board, 1)->picture()->state(), CachedPicture::State::Failed, 10000);
    QCOMPARE(thumb(board, 2)->picture()->state(), CachedPicture::State::Failed);
    // A failed picture does not disable its slot, since the series can still be opened from it.
    QVERIFY(thumb(board, 1)->isEnabled());
}

// A finger held on a failed thumbnail shows why in the alert, in the person's language, and opens
// no viewer; a tap still opens it, and a finger held on a good thumbnail opens its series as a
// tap does. A screen reader hears the same reason in the thumbnail's description.
void TestStudyBoard::heldFailedThumbnailSaysWhy() {
    Stack stack;
    stack.nav->show();
    QVERIFY(QTest::qWaitForWindowExposed(stack.nav));
    const ExamenPtr exam = makeExam(2);
    exam->m_ListeSeriesItems().at(1)->m_ListeImagesItems().first()->set_m_sCheminCompletModeWado(
        u"file:///etc/passwd"_s);
    StudyBoardView *board = stack.openBoard(exam);
    ThumbnailButton *good = thumb(board, 1), *failed = thumb(board, 2);
    QTRY_COMPARE_WITH_TIMEOUT(failed->picture()->state(), CachedPicture::State::Failed, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(good->picture()->state(), CachedPicture::State::Ready, 10000);
    // Static storage also lets the hold lambda below use the device without capturing it.
    static QPointingDevice *finger = QTest::createTouchDevice();
    ZorvanAlert *alert = ZorvanAlertMgr::alertPopUp();
    // Press and release are separate statements because a touch sequence is sent when its
    // temporary object is destroyed, at the end of the statement. qWait keeps the event loop
    // running between them so that a long-press timer can fire, and the extra 150 ms leaves a
    // margin over the threshold.
    const auto hold = [](QWidget *w) {
        QTest::touchEvent(w, finger).press(0, w->rect().center());
        QTest::qWait(ImageArea::kLongPressMs + 150);
        QTest::touchEvent(w, finger).release(0, w->rect().center());
    };
    const struct {
        int language;
        QString said;
    } languages[] = {
        {0, u"Image unavailable: refused: the file is outside the samples folder"_s},
        {1, u"Image indisponible : refusé : le fichier est hors du dossier des exemples"_s},
    };
    for (const auto &l : languages) {
        LocalizedStrings::setLanguageIndex(l.language);
        hold(failed);
        QTRY_VERIFY(alert->isOpen());
        QCOMPARE(alert->errorText(), l.said);
        QCOMPARE(stack.top(), board);
        // Only the start of the description is compared: the reason, then a full stop and a space.
        // What follows is left open.
        QVERIFY2(failed->accessibleDescription().startsWith(l.said + u". "_s),
                 qPrintable(failed->accessibleDescription()));
        // The alert has to be closed in each round; if it stayed open, isOpen in the next round
        // would be true without a new long press having worked.
        QTest::mouseClick(alert->closeButton(), Qt::LeftButton);
        QTRY_VERIFY(!alert->isOpen());
    }
    LocalizedStrings::setLanguageIndex(0);

    hold(good);
    QVERIFY(!alert->isOpen());
    QTRY_VERIFY(stack.topAs<SerieContainerView>());
    QCOMPARE(stack.topAs<SerieContainerView>()->indexSerie(), 0);
    stack.nav->popView();
    QTRY_COMPARE(stack.top(), board);
    // No wait between press and release makes this a tap, in contrast to hold. It must open series
    // 1, the one in slot 2, although that slot's picture failed.
    QTest::touchEvent(failed, finger).press(0, failed->rect().center());
    QTest::touchEvent(failed, finger).release(0, failed->rect().center());
    QTRY_VERIFY(stack.topAs<SerieContainerView>());
    QCOMPARE(stack.topAs<SerieContainerView>()->indexSerie(), 1);
    QVERIFY(!alert->isOpen());
}

// An optional keeps a number that is absent apart from one that is present but holds the word null
// in either case; all three rows must give the same title.
void TestStudyBoard::studyWithoutNumber_data() {
    QTest::addColumn<std::optional<QString>>("number");
    QTest::newRow("the text null") << std::optional<QString>(u"null"_s);
    QTest::newRow("NULL") << std::optional<QString>(u"NULL"_s);
    QTest::newRow("absent") << std::optional<QString>();
}

// A study without Accession Number: the board and its report are titled "#Unknown" in the
// person's language, as the exam list says, never "#null".
void TestStudyBoard::studyWithoutNumber() {
    QFETCH(std::optional<QString>, number);
    Stack stack;
    stack.nav->show();
    const ExamenPtr exam = makeExam(2);
    exam->set_m_sNumeroExamen(number);
    StudyBoardView *board = stack.openBoard(exam);
    QVERIFY(board);
    auto *title = board->findChild<QLabel *>(u"LAB_Title"_s);
    QVERIFY(title);
    QCOMPARE(title->text(), u"#Unknown"_s);
    // The language changes while the board is open, so the title label has to update itself
    // without the board being opened again.
    LocalizedStrings::setLanguageIndex(1);
    QCOMPARE(title->text(), u"#Inconnu"_s);
    button(board, u"BTN_Report"_s)->click();
    auto *report = stack.topAs<ReportView>();
    QVERIFY(report);
    QCOMPARE(report->findChild<QLabel *>(u"LAB_Title"_s)->text(), u"#Inconnu"_s);
    // Restores the default language and at the same time checks that the report's title follows a
    // change made while it is open.
    LocalizedStrings::setLanguageIndex(0);
    QCOMPARE(report->findChild<QLabel *>(u"LAB_Title"_s)->text(), u"#Unknown"_s);
}

void TestStudyBoard::returningReRequestsNothing() {
    Stack stack;
    const ExamenPtr exam = makeExam(4);
    StudyBoardView *board = stack.openBoard(exam);
    QTRY_VERIFY_WITH_TIMEOUT(board->pendingRequests().isEmpty(), 10000);
    const int cached = board->imageCache()->count();
    // One picture for each of the four series, though an exam may hold more images: the board
    // loads just the first of a series.
    QCOMPARE(cached, 4);
    thumb(board, 2)->click();
    QVERIFY(qobject_cast<SerieContainerView *>(stack.top()));
    QVERIFY(!board->isActive());
    stack.nav->popView();
    QCOMPARE(stack.top(), board);
    // Checked straight after the pop, before the event loop could complete a new request and hide
    // it. The unchanged cache count and the zero pending count rule out a reload through the cache
    // as well.
    QVERIFY(board->pendingRequests().isEmpty());
    QCOMPARE(board->imageCache()->count(), cached);
    QCOMPARE(board->imageCache()->pendingCount(), 0);
    for (int n = 1; n <= 4; ++n)
        QVERIFY(!cursor(board, n)->isVisibleTo(board));
}

// With the mode on, the one slot that can be enabled is that of the exam's first series, and only
// if it is bookmarked. The indicator marks the other slots that hold a series, never empty ones: 6
// series from 4 leave two on the board, giving 0000 enabled and 1100 shown.
void TestStudyBoard::bookmarksOnly_data() {
    QTest::addColumn<bool>("bookmarksOnly");
    QTest::addColumn<bool>("firstBookmarked");
    QTest::addColumn<int>("series");
    QTest::addColumn<int>("first");
    QTest::addColumn<QString>("enabled");    // one letter a slot: 1 enabled, 0 disabled
    QTest::addColumn<QString>("indicators"); // 1 shown, 0 hidden
    QTest::newRow("off") << false << false << 6 << 0 << u"1111"_s << u"0000"_s;
    QTest::newRow("on, first bookmarked") << true << true << 6 << 0 << u"1000"_s << u"0111"_s;
    QTest::newRow("on, first bookmarked, two series") << true << true << 2 << 0 << u"1000"_s << u"0100"_s;
    QTest::newRow("on, first bookmarked, three series") << true << true << 3 << 0 << u"1000"_s << u"0110"_s;
    QTest::newRow("on, first not bookmarked") << true << false << 4 << 0 << u"0000"_s << u"1111"_s;
    QTest::newRow("on, later board") << true << true << 6 << 4 << u"0000"_s << u"1100"_s;
    QTest::newRow("on, later board of one series") << true << true << 5 << 4 << u"0000"_s << u"1000"_s;
    QTest::newRow("on, no series") << true << false << 0 << 0 << u"0000"_s << u"0000"_s;
}

void TestStudyBoard::bookmarksOnly() {
    QFETCH(bool, bookmarksOnly);
    QFETCH(bool, firstBookmarked);
    QFETCH(int, series);
    QFETCH(int, first);
    QFETCH(QString, enabled);
    QFETCH(QString, indicators);
    AppSettings::setBBookmarksOnly(bookmarksOnly);
    Stack stack;
    StudyBoardView *board = stack.openBoard(makeExam(series, 2, u"r"_s, firstBookmarked), first);
    for (int n = 1; n <= 4; ++n) {
        const QString where = u"slot %1"_s.arg(n);
        // Slot n is the character at n - 1, so in 0111 slot 1 is hidden and slots 2 to 4 are
        // shown.
        QVERIFY2(thumb(board, n)->isEnabled() == (enabled.at(n - 1) == u'1'), qPrintable(where));
        QVERIFY2(indicator(board, n)->isVisibleTo(board) == (indicators.at(n - 1) == u'1'),
                 qPrintable(where));
    }
    // A disabled thumbnail ignores taps.
    for (int n = 1; n <= 4; ++n) {
        if (enabled.at(n - 1) == u'1')
            continue;
        QTest::mouseClick(thumb(board, n), Qt::LeftButton);
        QCOMPARE(stack.top(), board);
    }
    // Without a 1 in the string, indexOf returns -1 and the line below would look for slot 0,
    // which does not exist, and use a null pointer.
    if (!indicators.contains(u'1'))
        return;
    // The position of the first 1 plus one is the slot: 0111 gives 1 + 1 = 2. That indicator must
    // carry some text.
    QVERIFY(!indicator(board, indicators.indexOf(u'1') + 1)->findChild<QLabel *>()->text().isEmpty());
}

void TestStudyBoard::bookmarksChangeLeavesDrawnBoard() {
    Stack stack;
    StudyBoardView *board = stack.openBoard(makeExam(4, 2, u"r"_s, true));
    QVERIFY(thumb(board, 2)->isEnabled());
    // The setting changes after the board is drawn. Opening a series and coming back activates the
    // board again, and its slots must still stand as they were drawn under the old value.
    AppSettings::setBBookmarksOnly(true);
    thumb(board, 1)->click();
    stack.nav->popView();
    QCOMPARE(stack.top(), board);
    QVERIFY(thumb(board, 2)->isEnabled());
    QVERIFY(!indicator(board, 2)->isVisibleTo(board));
    // A board opened later follows the new value.
    StudyBoardView *later = stack.openBoard(makeExam(4, 2, u"r"_s, true));
    QVERIFY(!thumb(later, 2)->isEnabled());
    QVERIFY(indicator(later, 2)->isVisibleTo(later));
}

// An absent report and an empty one count the same: there is nothing to read, so the button is
// disabled.
void TestStudyBoard::reportButton_data() {
    QTest::addColumn<std::optional<QString>>("report");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("absent") << std::optional<QString>() << false;
    QTest::newRow("empty") << std::optional<QString>(QString()) << false;
    QTest::newRow("text") << std::optional<QString>(u"Normal."_s) << true;
}

void TestStudyBoard::reportButton() {
    QFETCH(std::optional<QString>, report);
    QFETCH(bool, enabled);
    Stack stack;
    StudyBoardView *board = stack.openBoard(makeExam(1, 1, report));
    QCOMPARE(button(board, u"BTN_Report"_s)->isEnabled(), enabled);
}

void TestStudyBoard::payloads() {
    Stack stack;
    const ExamenPtr exam = makeExam(9);
    StudyBoardView *board = stack.openBoard(exam, 4, u"http://127.0.0.1:1"_s);
    const CustomDataForViewPtr next = board->dataForNextView();
    QVERIFY(next);
    QCOMPARE(next->_examen(), exam);
    // The next board starts one board further on, 4 + 4 = 8, the last of the nine series.
    QCOMPARE(next->_context()->_index(), 8);
    QCOMPARE(next->_context()->_tabBarVisible(), true);
    QCOMPARE(next->_context()->_sRootUrl(), u"http://127.0.0.1:1"_s);
    QCOMPARE(next->_context()->_nbPopsToGetBackToBoard(), 0);
    QCOMPARE(next->_context()->_indexPreviousSerie(), -1);
    QSet<CustomContext *> contexts{next->_context().get()};
    for (int n = 1; n <= 4; ++n) {
        const CustomDataForViewPtr slot = board->dataForSerie(n);
        QVERIFY(slot);
        QCOMPARE(slot->_examen(), exam);
        // Slots 1 to 4 of a board starting at 4 lead to series 4 to 7.
        QCOMPARE(slot->_context()->_index(), 4 + n - 1);
        QCOMPARE(slot->_context()->_tabBarVisible(), true);
        QCOMPARE(slot->_context()->_sRootUrl(), u"http://127.0.0.1:1"_s);
        // A viewer opened from a slot is one pop away from its board, hence 1, whereas the payload
        // for the next board carries 0.
        QCOMPARE(slot->_context()->_nbPopsToGetBackToBoard(), 1);
        QCOMPARE(slot->_context()->_indexPreviousSerie(), -1);
        contexts.insert(slot->_context().get());
    }
    QCOMPARE(contexts.size(), 5); // each push gets a context of its own
}

// Expected addresses are the root followed by the path, unless the WADO address is present and not
// empty; then it is used whole and neither root nor path appears in it.
void TestStudyBoard::imageUrls_data() {
    QTest::addColumn<QString>("root");
    QTest::addColumn<std::optional<QString>>("wado");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("url");
    const QString path = u"/ImagesZorvan/20021001/1989021/s_1/1_2.jpg"_s;
    QTest::newRow("demo root") << u"samples"_s << std::optional<QString>() << path << u"samples"_s + path;
    // Loopback addresses on a closed port: the fetches fail at once, nothing leaves the machine.
    QTest::newRow("server root, absent WADO")
        << u"https://127.0.0.1:1"_s << std::optional<QString>() << path << u"https://127.0.0.1:1"_s + path;
    QTest::newRow("server root, empty WADO") << u"http://127.0.0.1:1"_s << std::optional<QString>(QString())
                                             << path << u"http://127.0.0.1:1"_s + path;
    QTest::newRow("WADO address wins")
        << u"https://127.0.0.1:1"_s
        << std::optional<QString>(u"http://127.0.0.1:1/wado?requestType=WADO&x=1"_s) << path
        << u"http://127.0.0.1:1/wado?requestType=WADO&x=1"_s;
}

void TestStudyBoard::imageUrls() {
    QFETCH(QString, root);
    QFETCH(std::optional<QString>, wado);
    QFETCH(QString, path);
    QFETCH(QString, url);
    const ExamenPtr exam = makeExam(1, 1);
    const ImageResuPtr image = exam->m_ListeSeriesItems().first()->m_ListeImagesItems().first();
    image->set_m_sCheminCompletSaufRacine(path);
    image->set_m_sCheminCompletModeWado(wado);
    Stack stack;
    StudyBoardView *board = stack.openBoard(exam, 0, root);
    // The source is set when the board opens, so there is no need to wait for the fetch, and its
    // failure does not matter.
    QCOMPARE(thumb(board, 1)->source(), url);
}

void TestStudyBoard::noMoreSeriesPictureByLocale_data() {
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("picture");
    QTest::newRow("fr_FR") << 1 << u"imageNoMoreSeriesFR"_s;
    QTest::newRow("en_US") << 0 << u"imageNoMoreSeriesEN"_s;
}

void TestStudyBoard::noMoreSeriesPictureByLocale() {
    QFETCH(int, language);
    QFETCH(QString, picture);
    LocalizedStrings::setLanguageIndex(language);
    Stack stack;
    StudyBoardView *board = stack.openBoard(makeExam(2));
    QCOMPARE(thumb(board, 3)->iconPicture(), picture);
    QCOMPARE(thumb(board, 4)->iconPicture(), picture);
    // No wait here: the placeholder must be ready as soon as the board is open, unlike the
    // thumbnails that are fetched.
    QVERIFY(thumb(board, 3)->picture()->isReady());
    // The other language chosen while the board is open: the picture's words follow.
    const int other = 1 - language;
    // The index is flipped between 0 and 1, so each row also tests the change towards the other
    // language.
    LocalizedStrings::setLanguageIndex(other);
    const QString otherPicture = other == 1 ? u"imageNoMoreSeriesFR"_s : u"imageNoMoreSeriesEN"_s;
    QCOMPARE(thumb(board, 3)->iconPicture(), otherPicture);
    QCOMPARE(thumb(board, 4)->iconPicture(), otherPicture);
    // Slot 1 holds a series, so the language change must not put a placeholder over it.
    QVERIFY(thumb(board, 1)->iconPicture().isEmpty());
    LocalizedStrings::setLanguageIndex(0);
}

// A board, and a viewer over it, whose pictures all fail (the server's data changed since the
// screens were saved): each says why, in the failure's own words, and its button leads back
// past every exam screen to the screen that opened the exam.
void TestStudyBoard::boardWithoutAnyPictureSaysWhyAndLeadsBack() {
    AppSettings::setBBookmarksOnly(false);
    Stack stack;
    stack.nav->show();
    StudyBoardView *board = stack.openBoard(Utils::buildExamDemo(), 0, u"samples/gone"_s);
    QVERIFY(board);
    // The notice may not exist yet, so the pointer is tested before its visibility, and both are
    // asked again on each try until one appears.
    QTRY_VERIFY_WITH_TIMEOUT(LoadFailedNotice::of(board) && LoadFailedNotice::of(board)->isVisible(), 3000);
    LoadFailedNotice *notice = LoadFailedNotice::of(board);
    QCOMPARE(notice->reason(), u"no such file"_s); // without its path
    auto *text = notice->findChild<QLabel *>(u"LAB_LoadFailed"_s);
    QVERIFY(text->text().contains(notice->reason()));
    QCOMPARE(notice->backButton()->text(), LocalizedStrings::text("UI_BACK_TO_SIGNIN"));
    // The notice's geometry is in the board's coordinates, so this rectangle check shows that no
    // part of it is cut off.
    QVERIFY(QRect(QPoint(), board->size()).contains(notice->geometry()));

    // The viewer of the first series, on top of the board.
    QTest::mouseClick(thumb(board, 1), Qt::LeftButton);
    auto *viewer = stack.topAs<SerieContainerView>();
    QVERIFY(viewer);
    QTRY_VERIFY_WITH_TIMEOUT(LoadFailedNotice::of(viewer) && LoadFailedNotice::of(viewer)->isVisible(), 3000);
    QTest::mouseClick(LoadFailedNotice::of(viewer)->backButton(), Qt::LeftButton);
    // Three views were on the stack: opener, board and viewer. One press has to remove both exam
    // screens, leaving a length of 1.
    QTRY_COMPARE(stack.nav->length(), 1);
    QCOMPARE(stack.top(), stack.first);
}

void TestStudyBoard::viewedImagesForgottenOnNewBoardOnly() {
    Stack stack;
    StudyBoardView *first = stack.openBoard(makeExam(6));
    // The list is static and shared by all boards. The numbers just have to be recognisable, so
    // that a cleared or changed list shows up.
    StudyBoardView::imageViewedIndexes = {0, 0, 7};
    // Coming back to a board already shown keeps the memory.
    thumb(first, 1)->click();
    stack.nav->popView();
    QCOMPARE(StudyBoardView::imageViewedIndexes, (QList<int>{0, 0, 7}));
    // A new board forgets it, and going back to the first does not bring it back.
    first->nextBoard();
    QVERIFY(StudyBoardView::imageViewedIndexes.isEmpty());
    // A value unlike the first one separates the possible outcomes of the pop: {3} means it was
    // left alone, an empty list that it was cleared, and {0, 0, 7} that the old one was restored.
    StudyBoardView::imageViewedIndexes = {3};
    stack.nav->popView();
    QCOMPARE(stack.top(), first);
    QCOMPARE(StudyBoardView::imageViewedIndexes, (QList<int>{3}));
}

void TestStudyBoard::tapsOpenSeriesAndReport() {
    Stack stack;
    stack.nav->show();
    const ExamenPtr exam = makeExam(3);
    StudyBoardView *board = stack.openBoard(exam);
    QTest::mouseClick(thumb(board, 3), Qt::LeftButton);
    auto *viewer = stack.topAs<SerieContainerView>();
    QVERIFY(viewer);
    // Slot 3 leads to index 2. This value, the 1 and the -1 below are those that payloads checks
    // in the slot's context, here seen after they have reached the viewer.
    QCOMPARE(viewer->state().indexSerie, 2);
    QCOMPARE(viewer->state().cptPops, 1);
    QCOMPARE(viewer->state().indexPreviousViewSerie, -1);
    QCOMPARE(viewer->examen(), exam);
    stack.nav->popView();
    QTest::mouseClick(thumb(board, 4), Qt::LeftButton); // no series there
    QCOMPARE(stack.top(), board);
    button(board, u"BTN_Report"_s)->click();
    auto *report = stack.topAs<ReportView>();
    QVERIFY(report);
    QCOMPARE(report->examen(), exam);
}

void TestStudyBoard::restoredPayloadAsPlainMap() {
    // The saved state brings the context back as a map of named fields.
    const ExamenPtr exam = makeExam(6);
    // The numbers are doubles on purpose, so the board has to convert them to integers while
    // reading the map.
    QVariantMap context{{u"_index"_s, 4.0},
                        {u"_tabBarVisible"_s, true},
                        {u"_nbPopsToGetBackToBoard"_s, 0.0},
                        {u"_indexPreviousSerie"_s, -1.0},
                        {u"_sRootUrl"_s, u"samples"_s}};
    // The exam is stored as a RecordPtr, not an ExamenPtr, so the screen must get back to the
    // concrete type itself.
    QVariantMap payload{{u"_examen"_s, QVariant::fromValue<RecordPtr>(exam)}, {u"_context"_s, context}};
    Stack stack;
    auto *board = qobject_cast<StudyBoardView *>(stack.nav->pushView(u"VIEW_StudyBoard"_s, payload));
    QVERIFY(board);
    QCOMPARE(board->indexPremiereSerieDansGrille(), 4);
    QCOMPARE(board->rootUrl(), u"samples"_s);
    // With the first index 4, slot 2 shows series 5, the last of six, which is why slot 3 is
    // disabled.
    QCOMPARE(thumb(board, 2)->source(), firstUrl(exam, 5));
    QVERIFY(!thumb(board, 3)->isEnabled());
}

void TestStudyBoard::cacheBoundFollowsSetting() {
    AppSettings::setINbImagesInCache(37);
    Stack stack;
    // Each board has its own cache, and its bound comes from the setting in force when the board
    // is opened.
    QCOMPARE(stack.openBoard(makeExam(1))->imageCache()->maxEntries(), 37);
    // Zero is not taken as a cache without room; it selects the default bound.
    AppSettings::setINbImagesInCache(0);
    QCOMPARE(stack.openBoard(makeExam(1))->imageCache()->maxEntries(), ImageCache::kDefaultMaxEntries);
}

// Page Down must act like the next button and Left like the back button, which returns to the same
// first board.
void TestStudyBoard::keysPageBoards() {
    Stack stack;
    StudyBoardView *board = stack.openBoard(makeExam(6));
    QTest::keyClick(board, Qt::Key_PageDown);
    auto *second = stack.topAs<StudyBoardView>();
    QVERIFY(second != board);
    QTest::keyClick(second, Qt::Key_Left);
    QCOMPARE(stack.top(), board);
}

// The extremes matter because paging adds to and subtracts from these values: the largest int plus
// 4, or the smallest minus 1, no longer fits in an int.
void TestStudyBoard::hostileContextValues_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("pops");
    QTest::newRow("negative") << -7 << -3;
    QTest::newRow("largest int") << std::numeric_limits<int>::max() << std::numeric_limits<int>::max();
    QTest::newRow("smallest int") << std::numeric_limits<int>::min() << std::numeric_limits<int>::min();
}

void TestStudyBoard::hostileContextValues() {
    // A restored payload may hold anything: the screens open, show what they can and page safely.
    QFETCH(int, index);
    QFETCH(int, pops);
    const ExamenPtr exam = makeExam(6);
    // The field _tabBarVisible is left out as well, so the screens also have to cope with an
    // incomplete context.
    const QVariantMap context{{u"_index"_s, index},
                              {u"_nbPopsToGetBackToBoard"_s, pops},
                              {u"_indexPreviousSerie"_s, index},
                              {u"_sRootUrl"_s, u"samples"_s}};
    const QVariantMap payload{{u"_examen"_s, QVariant::fromValue<RecordPtr>(exam)}, {u"_context"_s, context}};
    Stack stack;
    auto *board = qobject_cast<StudyBoardView *>(stack.nav->pushView(u"VIEW_StudyBoard"_s, payload));
    QVERIFY(board && board->isActivated());
    // Its effect is not checked, because with such an index the board may either move on or stay;
    // the test requires that the call returns.
    board->nextBoard();
    auto *viewer = qobject_cast<SerieContainerView *>(stack.nav->pushView(u"VIEW_SerieContainer"_s, payload));
    QVERIFY(viewer);
    QTest::keyClick(viewer, Qt::Key_Right);
    QTest::keyClick(viewer, Qt::Key_PageDown);
    // The keys may have opened another viewer on top of this one, so the current top is fetched
    // again before the next key.
    viewer = stack.topAs<SerieContainerView>();
    QTest::keyClick(viewer, Qt::Key_PageUp);
    // Page Up may have led back out of the viewers, in which case topAs gives null and there is
    // nothing to send Escape to.
    if (auto *top = stack.topAs<SerieContainerView>())
        QTest::keyClick(top, Qt::Key_Escape);
    // Whatever path the keys took, the stack must never run empty: at least one view has to
    // remain.
    QVERIFY(stack.nav->length() >= 1);
}

// Supplies main with a QApplication and runs the test object. The moc file included below is
// needed because a class with Q_OBJECT is defined in this source file rather than in a header.
QTEST_MAIN(TestStudyBoard)
#include "tst_studyboard.moc"

// The one reused modal alert with its skin, and the toast's show, position, stacking and fade rules.
#include "components/ZorvanAlert.h"
#include "components/ZorvanAlertMgr.h"
#include "shell/Transition.h"
#include "skins/AlertSkin.h"
#include "utils/AppPaths.h"
#include "utils/Toast.h"

#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <optional>

using namespace mirelo;
using namespace Qt::StringLiterals;

using OptCoord = std::optional<double>;
// Lets an optional coordinate serve as a test data column, so that a row can tell an argument left
// out (empty) from one given as 0.
Q_DECLARE_METATYPE(OptCoord)

namespace {
// Looks at direct children alone: a toast belongs to the view it was spawned on, so asking the
// window would not report one lying on a screen inside it.
QList<Toast *> toastsOf(QWidget *view) {
    return view->findChildren<Toast *>(Qt::FindDirectChildrenOnly);
}
} // namespace

// Qt Test runs the private slots in declaration order, with init() and cleanup() around each test
// and around each row of a data-driven one. The alert and the toast slot are shared by the whole
// process, so a test that left either one busy would change the result of the next.
class TestAlerts : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void alertIsReusedAndOnlyItsTextChanges();
    void alertIsCentredOnItsParent();
    void alertOpenedBeforeItsWindowIsLaidOutEndsCentred_data();
    void alertOpenedBeforeItsWindowIsLaidOutEndsCentred();
    void alertGrowsToHoldALongMessage();
    void modalAlertTakesAllInput();
    void nonModalAlertLeavesInputAlone();
    void skinStates_data();
    void skinStates();
    void skinFadesWhenAnimated();

    void toastStyleAndText();
    void longToastTextIsNotCut();
    void toastWidensForALongWord();
    void toastWhileAnotherIsShownIsDropped();
    void toastPosition_data();
    void toastPosition();
    void toastWithXAndNoYIsRefused();
    void toastLifecycleWithFades();
    void toastSpawnedDuringFadeOutGoesBelow();
    void shortToastHasNoFades();
    void toastDyingWithItsScreenFreesTheSlot();

private:
    // Kept out of the slots section, since Qt Test would otherwise run a slot without arguments as
    // a test.
    void waitUntilNoToast(QWidget *view);
    QTemporaryDir m_dataDir;
    // Owns the widgets below it. m_screen and m_behind are plain pointers into this tree, valid
    // from init() until cleanup() resets the window.
    std::unique_ptr<QWidget> m_window;
    QWidget *m_screen = nullptr;
    QPushButton *m_behind = nullptr;
};

void TestAlerts::initTestCase() {
    QVERIFY(m_dataDir.isValid());
    AppPaths::setDataDir(m_dataDir.path());
    // The scale changes how long a toast really lasts, not what it reports: timeout() still gives
    // 3000 in toastStyleAndText().
    Toast::setClockScale(0.05); // 3000 ms toasts last 150 ms, 200 ms fades 10 ms
}

void TestAlerts::init() {
    // Set again for every test because skinFadesWhenAnimated() turns it off for the whole process.
    Transition::setInstant(true);
    m_window = std::make_unique<QWidget>();
    m_window->resize(480, 800);
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    m_behind = new QPushButton(u"behind"_s, m_window.get());
    m_behind->setObjectName(u"BTN_Behind"_s);
    layout->addWidget(m_behind);
    m_screen = new QWidget(m_window.get());
    m_screen->setObjectName(u"VIEW_Screen"_s);
    // The fixed size is what the expected toast coordinates are computed from, whatever height the
    // button above takes.
    m_screen->setFixedSize(480, 700);
    layout->addWidget(m_screen);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

// The order matters: the alert is closed and the toasts run out while their window still exists,
// and then the slot is checked once more after the window is gone.
void TestAlerts::cleanup() {
    ZorvanAlertMgr::alertPopUp()->close();
    waitUntilNoToast(m_screen);
    m_window.reset();
    QVERIFY(!Toast::isShown());
}

// Both conditions are needed. The slot frees when a fade-out begins, while the widget lives on
// until the fade ends; and an empty view says nothing of a toast on another screen. A timeout
// returns from this helper alone, so the caller carries on.
void TestAlerts::waitUntilNoToast(QWidget *view) {
    QTRY_VERIFY_WITH_TIMEOUT(toastsOf(view).isEmpty() && !Toast::isShown(), 3000);
}

void TestAlerts::alertIsReusedAndOnlyItsTextChanges() {
    ZorvanAlertMgr::open(u"first message"_s, m_screen, true);
    ZorvanAlert *alert = ZorvanAlertMgr::alertPopUp();
    QVERIFY(alert->isOpen());
    QCOMPARE(alert->size(), QSize(300, 330));
    QCOMPARE(alert->errorText(), u"first message"_s);
    auto *label = alert->findChild<QLabel *>(u"LABEL_alertContent"_s);
    QVERIFY(label);
    QVERIFY(alert->findChild<QWidget *>(u"VGRP_Main"_s));
    QCOMPARE(label->text(), u"first message"_s);

    // Attached after the first open, so any count would come from the second one.
    QSignalSpy opened(alert, &ZorvanAlert::opened);
    ZorvanAlertMgr::open(u"second message"_s, m_screen, true);
    QCOMPARE(ZorvanAlertMgr::alertPopUp(), alert);
    QCOMPARE(opened.count(), 0); // still the same open alert
    QCOMPARE(label->text(), u"second message"_s);
    // The search is recursive and starts at the window, so a second alert left anywhere in the
    // tree would be found.
    QCOMPARE(m_window->findChildren<ZorvanAlert *>().size(), 1);

    // The property writes through to the label as well.
    alert->setProperty("errorText", u"third"_s);
    QCOMPARE(label->text(), u"third"_s);

    QTest::mouseClick(alert->findChild<QPushButton *>(u"BTN_Ok"_s), Qt::LeftButton);
    QVERIFY(!alert->isOpen());
    // Accepts either way of hiding: the alert itself, or the parent that holds it. The parent is
    // looked at only if the alert still counts as visible within the window.
    QVERIFY(!alert->isVisibleTo(m_window.get()) || !alert->parentWidget()->isVisible());
    ZorvanAlertMgr::open(u"again"_s, m_screen, true);
    QCOMPARE(ZorvanAlertMgr::alertPopUp(), alert);
    QVERIFY(alert->isVisible());
}

void TestAlerts::alertIsCentredOnItsParent() {
    ZorvanAlertMgr::open(u"centred"_s, m_screen, true);
    ZorvanAlert *alert = ZorvanAlertMgr::alertPopUp();
    const QPoint alertCentre = alert->mapTo(m_window.get(), alert->rect().center());
    const QPoint screenCentre = m_screen->mapTo(m_window.get(), m_screen->rect().center());
    // Both centres are mapped to the window, as the two widgets may have different parents.
    // QRect::center() rounds down, so the tolerance leaves a pixel on each axis. Here a 300 x 330
    // alert at (90, 185) in the screen has its centre at (239, 349), the same as the 480 x 700
    // screen.
    QVERIFY2((alertCentre - screenCentre).manhattanLength() <= 2,
             qPrintable(u"%1,%2 vs %3,%4"_s.arg(alertCentre.x())
                            .arg(alertCentre.y())
                            .arg(screenCentre.x())
                            .arg(screenCentre.y())));
    // Over the whole window when the window itself is the parent.
    ZorvanAlertMgr::open(u"centred"_s, m_window.get(), true);
    // The alert was still open over m_screen, so this also covers moving an open alert to another
    // parent.
    const QPoint c = alert->mapTo(m_window.get(), alert->rect().center());
    QVERIFY((c - m_window->rect().center()).manhattanLength() <= 2);
}

// After a restart the alert of an ended session opens over a screen of a window that gets its
// size, and lays its screens out, only afterwards; and a phone turned over resizes the window.
// The alert ends centred on its screen either way.
void TestAlerts::alertOpenedBeforeItsWindowIsLaidOutEndsCentred_data() {
    QTest::addColumn<QSize>("size");
    // The test swaps the sides afterwards, so this row ends at 800 x 480 and the next at 1552 x
    // 1164.
    QTest::newRow("phone") << QSize(480, 800);
    QTest::newRow("tablet") << QSize(1164, 1552);
}

void TestAlerts::alertOpenedBeforeItsWindowIsLaidOutEndsCentred() {
    QFETCH(QSize, size);
    // A window of its own, because the one from init() is already shown and laid out.
    QWidget window;
    window.resize(size);
    // A stack places its screen itself, on a later turn than the window's own sizing.
    auto *screen = new QWidget(&window);
    // Smaller than the alert and far from its final size: a centre taken now would be (49, 14),
    // against (239, 399) once the phone row is laid out. An alert placed once at opening would
    // fail.
    screen->setGeometry(0, 0, 100, 30);
    ZorvanAlertMgr::open(u"Your session has ended"_s, screen, true);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ZorvanAlert *alert = ZorvanAlertMgr::alertPopUp();
    // Measures afresh on every call, which lets the waits below repeat it while events are
    // processed.
    auto centredOn = [&](QWidget *over) {
        const QPoint a = alert->mapTo(&window, alert->rect().center());
        const QPoint s = over->mapTo(&window, over->rect().center());
        return (a - s).manhattanLength() <= 2;
    };
    screen->setGeometry(QRect(QPoint(), size));
    QTRY_VERIFY_WITH_TIMEOUT(centredOn(screen), 1000);
    // Turned over: the window and its screen change size.
    window.resize(size.height(), size.width());
    // No layout manages the screen, so it does not follow the window and is resized by hand.
    screen->setGeometry(0, 0, size.height(), size.width());
    QTRY_VERIFY_WITH_TIMEOUT(centredOn(screen), 1000);
    // Closed here because the local window is destroyed on return, before cleanup() runs.
    alert->close();
}

// A message longer than the alert's body at a large text size makes the alert taller, its
// button whole below the whole text.
void TestAlerts::alertGrowsToHoldALongMessage() {
    QFont standard = QApplication::font();
    QFont large = standard;
    large.setPointSizeF(standard.pointSizeF() * 4.0 / 3.0);
    QApplication::setFont(large);
    // A failed check returns early, so the guard is what puts the font back for the later tests on
    // every path.
    auto restore = qScopeGuard([&] { QApplication::setFont(standard); });
    QString message;
    for (int i = 0; i < 8; ++i)
        message += u"The server did not answer in time. "_s;
    ZorvanAlertMgr::open(message, m_screen, true);
    ZorvanAlert *alert = ZorvanAlertMgr::alertPopUp();
    // Lets pending layout and resize events run before anything is measured.
    QCoreApplication::processEvents();
    QLabel *label = alert->contentLabel();
    QVERIFY(alert->height() > ZorvanAlert::kHeight);
    // heightForWidth() is the height the wrapped text needs at the label's present width; at or
    // below the real height, no line is cut.
    QVERIFY2(label->heightForWidth(label->width()) <= label->height(),
             qPrintable(u"%1 > %2"_s.arg(label->heightForWidth(label->width())).arg(label->height())));
    QPushButton *ok = alert->closeButton();
    // Bottom edge of the button against the bottom of the alert, then bottom of the text against
    // the top of the button, all in alert coordinates.
    QVERIFY(ok->mapTo(alert, QPoint(0, ok->height())).y() <= alert->height());
    QVERIFY(label->mapTo(alert, QPoint(0, label->height())).y() <= ok->mapTo(alert, QPoint()).y());
    alert->close();
}

void TestAlerts::modalAlertTakesAllInput() {
    QSignalSpy clicks(m_behind, &QPushButton::clicked);
    ZorvanAlertMgr::open(u"modal"_s, m_screen, true);
    QTest::mouseClick(m_behind, Qt::LeftButton);
    // Space presses a focused button, so the keyboard path is tried as well as the mouse.
    QTest::keyClick(m_behind, Qt::Key_Space);
    QCOMPARE(clicks.count(), 0);
    // The alert's own button still works, and input comes back once it is closed.
    QTest::mouseClick(ZorvanAlertMgr::alertPopUp()->closeButton(), Qt::LeftButton);
    QVERIFY(!ZorvanAlertMgr::alertPopUp()->isOpen());
    QTest::mouseClick(m_behind, Qt::LeftButton);
    // The count is a total since the start: a blocked click that was merely delayed would make it
    // more than 1.
    QCOMPARE(clicks.count(), 1);
}

// The alert is still open when the click is sent, so the click gets through because of the false
// argument and not because the alert has gone.
void TestAlerts::nonModalAlertLeavesInputAlone() {
    QSignalSpy clicks(m_behind, &QPushButton::clicked);
    ZorvanAlertMgr::open(u"not modal"_s, m_screen, false);
    QVERIFY(!ZorvanAlertMgr::alertPopUp()->isModal());
    QTest::mouseClick(m_behind, Qt::LeftButton);
    QCOMPARE(clicks.count(), 1);
}

// Two independent effects: the closed states hide the chrome and share a group, the disabled ones
// halve the opacity. The last row combines both, and states that keep the chrome have an empty
// group.
void TestAlerts::skinStates_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("group");
    QTest::addColumn<bool>("chromeVisible");
    QTest::addColumn<double>("skinOpacity");
    QTest::newRow("normal") << u"normal"_s << QString() << true << 1.0;
    QTest::newRow("disabled") << u"disabled"_s << QString() << true << 0.5;
    QTest::newRow("closed") << u"closed"_s << u"closedGroup"_s << false << 1.0;
    QTest::newRow("disabledAndClosed") << u"disabledAndClosed"_s << u"closedGroup"_s << false << 0.5;
}

// Reads results straight after each change, which relies on the instant transitions set in init().
void TestAlerts::skinStates() {
    QFETCH(QString, state);
    QFETCH(QString, group);
    QFETCH(bool, chromeVisible);
    QFETCH(double, skinOpacity);
    QWidget host;
    AlertSkin skin(&host);
    QCOMPARE(skin.currentState(), u"normal"_s);
    QCOMPARE(skin.hostComponent(), &host);
    QVERIFY(skin.background() && skin.chrome() && skin.contentGroup());
    skin.setCurrentState(state);
    QCOMPARE(skin.currentState(), state);
    QCOMPARE(AlertSkin::stateGroup(state), group);
    // The host is never shown, so isVisible() would be false in every state; isHidden() tells
    // whether the chrome itself was hidden.
    QCOMPARE(!skin.chrome()->isHidden(), chromeVisible);
    QCOMPARE(skin.skinOpacity(), skinOpacity);
    // Back to normal shows everything again.
    skin.setCurrentState(u"normal"_s);
    QVERIFY(!skin.chrome()->isHidden());
    QCOMPARE(skin.skinOpacity(), 1.0);
}

void TestAlerts::skinFadesWhenAnimated() {
    Transition::setInstant(false);
    QWidget host;
    host.resize(300, 330);
    AlertSkin skin(&host);
    skin.resize(300, 330);
    host.show();
    QSignalSpy applied(&skin, &AlertSkin::stateApplied);
    // On the way out the chrome has to stay until its fade ends, so it is hidden when stateApplied
    // arrives, not when the state is set.
    skin.setCurrentState(u"closed"_s);
    QVERIFY(skin.isFading());
    QVERIFY(!skin.chrome()->isHidden()); // still fading out
    QTRY_COMPARE_WITH_TIMEOUT(applied.count(), 1, 2000);
    QVERIFY(skin.chrome()->isHidden());
    // The other direction: the chrome is shown at once so that it can be seen fading in, while the
    // skin goes down to half opacity.
    skin.setCurrentState(u"disabled"_s);
    QVERIFY(!skin.chrome()->isHidden());
    QVERIFY(skin.isFading());
    QTRY_COMPARE_WITH_TIMEOUT(applied.count(), 2, 2000);
    QCOMPARE(applied.last().first().toString(), u"disabled"_s);
    QCOMPARE(skin.skinOpacity(), 0.5);
    // The two opacities are separate: the chrome is back at full strength inside a skin at 0.5.
    QCOMPARE(skin.chromeOpacity(), 1.0);
}

void TestAlerts::toastStyleAndText() {
    QVERIFY(Toast::spawn(m_screen, u"Hello"_s).ok());
    const auto toasts = toastsOf(m_screen);
    QCOMPARE(toasts.size(), 1);
    Toast *t = toasts.first();
    QVERIFY(Toast::isShown());
    QCOMPARE(t->size(), QSize(290, 90));
    QCOMPARE(t->timeout(), 3000);
    QCOMPARE(t->context(), m_screen);
    const QString sheet = t->styleSheet();
    // The default colour #AAD7CE in decimal (AA = 170, D7 = 215, CE = 206), with the alpha added.
    QVERIFY2(sheet.contains(u"rgba(170, 215, 206, 0.92)"_s), qPrintable(sheet));
    QVERIFY(sheet.contains(u"border: 2px solid #242424"_s));
    QVERIFY(sheet.contains(u"border-radius: 7px"_s));
    QCOMPARE(t->label()->text(), u"Hello"_s);
    QCOMPARE(t->label()->width(), 290);
    QVERIFY(t->label()->alignment() & Qt::AlignHCenter);
    QVERIFY(t->label()->styleSheet().contains(u"color: #0e2c26"_s));
    // QFontInfo reports the font really in use, where the label's QFont would give the one
    // requested.
    QCOMPARE(QFontInfo(t->label()->font()).pixelSize(), 32);
}

// A message longer than three lines of the toast is not cut: the toast grows to hold it, keeps
// its width and stays centred on the same point.
void TestAlerts::longToastTextIsNotCut() {
    const QString text = u"Please enter your identifier and your password, then sign in again"_s;
    QVERIFY(Toast::spawn(m_screen, text).ok());
    Toast *t = toastsOf(m_screen).first();
    QCOMPARE(t->width(), 290);
    QVERIFY2(t->height() > 90, qPrintable(QString::number(t->height())));
    QVERIFY(t->label()->heightForWidth(t->label()->width()) <= t->height());
    // 525 is three quarters of the 700 pixel screen. The pixel of tolerance is for rounding: even
    // the default box, rows 480 to 569, has its centre at 524.
    QVERIFY(qAbs(t->geometry().center().y() - 525) <= 1);
}

// A word wider than the toast ("démonstration" at a large text size) widens the box, within the
// screen, and the box stays centred; no word of the text is cut at its edges.
void TestAlerts::toastWidensForALongWord() {
    QVERIFY(Toast::spawn(m_screen, u"Mode Anticonstitutionnellement"_s).ok());
    Toast *t = toastsOf(m_screen).first();
    QLabel *label = t->label();
    // Measured with the label's own font, so the check holds whatever font the platform supplies.
    const int word = label->fontMetrics().horizontalAdvance(u"Anticonstitutionnellement"_s);
    QVERIFY2(word <= label->contentsRect().width(),
             qPrintable(u"%1 > %2"_s.arg(word).arg(label->contentsRect().width())));
    QVERIFY(t->width() > 290);
    QVERIFY(QRect(QPoint(), m_screen->size()).contains(t->geometry()));
    QVERIFY(qAbs(t->geometry().center().x() - 240) <= 1);
}

// A dropped toast still returns ok(): the result tells whether the arguments were accepted, not
// whether anything appeared.
void TestAlerts::toastWhileAnotherIsShownIsDropped() {
    QVERIFY(Toast::spawn(m_screen, u"first"_s).ok());
    QVERIFY(Toast::spawn(m_screen, u"second"_s).ok());
    // Another screen makes no difference: one toast for the whole application.
    QWidget other(m_window.get());
    QVERIFY(Toast::spawn(&other, u"third"_s).ok());
    QCOMPARE(toastsOf(m_screen).size(), 1);
    QCOMPARE(toastsOf(m_screen).first()->label()->text(), u"first"_s);
    QVERIFY(toastsOf(&other).isEmpty());
}

void TestAlerts::toastPosition_data() {
    QTest::addColumn<OptCoord>("x");
    QTest::addColumn<OptCoord>("y");
    QTest::addColumn<QPoint>("expected");
    // Screen 480 x 700, toast 290 x 90: centre at (240, 525).
    const QPoint centred(95, 480);
    // The corner is the centre less half the toast: 240 - 145 = 95 and 525 - 45 = 480. Across the
    // rows, a position is used when x is not 0 and y is given; otherwise the toast is centred.
    QTest::newRow("no position") << OptCoord() << OptCoord() << centred;
    QTest::newRow("x and y") << OptCoord(12) << OptCoord(34) << QPoint(12, 34);
    QTest::newRow("x = 0 with y counts as none") << OptCoord(0) << OptCoord(50) << centred;
    QTest::newRow("y alone counts as none") << OptCoord() << OptCoord(50) << centred;
    QTest::newRow("both 0") << OptCoord(0) << OptCoord(0) << centred;
}

void TestAlerts::toastPosition() {
    QFETCH(OptCoord, x);
    QFETCH(OptCoord, y);
    QFETCH(QPoint, expected);
    // The arguments before x and y repeat the defaults, since they must be given to reach the
    // coordinates.
    QVERIFY(Toast::spawn(m_screen, u"where"_s, 3000, 290, 90, u"#AAD7CE"_s, x, y).ok());
    QCOMPARE(toastsOf(m_screen).first()->pos(), expected);
}

void TestAlerts::toastWithXAndNoYIsRefused() {
    // x is given and y left out, the one combination that is an error instead of falling back to
    // the centre.
    const auto r = Toast::spawn(m_screen, u"x only"_s, 3000, 290, 90, u"#AAD7CE"_s, 40.0);
    QVERIFY(!r.ok());
    QCOMPARE(r.error(), u"Toast : 'Y' attribute also needs to be specified"_s);
    QVERIFY(toastsOf(m_screen).isEmpty());
    QVERIFY(!Toast::isShown());
    // Nothing is held: the next toast shows.
    QVERIFY(Toast::spawn(m_screen, u"next"_s).ok());
    QCOMPARE(toastsOf(m_screen).size(), 1);
}

void TestAlerts::toastLifecycleWithFades() {
    QVERIFY(Toast::spawn(m_screen, u"fading"_s).ok());
    // The toast deletes itself when its fade-out ends; the QPointer then turns null, which the
    // last wait relies on.
    QPointer<Toast> t = toastsOf(m_screen).first();
    // Created transparent, fading in.
    QVERIFY(t->opacity() < 1.0);
    QTRY_COMPARE_WITH_TIMEOUT(t->opacity(), 1.0, 2000);
    QVERIFY(Toast::isShown());
    // The timer ends the show; the slot frees as the fade-out begins, while the toast is still
    // fully there.
    bool shownAtHide = true;
    double opacityAtHide = 0;
    // The values are sampled inside the signal, as by the time a wait returned the fade would have
    // moved on. Both start at the opposite of what is expected, so a handler that never ran fails
    // the test.
    connect(t, &Toast::hideStarted, this, [&] {
        shownAtHide = Toast::isShown();
        opacityAtHide = t->opacity();
    });
    QSignalSpy hide(t.data(), &Toast::hideStarted);
    QVERIFY(hide.wait(3000));
    QVERIFY(!shownAtHide);
    QCOMPARE(opacityAtHide, 1.0);
    QTRY_VERIFY_WITH_TIMEOUT(t.isNull(), 2000);
    QVERIFY(toastsOf(m_screen).isEmpty());
}

void TestAlerts::toastSpawnedDuringFadeOutGoesBelow() {
    QVERIFY(Toast::spawn(m_screen, u"old"_s).ok());
    QPointer<Toast> old = toastsOf(m_screen).first();
    QPointer<Toast> fresh;
    bool spawned = false;
    bool below = false;
    // Spawned the moment the old one begins its fade-out.
    connect(old, &Toast::hideStarted, this, [&] {
        spawned = Toast::spawn(m_screen, u"new"_s).ok();
        for (Toast *t : toastsOf(m_screen))
            if (t != old)
                fresh = t;
        // Sibling widgets are stacked in the order of children(), later ones on top, so a lower
        // index means further below.
        const QObjectList order = m_screen->children();
        below = fresh && order.indexOf(fresh.data()) < order.indexOf(old.data());
    });
    QTRY_VERIFY_WITH_TIMEOUT(spawned, 3000);
    QVERIFY(fresh);
    QCOMPARE(fresh->label()->text(), u"new"_s);
    QVERIFY(below);
    QTRY_VERIFY_WITH_TIMEOUT(old.isNull(), 3000);
    // The end of the old toast must not take the new one with it. Its 10 ms fade is over well
    // before the 150 ms show of the new one.
    QVERIFY(fresh);
    QVERIFY(!fresh->isHiding());
}

void TestAlerts::shortToastHasNoFades() {
    // At the test clock scale 1000 ms becomes 50 ms.
    QVERIFY(Toast::spawn(m_screen, u"short"_s, 1000).ok());
    QPointer<Toast> t = toastsOf(m_screen).first();
    QCOMPARE(t->opacity(), 1.0);
    QTRY_VERIFY_WITH_TIMEOUT(!Toast::isShown(), 2000);
    // The toast may already be deleted when the wait above returns, so its opacity is checked only
    // if it is still there.
    if (t)
        QCOMPARE(t->opacity(), 0.0); // hidden at once
    QTRY_VERIFY_WITH_TIMEOUT(t.isNull(), 2000);
}

void TestAlerts::toastDyingWithItsScreenFreesTheSlot() {
    // A separate screen, because it is deleted here while m_screen is still needed by cleanup().
    auto *screen = new QWidget(m_window.get());
    QVERIFY(Toast::spawn(screen, u"orphan"_s).ok());
    QVERIFY(Toast::isShown());
    delete screen;
    // Checked with no event loop turn in between: the slot has to free during the deletion, not
    // when the toast's timer would have run out.
    QVERIFY(!Toast::isShown());
}

QTEST_MAIN(TestAlerts)
#include "tst_alerts.moc"

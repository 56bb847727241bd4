// The screen stack: push with payload, pop, pop several, activation, creation, destruction
// policy, tab-bar visibility, transitions and the saved form of a stack.
#include "shell/Transition.h"
#include "shell/View.h"
#include "shell/ViewNavigator.h"
#include "shell/ViewRegistry.h"
#include "utils/AppPaths.h"
#include "valueObjects/CustomContext.h"
#include "valueObjects/CustomDataForView.h"
#include "valueObjects/Examen.h"
#include "valueObjects/RecordJson.h"
#include "valueObjects/RecordTypeRegistry.h"

#include <QJsonDocument>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

using namespace mirelo;
using namespace Qt::StringLiterals;

namespace {

// Counts what the navigator tells it; Auto policy by default.
class CountingView : public View {
    Q_OBJECT
public:
    // Connecting here, before a subclass constructor body runs, puts these counters first in line:
    // Qt calls slots in the order they were connected, so a subclass handler already sees the
    // raised count.
    explicit CountingView(const QString &name = u"VIEW_Counting"_s) {
        setObjectName(name);
        connect(this, &View::viewActivate, this, [this] { ++activations; });
        connect(this, &View::viewDeactivate, this, [this] { ++deactivations; });
        // The payload is copied at the moment of creation, so a test can tell whether it was set
        // before the signal or only afterwards.
        connect(this, &View::creationComplete, this, [this] {
            ++creations;
            payloadAtCreation = data();
        });
        ++instances;
    }
    // Pairs with the increment in the constructor. The count covers the subclasses as well, and
    // cleanup() expects it to be back at zero.
    ~CountingView() override { --instances; }
    int activations = 0;
    int deactivations = 0;
    int creations = 0;
    QVariant payloadAtCreation;
    static inline int instances = 0;
};

// The bottom screen of the stacks in these tests.
class FirstView : public CountingView {
    Q_OBJECT
public:
    FirstView()
        : CountingView(u"VIEW_First"_s) {}
};

// Keeps the default policy. Its own meta-object is what lets qobject_cast tell it from the other
// counting screens.
class AutoView : public CountingView {
    Q_OBJECT
public:
    AutoView()
        : CountingView(u"VIEW_Auto"_s) {}
};

// Stays alive while covered and keeps what the user typed.
class KeeperView : public CountingView {
    Q_OBJECT
public:
    KeeperView()
        : CountingView(u"VIEW_Keeper"_s) {
        // With this policy the navigator keeps the object while another screen covers it, so the
        // text in the field below survives.
        setDestructionPolicy(DestructionPolicy::Never);
        edit = new QLineEdit(this);
        edit->setObjectName(u"TXT_Typed"_s);
    }
    // Owned by the screen as its child widget; valid only as long as the screen is.
    QLineEdit *edit;
};

class HiddenTabBarView : public CountingView {
    Q_OBJECT
public:
    HiddenTabBarView()
        : CountingView(u"VIEW_NoTabBar"_s) {
        // Runs in the constructor, before a navigator can be listening, so the navigator has to
        // read this state itself when the screen becomes the top one.
        setTabBarVisible(false);
    }
};

// Pushes the next screen from its own first activation, as a screen that forwards at once does.
class ForwardingView : public CountingView {
    Q_OBJECT
public:
    ForwardingView()
        : CountingView(u"VIEW_Forwarding"_s) {
        // The counter's slot was connected earlier and has already run, so the first activation is
        // seen as 1. Without that condition, returning to this screen would push again.
        connect(this, &View::viewActivate, this, [this] {
            if (activations == 1)
                navigator()->pushView(u"VIEW_Auto"_s, u"forwarded"_s);
        });
    }
};

// Builds the kind of payload the tests read back by name: the exam under _examen and the context
// under _context, whose _index is the number given here.
QVariant boardPayload(const QString &examNumber, int index) {
    auto exam = Examen::create();
    exam->set_m_sNumeroExamen(examNumber);
    auto data = CustomDataForView::create(exam, CustomContext::create(index, false, u"samples"_s));
    // Naming RecordPtr stores the pointer under the base type. Otherwise the variant would have
    // the derived pointer's type, and a variant is read back by its type.
    return QVariant::fromValue<RecordPtr>(data);
}

} // namespace

// init() and cleanup() run around each test and also around each data row, so a row always starts
// with instant transitions and ends with the check for leftover screens.
class TestNavigator : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pushByNameSetsPayloadBeforeCreation();
    void pushUnknownNameLeavesStack();
    void activationOncePerBecomingActive();
    void inactiveNavigatorActivatesNothing();
    void popNeverRemovesFirstScreen();
    void popViewsStopsAtFirstScreen_data();
    void popViewsStopsAtFirstScreen();
    void poppedScreenIsDetachedAndDeleted();
    void coveredAutoScreenIsRecreatedWithPayload();
    void coveredKeeperScreenKeepsItsState();
    void pushFromActivationHandler();
    void tabBarVisibilityFollowsActiveScreen();
    void animatedSlideActivatesAtTheEnd_data();
    void animatedSlideActivatesAtTheEnd();
    void saveAndRestoreStackWithPayloads();
    void refusedSavedStacks_data();
    void refusedSavedStacks();

private:
    // The directory is deleted with this object, so as a member it lasts for the whole run.
    QTemporaryDir m_dataDir;
};

void TestNavigator::initTestCase() {
    QVERIFY(m_dataDir.isValid());
    // Points the application's data directory at the temporary one, so the run works apart from
    // real user data.
    AppPaths::setDataDir(m_dataDir.path());
    // Navigators create screens by these names, both on a push and on a restore, so registration
    // must come before the first navigator is built.
    ViewRegistry::registerView<FirstView>(u"VIEW_First"_s);
    ViewRegistry::registerView<AutoView>(u"VIEW_Auto"_s);
    ViewRegistry::registerView<KeeperView>(u"VIEW_Keeper"_s);
    ViewRegistry::registerView<HiddenTabBarView>(u"VIEW_NoTabBar"_s);
    ViewRegistry::registerView<ForwardingView>(u"VIEW_Forwarding"_s);
    // Examen is the only record type given an alias here. The restore test relies on that to see
    // both a typed record and one that comes back as plain named fields.
    RecordTypeRegistry::registerClassAlias(u"Examen"_s);
}

void TestNavigator::init() {
    // Lets a push or pop finish before the call returns. It is set before each test because the
    // animated one turns it off.
    Transition::setInstant(true);
}

void TestNavigator::cleanup() {
    // Screens are removed with deferred deletion, which needs an event loop or this explicit
    // delivery. The tests' navigators are local and already gone, so a count above zero afterwards
    // means a leaked screen.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(CountingView::instances, 0);
}

void TestNavigator::pushByNameSetsPayloadBeforeCreation() {
    ViewNavigator nav(u"VIEW_First"_s);
    nav.setActive(true);
    QCOMPARE(nav.length(), 1);
    QCOMPARE(nav.activeView()->viewName(), u"VIEW_First"_s);

    auto *v = qobject_cast<AutoView *>(nav.pushView(u"VIEW_Auto"_s, boardPayload(u"E1"_s, 4)));
    QVERIFY(v);
    QCOMPARE(nav.length(), 2);
    QCOMPARE(nav.activeView(), v);
    QCOMPARE(v->navigator(), &nav);
    QCOMPARE(v->creations, 1);
    // Looks at the copy taken during creation. Reading data() now would also succeed if the
    // payload had arrived too late.
    QVERIFY(v->payloadAtCreation.isValid());
    auto ctx = NamedFields::record(v->field(u"_context"_s));
    QVERIFY(ctx);
    QCOMPARE(ctx->value(u"_index"), QVariant(4));
    QCOMPARE(v->activations, 1);
    QVERIFY(v->isActive());
    QVERIFY(!nav.firstView()->isActive());
}

void TestNavigator::pushUnknownNameLeavesStack() {
    ViewNavigator nav(u"VIEW_First"_s);
    nav.setActive(true);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"unknown screen"_s));
    QVERIFY(!nav.pushView(u"VIEW_Nowhere"_s));
    QCOMPARE(nav.length(), 1);
    // A refused push must not leave the old top deactivated.
    QVERIFY(nav.activeView()->isActive());
}

void TestNavigator::activationOncePerBecomingActive() {
    ViewNavigator nav(u"VIEW_First"_s);
    // The plain cast is valid because the registered screens all derive from CountingView.
    auto *first = static_cast<CountingView *>(nav.firstView());
    // Creation happens while the navigator is being built, activation only once the navigator
    // itself becomes active.
    QCOMPARE(first->creations, 1);
    QCOMPARE(first->activations, 0);
    nav.setActive(true);
    // The repeated call must change nothing, hence one activation below.
    nav.setActive(true);
    QCOMPARE(first->activations, 1);

    auto *second = static_cast<CountingView *>(nav.pushView(u"VIEW_Keeper"_s));
    QCOMPARE(first->deactivations, 1);
    QCOMPARE(second->activations, 1);

    // Leaving the tab and coming back activates the top again, once.
    nav.setActive(false);
    QCOMPARE(second->deactivations, 1);
    nav.setActive(true);
    QCOMPARE(second->activations, 2);
    QCOMPARE(first->activations, 1);

    // The bottom screen has to return as the same object, with a second activation but no second
    // creation. Reading second after the pop is possible because its deletion waits for the event
    // loop, which does not run in between.
    QVERIFY(nav.popView());
    QCOMPARE(second->deactivations, 2);
    QCOMPARE(first->activations, 2);
    QCOMPARE(first->creations, 1);
}

// Creation and activation are separate: a push onto an inactive navigator completes the new
// screen, and activating the navigator later catches up on the activation.
void TestNavigator::inactiveNavigatorActivatesNothing() {
    ViewNavigator nav(u"VIEW_First"_s);
    auto *v = static_cast<CountingView *>(nav.pushView(u"VIEW_Auto"_s));
    QCOMPARE(v->activations, 0);
    QCOMPARE(v->creations, 1);
    nav.setActive(true);
    QCOMPARE(v->activations, 1);
}

void TestNavigator::popNeverRemovesFirstScreen() {
    ViewNavigator nav(u"VIEW_First"_s);
    nav.setActive(true);
    View *first = nav.firstView();
    QVERIFY(!nav.popView());
    // The return value is the number of screens really removed, so 0 here although 5 were asked
    // for.
    QCOMPARE(nav.popViews(5), 0);
    QCOMPARE(nav.length(), 1);
    QCOMPARE(nav.activeView(), first);
    QVERIFY(first->isActive());
}

// The expected count is the asked one limited to the range from 0 to the number pushed: 4 asked of
// 2 gives 2, and -1 gives 0. The first screen is not part of pushed.
void TestNavigator::popViewsStopsAtFirstScreen_data() {
    QTest::addColumn<int>("pushed");
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("popped");
    QTest::newRow("pop one of three") << 3 << 1 << 1;
    QTest::newRow("pop two of three") << 3 << 2 << 2;
    QTest::newRow("pop all three") << 3 << 3 << 3;
    QTest::newRow("pop more than there are") << 2 << 4 << 2;
    QTest::newRow("pop zero") << 2 << 0 << 0;
    QTest::newRow("pop a negative count") << 2 << -1 << 0;
}

void TestNavigator::popViewsStopsAtFirstScreen() {
    QFETCH(int, pushed);
    QFETCH(int, asked);
    QFETCH(int, popped);
    ViewNavigator nav(u"VIEW_First"_s);
    nav.setActive(true);
    for (int i = 0; i < pushed; ++i)
        nav.pushView(u"VIEW_Auto"_s, i);
    QCOMPARE(nav.popViews(asked), popped);
    QCOMPARE(nav.length(), 1 + pushed - popped);
    // Each screen's payload is its loop index. Three pushed and one popped leave 0 and 1, so the
    // top holds 3 - 1 - 1 = 1. With all of them popped the first screen is on top, which has no
    // payload.
    QCOMPARE(nav.activeView()->data(), pushed - popped == 0 ? QVariant() : QVariant(pushed - popped - 1));
    QVERIFY(nav.activeView()->isActive());
    // The navigator is never shown here, so isVisible() would be false for any child.
    // isVisibleTo() tells whether the screen would appear if the navigator did.
    QVERIFY(nav.activeView()->isVisibleTo(&nav));
}

void TestNavigator::poppedScreenIsDetachedAndDeleted() {
    ViewNavigator nav(u"VIEW_First"_s);
    nav.setActive(true);
    // QPointer turns null when the object dies. That lets the test show both halves: detached at
    // once, deleted only when events are processed.
    QPointer<View> v = nav.pushView(u"VIEW_Auto"_s);
    QVERIFY(nav.popView());
    QVERIFY(v);
    QCOMPARE(v->navigator(), nullptr);
    QVERIFY(!v->isActive());
    QTRY_VERIFY_WITH_TIMEOUT(v.isNull(), 2000);
}

void TestNavigator::coveredAutoScreenIsRecreatedWithPayload() {
    ViewNavigator nav(u"VIEW_First"_s);
    nav.setActive(true);
    QPointer<View> board = nav.pushView(u"VIEW_Auto"_s, boardPayload(u"E7"_s, 2));
    // The payload is taken now because the screen holding it is about to be deleted.
    const RecordPtr payload = NamedFields::record(board->data());
    nav.pushView(u"VIEW_Keeper"_s);
    QTRY_VERIFY_WITH_TIMEOUT(board.isNull(), 2000);
    // The stack entry outlives its screen: the object is gone, but the name remains, and with the
    // payload that is enough to build the screen again.
    QCOMPARE(nav.viewAt(1), nullptr);
    QCOMPARE(nav.viewNameAt(1), u"VIEW_Auto"_s);

    QVERIFY(nav.popView());
    auto *again = qobject_cast<AutoView *>(nav.activeView());
    QVERIFY(again);
    QCOMPARE(again->creations, 1);
    QCOMPARE(again->activations, 1);
    // The same payload object comes back: the screens of one exam share their records.
    QCOMPARE(NamedFields::record(again->data()), payload);
}

void TestNavigator::coveredKeeperScreenKeepsItsState() {
    ViewNavigator nav(u"VIEW_First"_s);
    nav.setActive(true);
    auto *keeper = static_cast<KeeperView *>(nav.pushView(u"VIEW_Keeper"_s));
    keeper->edit->setText(u"typed"_s);
    nav.pushView(u"VIEW_Auto"_s);
    // Carries out pending deletions first, so a keeper wrongly marked for deletion would be gone
    // before the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(nav.viewAt(1), keeper);
    QVERIFY(!keeper->isVisibleTo(&nav));
    QVERIFY(nav.popView());
    QCOMPARE(nav.activeView(), keeper);
    QCOMPARE(keeper->edit->text(), u"typed"_s);
    QCOMPARE(keeper->creations, 1);
    QCOMPARE(keeper->activations, 2);
}

void TestNavigator::pushFromActivationHandler() {
    ViewNavigator nav(u"VIEW_First"_s);
    nav.setActive(true);
    // The inner push runs while this call is still in progress, yet the call returns the
    // forwarding screen and not the new top. That screen is already covered, but still readable,
    // since deferred deletion has had no chance to run.
    auto *fwd = static_cast<CountingView *>(nav.pushView(u"VIEW_Forwarding"_s));
    QCOMPARE(nav.length(), 3);
    QCOMPARE(nav.activeView()->viewName(), u"VIEW_Auto"_s);
    QCOMPARE(nav.activeView()->data(), QVariant(u"forwarded"_s));
    QVERIFY(nav.activeView()->isActive());
    QCOMPARE(fwd->activations, 1);
    QCOMPARE(fwd->deactivations, 1);
    QVERIFY(!fwd->isActive());
}

void TestNavigator::tabBarVisibilityFollowsActiveScreen() {
    ViewNavigator nav(u"VIEW_First"_s);
    nav.setActive(true);
    // The last() calls below need at least one recorded signal, so each follows a change that has
    // to emit one.
    QSignalSpy spy(&nav, &ViewNavigator::tabBarVisibleChanged);
    QVERIFY(nav.tabBarVisible());
    View *hidden = nav.pushView(u"VIEW_NoTabBar"_s);
    QVERIFY(!nav.tabBarVisible());
    QCOMPARE(spy.last().first().toBool(), false);
    hidden->setTabBarVisible(true);
    QCOMPARE(spy.last().first().toBool(), true);
    // Hides the bar again so that the pop has something to restore; left visible, the final checks
    // would pass without any change.
    hidden->setTabBarVisible(false);
    nav.popView();
    QVERIFY(nav.tabBarVisible());
    QCOMPARE(spy.last().first().toBool(), true);
}

void TestNavigator::animatedSlideActivatesAtTheEnd_data() {
    QTest::addColumn<SlideTransition::Direction>("direction");
    // The offset is opposite to the movement: a slide to the left brings the new screen in from
    // the right. The numbers match the 320 by 480 size the test gives the navigator.
    QTest::addColumn<QPoint>("enteringFrom");
    QTest::newRow("left") << SlideTransition::Direction::Left << QPoint(320, 0);
    QTest::newRow("right") << SlideTransition::Direction::Right << QPoint(-320, 0);
    QTest::newRow("up") << SlideTransition::Direction::Up << QPoint(0, 480);
    QTest::newRow("down") << SlideTransition::Direction::Down << QPoint(0, -480);
}

void TestNavigator::animatedSlideActivatesAtTheEnd() {
    QFETCH(SlideTransition::Direction, direction);
    QFETCH(QPoint, enteringFrom);
    Transition::setInstant(false);
    ViewNavigator nav(u"VIEW_First"_s);
    nav.resize(320, 480);
    // Without showing the navigator, isVisible() on the first screen would be false anyway and the
    // check after the slide would prove nothing.
    nav.show();
    nav.setActive(true);
    // A local object passed by pointer and used for two pushes, so it stays owned by the test and
    // has to be reusable after it has finished.
    SlideTransition slide(direction);
    QCOMPARE(slide.duration(), 300);
    View *first = nav.firstView();
    auto *v = static_cast<CountingView *>(nav.pushView(u"VIEW_Keeper"_s, {}, &slide));
    QVERIFY(slide.isRunning());
    QCOMPARE(v->activations, 0);
    // The new screen starts on the side it enters from and moves towards the origin.
    const QPoint start = v->pos();
    // Only the side is checked, not the exact distance: a start of (300, 0) against (320, 0) gives
    // 96000, while a start on the opposite side gives a negative product.
    QVERIFY2(QPoint::dotProduct(start, enteringFrom) > 0,
             qPrintable(u"start %1,%2"_s.arg(start.x()).arg(start.y())));
    QTRY_COMPARE_WITH_TIMEOUT(v->activations, 1, 3000);
    QCOMPARE(v->pos(), QPoint(0, 0));
    QVERIFY(!first->isVisible());

    // Popping during a running slide first finishes it.
    nav.pushView(u"VIEW_Auto"_s, {}, &slide);
    // Guards the next step: had the slide already ended, the pop would not test an interruption.
    QVERIFY(slide.isRunning());
    QVERIFY(nav.popView());
    QVERIFY(!slide.isRunning());
    QCOMPARE(nav.activeView(), v);
    QCOMPARE(v->activations, 2);
}

void TestNavigator::saveAndRestoreStackWithPayloads() {
    // Declared outside the block so that it outlives the first navigator. The second one then
    // works from the saved data alone and cannot borrow live screens or records.
    QJsonArray saved;
    {
        ViewNavigator nav(u"VIEW_First"_s);
        nav.setActive(true);
        nav.pushView(u"VIEW_Keeper"_s,
                     QVariantMap{{u"firstCall"_s, false}, {u"modeRecherche"_s, u"MODE_DOSSIER"_s}});
        nav.pushView(u"VIEW_Auto"_s, boardPayload(u"E42"_s, 8));
        nav.pushView(u"VIEW_Auto"_s, boardPayload(u"E43"_s, 12));
        saved = nav.saveState();
        // Through the text form, as it goes to disk.
        saved = QJsonDocument::fromJson(QJsonDocument(saved).toJson()).array();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    ViewNavigator nav(u"VIEW_First"_s);
    nav.setActive(true);
    QVERIFY(nav.restoreState(saved).ok());
    // Four, not five: the saved stack replaces the first screen already there instead of being
    // added on top of it.
    QCOMPARE(nav.length(), 4);
    const QStringList names{nav.viewNameAt(0), nav.viewNameAt(1), nav.viewNameAt(2), nav.viewNameAt(3)};
    QCOMPARE(names, (QStringList{u"VIEW_First"_s, u"VIEW_Keeper"_s, u"VIEW_Auto"_s, u"VIEW_Auto"_s}));
    auto *top = static_cast<CountingView *>(nav.activeView());
    QCOMPARE(top->activations, 1);
    QVERIFY(top->isVisibleTo(&nav));
    // An unregistered record comes back as named fields; the registered exam as an Examen.
    const QVariant context = top->field(u"_context"_s);
    // 12 belongs to the last board pushed; the covered one below it has 8, so a mix-up of the
    // order would show.
    QCOMPARE(NamedFields::field(context, u"_index"_s), QVariant(12));
    const RecordPtr exam = NamedFields::record(top->field(u"_examen"_s));
    QVERIFY(exam);
    QVERIFY(recordCast<Examen>(exam));
    QCOMPARE(exam->value(u"m_sNumeroExamen"), QVariant(u"E43"_s));
    QCOMPARE(nav.viewAt(1)->field(u"modeRecherche"_s), QVariant(u"MODE_DOSSIER"_s));
    QCOMPARE(nav.viewAt(1)->field(u"firstCall"_s), QVariant(false));
    // Covered screens obey their policy after a restore as after a push.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Index 1 is the keeper and still has its object, index 2 follows the default policy and has
    // lost it. The pop that follows must rebuild it from its restored payload, with index 8.
    QVERIFY(nav.viewAt(1));
    QVERIFY(!nav.viewAt(2));
    QVERIFY(nav.popView());
    QCOMPARE(NamedFields::field(nav.activeView()->field(u"_context"_s), u"_index"_s), QVariant(8));
}

void TestNavigator::refusedSavedStacks_data() {
    // The second column is only a part of the message to be found in the error, not its full
    // wording.
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("error");
    QTest::newRow("empty stack") << QByteArray("[]") << u"empty"_s;
    QTest::newRow("unknown screen") << QByteArray(
                                           R"([{"view":"VIEW_First"},{"view":"VIEW_Gone","data":null}])")
                                    << u"unknown screen VIEW_Gone"_s;
    // The screen itself is registered; it is refused because a saved stack must start with the
    // navigator's own first screen.
    QTest::newRow("foreign first screen")
        << QByteArray(R"([{"view":"VIEW_Auto","data":null}])") << u"instead of VIEW_First"_s;
    QTest::newRow("entry that is no object")
        << QByteArray(R"([{"view":"VIEW_First"}, 3])") << u"not a screen"_s;
    // The expected text is the screen's name: the error has to say which entry held the unreadable
    // payload.
    QTest::newRow("unknown record type")
        << QByteArray(R"([{"view":"VIEW_First","data":{"$type":"Nothing"}}])") << u"VIEW_First"_s;
}

void TestNavigator::refusedSavedStacks() {
    QFETCH(QByteArray, json);
    QFETCH(QString, error);
    ViewNavigator nav(u"VIEW_First"_s);
    nav.setActive(true);
    // Gives the stack something to lose. Two of the rows start with a valid entry and fail on the
    // second, so a restore that replaced screens as it read would be caught here.
    View *auto1 = nav.pushView(u"VIEW_Keeper"_s, 5);
    const auto result = nav.restoreState(QJsonDocument::fromJson(json).array());
    QVERIFY(!result.ok());
    QVERIFY2(result.error().contains(error), qPrintable(result.error()));
    QCOMPARE(nav.length(), 2);
    // Compares the object itself, so a stack rebuilt with equal names would not pass.
    QCOMPARE(nav.activeView(), auto1);
}

QTEST_MAIN(TestNavigator)
#include "tst_navigator.moc"

// The report viewer: which area shows the report, the text size bounds and the starting size by
// device, the press-and-hold repetition on a manual clock, the slider, and HTML that may not load
// anything.
#include "components/OfflineTextBrowser.h"
#include "components/OfflineTextDocument.h"
#include "shell/DeviceInfo.h"
#include "shell/Transition.h"
#include "shell/ViewNavigator.h"
#include "utils/AppPaths.h"
#include "utils/ManualClock.h"
#include "utils/RepeatingTimer.h"
#include "valueObjects/CustomContext.h"
#include "valueObjects/CustomDataForView.h"
#include "valueObjects/Utils.h"
#include "views/ReportView.h"
#include "wiring/AppWiring.h"

#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSlider>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>
#include <QToolButton>
#include <QtTest>

using namespace mirelo;
using namespace Qt::StringLiterals;

namespace {

// Opens ReportView through a real navigator with a built exam as payload, then drives it by its
// handlers, its child widgets or sent mouse events and reads back the text size, the slider and
// the visible area. Tests that hold a button swap in a ManualClock before the press, so that timer
// ticks happen only when the clock is advanced. Each test builds its own Stack; the screen
// registration, data folder and instant transitions set up in initTestCase are shared, and the
// current device is reset after each row.
ExamenPtr examWithReport(const std::optional<QString> &report, const QString &number = u"4242"_s) {
    auto exam = Examen::create();
    exam->set_m_sNumeroExamen(number);
    exam->set_m_sContenuCompteRendu(report);
    return exam;
}

// The variant is filled as RecordPtr, the base pointer type, because QVariant stores the exact
// type named here and a reader has to ask for that same type.
QVariant payloadFor(const ExamenPtr &exam, bool tabBarVisible = true) {
    return QVariant::fromValue<RecordPtr>(
        CustomDataForView::create(exam, CustomContext::create(0, tabBarVisible, u"samples"_s)));
}

// A navigator with a plain first screen, active, the way a tab holds the report's opener.
struct Stack {
    // Activating the navigator before anything is pushed lets titleAndTabBar find the report
    // already active. The window is not shown here; tests that press with the mouse or look at
    // pixels call show() themselves.
    Stack()
        : nav(new View) {
        nav.resize(480, 800);
        nav.setActive(true);
    }
    ReportView *open(const QVariant &payload) {
        // The cast gives null when the pushed screen is not a ReportView.
        return qobject_cast<ReportView *>(nav.pushView(u"VIEW_Report"_s, payload));
    }
    ViewNavigator nav;
};

} // namespace

class TestReportView : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void markers_data();
    void markers();
    void areaShownFollowsMarkers_data();
    void areaShownFollowsMarkers();
    void demoReportKeepsItsLines();
    void titleAndTabBar();
    void initialSize_data();
    void initialSize();
    void stepsStopAtBounds();
    void sliderSetsSize();
    void shortPressGivesOneStep();
    void holdRepeatsUpToTheBound();
    void slidingOffStopsRepetition();
    void realPointerOnButtons();
    void htmlLoadsNoResource();
    void backPops();

private:
    // Lives as long as the test object, so the folder exists for all the tests and is deleted with
    // it.
    QTemporaryDir m_dataDir;
};

void TestReportView::initTestCase() {
    QVERIFY(m_dataDir.isValid());
    AppPaths::setDataDir(m_dataDir.path());
    // The tests read the view straight after the push, without waiting for an animation.
    Transition::setInstant(true);
    AppWiring::registerScreens();
}

// Qt Test calls this after each test function and each data row. Without it a tablet set by
// initialSize could leak into later tests, which expect to start at 12 and not at 18 or 24.
void TestReportView::cleanup() {
    DeviceInfo::resetCurrent();
}

void TestReportView::markers_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("html");
    const auto row = [](const char *name, const QString &text, bool html) {
        QTest::newRow(name) << text << html;
    };
    row("demo report, no angle bracket", Utils::demoReportText(), false);
    row("lower-case bold", u"Result: <b>normal</b>"_s, true);
    row("lower-case paragraph", u"<p>first</p><p>second</p>"_s, true);
    row("upper-case line break", u"one<BR>two"_s, true);
    row("emphasis", u"<em>x</em>"_s, true);
    row("italic", u"<i>x</i>"_s, true);
    row("underline", u"<u>x</u>"_s, true);
    row("strong", u"<strong>x</strong>"_s, true);
    row("anchor", u"<a href=\"x\">x</a>"_s, true);
    row("body through B", u"<body>text</body>"_s, true);
    row("img through I", u"<img src=\"x.png\">"_s, true);
    row("pre through P", u"<pre>x</pre>"_s, true);
    row("ul through U", u"<ul><li>x</li></ul>"_s, true);
    // Neither the opening nor the closing tag holds a marker, so a report styled only this way
    // counts as plain text and shows its tags.
    row("font tags only", u"<font color=\"red\">x</font>"_s, false);
    row("table tags only", u"<table><tr><td>x</td></tr></table>"_s, false);
    row("span", u"<span>x</span>"_s, false);
    row("div", u"<div>x</div>"_s, false);
    row("heading", u"<h1>x</h1>"_s, false);
    row("s tag is not strong", u"<s>x</s>"_s, false);
    row("space after bracket", u"size < b and < p"_s, false);
    // A marker is the beginning of a tag and not a whole one: "<P" is enough, whatever follows it,
    // and no closing bracket is needed.
    row("comparison written without a space", u"lesion size <Previous exam"_s, true);
    row("less-than before a digit", u"diameter <5 mm"_s, false);
    // A null string takes the plain path.
    row("empty", QString(), false);
}

void TestReportView::markers() {
    QFETCH(QString, text);
    QFETCH(bool, html);
    QCOMPARE(ReportView::fnIsHtmlReport(text), html);
}

void TestReportView::areaShownFollowsMarkers_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("html");
    QTest::newRow("plain") << u"no tags at all"_s << false;
    QTest::newRow("bold") << u"<b>bold</b> text"_s << true;
    QTest::newRow("font only, tags shown as text") << u"<font size=7>big</font>"_s << false;
}

void TestReportView::areaShownFollowsMarkers() {
    QFETCH(QString, text);
    QFETCH(bool, html);
    Stack stack;
    ReportView *view = stack.open(payloadFor(examWithReport(text)));
    QVERIFY(view);
    auto *plain = view->findChild<QPlainTextEdit *>(u"TXTA_Report"_s);
    auto *styled = view->findChild<QTextBrowser *>(u"TXTA_Report_Html"_s);
    QVERIFY(plain && styled);
    // isVisibleTo asks whether the area would show if the view did. The navigator is never shown
    // here, so isVisible would be false for both areas.
    QCOMPARE(plain->isVisibleTo(view), !html);
    QCOMPARE(styled->isVisibleTo(view), html);
    if (html) {
        // No bracket is left once the tags have been read as markup.
        QVERIFY(!styled->toPlainText().contains(u'<'));
    } else {
        // The plain area must keep the text exactly, so "<font size=7>big</font>" stays readable
        // with its tags.
        QCOMPARE(plain->toPlainText(), text);
    }
}

void TestReportView::demoReportKeepsItsLines() {
    Stack stack;
    ReportView *view = stack.open(payloadFor(examWithReport(Utils::demoReportText())));
    auto *plain = view->findChild<QPlainTextEdit *>(u"TXTA_Report"_s);
    QVERIFY(plain->isVisibleTo(view));
    // The plain editor makes one block per line, so with 26 blocks the last line is block 25,
    // checked next.
    QCOMPARE(plain->document()->blockCount(), 26);
    QCOMPARE(plain->document()->findBlockByNumber(25).text().trimmed(), u"Docteur Anne Ferrand"_s);
}

void TestReportView::titleAndTabBar() {
    Stack stack;
    ReportView *view = stack.open(payloadFor(examWithReport(u"x"_s, u"1989021"_s), true));
    QCOMPARE(view->windowTitle(), u"Report X"_s);
    QCOMPARE(view->titleView(), u"#1989021"_s);
    QCOMPARE(view->findChild<QLabel *>(u"LAB_Title"_s)->text(), u"#1989021"_s);
    // Hidden on activation even when the opener showed it.
    QVERIFY(view->isActive());
    QVERIFY(!view->tabBarVisible());
    // The view's own flag and the navigator's are checked separately, since the navigator has to
    // follow the view on top.
    QVERIFY(!stack.nav.tabBarVisible());
}

void TestReportView::initialSize_data() {
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("size");
    QTest::newRow("tablet landscape 2048x1536@264") << u"2048x1536@264"_s << 24;
    QTest::newRow("tablet portrait 1536x2048@264") << u"1536x2048@264"_s << 24;
    QTest::newRow("small tablet landscape 1024x768@132") << u"1024x768@132"_s << 18;
    QTest::newRow("small tablet portrait 768x1024@132") << u"768x1024@132"_s << 18;
    // Same pixels as the large tablet but another density: size alone does not make a tablet, so
    // the phone's 12 applies.
    QTest::newRow("tablet size at another density 1536x2048@326") << u"1536x2048@326"_s << 12;
    QTest::newRow("phone 480x800@160") << u"480x800@160"_s << 12;
}

void TestReportView::initialSize() {
    QFETCH(QString, device);
    QFETCH(int, size);
    // Set before the view is opened, because the starting size depends on the current device.
    DeviceInfo::setCurrent(DeviceInfo::parse(device).value());
    Stack stack;
    ReportView *view = stack.open(payloadFor(examWithReport(u"<b>x</b>"_s)));
    QCOMPARE(view->textSize(), size);
    QCOMPARE(view->findChild<QSlider *>(u"SLIDE_Zoom"_s)->value(), size);
    // The report is HTML, so this area is the hidden one; it must still get the size.
    QCOMPARE(view->findChild<QPlainTextEdit *>(u"TXTA_Report"_s)->font().pointSize(), size);
    QCOMPARE(view->findChild<QTextBrowser *>(u"TXTA_Report_Html"_s)->font().pointSize(), size);
}

void TestReportView::stepsStopAtBounds() {
    Stack stack;
    ReportView *view = stack.open(payloadFor(examWithReport(u"x"_s)));
    auto *slider = view->findChild<QSlider *>(u"SLIDE_Zoom"_s);
    QCOMPARE(view->textSize(), 12);
    view->BTN_ZoomTextMoins_clickHandler();
    // Each press is paired with a release, so that no hold timer is left running between steps.
    view->BTN_ZoomText_mouseUpHandler();
    QCOMPARE(view->textSize(), 12);
    QCOMPARE(slider->value(), 12);
    // Twenty presses lead from 12 to the upper bound, with the slider in step after each one.
    for (int expected = 13; expected <= 32; ++expected) {
        view->BTN_ZoomTextPlus_clickHandler();
        view->BTN_ZoomText_mouseUpHandler();
        QCOMPARE(view->textSize(), expected);
        QCOMPARE(slider->value(), expected);
    }
    view->BTN_ZoomTextPlus_clickHandler();
    view->BTN_ZoomText_mouseUpHandler();
    QCOMPARE(view->textSize(), 32);
    QCOMPARE(slider->value(), 32);
    // Sizes outside 12 to 32 are refused with false. The bounds themselves are allowed, so 12 is
    // accepted even when coming from 32.
    QVERIFY(!view->changeTextSize(33));
    QVERIFY(!view->changeTextSize(11));
    QVERIFY(view->changeTextSize(12));
}

void TestReportView::sliderSetsSize() {
    Stack stack;
    ReportView *view = stack.open(payloadFor(examWithReport(u"x"_s)));
    auto *slider = view->findChild<QSlider *>(u"SLIDE_Zoom"_s);
    slider->setValue(20);
    QCOMPARE(view->textSize(), 20);
    QCOMPARE(view->findChild<QPlainTextEdit *>(u"TXTA_Report"_s)->font().pointSize(), 20);
    // The handler is called directly, because QSlider clamps setValue to its own range. An
    // out-of-range value is ignored and not clamped: 40 leaves the size at 20, not at 32.
    view->SLIDE_Zoom_changeHandler(40);
    QCOMPARE(view->textSize(), 20);
    view->SLIDE_Zoom_changeHandler(5);
    QCOMPARE(view->textSize(), 20);
}

void TestReportView::shortPressGivesOneStep() {
    Stack stack;
    ReportView *view = stack.open(payloadFor(examWithReport(u"x"_s)));
    ManualClock clock;
    // Has to come before the press, so that the timers it starts run on the manual clock.
    view->setClock(&clock);
    view->BTN_ZoomTextPlus_clickHandler();
    QCOMPARE(view->textSize(), 13);
    // One millisecond short of the 600 ms hold interval, the longest press that still counts as
    // short.
    clock.advance(599);
    view->BTN_ZoomText_mouseUpHandler();
    QVERIFY(!view->pressTimer()->isActive());
    QVERIFY(!view->zoomTimer()->isActive());
    QVERIFY(!view->buttonPressed());
    // Long enough for many ticks of either timer, so an unchanged size shows that the release
    // stopped both.
    clock.advance(5000);
    QCOMPARE(view->textSize(), 13);
}

void TestReportView::holdRepeatsUpToTheBound() {
    Stack stack;
    ReportView *view = stack.open(payloadFor(examWithReport(u"x"_s)));
    auto *slider = view->findChild<QSlider *>(u"SLIDE_Zoom"_s);
    QCOMPARE(view->pressTimer()->interval(), 600);
    QCOMPARE(view->zoomTimer()->interval(), 100);
    ManualClock clock;
    view->setClock(&clock);

    view->BTN_ZoomTextPlus_clickHandler();
    QCOMPARE(view->textSize(), 13);
    QVERIFY(view->pressTimer()->isActive());
    QVERIFY(!view->zoomTimer()->isActive());
    // The repeat timer starts at 600, so its first step is due at 700 and 650 falls between the
    // two.
    clock.advance(650);
    QCOMPARE(view->textSize(), 13); // the hold timer ticked at 600 and started the repeat timer
    QVERIFY(view->zoomTimer()->isActive());
    clock.advance(50); // 700 ms
    QCOMPARE(view->textSize(), 14);
    clock.advance(400); // 1100 ms: ticks at 800, 900, 1000, 1100
    QCOMPARE(view->textSize(), 18);
    QCOMPARE(slider->value(), 18);
    // At 1200 the hold timer ticks first and puts the repeat timer back in phase: next step 1300.
    clock.advance(150); // 1250 ms
    QCOMPARE(view->textSize(), 18);
    clock.advance(50); // 1300 ms
    QCOMPARE(view->textSize(), 19);
    // Five steps fit in each 600 ms, the sixth being lost to the restart. From 19 at 1300 ms the
    // bound is reached at 2800 ms; the remaining ticks must not go past it.
    clock.advance(10000);
    QCOMPARE(view->textSize(), 32);
    QCOMPARE(slider->value(), 32);
    view->BTN_ZoomText_mouseUpHandler();

    // The same from the other button, down to the lower bound.
    view->BTN_ZoomTextMoins_clickHandler();
    // The press itself takes 32 to 31, and the repetition covers the other 19 steps.
    clock.advance(10000);
    QCOMPARE(view->textSize(), 12);
    view->BTN_ZoomText_mouseUpHandler();
}

void TestReportView::slidingOffStopsRepetition() {
    Stack stack;
    // The button is pressed with real mouse events at its centre, so the window is shown first.
    stack.nav.show();
    ReportView *view = stack.open(payloadFor(examWithReport(u"x"_s)));
    ManualClock clock;
    view->setClock(&clock);
    auto *plus = view->findChild<QToolButton *>(u"BTN_ZoomTextPlus"_s);
    QTest::mousePress(plus, Qt::LeftButton, {}, plus->rect().center());
    QCOMPARE(view->textSize(), 13);
    // A single advance runs all the ticks due within it: the repetition starts at 600, then 700
    // and 800 take 13 to 15.
    clock.advance(800);
    QCOMPARE(view->textSize(), 15);
    // The finger slides off the button while still down.
    QMouseEvent move(QEvent::MouseMove, QPointF(plus->width() + 40, plus->height() / 2.0),
                     plus->mapToGlobal(QPointF(plus->width() + 40, plus->height() / 2.0)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    // Sent straight to the button with the left button still held and a point 40 pixels past its
    // right edge. Only the position tells the view that the press is over.
    QApplication::sendEvent(plus, &move);
    QVERIFY(!view->buttonPressed());
    clock.advance(2000);
    QCOMPARE(view->textSize(), 15);
    QTest::mouseRelease(plus, Qt::LeftButton, {}, QPoint(plus->width() + 40, 2));

    // A Leave event stops it too.
    view->BTN_ZoomTextPlus_clickHandler();
    QEvent leave(QEvent::Leave);
    // Arrives before the first hold tick, so only the immediate step of this press counts: 15
    // becomes 16 and stays there.
    QApplication::sendEvent(plus, &leave);
    clock.advance(2000);
    QCOMPARE(view->textSize(), 16);
}

void TestReportView::realPointerOnButtons() {
    Stack stack;
    stack.nav.show();
    ReportView *view = stack.open(payloadFor(examWithReport(u"x"_s)));
    ManualClock clock;
    view->setClock(&clock);
    auto *minus = view->findChild<QToolButton *>(u"BTN_ZoomTextMoins"_s);
    // Starts away from the lower bound, where a step down would not show.
    view->changeZoomAndSlider(20);
    QTest::mousePress(minus, Qt::LeftButton, {}, minus->rect().center());
    QCOMPARE(view->textSize(), 19);
    clock.advance(300);
    QTest::mouseRelease(minus, Qt::LeftButton, {}, minus->rect().center());
    QVERIFY(!view->pressTimer()->isActive());
    clock.advance(3000);
    QCOMPARE(view->textSize(), 19);
}

void TestReportView::htmlLoadsNoResource() {
    // A real picture on disk and one in the resources: a browser left to itself would show both.
    QTemporaryDir dir;
    // Pure red serves as a tracer colour that the pixel scan below can recognise.
    QImage red(60, 60, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QString file = dir.filePath(u"red.png"_s);
    QVERIFY(red.save(file));
    const QString html =
        u"<p>Report</p><img src=\"%1\"><img src=\"%2\"><img src=\"red.png\">"
        u"<img src=\"qrc:/icons/next.svg\"><link rel=\"stylesheet\" href=\"%3\">"
        u"<table background=\"%1\" width=\"200\" height=\"80\"><tr><td>cell</td></tr></table>"
        u"<p style=\"background-image: url(%1)\">styled</p>"
        u"<a href=\"http://127.0.0.1:9/x\">link</a>"_s.arg(QUrl::fromLocalFile(file).toString(), file,
                                                           dir.filePath(u"s.css"_s));

    Stack stack;
    stack.nav.show();
    ReportView *view = stack.open(payloadFor(examWithReport(html)));
    auto *styled = view->findChild<OfflineTextBrowser *>(u"TXTA_Report_Html"_s);
    QVERIFY(styled && styled->isVisible());
    // With the folder on the search path even the relative "red.png" could be found. The report
    // was loaded before the path was set, so the HTML is set again.
    styled->setSearchPaths({dir.path()});
    styled->setHtml(html);
    // Grabbing forces layout and painting, so images are requested before the refusals are
    // counted.
    const QImage shot = styled->grab().toImage();
    // Proves that requests were made and turned down; without it the test would also pass if the
    // markup had asked for nothing.
    QVERIFY(styled->offlineDocument()->refusedResources() > 0);
    QVERIFY(!styled->document()->resource(QTextDocument::ImageResource, QUrl::fromLocalFile(file)).isValid());
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            QVERIFY2(shot.pixelColor(x, y) != QColor(Qt::red), "a local picture was drawn");

    // Links are not followed.
    QCOMPARE(styled->openLinks(), false);
    QCOMPARE(styled->openExternalLinks(), false);
}

void TestReportView::backPops() {
    Stack stack;
    ReportView *view = stack.open(payloadFor(examWithReport(u"x"_s)));
    // Becomes null when the view is destroyed, which a raw pointer could not tell.
    QPointer<ReportView> guard(view);
    QCOMPARE(stack.nav.length(), 2);
    view->findChild<QToolButton *>(u"BTN_Back"_s)->click();
    QCOMPARE(stack.nav.length(), 1);
    // Polls with the event loop running, so the view may be deleted a little after the pop.
    QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), 2000);
}

// Creates the QApplication that widgets need, then runs the private slots.
QTEST_MAIN(TestReportView)
#include "tst_reportview.moc"

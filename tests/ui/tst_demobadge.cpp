// The "DEMO" mark: every screen that shows the sample data (the exam list, the board, a series
// viewer, the report) carries it in sight, drawn in its colours, in both languages, as a person
// reaches those screens in demo mode; an exam of a server carries none.
#include "components/DemoBadge.h"
#include "shell/Mirelo.h"
#include "shell/Transition.h"
#include "shell/View.h"
#include "shell/ViewNavigator.h"
#include "skins/Palette.h"
#include "utils/AppPaths.h"
#include "utils/LocalizedStrings.h"
#include "valueObjects/AppSettings.h"
#include "valueObjects/CustomContext.h"
#include "valueObjects/CustomDataForView.h"
#include "valueObjects/Utils.h"
#include "wiring/AppWiring.h"

#include <QAbstractButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace mirelo;
using namespace Qt::StringLiterals;

namespace {

// The badge of the screen, in sight and painted: its text and its red seen on a grab.
QString badgeProblem(View *view) {
    // The result is empty when every check passes. Otherwise it names the first check that failed,
    // and the later ones are not run.
    DemoBadge *badge = DemoBadge::of(view);
    if (!badge || !badge->isVisibleTo(view))
        return u"no badge"_s;
    // The badge's own origin is mapped into the view's coordinates, so the rectangle can be held
    // against the view's and then used as the area to grab.
    const QRect where(badge->mapTo(view, QPoint()), badge->size());
    if (!view->rect().contains(where))
        return u"the badge is out of the screen"_s;
    // On a scaled display the grab can hold more pixels than the rectangle has units, so the count
    // below is measured against the image's own size.
    const QImage shot = view->grab(where).toImage();
    const QColor red = Palette::color(Palette::demoBadge);
    int reds = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            reds += shot.pixelColor(x, y) == red;
    // Red must fill at least a quarter of the badge, which leaves room for the letters and their
    // blended edges, since only exact matches count. In a 60 x 20 shot (1200 pixels), 300 reds
    // pass and 299 fail, as 299 * 4 = 1196.
    if (reds * 4 < shot.width() * shot.height())
        return u"the badge is not drawn (%1 red pixels)"_s.arg(reds);
    // The expected text is looked up at each call, so a badge still in the former language after a
    // switch is reported.
    if (badge->text() != LocalizedStrings::text("UI_DEMO_BADGE"))
        return u"the badge reads %1"_s.arg(badge->text());
    return {};
}

} // namespace

class TestDemoBadge : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void everyDemoScreenIsMarked_data();
    void everyDemoScreenIsMarked();
    void aServersExamIsNotMarked();

private:
    QTemporaryDir m_dataDir;
};

void TestDemoBadge::initTestCase() {
    AppWiring::install();
    QVERIFY(m_dataDir.isValid());
    AppPaths::setDataDir(m_dataDir.path());
    Transition::setInstant(true);
}

void TestDemoBadge::everyDemoScreenIsMarked_data() {
    // The values are the language indexes themselves; the test gets the other language as 1 -
    // language, which works only for 0 and 1.
    QTest::addColumn<int>("language");
    QTest::newRow("English") << 0;
    QTest::newRow("French") << 1;
}

void TestDemoBadge::everyDemoScreenIsMarked() {
    QFETCH(int, language);
    AppSettings::setILanguageIndex(language);
    AppSettings::setBDemoMode(true);
    // A failed check returns from the test early; the guard still turns demo mode off for the test
    // that follows.
    auto demoOff = qScopeGuard([] { AppSettings::setBDemoMode(false); });
    // Removed before the application is built, so a row does not start from a state saved earlier.
    QFile::remove(Mirelo::savedStatePath());
    Mirelo app;
    app.resize(480, 800);
    app.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app));
    auto click = [](View *view, const char *name) {
        auto *b = view->findChild<QAbstractButton *>(QString::fromLatin1(name));
        QVERIFY2(b && b->isEnabled(), name);
        QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
    };
    // Problems are gathered rather than failed at once, so one run reports each badly marked
    // screen by name.
    QStringList problems;
    auto look = [&](ViewNavigator *tab, const QString &name) {
        QTRY_COMPARE(tab->activeView()->viewName(), name);
        // Lets pending events run, such as layout and painting, before the badge is looked at.
        QTest::qWait(20);
        if (const QString p = badgeProblem(tab->activeView()); !p.isEmpty())
            problems << name + u": "_s + p;
    };
    // The sign-in screens are no demo screens.
    QVERIFY(!DemoBadge::of(app.VIEWTAB_Study->activeView()));

    app.setSelectedTab(app.VIEWTAB_Doctor);
    click(app.VIEWTAB_Doctor->activeView(), "BTN_Connexion");
    look(app.VIEWTAB_Doctor, u"VIEW_StudySearch"_s);

    app.setSelectedTab(app.VIEWTAB_Study);
    click(app.VIEWTAB_Study->activeView(), "BTN_Connexion");
    look(app.VIEWTAB_Study, u"VIEW_StudyBoard"_s);
    // Each screen is opened from the one before it, so these steps depend on their order.
    click(app.VIEWTAB_Study->activeView(), "IMG_Serie1");
    look(app.VIEWTAB_Study, u"VIEW_SerieContainer"_s);
    click(app.VIEWTAB_Study->activeView(), "BTN_Report");
    look(app.VIEWTAB_Study, u"VIEW_Report"_s);

    // The other language while the screens are open: the badge follows.
    LocalizedStrings::setLanguageIndex(1 - language);
    look(app.VIEWTAB_Study, u"VIEW_Report"_s);
    // Put back before the verdict, because a failing check would leave the function here.
    LocalizedStrings::setLanguageIndex(language);
    QVERIFY2(problems.isEmpty(), qPrintable(u"\n"_s + problems.join(u'\n')));
}

void TestDemoBadge::aServersExamIsNotMarked() {
    QWidget window;
    window.resize(480, 800);
    auto *nav = new ViewNavigator(new View, &window);
    nav->resize(window.size());
    nav->setActive(true);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The exam comes from buildExamDemo, so a badge chosen by the exam's content alone would show
    // up here and fail the test.
    View *board =
        nav->pushView(u"VIEW_StudyBoard"_s,
                      QVariant::fromValue<RecordPtr>(CustomDataForView::create(
                          Utils::buildExamDemo(), CustomContext::create(0, false, u"http://127.0.0.1:9"_s))));
    QVERIFY(board);
    QTest::qWait(20);
    // A badge that exists but is hidden passes as well as none at all.
    QVERIFY(!DemoBadge::of(board) || !DemoBadge::of(board)->isVisibleTo(board));
}

QTEST_MAIN(TestDemoBadge)
#include "tst_demobadge.moc"

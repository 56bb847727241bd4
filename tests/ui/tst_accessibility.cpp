// The accessible tree of every registered screen, in both languages: each control (a button,
// slider, text field, list, toggle, or any widget that takes the keyboard focus) has a name and a
// description, and the name is words for a person rather than the control's code name. Also the
// contrast of the texts drawn on each screen against what lies behind them (WCAG AA).
#include "components/CaptionTextInput.h"
#include "components/ImageArea.h"
#include "components/SpinnerList.h"
#include "components/ZoomableImage.h"
#include "components/ZorvanAlert.h"
#include "components/ZorvanAlertMgr.h"
#include "renderers/ExamListModel.h"
#include "shell/Mirelo.h"
#include "shell/TabBar.h"
#include "shell/Transition.h"
#include "shell/View.h"
#include "shell/ViewNavigator.h"
#include "shell/ViewRegistry.h"
#include "utils/AccessibleNames.h"
#include "utils/AppPaths.h"
#include "utils/FocusRing.h"
#include "utils/ImageAdjustment.h"
#include "utils/KeyboardActivation.h"
#include "utils/LocalizedStrings.h"
#include "utils/Toast.h"
#include "utils/WidgetStyle.h"
#include "valueObjects/AppSettings.h"
#include "valueObjects/Criteria.h"
#include "valueObjects/CustomContext.h"
#include "valueObjects/CustomDataForView.h"
#include "valueObjects/SearchPayload.h"
#include "valueObjects/Utils.h"
#include "views/ReportView.h"
#include "views/SerieContainerView.h"
#include "views/SerieViewerTools.h"
#include "views/StudySearchView.h"
#include "wiring/AppWiring.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QToolButton>
#include <QtTest>

using namespace mirelo;
using namespace Qt::StringLiterals;

namespace {

// The payload each screen is opened with, as the screens that push it would give it.
QVariant payloadFor(const QString &viewName) {
    if (viewName == u"VIEW_StudyBoard"_s || viewName == u"VIEW_SerieContainer"_s ||
        viewName == u"VIEW_Report"_s) {
        return QVariant::fromValue<RecordPtr>(
            CustomDataForView::create(Utils::buildExamDemo(), CustomContext::create(0, true, u"samples"_s)));
    }
    if (viewName == u"VIEW_StudySearch"_s) {
        auto payload = SearchPayload::create();
        payload->set_firstCall(true);
        payload->set_modeRecherche(u"MODE_PRESCRIPTEUR"_s);
        return QVariant::fromValue<RecordPtr>(payload);
    }
    if (viewName == u"VIEW_Search"_s) {
        auto criteria = Criteria::create();
        criteria->set__modeRecherche(u"MODE_PRESCRIPTEUR"_s);
        return QVariant::fromValue<RecordPtr>(criteria);
    }
    return {};
}

bool isControlRole(QAccessible::Role role) {
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::Slider:
    case QAccessible::SpinBox:
    case QAccessible::Dial:
    case QAccessible::EditableText:
    case QAccessible::List:
    case QAccessible::Table:
    case QAccessible::Tree:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::PageTab:
        return true;
    default:
        return false;
    }
}

struct Finding {
    QString path;
    QString problem;
};

QString describe(QAccessibleInterface *iface) {
    QObject *o = iface->object();
    QString what = o ? QString::fromLatin1(o->metaObject()->className()) : u"(item)"_s;
    if (o && !o->objectName().isEmpty())
        what += u" "_s + o->objectName();
    return what;
}

// Walks the tree below iface; every visible control must have a name and a description.
void walk(QAccessibleInterface *iface, const QString &path, QList<Finding> &findings, int &controls) {
    if (!iface || !iface->isValid() || iface->state().invisible)
        return;
    QObject *o = iface->object();
    auto *w = qobject_cast<QWidget *>(o);
    const bool focusable = w && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled();
    // Scroll bars and the viewport pieces are Qt's own: they are named by Qt.
    const bool qtInternal = iface->role() == QAccessible::ScrollBar;
    if (!qtInternal && (isControlRole(iface->role()) || focusable)) {
        ++controls;
        const QString here = path + u" > "_s + describe(iface);
        const QString name = iface->text(QAccessible::Name).trimmed();
        if (name.isEmpty())
            findings.append({here, u"no accessible name"_s});
        else if (o && name == o->objectName())
            findings.append({here, u"the name is the code name"_s});
        if (iface->text(QAccessible::Description).trimmed().isEmpty())
            findings.append({here, u"no accessible description"_s});
    }
    for (int i = 0; i < iface->childCount(); ++i)
        walk(iface->child(i), path + u" > "_s + describe(iface), findings, controls);
}

// Relative luminance and contrast ratio as WCAG 2 defines them.
double luminance(const QColor &c) {
    auto lin = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
}
double contrast(const QColor &a, const QColor &b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The text a label (not a picture) or a button shows; with fields, also what a text field shows
// or its placeholder.
QString shownText(QWidget *w, bool fields) {
    if (auto *label = qobject_cast<QLabel *>(w); label && label->pixmap().isNull())
        return label->text();
    if (auto *button = qobject_cast<QAbstractButton *>(w))
        return button->text();
    if (!fields)
        return {};
    if (auto *edit = qobject_cast<QLineEdit *>(w))
        return edit->text().isEmpty() ? edit->placeholderText() : edit->text();
    if (auto *plain = qobject_cast<QPlainTextEdit *>(w))
        return plain->toPlainText();
    if (auto *rich = qobject_cast<QTextEdit *>(w))
        return rich->toPlainText();
    return {};
}

// The screen drawn with the widget's text made transparent, all else as it was: the pixels that
// differ from the screen as shown are the text's, and what they show then is what lies behind
// the text there. A style sheet rule of the widget's own, matched by a property, beats every
// other rule for its colour.
QImage grabWithoutText(QWidget *screen, QWidget *w) {
    const QString sheet = w->styleSheet();
    const QString hide = u"*[contrastProbe=\"true\"] { color: transparent; }"_s;
    w->setProperty("contrastProbe", true);
    w->setStyleSheet(sheet.isEmpty()        ? hide
                     : sheet.contains(u'{') ? sheet + u'\n' + hide
                                            : u"*[contrastProbe=\"true\"] { "_s + sheet + u" }\n"_s + hide);
    const QImage without = screen->grab().toImage().convertToFormat(QImage::Format_RGB32);
    w->setProperty("contrastProbe", QVariant());
    w->setStyleSheet(sheet);
    return without;
}

// Each visible label and text button as drawn on its screen. The ink is the colour most of the
// text's pixels show (the cores of the strokes; the rest is anti-aliasing), and it must stand out
// from what lies behind every pixel of the text, so that a gradient or a picture behind the text
// counts at its worst. Normal text needs 4.5:1, large text (18 pt, or 14 pt bold) 3:1. Disabled
// controls are exempt, as WCAG has it. A text that cannot be found on the screen fails too.
// With only, just those of its widgets are measured (a toast's text over the screen beneath).
QStringList lowContrastTexts(QWidget *v, int *checked, const QList<QWidget *> &only = {}) {
    QStringList failures;
    const QImage shot = v->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const qreal dpr = shot.devicePixelRatio();
    const QList<QWidget *> widgets = only.isEmpty() ? v->findChildren<QWidget *>() : only;
    for (QWidget *w : widgets) {
        const QString text = shownText(w, false);
        if (text.trimmed().isEmpty() || !w->isVisibleTo(v) || !w->isEnabled() || w->width() < 4)
            continue;
        const QRect area = QRect(w->mapTo(v, QPoint()), w->size()).intersected(v->rect());
        const QRect pixels(area.topLeft() * dpr, area.size() * dpr);
        const QImage without = grabWithoutText(v, w);
        QHash<QRgb, int> inks;
        QHash<QRgb, int> behind;
        for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
            const auto *shown = reinterpret_cast<const QRgb *>(shot.constScanLine(y));
            const auto *bare = reinterpret_cast<const QRgb *>(without.constScanLine(y));
            for (int x = pixels.left(); x <= pixels.right(); ++x) {
                if (shown[x] != bare[x]) {
                    ++inks[shown[x]];
                    ++behind[bare[x]];
                }
            }
        }
        ++*checked;
        const QString what = u"%1 \"%2\""_s.arg(w->objectName(), text.left(30));
        if (inks.isEmpty()) {
            failures << what + u": the text was not found on the screen"_s;
            continue;
        }
        // The ink: of the colours the text shows often enough not to be a stray pixel, the one
        // most unlike what lies behind the text (the rest is anti-aliasing between the two).
        const QRgb usualBehind = std::max_element(behind.cbegin(), behind.cend()).key();
        int textPixels = 0;
        for (int n : std::as_const(inks))
            textPixels += n;
        QRgb ink = 0;
        double inkContrast = 0;
        for (auto it = inks.cbegin(); it != inks.cend(); ++it) {
            const double c = contrast(QColor(it.key()), QColor(usualBehind));
            if (it.value() * 50 >= textPixels && c > inkContrast) {
                inkContrast = c;
                ink = it.key();
            }
        }
        double worst = 21;
        for (auto it = behind.cbegin(); it != behind.cend(); ++it)
            worst = std::min(worst, contrast(QColor(ink), QColor(it.key())));
        const QFontInfo f(w->font());
        const double points = f.pixelSize() * 0.75;
        const bool large = points >= 18 || (points >= 14 && f.bold());
        const double needed = large ? 3.0 : 4.5;
        if (worst < needed)
            failures << what + u": %1:1 (needs %2:1)"_s.arg(worst, 0, 'f', 2).arg(needed);
    }
    return failures;
}

// The drawn text size of every visible widget that shows a text, by its code name.
struct TextSize {
    int pixels = 0;
    bool fillsItsRoom = false; // a one-line text shrunk to fit the width it has
};

QHash<QString, TextSize> textPixelSizes(QWidget *root) {
    QHash<QString, TextSize> sizes;
    const QList<QWidget *> widgets = root->findChildren<QWidget *>();
    for (QWidget *w : widgets) {
        const QString text = shownText(w, true);
        if (text.trimmed().isEmpty() || w->objectName().isEmpty() || !w->isVisibleTo(root))
            continue;
        const bool fills =
            WidgetStyle::shrinksToFit(w) && w->fontMetrics().horizontalAdvance(text) >= w->width() * 0.75;
        sizes.insert(w->objectName(), {QFontInfo(w->font()).pixelSize(), fills});
    }
    return sizes;
}

// Compares the text sizes of a screen at the standard system text size and at a larger one.
// A text that shrinks to fit may grow less, as long as it fills its room and is no smaller
// than before.
QStringList notFollowing(const QHash<QString, TextSize> &standard, const QHash<QString, TextSize> &larger,
                         double factor) {
    QStringList failures;
    for (auto it = standard.cbegin(); it != standard.cend(); ++it) {
        if (!larger.contains(it.key()))
            continue;
        const TextSize now = larger.value(it.key());
        const double ratio = double(now.pixels) / it->pixels;
        const bool fitted = now.fillsItsRoom && now.pixels >= it->pixels;
        if (ratio < factor * 0.9 && !fitted)
            failures << u"%1: %2 px, then %3 px"_s.arg(it.key()).arg(it->pixels).arg(now.pixels);
    }
    return failures;
}

} // namespace

class TestAccessibility : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void everyControlIsNamed_data();
    void everyControlIsNamed();
    void textsHaveEnoughContrast_data();
    void textsHaveEnoughContrast();
    void lowContrastIsFound();
    void disabledToolsLookDisabled();
    void toastIsReadableOverEveryScreen_data();
    void toastIsReadableOverEveryScreen();
    void contrastMeasure();
    void applicationShellIsNamed_data();
    void applicationShellIsNamed();
    void keysCloseTheAlert_data();
    void keysCloseTheAlert();
    void enterOpensTheExamChosenWithArrows();
    void examRowOpensThroughItsAction();
    void enterPressesTheFocusedButton();
    void focusRingFollowsTheKeyboard();
    void focusRingWaitsForTheKeyboard();
    void noRingWhenQtMovesTheFocusOn();
    void tabReachesEveryControl_data();
    void tabReachesEveryControl();
    void tabFollowsReadingOrder_data();
    void tabFollowsReadingOrder();
    void oneLineTextShrinksToItsRoom();
    void textsFollowTheSystemTextSize_data();
    void textsFollowTheSystemTextSize();
    void tabGoesThroughTheWholeWindow();
    void emptyFieldsReadEmptyWithTheirCaptionAsName();
    void tabBarIsATabListMovedByKeys();
    void tabShortcutsFromAnyScreen_data();
    void tabShortcutsFromAnyScreen();
    void focusFollowsEveryMoveOfAnExam();
    void focusStaysOnTheScreenThroughAFailedSignIn();
    void alertIsAnAlertAndGivesTheFocusBack();
    void toastIsANotification();
    void statusAndRolesAreSpoken();
    void viewerKeysZoomPanAndWindow();

private:
    View *open(const QString &viewName);
    QTemporaryDir m_dataDir;
    ViewNavigator *m_nav = nullptr;
    QWidget *m_window = nullptr;
};

void TestAccessibility::initTestCase() {
    QVERIFY(m_dataDir.isValid());
    AppPaths::setDataDir(m_dataDir.path());
    Transition::setInstant(true);
    Toast::setClockScale(0.01);
    AppWiring::registerScreens();
    AccessibleNames::install();
    KeyboardActivation::install();
    FocusRing::install();
    AppSettings::setBDemoMode(true);
}

void TestAccessibility::init() {
    m_window = new QWidget;
    m_window->resize(480, 800);
}

void TestAccessibility::cleanup() {
    ZorvanAlertMgr::alertPopUp()->close();
    delete m_window;
    m_window = nullptr;
    m_nav = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

View *TestAccessibility::open(const QString &viewName) {
    auto *first = new View;
    first->setObjectName(u"VIEW_Opener"_s);
    m_nav = new ViewNavigator(first, m_window);
    m_nav->resize(m_window->size());
    m_nav->setActive(true);
    m_window->show();
    if (!QTest::qWaitForWindowExposed(m_window))
        return nullptr;
    View *v = m_nav->pushView(viewName, payloadFor(viewName));
    // Let the screen settle: demo searches, cached pictures, deferred layouts.
    QTest::qWait(50);
    return v;
}

void TestAccessibility::everyControlIsNamed_data() {
    QTest::addColumn<QString>("view");
    QTest::addColumn<int>("language");
    QStringList names = ViewRegistry::registeredNames();
    names.sort();
    for (const QString &name : std::as_const(names)) {
        QTest::addRow("%s, English", qPrintable(name)) << name << 0;
        QTest::addRow("%s, French", qPrintable(name)) << name << 1;
    }
}

void TestAccessibility::everyControlIsNamed() {
    QFETCH(QString, view);
    QFETCH(int, language);
    AppSettings::setILanguageIndex(language);
    LocalizedStrings::setLanguageIndex(language);
    View *v = open(view);
    QVERIFY(v);
    QList<Finding> findings;
    int controls = 0;
    walk(QAccessible::queryAccessibleInterface(v), view, findings, controls);
    // The alert, when a screen opened one, is part of what the user meets.
    if (ZorvanAlertMgr::alertPopUp()->isVisible())
        walk(QAccessible::queryAccessibleInterface(ZorvanAlertMgr::alertPopUp()), u"alert"_s, findings,
             controls);
    QStringList report;
    for (const Finding &f : std::as_const(findings))
        report << f.path + u": "_s + f.problem;
    QVERIFY2(findings.isEmpty(), qPrintable(u"\n"_s + report.join(u'\n')));
    QVERIFY2(controls > 0 || view == u"VIEW_Opener"_s, "no control found: the walk saw nothing");
}

void TestAccessibility::textsHaveEnoughContrast_data() {
    QTest::addColumn<QString>("view");
    QStringList names = ViewRegistry::registeredNames();
    names.sort();
    for (const QString &name : std::as_const(names))
        QTest::newRow(qPrintable(name)) << name;
}

void TestAccessibility::textsHaveEnoughContrast() {
    QFETCH(QString, view);
    AppSettings::setILanguageIndex(0);
    LocalizedStrings::setLanguageIndex(0);
    View *v = open(view);
    QVERIFY(v);
    int checked = 0;
    QStringList failures = lowContrastTexts(v, &checked);
    // The alert as it opens over this screen.
    ZorvanAlertMgr::open(u"Something went wrong"_s, v, true);
    QTest::qWait(20);
    int inAlert = 0;
    failures += lowContrastTexts(ZorvanAlertMgr::alertPopUp(), &inAlert);
    QVERIFY2(failures.isEmpty(), qPrintable(u"\n"_s + failures.join(u'\n')));
    QVERIFY2(checked > 0, "no text was measured");
    QCOMPARE(inAlert, 2);
}

// On the viewer's dark strips, as drawn: an enabled tool stands out from the strip (3:1, as
// WCAG asks of a control's picture), a disabled one by at most half as much as the faintest
// enabled one, so that it does not look as if it could be pressed. The demo exam's JPEG pictures leave the
// window tools disabled.
void TestAccessibility::disabledToolsLookDisabled() {
    View *v = open(u"VIEW_SerieContainer"_s);
    QVERIFY(v);
    QTest::qWait(50);
    const QImage shot = v->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const qreal dpr = shot.devicePixelRatio();
    // The strongest contrast of a button's pixels with the colour most of it shows (its strip).
    auto standOut = [&](QToolButton *b) {
        const QRect r(b->mapTo(v, QPoint()) * dpr, b->size() * dpr);
        QHash<QRgb, int> counts;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                ++counts[shot.pixel(x, y)];
        const QRgb strip = std::max_element(counts.cbegin(), counts.cend()).key();
        double best = 1;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() >= 4)
                best = std::max(best, contrast(QColor(it.key()), QColor(strip)));
        return best;
    };
    QStringList report;
    QList<std::pair<QString, double>> enabled, disabled;
    for (QToolButton *b : v->findChildren<QToolButton *>()) {
        if (!b->isVisibleTo(v) || b->icon().isNull())
            continue;
        (b->isEnabled() ? enabled : disabled).append({b->objectName(), standOut(b)});
    }
    double weakestEnabled = 21;
    for (const auto &[name, c] : std::as_const(enabled)) {
        weakestEnabled = std::min(weakestEnabled, c);
        if (c < 3.0)
            report << u"%1 enabled: %2:1"_s.arg(name).arg(c, 0, 'f', 2);
    }
    // Disabled: at most half the contrast of the faintest enabled tool.
    for (const auto &[name, c] : std::as_const(disabled))
        if (c > weakestEnabled / 2)
            report << u"%1 disabled yet %2:1 (enabled from %3:1)"_s.arg(name)
                          .arg(c, 0, 'f', 2)
                          .arg(weakestEnabled, 0, 'f', 2);
    QVERIFY2(report.isEmpty(), qPrintable(u"\n"_s + report.join(u'\n')));
    QVERIFY(!enabled.isEmpty());
    QVERIFY2(!disabled.isEmpty(), "no disabled tool was shown");
}

// A toast's text as it is drawn over the screens it shows on: the white exam list, the dark
// board, the sign-in screen's gradient and the black viewer.
void TestAccessibility::toastIsReadableOverEveryScreen_data() {
    QTest::addColumn<QString>("view");
    for (const char *name : {"VIEW_StudySearch", "VIEW_StudyBoard", "VIEW_Study", "VIEW_SerieContainer"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestAccessibility::toastIsReadableOverEveryScreen() {
    QFETCH(QString, view);
    AppSettings::setILanguageIndex(1);
    LocalizedStrings::setLanguageIndex(1);
    View *v = open(view);
    QVERIFY(v);
    Toast::setClockScale(1.0);
    auto fast = qScopeGuard([] { Toast::setClockScale(0.01); });
    QVERIFY(Toast::spawn(v, LocalizedStrings::text("INFO_LAST_SERIE")).ok());
    auto *toast = v->findChild<Toast *>();
    QVERIFY(toast);
    QTRY_COMPARE_WITH_TIMEOUT(toast->opacity(), 1.0, 2000);
    int checked = 0;
    const QStringList failures = lowContrastTexts(v, &checked, {toast->label()});
    delete toast;
    QVERIFY2(failures.isEmpty(), qPrintable(u"\n"_s + failures.join(u'\n')));
    QCOMPARE(checked, 1);
}

// The measure on a screen of our own: light gray on white is found, black on white passes, and
// white on a gradient that is dark only away from the text is found too.
void TestAccessibility::lowContrastIsFound() {
    QWidget screen;
    screen.resize(300, 150);
    screen.setStyleSheet(u"background: white;"_s);
    auto *pale = new QLabel(u"Pale text"_s, &screen);
    pale->setObjectName(u"LAB_Pale"_s);
    pale->setStyleSheet(u"color: #aaaaaa;"_s);
    pale->setGeometry(0, 0, 300, 40);
    auto *dark = new QLabel(u"Dark text"_s, &screen);
    dark->setObjectName(u"LAB_Dark"_s);
    dark->setStyleSheet(u"color: #222222;"_s);
    dark->setGeometry(0, 50, 300, 40);
    auto *onGradient = new QLabel(u"Text on a gradient"_s, &screen);
    onGradient->setObjectName(u"LAB_OnGradient"_s);
    onGradient->setStyleSheet(u"QLabel { color: #ffffff; background: qlineargradient(x1:0, y1:0, x2:0, "
                              u"y2:1, stop:0 #000000, stop:0.3 #000000, stop:0.5 #b0b0b0, stop:0.7 "
                              u"#000000, stop:1 #000000); }"_s);
    onGradient->setAlignment(Qt::AlignCenter);
    onGradient->setGeometry(0, 100, 300, 40);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    int checked = 0;
    const QStringList failures = lowContrastTexts(&screen, &checked);
    QCOMPARE(checked, 3);
    QVERIFY2(failures.size() == 2, qPrintable(failures.join(u'\n')));
    QVERIFY2(failures.at(0).startsWith(u"LAB_Pale"_s) || failures.at(1).startsWith(u"LAB_Pale"_s),
             qPrintable(failures.join(u'\n')));
    QVERIFY2(failures.at(0).startsWith(u"LAB_OnGradient"_s) || failures.at(1).startsWith(u"LAB_OnGradient"_s),
             qPrintable(failures.join(u'\n')));
}

// The measure itself, on colours whose ratios are known.
void TestAccessibility::contrastMeasure() {
    QCOMPARE(qRound(contrast(Qt::white, Qt::black) * 10), 210);
    QVERIFY(qAbs(contrast(QColor(0x76, 0x76, 0x76), Qt::white) - 4.54) < 0.01);
    QVERIFY(contrast(QColor(0x77, 0x77, 0x77), Qt::white) < 4.5);
}

void TestAccessibility::applicationShellIsNamed_data() {
    QTest::addColumn<int>("language");
    QTest::newRow("English") << 0;
    QTest::newRow("French") << 1;
}

// The whole application as it starts: tab bar and the first screen of the selected tab.
void TestAccessibility::applicationShellIsNamed() {
    QFETCH(int, language);
    AppSettings::setILanguageIndex(language);
    Mirelo app;
    app.resize(480, 800);
    app.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app));
    QList<Finding> findings;
    int controls = 0;
    walk(QAccessible::queryAccessibleInterface(&app), u"APP_Mirelo"_s, findings, controls);
    QStringList report;
    for (const Finding &f : std::as_const(findings))
        report << f.path + u": "_s + f.problem;
    QVERIFY2(findings.isEmpty(), qPrintable(u"\n"_s + report.join(u'\n')));
    QVERIFY(controls >= 4); // at least the four tabs
}

void TestAccessibility::keysCloseTheAlert_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Escape") << int(Qt::Key_Escape);
    QTest::newRow("Enter") << int(Qt::Key_Enter);
    QTest::newRow("Return") << int(Qt::Key_Return);
}

void TestAccessibility::keysCloseTheAlert() {
    QFETCH(int, key);
    View *v = open(u"VIEW_Settings"_s);
    QVERIFY(v);
    ZorvanAlertMgr::open(u"Something went wrong"_s, v, true);
    ZorvanAlert *alert = ZorvanAlertMgr::alertPopUp();
    QVERIFY(alert->isOpen());
    // Wherever the focus is: here, on the screen beneath.
    QTest::keyClick(v, Qt::Key(key));
    QVERIFY(!alert->isOpen());
    // A key the alert does not take reaches nothing while it is open.
    ZorvanAlertMgr::open(u"Again"_s, v, true);
    QTest::keyClick(v, Qt::Key_A);
    QVERIFY(alert->isOpen());
    QTest::keyClick(alert, Qt::Key_Escape);
    QVERIFY(!alert->isOpen());
}

// The exam list by keyboard: arrows choose a row, Enter opens it (here the demo exam).
void TestAccessibility::enterOpensTheExamChosenWithArrows() {
    View *v = open(u"VIEW_StudySearch"_s);
    QVERIFY(v);
    auto *list = v->findChild<QAbstractItemView *>(u"ExamList"_s);
    QVERIFY(list);
    QTRY_VERIFY_WITH_TIMEOUT(list->model() && list->model()->rowCount() > 1, 5000);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    QVERIFY(list->currentIndex().isValid());
    QTest::keyClick(list, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(m_nav->activeView()->objectName(), u"VIEW_StudyBoard"_s, 5000);
}

// A reader sees the exam list as a list of rows, each named as the model says, whose one action
// opens its exam (Qt's own rows only had Toggle, which selected without opening).
void TestAccessibility::examRowOpensThroughItsAction() {
    View *v = open(u"VIEW_StudySearch"_s);
    QVERIFY(v);
    auto *list = v->findChild<QAbstractItemView *>(u"ExamList"_s);
    QVERIFY(list);
    QTRY_VERIFY_WITH_TIMEOUT(list->model() && list->model()->rowCount() > 2, 5000);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(list);
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::List);
    QCOMPARE(iface->childCount(), list->model()->rowCount());
    QAccessibleInterface *row = iface->child(2);
    QVERIFY(row);
    QCOMPARE(iface->child(2), row);
    QCOMPARE(iface->indexOfChild(row), 2);
    QCOMPARE(row->parent(), iface);
    QCOMPARE(row->role(), QAccessible::ListItem);
    const QModelIndex index = list->model()->index(2, 0);
    QCOMPARE(row->text(QAccessible::Name), index.data(Qt::AccessibleTextRole).toString());
    QCOMPARE(row->text(QAccessible::Description), index.data(Qt::AccessibleDescriptionRole).toString());
    QVERIFY(row->text(QAccessible::Name).count(u',') >= 3);
    // The row is where it is painted, so a reader's pointer finds it there.
    const QRect place = row->rect();
    QVERIFY(!place.isEmpty());
    QCOMPARE(iface->childAt(place.center().x(), place.center().y()), row);
    // The focus the arrows move is the row's.
    list->setFocus();
    QTRY_VERIFY(list->hasFocus());
    list->setCurrentIndex(list->model()->index(0, 0));
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(iface->focusChild(), iface->child(1));
    QVERIFY(iface->child(1)->state().focused);
    QVERIFY(!row->state().focused);

    QAccessibleActionInterface *action = row->actionInterface();
    QVERIFY(action);
    QCOMPARE(action->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    LocalizedStrings::setLanguageIndex(1);
    QCOMPARE(action->localizedActionName(QAccessibleActionInterface::pressAction()), u"Ouvrir"_s);
    LocalizedStrings::setLanguageIndex(0);
    QCOMPARE(action->localizedActionName(QAccessibleActionInterface::pressAction()), u"Open"_s);
    action->doAction(QAccessibleActionInterface::pressAction());
    QTRY_COMPARE_WITH_TIMEOUT(m_nav->activeView()->objectName(), u"VIEW_StudyBoard"_s, 5000);
    // The row opened is the one the reader acted on.
    QCOMPARE(list->currentIndex().row(), 2);
}

// Enter presses the button that has the focus, once; while the alert is open it closes the alert
// and presses nothing beneath.
void TestAccessibility::enterPressesTheFocusedButton() {
    auto *report = qobject_cast<ReportView *>(open(u"VIEW_Report"_s));
    QVERIFY(report);
    QApplication::setActiveWindow(m_window);
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    auto *larger = report->findChild<QAbstractButton *>(u"BTN_ZoomTextPlus"_s);
    QVERIFY(larger);
    larger->setFocus(Qt::TabFocusReason);
    const int before = report->textSize();
    QSignalSpy clicked(larger, &QAbstractButton::clicked);
    QTest::keyClick(larger, Qt::Key_Return);
    QVERIFY(clicked.wait(2000));
    QCOMPARE(report->textSize(), before + 1);

    ZorvanAlertMgr::open(u"Something went wrong"_s, report, true);
    QTest::keyClick(larger, Qt::Key_Enter);
    QVERIFY(!ZorvanAlertMgr::alertPopUp()->isOpen());
    QTest::qWait(300);
    QCOMPARE(clicked.size(), 1);
    QCOMPARE(report->textSize(), before + 1);
}

// The ring shows where the focus is while the keyboard is used, follows Tab from control to
// control, is drawn in its amber around the control, and goes at the first click.
void TestAccessibility::focusRingFollowsTheKeyboard() {
    View *v = open(u"VIEW_Settings"_s);
    QVERIFY(v);
    QApplication::setActiveWindow(m_window);
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    v->setFocus(Qt::TabFocusReason);
    QTest::keyClick(v, Qt::Key_Tab);
    QWidget *first = QApplication::focusWidget();
    QVERIFY(first && first != v);
    FocusRing *ring = FocusRing::of(m_window);
    QVERIFY(ring);
    const auto around = [this](QWidget *w) { return QRect(w->mapTo(m_window, QPoint()), w->size()); };
    QTRY_VERIFY_WITH_TIMEOUT(ring->isVisible() && ring->geometry().contains(around(first)), 2000);
    QCOMPARE(ring->target(), first);

    QTest::keyClick(first, Qt::Key_Tab);
    QWidget *second = QApplication::focusWidget();
    QVERIFY(second && second != first);
    QTRY_VERIFY_WITH_TIMEOUT(ring->target() == second && ring->geometry().contains(around(second)), 2000);
    QTRY_VERIFY_WITH_TIMEOUT(ring->isVisible(), 2000);
    // Drawn: amber on the ring's edge, wherever the screen is light or dark.
    QTest::qWait(20);
    const QImage shot = m_window->grab().toImage();
    const QPoint edge = ring->geometry().topLeft() + QPoint(ring->width() / 2, 2);
    const QColor drawn = shot.pixelColor(edge * shot.devicePixelRatio());
    QVERIFY2(drawn.red() > 200 && drawn.green() > 140 && drawn.blue() < 120, qPrintable(drawn.name()));

    auto *field = v->findChild<QWidget *>(u"TXT_Url"_s);
    QVERIFY(field);
    QTest::mouseClick(field, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!ring->isVisible(), 2000);
}

// A touch or mouse user never sees the ring: screen changes move the focus with Tab as the
// reason, which is no key press. The first Tab key brings it.
void TestAccessibility::focusRingWaitsForTheKeyboard() {
    Mirelo app;
    app.resize(480, 800);
    app.show();
    app.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&app));
    FocusRing::install();
    const auto clickTab = [&app](ViewNavigator *tab) {
        QToolButton *button = app.tabBar()->button(int(app.tabs().indexOf(tab)));
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    };
    clickTab(app.VIEWTAB_Settings);
    auto *field = app.VIEWTAB_Settings->firstView()->findChild<QWidget *>(u"TXT_Url"_s);
    QTRY_VERIFY_WITH_TIMEOUT(field->isVisible(), 2000);
    QTest::mouseClick(field, Qt::LeftButton, {}, field->rect().center());
    QCOMPARE(QApplication::focusWidget(), field);
    clickTab(app.VIEWTAB_Doctor);
    clickTab(app.VIEWTAB_Study);
    QTest::qWait(50);
    const FocusRing *ring = FocusRing::of(&app);
    QVERIFY(!ring || !ring->isVisible());
    QWidget *focus = QApplication::focusWidget();
    QVERIFY(focus);
    QTest::keyClick(focus, Qt::Key_Tab);
    QTRY_VERIFY_WITH_TIMEOUT(FocusRing::of(&app) && FocusRing::of(&app)->isVisible(), 2000);
}

// A screen that goes while one of its controls has the focus (a tap on a field, then on another
// tab) makes Qt move the focus on "by Tab" although no key was pressed: no ring then.
void TestAccessibility::noRingWhenQtMovesTheFocusOn() {
    View *v = open(u"VIEW_Settings"_s);
    QVERIFY(v);
    QApplication::setActiveWindow(m_window);
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    auto *field = v->findChild<QWidget *>(u"TXT_Url"_s);
    QVERIFY(field);
    QTest::mouseClick(field, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), field, 2000);
    auto *other = new QLineEdit(m_window);
    other->setObjectName(u"TXT_Other"_s);
    other->show();
    v->hide();
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), other, 2000);
    QTest::qWait(20);
    const FocusRing *ring = FocusRing::of(m_window);
    QVERIFY2(!ring || !ring->isVisible(), "the ring shows although no key was pressed");
    // A key: the ring comes.
    QTest::keyClick(other, Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ring = FocusRing::of(m_window);
    QVERIFY(ring);
    QTRY_VERIFY_WITH_TIMEOUT(ring->isVisible(), 2000);
}

void TestAccessibility::tabReachesEveryControl_data() {
    QTest::addColumn<QString>("view");
    QStringList names = ViewRegistry::registeredNames();
    names.sort();
    for (const QString &name : std::as_const(names))
        QTest::newRow(qPrintable(name)) << name;
}

// Tab, again and again, from the screen: every visible, enabled control that takes the focus by
// Tab is reached, so the screen can be used without a pointer.
void TestAccessibility::tabReachesEveryControl() {
    QFETCH(QString, view);
    View *v = open(view);
    QVERIFY(v);
    QApplication::setActiveWindow(m_window);
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    QSet<QWidget *> wanted;
    QStringList unreachable;
    const QList<QWidget *> widgets = v->findChildren<QWidget *>();
    for (QWidget *w : widgets) {
        if (!w->isVisibleTo(m_window) || !w->isEnabled() || w->focusProxy())
            continue;
        if (w->focusPolicy() & Qt::TabFocus)
            wanted.insert(w);
        else if (qobject_cast<QAbstractButton *>(w))
            unreachable << w->objectName(); // a button the keyboard can never press
    }
    QVERIFY2(unreachable.isEmpty(),
             qPrintable(u"buttons out of the tab chain: "_s + unreachable.join(u", "_s)));
    v->setFocus(Qt::TabFocusReason);
    QSet<QWidget *> reached;
    for (int i = 0; i < 3 * int(wanted.size()) + 5 && reached.size() < wanted.size(); ++i) {
        QWidget *focus = QApplication::focusWidget();
        if (!focus)
            break;
        if (wanted.contains(focus))
            reached.insert(focus);
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    QStringList missed;
    for (QWidget *w : std::as_const(wanted)) {
        if (!reached.contains(w))
            missed << QString::fromLatin1(w->metaObject()->className()) + u' ' + w->objectName();
    }
    QVERIFY2(missed.isEmpty(), qPrintable(missed.join(u", "_s)));
}

void TestAccessibility::tabFollowsReadingOrder_data() {
    tabReachesEveryControl_data();
}

// Tab goes through a screen as it is read: row by row from the top, left to right in a row,
// and back to the start once at the end. Two controls are on one row when they overlap
// vertically by half the smaller height.
void TestAccessibility::tabFollowsReadingOrder() {
    QFETCH(QString, view);
    View *v = open(view);
    QVERIFY(v);
    QApplication::setActiveWindow(m_window);
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    v->setFocus(Qt::TabFocusReason);
    QList<QWidget *> order;
    for (int i = 0; i < 200; ++i) {
        QWidget *focus = QApplication::focusWidget();
        if (!focus || (!order.isEmpty() && focus == order.first()))
            break;
        if (v->isAncestorOf(focus) && !order.contains(focus))
            order << focus;
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    QVERIFY2(order.size() > 2 || view == u"VIEW_Opener"_s, "Tab reached almost nothing");
    const auto rect = [v](QWidget *w) { return QRect(w->mapTo(v, QPoint()), w->size()); };
    QStringList wrong;
    for (qsizetype i = 1; i < order.size(); ++i) {
        const QRect a = rect(order.at(i - 1)), b = rect(order.at(i));
        const int overlap = std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top());
        const bool sameRow = overlap * 2 >= std::min(a.height(), b.height());
        const bool forward = sameRow ? b.left() >= a.left() : b.top() > a.top();
        if (!forward)
            wrong << order.at(i - 1)->objectName() + u" -> "_s + order.at(i)->objectName();
    }
    QVERIFY2(wrong.isEmpty(),
             qPrintable(u"Tab goes back against the reading order: "_s + wrong.join(u", "_s)));
}

// At twice the standard text size, a short title takes the whole new size; a long one shrinks
// to the width it has, but never below its standard size; one that does not fit even at its
// standard size wraps onto more lines at the new size, and goes back to one line when it fits.
void TestAccessibility::oneLineTextShrinksToItsRoom() {
    const QFont standardFont = QApplication::font();
    QWidget bar;
    bar.resize(240, 60);
    auto *shortTitle = new QLabel(u"Exam"_s, &bar);
    auto *longTitle = new QLabel(u"A longer title here"_s, &bar);
    auto *hopeless = new QLabel(u"A title that cannot fit even at its standard size, whatever we do"_s, &bar);
    for (QLabel *l : {shortTitle, longTitle, hopeless}) {
        WidgetStyle::setPixelFont(l, 16, true);
        WidgetStyle::shrinkToFit(l);
    }
    shortTitle->setGeometry(0, 0, 240, 20);
    longTitle->setGeometry(0, 20, 240, 20);
    hopeless->setGeometry(0, 40, 240, 20);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    QFont larger = standardFont;
    larger.setPointSizeF(18);
    QApplication::setFont(larger);
    const auto restore = qScopeGuard([&] { QApplication::setFont(standardFont); });
    QTest::qWait(20);
    QCOMPARE(shortTitle->font().pixelSize(), 32);
    QVERIFY2(longTitle->font().pixelSize() > 16 && longTitle->font().pixelSize() < 32,
             qPrintable(QString::number(longTitle->font().pixelSize())));
    QVERIFY(longTitle->fontMetrics().horizontalAdvance(longTitle->text()) <= 240);
    QCOMPARE(hopeless->font().pixelSize(), 32);
    QVERIFY(hopeless->wordWrap());
    hopeless->setText(u"Fits"_s);
    hopeless->resize(240, 21);
    QTest::qWait(20);
    QVERIFY(!hopeless->wordWrap());
    QVERIFY(!longTitle->wordWrap());
}

void TestAccessibility::textsFollowTheSystemTextSize_data() {
    tabReachesEveryControl_data();
}

// The user asks the system for texts half as large again: every text of the screen grows with
// it, both on the screen already shown and on the screen opened afterwards; the alert too.
void TestAccessibility::textsFollowTheSystemTextSize() {
    QFETCH(QString, view);
    const QFont standardFont = QApplication::font();
    QCOMPARE(standardFont.pointSizeF(), 9.0);
    View *v = open(view);
    QVERIFY(v);
    ZorvanAlertMgr::open(u"Something went wrong"_s, v, true);
    const QHash<QString, TextSize> standard = textPixelSizes(v);
    const QHash<QString, TextSize> standardAlert = textPixelSizes(ZorvanAlertMgr::alertPopUp());
    QVERIFY2(!standard.isEmpty() || view == u"VIEW_Opener"_s, "no text was measured");
    QCOMPARE(standardAlert.size(), 2);

    QFont larger = standardFont;
    larger.setPointSizeF(13.5);
    QApplication::setFont(larger);
    const auto restore = qScopeGuard([&] { QApplication::setFont(standardFont); });
    // The report's text size is the user's choice on the open screen; it starts from the
    // system's text size at the next opening.
    QTest::qWait(20); // the new sizes laid out and drawn
    QHash<QString, TextSize> shown = textPixelSizes(v);
    shown.remove(u"TXTA_Report"_s);
    shown.remove(u"TXTA_Report_Html"_s);
    QStringList failures = notFollowing(standard, shown, 1.5);
    failures += notFollowing(standardAlert, textPixelSizes(ZorvanAlertMgr::alertPopUp()), 1.5);
    QVERIFY2(failures.isEmpty(), qPrintable(u"shown screen:\n"_s + failures.join(u'\n')));

    cleanup();
    init();
    View *reopened = open(view);
    QVERIFY(reopened);
    failures = notFollowing(standard, textPixelSizes(reopened), 1.5);
    QVERIFY2(failures.isEmpty(), qPrintable(u"opened again:\n"_s + failures.join(u'\n')));
}

namespace {
// The widget that has the keyboard focus, where a key lands.
QWidget *focused() {
    return QApplication::focusWidget();
}

// A key pressed on the keyboard: it goes to whatever has the focus.
void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget *target = focused() ? focused() : QApplication::activeWindow();
    QTest::keyClick(target, Qt::Key(key), modifiers);
}

QString focusName() {
    return focused() ? focused()->objectName() : u"(nothing)"_s;
}

bool isTabButton(Mirelo &app, QWidget *w) {
    return app.tabBar()->indexOf(w) >= 0;
}

// A started application, on the Study tab as at the very first start.
struct StartedApp {
    StartedApp() {
        QFile::remove(Mirelo::savedStatePath());
        app.resize(480, 800);
        app.show();
        QApplication::setActiveWindow(&app);
    }
    ~StartedApp() { QFile::remove(Mirelo::savedStatePath()); }
    Mirelo app;
};
} // namespace

// From the start, Tab goes through the sign-in screen and through the tab bar, which is one stop
// (the selected tab), and comes back: nothing is out of reach and nothing traps.
void TestAccessibility::tabGoesThroughTheWholeWindow() {
    StartedApp started;
    Mirelo &app = started.app;
    QVERIFY(QTest::qWaitForWindowActive(&app));
    View *study = app.VIEWTAB_Study->firstView();
    // The first screen starts with the focus on its first field.
    QTRY_COMPARE_WITH_TIMEOUT(focusName(), u"TXT_Identifiant"_s, 2000);
    QVERIFY(study->isAncestorOf(focused()));
    QStringList cycle;
    QWidget *first = focused();
    for (int i = 0; i < 20; ++i) {
        press(Qt::Key_Tab);
        if (focused() == first)
            break;
        cycle << (isTabButton(app, focused()) ? u"tab:"_s : QString()) + focusName();
    }
    QCOMPARE(focused(), first);
    QCOMPARE(cycle, (QStringList{u"TXT_Password"_s, u"BTN_Connexion"_s, u"tab:BTN_VIEWTAB_Study"_s}));
    // Backwards the same way.
    press(Qt::Key_Backtab);
    QCOMPARE(focusName(), u"BTN_VIEWTAB_Study"_s);
    press(Qt::Key_Backtab);
    QCOMPARE(focusName(), u"BTN_Connexion"_s);
}

// A field's caption is what a placeholder is: readers hear it as the field's name, never as its
// text. An empty field reads empty, and the password field is a password field also while its
// caption shows unmasked; what is typed there reads masked.
void TestAccessibility::emptyFieldsReadEmptyWithTheirCaptionAsName() {
    StartedApp started;
    Mirelo &app = started.app;
    QVERIFY(QTest::qWaitForWindowActive(&app));
    QTRY_COMPARE_WITH_TIMEOUT(focusName(), u"TXT_Identifiant"_s, 2000);
    LocalizedStrings::setLanguageIndex(0);
    View *study = app.VIEWTAB_Study->firstView();
    auto *identifier = study->findChild<CaptionTextInput *>(u"TXT_Identifiant"_s);
    auto *password = study->findChild<CaptionTextInput *>(u"TXT_Password"_s);
    QVERIFY(identifier && password);
    QAccessibleInterface *id = QAccessible::queryAccessibleInterface(identifier);
    QAccessibleInterface *pw = QAccessible::queryAccessibleInterface(password);
    QVERIFY(id && pw && id->textInterface() && pw->textInterface());

    // The password field shows its caption, unmasked; readers still meet an empty password field.
    QVERIFY(password->showsCaption());
    QCOMPARE(password->displayedText(), password->caption());
    QCOMPARE(pw->role(), QAccessible::EditableText);
    QVERIFY(pw->state().passwordEdit);
    QVERIFY(pw->state().editable);
    QCOMPARE(pw->text(QAccessible::Value), QString());
    QCOMPARE(pw->textInterface()->characterCount(), 0);
    QCOMPARE(pw->textInterface()->text(0, -1), QString());
    QCOMPARE(pw->text(QAccessible::Name), u"Password"_s);

    // Typed text is the text, the cursor where it is.
    QTest::keyClicks(focused(), u"doc"_s);
    QCOMPARE(id->text(QAccessible::Value), u"doc"_s);
    QCOMPARE(id->textInterface()->characterCount(), 3);
    QCOMPARE(id->textInterface()->cursorPosition(), 3);
    QCOMPARE(id->textInterface()->text(1, 3), u"oc"_s);
    QVERIFY(!id->state().passwordEdit);
    press(Qt::Key_Tab);
    QCOMPARE(focused(), password);
    QTest::keyClicks(focused(), u"se"_s);
    QCOMPARE(pw->textInterface()->characterCount(), 2);
    QVERIFY(!pw->text(QAccessible::Value).contains(u"se"_s));
    QVERIFY(!pw->textInterface()->text(0, -1).contains(u's'));

    // Emptied and left, the identifier shows its caption again and reads empty, named as before.
    identifier->setFocus();
    QTRY_COMPARE(focused(), identifier);
    press(Qt::Key_A, Qt::ControlModifier);
    press(Qt::Key_Backspace);
    press(Qt::Key_Tab);
    QTRY_VERIFY(identifier->showsCaption());
    QVERIFY(!identifier->caption().isEmpty());
    QCOMPARE(identifier->displayedText(), identifier->caption());
    QCOMPARE(id->text(QAccessible::Value), QString());
    QCOMPARE(id->textInterface()->characterCount(), 0);
    QCOMPARE(id->textInterface()->cursorPosition(), 0);
    QCOMPARE(id->text(QAccessible::Name), u"Exam or patient file identifier"_s);
}

// In the tab bar the arrows, Home and End choose the tab and show its screen at once, the focus
// staying in the bar; the selected tab is the bar's only stop. To assistive technologies the bar
// is a page tab list of page tabs, one selected, and a tab's press action shows its screen.
void TestAccessibility::tabBarIsATabListMovedByKeys() {
    StartedApp started;
    Mirelo &app = started.app;
    QVERIFY(QTest::qWaitForWindowActive(&app));
    TabBar *bar = app.tabBar();
    bar->button(0)->setFocus(Qt::TabFocusReason);
    const auto shown = [&app](ViewNavigator *tab) {
        return app.selectedTab() == tab && tab->isVisible() && tab->activeView()->isVisible();
    };
    press(Qt::Key_Right);
    QVERIFY(shown(app.VIEWTAB_Doctor));
    QCOMPARE(focused(), bar->button(1));
    press(Qt::Key_Down);
    QVERIFY(shown(app.VIEWTAB_Radiologist));
    press(Qt::Key_End);
    QVERIFY(shown(app.VIEWTAB_Settings));
    press(Qt::Key_Right); // round to the first
    QVERIFY(shown(app.VIEWTAB_Study));
    press(Qt::Key_Left);
    QVERIFY(shown(app.VIEWTAB_Settings));
    press(Qt::Key_Home);
    QVERIFY(shown(app.VIEWTAB_Study));
    QCOMPARE(focused(), bar->button(0));
    for (int i = 0; i < bar->count(); ++i)
        QCOMPARE(bool(bar->button(i)->focusPolicy() & Qt::TabFocus), i == 0);

    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(bar);
    QCOMPARE(list->role(), QAccessible::PageTabList);
    QVERIFY(!list->text(QAccessible::Name).isEmpty());
    QCOMPARE(list->childCount(), 4);
    for (int i = 0; i < 4; ++i) {
        QAccessibleInterface *tab = list->child(i);
        QCOMPARE(tab->role(), QAccessible::PageTab);
        QCOMPARE(bool(tab->state().selected), i == 0);
        QVERIFY(!tab->state().checkable);
        QCOMPARE(tab->text(QAccessible::Name), bar->button(i)->text());
        QVERIFY(!tab->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    }
    // The press action of the Settings tab shows its screen, and only that tab is selected.
    list->child(3)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QVERIFY(shown(app.VIEWTAB_Settings));
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(bool(list->child(i)->state().selected), i == 3);
        QCOMPARE(bar->button(i)->isChecked(), i == 3);
    }
}

void TestAccessibility::tabShortcutsFromAnyScreen_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    const int ctrl = int(Qt::ControlModifier);
    QTest::newRow("Ctrl+2") << int(Qt::Key_2) << ctrl << 0 << 1;
    QTest::newRow("Ctrl+4") << int(Qt::Key_4) << ctrl << 1 << 3;
    QTest::newRow("Ctrl+1") << int(Qt::Key_1) << ctrl << 3 << 0;
    QTest::newRow("Ctrl+Tab") << int(Qt::Key_Tab) << ctrl << 1 << 2;
    QTest::newRow("Ctrl+Tab, round") << int(Qt::Key_Tab) << ctrl << 3 << 0;
    QTest::newRow("Ctrl+Shift+Tab") << int(Qt::Key_Tab) << (ctrl | int(Qt::ShiftModifier)) << 0 << 3;
    QTest::newRow("Ctrl+Shift+Backtab") << int(Qt::Key_Backtab) << (ctrl | int(Qt::ShiftModifier)) << 2 << 1;
    QTest::newRow("Ctrl+Page Down") << int(Qt::Key_PageDown) << ctrl << 2 << 3;
    QTest::newRow("Ctrl+Page Up") << int(Qt::Key_PageUp) << ctrl << 2 << 1;
}

// With the focus in a screen, the shortcuts change the tab and the focus goes to the new tab's
// screen, on its first control.
void TestAccessibility::tabShortcutsFromAnyScreen() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, from);
    QFETCH(int, to);
    StartedApp started;
    Mirelo &app = started.app;
    QVERIFY(QTest::qWaitForWindowActive(&app));
    app.setSelectedIndex(from);
    app.tabs().at(from)->focusActiveView();
    QVERIFY(app.tabs().at(from)->isAncestorOf(focused()));
    press(key, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(app.selectedIndex(), to);
    QVERIFY2(app.tabs().at(to)->activeView()->isAncestorOf(focused()), qPrintable(focusName()));
    QCOMPARE(app.tabBar()->button(to)->isChecked(), true);
}

// A doctor's whole visit by keyboard, in demo mode: sign-in, list, exam, viewer, report and back;
// each new screen takes the focus on its first useful control and each return gives it back to
// the control that opened the screen left.
void TestAccessibility::focusFollowsEveryMoveOfAnExam() {
    AppSettings::setBBookmarksOnly(false);
    const auto restore = qScopeGuard([] { AppSettings::setBBookmarksOnly(true); });
    StartedApp started;
    Mirelo &app = started.app;
    QVERIFY(QTest::qWaitForWindowActive(&app));
    const auto focusOn = [](const QString &name) { return focusName() == name; };
    press(Qt::Key_2, Qt::ControlModifier);
    QVERIFY(app.VIEWTAB_Doctor->activeView()->isAncestorOf(focused()));
    // Identifier, password, then the button: Enter signs in (demo: straight to the list).
    QTest::keyClicks(focused(), u"doctor"_s);
    press(Qt::Key_Tab);
    QTest::keyClicks(focused(), u"secret"_s);
    press(Qt::Key_Tab);
    QCOMPARE(focusName(), u"BTN_Connexion"_s);
    press(Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(app.activeView()->objectName(), u"VIEW_StudySearch"_s, 3000);
    QTRY_VERIFY2_WITH_TIMEOUT(focusOn(u"ExamList"_s), qPrintable(focusName()), 3000);
    auto *list = qobject_cast<QAbstractItemView *>(focused());
    QCOMPARE(list->currentIndex().row(), 0);
    press(Qt::Key_Down);
    QCOMPARE(list->currentIndex().row(), 1);
    press(Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(app.activeView()->objectName(), u"VIEW_StudyBoard"_s, 3000);
    QTRY_VERIFY2_WITH_TIMEOUT(focusOn(u"IMG_Serie1"_s), qPrintable(focusName()), 3000);
    View *board = app.activeView();
    // The second series, with Tab then Space.
    press(Qt::Key_Tab);
    QCOMPARE(focusName(), u"IMG_Serie2"_s);
    press(Qt::Key_Space);
    QTRY_COMPARE_WITH_TIMEOUT(app.activeView()->objectName(), u"VIEW_SerieContainer"_s, 3000);
    View *viewer = app.activeView();
    QTRY_COMPARE_WITH_TIMEOUT(focused(), static_cast<QWidget *>(viewer), 3000);
    press(Qt::Key_Escape);
    QTRY_COMPARE_WITH_TIMEOUT(app.activeView(), board, 3000);
    QTRY_VERIFY2_WITH_TIMEOUT(focusOn(u"IMG_Serie2"_s), qPrintable(focusName()), 3000);
    // The report, by its button; Escape comes back to the button.
    QWidget *reportButton = board->findChild<QWidget *>(u"BTN_Report"_s);
    for (int i = 0; i < 12 && focused() != reportButton; ++i)
        press(Qt::Key_Tab);
    QCOMPARE(focused(), reportButton);
    press(Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(app.activeView()->objectName(), u"VIEW_Report"_s, 3000);
    QVERIFY2(app.activeView()->isAncestorOf(focused()), qPrintable(focusName()));
    press(Qt::Key_Escape);
    QTRY_COMPARE_WITH_TIMEOUT(app.activeView(), board, 3000);
    QTRY_COMPARE_WITH_TIMEOUT(focused(), reportButton, 3000);
    // Back from the board: the list, on the exam that was opened.
    QWidget *back = board->findChild<QWidget *>(u"BTN_BackBoard"_s);
    for (int i = 0; i < 12 && focused() != back; ++i)
        press(Qt::Key_Tab);
    QCOMPARE(focused(), back);
    press(Qt::Key_Space);
    QTRY_COMPARE_WITH_TIMEOUT(app.activeView()->objectName(), u"VIEW_StudySearch"_s, 3000);
    QTRY_VERIFY2_WITH_TIMEOUT(focusOn(u"ExamList"_s), qPrintable(focusName()), 3000);
    QCOMPARE(list->currentIndex().row(), 1);
    // Back to the sign-in: its button, and never the tab bar.
    press(Qt::Key_Backtab);
    for (int i = 0; i < 6 && focusName() != u"BTN_Back"_s; ++i)
        press(Qt::Key_Backtab);
    QCOMPARE(focusName(), u"BTN_Back"_s);
    press(Qt::Key_Space);
    QTRY_COMPARE_WITH_TIMEOUT(app.activeView()->objectName(), u"VIEW_Doctor"_s, 3000);
    QTRY_VERIFY2_WITH_TIMEOUT(focusOn(u"BTN_Connexion"_s), qPrintable(focusName()), 3000);
}

// A Study sign-in by keyboard against a server that refuses the connection: while the call is out
// the focus waits on the busy indicator (named, so the reader says what happens) instead of
// jumping to the tab bar; the alert takes it; closing the alert gives it back to the sign-in
// button, never to the tab bar, and Space there signs in again rather than changing tab.
void TestAccessibility::focusStaysOnTheScreenThroughAFailedSignIn() {
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close(); // nothing listens there now: the connection is refused at once
    AppSettings::setBDemoMode(false);
    AppSettings::setSServerURL(u"127.0.0.1:%1"_s.arg(port));
    const auto restore = qScopeGuard([] { AppSettings::setBDemoMode(true); });
    StartedApp started;
    Mirelo &app = started.app;
    QVERIFY(QTest::qWaitForWindowActive(&app));
    View *study = app.VIEWTAB_Study->firstView();
    QTRY_COMPARE_WITH_TIMEOUT(focusName(), u"TXT_Identifiant"_s, 2000);
    QTest::keyClicks(focused(), u"EXAM-1"_s);
    press(Qt::Key_Tab);
    QTest::keyClicks(focused(), u"secret"_s);
    press(Qt::Key_Tab);
    QCOMPARE(focusName(), u"BTN_Connexion"_s);
    QWidget *button = focused();
    QStringList moves;
    const auto watch = connect(qApp, &QApplication::focusChanged, this, [&moves](QWidget *, QWidget *now) {
        moves << (now ? now->objectName() : u"(nothing)"_s);
    });
    press(Qt::Key_Return);
    ZorvanAlert *alert = ZorvanAlertMgr::alertPopUp();
    QTRY_VERIFY_WITH_TIMEOUT(alert->isOpen(), 10000);
    disconnect(watch);
    QVERIFY2(moves.value(0) == u"CURSOR_sablier"_s, qPrintable(moves.join(u", "_s)));
    QVERIFY(!study->findChild<QWidget *>(u"CURSOR_sablier"_s)->accessibleName().isEmpty());
    for (const QString &m : std::as_const(moves))
        QVERIFY2(!m.startsWith(u"BTN_VIEWTAB"_s), qPrintable(moves.join(u", "_s)));
    // A message, or the question whether to try the other scheme: the focus is on its buttons,
    // and Escape answers (no) until nothing is asked any more.
    for (int i = 0; i < 4 && alert->isOpen(); ++i) {
        QTRY_VERIFY2_WITH_TIMEOUT(focused() == static_cast<QWidget *>(alert->closeButton()) ||
                                      focused() == static_cast<QWidget *>(alert->cancelButton()),
                                  qPrintable(focusName()), 2000);
        press(Qt::Key_Escape);
        QTest::qWait(50);
    }
    QVERIFY(!alert->isOpen());
    QTRY_COMPARE_WITH_TIMEOUT(focused(), button, 2000);
    QVERIFY(study->isVisible());
    QCOMPARE(app.selectedIndex(), 0);
    // Space on it signs in again (another wait), the tab stays.
    press(Qt::Key_Space);
    QTRY_VERIFY_WITH_TIMEOUT(alert->isOpen(), 10000);
    QCOMPARE(app.selectedIndex(), 0);
    alert->close();
}

// The alert is an alert named by its message, keeps Tab inside, and on closing gives the focus
// back to the field the user was in; when that control went away meanwhile, to the screen's
// control the user last worked with, never to the tab bar.
void TestAccessibility::alertIsAnAlertAndGivesTheFocusBack() {
    View *v = open(u"VIEW_Settings"_s);
    QVERIFY(v);
    QApplication::setActiveWindow(m_window);
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    auto *field = v->findChild<QWidget *>(u"TXT_Url"_s);
    field->setFocus(Qt::TabFocusReason);
    ZorvanAlertMgr::open(u"The server did not answer."_s, v, true);
    ZorvanAlert *alert = ZorvanAlertMgr::alertPopUp();
    QCOMPARE(focused(), static_cast<QWidget *>(alert->closeButton()));
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(alert);
    QCOMPARE(iface->role(), QAccessible::AlertMessage);
    QCOMPARE(iface->text(QAccessible::Name), u"The server did not answer."_s);
    QCOMPARE(iface->text(QAccessible::Description), u"The server did not answer."_s);
    QVERIFY(iface->state().modal);
    // Only the message and the button, no unnamed groups around them.
    QCOMPARE(iface->childCount(), 2);
    QCOMPARE(iface->child(0)->object(), alert->contentLabel());
    QCOMPARE(iface->child(1)->object(), alert->closeButton());
    press(Qt::Key_Tab);
    QCOMPARE(focused(), static_cast<QWidget *>(alert->closeButton()));
    press(Qt::Key_Backtab);
    QCOMPARE(focused(), static_cast<QWidget *>(alert->closeButton()));
    press(Qt::Key_Escape);
    QVERIFY(!alert->isOpen());
    QCOMPARE(focused(), field);

    // The control disabled while the alert was open: the screen's last usable control.
    auto *toggle = v->findChild<QWidget *>(u"TOGG_DemoMode"_s);
    QVERIFY(toggle);
    toggle->setFocus(Qt::TabFocusReason);
    ZorvanAlertMgr::open(u"Again"_s, v, true);
    toggle->setEnabled(false);
    press(Qt::Key_Return);
    QVERIFY(!alert->isOpen());
    QVERIFY2(v->isAncestorOf(focused()) && focused()->isEnabled(), qPrintable(focusName()));
    QCOMPARE(focused(), field);
    toggle->setEnabled(true);
}

// A toast is a notification named by its text, which readers speak as it shows.
void TestAccessibility::toastIsANotification() {
    View *v = open(u"VIEW_Settings"_s);
    QVERIFY(v);
    QTRY_VERIFY_WITH_TIMEOUT(!Toast::isShown(), 3000);
    QVERIFY(bool(Toast::spawn(v, u"This is the last series."_s)));
    auto *toast = v->findChild<Toast *>();
    QVERIFY(toast);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(toast);
    QCOMPARE(iface->role(), QAccessible::Notification);
    QCOMPARE(iface->text(QAccessible::Name), u"This is the last series."_s);
}

// What the busy indicators, the exam count, the criteria mark, the titles, the pictures, the
// language chooser, the rows and the empty board slots say.
void TestAccessibility::statusAndRolesAreSpoken() {
    AppSettings::setILanguageIndex(0);
    LocalizedStrings::setLanguageIndex(0);
    {
        View *v = open(u"VIEW_Doctor"_s);
        QVERIFY(v);
        QAccessibleInterface *busy =
            QAccessible::queryAccessibleInterface(v->findChild<QWidget *>(u"CURSOR_sablier"_s));
        QCOMPARE(busy->text(QAccessible::Name), u"Signing in…"_s);
        QAccessibleInterface *title =
            QAccessible::queryAccessibleInterface(v->findChild<QWidget *>(u"LABEL_Title"_s));
        QCOMPARE(title->role(), QAccessible::Heading);
        QVERIFY(!title->text(QAccessible::Name).isEmpty());
        for (const QString &picture : {u"IMG_logoOstrel"_s, u"IMG_ruban"_s})
            QVERIFY(
                QAccessible::queryAccessibleInterface(v->findChild<QWidget *>(picture))->state().invisible);
        cleanup();
        init();
    }
    {
        View *v = open(u"VIEW_Settings"_s);
        QVERIFY(v);
        auto *spinner = v->findChild<SpinnerList *>(u"SPIN_Language"_s);
        QAccessibleInterface *chooser = QAccessible::queryAccessibleInterface(spinner);
        QCOMPARE(chooser->role(), QAccessible::ComboBox);
        QCOMPARE(chooser->text(QAccessible::Value), u"English"_s);
        QVERIFY2(chooser->text(QAccessible::Name).endsWith(u": English"_s),
                 qPrintable(chooser->text(QAccessible::Name)));
        cleanup();
        init();
        LocalizedStrings::setLanguageIndex(0);
    }
    {
        auto *list = qobject_cast<StudySearchView *>(open(u"VIEW_StudySearch"_s));
        QVERIFY(list);
        auto *rows = list->findChild<QAbstractItemView *>(u"ExamList"_s);
        QTRY_VERIFY_WITH_TIMEOUT(rows->model()->rowCount() > 1, 3000);
        QCOMPARE(list->findChild<QWidget *>(u"CURSOR_sablier_image1"_s)->accessibleName(), u"Searching…"_s);
        QCOMPARE(rows->accessibleName(), u"Exams, %1 found"_s.arg(rows->model()->rowCount()));
        const QModelIndex first = rows->model()->index(0, 0);
        const ExamForListPtr exam = first.data(ExamListModel::StudyRole).value<ExamForListPtr>();
        const QString name = first.data(Qt::AccessibleTextRole).toString();
        for (const OptText &part : {exam->_patientNom(), exam->_examenDate(), exam->_examenNumero(),
                                    exam->_examenModalite(), exam->_examenNbImages()})
            QVERIFY2(name.contains(part.value_or(u"?"_s)), qPrintable(name));
        QVERIFY(first.data(Qt::AccessibleDescriptionRole)
                    .toString()
                    .contains(exam->_patientDateNaissance().value_or(u"?"_s)));
        // Two rows of one patient differ in what a reader says of them.
        QSet<QString> names;
        for (int r = 0; r < rows->model()->rowCount(); ++r)
            names.insert(rows->model()->index(r, 0).data(Qt::AccessibleTextRole).toString());
        QCOMPARE(int(names.size()), rows->model()->rowCount());
        QAccessibleInterface *criteria =
            QAccessible::queryAccessibleInterface(list->findChild<QWidget *>(u"BTN_Criteria"_s));
        QVERIFY(!criteria->text(QAccessible::Name).contains(u"\u25CF"_s));
        list->criteria()->set__patientName(u"MARTIN"_s);
        list->VIEW_StudySearch_viewActivateHandler();
        QCOMPARE(criteria->text(QAccessible::Name), u"Criteria, criteria in force"_s);
        cleanup();
        init();
    }
    {
        // The last board of the demo exam, whose empty slots say so.
        const ExamenPtr exam = Utils::buildExamDemo();
        const int n = int(exam->m_ListeSeriesItems().size());
        QVERIFY(n % 4 != 0);
        open(u"VIEW_Opener"_s);
        View *board = m_nav->pushView(u"VIEW_StudyBoard"_s,
                                      QVariant::fromValue<RecordPtr>(CustomDataForView::create(
                                          exam, CustomContext::create((n - 1) / 4 * 4, true, u"samples"_s))));
        QVERIFY(board);
        QTest::qWait(20);
        QCOMPARE(QAccessible::queryAccessibleInterface(board)->role(), QAccessible::Grouping);
        auto *empty = board->findChild<QWidget *>(u"IMG_Serie4"_s);
        QVERIFY(!empty->isEnabled());
        QCOMPARE(QAccessible::queryAccessibleInterface(empty)->text(QAccessible::Name), u"No more series"_s);
        auto *full = board->findChild<QWidget *>(u"IMG_Serie1"_s);
        QVERIFY2(QAccessible::queryAccessibleInterface(full)
                     ->text(QAccessible::Name)
                     .startsWith(u"Series %1"_s.arg((n - 1) / 4 * 4 + 1)),
                 qPrintable(QAccessible::queryAccessibleInterface(full)->text(QAccessible::Name)));
    }
}

// The viewer by keys: + and - zoom, Shift or Ctrl with the arrows pans, Alt with the arrows
// changes brightness and contrast and R resets them; the viewer's name says where the user is.
void TestAccessibility::viewerKeysZoomPanAndWindow() {
    AppSettings::setILanguageIndex(0);
    LocalizedStrings::setLanguageIndex(0);
    auto *viewer = qobject_cast<SerieContainerView *>(open(u"VIEW_SerieContainer"_s));
    QVERIFY(viewer);
    QApplication::setActiveWindow(m_window);
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    QTRY_COMPARE_WITH_TIMEOUT(focused(), static_cast<QWidget *>(viewer), 2000);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(viewer);
    QCOMPARE(iface->role(), QAccessible::Graphic);
    const int images = viewer->slider()->maximum() + 1;
    const int seriesCount = int(Utils::buildExamDemo()->m_ListeSeriesItems().size());
    QVERIFY(images > 1);
    QCOMPARE(iface->text(QAccessible::Name), u"Series 1 of %1, image 1 of %2"_s.arg(seriesCount).arg(images));
    QAccessibleInterface *slider = QAccessible::queryAccessibleInterface(viewer->slider());
    QCOMPARE(slider->valueInterface()->minimumValue().toInt(), 1);
    QCOMPARE(slider->valueInterface()->maximumValue().toInt(), images);
    QCOMPARE(slider->valueInterface()->currentValue().toInt(), 1);
    press(Qt::Key_Right);
    QCOMPARE(iface->text(QAccessible::Name), u"Series 1 of %1, image 2 of %2"_s.arg(seriesCount).arg(images));
    QCOMPARE(slider->valueInterface()->currentValue().toInt(), 2);
    QCOMPARE(slider->text(QAccessible::Value), u"2/%1"_s.arg(images));

    // The ring runs along the inside of the viewer, which fills the window.
    FocusRing *ring = FocusRing::of(m_window);
    QVERIFY(ring);
    QTRY_VERIFY_WITH_TIMEOUT(ring->isVisible() && ring->target() == viewer, 2000);
    QVERIFY(m_window->rect().contains(ring->geometry()));
    QVERIFY(ring->geometry().contains(
        QRect(viewer->mapTo(m_window, QPoint()), viewer->size()).adjusted(4, 4, -4, -4)));

    ZoomableImage *image = viewer->image();
    QCOMPARE(image->scaleX(), 1.0);
    press(Qt::Key_Plus);
    QVERIFY(image->scaleX() > 1.2);
    const qreal x = image->x();
    press(Qt::Key_Right, Qt::ShiftModifier);
    QVERIFY2(image->x() > x, qPrintable(u"%1 -> %2"_s.arg(x).arg(image->x())));
    QCOMPARE(viewer->currentImage(), 1); // panning is no paging
    press(Qt::Key_Minus);
    QCOMPARE(qRound(image->scaleX() * 100), 100);

    SerieViewerTools *tools = SerieViewerTools::of(viewer);
    QVERIFY(tools);
    const ImageAdjustment before = tools->adjustment();
    const auto window = tools->chosenWindow();
    press(Qt::Key_Up, Qt::AltModifier);
    QVERIFY(!(tools->adjustment() == before) || tools->chosenWindow() != window);
    press(Qt::Key_R);
    QVERIFY(tools->adjustment() == before);

    // Measuring by keys: M, Enter at the cross, arrows, Enter again; the length is said.
    press(Qt::Key_M);
    QVERIFY(tools->isMeasuring());
    auto *cross = viewer->findChild<QWidget *>(u"measureCursor"_s);
    QVERIFY(cross && cross->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(image->pictureAt(QPointF(viewer->imageArea()->rect().center())).has_value(),
                             5000);
    press(Qt::Key_Return);
    QCOMPARE(tools->measurement().size(), 1);
    const QPoint crossAt = cross->pos();
    for (int i = 0; i < 5; ++i)
        press(Qt::Key_Right);
    QCOMPARE(cross->pos(), crossAt + QPoint(50, 0));
    QCOMPARE(viewer->currentImage(), 1); // the arrows move the cross, not the images
    press(Qt::Key_Enter);
    QCOMPARE(tools->measurement().size(), 2);
    QVERIFY(tools->measurement().at(1).x() > tools->measurement().at(0).x());
    QVERIFY(!tools->measurementText().isEmpty());
    QCOMPARE(iface->text(QAccessible::Description), tools->measurementText());
    press(Qt::Key_M);
    QVERIFY(!tools->isMeasuring());
    QVERIFY(!cross->isVisible());
    press(Qt::Key_Right);
    QCOMPARE(viewer->currentImage(), 2);
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"

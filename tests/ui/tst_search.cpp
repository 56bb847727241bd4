// The search form: its two states, one date order per language (rewrites at activation and on
// a language change, typed dates that cannot be read shown as invalid), the controls editing
// the exam list's criteria in place, and its two buttons.
#include "components/DateTextSpinner.h"
#include "shell/Transition.h"
#include "shell/View.h"
#include "shell/ViewNavigator.h"
#include "utils/AppPaths.h"
#include "utils/LocalizedStrings.h"
#include "utils/Toast.h"
#include "valueObjects/Criteria.h"
#include "views/SearchView.h"
#include "wiring/AppWiring.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

using namespace mirelo;
using namespace Qt::StringLiterals;

namespace {
// Root view that stands under the form. A search or a back pops the form, so something must remain
// below it. The tests recognise this view by the name set in the constructor, which viewName()
// returns.
class ListStandIn : public View {
    Q_OBJECT
public:
    ListStandIn() { setObjectName(u"VIEW_ListStandIn"_s); }
};
} // namespace

// Each test fills a Criteria, opens the form on it, then drives the controls and reads the same
// Criteria object back. The form and the record are checked together, because edits are expected
// to reach the record at once, without a save step.
class TestSearch : public QObject {
    Q_OBJECT
private slots:
    // Qt Test finds these slots by name and runs the tests in the order declared here. A slot
    // ending in _data supplies the rows of the test it is named after, so the two must be renamed
    // together.
    void initTestCase();
    void init();
    void cleanup();

    void stateFollowsSearchMode_data();
    void stateFollowsSearchMode();
    void checkedDatesRewrittenInTheFormsOrder();
    void clearDatesKeepTheirTexts();
    void inputFormatFollowsLocale_data();
    void inputFormatFollowsLocale();
    void pickedDateIsMonthFirstInEnglish();
    void textInputsWriteCriteria();
    void checkBoxesWriteFlags();
    void tabbingThroughLeavesTheDatesUnticked();
    void changeTouchesOnlyItsOwnDate();
    void searchMarksAndPops();
    void unreadableTypedDateIsShownAndRefused_data();
    void unreadableTypedDateIsShownAndRefused();
    void placeholderIsInTheLanguagesLetters_data();
    void placeholderIsInTheLanguagesLetters();
    void languageSwitchRewritesTheDatesInTheNewOrder();
    void backKeepsEditsWithoutSearch();
    void formNeverScrollsSideways_data();
    void formNeverScrollsSideways();

private:
    SearchView *openForm(const CriteriaPtr &criteria);

    // Held for the whole run: QTemporaryDir deletes its folder when destroyed, and the
    // application's data path points into it.
    QTemporaryDir m_dataDir;
    // Owned by the test object; made anew in init() and deleted in cleanup(), so no row inherits
    // another's view stack.
    ViewNavigator *m_nav = nullptr;
};

void TestSearch::initTestCase() {
    AppWiring::install();
    QVERIFY(m_dataDir.isValid());
    AppPaths::setDataDir(m_dataDir.path());
    // With instant transitions a push or a pop is complete when the call returns. The tests rely
    // on it: they compare length() straight after a click, with no wait.
    Transition::setInstant(true);
}

// Runs before every row, not just every test function. The language is application-wide state that
// several tests set to 1 (French), so it goes back to 0 (English) here; tests that never mention a
// language count on month-first dates.
void TestSearch::init() {
    LocalizedStrings::setLanguageIndex(0);
    m_nav = new ViewNavigator(new ListStandIn);
    m_nav->resize(480, 800);
    m_nav->setActive(true);
}

// Qt Test calls this after a failed row too, so a check that returns early from a test does not
// leave its navigator behind.
void TestSearch::cleanup() {
    delete m_nav;
    m_nav = nullptr;
}

// The layout depends on width and text size together: 13.5 points put the captions above the
// fields at 480 pixels, yet leave them beside the fields at 1024.
void TestSearch::formNeverScrollsSideways_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<double>("textPoints");
    QTest::addColumn<bool>("captionsAbove");
    QTest::newRow("phone, standard texts") << 480 << 9.0 << false;
    QTest::newRow("phone, texts half as large again") << 480 << 13.5 << true;
    QTest::newRow("phone, texts twice as large") << 480 << 18.0 << true;
    QTest::newRow("tablet, texts half as large again") << 1024 << 13.5 << false;
}

// Large system texts on a narrow screen put each caption above its fields; the form fits the
// width either way and is read top to bottom.
void TestSearch::formNeverScrollsSideways() {
    QFETCH(int, width);
    QFETCH(double, textPoints);
    QFETCH(bool, captionsAbove);
    // The application font is shared by every test, and a failed check returns from the function
    // at once, so a scope guard puts the standard font back on every way out. The larger font is
    // set before the form is built.
    const QFont standard = QApplication::font();
    QFont font = standard;
    font.setPointSizeF(textPoints);
    QApplication::setFont(font);
    const auto restore = qScopeGuard([&] { QApplication::setFont(standard); });
    m_nav->resize(width, 800);
    m_nav->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_nav));
    auto criteria = Criteria::create();
    // A mode that shows the patient fields is needed, since the patient name row measured below is
    // hidden in MODE_DOSSIER.
    criteria->set__modeRecherche(u"MODE_PRESCRIPTEUR"_s);
    SearchView *view = openForm(criteria);
    // Lets the event loop run the pending layouts; the geometry read below would otherwise be that
    // of an earlier pass.
    QTest::qWait(20);
    QCOMPARE(view->captionsAbove(), captionsAbove);
    auto *scroller = view->findChild<QScrollArea *>(u"scroller_searchView"_s);
    // A maximum of 0 means that the content is no wider than the viewport, so there is nowhere to
    // scroll sideways.
    QTRY_COMPARE_WITH_TIMEOUT(scroller->horizontalScrollBar()->maximum(), 0, 2000);
    // Captions and fields may have different parents, and a widget's own geometry is relative to
    // its parent. Mapping both into the view makes their rectangles comparable.
    const auto place = [view](QWidget *w) { return QRect(w->mapTo(view, QPoint()), w->size()); };
    const QList<QPair<const char *, const char *>> pairs = {
        {"label_patientName", "TXT_patientName"}, {"label_patientStudyNumber", "TXT_patientStudyNumber"}};
    for (const auto &[caption, field] : pairs) {
        const QRect c = place(view->findChild<QLabel *>(QString::fromLatin1(caption)));
        const QRect f = place(view->findChild<QLineEdit *>(QString::fromLatin1(field)));
        // Above means that the caption ends before the field starts and shares its left edge.
        // Beside means that it ends to the left of the field, with the two centres at most 2
        // pixels apart in height.
        if (captionsAbove)
            QVERIFY2(c.bottom() < f.top() && c.left() == f.left(), caption);
        else
            QVERIFY2(c.right() < f.left() && qAbs(c.center().y() - f.center().y()) <= 2, caption);
        QVERIFY2(f.right() < view->width(), field);
    }
    auto *date = view->findChild<DateTextSpinner *>(u"dateStudyStart"_s);
    const QRect dateCaption = place(date->labelWidget());
    const QRect dateText = place(date->findChild<QLineEdit *>(u"textInput"_s));
    const QRect spinner = place(date->findChild<QDateEdit *>(u"dsDate"_s));
    // One comparison covers both layouts: the caption must end above the text field exactly when
    // captionsAbove is expected, so a caption wrongly placed above fails as well.
    QCOMPARE(dateCaption.bottom() < dateText.top(), captionsAbove);
    QVERIFY(spinner.right() < view->width());
}

// A keyboard pass through the whole form adds no date filter; a tap in a date field, or a key
// typed in one, ticks that one alone.
void TestSearch::tabbingThroughLeavesTheDatesUnticked() {
    // Keyboard focus needs an active window, so this test shows and activates the navigator, where
    // others work on a form never shown.
    m_nav->show();
    m_nav->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_nav));
    auto criteria = Criteria::create();
    criteria->set__modeRecherche(u"MODE_PRESCRIPTEUR"_s);
    SearchView *view = openForm(criteria);
    const QList<DateTextSpinner *> dates{view->findChild<DateTextSpinner *>(u"dateBirthDate"_s),
                                         view->findChild<DateTextSpinner *>(u"dateStudyStart"_s),
                                         view->findChild<DateTextSpinner *>(u"dateStudyEnd"_s)};
    QSet<QWidget *> visited;
    // Thirty presses are meant to go round the whole form. The visited set proves that they got
    // far enough: without it, a date that Tab never reached would pass as correctly unticked.
    for (int i = 0; i < 30; ++i) {
        // The first Tab goes to the window, which hands the focus to its first field.
        QWidget *focus = QApplication::focusWidget();
        visited.insert(focus);
        QTest::keyClick(focus ? focus : m_nav, Qt::Key_Tab);
    }
    for (DateTextSpinner *date : dates) {
        QVERIFY2(visited.contains(date->findChild<QLineEdit *>(u"textInput"_s)), "Tab reaches every date");
        QVERIFY(!date->checked());
    }
    QVERIFY(!criteria->_patientBirthDateChecked());
    QVERIFY(!criteria->_studyDateStartChecked());
    QVERIFY(!criteria->_studyDateEndChecked());
    // A tap in the start date ticks it.
    auto *start =
        view->findChild<DateTextSpinner *>(u"dateStudyStart"_s)->findChild<QLineEdit *>(u"textInput"_s);
    QTest::mouseClick(start, Qt::LeftButton, {}, start->rect().center());
    QVERIFY(view->findChild<DateTextSpinner *>(u"dateStudyStart"_s)->checked());
    QVERIFY(criteria->_studyDateStartChecked());
    // Tabbing on to the end date leaves it as it is, until a key is typed there.
    auto *end = view->findChild<DateTextSpinner *>(u"dateStudyEnd"_s)->findChild<QLineEdit *>(u"textInput"_s);
    // The focus reason matters: arriving by Tab must not tick the date, while the mouse click
    // above had to.
    end->setFocus(Qt::TabFocusReason);
    QVERIFY(!view->findChild<DateTextSpinner *>(u"dateStudyEnd"_s)->checked());
    QTest::keyClick(end, Qt::Key_1);
    QVERIFY(view->findChild<DateTextSpinner *>(u"dateStudyEnd"_s)->checked());
    QVERIFY(criteria->_studyDateEndChecked());
    QVERIFY(!view->findChild<DateTextSpinner *>(u"dateBirthDate"_s)->checked());
}

// Opens the form over whatever is on the stack and returns it for the test to search. The pointer
// is only borrowed: once Search or Back has popped the form, tests go on with the criteria or the
// navigator and leave it alone.
SearchView *TestSearch::openForm(const CriteriaPtr &criteria) {
    auto *view = new SearchView;
    // QVariant stores the exact type it is given, so the criteria are passed explicitly as the
    // base RecordPtr; a variant holding a CriteriaPtr would be of another type.
    m_nav->pushView(view, QVariant::fromValue<RecordPtr>(criteria));
    return view;
}

// Only MODE_DOSSIER drops the patient fields. An empty mode, like the two other modes, gives the
// normal state.
void TestSearch::stateFollowsSearchMode_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("patientFields");
    QTest::newRow("patient file") << u"MODE_DOSSIER"_s << u"state_modeDossier"_s << false;
    QTest::newRow("prescriber") << u"MODE_PRESCRIPTEUR"_s << u"state_modeNormal"_s << true;
    QTest::newRow("radiologist") << u"MODE_RADIOLOGUE"_s << u"state_modeNormal"_s << true;
    QTest::newRow("no mode (demo)") << u""_s << u"state_modeNormal"_s << true;
}

void TestSearch::stateFollowsSearchMode() {
    QFETCH(QString, mode);
    QFETCH(QString, state);
    QFETCH(bool, patientFields);
    auto criteria = Criteria::create();
    criteria->set__modeRecherche(mode);
    SearchView *view = openForm(criteria);
    QCOMPARE(view->currentState(), state);
    // The navigator is not shown in this test, so isVisible() would be false for everything.
    // isVisibleTo(view) tells whether the widget would show if the view did.
    QCOMPARE(view->findChild<QWidget *>(u"group_patientName"_s)->isVisibleTo(view), patientFields);
    QCOMPARE(view->findChild<QWidget *>(u"dateBirthDate"_s)->isVisibleTo(view), patientFields);
    for (const char *always :
         {"dateStudyStart", "dateStudyEnd", "group_patientStudyNumber", "group_patientStudyModality"})
        QVERIFY2(view->findChild<QWidget *>(QString::fromLatin1(always))->isVisibleTo(view), always);
    QVERIFY(view->findChild<QScrollArea *>(u"scroller_searchView"_s)->isVisibleTo(view));
    QVERIFY(!view->tabBarVisible());
}

void TestSearch::checkedDatesRewrittenInTheFormsOrder() {
    // The English form writes its ticked dates month first, the order it reads typed dates in.
    auto criteria = Criteria::create();
    // 4 March tells the two orders apart: month first it is written 03/04/1970, day first it would
    // be 04/03/1970.
    criteria->set__patientBirthDate(QDateTime(QDate(1970, 3, 4), QTime(9, 0)));
    criteria->set__patientBirthDateChecked(true);
    criteria->set__studyDateStart(QDateTime(QDate(2014, 12, 25), QTime(12, 0)));
    criteria->set__studyDateStartChecked(true);
    criteria->set__studyDateEnd(QDateTime(QDate(2015, 1, 2), QTime(12, 0)));
    criteria->set__studyDateEndChecked(true);
    SearchView *view = openForm(criteria);
    QCOMPARE(criteria->_patientBirthDateAsString(), u"03/04/1970"_s);
    QCOMPARE(criteria->_studyDateStartAsString(), u"12/25/2014"_s);
    QCOMPARE(criteria->_studyDateEndAsString(), u"01/02/2015"_s);
    QCOMPARE(view->findChild<DateTextSpinner *>(u"dateStudyStart"_s)->dateAsString(), u"12/25/2014"_s);
    QCOMPARE(view->findChild<DateTextSpinner *>(u"dateStudyStart"_s)
                 ->findChild<QLineEdit *>(u"textInput"_s)
                 ->text(),
             u"12/25/2014"_s);
}

// The counterpart of the previous test: no date is ticked here, so opening the form rewrites none
// of the texts, whether one is no date at all, a well-formed date or empty.
void TestSearch::clearDatesKeepTheirTexts() {
    auto criteria = Criteria::create();
    criteria->set__patientBirthDateAsString(u"whatever was there"_s);
    criteria->set__studyDateStartAsString(u"12/31/2013"_s);
    criteria->set__studyDateEndAsString(u""_s);
    SearchView *view = openForm(criteria);
    QCOMPARE(criteria->_patientBirthDateAsString(), u"whatever was there"_s);
    QCOMPARE(criteria->_studyDateStartAsString(), u"12/31/2013"_s);
    QCOMPARE(criteria->_studyDateEndAsString(), u""_s);
    QCOMPARE(view->findChild<DateTextSpinner *>(u"dateStudyStart"_s)->dateAsString(), u"12/31/2013"_s);
}

void TestSearch::inputFormatFollowsLocale_data() {
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("locale");
    QTest::newRow("French") << 1 << u"DD/MM/YYYY"_s << u"fr_FR"_s;
    QTest::newRow("English") << 0 << u"MM/DD/YYYY"_s << u"en_US"_s;
}

void TestSearch::inputFormatFollowsLocale() {
    QFETCH(int, language);
    QFETCH(QString, format);
    QFETCH(QString, locale);
    // Set before the form opens, so this checks the format taken at opening; a switch while the
    // form is open has its own test.
    LocalizedStrings::setLanguageIndex(language);
    SearchView *view = openForm(Criteria::create());
    QCOMPARE(view->inputFormat(), format);
    QCOMPARE(view->locale(), QStringList{locale});
    // The view's format and locale must also reach each of its date fields, which do the reading
    // and writing of the dates.
    for (const char *name : {"dateBirthDate", "dateStudyStart", "dateStudyEnd"}) {
        auto *field = view->findChild<DateTextSpinner *>(QString::fromLatin1(name));
        QCOMPARE(field->inputFormat(), format);
        QCOMPARE(field->locale(), QStringList{locale});
    }
}

void TestSearch::pickedDateIsMonthFirstInEnglish() {
    auto criteria = Criteria::create();
    criteria->set__studyDateStartChecked(true);
    criteria->set__studyDateStart(QDateTime(QDate(2014, 1, 1), QTime(12, 0)));
    SearchView *view = openForm(criteria);
    QCOMPARE(criteria->_studyDateStartAsString(), u"01/01/2014"_s);
    auto *field = view->findChild<DateTextSpinner *>(u"dateStudyStart"_s);
    // QDateEdit signals only a real change, so the record starts on 1 January and the pick moves
    // to 25 December. Both the text and the date of the record must follow.
    field->findChild<QDateEdit *>(u"dsDate"_s)->setDate(QDate(2014, 12, 25));
    QCOMPARE(criteria->_studyDateStartAsString(), u"12/25/2014"_s);
    QCOMPARE(criteria->_studyDateStart().date(), QDate(2014, 12, 25));
}

void TestSearch::textInputsWriteCriteria() {
    auto criteria = Criteria::create();
    SearchView *view = openForm(criteria);
    QTest::keyClicks(view->findChild<QLineEdit *>(u"TXT_patientName"_s), u"Dupont"_s);
    // The word Null is typed on purpose: it must arrive as ordinary text and not be taken for a
    // missing value.
    QTest::keyClicks(view->findChild<QLineEdit *>(u"TXT_patientStudyNumber"_s), u"Null"_s);
    QTest::keyClicks(view->findChild<QLineEdit *>(u"TXT_patientStudyModality"_s), u"MR"_s);
    QCOMPARE(criteria->_patientName(), u"Dupont"_s);
    QCOMPARE(criteria->_studyNumber(), u"Null"_s);
    QCOMPARE(criteria->_studyModality(), u"MR"_s);
}

void TestSearch::checkBoxesWriteFlags() {
    auto criteria = Criteria::create();
    SearchView *view = openForm(criteria);
    view->findChild<DateTextSpinner *>(u"dateStudyEnd"_s)->findChild<QCheckBox *>(u"check"_s)->click();
    QVERIFY(criteria->_studyDateEndChecked());
    // The neighbouring date must stay unticked, which shows that each box is tied to its own flag.
    QVERIFY(!criteria->_studyDateStartChecked());
    view->findChild<DateTextSpinner *>(u"dateBirthDate"_s)->findChild<QCheckBox *>(u"check"_s)->click();
    QVERIFY(criteria->_patientBirthDateChecked());
    // And back: a criteria change made elsewhere shows on the form.
    criteria->set__patientBirthDateChecked(false);
    QVERIFY(!view->findChild<DateTextSpinner *>(u"dateBirthDate"_s)->checked());
}

void TestSearch::changeTouchesOnlyItsOwnDate() {
    // After the server's default filter both dates hold the default day; editing the start date
    // leaves the end date alone.
    auto criteria = Criteria::create();
    // Noon marks the default value: a date read from typed text comes out at midnight, so an end
    // date rewritten by mistake would show in its time as well.
    const QDateTime def(QDate(2015, 5, 6), QTime(12, 0));
    criteria->set__studyDateStart(def);
    criteria->set__studyDateEnd(def);
    criteria->set__studyDateStartChecked(true);
    criteria->set__studyDateEndChecked(true);
    LocalizedStrings::setLanguageIndex(1);
    SearchView *view = openForm(criteria);
    auto *input =
        view->findChild<DateTextSpinner *>(u"dateStudyStart"_s)->findChild<QLineEdit *>(u"textInput"_s);
    input->clear();
    QTest::keyClicks(input, u"01/05/2015"_s);
    // In French order 01/05/2015 is 1 May; read month first it would be 5 January.
    QCOMPARE(criteria->_studyDateStart(), QDateTime(QDate(2015, 5, 1), QTime(0, 0)));
    QCOMPARE(criteria->_studyDateStartAsString(), u"01/05/2015"_s);
    QCOMPARE(criteria->_studyDateEnd(), def);
    // This text comes from the opening of the form, which wrote the ticked 6 May day first, and
    // not from the edit of the start date.
    QCOMPARE(criteria->_studyDateEndAsString(), u"06/05/2015"_s);
    QVERIFY(criteria->_studyDateEndChecked());
}

void TestSearch::searchMarksAndPops() {
    auto criteria = Criteria::create();
    SearchView *view = openForm(criteria);
    QCOMPARE(m_nav->length(), 2);
    view->findChild<QPushButton *>(u"BTN_Search"_s)->click();
    // The flag is how the form asks for a search: it sets it on the shared criteria and leaves,
    // without searching itself.
    QVERIFY(criteria->_refreshSearch());
    QCOMPARE(m_nav->length(), 1);
    QCOMPARE(m_nav->activeView()->viewName(), u"VIEW_ListStandIn"_s);
}

// Typed into the English form, 29/11/2026 is no date month first: the field says so, the criteria
// keep their date, and Search says why it does not search instead of searching the old date.
void TestSearch::unreadableTypedDateIsShownAndRefused_data() {
    // Two ways to be unreadable: 29/11/2026 is complete but has no month 29, while 11/2 stops
    // before the year.
    QTest::addColumn<QString>("typed");
    QTest::newRow("day first in English") << u"29/11/2026"_s;
    QTest::newRow("unfinished") << u"11/2"_s;
}

void TestSearch::unreadableTypedDateIsShownAndRefused() {
    QFETCH(QString, typed);
    auto criteria = Criteria::create();
    const QDateTime before = criteria->_studyDateStart();
    SearchView *view = openForm(criteria);
    // The form has to be on screen here, because the test clicks into the field, leaves it with
    // Tab and then looks at its pixels.
    m_nav->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_nav));
    auto *field = view->findChild<DateTextSpinner *>(u"dateStudyStart"_s);
    auto *input = field->findChild<QLineEdit *>(u"textInput"_s);
    QTest::mouseClick(input, Qt::LeftButton);
    QTest::keyClicks(input, typed);
    QTest::keyClick(input, Qt::Key_Tab); // the user leaves the field
    // The text stays as typed, so that the user can correct it; it is neither erased nor replaced
    // by the date still held in the criteria.
    QCOMPARE(input->text(), typed);
    QVERIFY(!field->textIsValid());
    QCOMPARE(input->property("invalid").toBool(), true);
    QCOMPARE(criteria->_studyDateStart(), before);
    // Drawn as invalid: the frame takes the warning colour.
    const QImage shot = input->grab().toImage();
    // One pixel in from the left edge, halfway down: on the frame, clear of the corners and of the
    // text.
    QCOMPARE(shot.pixelColor(1, shot.height() / 2), QColor(0xb3, 0x26, 0x1e));

    view->findChild<QPushButton *>(u"BTN_Search"_s)->click();
    // A refused search leaves the form open and the refresh flag unset.
    QCOMPARE(m_nav->length(), 2);
    QVERIFY(!criteria->_refreshSearch());
    auto *toast = view->findChild<Toast *>();
    QVERIFY(toast);
    QVERIFY2(toast->label()->text().contains(u"MM/DD/YYYY"_s), qPrintable(toast->label()->text()));
    // A toast still up would hold the toast slot when the next row needs it.
    delete toast;

    // Mended, the date is read and the mark goes.
    input->clear();
    QTest::keyClicks(input, u"11/29/2026"_s);
    QVERIFY(field->textIsValid());
    QCOMPARE(criteria->_studyDateStart().date(), QDate(2026, 11, 29));
}

// The placeholder is for the reader and differs from inputFormat(): in French it shows JJ/MM/AAAA,
// while the format stays DD/MM/YYYY.
void TestSearch::placeholderIsInTheLanguagesLetters_data() {
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("placeholder");
    QTest::newRow("French") << 1 << u"JJ/MM/AAAA"_s;
    QTest::newRow("English") << 0 << u"MM/DD/YYYY"_s;
}

void TestSearch::placeholderIsInTheLanguagesLetters() {
    QFETCH(int, language);
    QFETCH(QString, placeholder);
    LocalizedStrings::setLanguageIndex(language);
    SearchView *view = openForm(Criteria::create());
    for (const char *name : {"dateBirthDate", "dateStudyStart", "dateStudyEnd"})
        QCOMPARE(view->findChild<DateTextSpinner *>(QString::fromLatin1(name))
                     ->findChild<QLineEdit *>(u"textInput"_s)
                     ->placeholderText(),
                 placeholder);
}

// The form open in English and the language switched to French: the dates are shown, typed and
// read day first from then on.
void TestSearch::languageSwitchRewritesTheDatesInTheNewOrder() {
    auto criteria = Criteria::create();
    // Ticked, because only ticked dates get their text rewritten when the form opens. A day above
    // 12 makes the order plain: 11/30/2026 becomes 30/11/2026.
    criteria->set__studyDateStartChecked(true);
    criteria->set__studyDateStart(QDateTime(QDate(2026, 11, 30), QTime(12, 0)));
    SearchView *view = openForm(criteria);
    auto *field = view->findChild<DateTextSpinner *>(u"dateStudyStart"_s);
    auto *input = field->findChild<QLineEdit *>(u"textInput"_s);
    QCOMPARE(input->text(), u"11/30/2026"_s);
    LocalizedStrings::setLanguageIndex(1);
    QCOMPARE(view->inputFormat(), u"DD/MM/YYYY"_s);
    QCOMPARE(input->text(), u"30/11/2026"_s);
    QCOMPARE(input->placeholderText(), u"JJ/MM/AAAA"_s);
    input->clear();
    // The very text that the English form refuses as unreadable is 29 November once the language
    // is French.
    QTest::keyClicks(input, u"29/11/2026"_s);
    QVERIFY(field->textIsValid());
    QCOMPARE(criteria->_studyDateStart().date(), QDate(2026, 11, 29));
}

// Back is not a cancel: the controls edit the shared criteria directly, so the modality typed
// stays there. What sets it apart from Search is that the refresh flag is not raised.
void TestSearch::backKeepsEditsWithoutSearch() {
    auto criteria = Criteria::create();
    SearchView *view = openForm(criteria);
    QTest::keyClicks(view->findChild<QLineEdit *>(u"TXT_patientStudyModality"_s), u"CT"_s);
    view->findChild<QPushButton *>(u"BTN_Back"_s)->click();
    QCOMPARE(m_nav->length(), 1);
    QVERIFY(!criteria->_refreshSearch());
    QCOMPARE(criteria->_studyModality(), u"CT"_s);
    // Opening the form again shows the edit.
    SearchView *again = openForm(criteria);
    QCOMPARE(again->findChild<QLineEdit *>(u"TXT_patientStudyModality"_s)->text(), u"CT"_s);
}

// Supplies main() with a QApplication, which widgets need. The moc file is included after it
// because the Q_OBJECT classes are declared in this source file and not in a header.
QTEST_MAIN(TestSearch)
#include "tst_search.moc"

// The exam list: rows built once per result, the criteria sent with the noon and "NULL" rules,
// its message table, the first-call logic and titles, the server's default dates, the demo
// list, the open of an exam and the alerts and toasts of its failures.
#include "UiCleanup.h"

#include "components/ZorvanAlert.h"
#include "components/ZorvanAlertMgr.h"
#include "renderers/ExamListModel.h"
#include "renderers/StudyItemListRenderer.h"
#include "services/soap/Fault.h"
#include "shell/Transition.h"
#include "shell/View.h"
#include "shell/ViewNavigator.h"
#include "shell/ViewRegistry.h"
#include "utils/AppPaths.h"
#include "utils/LocalizedStrings.h"
#include "utils/Toast.h"
#include "valueObjects/AppSettings.h"
#include "valueObjects/CustomContext.h"
#include "valueObjects/CustomDataForView.h"
#include "valueObjects/ExamenMed.h"
#include "valueObjects/PatientMed.h"
#include "valueObjects/ResuRechercheExamens.h"
#include "valueObjects/RetourExamen.h"
#include "valueObjects/SearchPayload.h"
#include "valueObjects/Utils.h"
#include "views/SearchView.h"
#include "views/StudySearchView.h"
#include "wiring/AppWiring.h"

#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace mirelo;
using namespace Qt::StringLiterals;
using ::testing::closeMessages;

namespace {
// Root view of the navigator in each test, so that the exam list is pushed over something without
// the real sign-in screen being built.
class SignInStandIn : public View {
    Q_OBJECT
public:
    SignInStandIn() { setObjectName(u"VIEW_SignInStandIn"_s); }
};
// Takes the board's place where the board screen is not part of this build.
class BoardStandIn : public View {
    Q_OBJECT
public:
    BoardStandIn() { setObjectName(u"VIEW_StudyBoard"_s); }
};

// Builds an exam with its patient for the row and result tests. Both dates are set at 12:00, so a
// shift of a few hours in either direction stays on the same calendar day. The number is optional
// because some callers need the text "null" or "NULL" as it stands.
ExamenMedPtr exam(const QString &name, const OptText &number, const QDate &birth, const QDate &date,
                  int images, const QString &modality = u"MR"_s, const QString &id = u"id-1"_s) {
    auto patient = PatientMed::create();
    patient->set_m_sNomComplet(name);
    patient->set_m_dDateDeNaissance(QDateTime(birth, QTime(12, 0)));
    auto e = ExamenMed::create();
    e->set_m_Patient(patient);
    e->set_m_sNumeroExamen(number);
    e->set_m_dDateExamen(QDateTime(date, QTime(12, 0)));
    e->set_m_nNbImages(images);
    e->set_m_sNomModalite(modality);
    e->set_m_sID(id);
    return e;
}

// Makes the record the list receives when it is pushed. The first-call flag is set so that the
// first activation fills the list; the view clears the flag in this same object.
SearchPayloadPtr payload(const QString &mode, const OptText &dossier = {}) {
    auto p = SearchPayload::create();
    p->set_firstCall(true);
    // An empty mode is not written, so the payload keeps the mode it had from create().
    // demoRowOpensSampleExam() opens its list that way.
    if (!mode.isEmpty())
        p->set_modeRecherche(mode);
    p->set_sInfosDossier(dossier);
    return p;
}
} // namespace

// Qt Test runs each private slot as a test, except the four reserved names and the _data() slots.
// A slot ending in _data() fills the table of the test with the same name, which then runs once
// per row. openList() is outside the slots section so that it is not taken for a test.
class TestSearchList : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void rowsBuiltFromExams_data();
    void rowsBuiltFromExams();
    void rowOfAnExamWithoutPatient();
    void rendererShowsSixTexts();
    void rowKeepsTheExamNumberWhole_data();
    void rowKeepsTheExamNumberWhole();
    void narrowListShowsEveryText_data();
    void narrowListShowsEveryText();
    void criteriaSent_data();
    void criteriaSent();
    void noonRuleKeepsMinutes();
    void messageTable_data();
    void messageTable();
    void demoListOnFirstActivationOnly();
    void openListFollowsTheLanguage_data();
    void openListFollowsTheLanguage();
    void titleByMode_data();
    void titleByMode();
    void formRoundTrip();
    void defaultFilterTicksBothDates();
    void refusedSearchKeepsRowsWithToast();
    void faultAlerts_data();
    void faultAlerts();
    void routedFaultOnlyEnables();
    void demoRowOpensSampleExam();
    void examResultOpensBoard();
    void examRefusalAlerts();
    void rowWithoutBirthDateGivesToast();

private:
    // Pushes a new list with this payload and returns it already activated. The demo switch must
    // be set before the call, because the activation reads it to choose between the demo rows and
    // a server search.
    StudySearchView *openList(const SearchPayloadPtr &p);

    // Lives as long as the test object, since AppPaths keeps pointing at it through all the tests.
    // The folder is removed when the object is destroyed.
    QTemporaryDir m_dataDir;
    // Created by init() and deleted by cleanup(), so no view or navigation stack passes from one
    // test, or one table row, to the next.
    ViewNavigator *m_nav = nullptr;
};

// Runs once, before all the tests, and sets what they share. If the temporary folder cannot be
// made, the QVERIFY fails here and Qt Test skips the tests.
void TestSearchList::initTestCase() {
    AppWiring::install();
    QVERIFY(m_dataDir.isValid());
    AppPaths::setDataDir(m_dataDir.path());
    // The tests read activeView() on the line after a push, a pop or a click. With animated
    // transitions they would have to wait for the change of screen.
    Transition::setInstant(true);
    Toast::setClockScale(0.02);
    if (!ViewRegistry::isRegistered(u"VIEW_StudyBoard"_s))
        ViewRegistry::registerView<BoardStandIn>(u"VIEW_StudyBoard"_s);
}

// Runs before every test and every table row, and resets the settings that tests change, so that
// the result does not depend on their order. The server address is a loopback one: a call started
// by a test does not leave the machine.
void TestSearchList::init() {
    LocalizedStrings::setLanguageIndex(0);
    AppSettings::setBDemoMode(false);
    AppSettings::setBSSLFirst(false);
    AppSettings::setSServerURL(u"127.0.0.1:9"_s);
    m_nav = new ViewNavigator(new SignInStandIn);
    m_nav->resize(480, 800);
    m_nav->show();
    m_nav->setActive(true);
}

// Runs after every test and table row, also when a check has failed and returned early. Messages
// are closed first, while the view an alert was opened over still exists; the navigator is deleted
// after that.
void TestSearchList::cleanup() {
    closeMessages();
    delete m_nav;
    m_nav = nullptr;
    AppSettings::setBDemoMode(false);
    LocalizedStrings::setLanguageIndex(0); // the next _data() tables are built in English
}

StudySearchView *TestSearchList::openList(const SearchPayloadPtr &p) {
    auto *view = new StudySearchView;
    // The payload is wrapped as a RecordPtr, not as its own pointer type. QVariant remembers the
    // exact type stored, and the data of a view is read back with value<RecordPtr>(), as the board
    // checks below do.
    m_nav->pushView(view, QVariant::fromValue<RecordPtr>(p));
    return view;
}

// Language 1 is French and 0 is English. The same dates must come out day first in French and
// month first without padding in English: 4 March 1970 gives "04/03/1970" and "3/4/1970".
void TestSearchList::rowsBuiltFromExams_data() {
    QTest::addColumn<int>("language");
    QTest::addColumn<OptText>("number");
    QTest::addColumn<QString>("numberText");
    QTest::addColumn<QString>("birthText");
    QTest::addColumn<QString>("dateText");
    QTest::addColumn<QString>("imagesText");
    QTest::newRow("French") << 1 << OptText(u"A123"_s) << u"N° A123"_s << u"Né(e) le 04/03/1970"_s
                            << u"25/12/2014"_s << u"7 images"_s;
    // A short style of two-digit years would read "7/2/48": a year of the last century or of this one.
    QTest::newRow("English, four-digit years")
        << 0 << OptText(u"A123"_s) << u"N° A123"_s << u"Born 3/4/1970"_s << u"12/25/2014"_s << u"7 images"_s;
    // The exact lower-case text "null" counts as a missing number and is shown as unknown. The
    // next row shows that the comparison is case-sensitive: "NULL" is displayed as it came.
    QTest::newRow("number null shows unknown") << 0 << OptText(u"null"_s) << u"N° Unknown"_s
                                               << u"Born 3/4/1970"_s << u"12/25/2014"_s << u"7 images"_s;
    QTest::newRow("NULL upper case is a number")
        << 0 << OptText(u"NULL"_s) << u"N° NULL"_s << u"Born 3/4/1970"_s << u"12/25/2014"_s << u"7 images"_s;
}

void TestSearchList::rowsBuiltFromExams() {
    QFETCH(int, language);
    QFETCH(OptText, number);
    QFETCH(QString, numberText);
    QFETCH(QString, birthText);
    QFETCH(QString, dateText);
    QFETCH(QString, imagesText);
    LocalizedStrings::setLanguageIndex(language);
    const QString num = LocalizedStrings::text("LABEL_NUM");
    // createOptimizedList() is static, so the rows are checked without a view. The second exam
    // leaves the modality and id at their defaults and serves to check the count and the order.
    const QList<ExamForListPtr> rows = StudySearchView::createOptimizedList(
        {exam(u"DUPONT Jean"_s, number, QDate(1970, 3, 4), QDate(2014, 12, 25), 7, u"MR"_s, u"e-7"_s),
         exam(u"MARTIN Paul"_s, u"B2"_s, QDate(1980, 1, 2), QDate(2015, 1, 2), 1)});
    QCOMPARE(rows.size(), 2);
    const ExamForListPtr row = rows.first();
    QCOMPARE(row->_patientNom(), u"DUPONT Jean"_s);
    // The label texts come from the catalogue; the expected rows assume "N°" as the number label.
    QCOMPARE(row->_examenNumero(), QString(numberText).replace(u"N°"_s, num));
    // The source fields keep the raw values beside the display texts. For the "null" row the text
    // says unknown while the source is still "null".
    QCOMPARE(row->_examenNumeroSource(), number);
    QCOMPARE(row->_patientDateNaissance(), birthText);
    QCOMPARE(row->_patientDateNaissanceSource().date(), QDate(1970, 3, 4));
    QCOMPARE(row->_examenDate(), dateText);
    QCOMPARE(row->_examenNbImages(), imagesText);
    QCOMPARE(row->_examenModalite(), u"MR"_s);
    QCOMPARE(row->_examenId(), u"e-7"_s);
    QCOMPARE(rows.at(1)->_patientNom(), u"MARTIN Paul"_s); // order kept
}

void TestSearchList::rowOfAnExamWithoutPatient() {
    // An exam that the server sent without its patient, number or date: the row holds absent
    // values where the exam has none, and the label texts alone.
    LocalizedStrings::setLanguageIndex(0);
    const QList<ExamForListPtr> rows = StudySearchView::createOptimizedList({ExamenMed::create()});
    QCOMPARE(rows.size(), 1);
    const ExamForListPtr row = rows.first();
    // The name is absent, not empty: a comparison with an empty string would not match nullopt.
    // The number source, modality and id follow the same rule.
    QCOMPARE(row->_patientNom(), std::nullopt);
    QVERIFY(!row->_patientDateNaissanceSource().isValid());
    // The text is the label, one space and the date. Without a date the label and the space
    // remain, so the trailing space is part of the expected value.
    QCOMPARE(row->_patientDateNaissance(), LocalizedStrings::text("LABEL_BORN") + u' ');
    QCOMPARE(row->_examenNumeroSource(), std::nullopt);
    QCOMPARE(row->_examenNumero(), LocalizedStrings::text("LABEL_NUM") + u' ');
    QCOMPARE(row->_examenModalite(), std::nullopt);
    QCOMPARE(row->_examenNbImages(), u"0 "_s + LocalizedStrings::text("LABEL_IMAGES"));
    // Unlike the name, the exam date is present but empty, because it is a formatted text with no
    // label in front.
    QCOMPARE(row->_examenDate(), QString(u""_s));
    QCOMPARE(row->_examenId(), std::nullopt);
}

// Calls paint() directly on an image, with no list widget. The renderer remembers the row it
// painted last, which study() and labels() then return.
void TestSearchList::rendererShowsSixTexts() {
    const auto rows = StudySearchView::createOptimizedList(
        {exam(u"DUPONT Jean"_s, u"A1"_s, QDate(1970, 3, 4), QDate(2014, 12, 25), 7, u"CT"_s)});
    ExamListModel model;
    model.setRows(rows);
    StudyItemListRenderer renderer;
    QImage image(480, StudyItemListRenderer::kRowHeight, QImage::Format_ARGB32);
    // The image starts out entirely white, so that any pixel of another colour at the end proves
    // that paint() drew something.
    image.fill(Qt::white);
    QPainter painter(&image);
    QStyleOptionViewItem option;
    option.rect = image.rect();
    renderer.paint(&painter, option, model.index(0));
    // Painting must be finished before the image is read below.
    painter.end();
    QCOMPARE(renderer.study(), rows.first());
    const QStringList labels = renderer.labels();
    QCOMPARE(labels.size(), 6);
    QCOMPARE(labels.at(0), u"DUPONT Jean"_s);
    // The texts have a fixed order: name, birth date, number, modality, image count, exam date.
    // Index 3 is therefore the modality, here "CT".
    QCOMPARE(labels.at(3), u"CT"_s);
    QCOMPARE(renderer.sizeHint(option, model.index(0)).height(), StudyItemListRenderer::kRowHeight);
    // Something was drawn.
    bool inked = false;
    for (int y = 0; y < image.height() && !inked; ++y)
        for (int x = 0; x < image.width() && !inked; ++x)
            inked = image.pixel(x, y) != QColor(Qt::white).rgb();
    QVERIFY(inked);
}

// Each row gives a text size and a row width in pixels, and what must be left of the second line.
// With 24-pixel texts, 1000 pixels hold everything on two lines, 456 push the image count to a
// third line, and 300 also drop the modality and shorten the birth date.
void TestSearchList::rowKeepsTheExamNumberWhole_data() {
    QTest::addColumn<int>("textPixels");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("threeLines");
    QTest::addColumn<QString>("details");
    QTest::addColumn<bool>("birthWhole");
    QTest::newRow("phone, standard texts") << 12 << 456 << false << u"No. 837  MR  1688 images"_s << true;
    QTest::newRow("phone, large texts") << 24 << 456 << true << u"No. 837  MR"_s << true;
    QTest::newRow("narrow, large texts") << 24 << 300 << true << u"No. 837"_s << false;
    QTest::newRow("tablet, large texts") << 24 << 1000 << false << u"No. 837  MR  1688 images"_s << true;
}

// A second line too short for all its texts sends the image count to a third line; then the
// modality goes, then the birth date is shortened: the exam number is never cut while it fits,
// and no line runs over its width.
void TestSearchList::rowKeepsTheExamNumberWhole() {
    QFETCH(int, textPixels);
    QFETCH(int, width);
    QFETCH(bool, threeLines);
    QFETCH(QString, details);
    QFETCH(bool, birthWhole);
    // Sizes are set in pixels, so the fit does not vary with the resolution of the screen the
    // tests run on.
    QFont regular;
    regular.setPixelSize(textPixels);
    QFont bold = regular;
    bold.setBold(true);
    const QFontMetrics fm(regular), fmBold(bold);
    const QStringList texts = {u"Gabrielle Montgolfier-Delacroix"_s,
                               u"Born 11/18/1940"_s,
                               u"No. 837"_s,
                               u"MR"_s,
                               u"1688 images"_s,
                               u"01/25/2014"_s};
    // The two steps go together: needsThirdLine() decides from the widths, and fitTexts() is then
    // told the number of lines and shortens the texts to suit.
    QCOMPARE(StudyItemListRenderer::needsThirdLine(texts, fm, width), threeLines);
    const auto row = StudyItemListRenderer::fitTexts(texts, fmBold, fm, width, threeLines);
    QCOMPARE(row.details, details);
    // The image count is in one place only: on the third line when there is one, otherwise inside
    // the details, where the images field stays empty.
    QCOMPARE(row.images, threeLines ? texts.at(4) : QString());
    QCOMPARE(row.birth == texts.at(1), birthWhole);
    // A birth date that does not fit either ends with an ellipsis (U+2026) or is left out
    // completely. A date cut without a mark would read as a whole one.
    if (!birthWhole)
        QVERIFY2(row.birth.isEmpty() || row.birth.endsWith(QChar(0x2026)), qPrintable(row.birth));
    // The birth date and the details share a line, so the sum must be strictly below the width; at
    // equality the two texts would touch. The image count is alone on its line and may fill it.
    QVERIFY(fm.horizontalAdvance(row.birth) + fm.horizontalAdvance(row.details) < width);
    QVERIFY(fm.horizontalAdvance(row.images) <= width);
    QCOMPARE(row.date, texts.at(5));
    QVERIFY(fmBold.horizontalAdvance(row.name) + fm.horizontalAdvance(row.date) < width);
}

// The same 4/3 text scale needs a third line at 360 pixels but not at 931, so it is the
// combination of width and text size that decides, not the text size alone.
void TestSearchList::narrowListShowsEveryText_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<double>("textScale");
    QTest::addColumn<bool>("threeLines");
    QTest::newRow("phone, standard texts") << 480 << 1.0 << false;
    QTest::newRow("360 dp phone, large texts") << 360 << 4.0 / 3.0 << true;
    QTest::newRow("tablet, large texts") << 931 << 4.0 / 3.0 << false;
}

// The demo list as shown: on a narrow screen with large texts every row takes a third line and
// the image count is painted there, at the right, under the exam number.
void TestSearchList::narrowListShowsEveryText() {
    QFETCH(int, width);
    QFETCH(double, textScale);
    QFETCH(bool, threeLines);
    const QFont standard = QApplication::font();
    QFont font = standard;
    font.setPointSizeF(standard.pointSizeF() * textScale);
    QApplication::setFont(font);
    // The larger font applies to the whole application. The guard puts the standard one back even
    // when a check fails and returns early; otherwise the following tests would run with large
    // texts.
    const auto restore = qScopeGuard([&] { QApplication::setFont(standard); });
    m_nav->resize(width, 800);
    AppSettings::setBDemoMode(true);
    auto p = SearchPayload::create();
    p->set_firstCall(true);
    StudySearchView *view = openList(p);
    auto *list = view->findChild<QListView *>(u"ExamList"_s);
    QVERIFY(list->model()->rowCount() > 0);
    // Lets the pending layout and resize events run before the row's position is asked for and the
    // list is captured.
    QCoreApplication::processEvents();
    const QRect rowRect = list->visualRect(list->model()->index(0, 0));
    // The lines of text painted in the right half of the first row: the exam date, the details,
    // and on three lines the image count under them.
    const QImage shot = list->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // On a high-density screen the captured image has more pixels than the widget has logical
    // units, so the row's rectangle must be multiplied by this ratio before pixels are read.
    const qreal ratio = shot.devicePixelRatio();
    // The right half of the first row in image pixels, with 2 units taken off at the top and
    // bottom so that the row's edges are not counted. For a row 480 wide starting at x = 0 with a
    // ratio of 2, the centre 239 gives a left edge of 478, and the width is 240 * 2 - 2 = 478,
    // which ends inside the 960 pixels.
    const QRect half(int(rowRect.center().x() * ratio), int((rowRect.top() + 2) * ratio),
                     int(rowRect.width() / 2 * ratio) - 2, int((rowRect.height() - 4) * ratio));
    int lines = 0;
    bool inLine = false;
    // Counts lines of text as runs of inked pixel rows. A pixel row has ink when one of its pixels
    // is darker than grey 200, so pale backgrounds do not count.
    for (int y = half.top(); y <= half.bottom(); ++y) {
        bool inked = false;
        for (int x = half.left(); x <= half.right() && !inked; ++x)
            inked = qGray(shot.pixel(x, y)) < 200;
        // Adds 1 only where ink begins after a blank pixel row. The sequence blank, ink, ink,
        // blank, ink gives 2. Lines of text with no blank pixel row between them would count as
        // one.
        lines += inked && !inLine;
        inLine = inked;
    }
    QCOMPARE(lines, threeLines ? 3 : 2);
}

// A start date alone asks for that single day; an end date, with or without a start, asks for a
// period; no tick asks for neither. Day and period are never both true.
void TestSearchList::criteriaSent_data() {
    QTest::addColumn<bool>("startChecked");
    QTest::addColumn<bool>("endChecked");
    QTest::addColumn<bool>("birthChecked");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("sentNumber");
    QTest::addColumn<bool>("day");
    QTest::addColumn<bool>("period");
    QTest::newRow("nothing ticked") << false << false << false << u""_s << u""_s << false << false;
    QTest::newRow("start only: one day") << true << false << false << u"A1"_s << u"A1"_s << true << false;
    QTest::newRow("end only: period") << false << true << false << u"A1"_s << u"A1"_s << false << true;
    QTest::newRow("both: period") << true << true << true << u""_s << u""_s << false << true;
    // The word "null" in any mix of cases is sent in upper case. Only the whole word counts, as
    // "nullable" below goes out unchanged.
    QTest::newRow("null lower") << false << false << false << u"null"_s << u"NULL"_s << false << false;
    QTest::newRow("Null mixed") << false << false << false << u"Null"_s << u"NULL"_s << false << false;
    QTest::newRow("nUlL mixed") << false << false << false << u"nUlL"_s << u"NULL"_s << false << false;
    QTest::newRow("nullable is a number")
        << false << false << false << u"nullable"_s << u"nullable"_s << false << false;
}

void TestSearchList::criteriaSent() {
    QFETCH(bool, startChecked);
    QFETCH(bool, endChecked);
    QFETCH(bool, birthChecked);
    QFETCH(QString, number);
    QFETCH(QString, sentNumber);
    QFETCH(bool, day);
    QFETCH(bool, period);
    auto c = Criteria::create();
    c->set__patientName(u"Dup"_s);
    c->set__patientBirthDate(QDateTime(QDate(1970, 3, 4), QTime(0, 0)));
    c->set__studyDateStart(QDateTime(QDate(2014, 1, 1), QTime(0, 0)));
    // Given a late hour and non-zero minutes on purpose: the hour must become 12 while the minutes
    // stay, so 23:30 is expected as 12:30 below.
    c->set__studyDateEnd(QDateTime(QDate(2014, 2, 1), QTime(23, 30)));
    c->set__studyDateStartChecked(startChecked);
    c->set__studyDateEndChecked(endChecked);
    c->set__patientBirthDateChecked(birthChecked);
    c->set__studyNumber(number);
    c->set__studyModality(u"CT"_s);
    const auto sent = StudySearchView::buildSearchCriteria(*c);
    QCOMPARE(sent->m_sNomPrenomPatient(), u"Dup"_s);
    QCOMPARE(sent->m_sNumeroExamen(), sentNumber);
    QCOMPARE(sent->m_sModalite(), u"CT"_s);
    QCOMPARE(sent->m_sStatut(), u""_s);
    QCOMPARE(sent->m_bRechJourDateExamen(), day);
    QCOMPARE(sent->m_bRechPeriodeDateExamen(), period);
    QCOMPARE(sent->m_bRechPeriodeDDN(), birthChecked);
    // A birth date is sent as a period even though the form has a single one: both ends carry the
    // same value, so the period covers one day.
    QVERIFY(!sent->m_bRechJourDDN());
    QVERIFY(sent->m_bDisponible());
    // The start date is sent whether ticked or not; every date at noon, same calendar day.
    QCOMPARE(sent->m_DebutDateExamen(), QDateTime(QDate(2014, 1, 1), QTime(12, 0)));
    QCOMPARE(sent->m_FinDateExamen(), QDateTime(QDate(2014, 2, 1), QTime(12, 30)));
    QCOMPARE(sent->m_DebutDateDeNaissance(), QDateTime(QDate(1970, 3, 4), QTime(12, 0)));
    QCOMPARE(sent->m_FinDateDeNaissance(), sent->m_DebutDateDeNaissance());
}

// Only the hour is replaced by 12; minutes, seconds and milliseconds stay. At five hours behind
// UTC, 23:59 would become 04:59 of the next day in UTC, while 12:59 becomes 17:59 of the same day.
// An invalid date stays invalid instead of becoming a real one.
void TestSearchList::noonRuleKeepsMinutes() {
    const QDateTime in(QDate(2015, 6, 1), QTime(23, 59, 58, 7));
    QCOMPARE(StudySearchView::changeDatesForUTC(in), QDateTime(QDate(2015, 6, 1), QTime(12, 59, 58, 7)));
    QVERIFY(!StudySearchView::changeDatesForUTC(QDateTime()).isValid());
}

// Each row fills either the key or the literal. The key names a catalogue text; the literal is
// used when the server's own message is shown, which happens only for RET_ERR with a message that
// is not empty.
void TestSearchList::messageTable_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<OptText>("message");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("literal");
    QTest::newRow("RET_WRONG_ID ignores the message")
        << u"RET_WRONG_ID"_s << OptText(u"x"_s) << u"ERROR_WRONG_ID"_s << u""_s;
    QTest::newRow("RET_DB_CONNECT_ERR")
        << u"RET_DB_CONNECT_ERR"_s << OptText() << u"ERROR_DB_CONNECT"_s << u""_s;
    QTest::newRow("RET_EXAM_NON_DISPO")
        << u"RET_EXAM_NON_DISPO"_s << OptText() << u"ERROR_EXAM_UNAVAILABLE"_s << u""_s;
    QTest::newRow("RET_EXAM_ANOMALIE")
        << u"RET_EXAM_ANOMALIE"_s << OptText() << u"ERROR_EXAM_UNAVAILABLE"_s << u""_s;
    QTest::newRow("RET_ERR with message")
        << u"RET_ERR"_s << OptText(u"Compte bloqué"_s) << u""_s << u"Compte bloqué"_s;
    QTest::newRow("RET_ERR with empty message")
        << u"RET_ERR"_s << OptText(u""_s) << u"ERROR_LOGIN_DEFAULT"_s << u""_s;
    QTest::newRow("RET_ERR without message")
        << u"RET_ERR"_s << OptText() << u"ERROR_LOGIN_DEFAULT"_s << u""_s;
    // A code the table does not know gets the default text, and its message is dropped, unlike
    // that of RET_ERR.
    QTest::newRow("unknown code") << u"RET_NEW_CODE"_s << OptText(u"x"_s) << u"ERROR_LOGIN_DEFAULT"_s
                                  << u""_s;
}

void TestSearchList::messageTable() {
    QFETCH(QString, code);
    QFETCH(OptText, message);
    QFETCH(QString, key);
    QFETCH(QString, literal);
    const QString expected = key.isEmpty() ? literal : LocalizedStrings::text(key);
    // Makes sure there is a text to compare with, so that two empty strings cannot pass as a
    // match.
    QVERIFY(!expected.isEmpty());
    QCOMPARE(StudySearchView::fnGetMessageErreurConnexionExamen(code, message), expected);
}

void TestSearchList::demoListOnFirstActivationOnly() {
    AppSettings::setBDemoMode(true);
    auto p = SearchPayload::create();
    p->set_firstCall(true);
    StudySearchView *view = openList(p);
    // The test still holds the payload it pushed, so this shows that the view clears the flag in
    // the shared object. That cleared flag is what stops a second search on the next activation.
    QVERIFY(!p->firstCall());
    QCOMPARE(view->titleView(), LocalizedStrings::text("TITLE_SEARCH"));
    QVERIFY(view->nbExam() > 0);
    QCOMPARE(view->nbExam(), int(Utils::buildExamListForDemo().size()));
    QCOMPARE(view->findChild<QListView *>(u"ExamList"_s)->model()->rowCount(), view->nbExam());
    QVERIFY(!view->isBusy());
    // Coming back from a covering screen does not search again: same row objects.
    const auto firstRows = view->examList();
    m_nav->pushView(u"VIEW_StudyBoard"_s);
    m_nav->popView();
    QCOMPARE(m_nav->activeView(), view);
    // Rows are compared by identity. A new search builds new row objects even for the same demo
    // exams, as formRoundTrip() relies on, so the same pointer means that no search was made.
    QCOMPARE(view->examList().first(), firstRows.first());
}

// A list opened in English and the language switched to French while it is open (covered by
// the board, or shown): its title, count and every row, as the list draws them, are French.
void TestSearchList::openListFollowsTheLanguage_data() {
    QTest::addColumn<bool>("demo");
    QTest::newRow("server rows") << false;
    QTest::newRow("demo rows") << true;
}

void TestSearchList::openListFollowsTheLanguage() {
    QFETCH(bool, demo);
    AppSettings::setBDemoMode(demo);
    StudySearchView *view = openList(payload(u"MODE_PRESCRIPTEUR"_s));
    if (!demo) {
        auto result = ResuRechercheExamens::create();
        result->set_m_CodeRet(u"RET_OK"_s);
        result->set_m_ListeExamens(
            RecordSequence{exam(u"DUPONT Jean"_s, u"A1"_s, QDate(1970, 3, 4), QDate(2014, 12, 25), 7)});
        // The reply is handed to the view as the service would do it, so the server rows need no
        // server.
        view->onRechercherExamenResult(result);
    }
    QVERIFY(view->nbExam() > 0);
    const QString englishTitle = view->titleView();
    LocalizedStrings::setLanguageIndex(1);
    // Gives queued events a turn before the texts are read, so that what the language change has
    // posted is done.
    QCoreApplication::processEvents();
    QCOMPARE(view->titleView(), LocalizedStrings::text("TITLE_SEARCH"));
    // The previous check would also pass if the catalogue had the same title in both languages;
    // this one proves that the text has changed.
    QVERIFY(view->titleView() != englishTitle);
    QCOMPARE(view->findChild<QLabel *>(u"LABEL_Title"_s)->text(), view->titleView());
    const ExamForListPtr row = view->examList().first();
    // Holds for both tables of rows, so it looks at the label alone. The full dates are checked
    // only for the server row, whose values are set in this test.
    QVERIFY2(
        row->_patientDateNaissance().value_or(QString()).startsWith(LocalizedStrings::text("LABEL_BORN")),
        qPrintable(row->_patientDateNaissance().value_or(QString())));
    if (!demo) {
        QCOMPARE(row->_patientDateNaissance(), LocalizedStrings::text("LABEL_BORN") + u" 04/03/1970"_s);
        QCOMPARE(row->_examenDate(), u"25/12/2014"_s);
    }
    // What the list shows is the new row.
    auto *list = view->findChild<QAbstractItemView *>(u"ExamList"_s);
    // Reads the row through the model, as the list does when it draws. Rows rebuilt in the view
    // but not passed on to the model would fail here.
    QCOMPARE(list->model()->index(0, 0).data(ExamListModel::StudyRole).value<ExamForListPtr>(), row);
}

void TestSearchList::titleByMode_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("expected");
    // In this mode the file reference follows the catalogue text directly, with no separator
    // added. The other two modes share the plain search title.
    QTest::newRow("patient file") << u"MODE_DOSSIER"_s
                                  << LocalizedStrings::text("TITLE_SEARCH_ORDER") + u"D-42"_s;
    QTest::newRow("prescriber") << u"MODE_PRESCRIPTEUR"_s << LocalizedStrings::text("TITLE_SEARCH");
    QTest::newRow("radiologist") << u"MODE_RADIOLOGUE"_s << LocalizedStrings::text("TITLE_SEARCH");
}

void TestSearchList::titleByMode() {
    QFETCH(QString, mode);
    QFETCH(QString, expected);
    AppSettings::setBDemoMode(true);
    // Only the patient file mode carries a reference; the other modes are opened with none.
    StudySearchView *view =
        openList(payload(mode, mode == u"MODE_DOSSIER"_s ? OptText(u"D-42"_s) : OptText()));
    QCOMPARE(view->titleView(), expected);
    QCOMPARE(view->modeRecherche(), mode);
    // The mode is copied from the payload into the criteria, so a search made from the form keeps
    // it.
    QCOMPARE(view->criteria()->_modeRecherche(), mode);
    QVERIFY(!view->tabBarVisible());
}

void TestSearchList::formRoundTrip() {
    AppSettings::setBDemoMode(true);
    StudySearchView *view = openList(payload(u"MODE_PRESCRIPTEUR"_s));
    QVERIFY(!view->criteriaSelected());
    const auto rows = view->examList();
    view->findChild<QPushButton *>(u"BTN_Criteria"_s)->click();
    auto *form = qobject_cast<SearchView *>(m_nav->activeView());
    QVERIFY(form);
    QCOMPARE(form->criteria(), view->criteria()); // the very same object
    // List and form share the criteria object, so this edit reaches the list without being copied
    // back. Leaving with Back then marks the criteria as selected but starts no search.
    form->criteria()->set__studyModality(u"CT"_s);
    form->findChild<QPushButton *>(u"BTN_Back"_s)->click();
    QCOMPARE(m_nav->activeView(), view);
    QCOMPARE(view->examList().first(), rows.first()); // no search
    QVERIFY(view->criteriaSelected());
    // Search from the form: one search each time, the flag cleared by the list.
    for (int round = 0; round < 2; ++round) {
        const auto before = view->examList();
        view->findChild<QPushButton *>(u"BTN_Criteria"_s)->click();
        m_nav->activeView()->findChild<QPushButton *>(u"BTN_Search"_s)->click();
        QCOMPARE(m_nav->activeView(), view);
        QVERIFY(!view->criteria()->_refreshSearch());
        // A different first row object is the sign that a search has really been made.
        QVERIFY(view->examList().first() != before.first());
    }
}

void TestSearchList::defaultFilterTicksBothDates() {
    AppSettings::setBDemoMode(true);
    StudySearchView *view = openList(payload(u"MODE_RADIOLOGUE"_s));
    auto result = ResuRechercheExamens::create();
    result->set_m_CodeRet(u"RET_OK"_s);
    // The default date is applied only when both flags are set. It then becomes the start and the
    // end of the exam date range, and both are ticked.
    result->set_m_bAvecFiltres(true);
    result->set_m_bRechParDefaut(true);
    const QDateTime def(QDate(2015, 5, 6), QTime(12, 0));
    result->set_m_dateRechDefaut(def);
    result->set_m_ListeExamens(RecordSequence{exam(u"A"_s, u"1"_s, QDate(1970, 1, 1), QDate(2015, 5, 6), 2)});
    view->onRechercherExamenResult(result);
    const CriteriaPtr c = view->criteria();
    QCOMPARE(view->nbExam(), 1);
    QVERIFY(c->_studyDateStartChecked());
    QVERIFY(c->_studyDateEndChecked());
    QCOMPARE(c->_studyDateStart(), def);
    QCOMPARE(c->_studyDateEnd(), def);
    // The criteria's date texts are day first even though the test runs in English: 6 May 2015
    // gives "06/05/2015", not the month-first form of the rows.
    QCOMPARE(c->_studyDateStartAsString(), u"06/05/2015"_s);
    QCOMPARE(c->_studyDateEndAsString(), u"06/05/2015"_s);
    QVERIFY(view->criteriaSelected());
    QVERIFY(view->findChild<QPushButton *>(u"BTN_Criteria"_s)->property("criteriaSelected").toBool());

    // Only one of the two flags: no default applied.
    auto other = ResuRechercheExamens::create();
    other->set_m_CodeRet(u"RET_OK"_s);
    other->set_m_bAvecFiltres(true);
    other->set_m_dateRechDefaut(QDateTime(QDate(2000, 1, 1), QTime(12, 0)));
    view->onRechercherExamenResult(other);
    // The date of 2000 in the second reply is ignored and the earlier default stays. The rows are
    // still replaced: this reply has no exams, so the count falls to 0.
    QCOMPARE(c->_studyDateStart(), def);
    QCOMPARE(view->nbExam(), 0);
}

void TestSearchList::refusedSearchKeepsRowsWithToast() {
    AppSettings::setBDemoMode(true);
    StudySearchView *view = openList(payload(u"MODE_RADIOLOGUE"_s));
    const auto rows = view->examList();
    // Puts the screen in the state of a call in progress, so that the checks below show that the
    // refusal itself enables it again.
    view->procDisableInterface();
    auto result = ResuRechercheExamens::create();
    result->set_m_CodeRet(u"RET_ERR"_s);
    view->onRechercherExamenResult(result);
    QCOMPARE(view->examList(), rows);
    QVERIFY(Toast::isShown());
    QVERIFY(!view->isBusy());
    QVERIFY(view->findChild<QPushButton *>(u"BTN_Search"_s)->isEnabled());
}

// The alert text starts with the name of the operation. The time-out codes of either call give the
// same fixed text, and the search's request error gets an explanation with advice. The exam call's
// "soap:Server" shows the text of the fault itself.
void TestSearchList::faultAlerts_data() {
    QTest::addColumn<bool>("search");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("expected");
    QTest::newRow("search fault")
        << true << u"Server.Error.Request"_s
        << u"RechercherExamen:The server cannot be reached. Check the server address in Settings, and the network."_s;
    QTest::newRow("search time-out") << true << u"Client.Error.TimeOut"_s
                                     << u"RechercherExamen:Request Time out"_s;
    QTest::newRow("exam fault") << false << u"soap:Server"_s << u"ConnexionExamen:connection refused"_s;
    QTest::newRow("exam time-out") << false << u"TIMEOUT"_s << u"ConnexionExamen:Request Time out"_s;
}

void TestSearchList::faultAlerts() {
    QFETCH(bool, search);
    QFETCH(QString, code);
    QFETCH(QString, expected);
    AppSettings::setBDemoMode(true);
    StudySearchView *view = openList(payload(u"MODE_RADIOLOGUE"_s));
    const auto rows = view->examList();
    view->procDisableInterface();
    // Every row uses the same fault text, so an expected text without "connection refused" shows
    // that the code decided the wording.
    const Fault fault{code, u"connection refused"_s};
    if (search)
        view->onRechercherExamenFault(fault);
    else
        view->onConnexionExamenFault(fault);
    ZorvanAlert *alert = ZorvanAlertMgr::alertPopUp();
    QVERIFY(alert->isOpen());
    QVERIFY(alert->isModal());
    QCOMPARE(alert->errorText(), expected);
    // The alert must belong to the list, and the rows under it must remain as they were.
    QCOMPARE(alert->openedOver(), view);
    QCOMPARE(view->examList(), rows);
    QVERIFY(!view->isBusy());
}

// serviceFault() is the general route, apart from the two handlers of the test above. It ends the
// busy state and opens no alert, so a fault arriving both ways is not reported twice by this
// screen.
void TestSearchList::routedFaultOnlyEnables() {
    AppSettings::setBDemoMode(true);
    StudySearchView *view = openList(payload(u"MODE_RADIOLOGUE"_s));
    view->procDisableInterface();
    QVERIFY(view->isBusy());
    QVERIFY(!view->findChild<QListView *>(u"ExamList"_s)->isEnabled());
    view->serviceFault(FaultEvent{Fault{u"Server.Error.Request"_s, u"down"_s}});
    QVERIFY(!view->isBusy());
    QVERIFY(view->findChild<QListView *>(u"ExamList"_s)->isEnabled());
    QVERIFY(!ZorvanAlertMgr::alertPopUp()->isOpen());
    QCOMPARE(AppSettings::bSSLFirst(), false); // no fallback on this screen
}

void TestSearchList::demoRowOpensSampleExam() {
    AppSettings::setBDemoMode(true);
    StudySearchView *view = openList(payload(u""_s));
    auto *list = view->findChild<QListView *>(u"ExamList"_s);
    // The first and the last row: in demo mode both open the same sample exam, whichever row was
    // chosen.
    for (int row : {0, int(view->nbExam()) - 1}) {
        const QModelIndex index = list->model()->index(row, 0);
        // The handler works on the list's selection, so the row is selected first, as a click
        // would do. The handler clears the selection again before the board is checked.
        list->setCurrentIndex(index);
        QVERIFY(list->selectionModel()->isSelected(index));
        view->ExamList_clickHandler();
        QVERIFY(!list->selectionModel()->hasSelection());
        QCOMPARE(m_nav->activeView()->viewName(), u"VIEW_StudyBoard"_s);
        // The board's data travels as a RecordPtr and must be cast back to its own type before its
        // context and exam can be read.
        const auto data = recordCast<CustomDataForView>(m_nav->activeView()->data().value<RecordPtr>());
        QVERIFY(data);
        QCOMPARE(data->_context()->_sRootUrl(), u"samples"_s);
        QCOMPARE(data->_context()->_index(), 0);
        QCOMPARE(data->_context()->_tabBarVisible(), false);
        QCOMPARE(data->_examen()->m_sNumeroExamen(), Utils::buildExamDemo()->m_sNumeroExamen());
        // Returns to the list so that the next row is opened from it and not from the board.
        m_nav->popView();
    }
}

void TestSearchList::examResultOpensBoard() {
    AppSettings::setBDemoMode(true);
    StudySearchView *view = openList(payload(u"MODE_PRESCRIPTEUR"_s));
    // Demo mode is on only while the list opens, which fills it without a server search. It must
    // be off here, as the call below is meant to take the server path.
    AppSettings::setBDemoMode(false);
    AppSettings::setBSSLFirst(true);
    AppSettings::setSServerURL(u"127.0.0.1:9"_s);
    // The scheme is the one of the call; the server address the one read at the result.
    view->procLancerTentativeConnexionExamen(u"A1"_s, u"04/03/1970"_s, u"e-1"_s);
    QVERIFY(view->isBusy());
    QCOMPARE(view->headerUrlEnCours(), u"https://"_s);
    AppSettings::setBSSLFirst(false);
    AppSettings::setSServerURL(u"other.example"_s);
    auto result = RetourExamen::create();
    result->set_m_CodeRet(u"RET_OK"_s);
    auto examen = Examen::create();
    examen->set_m_sContenuCompteRendu(u"server report"_s);
    result->set_m_Examen(examen);
    // On a successful reply, a message that is not empty takes the place of the report text. The
    // change is made in the exam object itself, which is the one the board receives.
    result->set_m_sExceptionMsg(u"report replaced"_s);
    view->onConnexionExamenResult(result);
    QVERIFY(!view->isBusy());
    QCOMPARE(m_nav->activeView()->viewName(), u"VIEW_StudyBoard"_s);
    const auto data = recordCast<CustomDataForView>(m_nav->activeView()->data().value<RecordPtr>());
    QCOMPARE(data->_examen(), examen);
    QCOMPARE(examen->m_sContenuCompteRendu(), u"report replaced"_s);
    QCOMPARE(data->_context()->_sRootUrl(), u"https://other.example"_s);
    QCOMPARE(data->_context()->_index(), 0);
}

void TestSearchList::examRefusalAlerts() {
    AppSettings::setBDemoMode(true);
    StudySearchView *view = openList(payload(u"MODE_PRESCRIPTEUR"_s));
    view->procDisableInterface();
    auto result = RetourExamen::create();
    result->set_m_CodeRet(u"RET_EXAM_ANOMALIE"_s);
    // This code has its own catalogue text, so the server's message must not appear in the alert.
    result->set_m_sExceptionMsg(u"ignored"_s);
    view->onConnexionExamenResult(result);
    QCOMPARE(ZorvanAlertMgr::alertPopUp()->errorText(), LocalizedStrings::text("ERROR_EXAM_UNAVAILABLE"));
    QCOMPARE(m_nav->activeView(), view);
    QVERIFY(!view->isBusy());
}

// Without a birth date, or without a number and an id, no call is made: a toast is shown, the
// screen is not left busy and the list stays in front.
void TestSearchList::rowWithoutBirthDateGivesToast() {
    AppSettings::setBDemoMode(true);
    StudySearchView *view = openList(payload(u"MODE_PRESCRIPTEUR"_s));
    AppSettings::setBDemoMode(false);
    view->procLancerTentativeConnexionExamen(u"A1"_s, u""_s, u"e-1"_s);
    QVERIFY(Toast::isShown());
    QVERIFY(!view->isBusy());
    // Removes the first toast, so that the next isShown() can only be true because of the second
    // attempt.
    closeMessages();
    view->procLancerTentativeConnexionExamen(u""_s, u"04/03/1970"_s, u""_s);
    QVERIFY(Toast::isShown());
    QVERIFY(!view->isBusy());
    QCOMPARE(m_nav->activeView(), view);
}

// Supplies main() with the application object that widgets need. The moc output is included after
// it because the classes with Q_OBJECT are declared in this source file and not in a header.
QTEST_MAIN(TestSearchList)
#include "tst_search_list.moc"

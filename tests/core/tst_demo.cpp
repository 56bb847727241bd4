// Demo data and the string catalogue: the sample exam in both bookmark modes, its shipped image
// files, the sample exam list in both languages, and a damaged list file.
#include "utils/AppPaths.h"
#include "utils/LocalizedStrings.h"
#include "valueObjects/AppSettings.h"
#include "valueObjects/ImageResu.h"
#include "valueObjects/SerieImage.h"
#include "valueObjects/Utils.h"

#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace mirelo;
using namespace Qt::StringLiterals;

namespace {
// Keys that must have a text in both languages. A key added here gets its own test row.
const QStringList kKeys = {u"ERROR_WRONG_ID"_s,
                           u"ERROR_DB_CONNECT"_s,
                           u"ERROR_LOGIN_DEFAULT"_s,
                           u"ERROR_EXAM_UNAVAILABLE"_s,
                           u"ERROR_MISSING_CREDENTIALS"_s,
                           u"INFO_LAST_BOARD"_s,
                           u"INFO_FIRST_SERIE"_s,
                           u"INFO_LAST_SERIE"_s,
                           u"LABEL_BORN"_s,
                           u"LABEL_NUM"_s,
                           u"LABEL_IMAGES"_s,
                           u"LABEL_UNKNOWN"_s,
                           u"TITLE_SEARCH"_s,
                           u"TITLE_SEARCH_ORDER"_s};

// Bounds, both inclusive, of the last number in the file names of one series folder.
struct Range {
    QString folder;
    qint64 low, high;
};
// In the order of the series in the exam. The ranges do not overlap, so an image filed under the
// wrong series is noticed; the folder numbers skip 1000029.
const QList<Range> kRanges = {{u"1000026"_s, 157018951, 157041353},
                              {u"1000027"_s, 157042324, 157064827},
                              {u"1000028"_s, 157065898, 157089012},
                              {u"1000030"_s, 157090013, 157112395},
                              {u"1000031"_s, 157113387, 157136330}};
} // namespace

class TestDemo : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void catalogueHasEveryKeyInBothLanguages_data();
    void catalogueHasEveryKeyInBothLanguages();
    void missingKeyGivesEmptyText();
    void demoExam_data();
    void demoExam();
    void demoImagesAreNamedAndShipped();
    void demoExamIsFreshEachCall();
    void demoReport();
    void demoList_data();
    void demoList();
    void damagedDemoList_data();
    void damagedDemoList();

private:
    // Lives as long as the test object and is deleted with it.
    QTemporaryDir m_dir;
};

// Qt Test runs this before the other tests, so they all see the temporary data directory.
void TestDemo::initTestCase() {
    AppPaths::setDataDir(m_dir.path());
}

void TestDemo::catalogueHasEveryKeyInBothLanguages_data() {
    QTest::addColumn<QString>("key");
    for (const QString &k : kKeys)
        QTest::newRow(qPrintable(k)) << k;
}

// Index 0 is English and 1 is French. The index goes back to 0 before the checks, because a
// failing check leaves the function at once and would pass French on to the next test.
void TestDemo::catalogueHasEveryKeyInBothLanguages() {
    QFETCH(QString, key);
    LocalizedStrings::setLanguageIndex(0);
    const QString en = LocalizedStrings::text(key);
    LocalizedStrings::setLanguageIndex(1);
    const QString fr = LocalizedStrings::text(key);
    LocalizedStrings::setLanguageIndex(0);
    QVERIFY2(!en.isEmpty() && !fr.isEmpty(), qPrintable(key));
    // LABEL_IMAGES is exempt, as the word may be the same in both languages.
    if (key != u"LABEL_IMAGES")
        QVERIFY2(en != fr, qPrintable(key)); // a real French text, not the English one
}

void TestDemo::missingKeyGivesEmptyText() {
    QCOMPARE(LocalizedStrings::text("NO_SUCH_KEY"), u""_s);
    LocalizedStrings::setLocaleChain({u"de_DE"_s}); // not a locale of the catalogue: English
    QCOMPARE(LocalizedStrings::localeChain(), QStringList{u"en_US"_s});
}

// Bookmarks-only mode puts a series of 12 images in front of the five normal ones: 12 + 5 * 24 =
// 132 images in 6 series, against 120 in 5.
void TestDemo::demoExam_data() {
    QTest::addColumn<bool>("bookmarksOnly");
    QTest::addColumn<int>("series");
    QTest::addColumn<int>("images");
    QTest::addColumn<QString>("firstDescription");
    QTest::newRow("bookmarks only") << true << 6 << 132 << u"Bookmarks"_s;
    QTest::newRow("all series") << false << 5 << 120 << u"LEFT PD TSE FS  AXIALS"_s;
}

// The setting must be in place before buildExamDemo(), which reads it while building.
void TestDemo::demoExam() {
    QFETCH(bool, bookmarksOnly);
    QFETCH(int, series);
    QFETCH(int, images);
    QFETCH(QString, firstDescription);
    AppSettings::setBBookmarksOnly(bookmarksOnly);
    const ExamenPtr exam = Utils::buildExamDemo();
    QCOMPARE(*exam->m_sNumeroExamen(), u"1989021"_s);
    QCOMPARE(exam->m_dDateExamen(), QDateTime(QDate(2002, 10, 1), QTime(0, 0)));
    QVERIFY(!exam->m_Patient());
    QVERIFY(!exam->m_sID().has_value());
    QCOMPARE(exam->m_nReportStatus(), 0);
    const auto all = exam->m_ListeSeriesItems();
    QCOMPARE(all.size(), series);
    QCOMPARE(*all.first()->m_sDescription(), firstDescription);
    int count = 0;
    for (int s = 0; s < all.size(); ++s) {
        // Only the leading bookmarks series carries the flag, and only in that mode. Its images do
        // not carry it themselves.
        QCOMPARE(all.at(s)->m_bBookmarked(), bookmarksOnly && s == 0);
        for (const auto &image : all.at(s)->m_ListeImagesItems()) {
            QVERIFY(!image->m_bBookmarked());
            ++count;
        }
    }
    QCOMPARE(count, images);
    const QStringList descriptions = {u"LEFT PD TSE FS  AXIALS"_s, u"LEFT TSE PD SAG ARA"_s,
                                      u"LEFT TSE PD  FS SAG ARA"_s, u"LEFT TSE PD COR ARA"_s,
                                      u"LEFT T2 CORONAL FS TSE"_s};
    // Counting from the end skips the bookmarks series: with 6 series the indexes run from 1 to 5,
    // with 5 from 0 to 4.
    for (int i = 0; i < 5; ++i)
        QCOMPARE(*all.at(all.size() - 5 + i)->m_sDescription(), descriptions.at(i));
    if (bookmarksOnly) {
        const auto bookmarks = all.at(0)->m_ListeImagesItems();
        const auto next = all.at(1)->m_ListeImagesItems();
        QCOMPARE(bookmarks.size(), 12);
        // The bookmarks repeat the first 12 images of the series that follows, path by path.
        for (int i = 0; i < 12; ++i)
            QCOMPARE(*bookmarks.at(i)->m_sCheminCompletSaufRacine(),
                     *next.at(i)->m_sCheminCompletSaufRacine());
    }
}

// Checks the whole path of two known images first, then the form of all 120. For example, the
// first image has number 157030367, which lies between 157018951 and 157041353, the bounds of
// folder 1000026.
void TestDemo::demoImagesAreNamedAndShipped() {
    AppSettings::setBBookmarksOnly(false);
    const ExamenPtr exam = Utils::buildExamDemo();
    const auto series = exam->m_ListeSeriesItems();
    QCOMPARE(*series.at(0)->m_ListeImagesItems().at(0)->m_sCheminCompletSaufRacine(),
             u"/ImagesZorvan/20021001/1989021/s_1000026/1_1.2.840.113845.10.1061098736.300.157030367.jpg"_s);
    QCOMPARE(*series.at(1)->m_ListeImagesItems().at(0)->m_sCheminCompletSaufRacine(),
             u"/ImagesZorvan/20021001/1989021/s_1000027/1_1.2.840.113845.10.1061098736.300.157054312.jpg"_s);
    // Captures the folder, the position of the image counted from 1, and the nine-digit number.
    const QRegularExpression form(
        uR"(^/ImagesZorvan/20021001/1989021/s_(\d{7})/(\d+)_1\.2\.840\.113845\.10\.1061098736\.300\.(\d{9})\.jpg$)"_s);
    QSet<qint64> numbers;
    for (int s = 0; s < 5; ++s) {
        const auto images = series.at(s)->m_ListeImagesItems();
        QCOMPARE(images.size(), 24);
        QList<qint64> inSeries;
        for (int i = 0; i < images.size(); ++i) {
            const QString path = *images.at(i)->m_sCheminCompletSaufRacine();
            const auto m = form.match(path);
            QVERIFY2(m.hasMatch(), qPrintable(path));
            QCOMPARE(m.captured(1), kRanges.at(s).folder);
            QCOMPARE(m.captured(2).toInt(), i + 1);
            const qint64 n = m.captured(3).toLongLong();
            QVERIFY2(n >= kRanges.at(s).low && n <= kRanges.at(s).high, qPrintable(path));
            numbers.insert(n);
            inSeries << n;
            // The screens load it from the root "samples": a file of the install directory.
            const QString file = AppPaths::installDir() + u'/' + images.at(i)->imageUrl(u"samples"_s);
            // Fails when the sample images are not installed beside the application, even if the
            // paths are right.
            QVERIFY2(QFile::exists(file), qPrintable(file));
        }
        QList<qint64> sorted = inSeries;
        std::sort(sorted.begin(), sorted.end());
        QVERIFY(inSeries != sorted); // no order within a series
    }
    // A set drops duplicates, so 120 entries for 5 * 24 images prove that no number occurs twice.
    QCOMPARE(numbers.size(), 120);
    // One image is decoded as well, since an existing file could still be unreadable.
    const QImage first(AppPaths::installDir() + u"/samples"_s +
                       *series.at(0)->m_ListeImagesItems().at(0)->m_sCheminCompletSaufRacine());
    QCOMPARE(first.size(), QSize(512, 512));
    QVERIFY(first.isGrayscale());
}

// Both exams are held at the same time, so different pointers mean separate objects, and the same
// goes for their series lists. The last check shows that a changed setting applies to the very
// next call.
void TestDemo::demoExamIsFreshEachCall() {
    const ExamenPtr a = Utils::buildExamDemo();
    const ExamenPtr b = Utils::buildExamDemo();
    QVERIFY(a != b);
    QVERIFY(a->m_ListeSeries() != b->m_ListeSeries());
    AppSettings::setBBookmarksOnly(true);
    QCOMPARE(Utils::buildExamDemo()->m_ListeSeriesItems().size(), 6);
}

void TestDemo::demoReport() {
    const QString report = *Utils::buildExamDemo()->m_sContenuCompteRendu();
    QCOMPARE(report.size(), 1152);
    const QStringList lines = report.split(u"\r\n"_s);
    // 26 parts mean 25 CR LF separators. With exactly 25 line feeds in the text, none stands
    // without its carriage return.
    QCOMPARE(lines.size(), 26);
    QCOMPARE(report.count(u'\n'), 25);
    // The report is plain text, without markup.
    QVERIFY(!report.contains(u'<'));
    QVERIFY(lines.last().endsWith(u'\t'));
    int headings = 0;
    // A heading is a line that ends in " :" and does not change when put in upper case.
    for (const QString &line : lines)
        if (line.endsWith(u" :"_s) && line == line.toUpper())
            ++headings;
    QCOMPARE(headings, 3);
}

void TestDemo::demoList_data() {
    QTest::addColumn<int>("language");
    QTest::newRow("English") << 0;
    QTest::newRow("French") << 1;
}

// Builds the list in one language, then fetches the labels in that same language to compare them
// with the row texts. The index returns to 0 before each group of checks, so that a failure leaves
// English set for the tests that follow.
void TestDemo::demoList() {
    QFETCH(int, language);
    LocalizedStrings::setLanguageIndex(language);
    const auto rows = Utils::buildExamListForDemo();
    LocalizedStrings::setLanguageIndex(0);
    QCOMPARE(rows.size(), 20);
    LocalizedStrings::setLanguageIndex(language);
    const QString born = LocalizedStrings::text("LABEL_BORN");
    const QString num = LocalizedStrings::text("LABEL_NUM");
    const QString images = LocalizedStrings::text("LABEL_IMAGES");
    LocalizedStrings::setLanguageIndex(0);
    QMap<QString, int> modalities;
    QSet<QString> numbers;
    bool saw351 = false;
    for (const auto &row : rows) {
        // The name must split into exactly two words at a single space.
        QCOMPARE(row->_patientNom()->split(u' ').size(), 2);
        QVERIFY(row->_patientDateNaissance()->startsWith(born + u' '));
        QVERIFY(row->_examenNumero()->startsWith(num + u' '));
        QVERIFY(row->_examenNbImages()->endsWith(u' ' + images));
        QVERIFY(QDate::fromString(*row->_examenDate(), u"MM/dd/yyyy"_s).isValid());
        // The demo rows carry no exam id and no source values, unlike what a sign-in to a real
        // exam would need.
        QVERIFY(!row->_examenId().has_value() && !row->_examenNumeroSource().has_value());
        QVERIFY(!row->_patientDateNaissanceSource().isValid());
        modalities[*row->_examenModalite()]++;
        numbers.insert(*row->_examenNumero());
        saw351 = saw351 || *row->_examenNumero() == num + u" 351"_s;
    }
    // 10 + 6 + 4 = 20, so these three modalities account for all the rows.
    QCOMPARE(modalities.value(u"MR"_s), 10);
    QCOMPARE(modalities.value(u"CT"_s), 6);
    QCOMPARE(modalities.value(u"CR"_s), 4);
    // As many different numbers as rows: no exam is listed twice.
    QCOMPARE(numbers.size(), 20);
    QVERIFY(saw351);
}

// Each row breaks the file at another stage: opening it, parsing it, the type of its root, the
// type of a field, and an end in the middle of a string.
void TestDemo::damagedDemoList_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("exists");
    QTest::newRow("missing file") << QByteArray() << false;
    QTest::newRow("not JSON") << QByteArray("<html>portal</html>") << true;
    QTest::newRow("object, not array") << QByteArray(R"({"patientNom":"A B"})") << true;
    QTest::newRow("record with wrong types")
        << QByteArray(R"([{"patientNom":7,"examenNumero":"x"}])") << true;
    QTest::newRow("truncated") << QByteArray(R"([{"patientNom":"A B","patientDateNaissance":"01/0)") << true;
}

void TestDemo::damagedDemoList() {
    QFETCH(QByteArray, content);
    QFETCH(bool, exists);
    QTemporaryDir dir;
    const QString path = dir.path() + u"/examList.json"_s;
    // The inner scope closes the file, which flushes the content to disk before it is read back.
    if (exists) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // Must come before the call. Qt Test also fails the test if the announced message never
    // appears, so every damaged file has to give a warning as well as an empty list.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"demo exam list"_s));
    QVERIFY(Utils::buildExamListFromFile(path).isEmpty());
}

// The tests need no window: QImage decodes without a GUI application object.
QTEST_GUILESS_MAIN(TestDemo)
#include "tst_demo.moc"

// The forms and the exam list as the device class lays them out, through the application's window
// at the phone and tablet profiles: on the large tablets (both orientations) the forms are a
// centred column of a readable width with texts half as large again, and the exam list shows its
// rows in columns under captions; on phones nothing of this.
#include "components/CaptionTextInput.h"
#include "renderers/ExamListHeader.h"
#include "renderers/ExamListModel.h"
#include "renderers/StudyItemListRenderer.h"
#include "shell/DeviceInfo.h"
#include "shell/Mirelo.h"
#include "shell/Transition.h"
#include "shell/ViewNavigator.h"
#include "utils/AppPaths.h"
#include "utils/LocalizedStrings.h"
#include "utils/WidgetStyle.h"
#include "valueObjects/AppSettings.h"
#include "valueObjects/Utils.h"
#include "views/SearchView.h"
#include "views/StudySearchView.h"
#include "wiring/AppWiring.h"

#include "ScreenshotFiles.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace mirelo;
using namespace Qt::StringLiterals;

namespace {
// The widget's rectangle in the window's coordinates.
QRect inWindow(const QWidget *w) {
    return QRect(w->mapTo(w->window(), QPoint()), w->size());
}

// How far a rectangle's centre is from the window's vertical midline.
double offCentre(const QRect &r, const QWidget *window) {
    return std::abs(r.left() + r.width() / 2.0 - window->width() / 2.0);
}
} // namespace

class TestTabletLayout : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void formsFollowTheDeviceClass_data();
    void formsFollowTheDeviceClass();
    void examListColumns_data();
    void examListColumns();
    void cellsLeaveOutTheCaptionsWords();

private:
    void devices();
    StudySearchView *openDemoList(Mirelo &app);

    QTemporaryDir m_dataDir;
};

void TestTabletLayout::initTestCase() {
    AppWiring::install();
    QVERIFY(m_dataDir.isValid());
    AppPaths::setDataDir(m_dataDir.path());
    AppSettings::setPreferredLanguagesProvider([] { return QStringList{u"en-US"_s}; });
    Transition::setInstant(true);
}

void TestTabletLayout::init() {
    QFile::remove(Mirelo::savedStatePath());
    AppSettings::setBDemoMode(false);
    AppSettings::setILanguageIndex(0);
}

void TestTabletLayout::cleanup() {
    DeviceInfo::resetCurrent();
    AppSettings::setBDemoMode(false);
    AppSettings::setILanguageIndex(0);
}

void TestTabletLayout::devices() {
    QTest::addColumn<QString>("profile");
    QTest::addColumn<bool>("tablet");
    QTest::addColumn<double>("textScale");
    QTest::addColumn<int>("language");
    QTest::newRow("phone 480x800@160") << u"480x800@160"_s << false << 1.0 << 0;
    QTest::newRow("phone 720x1280@320, large texts, fr") << u"720x1280@320"_s << false << 4.0 / 3.0 << 1;
    QTest::newRow("tablet 1536x2048@264") << u"1536x2048@264"_s << true << 1.0 << 0;
    QTest::newRow("tablet 2048x1536@264, fr") << u"2048x1536@264"_s << true << 1.0 << 1;
    QTest::newRow("tablet 768x1024@132, large texts") << u"768x1024@132"_s << true << 4.0 / 3.0 << 0;
    // Near a reference tablet is no tablet: the layout of 160 dpi.
    QTest::newRow("1536x2048@326") << u"1536x2048@326"_s << false << 1.0 << 0;
}

StudySearchView *TestTabletLayout::openDemoList(Mirelo &app) {
    AppSettings::setBDemoMode(true);
    app.setSelectedTab(app.VIEWTAB_Doctor);
    QTest::mouseClick(app.VIEWTAB_Doctor->firstView()->findChild<QPushButton *>(u"BTN_Connexion"_s),
                      Qt::LeftButton);
    auto *list = qobject_cast<StudySearchView *>(app.VIEWTAB_Doctor->activeView());
    if (list)
        QCoreApplication::processEvents();
    return list;
}

void TestTabletLayout::formsFollowTheDeviceClass_data() {
    devices();
}

void TestTabletLayout::formsFollowTheDeviceClass() {
    QFETCH(QString, profile);
    QFETCH(bool, tablet);
    QFETCH(double, textScale);
    QFETCH(int, language);
    const DeviceInfo device = *DeviceInfo::parse(profile);
    DeviceInfo::setCurrent(device);
    AppSettings::setILanguageIndex(language);
    const screenshots::TextScale text(textScale);
    QCOMPARE(WidgetStyle::deviceScale(), tablet ? WidgetStyle::LARGE_SCREEN_SCALE : 1.0);

    Mirelo app;
    app.resize(device.logicalSize());
    app.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app));

    // The three sign-in forms: a centred column of a readable width on the tablets, the phone's
    // fields elsewhere; never wider than the window.
    for (ViewNavigator *tab : {app.VIEWTAB_Study, app.VIEWTAB_Doctor, app.VIEWTAB_Radiologist}) {
        app.setSelectedTab(tab);
        QCoreApplication::processEvents();
        View *signIn = tab->activeView();
        const QRect id = inWindow(signIn->findChild<CaptionTextInput *>(u"TXT_Identifiant"_s));
        const QRect password = inWindow(signIn->findChild<CaptionTextInput *>(u"TXT_Password"_s));
        const QRect button = inWindow(signIn->findChild<QPushButton *>(u"BTN_Connexion"_s));
        QVERIFY2(app.rect().contains(id) && app.rect().contains(button), qPrintable(signIn->objectName()));
        QCOMPARE(password.left(), id.left());
        QCOMPARE(password.width(), id.width());
        QVERIFY(password.top() > id.bottom() && button.top() > password.bottom());
        QVERIFY2(offCentre(id, &app) <= 1, qPrintable(u"%1 at %2"_s.arg(signIn->objectName()).arg(id.x())));
        QVERIFY(offCentre(button, &app) <= 1);
        if (tablet) {
            QVERIFY2(id.width() >= 480 && id.width() <= 560, qPrintable(QString::number(id.width())));
            QVERIFY(id.height() >= 60);
        } else {
            QVERIFY(id.width() < 480);
        }
    }

    // The search form: its captions and fields a centred column, larger texts on the tablets.
    StudySearchView *list = openDemoList(app);
    QVERIFY(list);
    QTest::mouseClick(list->findChild<QPushButton *>(u"BTN_Criteria"_s), Qt::LeftButton);
    auto *form = qobject_cast<SearchView *>(app.VIEWTAB_Doctor->activeView());
    QVERIFY(form);
    QCoreApplication::processEvents();
    auto *caption = form->findChild<QLabel *>(u"label_patientName"_s);
    auto *field = form->findChild<QLineEdit *>(u"TXT_patientName"_s);
    auto *number = form->findChild<QLineEdit *>(u"TXT_patientStudyNumber"_s);
    const QRect column = inWindow(caption).united(inWindow(field));
    QVERIFY(app.rect().contains(column));
    QCOMPARE(inWindow(number).right(), inWindow(field).right());
    const int standardPixels = QFontInfo(QApplication::font()).pixelSize();
    const double grown = double(QFontInfo(field->font()).pixelSize()) / standardPixels;
    if (tablet) {
        QVERIFY2(offCentre(column, &app) <= 2,
                 qPrintable(u"%1..%2"_s.arg(column.left()).arg(column.right())));
        QVERIFY2(column.width() >= 480, qPrintable(QString::number(column.width())));
        QVERIFY2(std::abs(grown - WidgetStyle::LARGE_SCREEN_SCALE) < 0.1, qPrintable(QString::number(grown)));
        QVERIFY(QFontInfo(caption->font()).pixelSize() == QFontInfo(field->font()).pixelSize());
    } else {
        QVERIFY2(std::abs(grown - 1.0) < 0.1, qPrintable(QString::number(grown)));
    }
}

void TestTabletLayout::examListColumns_data() {
    devices();
}

void TestTabletLayout::examListColumns() {
    QFETCH(QString, profile);
    QFETCH(bool, tablet);
    QFETCH(double, textScale);
    QFETCH(int, language);
    const DeviceInfo device = *DeviceInfo::parse(profile);
    DeviceInfo::setCurrent(device);
    AppSettings::setILanguageIndex(language);
    const screenshots::TextScale text(textScale);

    Mirelo app;
    app.resize(device.logicalSize());
    app.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app));
    StudySearchView *view = openDemoList(app);
    QVERIFY(view);
    QVERIFY(view->nbExam() > 1);
    auto *list = view->findChild<QListView *>(u"ExamList"_s);
    auto *header = view->findChild<ExamListHeader *>(u"ExamListHeader"_s);
    QVERIFY(header);
    const QRect first = list->visualRect(list->model()->index(0, 0));
    QCOMPARE(header->isVisible(), tablet);
    if (!tablet) {
        // The phone's rows of two lines (or three), as before.
        QVERIFY(first.height() >= 2 * QFontMetrics(list->font()).height());
        return;
    }
    // One line a row (two lines with their padding would not fit), the rows' texts half as large
    // again as the phone's.
    QVERIFY2(first.height() < 2 * QFontMetrics(list->font()).height() + 16,
             qPrintable(QString::number(first.height())));
    QCOMPARE(QFontInfo(list->font()).pixelSize(),
             qRound(QFontInfo(QApplication::font()).pixelSize() * WidgetStyle::LARGE_SCREEN_SCALE));
    // Six captions over their columns, left to right, apart, within the window, right above the
    // list; each one a static text with its words for the reader, none taking the focus.
    const QList<StudyItemListRenderer::Span> spans =
        StudyItemListRenderer::columnSpans(list->viewport()->width(), QFontMetrics(list->font()));
    const QStringList keys = {u"LIST_COLUMN_PATIENT"_s,   u"LIST_COLUMN_BIRTH_DATE"_s,
                              u"LIST_COLUMN_EXAM_DATE"_s, u"LIST_COLUMN_MODALITY"_s,
                              u"LIST_COLUMN_NUMBER"_s,    u"LIST_COLUMN_IMAGES"_s};
    QCOMPARE(header->captions().size(), keys.size());
    QCOMPARE(inWindow(header).bottom() + 1, inWindow(list).top());
    const int viewportLeft = inWindow(list->viewport()).left();
    for (int c = 0; c < keys.size(); ++c) {
        QLabel *caption = header->captions().at(c);
        const QRect r = inWindow(caption);
        QCOMPARE(caption->text(), LocalizedStrings::text(keys.at(c).toLatin1().constData()));
        QCOMPARE(r.left(), viewportLeft + spans.at(c).x);
        QVERIFY(app.rect().contains(r));
        QVERIFY2(caption->heightForWidth(r.width()) <= r.height(), qPrintable(caption->text()));
        if (c > 0)
            QVERIFY(r.left() > inWindow(header->captions().at(c - 1)).right());
        QCOMPARE(caption->focusPolicy(), Qt::NoFocus);
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(caption);
        QVERIFY(a);
        QCOMPARE(a->role(), QAccessible::StaticText);
        QCOMPARE(a->text(QAccessible::Name), caption->text());
    }
    // The dates are whole, also at large texts.
    StudyItemListRenderer measure;
    for (int r = 0; r < list->model()->rowCount(); ++r) {
        measure.setData(list->model()->index(r, 0).data(ExamListModel::StudyRole).value<ExamForListPtr>());
        const QStringList cells = StudyItemListRenderer::columnTexts(measure.labels());
        for (int c : {int(StudyItemListRenderer::BirthDate), int(StudyItemListRenderer::ExamDate)})
            QVERIFY2(QFontMetrics(list->font()).horizontalAdvance(cells.at(c)) <= spans.at(c).width,
                     qPrintable(cells.at(c)));
    }
    // What is painted: each cell's text lies in its column. The first row's cells are inked in
    // every column, and nothing is drawn in the gaps between the columns.
    QImage row = list->viewport()->grab(first).toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb paper = row.pixel(row.width() - 2, 1);
    const double dpr = row.devicePixelRatio();
    const auto inked = [&](int from, int to) {
        for (int y = 0; y < row.height() - 2; ++y) // above the line between the rows
            for (int x = qRound(from * dpr); x < qRound(to * dpr) && x < row.width(); ++x)
                if (qGray(row.pixel(x, y)) < qGray(paper) - 60)
                    return true;
        return false;
    };
    for (int c = 0; c < spans.size(); ++c) {
        QVERIFY2(inked(spans.at(c).x, spans.at(c).x + spans.at(c).width), qPrintable(keys.at(c)));
        if (c > 0)
            QVERIFY2(!inked(spans.at(c - 1).x + spans.at(c - 1).width + 2, spans.at(c).x - 2),
                     qPrintable(keys.at(c)));
    }
    // The keyboard goes from the bar's buttons to the list, past the captions.
    view->findChild<QPushButton *>(u"BTN_Back"_s)->setFocus(Qt::TabFocusReason);
    QStringList order{QApplication::focusWidget()->objectName()};
    for (int i = 0; i < 6 && QApplication::focusWidget() != list; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(order, (QStringList{u"BTN_Back"_s, u"BTN_Criteria"_s, u"BTN_Search"_s, u"ExamList"_s}));
    // The readers' name of a row stays the whole row.
    QAccessibleInterface *listA = QAccessible::queryAccessibleInterface(list);
    QVERIFY(listA && listA->childCount() == view->nbExam());
    QCOMPARE(listA->child(0)->text(QAccessible::Name),
             list->model()->index(0, 0).data(Qt::AccessibleTextRole).toString());
    QCOMPARE(listA->child(0)->role(), QAccessible::ListItem);
}

void TestTabletLayout::cellsLeaveOutTheCaptionsWords() {
    // The rows as both builders make them, in both languages: the cells under "Birth date",
    // "Exam no." and "Images" hold the date, the number and the count alone.
    for (int language : {0, 1}) {
        AppSettings::setILanguageIndex(language);
        LocalizedStrings::setLocaleChain({language == 1 ? u"fr_FR"_s : u"en_US"_s});
        const QList<ExamForListPtr> rows = Utils::buildExamListForDemo();
        QVERIFY(!rows.isEmpty());
        for (const ExamForListPtr &r : rows) {
            StudyItemListRenderer renderer;
            renderer.setData(r);
            const QStringList cells = StudyItemListRenderer::columnTexts(renderer.labels());
            QCOMPARE(cells.size(), int(StudyItemListRenderer::ColumnCount));
            QCOMPARE(cells.at(StudyItemListRenderer::Patient), r->_patientNom().value_or(QString()));
            QVERIFY2(QRegularExpression(u"^\\d\\d/\\d\\d/\\d{4}$"_s)
                         .match(cells.at(StudyItemListRenderer::BirthDate))
                         .hasMatch(),
                     qPrintable(cells.at(StudyItemListRenderer::BirthDate)));
            bool ok = false;
            cells.at(StudyItemListRenderer::Number).toInt(&ok);
            QVERIFY2(ok, qPrintable(cells.at(StudyItemListRenderer::Number)));
            cells.at(StudyItemListRenderer::Images).toInt(&ok);
            QVERIFY2(ok, qPrintable(cells.at(StudyItemListRenderer::Images)));
            QCOMPARE(cells.at(StudyItemListRenderer::ExamDate), r->_examenDate().value_or(QString()));
        }
    }
    // A text that was not built with the words keeps what it holds.
    const QStringList bare =
        StudyItemListRenderer::columnTexts({u"A"_s, u"1/2/2000"_s, u"7"_s, u"CT"_s, u"3"_s, u"x"_s});
    QCOMPARE(bare, (QStringList{u"A"_s, u"1/2/2000"_s, u"x"_s, u"CT"_s, u"7"_s, u"3"_s}));
}

QTEST_MAIN(TestTabletLayout)
#include "tst_tabletlayout.moc"

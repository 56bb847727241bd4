// Every screen on a 360 dp phone (720x1280 at 320 dpi) at the largest system text size, in both
// languages: no text is cut. Each visible label and text button is compared with what its text
// asks for (its size hint, or the height its lines take at its width) and with the part of it
// that its parents leave in sight. The screens are reached as a person reaches them, in demo
// mode: the three sign-in screens, the settings, the exam list and its search form, the board,
// a series viewer and the report. The screens are saved as largetext_<screen>_<en|fr>.png
// beside the other screenshots.
#include "shell/DeviceInfo.h"
#include "shell/Mirelo.h"
#include "shell/Transition.h"
#include "shell/View.h"
#include "shell/ViewNavigator.h"
#include "utils/AppPaths.h"
#include "utils/LocalizedStrings.h"
#include "utils/Toast.h"
#include "utils/WidgetStyle.h"
#include "valueObjects/AppSettings.h"
#include "wiring/AppWiring.h"

#include "ScreenshotFiles.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <algorithm>

using namespace mirelo;
using namespace Qt::StringLiterals;

namespace {

// The largest text size of a phone's settings, a third above the standard.
constexpr double kLargest = 4.0 / 3.0;

QString textOf(const QWidget *w) {
    if (const auto *label = qobject_cast<const QLabel *>(w); label && label->pixmap().isNull())
        return label->text();
    if (const auto *button = qobject_cast<const QAbstractButton *>(w))
        return button->text();
    return {};
}

// The part of w, in its own coordinates, that its parents leave in sight. A scrolled area's
// viewport hides what lies below or above its fold on purpose: there only the sideways cut counts.
QRect visiblePart(const QWidget *w, const QWidget *root) {
    QRect visible = w->rect();
    QPoint offset; // w's origin in the coordinates of the parent looked at
    bool scrolled = false;
    for (const QWidget *p = w; p && p != root; p = p->parentWidget()) {
        const QWidget *parent = p->parentWidget();
        if (!parent)
            break;
        offset += p->pos();
        const auto *area = qobject_cast<const QAbstractScrollArea *>(parent->parentWidget());
        scrolled = scrolled || (area && area->viewport() == parent);
        QRect room = parent->rect().translated(-offset);
        if (scrolled) {
            room.setTop(visible.top());
            room.setBottom(visible.bottom());
        }
        visible &= room;
    }
    return visible;
}

// Every visible text of root that is cut: narrower or lower than it asks, or partly hidden.
QStringList cutTexts(QWidget *root) {
    QStringList cut;
    const QList<QWidget *> widgets = root->findChildren<QWidget *>();
    for (QWidget *w : widgets) {
        const QString text = textOf(w);
        // A control shows its state or choices (a toggle, the language wheel): it must be
        // whole in sight as well.
        static const QStringList controls{u"SPIN_"_s, u"TOGG_"_s, u"TXT_"_s, u"SLIDE_"_s};
        const bool control = std::any_of(controls.cbegin(), controls.cend(),
                                         [&](const QString &p) { return w->objectName().startsWith(p); });
        if (control && w->isVisibleTo(root) && visiblePart(w, root) != w->rect()) {
            const QRect visible = visiblePart(w, root);
            cut << u"%1: only %2x%3 of %4x%5 in sight"_s.arg(w->objectName())
                       .arg(visible.width())
                       .arg(visible.height())
                       .arg(w->width())
                       .arg(w->height());
        }
        if (text.trimmed().isEmpty() || !w->isVisibleTo(root))
            continue;
        const QString what = u"%1 \"%2\""_s.arg(w->objectName(), text.left(40));
        const auto *label = qobject_cast<const QLabel *>(w);
        if (label && label->wordWrap()) {
            const int needed = label->heightForWidth(label->width());
            if (needed > label->height())
                cut << what + u": %1 px of lines in %2 px"_s.arg(needed).arg(label->height());
        } else {
            const QSize hint = w->sizeHint();
            if (hint.width() > w->width())
                cut << what + u": %1 px wide in %2 px (%3 px text)"_s.arg(hint.width())
                                  .arg(w->width())
                                  .arg(QFontInfo(w->font()).pixelSize());
            // A button's hint holds its padding, which a fixed-height button may trim.
            const int textHeight = w->fontMetrics().height() * (int(text.count(u'\n')) + 1);
            if (qMin(hint.height(), textHeight) > w->height())
                cut << what + u": %1 px high in %2 px"_s.arg(textHeight).arg(w->height());
        }
        const QRect visible = visiblePart(w, root);
        if (visible != w->rect())
            cut << what + u": only %1x%2 of %3x%4 in sight"_s.arg(visible.width())
                              .arg(visible.height())
                              .arg(w->width())
                              .arg(w->height());
    }
    return cut;
}

} // namespace

class TestLargeText : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void noTextIsCut_data();
    void noTextIsCut();
    void theMeasureFindsACutText();

private:
    QTemporaryDir m_dataDir;
};

void TestLargeText::initTestCase() {
    AppWiring::install();
    QVERIFY(m_dataDir.isValid());
    AppPaths::setDataDir(m_dataDir.path());
    AppSettings::setPreferredLanguagesProvider([] { return QStringList{u"en-US"_s}; });
    Transition::setInstant(true);
    Toast::setClockScale(0.01);
    QVERIFY(QDir().mkpath(screenshots::outputDir()));
}

void TestLargeText::noTextIsCut_data() {
    QTest::addColumn<int>("language");
    QTest::newRow("English") << 0;
    QTest::newRow("French") << 1;
}

void TestLargeText::noTextIsCut() {
    QFETCH(int, language);
    const DeviceInfo device(720, 1280, 320);
    DeviceInfo::setCurrent(device);
    const screenshots::TextScale largest(kLargest);
    QCOMPARE(qRound(WidgetStyle::textScale() * 100), qRound(kLargest * 100));
    AppSettings::setILanguageIndex(language);
    AppSettings::setBDemoMode(true);
    AppSettings::setBBookmarksOnly(true);
    QFile::remove(Mirelo::savedStatePath());

    Mirelo app;
    app.resize(device.logicalSize());
    app.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app));
    QStringList cut;
    auto look = [&](const QString &where) {
        QTest::qWait(30); // deferred layouts and fits
        const QStringList found = cutTexts(&app);
        for (const QString &f : found)
            cut << where + u": "_s + f;
        // The screen as measured, to be looked at.
        screenshots::save(
            screenshots::grab(&app, device),
            u"largetext_%1_%2"_s.arg(where.mid(5).toLower(), language == 1 ? u"fr"_s : u"en"_s));
    };
    auto click = [](QWidget *view, const char *name) {
        auto *b = view->findChild<QAbstractButton *>(QString::fromLatin1(name));
        QVERIFY2(b && b->isEnabled(), name);
        QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
    };

    for (ViewNavigator *tab :
         {app.VIEWTAB_Study, app.VIEWTAB_Doctor, app.VIEWTAB_Radiologist, app.VIEWTAB_Settings}) {
        app.setSelectedTab(tab);
        look(tab->activeView()->viewName());
    }

    // The exam list of the Doctor tab, its form, then the board, a viewer and the report.
    app.setSelectedTab(app.VIEWTAB_Doctor);
    click(app.VIEWTAB_Doctor->activeView(), "BTN_Connexion");
    QTRY_COMPARE(app.VIEWTAB_Doctor->activeView()->viewName(), u"VIEW_StudySearch"_s);
    look(u"VIEW_StudySearch"_s);
    click(app.VIEWTAB_Doctor->activeView(), "BTN_Criteria");
    QTRY_COMPARE(app.VIEWTAB_Doctor->activeView()->viewName(), u"VIEW_Search"_s);
    look(u"VIEW_Search"_s);
    click(app.VIEWTAB_Doctor->activeView(), "BTN_Back");
    QTRY_COMPARE(app.VIEWTAB_Doctor->activeView()->viewName(), u"VIEW_StudySearch"_s);

    app.setSelectedTab(app.VIEWTAB_Study);
    click(app.VIEWTAB_Study->activeView(), "BTN_Connexion");
    QTRY_COMPARE(app.VIEWTAB_Study->activeView()->viewName(), u"VIEW_StudyBoard"_s);
    look(u"VIEW_StudyBoard"_s);
    View *board = app.VIEWTAB_Study->activeView();
    click(board, "IMG_Serie1");
    QTRY_COMPARE(app.VIEWTAB_Study->activeView()->viewName(), u"VIEW_SerieContainer"_s);
    look(u"VIEW_SerieContainer"_s);
    click(app.VIEWTAB_Study->activeView(), "BTN_Report");
    QTRY_COMPARE(app.VIEWTAB_Study->activeView()->viewName(), u"VIEW_Report"_s);
    look(u"VIEW_Report"_s);

    AppSettings::setBDemoMode(false);
    QVERIFY2(cut.isEmpty(), qPrintable(u"\n"_s + cut.join(u'\n')));
}

// The measure on widgets of our own: a one-line label narrower than its text, a wrapped label
// lower than its lines, and a label pushed half out of its parent are found; a label that fits
// is not.
void TestLargeText::theMeasureFindsACutText() {
    QWidget root;
    root.resize(200, 200);
    auto *narrow = new QLabel(u"A text far too long for its room"_s, &root);
    narrow->setObjectName(u"LAB_Narrow"_s);
    narrow->setGeometry(0, 0, 60, 30);
    auto *low = new QLabel(u"Many words that wrap onto several lines of this label"_s, &root);
    low->setObjectName(u"LAB_Low"_s);
    low->setWordWrap(true);
    low->setGeometry(0, 40, 100, 20);
    auto *outside = new QLabel(u"Out"_s, &root);
    outside->setObjectName(u"LAB_Outside"_s);
    outside->setGeometry(180, 100, outside->sizeHint().width() + 10, 30);
    auto *fits = new QLabel(u"Fits"_s, &root);
    fits->setObjectName(u"LAB_Fits"_s);
    fits->setGeometry(0, 150, 100, 30);
    root.show();
    const QStringList cut = cutTexts(&root);
    QCOMPARE(cut.size(), 3);
    for (const char *name : {"LAB_Narrow", "LAB_Low", "LAB_Outside"})
        QVERIFY2(cut.filter(QString::fromLatin1(name)).size() == 1, qPrintable(cut.join(u'\n')));
}

QTEST_MAIN(TestLargeText)
#include "tst_largetext.moc"

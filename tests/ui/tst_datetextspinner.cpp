// The date field of the search form: typed dates read by fixed positions in either order, dates
// picked on the spinner written in the input order, the check box ticked by focus, "change".
#include "components/DateTextSpinner.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>

using namespace mirelo;
using namespace Qt::StringLiterals;

// Works DateTextSpinner from both sides: as a user, through its child widgets "textInput",
// "dsDate" and "check", and as its owner, through the setters. Signal spies tell the two apart: a
// completed or picked date must send change once, while ticking the box, refused text and owner
// settings must send none. The children are found by object name, so those names have to stay as
// they are for the tests to reach them.
class TestDateTextSpinner : public QObject {
    Q_OBJECT
private slots:
    void typedDateIsReadByFormat_data();
    void typedDateIsReadByFormat();
    void invalidTextChangesNothing_data();
    void invalidTextChangesNothing();
    void pickedDateIsWrittenInInputOrder_data();
    void pickedDateIsWrittenInInputOrder();
    void tapTicksTheBox();
    void checkBoxWritesChecked();
    void ownerSettingsShowWithoutChange();
};

void TestDateTextSpinner::typedDateIsReadByFormat_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("expected");
    // The same text is used for both orders because both readings are valid: 3 April here, 4 March
    // in the next row. Only the format can decide between them.
    QTest::newRow("day first 03/04/2015") << u"DD/MM/YYYY"_s << u"03/04/2015"_s << QDate(2015, 4, 3);
    QTest::newRow("month first 03/04/2015") << u"MM/DD/YYYY"_s << u"03/04/2015"_s << QDate(2015, 3, 4);
    // The format's own layout is not followed: the text still has slashes, with the month in the
    // first two positions and the year last.
    QTest::newRow("any other format is month first")
        << u"YYYY-MM-DD"_s << u"12/25/2014"_s << QDate(2014, 12, 25);
    QTest::newRow("day first 25/12/2014") << u"DD/MM/YYYY"_s << u"25/12/2014"_s << QDate(2014, 12, 25);
    QTest::newRow("leap day") << u"DD/MM/YYYY"_s << u"29/02/2016"_s << QDate(2016, 2, 29);
}

void TestDateTextSpinner::typedDateIsReadByFormat() {
    QFETCH(QString, format);
    QFETCH(QString, text);
    QFETCH(QDate, expected);
    DateTextSpinner field;
    field.setInputFormat(format);
    QSignalSpy change(&field, &DateTextSpinner::change);
    // Typed through the control's own text input, keystroke by keystroke.
    auto *input = field.findChild<QLineEdit *>(u"textInput"_s);
    QVERIFY(input);
    QTest::keyClicks(input, text);
    // Ten keystrokes, one signal: partial texts such as "03/04/201" must not send a date, only the
    // key that completes it.
    QCOMPARE(change.count(), 1);
    QCOMPARE(field.dateAsString(), text);
    QCOMPARE(field.selectedDate(), QDateTime(expected, QTime(0, 0)));
    // Checked on its own because QDateTime equality compares instants, so a UTC value for the same
    // moment would pass the line above.
    QCOMPARE(field.selectedDate().timeSpec(), Qt::LocalTime);
}

void TestDateTextSpinner::invalidTextChangesNothing_data() {
    QTest::addColumn<QString>("text");
    // This text would be valid month first (13 January), so the row also proves that a failed
    // reading is not retried in the other order.
    QTest::newRow("month 13 day first") << u"01/13/2015"_s;
    QTest::newRow("31 February") << u"31/02/2015"_s;
    QTest::newRow("incomplete") << u"01/02/15"_s;
    QTest::newRow("letters") << u"ab/cd/efgh"_s;
    // Right length and digits in the right positions, so only the separators can cause the
    // refusal.
    QTest::newRow("dashes") << u"01-02-2015"_s;
}

void TestDateTextSpinner::invalidTextChangesNothing() {
    QFETCH(QString, text);
    DateTextSpinner field;
    field.setInputFormat(u"DD/MM/YYYY"_s);
    // A known date that no row contains, so any change made by the refused text would show.
    const QDateTime before(QDate(2001, 1, 1), QTime(0, 0));
    field.setSelectedDate(before);
    field.setDateAsString(u"01/01/2001"_s);
    // Created after the setup, so it counts only what commitText() sends.
    QSignalSpy change(&field, &DateTextSpinner::change);
    QVERIFY(!field.commitText(text));
    QCOMPARE(change.count(), 0);
    QCOMPARE(field.selectedDate(), before);
    QCOMPARE(field.dateAsString(), u"01/01/2001"_s);
}

void TestDateTextSpinner::pickedDateIsWrittenInInputOrder_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("expected");
    QTest::newRow("day first") << u"DD/MM/YYYY"_s << u"25/12/2014"_s;
    QTest::newRow("month first") << u"MM/DD/YYYY"_s << u"12/25/2014"_s;
}

void TestDateTextSpinner::pickedDateIsWrittenInInputOrder() {
    QFETCH(QString, format);
    QFETCH(QString, expected);
    DateTextSpinner field;
    field.setInputFormat(format);
    QSignalSpy change(&field, &DateTextSpinner::change);
    QSignalSpy checked(&field, &DateTextSpinner::checkedChanged);
    auto *spinner = field.findChild<QDateEdit *>(u"dsDate"_s);
    QVERIFY(spinner);
    // QDateEdit signals only when its date really changes, so this date has to differ from the one
    // the spinner starts with.
    spinner->setDate(QDate(2014, 12, 25)); // what scrolling the columns does
    // Writing the picked date into the text input must not come back as a second commit.
    QCOMPARE(change.count(), 1);
    QCOMPARE(field.dateAsString(), expected);
    QCOMPARE(field.findChild<QLineEdit *>(u"textInput"_s)->text(), expected);
    QCOMPARE(field.selectedDate().date(), QDate(2014, 12, 25));
    // Picking does not tick the box.
    QCOMPARE(checked.count(), 0);
    QVERIFY(!field.checked());
}

void TestDateTextSpinner::tapTicksTheBox() {
    QWidget window;
    auto *field = new DateTextSpinner(&window);
    auto *other = new QLineEdit(&window);
    other->move(0, 60);
    // In a hidden window setFocus() only records the focus widget and sends no focus event, so the
    // window has to be on screen.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy change(field, &DateTextSpinner::change);
    other->setFocus();
    QVERIFY(!field->checked());
    auto *input = field->findChild<QLineEdit *>(u"textInput"_s);
    // The keyboard passing through does not tick it; a tap in the field does.
    input->setFocus(Qt::TabFocusReason);
    QVERIFY(!field->checked());
    // Takes focus away again so that the click causes a new focus in, this time with the mouse as
    // its reason. If the input still had focus, the click would send none.
    other->setFocus();
    QTest::mouseClick(input, Qt::LeftButton, {}, input->rect().center());
    QVERIFY(field->checked());
    // Leaving without typing keeps the tick and sends no date.
    other->setFocus();
    QVERIFY(field->checked());
    QCOMPARE(change.count(), 0);
}

void TestDateTextSpinner::checkBoxWritesChecked() {
    DateTextSpinner field;
    QSignalSpy checked(&field, &DateTextSpinner::checkedChanged);
    QSignalSpy change(&field, &DateTextSpinner::change);
    auto *box = field.findChild<QCheckBox *>(u"check"_s);
    QVERIFY(box);
    box->click();
    QVERIFY(field.checked());
    box->click();
    QVERIFY(!field.checked());
    // One signal for each click, ticking and unticking alike, and no date sent with either.
    QCOMPARE(checked.count(), 2);
    QCOMPARE(change.count(), 0);
}

void TestDateTextSpinner::ownerSettingsShowWithoutChange() {
    DateTextSpinner field;
    QSignalSpy change(&field, &DateTextSpinner::change);
    // Noon rather than midnight: the spinner has to show the date part whatever the time of day.
    field.setSelectedDate(QDateTime(QDate(2010, 6, 7), QTime(12, 0)));
    field.setDateAsString(u"07/06/2010"_s);
    field.setChecked(true);
    field.setLocale({u"fr_FR"_s});
    QCOMPARE(field.findChild<QDateEdit *>(u"dsDate"_s)->date(), QDate(2010, 6, 7));
    // The locale is set on the field but has to reach the spinner inside it.
    QCOMPARE(field.findChild<QDateEdit *>(u"dsDate"_s)->locale().name(), u"fr_FR"_s);
    QCOMPARE(field.findChild<QLineEdit *>(u"textInput"_s)->text(), u"07/06/2010"_s);
    QVERIFY(field.findChild<QCheckBox *>(u"check"_s)->isChecked());
    // Setters stay silent on change, so an owner that writes its state into the field does not get
    // it back as if the user had edited it.
    QCOMPARE(change.count(), 0);
}

QTEST_MAIN(TestDateTextSpinner)
#include "tst_datetextspinner.moc"

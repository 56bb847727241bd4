// The caption text input: caption in its own text, the two looks, masking, focus and creation
// rules, and the size for large tablets.
#include "components/CaptionTextInput.h"

#include <QFocusEvent>
#include <QtTest>

using namespace mirelo;
using namespace Qt::StringLiterals;

namespace {
// Drives a caption input with synthetic focus events and key clicks, and checks three things that
// must stay in step: the string displayed, the string text() reports, and the look. Focus events
// are sent straight to the widget, so no window has to be shown or active. Each test builds its
// own input on the stack, so nothing carries over from one test to the next. Tests with a _data
// partner run once for each row it adds.
void focusIn(QWidget *w) {
    QFocusEvent e(QEvent::FocusIn, Qt::MouseFocusReason);
    QCoreApplication::sendEvent(w, &e);
}
void focusOut(QWidget *w) {
    QFocusEvent e(QEvent::FocusOut, Qt::MouseFocusReason);
    QCoreApplication::sendEvent(w, &e);
}
// The flag alone would not prove the look, so font, colour and echo mode are checked with it.
// Normal echo is part of this look because a masked caption could not be read.
bool looksWatermark(const CaptionTextInput &t) {
    return t.isWatermarkLook() && t.font().italic() &&
           t.palette().color(QPalette::Text) == QColor(u"#A8A8A8"_s) && t.echoMode() == QLineEdit::Normal;
}
// Echo mode is left out on purpose: a password input in its normal look echoes as Password, a
// plain one does not.
bool looksNormal(const CaptionTextInput &t) {
    return !t.isWatermarkLook() && !t.font().italic() &&
           t.palette().color(QPalette::Text) == QColor(u"#000000"_s);
}
} // namespace

class TestCaption : public QObject {
    Q_OBJECT
private slots:
    void startsInWatermarkLook();
    void captionLivesInTheDisplayedText();
    void captionOverUserTextDoesNothing();
    void writingEmptyTextKeepsTheCaption();
    void writingTextDoesNotChangeTheLook();
    void passwordCaptionIsReadableAndTypingIsMasked();
    void focusRules();
    void typingNeverGoesAfterTheCaption();
    void endOfCreation_data();
    void endOfCreation();
    void adaptSize_data();
    void adaptSize();
};

void TestCaption::startsInWatermarkLook() {
    CaptionTextInput t;
    QVERIFY(looksWatermark(t));
    QVERIFY(!t.showsCaption());
    QVERIFY(!t.isPassword());
    QCOMPARE(t.text(), u""_s);
}

void TestCaption::captionLivesInTheDisplayedText() {
    CaptionTextInput t;
    t.setCaption(u"Identifier"_s);
    QVERIFY(t.showsCaption());
    QCOMPARE(t.displayedText(), u"Identifier"_s);
    QCOMPARE(t.text(), u""_s);
    // Reading by name goes through the meta-object, so code that uses the property must get the
    // same caption-free value as a call to text().
    QCOMPARE(t.property("text").toString(), u""_s);
    // A check that the field is filled fails on a field that shows only its caption.
    QVERIFY(t.text().isEmpty());
    // A new caption while the caption shows replaces it.
    t.setCaption(u"Login"_s);
    QCOMPARE(t.displayedText(), u"Login"_s);
    QCOMPARE(t.caption(), u"Login"_s);
}

void TestCaption::captionOverUserTextDoesNothing() {
    CaptionTextInput t;
    t.setCaption(u"Identifier"_s);
    t.setText(u"jdoe"_s);
    QVERIFY(!t.showsCaption());
    t.setCaption(u"Other"_s);
    QCOMPARE(t.displayedText(), u"jdoe"_s);
    QCOMPARE(t.caption(), u"Identifier"_s); // not remembered either
    t.setText(u""_s);
    // Emptying the text does not bring the caption back by itself; this call does. Getting
    // "Identifier" here also proves that "Other" was dropped rather than kept for later.
    t.SwitchToWatermarkIfNeeded();
    QCOMPARE(t.displayedText(), u"Identifier"_s);
}

void TestCaption::writingEmptyTextKeepsTheCaption() {
    CaptionTextInput t;
    t.setCaption(u"Password"_s);
    t.setText(u""_s);
    // Still true although nothing is displayed: writing an empty string does not end the caption
    // state, whereas focus in does.
    QVERIFY(t.showsCaption());
    QCOMPARE(t.displayedText(), u""_s);
    QCOMPARE(t.text(), u""_s);
    t.SwitchToWatermarkIfNeeded();
    QVERIFY(t.showsCaption());
    QCOMPARE(t.displayedText(), u"Password"_s);
    QVERIFY(looksWatermark(t));
}

void TestCaption::writingTextDoesNotChangeTheLook() {
    CaptionTextInput t;
    t.setCaption(u"Server"_s);
    // Attached after setCaption(), so the count below covers setText() alone.
    QSignalSpy changed(&t, &CaptionTextInput::textValueChanged);
    t.setText(u"host.example"_s);
    // Text and look are set separately: user text written by code stays grey and italic until
    // setStyleNoWatermark(), a focus change, typing or the end of creation settles the look.
    QVERIFY(looksWatermark(t));
    QCOMPARE(t.text(), u"host.example"_s);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().first().toString(), u"host.example"_s);
    t.setStyleNoWatermark();
    QVERIFY(looksNormal(t));
    // SwitchToWatermarkIfNeeded leaves user text alone.
    t.SwitchToWatermarkIfNeeded();
    QVERIFY(looksNormal(t));
    QCOMPARE(t.displayedText(), u"host.example"_s);
}

void TestCaption::passwordCaptionIsReadableAndTypingIsMasked() {
    CaptionTextInput t;
    t.setIsPassword(true);
    t.setCaption(u"Password"_s);
    QVERIFY(looksWatermark(t)); // grey italics, unmasked
    // Focus in does three things at once: it removes the caption, restores the normal look and
    // turns masking on. Before it, the echo mode is Normal even though the input is a password.
    focusIn(&t);
    QVERIFY(!t.showsCaption());
    QCOMPARE(t.displayedText(), u""_s);
    QVERIFY(looksNormal(t));
    QCOMPARE(t.echoMode(), QLineEdit::Password);
    QTest::keyClicks(&t, u"s3cret"_s);
    QCOMPARE(t.text(), u"s3cret"_s);
    QVERIFY(!t.displayText().contains(u"s3cret"_s));
    // displayText() is what QLineEdit paints, one mask character for each of the 6 typed; text()
    // keeps the real characters.
    QCOMPARE(t.displayText().size(), 6);
}

void TestCaption::focusRules() {
    CaptionTextInput t;
    t.setCaption(u"Identifier"_s);
    // Tapping in empties the field; leaving it empty shows the caption again.
    focusIn(&t);
    QCOMPARE(t.displayedText(), u""_s);
    QVERIFY(looksNormal(t));
    focusOut(&t);
    QVERIFY(t.showsCaption());
    QCOMPARE(t.displayedText(), u"Identifier"_s);
    QVERIFY(looksWatermark(t));
    // Leaving it with text keeps the text in the normal look.
    focusIn(&t);
    // The look is already normal from the focus in, and setText() leaves it so; focus out must
    // then find user text and not restore the caption.
    t.setText(u"jdoe"_s);
    focusOut(&t);
    QCOMPARE(t.displayedText(), u"jdoe"_s);
    QVERIFY(looksNormal(t));
    // Focus in over user text changes nothing.
    focusIn(&t);
    QCOMPARE(t.displayedText(), u"jdoe"_s);
}

// However the keys reach the field, what is typed is the field's text, never caption + text.
void TestCaption::typingNeverGoesAfterTheCaption() {
    CaptionTextInput t;
    t.setCaption(u"Server"_s);
    QVERIFY(t.showsCaption());
    QSignalSpy changed(&t, &CaptionTextInput::textValueChanged);
    // No focus event comes first, so the first key arrives while the caption is still in place.
    // That key has to clear the caption and change the look before its character goes in, or the
    // result would be "Serverpacs:80".
    QTest::keyClicks(&t, u"pacs:80"_s);
    QVERIFY(!t.showsCaption());
    QCOMPARE(t.displayedText(), u"pacs:80"_s);
    QCOMPARE(t.text(), u"pacs:80"_s);
    QVERIFY(looksNormal(t));
    // Only the last emission is checked, since the signal may fire for each key on the way to the
    // full text.
    QCOMPARE(changed.last().at(0).toString(), u"pacs:80"_s);
}

void TestCaption::endOfCreation_data() {
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("watermark");
    // A null string means that the setter is not called at all, which differs from calling it with
    // an empty string. With neither caption nor text, the input must still end in the normal look.
    QTest::newRow("no caption") << QString() << QString() << false;
    QTest::newRow("caption showing") << u"Identifier"_s << QString() << true;
    QTest::newRow("text written after the caption") << u"Identifier"_s << u"jdoe"_s << false;
}

void TestCaption::endOfCreation() {
    QFETCH(QString, caption);
    QFETCH(QString, text);
    QFETCH(bool, watermark);
    CaptionTextInput t;
    if (!caption.isNull())
        t.setCaption(caption);
    if (!text.isNull())
        t.setText(text);
    // Holds for every row, even with text written: the look is settled only by the polish step
    // that follows.
    QVERIFY(t.isWatermarkLook());
    t.ensurePolished(); // the end of its creation, before it is first shown
    QCOMPARE(t.isWatermarkLook(), watermark);
}

void TestCaption::adaptSize_data() {
    QTest::addColumn<int>("across");
    QTest::addColumn<int>("down");
    QTest::addColumn<int>("dpi");
    QTest::addColumn<bool>("matches");
    // A screen matches when its sides equal those of one reference, in either orientation, and its
    // dpi equals that of the same reference.
    QTest::newRow("1536x2048@264 portrait") << 1536 << 2048 << 264 << true;
    QTest::newRow("2048x1536@264 landscape") << 2048 << 1536 << 264 << true;
    QTest::newRow("768x1024@132") << 768 << 1024 << 132 << true;
    QTest::newRow("1024x768@132 landscape") << 1024 << 768 << 132 << true;
    // The size of one reference with the dpi of the other, so checking sizes and dpi independently
    // would wrongly accept it.
    QTest::newRow("1536x2048@132 wrong dpi") << 1536 << 2048 << 132 << false;
    QTest::newRow("768x1024@264 wrong dpi") << 768 << 1024 << 264 << false;
    QTest::newRow("480x800@160 phone") << 480 << 800 << 160 << false;
    QTest::newRow("1536x2047@264 one pixel off") << 1536 << 2047 << 264 << false;
}

void TestCaption::adaptSize() {
    QFETCH(int, across);
    QFETCH(int, down);
    QFETCH(int, dpi);
    QFETCH(bool, matches);
    CaptionTextInput t;
    // The starting size and font differ from the adapted ones, so an input left alone can be told
    // from one that was changed.
    t.resize(200, 30);
    QFont f = t.font();
    f.setPixelSize(14);
    t.setFont(f);
    // The screen comes first, then the two references, each as width, height and dpi.
    QCOMPARE(t.adaptSize(across, down, dpi, 1536, 2048, 264, 768, 1024, 132), matches);
    if (matches) {
        // Both references lead to the same size and font; without a match, neither may change.
        QCOMPARE(t.size(), QSize(556, 66));
        QCOMPARE(t.font().pixelSize(), 24);
    } else {
        QCOMPARE(t.size(), QSize(200, 30));
        QCOMPARE(t.font().pixelSize(), 14);
    }
}

QTEST_MAIN(TestCaption)
#include "tst_caption.moc"

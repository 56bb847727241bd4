// The palette: every entry is a value a style sheet accepts, names are replaced whole, and a name
// the palette does not hold is left in place and reported.
#include "skins/Palette.h"

#include <QLabel>
#include <QtTest>

using namespace mirelo;
using namespace Qt::StringLiterals;

// Reads palette entries both ways, as CSS text and as QColor, then sends text holding @names
// through Palette::styleSheet and compares what comes out. The _data function supplies source and
// expected pairs to the test of the same name. The last test puts a replaced sheet on a real label
// and reads a pixel back.
class TestPalette : public QObject {
    Q_OBJECT
private slots:
    void everyEntryIsAColourOrAGradient();
    void styleSheetReplacesNames_data();
    void styleSheetReplacesNames();
    void unknownNameStaysAndWarns();
    void styledWidgetPaintsThePaletteColour();
};

void TestPalette::everyEntryIsAColourOrAGradient() {
#define CHECK_ENTRY(n, v)                                                                                    \
    {                                                                                                        \
        const QString css = Palette::css(Palette::n);                                                        \
        const bool gradient =                                                                                \
            css.startsWith(u"qlineargradient("_s) || css.startsWith(u"qradialgradient("_s);                  \
        QVERIFY2(gradient != Palette::color(Palette::n).isValid(), #n);                                      \
    }
    // Expands CHECK_ENTRY for the entries of the list, so an added one is tested without a change
    // here. The != works as an exclusive or: text that is neither gradient nor valid colour fails,
    // and so does a gradient for which color() gives a valid colour.
    MIRELO_PALETTE(CHECK_ENTRY)
#undef CHECK_ENTRY
    QCOMPARE(Palette::color(Palette::paper), QColor(0xf4, 0xf5, 0xf6));
    // The fourth argument is alpha, so this entry also proves that translucency survives the
    // conversion.
    QCOMPARE(Palette::color(Palette::badge), QColor(0, 0, 0, 200));
}

void TestPalette::styleSheetReplacesNames_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << u"a { color: @paper; }"_s << u"a { color: #f4f5f6; }"_s;
    // A name that begins another one is not taken for it.
    QTest::newRow("prefix") << u"@primaryPressed @primaryBorder"_s << u"#23547f #1d4f7a"_s;
    // Nothing follows the name here, so its end must be found without a delimiter.
    QTest::newRow("at the end") << u"color: @white"_s << u"color: #ffffff"_s;
    QTest::newRow("no name") << u"a { color: red; }"_s << u"a { color: red; }"_s;
    QTest::newRow("gradient") << u"b: @tabBar;"_s << u"b: "_s + Palette::css(Palette::tabBar) + u";"_s;
}

void TestPalette::styleSheetReplacesNames() {
    QFETCH(QString, source);
    QFETCH(QString, expected);
    QCOMPARE(Palette::styleSheet(source), expected);
}

void TestPalette::unknownNameStaysAndWarns() {
    // Must be set before the call that warns; the test also fails if no matching warning arrives.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"unknown colour.*nosuchColour"_s));
    QCOMPARE(Palette::styleSheet(u"a { color: @nosuchColour; }"), u"a { color: @nosuchColour; }"_s);
}

void TestPalette::styledWidgetPaintsThePaletteColour() {
    QLabel label;
    label.setAttribute(Qt::WA_StyledBackground);
    label.setStyleSheet(Palette::styleSheet(u"QLabel { background: @paper; border: none; }"));
    label.resize(40, 20);
    const QImage shot = label.grab().toImage();
    QCOMPARE(shot.pixelColor(shot.width() / 2, shot.height() / 2), Palette::color(Palette::paper));
}

QTEST_MAIN(TestPalette)
#include "tst_palette.moc"

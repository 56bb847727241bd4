/*
 * Renders the pictures served by Icons and judges them by their pixels, with no stored reference
 * images. The kNamed table pairs names with accessors: it gives the expected table order, the rows
 * for the accessor test and, by index, the function to call there. Small helpers reduce an image
 * to a share of painted pixels, a peak alpha or a count of light pixels, and the tests compare
 * those numbers with thresholds. The last test is meant for the eye: it draws the whole table on
 * one sheet and saves it as a PNG in the working directory.
 */
#include "utils/Icons.h"

#include <QDir>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QtTest>

#include <algorithm>

using namespace mirelo;
using namespace Qt::StringLiterals;

namespace {

using Accessor = QPixmap (*)();

// Every entry by its named accessor, in the table's order.
const std::pair<const char *, Accessor> kNamed[] = {
    {"iconNext160", &Icons::iconNext160},
    {"iconNext240", &Icons::iconNext240},
    {"iconNext320", &Icons::iconNext320},
    {"iconBack160", &Icons::iconBack160},
    {"iconBack240", &Icons::iconBack240},
    {"iconBack320", &Icons::iconBack320},
    {"iconReport160", &Icons::iconReport160},
    {"iconReport240", &Icons::iconReport240},
    {"iconReport320", &Icons::iconReport320},
    {"icon3x3matrix160", &Icons::icon3x3matrix160},
    {"icon3x3matrix240", &Icons::icon3x3matrix240},
    {"icon3x3matrix320", &Icons::icon3x3matrix320},
    {"iconZoomplus160", &Icons::iconZoomplus160},
    {"iconZoomplus240", &Icons::iconZoomplus240},
    {"iconZoomplus320", &Icons::iconZoomplus320},
    {"iconZoommoins160", &Icons::iconZoommoins160},
    {"iconZoommoins240", &Icons::iconZoommoins240},
    {"iconZoommoins320", &Icons::iconZoommoins320},
    {"iconTrash160", &Icons::iconTrash160},
    {"iconTrash240", &Icons::iconTrash240},
    {"iconTrash320", &Icons::iconTrash320},
    {"iconRecherche160", &Icons::iconRecherche160},
    {"iconRecherche240", &Icons::iconRecherche240},
    {"iconRecherche320", &Icons::iconRecherche320},
    {"iconRefresh160", &Icons::iconRefresh160},
    {"iconRefresh240", &Icons::iconRefresh240},
    {"iconRefresh320", &Icons::iconRefresh320},
    {"imageRuban", &Icons::imageRuban},
    {"imageOstrelTransparent", &Icons::imageOstrelTransparent},
    {"imageOstrelHalo", &Icons::imageOstrelHalo},
    {"imageNoMoreSeriesFR", &Icons::imageNoMoreSeriesFR},
    {"imageNoMoreSeriesEN", &Icons::imageNoMoreSeriesEN},
    {"icon0", &Icons::icon0},
    {"icon1", &Icons::icon1},
};

// The three sizes every entry is checked at, in layout pixels: small, natural, large.
QList<QSize> checkedSizes(const QString &name) {
    // An entry counts as an icon by its layout size, not its name, and then gets 3 as the large
    // factor instead of 1.5. QSize rounds when scaled by a real number: a natural 100 by 41 gives
    // 50 by 21, 100 by 41 and 150 by 62.
    const QSize natural = Icons::defaultSize(name);
    const bool isIcon = natural == QSize(Icons::ICON_SIZE, Icons::ICON_SIZE);
    return {natural / 2, natural, natural * (isIcon ? 3 : 1.5)};
}

// Share of pixels that are not fully transparent, and whether at least two colours are present.
struct Coverage {
    // A fraction from 0 to 1, not a percentage.
    double painted = 0;
    bool varied = false;
};

// The image needs at least one pixel: the corner is read first and the area is the divisor at the
// end. Callers check for a null pixmap or the expected size beforehand.
Coverage coverage(const QImage &source) {
    // The row loop below casts each scan line to QRgb, which only holds for a 32-bit format.
    // Unpremultiplied ARGB32 also keeps a colour independent of its alpha.
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    qsizetype painted = 0;
    const QRgb first = image.pixel(0, 0);
    bool varied = false;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            painted += qAlpha(line[x]) > 0;
            // Comparing with the corner pixel is enough, because if two pixels differ, at least
            // one of them differs from the corner. Alpha is part of the value, so a one-colour
            // drawing on a transparent ground counts as varied.
            varied = varied || line[x] != first;
        }
    }
    // The cast comes before the division, otherwise the integers would truncate: 50 painted pixels
    // of 200 must give 0.25, not 0.
    return {double(painted) / (image.width() * image.height()), varied};
}

// Gives the opacity of the most opaque pixel, from 0 to 255, and 0 for an image without pixels.
// Colour plays no part.
int maxAlpha(const QImage &source) {
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    int result = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            result = std::max(result, qAlpha(image.pixel(x, y)));
    return result;
}

// Light pixels (the text colour of the no-more-series pictures) inside a band of rows.
int lightPixels(const QImage &image, int fromRow, int toRow) {
    // fromRow is included and toRow is not, and both must lie within the image. The alpha
    // condition keeps out pixels that are light but mostly transparent.
    int count = 0;
    for (int y = fromRow; y < toRow; ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qGray(image.pixel(x, y)) > 200 && qAlpha(image.pixel(x, y)) > 200;
    return count;
}

} // namespace

// Qt Test finds the private slots through the meta-object, runs them in the order declared here
// and calls a slot ending in _data first to supply the rows of its namesake. The class has no
// fields, so the tests pass nothing to each other.
class TestIcons : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void tableHoldsEveryEntryInOrder();
    void everyEntryRenders_data();
    void everyEntryRenders();
    void namedAccessorsServeTheirDensity_data();
    void namedAccessorsServeTheirDensity();
    void iconDrawsAtTheRequestedRatio();
    void disabledIconIsDimmed_data();
    void disabledIconIsDimmed();
    void proportionsAreKept();
    void noMoreSeriesPicturesShowTheirOwnText();
    void unknownNameGivesNullAndWarning();
    void densityClass_data();
    void densityClass();
    void contactSheet();
};

void TestIcons::initTestCase() {
    // No picture source may be unreadable: every warning of the category fails the run.
    QTest::failOnWarning(QRegularExpression(u"unreadable picture"_s));
}

// The whole list is compared, so a new, missing or moved entry fails until kNamed is changed at
// the same position. The contains() loop then checks lookup by name separately from the listing.
void TestIcons::tableHoldsEveryEntryInOrder() {
    QStringList expected;
    for (const auto &[name, accessor] : kNamed)
        expected.append(QString::fromLatin1(name));
    QCOMPARE(Icons::names(), expected);
    for (const QString &name : expected)
        QVERIFY(Icons::contains(name));
}

// Rows come from the table at run time, so a new entry is rendered and checked without an edit
// here.
void TestIcons::everyEntryRenders_data() {
    QTest::addColumn<QString>("name");
    for (const QString &name : Icons::names())
        QTest::newRow(qPrintable(name)) << name;
}

void TestIcons::everyEntryRenders() {
    QFETCH(QString, name);
    QVERIFY(Icons::defaultSize(name).isValid());
    for (const QSize &size : checkedSizes(name)) {
        for (qreal ratio : {1.0, 2.0}) {
            const QPixmap pixmap = Icons::pixmap(name, size, ratio);
            // This must come before coverage(), which reads pixel (0, 0).
            QVERIFY2(!pixmap.isNull(),
                     qPrintable(u"%1 at %2x%3"_s.arg(name).arg(size.width()).arg(size.height())));
            // The requested size is in layout pixels and the pixmap's own size in device pixels:
            // 50 by 20 at ratio 2 must come back as 100 by 40.
            QCOMPARE(pixmap.size(), size * ratio);
            QCOMPARE(pixmap.devicePixelRatio(), ratio);
            const Coverage c = coverage(pixmap.toImage());
            // A picture can be non-null and still have drawn next to nothing. In a 100 by 100
            // image more than 300 pixels must carry some ink.
            QVERIFY2(c.painted > 0.03, qPrintable(u"%1 nearly blank: %2"_s.arg(name).arg(c.painted)));
            QVERIFY2(c.varied, qPrintable(name + u" is one flat colour"_s));
        }
    }
}

// The row carries the position in kNamed, through which the test fetches the accessor; the name
// column serves the lookup by string.
void TestIcons::namedAccessorsServeTheirDensity_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("index");
    for (int i = 0; i < int(std::size(kNamed)); ++i)
        QTest::newRow(kNamed[i].first) << QString::fromLatin1(kNamed[i].first) << i;
}

void TestIcons::namedAccessorsServeTheirDensity() {
    QFETCH(QString, name);
    QFETCH(int, index);
    const QPixmap named = kNamed[index].second();
    QCOMPARE(named.toImage(), Icons::pixmap(name).toImage());

    // The length condition keeps out icon0 and icon1, which have exactly five characters and no
    // density suffix. They are checked in the other branch with the images.
    if (name.startsWith(u"icon"_s) && name.size() > 5) {
        // icon<Name><dpi>: one layout size, more device pixels at a higher density.
        const int dpi = name.right(3).toInt();
        QCOMPARE(named.deviceIndependentSize().toSize(), QSize(Icons::ICON_SIZE, Icons::ICON_SIZE));
        QCOMPARE(named.devicePixelRatio(), dpi / 160.0);
        // The multiplication must come first: 240 / 160 alone is 1 in integers, while the expected
        // width is one and a half times ICON_SIZE.
        QCOMPARE(named.width(), Icons::ICON_SIZE * dpi / 160);
    } else {
        QCOMPARE(named.size(), Icons::defaultSize(name));
    }
}

void TestIcons::iconDrawsAtTheRequestedRatio() {
    const QIcon icon = Icons::icon(u"iconZoomplus160"_s);
    QVERIFY(!icon.isNull());
    const QPixmap plain = icon.pixmap(QSize(32, 32), 1.0);
    QCOMPARE(plain.size(), QSize(32, 32));
    const QPixmap dense = icon.pixmap(QSize(32, 32), 2.0);
    QCOMPARE(dense.size(), QSize(64, 64));
    QCOMPARE(dense.devicePixelRatio(), 2.0);
    // A QIcon holding ready-made pixmaps returns at most its largest one, so an exact 200 by 200
    // shows that the size is produced on request.
    const QPixmap large = icon.pixmap(QSize(200, 200), 1.0);
    QCOMPARE(large.size(), QSize(200, 200));
    QVERIFY(coverage(large.toImage()).painted > 0.03);
    // Drawn afresh, not an upscaled small picture: the large one equals the direct rendering.
    QCOMPARE(large.toImage(), Icons::pixmap(u"iconZoomplus160"_s, QSize(200, 200)).toImage());
}

void TestIcons::disabledIconIsDimmed_data() {
    QTest::addColumn<qreal>("ratio");
    QTest::newRow("1") << 1.0;
    QTest::newRow("2") << 2.0;
    // The tablet profile's scale (264 dpi over 160).
    QTest::newRow("1.65") << 1.65;
}

// Dimmed, and drawn over the same pixels as the enabled look at every ratio a screen has.
void TestIcons::disabledIconIsDimmed() {
    QFETCH(qreal, ratio);
    const QIcon icon = Icons::icon(u"iconNext160"_s);
    // At ratio 1.65 a side of 48 is 79.2 device pixels, so rounding matters, and both modes have
    // to round the same way.
    const QImage normal = icon.pixmap(QSize(48, 48), ratio, QIcon::Normal).toImage();
    const QImage disabled = icon.pixmap(QSize(48, 48), ratio, QIcon::Disabled).toImage();
    QCOMPARE(disabled.size(), normal.size());
    QCOMPARE(disabled.devicePixelRatio(), normal.devicePixelRatio());
    // A fully opaque pixel in the enabled look gives the dimmed range below a fixed scale.
    QCOMPARE(maxAlpha(normal), 255);
    const int dimmed = maxAlpha(disabled);
    // The peak must stay between about 16 and 55 percent of 255: clearly fainter than the enabled
    // look, yet still visible.
    QVERIFY2(dimmed > 40 && dimmed < 140, qPrintable(QString::number(dimmed)));
    // Grows a rectangle around the pixels with alpha above 20. It starts null, and uniting a null
    // rectangle with a pixel gives just that pixel. The threshold lies below the dimmed minimum of
    // 40, so a dimmed picture still yields a box.
    const auto inkBox = [](const QImage &image) {
        QRect box;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > 20)
                    box |= QRect(x, y, 1, 1);
        return box;
    };
    // One device pixel of slack is needed because dimming moves soft edges across the threshold:
    // an edge pixel of alpha 40 drops to 20 at half opacity and no longer counts.
    const QRect enabledInk = inkBox(normal), disabledInk = inkBox(disabled);
    QVERIFY2(std::abs(enabledInk.left() - disabledInk.left()) <= 1 &&
                 std::abs(enabledInk.right() - disabledInk.right()) <= 1 &&
                 std::abs(enabledInk.top() - disabledInk.top()) <= 1 &&
                 std::abs(enabledInk.bottom() - disabledInk.bottom()) <= 1,
             qPrintable(u"enabled %1,%2 %3x%4, disabled %5,%6 %7x%8"_s.arg(enabledInk.x())
                            .arg(enabledInk.y())
                            .arg(enabledInk.width())
                            .arg(enabledInk.height())
                            .arg(disabledInk.x())
                            .arg(disabledInk.y())
                            .arg(disabledInk.width())
                            .arg(disabledInk.height())));
}

void TestIcons::proportionsAreKept() {
    // The ribbon is four times as wide as high: in a square it fills a centred band.
    const QImage image = Icons::pixmap(u"imageRuban"_s, QSize(100, 100)).toImage();
    // At 100 wide the band is 25 high and covers roughly rows 37 to 62. Rows 2 and 97 must
    // therefore be empty and row 50 solid; a stretched picture would paint the outer rows too.
    QCOMPARE(qAlpha(image.pixel(50, 2)), 0);
    QCOMPARE(qAlpha(image.pixel(50, 97)), 0);
    QCOMPARE(qAlpha(image.pixel(50, 50)), 255);
}

void TestIcons::noMoreSeriesPicturesShowTheirOwnText() {
    const QSize size(256, 256);
    const QImage fr = Icons::pixmap(u"imageNoMoreSeriesFR"_s, size).toImage();
    const QImage en = Icons::pixmap(u"imageNoMoreSeriesEN"_s, size).toImage();
    // The text sits in the lower part (rows 150 to 220 of 256); above it both pictures match.
    QVERIFY2(lightPixels(fr, 150, 220) > 400, "no French text drawn");
    QVERIFY2(lightPixels(en, 150, 220) > 400, "no English text drawn");
    // copy() takes a height, not an end row: 0 and 140 mean rows 0 to 139, while 150 and 70 below
    // mean rows 150 to 219, the same band in which the light pixels were counted.
    QCOMPARE(fr.copy(0, 0, 256, 140), en.copy(0, 0, 256, 140));
    QVERIFY(fr.copy(0, 150, 256, 70) != en.copy(0, 150, 256, 70));
}

void TestIcons::unknownNameGivesNullAndWarning() {
    // The expectation has to be set before the call that warns. It is used up by one message, and
    // the test fails if that message never comes, so the warning is required and not merely
    // tolerated.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"no picture named.*iconNext200"_s));
    QVERIFY(Icons::pixmap(u"iconNext200"_s, QSize(32, 32)).isNull());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"no picture named.*imageMissing"_s));
    QVERIFY(Icons::icon(u"imageMissing"_s).isNull());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"no picture named"_s));
    QVERIFY(!Icons::defaultSize(QString()).isValid());
    // Differs from a real entry only in the case of one letter: lookup is case-sensitive.
    QVERIFY(!Icons::contains(u"iconnext160"_s));
}

// The rows surround the switching points, which lie midway between the classes: 200 between 160
// and 240, 280 between 240 and 320. A value on the midpoint takes the denser class, and 132, below
// the lowest class, still gets 160.
void TestIcons::densityClass_data() {
    QTest::addColumn<qreal>("dpi");
    QTest::addColumn<QString>("entry");
    QTest::newRow("132 dpi tablet") << 132.0 << u"iconNext160"_s;
    QTest::newRow("160 dpi reference") << 160.0 << u"iconNext160"_s;
    QTest::newRow("199 dpi") << 199.0 << u"iconNext160"_s;
    QTest::newRow("200 dpi") << 200.0 << u"iconNext240"_s;
    QTest::newRow("264 dpi tablet") << 264.0 << u"iconNext240"_s;
    QTest::newRow("280 dpi") << 280.0 << u"iconNext320"_s;
    QTest::newRow("326 dpi phone") << 326.0 << u"iconNext320"_s;
}

void TestIcons::densityClass() {
    QFETCH(qreal, dpi);
    QFETCH(QString, entry);
    // The stem goes in without a density, and the answer is a complete entry name, which is why it
    // can be looked up afterwards.
    const QString chosen = Icons::forDensity(u"iconNext"_s, dpi);
    QCOMPARE(chosen, entry);
    QVERIFY(Icons::contains(chosen));
}

void TestIcons::contactSheet() {
    // Every entry at its three sizes on black, and at its natural size on white, for review by eye.
    const int labelWidth = 230;
    const int gap = 16;
    // The height is that of the tallest of the three pictures. The picture on white has the
    // natural size, one of those three, so it needs no height of its own.
    struct Row {
        QString name;
        QList<QPixmap> pictures;
        QPixmap onWhite;
        int height = 0;
    };
    // The first pass renders and measures, the second draws, because the sheet's size must be
    // known before the image is created.
    QList<Row> rows;
    int width = 0;
    for (const QString &name : Icons::names()) {
        Row row{name, {}, {}, 0};
        int x = labelWidth;
        for (const QSize &size : checkedSizes(name)) {
            row.pictures.append(Icons::pixmap(name, size));
            x += size.width() + gap;
            row.height = std::max(row.height, size.height());
        }
        row.onWhite = Icons::pixmap(name);
        // Two of the three gaps are the white panel's inner margins, the third is the space to the
        // sheet's edge. The steps must match those of the drawing loop, or the panel is cut off.
        x += row.onWhite.deviceIndependentSize().toSize().width() + 3 * gap;
        width = std::max(width, x);
        rows.append(row);
    }
    int height = gap;
    for (const Row &row : rows)
        height += row.height + gap;

    QImage sheet(width, height, QImage::Format_RGB32);
    sheet.fill(Qt::black);
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font(u"DejaVu Sans"_s);
    font.setPixelSize(13);
    painter.setFont(font);
    int y = gap;
    for (const Row &row : rows) {
        painter.setPen(QColor(200, 210, 215));
        painter.drawText(QRect(gap, y, labelWidth - gap, row.height), Qt::AlignVCenter, row.name);
        int x = labelWidth;
        for (const QPixmap &p : row.pictures) {
            painter.drawPixmap(x, y, p);
            x += p.width() + gap;
        }
        // Entries of a higher density have more device pixels than layout pixels. Using width()
        // here would make the panel for a 320 entry about twice as wide as the picture drawn on
        // it.
        const QSize natural = row.onWhite.deviceIndependentSize().toSize();
        // The panel reaches 8 pixels above and below its row. Rows are 16 apart, so neighbouring
        // panels meet without a black line between them.
        painter.fillRect(QRect(x, y - gap / 2, natural.width() + 2 * gap, row.height + gap), Qt::white);
        painter.drawPixmap(x + gap, y, row.onWhite);
        y += row.height + gap;
    }
    painter.end();

    // The name is fixed, so each run replaces the sheet of the previous one in the same directory.
    const QString path = QDir::current().absoluteFilePath(u"icons-contact-sheet.png"_s);
    QVERIFY2(sheet.save(path), qPrintable(path));
    qInfo("contact sheet written to %s", qPrintable(path));
}

// QPixmap needs a GUI application object, which this macro creates before the first test runs.
QTEST_MAIN(TestIcons)
#include "tst_icons.moc"

// ImageAdjustment on small pictures: the level table, gray and colour pictures, alpha, the
// source left as it was, bounds and the drag mapping.
#include "utils/ImageAdjustment.h"

#include <QTest>

using namespace mirelo;

namespace {
// The defaults leave contrast at 1 and inversion off, so adjustment(0) is the identity and a row
// names just what it changes.
ImageAdjustment adjustment(double brightness, double contrast = 1.0, bool inverted = false) {
    ImageAdjustment a;
    a.brightness = brightness;
    a.contrast = contrast;
    a.inverted = inverted;
    return a;
}

// A 5 x 1 gray strip with the levels given.
QImage grayStrip(const QList<int> &levels) {
    // The width follows the list, one pixel per level. A level outside 0 to 255 would wrap in the
    // cast to uchar.
    QImage img(int(levels.size()), 1, QImage::Format_Grayscale8);
    for (int x = 0; x < levels.size(); ++x)
        img.scanLine(0)[x] = uchar(levels.at(x));
    return img;
}

// Reads one byte per pixel straight from the first row, so it suits 8-bit gray; on an indexed
// picture it would give table indices, not levels.
QList<int> grayLevels(const QImage &img) {
    QList<int> out;
    for (int x = 0; x < img.width(); ++x)
        out << img.constScanLine(0)[x];
    return out;
}
} // namespace

// addColumn and QFETCH carry the value through the meta-type system. The macro has to stand
// outside the namespaces.
Q_DECLARE_METATYPE(ImageAdjustment)

class TestImageAdjustment : public QObject {
    Q_OBJECT
private slots:
    void levels_data();
    void levels();
    void grayPictureKeepsItsFormatAndSource();
    void identityIsTheSamePicture();
    void colourChannelsAndAlpha();
    void indexedPictureMapsItsTable();
    void boundsAndBrokenValues_data();
    void boundsAndBrokenValues();
    void drag_data();
    void drag();
};

void TestImageAdjustment::levels_data() {
    QTest::addColumn<ImageAdjustment>("adjustment");
    QTest::addColumn<QList<int>>("in");
    QTest::addColumn<QList<int>>("out");
    // The typed parameters turn the braced lists below into QList<int>; a braced list cannot
    // follow << by itself.
    auto row = [](const char *name, ImageAdjustment a, QList<int> in, QList<int> out) {
        QTest::newRow(name) << a << in << out;
    };
    row("identity", adjustment(0), {0, 1, 128, 254, 255}, {0, 1, 128, 254, 255});
    // Brightness is a share of 255: 0.2 adds 51, so 204 just reaches 255, while 205 would give 256
    // and is cut to 255.
    row("brighter by a fifth", adjustment(0.2), {0, 100, 204, 205, 255}, {51, 151, 255, 255, 255});
    row("darker by a fifth", adjustment(-0.2), {0, 51, 52, 255}, {0, 0, 1, 204});
    // Contrast scales the distance from 127.5: 100 gives -27.5 x 3 + 127.5 = 45, 128 gives 129,
    // and 85 and 170 land exactly on 0 and 255.
    row("contrast 3 around mid-gray", adjustment(0, 3), {0, 85, 100, 128, 170, 255},
        {0, 0, 45, 129, 255, 255});
    row("contrast 0.5 flattens", adjustment(0, 0.5), {0, 128, 255}, {64, 128, 191});
    row("inverted", adjustment(0, 1, true), {0, 100, 255}, {255, 155, 0});
    // Inversion comes last: 100 - 51 = 49, then 255 - 49 = 206. Inverting first would give 155 -
    // 51 = 104.
    row("darker then inverted", adjustment(-0.2, 1, true), {0, 100, 255}, {255, 206, 51});
}

void TestImageAdjustment::levels() {
    QFETCH(ImageAdjustment, adjustment);
    QFETCH(QList<int>, in);
    QFETCH(QList<int>, out);
    const auto table = adjustment.lookupTable();
    QList<int> got;
    for (int level : in)
        got << table[size_t(level)];
    QCOMPARE(got, out);
    // The picture goes through the same table.
    QCOMPARE(grayLevels(adjustment.apply(grayStrip(in))), out);
}

void TestImageAdjustment::grayPictureKeepsItsFormatAndSource() {
    const QImage source = grayStrip({10, 20, 30, 40});
    // A deep copy is needed: a plain assignment would share the pixels with the source, and a
    // write in place would change both and go unnoticed.
    const QImage before = source.copy();
    const uchar *bits = source.constBits();
    const QImage out = adjustment(0.1, 2.0, true).apply(source);
    QCOMPARE(out.format(), QImage::Format_Grayscale8);
    QCOMPARE(out.size(), source.size());
    QVERIFY(out.constBits() != bits);
    QCOMPARE(source, before); // the cached picture is left as it was
    QVERIFY(grayLevels(out) != grayLevels(source));
}

void TestImageAdjustment::identityIsTheSamePicture() {
    const QImage source = grayStrip({1, 2, 3});
    const QImage out = ImageAdjustment().apply(source);
    // Implicitly shared images have the same cache key and a deep copy gets a new one, so this
    // sees a copy that comparing pixels would miss.
    QCOMPARE(out.cacheKey(), source.cacheKey()); // no copy at all
    QVERIFY(ImageAdjustment().isIdentity());
    QVERIFY(!adjustment(0, 1, true).isIdentity());
}

void TestImageAdjustment::colourChannelsAndAlpha() {
    QImage rgb(2, 1, QImage::Format_RGB32);
    rgb.setPixel(0, 0, qRgb(10, 100, 200));
    rgb.setPixel(1, 0, qRgb(0, 255, 128));
    const QImage out = adjustment(0.2).apply(rgb);
    QCOMPARE(out.format(), QImage::Format_RGB32);
    QCOMPARE(out.pixel(0, 0), qRgb(61, 151, 251));
    QCOMPARE(out.pixel(1, 0), qRgb(51, 255, 179));

    // Half-transparent red, premultiplied: the levels are mapped on the straight channels.
    QImage premul(1, 1, QImage::Format_ARGB32_Premultiplied);
    // Stored premultiplied, red is about 200 x 128 / 255 = 100. Inverting that byte would give
    // 155; inverting the straight value gives 55.
    premul.setPixelColor(0, 0, QColor(200, 0, 0, 128));
    const QImage inv = adjustment(0, 1, true).apply(premul);
    QCOMPARE(inv.format(), QImage::Format_ARGB32);
    const QColor c = inv.pixelColor(0, 0);
    QCOMPARE(c.alpha(), 128);
    // The way through the premultiplied format can lose a level: 100 x 255 / 128 is about 199,
    // which inverts to 56.
    QVERIFY2(qAbs(c.red() - 55) <= 1, qPrintable(QString::number(c.red())));
    QCOMPARE(c.green(), 255);
    QCOMPARE(c.blue(), 255);
}

void TestImageAdjustment::indexedPictureMapsItsTable() {
    QImage indexed(2, 1, QImage::Format_Indexed8);
    indexed.setColorTable({qRgb(0, 0, 0), qRgb(100, 100, 100)});
    indexed.setPixel(0, 0, 0);
    indexed.setPixel(1, 0, 1);
    const QImage out = adjustment(0, 1, true).apply(indexed);
    QCOMPARE(out.format(), QImage::Format_Indexed8);
    QCOMPARE(out.pixel(0, 0), qRgb(255, 255, 255));
    // The pixel is still index 1; its table entry went from 100 to 255 - 100 = 155.
    QCOMPARE(out.pixel(1, 0), qRgb(155, 155, 155));
    QCOMPARE(indexed.pixel(1, 0), qRgb(100, 100, 100));
}

void TestImageAdjustment::boundsAndBrokenValues_data() {
    QTest::addColumn<ImageAdjustment>("in");
    QTest::addColumn<ImageAdjustment>("expected");
    QTest::newRow("inside") << adjustment(0.3, 2) << adjustment(0.3, 2);
    // Brightness is held within -1 to 1 and contrast within 0.1 to 10; the next row shows that
    // inversion passes through untouched.
    QTest::newRow("too bright, too flat") << adjustment(5, 0.01) << adjustment(1, 0.1);
    QTest::newRow("too dark, too steep") << adjustment(-5, 50, true) << adjustment(-1, 10, true);
    QTest::newRow("not a number") << adjustment(qQNaN(), qQNaN()) << adjustment(0, 1);
    // Values that are not finite fall back to neutral, not to the nearest bound: infinite
    // brightness becomes 0, not 1.
    QTest::newRow("infinite") << adjustment(qInf(), -qInf()) << adjustment(0, 1);
}

void TestImageAdjustment::boundsAndBrokenValues() {
    QFETCH(ImageAdjustment, in);
    QFETCH(ImageAdjustment, expected);
    QCOMPARE(in.bounded(), expected);
    // A table from broken values is still a table.
    const auto table = in.lookupTable();
    // The unbounded value is used here on purpose, so lookupTable() has to bound it without the
    // caller's help.
    QCOMPARE(table, expected.lookupTable());
}

void TestImageAdjustment::drag_data() {
    QTest::addColumn<QPointF>("delta");
    QTest::addColumn<double>("brightness");
    QTest::addColumn<double>("contrast");
    // Area 200 x 400.
    QTest::newRow("up a quarter of the height") << QPointF(0, -100) << 0.25 << 1.0;
    QTest::newRow("down half the height") << QPointF(0, 200) << -0.5 << 1.0;
    // Contrast grows as a power of 4 over the width: a full width right gives 4, half a width left
    // gives 4 to the power -0.5, which is 0.5.
    QTest::newRow("right the whole width") << QPointF(200, 0) << 0.0 << 4.0;
    QTest::newRow("left half the width") << QPointF(-100, 0) << 0.0 << 0.5;
    // 4000 / 400 would be a brightness of 10, which the drag itself cuts to 1.
    QTest::newRow("far up is bounded") << QPointF(0, -4000) << 1.0 << 1.0;
}

void TestImageAdjustment::drag() {
    QFETCH(QPointF, delta);
    QFETCH(double, brightness);
    QFETCH(double, contrast);
    const ImageAdjustment a = ImageAdjustment().draggedBy(delta, QSizeF(200, 400));
    QCOMPARE(a.brightness, brightness);
    QVERIFY2(qFuzzyCompare(a.contrast, contrast), qPrintable(QString::number(a.contrast)));
    // An empty area moves nothing.
    QCOMPARE(ImageAdjustment().draggedBy(delta, QSizeF()), ImageAdjustment());
}

QTEST_GUILESS_MAIN(TestImageAdjustment)
#include "tst_imageadjustment.moc"

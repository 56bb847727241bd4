// The geometry of the viewer's measurements and turns: region statistics against a plain loop
// over every pixel of the picture, the eight turns of the flip and rotate tools, the labels of
// the patient's directions for axial, sagittal, coronal and oblique pictures, the saved form of
// a measurement.
#include "dicom/DicomSlice.h"
#include "dicom/PatientDirections.h"
#include "measure/Measurement.h"
#include "measure/RegionStatistics.h"
#include "utils/ViewOrientation.h"

#include <QJsonArray>
#include <QRandomGenerator>
#include <QtTest>

#include <cmath>

using namespace mirelo;
using namespace Qt::StringLiterals;

namespace {

// A signed 16-bit picture of pseudo-random values, rescaled by slope and intercept.
DicomSlice noisySlice(int width, int height, double slope, double intercept, quint32 seed) {
    DicomSlice s;
    s.width = width;
    s.height = height;
    s.bitsStored = 16;
    s.isSigned = true;
    s.rescaleSlope = slope;
    s.rescaleIntercept = intercept;
    // Two bytes for each 16-bit pixel, multiplied in qsizetype so a large picture does not
    // overflow int. The buffer must have its final size before the pointer below is taken, since a
    // resize may move it.
    s.storedValues.resize(qsizetype(width) * height * 2);
    QRandomGenerator random(seed);
    auto *values = reinterpret_cast<qint16 *>(s.storedValues.data());
    // bounded() gives 0 to 65535, so taking away 32768 reaches both ends of the signed range. The
    // fixed seed repeats the same picture on each run.
    for (qsizetype i = 0; i < qsizetype(width) * height; ++i)
        values[i] = qint16(int(random.bounded(65536u)) - 32768);
    return s;
}

// Reference result of plainLoop(). It keeps its zeros when the region holds no pixel centre.
struct Plain {
    qint64 count = 0;
    double mean = 0, sd = 0, min = 0, max = 0;
};

// Every pixel of the picture, its centre tested against the region.
Plain plainLoop(const DicomSlice &s, const QRectF &box, bool ellipse) {
    Plain p;
    long double sum = 0;
    QList<double> values;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            // A pixel covers x to x + 1, so its centre lies half a pixel in: column 8 is tested at
            // 8.5.
            const double cx = x + 0.5, cy = y + 0.5;
            bool inside;
            if (ellipse) {
                // Distances are scaled by the half axes, which turns the ellipse into a unit
                // circle; a centre on the outline counts. For the box (8, 8, 20, 20), pixel (8,
                // 17) gives dx = -0.95 and dy = -0.05, a sum of 0.905, so it is inside.
                const double dx = (cx - box.center().x()) / (box.width() / 2);
                const double dy = (cy - box.center().y()) / (box.height() / 2);
                inside = dx * dx + dy * dy <= 1.0;
            } else {
                // All four edges are inclusive. The row "rectangle inside" spans 4.5 to 21.5 and
                // 9.5 to 20.5, with centres exactly on its edges, so it holds 18 columns by 12
                // rows, 216 pixels.
                inside = cx >= box.left() && cx <= box.right() && cy >= box.top() && cy <= box.bottom();
            }
            if (inside)
                values << s.modalityValue(s.storedValue(x, y));
        }
    p.count = values.size();
    // An empty region must leave here: the divisions below would be by zero and min_element()
    // would return an end iterator that cannot be dereferenced.
    if (values.isEmpty())
        return p;
    for (double v : values)
        sum += v;
    p.mean = double(sum / values.size());
    // A second pass around the finished mean, not a running formula, so the reference loses little
    // precision when the values are large beside their spread.
    long double squares = 0;
    for (double v : values)
        squares += (v - p.mean) * (v - p.mean);
    // Divides by the count, not by the count less one: this is the deviation of the whole region,
    // not an estimate from a sample.
    p.sd = std::sqrt(double(squares / values.size()));
    p.min = *std::min_element(values.begin(), values.end());
    p.max = *std::max_element(values.begin(), values.end());
    return p;
}

} // namespace

// Qt Test calls the private slots in the order of their declaration. A slot whose name ends in
// _data fills a table, and the slot of the same name without the ending then runs once for each
// row.
class TestMeasure : public QObject {
    Q_OBJECT
private slots:
    void regionsAgainstAPlainLoop_data();
    void regionsAgainstAPlainLoop();
    void regionOfAJpeg();
    void anglesAndLengths();
    void turnsCompose();
    void turnedPictureMapping();
    void patientLabels_data();
    void patientLabels();
    void savedForm();
};

// The boxes are in pixels of the 64 by 48 picture made by the test. Some reach past its edges, so
// the region has to be clipped: "rectangle past the edges" keeps only columns 50 to 63 and rows 0
// to 24. "thin ellipse" reaches the centres of row 20 alone, and "between the centres" holds none,
// since 4.6 to 4.9 falls between 4.5 and 5.5.
void TestMeasure::regionsAgainstAPlainLoop_data() {
    QTest::addColumn<QRectF>("box");
    QTest::addColumn<bool>("ellipse");
    QTest::newRow("ellipse inside") << QRectF(10.2, 7.7, 33.1, 21.4) << true;
    QTest::newRow("ellipse on whole pixels") << QRectF(8, 8, 20, 20) << true;
    QTest::newRow("ellipse past the edges") << QRectF(-12.5, 30.3, 50, 60) << true;
    QTest::newRow("thin ellipse") << QRectF(3.3, 20.1, 40, 0.9) << true;
    QTest::newRow("rectangle inside") << QRectF(4.5, 9.5, 17, 11) << false;
    QTest::newRow("rectangle of fractions") << QRectF(4.7, 9.2, 17.3, 11.9) << false;
    QTest::newRow("rectangle past the edges") << QRectF(50, -5, 40, 30) << false;
    QTest::newRow("between the centres") << QRectF(4.6, 4.6, 0.3, 0.3) << false;
}

void TestMeasure::regionsAgainstAPlainLoop() {
    QFETCH(QRectF, box);
    QFETCH(bool, ellipse);
    // The negative slope turns the order of the values round: the smallest stored value becomes
    // the largest rescaled one, so a minimum taken from stored values would come out as the
    // maximum.
    for (const auto &[slope, intercept] : {std::pair{1.0, -1024.0}, std::pair{-0.5, 3.0}}) {
        const DicomSlice s = noisySlice(64, 48, slope, intercept, 7);
        const RegionStatistics r = RegionStatistics::ofSlice(s, box, ellipse);
        const Plain p = plainLoop(s, box, ellipse);
        // The count is compared before the emptiness test, so the empty region is still checked to
        // report zero pixels.
        QCOMPARE(r.count, p.count);
        if (p.count == 0)
            continue;
        // The two sides may add in a different order and so round differently. The tolerance grows
        // with the mean, and its floor of 1 keeps it usable when the mean is near zero.
        QVERIFY2(std::abs(r.mean - p.mean) < 1e-9 * std::max(1.0, std::abs(p.mean)),
                 qPrintable(u"%1 %2"_s.arg(r.mean, 0, 'g', 17).arg(p.mean, 0, 'g', 17)));
        QVERIFY2(std::abs(r.standardDeviation - p.sd) < 1e-7 * std::max(1.0, p.sd),
                 qPrintable(u"%1 %2"_s.arg(r.standardDeviation, 0, 'g', 17).arg(p.sd, 0, 'g', 17)));
        // Both are picked from the pixels, not summed, so the fuzzy comparison QCOMPARE makes for
        // doubles is enough.
        QCOMPARE(r.minimum, p.min);
        QCOMPARE(r.maximum, p.max);
    }
}

void TestMeasure::regionOfAJpeg() {
    QImage image(20, 10, QImage::Format_Grayscale8);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x)
            image.setPixel(x, y, qRgb(x * 10, x * 10, x * 10));
    // Columns 2 to 5 of rows 1 to 3: greys 20, 30, 40, 50.
    const RegionStatistics r = RegionStatistics::ofImage(image, QRectF(2, 1, 4, 3), false);
    // Four columns by three rows. The right edge at 6 takes in centre 5.5 and leaves out 6.5, so
    // column 6 does not count.
    QCOMPARE(r.count, 12);
    QCOMPARE(r.mean, 35.0);
    QCOMPARE(r.minimum, 20.0);
    QCOMPARE(r.maximum, 50.0);
    // The greys lie -15, -5, 5 and 15 from the mean of 35; their squares add up to 500, and 500 /
    // 4 = 125.
    QCOMPARE(r.standardDeviation, std::sqrt(125.0));
}

void TestMeasure::anglesAndLengths() {
    const Measurement::Spacing square{1, 1}, wide{0.5, 1.0};
    // A right angle in square pixels; in pixels twice as tall as wide it opens.
    QCOMPARE(*Measurement::angleDegrees({10, 0}, {0, 0}, {0, 10}, square), 90.0);
    // Spacing scales the arms before the angle is taken: (10, 5) becomes (5, 5), hence 45 degrees.
    // Unscaled it would be about 26.6.
    QVERIFY(std::abs(*Measurement::angleDegrees({10, 0}, {0, 0}, {10, 5}, wide) - 45.0) < 1e-9);
    QVERIFY(std::abs(*Measurement::angleDegrees({10, 0}, {0, 0}, {-10, 0}, std::nullopt) - 180.0) < 1e-9);
    // An arm of no length has no direction, so the result is an empty optional and must be tested
    // before it is dereferenced.
    QVERIFY(!Measurement::angleDegrees({0, 0}, {0, 0}, {1, 1}, square));
    // Lines: the order of each line's ends does not matter, the angle is at most 90 degrees.
    const double cobb = *Measurement::lineAngleDegrees({0, 0}, {10, 0}, {0, 0}, {10, 10}, square);
    QVERIFY(std::abs(cobb - 45.0) < 1e-9);
    QVERIFY(std::abs(*Measurement::lineAngleDegrees({10, 0}, {0, 0}, {0, 0}, {10, 10}, square) - cobb) <
            1e-9);
    // As directed arms these make about 163.3 degrees; as lines they are folded to 180 - 163.3 =
    // 16.7.
    QVERIFY(std::abs(*Measurement::lineAngleDegrees({0, 0}, {10, 0}, {0, 0}, {-10, 3}, square) -
                     std::atan2(3, 10) * 180 / M_PI) < 1e-9);
    QCOMPARE(Measurement::length({0, 0}, {30, 40}, std::nullopt), 50.0);
    // The first spacing number scales x and the second y: 60 * 0.5 = 30 and 40 * 1 = 40 give 50.
    QCOMPARE(Measurement::length({0, 0}, {60, 40}, wide), 50.0);
    // The two points are opposite corners of the box, 20 by 10 pixels. Scaled, it is 10 by 10, so
    // both half axes are 5.
    Measurement e{Measurement::Kind::Ellipse, {{10, 10}, {30, 20}}};
    QVERIFY(std::abs(e.regionArea(wide) - M_PI * 5 * 5) < 1e-9);
    // The corners come in reverse order; box() still has to give a positive width and height.
    Measurement r{Measurement::Kind::Rectangle, {{30, 20}, {10, 10}}};
    QCOMPARE(r.regionArea(std::nullopt), 200.0);
    QCOMPARE(r.box(), QRectF(10, 10, 20, 10));
    // Near the outline, far inside.
    QVERIFY(e.distanceTo({30.5, 15}) < 1);
    // The distance is to the outline, not to the region: the centre is 5 away from the nearest
    // point of the curve.
    QVERIFY(e.distanceTo({20, 15}) > 4);
}

void TestMeasure::turnsCompose() {
    const ViewOrientation none;
    QVERIFY(none.isIdentity());
    ViewOrientation o = none;
    for (int i = 0; i < 4; ++i)
        o = o.rotatedClockwise();
    QCOMPARE(o, none);
    QCOMPARE(none.flippedHorizontally().flippedHorizontally(), none);
    QCOMPARE(none.flippedVertically().flippedVertically(), none);
    // Both flips are half a turn.
    QCOMPARE(none.flippedHorizontally().flippedVertically(), none.rotatedClockwise().rotatedClockwise());
    // Each code stands for one of the eight, and comes back.
    QSet<int> codes;
    for (int c = 0; c < 8; ++c) {
        QCOMPARE(ViewOrientation::fromCode(c).code(), c);
        // Adding the same turn to eight different orientations must give eight different results,
        // so a set smaller than 8 means two of them were merged.
        codes << ViewOrientation::fromCode(c).rotatedClockwise().flippedHorizontally().code();
    }
    QCOMPARE(codes.size(), 8);
}

void TestMeasure::turnedPictureMapping() {
    const QSizeF size(40, 30);
    // A quarter turn clockwise: the picture's top-left corner goes to the top right; its left
    // edge is the top; the screen's right is the picture's up.
    const ViewOrientation turn = ViewOrientation().rotatedClockwise();
    // A quarter turn swaps width and height. Points then map as (x, y) to (30 - y, x), which the
    // two corners below confirm.
    QCOMPARE(turn.displaySize(size), QSizeF(30, 40));
    QCOMPARE(turn.toDisplay(size).map(QPointF(0, 0)), QPointF(30, 0));
    QCOMPARE(turn.toDisplay(size).map(QPointF(0, 30)), QPointF(0, 0));
    // This goes the other way, from a screen direction to a picture direction, and carries no
    // offset.
    QCOMPARE(turn.pictureDirection({1, 0}), QPointF(0, -1));
    // Flipped left to right, after the turn: what is seen is mirrored along the screen's x.
    const ViewOrientation both = turn.flippedHorizontally();
    // The mirror uses the turned width of 30, not the picture's 40: (12, 7) is seen at (23, 12),
    // and after the flip at (7, 12).
    for (const QPointF &p : {QPointF(0, 0), QPointF(12, 7), QPointF(40, 30)}) {
        const QPointF seen = turn.toDisplay(size).map(p);
        QCOMPARE(both.toDisplay(size).map(p), QPointF(30 - seen.x(), seen.y()));
    }
    const ViewOrientation upside = ViewOrientation().flippedVertically();
    QCOMPARE(upside.toDisplay(size).map(QPointF(5, 2)), QPointF(5, 28));
    QCOMPARE(upside.pictureDirection({0, 1}), QPointF(0, -1));
}

void TestMeasure::patientLabels_data() {
    QTest::addColumn<QList<double>>("cosines"); // empty: Patient Orientation instead
    QTest::addColumn<QString>("letters");
    QTest::addColumn<bool>("french");
    QTest::addColumn<QStringList>("expected"); // left, top, right, bottom
    // The first three numbers are the direction in which a row runs, the last three that of a
    // column, on axes pointing to the patient's left, back and head. The axial row runs to the
    // left, so L stands at the right edge and R at the left one.
    const QList<double> axial{1, 0, 0, 0, 1, 0}, sagittal{0, 1, 0, 0, 0, -1}, coronal{1, 0, 0, 0, 0, -1};
    const QList<double> oblique{std::cos(M_PI / 6), std::sin(M_PI / 6), 0, 0, 0, -1};
    QTest::newRow("axial") << axial << QString() << false << QStringList{u"R"_s, u"A"_s, u"L"_s, u"P"_s};
    QTest::newRow("axial, French") << axial << QString() << true
                                   << QStringList{u"D"_s, u"A"_s, u"G"_s, u"P"_s};
    QTest::newRow("sagittal") << sagittal << QString() << false
                              << QStringList{u"A"_s, u"H"_s, u"P"_s, u"F"_s};
    QTest::newRow("sagittal, French")
        << sagittal << QString() << true << QStringList{u"A"_s, u"H"_s, u"P"_s, u"P"_s};
    QTest::newRow("coronal") << coronal << QString() << false << QStringList{u"R"_s, u"H"_s, u"L"_s, u"F"_s};
    // The row direction is 0.87 to the left and 0.5 to the back: both shares are large enough to
    // be named, the larger first. In the row "nearly axial" the second share is only 0.17 and is
    // dropped.
    QTest::newRow("oblique, 30 degrees")
        << oblique << QString() << false << QStringList{u"RA"_s, u"H"_s, u"LP"_s, u"F"_s};
    QTest::newRow("oblique, French") << oblique << QString() << true
                                     << QStringList{u"DA"_s, u"H"_s, u"GP"_s, u"P"_s};
    // 10 degrees off axial: under the share, read as straight.
    QTest::newRow("nearly axial") << QList<double>{std::cos(0.17),  std::sin(0.17), 0,
                                                   -std::sin(0.17), std::cos(0.17), 0}
                                  << QString() << false << QStringList{u"R"_s, u"A"_s, u"L"_s, u"P"_s};
    QTest::newRow("Patient Orientation of a chest film")
        << QList<double>{} << u"L\\F"_s << false << QStringList{u"R"_s, u"H"_s, u"L"_s, u"F"_s};
    // The first value names the right edge and the second the bottom; left and top get the
    // opposites. FL becomes PG in French at the bottom, and its opposite HR becomes HD at the top.
    QTest::newRow("Patient Orientation, two letters")
        << QList<double>{} << u"A\\FL"_s << true << QStringList{u"P"_s, u"HD"_s, u"A"_s, u"PG"_s};
}

void TestMeasure::patientLabels() {
    QFETCH(QList<double>, cosines);
    QFETCH(QString, letters);
    QFETCH(bool, french);
    QFETCH(QStringList, expected);
    DicomSlice s;
    if (!cosines.isEmpty()) {
        // The array holds six numbers, so a row of the table may not give more.
        std::array<double, 6> c{};
        std::copy(cosines.begin(), cosines.end(), c.begin());
        s.imageOrientation = c;
    } else {
        s.patientOrientation = letters.split(u'\\');
    }
    const PatientDirections d = PatientDirections::of(s);
    QVERIFY(d.isKnown());
    // Left, top, right, bottom, with y pointing down as on the screen. The order must match that
    // of the expected lists.
    const QPointF edges[4] = {{-1, 0}, {0, -1}, {1, 0}, {0, 1}};
    QStringList labels;
    for (const QPointF &e : edges)
        labels << d.labelToward(e, french);
    QCOMPARE(labels, expected);
    // With neither cosines nor letters the directions are unknown.
    QVERIFY(!PatientDirections::of(DicomSlice()).isKnown());
}

void TestMeasure::savedForm() {
    const Measurement cobb{Measurement::Kind::Cobb, {{1, 2}, {3, 4}, {5, 6.5}, {7, 8}}};
    QCOMPARE(Measurement::fromJson(cobb.toJson(), 100), cobb);
    QJsonObject bad = cobb.toJson();
    // Three numbers do not make whole points, let alone the four this kind is built with here.
    bad.insert(u"points"_s, QJsonArray{1, 2, 3});
    QVERIFY(!Measurement::fromJson(bad, 100));
    // The number of values is right this time, so only the last coordinate, far beyond the 100
    // passed in, can cause the refusal.
    bad.insert(u"points"_s, QJsonArray{1, 2, 3, 4, 5, 6, 7, 1e9});
    QVERIFY(!Measurement::fromJson(bad, 100));
    // Starts again from a good object so that the kind is the only thing wrong with it.
    bad = cobb.toJson();
    bad.insert(u"kind"_s, u"circle"_s);
    QVERIFY(!Measurement::fromJson(bad, 100));
}

QTEST_GUILESS_MAIN(TestMeasure)
#include "tst_measure.moc"

// The DICOM decoding entry and window/level: objects written with DCMTK in every encoding the
// decoder reads, the attributes it takes from them, the objects it must refuse, and the lookup
// tables that turn stored values into grey.
#include "DicomFixture.h"
#include "dicom/DicomDecoder.h"
#include "dicom/DicomSlice.h"
#include "dicom/WindowLevel.h"
#include "dicom/WindowLut.h"

#include <QTest>
#include <QtConcurrent>

#include <cmath>

using namespace mirelo;
using namespace Qt::StringLiterals;
using Fixture = mirelo::test::DicomFixture;
using Encoding = Fixture::Encoding;

// The data tables carry whole fixtures as column values, so the type must be known to Qt's
// meta-type system. The macro specialises a Qt template and therefore stands at global scope,
// outside any namespace.
Q_DECLARE_METATYPE(Fixture)

class TestDicom : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs slots by name: a slot ending in _data fills a table, and the slot without that
    // ending then runs once for each row of it. Renaming one of a pair without the other breaks
    // the link.
    void decodesEncodings_data();
    void decodesEncodings();
    void readsAttributes();
    void readsSpacingAndNames_data();
    void readsSpacingAndNames();
    void refuses_data();
    void refuses();
    void decodesOnManyThreads();

    void lutFollowsLinearFunction_data();
    void lutFollowsLinearFunction();
    void lutPaintsDecodedPicture();
    void presets();
};

namespace {

// Builds the object that most encoding rows share. The high bit, slope, intercept and values stay
// at the fixture's defaults; with no values given, storedValues() supplies a ramp. 17 x 9 is also
// an odd number of pixels, 153, so an 8-bit picture needs a pad byte to fill DICOM's even-length
// element.
Fixture fixture(Encoding encoding, int bitsAllocated, int bitsStored, bool isSigned = false) {
    Fixture f;
    f.encoding = encoding;
    f.width = 17; // odd, so rows do not fall on word boundaries
    f.height = 9;
    f.bitsAllocated = bitsAllocated;
    f.bitsStored = bitsStored;
    f.isSigned = isSigned;
    return f;
}

} // namespace

// Each row is an object to write and decode again. A tolerance of 0 asks for identical stored
// values; a larger one is counted in modality units, after slope and intercept.
void TestDicom::decodesEncodings_data() {
    QTest::addColumn<Fixture>("object");
    QTest::addColumn<int>("tolerance"); // for lossy encodings: largest difference allowed

    QTest::newRow("explicit little endian, 12 of 16 bits") << fixture(Encoding::ExplicitLittle, 16, 12) << 0;
    QTest::newRow("implicit little endian, 12 of 16 bits") << fixture(Encoding::ImplicitLittle, 16, 12) << 0;
    QTest::newRow("explicit big endian, 12 of 16 bits") << fixture(Encoding::ExplicitBig, 16, 12) << 0;
    QTest::newRow("explicit, signed 16 bits") << fixture(Encoding::ExplicitLittle, 16, 16, true) << 0;
    // The sign sits in bit 11 here, not in the top bit of the word, so the decoder has to extend
    // it: the twelve bits 0xFFF mean -1, not 4095.
    QTest::newRow("explicit, signed 12 of 16 bits") << fixture(Encoding::ExplicitLittle, 16, 12, true) << 0;
    QTest::newRow("explicit, 8 bits") << fixture(Encoding::ExplicitLittle, 8, 8) << 0;
    QTest::newRow("explicit, signed 8 bits") << fixture(Encoding::ExplicitLittle, 8, 8, true) << 0;
    QTest::newRow("explicit, 6 of 16 bits: one byte a pixel")
        << fixture(Encoding::ExplicitLittle, 16, 6) << 0;
    // Ten bits ending at bit 13 start at bit 13 - 10 + 1 = 4, so a value v lies in the word as v *
    // 16 and has to be shifted back down.
    Fixture shifted = fixture(Encoding::ExplicitLittle, 16, 10);
    shifted.highBit = 13; // values in bits 4..13
    QTest::newRow("explicit, 10 bits under high bit 13") << shifted << 0;
    QTest::newRow("RLE, 12 of 16 bits") << fixture(Encoding::Rle, 16, 12) << 0;
    QTest::newRow("RLE, signed 16 bits") << fixture(Encoding::Rle, 16, 16, true) << 0;
    QTest::newRow("RLE, 8 bits") << fixture(Encoding::Rle, 8, 8) << 0;
    QTest::newRow("JPEG lossless, 12 of 16 bits") << fixture(Encoding::JpegLossless, 16, 12) << 0;
    QTest::newRow("JPEG lossless, 16 bits") << fixture(Encoding::JpegLossless, 16, 16) << 0;
    QTest::newRow("JPEG lossless, 8 bits") << fixture(Encoding::JpegLossless, 8, 8) << 0;
    QTest::newRow("JPEG-LS lossless, 12 of 16 bits") << fixture(Encoding::JpegLs, 16, 12) << 0;
    QTest::newRow("JPEG-LS lossless, 16 bits") << fixture(Encoding::JpegLs, 16, 16) << 0;
    QTest::newRow("JPEG-LS lossless, 8 bits") << fixture(Encoding::JpegLs, 8, 8) << 0;
    // Baseline JPEG is lossy: a smooth picture comes back close to what was written.
    Fixture baseline = fixture(Encoding::JpegBaseline, 8, 8);
    // Both sides are multiples of 8, the side of a JPEG block, so no block is partly filled at the
    // edges.
    baseline.width = 32;
    baseline.height = 16;
    // Values are appended row by row, the order in which the check indexes them (y * width + x).
    // They run from 40 to 40 + 5 * 31 + 2 * 15 = 225, which leaves room for coding errors on both
    // sides of the 8-bit range.
    for (int y = 0; y < baseline.height; ++y)
        for (int x = 0; x < baseline.width; ++x)
            baseline.values.append(40 + 5 * x + 2 * y);
    QTest::newRow("JPEG baseline, 8 bits") << baseline << 6;
}

// Writes the fixture, decodes the bytes and compares the slice with what the fixture says it
// holds: first the format, then the pixels, then the extremes. The format checks come first
// because the pixel loop reads storedValue() at positions that rely on the width and height being
// right.
void TestDicom::decodesEncodings() {
    QFETCH(Fixture, object);
    QFETCH(int, tolerance);
    const QByteArray bytes = object.write();
    QVERIFY(!bytes.isEmpty());
    QVERIFY(DicomDecoder::looksLikeDicom(bytes));

    const Result<DicomSlice> decoded = DicomDecoder::decode(bytes);
    QVERIFY2(decoded.ok(), qPrintable(decoded.error()));
    const DicomSlice &slice = decoded.value();
    QCOMPARE(slice.width, object.width);
    QCOMPARE(slice.height, object.height);
    QCOMPARE(slice.bitsStored, object.bitsStored);
    QCOMPARE(slice.isSigned, object.isSigned);
    // The slice is packed by bits stored, not by bits allocated: 6 of 16 bits gives one byte a
    // pixel, 12 of 16 gives two.
    QCOMPARE(slice.bytesPerPixel(), object.bitsStored > 8 ? 2 : 1);
    // The size must match to the byte: 17 x 9 at 8 bits is 153, so a pad byte of the element may
    // not come through. The cast makes the whole product a qsizetype rather than an int.
    QCOMPARE(slice.storedValues.size(), qsizetype(object.width) * object.height * slice.bytesPerPixel());

    const QList<int> expected = object.storedValues();
    // Seeded the wrong way round, so that the first pixel replaces both.
    int lowest = INT_MAX, highest = INT_MIN;
    for (int y = 0; y < object.height; ++y) {
        for (int x = 0; x < object.width; ++x) {
            const int want = expected.at(y * object.width + x);
            const int got = slice.storedValue(x, y);
            if (tolerance == 0 && got != want)
                QFAIL(qPrintable(u"pixel (%1, %2): %3 instead of %4"_s.arg(x).arg(y).arg(got).arg(want)));
            // A lossy encoder may shift the stored range and the intercept with it: what must
            // survive is the modality value.
            const double wantValue = want * object.slope.value_or(1.0) + object.intercept.value_or(0.0);
            // For a lossless row the tolerance is 0 and the two doubles must be equal, which also
            // checks the slope and intercept the slice carries. For the baseline row, a written
            // 100 may come back as a value from 94 to 106 when slope is 1 and intercept 0.
            if (std::abs(slice.modalityValue(got) - wantValue) > tolerance)
                QFAIL(qPrintable(u"pixel (%1, %2): value %3 instead of %4"_s.arg(x)
                                     .arg(y)
                                     .arg(slice.modalityValue(got))
                                     .arg(wantValue)));
            // The extremes are taken from the decoded values, not the expected ones, so the
            // comparison below also holds where a lossy encoder moved the stored range.
            lowest = std::min(lowest, got);
            highest = std::max(highest, got);
        }
    }
    QCOMPARE(slice.minValue, lowest);
    QCOMPARE(slice.maxValue, highest);
    // The extremes must fit the declared format; twelve signed bits, for instance, hold -2048 to
    // 2047.
    QVERIFY(slice.minValue >= slice.lowestStorable());
    QVERIFY(slice.maxValue <= slice.highestStorable());
    if (object.isSigned && object.values.isEmpty())
        QVERIFY(slice.minValue < 0); // the ramp crosses zero: the sign was kept
}

// Checks the attributes twice: once on an object that has them, once on one stripped of them,
// where the slice must fall back to neutral values.
void TestDicom::readsAttributes() {
    Fixture object;
    object.windows = {{40.0, 400.0}, {-600.0, 1500.0}};
    object.windowNames = {u"ABDOMEN"_s, u"POUMON"_s};
    object.slope = 0.5;
    object.intercept = -1024.0;
    const Result<DicomSlice> decoded = DicomDecoder::decode(object.write());
    QVERIFY2(decoded.ok(), qPrintable(decoded.error()));
    const DicomSlice &slice = decoded.value();
    QCOMPARE(slice.rescaleSlope, 0.5);
    QCOMPARE(slice.rescaleIntercept, -1024.0);
    // 2048 * 0.5 - 1024 = 0: the slope is applied before the intercept.
    QCOMPARE(slice.modalityValue(2048), 0.0);
    QCOMPARE(slice.windows.size(), 2);
    // Centre, width and name come from separate attributes with several values each, so this also
    // checks that they are paired by position.
    QCOMPARE(slice.windows.at(0), (WindowLevel{40.0, 400.0, u"ABDOMEN"_s}));
    QCOMPARE(slice.windows.at(1), (WindowLevel{-600.0, 1500.0, u"POUMON"_s}));
    QCOMPARE(slice.spacingSource, DicomSlice::SpacingSource::PixelSpacing);
    // The two spacings differ, so a decoder that swapped them would fail. DICOM stores the
    // distance between rows first.
    QCOMPARE(slice.rowSpacing, 0.7);
    QCOMPARE(slice.columnSpacing, 0.6);
    QCOMPARE(slice.modality, u"CT"_s);
    QCOMPARE(slice.patientName, u"MARTIN Paul"_s);
    QCOMPARE(slice.studyDate, QDate(2026, 11, 30));
    QCOMPARE(slice.seriesDescription, u"THORAX 1.0 MEDIASTIN"_s);
    // The optional is tested before it is dereferenced, since reading an empty one is undefined.
    QVERIFY(slice.sliceLocation.has_value());
    QCOMPARE(*slice.sliceLocation, -42.5);
    QVERIFY(!slice.monochrome1);

    // Absent attributes: the defaults, and nothing invented.
    Fixture bare;
    bare.slope.reset();
    bare.intercept.reset();
    bare.windows.clear();
    bare.pixelSpacing.reset();
    bare.modality.clear();
    bare.patientName.clear();
    bare.studyDate.clear();
    bare.seriesDescription.clear();
    bare.sliceLocation.reset();
    // In MONOCHROME1 the lowest value is shown white. The slice reports this as a flag, and the
    // lookup table does the inverting.
    bare.photometric = u"MONOCHROME1"_s;
    const Result<DicomSlice> plain = DicomDecoder::decode(bare.write());
    QVERIFY2(plain.ok(), qPrintable(plain.error()));
    // Slope 1 and intercept 0 make the modality value equal to the stored value.
    QCOMPARE(plain->rescaleSlope, 1.0);
    QCOMPARE(plain->rescaleIntercept, 0.0);
    QVERIFY(plain->windows.isEmpty());
    QCOMPARE(plain->spacingSource, DicomSlice::SpacingSource::None);
    QVERIFY(plain->modality.isEmpty());
    QVERIFY(plain->patientName.isEmpty());
    // A missing date has to give a null QDate, which callers can tell from a real day.
    QVERIFY(plain->studyDate.isNull());
    QVERIFY(plain->seriesDescription.isEmpty());
    QVERIFY(!plain->sliceLocation.has_value());
    QVERIFY(plain->monochrome1);
}

void TestDicom::readsSpacingAndNames_data() {
    QTest::addColumn<Fixture>("object");
    // The enum travels as an int, a type the table and QCOMPARE handle without further help.
    QTest::addColumn<int>("source");
    QTest::addColumn<double>("rowSpacing");
    QTest::addColumn<QString>("name");

    Fixture both;
    // Both attributes are present with different numbers, so the expected 0.7 shows which one was
    // used; the imager spacing would give 0.2.
    both.imagerPixelSpacing = std::pair{0.2, 0.3};
    QTest::newRow("pixel spacing before imager pixel spacing")
        << both << int(DicomSlice::SpacingSource::PixelSpacing) << 0.7 << u"MARTIN Paul"_s;
    Fixture imager;
    imager.pixelSpacing.reset();
    imager.imagerPixelSpacing = std::pair{0.2, 0.3};
    QTest::newRow("imager pixel spacing alone")
        << imager << int(DicomSlice::SpacingSource::ImagerPixelSpacing) << 0.2 << u"MARTIN Paul"_s;
    Fixture zero;
    // One zero is enough to drop the pair: the column spacing of 0.5 is not kept on its own, and
    // the row spacing reads 0.
    zero.pixelSpacing = std::pair{0.0, 0.5};
    QTest::newRow("a zero spacing is no spacing")
        << zero << int(DicomSlice::SpacingSource::None) << 0.0 << u"MARTIN Paul"_s;
    Fixture latin1;
    // È is the single byte 0xC8 in Latin-1 and the two bytes 0xC3 0x88 in UTF-8, so this row and
    // the next one pass only if the declared character set is honoured.
    latin1.charset = u"ISO_IR 100"_s;
    latin1.patientName = u"LEFÈVRE^Hugo"_s;
    QTest::newRow("Latin-1 name") << latin1 << int(DicomSlice::SpacingSource::PixelSpacing) << 0.7
                                  << u"LEFÈVRE Hugo"_s;
    Fixture utf8;
    utf8.charset = u"ISO_IR 192"_s;
    // A caret separates the components of a name and becomes a space. The third component is empty
    // here and must not leave two spaces before "Dr".
    utf8.patientName = u"LEFÈVRE^Hugo^^Dr"_s;
    QTest::newRow("UTF-8 name with empty components")
        << utf8 << int(DicomSlice::SpacingSource::PixelSpacing) << 0.7 << u"LEFÈVRE Hugo Dr"_s;
    Fixture groups;
    // Equals signs separate the alphabetic, ideographic and phonetic forms of a name; the text
    // after the first one is dropped.
    groups.patientName = u"YAMADA^Tarou=ideographic=phonetic"_s;
    QTest::newRow("the alphabetic group of a name")
        << groups << int(DicomSlice::SpacingSource::PixelSpacing) << 0.7 << u"YAMADA Tarou"_s;
}

void TestDicom::readsSpacingAndNames() {
    QFETCH(Fixture, object);
    QFETCH(int, source);
    QFETCH(double, rowSpacing);
    QFETCH(QString, name);
    const Result<DicomSlice> decoded = DicomDecoder::decode(object.write());
    QVERIFY2(decoded.ok(), qPrintable(decoded.error()));
    QCOMPARE(int(decoded->spacingSource), source);
    // QCOMPARE allows a tiny relative difference between doubles. Against an expected 0.0 that
    // leaves no room at all, so the row without spacing needs an exact zero.
    QCOMPARE(decoded->rowSpacing, rowSpacing);
    QCOMPARE(decoded->patientName, name);
}

// The rows hold finished bytes rather than fixtures, because several of them are damaged after
// writing. The reason column keeps a row from passing when the object is refused for some other
// fault than the one it was built with.
void TestDicom::refuses_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason"); // a part of the error text

    const QByteArray good = Fixture().write();
    QTest::newRow("empty") << QByteArray() << u"empty"_s;
    QTest::newRow("a captive portal's page")
        << QByteArray("<html><head><title>Sign in to the Wi-Fi</title></head><body>...</body></html>")
        << u"not a DICOM file"_s;
    // A bare data set (no preamble and meta header) whose first element claims 2.6 GB.
    QTest::newRow("bare data set with a huge length")
        << QByteArray("\0\0\0\0\x9b\x9b\x9b\x9b\0\0\0\0", 12) + QByteArray(1200, '\x9b')
        << u"not a DICOM file"_s;
    // The preamble takes bytes 0 to 127 and the marker "DICM" bytes 128 to 131. Four characters
    // replace four, so the rest stays at its offset and the marker is the one difference.
    QTest::newRow("the preamble without its marker")
        << good.left(128) + "DICX" + good.mid(132) << u"not a DICOM file"_s;
    // 150 bytes keep the preamble, the marker, the 12-byte group length element and 6 bytes of the
    // element after it. The object is recognised as DICOM and fails later, hence the other error
    // text.
    QTest::newRow("truncated inside the meta header") << good.left(150) << u"cannot be read"_s;
    QTest::newRow("truncated in the middle") << good.left(good.size() / 2) << u"cannot be read"_s;
    // The header stays whole; the pixel data is left shorter than the length it declares.
    QTest::newRow("truncated pixel data") << good.left(good.size() - 7) << u"cannot be read"_s;

    QByteArray wrongSyntax = good;
    // The meta header names big endian for a little-endian data set (same UID length).
    const qsizetype at = wrongSyntax.indexOf("1.2.840.10008.1.2.1");
    // indexOf() gives -1 when the text is missing. Without this check the replacement would not
    // hit the intended place and the row would test something else.
    QVERIFY(at > 0);
    // Nineteen characters replace nineteen, so the element length and the group length of the meta
    // header remain correct and the named syntax is the sole contradiction.
    wrongSyntax.replace(at, 19, "1.2.840.10008.1.2.2");
    QTest::newRow("wrong transfer syntax in the meta header") << wrongSyntax << u"cannot be read"_s;

    Fixture j2k;
    j2k.encoding = Encoding::Jpeg2000Marked;
    // The error has to name the syntax: a user can act on that, whereas a general "cannot be read"
    // would fail this row.
    QTest::newRow("JPEG 2000") << j2k.write() << u"transfer syntax JPEG 2000"_s;
    Fixture deflated;
    deflated.encoding = Encoding::Deflated;
    QTest::newRow("deflated data set") << deflated.write() << u"transfer syntax Deflated"_s;
    // An element whose length runs 3 GB past the end of the object: refused without allocating
    // what it declares.
    Fixture implicit;
    // In implicit encoding the 32-bit length follows the 4-byte tag directly. An explicit one
    // would have a type code between them, and the patch below would land on that.
    implicit.encoding = Encoding::ImplicitLittle;
    QByteArray longElement = implicit.write();
    // The tag (0008,103E), the series description, as it appears in little-endian byte order.
    const qsizetype description = longElement.indexOf(QByteArray("\x08\x00\x3e\x10", 4));
    QVERIFY(description > 0);
    // Read as little endian these bytes are 0xC0000000, which is 3,221,225,472. The explicit size
    // is needed because the literal begins with zero bytes.
    longElement.replace(description + 4, 4, QByteArray("\0\0\0\xc0", 4));
    QTest::newRow("element length past the end") << longElement << u"cannot be read"_s;
    // A TEM marker right after the start of the JPEG data: DCMTK's decoder would never return.
    Fixture jpeg;
    jpeg.encoding = Encoding::JpegLossless;
    QByteArray tem = jpeg.write();
    // FF D8 starts a JPEG stream, and the FF after it opens the next marker. The search must land
    // beyond the 132 bytes of preamble and marker.
    const qsizetype soi = tem.indexOf(QByteArray("\xff\xd8\xff", 3));
    QVERIFY(soi > 132);
    // This byte is the code of that next marker; setting it to 01 turns the pair into FF 01, which
    // is TEM.
    tem[soi + 3] = '\x01';
    QTest::newRow("JPEG with a TEM marker in its header") << tem << u"TEM marker"_s;
    Fixture rgb;
    rgb.photometric = u"RGB"_s;
    rgb.samplesPerPixel = 3;
    rgb.bitsAllocated = 8;
    rgb.bitsStored = 8;
    QTest::newRow("colour") << rgb.write() << u"not monochrome (RGB, 3 samples"_s;
    Fixture palette;
    // The photometric interpretation is the one change from the default fixture, which presets()
    // decodes, so that alone must lead to the refusal.
    palette.photometric = u"PALETTE COLOR"_s;
    QTest::newRow("palette colour") << palette.write() << u"not monochrome"_s;
    Fixture huge;
    huge.width = 65535;
    huge.height = 65535;
    // 65535 x 65535 is 4,294,836,225 pixels, more than a signed 32-bit int can hold. Four values
    // are written for them, yet the error must speak of the size: the limit has to be tested
    // before the amount of data.
    huge.values = {1, 2, 3, 4};
    QTest::newRow("65535 x 65535 header") << huge.write() << u"too large: 65535 x 65535"_s;
    Fixture multi;
    multi.frames = 3;
    QTest::newRow("multi-frame") << multi.write() << u"3 frames"_s;
    Fixture noPixels;
    noPixels.withPixelData = false;
    QTest::newRow("no pixel data") << noPixels.write() << u"no pixel data"_s;
    Fixture short_;
    // Six values for the fixture's 5 x 4 = 20 pixels. The trailing underscore in the variable's
    // name avoids the keyword.
    short_.values = {1, 2, 3, 4, 5, 6};
    QTest::newRow("fewer values than pixels") << short_.write() << u"shorter than 5 x 4"_s;
    Fixture wide;
    wide.bitsAllocated = 32;
    wide.bitsStored = 32;
    // Twenty values fill the 5 x 4 picture exactly, so the object is not refused for being short
    // before its depth is looked at.
    wide.values = QList<int>(20, 0);
    QTest::newRow("32 bits allocated") << wide.write() << u"32 bits allocated"_s;
    Fixture badBits;
    badBits.bitsStored = 0;
    QTest::newRow("no bits stored") << badBits.write() << u"not a valid pixel format"_s;
    Fixture badHighBit;
    // Bits of a 16-bit word are numbered 0 to 15, so 16 lies just outside.
    badHighBit.highBit = 16;
    QTest::newRow("high bit past the word") << badHighBit.write() << u"high bit 16"_s;
}

void TestDicom::refuses() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    const Result<DicomSlice> decoded = DicomDecoder::decode(bytes);
    QVERIFY2(!decoded.ok(), "decoded an object it should refuse");
    QVERIFY(!decoded.error().isEmpty());
    // On a mismatch the actual error is printed, which shows which check refused the object
    // instead.
    QVERIFY2(decoded.error().contains(reason), qPrintable(decoded.error()));
}

// Decodes the same objects in sequence and then on the global thread pool, and compares the pixel
// bytes. State shared between decoders would show as a difference, though a race need not appear
// in each run.
void TestDicom::decodesOnManyThreads() {
    // The cache decodes on a pool: objects decoded at once come out as they do one by one.
    QList<QByteArray> objects;
    for (int i = 0; i < 24; ++i) {
        // Three compressed encodings take turns, so different codecs are likely to run side by
        // side.
        Fixture f = fixture(
            i % 3 == 0 ? Encoding::JpegLs : (i % 3 == 1 ? Encoding::JpegLossless : Encoding::Rle), 16, 12);
        // Widths run from 64 to 87, so no two pictures have the same size and a mixed-up result
        // cannot go unnoticed.
        f.width = 64 + i;
        f.height = 48;
        objects.append(f.write());
    }
    const QList<QByteArray> sequential = [&] {
        QList<QByteArray> out;
        for (const QByteArray &o : std::as_const(objects))
            out.append(DicomDecoder::decode(o)->storedValues);
        return out;
    }();
    // blockingMapped() returns the results in the order of its input, whichever thread ends first,
    // so the lists can be compared directly.
    const QList<QByteArray> parallel = QtConcurrent::blockingMapped(objects, [](const QByteArray &o) {
        const auto r = DicomDecoder::decode(o);
        // A failed decode becomes an empty array, which cannot equal the 64 x 48 x 2 = 6144 bytes
        // or more of a decoded picture.
        return r.ok() ? r->storedValues : QByteArray();
    });
    QCOMPARE(parallel, sequential);
}

// The expected greys follow DICOM's linear function: with c = centre - 0.5 and w = width - 1,
// values up to c - w / 2 are black, values above c + w / 2 are white, and those between give ((x -
// c) / w + 0.5) * 255, rounded.
void TestDicom::lutFollowsLinearFunction_data() {
    QTest::addColumn<double>("centre");
    QTest::addColumn<double>("width");
    QTest::addColumn<bool>("invert");
    QTest::addColumn<bool>("monochrome1");
    QTest::addColumn<int>("hu");
    QTest::addColumn<int>("grey");

    // Centre 40, width 400: black up to -160, white above 239.
    const auto row = [](const char *name, double c, double w, int hu, int grey, bool invert = false,
                        bool mono1 = false) {
        // The values are streamed in the order of the columns above, not in that of the
        // parameters, which put the two flags last so that they can be left out.
        QTest::newRow(name) << c << w << invert << mono1 << hu << grey;
    };
    row("below the window", 40, 400, -1000, 0);
    row("lower edge", 40, 400, -160, 0);
    // One step above the edge gives 1 / 399 * 255 = 0.64, which rounds to 1; cutting off the
    // fraction would give 0.
    row("just above the lower edge", 40, 400, -159, 1);
    // (0.5 / 399 + 0.5) * 255 = 127.8, rounded to 128.
    row("centre", 40, 400, 40, 128);
    row("upper edge", 40, 400, 239, 255);
    row("above the window", 40, 400, 240, 255);
    row("bone above the window", 40, 400, 1200, 255);
    // ((-850 + 600.5) / 1499 + 0.5) * 255 = 85.06, so 85.
    row("lung window, lung", -600, 1500, -850, 85);
    // With width 1 both edges fall on 99.5 and the ramp vanishes: 99 is black and 100 white, and
    // the division by width - 1 = 0 is never reached.
    row("width 1 below", 100, 1, 99, 0);
    row("width 1 above", 100, 1, 100, 255);
    // Taken literally, width 0 would put the lower edge at 100 and turn this value black.
    row("width 0 counts as 1", 100, 0, 100, 255);
    row("inverted", 40, 400, -1000, 255, true);
    row("MONOCHROME1", 40, 400, -1000, 255, false, true);
    // The two inversions cancel each other out, so the result is that of the plain window.
    row("MONOCHROME1 inverted", 40, 400, -1000, 0, true, true);
}

void TestDicom::lutFollowsLinearFunction() {
    QFETCH(double, centre);
    QFETCH(double, width);
    QFETCH(bool, invert);
    QFETCH(bool, monochrome1);
    QFETCH(int, hu);
    QFETCH(int, grey);
    // A CT format: 12 bits unsigned, stored value = HU + 1024.
    DicomSlice format;
    // The table is built from the format alone; this slice has no pixels. The tested HU all fit
    // into twelve bits: -1000 is stored as 24 and 1200 as 2224.
    format.bitsStored = 12;
    format.rescaleIntercept = -1024.0;
    format.monochrome1 = monochrome1;
    const WindowLut lut(format, {centre, width, QString()}, invert);
    QVERIFY(!lut.isNull());
    // grey() is asked with a stored value, so the HU is turned back into one first. The cast to
    // int gives both sides of the comparison the same type.
    QCOMPARE(int(lut.grey(hu + 1024)), grey);
}

void TestDicom::lutPaintsDecodedPicture() {
    Fixture object = fixture(Encoding::JpegLs, 16, 16, true);
    // Without an intercept the written values serve directly as HU in the check below.
    object.intercept = 0.0;
    const Result<DicomSlice> decoded = DicomDecoder::decode(object.write());
    QVERIFY2(decoded.ok(), qPrintable(decoded.error()));
    const DicomSlice &slice = decoded.value();
    const WindowLut lung(slice, WindowLevel::ctPresets().at(0), false);
    const QImage picture = lung.apply(slice);
    QCOMPARE(picture.size(), QSize(slice.width, slice.height));
    QCOMPARE(picture.format(), QImage::Format_Grayscale8);
    const QList<int> values = object.storedValues();
    int blacks = 0, whites = 0, greys = 0;
    for (int y = 0; y < slice.height; ++y) {
        for (int x = 0; x < slice.width; ++x) {
            // The linear function of the lung window (-600, 1500) on the written HU.
            const double hu = values.at(y * slice.width + x);
            // The edges come to -1350 and 149.
            const double low = -600.5 - 749.5, high = -600.5 + 749.5;
            const int want =
                hu <= low ? 0 : (hu > high ? 255 : int(std::lround(((hu + 600.5) / 1499 + 0.5) * 255)));
            // A grey pixel has equal red, green and blue, and qGray() returns that common level
            // unchanged.
            QCOMPARE(int(qGray(picture.pixel(x, y))), want);
            (want == 0 ? blacks : want == 255 ? whites : greys)++;
        }
    }
    // The comparison proves little unless the ramp reaches below, into and above the window, so
    // all three branches must have been taken.
    QVERIFY(blacks > 0 && whites > 0 && greys > 0);

    // Another window gives another table; the slice itself is unchanged.
    const QByteArray before = slice.storedValues;
    const QImage bone = WindowLut(slice, WindowLevel::ctPresets().at(2), false).apply(slice);
    QVERIFY(bone != picture);
    QCOMPARE(slice.storedValues, before);

    // A table of another format paints nothing rather than garbage.
    DicomSlice other = slice;
    // The same bits stand for other values once the sign is dropped, so this table does not fit
    // the slice and apply() must return a null image.
    other.isSigned = false;
    QVERIFY(WindowLut(other, WindowLevel::ctPresets().at(0), false).apply(slice).isNull());
}

// The order of the presets counts: lutPaintsDecodedPicture() picks lung and bone by index. The
// second half checks how an object's own windows combine with them.
void TestDicom::presets() {
    const QList<WindowLevel> ct = WindowLevel::ctPresets();
    QCOMPARE(ct.size(), 5);
    QCOMPARE(ct.at(0), (WindowLevel{-600, 1500, u"lung"_s}));
    QCOMPARE(ct.at(1), (WindowLevel{50, 350, u"mediastinum"_s}));
    QCOMPARE(ct.at(2), (WindowLevel{400, 1800, u"bone"_s}));
    QCOMPARE(ct.at(3), (WindowLevel{40, 80, u"brain"_s}));
    QCOMPARE(ct.at(4), (WindowLevel{40, 400, u"abdomen"_s}));

    Fixture ctObject;
    // Held by value, because the Result it comes from is a temporary that ends with the statement.
    const DicomSlice ctSlice = DicomDecoder::decode(ctObject.write()).value();
    const QList<WindowLevel> forCt = WindowLevel::presetsFor(ctSlice);
    // One window from the object plus the five presets. The object's window has the same centre
    // and width as the abdomen preset, yet both stay in the list.
    QCOMPARE(forCt.size(), 6);
    QCOMPARE(forCt.first(), (WindowLevel{40, 400, u"ABDOMEN"_s})); // the object's own first
    QCOMPARE(forCt.mid(1), ct);
    QCOMPARE(WindowLevel::initialFor(ctSlice), forCt.first());

    Fixture mr;
    // The presets are given in HU, which MR values are not, so this object is offered none.
    mr.modality = u"MR"_s;
    mr.windows.clear();
    mr.intercept = 0.0;
    const DicomSlice mrSlice = DicomDecoder::decode(mr.write()).value();
    QVERIFY(WindowLevel::presetsFor(mrSlice).isEmpty());
    // Without windows of its own a picture opens on the span of its values: darkest black,
    // brightest white.
    const WindowLut initial(mrSlice, WindowLevel::initialFor(mrSlice), false);
    QCOMPARE(int(initial.grey(mrSlice.minValue)), 0);
    QCOMPARE(int(initial.grey(mrSlice.maxValue)), 255);
    // A linear ramp puts the midpoint near 127; the loose bound leaves room for rounding and still
    // catches a table that is dark all the way up to the maximum.
    QVERIFY(initial.grey((mrSlice.minValue + mrSlice.maxValue) / 2) > 100);
}

// Creates a QCoreApplication only, so the test runs without a display; QImage can be painted and
// read without one.
QTEST_GUILESS_MAIN(TestDicom)
#include "tst_dicom.moc"

// The DICOM decoding entry and window/level: objects written with DCMTK in every encoding the
// decoder reads, the attributes it takes from them, the objects it must refuse, and the lookup
// tables that turn stored values into grey.
#include "DicomFixture.h"
#include "dicom/DicomDecoder.h"
#include "dicom/DicomSlice.h"
#include "dicom/WindowLevel.h"
#include "dicom/WindowLut.h"
#include "utils/FailureReason.h"
#include "utils/LocalizedStrings.h"

#include <QTest>
#include <QtConcurrent>

#include <cmath>

using namespace mirelo;
using namespace Qt::StringLiterals;
using Fixture = mirelo::test::DicomFixture;
using Encoding = Fixture::Encoding;

// QTest carries column values through Qt's meta-type system, so the fixture is declared here, at
// global scope, for whole objects to be streamed into a data row and taken back with QFETCH.
Q_DECLARE_METATYPE(Fixture)

class TestDicom : public QObject {
    Q_OBJECT

private slots:
    // QTest pairs a slot with the one of the same name ending in _data: that one fills a table,
    // and the test then runs once per row. The suffix must stay exact, or the test runs without
    // its rows and QFETCH finds nothing.
    void decodesEncodings_data();
    void decodesEncodings();
    void readsAttributes();
    void readsSpacingAndNames_data();
    void readsSpacingAndNames();
    void readsStudyDates_data();
    void readsStudyDates();
    void refuses_data();
    void refuses();
    void reasonsReadBackInBothLanguages();
    void decodesOnManyThreads();
    void decodesFrames_data();
    void decodesFrames();
    void decodesColour_data();
    void decodesColour();
    void displayPipeline();
    void shallowNestingIsRead();
    void modalityLutAndPalette();
    void enhancedFunctionalGroups();
    void voiLutIsAnExtraPreset();

    void lutFollowsLinearFunction_data();
    void lutFollowsLinearFunction();
    void lutPaintsDecodedPicture();
    void presets();
};

namespace {

// Builds the small object that most encoding tests start from. The values list stays empty, and
// the fixture then supplies its own ramp, which callers read back through storedValues(). With 17
// pixels a row takes 17 bytes at 8 bits and 34 at 16, so a decoder that pads or aligns rows shifts
// the picture from the second row on.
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

// One row per encoding and pixel format. The lossless rows carry tolerance 0, which makes the test
// demand the exact stored value; only the baseline JPEG row allows a difference, and that is
// measured on the modality value.
void TestDicom::decodesEncodings_data() {
    QTest::addColumn<Fixture>("object");
    QTest::addColumn<int>("tolerance"); // for lossy encodings: largest difference allowed

    QTest::newRow("explicit little endian, 12 of 16 bits") << fixture(Encoding::ExplicitLittle, 16, 12) << 0;
    QTest::newRow("implicit little endian, 12 of 16 bits") << fixture(Encoding::ImplicitLittle, 16, 12) << 0;
    QTest::newRow("explicit big endian, 12 of 16 bits") << fixture(Encoding::ExplicitBig, 16, 12) << 0;
    QTest::newRow("explicit, signed 16 bits") << fixture(Encoding::ExplicitLittle, 16, 16, true) << 0;
    QTest::newRow("explicit, signed 12 of 16 bits") << fixture(Encoding::ExplicitLittle, 16, 12, true) << 0;
    QTest::newRow("explicit, 8 bits") << fixture(Encoding::ExplicitLittle, 8, 8) << 0;
    QTest::newRow("explicit, signed 8 bits") << fixture(Encoding::ExplicitLittle, 8, 8, true) << 0;
    // The slice's pixel size follows the bits stored, not the bits allocated: 6 bits in a 16-bit
    // word must come out as one byte a pixel, where 10 or 12 bits take two.
    QTest::newRow("explicit, 6 of 16 bits: one byte a pixel")
        << fixture(Encoding::ExplicitLittle, 16, 6) << 0;
    Fixture shifted = fixture(Encoding::ExplicitLittle, 16, 10);
    // The lowest used bit is 13 - 10 + 1 = 4, so the decoder has to shift right by 4 before it
    // masks. Without the shift a stored 1 would be read as 16.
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
    QTest::newRow("deflated, 12 of 16 bits") << fixture(Encoding::Deflated, 16, 12) << 0;
    QTest::newRow("deflated, signed 8 bits") << fixture(Encoding::Deflated, 8, 8, true) << 0;
    // Baseline JPEG is lossy: a smooth picture comes back close to what was written.
    Fixture baseline = fixture(Encoding::JpegBaseline, 8, 8);
    // Both sides are multiples of 8, the block size of baseline JPEG, so no block is filled up
    // with invented pixels at the edges. The gradient runs from 40 at the top left to 40 + 155 +
    // 30 = 225 at the bottom right and stays inside 8 bits without clipping.
    baseline.width = 32;
    baseline.height = 16;
    for (int y = 0; y < baseline.height; ++y)
        for (int x = 0; x < baseline.width; ++x)
            baseline.values.append(40 + 5 * x + 2 * y);
    QTest::newRow("JPEG baseline, 8 bits") << baseline << 6;
}

// Writes the fixture, decodes it and compares the result with the fixture's own list of stored
// values. Format fields come first because the pixel loop relies on them: storedValue() on a slice
// of the wrong size or sample width would compare unrelated pixels.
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
    QCOMPARE(slice.bytesPerPixel(), object.bitsStored > 8 ? 2 : 1);
    // The buffer holds the rows back to back with no padding: 17 x 9 pixels of two bytes are 306
    // bytes. The cast on the first factor makes the whole product 64 bits wide on a 64-bit build.
    QCOMPARE(slice.storedValues.size(), qsizetype(object.width) * object.height * slice.bytesPerPixel());

    const QList<int> expected = object.storedValues();
    // Seeded the wrong way round so that the first pixel replaces both.
    int lowest = INT_MAX, highest = INT_MIN;
    for (int y = 0; y < object.height; ++y) {
        for (int x = 0; x < object.width; ++x) {
            const int want = expected.at(y * object.width + x);
            const int got = slice.storedValue(x, y);
            // The stored numbers are compared only for lossless encodings; the modality check
            // below runs for lossy and lossless rows alike.
            if (tolerance == 0 && got != want)
                QFAIL(qPrintable(u"pixel (%1, %2): %3 instead of %4"_s.arg(x).arg(y).arg(got).arg(want)));
            // A lossy encoder may shift the stored range and the intercept with it: what must
            // survive is the modality value.
            const double wantValue = want * object.slope.value_or(1.0) + object.intercept.value_or(0.0);
            // For tolerance 0 this demands equality, so it also tests the slope and intercept that
            // the decoder read. A fixture without them counts as slope 1 and intercept 0, the same
            // defaults the decoder must use.
            if (std::abs(slice.modalityValue(got) - wantValue) > tolerance)
                QFAIL(qPrintable(u"pixel (%1, %2): value %3 instead of %4"_s.arg(x)
                                     .arg(y)
                                     .arg(slice.modalityValue(got))
                                     .arg(wantValue)));
            // The extremes are collected from the decoded values, not from the written ones, so
            // the check of minValue and maxValue after the loop also holds for a lossy picture.
            lowest = std::min(lowest, got);
            highest = std::max(highest, got);
        }
    }
    QCOMPARE(slice.minValue, lowest);
    QCOMPARE(slice.maxValue, highest);
    // The bounds come from the slice's own format; a value outside them would point to a sign or a
    // bit depth taken wrongly.
    QVERIFY(slice.minValue >= slice.lowestStorable());
    QVERIFY(slice.maxValue <= slice.highestStorable());
    // Only the fixture's own ramp is known to go below zero; a row that brings its own values
    // makes no such promise.
    if (object.isSigned && object.values.isEmpty())
        QVERIFY(slice.minValue < 0); // the ramp crosses zero: the sign was kept
}

// Reads one object with its attributes filled in, then one with them removed. What is not set
// here, such as the spacing, the name and the date, comes from the fixture's defaults, so changing
// those defaults changes what this test must expect.
void TestDicom::readsAttributes() {
    Fixture object;
    // Centre and width come in pairs, and the names are matched to them by position. Two windows
    // with different numbers show that the decoder keeps the order and does not mix the lists.
    object.windows = {{40.0, 400.0}, {-600.0, 1500.0}};
    object.windowNames = {u"ABDOMEN"_s, u"POUMON"_s};
    object.slope = 0.5;
    object.intercept = -1024.0;
    const Result<DicomSlice> decoded = DicomDecoder::decode(object.write());
    QVERIFY2(decoded.ok(), qPrintable(decoded.error()));
    const DicomSlice &slice = decoded.value();
    QCOMPARE(slice.rescaleSlope, 0.5);
    QCOMPARE(slice.rescaleIntercept, -1024.0);
    // 2048 x 0.5 - 1024 = 0. QCOMPARE is relative for doubles, so against zero it accepts nothing
    // but an exact zero; these factors are binary fractions and give one.
    QCOMPARE(slice.modalityValue(2048), 0.0);
    QCOMPARE(slice.windows.size(), 2);
    QCOMPARE(slice.windows.at(0), (WindowLevel{40.0, 400.0, u"ABDOMEN"_s}));
    QCOMPARE(slice.windows.at(1), (WindowLevel{-600.0, 1500.0, u"POUMON"_s}));
    QCOMPARE(slice.spacingSource, DicomSlice::SpacingSource::PixelSpacing);
    // The first number of a spacing pair is the distance between rows, the second between columns.
    // The fixture gives them different values, 0.7 and 0.6, so that a swap shows.
    QCOMPARE(slice.rowSpacing, 0.7);
    QCOMPARE(slice.columnSpacing, 0.6);
    QCOMPARE(slice.modality, u"CT"_s);
    QCOMPARE(slice.patientName, u"MARTIN Paul"_s);
    QCOMPARE(slice.studyDate, QDate(2026, 11, 30));
    QCOMPARE(slice.seriesDescription, u"THORAX 1.0 MEDIASTIN"_s);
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
    // This one is changed, not left out: it makes the same object also show that the monochrome1
    // flag gets set.
    bare.photometric = u"MONOCHROME1"_s;
    const Result<DicomSlice> plain = DicomDecoder::decode(bare.write());
    QVERIFY2(plain.ok(), qPrintable(plain.error()));
    // Slope 1 and intercept 0 make the modality value equal to the stored value, so code that
    // applies the rescale needs no special case for an object without one.
    QCOMPARE(plain->rescaleSlope, 1.0);
    QCOMPARE(plain->rescaleIntercept, 0.0);
    QVERIFY(plain->windows.isEmpty());
    QCOMPARE(plain->spacingSource, DicomSlice::SpacingSource::None);
    QVERIFY(plain->modality.isEmpty());
    QVERIFY(plain->patientName.isEmpty());
    QVERIFY(plain->studyDate.isNull());
    QVERIFY(plain->seriesDescription.isEmpty());
    QVERIFY(!plain->sliceLocation.has_value());
    QVERIFY(plain->monochrome1);
}

// Each row changes a few fields of a default fixture. The expected source is carried as an int,
// which spares the enum a meta-type declaration of its own.
void TestDicom::readsSpacingAndNames_data() {
    QTest::addColumn<Fixture>("object");
    QTest::addColumn<int>("source");
    QTest::addColumn<double>("rowSpacing");
    QTest::addColumn<QString>("name");

    Fixture both;
    // Both spacings are present with different numbers: a row spacing of 0.7 proves that pixel
    // spacing won, 0.2 would mean the other one was taken.
    both.imagerPixelSpacing = std::pair{0.2, 0.3};
    QTest::newRow("pixel spacing before imager pixel spacing")
        << both << int(DicomSlice::SpacingSource::PixelSpacing) << 0.7 << u"MARTIN Paul"_s;
    Fixture imager;
    imager.pixelSpacing.reset();
    imager.imagerPixelSpacing = std::pair{0.2, 0.3};
    QTest::newRow("imager pixel spacing alone")
        << imager << int(DicomSlice::SpacingSource::ImagerPixelSpacing) << 0.2 << u"MARTIN Paul"_s;
    Fixture zero;
    // One zero is enough to reject the pair: the column spacing of 0.5 is valid, yet the source
    // must be None and the row spacing 0.
    zero.pixelSpacing = std::pair{0.0, 0.5};
    QTest::newRow("a zero spacing is no spacing")
        << zero << int(DicomSlice::SpacingSource::None) << 0.0 << u"MARTIN Paul"_s;
    Fixture latin1;
    // In this character set È is a single byte, which is not valid UTF-8 on its own. The name
    // survives only if the decoder honours the declared set.
    latin1.charset = u"ISO_IR 100"_s;
    latin1.patientName = u"LEFÈVRE^Hugo"_s;
    QTest::newRow("Latin-1 name") << latin1 << int(DicomSlice::SpacingSource::PixelSpacing) << 0.7
                                  << u"LEFÈVRE Hugo"_s;
    Fixture utf8;
    utf8.charset = u"ISO_IR 192"_s;
    // The components are joined with single spaces and the empty one is skipped:
    // "LEFÈVRE^Hugo^^Dr" gives "LEFÈVRE Hugo Dr", with no double space where the middle name would
    // be.
    utf8.patientName = u"LEFÈVRE^Hugo^^Dr"_s;
    QTest::newRow("UTF-8 name with empty components")
        << utf8 << int(DicomSlice::SpacingSource::PixelSpacing) << 0.7 << u"LEFÈVRE Hugo Dr"_s;
    // A character set that DCMTK converts to UTF-8 before the names are read.
    Fixture cyrillic;
    cyrillic.charset = u"ISO_IR 144"_s;
    cyrillic.patientName = u"ИВАНОВ^Петр"_s;
    QTest::newRow("Cyrillic name, converted")
        << cyrillic << int(DicomSlice::SpacingSource::PixelSpacing) << 0.7 << u"ИВАНОВ Петр"_s;
    Fixture groups;
    // Equals signs separate the groups of a person name. Only the text before the first one is
    // kept, and its caret becomes a space.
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
    QCOMPARE(decoded->rowSpacing, rowSpacing);
    QCOMPARE(decoded->patientName, name);
}

// An invalid date is expected as a null QDate, not as an error: the object still decodes and only
// its study date is empty.
void TestDicom::readsStudyDates_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QDate>("date");
    QTest::newRow("leap day") << u"20240229"_s << QDate(2024, 2, 29);
    QTest::newRow("no leap day in 2023") << u"20230229"_s << QDate();
    QTest::newRow("month 13") << u"20261301"_s << QDate();
    QTest::newRow("day 0") << u"20261100"_s << QDate();
    QTest::newRow("year 0") << u"00000101"_s << QDate();
    QTest::newRow("seven digits") << u"2026113"_s << QDate();
    QTest::newRow("nine digits") << u"202611301"_s << QDate();
    QTest::newRow("the old form with dots") << u"2026.11.30"_s << QDate();
    QTest::newRow("a letter") << u"2026113O"_s << QDate();
    // The expected value is asked of Qt and not written out, because whether its parser takes
    // these digits is Qt's decision. The row asks only that the decoder agrees with it.
    QTest::newRow("Arabic-Indic digits") << u"٢٠٢٦١١٣٠"_s << QDate::fromString(u"٢٠٢٦١١٣٠"_s, u"yyyyMMdd"_s);
}

// Eight digits are read without Qt's format parser: whatever the value, the date is the one
// QDate::fromString reads in the form yyyyMMdd.
void TestDicom::readsStudyDates() {
    QFETCH(QString, value);
    QFETCH(QDate, date);
    // Checks the table row against Qt before the decoder is involved, so a wrong expectation fails
    // here and is not taken for a decoding error.
    QCOMPARE(QDate::fromString(value, u"yyyyMMdd"_s), date);
    Fixture object;
    object.studyDate = value;
    const Result<DicomSlice> decoded = DicomDecoder::decode(object.write());
    QVERIFY2(decoded.ok(), qPrintable(decoded.error()));
    QCOMPARE(decoded->studyDate, date);
}

// Each row holds damaged or unsupported bytes and a fragment of the error they must produce. The
// fragment matters: it shows that the object was refused for the intended reason and not by some
// earlier check.
void TestDicom::refuses_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason"); // a part of the error text

    // A complete object that decodes; the rows below damage copies of it, so the damage is the one
    // thing that can cause the refusal.
    const QByteArray good = Fixture().write();
    QTest::newRow("empty") << QByteArray() << u"empty"_s;
    QTest::newRow("a captive portal's page")
        << QByteArray("<html><head><title>Sign in to the Wi-Fi</title></head><body>...</body></html>")
        << u"not a DICOM file"_s;
    // A bare data set (no preamble and meta header) whose first element claims 2.6 GB.
    QTest::newRow("bare data set with a huge length")
        << QByteArray("\0\0\0\0\x9b\x9b\x9b\x9b\0\0\0\0", 12) + QByteArray(1200, '\x9b')
        << u"not a DICOM file"_s;
    // A DICOM file starts with 128 free bytes and then the four letters DICM. Only those letters
    // are replaced here, at offsets 128 to 131, and everything after them is intact.
    QTest::newRow("the preamble without its marker")
        << good.left(128) + "DICX" + good.mid(132) << u"not a DICOM file"_s;
    // The preamble and marker end at byte 132, so 18 bytes of the meta header remain.
    QTest::newRow("truncated inside the meta header") << good.left(150) << u"cannot be read"_s;
    QTest::newRow("truncated in the middle") << good.left(good.size() / 2) << u"cannot be read"_s;
    // Seven bytes are missing at the very end, so every header is complete and only the length of
    // the pixel data gives the cut away.
    QTest::newRow("truncated pixel data") << good.left(good.size() - 7) << u"cannot be read"_s;

    QByteArray wrongSyntax = good;
    // The meta header names big endian for a little-endian data set (same UID length).
    const qsizetype at = wrongSyntax.indexOf("1.2.840.10008.1.2.1");
    // indexOf returns -1 when the text is absent, and replacing at that place would leave a row
    // that does not test what it says.
    QVERIFY(at > 0);
    // Both identifiers have 19 characters, so the element's length and the group's length stay
    // correct. The meta header parses, and the failure comes from reading the data set in the
    // wrong byte order.
    wrongSyntax.replace(at, 19, "1.2.840.10008.1.2.2");
    QTest::newRow("wrong transfer syntax in the meta header") << wrongSyntax << u"cannot be read"_s;

    Fixture j2k;
    j2k.encoding = Encoding::Jpeg2000Marked;
    QTest::newRow("JPEG 2000 fragment without a codestream") << j2k.write() << u"JPEG 2000 data"_s;
    Fixture deflated;
    deflated.encoding = Encoding::Deflated;
    QByteArray corrupt = deflated.write();
    // The cut falls inside the compressed stream: the plain meta header still reads well and the
    // inflating has to notice that the end is missing.
    corrupt.truncate(corrupt.size() - 40);
    QTest::newRow("deflated data set, cut short") << corrupt << u"cannot be read"_s;
    const QByteArray good16 = Fixture().write();
    // The nesting limit has to act before or during parsing: this depth would be hard on code that
    // descends by recursion.
    QTest::newRow("10000 nested sequences")
        << Fixture::withNestedSequences(good16, 10000) << u"nests more than 64 sequences"_s;
    // One more than the limit of 64, the smallest depth that must be refused. The test of shallow
    // nesting covers the accepted side with 12.
    QTest::newRow("65 nested sequences")
        << Fixture::withNestedSequences(good16, 65) << u"nests more than 64 sequences"_s;
    // The meta header names MPEG-2 (a longer UID: its length and the group's follow).
    QByteArray mpeg = good16;
    const qsizetype syntax = mpeg.indexOf("1.2.840.10008.1.2.1");
    // The meta header is explicit little endian, so the two bytes before a value are its length
    // and the low byte comes first. The identifier has 19 characters and a padding zero, as values
    // must have an even length: 20.
    QCOMPARE(int(uchar(mpeg[syntax - 2])), 20);
    // The new identifier has 23 characters; taking 24 bytes of the literal includes its
    // terminating zero, which serves as the padding.
    mpeg.replace(syntax, 20, QByteArray("1.2.840.10008.1.2.4.100", 24));
    // The value grew from 20 to 24 bytes, and its own length field has to say so or the next
    // element would be looked for four bytes too early.
    mpeg[syntax - 2] = char(24);
    // The group length element comes first after the marker: tag, type and length take bytes 132
    // to 139, so its value starts at 140. It grows by the same 4. Only the low byte is touched,
    // which relies on the sum not carrying into the next byte.
    mpeg[140] = char(uchar(mpeg[140]) + 4);
    QTest::newRow("MPEG-2: refused by its name") << mpeg << u"transfer syntax MPEG2"_s;
    // An element whose length runs 3 GB past the end of the object: refused without allocating
    // what it declares.
    Fixture implicit;
    // Implicit encoding has no type field, so a four-byte length follows the four-byte tag
    // directly. That is what the patch below counts on.
    implicit.encoding = Encoding::ImplicitLittle;
    QByteArray longElement = implicit.write();
    // The tag (0008,103E), the series description, as its bytes lie in a little-endian data set:
    // group first, then element, low byte first in both.
    const qsizetype description = longElement.indexOf(QByteArray("\x08\x00\x3e\x10", 4));
    QVERIFY(description > 0);
    // Little endian 0xC0000000, or 3221225472 bytes. It is an ordinary length and not 0xFFFFFFFF,
    // which would mean undefined length and take another path through the parser.
    longElement.replace(description + 4, 4, QByteArray("\0\0\0\xc0", 4));
    QTest::newRow("element length past the end") << longElement << u"cannot be read"_s;
    // A TEM marker right after the start of the JPEG data: DCMTK's decoder would never return.
    Fixture jpeg;
    jpeg.encoding = Encoding::JpegLossless;
    QByteArray tem = jpeg.write();
    const qsizetype soi = tem.indexOf(QByteArray("\xff\xd8\xff", 3));
    // The match must lie behind the preamble and marker, so that the byte changed next belongs to
    // the JPEG data.
    QVERIFY(soi > 132);
    // The three bytes found are the start marker FF D8 and the FF that opens the next marker.
    // Changing the byte after them turns that next marker into FF 01, which is TEM.
    tem[soi + 3] = '\x01';
    QTest::newRow("JPEG with a TEM marker in its header") << tem << u"TEM marker"_s;
    Fixture rgb16;
    rgb16.photometric = u"RGB"_s;
    rgb16.samplesPerPixel = 3;
    QTest::newRow("colour of 16 bits a sample") << rgb16.write() << u"colour pictures of 16 bits"_s;
    Fixture rgbOneSample;
    // The fixture keeps its default of one sample a pixel, which contradicts RGB; the error must
    // name both.
    rgbOneSample.photometric = u"RGB"_s;
    QTest::newRow("RGB with one sample")
        << rgbOneSample.write() << u"RGB with 1 samples a pixel is not shown"_s;
    Fixture palette;
    palette.photometric = u"PALETTE COLOR"_s;
    QTest::newRow("palette colour without its tables") << palette.write() << u"palette has no descriptor"_s;
    Fixture absurdSlope;
    // The number is finite and parses well; it is refused for its size, since modality values
    // computed with it would be useless for display.
    absurdSlope.slope = 1e300;
    QTest::newRow("slope of 1e300") << absurdSlope.write() << u"out of range"_s;
    Fixture huge;
    // The largest size that the 16-bit row and column fields can state, about 4.29 thousand
    // million pixels, with only four values behind it. The error must speak of the size, which
    // shows that the header is judged before the missing pixel data and before a buffer of that
    // size is made.
    huge.width = 65535;
    huge.height = 65535;
    huge.values = {1, 2, 3, 4};
    QTest::newRow("65535 x 65535 header") << huge.write() << u"too large: 65535 x 65535"_s;
    Fixture noPixels;
    noPixels.withPixelData = false;
    QTest::newRow("no pixel data: a report or a plan") << noPixels.write() << u"no image in this object"_s;
    Fixture oneBit;
    oneBit.bitsAllocated = 1;
    oneBit.bitsStored = 1;
    // Twenty values for the default 5 x 4 picture: the amount of data is right, so the bit depth
    // alone is the reason for the refusal.
    oneBit.values = QList<int>(20, 0);
    QTest::newRow("1 bit allocated") << oneBit.write() << u"1-bit pixels"_s;
    Fixture short_;
    // Six values where 5 x 4 = 20 are needed.
    short_.values = {1, 2, 3, 4, 5, 6};
    QTest::newRow("fewer values than pixels") << short_.write() << u"shorter than 5 x 4"_s;
    Fixture wide;
    wide.bitsAllocated = 32;
    wide.bitsStored = 32;
    wide.values = QList<int>(20, 0);
    QTest::newRow("32 bits allocated") << wide.write() << u"32 bits allocated"_s;
    Fixture badBits;
    badBits.bitsStored = 0;
    QTest::newRow("no bits stored") << badBits.write() << u"not a valid pixel format"_s;
    Fixture badHighBit;
    // A 16-bit word has bits 0 to 15.
    badHighBit.highBit = 16;
    QTest::newRow("high bit past the word") << badHighBit.write() << u"high bit 16"_s;
}

// Checks the technical error text first, then that the same text can be recognised and shown in
// another language. A new refusal in the decoder therefore also needs its kind in FailureReason,
// or it fails here.
void TestDicom::refuses() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    const Result<DicomSlice> decoded = DicomDecoder::decode(bytes);
    QVERIFY2(!decoded.ok(), "decoded an object it should refuse");
    QVERIFY(!decoded.error().isEmpty());
    QVERIFY2(decoded.error().contains(reason), qPrintable(decoded.error()));
    // A refusal of a known kind, whose sentence the person reads in French as well.
    const std::optional<FailureReason::Reason> read = FailureReason::read(decoded.error());
    QVERIFY2(read, qPrintable(decoded.error()));
    // The language is one setting for the whole process. It is put back before the next check,
    // because a failing QVERIFY2 returns at once and would leave the later tests in French.
    LocalizedStrings::setLanguageIndex(1);
    const QString french = FailureReason::localized(decoded.error());
    LocalizedStrings::setLanguageIndex(0);
    QVERIFY2(french != decoded.error(), qPrintable(french));
    // In English the refusals of this table read the same as their technical form.
    QCOMPARE(FailureReason::localized(decoded.error()), decoded.error());
}

// Every kind's technical form, with details in it, reads back as that kind with those details (no
// more general form comes first), and its sentence in both languages keeps them, except addresses.
void TestDicom::reasonsReadBackInBothLanguages() {
    // Matches the numbered places that QString::arg would fill, %1 to %9.
    static const QRegularExpression placeholder(u"%[1-9]"_s);
    for (const FailureReason::Kind &kind : FailureReason::kinds()) {
        QString text = kind.technical;
        QStringList details;
        // Fills the places in order and stops at the first number that is absent, so a technical
        // form must number its details from 1 without a gap. A form with %1 and %2 becomes a text
        // with "<detail 1>" and "<detail 2>", two details that cannot be mistaken for each other.
        for (int n = 1; text.contains(u'%' + QString::number(n)); ++n) {
            details << u"<detail %1>"_s.arg(n);
            text.replace(u'%' + QString::number(n), details.last());
        }
        const std::optional<FailureReason::Reason> read = FailureReason::read(text);
        QVERIFY2(read, qPrintable(text));
        // The key, not the sentence, tells which kind was found. If a broader form stood earlier
        // in the list and also matched, its key would appear here.
        QCOMPARE(read->kind, QString::fromLatin1(kind.key));
        QCOMPARE(read->details, details);
        QString sentences[2];
        for (int language : {0, 1}) {
            LocalizedStrings::setLanguageIndex(language);
            const QString sentence = LocalizedStrings::text(kind.key);
            // The key also names the sentence in the string table; an empty result means that this
            // language has none.
            QVERIFY2(!sentence.isEmpty(), kind.key);
            // A sentence may leave a detail out, as it does with addresses, but it may not ask for
            // one that the technical form does not supply, because nothing would fill that place.
            for (auto it = placeholder.globalMatch(sentence); it.hasNext();)
                QVERIFY2(kind.technical.contains(it.next().captured()), kind.key);
            sentences[language] = FailureReason::localized(text);
        }
        LocalizedStrings::setLanguageIndex(0);
        // Equal sentences would mean that a translation was forgotten or copied.
        QVERIFY2(sentences[0] != sentences[1], kind.key);
    }

    // Reasons inside reasons are put in their sentence too; a transfer's address never is.
    LocalizedStrings::setLanguageIndex(1);
    // The semicolon joins two separate reasons, and the second wraps a third behind its colon.
    // Each is translated in its place, the network library's own message is kept in brackets, and
    // the address with its query is gone.
    QCOMPARE(
        FailureReason::localized(u"the transfer syntax MPEG2 Main Profile @ Main Level is not supported; the "
                                 u"picture form: HTTP request to https://pacs.example/wado?objectUID=1.2&sig="
                                 u"0a1b failed: Couldn't connect to server"_s),
        u"la syntaxe de transfert MPEG2 Main Profile @ Main Level n'est pas prise en charge ; l'image du "
        u"serveur : le serveur est injoignable (Couldn't connect to server)"_s);
    // The frame number is one reason and the RLE message inside it another; both keep their
    // numbers.
    QCOMPARE(FailureReason::localized(u"frame 3: the RLE data is shorter than its frame (segment 2)"_s),
             u"image 3 : les données RLE sont plus courtes que leur image (segment 2)"_s);
    // A text that matches no known kind passes through unchanged, in French too, so an unforeseen
    // error is still shown.
    QCOMPARE(FailureReason::localized(u"something no one has named"_s), u"something no one has named"_s);
    LocalizedStrings::setLanguageIndex(0);
    // English is not a plain copy of the technical form either: here the address has to go, so the
    // sentence is a different one.
    QCOMPARE(FailureReason::localized(u"the request timed out (https://pacs.example/wado?sig=0a1b)"_s),
             u"the server did not answer in time"_s);
}

void TestDicom::decodesFrames_data() {
    QTest::addColumn<Fixture>("object");
    for (const auto &[name, encoding] :
         {std::pair{"explicit little endian", Encoding::ExplicitLittle},
          std::pair{"explicit big endian", Encoding::ExplicitBig}, std::pair{"RLE", Encoding::Rle},
          std::pair{"JPEG lossless", Encoding::JpegLossless}, std::pair{"JPEG-LS", Encoding::JpegLs},
          std::pair{"deflated", Encoding::Deflated}}) {
        Fixture f = fixture(encoding, 16, 12);
        // Three frames of 17 x 9 pixels, 459 values in one list. A decoder that returned the first
        // frame for any index would fail at frame 1.
        f.frames = 3;
        QTest::newRow(name) << f;
    }
}

void TestDicom::decodesFrames() {
    // Every frame decoded on its own, from one opened object, as the values written.
    QFETCH(Fixture, object);
    const QByteArray bytes = object.write();
    QVERIFY(!bytes.isEmpty());
    // The object is opened once and its frames are then taken from it by index, unlike decode(),
    // which goes from the bytes to a slice in one call.
    const auto opened = DicomDecoder::open(bytes);
    QVERIFY2(opened.ok(), qPrintable(opened.error()));
    QCOMPARE(DicomDecoder::frameCount(*opened.value()), 3);
    // The values of the frames follow one another: pixel i of frame k is at k x 153 + i, so frame
    // 2 starts at 306.
    const QList<int> expected = object.storedValues();
    const int pixels = object.width * object.height;
    for (int k = 0; k < 3; ++k) {
        const Result<DicomSlice> frame = DicomDecoder::frame(*opened.value(), k);
        QVERIFY2(frame.ok(), qPrintable(frame.error()));
        QCOMPARE(frame->frameIndex, k);
        QCOMPARE(frame->frameCount, 3);
        for (int i = 0; i < pixels; ++i)
            if (frame->storedValue(i % object.width, i / object.width) != expected.at(k * pixels + i))
                QFAIL(qPrintable(u"frame %1, pixel %2: %3 instead of %4"_s.arg(k)
                                     .arg(i)
                                     .arg(frame->storedValue(i % object.width, i / object.width))
                                     .arg(expected.at(k * pixels + i))));
    }
    // Indexes count from 0, so 3 is the first one past the end, while the message counts from 1 as
    // a reader would and speaks of frame 4.
    const Result<DicomSlice> past = DicomDecoder::frame(*opened.value(), 3);
    QVERIFY(!past.ok());
    QVERIFY2(past.error().contains(u"no frame 4"_s), qPrintable(past.error()));
}

void TestDicom::decodesColour_data() {
    QTest::addColumn<Fixture>("object");
    QTest::addColumn<int>("tolerance");
    // Builds an 8-bit colour object with the same picture in either layout: planar 0 stores the
    // three samples of a pixel together, planar 1 stores the red plane, then the green, then the
    // blue.
    const auto colour = [](Encoding encoding, const QString &photometric, int planar) {
        Fixture f = fixture(encoding, 8, 8);
        f.photometric = photometric;
        f.samplesPerPixel = 3;
        f.planarConfiguration = planar;
        f.values.clear();
        const int count = f.width * f.height;
        // Saturated patches: a grey conversion or swapped planes would show.
        for (int i = 0; i < count * 3; ++i) {
            // Works out which pixel and sample position i stands for. Sample 2 of pixel 1 is at i
            // = 5 by pixel (5 / 3 = 1, 5 % 3 = 2) and at i = 307 by plane (307 % 153 = 1, 307 /
            // 153 = 2); both get 37 + 180 = 217.
            const int pixel = planar ? i % count : i / 3, sample = planar ? i / count : i % 3;
            f.values.append((pixel * 37 + sample * 90) % 256);
        }
        return f;
    };
    QTest::newRow("RGB by pixel") << colour(Encoding::ExplicitLittle, u"RGB"_s, 0) << 0;
    QTest::newRow("RGB by plane") << colour(Encoding::ExplicitLittle, u"RGB"_s, 1) << 0;
    QTest::newRow("RGB, implicit") << colour(Encoding::ImplicitLittle, u"RGB"_s, 0) << 0;
    QTest::newRow("RGB by pixel, RLE") << colour(Encoding::Rle, u"RGB"_s, 0) << 0;
    QTest::newRow("RGB by plane, RLE") << colour(Encoding::Rle, u"RGB"_s, 1) << 0;
    QTest::newRow("RGB by plane, JPEG lossless") << colour(Encoding::JpegLossless, u"RGB"_s, 1) << 0;
    QTest::newRow("RGB, JPEG lossless") << colour(Encoding::JpegLossless, u"RGB"_s, 0) << 0;
    // Tolerance 0 holds even with a colour conversion, because the test computes and rounds the
    // expected colour in the same way. A decoder that truncated would differ by one.
    QTest::newRow("YBR_FULL by pixel") << colour(Encoding::ExplicitLittle, u"YBR_FULL"_s, 0) << 0;
    QTest::newRow("YBR_FULL by plane") << colour(Encoding::ExplicitLittle, u"YBR_FULL"_s, 1) << 0;
    QTest::newRow("YBR_FULL, RLE") << colour(Encoding::Rle, u"YBR_FULL"_s, 1) << 0;
}

// Computes the expected RGB from the written samples, independently of the decoder, and compares
// it with the decoded image pixel by pixel.
void TestDicom::decodesColour() {
    QFETCH(Fixture, object);
    QFETCH(int, tolerance);
    const QByteArray bytes = object.write();
    QVERIFY(!bytes.isEmpty());
    const Result<DicomSlice> decoded = DicomDecoder::decode(bytes);
    QVERIFY2(decoded.ok(), qPrintable(decoded.error()));
    QVERIFY(decoded->isColour());
    QCOMPARE(decoded->colour.size(), QSize(object.width, object.height));
    const QList<int> v = object.storedValues();
    const int count = object.width * object.height;
    const bool planar = object.planarConfiguration == 1;
    const bool ybr = object.photometric.startsWith(u"YBR"_s);
    for (int i = 0; i < count; ++i) {
        // The inverse of the layout used to fill the values: by plane, sample c of pixel i is c
        // planes further on; by pixel, the three lie side by side.
        const auto sample = [&](int c) { return v.at(planar ? c * count + i : i * 3 + c); };
        int r = sample(0), g = sample(1), b = sample(2);
        if (ybr) { // the full-range YCbCr of the standard
            // The samples are copied first because r and g are overwritten before the last formula
            // needs y and cb.
            const int y = r, cb = g, cr = b;
            // Pixel 0 has the samples 0, 90 and 180: red is 1.402 x 52 = 72.9, so 73, while green
            // comes to about -24 and blue to -67 and both are clamped to 0. Without the clamp such
            // values would spill into wrong colours.
            r = std::clamp(int(std::lround(y + 1.402 * (cr - 128))), 0, 255);
            g = std::clamp(int(std::lround(y - 0.344136 * (cb - 128) - 0.714136 * (cr - 128))), 0, 255);
            b = std::clamp(int(std::lround(y + 1.772 * (cb - 128))), 0, 255);
        }
        const QRgb got = decoded->colour.pixel(i % object.width, i / object.width);
        if (std::abs(qRed(got) - r) > tolerance || std::abs(qGreen(got) - g) > tolerance ||
            std::abs(qBlue(got) - b) > tolerance)
            QFAIL(qPrintable(u"pixel %1: %2 %3 %4 instead of %5 %6 %7"_s.arg(i)
                                 .arg(qRed(got))
                                 .arg(qGreen(got))
                                 .arg(qBlue(got))
                                 .arg(r)
                                 .arg(g)
                                 .arg(b)));
    }
}

void TestDicom::displayPipeline() {
    // Presentation LUT shape INVERSE turns the lowest value white, as MONOCHROME1 does; both
    // together cancel.
    for (const auto &[photometric, shape, white] :
         {std::tuple{u"MONOCHROME2"_s, u"INVERSE"_s, true}, std::tuple{u"MONOCHROME1"_s, QString(), true},
          std::tuple{u"MONOCHROME1"_s, u"INVERSE"_s, false},
          std::tuple{u"MONOCHROME2"_s, u"IDENTITY"_s, false}}) {
        Fixture f;
        f.photometric = photometric;
        f.presentationLutShape = shape;
        const Result<DicomSlice> s = DicomDecoder::decode(f.write());
        QVERIFY2(s.ok(), qPrintable(s.error()));
        // The flag describes the picture after both attributes were combined, so whoever paints it
        // has one inversion to look at and must not apply the LUT shape a second time.
        QCOMPARE(s->monochrome1, white);
    }
    // CT values are Hounsfield units; other modalities take the unit of their Rescale Type.
    Fixture ct;
    QCOMPARE(DicomDecoder::decode(ct.write())->units, u"HU"_s);
    Fixture mr;
    mr.modality = u"MR"_s;
    QCOMPARE(DicomDecoder::decode(mr.write())->units, QString());
    // Imager pixel spacing is corrected by the magnification factor when the object gives one.
    Fixture dx;
    dx.modality = u"DX"_s;
    // Pixel spacing has to be removed, because it takes precedence and the imager spacing would
    // not be used.
    dx.pixelSpacing.reset();
    dx.imagerPixelSpacing = std::pair{0.2, 0.2};
    const Result<DicomSlice> atDetector = DicomDecoder::decode(dx.write());
    QVERIFY(atDetector.ok());
    QCOMPARE(atDetector->spacingSource, DicomSlice::SpacingSource::ImagerPixelSpacing);
    QCOMPARE(atDetector->rowSpacing, 0.2);
    QVERIFY(!atDetector->magnificationCorrected);
    dx.magnification = 1.25;
    const Result<DicomSlice> atPatient = DicomDecoder::decode(dx.write());
    QVERIFY(atPatient.ok());
    // 0.2 / 1.25 = 0.16: the distance at the detector is larger than in the patient by the
    // magnification. QCOMPARE tolerates the rounding of the division.
    QCOMPARE(atPatient->rowSpacing, 0.16);
    QVERIFY(atPatient->magnificationCorrected);
    // A spacing of 1e300 is none: the picture measures in pixels.
    Fixture far;
    far.pixelSpacing = std::pair{1e300, 1e300};
    QCOMPARE(DicomDecoder::decode(far.write())->spacingSource, DicomSlice::SpacingSource::None);
    // An infinite or absurd window is dropped, the others kept.
    Fixture windows;
    windows.windows = {{40.0, 1e300}, {40.0, 400.0}};
    windows.windowNames = {u"HUGE"_s, u"GOOD"_s};
    const Result<DicomSlice> kept = DicomDecoder::decode(windows.write());
    QVERIFY(kept.ok());
    QCOMPARE(kept->windows.size(), 1);
    // The name must still belong to its window after the first one was dropped. If names were
    // matched to the windows that are left, this one would be called HUGE.
    QCOMPARE(kept->windows.first().name, u"GOOD"_s);
    // SIGMOID: the centre maps to mid-grey, far values to the ends.
    Fixture sigmoid = fixture(Encoding::ExplicitLittle, 16, 12);
    // With slope 1 and intercept 0 the stored values are the modality values, so the numbers given
    // to grey() below can be read directly against the window.
    sigmoid.slope = 1.0;
    sigmoid.intercept = 0.0;
    const Result<DicomSlice> plainSlice = DicomDecoder::decode(sigmoid.write());
    QVERIFY(plainSlice.ok());
    const WindowLut lut(*plainSlice, WindowLevel{2000.0, 400.0, {}, WindowLevel::Function::Sigmoid}, false);
    // Half of 255 is 127.5, which rounds to 128.
    QCOMPARE(int(lut.grey(2000)), 128);
    QVERIFY(lut.grey(1000) < 2);
    QVERIFY(lut.grey(3000) > 253);
    // A quarter of the width above the centre: the exponent is -4 x 100 / 400 = -1, and 255 / (1 +
    // 0.368) rounds to 186.
    QCOMPARE(int(lut.grey(2100)), int(std::lround(255.0 / (1.0 + std::exp(-1.0)))));
    // The exact linear function uses the centre and width as they stand, without the half and the
    // one that the ordinary linear function takes off. The window runs from 1800 to 2200, and 2100
    // lies at three quarters, 191.
    const WindowLut exact(*plainSlice, WindowLevel{2000.0, 400.0, {}, WindowLevel::Function::LinearExact},
                          false);
    QCOMPARE(int(exact.grey(1800)), 0);
    QCOMPARE(int(exact.grey(2000)), 128);
    QCOMPARE(int(exact.grey(2100)), int(std::lround(0.75 * 255)));
}

void TestDicom::modalityLutAndPalette() {
    // A Modality LUT Sequence in place of the rescale: each stored value through its table, the
    // values beyond it the nearest entry's.
    Fixture lut = fixture(Encoding::ExplicitLittle, 16, 12);
    lut.slope.reset();
    lut.intercept.reset();
    // The first stored value that the table covers. With 100 entries it reaches from 10 to 109,
    // and entry i holds 3i + 7.
    lut.modalityLutFirst = 10;
    for (int i = 0; i < 100; ++i)
        lut.modalityLut << 3 * i + 7;
    const Result<DicomSlice> s = DicomDecoder::decode(lut.write());
    QVERIFY2(s.ok(), qPrintable(s.error()));
    QCOMPARE(s->modalityLut.size(), 100);
    QCOMPARE(s->modalityValue(10), 7.0);
    // Stored value 50 is entry 50 - 10 = 40, which gives 127. A lookup that forgot the first value
    // would read entry 50 and give 157.
    QCOMPARE(s->modalityValue(50), 3.0 * 40 + 7);
    // Below and above the table the end entries hold: 0 takes the first, 7, and 4000 the last,
    // 304.
    QCOMPARE(s->modalityValue(0), 7.0);
    QCOMPARE(s->modalityValue(4000), 3.0 * 99 + 7);
    QCOMPARE(s->units, u"HU"_s);
    // Palette colour: each stored value through the three tables, shown as colour.
    Fixture palette = fixture(Encoding::Rle, 8, 8);
    palette.photometric = u"PALETTE COLOR"_s;
    // Three different curves, so that swapped tables show: value 100 gives red 100, green 155 and
    // blue 700 % 256 = 188.
    for (int i = 0; i < 256; ++i)
        palette.palette << std::array{i, 255 - i, (i * 7) % 256};
    const Result<DicomSlice> p = DicomDecoder::decode(palette.write());
    QVERIFY2(p.ok(), qPrintable(p.error()));
    QVERIFY(p->isColour());
    const QList<int> values = palette.storedValues();
    for (int i = 0; i < palette.width * palette.height; ++i) {
        const int v = values.at(i);
        QCOMPARE(p->colour.pixel(i % palette.width, i / palette.width), qRgb(v, 255 - v, (v * 7) % 256));
    }
}

void TestDicom::voiLutIsAnExtraPreset() {
    // The object's window first, then its VOI LUT: each modality value through the table, an
    // entry of 12 bits scaled to the grey range.
    Fixture f = fixture(Encoding::ExplicitLittle, 16, 12);
    // The table is indexed by modality values, not by stored ones: with the fixture's intercept of
    // -1024 its first entry belongs to stored value 1024.
    f.voiLutFirst = 0; // modality values from -1024: the table starts at 0 HU
    for (int i = 0; i < 1000; ++i)
        f.voiLut << (i * 4095) / 999;
    const Result<DicomSlice> s = DicomDecoder::decode(f.write());
    QVERIFY2(s.ok(), qPrintable(s.error()));
    QCOMPARE(s->windows.size(), 2);
    QCOMPARE(s->windows.at(0).name, u"ABDOMEN"_s);
    const WindowLevel &lut = s->windows.at(1);
    QVERIFY(lut.lut);
    QCOMPARE(lut.name, u"SOFT TISSUE LUT"_s);
    // The width of such a preset is the number of entries, so code that only knows windows still
    // has a sensible span.
    QCOMPARE(lut.width, 1000.0);
    QCOMPARE(WindowLevel::presetsFor(*s).at(1), lut);
    const WindowLut table(*s, lut, false);
    QCOMPARE(int(table.grey(1024 + 0)), 0);      // 0 HU: the first entry
    QCOMPARE(int(table.grey(1024 - 500)), 0);    // below the table: its first entry
    QCOMPARE(int(table.grey(1024 + 999)), 255);  // the last entry
    QCOMPARE(int(table.grey(1024 + 3000)), 255); // above: the last
    // Entry 500 is 2047500 / 999, cut to 2049 by the integer division; 2049 / 4095 x 255 is 127.6
    // and rounds to 128.
    QCOMPARE(int(table.grey(1024 + 500)), int(std::lround(double((500 * 4095) / 999) / 4095 * 255)));
    // A drag from it is a linear window over the same span.
    const WindowLevel dragged = lut.draggedBy({0, 0}, {100, 100}, -1024, 3071);
    // The result carries no table any more, so it is an ordinary window from here on.
    QVERIFY(!dragged.lut);
    QCOMPARE(dragged.centre, lut.centre);
}

void TestDicom::enhancedFunctionalGroups() {
    // An enhanced CT: each frame's rescale, window and position from its own functional groups,
    // the spacing from the shared ones.
    Fixture enhanced = fixture(Encoding::ExplicitLittle, 16, 12);
    enhanced.frames = 3;
    // The attributes at the top level are removed, so that what the slices show can only have come
    // from the functional groups.
    enhanced.slope.reset();
    enhanced.intercept.reset();
    enhanced.windows.clear();
    enhanced.pixelSpacing.reset();
    enhanced.sliceLocation.reset();
    // Differs from the fixture's usual 0.7 and 0.6, so a default that slipped through would be
    // noticed.
    enhanced.sharedPixelSpacing = std::pair{0.5, 0.4};
    // In order: slope, intercept, window centre, window width and position. The three frames
    // differ in these, which exposes a frame read with another one's group.
    enhanced.perFrame = {{1.0, -1024.0, 40.0, 400.0, -10.0},
                         {2.0, -2048.0, 50.0, 350.0, -8.5},
                         {0.5, -512.0, -600.0, 1500.0, -7.0}};
    const auto object = DicomDecoder::open(enhanced.write());
    QVERIFY2(object.ok(), qPrintable(object.error()));
    for (int k = 0; k < 3; ++k) {
        const Result<DicomSlice> s = DicomDecoder::frame(*object.value(), k);
        QVERIFY2(s.ok(), qPrintable(s.error()));
        const auto &g = enhanced.perFrame.at(k);
        QCOMPARE(s->rescaleSlope, g.slope);
        QCOMPARE(s->rescaleIntercept, g.intercept);
        QCOMPARE(s->units, u"HU"_s);
        // Exactly one: windows of frames decoded before from the same object must not pile up.
        QCOMPARE(s->windows.size(), 1);
        QCOMPARE(s->windows.first().centre, g.centre);
        QCOMPARE(s->windows.first().width, g.width);
        QCOMPARE(s->spacingSource, DicomSlice::SpacingSource::PixelSpacing);
        QCOMPARE(s->rowSpacing, 0.5);
        QCOMPARE(s->columnSpacing, 0.4);
        QVERIFY(s->sliceLocation);
        QCOMPARE(*s->sliceLocation, g.z);
    }
}

void TestDicom::shallowNestingIsRead() {
    // Real objects nest a few sequences: read as before.
    const Result<DicomSlice> s = DicomDecoder::decode(Fixture::withNestedSequences(Fixture().write(), 12));
    QVERIFY2(s.ok(), qPrintable(s.error()));
    // The fixture's default width, so the picture is still found behind the nested sequences.
    QCOMPARE(s->width, 5);
}

void TestDicom::decodesOnManyThreads() {
    // The cache decodes on a pool: objects decoded at once come out as they do one by one.
    QList<QByteArray> objects;
    // Three codecs take turns, eight objects of each, and the widths run from 64 to 87. No two
    // pictures have the same size, so results that were exchanged between threads cannot compare
    // equal.
    for (int i = 0; i < 24; ++i) {
        Fixture f = fixture(
            i % 3 == 0 ? Encoding::JpegLs : (i % 3 == 1 ? Encoding::JpegLossless : Encoding::Rle), 16, 12);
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
    // blockingMapped waits for the pool and returns the results in the order of the input, which
    // is what allows a direct comparison of the two lists.
    const QList<QByteArray> parallel = QtConcurrent::blockingMapped(objects, [](const QByteArray &o) {
        const auto r = DicomDecoder::decode(o);
        // A failed decoding becomes an empty array, which matches no sequential result and so
        // fails the comparison.
        return r.ok() ? r->storedValues : QByteArray();
    });
    QCOMPARE(parallel, sequential);
}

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
        // The values must be streamed in the order in which the columns were added, which differs
        // from the order of the lambda's parameters.
        QTest::newRow(name) << c << w << invert << mono1 << hu << grey;
    };
    row("below the window", 40, 400, -1000, 0);
    row("lower edge", 40, 400, -160, 0);
    // The linear function takes half off the centre and one off the width: ((-159 - 39.5) / 399 +
    // 0.5) x 255 = 0.64, rounded to 1.
    row("just above the lower edge", 40, 400, -159, 1);
    row("centre", 40, 400, 40, 128);
    row("upper edge", 40, 400, 239, 255);
    row("above the window", 40, 400, 240, 255);
    row("bone above the window", 40, 400, 1200, 255);
    // (-249.5 / 1499 + 0.5) x 255 = 85.06.
    row("lung window, lung", -600, 1500, -850, 85);
    // With width 1 the divisor, width - 1, is zero. The function becomes a step at 99.5, so the
    // comparisons with the two edges have to come before the division.
    row("width 1 below", 100, 1, 99, 0);
    row("width 1 above", 100, 1, 100, 255);
    row("width 0 counts as 1", 100, 0, 100, 255);
    row("inverted", 40, 400, -1000, 255, true);
    row("MONOCHROME1", 40, 400, -1000, 255, false, true);
    // The two inversions cancel, and the picture is as it would be with neither.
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
    format.bitsStored = 12;
    format.rescaleIntercept = -1024.0;
    format.monochrome1 = monochrome1;
    // The table is built from the format alone; the slice has no pixels here. It maps stored
    // values directly to grey, so painting needs no rescale for each pixel.
    const WindowLut lut(format, {centre, width, QString()}, invert);
    QVERIFY(!lut.isNull());
    QCOMPARE(int(lut.grey(hu + 1024)), grey);
}

void TestDicom::lutPaintsDecodedPicture() {
    Fixture object = fixture(Encoding::JpegLs, 16, 16, true);
    // Without an offset the written stored values are the modality values, which is why the loop
    // below can use them as HU.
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
            // The edges come from centre - 0.5 and half of width - 1: -1350 and 149. A value of 0
            // lies inside and becomes (600.5 / 1499 + 0.5) x 255 = 229.65, so 230.
            const double low = -600.5 - 749.5, high = -600.5 + 749.5;
            const int want =
                hu <= low ? 0 : (hu > high ? 255 : int(std::lround(((hu + 600.5) / 1499 + 0.5) * 255)));
            QCOMPARE(int(qGray(picture.pixel(x, y))), want);
            (want == 0 ? blacks : want == 255 ? whites : greys)++;
        }
    }
    // Shows that the ramp reached both ends and the slope between them; otherwise the loop could
    // pass on a picture that is black throughout.
    QVERIFY(blacks > 0 && whites > 0 && greys > 0);

    // Another window gives another table; the slice itself is unchanged.
    const QByteArray before = slice.storedValues;
    const QImage bone = WindowLut(slice, WindowLevel::ctPresets().at(2), false).apply(slice);
    QVERIFY(bone != picture);
    QCOMPARE(slice.storedValues, before);

    // A table of another format paints nothing rather than garbage.
    DicomSlice other = slice;
    // The table was made for unsigned values and the slice holds signed ones: the same bits would
    // pick the wrong entries, so apply() has to return a null image.
    other.isSigned = false;
    QVERIFY(WindowLut(other, WindowLevel::ctPresets().at(0), false).apply(slice).isNull());
}

void TestDicom::presets() {
    const QList<WindowLevel> ct = WindowLevel::ctPresets();
    // The order counts as well as the content, since callers pick by position: the painting test
    // above takes 0 for lung and 2 for bone.
    QCOMPARE(ct.size(), 5);
    QCOMPARE(ct.at(0), (WindowLevel{-600, 1500, u"lung"_s}));
    QCOMPARE(ct.at(1), (WindowLevel{50, 350, u"mediastinum"_s}));
    QCOMPARE(ct.at(2), (WindowLevel{400, 1800, u"bone"_s}));
    QCOMPARE(ct.at(3), (WindowLevel{40, 80, u"brain"_s}));
    QCOMPARE(ct.at(4), (WindowLevel{40, 400, u"abdomen"_s}));

    Fixture ctObject;
    const DicomSlice ctSlice = DicomDecoder::decode(ctObject.write()).value();
    const QList<WindowLevel> forCt = WindowLevel::presetsFor(ctSlice);
    // One window of the object and the five CT presets. ABDOMEN and abdomen have the same numbers
    // and both stay; nothing is merged.
    QCOMPARE(forCt.size(), 6);
    QCOMPARE(forCt.first(), (WindowLevel{40, 400, u"ABDOMEN"_s})); // the object's own first
    QCOMPARE(forCt.mid(1), ct);
    QCOMPARE(WindowLevel::initialFor(ctSlice), forCt.first());

    Fixture mr;
    mr.modality = u"MR"_s;
    mr.windows.clear();
    mr.intercept = 0.0;
    const DicomSlice mrSlice = DicomDecoder::decode(mr.write()).value();
    // The CT presets are in Hounsfield units and mean nothing for MR, so with no window of its own
    // the object offers none.
    QVERIFY(WindowLevel::presetsFor(mrSlice).isEmpty());
    // Without windows of its own a picture opens on the span of its values: darkest black,
    // brightest white.
    const WindowLut initial(mrSlice, WindowLevel::initialFor(mrSlice), false);
    QCOMPARE(int(initial.grey(mrSlice.minValue)), 0);
    QCOMPARE(int(initial.grey(mrSlice.maxValue)), 255);
    // The ends alone would also fit a step from black to white placed near the top; the middle has
    // to be a real grey.
    QVERIFY(initial.grey((mrSlice.minValue + mrSlice.maxValue) / 2) > 100);
}

// Runs without a GUI application: QImage needs none, so the test also works where there is no
// display.
QTEST_GUILESS_MAIN(TestDicom)
#include "tst_dicom.moc"

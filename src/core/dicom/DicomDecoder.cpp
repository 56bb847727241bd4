#include "DicomDecoder.h"

#include "DicomByteStream.h"

#include <QStringDecoder>

// DCMTK's own headers come after its configuration header.
#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcrledrg.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/dcmjpls/djdecode.h>
#include <dcmtk/oflog/oflog.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>

namespace mirelo {

using namespace Qt::StringLiterals;

namespace {

// The codecs are registered once for the process, and DCMTK's own log is silenced: its
// warnings may quote element values, which can be patient data.
void prepareDcmtk() {
    static std::once_flag once;
    std::call_once(once, [] {
        OFLog::configure(OFLogger::OFF_LOG_LEVEL);
        DcmRLEDecoderRegistration::registerCodecs();
        DJDecoderRegistration::registerCodecs();
        DJLSDecoderRegistration::registerCodecs();
    });
}

// Elements longer than this are not read with the rest: DCMTK skips them in the DicomByteStream,
// which fails at once when a length runs past the end of the object, and loads them when used.
constexpr Uint32 kEagerBytes = 64 * 1024;

// Deflated data sets are not among them: their skipped elements lie in the inflated bytes, which
// the reopened stream does not see.
bool supportedTransferSyntax(E_TransferSyntax xfer) {
    switch (xfer) {
    case EXS_LittleEndianImplicit:
    case EXS_LittleEndianExplicit:
    case EXS_BigEndianExplicit:
    case EXS_RLELossless:
    case EXS_JPEGProcess1:
    case EXS_JPEGProcess2_4:
    case EXS_JPEGProcess14:
    case EXS_JPEGProcess14SV1:
    case EXS_JPEGLSLossless:
    case EXS_JPEGLSLossy:
        return true;
    default:
        return false;
    }
}

QString text(DcmItem *item, const DcmTagKey &tag) {
    OFString value;
    if (item->findAndGetOFStringArray(tag, value).bad())
        return {};
    return QString::fromUtf8(value.c_str(), qsizetype(value.length())).trimmed();
}

std::optional<double> number(DcmItem *item, const DcmTagKey &tag, unsigned long pos = 0) {
    Float64 v = 0;
    if (item->findAndGetFloat64(tag, v, pos).bad() || !std::isfinite(v))
        return std::nullopt;
    return double(v);
}

std::optional<long> integer(DcmItem *item, const DcmTagKey &tag) {
    Uint16 u = 0;
    if (item->findAndGetUint16(tag, u).good())
        return long(u);
    Sint32 s = 0;
    if (item->findAndGetSint32(tag, s).good())
        return long(s);
    return std::nullopt;
}

// Fills rowSpacing and columnSpacing from a two-valued spacing attribute; false when it is
// absent or not two positive numbers.
bool readSpacing(DcmItem *item, const DcmTagKey &tag, DicomSlice &slice) {
    const auto row = number(item, tag, 0);
    const auto column = number(item, tag, 1);
    if (!row || !column || *row <= 0 || *column <= 0)
        return false;
    slice.rowSpacing = *row;
    slice.columnSpacing = *column;
    return true;
}

// Every stored value reduced to its Bits Stored bits below High Bit, sign-extended when signed,
// written as Out (one or two bytes); the range of the values is noted on the way. Without a
// branch a pixel: a CT slice is a quarter of a million of them.
// The range of the values is a reduction over 32-bit integers, which the x86-64 baseline (SSE2)
// cannot do in vector registers; an AVX2 copy of the loop is chosen at run time where the
// processor has it.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define MIRELO_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define MIRELO_VECTOR_CLONES
#endif

template<typename Word, typename Out>
MIRELO_VECTOR_CLONES void unpackAs(const Word *__restrict words, qsizetype count, int shift, quint32 mask,
                                   quint32 signBit, Out *__restrict out, DicomSlice &slice) {
    const unsigned sh = unsigned(shift);
    int lowest = std::numeric_limits<int>::max(), highest = std::numeric_limits<int>::min();
    for (qsizetype i = 0; i < count; ++i) {
        const quint32 raw = (quint32(words[i]) >> sh) & mask;
        const int value = int(raw ^ signBit) - int(signBit); // signBit is 0 for unsigned values
        lowest = value < lowest ? value : lowest;
        highest = value > highest ? value : highest;
        out[i] = Out(value);
    }
    slice.minValue = lowest;
    slice.maxValue = highest;
}

template<typename Word>
void unpack(const Word *words, qsizetype count, int bitsStored, int highBit, DicomSlice &slice) {
    const int shift = highBit + 1 - bitsStored;
    const quint32 mask = (quint32(1) << bitsStored) - 1;
    const quint32 signBit = slice.isSigned ? quint32(1) << (bitsStored - 1) : 0;
    slice.storedValues.resize(count * slice.bytesPerPixel());
    if (slice.bytesPerPixel() == 1)
        unpackAs(words, count, shift, mask, signBit, reinterpret_cast<quint8 *>(slice.storedValues.data()),
                 slice);
    else
        unpackAs(words, count, shift, mask, signBit, reinterpret_cast<quint16 *>(slice.storedValues.data()),
                 slice);
}

// Image Orientation (Patient), when it holds two unit vectors at right angles (within the
// rounding of the decimal strings they are written in).
std::optional<std::array<double, 6>> orientation(DcmItem *item) {
    std::array<double, 6> v{};
    for (unsigned long i = 0; i < 6; ++i) {
        const auto c = number(item, DCM_ImageOrientationPatient, i);
        if (!c)
            return std::nullopt;
        v[i] = *c;
    }
    const double row = std::hypot(v[0], v[1], v[2]), column = std::hypot(v[3], v[4], v[5]);
    const double dot = v[0] * v[3] + v[1] * v[4] + v[2] * v[5];
    if (std::abs(row - 1) > 0.01 || std::abs(column - 1) > 0.01 || std::abs(dot) > 0.01)
        return std::nullopt;
    return v;
}

// Patient Orientation: two values of the letters L, R, A, P, H, F; anything else is dropped.
QStringList patientDirections(DcmItem *item) {
    const QStringList values = text(item, DCM_PatientOrientation).toUpper().split(u'\\');
    if (values.size() != 2)
        return {};
    for (const QString &v : values) {
        if (v.isEmpty() || v.size() > 3)
            return {};
        for (QChar c : v)
            if (!u"LRAPHF"_s.contains(c))
                return {};
    }
    return values;
}

Error fail(const QString &why) {
    return makeError(why);
}

bool isJpegProcess(E_TransferSyntax xfer) {
    return xfer == EXS_JPEGProcess1 || xfer == EXS_JPEGProcess2_4 || xfer == EXS_JPEGProcess14 ||
           xfer == EXS_JPEGProcess14SV1;
}

// Whether DCMTK's JPEG decoder would loop for ever on a fragment: looking for the sample
// precision, it walks the markers up to the frame header and does not move past a TEM marker
// (FF01). The walk here goes at least as far as DCMTK's: every marker segment is skipped by its
// length, the markers without one by two bytes; it ends at the frame header, at a byte that is
// no marker, or at the end.
bool jpegFragmentWouldHang(const Uint8 *data, Uint32 length) {
    Uint32 offset = 0;
    while (offset + 4 < length) {
        if (data[offset] != 0xff)
            return false;
        const Uint8 marker = data[offset + 1];
        if (marker == 0x01)
            return true;
        const bool frameHeader =
            marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (frameHeader)
            return false;
        if ((marker >= 0x02 && marker <= 0xbf) || (marker >= 0xd0 && marker <= 0xd9))
            offset += 2;
        else
            offset += 2 + ((Uint32(data[offset + 2]) << 8) | data[offset + 3]);
    }
    return false;
}

bool jpegWouldHang(DcmElement *pixels, E_TransferSyntax xfer) {
    auto *pixelData = dynamic_cast<DcmPixelData *>(pixels);
    DcmPixelSequence *sequence = nullptr;
    if (!pixelData || pixelData->getEncapsulatedRepresentation(xfer, nullptr, sequence).bad() || !sequence)
        return false;
    for (unsigned long i = 1; i < sequence->card(); ++i) { // item 0 is the offset table
        DcmPixelItem *fragment = nullptr;
        Uint8 *bytes = nullptr;
        if (sequence->getItem(fragment, i).good() && fragment && fragment->getUint8Array(bytes).good() &&
            bytes && jpegFragmentWouldHang(bytes, fragment->getLength()))
            return true;
    }
    return false;
}

} // namespace

bool DicomDecoder::looksLikeDicom(const QByteArray &bytes) {
    return bytes.size() >= 132 && bytes.mid(128, 4) == "DICM";
}

Result<DicomSlice> DicomDecoder::decode(const QByteArray &bytes) {
    if (bytes.isEmpty())
        return fail(u"the DICOM object is empty"_s);
    if (bytes.size() > kMaxInputBytes)
        return fail(u"the DICOM object is larger than %1 MiB"_s.arg(kMaxInputBytes / (1024 * 1024)));
    // Only Part 10 files, as WADO servers send them: DCMTK reads a bare data set without checking
    // its element lengths against the bytes at hand, so a hostile one could make it allocate
    // gigabytes.
    if (!looksLikeDicom(bytes))
        return fail(u"this is not a DICOM file (no DICM marker after the preamble)"_s);
    prepareDcmtk();

    DicomByteStream stream(bytes);
    DcmFileFormat file;
    file.transferInit();
    const OFCondition read = file.read(stream, EXS_Unknown, EGL_noChange, kEagerBytes);
    file.transferEnd();
    if (read.bad())
        return fail(u"the DICOM object cannot be read (%1)"_s.arg(QString::fromLatin1(read.text())));
    DcmDataset *data = file.getDataset();
    if (!data || data->card() == 0)
        return fail(u"the DICOM object holds no data set"_s);

    const E_TransferSyntax xfer = data->getOriginalXfer();
    if (!supportedTransferSyntax(xfer)) {
        const DcmXfer x(xfer);
        return fail(u"the transfer syntax %1 is not supported"_s.arg(
            xfer == EXS_Unknown ? u"of the object is unknown"_s : QString::fromLatin1(x.getXferName())));
    }

    // The header first: nothing is unpacked before it describes a picture we show.
    const auto samples = integer(data, DCM_SamplesPerPixel);
    const QString photometric = text(data, DCM_PhotometricInterpretation).toUpper();
    if (samples.value_or(1) != 1 || (photometric != u"MONOCHROME1"_s && photometric != u"MONOCHROME2"_s))
        return fail(u"the picture is not monochrome (%1, %2 samples a pixel); colour pictures are not shown"_s
                        .arg(photometric.isEmpty() ? u"no photometric interpretation"_s : photometric)
                        .arg(samples.value_or(1)));
    const auto rows = integer(data, DCM_Rows);
    const auto columns = integer(data, DCM_Columns);
    if (!rows || !columns || *rows <= 0 || *columns <= 0)
        return fail(u"the picture has no size (rows and columns)"_s);
    if (*rows > kMaxSide || *columns > kMaxSide || qint64(*rows) * *columns > kMaxPixels)
        return fail(
            u"the picture is too large: %1 x %2 pixels (at most %3 a side and %4 pixels)"_s.arg(*columns)
                .arg(*rows)
                .arg(kMaxSide)
                .arg(kMaxPixels));
    const auto frames = integer(data, DCM_NumberOfFrames);
    if (frames.value_or(1) != 1)
        return fail(u"the object holds %1 frames; multi-frame objects are not shown"_s.arg(*frames));
    const auto bitsAllocated = integer(data, DCM_BitsAllocated);
    const auto bitsStored = integer(data, DCM_BitsStored);
    if (!bitsAllocated || (*bitsAllocated != 8 && *bitsAllocated != 16))
        return fail(
            u"%1 bits allocated a pixel are not supported (8 or 16)"_s.arg(bitsAllocated.value_or(0)));
    if (!bitsStored || *bitsStored < 1 || *bitsStored > *bitsAllocated)
        return fail(
            u"%1 bits stored in %2 allocated is not a valid pixel format"_s.arg(bitsStored.value_or(0))
                .arg(*bitsAllocated));
    const long highBit = integer(data, DCM_HighBit).value_or(*bitsStored - 1);
    if (highBit < *bitsStored - 1 || highBit >= *bitsAllocated)
        return fail(u"high bit %1 does not fit %2 bits stored in %3 allocated"_s.arg(highBit)
                        .arg(*bitsStored)
                        .arg(*bitsAllocated));
    if (!data->tagExists(DCM_PixelData))
        return fail(u"the object holds no pixel data"_s);

    DicomSlice slice;
    slice.width = int(*columns);
    slice.height = int(*rows);
    slice.bitsStored = int(*bitsStored);
    slice.isSigned = integer(data, DCM_PixelRepresentation).value_or(0) == 1;
    slice.monochrome1 = photometric == u"MONOCHROME1"_s;

    // Decompress into native little-endian values when the object is compressed.
    if (isJpegProcess(xfer)) {
        DcmElement *encapsulated = nullptr;
        if (data->findAndGetElement(DCM_PixelData, encapsulated).good() && jpegWouldHang(encapsulated, xfer))
            return fail(u"the JPEG data is malformed (a TEM marker before its frame header)"_s);
    }
    if (DcmXfer(xfer).isEncapsulated() || xfer == EXS_BigEndianExplicit) {
        const OFCondition c = data->chooseRepresentation(EXS_LittleEndianExplicit, nullptr);
        if (c.bad() || !data->canWriteXfer(EXS_LittleEndianExplicit))
            return fail(u"the pixel data cannot be decompressed (%1)"_s.arg(QString::fromLatin1(c.text())));
    }
    DcmElement *pixels = nullptr;
    if (data->findAndGetElement(DCM_PixelData, pixels).bad() || !pixels)
        return fail(u"the object holds no pixel data"_s);
    const qsizetype count = qsizetype(slice.width) * slice.height;
    if (*bitsAllocated == 16) {
        Uint16 *words = nullptr;
        if (pixels->getUint16Array(words).bad() || !words)
            return fail(u"the pixel data cannot be read"_s);
        if (qint64(pixels->getLength()) < qint64(count) * 2)
            return fail(
                u"the pixel data is shorter than %1 x %2 pixels"_s.arg(slice.width).arg(slice.height));
        unpack(words, count, slice.bitsStored, int(highBit), slice);
    } else {
        Uint8 *bytes8 = nullptr;
        if (pixels->getUint8Array(bytes8).bad() || !bytes8)
            return fail(u"the pixel data cannot be read"_s);
        if (qint64(pixels->getLength()) < qint64(count))
            return fail(
                u"the pixel data is shorter than %1 x %2 pixels"_s.arg(slice.width).arg(slice.height));
        unpack(bytes8, count, slice.bitsStored, int(highBit), slice);
    }

    slice.rescaleSlope = number(data, DCM_RescaleSlope).value_or(1.0);
    if (slice.rescaleSlope == 0.0)
        slice.rescaleSlope = 1.0; // a zero slope would flatten the picture: read as absent
    slice.rescaleIntercept = number(data, DCM_RescaleIntercept).value_or(0.0);
    const unsigned long windowCount = [&] {
        DcmElement *e = nullptr;
        return data->findAndGetElement(DCM_WindowCenter, e).good() && e ? e->getVM() : 0ul;
    }();
    for (unsigned long i = 0; i < std::min(windowCount, 16ul); ++i) {
        const auto centre = number(data, DCM_WindowCenter, i);
        const auto width = number(data, DCM_WindowWidth, i);
        if (!centre || !width || *width < 1.0)
            continue;
        OFString explanation;
        data->findAndGetOFString(DCM_WindowCenterWidthExplanation, explanation, i);
        slice.windows.append({*centre, *width, QString::fromUtf8(explanation.c_str()).trimmed()});
    }
    if (readSpacing(data, DCM_PixelSpacing, slice))
        slice.spacingSource = DicomSlice::SpacingSource::PixelSpacing;
    else if (readSpacing(data, DCM_ImagerPixelSpacing, slice))
        slice.spacingSource = DicomSlice::SpacingSource::ImagerPixelSpacing;

    // Names and descriptions: Latin-1 when the object says so, UTF-8 when it says so or says
    // nothing (then Latin-1 when the bytes are no UTF-8), any other character set converted by
    // DCMTK first.
    const QString charset = text(data, DCM_SpecificCharacterSet).toUpper();
    const bool latin1 = charset == u"ISO_IR 100"_s ||
                        (!charset.isEmpty() && charset != u"ISO_IR 192"_s && data->convertToUTF8().bad());
    const auto described = [&](const DcmTagKey &tag) {
        OFString value;
        if (data->findAndGetOFStringArray(tag, value).bad())
            return QString();
        const QByteArray raw(value.c_str(), qsizetype(value.length()));
        if (latin1)
            return QString::fromLatin1(raw).trimmed();
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString decoded = utf8(raw);
        return (utf8.hasError() ? QString::fromLatin1(raw) : decoded).trimmed();
    };
    slice.modality = text(data, DCM_Modality);
    // The alphabetic group of the name ("FAMILY^GIVEN=ideographic=phonetic"), its components
    // separated by spaces.
    slice.patientName = described(DCM_PatientName)
                            .section(u'=', 0, 0)
                            .split(u'^', Qt::SkipEmptyParts)
                            .join(u' ')
                            .simplified();
    slice.seriesDescription = described(DCM_SeriesDescription);
    slice.studyDate = QDate::fromString(text(data, DCM_StudyDate), u"yyyyMMdd"_s);
    slice.sliceLocation = number(data, DCM_SliceLocation);
    slice.imageOrientation = orientation(data);
    slice.patientOrientation = patientDirections(data);
    // An integer string: read as one.
    if (const auto rate = integer(data, DCM_RecommendedDisplayFrameRate); rate && *rate > 0 && *rate <= 1000)
        slice.frameRate = double(*rate);
    else if (const auto ms = number(data, DCM_FrameTime); ms && *ms >= 1 && *ms <= 60000)
        slice.frameRate = 1000.0 / *ms;
    return slice;
}

} // namespace mirelo

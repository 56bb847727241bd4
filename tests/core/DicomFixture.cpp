/*
 * Turns the fixture's fields into a DICOM data set in memory, has DCMTK encode it, and returns the
 * bytes of the resulting file. The attributes go in first, then the transfer syntax is chosen,
 * then the pixel values are inserted uncompressed and converted when that syntax needs an encoder.
 * The file passes through a temporary folder because DCMTK saves to a path. A failure gives an
 * empty array, so callers must test for it. Deeply nested sequences are made apart from all this,
 * by appending raw bytes to an object already written.
 */
#include "DicomFixture.h"

#include <QFile>
#include <QTemporaryDir>

#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcrleerg.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcvrobow.h>
#include <dcmtk/dcmjpeg/djencode.h>
#include <dcmtk/dcmjpeg/djrplol.h>
#include <dcmtk/dcmjpeg/djrploss.h>
#include <dcmtk/dcmjpls/djencode.h>
#include <dcmtk/dcmjpls/djrparam.h>
#include <dcmtk/oflog/oflog.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace mirelo::test {

namespace {

// DCMTK keeps its codecs in a registry shared by the whole process, so they are registered once
// however many fixtures are written, even from several threads. Without them the conversion to
// RLE, JPEG or JPEG-LS in write() would fail. The library's own log is switched off, which leaves
// the messages printed by write() on stderr.
void registerEncoders() {
    static std::once_flag once;
    std::call_once(once, [] {
        OFLog::configure(OFLogger::OFF_LOG_LEVEL);
        DcmRLEEncoderRegistration::registerCodecs();
        DJEncoderRegistration::registerCodecs();
        DJLSEncoderRegistration::registerCodecs();
    });
}

// Formats a number for a decimal string attribute with six significant digits, which stays within
// the 16 characters DICOM allows for one value: -1024.0 gives "-1024" and 1234567 gives
// "1.23457e+06".
OFString ds(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.6g", v);
    return buffer;
}

// Text goes out as UTF-8 whatever the charset field says; for plain ASCII the bytes are the same
// in each of the character sets used here. The patient's name is encoded separately in write() for
// that reason.
void put(DcmItem &item, const DcmTagKey &tag, const QString &value) {
    item.putAndInsertString(tag, value.toUtf8().constData());
}

} // namespace

QList<int> DicomFixture::storedValues() const {
    // Given values are returned untouched, so their number has to match the size, frames and
    // samples the caller set.
    if (!values.isEmpty())
        return values;
    // Frames left unset, or set to 0, still count as one frame of values.
    const int count = width * height * std::max(1, frames.value_or(1)) * samplesPerPixel;
    const int lowest = isSigned ? -(1 << (bitsStored - 1)) : 0;
    // With the default 12 bits, unsigned, the ramp runs from 0 to 4095; signed, from -2048 to
    // 2047. The default picture has 20 values, so value i is i * 4095 / 19: 0, 215, 431 and so on
    // up to exactly 4095. The product is taken in 64 bits because 40000 values of 16 bits would
    // already overflow an int, and the divisor is at least 1 so that a single value does not
    // divide by zero.
    const int span = 1 << bitsStored;
    QList<int> out;
    out.reserve(count);
    // A steady ramp from the lowest to the highest storable value: every encoder compresses it
    // (DCMTK's JPEG-LS encoder overruns its buffer on data that does not compress).
    for (int i = 0; i < count; ++i)
        out.append(lowest + int(qint64(i) * (span - 1) / std::max(1, count - 1)));
    return out;
}

QByteArray DicomFixture::write() const {
    registerEncoders();
    DcmFileFormat file;
    // The data set belongs to file, so this reference is good only as long as file lives.
    DcmDataset &data = *file.getDataset();
    // Fixed identifiers: the same fixture gives the same bytes.
    data.putAndInsertString(DCM_SOPClassUID, UID_CTImageStorage);
    data.putAndInsertString(DCM_SOPInstanceUID, "2.25.81452090001.1.1.1");
    data.putAndInsertString(DCM_StudyInstanceUID, "2.25.81452090001.1");
    data.putAndInsertString(DCM_SeriesInstanceUID, "2.25.81452090001.1.1");
    if (!charset.isEmpty())
        put(data, DCM_SpecificCharacterSet, charset);
    if (!modality.isEmpty())
        put(data, DCM_Modality, modality);
    if (!patientName.isEmpty()) {
        // Latin-1 objects hold Latin-1 bytes, Cyrillic ones (ISO_IR 144) ISO 8859-5 bytes.
        QByteArray name =
            charset == QStringLiteral("ISO_IR 100") ? patientName.toLatin1() : patientName.toUtf8();
        // Replaces the UTF-8 bytes set just above. Subtracting 0x360 moves the letters U+0410 to
        // U+044F onto the bytes 0xB0 to 0xEF of ISO 8859-5, while ASCII characters such as the ^
        // between name parts keep their own code.
        if (charset == QStringLiteral("ISO_IR 144")) {
            name.clear();
            for (QChar c : patientName)
                name.append(c.unicode() >= 0x410 && c.unicode() <= 0x44f ? char(c.unicode() - 0x360)
                                                                         : char(c.toLatin1()));
        }
        data.putAndInsertString(DCM_PatientName, name.constData());
    }
    if (!studyDate.isEmpty())
        put(data, DCM_StudyDate, studyDate);
    if (!seriesDescription.isEmpty())
        put(data, DCM_SeriesDescription, seriesDescription);
    if (sliceLocation)
        data.putAndInsertOFStringArray(DCM_SliceLocation, ds(*sliceLocation));
    // The backslash separates the values of a multi-valued attribute, so it goes between the
    // cosines and not after the last one.
    if (!imageOrientation.isEmpty()) {
        OFString cosines;
        for (qsizetype i = 0; i < imageOrientation.size(); ++i) {
            if (i > 0)
                cosines += "\\";
            cosines += ds(imageOrientation.at(i));
        }
        data.putAndInsertOFStringArray(DCM_ImageOrientationPatient, cosines);
    }
    if (!patientOrientation.isEmpty())
        put(data, DCM_PatientOrientation, patientOrientation);
    if (frameTime)
        data.putAndInsertOFStringArray(DCM_FrameTime, ds(*frameTime));
    if (recommendedFrameRate)
        put(data, DCM_RecommendedDisplayFrameRate, QString::number(*recommendedFrameRate));
    if (slope)
        data.putAndInsertOFStringArray(DCM_RescaleSlope, ds(*slope));
    if (intercept)
        data.putAndInsertOFStringArray(DCM_RescaleIntercept, ds(*intercept));
    // Centres, widths and names are parallel lists, matched by position. value(i) gives an empty
    // name when there are fewer names than windows, so the three keep the same number of values:
    // windows (40, 400) and (-600, 1500) with one name give 40\-600, 400\1500 and ABDOMEN followed
    // by an empty second name.
    if (!windows.isEmpty()) {
        OFString centres, widths, names;
        for (qsizetype i = 0; i < windows.size(); ++i) {
            const char *sep = i ? "\\" : "";
            // Appended piece by piece: GCC 12 sees a false overlap in "sep + ds(...)" once inlined.
            centres += sep;
            centres += ds(windows.at(i).first);
            widths += sep;
            widths += ds(windows.at(i).second);
            names += sep;
            names += windowNames.value(i).toUtf8().constData();
        }
        data.putAndInsertOFStringArray(DCM_WindowCenter, centres);
        data.putAndInsertOFStringArray(DCM_WindowWidth, widths);
        data.putAndInsertOFStringArray(DCM_WindowCenterWidthExplanation, names);
    }
    if (pixelSpacing)
        data.putAndInsertOFStringArray(DCM_PixelSpacing,
                                       ds(pixelSpacing->first) + "\\" + ds(pixelSpacing->second));
    if (imagerPixelSpacing)
        data.putAndInsertOFStringArray(DCM_ImagerPixelSpacing,
                                       ds(imagerPixelSpacing->first) + "\\" + ds(imagerPixelSpacing->second));

    if (sharedPixelSpacing) {
        DcmItem *shared = nullptr, *measures = nullptr;
        // Item number -2 asks DCMTK to append a new item instead of looking for an existing one.
        data.findOrCreateSequenceItem(DCM_SharedFunctionalGroupsSequence, shared, -2);
        shared->findOrCreateSequenceItem(DCM_PixelMeasuresSequence, measures, -2);
        measures->putAndInsertOFStringArray(DCM_PixelSpacing, ds(sharedPixelSpacing->first) + "\\" +
                                                                  ds(sharedPixelSpacing->second));
    }
    // Each pass appends one item to the per-frame sequence, so the order of perFrame is the order
    // of the frames. Number of Frames is not derived from this list: the caller sets frames to
    // match. The item pointer is reused for the three sequences nested in the frame's item.
    for (const FrameGroup &g : perFrame) {
        DcmItem *frame = nullptr, *item = nullptr;
        data.findOrCreateSequenceItem(DCM_PerFrameFunctionalGroupsSequence, frame, -2);
        frame->findOrCreateSequenceItem(DCM_PixelValueTransformationSequence, item, -2);
        item->putAndInsertOFStringArray(DCM_RescaleSlope, ds(g.slope));
        item->putAndInsertOFStringArray(DCM_RescaleIntercept, ds(g.intercept));
        item->putAndInsertString(DCM_RescaleType, "HU");
        frame->findOrCreateSequenceItem(DCM_FrameVOILUTSequence, item, -2);
        item->putAndInsertOFStringArray(DCM_WindowCenter, ds(g.centre));
        item->putAndInsertOFStringArray(DCM_WindowWidth, ds(g.width));
        frame->findOrCreateSequenceItem(DCM_PlanePositionSequence, item, -2);
        // Only z varies; a z of 12.5 is written as 0\0\12.5.
        item->putAndInsertOFStringArray(DCM_ImagePositionPatient, OFString("0\\0\\") + ds(g.z));
    }
    if (!modalityLut.isEmpty()) {
        DcmItem *item = nullptr;
        data.findOrCreateSequenceItem(DCM_ModalityLUTSequence, item, -2);
        // A descriptor holds the number of entries, the first value mapped and the bits of an
        // entry. The casts wrap: a first value of -1024 is stored as 64512, which reads back as
        // -1024 when taken as signed, and a table of 65536 entries is stored as 0, the way DICOM
        // writes that size.
        const Uint16 descriptor[3] = {Uint16(modalityLut.size()), Uint16(modalityLutFirst), 16};
        item->putAndInsertUint16Array(DCM_LUTDescriptor, descriptor, 3);
        QList<Uint16> table;
        for (int v : modalityLut)
            table << Uint16(v);
        item->putAndInsertUint16Array(DCM_LUTData, table.constData(), unsigned(table.size()));
        item->putAndInsertString(DCM_ModalityLUTType, "HU");
    }
    if (!voiLut.isEmpty()) {
        DcmItem *item = nullptr;
        data.findOrCreateSequenceItem(DCM_VOILUTSequence, item, -2);
        // Unlike the modality table, the bits of an entry come from the fixture here, though each
        // entry still takes 16 bits of storage.
        const Uint16 descriptor[3] = {Uint16(voiLut.size()), Uint16(voiLutFirst), Uint16(voiLutBits)};
        item->putAndInsertUint16Array(DCM_LUTDescriptor, descriptor, 3);
        QList<Uint16> table;
        for (int v : voiLut)
            table << Uint16(v);
        item->putAndInsertUint16Array(DCM_LUTData, table.constData(), unsigned(table.size()));
        item->putAndInsertString(DCM_LUTExplanation, "SOFT TISSUE LUT");
    }
    if (!palette.isEmpty()) {
        const Uint16 descriptor[3] = {Uint16(palette.size()), 0, 16};
        // Pairs each channel's descriptor with its data in the order red, green, blue, so that
        // index c also picks the channel of an entry.
        const std::pair<DcmTagKey, DcmTagKey> tables[3] = {
            {DCM_RedPaletteColorLookupTableDescriptor, DCM_RedPaletteColorLookupTableData},
            {DCM_GreenPaletteColorLookupTableDescriptor, DCM_GreenPaletteColorLookupTableData},
            {DCM_BluePaletteColorLookupTableDescriptor, DCM_BluePaletteColorLookupTableData}};
        for (int c = 0; c < 3; ++c) {
            QList<Uint16> table;
            // Multiplying by 257 repeats the byte in both halves of the word, spreading 0..255
            // over the full 16 bits: 128 becomes 0x8080 and 255 becomes 65535.
            for (const std::array<int, 3> &rgb : palette)
                table << Uint16(rgb[c] * 257);
            data.putAndInsertUint16Array(tables[c].first, descriptor, 3);
            data.putAndInsertUint16Array(tables[c].second, table.constData(), unsigned(table.size()));
        }
    }
    if (!rescaleType.isEmpty())
        put(data, DCM_RescaleType, rescaleType);
    if (magnification)
        data.putAndInsertOFStringArray(DCM_EstimatedRadiographicMagnificationFactor, ds(*magnification));
    if (!presentationLutShape.isEmpty())
        put(data, DCM_PresentationLUTShape, presentationLutShape);
    data.putAndInsertUint16(DCM_SamplesPerPixel, Uint16(samplesPerPixel));
    put(data, DCM_PhotometricInterpretation, photometric);
    // Planar Configuration has a meaning only with several samples per pixel, so a grey picture
    // goes without it.
    if (samplesPerPixel > 1)
        data.putAndInsertUint16(DCM_PlanarConfiguration, Uint16(planarConfiguration));
    data.putAndInsertUint16(DCM_Rows, Uint16(height));
    data.putAndInsertUint16(DCM_Columns, Uint16(width));
    data.putAndInsertUint16(DCM_BitsAllocated, Uint16(bitsAllocated));
    data.putAndInsertUint16(DCM_BitsStored, Uint16(bitsStored));
    data.putAndInsertUint16(DCM_HighBit, Uint16(highBit.value_or(bitsStored - 1)));
    data.putAndInsertUint16(DCM_PixelRepresentation, isSigned ? 1 : 0);
    if (frames)
        data.putAndInsertOFStringArray(DCM_NumberOfFrames, OFString(std::to_string(*frames).c_str()));

    // Used twice below: as the target of the pixel conversion and as the syntax the file is saved
    // in. The two must agree.
    E_TransferSyntax xfer = EXS_LittleEndianExplicit;
    switch (encoding) {
    case Encoding::ExplicitLittle:
        break;
    case Encoding::ImplicitLittle:
        xfer = EXS_LittleEndianImplicit;
        break;
    case Encoding::ExplicitBig:
        xfer = EXS_BigEndianExplicit;
        break;
    case Encoding::Rle:
        xfer = EXS_RLELossless;
        break;
    case Encoding::JpegLossless:
        xfer = EXS_JPEGProcess14SV1;
        break;
    case Encoding::JpegBaseline:
        xfer = EXS_JPEGProcess1;
        break;
    case Encoding::JpegLs:
        xfer = EXS_JPEGLSLossless;
        break;
    case Encoding::Jpeg2000Marked:
        xfer = EXS_JPEG2000LosslessOnly;
        break;
    case Encoding::Deflated:
        xfer = EXS_DeflatedLittleEndianExplicit;
        break;
    }

    if (withPixelData) {
        const QList<int> v = storedValues();
        // Moves a value up so that its top bit lands on the high bit. With 12 bits stored and the
        // high bit unset the shift is 11 + 1 - 12 = 0; with a high bit of 15 it is 4, and 4095 is
        // stored as 0xFFF0. A high bit below bitsStored - 1 would make the shift negative, which
        // C++ leaves undefined.
        const int shift = highBit.value_or(bitsStored - 1) + 1 - bitsStored;
        if (encoding == Encoding::Jpeg2000Marked) {
            // No JPEG 2000 encoder: fragments of arbitrary bytes under that transfer syntax.
            auto *sequence = new DcmPixelSequence(DCM_PixelSequenceTag);
            sequence->insert(new DcmPixelItem(DCM_PixelItemTag)); // empty offset table
            auto *fragment = new DcmPixelItem(DCM_PixelItemTag);
            const Uint8 bytes[8] = {0xff, 0x4f, 0xff, 0x51, 0, 0, 0, 0};
            fragment->putUint8Array(bytes, 8);
            sequence->insert(fragment);
            // The fragments are installed as already compressed data, so no encoder is called.
            // Nothing made with new is deleted here: the sequence owns its items, the pixel
            // element takes the sequence, and the data set takes the element.
            auto *pixels = new DcmPixelData(DCM_PixelData);
            pixels->putOriginalRepresentation(xfer, nullptr, sequence);
            data.insert(pixels, true);
        } else if (bitsAllocated <= 8) {
            // DICOM values have an even length, so an odd number of bytes gets one zero at the
            // end: 15 values make 16 bytes.
            QByteArray bytes(v.size() + (v.size() & 1), '\0');
            for (qsizetype i = 0; i < v.size(); ++i)
                bytes[i] = char(quint8(quint32(v.at(i)) << shift));
            data.putAndInsertUint8Array(DCM_PixelData, reinterpret_cast<const Uint8 *>(bytes.constData()),
                                        unsigned(bytes.size()));
        } else {
            QList<Uint16> words(v.size());
            // Going through quint32 gives negative values a defined bit pattern before the shift.
            // The sign bits above the stored ones stay set: with no shift, -2048 in 12 bits
            // becomes 0xF800.
            for (qsizetype i = 0; i < v.size(); ++i)
                words[i] = Uint16(quint32(v.at(i)) << shift);
            // The words are in the machine's own byte order; DCMTK swaps them when the file's
            // syntax needs it, so the big-endian encoding needs no branch here.
            data.putAndInsertUint16Array(DCM_PixelData, words.constData(), unsigned(words.size()));
        }
        // Only syntaxes that keep pixels in fragments need a conversion. For the plain and
        // deflated ones, saveFile() does the byte order and the compression itself.
        if (DcmXfer(xfer).isEncapsulated() && encoding != Encoding::Jpeg2000Marked) {
            const DJ_RPLossless lossless;
            const DJ_RPLossy lossy(95);
            const DJLSRepresentationParameter jpegLs(0, OFTrue);
            // Stays null for RLE, which needs no parameter. The three parameter objects are
            // declared before the choice so that the one pointed to is still alive during the
            // conversion.
            const DcmRepresentationParameter *parameter = nullptr;
            if (encoding == Encoding::JpegLossless)
                parameter = &lossless;
            else if (encoding == Encoding::JpegBaseline)
                parameter = &lossy;
            else if (encoding == Encoding::JpegLs)
                parameter = &jpegLs;
            const OFCondition c = data.chooseRepresentation(xfer, parameter);
            // A successful conversion is not enough: each element of the data set must also be
            // writable in that syntax.
            if (c.bad() || !data.canWriteXfer(xfer)) {
                std::fprintf(stderr, "DicomFixture: cannot encode: %s\n", c.text());
                return {};
            }
        }
    }

    // The folder and its file are removed when dir is destroyed. It is declared before f, so f is
    // closed first, after its bytes have been read.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("object.dcm"));
    const OFCondition saved = file.saveFile(QFile::encodeName(path).constData(), xfer);
    if (saved.bad()) {
        std::fprintf(stderr, "DicomFixture: cannot write: %s\n", saved.text());
        return {};
    }
    QFile f(path);
    // A file that cannot be opened again also gives an empty array, but prints nothing.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray DicomFixture::withNestedSequences(const QByteArray &explicitLittle, int depth) {
    // A private tag after the pixel data, of VR SQ: (0x7fe1,0x0010).
    const QByteArray sequence("\xe1\x7f\x10\x00SQ\x00\x00\xff\xff\xff\xff", 12);
    // The byte counts are given explicitly because these literals contain zero bytes, at which a
    // plain C string would end.
    const QByteArray item("\xfe\xff\x00\xe0\xff\xff\xff\xff", 8);
    const QByteArray itemEnd("\xfe\xff\x0d\xe0\x00\x00\x00\x00", 8);
    const QByteArray sequenceEnd("\xfe\xff\xdd\xe0\x00\x00\x00\x00", 8);
    QByteArray out = explicitLittle;
    // One level takes 12 bytes to open the sequence, 8 to open its item and 8 for each of the two
    // end marks, 36 in all.
    out.reserve(out.size() + qsizetype(depth) * 36);
    for (int i = 0; i < depth; ++i)
        out += sequence + item;
    // Undefined lengths make an end mark necessary for each item and sequence, closed from the
    // inside out: two levels give sequence, item, sequence, item, then item end, sequence end,
    // item end, sequence end. A depth of 0 returns the object unchanged.
    for (int i = 0; i < depth; ++i)
        out += itemEnd + sequenceEnd;
    return out;
}

} // namespace mirelo::test

// DicomFixture: writes small DICOM objects with DCMTK for the tests and the fuzz seeds, in any
// encoding the decoder reads (and a few it must refuse). Each field is one attribute or choice;
// the defaults make a 16-bit CT picture of 5 x 4 pixels, 12 bits stored.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace mirelo::test {

struct DicomFixture {
    enum class Encoding {
        ExplicitLittle,
        ImplicitLittle,
        ExplicitBig,
        Rle,
        JpegLossless,   // process 14, first-order prediction
        JpegBaseline,   // process 1, lossy, 8 bits only
        JpegLs,         // lossless
        Jpeg2000Marked, // pixel data in fragments under the JPEG 2000 transfer syntax (no codec)
        Deflated,       // the data set compressed with zlib
    };

    Encoding encoding = Encoding::ExplicitLittle;
    int width = 5;
    int height = 4;
    int bitsAllocated = 16;
    int bitsStored = 12;
    std::optional<int> highBit; // bitsStored - 1 when unset
    bool isSigned = false;
    QString photometric = QStringLiteral("MONOCHROME2");
    int samplesPerPixel = 1;
    int planarConfiguration = 0; // colour samples by pixel (0) or by plane (1)
    std::optional<int> frames;   // Number of Frames, written when set (and that many frames of values)
    bool withPixelData = true;
    // Stored values, row by row (frame by frame); a ramp over the whole stored range when empty.
    QList<int> values;

    std::optional<double> slope = 1.0;
    std::optional<double> intercept = -1024.0;
    QString rescaleType; // Rescale Type, written when not empty ("HU", "BQML", "US")
    // An enhanced object's functional groups: per frame, its rescale (slope, intercept), window
    // (centre, width) and position's z; shared, the pixel spacing. Written when not empty (leave
    // the plain rescale, windows and spacing unset with them).
    struct FrameGroup {
        double slope, intercept, centre, width, z;
    };
    QList<FrameGroup> perFrame;
    std::optional<std::pair<double, double>> sharedPixelSpacing;
    // A Modality LUT Sequence: the first stored value mapped and the table (16-bit entries);
    // written when the table is not empty (leave slope and intercept unset with it).
    int modalityLutFirst = 0;
    QList<int> modalityLut;
    // A VOI LUT Sequence of one table: the first modality value mapped, the bits of an entry,
    // the entries; written when not empty.
    int voiLutFirst = 0;
    int voiLutBits = 12;
    QList<int> voiLut;
    // Palette colour tables of 256 16-bit entries from value 0 (each channel written as v * 257);
    // written when not empty.
    QList<std::array<int, 3>> palette; // red, green, blue of each entry, 0..255
    QList<std::pair<double, double>> windows{{40.0, 400.0}};
    QList<QString> windowNames{QStringLiteral("ABDOMEN")};
    std::optional<std::pair<double, double>> pixelSpacing = std::pair{0.7, 0.6};
    std::optional<std::pair<double, double>> imagerPixelSpacing;
    std::optional<double> magnification; // Estimated Radiographic Magnification Factor
    QString presentationLutShape;        // written when not empty ("INVERSE", "IDENTITY")
    QString modality = QStringLiteral("CT");
    QString patientName = QStringLiteral("MARTIN^Paul");
    // Specific Character Set, written when not empty ("ISO_IR 100", "ISO_IR 144", "ISO_IR 192")
    QString charset;
    QString studyDate = QStringLiteral("20261130");
    QString seriesDescription = QStringLiteral("THORAX 1.0 MEDIASTIN");
    std::optional<double> sliceLocation = -42.5;
    // Image Orientation (Patient): the row's then the column's direction cosines, written when set.
    QList<double> imageOrientation;
    // Patient Orientation: the row's and the column's direction letters ("A\F"), when set.
    QString patientOrientation;
    std::optional<double> frameTime;         // Frame Time in ms, written when set
    std::optional<int> recommendedFrameRate; // Recommended Display Frame Rate, written when set

    // The values written: values, or the ramp.
    QList<int> storedValues() const;
    // The object as a Part 10 file; empty when DCMTK refused to write it (the reason on stderr).
    QByteArray write() const;

    // An explicit little-endian object with depth sequences nested one in the other appended to
    // its data set (undefined lengths, as a hostile writer makes them), written byte by byte:
    // DCMTK itself would recurse to write them.
    static QByteArray withNestedSequences(const QByteArray &explicitLittle, int depth);
};

} // namespace mirelo::test

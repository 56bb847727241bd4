// DicomDecoder: the one entry from the bytes of a DICOM object (a Part 10 file, as a WADO server
// sends it; bare data sets are refused) to a DicomSlice, on DCMTK and its RLE, JPEG and JPEG-LS decoders.
// Accepts one frame of monochrome pixel data, 8 to 16 bits allocated and stored, uncompressed or compressed;
// anything else is a failure with a readable reason, never a partial picture. Any thread may call it, and
// several threads at once.
#pragma once

#include "DicomSlice.h"

#include "utils/Result.h"

#include <QByteArray>

namespace mirelo {

class DicomDecoder {
public:
    // Bounds of what is decoded: larger pictures are refused before any pixel is unpacked.
    static constexpr int kMaxSide = 16384;
    static constexpr qint64 kMaxPixels = 40'000'000;
    static constexpr qint64 kMaxInputBytes = 256ll * 1024 * 1024;

    static Result<DicomSlice> decode(const QByteArray &bytes);

    // Whether bytes look like a Part 10 DICOM file (the "DICM" marker after the 128-byte
    // preamble), whatever label they came with.
    static bool looksLikeDicom(const QByteArray &bytes);
};

} // namespace mirelo

// DicomDecoder: the one entry from the bytes of a DICOM object (a Part 10 file, as a WADO server
// sends it; bare data sets are refused) to DicomSlice frames, on DCMTK and its RLE, JPEG and
// JPEG-LS decoders, OpenJPEG for JPEG 2000 and zlib for deflated data sets. Grey frames of 8 to 16
// bits keep their stored values; RGB, YBR and palette colour frames become RGB pictures. Anything
// else is a failure with a readable reason, never a partial picture. Frames are decoded one at a
// time, on demand. Any thread may call it, and several threads at once.
#pragma once

#include "DicomSlice.h"

#include "utils/Result.h"

#include <QByteArray>

#include <memory>

namespace mirelo {

class DicomDecoder {
public:
    // Bounds of what is decoded: larger pictures are refused before any pixel is unpacked. An
    // object is at most what the picture transfer lets through, and so is one decoded frame.
    static constexpr int kMaxSide = 16384;
    static constexpr qint64 kMaxPixels = 40'000'000;
    static constexpr qint64 kMaxInputBytes = 64LL * 1024 * 1024;
    static constexpr qint64 kMaxFrameBytes = 64LL * 1024 * 1024;
    static constexpr int kMaxFrames = 100'000;

    // An object read and checked, whose frames are decoded on demand.
    struct Object;
    static Result<std::shared_ptr<Object>> open(const QByteArray &bytes);
    static int frameCount(const Object &object);
    // The bytes an opened object keeps (its frames are decoded from them).
    static qint64 objectBytes(const Object &object);
    // Frame index (from 0) of an opened object. Any thread; frames of one object are decoded one
    // at a time (DCMTK loads the pixel data it skipped on first use).
    static Result<DicomSlice> frame(const Object &object, int index);

    // open() and frame(), in one.
    static Result<DicomSlice> decode(const QByteArray &bytes, int frameIndex = 0);

    // Whether bytes look like a Part 10 DICOM file (the "DICM" marker after the 128-byte
    // preamble), whatever label they came with.
    static bool looksLikeDicom(const QByteArray &bytes);
};

} // namespace mirelo

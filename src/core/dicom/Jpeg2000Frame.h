// Jpeg2000Frame: one JPEG 2000 (or HTJ2K) frame of a DICOM object decoded with OpenJPEG into
// samples, interleaved by pixel in the host's byte order. The inverse colour transform of a
// YBR_RCT or YBR_ICT codestream is done by OpenJPEG: three components come out as RGB.
// Any thread.
#pragma once

#include "utils/Result.h"

#include <QByteArray>

namespace mirelo {

struct Jpeg2000Frame {
    int width = 0;
    int height = 0;
    int components = 0; // 1 grey, 3 colour
    int precision = 0;  // bits of a sample
    bool isSigned = false;
    // width * height * components samples: one byte each when precision <= 8, else two (quint16
    // or qint16 by isSigned).
    QByteArray samples;

    // A codestream (or a JP2 file) of at most maxPixels pixels; anything else is refused with a reason.
    static Result<Jpeg2000Frame> decode(const QByteArray &codestream, qint64 maxPixels);
};

} // namespace mirelo

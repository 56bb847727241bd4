/*
 * Computes the value range of the pixel format and reads single pixels from the packed bytes.
 */
#include "DicomSlice.h"

#include <cstring>

namespace mirelo {

int DicomSlice::lowestStorable() const {
    return isSigned ? -(1 << (bitsStored - 1)) : 0;
}

int DicomSlice::highestStorable() const {
    // Twelve bits stored give 2047 when signed, 4095 when unsigned.
    return isSigned ? (1 << (bitsStored - 1)) - 1 : (1 << bitsStored) - 1;
}

int DicomSlice::storedValue(int x, int y) const {
    const qsizetype index = qsizetype(y) * width + x;
    const char *data = storedValues.constData();
    if (bytesPerPixel() == 1)
        return isSigned ? int(qint8(data[index])) : int(quint8(data[index]));
    // Copied rather than cast, which needs no quint16 alignment of the bytes.
    quint16 v;
    std::memcpy(&v, data + index * 2, 2);
    return isSigned ? int(qint16(v)) : int(v);
}

} // namespace mirelo

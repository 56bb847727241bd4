// DicomByteStream: a DCMTK input stream over the bytes of an object that DCMTK may reopen where a
// skipped element starts. Read with a maximum read length, DCMTK then skips the long elements
// (which fails at once when a length runs past the end of the bytes) and loads them only when
// they are used. Over a plain buffer stream it would allocate whatever length an element declares
// before finding that the bytes are not there: gigabytes for a hostile object.
#pragma once

#include <QByteArray>

#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dcistrmb.h>

namespace mirelo {

class DicomByteStream : public DcmInputBufferStream {
public:
    // bytes is shared, not copied; the stream starts at offset start.
    explicit DicomByteStream(QByteArray bytes, offile_off_t start = 0);
    // A factory of streams over the same bytes at the current position.
    DcmInputStreamFactory *newFactory() const override;

private:
    QByteArray m_bytes;
};

} // namespace mirelo

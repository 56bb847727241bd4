/*
 * Feeds an in-memory DICOM object to DCMTK and, through a factory, opens further streams over the
 * same bytes from a remembered offset.
 */
#include "DicomByteStream.h"

namespace mirelo {

namespace {

// Creates streams over the same bytes, each starting where the skipped element does.
class Factory : public DcmInputStreamFactory {
public:
    Factory(QByteArray bytes, offile_off_t start)
        : m_bytes(std::move(bytes))
        , m_start(start) {}
    DcmInputStream *create() const override { return new DicomByteStream(m_bytes, m_start); }
    DcmInputStreamFactory *clone() const override { return new Factory(m_bytes, m_start); }
    DcmInputStreamFactoryType ident() const override { return DFT_DcmInputFileStreamFactory; }

private:
    QByteArray m_bytes;
    offile_off_t m_start;
};

} // namespace

DicomByteStream::DicomByteStream(QByteArray bytes, offile_off_t start)
    : m_bytes(std::move(bytes)) {
    // The base class keeps only a pointer, so m_bytes must stay unchanged while the stream lives.
    setBuffer(m_bytes.constData(), offile_off_t(m_bytes.size()));
    // No more bytes will follow: running out means the end, not a wait for more.
    setEos();
    if (start > 0)
        skip(start);
}

DcmInputStreamFactory *DicomByteStream::newFactory() const {
    return new Factory(m_bytes, tell());
}

} // namespace mirelo

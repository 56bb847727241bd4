// Decoding DICOM objects through DicomDecoder against what a client of the bare libraries does
// with the same bytes in the same run, rounds alternating (Measure.h):
//   - 512 x 512 CT slices (12 of 16 bits, the chest phantom) in each encoding the cache meets,
//     against a bare DCMTK loop (read, decompress, take the pixel words);
//   - the same slice in JPEG 2000 (written by gdcmconv when it is installed), against bare
//     OpenJPEG decoding its codestream;
//   - a 200-frame object opening to its first frame (open, decode frame 1, paint it through its
//     window), against bare DCMTK reading the object and decoding that one frame;
//   - a window change (a new table, the picture painted through it) against Qt's own 16-to-8-bit
//     grey conversion of the same picture.
// Each side of a round repeats its work kRepeat times, so that a round lasts some milliseconds.
#include "DicomFixture.h"
#include "Measure.h"
#include "PhantomPainter.h"
#include "dicom/DicomDecoder.h"
#include "dicom/WindowLevel.h"
#include "dicom/WindowLut.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcistrmb.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcrledrg.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/dcmjpls/djdecode.h>

#include <openjpeg.h>

#include <cstdio>
#include <cstring>

using namespace mirelo;
using Fixture = mirelo::test::DicomFixture;
using Encoding = Fixture::Encoding;

namespace {

constexpr int kRepeat = 10;

DcmFileFormat *readBare(const QByteArray &bytes, DcmFileFormat &file) {
    DcmInputBufferStream stream;
    stream.setBuffer(bytes.constData(), offile_off_t(bytes.size()));
    stream.setEos();
    file.transferInit();
    if (file.read(stream).bad())
        std::abort();
    file.transferEnd();
    return &file;
}

// What any DCMTK client does at the least: read, decompress, take the words.
quint64 bareDecode(const QByteArray &bytes) {
    DcmFileFormat file;
    DcmDataset *d = readBare(bytes, file)->getDataset();
    if (d->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).bad())
        std::abort();
    const Uint16 *words = nullptr;
    unsigned long count = 0;
    if (d->findAndGetUint16Array(DCM_PixelData, words, &count).bad() || !words)
        std::abort();
    return words[count / 2];
}

// One frame of a multi-frame object with bare DCMTK: read, decode that frame into a buffer.
quint64 bareFirstFrame(const QByteArray &bytes) {
    DcmFileFormat file;
    DcmDataset *d = readBare(bytes, file)->getDataset();
    DcmElement *pixels = nullptr;
    Uint32 size = 0;
    if (d->findAndGetElement(DCM_PixelData, pixels).bad() || pixels->getUncompressedFrameSize(d, size).bad())
        std::abort();
    std::vector<char> buffer(size + 1);
    Uint32 start = 0;
    OFString model;
    if (pixels->getUncompressedFrame(d, 0, start, buffer.data(), Uint32(buffer.size() & ~size_t(1)), model)
            .bad())
        std::abort();
    return quint64(uchar(buffer[size / 2]));
}

// The codestream of a one-frame JPEG 2000 object: its fragments joined.
QByteArray codestreamOf(const QByteArray &bytes) {
    DcmFileFormat file;
    DcmDataset *d = readBare(bytes, file)->getDataset();
    DcmElement *e = nullptr;
    DcmPixelSequence *sequence = nullptr;
    if (d->findAndGetElement(DCM_PixelData, e).bad() ||
        static_cast<DcmPixelData *>(e)
            ->getEncapsulatedRepresentation(d->getOriginalXfer(), nullptr, sequence)
            .bad())
        return {};
    QByteArray out;
    for (unsigned long i = 1; i < sequence->card(); ++i) {
        DcmPixelItem *item = nullptr;
        Uint8 *data = nullptr;
        if (sequence->getItem(item, i).good() && item->getUint8Array(data).good() && data)
            out.append(reinterpret_cast<const char *>(data), qsizetype(item->getLength()));
    }
    return out;
}

void quiet(const char *, void *) {}

// Bare OpenJPEG on a codestream file (in the page cache): header, decode, the samples.
quint64 bareOpenJpeg(const QByteArray &path) {
    opj_stream_t *stream = opj_stream_create_default_file_stream(path.constData(), OPJ_TRUE);
    opj_codec_t *codec = opj_create_decompress(OPJ_CODEC_J2K);
    opj_set_error_handler(codec, quiet, nullptr);
    opj_set_warning_handler(codec, quiet, nullptr);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    opj_image_t *image = nullptr;
    if (!stream || !codec || !opj_setup_decoder(codec, &parameters) ||
        !opj_read_header(stream, codec, &image) || !opj_decode(codec, stream, image) ||
        !opj_end_decompress(codec, stream))
        std::abort();
    const quint64 sample = quint64(image->comps[0].data[image->comps[0].w * image->comps[0].h / 2]);
    opj_image_destroy(image);
    opj_destroy_codec(codec);
    opj_stream_destroy(stream);
    return sample;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    DcmRLEDecoderRegistration::registerCodecs();
    DJDecoderRegistration::registerCodecs();
    DJLSDecoderRegistration::registerCodecs();
    const int rounds = bench::rounds(15);
    quint64 sink = 0;

    PhantomPainter::Picture picture;
    picture.anatomy = PhantomPainter::Anatomy::ThoraxCt;
    picture.slice = 12;
    picture.sliceCount = 30;
    const QVector<qint16> hu = PhantomPainter::drawHounsfield(picture);
    Fixture slice;
    slice.width = picture.width;
    slice.height = picture.height;
    for (qint16 v : hu)
        slice.values.append(v + 1024);

    const std::pair<const char *, Encoding> encodings[] = {{"explicit", Encoding::ExplicitLittle},
                                                           {"deflated", Encoding::Deflated},
                                                           {"rle", Encoding::Rle},
                                                           {"jpeg_lossless", Encoding::JpegLossless},
                                                           {"jpeg_ls", Encoding::JpegLs}};
    QByteArray uncompressed;
    for (const auto &[name, encoding] : encodings) {
        Fixture f = slice;
        f.encoding = encoding;
        const QByteArray bytes = f.write();
        if (bytes.isEmpty() || !DicomDecoder::decode(bytes).ok())
            return 1;
        if (encoding == Encoding::ExplicitLittle)
            uncompressed = bytes;
        std::fprintf(stderr, "%s: %lld bytes\n", name, static_cast<long long>(bytes.size()));
        bench::compare(
            qPrintable(QStringLiteral("dicom_decode_ct512_%1").arg(QString::fromLatin1(name))), rounds,
            [&] {
                for (int i = 0; i < kRepeat; ++i)
                    sink += DicomDecoder::decode(bytes)->storedValues.size();
            },
            [&] {
                for (int i = 0; i < kRepeat; ++i)
                    sink += bareDecode(bytes);
            });
    }

    // JPEG 2000: the slice written by GDCM's converter, when it is installed.
    QTemporaryDir dir;
    const QString gdcmconv = QStandardPaths::findExecutable(QStringLiteral("gdcmconv"));
    if (gdcmconv.isEmpty()) {
        std::fprintf(stderr, "gdcmconv not found: no JPEG 2000 figure\n");
    } else {
        const QString in = dir.filePath(QStringLiteral("ct.dcm")),
                      out = dir.filePath(QStringLiteral("ct-j2k.dcm"));
        QFile f(in);
        f.open(QIODevice::WriteOnly);
        f.write(uncompressed);
        f.close();
        if (QProcess::execute(gdcmconv, {QStringLiteral("--j2k"), in, out}) != 0)
            return 1;
        QFile j2kFile(out);
        j2kFile.open(QIODevice::ReadOnly);
        const QByteArray j2k = j2kFile.readAll();
        const QByteArray stream = codestreamOf(j2k);
        const QString streamPath = dir.filePath(QStringLiteral("ct.j2k"));
        QFile s(streamPath);
        s.open(QIODevice::WriteOnly);
        s.write(stream);
        s.close();
        if (stream.isEmpty() || !DicomDecoder::decode(j2k).ok())
            return 1;
        std::fprintf(stderr, "j2k: %lld bytes\n", static_cast<long long>(j2k.size()));
        const QByteArray path = QFile::encodeName(streamPath);
        bench::compare(
            "dicom_decode_ct512_j2k", rounds,
            [&] {
                for (int i = 0; i < kRepeat; ++i)
                    sink += DicomDecoder::decode(j2k)->storedValues.size();
            },
            [&] {
                for (int i = 0; i < kRepeat; ++i)
                    sink += bareOpenJpeg(path);
            });
    }

    // A 200-frame XA film (512 x 512, 8 bits, RLE) opening to its first frame, painted (20 frames
    // in the quick mode).
    {
        const int frames = bench::sized(200, 20);
        Fixture film;
        film.encoding = Encoding::Rle;
        film.width = 512;
        film.height = 512;
        film.bitsAllocated = 8;
        film.bitsStored = 8;
        film.frames = frames;
        film.modality = QStringLiteral("XA");
        film.values.clear();
        film.values.reserve(512 * 512 * frames);
        for (int k = 0; k < frames; ++k)
            for (int y = 0; y < 512; ++y)
                for (int x = 0; x < 512; ++x)
                    film.values.append((x / 8 + y / 8 + k) % 256);
        const QByteArray bytes = film.write();
        if (bytes.isEmpty() || !DicomDecoder::decode(bytes).ok())
            return 1;
        std::fprintf(stderr, "xa film: %lld bytes\n", static_cast<long long>(bytes.size()));
        bench::compare(
            "dicom_first_frame_xa512x200", rounds,
            [&] {
                for (int i = 0; i < kRepeat; ++i) {
                    const auto object = DicomDecoder::open(bytes);
                    const DicomSlice first = DicomDecoder::frame(*object.value(), 0).value();
                    sink += WindowLut(first, WindowLevel::initialFor(first), false).apply(first).width();
                }
            },
            [&] {
                for (int i = 0; i < kRepeat; ++i)
                    sink += bareFirstFrame(bytes);
            });
    }

    // A window change: a new table, then the picture painted through it.
    const DicomSlice decoded = DicomDecoder::decode(uncompressed).value();
    QImage wide(decoded.width, decoded.height, QImage::Format_Grayscale16);
    for (int y = 0; y < decoded.height; ++y)
        std::memcpy(wide.scanLine(y), decoded.storedValues.constData() + qsizetype(y) * decoded.width * 2,
                    size_t(decoded.width) * 2);
    int k = 0;
    const QList<WindowLevel> presets = WindowLevel::ctPresets();
    bench::compare(
        "window_change_ct512", rounds,
        [&] {
            for (int i = 0; i < kRepeat; ++i) {
                const WindowLut lut(decoded, presets.at(k++ % presets.size()), false);
                sink += lut.apply(decoded).width();
            }
        },
        [&] {
            for (int i = 0; i < kRepeat; ++i)
                sink += wide.convertToFormat(QImage::Format_Grayscale8).width();
        });
    return sink > 0 ? 0 : 1;
}

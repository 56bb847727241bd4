// Decoding 512 x 512 CT slices (12 of 16 bits, the chest phantom in Hounsfield units) through
// DicomDecoder, against a bare DCMTK loop over the same bytes in the same run (read, decompress,
// take the pixel words), for each encoding the cache meets; and painting a slice through a new
// window's lookup table, against Qt's own 16-to-8-bit grey conversion of the same picture.
#include "DicomFixture.h"
#include "Measure.h"
#include "PhantomPainter.h"
#include "dicom/DicomDecoder.h"
#include "dicom/WindowLevel.h"
#include "dicom/WindowLut.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>

#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcistrmb.h>
#include <dcmtk/dcmdata/dcrledrg.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/dcmjpls/djdecode.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace mirelo;
using Fixture = mirelo::test::DicomFixture;
using Encoding = Fixture::Encoding;

namespace {

struct Stats {
    double median, low, high;
};

template<typename F> Stats timeMs(int runs, F f) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.front(), ms.back()};
}

// What any DCMTK client does at the least: read, decompress, take the words.
quint64 bareDecode(const QByteArray &bytes) {
    DcmInputBufferStream stream;
    stream.setBuffer(bytes.constData(), offile_off_t(bytes.size()));
    stream.setEos();
    DcmFileFormat file;
    file.transferInit();
    if (file.read(stream).bad())
        std::abort();
    file.transferEnd();
    DcmDataset *d = file.getDataset();
    if (d->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).bad())
        std::abort();
    const Uint16 *words = nullptr;
    unsigned long count = 0;
    if (d->findAndGetUint16Array(DCM_PixelData, words, &count).bad() || !words)
        std::abort();
    return words[count / 2];
}

void report(const char *name, const Stats &value, const Stats &baseline) {
    std::printf(
        "RESULT %s value=%.3f ms baseline=%.3f ratio=%.2f   (value %.3f..%.3f, baseline %.3f..%.3f)\n", name,
        value.median, baseline.median, value.median / baseline.median, value.low, value.high, baseline.low,
        baseline.high);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    DcmRLEDecoderRegistration::registerCodecs();
    DJDecoderRegistration::registerCodecs();
    DJLSDecoderRegistration::registerCodecs();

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

    const int runs = bench::rounds(31);
    const std::pair<const char *, Encoding> encodings[] = {{"explicit", Encoding::ExplicitLittle},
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
        quint64 sink = 0;
        const Stats baseline = timeMs(runs, [&] { sink += bareDecode(bytes); });
        const Stats value = timeMs(runs, [&] { sink += DicomDecoder::decode(bytes)->storedValues.size(); });
        std::printf("%s: %lld bytes\n", name, static_cast<long long>(bytes.size()));
        report(qPrintable(QStringLiteral("dicom_decode_ct512_%1").arg(QString::fromLatin1(name))), value,
               baseline);
        if (sink == 0)
            return 1;
    }

    // A window change: a new table, then the picture painted through it.
    const DicomSlice decoded = DicomDecoder::decode(uncompressed).value();
    QImage wide(decoded.width, decoded.height, QImage::Format_Grayscale16);
    for (int y = 0; y < decoded.height; ++y)
        std::memcpy(wide.scanLine(y), decoded.storedValues.constData() + qsizetype(y) * decoded.width * 2,
                    size_t(decoded.width) * 2);
    int k = 0;
    const QList<WindowLevel> presets = WindowLevel::ctPresets();
    qint64 pixels = 0;
    const Stats baseline =
        timeMs(runs, [&] { pixels += wide.convertToFormat(QImage::Format_Grayscale8).width(); });
    const Stats value = timeMs(runs, [&] {
        const WindowLut lut(decoded, presets.at(k++ % presets.size()), false);
        pixels += lut.apply(decoded).width();
    });
    report("window_change_ct512", value, baseline);
    return pixels > 0 ? 0 : 1;
}

#include "images/PictureDecoder.h"

#include "dicom/DicomSlice.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

namespace mirelo {

using namespace Qt::StringLiterals;

DecodedPicture PictureDecoder::decodeFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return DecodedPicture::failure(u"cannot read the file: "_s + file.errorString());
    if (file.size() > DicomDecoder::kMaxInputBytes)
        return DecodedPicture::failure(u"the file is too large"_s);
    return decode(file.readAll());
}

DecodedPicture PictureDecoder::decode(const QByteArray &data) {
    if (data.isEmpty())
        return DecodedPicture::failure(u"not an image: empty"_s);
    // By content, never by the server's word or the address: JPEG and PNG only. Other formats
    // Qt can read (SVG with its external images, say) are refused.
    const char *format = nullptr;
    if (data.startsWith("\xFF\xD8\xFF"))
        format = "jpeg";
    else if (data.startsWith("\x89PNG\r\n\x1A\n"))
        format = "png";
    else
        return DecodedPicture::failure(u"not an image: only JPEG and PNG pictures are shown"_s);
    // libjpeg fills a cut-off picture with gray and calls it a success: ask for the end marker.
    if (qstrcmp(format, "jpeg") == 0 && data.lastIndexOf("\xFF\xD9") < data.size() - 64)
        return DecodedPicture::failure(u"truncated JPEG picture"_s);
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    QImage image = reader.read();
    if (image.isNull())
        return DecodedPicture::failure(u"not an image: "_s + reader.errorString());
    // Grayscale JPEGs decode as Format_Grayscale8 and stay so: one byte a pixel.
    return {std::move(image), {}, {}};
}

DecodedPicture DecodedPicture::frameOf(const std::shared_ptr<const DicomDecoder::Object> &object, int frame) {
    Result<DicomSlice> slice = DicomDecoder::frame(*object, frame - 1);
    if (!slice) {
        DecodedPicture refused = failure(slice.error());
        refused.dicomRefused = true;
        return refused;
    }
    DecodedPicture out;
    out.frameCount = slice.value().frameCount;
    if (out.frameCount > 1)
        out.object = object;
    if (slice.value().isColour()) { // no stored values to window: a picture like any other
        out.image = slice.value().colour;
        return out;
    }
    slice.value().storedValues.squeeze(); // the cache counts what it holds
    out.slice = std::make_shared<const DicomSlice>(std::move(slice).value());
    return out;
}

DecodedPicture PictureDecoder::decodeDiagnostic(const QByteArray &data, int frame) {
    if (!DicomDecoder::looksLikeDicom(data)) {
        // A picture from a server that ignores the content type asked for; anything else (an
        // error page) is a DICOM form that cannot be shown.
        DecodedPicture picture = decode(data);
        picture.pictureInstead = picture.error.isEmpty();
        picture.dicomRefused = !picture.error.isEmpty();
        return picture;
    }
    auto object = DicomDecoder::open(data);
    if (!object) {
        DecodedPicture refused = DecodedPicture::failure(object.error());
        refused.dicomRefused = true;
        return refused;
    }
    return DecodedPicture::frameOf(object.value(), frame);
}

} // namespace mirelo

// PictureDecoder: what a picture fetch brings, made into what the image cache keeps. Only JPEG
// and PNG pictures are accepted, told by their content; in diagnostic quality, the DICOM objects
// of WADO addresses, kept as their stored values. Pure functions, run on the thread pool.
#pragma once

#include "dicom/DicomDecoder.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <memory>

namespace mirelo {

class DicomSlice;

struct DecodedPicture {
    QImage image;
    QString error;
    std::shared_ptr<const DicomSlice> slice; // a DICOM object, instead of image
    // A DICOM object that arrived but cannot be shown: the picture form may stand in.
    bool dicomRefused = false;
    // Set when a diagnostic fetch brought a picture, not a DICOM object.
    bool pictureInstead = false;
    int frameCount = 1;
    std::shared_ptr<const DicomDecoder::Object> object{}; // kept for the other frames
    // Frame (from 1) of an opened object.
    static DecodedPicture frameOf(const std::shared_ptr<const DicomDecoder::Object> &object, int frame);
    static DecodedPicture failure(QString error) { return {{}, std::move(error), {}}; }
};

namespace PictureDecoder {
// Decodes a JPEG or PNG picture (told by its first bytes); anything else is an error.
DecodedPicture decode(const QByteArray &data);
// What a diagnostic fetch brings: a DICOM object (told by its DICM marker) or, from a server
// that answers with its picture, a JPEG or PNG one. A grey object keeps its stored values
// (slice); a colour one becomes its RGB picture (image), shown as a photograph is.
DecodedPicture decodeDiagnostic(const QByteArray &data, int frame = 1);
// A picture file (the demo files of the samples folder).
DecodedPicture decodeFile(const QString &path);
} // namespace PictureDecoder

} // namespace mirelo

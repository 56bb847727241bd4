// PictureAddress: where a picture of the image cache is read from, and the WADO addresses.
// Only http and https URLs are read (a space, "|" or "\\" in them is percent-encoded, as browsers
// do), and for the demo files under the samples folder (a URL beginning with "samples/" is taken
// relative to the install directory); anything else, or a path that leaves that folder, is refused.
#pragma once

#include "utils/Result.h"

#include <QString>
#include <QUrl>

#include <utility>

namespace mirelo {

// A network URL, or a local file under the samples folder.
struct PictureSource {
    QUrl networkUrl;
    QString localPath;
    bool isLocal() const { return !localPath.isEmpty(); }
};

namespace PictureAddress {
// Where a URL is read from; an error says why the URL is refused.
Result<PictureSource> resolve(const QString &url);
// The address of frame k (from 1) of the DICOM object at url: url itself for the first, a
// suffix of ours for the others (never sent).
QString frameUrl(const QString &url, int frame);
// The object's address and the frame (from 1) of a frame address.
std::pair<QString, int> splitFrameUrl(const QString &url);
// Whether url is a WADO-URI address: requestType=WADO with studyUID, seriesUID and objectUID.
bool isWadoUri(const QUrl &url);
// The address of the DICOM object behind a WADO-URI address: its contentType item set to
// application/dicom where it stands (a signature over the other items stays valid), or added
// after the last WADO item when it has none.
QUrl dicomAddress(const QUrl &url);
} // namespace PictureAddress

} // namespace mirelo

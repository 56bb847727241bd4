// ViewerSkin: the colours the series viewer draws over a picture itself (the length
// measurement), by name, so that they change here once.
#pragma once

#include <QColor>

namespace mirelo::ViewerSkin {

// The measured segment and its ends: a warm yellow that no grey window produces, over a dark
// outline that keeps it visible on white bone.
inline QColor measureLine() {
    return QColor(0xff, 0xd2, 0x3c);
}
inline QColor measureOutline() {
    return QColor(0, 0, 0, 200);
}
// The plate under the measured length and its text (as the overlay's plates).
inline QColor measurePlate() {
    return QColor(0, 0, 0, 178);
}
inline QColor measureInk() {
    return QColor(0xff, 0xd2, 0x3c);
}

} // namespace mirelo::ViewerSkin

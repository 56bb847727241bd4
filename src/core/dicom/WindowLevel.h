// WindowLevel: a VOI window (centre and width, in the object's modality units: Hounsfield units
// for CT) and the windows offered for a picture: the object's own, then the CT presets.
#pragma once

#include <QList>
#include <QString>

namespace mirelo {

class DicomSlice;

struct WindowLevel {
    double centre = 0.0;
    double width = 1.0; // at least 1 when used
    // The object's explanation of its own window, or the preset id ("lung", "mediastinum",
    // "bone", "brain", "abdomen"); empty for a window set by hand or computed.
    QString name;

    // The five CT presets, in that order: lung, mediastinum, bone, brain, abdomen.
    static QList<WindowLevel> ctPresets();
    // The windows to offer for slice: its own windows first, then the CT presets when its
    // modality is CT.
    static QList<WindowLevel> presetsFor(const DicomSlice &slice);
    // The window a picture opens with: its first own window, else one spanning the values it
    // holds (after rescale).
    static WindowLevel initialFor(const DicomSlice &slice);

    friend bool operator==(const WindowLevel &, const WindowLevel &) = default;
};

} // namespace mirelo

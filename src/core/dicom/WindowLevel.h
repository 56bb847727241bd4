// WindowLevel: a VOI window (centre and width, in the object's modality units: Hounsfield units
// for CT) and the windows offered for a picture: the object's own, then the CT presets.
#pragma once

#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <memory>

namespace mirelo {

class DicomSlice;

struct WindowLevel {
    // The VOI LUT Function of the object's window: LINEAR (the default), LINEAR_EXACT, SIGMOID.
    enum class Function { Linear, LinearExact, Sigmoid };

    double centre = 0.0;
    double width = 1.0; // at least 1 when used
    // The object's explanation of its own window, or the preset id ("lung", "mediastinum",
    // "bone", "brain", "abdomen"); empty for a window set by hand or computed.
    QString name;
    Function function = Function::Linear;
    // A VOI LUT of the object's VOI LUT Sequence in place of the function: modality value
    // lutFirst + i maps to entry i (values beyond take the nearest entry), an entry of lutBits
    // bits scaled to the grey range. centre and width then span the table's input, for the
    // readout and for a drag, which turns it into a linear window.
    std::shared_ptr<const QList<quint16>> lut{};
    int lutFirst = 0;
    int lutBits = 16;

    // The five CT presets, in that order: lung, mediastinum, bone, brain, abdomen.
    static QList<WindowLevel> ctPresets();
    // The windows to offer for slice: its own windows (then the tables of its VOI LUT Sequence)
    // first, then the CT presets when its modality is CT.
    static QList<WindowLevel> presetsFor(const DicomSlice &slice);
    // The window a picture opens with: its first own window, else one spanning the values it
    // holds (after rescale).
    static WindowLevel initialFor(const DicomSlice &slice);

    // After a drag of delta over an area of size area (both in device-independent pixels), for a
    // picture whose modality values span low..high: up brightens (the centre goes down), a drag
    // over the whole height moving the centre by the span; right raises the contrast (the width
    // narrows), a drag over the whole width dividing the width by 4. The centre stays within a
    // span of the values, the width between 1 and twice the span; the name is dropped, the
    // function kept.
    WindowLevel draggedBy(const QPointF &delta, const QSizeF &area, double low, double high) const;

    friend bool operator==(const WindowLevel &, const WindowLevel &) = default;
};

} // namespace mirelo

// DicomSlice: one decoded frame of a DICOM object. A grey frame keeps its stored values as the
// object holds them (before the modality LUT), with what is needed to turn them into modality
// values and grey levels; a colour frame is its RGB picture. Plus the few descriptive attributes
// the viewer shows and what support staff read about the object. A plain value; any thread may
// read it.
#pragma once

#include "WindowLevel.h"

#include <QByteArray>
#include <QDate>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>

#include <optional>

namespace mirelo {

class DicomSlice {
public:
    enum class SpacingSource { None, PixelSpacing, ImagerPixelSpacing };

    int width = 0;            // columns
    int height = 0;           // rows
    int bitsStored = 0;       // 1..16
    bool isSigned = false;    // two's complement stored values (Pixel Representation 1)
    bool monochrome1 = false; // the lowest value is white
    // width * height stored values, row by row: one byte each (quint8 or qint8) when bitsStored
    // is at most 8, else two bytes each (quint16 or qint16) in the host's byte order.
    QByteArray storedValues;
    // The lowest and highest stored value the picture holds.
    int minValue = 0;
    int maxValue = 0;

    // A colour frame (RGB, YBR or palette colour), converted to 8-bit RGB (Format_RGB888); null
    // for a grey frame. A colour frame has no stored values, rescale or windows.
    QImage colour;

    // What the object is: its transfer syntax by name and UID, its photometric interpretation,
    // samples a pixel, bits allocated, and its frames (this one is frameIndex, from 0).
    QString transferSyntax;
    QString transferSyntaxUid;
    QString photometric;
    int samplesPerPixel = 1;
    int bitsAllocated = 0;
    int frameCount = 1;
    int frameIndex = 0;

    double rescaleSlope = 1.0;
    double rescaleIntercept = 0.0;
    // The Modality LUT Sequence's table, when the object has one in place of the rescale: entry i
    // is the modality value of stored value modalityLutFirst + i; values beyond take the nearest.
    QList<double> modalityLut;
    int modalityLutFirst = 0;
    // The unit of the modality values: "HU" for CT, the Rescale Type when given, else empty
    // (the values are the stored ones).
    QString units;
    QList<WindowLevel> windows; // the object's own windows, in its order

    // Spacing in millimetres between the centres of adjacent rows (rowSpacing, vertical) and
    // columns (columnSpacing, horizontal); 0 with SpacingSource::None.
    double rowSpacing = 0.0;
    double columnSpacing = 0.0;
    SpacingSource spacingSource = SpacingSource::None;
    // Imager Pixel Spacing measures at the detector; divided by the Estimated Radiographic
    // Magnification Factor when there is one (magnificationCorrected then tells).
    bool magnificationCorrected = false;

    QString modality;    // "CT", "MR", ...
    QString patientName; // the name's components separated by spaces
    QDate studyDate;     // null when absent or unreadable
    QString seriesDescription;
    std::optional<double> sliceLocation; // in millimetres
    // Image Orientation (Patient): the direction cosines of the rows (towards higher columns) then
    // of the columns (towards higher rows) in the patient's axes (x to the patient's left, y to
    // the back, z to the head); none when absent or not two unit vectors.
    std::optional<std::array<double, 6>> imageOrientation;
    // The object's own rate for a film, in images a second: Recommended Display Frame Rate, else
    // 1000 / Frame Time (milliseconds); none when it has neither.
    std::optional<double> frameRate;
    // Patient Orientation: the patient directions of the rows and of the columns ("A", "FL"...),
    // empty when absent.
    QStringList patientOrientation;

    bool isColour() const { return !colour.isNull(); }
    int bytesPerPixel() const { return bitsStored > 8 ? 2 : 1; }
    // The lowest and highest value that bitsStored and isSigned allow.
    int lowestStorable() const;
    int highestStorable() const;
    // The stored value at column x, row y (both inside the picture).
    int storedValue(int x, int y) const;
    // Stored value to modality value (Hounsfield units for CT).
    double modalityValue(int stored) const {
        if (!modalityLut.isEmpty())
            return modalityLut.at(qBound(0, stored - modalityLutFirst, int(modalityLut.size()) - 1));
        return stored * rescaleSlope + rescaleIntercept;
    }
};

} // namespace mirelo

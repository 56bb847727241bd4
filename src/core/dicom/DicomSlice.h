// DicomSlice: one decoded monochrome DICOM picture: its stored values as the object holds them
// (before rescale), what is needed to turn them into modality values and grey levels, and the
// few descriptive attributes the viewer shows. A plain value; any thread may read it.
#pragma once

#include "WindowLevel.h"

#include <QByteArray>
#include <QDate>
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

    double rescaleSlope = 1.0;
    double rescaleIntercept = 0.0;
    QList<WindowLevel> windows; // the object's own windows, in its order

    // Spacing in millimetres between the centres of adjacent rows (rowSpacing, vertical) and
    // columns (columnSpacing, horizontal); 0 with SpacingSource::None.
    double rowSpacing = 0.0;
    double columnSpacing = 0.0;
    SpacingSource spacingSource = SpacingSource::None;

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

    int bytesPerPixel() const { return bitsStored > 8 ? 2 : 1; }
    // The lowest and highest value that bitsStored and isSigned allow.
    int lowestStorable() const;
    int highestStorable() const;
    // The stored value at column x, row y (both inside the picture).
    int storedValue(int x, int y) const;
    // Stored value to modality value (Hounsfield units for CT).
    double modalityValue(int stored) const { return stored * rescaleSlope + rescaleIntercept; }
};

} // namespace mirelo

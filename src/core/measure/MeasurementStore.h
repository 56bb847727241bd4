// MeasurementStore: the measurements placed on the images of the exams viewed, kept between runs
// beside the saved screen stacks (Measurements.json in the data folder, owner-only like them, as
// it names exams). An image is named by its exam's number, its series and its place in the
// series, never by its address (which may be signed). Written at every change; read at the first
// use; a damaged file is set aside and the store starts empty. Bounded: the most recently changed
// kMaxExams exams are kept. UI thread only.
#pragma once

#include "measure/Measurement.h"

#include <QHash>
#include <QList>
#include <QString>

namespace mirelo {

class MeasurementStore {
public:
    static constexpr int kMaxExams = 200;
    static constexpr int kMaxPerImage = 100;

    // The key of an image; empty (nothing is kept) without an exam number.
    static QString imageKey(const QString &examNumber, int series, int image);

    static QList<Measurement> measurements(const QString &imageKey);
    // Replaces the measurements of an image (at most kMaxPerImage) and writes the file.
    static void setMeasurements(const QString &imageKey, const QList<Measurement> &measurements);
    // Removes every measurement of an exam and writes the file.
    static void clearExam(const QString &examNumber);

    static QString path();
    // Forgets what was read, so the next use reads the file again (a restart, for the tests).
    static void reload();
};

} // namespace mirelo

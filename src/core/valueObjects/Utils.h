// Utils: the demo builders. In demo mode the sign-in screens and the exam list take their data
// from here instead of the web services; both build fresh data on every call.
#pragma once

#include "valueObjects/ExamForList.h"
#include "valueObjects/Examen.h"

namespace mirelo {

class Utils {
public:
    // The sample exam: five series of 24 images (six with the "Bookmarks" series when
    // bBookmarksOnly is set), its images shipped under samples/.
    static ExamenPtr buildExamDemo();
    // The rows of samples/divers/examList.json, labels in the current language. A missing or
    // malformed file gives an empty list and a logged warning.
    static QList<ExamForListPtr> buildExamListForDemo();
    // Same, from a given file (tests and tools).
    static QList<ExamForListPtr> buildExamListFromFile(const QString &path);
    // Same, from the bytes of such a file (at most 4 MiB are accepted).
    static QList<ExamForListPtr> buildExamListFromBytes(const QByteArray &bytes);

    // Path without root of image n (from 1) of demo series s (0..4).
    static QString demoImagePath(int series, int n);
    // The fixed sample report: 26 lines joined by CR LF.
    static QString demoReportText();
};

} // namespace mirelo

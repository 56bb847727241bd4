// PhantomDicom: writes a CT or MR phantom picture of the demo data set as a DICOM object (CT
// Image Storage or MR Image Storage, Explicit VR Little Endian, 16 bits allocated and 12 stored),
// for the WADO retrieval of application/dicom. CT values are Hounsfield units (stored value
// minus 1024); both carry pixel spacing, slice location and the series' windows.
#pragma once

#include "PhantomPainter.h"

#include <QDateTime>
#include <QString>

namespace mirelo::server {

class PhantomDicom {
public:
    struct Identity {
        QString patientId, patientName, patientBirthDate; // birth date as YYYYMMDD
        QString patientSex;
        QString studyUid, seriesUid, objectUid;
        QDateTime studyDateTime;
        QString accessionNumber; // the exam number; empty when it has none
        QString studyDescription, seriesDescription;
        int seriesNumber = 0;
        int instanceNumber = 0; // from 1
    };

    // Whether the anatomy has a DICOM form (the CT and MR phantoms).
    static bool covers(PhantomPainter::Anatomy anatomy);
    // Writes picture as a DICOM object at path; returns an error text, empty on success.
    static QString write(const PhantomPainter::Picture &picture, const Identity &identity,
                         const QString &path);
};

} // namespace mirelo::server

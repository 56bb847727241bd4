/*
 * Turns one phantom picture into a DICOM file on disk. Pixels come first, as Hounsfield values or
 * a grey image mapped to 12-bit numbers, then the identity, geometry and window attributes go into
 * one dataset, which is saved last. A picture that has no DICOM form or cannot be drawn therefore
 * ends in an error text before the disk is touched. The helpers keep no state, so the same picture
 * and identity give the same attributes and pixels.
 */
#include "PhantomDicom.h"

#include <QFile>

#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/oflog/oflog.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace mirelo::server {

using namespace Qt::StringLiterals;
using Anatomy = PhantomPainter::Anatomy;

namespace {

// Six significant digits keep the text within the 16 characters DICOM allows a decimal string:
// 230.0 / 512 = 0.44921875 becomes "0.449219".
OFString ds(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.6g", v);
    return buffer;
}

// An empty value leaves the attribute out of the dataset altogether. The text goes in as UTF-8,
// which must agree with the ISO_IR 192 character set that write() declares.
void put(DcmItem &item, const DcmTagKey &tag, const QString &value) {
    if (!value.isEmpty())
        item.putAndInsertString(tag, value.toUtf8().constData());
}

// Field of view across the picture, in millimetres, and slice spacing, as the scanners of such
// exams use them.
double fieldOfView(Anatomy anatomy) {
    switch (anatomy) {
    case Anatomy::HeadCt:
        return 230.0;
    case Anatomy::KneeMr:
        return 160.0;
    default:
        return 400.0;
    }
}

// 30 thorax slices at 5 mm and 150 at 1 mm both cover 150 mm.
double sliceSpacing(const PhantomPainter::Picture &picture) {
    if (picture.anatomy == Anatomy::KneeMr)
        return 3.0;
    // A long series is a thin-slice acquisition over the same stretch of body.
    return picture.sliceCount >= 100 ? 1.0 : 5.0;
}

} // namespace

// write() treats every covered anatomy except the knee as CT, so one added here also needs the
// right branch there and a field of view.
bool PhantomDicom::covers(Anatomy anatomy) {
    return anatomy == Anatomy::HeadCt || anatomy == Anatomy::ThoraxCt || anatomy == Anatomy::AbdomenCt ||
           anatomy == Anatomy::KneeMr;
}

QString PhantomDicom::write(const PhantomPainter::Picture &picture, const Identity &identity,
                            const QString &path) {
    // The log level belongs to the whole process, so it is set once, even when several threads
    // write their first picture together.
    static std::once_flag quiet;
    std::call_once(quiet, [] { OFLog::configure(OFLogger::ERROR_LOG_LEVEL); });
    if (!covers(picture.anatomy))
        return u"no DICOM form for this picture"_s;
    const bool ct = picture.anatomy != Anatomy::KneeMr;
    const int w = picture.width, h = picture.height;

    // 12-bit stored values: HU + 1024 for CT, the MR signal scaled from its grey levels.
    QVector<Uint16> pixels(qsizetype(w) * h);
    if (ct) {
        const QVector<qint16> hu = PhantomPainter::drawHounsfield(picture);
        // The loop below indexes pixels by the size of hu, so a drawing of another size must stop
        // here.
        if (hu.size() != pixels.size())
            return u"the CT phantom could not be drawn"_s;
        // The sum is made in int, so it cannot overflow 16 bits. -1000 HU is stored as 24, and
        // anything below -1024 or above 3071 is clamped to 0 or 4095.
        for (qsizetype i = 0; i < hu.size(); ++i)
            pixels[i] = Uint16(std::clamp(hu[i] + 1024, 0, 4095));
    } else {
        const QImage grey = PhantomPainter::draw(picture).convertToFormat(QImage::Format_Grayscale8);
        if (grey.size() != QSize(w, h))
            return u"the MR phantom could not be drawn"_s;
        // The noise is seeded from weighting and slice, so a picture gets the same pixels each
        // time it is written. Adding 1 keeps weighting 0, slice 0 from starting at zero, a state
        // the xorshift below never leaves.
        quint32 state = quint32(picture.weighting * 1000 + picture.slice) * 2654435761u + 1u;
        for (int y = 0; y < h; ++y) {
            // QImage may pad its rows, so each is fetched by its own pointer, while pixels is
            // packed without gaps.
            const uchar *line = grey.constScanLine(y);
            for (int x = 0; x < w; ++x) {
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                // The top four bits of the state add 0 to 15 below the grey step: grey 100 gives
                // 1600 to 1615, and grey 255 at most 4095, still 12 bits.
                pixels[qsizetype(y) * w + x] = Uint16(line[x] * 16 + int(state >> 28));
            }
        }
    }

    DcmFileFormat file;
    DcmDataset &d = *file.getDataset();
    d.putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 192");
    d.putAndInsertString(DCM_SOPClassUID, ct ? UID_CTImageStorage : UID_MRImageStorage);
    put(d, DCM_SOPInstanceUID, identity.objectUid);
    put(d, DCM_StudyInstanceUID, identity.studyUid);
    put(d, DCM_SeriesInstanceUID, identity.seriesUid);
    d.putAndInsertString(DCM_ImageType, "ORIGINAL\\PRIMARY\\AXIAL");
    // An invalid date and time formats as empty text, so put() then leaves both attributes out.
    put(d, DCM_StudyDate, identity.studyDateTime.toString(u"yyyyMMdd"_s));
    put(d, DCM_StudyTime, identity.studyDateTime.toString(u"HHmmss"_s));
    put(d, DCM_AccessionNumber, identity.accessionNumber);
    d.putAndInsertString(DCM_Modality, ct ? "CT" : "MR");
    d.putAndInsertString(DCM_Manufacturer, "Mirelo demo phantom");
    put(d, DCM_StudyDescription, identity.studyDescription);
    put(d, DCM_SeriesDescription, identity.seriesDescription);
    put(d, DCM_PatientName, identity.patientName);
    put(d, DCM_PatientID, identity.patientId);
    put(d, DCM_PatientBirthDate, identity.patientBirthDate);
    put(d, DCM_PatientSex, identity.patientSex);
    d.putAndInsertOFStringArray(DCM_SeriesNumber, ds(identity.seriesNumber));
    d.putAndInsertOFStringArray(DCM_InstanceNumber, ds(identity.instanceNumber));

    // The longer side spans the field of view and pixels stay square: a head picture of 512 by 256
    // has 0.449219 mm both ways and is 115 mm high.
    const double spacing = fieldOfView(picture.anatomy) / std::max(w, h);
    const double step = sliceSpacing(picture);
    // Centres the stack on 0: with 21 slices 5 mm apart, slice 0 lies at -50 mm and slice 10 at 0.
    const double location = (picture.slice - (picture.sliceCount - 1) / 2.0) * step;
    d.putAndInsertOFStringArray(DCM_SliceThickness, ds(step));
    d.putAndInsertOFStringArray(DCM_PixelSpacing, ds(spacing) + "\\" + ds(spacing));
    d.putAndInsertOFStringArray(DCM_SliceLocation, ds(location));
    const double left = -spacing * w / 2.0, top = -spacing * h / 2.0;
    d.putAndInsertOFStringArray(DCM_ImagePositionPatient, ds(left) + "\\" + ds(top) + "\\" + ds(location));
    d.putAndInsertOFStringArray(DCM_ImageOrientationPatient, "1\\0\\0\\0\\1\\0");

    d.putAndInsertUint16(DCM_SamplesPerPixel, 1);
    d.putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    d.putAndInsertUint16(DCM_Rows, Uint16(h));
    d.putAndInsertUint16(DCM_Columns, Uint16(w));
    d.putAndInsertUint16(DCM_BitsAllocated, 16);
    d.putAndInsertUint16(DCM_BitsStored, 12);
    d.putAndInsertUint16(DCM_HighBit, 11);
    d.putAndInsertUint16(DCM_PixelRepresentation, 0);
    if (ct) {
        d.putAndInsertOFStringArray(DCM_RescaleIntercept, "-1024");
        d.putAndInsertOFStringArray(DCM_RescaleSlope, "1");
        d.putAndInsertString(DCM_RescaleType, "HU");
        // The series' own window first: soft tissue (brain for the head) or bone.
        const bool bone = picture.weighting == 1;
        const bool head = picture.anatomy == Anatomy::HeadCt;
        const char *soft = "40", *softWidth = head ? "80" : "400";
        const char *softName = head ? "CERVEAU" : "MEDIASTIN";
        // Centre, width and name are matched by position, so all three lists must keep one order.
        // A bone series of the head gives 500\40, 2000\80 and OS\CERVEAU; its soft-tissue series
        // gives the reverse.
        d.putAndInsertOFStringArray(DCM_WindowCenter,
                                    OFString(bone ? "500\\" : "") + soft + (bone ? "" : "\\500"));
        d.putAndInsertOFStringArray(DCM_WindowWidth,
                                    OFString(bone ? "2000\\" : "") + softWidth + (bone ? "" : "\\2000"));
        d.putAndInsertOFStringArray(DCM_WindowCenterWidthExplanation,
                                    OFString(bone ? "OS\\" : "") + softName + (bone ? "" : "\\OS"));
    } else {
        d.putAndInsertOFStringArray(DCM_WindowCenter, "2000");
        d.putAndInsertOFStringArray(DCM_WindowWidth, "4000");
    }
    // The length counts 16-bit values, not bytes.
    d.putAndInsertUint16Array(DCM_PixelData, pixels.constData(), unsigned(pixels.size()));

    const OFCondition saved = file.saveFile(QFile::encodeName(path).constData(), EXS_LittleEndianExplicit);
    if (saved.bad())
        return u"cannot write "_s + path + u": "_s + QString::fromLatin1(saved.text());
    return {};
}

} // namespace mirelo::server

// DicomDataSet: reading the DICOM JSON model (application/dicom+json) of QIDO-RS answers: an array
// of data sets, each an object keyed by tag ("0020000D") whose value is {"vr": ..., "Value": [...]}.
// Also the checks on the identifiers that an archive hands out before they go into an address.
#pragma once

#include "utils/Result.h"

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace mirelo::server::archive {

// The tags the gateway reads, as QIDO-RS names them in its answers.
namespace tag {
inline constexpr const char16_t *kStudyDate = u"00080020";
inline constexpr const char16_t *kStudyTime = u"00080030";
inline constexpr const char16_t *kAccessionNumber = u"00080050";
inline constexpr const char16_t *kModality = u"00080060";
inline constexpr const char16_t *kModalitiesInStudy = u"00080061";
inline constexpr const char16_t *kStudyDescription = u"00081030";
inline constexpr const char16_t *kSeriesDescription = u"0008103E";
inline constexpr const char16_t *kSopInstanceUid = u"00080018";
inline constexpr const char16_t *kPatientName = u"00100010";
inline constexpr const char16_t *kPatientId = u"00100020";
inline constexpr const char16_t *kPatientBirthDate = u"00100030";
inline constexpr const char16_t *kPatientSex = u"00100040";
inline constexpr const char16_t *kStudyInstanceUid = u"0020000D";
inline constexpr const char16_t *kSeriesInstanceUid = u"0020000E";
inline constexpr const char16_t *kSeriesNumber = u"00200011";
inline constexpr const char16_t *kInstanceNumber = u"00200013";
inline constexpr const char16_t *kNumberOfStudyRelatedSeries = u"00201206";
inline constexpr const char16_t *kNumberOfStudyRelatedInstances = u"00201208";
} // namespace tag

// One data set of an answer.
class DicomDataSet {
public:
    DicomDataSet() = default;
    explicit DicomDataSet(QJsonObject object)
        : m_object(std::move(object)) {}

    // The first value as text (a number written in decimal; a person name as its alphabetic
    // form "FAMILY^GIVEN"), trimmed; empty when the attribute or its value is missing.
    QString text(const char16_t *tag) const;
    // Every value as text.
    QStringList texts(const char16_t *tag) const;
    // The first value as an integer; fallback when missing or not a number.
    int integer(const char16_t *tag, int fallback = 0) const;
    // A DA value (YYYYMMDD); invalid when missing or malformed.
    QDate date(const char16_t *tag) const;
    // A DA and a TM value together (HHMMSS.FFFFFF, the time part may be short or missing).
    QDateTime dateTime(const char16_t *dateTag, const char16_t *timeTag) const;

private:
    QJsonObject m_object;
};

// The data sets of a QIDO-RS answer body. An empty body is an empty answer (some archives send
// 204 or nothing for no match). Anything but a JSON array of objects is refused with an error.
Result<QList<DicomDataSet>> parseDataSets(const QByteArray &body);

// A UID: 1 to 64 characters, digits and dots, no component empty (so never "." or ".."). Nothing
// else may go into an address's path.
bool isValidUid(const QString &uid);

// A value that is safe to match as a whole: not empty, at most 64 characters, printable, and
// without the wildcards "*" and "?" or a backslash (the multi-value separator), which would make
// a QIDO-RS query match more than that value.
bool isExactMatchValue(const QString &value);

} // namespace mirelo::server::archive

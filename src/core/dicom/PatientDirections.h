// PatientDirections: the labels of a picture's edges, from where the patient lies in it: Image
// Orientation (Patient) when the object has it, else Patient Orientation. A direction in the
// patient's axes becomes up to three letters, strongest first, of R/L (patient's right, left),
// A/P (front, back), H/F (head, feet); in French D/G, A/P, H/P. An oblique direction names each
// axis whose share is at least kObliqueShare. A value; any thread.
#pragma once

#include <QPointF>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace mirelo {

class DicomSlice;

class PatientDirections {
public:
    // About 17 degrees off an axis: under it the picture reads as straight along that axis.
    static constexpr double kObliqueShare = 0.3;

    PatientDirections() = default;
    static PatientDirections of(const DicomSlice &slice);
    static PatientDirections fromCosines(const std::array<double, 6> &cosines);
    // The two values of Patient Orientation (rows', columns').
    static PatientDirections fromLetters(const QStringList &rowAndColumn);

    bool isKnown() const { return m_cosines.has_value() || !m_letters.isEmpty(); }
    // The label of the patient direction along pictureDirection (in the picture's pixels: x
    // towards higher columns, y towards higher rows); empty when unknown.
    QString labelToward(const QPointF &pictureDirection, bool french) const;

    // The letters of a direction in the patient's axes (x left, y back, z head).
    static QString lettersOf(double x, double y, double z);
    // The opposite of a label in letters ("LH" -> "RF").
    static QString opposite(const QString &letters);
    // English letters to the French ones (R -> D, L -> G, F -> P).
    static QString inFrench(const QString &letters);

private:
    std::optional<std::array<double, 6>> m_cosines;
    QStringList m_letters;
};

} // namespace mirelo

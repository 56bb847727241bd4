/*
 * Turns a direction in the picture into patient letters. An object holds either six direction
 * cosines or two ready-made letter labels, and stays unknown when it has neither. With cosines,
 * labelToward() projects the direction into the patient's axes and lets lettersOf() name it; with
 * letters it picks the row or column label, or its opposite.
 */
#include "dicom/PatientDirections.h"

#include "dicom/DicomSlice.h"

#include <algorithm>
#include <cmath>

namespace mirelo {

using namespace Qt::StringLiterals;

PatientDirections PatientDirections::of(const DicomSlice &slice) {
    if (slice.imageOrientation)
        return fromCosines(*slice.imageOrientation);
    return fromLetters(slice.patientOrientation);
}

PatientDirections PatientDirections::fromCosines(const std::array<double, 6> &cosines) {
    PatientDirections d;
    d.m_cosines = cosines;
    return d;
}

PatientDirections PatientDirections::fromLetters(const QStringList &rowAndColumn) {
    PatientDirections d;
    // Both labels are needed: a missing or empty one leaves the object unknown, and labelToward()
    // then returns an empty string.
    if (rowAndColumn.size() == 2 && !rowAndColumn.at(0).isEmpty() && !rowAndColumn.at(1).isEmpty())
        d.m_letters = rowAndColumn;
    return d;
}

QString PatientDirections::lettersOf(double x, double y, double z) {
    struct Axis {
        double share;
        QChar letter;
    };
    std::array<Axis, 3> axes{Axis{std::abs(x), x < 0 ? u'R' : u'L'}, Axis{std::abs(y), y < 0 ? u'A' : u'P'},
                             Axis{std::abs(z), z < 0 ? u'F' : u'H'}};
    const double norm = std::hypot(x, y, z);
    // Written as a negation so that a NaN norm is refused along with a zero one.
    if (!(norm > 0))
        return {};
    // The stable sort keeps the order x, y, z among equal shares, so (0.7, 0.7, 0) reads "LP".
    std::stable_sort(axes.begin(), axes.end(),
                     [](const Axis &a, const Axis &b) { return a.share > b.share; });
    QString out(axes[0].letter);
    // The strongest axis is named whatever its share. For (0.9, 0.4, 0.1) the norm is about 0.99:
    // y has a share of 0.40 and is added, z has 0.10 and is left out, giving "LP".
    for (int i = 1; i < 3; ++i)
        if (axes[i].share / norm >= kObliqueShare)
            out += axes[i].letter;
    return out;
}

QString PatientDirections::opposite(const QString &letters) {
    QString out;
    for (QChar c : letters) {
        switch (c.unicode()) {
        case 'L':
            out += u'R';
            break;
        case 'R':
            out += u'L';
            break;
        case 'A':
            out += u'P';
            break;
        case 'P':
            out += u'A';
            break;
        case 'H':
            out += u'F';
            break;
        case 'F':
            out += u'H';
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString PatientDirections::inFrench(const QString &letters) {
    QString out;
    for (QChar c : letters) {
        switch (c.unicode()) {
        case 'L':
            out += u'G';
            break; // gauche
        case 'R':
            out += u'D';
            break; // droite
        case 'F':
            out += u'P';
            break; // pieds
        default:
            out += c; // A, P, H: antérieur, postérieur, haut
        }
    }
    return out;
}

QString PatientDirections::labelToward(const QPointF &direction, bool french) const {
    QString letters;
    if (m_cosines) {
        const auto &c = *m_cosines;
        const double dx = direction.x(), dy = direction.y();
        // c[0..2] is the patient direction of increasing x, c[3..5] that of increasing y. With
        // cosines 1,0,0,0,1,0 the top edge (0, -1) becomes (0, -1, 0), hence "A".
        letters = lettersOf(dx * c[0] + dy * c[3], dx * c[1] + dy * c[4], dx * c[2] + dy * c[5]);
    } else if (!m_letters.isEmpty()) {
        // The turns are quarter turns: a screen edge lies along the rows or the columns.
        if (std::abs(direction.x()) >= std::abs(direction.y()))
            letters = direction.x() > 0 ? m_letters.at(0) : opposite(m_letters.at(0));
        else
            letters = direction.y() > 0 ? m_letters.at(1) : opposite(m_letters.at(1));
    }
    // Translation comes last because opposite() knows the English letters: it would return a
    // French "D" unchanged.
    return french ? inFrench(letters) : letters;
}

} // namespace mirelo

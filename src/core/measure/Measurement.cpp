/*
 * Computes lengths, angles, areas and hit distances from a measurement's points, and turns a
 * measurement into JSON and back. Lengths and angles scale their displacements first, so a spacing
 * acts before any trigonometry; an area is scaled at the end, and hit distances stay in pixels
 * throughout. Reading checks the kind, the number of coordinates and then each value, and one bad
 * value refuses the whole measurement.
 */
#include "measure/Measurement.h"

#include <QJsonArray>
#include <QLineF>

#include <cmath>
#include <numbers>

namespace mirelo {

using namespace Qt::StringLiterals;

namespace {

// A displacement in the picture's pixels, in millimetres when there is a spacing.
QPointF scaled(const QPointF &d, const std::optional<Measurement::Spacing> &spacing) {
    // With a column spacing of 0.5 and a row spacing of 1, a displacement of (10, 10) pixels
    // becomes (5, 10).
    return spacing ? QPointF(d.x() * spacing->column, d.y() * spacing->row) : d;
}

double distanceToSegment(const QPointF &p, const QPointF &a, const QPointF &b) {
    const QPointF ab = b - a;
    const double len2 = QPointF::dotProduct(ab, ab);
    // The nearest point's place along the segment, held to 0..1 so that beyond an end the distance
    // is to that end. A segment of no length takes t = 0, which avoids dividing by zero and
    // measures to a.
    const double t = len2 > 0 ? std::clamp(QPointF::dotProduct(p - a, ab) / len2, 0.0, 1.0) : 0.0;
    return QLineF(p, a + t * ab).length();
}

} // namespace

int Measurement::pointCount(Kind kind) {
    switch (kind) {
    case Kind::Length:
    case Kind::Ellipse:
    case Kind::Rectangle:
        return 2;
    case Kind::Angle:
        return 3;
    case Kind::Cobb:
        return 4;
    }
    return 2;
}

QRectF Measurement::box() const {
    if (points.size() < 2)
        return {};
    // The two corners may come in any order; regionArea and distanceTo need a width and height
    // that are not negative.
    return QRectF(points.at(0), points.at(1)).normalized();
}

double Measurement::length(const QPointF &a, const QPointF &b, const std::optional<Spacing> &spacing) {
    const QPointF d = scaled(b - a, spacing);
    return std::hypot(d.x(), d.y());
}

std::optional<double> Measurement::angleDegrees(const QPointF &a, const QPointF &vertex, const QPointF &b,
                                                const std::optional<Spacing> &spacing) {
    // With a spacing of 0.5 by 1, the rays (10, 0) and (10, 10) become (5, 0) and (5, 10): cross
    // is 50, dot is 25, and the angle is about 63.4 degrees where unscaled pixels would give 45.
    const QPointF u = scaled(a - vertex, spacing), v = scaled(b - vertex, spacing);
    if ((u.x() == 0 && u.y() == 0) || (v.x() == 0 && v.y() == 0))
        return std::nullopt;
    // atan2 of the cross and dot products: exact near 0 and 180 degrees, where acos is not.
    const double cross = u.x() * v.y() - u.y() * v.x();
    const double dot = QPointF::dotProduct(u, v);
    return std::abs(std::atan2(cross, dot)) * 180.0 / std::numbers::pi;
}

std::optional<double> Measurement::lineAngleDegrees(const QPointF &a1, const QPointF &a2, const QPointF &b1,
                                                    const QPointF &b2,
                                                    const std::optional<Spacing> &spacing) {
    const QPointF u = scaled(a2 - a1, spacing), v = scaled(b2 - b1, spacing);
    if ((u.x() == 0 && u.y() == 0) || (v.x() == 0 && v.y() == 0))
        return std::nullopt;
    // Both signs are dropped below, so swapping a line's ends changes nothing: (1, 0) against (-1,
    // 1) gives cross 1 and dot -1, hence 45 degrees, not 135.
    const double cross = u.x() * v.y() - u.y() * v.x();
    const double dot = QPointF::dotProduct(u, v);
    // Lines, not rays: the angle between them is at most 90 degrees.
    return std::atan2(std::abs(cross), std::abs(dot)) * 180.0 / std::numbers::pi;
}

double Measurement::regionArea(const std::optional<Spacing> &spacing) const {
    const QRectF b = box();
    double area = b.width() * b.height();
    if (kind == Kind::Ellipse)
        area *= std::numbers::pi / 4;
    // A 10 by 4 ellipse covers about 31.4 px², which a spacing of 0.5 by 0.5 turns into 7.85 mm².
    if (spacing)
        area *= spacing->column * spacing->row;
    return area;
}

double Measurement::distanceTo(const QPointF &p) const {
    if (points.isEmpty())
        return std::numeric_limits<double>::infinity();
    if (isRegion() && points.size() >= 2) {
        const QRectF b = box();
        if (kind == Kind::Rectangle) {
            return std::min({distanceToSegment(p, b.topLeft(), b.topRight()),
                             distanceToSegment(p, b.topRight(), b.bottomRight()),
                             distanceToSegment(p, b.bottomRight(), b.bottomLeft()),
                             distanceToSegment(p, b.bottomLeft(), b.topLeft())});
        }
        // Near enough for a finger: the distance to the outline along the ray from the centre.
        const QPointF c = b.center();
        const double ax = b.width() / 2, ay = b.height() / 2;
        const QPointF d = p - c;
        // A flat box has no usable half-axes to divide by; its outline has shrunk to a segment,
        // which is its diagonal.
        if (ax <= 0 || ay <= 0)
            return distanceToSegment(p, b.topLeft(), b.bottomRight());
        // r is 1 on the outline, so dividing d by it lands there: with half-axes 10 and 5 and d =
        // (20, 0), r is 2, the outline is met at (10, 0) and the distance is 10.
        const double r = std::hypot(d.x() / ax, d.y() / ay);
        // At the centre there is no ray to follow; the nearest outline is at the end of the
        // shorter half-axis.
        if (r == 0)
            return std::min(ax, ay);
        const QPointF onOutline = c + d / r;
        return QLineF(p, onOutline).length();
    }
    // Starting from the first point also answers for a figure that has only one point so far.
    double best = QLineF(p, points.first()).length();
    for (qsizetype i = 1; i < points.size(); ++i) {
        // A Cobb angle's two lines are not joined.
        if (kind == Kind::Cobb && i == 2)
            continue;
        best = std::min(best, distanceToSegment(p, points.at(i - 1), points.at(i)));
    }
    return best;
}

// These words go into the saved form and are matched exactly on reading, so changing one makes
// fromJson refuse what was saved under it.
QString Measurement::kindName(Kind kind) {
    switch (kind) {
    case Kind::Length:
        return u"length"_s;
    case Kind::Ellipse:
        return u"ellipse"_s;
    case Kind::Rectangle:
        return u"rectangle"_s;
    case Kind::Angle:
        return u"angle"_s;
    case Kind::Cobb:
        return u"cobb"_s;
    }
    return {};
}

std::optional<Measurement::Kind> Measurement::kindFromName(const QString &name) {
    for (Kind k : {Kind::Length, Kind::Ellipse, Kind::Rectangle, Kind::Angle, Kind::Cobb})
        if (kindName(k) == name)
            return k;
    return std::nullopt;
}

QJsonObject Measurement::toJson() const {
    QJsonArray coordinates;
    for (const QPointF &p : points)
        coordinates << p.x() << p.y();
    return {{u"kind"_s, kindName(kind)}, {u"points"_s, coordinates}};
}

std::optional<Measurement> Measurement::fromJson(const QJsonObject &object, double bound) {
    const std::optional<Kind> kind = kindFromName(object.value(u"kind"_s).toString());
    const QJsonArray coordinates = object.value(u"points"_s).toArray();
    if (!kind || coordinates.size() != 2 * pointCount(*kind))
        return std::nullopt;
    Measurement m;
    m.kind = *kind;
    for (qsizetype i = 0; i + 1 < coordinates.size(); i += 2) {
        const QJsonValue x = coordinates.at(i), y = coordinates.at(i + 1);
        if (!x.isDouble() || !y.isDouble())
            return std::nullopt;
        const QPointF p(x.toDouble(), y.toDouble());
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()) || std::abs(p.x()) > bound ||
            std::abs(p.y()) > bound)
            return std::nullopt;
        m.points << p;
    }
    return m;
}

} // namespace mirelo

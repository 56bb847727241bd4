// Measurement: one measurement placed on a picture (a length, an ellipse or rectangle region, an
// angle at a vertex, a Cobb angle between two lines), its points in the picture's pixels (x to
// the right, y down, pixel (i, j) covering [i, i + 1) x [j, j + 1)), and the geometry of its
// figures: lengths and angles in millimetres' space when the picture has a pixel spacing, so an
// angle stays true on pixels that are not square. A plain value; any thread may read it.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>

namespace mirelo {

class Measurement {
public:
    enum class Kind { Length, Ellipse, Rectangle, Angle, Cobb };

    Kind kind = Kind::Length;
    QList<QPointF> points;

    // How many points make the measurement whole: 2 for a length and the regions (the corners of
    // the region's bounding box), 3 for an angle (an end, the vertex, the other end), 4 for a Cobb
    // angle (the ends of one line, then of the other).
    static int pointCount(Kind kind);
    bool isComplete() const { return points.size() == pointCount(kind); }
    bool isRegion() const { return kind == Kind::Ellipse || kind == Kind::Rectangle; }
    // The bounding box of a region, in the picture's pixels.
    QRectF box() const;

    // Spacing between pixel centres in millimetres: columns (x) and rows (y); none when the
    // picture has no spacing, and lengths are then in pixels.
    struct Spacing {
        double column = 0;
        double row = 0;
    };
    // The length of a segment.
    static double length(const QPointF &a, const QPointF &b, const std::optional<Spacing> &spacing);
    // The angle at vertex between the rays to a and b, 0 to 180 degrees; none when a ray is empty.
    static std::optional<double> angleDegrees(const QPointF &a, const QPointF &vertex, const QPointF &b,
                                              const std::optional<Spacing> &spacing);
    // The angle between the line through a1 and a2 and the line through b1 and b2, 0 to 90
    // degrees (the order of each line's ends does not matter); none when a line is a point.
    static std::optional<double> lineAngleDegrees(const QPointF &a1, const QPointF &a2, const QPointF &b1,
                                                  const QPointF &b2, const std::optional<Spacing> &spacing);
    // The area of the region as drawn (the ellipse inscribed in the box, or the box), in mm² with
    // a spacing, else in px².
    double regionArea(const std::optional<Spacing> &spacing) const;

    // How far p lies from the figure, in the picture's pixels: from a region's outline, from the
    // segments otherwise (what a press on the figure must come near to pick it).
    double distanceTo(const QPointF &p) const;

    // Saved form: {"kind": "ellipse", "points": [x0, y0, x1, y1, ...]}.
    QJsonObject toJson() const;
    // None for anything else than a whole measurement with finite points inside bound (a
    // picture's largest side, so that a damaged file cannot place points anywhere).
    static std::optional<Measurement> fromJson(const QJsonObject &object, double bound);

    static QString kindName(Kind kind);
    static std::optional<Kind> kindFromName(const QString &name);

    bool operator==(const Measurement &) const = default;
};

} // namespace mirelo

#include "components/MeasurementLayer.h"

#include "components/ZoomableImage.h"
#include "skins/Palette.h"
#include "utils/WidgetStyle.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace mirelo {

using namespace Qt::StringLiterals;

namespace {
constexpr qreal kEndRadius = 5;
// From the area's edge and inside a label's plate, in layout pixels of the device class.
qreal edgeMargin() {
    return 6 * WidgetStyle::deviceScale();
}
qreal padding() {
    return 4 * WidgetStyle::deviceScale();
}
} // namespace

MeasurementLayer::MeasurementLayer(ZoomableImage *image, QWidget *container)
    : QWidget(container)
    , m_image(image) {
    Q_ASSERT(image && container);
    setObjectName(u"GRP_Measurements"_s);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(container->rect());
    container->installEventFilter(this);
    connect(image, &ZoomableImage::transformChanged, this, qOverload<>(&QWidget::update));
}

MeasurementLayer::~MeasurementLayer() = default;

void MeasurementLayer::setItems(const QList<Item> &items) {
    m_items = items;
    update();
}

void MeasurementLayer::setPending(const std::optional<Measurement> &pending) {
    if (pending == m_pending)
        return;
    m_pending = pending;
    update();
}

void MeasurementLayer::setEdgeLabels(const std::array<QString, 4> &labels) {
    if (labels == m_edges)
        return;
    m_edges = labels;
    update();
}

void MeasurementLayer::setBottomInset(int pixels) {
    if (pixels == m_bottomInset)
        return;
    m_bottomInset = qMax(0, pixels);
    update();
}

QFont MeasurementLayer::labelFont() const {
    // As the overlay's texts: the system's text size, half as large again on the large tablets.
    QFont f = font();
    if (f.pointSizeF() > 0)
        f.setPointSizeF(qMax(9.0, f.pointSizeF() * 0.9) * WidgetStyle::deviceScale());
    else if (f.pixelSize() > 0)
        f.setPixelSize(qRound(f.pixelSize() * WidgetStyle::deviceScale()));
    return f;
}

QRectF MeasurementLayer::edgeLabelRect(int edge) const {
    if (edge < 0 || edge > 3 || m_edges[edge].isEmpty())
        return {};
    QFont f = labelFont();
    f.setBold(true);
    const QFontMetricsF fm(f);
    const QSizeF size(fm.horizontalAdvance(m_edges[edge]) + 2 * padding(), fm.height() + padding());
    const qreal bottom = height() - m_bottomInset;
    const QPointF centre = edge == 0   ? QPointF(edgeMargin() + size.width() / 2, bottom / 2)
                           : edge == 1 ? QPointF(width() / 2.0, edgeMargin() + size.height() / 2)
                           : edge == 2 ? QPointF(width() - edgeMargin() - size.width() / 2, bottom / 2)
                                       : QPointF(width() / 2.0, bottom - edgeMargin() - size.height() / 2);
    return QRectF(centre - QPointF(size.width() / 2, size.height() / 2), size);
}

QRectF MeasurementLayer::labelRectFor(const Measurement &m, const QString &label,
                                      const QList<QRectF> &taken) const {
    if (label.isEmpty() || m.points.isEmpty())
        return {};
    const QFontMetricsF fm(labelFont());
    const QStringList lines = label.split(u'\n');
    qreal w = 0;
    for (const QString &line : lines)
        w = qMax(w, fm.horizontalAdvance(line));
    const QSizeF size(w + 2 * padding(), fm.height() * lines.size() + 2 * padding());
    const QRectF room(0, 0, width(), height() - m_bottomInset);
    const auto pushedInside = [&](QPointF corner) {
        corner.setX(qBound(0.0, corner.x(), qMax(0.0, room.width() - size.width())));
        corner.setY(qBound(0.0, corner.y(), qMax(0.0, room.height() - size.height())));
        return QRectF(corner, size);
    };
    const auto free = [&](const QRectF &r) {
        return std::none_of(taken.cbegin(), taken.cend(), [&](const QRectF &t) { return t.intersects(r); });
    };
    // The places the label may take, best first; the first is where it goes when none is free.
    QList<QPointF> places;
    if (m.isRegion()) {
        // To the right of the region, level with its top; else to its left, under it, over it;
        // where none has room, to the right, pushed inside.
        const QRectF r = QRectF(m_image->containerPointOf(m.box().topLeft()),
                                m_image->containerPointOf(m.box().bottomRight()))
                             .normalized();
        places = {{r.right() + 8, r.top()},
                  {r.left() - 8 - size.width(), r.top()},
                  {r.center().x() - size.width() / 2, r.bottom() + 8},
                  {r.center().x() - size.width() / 2, r.top() - 8 - size.height()}};
        for (qsizetype i = 0; i < places.size(); ++i) {
            QPointF place = places.at(i);
            // Under or over may slide sideways to stay inside.
            if (i >= 2)
                place.setX(qBound(0.0, place.x(), qMax(0.0, room.width() - size.width())));
            if (room.contains(QRectF(place, size)) && free(QRectF(place, size)))
                return QRectF(place, size);
        }
    } else if (m.kind == Measurement::Kind::Angle) {
        // At the vertex, on the side away from the two rays.
        const QPointF vertex = m_image->containerPointOf(m.points.at(1));
        const QPointF a = m_image->containerPointOf(m.points.at(0)) - vertex;
        const QPointF b = m_image->containerPointOf(m.points.last()) - vertex;
        const QPointF out = -(a + b);
        places = {vertex +
                  QPointF(out.x() >= 0 ? 10 : -10 - size.width(), out.y() >= 0 ? 6 : -6 - size.height())};
    } else {
        // Beside the last point, away from the one before it.
        const QPointF last = m_image->containerPointOf(m.points.last());
        const QPointF away = last - m_image->containerPointOf(m.points.at(qMax(0, m.points.size() - 2)));
        places = {last +
                  QPointF(away.x() >= 0 ? 10 : -10 - size.width(), away.y() >= 0 ? 6 : -6 - size.height())};
    }
    // Every place pushed inside, then moved down or up by a label's height at a time until it
    // leaves the other labels clear: a label never covers another one's figures.
    const qreal step = size.height() + 2;
    const int steps = int(room.height() / step) + 1;
    for (int k = 0; k <= steps; ++k) {
        for (const QPointF &place : std::as_const(places)) {
            for (const int sign : {1, -1}) {
                const QRectF r = pushedInside(place + QPointF(0, sign * k * step));
                if (free(r))
                    return r;
                if (k == 0)
                    break;
            }
        }
    }
    return pushedInside(places.first());
}

QList<QRectF> MeasurementLayer::labelRects() const {
    // In the order the measurements were made: a new label finds its place around the older ones
    // and the patient's directions.
    QList<QRectF> rects;
    QList<QRectF> taken;
    for (int edge = 0; edge < 4; ++edge)
        if (const QRectF r = edgeLabelRect(edge); !r.isEmpty())
            taken << r.adjusted(-1, -1, 1, 1);
    rects.reserve(m_items.size());
    for (const Item &item : m_items) {
        const QRectF r = labelRectFor(item.measurement, item.label, taken);
        rects << r;
        if (!r.isEmpty())
            taken << r.adjusted(-1, -1, 1, 1);
    }
    return rects;
}

QRectF MeasurementLayer::labelRect(int index) const {
    if (index < 0 || index >= m_items.size())
        return {};
    return labelRects().at(index);
}

// The figure's outline and points, in the container's coordinates.
QPainterPath MeasurementLayer::figurePath(const Measurement &m) const {
    QPainterPath path;
    QList<QPointF> points;
    points.reserve(m.points.size());
    for (const QPointF &p : m.points)
        points << m_image->containerPointOf(p);
    if (m.isRegion()) {
        if (points.size() >= 2) {
            const QRectF r = QRectF(points.at(0), points.at(1)).normalized();
            if (m.kind == Measurement::Kind::Ellipse)
                path.addEllipse(r);
            else
                path.addRect(r);
        } else {
            path.addEllipse(points.first(), kEndRadius, kEndRadius);
        }
        return path;
    }
    for (qsizetype i = 0; i < points.size(); ++i) {
        // A Cobb angle's two lines are not joined.
        if (i == 0 || (m.kind == Measurement::Kind::Cobb && i == 2))
            path.moveTo(points.at(i));
        else
            path.lineTo(points.at(i));
    }
    for (const QPointF &p : std::as_const(points))
        path.addEllipse(p, kEndRadius, kEndRadius);
    return path;
}

void MeasurementLayer::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Only what can be seen: a zoomed picture leaves most figures outside, and their labels with
    // them. All figures are one path, stroked twice (outline, then line).
    const QRectF visible = QRectF(rect()).adjusted(-8, -8, 8, 8);
    QPainterPath figures;
    QList<qsizetype> shown;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i).measurement.points.isEmpty())
            continue;
        const QPainterPath path = figurePath(m_items.at(i).measurement);
        if (!path.controlPointRect().intersects(visible))
            continue;
        if (!m_items.at(i).measurement.isRegion() || m_items.at(i).measurement.points.size() < 2)
            figures.addPath(path);
        shown << i;
    }
    const QPainterPath pending =
        m_pending && !m_pending->points.isEmpty() ? figurePath(*m_pending) : QPainterPath();
    // Regions, the many large figures, are drawn as rings of hairlines: the raster engine's
    // hairline path is several times faster than its stroker for wide pens, which would make
    // panning over many regions miss frames. The others go through the stroker.
    const auto hairlines = [&](const QColor &colour, std::initializer_list<qreal> offsets) {
        painter.setPen(QPen(colour, 0));
        painter.setBrush(Qt::NoBrush);
        for (qsizetype i : std::as_const(shown)) {
            const Measurement &m = m_items.at(i).measurement;
            if (!m.isRegion() || m.points.size() < 2)
                continue;
            const QRectF r =
                QRectF(m_image->containerPointOf(m.points.at(0)), m_image->containerPointOf(m.points.at(1)))
                    .normalized();
            for (qreal o : offsets) {
                if (m.kind == Measurement::Kind::Ellipse)
                    painter.drawEllipse(r.adjusted(-o, -o, o, o));
                else
                    painter.drawRect(r.adjusted(-o, -o, o, o));
            }
        }
    };
    hairlines(Palette::color(Palette::measureOutline), {-1.5, 1.5});
    hairlines(Palette::color(Palette::measureLine), {-0.5, 0, 0.5});
    for (const auto &[colour, width] : {std::pair{Palette::color(Palette::measureOutline), 4.0},
                                        std::pair{Palette::color(Palette::measureLine), 2.0}}) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(figures);
        painter.setPen(QPen(colour, width, Qt::DashLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(pending);
    }

    // The labels keep their size at every zoom: each is drawn once into a picture of its own and
    // then only placed, so that a pan paints no text.
    const QFont f = labelFont();
    const qreal dpr = painter.device()->devicePixelRatioF();
    const QList<QRectF> plates = labelRects();
    for (qsizetype i : std::as_const(shown)) {
        const Item &item = m_items.at(i);
        const QRectF plate = plates.at(i);
        if (plate.isEmpty())
            continue;
        // On whole device pixels: the picture is not resampled.
        const QPointF corner = QPointF((plate.topLeft() * dpr).toPoint()) / dpr;
        painter.drawPixmap(corner, labelPicture(item.label, plate.size(), dpr));
    }
    painter.setFont(f);

    QFont bold = f;
    bold.setBold(true);
    painter.setFont(bold);
    for (int edge = 0; edge < 4; ++edge) {
        const QRectF plate = edgeLabelRect(edge);
        if (plate.isEmpty())
            continue;
        painter.setPen(Qt::NoPen);
        painter.setBrush(Palette::color(Palette::overlayPlate));
        painter.drawRoundedRect(plate, 3, 3);
        painter.setPen(Palette::color(Palette::white));
        painter.drawText(plate, Qt::AlignCenter, m_edges[edge]);
    }
}

QPixmap MeasurementLayer::labelPicture(const QString &label, const QSizeF &size, qreal dpr) const {
    const QString key = label + u'\x1f' + QString::number(dpr) + u'\x1f' + labelFont().toString();
    if (const auto it = m_labelPictures.constFind(key); it != m_labelPictures.constEnd())
        return it.value();
    QPixmap picture((size * dpr).toSize());
    picture.setDevicePixelRatio(dpr);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Palette::color(Palette::overlayPlate));
    p.drawRoundedRect(QRectF(QPointF(), size), 3, 3);
    p.setPen(Palette::color(Palette::measureLine));
    const QFont f = labelFont();
    p.setFont(f);
    const QFontMetricsF fm(f);
    const QStringList lines = label.split(u'\n');
    for (qsizetype k = 0; k < lines.size(); ++k)
        p.drawText(QRectF(padding(), padding() + k * fm.height(), size.width() - 2 * padding(), fm.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, lines.at(k));
    p.end();
    // The labels of the measurements on screen, and a few more: a new image brings new ones.
    if (m_labelPictures.size() > 4 * qMax<qsizetype>(16, m_items.size()))
        m_labelPictures.clear();
    m_labelPictures.insert(key, picture);
    return picture;
}

bool MeasurementLayer::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

} // namespace mirelo

#include "components/MeasurementLayer.h"

#include "components/ZoomableImage.h"
#include "skins/Palette.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace mirelo {

using namespace Qt::StringLiterals;

namespace {
constexpr qreal kEndRadius = 5;
constexpr qreal kEdgeMargin = 6;
constexpr qreal kPadding = 4;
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
    QFont f = font();
    if (f.pointSizeF() > 0)
        f.setPointSizeF(qMax(9.0, f.pointSizeF() * 0.9));
    return f;
}

QRectF MeasurementLayer::edgeLabelRect(int edge) const {
    if (edge < 0 || edge > 3 || m_edges[edge].isEmpty())
        return {};
    QFont f = labelFont();
    f.setBold(true);
    const QFontMetricsF fm(f);
    const QSizeF size(fm.horizontalAdvance(m_edges[edge]) + 2 * kPadding, fm.height() + kPadding);
    const qreal bottom = height() - m_bottomInset;
    const QPointF centre = edge == 0   ? QPointF(kEdgeMargin + size.width() / 2, bottom / 2)
                           : edge == 1 ? QPointF(width() / 2.0, kEdgeMargin + size.height() / 2)
                           : edge == 2 ? QPointF(width() - kEdgeMargin - size.width() / 2, bottom / 2)
                                       : QPointF(width() / 2.0, bottom - kEdgeMargin - size.height() / 2);
    return QRectF(centre - QPointF(size.width() / 2, size.height() / 2), size);
}

QRectF MeasurementLayer::labelRectFor(const Measurement &m, const QString &label) const {
    if (label.isEmpty() || m.points.isEmpty())
        return {};
    const QFontMetricsF fm(labelFont());
    const QStringList lines = label.split(u'\n');
    qreal w = 0;
    for (const QString &line : lines)
        w = qMax(w, fm.horizontalAdvance(line));
    const QSizeF size(w + 2 * kPadding, fm.height() * lines.size() + 2 * kPadding);
    QPointF corner;
    if (m.isRegion()) {
        // To the right of the region, level with its top; to its left when there is no room.
        const QRectF r = QRectF(m_image->containerPointOf(m.box().topLeft()),
                                m_image->containerPointOf(m.box().bottomRight()))
                             .normalized();
        corner = QPointF(r.right() + 8, r.top());
        if (corner.x() + size.width() > width())
            corner.setX(r.left() - 8 - size.width());
    } else {
        // Beside the last point, away from the one before it.
        const QPointF last = m_image->containerPointOf(m.points.last());
        const QPointF before = m_image->containerPointOf(m.points.at(qMax(0, m.points.size() - 2)));
        const QPointF away =
            m.kind == Measurement::Kind::Angle ? m_image->containerPointOf(m.points.at(1)) : last - before;
        if (m.kind == Measurement::Kind::Angle) {
            // At the vertex, on the side away from the two rays.
            const QPointF a = m_image->containerPointOf(m.points.at(0)) - away;
            const QPointF b = last - away;
            const QPointF out = -(a + b);
            corner =
                away + QPointF(out.x() >= 0 ? 10 : -10 - size.width(), out.y() >= 0 ? 6 : -6 - size.height());
        } else {
            corner = last +
                     QPointF(away.x() >= 0 ? 10 : -10 - size.width(), away.y() >= 0 ? 6 : -6 - size.height());
        }
    }
    corner.setX(qBound(0.0, corner.x(), qMax(0.0, width() - size.width())));
    corner.setY(qBound(0.0, corner.y(), qMax(0.0, height() - m_bottomInset - size.height())));
    return QRectF(corner, size);
}

QRectF MeasurementLayer::labelRect(int index) const {
    if (index < 0 || index >= m_items.size())
        return {};
    return labelRectFor(m_items.at(index).measurement, m_items.at(index).label);
}

void MeasurementLayer::paintFigure(QPainter &painter, const Measurement &m, bool pending) const {
    QList<QPointF> points;
    points.reserve(m.points.size());
    for (const QPointF &p : m.points)
        points << m_image->containerPointOf(p);
    for (const auto &[colour, width] : {std::pair{Palette::color(Palette::measureOutline), 4.0},
                                        std::pair{Palette::color(Palette::measureLine), 2.0}}) {
        painter.setPen(
            QPen(colour, width, pending ? Qt::DashLine : Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        if (m.isRegion()) {
            if (points.size() >= 2) {
                const QRectF r = QRectF(points.at(0), points.at(1)).normalized();
                if (m.kind == Measurement::Kind::Ellipse)
                    painter.drawEllipse(r);
                else
                    painter.drawRect(r);
            } else {
                painter.drawEllipse(points.first(), kEndRadius, kEndRadius);
            }
            continue;
        }
        for (qsizetype i = 1; i < points.size(); ++i) {
            if (m.kind == Measurement::Kind::Cobb && i == 2)
                continue; // two lines, not joined
            painter.drawLine(points.at(i - 1), points.at(i));
        }
        for (const QPointF &p : std::as_const(points))
            painter.drawEllipse(p, kEndRadius, kEndRadius);
    }
}

void MeasurementLayer::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const Item &item : std::as_const(m_items))
        if (!item.measurement.points.isEmpty())
            paintFigure(painter, item.measurement, false);
    if (m_pending && !m_pending->points.isEmpty())
        paintFigure(painter, *m_pending, true);

    const QFont f = labelFont();
    painter.setFont(f);
    const QFontMetricsF fm(f);
    for (const Item &item : std::as_const(m_items)) {
        const QRectF plate = labelRectFor(item.measurement, item.label);
        if (plate.isEmpty())
            continue;
        painter.setPen(Qt::NoPen);
        painter.setBrush(Palette::color(Palette::overlayPlate));
        painter.drawRoundedRect(plate, 3, 3);
        painter.setPen(Palette::color(Palette::measureLine));
        const QStringList lines = item.label.split(u'\n');
        for (qsizetype i = 0; i < lines.size(); ++i)
            painter.drawText(QRectF(plate.x() + kPadding, plate.y() + kPadding + i * fm.height(),
                                    plate.width() - 2 * kPadding, fm.height()),
                             Qt::AlignLeft | Qt::AlignVCenter, lines.at(i));
    }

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

bool MeasurementLayer::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

} // namespace mirelo

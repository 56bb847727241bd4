// MeasurementLayer: what is drawn over the picture of the series viewer in the picture's own
// places: the measurements of the image on screen (lengths, regions, angles) with their figures,
// the one being placed, and the patient-direction labels at the middle of the four edges of the
// image area. Figures follow the zoom, the pan and the turn of the picture (ZoomableImage's
// mapping); lines and texts keep their thickness and size at every zoom. Covers its container;
// pointer input goes through it. UI thread only.
#pragma once

#include "measure/Measurement.h"

#include <QHash>
#include <QPainterPath>
#include <QPixmap>
#include <QWidget>

#include <array>
#include <optional>

namespace mirelo {

class ZoomableImage;

class MeasurementLayer : public QWidget {
    Q_OBJECT
public:
    struct Item {
        Measurement measurement;
        QString label; // lines separated by '\n'; empty for none
    };

    MeasurementLayer(ZoomableImage *image, QWidget *container);
    ~MeasurementLayer() override;

    void setItems(const QList<Item> &items);
    QList<Item> items() const { return m_items; }
    // A measurement being placed (fewer points than whole, or a region being dragged).
    void setPending(const std::optional<Measurement> &pending);
    std::optional<Measurement> pending() const { return m_pending; }

    // The labels of the left, top, right and bottom edges; empty texts draw nothing.
    void setEdgeLabels(const std::array<QString, 4> &labels);
    std::array<QString, 4> edgeLabels() const { return m_edges; }
    // Where an edge's label is drawn (index as in setEdgeLabels); empty when it has none.
    QRectF edgeLabelRect(int edge) const;
    // Where the label of item index is drawn; empty when it has none. No label covers another.
    QRectF labelRect(int index) const;

    // Room kept free at the bottom (a tool strip over the image), in pixels.
    void setBottomInset(int pixels);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPainterPath figurePath(const Measurement &m) const;
    // The place of a label clear of the labels placed before it (taken), when there is one.
    QRectF labelRectFor(const Measurement &m, const QString &label, const QList<QRectF> &taken) const;
    // The places of all the labels, in the items' order.
    QList<QRectF> labelRects() const;
    QFont labelFont() const;
    QPixmap labelPicture(const QString &label, const QSizeF &size, qreal dpr) const;

    ZoomableImage *m_image;
    QList<Item> m_items;
    std::optional<Measurement> m_pending;
    std::array<QString, 4> m_edges;
    int m_bottomInset = 0;
    mutable QHash<QString, QPixmap> m_labelPictures;
};

} // namespace mirelo

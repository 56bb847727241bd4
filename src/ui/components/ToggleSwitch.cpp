#include "components/ToggleSwitch.h"

#include <QPainter>
#include <QPainterPath>

namespace mirelo {

ToggleSwitch::ToggleSwitch(QWidget *parent)
    : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::toggled, this, qOverload<>(&QWidget::update));
}

QSize ToggleSwitch::sizeHint() const {
    return QSize(96, 36);
}

void ToggleSwitch::setLabels(const QString &on, const QString &off) {
    m_on = on;
    m_off = off;
    update();
}

void ToggleSwitch::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal radius = r.height() / 2;
    QLinearGradient track(r.topLeft(), r.bottomLeft());
    if (isChecked()) {
        track.setColorAt(0, QColor(0x2f, 0x7d, 0xb8));
        track.setColorAt(1, QColor(0x4f, 0xa3, 0xde));
    } else {
        track.setColorAt(0, QColor(0xb9, 0xbd, 0xc2));
        track.setColorAt(1, QColor(0xdc, 0xdf, 0xe2));
    }
    p.setPen(QPen(QColor(0x4a, 0x4e, 0x54), 1.2));
    p.setBrush(track);
    p.drawRoundedRect(r, radius, radius);

    QFont f = font();
    f.setPixelSize(qMax(10, int(r.height() * 0.42)));
    f.setBold(true);
    p.setFont(f);
    const QRectF knob = isChecked() ? QRectF(r.right() - r.height(), r.top(), r.height(), r.height())
                                    : QRectF(r.left(), r.top(), r.height(), r.height());
    const QRectF textArea = isChecked()
                                ? QRectF(r.left(), r.top(), r.width() - r.height(), r.height())
                                : QRectF(r.left() + r.height(), r.top(), r.width() - r.height(), r.height());
    p.setPen(isChecked() ? Qt::white : QColor(0x4a, 0x4e, 0x54));
    p.drawText(textArea, Qt::AlignCenter, isChecked() ? m_on : m_off);

    QRadialGradient knobFill(knob.center() - QPointF(0, knob.height() / 5), knob.width() / 1.6);
    knobFill.setColorAt(0, Qt::white);
    knobFill.setColorAt(1, QColor(0xcf, 0xd3, 0xd8));
    p.setPen(QPen(QColor(0x5c, 0x61, 0x68), 1.2));
    p.setBrush(knobFill);
    p.drawEllipse(knob.adjusted(1.5, 1.5, -1.5, -1.5));
    if (!isEnabled()) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 120));
        p.drawRoundedRect(r, radius, radius);
    }
}

} // namespace mirelo

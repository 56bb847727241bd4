/*
 * Draws a checkable button as a rounded track with a round knob at one end and a label in the
 * space that is left. QAbstractButton keeps the checked state and handles the clicks; paintEvent()
 * derives the colours, the knob's side and the label from isChecked() each time, so there is no
 * position to keep in step. The knob jumps between the ends without animation.
 */
#include "components/ToggleSwitch.h"
#include "skins/Palette.h"

#include <QPainter>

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

// The size hint is constant, so longer labels do not widen the switch.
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
        track.setColorAt(0, Palette::color(Palette::switchOn));
        track.setColorAt(1, Palette::color(Palette::switchOnLight));
    } else {
        track.setColorAt(0, Palette::color(Palette::switchOff));
        track.setColorAt(1, Palette::color(Palette::switchOffLight));
    }
    p.setPen(QPen(Palette::color(Palette::switchEdge), 1.2));
    p.setBrush(track);
    p.drawRoundedRect(r, radius, radius);

    QFont f = font();
    // At the hinted height of 36 the track is 34 high and the text int(14.28) = 14 pixels; low
    // switches stop at 10.
    f.setPixelSize(qMax(10, int(r.height() * 0.42)));
    f.setBold(true);
    p.setFont(f);
    // The knob takes a square as high as the track, and the label gets the rest. At 96 x 36 the
    // track runs from x = 1 to 95: checked, the knob covers 61 to 95 and the label 1 to 61;
    // unchecked, the knob covers 1 to 35 and the label 35 to 95.
    const QRectF knob = isChecked() ? QRectF(r.right() - r.height(), r.top(), r.height(), r.height())
                                    : QRectF(r.left(), r.top(), r.height(), r.height());
    const QRectF textArea = isChecked()
                                ? QRectF(r.left(), r.top(), r.width() - r.height(), r.height())
                                : QRectF(r.left() + r.height(), r.top(), r.width() - r.height(), r.height());
    p.setPen(isChecked() ? Palette::color(Palette::white) : Palette::color(Palette::switchEdge));
    p.drawText(textArea, Qt::AlignCenter, isChecked() ? m_on : m_off);

    // The gradient starts a fifth of the height above the knob's centre, so the highlight sits
    // high and the lower edge gets the full shade.
    QRadialGradient knobFill(knob.center() - QPointF(0, knob.height() / 5), knob.width() / 1.6);
    knobFill.setColorAt(0, Qt::white);
    knobFill.setColorAt(1, Palette::color(Palette::switchKnobShade));
    p.setPen(QPen(Palette::color(Palette::switchKnobEdge), 1.2));
    p.setBrush(knobFill);
    p.drawEllipse(knob.adjusted(1.5, 1.5, -1.5, -1.5));
    if (!isEnabled()) {
        p.setPen(Qt::NoPen);
        p.setBrush(Palette::color(Palette::switchKnobPressed));
        p.drawRoundedRect(r, radius, radius);
    }
}

} // namespace mirelo

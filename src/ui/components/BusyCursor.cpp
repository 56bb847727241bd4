/*
 * Draws a ring of twelve fading spokes and turns it by advancing m_step from a timer. The show and
 * hide events start and stop that timer, and each tick only requests a repaint, so paintEvent()
 * derives the whole picture from the current step.
 */
#include "components/BusyCursor.h"

#include <QPainter>
#include <QTimer>

namespace mirelo {

namespace {
constexpr int kSpokes = 12;
}

BusyCursor::BusyCursor(QWidget *parent)
    : QWidget(parent)
    , m_timer(new QTimer(this))
    , m_color(0x80, 0x80, 0x80) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(sizeHint());
    m_timer->setInterval(80);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % kSpokes;
        update();
    });
}

void BusyCursor::setColor(const QColor &color) {
    m_color = color;
    update();
}

void BusyCursor::showEvent(QShowEvent *event) {
    m_timer->start();
    QWidget::showEvent(event);
}

void BusyCursor::hideEvent(QHideEvent *event) {
    m_timer->stop();
    QWidget::hideEvent(event);
}

void BusyCursor::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(width() / 2.0, height() / 2.0);
    const qreal r = qMin(width(), height()) / 2.0;
    for (int i = 0; i < kSpokes; ++i) {
        QColor c = m_color;
        // Spoke m_step gets the faintest alpha, 0.15, and the one before it 0.15 + 0.85 * 11 / 11
        // = 1. A full turn takes 12 * 80 = 960 ms.
        c.setAlphaF(0.15 + 0.85 * ((i + kSpokes - m_step) % kSpokes) / qreal(kSpokes - 1));
        p.setPen(QPen(c, qMax(2.0, r / 6), Qt::SolidLine, Qt::RoundCap));
        p.save();
        p.rotate(360.0 * i / kSpokes);
        p.drawLine(QPointF(0, -r * 0.45), QPointF(0, -r * 0.9));
        p.restore();
    }
}

} // namespace mirelo

/*
 * Paints the start-up picture, an SVG held in the application's resources, onto a black pixmap.
 * render() sizes the pixmap in device pixels, then draws into the rectangle that letterboxRect()
 * works out in logical ones.
 */
#include "shell/SplashScreen.h"

#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace mirelo {

using namespace Qt::StringLiterals;

QString SplashScreen::picturePath() {
    return u":/mirelo/splash.svg"_s;
}

QRect SplashScreen::letterboxRect(const QSize &picture, const QSize &area) {
    if (picture.isEmpty() || area.isEmpty())
        return QRect();
    // A 400x200 picture in a 300x600 area is fitted to 300x150 and lands at (0, 225).
    const QSize fitted = picture.scaled(area, Qt::KeepAspectRatio);
    return QRect(QPoint((area.width() - fitted.width()) / 2, (area.height() - fitted.height()) / 2), fitted);
}

QPixmap SplashScreen::render(const QSize &area, qreal dpr) {
    QPixmap pixmap(QSize(int(std::lround(area.width() * dpr)), int(std::lround(area.height() * dpr))));
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::black);
    QSvgRenderer svg(picturePath());
    if (svg.isValid()) {
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        svg.render(&p, QRectF(letterboxRect(svg.defaultSize(), area)));
    }
    return pixmap;
}

} // namespace mirelo

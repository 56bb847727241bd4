// SplashScreen: the start-up picture, shown for at least kMinimumMs, scaled "letterbox" (the
// whole picture visible with its proportions kept) on black.
#pragma once

#include <QPixmap>
#include <QRect>

namespace mirelo {

class SplashScreen {
public:
    static constexpr int kMinimumMs = 250;
    static QString picturePath();

    // Where a picture of size picture lands in an area: as large as fits, centred, proportions
    // kept (in area coordinates, pixels).
    static QRect letterboxRect(const QSize &picture, const QSize &area);
    // The splash for an area of logical size `area` at devicePixelRatio `dpr`.
    static QPixmap render(const QSize &area, qreal dpr);
};

} // namespace mirelo

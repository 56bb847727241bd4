// Icons: the pictures of the exam screens and of the settings screen, each drawn from one
// scalable source. An entry named icon<Name><dpi> is its picture for a screen of 160, 240 or 320 dpi
// (the layout is at 160 dpi, so the 240 entry has 1.5 device pixels per layout pixel); the image
// entries, the language pictures icon0 and icon1 are single pictures. UI thread only.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>

namespace mirelo {

class Icons {
public:
    // Edge of the icon<Name><dpi> entries, in layout pixels (device-independent pixels at 160 dpi).
    static constexpr int ICON_SIZE = 32;

    Icons() = delete;

    // Every entry name, icon families first, each family in the order 160, 240, 320.
    static QStringList names();
    static bool contains(const QString &name);

    // Natural size of an entry in layout pixels; an invalid size for an unknown name.
    static QSize defaultSize(const QString &name);

    // The entry drawn into size layout pixels for a screen of devicePixelRatio device pixels per
    // layout pixel: size x ratio device pixels, proportions kept and the picture centred. A null
    // pixmap, and a warning, for an unknown name.
    static QPixmap pixmap(const QString &name, const QSize &size, qreal devicePixelRatio = 1.0);
    // The entry at its natural size and density.
    static QPixmap pixmap(const QString &name);

    // The entry as an icon that draws itself from the scalable source at whatever size and ratio a
    // control asks for; the density suffix of an icon entry makes no difference here.
    static QIcon icon(const QString &name);

    // The density class of a screen: 160 below 200 dpi, 240 below 280 dpi, 320 above.
    static int densityClass(qreal dpi);
    // The entry of a family ("iconNext") for a screen of dpi dots per inch: "iconNext240" at 264 dpi.
    static QString forDensity(const QString &family, qreal dpi);

    static QPixmap iconNext160();
    static QPixmap iconNext240();
    static QPixmap iconNext320();
    static QPixmap iconBack160();
    static QPixmap iconBack240();
    static QPixmap iconBack320();
    static QPixmap iconReport160();
    static QPixmap iconReport240();
    static QPixmap iconReport320();
    static QPixmap icon3x3matrix160();
    static QPixmap icon3x3matrix240();
    static QPixmap icon3x3matrix320();
    static QPixmap iconZoomplus160();
    static QPixmap iconZoomplus240();
    static QPixmap iconZoomplus320();
    static QPixmap iconZoommoins160();
    static QPixmap iconZoommoins240();
    static QPixmap iconZoommoins320();
    static QPixmap iconTrash160();
    static QPixmap iconTrash240();
    static QPixmap iconTrash320();
    static QPixmap iconRecherche160();
    static QPixmap iconRecherche240();
    static QPixmap iconRecherche320();
    static QPixmap iconRefresh160();
    static QPixmap iconRefresh240();
    static QPixmap iconRefresh320();

    // Ribbon and maker's logo of the settings screen's action area (IMG_ruban, IMG_logoOstrel).
    static QPixmap imageRuban();
    static QPixmap imageOstrelTransparent();
    static QPixmap imageOstrelHalo();
    // Shown in the empty slots of a board: French when the locale chain starts with "fr_FR".
    static QPixmap imageNoMoreSeriesFR();
    static QPixmap imageNoMoreSeriesEN();
    // Pictures of the language list: 0 English, 1 French.
    static QPixmap icon0();
    static QPixmap icon1();
};

} // namespace mirelo

/*
 * Turns picture names into pixmaps and scalable icons drawn from SVG resources. A table built at
 * first use gives each name its SVG, natural size and ratio; asking for a picture by an unknown
 * name logs a warning and yields an empty result. Pixmaps all come from render, which draws
 * through paintSvg and keeps what it drew in the application-wide QPixmapCache, so this code
 * belongs on the GUI thread. Icons carry an engine that paints the enabled look straight from the
 * SVG and takes the dimmed one from render.
 */
#include "utils/Icons.h"

#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QLoggingCategory>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

#include <cmath>

// The resources of a static library are registered by hand: nothing else references them, so the
// linker would leave them out.
static void initIconResources() {
    // Q_INIT_RESOURCE declares an outside function, so it does not work inside a namespace: this
    // helper has to stay above the opening of mirelo.
    Q_INIT_RESOURCE(icons);
}

using namespace Qt::StringLiterals;

namespace mirelo {

Q_LOGGING_CATEGORY(lcIcons, "mirelo.icons")

namespace {

struct Entry {
    QString name;
    QString source; // resource path of the SVG
    QSize size;     // natural size, layout pixels; invalid: the SVG's own size
    qreal ratio;    // natural device pixels per layout pixel
};

// byName holds positions in entries, not pointers, because the list may move its elements while it
// grows.
struct Table {
    QList<Entry> entries;
    QHash<QString, qsizetype> byName;
};

// Built once, at the first call, and constant afterwards, so pointers to its entries stay valid
// until the program ends. The resources are registered first; the picture functions all pass
// through here before they open an SVG.
const Table &table() {
    static const Table t = [] {
        initIconResources();
        Table t;
        const auto add = [&t](const QString &name, const QString &file, QSize size, qreal ratio) {
            // The position is taken before the append, so it is that of the entry about to be
            // added. A name added twice would be listed twice, and lookups would find the later
            // one.
            t.byName.insert(name, t.entries.size());
            t.entries.append({name, u":/icons/"_s + file, size, ratio});
        };
        const std::pair<QString, QString> families[] = {
            {u"iconNext"_s, u"next.svg"_s},         {u"iconBack"_s, u"back.svg"_s},
            {u"iconReport"_s, u"report.svg"_s},     {u"icon3x3matrix"_s, u"3x3matrix.svg"_s},
            {u"iconZoomplus"_s, u"zoomplus.svg"_s}, {u"iconZoommoins"_s, u"zoommoins.svg"_s},
            {u"iconTrash"_s, u"trash.svg"_s},       {u"iconRecherche"_s, u"recherche.svg"_s},
            {u"iconRefresh"_s, u"refresh.svg"_s},
        };
        for (const auto &[family, file] : families) {
            // The three names of a family share one SVG and one layout size; only the ratio
            // differs: 160 gives 1, 240 gives 1.5 and 320 gives 2.
            for (int dpi : {160, 240, 320})
                add(family + QString::number(dpi), file, QSize(Icons::ICON_SIZE, Icons::ICON_SIZE),
                    dpi / 160.0);
        }
        // An empty {} makes an invalid QSize, which sends naturalSize to the SVG for the size.
        add(u"imageRuban"_s, u"ruban.svg"_s, {}, 1);
        add(u"imageOstrelTransparent"_s, u"ostrel_transparent.svg"_s, {}, 1);
        add(u"imageOstrelHalo"_s, u"ostrel_halo.svg"_s, {}, 1);
        add(u"imageNoMoreSeriesFR"_s, u"nomoreseries_fr.svg"_s, {}, 1);
        add(u"imageNoMoreSeriesEN"_s, u"nomoreseries_en.svg"_s, {}, 1);
        add(u"icon0"_s, u"language_en.svg"_s, {}, 1);
        add(u"icon1"_s, u"language_fr.svg"_s, {}, 1);
        return t;
    }();
    return t;
}

const Entry *find(const QString &name) {
    const Table &t = table();
    const auto it = t.byName.constFind(name);
    if (it == t.byName.cend()) {
        qCWarning(lcIcons) << "no picture named" << name;
        return nullptr;
    }
    return &t.entries.at(*it);
}

// Draws the SVG into target (device pixels of the paint device), proportions kept, centred.
bool paintSvg(const QString &source, QPainter &painter, const QRectF &target) {
    QSvgRenderer renderer(source);
    if (!renderer.isValid()) {
        qCWarning(lcIcons) << "unreadable picture" << source;
        return false;
    }
    // A view box of 100x50 in a 40x40 target is fitted to 40x20 and starts at (0, 10), leaving
    // equal bands above and below. Without a usable view box there are no proportions to keep, and
    // the picture fills the target.
    const QSizeF natural = renderer.viewBoxF().size();
    QSizeF fitted = natural.isEmpty() ? target.size() : natural.scaled(target.size(), Qt::KeepAspectRatio);
    const QRectF rect(target.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
    renderer.render(&painter, rect);
    return true;
}

// size in device pixels; the result carries devicePixelRatio so that it covers size / ratio
// layout pixels. Disabled pictures are dimmed.
QPixmap render(const Entry &entry, const QSize &size, qreal devicePixelRatio, QIcon::Mode mode) {
    if (size.isEmpty())
        return {};
    // The ratio belongs in the key: 48x48 pixels at ratio 1 and at ratio 2 hold the same drawing
    // but cover different layout sizes.
    const QString key = u"mirelo.icons/%1/%2x%3/%4/%5"_s.arg(entry.name)
                            .arg(size.width())
                            .arg(size.height())
                            .arg(devicePixelRatio)
                            .arg(int(mode));
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;

    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, and the SVG need not cover all of it.
    image.fill(Qt::transparent);
    // Calls itself once at most, since the inner call asks for Normal. That also leaves the normal
    // picture in the cache for the enabled look.
    if (mode == QIcon::Disabled) {
        // Dimmed as a whole: shapes that overlap must not add up to a stronger colour.
        const QPixmap normal = render(entry, size, devicePixelRatio, QIcon::Normal);
        // A failed drawing is returned empty and not cached, so the next request tries again.
        if (normal.isNull())
            return {};
        QPainter painter(&image);
        painter.setOpacity(0.35); // the dimming of every disabled picture (WidgetStyle too)
        // Pixel for pixel: the normal picture carries the ratio of the screen, the canvas does not
        // yet, so drawn at a point it would come out shrunk by that ratio.
        painter.drawImage(QRect(QPoint(0, 0), size), normal.toImage());
    } else {
        // The painter lives in this block so that it has finished with the image before the image
        // is moved into the pixmap.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        if (!paintSvg(entry.source, painter, QRectF(QPointF(0, 0), QSizeF(size))))
            return {};
    }
    QPixmap pixmap = QPixmap::fromImage(std::move(image));
    // Set only after the drawing, so that the coordinates above are plain device pixels. A 30x30
    // pixmap at ratio 1.5 then covers 20x20 layout pixels.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

// Layout pixels. An unreadable SVG gives an invalid size, which render later answers with an empty
// pixmap.
QSize naturalSize(const Entry &entry) {
    if (entry.size.isValid())
        return entry.size;
    QSvgRenderer renderer(entry.source);
    return renderer.isValid() ? renderer.defaultSize() : QSize();
}

// Scalable icon: every size a control asks for is drawn afresh from the SVG.
class SvgIconEngine : public QIconEngine {
public:
    explicit SvgIconEngine(const Entry &entry)
        : m_entry(entry) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override {
        if (mode != QIcon::Disabled) {
            // The render hint must not stay on the caller's painter.
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            paintSvg(m_entry.source, *painter, rect);
            painter->restore();
            return;
        }
        // The dimmed picture is a bitmap, so it is drawn at the device's own resolution to stay
        // sharp on dense screens.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QPixmap dimmed = render(m_entry, rect.size() * ratio, ratio, mode);
        // Into the same rectangle as the enabled look, whatever ratio the pixmap carries: a
        // disabled chevron is as large as an enabled one.
        painter->drawPixmap(QRectF(rect), dimmed, QRectF(dimmed.rect()));
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State) override {
        return render(m_entry, size, 1.0, mode);
    }
    // QIcon hands over the size already in device pixels.
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State, qreal scale) override {
        // scale does not enlarge size a second time; it is only recorded on the pixmap.
        return render(m_entry, size, scale, mode);
    }
    // Any size can be drawn, so the request is granted as it stands; a picture of other
    // proportions gets transparent margins.
    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override { return size; }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {naturalSize(m_entry)}; }
    QString key() const override { return u"mirelo.svg"_s; }
    QIconEngine *clone() const override { return new SvgIconEngine(m_entry); }
    QString iconName() override { return m_entry.name; }
    bool isNull() override { return false; }

private:
    Entry m_entry;
};

} // namespace

QStringList Icons::names() {
    QStringList result;
    for (const Entry &e : table().entries)
        result.append(e.name);
    return result;
}

// Asks the table directly, so a missing name is not logged, unlike with find.
bool Icons::contains(const QString &name) {
    return table().byName.contains(name);
}

QSize Icons::defaultSize(const QString &name) {
    const Entry *e = find(name);
    return e ? naturalSize(*e) : QSize();
}

QPixmap Icons::pixmap(const QString &name, const QSize &size, qreal devicePixelRatio) {
    const Entry *e = find(name);
    if (!e)
        return {};
    // Written as a negated comparison so that NaN is caught along with zero and negative values;
    // infinity needs the second test.
    if (!(devicePixelRatio > 0) || !std::isfinite(devicePixelRatio)) {
        qCWarning(lcIcons) << "device pixel ratio" << devicePixelRatio << "taken as 1";
        devicePixelRatio = 1;
    }
    // From layout to device pixels: 20x20 at 1.5 becomes 30x30.
    const QSize device(qRound(size.width() * devicePixelRatio), qRound(size.height() * devicePixelRatio));
    return render(*e, device, devicePixelRatio, QIcon::Normal);
}

// Natural size at natural ratio: iconNext240 comes out ICON_SIZE * 1.5 device pixels wide and
// still covers ICON_SIZE in the layout.
QPixmap Icons::pixmap(const QString &name) {
    const Entry *e = find(name);
    return e ? pixmap(name, naturalSize(*e), e->ratio) : QPixmap();
}

QIcon Icons::icon(const QString &name) {
    const Entry *e = find(name);
    // QIcon takes ownership of the engine, which keeps its own copy of the entry.
    return e ? QIcon(new SvgIconEngine(*e)) : QIcon();
}

// The limits lie midway between the classes: 199 gives 160, 200 gives 240, 280 gives 320.
int Icons::densityClass(qreal dpi) {
    if (dpi < 200)
        return 160;
    if (dpi < 280)
        return 240;
    return 320;
}

// Only joins the name, without checking it: "iconNext" at 220 dpi gives "iconNext240". Pictures
// outside the families have no such variants, so the name made for them is not in the table.
QString Icons::forDensity(const QString &family, qreal dpi) {
    return family + QString::number(densityClass(dpi));
}

// The functions from here on are shorthands for pixmap(name). Their strings must match the table
// exactly; a misspelt one still compiles and shows up only as a warning and an empty pixmap.
QPixmap Icons::iconNext160() {
    return pixmap(u"iconNext160"_s);
}
QPixmap Icons::iconNext240() {
    return pixmap(u"iconNext240"_s);
}
QPixmap Icons::iconNext320() {
    return pixmap(u"iconNext320"_s);
}
QPixmap Icons::iconBack160() {
    return pixmap(u"iconBack160"_s);
}
QPixmap Icons::iconBack240() {
    return pixmap(u"iconBack240"_s);
}
QPixmap Icons::iconBack320() {
    return pixmap(u"iconBack320"_s);
}
QPixmap Icons::iconReport160() {
    return pixmap(u"iconReport160"_s);
}
QPixmap Icons::iconReport240() {
    return pixmap(u"iconReport240"_s);
}
QPixmap Icons::iconReport320() {
    return pixmap(u"iconReport320"_s);
}
QPixmap Icons::icon3x3matrix160() {
    return pixmap(u"icon3x3matrix160"_s);
}
QPixmap Icons::icon3x3matrix240() {
    return pixmap(u"icon3x3matrix240"_s);
}
QPixmap Icons::icon3x3matrix320() {
    return pixmap(u"icon3x3matrix320"_s);
}
QPixmap Icons::iconZoomplus160() {
    return pixmap(u"iconZoomplus160"_s);
}
QPixmap Icons::iconZoomplus240() {
    return pixmap(u"iconZoomplus240"_s);
}
QPixmap Icons::iconZoomplus320() {
    return pixmap(u"iconZoomplus320"_s);
}
QPixmap Icons::iconZoommoins160() {
    return pixmap(u"iconZoommoins160"_s);
}
QPixmap Icons::iconZoommoins240() {
    return pixmap(u"iconZoommoins240"_s);
}
QPixmap Icons::iconZoommoins320() {
    return pixmap(u"iconZoommoins320"_s);
}
QPixmap Icons::iconTrash160() {
    return pixmap(u"iconTrash160"_s);
}
QPixmap Icons::iconTrash240() {
    return pixmap(u"iconTrash240"_s);
}
QPixmap Icons::iconTrash320() {
    return pixmap(u"iconTrash320"_s);
}
QPixmap Icons::iconRecherche160() {
    return pixmap(u"iconRecherche160"_s);
}
QPixmap Icons::iconRecherche240() {
    return pixmap(u"iconRecherche240"_s);
}
QPixmap Icons::iconRecherche320() {
    return pixmap(u"iconRecherche320"_s);
}
QPixmap Icons::iconRefresh160() {
    return pixmap(u"iconRefresh160"_s);
}
QPixmap Icons::iconRefresh240() {
    return pixmap(u"iconRefresh240"_s);
}
QPixmap Icons::iconRefresh320() {
    return pixmap(u"iconRefresh320"_s);
}
// From here on the pictures have no density variants: they come at the SVG's own size and ratio 1.
QPixmap Icons::imageRuban() {
    return pixmap(u"imageRuban"_s);
}
QPixmap Icons::imageOstrelTransparent() {
    return pixmap(u"imageOstrelTransparent"_s);
}
QPixmap Icons::imageOstrelHalo() {
    return pixmap(u"imageOstrelHalo"_s);
}
QPixmap Icons::imageNoMoreSeriesFR() {
    return pixmap(u"imageNoMoreSeriesFR"_s);
}
QPixmap Icons::imageNoMoreSeriesEN() {
    return pixmap(u"imageNoMoreSeriesEN"_s);
}
// icon0 is drawn from language_en.svg and icon1 from language_fr.svg; the number is part of the
// name, not a density.
QPixmap Icons::icon0() {
    return pixmap(u"icon0"_s);
}
QPixmap Icons::icon1() {
    return pixmap(u"icon1"_s);
}

} // namespace mirelo

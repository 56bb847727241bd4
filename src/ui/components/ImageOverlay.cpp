/*
 * Draws text plates in the four corners of a container and offers the same text to assistive
 * technology. The setters store a value and ask for a repaint, and those that change text also
 * rebuild the accessible description. No layout is kept: at each paint cornerText joins a corner's
 * own text with its detail, plateLines wraps the result and plateRect measures and places it. A
 * new size, font or language therefore needs only fresh geometry or texts and a repaint.
 */
#include "components/ImageOverlay.h"

#include "skins/Palette.h"
#include "utils/LocalizedStrings.h"
#include "utils/WidgetStyle.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace mirelo {

using namespace Qt::StringLiterals;

namespace {
// From the area's edge and inside a plate, in layout pixels of the device class.
qreal margin() {
    return 6 * WidgetStyle::deviceScale();
}
qreal padding() {
    return 4 * WidgetStyle::deviceScale();
}
} // namespace

ImageOverlay::ImageOverlay(QWidget *container)
    : QWidget(container) {
    Q_ASSERT(container);
    setObjectName(u"GRP_ImageOverlay"_s);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    // The event filter hears only later resizes, so the container's present size is taken here.
    setGeometry(container->rect());
    container->installEventFilter(this);
    connect(LocalizedStrings::instance(), &LocalizedStrings::localeChanged, this, &ImageOverlay::retranslate);
    retranslate();
}

ImageOverlay::~ImageOverlay() = default;

void ImageOverlay::setExamNumber(const QString &number) {
    m_examNumber = number;
    refreshAccessibleText();
    update();
}

void ImageOverlay::setSeriesDescription(const QString &description) {
    m_description = description;
    refreshAccessibleText();
    update();
}

void ImageOverlay::setImagePosition(int index, int count) {
    m_index = index;
    m_count = count;
    refreshAccessibleText();
    update();
}

void ImageOverlay::setZoom(qreal zoom) {
    // The comparison is relative, so rounding noise in the scale causes neither a repaint nor a
    // new accessible description.
    if (qFuzzyCompare(zoom, m_zoom))
        return;
    m_zoom = zoom;
    refreshAccessibleText();
    update();
}

void ImageOverlay::setAdjustmentText(const QString &text) {
    m_adjustment = text;
    refreshAccessibleText();
    update();
}

void ImageOverlay::setCornerDetail(Corner corner, const QString &text) {
    if (m_detail[corner] == text)
        return;
    // Corner doubles as the index into m_detail, so a further enumerator would need a larger
    // array.
    m_detail[corner] = text;
    refreshAccessibleText();
    update();
}

void ImageOverlay::setBottomInset(int pixels) {
    if (pixels == m_bottomInset)
        return;
    // A negative inset counts as 0, which keeps the bottom plates from moving below the area.
    m_bottomInset = qMax(0, pixels);
    update();
}

void ImageOverlay::setTopObstacle(const QRect &place) {
    if (place == m_topObstacle)
        return;
    m_topObstacle = place;
    update();
}

QString ImageOverlay::cornerText(Corner corner) const {
    const QString base = baseText(corner);
    const QString &detail = m_detail[corner];
    // When only one of the two is present it stands alone, without a blank line; with neither, the
    // result is empty and the corner gets no plate.
    if (detail.isEmpty() || base.isEmpty())
        return base.isEmpty() ? detail : base;
    // The corner's own text stays nearest the edge: detail goes beneath it at the top and above it
    // at the bottom.
    return corner == TopLeft || corner == TopRight ? base + u'\n' + detail : detail + u'\n' + base;
}

QString ImageOverlay::baseText(Corner corner) const {
    switch (corner) {
    case TopLeft:
        return m_examNumber;
    case TopRight:
        return m_description;
    case BottomLeft:
        return m_count > 0 ? LocalizedStrings::text("OVERLAY_IMAGE_POSITION").arg(m_index + 1).arg(m_count)
                           : QString();
    case BottomRight: {
        const QString zoom = LocalizedStrings::text("OVERLAY_ZOOM").arg(qRound(m_zoom * 100));
        return m_adjustment.isEmpty() ? zoom : m_adjustment + u'\n' + zoom;
    }
    }
    return {};
}

QColor ImageOverlay::plateColor() {
    return Palette::color(Palette::overlayPlate);
}

QColor ImageOverlay::textColor() {
    return Palette::color(Palette::white);
}

QFont ImageOverlay::overlayFont() const {
    // A little smaller than the body text, never below 9 points: small, still legible; half as
    // large again on the large tablets, as their forms are.
    QFont f = font();
    // A font holds its size in points or in pixels, and the getter of the other unit gives -1. At
    // a scale of 1, 12 points become 10.8, while 9 would become 8.1 and are raised to 9; the
    // device scale is applied after that floor.
    if (f.pointSizeF() > 0)
        f.setPointSizeF(qMax(9.0, f.pointSizeF() * 0.9) * WidgetStyle::deviceScale());
    else if (f.pixelSize() > 0)
        f.setPixelSize(qRound(f.pixelSize() * WidgetStyle::deviceScale()));
    return f;
}

// At width 400 and a scale of 1 this gives 200 - 6 - 8 - 2 = 184. The widest left plate is then
// 192 wide and ends at 198, and its neighbour starts at 202. A very narrow area gives 0, not a
// negative width.
qreal ImageOverlay::maxTextWidth() const {
    // A plate never takes more than half the width, so the two of a row never overlap.
    return qMax<qreal>(0, width() / 2.0 - margin() - 2 * padding() - 2);
}

QStringList ImageOverlay::plateLines(Corner corner) const {
    // Each line of the corner's text, wrapped at its blanks into the plate's width: on a narrow
    // phone with large texts the adjustment line goes on two lines rather than lose its end.
    const QString text = cornerText(corner);
    if (text.isEmpty())
        return {};
    const QFontMetricsF fm(overlayFont());
    const qreal room = maxTextWidth();
    QStringList out;
    for (const QString &line : text.split(u'\n')) {
        QString current;
        for (const QString &word : line.split(u' ', Qt::SkipEmptyParts)) {
            const QString candidate = current.isEmpty() ? word : current + u' ' + word;
            // A line breaks only once it holds a word, so a single word wider than the room gets a
            // line of its own and is shortened when painted.
            if (!current.isEmpty() && fm.horizontalAdvance(candidate) > room) {
                out << current;
                current = word;
            } else {
                current = candidate;
            }
        }
        // This also keeps an empty line of the text as an empty entry, so blank lines still take
        // up height.
        out << current;
    }
    return out;
}

QRectF ImageOverlay::plateRect(Corner corner) const {
    const QStringList lines = plateLines(corner);
    if (lines.isEmpty())
        return {};
    const QFontMetricsF fm(overlayFont());
    const qreal maxText = maxTextWidth();
    qreal textWidth = 0;
    for (const QString &line : lines)
        textWidth = qMax(textWidth, qMin(maxText, fm.horizontalAdvance(line)));
    const QSizeF size(textWidth + 2 * padding(), fm.height() * lines.size() + 2 * padding());
    const bool left = corner == TopLeft || corner == BottomLeft;
    const bool top = corner == TopLeft || corner == TopRight;
    const qreal x = left ? margin() : width() - margin() - size.width();
    qreal y = top ? margin() : height() - m_bottomInset - margin() - size.height();
    // Only horizontal overlap is tested. QRect::right() is the last pixel inside, hence the + 1: a
    // place at x 100, 50 wide, has right() 149 and ends at 150. The qMax only ever moves a plate
    // down.
    if (top && !m_topObstacle.isEmpty() && x < m_topObstacle.right() + 1 &&
        x + size.width() > m_topObstacle.left())
        y = qMax(y, m_topObstacle.bottom() + 1 + margin());
    return QRectF(QPointF(x, y), size);
}

void ImageOverlay::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont f = overlayFont();
    painter.setFont(f);
    const QFontMetricsF fm(f);
    for (Corner corner : {TopLeft, TopRight, BottomLeft, BottomRight}) {
        const QRectF plate = plateRect(corner);
        if (plate.isEmpty())
            continue;
        QPainterPath path;
        path.addRoundedRect(plate, 3, 3);
        painter.fillPath(path, plateColor());
        painter.setPen(textColor());
        const bool left = corner == TopLeft || corner == BottomLeft;
        const QRectF inner = plate.adjusted(padding(), padding(), -padding(), -padding());
        const QStringList lines = plateLines(corner);
        for (int i = 0; i < lines.size(); ++i) {
            const QRectF lineRect(inner.x(), inner.y() + i * fm.height(), inner.width(), fm.height());
            // Wrapped lines normally fit; the ellipsis is for a single word wider than the plate.
            painter.drawText(lineRect, (left ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter,
                             fm.elidedText(lines.at(i), Qt::ElideRight, inner.width()));
        }
    }
}

bool ImageOverlay::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    // The base class returns false, so the container still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void ImageOverlay::changeEvent(QEvent *event) {
    if (event->type() == QEvent::FontChange)
        update();
    QWidget::changeEvent(event);
}

void ImageOverlay::retranslate() {
    setAccessibleName(LocalizedStrings::text("A11Y_OVERLAY"));
    refreshAccessibleText();
    update();
}

// Lines within a corner are joined by commas and corners by semicolons: "A\nB" and "C" read "A, B;
// C". Empty corners leave no stray separator.
void ImageOverlay::refreshAccessibleText() {
    QStringList parts;
    for (Corner corner : {TopLeft, TopRight, BottomLeft, BottomRight}) {
        const QString t = cornerText(corner);
        if (!t.isEmpty())
            parts << QString(t).replace(u'\n', u", "_s);
    }
    setAccessibleDescription(parts.join(u"; "_s));
}

} // namespace mirelo

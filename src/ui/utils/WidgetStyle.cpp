#include "utils/WidgetStyle.h"
#include "shell/DeviceInfo.h"
#include "skins/Palette.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPointer>
#include <QtMath>

namespace mirelo {

namespace {

// The size a widget was given by setPixelFont, kept on the widget so that it can be applied
// again at another system text size.
constexpr char kTextPixels[] = "mireloTextPixels";

// Marks a one-line text that shrinks, down to its standard size, when the system's larger size
// does not fit its room; holds the WidgetStyle::FitRoom.
constexpr char kFitWidth[] = "mireloFitWidth";

// Set on a one-line label that fits no more even at its standard size, and that wraps its text
// onto a second line until it fits on one again.
constexpr char kWrappedToFit[] = "mireloWrappedToFit";

QString oneLineText(const QWidget *widget) {
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        return label->wordWrap() ? QString() : label->text();
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        return button->text();
    return {};
}

// The margins of the layouts, nested in layout, that lead to widget; false when it is not there.
bool marginsTo(const QLayout *layout, const QWidget *widget, int &margins) {
    const QMargins own = layout->contentsMargins();
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        int inner = 0;
        if (item->widget() == widget || (item->layout() && marginsTo(item->layout(), widget, inner))) {
            margins = own.left() + own.right() + inner;
            return true;
        }
    }
    return false;
}

// The width of the row a widget is laid out on: its parent's, less the layouts' margins.
int rowWidth(const QWidget *widget) {
    const QWidget *parent = widget->parentWidget();
    int margins = 0;
    if (parent->layout())
        marginsTo(parent->layout(), widget, margins);
    return parent->contentsRect().width() - margins;
}

void applyScaled(QWidget *widget, int px) {
    int size = WidgetStyle::scaledPixels(px);
    auto *label = qobject_cast<QLabel *>(widget);
    const bool wrapped = label && widget->property(kWrappedToFit).toBool();
    const QString text = wrapped ? label->text() : oneLineText(widget);
    const QVariant fit = widget->property(kFitWidth);
    if (fit.isValid() && widget->isVisible() && !text.isEmpty()) {
        // What the widget draws besides its text (margins, padding, border, icon), as it is now.
        const int chrome = label ? label->contentsMargins().left() + label->contentsMargins().right() +
                                       2 * label->margin() + qMax(0, label->indent())
                                 : widget->sizeHint().width() - widget->fontMetrics().horizontalAdvance(text);
        // A widget alone on its row, as wide as its text, may take the whole row.
        int width = widget->width();
        if (fit.toInt() == int(WidgetStyle::FitRoom::ParentRow) && widget->parentWidget())
            width = qMax(width, rowWidth(widget));
        const int room = width - qMax(0, chrome);
        QFont wanted = widget->font();
        wanted.setPixelSize(size);
        const int needed = QFontMetrics(wanted).horizontalAdvance(text);
        wanted.setPixelSize(px);
        const bool fitsAtStandard = QFontMetrics(wanted).horizontalAdvance(text) <= room;
        if (room > 0 && label && !fitsAtStandard) {
            // Not even the standard size fits: two lines at the system's size rather than a
            // cut text.
            if (!wrapped) {
                label->setProperty(kWrappedToFit, true);
                label->setWordWrap(true);
            }
        } else {
            if (wrapped && room > 0) {
                label->setProperty(kWrappedToFit, false);
                label->setWordWrap(false);
            }
            if (room > 0 && needed > room) {
                // A pixel to spare for rounding. A button, which cannot wrap, goes below its
                // standard size when even that does not fit, to four fifths of it at most.
                const int floor = fitsAtStandard || label ? px : qCeil(px * 0.8);
                size = qMax(floor, size * room / needed - 1);
            }
        }
    }
    if (widget->font().pixelSize() == size)
        return;
    QFont f = widget->font();
    f.setPixelSize(size);
    widget->setFont(f);
}

// Watches the application's font. When it changes, Qt tells the windows only, and a widget
// whose font was set, by us or by a style sheet, keeps its old size: so every widget is gone
// through once. Those given a size here take it at the new scale; those that showed the
// application's old size take the new one; a size chosen otherwise (a report's text size
// chosen by the user) stays.
class SystemTextSizeFilter : public QObject {
public:
    explicit SystemTextSizeFilter(QObject *parent)
        : QObject(parent)
        , m_appFont(QApplication::font()) {}

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::ApplicationFontChange)
            followApplicationFont();
        return false;
    }

private:
    void followApplicationFont() {
        const QFont now = QApplication::font();
        if (now == m_appFont)
            return;
        const int oldPixels = QFontInfo(m_appFont).pixelSize();
        m_appFont = now;
        const QList<QWidget *> widgets = QApplication::allWidgets();
        for (QWidget *w : widgets) {
            const QVariant px = w->property(kTextPixels);
            if (px.isValid()) {
                applyScaled(w, px.toInt());
            } else if (QFontInfo(w->font()).pixelSize() == oldPixels) {
                QFont f = w->font();
                if (now.pointSizeF() > 0)
                    f.setPointSizeF(now.pointSizeF());
                else
                    f.setPixelSize(now.pixelSize());
                w->setFont(f);
            }
        }
    }

    QFont m_appFont;
};

QPointer<SystemTextSizeFilter> s_filter;

// Watches the widgets whose text shrinks to fit: their width or their text changed, so they fit
// again before they are drawn.
class FitFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        // Shown counts too: a widget sized while hidden (a screen not yet shown, or one below
        // the fold of a scrolled screen) may never have been painted when it is looked at.
        if (event->type() == QEvent::Resize || event->type() == QEvent::Paint ||
            event->type() == QEvent::Show) {
            const QVariant px = watched->property(kTextPixels);
            if (px.isValid())
                applyScaled(static_cast<QWidget *>(watched), px.toInt());
        }
        return false;
    }
};
QPointer<FitFilter> s_fitFilter;

} // namespace

double WidgetStyle::textScale() {
    const QFont app = QApplication::font();
    double scale = 1.0;
    if (app.pointSizeF() > 0)
        scale = app.pointSizeF() / STANDARD_POINT_SIZE;
    else if (app.pixelSize() > 0)
        scale = app.pixelSize() / (STANDARD_POINT_SIZE * 96.0 / 72.0);
    // A broken or extreme platform font must not make the screens unusable.
    return qBound(0.75, scale, 3.0);
}

int WidgetStyle::scaledPixels(int px) {
    return qMax(1, qRound(px * textScale()));
}

double WidgetStyle::deviceScale() {
    return DeviceInfo::current().isLargeScreen() ? LARGE_SCREEN_SCALE : 1.0;
}

int WidgetStyle::devicePixels(int px) {
    return qMax(1, qRound(px * deviceScale()));
}

void WidgetStyle::setPixelFont(QWidget *widget, int px, bool bold) {
    QFont f = widget->font();
    f.setBold(bold);
    widget->setFont(f);
    setPixelSize(widget, px);
}

void WidgetStyle::followSystemTextSize() {
    if (s_filter || !qApp)
        return;
    s_filter = new SystemTextSizeFilter(qApp);
    qApp->installEventFilter(s_filter);
}

bool WidgetStyle::shrinksToFit(const QWidget *widget) {
    return widget->property(kFitWidth).isValid();
}

void WidgetStyle::shrinkToFit(QWidget *widget, FitRoom room) {
    if (!s_fitFilter && qApp)
        s_fitFilter = new FitFilter(qApp);
    if (!widget->property(kFitWidth).isValid() && s_fitFilter)
        widget->installEventFilter(s_fitFilter);
    widget->setProperty(kFitWidth, int(room));
}

void WidgetStyle::setPixelSize(QWidget *widget, int px) {
    followSystemTextSize();
    widget->setProperty(kTextPixels, px);
    applyScaled(widget, px);
}

QString WidgetStyle::actionBarStyleSheet() {
    return Palette::styleSheet(
        u"#ActionBar { background: @actionBar; border-bottom: 1px solid @actionBarEdge; }"
        "#ActionBar QPushButton { color: @white; border: 1px solid @actionButtonBorder; "
        "border-radius: 6px; background: @actionButton; padding: 5px 10px; }"
        "#LABEL_Title { color: @white; }");
}

QWidget *WidgetStyle::actionBar(QWidget *parent) {
    auto *bar = new QWidget(parent);
    bar->setObjectName(QStringLiteral("ActionBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setMinimumHeight(56);
    return bar;
}

WidgetStyle::BrandedBar WidgetStyle::brandedBar(QWidget *parent) {
    BrandedBar b;
    b.bar = actionBar(parent);
    // 56 pixels, taller when the title must take two lines (a narrow phone with large texts).
    b.bar->setMinimumHeight(56);
    b.bar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto *row = new QHBoxLayout(b.bar);
    row->setContentsMargins(14, 4, 8, 4);
    b.title = new QLabel(b.bar);
    b.title->setTextFormat(Qt::PlainText);
    b.title->setObjectName(QStringLiteral("LABEL_Title"));
    setPixelFont(b.title, 22, true);
    shrinkToFit(b.title);
    // A title at a large text size must not widen the screen past a narrow phone: the bar gives
    // it the room there is, and the text shrinks into it, or wraps when even its standard size
    // does not fit.
    b.title->setMinimumWidth(60);
    b.logo = picture(QStringLiteral("IMG_logoOstrel"), QStringLiteral(":/mirelo/images/logo.svg"),
                     QSize(44, 44), b.bar);
    b.ribbon = picture(QStringLiteral("IMG_ruban"), QStringLiteral(":/mirelo/images/ribbon.svg"),
                       QSize(30, 48), b.bar);
    row->addWidget(b.title, 1);
    row->addWidget(b.logo);
    row->addWidget(b.ribbon);
    return b;
}

QIcon WidgetStyle::iconWithDisabledLook(const QPixmap &normal) {
    QIcon icon(normal);
    QPixmap dimmed(normal.size());
    dimmed.setDevicePixelRatio(normal.devicePixelRatio());
    dimmed.fill(Qt::transparent);
    QPainter painter(&dimmed);
    painter.setOpacity(DISABLED_OPACITY);
    painter.drawPixmap(0, 0, normal);
    painter.end();
    icon.addPixmap(dimmed, QIcon::Disabled);
    return icon;
}

QLabel *WidgetStyle::picture(const QString &name, const QString &path, QSize size, QWidget *parent) {
    auto *l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setObjectName(name);
    l->setFixedSize(size);
    l->setPixmap(QIcon(path).pixmap(size, 3.0));
    l->setScaledContents(true);
    return l;
}

} // namespace mirelo

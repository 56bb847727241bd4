#include "utils/WidgetStyle.h"

#include <QApplication>
#include <QEvent>
#include <QFontInfo>
#include <QIcon>
#include <QLabel>
#include <QPointer>

namespace mirelo {

namespace {

// The size a widget was given by setPixelFont, kept on the widget so that it can be applied
// again at another system text size.
constexpr char kTextPixels[] = "mireloTextPixels";

void applyScaled(QWidget *widget, int px) {
    QFont f = widget->font();
    f.setPixelSize(WidgetStyle::scaledPixels(px));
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

void WidgetStyle::setPixelFont(QWidget *widget, int px, bool bold) {
    QFont f = widget->font();
    f.setBold(bold);
    widget->setFont(f);
    setPixelSize(widget, px);
}

void WidgetStyle::followSystemTextSize() {
    static QPointer<SystemTextSizeFilter> filter;
    if (filter || !qApp)
        return;
    filter = new SystemTextSizeFilter(qApp);
    qApp->installEventFilter(filter);
}

void WidgetStyle::setPixelSize(QWidget *widget, int px) {
    followSystemTextSize();
    widget->setProperty(kTextPixels, px);
    applyScaled(widget, px);
}

QLabel *WidgetStyle::picture(const QString &name, const QString &path, QSize size, QWidget *parent) {
    auto *l = new QLabel(parent);
    l->setObjectName(name);
    l->setFixedSize(size);
    l->setPixmap(QIcon(path).pixmap(size, 3.0));
    l->setScaledContents(true);
    return l;
}

} // namespace mirelo
